/*
 * Edits the machine-wide parameters in a modal dialog of four tab pages. The constructor builds
 * the widgets, LoadAll copies the values into them, and StoreAll reads them back once the dialog
 * has been accepted. The values have two homes: the preferences for a new panel live in the global
 * PanelRec, while ranges, fields, edges, grid and tool carrier belong to the TMaschDef passed in.
 * LoadAll has to run before StoreAll, because it makes one frame per edge and StoreAll writes back
 * only edges that have a frame. Fields, edges and carriers are numbered from 1, the arrays behind
 * them from 0.
 */
#include "operator/config/fglbpara.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "formkit/formfld.h"
#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "machine/cfgtypes.h"
#include "operator/config/cfgdlg.h"
#include "operator/config/edgeframe.h"
#include "operator/config/picfield.h"

namespace kv {

namespace {

// The least input length of the background image name; LoadAll raises the limit when the stored
// name is longer.
constexpr int kBackImageChars = 80;
// These serve both as column captions and as the ends of the object names that FieldEntry searches
// for. LoadAll fills the columns by index, so its value array must keep this order: the three
// minimums, then the three maximums.
const char* const kFieldParts[] = {"MinX", "MinY", "MinZ", "MaxX", "MaxY", "MaxZ"};
const char* const kAxisNames[] = {"X", "Y", "Z"};

// The machine's reference corner as signs: +1 counts from the low edge, -1 from the high one.
int CornerOfSigns(int32_t x, int32_t y) { return (x < 0 ? 1 : 0) + (y < 0 ? 2 : 0); }

}  // namespace

// The pages are built before the signals are connected, because DefOfsZStandard and
// FldTCarrEnabled get their widgets only in BuildPreferences and BuildCarrier.
TGlbParams::TGlbParams(QWidget* parent) : TParamDialog(parent) {
    setObjectName("GlbParams");
    setWindowTitle(Q("global machine parameters"));
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");
    Pages->addTab(BuildRanges(), Q("ranges/fields"));
    Pages->addTab(BuildEdges(), Q("edges"));
    Pages->addTab(BuildPreferences(), Q("preferences"));
    Pages->addTab(BuildCarrier(), Q("tool carrier"));
    layout->addWidget(Pages);
    FinishDialog(layout);
    // Qt sends editingFinished when the operator presses Return or leaves the field, not when a
    // program sets the text. That is why LoadAll hands the offset to the edge frames itself.
    connect(DefOfsZStandard, &QLineEdit::editingFinished, this, [this] { DefaultZOffsetChanged(); });
    connect(FldTCarrEnabled, &QCheckBox::toggled, this, [this] { CarrierEnabled(); });
    resize(900, 560);
}

TGlbParams::~TGlbParams() = default;

QWidget* TGlbParams::BuildRanges() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* top = new QGridLayout;
    layout->addLayout(top);
    AddRow(top, "max. Platz:", FldMaxPlace = NewPicField(page, "FldMaxPlace", "iiiiiiiiii"));
    AddRow(top, "Hintergrundbild:", FldBackImage = NewTextField(page, "FldBackImage", kBackImageChars));

    auto* range = new QGroupBox(Q("Verfahrbereich"), page);
    auto* rg = new QGridLayout(range);
    rg->addWidget(NewLabel(range, nullptr, "min"), 0, 1);
    rg->addWidget(NewLabel(range, nullptr, "max"), 0, 2);
    // The arrays hold the addresses of the member pointers, so the loop can create each input and
    // store it in its member in one go.
    TPictureField** mins[] = {&FldRangeMinX, &FldRangeMinY, &FldRangeMinZ};
    TPictureField** maxs[] = {&FldRangeMaxX, &FldRangeMaxY, &FldRangeMaxZ};
    for (int a = 0; a < 3; ++a) {
        auto* lb = NewLabel(range, (std::string("LbAxis") + kAxisNames[a]).c_str(), (std::string("+") + kAxisNames[a]).c_str());
        // The Tag property is where the axis direction is kept while the dialog is open. It starts
        // at 1 to agree with the "+" in the caption, and ToggleAxis changes both together.
        lb->setProperty("Tag", 1);
        lb->setProperty("kvNoTranslate", true);
        lb->setToolTip(Q("Doppelklick: Richtung umkehren"));
        // A QLabel has no double click signal, so the dialog watches the label's events in
        // eventFilter.
        lb->installEventFilter(this);
        LbAxis[size_t(a)] = lb;
        rg->addWidget(lb, a + 1, 0);
        rg->addWidget(*mins[a] = NewPicField(range, (std::string("FldRangeMin") + kAxisNames[a]).c_str(), "#####.###"), a + 1, 1);
        rg->addWidget(*maxs[a] = NewPicField(range, (std::string("FldRangeMax") + kAxisNames[a]).c_str(), "#####.###"), a + 1, 2);
    }
    rg->addWidget(NewLabel(range, nullptr, "C"), 4, 0);
    rg->addWidget(FldMinC = NewPicField(range, "FldMinC", "####.###"), 4, 1);
    rg->addWidget(FldMaxC = NewPicField(range, "FldMaxC", "####.###"), 4, 2);
    rg->addWidget(NewLabel(range, nullptr, "C offset:"), 5, 0);
    rg->addWidget(FldOffsetC = NewPicField(range, "FldOffsetC", "####.###"), 5, 1);
    rg->addWidget(NewLabel(range, nullptr, "Optimierung min. X / Y:"), 6, 0);
    rg->addWidget(FldOptMinX = NewPicField(range, "FldOptMinX", "#####.###"), 6, 1);
    rg->addWidget(FldOptMinY = NewPicField(range, "FldOptMinY", "#####.###"), 6, 2);
    auto* corner = new QGroupBox(Q("Nullpunkt"), range);
    auto* cg = new QGridLayout(corner);
    for (int i = 0; i < 4; ++i) {
        // Radio buttons with the same parent exclude each other in Qt, so checking one corner
        // clears the other three.
        auto* b = new QRadioButton(corner);
        b->setObjectName(QString("FldEdge%1").arg(i));
        // Bit 0 of the index is the X side and bit 1 the Y side, as in CornerOfSigns. Button 1 (X
        // -1, Y +1) thus sits at the bottom right, button 2 (X +1, Y -1) at the top left.
        cg->addWidget(b, (i & 2) ? 0 : 1, i & 1);  // the far Y side on top
        FldEdge[size_t(i)] = b;
    }
    rg->addWidget(corner, 1, 3, 3, 1);

    auto* fields = new QGroupBox(Q("Felder"), page);
    auto* fg = new QGridLayout(fields);
    for (int c = 0; c < 6; ++c) fg->addWidget(NewLabel(fields, nullptr, kFieldParts[c]), 0, c + 1);
    for (int n = 1; n <= 4; ++n) {
        // The six number inputs of a field are not kept in members. They are found again by object
        // name, such as "Fld2MaxY", so a change to this naming must be made in FieldEntry as well.
        const std::string base = "Fld" + std::to_string(n);
        fieldNames_[size_t(n - 1)] = NewTextField(fields, (base + "Name").c_str(), 3);
        fieldNames_[size_t(n - 1)]->setMaximumWidth(60);
        fg->addWidget(fieldNames_[size_t(n - 1)], n, 0);
        for (int c = 0; c < 6; ++c)
            fg->addWidget(NewPicField(fields, (base + kFieldParts[c]).c_str(), "#####.###"), n, c + 1);
    }
    layout->addWidget(range);
    layout->addWidget(fields);
    layout->addStretch(1);
    return page;
}

QWidget* TGlbParams::BuildEdges() {
    EdgeBox = new QScrollArea;
    EdgeBox->setObjectName("EdgeBox");
    EdgeBox->setWidgetResizable(true);
    edgeList_ = new QWidget;
    auto* l = new QVBoxLayout(edgeList_);
    // The stretch stays the last item of the layout and keeps the edge frames at the top; LoadAll
    // inserts the frames in front of it.
    l->addStretch(1);
    EdgeBox->setWidget(edgeList_);
    return EdgeBox;
}

QWidget* TGlbParams::BuildPreferences() {
    auto* page = new QWidget;
    auto* cols = new QHBoxLayout(page);
    auto* panel = new QGroupBox(Q("neue Platte"), page);
    auto* pg = new QGridLayout(panel);
    // The three pointers are taken by reference, so the call sets the dialog's members to the new
    // inputs.
    auto xyz = [&](int row, const char* caption, TPictureField*& x, TPictureField*& y, TPictureField*& z,
                   const char* base) {
        pg->addWidget(NewLabel(panel, nullptr, caption), row, 0);
        const std::string b = base;
        pg->addWidget(x = NewPicField(panel, (b + "X").c_str(), "#####.###"), row, 1);
        pg->addWidget(y = NewPicField(panel, (b + "Y").c_str(), "#####.###"), row, 2);
        pg->addWidget(z = NewPicField(panel, (b + "Z").c_str(), "#####.###"), row, 3);
    };
    xyz(0, "Abmessung:", DefDimX, DefDimY, DefDimZ, "DefDim");
    xyz(1, "Offset:", DefOfsX, DefOfsY, DefOfsZ, "DefOfs");
    xyz(2, "Parkposition:", DefParkX, DefParkY, DefParkZ, "DefPark");
    pg->addWidget(UseParkX = NewCheck(panel, "UseParkX", "X"), 3, 1);
    pg->addWidget(UseParkY = NewCheck(panel, "UseParkY", "Y"), 3, 2);
    pg->addWidget(UseParkZ = NewCheck(panel, "UseParkZ", "Z"), 3, 3);
    pg->addWidget(NewLabel(panel, nullptr, "Standard Z-Offset:"), 4, 0);
    pg->addWidget(DefOfsZStandard = NewPicField(panel, "DefOfsZStandard", "####.###"), 4, 1);
    pg->addWidget(UseStandardZOffset = NewCheck(panel, "UseStandardZOffset", "verwenden"), 4, 2, 1, 2);
    pg->addWidget(NewLabel(panel, nullptr, "Anschlag"), 5, 0);
    pg->addWidget(FldDefEdge = NewPicField(panel, "FldDefEdge", "ii"), 5, 1);
    auto* safe = new QGroupBox(Q("Überfahrhöhe"), panel);
    auto* sg = new QGridLayout(safe);
    // The position in this list is the index into FldSafe and into PanelRec.Safe. Reordering the
    // captions alone would put them beside the wrong heights.
    static const char* const kSides[] = {"oben", "vorn", "rechts", "links", "hinten"};
    for (int i = 0; i < 5; ++i) {
        auto* f = new TFormelField(safe);
        f->setObjectName(QString("FldSafe%1").arg(i));
        FldSafe[size_t(i)] = f;
        sg->addWidget(NewLabel(safe, nullptr, kSides[i]), i, 0);
        sg->addWidget(f, i, 1);
    }
    pg->addWidget(safe, 6, 0, 1, 4);
    cols->addWidget(panel);

    auto* grid = new QGroupBox(Q("Raster"), page);
    auto* gg = new QGridLayout(grid);
    AddRow(gg, "Referenzanschlag", FldGridRefEdge = NewPicField(grid, "FldGridRefEdge", "ii"));
    AddRow(gg, "minimum X", FldGridMinX = NewPicField(grid, "FldGridMinX", "#####.###"));
    AddRow(gg, "minimum Y", FldGridMinY = NewPicField(grid, "FldGridMinY", "#####.###"));
    AddRow(gg, "maximum X", FldGridMaxX = NewPicField(grid, "FldGridMaxX", "#####.###"));
    AddRow(gg, "maximum Y", FldGridMaxY = NewPicField(grid, "FldGridMaxY", "#####.###"));
    AddRow(gg, "Abstand X", FldGridDistX = NewPicField(grid, "FldGridDistX", "#####.###"));
    AddRow(gg, "Abstand Y", FldGridDistY = NewPicField(grid, "FldGridDistY", "#####.###"));
    gg->setRowStretch(gg->rowCount(), 1);
    cols->addWidget(grid);
    return page;
}

QWidget* TGlbParams::BuildCarrier() {
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    g->addWidget(FldTCarrEnabled = NewCheck(page, "FldTCarrEnabled", "enabled"), 0, 1);
    AddRow(g, "aggregate:", FldTCarrHeadNr = NewPicField(page, "FldTCarrHeadNr", "iiiiii"));
    AddRow(g, "offset X:", FldTCarrOffsetX = NewPicField(page, "FldTCarrOffsetX", "#####.###"));
    AddRow(g, "offset Y:", FldTCarrOffsetY = NewPicField(page, "FldTCarrOffsetY", "#####.###"));
    AddRow(g, "offset Z:", FldTCarrOffsetZ = NewPicField(page, "FldTCarrOffsetZ", "#####.###"));
    // rowCount gives the row below those already used, which puts the box under the offsets
    // without a fixed row number.
    g->addWidget(FldTCarrPreferred = NewCheck(page, "FldTCarrPreferred", "preferred"), g->rowCount(), 1);
    g->setRowStretch(g->rowCount(), 1);
    g->setColumnStretch(2, 1);
    return page;
}

// Builds the object name from its parts, so 1 and "MinX" give "Fld1MinX", and searches all
// descendants of the dialog. The result is null when no input has that name, so n must be 1 to 4
// and the second part one of kFieldParts.
TPictureField* TGlbParams::FieldEntry(int n, const char* what) const {
    return findChild<TPictureField*>(QString("Fld%1%2").arg(n).arg(Q(what)));
}

// Counts from 1 and gives null for a number outside 1 to 4.
QLineEdit* TGlbParams::FieldName(int n) const { return (n >= 1 && n <= 4) ? fieldNames_[size_t(n - 1)] : nullptr; }

// Counts from 1 and gives null for a number without a frame. LoadAll deletes and remakes the
// frames, so a pointer obtained here must not be kept across a load.
TFrEdge* TGlbParams::EdgeFrame(int n) const {
    return (n >= 1 && n <= EdgeFrameCount()) ? edges_[size_t(n - 1)] : nullptr;
}

// Reduces the label's Tag to exactly -1 or 1, with 0 counting as positive. StoreAll writes this
// result, so an axis loaded as 0 is stored as 1.
int TGlbParams::AxisSign(int axis) const { return LbAxis[size_t(axis)]->property("Tag").toInt() < 0 ? -1 : 1; }

// Changes the Tag and the caption together; AxisSign reads only the Tag, the operator sees only
// the caption.
void TGlbParams::ToggleAxis(int axis) {
    const int sign = -AxisSign(axis);
    LbAxis[size_t(axis)]->setProperty("Tag", sign);
    LbAxis[size_t(axis)]->setText(Q(sign < 0 ? "-" : "+") + Q(kAxisNames[axis]));
}

bool TGlbParams::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick)
        for (int a = 0; a < 3; ++a)
            if (watched == LbAxis[size_t(a)]) {
                ToggleAxis(a);
                // The double click is used up here; other events go on to the base class.
                return true;
            }
    return TParamDialog::eventFilter(watched, event);
}

// Disabling leaves the entered values in place, so switching the carrier off and on again before
// OK loses nothing.
void TGlbParams::CarrierEnabled() {
    const bool on = FldTCarrEnabled->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{FldTCarrOffsetX, FldTCarrOffsetY, FldTCarrOffsetZ, FldTCarrPreferred})
        w->setEnabled(on);
}

// Passes the new standard offset on to the edge frames at once, without waiting for OK.
void TGlbParams::DefaultZOffsetChanged() {
    for (TFrEdge* e : edges_) e->SetDefaultZOffset(DefOfsZStandard->Float());
}

// Fills every page and can be called again on the same dialog: axis labels are compared with their
// present state and the edge frames are made anew.
void TGlbParams::LoadAll(TMaschDef& def) {
    // Comes first because the preferences below are read from PanelRec.
    GlobalLoadPanel();
    const TPanelRec& p = PanelRec;
    DefDimX->SetFloat(p.DX);
    DefDimY->SetFloat(p.DY);
    DefDimZ->SetFloat(p.DZ);
    DefOfsX->SetFloat(p.OfsX);
    DefOfsY->SetFloat(p.OfsY);
    DefOfsZ->SetFloat(p.OfsZ);
    DefParkX->SetFloat(p.FinX);
    DefParkY->SetFloat(p.FinY);
    DefParkZ->SetFloat(p.FinZ);
    UseParkX->setChecked(p.UseFinX);
    UseParkY->setChecked(p.UseFinY);
    UseParkZ->setChecked(p.UseFinZ);
    DefOfsZStandard->SetFloat(p.DefOfsZ);
    UseStandardZOffset->setChecked(p.UseStandardZOffset);
    for (int i = 0; i < 5; ++i) FldSafe[size_t(i)]->SetValue(p.Safe[i]);
    FldDefEdge->SetInt(p.DefEdge);

    // The limit must be set before the text, since QLineEdit cuts off what exceeds it. A name of
    // 120 bytes gives a limit of 120, one of 40 bytes leaves it at 80. The byte count is never
    // below the number of characters Qt counts, so it is always enough.
    FldBackImage->setMaxLength(std::max<int>(kBackImageChars, static_cast<int>(def.BackImage.size())));
    FldBackImage->setText(QString::fromStdString(def.BackImage));
    FldMaxPlace->SetInt(def.MaxPlace);
    FldRangeMinX->SetFloat(def.MinP.x);
    FldRangeMinY->SetFloat(def.MinP.y);
    FldRangeMinZ->SetFloat(def.MinP.z);
    FldRangeMaxX->SetFloat(def.MaxP.x);
    FldRangeMaxY->SetFloat(def.MaxP.y);
    FldRangeMaxZ->SetFloat(def.MaxP.z);
    FldMinC->SetFloat(def.MinC);
    FldMaxC->SetFloat(def.MaxC);
    FldOffsetC->SetFloat(def.OffsetC);
    FldOptMinX->SetFloat(def.MinX);
    FldOptMinY->SetFloat(def.MinY);
    FldEdge[size_t(CornerOfSigns(def.EdgeX, def.EdgeY))]->setChecked(true);
    const int32_t signs[] = {def.AxisX, def.AxisY, def.AxisZ};
    // Toggles only a label whose sign differs from the definition, because the label may still
    // show the direction of an earlier load.
    for (int a = 0; a < 3; ++a)
        if ((signs[a] < 0) != (AxisSign(a) < 0)) ToggleAxis(a);
    const TGridRec& g = def.Grid();
    FldGridRefEdge->SetInt(g.RefEdge);
    FldGridMinX->SetFloat(g.P1.x);
    FldGridMinY->SetFloat(g.P1.y);
    FldGridMaxX->SetFloat(g.P2.x);
    FldGridMaxY->SetFloat(g.P2.y);
    FldGridDistX->SetFloat(g.DistX);
    FldGridDistY->SetFloat(g.DistY);
    for (int n = 1; n <= 4; ++n) {
        const TFieldRec f = def.GetField(n);
        SetLimitedText(FieldName(n), 3, f.Name);
        // Same order as kFieldParts, which supplies the input for each index.
        const Extended v[] = {f.Min.x, f.Min.y, f.Min.z, f.Max.x, f.Max.y, f.Max.z};
        for (int c = 0; c < 6; ++c) FieldEntry(n, kFieldParts[c])->SetFloat(v[c]);
    }

    // Deleting a widget also takes it out of its layout, so only the stretch is left before the
    // new frames go in.
    for (TFrEdge* e : edges_) delete e;
    edges_.clear();
    auto* l = static_cast<QVBoxLayout*>(edgeList_->layout());
    for (int n = 1; n <= def.EdgeCount(); ++n) {
        auto* frame = new TFrEdge(n, edgeList_);
        // Edge 1 goes to position 0, and so on, which keeps the frames in order and above the
        // stretch.
        l->insertWidget(n - 1, frame);
        // A new frame has not seen the standard offset yet, and the field's signal comes only
        // after the operator edits it.
        frame->SetDefaultZOffset(p.DefOfsZ);
        frame->LoadEdge(def.GetEdge(n));
        edges_.push_back(frame);
    }
    // the frames made now show their texts in the station's language too
    translator_->Translate();

    const bool carrier = def.NumToolCarrier >= 1;
    FldTCarrEnabled->setChecked(carrier);
    // The first carrier is read only if there is one; otherwise the inputs below show 0.
    const TToolCarrierRec c = carrier ? def.GetToolCarrier(1) : TToolCarrierRec();
    FldTCarrHeadNr->SetInt(carrier ? c.HeadNr : 0);
    FldTCarrOffsetX->SetFloat(carrier ? c.Offset.x : 0);
    FldTCarrOffsetY->SetFloat(carrier ? c.Offset.y : 0);
    FldTCarrOffsetZ->SetFloat(carrier ? c.Offset.z : 0);
    FldTCarrPreferred->setChecked(carrier && def.ToolCarrierDef == 1);
    // Called directly because toggled is sent only when the state changes. If the box was
    // unchecked and stays so, the offsets would otherwise remain enabled.
    CarrierEnabled();
    Pages->setCurrentIndex(0);
}

// Writes straight into the global panel record and the definition, so it belongs after the dialog
// has been accepted.
void TGlbParams::StoreAll(TMaschDef& def) {
    TPanelRec& p = PanelRec;
    p.DX = DefDimX->Float();
    p.DY = DefDimY->Float();
    p.DZ = DefDimZ->Float();
    p.OfsX = DefOfsX->Float();
    p.OfsY = DefOfsY->Float();
    p.OfsZ = DefOfsZ->Float();
    p.FinX = DefParkX->Float();
    p.FinY = DefParkY->Float();
    p.FinZ = DefParkZ->Float();
    p.UseFinX = UseParkX->isChecked();
    p.UseFinY = UseParkY->isChecked();
    p.UseFinZ = UseParkZ->isChecked();
    p.DefOfsZ = DefOfsZStandard->Float();
    p.UseStandardZOffset = UseStandardZOffset->isChecked();
    for (int i = 0; i < 5; ++i) p.Safe[i] = static_cast<double>(FldSafe[size_t(i)]->AsExtended());
    p.DefEdge = FldDefEdge->Int();
    // Follows the last change to PanelRec, so that the complete set of preferences is handed over.
    GlobalStorePanel();

    def.BackImage = FldBackImage->text().toStdString();
    def.MaxPlace = FldMaxPlace->Int();
    def.MinP = TVektor{FldRangeMinX->Float(), FldRangeMinY->Float(), FldRangeMinZ->Float()};
    def.MaxP = TVektor{FldRangeMaxX->Float(), FldRangeMaxY->Float(), FldRangeMaxZ->Float()};
    def.MinC = FldMinC->Float();
    def.MaxC = FldMaxC->Float();
    def.OffsetC = FldOffsetC->Float();
    def.MinX = FldOptMinX->Float();
    def.MinY = FldOptMinY->Float();
    // Reverses CornerOfSigns: corner 2 gives EdgeX 1 and EdgeY -1, corner 3 gives -1 for both.
    // Without a checked button it stays at corner 0, which is +1 for both.
    int corner = 0;
    for (int i = 0; i < 4; ++i)
        if (FldEdge[size_t(i)]->isChecked()) corner = i;
    def.EdgeX = (corner & 1) ? -1 : 1;
    def.EdgeY = (corner & 2) ? -1 : 1;
    def.AxisX = AxisSign(0);
    def.AxisY = AxisSign(1);
    def.AxisZ = AxisSign(2);
    TGridRec g = def.Grid();  // ModX/ModY stay
    g.RefEdge = FldGridRefEdge->Int();
    g.P1.x = FldGridMinX->Float();
    g.P1.y = FldGridMinY->Float();
    g.P2.x = FldGridMaxX->Float();
    g.P2.y = FldGridMaxY->Float();
    g.DistX = FldGridDistX->Float();
    g.DistY = FldGridDistY->Float();
    def.SetGrid(g);
    for (int n = 1; n <= 4; ++n) {
        // Starts from the stored record and replaces only the name and the limits shown on the
        // page.
        TFieldRec f = def.GetField(n);
        f.Name = FieldName(n)->text().toStdString();
        f.Min = TVektor{FieldEntry(n, "MinX")->Float(), FieldEntry(n, "MinY")->Float(), FieldEntry(n, "MinZ")->Float()};
        f.Max = TVektor{FieldEntry(n, "MaxX")->Float(), FieldEntry(n, "MaxY")->Float(), FieldEntry(n, "MaxZ")->Float()};
        def.SetField(n, f);
    }
    // The smaller of the two counts keeps both numberings in range. With 5 edges but 3 frames,
    // only edges 1 to 3 are written.
    for (int n = 1; n <= std::min(def.EdgeCount(), EdgeFrameCount()); ++n) {
        // The frame changes a copy of the edge, which takes effect only through SetEdge.
        TEdgeRec e = def.GetEdge(n);
        edges_[size_t(n - 1)]->StoreEdge(e);
        def.SetEdge(n, e);
    }
    if (FldTCarrEnabled->isChecked()) {
        // The count is set first, so that carrier 1 exists before it is read and changed, even if
        // the machine had none so far.
        def.SetToolCarrierCount(1);
        TToolCarrierRec c = def.GetToolCarrier(1);
        c.HeadNr = FldTCarrHeadNr->Int();
        c.Offset = TVektor{FldTCarrOffsetX->Float(), FldTCarrOffsetY->Float(), FldTCarrOffsetZ->Float()};
        def.SetToolCarrier(1, c);
        // Holds the number of the preferred carrier, here 1, or 0 for none; LoadAll compares it
        // with 1.
        def.ToolCarrierDef = FldTCarrPreferred->isChecked() ? 1 : 0;
    } else {
        def.SetToolCarrierCount(0);
        // Without a carrier no number may remain marked as preferred.
        def.ToolCarrierDef = 0;
    }
}

// Runs the dialog until it is closed. On cancel it returns false before StoreAll, so the inputs
// reach neither the definition nor the panel record; true tells the caller that the values were
// written.
bool EditGlobalParams(TMaschDef& def, QWidget* parent) {
    TGlbParams dlg(parent);
    dlg.LoadAll(def);
    if (dlg.exec() != QDialog::Accepted) return false;
    dlg.StoreAll(def);
    return true;
}

}  // namespace kv
