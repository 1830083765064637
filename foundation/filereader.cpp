#include "foundation/filereader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/filewords.h"
#include "foundation/refusedfiles.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

enum class TReadOutcome { Read, Missing, Unreadable, TooLarge };

// Not blocking on a named pipe's open; only regular files are read, so a
// setting that names a device (/dev/zero) or a pipe cannot read for ever. A
// file above maxBytes (when not negative) is refused before it is read, and
// one that grows past it while being read as well. `code` is why a file that
// is there cannot be read (kNotRegularFile for no regular file). With
// keepOpen the file is handed over open, unread.
TReadOutcome ReadRegularFile(const std::string& path, std::string& out, int64_t maxBytes, int& code,
                             int64_t& size, int* keepOpen = nullptr) {
    out.clear();
    size = 0;
    // What is there is looked at before it is opened: opening a device (a
    // watchdog, a serial port) may do something of its own.
    TFd found(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (found.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return TReadOutcome::Missing;
        code = errno;
        return TReadOutcome::Unreadable;
    }
    struct stat st;
    if (::fstat(found.Get(), &st) != 0) {
        code = errno;
        return TReadOutcome::Unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        code = S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile;
        return TReadOutcome::Unreadable;
    }
    // The file looked at is opened through its handle, so no other file can
    // take its place in between. Without /proc it is opened by its name and
    // must still be the same file.
    const std::string again = "/proc/self/fd/" + std::to_string(found.Get());
    TFd file(::open(again.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0 && errno == ENOENT)
        file = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        code = errno;
        return TReadOutcome::Unreadable;
    }
    struct stat opened;
    if (::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        code = kNotRegularFile;
        return TReadOutcome::Unreadable;
    }
    st = opened;
    size = st.st_size;
    if (maxBytes >= 0 && size > maxBytes) return TReadOutcome::TooLarge;
    if (keepOpen) {
        *keepOpen = file.Release();
        return TReadOutcome::Read;
    }
    if (size > 0) out.reserve(static_cast<size_t>(size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(file.Get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            code = errno;
            out.clear();
            return TReadOutcome::Unreadable;
        }
        if (n == 0) return TReadOutcome::Read;
        out.append(buf, static_cast<size_t>(n));
        if (maxBytes >= 0 && static_cast<int64_t>(out.size()) > maxBytes) {
            size = static_cast<int64_t>(out.size());
            out.clear();
            return TReadOutcome::TooLarge;
        }
    }
}

}  // namespace

namespace {
// What a reader of a file that exists is told: true when read, false when
// missing; a file that is there and cannot be read is recorded as refused.
bool JudgeRead(const std::string& path, TReadOutcome outcome, int code, int64_t size) {
    std::string message;
    switch (outcome) {
        case TReadOutcome::Read: return true;
        case TReadOutcome::Missing: return false;
        case TReadOutcome::TooLarge:
            message = FileTooLargeText(path, size);
            RecordRefusedFile(path, message);
            throw EFileTooLarge(message);
        case TReadOutcome::Unreadable: break;
    }
    message = FileUnreadableText(path, code);
    RecordRefusedFile(path, message);
    throw EFileUnreadable(message, code);
}
}  // namespace

const std::string& RefuseFileContent(const std::string& path, const std::string& said) {
    RecordRefusedFile(path, said);
    return said;
}

void AcceptFileContent(const std::string& path) { ForgetRefusedFile(path); }

bool ReadExistingFile(const std::string& path, std::string& out, int64_t maxBytes) {
    int code = 0;
    int64_t size = 0;
    const TReadOutcome outcome = ReadRegularFile(path, out, maxBytes, code, size);
    return JudgeRead(path, outcome, code, size);
}

TFileReader::~TFileReader() { Close(); }

void TFileReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TFileReader::Open(const std::string& path, int64_t maxBytes) {
    Close();
    std::string none;
    int code = 0;
    int64_t size = 0;
    int fd = -1;
    const TReadOutcome outcome = ReadRegularFile(path, none, maxBytes, code, size, &fd);
    if (!JudgeRead(path, outcome, code, size)) return false;
    fd_ = fd;
    path_ = path;
    maxBytes_ = maxBytes;
    size_ = size;
    read_ = 0;
    return true;
}

size_t TFileReader::Read(char* buf, size_t room) {
    KV_CHECK(fd_ >= 0);
    for (;;) {
        const ssize_t n = ::read(fd_, buf, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) JudgeRead(path_, TReadOutcome::Unreadable, errno, 0);  // raises
        read_ += n;
        if (maxBytes_ >= 0 && read_ > maxBytes_) JudgeRead(path_, TReadOutcome::TooLarge, 0, read_);  // raises
        return static_cast<size_t>(n);
    }
}

}  // namespace kv
