// Scanned barcode lines: the words of a line, the panel file a scanned name may
// stand for (only inside the panel folder), and the picture shown when a panel
// finds no place.
#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <filesystem>

#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "operator/modules/barcodeline.h"
#include "operator/modules/fshowpic.h"
#include "tests/operator/backupfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// Runs a table of scanned lines through ParseBarcodeLine and compares the resulting fields. Words
// that begin with a slash are switches, the others are file names, and a later word of the same
// kind replaces an earlier one: after /x5 /y6 the code is y6. A bare slash, or /X with nothing
// behind it, sets no field.
TEST(BarcodeLine, Words) {
    struct Case {
        const char* line;
        const char* file;
        const char* table;
        const char* x;
        const char* y;
        const char* z;
        const char* code;
        int tableNumber;
    };
    // Values follow the member order of Case. The number is checked apart from the table text
    // because the two can differ: /12 keeps the text 12 but yields number 0.
    const Case cases[] = {
        {"PANEL17 /2", "PANEL17", "2", "", "", "", "", 2},
        {"/X1200 /Y600 P1.LDF", "P1.LDF", "", "1200", "600", "", "", 0},
        {"P1.LDF /X1200 /Y600", "P1.LDF", "", "1200", "600", "", "", 0},
        {"A.LDF  B.LDF\t/Z19 ", "B.LDF", "", "", "", "19", "", 0},  // the last name counts
        {"P1 /DH", "P1", "", "", "", "", "DH", 0},
        {"P1 /Stop3%", "P1", "", "", "", "", "Stop3%", 0},
        {"P1 /x5 /y6", "P1", "", "", "", "", "y6", 0},  // lower case is a code; the last one counts
        {"P1 /12", "P1", "12", "", "", "", "", 0},       // no table 12
        {"P1 /1a", "P1", "1a", "", "", "", "", 0},
        {"/ P1 /", "P1", "", "", "", "", "", 0},
        {"/X", "", "", "", "", "", "", 0},
        {"   ", "", "", "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const TBarcodeLine w = ParseBarcodeLine(c.line);
        EXPECT_EQ(w.FileName, c.file);
        EXPECT_EQ(w.Table, c.table);
        EXPECT_EQ(w.SizeX, c.x);
        EXPECT_EQ(w.SizeY, c.y);
        EXPECT_EQ(w.SizeZ, c.z);
        EXPECT_EQ(w.Code, c.code);
        EXPECT_EQ(w.TableNumber(), c.tableNumber);
    }
}

using BarcodeFile = Installation;

// Each name is either resolved to a path below the panel folder or refused with EInOutError, with
// dxf passed as the default extension. A name need not belong to an existing file: x.txt comes
// back as x.txt.dxf, which nothing here creates.
TEST_F(BarcodeFile, NamesStayInsideThePanelFolder) {
    namespace fs = std::filesystem;
    // The file really exists beside ldf, so a refusal below cannot be put down to a missing file.
    Put("outside/evil.LDF", "not a panel of ours");
    Put("ldf/PANEL17.dxf", "0\r\nEOF\r\n");
    // Leads to the folder around BaseDir, so up/korvane/outside/evil.LDF reaches the file above
    // without any ".." in the name.
    fs::create_symlink(outer, base + "/ldf/up");
    fs::create_symlink(base + "/outside/evil.LDF", base + "/ldf/link.LDF");
    // Its target is inside, so it is accepted, and the result keeps the link's own name rather
    // than P1.LDF.
    fs::create_symlink(base + "/ldf/P1.LDF", base + "/ldf/same.LDF");
    struct Case {
        const char* name;
        const char* path;  // below BaseDir; empty: refused
    };
    const Case cases[] = {
        {"P1.LDF", "ldf/P1.LDF"},
        {"p1.ldf", "ldf/P1.LDF"},          // letter case resolved
        {"PANEL17", "ldf/PANEL17.dxf"},    // DefExt added
        {"sub/P2.LDF", "ldf/sub/P2.LDF"},  // folders below are fine
        {"sub\\P2.LDF", "ldf/sub/P2.LDF"},
        {"same.LDF", "ldf/same.LDF"},      // a link that stays inside
        {"x.txt", "ldf/x.txt.dxf"},        // only the known extensions
        {"../outside/evil.LDF", ""},
        {"../x", ""},
        {"sub/../../outside/evil.LDF", ""},
        {"sub/../P1.LDF", ""},  // no ".." at all
        {"/etc/passwd", ""},
        {"\\etc\\passwd", ""},
        {"C:\\x.LDF", ""},
        {"up/korvane/outside/evil.LDF", ""},  // a linked folder out
        {"link.LDF", ""},                      // a linked file out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.path) {
            EXPECT_EQ(BarcodeFileName(c.name, "dxf"), base + "/" + c.path);
        } else {
            EXPECT_THROW(BarcodeFileName(c.name, "dxf"), EInOutError);
        }
    }
}

// A name that leads out of the panel folder is refused in the station's
// language, whichever way it leads out (absolute, "..", a link).
TEST_F(BarcodeFile, ANameOutsideThePanelFolderIsRefusedInTheLanguage) {
    namespace fs = std::filesystem;
    Put("outside/evil.LDF", "not a panel of ours");
    fs::create_symlink(base + "/outside/evil.LDF", base + "/ldf/link.LDF");
    // Both settings outlast the test, so they are kept here and put back at the end for the tests
    // that follow.
    const std::string savedLangDir = LangDir, savedLanguage = ProgramLanguage()->Name;
    LangDir = std::string(KV_SOURCE_DIR) + "/demo/lang";
    // The accented letters are UTF-8 bytes. Where a letter from a to f follows such an escape the
    // literal is split, or the e of "erhalb" would be read as another hex digit.
    struct Case {
        const char* language;
        const char* words;  // UTF-8
    } const cases[] = {
        {"Deutsch", "liegt au\xC3\x9F" "erhalb von"},
        {"English", "lies outside"},
        {"Espanol", "est\xC3\xA1 fuera de"},
        {"Fran\xC3\xA7" "ais", "se trouve hors de"},
        {"Italiano", "si trova fuori da"},
        {"Ceska", "le\xC5\xBE\xC3\xAD mimo"},
    };
    for (const Case& c : cases) {
        ChangeLanguage(c.language);
        for (const char* name : {"/etc/passwd", "../outside/evil.LDF", "link.LDF"}) {
            SCOPED_TRACE(std::string(c.language) + " " + name);
            // Stays empty when nothing is thrown; both searches below then fail, so a name let
            // through cannot pass unnoticed.
            std::string said;
            try {
                BarcodeFileName(name, "dxf");
            } catch (const EInOutError& e) {
                said = e.what();
            }
            // EXPECT and not ASSERT: a mismatch must not leave the function before the language is
            // restored.
            EXPECT_NE(said.find(c.words), std::string::npos) << said;
            EXPECT_NE(said.find(LdfDir), std::string::npos) << said;
        }
    }
    LangDir = savedLangDir;
    ChangeLanguage(savedLanguage);
}

TEST(BarcodeShowPic, ShowsAPictureForItsTime) {
    EnsureApp();
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/NOEDGE.PNG";
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    for (int x = 20; x < 220; ++x) image.setPixel(x, 60, qRgb(200, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString(file)));

    TShowPic form;
    form.Show(dir.path().toStdString() + "/missing.png", 0);
    EXPECT_FALSE(form.isVisible()) << "no file, no picture";

    form.Show(file, 0);
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.size(), QSize(240, 120)) << "sized to its picture";
    EXPECT_FALSE(form.Timer()->isActive()) << "0 ms: until a key";
    SaveGrab(form, "barcode_noedge.png");
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    // sendEvent delivers at once, without the event loop, so the result can be checked on the next
    // line.
    QCoreApplication::sendEvent(&form, &key);
    EXPECT_FALSE(form.isVisible()) << "any key closes it";

    form.Show(file, 50);
    ASSERT_TRUE(form.isVisible());
    // The 50 ms timer can only fire while events are being processed, so a plain sleep here would
    // never see the window close.
    EXPECT_TRUE(PumpUntil([&] { return !form.isVisible(); })) << "closed by its timer";
    form.Show(file, 0);
    form.Close();
    EXPECT_FALSE(form.isVisible());
}

}  // namespace
}  // namespace kv::test
