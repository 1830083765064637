/*
 * Reads DXF drawings, converts them through a recording target or into a contour, writes them
 * back, and compares the outcome with worked geometry, stored fixtures and the output of dxflib.
 * The drawings come from literal texts, from files under KV_TEST_DATA or from items built in
 * memory. Strict reading has to raise EDxfError at damage, while tolerant reading keeps what it
 * has and puts the message into ReadProblem. The picture tests go one level up, from INI sections
 * to the DXF files they name. The decimal separator override and ConfDXFDir are shared by the
 * whole process, so the tests that change them set them back.
 */
#include "foundation/dxfdatei.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/localfmt.h"
#include "foundation/realwrld.h"
#include "foundation/textread.h"
#include "tests/foundation/commandoutput.h"
#include "tests/foundation/dxf_chunk_cases.h"
#include "tests/foundation/seeded.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;
using namespace kv::dxfdatei;

namespace {

// Expected sweeps are in radians while the angles in DXF groups are in degrees, hence the factors
// kPiD / 180 below.
constexpr double kPiD = 3.14159265358979323846;

// Records what the entities convert into.
struct Piece {
    char kind;  // 'L' line, 'A' arc, 'C' circle
    TVektor a, b;  // line: ends; arc: centre, start; circle: centre
    double value = 0;  // arc: sweep; circle: radius
    std::string layer;
    int color = 0;
};

// ConvertAll calls one of these methods for each piece it makes, so the order of the pieces is the
// order of conversion. The tests rely on that when they pick pieces by index.
class Recorder : public TDxfTarget {
public:
    std::vector<Piece> pieces;
    void Line(const TDxfFile&, const TDxfItem& item, const TVektor& p0, const TVektor& p1) override {
        pieces.push_back({'L', p0, p1, 0, item.Layer, item.Color});
    }
    // The end point is not kept: it follows from centre, start and the signed sweep. A clockwise
    // arc has a negative sweep, as the mirrored polylines in InsertTransformsArcs show.
    void Arc(const TDxfFile&, const TDxfItem& item, const TVektor& c, const TVektor& s, Extended sweep) override {
        pieces.push_back({'A', c, s, static_cast<double>(sweep), item.Layer, item.Color});
    }
    void Circle(const TDxfFile&, const TDxfItem& item, const TVektor& c, Extended r) override {
        pieces.push_back({'C', c, {}, static_cast<double>(r), item.Layer, item.Color});
    }
};

std::string Data(const char* name) { return std::string(KV_TEST_DATA) + "/" + name; }

// Compares x and y but not z. The tolerance takes up the rounding of sines and cosines in turned
// inserts, and the text in what tells which point failed, since a failure is reported at these
// lines and not at the caller's.
void ExpectPoint(const TVektor& p, double x, double y, const char* what) {
    EXPECT_NEAR(static_cast<double>(p.x), x, 1e-9) << what;
    EXPECT_NEAR(static_cast<double>(p.y), y, 1e-9) << what;
}

// The two ezdxf drawings hold the same geometry; R2000 as LWPOLYLINE.
std::vector<Piece> ConvertFixture(const char* name, TDxfFile& f) {
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and this function
    // has to return one. A failed load is caught for good by the caller's ASSERT on the entity
    // count.
    EXPECT_TRUE(f.LoadFromFile(Data(name)));
    Recorder r;
    f.ConvertAll(r);
    return r.pieces;
}

}  // namespace

TEST(DxfFile, ReadsEzdxfDrawings) {
    for (const char* name : {"ezdxf_r12.dxf", "ezdxf_r2000.dxf"}) {
        SCOPED_TRACE(name);
        TDxfFile f;
        auto p = ConvertFixture(name, f);
        // The six are line, arc, circle, point, polyline and insert. The block PART is not counted
        // among them; it is reached through FindBlock, which accepts its name in either case of
        // letters.
        ASSERT_EQ(f.Entities.size(), 6u);
        ASSERT_NE(f.FindBlock("PART"), nullptr);
        EXPECT_NE(f.FindBlock("part"), nullptr);
        ExpectPoint(f.FindBlock("PART")->Point, 10, 0, "base point");
        // line, arc, circle, (point: nothing), 3 polyline pieces, 2 block pieces
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(p[0].kind, 'L');
        ExpectPoint(p[0].a, 0, 0, "line start");
        ExpectPoint(p[0].b, 50, 0, "line end");
        EXPECT_EQ(p[0].layer, "3");
        EXPECT_EQ(p[0].color, 1);
        // ARC from 350 to 10 degrees: sweep 20 degrees from the point at 350 degrees
        EXPECT_EQ(p[1].kind, 'A');
        EXPECT_NEAR(p[1].value, 20 * kPiD / 180, 1e-12);
        ExpectPoint(p[1].b, 10 * std::cos(-10 * kPiD / 180), 10 * std::sin(-10 * kPiD / 180), "arc start");
        EXPECT_EQ(f.Entities[1]->LineType, "DASHED");
        EXPECT_EQ(p[2].kind, 'C');
        EXPECT_EQ(p[2].value, 5);
        EXPECT_EQ(p[2].layer, "Fr\xC3\xA4s");  // Windows-1252 on disk, UTF-8 in memory
        // closed polyline: a half circle (bulge 1), then two lines back to the start
        EXPECT_EQ(p[3].kind, 'A');
        // A bulge is the tangent of a quarter of the sweep, so bulge 1 gives 4 * atan(1) = pi. The
        // chord from (0, 100) to (20, 100) is then the diameter, which puts the centre at (10,
        // 100).
        EXPECT_NEAR(p[3].value, kPiD, 1e-12);
        ExpectPoint(p[3].a, 10, 100, "half circle centre");
        ExpectPoint(p[3].b, 0, 100, "half circle start");
        EXPECT_EQ(p[4].kind, 'L');
        ExpectPoint(p[4].a, 20, 100, "second segment");
        ExpectPoint(p[4].b, 10, 120, "second segment");
        EXPECT_EQ(p[5].kind, 'L');
        ExpectPoint(p[5].b, 0, 100, "closing segment");
        // insert at (100, 100), scale 2, rotation 90 of a block based at (10, 0):
        // the block point (20, 0) lands on (100, 120)
        EXPECT_EQ(p[6].kind, 'L');
        // The order of steps matters: base point off, scale, turn, shift. (20, 0) less (10, 0) is
        // (10, 0), doubled (20, 0), turned by 90 degrees (0, 20), and moved by (100, 100) it is
        // (100, 120).
        ExpectPoint(p[6].a, 100, 120, "block line start");
        ExpectPoint(p[6].b, 100, 140, "block line end");
        // the block's quarter arc (0..90 degrees, radius 5) turns with the insert
        EXPECT_EQ(p[7].kind, 'A');
        ExpectPoint(p[7].a, 100, 120, "block arc centre");
        // The radius scales along with the points: 5 doubled is 10, so the start lies 10 above the
        // centre (100, 120).
        ExpectPoint(p[7].b, 100, 130, "block arc start, turned by 90 degrees");
        EXPECT_NEAR(p[7].value, kPiD / 2, 1e-12);
    }
}

TEST(DxfFile, ReadsHeaderExtents) {
    TDxfFile f;
    // DXF text is pairs of lines, a group code and its value. Group 9 names a header variable, and
    // the groups 10, 20 and 30 after it are its x, y and z.
    f.LoadFromText("0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n-1.5\n20\n2\n30\n0\n9\n$EXTMAX\n10\n300\n20\n200.25\n"
                   "30\n7\n0\nENDSEC\n0\nEOF\n");
    ExpectPoint(f.ExtMin, -1.5, 2, "min");
    ExpectPoint(f.ExtMax, 300, 200.25, "max");
    EXPECT_EQ(f.ExtMax.z, 7);
}

TEST(DxfFile, SkipsUnknownAndReadsBadNumbersAsZero) {
    TDxfFile f;
    // The TABLES section, the 999 comments and the TEXT leave no entity behind. The ATTRIB records
    // that follow the insert up to SEQEND are not entities either, so line, insert and circle
    // remain.
    f.LoadFromText(
        "999\ncomment\n0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n0\nENDTAB\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n0\nTEXT\n1\nhello\n10\n1\n0\nLINE\n8\n0\n10\n1,5\n20\nx\n11\n 4.0 \n21\n5\n"
        "0\nINSERT\n2\nX\n66\n1\n0\nATTRIB\n1\nvalue\n0\nATTRIB\n0\nSEQEND\n8\n0\n"
        "0\nCIRCLE\n40\n3\n999\nnote\n0\nENDSEC\n0\nEOF\n");
    ASSERT_EQ(f.Entities.size(), 3u);
    auto* l = dynamic_cast<TDxfLine*>(f.Entities[0].get());
    ASSERT_NE(l, nullptr);
    // Both "1,5" and "x" become 0 without stopping the reading. The comma is refused because the
    // point is the separator in force here; the rows of the next test show both settings.
    ExpectPoint(l->Point, 0, 0, "unreadable numbers");
    ExpectPoint(l->Point2, 4, 5, "blanks trimmed");
    EXPECT_NE(dynamic_cast<TDxfInsert*>(f.Entities[1].get()), nullptr);
    auto* c = dynamic_cast<TDxfCircle*>(f.Entities[2].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Radius, 3);
}

TEST(DxfFile, RealsInEitherNotation) {
    struct Row {
        char local;
        const char* text;
        double value;
    };
    // With a comma as local separator both notations are read, "1,5" as 1.5 and "2.75" as 2.75;
    // with a point, "1,5" is 0. Texts that are no number, such as "1,2,3" or the empty one, give 0
    // and no error.
    const Row rows[] = {
        {'.', " 12.5\t", 12.5}, {'.', "1,5", 0},     {'.', "x", 0},         {',', "1,5", 1.5},
        {',', "-0,25 ", -0.25},  {',', "2.75", 2.75}, {',', "1,2,3", 0},     {',', "", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(1, r.local) + " \"" + r.text + "\"");
        OverrideLocalDecimalSeparator(r.local);
        EXPECT_EQ(static_cast<double>(TDxfFile::ReadReal(r.text)), r.value);
    }
    // The override does not end with this test's scope, so it is taken back here. The loop above
    // uses EXPECT, which does not return early and so cannot skip this line.
    OverrideLocalDecimalSeparator(0);
}

TEST(DxfFile, DamagedFilesRaise) {
    struct Case {
        const char* what;
        const char* text;
        const char* message;
    };
    // The message names the innermost record left open: a polyline cut in its first vertex is
    // reported as VERTEX, not as POLYLINE. A last group code without its value line is a fault of
    // its own and is reported with the code.
    const Case cases[] = {
        {"ends inside an entity", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1\n", "ends inside LINE"},
        {"ends inside a polyline", "0\nSECTION\n2\nENTITIES\n0\nPOLYLINE\n66\n1\n0\nVERTEX\n10\n1\n",
         "ends inside VERTEX"},
        {"ends inside a block", "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n0\nLINE\n0\nLINE\n",
         "ends inside LINE"},
        {"ends inside attributes", "0\nSECTION\n2\nENTITIES\n0\nATTRIB\n1\nx\n0\nATTRIB\n", "ends inside ATTRIB"},
        {"ends inside a header", "0\nSECTION\n2\nHEADER\n9\n$EXTMIN\n10\n1\n", "ends inside HEADER"},
        {"ends inside an unknown section", "0\nSECTION\n2\nTABLES\n0\nTABLE\n", "ends inside TABLES"},
        {"code without value", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n", "ends after group code 10"},
        {"code not a number", "0\nSECTION\n2\nENTITIES\n0\nLINE\nten\n1\n0\nENDSEC\n0\nEOF\n",
         "group code expected"},
        {"negative code", "0\nSECTION\n2\nENTITIES\n-5\n1\n0\nENDSEC\n0\nEOF\n", "group code expected"},
        {"no EOF", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n", "without EOF"},
        {"empty", "", "without EOF"},
        {"EOF inside a section", "0\nSECTION\n2\nENTITIES\n0\nLINE\n0\nEOF\n", "EOF inside ENTITIES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfFile f;
        try {
            // The second argument serves as the drawing's name in messages; each message has to
            // hold both this name and the kind of damage.
            f.LoadFromText(c.text, "t.dxf");
            // Reached when nothing was raised. The try block is written out because EXPECT_THROW
            // would check the type but not give access to the message.
            ADD_FAILURE() << "no error";
        } catch (const EDxfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("t.dxf"), std::string::npos) << e.what();
        }
    }
    // what was read before the damage is kept
    TDxfFile f;
    // The circle is complete once the next group 0 begins, so it stays. The line is still open
    // when the text ends, and strict reading does not add it; tolerant reading does, as
    // TolerantReadingKeepsWhatWasRead shows.
    EXPECT_THROW(f.LoadFromText("0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n0\nLINE\n10\n1\n"), EDxfError);
    EXPECT_EQ(f.Entities.size(), 1u);
}

// A drawing read from its file, in pieces, is the drawing read from its bytes
// in memory, sound or damaged, strictly or tolerantly.
TEST(DxfFile, ADrawingReadFromItsFileInPiecesIsTheDrawingReadFromMemory) {
    ScratchDir dir;
    const std::string path = dir.Path("pieces.dxf");
    std::vector<test::TDxfChunkCase> cases = test::DxfChunkCases();
    // Put into a 999 comment, these blanks push the damage beyond the first 64 KB, so it is met in
    // a later piece of the file and not in the first.
    const std::string far(100000, ' ');
    cases.push_back({"damaged far down", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n999\n" + far + "\n0\nLINE\nten\n1\n"});
    cases.push_back({"cut short far down", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n999\n" + far + "\n0\nLINE\n10\n"});
    for (const auto& c : cases) {
        WriteFileAtomic(path, c.text);
        for (const TDxfReading reading : {TDxfReading::Strict, TDxfReading::Tolerant}) {
            SCOPED_TRACE(c.what + (reading == TDxfReading::Strict ? ", strict" : ", tolerant"));
            TDxfFile fromFile, fromMemory;
            // Both stay empty when nothing is raised, so comparing them also catches an error that
            // only one of the two ways of reading reports.
            std::string fileSaid, memorySaid;
            try {
                EXPECT_TRUE(fromFile.LoadFromFile(path, reading));
            } catch (const EDxfError& e) {
                fileSaid = e.what();
            }
            try {
                // The path is passed as the name so that the messages can be equal word for word.
                fromMemory.LoadFromText(c.text, path, reading);
            } catch (const EDxfError& e) {
                memorySaid = e.what();
            }
            EXPECT_EQ(fileSaid, memorySaid);
            EXPECT_EQ(fromFile.ReadProblem, fromMemory.ReadProblem);
            EXPECT_EQ(fromFile.Entities.size(), fromMemory.Entities.size());
            // Compared after errors too: what a strict reading kept before the damage has to be
            // the same from file and from memory.
            EXPECT_EQ(fromFile.SaveToText(), fromMemory.SaveToText());
        }
    }
}

// A file that holds a byte no text holds after a damage that stops the
// reading is refused as no text, tolerant or not, as its whole bytes are.
TEST(DxfFile, AFileIsJudgedAsTextWholeWhereverItsDrawingEnds) {
    ScratchDir dir;
    const std::string far(200000, ' ');
    // The first drawing is over at its EOF and the second breaks off at "ten", while the byte that
    // is no text comes 200000 blanks later. The zero byte is added as a string of length 1, since
    // a literal "\0" would be taken as empty.
    const std::string cases[] = {
        "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n" + far + "\x02",
        "0\nSECTION\n2\nENTITIES\n0\nLINE\nten\n" + far + std::string(1, '\0'),
    };
    int n = 0;
    for (const std::string& bytes : cases) {
        for (const TDxfReading reading : {TDxfReading::Strict, TDxfReading::Tolerant}) {
            // a file of its own each time: one refused at load is never written over
            const std::string path = dir.Write("judged" + std::to_string(++n) + ".dxf", bytes);
            TDxfFile f;
            try {
                f.LoadFromFile(path, reading);
                // Only ENotTextFile is caught. Were the second file reported as a damaged drawing
                // instead, the EDxfError would leave the test and fail it.
                ADD_FAILURE() << "read";
            } catch (const ENotTextFile& e) {
                EXPECT_EQ(std::string(e.what()), TextFaultText(path, TextFaultOf(bytes)));
            }
        }
    }
}

TEST(DxfFile, MissingFileLeavesDrawingUnchanged) {
    TDxfFile f;
    // One entity is put in first, so that a load which clears the drawing before it finds the file
    // missing would show. A missing file is answered with false, not with an exception.
    f.AddItem(std::make_unique<TDxfLine>());
    EXPECT_FALSE(f.LoadFromFile(Data("no_such_drawing")));
    EXPECT_EQ(f.Entities.size(), 1u);
}

namespace {

// Adds seven items, of which the block is filed under Blocks, leaving six entities.
// WrittenFileMatchesTheCheckedOne compares the text of this drawing byte for byte with a stored
// file, so a change to any value here needs a new fixture.
void FillDrawing(TDxfFile& f) {
    auto line = std::make_unique<TDxfLine>();
    line->Point = {1, 2, 3};
    line->Point2 = {12.5, -4, 0};
    line->Layer = "Maß";
    line->Color = 3;
    line->LineType = "DASH";
    f.AddItem(std::move(line));
    auto arc = std::make_unique<TDxfArc>();
    arc->Point = {5, 5, 0};
    arc->Radius = 2;
    // From 350 to 10 degrees the arc passes through 0, so the end angle is smaller than the start
    // angle and the sweep is 20 degrees, not -340.
    arc->StartAngle = 350;
    arc->EndAngle = 10;
    arc->Layer = "1";
    f.AddItem(std::move(arc));
    auto circle = std::make_unique<TDxfCircle>();
    circle->Point = {-5, 5, 0};
    circle->Radius = 1.25;
    f.AddItem(std::move(circle));  // no layer: written on "ERROR"
    auto pl = std::make_unique<TDxfPolyline>();
    pl->Layer = "0";
    // Bit 1 of the first flag closes the polyline; IsClosed() is asked for it after reading back.
    pl->Flags[0] = 1;
    pl->AddVertex({0, 0, 0}, 1);
    pl->AddVertex({10, 0, 0});
    pl->AddVertex({10, 10, 0}, -0.5);
    f.AddItem(std::move(pl));
    auto block = std::make_unique<TDxfBlock>();
    block->Name = "B1";
    block->Layer = "0";
    block->Point = {10, 0, 0};
    auto inner = std::make_unique<TDxfLine>();
    inner->Layer = "0";
    inner->Point2 = {1, 1, 0};
    // Goes into the block's own list and not through AddItem, which would make it an entity of the
    // drawing itself.
    block->Entities.push_back(std::move(inner));
    f.AddItem(std::move(block));
    auto ins = std::make_unique<TDxfInsert>();
    ins->Layer = "0";
    ins->BlockName = "B1";
    ins->Point = {100, 100, 0};
    ins->ScaleX = ins->ScaleY = 2;
    ins->Rotation = 90;
    f.AddItem(std::move(ins));
    auto pt = std::make_unique<TDxfPoint>();
    pt->Layer = "0";
    pt->Point = {7, 8, 0};
    f.AddItem(std::move(pt));
}

}  // namespace

TEST(DxfFile, WritesAndReadsBack) {
    TDxfFile f;
    FillDrawing(f);
    std::string text = f.SaveToText();
    // codes right-aligned in three characters, CRLF, reals with six decimals
    EXPECT_EQ(text.substr(0, 40), "  0\r\nSECTION\r\n  2\r\nHEADER\r\n  0\r\nENDSEC\r\n");
    // the common groups first: layer, line type, colour
    EXPECT_NE(text.find("  0\r\nLINE\r\n  8\r\nMa\xDF\r\n  6\r\nDASH\r\n 62\r\n3\r\n 10\r\n1.000000\r\n 20\r\n2.000000\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(" 11\r\n12.500000\r\n 21\r\n-4.000000\r\n"), std::string::npos);
    EXPECT_NE(text.find("  8\r\nERROR\r\n"), std::string::npos);
    EXPECT_NE(text.find(" 62\r\n256\r\n"), std::string::npos);  // no colour given: by layer
    // In DXF colour 0 means by block and 256 by layer. No item here was given colour 0 by hand, so
    // a written 0 would change how the drawing looks in other programs.
    EXPECT_EQ(text.find(" 62\r\n0\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 10), "  0\r\nEOF\r\n");

    TDxfFile g;
    g.LoadFromText(text);
    // Writing what was just read has to reproduce the text exactly, which covers the groups that
    // the single checks below leave out.
    EXPECT_EQ(g.SaveToText(), text);
    ASSERT_EQ(g.Entities.size(), 6u);
    EXPECT_EQ(g.Entities[0]->Layer, "Maß");
    // The default layer is not undone on reading: the circle had none, was written on "ERROR" and
    // now has that as its real layer.
    EXPECT_EQ(g.Entities[2]->Layer, "ERROR");
    auto* pl = dynamic_cast<TDxfPolyline*>(g.Entities[3].get());
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->Vertices.size(), 3u);
    EXPECT_TRUE(pl->IsClosed());
    EXPECT_EQ(pl->Vertices[0].Bulge, 1);
    EXPECT_EQ(pl->Vertices[2].Bulge, -0.5);
    ASSERT_EQ(g.Blocks().size(), 1u);
    EXPECT_EQ(g.Blocks()[0]->Entities.size(), 1u);
    Recorder a, b;
    f.ConvertAll(a);
    g.ConvertAll(b);
    ASSERT_EQ(a.pieces.size(), b.pieces.size());
    for (size_t i = 0; i < a.pieces.size(); ++i) {
        EXPECT_EQ(a.pieces[i].kind, b.pieces[i].kind);
        // The tolerance is wider than elsewhere because g went through text with six decimals,
        // while f still holds the full values.
        EXPECT_NEAR(static_cast<double>(a.pieces[i].b.x), static_cast<double>(b.pieces[i].b.x), 1e-6);
        EXPECT_NEAR(static_cast<double>(a.pieces[i].b.y), static_cast<double>(b.pieces[i].b.y), 1e-6);
    }
}

// This drawing, written by us, was read with ezdxf 0.18 (ezdxf.readfile, then
// doc.audit()): no audit errors and no fixes (the line type DASH has its table
// entry), the six entities with their layers, points, bulges and the closed
// flag, and the block B1 with its insert; dxflib and LibreCAD open it too. The
// fixture is that file, so a change of the writer shows here first and calls
// for the check again (tools/dxf/check_export.py runs it for every kind).
TEST(DxfFile, WrittenFileMatchesTheCheckedOne) {
    TDxfFile f;
    FillDrawing(f);
    std::string checked;
    ASSERT_TRUE(ReadExistingFile(Data("written_checked.dxf"), checked, -1));
    EXPECT_EQ(f.SaveToText(), checked);
}

TEST(DxfFile, SaveToFileAddsExtension) {
    std::string dir = ProcessScratch();
    TDxfFile f;
    FillDrawing(f);
    // Neither saving nor loading is given an extension here. Both have to arrive at the same file,
    // the one with the upper-case extension checked at the end.
    f.SaveToFile(dir + "dxfdatei_save");
    TDxfFile g;
    ASSERT_TRUE(g.LoadFromFile(dir + "dxfdatei_save"));
    EXPECT_EQ(g.Entities.size(), 6u);
    EXPECT_TRUE(FileExists(dir + "dxfdatei_save.DXF"));
}

TEST(DxfFile, SelfInsertingBlocksConvertToNothing) {
    // A inserts itself; B and C insert each other; D is hidden (flag 64).
    TDxfFile f;
    f.LoadFromText(
        "0\nSECTION\n2\nBLOCKS\n"
        "0\nBLOCK\n2\nA\n0\nLINE\n11\n1\n0\nINSERT\n2\nA\n0\nENDBLK\n"
        "0\nBLOCK\n2\nB\n0\nLINE\n11\n2\n0\nINSERT\n2\nC\n0\nENDBLK\n"
        "0\nBLOCK\n2\nC\n0\nINSERT\n2\nB\n10\n5\n0\nENDBLK\n"
        "0\nBLOCK\n2\nD\n70\n64\n0\nLINE\n11\n3\n0\nENDBLK\n"
        "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nINSERT\n2\nA\n0\nINSERT\n2\nC\n0\nINSERT\n2\nD\n0\nINSERT\n2\nNONE\n0\nENDSEC\n0\nEOF\n");
    // The inserts of D and of NONE, a name without a block, must add no piece and raise no error,
    // so the two pieces below come from A and C alone.
    Recorder r;
    f.ConvertAll(r);
    // A's line once; C -> B's line shifted by 5; B -> C stops at B again
    ASSERT_EQ(r.pieces.size(), 2u);
    ExpectPoint(r.pieces[0].b, 1, 0, "A");
    ExpectPoint(r.pieces[1].a, 5, 0, "B inside C");
    ExpectPoint(r.pieces[1].b, 7, 0, "B inside C");
}

TEST(DxfFile, DeepBlockNestingStops) {
    // B0 inserts B1 inserts B2 ... B199, each with a line: the expansion stops
    // after 63 levels instead of running the stack out
    std::string text = "0\nSECTION\n2\nBLOCKS\n";
    for (int i = 0; i < 200; ++i)
        text += "0\nBLOCK\n2\nB" + std::to_string(i) + "\n0\nLINE\n11\n1\n0\nINSERT\n2\nB" +
                std::to_string(i + 1) + "\n0\nENDBLK\n";
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB0\n0\nENDSEC\n0\nEOF\n";
    TDxfFile f;
    f.LoadFromText(text);
    // Reading keeps all 200 blocks; the limit on nesting belongs to the conversion.
    EXPECT_EQ(f.Blocks().size(), 200u);
    Recorder r;
    f.ConvertAll(r);
    // Each level that is expanded adds its one line, so the number of pieces is the number of
    // levels reached.
    EXPECT_EQ(r.pieces.size(), 63u);
}

// Blocks that each insert the next one twice: 2^depth lines from a few kilobytes.
std::string DoublingBlocks(int depth) {
    std::string text = "0\nSECTION\n2\nBLOCKS\n";
    for (int i = 0; i < depth; ++i)
        text += "0\nBLOCK\n2\nB" + std::to_string(i) + "\n0\nINSERT\n2\nB" + std::to_string(i + 1) +
                "\n0\nINSERT\n2\nB" + std::to_string(i + 1) + "\n10\n1\n0\nENDBLK\n";
    // Only the last block holds a line, so the count is a pure power of two: depth 10 gives 2^10 =
    // 1024 lines.
    text += "0\nBLOCK\n2\nB" + std::to_string(depth) + "\n0\nLINE\n11\n1\n0\nENDBLK\n";
    text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nB0\n0\nENDSEC\n0\nEOF\n";
    return text;
}

TEST(DxfFile, BlockExpansionIsCapped) {
    struct Case {
        int depth;
        size_t lines;  // converted
        bool cut;
    };
    // depth 10 expands in full; 24 levels would give 16 million lines
    const Case cases[] = {{10, 1024, false}, {24, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        TDxfFile f;
        const std::string text = DoublingBlocks(c.depth);
        // Guards the premise of the test: the size of the text says nothing about the size of the
        // result, so a limit on file size could not replace the one on expansion.
        EXPECT_LT(text.size(), 4096u);
        f.LoadFromText(text);
        Recorder r;
        f.ConvertAll(r);
        // Has to be asked after ConvertAll, which is what expands the blocks and finds out whether
        // it had to stop.
        EXPECT_EQ(f.ExpansionCut(), c.cut);
        if (!c.cut) {
            EXPECT_EQ(r.pieces.size(), c.lines);
        } else {
            // Where the expansion is cut the exact number is left open, and the 0 in the table is
            // not used: some lines must come through, and no more than the limit.
            EXPECT_GT(r.pieces.size(), 0u);
            EXPECT_LE(r.pieces.size(), kMaxExpandedEntities);
        }
        // the contour of the drawing is bounded the same way
        EXPECT_LE(static_cast<size_t>(f.GetKontur().Size()), kMaxExpandedEntities);
    }
}

TEST(DxfFile, RealsKeepTheirMagnitude) {
    struct Case {
        long double value;
        const char* text;
    };
    // Below 1e15 a real is written with six decimals, from 1e15 on with an exponent and 17
    // decimals. A negative value that rounds to zero loses its sign, so -0.0000001 becomes
    // "0.000000". The 1e4000 lies outside the range of double and holds only while the whole way
    // stays in extended precision.
    const Case cases[] = {
        {12.5L, "12.500000"},
        {-0.0000001L, "0.000000"},
        {999999999999999.0L, "999999999999999.000000"},
        {1e15L, "1.00000000000000000e+15"},
        {1e57L, "1.00000000000000000e+57"},
        {-2.5e300L, "-2.50000000000000000e+300"},
        {1e4000L, "1.00000000000000000e+4000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TDxfFile::RealText(c.value), c.text);
        // and read back to the same magnitude
        const Extended back = TDxfFile::ReadReal(TDxfFile::RealText(c.value));
        // Leaves out -0.0000001, which was written as zero and cannot come back. For the others
        // the quotient is compared, since 1e4000 itself would overflow in the cast to double.
        if (std::fabs(c.value) >= 1) {
            EXPECT_NEAR(static_cast<double>(back / c.value), 1.0, 1e-15);
        }
    }
    // The same for a whole drawing: coordinates beyond 1e15 have to survive the writer and the
    // reader together, not just the two number functions.
    TDxfFile f;
    auto line = std::make_unique<TDxfLine>();
    line->Point = {1e57L, -3e60L, 0};
    f.AddItem(std::move(line));
    TDxfFile g;
    g.LoadFromText(f.SaveToText());
    ASSERT_EQ(g.Entities.size(), 1u);
    const auto* l = dynamic_cast<const TDxfLine*>(g.Entities[0].get());
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(static_cast<double>(l->Point.x / 1e57L), 1.0, 1e-15);
    EXPECT_NEAR(static_cast<double>(l->Point.y / -3e60L), 1.0, 1e-15);
}

TEST(DxfFile, LightweightPolylineHoldsItsLayerOnce) {
    // a long layer name is kept by the polyline, not copied into every vertex,
    // and still written with each vertex
    const std::string layer(100000, 'L');
    // In an LWPOLYLINE the vertices are repeated 10 and 20 groups of one entity, so there is one
    // layer group for all 50 of them.
    std::string text = "0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n8\n" + layer + "\n";
    for (int i = 0; i < 50; ++i) text += "10\n" + std::to_string(i) + "\n20\n0\n";
    text += "0\nENDSEC\n0\nEOF\n";
    TDxfFile f;
    f.LoadFromText(text);
    ASSERT_EQ(f.Entities.size(), 1u);
    const auto* pl = dynamic_cast<const TDxfPolyline*>(f.Entities[0].get());
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->Vertices.size(), 50u);
    EXPECT_EQ(pl->Layer, layer);
    EXPECT_TRUE(pl->VertexItems.empty());  // no vertex holds a layer of its own
    const std::string out = f.SaveToText();
    const std::string group = "  8\r\n" + layer + "\r\n";
    size_t n = 0;
    for (size_t at = out.find(group); at != std::string::npos; at = out.find(group, at + 1)) ++n;
    EXPECT_EQ(n, 52u);  // the polyline, its 50 vertices and its SEQEND
    TDxfFile g;
    g.LoadFromText(out);
    const auto* back = dynamic_cast<const TDxfPolyline*>(g.Entities[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->VertexLayer(7), layer);  // an R12 vertex keeps the layer it was written with
}

TEST(DxfFile, InsertTransformsArcs) {
    // block arc about (0, 0), radius 5, from 0 to 90 degrees
    struct Case {
        const char* what;
        double sx, sy, rot;
        double startX, startY, sweep;
    };
    // A mirrored arc swaps its ends to go on running counter-clockwise. With x scaled by -1 the
    // old start (5, 0) lands on (-5, 0) and the old end (0, 5) stays, so the arc now starts at (0,
    // 5) and the sweep is still +90. Scaling comes before turning: in the last row that (0, 5) is
    // then turned to (-5, 0).
    const Case cases[] = {
        {"plain", 1, 1, 0, 5, 0, 90},
        {"turned 90", 1, 1, 90, 0, 5, 90},
        {"scaled 2, turned 180", 2, 2, 180, -10, 0, 90},
        {"mirrored in x", -1, 1, 0, 0, 5, 90},  // now from 90 to 180
        {"mirrored in y", 1, -1, 0, 0, -5, 90},  // from 270 to 360
        {"mirrored in x, turned 90", -1, 1, 90, -5, 0, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfFile f;
        auto block = std::make_unique<TDxfBlock>();
        block->Name = "B";
        auto arc = std::make_unique<TDxfArc>();
        arc->Radius = 5;
        arc->StartAngle = 0;
        arc->EndAngle = 90;
        block->Entities.push_back(std::move(arc));
        // a bulged polyline quarter from (5, 0) to (0, 5)
        auto pl = std::make_unique<TDxfPolyline>();
        // The bulge is the tangent of a quarter of the sweep: for 90 degrees, or pi / 2, that is
        // tan(pi / 8).
        pl->AddVertex({5, 0, 0}, std::tan(kPiD / 8));
        pl->AddVertex({0, 5, 0});
        block->Entities.push_back(std::move(pl));
        f.AddItem(std::move(block));
        auto ins = std::make_unique<TDxfInsert>();
        ins->BlockName = "B";
        ins->ScaleX = c.sx;
        ins->ScaleY = c.sy;
        ins->Rotation = c.rot;
        f.AddItem(std::move(ins));
        Recorder r;
        f.ConvertAll(r);
        ASSERT_EQ(r.pieces.size(), 2u);
        EXPECT_NEAR(r.pieces[0].value, c.sweep * kPiD / 180, 1e-12);
        ExpectPoint(r.pieces[0].b, c.startX, c.startY, "arc start");
        // the polyline arc covers the same quarter, run in its own direction
        ASSERT_EQ(r.pieces[1].kind, 'A');
        ExpectPoint(r.pieces[1].a, 0, 0, "bulge centre");
        // One negative factor mirrors, two together amount to half a turn. Unlike the arc entity,
        // the polyline keeps the order of its vertices, so mirroring shows as a negative sweep.
        double mirror = (c.sx < 0) != (c.sy < 0) ? -1 : 1;
        EXPECT_NEAR(r.pieces[1].value, mirror * kPiD / 2, 1e-12);
    }
}

TEST(DxfFile, NestedInsertsCarryTheOuterTransformation) {
    TDxfFile f;
    f.LoadFromText(
        "0\nSECTION\n2\nBLOCKS\n"
        "0\nBLOCK\n2\nINNER\n10\n0\n20\n0\n0\nLINE\n10\n1\n20\n0\n11\n2\n21\n0\n0\nENDBLK\n"
        "0\nBLOCK\n2\nOUTER\n10\n0\n20\n0\n0\nINSERT\n2\nINNER\n10\n10\n20\n0\n0\nENDBLK\n"
        "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n2\nOUTER\n10\n100\n20\n0\n50\n90\n0\nENDSEC\n0\nEOF\n");
    Recorder r;
    f.ConvertAll(r);
    ASSERT_EQ(r.pieces.size(), 1u);
    // The inner insert acts first: (1, 0) is moved by 10 to (11, 0), then the outer one turns it
    // to (0, 11) and moves it to (100, 11). In the other order the shift by 10 would not be turned
    // and the start would be (110, 1).
    ExpectPoint(r.pieces[0].a, 100, 11, "start");
    ExpectPoint(r.pieces[0].b, 100, 12, "end");
}

TEST(DxfFile, PolylineEdgeCases) {
    struct Case {
        const char* what;
        std::vector<std::pair<TVektor, double>> vertices;
        bool closed;
        std::string kinds;
    };
    // Of several vertices at one point the first one's bulge counts: in the fourth row the bulge 1
    // on the repeated (10, 0) is ignored, in the fifth the bulge 1 on the first (0, 0) makes the
    // arc. When closed, the last vertex's bulge shapes the way back to the start, hence "LA" for
    // two vertices.
    const Case cases[] = {
        {"no vertices", {}, true, ""},
        {"closed triangle", {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{0, 10, 0}, 0}}, true, "LLL"},
        {"open triangle", {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{0, 10, 0}, 0}}, false, "LL"},
        {"repeated vertex adds nothing", {{{0, 0, 0}, 0}, {{10, 0, 0}, 0}, {{10, 0, 0}, 1}, {{0, 10, 0}, 0}},
         false, "LL"},
        {"bulge of a repeated vertex is not taken", {{{0, 0, 0}, 1}, {{0, 0, 0}, 0}, {{10, 0, 0}, 0}}, false, "A"},
        {"closed with bulge on the last vertex", {{{0, 0, 0}, 0}, {{10, 0, 0}, 1}}, true, "LA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfFile f;
        auto pl = std::make_unique<TDxfPolyline>();
        for (auto& [p, b] : c.vertices) pl->AddVertex(p, b);
        pl->Flags[0] = c.closed ? 1 : 0;
        f.AddItem(std::move(pl));
        Recorder r;
        f.ConvertAll(r);
        std::string kinds;
        for (auto& p : r.pieces) kinds += p.kind;
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(DxfFile, MapToFace) {
    struct Case {
        int side;
        TVektor out;
    };
    const TVektor p{1, 2, 3};
    const Case cases[] = {
        {0, {1, 2, -3}}, {1, {-2, -3, -1}}, {2, {-1, -3, 2}}, {3, {2, -3, 1}},
        {4, {1, -3, -2}}, {5, {-1, 2, 3}},  {6, {9, 9, 9}},   {-1, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        // Sides 0 to 5 write all three coordinates, while 6 and -1 have to leave out as it was,
        // which the 9s show. The three different values in p let a swapped axis be told from a
        // wrong sign.
        TVektor out{9, 9, 9};
        TDxfFile::MapToFace(c.side, p, out);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
    }
}

TEST(DxfFile, PenStyleOf) {
    struct Case {
        const char* name;
        int style;
    };
    // The whole name has to match, in either case of letters. What is not known gives 0, the same
    // as CONTINUOUS; so "DASHED", the line type in the fixtures, is not taken for "dash".
    const Case cases[] = {{"CONTINUOUS", 0}, {"dash", 1},        {"DOT", 2},         {"DashDot", 3},
                          {"DASHDOTDOT", 4}, {"CLEAR", 5},       {"INSIDEFRAME", 0}, {"", 0},
                          {"DASHED", 0}};
    for (const auto& c : cases) EXPECT_EQ(TDxfFile::PenStyleOf(c.name), c.style) << c.name;
}

// --- contours, views and pictures ---------------------------------------------------------

namespace {

struct Counts {
    int lines = 0, arcs = 0, circles = 0;
};

// An element is counted once, under the first class it matches. The order matters if one of these
// classes derives from another: asked for arcs first, a circle that is also a TBogen would be
// counted as an arc.
Counts CountElements(const TKontur& k) {
    Counts c;
    for (TElement* e = k.Head(); e; e = e->Next()) {
        if (dynamic_cast<TKreis*>(e)) ++c.circles;
        else if (dynamic_cast<TBogen*>(e)) ++c.arcs;
        else if (dynamic_cast<TGerade*>(e)) ++c.lines;
    }
    return c;
}

// Returns the first element that starts at the point, z left aside, or null when there is none, so
// callers check before they use it. The element still belongs to the contour.
TElement* FindElement(const TKontur& k, double x0, double y0) {
    for (TElement* e = k.Head(); e; e = e->Next())
        if (std::fabs(static_cast<double>(e->P0.x) - x0) < 1e-9 && std::fabs(static_cast<double>(e->P0.y) - y0) < 1e-9)
            return e;
    return nullptr;
}

}  // namespace

TEST(DxfFile, ConvertsIntoContour) {
    for (const char* name : {"ezdxf_r12.dxf", "ezdxf_r2000.dxf"}) {
        SCOPED_TRACE(name);
        TDxfFile f;
        ASSERT_TRUE(f.LoadFromFile(Data(name)));
        TKontur& k = f.GetKontur();
        Counts c = CountElements(k);
        EXPECT_EQ(c.lines, 4);    // the line, two polyline segments, the block's line
        EXPECT_EQ(c.arcs, 3);     // the arc, the half circle, the block's arc
        EXPECT_EQ(c.circles, 1);
        TElement* line = FindElement(k, 0, 0);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Color, clRed);
        auto* half = dynamic_cast<TBogen*>(FindElement(k, 0, 100));
        ASSERT_NE(half, nullptr);
        EXPECT_NEAR(static_cast<double>(half->Phi), kPiD, 1e-12);
        EXPECT_NEAR(static_cast<double>(half->Radius), 10, 1e-12);
        auto* turned = dynamic_cast<TBogen*>(FindElement(k, 100, 130));
        ASSERT_NE(turned, nullptr);
        // The arc has its centre at (100, 120) and radius 10. It starts at 90 degrees and runs a
        // quarter turn to 180 degrees, which is (90, 120).
        EXPECT_NEAR(static_cast<double>(turned->P1.x), 90, 1e-9);
        EXPECT_NEAR(static_cast<double>(turned->P1.y), 120, 1e-9);
        EXPECT_EQ(turned->Color, clWhite);  // no colour group: colour 0
        // the same contour is handed out until the entities change
        EXPECT_EQ(&f.GetKontur(), &k);
    }
}

TEST(DxfFile, ClosedPolylineContour) {
    TDxfFile f;
    auto pl = std::make_unique<TDxfPolyline>();
    pl->Flags[0] = 1;
    pl->AddVertex({0, 0, 0}, 1);
    pl->AddVertex({20, 0, 0});
    pl->AddVertex({10, 20, 0});
    f.AddItem(std::move(pl));
    TKontur& k = f.GetKontur();
    // Called for its effect and not for its result: Closed is read after it. The three pieces are
    // the half circle from the bulge, the side to (10, 20) and the closing side back to (0, 0).
    k.GetTopology();
    EXPECT_EQ(k.Size(), 3);
    EXPECT_TRUE(k.Closed);
    Counts c = CountElements(k);
    EXPECT_EQ(c.arcs, 1);
    EXPECT_EQ(c.lines, 2);
}

TEST(DxfFile, ColorOf) {
    TDxfFile f;
    EXPECT_EQ(f.ColorMap, &DxfColorMap);
    // Without a map the built-in colours apply. Numbers outside the built-in range, here 10 and
    // -1, give black.
    f.ColorMap = nullptr;
    struct Case {
        int number;
        TColor color;
    };
    const Case builtIn[] = {{0, clWhite}, {1, clRed},    {2, clYellow}, {3, clGreen}, {4, clMaroon}, {5, clBlue},
                            {6, clPurple}, {7, clBlack}, {8, clGray},   {9, clSilver}, {10, clBlack}, {-1, clBlack}};
    for (const auto& c : builtIn) EXPECT_EQ(f.ColorOf(c.number), c.color) << c.number;
    TStringList map;
    map.Add("3=clBlue");
    map.Add("4=$00FF00");
    map.Add("5=no colour");
    map.Add("6=255");
    // An entry in the map goes before the built-in colour, and its value may be a colour name, a
    // hexadecimal number with $ or a decimal one. An entry that cannot be read gives 0 and not the
    // built-in blue of number 5; numbers without an entry, 7 and 1, fall back to the built-in
    // ones.
    f.ColorMap = &map;
    EXPECT_EQ(f.ColorOf(3), clBlue);
    EXPECT_EQ(f.ColorOf(4), 0x00FF00);
    EXPECT_EQ(f.ColorOf(5), 0);
    EXPECT_EQ(f.ColorOf(6), 255);
    EXPECT_EQ(f.ColorOf(7), clBlack);
    EXPECT_EQ(f.ColorOf(1), clRed);
}

TEST(DxfFile, PaintsIntoView) {
    TDxfFile f;
    ASSERT_TRUE(f.LoadFromFile(Data("ezdxf_r12.dxf")));
    QImage image(300, 300, QImage::Format_RGB32);
    // A grey that none of the expected colours equals, so that untouched pixels can be told from
    // painted ones.
    image.fill(qRgb(128, 128, 128));
    {
        TCanvas canvas(&image);
        TRealWorld w;
        w.SetCanvas(&canvas);
        w.SetScreenRect({0, 0, 300, 300});
        TFRect r;
        r.P0 = {-20, -20, 0};
        r.P1 = {220, 220, 0};
        w.SetWorldRect(r);
        // Gives the pen a colour that no entity here has. An entity painted without setting its
        // own colour would come out green and be counted under other.
        canvas.Pen.Color = clGreen;
        f.Paint(w);
        EXPECT_EQ(canvas.Brush.Style, bsClear);
    }
    // Setting this variable keeps the picture for a look at it; the test itself does not depend on
    // it.
    if (const char* out = std::getenv("KV_DXF_PNG")) image.save(out);
    int red = 0, blue = 0, white = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            red += p == qRgb(255, 0, 0);
            blue += p == qRgb(0, 0, 255);
            white += p == qRgb(255, 255, 255);
            // Blended pixels would count here as well, so the check below also requires that lines
            // are painted without smoothing.
            other += p != qRgb(128, 128, 128) && p != qRgb(255, 0, 0) && p != qRgb(0, 0, 255) &&
                     p != qRgb(255, 255, 255);
        }
    // The limits are well below what the geometry gives. 240 world units fill 300 pixels, so the
    // line of 50 units covers about 62 pixels. The arc of 20 degrees at radius 10 is 3.5 units
    // long, a little over 4 pixels.
    EXPECT_GT(red, 30);    // the line, colour 1
    EXPECT_GT(blue, 2);    // the short arc, colour 5
    EXPECT_GT(white, 100); // polyline, circle and block carry no colour: 0 is white
    EXPECT_EQ(other, 0);   // nothing in the starting pen colour
}

namespace {

// Writes a one-line DXF file from (0, 0) to (len, 0).
void WriteLineDxf(const std::string& path, double len) {
    TDxfFile f;
    auto line = std::make_unique<TDxfLine>();
    line->Point2 = {len, 0, 0};
    f.AddItem(std::move(line));
    f.SaveToFile(path);
}

}  // namespace

TEST(DxfFile, LoadIniImage) {
    const std::string dir = ProcessScratch() + "dxf_pictures/";
    std::system(("mkdir -p '" + dir + "'").c_str());
    WriteLineDxf(dir + "a.dxf", 10);
    WriteLineDxf(dir + "b.DXF", 20);
    std::string ini = dir + "pictures.ini";
    {
        // A section's picture is its own Image file together with the sections listed under its
        // numbers, moved by its own ImageRot and ImageTrans keys. PartB gives its file without
        // extension and has to find b.DXF; Loop1 and Loop2 name each other.
        std::string text =
            "[Main]\r\nCount=2\r\n1=PartA\r\n2=PartB\r\nImageRot=90\r\nImageTransX=100\r\n"
            "[PartA]\r\nImage=a.dxf\r\nImageTransY=5\r\n"
            "[PartB]\r\nImage=b\r\nCount=3\r\n1=PartB\r\n2=Nothing\r\n3=Loop1\r\n"
            "[Loop1]\r\nCount=1\r\n1=Loop2\r\n[Loop2]\r\nCount=1\r\n1=Loop1\r\nImage=a.dxf\r\n"
            "[Missing]\r\nImage=none.dxf\r\n"
            "[Huge]\r\nCount=2000000000\r\n1999999999=PartA\r\n";
        WriteFileAtomic(ini, text);
    }
    TMemIniFile file(ini);
    // A file that does not exist and a section that does not exist are both answered with null,
    // even in strict reading; raising is kept for damaged files.
    EXPECT_EQ(LoadIniImage(file, "Missing", dir), nullptr);
    EXPECT_EQ(LoadIniImage(file, "Nothing", dir), nullptr);
    auto a = LoadIniImage(file, "PartA", dir);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->Size(), 1);
    EXPECT_EQ(a->Head()->P0.y, 5);
    // PartB: its own file, itself (nothing), a missing section (nothing), and
    // Loop1 -> Loop2 (a.dxf) -> Loop1 again (nothing)
    auto b = LoadIniImage(file, "PartB", dir);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 2);
    // Main: both pictures, each moved by its own keys, then turned by 90 degrees
    // about the origin and shifted by 100 in x
    auto m = LoadIniImage(file, "Main", dir);
    ASSERT_NE(m, nullptr);
    // One line from PartA and two from PartB. The keys of Main act on the finished sum, after each
    // part was moved by its own.
    ASSERT_EQ(m->Size(), 3);
    auto* first = FindElement(*m, 95, 0);  // PartA: (0, 5)-(10, 5) turned -> (-5, 0)-(-5, 10), + (100, 0)
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(static_cast<double>(first->P1.x), 95, 1e-9);
    EXPECT_NEAR(static_cast<double>(first->P1.y), 10, 1e-9);
    // without a folder the pictures come from ConfDXFDir
    const std::string saved = ConfDXFDir;
    ConfDXFDir = dir;
    auto a2 = LoadIniImage(file, "PartA");
    // Set back before the ASSERT below, which would return from the test and leave the changed
    // folder to the tests that follow.
    ConfDXFDir = saved;
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->Size(), 1);
    // Count promises two thousand million entries, but one number is there. The loader has to find
    // it without trying each number up to Count, which would hold the test up for a very long
    // time.
    auto huge = LoadIniImage(file, "Huge", dir);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->Size(), 1);
}

TEST(DxfFile, LoadDxfImageAndTransform) {
    const std::string dir = ProcessScratch();
    WriteLineDxf(dir + "dxf_image.dxf", 10);
    EXPECT_EQ(LoadDxfImage(dir + "no_such_image.dxf"), nullptr);
    auto k = LoadDxfImage(dir + "dxf_image.dxf");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->Size(), 1);
    TMemIniFile ini("");
    ini.WriteString("S", "ImageRot", "180");
    ini.WriteString("S", "ImageTransZ", "-2.5");
    ApplyImageTransform(ini, "S", k.get());
    // Half a turn takes the end from (10, 0) to (-10, 0). The shift in z is not touched by the
    // turn, which goes about the z axis.
    EXPECT_NEAR(static_cast<double>(k->Head()->P1.x), -10, 1e-9);
    EXPECT_NEAR(static_cast<double>(k->Head()->P1.z), -2.5, 1e-9);
    // A null contour, which is what a failed load hands back, has to be accepted; the check is
    // that this call returns.
    ApplyImageTransform(ini, "S", nullptr);
}

TEST(DxfFile, CutOrDamagedAnywhereRaisesOrLoads) {
    std::string text;
    ASSERT_TRUE(ReadExistingFile(Data("ezdxf_r2000.dxf"), text, -1));
    const size_t eof = text.rfind("EOF");
    ASSERT_NE(eof, std::string::npos);
    for (size_t cut = 0; cut < text.size(); cut += 3) {
        TDxfFile f;
        try {
            f.LoadFromText(std::string_view(text).substr(0, cut));
            // Reached when the cut text loaded without an error. That is right only if the cut
            // left the whole word EOF in, so its length must be at least the position of the word
            // plus its 3 letters. Taking each third length keeps the run short.
            EXPECT_GE(cut, eof + 3) << "a cut file loaded";
        } catch (const EDxfError&) {
        }
    }
    // A fixed start value makes all rounds repeat exactly, so a failure can be found again. The
    // multiplication is meant to wrap at 64 bits.
    uint64_t s = 99;
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = text;
        for (int k = 0; k < 3; ++k) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            // Place and character are drawn from different bits of s. The eight characters were
            // chosen to do harm in DXF: digits, signs and blanks change numbers, and a line feed
            // shifts the pairing of codes and values.
            damaged[(s >> 20) % damaged.size()] = "0 \n-.9AZ"[(s >> 8) % 8];
        }
        TDxfFile f;
        try {
            // Nothing is expected of the result, since a changed byte may leave a valid drawing.
            // The test fails if reading or converting ends in a crash or in an exception other
            // than EDxfError.
            f.LoadFromText(damaged);
            Recorder r;
            f.ConvertAll(r);
            f.GetKontur();
        } catch (const EDxfError&) {
        }
    }
}

// --- what other programs read in the files we write -------------------------------------

namespace {

// The lines dxflib_dump prints for the file (dxflib reads it independently of us).
std::string DumpWithDxflib(const std::string& path) {
#ifdef KV_DXFLIB_DUMP
    bool ok = false;
    const std::string out = test::CommandOutput(std::string(KV_DXFLIB_DUMP) + " '" + path + "'", &ok);
    // A failure comes back as text that cannot equal the expected dump, so the comparison in the
    // test fails and prints the reason. A build without the tool fails in the same way instead of
    // passing unnoticed.
    return ok ? out : "dxflib_dump failed:\n" + out;
#else
    (void)path;
    return "dxflib_dump is not built: install libdxflib-dev (tools/install-deps.sh)";
#endif
}

}  // namespace

TEST(DxfFile, DxflibReadsEveryEntityAndColourWeWrite) {
    // Read from a drawing whose entities partly have no colour group (by
    // layer), whose block starts with an insert, and written back by us.
    TDxfFile f;
    f.LoadFromText(
        "0\nSECTION\n2\nBLOCKS\n"
        "0\nBLOCK\n2\nINNER\n8\n0\n10\n0\n20\n0\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDBLK\n"
        "0\nBLOCK\n2\nOUTER\n8\n0\n10\n0\n20\n0\n"
        "0\nINSERT\n2\nINNER\n8\nB\n62\n5\n10\n5\n20\n5\n"
        "0\nINSERT\n2\nINNER\n8\nB\n10\n7\n20\n7\n"
        "0\nENDBLK\n0\nENDSEC\n"
        "0\nSECTION\n2\nENTITIES\n"
        "0\nINSERT\n2\nOUTER\n8\n0\n10\n100\n20\n100\n41\n2\n42\n2\n50\n90\n"
        "0\nLINE\n8\nRED\n62\n1\n10\n0\n20\n0\n11\n10\n21\n0\n"
        "0\nARC\n8\nBYLAYER\n10\n5\n20\n5\n40\n2\n50\n350\n51\n10\n"
        "0\nCIRCLE\n8\nBYBLOCK\n62\n0\n10\n-5\n20\n5\n40\n1.25\n"
        "0\nLWPOLYLINE\n8\nPL\n62\n3\n90\n3\n70\n1\n10\n0\n20\n0\n42\n1\n10\n10\n20\n0\n10\n10\n20\n10\n"
        "0\nPOINT\n8\nP\n10\n7\n20\n8\n"
        "0\nENDSEC\n0\nEOF\n");
    const std::string path = ProcessScratch() + "dxfdatei_dxflib.dxf";
    f.SaveToFile(path);
    // Entities without a colour group must arrive as 256, by layer, and the circle's explicit 0,
    // by block, must stay 0: the two may not be mixed up on the way through the reader and the
    // writer. Inserts that gave no scale or rotation come out with factors 1 and angle 0.
    EXPECT_EQ(DumpWithDxflib(path),
              "BLOCK INNER 0 256 0.000000 0.000000\n"
              "LINE A 256 0.000000 0.000000 1.000000 1.000000\n"
              "ENDBLK\n"
              "BLOCK OUTER 0 256 0.000000 0.000000\n"
              "INSERT INNER B 5 5.000000 5.000000 1.000000 1.000000 0.000000\n"
              "INSERT INNER B 256 7.000000 7.000000 1.000000 1.000000 0.000000\n"
              "ENDBLK\n"
              "INSERT OUTER 0 256 100.000000 100.000000 2.000000 2.000000 90.000000\n"
              "LINE RED 1 0.000000 0.000000 10.000000 0.000000\n"
              "ARC BYLAYER 256 5.000000 5.000000 2.000000 350.000000 10.000000\n"
              "CIRCLE BYBLOCK 0 -5.000000 5.000000 1.250000\n"
              "POLYLINE PL 3 1\n"
              "VERTEX 0.000000 0.000000 1.000000\n"
              "VERTEX 10.000000 0.000000 0.000000\n"
              "VERTEX 10.000000 10.000000 0.000000\n"
              "POINT P 256 7.000000 8.000000\n");
    // a second round trip changes nothing
    TDxfFile g;
    ASSERT_TRUE(g.LoadFromFile(path));
    EXPECT_EQ(g.SaveToText(), f.SaveToText());
}

TEST(DxfFile, TolerantReadingKeepsWhatWasRead) {
    struct Case {
        const char* what;
        const char* text;
        size_t entities;
        const char* problem;  // empty: none
    };
    // An entity cut off by the end of the file is kept, while one broken by an unreadable group
    // code is dropped. The second and third rows both hold a circle and a line just begun, and yet
    // give 2 and 1 entities.
    const Case cases[] = {
        {"no EOF", "0\nSECTION\n2\nENTITIES\n0\nLINE\n11\n1\n0\nCIRCLE\n40\n2\n0\nENDSEC\n", 2, "without EOF"},
        // the file ends inside the line: the line is kept as read
        {"cut inside an entity", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n0\nLINE\n10\n1\n", 2, "ends inside LINE"},
        {"code not a number", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n0\nLINE\nten\n1\n0\nENDSEC\n0\nEOF\n", 1,
         "group code expected"},
        {"sound file", "0\nSECTION\n2\nENTITIES\n0\nCIRCLE\n40\n2\n0\nENDSEC\n0\nEOF\n", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDxfFile f;
        EXPECT_NO_THROW(f.LoadFromText(c.text, "p.dxf", TDxfReading::Tolerant));
        EXPECT_EQ(f.Entities.size(), c.entities);
        if (*c.problem) {
            // The text that strict reading would raise is found here instead, again with the kind
            // of damage and the name of the drawing. For a sound file it stays empty, so callers
            // can test for that.
            EXPECT_NE(f.ReadProblem.find(c.problem), std::string::npos) << f.ReadProblem;
            EXPECT_NE(f.ReadProblem.find("p.dxf"), std::string::npos) << f.ReadProblem;
        } else {
            EXPECT_EQ(f.ReadProblem, "");
        }
    }
}

// A file is read in chunks: lines longer than a chunk (a long comment, a long
// layer name) and groups across chunk boundaries read as the same text in memory.
TEST(DxfFile, LinesLongerThanAChunkReadAsTheText) {
    const std::string longLayer(300000, 'L');
    std::string text = "999\r\n" + std::string(150000, 'c') + "\r\n  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    for (int i = 0; i < 3000; ++i) {
        text += "  0\r\nLINE\r\n  8\r\n" + (i == 1500 ? longLayer : std::string("0")) + "\r\n 10\r\n" +
                std::to_string(i) + ".125\r\n 11\r\n-" + std::to_string(i) + ".0625\r\n";
        if (i % 100 == 0)
            text += "  0\r\nPOLYLINE\r\n 70\r\n1\r\n  0\r\nVERTEX\r\n 10\r\n1.5\r\n 42\r\n0.25\r\n"
                    "  0\r\nVERTEX\r\n 10\r\n2.5\r\n  0\r\nSEQEND\r\n";
    }
    text += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    const std::string path = ProcessScratch() + "dxf_long_lines.dxf";
    {
        // Written in binary mode so that the CR LF pairs and the length of the text reach the disk
        // unchanged.
        std::FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
    TDxfFile fromFile, fromText;
    ASSERT_TRUE(fromFile.LoadFromFile(path));
    // The drawing no longer needs its file after loading. Removing it before the first ASSERT that
    // looks at the content leaves nothing behind when that one fails.
    std::remove(path.c_str());
    fromText.LoadFromText(text);
    // 3000 lines and a polyline after each line whose number divides by 100, which makes 30 more.
    ASSERT_EQ(fromFile.Entities.size(), 3030u);
    EXPECT_EQ(fromFile.Entities[1515]->Layer, longLayer);
    EXPECT_EQ(fromFile.SaveToText(), fromText.SaveToText());
}

TEST(DxfFile, TolerantPicturesNoteTheirProblems) {
    const std::string dir = ProcessScratch() + "dxf_tolerant/";
    std::system(("mkdir -p '" + dir + "'").c_str());
    WriteLineDxf(dir + "whole.dxf", 10);
    std::string whole;
    ASSERT_TRUE(ReadExistingFile(dir + "whole.dxf", whole, -1));
    // Searches from the end to find the ENDSEC of the entities; the header section has one too,
    // and cutting there would lose the line itself.
    const size_t eof = whole.rfind("  0\r\nENDSEC");
    ASSERT_NE(eof, std::string::npos);
    WriteFileAtomic(dir + "cut.dxf", whole.substr(0, eof));  // ends without ENDSEC and EOF
    WriteFileAtomic(dir + "bomb.dxf", DoublingBlocks(24));
    WriteFileAtomic(dir + "pictures.ini",
                    "[Cut]\r\nImage=cut.dxf\r\n[Both]\r\nCount=2\r\n1=Cut\r\n2=Whole\r\n[Whole]\r\nImage=whole.dxf\r\n"
                    "[Bomb]\r\nImage=bomb.dxf\r\n");
    TMemIniFile ini(dir + "pictures.ini");
    // strict: the cut file raises
    EXPECT_THROW(LoadIniImage(ini, "Cut", dir), EDxfError);
    EXPECT_THROW(LoadDxfImage(dir + "cut.dxf"), EDxfError);
    TDxfProblems problems;
    auto cut = LoadDxfImage(dir + "cut.dxf", TDxfReading::Tolerant, &problems);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->Size(), 1);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("cut.dxf"), std::string::npos) << problems[0];
    // Emptied between the loads so that each count below belongs to one load alone.
    problems.clear();
    auto both = LoadIniImage(ini, "Both", dir, TDxfReading::Tolerant, &problems);
    ASSERT_NE(both, nullptr);
    // The cut file still gives its line, and the sound one is added to it: two elements but one
    // problem.
    EXPECT_EQ(both->Size(), 2);
    EXPECT_EQ(problems.size(), 1u);
    problems.clear();
    // The file itself is sound; here the problem to be noted is that its blocks were not expanded
    // in full. The user is told which file is shown incomplete.
    auto bomb = LoadIniImage(ini, "Bomb", dir, TDxfReading::Tolerant, &problems);
    ASSERT_NE(bomb, nullptr);
    EXPECT_LE(static_cast<size_t>(bomb->Size()), kMaxExpandedEntities);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("bomb.dxf"), std::string::npos) << problems[0];
}

TEST(DxfFile, PictureSectionsThatDoubleAreCapped) {
    // each section names the next one twice: 2^30 pictures of one line
    const std::string dir = ProcessScratch() + "dxf_sections/";
    std::system(("mkdir -p '" + dir + "'").c_str());
    WriteLineDxf(dir + "line.dxf", 10);
    std::string ini;
    for (int i = 0; i < 30; ++i)
        ini += "[S" + std::to_string(i) + "]\r\nCount=2\r\n1=S" + std::to_string(i + 1) + "\r\n2=S" +
               std::to_string(i + 1) + "\r\n";
    ini += "[S30]\r\nImage=line.dxf\r\n";
    WriteFileAtomic(dir + "pictures.ini", ini);
    TMemIniFile file(dir + "pictures.ini");
    TDxfProblems problems;
    auto p = LoadIniImage(file, "S0", dir, TDxfReading::Tolerant, &problems);
    ASSERT_NE(p, nullptr);
    EXPECT_GT(p->Size(), 0);
    // A section here adds at most one line, so a limit on the sections visited limits the size of
    // the picture as well.
    EXPECT_LE(static_cast<size_t>(p->Size()), kMaxPictureSections);
    // Reaching the limit is noted once, under the section that was asked for, and not again for
    // each section left out.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("S0"), std::string::npos);
}

namespace kv::dxfdatei {
namespace {

// The reader's numbers must be, bit for bit, what the general reader (strtold
// behind TryLocalStrToFloat) gives: short decimals take an exact fast path.
Extended General(const std::string& text) {
    Extended v = 0;
    // A text that is no number gives 0, as it does in ReadReal; otherwise the malformed cases
    // could not be compared.
    return TryLocalStrToFloat(text, v) ? v : 0;
}

// Compares the 10 bytes that an x87 extended value uses; the rest of its storage is padding with
// no fixed content. Unlike ==, this tells -0 from 0.
bool SameBits(Extended a, Extended b) { return std::memcmp(&a, &b, 10) == 0; }

TEST(DxfReadReal, HardCasesAreTheGeneralReadersBits) {
    // Many cases sit at the edges of exact arithmetic. 18446744073709551615 is 2^64 - 1, the
    // largest integer a 64-bit mantissa takes. 1e27 is the last power of ten held exactly, as 5^27
    // is below 2^64 and 5^28 above it, so 1e28 already needs rounding. The malformed ones check
    // that a fast path does not accept what the general reader refuses.
    const char* cases[] = {
        "0", "-0", "-0.0", "+0.000", "0.1", "-0.1", "0.3", "2.5", "1e-27", "1e27", "9.999999999999999999e27",
        "1e28", "1e-28", "123456789.123456789", "1234567890123456789", "12345678901234567890",
        "9999999999999999999", "18446744073709551615", "0.0000000000000000000000000001",
        "4.940656458412465441765687928682213723651e-324", "1.7976931348623157e308", "1e4932", "1e-4951",
        "1e99999", "0e99999", "1.", ".5", "-.5", ".", "-", "e5", "1e", "1e+", "1.5e+3", "1.5E-3", "  7.25 \t",
        "1,5", "1.5.2", "0x10", "inf", "nan", "", "   ", "00000000000000000000000123.5",
        "3.141592653589793238", "2.718281828459045235", "0.333333333333333", "1234.567890123457",
    };
    for (const char* c : cases) EXPECT_TRUE(SameBits(TDxfFile::ReadReal(c), General(c))) << '"' << c << '"';
}

TEST(DxfReadReal, RandomDecimalsAreTheGeneralReadersBits) {
    kv::test::TSeededUniform gen{20261214};
    // 64 bits from the high halves of two steps
    auto rnd = [&] {
        // The two steps stand in separate statements because the order of two calls within one
        // expression is not fixed, and the numbers would then depend on the compiler.
        const uint64_t hi = gen.Bits() >> 32;
        return (hi << 32) | (gen.Bits() >> 32);
    };
    int failures = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string t;
        if (rnd() & 1) t += '-';
        // Up to 11 digits before the point and 17 after it, 28 in all. This goes beyond the 19
        // digits that fit into 64 bits in any case, so both short numbers and ones too long for
        // exact integers occur.
        const int intDigits = static_cast<int>(rnd() % 12), fracDigits = static_cast<int>(rnd() % 18);
        for (int k = 0; k < intDigits; ++k) t += static_cast<char>('0' + rnd() % 10);
        if (fracDigits || !intDigits) t += '.';
        // A number without digits before the point gets at least one after it, so that a lone "."
        // is not drawn; that case is in the table above.
        for (int k = 0; k < std::max(fracDigits, intDigits ? 0 : 1); ++k) t += static_cast<char>('0' + rnd() % 10);
        // One number in four gets an exponent from -35 to 34, which reaches past the exact powers
        // of ten on both sides.
        if (rnd() % 4 == 0) t += "e" + std::to_string(static_cast<int>(rnd() % 70) - 35);
        // Each mismatch is counted but only the first ten are printed, so that a broken reader
        // does not flood the output with up to 200000 messages.
        if (!SameBits(TDxfFile::ReadReal(t), General(t)) && ++failures <= 10) ADD_FAILURE() << t;
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace kv::dxfdatei
