#include "app/korvane.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "app/signalend.h"
#include "app/singleinst.h"
#include "app/station.h"
#include "document/dxf/kvdxfexport.h"
#include "document/dxf/kvdxfimportbase.h"
#include "document/import/alphacam.h"
#include "document/selkdocs.h"
#include "editor/forms/formbase.h"
#include "editor/forms/itemforms.h"
#include "formkit/msgbox.h"
#include "formkit/qtlang.h"
#include "formkit/speakingapp.h"
#include "foundation/executor.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/msgtext.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/hourglass.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/refusedfiles.h"
#include "foundation/speech.h"
#include "foundation/sinumerikstuff.h"
#include "items/itemunits.h"
#include "machine/jobthread.h"
#include "machine/m_master.h"
#include "machine/maschine.h"
#include "machine/multitool.h"
#include "operator/config/feditcfg.h"
#include "operator/fdlgalarmwnd.h"
#include "operator/modules/fbackup.h"
#include "operator/modules/fhknimport.h"
#include "operator/modules/frestore.h"
#include "operator/fmessagewnd.h"
#include "operator/fpdfhelp.h"
#include "operator/stationwindow.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"

namespace kv {

namespace {

// The windows the operator worked in, the latest last. A message raised while
// no window is active (a file dialog has just closed and is gone) goes back
// to the latest of them still shown, so the main window does not come to the
// front over the window whose action raised it.
std::vector<QPointer<QWidget>>& ActiveWindows() {
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}
QMetaObject::Connection g_FocusWindowWatch;
constexpr size_t kActiveWindowsKept = 16;

void WatchActiveWindow() {
    QObject::disconnect(g_FocusWindowWatch);
    g_FocusWindowWatch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* window) {
        if (!window) return;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->windowHandle() != window) continue;
            auto& list = ActiveWindows();
            list.erase(std::remove_if(list.begin(), list.end(), [w](const QPointer<QWidget>& p) { return !p || p == w; }),
                       list.end());
            list.emplace_back(w);
            if (list.size() > kActiveWindowsKept) list.erase(list.begin());
            return;
        }
    });
}

QWidget* DialogParent() {
    if (QWidget* w = QApplication::activeWindow()) return w;
    const auto& list = ActiveWindows();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (*it && (*it)->isVisible()) return *it;
    return Station ? Station->MainWindow() : nullptr;
}

}  // namespace

std::string ProgramFileFromArgv0(const char* argv0) {
    const std::string a = argv0 ? argv0 : "";
    if (a.find('/') == std::string::npos) return GetExeName();
    return QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromStdString(a))).toStdString();
}

void InitStationUnits() {
    InitGlobalUnits();
    SinumerikStuffInit();
    // the multi-tool recipes, read once the settings name their file
    InitWorkList();
    RegisterKonturenClasses();
    InitItemUnits();
    // the unit names of formulas ("5mm") from the configuration's UNITS.DEF
    InitDocumentUnit();
    // forms and script classes stay registered for the life of the process
    if (ItemFormRegistry().Count() == 0) RegisterItemForms();
    RegisterScriptBindings(ScriptRegistry::Global());  // a second call registers nothing
    RegisterDxfExport();
    RegisterMasterMachine();
    InstallMachineConfigEditor();
    RegisterBackupDialog();
    RegisterRestoreDialog();
    // the exchange formats the documents read besides their own
    RegisterDxfImport();
    RegisterAlphaCamImport();
    RegisterHknImportDialog();
}

void DoneStationUnits() {
    UnregisterHknImportDialog();
    MachineConfigEditHook = nullptr;
    UnregisterRestoreDialog();
    UnregisterBackupDialog();
    // the worker ends before the machine and the items it may still use
    DoneGlobalJobThread();
    DoneDocumentUnit();
    DoneItemUnits();
    DoneWorkList();
    DoneMachineUnit();
    // the files refused at load that writers left as they were, said once at
    // the end, while the station's language is still there
    SayRefusedFilesKept();
    DoneGlobalUnits();
}

namespace {
TMessageBoxes g_Boxes = TMessageBoxes::All;
bool g_Defer = false;
// each text with the language it was said in: the box that shows it later
// speaks that language, whatever the window speaks by then
struct TDeferred {
    TBoxKind Kind;
    std::string Text, Language;
};
std::vector<TDeferred> g_Deferred;

bool BoxesShown(bool question) {
    return g_Boxes == TMessageBoxes::All || (question && g_Boxes == TMessageBoxes::QuestionsOnly);
}

// True when the box is not shown now: the text goes to the terminal instead,
// or waits for the station's window.
bool SaidWithoutBox(const std::string& text, TBoxKind kind, bool question = false) {
    if (BoxesShown(question)) {
        if (!g_Defer || question) return false;
        g_Deferred.push_back({kind, text, SpokenLanguage()});
        return true;
    }
    std::fprintf(stderr, "Korvane: %s\n", text.c_str());
    return true;
}
}  // namespace

void DeferMessages() { g_Defer = true; }

void ShowDeferredMessages() {
    g_Defer = false;
    std::vector<TDeferred> texts;
    texts.swap(g_Deferred);
    // one box a language, in the order they came; each text once
    std::vector<std::string> languages, once;
    for (const TDeferred& d : texts)
        if (std::find(languages.begin(), languages.end(), d.Language) == languages.end())
            languages.push_back(d.Language);
    for (const std::string& language : languages) {
        std::string all;
        // the box is of the gravest kind among them
        TBoxKind kind = TBoxKind::Information;
        for (const TDeferred& d : texts) {
            if (d.Language != language || std::find(once.begin(), once.end(), d.Text) != once.end()) continue;
            once.push_back(d.Text);
            AddParagraph(all, d.Text);
            if (int(d.Kind) > int(kind)) kind = d.Kind;
        }
        if (all.empty() || SaidWithoutBox(all, kind)) continue;
        InSpeech(MakeSpeech(language), [&] { ShowBox(DialogParent(), kind, all); });
    }
}

void InstallMessageHooks() {
    g_Boxes = TMessageBoxes::All;
    // the boxes the forms show themselves follow the same switch
    BoxesShownHook = BoxesShown;
    WatchActiveWindow();
    ShowMessageHook = [](const std::string& text) {
        if (SaidWithoutBox(text, TBoxKind::Information)) return;
        ShowBox(DialogParent(), TBoxKind::Information, text);
    };
    AskYesNoHook = [](const std::string& text) {
        // unasked is no: nothing is done that was not confirmed
        if (SaidWithoutBox(text + " - no", TBoxKind::Question, true)) return false;
        return ShowBox(DialogParent(), TBoxKind::Question, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    IniWriteFailedHook = [](const std::string& file, const std::string& message) {
        const std::string text = WriteFailureText(file, message);
        if (SaidWithoutBox(text, TBoxKind::Warning)) return;
        ShowBox(DialogParent(), TBoxKind::Warning, text);
    };
    // What a job reports on the main thread (a program refused, a file not
    // written) reaches the operator, not only the terminal.
    SetExceptionDisplay([](const std::string& text) {
        if (SaidWithoutBox(text, TBoxKind::Error)) return;
        ShowBox(DialogParent(), TBoxKind::Error, text);
    });
}

void SetMessageBoxes(TMessageBoxes shown) { g_Boxes = shown; }

void RemoveMessageHooks() {
    g_Defer = false;
    g_Deferred.clear();
    QObject::disconnect(g_FocusWindowWatch);
    ActiveWindows().clear();
    ShowMessageHook = nullptr;
    AskYesNoHook = nullptr;
    IniWriteFailedHook = nullptr;
    SetExceptionDisplay(nullptr);
    BoxesShownHook = nullptr;
}

void SetApplicationTitle() { QApplication::setApplicationName("Korvane"); }

namespace {

// The open files the station needs at the least: the display's connection,
// Qt's event and notification handles, fonts, the link's socket, the files of
// a job and the NC worker's files together. Below it Qt fails at its start.
constexpr rlim_t cMinOpenFiles = 64;

// Raises the soft limit of open files to the hard one, as servers do; the
// limit it reached.
rlim_t RaiseOpenFileLimit() {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return RLIM_INFINITY;  // nothing to go by: try
    if (lim.rlim_cur != lim.rlim_max) {
        rlimit raised = lim;
        raised.rlim_cur = lim.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
    }
    return lim.rlim_cur;
}

}  // namespace

int KorvaneMain(int argc, char** argv) {
    // before anything opens a file
    const rlim_t openFiles = RaiseOpenFileLimit();
    // a terminating signal ends the station cleanly from here on
    CatchEndSignals();
    SetExeFileName(ProgramFileFromArgv0(argc > 0 ? argv[0] : nullptr));
    if (openFiles < cMinOpenFiles) {
        // said before Qt starts, which would fail without a word
        const std::string text = "Korvane cannot start: it may open only " + std::to_string(openFiles) +
                                 " files at once (the limit of open files, ulimit -n), and it needs " +
                                 std::to_string(cMinOpenFiles) + ".";
        std::fprintf(stderr, "%s\n", text.c_str());
        WriteExceptLog(text);
        return 2;
    }
    // 2. one station per installation: a second start hands over and ends,
    // without a display of its own
    auto instance = std::make_unique<TSingleInstance>(cApplicationTitle, GetExePath());
    std::string reason;
    const bool first = instance->TryLock(reason);
    if (!first && reason.empty()) {
        QCoreApplication core(argc, argv);
        const bool taken = instance->HandOver(QCoreApplication::arguments().mid(1).join(' ').toStdString());
        instance.reset();  // while the application object exists
        // the person who started it is told what became of the start
        if (taken)
            std::fprintf(stderr, "Korvane is already running in %s; that station was brought to the front.\n",
                         GetExePath().c_str());
        else
            std::fprintf(stderr, "Korvane is already running in %s; it did not answer, so it was not brought to the front.\n",
                         GetExePath().c_str());
        return 0;
    }
    if (!first) std::fprintf(stderr, "Korvane: %s; starting without the single-instance test.\n", reason.c_str());

    TSpeakingApplication app(argc, argv);
    // 1. the title
    SetApplicationTitle();
    SetMainThread();
    PrepareExceptLog();
    if (first && !instance->Listen(reason)) std::fprintf(stderr, "Korvane: %s\n", reason.c_str());
    // a signal while the station is made ends it before its window shows
    TSignalEnd signalEnd(nullptr);

    int rc = 0;
    bool unitsStarted = false;
    try {
        std::optional<TIniNoticeScope> startNotices(std::in_place);
        std::optional<TIniSideWrites> startWrites(std::in_place);
        // what the start has to say waits for the window: a box before it
        // would hold the station without one
        InstallMessageHooks();
        DeferMessages();
        InitStationUnits();
        unitsStarted = true;
        // 3. the start-up pause (a signal ends it)
        StartupPause([](int32_t ms) { WaitWithoutEndSignal(ms, 0); });

        // 4. the parts in their order, then the message loop
        {
            TStation station;
            Station = &station;
            bool made = false;
            if (EndSignals() == 0) {
                try {
                    station.Create();
                    made = true;
                } catch (const std::exception& e) {
                    Station = nullptr;
                    startWrites.reset();
                    startNotices.reset();
                    ShowDeferredMessages();
                    if (EndSignals() == 0) {
                        ShowBox(nullptr, TBoxKind::Error, e.what());
                        std::fprintf(stderr, "Korvane: %s\n", e.what());
                    }
                    if (!signalEnd.Signalled() && EndSignals() == 0) rc = 1;
                }
            }
            startWrites.reset();
            startNotices.reset();
            if (made && EndSignals() == 0) {
                QPointer<QWidget> main = station.MainWindow();
                if (IStationMainWindow* m = station.Main(); m && HasRegie) m->SetExitEnabled(false);
                // a hand-over may still arrive while the parts go
                instance->OnHandOver = [main](const std::string&) {
                    if (!main) return;
                    if (main->isMinimized()) main->showNormal();
                    main->show();
                    main->raise();
                    main->activateWindow();
                };
                // a terminating signal closes the main window as the operator
                // would, and ends the station whatever box is open
                signalEnd.SetMainWindow(main);
                // the start's messages in one box over the window, before the
                // first activation connects to the control (a box opened while
                // the link waits for the control would hold its wait)
                QTimer::singleShot(0, qApp, [] { ShowDeferredMessages(); });
                if (main) main->show();
                rc = app.exec();
            } else if (made) {
                // ended by a signal before its window showed: nothing to ask
                SetMessageBoxes(TMessageBoxes::None);
            }
            signalEnd.LoopEnded();
            ShowDeferredMessages();
            // 5. and 6. the shutdown wait, the settings, the parts in reverse order
            if (made) station.Shutdown();
            Station = nullptr;
            instance->OnHandOver = nullptr;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Korvane: %s\n", e.what());
        rc = 1;
    }
    // the end of the units in every case, while the application object
    // exists: nothing runs Qt after it is gone
    try {
        FreePdfHelp();
        FreeMessageWindow();
        FreeDialogAlarmWindow();
        RemoveMessageHooks();
        if (unitsStarted) DoneStationUnits();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Korvane: %s\n", e.what());
        rc = 1;
    }
    instance.reset();
    return rc;
}

}  // namespace kv
