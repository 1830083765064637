// A write that stops half way, as on a full disk, for the tests of what the
// program does with a record cut short: the process's file size limit (anyone
// may lower it, on every machine) or a small tmpfs filled up (needs the right
// to mount; the test says why it skips when that is missing).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace kv::test {

// No file grows beyond `bytes` while this lives: a write across the limit
// takes what fits and the next one fails with EFBIG (its signal ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(off_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &was_) != 0) return;
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = was_;
        low.rlim_cur = rlim_t(bytes);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool ok() const { return ok_; }
    // The limit and the signal as they were.
    void Lift() {
        if (oldSignal_ == SIG_ERR) return;
        if (ok_) ::setrlimit(RLIMIT_FSIZE, &was_);
        std::signal(SIGXFSZ, oldSignal_);
        oldSignal_ = SIG_ERR;
        ok_ = false;
    }

private:
    rlimit was_{};
    void (*oldSignal_)(int) = SIG_ERR;
    bool ok_ = false;
};

// A tmpfs of a few pages mounted on the folder (which must exist); Fill()
// takes every free page, GiveBack() returns them, the end unmounts.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::string folder, const char* size = "64k") : folder_(std::move(folder)) {
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) mounted_ = true;
        else why_ = "cannot mount a tmpfs on " + folder_ + " (" + std::strerror(errno) + "); it needs root";
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool ok() const { return mounted_; }
    const std::string& why() const { return why_; }
    // Writes a filler file until the file system takes no byte more.
    bool Fill() {
        const int fd = ::open(Filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::vector<char> block(4096, 'F');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == ssize_t(size)) {
            }
        ::close(fd);
        return true;
    }
    bool GiveBack() { return ::unlink(Filler().c_str()) == 0; }

private:
    std::string Filler() const { return folder_ + "/filler"; }
    std::string folder_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace kv::test
