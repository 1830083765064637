// The run of the job list's tables: which places a table holds towards the
// PLC, its main program with the calls of its subprograms and their transfer,
// the program-ready handshake, when a send waits and when a table is refused,
// the parts the control finished or aborted taken from what it holds (counted
// and written to the production log once, and acknowledged), the switch-off
// when a count runs out, and the send again after the control lost its
// program. No widget: the window hands its PLC samples and hooks on to the
// operations below, and a test drives them with a table of signals.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "operator/messageline.h"

namespace kv {

class IJobPLC;
class TJobPlaces;
class TRecordWriter;
class TTimerPool;

class TJobRun {
public:
    TJobRun(TJobPlaces& places, IJobPLC& plc);
    ~TJobRun();
    TJobRun(const TJobRun&) = delete;
    TJobRun& operator=(const TJobRun&) = delete;

    // The production log ([Joblist] LogFile of the main INI, made absolute
    // against BaseDir; empty: nothing is logged).
    void ReadSettings();
    const std::string& LogFileName() const { return logFileName_; }

    // --- the control's signals, as the window's PLC hooks hand them on ---------------------
    // The table key went on or off: the place bits, the coupling and the table's
    // program. A table without a panel goes off again and says so.
    void DoTableActive(int table, bool active);
    // The PLC asks for the table's program: it is sent shortly.
    void DoSendJobRequest(int table);
    // What the control holds, after every sample and at the link's return
    // before anything else is decided: a part it finished or aborted that the
    // station has not taken is counted and logged once (also after the table
    // went off, and one held since before the station started), and the
    // control hears it was taken (33+t.2) with, in the same write, the ready
    // bit cleared when no further part is released. Once the control has let
    // go of the part the acknowledgement goes, so it may start the next.
    void TakeParts();
    // After every sample: a request the control keeps standing (a table on
    // whose program it asks for and has not got, no send pending or running)
    // is served again once cSendAgainMs passed since the table's last try. So
    // a failed or lost send goes again without the control asking anew, and a
    // request it repeats in a gap too short to be sampled is not missed.
    void ServeStandingRequests();
    // The parts the station took of the table (1, 2) so far.
    struct TTaken {
        int Finished = 0, Aborted = 0;
    };
    const TTaken& Taken(int table) const { return taken_[size_t(table == 2 ? 1 : 0)]; }
    // Bit 109.5 changed: both tables off unless a panel spans the fields.
    void DoResetTables();
    // The link is back with the control's state: a ready bit the control does
    // not hold (it asks for the program, or neither runs the table nor echoes
    // the bit) is cleared, and a table it asks for is sent again.
    void DoLinkActive(bool active);
    // No send and no switch-off any more (the window goes).
    void StopTimers();

    // --- a table's places and main program -------------------------------------------------
    void SetTablePlaces(int table);
    void ClearTablePlaces(int table);
    void BuildTableJob(int table);
    // Writes the table's main program and transfers it with its subprograms,
    // then sets the program-ready bit; postponed while sending or generating.
    void SendJob(int table);
    bool AddSubprogramCall(const std::string& fileName, std::string& line);
    void ScheduleSend(int table, int ms);
    bool SendPending(int table) const;
    // The table's last send waited for another send or for a program being
    // generated; it goes with a later try.
    bool SendHeld(int table) const;
    // The table is switched off shortly (a count ran out, or its program was refused).
    bool SwitchOffPending(int table) const;
    std::string MainProgramFile(int table) const;
    int ActiveTable() const { return activeTable_; }
    bool Sending() const { return sending_; }
    static constexpr int cSendDelayMs = 100;
    static constexpr int cSendRetryMs = 500;
    static constexpr int cSwitchOffMs = 100;
    static constexpr int cSendAgainMs = 2000;

    // --- the production log ------------------------------------------------------------------
    // One line for the place, appended whole by the log's writer thread, so
    // that neither the run nor the window waits on the disk; lines the file
    // does not take (a full disk) wait for the next try, which a line logged
    // or FlushLog makes. What the writer found is told on the main thread.
    void LogPlace(int row, bool finished);
    // Asks the writer to try the waiting lines again; true when none wait.
    bool FlushLog();
    int PendingLogLines() const;
    // Every line logged has been tried (written, or waiting after a failure)
    // and what the writer found has been told.
    bool LogSettled() const;

    // Where the run tells the operator (not owned; none: nobody is told).
    INoticeSink* Notices = nullptr;
    // Its timers make their texts in the language of the window it tells.
    // The operator bytes go to the PLC now, not with the next second's write.
    std::function<void()> OnWriteNow;

private:
    void SetPlaceBit(int row, bool value);
    // A place of the table (of either table while they are coupled) holds a panel.
    bool HoldsPanel(int table);
    // A part of the table finished: every panel of the program it ran is
    // logged and counted, and the table goes off when a place's count runs
    // out (in PLC laser mode nothing is counted and it goes off). True when
    // the control may make another part of the table.
    bool DoTableFinished(int table);
    // A part of the table was aborted: logged, not counted; the table stays on.
    bool DoTableAborted(int table);
    // The panels of the program the table's part was made of: as released
    // with it, or (a part held since before the station started) the table's
    // places now.
    struct TReleasedPlace {
        int Row = 0;
        uint64_t Placement = 0;
        std::vector<std::string> Fields;  // the log line, its time and end left empty
    };
    struct TReleased {
        bool Known = false;
        std::vector<TReleasedPlace> Places;
    };
    TReleased Released(int table);
    void Release(int table);
    // The panels on the table's places (on every place with everyPlace), as released now.
    TReleased PanelsOf(int table, bool everyPlace);
    // Logs the part on each panel (finished or aborted; a panel no longer on
    // its place as it was sent) and counts the finished ones down on the
    // places that still hold them; true when a count ran out.
    bool LogAndCount(const TReleased& part, bool finished);
    void FillJobLines(int table);
    // Whether the subprogram may be sent; when not, the message for the operator.
    bool SubprogramReady(const std::string& file, std::string& message);
    // The table goes off 100 ms later. A finished table is free for the
    // barcode reader's next panels; a refused one keeps its places.
    void SwitchOffLater(int table, bool finished = true);
    std::vector<std::string> LogFields(int row);
    void LogFieldsOf(std::vector<std::string> fields, bool finished);
    // The writer's last try, told on the main thread.
    void LogTried();
    // Ends the log's writer after its last try; what it never took goes to the error log.
    void CloseLog();
    void Tell(const std::string& text, TNoticeSubject about);
    void Untrue(TNoticeSubject about);

    TJobPlaces& places_;
    IJobPLC& plc_;
    std::string logFileName_;
    std::array<TStringList, 3> jobLines_;
    int activeTable_ = 0;
    bool sending_ = false;
    int sendingTable_ = 0;
    // a transfer of this send found the link waiting for another answer
    bool busy_ = false;
    std::array<int, 2> sendHandle_{-1, -1}, offHandle_{-1, -1};
    std::array<bool, 2> held_{};
    // when a send of the table was last tried (steady clock, ms)
    std::array<int64_t, 2> triedMs_{};
    std::array<TReleased, 2> released_;
    std::array<TTaken, 2> taken_{};
    std::unique_ptr<TTimerPool> pool_;
    std::unique_ptr<TRecordWriter> log_;
    // the writer's tries are told while this lives (posted to the main thread)
    std::shared_ptr<int> logTold_ = std::make_shared<int>(0);
    std::shared_ptr<std::atomic<int>> logUntold_ = std::make_shared<std::atomic<int>>(0);
    bool logFailed_ = false;
};

}  // namespace kv
