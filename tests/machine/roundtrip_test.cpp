// A program written by the post-processor and read back by the simulator
// gives the tool changes, moves, arcs and drillings that were written.
#include <gtest/gtest.h>

#include <cmath>

#include "machine/m_840dext.h"
#include "machine/nc_data.h"
#include "machine/simulate.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::Joined;
using test::PostEnv;
using test::PostSettings;

constexpr Extended U = kUnsetValue;

const PostSettings kCycles{.Cycles = "CHANGETOOLPOS=TOOLCHANGE\r\nSETFACE=FACE\r\nBORINGVER=BV\r\n"};

bool Near(const TVektor& a, const TVektor& b) { return Abstand3(a, b) < 1e-3; }

// The first element of the class that ends at the point.
template <class T>
T* EndingAt(TSimulator& sim, const TVektor& p) {
    for (TElement* e : sim.AllElements())
        if (auto* t = dynamic_cast<T*>(e); t && Near(e->P1, p)) return t;
    return nullptr;
}

std::string Where(const TSimulator& sim, const TMachine& m) {
    std::string s = Joined(const_cast<TMachine&>(m).Lines()) + "--- elements\n";
    for (TElement* e : sim.AllElements())
        s += std::string(e->ClassName()) + " " + FloatToStr(e->P1.x) + " " + FloatToStr(e->P1.y) + " " +
             FloatToStr(e->P1.z) + "\n";
    return s;
}

TEST(RoundTrip, ContoursOnEveryFaceAndBothSenses) {
    // Per face: the contour's start (x, y, start depth), its plunge depth, the
    // end of its line, the arc's end and centre, and where each lands.
    const struct {
        int face;
        TVektor start;
        TVektor plunged;  // none on the bottom face
        TVektor line;     // x, y, depth of LineTo
        TVektor arcEnd, centre;
    } kFaces[] = {
        {0, {100, 100, 0}, {100, 100, -5}, {200, 100, 5}, {250, 150, 5}, {200, 150, 5}},
        {1, {0, 100, 9}, {5, 100, -9}, {5, 200, 9}, {5, 300, 9}, {5, 250, 9}},
        {2, {100, 0, 9}, {100, 5, -9}, {200, 5, 9}, {300, 5, 9}, {250, 5, 9}},
        {3, {600, 100, 9}, {595, 100, -9}, {595, 200, 9}, {595, 300, 9}, {595, 250, 9}},
        {4, {100, 400, 9}, {100, 395, -9}, {200, 395, 9}, {300, 395, 9}, {250, 395, 9}},
        {5, {100, 100, 0}, {U, U, U}, {200, 100, 5}, {250, 150, 5}, {200, 150, 5}},
    };
    PostEnv e;
    auto m = e.Machine(kCycles);
    for (const auto& f : kFaces) {
        for (bool clockwise : {false, true}) {
            SCOPED_TRACE(std::to_string(f.face) + (clockwise ? " cw" : " ccw"));
            TVektor arcEnd = f.arcEnd;
            if (clockwise && (f.face == 0 || f.face == 5)) arcEnd.x = 150;  // the other quarter
            e.Open(*m, "FACE" + std::to_string(f.face));
            m->SetCurrentFace(f.face);
            m->StartContour(100, 0, f.start.x, f.start.y, f.start.z, U, 5, false, 1, 0, 0, TPlaceSet());
            m->LineTo(-1, 100, f.line.x, f.line.y, f.line.z, U);
            m->ArcTo(clockwise, 0, arcEnd.x, arcEnd.y, arcEnd.z, U, f.centre.x, f.centre.y, f.centre.z, -1, 100,
                     f.face);
            m->EndContour(2, 0, arcEnd.x, arcEnd.y, arcEnd.z, 0);
            m->EndProgram();

            TSimulator sim;
            ASSERT_TRUE(sim.Build(m.get(), m->Lines()));
            EXPECT_TRUE(sim.Problems().empty());
            SCOPED_TRACE(Where(sim, *m));
            // The tool change of place 1, edge 1.
            const auto all = sim.AllElements();
            auto* change = [&]() -> TToolChange* {
                for (TElement* el : all)
                    if (auto* c = dynamic_cast<TToolChange*>(el)) return c;
                return nullptr;
            }();
            ASSERT_NE(change, nullptr);
            EXPECT_EQ(change->PlaceNr, 1);
            EXPECT_EQ(sim.ToolData().ToolEdgeNr, 1);
            if (f.face != 5) {
                EXPECT_NE(EndingAt<TSimGerade>(sim, f.plunged), nullptr) << "plunge";
            }
            const TVektor lineEnd{f.line.x, f.line.y, -f.line.z};
            EXPECT_NE(EndingAt<TSimGerade>(sim, lineEnd), nullptr) << "line";
            const TVektor arcPoint{arcEnd.x, arcEnd.y, -arcEnd.z};
            if (f.face == 0) {
                auto* arc = EndingAt<TSimBogen>(sim, arcPoint);
                ASSERT_NE(arc, nullptr);
                EXPECT_TRUE(Near(arc->PM, TVektor{f.centre.x, f.centre.y, -f.centre.z}));
                EXPECT_NEAR(static_cast<double>(arc->Phi), clockwise ? -Pi05 : Pi05, 1e-6);
            } else {
                // In the side planes and below the panel an arc is drawn as its chord.
                EXPECT_NE(EndingAt<TSimGerade>(sim, arcPoint), nullptr) << "arc";
            }
            EXPECT_EQ(sim.Face(), f.face);
        }
    }
}

TEST(RoundTrip, DrillingsAndSpindles) {
    PostEnv e;
    auto m = e.Machine(kCycles);
    e.Open(*m, "HOLES");
    TNC_WP wp;
    auto* vb = new TNC_VB;
    vb->Init(TVektor{100, 50, 0}, 0, 0, 8, 10);
    vb->SetSide(0);
    wp.AddOp(test::ChooseAt(vb, 3, {3, 4}));
    auto* hb = new TNC_HB;
    hb->Init(TVektor{0, 100, 9.5}, 0, 0, 0, 20, 0, GradFromFace(1), 8, 9.5);
    hb->SetSide(1);
    wp.AddOp(test::ChooseAt(hb, 6));
    vb->WriteTo(*m);
    hb->WriteTo(*m);
    m->EndProgram();

    TSimulator sim;
    ASSERT_TRUE(sim.Build(m.get(), m->Lines()));
    SCOPED_TRACE(Where(sim, *m));
    EXPECT_TRUE(sim.Problems().empty());
    // The spindle selection draws a tool change with both spindles.
    std::vector<TToolChange*> changes;
    for (TElement* el : sim.AllElements())
        if (auto* c = dynamic_cast<TToolChange*>(el)) changes.push_back(c);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0]->PlaceNr, 3);
    ASSERT_EQ(changes[0]->Spindles.size(), 2u);
    EXPECT_NEAR(static_cast<double>(changes[0]->Spindles[1].SpindlePoint.x), 32.0, 1e-9);
    EXPECT_EQ(changes[1]->PlaceNr, 6);
    // The vertical hole from its approach height down to its depth.
    auto* down = EndingAt<TBohrungVer>(sim, TVektor{100, 50, -10});
    ASSERT_NE(down, nullptr);
    EXPECT_TRUE(Near(down->P0, TVektor{100, 50, 2}));
    // The side hole from 2 mm before face 1 into the panel, along +X.
    auto* side = EndingAt<TBohrungHor>(sim, TVektor{20, 100, -9.5});
    ASSERT_NE(side, nullptr);
    EXPECT_TRUE(Near(side->P0, TVektor{-2, 100, -9.5}));
    EXPECT_EQ(side->Face, 1);
}

// With the contour-start cycle the blocks after the call leave out what the
// cycle already reached: the next line starts at the cycle's point, not at
// the last block's.
TEST(RoundTrip, ContourStartCycleLeavesTheToolAtItsPoint) {
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "plain");
        PostEnv e;
        PostSettings s = kCycles;
        s.Cycles += "STARTKONTUR=SK\r\nENDKONTUR=EK\r\n";
        s.Extended = extended;
        auto m = e.Machine(s);
        e.Open(*m, "SK");
        m->SetCurrentFace(0);
        m->SelectTool(1, 0);
        m->ChangeTool(1, 0, TVektor{}, 0);
        m->RapidMove(-1, 900, 440, 50, U);  // where the tool was before the contour
        m->StartContour(100, 0, 900, 380, 5, U, 0, false, 1, 0, 0, TPlaceSet());
        m->LineTo(1, 100, 910, 380, 5, U);
        m->EndContour(2, 0, 910, 380, 5, 0);
        m->EndProgram();

        int line = 0;  // the block after the call
        for (int i = 0; i < m->Lines().Count(); ++i)
            if (m->Lines()[i].find("G1 G41 X910") != std::string::npos) line = i + 1;
        ASSERT_GT(line, 0) << Joined(m->Lines());
        ASSERT_NE(m->Lines()[line - 2].find("SK(900,380,-5,40,"), std::string::npos) << Joined(m->Lines());

        TSimulator sim;
        ASSERT_TRUE(sim.Build(m.get(), m->Lines()));
        EXPECT_TRUE(sim.Problems().empty());
        SCOPED_TRACE(Where(sim, *m));
        TElement* cut = nullptr;
        for (TElement* el : sim.AllElements())
            if (el->LineNumber == line) cut = el;
        ASSERT_NE(cut, nullptr);
        EXPECT_TRUE(Near(cut->P0, TVektor{900, 380, -5}));
        EXPECT_TRUE(Near(cut->P1, TVektor{910, 380, -5}));
        EXPECT_EQ(cut->Korrektur, 1);
        // The call itself: over to the start at the height the tool had, then down.
        EXPECT_NE(EndingAt<TMoveXYElement>(sim, TVektor{900, 380, 50}), nullptr);
        EXPECT_NE(EndingAt<TMoveZElement>(sim, TVektor{900, 380, -5}), nullptr);
    }
}

}  // namespace
}  // namespace kv
