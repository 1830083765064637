// Picking through the display list's index: the same primitive as asking
// every primitive in turn, on a mixed list of every kind of primitive, and
// still after the list or a primitive in it changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/global.h"
#include "items/displist.h"
#include "items/typedisp.h"
#include "items/typetext.h"
#include "tests/items/gui_env.h"
#include "tests/items/mitem_env.h"

namespace kv {
namespace {

using test::MItemTest;
using test::TTestItem;

TVektor V(Extended x, Extended y) { return Vektor(x, y, 0); }

// Every primitive asked, last first; a text is hit where its glyph outlines are.
TDispBase* WalkAll(TDispList& list, const TVektor& p, Extended tolerance) {
    Extended best = tolerance;
    TDispBase* result = nullptr;
    for (int32_t i = list.Count() - 1; i >= 0; --i) {
        TDispBase* d = list.Items(i);
        if (auto* text = dynamic_cast<TDispTextItem*>(d)) {
            if (WalkAll(text->List(), p, best)) {
                best = 0;
                result = d;
            }
            continue;
        }
        if (d->PickDisp(p, best)) result = d;
    }
    return result;
}

struct Rng {
    uint32_t seed;
    uint32_t Next() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
    Extended Uniform(Extended lo, Extended hi) { return lo + (hi - lo) * (Next() % 100000) / 100000; }
    int Pick(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

class DispIndexTest : public MItemTest {
protected:
    void SetUp() override {
        MItemTest::SetUp();
        ASSERT_TRUE(test::EnsureGuiApp());
        for (int i = 0; i < 3; ++i) owners.push_back(Add(new TTestItem()));
    }

    template <class T>
    T* Put(std::unique_ptr<T> d) {
        T* raw = d.get();
        raw->SetParentItem(owners[static_cast<size_t>(list.Count()) % owners.size()]);
        list.Add(std::move(d));
        return raw;
    }

    // Every kind of primitive, on the faces and the edges, crowded so that many
    // lie within a pick of each other; `anchors` are points on or near them.
    void Fill(uint32_t seed, int rounds) {
        Rng r{seed};
        for (int i = 0; i < rounds; ++i) {
            const Extended x = r.Uniform(0, 600), y = r.Uniform(0, 400);
            const int side = r.Pick(6);
            const Extended rot = 90 * r.Pick(4), tilt = r.Pick(3) * 30;
            const TVektor a = V(x, y), b = V(x + r.Uniform(-40, 40), y + r.Uniform(-40, 40));
            const TVektor c = V(x + r.Uniform(-5, 5), y + r.Uniform(-5, 5));
            switch (i % 14) {
                case 0: Put(std::make_unique<TDispLine>(0, a, b, a, b, 1, clBlack)); break;
                case 1: {
                    const Extended radius = r.Uniform(1, 30), sweep = r.Uniform(-6, 6);
                    Put(std::make_unique<TDispArc>(r.Pick(2) ? 0 : side, a, V(x + radius, y), a, V(x + radius, y),
                                                   sweep, rot, tilt, r.Pick(5) == 0 ? 1 : 0, 1, clBlack));
                    anchors.push_back(V(x, y + radius));
                    break;
                }
                case 2: Put(std::make_unique<TDispCir>(side, a, r.Uniform(1, 20), rot, tilt, clBlack, -1)); break;
                case 3: Put(std::make_unique<TDispVert>(side, x, y, 0, r.Uniform(2, 30), 10)); break;
                case 4: Put(std::make_unique<TDispBohrung>(side, a, 10, r.Uniform(1, 10), rot, tilt)); break;
                case 5:
                    Put(std::make_unique<TDispKT>(side, a, 5, r.Uniform(5, 40), rot, tilt, 0, r.Pick(2) == 0));
                    break;
                case 6: Put(std::make_unique<TDispCylinder>(side, a, 8, r.Uniform(1, 10), rot, tilt, clBlack, -1)); break;
                case 7:
                    Put(std::make_unique<TDispRT>(side, a, b, r.Uniform(5, 40), r.Uniform(5, 30), 5, 0, true));
                    break;
                case 8: {
                    std::vector<TVektor> pts{a, b, c};
                    if (r.Pick(3) == 0) pts.resize(2);  // no distance
                    if (r.Pick(4) == 0)
                        Put(std::make_unique<TDispBezier>(0, V(0, 0), pts, 1, clBlack));
                    else
                        Put(std::make_unique<TDispPolyline>(0, V(0, 0), pts, 1, clBlack));
                    break;
                }
                case 9:
                    Put(std::make_unique<TDispRect>(r.Pick(2) ? 0 : side, MakeFRect(a, b), clBlack, -1));
                    break;
                case 10: Put(std::make_unique<TDispPick>(0, a, 1)); break;
                case 11: Put(std::make_unique<TDispText>(0, a, "P")); break;
                case 12:
                    Put(std::make_unique<TDispEllArc>(0, V(20, 0), V(0, 8), a, V(x + 20, y), V(x, y + 8), a,
                                                      V(x + 20, y), V(x, y + 8), 0, 1, clBlack));
                    break;
                case 13: {
                    // the same line twice, and a rectangle along it: a tie goes to the later
                    const TVektor e = V(x + 30, y);
                    Put(std::make_unique<TDispLine>(0, a, e, a, e, 1, clBlack));
                    Put(std::make_unique<TDispLine>(0, a, e, a, e, 1, clBlack));
                    Put(std::make_unique<TDispRect>(0, MakeFRect(a, V(x + 30, y + 10)), clBlack, -1));
                    break;
                }
            }
            anchors.push_back(a);
            anchors.push_back(b);
            anchors.push_back(c);
        }
    }

    // A text whose glyph outlines make a list long enough for an index of its own.
    void PutText(const std::string& s, const TVektor& at) {
        auto* t = Add(new TItemText());
        TFontData f;
        f.Name = "DejaVu Sans";
        t->SetFont(f);
        t->Text()->SetValue(s);
        t->Height()->SetValue(40);
        t->Ref()->SetRef(at);
        auto d = std::make_unique<TDispTextItem>(t);
        texts.push_back(d.get());
        list.Add(std::move(d));
        anchors.push_back(at + V(10, 10));
    }

    // Picks everywhere (on and beside the primitives, outside them all) and at
    // every tolerance; returns how many found something.
    int ExpectSameAsWalk(const char* when, int points = 150) {
        Rng r{777};
        std::vector<TVektor> at;
        for (int i = 0; i < points; ++i) {
            if (i % 2 == 0 && !anchors.empty()) {
                const TVektor& a = anchors[static_cast<size_t>(r.Pick(static_cast<int>(anchors.size())))];
                at.push_back(a + V(r.Uniform(-3, 3), r.Uniform(-3, 3)));
            } else {
                at.push_back(V(r.Uniform(-100, 700), r.Uniform(-100, 500)));
            }
        }
        at.push_back(V(1e30, -1e30));
        int found = 0;
        for (size_t i = 0; i < at.size(); ++i)
            for (Extended tol : {Extended(0), Extended(0.5), Extended(4), Extended(25), Extended(1e6)}) {
                if (tol > 100 && i % 50 != 0) continue;  // a reach over everything: a few suffice
                const TVektor& p = at[i];
                TDispBase* want = WalkAll(list, p, tol);
                TDispBase* got = list.PickOne(p, tol);
                EXPECT_EQ(got, want) << when << ": at " << static_cast<double>(p.x) << " " << static_cast<double>(p.y)
                                     << " within " << static_cast<double>(tol);
                if (got != want) return found;
                found += got != nullptr;
            }
        return found;
    }

    TDispList list;
    std::vector<TItemBase*> owners;
    std::vector<TVektor> anchors;
    std::vector<TDispTextItem*> texts;
};

TEST_F(DispIndexTest, PicksWhatAWalkOverEveryPrimitivePicks) {
    Fill(1, 300);
    PutText("Kante 8", V(150, 150));
    Fill(2, 40);  // primitives over the text
    // a deep hole in an edge: its see-through band reaches far beyond its circle
    auto* deep = Put(std::make_unique<TDispBohrung>(1, V(300, -150), 80, 4, 0, 0));
    const TVektor along = deep->Bottom - deep->Centre;
    ASSERT_GT(static_cast<double>(AbsVektor(along)), 40);
    const TVektor inBand = Vektor(deep->Centre.x + along.x * 0.7, deep->Centre.y + along.y * 0.7, 0);
    anchors.push_back(inBand);
    EXPECT_GT(ExpectSameAsWalk("mixed list", 300), 300);
    EXPECT_EQ(list.PickOne(inBand, 0.5), nullptr);
    // the edge holes' see-through band counts as hit only while it is shown
    SystemRec.Transparent = true;
    EXPECT_EQ(list.PickOne(inBand, 0.5), deep);
    EXPECT_GT(ExpectSameAsWalk("see-through edges", 120), 100);
    SystemRec.Transparent = false;
    EXPECT_EQ(list.PickOne(inBand, 0.5), nullptr);
    EXPECT_GT(ExpectSameAsWalk("see-through edges again off", 120), 100);
}

TEST_F(DispIndexTest, ALongTextPicksThroughTheIndexOfItsGlyphs) {
    PutText("Kante 8, Nut 12, Bohrung 5 x 35", V(20, 150));
    ASSERT_GE(texts[0]->List().Count(), 64);
    Fill(6, 80);
    EXPECT_GT(ExpectSameAsWalk("a long text", 150), 150);
}

TEST_F(DispIndexTest, FollowsTheListWhenItChanges) {
    Fill(3, 200);
    const int32_t count = list.Count();
    ExpectSameAsWalk("first");
    // added after the last pick: found at once
    auto* late = Put(std::make_unique<TDispLine>(0, V(1000, 1000), V(1100, 1000), V(1000, 1000), V(1100, 1000), 1, 0));
    EXPECT_EQ(list.PickOne(V(1050, 1001), 2), late);
    anchors.push_back(V(1050, 1000));
    ExpectSameAsWalk("after Add");

    // an item's primitives deleted: none of them is picked any more
    list.DeleteItem(owners[1]);
    ExpectSameAsWalk("after DeleteItem");
    for (int i = 0; i < 200; ++i) {
        auto* d = dynamic_cast<TDispItem*>(list.PickOne(anchors[static_cast<size_t>(i)], 25));
        if (d) {
            EXPECT_NE(d->ParentItemId, owners[1]->Id());
        }
    }

    // cleared and filled anew with as many other primitives
    list.Clear();
    EXPECT_EQ(list.PickOne(V(1050, 1001), 2), nullptr);
    anchors.clear();
    Fill(4, 200);
    EXPECT_EQ(list.Count(), count);
    EXPECT_GT(ExpectSameAsWalk("after Clear"), 150);
}

TEST_F(DispIndexTest, FollowsAPrimitiveChangedInPlace) {
    Fill(5, 200);
    auto* line = Put(std::make_unique<TDispLine>(0, V(-300, -300), V(-250, -300), V(-300, -300), V(-250, -300), 1, 0));
    auto* arc = Put(std::make_unique<TDispArc>(0, V(-300, 700), V(-280, 700), V(-300, 700), V(-280, 700), 1.0, 0, 0, 0,
                                               1, 0));
    auto* rect = Put(std::make_unique<TDispRT>(0, V(-600, 0), V(-500, 0), 20, 10, 5, 0, true));
    ASSERT_EQ(list.PickOne(V(-275, -299), 2), line);
    ASSERT_EQ(list.PickOne(V(-280, 700), 2), arc);

    // moved by code: found at its new place, no longer at the old
    line->P1 = V(900, -300);
    line->P2 = V(950, -300);
    DispGeometryChanged();
    EXPECT_EQ(list.PickOne(V(-275, -299), 2), nullptr);
    EXPECT_EQ(list.PickOne(V(925, -299), 2), line);

    // an arc's start moved round its centre and its circle grown
    arc->Start = V(-300, 740);
    DispGeometryChanged();
    EXPECT_EQ(list.PickOne(V(-300, 739), 2), arc);
    EXPECT_EQ(list.PickOne(V(-280, 700), 2), nullptr);
    // turned to an edge: then it answers for itself
    arc->Side = 2;
    DispGeometryChanged();
    ExpectSameAsWalk("arc on an edge");

    for (TVektor& c : rect->Corners) c = c + V(0, 300);
    DispGeometryChanged();
    anchors.push_back(rect->Corners[0]);
    EXPECT_GT(ExpectSameAsWalk("after changes in place"), 100);
}

}  // namespace
}  // namespace kv
