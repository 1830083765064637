// Picking, snapping and the construction tools without a window: a document
// on the demo data, its display list, the controller the editor forwards its
// mouse and keys to, and injected coordinate windows and messages.
#include <QImage>
#include <QPainter>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/aktvalues.h"
#include "editor/constrtools.h"
#include "editor/pickctl.h"
#include "editor/pickobj.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typedisp.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typetext.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// Default tolerance for points the tests can work out exactly. Comparisons with the reference file
// pass a looser 1e-4.
constexpr Extended kEps = 1e-6;

// Screen and world rectangle are both 600 by 400, so a pick distance in a test reads as about one
// pixel per unit. The host callbacks write into the vectors below, which nothing clears within a
// test; that is why later checks look at back() rather than at a fixed index.
class PickTest : public DocEnv {
protected:
    // ResetAktuellData is needed because the current tool values are reached through a free
    // function and so outlive a single test. The document must exist before the controller, which
    // gets a raw pointer to it.
    void SetUp() override {
        EnsureApp();
        DocEnv::SetUp();
        ResetAktuellData();
        doc = std::make_unique<TSelkDoc>();
        doc->SetUseUndo(true);
        TRealWorld* view = doc->RealWorld();
        view->SetScreenSize(600, 400);
        view->SetWorldRect(MakeFRect(Vektor(0, 0, 0), Vektor(600, 400, 0)));
        TPickHost host;
        host.ModeChanged = [this](int32_t m) { modes.push_back(m); };
        host.Prompt = [this](const std::string& t) { prompt = t; };
        host.ShowMessage = [this](const std::string& t) { messages.push_back(t); };
        host.ShowError = [this](const Exception& e) { errors.push_back(e.Message()); };
        // The kind is recorded before the queue is looked at, so a cancelled window shows up in
        // kinds as well. An empty queue plays the user pressing cancel: it returns false and
        // leaves p as it was.
        host.CoordinateDialog = [this](int32_t kind, TVektor& p) {
            kinds.push_back(kind);
            if (answers.empty()) return false;
            p.x = answers.front().x;
            p.y = answers.front().y;
            answers.pop_front();
            return true;
        };
        host.ReleaseToolButton = [this](int32_t tag) { released.push_back(tag); };
        ctl = std::make_unique<TPickController>(host);
        ctl->SetDocument(doc.get());
    }
    // The controller goes first because it points at the document without owning it. The shared
    // values are reset last, once no tool is left that could still be hooked into them.
    void TearDown() override {
        ctl.reset();
        doc.reset();
        ResetAktuellData();
        DocEnv::TearDown();
    }

    TItemLine* AddLine(TVektor a, TVektor b) {
        auto* line = new TItemLine();
        line->P0()->SetRef(a);
        line->P1()->SetRef(b);
        doc->AddItem(line);
        return line;
    }
    // The angle is given without a sign and the sense separately, so a caller with a signed sweep
    // in radians has to split it: -pi/2 becomes 90 and true.
    TItemArc* AddArc(TVektor start, TVektor centre, Extended degrees, bool clockwise) {
        auto* arc = new TItemArc();
        arc->SetDefType(1);
        arc->SetData1(start, centre, degrees, clockwise);
        doc->AddItem(arc);
        return arc;
    }
    // The items of the panel program, in order.
    std::vector<TItemBase*> Items() const {
        // Panels are left out so that the counts cover only what a test has made. The result is a
        // copy of the pointers, which lets callers delete the items while they loop over it.
        std::vector<TItemBase*> v;
        TItemList* list = doc->ItemPlatte()->Items();
        for (TItemBase* it = list->First(); it; it = list->Next(it))
            if (!dynamic_cast<TItemPanel*>(it)) v.push_back(it);
        return v;
    }
    template <class T>
    T* Last() const {
        // Gives null both for an empty program and for a last item of another type, so a null
        // check on the result is also a check of the type.
        auto v = Items();
        return v.empty() ? nullptr : dynamic_cast<T*>(v.back());
    }
    // Goes in with world coordinates, past the conversion from screen pixels. The flag stands for
    // a held Ctrl key.
    void Click(Extended x, Extended y, bool ortho = false) { ctl->PickWorld(Vektor(x, y, 0), ortho); }
    // The false says that the key was not typed into an entry field; with true the controller
    // leaves letters alone.
    void Key(char c) { ctl->KeyPress(static_cast<char32_t>(c), false); }
    int32_t UndoCount() const { return doc->UndoList()->Count(); }

    std::unique_ptr<TSelkDoc> doc;
    std::unique_ptr<TPickController> ctl;
    std::vector<int32_t> modes, kinds, released;
    std::vector<std::string> messages, errors;
    std::deque<TVektor> answers;
    std::string prompt;
};

// Compares x and y only; z is not looked at. The casts are there because EXPECT_NEAR works on
// doubles, whatever type Extended is.
void ExpectPoint(const TVektor& p, Extended x, Extended y, Extended eps = kEps) {
    EXPECT_NEAR(static_cast<double>(p.x), static_cast<double>(x), static_cast<double>(eps));
    EXPECT_NEAR(static_cast<double>(p.y), static_cast<double>(y), static_cast<double>(eps));
}

// Upper and lower case letters share one table, and a key without a mode gives 0. The last key,
// 0x00E4, lies outside ASCII and checks that the lookup copes with wide characters.
TEST(PickModes, LettersAndCursors) {
    const struct {
        char32_t key;
        int32_t mode, cursor;
    } cases[] = {
        {U'd', 1, -3}, {U'E', 2, 2}, {U'c', 3, 3}, {U'x', 4, 4}, {U'm', 5, 5}, {U'y', 6, 0},
        {U'r', 7, 0},  {U'a', 8, 0}, {U't', 9, 9}, {U'l', 10, 10}, {U'p', 11, 0}, {U'n', 12, 0},
        {U'q', 0, 0},  {U'1', 0, 0}, {U'+', 0, 0}, {0x00E4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        EXPECT_EQ(PickModeOfLetter(c.key), c.mode);
        EXPECT_EQ(PickModeCursor(c.mode), c.cursor);
    }
    // A mode that needs two clicks adds 10000 while it waits for the second, and the cursor must
    // ignore that: 10004 still shows cursor 4.
    EXPECT_EQ(PickModeCursor(10004), 4);
    EXPECT_EQ(PickModeCursor(10005), 5);
}

// The lines y = x and y = 100 - x meet at (50, 50). Each click lies about 0.7 beside one line and
// far from the other, so what is picked is unambiguous. The pair of clicks delivers a single
// point, after which the mode falls back to 1.
TEST_F(PickTest, IntersectionOfTwoCrossingLines) {
    AddLine(Vektor(0, 0, 0), Vektor(100, 100, 0));
    AddLine(Vektor(0, 100, 0), Vektor(100, 0, 0));
    ASSERT_TRUE(ctl->StartTool(1));
    EXPECT_EQ(released.size(), 0u);
    EXPECT_EQ(prompt, GetString("con_line_start_point"));
    Key('x');
    EXPECT_EQ(ctl->PickMode(), 4);
    Click(20, 21);
    EXPECT_EQ(ctl->PickMode(), 10004);
    EXPECT_EQ(PickModeCursor(modes.back()), 4);  // the intersection cursor for both clicks
    Click(80, 19);
    EXPECT_EQ(ctl->PickMode(), 1);
    auto* tool = ctl->Constructor();
    ASSERT_EQ(tool->Step, 1);
    ExpectPoint(tool->GetPoint(1), 50, 50);
    EXPECT_EQ(prompt, GetString("con_line_end_point"));
}

// Finding no intersection is an ordinary outcome: it reaches the user through ShowMessage, not
// ShowError, and the tool gets no point.
TEST_F(PickTest, ParallelLinesHaveNoIntersection) {
    AddLine(Vektor(0, 0, 0), Vektor(100, 0, 0));
    AddLine(Vektor(0, 50, 0), Vektor(100, 50, 0));
    ctl->StartTool(1);
    Key('x');
    Click(50, 1);
    Click(50, 49);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], GetString("no_intersection"));
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    EXPECT_EQ(ctl->PickMode(), 10004);  // the mode stays
    EXPECT_TRUE(errors.empty());
}

TEST_F(PickTest, MidpointLeavesAMarkAtTheFirstPoint) {
    ctl->StartTool(1);
    Key('m');
    Click(10, 20);
    EXPECT_EQ(ctl->PickMode(), 10005);
    // The pointer is parked at (200, 200), well outside the small window of pixels counted below.
    ctl->MouseMoveWorld(Vektor(200, 200, 0), false);
    // the feedback paints the mark at the first point
    QImage image(600, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TCanvas canvas(&image);
        TRealWorld& view = *doc->RealWorld();
        // The view only borrows the canvas, a local of this block, so it is set back to null
        // before the canvas goes out of scope.
        view.SetCanvas(&canvas);
        ctl->PaintFeedback(view);
        view.SetCanvas(nullptr);
    }
    TPoint at;
    doc->RealWorld()->WorldToScreen(Vektor(10, 20, 0), at);
    int dark = 0;
    // Looks at the 9 by 9 pixels around the first point and counts those darker than mid grey.
    // More than four must be dark, so a stray pixel does not pass for the mark.
    for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -4; dy <= 4; ++dy)
            dark += qGray(image.pixel(at.X + dx, at.Y + dy)) < 128;
    EXPECT_GT(dark, 4);
    // Halfway between (10, 20) and (30, 60) is (20, 40).
    Click(30, 60);
    ExpectPoint(ctl->Constructor()->GetPoint(1), 20, 40);
    EXPECT_EQ(ctl->PickMode(), 1);
}

// In mode 12 the click only moves the current point; the running tool stays at step 0 and never
// sees it. The relative entry (5, 6) then lands on (30 + 5, 40 + 6) = (35, 46).
TEST_F(PickTest, NewCurrentPointDeliversNothing) {
    ctl->StartTool(1);
    Key('n');
    Click(30, 40);
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    EXPECT_EQ(ctl->PickMode(), 1);
    ExpectPoint(ctl->CurrentPoint(), 30, 40);
    // and a relative point is measured from it
    answers.push_back(Vektor(5, 6, 0));
    Key('r');
    // The kind tells the window what it asks for: 1 is relative, while the absolute and polar
    // entries further down give 0 and 2.
    EXPECT_EQ(kinds.back(), 1);
    ExpectPoint(ctl->Constructor()->GetPoint(1), 35, 46);
}

// Unlike the modes that wait for a click, this key alone delivers the point, so the step is
// already 1 when KeyPress returns.
TEST_F(PickTest, CurrentPointIsDeliveredAtOnce) {
    ctl->SetCurrentPoint(Vektor(5, 6, 0));
    ctl->StartTool(1);
    Key('y');
    ASSERT_EQ(ctl->Constructor()->Step, 1);
    ExpectPoint(ctl->Constructor()->GetPoint(1), 5, 6);
}

TEST_F(PickTest, TypedCoordinates) {
    ctl->StartTool(1);
    answers.push_back(Vektor(10, 20, 0));
    Key('a');
    ExpectPoint(ctl->Constructor()->GetPoint(1), 10, 20);
    answers.push_back(Vektor(100, 90, 0));  // 100 mm at 90 degrees
    // The polar entry is measured from the point just delivered: 100 at 90 degrees from (10, 20)
    // gives (10, 120), which completes the line.
    Key('p');
    EXPECT_EQ(kinds, (std::vector<int32_t>{0, 2}));
    auto* line = Last<TItemLine>();
    ASSERT_NE(line, nullptr);
    ExpectPoint(line->P1()->GetRef(), 10, 120);
    // a cancelled window delivers nothing and returns to direct mode
    Key('a');
    // The finished line had put the tool back to step 0, and the cancelled entry must not start a
    // new one.
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    EXPECT_EQ(ctl->PickMode(), 1);
}

// A click that hits nothing is passed over in silence, with neither message nor error. It still
// uses up the mode, which is why the letter has to be typed again before the second try.
TEST_F(PickTest, EndPointOnEmptySpaceDeliversNothing) {
    AddLine(Vektor(0, 0, 0), Vektor(100, 0, 0));
    ctl->StartTool(1);
    Key('e');
    Click(300, 300);
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    EXPECT_EQ(ctl->PickMode(), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(errors.empty());
    Key('e');
    // This lies on the line nearer to (100, 0) than to (0, 0), so the nearer end is delivered and
    // not the clicked spot.
    Click(90, 2);
    ExpectPoint(ctl->Constructor()->GetPoint(1), 100, 0);
}

// The return value tells the editor whether the key was used up. A letter for an entry field or
// one without a mode gives false and must leave the mode untouched.
TEST_F(PickTest, LettersInEntryFieldsAndUnknownLetters) {
    ctl->StartTool(1);
    EXPECT_FALSE(ctl->KeyPress(U'x', true));
    EXPECT_EQ(ctl->PickMode(), 1);
    EXPECT_FALSE(ctl->KeyPress(U'q', false));
    EXPECT_EQ(ctl->PickMode(), 1);
    EXPECT_TRUE(ctl->KeyPress(U'x', false));
    EXPECT_EQ(ctl->PickMode(), 4);
}

TEST_F(PickTest, LineWithCtrlAndARepeatedStart) {
    ctl->StartTool(1);
    const int32_t undo = UndoCount();
    Click(10, 10);
    Click(10, 10);  // the start again: ignored
    EXPECT_EQ(ctl->Constructor()->Step, 1);
    // With Ctrl the longer direction wins: from (10, 10) the click is 90 across and 5 up, so y is
    // kept and the end becomes (100, 10).
    Click(100, 15, true);
    auto* line = Last<TItemLine>();
    ASSERT_NE(line, nullptr);
    ExpectPoint(line->P0()->GetRef(), 10, 10);
    ExpectPoint(line->P1()->GetRef(), 100, 10);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The same spot counts as a start here because the finished line has put the tool back to step
    // 0. The next click is 3 across and 70 up, so this time x is kept.
    Click(10, 10);
    Click(13, 80, true);
    ExpectPoint(Last<TItemLine>()->P1()->GetRef(), 10, 80);
}

TEST_F(PickTest, EscStepsBackAndEndsTheTool) {
    ctl->StartTool(2);
    Click(0, 0);
    Click(50, 50);
    EXPECT_EQ(ctl->Constructor()->Step, 2);
    // Key 27 is Esc. Each press takes back one point, so it takes two to get from step 2 to step 0
    // and a third to end the tool. Only that last one releases the button, clears the prompt and
    // reports mode 0.
    EXPECT_TRUE(ctl->KeyPress(27, false));
    EXPECT_EQ(ctl->Constructor()->Step, 1);
    ctl->KeyPress(27, false);
    ctl->KeyPress(27, false);
    EXPECT_FALSE(ctl->Running());
    EXPECT_EQ(released, (std::vector<int32_t>{2}));
    EXPECT_EQ(modes.back(), 0);
    EXPECT_EQ(prompt, "");
}

TEST_F(PickTest, TheButtonOfTheRunningToolEndsIt) {
    EXPECT_FALSE(ctl->StartTool(6));
    EXPECT_TRUE(ctl->StartTool(3));
    // The call that ends the tool also returns true, so the return value tells only that the tag
    // is known. Whether a tool is active has to be read from Running().
    EXPECT_TRUE(ctl->StartTool(3));
    EXPECT_FALSE(ctl->Running());
}

TEST_F(PickTest, ArcThroughThreePoints) {
    ctl->StartTool(2);
    Click(0, 0);
    Click(0, 0);  // repeated points are ignored
    Click(50, 50);
    Click(50, 50);
    // A third point equal to the start would not define a circle, so it is ignored like the direct
    // repeats before it.
    Click(0, 0);
    Click(100, 0);
    auto* arc = Last<TItemArc>();
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->DefType(), 3);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    arc->GetTransferData(c, s, e, r, sweep, d0, d1);
    // The points are start, point on the way and end. The circle through (0, 0), (50, 50) and
    // (100, 0) has its centre at (50, 0); going over the top from left to right is clockwise,
    // hence the sweep of -pi.
    ExpectPoint(c, 50, 0);
    EXPECT_NEAR(static_cast<double>(r), 50, 1e-9);
    EXPECT_NEAR(static_cast<double>(sweep), -kPi, 1e-9);
}

// The centre is (0, 0) and the start lies at 0 degrees. An end point alone fits two arcs, so the
// sense comes from the side on which the mouse first gets past 90 degrees, and it holds until the
// mouse is back below that. In the first case the mouse goes by way of 90 and 135 degrees, so the
// end at 180 + atan(71/70) = 225.4 is counter-clockwise. Without any moves the shorter way is
// taken.
TEST_F(PickTest, CentreArcTurnsTheWayTheMouseFirstPassesARightAngle) {
    const struct {
        const char* what;
        std::vector<TVektor> moves;
        TVektor end;
        double degrees;
        bool clock;
    } cases[] = {
        {"counter-clockwise first", {Vektor(70, 70, 0), Vektor(0, 100, 0), Vektor(-70, 70, 0), Vektor(-70, -70, 0)},
         Vektor(-70, -71, 0), 225.4, false},
        {"clockwise first", {Vektor(70, -70, 0), Vektor(-70, -70, 0), Vektor(-70, 70, 0)}, Vektor(-70, 70, 0), 225,
         true},
        {"back below a right angle frees the sense", {Vektor(-70, 70, 0), Vektor(70, 10, 0), Vektor(70, -70, 0)},
         Vektor(70, -70, 0), 45, true},
        {"a click without moving", {}, Vektor(-70, 70, 0), 135, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ctl->StartTool(3);
        Click(0, 0);
        Click(100, 0);
        for (const TVektor& m : c.moves) ctl->MouseMoveWorld(m, false);
        Click(c.end.x, c.end.y);
        auto* arc = Last<TItemArc>();
        ASSERT_NE(arc, nullptr);
        ASSERT_EQ(arc->DefType(), 1);
        // The static_cast holds only for definition type 1, so the assertion above has to come
        // first.
        auto* def = static_cast<TArcDef1*>(arc->ArcDef());
        EXPECT_NEAR(def->Grad()->GetValue(), c.degrees, 0.1);
        EXPECT_EQ(def->Clock(), c.clock);
        ExpectPoint(def->PCenter()->GetRef(), 0, 0);
        // The tool must be ended here: StartTool(3) in the next round would otherwise meet its own
        // running tool and switch it off.
        ctl->SetConstructor(nullptr);
    }
}

TEST_F(PickTest, TangentArcWithCtrlSweepsMultiplesOf45Degrees) {
    AddLine(Vektor(0, 0, 0), Vektor(100, 0, 0));
    ctl->StartTool(4);
    EXPECT_EQ(prompt, GetString("con_arc_tang_element"));
    Click(95, 1);  // the element; its end (100, 0) with the tangent 0
    ASSERT_EQ(ctl->Constructor()->Step, 1);
    ExpectPoint(ctl->Constructor()->GetPoint(1), 100, 0);
    // The chord from (100, 0) rises at atan(60/50) = 50.2 degrees. A tangent arc sweeps twice that
    // angle, about 100.4 degrees, so the free arc is clearly no multiple of 45 and Ctrl has to
    // change it.
    Click(150, 60, true);
    auto* arc = Last<TItemArc>();
    ASSERT_NE(arc, nullptr);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    arc->GetTransferData(c, s, e, r, sweep, d0, d1);
    const double k = static_cast<double>(sweep / (kPi / 4));
    EXPECT_NEAR(k, std::nearbyint(k), 1e-9);
    // Zero is a multiple of 45 too, so without this line a flat result would pass the check above.
    EXPECT_NE(std::nearbyint(k), 0);
    ExpectPoint(s, 100, 0);
    // the arc leaves tangentially: its centre is straight above the start
    EXPECT_NEAR(static_cast<double>(c.x), 100, 1e-9);
    // close to the tangent the snapped sweep is 0: a straight continuation
    Click(95, 1);
    // The chord now rises by only 3.4 degrees, a sweep of 6.9, which snaps to 0. The tool makes a
    // line along the tangent with the length of the chord, sqrt(100 * 100 + 6 * 6) = 100.18.
    Click(200, 6, true);
    auto* line = Last<TItemLine>();
    ASSERT_NE(line, nullptr);
    ExpectPoint(line->P0()->GetRef(), 100, 0);
    ExpectPoint(line->P1()->GetRef(), 100 + std::sqrt(100.0 * 100 + 6 * 6), 0, 1e-9);
}

// With radius 0 the fillet becomes a sharp corner: the lines y = 0 and x = 60 are both taken to
// (60, 0). Two items change, yet a single Undo has to bring both back.
TEST_F(PickTest, FilletWithRadius0IsOneUndoStepWithoutAnArc) {
    TItemLine* a = AddLine(Vektor(0, 0, 0), Vektor(50, 0, 0));
    TItemLine* b = AddLine(Vektor(60, 10, 0), Vektor(60, 60, 0));
    AktuellData(TAktuellKind::Radius)->DExpr()->SetValue(0);
    const size_t count = Items().size();
    const int32_t undo = UndoCount();
    ctl->StartTool(13);
    Click(45, 1);
    Click(59, 15);
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    EXPECT_EQ(Items().size(), count);
    ExpectPoint(a->P1()->GetRef(), 60, 0);
    ExpectPoint(b->P0()->GetRef(), 60, 0);
    EXPECT_EQ(UndoCount(), undo + 1);
    // The pointers a and b are still read after this, so Undo must restore the same objects in
    // place.
    doc->Undo();
    ExpectPoint(a->P1()->GetRef(), 50, 0);
    ExpectPoint(b->P0()->GetRef(), 60, 10);
}

// The radius is chosen so that the tangent points (50, 0) and (60, 10) are exactly the existing
// ends, so neither line may move. The arc runs around (50, 10) from -90 to 0 degrees, a sweep of
// +pi/2.
TEST_F(PickTest, FilletBetweenTwoLinesAddsTheArc) {
    TItemLine* a = AddLine(Vektor(0, 0, 0), Vektor(50, 0, 0));
    TItemLine* b = AddLine(Vektor(60, 10, 0), Vektor(60, 60, 0));
    AktuellData(TAktuellKind::Radius)->DExpr()->SetValue(10);
    const int32_t undo = UndoCount();
    ctl->StartTool(13);
    Click(45, 1);
    Click(59, 15);
    ExpectPoint(a->P1()->GetRef(), 50, 0);
    ExpectPoint(b->P0()->GetRef(), 60, 10);
    auto* arc = Last<TItemArc>();
    ASSERT_NE(arc, nullptr);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    arc->GetTransferData(c, s, e, r, sweep, d0, d1);
    ExpectPoint(c, 50, 10);
    ExpectPoint(s, 50, 0);
    ExpectPoint(e, 60, 10);
    EXPECT_NEAR(static_cast<double>(sweep), kPi / 2, 1e-9);
    EXPECT_EQ(UndoCount(), undo + 1);
    doc->Undo();
    // With the arc undone the last item is a line again, and Last gives null for the wrong type.
    EXPECT_EQ(Last<TItemArc>(), nullptr);
}

// The second click ends the attempt and puts the tool back to step 0. No undo step may be left
// behind, or the user would have an Undo that does nothing.
TEST_F(PickTest, TrimWithoutIntersectionChangesNothing) {
    TItemLine* a = AddLine(Vektor(0, 0, 0), Vektor(50, 0, 0));
    TItemLine* b = AddLine(Vektor(0, 10, 0), Vektor(50, 10, 0));
    const int32_t undo = UndoCount();
    ctl->StartTool(12);
    Click(45, 1);
    EXPECT_EQ(ctl->Constructor()->Step, 1);
    Click(45, 9);
    EXPECT_EQ(ctl->Constructor()->Step, 0);
    ExpectPoint(a->P1()->GetRef(), 50, 0);
    ExpectPoint(b->P1()->GetRef(), 50, 10);
    EXPECT_EQ(UndoCount(), undo);
}

// Tool 11 moves only the element clicked first, tool 12 moves both. In the second pair trimming
// shortens: c loses its piece from 80 to 70 and d the one from 90 to 100, because the clicks lie
// near those ends.
TEST_F(PickTest, TrimOneAndBothElements) {
    // the end nearer to the click moves to the intersection
    TItemLine* a = AddLine(Vektor(0, 0, 0), Vektor(50, 0, 0));
    TItemLine* b = AddLine(Vektor(70, -10, 0), Vektor(70, 40, 0));
    ctl->StartTool(11);
    Click(45, 1);
    Click(69, 30);
    ExpectPoint(a->P1()->GetRef(), 70, 0);
    ExpectPoint(b->P0()->GetRef(), 70, -10);  // only the first
    ExpectPoint(b->P1()->GetRef(), 70, 40);
    TItemLine* c = AddLine(Vektor(0, 100, 0), Vektor(80, 100, 0));
    TItemLine* d = AddLine(Vektor(70, 90, 0), Vektor(70, 140, 0));
    ctl->StartTool(12);
    Click(78, 101);
    Click(69, 92);
    ExpectPoint(c->P0()->GetRef(), 0, 100);
    ExpectPoint(c->P1()->GetRef(), 70, 100);
    ExpectPoint(d->P0()->GetRef(), 70, 100);
    ExpectPoint(d->P1()->GetRef(), 70, 140);
}

// Element 1 is kept between two clicks only while its primitive lives: a new
// display frees every primitive (and makes new ones, where the old ones were
// in memory), so the next click starts the pair again and trims nothing.
TEST_F(PickTest, ANewDisplayBetweenTwoClicksStartsThePairAgain) {
    for (const int32_t tool : {11, 12, 13}) {
        SCOPED_TRACE(tool);
        TItemLine* a = AddLine(Vektor(0, 0, 0), Vektor(50, 0, 0));
        TItemLine* b = AddLine(Vektor(70, -10, 0), Vektor(70, 40, 0));
        // Only the fillet, tool 13, needs the radius; setting it for all three keeps the loop
        // uniform.
        AktuellData(TAktuellKind::Radius)->DExpr()->SetValue(5);
        const size_t count = Items().size();
        const int32_t undo = UndoCount();
        ctl->StartTool(tool);
        Click(45, 1);
        ASSERT_EQ(ctl->Constructor()->Step, 1);
        // Nothing in the program has changed, but the primitive picked by the first click is gone
        // now.
        doc->RecalcDisplay();
        Click(69, 30);
        EXPECT_EQ(ctl->Constructor()->Step, 1) << "the second click is element 1 now";
        // The click at (69, 30) is 10 from the upper end of b and 40 from the lower one, so as a
        // new element 1 it yields (70, 40).
        ExpectPoint(ctl->Constructor()->GetPoint(1), 70, 40);
        EXPECT_EQ(UndoCount(), undo);
        EXPECT_EQ(Items().size(), count);
        ExpectPoint(a->P1()->GetRef(), 50, 0);
        ExpectPoint(b->P0()->GetRef(), 70, -10);
        ctl->SetConstructor(nullptr);
        // This invalidates a and b, so the checks on them and the end of the tool have to come
        // before it.
        doc->ClearData();
    }
}

// The click chooses only the side, while the distance comes from the set value: clicking 2 above
// the line gives a parallel 5 above it. A click exactly on the line has no side, so nothing is
// made, and the tool keeps running for the next click.
TEST_F(PickTest, ParallelOnTheElementMakesNothing) {
    AddLine(Vektor(0, 0, 0), Vektor(100, 0, 0));
    AktuellData(TAktuellKind::Abstand)->DExpr()->SetValue(5);
    const size_t count = Items().size();
    ctl->StartTool(14);
    Click(50, 0);
    EXPECT_EQ(Items().size(), count);
    Click(50, 2);
    ASSERT_EQ(Items().size(), count + 1);
    auto* left = Last<TItemLine>();
    ExpectPoint(left->P0()->GetRef(), 0, 5);
    ExpectPoint(left->P1()->GetRef(), 100, 5);
    Click(50, -2);
    auto* right = Last<TItemLine>();
    ExpectPoint(right->P0()->GetRef(), 0, -5);
}

// The tool picks end points from the start, without a letter. The clicked end (100, 0) becomes the
// start of the contour, so the line that ended there is turned round to run away from it.
TEST_F(PickTest, ContourStartTakesOverAndReversesALooseLine) {
    TItemLine* line = AddLine(Vektor(0, 0, 0), Vektor(100, 0, 0));
    const int32_t undo = UndoCount();
    ctl->StartTool(10);
    EXPECT_EQ(ctl->PickMode(), 2);
    Click(97, 1);
    auto* kontur = Last<TItemKontur>();
    ASSERT_NE(kontur, nullptr);
    EXPECT_EQ(line->ParentItem(), kontur);
    EXPECT_EQ(Items().size(), 1u);  // the line is no longer in the root
    ExpectPoint(line->P0()->GetRef(), 100, 0);
    ExpectPoint(line->P1()->GetRef(), 0, 0);
    ExpectPoint(kontur->Ref()->GetRef(), 100, 0);
    EXPECT_TRUE(kontur->Floating);
    EXPECT_EQ(ctl->PickMode(), 2);  // end points again for the next contour
    EXPECT_EQ(UndoCount(), undo + 1);
    doc->Undo();
    ASSERT_EQ(Items().size(), 1u);
    // Compares the pointer: Undo puts the very same line back into the root, with its direction
    // restored, and not a copy.
    EXPECT_EQ(Items()[0], line);
    ExpectPoint(line->P0()->GetRef(), 0, 0);
}

// The values go over unchanged, the negative depth with its sign, so they can be compared exactly.
TEST_F(PickTest, DrillingTakesTheWindowsValues) {
    TAktuellData* a = AktuellData(TAktuellKind::Bohrung);
    a->ZExpr()->SetValue(-12);
    a->DExpr()->SetValue(8);
    a->Cycle = 3;
    a->Feed = 80;
    ctl->StartTool(9);
    Click(30, 40);
    auto* hole = Last<TItemBohrung>();
    ASSERT_NE(hole, nullptr);
    ExpectPoint(hole->Pos()->GetRef(), 30, 40);
    EXPECT_EQ(hole->Depth()->GetValue(), -12);
    EXPECT_EQ(hole->Diameter()->GetValue(), 8);
    EXPECT_EQ(hole->Cycle()->GetValue(), 3);
    EXPECT_EQ(hole->Feed()->GetValue(), 80);
}

TEST_F(PickTest, AToolEndedInsideItsOwnPickFreesNothingTwice) {
    // the coordinate window ends the tool while the pick is still running
    ctl->StartTool(1);
    // The callback replaces the running tool and then still answers with true, so the pick comes
    // back to a controller whose tool is no longer the one that started it.
    ctl->Host().CoordinateDialog = [this](int32_t, TVektor&) {
        ctl->StartTool(2);
        return true;
    };
    Key('a');
    ASSERT_TRUE(ctl->Running());
    EXPECT_EQ(ctl->ToolTag(), 2);
    ctl->Host().CoordinateDialog = [this](int32_t, TVektor&) {
        // The harder case: no tool is left at all when the cancelled pick returns.
        ctl->SetConstructor(nullptr);
        return false;
    };
    Key('a');
    EXPECT_FALSE(ctl->Running());
}

// A primitive whose end point fails with a plain error.
class TBrokenDisp : public TDispBase {
public:
    TBrokenDisp() : TDispBase(0, 0, -1) {}
    void Draw(TRealWorld&) override {}
    // Distance 0 from everywhere makes this primitive a hit for a click at any place.
    Extended GetDistance(const TVektor&) override { return 0; }
    TVektor GetEndPoint() override { throw Exception("broken primitive"); }
};

// A click on empty space is dropped in silence, but a plain exception from a primitive must not be
// swallowed along with it. It goes to ShowError, and the tool stays usable at step 0.
TEST_F(PickTest, OnlyANotFoundObjectIsDropped) {
    doc->DispList()->Add(std::make_unique<TBrokenDisp>());
    ctl->StartTool(1);
    Key('e');
    Click(10, 10);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "broken primitive");
    EXPECT_TRUE(ctl->Running());
    EXPECT_EQ(ctl->Constructor()->Step, 0);
}

// --- outside references (tools/construction_refs.py, shapely) -------------------------------

struct RefElement {
    // False means a line, for which centre and sweep are not used. The end b is filled in for both
    // shapes.
    bool arc = false;
    TVektor a, b, centre;
    Extended sweep = 0;  // radians
};

// Reads either "L" with both end points, or another letter with start, centre and signed degrees.
// The end of an arc is not in the data but comes from turning the start: (10, 0) around (0, 0) by
// 90 degrees gives (0, 10).
RefElement ParseElement(std::istringstream& in) {
    std::string kind;
    in >> kind;
    RefElement e;
    double v[5] = {};
    if (kind == "L") {
        in >> v[0] >> v[1] >> v[2] >> v[3];
        e.a = Vektor(v[0], v[1], 0);
        e.b = Vektor(v[2], v[3], 0);
    } else {
        in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
        e.arc = true;
        e.a = Vektor(v[0], v[1], 0);
        e.centre = Vektor(v[2], v[3], 0);
        e.sweep = v[4] * kPi / 180;
        e.b = DrehVektor(e.sweep, e.a, e.centre);
    }
    return e;
}

// Away from the panel's outline, whose edges pick as lines too.
const TVektor kShift = Vektor(200, 150, 0);

// Works on its own copy, so the caller's element stays in the coordinates of the file. Results
// must have kShift taken off again before they are compared.
RefElement Shifted(RefElement e) {
    e.a = e.a + kShift;
    e.b = e.b + kShift;
    e.centre = e.centre + kShift;
    return e;
}

struct RefLine {
    std::string kind, name;
    std::string args;    // before "|"
    std::string result;  // after "|"
};

// EXPECT is used because ASSERT cannot leave a function that returns a value. If the file cannot
// be read the list stays empty, and the count at the end of each reference test fails.
std::vector<RefLine> ReadRefs() {
    std::ifstream f(std::string(KV_TEST_DATA) + "/construction_refs.txt");
    EXPECT_TRUE(f.good());
    std::vector<RefLine> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        RefLine r;
        in >> r.kind >> r.name;
        std::string rest;
        std::getline(in, rest);
        // Each entry needs its bar: the input stands before it and the expected result after it.
        const size_t bar = rest.find('|');
        r.args = rest.substr(0, bar);
        r.result = rest.substr(bar + 1);
        out.push_back(r);
    }
    return out;
}

// ComputeFillet works on plain geometry, so this test needs no document and no fixture.
TEST(ConstructionRefs, FilletsAgreeWithShapely) {
    int n = 0;
    for (const RefLine& r : ReadRefs()) {
        if (r.kind != "fillet") continue;
        SCOPED_TRACE(r.name);
        ++n;
        std::istringstream in(r.args);
        double radius;
        in >> radius;
        // The two reads must happen in this order. That holds because the declarators of one
        // declaration are initialised from left to right.
        RefElement e1 = ParseElement(in), e2 = ParseElement(in);
        TFilletElement f1{e1.arc, e1.a, e1.b, e1.centre, e1.sweep};
        TFilletElement f2{e2.arc, e2.a, e2.b, e2.centre, e2.sweep};
        std::istringstream want(r.result);
        double mx, my, t1x, t1y, t2x, t2y;
        want >> mx >> my >> t1x >> t1y >> t2x >> t2y;
        TVektor m, t1, t2;
        bool cw = false;
        ASSERT_TRUE(ComputeFillet(f1, f2, radius, m, t1, t2, cw));
        ExpectPoint(m, mx, my, 1e-4);
        ExpectPoint(t1, t1x, t1y, 1e-4);
        ExpectPoint(t2, t2x, t2y, 1e-4);
        // the fillet leaves t1 in the first element's direction of travel
        const TVektor d1 = e1.arc ? (e1.sweep > 0 ? RotVektor(kPi / 2, t1 - e1.centre) : RotVektor(-kPi / 2, t1 - e1.centre))
                                  : e1.b - e1.a;
        // For a centre (50, 10) and t1 (50, 0) the radius vector is (0, -10); turned left it gives
        // (10, 0), the direction of a line running to the right into the fillet.
        const TVektor out = cw ? RotVektor(-kPi / 2, t1 - m) : RotVektor(kPi / 2, t1 - m);
        // For unit vectors the product is the cosine of the angle between them, so up to about 2.5
        // degrees passes. A fillet with the wrong sense would give -1.
        EXPECT_GT(static_cast<double>(SkalarProdukt(VektorNormalize(d1), VektorNormalize(out))), 0.999);
    }
    // Guards against a test that passes because it found no entries. It has to be adjusted when
    // fillets are added to the reference file.
    EXPECT_EQ(n, 10);
}

TEST_F(PickTest, TrimsAgreeWithShapely) {
    int n = 0;
    for (const RefLine& r : ReadRefs()) {
        if (r.kind != "trim") continue;
        SCOPED_TRACE(r.name);
        ++n;
        std::istringstream in(r.args);
        RefElement e[2];
        e[0] = Shifted(ParseElement(in));
        e[1] = Shifted(ParseElement(in));
        double px, py;
        in >> px >> py;
        // The click is given in the coordinates of the file, so it has to move along with the
        // elements.
        px += static_cast<double>(kShift.x);
        py += static_cast<double>(kShift.y);
        TItemKonturElement* items[2];
        for (int i = 0; i < 2; ++i) {
            if (e[i].arc)
                items[i] = AddArc(e[i].a, e[i].centre, std::fabs(e[i].sweep) * PiGrad, e[i].sweep < 0);
            else
                items[i] = AddLine(e[i].a, e[i].b);
        }
        // the second element is clicked three quarters along
        TVektor on2 = e[1].arc ? DrehVektor(e[1].sweep * 0.75, e[1].a, e[1].centre) : MidPoint(MidPoint(e[1].a, e[1].b), e[1].b);
        ctl->StartTool(11);
        Click(px, py);
        ASSERT_EQ(ctl->Constructor()->Step, 1);
        Click(on2.x, on2.y);
        std::istringstream want(r.result);
        double xx, xy;
        want >> xx >> xy;
        // The reference holds only the new point, so the test works out which end should have
        // moved: the one nearer to the click, and the end point when both are equally far.
        const bool atEnd = Abstand(Vektor(px, py, 0), e[0].b) <= Abstand(Vektor(px, py, 0), e[0].a);
        ExpectPoint((atEnd ? items[0]->GetPEnd() : items[0]->GetPStart())->GetRef() - kShift, xx, xy, 1e-4);
        ctl->SetConstructor(nullptr);
        // The items of this case have to go, or the clicks of the next one could pick them.
        for (TItemBase* it : Items()) doc->DeleteItem(it);
    }
    EXPECT_EQ(n, 4);
}

// The polyline as dense points.
std::vector<TVektor> Densify(const std::vector<TVektor>& pts, Extended step) {
    std::vector<TVektor> out;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        // The division rounds down, so points may lie somewhat further apart than step: a length
        // of 1.7 with step 0.5 gives 3 parts of 0.57. At least one part is kept so that a very
        // short segment still contributes its start.
        const int k = std::max(1, static_cast<int>(Abstand(pts[i], pts[i + 1]) / step));
        // The end of the segment is left out since it is the start of the next one; only the very
        // last point is added after the loop.
        for (int j = 0; j < k; ++j) out.push_back(MovePointOnLine(pts[i], pts[i + 1], Extended(j) / k));
    }
    if (!pts.empty()) out.push_back(pts.back());
    return out;
}

Extended DistanceToPolyline(const TVektor& p, const std::vector<TVektor>& pts) {
    // With fewer than two points this value is returned as it is, so a missing result shows up as
    // a huge distance instead of a match.
    Extended best = 1e300;
    for (size_t i = 0; i + 1 < pts.size(); ++i) best = std::min(best, DistLine(p, pts[i], pts[i + 1]));
    return best;
}

// Both directions are needed. If a covered only the first half of b, every point of a would lie on
// b and the first loop would give 0; only the second finds the missing half.
Extended Hausdorff(const std::vector<TVektor>& a, const std::vector<TVektor>& b) {
    Extended h = 0;
    for (const TVektor& p : Densify(a, 0.5)) h = std::max(h, DistanceToPolyline(p, b));
    for (const TVektor& p : Densify(b, 0.5)) h = std::max(h, DistanceToPolyline(p, a));
    return h;
}

// Takes n + 1 points with both ends included. The chords deviate little from the curve: a full
// circle of radius 100 in 400 parts is off by about 0.003, below the 0.01 allowed in the
// comparison.
std::vector<TVektor> Sample(TElement* e, int n = 400) {
    std::vector<TVektor> pts;
    for (int i = 0; i <= n; ++i) pts.push_back(e->GetPartPoint(Extended(i) / n));
    return pts;
}

std::unique_ptr<TElement> GeometryOf(const RefElement& e) {
    if (e.arc) return std::make_unique<TBogen>(e.centre, e.a, e.sweep, clNone, 0);
    return std::make_unique<TGerade>(e.a, e.b, clNone, 0);
}

TEST_F(PickTest, ParallelsAgreeWithShapely) {
    int n = 0;
    for (const RefLine& r : ReadRefs()) {
        if (r.kind != "parallel") continue;
        SCOPED_TRACE(r.name);
        ++n;
        std::istringstream in(r.args);
        double d;
        in >> d;
        std::vector<RefElement> elements;
        std::string sep;
        for (;;) {
            elements.push_back(ParseElement(in));
            // What follows an element is either ";" and another element or the first number of the
            // click. The position is kept so that a number read as the separator can be read
            // again: with "80 20" next, the loop takes "80", sees no ";" and goes back.
            std::streampos at = in.tellg();
            if (!(in >> sep) || sep != ";") {
                // The flags are cleared before seekg, which does nothing on a stream in a failed
                // state.
                in.clear();
                in.seekg(at);
                break;
            }
        }
        double cx, cy;
        in >> cx >> cy;
        std::istringstream want(r.result);
        int count;
        want >> count;
        std::vector<TVektor> expected;
        for (int i = 0; i < count; ++i) {
            double x, y;
            want >> x >> y;
            expected.push_back(Vektor(x, y, 0));
        }
        std::vector<TVektor> ours;
        // A single element goes through the tool with a real click. Several elements are offset as
        // a contour directly, and there the click in the data is read but not used.
        if (elements.size() == 1) {
            // the tool on the item
            const RefElement e = Shifted(elements[0]);
            if (e.arc)
                AddArc(e.a, e.centre, std::fabs(e.sweep) * PiGrad, e.sweep < 0);
            else
                AddLine(e.a, e.b);
            AktuellData(TAktuellKind::Abstand)->DExpr()->SetValue(d);
            const size_t before = Items().size();
            ctl->StartTool(14);
            Click(cx + kShift.x, cy + kShift.y);
            ASSERT_EQ(Items().size(), before + 1);
            auto* made = dynamic_cast<TItemKonturElement*>(Items().back());
            ASSERT_NE(made, nullptr);
            // Sampling happens inside the same expression, so the smart pointer returned here
            // lives until the points have been taken.
            ours = Sample(made->GetKonturElement().get());
            // The item was made in shifted coordinates, while the expected points are in those of
            // the file.
            for (TVektor& p : ours) p = p - kShift;
            ctl->SetConstructor(nullptr);
            for (TItemBase* it : Items()) doc->DeleteItem(it);
        } else {
            // a contour of lines and arcs, offset to the left
            TKontur k;
            // release() gives the element up to the contour, so nothing here may delete it.
            for (const RefElement& e : elements) k.AddElement(GeometryOf(e).release());
            k.Parallele(d, true);
            for (TElement* e = k.Head(); e; e = e->Next()) {
                // The samples are joined into one polyline in contour order. Neighbouring elements
                // share a point, and that doubled point makes a segment of no length, which
                // Densify has to cope with.
                std::vector<TVektor> part = Sample(e, 200);
                ours.insert(ours.end(), part.begin(), part.end());
            }
        }
        EXPECT_LT(static_cast<double>(Hausdorff(ours, expected)), 0.01);
    }
    EXPECT_EQ(n, 4);
}

TEST_F(PickTest, TheNextToolKeepsTheWindowsEvaluator) {
    TAktuellData* a = AktuellData(TAktuellKind::KonEl);
    ctl->StartTool(1);
    ASSERT_TRUE(a->EvaluatorHook);
    // The new tool sets its hook while the old one still exists, so the old tool may not clear the
    // hook blindly when it goes.
    ctl->StartTool(2);  // the line tool goes after the arc tool took the window
    ASSERT_TRUE(a->EvaluatorHook);
    // DZ is a value of the panel and can be resolved only through the hook, so a correct number
    // proves that the hook works and is not merely set.
    a->ZExpr()->SetExpression("DZ/-2");
    EXPECT_NEAR(static_cast<double>(a->ZValue()), -static_cast<double>(doc->ItemPanel()->GetDZ()) / 2, 1e-9);
    ctl->SetConstructor(nullptr);
    // Without a tool the shared data must not keep a hook that could reach into a tool already
    // gone.
    EXPECT_FALSE(a->EvaluatorHook);
}

TEST_F(PickTest, SnapPickingFindsWhatTheListFinds) {
    // lines, arcs, drillings, grooves and pockets scattered over the panel
    for (int i = 0; i < 60; ++i) {
        // A grid of ten columns and six rows, 55 and 60 apart: i = 37 gives x = 20 + 7 * 55 = 405
        // and y = 20 + 3 * 60 = 200. Each arc starts where its line ends, so there are places
        // where two primitives are equally near.
        const Extended x = 20 + (i % 10) * 55, y = 20 + (i / 10) * 60;
        AddLine(Vektor(x, y, 0), Vektor(x + 30, y + 7 * (i % 3), 0));
        AddArc(Vektor(x + 30, y + 7 * (i % 3), 0), Vektor(x + 30, y + 15, 0), 90 + i, i % 2 == 1);
        auto* hole = new TItemBohrung();
        hole->Pos()->SetRef(Vektor(x + 10, y + 30, 0));
        hole->Diameter()->SetValue(5 + i % 4);
        hole->Depth()->SetValue(10);
        doc->AddItem(hole);
        auto* groove = new TItemNut();
        groove->P0()->SetRef(Vektor(x, y + 45, 0));
        groove->P1()->SetRef(Vektor(x + 40, y + 50, 0));
        groove->Width()->SetValue(4);
        doc->AddItem(groove);
    }
    TFontData font;
    font.Name = "DejaVu Sans";
    for (int i = 0; i < 3; ++i) {
        auto* text = new TItemText();
        text->Text()->SetValue("Kante " + std::to_string(i));
        text->Height()->SetValue(20);
        text->Ref()->SetRef(Vektor(50 + i * 180, 370, 0));
        text->SetFont(font);
        doc->AddItem(text);
    }
    TDispList& list = *doc->DispList();
    // A fixed seed makes a failing point repeatable. The multiplication is meant to wrap, which is
    // defined for unsigned numbers, and the shift drops the low bits, which vary least in such a
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Gives 0 to 599.99 in steps of 0.01; two thirds of that keeps y within the 400 of the
        // view.
        return static_cast<Extended>((seed >> 8) % 60000) / 100;
    };
    int found = 0;
    for (int i = 0; i < 3000; ++i) {
        const TVektor p = Vektor(next(), next() * 2 / 3, 0);
        for (Extended tol : {Extended(1), Extended(5), Extended(20)}) {
            TDispBase* a = list.PickOne(p, tol);
            TDispBase* b = SnapPickOne(list, p, tol);
            // The same primitive is required and not just one at the same distance, so ties must
            // be settled alike in both searches. Null from both counts as agreement.
            ASSERT_EQ(a, b) << static_cast<double>(p.x) << " " << static_cast<double>(p.y) << " " << static_cast<double>(tol);
            found += a != nullptr;
        }
    }
    // Of the 9000 comparisons more than 1000 must be real hits; otherwise the test could pass on
    // pairs of nulls.
    EXPECT_GT(found, 1000);
}

}  // namespace
}  // namespace kv::test
