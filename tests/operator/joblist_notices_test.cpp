// The station's own notices on the job list's message line: every failure it
// can tell there goes as soon as what it reports succeeds (the table's next
// transfer, the link back, a request taken, the log written, ...), stays while
// only something else succeeds, and goes after the time the station's notices
// stand; the lost link's stands while the link is down. One row per failure,
// each run twice: once to its success, once to its time.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/fsoftkeydef.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/jobrun.h"
#include "operator/joblist/takenrecord.h"
#include "operator/messageline.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

// A control that refuses the transfers of the files it is told to.
class PickyLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool) override { return !refused.count(ExtractFileName(file)); }
    bool CopyToSPF(const std::string& file, bool) override { return !refused.count(ExtractFileName(file)); }
    std::set<std::string> refused;
};

class Notices;

struct NoticeCase {
    const char* what;
    const char* told;  // a part of the notice
    bool timed;        // it goes after the station's notices' time too
    std::function<void(Notices&)> prepare, fail, other, succeed;
};

void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.what; }

// The demo machine with S3 beside S1: rows 1 and 3 are table A's, row 2 table D's.
class Notices : public test::JobListEnv, public ::testing::WithParamInterface<std::tuple<NoticeCase, bool>> {
public:
    void PatchDemo() override { AddStopS3(); }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        control = std::make_shared<PickyLink>();
        saved_ = SetDdeManager(control);
        Ini->WriteString("Joblist", "LogFile", "production.log");
    }
    void TearDown() override {
        FreeJobList();
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }
    // EDGES on S1 and on S2, each with its program, five parts each.
    void Panels() {
        list = MakeJobList();
        list->Places().SetAutoGenerate(false);
        for (int row : {1, 2}) {
            TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
            list->SetDocument(row, doc);
            list->Places().SetCount(row, 5);
            WriteProgram(row);
            doc->Nc().SetLastNcTextName(Program(row));
        }
        // the station has seen the link up
        list->SampleTick();
    }
    std::string Program(int row) { return Demo("nc/Prg" + list->GetPlace(row)->Edge.Name + ".SPF"); }
    void WriteProgram(int row) {
        std::filesystem::create_directories(Demo("nc"));
        WriteFileAtomic(Program(row), "; part\r\nG1 X1\r\nRET\r\n");
    }
    // The status bit raised anew, as the PLC does, and sampled.
    void Raise(int byteNo, int bit) {
        std::array<uint8_t, 40> bytes = list->PLC().StatusBytes;
        bytes[size_t(byteNo - 100)] &= uint8_t(~(1 << bit));
        list->SetPLCBytes(bytes);
        list->SampleTick();
        bytes[size_t(byteNo - 100)] |= uint8_t(1 << bit);
        list->SetPLCBytes(bytes);
        list->SampleTick();
        // the part's log line has been tried, and what the log's writer found told
        ASSERT_TRUE(test::PumpUntil([&] { return list->Run().LogSettled(); }));
    }
    // The table switched on and its program asked for: the send has had its go.
    void Send(int table) {
        list->SetTableActive(table, true);
        Raise(133 + table, 0);
        ASSERT_TRUE(test::PumpUntil([&] { return !list->Run().SendPending(table); }));
    }
    // A part of table 1 finished.
    void Finished() {
        Raise(134, 2);
        std::array<uint8_t, 40> bytes = list->PLC().StatusBytes;
        bytes[34] &= uint8_t(~4);
        list->SetPLCBytes(bytes);
        list->SampleTick();
    }
    void LinkDown() {
        control->active = false;
        list->SampleTick();
    }
    // The link back, with the control's bytes read again.
    void LinkBack() {
        control->active = true;
        list->SetPLCBytes(list->PLC().StatusBytes);
        list->SetPLCBytes32(list->PLC().EchoBytes);
        list->SampleTick();
    }
    // The machine's side drilling units, without which EDGES cannot be made.
    void SideDrilling(bool on) {
        TMaschDef* def = CurrentMachine()->Def();
        for (int p = 1; p <= def->PlaceCount(); ++p)
            if (def->PlaceByNr(p)->Direction != 0) def->PlaceByNr(p)->Enabled = on ? 1 : 0;
    }
    bool Told(const char* part) const {
        return list->MessageText().find(part) != std::string::npos &&
               list->LbMessage()->text().toStdString().find(part) != std::string::npos;
    }

    using JobListEnv::Ldf;
    std::shared_ptr<PickyLink> control;
    TJobListForm2* list = nullptr;

private:
    std::shared_ptr<IDdeManager> saved_;
};

const NoticeCase kNotices[] = {
    {"a subprogram of table A not transferred", "PrgS1.SPF konnte nicht", true, nullptr,
     [](Notices& n) {
         n.control->refused = {"PrgS1.SPF"};
         n.Send(1);
     },
     [](Notices& n) { n.Send(2); },
     [](Notices& n) {
         n.control->refused.clear();
         n.Send(1);
     }},
    {"the main program of table A not transferred", "KORVANE_A.MPF konnte nicht", true, nullptr,
     [](Notices& n) {
         n.control->refused = {"KORVANE_A.MPF"};
         n.Send(1);
     },
     [](Notices& n) { n.Send(2); },
     [](Notices& n) {
         n.control->refused.clear();
         n.Send(1);
     }},
    {"table D switched off for a panel without its program", "Tisch D ausgeschaltet", true, nullptr,
     [](Notices& n) {
         std::filesystem::remove(n.Program(2));
         n.Send(2);
         ASSERT_TRUE(test::PumpUntil([&] { return !n.list->GetTableActive(2); }));
     },
     [](Notices& n) { n.Send(1); },
     [](Notices& n) {
         n.WriteProgram(2);
         n.Send(2);
     }},
    {"the link to the control lost", "Verbindung zur Steuerung unterbrochen", false, nullptr,
     [](Notices& n) { n.LinkDown(); },
     [](Notices& n) { n.list->RequestClamp(1); },
     [](Notices& n) { n.LinkBack(); }},
    {"PLC requests not sent", "PLC-Anforderung(en) nicht gesendet", true, nullptr,
     [](Notices& n) {
         n.control->acceptBits = false;
         n.list->PLC().RequestLifetimeMs = 0;
         n.list->RequestClamp(1);
         n.list->RetryRequests();
     },
     [](Notices& n) { n.Send(1); },
     [](Notices& n) {
         n.control->acceptBits = true;
         n.list->RequestClamp(2);
     }},
    {"PLC requests dropped with the lost link", "PLC-Anforderung(en) verworfen", false, nullptr,
     [](Notices& n) {
         n.control->acceptBits = false;
         n.list->RequestClamp(1);
         n.control->active = false;
         n.list->RetryRequests();
     },
     [](Notices& n) {
         n.control->acceptBits = true;
         n.list->RequestClamp(2);
     },
     [](Notices& n) { n.LinkBack(); }},
    {"the production log not written", "Produktionsprotokoll", true,
     [](Notices&) { Ini->WriteString("Joblist", "LogFile", "records/later/production.log"); },
     [](Notices& n) {
         n.Send(1);
         n.Finished();
     },
     [](Notices& n) { n.Send(2); },
     [](Notices& n) {
         std::filesystem::create_directories(MakeAbsolutePath("records/later", BaseDir));
         // the second's write tries again, and the part that waited is taken
         n.list->PLCWriteTick();
         ASSERT_TRUE(test::PumpUntil([&] { return !n.list->Run().Record().Busy(); }));
     }},
    {"the cup-position program not written", "SaugerPos", true, nullptr,
     [](Notices& n) {
         n.list->GetAktConfig().SetBit(kOptionCupProgram, true);
         QDir().mkpath(QString::fromStdString(n.list->Places().CupProgramFolder() + "/SaugerPos.SPF"));
         n.list->Places().WriteCupPositions();
     },
     [](Notices& n) { n.Send(1); },
     [](Notices& n) {
         QDir(QString::fromStdString(n.list->Places().CupProgramFolder() + "/SaugerPos.SPF")).removeRecursively();
         n.list->Places().WriteCupPositions();
     }},
    {"table A's optimisation program not made", "Opt1.SPF konnte nicht", true, nullptr,
     [](Notices& n) {
         n.list->SetDocument(2, nullptr);
         n.SideDrilling(false);
         n.list->Places().SetOptimizeTable(true);
     },
     [](Notices& n) { n.list->RequestClamp(1); },
     [](Notices& n) {
         n.SideDrilling(true);
         n.list->Places().BeginUpdate();
         n.list->Places().MarkForRegeneration(1);
         n.list->Places().EndUpdate();
     }},
    {"a panel typed into S1's row not found", "NOPE.ldf", true, nullptr,
     [](Notices& n) { n.list->SetCellText(jcName, 1, "NOPE"); },
     [](Notices& n) { n.list->SetDocument(3, n.list->LoadDocument(n.Ldf("SEITE.LDF"))); },
     [](Notices& n) { n.list->SetDocument(1, n.list->LoadDocument(n.Ldf("SEITE.LDF"))); }},
    {"table D switched on without a panel", "Tisch D ausgeschaltet: keine Platte", true, nullptr,
     [](Notices& n) {
         n.list->SetDocument(2, nullptr);
         n.list->SetTableActive(2, true);
         ASSERT_TRUE(test::PumpUntil([&] { return !n.list->GetTableActive(2); }));
     },
     [](Notices& n) { n.Send(1); },
     [](Notices& n) { n.list->SetDocument(2, n.list->LoadDocument(n.Ldf("SEITE.LDF"))); }},
    // nothing a later success could take back: it stands its time
    {"a panel file not found", "NOPE.LDF", true, nullptr,
     [](Notices& n) { EXPECT_EQ(n.list->LoadDocument(n.Ldf("NOPE.LDF")), nullptr); },
     [](Notices& n) { n.Send(1); }, nullptr},
};

TEST_P(Notices, GoesWhenWhatItToldHolds) {
    const auto& [c, byTime] = GetParam();
    if (c.prepare) c.prepare(*this);
    ASSERT_NO_FATAL_FAILURE(Panels());
    if (byTime) list->MessageLine().StandMs = 1500;
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(c.fail(*this));
    ASSERT_TRUE(Told(c.told)) << list->MessageText();
    // something else succeeds: the notice stays
    ASSERT_NO_FATAL_FAILURE(c.other(*this));
    EXPECT_TRUE(Told(c.told)) << list->MessageText();
    if (!byTime) {
        if (!c.succeed) return;
        // what it told succeeds: the notice goes at once
        ASSERT_NO_FATAL_FAILURE(c.succeed(*this));
        EXPECT_FALSE(Told(c.told)) << list->MessageText();
        EXPECT_EQ(list->LbMessage()->text().toStdString().find(c.told), std::string::npos);
        return;
    }
    if (!c.timed) {
        // the lost link's notice stands while the link is down
        EXPECT_FALSE(list->MessageLine().NoticeTimed());
        return;
    }
    EXPECT_TRUE(list->MessageLine().NoticeTimed());
    ASSERT_TRUE(test::PumpUntil([&] { return !Told(c.told); })) << list->MessageText();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(1500));
    EXPECT_TRUE(list->LbMessage()->text().isEmpty()) << list->LbMessage()->text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Failures, Notices, ::testing::Combine(::testing::ValuesIn(kNotices), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<NoticeCase, bool>>& i) {
                             return test::RowName(std::get<0>(i.param).what) +
                                    (std::get<1>(i.param) ? "_AfterItsTime" : "_WhenItSucceeds");
                         });

}  // namespace
}  // namespace kv
