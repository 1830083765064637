// The open and save dialogs of the program: Qt's own dialog in its details
// view, wide enough that a file name and its date can be read in full.
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace kv {

// Details view, column widths for a file name and a date, a size that shows
// them next to the side bar (within the screen's available area).
void FitFileDialog(QFileDialog& dlg);

// The chosen file, empty when cancelled. The save dialog asks before it
// overwrites a file.
QString AskOpenFileName(QWidget* parent, const QString& folder, const QString& filter = QString());
QString AskSaveFileName(QWidget* parent, const QString& fileName, const QString& filter = QString());

}  // namespace kv
