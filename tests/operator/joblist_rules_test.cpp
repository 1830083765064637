// The run of the job list's tables without a window: the places with their
// panels, the run's rules, and the PLC as a table of bits. Each row sends the
// control's signals in (table on and off, program request, finished, aborted,
// PLC laser mode, combined tables, the reset bit, a program being generated,
// the link lost and back) and reads the counts, the production log, the
// tables, what went to the control and which tables the barcode reader was
// given back. Every row is a test of its own, run alone by its name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "foundation/localfmt.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/jobrun.h"
#include "tests/operator/formsfixture.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/tableplc.h"

namespace kv {
namespace {

// A control that takes every transfer and writes down the main programs, each
// with what else went on while it was transferred. A transfer runs events, as
// the link's wait for the control does, until the other table's waiting send
// has had its turn.
class CountingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool) override {
        std::string entry = ExtractFileName(file);
        if (generating && generating()) entry += " while a program was generated";
        if (transferring_) entry += " inside another transfer";
        mainPrograms.push_back(entry);
        return Transfer();
    }
    bool CopyToSPF(const std::string&, bool) override { return Transfer(); }
    std::vector<std::string> mainPrograms;
    std::function<bool()> generating;
    std::function<void()> meanwhile;

private:
    bool Transfer() {
        const bool outer = !transferring_;
        transferring_ = true;
        if (meanwhile) meanwhile();
        if (outer) transferring_ = false;
        return true;
    }
    bool transferring_ = false;
};

// The barcode reader, reading, writes down the tables it is given back.
class FreedTables : public TDummyBarcodeModul {
public:
    bool GetActive() override { return reading; }
    void SelectByCode(int32_t table) override { freed += std::to_string(table); }
    bool reading = true;
    std::string freed;
};

// The demo machine with S3 beside S1 on table 1: rows 1 (S1, code 1) and 3
// (S3, code 11) are table 1's, row 2 (S2, code 2) table 2's.
class JobRunRules : public test::JobListEnv {
protected:
    void PatchDemo() override {
        AddStopS3();
        // a code that is neither the stop's number nor its row
        Patch("conf/DEMO.MAS", "Code=3", "Code=11");
    }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        control_ = std::make_shared<CountingLink>();
        saved_ = SetDdeManager(control_);
        reader_ = std::make_shared<FreedTables>();
        savedReader_ = SetCurrentBarcodeModul(reader_);
        Ini->WriteString("Joblist", "LogFile", "production.log");
        places_ = std::make_unique<TJobPlaces>(plc_, consoles_.get());
        run_ = std::make_unique<TJobRun>(*places_, plc_);
        run_->ReadSettings();
        run_->Notices = &told_;
        plc_.onTableActive = [this](int table, bool active) { run_->DoTableActive(table, active); };
        control_->generating = [this] { return places_->AnyGenerating(); };
        // what a send waits for has its turn while another table's send transfers
        control_->meanwhile = [this] {
            ASSERT_TRUE(test::PumpUntil([&] {
                for (int t = 1; t <= 2; ++t)
                    if (run_->SendPending(t) && !run_->SendHeld(t)) return false;
                return true;
            }));
        };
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
        SetCurrentBarcodeModul(savedReader_);
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }
    // A panel on the place with its count, and a program for it unless it has none.
    void Panel(int row, int count, bool withProgram, const char* file = "EDGES.LDF") {
        TSelkDoc* doc = places_->LoadDocument(Ldf(file));
        ASSERT_NE(doc, nullptr);
        places_->SetDocument(row, doc);
        places_->SetCount(row, count);
        const std::string nc = ProgramOf(row);
        std::filesystem::create_directories(Demo("nc"));
        if (withProgram) WriteFileAtomic(nc, "; part\r\nG1 X1\r\nRET\r\n");
        else std::filesystem::remove(nc);
        doc->Nc().SetLastNcTextName(nc);
    }
    // Where the machine writes the program of the place's panel.
    std::string ProgramOf(int row) { return Demo("nc/Prg" + places_->GetPlace(row)->Edge.Name + ".SPF"); }
    // One signal of the control or the station: "on1", "off2", "req1" (the PLC
    // asks for the program), "both" (the PLC asks for both tables at once),
    // "fin1", "abo1" (a part finished or aborted: the control holds it until
    // the station took it, then lets go), "held1" (the finished bit seen again
    // before the control let go of it), "laser" (PLC laser mode), "spans"
    // (109.5: one program for both tables), "reset" (109.5 changes), "wide1"
    // (the place's panel reaches into the other table's field), "gen1" and
    // "done1" (the place's program is being generated, and is done), "first1"
    // (the place's panel has no program yet, its first is being generated and
    // is written when it is done), "noscan"
    // (the barcode reader does not read), "drop" and "back" (the link), "lost"
    // (the control started anew and holds nothing), "run1" (the control runs
    // the table's part), "offfin1" (the station switches the table off and a
    // part ends at the control before it heard of that).
    void Signal(const std::string& s) {
        SCOPED_TRACE(s);
        const int t = std::isdigit(static_cast<unsigned char>(s.back())) ? s.back() - '0' : 0;
        const std::string what = t ? s.substr(0, s.size() - 1) : s;
        auto sent = [&](int table) { return !run_->SendPending(table) || run_->SendHeld(table); };
        if (what == "on" || what == "off") {
            plc_.SetTableActive(t, what == "on");
        } else if (what == "req") {
            plc_.SetStatus(133 + t, 0, true);
            run_->DoSendJobRequest(t);
            ASSERT_TRUE(test::PumpUntil([&] { return sent(t); }));
        } else if (what == "both") {
            for (int table = 1; table <= 2; ++table) plc_.SetStatus(133 + table, 0, true);
            for (int table = 1; table <= 2; ++table) run_->DoSendJobRequest(table);
            ASSERT_TRUE(test::PumpUntil([&] { return !run_->SendPending(1) && !run_->SendPending(2); }));
        } else if (what == "fin" || what == "abo" || what == "held" || what == "offfin") {
            const int bit = what == "abo" ? 3 : 2;
            if (what == "offfin") plc_.SetTableActive(t, false);
            // the control holds the part, with its number, until the station
            // took it (once it is on the disk), then lets go of it
            plc_.NextPart(t);
            plc_.SetStatus(133 + t, bit, true);
            run_->TakeParts();
            if (what == "held") run_->TakeParts();
            ASSERT_TRUE(test::PumpUntil([&] {
                run_->TakeParts();
                return plc_.PartTaken(t);
            }));
            EXPECT_EQ(plc_.TakenNumber(t), plc_.PartNumber(t));
            plc_.SetStatus(133 + t, bit, false);
            run_->TakeParts();
            ASSERT_FALSE(plc_.PartTaken(t));
        } else if (what == "run") {
            plc_.SetStatus(133 + t, 1, true);
        } else if (what == "laser") {
            plc_.SetStatus(100, 3, true);
        } else if (what == "spans") {
            plc_.SetStatus(109, 5, true);
        } else if (what == "reset") {
            plc_.SetStatus(109, 5, !plc_.GetPLCBit(109, 5));
            run_->DoResetTables();
        } else if (what == "wide") {
            places_->GetDocument(t)->ItemPanel()->SetDX(1600);
        } else if (what == "first") {
            TSelkDoc* doc = places_->GetDocument(t);
            std::filesystem::remove(ProgramOf(t));
            doc->Nc().SetLastNcTextName(std::string());
            doc->Nc().SetGenerating(true);
        } else if (what == "gen" || what == "done") {
            TSelkDoc* doc = places_->GetDocument(t);
            if (what == "done" && doc->Nc().LastNcTextName().empty()) {
                WriteFileAtomic(ProgramOf(t), "; part\r\nG1 X1\r\nRET\r\n");
                doc->Nc().SetLastNcTextName(ProgramOf(t));
            }
            doc->Nc().SetGenerating(what == "gen");
            if (what == "done") {
                ASSERT_TRUE(test::PumpUntil([&] { return !run_->SendPending(1) && !run_->SendPending(2); }));
            }
        } else if (what == "noscan") {
            reader_->reading = false;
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
        for (std::string s; in >> s;) {
            ASSERT_NO_FATAL_FAILURE(Signal(s));
        }
        // a table whose count ran out goes off a moment later
        ASSERT_TRUE(test::PumpUntil([&] { return !run_->SwitchOffPending(1) && !run_->SwitchOffPending(2); }));
    }
    std::vector<std::vector<std::string>> LogFields() {
        std::vector<std::vector<std::string>> r;
        const std::string file = run_->LogFileName();
        EXPECT_TRUE(test::PumpUntil([&] { return run_->LogSettled(); }));
        if (!FileExists(file)) return r;
        TStringList log;
        log.LoadFromFile(file);
        for (int i = 0; i < log.Count(); ++i) r.push_back(SplitJobLine(log[i]));
        return r;
    }
    // The production log as "code:finished" per line.
    std::vector<std::string> LogLines() {
        std::vector<std::string> r;
        for (const auto& f : LogFields()) r.push_back(f[1] + ":" + f[11]);
        return r;
    }
    std::string TablesOn() { return std::string(plc_.on[0] ? "1" : "") + (plc_.on[1] ? "2" : ""); }
    std::string Ready() { return std::string(plc_.ProgramReady(1) ? "1" : "") + (plc_.ProgramReady(2) ? "2" : ""); }

    test::TablePLC plc_;
    std::unique_ptr<TJobPlaces> places_;
    std::unique_ptr<TJobRun> run_;
    std::shared_ptr<CountingLink> control_;
    std::shared_ptr<FreedTables> reader_;
    std::shared_ptr<IDdeManager> saved_;
    std::shared_ptr<IBarcodeModul> savedReader_;
    test::ToldTexts told_;
};

template <class Row>
std::string NameOf(const ::testing::TestParamInfo<Row>& info) {
    return test::RowName(info.param.what);
}

// --- counting, logging and switching off ------------------------------------------------------

struct CountCase {
    const char* what;
    std::array<int, 3> counts;  // rows 1..3, each with a panel
    const char* events;
    std::array<int, 3> after;
    std::vector<std::string> log;  // "code:finished"
    const char* tablesOn;
    const char* freed;  // the tables given back to the barcode reader, in their order
};

// A failed row is named by its words.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

const CountCase kCounting[] = {
    {"a finished part counts and logs every panel of its table once", {2, 4, 5}, "on1 req1 fin1",
     {1, 4, 4}, {"1:1", "11:1"}, "1", ""},
    {"the finished bit held over several samples is one part", {2, 4, 5}, "on1 req1 held1",
     {1, 4, 4}, {"1:1", "11:1"}, "1", ""},
    {"a count that runs out switches its table off and gives it to the barcode reader", {1, 4, 5}, "on1 req1 fin1",
     {0, 4, 4}, {"1:1", "11:1"}, "", "1"},
    {"a count of table 2 that runs out gives table 2 alone to the barcode reader", {2, 1, 5}, "on2 req2 fin2",
     {2, 0, 5}, {"2:1"}, "", "2"},
    {"a table whose count ran out is kept from a barcode reader that does not read", {1, 4, 5},
     "noscan on1 req1 fin1", {0, 4, 4}, {"1:1", "11:1"}, "", ""},
    {"coupled tables whose count ran out on table 1 go to the barcode reader as table 1 then 2", {1, 4, 5},
     "spans on1 req1 fin1", {0, 3, 4}, {"1:1", "2:1", "11:1"}, "", "12"},
    {"coupled tables whose count ran out on table 2 go to the barcode reader as table 1 then 2", {3, 1, 5},
     "spans on1 req1 fin2", {3, 0, 5}, {"2:1"}, "", "12"},
    {"a place with count 0 is logged, never counted, and keeps its table on", {0, 4, 0}, "on1 req1 fin1 fin1",
     {0, 4, 0}, {"1:1", "11:1", "1:1", "11:1"}, "1", ""},
    {"an aborted part is logged with 0 and counts nothing", {2, 4, 5}, "on1 req1 abo1",
     {2, 4, 5}, {"1:0", "11:0"}, "1", ""},
    {"the other table's part counts only its own places", {2, 4, 5}, "on1 on2 req1 req2 fin2",
     {2, 3, 5}, {"2:1"}, "12", ""},
    {"a part the control held since before the station started is taken though its table is off", {2, 4, 5},
     "fin1 abo1", {1, 4, 4}, {"1:1", "11:1", "1:0", "11:0"}, "", ""},
    {"a part that ends before the control heard of the switch-off is logged and counted", {2, 4, 5},
     "on1 req1 offfin1", {1, 4, 4}, {"1:1", "11:1"}, "", ""},
    {"so are coupled tables' parts", {3, 4, 5}, "spans on1 req1 offfin1", {2, 3, 4}, {"1:1", "2:1", "11:1"}, "", ""},
    {"in PLC laser mode a finished table goes off without a count, a line or the barcode reader", {1, 4, 5},
     "laser on1 req1 fin1", {1, 4, 5}, {}, "", ""},
    {"in PLC laser mode an aborted part is not logged", {2, 4, 5}, "laser on1 req1 abo1", {2, 4, 5}, {}, "1", ""},
    {"combined tables: table 1's part counts every place, table 2's its own", {3, 4, 5}, "spans on1 req1 fin1 fin2",
     {2, 2, 4}, {"1:1", "2:1", "11:1", "2:1"}, "12", ""},
    {"the reset bit switches both tables off while no panel spans the fields", {2, 4, 5}, "on1 on2 req1 req2 reset",
     {2, 4, 5}, {}, "", ""},
    {"the reset bit falling switches both tables off too", {2, 4, 5}, "spans on1 req1 reset", {2, 4, 5}, {}, "", ""},
    {"the reset bit leaves the tables on while a panel spans the fields", {2, 4, 5}, "wide1 on1 req1 reset",
     {2, 4, 5}, {}, "12", ""},
};

class CountingRule : public JobRunRules, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountingRule, Holds) {
    const CountCase& c = GetParam();
    // no window: the places and the run stand on their own
    EXPECT_TRUE(QApplication::allWidgets().isEmpty());
    for (int row = 1; row <= 3; ++row) {
        ASSERT_NO_FATAL_FAILURE(Panel(row, c.counts[size_t(row - 1)], true));
    }
    ASSERT_NO_FATAL_FAILURE(Signals(c.events));
    EXPECT_EQ((std::array<int, 3>{places_->GetCount(1), places_->GetCount(2), places_->GetCount(3)}), c.after);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_EQ(TablesOn(), c.tablesOn);
    EXPECT_EQ(reader_->freed, c.freed);
}

INSTANTIATE_TEST_SUITE_P(JobRunRules, CountingRule, ::testing::ValuesIn(kCounting), NameOf<CountCase>);

// --- sending ------------------------------------------------------------------------------------

struct SendCase {
    const char* what;
    std::array<int, 3> panels;  // rows 1..3: 0 empty, 1 a panel with its program, 2 one without
    const char* events;
    std::vector<std::string> sent;  // main programs transferred, in order
    const char* ready;
    const char* tablesOn;
    const char* report;  // a part of a message to the operator, or none
};

// A failed row is named by its words.
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.what; }

const SendCase kSending[] = {
    {"on, then the PLC asks: sent once and ready", {1, 0, 1}, "on1 req1", {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"the PLC asks before the table is on: sent when it goes on", {1, 0, 1}, "req1 on1", {"KORVANE_A.MPF"}, "1", "1",
     nullptr},
    {"a request while the program is ready sends nothing again", {1, 0, 1}, "on1 req1 req1", {"KORVANE_A.MPF"}, "1",
     "1", nullptr},
    {"a table that is off is not sent", {1, 0, 1}, "req1", {}, "", "", nullptr},
    {"a table without panels is not sent: it goes off again and says why", {0, 1, 0}, "on1 req1", {}, "", "",
     "Tisch A ausgeschaltet: keine Platte"},
    {"a panel without its program: the table is refused and goes off", {1, 0, 2}, "on1 req1", {}, "", "",
     "Tisch A ausgeschaltet"},
    {"in PLC laser mode the cup program goes without calls", {0, 0, 0}, "laser on1 req1", {"KORVANE_A.MPF"}, "1",
     "1", nullptr},
    {"combined tables: one program, sent for table 1 only", {1, 1, 1}, "spans on1 req1 req2", {"KORVANE_A.MPF"}, "1",
     "12", nullptr},
    {"a send waits while a program of its table is generated and goes when it is done", {1, 0, 1},
     "on1 gen3 req1 done3", {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"a send waits while a program of the other table is generated", {1, 1, 0}, "on1 gen2 req1 done2",
     {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"a table switched on while a panel's first program is generated goes with that program once it is done",
     {1, 0, 1}, "first3 on1 req1 done3", {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"both tables asked for together: each is sent, one after the other", {1, 1, 1}, "on1 on2 both",
     {"KORVANE_A.MPF", "KORVANE_D.MPF"}, "12", "12", nullptr},
    {"the link is down: nothing goes out", {1, 0, 1}, "on1 drop req1", {}, "", "1", nullptr},
    {"the link is down: nothing goes out, and it goes when the link is back", {1, 0, 1}, "on1 drop req1 back",
     {"KORVANE_A.MPF"}, "1", "1", nullptr},
    {"the control lost its program: sent again when the link is back", {1, 0, 1}, "on1 req1 drop lost back req1",
     {"KORVANE_A.MPF", "KORVANE_A.MPF"}, "1", "1", "neu gesendet"},
    {"the control kept its program: not sent again", {1, 0, 1}, "on1 req1 drop back", {"KORVANE_A.MPF"}, "1", "1",
     nullptr},
    {"the control runs the table when the link is back: its program is not taken for lost", {1, 0, 1},
     "on1 req1 drop lost run1 back", {"KORVANE_A.MPF"}, "1", "1", nullptr},
};

class SendingRule : public JobRunRules, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendingRule, Holds) {
    const SendCase& c = GetParam();
    for (int row = 1; row <= 3; ++row) {
        const int p = c.panels[size_t(row - 1)];
        if (p != 0) {
            ASSERT_NO_FATAL_FAILURE(Panel(row, 1, p == 1));
        }
    }
    ASSERT_NO_FATAL_FAILURE(Signals(c.events));
    EXPECT_EQ(control_->mainPrograms, c.sent);
    EXPECT_EQ(Ready(), c.ready);
    EXPECT_EQ(TablesOn(), c.tablesOn);
    std::string said;
    for (const std::string& r : told_.Texts) said += r + "\n";
    if (c.report) EXPECT_NE(said.find(c.report), std::string::npos) << said;
    else EXPECT_TRUE(said.empty()) << said;
    // a refused table is no table the barcode reader could fill again
    EXPECT_EQ(reader_->freed, "");
}

INSTANTIATE_TEST_SUITE_P(JobRunRules, SendingRule, ::testing::ValuesIn(kSending), NameOf<SendCase>);

// --- the production log line ----------------------------------------------------------------------

struct LogCase {
    const char* what;
    int row;
    const char* panel;
    bool mirrorX, mirrorY;
    char separator;  // the system's decimal separator
    const char* events;
    // the fields after the date and time: code, file, DX, DY, DZ, offsets X, Y,
    // Z, mirror X and Y, finished, short comment
    std::vector<std::string> fields;
};

// A failed row is named by its words.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.what; }

const LogCase kLogLines[] = {
    {"a finished part: the place, the panel, its sizes and offsets, unmirrored, finished, its comment", 1,
     "ALLITEMS.LDF", false, false, '.', "on1 req1 fin1",
     {"1", "ALLITEMS.LDF", "800.000", "500.000", "19.000", "0.000", "0.000", "0.000", "0", "0", "1",
      "Every kind of machining item on one panel"}},
    {"an aborted part on a place mirrored in X: mirror 1 0 and not finished", 2, "EDGES.LDF", true, false, '.',
     "on2 req2 abo2", {"2", "EDGES.LDF", "600.000", "400.000", "19.000", "0.000", "0.000", "0.000", "1", "0", "0", ""}},
    {"a part on a place mirrored in Y: its code, mirror 0 1", 3, "EDGES.LDF", false, true, '.', "on1 req1 fin1",
     {"11", "EDGES.LDF", "600.000", "400.000", "19.000", "0.000", "0.000", "0.000", "0", "1", "1", ""}},
    {"a station whose system writes a decimal comma writes its sizes so", 1, "EDGES.LDF", false, false, ',',
     "on1 req1 fin1",
     {"1", "EDGES.LDF", "600,000", "400,000", "19,000", "0,000", "0,000", "0,000", "0", "0", "1", ""}},
};

class LogLineRule : public JobRunRules, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogLineRule, Holds) {
    const LogCase& c = GetParam();
    OverrideLocalDecimalSeparator(c.separator);
    places_->SetMirrorX(c.row, c.mirrorX);
    places_->SetMirrorY(c.row, c.mirrorY);
    ASSERT_NO_FATAL_FAILURE(Panel(c.row, 5, true, c.panel));
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_NO_FATAL_FAILURE(Signals(c.events));
    const QDateTime after = QDateTime::currentDateTime();
    const auto lines = LogFields();
    ASSERT_EQ(lines.size(), 1u);
    const std::vector<std::string>& f = lines[0];
    ASSERT_EQ(f.size(), 13u);
    // the date and time in the system's short date and long time, of a second of the run
    const QLocale system = QLocale::system();
    std::vector<std::string> seconds;
    for (QDateTime t = before.addSecs(-1); t <= after.addSecs(1); t = t.addSecs(1))
        seconds.push_back((system.toString(t.date(), QLocale::ShortFormat) + " " +
                           system.toString(t.time(), QLocale::LongFormat))
                              .toStdString());
    EXPECT_NE(std::find(seconds.begin(), seconds.end(), f[0]), seconds.end()) << f[0];
    std::vector<std::string> expected = c.fields;
    expected[1] = places_->GetDocument(c.row)->Files().AktFile();
    EXPECT_EQ(ExtractFileName(expected[1]), c.panel);
    EXPECT_EQ(std::vector<std::string>(f.begin() + 1, f.end()), expected);
    OverrideLocalDecimalSeparator(0);
}

INSTANTIATE_TEST_SUITE_P(JobRunRules, LogLineRule, ::testing::ValuesIn(kLogLines), NameOf<LogCase>);

}  // namespace
}  // namespace kv
