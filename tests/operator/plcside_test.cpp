// The PLC side of an operator form without the window: the sampled bytes and
// what a sample reports, the operator bytes, the status bits as the control
// last reported them through malformed values, and the link lost and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/sysutils.h"
#include "operator/plcside.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

constexpr uint64_t kAllRead = (uint64_t(1) << 40) - 1;

// A PLC side whose reports are written down in their order.
class PlcSide : public ::testing::Test {
protected:
    void SetUp() override {
        plc.OnBitChange = [this](TPLCByte& b, int bit) {
            said.push_back(std::to_string(b.Number) + "." + std::to_string(bit) + "=" + (b.Bit(bit) ? "1" : "0"));
        };
        plc.OnSampled = [this] { said.push_back("sampled"); };
        plc.OnLinkActive = [this](bool active) { said.push_back(active ? "back" : "lost"); };
        plc.OnRequestsDropped = [this](int n, bool lost) {
            said.push_back("dropped " + std::to_string(n) + (lost ? " lost" : ""));
        };
    }
    void Status(int byteNo, uint8_t value, uint64_t read = kAllRead) {
        std::array<uint8_t, 40> b = plc.StatusBytes;
        b[size_t(byteNo - 100)] = value;
        plc.SetPLCBytes(b, read);
    }
    FakeLinkScope fake;
    TPLCSide plc;
    std::vector<std::string> said;
};

TEST_F(PlcSide, ASampleReportsItsBitChangesThenItself) {
    Status(134, 0b11);
    Status(105, 1);
    EXPECT_FALSE(plc.JobRequestPending(1));  // not sampled yet
    plc.SampleTick();
    EXPECT_EQ(said, (std::vector<std::string>{"105.0=1", "134.0=1", "134.1=1", "sampled"}));
    said.clear();
    plc.SampleTick();  // nothing changed: the sample alone
    EXPECT_EQ(said, std::vector<std::string>{"sampled"});
    EXPECT_TRUE(plc.JobRequestPending(1) && plc.TableRunning(1));
}

TEST_F(PlcSide, ReadersTakeTheSampledBytes) {
    std::array<uint8_t, 40> b{};
    b[35] = 0b1100011;  // 135: request, running, bit 5, bit 6
    b[31] = 0x80;       // 131.7: stop 16 state 2
    b[36] = 0x02;       // 136.1: stop 10 state 3
    b[25] = 0x10;       // 125.4: vacuum 5
    b[9] = 0x80;        // 109.7: end check of table 2
    plc.SetPLCBytes(b, kAllRead);
    plc.SampleTick();
    EXPECT_TRUE(plc.JobRequestPending(2) && plc.TableRunning(2) && plc.TableBit5(2) && plc.TableBit6(2));
    EXPECT_FALSE(plc.TableRunning(1));
    EXPECT_TRUE(plc.StopState2(16));
    EXPECT_TRUE(plc.StopState3(10));
    EXPECT_FALSE(plc.StopState3(2));
    EXPECT_TRUE(plc.VacuumOn(5));
    EXPECT_TRUE(plc.StopEndCheck(2));
    EXPECT_EQ(plc.GetPLCByte(135), 0b1100011);
    EXPECT_THROW(plc.GetPLCByte(140), ERangeError);
    EXPECT_THROW(plc.GetPLCByte(40), ERangeError);
    EXPECT_FALSE(plc.GetPLCBit(50, 1));
}

TEST_F(PlcSide, WritersSetTheirBitsAndMarkTheBytesChanged) {
    plc.OperatorChanged = false;
    plc.SetStopSelected(3, true);
    plc.SetStopSelected(9, true);
    plc.SetStopSelected(16, true);
    plc.SetProgramReady(2, true);
    plc.SetTablesCoupled(true);
    plc.SetTableActiveBit(1, true);
    plc.SetPartTaken(1, true);
    EXPECT_TRUE(plc.OperatorChanged);
    const std::array<uint8_t, 8> expected = {0x04, 0x01, 0x06, 0x01, 0x81, 0, 0, 0};
    EXPECT_EQ(plc.OperatorBytes(), expected);
    EXPECT_TRUE(plc.ProgramReady(2));
    EXPECT_FALSE(plc.ProgramReady(1));
    EXPECT_TRUE(plc.PartTaken(1));
    EXPECT_FALSE(plc.PartTaken(2));
    EXPECT_TRUE(plc.TablesCoupled());
    EXPECT_THROW(plc.SetStopSelected(17, true), ERangeError);
    EXPECT_THROW(plc.SetPartTaken(3, true), ERangeError);

    // the echo of the PLC: a difference in 32..37 asks for a write
    plc.OperatorChanged = false;
    plc.SetPLCBytes32(expected);
    plc.CheckOperatorEcho();
    EXPECT_FALSE(plc.OperatorChanged);
    EXPECT_TRUE(plc.EchoBit(34, 2));
    std::array<uint8_t, 8> echo = expected;
    echo[6] = 9;  // 38 is not compared
    plc.SetPLCBytes32(echo);
    plc.CheckOperatorEcho();
    EXPECT_FALSE(plc.OperatorChanged);
    echo[2] = 0;
    plc.SetPLCBytes32(echo);
    plc.CheckOperatorEcho();
    EXPECT_TRUE(plc.OperatorChanged);
}

// A malformed status value reads 0 where its groups were not readable: the
// sample shows that, but what the control last reported stays as it was.
TEST_F(PlcSide, AMalformedValueTakesNothingFromWhatTheControlReported) {
    Status(134, 0x04);
    plc.SampleTick();
    EXPECT_TRUE(plc.ReadBit(134, 2));
    const uint64_t without134 = kAllRead & ~(uint64_t(1) << 34);
    Status(134, 0x00, without134);
    plc.SampleTick();
    EXPECT_FALSE(plc.GetPLCBit(134, 2));
    EXPECT_TRUE(plc.ReadBit(134, 2));
    Status(134, 0x00);
    EXPECT_FALSE(plc.ReadBit(134, 2));  // a reading, whether sampled or not
    EXPECT_FALSE(plc.ReadBit(99, 0));
}

// The link goes down and comes back: the loss is reported and drops the
// requests; back, the return waits for the control's fresh bytes, and the
// sample that has them is looked at before the return is reported.
TEST_F(PlcSide, TheReturnIsReportedAfterTheSampleThatHasTheControlsState) {
    plc.SampleTick();
    ASSERT_TRUE(plc.LinkUp());
    fake.link->acceptBits = false;
    plc.RequestPLCBit(100, 10, true, 1);
    said.clear();
    fake.link->active = false;
    plc.SampleTick();
    EXPECT_TRUE(plc.LinkDown());
    EXPECT_EQ(said, (std::vector<std::string>{"sampled", "lost", "dropped 1 lost"}));
    said.clear();
    fake.link->active = true;
    plc.SampleTick();
    EXPECT_EQ(plc.LinkState(), TPLCSide::TLinkState::Back);
    EXPECT_EQ(said, std::vector<std::string>{"sampled"});
    said.clear();
    Status(134, 0x04);
    plc.SetPLCBytes32(std::array<uint8_t, 8>{});
    plc.SampleTick();
    EXPECT_TRUE(plc.LinkUp());
    EXPECT_EQ(said, (std::vector<std::string>{"134.2=1", "sampled", "back"}));
}

}  // namespace
}  // namespace kv::test
