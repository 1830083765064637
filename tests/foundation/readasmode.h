// A file nobody may read is read by root all the same: root's override of the
// read and search bits. While a TReadAsMode lives, its thread reads as the
// files' modes say, so a test of "no read permission" means what it says also
// where the tests run as root (CI).
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::test {

class TReadAsMode {
public:
    TReadAsMode() {
        if (::geteuid() != 0) {
            ok_ = true;  // the modes bind already
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;  // this thread: capabilities are a thread's
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct bound[2] = {saved_[0], saved_[1]};
        bound[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ok_ = ::syscall(SYS_capset, &header_, bound) == 0;
    }
    ~TReadAsMode() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    TReadAsMode(const TReadAsMode&) = delete;
    TReadAsMode& operator=(const TReadAsMode&) = delete;
    // False where root's override could not be laid down: a mode does not bind here.
    bool Ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false, dropped_ = false;
};

}  // namespace kv::test
