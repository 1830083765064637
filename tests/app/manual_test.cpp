// The manual operation window on a machine with a tool head, a tool changer
// and a pick-up: which places get buttons and how the views lay them out, the
// requests of the buttons and the PLC bits that press them, the changer's
// angle, and the manual tool change against the control simulator.
#include <gtest/gtest.h>

#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <filesystem>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/maschine.h"
#include "operator/ddemodul.h"
#include "operator/fmanual2.h"
#include "operator/fsoftkeydef.h"
#include "operator/opcontrols.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// Runs the window on its own machine data. Tests that talk to the simulator call Connect before
// MakeForm; those that just look at requests put a FakeLinkScope there instead.
class Manual : public StationEnv {
protected:
    // The test data takes over the station's own file names, such as DEMO.MAS, so the copies must
    // be allowed to overwrite.
    void PrepareFolder() override {
        const std::string data = KV_TEST_DATA;
        fs::copy_file(data + "/MANUAL.MAS", root + "/conf/DEMO.MAS", fs::copy_options::overwrite_existing);
        fs::copy_file(data + "/MANUAL.BSL", root + "/conf/DEMO_STD.BSL", fs::copy_options::overwrite_existing);
        for (const char* f : {"WECHSLER.DXF", "TOOLHEAD.DXF"})
            fs::copy_file(data + "/" + f, root + "/conf/" + f, fs::copy_options::overwrite_existing);
        fs::copy_file(data + "/MANUELL.INI", root + "/MANUELL.INI", fs::copy_options::overwrite_existing);
    }
    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        UseFormSettings(root);
        // The station has to stand before the machine list is read, and the window needs a current
        // machine, hence the fatal check.
        ReadMachineList();
        ASSERT_NE(CurrentMachine(), nullptr);
        TempDir = root + "/temp";
        fs::create_directories(TempDir);
    }
    void TearDown() override {
        // The window is deleted before the link it may still be using, and both before the
        // station.
        delete form;
        form = nullptr;
        link.reset();
        StationEnv::TearDown();
    }
    void MakeForm() {
        form = TSoftKeyForm2::Make<THandbetrieb2>();
        // A normal window of fixed size makes the layout the same on each run. Waiting for the
        // exposure and pumping the posted events lets the first layout finish before a test looks
        // at positions.
        form->setWindowState(Qt::WindowNoState);
        form->resize(1200, 800);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form, kPatienceMs));
        PumpPosted();
    }
    void Connect() {
        link = std::make_unique<TDdeManagerX>(root + "/korvane.DDE");
        link->SetActive(true);
        ASSERT_TRUE(link->GetActive());
    }
    // Sets one status byte and leaves the others as they are. Byte numbers run from 100 to 139:
    // 120 becomes index 20 of the 40 bytes. SampleTick then makes the window evaluate them.
    void SetStatus(int byteNo, uint8_t value) {
        std::array<uint8_t, 40> bytes = form->PLC().StatusBytes;
        bytes[size_t(byteNo - 100)] = value;
        form->SetPLCBytes(bytes);
        form->SampleTick();
    }

    THandbetrieb2* form = nullptr;
    std::unique_ptr<TDdeManagerX> link;
};

TEST_F(Manual, PlacesGetButtonsInTheirViewsAndEveryButtonFits) {
    MakeForm();
    EXPECT_EQ(form->windowTitle().toStdString(), "Korvane 32 Handbetrieb");
    EXPECT_EQ(form->ChangerHead, 2);
    EXPECT_EQ(form->PickUpHead, 3);
    EXPECT_TRUE(form->ToolHeads.test(1));
    struct PlaceCase {
        const char* what;
        int place;
        int view;  // -1: no button
        int width, height;
    };
    // The second value is the index of the place in the machine data, not the number on the
    // machine: index 8 is the place T105.
    const PlaceCase cases[] = {
        {"tool-place 7 on the tool head", 1, THandbetrieb2::ViewTools, 33, 33},
        {"edge 2: no button", 2, -1, 0, 0},
        {"number 95: no button", 3, -1, 0, 0},
        {"T101 on the changer", 4, THandbetrieb2::ViewChanger, 25, 25},
        {"T105 on the changer", 8, THandbetrieb2::ViewChanger, 25, 25},
        {"pick-up 160, long button", 9, THandbetrieb2::ViewPickUp, 69, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSoftKeyButton* b = form->PlaceButton(c.place);
        // Edge 2 of a tool place and the number 95 get no button at all, so there is nothing more
        // to compare for them.
        if (c.view < 0) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->parentWidget(), reinterpret_cast<QWidget*>(form->View(c.view)));
        EXPECT_EQ(b->width(), c.width);
        EXPECT_EQ(b->height(), c.height);
        EXPECT_TRUE(b->isVisible());
        // The geometry is relative to the view, so this catches a button that is cut off at the
        // edge of its pane.
        EXPECT_TRUE(form->View(c.view)->rect().contains(b->geometry())) << b->x() << "," << b->y();
    }
    // The changer table goes from the place on the changer to the index: T101 is place 1 with
    // index 4, T105 is place 5 with index 8. PlaceLookup does the same for the number 7, which has
    // index 1.
    EXPECT_EQ(form->ToolPlaceTable[1], 4);
    EXPECT_EQ(form->ToolPlaceTable[5], 8);
    EXPECT_EQ(form->PickUpTable[1][0], 9);
    EXPECT_EQ(form->PlaceLookup.at(7), 1);
    EXPECT_EQ(form->PlaceButton(4)->text().toStdString(), "101");

    // a pane smaller than a button: the layout ends and hides nothing it can show
    form->View(THandbetrieb2::ViewPickUp)->setMinimumSize(1, 1);
    // The pick-up button is 69 by 35 and can't fit into 20 by 20. The layout must still come to an
    // end and clear NeedsLayout, or it would be asked for again and again.
    form->View(THandbetrieb2::ViewPickUp)->setFixedSize(20, 20);
    form->LayoutPlaceButtons(THandbetrieb2::ViewPickUp);
    EXPECT_FALSE(form->View(THandbetrieb2::ViewPickUp)->NeedsLayout);
    SaveScreenshot(form, "manual");
}

TEST_F(Manual, ButtonsRequestAndPLCBitsPressThem) {
    // Comes before the window, so the requests of the buttons are recorded instead of being sent.
    FakeLinkScope fake;
    MakeForm();
    form->PlaceButton(8)->click();  // T105
    form->Btn("BtnTischKoppeln")->click();
    form->Btn("BtnInc3")->click();
    form->Btn("BtnMagazinVorn")->click();
    // The order is that of the clicks. T105 is changer place 5, counted from bit 0, so its request
    // is bit 4 of byte 20.
    EXPECT_EQ(fake.link->bits,
              (std::vector<std::string>{"100:20.4=1", "100:8.7=1", "100:1.2=1", "100:6.7=1"}));

    // 0x10 is bit 4 of status byte 120, the answer to the request 20.4 above. The button follows
    // the PLC bit in both directions.
    SetStatus(120, 0x10);  // tool place 5 (T105) at the changer
    EXPECT_TRUE(form->PlaceButton(8)->Down());
    SetStatus(120, 0);
    EXPECT_FALSE(form->PlaceButton(8)->Down());
    form->DoTableCoupling(true);
    EXPECT_EQ(form->Btn("BtnTischKoppeln")->text().toStdString(), "=");
    form->DoClamp(2, 1, 0, true);
    EXPECT_TRUE(form->Btn("BtnSpannerHochD1")->Down());
    form->DoClampGroup(1, true);
    EXPECT_EQ(form->Btn("BtnSpannenGrpA")->text().toStdString(), "|");
    form->SetData(90, "7");
    EXPECT_EQ(form->Btn("BtnFraeser1")->text().toStdString(), "T7");
    EXPECT_EQ(form->FldTNr()->value(), 7);
    form->SetData(6, "12.5");
    EXPECT_EQ(form->FldActPos(0)->text().toStdString(), "12.5");
    form->SetData(6, "x");  // not a number: the value stays
    EXPECT_EQ(form->FldActPos(0)->text().toStdString(), "12.5");

    // options: the tool change and the pick-up appear with their bits
    SoftkeyFormList().AktConfig().SetBit(327, false);
    SoftkeyFormList().AktConfig().SetBit(323, false);
    // Changing an option bit alone does not touch the window; this notification makes it look at
    // the options again.
    form->NotifyData(210);
    // isVisibleTo asks whether the button would show if the window did, so the result does not
    // depend on the window's own state.
    EXPECT_FALSE(form->Btn("BtnWzW")->isVisibleTo(form));
    EXPECT_FALSE(form->View(THandbetrieb2::ViewPickUp)->parentWidget()->isVisibleTo(form));
    SoftkeyFormList().AktConfig().SetBit(327, true);
    SoftkeyFormList().AktConfig().SetBit(323, true);
    form->NotifyData(210);
    EXPECT_TRUE(form->Btn("BtnWzW")->isVisibleTo(form));
    EXPECT_TRUE(form->View(THandbetrieb2::ViewPickUp)->parentWidget()->isVisibleTo(form));
    // with option 323 every pick-up place bit moves only BtnPickupHigh
    form->DoPickUpPlace(160, true);
    EXPECT_TRUE(form->Btn("BtnPickupHigh")->Down());
    EXPECT_FALSE(form->PlaceButton(9)->Down());
    // The option list is shared beyond this window, so the bits are cleared again for the tests
    // that follow.
    SoftkeyFormList().AktConfig().SetBit(327, false);
    SoftkeyFormList().AktConfig().SetBit(323, false);
}

TEST_F(Manual, ChangerAngleIsRoundedToWholeDegrees) {
    MakeForm();
    EXPECT_EQ(form->ChangerAngle, 0);
    const QPoint before = form->PlaceButton(4)->pos();
    form->SetData(31, "44.6");
    // 44.6 is rounded to 45, a change from 0, so a new layout is due. It runs later from the event
    // loop, which is why NeedsLayout is still set here and the test has to pump.
    EXPECT_EQ(form->ChangerAngle, 45);
    EXPECT_TRUE(form->View(THandbetrieb2::ViewChanger)->NeedsLayout);
    PumpUntil([&] { return !form->View(THandbetrieb2::ViewChanger)->NeedsLayout; });
    EXPECT_FALSE(form->View(THandbetrieb2::ViewChanger)->NeedsLayout);
    EXPECT_NE(form->PlaceButton(4)->pos(), before);
    // 45.4 is rounded to 45 as well. The angle is unchanged, so no layout is asked for and small
    // movements of the changer don't move the buttons.
    form->SetData(31, "45.4");
    EXPECT_FALSE(form->View(THandbetrieb2::ViewChanger)->NeedsLayout);
}

// The values that go into one tool-change call and the text expected from them. The lift is a text
// and goes into the line as written.
struct LineCase {
    const char* what;
    int tool, edge;
    const char* lift;
    int mode;
    std::array<int32_t, 4> oem;
    const char* line;
};
// One mode other than 0 is enough to write all four, zeros included, because they are told apart
// by position: {3, 0, 5, 0} ends the line with 3,0,5,0. A tool number of 0 or below gives the
// short call with the number alone, even when edge, lift and modes are set.
const LineCase kLines[] = {
    {"all OEM modes 0: five arguments", 7, 1, "20.0", 2, {0, 0, 0, 0}, "KV_ChangeTool(7,1,,,,,,,,20.0,2)"},
    {"an OEM mode set: two commas and the four modes", 9, 1, "-1", 1, {3, 0, 5, 0},
     "KV_ChangeTool(9,1,,,,,,,,-1,1,,3,0,5,0)"},
    {"no tool", 0, 0, "", 0, {0, 0, 0, 0}, "KV_ChangeTool(0)"},
    {"a negative number", -3, 1, "1.0", 1, {1, 1, 1, 1}, "KV_ChangeTool(-3)"},
};

// Needs no station and no window, as the line is built by a static function from its arguments
// alone.
TEST(ManualToolChange, LineOfTheProgram) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(THandbetrieb2::ToolChangeLine(c.tool, c.edge, c.lift, c.mode, c.oem), c.line);
    }
}

TEST_F(Manual, ToolChangeReachesTheControl) {
    Connect();
    MakeForm();
    form->ChangeTool(7);
    const std::string file = form->ToolChangeFile();
    EXPECT_EQ(ExtractFileName(file), "KORVANE_WZW.MPF");
    // The caller gives just the tool number; edge 1, lift 20.0 and mode 2 come from the data of
    // the place that holds T7. M30 ends the program.
    EXPECT_EQ(ReadFile(file), "KV_ChangeTool(7,1,,,,,,,,20.0,2)\r\nM30\r\n");
    // the simulator copied the program and got the start request 3.2
    EXPECT_EQ(ReadFile(FileExistsResolved(root + "/dh/MPF.DIR/KORVANE_WZW.MPF") ? ResolvePath(root + "/dh/MPF.DIR/KORVANE_WZW.MPF") : ""),
              "KV_ChangeTool(7,1,,,,,,,,20.0,2)\r\nM30\r\n");
    const std::string log = SimLog();
    const size_t copy = log.find("KV_COPY(MPF,");
    const size_t start = log.find("Bit[c100,3.2] = 1");
    ASSERT_NE(copy, std::string::npos) << log;
    ASSERT_NE(start, std::string::npos) << log;
    // The order matters: a start request before the copy would run whatever program the control
    // held under that name before.
    EXPECT_LT(copy, start);
    EXPECT_TRUE(messages.empty());

    // an OEM mode set at the place: the four modes follow
    form->ChangeTool(9);
    // The second change writes to the same file and replaces the first program completely.
    EXPECT_EQ(ReadFile(file), "KV_ChangeTool(9,1,,,,,,,,20.0,1,,3,0,5,0)\r\nM30\r\n");
}

// The hood's soft key, there only with its option, speaks the station's language.
TEST_F(Manual, TheHoodsKeySpeaksTheLanguage) {
    // The language is set before the window is made, and the key's text is read after the option
    // has been switched on.
    ChangeLanguage("English");
    MakeForm();
    SoftkeyFormList().AktConfig().SetBit(325, true);
    form->NotifyData(210);
    // The text is kept so that option and language can be put back before the comparison.
    const std::string shown = form->GetSoftKey(1, 3)->text().toStdString();
    SoftkeyFormList().AktConfig().SetBit(325, false);
    ChangeLanguage("Deutsch");
    EXPECT_EQ(shown, "Hood");
}

// A tool-change program the control refuses is named in the station's language.
TEST_F(Manual, ARefusedToolChangeIsToldInTheStationsLanguage) {
    Connect();
    ChangeLanguage("English");
    MakeForm();
    // Makes the simulator refuse the transfer, so the failure comes from the control's side and
    // not from a missing file.
    ASSERT_EQ(sim.Command("refuse execute * 1"), "OK");
    form->ChangeTool(7);
    // Put back before the fatal check, which would leave the test at once and the next one in
    // English.
    ChangeLanguage("Deutsch");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("KORVANE_WZW.MPF could not be transferred"), std::string::npos) << messages[0];
}

TEST_F(Manual, AToolWhoseRecordCannotBeReadChangesNothing) {
    FakeLinkScope fake;
    MakeForm();
    const std::string file = form->ToolChangeFile();
    struct Case {
        const char* what;
        int tool;
    };
    // T8: its place has no tool loaded; T50: no place holds it
    for (const Case& c : {Case{"record of an empty place", 8}, Case{"no place", 50}}) {
        SCOPED_TRACE(c.what);
        messages.clear();
        // Removes what the case before could have written, so that a file found afterwards must
        // come from this call.
        fs::remove(file);
        form->ChangeTool(c.tool);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(messages.size(), 1u);
    }
    // No start request went out either: without a readable record, both the program and the
    // request are left undone.
    EXPECT_TRUE(fake.link->bits.empty());

    // the tool in the spindle: T7 sends its variables, T8 none
    form->SetToolInSpindle(7);
    EXPECT_FALSE(fake.link->pokes.empty());
    // The number sent for T7 is the mark to compare with. T8 must leave it unchanged and give one
    // message, so no part of its variables goes out before its record has been found unreadable.
    const size_t sent = fake.link->pokes.size();
    messages.clear();
    form->SetToolInSpindle(8);
    EXPECT_EQ(fake.link->pokes.size(), sent);
    EXPECT_EQ(messages.size(), 1u);
}

}  // namespace
}  // namespace kv::test
