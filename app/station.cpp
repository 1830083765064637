#include "app/station.h"

#include "formkit/qtlang.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMainWindow>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "app/globalstore.h"
#include "app/signalend.h"
#include "app/sinumerikdata.h"
#include "app/standins.h"
#include "app/transferwnd.h"
#include "document/selkdocs.h"
#include "editor/korvaneform.h"
#include "foundation/fastini.h"
#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "foundation/executor.h"
#include "foundation/filewords.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "foundation/msgtext.h"
#include "operator/alarmlist.h"
#include "operator/config/feditcfg.h"
#include "operator/config/finfo.h"
#include "operator/config/fncini.h"
#include "operator/ddemodul.h"
#include "operator/fmanual2.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/dconsolemodule.h"
#include "operator/modules/modulestart.h"
#include "operator/plcstate.h"
#include "operator/stationwindow.h"

namespace kv {

namespace {

struct TSlotInfo {
    const char* ClassName;
    const char* Caption;  // of a stand-in window; none for other parts
};

const TSlotInfo kSlots[cStationParts] = {
    {"TGlobalStore", nullptr},
    {"TDdeManagerX", nullptr},
    {"TSelkDoc", nullptr},
    {"TConsoleModule", nullptr},
    {"TBarcodeModul", nullptr},
    {"TZLaserX", nullptr},
    {"TJobListForm2", "Jobliste"},
    {"TSinumerikDataModule", nullptr},
    {"TKorvaneForm", "Korvane 32 Editor"},
    {"THandbetrieb2", "Korvane 32 Handbetrieb"},
    {"TTransferForm", "Transfer"},
    {"TAktuell", nullptr},
    {"TAktuellStart", nullptr},
    {"TAktuellAbstand", nullptr},
    {"TAktuellRadius", nullptr},
    {"TAktuellKonEl", nullptr},
    {"TAktuellBohrung", nullptr},
    {"TKoordinatenAbs", nullptr},
    {"TKoordinatenRel", nullptr},
    {"TKoordinatenPol", nullptr},
    {"TShowPic", nullptr},
    {"TAlarmListFormX", "Alarmliste"},
    {"TPLCStateFormX", "PLC"},
    {"THKNImport", nullptr},
    {"TAlphaCAM_Importer", nullptr},
};

// How long the control may still take to answer when the window is closed
// while the link waits, and how often the close is tried again meanwhile.
constexpr int cCloseGraceMs = 500;
constexpr int cCloseRetryMs = 20;

// Runs the station's close query when the main window is asked to close.
class TCloseFilter : public QObject {
public:
    explicit TCloseFilter(TStation& station) : station_(station) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || watched != station_.MainWindow()) return false;
        // the link waits for the control with events running: what the wait
        // returns to must still exist, so the window goes once the wait is over,
        // and the control gets only a short while more to answer
        if (const std::shared_ptr<IDdeManager> link = DdeManager(); link->Waiting()) {
            link->Hurry(cCloseGraceMs);
            event->ignore();
            QPointer<QWidget> w = station_.MainWindow();
            QTimer::singleShot(cCloseRetryMs, this, [w] {
                if (w) w->close();
            });
            return true;
        }
        bool ok = false;
        Guarded("CloseQuery", true, [&] { ok = station_.CloseQuery(); });
        if (!ok) {
            event->ignore();
            return true;
        }
        // closing the main window ends the program, whatever else is open
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        return false;
    }

private:
    TStation& station_;
};

TPartFactory StandInPart(TStationSlot slot) {
    return [slot](TStation&) { return OwnPart(std::make_unique<TStandInPart>(StationClassName(slot))); };
}

// The serial modules exist when their settings section does; a stand-in otherwise.
TPartFactory ModulePart(TStationSlot slot, std::function<std::shared_ptr<void>()> start) {
    return [slot, start](TStation& s) {
        TStationPart p;
        p.Owner = start();
        return p.Owner ? p : StandInPart(slot)(s);
    };
}

}  // namespace

const char* StationClassName(TStationSlot slot) { return kSlots[int(slot)].ClassName; }

TStationFactories DefaultStationFactories() {
    TStationFactories f;
    for (int i = 0; i < cStationParts; ++i) f[size_t(i)] = StandInPart(TStationSlot(i));
    auto set = [&f](TStationSlot s, TPartFactory make) { f[size_t(s)] = std::move(make); };
    set(TStationSlot::GlobalStore, [](TStation&) {
        // the configuration editor's Extras menu is the station's
        TEditCfg::BuildExtrasMenuHook = [](QMenu* menu) {
            if (GlobalStore) GlobalStore->BuildExtrasMenu(menu);
        };
        return OwnPart(std::make_unique<TGlobalStore>());
    });
    set(TStationSlot::DdeManagerX, [](TStation&) { return OwnPart(std::make_unique<TDdeManagerX>()); });
    // consoles and cups of the tables; the job list publishes itself to it
    set(TStationSlot::ConsoleModule, [](TStation&) { return OwnPart(std::make_unique<TConsoleModule>()); });
    set(TStationSlot::BarcodeModul, ModulePart(TStationSlot::BarcodeModul, [] { return StartBarcodeModul(); }));
    set(TStationSlot::ZLaserX, ModulePart(TStationSlot::ZLaserX, [] { return StartZLaserModul(); }));
    set(TStationSlot::JobList, [](TStation& s) {
        std::unique_ptr<TJobListForm2> form(new TJobListForm2(s.Get<TConsoleModule>(TStationSlot::ConsoleModule)));
        TJobListForm2* list = form.get();
        // Extras is built whenever the window's texts are translated, the first
        // time while it is made: in the language it shows (its control may
        // have named one by then)
        auto built = std::make_shared<bool>(false);
        form->OnTranslatedHook = [list, built] {
            *built = true;
            if (GlobalStore) GlobalStore->BuildExtrasMenu(list->MenuOfGroup(98));
        };
        form->Create();
        // texts not translated (a language the forms do not know) are the program's
        if (!*built && GlobalStore) GlobalStore->BuildExtrasMenu(form->MenuOfGroup(98));
        form->OnBackup = [] {
            if (GlobalStore) GlobalStore->Backup();
        };
        form->OnRestore = [] {
            if (GlobalStore) GlobalStore->Restore();
        };
        form->OnAbout = [] { ShowAboutBox(); };
        if (GlobalStore) {
            form->StateIni = [] { return GlobalStore ? &GlobalStore->KorvaneStoreIni() : nullptr; };
            form->LoadState();
        }
        IStationMainWindow* main = form.get();
        TJobListForm2* jobList = form.get();
        TStationPart p = OwnPart(std::move(form));
        p.Main = main;
        p.CloseQuery = [jobList] { return jobList->ConfirmClose(); };
        return p;
    });
    set(TStationSlot::SinumerikDataModule,
        [](TStation& s) { return OwnPart(std::make_unique<TSinumerikDataModule>(s.MainWindow())); });
    set(TStationSlot::SelkDoc, [](TStation&) {
        // The editor's own document, for the whole run.
        TStationPart p;
        SelkDoc = new TSelkDoc();
        p.Owner = std::shared_ptr<TSelkDoc>(SelkDoc, [](TSelkDoc* d) {
            if (SelkDoc == d) SelkDoc = nullptr;
            delete d;
        });
        return p;
    });
    set(TStationSlot::KorvaneForm, [](TStation& s) {
        auto* editor = new TKorvaneForm();
        KorvaneForm = editor;
        if (GlobalStore) {
            GlobalStore->BuildExtrasMenu(editor->MExtras);
            editor->OnTranslatedHook = [editor] {
                if (GlobalStore) GlobalStore->BuildExtrasMenu(editor->MExtras);
            };
            editor->StateIni = [] { return GlobalStore ? &GlobalStore->KorvaneStoreIni() : nullptr; };
        }
        editor->OnBackup = [] {
            if (GlobalStore) GlobalStore->Backup();
        };
        editor->OnRestore = [] {
            if (GlobalStore) GlobalStore->Restore();
        };
        editor->OnFullScreenBounds = &TGlobalStore::MakeFullScreen;
        editor->OnOptions = [editor] { ShowOptionsDialog(editor); };
        editor->OnAbout = [editor] { ShowAboutBox(editor); };
        editor->OnHelpTopics = [editor] {
            const std::string failure = ShowApplicationHelp(intptr_t(editor->winId()));
            if (!failure.empty()) ReportFailure(nullptr, failure, true);
        };
        editor->LoadState();
        QWidget* main = s.MainWindow();
        editor->OnShowJobList = [main] {
            if (main) TSoftKeyForm2::ShowOperatorForm(main);
        };
        if (auto* jobList = dynamic_cast<TJobListForm2*>(main)) {
            jobList->OnShowEditor = [editor] { TGlobalStore::ShowFullScreen(editor); };
        }
        TJobListForm2::EditJobDocumentHook = [editor](TSelkDoc* doc, std::function<void(QWidget*, TSelkDoc*)> closed) {
            editor->OnEditDone = [closed](TKorvaneForm* e, TSelkDoc* d) {
                if (closed) closed(e, d);
            };
            editor->EditJobDocument(doc);
        };
        editor->AttachDocument(SelkDoc);
        editor->NewFile();
        TStationPart p;
        p.Object = editor;
        p.Window = editor;
        p.Owner = std::shared_ptr<TKorvaneForm>(editor, [main](TKorvaneForm* e) {
            TJobListForm2::EditJobDocumentHook = nullptr;
            if (auto* jobList = dynamic_cast<TJobListForm2*>(main)) jobList->OnShowEditor = nullptr;
            delete e;
        });
        p.CloseQuery = [editor] { return editor->SaveQuery(); };
        return p;
    });
    set(TStationSlot::Handbetrieb, [](TStation& s) {
        std::unique_ptr<THandbetrieb2> form(new THandbetrieb2());
        form->Create();
        QWidget* main = s.MainWindow();
        form->OnShowJobList = [main] { TSoftKeyForm2::ShowOperatorForm(main); };
        if (auto* jobList = dynamic_cast<TJobListForm2*>(main)) {
            THandbetrieb2* manual = form.get();
            jobList->OnShowManual = [manual] { TGlobalStore::ShowFullScreen(manual); };
        }
        return OwnPart(std::move(form));
    });
    set(TStationSlot::TransferForm, [](TStation&) { return OwnPart(std::make_unique<TTransferWindow>()); });
    set(TStationSlot::AlarmList, [](TStation&) { return OwnPart(std::make_unique<TAlarmListFormX>()); });
    set(TStationSlot::PLCState, [](TStation&) { return OwnPart(std::make_unique<TPLCStateFormX>()); });
    return f;
}

TStation::TStation(TStationFactories factories) : factories_(std::move(factories)) {}

TStation::~TStation() {
    SetExceptLogRefusalHook(nullptr);  // the windows that would tell it go now
    SetIniNoticeHook(nullptr);
    TakeIniNotices();  // what still waits goes to the log
    for (int i = cStationParts - 1; i >= 0; --i) Free(TStationSlot(i));
}

void TStation::Create() {
    // what cannot be loaded or saved meanwhile waits to be named over the windows
    TIniNoticeScope notices;
    // Qt's own dialogs and the message boxes speak the station's language.
    InstallProgramTranslation();
    try {
        for (int i = 0; i < cStationParts; ++i) {
            const auto slot = TStationSlot(i);
            if (factories_[size_t(i)]) parts_[size_t(i)] = factories_[size_t(i)](*this);
            if (!Exists(slot)) continue;
            Trail.push_back(std::string("+") + StationClassName(slot));
            if (slot == TStationSlot::JobList) InstallCloseFilter();
        }
    } catch (...) {
        for (int i = cStationParts - 1; i >= 0; --i) Free(TStationSlot(i));
        throw;
    }
    // what could not be loaded or saved while the parts were made is named
    // once the windows show (the log has it)
    std::string said = SettingsLoadFault();
    for (const std::string& text : TakeIniNotices()) AddParagraph(said, text);
    std::string logFile, logWhy;
    // said once, in the station's words; a log that stops later is told when it stops
    if (ExceptLogProblem(logFile, logWhy)) AddParagraph(said, ExceptLogNotWrittenText(logFile, logWhy));
    SetExceptLogRefusalHook([](const std::string& text) {
        MainExecutor()->Post([text] { ReportFailure(nullptr, text, true); });
    });
    // a file refused later (a palette loaded, a language chosen) is told as it comes
    SetIniNoticeHook([] {
        MainExecutor()->Post([] {
            std::string later;
            for (const std::string& text : TakeIniNotices()) AddParagraph(later, text);
            if (!later.empty()) ReportFailure(nullptr, later, true);
        });
    });
    if (!said.empty()) QTimer::singleShot(0, qApp, [said] { ReportFailure(nullptr, said, true); });
}

void TStation::InstallCloseFilter() {
    QWidget* w = MainWindow();
    if (!w) return;
    closeFilter_ = std::make_unique<TCloseFilter>(*this);
    w->installEventFilter(closeFilter_.get());
}

void TStation::Free(TStationSlot slot) {
    TStationPart& p = parts_[size_t(slot)];
    if (!p.Owner) return;
    if (slot == TStationSlot::JobList && p.Window && closeFilter_) p.Window->removeEventFilter(closeFilter_.get());
    auto owner = std::move(p.Owner);
    p = TStationPart();
    owner.reset();
    Trail.push_back(std::string("-") + StationClassName(slot));
}

bool TStation::CloseQuery() {
    if (closing_) return true;
    // 1. decide before anything is torn down
    if (DdeManager()->Transferring()) {
        ReportFailure("CloseQuery", GetStringOr("transfer_running", "Eine Übertragung läuft: Korvane kann jetzt nicht beendet werden."), true);
        return false;
    }
    for (int i = cStationParts - 1; i >= 0; --i)
        if (parts_[size_t(i)].CloseQuery && !parts_[size_t(i)].CloseQuery()) return false;

    IStationMainWindow* main = Main();
    // 2. both tables off, and the operator bytes out while the link still talks
    if (main) SwitchTablesOff(*main);
    // 3. the control link ends its conversations
    DdeManager()->SetActive(false);
    if (DdeManager()->GetActive()) {
        if (main) main->BlockPLCWrite(false);
        ReportFailure("CloseQuery", GetStringOr("link_still_active", "Die Verbindung zur Steuerung lässt sich nicht beenden: Korvane bleibt offen."), true);
        return false;
    }
    // 4. decided: the windows go
    closing_ = true;
    if (main) main->DetachViews();
    for (TStationSlot s : {TStationSlot::PLCState, TStationSlot::AlarmList, TStationSlot::KorvaneForm,
                           TStationSlot::Handbetrieb})
        Free(s);
    return true;
}

void TStation::SwitchTablesOff(IStationMainWindow& main) {
    main.BlockPLCWrite(true);
    // what the control finished so far is counted while the tables are still on
    main.SwitchTablesOff();
    if (!DdeManager()->GetActive()) return;
    auto write = [this, &main] {
        bool written = false;
        for (int n = 0; n < FlushAttempts && !written; ++n) {
            if (n > 0) QThread::msleep(static_cast<unsigned long>(FlushPauseMs));
            written = main.WritePLCBytes();
        }
        if (!written) WriteExceptLog("Shutdown: the operator bytes could not be written to the PLC");
    };
    write();
    // a part that ended before the control took the switch-off is held by it
    // still: the last look takes it, and the control hears that it was taken
    // (else the next start would take it once more)
    if (main.ReadFinishedParts()) write();
}

void TStation::Shutdown() {
    if (!closing_) {
        // ended without the close query (a signal): the tables still go off
        closing_ = true;
        if (IStationMainWindow* main = Main()) SwitchTablesOff(*main);
        DdeManager()->SetActive(false);
    }
    // a signal during the wait ends it at once
    const int came = EndSignals();
    Guarded("ShowShutdown", false, [came] {
        ShowShutdown([came](int32_t ms) {
            if (WaitWithoutEndSignal(ms, came)) return true;
            WriteExceptLog("Shutdown: the wait was ended by a signal");
            return false;
        });
    });
    // the settings are written while every window still exists
    try {
        WriteBackSettings();
    } catch (const std::exception& e) {
        ReportWriteFailure(Ini ? Ini->FileName() : std::string("settings"), e.what());
    }
    for (int i = cStationParts - 1; i >= 0; --i) Free(TStationSlot(i));
    closeFilter_.reset();
}

}  // namespace kv
