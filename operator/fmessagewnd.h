// The message window the operator forms pop up for a control message marked
// to pop up ("Meldung"), and the decoding of C-style escapes in such texts.
// Both it and the dialog-alarm window are one window each, created on first use.
#pragma once

#include <QDialog>

#include <string>
#include <string_view>

#include "foundation/codepage.h"

class QLabel;

namespace kv {

// Left to right: \" \' \? \\ give the character; \a \b \f \n \r \t \v the control
// character; up to three octal digits a character code (of the code page of
// the control's language); \x up to two hex digits (\x without one stays as
// it is); any other pair, and a backslash at the end, stay.
std::string DecodeEscapes(std::string_view text, TCodePage codePage = TCodePage::Windows1252);

// A small window that stays on top and shows one bold text, sized to it and
// centred on the screen.
class TTextPopupWindow : public QDialog {
public:
    explicit TTextPopupWindow(const QString& caption);
    // An empty text closes the window; any other shows it.
    void ShowText(const std::string& text);
    std::string Text() const;

private:
    QLabel* label_;
};

class TMessageWindow : public TTextPopupWindow {
public:
    TMessageWindow();
};

// The text with its escapes decoded in the message window; an empty text closes it.
void ShowMessageWindow(const std::string& text, TCodePage codePage = TCodePage::Windows1252);
// The window, or none before its first use.
TMessageWindow* MessageWindow();
// Destroys the window (end of the program, tests).
void FreeMessageWindow();

}  // namespace kv
