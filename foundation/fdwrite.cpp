/*
 * Repeats write(2) on the unsent rest of a buffer until none remains.
 */
#include "foundation/fdwrite.h"

#include <unistd.h>

#include <cerrno>

namespace kv {

bool WriteWhole(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        // Interrupted before any byte went, so p and size still hold.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero return sets no errno; the caller would see a stale one.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kv
