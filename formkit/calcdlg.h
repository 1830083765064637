// The pocket calculator a formula field opens with Ctrl+Enter: digits, the four
// operations, change of sign and clear, shown with a fixed number of decimals.
#pragma once

#include <QDialog>

#include <string>

#include "foundation/sysutils.h"

class QLineEdit;

namespace kv {

// The arithmetic of the calculator, without a window: keys in, display out.
class TCalculator {
public:
    explicit TCalculator(int decimals = 3) : decimals_(decimals) {}
    // '0'..'9', '.', '+', '-', '*', '/', '=', 'C' (clear), 'E' (clear entry),
    // '~' (change of sign), '<' (back space); other keys are ignored.
    void Key(char k);
    Extended Value() const;  // the displayed value
    std::string Display() const;  // the value with the decimals (the local separator)
    bool Failed() const { return failed_; }  // a division by zero, until cleared
    void SetValue(Extended v);

private:
    void Apply();
    int decimals_;
    Extended acc_ = 0;
    std::string entry_;  // the number being typed, '.' as separator
    char pending_ = 0;
    bool failed_ = false;
    bool fresh_ = true;  // the display shows a result, the next digit starts a number
};

class TCalculatorDialog : public QDialog {
public:
    explicit TCalculatorDialog(QWidget* owner, int decimals = 3);
    TCalculator& Calc() { return calc_; }
    Extended Value() const { return calc_.Value(); }

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Press(char k);
    TCalculator calc_;
    QLineEdit* display_;
};

// Opens the calculator modally; true with its value when closed with OK.
bool RunCalculator(QWidget* owner, Extended& value);

}  // namespace kv
