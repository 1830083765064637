// The tool, place and stop editors, the global machine parameters and the
// about box: what the fields show and what OK stores back.
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "formkit/formfld.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/config/edgeframe.h"
#include "operator/config/fglbpara.h"
#include "operator/config/finfo.h"
#include "operator/config/fplaceed.h"
#include "operator/config/ftooled.h"
#include "operator/config/picfield.h"
#include "tests/operator/configfixture.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

using ConfigDialogs = ConfigEnv;

// Selects the old text first, so the typed one replaces it. Key clicks count as an operator's edit
// and make Qt emit textEdited, which setText does not.
void Type(QLineEdit* field, const std::string& text) {
    field->selectAll();
    QTest::keyClicks(field, QString::fromStdString(text));
}

// The page number is added to the picture's name, from 0 upwards. The last page stays on top
// afterwards, so a caller that wants another has to select it.
void ScreenshotPages(QWidget* dlg, QTabWidget* pages, const std::string& name) {
    dlg->resize(dlg->sizeHint().expandedTo(QSize(700, 480)));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        SaveScreenshot(dlg, name + std::to_string(i));
    }
}

// Tooltype 2 is a saw: its length 2.5 is shown as 5 and its Y correction 3 as a blade width of 6.
// The tool keeps the plain values, so StoreTool has to halve the shown length; otherwise the
// length would double whenever the dialog is stored.
TEST_F(ConfigDialogs, SawShowsTwiceItsLengthAndBladeWidthIsTwiceTheYCorrection) {
    TToolDef saw;
    saw.Tooltype = 2;
    saw.Length = 2.5;
    saw.Correction = TVektor{1, 3, 0};
    TToolEdit dlg;
    dlg.LoadTool(&saw);
    EXPECT_DOUBLE_EQ(double(dlg.FldLength->Float()), 5.0);
    EXPECT_DOUBLE_EQ(double(dlg.FldBladeWidth->Float()), 6.0);
    EXPECT_TRUE(dlg.FldCorrectionY->isHidden());
    EXPECT_FALSE(dlg.FldBladeWidth->isHidden());
    EXPECT_EQ(dlg.LbDiameter->text().toStdString(), "Schneidenbreite (S)");

    // Typing 4 into the blade width sets the hidden Y correction to 2 at once. StoreTool takes no
    // argument and writes to the tool given to LoadTool, so that tool must still exist when it is
    // called.
    Type(dlg.FldBladeWidth, "4");
    EXPECT_DOUBLE_EQ(double(dlg.FldCorrectionY->Float()), 2.0);
    dlg.StoreTool();
    EXPECT_DOUBLE_EQ(double(saw.Correction.y), 2.0);
    EXPECT_DOUBLE_EQ(double(saw.Length), 2.5);

    dlg.FldToolclass->setCurrentIndex(0);  // to a drill: the length is shown as stored
    EXPECT_DOUBLE_EQ(double(dlg.FldLength->Float()), 2.5);
    EXPECT_FALSE(dlg.FldCorrectionY->isHidden());
    // The coupling works in the other direction too: a correction of 1.5 makes the blade width 3,
    // so the two agree whichever was typed.
    Type(dlg.FldCorrectionY, "1.5");
    EXPECT_DOUBLE_EQ(double(dlg.FldBladeWidth->Float()), 3.0);
    dlg.FldToolclass->setCurrentIndex(2);  // and back
    EXPECT_DOUBLE_EQ(double(dlg.FldLength->Float()), 5.0);
}

// The index is the stored number plus 2, which makes room for -2 and -1 at the top of the list: 5
// is shown at index 7, and index 0 is stored as -2.
TEST_F(ConfigDialogs, ExhausterPositionIsTheListIndexLessTwo) {
    struct Case { int index; int32_t stored; };
    const Case cases[] = {{0, -2}, {1, -1}, {2, 0}, {11, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TToolDef tool;
        tool.PosDustControl = 5;
        TToolEdit dlg;
        dlg.LoadTool(&tool);
        EXPECT_EQ(dlg.FldPosExhauster->currentIndex(), 7);
        dlg.FldPosExhauster->setCurrentIndex(c.index);
        dlg.StoreTool();
        EXPECT_EQ(tool.PosDustControl, c.stored);
    }
    // a value outside the list is kept unless the operator picks another
    TToolDef odd;
    // By the same rule 42 would need index 44, which the list does not have. Storing without a
    // choice has to leave the number alone, or a mere look at the tool would alter it.
    odd.PosDustControl = 42;
    TToolEdit dlg;
    dlg.LoadTool(&odd);
    dlg.StoreTool();
    EXPECT_EQ(odd.PosDustControl, 42);
}

TEST_F(ConfigDialogs, ToolStoredUnchangedKeepsEveryValue) {
    // This is the tool in the definition itself, and the dialog writes into it, so the comparison
    // needs the copy made by AssignTo before loading. The values set here have decimals, a minus
    // sign or many digits, to reveal rounding or a lost sign on the way through the text fields.
    TToolDef* t = Def()->ToolList()->ToolByNr(1);
    ASSERT_NE(t, nullptr);
    t->Correction = TVektor{1.25, -2.5, 3.125};
    t->Security = TVektor{4, 5, 6};
    t->MinFeed = 0.5;
    t->MaxSpeed = 18000;
    t->EdgeAngle = 12.5;
    t->SetOemMode(2, 123456789);
    TToolDef before;
    t->AssignTo(before);
    TToolEdit dlg;
    dlg.LoadTool(t);
    dlg.StoreTool();
    EXPECT_EQ(t->Caption, before.Caption);
    EXPECT_EQ(t->Desc, before.Desc);
    EXPECT_EQ(t->Glyph, before.Glyph);
    EXPECT_EQ(t->Identifier, before.Identifier);
    EXPECT_DOUBLE_EQ(double(t->Length), double(before.Length));
    EXPECT_DOUBLE_EQ(double(t->UseLength), double(before.UseLength));
    EXPECT_DOUBLE_EQ(double(t->Diameter), double(before.Diameter));
    EXPECT_DOUBLE_EQ(double(t->Correction.y), -2.5);
    EXPECT_DOUBLE_EQ(double(t->Correction.z), 3.125);
    EXPECT_DOUBLE_EQ(double(t->Security.z), 6);
    EXPECT_DOUBLE_EQ(double(t->MinFeed), 0.5);
    EXPECT_DOUBLE_EQ(double(t->MaxSpeed), 18000);
    EXPECT_DOUBLE_EQ(double(t->EdgeAngle), 12.5);
    EXPECT_EQ(t->GetOemMode(2), 123456789);
    EXPECT_EQ(t->TurnRight, before.TurnRight);
    EXPECT_EQ(t->PosDustControl, before.PosDustControl);
}

TEST_F(ConfigDialogs, LengthLabelSaysWhichLengthTheToolShows) {
    TToolDef* t = Def()->ToolList()->ToolByNr(1);
    TPlaceDef* p = Def()->PlaceByNr(1);
    struct Case { const char* what; TPlaceDef* place; bool norm; const char* key; };
    const Case cases[] = {{"no place", nullptr, false, "norm_length"},
                          {"place with norm length", p, true, "norm_length"},
                          {"place with its measured length", p, false, "actual_length"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.place) c.place->UseNormLength = c.norm;
        // The dialog is not handed a place, so this object must exist while the tool is loaded;
        // declared before dlg, it also outlives it. With a null place the label speaks of the norm
        // length.
        TViewedAtPlace at(t, c.place);
        TToolEdit dlg;
        dlg.LoadTool(t);
        EXPECT_EQ(dlg.LbLength->text().toStdString(), " " + GetString(c.key) + " (L):");
    }
}

// The four pages in their order, each with its fields, showing the demo's
// cutter 10 ("[Tool3]" of demo/conf/DEMO.WKZ); then a saw on the first page.
TEST_F(ConfigDialogs, ToolDialogPagesLookRight) {
    TToolDef* t = Def()->ToolList()->ToolByNr(3);
    TToolEdit dlg;
    dlg.LoadTool(t);
    ScreenshotPages(&dlg, dlg.Pages, "tooledit");

    const char* const titles[] = {"Kenndaten", "Anzeige", "Geometrie", "Schnittdaten"};
    ASSERT_EQ(dlg.Pages->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg.Pages->tabText(i).toStdString(), titles[i]);
    struct OnPage { QWidget* field; int page; };
    const OnPage fields[] = {{dlg.FldToolclass, 0}, {dlg.FldToolId, 0}, {dlg.FldDescription, 0},
                             {dlg.FldLength, 0},    {dlg.FldDiameter, 0}, {dlg.FldCaption, 1},
                             {dlg.GlyphList, 1},    {dlg.FldSafetyX, 2},  {dlg.FldEdges, 2},
                             {dlg.FldSpeed, 3},     {dlg.FldFeedZ, 3},    {dlg.FldStepZ, 3}};
    for (const OnPage& f : fields) {
        SCOPED_TRACE(f.field->objectName().toStdString());
        EXPECT_TRUE(dlg.Pages->widget(f.page)->isAncestorOf(f.field));
    }

    struct Shown { TPictureField* field; double value; };
    const Shown values[] = {{dlg.FldLength, 90},   {dlg.FldUseLength, 30}, {dlg.FldDiameter, 10},
                            {dlg.FldSafetyX, 2},   {dlg.FldSafetyZ, 2},    {dlg.FldSpeed, 18000},
                            {dlg.FldEdgeFeed, 0.1}, {dlg.FldFeedZ, 2},     {dlg.FldStepZ, 6},
                            {dlg.FldMinFeed, 1},   {dlg.FldMaxFeed, 12}};
    for (const Shown& v : values) {
        SCOPED_TRACE(v.field->objectName().toStdString());
        EXPECT_DOUBLE_EQ(double(v.field->Float()), v.value);
    }
    EXPECT_EQ(dlg.FldToolclass->currentText().toStdString(), "Fräser");
    EXPECT_EQ(dlg.FldToolId->Int(), 3);
    // This is not the tool's Tooltype. That one picks the entry of FldToolclass: the saw below has
    // Tooltype 2 and appears as "Nutsäge", while this cutter reads 2 here and appears as "Fräser".
    EXPECT_EQ(dlg.FldTooltype->Int(), 2);
    EXPECT_EQ(dlg.FldEdges->Int(), 2);
    EXPECT_EQ(dlg.FldDescription->text().toStdString(), "Spiralfräser 10 mm");
    EXPECT_EQ(dlg.FldCaption->text().toStdString(), "Fräser 10");
    EXPECT_TRUE(dlg.FldTurntypes_right->isChecked());
    EXPECT_FALSE(dlg.FldTurntypes_left->isChecked());

    TToolDef saw;
    saw.Tooltype = 2;
    saw.Length = 90;
    saw.Caption = "Saw";
    dlg.LoadTool(&saw);
    dlg.Pages->setCurrentIndex(0);
    SaveScreenshot(&dlg, "tooledit_saw");
    EXPECT_EQ(dlg.FldToolclass->currentText().toStdString(), "Nutsäge");
    EXPECT_DOUBLE_EQ(double(dlg.FldLength->Float()), 180.0);  // a saw shows twice its length
    EXPECT_EQ(dlg.FldCaption->text().toStdString(), "Saw");
}

TEST_F(ConfigDialogs, PlaceDirectionRotationAndTransmission) {
    TPlaceDef* p = Def()->PlaceByNr(6);
    // One number holds two fields of the dialog: its size is the direction and a minus sign means
    // rotating, so -3 is direction 3 with the rotating box checked. Transmission works alike: -2
    // is shown as 2 with FldSwitchTurn checked.
    p->Direction = -3;
    p->SetDrehung(30);
    p->Transmission = -2;
    TPlaceEdit dlg;
    dlg.LoadPlace(p);
    EXPECT_TRUE(dlg.FldDir[3]->isChecked());
    EXPECT_TRUE(dlg.FldRotating->isChecked());
    EXPECT_TRUE(dlg.FldRotating->isEnabled());
    EXPECT_DOUBLE_EQ(double(dlg.FldOffsetC->Float()), -210.0);
    EXPECT_DOUBLE_EQ(double(dlg.FldTransmission->Float()), 2.0);
    EXPECT_TRUE(dlg.FldSwitchTurn->isChecked());
    SaveScreenshot(&dlg, "placeedit");

    struct Case { int dir; const char* rotation; double offsetC; };
    // The C offset is minus the sum of the direction's angle and the rotation. Direction 1 counts
    // 0 degrees, 2 counts 90, 3 counts 180 and 4 counts 270: direction 2 with 30 gives -(90 + 30)
    // = -120. Direction 0 adds no angle, and its rotating box is disabled, as a 0 cannot carry the
    // minus sign.
    const Case cases[] = {{2, "30", -120}, {1, "45", -45}, {4, "0", -270}, {0, "10", -10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        Type(dlg.FldRotation, c.rotation);
        dlg.FldDir[size_t(c.dir)]->click();
        EXPECT_DOUBLE_EQ(double(dlg.FldOffsetC->Float()), c.offsetC);
        EXPECT_EQ(dlg.FldRotating->isEnabled(), c.dir != 0);
    }
    // Back to direction 3 before storing. The rotating box has kept its check mark through
    // direction 0, or 3 would be stored here and not -3.
    dlg.FldDir[3]->click();
    Type(dlg.FldRotation, "30");
    dlg.FldTCEdge->setChecked(true);
    dlg.StorePlace();
    EXPECT_EQ(p->Direction, -3);
    EXPECT_DOUBLE_EQ(double(p->GetDrehung()), 30.0);
    EXPECT_DOUBLE_EQ(double(p->Transmission), -2.0);
    EXPECT_TRUE(p->ValTools.BitIsSet(3));
    EXPECT_TRUE(p->ValTools.BitIsSet(0));
    EXPECT_DOUBLE_EQ(double(p->GetDirectionAngle()), -210.0);

    dlg.FldRotating->setChecked(false);
    dlg.FldSwitchTurn->setChecked(false);
    dlg.StorePlace();
    EXPECT_EQ(p->Direction, 3);
    EXPECT_DOUBLE_EQ(double(p->Transmission), 2.0);
}

TEST_F(ConfigDialogs, PlaceStoredUnchangedKeepsItsPositionsAndNumbers) {
    TPlaceDef* p = Def()->PlaceByNr(2);
    const TVektor pos = p->GetPosition();
    const TVektor disp = p->GetDispPosition();
    const int tnr = p->GetToolPlaceNr();
    p->Correction = TVektor{0.5, 0.25, -1};
    TPlaceEdit dlg;
    dlg.LoadPlace(p);
    dlg.StorePlace();
    EXPECT_DOUBLE_EQ(double(p->GetPosition().x), double(pos.x));
    EXPECT_DOUBLE_EQ(double(p->GetPosition().y), double(pos.y));
    EXPECT_DOUBLE_EQ(double(p->GetDispPosition().x), double(disp.x));
    EXPECT_EQ(p->GetToolPlaceNr(), tnr);
    EXPECT_EQ(p->HeadNr, 1);
    EXPECT_DOUBLE_EQ(double(p->Correction.z), -1);
    EXPECT_FALSE(p->ValTools.BitIsSet(1));
    EXPECT_EQ(p->Direction, 0);

    // a new head: the positions are shown absolute in the new chain at once
    Type(dlg.FldAggregate, "2");
    // Applies the typed head to the place at once, without StorePlace: HeadNr is 2 straight after.
    // The position fields have to be refreshed with it, because they show absolute positions,
    // which depend on the head's chain.
    dlg.AggregateLeft();
    EXPECT_EQ(p->HeadNr, 2);
    EXPECT_DOUBLE_EQ(double(dlg.FldPositionX->Float()), double(p->GetPosition().x));
}

TEST_F(ConfigDialogs, StopFrameKeepsDefaultOffsetAndCentreStops) {
    struct Case {
        const char* what;
        Extended stored;
        int32_t edgeX, edgeY;
        int corner;           // -1: left as shown
        Extended storedAfter;
        int32_t edgeXAfter, edgeYAfter;
    };
    // Corner 0 stands for edges (0, 0) and corner 3 for (2, 2). A centre X of 1 counts as the high
    // side when corners are compared: from (1, 0), corner 3 changes just Y and gives (1, 2), while
    // corner 0 changes X and gives (0, 0).
    const Case cases[] = {
        {"default offset kept", -1000, 0, 0, -1, -1000, 0, 0},
        {"own offset kept", 7.5, 2, 0, -1, 7.5, 2, 0},
        {"centre stop kept", -1000, 1, 1, -1, -1000, 1, 1},
        {"centre X kept when only Y changes", -1000, 1, 0, 3, -1000, 1, 2},
        {"centre X given up when X changes", -1000, 1, 0, 0, -1000, 0, 0},
        {"far corner picked", -1000, 0, 0, 3, -1000, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFrEdge frame(3);
        frame.SetDefaultZOffset(5);
        TEdgeRec e;
        e.Name = "S3";
        e.StandardZOffset = c.stored;
        e.EdgeX = c.edgeX;
        e.EdgeY = c.edgeY;
        frame.LoadEdge(e);
        // A stored -1000 means that the stop follows the default, so the field shows 5. It must
        // come back as -1000 and not as 5, or the stop would no longer follow a later change of
        // the default.
        EXPECT_DOUBLE_EQ(double(frame.StdOfsZ->Float()), c.stored < -999 ? 5.0 : double(c.stored));
        if (c.corner >= 0) frame.SetCorner(c.corner);
        TEdgeRec out = e;
        frame.StoreEdge(out);
        EXPECT_DOUBLE_EQ(double(out.StandardZOffset), double(c.storedAfter));
        EXPECT_EQ(out.EdgeX, c.edgeXAfter);
        EXPECT_EQ(out.EdgeY, c.edgeYAfter);
        EXPECT_EQ(out.Name, "S3");
    }
}

TEST_F(ConfigDialogs, StopFrameFollowsANewDefaultAndCtrlDelResets) {
    TFrEdge shows(1), own(2);
    TEdgeRec d, o;
    d.StandardZOffset = -1000;
    o.StandardZOffset = 12;
    for (TFrEdge* f : {&shows, &own}) f->SetDefaultZOffset(5);
    shows.LoadEdge(d);
    own.LoadEdge(o);
    // Both frames get the new default: the one at -1000 goes from 5 to 8, the one with its own 12
    // stays. After Ctrl+Del the second shows 8 too but stores -1000, so it follows the default
    // again and has not taken 8 as its own value.
    shows.SetDefaultZOffset(8);
    own.SetDefaultZOffset(8);
    EXPECT_DOUBLE_EQ(double(shows.StdOfsZ->Float()), 8.0);
    EXPECT_DOUBLE_EQ(double(own.StdOfsZ->Float()), 12.0);
    QTest::keyClick(own.StdOfsZ, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(double(own.StdOfsZ->Float()), 8.0);
    TEdgeRec out;
    own.StoreEdge(out);
    EXPECT_DOUBLE_EQ(double(out.StandardZOffset), -1000.0);
}

TEST_F(ConfigDialogs, GlobalParametersRoundTripAndCarrier) {
    TMaschDef& def = *Def();
    // This is a copy, so the change takes effect once SetEdge hands it back. The centre value must
    // survive LoadAll and StoreAll, although no corner is picked for this stop.
    TEdgeRec s2 = def.GetEdge(2);
    s2.EdgeY = 1;  // a centre stop
    def.SetEdge(2, s2);
    PanelRec.DefOfsZ = 3;
    GlobalStorePanel();
    TGlbParams dlg;
    dlg.LoadAll(def);
    ASSERT_EQ(dlg.EdgeFrameCount(), 2);
    EXPECT_EQ(dlg.FieldName(1)->text().toStdString(), "A");
    EXPECT_DOUBLE_EQ(double(dlg.FieldEntry(2, "MinX")->Float()), 1500.0);
    EXPECT_DOUBLE_EQ(double(dlg.FieldEntry(2, "MaxY")->Float()), 1300.0);
    EXPECT_DOUBLE_EQ(double(dlg.FldRangeMinZ->Float()), -500.0);
    EXPECT_DOUBLE_EQ(double(dlg.EdgeFrame(1)->DefaultZOffset()), 3.0);
    EXPECT_FALSE(dlg.FldTCarrEnabled->isChecked());
    EXPECT_FALSE(dlg.FldTCarrOffsetX->isEnabled());
    EXPECT_EQ(dlg.LbAxis[1]->text().toStdString(), "+Y");
    ScreenshotPages(&dlg, dlg.Pages, "glbparams");

    QTest::mouseDClick(dlg.LbAxis[1], Qt::LeftButton);
    EXPECT_EQ(dlg.LbAxis[1]->text().toStdString(), "-Y");
    Type(dlg.FieldEntry(3, "MaxX"), "750");
    dlg.FieldName(3)->setText("C");
    dlg.FldTCarrEnabled->setChecked(true);
    EXPECT_TRUE(dlg.FldTCarrOffsetX->isEnabled());
    Type(dlg.FldTCarrHeadNr, "2");
    Type(dlg.FldTCarrOffsetZ, "-12.5");
    dlg.FldTCarrPreferred->setChecked(true);
    dlg.FldEdge[1]->setChecked(true);
    dlg.StoreAll(def);
    EXPECT_EQ(def.AxisY, -1);
    EXPECT_EQ(def.AxisX, 1);
    EXPECT_EQ(def.EdgeX, -1);
    EXPECT_EQ(def.EdgeY, 1);
    EXPECT_EQ(def.GetField(3).Name, "C");
    EXPECT_DOUBLE_EQ(double(def.GetField(3).Max.x), 750.0);
    EXPECT_DOUBLE_EQ(double(def.GetField(1).Max.x), 1500.0);
    EXPECT_EQ(def.GetEdge(2).EdgeY, 1);
    EXPECT_EQ(def.GetEdge(2).EdgeX, 2);
    EXPECT_DOUBLE_EQ(double(def.GetEdge(1).StandardZOffset), -1000.0);
    EXPECT_EQ(def.Grid().ModX, 5);
    EXPECT_DOUBLE_EQ(double(def.Grid().P2.x), 2900.0);
    // The checked box makes one carrier, and FldTCarrPreferred makes it the default by its number,
    // 1. Switching the carrier off has to set both values back to 0, or ToolCarrierDef would name
    // a carrier that is gone.
    EXPECT_EQ(def.NumToolCarrier, 1);
    EXPECT_EQ(def.GetToolCarrier(1).HeadNr, 2);
    EXPECT_DOUBLE_EQ(double(def.GetToolCarrier(1).Offset.z), -12.5);
    EXPECT_EQ(def.ToolCarrierDef, 1);
    EXPECT_DOUBLE_EQ(double(def.MinP.z), -500.0);

    // reloaded: the carrier is shown; switched off it is removed again
    TGlbParams again;
    again.LoadAll(def);
    EXPECT_TRUE(again.FldTCarrEnabled->isChecked());
    EXPECT_TRUE(again.FldTCarrPreferred->isChecked());
    EXPECT_EQ(again.LbAxis[1]->text().toStdString(), "-Y");
    again.FldTCarrEnabled->setChecked(false);
    again.StoreAll(def);
    EXPECT_EQ(def.NumToolCarrier, 0);
    EXPECT_EQ(def.ToolCarrierDef, 0);
}

TEST_F(ConfigDialogs, GlobalParametersStoreThePanelDefaults) {
    TGlbParams dlg;
    dlg.LoadAll(*Def());
    Type(dlg.DefDimX, "1234.5");
    Type(dlg.DefOfsZStandard, "4");
    // Passes the typed 4 on to the stop frames, where a stop on the default shows it. The last
    // check finds -1000 still stored for that stop.
    dlg.DefaultZOffsetChanged();
    EXPECT_DOUBLE_EQ(double(dlg.EdgeFrame(2)->StdOfsZ->Float()), 4.0);
    dlg.FldSafe[2]->SetValue(25);
    dlg.UseParkY->setChecked(false);
    dlg.StoreAll(*Def());
    // Wiped first, so the values checked below come from the stored settings and not from what the
    // dialog left in memory.
    PanelRec = TPanelRec();
    GlobalLoadPanel();
    EXPECT_DOUBLE_EQ(PanelRec.DX, 1234.5);
    EXPECT_DOUBLE_EQ(double(PanelRec.DefOfsZ), 4.0);
    EXPECT_DOUBLE_EQ(PanelRec.Safe[2], 25.0);
    EXPECT_FALSE(PanelRec.UseFinY);
    EXPECT_DOUBLE_EQ(double(Def()->GetEdge(2).StandardZOffset), -1000.0);
}

TEST_F(ConfigDialogs, PictureFieldsKeepWideValuesAndReadLocalNumbers) {
    TPictureField f("###.###");
    f.SetFloat(123456.25);  // wider than the picture: shown whole
    EXPECT_DOUBLE_EQ(double(f.Float()), 123456.25);
    // An empty field and a lone "-", as found halfway through typing, read as 0 instead of
    // failing. Negative zero is shown without its sign.
    f.setText("");
    EXPECT_DOUBLE_EQ(double(f.Float()), 0.0);
    f.setText("-");
    EXPECT_DOUBLE_EQ(double(f.Float()), 0.0);
    f.SetFloat(-0.0);
    EXPECT_EQ(f.text().toStdString(), "0");
    TPictureField i("ii");
    i.SetInt(7);
    EXPECT_EQ(i.Int(), 7);
    EXPECT_EQ(i.maxLength(), 2);
    QTest::keyClicks(&i, "x");  // not a digit: refused
    EXPECT_EQ(i.text().toStdString(), "7");
}

// --- about box ---------------------------------------------------------------------------

class AboutBoxTest : public ConfigEnv {
protected:
    // These globals outlive the test and decide what the next about box shows, so they are put
    // back here.
    void TearDown() override {
        HasRegie = false;
        MachineNumber.clear();
        Betriebsstundenzaehler.clear();
        ConfigEnv::TearDown();
    }
};

TEST_F(AboutBoxTest, VersionLogoAndTheHmiFigures) {
    VersionText = "Version 3.1.0.7";
    struct Case { const char* what; const char* logo; bool write; bool shown; };
    const Case cases[] = {{"no BigLogo", "", false, false},
                          {"missing file", "nologo.png", false, false},
                          {"logo beside the program", "logo.png", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ini->WriteString("System", "BigLogo", c.logo);
        if (c.write) {
            // The file goes into the bin folder of the test directory, under the bare name the ini
            // holds, so the logo must be looked up beside the program.
            QImage img(120, 40, QImage::Format_RGB32);
            img.fill(Qt::darkBlue);
            img.save(QString::fromStdString((dir_ / "bin" / c.logo).string()));
        }
        TAboutBox box;
        box.FormShow();
        EXPECT_EQ(box.Version->text().toStdString(), "Version 3.1.0.7 [53]");
        EXPECT_EQ(!box.Logo->pixmap().isNull(), c.shown);
        // The box itself is not shown, which makes isVisible false for its children in any case.
        // isVisibleTo tells whether a label would be seen once the box is.
        EXPECT_FALSE(box.MachineNo->isVisibleTo(&box));
        EXPECT_FALSE(box.RunTimer->isVisibleTo(&box));
        if (c.shown) SaveScreenshot(&box, "aboutbox");
    }
    HasRegie = true;
    MachineNumber = "KV-0042";
    Betriebsstundenzaehler = "1000:30";
    TAboutBox hmi;
    hmi.FormShow();
    EXPECT_TRUE(hmi.MachineNo->isVisibleTo(&hmi));
    EXPECT_EQ(hmi.MachineNo->text().toStdString(), "KV-0042");
    EXPECT_EQ(hmi.RunTimer->text().toStdString(), "1000:30");
    EXPECT_TRUE(hmi.LbRunTimer->isVisibleTo(&hmi));
    SaveScreenshot(&hmi, "aboutbox_hmi");
    // VersionText is a global too and is not among those TearDown puts back, so the test does it
    // here.
    VersionText = "***";
}

}  // namespace
}  // namespace kv::test
