// The panel parameters dialog: the fields text, the name=value rows of the
// grid and its keys, OK into the document, Abort putting the retract and
// safety values back, restricted mode, the stops of the machine, writing the
// globals and functions files, and every page grabbed to a picture.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <array>

#include "editor/forms/formparts.h"
#include "editor/forms/fplatte.h"
#include "formkit/formfld.h"
#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "items/typeitem.h"
#include "tests/foundation/programlanguage.h"
#include "tests/document/doc_env.h"
#include "tests/editor/editor_env.h"

namespace kv::test {
namespace {

// Flag i stands for the digit i + 1, so the first and third flags give "13". Automatic is written
// as "0" and no choice as an empty text. Each row is checked in both directions, writing the text
// and reading it back.
TEST(PanelFields, TextAndFlags) {
    const struct {
        bool automatic;
        std::array<bool, 4> flags;
        const char* text;
    } cases[] = {
        {false, {true, false, true, false}, "13"}, {true, {false, false, false, false}, "0"},
        {false, {false, false, false, false}, ""}, {false, {true, true, true, true}, "1234"},
        {false, {false, true, false, false}, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FieldsText(c.automatic, c.flags), c.text);
        std::array<bool, 4> flags{};
        bool automatic = false;
        ReadFieldsText(c.text, flags, automatic);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(automatic, c.automatic);
    }
    // automatic wins over flags; digits in any order and beside other text count
    EXPECT_EQ(FieldsText(true, {true, true, false, false}), "0");
    std::array<bool, 4> flags{};
    // Starts as true on purpose: "31x" contains no 0, so the reader must clear the flag itself.
    // The 3 sets the third flag, the 1 the first, and the x is passed over.
    bool automatic = true;
    ReadFieldsText("31x", flags, automatic);
    EXPECT_EQ(flags, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_FALSE(automatic);
}

TEST(ParamRows, CellsAndEdits) {
    TStringList lines;
    lines.Add("DX=600");
    lines.Add("Tiefe=");
    lines.Add("nur");
    // The rows work directly on the list they are given, so each edit is seen in lines at once,
    // and the list must outlive them. Rows and columns count from 1, column 1 being the name and
    // column 2 the value. One row more than there are lines is offered for new entries: three
    // lines make four rows.
    TParamRows rows(&lines);
    EXPECT_EQ(rows.RowCount(), 4);
    EXPECT_EQ(rows.Cell(1, 1), "DX");
    EXPECT_EQ(rows.Cell(1, 2), "600");
    EXPECT_EQ(rows.Cell(3, 1), "nur");
    EXPECT_EQ(rows.Cell(3, 2), "");
    EXPECT_EQ(rows.Cell(0, 1), "");
    EXPECT_EQ(rows.Cell(4, 1), "");

    // In the new row, here row 4, only the name can be finished, because a value needs a name to
    // belong to. Row 0, a row past the new one and a third column are refused.
    const struct {
        int row, col;
        bool can;
    } ends[] = {{1, 1, true}, {1, 2, true}, {3, 2, true}, {4, 1, true}, {4, 2, false},
                {5, 1, false}, {0, 1, false}, {1, 3, false}};
    for (const auto& e : ends) EXPECT_EQ(rows.CanEndEdit(e.row, e.col), e.can) << e.row << "," << e.col;

    EXPECT_FALSE(rows.EditDone(4, 2, "5"));  // a value without a name
    EXPECT_FALSE(rows.EditDone(4, 1, "   "));
    EXPECT_EQ(lines.Count(), 3);
    // The name is trimmed and appended as "Breite=", and a further new row follows, hence five
    // rows. The blank name above counted as no name and added nothing.
    EXPECT_TRUE(rows.EditDone(4, 1, " Breite "));
    EXPECT_EQ(lines[3], "Breite=");
    EXPECT_EQ(rows.RowCount(), 5);
    // Renaming replaces what stands before the equals sign and keeps the value: "DX=600" becomes
    // "DY=600".
    EXPECT_TRUE(rows.EditDone(1, 1, "DY "));
    EXPECT_EQ(lines[0], "DY=600");
    EXPECT_TRUE(rows.EditDone(2, 2, "DX/2"));
    EXPECT_EQ(lines[1], "Tiefe=DX/2");
    EXPECT_TRUE(rows.EditDone(2, 2, ""));  // an empty value keeps the line
    EXPECT_EQ(lines[1], "Tiefe=");

    EXPECT_TRUE(rows.Exchange(1, 4));
    EXPECT_EQ(lines[0], "Breite=");
    EXPECT_EQ(lines[3], "DY=600");
    // Row 5 is the new row and has no line behind it, so there is nothing to exchange with.
    EXPECT_FALSE(rows.Exchange(1, 5));
    EXPECT_TRUE(rows.InsertBefore(2));
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(rows.InsertBefore(rows.RowCount()));  // on the new row: after the lines
    EXPECT_EQ(lines[lines.Count() - 1], "");
    // Four lines and the two inserted ones make six, so row 7 is the new row. Deleting it or row 0
    // must change nothing, while row 2 is the empty line inserted above and does go.
    const int count = lines.Count();
    EXPECT_FALSE(rows.Delete(count + 1));  // the new row has no line
    EXPECT_FALSE(rows.Delete(0));
    EXPECT_EQ(lines.Count(), count);
    EXPECT_TRUE(rows.Delete(2));
    EXPECT_EQ(lines.Count(), count - 1);

    TStringList empty;
    TParamRows none(&empty);
    EXPECT_EQ(none.RowCount(), 1);
    EXPECT_FALSE(none.Delete(1));
    EXPECT_TRUE(none.CanEndEdit(1, 1));
}

// The dialog tests need a document environment and a running application. Display unit and decimal
// separator are global, so they are fixed before each test; expected texts such as "10.000" hold
// only in millimetres and with a point.
class PanelParamsTest : public DocEnv {
protected:
    void SetUp() override {
        EnsureApp();
        DocEnv::SetUp();
        g_LengUnit.SetUnitId(0);
        OverrideLocalDecimalSeparator('.');
    }
    void TearDown() override {
        // RunModal is static and keeps the last test's function, which refers to that test's local
        // variables. It is emptied here so that no later dialog can call it after they are gone.
        TPanelParams::RunModal = nullptr;
        Pump();
        g_LengUnit.SetUnitId(0);
        OverrideLocalDecimalSeparator(0);
        DocEnv::TearDown();
    }
    // Runs the dialog; `act` plays the user and answers OK (true) or Abort.
    bool Run(TSelkDoc& doc, bool restricted, std::function<bool(TPanelParams*)> act) {
        TPanelParams::RunModal = [act](TPanelParams* dlg) {
            dlg->show();
            // Qt sends focus events only within an active window, and the fields store their text
            // when they lose the focus. The window is therefore made active before act starts;
            // otherwise Leave would move the focus without storing anything.
            QApplication::setActiveWindow(dlg);
            (void)QTest::qWaitForWindowActive(dlg, kPatienceMs);
            return act(dlg);
        };
        return EditPanelParams(&doc, restricted);
    }
    // Uses key events instead of SetText, because only typed text marks a field as modified and
    // gets stored. The old content is selected and deleted first. The value reaches the panel when
    // the field is left, so a Leave or a move to another field has to follow.
    static void Type(QWidget* w, const std::string& text) {
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, QString::fromStdString(text));
    }
    // Moves the focus to the stop's combo box, so the field that had it before runs its exit and
    // stores its text.
    static void Leave(TPanelParams* dlg) {
        dlg->edtAnschlag->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
};

TEST_F(PanelParamsTest, FieldButtonsAndAutomaticMakeTheFieldsText) {
    TSelkDoc doc;
    TItemPanel* panel = doc.ItemPanel();
    panel->Felder()->SetValue("2");
    // The rows build on each other, because OK writes the result into the panel the next row opens
    // with. From "2", pressing 1, 3 and 2 switches 2 off and leaves "13". From "13", automatic
    // releases all buttons and gives "0". From "0", pressing 2 twice ends with nothing chosen.
    const struct {
        const char* what;
        std::vector<int> press;
        bool automatic;
        const char* fields;
    } cases[] = {{"A and C", {1, 3, 2}, false, "13"}, {"automatic", {1}, true, "0"}, {"none", {2, 2}, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Run(doc, false, [&](TPanelParams* dlg) {
            for (int tag : c.press) QTest::mouseClick(dlg->FieldButtons->ByTag(tag), Qt::LeftButton);
            if (c.automatic) {
                dlg->ChkAutomatic->click();
                for (TExtSpeedButton* b : dlg->FieldButtons->Buttons()) EXPECT_FALSE(b->isChecked());
            }
            return true;
        }));
        EXPECT_EQ(panel->Felder()->GetValue(), c.fields);
    }
    // a field pressed clears "Automatik"
    panel->Felder()->SetValue("0");
    Run(doc, false, [&](TPanelParams* dlg) {
        EXPECT_TRUE(dlg->ChkAutomatic->isChecked());
        QTest::mouseClick(dlg->FieldButtons->ByTag(4), Qt::LeftButton);
        EXPECT_FALSE(dlg->ChkAutomatic->isChecked());
        // Aborted with field 4 pressed and automatic off, so the "0" expected below can only be
        // the untouched old text.
        return false;
    });
    EXPECT_EQ(panel->Felder()->GetValue(), "0");  // aborted: unchanged
}

TEST_F(PanelParamsTest, AbortPutsTheRetractAndSafetyValuesBack) {
    TSelkDoc doc;
    TItemPanel* panel = doc.ItemPanel();
    panel->Fin()->X()->SetValue(10);
    panel->GetSafetyDist(0)->SetValue(20);
    panel->UseFinY = false;
    const bool ok = Run(doc, false, [&](TPanelParams* dlg) {
        EXPECT_EQ(dlg->FldFin[0]->Text(), "10.000");
        EXPECT_FALSE(dlg->ChkFin[1]->isChecked());
        Type(dlg->FldFin[0], "55");
        Type(dlg->FldSafe[0], "DX/4");
        dlg->ChkFin[1]->click();
        Leave(dlg);
        // The typed values are already in the panel while the dialog is open, so Abort cannot just
        // drop them. It has to restore the number 10, and for the safety distance also remove the
        // formula DX/4 again, not merely set 20.
        EXPECT_DOUBLE_EQ(panel->Fin()->X()->GetValue(), 55);  // written when left
        EXPECT_EQ(panel->GetSafetyDist(0)->Expression(), "DX/4");
        // The lists belong to the dialog. A line added here reaches the document with OK, so after
        // Abort the name is not found there.
        dlg->Lists[TPanelParams::pgVariables].Add("Neu=1");
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_DOUBLE_EQ(panel->Fin()->X()->GetValue(), 10);
    EXPECT_FALSE(panel->GetSafetyDist(0)->HasExpression());
    EXPECT_DOUBLE_EQ(panel->GetSafetyDist(0)->GetValue(), 20);
    EXPECT_FALSE(panel->UseFinY);
    EXPECT_EQ(doc.Params()->IndexOfName("Neu"), -1);

    // with OK the typed values and the check boxes stay
    EXPECT_TRUE(Run(doc, false, [&](TPanelParams* dlg) {
        // This run starts from what Abort restored: UseFinY is false again, so one click switches
        // it on. Had Abort left it on, the same click would switch it off and the last check would
        // fail.
        Type(dlg->FldFin[0], "55");
        dlg->ChkFin[1]->click();
        Leave(dlg);
        return true;
    }));
    EXPECT_DOUBLE_EQ(panel->Fin()->X()->GetValue(), 55);
    EXPECT_TRUE(panel->UseFinY);
}

// Abort leaves the document with nothing to save: opening the dialog fills
// in the parameter lines of variables made by formulas, and a retract value
// typed is put back; neither is a change once the dialog is aborted.
TEST_F(PanelParamsTest, AbortLeavesNothingToSave) {
    const struct {
        const char* what;
        bool typeRetract;
    } cases[] = {{"opened and aborted", false}, {"a retract value typed, then aborted", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TSelkDoc doc;
        TItemPanel* panel = doc.ItemPanel();
        // Sets the variable among the formulas without a line in Params; the dialog adds that line
        // to its own list on opening. The modified flag is cleared and the text of Params noted
        // afterwards, so what is compared later comes from the dialog alone.
        doc.Formulas().SetVariable("Tiefe", 12);  // as a formula makes a variable
        doc.SetModified(false);
        const std::string params = doc.Params()->Text();
        EXPECT_FALSE(Run(doc, false, [&](TPanelParams* dlg) {
            EXPECT_GE(dlg->Lists[TPanelParams::pgVariables].IndexOfName("Tiefe"), 0);
            if (c.typeRetract) {
                Type(dlg->FldFin[0], "55");
                Leave(dlg);
                EXPECT_DOUBLE_EQ(panel->Fin()->X()->GetValue(), 55);
            }
            return false;
        }));
        EXPECT_FALSE(doc.Modified());
        EXPECT_EQ(doc.Params()->Text(), params);
    }
    // with OK the lines the dialog filled in are the document's
    TSelkDoc doc;
    // The same start, but ended with OK: the line is taken over as "12.000", with three decimals,
    // and the document now counts as modified.
    doc.Formulas().SetVariable("Tiefe", 12);
    doc.SetModified(false);
    EXPECT_TRUE(Run(doc, false, [](TPanelParams*) { return true; }));
    EXPECT_EQ(doc.Params()->Values("Tiefe"), "12.000");
    EXPECT_TRUE(doc.Modified());
}

// The grid's column headings come from the language file, as every text of
// the dialog does, in each language the station offers.
TEST_F(PanelParamsTest, TheGridsHeadingsSpeakTheStationsLanguage) {
    // SystemRec is global, and the test points it to another language file. The copy is put back
    // at the end so that later tests find their own settings.
    const TSystemRec saved = SystemRec;
    SystemRec.LangFile = Demo("lang/KORVANE.LAN");
    test::TNamedLanguage language("Deutsch");
    // The names are UTF-8 bytes written as escapes. "Fran\xC3\xA7" and "ais" are two literals
    // because a hex escape takes in every hex digit that follows, and the a would be one.
    const struct {
        const char* language;
        const char* variable;
        const char* value;
    } cases[] = {
        {"Deutsch", "Variable", "Wert"},       {"English", "Variable", "Value"},
        {"Espanol", "Variable", "Valor"},      {"Fran\xC3\xA7" "ais", "Variable", "Valeur"},
        {"Italiano", "Variabile", "Valore"},   {"Ceska", "Prom\xC4\x9Bnn\xC3\xA1", "Hodnota"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        language.Name(c.language);
        TSelkDoc doc;
        Run(doc, false, [&](TPanelParams* dlg) {
            EXPECT_EQ(dlg->GridModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), c.variable);
            EXPECT_EQ(dlg->GridModel->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), c.value);
            // what the operator sees: the grid's header
            auto* header = dlg->Grid->horizontalHeader();
            // Asks the header's own model instead of GridModel, so a grid that was connected to
            // another model would be noticed.
            EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString().toStdString(), c.value);
            // Pictures are saved only when the environment variable names a folder. No check
            // depends on them.
            const QByteArray dir = qgetenv("KV_FORM_PICTURES");
            if (!dir.isEmpty()) {
                QDir().mkpath(QString::fromLocal8Bit(dir));
                dlg->grab().save(QString::fromLocal8Bit(dir) + "/TPanelParams-" + QString::fromUtf8(c.language) + ".png");
            }
            return false;
        });
    }
    SystemRec = saved;
}

TEST_F(PanelParamsTest, TheGridEditsTheVariablesAndGlobals) {
    TSelkDoc doc;
    doc.Formulas().Globals.Clear();
    doc.Formulas().Globals.Add("Rand=5");
    EXPECT_TRUE(Run(doc, false, [&](TPanelParams* dlg) {
        TParamGrid* grid = dlg->Grid;
        TStringList& vars = dlg->Lists[TPanelParams::pgVariables];
        // A new document may bring variables of its own, so positions are counted from here. The
        // Qt model counts rows and columns from 0 while MoveTo and ActiveRow count from 1: model
        // row count is grid row count + 1, the new row.
        const int count = vars.Count();
        EXPECT_EQ(grid->Model()->rowCount(), count + 1);
        // a name typed into the new row becomes a line, and a new row follows
        grid->MoveTo(count + 1, 1);
        // The value is refused because the new row has no name yet. Once the name has made the
        // line "Tiefe=", the same cell takes 12.
        EXPECT_FALSE(grid->Model()->setData(grid->Model()->index(count, 1), QStringLiteral("7"), Qt::EditRole));
        EXPECT_TRUE(grid->Model()->setData(grid->Model()->index(count, 0), QStringLiteral("Tiefe"), Qt::EditRole));
        EXPECT_EQ(vars[count], "Tiefe=");
        EXPECT_EQ(grid->Model()->rowCount(), count + 2);
        EXPECT_TRUE(grid->Model()->setData(grid->Model()->index(count, 1), QStringLiteral("12"), Qt::EditRole));
        EXPECT_EQ(vars[count], "Tiefe=12");
        // Ctrl+Delete on the new row deletes nothing
        grid->setFocus();
        grid->MoveTo(count + 2, 1);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(vars.Count(), count + 1);
        // Enter moves along the row and down
        grid->MoveTo(1, 1);
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(grid->ActiveCol(), 2);
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_EQ(grid->ActiveRow(), 2);
        EXPECT_EQ(grid->ActiveCol(), 1);
        QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(grid->ActiveRow(), 1);
        EXPECT_EQ(grid->ActiveCol(), 2);
        QTest::keyClick(grid, Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(vars.Count(), count + 2);
        EXPECT_EQ(vars[0], "");
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(vars.Count(), count + 1);
        // the globals page shows its own lines in the same grid
        dlg->PageControl1->setCurrentIndex(TPanelParams::pgGlobals);
        EXPECT_EQ(grid->parentWidget(), dlg->PageControl1->widget(TPanelParams::pgGlobals));
        EXPECT_EQ(grid->Model()->data(grid->Model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("Rand"));
        QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
        EXPECT_EQ(dlg->Lists[TPanelParams::pgGlobals].Count(), 2);
        return true;
    }));
    EXPECT_EQ(doc.Params()->Values("Tiefe"), "12");
    EXPECT_EQ(doc.Formulas().Globals.Count(), 2);
    EXPECT_EQ(doc.Formulas().Globals[0], "Rand=5");
}

TEST_F(PanelParamsTest, OkTakesFunctionsCommentAndStop) {
    TSelkDoc doc;
    // The stops offered in the combo box belong to the machine, so without a current machine the
    // rest of the test has no meaning.
    ASSERT_NE(CurrentMachine(), nullptr);
    SystemRec.GlobFile = Path("glob.glb");
    SystemRec.FuncFile = Path("func.pas");
    EXPECT_TRUE(Run(doc, false, [&](TPanelParams* dlg) {
        EXPECT_GT(dlg->edtAnschlag->count(), 0);
        dlg->FldFunctions->setPlainText(QStringLiteral("function Halb(x);\nbegin\n  Result := x / 2;\nend;"));
        dlg->FldComment->setPlainText(QStringLiteral("Seitenteil links\nKante vorn"));
        // Takes the last entry, whatever the machine offers. The check afterwards therefore asks
        // for a stop above 0 and for no particular number.
        dlg->edtAnschlag->setCurrentIndex(dlg->edtAnschlag->count() - 1);
        return true;
    }));
    ASSERT_EQ(doc.Formulas().Functions().Count(), 4);
    EXPECT_EQ(doc.Formulas().Functions()[0], "function Halb(x);");
    ASSERT_EQ(doc.ItemPlatte()->Comment.Count(), 2);
    EXPECT_EQ(doc.ItemPlatte()->Comment[1], "Kante vorn");
    // OK also writes both files. The editor separates lines with a line feed; on disk each of the
    // four lines, the last included, ends with carriage return and line feed. The indentation has
    // to survive the way there and back, as the line with Result shows.
    EXPECT_GT(doc.Placement().Anschlag(), 0);
    // both files written, and read back into the document
    EXPECT_EQ(Read("func.pas"), "function Halb(x);\r\nbegin\r\n  Result := x / 2;\r\nend;\r\n");
    EXPECT_NE(Read("glob.glb"), "");
    EXPECT_EQ(doc.Formulas().Functions()[2], "  Result := x / 2;");
}

TEST_F(PanelParamsTest, RestrictedModeLeavesFieldsAndStop) {
    TSelkDoc doc;
    // The second argument opens the dialog in restricted mode. Field choice and stop are then
    // locked, while the retract values remain open for input.
    Run(doc, true, [&](TPanelParams* dlg) {
        EXPECT_FALSE(dlg->BoxFields->isEnabled());
        EXPECT_FALSE(dlg->BoxAnschlag->isEnabled());
        EXPECT_FALSE(dlg->FieldButtons->ByTag(1)->isEnabled());
        EXPECT_TRUE(dlg->BoxFin->isEnabled());
        return false;
    });
}

TEST_F(PanelParamsTest, GlobalsAndFunctionsFilesAreWrittenAndReadBack) {
    TSelkDoc doc;
    MessageLog log;
    SystemRec.GlobFile = Path("glob.glb");
    SystemRec.FuncFile = Path("func.pas");
    doc.Formulas().Globals.Clear();
    doc.Formulas().Globals.Add("Rand=5");
    TStringList f;
    f.Add("// Süd");
    doc.Formulas().SetFunctions(f);
    EXPECT_TRUE(SavePanelScripts(&doc));
    EXPECT_EQ(Read("glob.glb"), "Rand=5\r\n");
    // The ü is a single byte, FC, in the file. The literal is split after it because the d is a
    // hex digit and would be read as part of the escape.
    EXPECT_EQ(Read("func.pas"), "// S\xfc" "d\r\n");  // Windows-1252 on disk
    EXPECT_TRUE(log.messages.empty());

    // a globals file that cannot be written is reported; the text stays
    SystemRec.GlobFile = Path("no/such/folder/glob.glb");
    doc.Formulas().Globals.Add("Neu=1");
    EXPECT_FALSE(SavePanelScripts(&doc));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(doc.Formulas().Globals.Count(), 2);
    EXPECT_EQ(doc.Formulas().Globals[1], "Neu=1");
}

TEST_F(PanelParamsTest, EveryPageGrabbed) {
    TSelkDoc doc;
    doc.Formulas().Globals.Add("Rand=5");
    const QByteArray dir = qgetenv("KV_FORM_PICTURES");
    Run(doc, false, [&](TPanelParams* dlg) {
        dlg->FldFunctions->setPlainText(
            QStringLiteral("// Hilfsfunktionen\nfunction Halb(x);\nbegin\n  Result := x / 2; { halbe Breite }\nend;\n"
                           "const Name = 'Korvane';"));
        dlg->FldComment->setPlainText(QStringLiteral("Seitenteil links"));
        // Each of the four pages is brought to the front and its pending events are processed
        // before the grab, so that the layout is done. The width check always runs; saving depends
        // on the environment variable.
        for (int p = 0; p < 4; ++p) {
            dlg->PageControl1->setCurrentIndex(p);
            QCoreApplication::processEvents();
            const QImage picture = dlg->grab().toImage();
            EXPECT_GT(picture.width(), 300);
            if (!dir.isEmpty()) {
                QDir().mkpath(QString::fromLocal8Bit(dir));
                picture.save(QString::fromLocal8Bit(dir) + QStringLiteral("/TPanelParams-%1.png").arg(p));
            }
        }
        return false;
    });
}

}  // namespace
}  // namespace kv::test
