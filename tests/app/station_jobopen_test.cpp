// A job opened while a table runs, as the operator does it: a recent job file
// or "Öffnen" picked from the File menu on the menu bar, in the middle of a
// part that the control simulator's automatic PLC runs, on the running table
// and on the other one. The station asks before it replaces the job of a table
// that is on; no keeps that table's places, and every part the control
// finishes is counted on the place it was sent for and logged.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/maschine.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

enum class TOpen { Recent, Dialog, New };

struct TOpenCase {
    const char* Name;
    TOpen How;
    const char* JobFile;  // in the demo's ldf folder (a recent one also for "Neu")
    int Running;          // the table that runs: 1 (A, place S1) or 2 (D, place S2)
    bool Replace;         // the operator's answer to the question
    int Count = 3;        // parts the running place holds; with 1 its last part ends, and its
                          // table goes off, while the question shows
};

void PrintTo(const TOpenCase& c, std::ostream* os) { *os << c.Name; }

class StationJobOpen : public StationEnv, public ::testing::WithParamInterface<TOpenCase> {
protected:
    void PrepareFolder() override {
        // a job for table D alone: S1 empty, S2 two of SEITE
        std::ofstream f(root + "/ldf/TISCH_D.kvj", std::ios::binary);
        f << "1,,,,,,,,0,0,0,\r\n"
             "2,SEITE.LDF,\"     720.000\",\"     560.000\",\"      19.000\",\"       0.000\",\"       0.000\","
             "\"       0.000\",0,0,2,\r\n";
        f.close();
        // the job file is among the recent ones when the station starts
        TMemIniFile cfg(root + "/KORVANE.CFG");
        cfg.WriteString("TJobListForm", "MRU1", JobPath());
        cfg.UpdateFile();
    }

    void SetUp() override {
        StationEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(1500));
        ASSERT_NO_FATAL_FAILURE(StartStation());
    }

    void TearDown() override {
        WaitForGeneration();
        StationEnv::TearDown();
    }

    std::string JobPath() const { return root + "/ldf/" + GetParam().JobFile; }
    static std::string TableName(int t) { return t == 1 ? "A" : "D"; }
    std::string Finished(int t) const { return "TABLE " + std::to_string(t) + " FINISHED"; }

    // A panel typed into the place's row with its count, the table switched on
    // with its soft key (F2 for A, F3 for D), and its first part running.
    void StartTable(int table, const std::string& panel, int count) {
        ASSERT_NO_FATAL_FAILURE(FillPlace(table, panel, count));
        ASSERT_NO_FATAL_FAILURE(SwitchTableOn(table));
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE " + std::to_string(table) + " RUN") > 0; }))
            << list->MessageText();
    }

    // The operator opens the File menu on the menu bar and clicks the entry.
    void ClickFileMenu(QAction* entry) {
        QMenuBar* bar = list->menuBar();
        QMenu* file = list->MenuOfGroup(1);
        ASSERT_NE(entry, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file->menuAction()).center());
        ASSERT_TRUE(PumpUntil([&] { return file->isVisible(); }));
        const QPoint at = file->actionGeometry(entry).center();
        QTest::mouseMove(file, at);
        QTest::mouseClick(file, Qt::LeftButton, {}, at);
    }

    QAction* FileMenuEntry(const QString& text) { return ActionOf(list->MenuOfGroup(1), text); }

    // The open dialog: the operator waits until a part is finished, then types
    // the job file's name and presses Return.
    void AnswerOpenDialogLater() {
        QTimer::singleShot(50, list, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return AnswerOpenDialogLater();
            const int before = sim.CountLog(Finished(GetParam().Running));
            PumpUntil([&] { return sim.CountLog(Finished(GetParam().Running)) > before; });
            dialogPartsFinished_ = sim.CountLog(Finished(GetParam().Running)) - before;
            QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            if (!name) return dialog->reject();
            name->setFocus();
            QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(JobPath()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
    }

    // The place holds the panel (file name, empty for none) with the count.
    void ExpectUse(int row, const std::string& panel, int count) {
        TSelkDoc* doc = list->GetDocument(row);
        EXPECT_EQ(doc ? UpperCase(ExtractFileName(doc->Files().AktFile())) : std::string(), panel) << "row " << row;
        EXPECT_EQ(list->Places().GetCount(row), count) << "row " << row;
    }

    // The production log's lines of a stop code and panel.
    int LoggedParts(int code, const std::string& panel, int finished = 1) {
        const std::string f = list->Run().LogFileName();
        EXPECT_TRUE(PumpUntil([&] { return list->Run().LogSettled(); }));
        if (f.empty() || !FileExists(ResolvePath(f))) return 0;
        TStringList lines;
        lines.LoadFromFile(ResolvePath(f));
        int n = 0;
        for (int i = 0; i < lines.Count(); ++i) {
            TStringList fields;
            fields.SetCommaText(lines[i]);
            if (fields.Count() > 11 && fields[1] == std::to_string(code) &&
                UpperCase(ExtractFileName(fields[2])) == panel && fields[11] == std::to_string(finished))
                ++n;
        }
        return n;
    }

    int dialogPartsFinished_ = -1;
};

TEST_P(StationJobOpen, EveryFinishedPartIsCountedOnItsPlaceAndLogged) {
    const TOpenCase& c = GetParam();
    const int t = c.Running, other = 3 - t;
    const std::string panel = t == 1 ? "ALLITEMS" : "SEITE";
    const std::string panelFile = panel + ".LDF";
    const int kCount = c.Count;
    ASSERT_NO_FATAL_FAILURE(StartTable(t, panel, kCount));
    ASSERT_EQ(list->RecentActions().size(), 1u);

    // the operator is asked; a part finishes while he reads the question
    std::vector<std::string> asked;
    int partsWhileAsked = -1;
    AskYesNoHook = [&](const std::string& text) {
        asked.push_back(text);
        const int before = sim.CountLog(Finished(t));
        PumpUntil([&] { return sim.CountLog(Finished(t)) > before; });
        partsWhileAsked = sim.CountLog(Finished(t)) - before;
        // he answers a moment after the control finished it (after the last
        // part, once its table is off)
        if (sim.CountLog(Finished(t)) == kCount) PumpUntil([&] { return !list->GetTableActive(t); });
        Pump(20);
        return c.Replace;
    };
    // in the middle of a part
    ASSERT_TRUE(PumpUntil([&] { return list->PLC().TableRunning(t); }));
    if (c.How == TOpen::Recent) {
        ASSERT_NO_FATAL_FAILURE(ClickFileMenu(list->RecentActions()[0]));
    } else if (c.How == TOpen::New) {
        ASSERT_NO_FATAL_FAILURE(ClickFileMenu(FileMenuEntry("Neu")));
    } else {
        AnswerOpenDialogLater();
        ASSERT_NO_FATAL_FAILURE(ClickFileMenu(FileMenuEntry(QString::fromUtf8("\xC3\x96" "ffnen"))));
        EXPECT_EQ(dialogPartsFinished_, 1) << "a part finishes while the open dialog shows";
    }
    PumpUntil([&] { return !asked.empty(); });

    EXPECT_EQ(asked.size(), 1u) << "opening a job while table " << TableName(t) << " is on asks first";
    if (!asked.empty()) {
        EXPECT_NE(asked[0].find("Tisch " + TableName(t)), std::string::npos) << asked[0];
        EXPECT_EQ(partsWhileAsked, 1);
    }

    if (!c.Replace) {
        // the running table keeps its job and runs it to the end, every part counted and logged
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(t); }))
            << "count left " << list->Places().GetCount(t) << "; " << list->MessageText();
        EXPECT_EQ(sim.CountLog(Finished(t)), kCount);
        ExpectUse(t, panelFile, 0);
        EXPECT_EQ(LoggedParts(t, panelFile), kCount);
        EXPECT_EQ(ProductionLogLines(*list), kCount);
    } else {
        // the table goes off before its places are replaced; what the control
        // finished before is counted and logged on the old job
        ASSERT_TRUE(PumpUntil([&] { return !list->GetTableActive(t) && (SimByte(33 + t) & 2) == 0; }));
        // the control has taken the table off, so no part ends any more, and the
        // station has seen its last pulse go
        PumpUntil([&] {
            const int finished = sim.CountLog(Finished(t));
            return sim.CountLog("TABLE " + std::to_string(t) + " OFF") > 0 && !list->PLC().GetPLCBit(133 + t, 1) &&
                   !list->PLC().GetPLCBit(133 + t, 2) && LoggedParts(t, panelFile) == finished &&
                   ProductionLogLines(*list) == finished;
        });
        const int made = sim.CountLog(Finished(t));
        EXPECT_GE(made, 1);
        EXPECT_EQ(LoggedParts(t, panelFile), made);
        EXPECT_EQ(ProductionLogLines(*list), made);
    }
    // the other table's place holds what the file gives it ("Neu": nothing)
    TStringList job;
    job.LoadFromFile(JobPath());
    auto expectFromFile = [&](int row) {
        TStringList line;
        if (c.How != TOpen::New) line.SetCommaText(job[row - 1]);
        const std::string panel = line.Count() > 10 ? line[1] : std::string();
        ExpectUse(row, UpperCase(panel), panel.empty() ? 0 : std::stoi(line[10]));
    };
    expectFromFile(other);
    if (c.Replace) expectFromFile(t);
}

const TOpenCase kOpenCases[] = {
    {"RecentDemoJobWhileTableARuns", TOpen::Recent, "DEMO.kvj", 1, false},
    {"OpenedDemoJobWhileTableARuns", TOpen::Dialog, "DEMO.kvj", 1, false},
    {"RecentJobForTableDWhileTableARuns", TOpen::Recent, "TISCH_D.kvj", 1, false},
    {"OpenedDemoJobWhileTableDRuns", TOpen::Dialog, "DEMO.kvj", 2, false},
    {"NewJobWhileTableARuns", TOpen::New, "DEMO.kvj", 1, false},
    {"RecentDemoJobWhileTableARunsItsLastPart", TOpen::Recent, "DEMO.kvj", 1, false, 1},
    {"NewJobWhileTableDRunsItsLastPart", TOpen::New, "DEMO.kvj", 2, false, 1},
    {"RecentDemoJobReplacesTheJobOfTableA", TOpen::Recent, "DEMO.kvj", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Station, StationJobOpen, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<TOpenCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kv::test
