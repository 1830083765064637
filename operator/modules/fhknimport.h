// The HKN panel dialog: the file's version, drawing, count and comments, the
// list of its panels with a preview and the panel's size; the panel picked is
// the one the document loads. Installed as the program's HKN importer.
#pragma once

#include <memory>

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class THknParser;
class TItemPlatte;
class TTranslator;

class THKNImportForm : public QDialog {
public:
    THKNImportForm(THknParser& parsed, QWidget* parent = nullptr);
    ~THKNImportForm() override;

    // The listed panel chosen, -1 for none.
    int Selected() const;
    // Previews the listed panel (the list's click does the same).
    void EdPanelsClick(int row);
    // The preview as it is painted now, for a look at it.
    QImage RenderPreview(int width, int height);

    QLineEdit* EdVersion;
    QLineEdit* EdDrawing;
    QLineEdit* EdCount;
    QPlainTextEdit* EdCom;
    QListWidget* EdPanels;
    QWidget* PaintBox1;
    QLabel* DispSize;
    QPushButton* BtnOK;
    QPushButton* BtnEsc;
    QPushButton* BtnTranslate;
    // The form's translation.
    std::unique_ptr<TTranslator> MultLang1;

private:
    class TPreview;
    void PaintPanel(class TCanvas& canvas, int width, int height);

    THknParser& parsed_;
    TItemPlatte* shown_ = nullptr;
};

// Shows the dialog over the parsed file: the index of the panel picked, or -1.
int PickHknPanel(THknParser& parsed, QWidget* parent = nullptr);

// Makes the HKN import with this dialog the program's current importer (a
// start-up call); the unregister call puts back what it found.
void RegisterHknImportDialog();
void UnregisterHknImportDialog();

}  // namespace kv
