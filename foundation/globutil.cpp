/*
 * Supplies the system helpers the rest of the program builds on: byte and bit access, file names
 * in both Windows and Unix spelling, file copying and attributes, the error log, the wait cursor
 * and one text line format. The name functions work on text alone until ResolvePath compares a
 * name with the disk and takes over the spelling found there; the file routines below it pass
 * their names through it first. The error log tries the program's folder, then a fallback folder,
 * then the terminal, and remembers the last failure for ExceptLogProblem. Its clock, the log state
 * and the program name have a mutex each, and no routine here holds two of them at once.
 * PrepareExceptLog has to run while the Qt application object exists if late log lines are to
 * carry the locale's date format.
 */
#include "foundation/globutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDateTime>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QThread>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/foldname.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/pathresolver.h"
#include "foundation/recordlog.h"
#include "foundation/writeplace.h"

namespace kv {

// --- byte and bit helpers ---------------------------------------------------

uint16_t SwapBytes(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Reverses the order of the four bytes: 0x11223344 gives 0x11, 0x2200, 0x330000 and 0x44000000,
// together 0x44332211.
uint32_t SwapBytesLong(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool IsWinNT() { return true; }

// Has to come before the shift in each caller, because shifting by a negative count or by the full
// width of the type is undefined in C++.
static void CheckBit(int n, int max) { RangeCheck(n, 0, max); }

bool ByteBitIsSet(uint8_t b, int n) {
    CheckBit(n, 7);
    return (b >> n) & 1u;
}

// Returns the changed byte and leaves the argument alone: bit 1 switched on in 5 gives 7, bit 2
// switched off in 5 gives 1.
uint8_t SetByteBit(uint8_t b, int n, bool on) {
    CheckBit(n, 7);
    return on ? static_cast<uint8_t>(b | (1u << n)) : static_cast<uint8_t>(b & ~(1u << n));
}

bool LongBitIsSet(uint32_t v, int n) {
    // The highest index accepted is 30, so the top bit of the 32-bit value cannot be asked for
    // here.
    CheckBit(n, 30);
    return (v >> n) & 1u;
}

// --- file names ---------------------------------------------------------------

static std::string SlashPath(std::string_view path) {
    std::string p(path);
    for (auto& c : p) if (c == '\\') c = '/';
    return p;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

// The colon counts as a delimiter too, so that "C:x" splits into "C:" and "x". Returns npos for a
// bare file name, which the callers test before they cut.
static size_t LastDelimiter(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;)
        if (IsPathDelimiter(path[i]) || path[i] == ':') return i;
    return std::string_view::npos;
}

// Keeps the trailing delimiter, so that path and file name put together again give the original
// text; ExtractFileDir is the form without it.
std::string ExtractFilePath(std::string_view path) {
    size_t i = LastDelimiter(path);
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t i = LastDelimiter(path);
    if (i == std::string_view::npos) return {};
    // a root ("/", "\", "C:\") keeps its separator
    if (i == 0 || path[i] == ':' || (i == 2 && path[1] == ':')) return std::string(path.substr(0, i + 1));
    return std::string(path.substr(0, i));
}

std::string ExtractFileName(std::string_view path) {
    size_t i = LastDelimiter(path);
    return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

// The result includes the dot. The search stops at the first delimiter from the right, so a dot in
// a folder name does not count: "a.b/c" has no extension. A name such as ".abc" is extension as a
// whole.
std::string ExtractFileExt(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '.') return std::string(path.substr(i));
        if (IsPathDelimiter(path[i]) || path[i] == ':') break;
    }
    return {};
}

// The new extension must bring its own dot, unlike in DefaultExtension: "a/b.txt" with ".bak"
// gives "a/b.bak". An empty one removes the extension, and a path without any gets the new one
// appended.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string e = ExtractFileExt(path);
    return std::string(path.substr(0, path.size() - e.size())) + std::string(ext);
}

std::string DefaultExtension(std::string_view path, std::string_view ext) {
    if (path.empty() || !ExtractFileExt(path).empty()) return std::string(path);
    return std::string(path) + "." + std::string(ext);
}

// Follows the style the folder is already written in. A backslash is chosen only when the text has
// backslashes and no slash; a mixed text or one without separators gets a slash.
static char SeparatorOf(std::string_view folder) {
    bool back = folder.find('\\') != std::string_view::npos;
    bool fwd = folder.find('/') != std::string_view::npos;
    return back && !fwd ? '\\' : '/';
}

// An empty folder stays empty; with a separator added it would turn into the root.
std::string IncludeTrailingPathDelimiter(std::string_view folder) {
    if (folder.empty()) return {};
    if (IsPathDelimiter(folder.back())) return std::string(folder);
    return std::string(folder) + SeparatorOf(folder);
}

// Differs from IncludeTrailingPathDelimiter for short texts: "C:" becomes "C:\", while any other
// text of fewer than three characters comes back unchanged.
std::string IncludeTrailingBackslash(std::string_view folder) {
    if (folder.size() == 2 && folder[1] == ':') return std::string(folder) + '\\';
    if (folder.size() < 3 || IsPathDelimiter(folder.back())) return std::string(folder);
    return std::string(folder) + SeparatorOf(folder);
}

// A colon anywhere makes the path count as not relative, and so does an empty path. PathInsideWith
// relies on the latter to refuse the folder itself.
bool IsRelativePath(std::string_view path) {
    return !path.empty() && path.find(':') == std::string_view::npos && !IsPathDelimiter(path[0]);
}

// Only a path with no folder or a relative one is put below the base: "sub/x" with base "/a" gives
// "/a/sub/x". Parent steps are not resolved, which is why PathInsideWith looks for them
// separately.
std::string MakeAbsolutePath(std::string_view path, std::string_view base) {
    if (base.empty()) return std::string(path);
    std::string folder = ExtractFilePath(path);
    if (folder.empty() || IsRelativePath(folder)) return IncludeTrailingPathDelimiter(base) + std::string(path);
    return std::string(path);
}

// The length of the path's part that is the folder `prefix` (which ends with
// a separator) as one name, or npos. The part ends at a separator of the
// path, so that its length in bytes may differ from the prefix's ("STRASSE/"
// is "straße/").
static size_t FolderPrefixLength(std::string_view path, std::string_view prefix) {
    const std::string folded = FoldName(SlashPath(prefix));
    // Tests each prefix of the path that ends at a separator, instead of cutting at the length of
    // the folder, since folding can change the number of bytes. It also keeps "/ab/x" from
    // matching the folder "/a/".
    for (size_t i = 0; i < path.size(); ++i)
        if (IsPathDelimiter(path[i]) && FoldName(SlashPath(path.substr(0, i + 1))) == folded) return i + 1;
    return std::string_view::npos;
}

// "/a/b/c.txt" with base "/a/b" matches up to the second separator after "a", five characters, and
// leaves "c.txt". A path that does not lie below the base comes back unchanged, so callers must
// test the result with IsRelativePath.
std::string MakeRelativePath(std::string_view path, std::string_view base) {
    if (base.empty()) return std::string(path);
    std::string b = IncludeTrailingPathDelimiter(base);
    if (const size_t n = FolderPrefixLength(path, b); n != std::string_view::npos) return std::string(path.substr(n));
    return std::string(path);
}

// Compares whole components, so "a/../b" has a parent step and "a..b" has none.
bool HasParentStep(std::string_view path) {
    for (size_t start = 0; start < path.size();) {
        size_t end = start;
        while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

std::string PathOutsideText(std::string_view path, std::string_view folder) {
    return FormatStringOr("path_%s_outside_%s", "\"%s\" lies outside \"%s\"", {std::string(path), std::string(folder)});
}

std::string PathInside(std::string_view path, std::string_view folder) { return PathInsideWith(path, folder, ResolvePath); }

// Checks twice: first the text of the path, then the real place on disk after links are followed.
// Returns the path below the folder as spelled by the caller, not the resolved one, and throws
// EInOutError otherwise. A relative path is taken as relative to the folder. The two function
// parameters replace the disk lookup and the link walk.
std::string PathInsideWith(std::string_view path, std::string_view folder,
                           const std::function<std::string(std::string_view)>& resolve, const TStaysInside& staysInside) {
    const std::string rel = MakeRelativePath(path, folder);
    auto refuse = [&] { return EInOutError(PathOutsideText(path, folder)); };
    // A path outside the folder is still absolute here, and the folder itself leaves an empty
    // rest; both fail IsRelativePath. The parent steps need their own test, because "../x" is
    // relative and would still leave the folder.
    if (!IsRelativePath(rel) || HasParentStep(rel)) throw refuse();
    const std::string result = MakeAbsolutePath(rel, folder);
    // Links are followed only in folders of this system (a drive path names none).
    const std::string resolvedFolder = resolve(folder);
    if (resolvedFolder.empty() || (resolvedFolder.size() >= 2 && resolvedFolder[1] == ':')) return result;
    std::string below = MakeRelativePath(resolve(result), resolvedFolder);
    // If the resolved path no longer starts with the resolved folder, the rest as written is
    // walked instead, so that the walk still begins at the folder.
    if (!IsRelativePath(below)) below = rel;
    below = SlashPath(below);
    // the walk the writer takes: below the folder, every link followed (to a
    // file that is there or not), never out of it
    const bool inside = staysInside ? staysInside(resolvedFolder, below) : [&] {
        TInsideWalk walk(resolvedFolder);
        if (!walk.Opened()) return true;  // a folder that is not there holds no link
        TFilePlace place;
        const TWalkEnd end = walk.Walk(below, true, false, place);
        // Only leaving the folder or a circle of links refuses the path. Other ends of the walk,
        // such as a name not there yet, are accepted, because the path may be one about to be
        // written.
        return end != TWalkEnd::Outside && end != TWalkEnd::Loop;
    }();
    if (!inside) throw refuse();
    return result;
}

std::string ChangeFilePath(std::string_view path, std::string_view folder) {
    if (folder.empty()) return std::string(path);
    return IncludeTrailingPathDelimiter(folder) + ExtractFileName(path);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
// DeleteFileIfExists depends on this to remove such links.
static bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `dir` that is one name with `name`, the nearest spelling (NameNearness), or empty.
static std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    const std::string key = FoldName(name);
    std::string found;
    while (dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        if (FoldName(entry) == key && NearerEntry(entry, found, name)) found = entry;
    }
    ::closedir(d);
    return found;
}

// Turns backslashes into slashes and replaces each component by the spelling on disk. With only
// "/data" present, "/Data/ABC/new.txt" becomes "/data/ABC/new.txt". The result need not exist, so
// names of new files can be passed too. A path that exists as written is returned at once, without
// reading folders.
std::string ResolvePathWith(std::string_view path,
                            const std::function<std::string(const std::string& dir, const std::string& name)>& findNoCase) {
    std::string p(path);
    if (p.size() >= 2 && p[1] == ':') return p;  // a Windows drive: nothing to look up here
    for (auto& c : p) if (c == '\\') c = '/';
    if (p.empty() || Exists(p)) return p;
    // walk the components, fixing the case of each one that exists under another spelling
    std::string out = p[0] == '/' ? "/" : "";
    size_t i = p[0] == '/' ? 1 : 0;
    bool lookup = true;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            if (lookup && comp != "." && comp != ".." && !Exists(out + comp)) {
                std::string hit = findNoCase(out.empty() ? "." : out, comp);
                // Nothing can exist below a component that is missing, so the remaining ones are
                // copied as written without further folder searches.
                if (hit.empty()) lookup = false;
                else comp = hit;
            }
            out += comp;
        }
        if (j < p.size()) out += '/';
        i = j + 1;
    }
    return out;
}

std::string ResolvePath(std::string_view path) { return ResolvePathWith(path, FindEntryNoCase); }

bool FileExistsResolved(std::string_view path) { return FileExists(ResolvePath(path)); }

// Returns the name of the file as it is spelled on disk, or an empty string when there is none to
// replace.
std::string FileToReplace(std::string_view path) {
    std::string file = ResolvePath(path);
    return FileExists(file) ? file : std::string();
}

static std::mutex g_ExeMutex;
// never destroyed: the error log asks for it up to the program's last line
static std::string& g_ExeName = *new std::string;

void SetExeFileName(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_ExeMutex);
    g_ExeName = path;
}

// Asks three sources in order: the name set by SetExeFileName, the Qt application, and the link
// Linux keeps for the running process. Empty when all of them fail. The lock ends before Qt is
// called.
std::string GetExeName() {
    {
        std::lock_guard<std::mutex> lock(g_ExeMutex);
        if (!g_ExeName.empty()) return g_ExeName;
    }
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink does not terminate the buffer with a zero, so the string is built from the returned
    // length.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string GetExePath() { return ExtractFileDir(GetExeName()); }

// Returns 0 when done, 1 when the source cannot be opened, 2 when the target cannot be created, 3
// for a read error, 4 for an error in writing or committing, and 5 when the source's date and mode
// cannot be read. The target is only finished by Commit; each earlier return drops the copy.
int CopyFileKeepDate(std::string_view source, std::string_view target) {
    const int in = ::open(ResolvePath(source).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 1;
    struct InCloser {
        int fd;
        ~InCloser() { ::close(fd); }
    } closeIn{in};
    std::unique_ptr<TAtomicFile> out;
    try {
        out = std::make_unique<TAtomicFile>(ResolvePath(target));
    } catch (const Exception&) {
        return 2;
    }
    constexpr size_t kBlock = 4096;
    char buf[kBlock];
    for (;;) {
        ssize_t n = ::read(in, buf, kBlock);
        // A read interrupted by a signal has transferred nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return 3;  // the unfinished copy goes with `out`
        if (n == 0) break;
        try {
            out->Write(buf, static_cast<size_t>(n));
        } catch (const Exception&) {
            return 4;
        }
    }
    // Date and mode are set after the last Write, because each write would move the modification
    // time again. The mask 07777 keeps the permission bits and drops the file type that st_mode
    // also holds.
    struct stat st;
    if (::fstat(in, &st) != 0) return 5;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out->Handle(), times);
    ::fchmod(out->Handle(), st.st_mode & 07777);
    try {
        out->Commit();
    } catch (const Exception&) {
        return 4;
    }
    return 0;
}

// An empty name or a missing file is no error; a file that is there but cannot be removed raises
// EInOutError. For a symbolic link the link itself is removed, not its target.
void DeleteFileIfExists(std::string_view fileName) {
    if (fileName.empty()) return;
    std::string p = ResolvePath(fileName);
    if (!Exists(p)) return;
    if (::unlink(p.c_str()) != 0)
        throw EInOutError(FormatStringOr("file_%s_not_deleted_%s", "\"%s\" not deleted: %s", {p, SystemErrorText(errno)}));
}

// Read-only means that no write bit is set for owner, group or others; whether this process may
// write is not asked. A missing file gives false.
bool IsReadOnlyFile(std::string_view fileName) {
    struct stat st;
    std::string p = ResolvePath(fileName);
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

// Hidden follows the Unix convention of a leading dot in the name, and the file must exist. As the
// name alone decides, SetHiddenFile changes nothing and returns false.
bool IsHiddenFile(std::string_view fileName) {
    std::string p = ResolvePath(fileName);
    std::string name = ExtractFileName(p);
    return Exists(p) && !name.empty() && name[0] == '.';
}

bool IsSystemFile(std::string_view) { return false; }

bool SetReadOnlyFile(std::string_view fileName, bool on) {
    struct stat st;
    std::string p = ResolvePath(fileName);
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t m = st.st_mode & 07777;
    // Switching on clears all three write bits, switching off gives back only the owner's: 0664
    // becomes 0444 and then 0644, so the two calls do not cancel out exactly.
    m = on ? (m & ~0222) : (m | S_IWUSR);
    return ::chmod(p.c_str(), m) == 0;
}

bool SetHiddenFile(std::string_view, bool) { return false; }

// --- error log ------------------------------------------------------------------

static std::mutex g_LogMutex;
static std::string& g_LogFallback = *new std::string;  // never destroyed, as g_ExeName

void SetExceptLogFallbackFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_LogFallback = folder;
}

static std::string LogFileIn(const std::string& folder) {
    return ResolvePath(IncludeTrailingPathDelimiter(folder) + "EXCEPT.TXT");
}

// The fallback folder is chosen only when one is set and the program's folder is not writable. The
// program's folder is fetched before the lock, so that the name mutex is never taken inside the
// log mutex.
std::string ExceptLogFileName() {
    std::string exeDir = GetExePath();
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (g_LogFallback.empty() || ::access(ResolvePath(exeDir).c_str(), W_OK) == 0) return LogFileIn(exeDir);
    return LogFileIn(g_LogFallback);
}

namespace {

// The locale's long time without the time zone Qt adds to it ("HH:mm:ss t"):
// the log shows the short date and long time as the desktop shows them.
QString LongTimeFormat(const QLocale& loc) {
    // A t inside quotes is literal text and stays. simplified() then removes the blank the dropped
    // zone leaves behind: "HH:mm:ss t" becomes "HH:mm:ss".
    QString f = loc.timeFormat(QLocale::LongFormat), out;
    bool quoted = false;
    for (QChar c : f) {
        if (c == u'\'') quoted = !quoted;
        if (!quoted && c == u't') continue;
        out += c;
    }
    return out.simplified();
}

// The log's clock: the locale's date and time patterns and names, taken from
// Qt once while the application object exists, and applied without Qt, so
// that a line written at the very end of the program (a static destructor,
// after Qt's own statics are gone) runs no Qt code.
struct TLogClock {
    std::mutex mutex;
    // False as long as the patterns below are the built-in defaults, which then give lines such as
    // "2001-02-03 04:05:06".
    bool ready = false;
    std::string date = "yyyy-MM-dd", time = "HH:mm:ss";
    std::string monthShort[12], monthLong[12], dayShort[7], dayLong[7], am = "AM", pm = "PM";
};

TLogClock& LogClock() {
    static TLogClock* clock = new TLogClock;  // never destroyed: the last lines need it
    return *clock;
}

// The caller must hold the clock's mutex and have checked that the application object exists.
void TakeLocaleClock(TLogClock& c) {
    const QLocale loc = QLocale::system();
    c.date = loc.dateFormat(QLocale::ShortFormat).toStdString();
    c.time = LongTimeFormat(loc).toStdString();
    for (int m = 1; m <= 12; ++m) {
        c.monthShort[m - 1] = loc.monthName(m, QLocale::ShortFormat).toStdString();
        c.monthLong[m - 1] = loc.monthName(m, QLocale::LongFormat).toStdString();
    }
    for (int d = 1; d <= 7; ++d) {  // Qt counts from Monday
        // Stores the names in the order of tm_wday, which counts from Sunday as 0: Qt's day 7,
        // Sunday, goes to index 0, and Monday stays at 1.
        c.dayShort[d % 7] = loc.dayName(d, QLocale::ShortFormat).toStdString();
        c.dayLong[d % 7] = loc.dayName(d, QLocale::LongFormat).toStdString();
    }
    c.am = loc.amText().toStdString();
    c.pm = loc.pmText().toStdString();
    c.ready = true;
}

std::string TwoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// A date or time pattern of Qt's kind applied to the local time.
std::string ApplyPattern(const TLogClock& c, const std::string& p, const std::tm& t, int ms) {
    // Has to be known before the first field is written, because the hour usually stands in front
    // of the AM/PM mark that decides how it is counted.
    const bool twelve = p.find("AP") != std::string::npos || p.find("ap") != std::string::npos ||
                        p.find('A') != std::string::npos || p.find('a') != std::string::npos;
    std::string out;
    size_t i = 0;
    while (i < p.size()) {
        const char ch = p[i];
        if (ch == '\'') {
            size_t j = i + 1;
            if (j < p.size() && p[j] == '\'') {  // '' is a quote
                out += '\'';
                i = j + 1;
                continue;
            }
            while (j < p.size() && p[j] != '\'') out += p[j++];
            i = j + 1;
            continue;
        }
        // The length of a run of equal letters selects the form: for the 5th, "d" gives "5" and
        // "dd" gives "05", while three letters give the short day name and more the long one.
        size_t n = 1;
        while (i + n < p.size() && p[i + n] == ch) ++n;
        switch (ch) {
        case 'd':
            out += n == 1 ? std::to_string(t.tm_mday) : n == 2 ? TwoDigits(t.tm_mday)
                   : n == 3 ? c.dayShort[t.tm_wday] : c.dayLong[t.tm_wday];
            break;
        case 'M':
            out += n == 1 ? std::to_string(t.tm_mon + 1) : n == 2 ? TwoDigits(t.tm_mon + 1)
                   : n == 3 ? c.monthShort[t.tm_mon] : c.monthLong[t.tm_mon];
            break;
        case 'y': out += n >= 4 ? std::to_string(t.tm_year + 1900) : TwoDigits((t.tm_year + 1900) % 100); break;
        case 'h':
        case 'H': {
            int h = t.tm_hour;
            // Only a small h follows the twelve-hour clock, and only if the pattern has an AM/PM
            // mark: hour 0 shows as 12 and 13 as 1, so "h:mm AP" at 13:05 gives "1:05" and the
            // afternoon text. A capital H keeps 24 hours.
            if (ch == 'h' && twelve) h = h % 12 == 0 ? 12 : h % 12;
            out += n >= 2 ? TwoDigits(h) : std::to_string(h);
            break;
        }
        case 'm': out += n >= 2 ? TwoDigits(t.tm_min) : std::to_string(t.tm_min); break;
        case 's': out += n >= 2 ? TwoDigits(t.tm_sec) : std::to_string(t.tm_sec); break;
        case 'z': {
            std::string z = std::to_string(ms);
            // Milliseconds run from 0 to 999, so the number has at most three digits and the count
            // of zeros cannot go negative: 7 becomes "007".
            out += n >= 3 ? std::string(3 - z.size(), '0') + z : z;
            break;
        }
        case 'A':
        case 'a': {
            std::string ap = t.tm_hour < 12 ? c.am : c.pm;
            if (ch == 'a') ap = LowerCase(ap);
            out += ap;
            // The mark is one or two letters long; a following P belongs to it and must be
            // skipped, or it would be copied into the text.
            n = (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) ? 2 : 1;
            break;
        }
        default: out.append(n, ch); break;
        }
        i += n;
    }
    return out;
}

// Both patterns are applied to one reading of the clock, so date and time cannot come from
// different sides of midnight.
std::string LogTimeStamp() {
    TLogClock& c = LogClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Qt only while the application object exists
    if (!c.ready && QCoreApplication::instance()) TakeLocaleClock(c);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm t{};
    ::localtime_r(&now.tv_sec, &t);
    const int ms = static_cast<int>(now.tv_nsec / 1000000);
    return ApplyPattern(c, c.date, t, ms) + " " + ApplyPattern(c, c.time, t, ms);
}

// Why the last line went to no file: the station tells the operator.
struct TLogProblem {
    std::string file, reason;
    int code = 0;  // the reason's error number, said in the station's language when asked
};
TLogProblem& g_LogProblem = *new TLogProblem;  // never destroyed, as g_ExeName

// The last resort when the file takes no line: the terminal, in one unbuffered
// write, so that nothing is lost in silence and the caller goes on.
void WriteExceptLogToStderr(std::string_view line, const std::string& reason) noexcept {
    try {
        const std::string text = "Cannot write \"EXCEPT.TXT\" (" + reason + "): " + std::string(line) + "\n";
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    } catch (...) {
    }
}

}  // namespace

// Reads the locale again even if it has been taken before, whereas LogTimeStamp takes it only
// once. Without an application object it does nothing.
void PrepareExceptLog() {
    TLogClock& c = LogClock();
    std::lock_guard<std::mutex> lock(c.mutex);
    if (QCoreApplication::instance()) TakeLocaleClock(c);
}

// Lets no exception out, so destructors and error handlers can call it. A line counts as written
// with the first file that takes it; only when none does, the terminal gets it.
void WriteExceptLog(std::string_view text) noexcept {
    // Declared outside the try block, so that the terminal line can still carry the time stamp
    // when a later step fails.
    std::string stamped;
    // The reason that stands when neither folder is usable and no file is tried at all.
    std::string reason = std::strerror(ENOENT);
    int code = ENOENT;
    try {
        stamped = LogTimeStamp() + "/" + std::string(text);
        // a Czech station writes its Czech texts in Windows-1250; a line its
        // code page cannot hold goes in UTF-8 behind the byte-order mark
        const std::string line = TTextCoding(TTextKind::ErrorLog).EncodeField(stamped, {});
        std::string exeDir = GetExePath();
        std::lock_guard<std::mutex> lock(g_LogMutex);
        // a Windows drive folder names nothing here: it would become a file in the working folder
        auto usable = [](const std::string& folder) { return !folder.empty() && !(folder.size() >= 2 && folder[1] == ':'); };
        std::vector<std::string> tries;
        if (usable(exeDir)) tries.push_back(LogFileIn(exeDir));
        // Left out when both folders lead to the same file, which would only fail a second time.
        if (usable(g_LogFallback) && (tries.empty() || LogFileIn(g_LogFallback) != tries.front()))
            tries.push_back(LogFileIn(g_LogFallback));
        std::string firstFile;
        for (const auto& file : tries) {
            if (firstFile.empty()) firstFile = file;
            // never waits on the disk: no sync
            const TAppendResult r = AppendWholeLines(file, {line}, nullptr);
            if (r.Written == 1) {
                g_LogProblem = {};  // the log takes lines again
                return;
            }
            // The first file's failure is the one reported, unless its text is that of "not
            // found"; then the second file's reason replaces it. A first file without write
            // permission therefore stays the reason even if the fallback fails for lack of space.
            if (reason == std::strerror(ENOENT) || file == firstFile) {
                reason = r.Error;
                code = r.Code;
            }
        }
        g_LogProblem = {firstFile.empty() ? std::string("EXCEPT.TXT") : firstFile, reason, code};
    } catch (const std::bad_alloc&) {
        reason = std::strerror(ENOMEM);
    } catch (...) {
        reason = std::strerror(EIO);
    }
    WriteExceptLogToStderr(stamped.empty() ? text : std::string_view(stamped), reason);
}

// Returns true with file and reason filled when the log takes no lines; on false both arguments
// stay untouched. The failure is forgotten as soon as WriteExceptLog gets a line into a file.
bool ExceptLogProblem(std::string& file, std::string& reason) {
    const std::string exeDir = GetExePath();
    std::lock_guard<std::mutex> lock(g_LogMutex);
    if (g_LogProblem.file.empty() && !exeDir.empty()) {
        // no line has failed yet: a log that is no regular file takes none
        const std::string log = LogFileIn(exeDir);
        struct stat st;
        // Finds the case in advance, for instance a folder named like the log. A log that does not
        // exist yet is no problem, since stat then fails.
        if (::stat(log.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            file = log;
            reason = SystemErrorText(S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
            return true;
        }
    }
    if (g_LogProblem.file.empty()) return false;
    file = g_LogProblem.file;
    // The error number is put into words only now, so that the text follows the language at the
    // time of asking. Without a number the stored text is used.
    reason = g_LogProblem.code ? SystemErrorText(g_LogProblem.code, g_LogProblem.reason) : g_LogProblem.reason;
    return true;
}

// --- busy cursor ------------------------------------------------------------------

static std::atomic<int> g_HourGlass{0};
static std::mutex g_MainMutex;
static std::thread::id g_MainThread;
// Needed beside the id because a default-constructed thread id stands for no thread and would
// match no caller.
static bool g_MainThreadSet = false;

void SetMainThread() {
    std::lock_guard<std::mutex> lock(g_MainMutex);
    g_MainThread = std::this_thread::get_id();
    g_MainThreadSet = true;
}

// With a Qt application its own thread decides. Without one it is the thread given to
// SetMainThread, or else the first thread that asks, which is then kept as the main thread.
static bool OnMainThread() {
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    std::lock_guard<std::mutex> lock(g_MainMutex);
    if (!g_MainThreadSet) {
        g_MainThread = std::this_thread::get_id();
        g_MainThreadSet = true;
    }
    return g_MainThread == std::this_thread::get_id();
}

static bool HasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

// Calls may be nested, and each needs its EndHourGlass. Only the outermost one sets a cursor, so
// `busy` has no effect in an inner call. Calls from other threads are ignored and not counted, as
// Qt's cursor belongs to the GUI thread.
void BeginHourGlass(bool busy) {
    if (!OnMainThread()) return;
    if (g_HourGlass++ == 0 && HasGui())
        QGuiApplication::setOverrideCursor(QCursor(busy ? Qt::BusyCursor : Qt::WaitCursor));
}

void EndHourGlass() {
    // A surplus call ends here, so the count cannot fall below zero and the next BeginHourGlass
    // still sets the cursor.
    if (!OnMainThread() || g_HourGlass == 0) return;
    if (g_HourGlass-- == 1 && HasGui()) QGuiApplication::restoreOverrideCursor();
}

int HourGlassCount() { return g_HourGlass; }

// --- cup-position lines -----------------------------------------------------------

std::string IdFloatsToStr(int id, Extended a, Extended b, Extended c, Extended d) {
    return Format("%d=%f %f %f %f", {id, a, b, c, d});
}

// Reads the line IdFloatsToStr writes. True needs an id above zero and four readable numbers;
// words after the fourth are ignored. On false the outputs may be partly filled: "7=10 20" leaves
// id 7, a 10, b 20 and the rest 0.
bool StrToIdFloats(std::string_view text, int& id, Extended& a, Extended& b, Extended& c, Extended& d) {
    id = 0;
    a = b = c = d = 0;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    int32_t v = 0;
    // An unreadable id stays 0 and fails only at the final test, so the four numbers are still
    // read.
    if (TryStrToInt(Trim(text.substr(0, eq)), v)) id = v;
    std::vector<std::string> words;
    std::string_view rest = text.substr(eq + 1);
    size_t i = 0;
    while (i < rest.size() && words.size() < 4) {
        while (i < rest.size() && static_cast<unsigned char>(rest[i]) <= ' ') ++i;
        size_t j = i;
        while (j < rest.size() && static_cast<unsigned char>(rest[j]) > ' ') ++j;
        if (j > i) words.emplace_back(rest.substr(i, j - i));
        i = j;
    }
    Extended* out[4] = {&a, &b, &c, &d};
    for (size_t k = 0; k < 4; ++k) {
        if (k >= words.size() || !TryStrToFloat(words[k], *out[k])) return false;
    }
    return id > 0;
}

}  // namespace kv
