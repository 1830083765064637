// A multi-line text field of the station: Qt's plain text editor with the
// station's own paste. What the clipboard holds is taken once, as text, when
// it is pasted; no object of the clipboard's data is kept or read past that
// call, so a paste after the program that copied the text has ended inserts
// what is left (or nothing) and never ends the station.
#pragma once

#include <QPlainTextEdit>

namespace kv {

class TMemo : public QPlainTextEdit {
public:
    explicit TMemo(QWidget* parent = nullptr);

protected:
    // Every paste (Ctrl+V, Shift+Insert, the menu's entry, the middle button's
    // selection) and every drop ends here.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
};

}  // namespace kv
