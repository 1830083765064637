// The edit form framework: the registry and its messages, showing a form in a
// host panel, the common parameters, point boxes, and the form's life when its
// item is removed or freed.
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>

#include "editor/forms/form1pt.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// An item with one expression of its own, Depth, starting at 19. Tests steer it through two plain
// fields: formId selects the form that is looked up, failBind makes binding throw.
class TFormTestItem : public TItemBase {
    KV_ITEM_CLASS(TFormTestItem)
public:
    explicit TFormTestItem(TBaseObject* parent = nullptr) : TItemBase(parent), Depth(new TExpDouble(this)) {
        Evaluator = TableEvaluate;
        Depth->SetValue(19);
    }
    // This body runs before the base destructor, so an item freed without RemoveIt loses Depth
    // while a form may still be bound to it.
    ~TFormTestItem() override { delete Depth; }
    static int32_t ClassItemId() { return 901; }
    int32_t GetFormId() override { return formId; }
    void Draw(const TDrawTarget&) override {}
    TExpDouble* Depth;
    // Kept apart from ClassItemId so that an item can point to another class's form; -1 stands for
    // no form.
    int32_t formId = 901;
    bool failBind = false;
};

// Borrows the test item's form.
class TBorrowingItem : public TFormTestItem {
    KV_ITEM_CLASS(TBorrowingItem)
public:
    // formId stays at the inherited 901 while the class itself is 902, so the lookup ends at the
    // form registered for TFormTestItem.
    explicit TBorrowingItem(TBaseObject* parent = nullptr) : TFormTestItem(parent) {}
    static int32_t ClassItemId() { return 902; }
};

// Known to the item registry under 903, but no form is registered for it, so looking up its form
// fails at the second step.
class TNoFormItem : public TFormTestItem {
    KV_ITEM_CLASS(TNoFormItem)
public:
    explicit TNoFormItem(TBaseObject* parent = nullptr) : TFormTestItem(parent) { formId = 903; }
    static int32_t ClassItemId() { return 903; }
};

// Adds a depth field to the one-point form and counts constructions and destructions, which lets
// tests tell a released form from a deleted one.
class TTestForm : public TOnePointForm {
public:
    explicit TTestForm(QWidget* owner) : TOnePointForm(owner) {
        SetCaption("Testform");
        FldDepth = NewLengField(Container, "FldDepth");
        Container->layout()->addWidget(FldDepth);
        ++created;
    }
    ~TTestForm() override { ++destroyed; }
    // The base class binds the common fields first. The exception for failBind comes after that on
    // purpose: a failed bind then has existing bindings to undo.
    void BindItem() override {
        TOnePointForm::BindItem();
        auto* it = ItemAs<TFormTestItem>();
        if (it->failBind) throw Exception("Side 5 not possible");
        SetPoint(it->Ref());
        AddUpdate(NewBinding<TExpLengUpdate>(it->Depth, FldDepth));
    }
    TFormelLengField* FldDepth;
    static inline int created = 0, destroyed = 0;
};

class FormBaseTest : public FieldEnv {
protected:
    void SetUp() override {
        FieldEnv::SetUp();
        SystemRec = TSystemRec();
        InitItemUnits();
        ItemRegistry->RegisterItem(901, TFormTestItem::StaticItemClass());
        ItemRegistry->RegisterItem(902, TBorrowingItem::StaticItemClass());
        ItemRegistry->RegisterItem(903, TNoFormItem::StaticItemClass());
        // The form registry outlives a single test, and registering the same class again raises an
        // exception, so this happens once per process. The item classes above are registered for
        // every test, after InitItemUnits.
        static bool registered = false;
        if (!registered) RegisterItemForm(TFormTestItem::StaticItemClass(), FormClassOf<TTestForm>("TTestForm"));
        registered = true;
        // The counters are static and would otherwise carry over from the previous test.
        TTestForm::created = TTestForm::destroyed = 0;
    }
    void TearDown() override {
        // Forms waiting for deletion must go while the item units still exist.
        Pump();
        DoneItemUnits();
        FieldEnv::TearDown();
    }
    // Shows the form and checks that a plausible size comes back. The EXPECT checks do not stop
    // the test, so a failure can return null.
    TBaseForm* Show(TItemBase* item, QWidget* host) {
        int w = 0, h = 0;
        TBaseForm* f = nullptr;
        EXPECT_TRUE(ShowItemForm(item, host, w, h, &f));
        EXPECT_GT(w, 100);
        EXPECT_GT(h, 50);
        return f;
    }
};

TEST_F(FormBaseTest, RegistryMessages) {
    // A registry of its own, so the deliberate double registration leaves the global one
    // untouched.
    TItemFormRegistry r;
    r.RegisterItemForm(TFormTestItem::StaticItemClass(), FormClassOf<TTestForm>("TTestForm"));
    try {
        // The lower-case name must hit the existing entry: names are compared without regard to
        // case, and the message repeats the spelling passed in.
        r.RegisterItemForm("tformtestitem", FormClassOf<TOnePointForm>("TOnePointForm"));
        FAIL() << "registered twice";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "\"tformtestitem\" form registered twice");
    }
    ASSERT_EQ(r.Count(), 1);
    EXPECT_EQ(r.Find("TFormTestItem")->Name, "TTestForm");  // the first stays
    EXPECT_EQ(r.FindItemFormClass(901).Name, "TTestForm");
    // 4711 and -3 fail because no item has that id, so the message quotes the number. 903 is a
    // known item without a form, so the message quotes the class name.
    struct {
        int32_t id;
        const char* message;
    } const missing[] = {{4711, "\"4711\" not registered"}, {-3, "\"-3\" not registered"},
                         {903, "\"TNoFormItem\" form not registered"}};
    for (const auto& m : missing) {
        SCOPED_TRACE(m.message);
        try {
            r.FindItemFormClass(m.id);
            FAIL() << "found";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), m.message);
        }
    }
}

TEST_F(FormBaseTest, ShowItemFormEmbedsTheTwoPanelsAndEditsTheItem) {
    TestWindow w;
    TFormTestItem item;
    item.Info = "Bohrung links";
    item.Priority = 7;
    TBaseForm* f = Show(&item, w.Host());
    ASSERT_NE(f, nullptr);
    // The form object itself stays hidden; only its two panels move into the host, the condition
    // panel above the container.
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->PnlCondition->parentWidget(), w.Host());
    EXPECT_EQ(f->Container->parentWidget(), w.Host());
    auto* lay = w.Host()->layout();
    EXPECT_EQ(lay->indexOf(f->PnlCondition), 0);
    EXPECT_EQ(lay->indexOf(f->Container), 1);
    EXPECT_EQ(f->FldInfo->text().toStdString(), "Bohrung links");
    EXPECT_EQ(f->FldPriority->value(), 7);
    EXPECT_TRUE(f->FldEnabled->isChecked());
    EXPECT_EQ(f->FldCondition->Text(), "1");
    auto* depth = static_cast<TTestForm*>(f)->FldDepth;
    EXPECT_EQ(depth->Text(), "19.000");

    w.Show();
    w.Type(f->FldInfo, "Dübel");
    EXPECT_EQ(item.Info, "Dübel");
    w.Type(depth, "DX/4");
    // The item keeps the formula as typed, not its result 150.
    EXPECT_EQ(item.Depth->Expression(), "DX/4");
    w.Type(f->FldCondition, "0");
    EXPECT_FALSE(item.Existance()->GetValue());
    // Check box and spin box write to the item at once; unlike the text fields they need no loss
    // of focus.
    QTest::mouseClick(f->FldEnabled, Qt::LeftButton);
    EXPECT_FALSE(item.Enabled);
    f->FldPriority->setValue(12);
    EXPECT_EQ(item.Priority, 12);
    // the item's own change shows in the form
    item.Depth->SetValue(3);
    EXPECT_EQ(depth->Text(), "3.000");
    // Releases the form while item and window both still exist.
    item.RemoveIt();
}

TEST_F(FormBaseTest, ItemsWithoutFormAndBorrowedForms) {
    TestWindow w;
    int wd = 0, h = 0;
    // A null item and the form id -1 are ordinary cases: the result is false, nothing is thrown
    // and no form is constructed.
    EXPECT_FALSE(ShowItemForm(nullptr, w.Host(), wd, h));
    TFormTestItem none;
    none.formId = -1;
    EXPECT_FALSE(ShowItemForm(&none, w.Host(), wd, h));
    EXPECT_EQ(TTestForm::created, 0);

    TBorrowingItem borrower;
    TBaseForm* f = Show(&borrower, w.Host());
    ASSERT_NE(dynamic_cast<TTestForm*>(f), nullptr);
    borrower.RemoveIt();

    // In contrast to -1, an id whose form is missing from the registry raises an exception.
    TNoFormItem noForm;
    try {
        ShowItemForm(&noForm, w.Host(), wd, h);
        FAIL() << "shown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "\"TNoFormItem\" form not registered");
    }
}

// Removal works in two stages. RemoveIt at once detaches the bindings and hooks and takes the
// panels out of the host; the form object is deleted only when the deferred deletion is processed
// by Pump.
TEST_F(FormBaseTest, RemovingTheItemReleasesAndLaterFreesTheForm) {
    TestWindow w;
    auto item = std::make_unique<TFormTestItem>();
    QPointer<TBaseForm> f = Show(item.get(), w.Host());
    auto* pnl = f->PnlCondition;
    item->RemoveIt();
    EXPECT_TRUE(f->Released());
    // Back under the form, the panel is deleted together with it instead of staying behind in the
    // host.
    EXPECT_EQ(pnl->parentWidget(), f.data());
    EXPECT_EQ(w.Host()->layout()->indexOf(pnl), -1);
    EXPECT_EQ(f->Item(), nullptr);
    EXPECT_FALSE(item->OnRemove);
    EXPECT_EQ(item->Depth->Updates().Size(), 0);
    Pump();
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(TTestForm::destroyed, 1);
    // The form is gone by now, so a binding left in the update list would be called through a
    // dangling pointer.
    item->Depth->SetValue(5);  // nothing listens any more
    item.reset();
}

TEST_F(FormBaseTest, TheItemRemovedFromInsideTheFormsOwnHandler) {
    TestWindow w;
    auto item = std::make_unique<TFormTestItem>();
    auto* it = item.get();
    QPointer<TBaseForm> f = Show(it, w.Host());
    // storing the depth makes the "document" drop the edited item at once
    it->Depth->OnChange = [it](TObject*) { it->RemoveIt(); };
    // Leaving the field stores "DX/2", which fires OnChange and removes the item while the field's
    // own handler is still on the call stack. Deleting the form right there would destroy the
    // running handler's object, hence the deferred deletion.
    w.Type(static_cast<TTestForm*>(f.data())->FldDepth, "DX/2");
    EXPECT_EQ(it->Depth->Expression(), "DX/2");
    // Type processes events itself, so the form may already be deleted here or only released; both
    // are valid.
    EXPECT_TRUE(f.isNull() || f->Released());
    Pump();
    EXPECT_TRUE(f.isNull());
    it->Depth->OnChange = nullptr;
}

// The item's destructor has to do what RemoveIt does otherwise: release the form and cut the
// bindings, since the expressions they refer to are about to vanish.
TEST_F(FormBaseTest, AnItemFreedWithoutRemovalLeavesNoHook) {
    TestWindow w;
    auto item = std::make_unique<TFormTestItem>();
    QPointer<TBaseForm> f = Show(item.get(), w.Host());
    // Fetched beforehand; the field belongs to the form and survives the item until Pump.
    auto* depth = static_cast<TTestForm*>(f.data())->FldDepth;
    item.reset();
    ASSERT_FALSE(f.isNull());
    EXPECT_TRUE(f->Released());
    EXPECT_EQ(f->Bindings().Count(), 0);
    // A callback left in the field could still reach the freed expression.
    EXPECT_FALSE(depth->OnEvaluate);
    Pump();
    EXPECT_TRUE(f.isNull());
}

TEST_F(FormBaseTest, AFailingBindLeavesNoForm) {
    TestWindow w;
    TFormTestItem item;
    item.failBind = true;
    int wd = 0, h = 0;
    try {
        ShowItemForm(&item, w.Host(), wd, h);
        FAIL() << "shown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Side 5 not possible");
    }
    EXPECT_EQ(TTestForm::created, 1);
    // Checked without a Pump: after a failed bind the form is destroyed immediately, not queued
    // for deletion.
    EXPECT_EQ(TTestForm::destroyed, 1);
    EXPECT_FALSE(item.OnRemove);
    // The base class had already bound the common fields when the exception came; those bindings
    // must be gone too.
    EXPECT_EQ(item.Existance()->Updates().Size(), 0);
    EXPECT_EQ(item.Updates().Size(), 0);
    EXPECT_TRUE(w.Host()->findChildren<TBaseForm*>().isEmpty());
}

TEST_F(FormBaseTest, ShowingTheSameItemAgainBuildsANewForm) {
    TestWindow w;
    TFormTestItem item;
    QPointer<TBaseForm> first = Show(&item, w.Host());
    item.RemoveIt();  // what the document's SetEdItem does with the previous item
    // The first form is released but not yet deleted, so two forms exist for a moment. The host
    // may hold only the panels of the second, which is why its condition panel is expected at
    // index 0.
    QPointer<TBaseForm> second = Show(&item, w.Host());
    EXPECT_NE(first.data(), second.data());
    Pump();
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(second->Item(), &item);
    EXPECT_EQ(w.Host()->layout()->indexOf(second->PnlCondition), 0);
    item.RemoveIt();
}

TEST_F(FormBaseTest, DoubleClickOnThePointBoxTakesTheLastEndPoint) {
    TestWindow w;
    TPointRef last;
    last.PosX()->SetPosRef(2, 30, "");
    last.PosY()->SetPosRef(1, -5, "");
    last.PosZ()->SetPosRef(0, 4, "");
    // LastEndPoint is global and will point to a local object, so the old pointer is put back
    // before the test ends.
    TPointRef* saved = LastEndPoint;
    LastEndPoint = &last;
    TFormTestItem item;
    auto* f = static_cast<TTestForm*>(Show(&item, w.Host()));
    w.Show();
    QTest::mouseDClick(f->BoxP0, Qt::LeftButton, {}, QPoint(4, 4));
    // Reference and offset are both taken over: X becomes 30 from reference 2, not a converted
    // position from the old reference.
    EXPECT_EQ(item.Ref()->PosX()->RefType(), 2);
    EXPECT_DOUBLE_EQ(item.Ref()->PosX()->GetValue(), 30);
    EXPECT_EQ(item.Ref()->PosY()->RefType(), 1);
    EXPECT_EQ(f->FldP0X->Text(), "30.000");
    EXPECT_EQ(f->FldP0Y->Text(), "-5.000");
    EXPECT_EQ(f->FldP0RefXY->RegionX(), 2);
    EXPECT_EQ(f->FldP0RefXY->RegionY(), 1);
    LastEndPoint = saved;
    item.RemoveIt();
}

TEST_F(FormBaseTest, PointUpdatesWithoutZPanel) {
    TPointRef p;
    TFormelLengField x, y, z;
    TRegionPanel xy;
    TOnePointForm form;
    form.AddPointUpdates(&p, &x, &y, &z, &xy, nullptr);
    // Three length fields and the XY panel make four bindings; the null Z panel adds none.
    EXPECT_EQ(form.Bindings().Count(), 4);
    form.AddPointUpdates(nullptr, &x, &y, &z, &xy, nullptr);
    // A null point adds nothing, so the count stays at four.
    EXPECT_EQ(form.Bindings().Count(), 4);
    form.Bindings().Clear();
    EXPECT_EQ(p.Updates().Size(), 0);
}

// A click on a region keeps the offset, a right click the position.
TEST_F(FormBaseTest, RegionPanelClickAndRightClick) {
    TestWindow w;
    TPointRef p;
    p.Evaluator = TableEvaluate;  // DX 600, DY 400
    p.PosX()->SetPosRef(0, 100, "");
    p.PosY()->SetPosRef(0, 50, "");
    auto* panel = new TRegionPanel(w.Widget());
    w.Layout()->addWidget(panel);
    std::unique_ptr<TPointRefUpdate> b(NewBinding<TPointRefUpdate>(&p, panel));
    EXPECT_EQ(panel->RegionX(), 0);
    EXPECT_EQ(panel->RegionY(), 0);
    // Button takes column, then row, and rows count from the top while the Y reference counts from
    // the bottom: reference 0 is row 2.
    EXPECT_TRUE(panel->Button(0, 2)->isChecked());
    w.Show();
    // The offsets 100 and 50 stay, so the point itself moves. Measured from the right edge it lies
    // at 600 - 100 = 500 from the left; measured from the centre it lies at 400 / 2 + 50 = 250
    // from the bottom.
    QTest::mouseClick(panel->Button(2, 1), Qt::LeftButton);  // right edge, vertical centre
    EXPECT_EQ(p.PosX()->RefType(), 2);
    EXPECT_EQ(p.PosY()->RefType(), 1);
    EXPECT_DOUBLE_EQ(p.PosX()->GetValue(), 100);
    EXPECT_DOUBLE_EQ(p.PosY()->GetValue(), 50);
    EXPECT_EQ(panel->CurrentCol(), 2);
    // The point stays and the offsets are recalculated: 500 from the left, and 400 - 250 = 150
    // from the top.
    QTest::mouseClick(panel->Button(0, 0), Qt::RightButton);  // left edge, top
    EXPECT_EQ(p.PosX()->RefType(), 0);
    EXPECT_EQ(p.PosY()->RefType(), 2);
    EXPECT_DOUBLE_EQ(p.PosX()->GetValue(), 500);  // 600 - 100 from the left
    EXPECT_DOUBLE_EQ(p.PosY()->GetValue(), 150);  // 250 from the bottom is 150 from the top
    EXPECT_TRUE(panel->Button(0, 0)->isChecked());
    // the reference changed elsewhere shows on the panel
    p.PosX()->SetRefType(1);
    EXPECT_EQ(panel->RegionX(), 1);
    // The panel belongs to the window and outlives the binding, which therefore has to take its
    // click handler back.
    b.reset();
    EXPECT_FALSE(panel->OnClick);
}

TEST_F(FormBaseTest, ZPanelAndSinglePosition) {
    TestWindow w;
    TPointRef p;
    // The shared table has no "DZ", so a thickness of 19 is added in front of it.
    p.Evaluator = [](const std::string& t) { return t == "DZ" ? std::string("19") : TableEvaluate(t); };
    p.PosZ()->SetPosRef(0, 4, "");
    auto* z = new TRefZPanel(w.Widget());
    w.Layout()->addWidget(z);
    // Declared after the window and the point, so the binding is destroyed before both objects it
    // connects.
    std::unique_ptr<TPosRefUpdate> b(NewBinding<TPosRefUpdate>(p.PosZ(), z));
    EXPECT_EQ(z->RefZ(), 0);
    EXPECT_EQ(z->width(), 25);
    w.Show();
    // The position is kept: 4 from reference 0 becomes 19 - 4 = 15 from reference 2. Here row and
    // reference have the same number, without the reversal of the Y direction.
    QTest::mouseClick(z->Button(1, 2), Qt::RightButton);
    EXPECT_EQ(p.PosZ()->RefType(), 2);
    EXPECT_DOUBLE_EQ(p.PosZ()->GetValue(), 15);
    // A left click keeps the number 15, which now counts from reference 1.
    QTest::mouseClick(z->Button(1, 1), Qt::LeftButton);
    EXPECT_EQ(p.PosZ()->RefType(), 1);
    EXPECT_DOUBLE_EQ(p.PosZ()->GetValue(), 15);
}

TEST_F(FormBaseTest, RegionPanelHintsAndKeys) {
    TestWindow w;
    auto* panel = new TRegionPanel(w.Widget());
    w.Layout()->addWidget(panel);
    // Hints run row by row from the top left: the fourth belongs to column 0 of the second row. An
    // empty text leaves its button without a hint but still uses up a place.
    panel->SetHints({"oben links", "", "oben rechts", "links"});
    EXPECT_EQ(panel->Button(0, 0)->toolTip().toStdString(), "oben links");
    EXPECT_EQ(panel->Button(1, 0)->toolTip().toStdString(), "");
    EXPECT_EQ(panel->Button(2, 0)->toolTip().toStdString(), "oben rechts");
    EXPECT_EQ(panel->Button(0, 1)->toolTip().toStdString(), "links");
    int clicks = 0, lastX = -1, lastY = -1;
    panel->OnClick = [&](QObject*, int x, int y) {
        ++clicks;
        lastX = x;
        lastY = y;
    };
    w.Focus(panel);
    // The arrow keys only move the current cell, here from (0, 0) to (1, 1); Space is what clicks,
    // so a single click is counted.
    QTest::keyClick(panel, Qt::Key_Right);
    QTest::keyClick(panel, Qt::Key_Down);
    QTest::keyClick(panel, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(lastX, 1);
    EXPECT_EQ(lastY, 1);
    EXPECT_EQ(panel->RegionX(), 1);
    EXPECT_EQ(panel->RegionY(), 1);
    // Setting the region from code also checks the matching button: Y reference 2 is the top row,
    // so column 1, row 0.
    panel->SetRegionY(2);
    EXPECT_TRUE(panel->Button(1, 0)->isChecked());
    panel->SetRegionX(7);  // no such column: nothing changes
    EXPECT_EQ(panel->RegionX(), 1);
}

}  // namespace
}  // namespace kv::test
