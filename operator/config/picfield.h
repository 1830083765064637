// Numeric entry fields of the machine parameter dialogs: a picture mask such as
// "####.###" or "iiiiii" fixes the input width and the characters allowed; no
// value range is imposed.
#pragma once

#include <QLineEdit>

#include <cstdint>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

class TPictureField : public QLineEdit {
public:
    // "#" a digit of a number with decimals after the ".", "i" a digit of an integer.
    TPictureField(const std::string& picture, QWidget* parent = nullptr);
    const std::string& Picture() const { return picture_; }
    bool IsInteger() const { return integer_; }

    // A value wider than the picture widens the field, so nothing stored is lost.
    void SetFloat(Extended value);
    void SetInt(int64_t value);
    // Empty or unreadable text reads as 0.
    Extended Float() const;
    int32_t Int() const;

private:
    void ShowText(const std::string& text);
    std::string picture_;
    bool integer_ = false;
    int width_ = 0;
};

// Plain text limited to n characters; a longer stored text widens the field.
void SetLimitedText(QLineEdit* edit, int n, const std::string& text);

}  // namespace kv
