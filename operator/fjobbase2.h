// The production form: a soft-key form with the actual values of the NC
// channel (positions, distances to go, feed, speed, spindle power, tool,
// program and its lines, status texts), filled from the link's data channels
// and shown in the display length unit. The job list derives from it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "foundation/fastini.h"
#include "operator/fsoftkey2.h"

class QLineEdit;
class QProgressBar;

namespace kv {

class TJobBaseForm2 : public TSoftKeyForm2 {
public:
    explicit TJobBaseForm2(QWidget* parent = nullptr);
    ~TJobBaseForm2() override;

    virtual void SetShowActualValues(bool value);

    void SetData(int32_t channel, const std::string& text) override;
    void NotifyData(int32_t id) override;
    void SetShowMessages(bool value) override;
    void SetLanguageCode(const std::string& code) override;
    void SetDisplayDigits(int32_t digits) override;
    void DoUnitChanged() override;
    void DoSingleBlock(bool value) override;
    void DoG0Max(bool value) override;
    void DoVacuum(int field, bool value) override;
    void DoStopEndPositionCheck(int table, bool value) override;
    // Without the link the channel's status texts no longer hold; the control
    // sends them again when it is back.
    void DoLinkActive(bool active) override;

    void ShowToolLine();
    void UpdateEndPositionWarning();
    void UpdateVacuumWarning();
    void UpdateG0MaxWarning();
    // Replaces a table's texts from a section of the MMC status text file (in
    // the code page of its language); the table keeps its length. False when
    // the file does not exist.
    bool LoadStatusTexts(const std::string& fileName, const std::string& section, std::vector<std::string>& table,
                         const TIniCoding& coding = {});

    // The status texts, built in and replaced from "MMC_<code>.TXT".
    std::vector<std::string> StopConditionTexts, ChannelStatusTexts, ProgramStatusTexts, OperationModeTexts;

    // The last values; lengths in millimetres.
    struct TActualValues {
        double WksPos[4] = {0, 0, 0, 0};   // X, Y, Z, C
        double MksPos[4] = {0, 0, 0, 0};
        double DistToGo[4] = {0, 0, 0, 0};
        double ActFeed = 0, CmdFeed = 0;
        int32_t ActSpeed = 0, CmdSpeed = 0;
        int32_t SpindlePower = 0;
        int32_t T = 0, D = 0;
        double Diameter = 0;
    };
    const TActualValues& Values() const { return values_; }
    // The spindle power the meter shows, in percent.
    int32_t SpindlePowerPercent() const { return powerPercent_; }
    // The mask the display digits give ("#####." and one "#" per digit).
    const std::string& DigitsMask() const { return digitsMask_; }

    // The fields, by their names in the form.
    QWidget* PnlActualValues() const { return pnlActualValues_; }
    QWidget* Panel7() const { return panel7_; }
    QWidget* JobArea() const { return jobArea_; }
    QLineEdit* FldActPos(int axis) const { return fldActPos_[size_t(axis)]; }     // 0..3: X, Y, Z, C
    QLineEdit* FldMKSPos(int axis) const { return fldMksPos_[size_t(axis)]; }
    QLineEdit* FldDistToGo(int axis) const { return fldDistToGo_[size_t(axis)]; }
    QLineEdit* FldActFeedRate() const { return fldActFeed_; }
    QLineEdit* FldCmdFeedRate() const { return fldCmdFeed_; }
    QLineEdit* FldActSpeed() const { return fldActSpeed_; }
    QLineEdit* FldCmdSpeed() const { return fldCmdSpeed_; }
    QLineEdit* FldActTNumber() const { return fldTool_; }
    QLineEdit* FldActProgram() const { return fldProgram_; }
    QLineEdit* FldProgLine(int n) const { return fldProgLine_[size_t(n - 1)]; }  // 1..3
    QProgressBar* DispSpindlePower() const { return dispPower_; }
    QLabel* LbFeedDim() const { return lbFeedDim_; }
    QLabel* LbUnit(int axis) const { return lbUnit_[size_t(axis)]; }  // LbX, LbY, LbZ, LbC
    QLabel* LbPosC() const { return lbPosC_; }
    QLabel* ImgEndlage() const { return imgEndlage_; }
    QLabel* ImgVacuum() const { return imgVacuum_; }
    QLabel* ImgG0Max() const { return imgG0Max_; }
    QLabel* LbBetriebsart() const { return lbBetriebsart_; }
    QLabel* LbSBL() const { return lbSBL_; }
    QLabel* LbROV() const { return lbROV_; }
    QLabel* LbStopCond() const { return lbStopCond_; }
    QLabel* LbChanStatus() const { return lbChanStatus_; }
    QLabel* LbProgStatus() const { return lbProgStatus_; }
    QAction* MShowActualValues() const { return mShowActualValues_; }

protected:
    void FormCreate() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPanel();
    void ShowLengths();
    void ShowLength(QLineEdit* field, double mm);
    void ShowDegrees(QLineEdit* field, double value);
    void SetAxisValue(double* store, QLineEdit* const* fields, int axis, const std::string& text, bool length);
    // Shows a status channel's (12, 13, 14, 23) last value in the current texts.
    void ShowStatusText(int32_t channel);

    TActualValues values_;
    std::map<int32_t, std::string> statusValues_;  // by channel, as the control sent them
    int32_t powerPercent_ = 0;
    std::string digitsMask_ = "#####.##";

    QWidget* pnlActualValues_ = nullptr;
    QWidget* panel7_ = nullptr;
    QWidget* jobArea_ = nullptr;
    QLineEdit* fldActPos_[4] = {};
    QLineEdit* fldMksPos_[4] = {};
    QLineEdit* fldDistToGo_[4] = {};
    QLineEdit* fldActFeed_ = nullptr;
    QLineEdit* fldCmdFeed_ = nullptr;
    QLineEdit* fldActSpeed_ = nullptr;
    QLineEdit* fldCmdSpeed_ = nullptr;
    QLineEdit* fldTool_ = nullptr;
    QLineEdit* fldProgram_ = nullptr;
    QLineEdit* fldProgLine_[3] = {};
    QProgressBar* dispPower_ = nullptr;
    QLabel* lbFeedDim_ = nullptr;
    QLabel* lbUnit_[4] = {};
    QLabel* lbPosC_ = nullptr;
    QLabel* imgEndlage_ = nullptr;
    QLabel* imgVacuum_ = nullptr;
    QLabel* imgG0Max_ = nullptr;
    QLabel* lbBetriebsart_ = nullptr;
    QLabel* lbSBL_ = nullptr;
    QLabel* lbROV_ = nullptr;
    QLabel* lbStopCond_ = nullptr;
    QLabel* lbChanStatus_ = nullptr;
    QLabel* lbProgStatus_ = nullptr;
    QAction* mShowActualValues_ = nullptr;
};

}  // namespace kv
