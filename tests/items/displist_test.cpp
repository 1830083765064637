// The display list and its primitives: state colours, picking, error marks,
// distances against shapely, snapping queries, and a rendered sample panel.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typedisp.h"
#include "items/typeitem.h"
#include "tests/foundation/view_env.h"
#include "tests/items/gui_env.h"
#include "tests/items/item_env.h"

namespace kv {
namespace {

using test::ItemTest;
using test::TTestItem;

// Leaving z out puts a point at z = 0, so the plan-view tests can write plain x and y.
TVektor V(Extended x, Extended y, Extended z = 0) { return Vektor(x, y, z); }

// A primitive at a fixed distance from everything.
class TDist : public TDispItem {
public:
    TDist(Extended d, TColor c = clRed) : TDispItem(0, c, -1), d_(d) {}
    // The point is ignored, so a pick on these primitives depends only on the tolerance and the
    // order in the list. A negative value stands for "no distance".
    Extended GetDistance(const TVektor&) override { return d_; }
    void Draw(TRealWorld&) override {}

private:
    Extended d_;
};

using View = test::TImageView;  // y upwards

// TColor keeps red in its lowest byte and qRgb takes red first, so the bytes are taken out low to
// high: 0x0000FF becomes qRgb(255, 0, 0).
QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

TEST_F(ItemTest, StateColoursInTheirOrder) {
    TDist p(1, clRed);
    // With -1 as the wanted colour the answer is black, not the clRed the primitive was built
    // with.
    EXPECT_EQ(p.GetColor(-1), clBlack);
    EXPECT_EQ(p.GetColor(clBlue), clBlue);
    p.SetSelected(true);
    EXPECT_EQ(p.GetColor(clBlue), Colors.Selected);
    // The selection stays on while the error is set, so the next check decides between two states
    // that both hold.
    p.HasError = true;
    EXPECT_EQ(p.GetColor(clBlue), Colors.Errors);  // errors win over the selection

    TItemPlatte root;
    auto* item = new TTestItem();
    root.AddElement(item);
    TDist q(1);
    q.SetParentItem(item);
    // Different layers on the item (2 against the selected 3) disable its primitives. Making both
    // 2 enables them again, without touching q.
    item->SetLayer(2);
    item->SetSelectedLayer(3);
    EXPECT_TRUE(q.GetDisabled());
    EXPECT_EQ(q.GetColor(clBlue), Colors.Disabled);
    item->SetSelectedLayer(2);
    EXPECT_FALSE(q.GetDisabled());
    // q was never selected itself. Once it has a parent item, its selection is read from there.
    item->Selected = true;
    EXPECT_TRUE(q.GetSelected());  // the item's selection, not its own
    // q outlives its item here. Its three queries must then give their neutral answers instead of
    // following a dead pointer.
    delete item;  // a freed item reads as none
    EXPECT_EQ(q.ParentItem(), nullptr);
    EXPECT_FALSE(q.GetDisabled());
    EXPECT_FALSE(q.GetSelected());
}

TEST_F(ItemTest, PickOneTakesTheNearestAndTheLaterOnATie) {
    TDispList list;
    // The raw pointers are kept only to compare with the result of PickOne. The list owns the
    // primitives from Add on.
    auto* far = new TDist(3);
    auto* a = new TDist(1);
    auto* b = new TDist(1);
    list.Add(std::unique_ptr<TDispBase>(far));
    list.Add(std::unique_ptr<TDispBase>(a));
    list.Add(std::unique_ptr<TDispBase>(b));
    // The distances are 3, 1 and 1 with a tolerance of 10. Both a and b beat far, and b wins the
    // tie because it was added after a.
    EXPECT_EQ(list.PickOne(V(5, 5), 10), b);
    // A pick leaves its point in the primitive. Later queries such as GetIntersect and GetEndPoint
    // use it to choose between several answers.
    EXPECT_EQ(b->LastPick, V(5, 5));
    EXPECT_EQ(list.PickOne(V(5, 5), 1), nullptr);  // a distance must be below the tolerance
    EXPECT_EQ(list.PickOne(V(5, 5), 0), nullptr);
    // In a plain search for the minimum, -1 would beat the distance 1 of b, so negative distances
    // have to be left out before comparing.
    list.Add(std::make_unique<TDist>(-1));  // no distance: never picked
    EXPECT_EQ(list.PickOne(V(5, 5), 10), b);
}

TEST_F(ItemTest, ErrorMarksFollowTheSubIndex) {
    TItemPlatte root;
    auto* item = new TTestItem();
    auto* other = new TTestItem();
    root.AddElement(item);
    root.AddElement(other);
    TDispList list;
    // Three primitives of one item with the sub-indices 0, 1 and 2 take the places 0 to 2 in the
    // list. The one of the other item follows at place 3.
    for (int sub : {0, 1, 2}) {
        auto p = std::make_unique<TDist>(1);
        p->SetParentItem(item);
        p->Kennung = sub;
        list.Add(std::move(p));
    }
    auto o = std::make_unique<TDist>(1);
    o->SetParentItem(other);
    // This is the same sub-index as the primitive that gets the error, but under another item. A
    // match on the sub-index alone would mark it as well.
    o->Kennung = 1;
    list.Add(std::move(o));
    // The item records error 5 for its sub-index 1. Nothing changes in the primitives until the
    // list is told to fetch the marks in the next call.
    item->NotifyItem(1, 5);
    list.NotifyItem(item);
    EXPECT_FALSE(list.Items(0)->HasError);
    EXPECT_TRUE(list.Items(1)->HasError);
    EXPECT_EQ(list.Items(1)->Error, 5);
    EXPECT_EQ(list.Items(1)->GetError(), 5);
    EXPECT_FALSE(list.Items(3)->HasError);
    // A primitive without an error of its own reports 0, even though its item has one at another
    // sub-index.
    EXPECT_EQ(list.Items(2)->GetError(), 0);
    // A null item clears the marks in the list, just as SelectItem(nullptr) clears the selection
    // below.
    list.NotifyItem(nullptr);
    EXPECT_FALSE(list.Items(1)->HasError);

    other->Selected = true;
    list.SelectItem(other);
    EXPECT_TRUE(list.Items(3)->Selected);
    list.SelectItem(nullptr);
    EXPECT_FALSE(list.Items(3)->Selected);
    // This takes out the three primitives of the item and leaves the one of the other item, so the
    // count falls from 4 to 1.
    list.DeleteItem(item);
    EXPECT_EQ(list.Count(), 1);
}

std::map<std::string, std::unique_ptr<TDispBase>> Shapes() {
    // The keys are the names in the first column of primitive_distances.txt. Renaming one here
    // makes the rows for that shape fail.
    std::map<std::string, std::unique_ptr<TDispBase>> m;
    m["line"] = std::make_unique<TDispLine>(0, V(0, 0), V(100, 0), V(0, 0), V(100, 0), 1, clBlack);
    m["line3d"] = std::make_unique<TDispLine>(0, V(0, 0, -20), V(100, 40, -20), V(0, 0), V(0, 0), 1, clBlack);
    // Centre (20, 10), start (30, 10) and a sweep of 120 degrees against the clock: the radius is
    // 10 and the arc ends near (15, 18.66).
    m["arc"] = std::make_unique<TDispArc>(0, V(20, 10), V(30, 10), V(20, 10), V(30, 10), 2 * kPi / 3, 0, 0, 0, 1,
                                          clBlack);
    m["circle"] = std::make_unique<TDispCir>(0, V(5, 5), 3, 0, 0, clBlack, -1);
    m["ellipse"] = std::make_unique<TDispCir>(2, V(0, 0), 10, 30, 0, clBlack, -1);
    m["polyline"] = std::make_unique<TDispPolyline>(
        0, V(1, 1), std::vector<TVektor>{V(0, 0), V(10, 0), V(10, 10), V(25, 12)}, 1, clBlack);
    // The corners are given high end first, the other way round from the rectangles elsewhere in
    // these tests.
    m["rect"] = std::make_unique<TDispRect>(0, MakeFRect(V(100, 50), V(0, 0)), clBlack, -1);
    m["rt"] = std::make_unique<TDispRT>(0, V(50, 50), V(60, 60), 40, 20, 5, 0, false);
    return m;
}

// A primitive larger than any pooled block.
class TBigDist : public TDist {
public:
    using TDist::TDist;
    // MakeStamped writes only the last byte. It is the one a neighbouring block would overwrite if
    // this primitive were given too little room.
    char Tail[3000] = {};
};

// A primitive of one of eight kinds (every size of block, and the heap),
// stamped with its number.
std::unique_ptr<TDispBase> MakeStamped(int i) {
    std::unique_ptr<TDispBase> p;
    // The order of the cases is tied to the table of class names in ExpectStamped. A kind added or
    // moved here must be added or moved there too, with the 8 changed in both.
    switch (i % 8) {
        case 0: p = std::make_unique<TDispPick>(0, V(i, 0), 0); break;
        case 1: p = std::make_unique<TDispLine>(0, V(0, 0), V(i, 1), V(0, 0), V(i, 1), 1, clRed); break;
        case 2: p = std::make_unique<TDispCir>(0, V(i, 0), 2, 0, 0, clRed, -1); break;
        case 3: p = std::make_unique<TDispBohrung>(0, V(i, 0), 5, 2, 0, 0); break;
        case 4: p = std::make_unique<TDispRT>(0, V(i, 0), V(i + 1, 0), 4, 2, 1, 0, true); break;
        case 5: p = std::make_unique<TDispPolyline>(0, V(0, 0), std::vector<TVektor>{V(0, 0), V(i, 1), V(i, 2)}, 1, clRed); break;
        case 6: p = std::make_unique<TDispText>(0, V(i, 0), "label " + std::to_string(i)); break;
        default: {
            auto big = std::make_unique<TBigDist>(1);
            // The number is cut to one byte, as in 10007, which leaves 23. ExpectStamped makes the
            // same cast, so the two still agree for large numbers.
            big->Tail[sizeof big->Tail - 1] = static_cast<char>(i);
            p = std::move(big);
        }
    }
    // Kennung and LastPick belong to every primitive, so they are stamped here once for all kinds.
    // V(i, -i) differs for each number, so a mix-up between two primitives shows.
    p->Kennung = i;
    p->LastPick = V(i, -i);
    return p;
}

std::unique_ptr<TDispList> MakeStampedList(int from, int count) {
    auto list = std::make_unique<TDispList>();
    // Numbers run upwards without gaps, so the primitive at place n carries from + n.
    // ExpectStamped relies on that to know what to expect.
    for (int i = from; i < from + count; ++i) list->Add(MakeStamped(i));
    return list;
}

// Every primitive of the list still holds what it was made with.
void ExpectStamped(const TDispList& list, int from) {
    // The last name is TDispItem because the test's own TBigDist reports the class name of its
    // base.
    static const char* const kinds[] = {"TDispPick",    "TDispLine",     "TDispCir",  "TDispBohrung",
                                        "TDispRT",      "TDispPolyline", "TDispText", "TDispItem"};
    for (int n = 0; n < list.Count(); ++n) {
        const int i = from + n;
        TDispBase* p = list.Items(n);
        // A failed ASSERT leaves only this function. The calling test goes on with its next list.
        ASSERT_EQ(p->Kennung, i);
        ASSERT_EQ(p->LastPick, V(i, -i));
        ASSERT_STREQ(p->ClassName(), kinds[i % 8]) << i;
        // The lookup by id has to give back this very object, not another one that happens to hold
        // equal data.
        ASSERT_EQ(FindBaseObjectById(p->Id()), p) << i;
        if (auto* t = dynamic_cast<TDispText*>(p)) {
            ASSERT_EQ(t->GetValue(), "label " + std::to_string(i));
        }
        if (auto* b = dynamic_cast<TBigDist*>(p)) {
            ASSERT_EQ(b->Tail[sizeof b->Tail - 1], static_cast<char>(i));
        }
    }
}

// Primitives come and go by the thousand, made on one thread and freed on
// another, and threads end holding free blocks: each primitive keeps its own
// data while others are made and freed around it, has an id of its own that
// finds it, and is freed with its list (a script's handle sees it gone, its
// id finds nothing).
TEST_F(ItemTest, PrimitivesLiveAndDieWithTheirList) {
    auto a = MakeStampedList(0, 2000);
    std::unique_ptr<TDispList> b, c;
    // Each thread is joined at once, so the lists are never built at the same time and b is
    // complete before the main thread reads it. What is tested is blocks changing threads, not
    // parallel work.
    std::thread([&] { b = MakeStampedList(10000, 2000); }).join();
    std::thread([&] {
        a.reset();  // made on the main thread, freed here
        // These 1000 primitives are freed as the thread's function returns, so the thread ends
        // right after giving back both its own blocks and those of list a.
        auto scratch = MakeStampedList(50000, 1000);
    }).join();
    auto d = MakeStampedList(20000, 3000);  // on the blocks the threads handed back
    std::thread([&] { c = MakeStampedList(30000, 500); }).join();
    ExpectStamped(*b, 10000);
    ExpectStamped(*c, 30000);
    ExpectStamped(*d, 20000);

    // The ids are gathered while all three lists are alive. Two live primitives sharing an id
    // would make the set smaller than 2000 + 500 + 3000 = 5500.
    std::set<uint32_t> ids;
    std::vector<std::shared_ptr<ScriptLiveCell>> cells;
    for (const TDispList* l : {b.get(), c.get(), d.get()})
        for (int n = 0; n < l->Count(); ++n) {
            ids.insert(l->Items(n)->Id());
            // The shared pointer keeps the cell alive after its primitive is gone, so its flag can
            // still be read at the end.
            cells.push_back(l->Items(n)->LiveCell());
        }
    EXPECT_EQ(ids.size(), 5500u);
    b.reset();
    c.reset();
    // Two lists are destroyed and one is only emptied, so both ways of freeing primitives have to
    // mark the cells dead and give up the ids.
    d->Clear();
    for (const auto& cell : cells) EXPECT_FALSE(cell->alive);
    for (uint32_t id : ids) EXPECT_EQ(FindBaseObjectById(id), nullptr);
}

TEST_F(ItemTest, DistancesAgreeWithShapely) {
    auto shapes = Shapes();
    std::ifstream f(std::string(KV_TEST_DATA) + "/primitive_distances.txt");
    ASSERT_TRUE(f.good());
    std::string line;
    int rows = 0;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string name;
        double x, y, d;
        in >> name >> x >> y >> d;
        SCOPED_TRACE(line);
        // An unknown name has to stop the test here: operator[] on the map would insert a null
        // pointer for it, and the next line would call through that.
        ASSERT_TRUE(shapes.count(name));
        EXPECT_NEAR(static_cast<double>(shapes[name]->GetDistance(V(x, y))), d, 1e-6);
        ++rows;
    }
    // The count catches a data file that was cut short or not parsed, which would otherwise pass
    // with few comparisons or none.
    EXPECT_EQ(rows, 48);
    // A polyline of two points and, below it, a rectangle on side 1 answer -1 for "no distance",
    // which keeps PickOne from choosing them by distance.
    EXPECT_EQ(TDispPolyline(0, V(0, 0), {V(0, 0), V(10, 0)}, 1, 0).GetDistance(V(5, 5)), -1);
    EXPECT_EQ(TDispRect(1, MakeFRect(V(0, 0), V(10, 10)), 0, -1).GetDistance(V(5, 20)), -1);
}

TEST_F(ItemTest, LinePrimitiveQueries) {
    TDispLine l(0, V(0, 0), V(100, 0), V(0, 0, -20), V(100, 0, -20), 1, clBlack);
    // The lower edge is kept projected into the plane of the drawing: half of z is added to x and
    // taken from y, so (0, 0, -20) becomes (-10, 10).
    EXPECT_EQ(l.P3, V(-10, 10));
    EXPECT_EQ(l.GetCenter(), V(50, 0));
    // The foot of the perpendicular from (30, 7) on a line along X keeps x and drops y, giving
    // (30, 0).
    EXPECT_EQ(l.GetLot(V(30, 7)), V(30, 0));
    // The angle points towards the end nearer the given point. Near (100, 0) that is 0, and near
    // (0, 0) it is the opposite direction, pi.
    EXPECT_NEAR(static_cast<double>(l.GetTangentenWinkel(V(90, 1))), 0, 1e-15);
    EXPECT_NEAR(static_cast<double>(l.GetTangentenWinkel(V(10, 1))), kPi, 1e-15);
    EXPECT_THROW(l.GetTangent(V(1, 1)), ENoTangentPossible);
    Extended best = 10;
    // The pick at (80, 2) is 2 away from the line, below the limit of 10, and it is remembered.
    // GetEndPoint and the contour element at the end of this test depend on it.
    ASSERT_TRUE(l.PickDisp(V(80, 2), best));
    EXPECT_EQ(l.GetEndPoint(), V(100, 0));

    TDispLine m(0, V(50, -10), V(50, 10), V(0, 0), V(0, 0), 1, clBlack);
    EXPECT_EQ(l.GetIntersect(&m), V(50, 0));
    TDispLine parallel(0, V(0, 5), V(10, 5), V(0, 0), V(0, 0), 1, clBlack);
    EXPECT_THROW(l.GetIntersect(&parallel), ENoIntersection);
    // The element begins at the end nearer the pick, so P1 is (100, 0) and the line comes out
    // reversed.
    std::unique_ptr<TElement> e = l.GetKonturElement();
    EXPECT_EQ(e->P1, V(100, 0));
}

TEST_F(ItemTest, IntersectionsChooseThePointNearestThePick) {
    TDispLine l(0, V(-20, 0), V(20, 0), V(0, 0), V(0, 0), 1, clBlack);
    TDispCir c(0, V(0, 0), 10, 0, 0, clBlack, -1);
    // The line cuts the circle at (-10, 0) and (10, 0). The pick at (-9, 1) lies by the first, and
    // the circle has had no pick yet.
    l.LastPick = V(-9, 1);
    EXPECT_EQ(l.GetIntersect(&c), V(-10, 0));  // handed to the circle with the line's pick
    c.LastPick = V(9, 1);
    EXPECT_EQ(c.GetIntersect(&l), V(10, 0));
    // Two circles of radius 10 with centres 10 apart meet at x = 5 and y = ±√(100 - 25), about
    // ±8.66. The pick at (5, 9) chooses the upper point.
    TDispCir d(0, V(10, 0), 10, 0, 0, clBlack, -1);
    c.LastPick = V(5, 9);
    const TVektor x = c.GetIntersect(&d);
    EXPECT_NEAR(static_cast<double>(x.x), 5, 1e-12);
    EXPECT_NEAR(static_cast<double>(x.y), std::sqrt(75.0), 1e-12);
    TDispCir far(0, V(100, 0), 1, 0, 0, clBlack, -1);
    EXPECT_THROW(c.GetIntersect(&far), ENoIntersection);

    // From (0, 20) the touching points are near (±8.66, 5) and this pick is equally far from both.
    // So only the distance of 10 from the centre is checked, not which one comes back.
    c.LastPick = V(0, 20);
    const TVektor t = c.GetTangent(V(0, 20));
    EXPECT_NEAR(static_cast<double>(Abstand(t, V(0, 0))), 10, 1e-12);
    // The point (1, 1) lies inside the circle, where no tangent can start.
    EXPECT_THROW(c.GetTangent(V(1, 1)), ENoTangentPossible);

    // an elliptic arc meets a line; two ellipses leave the pick where it was
    TDispEllArc e(0, V(20, 0), V(0, 10), V(0, 0), V(20, 0), V(-20, 0), V(0, 0), V(20, 0), V(-20, 0), 0, 1, clBlack);
    TDispLine vert(0, V(0, -30), V(0, 30), V(0, 0), V(0, 0), 1, clBlack);
    // The upright line would meet the full ellipse at y = 10 and y = -10. Only the upper half is
    // part of this arc, and the pick is near its top.
    e.LastPick = V(1, 8);
    EXPECT_NEAR(static_cast<double>(e.GetIntersect(&vert).y), 10, 1e-9);
    TDispEllArc e2(0, V(20, 0), V(0, 10), V(0, 0), V(20, 0), V(-20, 0), V(0, 0), V(20, 0), V(-20, 0), 0, 1, clBlack);
    e.LastPick = V(3, 4);
    EXPECT_EQ(e.GetIntersect(&e2), V(3, 4));
    // On the full ellipse this point would have distance 0. The arc covers only the upper half, so
    // the distance runs to an end point: √(400 + 100), about 22.36.
    EXPECT_NEAR(static_cast<double>(e.GetDistance(V(0, -10))), Abstand(V(0, -10), V(20, 0)), 1e-9);  // outside the arc
    EXPECT_NEAR(static_cast<double>(e.GetDistance(V(0, 12))), 2, 1e-9);
}

TEST_F(ItemTest, ArcPrimitive) {
    TDispArc a(0, V(0, 0), V(10, 0), V(0, 0), V(10, 0), kPi / 2, 0, 0, 0, 1, clBlack);
    EXPECT_NEAR(static_cast<double>(a.End.x), 0, 1e-15);
    EXPECT_NEAR(static_cast<double>(a.End.y), 10, 1e-15);
    Extended best = 5;
    // The point is about 0.78 from the arc, below the limit of 5, and nearer to End than to the
    // start. GetEndPoint then returns End.
    ASSERT_TRUE(a.PickDisp(V(2, 9), best));
    EXPECT_EQ(a.GetEndPoint(), a.End);
    // The point lies about 0.01 rad past the start of the arc, so its tangent may differ from a
    // right angle by just that much. This is why the tolerance is so wide.
    EXPECT_NEAR(static_cast<double>(a.GetTangentenWinkel(V(10, 0.1))), kPi / 2, 1e-2);
    // (-10, 0) would lie on the full circle but is outside the quarter arc, so the distance goes
    // to End at (0, 10): √200, about 14.14.
    EXPECT_NEAR(static_cast<double>(a.GetDistance(V(-10, 0))), Abstand(V(-10, 0), a.End), 1e-12);
    // Only one argument differs from the arc above, 1 in place of 0, and it makes the primitive
    // count as a whole circle. (-12, 0) is then 2 away from the rim.
    TDispArc full(0, V(0, 0), V(10, 0), V(0, 0), V(10, 0), kPi / 2, 0, 0, 1, 1, clBlack);
    EXPECT_NEAR(static_cast<double>(full.GetDistance(V(-12, 0))), 2, 1e-12);
}

TEST_F(ItemTest, CircleAxesOnTheSides) {
    // side 1 tilted 90 degrees: the circle lies in the top plane
    TDispCir c(1, V(0, 0), 10, 0, 90, clBlack, -1);
    EXPECT_NEAR(static_cast<double>(c.V.x), -1, 1e-15);
    EXPECT_NEAR(static_cast<double>(c.V.z), 0, 1e-15);
    TDispCir r(0, V(0, 0), 10, 90, 0, clBlack, -1);  // turned a quarter: U along Y
    EXPECT_NEAR(static_cast<double>(r.U.y), 1, 1e-15);
    EXPECT_NEAR(static_cast<double>(r.A1.y), 10, 1e-12);
    TDispCylinder cyl(0, V(0, 0, 0), 5, 2, 0, 0, clBlack, -1);
    // The bottom is stored projected. A depth of 5 below (0, 0, 0) therefore lands at (-2.5, 2.5),
    // by the same rule as the lower edge of a line.
    EXPECT_EQ(cyl.Bottom, Projection(V(0, 0, -5)));
}

// Circles of many shapes made one after the other, more shapes than are kept
// for reuse and some differing in one value or the sign of a zero: each gets
// the axes a circle of its shape gets on a fresh thread.
TEST_F(ItemTest, CirclesOfMixedShapesEachGetTheirOwnAxes) {
    struct Shape {
        int32_t side;
        Extended radius, rotation, tilt;
    };
    const Shape shapes[] = {{0, 5, 0, 0},  {0, 8, 0, 0},   {0, 5, 90, 0}, {0, 5, 0, 30},  {1, 5, 0, 0},
                            {3, 5, 0, 30}, {0, 5, -0.0L, 0}, {5, 5, 45, 10}, {2, 5, 0, -0.0L}, {4, 2.5, 30, 60}};
    auto axes = [](const TDispCir& c) { return std::vector<TVektor>{c.U, c.V, c.C1, c.C2, c.A1, c.A2}; };
    // 0.0 == -0.0 is true, so the sign bits are compared as well. Otherwise axes taken over from a
    // shape with the other zero would pass unnoticed.
    auto same = [](const std::vector<TVektor>& a, const std::vector<TVektor>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            for (auto [x, y] : {std::pair{a[i].x, b[i].x}, {a[i].y, b[i].y}, {a[i].z, b[i].z}})
                if (!(x == y && std::signbit(x) == std::signbit(y))) return false;
        return true;
    };
    // Each thread is joined before the next one starts, so the vector is never written by two at
    // once and fresh[i] belongs to shapes[i].
    std::vector<std::vector<TVektor>> fresh;
    for (const Shape& s : shapes)
        std::thread([&] { fresh.push_back(axes(TDispCir(s.side, V(1, 2), s.radius, s.rotation, s.tilt, clBlack, -1))); })
            .join();
    const size_t n = std::size(shapes);
    for (size_t k = 0; k < 3 * n; ++k) {
        // With 10 shapes, a step of 7 visits each once per round (0, 7, 4, 1, ...), and k / n
        // shifts the start of each round by one. Neighbouring circles therefore never share a
        // shape.
        const size_t i = (k * 7 + k / n) % n;
        const Shape& s = shapes[i];
        // The centre is not the one used for the fresh circles, so the comparison holds only if
        // the six vectors do not depend on it.
        TDispCir c(s.side, V(3, 4), s.radius, s.rotation, s.tilt, clBlack, -1);
        EXPECT_TRUE(same(axes(c), fresh[i])) << "shape " << i << " as circle " << k;
    }
}

TEST_F(ItemTest, TextAndPriorityLabels) {
    TItemPlatte root;
    auto* item = new TTestItem();
    root.AddElement(item);
    item->Priority = 3;
    TDispPriority p(0, V(1, 1));
    // Without a parent item there is no priority to show, so the label is empty.
    EXPECT_EQ(p.GetValue(), "");
    p.SetParentItem(item);
    EXPECT_EQ(p.GetValue(), " 3 ");
    TDispText t(0, V(5, 5), "");
    EXPECT_EQ(t.GetDistance(V(5, 5)), 0);
    EXPECT_EQ(t.GetDistance(V(6, 5)), -1);

    // DrawPriority looks at this global switch. With it off, the second call adds nothing and the
    // count stays at 1.
    SystemRec.ShowPriority = true;
    TDispList list;
    item->DrawPriority(&list, 0, 10, 20);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(dynamic_cast<TDispPriority*>(list.Items(0))->GetValue(), " 3 ");
    SystemRec.ShowPriority = false;
    item->DrawPriority(&list, 0, 10, 20);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ItemTest, HitTestsInPixels) {
    View v(200, 200, MakeFRect(V(0, 0), V(100, 100)));
    TDispOrigin o(0, V(50, 50));
    TPoint s;
    v.world.WorldToScreen(V(50, 50), s);
    // The origin mark is never hit, even exactly on its own point.
    EXPECT_FALSE(o.CheckPosition(v.world, s.X, s.Y));
    TDispLine l(0, V(0, 50), V(100, 50), V(0, 50), V(100, 50), 1, clBlack);
    EXPECT_TRUE(l.CheckPosition(v.world, s.X, s.Y + 4));  // within 5 pixels
    EXPECT_FALSE(l.CheckPosition(v.world, s.X, s.Y + 12));
    TDispVert d(0, 50, 50, 0, 10, 5);
    EXPECT_TRUE(d.CheckPosition(v.world, s.X, s.Y));  // inside counts
    TDispRect r1(1, MakeFRect(V(40, 40), V(60, 60)), clBlack, -1);
    EXPECT_TRUE(r1.CheckPosition(v.world, s.X, s.Y));
    // This cylinder and the drill hole below take the same side, place and sizes. Only the class
    // decides whether a point on an edge side counts as a hit.
    TDispCylinder side(2, V(50, 50, 0), 10, 4, 0, 0, clBlack, -1);
    EXPECT_FALSE(side.CheckPosition(v.world, s.X, s.Y));  // only drill holes on the edges
    TDispBohrung hole(2, V(50, 50, 0), 10, 4, 0, 0);
    EXPECT_TRUE(hole.CheckPosition(v.world, s.X, s.Y));
    v.Done();
}

TEST_F(ItemTest, PaintsInTheStateColours) {
    test::EnsureGuiApp();
    // One pixel stands for one unit and rows count downwards, so a hole at (30, 30) is looked up
    // at column 30, row 99 - 30 = 69.
    View v(100, 100, MakeFRect(V(0, 0), V(100, 100)));
    TDispVert d(0, 30, 30, 0, 20, 5);
    TDispVert sel(0, 70, 70, 0, 20, 5);
    sel.SetSelected(true);
    TDispVert err(0, 30, 70, 0, 20, 5);
    err.SetSelected(true);
    err.HasError = true;
    d.Draw(v.world);
    sel.Draw(v.world);
    err.Draw(v.world);
    QImage img = v.Done();
    EXPECT_EQ(img.pixel(30, 69), Rgb(Colors.Vertikal));
    EXPECT_EQ(img.pixel(70, 29), Rgb(Colors.Selected));
    EXPECT_EQ(img.pixel(30, 29), Rgb(Colors.Errors));
}

// Printing clears the top's fill: the edge band must still leave the top's
// inside alone (no closing diagonal across the panel).
TEST_F(ItemTest, PanelWithoutTopFillShowsNoDiagonal) {
    test::EnsureGuiApp();
    // Colors is shared by all tests. It is put back right after painting and before the checks, so
    // a failed check cannot leave the changed colours behind.
    const TColorRec saved = Colors;
    Colors.PanelTop = -1;
    Colors.PanelSide = -1;
    Colors.PanelFrame = clBlack;
    View v(120, 120, MakeFRect(V(-10, -10), V(110, 110)));
    TDispPanel panel(100, 100, 10);
    panel.Draw(v.world);
    QImage img = v.Done();
    Colors = saved;
    EXPECT_EQ(v.At(img, V(50, 50, 0)), qRgb(255, 255, 255));  // on the diagonal, inside the top
    EXPECT_EQ(v.At(img, V(25, 25, 0)), qRgb(255, 255, 255));
    // This check also shows that the panel was drawn at all: an empty picture would pass the two
    // white checks above.
    EXPECT_EQ(v.At(img, V(50, 0, 0)), qRgb(0, 0, 0));  // the top's own edge
}

// The sample panel of the item model as the editor shows it, written to a PNG
// in the build folder for a look.
TEST_F(ItemTest, RendersASamplePanel) {
    test::EnsureGuiApp();
    TItemPlatte root;
    root.SetSize(600, 400, 19);
    root.Panel()->DoDrawOrigin = true;
    auto* g = new TItemGruppe();
    root.AddElement(g);
    // Reference 0 counts from the low edge and 2 from the far one. On the 600 by 400 panel the
    // group spans x from 100 to 350 and y from 80 to 250.
    g->Ref0()->PosX()->SetPosRef(0, 100, "");
    g->Ref0()->PosY()->SetPosRef(0, 80, "");
    g->Ref1()->PosX()->SetPosRef(2, 250, "");
    g->Ref1()->PosY()->SetPosRef(2, 150, "");
    g->SetSelected(true);
    TDispList list;
    root.Draw(&list);
    // primitives as the machining items will hand them
    list.Add(std::make_unique<TDispVert>(0, 50, 50, 0, 8, 12));
    list.Add(std::make_unique<TDispVert>(0, 82, 50, 0, 8, 12));
    list.Add(std::make_unique<TDispBohrung>(4, V(300, 400, 9.5), 30, 4, 0, 0));
    list.Add(std::make_unique<TDispHori>(0, 1, 320, 400, 0, 30, 8));
    list.Add(std::make_unique<TDispKT>(0, V(450, 250, 0), 10, 80, 0, 0, 0, true));
    list.Add(std::make_unique<TDispRT>(0, V(450, 100, 0), V(460, 110, 0), 100, 40, 8, 0, true));
    list.Add(std::make_unique<TDispLine>(0, V(20, 300), V(200, 300), V(20, 300, -5), V(200, 300, -5), 2,
                                         Colors.FraesLinie));
    // The arc starts where the line before it ends, at (200, 300), and half a turn round (200,
    // 330) takes it to (200, 360).
    list.Add(std::make_unique<TDispArc>(0, V(200, 330), V(200, 300), V(200, 330, -5), V(200, 300, -5), kPi, 0, 0, 0,
                                        2, Colors.FraesLinie));
    list.Add(std::make_unique<TDispEllArc>(0, V(60, 0), V(0, 30), V(300, 250), V(360, 250), V(300, 280), V(300, 250),
                                           V(360, 250), V(300, 280), 0, 1, clBlue));
    list.Add(std::make_unique<TDispPolyline>(0, V(0, 0), std::vector<TVektor>{V(20, 150), V(60, 200), V(90, 150)}, 1,
                                             clPurple));
    list.Add(std::make_unique<TDispText>(0, V(20, 380), "Seitenwand"));
    View v(640, 460, MakeFRect(V(-10, -30), V(630, 430)));
    list.Draw(v.world);
    QImage img = v.Done();
    img.save("sample_panel.png");
    // the panel's top in its colour, the selected group's box in the selection colour
    EXPECT_EQ(img.pixel(320, 200), Rgb(Colors.PanelTop));
    int selected = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) selected += img.pixel(x, y) == Rgb(Colors.Selected);
    // The outline of the 250 by 170 box is about 840 pixels long. The lower bound leaves room for
    // gaps in the line and for primitives crossing it.
    EXPECT_GT(selected, 300);
}

}  // namespace
}  // namespace kv
