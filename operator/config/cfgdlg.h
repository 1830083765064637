// Pieces the machine parameter dialogs share: named fields in label rows, the
// OK/escape buttons with the hidden "next field" button, Enter moving to the
// next field, and the translation button for the language editor.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TPictureField;
class TTranslator;

TPictureField* NewPicField(QWidget* parent, const char* name, const char* picture);
QLineEdit* NewTextField(QWidget* parent, const char* name, int chars);
QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption);
QLabel* NewLabel(QWidget* parent, const char* name, const char* caption);
// A label and a field in the next row of the grid; returns the label.
QLabel* AddRow(QGridLayout* grid, const char* caption, QWidget* field, const char* labelName = nullptr);

// The buttons row of a machine parameter dialog: OK, escape ("Abbrechen"), the
// hidden "BtnNextField" and "BtnTranslate" (visible only with the language
// editor on). Enter in a field moves to the next one.
struct TDialogButtons {
    QPushButton *BtnOK, *BtnCancel, *BtnNextField, *BtnTranslate;
};
TDialogButtons AddDialogButtons(QDialog* dlg, QBoxLayout* layout, TTranslator* translator);

// Base of the machine parameter dialogs: the translation and the buttons row.
class TParamDialog : public QDialog {
public:
    ~TParamDialog() override;
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr, *BtnNextField = nullptr, *BtnTranslate = nullptr;

protected:
    explicit TParamDialog(QWidget* parent);
    // Adds the buttons below the fields built so far and translates the dialog.
    void FinishDialog(QBoxLayout* layout);
    std::unique_ptr<TTranslator> translator_;
};

// The message text shown through the application's message hook.
void ShowConfigMessage(const std::string& text);
// A file or a setting that failed, shown as an error.
void ShowConfigError(const std::string& text);

}  // namespace kv
