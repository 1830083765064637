// The PLC as an operator form sees it: the status bytes 100..139 as the link
// last gave them and as sampled every 50 ms (their bit changes), the operator
// bytes 32..39 with the control's echo of them, the requests to the PLC with
// their retry queue, and the control link followed sample by sample: lost,
// and back once the control's state was read again. No widget: the form
// hands it its timers' ticks and hears of changes through its events; a test
// drives it with bytes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>

#include "operator/plcdata.h"

namespace kv {

// --- the bits of the job list and the part handshake, by name ----------------------------------
// A bit of the PLC bytes: a status byte 100..139 or an operator byte 32..39.
struct TPLCBit {
    int Byte = 0, Bit = 0;
};

// What the PLC tells of table t (1, 2) in status byte 133 + t.
enum class TTableStatus : int {
    AsksProgram = 0,       // the PLC asks for the table's program, until it took one
    Running = 1,           // a part of the table runs
    Finished = 2,          // a part ended finished: held until the station took it
    Aborted = 3,           // a part ended aborted: held the same way
    ProjectMachining = 5,  // the projector shows the panels' machining, not their cups
    NoProjection = 6,      // the projector leaves the table's panels out
};
constexpr TPLCBit TableStatusBit(int table, TTableStatus bit) { return {133 + table, int(bit)}; }

// What the station tells the PLC of table t in operator byte 33 + t.
enum class TTableOrder : int {
    ProgramReady = 0,  // the table's program is on the control: a part may start
    TableOn = 1,       // the table is switched on
    PartTaken = 2,     // the part the PLC holds is counted and logged on disk
};
constexpr TPLCBit TableOrderBit(int table, TTableOrder bit) { return {33 + table, int(bit)}; }

constexpr TPLCBit kTablesCoupledBit{33, 0};  // one program for both tables, on table 1's bits
constexpr TPLCBit kLaserModeBit{100, 3};     // the tables place cups under the laser, nothing is machined
constexpr TPLCBit kSupportBit{109, 2};       // support active
constexpr TPLCBit kResetTablesBit{109, 5};   // one program for both tables; its change resets them

// The part's number: the PLC numbers each part of a table it starts (1..15,
// then 1 again; kept across its own restarts) and holds the number with the
// part's end, in status byte 137 (table 1 in bits 0..3, table 2 in bits 4..7).
// The station names the part it took in operator byte 37 the same way,
// written with the part-taken bit: a second look at a held part whose number
// it took finds it taken. 0: no number.
constexpr int kPartNumberByte = 137;
constexpr int kPartTakenNumberByte = 37;
constexpr int kPartNumbers = 15;
constexpr int PartNumberShift(int table) { return table == 2 ? 4 : 0; }

// A PLC request not yet accepted by the link: one bit of a data block.
struct TPLCRequest {
    int32_t Block = 0, Byte = 0, Bit = 0;
    bool Value = false;
    int64_t QueuedAtMs = 0;  // monotonic clock
};

class TPLCSide {
public:
    TPLCSide();
    TPLCSide(const TPLCSide&) = delete;
    TPLCSide& operator=(const TPLCSide&) = delete;

    // --- what it reports --------------------------------------------------------------------------
    // A status bit changed at a sample (bytes 100..139, in byte and bit order).
    std::function<void(TPLCByte& byte, int bit)> OnBitChange;
    // After the changes of every sample: what depends on the state as a whole
    // looks at it (the parts the control holds). At the link's return it comes
    // before the return is reported.
    std::function<void()> OnSampled;
    // The link was lost (false), or is back with the control's state read again (true).
    std::function<void(bool active)> OnLinkActive;
    // Requests went unsent (expired, or the link was lost).
    std::function<void(int count, bool linkLost)> OnRequestsDropped;
    // The link took a request.
    std::function<void()> OnRequestTaken;

    // --- what the link hands in ---------------------------------------------------------------------
    // The status bytes; read says which of them the value held as readable
    // groups (bit n: byte 100 + n): a malformed group reads 0 but is no reading.
    void SetPLCBytes(std::span<const uint8_t> bytes, uint64_t read);
    void SetPLCBytes32(std::span<const uint8_t> bytes);
    std::array<uint8_t, 40> StatusBytes{};  // PLC bytes 100..139 as last received
    std::array<uint8_t, 8> EchoBytes{};     // PLC bytes 32..39 as last read back

    // --- sampling -------------------------------------------------------------------------------------
    // The status bytes as received now become the sampled ones (their changes
    // reported), and the link's state is followed. A tick started while one
    // runs returns at once.
    void SampleTick();
    // The control's PLC bytes read and sampled now rather than at the next tick.
    void SampleNow();

    // --- reading (the sampled bytes) ----------------------------------------------------------------
    uint8_t GetPLCByte(int number) const;  // 32..39 or 100..139, else ERangeError
    bool GetPLCBit(int byteNo, int bit) const;
    bool StatusBit(int bit) const { return GetPLCBit(100, bit); }
    bool JobRequestPending(int table) const;  // 133+t.0
    bool TableRunning(int table) const;       // 133+t.1
    bool TableBit5(int table) const;
    bool TableBit6(int table) const;
    bool StopState2(int stop) const;
    bool StopState3(int stop) const;
    bool VacuumOn(int field) const;
    bool MetaTableMode(int n) const;
    bool StopEndCheck(int table) const;
    bool ResetTablesBit() const { return GetPLCBit(kResetTablesBit); }
    // A status bit as the control last reported it in a readable value: a
    // malformed value leaves it as it was.
    bool ReadBit(int byteNo, int bit) const;
    // An operator bit as the control last read it back.
    bool EchoBit(int byteNo, int bit) const;
    bool GetPLCBit(TPLCBit b) const { return GetPLCBit(b.Byte, b.Bit); }
    bool TableFinished(int table) const;  // 133+t.2, sampled
    bool TableAborted(int table) const;   // 133+t.3, sampled
    // The number of the part the control holds or runs on the table, as last
    // reported in a readable value; 0 when it names none.
    int PartNumber(int table) const;

    // --- the operator bytes 32..39 ------------------------------------------------------------------
    bool ProgramReady(int table) const;  // 33+t.0
    bool TablesCoupled() const { return GetPLCBit(kTablesCoupledBit); }
    // The station took the table's part the control holds (33+t.2), and its number (byte 37).
    bool PartTaken(int table) const;
    int TakenNumber(int table) const;
    void SetStopSelected(int stop, bool value);  // stop 1..16
    void SetProgramReady(int table, bool value);
    void SetTablesCoupled(bool value);
    void SetTableActiveBit(int table, bool value);
    void SetPartTaken(int table, bool value);
    void SetTakenNumber(int table, int number);  // 0..15
    std::array<uint8_t, 8> OperatorBytes() const;
    // Sets OperatorChanged when a byte 32..37 differs from its echo.
    void CheckOperatorEcho();
    // The operator bytes must be written to the PLC.
    bool OperatorChanged = false;

    // --- requests (bits of data block 100) -----------------------------------------------------------
    // Sent at once; refused ones are queued and sent again every 100 ms, in
    // order, for RequestLifetimeMs; the queue is dropped when the link goes down.
    void RequestPLCBit(int32_t block, int32_t byteNo, bool value, int32_t bit);
    void RetryRequests();
    const std::deque<TPLCRequest>& PendingRequests() const { return requests_; }
    void ClearRequests() { requests_.clear(); }
    static constexpr int cRequestLifetimeMs = 2000;
    int RequestLifetimeMs = cRequestLifetimeMs;

    // --- the control link as the form follows it -----------------------------------------------------
    enum class TLinkState { Unknown, Up, Lost, Back };
    TLinkState LinkState() const { return linkState_; }
    // True from the loss of the link until it is back with the control's state
    // read again; meanwhile the lamps and the run display claim nothing.
    bool LinkDown() const { return linkState_ == TLinkState::Lost || linkState_ == TLinkState::Back; }
    // The form has seen the link up (a link it never saw has nothing to lose).
    bool LinkUp() const { return linkState_ == TLinkState::Up; }
    // How long the return waits for the control's fresh PLC bytes.
    static constexpr int cFreshStateMs = 1000;
    // How long the link may stay up without the PLC bytes coming in before
    // the form reads them itself.
    static constexpr int cStaleStateMs = 2000;

private:
    // Follows the link's state (the sampling and request ticks call it); after
    // a sample the return of the link completes once fresh PLC bytes came in.
    void UpdateLinkState(bool sampled);
    void SetOperatorBit(TPLCBit b, bool value);
    void DropRequests(bool linkLost);
    void Taken();

    std::array<TPLCByte, 40> statusObjs_;
    std::array<TPLCByte, 8> operatorObjs_;
    // The status bytes as the PLC last gave them (bytes of a malformed group
    // keep their reading).
    std::array<uint8_t, 40> readStatus_{};
    std::deque<TPLCRequest> requests_;
    bool sampling_ = false, retrying_ = false;
    TLinkState linkState_ = TLinkState::Unknown;
    bool freshStatus_ = false, freshEcho_ = false;
    bool askedFresh_ = false;  // back, the PLC bytes were asked for once more
    int64_t backSinceMs_ = 0;
    int64_t statusAtMs_ = 0;  // when the PLC bytes last came in
};

}  // namespace kv
