// The document saves DXF files through the export once it is installed: the
// file holds the panel program, and items that could not be exported are
// named in one error after the rest was written.
#include <gtest/gtest.h>

#include "document/docformats.h"
#include "document/dxf/kvdxfexport.h"
#include "document/dxf/obdxfutils.h"
#include "document/selkdocs.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "tests/document/doc_env.h"

namespace kv {
namespace {

class DxfDocSaveTest : public test::DocEnv {
protected:
    void TearDown() override {
        SetDxfExporter(nullptr);
        DocEnv::TearDown();
    }
};

// An item whose visit fails, as a damaged one could.
class TBrokenItem : public TItemBase {
    KV_ITEM_CLASS(TBrokenItem)
public:
    explicit TBrokenItem(TBaseObject* parent = nullptr) : TItemBase(parent) {}
    void Draw(const TDrawTarget&) override {}
    void AcceptItemVisitor(IVisitor*) override { throw Exception("no geometry"); }
};

TEST_F(DxfDocSaveTest, TheDocumentSavesThroughTheExport) {
    RegisterDxfExport();
    TSelkDoc doc;
    doc.ItemPlatte()->SetSize(500, 300, 19);
    auto* d = new TItemBohrung();
    d->Pos()->SetRef(Vektor(50, 60, 0));
    d->Diameter()->SetValue(8);
    d->Depth()->SetValue(10);
    doc.ItemPlatte()->AddElement(d);
    doc.Files().SaveToFile(Path("out.DXF"));
    dxf::TDxfFile f;
    ASSERT_TRUE(f.LoadFromFile(Path("out.DXF")));
    ASSERT_EQ(f.Entities.Count(), 5u);
    EXPECT_STREQ(f.Entities[4]->EntityName(), "CIRCLE");

    doc.ItemPlatte()->AddElement(new TBrokenItem());
    doc.ItemPlatte()->AddElement(new TBrokenItem());
    try {
        doc.Files().SaveToFile(Path("broken.DXF"));
        ADD_FAILURE() << "no error for the items left out";
    } catch (const Exception& e) {
        // the items left out are named as the operator knows them, not by their class
        EXPECT_NE(e.Message().find("Bearbeitung (Seite oben): no geometry (2 times)"), std::string::npos)
            << e.Message();
        EXPECT_EQ(e.Message().find("TBrokenItem"), std::string::npos) << e.Message();
    }
    dxf::TDxfFile g;
    ASSERT_TRUE(g.LoadFromFile(Path("broken.DXF")));
    EXPECT_EQ(g.Entities.Count(), 5u) << "the rest is written";
}

}  // namespace
}  // namespace kv
