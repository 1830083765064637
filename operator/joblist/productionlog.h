// The production log: one line per panel of every part the control finished
// or aborted ([Joblist] LogFile of the main INI, made absolute against BaseDir;
// empty: nothing is logged), its 13 fields as others read them. Lines are
// appended whole and synced by a writer thread of the log's own, so that
// neither the run nor the window waits on the disk; what the writer found is
// handed on on the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/recordlog.h"

namespace kv {

class TJobPlaces;

class TProductionLog {
public:
    TProductionLog() = default;
    ~TProductionLog();
    TProductionLog(const TProductionLog&) = delete;
    TProductionLog& operator=(const TProductionLog&) = delete;

    // Reads the file's name; another name ends the writer of the last one.
    void ReadSettings();
    const std::string& FileName() const { return fileName_; }
    // Lines are logged (a file is named).
    bool On() const { return writer_ != nullptr; }

    // The line of the panel on the place, its time and its end left empty.
    static std::vector<std::string> Fields(TJobPlaces& places, int row);
    // The line as it goes into the file: stamped now, finished (1) or aborted (0).
    static std::string Line(std::vector<std::string> fields, bool finished);

    // Where the next line goes: the file's size now (0 for a missing file, -1 when it cannot be told).
    int64_t End() const;
    // Queues the lines for the writer; returns at once.
    void Add(const std::vector<std::string>& lines);
    // The waiting lines are tried again.
    void Retry();
    // Lines not yet on the disk.
    size_t Pending() const;
    // Every line added has been tried, and what the writer found handed on.
    bool Settled() const;
    // Why the last try left lines waiting, in the system's words; empty when it wrote all.
    std::string Error() const { return writer_ ? writer_->Error() : std::string(); }
    // Why lines wait, naming the file, in the station's words; empty when none wait.
    std::string FailureText() const;
    // The writer's last try; what it never took goes to the error log.
    void Close();

    // After each try of the writer, on the main thread.
    std::function<void()> OnTried;
    // How lines reach the disk; set before ReadSettings (a test records the order).
    TSyncFunc Sync = DataSync;

private:
    std::string fileName_;
    std::unique_ptr<TRecordWriter> writer_;
    // the writer's tries are handed on while this lives (posted to the main thread)
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<int>> untold_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace kv
