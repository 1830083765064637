/*
 * Turns a control's message text into a small always-on-top window. ShowMessageWindow creates the
 * single window held in g_MessageWindow when it is first called, decodes the escapes and hands the
 * result to ShowText, which shows or closes it. The window outlives its closing, so later messages
 * reuse it until FreeMessageWindow destroys it. As a QWidget it has to go before the QApplication
 * does.
 */
#include "operator/fmessagewnd.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

// The value -1 for a character that is no hex digit is what ends the digit loop of "\x" in
// DecodeEscapes.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::unique_ptr<TMessageWindow> g_MessageWindow;

}  // namespace

std::string DecodeEscapes(std::string_view text, TCodePage codePage) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A backslash as the last character has no partner to read, so it is copied like plain
        // text; this test also keeps text[i + 1] in range.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char n = text[i + 1];
        switch (n) {
        case '"': case '\'': case '?': case '\\': out += n; i += 2; continue;
        case 'a': out += '\a'; i += 2; continue;
        case 'b': out += '\b'; i += 2; continue;
        case 'f': out += '\f'; i += 2; continue;
        case 'n': out += '\n'; i += 2; continue;
        case 'r': out += '\r'; i += 2; continue;
        case 't': out += '\t'; i += 2; continue;
        case 'v': out += '\v'; i += 2; continue;
        default: break;
        }
        if (n >= '0' && n <= '7') {
            int code = 0;
            size_t k = i + 1;
            // Stops at the first character that is no octal digit: "\101" runs through 1, 8 and 65
            // and gives "A". Three digits can reach 511, so the code is cut to one byte before it
            // is decoded.
            for (int d = 0; d < 3 && k < text.size() && text[k] >= '0' && text[k] <= '7'; ++d, ++k)
                code = code * 8 + (text[k] - '0');
            out += TTextCoding(TTextKind::ControlText, codePage).DecodeField(std::string(1, char(code & 0xff)));
            i = k;
            continue;
        }
        if (n == 'x') {
            int code = 0, digits = 0;
            size_t k = i + 2;
            // At most two digits are taken, so in "\x414" the code is 0x41 and the last "4" stays
            // as text.
            for (; digits < 2 && k < text.size() && HexValue(text[k]) >= 0; ++digits, ++k)
                code = code * 16 + HexValue(text[k]);
            if (digits == 0) {
                out += "\\x";
                i += 2;
                continue;
            }
            out += TTextCoding(TTextKind::ControlText, codePage).DecodeField(std::string(1, char(code)));
            i = k;
            continue;
        }
        out += c;
        out += n;
        i += 2;
    }
    return out;
}

// caption_ keeps the untranslated caption, because ShowText needs it as the source for each new
// translation.
TTextPopupWindow::TTextPopupWindow(const QString& caption) : QDialog(nullptr), caption_(caption.toStdString()) {
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
    label_ = new QLabel(this);
    label_->setProperty("kvNoTranslate", true);
    label_->setTextFormat(Qt::PlainText);
    QFont f = label_->font();
    f.setBold(true);
    label_->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TTextPopupWindow::ShowText(const std::string& text) {
    if (text.empty()) {
        close();
        return;
    }
    label_->setText(QString::fromStdString(text));
    // the caption in the language of the moment (the window is kept to the end)
    setWindowTitle(QString::fromStdString(LanguageFile().Translate(SpokenLanguage(), caption_)));
    adjustSize();
    show();
    // Centring follows show() and adjustSize(), since the frame's size depends on the new text and
    // the window's decoration.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

std::string TTextPopupWindow::Text() const { return label_->text().toStdString(); }

TMessageWindow::TMessageWindow() : TTextPopupWindow(QString::fromUtf8("Meldung")) {}

void ShowMessageWindow(const std::string& text, TCodePage codePage) {
    if (!g_MessageWindow) g_MessageWindow = std::make_unique<TMessageWindow>();
    g_MessageWindow->ShowText(text.empty() ? text : DecodeEscapes(text, codePage));
}

TMessageWindow* MessageWindow() { return g_MessageWindow.get(); }

void FreeMessageWindow() { g_MessageWindow.reset(); }

}  // namespace kv
