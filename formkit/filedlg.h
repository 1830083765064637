// The open and save dialogs of the program: Qt's own dialog in its details
// view, wide enough that a file name and its date can be read in full.
#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QString>

#include <functional>
#include <string>

class QAbstractProxyModel;
class QLineEdit;
class QObject;
class QPushButton;
class QWidget;

namespace kv {

// Details view, column widths for a file name and a date, a size that shows
// them next to the side bar (within the screen's available area); the sizes,
// types and dates of the files in the station's language, and the side bar's
// places whole.
void FitFileDialog(QFileDialog& dlg);

// A file's size as the dialogs show it: the language's words for the unit,
// the number in the station's notation ("964 octets", "1.50 Kio").
QString FileSizeText(qint64 bytes, const QLocale& language);

// Over a QFileSystemModel in the details layout (name, size, type, date): the
// size, type and date in the station's language. The type is worded ("ZIP
// file", "Folder") or the extension alone.
enum class TFileType { Words, Extension };
QAbstractProxyModel* NewFileColumns(QObject* parent, TFileType type);

// The file a caller writes for the name chosen in a save dialog (an extension
// added or forced); empty when it writes none.
using TFileToWrite = std::function<std::string(const std::string& chosen)>;

// The save dialog. Before it closes it asks whether an existing file is to be
// replaced: the chosen name's or the one whose name differs from it only in
// case, which the program's writers would replace just the same. On no it
// stays open. Its answer is the file to write, spelled as it exists, so that
// one file keeps the name.
class TSaveFileDialog : public QFileDialog {
public:
    TSaveFileDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
    TFileToWrite FileToWrite;
    // The file to write once accepted; empty when cancelled or none is written.
    std::string FileName() const { return fileName_; }

protected:
    void accept() override;

private:
    std::string fileName_;
};

// The open and folder dialogs. Qt's dialog refuses a typed name that does
// not exist as spelled, while the program's readers find a file under any
// spelling of its name: a typed file or folder that exists under another
// spelling keeps the open button on, and is taken as it is spelled there.
class TOpenFileDialog : public QFileDialog {
public:
    TOpenFileDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                    FileMode mode = ExistingFile);

protected:
    void accept() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The file or folder the typed name finds, in any spelling (also one the
    // filter does not list); none when nothing is typed or nothing is there.
    QFileInfo Typed() const;
    void KeepOpenButton();
    QLineEdit* edit_ = nullptr;
    QPushButton* open_ = nullptr;
};

// The chosen file, empty when cancelled. The save dialog asks before it
// replaces a file (TSaveFileDialog) and answers with the file to write.
QString AskOpenFileName(QWidget* parent, const QString& folder, const QString& filter = QString());
QString AskSaveFileName(QWidget* parent, const QString& fileName, const QString& filter = QString(),
                        const TFileToWrite& toWrite = {});
// The chosen folder, empty when cancelled.
QString AskFolderName(QWidget* parent, const QString& folder);

}  // namespace kv
