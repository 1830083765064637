// Test helpers of the station: a folder with the demo's data and the control
// link's settings pointed at the control simulator, the program file linked
// into it, the units started, and messages recorded instead of shown.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QList>
#include <QPoint>
#include <QProcess>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/station.h"
#include "foundation/graphics.h"
#include "tests/app/xstation.h"
#include "tests/operator/linkfixture.h"
#include "tools/controlsim/simctl.h"

namespace kv {
class TJobListForm2;
class TKorvaneForm;
class TSignalEnd;
}

class QAction;
class QMenu;
class QString;
class QWidget;

namespace kv::test {

class StationEnv : public ::testing::Test {
public:
    StationEnv();
    ~StationEnv() override;

protected:
    void SetUp() override;
    // When the test failed it prints what the operator saw and what the
    // station wrote: screenshots taken at the first failure, the message
    // line, the program's error output, the error log, the production log and
    // the control's log.
    void TearDown() override;
    // Runs before the units start: a test puts its own files into the folder.
    virtual void PrepareFolder() {}
    // Keys of [System] in the main INI, before the units start.
    virtual std::vector<std::pair<std::string, std::string>> SystemSettings() { return {}; }
    // The temporary job the station starts with: these job-file lines.
    void WriteTempJob(const std::vector<std::string>& lines);
    // Keys of [Global] in the link's settings (korvane.DDE) over the test's own
    // (the simulator's socket, a patient timeout, a try again after 100 ms).
    virtual std::vector<std::pair<std::string, std::string>> LinkSettings() { return {}; }

    // The station as the entry point builds it, its job list shown.
    void ShowStation();
    // The station as the entry point builds it; its job list shown, the operator
    // bytes written every 200 ms, and the link to the simulator up.
    void StartStation();
    // Shuts the station built here down again.
    void CloseStation();

    // The program as shipped, started in the folder without a display, or on
    // the X display given, with ProgramEnvironment added to its environment;
    // false when it does not start.
    bool StartProgram(QProcess& program, const TXDisplay* display = nullptr);
    std::vector<std::pair<std::string, std::string>> ProgramEnvironment;

    // The control reports the language and the options (a dialog over the
    // parent, the job list without one) choose it: every window speaks it, and
    // no later report of the control takes it back, as one that came after the
    // options alone would. Returns once the job list speaks it.
    void SpeakEverywhere(const std::string& language, QWidget* parent = nullptr);

    // The simulated control runs tables by itself: a part takes runMs, then
    // the finished pulse, and the next part starts after the gap.
    void SimRunsTables(int runMs, int pulseMs = 300, int gapMs = 400);
    // The station goes only once its documents have their programs.
    void WaitForGeneration();

    // The place's panel has its NC program written.
    bool ProgramWritten(int row) const;
    // The operator types the panel's name into the place's row and, once its
    // program is written, the count.
    void FillPlace(int row, const std::string& panel, int count);
    // The operator switches the table on with its soft key (F2 for A, F3 for D).
    void SwitchTableOn(int table);

    // A PLC byte of data block 100 at the simulator, -1 when it cannot be read.
    int SimByte(int byteNo);
    // The production log's lines of finished parts, of the place's code (0: of every place).
    int LoggedParts(int code = 0) const;
    // The program's message loop until something ends it; its code. One that
    // never ends gives 1 after the patience rather than holding the tests, and
    // that net goes with the loop.
    int RunTheLoop();
    // What the program does once its message loop, ended by a signal, is
    // over: the shutdown, the station gone; the loop's end asked for after it
    // is not left to the next waits.
    void ShutdownAfterTheLoop(std::unique_ptr<TSignalEnd>& end);
    std::string SimLog() const { return sim.LogText(); }

    kv::sim::TSimProcess sim;
    std::string root;
    std::vector<std::string> messages;
    std::unique_ptr<TStation> station;
    TJobListForm2* list = nullptr;  // the main window, once started

    // A copy of the file beside the screens of a failure (KV_PNG_DIR, else
    // kv-failed in the temporary folder), named for the test: root goes with
    // the test. The copy's path.
    std::string KeepWithFailure(const std::string& file) const;

private:
    struct TWitness;
    // at the first failure, while the screens and the program are still there
    void SeeFailure();
    void PrintWhatTheStationWrote();
    std::unique_ptr<TWitness> witness_;
};

// Each shown text of a window by where it sits: its path of class names and
// positions, so that the same place can be compared across languages.
using TShownTexts = std::map<std::string, std::string>;
// The texts shown in the widget and under it (titles, labels, buttons, group
// and tab titles, headers, menus), hidden ones and other windows left out.
void CollectTexts(TShownTexts& out, QWidget* w, const std::string& where);
// One text (blank ones are left out) and the texts of actions and their menus.
void AddText(TShownTexts& out, const std::string& where, const QString& text);
void CollectActions(TShownTexts& out, const std::string& where, const QList<QAction*>& actions);

// A language the station offers: as the options name it, as the control
// reports it, and the title of the job list's window in it (a pattern).
struct TStationLanguage {
    const char* Name;
    const char* Code;
    const char* JobList;
};
void PrintTo(const TStationLanguage& language, std::ostream* os);
// Every language the station offers, German first.
const std::vector<TStationLanguage>& StationLanguages();
// The one of them the control reports by the code ("CZ").
const TStationLanguage& StationLanguageOf(const std::string& code);
// The longest piece of a text without its %s: what a message made from it
// says whatever it names.
std::string FixedWords(const std::string& text);

// The program as shipped on an X display of its own (Xvfb with a window
// manager), worked with real keys and the mouse. The program and the display
// end with the test, whatever it left open.
class StationOnScreenEnv : public StationEnv {
protected:
    // The station's folder, then the display.
    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits for its job list, the window whose title
    // matches the pattern, to be active; where it lies goes to jobListRect.
    void StartOnScreen(const std::string& jobListTitle = "^Jobliste$");
    // Ends the program as the system does and waits for it.
    void StopProgram();
    // The program's File menu (its first in the bar) opens the job file: its
    // second entry, the file dialog, the file's name typed.
    void OpenJobFileFromMenu(const std::string& file);
    // The station built here, its job list shown at the size the window
    // manager gave the program's: the widgets lie where they lie on the screen.
    void ShowStationAsOnScreen();
    // The program started, its editor opened with the soft key and active;
    // where it lies goes to editorRect.
    void OpenEditorOnScreen(const std::string& jobListTitle = "^Jobliste$");
    // The station built here, its editor shown at the size the window manager
    // gave the program's: the widgets lie where they lie on the screen.
    TKorvaneForm* ShowEditorAsOnScreen();
    // Where the DIN block's editor and its OK lie in the shown editor: the
    // DIN form opened with its user button (from 0) and closed with OK.
    void MeasureDinForm(TKorvaneForm* form, int dinButton, QPoint& memo, QPoint& ok);
    // A point of the program's editor, in the editor's own pixels, clicked on the screen.
    void ClickOnEditor(QPoint p, int button = 1) const;
    // A point of the program's job list, in the job list's own pixels, on the screen.
    QPoint OnJobList(QPoint p) const;
    // The whole screen as root/name.png, copied into KV_PNG_DIR when that is
    // set; the file's path.
    std::string Shot(const std::string& name);
    // The pixels of the screenshot inside the rectangle that are so.
    static int CountPixels(const std::string& png, const TXDisplay::TRect& r, bool (*so)(const QColor&));

    TXDisplay display;
    QProcess program;
    TXDisplay::TWindow jobList = 0;
    TXDisplay::TRect jobListRect;
    TXDisplay::TWindow editor = 0;
    TXDisplay::TRect editorRect;
};

// The program as shipped in the language of the test's parameter, its
// control reporting the same.
class StationOnScreenInLanguage : public StationOnScreenEnv, public ::testing::WithParamInterface<TStationLanguage> {
protected:
    void SetUp() override {
        StationOnScreenEnv::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(sim.Command(std::string("lang ") + GetParam().Code), "OK");
    }
    std::vector<std::pair<std::string, std::string>> SystemSettings() override {
        return {{"Language", GetParam().Name}};
    }
};

// Copies the demo's data folder into the folder.
void CopyDemo(const std::string& root);

// The menu's entry with this text; nullptr without one or without a menu.
QAction* ActionOf(QMenu* menu, const QString& text);
// The texts of the menu's entries, in their order.
std::vector<std::string> EntriesOf(QMenu* menu);
// The text's words in lower case, letters only, in their order.
std::vector<std::string> LowerWords(const std::string& text);

// The operator picks the language in the options dialog and confirms it.
void ChooseLanguageInOptions(QWidget* parent, const char* language);

// The operator selects the grid's cell of the place and types into it; each
// key goes where the keyboard is (the first opens the cell's editor), then Return.
void TypeIntoGrid(TJobListForm2& list, int row, int col, const std::string& text);
// The operator types where the keyboard is (the fallback while nothing has the
// focus), then Return.
void TypeKeys(QWidget* fallback, const std::string& text);
// The operator drags the panel file from the job list's file list onto a point
// of the target (the grid's viewport or the table picture), as the window
// system hands a drag on: it enters there, moves, and drops where the move was taken.
void DragFileOnto(TJobListForm2& list, const std::string& file, QWidget* target, QPoint at);
// A key as the keyboard sends it: to the widget that has the focus (the
// fallback while none has).
void PressKey(QWidget* fallback, int key);
// Whether the process has ended, waiting for it at most ms. One that ended
// while the test pumped events counts: QProcess's own wait says false for it.
bool Ended(QProcess& process, int ms = kPatienceMs);
// The lines of the job list's production log so far (0 without a log).
int ProductionLogLines(TJobListForm2& list);
// A point of the table picture just inside the place's stop, on the side its panel lies.
TPoint InsideStop(TJobListForm2& list, int row);

}  // namespace kv::test
