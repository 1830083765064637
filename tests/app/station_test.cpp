// The station's life: the parts in their order, the link activated by the
// main window, a second start that hands over, the close query with both
// tables switched off at the control, refused closes, and the whole program
// ended by a signal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <csignal>

#include "operator/joblist/joblists2.h"
#include "app/korvane.h"
#include "app/singleinst.h"
#include "app/transferwnd.h"
#include "document/docformats.h"
#include "document/selkdocs.h"
#include "editor/forms/formbase.h"
#include "foundation/executor.h"
#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "items/typebohr.h"
#include "machine/multitool.h"
#include "platform/script/registry.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

const char* const kOrder[cStationParts] = {
    "TGlobalStore", "TDdeManagerX", "TSelkDoc", "TConsoleModule", "TBarcodeModul", "TZLaserX",
    "TJobListForm2", "TSinumerikDataModule", "TKorvaneForm", "THandbetrieb2", "TTransferForm",
    "TAktuell", "TAktuellStart", "TAktuellAbstand", "TAktuellRadius", "TAktuellKonEl", "TAktuellBohrung",
    "TKoordinatenAbs", "TKoordinatenRel", "TKoordinatenPol", "TShowPic", "TAlarmListFormX", "TPLCStateFormX",
    "THKNImport", "TAlphaCAM_Importer"};

bool LinkActive() { return DdeManager()->GetActive(); }

class Station : public StationEnv {};

// What the station's start-up registers beside the units: the item forms of
// the editor, the classes scripts see and the DXF writer of documents. A
// second start-up in one process (as here, per test) must not raise.
TEST_F(Station, StartUpRegistersFormsScriptClassesAndDxfExport) {
    EXPECT_NO_THROW(FindItemFormClass(TItemBohrung::ClassItemId()));
    EXPECT_NE(ScriptRegistry::Global().FindClass("TSelkDoc"), nullptr);
    EXPECT_NE(ScriptRegistry::Global().FindClass("TItemBohrung"), nullptr);
    EXPECT_TRUE(static_cast<bool>(DxfExporter()));
    // the demo's multi-tool recipe of tool 20 is known to the generator
    const auto recipe = GetMultiTools(20);
    ASSERT_NE(recipe, nullptr);
    // formulas know the configuration's unit names
    EXPECT_NE(KnownUnits.IndexOfName("mm"), -1);
    DoneStationUnits();
    EXPECT_NO_THROW(InitStationUnits());
    EXPECT_NE(ScriptRegistry::Global().FindClass("TSelkDoc"), nullptr);
}

TEST_F(Station, StartsHandsOverAndClosesWithBothTablesOff) {
    station = std::make_unique<TStation>();
    station->Create();
    ASSERT_EQ(station->Trail.size(), size_t(cStationParts));
    for (int i = 0; i < cStationParts; ++i) EXPECT_EQ(station->Trail[size_t(i)], std::string("+") + kOrder[i]);

    QWidget* main = station->MainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->windowTitle().toStdString(), "Jobliste");
    // no connection before the main window shows
    EXPECT_FALSE(LinkActive());
    main->show();
    ASSERT_TRUE(PumpUntil(LinkActive));
    EXPECT_TRUE(main->isVisible());

    // a second start hands over to this one and ends at once
    TSingleInstance first(cApplicationTitle, GetExePath());
    std::string reason;
    ASSERT_TRUE(first.TryLock(reason)) << reason;
    ASSERT_TRUE(first.Listen(reason)) << reason;
    int handovers = 0;
    first.OnHandOver = [&](const std::string&) { ++handovers; };
    QProcess second;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QString::fromStdString(root + "/korvane"), {"job.kvj"});
    ASSERT_TRUE(PumpUntil([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(handovers, 1);
    // who started it is told where the running station is
    EXPECT_NE(second.readAllStandardError().toStdString().find("brought to the front"), std::string::npos);

    // table 1 on, with a panel on S1 (a table without one goes off again): its
    // active bit reaches the PLC with the next write
    auto* form = dynamic_cast<TJobListForm2*>(main);
    ASSERT_NE(form, nullptr);
    TypeIntoGrid(*form, 1, jcName, "SEITE");
    ASSERT_NE(form->GetDocument(1), nullptr) << form->MessageText();
    form->SetTableActive(1, true);
    form->PLC().SetStopSelected(1, true);
    ASSERT_TRUE(PumpUntil([&] { return (SimByte(34) & 2) == 2 && SimByte(32) == 1; }));
    EXPECT_EQ(sim.Value("get KV_TABLE_ACTIVE[1]"), "1");

    // closing switches both tables off at the control before the link ends
    EXPECT_TRUE(main->close());
    EXPECT_TRUE(station->Closing());
    EXPECT_EQ(SimByte(34), 0);
    EXPECT_EQ(SimByte(32), 0);
    EXPECT_EQ(sim.Value("get KV_TABLE_ACTIVE[1]"), "0");
    EXPECT_FALSE(LinkActive());
    const std::string log = SimLog();
    const size_t write = log.rfind("Byte[c100,32,39] = :0:0:0:0:0:0:0:0 OK");
    const size_t end = log.rfind("END 1");
    ASSERT_NE(write, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(write, end);
    // the close query frees the PLC, alarm, editor and manual windows, in that order
    const std::vector<std::string> freed(station->Trail.begin() + cStationParts, station->Trail.end());
    EXPECT_EQ(freed, (std::vector<std::string>{"-TPLCStateFormX", "-TAlarmListFormX", "-TKorvaneForm",
                                               "-THandbetrieb2"}));

    // the rest goes in reverse order of creation, the global store last
    station->Shutdown();
    std::vector<std::string> rest(station->Trail.begin() + cStationParts + 4, station->Trail.end());
    std::vector<std::string> expected;
    for (int i = cStationParts - 1; i >= 0; --i) {
        const std::string name = kOrder[i];
        if (name != "TPLCStateFormX" && name != "TAlarmListFormX" && name != "TKorvaneForm" &&
            name != "THandbetrieb2")
            expected.push_back("-" + name);
    }
    EXPECT_EQ(rest, expected);
}

// A link that stays active whatever it is asked.
class StubbornLink : public TDummyDdeManager {
public:
    bool GetActive() override { return true; }
    void SetActive(bool) override { ++asked; }
    int asked = 0;
};

TEST_F(Station, RefusedCloseTearsNothingDown) {
    bool editorAgrees = false;
    TStationFactories f = DefaultStationFactories();
    const TPartFactory editor = f[size_t(TStationSlot::KorvaneForm)];
    f[size_t(TStationSlot::KorvaneForm)] = [&, editor](TStation& s) {
        TStationPart p = editor(s);
        p.CloseQuery = [&] { return editorAgrees; };  // the save question answered "cancel"
        return p;
    };
    station = std::make_unique<TStation>(f);
    station->Create();
    auto* form = dynamic_cast<TJobListForm2*>(station->MainWindow());
    ASSERT_NE(form, nullptr);
    form->show();
    ASSERT_TRUE(PumpUntil(LinkActive));
    TypeIntoGrid(*form, 1, jcName, "SEITE");  // a table without a panel goes off again
    ASSERT_NE(form->GetDocument(1), nullptr) << form->MessageText();
    form->SetTableActive(1, true);
    ASSERT_TRUE(PumpUntil([&] { return (SimByte(34) & 2) == 2; }));

    // a question answered "cancel": decided before anything happens
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(station->Closing());
    EXPECT_TRUE(form->GetTableActive(1));
    EXPECT_EQ(SimByte(34) & 2, 2);
    EXPECT_TRUE(LinkActive());
    EXPECT_FALSE(form->PLCWriteBlocked());
    for (TStationSlot s : {TStationSlot::PLCState, TStationSlot::AlarmList, TStationSlot::Handbetrieb})
        EXPECT_TRUE(station->Exists(s)) << StationClassName(s);

    // a link that cannot be ended: the tables are off, but no window is freed
    // and the periodic write runs again
    editorAgrees = true;
    auto stubborn = std::make_shared<StubbornLink>();
    auto saved = SetDdeManager(stubborn);
    EXPECT_FALSE(form->close());
    SetDdeManager(saved);
    EXPECT_EQ(stubborn->asked, 1);
    EXPECT_FALSE(station->Closing());
    EXPECT_FALSE(form->PLCWriteBlocked());
    EXPECT_FALSE(form->GetTableActive(1));
    for (TStationSlot s : {TStationSlot::PLCState, TStationSlot::AlarmList, TStationSlot::KorvaneForm,
                           TStationSlot::Handbetrieb})
        EXPECT_TRUE(station->Exists(s)) << StationClassName(s);
    ASSERT_EQ(messages.size(), 1u);

    // with the real link it closes
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(station->Closing());
    EXPECT_FALSE(station->Exists(TStationSlot::PLCState));
}

TEST_F(Station, ProgramRunsAgainstTheSimulatorAndEndsOnASignal) {
    QProcess program;
    ASSERT_TRUE(StartProgram(program));
    // the main window shown: the link opens its three conversations
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("OPEN 3") > 0; })) << SimLog();

    QProcess second;
    ASSERT_TRUE(StartProgram(second));
    ASSERT_TRUE(Ended(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(program.state(), QProcess::Running);

    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const std::string log = SimLog();
    EXPECT_NE(log.find("Byte[c100,32,39] = :0:0:0:0:0:0:0:0 OK"), std::string::npos);
    EXPECT_NE(log.find("END 1"), std::string::npos);
    // the settings were written back
    EXPECT_NE(ReadFile(root + "/korvane.ini").find("[VersionInfo]"), std::string::npos);
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

TEST(ShutdownWindow, WaitsWithItsProgressInTheTransferWindow) {
    EnsureApp();
    TTransferWindow window;
    ASSERT_EQ(TransferForm, &window);
    const int32_t saved = WaitMSecEnd;
    WaitMSecEnd = 300;  // three steps of 100 ms
    ShowShutdown();
    WaitMSecEnd = saved;
    EXPECT_EQ(window.windowTitle().toStdString(), "Shutdown");
    EXPECT_EQ(window.LbFileName()->text().toStdString(), "Korvane wird beendet...");
    EXPECT_EQ(window.ProgressBar()->value(), 100);
    EXPECT_FALSE(window.isVisible());
}

// What a job reports on the main thread, such as a program name the control
// cannot take, reaches the operator in a message box once the station's
// hooks are in place.
TEST(MessageHooks, ReportedExceptionsAreShownInAMessageBox) {
    EnsureApp();
    InstallMessageHooks();
    std::string shown;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text().toStdString();
            box->done(0);
        }
    });
    const std::string text = "the panel \"A-1\" cannot become an NC program";
    ShowException(Exception(text));
    RemoveMessageHooks();
    EXPECT_EQ(shown, text);
}

}  // namespace
}  // namespace kv::test
