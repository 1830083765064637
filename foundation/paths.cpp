/*
 * Cuts, joins and compares path texts, and finds the name a stored path has on disk. The text
 * functions at the top touch no file; several share LastDelimiter, which takes "\", "/" and ":"
 * alike as the end of a folder part. Below them, wrappers turn the results of stat, lstat,
 * realpath and readlink into plain values. ResolvePathWith walks a path component by component and
 * asks a lookup function for a name that is missing as spelled, so TPathResolver can use its
 * cached listings in place of FindEntryNoCase. The program file's name is shared state behind a
 * mutex.
 */
#include "foundation/paths.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include <QCoreApplication>

#include "foundation/foldname.h"

namespace kv {

namespace {

// The stem and the extension (from its last dot) of a file name.
std::pair<std::string_view, std::string_view> StemAndExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A name whose one dot comes first, such as ".profile", is all stem here, while ExtractFileExt
    // returns the whole of it as an extension.
    if (dot == std::string_view::npos || dot == 0) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// Folds A to Z and leaves other bytes as they are, so letters outside ASCII must match byte for
// byte.
bool SameAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string SlashedPath(std::string_view path) {
    std::string p(path);
    for (auto& c : p) if (c == '\\') c = '/';
    return p;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }

bool HasDrivePrefix(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

static size_t LastDelimiter(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;)
        if (IsPathDelimiter(path[i]) || path[i] == ':') return i;
    return std::string_view::npos;
}

std::string ExtractFilePath(std::string_view path) {
    size_t i = LastDelimiter(path);
    return i == std::string_view::npos ? std::string() : std::string(path.substr(0, i + 1));
}

// "/usr/lib" gives "/usr", but "/usr" gives "/" and "C:\a.txt" gives "C:\": cutting a root's
// separator would leave an empty name or a bare drive.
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

std::string ExtractFileExt(std::string_view path) {
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '.') return std::string(path.substr(i));
        if (IsPathDelimiter(path[i]) || path[i] == ':') break;
    }
    return {};
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::string e = ExtractFileExt(path);
    // The extension is a suffix of the path, so its length tells where to cut: "a/b.txt" with
    // ".bak" keeps 7 - 4 = 3 characters and gives "a/b.bak".
    return std::string(path.substr(0, path.size() - e.size())) + std::string(ext);
}

std::string DefaultExtension(std::string_view path, std::string_view ext) {
    if (path.empty() || !ExtractFileExt(path).empty()) return std::string(path);
    return std::string(path) + "." + std::string(ext);
}

static char SeparatorOf(std::string_view folder) {
    bool back = folder.find('\\') != std::string_view::npos;
    bool fwd = folder.find('/') != std::string_view::npos;
    return back && !fwd ? '\\' : '/';
}

std::string IncludeTrailingPathDelimiter(std::string_view folder) {
    if (folder.empty()) return {};
    if (IsPathDelimiter(folder.back())) return std::string(folder);
    return std::string(folder) + SeparatorOf(folder);
}

std::string IncludeTrailingBackslash(std::string_view folder) {
    if (folder.size() == 2 && HasDrivePrefix(folder)) return std::string(folder) + '\\';
    // The size is tested before back() is called, which an empty text could not answer.
    if (folder.size() < 3 || IsPathDelimiter(folder.back())) return std::string(folder);
    return std::string(folder) + SeparatorOf(folder);
}

bool IsRelativePath(std::string_view path) {
    return !path.empty() && path.find(':') == std::string_view::npos && !IsPathDelimiter(path[0]);
}

std::string MakeAbsolutePath(std::string_view path, std::string_view base) {
    if (base.empty()) return std::string(path);
    // The folder part alone decides, so "C:x" counts as absolute through its "C:". A ".." stays in
    // the result; PathInsideWith refuses such paths beforehand.
    std::string folder = ExtractFilePath(path);
    if (folder.empty() || IsRelativePath(folder)) return IncludeTrailingPathDelimiter(base) + std::string(path);
    return std::string(path);
}

// The length of the path's part that is the folder `prefix` (which ends with
// a separator) as one name, or npos. The part ends at a separator of the
// path, so that its length in bytes may differ from the prefix's ("STRASSE/"
// is "straße/").
static size_t FolderPrefixLength(std::string_view path, std::string_view prefix) {
    const std::string folded = FoldName(SlashedPath(prefix));
    // Each separator of the path is tried as the end of the folder. With prefix "/data/" and path
    // "/data/a/b.txt", i = 0 offers "/", i = 5 offers "/data/" and 6 is returned, which leaves
    // "a/b.txt".
    for (size_t i = 0; i < path.size(); ++i)
        if (IsPathDelimiter(path[i]) && FoldName(SlashedPath(path.substr(0, i + 1))) == folded) return i + 1;
    return std::string_view::npos;
}

std::string MakeRelativePath(std::string_view path, std::string_view base) {
    if (base.empty()) return std::string(path);
    std::string b = IncludeTrailingPathDelimiter(base);
    // An absolute path outside the base comes back whole, and PathInsideWith recognises it by
    // that. The base's own name without a separator, "/data" below "/data", is not cut either.
    if (const size_t n = FolderPrefixLength(path, b); n != std::string_view::npos) return std::string(path.substr(n));
    return std::string(path);
}

bool HasParentStep(std::string_view path) {
    for (size_t start = 0; start < path.size();) {
        size_t end = start;
        while (end < path.size() && !IsPathDelimiter(path[end])) ++end;
        // Whole components are compared, so "a/../b" has a parent step and "a/..b" has none.
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}


std::string ChangeFilePath(std::string_view path, std::string_view folder) {
    if (folder.empty()) return std::string(path);
    return IncludeTrailingPathDelimiter(folder) + ExtractFileName(path);
}

int NameNearness(std::string_view entry, std::string_view asked) {
    if (entry == asked) return 0;
    const auto [entryStem, entryExt] = StemAndExtension(entry);
    const auto [askedStem, askedExt] = StemAndExtension(asked);
    // Asked for "Job.ldf", the entry "Job.LDF" ranks 1 and "job.ldf" ranks 2, since a stem in
    // another case falls through.
    if (!askedExt.empty() && entryStem == askedStem && SameAsciiCase(entryExt, askedExt)) return 1;
    return 2;
}

bool NearerEntry(std::string_view entry, std::string_view found, std::string_view asked) {
    if (found.empty()) return true;
    const int a = NameNearness(entry, asked), b = NameNearness(found, asked);
    // The tie is settled by byte order so that the answer does not depend on the order in which
    // the folder lists its entries.
    return a != b ? a < b : entry < found;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileMissing(const std::string& path) {
    struct stat st;
    // Other errors, such as a folder that may not be searched, give false, so FileExists and
    // FileMissing can both be false for one name.
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

TFileFacts FileFactsOf(const std::string& path, bool followLinks) {
    TFileFacts f;
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        f.Error = errno;
        return f;
    }
    f.Exists = true;
    f.Regular = S_ISREG(st.st_mode);
    f.Folder = S_ISDIR(st.st_mode);
    f.Link = S_ISLNK(st.st_mode);
    f.Size = st.st_size;
    f.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.Device = st.st_dev;
    f.Inode = st.st_ino;
    // Drops the file type bits, which the flags above already carry.
    f.Mode = st.st_mode & 07777;
    f.Owner = st.st_uid;
    return f;
}

bool FolderExists(const std::string& path) { return FileFactsOf(path).Folder; }

bool FolderWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

std::string RealPathOf(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string LinkTarget(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target without an error and adds no end mark, so a completely filled
    // buffer is taken as a failure.
    if (n < 0 || size_t(n) >= target.size()) return {};
    target.resize(size_t(n));
    return target;
}

// Something is at the name, a link to nothing too.
static bool Exists(const std::string& p) { return FileFactsOf(p, false).Exists; }

// The entry of `dir` that is one name with `name`, the nearest spelling (NameNearness), or empty.
static std::string FindEntryNoCase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    const std::string key = FoldName(name);
    std::string found;
    while (dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        // Reading goes on after a hit, because a folder here may hold several spellings of one
        // name.
        if (FoldName(entry) == key && NearerEntry(entry, found, name)) found = entry;
    }
    ::closedir(d);
    return found;
}

std::string ResolvePathWith(std::string_view path,
                            const std::function<std::string(const std::string& dir, const std::string& name)>& findNoCase) {
    if (HasDrivePrefix(path)) return std::string(path);  // a Windows drive: nothing to look up here
    const std::string p = SlashedPath(path);
    // A link to nothing counts as existing here, so its spelling is kept.
    if (p.empty() || Exists(p)) return p;
    // walk the components, fixing the case of each one that exists under another spelling
    std::string out = p[0] == '/' ? "/" : "";
    size_t i = p[0] == '/' ? 1 : 0;
    // Turned off at the first component without a match, since nothing can lie below it. With
    // "/data" on disk and no "new" in it, "/Data/New/x.txt" becomes "/data/New/x.txt".
    bool lookup = true;
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            if (lookup && comp != "." && comp != ".." && !Exists(out + comp)) {
                std::string hit = findNoCase(out.empty() ? "." : out, comp);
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

std::string GetExeName() {
    {
        // The lock covers the copy alone and is released before Qt is asked.
        std::lock_guard<std::mutex> lock(g_ExeMutex);
        if (!g_ExeName.empty()) return g_ExeName;
    }
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string GetExePath() { return ExtractFileDir(GetExeName()); }

}  // namespace kv
