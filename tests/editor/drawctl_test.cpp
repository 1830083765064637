// The drawing area's controller without a window: selecting, dragging,
// rubber-band zoom, the wheel, hints and the construction seam; the zoom
// ruler's geometry and mouse rules; the window-less decisions of the editor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/selkdocs.h"
#include "editor/drawctl.h"
#include "editor/editlogic.h"
#include "editor/toolseam.h"
#include "editor/zoomler.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/itemwords.h"
#include "items/typebohr.h"
#include "items/typesaug.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "machine/maschine.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv {
namespace {

// Narrows Extended to double because EXPECT_NEAR compares doubles; the tolerances in the tests are
// wide enough for the digits this drops.
double D(Extended v) { return static_cast<double>(v); }

// A document of the demo start-up with two round cups, seen in an 800 x 600 view.
class DrawCtlTest : public test::DocEnv {
protected:
    // The base environment comes up before the document is made. The cups are added and the screen
    // size is set before CalcScale, so the scale is computed with both known, and the controller
    // gets the document last. Tests start with an idle controller and hooks that just count calls.
    void SetUp() override {
        test::EnsureApp();
        DocEnv::SetUp();
        doc = std::make_unique<TSelkDoc>();
        doc->SetUseUndo(true);
        // The fixture never deletes the cups. It keeps bare pointers to them, which may be used
        // only while doc is alive.
        a = new TItemSaugerKreis(nullptr);
        a->SetAktPosition(Vektor(150, 200, 0));
        doc->AddItem(a);
        b = new TItemSaugerKreis(nullptr);
        b->SetAktPosition(Vektor(450, 200, 0));
        doc->AddItem(b);
        doc->RealWorld()->SetScreenSize(800, 600);
        doc->CalcScale();
        ctl.SetDocument(doc.get());
        // The conditional picks one of two counters and the increment applies to whichever was
        // picked: true counts a repaint of the whole picture, false one of the overlay.
        ctl.Hooks.Repaint = [this](bool document) { (document ? documentRepaints : overlayRepaints)++; };
        ctl.Hooks.ShowPopup = [this](const TPoint&) { ++popups; };
        ctl.Hooks.EditCommand = [this] { ++edits; };
    }
    void TearDown() override {
        // The controller is a member and outlives the document destroyed on the next line, so it
        // has to let go of it first. The base environment goes down last, in the reverse of SetUp.
        ctl.SetDocument(nullptr);
        doc.reset();
        DocEnv::TearDown();
    }
    // A pixel whose primitive belongs to the item (searched around its position).
    TPoint PixelOn(TItemBase* item) {
        // Searches outwards in square rings from the item's own position. A fixed pixel would not
        // do, since the hit depends on the scale and on where the item's primitives lie.
        TPoint c;
        doc->RealWorld()->WorldToScreen(item->GetAktPosition(), c);
        for (int r = 0; r < 120; ++r)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    // Skips the inside of the square, which smaller radii have already tried. With
                    // r = 2, the offset (1, 0) is skipped and (2, 1) is tested.
                    if (std::abs(dx) != r && std::abs(dy) != r) continue;
                    TVektor w;
                    TPoint p{c.X + dx, c.Y + dy};
                    doc->RealWorld()->ScreenToWorld(p, w);
                    TDispItem* d = ctl.DispItemAt(w);
                    // A point may hit nothing or a primitive of another item, so both the null
                    // check and the owner are needed.
                    if (d && d->ParentItem() == item) return p;
                }
        // Records the failure without leaving the helper, which must still return a pixel; the
        // test then carries on with the item's centre.
        ADD_FAILURE() << "no pixel shows the item";
        return c;
    }
    // Plays a whole click in the order move, press, release, Click. The left button is added to
    // the held keys for the press and is gone again at the release, while Ctrl or Alt in s stays
    // down throughout.
    void ClickAt(const TPoint& p, TShiftState s = 0) {
        ctl.MouseMove(p.X, p.Y, s);
        ctl.MouseDown(TMouseButton::Left, p.X, p.Y, s | ssLeft);
        ctl.MouseUp(TMouseButton::Left, p.X, p.Y, s);
        ctl.Click();
    }

    std::unique_ptr<TSelkDoc> doc;
    TItemSaugerKreis* a = nullptr;
    TItemSaugerKreis* b = nullptr;
    TDrawController ctl;
    int documentRepaints = 0, overlayRepaints = 0, popups = 0, edits = 0;
};

TEST_F(DrawCtlTest, AReleaseWithinFivePixelsSelectsInsteadOfMoving) {
    const TPoint p = PixelOn(a);
    const TVektor before = a->GetAktPosition();
    ctl.MouseDown(TMouseButton::Left, p.X, p.Y, ssLeft);
    EXPECT_EQ(ctl.State(), TDrawController::stDragPending);
    // Exactly five pixels on both axes is still within the limit, so the press stays pending and
    // the release counts as a click.
    ctl.MouseMove(p.X + 5, p.Y - 5, ssLeft);
    EXPECT_EQ(ctl.State(), TDrawController::stDragPending);
    ctl.MouseUp(TMouseButton::Left, p.X + 5, p.Y - 5, 0);
    ctl.Click();
    EXPECT_EQ(ctl.State(), TDrawController::stIdle);
    EXPECT_EQ(a->GetAktPosition(), before);
    EXPECT_EQ(doc->AktItem(), a);
}

TEST_F(DrawCtlTest, ADragMovesTheItemByThePixelsTimesMillimetresPerPixel) {
    struct Case {
        const char* what;
        int dx, dy;
        double ex, ey;  // world movement per pixel of the view's scale
    };
    // The expected values are pixel counts that are later multiplied by InvScale. At 2 mm per
    // pixel, 40 pixels to the right would be +80 in x, and 40 pixels down would be -80 in y.
    const Case cases[] = {{"right", 40, 0, 40, 0}, {"down (world y points up)", 0, 40, 0, -40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TPoint p = PixelOn(a);
        const TVektor before = a->GetAktPosition();
        const double mmPerPixel = D(doc->RealWorld()->InvScale);
        const int docBefore = documentRepaints;
        ctl.MouseDown(TMouseButton::Left, p.X, p.Y, ssLeft);
        // Half the way is 20 pixels, well past the limit of five, so this first move already turns
        // the pending press into a drag and causes the one document repaint.
        ctl.MouseMove(p.X + c.dx / 2, p.Y + c.dy / 2, ssLeft);
        EXPECT_EQ(ctl.State(), TDrawController::stDragging);
        EXPECT_TRUE(ctl.Feedback());
        EXPECT_EQ(documentRepaints, docBefore + 1) << "the picture without the item, once";
        // Taken after the first move, so that the later comparison proves the second move alone
        // redraws the overlay.
        const int overlayBefore = overlayRepaints;
        ctl.MouseMove(p.X + c.dx, p.Y + c.dy, ssLeft);
        EXPECT_EQ(documentRepaints, docBefore + 1) << "moving redraws the overlay only";
        EXPECT_GT(overlayRepaints, overlayBefore);
        ctl.MouseUp(TMouseButton::Left, p.X + c.dx, p.Y + c.dy, 0);
        EXPECT_EQ(ctl.State(), TDrawController::stIdle);
        EXPECT_FALSE(ctl.Feedback());
        EXPECT_NEAR(D(a->GetAktPosition().x - before.x), c.ex * mmPerPixel, 1e-6);
        EXPECT_NEAR(D(a->GetAktPosition().y - before.y), c.ey * mmPerPixel, 1e-6);
        // Back in the display list at its new place, and the move can be undone.
        TVektor w;
        doc->RealWorld()->ScreenToWorld(TPoint{p.X + c.dx, p.Y + c.dy}, w);
        TDispItem* d = ctl.DispItemAt(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ParentItem(), a);
        // Undo also puts the cup back for the next case. The test goes on reading a through the
        // same pointer, so it relies on the object itself surviving the undo.
        doc->Undo();
        EXPECT_NEAR(D(a->GetAktPosition().x), D(before.x), 1e-9);
        EXPECT_NEAR(D(a->GetAktPosition().y), D(before.y), 1e-9);
    }
}

// The press lands on a while b is the item being edited. The same 40 pixels that start a drag in
// the test above leave the state idle and a where it was.
TEST_F(DrawCtlTest, WhileAnItemIsEditedADragOnlySelects) {
    doc->SetAktItem(b);
    doc->EditAktItem();
    ASSERT_EQ(doc->EdItem(), b);
    const TPoint p = PixelOn(a);
    const TVektor before = a->GetAktPosition();
    ctl.MouseDown(TMouseButton::Left, p.X, p.Y, ssLeft);
    ctl.MouseMove(p.X + 40, p.Y, ssLeft);
    EXPECT_EQ(ctl.State(), TDrawController::stIdle);
    ctl.MouseUp(TMouseButton::Left, p.X + 40, p.Y, 0);
    EXPECT_EQ(a->GetAktPosition(), before);
}

TEST_F(DrawCtlTest, CtrlAddsToTheSelectionAndAltPicksInsideAGroup) {
    ClickAt(PixelOn(a));
    EXPECT_EQ(doc->AktItem(), a);
    // With Ctrl the click must keep a selected and add b; the plain click on b afterwards makes b
    // the current item.
    ClickAt(PixelOn(b), ssCtrl);
    EXPECT_TRUE(doc->SelectList()->IsSelected(a));
    EXPECT_TRUE(doc->SelectList()->IsSelected(b));
    ClickAt(PixelOn(b));
    EXPECT_EQ(doc->AktItem(), b);

    // Grouped, a plain click takes the group and Alt the element itself.
    doc->SelectItem(nullptr);
    doc->SelectItem(a);
    doc->SelectItem(b);
    doc->Gruppieren();
    TItemBase* group = a->ParentItem();
    // Had grouping failed, the cup's parent would still be the root plate, and the click check
    // below would compare against the wrong item.
    ASSERT_NE(group, doc->ItemPlatte());
    doc->SelectItem(nullptr);
    ClickAt(PixelOn(a));
    EXPECT_EQ(doc->AktItem(), group);
    ClickAt(PixelOn(a), ssAlt);
    EXPECT_EQ(doc->AktItem(), a);
}

TEST_F(DrawCtlTest, ARubberBandZoomsOnlyBeyondFivePixels) {
    TRealWorld& v = *doc->RealWorld();
    ctl.SetZoomMode(true);
    EXPECT_TRUE(ctl.ZoomMode());
    const TFRect before = v.WorldRect;
    ctl.MouseDown(TMouseButton::Left, 100, 100, ssLeft);
    EXPECT_TRUE(ctl.Feedback());
    // Five pixels on both axes is the limit itself: the view stays as it was and no entry goes
    // into the zoom history.
    ctl.MouseMove(105, 105, ssLeft);
    ctl.MouseUp(TMouseButton::Left, 105, 105, 0);
    ctl.Click();
    EXPECT_FALSE(ctl.Feedback());
    EXPECT_TRUE(v.ZoomHistory.empty());
    EXPECT_EQ(v.WorldRect.P0, before.P0);

    TVektor w0, w1;
    // The corners are converted before the drag, because the zoom changes the mapping from pixels
    // to world points.
    v.ScreenToWorld(TPoint{100, 100}, w0);
    v.ScreenToWorld(TPoint{300, 250}, w1);
    ctl.MouseDown(TMouseButton::Left, 100, 100, ssLeft);
    ctl.MouseMove(300, 250, ssLeft);
    ctl.MouseUp(TMouseButton::Left, 300, 250, 0);
    EXPECT_EQ(v.ZoomHistory.size(), 1u);
    // World y points up, so the lower pixel row 250 has the smaller y and P0.y comes from w1,
    // while P0.x comes from w0. Taking minimum and maximum keeps the check independent of the
    // direction in which the band was drawn.
    EXPECT_NEAR(D(v.WorldRect.P0.x), D(std::min(w0.x, w1.x)), 1e-9);
    EXPECT_NEAR(D(v.WorldRect.P1.x), D(std::max(w0.x, w1.x)), 1e-9);
    EXPECT_NEAR(D(v.WorldRect.P0.y), D(std::min(w0.y, w1.y)), 1e-9);
    EXPECT_NEAR(D(v.WorldRect.P1.y), D(std::max(w0.y, w1.y)), 1e-9);
    ctl.ZoomOut();
    EXPECT_NEAR(D(v.WorldRect.P0.x), D(before.P0.x), 1e-9);

    // The right button leaves zoom mode; in full screen it leaves both.
    ctl.MouseDown(TMouseButton::Right, 10, 10, ssRight);
    EXPECT_FALSE(ctl.ZoomMode());
    EXPECT_EQ(popups, 0);
    bool host = false;
    ctl.Hooks.FullScreen = [&](bool on) { host = on; };
    // Entering full screen switches zoom mode on as well and tells the host through the hook; a
    // single right press undoes both and reports false to the host.
    ctl.SetFullScreen(true);
    EXPECT_TRUE(host);
    EXPECT_TRUE(ctl.ZoomMode());
    ctl.MouseDown(TMouseButton::Right, 10, 10, ssRight);
    EXPECT_FALSE(ctl.FullScreen());
    EXPECT_FALSE(ctl.ZoomMode());
    EXPECT_FALSE(host);
}

TEST_F(DrawCtlTest, TheWheelScalesTheVisibleRectangleAboutItsCentre) {
    // Without Ctrl the exponent is the wheel delta divided by 600: 120 gives 0.2, a factor of
    // about 1.019, and -240 gives -0.4, about 0.963. With Ctrl, a delta of 120 gives the full 1.1.
    EXPECT_NEAR(TDrawController::WheelFactor(120, false), std::pow(1.1, 0.2), 1e-12);
    EXPECT_NEAR(TDrawController::WheelFactor(120, true), 1.1, 1e-12);
    EXPECT_NEAR(TDrawController::WheelFactor(-240, false), std::pow(1.1, -0.4), 1e-12);
    for (bool ctrl : {false, true}) {
        TRealWorld& v = *doc->RealWorld();
        // Starts both passes from the full view; otherwise the Ctrl pass would scale a rectangle
        // the first pass had already changed.
        v.ZoomFull();
        const TFRect r = v.ViewRect;
        ctl.Wheel(120, ctrl);
        const double f = ctrl ? 1.1 : std::pow(1.1, 0.2);
        // A positive delta widens the shown range. With Ctrl, a view 1000 wide becomes 1100, 50
        // more on either side, which is why the two centre checks below must hold too.
        EXPECT_NEAR(D(v.WorldRect.P1.x - v.WorldRect.P0.x), D(r.P1.x - r.P0.x) * f, 1e-6);
        EXPECT_NEAR(D(v.WorldRect.P0.x + v.WorldRect.P1.x) / 2, D(r.P0.x + r.P1.x) / 2, 1e-6);
        EXPECT_NEAR(D(v.WorldRect.P0.y + v.WorldRect.P1.y) / 2, D(r.P0.y + r.P1.y) / 2, 1e-6);
    }
}

TEST_F(DrawCtlTest, ARightClickOpensThePopupAndADoubleClickEdits) {
    ctl.MouseDown(TMouseButton::Right, 5, 5, ssRight);
    EXPECT_EQ(popups, 1);
    ctl.DblClick();
    EXPECT_EQ(edits, 1);
    // In zoom mode a double click must not start editing, so the count stays at 1.
    ctl.SetZoomMode(true);
    ctl.DblClick();
    EXPECT_EQ(edits, 1);
}

TEST_F(DrawCtlTest, TheHintNamesTheItemAndThePrimitivesError) {
    const TPoint p = PixelOn(a);
    TVektor w;
    doc->RealWorld()->ScreenToWorld(p, w);
    EXPECT_EQ(ctl.HintText(w), ItemWords(*a));
    // The error is set on the primitive under the point and on the item. The hint then keeps the
    // item's words and adds a colon and the text for error 4.
    ctl.DispItemAt(w)->HasError = true;
    ctl.DispItemAt(w)->Error = 4;
    a->ItemError = 4;
    EXPECT_EQ(ctl.HintText(w), ItemWords(*a) + " : " + GetString("diameter"));
    // A point far away from both cups hits no primitive and gives an empty hint.
    EXPECT_EQ(ctl.HintText(Vektor(-5000, -5000, 0)), "");
}

// A hole the machine has no tool for: the hint says what the item is and its
// name in the station's language, as the job list's places do, never its class.
TEST_F(DrawCtlTest, TheHintOfAHoleWithoutAToolSpeaksTheLanguage) {
    auto* hole = new TItemBohrung(nullptr);
    hole->Pos()->SetRef(Vektor(300, 100, 0));
    hole->Diameter()->SetValue(20);
    doc->AddItem(hole);
    // The texts are UTF-8 written as byte escapes. The Czech one is split before "dn" because a
    // hex escape takes in every hex digit that follows, and d is one.
    const struct {
        const char* language;
        const char* name;
        const char* hint;
    } cases[] = {
        {"English", "", "drilling (top side) : No tool of this type"},
        {"English", "Dowel", "drilling \"Dowel\" (top side) : No tool of this type"},
        {"Deutsch", "", "Bohrung (Seite oben) : Kein Werkzeug dieses Typs"},
        {"Italiano", "", "foratura (lato superiore) : Nessun utensile di questo tipo"},
        {"Ceska", "", "vrt\xC3\xA1n\xC3\xAD (strana horn\xC3\xAD) : \xC5\xBD\xC3\xA1" "dn\xC3\xBD n\xC3\xA1stroj tohoto typu"},
    };
    doc->RecalcDisplay();
    // the hole's centre
    const TVektor w = Vektor(300, 100, 0);
    // Makes sure that the point really hits the hole, and not a cup or nothing, before the loop
    // writes an error into the primitive found there.
    ASSERT_NE(ctl.DispItemAt(w), nullptr);
    ASSERT_EQ(ctl.DispItemAt(w)->ParentItem(), hole);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.name);
        ChangeLanguage(c.language);
        hole->SetInfo(c.name);
        // The primitive is looked up again and its error set again for every case, so the test
        // does not rely on it surviving the change of language or name.
        TDispItem* d = ctl.DispItemAt(w);
        ASSERT_NE(d, nullptr);
        d->HasError = true;
        d->Error = 1;
        EXPECT_EQ(ctl.HintText(w), c.hint);
    }
    // The language is shared by the whole program, so it is set back for the tests that run
    // afterwards.
    ChangeLanguage("Deutsch");
}

// Every kind of item the program knows, in a message, a hint or a list, is
// named in the station's language and never by its class.
TEST_F(DrawCtlTest, EveryItemIsNamedInTheLanguageNeverByItsClass) {
    for (const char* language : {"Deutsch", "English", "Espanol", "Fran\xC3\xA7" "ais", "Italiano", "Ceska"}) {
        ChangeLanguage(language);
        // Walks the registry instead of a fixed list, so a newly registered class is tested
        // without a change here and fails until it has its words in the languages listed.
        for (const auto& [id, cls] : ItemRegistry->Classes()) {
            std::unique_ptr<TItemBase> item = ItemRegistry->Id2Item(id, nullptr, "");
            ASSERT_NE(item, nullptr);
            SCOPED_TRACE(std::string(language) + " " + item->GetItemName());
            for (const std::string& text : {ItemKindText(*item), ItemWords(*item), ItemListText(*item)}) {
                EXPECT_FALSE(Trim(text).empty());
                // Looks for the class's own name anywhere in the text, and the next check for the
                // common prefix, so that a class name embedded in a longer text is found too.
                EXPECT_EQ(text.find(item->GetItemName()), std::string::npos) << text;
                EXPECT_EQ(text.find("TItem"), std::string::npos) << text;
            }
            // the language's own word, not the built-in German one
            if (std::string(language) != "Deutsch") {
                // The German word can be read only while German is the current language. The
                // language is switched back before the comparison, as the text is made anew from
                // the current one at each call.
                ChangeLanguage("Deutsch");
                const std::string german = ItemKindText(*item);
                ChangeLanguage(language);
                EXPECT_NE(ItemKindText(*item), german);
            }
        }
    }
    ChangeLanguage("Deutsch");
}

TEST_F(DrawCtlTest, ThePositionTextCountsFromTheHighEdgeWhenTheAxisIsSwapped) {
    ctl.MouseMove(400, 300, 0);
    TVektor w;
    doc->RealWorld()->ScreenToWorld(TPoint{400, 300}, w);
    // Formats the expected numbers with three decimals, so the comparison is of the exact text and
    // not of rounded values.
    auto fmt = [](Extended v) { return FormatFloat("####0.000", v); };
    EXPECT_EQ(ctl.PositionText(), fmt(w.x) + " : " + fmt(w.y));
    SwapX = true;
    // The text is stored and SwapX reset before anything is checked, because the flag is global
    // and would change later tests. With a panel 600 wide, an x of 150 would then read 450.
    const std::string swapped = ctl.PositionText();
    SwapX = false;
    EXPECT_EQ(swapped, fmt(doc->ItemPanel()->GetDX() - w.x) + " : " + fmt(w.y));
}

// A construction tool that records what the drawing area hands it.
struct FakeTool : IDrawTool {
    std::vector<TPoint> clicks;
    int steps = 0, previews = 0;
    int32_t mode = 0;
    void Click(const TPoint& p, const TVektor&) override { clicks.push_back(p); }
    void StepBack() override { ++steps; }
    // Accepts any mode and hands it back through PickMode, so the controller sees a tool that is
    // always in the mode it was last given.
    bool PassMode(int32_t m) override {
        mode = m;
        return true;
    }
    void DrawPreview(TRealWorld&, const TVektor&, bool) override { ++previews; }
    int32_t PickMode() const override { return mode; }
};

TEST_F(DrawCtlTest, ARunningConstructionTakesClicksAndTheRightButton) {
    FakeTool tool;
    // Starts at a value that none of the expected cursors has, so the later check proves that the
    // hook was really called.
    int32_t cursor = -99;
    ctl.Hooks.SetCursor = [&](int32_t c) { cursor = c; };
    ctl.SetTool(&tool);
    EXPECT_EQ(ctl.State(), TDrawController::stConstruct);
    const TPoint p = PixelOn(a);
    ClickAt(p);
    // Must stop the test on failure, since the next line reads the first recorded click.
    ASSERT_EQ(tool.clicks.size(), 1u);
    EXPECT_EQ(tool.clicks[0].X, p.X);
    EXPECT_EQ(doc->AktItem(), nullptr) << "the click does not select";
    ctl.MouseDown(TMouseButton::Right, 5, 5, ssRight);
    EXPECT_EQ(tool.steps, 1);
    EXPECT_EQ(popups, 0);
    // Zoom mode keeps the construction's state and gives it back.
    ctl.SetZoomMode(true);
    EXPECT_EQ(cursor, crZoom);
    ctl.SetZoomMode(false);
    EXPECT_EQ(ctl.State(), TDrawController::stConstruct);
    struct ModeCursor {
        int32_t mode, cursor;
    };
    // Modes 2, 9 and 10 are their own cursor numbers, 10003 gives cursor 3, and 6 and 0 fall back
    // to the default. The first entry names its type because the compiler cannot deduce the list's
    // type from bare braces.
    for (ModeCursor mc : {ModeCursor{1, crCross}, {2, 2}, {10003, 3}, {9, 9}, {10, 10}, {6, crDefault}, {0, crDefault}})
        EXPECT_EQ(ctl.CursorForMode(mc.mode), mc.cursor) << mc.mode;
    // The tool is a local object, so the controller has to give it up before the test returns.
    ctl.SetTool(nullptr);
    EXPECT_EQ(ctl.State(), TDrawController::stIdle);
}

TEST_F(DrawCtlTest, FeedbackPausesThePlaybackAndGivesBackItsState) {
    bool paused = false;
    // Both hooks work on the same variable, which lets the controller read the state at the press,
    // pause, and write the old state back at the release.
    ctl.Hooks.SimPaused = [&] { return paused; };
    ctl.Hooks.SetSimPaused = [&](bool p) { paused = p; };
    ctl.SetZoomMode(true);
    ctl.MouseDown(TMouseButton::Left, 10, 10, ssLeft);
    EXPECT_TRUE(paused);
    // One pixel is too little to zoom, yet the release must still end the feedback and let the
    // playback go on.
    ctl.MouseUp(TMouseButton::Left, 11, 11, 0);
    EXPECT_FALSE(paused);
}

TEST_F(DrawCtlTest, TheRulersFollowTheViewAndMoveIt) {
    TZoomlerLogic x, y;
    x.SetSize(400, 14);
    y.SetSize(300, 14);
    TRealWorld& v = *doc->RealWorld();
    ctl.SyncZoomlers(x, y);
    EXPECT_NEAR(x.Start(), D(v.ViewRect.P0.x), 1e-9);
    EXPECT_NEAR(x.Finish(), D(v.ViewRect.P1.x), 1e-9);
    // The vertical ruler counts downwards while world y points up, so its range is the view's y
    // range negated and swapped. A view from -50 to 650 shows as -650 to 50.
    EXPECT_NEAR(y.Start(), -D(v.ViewRect.P1.y), 1e-9);
    EXPECT_NEAR(y.Finish(), -D(v.ViewRect.P0.y), 1e-9);
    x.SetRange(100, 300);
    // The opposite direction: the ruler's range is changed first, then the scroll handler carries
    // it over into the view's x range.
    ctl.ZoomlerXScrolling(x);
    EXPECT_NEAR(D(v.ViewRect.P0.x), 100, 1e-6);
    EXPECT_NEAR(D(v.ViewRect.P1.x), 300, 1e-6);
}

// --- the zoom ruler ----------------------------------------------------------------

// 224 pixels over 0..100: two pixels per unit between the arrow buttons.
TZoomlerLogic Ruler(double start, double finish) {
    TZoomlerLogic z;
    // Each end gives up 12 pixels to its arrow, which leaves 200 pixels for 100 units. A value v
    // therefore lies at pixel 12 + 2v, and the expected pixels in the tests below follow from
    // that.
    z.SetSize(224, 14);
    z.SetLimits(0, 100);
    z.SetRange(start, finish);
    return z;
}

TEST(Zoomler, ThumbAndHitZones) {
    TZoomlerLogic z = Ruler(20, 60);
    EXPECT_DOUBLE_EQ(z.Scale(), 2.0);
    EXPECT_EQ(z.A(), 52);
    EXPECT_EQ(z.B(), 132);
    struct Hit {
        int x, across;
        TZoomlerLogic::TZone zone;
    };
    // The table probes both sides of each border. Pixels 52 and 132 are the thumb's own border
    // lines and hit nothing; 11 pixels inside each of them belong to the edges, and 64 to 120 to
    // the body. Across the ruler, 3 to 11 hit and 2 and 12 miss.
    const Hit hits[] = {
        {0, 7, TZoomlerLogic::zNone},        {1, 7, TZoomlerLogic::zArrowStart},
        {11, 7, TZoomlerLogic::zArrowStart}, {12, 7, TZoomlerLogic::zTrackBefore},
        {51, 7, TZoomlerLogic::zTrackBefore}, {52, 7, TZoomlerLogic::zNone},
        {53, 7, TZoomlerLogic::zStartEdge},  {63, 7, TZoomlerLogic::zStartEdge},
        {64, 7, TZoomlerLogic::zBody},       {120, 7, TZoomlerLogic::zBody},
        {121, 7, TZoomlerLogic::zEndEdge},   {131, 7, TZoomlerLogic::zEndEdge},
        {132, 7, TZoomlerLogic::zNone},      {133, 7, TZoomlerLogic::zTrackAfter},
        {212, 7, TZoomlerLogic::zTrackAfter}, {213, 7, TZoomlerLogic::zArrowEnd},
        {223, 7, TZoomlerLogic::zArrowEnd},  {224, 7, TZoomlerLogic::zNone},
        {80, 2, TZoomlerLogic::zNone},       {80, 12, TZoomlerLogic::zNone},
        {80, 3, TZoomlerLogic::zBody},       {80, 11, TZoomlerLogic::zBody},
    };
    for (const Hit& h : hits) EXPECT_EQ(z.Zone(h.x, h.across), h.zone) << h.x << "," << h.across;
}

TEST(Zoomler, ANarrowThumbKeepsThirtyPixelsAtTheEndThatMovedLess) {
    struct Narrow {
        const char* what;
        double start, finish;
        int a, b;
    };
    // From the thumb 52..132 of the range 20..60.
    const Narrow cases[] = {
        {"the start moved less: it stays", 21, 23, 54, 84},      // raw 54..58
        {"the finish moved less: it stays", 50, 52, 86, 116},    // raw 112..116
        {"both moved alike: the thumb stays", 39, 41, 52, 132},  // raw 90..94, 38 each
    };
    for (const Narrow& c : cases) {
        SCOPED_TRACE(c.what);
        TZoomlerLogic z = Ruler(20, 60);
        z.SetRange(c.start, c.finish);
        EXPECT_EQ(z.A(), c.a);
        EXPECT_EQ(z.B(), c.b);
    }
}

TEST(Zoomler, DraggingEdgesZoomsSymmetricallyAndTheBodyScrolls) {
    struct Drag {
        const char* what;
        double start, finish;
        int from, to;
        double es, ef;
        const char* event;
    };
    // Movement is halved into units. In the crossing case 40 pixels are 20 units, which would give
    // 60 and 24, so the range collapses to one unit on either side of the middle 42. In the last
    // case 20 units would pass the limit, so the body stops at 100 and keeps its span of 15.
    const Drag drags[] = {
        {"start edge 10 px narrows both ends by 5", 20, 60, 55, 65, 25, 55, "zoom"},
        {"end edge 10 px widens both ends by 5", 20, 60, 125, 135, 15, 65, "zoom"},
        {"crossing ends collapse to the old middle", 40, 44, 95, 135, 41, 43, "zoom"},
        {"start edge stops at the limits", 5, 95, 25, 5, 0, 100, "zoom"},
        {"body scrolls by the movement", 20, 60, 80, 100, 30, 70, "scroll"},
        {"body stops at the end", 80, 95, 186, 226, 85, 100, "scroll"},
    };
    for (const Drag& d : drags) {
        SCOPED_TRACE(d.what);
        TZoomlerLogic z = Ruler(d.start, d.finish);
        std::string events;
        z.OnZooming = [&] { events += "zoom,"; };
        z.OnScrolling = [&] { events += "scroll,"; };
        z.OnChanged = [&] { events += "changed,"; };
        z.MouseDown(d.from, 7);
        ASSERT_TRUE(z.Dragging());
        z.MouseMove(d.to);
        EXPECT_NEAR(z.Start(), d.es, 1e-9);
        EXPECT_NEAR(z.Finish(), d.ef, 1e-9);
        z.MouseUp();
        // Comparing the whole event string checks the number and order of calls as well: one event
        // for the move, then a single change at the release.
        EXPECT_EQ(events, std::string(d.event) + ",changed,");
    }
}

TEST(Zoomler, TrackClicksPageAndArrowsStepByTheMinimumSpan) {
    TZoomlerLogic z = Ruler(20, 60);
    int changed = 0;
    z.OnChanged = [&] { ++changed; };
    z.MouseDown(32, 7);  // 20 pixels before the thumb at 52
    // The track before the thumb covers 41 pixels, 12 to 52, and stands for the 20 units down to
    // the minimum. A click 20 pixels away moves the range by 20/41 of them, to about 10.24.
    EXPECT_NEAR(z.Start(), 20 - 20.0 / 41 * 20, 1e-9);
    EXPECT_NEAR(z.Finish() - z.Start(), 40, 1e-9);
    z.MouseUp();
    z = Ruler(20, 60);
    // Assigning a new ruler replaces the callbacks too, so the counter has to be connected again.
    z.OnChanged = [&] { ++changed; };
    z.MouseDown(172, 7);  // 40 pixels after the thumb at 132
    // After the thumb there are 81 pixels, 132 to 212, for 40 units, so 40 pixels move the finish
    // to about 79.75.
    EXPECT_NEAR(z.Finish(), 60 + 40.0 / 81 * 40, 1e-9);
    z.MouseUp();
    z = Ruler(0.5, 40);
    z.MouseDown(5, 7);
    EXPECT_TRUE(z.RepeatWanted());
    EXPECT_TRUE(z.ArrowStartDown());
    // A full step of one unit would lead to -0.5; the range stops at 0 instead, and a repeat with
    // the button still held leaves it there.
    EXPECT_NEAR(z.Start(), 0, 1e-12) << "not below Min";
    z.RepeatTick();
    EXPECT_NEAR(z.Start(), 0, 1e-12);
    z.MouseUp();
    EXPECT_FALSE(z.ArrowStartDown());
    z = Ruler(20, 99.5);
    z.MouseDown(218, 7);
    EXPECT_NEAR(z.Finish(), 100, 1e-12);
    // Half a unit is left before the limit, so both ends move by 0.5 and the span of 79.5 is kept.
    EXPECT_NEAR(z.Start(), 20.5, 1e-12);
    // Counts just the two page clicks, since the rulers used for the arrows have no callback
    // connected.
    EXPECT_EQ(changed, 2);
    z.DblClick();
    EXPECT_EQ(z.Start(), 0);
    EXPECT_EQ(z.Finish(), 100);
}

TEST(Zoomler, SettersKeepTheOrderAndIgnoreTooSmallRanges) {
    TZoomlerLogic z = Ruler(20, 60);
    // The calls build on one another, so their order matters. The minimum span is one unit: too
    // small a range or pair of limits is ignored as a whole, while a single setter is clamped.
    // SetStart(70) against the finish 60 gives 59, and SetMin(200) against the maximum 100 gives
    // 99.
    z.SetRange(30, 31);  // not more than the minimum span
    EXPECT_EQ(z.Start(), 20);
    z.SetLimits(5, 5.5);
    EXPECT_EQ(z.Min(), 0);
    z.SetStart(70);
    EXPECT_EQ(z.Start(), 59);
    z.SetStart(-10);
    EXPECT_EQ(z.Start(), 0);
    z.SetFinish(-5);
    EXPECT_EQ(z.Finish(), 1);
    z.SetFinish(500);
    EXPECT_EQ(z.Finish(), 100);
    z.SetMin(200);
    EXPECT_EQ(z.Min(), 99);
    z.SetMin(0);
    z.SetMax(-1);
    EXPECT_EQ(z.Max(), 1);
    z.SetMax(100);
    z.Reset();
    EXPECT_EQ(z.Start(), 0);
    EXPECT_EQ(z.Finish(), 100);
}

// --- decisions of the window -----------------------------------------------------------

TEST_F(DrawCtlTest, WindowDecisions) {
    EXPECT_EQ(EditorCaption("Korvane", "DEMO", "Seite [53]"), "Korvane Editor (DEMO): Seite [53]");
    doc->Files().SetAktFile("/x/Teile/Seite.LDF");
    // Folder and extension are dropped whatever the extension's case, and the number in brackets
    // is the document's highest version.
    EXPECT_EQ(EditorDocName(doc.get()), "Seite [" + std::to_string(doc->MaxVersion()) + "]");
    EXPECT_EQ(EditorDocName(nullptr), GetString("noname"));

    struct Folder {
        int filter;
        const char* current;
        std::string expect;
    };
    // With a file open, filters 1 and 2 start in that file's folder, but 3 keeps to its own
    // directory. Without one, 1 and 5 start in LdfDir and 2 in DxfInDir.
    const Folder folders[] = {{1, "/x/a.ldf", "/x"},  {2, "/x/a.ldf", "/x"},      {3, "/x/a.ldf", HKNDir},
                              {1, "", LdfDir},        {2, "", DxfInDir},          {3, "", HKNDir},
                              {5, "", LdfDir}};
    for (const Folder& f : folders) EXPECT_EQ(OpenDialogFolder(f.filter, f.current), f.expect) << f.filter;

    struct Ext {
        const char* name;
        int filter;
        const char* expect;
    };
    // An extension is replaced or added to match the filter, also when just its case differs;
    // filter 3 has none to force and gives an empty name.
    const Ext exts[] = {{"/p/Part.LDF", 1, "/p/Part.ldf"}, {"/p/Part", 2, "/p/Part.dxf"},
                        {"/p/Part.ldf", 2, "/p/Part.dxf"}, {"/p/Part.ldf", 3, ""}};
    for (const Ext& e : exts) EXPECT_EQ(ForceSaveExtension(e.name, e.filter), e.expect) << e.name;

    // Rounding to the nearest pixel brings the splitter back to 235 after turning there and back;
    // cutting off the fraction would lose a pixel at each round trip.
    EXPECT_EQ(TurnedSplitterPosition(235, 800, 600, true), 176);   // 235 x 600 / 800 = 176.25
    EXPECT_EQ(TurnedSplitterPosition(176, 800, 600, false), 235);  // 176 x 800 / 600 = 234.67
    EXPECT_EQ(PickModeOfKey('d'), 1);
    EXPECT_EQ(PickModeOfKey('X'), 4);
    EXPECT_EQ(PickModeOfKey('n'), 12);
    // Zero stands for a key that selects no mode.
    EXPECT_EQ(PickModeOfKey('+'), 0);
}

TEST_F(DrawCtlTest, ATreeDropIntoTheItemItselfOrItsChildrenIsRefused) {
    doc->SelectItem(a);
    doc->SelectItem(b);
    doc->Gruppieren();
    auto* group = dynamic_cast<TItemGruppe*>(a->ParentItem());
    ASSERT_NE(group, nullptr);
    auto* c = new TItemSaugerKreis(nullptr);
    doc->AddItem(c);
    auto* d = new TItemSaugerKreis(nullptr);
    doc->AddItem(d);
    TItemPlatte* root = doc->ItemPlatte();

    // Taken after the setup, which fills the undo list itself, so the difference below covers the
    // three refused drops alone.
    const int undo0 = doc->UndoList()->Count();
    EXPECT_FALSE(TreeDropMove(*doc, group, a, TTreeDrop::OnItem)) << "onto its own child";
    EXPECT_FALSE(TreeDropMove(*doc, group, group, TTreeDrop::OnItem)) << "onto itself";
    EXPECT_EQ(group->ParentItem(), root);
    EXPECT_EQ(group->Items()->Count(), 2);
    EXPECT_FALSE(TreeDropMove(*doc, c, d, TTreeDrop::Nowhere));
    EXPECT_EQ(doc->UndoList()->Count(), undo0 + 3) << "the dragged item's structure is recorded all the same";

    // Clears the flag so that the check below proves the accepted move sets it.
    doc->SetModified(false);
    EXPECT_TRUE(TreeDropMove(*doc, c, group, TTreeDrop::OnItem));
    EXPECT_EQ(c->ParentItem(), group);
    EXPECT_EQ(group->Items()->Last(), c);
    EXPECT_TRUE(doc->Modified());
    // The group now holds a, b, c, so dropping in front of a makes d its first child.
    EXPECT_TRUE(TreeDropMove(*doc, d, a, TTreeDrop::OnItem)) << "a plain item: in front of it";
    EXPECT_EQ(group->Items()->First(), d);
    // Below the nodes the target does not count: d leaves the group and goes to the end of the
    // root's items.
    EXPECT_TRUE(TreeDropMove(*doc, d, group, TTreeDrop::BelowNodes));
    EXPECT_EQ(root->Items()->Last(), d);
    EXPECT_TRUE(TreeDropMove(*doc, c, group, TTreeDrop::OnIndent)) << "on the indent: in front";
    EXPECT_EQ(root->Items()->Next(c), group);
    // Takes back just the last move, so c returns from the root into the group.
    doc->Undo();
    EXPECT_EQ(c->ParentItem(), group);
}

}  // namespace
}  // namespace kv
