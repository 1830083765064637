// The manual operation window: pictures of the tool changer, the tool heads
// and the pick-up with one button per tool place, laid out so every button
// fits; the buttons of stops, vacuum fields, clamps, reclamping, loading,
// templates, hood, jog increments, mills, saws and probe, which send requests
// to the PLC and follow its status bits; the manual tool change and the tool
// in the spindle.
#pragma once

#include <array>
#include <bitset>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "operator/fsoftkey2.h"

class QLabel;
class QLineEdit;
class QSpinBox;

namespace kv {

class TKontur;
class TMachine;
class TRealWorld;
class THandbetrieb2;
struct TToolPlaceRec;

// One of the three pictures with its place buttons (the paint box of a view).
class TMachineView : public QWidget {
public:
    TMachineView(THandbetrieb2* owner, int index, QWidget* parent);
    ~TMachineView() override;
    std::unique_ptr<TRealWorld> World;
    TFRect Window{};  // the part of the world the view shows
    bool HasWindow = false;
    bool NeedsLayout = true;
    std::shared_ptr<TKontur> Picture;
    // The screen rectangle follows the paint box; the world rectangle the window.
    void UpdateScreen();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    THandbetrieb2* owner_;
    int index_;
};

class THandbetrieb2 : public TSoftKeyForm2 {
public:
    explicit THandbetrieb2(QWidget* parent = nullptr);
    ~THandbetrieb2() override;

    enum TViewIndex { ViewChanger = 0, ViewTools = 1, ViewPickUp = 2 };

    // --- the machine views --------------------------------------------------------------
    // Frees what an earlier build made, then builds pictures, place buttons and
    // lookups from the current machine, and reads "MANUELL.INI".
    void BuildMachineView();
    // Places the buttons of one view; the view's window grows until every
    // shown button fits (not on a pane smaller than a button).
    void LayoutPlaceButtons(int view);
    void RotateChanger(double angle);
    TMachineView* View(int view) const { return views_[size_t(view)]; }
    // The button of a place (by place index), or none.
    TSoftKeyButton* PlaceButton(int placeIndex) const;
    // The button of a tool-place number through the lookups, or none.
    TSoftKeyButton* ButtonOfToolPlace(int toolPlaceNr) const;

    int ChangerHead = 0;
    int PickUpHead = 0;
    std::bitset<256> ToolHeads;
    std::map<int, int> PlaceLookup;  // tool-place numbers 1..18 and 300..399 -> place index
    std::array<int, 33> ToolPlaceTable{};  // tool places 1..32 (numbers 101..132) -> place index
    std::array<std::array<int, 2>, 9> PickUpTable{};  // pairs 1..8: entry 0 (160..167), entry 1 (150..157)
    std::array<int, 3> SawTable{};  // 1, 2: the places of 90 and 91
    double ChangerAngleOffset = 0;
    int ChangerAngle = 0;
    int SpindleTool = 0;
    int ChangerPlace = 0;
    int Mill3Tool = 0;

    // --- pictures of the buttons (1..22, states 0 and 1) ------------------------------------
    QPixmap StateBitmap(int n, bool state) const;

    // --- the manual tool change ---------------------------------------------------------------
    // Writes "KV_ChangeTool(...)" and "M30" into the tool-change program in the
    // temporary folder, transfers it and requests the change (100, 3.2). A
    // tool no place holds, or whose place record cannot be read, changes nothing.
    void ChangeTool(int tool);
    // The tool-change program's line; lift is the lift angle's text.
    static std::string ToolChangeLine(int tool, int edge, const std::string& lift, int liftMode,
                                      const std::array<int32_t, 4>& oem);
    // Sends the NC variables of the tool in the spindle.
    void SetToolInSpindle(int tool);
    std::string ToolChangeFile() const;

    // --- hooks ----------------------------------------------------------------------------------
    void SetData(int32_t channel, const std::string& text) override;
    void SetDisplayDigits(int32_t digits) override;
    void NotifyData(int32_t id) override;
    void DoSingleBlock(bool v) override;
    void DoIncrement(int n, bool v) override;
    void DoPLC102Bit0(bool v) override;
    void DoPLC102Bit1(bool v) override;
    void DoPLC103Bit0(bool v) override;
    void DoPLC104Bit0(bool v) override;
    void DoPLC103Bit1(bool v) override;
    void DoPLC104Bit1(bool v) override;
    void DoPLC105Bit7(bool v) override;
    void DoPLC108Bit6(bool v) override;
    void DoToolChange(bool v) override;
    void DoHood(int position) override;
    void DoPickUpOpen(bool v) override;
    void DoMagazineFront(bool v) override;
    void DoPickUpPlace(int n, bool v) override;
    void DoPLC127Bit(int n, bool v) override;
    void DoMetatisch(int t, bool v) override;
    void DoReclampHand(int t, bool v) override;
    void DoReclampAuto(int t, bool v) override;
    void DoLoading(int t, bool v) override;
    void DoTemplate(int t, bool v) override;
    void DoStopEndPositionCheck(int t, bool v) override;
    void DoTableCoupling(bool v) override;
    void DoMill(int n, bool v) override;
    void DoSaw(int n, bool v) override;
    void DoProbe(int n, bool v) override;
    void DoPLC117Place(int n, bool v) override;
    void DoToolPlace(int n, bool v) override;
    void DoVacuum(int n, bool v) override;
    void DoStop(int n, bool v) override;
    void DoStopState2(int n, bool v) override;
    void DoStopState3(int n, bool v) override;
    void DoClamp(int table, int clamp, int kind, bool v) override;
    void DoClampGroup(int table, bool v) override;

    // --- actions (the buttons' handlers) ----------------------------------------------------------
    void PlaceClick(int placeIndex);
    void PlaceRightClick(int placeIndex);
    void WzWRightClick();

    // The named controls.
    TSoftKeyButton* Btn(const std::string& name) const;
    QLineEdit* FldActPos(int axis) const { return fldActPos_[size_t(axis)]; }  // X, Y, Z, C
    QSpinBox* FldTNr() const { return fldTNr_; }
    // F9 and soft key 9: the station shows the job list.
    std::function<void()> OnShowJobList;
    // Called when the machine changes: the views follow it.
    void MachineChanged(TMachine* machine);

protected:
    void FormCreate() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct TPlaceBtn {
        int Place = 0;
        int ToolPlaceNr = 0;
        int View = -1;
        TSoftKeyButton* Button = nullptr;
    };
    struct TBitmapPair {
        QPixmap State[2];
    };

    void BuildControls();
    void SetupSoftKeys();
    static void SetKeyFunction(TSoftKeyButton* key, const std::string& caption, bool on);
    TSoftKeyButton* AddButton(QWidget* parent, const std::string& name, const std::string& caption, int tag);
    void FreeMachineView();
    void ReadSettings();
    void SetGlyph(TSoftKeyButton* button, int picture, bool state);
    void ShowPosition(int axis, const std::string& text);
    bool ReadToolRecord(int tool, TToolPlaceRec& rec) const;
    void Message(const std::string& text);
    // What failed (a tool's data, a program the control did not take): an error.
    void Fault(const std::string& text);

    std::array<TMachineView*, 3> views_{};
    std::array<std::shared_ptr<TKontur>, 3> pictures_;
    std::shared_ptr<TKontur> changerOriginal_;
    std::vector<TPlaceBtn> placeButtons_;
    std::array<TBitmapPair, 23> bitmaps_;
    std::array<double, 4> positions_{};
    int digits_ = 3;
    bool hoodKey_ = false;  // soft key 4 has its function (the hood option)
    QLineEdit* fldActPos_[4] = {};
    QSpinBox* fldTNr_ = nullptr;
    QLabel* lbPosC_ = nullptr;
    QLabel* lbTNr_ = nullptr;
    QLabel* lbUmspannen_ = nullptr;
    QWidget* pnlPickUp_ = nullptr;
};

// The window while it exists.
inline THandbetrieb2* Handbetrieb2 = nullptr;

}  // namespace kv
