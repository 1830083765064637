// The road of a job through the control simulator in its automatic PLC mode:
// a job of two panels on table 1, the place and active bits, the program
// request, one transfer per subprogram (a large one as its "X" copy with
// EXTCALL) and the main program, the ready bit, finished and aborted pulses
// counted and logged, the table switched off when a count runs out, combined
// tables; and a fault run with a dropped link and a refused transfer.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "operator/ddemodul.h"
#include "operator/fsoftkeydef.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

class Road : public test::JobListEnv {
protected:
    void PatchDemo() override { AddStopS3(); }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();  // the control link comes instead of the stand-in
        std::string reason;
        ASSERT_TRUE(sim_.Start(reason)) << reason;
        const std::string settings = test::InstallLinkFiles(sim_.Root(),
                                                            {{"SocketPath", sim_.SocketPath()},
                                                             {"Logging", "1"},
                                                             {"TimeoutMs", std::to_string(test::kPatienceMs)},
                                                             {"ReconnectMs", "100"}});
        link = std::make_unique<TDdeManagerX>(settings);
        link->TransferSecondMs = 100;
        for (const char* c : {"auto on", "kvtrans step 20", "table run 300", "table pulse 300", "table gap 400"})
            ASSERT_EQ(sim_.Command(c).substr(0, 2), "OK") << c;
        link->SetActive(true);
        ASSERT_TRUE(link->GetActive());
        Ini->WriteString("Joblist", "LogFile", "production.log");
    }
    void TearDown() override {
        ExtCallThreshold = 50000;
        FreeJobList();
        link.reset();
        sim_.Stop();
        JobListEnv::TearDown();
    }
    // A job of two panels on table 1 (S1, S3) whose programs the documents
    // generate on the demo machine; the threshold of the external call lies
    // between their sizes, so the larger goes as its "X" copy.
    TJobListForm2* JobOfTwo(int count) {
        TJobListForm2* list = MakeJobList();
        list->SetWriteInterval(200);
        int64_t sizes[2] = {0, 0};
        int i = 0;
        for (auto [row, file] : {std::pair{1, "ALLITEMS.LDF"}, {3, "SEITE.LDF"}}) {
            TSelkDoc* doc = list->LoadDocument(Ldf(file));
            list->SetDocument(row, doc);
            EXPECT_FALSE(doc->Nc().HasErrors()) << file;
            EXPECT_TRUE(FileExists(doc->Nc().LastNcTextName())) << file;
            sizes[i++] = std::filesystem::file_size(doc->Nc().LastNcTextName());
            list->Places().SetCount(row, count);
        }
        ExtCallThreshold = int32_t(std::min(sizes[0], sizes[1]));
        small_ = sizes[0] <= sizes[1] ? "PrgS1" : "PrgS3";
        large_ = sizes[0] <= sizes[1] ? "PrgS3" : "PrgS1";
        return list;
    }
    std::string small_, large_;
    int Byte(int n) {
        int32_t v = -1;
        TryStrToInt(Trim(sim_.Value("get /PLC/Datablock/Byte[c100," + std::to_string(n) + "]")), v);
        return int(v);
    }
    int LogLines() {
        TStringList l;
        const std::string f = MakeAbsolutePath("production.log", BaseDir);
        if (FileExists(f)) l.LoadFromFile(f);
        return l.Count();
    }

    sim::TSimProcess sim_;
    std::unique_ptr<TDdeManagerX> link;
};

TEST_F(Road, AJobOfTwoPanelsRunsOnTable1) {
    TJobListForm2* list = JobOfTwo(2);
    list->SetTableActive(1, true);
    // Place bits (codes 1 and 3) and the active bit reach the PLC, which asks for a program.
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 REQUEST") == 1; }));
    EXPECT_EQ(Byte(32), 0x05);
    // One transfer per subprogram, the large one as its X copy, then the main program;
    // the ready bit arrives within a second and the PLC runs.
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 RUN") >= 1; }));
    const std::string log = sim_.LogText();
    EXPECT_EQ(sim_.CountLog("KV_COPY(SPF"), 1);
    EXPECT_NE(log.find(small_ + ".SPF\",\"" + small_), std::string::npos);
    EXPECT_EQ(sim_.CountLog("KV_COPY(MPF"), 1);
    EXPECT_NE(log.find("KORVANE_A.MPF"), std::string::npos);
    EXPECT_TRUE(FileExists(sim_.Root() + "/dh/SPF.DIR/" + small_ + ".SPF"));
    EXPECT_TRUE(FileExists(sim_.Root() + "/dh/SPF.DIR/X" + large_ + ".SPF"));
    std::string mpf;
    ReadExistingFile(sim_.Root() + "/dh/MPF.DIR/KORVANE_A.MPF", mpf, -1);
    const std::string call1 = "CALL \"/_N_SPF_DIR/_N_PrgS1_SPF\"", ext1 = "EXTCALL \"/_N_SPF_DIR/_N_XPrgS1_SPF\"";
    const std::string call3 = "CALL \"/_N_SPF_DIR/_N_PrgS3_SPF\"", ext3 = "EXTCALL \"/_N_SPF_DIR/_N_XPrgS3_SPF\"";
    EXPECT_EQ(mpf, (small_ == "PrgS1" ? call1 + "\r\n" + ext3 : ext1 + "\r\n" + call3) + "\r\nM30\r\n");
    EXPECT_EQ(Byte(34) & 1, 1);
    // Each finished pulse counts one part down and logs both places.
    ASSERT_TRUE(test::PumpUntil([&] { return list->Places().GetCount(1) == 1; }));
    EXPECT_EQ(list->Places().GetCount(3), 1);
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(LogLines(), 2);
    // The second part uses up the counts: byte 34 clears within about 1.1 s
    // (at once here: the switch-off writes the bytes without waiting for the tick).
    ASSERT_TRUE(test::PumpUntil([&] { return list->Places().GetCount(1) == 0; }));
    ASSERT_TRUE(test::PumpUntil([&] { return Byte(34) == 0; }));
    EXPECT_FALSE(list->GetTableActive(1));
    EXPECT_EQ(Byte(32), 0);
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(LogLines(), 4);
    EXPECT_EQ(sim_.CountLog("TABLE 1 FINISHED"), 2);
}

TEST_F(Road, AnAbortedPartIsLoggedAndNotCounted) {
    TJobListForm2* list = JobOfTwo(1);
    ASSERT_EQ(sim_.Command("table abort 1"), "OK");
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 ABORTED") == 1 && LogLines() == 2; }));
    EXPECT_EQ(list->Places().GetCount(1), 1);
    EXPECT_TRUE(list->GetTableActive(1));
    TStringList l;
    l.LoadFromFile(MakeAbsolutePath("production.log", BaseDir));
    EXPECT_EQ(SplitJobLine(l[0])[11], "0");
    // The next part finishes and uses the counts up.
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(1); }));
    EXPECT_EQ(list->Places().GetCount(1), 0);
}

TEST_F(Road, CombinedTablesSendOneProgram) {
    ASSERT_EQ(sim_.Command("bit 100.109.5 1"), "OK");
    TJobListForm2* list = JobOfTwo(1);
    ASSERT_TRUE(test::PumpUntil([&] { return list->PLC().GetPLCBit(109, 5); }));
    // A panel on table 2 too: one program for all places, the coupling bit set.
    TSelkDoc* doc = list->LoadDocument(Ldf("CLAMPING.LDF"));
    list->SetDocument(2, doc);
    ASSERT_FALSE(doc->Nc().HasErrors());
    list->SetTableActive(1, true);
    EXPECT_TRUE(list->GetTableActive(2));
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 RUN") >= 1; }));
    EXPECT_EQ(Byte(33) & 1, 1);
    std::string mpf;
    ReadExistingFile(sim_.Root() + "/dh/MPF.DIR/KORVANE_A.MPF", mpf, -1);
    for (const char* name : {"PrgS1_SPF", "PrgS2_SPF", "PrgS3_SPF"}) EXPECT_NE(mpf.find(name), std::string::npos) << name;
    EXPECT_EQ(sim_.CountLog("TABLE 2 REQUEST"), 0);
}

// The control holds a finished part with its number (137) until the station's
// acknowledgement (34.2) names it in byte 37, or names none (a station that
// numbers no part); an acknowledgement of another part lets go of nothing.
// One armed to be lost goes with the link, unread.
struct TAckCase {
    const char* what;
    int named;   // the number the acknowledgement names
    bool lost;   // "drop on ack" armed
    bool letGo;  // the control let go of the part
};

void PrintTo(const TAckCase& c, std::ostream* os) { *os << c.what; }

const TAckCase kAcks[] = {
    {"the held part's number lets go of it", 5, false, true},
    {"no number lets go of it", 0, false, true},
    {"another part's number lets go of nothing", 4, false, false},
    {"an acknowledgement lost with the link lets go of nothing", 5, true, false},
};

class RoadAck : public Road, public ::testing::WithParamInterface<TAckCase> {};

TEST_P(RoadAck, TheControlLetsGoOfThePartTheStationNamed) {
    const TAckCase& c = GetParam();
    for (const char* cmd : {"auto off", "byte 100.137 5", "bit 100.134.2 1"}) ASSERT_EQ(sim_.Command(cmd), "OK") << cmd;
    if (c.lost) {
        ASSERT_EQ(sim_.Command("drop on ack"), "OK");
    }
    std::array<uint8_t, 8> bytes{};
    bytes[2] = 0x04;              // 34.2: the part taken
    bytes[5] = uint8_t(c.named);  // 37, table 1's bits: its number
    EXPECT_EQ(link->WriteDataBlock(bytes), !c.lost);
    // a write the control took has been decided on when it answers
    EXPECT_EQ((Byte(134) & 0x04) == 0, c.letGo) << sim_.LogText();
    EXPECT_EQ(sim_.CountLog("TABLE 1 TAKEN 5"), c.letGo ? 1 : 0) << sim_.LogText();
    EXPECT_EQ(sim_.CountLog(" LOST"), c.lost ? 1 : 0) << sim_.LogText();
}

INSTANTIATE_TEST_SUITE_P(Road, RoadAck, ::testing::ValuesIn(kAcks),
                         [](const auto& info) { return test::RowName(info.param.what); });

TEST_F(Road, FaultRunCountsEveryPartOnce) {
    TJobListForm2* list = JobOfTwo(2);
    ASSERT_EQ(sim_.Command("table run 700"), "OK");
    ASSERT_EQ(sim_.Command("table repeat 600"), "OK");
    // The first transfer of the table is refused.
    ASSERT_EQ(sim_.Command("refuse execute * 1"), "OK");
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return list->MessageText().find("konnte nicht") != std::string::npos; }));
    EXPECT_NE(test::ReadFile(ExceptLogFileName()).find("konnte nicht"), std::string::npos);
    // The PLC asks again; this time the programs go through and the table runs.
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 RUN") >= 1; }));
    // The link drops while the part runs and comes back before it ends.
    ASSERT_EQ(sim_.Command("drop"), "OK");
    ASSERT_TRUE(test::PumpUntil([&] { return !link->GetActive(); }));
    ASSERT_TRUE(test::PumpUntil([&] { return link->GetActive(); }));
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(1); }));
    // Every finished pulse of the PLC counted once on each place and logged once.
    const int finished = sim_.CountLog("TABLE 1 FINISHED");
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(list->Places().GetCount(3), 0);
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(LogLines(), 2 * finished);
}

// The control asks for the program and keeps asking without a new edge of
// its request (it never repeats it). A transfer it refused goes again all
// the same, and the table runs.
TEST_F(Road, ARefusedTransferGoesAgainWhileTheControlStillAsks) {
    TJobListForm2* list = JobOfTwo(1);
    ASSERT_EQ(sim_.Command("table repeat 3600000"), "OK");
    ASSERT_EQ(sim_.Command("refuse execute * 1"), "OK");
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return list->MessageText().find("konnte nicht") != std::string::npos; }));
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 RUN") >= 1; })) << list->MessageText();
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(1); }));
    EXPECT_EQ(sim_.CountLog("TABLE 1 REQUEST"), 1);
    EXPECT_EQ(sim_.CountLog("TABLE 1 FINISHED"), 1);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    // the send that went through made the refusal untrue
    EXPECT_EQ(list->MessageText().find("konnte nicht"), std::string::npos) << list->MessageText();
}

// A control that never tells the station its status (the advise of it is
// refused, as a link lost between two hot links would leave it): the station
// reads the control's state itself, sees the request and the held part, and
// the table makes its count, each part counted and logged once.
TEST_F(Road, AControlThatNeverTellsItsStatusIsServedFromTheStateRead) {
    ASSERT_EQ(sim_.Command("refuse advise KV_PLC_STATUS"), "OK");
    // the link starts again, now without the status advised
    ASSERT_EQ(sim_.Command("drop"), "OK");
    ASSERT_TRUE(test::PumpUntil([&] { return !link->GetActive(); }));
    ASSERT_TRUE(test::PumpUntil([&] { return link->GetActive(); }));
    TJobListForm2* list = JobOfTwo(1);
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 FINISHED") == 1 && !list->GetTableActive(1); }))
        << list->MessageText();
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(list->Places().GetCount(3), 0);
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(LogLines(), 2);
    EXPECT_EQ(sim_.CountLog("TABLE 1 RUN"), 1);
}

// Both tables switched on within a second, against a control that answers
// every poke late: table 1's send falls due while the station still waits for
// the control's answer to table 2's flag. A send that only had to wait for
// another exchange with the control waits its turn; both tables get their
// programs and run, and nothing is told as not transferred.
TEST_F(Road, TwoTablesStartedTogetherAreBothSentWithoutAFailure) {
    for (const char* c : {"delay poke 300", "table run 3000"}) ASSERT_EQ(sim_.Command(c), "OK") << c;
    TJobListForm2* list = MakeJobList();
    list->SetWriteInterval(200);
    for (auto [row, file] : {std::pair{1, "ALLITEMS.LDF"}, {2, "SEITE.LDF"}}) {
        TSelkDoc* doc = list->LoadDocument(Ldf(file));
        list->SetDocument(row, doc);
        ASSERT_TRUE(FileExists(doc->Nc().LastNcTextName())) << file;
        list->Places().SetCount(row, 1);
    }
    list->SetTableActive(1, true);
    // the control asks for table 1's program: the station sends it in a moment...
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().SendPending(1); }));
    // ...while the operator switches table 2 on
    list->SetTableActive(2, true);
    ASSERT_TRUE(test::PumpUntil([&] { return sim_.CountLog("TABLE 1 RUN") >= 1 && sim_.CountLog("TABLE 2 RUN") >= 1; }))
        << list->MessageText();
    EXPECT_EQ(list->MessageText().find("konnte nicht"), std::string::npos) << list->MessageText();
    EXPECT_EQ(test::ReadFile(ExceptLogFileName()).find("konnte nicht"), std::string::npos);
    EXPECT_EQ(sim_.CountLog("KV_COPY(MPF"), 2);
}

// Each way a transfer of the table's programs really fails is told with the
// file and why: the control refused it, reported an error, made no progress in
// time, the link broke while it copied, the name is none the control takes,
// or the control's program folder is missing.
struct TransferFault {
    const char* name;
    const char* file;    // the file named
    const char* reason;  // why, in the station's language
    std::function<void(sim::TSimProcess&, TDdeManagerX&, const std::string& root)> setUp;
    bool dropWhileCopying = false;
};

class RoadTransferFault : public Road, public ::testing::WithParamInterface<TransferFault> {};

void PrintTo(const TransferFault& f, std::ostream* os) { *os << f.name; }

TEST_P(RoadTransferFault, NamesTheFileAndWhy) {
    const TransferFault& c = GetParam();
    TJobListForm2* list = JobOfTwo(1);
    // every subprogram goes by a transfer of its own unless the row says otherwise
    ExtCallThreshold = 1 << 30;
    c.setUp(sim_, *link, sim_.Root());
    // the link breaks once the control copies
    QTimer drop;
    if (c.dropWhileCopying) {
        QObject::connect(&drop, &QTimer::timeout, [&] {
            if (!link->Transferring()) return;
            sim_.Command("drop");
            drop.stop();
        });
        drop.start(10);
    }
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return list->MessageText().find("konnte nicht") != std::string::npos; }));
    const std::string message = list->MessageText();
    EXPECT_NE(message.find(std::string(c.file) + " konnte nicht \xC3\xBC" "bertragen werden: " + c.reason),
              std::string::npos)
        << message;
    EXPECT_NE(TTextCoding(TTextKind::ErrorLog).DecodeLines(test::ReadFile(ExceptLogFileName())).find(message), std::string::npos)
        << message;
    SoftkeyFormList().SetMPFName(1, "KORVANE_A.MPF");
}

const TransferFault kTransferFaults[] = {
    {"Refused", "PrgS1.SPF", "die Steuerung hat die \xC3\x9C" "bertragung abgelehnt",
     [](sim::TSimProcess& s, TDdeManagerX&, const std::string&) { s.Command("refuse execute * 1"); }},
    {"ControlError", "PrgS1.SPF", "die Steuerung meldet den Fehler -1",
     [](sim::TSimProcess& s, TDdeManagerX&, const std::string&) { s.Command("kvtrans fail"); }},
    {"NoProgress", "PrgS1.SPF", "die Steuerung kam in 10 s nicht weiter (bei 50 %)",
     [](sim::TSimProcess& s, TDdeManagerX&, const std::string&) { s.Command("kvtrans stall 50"); }},
    {"LinkBrokeWhileCopying", "PrgS1.SPF", "die Verbindung zur Steuerung brach w\xC3\xA4hrend der \xC3\x9C" "bertragung ab",
     [](sim::TSimProcess& s, TDdeManagerX&, const std::string&) { s.Command("kvtrans stall 50"); }, true},
    {"NoProgramName", "KORVANE-A.MPF", "kein Programmname der Steuerung",
     [](sim::TSimProcess&, TDdeManagerX&, const std::string&) { SoftkeyFormList().SetMPFName(1, "KORVANE-A.MPF"); }},
    {"NoProgramFolder", "PrgS1.SPF", "der Ordner SPF.DIR der Steuerung fehlt",
     [](sim::TSimProcess&, TDdeManagerX&, const std::string& root) {
         ExtCallThreshold = 0;
         std::filesystem::remove_all(root + "/dh/SPF.DIR");
     }},
};

INSTANTIATE_TEST_SUITE_P(Kinds, RoadTransferFault, ::testing::ValuesIn(kTransferFaults),
                         [](const ::testing::TestParamInfo<TransferFault>& i) { return std::string(i.param.name); });

// One malformed status value from the control (its groups read as 0) in a
// table's run, in its finished pulse or between two parts: every part is
// counted down and logged exactly once, however the finished bit looked
// while the value was broken.
class RoadGlitch : public Road, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoadGlitch, AMalformedStatusValueCountsEachPartOnce) {
    TJobListForm2* list = JobOfTwo(2);
    // the glitch lasts a third of its phase: longer than a sample of the forms
    for (const char* c : {"table run 600", "table pulse 600", "table gap 600"})
        ASSERT_EQ(sim_.Command(c), "OK") << c;
    ASSERT_EQ(sim_.Command(std::string("table glitch 1 ") + GetParam()), "OK");
    list->SetTableActive(1, true);
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(1); })) << list->MessageText();
    EXPECT_EQ(sim_.CountLog("STATUS GLITCH"), 1);
    EXPECT_EQ(sim_.CountLog("TABLE 1 FINISHED"), 2);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(list->Places().GetCount(3), 0);
    ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    EXPECT_EQ(LogLines(), 4);
}

INSTANTIATE_TEST_SUITE_P(Phases, RoadGlitch, ::testing::Values("run", "pulse", "gap"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
}  // namespace kv
