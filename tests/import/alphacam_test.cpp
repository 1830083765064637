// The AlphaCAM DIN-code import: the header size, the DIN block and the laser
// companion, control characters, the warning on lines that end the program,
// and the document's route.
#include <gtest/gtest.h>

#include <filesystem>

#include "document/import/alphacam.h"
#include "document/selkdocs.h"
#include "foundation/sysutils.h"
#include "items/typedin.h"
#include "tests/foundation/seeded.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

using test::ChildrenOf;

// Path, Write and messages come from ImportEnv: the first two place the input files, the last
// holds what a load reports. The tests reach the import in two ways. Some call ReadKrvHeader or
// TAlphaCAM_Importer directly, the others call RegisterAlphaCamImport and then load through a
// TSelkDoc, which also shows what happens to the open document.
class AlphaCamTest : public test::ImportEnv {};

TEST_F(AlphaCamTest, HeaderSizes) {
    struct Case {
        const char* line;
        bool header;
        double x, y, z;
    } const cases[] = {
        {";#PANEL X800 Y600 Z18", true, 800, 600, 18},
        {"  ;#panel x1.5 y2 z3  ", true, 1.5, 2, 3},  // upper-cased before the test
        {";#PANEL\tX10.25 Y-2 Z+4", true, 10.25, -2, 4},
        {"; #PANEL X1 Y2 Z3", false, 0, 0, 0},
        {"G0 X800", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Set anew for each row, so that sizes from the row before cannot pass for this one's.
        double x = 0, y = 0, z = 0;
        EXPECT_EQ(ReadKrvHeader(c.line, x, y, z), c.header);
        if (c.header) {
            EXPECT_DOUBLE_EQ(x, c.x);
            EXPECT_DOUBLE_EQ(y, c.y);
            EXPECT_DOUBLE_EQ(z, c.z);
        }
    }
    double x, y, z;
    EXPECT_THROW(ReadKrvHeader(";#PANEL X8,5 Y600 Z18", x, y, z), EConvertError);  // never the locale's comma
    // A header that lacks a size throws instead of returning false. With false the file would
    // count as one without a header and get the default panel of 600 x 400 x 19.
    EXPECT_THROW(ReadKrvHeader(";#PANEL X800 Y600", x, y, z), EConvertError);
    // a number beyond double's range is no size
    EXPECT_THROW(ReadKrvHeader(";#PANEL X1e400 Y600 Z18", x, y, z), EConvertError);
    EXPECT_THROW(ReadKrvHeader(";#PANEL X800 Y-1e400 Z18", x, y, z), EConvertError);
}

TEST_F(AlphaCamTest, KrvWithHeaderAndLaserCompanion) {
    std::filesystem::create_directories(Path("job"));
    // Three lines, the last with a control byte (7) before its line end. The header line stays in
    // the block, and the final line end adds no empty fourth line.
    Write("job/PART.KRV", ";#PANEL X800 Y600 Z18\r\nG0 X10 Y10\r\nG1 Z-5\x07\r\n");
    Write("job/part.2dl", "LASER 1\r\nLASER 2\r\n");  // the companion in any letter case
    TAlphaCAM_Importer importer;
    auto p = importer.Import(Path("job/PART.KRV"));
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDX()), 800);
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDY()), 600);
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDZ()), 18);
    auto din = ChildrenOf<TItemDIN>(*p);
    auto laser = ChildrenOf<TItem2DLaser>(*p);
    ASSERT_EQ(din.size(), 1u);
    ASSERT_EQ(laser.size(), 1u);
    // ASSERT, as the checks below index up to Lines[2].
    ASSERT_EQ(din[0]->Lines.Count(), 3);
    EXPECT_EQ(din[0]->Lines[0], ";#PANEL X800 Y600 Z18");
    EXPECT_EQ(din[0]->Lines[2], "G1 Z-5") << "control characters never reach the control";
    EXPECT_EQ(laser[0]->Lines.Count(), 2);
    EXPECT_EQ(p->Items()->First(), din[0]) << "the DIN block first";
    EXPECT_TRUE(importer.Warning().empty());
}

TEST_F(AlphaCamTest, WithoutHeaderOrFromTheLaserFile) {
    Write("a.krv", "G0 X1\r\n");
    Write("b.2DL", "LASER\r\n");
    // One importer reads both files, so the second result also shows that nothing of the first
    // import is carried over.
    TAlphaCAM_Importer importer;
    auto p = importer.Import(Path("a.krv"));
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDX()), 600);
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDY()), 400);
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPanelDZ()), 19);
    EXPECT_EQ(ChildrenOf<TItem2DLaser>(*p).size(), 0u);
    // A laser file opened by itself gives only the laser item. It has no panel header, so the
    // default size applies here too.
    auto q = importer.Import(Path("b.2DL"));
    EXPECT_EQ(ChildrenOf<TItemDIN>(*q).size(), 0u);
    EXPECT_EQ(ChildrenOf<TItem2DLaser>(*q).size(), 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(q->GetPanelDX()), 600);
}

TEST_F(AlphaCamTest, LinesThatEndOrLeaveTheProgramAreWarnedOf) {
    Write("w.KRV", "G0 X1\r\nM30\r\nEXTCALL \"X\"\r\n; M17 in a comment\r\nM17 ; end\r\n");
    RegisterAlphaCamImport();
    TSelkDoc doc;
    doc.Files().LoadFromFile(Path("w.KRV"));
    // One message for the whole load, not one for each line found.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("3 lines"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("2: M30"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("3: EXTCALL"), std::string::npos) << messages[0];
    EXPECT_EQ(messages[0].find("4:"), std::string::npos) << messages[0];
    EXPECT_EQ(ChildrenOf<TItemDIN>(*doc.ItemPlatte()).size(), 1u) << "loaded all the same: the block is visible";
}

TEST_F(AlphaCamTest, DocumentRouteFailuresLeaveTheDocument) {
    RegisterAlphaCamImport();
    Write("good.KRV", ";#PANEL X700 Y500 Z16\r\nG0 X1\r\n");
    // The size holds the letter O, not a zero. The line is still taken for a header, so the number
    // fails to convert and the error passes through the document's load.
    Write("bad.KRV", ";#PANEL X7O0 Y500 Z16\r\n");
    TSelkDoc doc;
    doc.Files().LoadFromFile(Path("good.KRV"));
    EXPECT_DOUBLE_EQ(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 700);
    EXPECT_EQ(doc.Files().AktFile(), Path("good.KRV"));
    EXPECT_THROW(doc.Files().LoadFromFile(Path("bad.KRV")), EConvertError);
    EXPECT_THROW(doc.Files().LoadFromFile(Path("none.KRV")), Exception);
    // Still 700 from good.KRV after both failures, the unreadable header and the missing file.
    EXPECT_DOUBLE_EQ(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 700);
    EXPECT_EQ(doc.Files().AktFile(), Path("good.KRV"));
    // inserting always makes a group
    doc.Files().InsertFromFile(Path("good.KRV"), false);
    // Exactly one, so the plain load of the same file made no group.
    EXPECT_EQ(ChildrenOf<TItemGruppe>(*doc.ItemPlatte()).size(), 1u);
}

// Zeros, random bytes or nothing are no program: the load is refused with the
// file's name and the document keeps what it had.
TEST_F(AlphaCamTest, FilesThatHoldNoTextAreRefusedByName) {
    RegisterAlphaCamImport();
    const std::string noise = test::RandomBytes(4096, 52);
    // Built by length, so the zero bytes count as content and krv.empty() is false for this row.
    const std::string zeros(4096, '\0');
    // file and named differ only in the last row: the KRV itself is readable there, and the
    // message has to name the companion that is not.
    const struct {
        const char* what;
        const char* file;     // the file loaded
        const char* named;    // the file the message names
        std::string krv;      // the KRV file's bytes, if one is written
        const char* laser;    // the 2DL companion's name, if one is written
        std::string laserBytes;
    } kCases[] = {
        {"a KRV of zeros", "zeros.KRV", "zeros.KRV", zeros, nullptr, ""},
        {"a KRV of random bytes", "noise.KRV", "noise.KRV", noise, nullptr, ""},
        {"an empty 2DL", "empty.2DL", "empty.2DL", "", "empty.2DL", ""},
        {"a 2DL of zeros", "zeros.2DL", "zeros.2DL", "", "zeros.2DL", zeros},
        {"a KRV whose 2DL holds zeros", "part.KRV", "part.2DL", "G0 X1\r\n", "part.2DL", zeros},
    };
    Write("good.KRV", ";#PANEL X700 Y500 Z16\r\nG0 X1\r\n");
    TSelkDoc doc;
    doc.Files().LoadFromFile(Path("good.KRV"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        if (!c.krv.empty()) Write(c.file, c.krv);
        // Tests the name, not the bytes, so the empty 2DL is written as a file of no length
        // instead of being left out.
        if (c.laser) Write(c.laser, c.laserBytes);
        try {
            doc.Files().LoadFromFile(Path(c.file));
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(Path(c.named)), std::string::npos) << e.what();
        }
        // Checked after each row, so a failure names the input that first changed the document.
        EXPECT_DOUBLE_EQ(static_cast<double>(doc.ItemPlatte()->GetPanelDX()), 700);
        EXPECT_EQ(doc.Files().AktFile(), Path("good.KRV"));
        EXPECT_EQ(ChildrenOf<TItemDIN>(*doc.ItemPlatte()).size(), 1u);
    }
}

}  // namespace
}  // namespace kv
