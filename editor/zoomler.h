// The zoom ruler beside the drawing: a scroll bar whose thumb edges can be
// dragged to zoom. TZoomlerLogic holds its geometry, hit zones and mouse rules
// without a window; TZoomler is the widget that paints it and feeds it events.
#pragma once

#include <functional>

#include <QWidget>

class QTimer;

namespace kv {

class TZoomlerLogic {
public:
    enum class TOrientation { Horizontal, Vertical };
    // Hit zones: track before / after the thumb, start edge, end edge, body,
    // the arrow buttons at the start and at the end, nothing.
    enum TZone { zTrackBefore = 0, zTrackAfter = 1, zStartEdge = 2, zEndEdge = 3, zBody = 4,
                 zArrowStart = 5, zArrowEnd = 6, zNone = 7 };
    enum class TCursorKind { Default, SizeAlong, Hand };

    double Min() const { return min_; }
    double Max() const { return max_; }
    double Start() const { return start_; }
    double Finish() const { return finish_; }
    double MinSpan() const { return span_; }
    void SetMin(double x);
    void SetMax(double x);
    void SetStart(double x);
    void SetFinish(double x);
    // Ignored unless lo + the minimum span < hi; no event.
    void SetLimits(double lo, double hi);
    void SetRange(double start, double finish);
    void Reset();  // start := min, finish := max

    // Pixel size along and across the orientation.
    void SetSize(int length, int extent);
    int Length() const { return length_; }
    int Extent() const { return extent_; }
    TOrientation Orientation = TOrientation::Horizontal;
    bool DblClkEnable = true;
    bool Loading = false;  // setters do not lay out while set

    // Thumb from A to B (pixels along); kept at least 30 pixels wide.
    int A() const { return a_; }
    int B() const { return b_; }
    double Scale() const;
    void Layout();
    TZone Zone(int along, int across) const;
    TCursorKind CursorAt(int along, int across) const;

    // Mouse rules; answer whether the control must be repainted. MouseDown in
    // an arrow zone asks for the repeat timer (RepeatWanted).
    bool MouseDown(int along, int across);
    bool MouseMove(int along);
    bool MouseUp();
    bool DblClick();
    // One tick of the auto-repeat: the last mouse-down again.
    bool RepeatTick();
    bool RepeatWanted() const { return repeat_; }
    bool ArrowStartDown() const { return arrowStartDown_; }
    bool ArrowEndDown() const { return arrowEndDown_; }
    bool Dragging() const { return drag_ != zNone; }

    std::function<void()> OnScrolling, OnZooming, OnChanged;

private:
    void Fire(const std::function<void()>& f) {
        if (f) f();
    }
    void Changed();

    double min_ = 1, max_ = 100, start_ = 30, finish_ = 72, span_ = 1;
    int length_ = 200, extent_ = 14;
    int a_ = 0, b_ = 0;
    bool laidOut_ = false;
    int drag_ = zNone;
    int lastPos_ = 0, downPos_ = 0, downAcross_ = 0;
    bool repeat_ = false, arrowStartDown_ = false, arrowEndDown_ = false;
};

class TZoomler : public QWidget {
public:
    explicit TZoomler(QWidget* parent = nullptr,
                      TZoomlerLogic::TOrientation o = TZoomlerLogic::TOrientation::Horizontal);
    TZoomlerLogic& Logic() { return logic_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    int Along(const QPoint& p) const;
    int Across(const QPoint& p) const;
    void AfterDown();

    TZoomlerLogic logic_;
    QTimer* timer_;
};

}  // namespace kv
