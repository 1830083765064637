/*
 * Lets the user type two numbers of a point in a modal dialog, as absolute, relative or polar
 * values. ShowCoordinateWindow fetches the kept dialog of the kind, attaches it to the owner's
 * window, lends it an evaluator and calls Execute. Execute loads the point into two expression
 * values, runs the dialog and copies them back when it is accepted. The base class builds the
 * first row, and each kind adds the second row with its own field type.
 */
#include "editor/fcoordbase.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

#include <array>

#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/multlang.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"

namespace kv {

TKoordinatenBase::TKoordinatenBase(QWidget* parent)
    : QDialog(parent), x_(std::make_unique<TExpDouble>()), y_(std::make_unique<TExpDouble>()) {
    setWindowTitle(QStringLiteral("Koordinaten"));
    // The values call back through Evaluate, so EvaluatorHook can change for each run without
    // touching them again.
    auto eval = [this](const std::string& text) { return Evaluate(text); };
    x_->Evaluator = eval;
    y_->Evaluator = eval;
    auto* grid = new QGridLayout(this);
    LbKind = new QLabel(QStringLiteral("Absolut:"), this);
    Lb1 = new QLabel(QStringLiteral("X:"), this);
    Lb2 = new QLabel(QStringLiteral("Y:"), this);
    Fld1 = new TFormelLengField(this);
    Fld1->setObjectName(QStringLiteral("Fld1"));
    Lb1Unit = new TUnitLabel(this);
    Fld1->SetUnitLabel(Lb1Unit);
    grid->addWidget(LbKind, 0, 0, 1, 3);
    grid->addWidget(Lb1, 1, 0);
    grid->addWidget(Fld1, 1, 1);
    grid->addWidget(Lb1Unit, 1, 2);
    grid->addWidget(Lb2, 2, 0);
    // Just the first value is bound here; the second waits for the kind, since a length and an
    // angle need different bindings.
    NewBinding<TExpLengUpdate>(x_.get(), Fld1);
    Fld1->setMinimumWidth(110);
    Fld1->installEventFilter(this);
}

TKoordinatenBase::~TKoordinatenBase() {
    // the fields go before the values they are bound to
    const QObjectList kids = children();
    // Loops over a copy of the child list, because deleting a child takes it out of the live one.
    // Left to Qt, the fields would go in the base destructor, after x_ and y_.
    for (QObject* c : kids)
        if (auto* f = dynamic_cast<TFormelField*>(c)) delete f;
}

std::string TKoordinatenBase::Evaluate(const std::string& text) {
    return EvaluatorHook ? EvaluatorHook(text) : text;
}

// Called from a kind's constructor. Until then second_ is null and Enter in the first field is
// swallowed without effect.
void TKoordinatenBase::SetSecondField(TFormelField* field, QWidget* unit) {
    second_ = field;
    auto* grid = static_cast<QGridLayout*>(layout());
    grid->addWidget(field, 2, 1);
    if (unit) grid->addWidget(unit, 2, 2);
    field->setMinimumWidth(110);
    field->installEventFilter(this);
}

// Returning true keeps Enter and Esc from reaching QDialog, whose own handling could close the
// window from either field.
bool TKoordinatenBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool esc = e->key() == Qt::Key_Escape;
    if (!enter && !esc) return QDialog::eventFilter(watched, event);
    if (watched == Fld1) {
        if (enter && second_) second_->setFocus(Qt::TabFocusReason);
        if (esc) reject();
        return true;
    }
    // Enter and Esc both go back to the first field, but only Enter then accepts.
    if (watched == second_) {
        Fld1->setFocus(Qt::TabFocusReason);  // leaving stores what was typed
        if (enter) {
            // without a focus change (window not active) the field stores now
            if (second_->Modified() && second_->Validate() == 0 && second_->OnExit) second_->OnExit(second_);
            accept();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The point stays untouched unless the dialog is accepted. The numbers pass as typed: in the polar
// window, length 50 and angle 30 come back as x = 50 and y = 30, not as a converted position.
bool TKoordinatenBase::Execute(TVektor& point) {
    x_->SetValue(static_cast<double>(point.x));
    y_->SetValue(static_cast<double>(point.y));
    // the kinds set their texts after the base: translated once they are all set
    if (!translator_) translator_ = std::make_unique<TTranslator>(this);
    // Set on every run, because the window is kept between runs and the program language may have
    // changed.
    translator_->SetLanguage(ProgramLanguage()->Name);
    Fld1->setFocus(Qt::OtherFocusReason);
    Fld1->selectAll();
    const int result = RunModal ? RunModal(this) : exec();
    if (result != QDialog::Accepted) return false;
    point.x = x_->GetValue();
    point.y = y_->GetValue();
    return true;
}

TKoordinatenAbs::TKoordinatenAbs(QWidget* parent) : TKoordinatenBase(parent) {
    Fld2Leng = new TFormelLengField(this);
    Fld2Leng->setObjectName(QStringLiteral("Fld2Leng"));
    Lb2Unit = new TUnitLabel(this);
    Fld2Leng->SetUnitLabel(Lb2Unit);
    SetSecondField(Fld2Leng, Lb2Unit);
    NewBinding<TExpLengUpdate>(Y(), Fld2Leng);
}

// Differs from the absolute window in its caption alone; no reference point is added to the values
// here.
TKoordinatenRel::TKoordinatenRel(QWidget* parent) : TKoordinatenAbs(parent) {
    LbKind->setText(QStringLiteral("Relativ:"));
}

TKoordinatenPol::TKoordinatenPol(QWidget* parent) : TKoordinatenBase(parent) {
    LbKind->setText(QStringLiteral("Polar:"));
    Lb1->setText(QStringLiteral("Lg:"));
    Lb2->setText(QStringLiteral("<\u00b0:"));
    Fld2Angle = new TFormelField(this);
    Fld2Angle->setObjectName(QStringLiteral("Fld2Angle"));
    Lb2Unit = new QLabel(QStringLiteral("\u00b0"), this);
    SetSecondField(Fld2Angle, Lb2Unit);
    // Y() holds degrees here, so it gets a plain number binding instead of a length binding.
    NewBinding<TExpDblUpdate>(Y(), Fld2Angle);
}

namespace {

// Shown, a window belongs to the editor that showed it and goes with it.
std::array<QPointer<TKoordinatenBase>, 3>& CoordWindows() {
    // A QPointer turns null when an owner window destroys its dialog, so KoordinatenWindow then
    // makes a new one.
    static std::array<QPointer<TKoordinatenBase>, 3> windows;
    return windows;
}

}  // namespace

TKoordinatenBase* KoordinatenWindow(int32_t kind) {
    if (kind < 0 || kind > 2) return nullptr;
    auto& slot = CoordWindows()[static_cast<size_t>(kind)];
    if (!slot) {
        if (kind == 0) slot = new TKoordinatenAbs();
        if (kind == 1) slot = new TKoordinatenRel();
        if (kind == 2) slot = new TKoordinatenPol();
    }
    return slot.data();
}

void FreeKoordinatenWindows() {
    // Deleting clears each QPointer, and an empty slot is a harmless delete of null.
    for (auto& w : CoordWindows()) delete w.data();
}

bool ShowCoordinateWindow(int32_t kind, TVektor& point, const QPoint& topLeft,
                          std::function<std::string(const std::string&)> evaluator, QWidget* owner) {
    TKoordinatenBase* w = KoordinatenWindow(kind);
    if (!w) return false;
    // a dialog of the editor: the window manager keeps it above the editor
    if (QWidget* window = owner ? owner->window() : nullptr; window && w->parentWidget() != window)
        w->setParent(window, w->windowFlags() | Qt::Dialog);
    // Moved after the reparenting, since setParent resets the position.
    w->move(topLeft);
    w->EvaluatorHook = std::move(evaluator);
    const bool ok = w->Execute(point);
    // The window outlives this call, so it must not keep an evaluator that may refer to the
    // caller's document.
    w->EvaluatorHook = nullptr;
    return ok;
}

}  // namespace kv
