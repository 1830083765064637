// The HKN import: Python-made files of the three arc versions against the
// dumps worked out beside them, numbers by key, sections and stray keys, the
// globals it borrows, and the document's route with its derived LDF name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "document/import/hknimp.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "tests/foundation/seeded.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

// Rounding first and adding 0.0 removes a negative zero: -0.0004 rounds to -0, and -0 + 0.0 is 0,
// so the dump says "0.000" and not "-0.000".
std::string F(Extended v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::round(static_cast<double>(v) * 1000) / 1000 + 0.0);
    return buf;
}

std::string P(const TVektor& v) { return F(v.x) + " " + F(v.y) + " " + F(v.z); }

// Blanks separate the fields of a dump line, so a name such as "Side left" has to become one word.
std::string Underscored(std::string s) {
    for (char& c : s)
        if (c == ' ') c = '_';
    return s;
}

// The panel program in the fixture's dump lines.
std::string Dump(TItemPlatte& p) {
    std::ostringstream out;
    out << "PANEL " << p.Nr << " " << p.Typ << " " << Underscored(p.Name) << " " << F(p.GetPanelDX()) << " "
        << F(p.GetPanelDY()) << " " << F(p.GetPanelDZ()) << "\n";
    // The items are written in the order the panel holds them. The dumps are compared as whole
    // texts, so a changed order fails as well as a changed number.
    for (TItemBase* it = p.Items()->First(); it; it = p.Items()->Next(it)) {
        if (auto* v = dynamic_cast<TItemVert*>(it)) {
            out << "VERT " << v->Side << " " << P(v->GetRefPoint(v->Pos())) << " " << F(v->Diameter()->GetValue())
                << " " << F(v->Depth()->GetValue()) << " " << v->Through() << " " << v->Tooltype()->GetValue() << " "
                << v->Cycle()->GetValue() << "\n";
        } else if (auto* h = dynamic_cast<TItemHori*>(it)) {
            out << "HORI " << h->Side << " " << P(h->GetRefPoint(h->Pos())) << " " << F(h->Diameter()->GetValue())
                << " " << F(h->Depth()->GetValue()) << " " << h->Tooltype()->GetValue() << " "
                << h->Cycle()->GetValue() << "\n";
        } else if (auto* k = dynamic_cast<TItemKontur*>(it)) {
            out << "CONTOUR " << k->Nr << " " << k->Side << " " << k->Korrekt()->GetValue() << " "
                << k->Tooltype()->GetValue() << " " << F(k->Diameter()->GetValue()) << " "
                << k->ZOverride()->GetValue() << "\n";
            // The elements follow their contour's line in the order of the path.
            for (TItemBase* e = k->Items()->First(); e; e = k->Items()->Next(e)) {
                if (auto* l = dynamic_cast<TItemLine*>(e)) {
                    out << "LINE " << P(l->GetRefPoint(l->P0())) << " " << P(l->GetRefPoint(l->P1())) << "\n";
                } else if (auto* a = dynamic_cast<TItemArc*>(e)) {
                    TVektor c, s, en;
                    Extended r, sweep, d0, d1;
                    // The call fills centre, start, end, radius and sweep along with d0 and d1,
                    // which the dump leaves out. The sweep comes in radians and is written in
                    // degrees.
                    a->GetTransferData(c, s, en, r, sweep, d0, d1);
                    out << "ARC " << F(c.x) << " " << F(c.y) << " " << F(r) << " " << F(RadToDeg(sweep)) << " "
                        << F(s.x) << " " << F(s.y) << " " << F(en.x) << " " << F(en.y) << "\n";
                }
            }
        } else {
            // An item of an unexpected class leaves a line with its class name, so it shows up as
            // a difference and is not passed over.
            out << "OTHER " << it->ClassName() << "\n";
        }
    }
    return out.str();
}

// A file that can't be opened gives an empty text and no error; the comparison with the dump then
// fails.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class HknImportTest : public test::ImportEnv {};

TEST_F(HknImportTest, NumbersByKey) {
    // A key that is not there gives 0, and so does a value that is no number as a whole: "1.2.3"
    // is 0, not 1.2. Letters after a number are dropped, so "+7mm" is 7.
    struct Case {
        const char* value;
        const char* key;
        double want;
    } const cases[] = {
        {"R=4 XS=100.5 YS=-2", "XS=", 100.5}, {"R=4 XS=100.5 YS=-2", "YS=", -2}, {"R=4 XS=1", "ZS=", 0},
        {"X=1.2.3", "X=", 0},                 {"X=+7mm", "X=", 7},             {"x=5", "X=", 0},  // keys exact
        {"R=-30 AS=1", "R=", -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " / " + c.key);
        EXPECT_DOUBLE_EQ(HknNumber(c.value, c.key), c.want);
    }
}

TEST_F(HknImportTest, EveryVersionGivesTheWorkedOutPanels) {
    for (const char* name : {"hkn_v100", "hkn_v101", "hkn_v102"}) {
        SCOPED_TRACE(name);
        THknParser parser;
        std::string file = Data(std::string(name) + ".hkn");
        parser.ReadFile(file);
        EXPECT_EQ(parser.Drawing, "Cabinet 4711");
        EXPECT_EQ(parser.Count, 3);
        ASSERT_EQ(parser.Comment.Count(), 2);
        EXPECT_EQ(parser.Comment[1], "second comment");
        ASSERT_EQ(parser.PanelCount(), 3u) << "[PANEL_0] and [PANEL_x] are ignored";
        EXPECT_EQ(parser.PanelText(0), "  1 SL Side left");
        // One fixture file holds all three panels, so their dumps are joined in list order before
        // the comparison.
        std::string dump;
        for (size_t i = 0; i < parser.PanelCount(); ++i) dump += Dump(*parser.Panel(i));
        EXPECT_EQ(dump, ReadAll(Data(std::string(name) + ".dump")));
        // The count is asserted and not just expected, because the next line reads element 0.
        ASSERT_EQ(parser.Warnings().size(), 1u);
        EXPECT_NE(parser.Warnings()[0].find("\"Height\""), std::string::npos) << parser.Warnings()[0];
        TItemPlatte* p = parser.Panel(0);
        EXPECT_EQ(p->Material, "Oak");
        EXPECT_EQ(p->PosNr, "../../x");
        // The parser keeps the position as it stands in the file, path characters included. They
        // are replaced only when the document makes a file name of it.
        EXPECT_EQ(p->CoutedTop, "A");
        EXPECT_EQ(p->CoutedDown, "B");
    }
}

// A line left out is told in the station's language, German as well.
TEST_F(HknImportTest, AWarningSpeaksTheStationsLanguage) {
    for (const auto& [language, words] : {std::pair<const char*, const char*>{"Deutsch", "ist keine Bohrung"},
                                          {"English", "is no hole"}}) {
        SCOPED_TRACE(language);
        // The language is set before the file is read, since the parser hands out its warnings as
        // finished texts.
        ChangeLanguage(language);
        THknParser parser;
        std::string file = Data("hkn_v101.hkn");
        parser.ReadFile(file);
        ASSERT_EQ(parser.Warnings().size(), 1u);
        EXPECT_NE(parser.Warnings()[0].find(words), std::string::npos) << parser.Warnings()[0];
        EXPECT_NE(parser.Warnings()[0].find("\"Height\""), std::string::npos) << parser.Warnings()[0];
    }
    // The language is a global setting and the last case leaves English behind.
    ChangeLanguage("Deutsch");
}

TEST_F(HknImportTest, ARepeatedHeaderStartsTheListAfresh) {
    THknParser parser;
    // The second [HEADER] drops panel A and comment "a", so one panel, B, and one comment, "x",
    // are left.
    parser.ReadText("[HEADER]\nVersion=1.00\nCom1=a\n[PANEL_1]\nName=A\n[HEADER]\nCom1=x\n[PANEL_2]\nName=B\n");
    ASSERT_EQ(parser.PanelCount(), 1u);
    EXPECT_EQ(parser.Panel(0)->Name, "B");
    ASSERT_EQ(parser.Comment.Count(), 1);
    EXPECT_EQ(parser.Comment[0], "x");
    THknParser other;
    // [Other] clears the panel read before it, and its Com2 is still taken as a comment, although
    // no Com1 comes first.
    other.ReadText("[PANEL_1]\nName=A\n[Other]\nCom2=y\n");
    EXPECT_EQ(other.PanelCount(), 0u) << "an unknown section is a header too";
    ASSERT_EQ(other.Comment.Count(), 1);
}

TEST_F(HknImportTest, ImportPicksAndPutsTheGlobalsBack) {
    const TPanelRec before = PanelRec;
    // Starting from false shows that the import itself switches the flag on for the picker and
    // puts it back afterwards.
    SystemRec.Transparent = false;
    std::string picked;
    bool transparentWhilePicking = false;
    THKNImport importer([&](THknParser& parsed) {
        transparentWhilePicking = SystemRec.Transparent;
        picked = parsed.PanelText(1);
        // Notify changes the global panel defaults from within the picker. The checks on PanelRec
        // below would prove little without it.
        parsed.Panel(1)->Panel()->Notify();  // the preview makes the panel the default
        return 1;
    });
    // The name is passed by reference, and Import writes the completed name back into it.
    std::string name = Data("hkn_v100");  // the extension is added
    auto p = importer.Import(name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(name, Data("hkn_v100.HKN"));
    EXPECT_EQ(p->Nr, 2);
    EXPECT_EQ(picked, "  2 BO Bottom only");
    EXPECT_TRUE(transparentWhilePicking);
    EXPECT_FALSE(SystemRec.Transparent);
    EXPECT_DOUBLE_EQ(PanelRec.DX, before.DX);
    EXPECT_DOUBLE_EQ(PanelRec.DY, before.DY);
    ASSERT_EQ(messages.size(), 1u) << "the hole that was none";

    // An answer of -1 means that no panel was chosen: the result is null and not an error, whereas
    // a missing file throws. The globals must be back after both.
    THKNImport cancel([](THknParser&) { return -1; });
    name = Data("hkn_v101.hkn");
    EXPECT_EQ(cancel.Import(name), nullptr);
    std::string missing = Path("none.hkn");
    EXPECT_THROW(cancel.Import(missing), Exception);
    EXPECT_FALSE(SystemRec.Transparent);
    EXPECT_DOUBLE_EQ(PanelRec.DX, before.DX);
}

// The document's route: the panel goes in through the setter, the LDF name is
// made of the panel's position and stays inside the HKN file's folder.
TEST_F(HknImportTest, DocumentRouteNamesAFileInsideTheFolder) {
    namespace fs = std::filesystem;
    fs::create_directories(Path("in"));
    fs::copy_file(Data("hkn_v100.hkn"), Path("in/job 1.hkn"));
    // Each character unfit for a name becomes an underscore: "../../x" has six of them before the
    // x and gives "______x". The third panel, number 3, is stored as 3.LDF.
    struct Case {
        int pick;
        const char* name;
    } const cases[] = {{0, "______x.LDF"}, {1, "a_b_c_1.LDF"}, {2, "3.LDF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto old = SetCurrentImporter(std::make_shared<THKNImport>([&](THknParser&) { return c.pick; }));
        TSelkDoc doc;
        doc.Files().LoadFromFile(Path("in/job 1.hkn"));
        // The importer is global, so the former one goes back as soon as the file is loaded,
        // before any check.
        SetCurrentImporter(old);
        // The folder is named after the HKN file with its blank replaced, "job 1" becoming
        // "job_1", and lies beside that file.
        EXPECT_EQ(doc.Files().AktFile(), Path("in/job_1/") + c.name);
        EXPECT_TRUE(fs::is_directory(Path("in/job_1")));
        EXPECT_EQ(doc.ItemPlatte()->Nr, c.pick + 1);
        EXPECT_FALSE(doc.Modified());
    }
    // Taken literally, "../../x" from in/job_1 would climb two folders and land here, so neither
    // name may exist.
    EXPECT_FALSE(fs::exists(Path("x.LDF")));
    EXPECT_FALSE(fs::exists(Path("x")));
}

// A file that holds no panel is said to hold none, with its name; the picker
// is not asked and the document keeps what it had.
TEST_F(HknImportTest, AFileWithoutAPanelIsNamed) {
    std::string whole;
    ASSERT_TRUE(ReadExistingFile(Data("hkn_v100.hkn"), whole, -1));
    // The last case cuts three characters into this tag. Its file keeps everything up to the first
    // panel and ends in "[PA", which opens no section.
    const size_t firstPanel = whole.find("[PANEL_1]");
    ASSERT_NE(firstPanel, std::string::npos);
    const std::string noise = test::RandomBytes(4096, 7);
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
    } kCases[] = {
        {"zeros", "zeros.hkn", std::string(4096, '\0')},
        {"random bytes", "noise.hkn", noise},
        {"plain text", "letter.hkn", "Dear customer,\r\nthe cabinet follows.\r\n"},
        {"a file cut before its first panel", "cut.hkn", whole.substr(0, firstPanel + 3)},
    };
    bool asked = false;
    // The answer 0 picks the first panel, so the good file below loads through this same importer.
    auto old = SetCurrentImporter(std::make_shared<THKNImport>([&](THknParser&) {
        asked = true;
        return 0;
    }));
    TSelkDoc doc;
    doc.Files().LoadFromFile(Data("hkn_v100.hkn"));
    const std::string kept = doc.Files().AktFile();
    // The later checks compare against this name, so it must not be empty to begin with.
    ASSERT_FALSE(kept.empty());
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Write(c.file, c.bytes);
        // Loading the good file has already set the flag, so it is cleared before each case.
        asked = false;
        try {
            doc.Files().LoadFromFile(Path(c.file));
            ADD_FAILURE() << "taken as a choice of nothing";
        } catch (const Exception& e) {
            // The message must hold the full path, not just some error text.
            EXPECT_NE(std::string(e.what()).find(Path(c.file)), std::string::npos) << e.what();
        }
        EXPECT_FALSE(asked);
        EXPECT_EQ(doc.Files().AktFile(), kept);
    }
    SetCurrentImporter(old);
}

}  // namespace
}  // namespace kv
