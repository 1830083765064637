// The error log "EXCEPT.TXT": one line per entry, the date and time, "/" and
// the text, in the program folder or, where that is not writable, in the data
// folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kv {

// Appends "date time/text" to "EXCEPT.TXT" in the program folder (or, when that
// folder is not writable, in the fallback folder set by the settings unit).
// Never truncates; concurrent writers are serialised. Never throws: a line no
// file takes goes to the standard error output with the reason, and the caller
// goes on (the log is written from slots, timers and destructors).
// The file is opened so that it never waits: what is not a regular file (a
// FIFO, a device) takes no line. The date and time are formatted as the
// locale shows them, and without Qt once the application object is gone.
void WriteExceptLog(std::string_view text) noexcept;
void SetExceptLogFallbackFolder(const std::string& folder);
std::string ExceptLogFileName();  // the file the next line goes to
// Takes the locale's date and time patterns for the log (once the application
// object exists; the log takes them by itself at its first line otherwise).
void PrepareExceptLog();
// When the log does not take lines (the last line went to no file, or the
// log is no regular file) and the operator was not told yet: the file tried
// first and why, in the station's words; false otherwise. Asking tells.
bool ExceptLogProblem(std::string& file, std::string& reason);
// Tells the operator, once each time the log stops taking lines, the
// refusal in the station's words (ExceptLogNotWrittenText). Called on the
// writer's thread; the refusal is also written once to the terminal, where
// the lines go while the log takes none.
void SetExceptLogRefusalHook(std::function<void(const std::string& text)> hook);

}  // namespace kv
