// The soft-key operator form every operator window of the machine derives
// from: message and alarm line, twelve soft keys on F1..F12 with two table
// lamps, the data channels of the control link, and the virtual hooks its PLC
// side (TPLCSide: the sampled PLC bytes, the operator bytes, the requests and
// the link's state) calls with the bit changes.
#pragma once

#include <QMainWindow>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "operator/plcside.h"

class QLabel;
class QMenu;
class QPixmap;
class QAction;
class QFrame;
class QTimer;
class QToolButton;

namespace kv {

class TAktConfig;
class TLamp;
class TMessageLine;
class TSoftKeyButton;
class TTimerPool;
class TTranslator;
class TUnitUpdateObj;

// The byte and bit of data block 100 that requests a tool or place; none for others.
std::optional<std::pair<int, int>> ToolRequestBit(int number);

class TSoftKeyForm2 : public QMainWindow, public ISoftKeyForm {
public:
    explicit TSoftKeyForm2(QWidget* parent = nullptr);
    ~TSoftKeyForm2() override;

    // Runs the form's creation (FormCreate of the most derived form) once: the
    // form registers with the form list, which sends it the link's state.
    void Create();
    template <class T, class... Args>
    static T* Make(Args&&... args) {
        T* form = new T(std::forward<Args>(args)...);
        form->Create();
        return form;
    }

    // --- ISoftKeyForm --------------------------------------------------------------
    bool GetTableActive(int table) override;
    void SetTableActive(int table, bool active) override;
    int32_t GetAccessLevel() override { return accessLevel_; }
    void SetAccessLevel(int32_t level) override;
    void NotifyData(int32_t id) override;
    void SetData(int32_t channel, const std::string& text) override;
    void SetPLCBytes(std::span<const uint8_t> bytes) override;
    void SetPLCBytes32(std::span<const uint8_t> bytes) override;
    TSpeech Speech() const override;

    // --- virtual operations ------------------------------------------------------------
    virtual void SetShowMessages(bool value);
    virtual void DoTableActive(int table, bool active);
    virtual void DoAccessLevel();
    virtual void SetDisplayDigits(int32_t digits) {}
    virtual void DoUnitChanged() {}
    virtual void SetLanguageCode(const std::string& code);
    virtual void DoPLCBit(int byteNo, int bit, bool value);
    virtual void DoServiceMode(bool value);
    virtual void DoLaserMode(bool value);
    virtual void DoG0Max(bool value);
    virtual void DoSingleBlock(bool value) {}
    virtual void DoIncrement(int n, bool value) {}
    virtual void DoPLC102Bit0(bool value) {}
    virtual void DoPLC102Bit1(bool value) {}
    virtual void DoPLC102Bit2(bool value) {}
    virtual void DoPLC102Bit3(bool value) {}
    virtual void DoPLC102Bit7(bool value) {}
    virtual void DoPLC103Bit0(bool value) {}
    virtual void DoPLC104Bit0(bool value) {}
    virtual void DoPLC103Bit1(bool value) {}
    virtual void DoPLC104Bit1(bool value) {}
    virtual void DoToolChange(bool value) {}
    virtual void DoHood(int position) {}
    virtual void DoPLC105Bit7(bool value) {}
    virtual void DoPickUpOpen(bool value) {}
    virtual void DoMagazineFront(bool value) {}
    virtual void DoPickUpPlace(int place, bool value) {}
    virtual void DoPLC127Bit(int n, bool value) {}
    virtual void DoMetatisch(int n, bool value) {}
    virtual void DoTableMode(int table, int mode) {}
    virtual void DoReclampHand(int table, bool value) {}
    virtual void DoReclampAuto(int table, bool value) {}
    virtual void DoPLC107Bit6(int table, bool value) {}
    virtual void DoLoading(int table, bool value) {}
    virtual void DoSupport(bool value) {}
    virtual void DoTemplate(int table, bool value) {}
    virtual void DoResetTables(bool value) {}
    virtual void DoStopEndPositionCheck(int table, bool value) {}
    virtual void DoPLC108Bit6(bool value) {}
    virtual void DoTableCoupling(bool value) {}
    virtual void DoMill(int n, bool value) {}
    virtual void DoPLC114Bit7(bool value) {}
    virtual void DoSaw(int n, bool value) {}
    virtual void DoProbe(int n, bool value) {}
    virtual void DoPLC117Place(int n, bool value) {}
    virtual void DoPLC119Bit(int n, bool value) {}
    virtual void DoToolPlace(int n, bool value) {}
    virtual void DoVacuum(int field, bool value) {}
    virtual void DoStop(int stop, bool value) {}
    virtual void DoStopState2(int stop, bool value) {}
    virtual void DoStopState3(int stop, bool value) {}
    virtual void DoClamp(int table, int clamp, int kind, bool value) {}
    virtual void DoClampGroup(int table, bool value) {}
    virtual void DoPLC111Bit0(int table, bool value) {}
    virtual void DoSendJobRequest(int table, bool value);
    virtual void DoTableRunning(int table, bool value);
    virtual void DoTableFinished(int table, bool value);
    virtual void DoTableAborted(int table, bool value);
    virtual void DoTableBit5(int table, bool value) {}
    virtual void DoTableBit6(int table, bool value) {}
    // Requests went unsent (expired, or the link was lost); the base tells the operator.
    virtual void DoRequestsDropped(int count, bool linkLost);
    // The control link went down (false), or is back and the control's state
    // has been read again (true). The base has already shown it.
    virtual void DoLinkActive(bool active) {}

    // --- soft keys, lamps, table keys ----------------------------------------------------
    TSoftKeyButton* SoftKeyByIndex(int index) const;  // 1..12, else "softkey index out of range"
    TSoftKeyButton* GetSoftKey(int page, int n) const;
    void MapSoftKey(int page, int n, int physical);
    void SetSoftKeyLatched(int page, int n, bool down);
    void SetButtonLatched(TSoftKeyButton* button, bool down);
    TLamp* LEDByIndex(int index) const;  // 1..2, else "LED index out of range"
    void SetLED(int lamp, bool lit);
    void SetLEDBlink(int lamp, bool on);
    bool LEDBlinking(int lamp) const;
    void SetTableKeyMode(int table, int mode);
    int TableKeyMode(int table) const;
    void SetTableKeyCaption(int table, int mode, const std::string& text);
    static void ShowOperatorForm(QWidget* form);
    // F1..F12 without Shift, Alt or Ctrl give SoftKey1..SoftKey12; anything else none.
    TSoftKeyButton* KeyToSoftKey(int key, Qt::KeyboardModifiers modifiers) const;
    void UpdateServiceButton();
    int ServiceImageIndex() const { return serviceImage_; }
    // The message text with its "$nnn" alarm references expanded (one level:
    // an alarm text is never expanded again); popup when an alarm's flag is "1".
    std::string ExpandMessage(const std::string& text, bool& popup) const;

    // --- the message line: the control's alarm and message, the station's notices ----------------
    TMessageLine& MessageLine() const { return *messageLine_; }

    // --- what the form shows ------------------------------------------------------------------
    int32_t AlarmNumber() const;
    const std::string& AlarmText() const;
    const std::string& MessageText() const;
    const std::string& HelpFile() const { return helpFile_; }
    const std::string& HelpKey() const { return helpKey_; }
    const std::string& AlarmPicture() const { return alarmPicture_; }
    QLabel* LbMessageNr() const { return lbMessageNr_; }
    QLabel* LbMessage() const { return lbMessage_; }
    QLabel* ImgAlarm() const { return imgAlarm_; }
    QLabel* ImgArrow() const { return imgArrow_; }
    QFrame* PnlMessage() const { return pnlMessage_; }
    QFrame* PnlSoftKeys() const { return pnlSoftKeys_; }
    QToolButton* BtnService() const { return btnService_; }
    TSoftKeyButton* BtnG0Max() const { return btnG0Max_; }
    QAction* MShowMessages() const { return mShowMessages_; }
    QLabel* ClockPane() const { return clock_; }
    TTranslator& Translator() const { return *translator_; }
    // The menu of a menu group (1 "Datei", 2 "Bearbeiten", 3 "Ansicht", 4 "Option",
    // 5 "AktConfig", 98 "Extras", 99 "Hilfe"); descendants add their items there.
    QMenu* MenuOfGroup(int group) const;
    // Where descendants put their content, between message line and soft keys.
    QWidget* ClientArea() const { return clientArea_; }

    // --- PLC: the sampled bytes, the operator bytes, requests and the link's state -----------------
    TPLCSide& PLC() const { return *plc_; }
    TAktConfig& GetAktConfig() const;

    // --- PLC: requests (bits of data block 100 set to 1) -----------------------------------------
    void RequestPLCBit(int32_t block, int32_t byteNo, bool value, int32_t bit) {
        plc_->RequestPLCBit(block, byteNo, value, bit);
    }
    void RequestG0Max() { RequestPLCBit(100, 0, true, 2); }
    void RequestLaserMode() { RequestPLCBit(100, 0, true, 3); }
    void RequestSingleBlock() { RequestPLCBit(100, 0, true, 5); }
    void RequestKey12() { RequestPLCBit(100, 0, true, 7); }
    void RequestIncrement(int n) { RequestPLCBit(100, 1, true, n); }
    void RequestKey8() { RequestPLCBit(100, 2, true, 0); }
    void RequestKey6() { RequestPLCBit(100, 3, true, 0); }
    void RequestKey5() { RequestPLCBit(100, 3, true, 1); }
    void RequestToolChangeStart() { RequestPLCBit(100, 3, true, 2); }
    void RequestHood(int n) { RequestPLCBit(100, 5, true, n); }
    void RequestPickUp(int n) { RequestPLCBit(100, 6, true, n); }
    void RequestFunction(int n) { RequestPLCBit(100, 7 + n / 10, true, n % 10); }
    void RequestTemplate(int table) { RequestPLCBit(100, 9, true, table + 2); }
    void RequestStopEndCheck(int table) { RequestPLCBit(100, 9, true, table + 5); }
    void RequestClamp(int n) { RequestPLCBit(100, 10, true, n); }
    void RequestClampGroup(int n) { RequestPLCBit(100, 11, true, n); }
    void RequestTool(int number);
    void RequestProbe(int n) { RequestPLCBit(100, 16, true, n - 1); }
    void RequestVacuum(int n) { RequestPLCBit(100, 25, true, n); }
    void RequestMetaTable(int n) { RequestPLCBit(100, 26, true, n - 1); }
    void RequestPlace33x(int n) { RequestPLCBit(100, 27, true, n - 1); }
    void RequestStopSelect(int n) { RequestPLCBit(100, 28 + n / 8, true, n % 8); }
    void RequestStop(int n) { RequestPLCBit(100, 30 + n / 8, true, n % 8); }

    // --- NC variables of the tool in the spindle --------------------------------------------------
    bool SetToolInSpindleVar(int tool);
    bool SetCLiftPosition(int tool, double x);
    bool SetLiftAllowed(int tool, int value);
    bool SetStandardTool(int n);
    int GetToolInSpindle();

    // --- the timers (run by the pool; public for the tests) -----------------------------------------
    void SampleTick() { plc_->SampleTick(); }
    void RetryRequests() { plc_->RetryRequests(); }
    void BlinkTick(int lamp);
    static constexpr int cSampleMs = 50;
    static constexpr int cRetryMs = 100;
    static constexpr int cTableRetryMs = 500;

protected:
    // The creation steps; descendants call the base first, then add their own.
    virtual void FormCreate();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct TLampState {
        bool Lit = false;
        int BlinkHandle = -1;
        int Mode = 0;
        std::array<std::string, 2> Captions;
    };

    void BuildForm();
    // The PLC side's changes: the hooks, the link's state, the requests.
    void WirePLC();
    void OnStatusBitChange(TPLCByte& byte, int bit);
    void RetryTableOn(int table);
    void ShowMessageLine();
    void ShowAlarmPicture(const std::string& picture);
    void SetAlarmLine(const std::string& text);
    void SetMessage(const std::string& text);
    void TableKeyClick(int table);
    void BtnServiceClick();
    void MessageDblClick();
    void ShowLinkLost();
    // Another window is in the state Lost already: a loss of the link is one
    // event, and only the first window that shows it writes it to the error log.
    bool LossShownElsewhere() const;
    void ShowLinkBack();
    void ShowTableLamp(int table);
    void UpdateClock();

    bool created_ = false;
    bool tableActive_[2] = {false, false};
    int32_t accessLevel_;
    std::string helpFile_, helpKey_, alarmPicture_;
    std::string languageCode_;  // the control's, as it reported it
    std::unique_ptr<TMessageLine> messageLine_;
    int serviceImage_ = 0;
    std::array<TLampState, 2> lamps_;
    std::unique_ptr<QPixmap> lampGlyph_;
    std::array<std::array<int, 8>, 2> softKeyMap_{};
    int tableRetry_[2] = {-1, -1};
    int heldKey_ = 0;

    std::unique_ptr<TPLCSide> plc_;

    std::unique_ptr<TTimerPool> blinkTimerPool_;
    std::unique_ptr<TTimerPool> fieldTimerPool_;  // the one-shot table retries
    std::unique_ptr<TTranslator> translator_;
    std::unique_ptr<TUnitUpdateObj> unitWatcher_;
    QTimer* clockTimer_ = nullptr;

    QFrame* pnlMessage_ = nullptr;
    QLabel* lbMessageNr_ = nullptr;
    QLabel* lbMessage_ = nullptr;
    QLabel* imgAlarm_ = nullptr;
    QLabel* imgArrow_ = nullptr;
    QLabel* clock_ = nullptr;
    QToolButton* btnService_ = nullptr;
    TSoftKeyButton* btnG0Max_ = nullptr;
    QFrame* pnlSoftKeys_ = nullptr;
    std::array<TSoftKeyButton*, 12> softKeys_{};
    std::array<QLabel*, 12> keyLabels_{};
    std::array<TLamp*, 2> leds_{};
    QWidget* clientArea_ = nullptr;
    QAction* mShowMessages_ = nullptr;
    QAction* mExit_ = nullptr;
    std::array<QMenu*, 7> menus_{};
};

}  // namespace kv
