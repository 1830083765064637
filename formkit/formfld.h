// Formula entry fields: a number or a formula typed as text, the evaluated value
// as hint, a spinner on the value, Ctrl+Home to replace a formula by its value,
// Ctrl+Enter for the calculator; the length field shows millimetres in the display unit.
#pragma once

#include <QAbstractSpinBox>
#include <QLabel>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

class TUnitUpdateObj;

// Text in, evaluated text out; may raise when the text cannot be evaluated.
using TFieldEvaluateEvent = std::function<std::string(const std::string& text)>;
// A control's event, with the control that fired it.
using TWidgetEvent = std::function<void(QObject* sender)>;
// The calculator the field opens: true and the value when the user confirmed.
using TCalculatorFunc = std::function<bool(QWidget* owner, Extended& value)>;

// A typed number: blanks and control characters at the end dropped (empty
// fails), the first local decimal separator read as '.', one at the very end
// dropped; the whole rest must be a number, else false and 0.
bool ParseNumber(const std::string& text, Extended& value);
// A number in a FormatFloat mask, with the local decimal separator.
std::string FormatLocalFloat(const std::string& mask, Extended value);

class TFormelField : public QAbstractSpinBox {
public:
    // Error code the field reports for a text that cannot be evaluated.
    static constexpr int32_t cSyntaxError = 0x8000;

    explicit TFormelField(QWidget* parent = nullptr);
    ~TFormelField() override;

    std::string FormatString = "###0.000";  // the mask numbers are shown with
    Extended Delta = 1;                     // spinner step on the value
    TFieldEvaluateEvent OnEvaluate;
    TWidgetEvent OnExit;    // the field was left with a valid text (sender: the field)
    TWidgetEvent OnChange;  // the user changed the text

    // --- virtual operations ---
    virtual std::string Evaluate(const std::string& text);
    virtual void SetValue(Extended value);
    virtual std::string ResultHint(const std::string& evaluated);
    virtual bool ParseValue(const std::string& text, Extended& value);
    virtual void UpdateUnitLabel() {}
    virtual void UpdateFormat() {}

    // Sets the text and its hint ("formula = value" for a formula); not modified.
    virtual void SetText(const std::string& text);
    std::string Text() const;
    std::string Hint() const { return hint_; }
    void SetHint(const std::string& hint);
    bool Modified() const { return modified_; }
    void SetModified(bool value) { modified_ = value; }

    Extended AsExtended();
    double AsDouble() { return static_cast<double>(AsExtended()); }
    int32_t AsInteger();
    void SetAsDouble(double value) { SetValue(value); }

    // The check when the field is left: 0 when accepted, else cSyntaxError with
    // ErrorText "syntax error: '<text>'". A text whose evaluation raises fails.
    int32_t Validate();
    const std::string& ErrorText() const { return errorText_; }

    // Ctrl+Home: the formula becomes its value. Ctrl+Enter: the calculator's
    // value replaces the selection.
    void FirstPageCommand();
    void CalculatorCommand();
    // The spinner: the evaluated value plus steps times Delta, marked modified.
    void stepBy(int steps) override;
    QLineEdit* Edit() const { return lineEdit(); }
    // Replaces the program's calculator (tests); empty restores it.
    static void SetCalculator(TCalculatorFunc calculator);
    // Told of a refused text (the field keeps it and stores nothing); by default
    // the error is shown as a tool tip at the field.
    static inline std::function<void(TFormelField* field, const std::string& error)> OnValidationError;

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;

    virtual void DoEnter();
    virtual void DoExit();
    // Shows the text as it stands, without a hint.
    void SetPlainText(const std::string& text);
    // Evaluates for a hint: a raising evaluation reads as the text itself.
    std::string EvaluateQuiet(const std::string& text);

private:
    void MarkError(bool on);
    std::string hint_;
    std::string errorText_;
    bool modified_ = false;
    bool inError_ = false;
};

// The label beside a length field that names the unit; a double click on it
// switches the display unit.
class TUnitLabel : public QLabel {
public:
    explicit TUnitLabel(QWidget* parent = nullptr);
    TWidgetEvent OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
};

class TFormelLengField : public TFormelField {
public:
    explicit TFormelLengField(QWidget* parent = nullptr);
    ~TFormelLengField() override;

    // The label that shows the unit's name (not owned; may be none).
    void SetUnitLabel(TUnitLabel* label);
    TUnitLabel* UnitLabel() const { return unitLabel_; }

    void SetValue(Extended value) override;  // in the display unit
    std::string ResultHint(const std::string& evaluated) override;
    bool ParseValue(const std::string& text, Extended& value) override;
    void UpdateUnitLabel() override;
    void UpdateFormat() override;
    void SetText(const std::string& text) override;

private:
    // A field that no binding shows again converts a plain number it holds.
    void DisplayUnitChanged();
    TUnitLabel* unitLabel_ = nullptr;
    std::unique_ptr<TUnitUpdateObj> unitWatcher_;
    Extended shownFactor_ = 0;  // the unit factor of the number last shown, 0 for none
};

// Switches the display unit between millimetre and inch (every length field follows).
void ToggleDisplayUnit();

}  // namespace kv
