/*
 * Works out which files each backup set takes and which names a restore may write.
 * CollectBackupFiles walks the folders of BackupSources with a Walker, which puts names below
 * BaseDir through InstallationFile and sorts what it meets into files, left-out names and
 * unreadable folders. ClassifyRestorePath goes the other way: it takes a name from an archive,
 * refuses programs and backup archives, then asks the same BackupSources. Both sides use names
 * relative to BaseDir with "/", made by Slashes and RelativeFolder. The folder settings are
 * globals read anew on each call, so they must not change during a run.
 */
#include "operator/modules/backupsets.h"

#include <dirent.h>

#include <algorithm>
#include <set>

#include <QDateTime>

#include "foundation/filewords.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/pathresolver.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

// Used twice: as the masks of the configuration set and as the exception in ClassifyRestorePath. A
// mask added here also lets a restore write such files into the program folder.
constexpr const char* kProgramSettingsMasks = "*.INI;*.CFG;*.DDE";

// Extensions of files that run: a restore never writes them.
constexpr const char* kProgramExtensions[] = {".EXE", ".DLL", ".SO", ".COM", ".BAT", ".CMD", ".SH", ".PS1"};

// Drops trailing slashes so that "CONF/" and "CONF" compare as one folder; a lone "/" keeps its
// slash.
std::string Slashes(std::string_view path) {
    std::string s = SlashedPath(path);
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// The folder relative to BaseDir with "/", "" for BaseDir itself; false when
// it does not lie below BaseDir.
bool RelativeFolder(const std::string& folder, std::string& out) {
    const std::string f = Slashes(folder), base = Slashes(BaseDir);
    if (SameFileName(f, base)) {
        out.clear();
        return true;
    }
    // A result that is still not relative means the folder lies elsewhere; `out` is then left as
    // the caller had it.
    const std::string rel = MakeRelativePath(f, base);
    if (!IsRelativePath(rel)) return false;
    out = rel;
    return true;
}

// Never answers BaseDir itself: with the program there, `rel` is empty and "BIN" is taken.
// ClassifyRestorePath refuses nearly everything in this folder, and an empty relative name would
// make that the whole installation.
std::string ProgramFolder() {
    std::string rel;
    const std::string exe = GetExePath();
    if (!exe.empty() && RelativeFolder(exe, rel) && !rel.empty()) return exe;
    return IncludeTrailingPathDelimiter(BaseDir) + "BIN";
}

// Where the program's own settings lie (the main INI, KORVANE.CFG, the link's
// DDE file): beside the program, also when it sits in BaseDir itself.
std::string ProgramSettingsFolder() {
    std::string rel;
    const std::string exe = GetExePath();
    // An empty `rel` is accepted here, unlike in ProgramFolder, so settings beside a program in
    // BaseDir are still saved.
    if (!exe.empty() && RelativeFolder(exe, rel)) return exe;
    return ProgramFolder();
}

// Starts with the folder (or is it), compared as names.
bool InFolder(std::string_view path, std::string_view folder) {
    // The empty name stands for BaseDir, which holds every relative path.
    if (folder.empty()) return true;
    // MakeRelativePath giving the path back unchanged is the sign that it does not lie below the
    // folder.
    return SameFileName(path, folder) || MakeRelativePath(path, folder) != path;
}

// With a backup folder outside BaseDir no name counts; with BaseDir itself as the backup folder
// every ".ZIP" name does.
bool IsBackupArchive(std::string_view relative) {
    std::string backupRel;
    return SameFileName(ExtractFileExt(relative), ".ZIP") && RelativeFolder(BackupDir, backupRel) &&
           InFolder(relative, backupRel);
}

bool MatchFrom(std::string_view n, std::string_view m) {
    // iterative glob with one backtrack point
    size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
    while (i < n.size()) {
        if (j < m.size() && (m[j] == '?' || m[j] == n[i])) {
            ++i;
            ++j;
        } else if (j < m.size() && m[j] == '*') {
            star = j++;
            mark = i;
        } else if (star != std::string_view::npos) {
            // A mismatch after a "*" lets that star take one more character and tries again behind
            // it. "ABCBD" against "A*BD": the first B fits, C does not fit D, so the star grows to
            // "B", then to "BC", and "BD" fits the rest.
            j = star + 1;
            i = ++mark;
        } else {
            return false;
        }
    }
    while (j < m.size() && m[j] == '*') ++j;
    return j == m.size();
}

// Lives for one source, while `out`, `seen` and `names` are shared by all sources of the run. It
// is built as an aggregate in CollectBackupFiles, so the order of the fields must match the values
// there.
struct Walker {
    TBackupCollection& out;
    std::set<std::string>& seen;
    const TBackupSource& source;
    bool complete;
    std::vector<std::string> named;  // the named folders, relative to BaseDir
    TPathResolver& names;            // the restore's view of the installation

    // Why a name is not stored, empty when it is: the restore's rule decides
    // for names below BaseDir, and a link to nothing has nothing to store.
    std::string LeftOutReason(const std::string& path, const std::string& name, bool inside, const TFileFacts& st) {
        // Only names below BaseDir are tested; a configured folder outside it has no place in the
        // installation to check against.
        if (inside) {
            try {
                InstallationFile(names, name);
            } catch (const Exception&) {
                return kReasonLeadsOut;
            }
        }
        if (st.Exists) return {};
        return LinkToNothingText(LinkTarget(path));
    }

    // A link to a folder is walked when it is a folder the installation names.
    bool NamedLink(const std::string& path) const {
        std::string rel;
        if (!RelativeFolder(path, rel) || rel.empty()) return false;
        return std::any_of(named.begin(), named.end(), [&](const std::string& n) { return SameFileName(n, rel); });
    }

    // Stores the folder's own files first, then goes down into the subfolders. A folder that
    // cannot be opened is noted in Problems and the walk goes on with the others.
    void Folder(const std::string& dir) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            out.Problems.push_back(dir);
            return;
        }
        // Hides the resolver member of the same name within this method; LeftOutReason still uses
        // the member.
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
        // readdir promises no order; sorting gives the same archive order on every run.
        std::sort(names.begin(), names.end());
        std::vector<std::string> subFolders;
        for (const std::string& n : names) {
            const std::string path = dir + "/" + n;
            const TFileFacts lst = FileFactsOf(path, false);
            // The entry can vanish between the listing and this look.
            if (!lst.Exists) continue;
            if (lst.Folder) {
                // Staging folders of a restore are passed over at every depth, as `n` is the bare
                // name.
                if (n.rfind(kRestoreStagingPrefix, 0) != 0) subFolders.push_back(path);
                continue;
            }
            // a link counts as what it points to; links to folders are followed
            // only where the installation names the folder
            const TFileFacts st = lst.Link ? FileFactsOf(path) : lst;
            std::string name = Slashes(MakeRelativePath(path, BaseDir));
            const bool inside = IsRelativePath(name);
            if (!inside) name = name.substr(name.find_first_not_of('/'));
            if (lst.Link && st.Folder) {
                if (NamedLink(path)) {
                    // Only queued: without SubFolders in the source it is not walked after all.
                    subFolders.push_back(path);
                } else if (source.SubFolders && inside && seen.insert(path).second) {
                    // another link to a folder is not walked: said where it leads out
                    if (std::string why = LeftOutReason(path, name, inside, st); !why.empty())
                        out.LeftOut.push_back({name, std::move(why)});
                }
                continue;
            }
            // Pipes, sockets and devices drop out here. A link to nothing goes on, so that it can
            // be named in LeftOut if the masks take it.
            if (!st.Regular && !(lst.Link && !st.Exists)) continue;
            // Must come before the insert into `seen`. If two sources share a folder, a file the
            // first one's masks refuse, say "A.DAT" against "*.INI", has to stay free for the
            // second.
            if (!MatchesMaskList(n, source.Masks)) continue;
            if (complete && IsBackupArchive(name)) continue;
            if (!seen.insert(path).second) continue;
            if (std::string why = LeftOutReason(path, name, inside, st); !why.empty()) {
                out.LeftOut.push_back({name, std::move(why)});
                continue;
            }
            out.Files.push_back({path, name, st.Size});
        }
        if (source.SubFolders)
            for (const std::string& s : subFolders) Folder(s);
    }
};

}  // namespace

// The one list behind both collecting and the restore's test, so a change here reaches both.
std::vector<TBackupSource> BackupSources(int32_t set) {
    std::vector<TBackupSource> list;
    auto add = [&](const std::string& folder, const char* masks, bool sub) {
        if (!Trim(folder).empty()) list.push_back({folder, masks, sub});
    };
    switch (set) {
    case bsConfig:
        add(ProgramSettingsFolder(), kProgramSettingsMasks, false);
        add(ConfDir, "*.DAT;*.INI;*.MAS;*.BSL;*.WKZ;*.TRV", false);
        add(ConfDXFDir, "*.DXF", true);
        add(WkzBmpDir, "*.BMP", true);
        break;
    case bsUserData:
        // ConfDir is shared with bsConfig, but no extension stands in both lists, so the two sets
        // do not store the same file from it.
        add(ConfDir, "*.PAL;*.DEF;*.GLB;*.PAS", false);
        add(PalBmpDir, "*.BMP", true);
        add(LdfDir, "*.*", true);
        break;
    case bsComplete:
        add(BaseDir, "*.*", true);
        break;
    default:
        RangeCheck(set, bsConfig, bsComplete);
    }
    return list;
}

std::string BackupDefaultName(int32_t set) {
    RangeCheck(set, bsConfig, bsComplete);
    // Indexed by the set's number, so the order must follow TBackupSet; RangeCheck comes first to
    // guard the index.
    static const char* const names[] = {"CONFIG", "USERDATA", "COMPLETE"};
    return names[set];
}

std::string BackupSetCaption(int32_t set) {
    RangeCheck(set, bsConfig, bsComplete);
    static const char* const captions[] = {"Konfigurationsdaten", "Anwenderdaten", "Komplett (außer BACKUP)"};
    return captions[set];
}

std::string BackupArchiveName(std::string_view target, std::string_view fileName, bool addDate, bool addTime,
                              const QDateTime& moment) {
    std::string name = IncludeTrailingPathDelimiter(target) + std::string(fileName);
    // The time is added only together with the date; addTime alone changes nothing. In the format
    // "MM" is the month and "mm" the minutes.
    if (addDate) name += moment.toString(addTime ? "yyyyMMddhhmm" : "yyyyMMdd").toStdString();
    return ChangeFileExt(name, ".ZIP");
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    // Needs its own test: as a plain pattern "*.*" would ask for a dot and miss a name such as
    // "README".
    if (mask == "*.*" || mask == "*") return true;
    return MatchFrom(FoldName(name), FoldName(mask));
}

bool MatchesMaskList(std::string_view name, std::string_view masks) {
    size_t start = 0;
    // The last mask has no ";" behind it, so `end` becomes the size and the next start lies past
    // it. "*.PAL;*.DEF" gives starts 0 and 6, then 12 against a size of 11. An empty list matches
    // nothing.
    while (start <= masks.size()) {
        size_t end = masks.find(';', start);
        if (end == std::string_view::npos) end = masks.size();
        const std::string m = Trim(masks.substr(start, end - start));
        if (!m.empty() && MatchesMask(name, m)) return true;
        start = end + 1;
    }
    return false;
}

TBackupCollection CollectBackupFiles(int32_t set) {
    TBackupCollection out;
    // Shared by all sources, so a path that several of them reach is stored or reported once.
    std::set<std::string> seen;
    TPathResolver names;
    for (const TBackupSource& source : BackupSources(set)) {
        const std::string folder = Slashes(ResolvePath(source.Folder));
        if (!FolderExists(folder)) continue;  // nothing there to save
        Walker{out, seen, source, set == bsComplete, NamedFolders(), names}.Folder(folder);
    }
    return out;
}

std::vector<std::string> NamedFolders() {
    std::vector<std::string> out;
    for (const std::string* f : {&LangDir, &BackupDir, &HelpDir, &WkzBmpDir, &PalBmpDir, &PrgBmpDir, &ConfDir,
                                 &ConfDXFDir, &LdfDir, &HKNDir, &GrpDir, &DxfInDir, &DxfOutDir, &OutPath, &TempDir}) {
        std::string rel;
        // BaseDir itself and folders outside it are not named folders: the first gives an empty
        // `rel`, the others fail the test.
        if (!Trim(*f).empty() && RelativeFolder(*f, rel) && !rel.empty()) out.push_back(rel);
    }
    if (std::string rel; RelativeFolder(ProgramFolder(), rel) && !rel.empty()) out.push_back(rel);
    // NamedFolderOf takes the first hit, so "CONF/DXF" must stand before "CONF" for the deepest
    // folder to win.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    out.erase(std::unique(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return SameFileName(a, b); }),
              out.end());
    return out;
}

std::string NamedFolderOf(std::string_view relative, std::string& rest) {
    const std::string rel = Slashes(relative);
    for (const std::string& f : NamedFolders()) {
        // With "CONF/DXF" named, "CONF/DXF/A.DXF" gives that folder and the rest "A.DXF". Without
        // a hit `rest` is the whole name.
        const std::string below = MakeRelativePath(rel, f);
        if (below != rel && IsRelativePath(below)) {
            rest = below;
            return f;
        }
    }
    rest = rel;
    return {};
}

std::string InstallationFolderOf(std::string_view relative, std::string& rest) {
    const std::string named = NamedFolderOf(relative, rest);
    return named.empty() ? BaseDir : IncludeTrailingPathDelimiter(BaseDir) + named;
}

std::string InstallationFile(TPathResolver& names, std::string_view relative) {
    std::string rest;
    const std::string within = InstallationFolderOf(relative, rest);
    // Inside is given the named folder as its bound, not BaseDir, which is why the folder's own
    // link may lead elsewhere while links below it are held to it.
    return names.Resolve(names.Inside(rest, within));
}

// The first test that fits decides, so the refusals must stay ahead of the loop over the sets.
TRestoreVerdict ClassifyRestorePath(std::string_view relative) {
    const std::string rel = Slashes(relative);
    const std::string name = ExtractFileName(rel);
    // "CONF/A.DAT" has 10 characters and its name 5, so the first 4 remain: "CONF". A name
    // directly in BaseDir gives "".
    const std::string folder = rel.size() > name.size() ? rel.substr(0, rel.size() - name.size() - 1) : "";
    if (SameFileName(name, "EXTRAS.MNU")) return TRestoreVerdict::ExtrasFile;
    const std::string ext = UpperCase(ExtractFileExt(name));
    for (const char* e : kProgramExtensions)
        if (ext == e) return TRestoreVerdict::ProgramFile;
    // A versioned library such as "libx.so.1" has the extension ".1", which the list above does
    // not catch.
    if (UpperCase(name).find(".SO.") != std::string::npos) return TRestoreVerdict::ProgramFile;
    std::string programRel;
    RelativeFolder(ProgramFolder(), programRel);
    // With "BIN" as the program folder, "BIN/A.INI" passes on, but "BIN/SUB/A.INI" is refused
    // because its folder is not "BIN" itself.
    if (InFolder(rel, programRel) && !(SameFileName(folder, programRel) && MatchesMaskList(name, kProgramSettingsMasks)))
        return TRestoreVerdict::ProgramFile;
    if (rel.rfind(kRestoreStagingPrefix, 0) == 0) return TRestoreVerdict::NotInSet;
    if (IsBackupArchive(rel)) return TRestoreVerdict::NotInSet;
    // The complete set reads BaseDir with "*.*" and its subfolders, so any name that gets this far
    // fits at least there while BaseDir is set. What a restore must not write has to be refused
    // above.
    for (int32_t set = bsConfig; set <= bsComplete; ++set) {
        for (const TBackupSource& s : BackupSources(set)) {
            std::string f;
            if (!RelativeFolder(s.Folder, f)) continue;
            const bool inside = s.SubFolders ? InFolder(folder, f) : SameFileName(folder, f);
            if (inside && MatchesMaskList(name, s.Masks)) return TRestoreVerdict::Allowed;
        }
    }
    return TRestoreVerdict::NotInSet;
}

}  // namespace kv
