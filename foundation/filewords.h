// The words about files: every message that names a file and says what is
// wrong with it, in the station's language, and the system's reasons in the
// same words. No reader or writer words a file's fault itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// What the system gives as the reason of a failed file operation, in the
// station's language: the language file's words for the error ("os_error_ENOENT"),
// else the system's own words. kNotRegularFile stands for a name that is no
// regular file (a FIFO, a device), which has no error number of its own;
// kLinkRefused for a link the writer's rule refuses, kRefusedAtLoad for a
// file a reader refused.
constexpr int kNotRegularFile = -1;
constexpr int kLinkRefused = -2;
constexpr int kRefusedAtLoad = -3;  // a file a reader refused at load
constexpr int kReadOnlyFile = -4;   // a file nobody may write
std::string SystemErrorText(int code, std::string_view systemWords);
// The same with the system's words of the error number as the fallback.
std::string SystemErrorText(int code);
// The system's own words for the error, without a lookup (for what is said
// where no text may be looked up: the error log's own failure).
std::string SystemWords(int code);

// Whether the message names the file already, in any spelling: a file's name
// and the one a message gives may differ in case.
bool NamesFile(const std::string& message, const std::string& fileName);
// The message with the file's name before it, unless it names the file already.
std::string WithFileName(const std::string& fileName, const std::string& message);

// The message of a file too large for its reader ("file_%s_too_large_%s").
std::string FileTooLargeText(const std::string& path, int64_t size);
// The message of a file that is not there ("file_not_found_%s"; a language
// file without it gives its "file_not_found" and the name).
std::string FileNotFoundText(const std::string& path);
// The message of a file that is empty where its reader needs content ("file_%s_empty").
std::string FileEmptyText(const std::string& path);
// The message of a file that is there and cannot be read, by the error number
// (EISDIR a folder, kNotRegularFile a FIFO or device, EACCES no permission).
std::string FileUnreadableText(const std::string& path, int code);
// The message of a folder that could not be made, by the error number ("folder_%s_not_made_%s").
std::string FolderNotMadeText(const std::string& folder, int code);
std::string FolderNotMadeText(const std::string& folder, const std::string& why);
// A folder the station would make its own that is another's, or a link
// ("folder_%s_not_own").
std::string FolderNotOwnText(const std::string& folder);
// The message of a file that was not written, and why ("file_%s_not_saved_%s").
std::string FileNotSavedText(const std::string& path, const std::string& why);
// A file a backup did not store, and why ("file_%s_not_stored_%s").
std::string FileNotStoredText(const std::string& name, const std::string& why);
// Why the one writer leaves a file as it is, each said after the file's name
// ("file_%s_not_saved_%s"): a link that leads out of the folder written, a
// link to a file that is not there, to another user's file, a link to what
// the reason names.
std::string LinkLeadsOutText(const std::string& folder);
std::string LinkToNothingText(const std::string& target);
std::string LinkOtherOwnerText(const std::string& target);
std::string LinkToText(const std::string& target, const std::string& why);
// A link whose links lead back to themselves ("link_loop"); a link to a link
// whose chain ends at a name that is not there ("link_to_%s_ends_at_%s_missing").
std::string LinkLoopText();
std::string LinkChainToNothingText(const std::string& target, const std::string& end);
// A file refused at load that a writer left as it was, said at the end.
std::string RefusedFileKeptText(const std::string& path);
// The error log that takes no line ("except_log_%s_not_written_%s").
std::string ExceptLogNotWrittenText(const std::string& file, const std::string& why);
// The refusal of a path that leads out of its folder ("path_%s_outside_%s").
std::string PathOutsideText(std::string_view path, std::string_view folder);
// The message of a file that was not deleted, and why ("file_%s_not_deleted_%s").
std::string FileNotDeletedText(const std::string& path, const std::string& why);
// Why the control could not be reached at its socket: nothing there
// (ENOENT), nothing listening (ECONNREFUSED), else the system's words.
std::string ControlSocketText(const std::string& socketPath, int code, const std::string& systemWords);

// The question before a save replaces `existing`, the file the name `asked`
// answers to: a file of another spelling (another case, NFC or NFD, "ß" or
// "SS") is named as such; an extension in other letters alone is the same name.
std::string ReplaceQuestionText(const std::string& asked, const std::string& existing);

}  // namespace kv
