// The job list's run at the instants where the link's return and the close
// meet it, the control's bytes handed in by hand: back from a loss, the
// station writes nothing to the control before it has read what the control
// runs and holds, takes a part the control finished meanwhile, and decides
// from that; switching the tables off at the close takes the parts the
// control holds, the last sample's and those that ended before the control
// took the switch-off, and tells the control they were taken.
#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobrun.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

// A control that takes every transfer and writes down each write of the
// operator bytes it takes; while it is away it takes none.
class WritingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string&, bool) override { return true; }
    bool CopyToSPF(const std::string&, bool) override { return true; }
    bool WriteDataBlock(std::span<const uint8_t> bytes) override {
        if (!active) return false;
        writes.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    std::vector<std::vector<uint8_t>> writes;
};

// The control's status bytes 100..139 with bits of table A's byte 134 set,
// its part numbered 1 (byte 137).
std::array<uint8_t, 40> Status(uint8_t byte134) {
    std::array<uint8_t, 40> s{};
    s[34] = byte134;
    s[37] = 1;
    return s;
}

class JobRunInstants : public test::JobListEnv {
protected:
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        control_ = std::make_shared<WritingLink>();
        saved_ = SetDdeManager(control_);
        Ini->WriteString("Joblist", "LogFile", "production.log");
    }
    void TearDown() override {
        FreeJobList();
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }
    // SEITE on S1 with five parts to make and its program written, the link
    // seen up, table A on and its program sent when the control asked; the
    // control has the operator bytes.
    TJobListForm2* TableARuns() {
        TJobListForm2* list = MakeJobList();
        list->Places().SetAutoGenerate(false);
        TSelkDoc* doc = list->LoadDocument(Ldf("SEITE.LDF"));
        list->SetDocument(1, doc);
        list->Places().SetCount(1, 5);
        const std::string nc = Demo("nc/PrgS1.SPF");
        std::filesystem::create_directories(Demo("nc"));
        WriteFileAtomic(nc, "; part\r\nG1 X1\r\nRET\r\n");
        doc->Nc().SetLastNcTextName(nc);
        list->SampleTick();
        Read(*list, Status(0x01));  // 134.0: the control asks
        list->SetTableActive(1, true);
        EXPECT_TRUE(list->PLC().ProgramReady(1));
        Read(*list, Status(0x02));  // it runs the part
        EchoAsWritten(*list);
        return list;
    }
    // The control's status read and sampled.
    static void Read(TJobListForm2& list, const std::array<uint8_t, 40>& status) {
        list.SetPLCBytes(status);
        list.SampleTick();
    }
    // The control echoes the operator bytes the station has, and that is sampled.
    static void EchoAsWritten(TJobListForm2& list) {
        list.SetPLCBytes32(list.PLC().OperatorBytes());
        list.SampleTick();
    }
    // Table A's acknowledgement of a part (34.2) in a write of the operator bytes.
    static bool Taken(const std::vector<uint8_t>& write) { return (write[2] & 0x04) != 0; }
    std::vector<std::vector<std::string>> LogLines(TJobListForm2& list) {
        std::vector<std::vector<std::string>> r;
        EXPECT_TRUE(test::PumpUntil([&] { return list.Run().LogSettled(); }));
        const std::string file = list.Run().LogFileName();
        if (!FileExists(file)) return r;
        TStringList log;
        log.LoadFromFile(file);
        for (int i = 0; i < log.Count(); ++i) r.push_back(SplitJobLine(log[i]));
        return r;
    }

    std::shared_ptr<WritingLink> control_;
    std::shared_ptr<IDdeManager> saved_;
};

// --- the link's return -------------------------------------------------------------------------

struct ReturnCase {
    const char* what;
    uint8_t byte134;   // the control's table A bits when it is back
    bool echoesReady;  // its echo holds table A's ready bit
    bool readyAfter;   // the ready bit in the station's first write after the return
    bool toldResent;   // the operator is told that the program goes again
    int finished, aborted;  // the parts the station takes back (finished ones are counted)
};

void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.what; }

const ReturnCase kReturns[] = {
    {"the control asks for the program: the ready bit goes and the program goes again", 0x01, false, false, true, 0, 0},
    {"the control runs the table though its echo lacks the ready bit: the ready bit stays, nothing is said", 0x02,
     false, true, false, 0, 0},
    {"a part that ended while the link was away is taken first and the ready bit stays", 0x04, false, true, false, 1, 0},
    {"an aborted part that ended while the link was away is logged first and the ready bit stays", 0x08, false, true,
     false, 0, 1},
    {"the control neither runs nor asks and echoes the ready bit: it stays", 0x00, true, true, false, 0, 0},
    {"the control neither runs nor asks nor echoes the ready bit: it goes", 0x00, false, false, true, 0, 0},
};

class LinkReturn : public JobRunInstants, public ::testing::WithParamInterface<ReturnCase> {};

// The link drops while table A runs and comes back. The write tick falls due
// before the control's state is in: nothing goes to the control then, for a
// ready bit written now would start a part the station may be about to take
// for lost. A part the control finished or aborted meanwhile is taken first,
// then what the control runs and holds decides, and the first write carries
// the decision; the part's acknowledgement follows once it is on the disk.
TEST_P(LinkReturn, TheControlsStateDecidesBeforeAnythingIsWritten) {
    const ReturnCase& c = GetParam();
    TJobListForm2* list = TableARuns();
    control_->active = false;
    list->SampleTick();
    ASSERT_TRUE(list->PLC().LinkDown());
    control_->writes.clear();

    control_->active = true;
    list->SampleTick();
    list->PLCWriteTick();
    EXPECT_TRUE(control_->writes.empty()) << "written before the control's state was read";

    std::array<uint8_t, 8> echo = list->PLC().OperatorBytes();
    if (!c.echoesReady) echo[2] &= uint8_t(~1);
    list->SetPLCBytes32(echo);
    Read(*list, Status(c.byte134));
    ASSERT_FALSE(list->PLC().LinkDown());
    ASSERT_FALSE(control_->writes.empty());
    EXPECT_EQ((control_->writes.front()[2] & 1) != 0, c.readyAfter);
    EXPECT_EQ(list->MessageText().find("neu gesendet") != std::string::npos, c.toldResent) << list->MessageText();
    const auto lines = LogLines(*list);
    EXPECT_EQ(Taken(control_->writes.back()), c.finished + c.aborted > 0);
    EXPECT_EQ((control_->writes.back()[2] & 1) != 0, c.readyAfter);
    ASSERT_EQ(int(lines.size()), c.finished + c.aborted);
    if (!lines.empty()) {
        EXPECT_EQ(lines[0][11], c.finished ? "1" : "0");
    }
    EXPECT_EQ(list->Places().GetCount(1), 5 - c.finished);
    EXPECT_EQ(list->Run().Taken(1).Finished, c.finished);
    EXPECT_EQ(list->Run().Taken(1).Aborted, c.aborted);
}

INSTANTIATE_TEST_SUITE_P(JobRunInstants, LinkReturn, ::testing::ValuesIn(kReturns),
                         [](const auto& info) { return test::RowName(info.param.what); });

// --- the close ---------------------------------------------------------------------------------

struct CloseCase {
    const char* what;
    bool finishedBeforeOff;  // the control's finished bit came in, not yet sampled, before the switch-off
    bool finishedAfterOff;   // it comes with the last look after the switch-off was written
    int logged;              // parts logged
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

const CloseCase kCloses[] = {
    {"a part whose finished bit the last sample did not see yet", true, false, 1},
    {"a part that ended before the control took the switch-off", false, true, 1},
    {"nothing finished", false, false, 0},
};

class CloseCounts : public JobRunInstants, public ::testing::WithParamInterface<CloseCase> {};

// The close takes every part the control holds, counts and logs it once, and
// the control hears that it was taken (a station started later takes it no more).
TEST_P(CloseCounts, EveryPartTheControlFinishedIsLoggedOnce) {
    const CloseCase& c = GetParam();
    TJobListForm2* list = TableARuns();
    // as the station's close does: the writes are its own from here
    list->BlockPLCWrite(true);
    if (c.finishedBeforeOff) list->SetPLCBytes(Status(0x04));
    list->SwitchTablesOff();
    EXPECT_FALSE(list->GetTableActive(1));
    if (c.finishedAfterOff) list->SetPLCBytes(Status(0x04));
    list->WritePLCBytes();
    EXPECT_EQ(list->ReadFinishedParts(), c.finishedAfterOff);
    list->WritePLCBytes();
    EXPECT_EQ(Taken(control_->writes.back()), c.logged > 0);
    const auto lines = LogLines(*list);
    ASSERT_EQ(int(lines.size()), c.logged);
    for (const auto& f : lines) {
        ASSERT_GE(f.size(), 12u);
        EXPECT_EQ(f[1], "1");   // S1's code
        EXPECT_EQ(f[11], "1");  // finished
    }
    EXPECT_EQ(list->Places().GetCount(1), 5 - c.logged);
    // the table stays off
    EXPECT_FALSE(list->Run().SwitchOffPending(1));
}

INSTANTIATE_TEST_SUITE_P(JobRunInstants, CloseCounts, ::testing::ValuesIn(kCloses),
                         [](const auto& info) { return test::RowName(info.param.what); });

}  // namespace
}  // namespace kv
