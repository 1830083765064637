/*
 * Keeps the operator station's view of the PLC: status bytes 100 to 139, operator bytes 32 to 39
 * with their echo, and a queue of bit requests. SetPLCBytes only stores what arrives; SampleTick
 * later copies it into the status objects, whose change events run at that point, and then follows
 * the link state. RetryRequests settles at most one queued request per call and watches the link
 * between samples. When the link is lost the queue is emptied, and the return is reported from a
 * later sample.
 */
#include "operator/plcside.h"


#include "foundation/kv_common.h"
#include "foundation/steadyms.h"
#include "foundation/sysutils.h"
#include "operator/fsoftkeydef.h"

namespace kv {

namespace {

// Resets a running flag however the tick ends.
struct TRunningFlag {
    explicit TRunningFlag(bool& f) : flag(f) { flag = true; }
    ~TRunningFlag() { flag = false; }
    bool& flag;
};

// Does no check of its own: the number must be 32 to 39, as a smaller one would turn into a huge
// index.
size_t OperatorIndex(int number) { return size_t(number - 32); }

}  // namespace

TPLCSide::TPLCSide() {
    for (int i = 0; i < 40; ++i) {
        TPLCByte& b = statusObjs_[size_t(i)];
        b.Number = 100 + i;
        // Looks up OnBitChange at the time of the call, so it may be set after construction. The
        // lambdas hold this object's address, so it has to stay where it is.
        b.OnBitChange = [this](TPLCByte& byte, int bit) {
            if (OnBitChange) OnBitChange(byte, bit);
        };
    }
    for (int i = 0; i < 8; ++i) {
        TPLCByte& b = operatorObjs_[size_t(i)];
        b.Number = 32 + i;
        // A byte handler fires once per real change; writing the value already held leaves
        // OperatorChanged alone.
        b.OnByteChange = [this](TPLCByte&) { OperatorChanged = true; };
    }
}

// --- what the link hands in ----------------------------------------------------------------------

void TPLCSide::SetPLCBytes(std::span<const uint8_t> bytes, uint64_t read) {
    for (size_t i = 0; i < bytes.size() && i < StatusBytes.size(); ++i) {
        StatusBytes[i] = bytes[i];
        // StatusBytes takes every byte handed in, readStatus_ just those marked in the mask. With
        // read = 0x05, entries 0 and 2 are updated, which are bytes 100 and 102.
        if ((read >> i) & 1) readStatus_[i] = bytes[i];
    }
    freshStatus_ = true;
    statusAtMs_ = SteadyMs();
}

void TPLCSide::SetPLCBytes32(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size() && i < EchoBytes.size(); ++i) EchoBytes[i] = bytes[i];
    freshEcho_ = true;
}

// --- sampling ------------------------------------------------------------------------------------

void TPLCSide::SampleTick() {
    // A change handler may lead back here; the inner call returns, so the outer pass finishes
    // undisturbed.
    if (sampling_) return;
    TRunningFlag running(sampling_);
    // Works on a copy, so bytes that arrive while handlers run wait for the next tick and do not
    // mix into this one.
    const std::array<uint8_t, 40> value = StatusBytes;
    for (size_t i = 0; i < statusObjs_.size(); ++i) statusObjs_[i].SetValue(value[i]);
    if (OnSampled) OnSampled();
    // Comes last, so a handler told that the link is back finds the sampled bytes already in
    // place.
    UpdateLinkState(true);
}

void TPLCSide::SampleNow() {
    // Without an active link the sample still runs, on the bytes received last.
    if (DdeManager()->GetActive()) DdeManager()->ReadPLCState();
    SampleTick();
}

// --- the control link ------------------------------------------------------------------------------

void TPLCSide::UpdateLinkState(bool sampled) {
    const bool active = DdeManager()->GetActive();
    switch (linkState_) {
    case TLinkState::Unknown:
        // a link that never was up has nothing to lose yet
        if (active) linkState_ = TLinkState::Up;
        return;
    case TLinkState::Up:
        // Leaves the switch for the loss handling below it, which no other case reaches.
        if (!active) break;
        // What the control holds is read, not only heard: a hot link lost (a
        // drop, an event loop held up) must not leave a held part unseen.
        if (sampled && SteadyMs() - statusAtMs_ >= cStaleStateMs) {
            // Set before the read, so a read that brings nothing is repeated after another
            // cStaleStateMs and not at every tick.
            statusAtMs_ = SteadyMs();
            DdeManager()->ReadPLCState();
        }
        return;
    case TLinkState::Lost:
        if (!active) return;
        linkState_ = TLinkState::Back;
        backSinceMs_ = SteadyMs();
        askedFresh_ = false;
        // If both byte sets have arrived since the loss, this same sample can take the link up.
        [[fallthrough]];
    case TLinkState::Back:
        if (!active) {
            linkState_ = TLinkState::Lost;
            freshStatus_ = freshEcho_ = false;
            return;
        }
        // the run display follows the control's bits once they were read again
        // (the link hands over what it had before it reports the loss, so
        // whatever comes in after the loss comes from the control as it is now)
        if (!sampled) return;
        if (!(freshStatus_ && freshEcho_)) {
            // The control first gets cFreshStateMs to send by itself, then is asked once. The next
            // sample goes on to Up even if a set is still absent, so the wait has an end.
            if (SteadyMs() - backSinceMs_ < cFreshStateMs) return;
            // They did not come by themselves: asked for once more, and what
            // is decided waits for the sample that has them.
            if (!askedFresh_) {
                askedFresh_ = true;
                DdeManager()->ReadPLCState();
                return;
            }
        }
        linkState_ = TLinkState::Up;
        if (OnLinkActive) OnLinkActive(true);
        return;
    }
    linkState_ = TLinkState::Lost;
    // Bytes from before the loss must not count as fresh when the link returns.
    freshStatus_ = freshEcho_ = false;
    if (OnLinkActive) OnLinkActive(false);
    // a machine request must not fire whenever a lost link comes back
    DropRequests(true);
}

// --- reading -----------------------------------------------------------------------------------------

uint8_t TPLCSide::GetPLCByte(int number) const {
    // An unknown byte raises a range error here, whereas GetPLCBit answers false for it.
    if (number >= 32 && number <= 39) return operatorObjs_[OperatorIndex(number)].Value();
    RangeCheck(number, 100, 139);
    return statusObjs_[size_t(number - 100)].Value();
}

bool TPLCSide::GetPLCBit(int byteNo, int bit) const {
    if (bit < 0 || bit > 7) return false;
    if (byteNo >= 32 && byteNo <= 39) return operatorObjs_[OperatorIndex(byteNo)].Bit(bit);
    if (byteNo >= 100 && byteNo <= 139) return statusObjs_[size_t(byteNo - 100)].Bit(bit);
    return false;
}

// Takes the byte last marked as read instead of the sampled one, so it can be ahead of GetPLCBit
// until the next tick.
bool TPLCSide::ReadBit(int byteNo, int bit) const {
    if (byteNo < 100 || byteNo > 139 || bit < 0 || bit > 7) return false;
    return (readStatus_[size_t(byteNo - 100)] >> bit) & 1;
}

bool TPLCSide::EchoBit(int byteNo, int bit) const {
    if (byteNo < 32 || byteNo > 39 || bit < 0 || bit > 7) return false;
    return (EchoBytes[OperatorIndex(byteNo)] >> bit) & 1;
}

bool TPLCSide::JobRequestPending(int table) const {
    return GetPLCBit(TableStatusBit(table, TTableStatus::AsksProgram));
}
bool TPLCSide::TableRunning(int table) const { return GetPLCBit(TableStatusBit(table, TTableStatus::Running)); }
bool TPLCSide::TableFinished(int table) const { return GetPLCBit(TableStatusBit(table, TTableStatus::Finished)); }
bool TPLCSide::TableAborted(int table) const { return GetPLCBit(TableStatusBit(table, TTableStatus::Aborted)); }
bool TPLCSide::TableBit5(int table) const { return GetPLCBit(TableStatusBit(table, TTableStatus::ProjectMachining)); }
bool TPLCSide::TableBit6(int table) const { return GetPLCBit(TableStatusBit(table, TTableStatus::NoProjection)); }

int TPLCSide::PartNumber(int table) const {
    CheckTable(table);
    // Each number fills four bits of a shared byte: with a shift of 4, 0x53 gives 5.
    return (readStatus_[size_t(kPartNumberByte - 100)] >> PartNumberShift(table)) & 0x0F;
}

// Stops 1 to 8 are in byte 130 and 9 to 16 in byte 131; stop 9 is byte 131, bit 0.
bool TPLCSide::StopState2(int stop) const { return GetPLCBit(130 + (stop - 1) / 8, (stop - 1) % 8); }

bool TPLCSide::StopState3(int stop) const {
    if (stop >= 1 && stop <= 8) return GetPLCBit(132, stop - 1);
    // The second half is not in the next byte here, so the formula of StopState2 does not fit.
    if (stop >= 9 && stop <= 16) return GetPLCBit(136, stop - 9);
    return false;
}

// A field outside 1 to 8 becomes a bit outside 0 to 7, which GetPLCBit answers with false.
bool TPLCSide::VacuumOn(int field) const { return GetPLCBit(125, field - 1); }
bool TPLCSide::MetaTableMode(int n) const { return GetPLCBit(126, n - 1); }
bool TPLCSide::StopEndCheck(int table) const { return GetPLCBit(109, table + 5); }

// --- the operator bytes ----------------------------------------------------------------------------

bool TPLCSide::ProgramReady(int table) const { return GetPLCBit(TableOrderBit(table, TTableOrder::ProgramReady)); }
bool TPLCSide::PartTaken(int table) const { return GetPLCBit(TableOrderBit(table, TTableOrder::PartTaken)); }

int TPLCSide::TakenNumber(int table) const {
    CheckTable(table);
    return (operatorObjs_[OperatorIndex(kPartTakenNumberByte)].Value() >> PartNumberShift(table)) & 0x0F;
}

void TPLCSide::SetStopSelected(int stop, bool value) {
    RangeCheck(stop, 1, 16);
    // Stop 12 is byte 36, bit 3.
    if (stop <= 8) operatorObjs_[OperatorIndex(32)].SetBit(stop - 1, value);
    else operatorObjs_[OperatorIndex(36)].SetBit(stop - 9, value);
}

void TPLCSide::SetOperatorBit(TPLCBit b, bool value) { operatorObjs_[OperatorIndex(b.Byte)].SetBit(b.Bit, value); }

void TPLCSide::SetProgramReady(int table, bool value) {
    CheckTable(table);
    SetOperatorBit(TableOrderBit(table, TTableOrder::ProgramReady), value);
}

void TPLCSide::SetTablesCoupled(bool value) { SetOperatorBit(kTablesCoupledBit, value); }

void TPLCSide::SetTableActiveBit(int table, bool value) {
    CheckTable(table);
    SetOperatorBit(TableOrderBit(table, TTableOrder::TableOn), value);
}

void TPLCSide::SetPartTaken(int table, bool value) {
    CheckTable(table);
    SetOperatorBit(TableOrderBit(table, TTableOrder::PartTaken), value);
}

void TPLCSide::SetTakenNumber(int table, int number) {
    CheckTable(table);
    RangeCheck(number, 0, kPartNumbers);
    TPLCByte& b = operatorObjs_[OperatorIndex(kPartTakenNumberByte)];
    const int shift = PartNumberShift(table);
    // Swaps one group of four bits and keeps the other: 0x21 with shift 4 and number 3 becomes
    // 0x31. A single SetValue avoids passing through numbers nobody chose, as setting bit by bit
    // would.
    b.SetValue(uint8_t((b.Value() & ~(0x0F << shift)) | (number << shift)));
}

std::array<uint8_t, 8> TPLCSide::OperatorBytes() const {
    std::array<uint8_t, 8> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = operatorObjs_[i].Value();
    return out;
}

// Compares bytes 32 to 37 with what came back, leaving 38 and 39 out. A difference marks the
// operator bytes as changed; a match never clears the mark.
void TPLCSide::CheckOperatorEcho() {
    if (OperatorChanged) return;
    for (size_t i = 0; i < 6; ++i)
        if (operatorObjs_[i].Value() != EchoBytes[i]) {
            OperatorChanged = true;
            return;
        }
}

// --- requests --------------------------------------------------------------------------------------

void TPLCSide::Taken() {
    if (OnRequestTaken) OnRequestTaken();
}

void TPLCSide::RequestPLCBit(int32_t block, int32_t byteNo, bool value, int32_t bit) {
    // a bad number would become an item the control never takes, retried for nothing
    RangeCheck(bit, 0, 7);
    RangeCheck(byteNo, 0, 255);
    if (SoftkeyFormList().SetBit(block, byteNo, bit, value)) {
        Taken();
        return;
    }
    // Queued only when the immediate attempt was refused; the time stamp starts its lifetime.
    requests_.push_back({block, byteNo, bit, value, SteadyMs()});
}

void TPLCSide::DropRequests(bool linkLost) {
    const int n = int(requests_.size());
    // Emptied before the handler runs, so a request made inside the handler is kept.
    requests_.clear();
    if (n > 0 && OnRequestsDropped) OnRequestsDropped(n, linkLost);
}

void TPLCSide::RetryRequests() {
    if (retrying_) return;
    TRunningFlag running(retrying_);
    const bool wasDown = LinkDown();
    UpdateLinkState(false);
    // The link went down during this very call, so nothing is sent in this round.
    if (LinkDown() && !wasDown) return;
    const int64_t now = SteadyMs();
    int expired = 0;
    // Requests are added at the back with their time, so the oldest is in front and the loop can
    // stop at the first one still alive.
    while (!requests_.empty() && now - requests_.front().QueuedAtMs >= RequestLifetimeMs) {
        requests_.pop_front();
        ++expired;
    }
    if (expired > 0 && OnRequestsDropped) OnRequestsDropped(expired, false);
    if (requests_.empty()) return;
    // A copy, since the queue may change while SetBit runs; the second check for empty below has
    // the same reason.
    const TPLCRequest r = requests_.front();
    // A refused request stays in front, so the queued ones keep their order.
    if (!SoftkeyFormList().SetBit(r.Block, r.Byte, r.Bit, r.Value)) return;
    if (!requests_.empty()) requests_.pop_front();
    Taken();
}

}  // namespace kv
