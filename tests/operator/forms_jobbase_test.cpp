// The production form without a control: the channel values in the display
// unit, the tool line, program and lines, override and spindle power, the
// status texts (built in and from the MMC's text file), and the warnings.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "operator/fsoftkeydef.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// The texts compared below depend on the decimal separator and on the global length unit. The
// fixture therefore pins the separator before the form exists and resets both after each test,
// whatever the test has switched.
class JobBaseForm : public ::testing::Test {
protected:
    void SetUp() override {
        UseFormSettings(dir.path().toStdString());
        OverrideLocalDecimalSeparator('.');
        // The settings folder and the separator are in place before the form is made, so whatever
        // it reads while being built comes from this test and not from the machine.
        f.reset(TSoftKeyForm2::Make<HookForm>());
    }
    void TearDown() override {
        // The form goes first, so none is left over from this test when the global unit changes.
        // Without the unit reset, a test that ends in inches would hand inches to the next one in
        // the same process.
        f.reset();
        g_LengUnit.SetUnitId(0);
        OverrideLocalDecimalSeparator(0);
    }
    std::string Text(QLineEdit* e) const { return e->text().toStdString(); }
    std::string Text(QLabel* l) const { return l->text().toStdString(); }
    QTemporaryDir dir;
    FakeLinkScope fake;
    std::unique_ptr<HookForm> f;
};

struct ChannelCase {
    const char* what;
    int channel;
    const char* value;
    // Reads the result back from the form once the value has gone in, so one table can check edit
    // fields, labels and plain numbers alike.
    std::function<std::string(HookForm&)> shown;
    const char* expected;
};

// The rows share one form and run from top to bottom, so a row may rest on earlier ones: "edge"
// expects T5 and 20mm because tool number 5 and radius 10 went in before it. Moving or removing a
// row can change what later rows must expect.
TEST_F(JobBaseForm, ChannelsFillTheActualValues) {
    using H = HookForm;
    // Turns a getter of the form into a function that fetches its text. The getter is captured by
    // copy, since the returned lambda runs long after this call has ended.
    auto field = [](QLineEdit* (H::*get)() const) {
        return [get](H& h) { return (h.*get)()->text().toStdString(); };
    };
    auto label = [](QLabel* (H::*get)() const) {
        return [get](H& h) { return (h.*get)()->text().toStdString(); };
    };
    // Program names lose their first three characters and the fourth from the end becomes a dot,
    // so _N_ABCD turns into ABCD and then .BCD. Spindle power is a share of 32767, so 16384 gives
    // 50. Input that is no number is treated by channel: tool number, commanded feed and spindle
    // power keep what they had, the override falls to 0% and the stop condition to an empty text.
    // The literals with \xb8 are split because C++ would read a following digit as part of the hex
    // escape.
    const ChannelCase cases[] = {
        {"tool number", 2, " 5 ", field(&H::FldActTNumber), "T5 D0 \xc3\xb8" "0mm"},
        {"tool radius as diameter", 3, "10", field(&H::FldActTNumber), "T5 D0 \xc3\xb8" "20mm"},
        {"edge", 33, "1", field(&H::FldActTNumber), "T5 D1 \xc3\xb8" "20mm"},
        {"edge 9 is ignored", 33, "9", field(&H::FldActTNumber), "T5 D1 \xc3\xb8" "20mm"},
        {"a radius with decimals", 3, "2.25", field(&H::FldActTNumber), "T5 D1 \xc3\xb8" "4.5mm"},
        {"tool number that is none", 2, "x", field(&H::FldActTNumber), "T5 D1 \xc3\xb8" "4.5mm"},
        {"actual feed", 4, "1500", field(&H::FldActFeedRate), "1500.000"},
        {"commanded feed", 5, "2000.5", field(&H::FldCmdFeedRate), "2000.500"},
        {"feed that is no number keeps", 5, "abc", field(&H::FldCmdFeedRate), "2000.500"},
        {"work X", 6, "-12.3456", [](H& h) { return h.FldActPos(0)->text().toStdString(); }, "-12.346"},
        {"work C in degrees", 9, "90", [](H& h) { return h.FldActPos(3)->text().toStdString(); }, "90.000"},
        {"actual speed", 10, "18000", field(&H::FldActSpeed), "18000"},
        {"commanded speed", 11, "12000", field(&H::FldCmdSpeed), "12000"},
        {"stop condition", 12, "7", label(&H::LbStopCond), "Halt: NC-Stop aktiv"},
        {"stop condition outside", 12, "34", label(&H::LbStopCond), ""},
        {"stop condition no number", 12, "x", label(&H::LbStopCond), ""},
        {"channel status", 13, "1", label(&H::LbChanStatus), "Kanal aktiv"},
        {"program status", 14, "3", label(&H::LbProgStatus), "Programm l\xc3\xa4uft"},
        {"distance Z", 17, "5", [](H& h) { return h.FldDistToGo(2)->text().toStdString(); }, "5.000"},
        {"operation mode", 23, "2", label(&H::LbBetriebsart), "AUTO"},
        {"program", 24, "_N_KORVANE_A_MPF", field(&H::FldActProgram), "KORVANE_A.MPF"},
        {"program of three characters", 24, "_N_", field(&H::FldActProgram), ""},
        {"program of seven characters", 24, "_N_ABCD", field(&H::FldActProgram), ".BCD"},
        {"no program", 24, "", field(&H::FldActProgram), ""},
        {"machine Y", 28, "700", [](H& h) { return h.FldMKSPos(1)->text().toStdString(); }, "700.000"},
        {"override", 32, "79.6", label(&H::LbROV), "80%"},
        {"override no number", 32, "-", label(&H::LbROV), "0%"},
        {"spindle power full", 34, "32767", [](H& h) { return std::to_string(h.SpindlePowerPercent()); }, "100"},
        {"spindle power half", 34, "16384", [](H& h) { return std::to_string(h.SpindlePowerPercent()); }, "50"},
        {"spindle power no number", 34, "?", [](H& h) { return std::to_string(h.DispSpindlePower()->value()); },
         "50"},
    };
    for (const ChannelCase& c : cases) {
        // Adds the row's name to a failure message, because every row fails at the same source
        // line.
        SCOPED_TRACE(c.what);
        f->SetData(c.channel, c.value);
        EXPECT_EQ(c.shown(*f), c.expected);
    }
    // program lines: cut at carriage returns, not trimmed
    f->SetData(25, " N10 G0\rN20 X1\r");
    EXPECT_EQ(Text(f->FldProgLine(1)), " N10 G0");
    EXPECT_EQ(Text(f->FldProgLine(2)), "N20 X1");
    EXPECT_EQ(Text(f->FldProgLine(3)), "");
}

TEST_F(JobBaseForm, LengthsFollowTheDisplayUnit) {
    f->show();
    // The inputs are picked to give round inches: 25.4 becomes 1, a feed of 254 becomes 10, and
    // the radius 12.7 is doubled to a diameter of 25.4, which is 1in.
    f->SetData(6, "25.4");
    f->SetData(4, "254");
    f->SetData(3, "12.7");
    f->SetData(2, "3");
    EXPECT_EQ(Text(f->FldActPos(0)), "25.400");
    // a double click on a unit label switches every form to inches
    f->hooks.clear();
    QTest::mouseDClick(f->LbUnit(0), Qt::LeftButton);
    EXPECT_EQ(g_LengUnit.UnitId(), 1);
    EXPECT_TRUE(f->Has("DoUnitChanged()"));
    // No channel value is sent between the click and these checks, so the form has to redraw from
    // the values it has kept.
    EXPECT_EQ(Text(f->FldActPos(0)), "1.0000");
    EXPECT_EQ(Text(f->FldActFeedRate()), "10.0000");
    EXPECT_EQ(Text(f->LbFeedDim()), "in/min");
    EXPECT_EQ(Text(f->LbUnit(2)), "in");
    // The fourth axis is an angle, so its label keeps the degree sign in either unit.
    EXPECT_EQ(Text(f->LbUnit(3)), "\xc2\xb0");
    EXPECT_EQ(Text(f->FldActTNumber()), "T3 D0 \xc3\xb8" "1in");
    f->SetData(7, "50.8");  // new values come in millimetres
    EXPECT_EQ(Text(f->FldActPos(1)), "2.0000");
    // The stored value stays in millimetres although the field shows 2.0000. Because only the
    // display is converted, switching back gives 50.800 again without rounding loss.
    EXPECT_DOUBLE_EQ(f->Values().WksPos[1], 50.8);
    QTest::mouseDClick(f->LbFeedDim(), Qt::LeftButton);
    EXPECT_EQ(g_LengUnit.UnitId(), 0);
    EXPECT_EQ(Text(f->FldActPos(1)), "50.800");
}

TEST_F(JobBaseForm, StatusTextsComeFromTheMmcLanguageFile) {
    fake.link->languages = {{"UK", "English"}};
    // Channel -6 carries the language code; the status numbers sent after it are looked up in the
    // texts of that language.
    f->SetData(-6, "UK");
    f->SetData(12, "7");
    EXPECT_EQ(Text(f->LbStopCond()), "Stop: NC stop active");
    f->SetData(14, "0");
    EXPECT_EQ(Text(f->LbProgStatus()), "");
    f->SetData(13, "2");
    EXPECT_EQ(Text(f->LbChanStatus()), "Channel interrupted");
    // Valid stop conditions thus run from 0 to 33, which is why 34 shows an empty text in the
    // channel table above.
    EXPECT_EQ(f->StopConditionTexts.size(), 34u);
    // a language without file keeps the texts it has
    f->SetData(-6, "FR");
    EXPECT_EQ(f->ChannelStatusTexts[2], "Channel interrupted");
    // the code never leaves the language folder
    WriteText(dir.path().toStdString() + "/MMC_/.TXT", "[ChannelStatus]\r\nCount=3\r\n2=boese\r\n");
    // The code becomes part of a file name MMC_<code>.TXT, so "/" would give MMC_/.TXT, the name
    // just written. Had that file been read, entry 2 would now be "boese".
    f->SetData(-6, "/");
    EXPECT_EQ(f->ChannelStatusTexts[2], "Channel interrupted");
    f->SetData(-6, "GR");
    EXPECT_EQ(f->ChannelStatusTexts[2], "Kanal unterbrochen");

    // Count bounds what is read
    WriteText(LangDir + "/MMC_XX.TXT", "[OperationMode]\r\nCount=1\r\n0=Hand\r\n1=Mda\r\n2=Auto\r\n");
    f->SetData(-6, "XX");
    // Count is the last index to read, not the number of entries. With Count=1 the entries 0 and 1
    // are taken, while 2=Auto is passed over and "AUTO" stays from before.
    EXPECT_EQ(f->OperationModeTexts, (std::vector<std::string>{"Hand", "Mda", "AUTO"}));
}

// The status the control sent before its language code is shown anew in that language.
TEST_F(JobBaseForm, TheStatusShownFollowsTheMmcLanguage) {
    fake.link->languages = {{"UK", "English"}};
    f->SetData(-6, "GR");
    f->SetData(12, "7");
    f->SetData(13, "0");
    f->SetData(14, "3");
    f->SetData(23, "2");
    EXPECT_EQ(Text(f->LbChanStatus()), "Kanal RESET");
    // Only the language code is sent here, so the form must have remembered the numbers 7, 0, 3
    // and 2 to look them up again.
    f->SetData(-6, "UK");
    EXPECT_EQ(Text(f->LbStopCond()), "Stop: NC stop active");
    EXPECT_EQ(Text(f->LbChanStatus()), "Channel reset");
    EXPECT_EQ(Text(f->LbProgStatus()), "Program running");
    EXPECT_EQ(Text(f->LbBetriebsart()), "AUTO");
}

TEST_F(JobBaseForm, WarningsAndTheCAxisFollowOptionsAndPlcBits) {
    f->show();
    // This is a reference to the configuration the form list holds, so the changes outlast the
    // form unless the copy is put back at the end. The EXPECT checks do not leave the function, so
    // a failed one still reaches that line.
    TAktConfig& c = SoftkeyFormList().AktConfig();
    const TAktConfig saved = c;
    c.SetBit(280, false);
    c.SetBit(240, true);
    c.SetBit(250, false);
    c.Flags[10] = 0x02;  // vacuum field 2 in use
    f->NotifyData(210);
    EXPECT_FALSE(f->FldActPos(3)->isVisibleTo(f.get()));
    EXPECT_FALSE(f->LbPosC()->isVisibleTo(f.get()));
    c.SetBit(280, true);
    f->NotifyData(210);
    // In Qt isVisible() also needs all parents to be shown, and the panel of actual values starts
    // hidden, so it is switched on before the field is checked.
    f->SetShowActualValues(true);
    EXPECT_TRUE(f->FldMKSPos(3)->isVisible());

    // Element i stands for PLC byte 100 + i, so b[9] is byte 109 and b[25] is byte 125.
    std::array<uint8_t, 40> b{};
    b[9] = 0x80;  // 109.7: end check of table 2, option 250 is off
    b[25] = 0x01;  // vacuum field 1: not in use
    f->SetPLCBytes(b);
    f->SampleTick();
    EXPECT_FALSE(f->ImgEndlage()->isVisible());
    EXPECT_FALSE(f->ImgVacuum()->isVisible());
    // This bit is the end check of table 1, whose option 240 is on, and 0x02 in byte 125 is vacuum
    // field 2, enabled above. Both pictures must now appear.
    b[9] = 0x40;  // 109.6
    b[25] = 0x02;
    b[0] = 0x24;  // G0 max and single block
    f->SetPLCBytes(b);
    f->SampleTick();
    EXPECT_TRUE(f->ImgEndlage()->isVisible());
    EXPECT_TRUE(f->ImgVacuum()->isVisible());
    EXPECT_TRUE(f->ImgG0Max()->isVisible());
    EXPECT_EQ(Text(f->LbSBL()), "SBL");
    QTest::mouseDClick(f->LbSBL(), Qt::LeftButton);
    // The double click sends a request for the single block bit. Comparing the whole list also
    // catches a second, unwanted write.
    EXPECT_EQ(fake.link->bits, std::vector<std::string>{"100:0.5=1"});
    c = saved;
}

TEST_F(JobBaseForm, PanelsShowAndHide) {
    f->show();
    EXPECT_FALSE(f->PnlActualValues()->isVisible());  // hidden when made
    // Triggering the menu action has to move both the panel and the action's own check mark.
    f->MShowActualValues()->trigger();
    EXPECT_TRUE(f->PnlActualValues()->isVisible());
    EXPECT_TRUE(f->MShowActualValues()->isChecked());
    f->SetShowMessages(false);
    EXPECT_FALSE(f->Panel7()->isVisible());
    EXPECT_FALSE(f->PnlMessage()->isVisible());
    f->SetShowMessages(true);
    EXPECT_TRUE(f->Panel7()->isVisible());
}

}  // namespace
}  // namespace kv::test
