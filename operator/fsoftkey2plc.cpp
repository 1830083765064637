// The soft-key form's side of the PLC: the table that wires the status bits
// to the form's hooks, the PLC side's events (the link lost and back, the
// requests), and the NC variables of the tool in the spindle.
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "operator/fsoftkey2.h"
#include "operator/fsoftkeydef.h"
#include "operator/messageline.h"

namespace kv {

namespace {

using F = TSoftKeyForm2;
using THookCall = void (*)(F& form, int byteNo, int bit, bool value);

// Bits firstBit..lastBit of bytes firstByte..lastByte call the hook; some only
// when the bit becomes set.
struct THookRow {
    // Both ranges include their ends and serve as unchecked indexes in HookTable(), so bytes must
    // stay within 100..139 and bits within 0..7.
    int firstByte, lastByte, firstBit, lastBit;
    bool risingOnly;
    // The hook receives the byte and bit that changed, so one row can serve a range and work out
    // its arguments. In the row for 120..123, byte 121 bit 2 gives place (121 - 120) * 8 + 2 + 1 =
    // 11; in the row for byte 110, bit 6 gives DoClamp(2, 2, 0, v). The lambdas must capture
    // nothing, or they would not convert to this plain function pointer.
    THookCall call;
};

// The tables' status bytes, their bits by name.
using S = TTableStatus;
// The byte of one bit stands for the table's whole status byte: the rows pair it with other bits'
// positions, which holds only while a table's status bits share one byte.
constexpr int kTable1 = TableStatusBit(1, S::AsksProgram).Byte;
constexpr int kTable2 = TableStatusBit(2, S::AsksProgram).Byte;
// The position is looked up for table 1 and used for both, so each bit must sit at the same place
// in table 2's byte.
constexpr int B(S bit) { return TableStatusBit(1, bit).Bit; }
// Counts on table 2's byte directly following table 1's: kTable1 gives 1, kTable1 + 1 gives 2.
constexpr int TableOf(int statusByte) { return statusByte - kTable1 + 1; }

// clang-format off
const THookRow kHookRows[] = {
    {100, 100, 0, 0, false, [](F& f, int, int, bool v) { f.DoServiceMode(v); }},
    {100, 100, 2, 2, false, [](F& f, int, int, bool v) { f.DoG0Max(v); }},
    {100, 100, 3, 3, false, [](F& f, int, int, bool v) { f.DoLaserMode(v); }},
    {100, 100, 5, 5, false, [](F& f, int, int, bool v) { f.DoSingleBlock(v); }},
    {101, 101, 0, 5, false, [](F& f, int, int b, bool v) { f.DoIncrement(b + 1, v); }},
    {102, 102, 0, 0, false, [](F& f, int, int, bool v) { f.DoPLC102Bit0(v); }},
    {102, 102, 1, 1, false, [](F& f, int, int, bool v) { f.DoPLC102Bit1(v); }},
    {102, 102, 2, 2, false, [](F& f, int, int, bool v) { f.DoPLC102Bit2(v); }},
    {102, 102, 3, 3, false, [](F& f, int, int, bool v) { f.DoPLC102Bit3(v); }},
    {102, 102, 7, 7, false, [](F& f, int, int, bool v) { f.DoPLC102Bit7(v); }},
    {103, 103, 0, 0, false, [](F& f, int, int, bool v) { f.DoPLC103Bit0(v); }},
    {103, 103, 1, 1, false, [](F& f, int, int, bool v) { f.DoPLC103Bit1(v); }},
    {104, 104, 0, 0, false, [](F& f, int, int, bool v) { f.DoPLC104Bit0(v); }},
    {104, 104, 1, 1, false, [](F& f, int, int, bool v) { f.DoPLC104Bit1(v); }},
    {104, 104, 2, 2, false, [](F& f, int, int, bool v) { f.DoToolChange(v); }},
    {105, 105, 0, 4, true,  [](F& f, int, int b, bool) { f.DoHood(b); }},
    {105, 105, 7, 7, false, [](F& f, int, int, bool v) { f.DoPLC105Bit7(v); }},
    {106, 106, 0, 5, false, [](F& f, int, int b, bool v) { f.DoPickUpPlace(b + 1, v); }},
    {106, 106, 6, 6, false, [](F& f, int, int, bool v) { f.DoPickUpOpen(v); }},
    {106, 106, 7, 7, false, [](F& f, int, int, bool v) { f.DoMagazineFront(v); }},
    {107, 107, 0, 3, true,  [](F& f, int, int b, bool) { f.DoTableMode(b / 2 + 1, b % 2); }},
    {107, 107, 4, 5, false, [](F& f, int, int b, bool v) { f.DoReclampHand(b - 3, v); }},
    {107, 107, 6, 7, false, [](F& f, int, int b, bool v) { f.DoPLC107Bit6(b - 5, v); }},
    {108, 108, 0, 3, true,  [](F& f, int, int b, bool) { f.DoTableMode(b / 2 + 1, b % 2 + 2); }},
    {108, 108, 4, 5, false, [](F& f, int, int b, bool v) { f.DoReclampAuto(b - 3, v); }},
    {108, 108, 6, 6, false, [](F& f, int, int, bool v) { f.DoPLC108Bit6(v); }},
    {108, 108, 7, 7, false, [](F& f, int, int, bool v) { f.DoTableCoupling(v); }},
    {109, 109, 0, 1, false, [](F& f, int, int b, bool v) { f.DoLoading(b + 1, v); }},
    {109, 109, 2, 2, false, [](F& f, int, int, bool v) { f.DoSupport(v); }},
    {109, 109, 3, 4, false, [](F& f, int, int b, bool v) { f.DoTemplate(b - 2, v); }},
    {109, 109, 5, 5, false, [](F& f, int, int, bool v) { f.DoResetTables(v); }},
    {109, 109, 6, 7, false, [](F& f, int, int b, bool v) { f.DoStopEndPositionCheck(b - 5, v); }},
    {110, 110, 0, 7, false, [](F& f, int, int b, bool v) { f.DoClamp(b / 4 + 1, b / 2 % 2 + 1, b % 2, v); }},
    {111, 111, 0, 0, false, [](F& f, int, int, bool v) { f.DoPLC111Bit0(1, v); }},
    {111, 111, 4, 4, false, [](F& f, int, int, bool v) { f.DoPLC111Bit0(2, v); }},
    {111, 111, 1, 1, false, [](F& f, int, int, bool v) { f.DoClampGroup(1, v); }},
    {111, 111, 5, 5, false, [](F& f, int, int, bool v) { f.DoClampGroup(2, v); }},
    {114, 114, 0, 4, false, [](F& f, int, int b, bool v) { f.DoMill(b + 1, v); }},
    {114, 114, 7, 7, false, [](F& f, int, int, bool v) { f.DoPLC114Bit7(v); }},
    {115, 115, 0, 1, false, [](F& f, int, int b, bool v) { f.DoSaw(b + 1, v); }},
    {116, 116, 0, 7, false, [](F& f, int, int b, bool v) { f.DoProbe(b + 1, v); }},
    {117, 117, 0, 7, false, [](F& f, int, int b, bool v) { f.DoPLC117Place(b + 1, v); }},
    {119, 119, 0, 7, false, [](F& f, int, int b, bool v) { f.DoPLC119Bit(b + 1, v); }},
    {120, 123, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoToolPlace((n - 120) * 8 + b + 1, v); }},
    {125, 125, 0, 7, false, [](F& f, int, int b, bool v) { f.DoVacuum(b + 1, v); }},
    {126, 126, 0, 7, false, [](F& f, int, int b, bool v) { f.DoMetatisch(b + 1, v); }},
    {127, 127, 0, 1, false, [](F& f, int, int b, bool v) { f.DoPLC127Bit(b + 1, v); }},
    {128, 129, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoStop((n - 128) * 8 + b + 1, v); }},
    {130, 131, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoStopState2((n - 130) * 8 + b + 1, v); }},
    {132, 132, 0, 7, false, [](F& f, int, int b, bool v) { f.DoStopState3(b + 1, v); }},
    {136, 136, 0, 7, false, [](F& f, int, int b, bool v) { f.DoStopState3(b + 9, v); }},
    {kTable1, kTable2, B(S::AsksProgram), B(S::AsksProgram), false, [](F& f, int n, int, bool v) { f.DoSendJobRequest(TableOf(n), v); }},
    {kTable1, kTable2, B(S::Running), B(S::Running), false, [](F& f, int n, int, bool v) { f.DoTableRunning(TableOf(n), v); }},
    {kTable1, kTable2, B(S::Finished), B(S::Finished), false, [](F& f, int n, int, bool v) { f.DoTableFinished(TableOf(n), v); }},
    {kTable1, kTable2, B(S::Aborted), B(S::Aborted), false, [](F& f, int n, int, bool v) { f.DoTableAborted(TableOf(n), v); }},
    {kTable1, kTable2, B(S::ProjectMachining), B(S::ProjectMachining), false, [](F& f, int n, int, bool v) { f.DoTableBit5(TableOf(n), v); }},
    {kTable1, kTable2, B(S::NoProjection), B(S::NoProjection), false, [](F& f, int n, int, bool v) { f.DoTableBit6(TableOf(n), v); }},
    // bytes whose bits have no meaning here yet: every change is logged
    {112, 113, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoPLCBit(n, b, v); }},
    {118, 118, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoPLCBit(n, b, v); }},
    {124, 124, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoPLCBit(n, b, v); }},
    {133, 133, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoPLCBit(n, b, v); }},
    {138, 139, 0, 7, false, [](F& f, int n, int b, bool v) { f.DoPLCBit(n, b, v); }},
};
// clang-format on

// The row of every status bit (byte 100..139, bit 0..7), none where nothing is wired.
using THookTable = std::array<std::array<const THookRow*, 8>, 40>;

// Spreads the rows out once, on the first call, so a bit change costs one lookup instead of a
// search. The entries point into kHookRows, which lives as long as the program. Where two rows
// cover the same bit the later one silently wins, so a new row must not overlap the others.
const THookTable& HookTable() {
    static const THookTable table = [] {
        // The braces set every entry to null, which OnStatusBitChange takes as not wired.
        THookTable t{};
        for (const THookRow& row : kHookRows)
            for (int n = row.firstByte; n <= row.lastByte; ++n)
                for (int b = row.firstBit; b <= row.lastBit; ++b) t[size_t(n - 100)][size_t(b)] = &row;
        return t;
    }();
    return table;
}

}  // namespace

// The pair is the byte, then the bit. Low numbers share a bit by range; in the blocks of eight the
// distance from the block's start is the bit, so 107 gives byte 20, bit 6.
std::optional<std::pair<int, int>> ToolRequestBit(int n) {
    using P = std::pair<int, int>;
    if (n >= 1 && n <= 49) return P{14, 0};
    if (n >= 50 && n <= 59) return P{14, 1};
    if (n >= 60 && n <= 69) return P{14, 2};
    if (n >= 70 && n <= 79) return P{14, 3};
    // 158 and 159 lie just past the block 150..157, so they get their bit here, together with 90.
    if (n == 90 || n == 158 || n == 159) return P{15, 0};
    if (n == 91 || n == 168 || n == 169) return P{15, 1};
    if (n == 100) return P{14, 7};
    if (n >= 101 && n <= 108) return P{20, n - 101};
    if (n >= 109 && n <= 116) return P{21, n - 109};
    if (n >= 117 && n <= 124) return P{22, n - 117};
    if (n >= 125 && n <= 132) return P{23, n - 125};
    if (n >= 140 && n <= 147) return P{19, n - 140};
    // This block and the next share byte 17, so 153 and 163 both give bit 3 there.
    if (n >= 150 && n <= 157) return P{17, n - 150};
    if (n >= 160 && n <= 167) return P{17, n - 160};
    if (n >= 170 && n <= 177) return P{19, n - 170};
    if (n >= 180 && n <= 187) return P{19, n - 180};
    // Reached by numbers below 1, from 188 up, and in the gaps 80..89, 92..99, 133..139, 148, 149,
    // 178 and 179.
    return std::nullopt;
}

// --- wiring ------------------------------------------------------------------------------------

void TSoftKeyForm2::WirePLC() {
    // The callbacks capture this, so plc_ must not fire them once the form is gone.
    plc_->OnBitChange = [this](TPLCByte& byte, int bit) { OnStatusBitChange(byte, bit); };
    // The link message is dealt with first, so a DoLinkActive that throws cannot hold it back.
    plc_->OnLinkActive = [this](bool active) {
        if (active) ShowLinkBack();
        else ShowLinkLost();
        DoLinkActive(active);
    };
    plc_->OnRequestsDropped = [this](int count, bool linkLost) { DoRequestsDropped(count, linkLost); };
    plc_->OnRequestTaken = [this] { MessageLine().RequestTaken(); };
}

void TSoftKeyForm2::OnStatusBitChange(TPLCByte& byte, int bit) {
    // Neither index is checked: a byte number below 100 would turn into a huge size_t.
    const THookRow* row = HookTable()[size_t(byte.Number - 100)][size_t(bit)];
    if (!row) return;
    // The state is read from the byte, which must therefore already hold the new value when
    // OnBitChange fires.
    const bool value = byte.Bit(bit);
    // Hooks of such rows are not given the value and would take a cleared bit for a new choice.
    // When byte 107 goes from bit 2 to bit 3, only the setting of bit 3 calls DoTableMode(2, 1).
    if (row->risingOnly && !value) return;
    // one hook that fails must not cost the others their change
    Guarded("PLC hook", false, [&] { row->call(*this, byte.Number, bit, value); });
}

// Hands out the list's own block, not a copy, even from a const method: a change made through it
// reaches every user of the list.
TAktConfig& TSoftKeyForm2::GetAktConfig() const { return SoftkeyFormList().AktConfig(); }

// A number without a request bit does nothing, and the caller is not told. The bit goes last,
// after the value: 107 becomes RequestPLCBit(100, 20, true, 6).
void TSoftKeyForm2::RequestTool(int number) {
    if (auto at = ToolRequestBit(number)) RequestPLCBit(100, at->first, true, at->second);
}

// --- NC variables of the tool in the spindle ----------------------------------------------------

namespace {
// Both ends count: 250 and 274 use the variables ending in 3, 249 and 275 the plain ones.
bool ThirdSpindle(int tool) { return tool >= 250 && tool <= 274; }
}  // namespace

// Writes only the variable the tool number selects; the other keeps what it held.
bool TSoftKeyForm2::SetToolInSpindleVar(int tool) {
    return SoftkeyFormList().Poke(
        ThirdSpindle(tool) ? "/ACC/NCK/SGUD/WZ_IN_SPINDEL3" : "/ACC/NCK/SGUD/WZ_IN_SPINDEL", IntToStr(tool));
}

// For tools 250..274 it returns true without writing, so true does not prove that a value went
// out. Otherwise x is rounded to at most three decimals, without trailing zeros.
bool TSoftKeyForm2::SetCLiftPosition(int tool, double x) {
    if (ThirdSpindle(tool)) return true;
    return SoftkeyFormList().Poke("/ACC/NCK/SGUD/POS_CACHSE_HEBEN", FormatFloat("0.###", x));
}

bool TSoftKeyForm2::SetLiftAllowed(int tool, int value) {
    return SoftkeyFormList().Poke(
        ThirdSpindle(tool) ? "/ACC/NCK/SGUD/HEBEN_ERLAUBT3" : "/ACC/NCK/SGUD/HEBEN_ERLAUBT", IntToStr(value));
}

bool TSoftKeyForm2::SetStandardTool(int n) {
    return SoftkeyFormList().Poke("/ACC/NCK/SGUD/STANDARDWERKZEUG", IntToStr(n));
}

// Reads the plain variable only, so a tool that SetToolInSpindleVar wrote for 250..274 does not
// show here. An empty or non-numeric answer gives 0, the same as a 0 held by the control.
int TSoftKeyForm2::GetToolInSpindle() {
    return StrToIntDef(Trim(SoftkeyFormList().Peek("/ACC/NCK/SGUD/WZ_IN_SPINDEL")), 0);
}

}  // namespace kv
