// The formula entry fields and their bindings: number reading, hints, what a
// typed text stores, the commands, the spinner and the display unit.
#include <QLineEdit>
#include <QTest>

#include "formkit/calcdlg.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "foundation/expvalues.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// One text for ParseNumber, with the decimal separator in force while it is read. The value is
// compared for refused rows as well, where it is 0, so a row describes both the answer and what
// the out parameter holds afterwards.
struct ParseCase {
    const char* what;
    char separator;
    const char* text;
    bool ok;
    double value;
};
const ParseCase kParse[] = {
    {"plain", '.', "12.5", true, 12.5},
    {"trailing blanks and tab", '.', "12.5 \t", true, 12.5},
    {"local comma", ',', "12,5", true, 12.5},
    {"point also under a comma locale", ',', "12.5", true, 12.5},
    {"separator at the end dropped", ',', "12,", true, 12},
    {"exponent", '.', "1.5E3", true, 1500},
    {"negative", '.', "-0.25", true, -0.25},
    {"empty", '.', "", false, 0},
    {"blanks only", '.', "   ", false, 0},
    {"a formula", '.', "DX/2", false, 0},
    {"two separators", ',', "1,2,3", false, 0},
    {"text after the number", '.', "12mm", false, 0},
    {"no infinity", '.', "inf", false, 0},
    {"no nan", '.', "nan", false, 0},
    {"no hex", '.', "0x10", false, 0},
};

TEST(ParseNumber, Table) {
    for (const auto& c : kParse) {
        SCOPED_TRACE(c.what);
        OverrideLocalDecimalSeparator(c.separator);
        // 99 is the value of no row. A refused text such as "12mm" must therefore set the result
        // to 0 itself: a reader that returned false and left v alone would fail at the value check
        // below.
        Extended v = 99;
        EXPECT_EQ(ParseNumber(c.text, v), c.ok);
        EXPECT_DOUBLE_EQ(static_cast<double>(v), c.value);
    }
    // The separator is global and outlives the test, so the override is set to 0 at the end
    // instead of leaving a row's character in force for whatever runs next.
    OverrideLocalDecimalSeparator(0);
}

class FieldTest : public FieldEnv {};

// The flag length picks the field class, and the two units go into the globals g_LengUnit and
// g_EditLengUnit. In the rows 0 stands for millimetres and 1 for inch.
struct HintCase {
    const char* what;
    bool length;
    int unit;      // display unit
    int editUnit;  // the second length unit
    const char* text;
    const char* hint;
};
// TableEvaluate knows DX as 600. In inch, DX/2 is 300mm and 300 / 25.4 = 11.811in, and the hint
// adds the millimetres because the second unit still is mm. With both units inch, DX/4 is 150 /
// 25.4 = 5.9055in and the millimetre part falls away. A text that is already a number, or that
// gives no value, leaves the hint empty.
const HintCase kHints[] = {
    {"number: no hint", false, 0, 0, "12.5", ""},
    {"formula: formula = value", false, 0, 0, "DX/2", "DX/2 = 300"},
    {"unevaluable: nothing", false, 0, 0, "foo", ""},
    {"raising: nothing", false, 0, 0, "oops", ""},
    {"length number: no hint", true, 0, 0, "25.4", ""},
    {"length formula in mm", true, 0, 0, "DX/2", "DX/2 = 300mm"},
    {"length formula in inch shows both units", true, 1, 0, "DX/2", "DX/2 = 11.811in = 300mm"},
    {"length formula, both units inch", true, 1, 1, "DX/4", "DX/4 = 5.9055in"},
    {"length formula with text result", false, 0, 0, "DX", "DX = 600"},
};

TEST_F(FieldTest, HintsShowFormulaAndValue) {
    for (const auto& c : kHints) {
        SCOPED_TRACE(c.what);
        g_LengUnit.SetUnitId(c.unit);
        g_EditLengUnit.SetUnitId(c.editUnit);
        std::unique_ptr<TFormelField> f(c.length ? new TFormelLengField : new TFormelField);
        // The units and the evaluator are in place before the text is set, so the hint read below
        // has all it depends on.
        f->OnEvaluate = TableEvaluate;
        f->SetText(c.text);
        EXPECT_EQ(f->Text(), c.text);
        EXPECT_EQ(f->Hint(), c.hint);
        // Text set by the program does not count as typed. Modified stays false even for a text
        // that cannot be evaluated, and so leaving the field would not store it.
        EXPECT_FALSE(f->Modified());
    }
}

TEST_F(FieldTest, LengthFieldHintOfATextResult) {
    TFormelLengField f;
    // A result that is not a number cannot be converted or formatted. The hint then shows it
    // unchanged with the unit in brackets, "abc[mm]", where a number would give a form like
    // "300mm".
    f.OnEvaluate = [](const std::string&) { return std::string("abc"); };
    f.SetText("Name");
    EXPECT_EQ(f.Hint(), "Name = abc[mm]");
}

TEST_F(FieldTest, LengthInInchShowsFourDecimalsAndTheMillimetres) {
    g_LengUnit.SetUnitId(1);
    TExpDouble d;
    d.Evaluator = TableEvaluate;
    d.SetValue(25.4);
    QWidget box;  // a label on a form, not hidden of its own
    TFormelLengField f(&box);
    auto* unit = new TUnitLabel(&box);
    f.SetUnitLabel(unit);
    // The binding fills the field as soon as it is made. It is declared after d and f and so
    // destroyed before them. That order matters: an expression that goes first frees its bindings
    // itself, and this pointer would then free the same object again.
    std::unique_ptr<TExpLengUpdate> b(NewBinding<TExpLengUpdate>(&d, &f));
    EXPECT_EQ(f.Text(), "1.0000");
    EXPECT_EQ(f.Hint(), "25.4mm");
    EXPECT_EQ(unit->text().toStdString(), "in");
    // Only the expression is touched here, and the field follows through the binding. At 0 the
    // text keeps its four decimals, but the millimetre hint disappears.
    d.SetValue(0);
    EXPECT_EQ(f.Text(), "0.0000");
    EXPECT_EQ(f.Hint(), "");
}

// What leaving a field after typing stores, for every kind of binding.
enum class Kind { Leng, Dbl, Int, Percent, Bool, Str };
// A typed number leaves formula empty and shows up in value alone; an accepted formula is kept as
// text with its result in value. For refused rows, value is what the expression held before the
// typing.
struct StoreCase {
    const char* what;
    Kind kind;
    int unit;
    char separator;
    const char* typed;
    const char* formula;  // the expression's formula afterwards
    const char* value;    // its value text afterwards
    const char* shown;    // the field's text afterwards
    bool refused;
};
// Numbers are typed in the display unit and stored in millimetres: 1 in inch becomes 1 * 25.4 =
// 25.4 and is shown again as 1.0000. A formula is not scaled, so DX/4 stays 600 / 4 = 150 under
// either unit. The integer binding rounds halves to the even neighbour: 2.5 gives 2, 3.5 gives 4
// and -2.5 gives -2.
const StoreCase kStore[] = {
    {"length formula", Kind::Leng, 0, '.', "DX/2", "DX/2", "300", "DX/2", false},
    {"length number", Kind::Leng, 0, '.', "12.5", "", "12.5", "12.500", false},
    {"local comma", Kind::Leng, 0, ',', "12,5", "", "12.5", "12,500", false},
    {"inch number times 25.4", Kind::Leng, 1, '.', "1", "", "25.4", "1.0000", false},
    {"inch formula stays millimetres", Kind::Leng, 1, '.', "DX/4", "DX/4", "150", "DX/4", false},
    {"double", Kind::Dbl, 0, '.', "0.125", "", "0.125", "0.125", false},
    {"integer half down to even", Kind::Int, 0, '.', "2.5", "", "2", "2", false},
    {"integer half up to even", Kind::Int, 0, '.', "3.5", "", "4", "4", false},
    {"integer negative half", Kind::Int, 0, '.', "-2.5", "", "-2", "-2", false},
    {"integer formula", Kind::Int, 0, '.', "DX/4", "DX/4", "150", "DX/4", false},
    {"percent number", Kind::Percent, 0, '.', "80", "", "80", "80%", false},
    {"percent sign ignored", Kind::Percent, 0, '.', "80%", "", "80", "80%", false},
    {"condition number", Kind::Bool, 0, '.', "0", "", "False", "0", false},
    {"condition formula", Kind::Bool, 0, '.', "DX>100", "DX>100", "True", "DX>100", false},
    {"text as it stands", Kind::Str, 0, '.', "Nr. 5", "", "Nr. 5", "Nr. 5", false},
    {"raising formula refused", Kind::Leng, 0, '.', "oops", "", "10", "oops", true},
    {"unknown formula refused", Kind::Int, 0, '.', "foo+1", "", "10", "foo+1", true},
};

TEST_F(FieldTest, LeavingAFieldStoresValueOrFormula) {
    TestWindow w;
    for (const auto& c : kStore) {
        SCOPED_TRACE(c.what);
        g_LengUnit.SetUnitId(c.unit);
        OverrideLocalDecimalSeparator(c.separator);
        // A new log for each row, so the size check further down counts this row's messages alone.
        MessageLog log;
        std::unique_ptr<TExpBase> exp;
        TFormelField* f = c.kind == Kind::Leng ? new TFormelLengField(w.Widget()) : new TFormelField(w.Widget());
        w.Layout()->addWidget(f);
        std::unique_ptr<TFormUpdate> b;
        switch (c.kind) {
            case Kind::Leng: {
                auto* d = new TExpDouble;
                // The number kinds start from 10, which occurs in no typed text. A refused row
                // that still reads "10" proves that the old value survived.
                d->SetValue(10);
                exp.reset(d);
                b.reset(NewBinding<TExpLengUpdate>(d, f));
                break;
            }
            case Kind::Dbl: {
                auto* d = new TExpDouble;
                d->SetValue(10);
                exp.reset(d);
                b.reset(NewBinding<TExpDblUpdate>(d, f));
                break;
            }
            case Kind::Int: {
                auto* i = new TExpInteger;
                i->SetValue(10);
                exp.reset(i);
                f->FormatString = "#####0";
                b.reset(NewBinding<TExpIntUpdate>(i, f));
                break;
            }
            case Kind::Percent: {
                auto* p = new TExpFeed;
                exp.reset(p);
                // The format has to be there before the binding is made, because the percent
                // binding appends its sign to it: "#####0" becomes "#####0%", and 80 is shown as
                // "80%".
                f->FormatString = "#####0";
                b.reset(NewBinding<TExpPercentUpdate>(p, f));
                break;
            }
            case Kind::Bool: {
                auto* p = new TExpBoolean;
                exp.reset(p);
                f->FormatString = "0";
                b.reset(NewBinding<TExpBoolUpdate>(p, f));
                break;
            }
            case Kind::Str: {
                auto* p = new TExpString;
                exp.reset(p);
                b.reset(NewBinding<TExpStringUpdate>(p, f));
                break;
            }
        }
        // The evaluator is needed before the typing, since leaving the field evaluates the text.
        // Without one an expression hands the text back unchanged, and "DX/2" would never become
        // 300.
        exp->Evaluator = TableEvaluate;
        w.Type(f, c.typed);
        EXPECT_EQ(exp->Expression(), c.formula);
        EXPECT_EQ(ValueText(exp.get()), c.value);
        EXPECT_EQ(f->Text(), c.shown);
        // A refusal gives exactly one message that quotes the typed text. The text stays in the
        // field and still counts as modified, while the expression keeps its formula and value.
        if (c.refused) {
            ASSERT_EQ(log.messages.size(), 1u);
            EXPECT_EQ(log.messages[0], std::string("syntax error: '") + c.typed + "'");
            EXPECT_TRUE(f->Modified());
        } else {
            EXPECT_TRUE(log.messages.empty());
        }
        // The binding goes first, because on its way out it gives the field its handlers back and
        // so needs a living field. The field is then deleted by hand, as the window outlives the
        // loop and would otherwise collect one field for each row.
        b.reset();
        delete f;
    }
}

TEST_F(FieldTest, LeavingAnUnmodifiedFieldStoresNothing) {
    TestWindow w;
    TExpDouble d;
    d.Evaluator = TableEvaluate;
    d.SetExpression("DX/4");
    auto* f = new TFormelLengField(w.Widget());
    w.Layout()->addWidget(f);
    std::unique_ptr<TExpLengUpdate> b(NewBinding<TExpLengUpdate>(&d, f));
    int changes = 0;
    // Hooked up after the formula is set and the binding made, so the counter sees nothing but
    // what entering and leaving cause. Writing back an untouched field would count as a change and
    // could replace DX/4 by its number.
    d.OnChange = [&](TObject*) { ++changes; };
    w.Focus(f);
    w.Leave();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(d.Expression(), "DX/4");
}

TEST_F(FieldTest, PercentFieldShowsThePercentSign) {
    TExpFeed feed;
    TFormelField f;
    f.FormatString = "#####0";
    std::unique_ptr<TExpPercentUpdate> b(NewBinding<TExpPercentUpdate>(&feed, &f));
    EXPECT_EQ(f.Text(), "100%");
    EXPECT_EQ(f.FormatString, "#####0%");
    f.stepBy(1);
    f.stepBy(0);
    EXPECT_EQ(f.Text(), "101%");  // the spinner's step is the field's Delta (1 here)
}

TEST_F(FieldTest, CtrlHomeReplacesTheFormulaByItsValue) {
    TestWindow w;
    TExpDouble d;
    d.Evaluator = TableEvaluate;
    d.SetExpression("DX/2");
    auto* f = new TFormelLengField(w.Widget());
    w.Layout()->addWidget(f);
    std::unique_ptr<TExpLengUpdate> b(NewBinding<TExpLengUpdate>(&d, f));
    EXPECT_EQ(f->Text(), "DX/2");
    w.Focus(f);
    // The key changes the field alone: DX/2 is replaced by its formatted value and the text counts
    // as modified. The expression loses its formula later, when the field is left and 300 is
    // stored as a plain number.
    QTest::keyClick(f, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(f->Text(), "300.000");
    EXPECT_TRUE(f->Modified());
    w.Leave();
    EXPECT_FALSE(d.HasExpression());
    EXPECT_DOUBLE_EQ(d.GetValue(), 300);
}

TEST_F(FieldTest, CtrlEnterPastesTheCalculatorsValueOverTheSelection) {
    TestWindow w;
    auto* f = new TFormelField(w.Widget());
    f->FormatString = "###0.000";
    w.Layout()->addWidget(f);
    f->SetText("2*DX/4");
    // The calculator is static, so one function serves all fields. Returning true means that v is
    // to be taken. It is formatted with the field's FormatString and put over the selection:
    // characters 2 to 5 of "2*DX/4" are replaced, which gives "2*42.500".
    TFormelField::SetCalculator([](QWidget*, Extended& v) {
        v = 42.5;
        return true;
    });
    w.Focus(f);
    f->Edit()->setSelection(2, 4);  // "DX/4"
    QTest::keyClick(f, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f->Text(), "2*42.500");
    EXPECT_TRUE(f->Modified());
    // False means that the calculator was cancelled. The whole text is selected at that moment, so
    // a paste made in spite of it would be seen at once. The keypad's Enter is tried here, the
    // main Return key above.
    TFormelField::SetCalculator([](QWidget*, Extended&) { return false; });
    f->Edit()->selectAll();
    QTest::keyClick(f, Qt::Key_Enter, Qt::ControlModifier);
    EXPECT_EQ(f->Text(), "2*42.500");
}

TEST_F(FieldTest, SpinnerStepsTheEvaluatedValue) {
    TestWindow w;
    TExpDouble d;
    d.Evaluator = TableEvaluate;
    d.SetExpression("DX/4");
    auto* f = new TFormelLengField(w.Widget());
    f->Delta = 10;
    w.Layout()->addWidget(f);
    std::unique_ptr<TExpLengUpdate> b(NewBinding<TExpLengUpdate>(&d, f));
    w.Focus(f);
    // A step works on the value and not on the formula: DX/4 is 150, one step up with Delta 10
    // gives 160, and two steps down give 140. The formula disappears from the field with the first
    // step, but from the expression only when the field is left.
    QTest::keyClick(f, Qt::Key_Up);
    EXPECT_EQ(f->Text(), "160.000");
    EXPECT_TRUE(f->Modified());
    QTest::keyClick(f, Qt::Key_Down);
    QTest::keyClick(f, Qt::Key_Down);
    w.Leave();
    EXPECT_FALSE(d.HasExpression());
    EXPECT_DOUBLE_EQ(d.GetValue(), 140);
    f->SetText("foo");  // not a value: the spinner does nothing
    f->stepBy(1);
    EXPECT_EQ(f->Text(), "foo");
}

TEST_F(FieldTest, EnteringTrimsAndLeavingReformatsANumber) {
    TestWindow w;
    auto* f = new TFormelField(w.Widget());
    f->FormatString = "###0.000";
    f->OnEvaluate = TableEvaluate;
    w.Layout()->addWidget(f);
    f->SetText("  DX/2  ");
    w.Focus(f);
    EXPECT_EQ(f->Text(), "DX/2");
    EXPECT_EQ(f->Hint(), "DX/2 = 300");
    // Set while the field has the focus and without any typing. Leaving still brings 7.5 into the
    // form of FormatString, "7.500", and this does not mark the field as modified.
    f->SetText("7.5");
    w.Leave();
    EXPECT_EQ(f->Text(), "7.500");
    EXPECT_FALSE(f->Modified());
}

TEST_F(FieldTest, AsValues) {
    TFormelField f;
    f.OnEvaluate = TableEvaluate;
    f.SetText("DX/2");
    EXPECT_DOUBLE_EQ(static_cast<double>(f.AsExtended()), 300);
    EXPECT_EQ(f.AsInteger(), 300);
    f.SetText("2.5");
    // AsInteger does not round: a text that is no whole number gives 0. The integer binding treats
    // the same 2.5 differently and stores 2.
    EXPECT_EQ(f.AsInteger(), 0);  // not an integer
    f.SetText("foo");
    EXPECT_DOUBLE_EQ(f.AsDouble(), 0);
    f.SetAsDouble(1.25);
    EXPECT_EQ(f.Text(), "1.250");
}

TEST_F(FieldTest, DoubleClickOnAUnitLabelSwitchesEveryLengthField) {
    TestWindow w1, w2;
    TExpDouble a, b;
    a.SetValue(25.4);
    b.SetValue(50.8);
    TUnitLabel* la = nullptr;
    auto* fa = new TFormelLengField(w1.Widget());
    la = new TUnitLabel(w1.Widget());
    fa->SetUnitLabel(la);
    auto* fb = new TFormelLengField(w2.Widget());
    auto* lb = new TUnitLabel(w2.Widget());
    fb->SetUnitLabel(lb);
    auto* plain = new TFormelLengField(w2.Widget());  // bound to nothing
    // SetValue takes millimetres whatever the display unit is. The field has neither expression
    // nor label, yet it must follow the switch: 12.7 is shown as 0.5000 in inch and returns as
    // 12.700.
    plain->SetValue(12.7);
    std::unique_ptr<TExpLengUpdate> ba(NewBinding<TExpLengUpdate>(&a, fa));
    std::unique_ptr<TExpLengUpdate> bb(NewBinding<TExpLengUpdate>(&b, fb));
    EXPECT_EQ(fa->Text(), "25.400");
    EXPECT_EQ(la->text().toStdString(), "mm");
    w1.Show();
    // The label changes the global unit, and the fields of both windows follow: 25.4 becomes
    // 1.0000 and 50.8 becomes 2.0000. The second double click, on the other window's label,
    // switches back to millimetres.
    QTest::mouseDClick(la, Qt::LeftButton);
    EXPECT_EQ(g_LengUnit.UnitId(), 1);
    EXPECT_EQ(fa->Text(), "1.0000");
    EXPECT_EQ(fb->Text(), "2.0000");
    EXPECT_EQ(plain->Text(), "0.5000");
    EXPECT_EQ(la->text().toStdString(), "in");
    EXPECT_EQ(lb->text().toStdString(), "in");
    QTest::mouseDClick(lb, Qt::LeftButton);
    EXPECT_EQ(g_LengUnit.UnitId(), 0);
    EXPECT_EQ(fb->Text(), "50.800");
    EXPECT_EQ(plain->Text(), "12.700");
    ba.reset();
    bb.reset();
}

TEST_F(FieldTest, BindingGivesTheFieldItsHandlersBack) {
    TExpDouble d;
    TFormelField f;
    int exits = 0;
    f.OnEvaluate = [](const std::string&) { return std::string("own"); };
    f.OnExit = [&](QObject*) { ++exits; };
    {
        // While it lives, the binding puts its own functions into OnEvaluate and OnExit and
        // remembers the earlier ones. Its OnExit passes the call on, so the counter moves here
        // too. The inner block ends the binding while d and f live on, and "own" is the answer
        // again.
        std::unique_ptr<TExpDblUpdate> b(NewBinding<TExpDblUpdate>(&d, &f));
        EXPECT_EQ(f.Evaluate("DX"), "DX");  // the expression's evaluation now (no evaluator)
        f.OnExit(&f);                        // not modified: the field's own handler runs
        EXPECT_EQ(exits, 1);
    }
    EXPECT_EQ(f.Evaluate("DX"), "own");
    f.OnExit(&f);
    EXPECT_EQ(exits, 2);
}

TEST_F(FieldTest, AnExpressionFreedFirstLeavesTheFieldClean) {
    TFormelField f;
    auto* d = new TExpDouble;
    auto* b = NewBinding<TExpDblUpdate>(d, &f);  // the expression's subscription list frees it
    (void)b;
    delete d;
    // Both handlers were empty before the binding was made, so empty is the state to return to. A
    // handler left behind would point into the freed binding, and the SetText below could run into
    // it.
    EXPECT_FALSE(f.OnEvaluate);
    EXPECT_FALSE(f.OnExit);
    f.SetText("1");
}

// The keys are fed one character at a time. Besides digits and operators, '~' changes the sign,
// 'E' clears the current entry and '<' takes back the last digit.
struct CalcCase {
    const char* what;
    const char* keys;
    double value;
};
// Operators are worked off as they come, without precedence: 2+3*4= is (2+3)*4 = 20. In 9+5E2= the
// E drops the 5 but keeps the pending 9+, which leaves 9+2 = 11.
const CalcCase kCalc[] = {
    {"one number", "42", 42},
    {"sum", "2+3=", 5},
    {"left to right", "2+3*4=", 20},
    {"decimals", "1.5*2=", 3},
    {"sign change", "5~+1=", -4},
    {"clear entry", "9+5E2=", 11},
    {"back space", "123<=", 12},
    {"division", "1/8=", 0.125},
};

TEST(Calculator, Keys) {
    for (const auto& c : kCalc) {
        SCOPED_TRACE(c.what);
        TCalculator calc;
        for (const char* k = c.keys; *k; ++k) calc.Key(*k);
        EXPECT_DOUBLE_EQ(static_cast<double>(calc.Value()), c.value);
    }
    TCalculator calc;
    // Division by zero puts the calculator into a failed state that shows "Error" until 'C' clears
    // it. The same calculator must then work again, which the keys 2 and = below show.
    for (char k : std::string("1/0=")) calc.Key(k);
    EXPECT_TRUE(calc.Failed());
    EXPECT_EQ(calc.Display(), "Error");
    calc.Key('C');
    EXPECT_FALSE(calc.Failed());
    // The separator changes while the calculator already exists, so the display has to look it up
    // when it is read. "2,000" is two with three decimals, not two thousand.
    OverrideLocalDecimalSeparator(',');
    calc.Key('2');
    calc.Key('=');
    EXPECT_EQ(calc.Display(), "2,000");
    OverrideLocalDecimalSeparator(0);
}

}  // namespace
}  // namespace kv::test
