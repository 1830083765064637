// A process out of file descriptors, for the tests of what the program does
// when it cannot open a file or a socket.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace kv::test {

// Lowers the descriptor limit to `headroom` above the highest one open now and
// takes every one left; Give() (or the end of the object) returns them and the
// limit.
class OutOfDescriptors {
public:
    explicit OutOfDescriptors(int headroom = 4) {
        if (::getrlimit(RLIMIT_NOFILE, &was_) != 0) return;
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit low = was_;
        low.rlim_cur = rlim_t(highest + headroom);
        ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd; ok_ && (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~OutOfDescriptors() { Give(); }
    OutOfDescriptors(const OutOfDescriptors&) = delete;
    OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;

    // The limit was lowered and the descriptors taken.
    bool ok() const { return ok_; }
    // One descriptor free again, for a peer.
    void LeaveOne() {
        if (taken_.empty()) return;
        ::close(taken_.back());
        taken_.pop_back();
    }
    // The descriptors and the limit back; false when the limit could not be restored.
    bool Give() {
        if (!ok_) return true;
        const bool restored = ::setrlimit(RLIMIT_NOFILE, &was_) == 0;
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        ok_ = false;
        return restored;
    }

private:
    rlimit was_{};
    std::vector<int> taken_;
    bool ok_ = false;
};

}  // namespace kv::test
