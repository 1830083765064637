// Unpacking a backup archive into the installation: every entry name made
// canonical and checked against the backup sets, the files unpacked into a
// staging folder below BaseDir first and then moved into place.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operator/modules/backupzip.h"

typedef struct zip zip_t;

namespace kv {

class TPathResolver;
class TWriteFolder;

// What happens to an entry of the archive.
enum class TRestoreAction {
    Extract,      // new file
    Replace,      // replaces an existing file (asked for)
    Folder,       // a folder entry: folders are made as files need them
    SkipProgram,  // program files are never written by a restore
    SkipExtras,   // nor the Extras menu
    SkipSystem,   // an existing ".EXE" or system file
    Refused,      // unsafe or outside the backup sets
};

struct TRestoreEntry {
    int64_t Index = 0;     // in the archive
    std::string Stored;    // the name as stored (UTF-8)
    std::string Relative;  // canonical, relative to BaseDir, "/" between folders
    std::string Target;    // the file it becomes
    int64_t Size = 0;
    time_t Mtime = 0;
    TRestoreAction Action = TRestoreAction::Refused;
    std::string Reason;  // why it is refused
};

// A stored name made canonical: "\" as "/", a leading "KORVANE/" removed,
// empty and "." components dropped. False with the reason for an absolute
// name, a drive, "..", control characters or nothing left.
bool CanonicalEntryName(std::string_view stored, std::string& relative, std::string& reason);

enum class TAnswer { Yes, No, Cancel, All };

class TRestoreEvents : public TArchiveEvents {
public:
    // Before anything is written: the files that will be replaced and the
    // entries refused. Yes goes on and asks before each replacement, All
    // replaces without asking, No and Cancel end the run with nothing changed.
    virtual TAnswer ConfirmPlan(const std::vector<const TRestoreEntry*>& replaced,
                                const std::vector<const TRestoreEntry*>& refused) {
        return TAnswer::Yes;
    }
    // "overwrite %s" and "Overwrite read only file %s"; Cancel skips the file and ends the run.
    virtual TAnswer AskOverwrite(const std::string& target) { return TAnswer::Yes; }
    virtual TAnswer AskReadOnly(const std::string& target) { return TAnswer::Yes; }
};

enum class TRestoreResult { Successful, WithErrors, UserAbort, Declined, Failed };
// "Restore Successful", "Restore with errors", "User Abort", and for the run
// that did not start: "Restore Declined", "Restore Error".
const char* RestoreResultText(TRestoreResult r);

struct TRestoreReport {
    TRestoreResult Result = TRestoreResult::Failed;
    int Restored = 0;                    // files put in place
    std::vector<TItemFailure> Failures;  // unpacking errors and refused entries
    std::string Detail;                  // why the run did not start
};

// A restore killed half way leaves its staging folder in BaseDir: at the next
// start and before the next restore the station's leftovers directly in
// BaseDir are swept (SweepLeftovers), each such folder with what it holds (a
// link of that name, or a folder of another user, is left alone); what is
// left behind is logged. How many were removed.
int RemoveStaleRestoreStaging();

// [System] RestoreAccessLevel (default 2): the control's access level a
// restore needs at least (a lower number means more rights).
int32_t RestoreAccessLevel();
bool RestoreAllowed();

class TRestoreArchive {
public:
    // Opens the archive and plans every entry; EInOutError when it cannot be read.
    explicit TRestoreArchive(const std::string& fileName);
    ~TRestoreArchive();
    TRestoreArchive(const TRestoreArchive&) = delete;
    TRestoreArchive& operator=(const TRestoreArchive&) = delete;

    const std::string& FileName() const { return fileName_; }
    const std::vector<TRestoreEntry>& Entries() const { return entries_; }
    // Plans again (the folders may have changed), asks, unpacks, moves.
    TRestoreReport Run(TRestoreEvents& events);

private:
    void Plan();
    bool Unpack(TRestoreEntry& e, const std::string& staged, TRestoreReport& report, TRestoreEvents& events,
                int64_t& done, int64_t total);
    bool PutInPlace(TRestoreEntry& e, const std::string& staged, TRestoreReport& report);

    std::string fileName_;
    zip_t* zip_ = nullptr;
    std::vector<TRestoreEntry> entries_;
    // the folders of the installation, each listed once per plan
    std::unique_ptr<TPathResolver> names_;
    // the folders files are put in, each walked and held once per run
    std::map<std::string, std::unique_ptr<TWriteFolder>> folders_;
    // what an entry is unpacked through, one for every entry
    std::vector<char> chunk_;
};

}  // namespace kv
