// What a backup holds: the three sets of folders and file masks of the
// installation, the dated archive name, the files a set takes, and the test
// that lets a restore write only where a set reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QDateTime;

namespace kv {

class TPathResolver;

enum TBackupSet : int32_t { bsConfig = 0, bsUserData = 1, bsComplete = 2 };
inline constexpr int32_t kBackupSetCount = 3;

// One folder of a set with its masks (";" between them, blanks trimmed).
struct TBackupSource {
    std::string Folder;  // absolute
    std::string Masks;
    bool SubFolders = false;
};

// The folders of a set, in the order they are stored; folders that are not
// configured are left out. The program's own settings files are taken from the
// program folder when it lies below BaseDir or is BaseDir itself, else from
// "BIN" below BaseDir.
std::vector<TBackupSource> BackupSources(int32_t set);
std::string BackupDefaultName(int32_t set);  // "CONFIG", "USERDATA", "COMPLETE"
std::string BackupSetCaption(int32_t set);

// The archive: the target with a trailing separator, the file name, with the
// date "yyyymmdd" (and the time "hhmm"), then the extension set to ".ZIP"
// (an extension in the name is replaced).
std::string BackupArchiveName(std::string_view target, std::string_view fileName, bool addDate, bool addTime,
                              const QDateTime& moment);

// Wildcards "*" and "?", without regard to letter case; "*.*" takes every name.
bool MatchesMask(std::string_view name, std::string_view mask);
bool MatchesMaskList(std::string_view name, std::string_view masks);

// One file of a backup: its path and its name in the archive ("/" between
// folders, relative to BaseDir; a folder outside BaseDir keeps its path
// without the leading "/").
struct TBackupFile {
    std::string Path;
    std::string Name;
    int64_t Size = 0;
};
// A file the backup does not store, and why (the archive's reason words,
// shown through ArchiveReasonText).
struct TLeftOut {
    std::string Name;
    std::string Reason;
};
struct TBackupCollection {
    std::vector<TBackupFile> Files;
    std::vector<std::string> Problems;  // folders that could not be read
    std::vector<TLeftOut> LeftOut;
};
// Every regular file of the set (links to files are followed, links to folders
// are not), each once, in the order of the set's folders and then by name.
// "COMPLETE" leaves out the zip archives in the backup folder. A name below
// BaseDir is stored only where InstallationFile takes it, as the restore
// does: a link leading out of the installation, and a link to nothing, are
// left out and named.
TBackupCollection CollectBackupFiles(int32_t set);

// The folders the installation names below BaseDir (the settings' folders and
// the program's), each relative to BaseDir with "/" between folders, longest
// first. Such a folder is the installation's wherever a link leads it: a
// backup walks it and a restore writes into it through its link; links below
// it keep the one writer's rule.
std::vector<std::string> NamedFolders();
// The named folder a name relative to BaseDir lies in (the deepest), empty
// for none; `rest` is the name below it.
std::string NamedFolderOf(std::string_view relative, std::string& rest);

// The folder a name relative to BaseDir belongs to: the named folder that
// holds it (the installation's wherever a link leads it), else BaseDir;
// `rest` is the name below it.
std::string InstallationFolderOf(std::string_view relative, std::string& rest);
// The file a name relative to BaseDir is in the installation, below its
// folder, links on the way followed and checked: EInOutError when one leads
// out (whether or not its target exists). What the restore writes and the
// backup stores.
std::string InstallationFile(TPathResolver& names, std::string_view relative);
// The archive's reason for a name InstallationFile refuses.
inline constexpr const char* kReasonLeadsOut = "leads out of the installation folder";

// Names a restore may write, relative to BaseDir with "/" between folders.
enum class TRestoreVerdict {
    Allowed,
    ProgramFile,  // the program, libraries, executables
    ExtrasFile,   // the Extras menu starts programs: never from an archive
    NotInSet,     // no set reads there (or a backup archive in the backup folder)
};
TRestoreVerdict ClassifyRestorePath(std::string_view relative);

}  // namespace kv
