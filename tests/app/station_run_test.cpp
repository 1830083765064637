// The run against the operator's and the link's events, in the station as the
// program builds it, against the control simulator: the count typed right
// after a drop goes to the place dropped on, whatever cell was current; a
// notice that a place's file was not found goes once the place gets a panel;
// an empty table switched on says so in the station's language and goes off;
// back after a drop just behind the main program's copy the run goes on to
// its end without telling a false loss; and the close, however it is asked
// for, logs every part the control finished.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "app/korvane.h"
#include "app/signalend.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "operator/joblist/joblists2.h"
#include "operator/opcontrols.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

// Where a panel is dropped: the place's name cell in the grid, or the place on the table picture.
enum class TDropOnto { Grid, Picture };

struct TDropTarget {
    QWidget* Widget;
    QPoint At;
};

TDropTarget Target(TJobListForm2& list, TDropOnto onto, int row) {
    if (onto == TDropOnto::Picture) {
        const TPoint p = InsideStop(list, row);
        return {list.PbMain(), QPoint(p.X, p.Y)};
    }
    QTableWidget* grid = list.Grid();
    return {grid->viewport(), grid->visualItemRect(grid->item(row - 1, jcName)).center()};
}

class StationRun : public StationEnv {
protected:
    // The station shown and active, so the keyboard is where the operator types.
    void Show() {
        ASSERT_NO_FATAL_FAILURE(ShowStation());
        list->activateWindow();
        ASSERT_TRUE(PumpUntil([this] { return QApplication::activeWindow() == list; }));
        PumpPosted();
    }
    void TearDown() override {
        WaitForGeneration();
        StationEnv::TearDown();
    }
    void Drop(const std::string& file, TDropOnto onto, int row) {
        const TDropTarget t = Target(*list, onto, row);
        ASSERT_NO_FATAL_FAILURE(DragFileOnto(*list, file, t.Widget, t.At));
    }
    std::string PanelOn(int row) const {
        TSelkDoc* doc = list->GetDocument(row);
        return doc ? ExtractFileName(doc->Files().AktFile()) : std::string();
    }
};

// --- the count typed after a drop ----------------------------------------------------------------

struct TDropCountCase {
    const char* what;
    TDropOnto onto;
    int currentRow, currentCol;  // the grid's current cell before the drop; 0: none chosen
};

void PrintTo(const TDropCountCase& c, std::ostream* os) { *os << c.what; }

const TDropCountCase kDropCounts[] = {
    {"onto the grid of a station just started", TDropOnto::Grid, 0, 0},
    {"onto the picture of a station just started", TDropOnto::Picture, 0, 0},
    {"onto the grid while the place's name cell is current", TDropOnto::Grid, 1, jcName},
    {"onto the picture while another place's info cell is current", TDropOnto::Picture, 2, jcInfo},
    {"onto the grid while another place's count is current", TDropOnto::Grid, 2, jcCount},
};

class StationDropCount : public StationRun, public ::testing::WithParamInterface<TDropCountCase> {};

// The operator drops SEITE onto S1 and types 2 and Return at once: S1 holds
// SEITE with the count 2, and nothing was taken for a panel's name.
TEST_P(StationDropCount, TheCountTypedNextGoesToThePlaceDroppedOn) {
    const TDropCountCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Show());
    if (c.currentRow > 0) {
        list->Grid()->setFocus();
        list->Grid()->setCurrentCell(c.currentRow - 1, c.currentCol);
    }
    ASSERT_NO_FATAL_FAILURE(Drop("SEITE.LDF", c.onto, 1));
    ASSERT_EQ(PanelOn(1), "SEITE.LDF");
    TypeKeys(list, "2");
    EXPECT_EQ(PanelOn(1), "SEITE.LDF") << list->MessageText();
    EXPECT_EQ(list->Places().GetCount(1), 2);
    EXPECT_EQ(list->Places().GetCount(2), 0);
    EXPECT_EQ(list->MessageText().find("2.ldf"), std::string::npos) << list->MessageText();
}

INSTANTIATE_TEST_SUITE_P(StationRun, StationDropCount, ::testing::ValuesIn(kDropCounts),
                         [](const auto& info) { return RowName(info.param.what); });

// --- a place's notice -----------------------------------------------------------------------------

enum class TRoute { DropOntoGrid, DropOntoPicture, NameTyped, JobFile };

struct TPlaceNoticeCase {
    const char* what;
    TRoute route;
    int noticeRow;  // the place whose typed name was not found; the panel goes onto S1
    bool goes;
};

void PrintTo(const TPlaceNoticeCase& c, std::ostream* os) { *os << c.what; }

const TPlaceNoticeCase kPlaceNotices[] = {
    {"a drop onto the grid", TRoute::DropOntoGrid, 1, true},
    {"a drop onto the picture", TRoute::DropOntoPicture, 1, true},
    {"its name typed", TRoute::NameTyped, 1, true},
    {"the job file", TRoute::JobFile, 1, true},
    {"a panel dropped onto another place leaves it", TRoute::DropOntoGrid, 2, false},
};

class StationPlaceNotice : public StationRun, public ::testing::WithParamInterface<TPlaceNoticeCase> {};

// A name typed into a place's row names no file: the message line says so.
// Once that place gets a panel, by whichever route, that is no longer true and
// the line says it no more; a panel on another place leaves it standing.
TEST_P(StationPlaceNotice, ANotFoundNoticeGoesWhenThePlaceGetsAPanel) {
    const TPlaceNoticeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Show());
    TypeIntoGrid(*list, c.noticeRow, jcName, "NOSUCH");
    ASSERT_EQ(list->GetDocument(c.noticeRow), nullptr);
    ASSERT_NE(list->MessageText().find("NOSUCH"), std::string::npos) << list->MessageText();
    switch (c.route) {
    case TRoute::DropOntoGrid: ASSERT_NO_FATAL_FAILURE(Drop("SEITE.LDF", TDropOnto::Grid, 1)); break;
    case TRoute::DropOntoPicture: ASSERT_NO_FATAL_FAILURE(Drop("SEITE.LDF", TDropOnto::Picture, 1)); break;
    case TRoute::NameTyped: TypeIntoGrid(*list, 1, jcName, "SEITE"); break;
    case TRoute::JobFile: ASSERT_TRUE(list->LoadJobFile(root + "/ldf/DEMO.kvj")); break;
    }
    ASSERT_NE(list->GetDocument(1), nullptr);
    EXPECT_EQ(list->MessageText().find("NOSUCH") == std::string::npos, c.goes) << list->MessageText();
}

INSTANTIATE_TEST_SUITE_P(StationRun, StationPlaceNotice, ::testing::ValuesIn(kPlaceNotices),
                         [](const auto& info) { return RowName(info.param.what); });

// --- an empty table ------------------------------------------------------------------------------

struct TEmptyTableCase {
    const char* what;
    const char* controlLanguage;  // the code the control reports
    const char* language;         // the language the job list then speaks
    const char* told;
};

void PrintTo(const TEmptyTableCase& c, std::ostream* os) { *os << c.what; }

const TEmptyTableCase kEmptyTables[] = {
    {"German", "GR", "Deutsch", "Tisch D ausgeschaltet: keine Platte aufgelegt"},
    {"Spanish", "SP", "Espanol", "Mesa D desconectada: no tiene ninguna pieza"},
    {"Czech", "CZ", "Ceska", "St\xC5\xAFl D vypnut: nen\xC3\xAD na n\xC4\x9Bm \xC5\xBE\xC3\xA1\x64n\xC3\xA1 deska"},
};

class StationEmptyTable : public StationRun, public ::testing::WithParamInterface<TEmptyTableCase> {};

// SEITE on S1, nothing on S2; the operator switches table D on with F3. It
// goes off again at once, and the message line says why in the station's
// language: the control is not left asking for a program that cannot come.
TEST_P(StationEmptyTable, ItSaysSoAndGoesOff) {
    const TEmptyTableCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(1500));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_EQ(sim.Command(std::string("lang ") + c.controlLanguage), "OK");
    // the job list has heard its control's language before the operator acts
    ASSERT_TRUE(PumpUntil([&] { return InSpeech(list->Speech(), [] { return SpokenLanguage(); }) == c.language; }));
    ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", 1));
    QTest::keyClick(list, Qt::Key_F3);
    ASSERT_TRUE(PumpUntil([&] {
        return !list->GetTableActive(2) && list->MessageText().find(c.told) != std::string::npos;
    })) << list->MessageText();
    EXPECT_FALSE(list->GetSoftKey(0, 3)->Down());
    // the control never had table D on
    EXPECT_TRUE(PumpUntil([&] { return (SimByte(35) & 2) == 0 && !list->PLC().JobRequestPending(2); }));
    EXPECT_EQ(sim.CountLog("TABLE 2 RUN"), 0);
}

INSTANTIATE_TEST_SUITE_P(StationRun, StationEmptyTable, ::testing::ValuesIn(kEmptyTables),
                         [](const auto& info) { return std::string(info.param.what); });

// --- the link back ---------------------------------------------------------------------------------

// SEITE on S1, four parts, the first one aborted; the link drops just after
// the main program's copy, before the ready bit reached the control. Back, the
// station reads what the control runs and holds before it writes anything or
// decides: the program goes again while the control does not run the table,
// the notice that it goes again never stands while the control runs it, and
// the run goes on to its end.
TEST_F(StationRun, BackAfterADropBehindTheMainProgramTheRunGoesOnToItsEnd) {
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(700, 300, 200));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", 4));
    for (const char* c : {"table abort 1", "drop on mpf 60"}) ASSERT_EQ(sim.Command(c), "OK") << c;
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    const std::string resent = "neu gesendet";
    bool falseLoss = false;
    ASSERT_TRUE(PumpUntil([&] {
        if (list->MessageText().find(resent) != std::string::npos && (SimByte(134) & 2) != 0) falseLoss = true;
        return !list->GetTableActive(1);
    })) << list->MessageText() << "\n" << SimLog();
    EXPECT_FALSE(falseLoss) << "told the program lost while the control ran it";
    EXPECT_EQ(sim.CountLog("DROP (armed)"), 1);
    EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 4);
    EXPECT_EQ(sim.CountLog("TABLE 1 ABORTED"), 1);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(ProductionLogLines(*list), 5);
}

// --- the close -----------------------------------------------------------------------------------

enum class TCloseRoute { Window, Menu, Signal, SecondSignal };

struct TCloseCase {
    const char* what;
    TCloseRoute route;
};

void PrintTo(const TCloseCase& c, std::ostream* os) { *os << c.what; }

const TCloseCase kCloses[] = {
    {"the window closed", TCloseRoute::Window},
    {"Datei Beenden", TCloseRoute::Menu},
    {"SIGTERM, the close's question answered", TCloseRoute::Signal},
    {"SIGTERM, and a second one while the close asks", TCloseRoute::SecondSignal},
};

class StationClose : public StationRun, public ::testing::WithParamInterface<TCloseCase> {
protected:
    // Parts the station has counted on S1, of the count it was given.
    int Counted(int given) const { return given - list->Places().GetCount(1); }
};

// Table A runs short parts. Just after the control finished one, before the
// station has counted it, the station is closed: by its window, its menu, or
// the system's signal. The tables go off, and the production log holds one
// line for every part the control finished.
TEST_P(StationClose, EveryPartTheControlFinishedIsLogged) {
    const TCloseCase& c = GetParam();
    constexpr int kGiven = 50;
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(500, 300, 100));
    ASSERT_NO_FATAL_FAILURE(StartStation());
    ASSERT_NO_FATAL_FAILURE(FillPlace(1, "SEITE", kGiven));
    ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
    ASSERT_TRUE(PumpUntil([&] { return Counted(kGiven) >= 1; })) << SimLog();
    // the instant: the control has finished a part the station has not counted
    auto due = [&] { return sim.CountLog("TABLE 1 FINISHED") > Counted(kGiven); };

    if (c.route == TCloseRoute::Window || c.route == TCloseRoute::Menu) {
        ASSERT_TRUE(PumpUntil(due));
        if (c.route == TCloseRoute::Window) EXPECT_TRUE(list->close());
        else list->findChild<QAction*>("MExit")->trigger();
        ASSERT_TRUE(station->Closing());
    } else {
        // the program's own message loop, its boxes real
        InstallMessageHooks();
        auto end = std::make_unique<TSignalEnd>(list);
        // answered by the operator, or left to the signal's end
        if (c.route == TCloseRoute::Signal) AskYesNoHook = [](const std::string&) { return true; };
        int sent = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (sent == 0 && due()) {
                ++sent;
                ::kill(::getpid(), SIGTERM);
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (sent == 1 && box) {
                ++sent;
                ::kill(::getpid(), SIGTERM);
            }
            if (station->Closing()) QCoreApplication::exit(0);
        });
        watch.start(5);
        EXPECT_EQ(RunTheLoop(), 0);
        watch.stop();
        ASSERT_GE(sent, 1);
        ShutdownAfterTheLoop(end);
    }
    if (station) {
        station->Shutdown();
        station.reset();
        list = nullptr;
    }
    // the control took the switch-off: nothing finishes after it
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") == 1; })) << SimLog();
    EXPECT_EQ(LoggedParts(), sim.CountLog("TABLE 1 FINISHED")) << ReadFile(root + "/production.log") << SimLog();
}

INSTANTIATE_TEST_SUITE_P(StationRun, StationClose, ::testing::ValuesIn(kCloses),
                         [](const auto& info) { return RowName(info.param.what); });

}  // namespace
}  // namespace kv::test
