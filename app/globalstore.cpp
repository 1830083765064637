/*
 * Prepares what the station shares at its start and handles three things later: commands from a
 * menu file, full-screen windows, and backup or restore. The constructor publishes the object
 * through GlobalStore as its last step, and the destructor takes that pointer and the length-unit
 * handlers back. An Extras entry runs from its action's tag through the menu's stored command list
 * to checks on the program file, and only then to StartProcess. A restore remembers the settings'
 * language, lets the hook do its work, and in RestoreDone reads the settings again, sends machine
 * data to the control and tells the listeners.
 */
#include "app/globalstore.h"

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "formkit/maxform.h"
#include "foundation/fastini.h"
#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/guarded.h"
#include "foundation/hourglass.h"
#include "foundation/kv_common.h"
#include "foundation/speech.h"
#include "foundation/lengunits.h"
#include "foundation/msgtext.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "machine/multitool.h"
#include "operator/modules/backuphooks.h"
#include "operator/modules/restoredata.h"
#include "foundation/writeplace.h"
#include "foundation/picturefile.h"

namespace kv {

TGlobalStore::TGlobalStore() {
    setObjectName("GlobalStore");
    // Held as a replaceable function; the default starts the program detached, so the station
    // neither waits for it nor learns its exit code.
    StartProcess = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    // 1.-3. listeners, machine list (before any other form exists), commands
    ReadMachineList();
    // 4. both length units broadcast their changes
    for (TLengUnit* unit : {&g_LengUnit, &g_EditLengUnit})
        unit->SetOnChange([this](TObject* sender) { LengUnitChanged(sender); });
    // 5. splash pictures
    if (ShowSplash) PrepareSplash();
    // 6. the program's own temporary files of an earlier run
    UsePrivateTempDir();
    // An empty privateTemp_ means the folder could not be used, so nothing is swept. The sweep
    // belongs to the start alone: RestoreDone also calls UsePrivateTempDir, but by then this run's
    // own files may lie there.
    if (!privateTemp_.empty()) SweepLeftovers(privateTemp_, TLeftovers::OfRuns);
    GlobalStore = this;
}

TGlobalStore::~TGlobalStore() {
    if (GlobalStore == this) GlobalStore = nullptr;
    // Both handlers capture this object, so they must be gone before it is, or the next unit
    // change would call into a destroyed store.
    for (TLengUnit* unit : {&g_LengUnit, &g_EditLengUnit}) unit->SetOnChange(nullptr);
    storeIni_.reset();
}

// --- splash -------------------------------------------------------------------------------

void TGlobalStore::PrepareSplash() {
    const std::string exePath = GetExePath();
    // Each name falls back to the one before it. With only Splash=A.bmp set, lo and hi both become
    // A.bmp, the two paths are equal, and the picture is read once and shared.
    const std::string splash = Ini->ReadString("System", "Splash", "KV_Splash.bmp");
    const std::string lo = Ini->ReadString("System", "SplashLo", splash);
    const std::string hi = Ini->ReadString("System", "SplashHi", lo);
    SplashLoFile = MakeAbsolutePath(lo, exePath);
    SplashHiFile = MakeAbsolutePath(hi, exePath);
    if (!FileExistsResolved(SplashHiFile)) SplashHiFile = SplashLoFile;
    // each picture from its own file, one file read once (missing files load nothing)
    PictureLoRes = QPixmap::fromImage(ReadPicture(ResolvePath(SplashLoFile)));
    PictureHiRes = SplashHiFile == SplashLoFile ? PictureLoRes
                                                : QPixmap::fromImage(ReadPicture(ResolvePath(SplashHiFile)));
}

// --- KORVANE.CFG ----------------------------------------------------------------------------

TMyIniFile& TGlobalStore::KorvaneStoreIni() {
    // Created at the first call and kept until the store goes, so the folder is chosen once; a
    // later change of folder rights or settings does not move the file.
    if (!storeIni_) {
        std::string folder = GetExePath();
        if (!FolderWritable(ResolvePath(folder)) && Ini)
            folder = ExtractFileDir(ResolvePath(Ini->FileName()));
        storeIni_ = std::make_unique<TMyIniFile>(MakeAbsolutePath("KORVANE.CFG", folder), false);
    }
    return *storeIni_;
}

// --- length units --------------------------------------------------------------------------------

void TGlobalStore::LengUnitChanged(TObject* sender) {
    // A null sender or one that is no length unit is ignored.
    if (auto* unit = dynamic_cast<TLengUnit*>(sender)) unit->NotifySubscribers();
}

// --- full screen ------------------------------------------------------------------------------------

void TGlobalStore::MakeFullScreen(QWidget* form) {
    // the client area covers the screen's available area by itself, so that no
    // window manager is needed; where there is one, the maximised state keeps it
    FillAvailableArea(form);
}

void TGlobalStore::ShowFullScreen(QWidget* form) {
    if (!form) return;
    // Sized before it is shown, so the form does not first appear at its old size; raising,
    // activating and focusing come after show because they need a visible window.
    MakeFullScreen(form);
    form->show();
    form->raise();
    form->activateWindow();
    form->setFocus();
}

// --- temporary folder --------------------------------------------------------------------------------

std::string TGlobalStore::UsePrivateTempDir() {
    // Cleared first, so that each early return leaves it empty and callers can tell that no
    // private folder is in use.
    privateTemp_.clear();
    if (TempDir.empty()) return {};
    // A base of "/var/tmp/" gives "/var/tmp/KorvaneTemp". If TempDir already is
    // "/var/tmp/KorvaneTemp", the last part is taken off and added again, so repeated calls end at
    // the same folder.
    std::string base = ResolvePath(TempDir);
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // already the private folder (the settings were not read again): not nested
    if (ExtractFileName(base) == cPrivateTempName) base = ExtractFileDir(base);
    const std::string folder = IncludeTrailingPathDelimiter(base) + cPrivateTempName;
    // only a real folder of ours: never one that a link or another user put there
    if (const std::string why = MakePrivateFolder(folder); !why.empty()) {
        ReportFailure("PrivateTemp", why, true);
        return {};
    }
    privateTemp_ = folder;
    // TempDir changes only after the folder has been accepted; on failure it keeps its configured
    // value.
    TempDir = folder;
    return folder;
}

// --- Extras menu -----------------------------------------------------------------------------------------

namespace {
// The menu's own command list, kept on the menu so that it lives and goes with it.
constexpr const char* kExtrasCommands = "kvExtrasCommands";
}  // namespace

void TGlobalStore::BuildExtrasMenu(QMenu* menu) {
    if (!menu) return;
    menu->clear();
    QStringList commands;
    try {
        TMemIniFile ini(ResolvePath(MakeAbsolutePath("EXTRAS.MNU", ConfDir)), TIniCoding::LanguageSections());
        // the menu's window may show another language than the program's
        std::string section = SpokenLanguage();
        // A missing language section and one with Count 0 are treated alike: both fall back to
        // "Items", which then supplies the title, commands and captions together.
        int n = ini.ReadInteger(section, "Count", 0);
        if (n == 0) {
            section = "Items";
            n = ini.ReadInteger(section, "Count", 0);
        }
        menu->setTitle(QString::fromStdString(ini.ReadString(section, "Caption", "Extras")));
        for (int k = 1; k <= n; ++k) {
            const std::string command = ini.ReadString(section, "Command" + std::to_string(k), "");
            if (command.empty()) continue;
            if (command.size() > cMaxCommandLength) {
                WriteExceptLog("Extras: entry " + std::to_string(k) + " is longer than 255 characters: skipped");
                continue;
            }
            commands.append(QString::fromStdString(command));
            // Taken after the append, so the tag is the 1-based place among the kept commands, not
            // the number in the file. If Command2 is empty, Command1 and Command3 get the tags 1
            // and 2, while a missing caption for the latter still reads "3".
            const int tag = int(commands.size());
            QAction* a = menu->addAction(
                QString::fromStdString(ini.ReadString(section, "Caption" + std::to_string(k), std::to_string(k))));
            a->setData(tag);
            QObject::connect(a, &QAction::triggered, this,
                             [this, menu, tag] { Guarded("Extras", true, [&] { MExtrasClick(menu, tag); }); });
        }
    } catch (const std::exception& e) {
        ReportFailure("BuildExtrasMenu", std::string("Extras: ") + e.what(), true);
    }
    // the entries made before a failure keep their commands
    menu->setProperty(kExtrasCommands, commands);
    // Set on every build, so a menu hidden for lack of entries comes back once a later build finds
    // some.
    menu->menuAction()->setVisible(!menu->actions().isEmpty());
}

std::vector<std::string> TGlobalStore::Commands(const QMenu* menu) {
    std::vector<std::string> out;
    // A menu that was never built has no such property and yields an empty list, as a null menu
    // does.
    if (menu)
        for (const QString& c : menu->property(kExtrasCommands).toStringList()) out.push_back(c.toStdString());
    return out;
}

void TGlobalStore::MExtrasClick(const QMenu* menu, int tag) {
    const std::vector<std::string> commands = Commands(menu);
    // With two commands the tags 1 and 2 pass, while 0 and 3 do nothing.
    if (tag < 1 || tag > int(commands.size())) return;
    const std::string& command = commands[size_t(tag - 1)];
    if (!command.empty()) RunExtrasCommand(command);
}

bool TGlobalStore::RunExtrasCommand(const std::string& command) {
    // Splits at spaces and keeps double-quoted text together: "/opt/my tool/run" -a b gives three
    // parts, the first being the program. Without a shell, pipes, wildcards and variables stay
    // plain text.
    const QStringList parts = QProcess::splitCommand(QString::fromStdString(command));
    if (parts.isEmpty()) {
        ReportFailure("RunExtrasCommand", GetStringOr("extras_empty_command", "Extras: empty command"), true);
        return false;
    }
    const QString program = parts.first();
    const std::string name = program.toStdString();
    const TFileFacts info = FileFactsOf(name);
    // The first reason that applies is the one reported, so a relative path is refused even if the
    // file exists. Any one execute bit is enough: 0755 & 0111 is not zero, 0644 & 0111 is.
    std::string refusal;
    if (IsRelativePath(name))
        refusal = FormatStringOr("extras_%s_not_absolute", "Extras: %s: the program must be given by its absolute path",
                                 {name});
    else if (!info.Exists)
        refusal = FormatStringOr("extras_%s_missing", "Extras: %s: the program does not exist", {name});
    else if (!info.Regular || (info.Mode & 0111) == 0)
        refusal = FormatStringOr("extras_%s_not_executable", "Extras: %s: the file is not an executable program", {name});
    if (!refusal.empty()) {
        ReportFailure("RunExtrasCommand", refusal, true);
        return false;
    }
    if (!StartProcess || !StartProcess(program, parts.mid(1))) {
        ReportFailure("RunExtrasCommand",
                      FormatStringOr("extras_%s_not_started", "Extras: %s could not be started", {name}), true);
        return false;
    }
    return true;
}

// --- backup and restore ---------------------------------------------------------------------------------------

void TGlobalStore::AddBackupListener(IBackupListener* listener) {
    // Null and repeated listeners are dropped, so each is told once per event. The list does not
    // own them: a listener must be removed before it is destroyed.
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void TGlobalStore::RemoveBackupListener(IBackupListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TGlobalStore::Backup() {
    if (ShowBackupHook)
        ShowBackupHook([this](TObject* sender, const std::string& file) { BackupDone(sender, file); }, this);
}

namespace {
// The language the main settings name.
std::string SettingsLanguage() {
    return Ini ? Ini->ReadString("System", "Language", "Deutsch") : std::string();
}
}  // namespace

void TGlobalStore::Restore() {
    if (!ShowRestoreHook) return;
    // Must be read before the hook runs, since after the restore the settings may already name
    // another language.
    languageBeforeRestore_ = SettingsLanguage();
    ShowRestoreHook([this](TObject* sender, const std::string& file) { RestoreDone(sender, file); }, this);
}

void TGlobalStore::BackupDone(TObject*, const std::string& fileName) {
    // Walks a copy, so a listener may add or remove listeners while it is told; the round still
    // reaches those registered when it began.
    const auto copy = listeners_;
    for (IBackupListener* l : copy) l->BackupFinished(fileName, false);
}

void TGlobalStore::RestoreDone(TObject*, const std::string& fileName) {
    THourGlass busy;
    // the language chosen in the options is not in the settings until they are saved
    const std::string shown = ProgramLanguage()->Name;
    // The shown language has to be noted before this call. Example: the settings said Deutsch and
    // the operator switched to English unsaved. If the restored settings say Deutsch again,
    // English is put back; if they name a third language, that one stands.
    ReloadIni();
    if (SameText(SettingsLanguage(), languageBeforeRestore_) && !SameText(ProgramLanguage()->Name, shown))
        ChangeLanguage(shown);
    // the work list the restored settings name, read and checked anew
    OpenWorkList(SystemRec.WorkList);
    // The reload brings the configured TempDir back, so the private folder has to be set again.
    UsePrivateTempDir();
    // Zero with an empty message means nothing to report, zero with a message is only a notice,
    // and any other value is a transmission error.
    int result = 0;
    std::string message;
    TMachine* machine = CurrentMachine();
    TMaschDef* def = machine ? machine->Def() : nullptr;
    // Without a current machine or its definition the transfer is skipped, but the listeners are
    // still told.
    if (machine && def) {
        TTransferForm* form = TransferForm;
        if (form) {
            form->SetCaption(GetString("restore_config"));
            form->SetFileName(GetString("copy_machine_data"));
            form->Show();
        }
        try {
            machine->ReloadDefinition();
            // Fetched again because the pointer taken before the reload may no longer be the
            // machine's definition.
            def = machine->Def();
            // a running program must not see its machine data change under it
            if (AnyTableActiveOrRunning()) {
                message = GetString("program_active");
            } else if (def) {
                if (form) form->SetFileName(GetString("copy_edge_data"));
                result = def->TransmitMachineData();
                // Tool offsets follow only when the machine data were accepted, so the error text
                // belongs to the first step that failed.
                if (result == 0) {
                    if (form) form->SetFileName(GetString("copy_tool_data"));
                    result = def->TransmitAllToolOffsets();
                }
                if (result != 0) message = def->TransmissionErrorText(result);
            }
        } catch (...) {
            // The transfer form is shared, so it is closed and gets its usual caption back before
            // the exception travels on.
            if (form) {
                form->Close();
                form->SetCaption("Transfer");
            }
            throw;
        }
        if (form) {
            form->Close();
            form->SetCaption("Transfer");
        }
    }
    // machine data the control did not take are an error; "program_active" only says they wait
    if (result != 0)
        ReportFailure(nullptr, message, true);
    else if (!message.empty() && ShowMessageHook)
        ShowMessageHook(message);
    const auto copy = listeners_;
    // The flag true tells listeners that an archive was restored; BackupDone passes false.
    for (IBackupListener* l : copy) l->BackupFinished(fileName, true);
}

}  // namespace kv
