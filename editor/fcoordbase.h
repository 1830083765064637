// The modal coordinate windows of the pick modes: absolute and relative X/Y,
// and polar length/angle. Enter in the first field moves on, Enter in the
// second confirms; Esc in the first cancels, in the second goes back.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "foundation/geobase.h"

class QLabel;

namespace kv {

class TExpDouble;
class TFormelField;
class TFormelLengField;
class TTranslator;
class TUnitLabel;

class TKoordinatenBase : public QDialog {
public:
    explicit TKoordinatenBase(QWidget* parent = nullptr);
    ~TKoordinatenBase() override;

    // Shows the window modally with the point's X and Y, in the station's
    // language; OK replaces them (Z stays).
    bool Execute(TVektor& point);
    // The formula evaluator of the fields (the document's); without it a
    // formula evaluates to itself.
    std::function<std::string(const std::string&)> EvaluatorHook;
    TExpDouble* X() const { return x_.get(); }
    TExpDouble* Y() const { return y_.get(); }
    // Runs the window instead of exec() (tests); answers the dialog's result.
    static inline std::function<int(TKoordinatenBase*)> RunModal;

    QLabel* LbKind;
    QLabel* Lb1;
    QLabel* Lb2;
    TFormelLengField* Fld1;
    TUnitLabel* Lb1Unit;

protected:
    // The second field and its binding, made by the kind.
    void SetSecondField(TFormelField* field, QWidget* unit);
    TFormelField* Second() const { return second_; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string Evaluate(const std::string& text);
    std::unique_ptr<TExpDouble> x_, y_;
    TFormelField* second_ = nullptr;
    std::unique_ptr<TTranslator> translator_;
};

class TKoordinatenAbs : public TKoordinatenBase {
public:
    explicit TKoordinatenAbs(QWidget* parent = nullptr);
    TFormelLengField* Fld2Leng;
    TUnitLabel* Lb2Unit;
};

class TKoordinatenRel : public TKoordinatenAbs {
public:
    explicit TKoordinatenRel(QWidget* parent = nullptr);
};

class TKoordinatenPol : public TKoordinatenBase {
public:
    explicit TKoordinatenPol(QWidget* parent = nullptr);
    TFormelField* Fld2Angle;
    QLabel* Lb2Unit;
};

// The three windows, made on first use: kind 0 absolute, 1 relative, 2 polar.
// Shown, a window is a dialog of the window it is shown for, which keeps it
// above that window and frees it with it.
TKoordinatenBase* KoordinatenWindow(int32_t kind);
void FreeKoordinatenWindows();
// The editor's coordinate entry: the window of the kind, a dialog of the
// owner's window, with its top left corner at the screen point, the
// document's evaluator; false for another kind.
bool ShowCoordinateWindow(int32_t kind, TVektor& point, const QPoint& topLeft,
                          std::function<std::string(const std::string&)> evaluator, QWidget* owner = nullptr);

}  // namespace kv
