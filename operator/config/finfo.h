// The about box "Information": product name, program version with the panel
// file format version, the large logo, the free memory and, on the operator
// panel, the machine number and operating hours the control reports.
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

class TTranslator;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;
    // The large logo and, in HMI mode, machine number and hours (also on show).
    void FormShow();

    QLabel *Logo, *Image1, *ProgramIcon, *ProductName, *Version, *Label1, *Label2;
    QLabel *LbMachineNo, *MachineNo, *LbRunTimer, *RunTimer;
    QProgressBar* RzResourceStatus2;  // free memory
    QLabel* LbMemory;
    QPushButton* OKButton;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<TTranslator> translator_;
};

// "Version " + the program file's version (or "***"), then "[53]".
std::string AboutVersionText();
// Percent of the memory still available, -1 when unknown.
int FreeMemoryPercent();

// Shows the about box modally and frees it, also when showing raises.
void ShowAboutBox(QWidget* parent = nullptr);

}  // namespace kv
