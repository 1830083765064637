// The program as shipped, on a screen of its own under a window manager, as
// the operator works it with the mouse and the keys: a panel dragged from the
// file list onto a place (in the grid, on the table picture) takes the count
// typed next, whatever cell was current, and the table the control runs stops
// after that count; the line tool's current values stay above the editor after
// a click into the drawing, in the station's language; after a link drop, the
// notice that the control lost the table's program goes from the message line
// once it went again, and a drop just behind a main program's copy while both
// tables run leaves them running to their end with no red notice; with every
// core busy and the demo's part timing, a count of two makes two parts, each
// counted and logged once, when the link drops late in each part and when the
// program stands still at its last part.
//
// xdotool reaches the screen, not the widgets: where a widget lies in the
// program's window is taken from the same window built in this process at the
// size the window manager gives the program's window.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>
#include <QToolButton>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "editor/drawarea.h"
#include "editor/korvaneform.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"
#include "tests/app/xstation.h"
#include "tests/foundation/busyload.h"

namespace kv::test {
namespace {

// Where the operator points, in the window's own pixels.
struct TSpots {
    QPoint file;          // the panel's name in the file list
    QPoint gridPlace;     // the name cell of place S1 in the grid
    QPoint picturePlace;  // place S1 on the table picture
    QPoint lineTool;      // the editor's line tool button
    QPoint drawing[2];    // two points in the editor's drawing
    QRect message;        // the text of the message line
};

const char* const kPanel = "SEITE.LDF";

// A language the station speaks, as the options name it, the control reports
// it and the program's windows are titled in it.
struct TScreenLanguage {
    const char* Name;
    const char* Code;     // the control's code; none for the control's own language
    const char* JobList;  // the title of the job list's window, a pattern
    const char* Current;  // the title of the construction tools' current values, a pattern
};

const TScreenLanguage kGerman{"Deutsch", nullptr, "^Jobliste$", "^Aktuell$"};
const TScreenLanguage kEnglish{"English", "UK", "^Job list$", "^Current$"};
const TScreenLanguage kCzech{"Ceska", "CZ", "^Seznam zak\xC3\xA1zek$", "^Aktu\xC3\xA1ln\xC3\xAD$"};
const TScreenLanguage kSpanish{"Espanol", "SP", "^Lista de trabajos$", "^Actual$"};

class StationOnScreenWork : public StationOnScreenEnv {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        if (Language().Code) {
            ASSERT_EQ(sim.Command(std::string("lang ") + Language().Code), "OK");
        }
    }
    virtual const TScreenLanguage& Language() const = 0;
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", Language().Name}};
    }
    // Opens the editor with its soft key; its window.
    TXDisplay::TWindow OpenEditor() {
        display.Key("F1");
        const TXDisplay::TWindow editor = display.WaitForWindow("Editor");
        EXPECT_NE(editor, 0u);
        if (editor) {
            EXPECT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
            display.Geometry(editor, editorRect);
        }
        return editor;
    }
    // The spots of the job list and the editor at the sizes the window manager
    // gave the program's windows: a first run measures them, the station built
    // here lays its windows out at those sizes, then the program starts again.
    void MeasureSpots() {
        ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));
        ASSERT_NE(OpenEditor(), 0u);
        ASSERT_NO_FATAL_FAILURE(StopProgram());

        ASSERT_NO_FATAL_FAILURE(ShowStationAsOnScreen());
        QListWidget* files = list->FileList();
        const auto found = files->findItems(kPanel, Qt::MatchFixedString);
        ASSERT_EQ(found.size(), 1);
        spots.file = files->viewport()->mapTo(list, files->visualItemRect(found[0]).center());
        QTableWidget* grid = list->Grid();
        spots.gridPlace = grid->viewport()->mapTo(list, grid->visualItemRect(grid->item(0, jcName)).center());
        const TPoint inside = InsideStop(*list, 1);
        spots.picturePlace = list->PbMain()->mapTo(list, QPoint(inside.X, inside.Y));
        spots.message = QRect(list->LbMessage()->mapTo(list, QPoint(0, 0)), list->LbMessage()->size());

        TKorvaneForm* editor = KorvaneForm;
        ASSERT_NE(editor, nullptr);
        editor->show();
        editor->setWindowState(Qt::WindowNoState);
        editor->resize(editorRect.w, editorRect.h);
        PumpPosted();
        auto* line = editor->findChild<QToolButton*>("ConLine2P");
        ASSERT_NE(line, nullptr);
        spots.lineTool = line->mapTo(editor, line->rect().center());
        QWidget* drawing = editor->PaintBox1;
        spots.drawing[0] = drawing->mapTo(editor, QPoint(drawing->width() / 3, drawing->height() / 2));
        spots.drawing[1] = drawing->mapTo(editor, QPoint(drawing->width() / 2, drawing->height() / 3));
        CloseStation();
    }

    // The panel's program is in the NC folder.
    bool AProgramWritten() const {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(root + "/nc", ec))
            if (f.is_regular_file()) return true;
        return false;
    }
    QPoint OnEditor(QPoint p) const { return {editorRect.x + p.x(), editorRect.y + p.y()}; }
    // A screenshot named with the language.
    std::string LanguageShot(const std::string& what) { return Shot(what + "_" + Language().Name); }

    TXDisplay::TRect editorRect;
    TSpots spots;
};

struct TDropCase {
    const char* Name;
    bool OnPicture;  // onto the table picture, else onto the grid
    const TScreenLanguage* Language;
};

void PrintTo(const TDropCase& c, std::ostream* os) { *os << c.Name; }

class StationOnScreenDrop : public StationOnScreenWork, public ::testing::WithParamInterface<TDropCase> {
protected:
    const TScreenLanguage& Language() const override { return *GetParam().Language; }
};

// After the drop the keyboard is the grid's, on the count of the place dropped
// on, whichever cell was current: on a station just started the count the
// operator types at once, 2 and Return, lands on that place, and the
// control's run of the table stops after that many parts.
TEST_P(StationOnScreenDrop, TheCountTypedAfterADropRunsAndStops) {
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(1500));
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));

    // a file clicked first, as the operator looks at it, then dragged
    const QPoint from = OnJobList(spots.file);
    display.Click(from.x(), from.y());
    const QPoint to = OnJobList(GetParam().OnPicture ? spots.picturePlace : spots.gridPlace);
    display.Drag(from.x(), from.y(), to.x(), to.y());
    // the count, typed at once, on the place dropped on
    constexpr int kCount = 2;
    display.Key(std::to_string(kCount) + " Return");
    // the table goes on once the panel's program is written
    ASSERT_TRUE(PumpUntil([&] { return AProgramWritten(); })) << "no program written for the panel dropped";
    LanguageShot(std::string("counted_") + GetParam().Name);
    display.Key("F2");

    // the control runs the table: it stops after the count, or runs on
    const std::string finished = "TABLE 1 FINISHED", off = "TABLE 1 OFF";
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog(off) > 0 || sim.CountLog(finished) > kCount; }))
        << SimLog();
    LanguageShot(std::string("ran_") + GetParam().Name);
    EXPECT_EQ(sim.CountLog(finished), kCount) << SimLog();
    EXPECT_EQ(sim.CountLog(off), 1) << SimLog();
}

const TDropCase kDrops[] = {{"OntoTheGrid", false, &kGerman},
                            {"OntoThePictureInEnglish", true, &kEnglish},
                            {"OntoTheGridInSpanish", false, &kSpanish},
                            {"OntoTheGridInCzech", false, &kCzech},
                            {"OntoThePictureInCzech", true, &kCzech}};
INSTANTIATE_TEST_SUITE_P(Places, StationOnScreenDrop, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return std::string(info.param.Name); });

// The link drops while table A runs, and the control has lost the table's
// program when it is back: the station says it sends the program again, in
// red on the message line. Once the program went and the control holds it
// again, that is no longer true and the line says it no more.
class StationOnScreenLink : public StationOnScreenWork {
protected:
    const TScreenLanguage& Language() const override { return kGerman; }
    // the link tries again only after a while: time for the control to lose the program
    std::vector<std::pair<std::string, std::string>> LinkSettings() override { return {{"ReconnectMs", "1500"}}; }
    // Red pixels of the message line's text on a screenshot: the station's
    // own notice (the control's messages are green).
    int RedOnMessageLine(const std::string& png) const {
        const QImage shot(QString::fromStdString(png));
        const QRect r = spots.message.translated(jobListRect.x, jobListRect.y);
        int red = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                if (!shot.valid(x, y)) continue;
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
            }
        return red;
    }
};

TEST_F(StationOnScreenLink, TheSentAgainNoticeGoesOnceTheProgramWent) {
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(3000));
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));
    const QPoint from = OnJobList(spots.file);
    display.Click(from.x(), from.y());
    const QPoint to = OnJobList(spots.gridPlace);
    display.Drag(from.x(), from.y(), to.x(), to.y());
    display.Key("ctrl+Home End Left 5 Return");
    ASSERT_TRUE(PumpUntil([&] { return AProgramWritten(); })) << "no program written for the panel dropped";
    display.Key("F2");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 1; })) << SimLog();
    const int sent = sim.CountLog("KV_COPY(MPF");

    // the link breaks in the part; when it is back the control has lost the
    // table's program (its ready bit) and asks for it. The program takes a
    // few seconds to go again, as a large one does.
    ASSERT_EQ(sim.Command("kvtrans step 400"), "OK");
    ASSERT_EQ(sim.Command("drop"), "OK");
    ASSERT_EQ(sim.Command("bit 100.34.0 0"), "OK");
    ASSERT_EQ(sim.Command("bit 100.134.0 1"), "OK");
    const std::string log = ExceptLogFileName();
    ASSERT_TRUE(PumpUntil([&] { return ReadFile(log).find("neu gesendet") != std::string::npos; }))
        << ReadFile(log) << SimLog();
    std::string before;
    bool seen = false;
    ASSERT_TRUE(PumpUntil([&] {
        before = LanguageShot("sent_again_before");
        seen = RedOnMessageLine(before) > 0;
        return seen || sim.CountLog("KV_COPY(MPF") > sent;
    }));
    EXPECT_TRUE(seen) << "the notice was not seen on the message line: " << before;

    // the program went again and the control holds it
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("KV_COPY(MPF") > sent && (SimByte(34) & 1) == 1; })) << SimLog();
    ASSERT_EQ(sim.Command("bit 100.134.0 0"), "OK");
    std::string after;
    EXPECT_TRUE(PumpUntil([&] {
        after = LanguageShot("sent_again_after");
        return RedOnMessageLine(after) == 0;
    })) << "the notice still stands: " << after << " (before: " << before << ")";
}

// The operator opens the demo's job from the File menu ("Datei" stands first in
// the menu bar, "Öffnen" is its second entry) and switches both tables on.
// The link drops 1.5 s after the first main program's copy. Back, the station
// reads what the control runs and holds before it decides: no program is told
// lost, no table waits, both tables run to the end of their counts, and from
// the link's return on the message line shows no red notice.
TEST_F(StationOnScreenLink, ADropBehindTheMainProgramLeavesBothTablesRunningToTheEnd) {
    ASSERT_NO_FATAL_FAILURE(SimRunsTables(3000));
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));
    ASSERT_NO_FATAL_FAILURE(OpenJobFileFromMenu(root + "/ldf/DEMO.kvj"));
    ASSERT_EQ(sim.Command("drop on mpf 1500"), "OK");
    display.Key("F2 F3");
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("DROP (armed)") == 1; })) << SimLog();
    // back after the drop (the station may have linked more than once at its start)
    ASSERT_TRUE(PumpUntil([&] {
        const std::string text = sim.LogText();
        return text.find("CLIENT connected", text.find("DROP (armed)")) != std::string::npos;
    })) << SimLog();
    // the loss stands until the station has read the control again, then the word that it is back
    std::string shot;
    ASSERT_TRUE(PumpUntil([&] {
        shot = LanguageShot("both_tables_back");
        return RedOnMessageLine(shot) == 0;
    })) << shot;
    std::string red;
    ASSERT_TRUE(PumpUntil([&] {
        shot = LanguageShot("both_tables_running");
        if (red.empty() && RedOnMessageLine(shot) > 0) {
            red = root + "/both_tables_red.png";
            std::filesystem::copy_file(shot, red, std::filesystem::copy_options::overwrite_existing);
        }
        return sim.CountLog("TABLE 1 OFF") == 1 && sim.CountLog("TABLE 2 OFF") == 1;
    })) << SimLog();
    LanguageShot("both_tables_done");
    EXPECT_TRUE(red.empty()) << "a red notice after the link was back: " << red;
    // the demo's counts: two parts on A, one on D, each logged once
    EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 2) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 2 FINISHED"), 1) << SimLog();
    EXPECT_EQ(sim.CountLog("TABLE 1 MISSING") + sim.CountLog("TABLE 2 MISSING"), 0) << SimLog();
    const std::string log = ReadFile(root + "/production.log");
    EXPECT_EQ(CountOf(log, "\n"), 3) << log;
}

// Table A at the demo's part timing (4 s parts, the finished bit held at
// least 0.3 s, 1 s between parts), its count 2 from a job file, every core
// of the machine busy. However the link and the program's own pace fall on the parts' ends,
// the control makes two parts, the program counts and logs each once, and no
// third part starts.
class StationOnScreenParts : public StationOnScreenWork {
protected:
    static constexpr int kRunMs = 4000, kPulseMs = 300, kGapMs = 1000;
    const TScreenLanguage& Language() const override { return kGerman; }
    // A job of SEITE on S1 with the count 2 opened from the File menu, table A
    // switched on; with a drop armed, that many ms into the first part.
    void RunTwoParts(int dropIntoFirstPart = -1) {
        ASSERT_NO_FATAL_FAILURE(SimRunsTables(kRunMs, kPulseMs, kGapMs));
        ASSERT_NO_FATAL_FAILURE(MeasureSpots());
        TStringList job;
        job.Add("1,SEITE.LDF,,,,,,,0,0,2,");
        job.SaveToFile(root + "/ldf/TWO.kvj");
        load_.emplace();
        ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));
        ASSERT_NO_FATAL_FAILURE(OpenJobFileFromMenu(root + "/ldf/TWO.kvj"));
        ASSERT_TRUE(PumpUntil([&] { return AProgramWritten(); })) << "no program written for the job's panel";
        if (dropIntoFirstPart >= 0) {
            ASSERT_EQ(sim.Command("drop on run " + std::to_string(dropIntoFirstPart)), "OK");
        }
        display.Key("F2");
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 1; })) << SimLog();
        Shot("parts_first_running");
    }
    // The table went off, and the control made, and the program logged, the count exactly.
    void ExpectTwoPartsExactly(const std::string& shot) {
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 OFF") == 1; })) << SimLog();
        EXPECT_TRUE(PumpUntil([&] { return LoggedParts() == 2; })) << ReadFile(root + "/production.log");
        Shot(shot);
        EXPECT_EQ(sim.CountLog("TABLE 1 FINISHED"), 2) << SimLog();
        EXPECT_EQ(sim.CountLog("TABLE 1 RUN"), 2) << SimLog();
        EXPECT_EQ(LoggedParts(), 2) << ReadFile(root + "/production.log");
        EXPECT_EQ(CountOf(ReadFile(root + "/production.log"), "\n"), 2) << ReadFile(root + "/production.log");
    }
    std::optional<TBusyLoad> load_;
};

// The link drops 3, 3.3 and 3.6 s into the parts: each part ends while the
// link is away or just after it is back.
TEST_F(StationOnScreenParts, TheLinkDroppingLateInEachPartCostsNoCount) {
    ASSERT_NO_FATAL_FAILURE(RunTwoParts(3000));
    int armed = 1;
    for (int ms : {3300, 3600}) {
        ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("DROP (armed)") >= armed || sim.CountLog("TABLE 1 OFF") > 0; }));
        if (sim.CountLog("TABLE 1 OFF") > 0) break;
        Shot("parts_dropped_" + std::to_string(armed));
        ASSERT_EQ(sim.Command("drop on run " + std::to_string(ms)), "OK");
        ++armed;
    }
    ExpectTwoPartsExactly("parts_after_drops");
}

// The program stands still (stopped by the system) while its last part ends
// and for a while after, as a machine under a heavy load leaves it: the control
// starts no third part, for the program has not released one.
TEST_F(StationOnScreenParts, AProgramStandingStillAtItsLastPartLetsNoPartRunPastTheCount) {
    ASSERT_NO_FATAL_FAILURE(RunTwoParts());
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 RUN") >= 2; })) << SimLog();
    Shot("parts_last_running");
    const qint64 pid = program.processId();
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGSTOP);
    // the control ends the part and waits past its pause meanwhile
    ASSERT_TRUE(PumpUntil([&] { return sim.CountLog("TABLE 1 FINISHED") >= 2; })) << SimLog();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kGapMs);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; });
    ::kill(pid_t(pid), SIGCONT);
    ExpectTwoPartsExactly("parts_after_standing_still");
}

// The line tool's current values: a tool window of the editor, kept above it by
// the window manager when the operator clicks into the drawing, in the language.
class StationOnScreenLineTool : public StationOnScreenWork,
                                public ::testing::WithParamInterface<const TScreenLanguage*> {
protected:
    const TScreenLanguage& Language() const override { return *GetParam(); }
};

TEST_P(StationOnScreenLineTool, ItsCurrentValuesStayAboveTheEditorInTheLanguage) {
    ASSERT_NO_FATAL_FAILURE(MeasureSpots());
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(Language().JobList));
    const TXDisplay::TWindow editor = OpenEditor();
    ASSERT_NE(editor, 0u);
    const QPoint tool = OnEditor(spots.lineTool);
    display.Click(tool.x(), tool.y());
    const std::string title = Language().Current;
    const TXDisplay::TWindow values = display.WaitForWindow(title);
    ASSERT_NE(values, 0u) << "no current values titled " << title;
    EXPECT_EQ(display.TransientFor(values), editor);
    for (const QPoint& p : spots.drawing) {
        const QPoint at = OnEditor(p);
        display.Click(at.x(), at.y());
        ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
        // the editor is in front, its tool window above it
        const auto stack = display.Stacking();
        const auto e = std::find(stack.begin(), stack.end(), editor);
        const auto v = std::find(stack.begin(), stack.end(), values);
        ASSERT_TRUE(e != stack.end() && v != stack.end());
        EXPECT_GT(v - stack.begin(), e - stack.begin()) << "the current values went behind the editor";
        EXPECT_FALSE(display.Windows(title).empty());
    }
    LanguageShot("line_tool");
}

INSTANTIATE_TEST_SUITE_P(Languages, StationOnScreenLineTool, ::testing::Values(&kGerman, &kEnglish, &kCzech),
                         [](const auto& info) { return std::string(info.param->Name); });

}  // namespace
}  // namespace kv::test
