// The options dialog "Konfiguration": the current machine, the display
// colours, the machine's work list and the language of the user interface;
// "Sichern" writes them into the main INI file.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/global.h"

class QColor;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace kv {

class TTranslator;

// The colour keys of section "Colors" the dialog writes, with their fields
// (the Gegenlauf colour is not among them).
struct TColorKey {
    const char* Key;
    int32_t TColorRec::*Field;
};
const std::vector<TColorKey>& ColorKeys();

class TConfiguration : public QDialog {
public:
    explicit TConfiguration(QWidget* parent = nullptr);
    ~TConfiguration() override;

    // Colours, machine and work list into the program (OK and "Sichern").
    void Apply();
    // Apply, then the settings into the main INI; false (and a message) when it cannot be written.
    bool Save();
    // A colour box clicked: the colour dialog with its colour; cancelled keeps the colour.
    void EditColor(QLineEdit* box);
    // Columns of the machine radio group: count / 6 + 1.
    int MachineColumns() const { return machineColumns_; }
    const TColorRec& LocalColors() const { return colors_; }
    QLineEdit* ColorBox(const char* name) const;
    const std::vector<std::string>& CustomColorLines() const { return customLines_; }

    // The colour dialog; tests answer it. Returns false when cancelled.
    static inline std::function<bool(QWidget* parent, QColor& color)> PickColor;

    QTabWidget* Pages;
    QWidget *TabSheetCommon, *TabSheetDirectories, *TabSheetColors, *TabSheetWorkLists;
    QGroupBox* BoxMachines;
    std::vector<QRadioButton*> MachineButtons;
    QPlainTextEdit* FldWorkList;
    QComboBox* MultLang1;
    QLabel* LbLanguage;
    QPushButton *BtnOK, *BtnAbort, *BtnSave;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildColors();
    void LoadMachines();
    void OpenWorkList();
    void ShowColor(QLineEdit* box, bool withText);
    void LanguageChosen(const std::string& language);

    TColorRec colors_;
    int machineColumns_ = 1;
    std::vector<std::pair<QLineEdit*, int32_t TColorRec::*>> boxes_;
    std::vector<std::string> customLines_;
    std::string workListFile_;
    TFileForm workListForm_ = TFileForm::CodePage;  // written back as it was read
    std::unique_ptr<TTranslator> translator_;
};

// The dialog for the editor's "&Optionen": shown modally and freed.
void ShowOptionsDialog(QWidget* parent = nullptr);

}  // namespace kv
