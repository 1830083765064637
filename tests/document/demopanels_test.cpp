// The demo panels through a document: the parametric cabinet side evaluates
// its parameter lines, the globals file, the functions script and unit names,
// and follows a changed parameter.
#include <gtest/gtest.h>

#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "items/itemlist.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "tests/document/doc_env.h"

namespace kv::test {
namespace {

using DemoPanelTest = DocEnv;

double D(Extended v) { return static_cast<double>(v); }

// Where the item sits: a drilling's hole position, any other item's reference.
TPointRef* Where(TItemBase* item) {
    auto* b = dynamic_cast<TItemBohrung*>(item);
    return b ? b->Pos() : item->Ref();
}
TVektor At(TItemBase* item) { return item->DoTransformation(item->GetRefPoint(Where(item))); }

std::vector<TItemBase*> Items(TSelkDoc& doc) {
    std::vector<TItemBase*> out;
    for (TItemBase* i : *doc.ItemPlatte()->Items()) out.push_back(i);
    return out;
}

TEST_F(DemoPanelTest, TheCabinetSideFollowsItsParametersGlobalsAndFunctions) {
    TSelkDoc doc;
    doc.Files().LoadFromFile(Demo("ldf/SEITE.LDF"));
    EXPECT_FALSE(doc.Modified());
    EXPECT_EQ(D(doc.ItemPanel()->GetDX()), 720.0);
    EXPECT_EQ(D(doc.Formulas().Variable("Sockel")), 100.0);
    EXPECT_EQ(D(doc.Formulas().Variable("Randabstand")), 37.0);  // globals file
    const std::vector<TItemBase*> items = Items(doc);
    ASSERT_EQ(items.size(), 9u);
    struct Expect {
        const char* x;
        double ax, ay;
    };
    // Values worked out by hand from the formulas the tool wrote.
    const Expect expected[] = {
        {"Sockel + Lochraster", 132, 37},        // row at the front
        {"Sockel + Lochraster", 132, 523},       // row at the back: DY - Randabstand
        {"Sockel", 100, 69},                     // Raster(2) = 37 + 32
        {"Sockel", 100, 491},                    // DY - Raster(2)
        {"DX - Raster(1)", 683, 69},             // the top's connectors
        {"DX - Raster(1)", 683, 491},
        {"Mitte(0, DX)", 360, 560 - 0.75 * 25.4},  // 3/4 inch from the back
        {"DX/4", 180, 280},                      // cups
        {"DX*3/4", 540, 280},
    };
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Where(items[i])->PosX()->Expression(), expected[i].x);
        EXPECT_NEAR(D(At(items[i]).x), expected[i].ax, 1e-9);
        EXPECT_NEAR(D(At(items[i]).y), expected[i].ay, 1e-9);
    }
    EXPECT_EQ(static_cast<TItemBohrung*>(items[0])->Diameter()->GetValue(), 5.0);  // 5mm
    auto* row = static_cast<TItemLochreihe*>(items[0]);
    EXPECT_EQ(row->Count()->GetValue(), 14);

    // A changed parameter line moves what depends on it at the next rebuild.
    doc.Params()->SetValue("Sockel", "150");
    doc.Params()->SetValue("Reihe", "10");
    doc.RecalcDisplay();
    EXPECT_NEAR(D(At(items[0]).x), 182, 1e-9);
    EXPECT_NEAR(D(At(items[2]).x), 150, 1e-9);
    EXPECT_EQ(row->Count()->GetValue(), 10);
    EXPECT_NEAR(D(At(items[6]).x), 360, 1e-9);  // depends on DX only
}

}  // namespace
}  // namespace kv::test
