/*
 * Implements the entry fields in which a number or formula is typed, evaluated and handed on.
 * Typing marks the field modified; leaving it validates the text through OnEvaluate, calls OnExit
 * to store it, and then shows a plain number again in the field's mask. SetValue and SetText are
 * the program's way in and clear the modified mark, so commands that act for the user set it again
 * afterwards. The length field adds a unit layer: evaluated results count as millimetres, numbers
 * shown are in the display unit, and a unit change converts what is on display.
 */
#include "formkit/formfld.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>

#include <cmath>

#include "formkit/calcdlg.h"
#include "foundation/baseobjs.h"
#include "foundation/guarded.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "foundation/qstr.h"

namespace kv {

namespace {

// One calculator function shared by all fields; while it is empty, CalculatorCommand falls back to
// RunCalculator.
TCalculatorFunc& Calculator() {
    static TCalculatorFunc calc;
    return calc;
}


}  // namespace

bool ParseNumber(const std::string& text, Extended& value) {
    Extended v = 0;
    // Finiteness is tested after narrowing to double, so a number beyond double's range is refused
    // as well.
    if (TextToFloat(text, v) && std::isfinite(static_cast<double>(v))) {
        value = v;
        return true;
    }
    value = 0;
    return false;
}

std::string FormatLocalFloat(const std::string& mask, Extended value) {
    std::string s = FormatFloat(mask, value);
    char d = LocalDecimalSeparator();
    if (d != '.')
        for (char& c : s)
            if (c == '.') c = d;
    return s;
}

// --- TFormelField ----------------------------------------------------------------------

TFormelField::TFormelField(QWidget* parent) : QAbstractSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setAccelerated(false);
    setKeyboardTracking(true);
    lineEdit()->setMaxLength(255);
    // Qt emits textEdited for user edits but not for setText, so texts set by the program do not
    // count as modified.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) {
        modified_ = true;
        if (inError_) MarkError(false);
        if (OnChange) OnChange(this);
    });
}

TFormelField::~TFormelField() = default;

void TFormelField::SetCalculator(TCalculatorFunc calculator) { Calculator() = std::move(calculator); }

std::string TFormelField::Text() const { return lineEdit()->text().toStdString(); }

void TFormelField::SetHint(const std::string& hint) {
    hint_ = hint;
    setToolTip(Q(hint));
}

void TFormelField::SetPlainText(const std::string& text) {
    lineEdit()->setText(Q(text));
    modified_ = false;
    if (inError_) MarkError(false);
}

// Without a handler the text counts as its own result.
std::string TFormelField::Evaluate(const std::string& text) {
    auto handler = OnEvaluate;  // a binding may let go of the field while it evaluates
    return handler ? handler(text) : text;
}

std::string TFormelField::EvaluateQuiet(const std::string& text) {
    try {
        return Evaluate(text);
    } catch (const std::exception&) {
        return text;
    }
}

// Compares with the text now in the field, so the new text must be set before this is called, as
// SetText does.
std::string TFormelField::ResultHint(const std::string& evaluated) {
    return evaluated == Text() ? std::string() : evaluated;
}

bool TFormelField::ParseValue(const std::string& text, Extended& value) { return ParseNumber(text, value); }

void TFormelField::SetValue(Extended value) {
    UpdateFormat();
    SetPlainText(FormatLocalFloat(FormatString, value));
    SetHint(std::string());
}

// For "2*3" evaluated to "6" the hint reads "2*3 = 6"; a text that evaluates to itself gets no
// hint.
void TFormelField::SetText(const std::string& text) {
    SetPlainText(text);
    std::string ev = EvaluateQuiet(text);
    std::string h = ResultHint(ev);
    if (ev != text && !text.empty() && !h.empty())
        SetHint(text + " = " + h);
    else
        SetHint(h);
}

Extended TFormelField::AsExtended() {
    Extended v = 0;
    // The result of ParseNumber may be ignored because it sets 0 on failure. No unit conversion
    // takes place, so a length field gives the evaluated number as it is.
    ParseNumber(EvaluateQuiet(Text()), v);
    return v;
}

int32_t TFormelField::AsInteger() {
    int32_t n = 0;
    return TextToInt(Trim(EvaluateQuiet(Text())), n) ? n : 0;
}

int32_t TFormelField::Validate() {
    errorText_.clear();
    std::string t = Trim(Text());
    // A blank field is accepted, whereas a text that evaluates to an empty result is refused.
    if (t.empty()) return 0;
    bool ok = false;
    try {
        ok = !Evaluate(t).empty();
    } catch (const std::exception&) {
        ok = false;  // a formula that raises is no value to store
    }
    if (ok) return 0;
    errorText_ = "syntax error: '" + Text() + "'";
    return cSyntaxError;
}

void TFormelField::MarkError(bool on) {
    inError_ = on;
    setStyleSheet(on ? QStringLiteral("QAbstractSpinBox { background: #ffd0d0; }") : QString());
}

void TFormelField::FirstPageCommand() {
    std::string ev = EvaluateQuiet(Trim(Text()));
    Extended v = 0;
    // ParseValue brings the result into the field's unit: a length formula evaluated to 50.8 is
    // shown as 2 at a factor of 25.4. A result that is no number replaces the text as it stands.
    if (ParseValue(ev, v))
        SetValue(v);
    else
        SetText(ev);
    modified_ = true;
}

void TFormelField::CalculatorCommand() {
    QLineEdit* le = lineEdit();
    // The selection is noted before the dialog opens, because regaining the focus runs DoEnter,
    // which sets the text anew and loses it.
    int selStart = le->selectionStart();
    int selLength = le->selectedText().size();
    Extended v = 0;
    ParseValue(EvaluateQuiet(Trim(Text())), v);
    bool ok = Calculator() ? Calculator()(window(), v) : RunCalculator(window(), v);
    if (!ok) return;
    const QString text = Q(FormatLocalFloat(FormatString, v));
    QApplication::clipboard()->setText(text);
    if (selStart >= 0 && selLength > 0)
        le->setSelection(selStart, selLength);
    // Pasting replaces the restored selection, or inserts at the cursor when there was none. The
    // clipboard keeps the calculator's value.
    le->paste();
    modified_ = true;
    if (OnChange) OnChange(this);
}

// Setting the text again renews the hint and clears the modified mark, so the mark covers only
// edits made since the field was entered.
void TFormelField::DoEnter() { SetText(Trim(Text())); }

void TFormelField::DoExit() {
    // An unmodified text skips the check but still reaches OnExit below, where a binding can pass
    // the event on to the earlier handler.
    if (modified_ && Validate() != 0) {
        MarkError(true);
        if (OnValidationError)
            OnValidationError(this, errorText_);
        else
            QToolTip::showText(mapToGlobal(QPoint(0, height())), Q(errorText_), this);
        return;  // the refused text stays, nothing is stored
    }
    if (auto handler = OnExit) {  // a copy: the binding may let go of the field meanwhile
        try {
            handler(this);
        } catch (const std::exception& e) {
            MarkError(true);  // the value could not be stored: the text stays for the user to mend
            ReportFailure(nullptr, e.what(), true);
            return;
        }
    }
    // a plain number (in the field's unit) is shown again in the field's format
    Extended v = 0;
    // The text is read anew since the handler may have changed it. With the default mask a typed
    // "2" becomes "2.000"; SetValue clears the modified mark, hence the saved copy.
    if (ParseNumber(Text(), v)) {
        bool m = modified_;
        SetValue(v);
        modified_ = m;
    }
}

void TFormelField::focusInEvent(QFocusEvent* e) {
    QAbstractSpinBox::focusInEvent(e);
    DoEnter();
}

void TFormelField::focusOutEvent(QFocusEvent* e) {
    QAbstractSpinBox::focusOutEvent(e);
    DoExit();
}

void TFormelField::keyPressEvent(QKeyEvent* e) {
    // Both shortcuts are taken before the base class sees the key, and accepting the event keeps
    // it from travelling on to the parent widget.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    if (ctrl && e->key() == Qt::Key_Home) {
        FirstPageCommand();
        e->accept();
        return;
    }
    if (ctrl && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        CalculatorCommand();
        e->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(e);
}

void TFormelField::stepBy(int steps) {
    Extended v = 0;
    // A text without a numeric value is left alone. Otherwise the number replaces any formula:
    // "2*3" stepped by -2 with a Delta of 1 becomes 4.
    if (!ParseValue(EvaluateQuiet(Text()), v)) return;
    SetValue(v + Delta * steps);
    modified_ = true;
    if (OnChange) OnChange(this);
}

QAbstractSpinBox::StepEnabled TFormelField::stepEnabled() const {
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

// Everything may be typed, half-finished formulas included; the real check is Validate, when the
// field is left.
QValidator::State TFormelField::validate(QString&, int&) const { return QValidator::Acceptable; }

// --- TUnitLabel ------------------------------------------------------------------------

TUnitLabel::TUnitLabel(QWidget* parent) : QLabel(parent) {}

void TUnitLabel::mouseDoubleClickEvent(QMouseEvent* e) {
    QLabel::mouseDoubleClickEvent(e);
    if (OnDblClick) OnDblClick(this);
}

// --- TFormelLengField -----------------------------------------------------------------

void ToggleDisplayUnit() { g_LengUnit.SetUnitId(1 - g_LengUnit.UnitId()); }

TFormelLengField::TFormelLengField(QWidget* parent) : TFormelField(parent) {
    FormatString = g_LengUnit.GetFloatFormat();
    unitWatcher_ = std::make_unique<TUnitUpdateObj>();
    // The lambda captures the field, which owns the watcher, so the two go together.
    unitWatcher_->OnUpdate = [this](TObject* sender) {
        if (sender == &g_LengUnit) DisplayUnitChanged();
    };
}

TFormelLengField::~TFormelLengField() = default;

void TFormelLengField::SetUnitLabel(TUnitLabel* label) {
    unitLabel_ = label;
    // The handler captures nothing of the field, so a label that outlives it can still switch the
    // unit.
    if (unitLabel_) unitLabel_->OnDblClick = [](QObject*) { ToggleDisplayUnit(); };
    UpdateUnitLabel();
}

void TFormelLengField::UpdateFormat() { FormatString = g_LengUnit.GetFloatFormat(); }

void TFormelLengField::UpdateUnitLabel() {
    if (unitLabel_ && !unitLabel_->isHidden()) unitLabel_->setText(Q(g_LengUnit.GetUnitName()));
}

void TFormelLengField::SetText(const std::string& text) {
    TFormelField::SetText(text);
    // A text set directly may be a formula or carry no known unit, so it is marked as not
    // convertible. SetValue passes through here too and sets the factor afterwards.
    shownFactor_ = 0;
    UpdateUnitLabel();
}

void TFormelLengField::SetValue(Extended value) {
    UpdateFormat();
    SetText(FormatLocalFloat(FormatString, value));
    shownFactor_ = g_LengUnit.GetFactor();
    // Set after SetText, which would overwrite the hint. At a factor of 25.4 the value 2 gets the
    // hint "50.8mm"; zero and unit 0 need none.
    if (g_LengUnit.UnitId() != 0 && value != 0)
        SetHint(FormatLocalFloat("0.###", value * g_LengUnit.GetFactor()) + "mm");
    else
        SetHint(std::string());
}

// Takes millimetres and gives the display unit, so 50.8 yields 2 at a factor of 25.4.
bool TFormelLengField::ParseValue(const std::string& text, Extended& value) {
    if (!ParseNumber(text, value)) return false;
    value /= g_LengUnit.GetFactor();
    return true;
}

std::string TFormelLengField::ResultHint(const std::string& evaluated) {
    const std::string text = Text();
    if (evaluated.empty() || evaluated == text) return std::string();
    std::string hint;
    Extended mm = 0;
    if (ParseNumber(evaluated, mm)) {
        // Gives the length in one unit with its name, or nothing when the bare number is exactly
        // what the field already shows.
        auto inUnit = [&](const TLengUnit& u) {
            std::string n = u.DisplayLength(mm);
            return n == text ? std::string() : n + u.GetUnitName();
        };
        hint = inUnit(g_LengUnit);
        // The edit unit adds a second reading only when it differs from the display unit; the two
        // are joined by " = ".
        if (g_EditLengUnit.UnitId() != g_LengUnit.UnitId()) {
            std::string second = inUnit(g_EditLengUnit);
            if (!second.empty()) hint = hint.empty() ? second : hint + " = " + second;
        }
    } else {
        hint = evaluated + "[mm]";
    }
    return hint == text ? std::string() : hint;
}

void TFormelLengField::DisplayUnitChanged() {
    UpdateFormat();
    UpdateUnitLabel();
    Extended v = 0;
    const Extended factor = g_LengUnit.GetFactor();
    // Converts only a number last shown by SetValue. If a binding has already shown it in the new
    // unit, the factors agree and it is not converted twice. Going from factor 25.4 to 1 turns 2
    // into 50.8.
    if (shownFactor_ != 0 && shownFactor_ != factor && ParseNumber(Text(), v)) {
        bool m = Modified();
        SetValue(v * shownFactor_ / factor);
        SetModified(m);
    }
}

}  // namespace kv
