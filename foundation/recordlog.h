// Records appended to a text file a whole line at a time (the production log,
// the error log): a line is in the file whole or not at all, and each starts
// on a line of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv {

struct TAppendResult {
    size_t Written = 0;  // lines now in the file, from the front of the list
    std::string Error;   // the system's words for what stopped the rest; empty when all went
    int Code = 0;        // its error number (kNotRegularFile for no regular file); 0 when all went
};

// How lines reach the disk after their write: fdatasync (the default), none
// (nullptr: the error log, which never waits), or a stand-in (benchmarks).
using TSyncFunc = int (*)(int fd);
int DataSync(int fd);

// Appends each line (bytes as they go into the file) with CR LF, creating the
// file when missing. Only a regular file takes lines (a FIFO or a device
// would hold the writer), and the file is opened without ever waiting. A write
// that fails half way (a full disk, a file size limit) is taken back to the
// end of the last whole line, and the lines from there on are not written: the
// caller keeps them for its next try. A file that ends inside a line (cut by
// an older program, or by hand; a CR LF cut behind its CR gets its LF) is
// ended first, so a record never continues another. With a sync, a device
// that fails to take the lines keeps none of them.
TAppendResult AppendWholeLines(const std::string& path, const std::vector<std::string>& lines,
                               TSyncFunc sync = DataSync);

// How many of the lines, from the first on, the file holds as AppendWholeLines
// wrote them, from the offset on: right there (a line end it added first to
// end a cut line passed over), or at a line start further on, within
// kHoldsLinesWindow bytes (lines that waited for a full disk went in later).
// An offset below 0 searches the file's last kHoldsLinesWindow bytes. Found
// again after a crash, a record is not written twice. 0 for a file that is
// missing, cannot be read or is no regular file; looking creates no file.
constexpr int64_t kHoldsLinesWindow = int64_t(1) << 20;
size_t LinesHeldFrom(const std::string& path, int64_t offset, const std::vector<std::string>& lines);

// A record file written by a thread of its own, so that whoever adds a line
// never waits on the disk: lines are appended in the order added, in batches
// (AppendWholeLines, one sync per batch). Lines the file does not take wait,
// in order, for the next try (a line added, or Retry). What is still waiting
// when the writer goes gets one last try there; Close hands back the rest.
class TRecordWriter {
public:
    // onTried runs on the writer's thread after each try (its caller posts it on),
    // in the speech current where the writer was made (Spoken).
    explicit TRecordWriter(std::string path, std::function<void()> onTried = {}, TSyncFunc sync = DataSync);
    ~TRecordWriter();  // Close
    TRecordWriter(const TRecordWriter&) = delete;
    TRecordWriter& operator=(const TRecordWriter&) = delete;

    const std::string& Path() const { return path_; }
    // Queues the line (bytes as they go into the file); returns at once.
    void Add(std::string line);
    // Tries the waiting lines again.
    void Retry();
    // Lines not yet in the file (waiting or being written).
    size_t Pending() const;
    // Why lines wait after the last try; empty when it wrote all it tried.
    std::string Error() const;
    // The same, in the station's language.
    std::string ErrorText() const;
    // Every line added has been tried: written, or waiting after a failure.
    bool Settled() const;
    // Writes what waits (one last try), ends the thread and answers the lines
    // the file did not take, with Error() saying why.
    std::vector<std::string> Close();

private:
    void Run();

    const std::string path_;
    const std::function<void()> onTried_;
    const TSyncFunc sync_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> lines_;  // waiting, in order; the front ones may be in flight
    bool trying_ = false;   // a try is under way
    bool untried_ = false;  // lines added or a retry asked since the last try
    bool closing_ = false;
    std::string error_;
    int errorCode_ = 0;
    std::thread thread_;
};

}  // namespace kv
