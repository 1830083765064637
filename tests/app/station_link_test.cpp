// The control link as the operator sees it, in the station as the program
// builds it: the main window driven offscreen (a panel typed into the grid,
// F2 "A aktiv"), the control simulator's automatic PLC running the parts. A
// dropped link and a killed control are shown on the message line while the
// lamps, the status texts and the run clock stop claiming a run; after the
// link is back the table runs on, every part counted once. A table switched
// off in a part leaves the channel reset; a panel that cannot be made on its
// place switches its table off with one message. Closing with a table on
// asks first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

#include "document/anschlag.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "operator/joblist/joblists2.h"
#include "operator/opcontrols.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

constexpr const char* kLinkLost = "Verbindung zur Steuerung unterbrochen";

class StationLink : public StationEnv {
protected:
    // after a loss the link tries again only after a while, as against a
    // control that is starting up: long enough to see what the operator sees
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "1500"}}; }

    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(4000));
        ASSERT_NO_FATAL_FAILURE(StartStation());
    }

    // A panel on place 1 with its count, table 1 switched on with F2, and its
    // first part running at the control and on the screen.
    void StartTable1(int count) {
        ASSERT_NO_FATAL_FAILURE(FillPlace(1, "ALLITEMS", count));
        ASSERT_NO_FATAL_FAILURE(SwitchTableOn(1));
        ASSERT_TRUE(PumpUntil([&] { return ClaimsRun(); })) << list->MessageText();
    }

    // What says a part is running: the lit lamp, the run clock, the status texts.
    bool ClaimsRun() const {
        QLabel* clock = list->RunClock(1);
        return list->LEDByIndex(1)->Lit() && clock->isVisible() && clock->isEnabled() &&
               list->LbProgStatus()->text() == QString::fromUtf8("Programm läuft");
    }

    // The loss on the message line, the lamps dark and grey, no status texts,
    // the run clock stopped.
    bool ShowsLoss() const {
        for (int t = 1; t <= 2; ++t) {
            TLamp* lamp = list->LEDByIndex(t);
            if (lamp->Lit() || list->LEDBlinking(t) || lamp->UnlitColor() != QColor(Qt::gray)) return false;
        }
        return list->LbMessage()->text().toStdString().find(kLinkLost) != std::string::npos &&
               list->LbChanStatus()->text().isEmpty() && list->LbProgStatus()->text().isEmpty() &&
               !list->RunClock(1)->isEnabled();
    }

    // The link is up again and the operator told so.
    bool Back() const {
        return DdeManager()->GetActive() && list->LbMessage()->text().toStdString().find(kLinkLost) == std::string::npos;
    }

    int LogLines() const { return ProductionLogLines(*list); }

    // Table 1 runs until its count is used up; every finished part counted once.
    void ExpectRunsToTheEnd(int parts) {
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(1); }))
            << "count left " << list->Places().GetCount(1) << "; " << list->MessageText();
        EXPECT_EQ(list->Places().GetCount(1), 0);
        EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), parts);
        EXPECT_EQ(LogLines(), parts);
        // the PLC hears that the table is off
        EXPECT_TRUE(PumpUntil([&] { return (SimByte(34) & 3) == 0; }));
    }

};

TEST_F(StationLink, ADroppedLinkIsShownAndTheRunGoesOnWhenItIsBack) {
    ASSERT_NO_FATAL_FAILURE(StartTable1(2));
    // the link drops in the middle of the first part
    ASSERT_EQ(sim.Command("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return ShowsLoss(); })) << list->LbMessage()->text().toStdString();

    // back before the part ends: the lamp, the clock and the texts show the run again
    ASSERT_TRUE(PumpUntil([&] { return Back(); }));
    EXPECT_EQ(list->LbMessage()->text().toStdString(), "Verbindung zur Steuerung wiederhergestellt");
    // one line for the loss, however many of the station's windows showed it
    // before the link was back
    const std::string log = ReadFile(ExceptLogFileName());
    EXPECT_EQ(CountOf(log, kLinkLost), 1) << log;
    EXPECT_TRUE(PumpUntil([&] { return ClaimsRun(); }));
    ASSERT_NO_FATAL_FAILURE(ExpectRunsToTheEnd(2));
    // the control kept its program: nothing was sent again
    EXPECT_EQ(sim.CountLog("KV_COPY(MPF"), 1);
}

TEST_F(StationLink, AKilledControlIsShownAndTheTableRunsOnAfterItsRestart) {
    ASSERT_NO_FATAL_FAILURE(StartTable1(2));
    sim.Kill();
    ASSERT_TRUE(PumpUntil([&] { return ShowsLoss(); })) << list->LbMessage()->text().toStdString();
    // the run clock stands while the control is away
    const QString clock = list->RunClock(1)->text();
    Pump(1500);
    EXPECT_EQ(list->RunClock(1)->text(), clock);
    EXPECT_TRUE(ShowsLoss());

    // the control starts anew: its PLC knows nothing of the table's program
    std::string reason;
    ASSERT_TRUE(sim.Restart(reason)) << reason;
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(300));
    ASSERT_TRUE(PumpUntil([&] { return Back(); }));
    // the table is taken up again: the part cut short is not counted, the
    // program goes again and both parts are made and counted
    ASSERT_NO_FATAL_FAILURE(ExpectRunsToTheEnd(2));
    EXPECT_NE(ReadFile(ExceptLogFileName()).find("neu gesendet"), std::string::npos);
}

TEST_F(StationLink, ClosingWithATableOnAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(StartTable1(5));
    std::vector<std::string> asked;
    bool answer = false;
    AskYesNoHook = [&](const std::string& text) {
        asked.push_back(text);
        return answer;
    };
    // "Exit" in the menu; the operator says no: nothing is switched off
    list->findChild<QAction*>("MExit")->trigger();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Tisch A"), std::string::npos) << asked[0];
    EXPECT_FALSE(station->Closing());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(list->GetTableActive(1));
    EXPECT_TRUE(DdeManager()->GetActive());
    // a write tick after the answer (the run clock moves on in it) left the table on
    const QString clock = list->RunClock(1)->text();
    ASSERT_TRUE(PumpUntil([&] { return list->RunClock(1)->text() != clock; }));
    EXPECT_EQ(SimByte(34) & 2, 2);

    // yes: the table goes off at the control and the station closes
    answer = true;
    EXPECT_TRUE(list->close());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(station->Closing());
    EXPECT_EQ(SimByte(34), 0);
}

// The operator switches the table off in the middle of a part: the control
// ends the part, and the channel's status line is back at reset.
TEST_F(StationLink, ATableSwitchedOffDuringAPartLeavesTheChannelReset) {
    ASSERT_NO_FATAL_FAILURE(StartTable1(5));
    ASSERT_EQ(list->LbChanStatus()->text().toStdString(), "Kanal aktiv");
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_FALSE(list->GetTableActive(1));
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") == 1; }));
    // the status line and the lamp no longer claim a run
    EXPECT_TRUE(PumpUntil([&] {
        return list->LbChanStatus()->text() == QString::fromUtf8("Kanal RESET") &&
               list->LbProgStatus()->text() == QString::fromUtf8("Programm abgebrochen") && !list->LEDByIndex(1)->Lit();
    })) << list->LbChanStatus()->text().toStdString()
        << " / " << list->LbProgStatus()->text().toStdString();
}

// The last part of a count ends finished and the station switches the table
// off while the control still shows its finished pulse: that part is not
// turned into an aborted one, at the control or on the status line.
TEST_F(StationLink, ATableSwitchedOffAfterItsLastPartLeavesThatPartFinished) {
    ASSERT_NO_FATAL_FAILURE(StartTable1(1));
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") == 1; })) << list->MessageText();
    EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 1);
    EXPECT_EQ(sim.CountLog("part aborted"), 0);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_TRUE(PumpUntil([&] { return list->LbChanStatus()->text() == QString::fromUtf8("Kanal RESET"); }));
    EXPECT_NE(list->LbProgStatus()->text(), QString::fromUtf8("Programm abgebrochen"));
}

// EDGES mirrored in X on S2 cannot be drilled there. Each time the operator
// switches table D on, one message in the station's language names the panel,
// its place, the item and why, one line goes into the error log, and the table
// goes off again: the control stops asking for it.
TEST_F(StationLink, APanelThatCannotBeMadeOnItsPlaceIsToldOnceAndItsTableGoesOff) {
    ASSERT_EQ(list->GetPlace(2)->Edge.Name, "S2");
    ASSERT_TRUE(list->GetMirrorX(2));
    ASSERT_NO_FATAL_FAILURE(FillPlace(2, "EDGES", 2));
    // the place shows it before the run
    EXPECT_FALSE(list->Places().PlaceProblem(2).empty());
    EXPECT_EQ(list->Grid()->item(1, jcPlace)->toolTip().toStdString(), list->Places().PlaceProblem(2));

    struct Case {
        const char* language;
        std::vector<std::string> words, foreign;
    };
    const Case cases[] = {
        {nullptr,
         {"Tisch D ausgeschaltet", "EDGES (S2)", "Bohrung", "Keine Bearbeitung in dieser Richtung"},
         {"TItem", "No machining", "Panel"}},
        {"English",
         {"Table D switched off", "EDGES (S2)", "drilling", "No machining in this direction"},
         {"TItem", "konnte", "Platte", "Bohrung"}},
    };
    int told = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "Deutsch");
        if (c.language) {
            ASSERT_NO_FATAL_FAILURE(SpeakEverywhere(c.language));
        }
        const std::string mark = list->Grid()->item(1, jcPlace)->toolTip().toStdString();
        EXPECT_NE(mark.find(c.words[2]), std::string::npos) << mark;
        const int offBefore = sim.CountLog("TABLE 2 OFF");
        ASSERT_NO_FATAL_FAILURE(SwitchTableOn(2));
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(2) && sim.CountLog("TABLE 2 OFF") > offBefore; }))
            << list->MessageText();
        ++told;
        EXPECT_FALSE(list->GetSoftKey(0, 3)->Down());
        const std::string message = list->MessageText();
        for (const std::string& w : c.words) EXPECT_NE(message.find(w), std::string::npos) << w << " in " << message;
        for (const std::string& w : c.foreign) EXPECT_EQ(message.find(w), std::string::npos) << w << " in " << message;
        const std::string log = ReadFile(ExceptLogFileName());
        EXPECT_EQ(CountOf(log, "EDGES (S2)"), told) << log;
        // the station has seen the control stop asking
        ASSERT_TRUE(PumpUntil([&] { return !list->PLC().JobRequestPending(2); }));
    }
    EXPECT_EQ(sim.CountLog("TABLE 2 RUN"), 0);
}

TEST_F(StationLink, ClosingWithTheTablesOffAsksNothing) {
    int asked = 0;
    AskYesNoHook = [&](const std::string&) {
        ++asked;
        return false;
    };
    EXPECT_TRUE(list->close());
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(station->Closing());
}

}  // namespace
}  // namespace kv::test
