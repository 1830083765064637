// The program's message boxes and questions. Every box goes through here: it
// is titled in the station's language (by its kind, or by the form that asks),
// it is wide enough that the title bar shows its title whole, and while the
// station ends without boxes it is not shown and its unasked answer holds.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>

namespace kv {

enum class TBoxKind { Information, Warning, Error, Question };

// The title of a box of the kind in the station's language (the message
// dialogs' keys "SMsgDlgInformation", "SMsgDlgWarning", "SMsgDlgError",
// "SMsgDlgConfirm").
QString BoxTitle(TBoxKind kind);

// The width a window needs for its title bar to show the title whole: the
// title in the bold title font and room for the bar's icon and buttons.
int TitleBarWidth(const QString& title);
// Makes the box at least as wide as its title needs; again for a new title.
void FitTitle(QMessageBox& box);

// Whether a box may be shown now (true for a question, false for a message);
// the station sets it while it ends without boxes. None: every box is shown.
inline std::function<bool(bool question)> BoxesShownHook;

// Runs the box fitted to its title; the button pressed, or `unasked` when no
// box may be shown now (the text then goes to the terminal).
QMessageBox::StandardButton ExecBox(QMessageBox& box, QMessageBox::StandardButton unasked);

// A box of the kind with the text, titled by its kind unless a title is given.
// A question unasked is answered No (nothing is done that was not confirmed).
QMessageBox::StandardButton ShowBox(QWidget* parent, TBoxKind kind, const std::string& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                    const QString& title = QString());

}  // namespace kv
