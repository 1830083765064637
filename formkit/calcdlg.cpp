/*
 * Runs a calculator that works strictly left to right, without precedence. Typed characters gather
 * in entry_ while acc_ holds the running result and pending_ the operator waiting for its right
 * operand; an operator or '=' makes Apply fold the entry into acc_. So 2 + 3 * 4 = gives 5 at the
 * '*' and 20 at the end. Buttons and keyboard both go through the dialog's Press, which feeds Key
 * and then redraws the display.
 */
#include "formkit/calcdlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "formkit/formfld.h"
#include "foundation/localfmt.h"

namespace kv {

void TCalculator::SetValue(Extended v) {
    acc_ = v;
    entry_.clear();
    pending_ = 0;
    fresh_ = true;
    failed_ = false;
}

Extended TCalculator::Value() const {
    if (entry_.empty()) return acc_;
    Extended v = 0;
    // A lone "." counts as 0, as does any text the parser refuses.
    return TryStrToFloat(entry_ == "." ? "0" : entry_, v) ? v : 0;
}

std::string TCalculator::Display() const {
    if (failed_) return "Error";
    if (!entry_.empty()) {
        std::string s = entry_;
        char d = LocalDecimalSeparator();
        for (char& c : s)
            if (c == '.') c = d;
        return s;
    }
    std::string mask = "0";
    // Three decimals give the mask "0.000". It shapes only the text; Value returns acc_ unrounded.
    if (decimals_ > 0) mask += "." + std::string(static_cast<size_t>(decimals_), '0');
    return FormatLocalFloat(mask, acc_);
}

void TCalculator::Apply() {
    // Read before acc_ changes: with nothing typed the operand is acc_ itself, so 5 + = gives 10.
    Extended v = Value();
    switch (pending_) {
        case '+': acc_ += v; break;
        case '-': acc_ -= v; break;
        case '*': acc_ *= v; break;
        case '/':
            if (v == 0) {
                failed_ = true;
                acc_ = 0;
            } else {
                acc_ /= v;
            }
            break;
        default: acc_ = v; break;
    }
    // A result too large for a double counts as an error, just like a division by zero.
    if (!std::isfinite(static_cast<double>(acc_))) {
        failed_ = true;
        acc_ = 0;
    }
    entry_.clear();
}

void TCalculator::Key(char k) {
    if (k == 'C') {
        SetValue(0);
        return;
    }
    if (failed_) return;  // only a clear goes on after an error
    if ((k >= '0' && k <= '9') || k == '.') {
        if (fresh_) {
            entry_.clear();
            fresh_ = false;
            // With an operator waiting, acc_ is the left operand and must survive; otherwise the
            // new number replaces the old result.
            if (!pending_) acc_ = 0;
        }
        if (k == '.' && entry_.find('.') != std::string::npos) return;
        // The limit counts the point and a leading minus too; further digits are dropped silently.
        if (entry_.size() < 18) entry_ += k;
        return;
    }
    switch (k) {
        case 'E': entry_.clear(); break;
        case '<':
            if (!entry_.empty()) entry_.pop_back();
            break;
        case '~':
            if (!entry_.empty())
                entry_ = entry_[0] == '-' ? entry_.substr(1) : "-" + entry_;
            else
                acc_ = -acc_;
            break;
        case '+':
        case '-':
        case '*':
        case '/':
            // A second operator in a row only replaces the first: 5 + - 2 = gives 3. Without this
            // test the '-' would first add 5 to itself.
            if (!entry_.empty() || !pending_) Apply();
            pending_ = k;
            fresh_ = true;
            break;
        case '=':
            Apply();
            pending_ = 0;
            fresh_ = true;
            break;
        default: break;
    }
}

TCalculatorDialog::TCalculatorDialog(QWidget* owner, int decimals) : QDialog(owner), calc_(decimals) {
    setWindowTitle(QStringLiteral("Rechner"));
    auto* lay = new QVBoxLayout(this);
    display_ = new QLineEdit(this);
    display_->setReadOnly(true);
    display_->setAlignment(Qt::AlignRight);
    // Neither the display nor the calculator buttons take the focus, so typed keys reach
    // keyPressEvent.
    display_->setFocusPolicy(Qt::NoFocus);
    lay->addWidget(display_);
    auto* grid = new QGridLayout;
    const char* keys[5][4] = {{"C", "E", "<", "/"}, {"7", "8", "9", "*"}, {"4", "5", "6", "-"},
                              {"1", "2", "3", "+"}, {"0", ".", "~", "="}};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 4; ++c) {
            char k = keys[r][c][0];
            QString caption = k == '~' ? QStringLiteral("±") : k == '<' ? QStringLiteral("←")
                              : k == '.' ? QString(QChar(LocalDecimalSeparator()))
                                         : QString::fromLatin1(keys[r][c]);
            auto* b = new QPushButton(caption, this);
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoDefault(false);
            b->setFixedWidth(36);
            connect(b, &QPushButton::clicked, this, [this, k] { Press(k); });
            grid->addWidget(b, r, c);
        }
    lay->addLayout(grid);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, [this] {
        // Finishes a waiting operation, so 2 + 3 and OK returns 5. The dialog closes even if this
        // fails; RunCalculator checks for that.
        calc_.Key('=');
        accept();
    });
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lay->addWidget(box);
    display_->setText(QString::fromStdString(calc_.Display()));
}

void TCalculatorDialog::Press(char k) {
    calc_.Key(k);
    display_->setText(QString::fromStdString(calc_.Display()));
}

void TCalculatorDialog::keyPressEvent(QKeyEvent* e) {
    const QString t = e->text();
    if (t.size() == 1) {
        char c = static_cast<char>(t[0].toLatin1());
        if (c == ',' || c == LocalDecimalSeparator()) c = '.';
        if (c == '\b') c = '<';
        if (c == 'c' || c == 'C') c = 'C';
        // Enter and Escape can also carry a one-character text; being absent from this list, they
        // fall through to the tests below.
        if (std::string("0123456789.+-*/=C<").find(c) != std::string::npos) {
            Press(c);
            return;
        }
    }
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        calc_.Key('=');
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool RunCalculator(QWidget* owner, Extended& value) {
    TCalculatorDialog dlg(owner, 3);
    // The value counts as a finished result: a digit replaces it, an operator continues from it
    // (12.5, then * 2, gives 25).
    dlg.Calc().SetValue(value);
    // After an error acc_ is 0, so the caller's value is left untouched rather than overwritten.
    if (dlg.exec() != QDialog::Accepted || dlg.Calc().Failed()) return false;
    value = dlg.Value();
    return true;
}

}  // namespace kv
