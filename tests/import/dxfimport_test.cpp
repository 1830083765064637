// The DXF panel imports: the layer-code language, the colour and kind rules
// with the Parts' cases, sides from extrusions (positions from ezdxf), the unit
// per file, block references chained into contours, and what a load left out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "document/dxf/kvdxfimport1.h"
#include "document/dxf/kvdxfimport2.h"
#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/writeplace.h"
#include "foundation/refusedfiles.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

using namespace dxf;
using test::ChildrenOf;

// Compares within 1e-6 per coordinate, in double, the type EXPECT_NEAR works in. The text in what
// joins the trace, as one test calls this many times and the failing line would otherwise be the
// one in here.
void ExpectAt(const TVektor& got, double x, double y, double z, const char* what = "") {
    SCOPED_TRACE(what);
    EXPECT_NEAR(static_cast<double>(got.x), x, 1e-6);
    EXPECT_NEAR(static_cast<double>(got.y), y, 1e-6);
    EXPECT_NEAR(static_cast<double>(got.z), z, 1e-6);
}

// Load runs one loader directly on a file of the test data, without a document. Tests that need
// the document's route, with its messages and refusals, call RegisterDxfImport and load through a
// TSelkDoc instead.
class DxfImportTest : public test::ImportEnv {
protected:
    // L is the loader to test, TDxfPanelLoader1 or TDxfPanelLoader2. It needs a default
    // constructor, Load and Summary.
    template <class L>
    std::unique_ptr<TItemPlatte> Load(const std::string& name, std::string* summary = nullptr) {
        L loader;
        std::unique_ptr<TItemPlatte> p = loader.Load(Data(name));
        // Taken after Load, as it tells what that load left out, and copied here because the
        // loader ends with this function.
        if (summary) *summary = loader.Summary();
        return p;
    }
};

// One layer name and what ReadLayerCode must make of it. switched is the value FSwitchCorrection
// has during the reading; a null tool means that HasTool must be false.
struct CodeCase {
    const char* layer;
    bool switched;
    int feedDigit, correction, option;
    bool outline;
    double radius;
    const char* tool;  // none: no tool formula
};
// The units digit is the feed digit. A tens digit of 1 or 2 gives correction and option: 25 reads
// as feed digit 5, correction 2, option 2. Tens digits 3 and 4 leave both at 0, as 31 and 42 show.
// Switching turns the correction of 13 from 1 to 2 but leaves its option at 1.
const CodeCase kCodes[] = {
    {"0", false, 0, 0, 0, false, 0, nullptr},
    {"25", false, 5, 2, 2, false, 0, nullptr},
    {"13_TT$12$", false, 3, 1, 1, false, 0, "12"},
    {"13_TT$12$", true, 3, 2, 1, false, 0, "12"},
    {"0_C_R2.5", false, 0, 0, 0, true, 2.5, nullptr},
    {"31 tt$Bohrer$", false, 1, 0, 0, false, 0, "Bohrer"},  // words split at blanks too; TT in any case
    {"42_TT$a+b$", false, 2, 0, 0, false, 0, nullptr},      // no formula text from a layer name
    {"Kante_Rx", false, 0, 0, 0, false, 0, nullptr},        // no number: feed 100, correction 0
    {"cut", false, 0, 0, 0, true, 0, nullptr},              // the first word is a C word too
};

TEST_F(DxfImportTest, LayerCodes) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(std::string(c.layer) + (c.switched ? " switched" : ""));
        // A global setting that ReadLayerCode reads, so it is set for every row, also for those
        // that want it off.
        FSwitchCorrection = c.switched;
        const TLayerCode code = ReadLayerCode(c.layer);
        EXPECT_EQ(code.FeedDigit, c.feedDigit);
        EXPECT_EQ(code.Correction, c.correction);
        EXPECT_EQ(code.Option, c.option);
        EXPECT_EQ(code.OutlineOnly, c.outline);
        EXPECT_DOUBLE_EQ(static_cast<double>(code.Radius), c.radius);
        EXPECT_EQ(code.HasTool, c.tool != nullptr);
        if (c.tool) {
            EXPECT_EQ(code.Tool, c.tool);
        }
    }
    // Back to off, since the setting outlives this test and would swap the corrections in later
    // ones.
    FSwitchCorrection = false;
}

// The ending _L gives correction 1 and _R gives 2. Blanks around the name and its letter case do
// not matter. A tool number needs the double T: H_T5_X keeps tool 0.
TEST_F(DxfImportTest, LayerKinds) {
    struct KindCase {
        const char* layer;
        const char* kind;
        int tool, correction;
    } const cases[] = {
        {"RT_TT5_L", "RT", 5, 1}, {" rt_tt5_l ", "RT", 5, 1}, {"RT_TT3_R", "RT", 3, 2},
        {"VD_TT12", "VD", 12, 0}, {"H_T5_X", "H", 0, 0},        {"RUNFIELD", "RUNFIELD", 0, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.layer);
        const TLayerKind k = ReadLayerKind(c.layer);
        EXPECT_EQ(k.Kind, c.kind);
        EXPECT_EQ(k.Tool, c.tool);
        EXPECT_EQ(k.Correction, c.correction);
    }
}

// One drawing holds all kinds of items, and the tests go through them by type. Indexes such as
// contours[0] rely on the items standing in the panel in a fixed order, so a change of that order
// fails here as well.
TEST_F(DxfImportTest, ColoursAndLayerCodesMakeTheirItems) {
    std::string summary;
    auto p = Load<TDxfPanelLoader1>("imp_type0_codes.dxf", &summary);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDX()), 600, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDY()), 400, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDZ()), 19, 1e-9);

    auto contours = ChildrenOf<TItemKontur>(*p);
    ASSERT_EQ(contours.size(), 2u);
    TItemKontur* k = contours[0];
    EXPECT_EQ(k->Korrekt()->GetValue(), 1);
    EXPECT_EQ(k->Feed()->GetValue(), 30);
    EXPECT_DOUBLE_EQ(k->Diameter()->GetValue(), 8);
    EXPECT_EQ(k->Tooltype()->GetValue(), 12);
    EXPECT_EQ(k->ZOverride()->GetValue(), 0);
    EXPECT_FALSE(k->UseZLaser()->GetValue());
    // The z of 5 is the contour's depth, carried by the reference point.
    ExpectAt(k->Ref()->GetRef(), 50, 50, 5, "start at its depth");
    // a dotted start circle projects the contour; "a+b" is no tool formula
    EXPECT_TRUE(contours[1]->UseZLaser()->GetValue());
    EXPECT_FALSE(contours[1]->Tooltype()->HasExpression());

    auto pockets = ChildrenOf<TItemRT>(*p);
    ASSERT_EQ(pockets.size(), 1u);
    TItemRT* rt = pockets[0];
    EXPECT_FALSE(rt->Pocket()->GetValue());
    EXPECT_DOUBLE_EQ(rt->Radius()->GetValue(), 2.5);
    EXPECT_DOUBLE_EQ(rt->Width()->GetValue(), 100);
    EXPECT_DOUBLE_EQ(rt->Height()->GetValue(), 50);
    EXPECT_DOUBLE_EQ(rt->Depth()->GetValue(), 10);
    EXPECT_DOUBLE_EQ(rt->Angle()->GetValue(), 0);
    // The reference is the centre, not a corner: 100 wide and 50 high at angle 0, the pocket
    // covers x 200 to 300 and y 200 to 250.
    ExpectAt(rt->P0()->GetRef(), 250, 225, 0, "pocket centre");

    auto circular = ChildrenOf<TItemKT>(*p);
    ASSERT_EQ(circular.size(), 1u);
    EXPECT_EQ(circular[0]->Option()->GetValue(), 2);
    EXPECT_EQ(circular[0]->Feed()->GetValue(), 10);
    EXPECT_DOUBLE_EQ(circular[0]->Diameter()->GetValue(), 40);
    EXPECT_DOUBLE_EQ(circular[0]->Depth()->GetValue(), 8);
    EXPECT_EQ(circular[0]->Tooltype()->GetValue(), 4);
    EXPECT_TRUE(circular[0]->Pocket()->GetValue());

    auto drillings = ChildrenOf<TItemBohrung>(*p);
    // The two horizontal drillings come first and the vertical one last; the indexes below depend
    // on it.
    ASSERT_EQ(drillings.size(), 3u);
    // the horizontal line drawn from inside to the edge and the one drawn from the edge give the same drilling
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TItemBohrung* h = drillings[i];
        // Both start on the panel's edge at y 0 and at half its thickness, 19 / 2 = 9.5, whichever
        // end of the line was drawn first.
        ExpectAt(h->Pos()->GetRef(), i == 0 ? 100 : 300, 0, 9.5);
        EXPECT_EQ(h->Side, 2);
        EXPECT_DOUBLE_EQ(h->Depth()->GetValue(), 30);
        EXPECT_DOUBLE_EQ(h->Diameter()->GetValue(), 8);
        // Points from the inside of the panel towards the edge, for both ways of drawing the line.
        ExpectAt(h->Direction(), 0, -1, 0);
    }
    TItemBohrung* v = drillings[2];
    EXPECT_EQ(v->Side, 0);
    ExpectAt(v->Pos()->GetRef(), 500, 200, 0);
    EXPECT_DOUBLE_EQ(v->Diameter()->GetValue(), 10);
    EXPECT_DOUBLE_EQ(v->Depth()->GetValue(), 12);
    EXPECT_EQ(v->Tooltype()->GetValue(), 7);

    // the line of layer 25 (feed 50) and the bulged polyline of layer 3 (feed 30)
    auto lines = ChildrenOf<TItemLine>(*p);
    auto arcs = ChildrenOf<TItemArc>(*p);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(arcs.size(), 1u);
    // The feed is ten times the feed digit: 5 from layer 25 gives 50, 3 from layer 3 gives 30.
    EXPECT_EQ(lines[0]->Feed()->GetValue(), 50);
    ExpectAt(lines[0]->P0()->GetRef(), 400, 100, 0);
    ExpectAt(lines[0]->P1()->GetRef(), 450, 100, 0);
    EXPECT_EQ(lines[1]->Feed()->GetValue(), 30);
    // The bulged polyline gives a line and an arc, and both take the feed of its layer.
    EXPECT_EQ(arcs[0]->Feed()->GetValue(), 30);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    // Fills all seven variables; only centre, radius and sweep are of interest here.
    arcs[0]->GetTransferData(c, s, e, r, sweep, d0, d1);
    ExpectAt(c, 450, 325, 0, "arc centre");
    EXPECT_NEAR(static_cast<double>(r), 25, 1e-9);
    // A half circle. The sign of the sweep is left open, so this does not check the sense of
    // rotation.
    EXPECT_NEAR(static_cast<double>(std::fabs(sweep)), kPi, 1e-9);

    // left out and said so: the drilling drawn with a positive thickness, the text
    EXPECT_NE(summary.find("\"mirrored\": 1 mit positiver Dicke"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"notes\": 1 keiner Bearbeitungsart"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("\"0\""), std::string::npos) << "the outline is no skipped entity:\n" << summary;
}

TEST_F(DxfImportTest, EntitiesFromBelowAndFromTheEdgesSitWhereEzdxfPutsThem) {
    auto p = Load<TDxfPanelLoader1>("imp_bottom.dxf");
    // Each line holds a tag, the side and the position x, y, z. The drillings must come in the
    // order of these lines.
    std::ifstream in(Data("imp_bottom.expect"));
    auto drillings = ChildrenOf<TItemBohrung>(*p);
    std::string line;
    size_t i = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string tag;
        int side;
        double x, y, z;
        f >> tag >> side >> x >> y >> z;
        SCOPED_TRACE(line);
        // Stops before the index runs past the end when the load gave fewer drillings than
        // expected.
        ASSERT_LT(i, drillings.size());
        EXPECT_EQ(drillings[i]->Side, side);
        ExpectAt(drillings[i]->Pos()->GetRef(), x, y, z);
        ++i;
    }
    // Without this count a missing or empty expectation file would skip the loop and the test
    // would check nothing.
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(drillings.size(), 3u);
}

TEST_F(DxfImportTest, AMirroredDrawingReportsWhatItLeavesOut) {
    std::string summary;
    auto p = Load<TDxfPanelLoader1>("imp_mirrored.dxf", &summary);
    // Every entity was left out, so the summary is all that tells the user why the panel is empty.
    EXPECT_TRUE(ChildrenOf<TItemBase>(*p).empty());
    std::ifstream in(Data("imp_mirrored.expect"));
    std::string tag, layer;
    int n;
    int lines = 0;
    // Each record holds the layer and the number of its entities left out. The layer is read with
    // >>, so its name must not contain blanks.
    while (in >> tag >> layer >> n) {
        ++lines;
        const std::string want = "\"" + layer + "\": " + std::to_string(n) + " mit positiver Dicke";
        EXPECT_NE(summary.find(want), std::string::npos) << want << "\n" << summary;
    }
    // Guards against an expectation file that cannot be read, which would leave the loop without a
    // single pass.
    EXPECT_EQ(lines, 2);
    // the document shows it in one message after the load
    RegisterDxfImport();
    TSelkDoc doc;
    doc.Files().LoadFromFile(Data("imp_mirrored.dxf"));
    ASSERT_EQ(messages.size(), 1u);
    // The message is the loader's summary word for word, so both routes report the same.
    EXPECT_EQ(messages[0], summary);
}

TEST_F(DxfImportTest, TheUnitIsDecidedPerFile) {
    // Kept to show below that loading an inch drawing works with its own factor and leaves the
    // setting alone.
    const Extended before = FDxfFactor;
    auto p = Load<TDxfPanelLoader1>("imp_inch.dxf");
    // 24 inches at 25.4 mm each; likewise 16 inches give 406.4 and 0.75 inch gives 19.05.
    EXPECT_NEAR(static_cast<double>(p->GetPanelDX()), 609.6, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDY()), 406.4, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDZ()), 19.05, 1e-9);
    auto d = ChildrenOf<TItemBohrung>(*p);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_DOUBLE_EQ(d[0]->Diameter()->GetValue(), 12.7);
    EXPECT_DOUBLE_EQ(d[0]->Depth()->GetValue(), 12.7);
    ExpectAt(d[0]->Pos()->GetRef(), 25.4, 25.4, 0);
    auto l = ChildrenOf<TItemLine>(*p);
    ASSERT_EQ(l.size(), 1u);
    // The depth is scaled like x and y: 2, 3 and 0.25 inches give 50.8, 76.2 and 6.35.
    ExpectAt(l[0]->P0()->GetRef(), 50.8, 76.2, 6.35);
    ExpectAt(l[0]->P1()->GetRef(), 127, 76.2, 6.35);
    EXPECT_EQ(FDxfFactor, before) << "the setting is never written";

    // Loaded after the inch file on purpose of order: a factor left over from it would make the
    // 500 here 12700.
    auto mm = Load<TDxfPanelLoader1>("imp_mm.dxf");
    EXPECT_NEAR(static_cast<double>(mm->GetPanelDX()), 500, 1e-9);
    EXPECT_NEAR(static_cast<double>(mm->GetPanelDZ()), 19, 1e-9);
    auto d2 = ChildrenOf<TItemBohrung>(*mm);
    ASSERT_EQ(d2.size(), 1u);
    EXPECT_DOUBLE_EQ(d2[0]->Diameter()->GetValue(), 8);
}

TEST_F(DxfImportTest, TwoInsertsOfOneContourBlockChainEachFromItsStart) {
    auto p = Load<TDxfPanelLoader1>("imp_inserts.dxf");
    auto contours = ChildrenOf<TItemKontur>(*p);
    ASSERT_EQ(contours.size(), 2u);
    // Two groups and two contours: each insert gets its own, and the second contour does not join
    // the first.
    EXPECT_EQ(ChildrenOf<TItemGruppe>(*p).size(), 2u) << "the contours stand in the groups' places";
    // The x of each insert's start circle; y is 100 for both.
    const double x0[2] = {100, 300};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TItemKontur* k = contours[i];
        EXPECT_EQ(k->Korrekt()->GetValue(), 1);
        EXPECT_EQ(k->Tooltype()->GetValue(), 3);
        auto e = ChildrenOf<TItemLine>(*k);
        ASSERT_EQ(e.size(), 4u);
        const double x = x0[i], y = 100;
        // The start circle carries the depth 6, while the elements below lie at z 0.
        ExpectAt(k->Ref()->GetRef(), x, y, 6, "start circle at its depth");
        // For the first insert the chain runs (100, 100), (150, 100), (150, 130), (100, 130): each
        // line starts where the one before ends. The second insert gives the same 200 further
        // along x.
        ExpectAt(e[0]->GetRefPoint(e[0]->P0()), x, y, 0);
        ExpectAt(e[0]->GetRefPoint(e[0]->P1()), x + 50, y, 0);
        ExpectAt(e[1]->GetRefPoint(e[1]->P1()), x + 50, y + 30, 0);
        ExpectAt(e[2]->GetRefPoint(e[2]->P0()), x + 50, y + 30, 0, "drawn backwards, turned");
        ExpectAt(e[2]->GetRefPoint(e[2]->P1()), x, y + 30, 0);
        // Starts at (300, 300) for the first insert, away from the end of the chain at (100, 130).
        // Such an element is kept, not dropped, but only after those that connect.
        ExpectAt(e[3]->GetRefPoint(e[3]->P0()), x + 200, y + 200, 0, "touches nothing: appended last");
    }
}

TEST_F(DxfImportTest, LayerKindsAndPolylines) {
    std::string summary;
    // The second loader takes the kind of machining from the layer's name, as ReadLayerKind splits
    // it, not from a number code.
    auto p = Load<TDxfPanelLoader2>("imp_type1.dxf", &summary);
    EXPECT_NEAR(static_cast<double>(p->GetPanelDX()), 600, 1e-9);
    EXPECT_EQ(p->Typ, "Door");

    auto contours = ChildrenOf<TItemKontur>(*p);
    ASSERT_EQ(contours.size(), 2u);
    TItemKontur* k = contours[0];
    EXPECT_EQ(k->Tooltype()->GetValue(), 5);
    EXPECT_EQ(k->Korrekt()->GetValue(), 1);
    EXPECT_DOUBLE_EQ(k->Diameter()->GetValue(), 10);
    EXPECT_EQ(k->ZOverride()->GetValue(), 0);
    ExpectAt(k->Ref()->GetRef(), 100, 100, 6);
    // One polyline gives both elements, a straight one and an arc. The count is asserted first
    // because First and Next are then read in turn.
    ASSERT_EQ(k->Count(), 2);
    auto* line = dynamic_cast<TItemLine*>(k->First());
    ASSERT_NE(line, nullptr);
    ExpectAt(line->P0()->GetRef(), 100, 100, 6);
    ExpectAt(line->P1()->GetRef(), 200, 100, 6);
    // Next goes on from the element that First returned, so the two calls must keep this order.
    auto* arc = dynamic_cast<TItemArc*>(k->Next());
    ASSERT_NE(arc, nullptr);
    TVektor c, s, e;
    Extended r, sweep, d0, d1;
    arc->GetTransferData(c, s, e, r, sweep, d0, d1);
    // The arc starts where the line ended and runs to (200, 200), at the same depth of 6
    // throughout.
    ExpectAt(s, 200, 100, 6, "arc start");
    ExpectAt(e, 200, 200, 6, "arc end");
    // The first of the two depths agrees with the z of the start point.
    EXPECT_NEAR(static_cast<double>(d0), 6, 1e-9);
    // lower-case layer names read like upper-case ones
    EXPECT_EQ(contours[1]->Tooltype()->GetValue(), 7);
    EXPECT_EQ(contours[1]->Korrekt()->GetValue(), 2);

    auto grooves = ChildrenOf<TItemNut>(*p);
    // Only one groove, although the summary below counts two more entities on layer RT_TT3_R: a
    // groove needs exactly two points.
    ASSERT_EQ(grooves.size(), 1u);
    EXPECT_DOUBLE_EQ(grooves[0]->Width()->GetValue(), 8);
    // Correction 2 and tool 3 are what RT_TT3_R reads as in the LayerKinds test.
    EXPECT_EQ(grooves[0]->Correct()->GetValue(), 2);
    EXPECT_EQ(grooves[0]->Tooltype()->GetValue(), 3);
    ExpectAt(grooves[0]->P0()->GetRef(), 100, 300, 4);
    ExpectAt(grooves[0]->P1()->GetRef(), 300, 300, 4);

    auto drillings = ChildrenOf<TItemBohrung>(*p);
    ASSERT_EQ(drillings.size(), 1u);
    EXPECT_EQ(drillings[0]->Tooltype()->GetValue(), 12);

    EXPECT_NE(summary.find("\"RT_TT3_R\": 2 Nuten nicht aus zwei Punkten"), std::string::npos) << summary;
    // A layer whose kind is not usable is no error. The load goes on, and the entity is counted
    // under its layer.
    EXPECT_NE(summary.find("\"VD\": 1 keiner Bearbeitungsart"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"RUNFIELD\": 1 keiner Bearbeitungsart"), std::string::npos) << summary;
}

// Failures leave the document as it was, its undo list included.
TEST_F(DxfImportTest, FailuresLeaveTheDocument) {
    RegisterDxfImport();
    TSelkDoc doc;
    // A good file first, so there is a state to lose: one drilling, a width of 500 and a current
    // file.
    doc.Files().LoadFromFile(Data("imp_mm.dxf"));
    ASSERT_EQ(ChildrenOf<TItemBohrung>(*doc.ItemPlatte()).size(), 1u);
    // A copy of the name, to compare with after each failed load.
    const std::string file = doc.Files().AktFile();
    struct Case {
        const char* what;
        std::string name;
        int type;
        const char* message;
    } const cases[] = {
        {"missing file", Data("nothing.dxf"), 0, "nothing.dxf"},
        {"Type 2", Data("imp_type0_codes.dxf"), 2, ""},
        {"no outline", Data("imp_no_outline.dxf"), 0, "imp_no_outline.dxf"},
        {"truncated", Data("imp_truncated.dxf"), 0, "imp_truncated.dxf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The global setting picks the kind of import. The row with type 2 uses a drawing that
        // loads well in another test, so the type alone is the reason for its failure.
        FDxfType = c.type;
        try {
            doc.Files().LoadFromFile(c.name);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            // The message has to name the file, so that the user knows which one was refused.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_EQ(doc.Files().AktFile(), file);
        EXPECT_EQ(ChildrenOf<TItemBohrung>(*doc.ItemPlatte()).size(), 1u);
        EXPECT_NEAR(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 500, 1e-9);
    }
    // Back to the first kind, as the last row's value would otherwise stay for later tests.
    FDxfType = 0;
}

// A drawing without a panel outline is refused in the station's words and,
// as every file refused at load, not written over in this session.
TEST_F(DxfImportTest, ADrawingWithoutOutlineIsRefusedInWordsAndNotWrittenOver) {
    RegisterDxfImport();
    // The list of refused files is shared by the whole session, so this test starts from an empty
    // one.
    ClearRefusedFiles();
    ScratchDir dir;
    const std::string file = dir.Path("ohne.dxf");
    // The drawing is copied to a scratch folder, because the test later tries to write over it and
    // must not risk the test data.
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(Data("imp_no_outline.dxf"), bytes, -1));
    WriteFileAtomic(file, bytes);
    // Checked first: if GetString gave back only the key, the comparison below would compare the
    // key with itself and still pass.
    ASSERT_NE(GetString("drawing_%s_no_panel_outline"), "drawing_%s_no_panel_outline") << "the language has the words";
    TSelkDoc doc;
    try {
        doc.Files().LoadFromFile(file);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), Format(GetString("drawing_%s_no_panel_outline"), {file}));
    }
    // The failed load put the file on the list, and from then on WriteFileAtomic throws for it.
    EXPECT_THROW(WriteFileAtomic(file, "0\r\nEOF\r\n"), EWriteRefused);
    // Read back from disk, as the exception alone does not prove that the file kept its bytes.
    std::string now;
    ASSERT_TRUE(ReadExistingFile(file, now, -1));
    EXPECT_EQ(now, bytes);
    // Emptied again, so the refusal does not reach into later tests.
    ClearRefusedFiles();
}

}  // namespace
}  // namespace kv
