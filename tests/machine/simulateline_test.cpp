// How the 840D classes classify program lines for the simulator: the cycle
// lines they handle themselves (and draw), and the blocks they leave to it.
#include <gtest/gtest.h>

#include "machine/m_840dext.h"
#include "machine/simulate.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::PostEnv;

struct LineCase {
    const char* line;
    int result;
    const char* drawn;  // class of the last element the line adds, "" for none
};

void Classify(TBase840D& m, TSimulator& sim, const LineCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const LineCase& c = cases[i];
        SCOPED_TRACE(c.line);
        const size_t before = sim.AllElements().size();
        EXPECT_EQ(m.SimulateLine(&sim, c.line), c.result);
        const auto after = sim.AllElements();
        if (*c.drawn) {
            ASSERT_GT(after.size(), before);
            EXPECT_STREQ(after.back()->ClassName(), c.drawn);
        } else {
            EXPECT_EQ(after.size(), before);
        }
    }
}

TEST(SimulateLine, Base840D) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "INITPROGRAM=INIT\r\nENDPROGRAM=ENDP\r\nSTOPTOOLS=STOPT\r\nSTOPDRILLS=STOPD\r\n"
                                  "TOOLROT=TROT\r\nTOOLDYN=TDYN\r\nSTARTKONTUR=SK\r\nBEFOREKONTUR=BK\r\n"
                                  "AFTERKONTUR=AK\r\nENDKONTUR=EK\r\nRESTOREOFFSET=RESTORE\r\nSETFACE=FACE\r\n"
                                  "SETDRILLS=SETDR\r\n",
                        .Extended = false});
    m->BeginProgram("P");  // the end text M30
    TSimulator sim;
    const LineCase kLines[] = {
        {"; a comment", -1, ""},
        {"%_N_P_MPF", -1, ""},
        {"N10 INIT", -1, "TToolCorrection"},
        {"N20 ENDP(10,20,30)", -1, "TMoveZElement"},
        {"N30 M30", -1, ""},
        {"N40 G1 X5 ; STOPT", -1, "TMoveZElement"},  // by substring, also in a comment
        {"N50 STOPD", -1, "TMoveZElement"},
        {"N60 TROT(45,1)", -1, "TToolRot"},
        {"N70 TDYN(100,1)", -1, "TToolDyn"},
        {"N80 SK(1,2,3)", -1, "TMoveZElement"},  // down to the contour's start
        {"N90 AK(1)", -1, ""},
        {"N100 M00", -1, ""},
        {"N110 RESTORE", -1, ""},
        {"N120 FACE(3,5,1)", -1, "TToolRot"},
        {"N130 SETDR(101,1,3,4000,0,0,0,,20,,,1)", -1, "TToolChange"},
        {"N140 G1 X10", 0, ""},
        {"N150 T5 M6", 0, ""},
    };
    Classify(*m, sim, kLines, std::size(kLines));
    EXPECT_EQ(sim.Face(), 3);
    EXPECT_EQ(m->CurrentFace(), 3);
    EXPECT_THROW(m->SimulateLine(&sim, "N160 FACE(x)"), EConvertError);
    // The contour calls open and close the simulator's contour.
    m->SimulateLine(&sim, "BK");
    EXPECT_NE(sim.OpenContour(), nullptr);
    m->SimulateLine(&sim, "EK(0)");
    EXPECT_EQ(sim.OpenContour(), nullptr);

    // Without a TOOLROT setting the call is an ordinary block.
    auto plain = e.Machine({.Extended = false});
    EXPECT_EQ(plain->SimulateLine(&sim, "N10 TROT(45,1)"), 0);
}

TEST(SimulateLine, Extended840D) {
    PostEnv e;
    auto m = e.Machine({.Cycles = "CHANGETOOLPOS=CTP\r\nCHANGEEDGENR=CEN\r\nSETFACE=FACE\r\nBORING1=B1\r\n"
                                  "BORINGVER=BV\r\nSETOFFSET=OFFS\r\nSTARTKONTUR=SK\r\nTOOLROT=TROT\r\n"});
    m->BeginProgram("P");
    TSimulator sim;
    const LineCase kLines[] = {
        {"N10 SK(100,50,-10,41,2000)", -1, "TMoveZElement"},  // down to the contour's start
        {"N20 OFFS(1,0,0,19,100)", -1, ""},
        {"N30 CTP(5,1,3,12000,100,200,30,,40,-1,0); Router 10", -1, "TMoveZElement"},
        {"N40 CEN(2,12000,100,200,30,0)", -1, "TMoveZElement"},
        {"N50 FACE(0)", -1, ""},
        {"N60 B1(100,50,2,0,12,2000)", -1, "TMoveZElement"},
        {"N70 BV(150,50,2,0,12,2000,,,,,,,4,-1)", -1, "TMoveZElement"},
        {"N80 B2(150,50,2,0,12,2000)", 0, ""},  // only cycle 1 is a drilling here
        {"N90 SETDRILLS(200,1,3,4000,0,0,0,,20,,,3)", -1, "TMoveZElement"},
        {"N100 TROT(30,1)", -1, "TToolRot"},
        {"N110 G1 X1", 0, ""},
    };
    Classify(*m, sim, kLines, std::size(kLines));
    EXPECT_EQ(sim.OpenContour(), nullptr);
    std::vector<TToolChange*> changes;
    int drillings = 0;
    for (TElement* el : sim.AllElements()) {
        if (auto* c = dynamic_cast<TToolChange*>(el)) changes.push_back(c);
        if (dynamic_cast<TBohrungVer*>(el)) ++drillings;
    }
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0]->PlaceNr, 1);  // tool 5, edge 1
    EXPECT_EQ(changes[1]->PlaceNr, 2);  // the same tool's edge 2
    EXPECT_EQ(drillings, 2);
    // Tool 200 is no drill number: its selection leaves no spindles to draw.
    EXPECT_EQ(m->State().PendingDrills, 0u);
    ASSERT_EQ(changes[2]->Spindles.size(), 1u);
    EXPECT_TRUE(changes[2]->Spindles[0].SpindlePoint == changes[2]->Spindles[0].AggregateOffset);
}

// The contour-start cycle takes the tool over its point and down to it at its
// feed, selecting the correction on the way; both classes draw it alike.
TEST(SimulateLine, ContourStartCycle) {
    const struct {
        const char* line;
        TVektor from;     // program position before the call
        bool lifted;      // comes up out of the panel first
        int correction;   // Korrektur of the move to the start point
        int feed;         // of the move down
    } kCases[] = {
        {"N10 SK(100,50,-10,41,2000)", {0, 0, 30}, false, 1, 2000},
        {"N10 SK(100,50,-10,42,2000)", {0, 0, 30}, false, 2, 2000},
        {"N10 SK(100,50,-10,40,2000)", {0, 0, 30}, false, 0, 2000},
        {"N10 SK(100,50,-10,0,2000)", {0, 0, 30}, false, -1, 2000},  // without correction words
        {"N10 SK(100,50,-10,41,0)", {0, 0, 30}, false, 1, kRapidFeed},
        {"N10 SK(100,50,-10,41,2000)", {300, 50, -12}, true, 1, 2000},  // after a contour's end cycle
    };
    PostEnv e;
    for (bool extended : {true, false}) {
        auto m = e.Machine({.Cycles = "STARTKONTUR=SK\r\nBEFOREKONTUR=BK\r\n", .Global = "SafeZ=80\r\n",
                            .Extended = extended});
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.line) + (extended ? " extended" : " plain"));
            TSimulator sim;
            sim.SetPosition(c.from);
            EXPECT_EQ(m->SimulateLine(&sim, c.line), -1);
            const auto els = sim.AllElements();
            ASSERT_EQ(els.size(), c.lifted ? 3u : 2u);
            EXPECT_NE(sim.OpenContour(), nullptr);
            const TElement* over = els[els.size() - 2];
            const TElement* down = els.back();
            if (c.lifted) {
                EXPECT_NEAR(static_cast<double>(els[0]->P1.z), 80, 1e-9);
            }
            EXPECT_NE(dynamic_cast<const TMoveXYElement*>(over), nullptr);
            EXPECT_EQ(over->Korrektur, c.correction);
            EXPECT_EQ(over->Feed, kRapidFeed);
            EXPECT_NE(dynamic_cast<const TMoveZElement*>(down), nullptr);
            EXPECT_EQ(down->Korrektur, -1);
            EXPECT_EQ(down->Feed, c.feed);
            EXPECT_TRUE(Abstand3(sim.GetPosition(), TVektor{100, 50, -10}) < 1e-9);
        }
        // Without a point the call draws nothing; the other contour call neither.
        for (const char* line : {"N20 SK", "N20 BK"}) {
            TSimulator sim;
            EXPECT_EQ(m->SimulateLine(&sim, line), -1);
            EXPECT_TRUE(sim.AllElements().empty());
        }
    }
}

}  // namespace
}  // namespace kv
