// The editor window offscreen: the drawing of a panel, the save question, the
// document's handlers kept and given back, restricted job editing, the item
// tree, the NC view with its file and playback, turning, keys, printing to PDF,
// the open dialog's preview and sprites.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>

#include <filesystem>
#include <regex>
#include <set>

#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "editor/faktuell.h"
#include "editor/fcoordbase.h"
#include "editor/forms/formbase.h"
#include "editor/forms/itemforms.h"
#include "editor/itemtree.h"
#include "editor/korvaneform.h"
#include "editor/pickctl.h"
#include "editor/printpanel.h"
#include "editor/sprite.h"
#include "editor/userbtnbar.h"
#include "editor/userdlg.h"
#include "formkit/formfld.h"
#include "formkit/multlang.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/displist.h"
#include "items/typebohr.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "machine/maschine.h"
#include "machine/simulate.h"
#include "platform/script/registry.h"
#include "scripting/bindings.h"
#include "tests/foundation/programlanguage.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"
#include "tests/foundation/installation.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Answers the editor's questions without opening a dialog. The answer starts as Cancel, so a test
// that forgets to choose one keeps its document. Questions are counted and error texts collected
// for the tests to compare.
struct FakePrompts : IEditorPrompts {
    TAnswer answer = Cancel;
    std::string openName, saveName;
    int saveFilter = 1;
    int asked = 0;
    std::vector<std::string> messages;
    TAnswer AskSave(const std::string&) override {
        ++asked;
        return answer;
    }
    std::string OpenFileName(TFileAsk&) override { return openName; }
    std::string SaveFileName(TFileAsk& ask) override {
        // The filter index is written back into the request, as a choice in a real dialog would
        // be. An empty saveName stands for a cancelled dialog and skips the conversion to the
        // written name.
        ask.FilterIndex = saveFilter;
        // as the dialog answers: the file written for the chosen name
        return ask.FileToWrite && !saveName.empty() ? ask.FileToWrite(saveName, saveFilter) : saveName;
    }
    void ShowError(const std::string& t) override { messages.push_back(t); }
    // Declines the printer setup, so a print command cannot reach a real printer. The printing
    // test calls PrintTo with a PDF printer of its own.
    bool SetupPrinter(QPrinter&) override { return false; }
};

// Does nothing unless the variable names a folder. The folder must exist already, since it is not
// created here.
void SavePicture(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("KV_FORM_PICTURES")) w->grab().save(QString(dir) + "/" + name + ".png");
}

// Fixture with one document attached to one editor window. The document must outlive the window,
// because the window still holds it when it is destroyed; TearDown keeps that order.
class EditorTest : public test::DocEnv {
protected:
    void SetUp() override {
        test::EnsureApp();
        DocEnv::SetUp();
        // A second registration raises an exception, so the forms are registered only while the
        // registry is still empty.
        if (ItemFormRegistry().Count() == 0) RegisterItemForms();
        savedColors = Colors;
        doc = std::make_unique<TSelkDoc>();
        form = std::make_unique<TKorvaneForm>();
        auto p = std::make_unique<FakePrompts>();
        // The form takes ownership of the prompts, and the raw pointer lets a test set answers and
        // read what was asked. It is valid only as long as the form lives.
        prompts = p.get();
        form->Prompts = std::move(p);
        form->resize(1100, 760);
        form->AttachDocument(doc.get());
    }
    void TearDown() override {
        // The hook is static and may hold references to locals of the test that has just ended, so
        // it goes first. Then come the form, the tool windows kept outside it, and the pending
        // events; only after those is the document freed.
        TKoordinatenBase::RunModal = nullptr;
        form.reset();
        FreeKoordinatenWindows();
        FreeAktuellWindows();
        test::Pump();
        doc.reset();
        Colors = savedColors;
        DocEnv::TearDown();
    }
    // Puts a drilling of diameter d at (x, y) on the program and returns it for later checks.
    // AddItem takes the item over, so a test must not free it, and the pointer goes stale once the
    // document is cleared or the item deleted.
    TItemBohrung* Drill(double x, double y, double d) {
        auto* h = new TItemBohrung(nullptr);
        h->Pos()->SetRef(Vektor(x, y, 0));
        h->Diameter()->SetValue(d);
        doc->AddItem(h);
        return h;
    }
    void Show() {
        form->show();
        // Waits until the window is really exposed, because sizes and painting are not settled
        // before. A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), test::kPatienceMs));
        QCoreApplication::processEvents();
    }
    // Grabbing makes the drawing area paint itself, so some tests call this only for that effect
    // and drop the image. RGB32 has no alpha channel, which lets a pixel be compared directly with
    // an opaque colour.
    QImage Picture() {
        QImage img = form->PaintBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return img;
    }
    // Converts panel coordinates to pixels of the drawing area with the document's current view.
    // The result holds only until the next zoom or resize.
    QPoint Screen(const TVektor& w) {
        TPoint p;
        doc->RealWorld()->WorldToScreen(w, p);
        return QPoint(p.X, p.Y);
    }
    // Writes a small NC program with CRLF line ends and returns its path. Move i gets number i +
    // 3, X switches between 100 and 400, and Y grows by one: i = 1 gives "N4 G1 X400 Y101". With
    // three lines before the moves and two after, 6 moves make 11 lines.
    std::string WriteNc(const std::string& name, int moves) {
        std::string text = "; test program\r\nN1 G90 G0 X100 Y100 Z20\r\nN2 G1 Z-5 F2000\r\n";
        for (int i = 0; i < moves; ++i)
            text += "N" + std::to_string(i + 3) + " G1 X" + std::to_string(100 + (i % 2) * 300) + " Y" +
                    std::to_string(100 + i) + "\r\n";
        text += "N9999 G0 Z20\r\nM30\r\n";
        WriteFileAtomic(Path(name), text);
        return Path(name);
    }

    TColorRec savedColors;
    std::unique_ptr<TSelkDoc> doc;
    std::unique_ptr<TKorvaneForm> form;
    FakePrompts* prompts = nullptr;
};

TEST_F(EditorTest, TheDrawingShowsTwoDrillingsInTheirColour) {
    // The colour is set before the window first paints. Colors is global, and TearDown puts the
    // saved record back.
    Colors.Vertikal = clRed;
    Drill(150, 100, 20);
    Drill(450, 300, 20);
    Show();
    const QImage img = Picture();
    SavePicture(form.get(), "editor_panel");
    const QColor red = ToQColor(clRed);
    for (const TVektor& w : {Vektor(150, 100, 0), Vektor(450, 300, 0)}) {
        const QPoint p = Screen(w);
        // The point must lie inside the picture before its pixel is read. The centre of a drilling
        // is covered by its filled circle, so an exact colour match can be expected there.
        ASSERT_TRUE(img.rect().contains(p));
        EXPECT_EQ(QColor(img.pixel(p)), red) << p.x() << "," << p.y();
    }
    // The middle between the two drillings, far outside their radius of 10. It shows that red
    // marks the drillings and not the whole panel.
    const QPoint empty = Screen(Vektor(300, 200, 0));
    EXPECT_NE(QColor(img.pixel(empty)), red);
}

TEST_F(EditorTest, AnOverlayUpdateDoesNotRedrawTheDocument) {
    Drill(150, 100, 20);
    Show();
    // Paints once so that the picture of the document is up to date; the counter read next then
    // changes only through what the test itself does.
    Picture();
    const int64_t draws = form->PaintBox1->DocumentDraws();
    form->Ctl.SetZoomMode(true);
    // Drags from (50, 50) to (200, 160). The band's top edge runs along y = 50 from x = 50 to 200,
    // so the pixel (120, 50) lies on it. Letting go applies the zoom, which changes the view and
    // needs exactly one new drawing of the document.
    QTest::mousePress(form->PaintBox1, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(form->PaintBox1, QPoint(200, 160));
    const QImage img = Picture();
    EXPECT_EQ(form->PaintBox1->DocumentDraws(), draws);
    EXPECT_EQ(QColor(img.pixel(120, 50)), QColor(Qt::black)) << "the rubber band's top edge";
    QTest::mouseRelease(form->PaintBox1, Qt::LeftButton, {}, QPoint(200, 160));
    Picture();
    EXPECT_EQ(form->PaintBox1->DocumentDraws(), draws + 1) << "the zoom redraws once";
}

TEST_F(EditorTest, ARestoredBackgroundColourIsShownAtOnce) {
    Colors.BackGround = clSilver;
    Show();
    form->PaintBox1->SetBackground(Colors.BackGround);
    EXPECT_EQ(QColor(Picture().pixel(2, 2)), ToQColor(clSilver));
    // The hook changes only the global colour record. The window itself must carry the new
    // background on to the drawing area when the command ends, which is why no SetBackground call
    // follows here.
    form->OnRestore = [] { Colors.BackGround = clYellow; };  // what the restored settings name
    QAction* restore = form->findChild<QAction*>("MRestore");
    ASSERT_NE(restore, nullptr);
    restore->trigger();
    EXPECT_EQ(QColor(Picture().pixel(2, 2)), ToQColor(clYellow));
}

TEST_F(EditorTest, SaveQueryIsTrueOnlyWhenTheDocumentMayGo) {
    // Each row combines an answer with what the document and the save dialog can supply. The
    // result says whether the document may be dropped; modifiedAfter and written tell what the
    // question left behind.
    struct Case {
        const char* what;
        IEditorPrompts::TAnswer answer;
        bool named;       // the document has a file
        bool chooseName;  // the save dialog gives one
        bool result, modifiedAfter, written;
    };
    const Case cases[] = {
        {"cancel keeps it", IEditorPrompts::Cancel, true, false, false, true, false},
        {"no drops the changes", IEditorPrompts::No, true, false, true, false, false},
        {"yes saves under its name", IEditorPrompts::Yes, true, false, true, false, true},
        {"yes with a cancelled save dialog keeps it", IEditorPrompts::Yes, false, false, false, true, false},
        {"yes with a name from the dialog", IEditorPrompts::Yes, false, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = Path("Teil.LDF");
        // Each row starts clean: the file of an earlier row is removed, otherwise its existence
        // would pass for a save by this one.
        fs::remove(Path("Teil.ldf"));
        doc->ClearData();
        doc->Files().SetAktFile(c.named ? file : std::string());
        Drill(100, 100, 8);
        doc->SetModified(true);
        prompts->answer = c.answer;
        // The dialog's name has no extension, and the file is still expected as Teil.ldf. For a
        // document with a name, the capital extension of Teil.LDF becomes small as well.
        prompts->saveName = c.chooseName ? Path("Teil") : std::string();
        EXPECT_EQ(form->SaveQuery(), c.result);
        EXPECT_EQ(doc->Modified(), c.modifiedAfter);
        EXPECT_EQ(fs::exists(Path("Teil.ldf")), c.written) << "saved with a small extension";
    }
    // Without changes the answer must be true at once. The last answer set was Yes, so the
    // unchanged counter, not the result, proves that nobody was asked.
    doc->SetModified(false);
    const int asked = prompts->asked;
    EXPECT_TRUE(form->SaveQuery());
    EXPECT_EQ(prompts->asked, asked) << "an unmodified document is not asked about";
}

TEST_F(EditorTest, AttachingKeepsTheHandlersAndGivesThemBack) {
    TSelkDoc other;
    // Both switches are set to the opposite of what the editor wants. Attaching must turn them off
    // and detaching must turn them on again, so a restore that merely wrote defaults would show.
    other.Placement().SetPosUseIt(true);
    other.Nc().SetAutoGenerate(true);
    int panel = 0, display = 0;
    other.OnPanelChanged = [&](TObject*) { ++panel; };
    other.OnDisplayChanged = [&](TObject*) { ++display; };
    form->AttachDocument(&other);
    EXPECT_FALSE(other.Nc().AutoGenerate());
    EXPECT_FALSE(other.Placement().PosUseIt());
    EXPECT_TRUE(other.UseUndo());
    // If attaching the same document again were not ignored, the editor would save its own
    // handlers as the document's, and the originals would be lost at the detach.
    form->AttachDocument(&other);  // already attached: nothing changes
    EXPECT_EQ(panel, 0) << "the editor's handler while attached";
    // The other document is a local of this test and ends before the fixture's window, so the
    // window has to let go of it here.
    form->AttachDocument(doc.get());
    EXPECT_TRUE(other.Placement().PosUseIt());
    EXPECT_TRUE(other.Nc().AutoGenerate());
    EXPECT_FALSE(other.UseUndo());
    // Detaching may itself fire the handlers it has just given back. The counters are therefore
    // read afterwards, and only the two direct calls below are measured.
    const int panelAfter = panel, displayAfter = display;
    other.OnPanelChanged(&other);
    other.OnDisplayChanged(&other);
    EXPECT_EQ(panel, panelAfter + 1);
    EXPECT_EQ(display, displayAfter + 1);
    EXPECT_FALSE(other.OnEdItemChanged);
}

// A handler given back to a document raises when the detach's update bracket
// closes: the error leaves the detach and reaches the caller's guard (here the
// window's end, which reports it) instead of ending the program.
TEST_F(EditorTest, AHandlerThatRaisesWhenTheEditorLetsGoOfItsDocumentIsReported) {
    TSelkDoc other;
    bool raise = false;
    // The handler stays quiet until the flag is set, so attaching succeeds and only the detach
    // meets the error.
    other.OnPanelChanged = [&](TObject*) {
        if (raise) throw Exception("Tafel kaputt");
    };
    form->AttachDocument(&other);
    raise = true;
    EXPECT_THROW(form->AttachDocument(doc.get()), Exception);
    test::MessageLog log;
    // The window is ended here and not in TearDown, because the other document dies with this
    // test. An exception must not leave a destructor, so the error is expected in the message log,
    // exactly once.
    form.reset();
    EXPECT_EQ(log.messages, std::vector<std::string>{"Tafel kaputt"});
    // A level left above zero would hold back the document's notifications for good. It must be
    // back at zero although the handler raised while a bracket was closing.
    EXPECT_EQ(other.UpdateLevel(), 0) << "every bracket closed";
    EXPECT_FALSE(other.UseUndo()) << "the editor's settings were given back";
}

TEST_F(EditorTest, RestrictedJobEditingAndItsEnd) {
    TSelkDoc job;
    bool jobHandler = false;
    job.OnStructureChanged = [&](TObject*) { jobHandler = true; };
    int done = 0;
    // Must fire once, at the end of the job edit, and still name the job's document although the
    // editor then goes back to its own.
    form->OnEditDone = [&](TKorvaneForm* e, TSelkDoc* d) {
        ++done;
        EXPECT_EQ(e, form.get());
        EXPECT_EQ(d, &job);
    };
    form->EditJobDocument(&job);
    EXPECT_EQ(form->Doc(), &job);
    EXPECT_FALSE(job.Nc().CanCopyToNc());
    // While a job is edited, the commands that would start, save or reconfigure are locked. The
    // close button is shown as the way back.
    for (QWidget* w : std::initializer_list<QWidget*>{form->BtnNcStart, form->BtnView, form->BtnEditConfig, form->BtnSave})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(form->MFileSave->isEnabled());
    EXPECT_FALSE(form->MenuBereich->menuAction()->isEnabled());
    EXPECT_TRUE(form->BtnClose->isVisibleTo(form.get()));
    SavePicture(form.get(), "editor_restricted");
    TSelkDoc second;
    form->EditJobDocument(&second);
    EXPECT_EQ(form->Doc(), &job) << "a second job edit is ignored";
    // Closing ends the job edit: the editor takes its former document again and unlocks its
    // buttons. The job gets its copy permission and its own structure handler back, which the call
    // at the end of the test confirms.
    form->close();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(form->Doc(), doc.get());
    EXPECT_TRUE(job.Nc().CanCopyToNc());
    EXPECT_TRUE(form->BtnSave->isEnabled());
    EXPECT_FALSE(form->JobEditing());
    job.OnStructureChanged(&job);
    EXPECT_TRUE(jobHandler);
}

TEST_F(EditorTest, TheTreeShowsTheProgramAndItsCheckBoxesEnable) {
    TItemBohrung* a = Drill(100, 100, 8);
    TItemBohrung* b = Drill(200, 100, 8);
    Show();
    // The tree and the NC text share one area. Showing the tree makes that area visible but not
    // the text, so NcViewShown is true while the NcView widget itself stays hidden.
    form->ShowTree(true);
    EXPECT_TRUE(form->TreeShown());
    EXPECT_TRUE(form->NcViewShown());
    EXPECT_TRUE(form->TreeView1->isVisible());
    EXPECT_FALSE(form->NcView->isVisible());
    QTreeWidgetItem* root = form->TreeView1->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(TItemTree::ItemOf(root), doc->ItemPlatte());
    // There may be more children than the two drillings. Their places are therefore compared with
    // each other: the second must stand directly behind the first, in the order they were added.
    ASSERT_GE(root->childCount(), 2);
    QTreeWidgetItem* nb = form->TreeView1->NodeOf(b);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(root->indexOfChild(nb), root->indexOfChild(form->TreeView1->NodeOf(a)) + 1);
    // The flag is cleared so that the tick alone can set it. Unticking a node disables its item
    // and counts as a change to the document.
    doc->SetModified(false);
    nb->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(b->Enabled);
    EXPECT_TRUE(doc->Modified());
    // Checks both directions: selecting a node makes its item current, and making an item current
    // in the document selects its node.
    form->TreeView1->clearSelection();
    form->TreeView1->NodeOf(a)->setSelected(true);
    EXPECT_EQ(doc->AktItem(), a);
    doc->SetAktItem(b);
    EXPECT_TRUE(nb->isSelected()) << "the current item's node follows";
    SavePicture(form.get(), "editor_tree");
    form->ShowTree(false);
    // Hiding the tree deletes its nodes, so the items must drop their pointers to them. The
    // selection made through the tree goes as well.
    EXPECT_EQ(a->TreeNode, nullptr);
    EXPECT_EQ(doc->AktItem(), nullptr);
}

// The tree lists the items as the operator knows them: by the name given,
// else by their kind in the station's language, never by their class. A name
// typed into a node is kept; the kind typed back, the item has none.
TEST_F(EditorTest, TheTreeNamesTheItemsInTheLanguage) {
    TItemBohrung* a = Drill(100, 100, 8);
    // The number behind the name in a node is the item's priority: priority 2 reads "drilling #2".
    a->Priority = 2;
    ChangeLanguage("English");
    Show();
    form->ShowTree(true);
    QTreeWidgetItem* root = form->TreeView1->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0).toStdString(), "panel");
    QTreeWidgetItem* node = form->TreeView1->NodeOf(a);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0).toStdString(), "drilling #2");
    SavePicture(form.get(), "editor_tree_english");
    // The typed text is taken apart at the number: "Dowel #3" gives the name Dowel and the
    // priority 3. "drilling #4" gives priority 4 and an empty name, because the kind's own word is
    // not kept as a name; otherwise it would stay English after a change of language.
    node->setText(0, QStringLiteral("Dowel #3"));
    EXPECT_EQ(a->Info, "Dowel");
    EXPECT_EQ(a->Priority, 3);
    EXPECT_EQ(node->text(0).toStdString(), "Dowel #3");
    node->setText(0, QStringLiteral("drilling #4"));
    EXPECT_EQ(a->Info, "");
    EXPECT_EQ(a->Priority, 4);
    EXPECT_EQ(node->text(0).toStdString(), "drilling #4");
    form->ShowTree(false);
    // The language is global, so it is set back for the tests that follow.
    ChangeLanguage("Deutsch");
}

// A macro button of the editor's bar leaves a routine on the document's
// selection event that clears the document. It runs once the selection is
// made, the macro's and later a click in the item tree, and the editor's own
// handlers of the other events go on showing the document. A button whose
// routine fires its own event again is stopped at the call-depth limit; the
// editor shows why and the document stays usable.
TEST_F(EditorTest, AMacroButtonsRoutineOnTheDocumentsEventsRunsOnceTheWorkIsDone) {
    RegisterScriptBindings(ScriptRegistry::Global());  // as the program starts
    TStringList functions;
    functions.SetText(test::WreckingMacros());
    doc->Formulas().SetFunctions(functions);
    // Writes a palette page with two macro buttons. The section Page0-1 belongs to UserButton(1),
    // Page0-2 to UserButton(2). The palette is loaded from UserIni, so the file is opened there
    // first and the bar is refreshed afterwards.
    WriteFileAtomic(Path("makros.pal"), "[Page0]\r\nCount=2\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=Waehlen\r\n"
                                        "[Page0-2]\r\nItemtype=-2\r\nMakroName=Immer\r\n");
    UserIni->Open(Path("makros.pal"), false);
    form->Palette.LoadPages();
    form->PanelUserBtns->Refresh();
    Show();
    form->ShowTree(true);
    // The drilling is added after the tree is shown, so the tree has a node for it that must
    // vanish when the routine clears the document.
    Drill(100, 100, 8);
    test::MessageLog log;

    form->PanelUserBtns->UserButton(1)->click();
    EXPECT_EQ(log.messages, std::vector<std::string>{});
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), 0) << "the routine cleared the document";
    EXPECT_EQ(doc->AktItem(), nullptr);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->childCount(), 0) << "the editor's tree follows the document";

    // The first drilling is gone with the cleared document. A new one is added, and its node is
    // selected to fire the same event from the tree and not from a macro.
    TItemBohrung* a = Drill(200, 100, 8);
    ASSERT_NE(form->TreeView1->NodeOf(a), nullptr);
    form->TreeView1->clearSelection();
    form->TreeView1->NodeOf(a)->setSelected(true);
    // The routine runs after the selection is finished and not inside it, so the emptied program
    // has to be waited for. Clearing at once would take the node away while the tree is still
    // handling its selection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return doc->ItemPlatte()->Items()->Count() == 0; }, test::kPatienceMs));
    EXPECT_EQ(doc->AktItem(), nullptr);
    EXPECT_EQ(form->TreeView1->topLevelItem(0)->childCount(), 0);
    // Removes the routine left on the event, so that the second button is tested alone.
    doc->OnSelectedCountChanged = nullptr;

    form->PanelUserBtns->UserButton(2)->click();
    EXPECT_EQ(log.messages, std::vector<std::string>{"Call depth limit exceeded"});
    // The routine that fires its own event is still attached. It is taken off before new work,
    // which would otherwise start the recursion again.
    doc->OnUndoChanged = nullptr;
    test::Pump();
    TItemBohrung* b = Drill(300, 100, 8);
    doc->SetAktItem(b);
    EXPECT_NE(form->TreeView1->NodeOf(b), nullptr);
    EXPECT_FALSE(Picture().isNull());
}

// Every item of the document's panel program, its panel among them.
void CollectItems(TItemBase* item, std::set<const TItemBase*>& out) {
    // Goes down through nested lists and groups and collects addresses without owning them. The
    // set must be used before anything is deleted, since it does not notice when an item ends.
    out.insert(item);
    if (auto* list = dynamic_cast<TItemBaseList*>(item))
        for (TItemBase* c : *list->Items()) CollectItems(c, out);
}

// What the document points at is its own and alive: the current, edited and
// selected items, the last display element and every display element's item.
void ExpectIntact(TSelkDoc& d) {
    std::set<const TItemBase*> items;
    CollectItems(d.ItemPlatte(), items);
    // The root list is not something that can be current or selected, while the panel is, so the
    // one is swapped for the other before the checks.
    items.erase(d.ItemPlatte());
    items.insert(d.ItemPanel());
    // an item of the program, or a part one keeps outside its list (a text's outline)
    struct Own {
        const std::set<const TItemBase*>& items;
        size_t count(TItemBase* i) const {
            // Climbs from the item to its parents until one belongs to the program. A text's
            // outline is thus accepted through its text; an item whose chain ends without a match
            // counts as foreign. Null gives zero.
            for (; i; i = i->GetParent() ? i->GetParent()->AsItemBase() : nullptr)
                if (items.count(i)) return 1;
            return 0;
        }
    } own{items};
    // An item that is being created is not yet in the program, so a new item of the document is
    // accepted too. The same holds for the edited item below.
    EXPECT_TRUE(!d.AktItem() || own.count(d.AktItem()) || d.IsNewItem(d.AktItem())) << "the current item";
    EXPECT_TRUE(!d.EdItem() || own.count(d.EdItem()) || d.IsNewItem(d.EdItem())) << "the edited item";
    for (int32_t i = 0; i < d.SelectList()->Count(); ++i) {
        TItemBase* s = d.SelectList()->Items(i);
        EXPECT_NE(s, nullptr) << "selected item " << i << " is gone";
        if (s) {
            EXPECT_TRUE(own.count(s)) << "selected item " << i;
        }
    }
    // No last element is fine. Otherwise its address must be found among the elements of the
    // present display list, since a list built anew leaves old addresses pointing nowhere.
    bool lastOwn = d.LastDisp() == nullptr;
    for (int32_t i = 0; i < d.DispList()->Count(); ++i) {
        lastOwn = lastOwn || d.DispList()->Items(i) == d.LastDisp();
        // an item in a list is one of the program's (a part kept outside every list goes with its item)
        auto* p = dynamic_cast<TDispItem*>(d.DispList()->Items(i));
        // An item without a parent list is passed over here, because a part kept outside the lists
        // cannot be looked up. The edited item is accepted although it may stand outside the
        // program.
        if (TItemBase* item = p ? p->ParentItem() : nullptr; item && item->ParentList()) {
            EXPECT_TRUE(own.count(item) || item == d.EdItem()) << "primitive " << i;
        }
    }
    EXPECT_TRUE(lastOwn) << "the last display element";
}

// A palette button's macro takes the current, selected, edited or grouped item
// out of the panel program by every path, frees it, hands it to a structure of
// its own, reaches another document's item, or gives one object twice. The
// editor's delete, undo and redraw that follow find the document intact, or
// the macro ended with a script error that names the cause.
TEST_F(EditorTest, AMacroThatTakesItemsOutOfTheProgramLeavesTheDocumentIntact) {
    RegisterScriptBindings(ScriptRegistry::Global());  // as the program starts
    // A row with an error text must end in one message that contains it; a row without one must
    // end silently. In both cases the document is checked for stray pointers afterwards.
    struct Case {
        const char* what;
        const char* body;   // D: the current, selected item; G its group; X an item of another document
        const char* error;  // part of the script error shown, or none
        bool inGroup;       // D is an element of the group G
    };
    // Rows that store 1 in the variable Nil test that a reference held by the document reads nil
    // once its object has gone. The test recognises them by the variable's name in the body, so a
    // new row of that kind must use the same name.
    const Case cases[] = {
        {"a script's list under the program takes the current item",
         "L := TItemList.Create(SelkDoc.ItemPlatte); L.AddItem(D);", "only an object the script owns", false},
        {"a script's list under a group takes its element",
         "L := TItemList.Create(G); L.InsertItem(D, nil);", "only an object the script owns", true},
        {"the current item taken out and freed", "SelkDoc.ItemPlatte.DeleteElement(D); D.Free;", nullptr, false},
        {"the current item taken out, freed when the macro ends", "SelkDoc.ItemPlatte.DeleteElement(D);", nullptr, false},
        {"the current item deleted through its list", "D.ParentList.DeleteItem(D);", nullptr, false},
        {"the current item moved straight into the script's group", "H := TItemGruppe.Create(nil); H.AddElement(D);",
         "only an object the script owns", false},
        {"the program emptied", "SelkDoc.ItemPlatte.Empty;", nullptr, false},
        {"the group of the current item emptied", "G.Empty;", nullptr, true},
        {"the group of the current item taken out", "SelkDoc.ItemPlatte.DeleteElement(G);", nullptr, true},
        {"the current item moved into the script's group",
         "H := TItemGruppe.Create(nil); SelkDoc.ItemPlatte.DeleteElement(D); H.AddElement(D);", nullptr, false},
        {"the edited item added, taken out, freed, then cancelled",
         "SelkDoc.CreateItem(2); E := SelkDoc.EdItem; SelkDoc.AddItem(E); SelkDoc.ItemPlatte.DeleteElement(E); "
         "E.Free; SelkDoc.CancelEdItem;", nullptr, false},
        {"the current item edited, then the program emptied", "SelkDoc.EditAktItem; SelkDoc.ItemPlatte.Empty;",
         nullptr, false},
        {"the last display element after a new display",
         "P := SelkDoc.DispList.PickOne(D.AbsolutePosition, 100000); SelkDoc.LastDisp := P; "
         "SelkDoc.RecalcDisplay; if SelkDoc.LastDisp = nil then SelkDoc.Variable['Nil'] := 1;", nullptr, false},
        {"the last display element after clearing",
         "P := SelkDoc.DispList.PickOne(D.AbsolutePosition, 100000); SelkDoc.LastDisp := P; "
         "SelkDoc.ClearData; if SelkDoc.LastDisp = nil then SelkDoc.Variable['Nil'] := 1;", nullptr, false},
        {"a display element given another document's item",
         "P := SelkDoc.DispList.PickOne(D.AbsolutePosition, 100000); P.ParentItem := X;",
         "not one of this display list's items", false},
        {"a display element given an item of no document",
         "P := SelkDoc.DispList.PickOne(D.AbsolutePosition, 100000); H := TItemCornice.Create(nil); P.ParentItem := H;",
         "not one of this display list's items", false},
        {"a display element given another document's item by id",
         "P := SelkDoc.DispList.PickOne(D.AbsolutePosition, 100000); P.ParentItemId := X.Id;",
         "not one of this display list's items", false},
        {"another document's item drawn into the display list", "SelkDoc.DrawItemToDispList(X);", nullptr, false},
        {"one element given twice", "K := TKontur.Create; E := TGerade.Create; K.AddElement(E); K.Trimm(E, E);",
         "given twice", false},
        {"another document's item selected, then the selection deleted",
         "SelkDoc.SelectList.SelectItem(X); SelkDoc.DeleteSelected;", "not one of this document's items", false},
        {"an item of no document selected",
         "H := TItemBohrung.Create(nil); SelkDoc.SelectList.SelectItem(H);", "not one of this document's items", false},
        {"an undo record's id given to another document's item",
         "SelkDoc.UseUndo := True; SelkDoc.UndoAdd(D); I := D.Id; D.Id := I + 1000000; X.Id := I; SelkDoc.Undo;",
         "is not free", false},
        {"the panel replaced while it is current and selected",
         "SelkDoc.SelectItem(nil); SelkDoc.SelectItem(SelkDoc.ItemPanel); P := TItemPanel.Create(nil); "
         "SelkDoc.ItemPlatte.AddElement(P); if SelkDoc.AktItem = nil then SelkDoc.Variable['Nil'] := 1;", nullptr, false},
    };
    // The button stays the same for all rows and names the macro Fall.pas. Each row writes its own
    // text into that file before the click, so the palette is loaded only once.
    WriteFileAtomic(Path("fall.pal"), "[Page0]\r\nCount=1\r\n[Page0-1]\r\nItemtype=-2\r\nMakroName=Fall.pas\r\n");
    UserIni->Open(Path("fall.pal"), false);
    form->Palette.LoadPages();
    form->PanelUserBtns->Refresh();
    Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TSelkDoc other;
        auto* foreign = new TItemBohrung(nullptr);
        other.AddItem(foreign);
        // Loads the demo panel anew for each row, so that what one macro removed or changed cannot
        // help or disturb the next. The variable is reset for the same reason.
        doc->Files().LoadFromFile(Demo("ldf/ALLITEMS.LDF"));
        doc->SetUseUndo(true);
        doc->Formulas().SetVariable("Nil", 0);
        TItemList* top = doc->ItemPlatte()->Items();
        // Three items are needed: the first becomes D, and the next two are put into the group G.
        // For the rows marked inGroup, D is instead the group's first element.
        ASSERT_GE(top->Count(), 3);
        TItemBase* d = top->First();
        doc->SelectItem(top->Nth(1));
        doc->SelectItem(top->Nth(2));
        doc->Gruppieren();
        auto* g = dynamic_cast<TItemGruppe*>(doc->AktItem());
        ASSERT_NE(g, nullptr);
        if (c.inGroup) d = g->Items()->First();
        // Grouping leaves the group current. The selection is emptied first, so that D alone is
        // current when the macro starts.
        doc->SelectItem(nullptr);
        doc->SetAktItem(d);
        ASSERT_EQ(doc->AktItem(), d);
        // The macro finds its objects by id, also the item of the other document. The ids are
        // known only at run time, so they are written into the text of the script.
        const std::string macro = "var D, E, G, H, I, K, L, P, X;\r\nbegin\r\n  D := SelkDoc.AktItem;\r\n  G := FindItemById(" +
                                  std::to_string(g->Id()) + ");\r\n  X := FindItemById(" +
                                  std::to_string(foreign->Id()) + ");\r\n  " + c.body + "\r\nend.\r\n";
        WriteFileAtomic(ConfDir + "/Fall.pas", macro);
        test::MessageLog log;
        form->PanelUserBtns->UserButton(1)->click();
        test::Pump();
        if (c.error) {
            // The assertion guards the access to the message. The comparison looks only for a part
            // of it, so other wording around the cause may change.
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_NE(log.messages[0].find(c.error), std::string::npos) << log.messages[0];
        } else {
            EXPECT_EQ(log.messages, std::vector<std::string>{});
        }
        if (std::string(c.body).find("'Nil'") != std::string::npos) {
            EXPECT_EQ(static_cast<double>(doc->Formulas().Variable("Nil")), 1.0) << "what went reads nil";
        }
        // Checked three times: after the macro, after the delete and after the undo. A stray
        // pointer often does no harm until later work follows it, and the undo may bring back
        // items the macro had moved.
        ExpectIntact(*doc);
        form->BtnDelete->setEnabled(true);  // the editor's delete, whatever the selection it shows
        form->BtnDelete->click();
        test::Pump();
        ExpectIntact(*doc);
        form->BtnUndo->setEnabled(true);
        form->BtnUndo->click();
        test::Pump();
        ExpectIntact(*doc);
        EXPECT_FALSE(Picture().isNull());
        // Compares the address. A macro, delete or undo in this document may neither remove nor
        // replace the item of the other one.
        EXPECT_EQ(other.ItemPlatte()->Items()->First(), foreign) << "the other document keeps its item";
        doc->SelectItem(nullptr);
    }
}

// Work of the document that frees items (a new panel, undoing an add,
// deleting) tells the tree only when it is done: the tree, built again then,
// knows its old nodes' items by id and never reads an item that is gone.
TEST_F(EditorTest, TheTreeFollowsWorkThatFreesItems) {
    Show();
    form->ShowTree(true);
    struct Case {
        // Each piece of work takes the document as its argument, so the lambdas need no captures
        // and fit a plain function pointer.
        const char* what;
        void (*work)(TSelkDoc& doc);
    } const cases[] = {
        {"clear", [](TSelkDoc& doc) { doc.ClearData(); }},
        {"undo", [](TSelkDoc& doc) { doc.Undo(); }},
        {"delete", [](TSelkDoc& doc) {
             doc.SelectItem(doc.ItemPlatte()->Items()->First());
             doc.DeleteSelected();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drill(100, 100, 8);
        Drill(200, 100, 8);
        c.work(*doc);
        QTreeWidgetItem* root = form->TreeView1->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        // The tree must show as many nodes as the program has items now, whatever the work left
        // over. The number is asserted, because the loop below reads a node and its item for each
        // of them.
        ASSERT_EQ(root->childCount(), doc->ItemPlatte()->Items()->Count());
        // Goes from each node to its item and on to the parent. A node kept from before the work
        // would lead to a freed item here.
        for (int i = 0; i < root->childCount(); ++i)
            EXPECT_EQ(TItemTree::ItemOf(root->child(i))->ParentItem(), doc->ItemPlatte());
        doc->ClearData();
    }
}

// A program a Czech installation wrote while the station spoke Czech reads as
// written in the NC view after a switch to German: its code page is the
// installation's, never the language's.
TEST_F(EditorTest, TheNcViewShowsAProgramInTheCodePageItWasWrittenIn) {
    // The installation's code page is Windows-1250 for the whole test, while the language changes
    // from Czech to German. That separates the two things the decoding could depend on.
    test::TInstallationScope czech(TCodePage::Windows1250);
    const std::string spoken = ProgramLanguage()->Name;
    ChangeLanguage("Ceska");
    const std::string nc = Path("SKRIN.MPF");
    // The comment holds letters outside ASCII. It is kept as UTF-8 here and encoded into the
    // file's code page on writing, so a view that decoded with another page would show other
    // letters.
    const std::string text = "; Sk\u0159\u00ED\u0148 lev\u00E1\r\nN1 G90 G0 X100 Y100 Z20\r\nN2 G1 Z-5 F2000\r\nM30\r\n";
    WriteFileAtomic(nc, TTextCoding(TTextKind::NcProgram).EncodeFile(text, nc));
    ChangeLanguage("Deutsch");
    doc->Nc().SetLastNcTextName(nc);
    form->DocNCCodeChanged(doc.get());
    ASSERT_TRUE(form->NcViewOpen());
    // The file has CRLF line ends, but the view's plain text separates its lines with a single
    // newline, hence the different ending in the comparison.
    EXPECT_TRUE(form->NcView->toPlainText().startsWith(QString::fromUtf8("; Sk\u0159\u00ED\u0148 lev\u00E1\n")))
        << form->NcView->toPlainText().toStdString();
    Show();
    form->BtnView->click();
    SavePicture(form.get(), "editor_ncview_czech");
    // Gives back the language that was spoken before the test, because it is global.
    ChangeLanguage(spoken);
}

// A program the view cannot read is said, naming the file, and the view stays
// closed: an empty view, saved by F2, would have written nothing over it.
TEST_F(EditorTest, TheNcViewSaysAProgramItCannotReadInsteadOfShowingItEmpty) {
    const std::string folder = Path("FOLDER.MPF");
    std::filesystem::create_directories(folder);
    const std::string fifo = Path("PIPE.MPF");
    // Opening a FIFO for reading normally blocks until somebody writes to it. If this test ever
    // hangs, the view has tried to open it like a plain file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        const char* what;
        std::string file;
    } cases[] = {{"a folder", folder}, {"a FIFO", fifo}, {"nothing at the name", Path("GONE.MPF")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::MessageLog said;
        doc->Nc().SetLastNcTextName(c.file);
        // Goes through the document's own notification and not straight to the form's handler, so
        // the path from the document to the message is covered as well.
        doc->NCCodeChanged();
        EXPECT_FALSE(form->NcViewOpen());
        EXPECT_TRUE(form->NcView->toPlainText().isEmpty());
        // One message for each file is expected. The folder's name is asserted by its last part
        // only, since the full path may be shortened or left out.
        ASSERT_EQ(said.messages.size(), 1u);
        EXPECT_NE(said.messages[0].find(ExtractFileName(c.file)), std::string::npos) << said.messages[0];
    }
}

TEST_F(EditorTest, TheNcViewIsAFileThatPlaysOverTheDrawing) {
    Drill(100, 100, 8);
    const std::string nc = WriteNc("TEST.MPF", 6);
    doc->Nc().SetLastNcTextName(nc);
    form->DocNCCodeChanged(doc.get());
    ASSERT_TRUE(form->NcViewOpen());
    EXPECT_TRUE(form->NcView->toPlainText().contains(QStringLiteral("N2 G1 Z-5 F2000")));
    Show();
    form->BtnView->click();
    EXPECT_TRUE(form->NcViewShown());

    // The playback on a clock of its own: the head travels and the time shows.
    TSimulator* sim = form->Simulator();
    // The simulator reads this variable as its clock, so the playback does not depend on the speed
    // of the computer. The loop moves it on by 40 steps of 250, that is 10000 units, and lets the
    // simulator take a step after each.
    int64_t now = 0;
    sim->SetClock([&] { return now; });
    form->BtnStart->click();
    for (int i = 0; i < 40; ++i) {
        now += 250;
        sim->IdleStep();
    }
    EXPECT_GT(double(sim->SimTime()), 0.0);
    EXPECT_TRUE(form->FAllTime->text().endsWith(QStringLiteral(" sec")));
    SavePicture(form.get(), "editor_ncview");
    form->BtnStop->click();

    // A hand edit is saved by F2 and handed to the machine.
    form->NcView->setFocus();
    form->NcView->moveCursor(QTextCursor::End);
    // Inserted with a single newline but expected in the file with CRLF: saving has to restore the
    // line ends an NC program uses.
    form->NcView->insertPlainText(QStringLiteral("; checked\n"));
    QTest::keyClick(form->NcView, Qt::Key_F2);
    std::string text;
    ReadExistingFile(nc, text, -1);
    EXPECT_NE(text.find("; checked\r\n"), std::string::npos);
    EXPECT_EQ(CurrentMachine()->ProgramFile(), nc);
    // A pending edit is kept when a new file starts.
    form->NcView->insertPlainText(QStringLiteral("; later\n"));
    // The document is marked unmodified so that NewFile asks nothing; the prompts answer Cancel by
    // default and would stop it. The pending text of the NC view is kept apart from that flag and
    // must still be written.
    doc->SetModified(false);
    form->NewFile();
    ReadExistingFile(nc, text, -1);
    EXPECT_NE(text.find("; later"), std::string::npos);
    EXPECT_FALSE(form->NcViewOpen());
}

TEST_F(EditorTest, TurningMarksTheDocumentModifiedAndDeleteIsGuarded) {
    TItemBohrung* a = Drill(100, 100, 8);
    Show();
    // Adding the drilling has marked the document already, so the flag is cleared to make the turn
    // the only possible cause.
    doc->SetModified(false);
    form->Turn(1);
    EXPECT_TRUE(doc->Modified());
    doc->SetAktItem(a);
    doc->SelectItem(a);
    const int count = doc->ItemPlatte()->Items()->Count();
    form->NcView->show();
    // The key must act on whatever has the focus. In the text it removes a character at most, so
    // the number of items stays; in the drawing, Shift with Del does nothing, and only the plain
    // key deletes the selected item.
    form->NcView->setFocus();
    QTest::keyClick(form->NcView, Qt::Key_Delete);
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), count) << "Del in the NC view edits the text";
    form->PaintBox1->setFocus();
    QTest::keyClick(form->PaintBox1, Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), count);
    QTest::keyClick(form->PaintBox1, Qt::Key_Delete);
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count(), count - 1);
}

TEST_F(EditorTest, EditingAnItemShowsItsFormInTheRightPanel) {
    TItemBohrung* a = Drill(100, 100, 8);
    Show();
    doc->SetAktItem(a);
    // Works on the current item, so that is set first. While the form is open the tree is
    // disabled, which keeps the edited item from being changed or exchanged through it; Esc ends
    // the edit and hides the panel again.
    form->EditCommand();
    EXPECT_EQ(doc->EdItem(), a);
    EXPECT_TRUE(form->PanelRight->isVisible());
    EXPECT_GE(form->PanelRight->width(), 192);
    EXPECT_FALSE(form->TreeView1->isEnabled());
    EXPECT_TRUE(form->BtnAdd->isVisible());
    SavePicture(form.get(), "editor_edit");
    form->BtnEsc->click();
    EXPECT_EQ(doc->EdItem(), nullptr);
    EXPECT_FALSE(form->PanelRight->isVisible());
}

TEST_F(EditorTest, OpeningAndSavingKeepTheNamesSpelling) {
    // The document carries the name of a DXF file, but saving writes a panel file: the base name
    // keeps its capital letter and the extension becomes .ldf. The recent files must list the name
    // as written.
    doc->Files().SetAktFile(Path("Platte.DXF"));
    Drill(100, 100, 8);
    form->SaveFile(doc->Files().AktFile());
    EXPECT_TRUE(fs::exists(Path("Platte.ldf")));
    ASSERT_FALSE(form->RecentFiles().empty());
    EXPECT_EQ(form->RecentFiles().front(), Path("Platte.ldf"));
    prompts->saveName = Path("Kopie.LDF");
    prompts->saveFilter = 1;
    // An empty name makes the form ask for one. The dialog's Kopie.LDF with filter 1 becomes
    // Kopie.ldf, and the window title follows.
    form->SaveFile(std::string());
    EXPECT_TRUE(fs::exists(Path("Kopie.ldf")));
    EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Kopie")));
    // Without this, opening would ask about the changes and get the default answer Cancel, and the
    // old document would stay.
    doc->SetModified(false);
    form->OpenFile(Path("Platte.ldf"));
    EXPECT_EQ(form->RecentFiles().front(), Path("Platte.ldf"));
    EXPECT_EQ(doc->ItemPlatte()->Items()->Count() > 0, true);
}

TEST_F(EditorTest, PrintingPutsTheNcTextOnFurtherPages) {
    Drill(100, 100, 8);
    doc->Files().SetAktFile(Path("Druck.ldf"));
    // 260 moves and the five fixed lines make 265 lines, too many for a single A4 page. With the
    // drawing's page before them, at least three pages are expected.
    const std::string nc = WriteNc("LONG.MPF", 260);
    doc->Nc().SetLastNcTextName(nc);
    form->DocNCCodeChanged(doc.get());
    form->ShowNcView(true);
    auto pages = [&](const std::string& pdf) {
        std::string bytes;
        ReadExistingFile(pdf, bytes, -1);
        // Counts the page objects in the raw PDF. The last part of the pattern refuses an s, so
        // that the "/Type /Pages" node that groups the pages is not counted as one.
        const std::regex page("/Type\\s*/Page[^s]");
        return std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator());
    };
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(Path("with_nc.pdf")));
    form->PrintTo(printer);
    EXPECT_GE(pages(Path("with_nc.pdf")), 3) << "about 270 lines of text after the drawing";
    if (const char* dir = std::getenv("KV_FORM_PICTURES")) fs::copy_file(Path("with_nc.pdf"), std::string(dir) + "/print.pdf", fs::copy_options::overwrite_existing);
    // The text is printed only while the NC view is shown. Hiding it must bring the result down to
    // the single page with title and drawing.
    form->ShowNcView(false);
    QPrinter alone(QPrinter::HighResolution);
    alone.setOutputFormat(QPrinter::PdfFormat);
    alone.setOutputFileName(QString::fromStdString(Path("alone.pdf")));
    form->PrintTo(alone);
    EXPECT_EQ(pages(Path("alone.pdf")), 1) << "without the NC view: title and drawing";
    // Printing may use colours of its own, so the global record is compared with the one saved in
    // SetUp.
    EXPECT_EQ(Colors.BackGround, savedColors.BackGround) << "the screen colours come back";
}

TEST(PrintLayout, TheDrawingFitsTheWidthOrShrinksToTheRoomLeft) {
    struct Case {
        const char* what;
        double rw, rh;
        int w, h;
    };
    // A4 at 600 dpi (4960 x 7016), margins 10 mm left and right, 15 mm top and
    // bottom (236 and 354 pixels), a title of 150 pixels.
    const int y0 = 354 + 150;
    // At 4960 - 472 = 4488 pixels wide, the wide panel is 4488 x 400 / 600 = 2992 high and fits.
    // The tall one would need 4488 x 1200 / 400 = 13464, but only 7016 - 354 - 504 = 6158 are
    // left, so the height becomes 6158 and the width 6158 x 400 / 1200, rounded to 2053.
    const Case cases[] = {
        {"wide panel: the page width", 600, 400, 4960 - 472, 2992},          // 4488 x 400 / 600
        {"tall panel: shrunk to the room left", 400, 1200, 2053, 7016 - 354 - y0},  // 6158 / 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The margins are passed in millimetres in the order left, top, right, bottom and come
        // back in pixels: 10 mm at 600 dpi is 236.2, cut to 236, and 15 mm is 354.3, cut to 354.
        const TPrintLayout l = PrintLayout(4960, 7016, 600, 600, 150, 10, 15, 10, 15, c.rw, c.rh);
        EXPECT_EQ(l.Left, 236);
        EXPECT_EQ(l.Top, 354);
        EXPECT_EQ(l.Bottom, 354);
        EXPECT_EQ(l.Y0, y0);
        EXPECT_EQ(l.Width, c.w);
        EXPECT_EQ(l.Height, c.h);
    }
}

TEST_F(EditorTest, ThePreviewShowsThePanelSizeWithoutRunningMuch) {
    TSelkDoc panel;
    // A new document saved without changes has the default panel size, which the preview must read
    // back as 600 x 400 x 19.
    panel.Files().SaveToFile(Path("Leer.ldf"));
    TPanelPreview preview;
    ASSERT_TRUE(preview.Select(Path("Leer.ldf")));
    EXPECT_EQ(preview.SizeText(), "600.0 x 400.0 x 19.0");
    // A failed selection must also empty the size text, otherwise the dialog would show the size
    // of the file chosen before.
    EXPECT_FALSE(preview.Select(Path("nothing.ldf")));
    EXPECT_EQ(preview.SizeText(), "");
    // One byte above the limit, so the refusal comes from the size check and marks its exact edge.
    WriteFileAtomic(Path("Gross.ldf"), std::string(TPanelPreview::cMaxPreviewBytes + 1, 'x'));
    EXPECT_FALSE(preview.Select(Path("Gross.ldf"))) << "too large to preview";
    WriteFileAtomic(Path("Kaputt.ldf"), "not a panel");
    EXPECT_FALSE(preview.Select(Path("Kaputt.ldf")));

    TOwnerDrawOpenDialog dlg(nullptr, QStringLiteral("Öffnen"), QString::fromStdString(Path("")), QStringLiteral("Platten (*.ldf)"));
    dlg.resize(820, 480);
    dlg.show();
    dlg.DoSelectionChange(QString::fromStdString(Path("Leer.ldf")));
    EXPECT_EQ(dlg.PictureLabel->text().toStdString(), "600.0 x 400.0 x 19.0");
    EXPECT_TRUE(dlg.PreviewButton->isEnabled());
    SavePicture(&dlg, "open_preview");
    bool shown = false;
    // Takes the place of running the preview window modally, which would wait for an operator. The
    // hook is static and refers to a local variable, so it is cleared as soon as the click is
    // done.
    TOwnerDrawOpenDialog::RunPreviewForm = [&](QDialog& f) {
        shown = true;
        EXPECT_TRUE(f.windowTitle().contains(QStringLiteral("600.0 x 400.0 x 19.0")));
    };
    dlg.PreviewButton->click();
    TOwnerDrawOpenDialog::RunPreviewForm = nullptr;
    EXPECT_TRUE(shown);
    dlg.DoSelectionChange(QString::fromStdString(Path("Kaputt.ldf")));
    EXPECT_FALSE(dlg.PreviewButton->isEnabled());
    EXPECT_EQ(dlg.PictureLabel->text(), QString());
}

TEST(Sprite, TheTopLeftColourIsTransparentAndAShortMoveIsOneCopy) {
    test::EnsureApp();
    // A picture of 4 x 3 pixels. Its pixel (0, 0) names the transparent colour, so the green at
    // (3, 2) must let the background through as well, while black is an ordinary colour.
    QImage pic(4, 3, QImage::Format_RGB32);
    pic.fill(QColor(0, 255, 0));                  // the transparent colour
    pic.setPixel(1, 1, qRgb(200, 0, 0));
    pic.setPixel(3, 2, qRgb(0, 255, 0));          // same colour inside: transparent too
    pic.setPixel(2, 1, qRgb(0, 0, 0));            // black stays black
    TSprite s(pic);
    ASSERT_TRUE(s.Valid());
    QImage canvas(20, 10, QImage::Format_RGB32);
    canvas.fill(qRgb(10, 20, 30));
    const QImage original = canvas.copy();
    // Drawn at (5, 4), the picture's pixel (1, 1) lands on (6, 5) and (2, 1) on (7, 5). The
    // corners (5, 4) and (8, 6) are transparent and must still show the canvas.
    s.MoveTo(canvas, QPoint(5, 4));
    EXPECT_EQ(canvas.pixel(6, 5), qRgb(200, 0, 0));
    EXPECT_EQ(canvas.pixel(7, 5), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.pixel(5, 4), qRgb(10, 20, 30));
    EXPECT_EQ(canvas.pixel(8, 6), qRgb(10, 20, 30));
    // The old place covers x 5 to 8 and the new one 7 to 10. Because they overlap, erasing and
    // drawing go to the canvas in a single copy, so the sprite does not flicker.
    s.MoveTo(canvas, QPoint(7, 4));  // overlaps the old place
    EXPECT_EQ(s.LastCopies(), 1);
    EXPECT_EQ(canvas.pixel(6, 5), qRgb(10, 20, 30)) << "the old place is restored";
    EXPECT_EQ(canvas.pixel(8, 5), qRgb(200, 0, 0));
    // The new place, x 15 to 18 and y 0 to 2, has nothing in common with the old one, so restoring
    // and drawing are two separate copies.
    s.MoveTo(canvas, QPoint(15, 0));  // far away: the old place first
    EXPECT_EQ(s.LastCopies(), 2);
    // Hiding puts back the background under the last place. The whole canvas must equal its first
    // state, which also shows that the earlier moves left no trace.
    s.Hide(canvas);
    EXPECT_EQ(canvas, original);
    EXPECT_FALSE(TSprite(QImage()).Valid());
}

TEST_F(EditorTest, AConstructionToolTakesTheDrawingsClicksAndKeys) {
    Show();
    Picture();
    const int before = doc->ItemPlatte()->Items()->Count();
    form->ToolButton(1)->click();  // "Linie über 2 Punkte"
    ASSERT_TRUE(form->Pick->Running());
    EXPECT_TRUE(form->ToolButton(1)->isChecked());
    EXPECT_EQ(form->Ctl.State(), TDrawController::stConstruct);
    QTest::keyClick(form->PaintBox1, Qt::Key_E);
    // The tool's mode number is held in the last four digits of PickMode, so the remainder is
    // compared. The buttons and the typed letters must set the same number.
    EXPECT_EQ(form->Pick->PickMode() % 10000, 2) << "a typed letter picks the mode";
    EXPECT_TRUE(form->ModeButton(2)->isChecked());
    form->ModeButton(1)->click();
    EXPECT_EQ(form->Pick->PickMode() % 10000, 1);
    // The two panel points are turned into pixels together, before the first click, and rely on
    // the view staying as it is in between.
    const QPoint p0 = Screen(Vektor(100, 100, 0)), p1 = Screen(Vektor(300, 100, 0));
    QTest::mouseMove(form->PaintBox1, p0);
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, p0);
    // Moves the mouse beside the second point without clicking. That gives the tool a preview to
    // draw, and the click that follows must still use its own position and not the last one of the
    // move.
    QTest::mouseMove(form->PaintBox1, p1 + QPoint(0, -30));
    Picture();  // the preview is drawn over the cached picture
    QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, p1);
    EXPECT_GT(doc->ItemPlatte()->Items()->Count(), before) << "the two clicks made a line";
    SavePicture(form.get(), "editor_construct");
    form->ToolButton(1)->click();  // the pressed button again ends the tool
    EXPECT_FALSE(form->Pick->Running());
    EXPECT_FALSE(form->ToolButton(1)->isChecked());
    EXPECT_EQ(form->Ctl.State(), TDrawController::stIdle);
}

TEST_F(EditorTest, TypedCoordinatesGiveAConstructionItsPoints) {
    Show();
    Picture();
    std::vector<TVektor> answers = {Vektor(250, 150, 0), Vektor(400, 150, 0)};
    size_t asked = 0;
    // Plays the operator in the coordinate dialog: each call fills in the next answer and accepts.
    // Once the answers are used up it rejects, so a tool that goes on asking ends and does not
    // read past the vector.
    TKoordinatenBase::RunModal = [&](TKoordinatenBase* d) {
        if (asked >= answers.size()) return int(QDialog::Rejected);
        d->X()->SetValue(double(answers[asked].x));
        d->Y()->SetValue(double(answers[asked].y));
        ++asked;
        return int(QDialog::Accepted);
    };
    const int before = doc->ItemPlatte()->Items()->Count();
    form->ToolButton(1)->click();
    ASSERT_TRUE(form->Pick->Running());
    // Each key press opens the entry for one point, so two presses give both ends of the line. The
    // current point is then the second answer, (400, 150).
    QTest::keyClick(form->PaintBox1, Qt::Key_A);  // absolute coordinates
    QTest::keyClick(form->PaintBox1, Qt::Key_A);
    TKoordinatenBase::RunModal = nullptr;
    EXPECT_EQ(asked, 2u);
    EXPECT_GT(doc->ItemPlatte()->Items()->Count(), before);
    EXPECT_NEAR(double(form->Pick->CurrentPoint().x), 400, 1e-6);
    EXPECT_NEAR(double(form->Pick->CurrentPoint().y), 150, 1e-6);
    form->ToolButton(1)->click();
}

TEST_F(EditorTest, TheLayerMenuShowsAndChoosesTheDocumentsLayers) {
    ASSERT_TRUE(doc->Layers());
    doc->AddLayer("Lage A");
    doc->AddLayer("Lage B");
    const QList<QAction*> layers = form->MenuLayers->actions();
    // The number is asserted because the selected layer's index is used below to pick an action
    // from this list.
    ASSERT_EQ(layers.size(), doc->Layers()->Count());
    EXPECT_TRUE(form->MenuLayers->isEnabled());
    EXPECT_EQ(layers.back()->text().toStdString(), "Lage B");
    EXPECT_TRUE(layers[doc->SelectedLayer()]->isChecked());
    layers.back()->trigger();
    EXPECT_EQ(doc->SelectedLayer(), doc->Layers()->Count() - 1);
    // The actions are read from the menu again, since the list above was taken before the choice
    // and the menu may have been filled anew.
    EXPECT_TRUE(form->MenuLayers->actions().back()->isChecked());
    EXPECT_FALSE(form->MenuLayers->actions().front()->isChecked());
}

// The window's designed German texts go into the configured language.
TEST_F(EditorTest, TheWindowSpeaksTheConfiguredLanguage) {
    const std::string lan = Path("editor.lan");
    // The byte DF is the sharp s in the single-byte encoding of the file. The literal is split
    // behind it because the following e would otherwise be read as part of the hexadecimal number.
    WriteFileAtomic(lan, "[English]\r\n&Datei=&File\r\nSchlie\xdf" "en=Close\r\nSpannen=Clamping\r\nEbene=Layer\r\n");
    const TSystemRec saved = SystemRec;
    SystemRec.LangFile = lan;
    // Names the language before the window is created, since the window translates its designed
    // texts as it is built. The inner block ends the window before the settings are put back.
    test::TNamedLanguage language("English");
    {
        TKorvaneForm english;
        EXPECT_EQ(english.MenuFile->title().toStdString(), "&File");
        EXPECT_EQ(english.BtnExit->text().toStdString(), "Close");
        english.resize(1100, 760);
        SavePicture(&english, "editor_english");
        // Going back to German must bring the designed text again, so the translation may not
        // overwrite the original it is looked up by.
        english.MultLang1->SetLanguage("Deutsch");
        EXPECT_EQ(english.MenuFile->title().toStdString(), "&Datei");
    }
    SystemRec = saved;
}

// The windows the editor opens beside itself while a tool runs (the current
// values of the construction and the coordinate entry) are windows of the
// editor: the window manager keeps a window above the one it belongs to, so a
// click into the drawing does not bury them. They speak the station's language.
TEST_F(EditorTest, ToolWindowsBelongToTheEditorAndSpeakItsLanguage) {
    const TSystemRec saved = SystemRec;
    SystemRec.LangFile = Demo("lang/KORVANE.LAN");
    test::TNamedLanguage language("English");
    // The fixture built its window before the language was named, so it has to be told to change.
    form->MultLang1->SetLanguage("English");
    Show();
    // Several tools share one kind of window. The button's object name selects the tool, the kind
    // selects the window that must appear, and the label shows both that the right field comes
    // first and that it is translated.
    const struct {
        const char* button;
        TAktuellKind kind;
        const char* label;  // the label of its first field, in English
    } tools[] = {
        {"ConLine2P", TAktuellKind::KonEl, "Feed:"},        {"ConArc3P", TAktuellKind::KonEl, "Feed:"},
        {"ConGroove", TAktuellKind::Start, "Feed:"},        {"ConStart", TAktuellKind::Start, "Feed:"},
        {"ConVB", TAktuellKind::Bohrung, "Depth:"},         {"ConFillet", TAktuellKind::Radius, "Radius:"},
        {"ConParallel", TAktuellKind::Abstand, "Distance:"},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.button);
        auto* button = form->findChild<QToolButton*>(QString::fromLatin1(t.button));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        TAktuell* w = AktuellWindow(t.kind);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible(); }, test::kPatienceMs));
        // a click into the drawing, as the operator gives the first point
        QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, QPoint(200, 200));
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(w->isWindow());
        EXPECT_EQ(w->parentWidget(), form.get());
        ASSERT_NE(w->windowHandle(), nullptr);
        // The parent widget is Qt's side of the relation; the transient parent is what the window
        // manager is told. Both are checked, because only the second keeps the window above the
        // editor.
        EXPECT_EQ(w->windowHandle()->transientParent(), form->windowHandle());
        EXPECT_EQ(w->windowTitle().toStdString(), "Current");
        // The first field differs by kind: the depth label for a drilling, the distance or radius
        // label for those two kinds, and the feed label for the others.
        const std::string label = (t.kind == TAktuellKind::Bohrung ? w->LbZ
                                   : t.kind == TAktuellKind::Radius || t.kind == TAktuellKind::Abstand ? w->LbD
                                                                                                       : w->LbF)
                                      ->text()
                                      .toStdString();
        EXPECT_EQ(label, t.label);
        SavePicture(w, (std::string("aktuell_") + t.button).c_str());
        SavePicture(form.get(), (std::string("editor_") + t.button).c_str());
        // A second click on the same button ends the tool and must take its window away, so the
        // next tool starts without one.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, test::kPatienceMs));
    }

    // the coordinate entry of a point: a dialog of the editor, in the language
    // it is first shown in
    QTest::mouseClick(form->findChild<QToolButton*>(QStringLiteral("ConLine2P")), Qt::LeftButton);
    // The expected texts are written as UTF-8 bytes. Some are split into two literals because a
    // letter such as a or e directly behind a hexadecimal escape would be taken for another digit.
    const struct {
        const char* language;
        const char* title;
        const char* kinds[3];  // absolute, relative, polar
    } languages[] = {
        {"English", "Coordinates", {"Absolute:", "Relative:", "Polar:"}},
        {"Ceska", "Sou\xC5\x99" "adnice", {"Absolutn\xC3\xAD:", "Relativn\xC3\xAD:", "Pol\xC3\xA1rn\xC3\xAD:"}},
        {"Fran\xC3\xA7" "ais", "Coordonn\xC3\xA9" "es", {"Absolu :", "Relatif :", "Polaire :"}},
    };
    const char* const modes[] = {"ModAbs", "ModRel", "ModPol"};
    for (const auto& l : languages) {
        language.Name(l.language);
        form->MultLang1->SetLanguage(l.language);
        // The coordinate windows are kept after their first use, in the language they were built
        // in. Freeing them makes each language build its own.
        FreeKoordinatenWindows();
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::string(l.language) + " " + modes[kind]);
            bool asked = false;
            // Shows the dialog without waiting, checks it and rejects. A rejected entry gives the
            // tool no point, so it goes on asking for the same one and the next mode button can be
            // tried.
            TKoordinatenBase::RunModal = [&](TKoordinatenBase* d) {
                asked = true;
                d->show();
                EXPECT_EQ(d->parentWidget(), form.get());
                EXPECT_NE(d->windowHandle(), nullptr);
                if (d->windowHandle()) {
                    EXPECT_EQ(d->windowHandle()->transientParent(), form->windowHandle());
                }
                EXPECT_EQ(d->windowTitle().toStdString(), l.title);
                EXPECT_EQ(d->LbKind->text().toStdString(), l.kinds[kind]);
                SavePicture(d, (std::string("koordinaten_") + modes[kind] + "_" + l.language).c_str());
                d->hide();
                return int(QDialog::Rejected);
            };
            QTest::mouseClick(form->findChild<QToolButton*>(QString::fromLatin1(modes[kind])), Qt::LeftButton);
            // The checks stand inside the hook. Without this line a button that opens no dialog
            // would pass unnoticed.
            EXPECT_TRUE(asked);
        }
    }
    TKoordinatenBase::RunModal = nullptr;
    SystemRec = saved;
}

// The bottom bar while a tool prompts, in any language, or the simulation
// shows an error: the window fits a screen 1280 pixels wide, the prompt takes
// the room the buttons and the position leave, so the window needs no more
// width and the fields keep theirs, and there the prompt is read whole; a text
// that does not fit is cut, and its whole text is the tooltip.
TEST_F(EditorTest, TheBottomBarKeepsItsFieldsWhileAToolPrompts) {
    constexpr int kScreenWidth = 1280;
    form->resize(kScreenWidth, 900);
    Show();
    // The widgets that share the bar with the prompt and must not be squeezed by it.
    std::vector<QWidget*> fields{form->LbPosition, form->ChkStandardZ};
    for (QWidget* f : {form->FldDX, form->FldDY, form->FldDZ, form->FldOfsX, form->FldOfsY, form->FldOfsZ})
        fields.push_back(f);
    // the widths without a prompt, in the language shown
    int windowWidth = 0;
    std::vector<int> widths;
    // Takes the reference widths anew for each language, since translated captions have other
    // lengths. Pending events are processed first so that the layout has settled.
    auto measure = [&] {
        test::Pump();
        windowWidth = form->minimumSizeHint().width();
        EXPECT_LE(windowWidth, kScreenWidth) << "the editor fits the screen";
        EXPECT_EQ(form->width(), kScreenWidth);
        widths.clear();
        for (QWidget* f : fields) widths.push_back(f->width());
    };
    // Compares with the last measure() call. The minimum width is checked too, because a prompt
    // that raised it would force the window wider although the fields kept their sizes.
    auto unchanged = [&](const std::string& what) {
        QCoreApplication::processEvents();
        EXPECT_EQ(form->minimumSizeHint().width(), windowWidth) << what;
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i]->width(), widths[i]) << what << ": " << fields[i]->objectName().toStdString();
    };
    for (const char* language : {"Deutsch", "Fran\xC3\xA7" "ais", "Ceska"}) {
        ChangeLanguage(language);
        measure();
        for (const char* tool : {"ConLine2P", "ConArcMPP", "ConArcTPP", "ConLineTT", "ConTrim2", "ConParallel"}) {
            const std::string what = std::string(language) + " " + tool;
            auto* button = form->findChild<QToolButton*>(QString::fromLatin1(tool));
            ASSERT_NE(button, nullptr) << tool;
            QTest::mouseClick(button, Qt::LeftButton);
            // The click in the drawing moves the tool on, so the prompt that is measured belongs
            // to a tool at work.
            QTest::mouseClick(form->PaintBox1, Qt::LeftButton, {}, QPoint(300, 300));
            EXPECT_TRUE(form->LbConstruct->isVisible()) << what;
            EXPECT_FALSE(form->LbConstruct->text().isEmpty()) << what;
            unchanged(what);
            // The check reads the tooltip straight after a synchronous repaint, since the label
            // decides while painting whether its text is cut. An empty tooltip means that the
            // prompt fitted.
            form->LbConstruct->repaint();
            EXPECT_EQ(form->LbConstruct->toolTip().toStdString(), "") << what << ": the prompt is cut";
            if (std::string(tool) == "ConLine2P" && std::string(language) == "Deutsch")
                SavePicture(form.get(), "editor_line_prompt");
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ChangeLanguage("Deutsch");
    measure();
    // an error of the simulation far longer than the bar
    const QString error = QStringLiteral("line 12: ") + QString(300, QLatin1Char('x'));
    form->LbConstruct->setText(error);
    form->LbConstruct->show();
    unchanged("a long error");
    form->LbConstruct->repaint();
    EXPECT_EQ(form->LbConstruct->toolTip(), error) << "cut, the whole text is the tooltip";
}

// On the operator panel the window has no frame buttons, keeps no place of its
// own and takes the whole screen for a job's program.
TEST_F(EditorTest, OnTheOperatorPanelTheWindowTakesTheScreen) {
    TMemIniFile store(Path("store.ini"));
    // Set before the window is constructed, because the frame flags are expected right after
    // construction. It is a global, so it is cleared again once the window has gone.
    HasRegie = true;
    {
        TKorvaneForm panel;
        panel.StateIni = [&] { return &store; };
        EXPECT_FALSE(panel.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(panel.LbAktFilename->isVisibleTo(&panel));
        int bounds = 0;
        // Counts only calls made for this window. The job must ask for the full screen exactly
        // once.
        panel.OnFullScreenBounds = [&](QWidget* w) { bounds += w == &panel; };
        TSelkDoc job;
        panel.EditJobDocument(&job);
        EXPECT_EQ(bounds, 1);
        // Ends the job edit, so the window lets go of the job document, which is destroyed before
        // it.
        panel.close();
    }
    HasRegie = false;
    // The default -1 comes back only if nothing was stored. The window has already been destroyed
    // here, so this also covers what is written at its end.
    EXPECT_EQ(store.ReadInteger("TKorvaneForm", "Width", -1), -1);

    // elsewhere the place is kept for the next start
    {
        TKorvaneForm window;
        window.StateIni = [&] { return &store; };
        // The place is stored when the window is destroyed at the end of the block. The next
        // window reads it from the same store, and only when LoadState is called.
        window.setGeometry(30, 40, 420, 300);
    }
    EXPECT_EQ(store.ReadInteger("TKorvaneForm", "Width", -1), 420);
    TKorvaneForm again;
    again.StateIni = [&] { return &store; };
    again.LoadState();
    EXPECT_EQ(again.geometry(), QRect(30, 40, 420, 300));
}

}  // namespace
}  // namespace kv
