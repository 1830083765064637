// The 840D post-processor: each writer called on a fixture machine, its
// blocks compared with the expected text.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/kv_common.h"
#include "machine/m_840dext.h"
#include "machine/nc_data.h"
#include "machine/nc_pocket.h"
#include "tests/foundation/seeded.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::Joined;
using test::PostEnv;
using test::PostSettings;
using test::Written;

constexpr Extended U = kUnsetValue;

std::string Lines(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\n";
    return s;
}

TEST(Post840D, NumTextHasThreeDecimalsWithoutTrailingZeros) {
    PostEnv e;
    auto m = e.Machine();
    const struct {
        Extended v;
        const char* text;
    } kCases[] = {{0.0004L, "0"}, {-0.0004L, "0"}, {2.0L, "2"},          {2.5L, "2.5"},     {1.23456L, "1.235"},
                  {-0.25L, "-0.25"}, {3.000L, "3"}, {999999.9L, "999999.9"}, {-0.0016L, "-0.002"}, {120, "120"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m->NumText(c.v), c.text);
    }
}

// NumText's own rounding agrees with Format's, which rounds like Delphi.
TEST(Post840D, NumTextAgreesWithFormat) {
    PostEnv e;
    auto m = e.Machine();
    auto reference = [](Extended x) {
        if (std::fabs(x) < 0.001L) return std::string("0");
        std::string s = Format("%.3f", {x});
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s == "-0" ? std::string("0") : s;
    };
    test::TSeededUniform rng{12};
    auto wide = [](test::TSeededUniform& g) { return g.Real(-20000, 20000); };
    auto halves = [](test::TSeededUniform& g) { return g.Int(-2000000, 2000000); };
    for (int i = 0; i < 20000; ++i) {
        const Extended values[] = {wide(rng), halves(rng) * 0.0005L, halves(rng) * 0.001L,
                                   std::ldexp(static_cast<Extended>(wide(rng)), -static_cast<int>(rng.Int(0, 39))),
                                   std::ldexp(static_cast<Extended>(wide(rng)), static_cast<int>(rng.Int(0, 39)))};
        for (Extended v : values) ASSERT_EQ(m->NumText(v), reference(v)) << static_cast<double>(v);
    }
}

TEST(Post840D, ProgramFrame) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m, "PANEL");
    m->WriteBlock("G0 X1");
    m->WriteBlock("", "only a comment");
    m->EndProgram();
    EXPECT_EQ(Joined(m->Lines()), "%_N_PANEL_MPF\n;$PATH=/_N_MPF_DIR/\n; PANEL\n; " + VersionText +
                                      "\nN10 G0 X1\n; only a comment\nN20 M30\n");
    EXPECT_EQ(ExtractFileName(m->ProgramFile()), "PANEL.MPF");

    // A subprogram returns; block numbers follow STEPINIT and STEPSIZE.
    auto sub = e.Machine({.Prog = "STEPINIT=100\r\nSTEPSIZE=5\r\n", .Extended = false});
    e.Open(*sub, "SUB.spf");
    sub->WriteBlock("G0 X1");
    sub->EndProgram();
    EXPECT_TRUE(sub->IsSubprogram());
    EXPECT_EQ(Joined(sub->Lines()), "%_N_SUB_MPF\n;$PATH=/_N_MPF_DIR/\n; SUB.spf\n; " + VersionText +
                                        "\nN105 G0 X1\nN110 RET\n");

    // On the control PC the header has no program-name lines.
    SinumerikMode = true;
    auto pc = e.Machine({.Extended = false});
    e.Open(*pc, "PANEL");
    EXPECT_EQ(pc->Lines()[0], "; PANEL");
    SinumerikMode = false;
}

TEST(Post840D, TitleWithALineBreakStaysOneCommentLine) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    m->BeginProgram("PANEL");
    m->WriteHeader("PANEL\r\nM30");
    EXPECT_EQ(m->Lines()[2], "; PANEL  M30");
    EXPECT_EQ(m->Lines().Count(), 4);
}

// A comment never blocks a program: a title naming a panel of a folder of any
// letters, and a tool's name, are written with the letters the control's code
// page lacks as their escapes, the others as they are, and the program saved.
TEST(Post840D, ACommentTheControlCannotHoldIsWrittenEscaped) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    const std::string title = "/data/\u041F\u043E\u043B\u043A\u0430/d\u00EDl_\u0159/K\xFC" "che/PANEL";
    e.Open(*m, title);
    m->WriteBlock("G0 X1", "Fr\u00E4ser \u00D8 12 \U0001F600");
    m->EndProgram();
    // a byte that is no UTF-8 stays that byte in the file
    EXPECT_EQ(m->Lines()[2], "; /data/\\U+041F\\U+043E\\U+043B\\U+043A\\U+0430/d\u00EDl_\\U+0159/K\u00FC" "che/PANEL");
    EXPECT_EQ(m->Lines()[4], "N10 G0 X1; Fr\u00E4ser \u00D8 12 \\U+D83D\\U+DE00");
    m->SaveProgram();
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(m->ProgramFile(), bytes, -1));
    EXPECT_NE(bytes.find("; /data/\\U+041F\\U+043E\\U+043B\\U+043A\\U+0430/d\xEDl_\\U+0159/K\xFC" "che/PANEL\r\n"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(ExtractFileName(m->ProgramFile()), "PANEL.MPF");
}

TEST(Post840D, WorkOffsetBeforeTheHeaderIsWrittenAfterTheVersion) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "SETOFFSET=OFFS\r\nPANELPARAMS=PANEL\r\nINITPROGRAM=INIT\r\n"});
    e.panel.Origin = TVektor{10, 20, 0};
    e.Open(*m, "P1");
    EXPECT_EQ(Joined(m->Lines()), Lines({"%_N_P1_MPF", ";$PATH=/_N_MPF_DIR/", "; P1", ("; " + VersionText).c_str(),
                                        "N10 INIT", "N20 PANEL(1,1,600,400,19,10,20,0)", "N30 OFFS(1,10,20,19,100)"}));
}

TEST(Post840D, ModalWordsAndToolChanges) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SelectTool(1, 0);
    auto w = Written(*m, [&] {
        m->ChangeTool(1, 0, TVektor{100, 50, 30}, 0);
        m->RapidMove(-1, 100, 50, 30, U);
        m->RapidMove(-1, 100, 50, 30, U);  // already there: nothing
        m->FeedMove(1, 100, 200, 50, -5, U);
        m->FeedMove(1, 100, 300, 50, -5, U);  // G41 and F are modal
        m->RapidMove(-1, 300, 50, 10, U);
        m->FeedMove(-1, 100, 300, 60, -5, U);  // F again after a rapid move
        m->ChangeTool(1, 0, TVektor{}, 0);     // the tool in the spindle: nothing
        m->SelectTool(2, 0);
        m->ChangeTool(2, 0, TVektor{}, 0);  // same tool, other edge
    });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 Z30", "N20 T5 M6", "N30 S12000 M3", "N40 D1", "N50 TCARR=0",
                                "N60 G0 X100 Y50 Z30", "N70 G1 G41 X200 Z-5 F5000", "N80 G1 X300", "N90 G0 Z10",
                                "N100 G1 Y60 Z-5 F5000", "N110 D2 S12000; Router 10"}));
    EXPECT_THROW(m->CorrectionWord(3), ERangeError);
    try {
        m->CorrectionWord(-2);
    } catch (const ERangeError& x) {
        EXPECT_EQ(x.Message(), "range error");
    }
}

TEST(Post840D, StopsBeforeAToolChange) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "STOPTOOLS=M05\r\nSTOPDRILLS=STOPDR\r\n", .Extended = false});
    e.Open(*m);
    m->SelectTool(1, 0);
    m->ChangeTool(1, 0, TVektor{}, 0);
    auto w = Written(*m, [&] {
        m->SelectTool(7, 0);
        m->ChangeTool(7, 0, TVektor{0, 0, 50}, 0);
    });
    EXPECT_EQ(Joined(w), Lines({"N60 M05", "N70 G0 Z50", "N80 T7 M6", "N90 S6000 M3", "N100 D1", "N110 TCARR=0"}));
}

TEST(Post840D, CAxisWordsWithAndWithoutCorrection) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SelectTool(2, 0);
    m->ChangeTool(2, 0, TVektor{0, 0, 50}, 0);
    auto w = Written(*m, [&] {
        m->RapidMove(-1, 0, 0, 0, 0);
        m->FeedMove(1, 100, 10, U, U, kPi);  // half a turn under G41: -180
        m->FeedMove(2, 100, 20, U, U, 0);    // and back under G42: +180
        m->FeedMove(0, 100, 30, U, U, kPi / 2);
        m->FeedMove(-1, 100, 40, U, U, kPi / 2);  // C unchanged: no word
    });
    EXPECT_EQ(Joined(w), Lines({"N60 G0 X0 Y0 Z0 C=DC(0)", "N70 G1 G41 X10 C=IC(-180) F5000",
                                "N80 G1 G42 X20 C=IC(180)", "N90 G1 G40 X30 C=DC(90)", "N100 G1 X40"}));
    // A place without a C axis writes no C words.
    m->SelectTool(1, 0);
    EXPECT_EQ(m->CAxisText(0, 45), "");
}

TEST(Post840D, HoodIndexFollowsTheHeight) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "SETHOOD0=HOOD0\r\nSETHOOD1=HOOD1\r\n",
                        .Other = "[HoodPos]\r\n0=50\r\n1=100\r\n",
                        .Extended = false});
    e.Open(*m);
    m->SelectTool(8, 0);  // no hood position of its own
    m->MutableState().HoodAuto = true;
    const Extended z0 = m->Tools().ToolOffset().z;
    EXPECT_EQ(m->HoodWord(z0 + 75), " HOOD1");
    EXPECT_EQ(m->HoodWord(z0 + 75), "");
    EXPECT_EQ(m->HoodWord(z0 + 40), " HOOD0");
    EXPECT_EQ(m->HoodWord(z0 + 150), "");  // index 2 has no call: the index stays
    EXPECT_EQ(m->State().HoodIndex, 0);
    m->MutableState().HoodFrozen = true;
    EXPECT_EQ(m->HoodWord(z0 + 75), "");
}

TEST(Post840D, MainProgramParts) {
    PostEnv e;
    e.env.WriteFile("MAIN.DEF", "A\r\n-\r\nB\r\nC\r\n- part 2\r\nD\r\n");
    auto m = e.Machine({.Global = "SafeZ=100\r\nMainProgDef=MAIN.DEF\r\n"});
    const char* const kParts[] = {"A\n", "B\nC\n", "D\n", ""};
    for (int n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        TStringList lines;
        m->WriteMainProgramPart(lines, n);
        EXPECT_EQ(Joined(lines), kParts[n]);
    }
}

TEST(Post840D, ToolChangeCallLayout) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "CHANGETOOLPOS=TOOL\r\n"});
    e.Open(*m);
    m->SelectTool(1, 0);
    auto w = Written(*m, [&] {
        m->WriteToolChange(5, 1, 2, 3, TVektor{100, 200, 30}, 0, 40);
        m->WriteToolChange(5, 1, 0, 3, TVektor{100, 200, 30}, 0, 40);
        m->Def()->PlaceByNr(1)->SetOemMode(1, 7);
        m->SelectTool(1, 0);
        m->WriteToolChange(5, 1, 2, 3, TVektor{100, 200, 30}, 0, 40);
        m->SelectTool(2, 0);  // a C axis: the control moves to its change point
        m->WriteToolChange(5, 2, 0, 3, TVektor{100, 200, 30}, 0, 40);
    });
    EXPECT_EQ(Joined(w), Lines({"N10 TOOL(5,1,3,12000,100,200,30,,40,-1,0,,,,,,2); Router 10",
                                "N20 TOOL(5,1,3,12000,100,200,30,,40,-1,0); Router 10",
                                "N30 TOOL(5,1,3,12000,100,200,30,,40,-1,0,,0,7,0,0,2); Router 10",
                                "N40 TOOL(5,2,3,12000,,,,,40,-1,0); Router 10"}));
}

TEST(Post840D, ContourStartAndEndWithCorrection) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SetCurrentFace(0);
    auto w = Written(*m, [&] {
        m->StartContour(100, 1, 100, 50, 0, 0, 10, false, 1, 0, 0, TPlaceSet());
        m->LineTo(1, 100, 300, 50, 10, U);
        m->EndContour(2, 0, 300, 50, 10, 0);
    });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 Z10", "N20 T5 M6", "N30 S12000 M3", "N40 D1", "N50 TCARR=0",
                                "N60 G0 X100.01 Y50.01", "N70 G0 Z10", "N80 G0 G41 X100 Y50", "N90 G0 Z2",
                                "N100 G1 Z-10 F2000", "N110 G1 X300 F5000", "N120 G0 Z9.99", "N130 G0 G40 Z10",
                                "N140 TRANS", "N150 ROT", "N160 MIRROR"}));
    EXPECT_FALSE(m->Tools().Plunge);

    // A start outside the panel plunges from the clearance height.
    auto outside = Written(*m, [&] { m->StartContour(100, 0, -50, 50, 0, 0, 10, false, 1, 0, 0, TPlaceSet()); });
    EXPECT_EQ(Joined(outside), Lines({"N170 G0 X-50 Y50", "N180 G0 Z10", "N190 G1 Z-10 F2000"}));
}

TEST(Post840D, ContourCycles) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "STARTKONTUR=SK\r\nENDKONTUR=EK\r\nAFTERKONTUR=AK\r\n", .Extended = false});
    e.Open(*m);
    m->SetCurrentFace(0);
    m->SelectTool(1, 0);
    m->ChangeTool(1, 0, TVektor{}, 0);
    m->Tools().SetToolChange(1, 0, 1, 5, TPlaceSet());
    auto w = Written(*m, [&] {
        m->StartContour(100, 2, 100, 50, 0, 0, 10, false, 1, 0, 0, TPlaceSet());
        m->LineTo(2, 100, 300, 50, 10, U);
        m->EndContour(1, 0, 300, 50, 10, 0);
    });
    // The next tool is the same: mode 1 does not stop the spindle.
    EXPECT_EQ(Joined(w), Lines({"N60 SK(100,50,-10,42,2000)", "N70 G1 X300 Z-10 F5000", "N80 EK(0)"}));
}

TEST(Post840D, ArcsPerFace) {
    const struct {
        int face;
        bool clockwise;
        const char* block;
    } kArcs[] = {
        {0, true, "G2 X20 Y10 I10 J0"},    {0, false, "G3 X20 Y10 I10 J0"},   {5, true, "G3 X20 Y10 I10 J0"},
        {5, false, "G2 X20 Y10 I10 J0"},   {1, true, "G3 Y20 Z-20 J10 K0"},   {1, false, "G2 Y20 Z-20 J10 K0"},
        {3, true, "G2 Y20 Z-20 J10 K0"},   {2, true, "G3 X20 Z-20 I10 K0"},   {4, true, "G2 X20 Z-20 I10 K0"},
        {4, false, "G3 X20 Z-20 I10 K0"},
    };
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SelectTool(1, 0);
    m->ChangeTool(1, 0, TVektor{}, 0);
    for (const auto& a : kArcs) {
        SCOPED_TRACE(a.block);
        m->SetCurrentFace(a.face);
        // From (10, 10, Z-10) about a centre 10 mm along the face's first axis.
        m->RapidMove(-1, 10, 10, -10, U);
        const bool sideYZ = a.face == 1 || a.face == 3, sideXZ = a.face == 2 || a.face == 4;
        const Extended endX = sideYZ ? 10 : 20, endY = sideXZ ? 10 : (sideYZ ? 20 : 10);
        const Extended endDepth = (sideYZ || sideXZ) ? 20 : 10;
        const Extended cx = sideYZ ? 10 : 20, cy = sideYZ ? 20 : 10;
        auto w = Written(*m, [&] {
            m->ArcTo(a.clockwise, 0, endX, endY, endDepth, U, cx, cy, 10, -1, -1, a.face);
        });
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0].substr(w[0].find(' ') + 1), a.block);
    }
}

TEST(Post840D, HelixAndShortArcs) {
    PostEnv e;
    auto m = e.Machine({.System = "UseCorrection=1\r\nMinArcDist=5\r\n", .Extended = false});
    e.Open(*m);
    m->SetCurrentFace(0);
    m->SelectTool(1, 0);
    m->ChangeTool(1, 0, TVektor{}, 0);
    m->RapidMove(-1, 0, 0, -10, U);
    auto w = Written(*m, [&] {
        // A helix down by 2 mm writes its Z and TURN=0.
        m->ArcTo(false, 0, 0, 0, 12, U, 20, 0, 12, -1, 100, 0);
        // A plain arc writes neither.
        m->ArcTo(false, 0, 40, 0, 12, U, 20, 0, 12, -1, 100, 0);
        // A short arc (chord 3, less than half a turn) is a straight move.
        m->ArcTo(false, 0, 43, 0, 12, U, 41.5, 2, 12, -1, 100, 0);
        // Full turns are never short.
        m->ArcTo(false, 2, 43, 0, 14, U, 41.5, 2, 14, -1, 100, 0);
    });
    EXPECT_EQ(Joined(w), Lines({"N70 G3 X0 Y0 Z-12 I20 J0 TURN=0 F5000", "N80 G3 X40 Y0 I20 J0", "N90 G1 X43",
                                "N100 G3 X43 Y0 Z-14 I-1.5 J2 TURN=2"}));
}

// On a place with a C axis a contour's full circle turns C once with the
// path's tangent; a pocket's C axis does not follow its path, so its arcs
// leave C where the pocket's start put it.
TEST(Post840D, PocketArcsLeaveTheCAxisWhereContoursTurnIt) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    auto pocket = std::make_unique<TNC_KT>();
    pocket->Init(TVektor{300, 200, 0}, 0, 5, 20, 0, 0);  // R 20, 5 deep, a ring
    pocket->SetSide(0);
    pocket->PassCount = 1;
    TRefList none;
    pocket->Prepare(none);
    test::ChooseAt(pocket.get(), 2);  // tool 5 on the edge with the C axis
    const auto w = Written(*m, [&] { pocket->WriteTo(*m); });
    int arcs = 0;
    for (const std::string& line : w) {
        const std::string block = line.substr(line.find(' ') + 1);
        if (block.rfind("G2 ", 0) != 0 && block.rfind("G3 ", 0) != 0) continue;
        ++arcs;
        EXPECT_EQ(block.find("C="), std::string::npos) << line;
    }
    EXPECT_GE(arcs, 2) << Joined(w);
    EXPECT_NE(Joined(w).find("C=DC("), std::string::npos) << "the start sets C";

    // A full circle of a contour, its C angle the tangent at start and end.
    m->SetCurrentFace(0);
    m->SetCAngle(0);
    m->StartContour(100, 0, 100, 50, 0, 0, 5, false, 2, 0, 0, TPlaceSet());
    const auto circle = Written(*m, [&] { m->ArcTo(true, 0, 100, 50, 5, 0, 120, 50, 5, -1, 100, 0); });
    ASSERT_EQ(circle.size(), 1u);
    EXPECT_NE(circle[0].find(" C=IC(-360) "), std::string::npos) << circle[0];
}

TEST(Post840D, DinLinesTakeThePosition) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    TNC_Txt text(TVektor{10, 20, 5}, 0, {"G1 X%x Y%Y Z%z", "  M8  "});
    auto w = Written(*m, [&] { m->WriteDinLines(text); });
    EXPECT_EQ(Joined(w), Lines({"G1 X10 Y20 Z-5", "M8"}));
}

TEST(Post840D, VerticalDrillingOnTheDemoMachine) {
    PostEnv e;
    auto m = e.Machine({.Kennung = "DEMO", .Extended = false});
    e.Open(*m, "ONEHOLE");
    TNC_VB hole;
    hole.Init(TVektor{100, 50, 0}, 0, 0, 8, 10);
    hole.SetSide(0);
    TRefList none;
    hole.Prepare(none);
    hole.CollectToolPositions(m.get());
    ASSERT_NE(hole.FirstToolPos(), nullptr);
    hole.ChooseToolPos(hole.FirstToolPos());
    EXPECT_EQ(hole.ToolPlace(), 1);
    auto w = Written(*m, [&] { hole.WriteTo(*m); });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 Z5", "N20 T1 M6", "N30 S4000 M3", "N40 D1", "N50 TCARR=0",
                                "N60 G0 X100 Y50", "N70 G0 Z2", "N80 G1 Z-10 F2000", "N90 G0 Z2"}));
}

// A drilling at a position with a chosen place set of the multi-spindle head.
std::unique_ptr<TNC_VB> Drilling(TVektor at, int place, std::initializer_list<int> places, int cycle = 0) {
    auto op = std::make_unique<TNC_VB>();
    op->Init(at, 0, 0, 8, 10);
    op->SetSide(0);
    op->Cycle = cycle;
    test::ChooseAt(op.get(), place, places);
    return op;
}

TEST(Post840D, MultiSpindleSelection) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    auto a = Drilling(TVektor{100, 50, 0}, 3, {3, 4});
    auto b = Drilling(TVektor{200, 50, 0}, 3, {3, 4});
    auto w = Written(*m, [&] {
        a->WriteTo(*m);
        b->WriteTo(*m);  // the same spindles: no new selection
    });
    EXPECT_EQ(Joined(w), Lines({"N10 SETDRILLS(101,1,3,4000,100,50,2,,2,,,3); T 101 102", "N20 G0 X100 Y50",
                                "N30 G0 Z2", "N40 G1 Z-10 F2000", "N50 G0 Z2", "N60 G0 X200",
                                "N70 G1 Z-10 F2000", "N80 G0 Z2"}));

    auto words = Written(*m, [&] {
        m->SelectTool(3, 0);
        m->WriteSetDrills(101, 1, {5, 1}, TVektor{}, 10, " 101 103");
    });
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], "N90 SETDRILLS(101,1,3,4000,0,0,0,,10,,,5,1); T 101 103");

    // Drill numbers below the face's first drill cannot be selected.
    EXPECT_THROW(m->SelectDrills(3, 150, TPlaceSet().set(3), 0, 0, 0, false), ENcDataError);
}

TEST(Post840D, SpindleWordsSplitByMaxBitSpindle) {
    PostEnv e;
    auto m = e.Machine({.System = "UseCorrection=1\r\nMaxBitSpindle=2\r\n"});
    e.Open(*m);
    m->SelectTool(3, 0);
    auto w = Written(*m, [&] { m->SelectDrills(3, 101, TPlaceSet().set(3).set(4).set(5), 0, 0, 0, true); });
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], "N10 SETDRILLS(101,1,3,4000,0,0,0,,0,,,3,1); T 101 102 103");
}

TEST(Post840D, DrillingCycles) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "BORING1=BOHR1\r\nBORINGVER=BV\r\n"});
    e.Open(*m);
    auto one = Drilling(TVektor{100, 50, 0}, 3, {3}, 1);
    auto other = Drilling(TVektor{150, 50, 0}, 3, {3}, 4);
    auto w = Written(*m, [&] {
        one->WriteTo(*m);
        other->WriteTo(*m);
    });
    EXPECT_EQ(Joined(w), Lines({"N10 SETDRILLS(101,1,3,4000,100,50,2,,2,,,1); T 101", "N20 BOHR1(100,50,2,0,12,2000)",
                                "N30 BV(150,50,2,0,12,2000,,,,,,,4,-1)"}));
}

// A horizontal drilling on face 1 at the panel's edge.
std::unique_ptr<TNC_HB> SideDrilling(Extended y, Extended slope = 0) {
    auto op = std::make_unique<TNC_HB>();
    op->Init(TVektor{0, y, 9.5}, 0, 0, 0, 20, slope, GradFromFace(1), 8, 9.5);
    op->SetSide(1);
    test::ChooseAt(op.get(), 6);
    return op;
}

TEST(Post840D, HorizontalDrillingsChain) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "BORINGVER=BV\r\n"});
    e.Open(*m);
    TNC_WP wp;
    TNC_HB* a = SideDrilling(100).release();
    TNC_HB* b = SideDrilling(150).release();
    wp.AddOp(a);
    wp.AddOp(b);
    auto w = Written(*m, [&] {
        a->WriteTo(*m);  // the next drilling continues: no retract
        b->WriteTo(*m);  // the same spindle: no new selection
    });
    EXPECT_EQ(Joined(w), Lines({"N10 SETDRILLS(160,1,3,4000,-2,100,7,,5,,,1); T 160",
                                "N20 BV(-2,100,-9.5,0,22,2000,,,,,,,0,-1)", "N30 BV(-2,150,-9.5,0,22,2000,,,,,,,0,-1)",
                                "N40 G0 Z7"}));
    auto steep = SideDrilling(200, -50);
    EXPECT_TRUE(Written(*m, [&] { steep->WriteTo(*m); }).empty());
}

TEST(Post840D, InclinedSawCuts) {
    PostEnv e;
    auto m = e.Machine();
    e.Open(*m);
    m->SetCurrentFace(0);
    const TVektor from{100, 100, 5}, to{300, 100, 5};
    EXPECT_TRUE(Written(*m, [&] {
                    m->StraightCut(from, to, 0, 80, 100, 100, 7, 0, 0, 0, 2, TPlaceSet());
                }).empty());
    auto plain = Written(*m, [&] { m->StraightCut(from, to, 0, 0, 100, 100, 7, 0, 0, 0, 2, TPlaceSet()); });
    EXPECT_NE(Joined(plain).find("G1 X300"), std::string::npos);
    auto tilted = Joined(Written(*m, [&] { m->StraightCut(from, to, 0, 30, 100, 100, 7, 0, 0, 0, 2, TPlaceSet()); }));
    // The tilted frame is pushed and popped around the cut.
    EXPECT_NE(tilted.find("ATRANS X100 Y100 Z0\nN"), std::string::npos);
    EXPECT_NE(tilted.find("AROT X30\n"), std::string::npos);
    EXPECT_NE(tilted.find("AROT X-30\n"), std::string::npos);
    EXPECT_NE(tilted.find("ATRANS X-100 Y-100 Z0\n"), std::string::npos);
    EXPECT_LT(tilted.find("AROT X30\n"), tilted.find("AROT X-30\n"));
    // Only the top face: elsewhere the cut cannot be written.
    m->SetCurrentFace(1);
    EXPECT_THROW(m->StraightCut(from, to, 0, 30, 100, 100, 7, 0, 0, 0, 2, TPlaceSet()), ENcDataError);
}

TEST(Post840D, ToolsNinetyAndNinetyOneCountAsOne) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "AFTERKONTUR=AK\r\n"});
    e.Open(*m);
    m->SetCurrentFace(0);
    m->SelectTool(1, 0);
    m->ChangeTool(1, 0, TVektor{}, 0);
    m->MutableState().CurrentTool = 90;
    m->Tools().SetToolChange(1, 0, 7, 91, TPlaceSet());
    EXPECT_FALSE(m->NextToolDiffers());
    auto w = Joined(Written(*m, [&] { m->EndContour(1, 0, 0, 0, 10, 0); }));
    EXPECT_NE(w.find("AK(0)"), std::string::npos);
    m->Tools().SetToolChange(1, 0, 7, 92, TPlaceSet());
    EXPECT_TRUE(m->NextToolDiffers());
    w = Joined(Written(*m, [&] { m->EndContour(1, 0, 0, 0, 10, 0); }));
    EXPECT_NE(w.find("AK(1)"), std::string::npos);
    EXPECT_NE(w.find("TRANS"), std::string::npos);
}

TEST(Post840D, ToolIdIsThePlacesToolPlaceNumber) {
    // The number after T and in the tool-change call is the place's tool-place
    // number; with ToolIdMode 1 the tool's Identifier when it has one.
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SelectTool(7, 0);
    auto w = Written(*m, [&] { m->ChangeTool(7, 0, TVektor{}, 0); });
    EXPECT_EQ(w[1], "N20 T7 M6");
    auto byIdentifier = e.Machine({.Global = "SafeZ=100\r\nToolIdMode=1\r\n", .Extended = false});
    e.Open(*byIdentifier);
    byIdentifier->SelectTool(7, 0);
    w = Written(*byIdentifier, [&] { byIdentifier->ChangeTool(7, 0, TVektor{}, 0); });
    EXPECT_EQ(w[1], "N20 T4 M6");
}

TEST(Post840D, CycleParamsAndPendingDrills) {
    EXPECT_EQ(TBase840D::CycleParam(2, "A(1,2,3)"), "2");
    EXPECT_EQ(TBase840D::CycleParam(4, "A(1,2,3)"), "");
    EXPECT_EQ(TBase840D::CycleParam(1, "A"), "");
    EXPECT_EQ(TBase840D::CycleParam(2, "A(1, 2 ,3)"), " 2 ");
    EXPECT_TRUE(TBase840D::IsCommentLine("  ; x"));
    EXPECT_TRUE(TBase840D::IsCommentLine("%_N_A_MPF"));
    EXPECT_TRUE(TBase840D::IsCommentLine("   "));
    EXPECT_FALSE(TBase840D::IsCommentLine("N10 G0 X1 ; x"));
    PostEnv e;
    auto m = e.Machine();
    m->MutableState().PendingDrills = 10;
    EXPECT_EQ(m->NextPendingDrill(), 1);
    EXPECT_EQ(m->NextPendingDrill(), 3);
    EXPECT_EQ(m->NextPendingDrill(), -1);
}

TEST(Post840D, HorizontalDrillingWithItsOwnSpindle) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "BORINGVER=BV\r\n"});
    m->Def()->HeadByNr(2)->HeadType = 0;  // the side spindle changes like a tool
    e.Open(*m);
    auto square = SideDrilling(100);
    auto w = Written(*m, [&] { square->WriteTo(*m); });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 Z7", "N20 T160 M6", "N30 S4000 M3", "N40 D1", "N50 TCARR=0",
                                "N60 G0 X-2 Y100", "N70 BV(-2,100,-9.5,0,22,2000,,,,,,,0,-1)", "N80 G0 Z7"}));
    // Tilted by 30 degrees: the approach lies on the drilling's axis, 4.619 mm
    // out (the tool's clearance plus the drill's half width raised by the tilt).
    auto tilted = SideDrilling(100, 30);
    w = Written(*m, [&] { tilted->WriteTo(*m); });
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], "N100 BV(-4,100,-7.191,0,24.619,2000,,,,,,30,0,-1)");
}

TEST(Post840D, InclinedDrillAsMoves) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SelectTool(6, 1);
    m->SetFace(1);
    auto w = Written(*m, [&] { m->WriteInclinedDrill(100, 0, -2, 100, -9.5, 2, 22, 0, 0); });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 X-4 Y100", "N20 G0 Z-9.5", "N30 G1 X20 F2000", "N40 G0 X-4"}));
}

TEST(Post840D, TiltedPlaceFrames) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->Def()->PlaceByNr(1)->SetNeigung(10);
    m->SetCurrentFace(1);
    m->SelectTool(1, 1);
    auto w = Written(*m, [&] {
        m->TiltFrameOn();
        m->TiltFrameOff();
        m->SetCurrentFace(0);
        m->TiltFrameOn();  // no tilt frame on the top face
    });
    EXPECT_EQ(Joined(w), Lines({"N10 ATRANS X0 Y0 Z-19", "N20 AROT Y10", "N30 ATRANS X0 Y0 Z19",
                                "N40 ATRANS X0 Y0 Z-19", "N50 AROT Y-10", "N60 ATRANS X0 Y0 Z19"}));
}

TEST(Post840D, CarrierLiftOnTheWayIn) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    e.Open(*m);
    m->SetCurrentFace(0);
    // The change carrier lifts the head by 50 mm over the work carrier.
    auto w = Written(*m, [&] { m->StartContour(100, 0, 100, 50, 0, U, 10, false, 1, 0, 1, TPlaceSet()); });
    EXPECT_EQ(Joined(w), Lines({"N10 G0 Z52", "N20 T5 M6", "N30 S12000 M3", "N40 D1", "N50 TCARR=1",
                                "N60 G0 X100 Y50", "N70 G0 Z52", "N80 G0 Z2", "N90 G1 Z-10 F2000"}));
    EXPECT_EQ(m->Tools().CurrentCarrier(), 0);
}

class RefusingControl : public TDummyDdeManager {
public:
    bool CopyToMPF(const std::string& file, bool transfer) override {
        asked = file;
        return false;
    }
    std::string asked;
};

TEST(Post840D, FailedTransferToTheControlIsReported) {
    PostEnv e;
    auto m = e.Machine({.Extended = false});
    m->BeginProgram("PANEL");
    auto control = std::make_shared<RefusingControl>();
    SetDdeManager(control);
    SinumerikMode = true;
    const bool copied = m->CopyToControl();
    SinumerikMode = false;
    SetDdeManager(nullptr);
    EXPECT_FALSE(copied);
    EXPECT_EQ(control->asked, m->ProgramFile());
}

// Without a name for the selection call the block would be a bare parameter
// list, which no control takes, and the stroke would drill with no spindle
// selected: the drilling is left out and reported as lacking that call.
TEST(Post840D, AnEmptySelectionCallIsReportedNotWritten) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "SETDRILLS=\r\n"});
    ASSERT_NE(m, nullptr);
    e.Open(*m);
    auto a = Drilling(TVektor{100, 50, 0}, 3, {3, 4});
    try {
        a->WriteTo(*m);
        ADD_FAILURE() << "written: " << m->Lines().Text();
    } catch (const ENcDataError& x) {
        EXPECT_EQ(x.Code, kFailNoSpindleCall);
    }

    // The same through the whole generation: both holes of the stroke are
    // reported with that reason, and no block of the program is a bare list.
    auto g = e.Machine({.Cycles = "SETDRILLS=\r\n"});
    TNC_WP wp;
    std::map<int32_t, int32_t> reported;
    wp.OnError = [&](int32_t item, int32_t, int32_t code) { reported[item] = code; };
    wp.AddWorkpiece(std::make_shared<TWorkPieceData>(e.panel));
    for (Extended x : {100, 132}) {
        auto* hole = new TNC_VB;
        hole->Init(TVektor{x, 50, 0}, 0, 0, 8, 10);
        hole->SetSide(0);
        hole->Discard = 0;
        hole->WorkpieceIndex = 0;
        hole->ItemRef = static_cast<int32_t>(x);
        wp.AddOp(hole);
    }
    ASSERT_TRUE(wp.Generate("EMPTYSEL", *g));
    EXPECT_EQ(reported, (std::map<int32_t, int32_t>{{100, kFailNoSpindleCall}, {132, kFailNoSpindleCall}}));
    for (int i = 0; i < g->Lines().Count(); ++i) {
        const std::string& line = g->Lines()[i];
        const std::string block = line.substr(line.find(' ') + 1);
        EXPECT_TRUE(block.empty() || block[0] != '(') << line;
    }
    EXPECT_EQ(g->Lines()[g->Lines().Count() - 1], "N10 M30");
}

// A machine whose configuration is refused when it is made.
class RefusedMachine : public TMaster {
public:
    void Create(const TMachineParams& params) override {
        TMaster::Create(params);
        throw EMachineDefError("refused");
    }
};

// Selected as the current machine, a refused one leaves no machine current,
// and the listeners learn that.
TEST(Post840D, ARefusedMachineLeavesNoneCurrent) {
    PostEnv e;
    TMyIniFile& main = e.env.MainIni();
    for (auto [key, value] : {std::pair{"POSTPROCESSOR", "98"}, {"Kennung", "POST"}, {"CONFIG", "POST_STD"},
                              {"TOOLS", "POST"}})
        main.WriteString("REFUSED", key, value);
    RegisterMachineClass(98, [] { return std::make_unique<RefusedMachine>(); });
    struct Listener {
        std::vector<TMachine*> told;
        void Changed(TMachine* m) { told.push_back(m); }
    } listener;
    const TMachineChangeMethod method = MachineChangeMethod(&listener, &Listener::Changed);
    AddMachineChangeListener(method);
    EXPECT_THROW(SelectMachine("REFUSED"), EMachineDefError);
    RemoveMachineChangeListener(method);
    EXPECT_EQ(CurrentMachine(), nullptr);
    EXPECT_EQ(listener.told, std::vector<TMachine*>{nullptr});
    DoneMachineUnit();
}

}  // namespace
}  // namespace kv
