// The item edit forms: every registered form edits its item and shows the new
// value back, in millimetres and inches (each grabbed to a picture); the
// drilling's side buttons and through rule, the hole rows' sides, directions
// and parallel rows, the arc's definition switch, the groove's buttons, the
// text's font, the code lines, and the cup forms without Z and priority.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

#include "editor/forms/fdincode.h"
#include "editor/forms/ffrbogen.h"
#include "editor/forms/flrhori.h"
#include "editor/forms/flrvert.h"
#include "editor/forms/fnut.h"
#include "editor/forms/formparts.h"
#include "editor/forms/ftext.h"
#include "editor/forms/fvertboh.h"
#include "editor/forms/itemforms.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/typebohr.h"
#include "items/typecnt0.h"
#include "items/typecnt1.h"
#include "items/typecnt2.h"
#include "items/typedin.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "items/typetext.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// Fixture for the form tests. An item is made by id from the registry, shown in a TestWindow's
// host, edited through its controls and then taken off its form with RemoveIt. The tests below do
// that while the window still stands.
class ItemFormsTest : public FieldEnv {
protected:
    void SetUp() override {
        FieldEnv::SetUp();
        SystemRec = TSystemRec();
        InitItemUnits();
        // The form registry outlives the fixture, and a second RegisterItemForms raises an
        // exception. The static flag therefore lets the first SetUp register and the later ones
        // skip it.
        static bool registered = false;
        if (!registered) RegisterItemForms();
        registered = true;
    }
    void TearDown() override {
        // Pending events run first, because a released form disappears only when they are
        // processed; it should go while the item units still exist. The units are then taken down
        // before the base fixture, the reverse of SetUp.
        Pump();
        DoneItemUnits();
        FieldEnv::TearDown();
    }
    // A new item of the class registered under the id, evaluating its formulas
    // with the small table.
    static std::unique_ptr<TItemBase> NewItem(int32_t id, int32_t side = 0) {
        TItemClass cls = ItemRegistry->IdToClass(id);
        EXPECT_NE(cls, nullptr) << id;
        std::unique_ptr<TItemBase> item(cls->Create(nullptr));
        // The evaluator is set before a form is shown, so a formula such as DX/4 can be worked out
        // as soon as it is typed. Side 0 means the item stays on the side its class gives it.
        item->Evaluator = TableEvaluate;
        if (side != 0) item->SetSide(side);
        return item;
    }
    // Shows the item's form and hands it back as the class the test expects. A form of another
    // class records a failure and yields nullptr, so a caller that goes on to use the pointer
    // should assert it first. The size variables exist because the call takes them; nothing here
    // reads them.
    template <class F>
    static F* Show(TItemBase* item, QWidget* host) {
        int w = 0, h = 0;
        TBaseForm* f = nullptr;
        EXPECT_TRUE(ShowItemForm(item, host, w, h, &f));
        auto* typed = dynamic_cast<F*>(f);
        EXPECT_NE(typed, nullptr);
        return typed;
    }
    // A control of the form's two panels (they live in the host while shown).
    template <class W = TFormelField>
    static W* Find(TBaseForm* f, const char* name) {
        W* w = f->Container->findChild<W*>(QString::fromLatin1(name));
        // The name is the control's Qt object name. The condition fields hang under a panel of
        // their own and not under Container, so a name that the first search misses is looked up
        // there before the lookup counts as failed.
        if (!w) w = f->PnlCondition->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

// The value an expression holds: its formula, else its typed value.
std::string Param(TExpBase* e) { return e->HasExpression() ? e->Expression() : ValueText(e); }

// One row describes one form: the item to create, the control to type into and the parameter that
// must receive the text. The stored and the shown text are kept apart because a number is
// formatted on the way back: "32" is stored as "32" and shown as "32.000", while the formula
// "DX/4" stays as typed in both.
struct FormCase {
    const char* form;
    int32_t id;    // the item class's type id
    int32_t side;  // the item's side
    const char* field;
    const char* typed;
    // A function and not a pointer, because the item is created anew for each run of a row and its
    // parameter can only be reached then.
    std::function<TExpBase*(TItemBase*)> param;
    const char* stored;  // the parameter afterwards
    const char* shown;   // the field afterwards
};

// Yields nullptr for an item of another class. The lambdas of the table dereference the result at
// once, so the id of a row and the class named in its lambda must belong together.
template <class T>
T* As(TItemBase* i) {
    return dynamic_cast<T*>(i);
}

// The number of rows is compared with the number of registered forms, so a newly registered form
// needs a row here. Lengths come back with three decimals, whereas turns, tool type and cup type
// come back as plain integers ("2" stays "2").
const FormCase kForms[] = {
    {"THoleVertical", 19, 0, "FldDepth", "DX/4", [](TItemBase* i) { return As<TItemBohrung>(i)->Depth(); }, "DX/4",
     "DX/4"},
    {"TRowHorizontal", 7, 2, "FldGrid", "32", [](TItemBase* i) { return As<TItemLochreihe>(i)->Grid(); }, "32",
     "32.000"},
    {"TRowVertical", 3, 0, "FldMargin", "20", [](TItemBase* i) { return As<TItemLochreihe>(i)->Margin(); }, "20",
     "20.000"},
    {"TContourLine", 8, 0, "FldP1X", "DX", [](TItemBase* i) { return As<TItemLine>(i)->P1()->PosX(); }, "DX", "DX"},
    {"TContourStart", 14, 0, "FldDiameter", "8", [](TItemBase* i) { return As<TItemKontur>(i)->Diameter(); }, "8",
     "8.000"},
    {"TContourArc", 12, 0, "FieldTurns", "2", [](TItemBase* i) { return As<TItemArc>(i)->ArcDef()->Turns(); }, "2",
     "2"},
    {"TTextString", 21, 0, "FldText", "Korvane", [](TItemBase* i) { return As<TItemText>(i)->Text(); }, "Korvane",
     "Korvane"},
    {"TPocketRect", 11, 0, "FldWidth", "120", [](TItemBase* i) { return As<TItemRT>(i)->Width(); }, "120",
     "120.000"},
    {"TPocketCir", 10, 0, "FldDiameter", "DX/4", [](TItemBase* i) { return As<TItemKT>(i)->Diameter(); }, "DX/4",
     "DX/4"},
    {"TGroove", 13, 0, "FieldWidth", "8", [](TItemBase* i) { return As<TItemNut>(i)->Width(); }, "8", "8.000"},
    {"TCorniceArc", 18, 0, "FldRatio1", "0.5", [](TItemBase* i) { return As<TItemCornice>(i)->Ratio1(); }, "0.5",
     "0.500"},
    {"TGroup", 15, 0, "FldRotAngle", "45", [](TItemBase* i) { return As<TItemGruppe>(i)->RotGrad(); }, "45",
     "45.000"},
    {"TDINcode", 23, 0, "FldTooltype", "3", [](TItemBase* i) { return As<TItemDIN>(i)->Tooltype(); }, "3", "3"},
    {"TSaugerRechteck", 25, 0, "FldBreite", "140", [](TItemBase* i) { return As<TItemSaugerRechteck>(i)->Breite(); },
     "140", "140.000"},
    {"TSaugerKreis", 24, 0, "FldDiameter", "120", [](TItemBase* i) { return As<TItemSaugerKreis>(i)->Diameter(); },
     "120", "120.000"},
    {"TContourEllipse", 26, 0, "FldRadius1", "DX/2", [](TItemBase* i) { return As<TItemEllipse>(i)->Radius1(); },
     "DX/2", "DX/2"},
    {"TSaugerTraeger", 28, 0, "FldLength", "800", [](TItemBase* i) { return As<TItemSaugerTraeger>(i)->Leng(); },
     "800", "800.000"},
    {"TTraversenSauger", 30, 0, "FldType", "2", [](TItemBase* i) { return As<TItemSaugerKontur>(i)->Typ(); }, "2",
     "2"},
    {"TTraverse", 29, 0, "FldP0X", "250", [](TItemBase* i) { return i->GetPosition()->PosX(); }, "250", "250.000"},
    {"TLaser2D", 31, 0, "FldP0Y", "DX/4", [](TItemBase* i) { return i->GetPStart()->PosY(); }, "DX/4", "DX/4"},
};

// Where the pictures of the forms go when asked for (to look at them).
QString PictureDir() {
    // Without the variable the result is an empty string, which the caller takes as "keep no
    // pictures". Otherwise the folder is created on demand, with its parents.
    const QByteArray dir = qgetenv("KV_FORM_PICTURES");
    if (dir.isEmpty()) return {};
    QDir().mkpath(QString::fromLocal8Bit(dir));
    return QString::fromLocal8Bit(dir);
}

TEST_F(ItemFormsTest, EveryRegisteredFormHasARow) {
    const int testForms = ItemFormRegistry().Find("TFormTestItem") ? 1 : 0;  // of the framework's tests
    EXPECT_EQ(ItemFormRegistry().Count() - testForms, static_cast<int>(std::size(kForms)));
    // The lookup goes the way the editor goes, from the item's form id to the class entry, so a
    // form registered under the wrong item is found even when the count is right.
    for (const auto& c : kForms) {
        SCOPED_TRACE(c.form);
        EXPECT_EQ(FindItemFormClass(NewItem(c.id, c.side)->GetFormId()).Name, c.form);
    }
    // Registering again must raise and not quietly replace an entry. The message names the item
    // class the form belongs to, not the form class, which is THoleVertical in the table.
    try {
        RegisterItemForms();
        FAIL() << "registered twice";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "\"TItemBohrung\" form registered twice");
    }
}

TEST_F(ItemFormsTest, EveryFormEditsItsItemAndShowsItBack) {
    const QString pictures = PictureDir();
    // Unit 0 is millimetres and unit 1 is inches. The unit is set before the item's form is built,
    // so the form comes up in it.
    for (int unit = 0; unit < 2; ++unit) {
        g_LengUnit.SetUnitId(unit);
        for (const auto& c : kForms) {
            SCOPED_TRACE(std::string(c.form) + (unit ? " in inch" : " in mm"));
            TestWindow w;
            auto item = NewItem(c.id, c.side);
            // Items that carry code get three lines before they are shown, so that the memo in the
            // picture has something in it. Items of other classes fail the cast and are left
            // alone.
            if (auto* code = dynamic_cast<TItemAbstractText*>(item.get())) {
                code->Lines.Add("G0 X10 Y20 ; Anfahren");
                code->Lines.Add("M3 S18000");
                code->Lines.Add("MSG(\"Kante\")");
            }
            TBaseForm* f = Show<TBaseForm>(item.get(), w.Host());
            ASSERT_NE(f, nullptr);
            w.Show();
            const QImage picture = w.Host()->grab().toImage();
            EXPECT_GT(picture.width(), 150);
            if (!pictures.isEmpty())
                picture.save(pictures + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(c.form),
                                                                        unit ? QStringLiteral("in") : QStringLiteral("mm")));
            // The texts expected by the table, such as "120.000", are millimetre values. In inches
            // the form is therefore only built and grabbed, and the item is let go before the next
            // row.
            if (unit == 1) {
                item->RemoveIt();
                continue;
            }
            auto* field = Find(f, c.field);
            ASSERT_NE(field, nullptr);
            w.Type(field, c.typed);
            EXPECT_EQ(Param(c.param(item.get())), c.stored);
            EXPECT_EQ(field->Text(), c.shown);
            item->RemoveIt();
        }
    }
}

// A side button turns the drilling onto that side with the code of the two sides.
class TTurnSpyHole : public TItemBohrung {
public:
    using TItemBohrung::TItemBohrung;
    // Notes the code and then lets the base class do the real turn, so the test can check both the
    // argument and the side that results from it.
    void TurnAround(int32_t code) override {
        codes.push_back(code);
        TItemBohrung::TurnAround(code);
    }
    std::vector<int32_t> codes;
};

TEST_F(ItemFormsTest, SideButtonsTurnTheDrilling) {
    // Going one step forward round the sides 1, 2, 3, 4, 1 gives code 3, and one step back gives
    // -3. Two steps give 12 from side 1 to 3 and 11 from side 2 to 4, so the code for an opposite
    // side depends on where the turn begins.
    const struct {
        int32_t from, to, code;
    } turns[] = {{1, 2, 3}, {2, 1, -3}, {1, 3, 12}, {2, 4, 11}, {4, 1, 3}, {1, 4, -3}, {3, 4, 3}, {4, 3, -3}};
    for (const auto& t : turns) {
        SCOPED_TRACE(std::to_string(t.from) + " -> " + std::to_string(t.to));
        EXPECT_EQ(SideTurnCode(t.from, t.to), t.code);
        TestWindow w;
        TTurnSpyHole hole;
        hole.Evaluator = TableEvaluate;
        hole.SetSide(t.from);
        auto* f = Show<THoleVertical>(&hole, w.Host());
        ASSERT_NE(f, nullptr);
        w.Show();
        EXPECT_TRUE(f->PnlAngles->isVisible());
        QTest::mouseClick(f->SideButtons->ByTag(t.to), Qt::LeftButton);
        // Exactly one turn may be recorded: neither SetSide above nor showing the form may turn
        // the drilling. The assertion also guards the access to the first element below.
        ASSERT_EQ(hole.codes.size(), 1u);
        EXPECT_EQ(hole.codes[0], t.code);
        EXPECT_EQ(hole.Side, t.to);
        EXPECT_TRUE(f->SideButtons->ByTag(t.to)->isChecked());
        QTest::mouseClick(f->SideButtons->ByTag(t.to), Qt::LeftButton);  // the same side: nothing
        EXPECT_EQ(hole.codes.size(), 1u);
        hole.RemoveIt();
    }
}

TEST_F(ItemFormsTest, ATopDrillingHasNoSideControlsAndTheBottomNoForm) {
    TestWindow w;
    MessageLog log;
    auto top = NewItem(19);
    auto* f = Show<THoleVertical>(top.get(), w.Host());
    w.Show();
    EXPECT_FALSE(f->PnlAngles->isVisible());
    EXPECT_FALSE(f->FldRotation->isVisible());
    top->RemoveIt();
    // Lets the released form of the first item go. Otherwise it could still be a child of the host
    // when the test later expects the host to hold no form.
    Pump();

    auto bottom = NewItem(19, 5);
    int wd = 0, h = 0;
    try {
        ShowItemForm(bottom.get(), w.Host(), wd, h);
        FAIL() << "shown";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Side 5 not possible");
    }
    Pump();
    EXPECT_TRUE(w.Host()->findChildren<TBaseForm*>().isEmpty());
    // A form that could not be shown must leave nothing behind on the item: no remove handler and
    // no subscriber on its condition, either of which would point to a form that is gone.
    EXPECT_FALSE(bottom->OnRemove);
    EXPECT_EQ(bottom->Existance()->Updates().Size(), 0);
}

TEST_F(ItemFormsTest, RotationAndSlopeEvaluateLikeTheItemsFormulas) {
    TestWindow w;
    auto item = NewItem(19, 1);
    auto* hole = As<TItemBohrung>(item.get());
    auto* f = Show<THoleVertical>(item.get(), w.Host());
    w.Show();
    // The small table's DX is 600, so DX/20 gives 30.
    w.Type(f->FldNutation, "DX/20");  // 30 degrees
    EXPECT_NEAR(static_cast<double>(hole->GetNeigung()), 30, 1e-9);
    w.Type(f->FldRotation, "12.5");
    EXPECT_NEAR(static_cast<double>(hole->GetDrehung()), 12.5, 1e-9);
    item->RemoveIt();
}

TEST_F(ItemFormsTest, ThroughChangesTheCycleUnlessItIsAFormula) {
    TestWindow w;
    auto item = NewItem(19);
    auto* hole = As<TItemBohrung>(item.get());
    // Starts from cycle 2 to show that the box does not remember it: ticking sets 3, and unticking
    // sets 1, not 2 again. The depth field is locked while the drilling goes through.
    hole->Cycle()->SetValue(2);
    auto* f = Show<THoleVertical>(item.get(), w.Host());
    w.Show();
    f->CheckThrough->click();
    EXPECT_TRUE(hole->Through());
    EXPECT_EQ(hole->Cycle()->GetValue(), 3);
    EXPECT_EQ(f->FldCycle->Text(), "3");
    EXPECT_FALSE(f->FldDepth->isEnabled());
    f->CheckThrough->click();
    EXPECT_FALSE(hole->Through());
    EXPECT_EQ(hole->Cycle()->GetValue(), 1);
    EXPECT_TRUE(f->FldDepth->isEnabled());
    // A cycle given as a formula belongs to whoever wrote it. The box may be clicked, but the
    // expression must survive unchanged.
    hole->Cycle()->SetExpression("DX>100");
    f->CheckThrough->click();
    EXPECT_EQ(hole->Cycle()->Expression(), "DX>100");
    item->RemoveIt();
}

TEST_F(ItemFormsTest, AHorizontalRowMovedToAnotherSideKeepsItsStart) {
    TestWindow w;
    auto item = NewItem(7, 1);
    auto* row = As<TItemLochreihe>(item.get());
    // With direction 0 the start is the X position, so direction 1 makes it another parameter.
    // Reference 2 and value 32 are set on that one and must turn up on X after the move to side 2,
    // where the direction becomes 0.
    row->SetRichtung(1);
    row->Start()->SetPosRef(2, 32, "");
    auto* f = Show<TRowHorizontal>(item.get(), w.Host());
    w.Show();
    EXPECT_EQ(f->Row.FldStart->Text(), "32.000");
    EXPECT_TRUE(f->Row.ToolBarRef->ByTag(2)->isChecked());
    QTest::mouseClick(f->SideButtons->ByTag(2), Qt::LeftButton);
    EXPECT_EQ(row->Side, 2);
    EXPECT_EQ(row->Richtung(), 0);
    // Compares the addresses: the start is no copy but the X position parameter itself. The form
    // has to bind its start field anew after the move, which typing 40 below confirms.
    EXPECT_EQ(row->Start(), row->Pos()->PosX());
    EXPECT_EQ(row->Start()->RefType(), 2);
    EXPECT_DOUBLE_EQ(row->Start()->GetValue(), 32);
    // the start field now edits the X position
    w.Type(f->Row.FldStart, "40");
    EXPECT_DOUBLE_EQ(row->Pos()->PosX()->GetValue(), 40);
    // Count and margin exclude each other: choosing the count unlocks its field and locks the
    // margin.
    f->Row.RadioCount->click();
    EXPECT_TRUE(row->C_Count());
    EXPECT_TRUE(f->Row.FldCount->isEnabled());
    EXPECT_FALSE(f->Row.FldMargin->isEnabled());
    QTest::mouseClick(f->ToolBarZ->ByTag(0), Qt::LeftButton);
    EXPECT_EQ(row->Pos()->PosZ()->RefType(), 0);
    item->RemoveIt();
}

TEST_F(ItemFormsTest, AVerticalRowsDirectionAndParallelRows) {
    TestWindow w;
    auto item = NewItem(3);
    auto* row = As<TItemLochreihe>(item.get());
    auto* f = Show<TRowVertical>(item.get(), w.Host());
    w.Show();
    EXPECT_TRUE(f->ToolBarAdjust->ByTag(0)->isChecked());
    EXPECT_FALSE(f->FldA[1]->isEnabled());
    QTest::mouseClick(f->ToolBarAdjust->ByTag(4), Qt::LeftButton);  // along Y, centred
    EXPECT_EQ(row->Richtung(), 1);
    EXPECT_EQ(row->AdjType(), 1);
    w.Type(f->Row.FldStart, "15");
    EXPECT_DOUBLE_EQ(row->Pos()->PosY()->GetValue(), 15);
    // The tag holds the row in its tens and the reference type in its units: 21 is row 2 with
    // reference 1, and 22 is row 2 with reference 2. The arrays of the form count from zero, so
    // row 2 sits at index 1.
    QTest::mouseClick(f->ToolBarA[1]->ByTag(21), Qt::LeftButton);  // row 2 from the middle
    EXPECT_TRUE(row->ChkA(2));
    EXPECT_EQ(row->PosA(2)->RefType(), 1);
    EXPECT_TRUE(f->FldA[1]->isEnabled());
    QTest::mouseClick(f->ToolBarA[1]->ByTag(22), Qt::LeftButton);  // another edge: one of them down
    EXPECT_FALSE(f->ToolBarA[1]->ByTag(21)->isChecked());
    EXPECT_EQ(row->PosA(2)->RefType(), 2);
    QTest::mouseClick(f->ToolBarA[1]->ByTag(22), Qt::LeftButton);  // released: the row is off
    EXPECT_FALSE(row->ChkA(2));
    EXPECT_FALSE(f->FldA[1]->isEnabled());
    item->RemoveIt();
}

TEST_F(ItemFormsTest, TheArcsDefinitionSwitch) {
    TestWindow w;
    auto item = NewItem(12);
    auto* arc = As<TItemArc>(item.get());
    auto* f = Show<TContourArc>(item.get(), w.Host());
    w.Show();
    EXPECT_EQ(f->Header->Selected(), 0);
    EXPECT_TRUE(f->BoxStart->isVisible());
    EXPECT_TRUE(f->BoxEnd->isVisible());
    EXPECT_FALSE(f->BoxCenter->isVisible());
    EXPECT_TRUE(f->FieldLarge->isVisible());
    EXPECT_EQ(f->FldPriority->buttonSymbols(), QAbstractSpinBox::NoButtons);

    // A section's index is the definition type it selects. Switching changes which boxes are
    // visible, and the radius typed next must land in the definition object that belongs to type
    // 2, hence the cast to TArcDef2.
    QTest::mouseClick(f->Header->Section(2), Qt::LeftButton);  // "PM/R/Phi"
    EXPECT_EQ(arc->DefType(), 2);
    EXPECT_EQ(f->Header->Selected(), 2);
    EXPECT_TRUE(f->BoxCenter->isVisible());
    EXPECT_TRUE(f->BoxAngles->isVisible());
    EXPECT_TRUE(f->PnlRadius->isVisible());
    EXPECT_FALSE(f->BoxStart->isVisible());
    EXPECT_FALSE(f->BoxEnd->isVisible());
    EXPECT_FALSE(f->FieldLarge->isVisible());
    EXPECT_TRUE(f->FieldClock->isVisible());
    w.Type(f->FldRadius, "25");
    EXPECT_DOUBLE_EQ(dynamic_cast<TArcDef2*>(arc->ArcDef())->Radius()->GetValue(), 25);
    w.Type(f->FldCondition, "0");  // the common parameters stay bound
    EXPECT_FALSE(arc->Existance()->GetValue());
    f->FieldClockCcw->click();
    EXPECT_FALSE(arc->ArcDef()->Clock());

    QTest::mouseClick(f->Header->Section(3), Qt::LeftButton);  // three points: no direction
    EXPECT_EQ(arc->DefType(), 3);
    EXPECT_TRUE(f->BoxMid->isVisible());
    EXPECT_FALSE(f->FieldClock->isVisible());
    w.Type(f->FieldDepth, "-4");
    EXPECT_DOUBLE_EQ(arc->ArcDef()->Tiefe1()->GetValue(), -4);
    item->RemoveIt();
}

TEST_F(ItemFormsTest, GrooveButtons) {
    TestWindow w;
    auto item = NewItem(13);
    auto* groove = As<TItemNut>(item.get());
    auto* f = Show<TGroove>(item.get(), w.Host());
    w.Show();
    // The tags are the stored values themselves: 1 for the correction and 2 for the run option.
    // For the slope, 1 means inverted and 0 not, and pressing one button of the pair releases the
    // other.
    QTest::mouseClick(f->ToolBarCorrection->ByTag(1), Qt::LeftButton);
    EXPECT_EQ(groove->Correct()->GetValue(), 1);
    QTest::mouseClick(f->ToolBarRun->ByTag(2), Qt::LeftButton);
    EXPECT_EQ(groove->Option()->GetValue(), 2);
    QTest::mouseClick(f->ToolBarSlope->ByTag(1), Qt::LeftButton);
    EXPECT_TRUE(groove->SlopeInvert());
    EXPECT_FALSE(f->ToolBarSlope->ByTag(0)->isChecked());
    QTest::mouseClick(f->ToolBarSlope->ByTag(0), Qt::LeftButton);
    EXPECT_FALSE(groove->SlopeInvert());
    item->RemoveIt();
}

TEST_F(ItemFormsTest, TextFontAndPreview) {
    TestWindow w;
    auto item = NewItem(21);
    auto* text = As<TItemText>(item.get());
    text->Text()->SetValue("Tür");
    auto* f = Show<TTextString>(item.get(), w.Host());
    w.Show();
    EXPECT_EQ(f->LbText->text().toStdString(), "Tür");
    // Stands in for the font dialog; returning true means the choice was accepted. The hook is
    // static and shared by all text forms, so it is cleared right after the click.
    TTextString::ChooseFont = [](QWidget*, QFont& font) {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setBold(true);
        return true;
    };
    QTest::mouseClick(f->SpeedButton1, Qt::LeftButton);
    TTextString::ChooseFont = nullptr;
    EXPECT_EQ(text->Font().Name, "DejaVu Sans");
    EXPECT_EQ(text->Font().Style, 1);
    EXPECT_TRUE(f->LbText->font().bold());
    w.Type(f->FldText, "Tor");
    EXPECT_EQ(f->LbText->text().toStdString(), "Tor");
    item->RemoveIt();
}

TEST_F(ItemFormsTest, CodeLinesGoBackWhenTheEditorIsLeft) {
    TestWindow w;
    auto item = NewItem(23);
    auto* din = As<TItemDIN>(item.get());
    din->Lines.Add("G0 X10 Y20 ; Anfahren");
    auto* f = Show<TDINcode>(item.get(), w.Host());
    w.Show();
    EXPECT_EQ(f->Memo->toPlainText().toStdString(), "G0 X10 Y20 ; Anfahren");
    w.Focus(f->Memo);
    f->Memo->moveCursor(QTextCursor::End);
    QTest::keyClick(f->Memo, Qt::Key_Return);
    // The typed line must reach the item when the focus leaves the memo. The count is asserted
    // before the second line is read by its index.
    QTest::keyClicks(f->Memo, "M3 S18000");
    w.Leave();
    ASSERT_EQ(din->Lines.Count(), 2);
    EXPECT_EQ(din->Lines[1], "M3 S18000");
    item->RemoveIt();
}

TEST_F(ItemFormsTest, CupFormsShowNoZAndNoPriority) {
    // These are the ids of TSaugerKreis, TSaugerRechteck and TTraversenSauger. Their forms are
    // addressed through the shared base TOnePointForm, and typing into Y shows that the
    // coordinates left visible are still bound.
    for (int32_t id : {24, 25, 30}) {
        SCOPED_TRACE(id);
        TestWindow w;
        auto item = NewItem(id);
        auto* f = Show<TOnePointForm>(item.get(), w.Host());
        w.Show();
        EXPECT_FALSE(f->FldP0Z->isVisible());
        EXPECT_FALSE(f->FldP0RefZ->isVisible());
        EXPECT_TRUE(f->FldP0X->isVisible());
        EXPECT_FALSE(f->FldPriority->isVisible());
        w.Type(f->FldP0Y, "DX/4");
        EXPECT_EQ(item->GetPosition()->PosY()->Expression(), "DX/4");
        item->RemoveIt();
    }
}

TEST_F(ItemFormsTest, RemovingTheEditedItemFromEveryForm) {
    for (const auto& c : kForms) {
        SCOPED_TRACE(c.form);
        TestWindow w;
        auto item = NewItem(c.id, c.side);
        QPointer<TBaseForm> f = Show<TBaseForm>(item.get(), w.Host());
        w.Show();
        item->RemoveIt();
        // RemoveIt marks the form as released but does not delete it yet. The item is then freed
        // first, so the form's own end must not touch the item any more. QPointer turns null once
        // Pump has let the deletion happen.
        EXPECT_TRUE(f->Released());
        item.reset();  // freed before the form is
        Pump();
        EXPECT_TRUE(f.isNull());
    }
}

}  // namespace
}  // namespace kv::test
