#include "foundation/recordlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/fdwrite.h"
#include "foundation/filereader.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {

// Opens the file for appending without ever waiting: what is not a regular
// file is refused (opening a FIFO for writing waits for a reader that may
// never come). Read as well, to see how the file ends; a file only writable
// is written still. -1 with the reason; `size` is the file's size as opened.
// The failure's reason, in the system's words and by its number.
void Fail(TAppendResult& result, int code) {
    result.Code = code;
    result.Error = SystemWords(code);
}

int OpenForLines(const std::string& path, TAppendResult& failure, off_t& size, bool& readable, bool durable) {
    // the one writer's rule: no FIFO, device or folder, no link out of its folder
    int code = 0;
    int fd = OpenToAppend(path, O_RDWR, 0644, code, durable);
    readable = fd >= 0;
    if (fd < 0 && code == EACCES) fd = OpenToAppend(path, O_WRONLY, 0644, code, durable);
    if (fd < 0) {
        Fail(failure, code);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        Fail(failure, errno);
        ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

// What the file lacks to end with a whole line: nothing, the LF of a CR LF
// cut after its CR, or a line end. A file that cannot be read is taken as whole.
std::string LineEndMissing(int fd, off_t size, bool readable) {
    if (size <= 0 || !readable) return std::string();
    char last = 0;
    if (::pread(fd, &last, 1, size - 1) != 1) return "\r\n";
    return last == '\n' ? std::string() : last == '\r' ? "\n" : "\r\n";
}

}  // namespace

int DataSync(int fd) { return ::fdatasync(fd); }

TAppendResult AppendWholeLines(const std::string& path, const std::vector<std::string>& lines, TSyncFunc sync) {
    TAppendResult result;
    if (lines.empty()) return result;
    off_t start = 0;
    bool readable = false;
    const int fd = OpenForLines(path, result, start, readable, sync != nullptr);
    if (fd < 0) return result;
    off_t end = start;
    std::string close = LineEndMissing(fd, start, readable);
    // one write for the whole batch when the disk takes it, line by line otherwise
    std::string bytes = close;
    for (const std::string& line : lines) bytes += line + "\r\n";
    if (WriteWhole(fd, bytes.data(), bytes.size())) {
        result.Written = lines.size();
    } else if (::ftruncate(fd, start) != 0) {
        Fail(result, errno);
    } else {
        for (const std::string& line : lines) {
            const std::string one = close + line + "\r\n";
            if (!WriteWhole(fd, one.data(), one.size())) {
                Fail(result, errno);
                // what went of this line comes off again: the file ends with a whole line
                if (::ftruncate(fd, end) != 0) result.Error += "; " + SystemWords(errno);
                break;
            }
            close.clear();
            end += static_cast<off_t>(one.size());
            ++result.Written;
        }
    }
    // Only lines on the disk count as written; a device that fails to take them
    // keeps none of this call's lines, which all wait for the next try.
    if (sync && result.Written > 0 && sync(fd) != 0) {
        Fail(result, errno);
        result.Written = 0;
        [[maybe_unused]] const int cut = ::ftruncate(fd, start);
    }
    ::close(fd);
    return result;
}

size_t LinesHeldFrom(const std::string& path, int64_t offset, const std::vector<std::string>& lines) {
    // read by the one reader: a log that is missing, no regular file or cannot
    // be read holds none, and looking creates none
    std::string got;
    try {
        TFileReader reader;
        if (!reader.Open(path, -1)) return 0;
        size_t longest = 2;
        for (const std::string& line : lines) longest += line.size() + 2;
        const int64_t size = reader.Size();
        const int64_t start = offset >= 0 ? offset : std::max<int64_t>(0, size - kHoldsLinesWindow);
        const int64_t end = std::min<int64_t>(size, start + kHoldsLinesWindow + int64_t(longest));
        got.resize(size_t(std::max<int64_t>(0, end - start)));
        size_t have = 0;
        while (have < got.size()) {
            const ssize_t n = ::pread(reader.Handle(), got.data() + have, got.size() - have,
                                      off_t(start) + off_t(have));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return 0;
            if (n == 0) break;
            have += size_t(n);
        }
        got.resize(have);
        if (offset < 0 && start > 0) got.insert(got.begin(), '\0');  // mid-line: only a line start further on counts
    } catch (const EFOpenError&) {
        return 0;
    }
    const auto holds = [&got](const std::string& wanted) {
        for (const char* ending : {"", "\n", "\r\n"})
            if (got.compare(0, std::strlen(ending) + wanted.size(), ending + wanted) == 0) return true;
        return got.find("\n" + wanted) != std::string::npos;
    };
    for (size_t there = lines.size(); there > 0; --there) {
        std::string wanted;
        for (size_t i = 0; i < there; ++i) wanted += lines[i] + "\r\n";
        if (holds(wanted)) return there;
    }
    return 0;
}

// --- the writer thread ----------------------------------------------------------------------

TRecordWriter::TRecordWriter(std::string path, std::function<void()> onTried, TSyncFunc sync)
    : path_(std::move(path)), onTried_(Spoken(std::move(onTried))), sync_(sync) {
    thread_ = std::thread([this] { Run(); });
}

TRecordWriter::~TRecordWriter() { Close(); }

void TRecordWriter::Add(std::string line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        untried_ = true;
    }
    wake_.notify_one();
}

void TRecordWriter::Retry() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_.empty()) return;
        untried_ = true;
    }
    wake_.notify_one();
}

size_t TRecordWriter::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

std::string TRecordWriter::Error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string TRecordWriter::ErrorText() const {
    std::string words;
    int code = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        words = error_;
        code = errorCode_;
    }
    return words.empty() ? words : SystemErrorText(code, words);
}

bool TRecordWriter::Settled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !untried_ && !trying_;
}

void TRecordWriter::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return untried_ || closing_; });
        if (!untried_) return;  // closing with nothing to try
        untried_ = false;
        const bool last = closing_;
        // the lines added meanwhile join the next batch
        const std::vector<std::string> batch(lines_.begin(), lines_.end());
        trying_ = true;
        lock.unlock();
        const TAppendResult r = AppendWholeLines(path_, batch, sync_);
        lock.lock();
        lines_.erase(lines_.begin(), lines_.begin() + std::ptrdiff_t(r.Written));
        error_ = r.Error;
        errorCode_ = r.Code;
        if (onTried_) {
            lock.unlock();
            onTried_();
            lock.lock();
        }
        // settled only once what was found is handed on
        trying_ = false;
        // the last try at the close: what it leaves is handed back
        if (last) return;
    }
}

std::vector<std::string> TRecordWriter::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) return lines_;
        closing_ = true;
        // what waits, after a failure too, gets one last try
        untried_ = !lines_.empty();
    }
    wake_.notify_one();
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

}  // namespace kv
