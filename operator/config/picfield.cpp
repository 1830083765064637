/*
 * Derives an entry field's validator, length limit and width from its picture mask and converts
 * between its text and numbers. Both setters end in one helper that raises the length limit before
 * the text goes in, because a line edit cuts text that is longer. Reading runs through the float
 * parser, and the integer reading is that result clamped and rounded.
 */
#include "operator/config/picfield.h"

#include <QRegularExpressionValidator>

#include <cmath>

#include "formkit/formfld.h"
#include "foundation/localfmt.h"

namespace kv {

TPictureField::TPictureField(const std::string& picture, QWidget* parent)
    : QLineEdit(parent), picture_(picture), width_(static_cast<int>(picture.size())) {
    integer_ = picture.find('i') != std::string::npos;
    size_t decimals = 0;
    const size_t dot = picture.find('.');
    if (dot != std::string::npos) decimals = picture.size() - dot - 1;
    // "." is taken besides the local separator
    const QString seps = LocalDecimalSeparator() == '.' ? QString("\\.") : QString("\\.%1").arg(QChar(LocalDecimalSeparator()));
    // Each part of the pattern is optional, so an empty field or a lone sign passes. "####.###"
    // allows three decimals; a mask with none after a dot allows 15.
    const QString pattern = integer_ ? QString("[-+]?\\d*")
                                     : QString("[-+]?\\d*([%1]\\d{0,%2})?").arg(seps).arg(decimals ? decimals : 15);
    setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
    setMaxLength(width_);
    setAlignment(Qt::AlignRight);
    const int chars = std::max(width_, 4) + 2;
    setMinimumWidth(fontMetrics().horizontalAdvance(QChar('0')) * chars);
    setMaximumWidth(fontMetrics().horizontalAdvance(QChar('0')) * (chars + 6));
}

void TPictureField::ShowText(const std::string& text) {
    const QString t = QString::fromStdString(text);
    // Starts from the mask's width each time, so a short value after a long one brings the normal
    // limit back.
    setMaxLength(std::max(width_, static_cast<int>(t.size())));
    setText(t);
    setCursorPosition(0);
}

void TPictureField::SetFloat(Extended value) {
    if (integer_) {
        SetInt(static_cast<int64_t>(Round(value)));
        return;
    }
    // Three decimals as the masks show them; more only when the value holds more.
    std::string s = FormatLocalFloat("0.###", value);
    // The short text stays if it parses back to the same value: 1.5 does, but 0.12345 comes back
    // as 0.123 and is formatted again with up to 15 decimals.
    Extended back = 0;
    if (!ParseNumber(s, back) || back != value) s = FormatLocalFloat("0.###############", value);
    // to "0" (assigning a literal here trips a false -Wrestrict of GCC 12 under the sanitizers)
    if (s == "-0") s.erase(0, 1);
    ShowText(s);
}

void TPictureField::SetInt(int64_t value) { ShowText(std::to_string(value)); }

Extended TPictureField::Float() const {
    std::string t = text().trimmed().toStdString();
    for (char& c : t)
        if (c == LocalDecimalSeparator()) c = '.';
    Extended v = 0;
    if (t.empty() || !TextToFloat(t, v) || !std::isfinite(static_cast<double>(v))) return 0;
    return v;
}

int32_t TPictureField::Int() const {
    const Extended v = Float();
    // Clamped before the narrowing cast, so 3000000000 reads as 2147483647 instead of wrapping.
    if (v > 2147483647.0L) return 2147483647;
    if (v < -2147483648.0L) return INT32_MIN;
    return static_cast<int32_t>(Round(v));
}

void SetLimitedText(QLineEdit* edit, int n, const std::string& text) {
    const QString t = QString::fromStdString(text);
    edit->setMaxLength(std::max(n, static_cast<int>(t.size())));
    edit->setText(t);
    edit->setCursorPosition(0);
}

}  // namespace kv
