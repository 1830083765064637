// A power cut for the tests: preloaded into the program (LD_PRELOAD), it
// keeps, for the folders it watches, what a disk would still hold after the
// power went: each file's content as of its last fsync or fdatasync, and each
// folder's names as of its last sync (the names and contents before the
// program started count as on the disk). After the program is killed, the test
// puts the folders back to that (RestoreSynced in stationfixture), which is
// what a machine whose power went at that instant finds at its next start.
// It also makes the disk slow when asked (a sync that takes its time) and
// stops the program right after a chosen sync, so that a test can end it
// exactly there.
//
//   KV_SHIM_DIRS   folders watched, separated by ':' (not their subfolders)
//   KV_SHIM_STATE  folder of the kept images and the trace
//   KV_SHIM_SYNC_MS  each sync of a watched file waits this long first
//   KV_SHIM_STOP   "name:n": after the n-th sync of a file of that name the
//                  program stops itself (SIGSTOP)
//   KV_SHIM_IGNORE names of another program's files in the folders, ':' between
//
// State: base-<inode> (a file's content at the start), img-<inode> (at its
// last sync), dir-<k>.list ("inode name" per line: folder k's names at its
// last sync, or at the start), trace (one line per sync: "sync name").
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct TWatched {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
};

std::vector<TWatched>* gDirs = nullptr;
std::string* gState = nullptr;
std::string* gStopName = nullptr;
int gStopAt = 0, gStopSeen = 0, gSyncMs = 0;
std::mutex* gMutex = nullptr;
std::string* gIgnore = nullptr;  // ":name:name:"

bool Ignored(const std::string& name) { return gIgnore && gIgnore->find(":" + name + ":") != std::string::npos; }

using TSync = int (*)(int);
TSync RealFsync() {
    static TSync f = reinterpret_cast<TSync>(dlsym(RTLD_NEXT, "fsync"));
    return f;
}
TSync RealFdatasync() {
    static TSync f = reinterpret_cast<TSync>(dlsym(RTLD_NEXT, "fdatasync"));
    return f;
}

bool ReadAll(int fd, std::string& out) {
    out.clear();
    char buf[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, size_t(n));
        at += n;
    }
}

// Written whole under its name (a temporary file renamed), never synced: the
// state is the test's, not the disk's.
void Put(const std::string& name, const std::string& bytes) {
    const std::string path = *gState + "/" + name;
    const std::string tmp = path + ".part";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
}

bool Exists(const std::string& name) {
    struct stat st;
    return ::stat((*gState + "/" + name).c_str(), &st) == 0;
}

void Trace(const std::string& line) {
    const int fd = ::open((*gState + "/trace").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string l = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fd, l.data(), l.size());
    ::close(fd);
}

// The folder's names now, and (at the start) each file's content.
void Listing(size_t k, bool base) {
    const TWatched& w = (*gDirs)[k];
    DIR* d = ::opendir(w.path.c_str());
    if (!d) return;
    std::string list;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (Ignored(name) || ::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        list += std::to_string(st.st_ino) + " " + name + "\n";
        if (!base) continue;
        const std::string copy = "base-" + std::to_string(st.st_ino);
        if (Exists(copy)) continue;
        const int fd = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        std::string bytes;
        if (fd >= 0 && ReadAll(fd, bytes)) Put(copy, bytes);
        if (fd >= 0) ::close(fd);
    }
    ::closedir(d);
    Put("dir-" + std::to_string(k) + ".list", list);
}

__attribute__((constructor)) void Start() {
    const char* dirs = std::getenv("KV_SHIM_DIRS");
    const char* state = std::getenv("KV_SHIM_STATE");
    if (!dirs || !state) return;
    gMutex = new std::mutex;
    gState = new std::string(state);
    gDirs = new std::vector<TWatched>;
    std::string all = dirs;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string p = all.substr(start, end - start);
        start = end + 1;
        struct stat st;
        char real[PATH_MAX];
        if (p.empty() || !::realpath(p.c_str(), real) || ::stat(real, &st) != 0) continue;
        gDirs->push_back({real, st.st_dev, st.st_ino});
    }
    if (const char* ms = std::getenv("KV_SHIM_SYNC_MS")) gSyncMs = std::atoi(ms);
    if (const char* ignore = std::getenv("KV_SHIM_IGNORE")) gIgnore = new std::string(":" + std::string(ignore) + ":");
    if (const char* stop = std::getenv("KV_SHIM_STOP")) {
        const std::string s = stop;
        const size_t colon = s.rfind(':');
        if (colon != std::string::npos) {
            gStopName = new std::string(s.substr(0, colon));
            gStopAt = std::atoi(s.c_str() + colon + 1);
        }
    }
    // what is there at the start is on the disk
    for (size_t k = 0; k < gDirs->size(); ++k)
        if (!Exists("dir-" + std::to_string(k) + ".list")) Listing(k, true);
}

// The watched folder the descriptor's file lies in, or -1; its name.
int FolderOf(int fd, const struct stat& st, std::string& name) {
    if (S_ISDIR(st.st_mode)) {
        for (size_t k = 0; k < gDirs->size(); ++k)
            if ((*gDirs)[k].dev == st.st_dev && (*gDirs)[k].ino == st.st_ino) return int(k);
        return -1;
    }
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return -1;
    const std::string path(target, size_t(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return -1;
    name = path.substr(slash + 1);
    const std::string folder = path.substr(0, slash);
    for (size_t k = 0; k < gDirs->size(); ++k)
        if ((*gDirs)[k].path == folder) return int(k);
    return -1;
}

int Synced(int fd, TSync real) {
    if (!gDirs || !real) return real ? real(fd) : -1;
    struct stat st;
    std::string name;
    const int k = ::fstat(fd, &st) == 0 ? FolderOf(fd, st, name) : -1;
    if (k < 0 || Ignored(name)) return real(fd);
    bool stop = false;
    {
        std::lock_guard<std::mutex> lock(*gMutex);
        if (S_ISDIR(st.st_mode)) {
            Listing(size_t(k), false);
        } else if (S_ISREG(st.st_mode)) {
            if (gSyncMs > 0) {
                const timespec pause{gSyncMs / 1000, long(gSyncMs % 1000) * 1000000L};
                ::nanosleep(&pause, nullptr);
            }
            // the content as the sync finds it
            char link[64];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const int rd = ::open(link, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            std::string bytes;
            if (rd >= 0 && ReadAll(rd, bytes)) Put("img-" + std::to_string(st.st_ino), bytes);
            if (rd >= 0) ::close(rd);
            Trace("sync " + name);
            if (gStopName && name == *gStopName && ++gStopSeen == gStopAt) stop = true;
        }
    }
    const int r = real(fd);
    const int saved = errno;
    if (stop) {
        Trace("stopped");
        ::kill(::getpid(), SIGSTOP);
    }
    errno = saved;
    return r;
}

}  // namespace

extern "C" int fsync(int fd) { return Synced(fd, RealFsync()); }
extern "C" int fdatasync(int fd) { return Synced(fd, RealFdatasync()); }
