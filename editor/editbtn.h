// The button editor "Knopf belegen": what a user button does (an item type, a
// group file or a macro), its caption, hint and picture, written into the
// button's section of the palette file; no type erases the section.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kv {

class TMyIniFile;

class TEditUserBtn : public QDialog {
public:
    explicit TEditUserBtn(QWidget* parent = nullptr, TMyIniFile* ini = nullptr);

    // Edits the section; true when it was written or erased. A type the
    // editor does not list opens no dialog.
    bool Execute(const std::string& section);

    // Runs the dialog (tests answer it instead); QDialog::Accepted for OK.
    static inline std::function<int(TEditUserBtn&)> RunModal;

    QComboBox* TypeSelect;
    QLineEdit *EdCaption, *EdHint, *EdGlyph, *EdFileName;
    QCheckBox *EdAutoOK, *EdGroup;
    QWidget* PanelFilename;
    QToolButton *BtnSelectFile, *BtnSelectGlyph;
    QPushButton *BtnOK, *BtnEsc, *BtnDelete, *BtnTranslate;

private:
    void UpdateVisibility();
    void SelectFile(bool glyph);
    TMyIniFile* ini_;
};

}  // namespace kv
