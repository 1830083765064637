// The user-button palette against its button model: pages, the button cap,
// empty buttons, running a button, page names, "Sichern", the button editor,
// loading and saving palettes, and the folders macros and pictures must lie in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "document/selkdocs.h"
#include "editor/editbtn.h"
#include "editor/palette.h"
#include "editor/userbtnbar.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "items/itemregistry.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Fixture that runs the palette model against a real document and a palette file on disk, with its
// messages and edit reports recorded instead of shown. A test writes INI text with Use, calls
// LoadPages, then drives the model by the calls the bar would make. It checks the model's public
// fields directly, or calls Reread first to check what reached the file. Buttons counts from 0
// while button numbers and sections count from 1, so Page0-1 is Buttons[0].
class PaletteTest : public test::DocEnv {
protected:
    void SetUp() override {
        test::EnsureApp();
        DocEnv::SetUp();
        doc = std::make_unique<TSelkDoc>();
        pal.Doc = doc.get();
        pal.ShowMessage = [this](const std::string& m) { messages.push_back(m); };
        // Both sides must let go: the document drops the item being edited, then the palette
        // releases the button that started it.
        pal.CancelEdit = [this] {
            doc->CancelEdItem();
            pal.ReleaseActive();
        };
        // Keeps the reports in order: true when a button leaves an item being edited, false when
        // nothing is edited after the click.
        pal.OnUserItem = [this](bool editing) { userItems.push_back(editing); };
    }
    void TearDown() override {
        // RunModal is static and outlives the test. Left set, it would call a lambda whose
        // captured locals are gone.
        TEditUserBtn::RunModal = nullptr;
        doc.reset();
        DocEnv::TearDown();
    }
    // A palette file of these lines, used through its own INI object.
    void Use(const std::string& name, const std::string& text) {
        const std::string file = Path(name);
        WriteFileAtomic(file, TTextCoding(TTextKind::IniFile).InCodePage(text).value());  // palettes are Windows-1252 on disk
        // The program's palette: the document reads the buttons from it too.
        UserIni->Open(file, false);
        // The same object as UserIni, not a copy, so it stays usable after Reread and is not freed
        // here.
        ini = UserIni;
    }
    // Opens the same file again, so a value read afterwards has been through the disk and is not
    // just what the model remembers.
    void Reread() { UserIni->Open(UserIni->FileName(), false); }
    int Visible() const {
        int n = 0;
        // Adds each flag as 0 or 1 over the whole array, so a button wrongly left visible beyond
        // the page's count is noticed too.
        for (const auto& b : pal.Buttons) n += b.Visible;
        return n;
    }

    std::unique_ptr<TSelkDoc> doc;
    TMyIniFile* ini = nullptr;
    TUserPalette pal;
    std::vector<std::string> messages;
    std::vector<bool> userItems;
};

TEST_F(PaletteTest, PagesAndButtonsComeFromThePaletteFile) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::string> pages;
        // shown is the page index counted from 0, visible the number of buttons seen on that page.
        int shown, visible;
    };
    // The third case shows page 2 because Last=2, hence its two buttons; page 1 has no caption and
    // gets "Seite 1" from its index. In the fourth, Last=7 lies outside the single page 0, so page
    // 0 is shown. Count=15 ends as 10 because no test code has raised the cap here.
    const Case cases[] = {
        {"no Pages section: one page \"Seite 0\"", "[TItemBase]\r\nSide=0\r\n", {"Seite 0"}, 0, 0},
        {"fifteen buttons shown as ten", "[Pages]\r\nCount=1\r\n[Page0]\r\nCount=15\r\n", {"Seite 0"}, 0, 10},
        {"captions and the last page",
         "[Pages]\r\nCount=3\r\nLast=2\r\n[Page0]\r\nCaption=Bohren\r\n[Page2]\r\nCaption=Spannen\r\nCount=2\r\n",
         {"Bohren", "Seite 1", "Spannen"}, 2, 2},
        {"a last page beyond the pages shows the first", "[Pages]\r\nCount=1\r\nLast=7\r\n", {"Seite 0"}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use("p.pal", c.text);
        pal.LoadPages();
        EXPECT_EQ(pal.Pages, c.pages);
        EXPECT_EQ(pal.ShownPage, c.shown);
        EXPECT_EQ(Visible(), c.visible);
    }
}

TEST_F(PaletteTest, AnEmptyButtonIsShownWithoutCaptionOrPicture) {
    // Itemtype=0 marks an empty button: it still takes its place because Count=2 includes it, but
    // the caption left in its section must not appear. The second button shows that a caption with
    // an umlaut survives the code page.
    Use("p.pal",
        "[Page0]\r\nCount=2\r\n[Page0-1]\r\nItemtype=0\r\nCaption=left over\r\n"
        "[Page0-2]\r\nItemtype=2\r\nCaption=Dübel\r\nHint=8 mm\r\n");
    pal.LoadPages();
    EXPECT_TRUE(pal.Buttons[0].Visible);
    EXPECT_EQ(pal.Buttons[0].Caption, "");
    EXPECT_EQ(pal.Buttons[0].Glyph, "");
    EXPECT_EQ(pal.Buttons[1].Caption, "Dübel");
    EXPECT_EQ(pal.Buttons[1].Hint, "8 mm");
}

TEST_F(PaletteTest, PicturesAndGroupFilesOutsideTheirFoldersAreIgnored) {
    PalBmpDir = Path("bmp");
    fs::create_directories(PalBmpDir);
    WriteFileAtomic(PalBmpDir + "/bohr.bmp", "BM");
    // The file outside really exists, so its glyph is refused for where it lies and not because it
    // is missing.
    WriteFileAtomic(Path("outside.bmp"), "BM");
    // Three ways to name a picture: plainly inside the folder, up and out with a backslash, and by
    // an absolute path. Only the first gives a path; the others leave Glyph empty and the button
    // without a picture.
    Use("p.pal",
        "[Page0]\r\nCount=3\r\n[Page0-1]\r\nItemtype=2\r\nGlyph=bohr.bmp\r\n"
        "[Page0-2]\r\nItemtype=2\r\nGlyph=..\\outside.bmp\r\n"
        "[Page0-3]\r\nItemtype=2\r\nGlyph=" + Path("outside.bmp") + "\r\n");
    pal.LoadPages();
    EXPECT_EQ(pal.Buttons[0].Glyph, PalBmpDir + "/bohr.bmp");
    EXPECT_EQ(pal.Buttons[1].Glyph, "");
    EXPECT_EQ(pal.Buttons[2].Glyph, "");
    // Group files follow the same rule: a path that climbs out and an absolute one both come back
    // as an empty string.
    EXPECT_EQ(PaletteFileInside("../x.ldf", GrpDir, "FileName"), "");
    EXPECT_EQ(PaletteFileInside("/etc/passwd", GrpDir, "FileName"), "");
}

TEST_F(PaletteTest, AButtonCreatesItsItemWithTheStoredParameters) {
    Use("p.pal",
        "[Page0]\r\nCount=2\r\n"
        "[Page0-1]\r\nItemtype=2\r\nAutoOK=1\r\n"
        "[Page0-2]\r\nItemtype=2\r\n");
    // The drilling's parameters as its own INI writer stores them.
    {
        // Both sections get the same position, 123/45, next to the Itemtype already there. The two
        // buttons then differ only in AutoOK, which decides how the click ends.
        TItemBohrung proto(nullptr);
        proto.SetAktPosition(Vektor(123, 45, 0));
        proto.SaveToIni(*ini, "Page0-1");
        proto.SaveToIni(*ini, "Page0-2");
    }
    pal.LoadPages();
    const int before = doc->ItemPlatte()->Items()->Count();
    // The first argument is the button number from 1, the second whether it is now down.
    pal.ButtonClicked(1, true);
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), before + 1) << "AutoOK adds at once";
    auto* added = dynamic_cast<TItemBohrung*>(doc->ItemPlatte()->Items()->Last());
    ASSERT_NE(added, nullptr);
    EXPECT_NEAR(double(added->GetAktPosition().x), 123, 1e-9);
    EXPECT_EQ(pal.ActiveButton, 0) << "nothing is edited: the button is up again";
    // Exactly one report, and it is false: an item added at once never counts as being edited.
    EXPECT_EQ(userItems, std::vector<bool>{false});

    // Without AutoOK the new item stays the document's edited item and the button stays down until
    // the edit ends.
    pal.ButtonClicked(2, true);
    ASSERT_NE(doc->EdItem(), nullptr);
    EXPECT_NEAR(double(doc->EdItem()->GetAktPosition().x), 123, 1e-9);
    EXPECT_EQ(pal.ActiveButton, 2);
    EXPECT_TRUE(pal.Buttons[1].Down);
    EXPECT_EQ(userItems.back(), true);
    // While button 2 of page 0 is active, parameters belong to its own section and not to the
    // class defaults.
    EXPECT_EQ(pal.StoreSection(doc->EdItem()), "Page0-2");
    // The button clicked up again drops the edit.
    pal.ButtonClicked(2, false);
    EXPECT_EQ(doc->EdItem(), nullptr);
    EXPECT_EQ(pal.ActiveButton, 0);
    EXPECT_FALSE(pal.Buttons[1].Down);
}

TEST_F(PaletteTest, SichernWithoutAnActiveButtonWritesTheClassDefaults) {
    Use("p.pal", "[Pages]\r\nCount=1\r\n");
    pal.LoadPages();
    // The item is created through the document and not by a button, so no button is active and
    // StoreParams falls back to the section named after the item's class.
    doc->CreateItem(2);
    ASSERT_NE(doc->EdItem(), nullptr);
    doc->EdItem()->SetAktPosition(Vektor(77, 66, 0));
    pal.StoreParams(doc->EdItem());
    Reread();
    const std::string cls = doc->EdItem()->ClassName();
    EXPECT_TRUE(ini->SectionExists(cls));
    // A new drilling that loads the class section must come up with x = 77, which shows that the
    // defaults can be read back and not only that the section exists.
    TItemBohrung fresh(nullptr);
    fresh.LoadFromIni(*ini, cls);
    EXPECT_NEAR(double(fresh.GetAktPosition().x), 77, 1e-9);
}

TEST_F(PaletteTest, MacrosRunOnlyFromTheConfigurationAndGroupFolders) {
    WriteFileAtomic(ConfDir + "/Hello.pas", "begin end.\r\n");
    WriteFileAtomic(Path("Evil.pas"), "begin end.\r\n");
    fs::create_directories(GrpDir);
    // The link's name lies inside the group folder but its target does not, so checking the name
    // alone would let it through.
    fs::create_symlink(Path("Evil.pas"), GrpDir + "/Link.pas");
    // The answer is the resolved path, so the expected value has to be resolved as well.
    EXPECT_EQ(MacroScriptPath("Hello.pas"), ResolvePath(ConfDir + "/Hello.pas"));
    struct Refused {
        const char* what;
        std::string macro;
    };
    const Refused refused[] = {{"absolute", Path("Evil.pas")},
                               {"up and out", "../Evil.pas"},
                               {"a link out of the group folder", "Link.pas"},
                               {"missing", "Nothing.pas"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(MacroScriptPath(r.macro), "");
        Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=" + r.macro + "\r\n");
        pal.LoadPages();
        // A refused macro is still named in the hint as it was written, so the operator can see
        // which one the button wants. The click then throws, and the button must not stay active.
        EXPECT_NE(pal.Buttons[0].Hint.find(r.macro), std::string::npos) << "the hint names the macro";
        EXPECT_THROW(pal.ButtonClicked(1, true), Exception);
        EXPECT_EQ(pal.ActiveButton, 0);
    }
    Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=-2\r\nHint=Gruss\r\nMakroName=Hello.pas\r\n");
    pal.LoadPages();
    // For an accepted macro the hint is the button's own text, a line break and the resolved path.
    EXPECT_EQ(pal.Buttons[0].Hint, "Gruss\n" + ResolvePath(ConfDir + "/Hello.pas"));
    EXPECT_NO_THROW(pal.ButtonClicked(1, true));
}

// A button's macro file runs in an engine of its own that goes when the macro
// ends: an object the macro put into a stop's slot is the stop's, freed once.
TEST_F(PaletteTest, AMacroButtonsObjectInAStopsSlotIsFreedOnce) {
    RegisterScriptBindings(ScriptRegistry::Global());  // as the program starts
    // L is held twice, by the script variable and by slot 1, while the list in slot 2 has no
    // variable at all. L.Free must raise, and the except branch sets Behalten to 1 as the sign of
    // it.
    WriteFileAtomic(ConfDir + "/Anschlag.pas",
                    "var A, L;\r\nbegin\r\n"
                    "  A := TAnschlag.Create(TEdgeRec);\r\n"
                    "  L := TStringList.Create;\r\n"
                    "  A.Platte[1] := L;\r\n"
                    "  A.Platte[2] := TStringList.Create;\r\n"
                    "  try L.Free; except SelkDoc.Variable['Behalten'] := 1; end;\r\n"
                    "end.\r\n");
    Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=Anschlag.pas\r\n");
    pal.LoadPages();
    // The second run starts after the first engine has gone, so damage left by the first can show.
    // Behalten is set back to 0 each time, so a 1 comes from this run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        doc->Formulas().SetVariable("Behalten", 0);
        EXPECT_NO_THROW(pal.ButtonClicked(1, true));
        EXPECT_EQ(static_cast<double>(doc->Formulas().Variable("Behalten")), 1.0)
            << "the script cannot free what the stop holds";
        EXPECT_EQ(pal.ActiveButton, 0);
    }
}

// The four ways a button's macro crashed the station: an object already in a
// stop's slot handed to a contour, a list, an undo list and the document's undo
// list; one undo record pushed twice; groups and item lists given themselves,
// each other and the document's panel program and panel; a list read after its
// item went. Each is refused (or reads nil), and the macro's engine, the next
// button and the document free every object once.
TEST_F(PaletteTest, AMacroButtonCanHandOnlyItsOwnObjectsAndReadsNoFreedParent) {
    RegisterScriptBindings(ScriptRegistry::Global());
    // Each line has to raise at its last call that hands an object over. In the line ending with
    // G.Free that call is AddElement, so G.Free is not reached and G is left for the engine to
    // free.
    const char* const refusals[] = {
        "X := TGerade.Create; A.Platte[1] := X; K := TKontur.Create; K.AddElement(X);",
        "X := TRefNode.Create; A.Platte[1] := X; X.AppendTo(TRefList.Create);",
        "X := TUndoGroup.Create; A.Platte[1] := X; U := TUndoList.Create; U.Push(X);",
        "X := TUndoGroup.Create; A.Platte[1] := X; SelkDoc.UndoList.Push(X);",
        "U := TUndoList.Create; X := TUndoGroup.Create; U.Push(X); U.Push(X);",
        "U := TUndoList.Create; X := TUndoGroup.Create; U.Push(X); SelkDoc.UndoList.Push(X);",
        "SelkDoc.ItemPlatte.AddElement(SelkDoc.ItemPlatte);",
        "G := TItemGruppe.Create(nil); G.AddElement(G);",
        "G := TItemGruppe.Create(nil); H := TItemGruppe.Create(nil); G.AddElement(H); H.AddElement(G);",
        "G := TItemGruppe.Create(nil); G.AddElement(SelkDoc.ItemPanel); G.Free;",
        "L := TItemList.Create(nil); L.InsertItem(SelkDoc.ItemPanel, nil);",
    };
    std::string macro = "var A, G, H, K, L, U, X;\r\nbegin\r\n  A := TAnschlag.Create(TEdgeRec);\r\n";
    // Every line gets its own try, so one refusal does not end the macro. Each adds 1 to
    // Abgelehnt: the eleven lines must give 11, and a line that is wrongly accepted leaves the sum
    // short.
    for (const char* r : refusals)
        macro += std::string("  try ") + r + " except SelkDoc.Variable['Abgelehnt'] := "
                 "SelkDoc.Variable['Abgelehnt'] + 1; end;\r\n";
    // The list L outlives its item G here. Reading its parent must give nil and not the freed
    // item, and Leer records that.
    macro += "  G := TItemGruppe.Create(nil); L := TItemList.Create(G); G.Free;\r\n"
             "  if L.ParentItem = nil then SelkDoc.Variable['Leer'] := 1;\r\nend.\r\n";
    WriteFileAtomic(ConfDir + "/Besitz.pas", macro);
    Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=Besitz.pas\r\n");
    pal.LoadPages();
    doc->ItemPlatte()->SetSize(600, 400, 19);
    TItemPanel* panel = doc->ItemPanel();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        doc->Formulas().SetVariable("Abgelehnt", 0);
        doc->Formulas().SetVariable("Leer", 0);
        EXPECT_NO_THROW(pal.ButtonClicked(1, true));
        EXPECT_EQ(static_cast<double>(doc->Formulas().Variable("Abgelehnt")), static_cast<double>(std::size(refusals)));
        EXPECT_EQ(static_cast<double>(doc->Formulas().Variable("Leer")), 1.0);
        // The very same panel object must still be there, and no refused undo record may have
        // slipped into the document's list.
        EXPECT_EQ(doc->ItemPanel(), panel);
        EXPECT_EQ(doc->UndoList()->Count(), 0);
    }
    // Frees the document inside the test, after the macro engines have gone, so an object freed
    // twice shows up here. The reset in TearDown then has nothing left to do.
    doc.reset();
}

// A button's macro may leave routines on the document's events that clear the
// document or undo. They run when the work that fired them has finished: the
// macro's own (the selection under way when the routine cleared the document)
// and the editor's later on. A routine that fires its own event again ends the
// macro at the call-depth limit: the button comes up, the document is intact.
TEST_F(PaletteTest, AMacroButtonsRoutinesOnTheDocumentsEventsFindTheWorkDone) {
    RegisterScriptBindings(ScriptRegistry::Global());  // as the program starts
    TStringList functions;
    functions.SetText(test::WreckingMacros());
    // Waehlen and Immer are functions of the document's formulas and not files: a MakroName can
    // name either.
    doc->Formulas().SetFunctions(functions);
    Use("p.pal", "[Page0]\r\nCount=2\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=Waehlen\r\n"
                 "[Page0-2]\r\nItemtype=-2\r\nMakroName=Immer\r\n");
    pal.LoadPages();
    // Proves the document still works by adding, selecting and saving an item. It selects, so the
    // event routines must be taken off before it is called.
    auto intact = [this] {
        ASSERT_NE(doc->ItemPanel(), nullptr);
        doc->AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
        doc->SelectItem(doc->ItemPlatte()->Items()->First());
        doc->Files().SaveToFile(Path("danach.ldf"));
    };

    EXPECT_NO_THROW(pal.ButtonClicked(1, true));
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), 0) << "the routine cleared the document";
    EXPECT_EQ(doc->SelectList()->Count(), 0);
    EXPECT_EQ(doc->AktItem(), nullptr);
    EXPECT_EQ(pal.ActiveButton, 0);
    // The editor's own selection: the routine runs once the selection is made.
    doc->AddItem(ItemRegistry->Id2Item(2, nullptr, "").release());
    doc->SelectItem(doc->ItemPlatte()->Items()->First());
    // The routine is deferred until the selection is finished, so the event loop has to run before
    // the document is found empty.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->ItemPlatte()->Items()->Count() == 0; }, test::kPatienceMs));
    EXPECT_EQ(doc->AktItem(), nullptr);
    // Without this, the selection made by intact would fire the routine and clear the document
    // again.
    doc->OnSelectedCountChanged = nullptr;
    intact();

    std::string error;
    // Caught by hand because the text matters: it must be the depth limit that ended the macro and
    // not some other error.
    try {
        pal.ButtonClicked(2, true);
    } catch (const Exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Call depth limit exceeded");
    EXPECT_EQ(pal.ActiveButton, 0);
    // The routine goes first, then Pump lets calls still queued run out before the document is
    // used again.
    doc->OnUndoChanged = nullptr;
    test::Pump();
    intact();
}

TEST_F(PaletteTest, ARightClickOnTheTabsAddsAndRenamesPages) {
    Use("p.pal", "[TItemBase]\r\nSide=0\r\n");
    pal.LoadPages();
    // -1 means a click beside the tabs: there is no old caption to return, and the commit that
    // follows appends a page. The file had no Pages section, so Count goes from the implied one
    // page to 2.
    EXPECT_EQ(pal.BeginRename(-1), "");
    pal.CommitRename("Türen");
    EXPECT_EQ(pal.Pages, (std::vector<std::string>{"Seite 0", "Türen"}));
    Reread();
    EXPECT_EQ(ini->ReadInteger("Pages", "Count", 0), 2);
    EXPECT_EQ(ini->ReadString("Page1", "Caption", ""), "Türen");
    EXPECT_EQ(pal.BeginRename(0), "Seite 0");
    pal.CommitRename("");
    EXPECT_EQ(pal.Pages[0], "Seite 0") << "an empty text changes nothing";
    // BeginRename chooses the page that the next CommitRename changes, so it is called again for
    // the new attempt.
    pal.BeginRename(0);
    pal.CommitRename("Fronten");
    Reread();
    EXPECT_EQ(ini->ReadString("Page0", "Caption", ""), "Fronten");
}

TEST_F(PaletteTest, AClickOnTheFreeBarShowsTheNextButtonAndCountsIt) {
    Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=2\r\n");
    pal.LoadPages();
    pal.AddButton();
    EXPECT_EQ(Visible(), 2);
    Reread();
    EXPECT_EQ(ini->ReadInteger("Page0", "Count", 0), 2);
    // With the cap lowered to the two buttons already shown, AddButton has none left to reveal.
    // ShowPage applies the new cap to the page.
    pal.SetMaxUserBtn(2);
    pal.ShowPage(0);
    pal.AddButton();
    EXPECT_EQ(Visible(), 2) << "all shown: nothing happens";
}

TEST_F(PaletteTest, TheButtonEditorWritesOrErasesTheSection) {
    Use("p.pal", "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=7\r\nCaption=Reihe\r\nDiameter=5\r\n"
                 "[Page0-2]\r\nItemtype=99\r\n");
    TEditUserBtn dlg(nullptr, ini);
    int shown = 0;
    TEditUserBtn::RunModal = [&](TEditUserBtn& d) {
        ++shown;
        // The list index is not the Itemtype: type 7 sits at index 5, and index 1 is written back
        // as -1.
        EXPECT_EQ(d.TypeSelect->currentIndex(), 5);  // "Horizontale Lochreihe"
        EXPECT_EQ(d.EdCaption->text().toStdString(), "Reihe");
        // The dialog is never really shown here, so isVisible would be false for every field.
        // isVisibleTo tells whether the field would appear along with the dialog.
        EXPECT_FALSE(d.PanelFilename->isVisibleTo(&d));
        d.TypeSelect->setCurrentIndex(1);  // a group
        EXPECT_TRUE(d.PanelFilename->isVisibleTo(&d));
        EXPECT_TRUE(d.EdGroup->isVisibleTo(&d));
        d.EdFileName->setText(QString::fromStdString(GrpDir + "/Sockel.ldf"));
        d.EdGroup->setChecked(true);
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(dlg.Execute("Page0-1"));
    EXPECT_EQ(ini->ReadInteger("Page0-1", "Itemtype", 0), -1);
    EXPECT_EQ(ini->ReadString("Page0-1", "FileName", ""), "Sockel.ldf") << "kept without its folder";
    EXPECT_TRUE(ini->ReadBool("Page0-1", "Group", false));
    EXPECT_FALSE(dlg.Execute("Page0-2")) << "an unknown type opens no dialog";
    EXPECT_EQ(shown, 1);
    // Deleting still counts as accepted, so Execute returns true, but the whole section goes,
    // including keys such as Diameter that the dialog does not show.
    TEditUserBtn::RunModal = [](TEditUserBtn& d) {
        d.BtnDelete->click();
        return int(QDialog::Accepted);
    };
    EXPECT_TRUE(dlg.Execute("Page0-1"));
    EXPECT_FALSE(ini->SectionExists("Page0-1")) << "erased with its stored parameters";
    // A cancelled dialog must leave the section as it was.
    TEditUserBtn::RunModal = [](TEditUserBtn&) { return int(QDialog::Rejected); };
    ini->WriteInteger("Page0-3", "Itemtype", 2);
    EXPECT_FALSE(dlg.Execute("Page0-3"));
    EXPECT_TRUE(ini->SectionExists("Page0-3"));
}

TEST_F(PaletteTest, LoadingAndSavingPalettes) {
    ASSERT_NE(UserIni, nullptr);
    pal.Ini = [] { return UserIni; };
    WriteFileAtomic(ConfDir + "/Schrank.pal",
                    TTextCoding(TTextKind::IniFile).InCodePage("[Pages]\r\nCount=2\r\n[Page1]\r\nCaption=Rückwand\r\n").value());
    pal.LoadPalette(ConfDir + "/Schrank.pal");
    EXPECT_EQ(SystemRec.User, "Schrank") << "a palette of the configuration folder by its name";
    EXPECT_EQ(pal.Pages, (std::vector<std::string>{"Seite 0", "Rückwand"}));
    WriteFileAtomic(Path("Fremd.pal"), "[Pages]\r\nCount=1\r\n");
    pal.LoadPalette(Path("Fremd.pal"));
    EXPECT_EQ(SystemRec.User, Path("Fremd.pal")) << "elsewhere by its full path";
    EXPECT_EQ(pal.Pages.size(), 1u);

    // A name that cannot be written: reported, and the old palette stays.
    pal.BeginRename(-1);
    pal.CommitRename("Neu");
    // A failed save returns false with one message. The palette in use and its unsaved page "Neu"
    // stay, and the next save carries that page into Kopie.pal.
    EXPECT_FALSE(pal.SavePaletteAs(Path("no/such/folder/x.pal")));
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(SystemRec.User, Path("Fremd.pal"));
    EXPECT_EQ(pal.Pages.size(), 2u);
    EXPECT_TRUE(pal.SavePaletteAs(ConfDir + "/Kopie.pal"));
    EXPECT_EQ(SystemRec.User, "Kopie");
    EXPECT_EQ(pal.Pages, (std::vector<std::string>{"Seite 0", "Neu"}));
    EXPECT_TRUE(fs::exists(ConfDir + "/Kopie.pal"));

    // A palette whose changes cannot be written (a link leading out of its
    // folder to nothing) is told, and keeps no other palette from loading.
    fs::create_directories(Path("out"));
    // The link's target folder is never created, so writing through the link has to fail.
    fs::create_symlink(Path("elsewhere/x.pal"), Path("out/Weg.pal"));
    pal.LoadPalette(Path("out/Weg.pal"));
    pal.BeginRename(-1);
    EXPECT_THROW(pal.CommitRename("Neu"), Exception) << "a page that cannot be saved is said by the handler";
    messages.clear();
    // The hook is global and the lambda holds this fixture, so the old one is put back right after
    // the load.
    const TWriteFailedFunc saved = IniWriteFailedHook;
    IniWriteFailedHook = [this](const std::string& file, const std::string& why) {
        messages.push_back(WriteFailureText(file, why));
    };
    // Changing palettes is when the pending page of Weg.pal is tried once more. The failure is
    // reported through the hook, and the load goes on.
    pal.LoadPalette(ConfDir + "/Schrank.pal");
    IniWriteFailedHook = saved;
    EXPECT_EQ(SystemRec.User, "Schrank");
    EXPECT_EQ(pal.Pages, (std::vector<std::string>{"Seite 0", "Rückwand"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Weg.pal"), std::string::npos) << messages[0];
    // The failed write must not have created the folder the link points to.
    EXPECT_FALSE(fs::exists(Path("elsewhere")));
}

TEST_F(PaletteTest, TheBarShowsTheModelWithMaxUserBtnButtons) {
    Use("p.pal", "[Pages]\r\nCount=2\r\n[Page0]\r\nCount=14\r\n[Page0-3]\r\nItemtype=2\r\nCaption=Loch\r\n");
    pal.SetMaxUserBtn(14);
    pal.LoadPages();
    TUserBtnBar bar(pal);
    // The lambda refers to the local bar, so the palette must not report a change once this test
    // body has ended.
    pal.OnChanged = [&] { bar.Refresh(); };
    // The pages were loaded before OnChanged was set, so the first refresh has to be made by hand.
    bar.Refresh();
    bar.resize(1200, 70);
    bar.show();
    ASSERT_NE(bar.UserButton(14), nullptr);
    EXPECT_EQ(bar.UserButton(15), nullptr);
    EXPECT_TRUE(bar.UserButton(14)->isVisible());
    EXPECT_EQ(bar.UserButton(3)->text().toStdString(), "Loch");
    EXPECT_EQ(bar.SelectPage->count(), 2);
    // Saves a picture of the bar for viewing only when the environment variable names a folder; no
    // check depends on it.
    if (const char* dir = std::getenv("KV_FORM_PICTURES")) bar.grab().save(QString(dir) + "/userbtnbar.png");
}

}  // namespace
}  // namespace kv
