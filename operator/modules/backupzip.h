// Writing a backup archive with libzip: the archive is built under a temporary
// name in the target folder and takes the archive's name only when every file
// went in, so a failed or aborted run leaves the old archive as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operator/modules/backupsets.h"

typedef struct zip_error zip_error_t;

namespace kv {

// libzip's words for an error, with the system's part of them in the station's language.
std::string ZipErrorText(zip_error_t* e);

// What a dialog shows and decides while an archive is written or read.
class TArchiveEvents {
public:
    virtual ~TArchiveEvents() = default;
    // percent 0..100, or -1 to leave the bar; the label (a file name or "Writing...")
    virtual void Progress(int percent, const std::string& label) {}
    // Asked often during the run (the dialog lets its events run here).
    virtual bool Aborted() { return false; }
};

// A file that could not be stored or restored, with the system's error number
// (or libzip's) and its text.
struct TItemFailure {
    std::string Name;
    int Code = 0;
    std::string Reason;
};
// The language's "error_encountered", CR LF, the name, CR LF, "#" and the
// code, and the reason in the station's language (ArchiveReasonText).
std::string ItemFailureText(const TItemFailure& f);
// A reason the backup or the restore gives for a file, in the station's
// language: the archive's own reasons have a text in each language file.
std::string ArchiveReasonText(const std::string& reason);

// What a backup left out, a line for each (FileNotStoredText with the
// reason in the station's language); the first 40, then how many more.
std::string LeftOutText(const std::vector<TLeftOut>& leftOut);

enum class TBackupResult { Successful, UserAbort, WriteError, Failed };
// "Backup Successful", "User Abort", "Write Error", "Backup Error".
const char* BackupResultText(TBackupResult r);

struct TBackupReport {
    TBackupResult Result = TBackupResult::Failed;
    std::vector<TItemFailure> Failures;  // every file that failed, whatever its size
    std::string Detail;                  // why the archive could not be written
};

// Stores the files under their names. Every file is tried for reading first:
// when one fails, all that fail are reported and nothing is written.
TBackupReport WriteBackupArchive(const std::string& archive, const std::vector<TBackupFile>& files,
                                 TArchiveEvents& events);

}  // namespace kv
