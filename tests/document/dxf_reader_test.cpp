// The DXF drawing model: number rules, reading, block expansion and polyline
// explosion against ezdxf, damaged and hostile files, and the written form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "document/dxf/obdxfutils.h"
#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/refusedfiles.h"
#include "foundation/textread.h"
#include "tests/foundation/commandoutput.h"
#include "tests/foundation/dxf_chunk_cases.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;
using namespace kv::dxf;

namespace {

std::string DataPath(const std::string& name) { return std::string(KV_TEST_DATA) + "/" + name; }

// A failed read is only an EXPECT, so the caller goes on with whatever the bytes hold; the file
// name in the message tells which fixture was at fault.
std::string ReadData(const std::string& name) {
    std::string bytes;
    EXPECT_TRUE(ReadExistingFile(DataPath(name), bytes, -1)) << name;
    return bytes;
}

// All tests of one process share this directory, so each uses file names of its own, and
// "none.dxf" must never be written here because one test needs it absent. `mkdir -p` also succeeds
// when the directory exists, and the returned path ends in a slash so that callers can append a
// name.
std::string TestDir() {
    std::string dir = ProcessScratch() + "kv_dxf_reader";
    std::string cmd = "mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return dir + "/";
}

// The vector must not be zero, since its length is the divisor.
TVektor Unit(const TVektor& v) {
    Extended l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

// One line, arc or circle in world coordinates, as the ezdxf script writes them.
struct TShape {
    // The numbers in `values` depend on the kind. LINE has its start and end, six numbers. ARC has
    // centre 0-2, radius 3, start 4-6, end 7-9 and unit normal 10-12. CIRCLE has centre 0-2,
    // radius 3 and unit normal 4-6. The .expect files must keep the same order, because they are
    // compared index by index.
    std::string kind, layer;
    int colour = 0;
    std::vector<Extended> values;
};

// Collects what a walk of the drawing hands over, in world coordinates.
class TCollector : public TDxfLoader, public IDxfLineVisitor, public IDxfArcVisitor, public IDxfCircleVisitor {
public:
    std::vector<TShape> shapes;
    // Counted apart so that a test can see that each BeginInsert was matched by an EndInsert.
    int inserts = 0, endInserts = 0;

    // The ends of a line are taken as they stand, while arcs and circles keep their points in the
    // plane of their extrusion and go through OcsToWcs first.
    void VisitLine(TDxfLine* l) override { Add("LINE", *l, {l->Point, l->Point2}, {}); }
    void VisitArc(TDxfArc* a) override {
        const TVektor& n = a->Extrusion;
        // Centre, start and end are turned with the same extrusion. The normal is brought to
        // length one, so the length the drawing gave it does not matter in a comparison.
        Add("ARC", *a, {OcsToWcs(a->Point, n)}, {a->Radius},
            {OcsToWcs(a->StartPoint(), n), OcsToWcs(a->EndPoint(), n), Unit(n)});
    }
    void VisitCircle(TDxfCircle* c) override {
        Add("CIRCLE", *c, {OcsToWcs(c->Point, c->Extrusion)}, {c->Radius}, {Unit(c->Extrusion)});
    }
    void BeginInsert() override { ++inserts; }
    void EndInsert() override { ++endInserts; }

private:
    void Add(const char* kind, const TDxfItem& item, std::vector<TVektor> pts, std::vector<Extended> reals,
             std::vector<TVektor> more = {}) {
        // The colour is resolved here and not copied from the entity, so an entity that takes its
        // colour from its layer is recorded with the layer's colour.
        TShape s{kind, item.Layer.str(), GetDxfColor(GetFile(), item), {}};
        for (auto& p : pts) s.values.insert(s.values.end(), {p.x, p.y, p.z});
        s.values.insert(s.values.end(), reals.begin(), reals.end());
        for (auto& p : more) s.values.insert(s.values.end(), {p.x, p.y, p.z});
        shapes.push_back(s);
    }
};

// Binary mode keeps CR LF pairs and control bytes as given, and truncation leaves no tail of a
// longer earlier file. The temporary stream closes at the end of the statement, so the file can be
// read as soon as this returns.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads one shape per line with tab-separated fields: kind, layer, colour, then the numbers in the
// order TShape keeps. Blank lines are skipped; any other line needs at least the first three
// fields, as they are taken without a check.
std::vector<TShape> ReadExpect(const std::string& name) {
    std::vector<TShape> out;
    std::istringstream in(ReadData(name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> f;
        std::string field;
        std::istringstream fs(line);
        while (std::getline(fs, field, '\t')) f.push_back(field);
        TShape s{f[0], f[1], std::stoi(f[2]), {}};
        for (size_t i = 3; i < f.size(); ++i) s.values.push_back(StrToFloat(f[i]));
        out.push_back(s);
    }
    return out;
}

}  // namespace

// --- numbers ---------------------------------------------------------------------------------

TEST(DxfNumbers, WrittenAsFixedPointWithoutTrailingZeros) {
    // A number has at most fifteen decimals and at least one, so 1/3 stops after fifteen threes
    // and 1 becomes "1.0". A value that rounds to zero loses its sign, so -1e-20 gives "0.0", and
    // infinity is written as "0.0" too.
    struct Case {
        Extended v;
        const char* text;
    } cases[] = {
        {1, "1.0"},
        {3, "3.0"},
        {0.5L, "0.5"},
        {-12.5L, "-12.5"},
        {1.0L / 3, "0.333333333333333"},
        {0, "0.0"},
        {-0.0L, "0.0"},
        {-1e-20L, "0.0"},
        {123456789.125L, "123456789.125"},
        {1e20L, "100000000000000000000.0"},
        {std::numeric_limits<Extended>::infinity(), "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(DxfFloat(c.v), c.text) << static_cast<double>(c.v);
}

// Blanks around the number are dropped, but what is left must be a number as a whole. "12 34",
// "1,5" and "1e" therefore give 0 and not the 12, 1 or 1 they begin with, and a value too large to
// hold, such as 1e99999, gives 0 as well.
TEST(DxfNumbers, ReadLocaleFreeAndZeroWhenNotANumber) {
    struct Case {
        const char* text;
        Extended v;
    } cases[] = {
        {" 1.5 ", 1.5L},     {"\t-2\r", -2},   {"1e3", 1000},    {".5", 0.5L},       {"5.", 5},
        {"+7.25", 7.25L},    {"0.1", 0.1L},    {"-0", 0},        {"1,5", 0},         {"abc", 0},
        {"", 0},             {"inf", 0},       {"nan", 0},       {"0x10", 0},        {"1e99999", 0},
        {"12 34", 0},        {"1e", 0},        {"1.5e-3", 0.0015L},
        {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288L},
        {"0.000000000000000000000000000000000123", 1.23e-34L},
    };
    // The comparison is exact: the result must be the very Extended the compiler makes of the
    // literal. The long cases, pi with 35 decimals and 1.23e-34, would show rounding errors
    // gathered digit by digit.
    for (const auto& c : cases) EXPECT_EQ(DxfReadReal(c.text), c.v) << c.text;
    EXPECT_EQ(DxfReadInt(" 42 "), 42);
    EXPECT_EQ(DxfReadInt("-2147483648"), INT32_MIN);
    // This is one above the largest 32-bit integer. It gives 0 and is neither wrapped to a
    // negative number nor held at the limit.
    EXPECT_EQ(DxfReadInt("2147483648"), 0);
    EXPECT_EQ(DxfReadInt("4.2"), 0);
    EXPECT_EQ(DxfReadInt("x"), 0);
}

// --- reading ---------------------------------------------------------------------------------

TEST(DxfReader, EofAloneIsAnEmptyDrawing) {
    TDxfFile f;
    f.LoadFromText("  0\nEOF\n");
    EXPECT_EQ(f.Entities.Count(), 0u);
    // A drawing without a LAYER table still has layer "0".
    ASSERT_EQ(f.Layers().Count(), 1u);
    EXPECT_EQ(f.Layers().EntryName(0), "0");
    EXPECT_EQ(f.Blocks().Count(), 0u);
}

TEST(DxfReader, ReadsWhatItKnowsAndSkipsTheRest) {
    // Among the groups to be read stand things to be passed over: 999 comments, the CLASSES
    // section, an LTYPE table, the attributes behind the INSERT and a SPLINE.
    const char* text =
        "999\nmade by hand\n"
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$EXTMIN\n 10\n-1.5\n 20\n2\n 30\n0\n"
        "  9\n$EXTMAX\n 10\n100\n 20\n200\n 30\n3\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nCLASSES\n  0\nCLASS\n  1\nX\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLTYPE\n 70\n1\n  0\nLTYPE\n  2\nDOT\n  0\nENDTAB\n"
        "  0\nTABLE\n  2\nLAYER\n 70\n2\n  0\nLAYER\n  2\nRed\n 62\n1\n  6\nDOT\n  0\nLAYER\n  2\n0\n 62\n3\n"
        "  0\nENDTAB\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nENTITIES\n"
        "  0\n3DLINE\n  8\nRed\n 10\n1\n 20\n2\n 30\n3\n 11\n4\n 21\n5\n 31\n6\n"
        "999\na comment between groups\n"
        "  0\nINSERT\n  2\n Missing \n 66\n1\n  0\nATTRIB\n  1\nvalue\n  0\nATTRIB\n  1\nmore\n  0\nSEQEND\n"
        "  0\nSPLINE\n  8\nRed\n 10\n0\n"
        "  0\nARC\n  8\n0\n 10\n1\n 20\n1\n 40\n2\n 50\n350\n 51\n10\n"
        "  0\nTEXT\n  1\n  hello  \n 10\n3\n"
        "  0\nPOINT\n 10\n7\n 50\n45\n 62\n0\n"
        "  0\nENDSEC\n  0\nEOF\n";
    TDxfFile f;
    f.LoadFromText(text);
    EXPECT_EQ(f.ExtMin.x, -1.5L);
    EXPECT_EQ(f.ExtMax.y, 200);
    // Five remain: the 3DLINE, which becomes a TDxfLine, then the INSERT, ARC, TEXT and POINT. The
    // two ATTRIB records up to SEQEND belong to the INSERT and are not entities, and the SPLINE
    // leaves no gap in the order.
    ASSERT_EQ(f.Entities.Count(), 5u);
    auto* line = dynamic_cast<TDxfLine*>(f.Entities[0]);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->Point2.z, 6);
    EXPECT_EQ(line->Layer.str(), "Red");
    // The line has no group 62, so the colour comes from its layer "Red", which has 1.
    EXPECT_EQ(GetDxfColor(&f, *line), 1);
    auto* insert = dynamic_cast<TDxfInsert*>(f.Entities[1]);
    ASSERT_NE(insert, nullptr);
    // The blanks around the name are gone. No block of that name exists, yet reading keeps the
    // insert; blocks are only looked up when the drawing is walked.
    EXPECT_EQ(insert->BlockName.str(), "Missing");
    auto* arc = dynamic_cast<TDxfArc*>(f.Entities[2]);
    ASSERT_NE(arc, nullptr);
    // The end angle 10 is below the start angle 350, so it is raised by a full turn to 370. The
    // sweep is then 370 - 350 = 20 degrees, and group 51 gives back the raised angle.
    EXPECT_NEAR(static_cast<double>(RadToDeg(arc->Sweep())), 20, 1e-12);
    EXPECT_EQ(arc->GetGroupValue(51), "370.0");
    EXPECT_EQ(GetDxfColor(&f, *arc), 3) << "layer 0 of the file replaces the default one";
    auto* t = dynamic_cast<TDxfText*>(f.Entities[3]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Text, "hello");
    auto* p = dynamic_cast<TDxfPoint*>(f.Entities[4]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Angle, 45);
    EXPECT_EQ(GetDxfColor(&f, *p), 7) << "by block reads as 7";
    EXPECT_EQ(f.FindLayer("RED")->LineType.str(), "DOT") << "look-ups ignore letter case";
}

TEST(DxfReader, LengthsScaleByTheFactorButNotAnglesAndDirections) {
    TDxfFile f;
    // Set before the load. Points, radius, thickness, elevation, widths and array spacings come
    // out 25.4 times as large as written; the angles, the extrusion, the bulge and the insert's
    // scale keep their written values.
    f.Factor = 25.4L;
    f.LoadFromText(
        "  0\nSECTION\n  2\nENTITIES\n  0\nLINE\n 10\n1\n 20\n0\n 11\n2\n 21\n0\n 39\n-0.75\n"
        "210\n0\n220\n0\n230\n-1\n"
        "  0\nARC\n 10\n1\n 40\n2\n 50\n90\n 51\n180\n"
        "  0\nLWPOLYLINE\n 90\n2\n 38\n1\n 43\n0.5\n 10\n1\n 20\n2\n 42\n0.5\n 10\n3\n 20\n4\n"
        "  0\nINSERT\n  2\nB\n 41\n2\n 44\n1\n 45\n2\n 50\n30\n  0\nENDSEC\n  0\nEOF\n");
    auto* line = dynamic_cast<TDxfLine*>(f.Entities[0]);
    EXPECT_EQ(line->Point.x, 25.4L);
    EXPECT_EQ(line->Point2.x, 50.8L);
    EXPECT_EQ(line->Thickness, -0.75L * 25.4L);
    EXPECT_EQ(line->Extrusion.z, -1);
    auto* arc = dynamic_cast<TDxfArc*>(f.Entities[1]);
    EXPECT_EQ(arc->Radius, 2 * 25.4L);
    // Sweep is in radians: 180 - 90 degrees is pi/2.
    EXPECT_NEAR(static_cast<double>(arc->Sweep()), M_PI / 2, 1e-15);
    auto* lw = dynamic_cast<TDxfLwPolyline*>(f.Entities[2]);
    ASSERT_EQ(lw->VertexCount(), 2);
    // The expected value is the double nearest 25.4, without the L suffix. The Extended 25.4L is a
    // slightly different number, and an exact comparison with it would fail. The vertex
    // coordinates below are compared as doubles for the same reason, while Point and StartWidth
    // are held against Extended values.
    EXPECT_EQ(lw->Elevation, 25.4);
    // Group 43 is one width for the whole polyline and is found in StartWidth.
    EXPECT_EQ(lw->StartWidth, 0.5L * 25.4L);
    EXPECT_EQ(lw->Vertex(0).Bulge, 0.5);
    EXPECT_EQ(lw->VertexPoint(1).y, 4 * 25.4);
    // Point holds the position of the first vertex, x = 1 in the text, and not that of the last, x
    // = 3.
    EXPECT_EQ(lw->Point.x, 25.4L);
    auto* ins = dynamic_cast<TDxfInsert*>(f.Entities[3]);
    EXPECT_EQ(ins->ScaleX, 2);
    EXPECT_EQ(ins->RowSpacing, 2 * 25.4L);
    EXPECT_EQ(ins->Rotation, 30);
}

TEST(DxfReader, TextIsWindows1252BeforeAutoCad2007AndUtf8FromThen) {
    TDxfFile r12;
    r12.LoadFromFile(DataPath("dxf_r12_polylines.dxf"));
    EXPECT_NE(r12.FindLayer("Fräse_Ü"), nullptr);
    EXPECT_NE(r12.FindLayer("FRÄSE_ü"), nullptr) << "look-ups fold Windows-1252 letters";
    EXPECT_FALSE(r12.Utf8Text);
    TDxfFile r2007;
    r2007.LoadFromFile(DataPath("dxf_r2007_utf8.dxf"));
    EXPECT_TRUE(r2007.Utf8Text);
    EXPECT_NE(r2007.FindLayer("Fräse_Ω_ß"), nullptr);
    EXPECT_EQ(r2007.Entities[0]->Layer.str(), "Fräse_Ω_ß");
    // Older files name characters outside their code page as \U+XXXX.
    TDxfFile esc;
    // This text names no version, so it is read as Windows-1252, where the byte E4 is "ä". The
    // escape with four hex digits becomes "Ω", while "\U+zz" has none and stays as it is.
    esc.LoadFromText("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\\U+03A9\xe4\\U+zz\n0\nENDSEC\n0\nEOF\n");
    EXPECT_EQ(esc.Entities[0]->Layer.str(), "AΩä\\U+zz");
}

// Layers whose names hold letters outside Windows-1252 are layers of their
// own: one no longer replaces another of the same length.
TEST(DxfReader, EachLayerNameInAnyScriptIsALayerOfItsOwn) {
    TDxfFile f;
    // AC1021 makes the reader take the text as UTF-8, so the names below arrive as whole letters
    // and not as pairs of Windows-1252 characters.
    f.LoadFromText(
        "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1021\n  0\nENDSEC\n"
        "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n 70\n3\n"
        "  0\nLAYER\n  2\n\u0421\u043B\u043E\u0439\n 62\n1\n"   // Слой
        "  0\nLAYER\n  2\n\u0411\u043B\u043E\u043A\n 62\n2\n"   // Блок
        "  0\nLAYER\n  2\nd\u00EDl_\u010D\n 62\n3\n"              // díl_č
        "  0\nENDTAB\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n");
    // Asked for in capitals though the table has only the first letter large: letter case is
    // folded outside Windows-1252 as well.
    const TDxfLayer* layer = f.FindLayer("\u0421\u041B\u041E\u0419");  // СЛОЙ
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Color, 1);
    layer = f.FindLayer("\u0411\u043B\u043E\u043A");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->Color, 2);
    // This differs from the stored name only in its last letter, and neither letter is in
    // Windows-1252. If both were turned into one substitute character, the look-up would wrongly
    // find the layer.
    EXPECT_EQ(f.FindLayer("d\u00EDl_\u0159"), nullptr);  // díl_ř
    ASSERT_NE(f.FindLayer("D\u00CDL_\u010C"), nullptr);
}

// A layer name beyond Windows-1252 is written "\\U+XXXX", as AutoCAD and ezdxf
// write and read it; ezdxf, an outside reader, and ours read it back as named.
TEST(DxfWriter, ALayerNameOfAnyScriptIsWrittenAsOutsideReadersReadIt) {
    const std::string name = "\u0158ez_\u0416_\u00DF \\U+0041";  // Řez_Ж_ß and a backslash that reads as an escape
    ScratchDir dir;
    const std::string file = dir.Path("layers.dxf");
    {
        TDxfFile f;
        auto line = std::make_unique<TDxfLine>();
        line->Layer = name;
        f.AddEntity(std::move(line));
        f.SaveToFile(file);
    }
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(file, bytes, -1));
    // Letters outside Windows-1252 become escapes, while "ß" is in it and is written as the byte
    // DF. The backslash before "U+0041" is written as an escape itself, "\U+005C", because
    // otherwise the name would come back with an "A" in that place.
    EXPECT_NE(bytes.find("\\U+0158ez_\\U+0416_\xDF \\U+005CU+0041\r\n"), std::string::npos);
    TDxfFile back;
    ASSERT_TRUE(back.LoadFromFile(file));
    ASSERT_EQ(back.Entities.Count(), 1u);
    EXPECT_EQ(back.Entities[0]->Layer.str(), name);
    // Only the check by ezdxf depends on Python. The checks of the written bytes and of our own
    // reading have run by now, whether or not the rest is skipped.
    if (std::system("/usr/bin/python3 -c 'import ezdxf' > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
    const std::string cmd = "/usr/bin/python3 -c \"import sys; from ezdxf import recover; "
                            "d, a = recover.readfile(sys.argv[1]); "
                            "sys.stdout.buffer.write(d.modelspace()[0].dxf.layer.encode('utf-8'))\" '" + file + "'";
    EXPECT_EQ(test::CommandOutput(cmd), name);
}

TEST(DxfReader, LayerNamesAreSharedNotCopied) {
    TDxfFile f;
    f.LoadFromText("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nL1\n0\nCIRCLE\n8\nL2\n0\nLINE\n8\nL1\n0\nENDSEC\n0\nEOF\n");
    // Addresses are compared, not texts: both lines on "L1" must refer to one string object. This
    // relies on str() returning a reference to the shared string.
    EXPECT_EQ(&f.Entities[0]->Layer.str(), &f.Entities[2]->Layer.str());
    EXPECT_NE(&f.Entities[0]->Layer.str(), &f.Entities[1]->Layer.str());
    // A line without group 6 refers to the one shared name for continuous lines and holds no copy
    // of it.
    EXPECT_EQ(&f.Entities[0]->LineType.str(), &DxfContinuous().str());
}

// --- expansion against ezdxf -------------------------------------------------------------------

class DxfAgainstEzdxf : public ::testing::TestWithParam<const char*> {};

// Walks each fixture and compares it shape by shape, so the order of the walk counts as much as
// the values. The tolerance of 1e-9 is absolute and leaves room for ezdxf, which calculates in
// double.
TEST_P(DxfAgainstEzdxf, LinesAndArcsEqualEzdxfVirtualEntities) {
    const std::string name = GetParam();
    TDxfFile f;
    ASSERT_TRUE(f.LoadFromFile(DataPath(name + ".dxf")));
    TCollector c;
    c.Execute(f);
    // A fixture may report trouble, as dxf_r2000_blocks does for its block "C". What must not
    // happen is that errors are counted and the summary says nothing.
    EXPECT_FALSE(c.ErrorSummary().empty() && c.HasErrors());
    const auto want = ReadExpect(name + ".expect");
    // An ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(c.shapes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + " shape " + std::to_string(i) + " " + want[i].kind);
        const TShape& got = c.shapes[i];
        EXPECT_EQ(got.kind, want[i].kind);
        EXPECT_EQ(got.layer, want[i].layer);
        EXPECT_EQ(got.colour, want[i].colour);
        ASSERT_EQ(got.values.size(), want[i].values.size());
        for (size_t k = 0; k < got.values.size(); ++k)
            EXPECT_NEAR(static_cast<double>(got.values[k]), static_cast<double>(want[i].values[k]), 1e-9) << k;
    }
}

// Each name needs both a .dxf and a .expect file in the test data. The last argument makes it the
// name of the test case, and gtest takes only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Fixtures, DxfAgainstEzdxf,
                         ::testing::Values("dxf_r12_polylines", "dxf_r2000_blocks", "dxf_r2007_utf8"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST(DxfLoader, SelfInsertingBlockIsSkippedAndReportedOnce) {
    TDxfFile f;
    ASSERT_TRUE(f.LoadFromFile(DataPath("dxf_r2000_blocks.dxf")));
    TCollector c;
    c.Execute(f);
    EXPECT_EQ(c.SkippedCount(), 1u);
    // Only the copy that would put "C" into itself is left out, and it is named once; the
    // parameterised test above shows that the rest of the same drawing is still walked.
    EXPECT_EQ(c.ErrorSummary(), "block \"C\" inserts itself: 1 block copies left out");
}

TEST(DxfLoader, ArrayIsVisitedPerCellAndScaledInsertsAreNot) {
    TDxfFile f;
    f.LoadFromText(
        "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\n0\n20\n0\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n"
        "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nINSERT\n2\nb\n10\n5\n20\n5\n70\n3\n71\n2\n44\n10\n45\n20\n"
        "0\nINSERT\n2\nB\n41\n2\n0\nENDSEC\n0\nEOF\n");
    TCollector c;
    c.Execute(f);
    // The first insert has 3 columns and 2 rows, so it gives six lines, and it finds block "B"
    // although it asks for "b". The second is stretched to 2 in x only; it adds no shape and is
    // not announced through BeginInsert either.
    ASSERT_EQ(c.shapes.size(), 6u);
    EXPECT_EQ(c.inserts, 6);
    EXPECT_EQ(c.endInserts, 6);
    // rows, then columns within a row
    EXPECT_EQ(c.shapes[1].values[0], 15);
    // Shape 1 is the second column, x = 5 + 10 = 15. Shape 3 is the first of the second row, y = 5
    // + 20 = 25. Walking the columns first would put other cells at these indices.
    EXPECT_EQ(c.shapes[3].values[1], 25);
}

TEST(DxfLoader, NestedHugeArraysStopAtTheCapAndCountTheRest) {
    // Each level inserts the one below as a 32767 x 32767 array: 10^9 copies a
    // level. Past the cap the copies are counted, never walked: a loader that
    // walked them would not end.
    std::string text = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nL0\n0\nLINE\n11\n1\n0\nENDBLK\n";
    for (int i = 1; i <= 4; ++i)
        text += "0\nBLOCK\n2\nL" + std::to_string(i) + "\n0\nINSERT\n2\nL" + std::to_string(i - 1) +
                "\n70\n32767\n71\n32767\n44\n1\n45\n1\n0\nENDBLK\n";
    // This block is empty, so walking its copies would add no shape and still take 32767 x 32767 =
    // 1073676289 steps.
    text += "0\nBLOCK\n2\nE\n0\nENDBLK\n";
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nL4\n70\n32767\n71\n32767\n";
    text += "0\nINSERT\n2\nE\n70\n32767\n71\n32767\n0\nENDSEC\n0\nEOF\n";
    TDxfFile f;
    f.LoadFromText(text);
    TCollector c;
    c.Execute(f);
    EXPECT_EQ(c.ExpandedCount(), kMaxExpandedEntities);
    // A single array of this size has more than 10^9 copies, so the bound can only be met if whole
    // arrays are counted without visiting their cells.
    EXPECT_GT(c.SkippedCount(), 1000000000u);
    // The cap counts more than the lines handed over, so fewer shapes than the cap come out.
    EXPECT_LT(c.shapes.size(), kMaxExpandedEntities);
    EXPECT_NE(c.ErrorSummary().find("more than 200000 entities"), std::string::npos) << c.ErrorSummary();
    EXPECT_EQ(c.ErrorSummary().find('\n'), std::string::npos) << "one line for the whole cut";
}

TEST(DxfLoader, DeepNestingStopsAtTheDepthLimit) {
    std::string text = "0\nSECTION\n2\nBLOCKS\n";
    // Ten levels more than the limit, so that the limit ends the walk and not the end of the
    // chain. The last block inserts a name that does not exist, but the walk stops before it gets
    // there.
    const int levels = kMaxInsertDepth + 10;
    for (int i = 0; i < levels; ++i)
        text += "0\nBLOCK\n2\nD" + std::to_string(i) + "\n0\nLINE\n11\n1\n0\nINSERT\n2\nD" +
                std::to_string(i + 1) + "\n0\nENDBLK\n";
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nD0\n0\nENDSEC\n0\nEOF\n";
    TDxfFile f;
    f.LoadFromText(text);
    TCollector c;
    c.Execute(f);
    // Each block holds one line ahead of its insert, so the number of lines is the number of
    // levels entered.
    EXPECT_EQ(c.shapes.size(), static_cast<size_t>(kMaxInsertDepth));
    EXPECT_NE(c.ErrorSummary().find("nested deeper than 64"), std::string::npos) << c.ErrorSummary();
}

// --- curves ------------------------------------------------------------------------------------

TEST(DxfCurve, ClosedPolylineWithOneBulgeExplodesIntoAnArcAndThreeLines) {
    TDxfPolyline p;
    p.SetClosed(true);
    // A bulge belongs to the segment that starts at its vertex, here the one from (0,0) to (10,0).
    p.AddVertex({0, 0, 0}, 0.5L);
    p.AddVertex({10, 0, 0});
    p.AddVertex({10, 0, 0});  // a repeated vertex makes nothing
    p.AddVertex({10, 10, 0});
    p.AddVertex({0, 10, 0});
    TCollector c;
    p.Explode(c);
    // Five vertices on a closed polyline make five segments: the arc, the one of no length, which
    // is dropped, two lines, and the closing line from (0,10) back to (0,0).
    ASSERT_EQ(c.shapes.size(), 4u);
    EXPECT_EQ(c.shapes[0].kind, "ARC");
    EXPECT_EQ(c.shapes[1].kind, "LINE");
    EXPECT_EQ(c.shapes[3].kind, "LINE");
    // centre, radius, start, end: from (0,0) to (10,0) counter-clockwise, so the
    // centre lies left of the chord
    const auto& arc = c.shapes[0].values;
    EXPECT_NEAR(static_cast<double>(arc[4]), 0, 1e-15);
    EXPECT_NEAR(static_cast<double>(arc[5]), 0, 1e-15);
    EXPECT_NEAR(static_cast<double>(arc[7]), 10, 1e-12);
    EXPECT_NEAR(static_cast<double>(arc[8]), 0, 1e-12);
    EXPECT_GT(arc[1], 0);
    // A bulge is the tangent of a quarter of the arc's angle. Half the chord is 5 and sin(2 atan
    // 0.5) is 0.8, so the radius is 6.25 and the centre lies 3.75 above the chord.
    EXPECT_NEAR(static_cast<double>(arc[3]), 5 / std::sin(2 * std::atan(0.5)), 1e-12);
}

TEST(DxfCurve, RectangleAnalysis) {
    // In the second case the first side is the short one, 4 long; with `longFirst` the result
    // still has 10 as its first size and the centre line along the long side, as in the first
    // case. The last point may miss the first by 0.0005 and the outline counts as closed, but not
    // by 0.01.
    struct Case {
        const char* what;
        std::vector<TVektor> pts;
        bool closed;
        Extended bulge;
        bool ok, longFirst;
        TVektor size, start, end;
    } cases[] = {
        {"closed four", {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}}, true, 0, true, false, {10, 4, 0}, {0, 2, 0}, {10, 2, 0}},
        {"five, last on first", {{0, 0, 0}, {0, 4, 0}, {10, 4, 0}, {10, 0, 0}, {0.0005L, 0, 0}}, false, 0, true, true, {10, 4, 0}, {0, 2, 0}, {10, 2, 0}},
        {"five, open", {{0, 0, 0}, {0, 4, 0}, {10, 4, 0}, {10, 0, 0}, {0.01L, 0, 0}}, false, 0, false, false, {}, {}, {}},
        {"four, open", {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}}, false, 0, false, false, {}, {}, {}},
        {"bulged", {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}}, true, 0.1L, false, false, {}, {}, {}},
        {"rhombus", {{0, 0, 0}, {10, 0, 0}, {12, 4, 0}, {2, 4, 0}}, true, 0, false, false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfPolyline p;
        p.SetClosed(c.closed);
        // The case's bulge goes to each vertex, so "bulged" has no straight side.
        for (const auto& v : c.pts) p.AddVertex(v, c.bulge);
        TPolylineRect r;
        EXPECT_EQ(r.Analyse(p, c.longFirst), c.ok);
        if (!c.ok) {
            // After an analysis that failed there is no size to ask for, so the call throws; the
            // other results are not asked for either.
            EXPECT_THROW(r.Size(), EPolylineRect);
            continue;
        }
        EXPECT_EQ(r.Size(), c.size);
        EXPECT_EQ(r.CenterLineStart(), c.start);
        EXPECT_EQ(r.CenterLineEnd(), c.end);
        EXPECT_TRUE(r.IsAxisParallel());
    }
}

TEST(DxfOcs, ArbitraryAxisRoundTripsAndMatchesTheKnownAxes) {
    // The OCS x axis of (0,0,-1) is (-1,0,0); of (1,0,0) it is (0,1,0).
    EXPECT_EQ(OcsToWcs({1, 0, 0}, {0, 0, -1}), (TVektor{-1, 0, 0}));
    TVektor x = OcsToWcs({1, 0, 0}, {1, 0, 0});
    EXPECT_NEAR(static_cast<double>(x.y), 1, 1e-18);
    // The arbitrary axis rule changes its reference axis where x and y of the normal reach 1/64.
    // The first two normals lie below that and the last two beyond it, so both branches are run.
    // The second is also not of unit length, and the round trip shows that its length drops out.
    for (const TVektor& n : {TVektor{0, 0, 1}, TVektor{0.01L, 0.01L, 1}, TVektor{0.6L, 0, 0.8L}, TVektor{0, -1, 0}}) {
        TVektor p{1.5L, -2.25L, 3};
        TVektor q = WcsToOcs(OcsToWcs(p, n), n);
        EXPECT_NEAR(static_cast<double>(q.x), 1.5, 1e-15);
        EXPECT_NEAR(static_cast<double>(q.y), -2.25, 1e-15);
        EXPECT_NEAR(static_cast<double>(q.z), 3, 1e-15);
    }
}

// --- damaged and hostile files --------------------------------------------------------------------

TEST(DxfReader, AFileCutAnywhereIsTruncatedAndLeavesTheDrawingAlone) {
    const std::string whole = ReadData("dxf_r2000_blocks.dxf");
    const size_t eof = whole.rfind("EOF");
    ASSERT_NE(eof, std::string::npos);
    const std::string dir = TestDir();
    TDxfFile f;
    // The drawing that each failed load below must leave in place.
    f.LoadFromText("0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nKEEP\n0\nENDSEC\n0\nEOF\n");
    // The first sixty cuts fall at eof * i / 60, beginning with an empty file. The last four keep
    // 0, 1, 2 and again 0 letters of "EOF", so the end marker is never whole.
    for (int i = 0; i < 64; ++i) {
        // offsets spread over the file, the last ones inside the EOF marker
        const size_t cut = i < 60 ? eof * static_cast<size_t>(i) / 60 : eof + static_cast<size_t>(i - 60) % 3;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = dir + "cut.dxf";
        WriteBytes(path, whole.substr(0, cut));
        try {
            f.LoadFromFile(path);
            ADD_FAILURE() << "no error";
        } catch (const EDxfException& e) {
            // the operator's words name the drawing; the reader's own go to the error log
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find(kTruncatedDxf), std::string::npos) << e.what();
        }
        EXPECT_NE(RefusedAtLoad(RefusedFileKey(path)), "") << "a drawing cut short is refused for what it holds";
        ASSERT_EQ(f.Entities.Count(), 1u);
        EXPECT_EQ(f.Entities[0]->Layer.str(), "KEEP");
    }
    // The same path was refused in each round before and must load again once it holds the whole
    // drawing.
    WriteBytes(dir + "cut.dxf", whole);
    EXPECT_TRUE(f.LoadFromFile(dir + "cut"));  // ".DXF" appended, found without regard to case
    EXPECT_GT(f.Entities.Count(), 10u);
}

TEST(DxfReader, MissingFileIsFalseAndLeavesTheDrawingAlone) {
    TDxfFile f;
    f.LoadFromText("0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nENDSEC\n0\nEOF\n");
    // A file that is not there is reported by the return value, while one that is there but
    // damaged throws.
    EXPECT_FALSE(f.LoadFromFile(TestDir() + "none.dxf"));
    EXPECT_EQ(f.Entities.Count(), 1u);
}

TEST(DxfReader, MalformedStructuresEndWhereTheyMust) {
    // A line that should be a code but is "x" or "-5" is skipped alone, without a value: the next
    // line is again a code, and so the second entity is found in both cases. An ATTRIB without
    // SEQEND takes in the LINE behind it, which leaves no entity, whereas a polyline without
    // SEQEND is kept. A BLOCK without ENDBLK ends where the next one begins.
    struct Case {
        const char* what;
        const char* text;
        size_t entities, blocks;
    } cases[] = {
        {"code line not a number", "0\nSECTION\n2\nENTITIES\n0\nLINE\nx\n10\n1\n0\nCIRCLE\n0\nENDSEC\n0\nEOF\n", 2, 0},
        {"negative code", "0\nSECTION\n2\nENTITIES\n0\nLINE\n-5\n0\nLINE\n0\nENDSEC\n0\nEOF\n", 2, 0},
        {"polyline without SEQEND", "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n0\nVERTEX\n10\n1\n0\nENDSEC\n0\nEOF\n", 1, 0},
        {"attribute without SEQEND", "0\nSECTION\n2\nENTITIES\n0\nATTRIB\n0\nLINE\n0\nENDSEC\n0\nEOF\n", 0, 0},
        {"block without ENDBLK", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nA\n0\nLINE\n0\nBLOCK\n2\nB\n0\nENDBLK\n0\nENDSEC\n0\nEOF\n", 0, 2},
        {"entities without ENDSEC", "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nEOF\n", 1, 0},
        {"stray word between sections", "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nENDSEC\n0\nJUNK\n0\nSECTION\n", 1, 0},
        {"a very long line", nullptr, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case without a text is put together here, with a layer name of 200000 letters.
        std::string text = c.text ? c.text
                                  : "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n" + std::string(200000, 'L') +
                                        "\n0\nENDSEC\n0\nEOF\n";
        TDxfFile f;
        EXPECT_NO_THROW(f.LoadFromText(text));
        EXPECT_EQ(f.Entities.Count(), c.entities);
        EXPECT_EQ(f.Blocks().Count(), c.blocks);
    }
}

TEST(DxfReader, ALongLineInAFileKeepsItsStart) {
    const std::string path = TestDir() + "long.dxf";
    WriteBytes(path, "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n" + std::string(200000, 'L') +
                              "\r\n10\r\n7\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
    TDxfFile f;
    ASSERT_TRUE(f.LoadFromFile(path));
    ASSERT_EQ(f.Entities.Count(), 1u);
    // The first 65536 letters are kept and the rest of the line is dropped. The group after it
    // must still be read in step, which x = 7 shows.
    EXPECT_EQ(f.Entities[0]->Layer.str(), std::string(64 * 1024, 'L'));
    EXPECT_EQ(dynamic_cast<TDxfLine*>(f.Entities[0])->Point.x, 7);
}

TEST(DxfReader, ADrawingReadFromItsFileInPiecesIsTheDrawingReadFromMemory) {
    const std::string path = TestDir() + "pieces.dxf";
    for (const auto& c : test::DxfChunkCases()) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.text);
        TDxfFile fromFile, fromMemory;
        ASSERT_TRUE(fromFile.LoadFromFile(path));
        fromMemory.LoadFromText(c.text);
        // Without this, two empty drawings would compare as equal and prove nothing.
        EXPECT_GT(fromFile.Entities.Count(), 0u);
        EXPECT_EQ(fromFile.Entities.Count(), fromMemory.Entities.Count());
        // The written text covers the values of the entities too, not only their number.
        EXPECT_EQ(fromFile.SaveToText(), fromMemory.SaveToText());
    }
}

// A drawing whose file holds a byte no text holds after its end, or after a
// damage that stops the reading, is refused as no text, as its whole bytes are.
TEST(DxfReader, AFileIsJudgedAsTextWholeWhereverItsDrawingEnds) {
    const std::string path = TestDir() + "judged.dxf";
    const std::string drawing = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";
    // The blanks put the bad byte far behind the place where the drawing ends, so a reader that
    // stopped looking there would miss it.
    const std::string far(200000, ' ');
    // The zero byte is added as a string of length one, since the literal "\0" would count as
    // empty and add nothing.
    for (const std::string& bytes : {drawing + far + "\x02", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\nx\r\n" + far + std::string(1, '\0')}) {
        WriteBytes(path, bytes);
        TDxfFile f;
        try {
            f.LoadFromFile(path);
            ADD_FAILURE() << "read";
        } catch (const ENotTextFile& e) {
            // The expected message is worked out from all the bytes in memory, so the file must be
            // refused for the same fault as its whole content.
            EXPECT_EQ(std::string(e.what()), TextFaultText(path, TextFaultOf(bytes)));
        }
    }
}

// --- visiting ----------------------------------------------------------------------------------

namespace {
// Takes lines only, and fails on each one.
class TFailingLines : public TDxfLoader, public IDxfLineVisitor {
public:
    int circles = 0;
    void VisitLine(TDxfLine*) override { throw EDxfException("bad line"); }
};
}  // namespace

TEST(DxfLoader, VisitErrorsGoIntoOneSummary) {
    TDxfFile f;
    for (int i = 0; i < 500; ++i) f.AddEntity(std::make_unique<TDxfLine>());
    f.AddEntity(std::make_unique<TDxfCircle>());
    TFailingLines v;
    v.Execute(f);
    // Each failed line is counted, and the walk goes on after it. The circle has no visitor here
    // and adds no error. Equal messages share one line of the summary, with their number behind
    // it.
    EXPECT_EQ(v.ErrorCount(), 500u);
    // named as the drawing names its entities, not by the reader's class
    EXPECT_EQ(v.ErrorSummary(), "LINE: bad line (500 times)");
}

TEST(DxfFile, ABlockIsNoEntity) {
    TDxfFile f;
    // A block belongs to the drawing's blocks, so adding one as an entity is treated as a
    // programming error and throws.
    EXPECT_THROW(f.AddEntity(std::make_unique<TDxfBlock>()), EAssertionFailed);
}

TEST(DxfFile, ProjectToSide) {
    TDxfFile f;
    // Three different values, so each result shows which axis went where and with which sign. Each
    // of the six projections reverses handedness: side 0 turns only z round and side 5 only x,
    // while the other four also exchange axes.
    const TVektor p{1, 2, 3};
    EXPECT_EQ(f.ProjectToSide(0, p), (TVektor{1, 2, -3}));
    EXPECT_EQ(f.ProjectToSide(1, p), (TVektor{-2, -3, -1}));
    EXPECT_EQ(f.ProjectToSide(2, p), (TVektor{-1, -3, 2}));
    EXPECT_EQ(f.ProjectToSide(3, p), (TVektor{2, -3, 1}));
    EXPECT_EQ(f.ProjectToSide(4, p), (TVektor{1, -3, -2}));
    EXPECT_EQ(f.ProjectToSide(5, p), (TVektor{-1, 2, 3}));
}
