// The global store, the first object the station creates: it reads the machine
// list, prepares the splash pictures, broadcasts length-unit changes, keeps the
// program's private temporary folder clean, builds and runs the Extras menu
// ("EXTRAS.MNU"), opens backup and restore, and shows operator windows over
// the whole screen. It also holds the form-state store "KORVANE.CFG".
#pragma once

#include <QObject>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"

class QMenu;
#include <QStringList>
class QWidget;

namespace kv {

class TMyIniFile;

// Told when a backup was written or an archive restored.
class IBackupListener {
public:
    virtual ~IBackupListener() = default;
    virtual void BackupFinished(const std::string& fileName, bool restored) = 0;
};

class TGlobalStore : public QObject, public TObject {
public:
    TGlobalStore();
    ~TGlobalStore() override;
    TGlobalStore(const TGlobalStore&) = delete;
    TGlobalStore& operator=(const TGlobalStore&) = delete;

    // --- Extras menu ----------------------------------------------------------------
    // Fills the menu from "EXTRAS.MNU" in the configuration folder; the menu
    // is visible exactly when it has an entry. Each menu keeps its own command
    // list: menus built at other times (in another language) never mix.
    void BuildExtrasMenu(QMenu* menu);
    // Starts the command of the menu's entry with this tag (1-based index in its Commands).
    void MExtrasClick(const QMenu* menu, int tag);
    static std::vector<std::string> Commands(const QMenu* menu);
    // Starts a command text of the Extras menu: a program given by its absolute
    // path and its arguments, without a shell. False (reported to the operator
    // and the error log) when it is refused or cannot start.
    bool RunExtrasCommand(const std::string& command);
    // How a program starts (tests replace it); true when it started.
    std::function<bool(const QString& program, const QStringList& arguments)> StartProcess;
    static constexpr size_t cMaxCommandLength = 255;

    // --- backup and restore ------------------------------------------------------------
    void Backup();
    void Restore();
    void BackupDone(TObject* sender, const std::string& fileName);
    // Reads the settings anew. The language shown stays unless the restored
    // settings name another than the settings named before the restore.
    void RestoreDone(TObject* sender, const std::string& fileName);
    void AddBackupListener(IBackupListener* listener);
    void RemoveBackupListener(IBackupListener* listener);

    // --- length units ---------------------------------------------------------------------
    // Handler of both global length units: the subscriptions of the unit that changed follow it.
    void LengUnitChanged(TObject* sender);

    // --- full screen ------------------------------------------------------------------------
    static void MakeFullScreen(QWidget* form);
    static void ShowFullScreen(QWidget* form);

    // --- temporary folder --------------------------------------------------------------------
    // The program's own folder below the configured TempDir ("KorvaneTemp",
    // mode 0700) becomes TempDir; the settings keep the configured one. Call
    // again after the settings were read anew. Empty when it cannot be used
    // (TempDir then stays as configured and nothing is deleted). The start
    // sweeps what an earlier run left there (SweepLeftovers).
    std::string UsePrivateTempDir();
    const std::string& PrivateTempDir() const { return privateTemp_; }
    static constexpr const char* cPrivateTempName = "KorvaneTemp";

    // --- splash --------------------------------------------------------------------------------
    // Prepared when [System] ShowSplash is on; shown only while SplashActive.
    std::string SplashHiFile, SplashLoFile;
    QPixmap PictureHiRes, PictureLoRes;
    bool SplashActive = false;

    // The form-state store "KORVANE.CFG" beside the program (in the settings'
    // folder when the program folder cannot be written).
    TMyIniFile& KorvaneStoreIni();

private:
    void PrepareSplash();

    std::vector<IBackupListener*> listeners_;
    std::string privateTemp_;
    std::string languageBeforeRestore_;  // as the settings named it when the restore began
    std::unique_ptr<TMyIniFile> storeIni_;
};

// The one global store while the station runs.
inline TGlobalStore* GlobalStore = nullptr;

}  // namespace kv
