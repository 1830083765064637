// Writing a whole workpiece program: pre-selection, the operations through the
// machine's dispatch, operations whose data cannot be written left out and
// reported, saving inside the NC folder, cancelling.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/m_840dext.h"
#include "machine/nc_contour.h"
#include "machine/nc_data.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::Joined;
using test::PostEnv;

template <class Op>
Op* Chosen(Op* op, int place, std::initializer_list<int> places, int32_t item) {
    op->ItemRef = item;
    return test::ChooseAt(op, place, places);
}

TNC_VB* Vertical(TVektor at, int32_t item, int place) {
    auto* op = new TNC_VB;
    op->Init(at, 0, 0, 8, 10);
    op->SetSide(0);
    return Chosen(op, place, {place}, item);
}

// A saw cut tilted by some degrees (30 unless said) on the face the operation lies on.
class TiltedCut : public TNC_Obj {
public:
    explicit TiltedCut(Extended tilt = 30) : tilt_(tilt) { Discard = 0; }
    void WriteTo(TMachine& machine) override { AsMachX(machine).WriteOperation(*this); }
    void DoWrite(TMachine& machine) override {
        TNC_Obj::DoWrite(machine);
        machine.StraightCut(StartPoint, EndPoint, 0, tilt_, 100, 100, ToolPlace(), 0, 0, 0, 2, PlaceSet());
    }

private:
    Extended tilt_;
};

// A drilling into face 1 by the side spindle (place 6), tilted by slope degrees.
TNC_HB* SideDrilling(int32_t item, Extended slope = 0) {
    auto* op = new TNC_HB;
    op->Init(TVektor{0, 100, 9.5}, 0, 0, 0, 20, slope, GradFromFace(1), 8, 9.5);
    op->SetSide(1);
    return Chosen(op, 6, {6}, item);
}

// Cancels the program it belongs to when it is written.
class Canceller : public TNC_Obj {
public:
    explicit Canceller(TNC_WP& wp) : wp_(wp) { Discard = 0; }
    void WriteTo(TMachine&) override { wp_.Cancel(); }

private:
    TNC_WP& wp_;
};

struct Program {
    TNC_WP wp;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> reports;
    Program() {
        wp.OnError = [this](int32_t ref, int32_t sub, int32_t code) { reports.emplace_back(ref, sub, code); };
        wp.SetName("PROG");
    }
};

TEST(Emit, BadDataLeavesOneOperationOut) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "LASER=LASER\r\n"});
    e.panel.Length = 600;
    e.panel.Width = 400;
    e.panel.Thickness = 19;
    m->Panel().BindWorkpiece(&e.panel);
    Program p;
    auto* text = new TNC_Txt(TVektor{10, 20, 0}, 0, {"M8"});
    text->ItemRef = 1;
    text->CollectToolPositions(m.get());
    text->ChooseToolPos(text->FirstToolPos());
    p.wp.AddOp(text);
    p.wp.AddOp(Vertical(TVektor{100, 50, 0}, 2, 3));
    p.wp.AddOp(Vertical(TVektor{150, 50, 0}, 3, 8));  // a place without transmission
    auto* cup = new TNC_Sauger;
    cup->Init(TVektor{200, 100, 0});
    cup->ItemRef = 4;
    p.wp.AddOp(cup);
    auto* through = new TNC_DB;
    through->Init(TVektor{300, 100, 0}, 0, 0, 0, 8, 5);
    through->SetSide(0);
    p.wp.AddOp(Chosen(through, 3, {3}, 5));
    auto* cut = new TiltedCut;
    cut->Init(TVektor{100, 0, 9}, 0, 0, 0);
    cut->EndPoint = TVektor{100, 0, 9};
    cut->SetSide(1);  // tilted cuts are made on the top face only
    p.wp.AddOp(Chosen(cut, 7, {7}, 6));
    p.wp.AddOp(Vertical(TVektor{400, 100, 0}, 7, 4));

    p.wp.Emit(*m);

    const std::string program =
        "%_N_PROG_MPF\n;$PATH=/_N_MPF_DIR/\n; PROG\n; " + VersionText +
        "\nM8\n"
        "N10 SETDRILLS(101,1,3,4000,100,50,2,,2,,,1); T 101\nN20 G0 X100 Y50\nN30 G0 Z2\nN40 G1 Z-10 F2000\n"
        "N50 G0 Z2\n"
        // the through drilling takes the panel's thickness as its depth
        "N60 G0 X300 Y100\nN70 G1 Z-19 F2000\nN80 G0 Z2\n"
        "N90 SETDRILLS(102,1,3,4000,400,100,2,,2,,,2); T 102\nN100 G0 X400\nN110 G1 Z-10 F2000\nN120 G0 Z2\n"
        "N130 M30\n";
    EXPECT_EQ(Joined(m->Lines()), program);
    EXPECT_EQ(Joined(m->CupPosLines()), "LASER(200,100)\n");
    using R = std::tuple<int32_t, int32_t, int32_t>;
    EXPECT_EQ(p.reports, (std::vector<R>{R{3, 0, kFailBadData}, R{6, 0, kFailBadData}}));
    // Saved under the NC folder, as written.
    std::string saved;
    ASSERT_TRUE(ReadExistingFile(e.env.Path("nc/PROG.MPF"), saved, -1));
    std::string crlf = program;
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");
    EXPECT_EQ(saved, crlf);
}

// An operation counts as written only where the machine wrote it. One that
// the machine's settings give no way to write is taken back whole (its tool
// change too) and reported with the reason, whether its writer says why or
// leaves no text at all; the program lacks it and says so.
TEST(Emit, WhatTheMachineCannotWriteIsReportedWithItsReason) {
    const struct {
        const char* what;
        const char* cycles;
        bool ownSpindle;  // the side spindle changes like a tool
        std::function<TNC_Obj*()> make;
        int32_t code;
    } kCases[] = {
        {"side drilling by the drilling head, no drilling cycle", "", false, [] { return SideDrilling(1); },
         kFailNoDrillCycle},
        {"side drilling by its own spindle, no drilling cycle", "", true, [] { return SideDrilling(1); },
         kFailNoDrillCycle},
        {"drilling head without a selection call", "SETDRILLS=\r\nBORINGVER=BV\r\n", false,
         [] { return Vertical(TVektor{100, 50, 0}, 1, 3); }, kFailNoSpindleCall},
        {"side drilling tilted below 45 degrees", "BORINGVER=BV\r\n", false, [] { return SideDrilling(1, -50); },
         kFailNotWritten},
        {"saw tilted beyond 70 degrees", "", false,
         [] {
             auto* cut = new TiltedCut(80);
             cut->Init(TVektor{100, 0, 5}, 0, 0, 0);
             cut->EndPoint = TVektor{300, 0, 5};
             cut->SetSide(0);
             return Chosen(cut, 7, {7}, 1);
         },
         kFailNotWritten},
        {"probe", "", false,
         [] {
             auto* probe = new TNC_Tast;
             probe->Init(TVektor{100, 50, 0});
             return Chosen(probe, 1, {1}, 1);
         },
         kFailNotWritten},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        PostEnv e;
        auto m = e.Machine({.Cycles = c.cycles});
        if (c.ownSpindle) m->Def()->HeadByNr(2)->HeadType = 0;
        e.panel.Length = 600;
        e.panel.Width = 400;
        e.panel.Thickness = 19;
        m->Panel().BindWorkpiece(&e.panel);
        Program p;
        p.wp.AddOp(c.make());
        p.wp.Emit(*m);
        using R = std::tuple<int32_t, int32_t, int32_t>;
        EXPECT_EQ(p.reports, (std::vector<R>{R{1, 0, c.code}}));
        EXPECT_EQ(p.wp.FirstOp()->FailureCode, c.code);
        EXPECT_EQ(Joined(m->Lines()), "%_N_PROG_MPF\n;$PATH=/_N_MPF_DIR/\n; PROG\n; " + VersionText + "\nN10 M30\n");
    }
}

// The cut at a strip's end and the corner between strips write no text on these
// posts by design: a panel with an edge strip is not refused for them.
TEST(Emit, EdgeStripCutsAndCornersAreNotReportedForWritingNothing) {
    PostEnv e;
    auto m = e.Machine({});
    m->Panel().BindWorkpiece(&e.panel);
    Program p;
    auto* cut = new TNC_Kappen;
    cut->Init(TVektor{100, 0, 0}, 0, 0, 0);
    cut->SetSide(0);
    p.wp.AddOp(Chosen(cut, 7, {7}, 1));
    auto* corner = new TNC_EckenRadius;
    corner->Init(TVektor{100, 50, 0}, 0, 0, 0);
    corner->SetSide(0);
    p.wp.AddOp(Chosen(corner, 7, {7}, 2));
    p.wp.Emit(*m);
    EXPECT_TRUE(p.reports.empty());
    for (TNC_Obj* op = p.wp.FirstOp(); op; op = op->Next()) EXPECT_EQ(op->FailureCode, 0);
}

TEST(Emit, SpindleSettingsThatCannotBeWritten) {
    const struct {
        const char* what;
        const char* system;
        int toolPlaceNr;  // of place 5, the 5 mm drill
    } kCases[] = {
        {"no spindle words", "UseCorrection=1\r\nMaxBitSpindle=0\r\n", 103},
        {"drill offset out of range", "UseCorrection=1\r\n", 50},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        PostEnv e;
        auto m = e.Machine({.System = c.system});
        m->Def()->PlaceByNr(5)->SetToolPlaceNr(c.toolPlaceNr);
        m->Panel().BindWorkpiece(&e.panel);
        Program p;
        p.wp.AddOp(Vertical(TVektor{100, 50, 0}, 1, 5));
        p.wp.Emit(*m);
        ASSERT_EQ(p.reports.size(), 1u);
        EXPECT_EQ(std::get<2>(p.reports[0]), kFailBadData);
        EXPECT_EQ(p.wp.FirstOp()->FailureCode, kFailBadData);
        EXPECT_EQ(m->Lines()[m->Lines().Count() - 1], "N10 M30");
    }
}

TEST(Emit, CancelledProgramIsNotSaved) {
    PostEnv e;
    auto m = e.Machine();
    m->Panel().BindWorkpiece(&e.panel);
    Program p;
    p.wp.AddOp(Vertical(TVektor{100, 50, 0}, 1, 3));
    p.wp.AddOp(new Canceller(p.wp));
    p.wp.AddOp(Vertical(TVektor{200, 50, 0}, 3, 3));
    p.wp.Emit(*m);
    EXPECT_TRUE(m->ProgramOpen());
    EXPECT_FALSE(std::filesystem::exists(e.env.Path("nc/PROG.MPF")));
}

TEST(Emit, ProgramThatCannotBeSavedFails) {
    PostEnv e;
    auto m = e.Machine();
    e.env.WriteFile("nc", "a file where the NC folder should be");
    m->Panel().BindWorkpiece(&e.panel);
    Program p;
    p.wp.AddOp(Vertical(TVektor{100, 50, 0}, 1, 3));
    EXPECT_THROW(p.wp.Emit(*m), EProgramFileError);
}

TEST(Emit, ProgramNamesStayInTheNcFolder) {
    PostEnv e;
    auto m = e.Machine();
    const std::string folder = IncludeTrailingPathDelimiter(m->NcPath());
    for (const char* name : {"../../x/PANEL", "C:\\JOBS\\PANEL", "PANEL"}) {
        SCOPED_TRACE(name);
        m->BeginProgram(name);
        EXPECT_EQ(m->ProgramFile(), folder + "PANEL.MPF");
    }
    m->BeginProgram("PANEL.spf");
    EXPECT_EQ(m->ProgramFile(), folder + "PANEL.spf");
    EXPECT_THROW(m->BeginProgram(".."), EProgramFileError);
    EXPECT_THROW(m->BeginProgram(""), EProgramFileError);
    EXPECT_THROW(m->BeginProgram("A-1"), EProgramFileError) << "never rewritten into A_1";
    EXPECT_THROW(m->BeginProgram("PANEL.S F"), EProgramFileError) << "the kept extension is checked too";
}

TEST(Emit, OperationsWithoutToolAndCupsThroughTheDispatch) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "LASER=LASER\r\n"});
    m->Panel().BindWorkpiece(&e.panel);
    m->BeginProgram("P");
    m->WriteHeader("P");
    const int header = m->Lines().Count();
    TNC_VB none;  // no chosen position: the guarded routine writes nothing
    none.Init(TVektor{1, 2, 0}, 0, 0, 8, 10);
    none.WriteTo(*m);
    TNC_Tast probe;  // selects its tool, writes nothing
    probe.Init(TVektor{1, 2, 0});
    Chosen(&probe, 1, {1}, 1)->WriteTo(*m);
    EXPECT_EQ(m->Tools().Tool().PlaceNr, 1);
    EXPECT_EQ(m->Lines().Count(), header);
    TNC_Sauger cup;  // always written, without a place
    cup.Init(TVektor{5, 6, 0});
    cup.WriteTo(*m);
    EXPECT_EQ(Joined(m->CupPosLines()), "LASER(5,6)\n");
    EXPECT_TRUE(cup.HasTool());
    cup.CollectToolPositions(m.get());
    EXPECT_EQ(cup.FirstToolPos(), nullptr);
    EXPECT_EQ(cup.FailureCode, 0);
}

}  // namespace
}  // namespace kv
