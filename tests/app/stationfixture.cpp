/*
 * Runs the station under test, either inside the test process or as a program of its own, against
 * a simulated control and a private copy of the demo. SetUp starts the simulator first, because
 * its root folder receives the demo, the link settings and the program link; derived fixtures
 * change settings and files through virtual hooks before the station's units are initialised. A
 * test then calls ShowStation or StartStation, which set `station` and `list`, or StartProgram for
 * a child process, and waits with PumpUntil for things that happen in the event loop. A gtest
 * listener records the first failure while windows and program still exist, and TearDown prints it
 * before taking things down. The free functions type, drag, read logs and collect the texts a
 * window shows.
 */
#include "tests/app/stationfixture.h"

#include <QAction>
#include <QTabBar>
#include <QStackedWidget>
#include <QMenuBar>
#include <QHeaderView>
#include <QImage>
#include <QGroupBox>
#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "app/korvane.h"
#include "app/signalend.h"
#include "operator/joblist/joblines.h"
#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "editor/forms/fdincode.h"
#include "editor/korvaneform.h"
#include "editor/userbtnbar.h"
#include "formkit/multlang.h"
#include "foundation/realwrld.h"
#include "operator/joblist/joblists2.h"
#include "foundation/executor.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "machine/maschine.h"
#include "operator/config/fncini.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/fmessagewnd.h"
#include "operator/fpdfhelp.h"

namespace kv::test {

void CopyDemo(const std::string& root) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KV_SOURCE_DIR) / "demo", root,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copies can take over the source's permission bits, so owner read and write are added; a
    // read-only source tree would otherwise leave files the tests cannot change.
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

namespace {

// What a failed station test hands on: the fixture that runs now hears of the
// first failure at once, before the test's screens and program are gone.
class TFailureListener : public ::testing::EmptyTestEventListener {
public:
    // The single callback slot lives in a function-local static that SetUp, TearDown, the
    // destructor and the listener share. An empty function means that no fixture is listening.
    static std::function<void()>& OnFailure() {
        static std::function<void()> onFailure;
        return onFailure;
    }
    // gtest's listener list takes ownership of the appended object and keeps it beyond this test.
    // The flag prevents a second listener, which would call the handler twice for one failure.
    static void Install() {
        static bool installed = false;
        if (installed) return;
        installed = true;
        ::testing::UnitTest::GetInstance()->listeners().Append(new TFailureListener);
    }
    // Runs inside the assertion that reports the result, and again for later failures of the same
    // test; SeeFailure drops the repeats.
    void OnTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed() && OnFailure()) OnFailure()();
    }
};

// The end of a long text, where the last events stand.
std::string Tail(const std::string& text, size_t max = 20000) {
    // With 20500 bytes and the default limit the result begins "[... 500 bytes before]" and holds
    // the last 20000. A text of exactly max bytes comes back unchanged.
    return text.size() <= max ? text : "[... " + std::to_string(text.size() - max) + " bytes before]\n" +
                                           text.substr(text.size() - max);
}

// The message line as the operator reads it: the alarm's number and text, or the notice.
std::string MessageLineOf(QWidget* form) {
    // There is no form in this process when the station runs as a program of its own, or when it
    // was not created.
    if (!form) return std::string();
    std::string line;
    for (const char* name : {"LbMessageNr", "LbMessage"})
        if (auto* label = form->findChild<QLabel*>(name); label && !label->text().isEmpty())
            line += (line.empty() ? "" : " ") + label->text().toStdString();
    return line;
}

}  // namespace

// Filled by SeeFailure and printed by PrintWhatTheStationWrote. The program is held by QPointer
// because a test may keep its QProcess as a local variable, which is gone by TearDown; the pointer
// is then null instead of dangling, and the errors read at the failure remain.
struct StationEnv::TWitness {
    QPointer<QProcess> program;
    bool seen = false;
    std::vector<std::string> shots;
    std::string messageLine;
    std::string programErrors;
    // taken at the start: while a failure is reported gtest holds the lock
    // that asking for the running test takes
    std::string testName = "station";
};

// Constructor and destructor stand here, where TWitness is complete, because unique_ptr needs the
// full type to delete it.
StationEnv::StationEnv() : witness_(std::make_unique<TWitness>()) {}

// The handler captures this. Clearing it here as well covers the case that TearDown did not get
// that far; otherwise a later failure would call into a destroyed fixture.
StationEnv::~StationEnv() {
    TFailureListener::OnFailure() = nullptr;
}

namespace {

// Where a failure's screens go: KV_PNG_DIR, else kv-failed in the temporary folder.
std::string FailureFolder() {
    const char* dir = std::getenv("KV_PNG_DIR");
    const std::string folder = dir ? std::string(dir) : QDir::tempPath().toStdString() + "/kv-failed";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// Copies a file to the failure folder under a name made of test, process id and file name, so
// "shot.png" in test A.B of process 42 becomes "A.B-42-shot.png". The process id keeps test
// processes running side by side from overwriting each other. A failed copy does not throw: the
// result is then the original path with the reason, ready for a failure message.
std::string StationEnv::KeepWithFailure(const std::string& file) const {
    const std::string kept = FailureFolder() + "/" + witness_->testName + "-" +
                             std::to_string(QCoreApplication::applicationPid()) + "-" +
                             std::filesystem::path(file).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(file, kept, std::filesystem::copy_options::overwrite_existing, ec);
    return ec ? file + " (not kept: " + ec.message() + ")" : kept;
}

// Later failures often follow from the first, so just the first state is kept. The flag is set
// before the work begins, which makes a nested call return at once.
void StationEnv::SeeFailure() {
    if (witness_->seen) return;
    witness_->seen = true;
    const std::string& name = witness_->testName;
    const std::string folder = FailureFolder();
    int n = 0;
    for (const TXDisplay* display : TXDisplay::Running()) {
        const std::string file =
            folder + "/" + name + "-" + std::to_string(QCoreApplication::applicationPid()) + "-" + std::to_string(++n) + ".png";
        witness_->shots.push_back(display->Screenshot(file) ? file : file + " (not taken)");
    }
    witness_->messageLine = MessageLineOf(list);
    // Takes the error output that has arrived so far, since the QProcess may be destroyed before
    // TearDown.
    if (witness_->program && witness_->program->state() != QProcess::NotRunning)
        witness_->programErrors = witness_->program->readAllStandardError().toStdString();
}

void StationEnv::PrintWhatTheStationWrote() {
    // Does nothing if the listener has already recorded a failure; otherwise the screens are taken
    // now.
    SeeFailure();
    if (witness_->messageLine.empty()) witness_->messageLine = MessageLineOf(list);
    // Reading empties the process's buffer, so this yields what came after the first failure and
    // is appended to what SeeFailure kept.
    if (witness_->program) witness_->programErrors += witness_->program->readAllStandardError().toStdString();
    std::string logFile;
    if (list) {
        logFile = list->Run().LogFileName();
    } else if (!root.empty()) {
        // Without a window to ask, the log's name comes from korvane.ini; a relative name counts
        // from the root folder.
        TMemIniFile ini(root + "/korvane.ini");
        const std::string log = ini.ReadString("Joblist", "LogFile", "");
        if (!log.empty()) logFile = MakeAbsolutePath(log, IncludeTrailingPathDelimiter(root));
    }
    std::ostringstream out;
    out << "==== what the operator saw and the station wrote ====\n";
    for (const std::string& shot : witness_->shots) out << "-- screen at the first failure: " << shot << "\n";
    out << "-- message line" << (list ? "" : " (a program of its own: see the screen and the error log)") << ": "
        << witness_->messageLine << "\n";
    if (!witness_->programErrors.empty()) out << "-- the program's error output:\n" << Tail(witness_->programErrors) << "\n";
    // The root is still empty when the simulator did not start, and then there is no error log to
    // print.
    if (!root.empty()) out << "-- " << root << "/EXCEPT.TXT:\n" << Tail(ReadFile(root + "/EXCEPT.TXT")) << "\n";
    if (!logFile.empty()) out << "-- production log " << logFile << ":\n" << Tail(ReadFile(logFile)) << "\n";
    out << "-- the control's log:\n" << Tail(SimLog()) << "\n";
    out << "==== end ====\n";
    std::cout << out.str() << std::flush;
}

void StationEnv::SetUp() {
    TFailureListener::Install();
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        witness_->testName = std::string(test->test_suite_name()) + "." + test->name();
        // Parameterized tests have slashes in their names, and the name becomes part of a file
        // name: "A/B.C/0" turns into "A_B.C_0".
        for (char& c : witness_->testName)
            if (c == '/') c = '_';
    }
    TFailureListener::OnFailure() = [this] { SeeFailure(); };
    EnsureApp();
    std::string reason;
    // A fatal failure here ends SetUp. gtest then skips the test body but still runs TearDown,
    // with station and list not yet set.
    ASSERT_TRUE(sim.Start(reason)) << reason;
    root = sim.Root();
    CopyDemo(root);
    std::vector<std::pair<std::string, std::string>> link = {
        {"SocketPath", sim.SocketPath()}, {"TimeoutMs", std::to_string(kPatienceMs)}, {"ReconnectMs", "100"}};
    // A setting of the derived fixture replaces the default of the same key, and a new key is
    // appended, so a default does not appear twice. StationWithoutControl returns a SocketPath
    // ending in gone.sock: that replaces the simulator's socket, while TimeoutMs and ReconnectMs
    // stay.
    for (const auto& [k, v] : LinkSettings()) {
        auto at = std::find_if(link.begin(), link.end(), [&](const auto& kv) { return kv.first == k; });
        if (at != link.end()) at->second = v;
        else link.emplace_back(k, v);
    }
    InstallLinkFiles(root, link);
    {
        TMemIniFile ini(root + "/korvane.ini");
        ini.WriteString("System", "WaitMSecEnd", "0");
        // Written after WaitMSecEnd, so a derived fixture can override that value too.
        for (const auto& [k, v] : SystemSettings()) ini.WriteString("System", k, v);
        ini.UpdateFile();
    }
    // Comes after the demo, the link files and the ini changes, so a fixture can alter what they
    // wrote, and before InitStationUnits.
    PrepareFolder();
    // the program as this build ships it; KV_OTHER_EXE: another build's, to see a test fail on it
    const char* other = std::getenv("KV_OTHER_EXE");
    // StartProgram runs the program through this link, and SetExeFileName gives the station in
    // this process the same path.
    QFile::link(other ? other : KV_KORVANE_EXE, QString::fromStdString(root + "/korvane"));
    SetExeFileName(root + "/korvane");
    // The record is global to the process; a fresh one keeps values of an earlier test out of this
    // one.
    SystemRec = TSystemRec();
    InitStationUnits();
    // The hooks capture this, so TearDown has to clear them. Questions are answered with yes, and
    // texts are collected in messages for the test to check.
    ShowMessageHook = [this](const std::string& text) { messages.push_back(text); };
    SetExceptionDisplay([this](const std::string& text) { messages.push_back(text); });
    AskYesNoHook = [](const std::string&) { return true; };
}

void StationEnv::WriteTempJob(const std::vector<std::string>& lines) {
    // the private temporary folder, as the station makes it
    const std::string temp = root + "/temp/KorvaneTemp";
    std::filesystem::create_directories(temp);
    // permissions() replaces the mode by default, so the folder ends with access for its owner
    // alone, whatever the umask gave it.
    std::filesystem::permissions(temp, std::filesystem::perms::owner_all);
    TStringList job;
    for (const std::string& line : lines) job.Add(line);
    job.SaveToFile(temp + "/tempjob.kvj");
}

void StationEnv::TearDown() {
    // The report comes first, while the window, the message line and the simulator's log can still
    // be read.
    if (HasFailure()) PrintWhatTheStationWrote();
    // SeeFailure reads list, so its handler goes before the station is destroyed.
    TFailureListener::OnFailure() = nullptr;
    if (station) station->Shutdown();
    station.reset();
    // the windows the program frees after its station, before its units end
    FreePdfHelp();
    FreeMessageWindow();
    FreeDialogAlarmWindow();
    ShowMessageHook = nullptr;
    SetExceptionDisplay(nullptr);
    AskYesNoHook = nullptr;
    DoneStationUnits();
    // The simulator stops last, so the control is still there while the station shuts down.
    sim.Stop();
}

// gtest finds this by argument-dependent lookup and prints a parameter by its language name
// instead of its raw bytes.
void PrintTo(const TStationLanguage& language, std::ostream* os) { *os << language.Name; }

const std::vector<TStationLanguage>& StationLanguages() {
    // The fields are the program's name for the language, the code sent with the simulator's
    // "lang" command, and an anchored pattern for the job list's title. The literal of the French
    // name is split because the "a" after \xA7 is a hex digit and would be read as part of the
    // escape.
    static const std::vector<TStationLanguage> languages = {
        {"Deutsch", "GR", "^Jobliste$"},
        {"English", "UK", "^Job list$"},
        {"Fran\xC3\xA7" "ais", "FR", "^Liste des travaux$"},
        {"Italiano", "IT", "^Lista lavori$"},
        {"Espanol", "SP", "^Lista de trabajos$"},
        {"Ceska", "CZ", "^Seznam zak\xC3\xA1zek$"},
    };
    return languages;
}

const TStationLanguage& StationLanguageOf(const std::string& code) {
    for (const TStationLanguage& l : StationLanguages())
        if (l.Code == code) return l;
    // An unknown code gives the first entry, Deutsch.
    return StationLanguages().front();
}

// Returns the longest piece between the "%s" places, so a test can look for a message without
// knowing the values filled in. "control_socket_%s_missing" has the pieces "control_socket_" (15
// characters) and "_missing" (8), and the first is returned. Among equally long pieces the
// earliest wins; other placeholders are treated as ordinary text.
std::string FixedWords(const std::string& text) {
    std::string longest;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find("%s", from);
        const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (piece.size() > longest.size()) longest = piece;
        if (at == std::string::npos) return longest;
        from = at + 2;
    }
}

void StationOnScreenEnv::SetUp() {
    StationEnv::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be asked
    // for here before going on.
    if (HasFatalFailure()) return;
    std::string reason;
    ASSERT_TRUE(display.Start(reason)) << reason;
}

void StationOnScreenEnv::TearDown() {
    // The program ends before the display it draws on. It is asked first and killed after
    // kPatienceMs; the last wait collects the killed process and returns at once if it has already
    // ended.
    if (program.state() != QProcess::NotRunning) {
        program.terminate();
        if (!program.waitForFinished(kPatienceMs)) program.kill();
        program.waitForFinished();
    }
    display.Stop();
    StationEnv::TearDown();
}

// The title is a pattern such as those in StationLanguages. The job list must be active before
// this returns, since callers like OpenEditorOnScreen send keys right afterwards; jobList and
// jobListRect are set for the later clicks and comparisons.
void StationOnScreenEnv::StartOnScreen(const std::string& jobListTitle) {
    ASSERT_TRUE(StartProgram(program, &display)) << program.errorString().toStdString();
    jobList = display.WaitForWindow(jobListTitle);
    ASSERT_NE(jobList, 0u) << "no window titled " << jobListTitle << "\n"
                           << program.readAllStandardError().toStdString() << display.WhatIsThere();
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList; }));
    ASSERT_TRUE(display.Geometry(jobList, jobListRect));
}

void StationOnScreenEnv::StopProgram() {
    program.terminate();
    ASSERT_TRUE(Ended(program));
}

// Gives the station in this process the size of the window measured on the display, so that widget
// positions found here also hold there. It needs StartOnScreen first, for jobListRect. The window
// state is reset because a maximised window would not keep the new size.
void StationOnScreenEnv::ShowStationAsOnScreen() {
    ASSERT_NO_FATAL_FAILURE(ShowStation());
    list->setWindowState(Qt::WindowNoState);
    list->resize(jobListRect.w, jobListRect.h);
    PumpPosted();
}

void StationEnv::CloseStation() {
    if (station) station->Shutdown();
    station.reset();
    // SeeFailure, WaitForGeneration and ProgramWritten test list for null, so it must not outlive
    // the station's window.
    list = nullptr;
}

void StationOnScreenEnv::OpenEditorOnScreen(const std::string& jobListTitle) {
    ASSERT_NO_FATAL_FAILURE(StartOnScreen(jobListTitle));
    display.Key("F1");
    editor = display.WaitForWindow("Editor");
    ASSERT_NE(editor, 0u) << "the editor did not open";
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == editor; }));
    ASSERT_TRUE(display.Geometry(editor, editorRect));
}

// The form is the global one and is not handed over to the caller. Returns null if the station
// made none; editorRect must have been measured by OpenEditorOnScreen.
TKorvaneForm* StationOnScreenEnv::ShowEditorAsOnScreen() {
    ShowStation();
    TKorvaneForm* form = KorvaneForm;
    if (!form) return nullptr;
    form->show();
    form->setWindowState(Qt::WindowNoState);
    form->resize(editorRect.w, editorRect.h);
    PumpPosted();
    return form;
}

// Opens the DIN form in this process, notes the centres of its text field and of the OK button
// relative to the editor, and closes it again with OK. ClickOnEditor can then use the points on
// the program on screen. A dinButton of 0 clicks UserButton(1).
void StationOnScreenEnv::MeasureDinForm(TKorvaneForm* form, int dinButton, QPoint& memo, QPoint& ok) {
    const auto at = [form](QWidget* w) { return w->mapTo(form, w->rect().center()); };
    form->PanelUserBtns->UserButton(dinButton + 1)->click();
    PumpPosted();
    TCodeMemo* shown = nullptr;
    // findChildren also returns memos on hidden forms, so visibility decides; the last visible one
    // is taken.
    for (TCodeMemo* m : form->findChildren<TCodeMemo*>())
        if (m->isVisible()) shown = m;
    ASSERT_NE(shown, nullptr) << "no DIN form";
    memo = at(shown);
    ok = at(form->BtnOK);
    form->BtnOK->click();
    PumpPosted();
}

// The point counts from the editor's top left corner: with the editor at (100, 50), the point (30,
// 20) is clicked at (130, 70) on the display.
void StationOnScreenEnv::ClickOnEditor(QPoint p, int button) const {
    display.Click(editorRect.x + p.x(), editorRect.y + p.y(), button);
}

QPoint StationOnScreenEnv::OnJobList(QPoint p) const { return {jobListRect.x + p.x(), jobListRect.y + p.y()}; }

int StationOnScreenEnv::CountPixels(const std::string& png, const TXDisplay::TRect& r, bool (*so)(const QColor&)) {
    const QImage shot(QString::fromStdString(png));
    int n = 0;
    // Right and bottom edges are exclusive, and points outside the picture are skipped, so a file
    // that cannot be loaded gives 0.
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
            if (shot.valid(x, y) && so(shot.pixelColor(x, y))) ++n;
    return n;
}

std::string StationOnScreenEnv::Shot(const std::string& name) {
    const std::string file = root + "/" + name + ".png";
    display.Screenshot(file);
    // The extra copy outlives the private folder. The error code is ignored, so a failed copy does
    // not fail the test.
    if (const char* dir = std::getenv("KV_PNG_DIR")) {
        std::error_code ec;
        std::filesystem::copy_file(file, std::string(dir) + "/" + name + ".png",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
    return file;
}

// The dialog is not executed: selecting and clicking act directly on its widgets. A non-editable
// combo box ignores a text it does not have, so callers check ProgramLanguage afterwards.
void ChooseLanguageInOptions(QWidget* parent, const char* language) {
    TConfiguration dlg(parent);
    auto* selector = dlg.findChild<QComboBox*>("MultLang1");
    ASSERT_NE(selector, nullptr);
    selector->setCurrentText(QString::fromUtf8(language));
    dlg.findChild<QPushButton*>("BtnOK")->click();
}

void PressKey(QWidget* fallback, int key) {
    QWidget* w = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QTest::keyClick(w, Qt::Key(key));
}

// The station owns the window and list merely points to it. The ASSERT leaves just this function,
// so callers have to check for a fatal failure themselves.
void StationEnv::ShowStation() {
    station = std::make_unique<TStation>();
    station->Create();
    list = dynamic_cast<TJobListForm2*>(station->MainWindow());
    ASSERT_NE(list, nullptr);
    list->show();
}

// Two languages are switched: the control's, which the job list follows, and the program's, chosen
// in the options. The final wait confirms that the job list still has the language after the
// second change.
void StationEnv::SpeakEverywhere(const std::string& language, QWidget* parent) {
    const auto& languages = StationLanguages();
    const auto it = std::find_if(languages.begin(), languages.end(),
                                 [&](const TStationLanguage& l) { return language == l.Name; });
    ASSERT_NE(it, languages.end()) << language;
    ASSERT_EQ(sim.Command(std::string("lang ") + it->Code), "OK");
    // the job list takes the control's word once the link is up, whenever that is
    ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == language; })) << language;
    ChooseLanguageInOptions(parent ? parent : list, language.c_str());
    ASSERT_EQ(ProgramLanguage()->Name, language);
    ASSERT_TRUE(PumpUntil([&] { return list->Translator().Language() == language; })) << language;
}

// Unlike ShowStation this returns once the link to the control is active, or with a fatal failure.
void StationEnv::StartStation() {
    ShowStation();
    if (HasFatalFailure()) return;
    list->SetWriteInterval(200);
    ASSERT_TRUE(PumpUntil([] { return DdeManager()->GetActive(); }));
}

bool StationEnv::StartProgram(QProcess& program, const TXDisplay* display) {
    auto env = display ? display->Environment() : QProcessEnvironment::systemEnvironment();
    if (!display) env.insert("QT_QPA_PLATFORM", "offscreen");
    // Added last, so a test's own variables override the display's and the offscreen platform.
    for (const auto& [key, value] : ProgramEnvironment)
        env.insert(QString::fromStdString(key), QString::fromStdString(value));
    program.setProcessEnvironment(env);
    witness_->program = &program;
    program.start(QString::fromStdString(root + "/korvane"));
    // True means that the process runs, not that the station is ready; tests wait for a further
    // sign, such as "OPEN " in the simulator's log.
    return program.waitForStarted(kPatienceMs);
}

void StationEnv::SimRunsTables(int runMs, int pulseMs, int gapMs) {
    for (const std::string& c : {std::string("kvtrans step 20"), "table run " + std::to_string(runMs),
                                 "table pulse " + std::to_string(pulseMs), "table gap " + std::to_string(gapMs),
                                 std::string("auto on")})
        ASSERT_EQ(sim.Command(c).substr(0, 2), "OK") << c;
}

// Waits until no place's document is generating, no generation is pending and the current machine
// is not busy. Running out of time is not reported, because this is a wait before shutting down
// and not a check.
void StationEnv::WaitForGeneration() {
    if (!station || !list) return;
    PumpUntil([this] {
        for (int row = 1; row <= list->GetPlaceCount(); ++row)
            if (TSelkDoc* d = list->GetDocument(row); d && d->Nc().Generating()) return false;
        return NcGenerationsPending() == 0 && !(CurrentMachine() && CurrentMachine()->NcBusy());
    });
}

bool StationEnv::ProgramWritten(int row) const {
    TSelkDoc* doc = list ? list->GetDocument(row) : nullptr;
    // The file alone is not enough, since one from an earlier generation may still exist.
    return doc && !doc->Nc().Generating() && FileExists(doc->Nc().LastNcTextName());
}

void StationEnv::FillPlace(int row, const std::string& panel, int count) {
    TypeIntoGrid(*list, row, jcName, panel);
    ASSERT_NE(list->GetDocument(row), nullptr) << list->MessageText();
    // The count is typed once the program for the panel is written, so the two entries do not
    // overlap.
    ASSERT_TRUE(PumpUntil([&] { return ProgramWritten(row); })) << "no program for " << panel;
    TypeIntoGrid(*list, row, jcCount, std::to_string(count));
    ASSERT_EQ(list->Places().GetCount(row), count);
}

void StationEnv::SwitchTableOn(int table) {
    QTest::keyClick(list, table == 1 ? Qt::Key_F2 : Qt::Key_F3);
    ASSERT_TRUE(PumpUntil([&] { return list->GetTableActive(table); }));
}

// Returns -1 when the simulator gives no value or no number. Callers must test for >= 0 before
// looking at bits, because -1 has them all set: -1 & 0x04 is 4.
int StationEnv::SimByte(int byteNo) {
    const std::string v = sim.Value("get /PLC/Datablock/Byte[c100," + std::to_string(byteNo) + "]");
    try {
        return v.empty() ? -1 : std::stoi(v);
    } catch (...) {
        return -1;
    }
}

int StationEnv::LoggedParts(int code) const {
    const std::string file = root + "/production.log";
    if (!FileExists(file)) return 0;
    TStringList log;
    log.LoadFromFile(file);
    int n = 0;
    for (int i = 0; i < log.Count(); ++i) {
        const std::vector<std::string> f = SplitJobLine(log[i]);
        // Counts lines whose twelfth field is "1". Code 0 takes them whatever their second field;
        // code 7 wants exactly "7" there. Shorter lines are passed over.
        if (f.size() > 11 && f[11] == "1" && (code == 0 || f[1] == std::to_string(code))) ++n;
    }
    return n;
}

// Returns the code the loop was ended with, or 1 when the timer ends it after kPatienceMs. The
// timer is local, so it cannot stop a later loop.
int StationEnv::RunTheLoop() {
    QTimer net;
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    net.start(kPatienceMs);
    return QCoreApplication::exec();
}

void StationEnv::ShutdownAfterTheLoop(std::unique_ptr<TSignalEnd>& end) {
    // The signal handling hears of the loop's end first and is released after the station is gone.
    // The caller's pointer is empty afterwards, and TearDown finds no station to shut down.
    end->LoopEnded();
    if (station) station->Shutdown();
    station.reset();
    list = nullptr;
    end.reset();
    RemoveMessageHooks();
    // Runs the loop briefly once more so that events still queued after the shutdown are
    // delivered; the 0 ms timer ends it.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

void StationOnScreenEnv::OpenJobFileFromMenu(const std::string& file) {
    const long long pid = program.processId();
    display.Click(jobListRect.x + 20, jobListRect.y + 10);
    // An open menu counts as a window of the program, so more than one window means it is there.
    // For the file dialog the job list must also have lost the activation, and one remaining
    // window means that the dialog has closed.
    ASSERT_TRUE(PumpUntil([&] { return display.WindowsOf(pid).size() > 1; })) << "the menu did not open";
    display.Key("Down Down Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() != jobList && display.WindowsOf(pid).size() > 1; }))
        << "no file dialog";
    display.Type(file);
    display.Key("Return");
    ASSERT_TRUE(PumpUntil([&] { return display.Active() == jobList && display.WindowsOf(pid).size() == 1; }))
        << "the file dialog stayed";
}

// The text must match exactly, including any "&" for the shortcut. A null menu gives null, so a
// call can be nested in MenuOfGroup.
QAction* ActionOf(QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Separators and hidden entries are included, a separator usually as an empty string.
std::vector<std::string> EntriesOf(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) out.push_back(a->text().toStdString());
    return out;
}

std::vector<std::string> LowerWords(const std::string& text) {
    std::vector<std::string> out;
    QString word;
    // The added blank closes a word at the end of the text. Digits and signs separate words too:
    // "Job 12-List" gives "job" and "list".
    for (const QChar c : QString::fromStdString(text).toLower() + ' ') {
        if (c.isLetter()) {
            word += c;
        } else if (!word.isEmpty()) {
            out.push_back(word.toStdString());
            word.clear();
        }
    }
    return out;
}

void TypeIntoGrid(TJobListForm2& list, int row, int col, const std::string& text) {
    QTableWidget* grid = list.Grid();
    grid->setFocus();
    // Places count from 1 and grid rows from 0, so place 1 is typed into row 0.
    grid->setCurrentCell(row - 1, col);
    TypeKeys(grid, text);
}

void TypeKeys(QWidget* fallback, const std::string& text) {
    for (const QChar ch : QString::fromStdString(text)) {
        // The focus is looked up again for each key, because the first key in a grid cell opens an
        // editor that takes the focus. Characters outside Latin-1 become 0, so the text must not
        // contain them.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
        QTest::keyClick(focus, ch.toLatin1());
    }
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fallback, Qt::Key_Return);
    PumpPosted();
}

// Plays a drag by hand: press on the file, wait for its preview, then move far enough to start the
// drag. The hook stands in for the drag's own loop and sends enter, move and drop straight to the
// target; the drop is left out if the move was not accepted.
void DragFileOnto(TJobListForm2& list, const std::string& file, QWidget* target, QPoint at) {
    QListWidget* files = list.FileList();
    const auto found = files->findItems(QString::fromStdString(file), Qt::MatchFixedString);
    ASSERT_EQ(found.size(), 1) << file;
    const QPoint from = files->visualItemRect(found[0]).center();
    QTest::mousePress(files->viewport(), Qt::LeftButton, {}, from);
    ASSERT_TRUE(
        PumpUntil([&] { return list.PreviewDocument() && !list.PreviewDocument()->Files().AktFile().empty(); }));
    TJobListForm2::ExecDragHook = [&](QDrag* drag, Qt::DropActions allowed) {
        QDragEnterEvent enter(at, allowed, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, allowed, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted()) return Qt::IgnoreAction;
        QDropEvent drop(QPointF(at), allowed, drag->mimeData(), Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        return drop.dropAction();
    };
    // pulled past the threshold: the drag starts
    const QPointF past(from + QPoint(QApplication::startDragDistance() + 2, 0));
    QMouseEvent move(QEvent::MouseMove, past, files->viewport()->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(files->viewport(), &move);
    // The hook refers to this function's locals and must be gone before it returns.
    TJobListForm2::ExecDragHook = nullptr;
    QTest::mouseRelease(files->viewport(), Qt::LeftButton, {}, from);
    PumpPosted();
}

bool Ended(QProcess& process, int ms) {
    // waitForFinished also returns false when the process has already ended, so the state is asked
    // before and after it.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms) ||
           process.state() == QProcess::NotRunning;
}

int ProductionLogLines(TJobListForm2& list) {
    const std::string f = list.Run().LogFileName();
    // Lines may still be on their way to the file, so the count waits for the log to settle. No
    // name or no file counts as 0.
    EXPECT_TRUE(PumpUntil([&] { return list.Run().LogSettled(); }));
    if (f.empty() || !FileExists(f)) return 0;
    TStringList l;
    l.LoadFromFile(f);
    return l.Count();
}

// Gives a screen point 50 units inside a panel lying at the stop. A stop at (1000, 0) with EdgeX 2
// and EdgeY 0 leads to (950, 50) in table coordinates, which the view then converts; edge values
// other than 2 go in the positive direction.
TPoint InsideStop(TJobListForm2& list, int row) {
    const TEdgeRec& stop = list.GetPlace(row)->Edge;
    TVektor inside = stop.Pos;
    inside.x += stop.EdgeX == 2 ? -50 : 50;
    inside.y += stop.EdgeY == 2 ? -50 : 50;
    TPoint at;
    list.Picture().View().WorldToScreen(inside, at);
    return at;
}

void AddText(TShownTexts& out, const std::string& where, const QString& text) {
    if (!text.trimmed().isEmpty()) out[where] = text.toStdString();
}

void CollectActions(TShownTexts& out, const std::string& where, const QList<QAction*>& actions) {
    int n = 0;
    for (QAction* a : actions) {
        // Skipped actions are counted too, so an entry keeps its key when others are hidden or
        // shown.
        const std::string here = where + "/action" + std::to_string(n++);
        if (a->isSeparator() || !a->isVisible()) continue;
        AddText(out, here, a->text());
        if (QMenu* sub = a->menu()) CollectActions(out, here, sub->actions());
    }
}

// Walks the widget tree and files each text under a path of class names and numbers. The path does
// not contain the text, so the same place can be found again when its wording changes.
void CollectTexts(TShownTexts& out, QWidget* w, const std::string& where) {
    if (w->isWindow()) AddText(out, where + "#title", w->windowTitle());
    if (auto* l = qobject_cast<QLabel*>(w)) AddText(out, where, l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) AddText(out, where, b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) AddText(out, where, g->title());
    if (auto* t = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < t->count(); ++i) AddText(out, where + "#tab" + std::to_string(i), t->tabText(i));
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->model())
        for (int i = 0; i < h->count(); ++i)
            if (!h->isSectionHidden(i))
                AddText(out, where + "#head" + std::to_string(i), h->model()->headerData(i, h->orientation()).toString());
    if (qobject_cast<QMenuBar*>(w)) CollectActions(out, where, w->actions());
    else if (!qobject_cast<QMenu*>(w)) CollectActions(out, where + "#own", w->actions());
    int n = 0;
    for (QObject* o : w->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        // every page of a tabbed form, not just the one in front
        if (!c || c->isWindow() || (c->isHidden() && !qobject_cast<QStackedWidget*>(w))) continue;
        CollectTexts(out, c, where + "/" + c->metaObject()->className() + std::to_string(n++));
    }
}

}  // namespace kv::test
