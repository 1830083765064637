// DXF drawings drawn as parameter records: one record per line, arc, circle
// and polyline segment, with the entity's extrusion, layer feed and colour.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/geobase.h"
#include "machine/dxfrecords.h"
#include "machine/txncgen.h"

namespace kv {
namespace {

// Loads one small drawing from text, turns it into parameter records and compares them with
// geometry worked out by hand. The same drawing then goes into a TxNcGen, where the loose elements
// are counted. The indexes r[0] to r[6] follow the order of the entities in the text, so an entity
// added there shifts the checks after it.
void ExpectPoint(const TVektor& p, double x, double y, double z = 0) {
    EXPECT_NEAR(static_cast<double>(p.x), x, 1e-9);
    EXPECT_NEAR(static_cast<double>(p.y), y, 1e-9);
    EXPECT_NEAR(static_cast<double>(p.z), z, 1e-9);
}

TEST(DxfRecords, EveryElementBecomesOneRecord) {
    dxfdatei::TDxfFile f;
    f.LoadFromText(
        "0\nSECTION\n2\nENTITIES\n"
        "0\nLINE\n8\n3\n10\n0\n20\n0\n11\n100\n21\n50\n210\n0\n220\n0\n230\n-1\n"
        "0\nCIRCLE\n8\n0\n62\n6\n10\n40\n20\n30\n40\n12.5\n"
        "0\nCIRCLE\n8\n0\n62\n1\n10\n80\n20\n30\n40\n5\n"
        "0\nARC\n8\nA\n10\n5\n20\n5\n40\n2\n50\n350\n51\n10\n"
        "0\nPOINT\n8\n1\n10\n7\n20\n8\n"
        "0\nLWPOLYLINE\n90\n3\n70\n1\n10\n0\n20\n0\n42\n1\n10\n10\n20\n0\n10\n10\n20\n10\n"
        "0\nENDSEC\n0\nEOF\n");
    TxBase records;
    DrawDxfRecords(f, records);
    std::vector<TxParRec> r;
    for (TxParRec one; records.GetNext(one);) r.push_back(one);
    ASSERT_EQ(r.size(), 7u) << "the point gives none; the closed polyline three";

    EXPECT_EQ(r[0].RecType, rtLine);
    EXPECT_EQ(r[0].Feed, 3) << "layer \"3\"";
    ExpectPoint(r[0].P2, 100, 50);
    ExpectPoint(r[0].Normal, 0, 0, -1);
    EXPECT_EQ(FaceOfNormal(r[0].Normal), 5);
    EXPECT_EQ(r[0].ItemId, 0);
    EXPECT_EQ(r[0].ToolNumber, 0);

    EXPECT_EQ(r[1].RecType, rtCircle);
    EXPECT_EQ(r[1].DirFlag, 0) << "colour 6";
    EXPECT_EQ(r[1].Radius, 12.5);
    ExpectPoint(r[1].P1, 40, 30);
    EXPECT_EQ(r[2].DirFlag, 1) << "any other colour";
    EXPECT_EQ(r[2].Feed, 0);

    EXPECT_EQ(r[3].RecType, rtArc);
    // The layer's character code minus that of '0' becomes the feed: "3" gives 3, and "A" gives 65
    // - 48 = 17.
    EXPECT_EQ(r[3].Feed, 'A' - '0');
    ExpectPoint(r[3].P1, 5, 5);
    ExpectPoint(r[3].P2, 5 + 2 * std::cos(350 * M_PI / 180), 5 + 2 * std::sin(350 * M_PI / 180));
    EXPECT_NEAR(r[3].Radius, 2, 1e-12);
    // The arc runs from 350 to 10 degrees through 0, so it spans 20 degrees, not -340.
    EXPECT_NEAR(r[3].Angle, 20 * M_PI / 180, 1e-12);

    // Bulge 1 from (0, 0) to (10, 0): the half circle below, counter-clockwise.
    EXPECT_EQ(r[4].RecType, rtArc);
    // A bulge is the tangent of a quarter of the arc's angle, so 1 gives 4 * 45 = 180 degrees. The
    // centre is then the middle of the chord, (5, 0). For arcs P2 holds the start point, for lines
    // the end point.
    ExpectPoint(r[4].P1, 5, 0);
    ExpectPoint(r[4].P2, 0, 0);
    EXPECT_NEAR(r[4].Angle, M_PI, 1e-12);
    EXPECT_EQ(r[4].Feed, 0) << "no layer";
    EXPECT_EQ(r[5].RecType, rtLine);
    ExpectPoint(r[5].P2, 10, 10);
    ExpectPoint(r[6].P2, 0, 0);  // the closing segment

    // Into the generator the drawing arrives as loose elements.
    TxNcGen g;
    DrawDxfRecords(f, g);
    EXPECT_EQ(g.Program().LooseElements.Size(), 7);
}

}  // namespace
}  // namespace kv
