// The PLC side of the operator forms without a control: the bit-to-hook
// wiring of the sampled bytes, requests with their retry queue told to the
// operator, and the NC variables of the tool in the spindle.
#include <QLabel>
#include <QTemporaryDir>

#include "foundation/global.h"
#include "operator/fsoftkeydef.h"
#include "operator/opcontrols.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

// Each PLC test starts with a hook form on settings in a folder of its own, the link faked.
class HookFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseFormSettings(dir.path().toStdString());
        f.reset(TSoftKeyForm2::Make<HookForm>());
    }
    // Members are destroyed in reverse order, so the form goes before the faked link and the
    // settings folder it works with. Keep f as the last one.
    QTemporaryDir dir;
    FakeLinkScope fake;
    std::unique_ptr<HookForm> f;
};
// These classes add nothing to the fixture; googletest takes the suite name from the class, so
// they only sort the tests into three suites.
class PlcSampling : public HookFormTest {};
class PlcRequests : public HookFormTest {};
class PlcNcVariables : public HookFormTest {};

TEST(PlcByte, BitChangesAreReportedInAscendingOrderAfterAllAreStored) {
    TPLCByte b(107);
    std::vector<std::string> seen;
    // The handler notes the whole byte along with the bit, which shows what was already stored at
    // the time of the call.
    b.OnBitChange = [&](TPLCByte& s, int bit) {
        seen.push_back(std::to_string(bit) + "=" + (s.Bit(bit) ? "1" : "0") + " v" + std::to_string(s.Value()));
    };
    b.SetValue(0b1001);
    // Both entries show v9, that is 1 + 8: the call for bit 0 already sees bit 3 set. A handler
    // may therefore look at other bits of the byte without meeting a half-stored value.
    EXPECT_EQ(seen, (std::vector<std::string>{"0=1 v9", "3=1 v9"}));
    seen.clear();
    b.SetValue(0b1001);  // unchanged: nothing
    EXPECT_TRUE(seen.empty());
    b.SetBit(3, false);
    // The second call changes nothing and must stay silent, so one entry is expected; its value is
    // 9 - 8 = 1.
    b.SetBit(3, false);
    EXPECT_EQ(seen, (std::vector<std::string>{"3=0 v1"}));
    // Bit numbers run from 0 to 7; anything outside throws instead of being masked.
    EXPECT_THROW(b.SetBit(8, true), ERangeError);
    EXPECT_THROW(b.Bit(-1), ERangeError);

    // with a byte handler only that one is called, once per change
    TPLCByte op(33);
    int byteChanges = 0;
    op.OnBitChange = [&](TPLCByte&, int) { ADD_FAILURE() << "bit handler called"; };
    op.OnByteChange = [&](TPLCByte& s) {
        ++byteChanges;
        EXPECT_TRUE(s.Bits()[1]);
    };
    op.SetBit(1, true);
    // SetBit(1) has already made the value 2, so this is no change and the counter stays at 1.
    op.SetValue(2);
    EXPECT_EQ(byteChanges, 1);
}

TEST(AktConfig, OptionsStopsAndVacuumFieldsReadTheirFlagBytes) {
    TAktConfig c;
    // A new configuration does not start empty: these four options are on by default.
    EXPECT_TRUE(c.GetBit(0) && c.GetBit(1) && c.GetBit(10) && c.GetBit(11));
    EXPECT_FALSE(c.GetBit(2) || c.GetBit(3));
    c.SetBit(280, true);
    // An option number splits into byte and bit: 280 / 10 is byte 28, and the last digit 0 is bit
    // 0, hence the value 1.
    EXPECT_EQ(c.Flags[28], 1);
    c.SetBit(19, true);  // last digit 9: never an option
    EXPECT_FALSE(c.GetBit(19));
    c.Flags[19] = 0x80;
    // Stops and vacuum fields count from 1 while bits count from 0. Bit 7 of byte 19 is stop 16,
    // and 0x04 in byte 10, which is bit 2, is vacuum field 3.
    EXPECT_TRUE(c.StopEnabled(16));
    EXPECT_FALSE(c.StopEnabled(15));
    c.Flags[10] = 0x04;
    EXPECT_TRUE(c.VacuumEnabled(3));
    EXPECT_THROW(c.GetByteBit(100, 0), ERangeError);

    QTemporaryDir dir;
    const std::string ini = dir.path().toStdString() + "/AKT.INI";
    // The keys are indexes into the arrays, and the hex section writes its values with a leading
    // $. $05 sets bits 0 and 2 of byte 28, which are the options 280 and 282.
    WriteText(ini, "[USERDATA_INT]\r\n3=42\r\n[USERDATA_HEX]\r\n28=$05\r\n[USERDATA_FLOAT]\r\n2=1.25\r\n");
    c.LoadFromFile(ini);
    EXPECT_EQ(c.Ints[3], 42);
    EXPECT_TRUE(c.GetBit(280) && c.GetBit(282));
    EXPECT_DOUBLE_EQ(c.Reals[2], 1.25);
    EXPECT_TRUE(c.GetBit(0));  // keys that are missing keep the value
}

// One bit of the sampled bytes with the hook calls it must cause, written as the hook form records
// them: the name, then the arguments in brackets.
struct HookCase {
    const char* what;
    int byteNo, bit;
    const char* hook;  // after the bit goes 0 -> 1; nullptr: none
    const char* clear;  // after it goes back to 0; nullptr: none
};

TEST_F(PlcSampling, EveryStatusBitReachesItsHook) {
    // Numbers that span several bytes count on from one to the next: 123.7 is tool place 3 * 8 + 7
    // + 1 = 32. Stop state 3 skips bytes, with 1 to 8 in byte 132 and 10 at 136.1. Bytes 134 and
    // 135 carry the same signals for table 1 and table 2. Rows marked as rising only have no hook
    // for the way back to 0.
    const HookCase cases[] = {
        {"service mode", 100, 0, "DoServiceMode(1)", "DoServiceMode(0)"},
        {"G0 max", 100, 2, "DoG0Max(1)", "DoG0Max(0)"},
        {"laser mode", 100, 3, "DoLaserMode(1)", "DoLaserMode(0)"},
        {"single block", 100, 5, "DoSingleBlock(1)", "DoSingleBlock(0)"},
        {"unwired bit of 100", 100, 7, nullptr, nullptr},
        {"increment 6", 101, 5, "DoIncrement(6,1)", "DoIncrement(6,0)"},
        {"102.7", 102, 7, "DoPLC102Bit7(1)", "DoPLC102Bit7(0)"},
        {"103.1", 103, 1, "DoPLC103Bit1(1)", "DoPLC103Bit1(0)"},
        {"tool change", 104, 2, "DoToolChange(1)", "DoToolChange(0)"},
        {"hood, rising only", 105, 4, "DoHood(4)", nullptr},
        {"105.7", 105, 7, "DoPLC105Bit7(1)", "DoPLC105Bit7(0)"},
        {"pick-up place", 106, 5, "DoPickUpPlace(6,1)", "DoPickUpPlace(6,0)"},
        {"pick-up open", 106, 6, "DoPickUpOpen(1)", "DoPickUpOpen(0)"},
        {"magazine front", 106, 7, "DoMagazineFront(1)", "DoMagazineFront(0)"},
        {"table mode 1/1, rising only", 107, 1, "DoTableMode(1,1)", nullptr},
        {"table mode 2/0", 107, 2, "DoTableMode(2,0)", nullptr},
        {"reclamp by hand 2", 107, 5, "DoReclampHand(2,1)", "DoReclampHand(2,0)"},
        {"107.6 table 1", 107, 6, "DoPLC107Bit6(1,1)", "DoPLC107Bit6(1,0)"},
        {"table mode 2/3", 108, 3, "DoTableMode(2,3)", nullptr},
        {"automatic reclamp 1", 108, 4, "DoReclampAuto(1,1)", "DoReclampAuto(1,0)"},
        {"table coupling", 108, 7, "DoTableCoupling(1)", "DoTableCoupling(0)"},
        {"loading 2", 109, 1, "DoLoading(2,1)", "DoLoading(2,0)"},
        {"template 1", 109, 3, "DoTemplate(1,1)", "DoTemplate(1,0)"},
        {"reset tables", 109, 5, "DoResetTables(1)", "DoResetTables(0)"},
        {"end check 2", 109, 7, "DoStopEndPositionCheck(2,1)", "DoStopEndPositionCheck(2,0)"},
        {"clamp 2/1 kind 1", 110, 5, "DoClamp(2,1,1,1)", "DoClamp(2,1,1,0)"},
        {"clamp 1/2 kind 0", 110, 2, "DoClamp(1,2,0,1)", "DoClamp(1,2,0,0)"},
        {"111.4", 111, 4, "DoPLC111Bit0(2,1)", "DoPLC111Bit0(2,0)"},
        {"clamp group 2", 111, 5, "DoClampGroup(2,1)", "DoClampGroup(2,0)"},
        {"logged byte 112", 112, 3, "DoPLCBit(112,3,1)", "DoPLCBit(112,3,0)"},
        {"mill 5", 114, 4, "DoMill(5,1)", "DoMill(5,0)"},
        {"saw 2", 115, 1, "DoSaw(2,1)", "DoSaw(2,0)"},
        {"probe 8", 116, 7, "DoProbe(8,1)", "DoProbe(8,0)"},
        {"117 place", 117, 0, "DoPLC117Place(1,1)", "DoPLC117Place(1,0)"},
        {"logged byte 118", 118, 0, "DoPLCBit(118,0,1)", "DoPLCBit(118,0,0)"},
        {"119", 119, 2, "DoPLC119Bit(3,1)", "DoPLC119Bit(3,0)"},
        {"tool place 32", 123, 7, "DoToolPlace(32,1)", "DoToolPlace(32,0)"},
        {"tool place 9", 121, 0, "DoToolPlace(9,1)", "DoToolPlace(9,0)"},
        {"vacuum 3", 125, 2, "DoVacuum(3,1)", "DoVacuum(3,0)"},
        {"meta table 1", 126, 0, "DoMetatisch(1,1)", "DoMetatisch(1,0)"},
        {"127", 127, 1, "DoPLC127Bit(2,1)", "DoPLC127Bit(2,0)"},
        {"stop 9", 129, 0, "DoStop(9,1)", "DoStop(9,0)"},
        {"stop state 2 of 16", 131, 7, "DoStopState2(16,1)", "DoStopState2(16,0)"},
        {"stop state 3 of 8", 132, 7, "DoStopState3(8,1)", "DoStopState3(8,0)"},
        {"stop state 3 of 10", 136, 1, "DoStopState3(10,1)", "DoStopState3(10,0)"},
        {"logged byte 133", 133, 0, "DoPLCBit(133,0,1)", "DoPLCBit(133,0,0)"},
        {"job request 1", 134, 0, "DoSendJobRequest(1,1)", "DoSendJobRequest(1,0)"},
        {"running 2", 135, 1, "DoTableRunning(2,1)", "DoTableRunning(2,0)"},
        {"finished 1", 134, 2, "DoTableFinished(1,1)", "DoTableFinished(1,0)"},
        {"aborted 2", 135, 3, "DoTableAborted(2,1)", "DoTableAborted(2,0)"},
        {"table bit 5", 134, 5, "DoTableBit5(1,1)", "DoTableBit5(1,0)"},
        {"table bit 6", 135, 6, "DoTableBit6(2,1)", "DoTableBit6(2,0)"},
        {"134.4 has no hook", 134, 4, nullptr, nullptr},
        {"137 nothing", 137, 0, nullptr, nullptr},
        {"logged byte 139", 139, 7, "DoPLCBit(139,7,1)", "DoPLCBit(139,7,0)"},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, 40> bytes{};
        // Byte numbers start at 100, so 139 falls on the last of the 40 elements.
        bytes[size_t(c.byteNo - 100)] = uint8_t(1u << c.bit);
        f->hooks.clear();
        f->SetPLCBytes(bytes);
        f->SampleTick();
        // The whole list is compared, so a bit that reaches a second hook fails as well as one
        // that reaches none.
        EXPECT_EQ(f->hooks, c.hook ? std::vector<std::string>{c.hook} : std::vector<std::string>{});
        // The bit is stored even where no hook is wired to it, so it can still be queried.
        EXPECT_TRUE(f->PLC().GetPLCBit(c.byteNo, c.bit));
        f->hooks.clear();
        // Going back to all zeros gives the falling edge and also leaves a clean start for the
        // next row, where again a single bit changes.
        f->SetPLCBytes(std::array<uint8_t, 40>{});
        f->SampleTick();
        EXPECT_EQ(f->hooks, c.clear ? std::vector<std::string>{c.clear} : std::vector<std::string>{});
    }
    // an unwired bit of the logged bytes goes to the error log
    EXPECT_NE(ReadFile(dir.path().toStdString() + "/EXCEPT.TXT").find("undefined PLC-Bit[112,3]: 1"),
              std::string::npos);
}

TEST_F(PlcSampling, ChangesBetweenTwoTicksThatCancelOutAreNeverSeen) {
    f->hooks.clear();
    std::array<uint8_t, 40> on{}, off{};
    on[5] = 1;  // 105.0
    f->SetPLCBytes(on);
    // The second call overwrites the first before a tick has run. Sampling compares with the state
    // of the last tick, so a pulse shorter than that causes no hook.
    f->SetPLCBytes(off);
    f->SampleTick();
    EXPECT_TRUE(f->hooks.empty());
    // two bits in one tick: both, in bit order
    on[34] = 0b11;
    f->SetPLCBytes(on);
    f->SampleTick();
    EXPECT_EQ(f->hooks, (std::vector<std::string>{"DoHood(0)", "DoSendJobRequest(1,1)", "DoTableRunning(1,1)"}));
}

TEST_F(PlcSampling, TheTimersSampleAndTheLampFollows) {
    std::array<uint8_t, 40> bytes{};
    bytes[34] = 0b10;  // table 1 running
    f->SetPLCBytes(bytes);
    // SampleTick is not called here; the form's own timers must do the sampling while the event
    // loop is pumped. PumpUntil is needed because the moment of the tick is not fixed.
    ASSERT_TRUE(PumpUntil([&] { return f->LEDByIndex(1)->Lit(); }));
    EXPECT_TRUE(f->Has("DoTableRunning(1,1)"));
}

struct RequestCase {
    const char* what;
    std::function<void(TSoftKeyForm2&)> request;
    const char* bit;  // "block:byte.bit=value"; nullptr: none
};

// Requests write to bytes counted from 0 in block 100, so 100:5.7 is the bit that sampling knows
// as 105.7.
TEST_F(PlcRequests, EveryRequestSetsItsBitOfBlock100) {
    using F = TSoftKeyForm2;
    // The ways from argument to bit differ. RequestFunction takes the tens for the byte and the
    // last digit for the bit: 16 gives 7 + 1 = 8 and bit 6, 21 gives 9.1. RequestStop counts from
    // 0, so 15 is stop 16, in byte 30 + 1 at bit 7. The places 108 and 132 count eight to a byte
    // from 101 at byte 20: 132 - 101 = 31 = 3 * 8 + 7, so 23.7. Numbers without a bit send nothing
    // and raise no error.
    const RequestCase cases[] = {
        {"G0 max", [](F& f) { f.RequestG0Max(); }, "100:0.2=1"},
        {"laser mode", [](F& f) { f.RequestLaserMode(); }, "100:0.3=1"},
        {"single block", [](F& f) { f.RequestSingleBlock(); }, "100:0.5=1"},
        {"key 12", [](F& f) { f.RequestKey12(); }, "100:0.7=1"},
        {"increment 4", [](F& f) { f.RequestIncrement(4); }, "100:1.4=1"},
        {"key 8", [](F& f) { f.RequestKey8(); }, "100:2.0=1"},
        {"key 6", [](F& f) { f.RequestKey6(); }, "100:3.0=1"},
        {"key 5", [](F& f) { f.RequestKey5(); }, "100:3.1=1"},
        {"tool change start", [](F& f) { f.RequestToolChangeStart(); }, "100:3.2=1"},
        {"hood 7", [](F& f) { f.RequestHood(7); }, "100:5.7=1"},
        {"pick-up open", [](F& f) { f.RequestPickUp(6); }, "100:6.6=1"},
        {"function 5", [](F& f) { f.RequestFunction(5); }, "100:7.5=1"},
        {"function 16", [](F& f) { f.RequestFunction(16); }, "100:8.6=1"},
        {"function 21", [](F& f) { f.RequestFunction(21); }, "100:9.1=1"},
        {"template 2", [](F& f) { f.RequestTemplate(2); }, "100:9.4=1"},
        {"end check 1", [](F& f) { f.RequestStopEndCheck(1); }, "100:9.6=1"},
        {"clamp 3", [](F& f) { f.RequestClamp(3); }, "100:10.3=1"},
        {"clamp group 1", [](F& f) { f.RequestClampGroup(1); }, "100:11.1=1"},
        {"probe 1", [](F& f) { f.RequestProbe(1); }, "100:16.0=1"},
        {"vacuum 7", [](F& f) { f.RequestVacuum(7); }, "100:25.7=1"},
        {"meta table 2", [](F& f) { f.RequestMetaTable(2); }, "100:26.1=1"},
        {"place 338", [](F& f) { f.RequestPlace33x(8); }, "100:27.7=1"},
        {"stop 10 selected", [](F& f) { f.RequestStopSelect(9); }, "100:29.1=1"},
        {"stop 16", [](F& f) { f.RequestStop(15); }, "100:31.7=1"},
        {"tool 1", [](F& f) { f.RequestTool(1); }, "100:14.0=1"},
        {"tool 65", [](F& f) { f.RequestTool(65); }, "100:14.2=1"},
        {"tool 100", [](F& f) { f.RequestTool(100); }, "100:14.7=1"},
        {"tool 159", [](F& f) { f.RequestTool(159); }, "100:15.0=1"},
        {"tool 91", [](F& f) { f.RequestTool(91); }, "100:15.1=1"},
        {"place 108", [](F& f) { f.RequestTool(108); }, "100:20.7=1"},
        {"place 132", [](F& f) { f.RequestTool(132); }, "100:23.7=1"},
        {"place 145", [](F& f) { f.RequestTool(145); }, "100:19.5=1"},
        {"place 150", [](F& f) { f.RequestTool(150); }, "100:17.0=1"},
        {"place 160 shares 17.0", [](F& f) { f.RequestTool(160); }, "100:17.0=1"},
        {"place 187", [](F& f) { f.RequestTool(187); }, "100:19.7=1"},
        {"tool 80 has no bit", [](F& f) { f.RequestTool(80); }, nullptr},
        {"place 133 has no bit", [](F& f) { f.RequestTool(133); }, nullptr},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake.link->bits.clear();
        c.request(*f);
        EXPECT_EQ(fake.link->bits, c.bit ? std::vector<std::string>{c.bit} : std::vector<std::string>{});
    }
    // The increment number is used directly as the bit number, so 8 is out of range and throws.
    EXPECT_THROW(f->RequestIncrement(8), ERangeError);  // no bit 8 in a byte
    // The faked link took each request at once, so nothing was queued, and the call that threw
    // left nothing behind either.
    EXPECT_TRUE(f->PLC().PendingRequests().empty());
}

TEST_F(PlcRequests, RefusedRequestsGoOutInOrderOnePerTickAndExpire) {
    fake.link->active = false;
    fake.link->acceptBits = false;
    // Lets the form see the link down while its queue is still empty. The queue is dropped when
    // the link goes from up to down, not because it is down, so the two clamp requests below
    // survive the next retry.
    f->RetryRequests();
    f->RequestClamp(1);
    f->RequestClamp(2);
    ASSERT_EQ(f->PLC().PendingRequests().size(), 2u);
    f->RetryRequests();  // still refused: stays
    EXPECT_EQ(f->PLC().PendingRequests().size(), 2u);
    fake.link->acceptBits = true;
    fake.link->active = true;
    // A retry sends one request, the oldest; the second clamp needs another call. This keeps the
    // order in which the operator pressed the keys.
    f->RetryRequests();
    EXPECT_EQ(fake.link->bits, std::vector<std::string>{"100:10.1=1"});
    f->RetryRequests();
    EXPECT_EQ(fake.link->bits, (std::vector<std::string>{"100:10.1=1", "100:10.2=1"}));
    EXPECT_TRUE(f->PLC().PendingRequests().empty());

    // a request that waits longer than its life is dropped and the operator told
    fake.link->acceptBits = false;
    // A short life keeps the test quick: the 150 ms pumped below are safely past these 100 ms.
    f->PLC().RequestLifetimeMs = 100;
    f->RequestVacuum(1);
    Pump(150);
    f->RetryRequests();
    EXPECT_TRUE(f->PLC().PendingRequests().empty());
    // The first argument is the number of requests dropped; the second is 0 for expiry and 1, as
    // further down, for a lost link. The message to the operator differs in the same way.
    EXPECT_TRUE(f->Has("DoRequestsDropped(1,0)"));
    EXPECT_NE(f->MessageText().find("nicht gesendet"), std::string::npos);
    // The link accepts again, so an expired request still waiting in the queue would go out now
    // and raise the count above 2.
    fake.link->acceptBits = true;
    f->RetryRequests();
    EXPECT_EQ(fake.link->bits.size(), 2u);  // it never went out

    // the link going down drops the whole queue
    fake.link->acceptBits = false;
    // A longer life makes sure the requests below are lost through the link and not through their
    // age.
    f->PLC().RequestLifetimeMs = 2000;
    f->RequestHood(1);
    f->RequestHood(2);
    // With the link up but refusing, this retry keeps both requests and lets the form note the
    // link as up, which the drop in the next retry depends on.
    f->RetryRequests();
    fake.link->active = false;
    f->RetryRequests();
    EXPECT_TRUE(f->PLC().PendingRequests().empty());
    EXPECT_TRUE(f->Has("DoRequestsDropped(2,1)"));
    EXPECT_NE(f->MessageText().find("unterbrochen"), std::string::npos);
    EXPECT_EQ(f->LbMessage()->text().toStdString(), f->MessageText());
}

TEST_F(PlcNcVariables, ToolInSpindleAndLiftGoToTheirVariables) {
    f->SetToolInSpindleVar(7);
    f->SetToolInSpindleVar(260);
    f->SetCLiftPosition(7, 12.34567);
    // Seven setters are called but six writes are expected, since this one must leave no trace in
    // the list.
    f->SetCLiftPosition(260, 1);  // not for the third spindle
    f->SetLiftAllowed(7, 1);
    f->SetLiftAllowed(274, 0);
    f->SetStandardTool(3);
    // The tool number picks the variable: 7 goes to the plain name, 260 and 274 to the one ending
    // in 3. The list is compared in order of the calls, and the lift position is rounded to three
    // decimals, 12.34567 to 12.346.
    const std::vector<std::string> expected = {
        "/ACC/NCK/SGUD/WZ_IN_SPINDEL=7",        "/ACC/NCK/SGUD/WZ_IN_SPINDEL3=260",
        "/ACC/NCK/SGUD/POS_CACHSE_HEBEN=12.346", "/ACC/NCK/SGUD/HEBEN_ERLAUBT=1",
        "/ACC/NCK/SGUD/HEBEN_ERLAUBT3=0",        "/ACC/NCK/SGUD/STANDARDWERKZEUG=3"};
    EXPECT_EQ(fake.link->pokes, expected);
    // The answer arrives as text with blanks and a line end around it, which must not spoil the
    // number. Text that is no number reads as tool 0.
    fake.link->values["/ACC/NCK/SGUD/WZ_IN_SPINDEL"] = " 12\r\n";
    EXPECT_EQ(f->GetToolInSpindle(), 12);
    fake.link->values["/ACC/NCK/SGUD/WZ_IN_SPINDEL"] = "x";
    EXPECT_EQ(f->GetToolInSpindle(), 0);
}

}  // namespace
}  // namespace kv::test
