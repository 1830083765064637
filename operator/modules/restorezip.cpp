/*
 * Restores a backup archive in two passes, so that a damaged entry never reaches the file in use.
 * Opening the archive plans an action for each entry, and Run plans afresh, has the plan
 * confirmed, unpacks the chosen entries into a staging folder and then moves them to their targets
 * one by one. Entries that fail go into the report and the run carries on with the rest. The
 * planned entries, the name resolver and the held folders are shared by these steps and are
 * rebuilt together by Plan.
 */
#include "operator/modules/restorezip.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include <QDir>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/fdwrite.h"
#include "foundation/filereader.h"
#include "foundation/foldname.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/kv_common.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/textread.h"
#include "foundation/pathresolver.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

constexpr size_t kChunk = 64 * 1024;
// Folders held open at once while files are put in place (each holds a descriptor).
constexpr size_t kHeldFolders = 64;

enum class TUnpack { Done, Failed, Aborted };

void Fail(TRestoreReport& report, const TRestoreEntry& e, int code, std::string reason) {
    report.Failures.push_back({e.Stored, code, std::move(reason)});
}

// Files the station reads as INI files (settings, machine, tool and language files).
bool ReadAsIni(const std::string& name) {
    // Compared with the upper-cased extension, dot included, so "tools.wkz" matches ".WKZ" and a
    // name without an extension matches nothing.
    static const char* const kinds[] = {".INI", ".CFG", ".DDE", ".LNG", ".MAS", ".BSL",
                                        ".WKZ", ".PAL", ".LAN", ".DAT", ".TXT", ".MNU"};
    const std::string ext = UpperCase(ExtractFileExt(name));
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

// Why the unpacked file is not put in place: an INI file the station would
// refuse to read, so that the one in use stays; empty otherwise.
std::string RefusedIni(const TRestoreEntry& e, const std::string& staged) {
    // Looks at the staged copy, before the file in use is touched. An empty result also covers
    // names that are not read as INI files and a staged file that cannot be read here.
    std::string bytes;
    if (!ReadAsIni(e.Relative) || !ReadExistingFile(staged, bytes, -1)) return {};  // the restore's own file
    const TTextFault fault = TextFaultOf(bytes);
    if (!fault) return {};
    return FormatStringOr("restore_kept_%s", "not restored: %s; the current file stays",
                          {TextFaultText(e.Relative, fault)});
}

}  // namespace

// Slashes are unified first, so that every later test sees one separator. For example
// "KORVANE\Data\.\a.ini" becomes "Data/./a.ini" without its prefix and ends as "Data/a.ini".
// `relative` is set only on success, `reason` only on failure.
bool CanonicalEntryName(std::string_view stored, std::string& relative, std::string& reason) {
    std::string s = SlashedPath(stored);
    // Unsigned on purpose: as signed values the bytes of UTF-8 letters would be negative and count
    // as control characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) {
            reason = "control character in the name";
            return false;
        }
    if (!s.empty() && s[0] == '/') {
        reason = "absolute path";
        return false;
    }
    if (s.find(':') != std::string::npos) {
        reason = "drive or stream in the name";
        return false;
    }
    if (s.size() >= 8 && SameFileName(s.substr(0, 8), "KORVANE/")) s.erase(0, 8);
    std::string out;
    size_t start = 0;
    // The bound includes s.size(), so that an empty last part is still visited: "a/" gives "a" and
    // then "", which is dropped. An absolute path cannot come back through the removed prefix
    // either, since "KORVANE//x" ends as "x".
    while (start <= s.size()) {
        size_t end = s.find('/', start);
        if (end == std::string::npos) end = s.size();
        const std::string part = s.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            reason = "\"..\" in the path";
            return false;
        }
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty()) {
        reason = "empty name";
        return false;
    }
    relative = out;
    return true;
}

const char* RestoreResultText(TRestoreResult r) {
    switch (r) {
    case TRestoreResult::Successful: return "Restore Successful";
    case TRestoreResult::WithErrors: return "Restore with errors";
    case TRestoreResult::UserAbort: return "User Abort";
    case TRestoreResult::Declined: return "Restore Declined";
    // Failed shares the text after the switch, which also answers for a value outside the
    // enumeration.
    case TRestoreResult::Failed: break;
    }
    return "Restore Error";
}

int RemoveStaleRestoreStaging() {
    const std::string base = ResolvePath(BaseDir);
    // Without a resolved base folder there is nowhere to sweep, and the count is 0.
    if (base.empty()) return 0;
    const TSwept swept = SweepLeftovers(base, TLeftovers::OfRestores);
    for (const auto& [name, err] : swept.Failed)
        WriteExceptLog("Restore: " + name + " left behind: " + SystemErrorText(err));
    return static_cast<int>(swept.Removed.size());
}

// The default also holds while no main settings file is loaded.
int32_t RestoreAccessLevel() { return Ini ? Ini->ReadInteger("System", "RestoreAccessLevel", 2) : 2; }

// A lower number means more rights: with the limit at 2, levels 0 to 2 may restore and level 3 may
// not.
bool RestoreAllowed() { return DdeManager()->GetAccessLevel() <= RestoreAccessLevel(); }

TRestoreArchive::TRestoreArchive(const std::string& fileName) : fileName_(fileName) {
    // judged as every file is read (a folder, a FIFO, no permission are named
    // so, and nothing waits on a FIFO), and the archive read is the file judged
    const std::string path = ResolvePath(fileName);
    TFileReader file;
    if (!file.Open(path, -1)) throw EInOutError(FileNotFoundText(fileName));
    if (file.Size() == 0) {
        // the archive library takes no bytes for an archive of nothing: a backup is never empty
        const std::string text = FileEmptyText(fileName);
        RefuseFileContent(path, text);
        throw EInOutError(text);
    }
    zip_error_t e;
    zip_error_init(&e);
    // The stream gets a descriptor of its own, because closing the stream closes its descriptor
    // while `file` still closes the one it opened.
    const int fd = ::dup(file.Handle());
    FILE* stream = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!stream) {
        if (fd >= 0) ::close(fd);
        // Ownership moves in steps: once the source exists it owns the stream, and once the
        // archive is open it owns the source. Whichever step fails, its branch releases what was
        // not handed on. The length -1 means up to the end of the file.
        zip_error_set(&e, ZIP_ER_OPEN, errno);
    } else if (zip_source_t* source = zip_source_filep_create(stream, 0, -1, &e)) {
        zip_ = zip_open_from_source(source, ZIP_RDONLY, &e);
        if (!zip_) zip_source_free(source);
    } else {
        std::fclose(stream);
    }
    if (!zip_) {
        const std::string text = fileName + ": " + ZipErrorText(&e);
        zip_error_fini(&e);
        RefuseFileContent(path, text);  // no writer writes over it in this session
        throw EInOutError(text);
    }
    zip_error_fini(&e);
    Plan();
}

TRestoreArchive::~TRestoreArchive() {
    // zip_discard closes the archive without writing anything back to it.
    if (zip_) zip_discard(zip_);
}

void TRestoreArchive::Plan() {
    // Everything remembered from an earlier plan goes, as the folders may have changed since.
    // Pointers into entries_ end here too.
    entries_.clear();
    folders_.clear();
    names_ = std::make_unique<TPathResolver>();
    // the files of the entries so far, as the target folder finds names (without regard to case)
    std::unordered_set<std::string> files;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        TRestoreEntry e;
        e.Index = i;
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(zip_, index, ZIP_FL_ENC_RAW);
        std::string name = raw ? raw : "";
        // names without the UTF-8 flag come from Windows: read them as Windows-1252
        e.Stored = TTextCoding(TTextKind::ArchiveName).DecodeField(name);
        // Moves `e` into the list, so each call must be followed by `continue`; the entry is not
        // to be used afterwards.
        auto refuse = [&](std::string why) {
            e.Action = TRestoreAction::Refused;
            e.Reason = std::move(why);
            entries_.push_back(std::move(e));
        };
        zip_stat_t st;
        if (!raw || zip_stat_index(zip_, index, 0, &st) != 0) {
            refuse("unreadable entry");
            continue;
        }
        // libzip marks in `valid` which fields it filled. Without a time Mtime stays 0, and Unpack
        // then leaves the staged file's own time.
        if (st.valid & ZIP_STAT_SIZE) e.Size = static_cast<int64_t>(st.size);
        if (st.valid & ZIP_STAT_MTIME) e.Mtime = st.mtime;
        // A folder may show itself by a trailing separator or by its attributes, depending on the
        // system that made the archive, so both are looked at.
        bool folder = !e.Stored.empty() && (e.Stored.back() == '/' || e.Stored.back() == '\\');
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip_, index, 0, &opsys, &attributes) == 0) {
            if (opsys == ZIP_OPSYS_UNIX) {
                // Unix archives keep the file mode in the upper 16 bits: 0x81A40000 gives 0x81A4,
                // whose type bits 0x8000 mean a regular file. A type of 0 means none was recorded,
                // and the entry is then treated as an ordinary one.
                const unsigned type = (attributes >> 16) & S_IFMT;
                if (type == S_IFLNK) {
                    refuse("symbolic link");
                    continue;
                }
                if (type != 0 && type != S_IFREG && type != S_IFDIR) {
                    refuse("special file");
                    continue;
                }
                folder = folder || type == S_IFDIR;
            } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS) {
                // The DOS attribute bit for a directory.
                folder = folder || (attributes & 0x10) != 0;
            }
        }
        std::string why;
        // Checked before folder entries are set apart, so that a folder with a bad name is refused
        // as well.
        if (!CanonicalEntryName(e.Stored, e.Relative, why)) {
            refuse(why);
            continue;
        }
        if (folder) {
            e.Action = TRestoreAction::Folder;
            entries_.push_back(std::move(e));
            continue;
        }
        const TRestoreVerdict verdict = ClassifyRestorePath(e.Relative);
        if (verdict == TRestoreVerdict::NotInSet) {
            refuse("not part of a backup set");
            continue;
        }
        try {
            // The name is resolved against the folders as they are on disk, and a path that leads
            // out of the installation arrives here as an exception.
            e.Target = InstallationFile(*names_, e.Relative);
        } catch (const Exception&) {
            refuse(kReasonLeadsOut);
            continue;
        }
        // two entries in spellings of one name would land in one file, the later over the earlier
        if (!files.insert(FoldName(e.Target)).second) {
            refuse("another entry of the archive names this file in another spelling");
            continue;
        }
        if (verdict == TRestoreVerdict::ProgramFile) {
            e.Action = TRestoreAction::SkipProgram;
        } else if (verdict == TRestoreVerdict::ExtrasFile) {
            e.Action = TRestoreAction::SkipExtras;
        } else {
            // Only the state at planning time: Run looks at the target again before it moves a
            // file there, because the operator may take a while to answer.
            const TFileFacts t = FileFactsOf(e.Target, false);
            if (!t.Exists) {
                e.Action = TRestoreAction::Extract;
            } else if (t.Folder) {
                refuse("a folder of that name exists");
                continue;
            } else if (SameFileName(ExtractFileExt(e.Target), ".EXE") || IsSystemFile(e.Target)) {
                // Applies to files that exist; a name not yet there has already been planned as
                // Extract.
                e.Action = TRestoreAction::SkipSystem;
            } else {
                e.Action = TRestoreAction::Replace;
            }
        }
        entries_.push_back(std::move(e));
    }
}

// Writes one entry to its staging file and returns true only when the whole entry arrived. Each
// way of failing adds one failure to the report. A partial file may stay in the staging folder,
// but Run does not list it and so never moves it.
bool TRestoreArchive::Unpack(TRestoreEntry& e, const std::string& staged, TRestoreReport& report,
                             TRestoreEvents& events, int64_t& done, int64_t total) {
    zip_file_t* zf = zip_fopen_index(zip_, static_cast<zip_uint64_t>(e.Index), 0);
    if (!zf) {
        Fail(report, e, zip_error_code_zip(zip_get_error(zip_)), ZipErrorText(zip_get_error(zip_)));
        zip_error_clear(zip_);
        return false;
    }
    // O_EXCL insists on a new file. The staging name is the entry's index, so two entries cannot
    // meet in one file.
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(report, e, errno, SystemErrorText(errno));
        zip_fclose(zf);
        return false;
    }
    std::vector<char>& buffer = chunk_;
    // Allocates for the first entry only; later ones find the buffer at this size already.
    buffer.resize(kChunk);
    int64_t written = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n < 0) {
            Fail(report, e, zip_error_code_zip(zip_file_get_error(zf)), ZipErrorText(zip_file_get_error(zf)));
            ok = false;
            break;
        }
        if (n == 0) break;
        written += n;
        // a stored size that lies cannot make us write more than it said
        if (written > e.Size) {
            Fail(report, e, ZIP_ER_INCONS, "more data than the stored size");
            ok = false;
            break;
        }
        if (!WriteWhole(fd, buffer.data(), static_cast<size_t>(n))) {
            Fail(report, e, errno, SystemErrorText(errno));
            ok = false;
            break;
        }
        // Counts over the whole run, not per entry: 100 of 400 planned bytes show as 25 percent.
        done += n;
        events.Progress(total > 0 ? static_cast<int>(done * 100 / total) : 100, e.Relative);
    }
    // Closed on every path, but its result is reported only when nothing failed before, so that
    // the first reason stands.
    const int closed = zip_fclose(zf);
    if (ok && closed != 0) {
        Fail(report, e, closed, "archive entry damaged");
        ok = false;
    }
    // The counterpart of the check in the loop: an entry stored as 1000 bytes that ends after 900
    // is not complete.
    if (ok && written != e.Size) {
        Fail(report, e, ZIP_ER_INCONS, "less data than the stored size");
        ok = false;
    }
    if (ok && e.Mtime > 0) {
        // Sets the modification time and leaves the access time alone. It comes after the last
        // write, which would change the time again, and before the close, as it needs the
        // descriptor.
        const timespec times[2] = {{0, UTIME_OMIT}, {e.Mtime, 0}};
        ::futimens(fd, times);
    }
    // A write error may show up only at the close, so a file counts as unpacked only after this.
    if (::close(fd) != 0 && ok) {
        Fail(report, e, errno, SystemErrorText(errno));
        ok = false;
    }
    return ok;
}

// Moves one staged file to its target through a held folder. Failures are reported here, so the
// caller only counts successes.
bool TRestoreArchive::PutInPlace(TRestoreEntry& e, const std::string& staged, TRestoreReport& report) {
    // The name again, as folders made for earlier entries spell it; the one
    // writer then decides in the folder it holds, so that a link that appeared
    // meanwhile leads nothing out.
    std::string target;
    try {
        target = InstallationFile(*names_, e.Relative);
    } catch (const Exception&) {
        Fail(report, e, EACCES, kReasonLeadsOut);
        return false;
    }
    const std::string folder = ExtractFileDir(target);
    try {
        // Dropping all handles at once keeps the number bounded: with 64 held, a 65th folder
        // empties the map and is then the only one in it. This must come before the reference
        // below is taken, as clearing would leave it dangling.
        if (folders_.size() >= kHeldFolders && !folders_.count(folder)) folders_.clear();
        std::unique_ptr<TWriteFolder>& held = folders_[folder];
        // If making the folder throws, the empty map entry stays, and the next file for that
        // folder tries again.
        if (!held) {
            std::string rest;
            const std::string within = names_->Resolve(InstallationFolderOf(e.Relative, rest));
            // a named folder not there yet is made below BaseDir, by the writer's rule
            if (!FolderExists(within)) TWriteFolder(within, names_->Resolve(BaseDir), true);
            held = std::make_unique<TWriteFolder>(folder, within, true);
            // The resolver lists a folder once per plan, so it has to be told of what the restore
            // makes; later entries then find this spelling.
            names_->Made(folder);
        }
        MoveFileInPlace(staged, *held, ExtractFileName(target), target);
    } catch (const EWriteRefused& x) {
        Fail(report, e, EACCES, x.Message());
        return false;
    } catch (const Exception& x) {
        Fail(report, e, EIO, x.Message());
        return false;
    }
    // Run passes this name on to FastIniFilesReplaced, so it must be the one really written, not
    // the one planned earlier.
    e.Target = target;
    names_->Made(target);
    return true;
}

// The result starts as Failed, so each early return before the confirmation or the staging folder
// needs only a Detail. From the first unpacking on, the result is set at the end.
TRestoreReport TRestoreArchive::Run(TRestoreEvents& events) {
    TRestoreReport report;
    if (!RestoreAllowed()) {
        report.Detail = Format(GetString("restore_needs_level_%d"), {RestoreAccessLevel()});
        return report;
    }
    Plan();
    // These lists, like `staged` further down, point into entries_, which must not grow or be
    // planned again until the run is over.
    std::vector<const TRestoreEntry*> replaced, refused;
    int64_t total = 0;
    for (const TRestoreEntry& e : entries_) {
        if (e.Action == TRestoreAction::Replace) replaced.push_back(&e);
        if (e.Action == TRestoreAction::Refused) {
            refused.push_back(&e);
            // Refused entries count as failures from the start, so an archive with even one of
            // them ends at best as WithErrors.
            report.Failures.push_back({e.Stored, EACCES, e.Reason});
        }
        if (e.Action == TRestoreAction::Extract || e.Action == TRestoreAction::Replace) total += e.Size;
    }
    const TAnswer plan = events.ConfirmPlan(replaced, refused);
    if (plan == TAnswer::No || plan == TAnswer::Cancel) {
        report.Result = TRestoreResult::Declined;
        return report;
    }
    const std::string base = ResolvePath(BaseDir);
    const QStorageInfo storage(QString::fromStdString(base));
    // Staging needs room for all unpacked files while the old ones are still there, so the full
    // sum is compared and nothing is taken off for files to be replaced.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && total > storage.bytesAvailable()) {
        report.Detail = FileNotSavedText(base, SystemErrorText(ENOSPC));
        return report;
    }
    // a restore killed half way left its staging folder: nothing else will take it away
    RemoveStaleRestoreStaging();
    // Lies below BaseDir, with the prefix by which a later sweep can find it. The object removes
    // the folder when Run returns, along with staged files that were not moved.
    QTemporaryDir staging(QString::fromStdString(IncludeTrailingPathDelimiter(base) + kRestoreStagingPrefix + "XXXXXX"));
    if (!staging.isValid()) {
        report.Detail = FolderNotMadeText(IncludeTrailingPathDelimiter(base) + kRestoreStagingPrefix, errno);
        return report;
    }

    events.Progress(0, "Reading...");
    bool aborted = false;
    int64_t done = 0;
    std::vector<std::pair<TRestoreEntry*, std::string>> staged;
    for (TRestoreEntry& e : entries_) {
        if (e.Action != TRestoreAction::Extract && e.Action != TRestoreAction::Replace) continue;
        // An abort while unpacking leaves the installation's files as they were, since the second
        // loop stops before its first move.
        if (events.Aborted()) {
            aborted = true;
            break;
        }
        const std::string path = staging.path().toStdString() + "/" + IntToStr(e.Index);
        if (Unpack(e, path, report, events, done, total)) staged.emplace_back(&e, path);
    }

    // All in the plan covers overwriting only; read-only files are still asked for until they get
    // their own All.
    bool overwriteAll = plan == TAnswer::All, readOnlyAll = false;
    std::vector<std::string> placed;
    for (auto& [e, path] : staged) {
        if (aborted || events.Aborted()) {
            aborted = true;
            break;
        }
        events.Progress(-1, e->Relative);
        if (const std::string why = RefusedIni(*e, path); !why.empty()) {
            Fail(report, *e, EINVAL, why);
            continue;
        }
        std::unique_ptr<TReplaceReadOnly> consent;  // the operator said a read-only file may go
        // The target is looked at afresh: a file planned as new may exist by now, and then gets
        // the same questions as a planned replacement.
        if (const TFileFacts st = FileFactsOf(e->Target, false); st.Exists) {
            if (st.Folder) {
                Fail(report, *e, EISDIR, "a folder of that name exists");
                continue;
            }
            if (SameFileName(ExtractFileExt(e->Target), ".EXE")) continue;
            if (IsHiddenFile(e->Target)) {
                SetHiddenFile(e->Target, false);
            } else if (IsSystemFile(e->Target)) {
                continue;
            } else if (IsReadOnlyFile(e->Target)) {
                if (!readOnlyAll) {
                    const TAnswer a = events.AskReadOnly(e->Target);
                    // Cancel skips this file and lets the next turn of the loop stop the run. The
                    // flag also makes the result UserAbort when this was the last file.
                    if (a == TAnswer::Cancel) aborted = true;
                    if (a == TAnswer::Cancel || a == TAnswer::No) continue;
                    if (a == TAnswer::All) readOnlyAll = true;
                }
                // Lives until the end of this turn, so the consent covers the move of this one
                // file.
                consent = std::make_unique<TReplaceReadOnly>(e->Target);  // and it keeps its mode
            }
            // Asked in addition to the read-only question, so a read-only file can bring up two
            // questions.
            if (!overwriteAll) {
                const TAnswer a = events.AskOverwrite(e->Target);
                if (a == TAnswer::Cancel) aborted = true;
                if (a == TAnswer::Cancel || a == TAnswer::No) continue;
                if (a == TAnswer::All) overwriteAll = true;
            }
        }
        if (PutInPlace(*e, path, report)) {
            ++report.Restored;
            placed.push_back(e->Target);
        }
    }
    // the program reads the restored settings, machine and tool files, never
    // the images it held of the old ones, and never writes those back over them
    FastIniFilesReplaced(placed);
    events.Progress(100, "");
    // An abort outranks failures in the result; files already moved stay in place and are counted
    // in Restored.
    if (aborted) report.Result = TRestoreResult::UserAbort;
    else if (!report.Failures.empty()) report.Result = TRestoreResult::WithErrors;
    else report.Result = TRestoreResult::Successful;
    return report;
}

}  // namespace kv
