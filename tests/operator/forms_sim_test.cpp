// The operator forms against the control simulator: PLC bits reach lamps and
// hooks (how fast: bench_link's hot-link delivery plus one sampling period of
// bench_forms), table keys and requests reach the PLC,
// requests made while the link is down expire or are dropped, the access
// level reaches the service button, channel values fill the production form,
// the alarm list and the PLC watch follow the control; screenshots of the
// forms are written for a look.
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/alarmlist.h"
#include "operator/fpdfhelp.h"
#include "operator/fsoftkeydef.h"
#include "operator/opcontrols.h"
#include "operator/plcstate.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

TEST_F(FormsWithSim, PlcBitsReachLampsAndHooks) {
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return form.plcUpdates >= 1; }));
    form2->SampleTick();  // what the first sample calls goes before the test's own bits
    form2->hooks.clear();
    ASSERT_EQ(Sim("bit 100.134.0 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->LEDBlinking(1); }));
    EXPECT_TRUE(form2->Has("DoSendJobRequest(1,1)"));
    ASSERT_EQ(Sim("bit 100.134.1 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->Has("DoTableRunning(1,1)"); }));
    ASSERT_EQ(Sim("bit 100.134.0 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !form2->LEDBlinking(1); }));
    EXPECT_TRUE(form2->LEDByIndex(1)->Lit());  // running: lit once the blinking stops
    ASSERT_EQ(Sim("bit 100.134.2 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->LEDByIndex(1)->UnlitColor() == QColor(Qt::green); }));
    // the rising-only bits of 107: a table mode when set, nothing when cleared
    ASSERT_EQ(Sim("bit 100.107.3 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->Has("DoTableMode(2,1)"); }));
    form2->hooks.clear();
    ASSERT_EQ(Sim("bit 100.107.3 0"), "OK");
    ASSERT_EQ(Sim("bit 100.125.0 1"), "OK");  // a later change shows the first was handled
    ASSERT_TRUE(PumpUntil([&] { return form2->Has("DoVacuum(1,1)"); }));
    EXPECT_EQ(form2->hooks, std::vector<std::string>{"DoVacuum(1,1)"});
}

TEST_F(FormsWithSim, TableKeysAndRequestsReachThePlc) {
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return form.plcUpdates >= 1; }));
    // a right click on a table key pokes its request
    QTest::mousePress(form2->SoftKeyByIndex(2), Qt::RightButton);
    EXPECT_EQ(sim.CountLog("/PLC/Datablock/Bit[c100,9.0] = 1 OK"), 1);
    EXPECT_EQ(sim.CountLog("PLC REQUEST 9.0"), 1);
    // a click switches the table on: the control's flag and the operator bit
    QTest::mouseClick(form2->SoftKeyByIndex(2), Qt::LeftButton);
    EXPECT_EQ(sim.CountLog("POKE 1 KV_TABLE_ACTIVE[1] = 1 OK"), 1);
    EXPECT_TRUE(form.tables[0]);  // every form follows
    EXPECT_EQ(form2->PLC().OperatorBytes()[2] & 2, 2);
    QTest::mouseClick(form2->SoftKeyByIndex(2), Qt::LeftButton);
    EXPECT_EQ(sim.CountLog("POKE 1 KV_TABLE_ACTIVE[1] = 0 OK"), 2);  // once at connect, once now

    // the automatic PLC answers G0 max; the key follows the PLC
    ASSERT_EQ(Sim("auto on"), "OK");
    QTest::mouseClick(form2->BtnG0Max(), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return form2->BtnG0Max()->Down(); }));
    EXPECT_EQ(Sim("get /PLC/Datablock/Bit[c100,0.2]"), "OK 0");  // the PLC took the request
}

TEST_F(FormsWithSim, RequestsWhileTheLinkIsDownAreSentSoonOrNever) {
    form2->RetryRequests();
    // the link is not active yet: the request waits
    form2->RequestClamp(2);
    form2->RequestClamp(3);
    ASSERT_EQ(form2->PLC().PendingRequests().size(), 2u);
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return form2->PLC().PendingRequests().empty(); }));
    EXPECT_EQ(sim.CountLog("PLC REQUEST 10.2"), 1);
    EXPECT_EQ(sim.CountLog("PLC REQUEST 10.3"), 1);
    const std::string log = sim.LogText();
    EXPECT_LT(log.find("PLC REQUEST 10.2"), log.find("PLC REQUEST 10.3"));  // in their order

    // the control refuses: after its time the request is dropped, the operator told
    form2->PLC().RequestLifetimeMs = 300;
    ASSERT_EQ(Sim("refuse poke /PLC/Datablock/Bit[c100,10.4]"), "OK");
    form2->RequestClamp(4);
    ASSERT_TRUE(PumpUntil([&] { return form2->PLC().PendingRequests().empty(); }));
    EXPECT_TRUE(form2->Has("DoRequestsDropped(1,0)"));
    ASSERT_EQ(Sim("refuse off"), "OK");
    form2->RetryRequests();  // a retry tick after the drop has nothing to send
    EXPECT_EQ(sim.CountLog("PLC REQUEST 10.4"), 0);

    // the link goes down with requests waiting: they are dropped, never sent later
    form2->PLC().RequestLifetimeMs = 5000;
    ASSERT_EQ(Sim("refuse poke *"), "OK");
    form2->RequestClamp(5);
    ASSERT_EQ(form2->PLC().PendingRequests().size(), 1u);
    ASSERT_EQ(Sim("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->PLC().PendingRequests().empty(); }));
    EXPECT_TRUE(form2->Has("DoRequestsDropped(1,1)"));
    EXPECT_NE(form2->LbMessage()->text().toStdString().find("unterbrochen"), std::string::npos);
    ASSERT_EQ(Sim("refuse off"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    form2->RetryRequests();  // nor has one once the link is back
    EXPECT_EQ(sim.CountLog("PLC REQUEST 10.5"), 0);
}

TEST_F(FormsWithSim, AccessLevelAndServiceFlagReachTheServiceButton) {
    EXPECT_EQ(form2->GetAccessLevel(), 7);
    link->SetActive(true);
    ASSERT_EQ(Sim("access 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->GetAccessLevel() == 1; }));
    EXPECT_EQ(form2->ServiceImageIndex(), 3);
    ASSERT_EQ(Sim("set KV_STATUS93 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->ServiceImageIndex() == 2; }));
    // a form made now learns the level at once
    std::unique_ptr<HookForm> late(TSoftKeyForm2::Make<HookForm>());
    EXPECT_EQ(late->GetAccessLevel(), 1);
    ASSERT_EQ(Sim("set KV_STATUS93 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->ServiceImageIndex() == 3; }));
    SoftkeyFormList().ServiceFlag = false;
}

TEST_F(FormsWithSim, ProductionValuesAndMessageLineFollowTheControl) {
    form2->SetShowActualValues(true);
    form2->show();
    link->SetActive(true);
    ASSERT_EQ(Sim("set KV_WKS_POS 1250.5_610_-12.25_90_"), "OK");
    ASSERT_EQ(Sim("set KV_MKS_POS 1300.5_650_20_90_"), "OK");
    ASSERT_EQ(Sim("set KV_DIST_TO_GO 12_0_5.5_0_"), "OK");
    ASSERT_EQ(Sim("set KV_T 7"), "OK");
    ASSERT_EQ(Sim("set KV_TOOL_RADIUS 10"), "OK");
    ASSERT_EQ(Sim("set KV_D 1"), "OK");
    ASSERT_EQ(Sim("set KV_FEED_ACT 8000"), "OK");
    ASSERT_EQ(Sim("set KV_FEED_CMD 10000"), "OK");
    ASSERT_EQ(Sim("set KV_SPEED_ACT 17980"), "OK");
    ASSERT_EQ(Sim("set KV_SPEED_CMD 18000"), "OK");
    ASSERT_EQ(Sim("set KV_SPINDLE_POWER 16384"), "OK");
    ASSERT_EQ(Sim("set KV_ACT_PROGRAM _N_KORVANE_A_MPF"), "OK");
    ASSERT_EQ(Sim("set KV_OVERRIDE 80"), "OK");
    ASSERT_EQ(Sim("set KV_CHAN_STATUS 1"), "OK");
    ASSERT_EQ(Sim("set KV_PROG_STATUS 3"), "OK");
    ASSERT_EQ(Sim("set KV_STOP_COND 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->FldActPos(0)->text() == "1250.500"; }));
    ASSERT_TRUE(PumpUntil([&] { return form2->LbProgStatus()->text() == QString::fromUtf8("Programm läuft"); }));
    EXPECT_EQ(form2->FldActProgram()->text().toStdString(), "KORVANE_A.MPF");
    EXPECT_EQ(form2->FldActTNumber()->text().toStdString(), "T7 D1 \xc3\xb8" "20mm");
    EXPECT_EQ(form2->SpindlePowerPercent(), 50);
    EXPECT_EQ(form2->LbROV()->text().toStdString(), "80%");
    EXPECT_EQ(form2->LbBetriebsart()->text().toStdString(), "AUTO");

    // the alarm line and a message with an alarm reference
    ASSERT_EQ(Sim("aset KV_ALARM_LINE 700001##Vakuum fehlt#14:07:03####9#PLC#manual.pdf#700001"), "OK");
    ASSERT_EQ(Sim("aset KV_ALARM_COUNT 2"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->AlarmNumber() == 700001; }));
    ASSERT_TRUE(PumpUntil([&] { return form2->ImgArrow()->isVisible(); }));
    EXPECT_TRUE(form2->ImgAlarm()->isVisible());
    ASSERT_EQ(Sim("bit 100.134.1 1"), "OK");
    ASSERT_EQ(Sim("bit 100.134.0 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form2->LEDBlinking(1); }));
    PumpPosted();
    SaveScreenshot(form2, "softkey_form_production");
    form2->SetShowActualValues(false);
    PumpPosted();
    SaveScreenshot(form2, "softkey_form");
}

TEST_F(FormsWithSim, AlarmListShowsTheControlsAlarmsWhileShown) {
    TAlarmListFormX alarms;
    EXPECT_EQ(AlarmListForm, &alarms);
    link->SetActive(true);
    ASSERT_EQ(Sim("alarm add 700001 Vakuum fehlt|manual.pdf|K1"), "OK");
    ASSERT_EQ(Sim("alarm add 510000 Not-Aus"), "OK");
    const int linksBefore = std::stoi(sim.Value("links"));
    // a double click on the arrow of the message line shows the window
    form2->show();
    form2->SetData(71, "2");
    QTest::mouseDClick(form2->ImgArrow(), Qt::LeftButton);
    ASSERT_TRUE(alarms.isVisible());
    // in the middle of the screen, wherever it was created
    const QRect area = alarms.screen()->availableGeometry();
    EXPECT_LE((alarms.frameGeometry().center() - area.center()).manhattanLength(), 2)
        << alarms.frameGeometry().x() << "," << alarms.frameGeometry().y();
    EXPECT_EQ(alarms.size(), QSize(783, 540));
    QTreeWidget* list = alarms.FrameAlarmList1()->AlarmList();
    ASSERT_EQ(list->topLevelItemCount(), 2);  // filled at once
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "700001");
    EXPECT_EQ(list->topLevelItem(1)->text(2).toStdString(), "Not-Aus");
    EXPECT_EQ(std::stoi(sim.Value("links")), linksBefore + 1);
    ASSERT_EQ(Sim("alarm add 700002 Tuer offen"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 3; }));
    SaveScreenshot(&alarms, "alarm_list");

    // the help of an alarm opens only from inside the help folder
    HelpDir = sim.Root() + "/help";
    WriteText(HelpDir + "/manual.pdf", "%PDF-1.4\n");
    WriteText(HelpDir + "/manual.txt", "x K1 4\n");
    std::vector<std::string> shown;
    ShowPdfHelpHook = [&](const std::string& file, int32_t page, bool) {
        shown.push_back(ExtractFileName(file) + ":" + std::to_string(page));
    };
    list->setCurrentItem(list->topLevelItem(0));
    alarms.FrameAlarmList1()->AlarmListDblClick();
    EXPECT_EQ(shown, std::vector<std::string>{"manual.pdf:4"});
    ASSERT_EQ(Sim("alarm add 700003 Boese|../../etc/x.pdf|K"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return list->topLevelItemCount() == 4; }));
    list->setCurrentItem(list->topLevelItem(3));
    alarms.FrameAlarmList1()->AlarmListDblClick();
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_NE(ExceptLog().find("help file refused"), std::string::npos);
    ShowPdfHelpHook = nullptr;

    // hidden: unsubscribed and empty
    alarms.hide();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_EQ(std::stoi(sim.Value("links")), linksBefore);
    EXPECT_TRUE(link->Connections().empty());
}

TEST_F(FormsWithSim, PlcWatchParsesSubscribesAndWritesAtTheAllowedLevel) {
    TPLCStateFormX watch;
    link->SetActive(true);
    TPlcStateSheetFrame* sheet = watch.PlcStateSheetFrame1();
    const std::vector<std::string> lines = {"Ventil = mw 10", "M10.1", "DB100.DBB134", "DB100.DBW134", "T7",
                                            "AD8", "E0.1", "MWX", "", "MF20"};
    sheet->LoadRows(lines);
    ASSERT_EQ(Sim("plc /PLC/Memory/Byte[10] 1"), "OK");
    ASSERT_EQ(Sim("plc /PLC/Memory/Byte[11] 2"), "OK");
    ASSERT_EQ(Sim("plc /PLC/Memory/Float[5] 1.5"), "OK");
    // the F11 key "PLC" shows the window
    form2->show();
    QTest::mouseClick(form2->SoftKeyByIndex(11), Qt::LeftButton);
    ASSERT_TRUE(watch.isVisible());
    EXPECT_EQ(sim.CountLog("ADVISE 4 /PLC/Memory/Word[5] OK"), 1);
    TPlcStateFrame* word = sheet->Row(0);
    ASSERT_TRUE(PumpUntil([&] { return word->LbDez()->text() == "258"; }));  // S7 0x0102
    EXPECT_TRUE(word->Led(2)->Lit() && word->Led(9)->Lit());
    EXPECT_EQ(sheet->Row(9)->LbDez()->text().toStdString(), "1.5");
    EXPECT_EQ(sheet->Row(1)->Tag, 2);

    // a bit the PLC sets reaches the watch
    ASSERT_EQ(Sim("bit 100.134.3 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return sheet->Row(2)->LbDez()->text() == "8"; }));
    EXPECT_EQ(sheet->Row(3)->LbHex()->text().toStdString(), "800");  // DBW134 = bytes 134, 135

    // at level 3 the value fields stay read-only
    QLineEdit* dez = word->LbDez();
    QTest::mouseDClick(dez, Qt::LeftButton);
    EXPECT_TRUE(dez->isReadOnly());
    ASSERT_EQ(Sim("access 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetAccessLevel() == 1; }));
    QTest::mouseDClick(dez, Qt::LeftButton);
    ASSERT_FALSE(dez->isReadOnly());
    dez->setText("772");  // 0x0304
    QTest::keyClick(dez, Qt::Key_Return);
    EXPECT_EQ(Sim("get /PLC/Memory/Byte[10]"), "OK 3");
    EXPECT_EQ(Sim("get /PLC/Memory/Byte[11]"), "OK 4");
    ASSERT_TRUE(PumpUntil([&] { return word->LbHex()->text() == "304"; }));  // back from the PLC
    EXPECT_TRUE(word->Led(3)->Lit() && word->Led(9)->Lit() && word->Led(10)->Lit());
    SaveScreenshot(&watch, "plc_watch");

    // the window hidden: the connection goes back, the rows keep their operands
    watch.hide();
    EXPECT_FALSE(sheet->Active());
    EXPECT_EQ(sheet->Row(0)->GetVariableText(), "Ventil = mw 10");
    watch.show();
    ASSERT_TRUE(sheet->Active());
    EXPECT_EQ(sim.CountLog("ADVISE 5 /PLC/Memory/Word[5] OK"), 1);
}

}  // namespace
}  // namespace kv::test
