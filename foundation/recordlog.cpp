#include "foundation/recordlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/fdwrite.h"

namespace kv {

namespace {

// What the file lacks to end with a whole line: nothing, the LF of a CR LF
// cut after its CR, or a line end.
std::string LineEndMissing(int fd, off_t size) {
    if (size <= 0) return std::string();
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) return "\r\n";
    return last == '\n' ? std::string() : last == '\r' ? "\n" : "\r\n";
}

}  // namespace

TAppendResult AppendWholeLines(const std::string& path, const std::vector<std::string>& lines) {
    TAppendResult result;
    if (lines.empty()) return result;
    // read as well: whether the file ends with a line end is looked up
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        result.Error = std::strerror(errno);
        return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        result.Error = std::strerror(errno);
        ::close(fd);
        return result;
    }
    const off_t start = st.st_size;
    off_t end = start;
    std::string close = LineEndMissing(fd, start);
    for (const std::string& line : lines) {
        const std::string bytes = close + line + "\r\n";
        if (!WriteWhole(fd, bytes.data(), bytes.size())) {
            result.Error = std::strerror(errno);
            // what went of this line comes off again: the file ends with a whole line
            if (::ftruncate(fd, end) != 0) result.Error += std::string("; ") + std::strerror(errno);
            break;
        }
        close.clear();
        end += static_cast<off_t>(bytes.size());
        ++result.Written;
    }
    // Only lines on the disk count as written; a device that fails to take them
    // keeps none of this call's lines, which all wait for the next try.
    if (result.Written > 0 && ::fdatasync(fd) != 0) {
        result.Error = std::strerror(errno);
        result.Written = 0;
        [[maybe_unused]] const int cut = ::ftruncate(fd, start);
    }
    ::close(fd);
    return result;
}

}  // namespace kv
