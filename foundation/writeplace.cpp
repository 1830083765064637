/*
 * Decides where a file may be written and puts finished files there without following a link out
 * of the permitted folder. A path is split into a starting folder and a rest, which TInsideWalk
 * resolves name by name on open folder handles; the outcome becomes a TDecision, and Judge adds
 * the rules on file type, links, owner and write bits. Callers receive a TFilePlace, an open
 * folder with an entry name, so later steps act on that folder and not on the path's letters.
 * Writers fill a temporary name, then PutInPlace renames it; the sweep recognises temporary names
 * left behind by their pattern. Consents to replace read-only files are shared by the whole
 * process.
 */
#include "foundation/writeplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <set>

#include "foundation/fdwrite.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/refusedfiles.h"

namespace kv {

namespace {

// The kernel's own limit of links in one lookup.
constexpr int kMaxLinks = 40;

// Splits at slashes and drops empty names and ".", so "a//./b/" gives a, b. A ".." is kept,
// because what it leads to depends on the folders and links met before it, which Walk knows and
// the letters do not.
std::deque<std::string> Components(std::string_view path) {
    std::deque<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string c(path.substr(start, end - start));
        // The last name has no slash after it: `end` is then the path's size, `start` becomes one
        // more, and the loop stops.
        if (!c.empty() && c != ".") out.push_back(std::move(c));
        start = end + 1;
    }
    return out;
}

// The path the system knows an open folder by, or empty.
std::string FdPath(int fd) {
    // readlink writes no closing NUL, so the string is built from the count it returns.
    char link[64], buf[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// An empty folder adds no slash, which would turn a relative name into an absolute one, and the
// root "/" gets no second slash.
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Unlike plain dup, this sets close-on-exec on the copy, so a program started meanwhile does not
// inherit the folder.
int Dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// The link's own text, neither resolved nor checked; empty when it cannot be read.
std::string ReadLinkAt(int dir, const std::string& name) {
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    // readlinkat cuts a long target without saying so. A target that fills the whole buffer may
    // have been cut, so it counts as unreadable instead of leading to a wrong place.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
    target.resize(static_cast<size_t>(n));
    return target;
}

// Why a link leads nowhere: its target is not there, or its target is a link
// whose chain ends at a name that is not there (named as such).
std::string DanglingLinkText(const std::string& link) {
    // Traced for a link to "b", where b is a link to a missing "c": step 0 finds b to be a link
    // and goes on, step 1 finds nothing at c, and the text names both "b" and the path of c. If b
    // itself were missing, step 0 would name "b" alone.
    const std::string target = ReadLinkAt(AT_FDCWD, link);
    std::string at = link, next = target;
    // the kernel's own bound on a chain of links
    for (int step = 0; step < 40 && !next.empty(); ++step) {
        // A relative target counts from the folder of the link that holds it, not from the current
        // folder, and `at` is that link at each step.
        if (next[0] != '/') next = JoinPath(ExtractFileDir(at), next);
        struct stat st;
        if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return step == 0 ? LinkToNothingText(target) : LinkChainToNothingText(target, next);
        at = next;
        next = ReadLinkAt(AT_FDCWD, at);
    }
    // Reached after 40 links without an end, or when a link on the way could not be read.
    return LinkLoopText();
}

// What the rule decides about a place, without words (the error log asks too).
enum class TVerdict { Writable, Refused, Failed };

// A default decision means writable, so `return {}` is the consent. `why` counts only with Refused
// and `error` only with Failed; the NotRegular that the other verdicts carry is a filler.
struct TDecision {
    TVerdict verdict = TVerdict::Writable;
    TWriteRefusal why = TWriteRefusal::NotRegular;
    int error = 0;        // Failed: the error number
    std::string outside;  // LinkOutside: the folder left
};

TDecision Refuse(TWriteRefusal why, std::string outside = {}) {
    return {TVerdict::Refused, why, 0, std::move(outside)};
}
TDecision Failure(int error) { return {TVerdict::Failed, TWriteRefusal::NotRegular, error, {}}; }

// The operator's consent to replace read-only files, by RefusedFileKey.
struct TConsent {
    // A multiset, because two consents for the same file may be alive at once: each puts in its
    // own entry, and the end of one must leave the other's standing.
    std::mutex mutex;
    std::multiset<std::string> keys;
};
TConsent& Consent() {
    static TConsent& c = *new TConsent;  // never destroyed: writers may run at the very end
    return c;
}
// Judge asks this for a file without a single write bit, such as 0444 (0444 & 0222 = 0). A file of
// mode 0464 still has the group's bit and needs no consent.
bool Consented(const TFilePlace& place) {
    TConsent& c = Consent();
    {
        // The usual case, no consent at all, ends here before the key is worked out. The key is
        // then made outside the lock, since it needs the place's path from the system, and the
        // lock is taken again for the lookup.
        std::lock_guard<std::mutex> lock(c.mutex);
        if (c.keys.empty()) return false;
    }
    const std::string key = RefusedFileKey(place.Path());
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.keys.count(key) > 0;
}

// The rule on the entry a walk reached.
TDecision Judge(const TFilePlace& place, bool askRecord) {
    // The type comes first, so that a folder or device is named as such even if another rule would
    // refuse it too. A place that does not exist passes these checks.
    if (place.Exists) {
        if (S_ISDIR(place.Stat.st_mode)) return Refuse(TWriteRefusal::Folder);
        if (!S_ISREG(place.Stat.st_mode)) return Refuse(TWriteRefusal::NotRegular);
    }
    // what a reader refused is left as it is
    if (askRecord && place.Exists && AnyRefusedFiles()) {
        // Decide asked the record about the name it was given; this asks about the file the walk
        // arrived at, which is another one when the name is a link.
        const std::string key = RefusedFileKey(place.Path());
        if (!RefusedAtLoad(key).empty()) {
            NoteRefusedFileKept(key);
            return Refuse(TWriteRefusal::RefusedAtLoad);
        }
    }
    if (place.ThroughLink) {
        // as the kernel's protected links reason: a link is followed to a file
        // of the user who follows it, and only to a file that is there
        if (!place.Exists) return Refuse(TWriteRefusal::LinkToNothing);
        // The owner compared is that of the file reached, not of the link, and against the
        // effective user, the one the kernel uses for the write.
        if (place.Stat.st_uid != ::geteuid()) return Refuse(TWriteRefusal::LinkOtherOwner);
    }
    // a file nobody may write is the user's word that it stays
    if (place.Exists && (place.Stat.st_mode & 0222) == 0 && !Consented(place)) return Refuse(TWriteRefusal::ReadOnly);
    return {};
}

// Turns the walk's end into a verdict. Leaving the folder and going in circles are refusals by
// rule; a missing folder, a non-folder on the way and system errors are failures that carry an
// error number.
TDecision FromWalk(TWalkEnd end, const TInsideWalk& walk, const std::string& within) {
    switch (end) {
    case TWalkEnd::Placed: return {};
    case TWalkEnd::FolderMissing: return Failure(ENOENT);
    case TWalkEnd::Outside: return Refuse(TWriteRefusal::LinkOutside, within);
    case TWalkEnd::Loop: return Refuse(TWriteRefusal::LinkLoop);
    case TWalkEnd::NotFolder: return Failure(ENOTDIR);
    case TWalkEnd::Failed: break;
    }
    // A failure must not carry 0, which would read as success in the message, so EIO stands in
    // when the walk kept no number.
    return Failure(walk.Error() ? walk.Error() : EIO);
}

// The textual part of the rule: the path made relative to `within`, false when
// its letters lead out (absolute elsewhere, or "..").
bool RelativeInside(const std::string& path, const std::string& within, std::string& relative) {
    // An empty `relative` with true means the folder itself; Walk turns it into the entry ".". The
    // path gets a trailing delimiter for that first comparison so that "x" and "x/" count as the
    // same folder.
    relative.clear();
    if (MakeRelativePath(IncludeTrailingPathDelimiter(path), within).empty()) return true;  // the folder itself
    relative = MakeRelativePath(path, within);
    return IsRelativePath(relative) && !HasParentStep(relative);
}

// The walk's start and the rest of the path: `within`, or the path's own folder.
void SplitStart(const std::string& path, const std::string& within, std::string& root, std::string& relative,
                bool& leadsOut) {
    // Without `within` the file's own folder is the limit: "/a/b.ini" gives root "/a" and rest
    // "b.ini", "/b.ini" gives "/" and "b.ini", and "b.ini" gives "." and "b.ini". That folder is
    // opened as the start of the walk, so it has to exist already, and a link at the last name may
    // not lead out of it.
    leadsOut = false;
    if (!within.empty()) {
        root = SlashedPath(within);
        leadsOut = !RelativeInside(path, within, relative);
        relative = SlashedPath(relative);
        return;
    }
    const std::string p = SlashedPath(path);
    const size_t slash = p.rfind('/');
    root = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    relative = slash == std::string::npos ? p : p.substr(slash + 1);
}

// Order matters here: the record of refused files, then the letters of the path, then the walk,
// then Judge. `place` is filled only as far as the walk came, and Throw uses what is there to name
// a link's target.
TDecision Decide(const std::string& path, const std::string& within, bool makeFolders, bool askRecord,
                 TFilePlace& place) {
    // what a reader refused is left as it is, wherever the name leads (a
    // folder or a device there is named as such by the walk)
    if (askRecord && AnyRefusedFiles()) {
        const std::string key = RefusedFileKey(path);
        if (!RefusedAtLoad(key).empty()) {
            struct stat st;
            // lstat looks at the name itself, so a link is protected by the record even when its
            // target is gone.
            if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
                NoteRefusedFileKept(key);
                return Refuse(TWriteRefusal::RefusedAtLoad);
            }
        }
    }
    std::string root, relative;
    bool leadsOut = false;
    SplitStart(path, within, root, relative, leadsOut);
    if (leadsOut) return Refuse(TWriteRefusal::LinkOutside, within);
    TInsideWalk walk(root);
    if (!walk.Opened()) return Failure(walk.Error());
    const TDecision walked = FromWalk(walk.Walk(relative, true, makeFolders, place), walk, within.empty() ? root : within);
    if (walked.verdict != TVerdict::Writable) return walked;
    return Judge(place, askRecord);
}

// The refusal in the station's words, naming the path (and the file a link leads to).
[[noreturn]] void Throw(const TDecision& d, const std::string& path, const TFilePlace& place) {
    // Callers can tell the two apart by type: EFOpenError for a system error, EWriteRefused with
    // its reason for a refusal by rule.
    if (d.verdict == TVerdict::Failed) throw EFOpenError(FileNotSavedText(path, SystemErrorText(d.error)));
    // If the walk stopped before it had a place, there is no folder handle to ask and the target
    // stays empty.
    const std::string target = place.Folder.Get() >= 0 ? place.Path() : std::string();
    std::string why;
    switch (d.why) {
    case TWriteRefusal::Folder: why = SystemErrorText(EISDIR); break;
    case TWriteRefusal::NotRegular: why = SystemErrorText(kNotRegularFile); break;
    case TWriteRefusal::LinkOutside: why = LinkLeadsOutText(d.outside); break;
    case TWriteRefusal::LinkToNothing: why = LinkToNothingText(target); break;
    case TWriteRefusal::LinkOtherOwner: why = LinkOtherOwnerText(target); break;
    case TWriteRefusal::LinkLoop: why = LinkLoopText(); break;
    case TWriteRefusal::RefusedAtLoad: why = SystemErrorText(kRefusedAtLoad); break;
    case TWriteRefusal::ReadOnly: why = SystemErrorText(kReadOnlyFile); break;
    }
    if (place.ThroughLink && (d.why == TWriteRefusal::Folder || d.why == TWriteRefusal::NotRegular))
        why = LinkToText(target, why);
    throw EWriteRefused(FileNotSavedText(path, why), d.why);
}

// Renames without replacing: false with EEXIST when the name is taken.
bool RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // The kernel checks and renames in one step. A separate check for the name beforehand would
    // leave a gap in which another writer's file could appear and be overwritten.
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // a file system without the flag: a hard link cannot replace either
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return false;
    ::unlinkat(fromDir, from.c_str(), 0);
    // In the fallback the file has both names for a moment; linkat fails with EEXIST on a taken
    // name, so the caller sees the same error on either way.
    return true;
}

// Shared by all threads of the process, so that two of them writing into one folder get different
// temporary names; the process number in the name separates processes.
std::atomic<uint64_t> g_TempCounter{0};

}  // namespace

// The key is worked out once and kept, so the destructor takes out exactly what was put in, even
// if the path leads elsewhere by then.
TReplaceReadOnly::TReplaceReadOnly(const std::string& path) : key_(RefusedFileKey(path)) {
    TConsent& c = Consent();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.keys.insert(key_);
}

TReplaceReadOnly::~TReplaceReadOnly() {
    TConsent& c = Consent();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Erasing by iterator removes one entry. Erasing by key would end every other consent still
    // alive for the same file.
    if (auto it = c.keys.find(key_); it != c.keys.end()) c.keys.erase(it);
}

TFd::~TFd() {
    if (fd_ >= 0) ::close(fd_);
}

// The descriptor held so far is closed first, or it would leak. The check for self-assignment
// keeps an object from closing the very descriptor it is about to take.
TFd& TFd::operator=(TFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

// Asked from the system at each call, so it gives the folder's present path even if it was renamed
// after the walk. It serves messages and keys; file operations use the handle and Entry.
std::string TFilePlace::Path() const { return JoinPath(FolderPath(), Entry); }

std::string TFilePlace::FolderPath() const { return FdPath(Folder.Get()); }

// O_PATH gives a handle that serves as a starting point for the *at calls without needing the
// right to list the folder. Links in this path are followed, as it is the limit itself. A failure
// is kept in error_ instead of thrown, so callers ask Opened() before they walk.
TInsideWalk::TInsideWalk(const std::string& folder) {
    root_ = TFd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_.Get() < 0) {
        error_ = errno;
        return;
    }
}

// Only a walk that meets an absolute link and TWriteFolder need this path, so it is looked up at
// the first request and kept.
const std::string& TInsideWalk::RealFolder() const {
    if (!rootRealKnown_) {
        rootReal_ = FdPath(root_.Get());
        rootRealKnown_ = true;
    }
    return rootReal_;
}

TWalkEnd TInsideWalk::Walk(std::string_view relative, bool followLast, bool makeFolders, TFilePlace& place) {
    place = TFilePlace();
    std::deque<std::string> todo = Components(SlashedPath(relative));
    // Going up takes the last handle off this stack and so returns to the very folder the walk
    // came from, wherever the folders have been moved meanwhile.
    std::vector<TFd> below;  // the folders entered, from the root down
    auto current = [&] { return below.empty() ? root_.Get() : below.back().Get(); };
    // the place's folder is the one entered last (a copy of the root's handle
    // at the root); false with the error when no descriptor is left
    auto takeFolder = [&] {
        // The root's handle is copied because the walk object keeps it for further walks. A deeper
        // handle is taken off the stack's last element, so each use must be followed by a return.
        place.Folder = TFd(below.empty() ? Dup(root_.Get()) : below.back().Release());
        if (place.Folder.Get() >= 0) return true;
        error_ = errno;
        return false;
    };
    int links = 0;
    bool throughLink = false;
    int lexical = 0;  // folders below a missing one, known only by their letters
    bool missing = false;
    while (!todo.empty()) {
        const std::string c = std::move(todo.front());
        todo.pop_front();
        const bool last = todo.empty();
        if (c == "..") {
            if (lexical > 0) {
                --lexical;
            } else if (below.empty()) {
                return TWalkEnd::Outside;
            } else {
                below.pop_back();
                missing = false;
            }
            continue;
        }
        if (missing || lexical > 0) {
            if (last) return TWalkEnd::FolderMissing;
            ++lexical;
            continue;
        }
        struct stat st;
        // Without AT_SYMLINK_NOFOLLOW the kernel would resolve a link by itself, and it could lead
        // out of the folder unnoticed.
        if (::fstatat(current(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                error_ = errno;
                return TWalkEnd::Failed;
            }
            // A last name that is not there is still a place: a new file may be made under it.
            // Exists keeps the value of the fresh TFilePlace.
            if (last) {
                if (!takeFolder()) return TWalkEnd::Failed;
                place.Entry = c;
                place.ThroughLink = throughLink;
                return TWalkEnd::Placed;
            }
            if (makeFolders) {
                // EEXIST means another process made the folder since the fstatat above, which
                // serves just as well. The umask narrows 0777.
                if (::mkdirat(current(), c.c_str(), 0777) != 0 && errno != EEXIST) {
                    error_ = errno;
                    return TWalkEnd::Failed;
                }
                // Put back and looked at again instead of entered at once: if something else took
                // the name meanwhile, a link or a file, the next round treats it as what it is.
                todo.push_front(c);  // entered as any folder there
                continue;
            }
            missing = true;
            continue;
        }
        if (S_ISLNK(st.st_mode) && (!last || followLast)) {
            // Counts links over the whole walk, not per name: the 40th is still followed, the 41st
            // ends it. This is what stops two links that point at each other.
            if (++links > kMaxLinks) return TWalkEnd::Loop;
            const std::string target = ReadLinkAt(current(), c);
            if (target.empty()) {
                error_ = errno ? errno : EIO;
                return TWalkEnd::Failed;
            }
            // Set only when the final name is a link. A link to a folder in the middle of the path
            // leaves it unset, so Judge's rules on a link's target and owner do not apply there.
            if (last) throughLink = true;
            std::deque<std::string> more;
            if (target[0] == '/') {
                // an absolute link stays inside only by naming the folder's real path
                const std::string& real = RealFolder();
                if (real.empty()) return TWalkEnd::Outside;
                const bool atRoot = real == "/";
                // Comparing with the slash included keeps a neighbour out: with the real path
                // "/data", "/data/x/f" goes on as x, f, while "/data2/f" is Outside. A target
                // "/data/../etc" passes this comparison, but its ".." then meets an empty stack
                // and ends as Outside.
                if (!atRoot && target != real && target.compare(0, real.size() + 1, real + "/") != 0)
                    return TWalkEnd::Outside;
                more = Components(atRoot ? target : target.substr(real.size()));
                // The rest of an absolute target counts from the root folder, so the folders
                // entered so far no longer apply. A relative target keeps them, as it counts from
                // the folder holding the link.
                below.clear();
            } else {
                more = Components(target);
            }
            // The target's names go before what is left of the path: with d a link to "e/g", the
            // path "d/f" continues as e, g, f.
            todo.insert(todo.begin(), more.begin(), more.end());
            // Happens with a last link to "." or to the root's own real path, whose names all drop
            // out.
            if (todo.empty()) {
                // the link names the folder it leads to itself
                if (!takeFolder()) return TWalkEnd::Failed;
                place.Entry = ".";
                place.Exists = ::fstat(place.Folder.Get(), &place.Stat) == 0;
                place.ThroughLink = throughLink;
                return TWalkEnd::Placed;
            }
            continue;
        }
        if (last) {
            if (!takeFolder()) return TWalkEnd::Failed;
            place.Entry = c;
            place.Exists = true;
            place.Stat = st;
            place.ThroughLink = throughLink;
            return TWalkEnd::Placed;
        }
        // A name with more to come after it must be a folder; links were dealt with above.
        if (!S_ISDIR(st.st_mode)) return TWalkEnd::NotFolder;
        // O_NOFOLLOW covers the gap after the fstatat: a folder swapped for a link in between
        // makes the open fail instead of being followed.
        TFd next(::openat(current(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.Get() < 0) {
            error_ = errno;
            return TWalkEnd::Failed;
        }
        below.push_back(std::move(next));
    }
    if (missing || lexical > 0) return TWalkEnd::FolderMissing;
    // the path names the folder itself
    if (!takeFolder()) return TWalkEnd::Failed;
    // Reached with an empty `relative` or one that ends by going up, such as "a/..". The entry "."
    // lets callers use Folder and Entry together as for any other place.
    place.Entry = ".";
    place.Exists = ::fstat(place.Folder.Get(), &place.Stat) == 0;
    place.ThroughLink = throughLink;
    return TWalkEnd::Placed;
}

// For callers that write a single file: either a place that passed the rule or an exception. The
// place keeps its folder open, so a rename of the path afterwards does not send the write
// elsewhere.
TFilePlace WritePlace(const std::string& path, const std::string& within, bool makeFolders) {
    TFilePlace place;
    const TDecision d = Decide(path, within, makeFolders, true, place);
    if (d.verdict != TVerdict::Writable) Throw(d, path, place);
    return place;
}

// Checks a folder once and keeps it open for many files; PlaceOf then judges each name. With an
// empty `within` the folder is its own limit and must exist, since the walk starts by opening it.
// walk_ is built from within_, so within_ has to stay declared before it in the class: members are
// initialised in that order.
TWriteFolder::TWriteFolder(const std::string& folder, const std::string& within, bool makeFolders)
    : folder_(SlashedPath(folder)), within_(within.empty() ? SlashedPath(folder) : SlashedPath(within)), walk_(within_) {
    std::string relative;
    TFilePlace place;
    if (!RelativeInside(folder_, within_, relative)) Throw(Refuse(TWriteRefusal::LinkOutside, within_), folder_, place);
    if (!walk_.Opened()) Throw(Failure(walk_.Error()), folder_, place);
    TDecision d = FromWalk(walk_.Walk(SlashedPath(relative), true, makeFolders, place), walk_, within_);
    // Walk makes the folders on the way but leaves a missing last name as a place, so the last
    // folder is made here.
    if (d.verdict == TVerdict::Writable && !place.Exists && makeFolders) {
        // After EEXIST too the entry is looked at afresh, so a file that took the name is found by
        // the type check below.
        if (::mkdirat(place.Folder.Get(), place.Entry.c_str(), 0777) != 0 && errno != EEXIST) d = Failure(errno);
        else place.Exists = ::fstatat(place.Folder.Get(), place.Entry.c_str(), &place.Stat, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (d.verdict == TVerdict::Writable && !place.Exists) d = Failure(ENOENT);
    if (d.verdict == TVerdict::Writable && !S_ISDIR(place.Stat.st_mode)) d = Failure(ENOTDIR);
    if (d.verdict != TVerdict::Writable) Throw(d, folder_, place);
    // The walk looked at the entry; this opens it, and O_NOFOLLOW makes the open fail if a link
    // has taken its place since.
    fd_ = TFd(::openat(place.Folder.Get(), place.Entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd_.Get() < 0) Throw(Failure(errno), folder_, place);
    // where the folder lies below `within`, for links in it that lead elsewhere inside
    const std::string real = FdPath(fd_.Get()), root = walk_.RealFolder();
    if (real == root) below_.clear();
    else if (!root.empty() && real.compare(0, root.size() + 1, root == "/" ? "/" : root + "/") == 0)
        below_ = real.substr(root == "/" ? 1 : root.size() + 1);
    else Throw(Refuse(TWriteRefusal::LinkOutside, within_), folder_, place);
}

// The place of one name in the folder. A plain or missing name needs no walk, as the folder was
// checked when this object was made; a link does, because its target may lie elsewhere below
// `within`.
TFilePlace TWriteFolder::PlaceOf(const std::string& name, const std::string& pathForMessages) const {
    TFilePlace place;
    struct stat st;
    const bool there = ::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    TDecision d;
    if (!there && errno != ENOENT) {
        d = Failure(errno);
    } else if (there && S_ISLNK(st.st_mode)) {
        // a link: the walk from `within`, so that its target is checked against it
        TInsideWalk walk(within_);
        if (!walk.Opened()) d = Failure(walk.Error());
        else d = FromWalk(walk.Walk(JoinPath(below_, name), true, false, place), walk, within_);
    } else {
        // The place gets its own copy of the handle, so it stays usable after this folder object
        // has ended.
        place.Folder = TFd(Dup(fd_.Get()));
        place.Entry = name;
        place.Exists = there;
        if (there) place.Stat = st;
    }
    if (d.verdict == TVerdict::Writable) d = Judge(place, true);
    if (d.verdict != TVerdict::Writable) Throw(d, pathForMessages, place);
    return place;
}

// For a temporary file that lies in the place's own folder, as TemporaryEntryName's files do.
bool PutInPlace(const TFilePlace& place, const std::string& temporary, const std::string& pathForMessages) {
    return PutInPlace(place, place.Folder.Get(), temporary, pathForMessages);
}

// Puts `from` under the place's name by renames alone, so a reader sees either the former file or
// the new one, except where the file system offers no exchange. False with errno on a system
// error, EWriteRefused when a folder or a special file holds the name; the source is then left for
// the caller to remove.
bool PutInPlace(const TFilePlace& place, int fromFolder, const std::string& from, const std::string& pathForMessages) {
    const int dir = place.Folder.Get();
    const char* source = from.c_str();
    const char* entry = place.Entry.c_str();
    // Only a first guess from the time of the walk. The file may have come or gone since, and each
    // round corrects the guess from the error it meets.
    bool there = place.Exists;
    // Bounded, so that another writer who keeps making and removing the file cannot hold this one
    // here for ever.
    for (int round = 0; round < 8; ++round) {
        if (!there) {
            if (RenameNoReplace(fromFolder, from, dir, place.Entry)) return true;
            if (errno != EEXIST) return false;
            there = true;  // made meanwhile (another writer)
            continue;
        }
        // A plain rename would destroy what is there before its type is known. The exchange keeps
        // it under the source's name, where it can be examined and, if need be, put back.
        if (::renameat2(fromFolder, source, dir, entry, RENAME_EXCHANGE) != 0) {
            // ENOENT may also mean that the source is missing. The next round then tries
            // RenameNoReplace, which fails with ENOENT again, and the method returns false.
            if (errno == ENOENT) {
                there = false;  // gone meanwhile
                continue;
            }
            if (errno != EINVAL && errno != ENOSYS) return false;
            // a file system that cannot exchange: what is there is looked at first
            struct stat now;
            if (::fstatat(dir, entry, &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode)) {
                TFilePlace seen;
                seen.Exists = true;
                seen.Stat = now;
                Throw(Refuse(S_ISDIR(now.st_mode) ? TWriteRefusal::Folder : TWriteRefusal::NotRegular), pathForMessages,
                      seen);
            }
            return ::renameat(fromFolder, source, dir, entry) == 0;
        }
        // what was there now has the source's name: a regular file goes, anything else comes back
        struct stat was;
        if (::fstatat(fromFolder, source, &was, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(was.st_mode)) {
            ::renameat2(fromFolder, source, dir, entry, RENAME_EXCHANGE);
            TFilePlace seen;
            seen.Exists = true;
            seen.Stat = was;
            Throw(Refuse(S_ISDIR(was.st_mode) ? TWriteRefusal::Folder : TWriteRefusal::NotRegular), pathForMessages, seen);
        }
        ::unlinkat(fromFolder, source, 0);
        return true;
    }
    // Reached after eight rounds in which the name kept appearing and vanishing; errno is set
    // here, as callers build their message from it.
    errno = EBUSY;
    return false;
}

// Gives names such as ".~kv1234-7-0.tmp". IsTemporaryEntryName reads this pattern back, so a
// change to one needs the same change in the other, or the sweep no longer finds these files. The
// longest result, with 20 digits for the process and the counter, stays below 64 characters.
std::string TemporaryEntryName(int attempt) {
    const uint64_t n = g_TempCounter.fetch_add(1);
    char name[64];
    std::snprintf(name, sizeof name, ".~kv%ld-%llu-%d.tmp", static_cast<long>(::getpid()), static_cast<unsigned long long>(n),
                  attempt);
    return name;
}

namespace {

// A writer's temporary file: .~kv<pid>-<counter>-<attempt>.tmp.
bool IsTemporaryEntryName(std::string_view name, long* pid) {
    // ".~kv1234-7-0.tmp" leaves "1234-7-0" between start and end, which splits into 1234, 7 and 0.
    // The match is strict because a name that passes may be deleted by the sweep.
    constexpr std::string_view kStart = ".~kv", kEnd = ".tmp";
    if (name.size() <= kStart.size() + kEnd.size() || name.substr(0, kStart.size()) != kStart ||
        name.substr(name.size() - kEnd.size()) != kEnd)
        return false;
    std::string_view rest = name.substr(kStart.size(), name.size() - kStart.size() - kEnd.size());
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const size_t dash = i < 2 ? rest.find('-') : rest.size();
        // Twenty digits are what the largest 64-bit counter needs. An empty group, as in "12--0",
        // is refused.
        if (dash == std::string_view::npos || dash == 0 || dash > 20) return false;
        parts[i] = rest.substr(0, dash);
        for (char c : parts[i])
            if (c < '0' || c > '9') return false;
        rest = i < 2 ? rest.substr(dash + 1) : std::string_view();
    }
    // Nine digits at most fit a 32-bit process number, so the later cast to pid_t cannot turn a
    // long one into the number of some other process.
    if (parts[0].size() > 9) return false;
    if (pid) *pid = std::strtol(std::string(parts[0]).c_str(), nullptr, 10);
    return true;
}

// Letters count only in lower case, and only with `hex`. One to twenty characters; an empty part
// fails.
bool AllDigits(std::string_view s, bool hex) {
    if (s.empty() || s.size() > 20) return false;
    return std::all_of(s.begin(), s.end(),
                       [hex](char c) { return (c >= '0' && c <= '9') || (hex && c >= 'a' && c <= 'f'); });
}

// A temporary file of the writer of earlier versions, named after its target:
// <name>.~<pid>-<counter>-<clock in hex>-<attempt>.tmp.
bool IsEarlierTemporaryName(std::string_view name, long* pid) {
    // Traced for "a.mpf.~1234-7-5f3a-0.tmp": the body loses ".tmp", the mark is the ".~" after
    // "a.mpf", and the parts are 1234, 7, 5f3a and 0.
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() <= kEnd.size() || name.substr(name.size() - kEnd.size()) != kEnd) return false;
    const std::string_view body = name.substr(0, name.size() - kEnd.size());
    // The last mark counts, since the target's own name may hold ".~" too. A mark at the very
    // start has no target name before it, so names of the other pattern do not pass here.
    const size_t mark = body.rfind(".~");
    if (mark == std::string_view::npos || mark == 0) return false;
    std::string_view rest = body.substr(mark + 2);
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const size_t dash = i < 3 ? rest.find('-') : rest.size();
        if (dash == std::string_view::npos) return false;
        parts[i] = rest.substr(0, dash);
        rest = i < 3 ? rest.substr(dash + 1) : std::string_view();
    }
    if (!AllDigits(parts[0], false) || parts[0].size() > 9 || !AllDigits(parts[1], false) ||
        !AllDigits(parts[2], true) || !AllDigits(parts[3], false))
        return false;
    if (pid) *pid = std::strtol(std::string(parts[0]).c_str(), nullptr, 10);
    return true;
}

// The prefix and six letters or digits.
bool IsRestoreStagingName(std::string_view name) {
    const std::string_view prefix = kRestoreStagingPrefix;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// What a run leaves in the private temporary folder: part programs, the laser
// projector's file, temporary copies.
bool IsRunFileName(std::string_view name) {
    // Compared in upper case, so "a.mpf" counts like "A.MPF". A name that is only the ending, such
    // as ".MPF", does not.
    const std::string upper = UpperCase(name);
    for (std::string_view end : {".MPF", ".SPF", ".TMP"})
        if (upper.size() > end.size() && upper.compare(upper.size() - end.size(), end.size(), end) == 0) return true;
    return upper == "ZLASER.TXT";
}

// Removes the folder with all it holds, never following a link: a link is
// removed as the entry it is. 0, or the first error number.
int RemoveTreeAt(int parent, const char* name) {
    // O_NOFOLLOW makes the open fail if the name has become a link, so the removal does not wander
    // into another folder. On success fdopendir takes over the descriptor and closedir closes it;
    // it is closed by hand only when fdopendir fails.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    // The names are gathered before anything is removed, so that the reading does not run over a
    // folder that changes under it.
    std::vector<std::string> entries;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
    int err = 0;
    // Goes on after a failure to remove as much as it can. Each level of folders keeps one
    // descriptor open while it works on those below.
    for (const std::string& entry : entries) {
        struct stat st;
        int failed = 0;
        if (::fstatat(::dirfd(d), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            failed = errno;
        else if (S_ISDIR(st.st_mode))
            failed = RemoveTreeAt(::dirfd(d), entry.c_str());
        else if (::unlinkat(::dirfd(d), entry.c_str(), 0) != 0)
            failed = errno;
        if (!err) err = failed;
    }
    ::closedir(d);
    // With an entry left inside, this fails as well; the earlier error is kept, as it tells the
    // cause.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && !err) err = errno;
    return err;
}

}  // namespace

// Tells by the name alone. Writers' names count in every kind of folder and give the writer's
// process number; the other patterns depend on `where` and give -1.
bool IsStationLeftover(std::string_view name, TLeftovers where, long* pid) {
    long made = -1;
    // Asked first because a writer's name also ends in ".tmp": in a run folder IsRunFileName would
    // match it without a process number, and the sweep would skip the test whether its writer is
    // still at work.
    if (IsTemporaryEntryName(name, &made) || IsEarlierTemporaryName(name, &made)) {
        if (pid) *pid = made;
        return true;
    }
    if (pid) *pid = -1;
    switch (where) {
        case TLeftovers::OfWrites: return false;
        case TLeftovers::OfRestores: return IsRestoreStagingName(name);
        case TLeftovers::OfRuns: return IsRunFileName(name);
    }
    return false;
}

TSwept SweepLeftovers(int folder, TLeftovers where) {
    TSwept swept;
    // Opens the folder anew instead of copying the handle: the caller's may be an O_PATH one,
    // which cannot be listed, and a copy would share the reading position with it.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return swept;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return swept;
    }
    const time_t now = ::time(nullptr);
    constexpr time_t kDay = 24 * 60 * 60;
    while (const dirent* e = ::readdir(d)) {
        long pid = -1;
        if (!IsStationLeftover(e->d_name, where, &pid)) continue;
        struct stat st;
        // Files of other users are left alone even when their names match. A link is looked at as
        // itself, and the type check below then passes over it.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
        // a staging folder is a folder, everything else of the station's a regular file
        const bool staging = where == TLeftovers::OfRestores && IsRestoreStagingName(e->d_name);
        if (staging ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) continue;
        // Names without a process number skip this test and are removed whatever their age.
        if (pid >= 0) {
            // a writer's: left over once its process is gone; the number may
            // have gone to another process, so a day untouched is enough (the
            // change time: a writer may set the modification time before its rename)
            const bool gone = pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
            // More than 86400 seconds since the last change. This process's own files are excluded
            // from both tests, however old they are.
            const bool old = pid != ::getpid() && now - st.st_ctime > kDay;
            if (!gone && !old) continue;
        }
        const int err = staging ? RemoveTreeAt(::dirfd(d), e->d_name)
                                : (::unlinkat(::dirfd(d), e->d_name, 0) == 0 ? 0 : errno);
        if (err)
            swept.Failed.emplace_back(e->d_name, err);
        else
            swept.Removed.emplace_back(e->d_name);
    }
    ::closedir(d);
    // readdir returns names in no fixed order; sorting makes the report the same for the same
    // files.
    std::sort(swept.Removed.begin(), swept.Removed.end());
    return swept;
}

// A folder that is missing or cannot be opened gives an empty result, not an error.
TSwept SweepLeftovers(const std::string& folder, TLeftovers where) {
    TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() < 0) return {};
    return SweepLeftovers(fd.Get(), where);
}

namespace {

// A finished file copied to a temporary name of the place's folder, for a
// file that lies on another file system; the name, or empty with errno.
std::string CopyToTemporary(const std::string& finished, const TFilePlace& place) {
    // Returns with errno as the failed call left it, which MoveInto puts into its message.
    TFd in(::open(finished.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (in.Get() < 0 || ::fstat(in.Get(), &st) != 0) return {};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = TemporaryEntryName(attempt);
        // O_EXCL makes sure the file is new, so a name left by someone else is neither overwritten
        // nor followed; another attempt takes the next name. Until the copy is whole the file is
        // the owner's alone, with 0600.
        TFd out(::openat(place.Folder.Get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.Get() < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        char buf[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(in.Get(), buf, sizeof buf);
            // A signal can interrupt a read before it has brought anything; it is tried again. 0
            // is the end of the file, and any other negative result spoils the copy.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (!WriteWhole(out.Get(), buf, static_cast<size_t>(n))) {
                ok = false;
                break;
            }
        }
        // Set after the last write, because writing changes the modification time. The fsync comes
        // last, so that it covers contents, times and mode before the rename makes the copy
        // visible.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ok && ::futimens(out.Get(), times) == 0 && ::fchmod(out.Get(), st.st_mode & 07777) == 0 &&
             ::fsync(out.Get()) == 0;
        if (!ok) {
            // Kept across the unlink, which may overwrite errno.
            const int err = errno ? errno : EIO;
            ::unlinkat(place.Folder.Get(), tmp.c_str(), 0);
            errno = err;
            return {};
        }
        return tmp;
    }
    errno = EEXIST;
    return {};
}

// Shared by both forms of MoveFileInPlace. The finished file is removed only after its copy stands
// in place, so a failed move leaves it where it was.
void MoveInto(const std::string& finished, const TFilePlace& place, const std::string& path) {
    // a replaced file keeps its mode
    if (place.Exists) ::chmod(finished.c_str(), place.Stat.st_mode & 07777);
    // straight from where it lies, so that nothing of ours stands in the folder meanwhile
    if (PutInPlace(place, AT_FDCWD, finished, path)) return;
    // EXDEV, source and target on different file systems, is the one error that a copy can get
    // round; the others are reported.
    if (errno != EXDEV) throw EWriteError(FileNotSavedText(path, SystemErrorText(errno)));
    const std::string tmp = CopyToTemporary(finished, place);
    if (tmp.empty()) throw EWriteError(FileNotSavedText(path, SystemErrorText(errno)));
    try {
        // The copy now lies in the target's folder, so this second try is a rename within one file
        // system. The copy is removed on an error as well as on a refusal.
        if (!PutInPlace(place, tmp, path)) {
            const int err = errno;
            ::unlinkat(place.Folder.Get(), tmp.c_str(), 0);
            throw EWriteError(FileNotSavedText(path, SystemErrorText(err)));
        }
    } catch (const EWriteRefused&) {
        ::unlinkat(place.Folder.Get(), tmp.c_str(), 0);
        throw;
    }
    ::unlink(finished.c_str());
}

}  // namespace

void MoveFileInPlace(const std::string& finished, const std::string& path, const std::string& within, bool makeFolders) {
    MoveInto(finished, WritePlace(path, within, makeFolders), path);
}

// For several files into one checked folder: the folder's rules are not worked out again for each,
// only those of the name.
void MoveFileInPlace(const std::string& finished, const TWriteFolder& folder, const std::string& name,
                     const std::string& pathForMessages) {
    MoveInto(finished, folder.PlaceOf(name, pathForMessages), pathForMessages);
}

// Reports a failure or refusal by -1 and `code`, without the station's wording. On success `code`
// is untouched and the caller owns the descriptor.
int OpenToAppend(const std::string& path, int flags, mode_t mode, int& code, bool syncNewEntry) {
    TFilePlace place;
    const TDecision d = Decide(path, {}, false, true, place);
    if (d.verdict == TVerdict::Failed) {
        code = d.error;
        return -1;
    }
    if (d.verdict == TVerdict::Refused) {
        // The link refusals without a number of their own, a target outside, missing or owned by
        // another user, share kLinkRefused.
        code = d.why == TWriteRefusal::Folder          ? EISDIR
               : d.why == TWriteRefusal::NotRegular    ? kNotRegularFile
               : d.why == TWriteRefusal::LinkLoop      ? ELOOP
               : d.why == TWriteRefusal::RefusedAtLoad ? kRefusedAtLoad
               : d.why == TWriteRefusal::ReadOnly      ? kReadOnlyFile
                                                       : kLinkRefused;
        return -1;
    }
    // O_NONBLOCK keeps the open from waiting on a pipe that has no reader, and O_NOCTTY keeps a
    // terminal from becoming the process's own. Either could have taken the name after the check.
    const int common = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // With syncNewEntry the first open does not create, so that ENOENT shows the file to be new
    // and its folder in need of a sync.
    int fd = ::openat(place.Folder.Get(), place.Entry.c_str(), common | O_APPEND | (syncNewEntry ? 0 : O_CREAT), mode);
    if (fd < 0 && syncNewEntry && errno == ENOENT) {
        // made here: its name reaches the disk before any line does
        fd = ::openat(place.Folder.Get(), place.Entry.c_str(), common | O_APPEND | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            // a file system that cannot sync a folder (EINVAL) gives no better guarantee
            TFd dir(::openat(place.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dir.Get() < 0 || (::fsync(dir.Get()) != 0 && errno != EINVAL)) {
                code = errno;
                ::close(fd);
                return -1;
            }
        }
        // made by another meanwhile
        if (fd < 0 && errno == EEXIST) fd = ::openat(place.Folder.Get(), place.Entry.c_str(), common | O_APPEND, mode);
    }
    if (fd < 0) {
        // With O_NOFOLLOW, ELOOP says that the name itself has become a link since the walk.
        code = errno == ELOOP ? kLinkRefused : errno;
        return -1;
    }
    // what the name was replaced with meanwhile
    struct stat st;
    // Asked of the open descriptor, not of the name, so the answer is about the very file that
    // will be written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        code = kNotRegularFile;
        return -1;
    }
    return fd;
}

// Makes each missing folder from the top down; the result is empty on success, else the message.
// Folders made before a failure stay. An empty path has nothing to make and succeeds.
std::string MakeFolders(const std::string& folder) {
    const std::string path = SlashedPath(folder);
    if (path.empty()) return {};
    // "/a//b" is tried as "/a", then "/a/b": the leading slash is put in beforehand and empty
    // names are skipped.
    std::string made = path[0] == '/' ? "/" : "";
    for (size_t start = made.size(); start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        made += (made.empty() || made.back() == '/' ? "" : "/") + part;
        // Tried without asking first, so a folder that another process makes at the same moment
        // does no harm: the stat below finds it.
        if (::mkdir(made.c_str(), 0777) == 0) continue;
        const int err = errno;
        struct stat st;
        // stat follows links, so a link to a folder counts as that folder.
        if (::stat(made.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return FolderNotMadeText(folder, ENOTDIR);
        }
        const int missing = errno;
        struct stat link;
        // mkdir says the name is taken while stat finds nothing: a link whose target is missing or
        // goes in circles. The text then names the link's trouble instead of the puzzling
        // "exists".
        if (err == EEXIST && ::lstat(made.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return FolderNotMadeText(folder, missing == ELOOP ? LinkLoopText() : DanglingLinkText(made));
        return FolderNotMadeText(folder, err);
    }
    return {};
}

// The folders above are made with ordinary rights; only the last one is private. The result is
// empty on success, else the message, as with MakeFolders.
std::string MakePrivateFolder(const std::string& folder) {
    if (const std::string why = MakeFolders(ExtractFileDir(folder)); !why.empty()) return why;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FolderNotMadeText(folder, errno);
    struct stat st {};
    // An existing folder passes the mkdir above, so it is examined here. lstat keeps a link from
    // counting as the folder, and one owned by another user is not taken either.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return FolderNotOwnText(folder);
    // Any right for the group or others counts: 0755 & 077 is 055, so such a folder is set to
    // 0700.
    if ((st.st_mode & 077) != 0) ::chmod(folder.c_str(), 0700);
    return {};
}

// An empty name or a missing file passes silently; a file that is there but cannot be removed
// raises EInOutError.
void DeleteFileIfExists(std::string_view fileName) {
    if (fileName.empty()) return;
    const std::string p = ResolvePath(fileName);
    if (!FileFactsOf(p, false).Exists) return;
    if (::unlink(p.c_str()) != 0)
        throw EInOutError(FileNotDeletedText(p, SystemErrorText(errno)));
}

bool IsReadOnlyFile(std::string_view fileName) { return FileFactsOf(ResolvePath(fileName)).ReadOnly(); }

// Hidden means a leading dot in the file's name, as is the custom on Unix, and the file must
// exist.
bool IsHiddenFile(std::string_view fileName) {
    const std::string p = ResolvePath(fileName);
    const std::string name = ExtractFileName(p);
    return FileFactsOf(p, false).Exists && !name.empty() && name[0] == '.';
}

// Unix files have no system attribute, so the answer is the same for any name.
bool IsSystemFile(std::string_view) { return false; }

bool SetReadOnlyFile(std::string_view fileName, bool on) {
    struct stat st;
    std::string p = ResolvePath(fileName);
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t m = st.st_mode & 07777;
    // Going back does not restore the former mode: 0666 becomes 0444 with `on`, and 0644 without
    // it, as only the owner's write bit returns.
    m = on ? (m & ~0222) : (m | S_IWUSR);
    return ::chmod(p.c_str(), m) == 0;
}

// Hiding would take a rename, since the leading dot is part of the name; false says that nothing
// was set.
bool SetHiddenFile(std::string_view, bool) { return false; }

}  // namespace kv
