#include "formkit/memo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <optional>

namespace kv {

namespace {

// The clipboard's part whose data the object is (Qt hands its own object to
// a paste), none for other data (a drop).
std::optional<QClipboard::Mode> ClipboardPart(const QMimeData* source) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!source || !clipboard) return std::nullopt;
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection})
        if (source == clipboard->mimeData(mode)) return mode;
    return std::nullopt;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    // the clipboard's object is not asked what it holds: its owner may be gone
    if (ClipboardPart(source)) return true;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || isReadOnly()) return;
    // the clipboard's text, asked of the clipboard once; Qt's own insert reads
    // the clipboard's object format by format, and that object does not
    // outlive its owner (X11)
    const std::optional<QClipboard::Mode> part = ClipboardPart(source);
    const QString text = part ? QGuiApplication::clipboard()->text(*part) : source->text();
    if (!text.isEmpty()) insertPlainText(text);
}

}  // namespace kv
