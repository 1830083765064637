// Small shared utilities: paths (Windows-style names from stored files work on
// Linux), file attributes, bit helpers, the error log "EXCEPT.TXT" and the
// nested busy cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/sysutils.h"

namespace kv {

KV_DECLARE_EXCEPTION(EInOutError, Exception);  // a file could not be written or deleted

// --- byte and bit helpers ---------------------------------------------------
uint16_t SwapBytes(uint16_t v);
uint32_t SwapBytesLong(uint32_t v);
bool IsWinNT();  // always true: there is no other platform family to tell apart
bool ByteBitIsSet(uint8_t b, int n);            // n 0..7, else ERangeError
uint8_t SetByteBit(uint8_t b, int n, bool on);  // n 0..7, else ERangeError
bool LongBitIsSet(uint32_t v, int n);           // n 0..30, else ERangeError

// --- file names ---------------------------------------------------------------
// Both "\" and "/" separate folders; "X:" is a drive prefix.
bool IsPathDelimiter(char c);
std::string ExtractFilePath(std::string_view path);  // folder with its trailing separator
std::string ExtractFileDir(std::string_view path);   // folder without it (a root keeps it)
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // ".ext" or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);  // ext with its dot
// Appends ext (without dot) when the name has no extension; an empty name stays empty.
std::string DefaultExtension(std::string_view path, std::string_view ext);
// Adds the folder's own separator ("\" when it holds "\" and no "/", else "/")
// unless it already ends with one; an empty folder stays empty.
std::string IncludeTrailingPathDelimiter(std::string_view folder);

// The older rule of the settings and scripts: a bare drive ("C:") gets a
// backslash; a text of three or more characters gets the folder's own
// separator unless it ends with one; shorter texts stay as they are.
std::string IncludeTrailingBackslash(std::string_view folder);
// The refusal of a path that leads out of its folder, in the station's language.
std::string PathOutsideText(std::string_view path, std::string_view folder);

// True when the text is not empty, holds no ":" and does not begin with "\" or "/".
bool IsRelativePath(std::string_view path);
// Whether a component of the path (between "\" or "/") is "..".
bool HasParentStep(std::string_view path);
// A path whose folder part is empty or relative is joined to the base folder;
// an absolute one is returned unchanged, as is any path when the base is empty.
std::string MakeAbsolutePath(std::string_view path, std::string_view base);
// Cuts the base folder (plus separator) off the front, compared without regard
// to case or separator style; otherwise the path unchanged.
std::string MakeRelativePath(std::string_view path, std::string_view base);
// The path made absolute against the folder, refused (EInOutError) unless it
// stays inside: a relative path without ".." components, or an absolute one
// below the folder (compared as MakeRelativePath does); a symbolic link on the
// way that leads out of the folder is refused too. With an empty folder only
// relative paths without ".." pass.
std::string PathInside(std::string_view path, std::string_view folder);
// The file name of the path placed in the folder; an empty folder returns the path.
std::string ChangeFilePath(std::string_view path, std::string_view folder);

// The name to open on this system: "\" becomes "/"; when the exact name does not
// exist, each folder and the file name are looked up without regard to case.
// Components that do not exist keep the caller's spelling, so a new file is
// created as spelled. Drive prefixes ("C:\...") are left as they are.
std::string ResolvePath(std::string_view path);
// FileExists after ResolvePath.
bool FileExistsResolved(std::string_view path);
// The file that writing under the name replaces: the name itself, or the one
// whose name differs from it only in case (writers resolve the name and write
// there, as on the system where both names are one file); empty when none
// exists.
std::string FileToReplace(std::string_view path);

// The program file and its folder (without trailing separator). The start-up
// code or a test may name the program file; otherwise the running binary.
std::string GetExeName();
std::string GetExePath();
void SetExeFileName(const std::string& path);

// Copies the file in blocks of 4096 bytes and gives the copy the source's
// modification time and permissions. The target is replaced only when the
// whole copy succeeded. 0 on success, 1 the source is missing or cannot be
// opened, 2 the target cannot be created, 3 a read error, 4 a write error or
// short write, 5 the source's date cannot be read.
int CopyFileKeepDate(std::string_view source, std::string_view target);

// Deletes the file when the name is not empty and it exists; EInOutError on failure.
void DeleteFileIfExists(std::string_view fileName);

// Attributes: read-only means no write permission bit; hidden means a leading
// dot; there are no system files. Setting "hidden" would need a rename: false.
bool IsReadOnlyFile(std::string_view fileName);
bool IsHiddenFile(std::string_view fileName);
bool IsSystemFile(std::string_view fileName);
bool SetReadOnlyFile(std::string_view fileName, bool on);
bool SetHiddenFile(std::string_view fileName, bool on);

// --- error log ------------------------------------------------------------------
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
// When the last line went to no file, or the log is no regular file: the file
// tried first and why; false when the log takes lines.
bool ExceptLogProblem(std::string& file, std::string& reason);

// --- busy cursor ----------------------------------------------------------------
// Nested; calls from other threads than the main thread are ignored. The wait
// cursor is shown only when a QGuiApplication exists. With busy, the arrow
// with the hour glass (work that goes on behind) instead of the wait cursor;
// the outermost call chooses the shape.
void BeginHourGlass(bool busy = false);
void EndHourGlass();
int HourGlassCount();
// Names the main thread (the start-up code calls it; otherwise the thread of the
// QCoreApplication, or the first caller of the busy cursor).
void SetMainThread();

// --- cup-position lines -----------------------------------------------------------
// "%d=%f %f %f %f" with "." as decimal separator.
std::string IdFloatsToStr(int id, Extended a, Extended b, Extended c, Extended d);
// id "=" four blank-separated reals; outputs start at 0; true when all four read
// and the id is above 0.
bool StrToIdFloats(std::string_view text, int& id, Extended& a, Extended& b, Extended& c, Extended& d);

}  // namespace kv
