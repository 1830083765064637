// A paint device that records the shapes drawn on it (lines, arcs, circles,
// paths and polygons, with their pens, brushes and transforms) and replays
// them with plain QPainter: the floor the views' drawing is measured against.
#pragma once

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace kv::bench {

// Serves as paint device and engine in one: a QPainter opened on it is handed the same object by
// paintEngine, and each draw call becomes an entry in shapes. State changes are entries of their
// own, so a shape takes its pen, brush and transform from the nearest kState entry before it. The
// order of the vector must therefore be kept.
class TShapeRecorder : public QPaintEngine, public QPaintDevice {
public:
    enum Kind { kState, kLines, kEllipse, kPath, kPolygon, kRects, kPoints };
    // kind tells which fields hold data; the rest keep their defaults. polygon serves both
    // kPolygon and kPoints.
    struct Shape {
        Kind kind = kState;
        QPen pen;
        QBrush brush;
        QTransform transform;
        QPainter::RenderHints hints;
        std::vector<QLineF> lines;
        QRectF rect;
        QPainterPath path;
        QPolygonF polygon;
        PolygonDrawMode mode = OddEvenMode;
        std::vector<QRectF> rects;
    };
    std::vector<Shape> shapes;
    static Shape Make(Kind kind) {
        Shape s;
        s.kind = kind;
        return s;
    }

    // AllFeatures makes QPainter pass shapes on untransformed, with the transform in the state,
    // instead of emulating what an engine lacks.
    TShapeRecorder(int width = 1600, int height = 1000)
        : QPaintEngine(QPaintEngine::AllFeatures), width_(width), height_(height) {}
    QPaintEngine* paintEngine() const override { return const_cast<TShapeRecorder*>(this); }
    // Does not clear shapes, so a second painter on the same recorder appends to the first one's
    // entries.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    // Takes all four values from the painter whichever of them changed, so that each kState entry
    // is complete without the ones before it.
    void updateState(const QPaintEngineState& st) override {
        Shape s = Make(kState);
        s.pen = st.painter()->pen();
        s.brush = st.painter()->brush();
        s.transform = st.painter()->transform();
        s.hints = st.painter()->renderHints();
        shapes.push_back(std::move(s));
    }
    void drawLines(const QLineF* lines, int n) override {
        Shape s = Make(kLines);
        // Copied, because the array belongs to the caller and need not outlive the call.
        s.lines.assign(lines, lines + n);
        shapes.push_back(std::move(s));
    }
    void drawEllipse(const QRectF& r) override {
        Shape s = Make(kEllipse);
        s.rect = r;
        shapes.push_back(std::move(s));
    }
    void drawPath(const QPainterPath& path) override {
        Shape s = Make(kPath);
        s.path = path;
        shapes.push_back(std::move(s));
    }
    // Polylines arrive here too, told apart from filled polygons only by mode.
    void drawPolygon(const QPointF* points, int n, PolygonDrawMode mode) override {
        Shape s = Make(kPolygon);
        s.polygon = QPolygonF(QList<QPointF>(points, points + n));
        s.mode = mode;
        shapes.push_back(std::move(s));
    }
    void drawRects(const QRectF* rects, int n) override {
        Shape s = Make(kRects);
        s.rects.assign(rects, rects + n);
        shapes.push_back(std::move(s));
    }
    void drawPoints(const QPointF* points, int n) override {
        Shape s = Make(kPoints);
        s.polygon = QPolygonF(QList<QPointF>(points, points + n));
        shapes.push_back(std::move(s));
    }
    // Pure virtual in QPaintEngine, so it needs a body; pixmaps leave no entry.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

    // p must paint on another device, since drawing into this recorder would grow shapes during
    // the loop. Each state entry replaces p's own transform, and p keeps the last state
    // afterwards.
    void Replay(QPainter& p) const {
        for (const Shape& s : shapes) {
            switch (s.kind) {
                case kState:
                    p.setPen(s.pen);
                    p.setBrush(s.brush);
                    p.setTransform(s.transform);
                    // Setting hints only adds to those already on, so all are switched off first;
                    // otherwise antialiasing from an earlier state would linger.
                    p.setRenderHints(QPainter::RenderHints::fromInt(~0), false);
                    p.setRenderHints(s.hints, true);
                    break;
                case kLines: p.drawLines(s.lines.data(), static_cast<int>(s.lines.size())); break;
                case kEllipse: p.drawEllipse(s.rect); break;
                case kPath: p.drawPath(s.path); break;
                case kPolygon:
                    // A polyline stays open and unfilled. Of the other modes only WindingMode
                    // needs its own fill rule; a convex outline fills the same under either.
                    if (s.mode == PolylineMode)
                        p.drawPolyline(s.polygon);
                    else
                        p.drawPolygon(s.polygon, s.mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
                    break;
                case kRects: p.drawRects(s.rects.data(), static_cast<int>(s.rects.size())); break;
                case kPoints: p.drawPoints(s.polygon); break;
            }
        }
    }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth: return width_;
            case PdmHeight: return height_;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            // Qt asks for the ratio as an integer multiplied by this scale, so the scale itself
            // means a ratio of 1.
            case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            default: return 0;
        }
    }

private:
    int width_, height_;
};

}  // namespace kv::bench
