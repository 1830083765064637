/*
 * Packs the collected files into a zip archive with libzip and puts failures into words for the
 * dialogs. WriteBackupArchive checks that every file opens, creates a temporary archive in the
 * target's folder and adds one FileSource per file. The data is read only inside zip_close, which
 * calls SourceCallback and the progress and cancel callbacks; these share one Run for the label,
 * the failures and the abort. The finished archive is synced and then put under its final name, so
 * a run that fails or is aborted before that does not touch an earlier archive of that name.
 */
#include "operator/modules/backupzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

// Regular file, read and write for the owner, read for the others: what an
// unpacking tool gives the files it restores.
constexpr zip_uint32_t kFileAttributes = (S_IFREG | 0644u) << 16;

// The end record of an archive without entries (libzip writes no file then).
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

// Lives on the stack of WriteBackupArchive. The sources and callbacks keep pointers to it, so it
// must outlast zip_close or zip_discard.
struct Run {
    TArchiveEvents& events;
    std::string label;
    std::vector<TItemFailure> failures;
    bool aborted = false;
};

// A file read for libzip while it writes the archive: reports which file is
// being stored and every read that fails.
struct FileSource {
    Run* run = nullptr;
    // Points into the caller's list, which must stay unchanged until the archive is closed or
    // discarded.
    const TBackupFile* file = nullptr;
    int fd = -1;
    zip_error_t error;
    struct stat st {};

    // Tells libzip and the run at once. The list gets the system's code where there is one, else
    // libzip's code with the text of EIO. An entry in the list also makes a failed zip_close count
    // as Failed rather than WriteError.
    void Fail(int zipCode, int sysCode) {
        zip_error_set(&error, zipCode, sysCode);
        run->failures.push_back({file->Name, sysCode ? sysCode : zipCode, SystemErrorText(sysCode ? sysCode : EIO)});
    }
};

// libzip drives each file through these commands. After a -1 it asks for the cause with
// ZIP_SOURCE_ERROR, so every failing branch sets `error` before it returns.
zip_int64_t SourceCallback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<FileSource*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        // Opened only when libzip gets to the file, not when it is added, so a large set does not
        // hold a descriptor for every file.
        s->fd = ::open(s->file->Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (s->fd < 0) {
            s->Fail(ZIP_ER_OPEN, errno);
            return -1;
        }
        s->run->label = s->file->Name;
        s->run->events.Progress(-1, s->file->Name);
        return 0;
    case ZIP_SOURCE_READ: {
        // Asked before every read, so an abort also takes effect in the middle of a large file.
        if (s->run->events.Aborted()) {
            s->run->aborted = true;
            zip_error_set(&s->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        ssize_t n;
        // A read interrupted by a signal before any data came is simply repeated. A result of 0 is
        // the end of the file and goes back to libzip as it is.
        do n = ::read(s->fd, data, len); while (n < 0 && errno == EINTR);
        if (n < 0) {
            s->Fail(ZIP_ER_READ, errno);
            return -1;
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        if (s->fd >= 0) ::close(s->fd);
        // ZIP_SOURCE_FREE closes as well; the -1 keeps it from closing the number again, which may
        // belong to another file by then.
        s->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* zs = static_cast<zip_stat_t*>(data);
        zip_stat_init(zs);
        // Size and time come from the stat made when the file was added, not from the open file;
        // `valid` names just the two fields filled here.
        zs->size = static_cast<zip_uint64_t>(s->st.st_size);
        zs->mtime = s->st.st_mtime;
        zs->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
        if (s->fd >= 0) ::close(s->fd);
        zip_error_fini(&s->error);
        // libzip owns the FileSource once zip_source_function_create has succeeded, and this is
        // where it ends. Deleting it anywhere else after that point would free it twice.
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The list must end with -1. Seeking is not offered, so libzip reads the file once from
        // front to back.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

void ProgressCallback(zip_t*, double progress, void* userdata) {
    auto* run = static_cast<Run*>(userdata);
    // libzip reports a share from 0 to 1; adding 0.5 rounds it, so 0.456 becomes 46. Until the
    // first file is opened there is no label and the fixed text stands in.
    run->events.Progress(static_cast<int>(progress * 100 + 0.5), run->label.empty() ? "Writing..." : run->label);
}

int CancelCallback(zip_t*, void* userdata) {
    auto* run = static_cast<Run*>(userdata);
    // Once set, the flag stays, even if Aborted later answers no; the final result depends on it.
    if (run->events.Aborted()) run->aborted = true;
    return run->aborted ? 1 : 0;
}


// Codes that concern the archive's own file rather than a file being stored. Asked only when no
// source has failed.
bool IsWriteError(int zipCode) {
    return zipCode == ZIP_ER_WRITE || zipCode == ZIP_ER_TMPOPEN || zipCode == ZIP_ER_RENAME ||
           zipCode == ZIP_ER_CLOSE || zipCode == ZIP_ER_REMOVE;
}

// Works for files and, with O_DIRECTORY, for folders. A path that cannot be opened is passed over
// without a report.
void SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A path that names the entry in the folder held open, whatever the folder's name.
std::string HeldPath(const TFilePlace& place, const std::string& entry) {
    // libzip takes only a path, so the held folder is reached through its descriptor: folder 7 and
    // entry "x" give "/proc/self/fd/7/x". With "." it names the folder itself.
    return "/proc/self/fd/" + std::to_string(place.Folder.Get()) + "/" + entry;
}

}  // namespace

std::string ZipErrorText(zip_error_t* e) {
    // A system error says more than libzip's own code, which names just the step that failed, so
    // its text comes first.
    if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
        return SystemErrorText(zip_error_code_system(e));
    // what the archive library says of an archive, in the station's words
    static constexpr std::pair<int, const char*> kKeys[] = {
        {ZIP_ER_NOZIP, "zip_error_not_an_archive"},   {ZIP_ER_INCONS, "zip_error_inconsistent"},
        {ZIP_ER_CRC, "zip_error_crc"},                {ZIP_ER_EOF, "zip_error_cut_short"},
        {ZIP_ER_COMPNOTSUPP, "zip_error_method"},     {ZIP_ER_ENCRNOTSUPP, "zip_error_encrypted"},
        {ZIP_ER_NOPASSWD, "zip_error_encrypted"},     {ZIP_ER_ZLIB, "zip_error_damaged"},
        {ZIP_ER_COMPRESSED_DATA, "zip_error_damaged"}, {ZIP_ER_MEMORY, "zip_error_memory"},
    };
    const int code = zip_error_code_zip(e);
    for (const auto& [number, key] : kKeys)
        if (number == code) return GetStringOr(key, zip_error_strerror(e));
    // A code without a key in the table is shown by its number alone.
    return FormatStringOr("zip_error_%d", "archive error %d", {code});
}

std::string ArchiveReasonText(const std::string& reason) {
    static constexpr std::pair<const char*, const char*> kReasons[] = {
        {"control character in the name", "archive_reason_control_character"},
        {"absolute path", "archive_reason_absolute_path"},
        {"drive or stream in the name", "archive_reason_drive_or_stream"},
        {"\"..\" in the path", "archive_reason_dot_dot"},
        {"empty name", "archive_reason_empty_name"},
        {"unreadable entry", "archive_reason_unreadable_entry"},
        {"symbolic link", "archive_reason_symbolic_link"},
        {"special file", "archive_reason_special_file"},
        {"not part of a backup set", "archive_reason_not_in_set"},
        {kReasonLeadsOut, "archive_reason_leads_out"},
        {"another entry of the archive names this file in another spelling", "archive_reason_other_spelling"},
        {"a folder of that name exists", "archive_reason_folder_exists"},
        {"more data than the stored size", "archive_reason_more_data"},
        {"less data than the stored size", "archive_reason_less_data"},
        {"archive entry damaged", "archive_reason_entry_damaged"},
    };
    // Compared letter by letter: the words in the table must equal those given where the reason
    // arises, or the text stays untranslated. System error texts match no entry and come back as
    // they are.
    for (const auto& [words, key] : kReasons)
        if (reason == words) return GetStringOr(key, words);
    return reason;
}

std::string ItemFailureText(const TItemFailure& f) {
    // Code 13 for "CONF/A.DAT" gives the heading, the name on its own line, then "#13 Permission
    // denied".
    std::string text = GetString("error_encountered") + "\r\n" + f.Name + "\r\n#" + IntToStr(f.Code);
    if (!f.Reason.empty()) text += " " + ArchiveReasonText(f.Reason);
    return text;
}

std::string LeftOutText(const std::vector<TLeftOut>& leftOut) {
    constexpr size_t kListed = 40;
    std::string text;
    for (size_t i = 0; i < leftOut.size() && i < kListed; ++i) {
        if (!text.empty()) text += "\r\n";
        text += FileNotStoredText(leftOut[i].Name, ArchiveReasonText(leftOut[i].Reason));
    }
    // Keeps a message box to a bearable height: of 43 names 40 are listed and the last line reads
    // "... 3".
    if (leftOut.size() > kListed) text += "\r\n... " + IntToStr(int64_t(leftOut.size() - kListed));
    return text;
}

const char* BackupResultText(TBackupResult r) {
    switch (r) {
    case TBackupResult::Successful: return "Backup Successful";
    case TBackupResult::UserAbort: return "User Abort";
    case TBackupResult::WriteError: return "Write Error";
    case TBackupResult::Failed: break;
    }
    return "Backup Error";
}

TBackupReport WriteBackupArchive(const std::string& archive, const std::vector<TBackupFile>& files,
                                 TArchiveEvents& events) {
    TBackupReport report;
    Run run{events, {}, {}, false};

    // every file that cannot be read is named now, not only the first
    for (const TBackupFile& f : files) {
        // Opened just to see whether it can be read. The file may still change afterwards, so the
        // later stat and open report failures of their own.
        const int fd = ::open(f.Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Saved at once, since building the entry may change errno.
            const int e = errno;
            report.Failures.push_back({f.Name, e, SystemErrorText(e)});
            continue;
        }
        ::close(fd);
    }
    if (!report.Failures.empty()) {
        report.Detail = GetStringOr("backup_files_not_read", "Files could not be read");
        // Result is not set on this path, so the report keeps the value it starts with.
        return report;
    }
    if (files.empty()) {
        try {
            WriteFileAtomic(archive, std::string_view(kEmptyArchive, sizeof kEmptyArchive));
            report.Result = TBackupResult::Successful;
        } catch (const Exception& e) {
            report.Result = TBackupResult::WriteError;
            report.Detail = e.Message();
        }
        return report;
    }

    // the one writer decides where the archive goes before anything is written
    TFilePlace place;
    try {
        place = WritePlace(archive);
    } catch (const Exception& e) {
        report.Result = TBackupResult::WriteError;
        report.Detail = e.Message();
        return report;
    }
    zip_t* za = nullptr;
    std::string entry, tmp;
    int err = 0;
    // ZIP_EXCL refuses a name already in use, and only then is the next one tried, 16 at most. Any
    // other error would come again with every name, so it ends the loop.
    for (int tries = 0; tries < 16 && !za; ++tries) {
        entry = TemporaryEntryName(tries);
        tmp = HeldPath(place, entry);
        za = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_EXCL, &err);
        if (!za && err != ZIP_ER_EXISTS) break;
    }
    if (!za) {
        zip_error_t e;
        // Takes the system's part from the current errno, so nothing that may change errno should
        // come between zip_open and this call.
        zip_error_init_with_code(&e, err);
        report.Result = TBackupResult::WriteError;
        report.Detail = ZipErrorText(&e);
        zip_error_fini(&e);
        return report;
    }
    // zip_discard also frees every source already added, through ZIP_SOURCE_FREE. For use only
    // while `za` is open: a successful zip_close has already released it.
    auto discard = [&] {
        zip_discard(za);
        ::unlinkat(place.Folder.Get(), entry.c_str(), 0);
    };

    for (const TBackupFile& f : files) {
        auto* s = new FileSource;
        s->run = &run;
        s->file = &f;
        zip_error_init(&s->error);
        if (::stat(f.Path.c_str(), &s->st) != 0) {
            const int e = errno;
            run.failures.push_back({f.Name, e, SystemErrorText(e)});
            // Not yet handed to libzip, so it is released by hand here, and likewise when creating
            // the source fails.
            zip_error_fini(&s->error);
            delete s;
            continue;
        }
        zip_error_t e;
        zip_error_init(&e);
        zip_source_t* src = zip_source_function_create(SourceCallback, s, &e);
        if (!src) {
            run.failures.push_back({f.Name, zip_error_code_zip(&e), ZipErrorText(&e)});
            zip_error_fini(&s->error);
            delete s;
            zip_error_fini(&e);
            continue;
        }
        zip_error_fini(&e);
        // With ZIP_FL_OVERWRITE a second file of the same name replaces the earlier entry instead
        // of failing.
        const zip_int64_t index = zip_file_add(za, f.Name.c_str(), src, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
        if (index < 0) {
            run.failures.push_back({f.Name, zip_error_code_zip(zip_get_error(za)), ZipErrorText(zip_get_error(za))});
            // A refused source still belongs to the caller. Freeing it runs ZIP_SOURCE_FREE, which
            // deletes `s` too.
            zip_source_free(src);
            continue;
        }
        // The file's own mode is not carried over; the Unix mode sits in the upper 16 bits of the
        // attributes.
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, kFileAttributes);
    }
    // Checked after the loop, so the report names every file that could not be added, and no
    // archive with gaps is written.
    if (!run.failures.empty()) {
        discard();
        report.Failures = run.failures;
        report.Detail = GetStringOr("backup_files_not_added", "Files could not be put into the archive");
        return report;
    }

    // A step of 0.01 limits the calls to about one per percent.
    zip_register_progress_callback_with_state(za, 0.01, ProgressCallback, nullptr, &run);
    zip_register_cancel_callback_with_state(za, CancelCallback, nullptr, &run);
    events.Progress(0, "Writing...");
    if (zip_close(za) != 0) {
        // Code and text are taken before discard releases `za` and its error with it.
        const int code = zip_error_code_zip(zip_get_error(za));
        report.Detail = ZipErrorText(zip_get_error(za));
        report.Failures = run.failures;
        // The order matters: an abort makes zip_close fail as well, and an unreadable file can
        // leave a general code, so the more exact cause is asked first.
        if (code == ZIP_ER_CANCELLED || run.aborted) report.Result = TBackupResult::UserAbort;
        else if (!run.failures.empty()) report.Result = TBackupResult::Failed;
        else if (IsWriteError(code)) report.Result = TBackupResult::WriteError;
        else report.Result = TBackupResult::Failed;
        discard();
        return report;
    }
    // The data must be on disk before the final name points to it, or a power cut could leave a
    // damaged archive under that name.
    SyncPath(tmp, O_RDONLY);
    try {
        if (!PutInPlace(place, entry, archive)) {
            // Kept before unlinkat, which may overwrite errno. `za` is already gone here, so only
            // the temporary file has to be removed.
            const int e = errno;
            ::unlinkat(place.Folder.Get(), entry.c_str(), 0);
            report.Result = TBackupResult::WriteError;
            report.Detail = FileNotSavedText(archive, SystemErrorText(e));
            return report;
        }
    } catch (const EWriteRefused& e) {
        ::unlinkat(place.Folder.Get(), entry.c_str(), 0);
        report.Result = TBackupResult::WriteError;
        report.Detail = e.Message();
        return report;
    }
    // Syncing the folder makes the new name itself last through a power cut; the sync above
    // covered just the content.
    SyncPath(HeldPath(place, "."), O_RDONLY | O_DIRECTORY);
    events.Progress(100, "Writing...");
    report.Result = TBackupResult::Successful;
    return report;
}

}  // namespace kv
