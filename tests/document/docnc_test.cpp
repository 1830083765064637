// NC generation from the document: at once and on the worker, the same program
// either way, a change during a run, batches, cancelling, failing jobs, error
// marks on items, and a document freed while its job waits.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "foundation/executor.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "items/itemlist.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/jobthread.h"
#include "machine/maschine.h"
#include "machine/multitool.h"
#include "machine/nc_base.h"
#include "machine/txncgen.h"
#include "tests/document/doc_env.h"
#include "tests/foundation/patience.h"
#include "tests/machine/nc_count.h"

namespace kv::test {
namespace {

class DocNcTest : public DocEnv {
protected:
    void SetUp() override {
        DocEnv::SetUp();
        pump_ = std::make_shared<TPumpExecutor>();
        previous_ = SetMainExecutor(pump_);
        previousDisplay_ = SetExceptionDisplay([this](const std::string& m) { shown_.push_back(m); });
    }
    void TearDown() override {
        DoneGlobalJobThread();
        SetExceptionDisplay(previousDisplay_);
        SetMainExecutor(previous_);
        DocEnv::TearDown();
    }
    // Works off the worker's notices until the document has no generation.
    bool Settle(TSelkDoc& doc) {
        return pump_->PumpUntil([&] { return !doc.Nc().Generating() && !doc.Nc().Generator(); }, kPatienceMs);
    }
    std::string Program(const TSelkDoc& doc) {
        std::string s;
        EXPECT_TRUE(ReadExistingFile(doc.Nc().LastNcTextName(), s, -1)) << doc.Nc().LastNcTextName();
        return s;
    }
    // The program of a demo panel, generated at once or on the worker, with
    // whether items were marked.
    std::string Generate(const std::string& panel, bool threaded, bool& errors) {
        UseNcThreads = threaded;
        TSelkDoc doc;
        EventLog log;
        log.Attach(doc);
        doc.Files().LoadFromFile(Demo(panel));
        doc.Nc().GenerateProgram();
        EXPECT_TRUE(Settle(doc));
        EXPECT_EQ(log.Count("nc"), 1) << panel;
        errors = doc.Nc().HasErrors();
        return Program(doc);
    }

    std::shared_ptr<TPumpExecutor> pump_;
    std::shared_ptr<IMainExecutor> previous_;
    TExceptionDisplay previousDisplay_;
    std::vector<std::string> shown_;
};

// A hole of 77 mm: no tool of the demo machine drills that.
TItemBohrung* AddUndrillableHole(TSelkDoc& doc) {
    auto* odd = new TItemBohrung();
    doc.AddItem(odd);
    odd->Pos()->SetRef(Vektor(300, 300, 0));
    odd->Diameter()->SetValue(77);
    odd->Depth()->SetValue(5);
    return odd;
}

TEST_F(DocNcTest, WithoutThreadsTheProgramIsAnnouncedBeforeGenerateReturns) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    EventLog log;
    log.Attach(doc);
    doc.Nc().SetAutoGenerate(true);  // starts at once
    const std::vector<std::string> gen = [&] {
        std::vector<std::string> v;
        for (const auto& e : log.events)
            if (e == "gen+" || e == "gen-" || e == "nc") v.push_back(e);
        return v;
    }();
    EXPECT_EQ(gen, (std::vector<std::string>{"gen+", "gen-", "nc"}));
    EXPECT_FALSE(doc.Nc().NcInvalid());
    EXPECT_FALSE(doc.Nc().Generating());
    EXPECT_EQ(doc.Nc().Generator(), nullptr);
    EXPECT_EQ(ExtractFileName(doc.Nc().LastNcTextName()).substr(0, 5), "SEITE");
    EXPECT_NE(Program(doc).find("M30"), std::string::npos);
}

TEST_F(DocNcTest, TheDemoPanelsGiveTheSameProgramAtOnceAndOnTheWorker) {
    for (const char* panel : {"ldf/SEITE.LDF", "ldf/ALLITEMS.LDF", "ldf/EDGES.LDF", "ldf/CLAMPING.LDF"}) {
        SCOPED_TRACE(panel);
        bool errorsOnce = false, errorsWorker = false;
        const std::string once = Generate(panel, false, errorsOnce);
        const std::string worker = Generate(panel, true, errorsWorker);
        EXPECT_NE(once.find("M30"), std::string::npos);
        EXPECT_EQ(once, worker);
        EXPECT_EQ(errorsOnce, errorsWorker);
        EXPECT_FALSE(errorsOnce);  // every operation has its tool on the demo machine
    }
}

// The holes a panel's drilling items hand to the generator: how many, and how
// many of each item, all of them and those on a side face.
struct TItemHoles {
    int total = 0;
    std::map<int32_t, int> ofItem, sideOfItem;
    int Of(int32_t item) const {
        const auto i = ofItem.find(item);
        return i == ofItem.end() ? 0 : i->second;
    }
};

TItemHoles HolesOfItems(TSelkDoc& doc) {
    TxNcGen records;
    doc.ItemPlatte()->Draw(TDrawTarget(&records));
    TItemHoles holes;
    records.Reset();
    for (TxParRec r; records.GetNext(r);) {
        if (r.RecType != rtDrilling) continue;
        ++holes.total;
        ++holes.ofItem[r.ItemId];
        if (std::fabs(r.Normal.z) < 0.5) ++holes.sideOfItem[r.ItemId];
    }
    return holes;
}

// Every hole the demo panels' drilling items hand to the generator is drilled
// by the generated program, as its 840D text tells, and no item of a demo
// panel is marked: the demo machine has a tool for everything they ask, the
// side drillings of EDGES included (its horizontal drilling unit).
TEST_F(DocNcTest, TheDemoPanelsDrillEveryHoleOfTheirItems) {
    struct Case {
        const char* panel;
        int holes, drilled;
    };
    for (const Case& c : {Case{"ldf/SEITE.LDF", 33, 33}, Case{"ldf/EDGES.LDF", 9, 9}, Case{"ldf/ALLITEMS.LDF", 22, 22},
                          Case{"ldf/CLAMPING.LDF", 0, 0}}) {
        SCOPED_TRACE(c.panel);
        TSelkDoc doc;
        doc.Files().LoadFromFile(Demo(c.panel));
        const TItemHoles holes = HolesOfItems(doc);
        EXPECT_EQ(holes.total, c.holes);
        doc.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(doc));
        const int drilled = test::CountDrillings(Program(doc));
        EXPECT_EQ(drilled, c.drilled);
        int marked = 0;
        for (TItemBase* item : *doc.ItemPlatte()->Items())
            if (item->ItemError != 0) {
                ADD_FAILURE() << "item " << item->Id() << " reports code " << item->ItemError;
                marked += holes.Of(static_cast<int32_t>(item->Id()));
            }
        EXPECT_EQ(drilled + marked, holes.total);
        EXPECT_FALSE(doc.Nc().HasErrors());
    }
}

// Holes a program drills by plain moves: a feed straight down along Z and at
// once back up (a contour's plunge goes on cutting).
int DrilledByMoves(const std::string& program) {
    std::vector<std::string> blocks;
    std::stringstream in(program);
    for (std::string line; std::getline(in, line);) blocks.push_back(test::BlockText(line));
    int holes = 0;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        if (blocks[i].rfind("G1 Z", 0) == 0 && blocks[i].find_first_of("XY") == std::string::npos &&
            blocks[i + 1].rfind("G0 Z", 0) == 0)
            ++holes;
    return holes;
}

// The demo machine without its tool-change and drilling cycles: tools change
// with T M6, vertical holes are drilled by plain moves, and nothing drills a
// side face.
class DocNcWithoutCyclesTest : public DocNcTest {
protected:
    void PatchDemo() override {
        Patch("conf/DEMO840D.INI", "CHANGETOOLPOS=TOOLCHANGE\r\n", "");
        Patch("conf/DEMO840D.INI", "BORINGVER=BORING\r\n", "");
    }
};

// Every hole of EDGES is either drilled by its program or reported on its item
// with the reason, and a program that lacks holes counts as incomplete.
TEST_F(DocNcWithoutCyclesTest, HolesThatCannotBeDrilledAreReportedOnTheirItems) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/EDGES.LDF"));
    const TItemHoles holes = HolesOfItems(doc);
    ASSERT_EQ(holes.total, 9);
    ASSERT_FALSE(holes.sideOfItem.empty());
    doc.Nc().GenerateProgram();
    ASSERT_TRUE(Settle(doc));
    int marked = 0;
    for (TItemBase* item : *doc.ItemPlatte()->Items()) {
        const int32_t id = static_cast<int32_t>(item->Id());
        if (holes.sideOfItem.count(id)) {
            EXPECT_EQ(item->ItemError, kFailNoDrillCycle) << "item " << id;
        }
        if (item->ItemError != 0) marked += holes.Of(id);
    }
    EXPECT_EQ(DrilledByMoves(Program(doc)) + marked, holes.total);
    EXPECT_TRUE(doc.Nc().NcIncomplete());
    EXPECT_TRUE(doc.Nc().HasErrors());
}

TEST_F(DocNcTest, AChangeDuringARunBringsExactlyOneMoreGeneration) {
    UseNcThreads = true;
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    EventLog log;
    log.Attach(doc);
    doc.Nc().SetAutoGenerate(true);
    ASSERT_TRUE(doc.Nc().Generating());  // queued on the worker
    doc.Params()->SetValue("Sockel", "150");
    doc.RecalcDisplay();
    doc.SetModified(true);
    doc.Placement().SetPosRotate(90);
    ASSERT_TRUE(Settle(doc));
    EXPECT_EQ(log.Count("gen+"), 2);
    EXPECT_EQ(log.Count("gen-"), 2);
    EXPECT_EQ(log.Count("nc"), 1);  // the first result was thrown away
    EXPECT_FALSE(doc.Nc().NcInvalid());
    EXPECT_NE(Program(doc).find("BORING(150,"), std::string::npos);  // the changed panel
}

TEST_F(DocNcTest, ABatchHoldsGenerationBack) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    EventLog log;
    log.Attach(doc);
    doc.Nc().SetNcInvalid(true);
    doc.Nc().SetAddBatch(true);
    doc.Nc().GenerateProgram();
    EXPECT_TRUE(doc.Nc().NcInvalid());
    EXPECT_EQ(log.Count("gen+"), 0);
    doc.Nc().SetAutoGenerate(true);
    EXPECT_EQ(log.Count("gen+"), 0);
    doc.Nc().SetAddBatch(false);
    EXPECT_EQ(log.Count("gen+"), 1);
    EXPECT_EQ(log.Count("nc"), 1);
}

TEST_F(DocNcTest, WithoutAPanelItemOnlyTheInvalidFlagIsCleared) {
    TSelkDoc doc;
    doc.SetItemPanel(nullptr);
    ASSERT_EQ(doc.ItemPanel(), nullptr);
    EventLog log;
    log.Attach(doc);
    doc.Nc().SetNcInvalid(true);
    doc.Nc().GenerateProgram();
    EXPECT_FALSE(doc.Nc().NcInvalid());
    EXPECT_EQ(log.Count("gen+"), 0);
}

TEST_F(DocNcTest, TurningAutoGenerateOffCancelsTheRun) {
    UseNcThreads = true;
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
    EventLog log;
    log.Attach(doc);
    doc.Nc().SetAutoGenerate(true);
    ASSERT_TRUE(doc.Nc().Generating());
    doc.Nc().SetAutoGenerate(false);
    ASSERT_TRUE(Settle(doc));
    EXPECT_EQ(log.Count("gen-"), 1);
    EXPECT_EQ(log.Count("nc"), 0);
}

TEST_F(DocNcTest, AFailingJobNeverLeavesTheDocumentGenerating) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        UseNcThreads = threaded;
        TSelkDoc doc;
        doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
        EventLog log;
        log.Attach(doc);
        // A lone drilling has no panel record: the generator refuses it.
        auto lone = std::make_unique<TItemBohrung>();
        doc.OnGetGeneratorItem = [&](TSelkDoc*) -> TItemBase* { return lone.get(); };
        doc.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(doc));
        EXPECT_EQ(log.Count("gen-"), 1);
        EXPECT_EQ(log.Count("nc"), 0);
        EXPECT_FALSE(shown_.empty());  // the failure was shown
        shown_.clear();
        // The next generation runs normally.
        doc.OnGetGeneratorItem = nullptr;
        doc.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(doc));
        EXPECT_EQ(log.Count("nc"), 1);
    }
}

TEST_F(DocNcTest, AnItemThatCannotDrawItselfLeavesTheProgramInvalid) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    auto* row = static_cast<TItemLochreihe*>(doc.ItemPlatte()->Items()->First());
    row->Count()->SetValue(10000000);  // far above what a row may hold
    EventLog log;
    log.Attach(doc);
    EXPECT_THROW(doc.Nc().GenerateProgram(), Exception);
    EXPECT_FALSE(doc.Nc().Generating());
    EXPECT_EQ(doc.Nc().Generator(), nullptr);
    EXPECT_TRUE(doc.Nc().NcInvalid());
    EXPECT_EQ(log.Count("gen+"), 1);
    EXPECT_EQ(log.Count("gen-"), 1);
    row->Count()->SetValue(14);
    doc.Nc().GenerateProgram();
    EXPECT_EQ(log.Count("nc"), 1);
}

// A panel whose name the control cannot take is refused with its name and the
// reason, and never overwrites the program of a name that looks alike.
TEST_F(DocNcTest, APanelNameTheControlCannotTakeIsRefused) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        UseNcThreads = threaded;
        shown_.clear();
        for (const char* name : {"ldf/A_1.LDF", "ldf/A-1.LDF"})
            std::filesystem::copy_file(Demo("ldf/SEITE.LDF"), Demo(name),
                                       std::filesystem::copy_options::overwrite_existing);
        TSelkDoc alike;
        alike.Files().LoadFromFile(Demo("ldf/A_1.LDF"));
        alike.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(alike));
        ASSERT_EQ(alike.Nc().LastNcTextName(), Demo("nc/A_1.MPF"));
        const std::string kept = Program(alike);

        TSelkDoc doc;
        EventLog log;
        log.Attach(doc);
        doc.Files().LoadFromFile(Demo("ldf/A-1.LDF"));
        doc.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(doc));
        EXPECT_EQ(log.Count("nc"), 0) << "no program";
        ASSERT_EQ(shown_.size(), 1u);
        // the demo station speaks German
        EXPECT_NE(shown_[0].find("Das Teil \"A-1\""), std::string::npos) << shown_[0];
        EXPECT_NE(shown_[0].find("\"-\" darf in einem Programmnamen der Steuerung nicht stehen"), std::string::npos)
            << shown_[0];
        EXPECT_EQ(Program(alike), kept) << "A_1's program is untouched";
        EXPECT_FALSE(doc.Nc().Generating());
        EXPECT_EQ(doc.Nc().Generator(), nullptr);
    }
}

// A generation that writes no program leaves the document naming none: the
// job list would otherwise hold back or send the program named.
TEST_F(DocNcTest, AGenerationThatWritesNoProgramLeavesNoProgramName) {
    struct Case {
        const char* what;
        std::function<void(TSelkDoc&)> spoil;
    };
    auto lone = std::make_unique<TItemBohrung>();  // no panel record: the generator refuses it
    const Case cases[] = {
        {"a name the control cannot take", [](TSelkDoc& d) { d.Nc().SetNCFileName(".."); }},
        {"a panel program without a panel record",
         [&](TSelkDoc& d) { d.OnGetGeneratorItem = [&](TSelkDoc*) -> TItemBase* { return lone.get(); }; }},
    };
    for (bool threaded : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (threaded ? ", on the worker" : ", at once"));
            UseNcThreads = threaded;
            shown_.clear();
            TSelkDoc doc;
            doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
            doc.Nc().SetNCFileName("A_5");
            doc.Nc().GenerateProgram();
            ASSERT_TRUE(Settle(doc));
            ASSERT_EQ(doc.Nc().LastNcTextName(), Demo("nc/A_5.MPF"));

            c.spoil(doc);
            doc.Nc().GenerateProgram();
            ASSERT_TRUE(Settle(doc));
            EXPECT_EQ(shown_.size(), 1u) << "the refusal is shown";
            EXPECT_EQ(doc.Nc().LastNcTextName(), "");
            EXPECT_EQ(doc.Nc().SaugerPosProg().Count(), 0);
            EXPECT_TRUE(FileExists(Demo("nc/A_5.MPF"))) << "A_5's program stays where it is";

            // Another document refused after it names none either.
            TSelkDoc other;
            other.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
            doc.OnGetGeneratorItem = nullptr;
            doc.Nc().SetNCFileName("A_5");
            doc.Nc().GenerateProgram();
            ASSERT_TRUE(Settle(doc));
            ASSERT_EQ(doc.Nc().LastNcTextName(), Demo("nc/A_5.MPF"));
            c.spoil(other);
            other.Nc().GenerateProgram();
            ASSERT_TRUE(Settle(other));
            EXPECT_EQ(other.Nc().LastNcTextName(), "");
            EXPECT_EQ(doc.Nc().LastNcTextName(), Demo("nc/A_5.MPF"));
        }
}

// The control does not tell a_1 from A_1: a panel named a_1 never writes over
// A_1's program and never names a file it did not write, while A_1 still
// writes over its own.
TEST_F(DocNcTest, NamesThatDifferOnlyInCaseNeverShareAProgram) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        UseNcThreads = threaded;
        shown_.clear();
        TSelkDoc upper;
        upper.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
        upper.Nc().SetNCFileName("A_1");
        upper.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(upper));
        ASSERT_EQ(upper.Nc().LastNcTextName(), Demo("nc/A_1.MPF"));
        const std::string kept = Program(upper);

        TSelkDoc lower;
        EventLog log;
        log.Attach(lower);
        lower.Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));  // another panel, another program
        lower.Nc().SetNCFileName("a_1");
        lower.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(lower));
        EXPECT_EQ(log.Count("nc"), 0);
        EXPECT_EQ(lower.Nc().LastNcTextName(), "");
        EXPECT_FALSE(FileExists(Demo("nc/a_1.MPF")));
        EXPECT_EQ(Program(upper), kept) << "A_1's program is untouched";
        ASSERT_EQ(shown_.size(), 1u);
        // the demo station speaks German
        EXPECT_NE(shown_[0].find("Das Teil \"a_1\" kann kein NC-Programm werden: es w"), std::string::npos)
            << shown_[0];
        EXPECT_NE(shown_[0].find("\"" + Demo("nc/A_1.MPF") + "\""), std::string::npos) << shown_[0];

        shown_.clear();
        upper.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(upper));
        EXPECT_TRUE(shown_.empty()) << shown_.front();
        EXPECT_EQ(upper.Nc().LastNcTextName(), Demo("nc/A_1.MPF")) << "the same name writes over its own program";
        std::filesystem::remove(Demo("nc/A_1.MPF"));
    }
}

TEST_F(DocNcTest, AnOperationWithoutAToolMarksItsItem) {
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        UseNcThreads = threaded;
        TSelkDoc doc;
        doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
        TItemBohrung* odd = AddUndrillableHole(doc);
        doc.Nc().GenerateProgram();
        ASSERT_TRUE(Settle(doc));
        EXPECT_TRUE(doc.Nc().HasErrors());
        EXPECT_NE(odd->ItemError, 0);
        auto* first = doc.ItemPlatte()->Items()->First();
        EXPECT_EQ(first->ItemError, 0);
        doc.Nc().GenerateProgram();  // a new run clears the marks first
        ASSERT_TRUE(Settle(doc));
        EXPECT_TRUE(doc.Nc().HasErrors());
    }
}

// Ways an operation can be left out of the program for reasons beyond the tool
// search: each must mark its item with a text, end the generation and leave
// the document free to generate again, at once and on the worker. The item is
// shown in a tree, as the editor shows it.
TEST_F(DocNcTest, AnOperationLeftOutForBadDataEndsTheGenerationCleanly) {
    struct Case {
        const char* what;
        int32_t code;
        std::function<void(TItemBohrung&)> spoil;
        std::function<void()> mend;
    };
    const std::string workList = Path("CYCLIC.DAT");
    const Case cases[] = {
        {"a value that is not a number", 12,
         [](TItemBohrung& d) { d.Depth()->SetValue(std::numeric_limits<double>::quiet_NaN()); }, [] {}},
        {"a priority that overflows the sort key", 12, [](TItemBohrung& d) { d.SetPriority(100000000); }, [] {}},
        {"a place without transmission", 12,
         [](TItemBohrung&) {
             TMaschDef* def = CurrentMachine()->Def();
             for (int p = 1; p <= def->PlaceCount(); ++p) def->PlaceByNr(p)->SetTransmission(0);
         },
         [] {
             TMaschDef* def = CurrentMachine()->Def();
             for (int p = 1; p <= def->PlaceCount(); ++p) def->PlaceByNr(p)->SetTransmission(1);
         }},
        {"a recipe that leads back to its own tool", 13,
         [&](TItemBohrung& d) {
             // Tool number 2 is the router; its recipe asks for tool number 2 again.
             WriteFileAtomic(workList, "[2]\r\nCount=1\r\n1=Again\r\n[Again]\r\nTooltype=2\r\n");
             OpenWorkList(workList);
             d.Tooltype()->SetValue(2);
             d.Diameter()->SetValue(10);
         },
         [] { DoneWorkList(); }},
    };
    std::string shown;
    int node = 0;
    TreeNodeTextHook = [&](void* n, const std::string& text) {
        if (n == &node) shown = text;
    };
    for (const Case& c : cases)
        for (bool threaded : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (threaded ? ", on the worker" : ", at once"));
            UseNcThreads = threaded;
            TSelkDoc doc;
            doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
            EventLog log;
            log.Attach(doc);
            auto* odd = new TItemBohrung();
            doc.AddItem(odd);
            odd->Pos()->SetRef(Vektor(300, 300, 0));
            odd->Diameter()->SetValue(8);
            odd->Depth()->SetValue(5);
            odd->SetTreeNode(&node);
            c.spoil(*odd);
            for (int run = 1; run <= 2; ++run) {
                SCOPED_TRACE(run);
                shown.clear();
                ASSERT_NO_THROW(doc.Nc().GenerateProgram());
                ASSERT_TRUE(Settle(doc));
                EXPECT_EQ(log.Count("gen+"), run);
                EXPECT_EQ(log.Count("gen-"), run);
                EXPECT_FALSE(doc.Nc().Generating());
                EXPECT_EQ(doc.Nc().Generator(), nullptr);
                EXPECT_EQ(odd->ItemError, c.code);
                EXPECT_EQ(shown, "Bohrung #" + std::to_string(odd->Priority) + " : " + ItemErrorText(c.code));
                EXPECT_TRUE(doc.Nc().HasErrors());
                EXPECT_TRUE(doc.Nc().NcIncomplete());
                bool reported = false;
                for (const TNcFailure& f : doc.Nc().NcFailures())
                    reported = reported || (f.ItemId == int32_t(odd->Id()) && f.Code == c.code);
                EXPECT_TRUE(reported);
                EXPECT_TRUE(shown_.empty()) << shown_.front();
                shown_.clear();
            }
            EXPECT_FALSE(CurrentMachine()->NcBusy());
            odd->SetTreeNode(nullptr);
            c.mend();
        }
    TreeNodeTextHook = nullptr;
}

// What the job list reads before it sends a program: the failures of the last
// generation, kept when the marks are cleared, and reset by the next run.
TEST_F(DocNcTest, TheLastGenerationTellsWhatItsProgramLacks) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    EXPECT_FALSE(doc.Nc().NcIncomplete());  // nothing generated yet
    doc.Nc().GenerateProgram();
    EXPECT_FALSE(doc.Nc().NcIncomplete());
    EXPECT_TRUE(doc.Nc().NcFailures().empty());
    TItemBohrung* odd = AddUndrillableHole(doc);
    doc.Nc().GenerateProgram();
    ASSERT_EQ(doc.Nc().NcFailures().size(), 1u);
    EXPECT_EQ(doc.Nc().NcFailures()[0].ItemId, int32_t(odd->Id()));
    EXPECT_EQ(doc.Nc().NcFailures()[0].Code, odd->ItemError);
    EXPECT_FALSE(doc.Nc().NcGenerationFailed());
    // Clearing the marks does not make the program on disk complete.
    doc.Nc().ClearErrors();
    doc.Nc().SetHasErrors(false);
    EXPECT_TRUE(doc.Nc().NcIncomplete());
    odd->Diameter()->SetValue(8);
    doc.Nc().GenerateProgram();
    EXPECT_FALSE(doc.Nc().NcIncomplete());
    // A run that is cancelled does not write the whole program either (it
    // is still waiting for the machine when the cancel comes).
    UseNcThreads = true;
    const int owner = 0;
    ASSERT_TRUE(CurrentMachine()->TryAcquireNcBusy(&owner));
    doc.Nc().GenerateProgram();
    doc.Nc().CancelGeneration();
    ASSERT_TRUE(Settle(doc));
    CurrentMachine()->ReleaseNcBusy(&owner);
    EXPECT_TRUE(doc.Nc().NcGenerationFailed());
    EXPECT_TRUE(doc.Nc().NcIncomplete());
}

TEST_F(DocNcTest, ADocumentFreedWhileItsJobWaitsIsNotCalledBack) {
    UseNcThreads = true;
    auto doc = std::make_unique<TSelkDoc>();
    doc->Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
    int finished = 0;
    doc->OnNotifyGeneration = [&](TObject*, bool v) { finished += !v; };
    doc->Nc().GenerateProgram();
    ASSERT_TRUE(doc->Nc().Generating());
    doc.reset();
    EXPECT_TRUE(pump_->PumpUntil([] { return GlobalJobThread().PendingJobs() == 0; }, kPatienceMs));
    pump_->Pump();
    EXPECT_EQ(finished, 0);
    // The machine is free again for the next document.
    TSelkDoc next;
    next.Files().LoadFromFile(Demo("ldf/EDGES.LDF"));
    next.Nc().GenerateProgram();
    EXPECT_TRUE(Settle(next));
    EXPECT_FALSE(CurrentMachine()->NcBusy());
}

}  // namespace
}  // namespace kv::test
