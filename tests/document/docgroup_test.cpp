// Grouping contours: two single-line contours side by side become one groove,
// and contour elements grouped without a contour get a new contour.
#include <gtest/gtest.h>

#include <memory>

#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemlist.h"
#include "items/typecnt0.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"

namespace kv::test {
namespace {

using DocGroupTest = DocEnv;

double D(Extended v) { return static_cast<double>(v); }

// The line belongs to nobody yet; the callers hand it on to a contour or to the document.
TItemLine* Line(const TVektor& a, const TVektor& b) {
    auto* l = new TItemLine();
    l->P0()->SetRef(a);
    l->P1()->SetRef(b);
    return l;
}

// A contour of the document holding one line.
TItemKontur* Contour(TSelkDoc& doc, const TVektor& a, const TVektor& b) {
    // The contour is handed to the document first and filled afterwards. The returned pointer is
    // for looking at it and must not be deleted.
    auto* k = new TItemKontur();
    doc.AddItem(k);
    k->AddElement(Line(a, b));
    return k;
}

struct GrooveCase {
    const char* what;
    TVektor q0, q1;   // the second contour's line (the first runs (0,0)-(100,0) at depth 6)
    // The distance between the two lines, here 20 - 0 = 20. The 0 doubles as the mark for a pair
    // that must be turned down.
    double width;     // 0: no groove
    // The side on which the second line lies, seen along the first: 1 for left, 2 for right.
    int correct;
};
const GrooveCase kGrooves[] = {
    {"parallel on the left", {0, 20, 6}, {100, 20, 6}, 20, 1},
    {"parallel on the right, drawn the other way", {100, -20, 6}, {0, -20, 6}, 20, 2},
    {"shifted along the line", {5, 20, 6}, {105, 20, 6}, 0, 0},
    {"not parallel", {0, 20, 6}, {100, 25, 6}, 0, 0},
    {"too close", {0, 0.05, 6}, {100, 0.05, 6}, 0, 0},
};

TEST_F(DocGroupTest, TwoSingleLineContoursSideBySideMakeAGroove) {
    for (const GrooveCase& c : kGrooves) {
        SCOPED_TRACE(c.what);
        // A new document for every case, so that no contour of an earlier pair is left in it.
        TSelkDoc doc;
        TItemKontur* a = Contour(doc, Vektor(0, 0, 6), Vektor(100, 0, 6));
        TItemKontur* b = Contour(doc, c.q0, c.q1);
        // The groove is returned to the caller and not put into the document.
        std::unique_ptr<TItemNut> g = doc.MakeGrooveFromContours(a, b);
        if (c.width == 0) {
            EXPECT_EQ(g, nullptr);
            continue;
        }
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->Width()->GetValue(), c.width, 1e-9);
        EXPECT_EQ(g->Correct()->GetValue(), c.correct);
        EXPECT_EQ(g->Side, a->Side);
        // The groove runs along the first contour's line from 0 to 100, even where the second was
        // drawn from 100 back to 0.
        EXPECT_NEAR(D(g->P0()->PosX()->GetValue()), 0, 1e-9);
        EXPECT_NEAR(D(g->P1()->PosX()->GetValue()), 100, 1e-9);
    }
}

TEST_F(DocGroupTest, AContourOfTwoElementsIsNoGroove) {
    TSelkDoc doc;
    TItemKontur* a = Contour(doc, Vektor(0, 0, 6), Vektor(100, 0, 6));
    // Without this second element the pair would be the first case of the table and would give a
    // groove, so the null result comes from the element count.
    a->AddElement(Line(Vektor(100, 0, 6), Vektor(100, 50, 6)));
    TItemKontur* b = Contour(doc, Vektor(0, 20, 6), Vektor(100, 20, 6));
    EXPECT_EQ(doc.MakeGrooveFromContours(a, b), nullptr);
}

TEST_F(DocGroupTest, GroupingTwoGrooveContoursReplacesThemByTheGroove) {
    for (bool setting : {true, false}) {
        SCOPED_TRACE(setting);
        // The setting decides what Gruppieren makes of the same two contours: a groove when it is
        // on, an ordinary group when it is off.
        GroupHKNGroove = setting;
        TSelkDoc doc;
        doc.SetUseUndo(true);
        TItemKontur* a = Contour(doc, Vektor(0, 0, 6), Vektor(100, 0, 6));
        TItemKontur* b = Contour(doc, Vektor(0, 20, 6), Vektor(100, 20, 6));
        // Drops the steps left by adding the contours, so the single step counted below is the
        // grouping itself.
        doc.UndoReset();
        doc.SelectItem(a);
        doc.SelectItem(b);
        doc.Gruppieren();
        ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
        TItemBase* made = doc.ItemPlatte()->Items()->First();
        if (setting) {
            EXPECT_NE(dynamic_cast<TItemNut*>(made), nullptr);
        } else {
            // Two checks, because a groove that also counted as a group would pass the first one.
            ASSERT_NE(dynamic_cast<TItemGruppe*>(made), nullptr);
            EXPECT_EQ(dynamic_cast<TItemNut*>(made), nullptr);
        }
        EXPECT_EQ(doc.UndoList()->Count(), 1);  // one step
        doc.Undo();
        // The one undo must remove the new item and bring back both contours.
        EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    }
    // The setting is global and the loop leaves it off, so it is switched on again for the tests
    // that follow.
    GroupHKNGroove = true;
}

// The lines are added straight to the panel, outside any contour. Grouping them has to create the
// contour and move both into it, which leaves one item on the panel.
TEST_F(DocGroupTest, ContourElementsGroupIntoANewContour) {
    TSelkDoc doc;
    auto* l1 = Line(Vektor(0, 0, 6), Vektor(100, 0, 6));
    auto* l2 = Line(Vektor(100, 0, 6), Vektor(100, 50, 6));
    doc.AddItem(l1);
    doc.AddItem(l2);
    doc.SelectItem(l1);
    doc.SelectItem(l2);
    doc.Gruppieren();
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    auto* k = dynamic_cast<TItemKontur*>(doc.ItemPlatte()->Items()->First());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Count(), 2);
    EXPECT_TRUE(k->Floating);
    // The new contour becomes the current item, so the selection is no longer empty when the
    // second part starts.
    EXPECT_EQ(doc.AktItem(), k);
    // Grouping an element with a selected contour moves it into that contour.
    auto* l3 = Line(Vektor(100, 50, 6), Vektor(0, 50, 6));
    doc.AddItem(l3);
    // Passing null clears the selection, so that exactly the contour and the new line are selected
    // for the next grouping.
    doc.SelectItem(nullptr);
    doc.SelectItem(k);
    doc.SelectItem(l3);
    doc.Gruppieren();
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    // Read through the old pointer: the existing contour grew from 2 to 3 elements and was not
    // replaced by a new one.
    EXPECT_EQ(k->Count(), 3);
}

}  // namespace
}  // namespace kv::test
