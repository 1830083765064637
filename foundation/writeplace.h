// Where a file the station writes may land, decided in one place for every
// writer: only a regular file is replaced, never a device, FIFO, socket or
// folder; a link leads a write only to a regular file of the station's user
// inside the folder written; a file refused at load is never written over.
// The folders are walked and held open, and the write happens in the folder
// held, so that the check and the write cannot disagree.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/sysutils.h"

namespace kv {

// Why a write was refused.
enum class TWriteRefusal {
    Folder,          // a folder in the file's place
    NotRegular,      // a FIFO, a device or a socket in the file's place
    LinkOutside,     // a link that leads out of the folder written
    LinkToNothing,   // a link to a file that does not exist
    LinkOtherOwner,  // a link to a file of another user
    LinkLoop,        // links that lead to links without end
    RefusedAtLoad,   // a reader refused the file at load
    ReadOnly,        // a file nobody may write (no write permission bit)
};

// The operator agreed to replace a read-only file (a save by hand, asked as
// the restore asks): while the scope lives, the writer replaces the file of
// this name, and it keeps its mode.
class TReplaceReadOnly {
public:
    explicit TReplaceReadOnly(const std::string& path);
    ~TReplaceReadOnly();
    TReplaceReadOnly(const TReplaceReadOnly&) = delete;
    TReplaceReadOnly& operator=(const TReplaceReadOnly&) = delete;

private:
    std::string key_;
};

// A write refused by the rule; the message names the file and why, in the station's language.
class EWriteRefused : public EFOpenError {
public:
    EWriteRefused(const std::string& message, TWriteRefusal why) : EFOpenError(message), why_(why) {}
    TWriteRefusal Why() const { return why_; }

private:
    TWriteRefusal why_;
};

// A descriptor closed on every way out.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fd_(fd) {}
    ~TFd();
    TFd(TFd&& other) noexcept : fd_(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return fd_; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The entry a name leads to: the folder it lies in, held open, and its name there.
struct TFilePlace {
    TFd Folder;                // the folder (O_PATH)
    std::string Entry;         // the entry's name in it
    bool Exists = false;       // something is there
    struct stat Stat {};       // what is there (a link at the end not followed when the walk stopped at it)
    bool ThroughLink = false;  // a link led the name to the entry
    // The entry as a path, for messages: the folder's real path and the name.
    std::string Path() const;
    // The folder's real path.
    std::string FolderPath() const;
};

// How a walk below a folder ended.
enum class TWalkEnd {
    Placed,         // at the entry (there or not)
    FolderMissing,  // a folder on the way does not exist (the rest is checked by its letters)
    Outside,        // the walk leads out of the folder
    Loop,           // links without end
    NotFolder,      // a file where a folder is on the way
    Failed,         // the system refused a step (its error number in Error)
};

// Walks from a folder it never leaves: the folder is opened as named (links
// in its own name followed: it is the folder the caller writes), and every
// step below it, links included, is taken from the folders held open.
class TInsideWalk {
public:
    explicit TInsideWalk(const std::string& folder);
    bool Opened() const { return root_.Get() >= 0; }
    int Error() const { return error_; }
    // The folder's real path (looked up once, when first asked).
    const std::string& RealFolder() const;
    // Walks the relative path to its last entry; links on the way are
    // followed, and at the last entry too when followLast. makeFolders makes
    // the folders on the way that are missing. A link's target may be missing:
    // its letters still decide whether it leads out.
    TWalkEnd Walk(std::string_view relative, bool followLast, bool makeFolders, TFilePlace& place);

private:
    TFd root_;
    mutable std::string rootReal_;
    mutable bool rootRealKnown_ = false;
    int error_ = 0;
};

// The place a write of `path` replaces or creates, decided by the rule: the
// walk starts in `within` (a folder the station writes, which the path may not
// leave) or, when empty, in the path's own folder. makeFolders makes the
// folders on the way below `within`. EWriteRefused for what the rule refuses,
// EFOpenError when the place cannot be reached; both name the path.
TFilePlace WritePlace(const std::string& path, const std::string& within = {}, bool makeFolders = false);

// A folder held for writing many files in (a restore): the walk to it is
// taken once, each file's place is then one step.
class TWriteFolder {
public:
    // EWriteRefused / EFOpenError as WritePlace.
    TWriteFolder(const std::string& folder, const std::string& within, bool makeFolders);
    const std::string& Folder() const { return folder_; }
    // The place of the file `name` in the folder, decided by the rule.
    TFilePlace PlaceOf(const std::string& name, const std::string& pathForMessages) const;

private:
    std::string folder_, within_;
    TInsideWalk walk_;
    std::string below_;  // the folder below `within`
    TFd fd_;
};

// Puts `temporary` (an entry of the place's folder) in the place's entry:
// what replaces, replaces only a regular file (what is there when the rename
// happens is checked and, when it is no regular file, put back). False with
// errno; EWriteRefused when the entry became something the rule refuses.
bool PutInPlace(const TFilePlace& place, const std::string& temporary, const std::string& pathForMessages);
// The same from `from` in the folder `fromFolder` (AT_FDCWD: a path) of the same file system.
bool PutInPlace(const TFilePlace& place, int fromFolder, const std::string& from, const std::string& pathForMessages);

// A short name of our own for a temporary file in a folder, whatever the
// length of the name it becomes (attempt counts names already taken).
std::string TemporaryEntryName(int attempt);

// What the station leaves behind when it is killed: a writer's temporary
// file, a restore's staging folder, the files a run leaves in the station's
// private temporary folder. Where a sweep looks says what of a name is the
// station's own there.
enum class TLeftovers : uint8_t {
    OfWrites,    // any folder the writer writes: its temporary files, of this version and of earlier ones
    OfRestores,  // the installation's base folder: the restore's staging folders too
    OfRuns,      // the private temporary folder: every program, laser file and copy a run leaves there too
};
// The restore's staging folders are named by this and six letters or digits,
// as a temporary folder's name is made; no backup takes them.
inline constexpr const char* kRestoreStagingPrefix = ".korvane-restore-";
// Whether the entry of this name is the station's own leftover there, by its
// name alone; `pid` gets the process that made it (-1 when its name names none).
bool IsStationLeftover(std::string_view name, TLeftovers where, long* pid = nullptr);
// What a sweep removed (sorted) and what of the station's own it could not
// remove, with the error number.
struct TSwept {
    std::vector<std::string> Removed;
    std::vector<std::pair<std::string, int>> Failed;
};
// The one sweep of the station's leftovers in a folder: each entry the
// station's own there (IsStationLeftover) that belongs to its user and is a
// regular file, or a staging folder (removed whole, a link in it removed as
// the link it is). One that names its process is removed once that process
// is gone, or when untouched for a day; the others whenever they are swept
// (the restore sweeps before it stages, the station its private folder at
// its start).
TSwept SweepLeftovers(int folder, TLeftovers where);
TSwept SweepLeftovers(const std::string& folder, TLeftovers where);

// Moves a finished file (on the same file system) into the place of `path`
// under the writer's rule. EWriteRefused / EFOpenError / EWriteError naming the path.
void MoveFileInPlace(const std::string& finished, const std::string& path, const std::string& within = {},
                     bool makeFolders = false);
void MoveFileInPlace(const std::string& finished, const TWriteFolder& folder, const std::string& name,
                     const std::string& pathForMessages);

// Opens the file for appending lines (the error log, the production log)
// under the writer's rule, never waiting: flags are added to O_APPEND |
// O_CREAT | O_NOFOLLOW. -1 with the error number (kNotRegularFile for what is
// no regular file, kLinkRefused for a link the rule refuses, kRefusedAtLoad
// for a file a reader refused, kReadOnlyFile for a file nobody may write)
// in `code`. With syncNewEntry a file it makes has its folder synced, so that
// lines synced into it are not lost with the name at a power cut.
int OpenToAppend(const std::string& path, int flags, mode_t mode, int& code, bool syncNewEntry = false);

// Makes the folder and every folder on its way that is missing (links on
// the way followed). Empty when the folder is there; else the message naming
// it and why, in the station's words (a link to what is not there is named
// as such).
std::string MakeFolders(const std::string& folder);

// Makes a folder of the station's own, only its user may open (0700), with
// the folders on its way. Empty when it is there and is the station's own;
// else the message naming it and why (a link or another user's folder in its
// place is not taken).
std::string MakePrivateFolder(const std::string& folder);
// Deletes the file when the name is not empty and it exists; EInOutError on failure.
void DeleteFileIfExists(std::string_view fileName);

// Attributes: read-only means no write permission bit; hidden means a leading
// dot; there are no system files. Setting "hidden" would need a rename: false.
bool IsReadOnlyFile(std::string_view fileName);
bool IsHiddenFile(std::string_view fileName);
bool IsSystemFile(std::string_view fileName);
bool SetReadOnlyFile(std::string_view fileName, bool on);
bool SetHiddenFile(std::string_view fileName, bool on);

}  // namespace kv
