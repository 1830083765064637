// The run of the job list's tables without a window: the places with their
// panels, the run's rules, and the PLC as a table of bits. Each row sends the
// control's signals in (table on and off, program request, finished, aborted,
// PLC laser mode, combined tables, the link lost and back) and reads the
// counts, the production log, the tables and what went to the control.
#include <gtest/gtest.h>

#include <QApplication>

#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/kv_common.h"
#include "machine/maschine.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/jobrun.h"
#include "tests/operator/formsfixture.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

// The PLC as a table of bits: the status bytes 100..139 now and in the reading
// before, the operator bytes 32..39, and the table keys, which hand a change
// on as the soft-key form does.
class TablePLC final : public IJobPLC {
public:
    std::array<uint8_t, 40> now{}, before{};
    std::array<uint8_t, 8> op{};
    std::array<bool, 2> on{};
    bool linkDown = false;
    bool controlLost = false;  // the control started anew: it echoes none of the operator bytes
    std::function<void(int table, bool active)> onTableActive;

    void SetStatus(int byteNo, int bit, bool value) { Set(now[size_t(byteNo - 100)], bit, value); }
    void Reset() {
        now = before = {};
        op = {};
        on = {};
        linkDown = controlLost = false;
    }

    bool GetTableActive(int table) override { return on[size_t(table - 1)]; }
    void SetTableActive(int table, bool active) override {
        if (on[size_t(table - 1)] == active) return;
        on[size_t(table - 1)] = active;
        Set(op[size_t(33 + table - 32)], 1, active);
        if (onTableActive) onTableActive(table, active);
    }
    bool GetPLCBit(int byteNo, int bit) override {
        if (byteNo >= 32 && byteNo <= 39) return (op[size_t(byteNo - 32)] >> bit) & 1;
        if (byteNo >= 100 && byteNo <= 139) return (now[size_t(byteNo - 100)] >> bit) & 1;
        return false;
    }
    bool RoseFromReading(int byteNo, int bit) override {
        return GetPLCBit(byteNo, bit) && !((before[size_t(byteNo - 100)] >> bit) & 1);
    }
    bool JobRequestPending(int table) override { return GetPLCBit(133 + table, 0); }
    bool EchoBit(int byteNo, int bit) override { return !controlLost && GetPLCBit(byteNo, bit); }
    bool ProgramReady(int table) override { return GetPLCBit(33 + table, 0); }
    // The PLC stops asking once the program is ready.
    void SetProgramReady(int table, bool value) override {
        Set(op[size_t(33 + table - 32)], 0, value);
        if (value) SetStatus(133 + table, 0, false);
    }
    bool TablesCoupled() override { return GetPLCBit(33, 0); }
    void SetTablesCoupled(bool value) override { Set(op[1], 0, value); }
    void SetStopSelected(int stop, bool value) override {
        if (stop <= 8) Set(op[0], stop - 1, value);
        else Set(op[4], stop - 9, value);
    }
    void OperatorBytesChanged() override {}
    bool Option(int) override { return false; }
    bool LinkDown() override { return linkDown; }

private:
    static void Set(uint8_t& byte, int bit, bool value) {
        if (value) byte = uint8_t(byte | (1u << bit));
        else byte = uint8_t(byte & ~(1u << bit));
    }
};

// A control that takes every transfer and writes down the main programs.
class CountingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool) override {
        mainPrograms.push_back(ExtractFileName(file));
        return true;
    }
    bool CopyToSPF(const std::string&, bool) override { return true; }
    std::vector<std::string> mainPrograms;
};

// The demo machine with S3 beside S1 on table 1: rows 1 (S1, code 1) and 3
// (S3, code 3) are table 1's, row 2 (S2, code 2) table 2's.
class JobRunRules : public test::JobListEnv {
protected:
    void PatchDemo() override { AddStopS3(); }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        control_ = std::make_shared<CountingLink>();
        saved_ = SetDdeManager(control_);
        Ini->WriteString("Joblist", "LogFile", "production.log");
        places_ = std::make_unique<TJobPlaces>(plc_, consoles_.get());
        run_ = std::make_unique<TJobRun>(*places_, plc_);
        run_->ReadSettings();
        run_->OnReport = [this](const std::string& text) { reports_.push_back(text); };
        plc_.onTableActive = [this](int table, bool active) { run_->DoTableActive(table, active); };
        // the stops of the first table mode, as the window takes them
        TMaschDef& def = *CurrentMachine()->Def();
        std::vector<TEdgeRec> stops;
        for (int e = 1; e <= def.EdgeCount(); ++e)
            if (def.GetEdge(e).Enabled && def.GetEdge(e).Mode == 0) stops.push_back(def.GetEdge(e));
        ASSERT_EQ(stops.size(), 3u);
        places_->SetPlaceCount(3);
        for (int row = 1; row <= 3; ++row) places_->SetPlace(row, std::make_unique<TAnschlag>(stops[size_t(row - 1)]));
        places_->SetAutoGenerate(false);
    }
    void TearDown() override {
        run_.reset();
        places_.reset();
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }
    // EDGES on the place with its count, and a program for it unless it has none.
    void Panel(int row, int count, bool withProgram) {
        TSelkDoc* doc = places_->LoadDocument(Ldf("EDGES.LDF"));
        ASSERT_NE(doc, nullptr);
        places_->SetDocument(row, doc);
        places_->SetCount(row, count);
        const std::string nc = Demo("nc/Prg" + places_->GetPlace(row)->Edge.Name + ".SPF");
        std::filesystem::create_directories(Demo("nc"));
        if (withProgram) WriteFileAtomic(nc, "; part\r\nG1 X1\r\nRET\r\n");
        else std::filesystem::remove(nc);
        doc->SetLastNcTextName(nc);
    }
    // One signal of the control: "on1", "off2", "req1" (the PLC asks for the
    // program), "fin1", "abo1" (a part finished or aborted), "held1" (the
    // finished bit seen again without having fallen), "laser" (PLC laser
    // mode), "spans" (109.5: one program for both tables), "drop" and "back"
    // (the link), "lost" (the control started anew and holds nothing).
    void Signal(const std::string& s) {
        SCOPED_TRACE(s);
        const int t = std::isdigit(static_cast<unsigned char>(s.back())) ? s.back() - '0' : 0;
        const std::string what = t ? s.substr(0, s.size() - 1) : s;
        if (what == "on" || what == "off") {
            plc_.SetTableActive(t, what == "on");
        } else if (what == "req") {
            plc_.SetStatus(133 + t, 0, true);
            run_->DoSendJobRequest(t);
            ASSERT_TRUE(test::PumpUntil([&] { return !run_->SendPending(t); }));
        } else if (what == "fin" || what == "abo" || what == "held") {
            const int bit = what == "abo" ? 3 : 2;
            plc_.before = plc_.now;
            plc_.SetStatus(133 + t, bit, true);
            if (what == "held") plc_.before = plc_.now;
            if (bit == 2) run_->DoTableFinished(t);
            else run_->DoTableAborted(t);
            plc_.SetStatus(133 + t, bit, false);
            plc_.before = plc_.now;
        } else if (what == "laser") {
            plc_.SetStatus(100, 3, true);
        } else if (what == "spans") {
            plc_.SetStatus(109, 5, true);
        } else if (what == "drop") {
            plc_.linkDown = true;
            run_->DoLinkActive(false);
        } else if (what == "lost") {
            plc_.controlLost = true;
        } else if (what == "back") {
            plc_.linkDown = false;
            run_->DoLinkActive(true);
            plc_.controlLost = false;
            ASSERT_TRUE(test::PumpUntil([&] { return !run_->SendPending(1) && !run_->SendPending(2); }));
        } else {
            FAIL() << "no such signal";
        }
    }
    void Signals(const std::string& list) {
        std::istringstream in(list);
        for (std::string s; in >> s;) Signal(s);
        // a table whose count ran out goes off a moment later
        ASSERT_TRUE(test::PumpUntil([&] { return !run_->SwitchOffPending(1) && !run_->SwitchOffPending(2); }));
    }
    // The production log as "code:finished" per line.
    std::vector<std::string> LogLines() {
        std::vector<std::string> r;
        const std::string file = run_->LogFileName();
        if (!FileExists(file)) return r;
        TStringList log;
        log.LoadFromFile(file);
        for (int i = 0; i < log.Count(); ++i) {
            const std::vector<std::string> f = SplitJobLine(log[i]);
            r.push_back(f[1] + ":" + f[11]);
        }
        return r;
    }
    std::string TablesOn() { return std::string(plc_.on[0] ? "1" : "") + (plc_.on[1] ? "2" : ""); }
    std::string Ready() { return std::string(plc_.ProgramReady(1) ? "1" : "") + (plc_.ProgramReady(2) ? "2" : ""); }

    TablePLC plc_;
    std::unique_ptr<TJobPlaces> places_;
    std::unique_ptr<TJobRun> run_;
    std::shared_ptr<CountingLink> control_;
    std::shared_ptr<IDdeManager> saved_;
    std::vector<std::string> reports_;
};

struct CountCase {
    const char* what;
    std::array<int, 3> counts;  // rows 1..3, each with a panel
    const char* events;
    std::array<int, 3> after;
    std::vector<std::string> log;  // "code:finished"
    const char* tablesOn;
};

const CountCase kCounting[] = {
    {"a finished part counts and logs every panel of its table once", {2, 4, 5}, "on1 req1 fin1",
     {1, 4, 4}, {"1:1", "3:1"}, "1"},
    {"the finished bit seen again without falling is the same part", {2, 4, 5}, "on1 req1 fin1 held1",
     {1, 4, 4}, {"1:1", "3:1"}, "1"},
    {"a count that runs out switches its table off", {1, 4, 5}, "on1 req1 fin1",
     {0, 4, 4}, {"1:1", "3:1"}, ""},
    {"a place with count 0 is logged, never counted, and keeps its table on", {0, 4, 0}, "on1 req1 fin1 fin1",
     {0, 4, 0}, {"1:1", "3:1", "1:1", "3:1"}, "1"},
    {"an aborted part is logged with 0 and counts nothing", {2, 4, 5}, "on1 req1 abo1",
     {2, 4, 5}, {"1:0", "3:0"}, "1"},
    {"the other table's part counts only its own places", {2, 4, 5}, "on1 on2 req1 req2 fin2",
     {2, 3, 5}, {"2:1"}, "12"},
    {"a table that is off counts nothing", {2, 4, 5}, "fin1 abo1", {2, 4, 5}, {}, ""},
    {"in PLC laser mode a finished table goes off without a count or a line", {2, 4, 5}, "laser on1 req1 fin1",
     {2, 4, 5}, {}, ""},
    {"in PLC laser mode an aborted part is not logged", {2, 4, 5}, "laser on1 req1 abo1", {2, 4, 5}, {}, "1"},
    {"combined tables: table 1's part counts every place, table 2's its own", {3, 4, 5}, "spans on1 req1 fin1 fin2",
     {2, 2, 4}, {"1:1", "2:1", "3:1", "2:1"}, "12"},
};

TEST_F(JobRunRules, FinishedAndAbortedPartsAreCountedAndLogged) {
    // no window: the places and the run stand on their own
    EXPECT_TRUE(QApplication::allWidgets().isEmpty());
    for (const CountCase& c : kCounting) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(run_->LogFileName());
        plc_.Reset();
        for (int row = 1; row <= 3; ++row) Panel(row, c.counts[size_t(row - 1)], true);
        Signals(c.events);
        EXPECT_EQ((std::array<int, 3>{places_->GetCount(1), places_->GetCount(2), places_->GetCount(3)}), c.after);
        EXPECT_EQ(LogLines(), c.log);
        EXPECT_EQ(TablesOn(), c.tablesOn);
        for (int t = 1; t <= 2; ++t) plc_.SetTableActive(t, false);
    }
}

struct SendCase {
    const char* what;
    std::array<int, 3> panels;  // rows 1..3: 0 empty, 1 a panel with its program, 2 one without
    const char* events;
    std::vector<std::string> sent;  // main programs transferred, in order
    const char* ready;
    const char* tablesOn;
    const char* report;  // a part of a message to the operator, or none
};

const SendCase kSending[] = {
    {"on, then the PLC asks: sent once and ready", {1, 0, 1}, "on1 req1", {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"the PLC asks before the table is on: sent when it goes on", {1, 0, 1}, "req1 on1", {"KORVANE_A.MPF"}, "1", "1",
     nullptr},
    {"a request while the program is ready sends nothing again", {1, 0, 1}, "on1 req1 req1", {"KORVANE_A.MPF"}, "1",
     "1", nullptr},
    {"a table that is off is not sent", {1, 0, 1}, "req1", {}, "", "", nullptr},
    {"a table without panels is not sent", {0, 1, 0}, "on1 req1", {}, "", "1", nullptr},
    {"a panel without its program: the table is refused and goes off", {1, 0, 2}, "on1 req1", {}, "", "",
     "Tisch A ausgeschaltet"},
    {"in PLC laser mode the cup program goes without calls", {0, 0, 0}, "laser on1 req1", {"KORVANE_A.MPF"}, "1",
     "1", nullptr},
    {"combined tables: one program, sent for table 1 only", {1, 1, 1}, "spans on1 req1 req2", {"KORVANE_A.MPF"}, "1",
     "12", nullptr},
    {"the link is down: nothing goes out", {1, 0, 1}, "on1 drop req1", {}, "", "1", nullptr},
    {"the link is down: nothing goes out, and it goes when the link is back", {1, 0, 1}, "on1 drop req1 back",
     {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"the control lost its program: sent again when the link is back", {1, 0, 1}, "on1 req1 drop lost back req1",
     {"KORVANE_A.MPF", "KORVANE_A.MPF"}, "1", "1", "neu gesendet"},
    {"the control kept its program: not sent again", {1, 0, 1}, "on1 req1 drop back", {"KORVANE_A.MPF"}, "1", "1",
     nullptr},
};

TEST_F(JobRunRules, ATableIsSentWhenThePLCAsksAndOnlyThen) {
    for (const SendCase& c : kSending) {
        SCOPED_TRACE(c.what);
        plc_.Reset();
        control_->mainPrograms.clear();
        reports_.clear();
        for (int row = 1; row <= 3; ++row) {
            const int p = c.panels[size_t(row - 1)];
            if (p == 0) places_->SetDocument(row, nullptr);
            else Panel(row, 1, p == 1);
        }
        Signals(c.events);
        EXPECT_EQ(control_->mainPrograms, c.sent);
        EXPECT_EQ(Ready(), c.ready);
        EXPECT_EQ(TablesOn(), c.tablesOn);
        std::string said;
        for (const std::string& r : reports_) said += r + "\n";
        if (c.report) EXPECT_NE(said.find(c.report), std::string::npos) << said;
        else EXPECT_TRUE(said.empty()) << said;
        for (int t = 1; t <= 2; ++t) plc_.SetTableActive(t, false);
    }
}

}  // namespace
}  // namespace kv
