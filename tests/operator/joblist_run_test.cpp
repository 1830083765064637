// The job list's run without a control: main programs with their calls, the
// checks before a send, counting and switching off on the parts the control
// finished, the
// production log with its retry, and the cup-position program.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTableWidget>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <functional>
#include <vector>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/kv_common.h"
#include "foundation/filewords.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "machine/nc_base.h"
#include "operator/opcontrols.h"
#include "tests/foundation/fulldisk.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv {
namespace {

// A control that takes every transfer and writes down what it was asked.
class RecordingLink : public test::FakeLink {
public:
    bool CopyToMPF(const std::string& file, bool transfer) override {
        copies.push_back("MPF " + ExtractFileName(file) + (transfer ? " T" : " C"));
        return acceptCopies;
    }
    bool CopyToSPF(const std::string& file, bool transfer) override {
        copies.push_back("SPF " + ExtractFileName(file) + (transfer ? " T" : " C"));
        return acceptCopies;
    }
    std::vector<std::string> copies;
    bool acceptCopies = true;
};

class JobRun : public test::JobListEnv {
protected:
    void PatchDemo() override { AddStopS3(); }
    void SetUp() override {
        JobListEnv::SetUp();
        link_.reset();
        recording_ = std::make_shared<RecordingLink>();
        saved_ = SetDdeManager(recording_);
        Ini->WriteString("Joblist", "LogFile", "production.log");
    }
    void TearDown() override {
        FreeJobList();
        SetDdeManager(saved_);
        JobListEnv::TearDown();
    }
    // Both places of table 1 with a panel and an NC file of `bytes` bytes each
    // (written here: the documents do not generate their own).
    TJobListForm2* TwoPanels(int bytes1 = 100, int bytes2 = 100) {
        TJobListForm2* list = MakeJobList();
        list->Places().SetAutoGenerate(false);
        int row = 0;
        for (int bytes : {bytes1, bytes2}) {
            row = row == 0 ? 1 : 3;
            TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
            list->SetDocument(row, doc);
            if (bytes > 0) {
                const std::string nc = Demo("nc/Prg" + list->GetPlace(row)->Edge.Name + ".SPF");
                std::filesystem::create_directories(Demo("nc"));
                std::string text = "; part\r\n";
                while (int(text.size()) < bytes - 5) text += "G1 X1\r\n";
                text.resize(size_t(bytes - 5), ';');
                text += "RET\r\n";
                WriteFileAtomic(nc, text);
                doc->Nc().SetLastNcTextName(nc);
            }
        }
        return list;
    }
    // Both panels (place 1's with the comment), table 1 running, and a folder
    // where the log file should be, so that the log takes no line; the log's
    // name in `log`.
    TJobListForm2* TwoPanelsWithoutALog(std::string& log, const std::string& comment = std::string()) {
        TJobListForm2* list = TwoPanels();
        if (!comment.empty()) list->GetDocument(1)->ItemPlatte()->SetShortComment(comment);
        log = MakeAbsolutePath("production.log", BaseDir);
        std::filesystem::create_directories(log);
        list->Places().SetCount(1, 3);
        RequestTable1(*list);
        return list;
    }
    // Table 1 on, with the PLC asking for its program.
    void RequestTable1(TJobListForm2& list) {
        std::array<uint8_t, 40> bytes = list.PLC().StatusBytes;
        bytes[34] |= 1;  // 134.0
        list.SetPLCBytes(bytes);
        list.SampleTick();
        list.SetTableActive(1, true);  // builds the table's job and sends it
    }
    // A part of table 1 ends finished (bit 2) or aborted (3), with its
    // number: the control holds the bit until the station took the part.
    static std::array<uint8_t, 40> PartEnds(TJobListForm2& list, int byteNo, int bit) {
        std::array<uint8_t, 40> bytes = list.PLC().StatusBytes;
        const int shift = byteNo == 135 ? 4 : 0;
        const int number = ((bytes[37] >> shift) & 0x0F) % 15 + 1;
        bytes[37] = uint8_t((bytes[37] & ~(0x0F << shift)) | (number << shift));
        bytes[size_t(byteNo - 100)] |= uint8_t(1 << bit);
        list.SetPLCBytes(bytes);
        list.SampleTick();
        return bytes;
    }
    // The part is taken once it is on the disk; then the control lets go of it.
    void Part(TJobListForm2& list, int byteNo, int bit) {
        std::array<uint8_t, 40> bytes = PartEnds(list, byteNo, bit);
        ASSERT_TRUE(test::PumpUntil([&] {
            list.SampleTick();
            return list.PLC().PartTaken(byteNo - 133);
        }));
        bytes[size_t(byteNo - 100)] &= uint8_t(~(1 << bit));
        list.SetPLCBytes(bytes);
        list.SampleTick();
        ASSERT_FALSE(list.PLC().PartTaken(byteNo - 133));
        // what the writers found has been told
        ASSERT_TRUE(test::PumpUntil([&] { return list.Run().LogSettled(); }));
    }
    // A part that ends while its lines cannot be written: it stays with the
    // control, and the writers' failure has been told.
    void HeldPart(TJobListForm2& list, int byteNo, int bit) {
        PartEnds(list, byteNo, bit);
        ASSERT_TRUE(test::PumpUntil([&] { return list.Run().LogSettled(); }));
        list.SampleTick();
        ASSERT_FALSE(list.PLC().PartTaken(byteNo - 133));
    }
    // The waiting part is taken once the next second's write tried again; then the control lets go of it.
    void TakenAtLast(TJobListForm2& list, int byteNo, int bit) {
        list.PLCWriteTick();
        ASSERT_TRUE(test::PumpUntil([&] {
            list.SampleTick();
            return list.PLC().PartTaken(byteNo - 133);
        }));
        std::array<uint8_t, 40> bytes = list.PLC().StatusBytes;
        bytes[size_t(byteNo - 100)] &= uint8_t(~(1 << bit));
        list.SetPLCBytes(bytes);
        list.SampleTick();
        ASSERT_TRUE(test::PumpUntil([&] { return list.Run().LogSettled(); }));
    }
    std::shared_ptr<RecordingLink> recording_;
    std::shared_ptr<IDdeManager> saved_;
};

TEST_F(JobRun, MainProgramCallsEachSubprogram) {
    ExtCallThreshold = 1000;
    TJobListForm2* list = TwoPanels(1000, 1001);  // exactly the threshold, and one byte more
    ASSERT_EQ(list->GetPlaceCount(), 3);
    RequestTable1(*list);
    EXPECT_TRUE(list->PLC().ProgramReady(1));
    EXPECT_EQ(recording_->copies, (std::vector<std::string>{"SPF PrgS1.SPF T", "SPF XPrgS3.SPF C",
                                                             "MPF KORVANE_A.MPF T"}));
    std::string mpf;
    ReadExistingFile(list->Run().MainProgramFile(1), mpf, -1);
    EXPECT_EQ(mpf, "CALL \"/_N_SPF_DIR/_N_PrgS1_SPF\"\r\nEXTCALL \"/_N_SPF_DIR/_N_XPrgS3_SPF\"\r\nM30\r\n");
    EXPECT_TRUE(FileExists(Demo("nc/XPrgS3.SPF")));
    // Place bits of table 1's stops (codes 1 and 3) and the table's active bit.
    EXPECT_EQ(list->PLC().OperatorBytes()[0], 0x05);
    EXPECT_EQ(list->PLC().OperatorBytes()[2], 0x03);
    ExtCallThreshold = 50000;
}

TEST_F(JobRun, NothingIsSentWithoutItsPrograms) {
    // A table without panels: only M30, nothing transferred, no ready bit.
    TJobListForm2* list = MakeJobList();
    RequestTable1(*list);
    std::string mpf;
    ReadExistingFile(list->Run().MainProgramFile(1), mpf, -1);
    EXPECT_EQ(mpf, "M30\r\n");
    EXPECT_TRUE(recording_->copies.empty());
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    list->SetTableActive(1, false);
    FreeJobList();

    // A panel whose program was never written is not sent as an empty one:
    // the send is refused, naming the panel and its place rather than a file
    // that is not there, before the table's other subprogram goes out.
    list = TwoPanels(100, 0);
    RequestTable1(*list);
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    EXPECT_TRUE(recording_->copies.empty());
    EXPECT_NE(list->MessageText().find("EDGES (S3): ihr NC-Programm wurde nicht geschrieben"), std::string::npos)
        << list->MessageText();
    EXPECT_EQ(list->MessageText().find("PrgS3.SPF"), std::string::npos) << list->MessageText();
    EXPECT_FALSE(FileExists(Demo("ldf/PrgS3.SPF")));
    list->SetTableActive(1, false);
    FreeJobList();

    // A panel whose generation failed is not sent either: its side drillings
    // find no tool while the horizontal drilling unit is switched off.
    list = MakeJobList();
    TMaschDef* def = CurrentMachine()->Def();
    std::vector<TPlaceDef*> sideways;
    for (int p = 1; p <= def->PlaceCount(); ++p)
        if (def->PlaceByNr(p)->Direction != 0) sideways.push_back(def->PlaceByNr(p));
    ASSERT_FALSE(sideways.empty());
    for (TPlaceDef* p : sideways) p->Enabled = 0;
    TSelkDoc* failed = list->LoadDocument(Ldf("EDGES.LDF"));
    list->SetDocument(1, failed);
    ASSERT_TRUE(failed->Nc().HasErrors());
    ASSERT_FALSE(failed->Nc().LastNcTextName().empty());
    recording_->copies.clear();
    RequestTable1(*list);
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    EXPECT_TRUE(recording_->copies.empty());
    EXPECT_NE(list->MessageText().find(failed->Nc().LastNcTextName()), std::string::npos) << list->MessageText();
    list->SetTableActive(1, false);
    for (TPlaceDef* p : sideways) p->Enabled = 1;
    FreeJobList();

    // A refused transfer: the file is named and the ready bit stays clear.
    recording_->copies.clear();
    recording_->acceptCopies = false;
    list = TwoPanels();
    RequestTable1(*list);
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    EXPECT_NE(list->MessageText().find("PrgS1.SPF konnte nicht"), std::string::npos) << list->MessageText();
}

// A refused transfer names the file in the station's language.
TEST_F(JobRun, ARefusedTransferIsToldInTheStationsLanguage) {
    ChangeLanguage("English");
    recording_->acceptCopies = false;
    TJobListForm2* list = TwoPanels();
    RequestTable1(*list);
    ChangeLanguage("Deutsch");
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    EXPECT_NE(list->MessageText().find("PrgS1.SPF could not be transferred"), std::string::npos)
        << list->MessageText();
}

// A panel whose program lacks an operation is never sent, whatever the reason
// the operation was left out: the send stops before anything reaches the
// control, and the operator is told the panel, the item and why.
TEST_F(JobRun, APanelWhoseProgramLacksAnOperationIsNotSent) {
    struct Case {
        const char* what;
        int32_t code;
        std::function<void(TItemBohrung&)> spoil;
        bool goodPanelFirst;  // a complete panel on the table's first place
        bool optimizeTable;   // one program for the whole table
    };
    const Case cases[] = {
        {"no tool drills it", 4, [](TItemBohrung& d) { d.Diameter()->SetValue(77); }, false, false},
        {"its priority overflows the sort key", 12, [](TItemBohrung& d) { d.SetPriority(100000000); }, false, false},
        {"behind a complete panel", 4, [](TItemBohrung& d) { d.Diameter()->SetValue(77); }, true, false},
        {"in the table's one program", 12, [](TItemBohrung& d) { d.SetPriority(100000000); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording_->copies.clear();
        TJobListForm2* list = MakeJobList();
        if (c.optimizeTable) list->Places().SetOptimizeTable(true);
        list->Places().BeginUpdate();
        if (c.goodPanelFirst) list->SetDocument(1, list->LoadDocument(Ldf("SEITE.LDF")));
        TSelkDoc* doc = list->LoadDocument(Ldf("SEITE.LDF"));
        auto* odd = new TItemBohrung();
        doc->AddItem(odd);
        odd->Info = "Beschlag";
        odd->Pos()->SetRef(Vektor(300, 150, 0));
        odd->Diameter()->SetValue(8);
        odd->Depth()->SetValue(5);
        c.spoil(*odd);
        const int row = c.goodPanelFirst ? 3 : 1;
        list->SetDocument(row, doc);
        list->Places().EndUpdate();  // generates what was marked
        ASSERT_EQ(odd->ItemError, c.code);
        RequestTable1(*list);
        EXPECT_FALSE(list->PLC().ProgramReady(1));
        EXPECT_TRUE(recording_->copies.empty());
        const std::string message = list->MessageText();
        EXPECT_NE(message.find("SEITE (" + list->GetPlace(row)->Edge.Name + ")"), std::string::npos) << message;
        EXPECT_NE(message.find("Beschlag"), std::string::npos) << message;
        EXPECT_NE(message.find(ItemErrorText(c.code)), std::string::npos) << message;
        list->SetTableActive(1, false);
        if (c.optimizeTable) list->Places().SetOptimizeTable(false);
        FreeJobList();
    }
}

// EDGES mirrored in X on S2 (table D): a side drilling faces a direction the
// machine has no unit for. The place shows it as soon as the program is
// generated; when the PLC asks for the table, the operator is told once, in
// words, which panel on which place cannot be made and why, and the table goes
// off instead of being asked again for ever.
TEST_F(JobRun, APanelThatCannotBeMadeOnItsPlaceSwitchesItsTableOff) {
    TJobListForm2* list = MakeJobList();
    ASSERT_EQ(list->GetPlace(2)->Edge.Name, "S2");
    ASSERT_EQ(list->Places().TableOf(2), 2);
    list->SetMirrorX(2, true);
    TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
    list->SetDocument(2, doc);  // generates its program
    ASSERT_FALSE(doc->Nc().Generating());
    ASSERT_TRUE(doc->Nc().NcIncomplete());

    // the place: its cell in the grid and the panel on the table picture
    const std::string why = list->Places().PlaceProblem(2);
    EXPECT_NE(why.find("EDGES (S2)"), std::string::npos) << why;
    EXPECT_NE(why.find(ItemErrorText(2)), std::string::npos) << why;
    QTableWidgetItem* cell = list->Grid()->item(1, jcPlace);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->toolTip().toStdString(), why);
    EXPECT_EQ(cell->background().color(), QColor(Qt::red));
    EXPECT_TRUE(list->Places().PlaceProblem(1).empty());
    EXPECT_EQ(list->Grid()->item(0, jcPlace)->background().style(), Qt::NoBrush);
    TFRect box;
    ASSERT_TRUE(list->Picture().PanelBox(2, box));
    const QImage picture = list->Picture().RenderTable(640, 480);
    TPoint centre;
    ASSERT_TRUE(list->Picture().View().WorldToScreen(Vektor((box.P0.x + box.P1.x) / 2, (box.P0.y + box.P1.y) / 2, 0), centre));
    EXPECT_EQ(QColor(picture.pixel(centre.X, centre.Y)), QColor(Qt::red));

    // the PLC asks for table 2's program
    std::array<uint8_t, 40> bytes = list->PLC().StatusBytes;
    bytes[35] |= 1;  // 135.0
    list->SetPLCBytes(bytes);
    list->SampleTick();
    list->SetTableActive(2, true);
    EXPECT_FALSE(list->PLC().ProgramReady(2));
    EXPECT_TRUE(recording_->copies.empty());
    const std::string message = list->MessageText();
    for (const std::string& words : {std::string("Tisch D"), std::string("EDGES (S2)"), std::string("Bohrung"),
                                     ItemErrorText(2)})
        EXPECT_NE(message.find(words), std::string::npos) << words << " in " << message;
    EXPECT_EQ(message.find("TItem"), std::string::npos) << message;
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(2); })) << message;
    EXPECT_FALSE(list->GetSoftKey(0, 3)->Down());
    EXPECT_EQ(list->PLC().OperatorBytes()[3] & 0x03, 0);  // neither active nor ready towards the PLC

    // said once, and written to the error log once
    const std::string log = test::ReadFile(ExceptLogFileName());
    EXPECT_EQ(test::CountOf(log, "EDGES (S2)"), 1) << log;
    EXPECT_TRUE(recording_->copies.empty());
}

// The demo machine without its tool-change and drilling cycles (T M6 changes,
// drilling moves): the side drillings of EDGES cannot be drilled.
class JobRunWithoutCycles : public JobRun {
protected:
    void PatchDemo() override {
        JobRun::PatchDemo();
        Patch("conf/DEMO840D.INI", "CHANGETOOLPOS=TOOLCHANGE\r\n", "");
        Patch("conf/DEMO840D.INI", "BORINGVER=BORING\r\n", "");
    }
};

// Its program would lack the holes: the job list refuses the panel and tells
// the operator the item and that no drilling cycle is set.
TEST_F(JobRunWithoutCycles, EdgesWithoutADrillingCycleIsNotSent) {
    TJobListForm2* list = MakeJobList();
    TSelkDoc* doc = list->LoadDocument(Ldf("EDGES.LDF"));
    list->SetDocument(1, doc);  // generates its program
    ASSERT_FALSE(doc->Nc().Generating());
    EXPECT_TRUE(doc->Nc().NcIncomplete());
    RequestTable1(*list);
    EXPECT_FALSE(list->PLC().ProgramReady(1));
    EXPECT_TRUE(recording_->copies.empty());
    const std::string message = list->MessageText();
    EXPECT_NE(message.find("EDGES (" + list->GetPlace(1)->Edge.Name + ")"), std::string::npos) << message;
    EXPECT_NE(message.find(ItemErrorText(kFailNoDrillCycle)), std::string::npos) << message;
    EXPECT_NE(message.find("BORINGVER"), std::string::npos) << message;
}

TEST_F(JobRun, FinishedSignalsCountLogAndSwitchOff) {
    TJobListForm2* list = TwoPanels();
    list->Places().SetCount(1, 2);
    list->Places().SetCount(3, 5);
    list->Places().SetCount(2, 4);  // an empty place of the other table: never counted
    RequestTable1(*list);
    ASSERT_TRUE(list->PLC().ProgramReady(1));
    Part(*list, 134, 2);
    EXPECT_EQ(list->Places().GetCount(1), 1);
    EXPECT_EQ(list->Places().GetCount(3), 4);
    EXPECT_TRUE(list->GetTableActive(1));
    // Aborted: a log line with 0, no count changes.
    Part(*list, 134, 3);
    EXPECT_EQ(list->Places().GetCount(1), 1);
    // The second part: place 1 reaches 0 and the table goes off 100 ms later.
    Part(*list, 134, 2);
    EXPECT_EQ(list->Places().GetCount(1), 0);
    EXPECT_EQ(list->Places().GetCount(3), 3);
    EXPECT_TRUE(list->GetTableActive(1));
    ASSERT_TRUE(test::PumpUntil([&] { return !list->GetTableActive(1); }));
    EXPECT_EQ(list->PLC().OperatorBytes()[2] & 0x03, 0);  // table active and ready cleared
    EXPECT_EQ(list->PLC().OperatorBytes()[0], 0);         // place bits cleared
    // The log: two finished lines per part, two aborted lines, in order.
    TStringList log;
    log.LoadFromFile(MakeAbsolutePath("production.log", BaseDir));
    ASSERT_EQ(log.Count(), 6);
    const std::vector<std::string> first = SplitJobLine(log[0]);
    EXPECT_EQ(first[1], "1");  // the place's code
    EXPECT_EQ(ExtractFileName(first[2]), "EDGES.LDF");
    EXPECT_EQ(first[11], "1");
    EXPECT_EQ(SplitJobLine(log[2])[11], "0");
    EXPECT_EQ(SplitJobLine(log[3])[11], "0");
    EXPECT_EQ(list->Places().GetCount(2), 0);
}

// A part whose lines the log does not take stays with the control, neither
// counted nor told taken, and the operator hears why; the next second's write
// tries again, and once the log takes the lines the part is taken.
TEST_F(JobRun, ALogThatCannotBeWrittenLeavesThePartWithTheControlUntilItCan) {
    std::string log;
    TJobListForm2* list = TwoPanelsWithoutALog(log);
    HeldPart(*list, 134, 2);
    EXPECT_EQ(list->Run().PendingLogLines(), 2);
    EXPECT_EQ(list->Places().GetCount(1), 3);
    EXPECT_NE(list->MessageText().find("production.log"), std::string::npos) << list->MessageText();
    EXPECT_NE(list->MessageText().find("Tisch A"), std::string::npos) << list->MessageText();
    std::filesystem::remove(log);
    TakenAtLast(*list, 134, 2);
    EXPECT_EQ(list->Places().GetCount(1), 2);
    Part(*list, 134, 2);
    EXPECT_EQ(list->Run().PendingLogLines(), 0);
    TStringList lines;
    lines.LoadFromFile(log);
    EXPECT_EQ(lines.Count(), 4);  // no finished part went unlogged
}

// The disk the log lies on fills up with 136 bytes left in the log's last
// page: the part finished meanwhile stays with the control and the operator
// is told why; it is logged on a line of its own once there is room again,
// and the parts after it follow, whole and in order.
class JobRunFullDisk : public JobRun, public ::testing::WithParamInterface<const char*> {};

TEST_P(JobRunFullDisk, PartsFinishedOnAFullDiskAreLoggedWholeAndInOrder) {
    const bool tmpfs = std::string(GetParam()) == "tmpfs";
    const std::string folder = Demo("fulldisk");
    std::filesystem::create_directories(folder);
    std::unique_ptr<test::SmallTmpfs> fs;
    if (tmpfs) {
        fs = std::make_unique<test::SmallTmpfs>(folder);
        if (!fs->ok()) GTEST_SKIP() << fs->why();
    }
    const std::string log = folder + "/production.log";
    Ini->WriteString("Joblist", "LogFile", log);
    const std::string earlier = std::string(4096 - 136 - 2, 'x') + "\r\n";
    WriteFileAtomic(log, earlier);

    TJobListForm2* list = TwoPanels();
    list->SetDocument(3, nullptr);  // one panel: one line per part
    list->Places().SetCount(1, 5);
    RequestTable1(*list);
    ASSERT_TRUE(list->PLC().ProgramReady(1));
    TItemPlatte& panel = *list->GetDocument(1)->ItemPlatte();
    // a line longer than the 136 bytes left, as the shop's lines are
    auto comment = [](int n) { return "part " + std::to_string(n) + ": Unterschrank links mit Schubkasten, Blende und Sockel"; };
    auto part = [&](int n) {
        panel.SetShortComment(comment(n));
        Part(*list, 134, 2);
    };
    auto held = [&](int n) {
        panel.SetShortComment(comment(n));
        HeldPart(*list, 134, 2);
    };
    {
        std::unique_ptr<test::FileSizeLimit> limit;
        if (tmpfs) {
            ASSERT_TRUE(fs->Fill());
        } else {
            limit = std::make_unique<test::FileSizeLimit>(off_t(earlier.size() + 136));
        }
        held(1);
        EXPECT_EQ(list->Run().PendingLogLines(), 1);
        std::string bytes;
        ReadExistingFile(log, bytes, -1);
        EXPECT_EQ(bytes, earlier) << "nothing of a line that did not fit";
        // the system's reason in the station's language
        const int code = tmpfs ? ENOSPC : EFBIG;
        const std::string why = SystemErrorText(code, std::strerror(code));
        EXPECT_NE(list->MessageText().find("production.log: " + why), std::string::npos) << list->MessageText();
        if (tmpfs) {
            ASSERT_TRUE(fs->GiveBack());
        }
    }
    TakenAtLast(*list, 134, 2);
    part(2);
    part(3);
    EXPECT_EQ(list->Run().PendingLogLines(), 0);
    std::string bytes;
    ReadExistingFile(log, bytes, -1);
    ASSERT_EQ(bytes.substr(0, earlier.size()), earlier);
    TStringList lines;
    lines.SetText(TTextCoding(TTextKind::ProductionLog).DecodeLines(bytes.substr(earlier.size())));
    ASSERT_EQ(lines.Count(), 3) << bytes.substr(earlier.size());
    for (int i = 0; i < 3; ++i) {
        const std::vector<std::string> f = SplitJobLine(lines[i]);
        ASSERT_EQ(f.size(), 13u) << lines[i];
        EXPECT_EQ(f[12], comment(i + 1));
        EXPECT_EQ(f[11], "1");
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, JobRunFullDisk, ::testing::Values("filesizelimit", "tmpfs"),
                         [](const auto& info) { return std::string(info.param); });

// Lines the log never took are not lost with the job list: they go to the
// error log (the part stays with the control, taken at the next start).
TEST_F(JobRun, LinesTheLogNeverTookGoToTheErrorLogAtTheEnd) {
    std::string log;
    TJobListForm2* list = TwoPanelsWithoutALog(log, "kept in the error log");
    HeldPart(*list, 134, 2);
    ASSERT_EQ(list->Run().PendingLogLines(), 2);
    std::string before;
    ReadExistingFile(ExceptLogFileName(), before, -1);
    FreeJobList();
    std::string after;
    ReadExistingFile(ExceptLogFileName(), after, -1);
    ASSERT_GE(after.size(), before.size());
    EXPECT_EQ(test::CountOf(after.substr(before.size()), "kept in the error log"), 1);
    // why, in the station's words
    const std::string said = TTextCoding(TTextKind::ErrorLog).DecodeLines(after.substr(before.size()));
    EXPECT_EQ(test::CountOf(said, SystemErrorText(EISDIR)), 2) << said;
}

TEST(CupPositionProgram, RailsAndPodsOfTheCupList) {
    TStringList cups;
    cups.Add("1.1=100 50*");
    cups.Add("1.2=100 80");
    EXPECT_EQ(CupPositionProgram(cups, TVektor{10, 20, 0}).Text(),
              "InitRails\r\nNewRailPos[1]=110.000\r\nNewPodPos[1,3]=70.000\r\nNewPodPos[1,2]=100.000\r\nMoveRails\r\n");
    // A rail without a marked line keeps its pods; rails outside 1..12 are left out.
    cups.Add("2.1=400 60");
    cups.Add("13.1=500 60*");
    EXPECT_EQ(CupPositionProgram(cups, TVektor{}).Count(), 6);
    EXPECT_EQ(CupPositionProgram(TStringList(), TVektor{}).Count(), 0);
}

}  // namespace
}  // namespace kv
