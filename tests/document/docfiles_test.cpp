// Loading, inserting and saving by extension: the native file and its side
// files, the exchange formats through their installed readers, and loads that
// fail without touching the document.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>

#include <fstream>

#include "document/docformats.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/refusedfiles.h"
#include "foundation/writeplace.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/typetext.h"
#include "items/undo.h"
#include "tests/document/doc_env.h"
#include "tests/foundation/commandoutput.h"
#include "tests/foundation/seeded.h"

namespace kv::test {
namespace {

using DocFilesTest = DocEnv;

// Extended is narrowed to double so that the gtest comparisons and the literals below work on one
// plain type.
double D(Extended v) { return static_cast<double>(v); }

// A panel 800 x 500 with two cups, one placed by a formula, a parameter and a comment.
void FillSample(TSelkDoc& doc) {
    // The width feeds the formula of the second cup: DX - Rand is 800 - 50 = 750, the position the
    // tests look for.
    doc.ItemPanel()->SetDX(800);
    doc.ItemPanel()->SetDY(500);
    auto* a = new TItemSaugerKreis(nullptr);
    a->SetAktPosition(Vektor(120, 80, 0));
    doc.AddItem(a);
    auto* b = new TItemSaugerKreis(nullptr);
    doc.AddItem(b);
    // The formula names Rand two lines before the parameter is added. It therefore has no final
    // value until RecalcDisplay at the end, which must stay the last step.
    b->Ref()->PosX()->SetExpression("DX - Rand");
    b->Ref()->PosY()->SetExpression("100");
    doc.Params()->Add("Rand=50");
    doc.ItemPlatte()->Comment.Clear();
    doc.ItemPlatte()->Comment.Add("Seitenteil links");
    doc.RecalcDisplay();
}

TEST_F(DocFilesTest, ANativeFileComesBackAsItWasSaved) {
    TSelkDoc doc;
    FillSample(doc);
    // Checks the starting point: if the formula did not give 750 before the save, the 750 expected
    // after loading would say nothing about the file.
    ASSERT_NEAR(D(static_cast<TItemBase*>(doc.ItemPlatte()->Items()->Last())->GetAktPosition().x), 750, 1e-9);
    // Reset so that the 1 expected below can come from the save alone; the same is done before the
    // load.
    SystemRec.LastFilter = 0;
    doc.Files().SaveToFile(Path("Teil.LDF"));
    EXPECT_EQ(doc.Files().AktFile(), Path("Teil.LDF"));
    EXPECT_FALSE(doc.Modified());
    EXPECT_TRUE(doc.Nc().NcInvalid());
    EXPECT_EQ(SystemRec.LastFilter, 1);
    // The length 4 is passed because the literal holds zero bytes; without it the string would end
    // after two bytes and the comparison would fail.
    EXPECT_EQ(Read("Teil.LDF").substr(0, 4), std::string("\xC0\x40\x00\x00", 4));

    TSelkDoc copy;
    // Undo is switched on before the load, so the count of 0 below shows that loading leaves no
    // undo step, not that undo was off.
    copy.SetUseUndo(true);
    SystemRec.LastFilter = 0;
    copy.Files().LoadFromFile(Path("Teil.LDF"));
    EXPECT_EQ(SystemRec.LastFilter, 1);
    EXPECT_EQ(copy.Files().AktFile(), Path("Teil.LDF"));
    EXPECT_FALSE(copy.Modified());
    EXPECT_EQ(copy.UndoList()->Count(), 0);
    // The program name comes from the file name without its folder and extension: Teil.LDF gives
    // Teil.
    EXPECT_EQ(copy.Nc().NCFileName(), "Teil");
    ASSERT_EQ(copy.ItemPlatte()->Items()->Count(), 2);
    EXPECT_EQ(D(copy.ItemPanel()->GetDX()), 800.0);
    EXPECT_EQ(copy.Params()->Values("Rand"), "50");
    EXPECT_EQ(copy.ItemPlatte()->Comment[0], "Seitenteil links");
    auto* b = copy.ItemPlatte()->Items()->Last();
    EXPECT_EQ(b->Ref()->PosX()->Expression(), "DX - Rand");
    EXPECT_NEAR(D(b->GetAktPosition().x), 750, 1e-9);  // the loaded program evaluates through the document
    // Changing the width shows that the formula itself came back and not just its last result:
    // 1000 - 50 = 950, where a stored number would stay at 750.
    copy.ItemPanel()->SetDX(1000);
    copy.RecalcDisplay();
    EXPECT_NEAR(D(b->GetAktPosition().x), 950, 1e-9);
}

// Every string of the native file comes back as typed, in any language: DIN
// lines, a text item, variables, the panel's names and comment.
TEST_F(DocFilesTest, EveryLetterOfTheNativeFileComesBackAsTyped) {
    const std::string czech = "; Sk\u0159\u00ED\u0148 \u2013 lev\u00E1 strana";          // ; Skříň – levá strana
    const std::string russian = "; \u0428\u043A\u0430\u0444 \u043B\u0435\u0432\u044B\u0439";  // ; Шкаф левый
    // Mixes letters that no single 8-bit code page holds together, a character beyond the 16-bit
    // range, and forms that case folding or normalization would change. The final e and its
    // combining accent are two code points and must not come back as one.
    const std::string mixed = "\u0160uplík \u03A3\u03C3\u03C2 \u0130\u0131 \U0001F600 \uFF2B e\u0301";
    TSelkDoc doc;
    FillSample(doc);
    auto* din = new TItemDIN(nullptr);
    din->Lines.Add(czech);
    din->Lines.Add(russian);
    doc.AddItem(din);
    auto* text = new TItemText(nullptr);
    text->Text()->SetValue(mixed);
    doc.AddItem(text);
    // The two names differ in their last letter alone. An encoding that replaced both letters by
    // the same substitute would turn them into one name, and one of the values would be lost.
    doc.Params()->Add("d\u00E9lka_\u010D=1");
    doc.Params()->Add("d\u00E9lka_\u0159=2");
    doc.ItemPlatte()->Name = "Sk\u0159\u00ED\u0148";
    doc.ItemPlatte()->Comment.Clear();
    doc.ItemPlatte()->Comment.Add("\u041F\u043E\u043B\u043A\u0430");
    doc.Files().SaveToFile(Path("Teil.LDF"));

    TSelkDoc copy;
    copy.Files().LoadFromFile(Path("Teil.LDF"));
    TItemDIN* d = nullptr;
    TItemText* t = nullptr;
    // The panel holds the two cups of the sample as well, so the DIN item and the text are found
    // by their type instead of by position.
    for (int i = 0; i < copy.ItemPlatte()->Items()->Count(); ++i) {
        TItemBase* item = copy.ItemPlatte()->Items()->Nth(i);
        if (auto* x = dynamic_cast<TItemDIN*>(item)) d = x;
        if (auto* x = dynamic_cast<TItemText*>(item)) t = x;
    }
    // Stops here if either item is missing, because the lines below dereference both pointers.
    ASSERT_TRUE(d && t);
    ASSERT_EQ(d->Lines.Count(), 2);
    EXPECT_EQ(d->Lines[0], czech);
    EXPECT_EQ(d->Lines[1], russian);
    EXPECT_EQ(t->Text()->GetValue(), mixed);
    // two variables, not one
    EXPECT_EQ(copy.Params()->Values("d\u00E9lka_\u010D"), "1");
    EXPECT_EQ(copy.Params()->Values("d\u00E9lka_\u0159"), "2");
    EXPECT_EQ(copy.ItemPlatte()->Name, "Sk\u0159\u00ED\u0148");
    EXPECT_EQ(copy.ItemPlatte()->ShortComment(), "\u041F\u043E\u043B\u043A\u0430");
}

// The name has no extension at the start. SaveLDFFile and LoadLDFFile complete it to PART.LDF,
// while LoadFromFile takes the name as it stands and refuses it.
TEST_F(DocFilesTest, TheNativeLoaderAddsTheExtensionTheDispatchNeeds) {
    TSelkDoc doc;
    FillSample(doc);
    doc.Files().SaveLDFFile(Path("PART"));  // forced to LDF
    TSelkDoc a;
    a.Files().LoadLDFFile(Path("PART"), false, false);
    EXPECT_EQ(a.Files().AktFile(), Path("PART.LDF"));
    EXPECT_EQ(a.ItemPlatte()->Items()->Count(), 2);
    TSelkDoc b;
    EXPECT_THROW(b.Files().LoadFromFile(Path("PART")), EDocumentError);
}

// One load that must fail. The bytes are borrowed, so whatever they point to has to outlive the
// table.
struct FailCase {
    const char* what;
    const char* file;   // relative to the test folder
    const char* bytes;  // written first when not null
    // Kept apart from the bytes because these can hold zeros, where a length taken by strlen would
    // stop too early.
    size_t size;
};

// Bytes of a file that is the right size for the cipher but holds garbage.
const char kGarbage[] = "\xC0\x40\x00\x00" "0123456789abcdef" "0123456789abcdef0123456789abcdef";

// Each case tries a load and then an insert on one and the same document, so a trace left by one
// failure would also show up in the cases after it.
TEST_F(DocFilesTest, AFailedLoadLeavesTheDocumentAndItsUndoList) {
    {
        TSelkDoc sample;
        FillSample(sample);
        sample.Files().SaveToFile(Path("good.LDF"));
    }
    std::string good = Read("good.LDF");
    // Has a name of its own because the table keeps a pointer into it; a temporary would be gone
    // before the loop reads it.
    const std::string truncated = good.substr(0, good.size() - 7);
    // A null in the bytes column means that the file is not created, while an empty string creates
    // a file of zero bytes. For kGarbage, sizeof minus 1 leaves off the closing zero: 4 + 16 + 32
    // = 52 bytes.
    const FailCase cases[] = {
        {"a missing native file", "nope.LDF", nullptr, 0},
        {"a cipher that does not decode", "garbage.LDF", kGarbage, sizeof(kGarbage) - 1},
        {"a truncated native file", "cut.LDF", truncated.data(), truncated.size()},
        {"an empty native file", "empty.LDF", "", 0},
        {"a panel list", "list.FLA", "x", 1},
        {"a CNC file", "prog.CNC", "x", 1},
        {"a CSV file", "parts.CSV", "x", 1},
        {"an unknown extension", "notes.TXT", "x", 1},
        {"no extension at all", "PART", "x", 1},
        {"a DXF drawing without a DXF reader", "drawing.DXF", "0\r\nEOF\r\n", 9},
        {"an HKN file without an importer", "list.HKN", "[HEADER]\r\n", 10},
        {"a KRV file without its importer", "prog.KRV", "G0 X0\r\n", 7},
        {"a missing DXF drawing", "missing.DXF", nullptr, 0},
    };
    TSelkDoc doc;
    // Undo has to be on before the sample is filled in, so that there are steps a failed load
    // could lose.
    doc.SetUseUndo(true);
    FillSample(doc);
    doc.Files().SetAktFile("kept.LDF");
    // Set because a successful load clears the flag; if a failing load cleared it too, the check
    // in the loop would notice.
    doc.SetModified(true);
    const int undo = doc.UndoList()->Count();
    ASSERT_GT(undo, 0);
    // The address is kept to show that the panel is still the same object and was not replaced by
    // an equal one.
    TItemPlatte* platte = doc.ItemPlatte();
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes) WriteFileAtomic(Path(c.file), std::string(c.bytes, c.size));
        EXPECT_THROW(doc.Files().LoadFromFile(Path(c.file)), Exception);
        EXPECT_EQ(doc.ItemPlatte(), platte);
        EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
        EXPECT_EQ(doc.Files().AktFile(), "kept.LDF");
        EXPECT_TRUE(doc.Modified());
        EXPECT_EQ(doc.UndoList()->Count(), undo);
        EXPECT_EQ(D(doc.ItemPanel()->GetDX()), 800.0);
        // Inserting takes its own way into the document, so it is tried with the same file. The
        // unchanged undo count also rules out an empty step left behind by the failure.
        EXPECT_THROW(doc.Files().InsertFromFile(Path(c.file), true), Exception);
        EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
        EXPECT_EQ(doc.UndoList()->Count(), undo);
    }
}

// A panel file that does not read is named, and what is wrong with it is said
// in the operator's words; the reader's own message goes to the error log.
TEST_F(DocFilesTest, ADamagedPanelFileIsNamedAndSaidInWords) {
    {
        TSelkDoc sample;
        FillSample(sample);
        sample.Files().SaveToFile(Path("good.LDF"));
    }
    const std::string good = Read("good.LDF");
    // The first four bytes are overwritten next. The replacement is given its length of 4 because
    // of its zeros; cut at the first zero it would be two bytes, and the data would shrink from
    // 4096 to 4094.
    std::string noise = RandomBytes(4096, 8);
    noise.replace(0, 4, std::string("\x02\x10\x00\x00", 4));  // a plain image whose first record has no class
    // Unlike FailCase, this table owns its bytes as strings, so its entries can be built from
    // temporaries.
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
        const char* reason;  // the key of the words the message ends with
        const char* logged;  // what the log keeps of the reader's message
    } kCases[] = {
        {"zeros", "zeros.LDF", std::string(4096, '\0'), "panel_file_unknown_item", "invalid type ID 0"},
        {"random bytes", "noise.LDF", noise, "panel_file_unknown_item", "unknown item type"},
        {"a cipher that does not decode", "garbage.LDF", std::string(kGarbage, sizeof(kGarbage) - 1),
         "panel_file_wrong_format", "Invalid file format"},
        {"a file cut short", "cut.LDF", good.substr(0, good.size() - 7), "panel_file_wrong_format",
         "Invalid file format"},
        {"an image that ends early", "short.LDF", std::string("\x02\x10\x00\x00\x13\x00", 6),
         "panel_file_cut_short", "Stream read error"},
    };
    TSelkDoc doc;
    FillSample(doc);
    doc.Files().SetAktFile("kept.LDF");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Write(c.file, c.bytes);
        // If the lookup gave back the key itself, the search further down would look for the key
        // instead of for the operator's words.
        ASSERT_NE(GetString(c.reason), c.reason) << "the language file has the words";
        // The exception is caught by hand because its text is examined: it must hold the full path
        // and the words, but neither the reader's message nor the name of a source file.
        try {
            doc.Files().LoadFromFile(Path(c.file));
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find(Path(c.file)), std::string::npos) << text;
            EXPECT_NE(text.find(GetString(c.reason)), std::string::npos) << text;
            EXPECT_EQ(text.find(c.logged), std::string::npos) << text;
            EXPECT_EQ(text.find(".cpp"), std::string::npos) << text;
        }
        // The log gathers the entries of all cases, so the path followed by a colon is what ties
        // an entry to the current file; every case has a file name of its own.
        std::string log;
        ReadExistingFile(ExceptLogFileName(), log, -1);
        EXPECT_NE(log.find(Path(c.file) + ": "), std::string::npos);
        EXPECT_NE(log.find(c.logged), std::string::npos);
        EXPECT_EQ(doc.Files().AktFile(), "kept.LDF");
        EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    }
}

// A file refused for what it holds is refused like a file refused for its
// bytes: no save writes over it in this session, and it stays as it was.
TEST_F(DocFilesTest, APanelFileRefusedForItsContentIsNotWrittenOver) {
    // The record of refused files belongs to the session and not to a document. It is cleared here
    // and again at the end, so that neither earlier tests nor later ones are affected by it.
    ClearRefusedFiles();
    {
        TSelkDoc sample;
        FillSample(sample);
        sample.Files().SaveToFile(Path("good.LDF"));
    }
    const std::string good = Read("good.LDF");
    // Both files fail on their content: the first keeps the beginning of a real panel file and
    // loses the second half, the second is plain text under the native extension.
    const struct {
        const char* what;
        const char* file;
        std::string bytes;
    } kCases[] = {
        {"a panel file cut in half", "half.LDF", good.substr(0, good.size() / 2)},
        {"a text file named .LDF", "text.LDF", "Dies ist ein Brief.\r\nKein Teil.\r\n"},
    };
    TSelkDoc doc;
    FillSample(doc);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Write(c.file, c.bytes);
        EXPECT_THROW(doc.Files().LoadFromFile(Path(c.file)), EDocumentError);
        try {
            // Saving goes to the very path whose load has just failed. The document itself is
            // sound, so the refusal must come from the record of that path.
            doc.Files().SaveToFile(Path(c.file));
            ADD_FAILURE() << "written over";
        } catch (const EWriteRefused& e) {
            // The reason is checked as well, because a write refused on other grounds would raise
            // the same exception type.
            EXPECT_EQ(e.Why(), TWriteRefusal::RefusedAtLoad) << e.what();
        }
        // Compares the file byte for byte, so a save that emptied or shortened it before refusing
        // would be noticed.
        EXPECT_EQ(Read(c.file), c.bytes);
    }
    // a file the user mended by hand and read soundly again is no longer refused
    std::ofstream(Path("half.LDF"), std::ios::binary | std::ios::trunc) << good;
    // The stream above is a temporary and closes at the end of its statement, so the whole file is
    // on disk by now. This successful load is what lifts the refusal and lets the save below
    // through.
    doc.Files().LoadFromFile(Path("half.LDF"));
    doc.SetModified(true);
    EXPECT_NO_THROW(doc.Files().SaveToFile(Path("half.LDF")));
    ClearRefusedFiles();
}

TEST_F(DocFilesTest, UnsupportedFormatsAreUnknownFileTypes) {
    TSelkDoc doc;
    // The last name has an extension that stands for no format at all. It must end in the same
    // message as the three before it.
    for (const char* f : {"a.FLA", "a.CNC", "a.CSV", "a.XYZ"}) {
        SCOPED_TRACE(f);
        WriteFileAtomic(Path(f), "x");
        try {
            doc.Files().LoadFromFile(Path(f));
            ADD_FAILURE() << "loaded";
        } catch (const EDocumentError& e) {
            EXPECT_EQ(e.Message(), GetString("unknown_filetype"));
        }
    }
    // HKN files can be imported but not saved, so the save is refused as well.
    EXPECT_THROW(doc.Files().SaveToFile(Path("a.HKN")), EDocumentError);
    // The preview question is answered from the name, whatever the case of its extension; none of
    // these files is created here.
    EXPECT_TRUE(TDocFiles::CanPreview("x.ldf"));
    EXPECT_TRUE(TDocFiles::CanPreview("x.Dxf"));
    EXPECT_FALSE(TDocFiles::CanPreview("x.HKN"));
}

// The part and the document are given overlapping parameters and comments, so that each merging
// rule has one visible result. The second insert runs on the document as the undo has left it.
TEST_F(DocFilesTest, InsertingMergesParametersAndComments) {
    {
        TSelkDoc part;
        FillSample(part);
        // Drops Rand=50 of the sample, leaving A=5 and B=7 to meet the document's own A and B.
        part.Params()->Clear();
        part.Params()->Add("A=5");
        part.Params()->Add("B=7");
        part.Files().SaveToFile(Path("insert.LDF"));
    }
    TSelkDoc doc;
    doc.SetUseUndo(true);
    // A exists without a value and is filled in with 5 by the insert. B already has the value 3
    // and keeps it against the 7 of the part.
    doc.Params()->Add("A=");
    doc.Params()->Add("B=3");
    doc.ItemPlatte()->Comment.Clear();
    doc.ItemPlatte()->Comment.Add("Vorspann");
    // The same line as the sample's comment. It must not be added a second time, so the count
    // stays at 2.
    doc.ItemPlatte()->Comment.Add("Seitenteil links");
    doc.Files().SetAktFile("mine.LDF");
    // Read before the insert, because this document keeps the width of a new panel while the
    // inserted part is 800 wide.
    const double dx = D(doc.ItemPanel()->GetDX());
    // With false the two cups are added one by one; with true, further down, they arrive inside
    // one group.
    doc.Files().InsertFromFile(Path("insert.LDF"), false);
    EXPECT_EQ(doc.Params()->Values("A"), "5");
    EXPECT_EQ(doc.Params()->Values("B"), "3");
    EXPECT_EQ(doc.ItemPlatte()->Comment.Count(), 2);  // its comment was already there
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    EXPECT_EQ(doc.Files().AktFile(), "mine.LDF");
    EXPECT_EQ(D(doc.ItemPanel()->GetDX()), dx);  // the document keeps its own panel
    EXPECT_EQ(doc.UndoList()->Count(), 1);          // one step
    // One undo has to take out both cups, which also gives the next insert an empty item list to
    // start from.
    doc.Undo();
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 0);

    doc.Files().InsertFromFile(Path("insert.LDF"), true);
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    auto* g = dynamic_cast<TItemGruppe*>(doc.ItemPlatte()->Items()->First());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Count(), 2);
}

TEST_F(DocFilesTest, TheParameterFileListsCommentAndParameters) {
    SystemRec.AutoCreatePRM = true;
    TSelkDoc doc;
    // Empties the comment so that the expected text below does not depend on what a new panel
    // starts with.
    doc.ItemPlatte()->Comment.Clear();
    doc.Files().SaveToFile(Path("PART.LDF"));
    // Both section headings and the blank line between them are written even when there is nothing
    // to list.
    EXPECT_EQ(Read("PART.PRM"), "[COMMENT]\r\n\r\n[PARAMS]\r\n");
    FillSample(doc);
    // The document holds the umlaut as the two UTF-8 bytes C3 BC. The side file holds it as the
    // single byte FC, its code in Windows-1252.
    doc.ItemPlatte()->Comment.Add("Kante f\xC3\xBCr oben");
    doc.Files().SaveToFile(Path("PART.LDF"));
    // The second save replaces the side file as a whole; appended text would leave the empty
    // sections of the first save in front.
    EXPECT_EQ(Read("PART.PRM"), "[COMMENT]\r\nSeitenteil links\r\nKante f\xFCr oben\r\n\r\n[PARAMS]\r\nRand=50\r\n");
    // The side file follows the case of the extension: .ldf gives .prm, .LDF gives .PRM. This
    // matters on file systems that tell the two apart.
    doc.Files().SaveToFile(Path("lower.ldf"));
    EXPECT_TRUE(FileExists(Path("lower.prm")));
}

TEST_F(DocFilesTest, AFailedSaveKeepsTheFileNameAndTheModifiedFlag) {
    TSelkDoc doc;
    FillSample(doc);
    doc.Files().SetAktFile("before.LDF");
    doc.SetModified(true);
    // A directory under the target name makes the write fail whatever rights the test runs with,
    // which a read-only file would not ensure.
    std::filesystem::create_directories(Path("dir.LDF"));
    EXPECT_THROW(doc.Files().SaveToFile(Path("dir.LDF")), Exception);
    EXPECT_EQ(doc.Files().AktFile(), "before.LDF");
    EXPECT_TRUE(doc.Modified());
    // A side file that cannot be written fails the save; the old side file stays whole.
    SystemRec.AutoCreatePRM = true;
    // This save succeeds and changes the current file to side.LDF, which is why the name is set
    // back before the next failure is tried.
    doc.Files().SaveToFile(Path("side.LDF"));
    const std::string prm = Read("side.PRM");
    // Here the obstacle stands in the way of the side file alone: side2.LDF has a free path, and
    // the save must still fail as a whole.
    std::filesystem::create_directories(Path("side2.PRM"));
    doc.Files().SetAktFile("before.LDF");
    EXPECT_THROW(doc.Files().SaveToFile(Path("side2.LDF")), Exception);
    EXPECT_EQ(doc.Files().AktFile(), "before.LDF");
    EXPECT_EQ(Read("side.PRM"), prm);
}

// --- exchange formats through their readers ---------------------------------------------------

struct FormatScope {
    // The readers are installed for the whole process, and the tests install lambdas that refer to
    // their own local variables. Removing them in a destructor also covers a test that an ASSERT
    // ends early.
    ~FormatScope() {
        SetDxfPanelLoader(0, nullptr);
        SetDxfPanelLoader(1, nullptr);
        SetDxfExporter(nullptr);
        SetKrvImporter(nullptr);
        SetCurrentImporter(nullptr);
    }
};

// Builds what a reader would deliver: a panel of the given width with one cup at a quarter of it,
// so 1200 puts the cup at 300 and 900 puts it at 225. The caller owns the panel.
std::unique_ptr<TItemPlatte> ImportedPanel(double dx, const char* posNr) {
    auto p = std::make_unique<TItemPlatte>(nullptr);
    p->SetSize(dx, 300, 18);
    p->PosNr = posNr;
    // The number serves as the file name when the position text is empty, which gives 12.LDF in
    // the HKN test.
    p->Nr = 12;
    p->Params.Add("Tiefe=8");
    auto* cup = new TItemSaugerKreis(nullptr);
    p->AddElement(cup);
    cup->Ref()->PosX()->SetExpression("DX/4");
    return p;
}

TEST_F(DocFilesTest, ExchangeFormatsGoThroughTheirInstalledReaders) {
    FormatScope scope;
    std::string seen;
    // The first argument is the kind of loader, matched against FDxfType. Kind 1 stays empty on
    // purpose, for the failing load below.
    SetDxfPanelLoader(0, [&](const std::string& f) {
        seen = f;
        return ImportedPanel(1200, "");
    });
    WriteFileAtomic(Path("zeichnung.DXF"), "0\r\nEOF\r\n");
    TSelkDoc doc;
    doc.Files().LoadFromFile(Path("zeichnung.DXF"));
    EXPECT_EQ(seen, Path("zeichnung.DXF"));
    // The remembered filter goes with the format: 1 for the native file, 2 for DXF and 3 for HKN.
    EXPECT_EQ(SystemRec.LastFilter, 2);
    EXPECT_EQ(doc.Files().AktFile(), Path("zeichnung.DXF"));
    EXPECT_FALSE(doc.Modified());
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    // The loaded program evaluates through the document.
    EXPECT_NEAR(D(doc.ItemPlatte()->Items()->First()->GetAktPosition().x), 300, 1e-9);
    FDxfType = 1;
    EXPECT_THROW(doc.Files().LoadFromFile(Path("zeichnung.DXF")), EDocumentError);  // no loader of that kind
    // FDxfType is global and would stay at 1 for whatever loads a drawing later.
    FDxfType = 0;

    std::string written;
    SetDxfExporter([&](TItemPlatte& p, const std::string& f) { written = f; });
    // Set so that the check below can show that an export does not count as a save: the flag
    // stays, and so does the name of the loaded drawing.
    doc.SetModified(true);
    doc.Files().SaveToFile(Path("out.DXF"));
    EXPECT_EQ(written, Path("out.DXF"));
    EXPECT_EQ(doc.Files().AktFile(), Path("zeichnung.DXF"));
    EXPECT_TRUE(doc.Modified());

    SetKrvImporter([&](const std::string&) { return ImportedPanel(700, ""); });
    WriteFileAtomic(Path("alpha.KRV"), "G0\r\n");
    doc.Files().InsertFromFile(Path("alpha.KRV"), false);  // a KRV insert always makes a group
    // The cup from the drawing plus one group; the false passed above did not keep the KRV content
    // ungrouped.
    ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 2);
    EXPECT_NE(dynamic_cast<TItemGruppe*>(doc.ItemPlatte()->Items()->Last()), nullptr);
    EXPECT_EQ(doc.Params()->Values("Tiefe"), "8");
}

struct FakeImporter : IImporter {
    std::string posNr;
    std::unique_ptr<TItemPlatte> Import(std::string& fileName) override {
        // A null panel stands for an import that was broken off, which is a different outcome from
        // an exception.
        if (posNr == "cancel") return nullptr;
        return ImportedPanel(900, posNr.c_str());
    }
};

TEST_F(DocFilesTest, AnHknImportNamesItsFileAfterThePanelPosition) {
    FormatScope scope;
    // The test keeps its own pointer to the installed importer so that it can change posNr between
    // the loads.
    auto importer = std::make_shared<FakeImporter>();
    SetCurrentImporter(importer);
    std::filesystem::create_directories(Path("hkn"));
    WriteFileAtomic(Path("hkn/Auftrag 7.HKN"), "[HEADER]\r\n");
    // Slash, colon, dot and backslash each become one underscore. The two dots and the backslash,
    // twice over, make six of them, so the name cannot lead out of the import folder. An empty
    // position falls back to the panel number 12.
    struct Case {
        const char* posNr;
        const char* file;
    } cases[] = {{"A/B:C.1", "A_B_C_1.LDF"}, {"..\\..\\etc", "______etc.LDF"}, {"", "12.LDF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posNr);
        importer->posNr = c.posNr;
        TSelkDoc doc;
        doc.Files().LoadFromFile(Path("hkn/Auftrag 7.HKN"));
        // The panel gets a folder of its own beside the import file, named after it with the space
        // turned into an underscore. The load creates that folder.
        EXPECT_EQ(doc.Files().AktFile(), Path("hkn/Auftrag_7/") + c.file);
        EXPECT_TRUE(std::filesystem::is_directory(Path("hkn/Auftrag_7")));
        EXPECT_EQ(SystemRec.LastFilter, 3);
        ASSERT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
        EXPECT_NEAR(D(doc.ItemPlatte()->Items()->First()->GetAktPosition().x), 225, 1e-9);
    }
    importer->posNr = "cancel";
    TSelkDoc doc;
    doc.SetUseUndo(true);
    doc.AddItem(new TItemSaugerKreis(nullptr));
    // A cancelled import returns without an exception and leaves the document alone: the one cup
    // and the one undo step from adding it are still there.
    doc.Files().LoadFromFile(Path("hkn/Auftrag 7.HKN"));
    EXPECT_EQ(doc.ItemPlatte()->Items()->Count(), 1);
    EXPECT_EQ(doc.UndoList()->Count(), 1);
}

// --- the preview picture ----------------------------------------------------------------------

QJsonObject ReadEmf(const std::string& file) {
    // Error output is merged into the result. If the script fails, the text is not valid JSON, the
    // parsed document is null and the object empty, which the caller checks first.
    const std::string out = CommandOutput("python3 '" KV_SOURCE_DIR "/tools/emf_reader.py' check '" + file + "' 2>&1");
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
}

TEST_F(DocFilesTest, ThePreviewPictureReadsBackWithAnOutsideReader) {
    // Without a Python interpreter the outside reader cannot run, so the test is skipped instead
    // of failing.
    if (std::system("python3 -c 'import struct, json' > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    SystemRec.AutoCreateEMF = true;
    VersionText = "Version 1.2.3";
    TSelkDoc doc;
    FillSample(doc);
    doc.PanelChanged();
    doc.Files().SaveToFile(Path("Bild.LDF"));
    const QJsonObject emf = ReadEmf(Path("Bild.EMF"));
    ASSERT_FALSE(emf.isEmpty());
    EXPECT_TRUE(emf["problems"].toArray().isEmpty()) << QJsonDocument(emf["problems"].toArray()).toJson().toStdString();
    const QJsonArray desc = emf["description"].toArray();
    // The description has two parts, the program with its version and the full path of the panel
    // file, and their order is fixed.
    ASSERT_EQ(desc.size(), 2);
    EXPECT_EQ(desc[0].toString().toStdString(), "Korvane Version 1.2.3");
    EXPECT_EQ(desc[1].toString().toStdString(), Path("Bild.LDF"));
    EXPECT_EQ(emf["device"].toArray()[0].toInt(), 640);
    EXPECT_EQ(emf["device"].toArray()[1].toInt(), 480);
    // The background first: a solid brush of the background colour over the whole picture.
    const QJsonArray brushes = emf["brushes"].toArray();
    ASSERT_FALSE(brushes.isEmpty());
    // A grey with the same value in all three channels, so the check does not depend on whether
    // red or blue is stored first.
    EXPECT_EQ(brushes[0].toObject()["color"].toInt(), 0xC0C0C0);
    const QJsonArray bounds = emf["bounds"].toArray();
    EXPECT_EQ(bounds[0].toInt(), 0);
    EXPECT_EQ(bounds[1].toInt(), 0);
    // The bounds include their last pixel: a width of 640 ends at 639 and a height of 480 at 479.
    EXPECT_EQ(bounds[2].toInt(), 639);
    EXPECT_EQ(bounds[3].toInt(), 479);
    // Then the panel: its outline as lines inside the picture.
    const QJsonObject counts = emf["counts"].toObject();
    // Four lines are the least a rectangular outline needs; the count is left open upwards because
    // the items on the panel can add lines.
    EXPECT_GE(counts["LINETO"].toInt(), 4);
    EXPECT_EQ(counts["EOF"].toInt(), 1);
    EXPECT_EQ(counts["HEADER"].toInt(), 1);
    EXPECT_EQ(emf["bytes"].toInt(), emf["size"].toInt());
}

}  // namespace
}  // namespace kv::test
