// The run of the job list's tables: which places a table holds towards the
// PLC, its main program with the calls of its subprograms and their transfer,
// the program-ready handshake, when a send waits and when a table is refused,
// the parts the control finished or aborted taken from what it holds (each
// once: on the disk in the production log and the record of parts taken
// before the control hears it was taken), the switch-off when a count runs
// out, and the send again after the control lost its program. No widget: the
// window hands its PLC samples and hooks on to the operations below, and a
// test drives them with a table of signals.
#pragma once

#include <array>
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
class TProductionLog;
class TTakenRecord;
class TTimerPool;
struct TTake;

class TJobRun {
public:
    TJobRun(TJobPlaces& places, IJobPLC& plc);
    ~TJobRun();
    TJobRun(const TJobRun&) = delete;
    TJobRun& operator=(const TJobRun&) = delete;

    // The production log's file.
    void ReadSettings();
    const std::string& LogFileName() const;
    TProductionLog& Log() { return *log_; }
    // What was taken, on the disk; the job files keep the job in it.
    TTakenRecord& Record() { return *record_; }

    // --- the control's signals, as the window's PLC hooks hand them on ---------------------
    // The table key went on or off: the place bits, the coupling and the table's
    // program. A table without a panel goes off again and says so.
    void DoTableActive(int table, bool active);
    // The PLC asks for the table's program: it is sent shortly.
    void DoSendJobRequest(int table);
    // What the control holds, after every sample and at the link's return
    // before anything else is decided: a part it finished or aborted that the
    // station has not taken is taken (also after the table went off, and one
    // held since before the station started): recorded, its lines logged,
    // both synced, and only then counted, and the control hears it was taken
    // (33+t.2 with the part's number) with, in the same write, the ready bit
    // cleared when no further part is released. A part whose number the
    // record took already is told taken again, neither logged nor counted.
    // Once the control has let go of the part the acknowledgement goes, so it
    // may start the next. One part is taken at a time; a write that fails
    // leaves it with the control, and the operator is told.
    void TakeParts();
    // A take that waits for a failed write tries again.
    void RetryTakes();
    // Waits for the part being taken to reach the disk (the close, where no
    // event loop turns): taken then, or left with the control.
    void FinishTakes();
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

    // Lines of the production log not yet on the disk.
    int PendingLogLines() const;
    // No part is being taken but one that waits for a failed write, and what
    // the writers found has been told.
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
    // Takes the part the control holds for the table: every panel of the
    // program it ran is logged (finished or aborted; a panel no longer on its
    // place as it was sent), the finished ones counted down on the places that
    // still hold them; in PLC laser mode nothing is logged or counted.
    void StartTake(int table, int part, bool finished);
    // The part is on the disk: counted, the table off when a place's count
    // ran out (or, finished in PLC laser mode, at once), and the control told.
    void Taken(const TTake& take);
    void Acknowledge(int table, int part);
    void WriteNow();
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
    void FillJobLines(int table);
    // Whether the subprogram may be sent; when not, the message for the operator.
    bool SubprogramReady(const std::string& file, std::string& message);
    // The table goes off 100 ms later. A finished table is free for the
    // barcode reader's next panels; a refused one keeps its places.
    void SwitchOffLater(int table, bool finished = true);
    void Tell(const std::string& text, TNoticeSubject about);
    void Untrue(TNoticeSubject about);

    TJobPlaces& places_;
    IJobPLC& plc_;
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
    std::unique_ptr<TProductionLog> log_;
    std::unique_ptr<TTakenRecord> record_;
};

}  // namespace kv
