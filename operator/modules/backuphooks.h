// Where the global store reaches the backup and restore dialogs: each dialog
// installs its show procedure here at start-up; the store calls it with what
// to do once an archive was written or unpacked (reload, send machine data).
#pragma once

#include <functional>
#include <string>

namespace kv {

class TObject;

// Called with the dialog and the archive's name.
using TBackupDoneEvent = std::function<void(TObject* sender, const std::string& fileName)>;
// Shows the dialog modally; `store` is the caller (the global store).
using TShowBackupProc = std::function<void(const TBackupDoneEvent& onDone, TObject* store)>;

inline TShowBackupProc ShowBackupHook;
inline TShowBackupProc ShowRestoreHook;

}  // namespace kv
