// The record of the parts the station took of what the control held: for each
// table the number of the part it took last (until the control let go of it)
// and the job that part left (the places' panels and counts, as a job file has
// them). A part is recorded and synced, then its production-log lines are
// appended and synced, and only then is it taken: the control hears of it
// after both are on the disk. A second look at a part the control still holds
// (after a drop, a kill, a power cut, a new start) finds it taken, and it is
// neither logged nor counted again. The record is a file of its own beside the
// temporary job, one record a line with its own check sum: read at the start,
// where a part recorded whose lines are not in the log gets them, then written
// anew, short. No widget: the run hands it its parts, the job files their job.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/recordlog.h"
#include "operator/plcside.h"

namespace kv {

class TProductionLog;
class TStringList;

// One part taken.
struct TTake {
    int Table = 0;
    int Part = 0;  // the control's number of the part; 0: it names none
    bool Finished = false;
    // its production-log lines as they go into the file, and the log's end before them
    std::vector<std::string> Lines;
    int64_t LogAt = -1;
    // the places it counts down: the count after it of the panel placed so
    struct TCounted {
        int Row = 0;
        uint64_t Placement = 0;
        int32_t After = 0;
    };
    std::vector<TCounted> Counted;
    bool Laser = false;    // PLC laser mode: nothing logged or counted
    bool Resumed = false;  // recorded before the start, its lines written after it
};

class TTakenRecord {
public:
    explicit TTakenRecord(TProductionLog& log);
    ~TTakenRecord();
    TTakenRecord(const TTakenRecord&) = delete;
    TTakenRecord& operator=(const TTakenRecord&) = delete;

    // The record's file (beside the temporary job); empty: kept in memory only.
    void SetFileName(const std::string& path);
    const std::string& FileName() const { return fileName_; }
    // The record's file of the temporary job.
    static std::string FileNameOf(const std::string& tempJob);

    // Reads the record (once per file): the parts taken and the job left. A
    // part recorded whose lines are not in the log gets them now; one whose
    // lines cannot be written is not taken. True when the record left a job,
    // newer than the temporary job.
    bool Read();
    const std::vector<std::string>& Job() const { return job_; }

    // The part of the table with this number has been taken and the control
    // has not let go of it since (a part without a number never is).
    bool Taken(int table, int part) const;
    // The control let go of the table's part.
    void Released(int table, int part);

    // Takes the part: its record, then its lines, each synced; OnTaken tells
    // on the main thread once both are on the disk. One part at a time.
    void Take(TTake take);
    bool Busy() const { return stage_ != TStage::None; }
    // The take waits for a write that failed (the operator was told).
    bool Waiting() const { return Busy() && heldTold_; }
    // Moves the take on after a try of a writer (the writers' tries call it).
    void Advance();
    // A write the take waits for is tried again.
    void Retry();
    // Waits until the take is on the disk or a write failed, at most
    // patienceMs: the close, with no event loop to tell it.
    void Finish(int patienceMs);
    static constexpr int cFinishMs = 3000;
    // Written anew and short: the parts taken and the job as it is now (after
    // the start, and when the temporary job is saved). A take that waits for
    // a failed write is given up: the control holds its part, taken again later.
    // EWriteError (the file named) when it cannot be written. Without withJob
    // the job is left to the temporary job, which holds it as it is now.
    void Keep(bool withJob = true);

    // The job as the places hold it now (job-file lines); none: no job is recorded.
    std::function<void(TStringList& lines)> JobLines;
    // The part is on the disk: it may be counted and the control told.
    std::function<void(const TTake& take)> OnTaken;
    // A write failed: the part stays with the control; why, naming the file.
    std::function<void(const TTake& take, const std::string& why)> OnHeld;
    // How records reach the disk; set before SetFileName (a test records the order).
    TSyncFunc Sync = DataSync;

    // Lines of a record file and what they say (a test reads what a station left).
    struct TState {
        std::array<int, 2> Taken{};  // by table, 0: none
        bool HasJob = false;
        std::vector<std::string> Job;
    };
    // Replays the record's bytes; `last` gets the last part recorded, and
    // whether it came after every state written whole.
    static TState Replay(const std::string& bytes, TTake* last = nullptr, TState* before = nullptr);

private:
    enum class TStage { None, Recording, Logging };
    void OpenWriter();
    void CloseWriter();
    std::vector<std::string> JobAfter(const TTake& take) const;
    void Done();
    void Held(const std::string& why);
    void Append(const std::string& record);

    TProductionLog& log_;
    std::string fileName_, readFile_;
    std::unique_ptr<TRecordWriter> writer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::array<int, 2> taken_{};
    std::vector<std::string> job_;
    TStage stage_ = TStage::None;
    TTake take_;
    bool heldTold_ = false;
    int64_t written_ = 0;  // bytes appended since the record was written anew
};

}  // namespace kv
