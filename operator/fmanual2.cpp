/*
 * Builds the manual operation form: groups of function buttons, soft keys, position fields and
 * three pictures of the current machine with a button at its tool places. Clicks go out through
 * the Request... methods; the pressed looks and pictures come back through the Do... methods, and
 * positions and tool numbers through SetData. Widgets are found by object name, so a name given in
 * BuildControls must match the one put together in NotifyData and the Do... methods.
 * BuildMachineView must have filled the place tables before a reported place state can reach its
 * button. Buttons in the pictures are laid out late, at the next paint.
 */
#include "operator/fmanual2.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "formkit/multlang.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/lengunits.h"
#include "foundation/msgtext.h"
#include "foundation/realwrld.h"
#include "foundation/picturefile.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"
#include "machine/maschine.h"
#include "operator/fsoftkeydef.h"
#include "operator/messageline.h"
#include "operator/opcontrols.h"
#include "operator/plcdata.h"

namespace kv {

// The index ties the view to its picture, to the View number of its place buttons and to the text
// shown when it is empty: 0 changer, 1 tools, 2 pick-up. The owner is called back from paintEvent,
// so it must outlive the view.
TMachineView::TMachineView(THandbetrieb2* owner, int index, QWidget* parent)
    : QWidget(parent), World(std::make_unique<TRealWorld>()), owner_(owner), index_(index) {
    setMinimumSize(60, 60);
    setAutoFillBackground(true);
}

// Defaulted here, where realwrld.h has given the full type of World, which its deletion needs.
TMachineView::~TMachineView() = default;

// Sets the scale from world to pixels. The size is kept at 1 or more, so a collapsed view still
// has an extent to scale to. The painting and each layout pass call this again, because the layout
// may have widened Window in between.
void TMachineView::UpdateScreen() {
    World->SetScreenRect({0, 0, std::max(1, width()), std::max(1, height())});
    if (HasWindow) World->SetWorldRect(Window);
}

// Marks the layout as stale and leaves the work to the next paint, so a series of resizes costs
// one layout per paint.
void TMachineView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    NeedsLayout = true;
}

// Lays the buttons out if needed, draws the picture into an image of the view's size and then
// copies that image to the widget. A view with buttons but no picture shows just the background
// behind them.
void TMachineView::paintEvent(QPaintEvent*) {
    Guarded("PaintMachineView", false, [this] {
        // Must come before the drawing: the layout may widen Window, and the picture has to use
        // the same scale as the buttons on it.
        if (NeedsLayout) owner_->LayoutPlaceButtons(index_);
        QImage image(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
        image.fill(palette().color(QPalette::Window));
        if (Picture && HasWindow) {
            TCanvas canvas(&image);
            UpdateScreen();
            World->SetCanvas(&canvas);
            canvas.Pen.Color = clBlack;
            canvas.Brush.Style = bsClear;
            Picture->Draw(*World);
            // The canvas is local to this block while World lives as long as the view, so its
            // pointer is taken back before the canvas goes.
            World->SetCanvas(nullptr);
        }
        QPainter p(this);
        p.drawImage(0, 0, image);
        // a machine without this head shows so, rather than an empty box
        if (!Picture && !findChild<QAbstractButton*>()) {
            static const char* const kNone[3] = {"Kein Werkzeugwechsler", "Keine Werkzeugköpfe", "Kein Pick-up"};
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(kNone[index_]));
        }
    });
}

namespace {

// Sizes in pixels. BuildMachineView gives the small size to the places 101 to 132 and 300 to 399,
// and the design size to round buttons with other numbers.
constexpr int cDesignButton = 33;  // the design button's size
constexpr int cSmallButton = 25;
// Bounds the widening in LayoutPlaceButtons: a wider window moves the buttons again, so nothing
// else guarantees that the passes come to an end.
constexpr int cMaxLayoutPasses = 32;
constexpr double cZoomMargin = 1.25;

double Rad(double degrees) { return degrees * M_PI / 180.0; }

// Tells which tool place numbers get no button. What passes is 18 and below, 90 and 91, 101 to
// 149, 160 to 167, 178 to 199 and 300 to 399. The places 150 to 157 are refused here, yet
// BuildMachineView notes them first as partners of 160 to 167.
bool NoButton(int n) {
    return (n >= 19 && n <= 89) || (n >= 92 && n <= 100) || (n >= 150 && n <= 159) || (n >= 168 && n <= 177) ||
           (n >= 200 && n <= 299) || n >= 400;
}

// The picture copied, turned by degrees about the origin and moved.
std::shared_ptr<TKontur> PlacedCopy(TKontur* source, double degrees, const TVektor& at) {
    auto k = std::make_shared<TKontur>();
    source->AssignTo(k.get());
    // drawn in the view's black pen, whatever colour the drawing gave them
    for (TElement* e = k->Head(); e; e = e->Next()) e->Color = clNone;
    // The turn is about the origin, so it must come before the move. With 180 degrees and a move
    // by x = 100, a point at x = 10 goes to -10 and then to 90; in the other order it would end at
    // -110.
    if (degrees != 0) k->Rotate({0, 0, 0}, Rad(degrees));
    k->MoveDelta(at);
    // Run after the turn and the move, so that Min and Max fit the placed copy. BuildMachineView
    // takes the view's window from such bounds.
    k->GetMinMax();
    return k;
}

// Enlarges the rectangle about its centre, with half sizes of at least 1. From x 0 to 100 and y 0
// to 0, a factor of 1.25 gives x -12.5 to 112.5 and y -1 to 1. A single place thus still gets a
// window that can be scaled.
TFRect Grown(const TFRect& r, double factor) {
    const TVektor c{(r.P0.x + r.P1.x) / 2, (r.P0.y + r.P1.y) / 2, 0};
    const Extended hx = std::max<Extended>((r.P1.x - r.P0.x) / 2 * factor, 1);
    const Extended hy = std::max<Extended>((r.P1.y - r.P0.y) / 2 * factor, 1);
    return {{c.x - hx, c.y - hy, 0}, {c.x + hx, c.y + hy, 0}};
}

bool Inside(const TFRect& r, const TVektor& p) {
    return p.x >= r.P0.x && p.x <= r.P1.x && p.y >= r.P0.y && p.y <= r.P1.y;
}

// Widens the rectangle to hold the point, with P0 as the lower and P1 as the upper corner, which
// Inside relies on. The rectangle must start from a real point, as LayoutPlaceButtons does with
// its first one; starting from zeros would pull the origin in.
void Include(TFRect& r, const TVektor& p) {
    r.P0.x = std::min(r.P0.x, p.x);
    r.P0.y = std::min(r.P0.y, p.y);
    r.P1.x = std::max(r.P1.x, p.x);
    r.P1.y = std::max(r.P1.y, p.y);
}

// The pressed look of a place button: each place on its own, no group.
// The manual keys with a function of their own (soft key 4, the hood, only
// with its option; 11 "PLC" and 12 come from the base form).
const std::pair<int, const char*> kManualKeyCaptions[] = {
    {1, "Einzelsatz"}, {5, "Taste 5"}, {6, "Taste 6"}, {8, "Taste 8"}};

// Place buttons are not created checkable, so that is switched on here. In Qt, setChecked does not
// emit clicked, so showing a reported state sends no request back. Null is accepted because the
// table lookups give null for a place without a button.
void ShowPressed(TSoftKeyButton* b, bool down) {
    if (!b) return;
    b->setCheckable(true);
    b->setChecked(down);
}

}  // namespace

// Creates the fixed controls only; the views get their places and the form its machine listener in
// FormCreate. BuildControls connects the soft keys, so the base constructor must have made them by
// then.
THandbetrieb2::THandbetrieb2(QWidget* parent) : TSoftKeyForm2(parent) {
    setObjectName("Handbetrieb2");
    setWindowTitle("Korvane 32 Handbetrieb");
    BuildControls();
}

// The listener goes first, so that a machine change can't call into a form being torn down. The
// global pointer is cleared only while it still names this form, since a later one may have
// replaced it.
THandbetrieb2::~THandbetrieb2() {
    RemoveMachineChangeListener(MachineChangeMethod(this, &THandbetrieb2::MachineChanged));
    if (Handbetrieb2 == this) Handbetrieb2 = nullptr;
    FreeMachineView();
}

void THandbetrieb2::FormCreate() {
    // the soft-key map: page 0 the table keys, page 1 the manual keys
    for (int n = 1; n <= 8; ++n) {
        MapSoftKey(0, n, 0);
        MapSoftKey(1, n, 0);
    }
    MapSoftKey(0, 2, 2);
    MapSoftKey(0, 3, 3);
    // Gives the soft key number for the positions 1 to 8 of page 1, with 0 for no key. Position 3
    // is therefore soft key 4 and position 6 is soft key 7. ReadSettings holds the same order in
    // its keys table, so the two must be changed together.
    const int page1[8] = {0, 1, 4, 5, 6, 7, 0, 8};
    for (int n = 1; n <= 8; ++n) MapSoftKey(1, n, page1[n - 1]);
    BuildMachineView();
    TSoftKeyForm2::FormCreate();
    SetShowMessages(true);
    if (QMenuBar* bar = menuBar())
        for (QAction* a : bar->actions()) a->setVisible(false);
    SetupSoftKeys();
    // Registered after the first build; from here on a change of machine builds the views anew
    // through MachineChanged.
    AddMachineChangeListener(MachineChangeMethod(this, &THandbetrieb2::MachineChanged));
    Handbetrieb2 = this;
}

// The captions of the manual keys. A key without a function has no caption,
// is disabled and sends nothing: soft key 7 (its PLC bit 108.6 is only shown,
// latched) and soft key 10. F9 and "^" lead back to the job list.
void THandbetrieb2::SetupSoftKeys() {
    for (const auto& [key, caption] : kManualKeyCaptions) SetKeyFunction(SoftKeyByIndex(key), caption, true);
    SetKeyFunction(SoftKeyByIndex(7), "", false);
    SetKeyFunction(SoftKeyByIndex(10), "", false);
    // Takes the state last stored by NotifyData, because the option may not have been announced
    // yet when this runs. GetSoftKey counts positions on the page, so position 3 here is the key
    // that SoftKeyByIndex calls 4.
    SetKeyFunction(GetSoftKey(1, 3), "Haube", hoodKey_);
    SetKeyFunction(SoftKeyByIndex(9), "^", true);
    // The captions set above are the German source texts, so the translation has to run after
    // them.
    Translator().Translate();
}

void THandbetrieb2::SetKeyFunction(TSoftKeyButton* key, const std::string& caption, bool on) {
    if (!key) return;
    key->setText(on ? QString::fromStdString(caption) : QString());
    key->setEnabled(on);
}

// The passed machine is not used: BuildMachineView asks for the current one itself. The guard
// keeps the rebuild inside the form's own error handling.
void THandbetrieb2::MachineChanged(TMachine*) {
    Guarded("MachineChanged", false, [this] { BuildMachineView(); });
}

// --- controls ------------------------------------------------------------------------------

TSoftKeyButton* THandbetrieb2::AddButton(QWidget* parent, const std::string& name, const std::string& caption,
                                         int tag) {
    auto* b = new TSoftKeyButton(parent);
    b->setObjectName(QString::fromStdString(name));
    b->setText(QString::fromStdString(caption));
    b->Tag = tag;
    // The button does not take the pressed look from its own click. That look is set when the
    // control reports the state, through the Do... methods.
    b->LatchOnClick = false;
    b->setMinimumSize(40, 28);
    // This gives the button a first cell. When a caller then adds it to its grid with a row and
    // column, Qt takes it out of this cell and the given position counts.
    if (parent->layout()) parent->layout()->addWidget(b);
    return b;
}

// Searches the form's children by object name and gives null for an unknown name, as happens for a
// number outside a button series.
TSoftKeyButton* THandbetrieb2::Btn(const std::string& name) const {
    return findChild<TSoftKeyButton*>(QString::fromStdString(name));
}

// Creates the controls of the form once, independent of machine and options; NotifyData later
// hides what the configuration lacks. Many click handlers read the button's Tag, so the tags are
// part of what is sent to the control and not mere labels.
void THandbetrieb2::BuildControls() {
    QWidget* area = ClientArea();
    auto* top = new QVBoxLayout(area);
    top->setContentsMargins(2, 2, 2, 2);

    // the three pictures
    auto* pictures = new QHBoxLayout();
    const char* panels[3] = {"PnlWechsler", "PnlTools", "PnlPickUp"};
    const char* boxes[3] = {"PbWechsler", "PbTools", "PbPickup"};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QGroupBox(area);
        panel->setObjectName(panels[i]);
        auto* lay = new QVBoxLayout(panel);
        lay->setContentsMargins(1, 1, 1, 1);
        views_[size_t(i)] = new TMachineView(this, i, panel);
        views_[size_t(i)]->setObjectName(boxes[i]);
        lay->addWidget(views_[size_t(i)]);
        pictures->addWidget(panel, i == 1 ? 2 : 1);
        if (i == 2) pnlPickUp_ = panel;
    }
    top->addLayout(pictures, 3);

    // The layout is set on the box before any button is made, so that AddButton finds it through
    // its parent.
    auto group = [&](const char* name, const char* title, QLayout* lay) {
        auto* g = new QGroupBox(QString::fromUtf8(title), area);
        g->setObjectName(name);
        g->setLayout(lay);
        return g;
    };
    auto* rows = new QGridLayout();
    top->addLayout(rows, 2);

    // stops and their end-position queries, table coupling
    auto* stops = new QGridLayout();
    QGroupBox* gStops = group("GrpAnschlag", "Anschläge", stops);
    for (int n = 1; n <= 16; ++n) {
        TSoftKeyButton* b = AddButton(gStops, "BtnAnschlag" + std::to_string(n), std::to_string(n), n);
        // Sixteen stops in two rows of eight: stop 9 lands in row 1, column 0. Names and captions
        // count from 1 while the requests count from 0, hence n - 1 in the two handlers below.
        stops->addWidget(b, (n - 1) / 8, (n - 1) % 8);
        QObject::connect(b, &QToolButton::clicked, this, [this, n] { Guarded("BtnAnschlag", true, [&] { RequestStop(n - 1); }); });
        b->OnRightClick = [this, n] { Guarded("BtnAnschlag", true, [&] { RequestStopSelect(n - 1); }); };
    }
    for (int t = 1; t <= 2; ++t) {
        TSoftKeyButton* b = AddButton(gStops, "BtnAnschlagEndlagenAbfrage" + std::to_string(t), t == 1 ? "A?" : "D?", t);
        stops->addWidget(b, 2, t - 1);
        QObject::connect(b, &QToolButton::clicked, this, [this, t] { Guarded("BtnAnschlagEndlagenAbfrage", true, [&] { RequestStopEndCheck(t); }); });
    }
    TSoftKeyButton* couple = AddButton(gStops, "BtnTischKoppeln", "|", 0);
    stops->addWidget(couple, 2, 3);
    QObject::connect(couple, &QToolButton::clicked, this, [this] { Guarded("BtnTischKoppeln", true, [&] { RequestFunction(17); }); });
    rows->addWidget(gStops, 0, 0);

    // vacuum fields, reclamping, templates, loading, meta tables
    auto* fields = new QGridLayout();
    QGroupBox* gFields = group("GrpVakuum", "Vakuum", fields);
    for (int n = 1; n <= 8; ++n) {
        // The tag is 30 + n and the click sends (Tag - 1) % 10, the field counted from 0: field 1
        // has tag 31 and sends 0, field 8 has tag 38 and sends 7.
        TSoftKeyButton* b = AddButton(gFields, "BtnVakuum" + std::to_string(n), std::to_string(n), 30 + n);
        fields->addWidget(b, 0, n - 1);
        QObject::connect(b, &QToolButton::clicked, this, [this, b] { Guarded("BtnVakuum", true, [&] { RequestVacuum((b->Tag - 1) % 10); }); });
    }
    lbUmspannen_ = new QLabel("Umspannen", gFields);
    lbUmspannen_->setObjectName("LbUmspannen");
    fields->addWidget(lbUmspannen_, 1, 0, 1, 2);
    const struct {
        const char* name;
        const char* caption;
        int tag;
        int option;
        int function;
    } reclamp[4] = {{"BtnUmspannHand1", "H1", 11, 305, 4},
                    {"BtnUmspannAuto1", "A1", 12, 306, 14},
                    {"BtnUmspannHand2", "H2", 21, 315, 5},
                    {"BtnUmspannAuto2", "A2", 22, 316, 15}};
    for (int i = 0; i < 4; ++i) {
        TSoftKeyButton* b = AddButton(gFields, reclamp[i].name, reclamp[i].caption, reclamp[i].tag);
        fields->addWidget(b, 1, 2 + i);
        const int option = reclamp[i].option, function = reclamp[i].function;
        QObject::connect(b, &QToolButton::clicked, this, [this, option, function] {
            Guarded("BtnUmspann", true, [&] {
                // The option is asked again at the click, because the button is hidden only once
                // notification 210 has come. The bits 305, 306, 315 and 316 are the same ones
                // NotifyData uses for the visibility.
                if (GetAktConfig().GetBit(option)) RequestFunction(function);
            });
        });
    }
    for (int t = 1; t <= 2; ++t) {
        TSoftKeyButton* s = AddButton(gFields, "BtnSchablone" + std::to_string(t), "S" + std::to_string(t), t);
        fields->addWidget(s, 2, t - 1);
        QObject::connect(s, &QToolButton::clicked, this, [this, t] { Guarded("BtnSchablone", true, [&] { RequestTemplate(t); }); });
        TSoftKeyButton* l = AddButton(gFields, "BtnBeschickung" + std::to_string(t), "B" + std::to_string(t), t);
        fields->addWidget(l, 2, 1 + t);
        QObject::connect(l, &QToolButton::clicked, this, [this, t] { Guarded("BtnBeschickung", true, [&] { RequestFunction(t + 19); }); });
        TSoftKeyButton* m = AddButton(gFields, t == 1 ? "BtnMetatischA" : "BtnMetatischD", t == 1 ? "MA" : "MD", t);
        fields->addWidget(m, 2, 3 + t);
        QObject::connect(m, &QToolButton::clicked, this, [this, m] { Guarded("BtnMetatisch", true, [&] { RequestMetaTable(m->Tag); }); });
    }
    rows->addWidget(gFields, 0, 1);

    // clamps
    auto* clamps = new QGridLayout();
    QGroupBox* gClamps = group("GrpSpanner", "Spanner", clamps);
    const char* clampNames[4] = {"A1", "A2", "D1", "D2"};
    for (int i = 0; i < 4; ++i) {
        // Two tags for a clamp, the even one for raising it and the odd one for clamping: A1 has 0
        // and 1, A2 has 2 and 3, D1 has 4 and 5, D2 has 6 and 7.
        TSoftKeyButton* high = AddButton(gClamps, std::string("BtnSpannerHoch") + clampNames[i], clampNames[i], 2 * i);
        TSoftKeyButton* clamp = AddButton(gClamps, std::string("BtnSpannen") + clampNames[i], "v", 2 * i + 1);
        clamps->addWidget(high, 0, i);
        clamps->addWidget(clamp, 1, i);
        for (TSoftKeyButton* b : {high, clamp})
            QObject::connect(b, &QToolButton::clicked, this, [this, b] { Guarded("BtnSpannen", true, [&] { RequestClamp(b->Tag); }); });
    }
    for (int t = 0; t < 2; ++t) {
        // A group button carries the clamping tag of its table's first clamp, 1 for A and 5 for D.
        TSoftKeyButton* g = AddButton(gClamps, t == 0 ? "BtnSpannenGrpA" : "BtnSpannenGrpD", "-", t == 0 ? 1 : 5);
        clamps->addWidget(g, 2, 2 * t);
        QObject::connect(g, &QToolButton::clicked, this, [this, g] { Guarded("BtnSpannenGrp", true, [&] { RequestClampGroup(g->Tag); }); });
    }
    rows->addWidget(gClamps, 0, 2);

    // tools: increments, mills, saws, probe, hood, tool change, pick-up
    auto* tools = new QGridLayout();
    QGroupBox* gTools = group("GrpWerkzeug", "Werkzeug", tools);
    const char* incs[4] = {"0.01 mm", "0.1 mm", "1 mm", "10 mm"};
    // The button names run from 2 to 5, as DoIncrement expects them, while the request counts from
    // 1: "BtnInc2" with 0.01 mm sends 1 and "BtnInc5" with 10 mm sends 4.
    for (int n = 2; n <= 5; ++n) {
        TSoftKeyButton* b = AddButton(gTools, "BtnInc" + std::to_string(n), incs[n - 2], n);
        tools->addWidget(b, 0, n - 2);
        QObject::connect(b, &QToolButton::clicked, this, [this, n] { Guarded("BtnInc", true, [&] { RequestIncrement(n - 1); }); });
    }
    // The tool numbers the four buttons request. The first asks for tool 1 but starts with the
    // caption T0; channel 90 replaces that with the number of the tool in the spindle, and channel
    // 94 does the same for the third button.
    const int mills[4] = {1, 50, 60, 70};
    for (int i = 1; i <= 4; ++i) {
        TSoftKeyButton* b = AddButton(gTools, "BtnFraeser" + std::to_string(i), "T" + std::to_string(i == 1 ? 0 : mills[i - 1]), mills[i - 1]);
        tools->addWidget(b, 1, i - 1);
        QObject::connect(b, &QToolButton::clicked, this, [this, b] { Guarded("BtnFraeser", true, [&] { RequestTool(b->Tag); }); });
        if (i == 1) b->OnRightClick = [this] { Guarded("BtnFraeser1", true, [&] { RequestPLCBit(100, 14, true, 4); }); };
    }
    // This one has no click handler. It carries picture 11, which DoSaw switches.
    AddButton(gTools, "BtnSaege0", "", 0);
    tools->addWidget(Btn("BtnSaege0"), 2, 0);
    for (int s = 1; s <= 2; ++s) {
        TSoftKeyButton* b = AddButton(gTools, "BtnSaege" + std::to_string(s), "T" + std::to_string(89 + s), 89 + s);
        tools->addWidget(b, 2, s);
        QObject::connect(b, &QToolButton::clicked, this, [this, b] { Guarded("BtnSaege", true, [&] { RequestTool(b->Tag); }); });
    }
    TSoftKeyButton* probe = AddButton(gTools, "BtnMesstaster", "Taster", 0);
    tools->addWidget(probe, 2, 3);
    QObject::connect(probe, &QToolButton::clicked, this, [this] { Guarded("BtnMesstaster", true, [&] { RequestProbe(1); }); });
    for (int h = 0; h <= 3; ++h) {
        TSoftKeyButton* b = AddButton(gTools, "BtnHaube" + std::to_string(h), "Pos " + std::to_string(h), h);
        // The hood positions share a group, so one pressed button releases the others. NotifyData
        // sets on button 0 whether the group may have none pressed.
        b->SetGroupIndex(1);
        tools->addWidget(b, 3, h);
        QObject::connect(b, &QToolButton::clicked, this, [this, h] { Guarded("BtnHaube", true, [&] { RequestHood(h); }); });
    }
    lbTNr_ = new QLabel("T-Nr", gTools);
    lbTNr_->setObjectName("LbTNr");
    tools->addWidget(lbTNr_, 4, 0);
    fldTNr_ = new QSpinBox(gTools);
    fldTNr_->setObjectName("FldTNr");
    // The spin box itself keeps typed and reported numbers within 0 to 399. The value 0 is allowed
    // and makes ChangeTool write a line without tool data.
    fldTNr_->setRange(0, 399);
    tools->addWidget(fldTNr_, 4, 1);
    TSoftKeyButton* wzw = AddButton(gTools, "BtnWzW", "WzW", 0);
    tools->addWidget(wzw, 4, 2);
    QObject::connect(wzw, &QToolButton::clicked, this, [this] { Guarded("BtnWzW", true, [&] { ChangeTool(fldTNr_->value()); }); });
    wzw->OnRightClick = [this] { Guarded("BtnWzW", true, [&] { WzWRightClick(); }); };
    const struct {
        const char* name;
        const char* caption;
        int pickUp;
    } pick[3] = {{"BtnMagazinVorn", "Magazin", 7}, {"BtnPickUpOpen", "Auf", 6}, {"BtnPickupHigh", "Hoch", 0}};
    for (int i = 0; i < 3; ++i) {
        TSoftKeyButton* b = AddButton(gTools, pick[i].name, pick[i].caption, 0);
        tools->addWidget(b, 5, i);
        const int n = pick[i].pickUp;
        QObject::connect(b, &QToolButton::clicked, this, [this, n] { Guarded("BtnPickUp", true, [&] { RequestPickUp(n); }); });
    }
    rows->addWidget(gTools, 0, 3);

    // positions
    auto* pos = new QGridLayout();
    QGroupBox* gPos = group("GrpPosition", "Position", pos);
    const char* axes[4] = {"X", "Y", "Z", "C"};
    for (int a = 0; a < 4; ++a) {
        auto* l = new QLabel(axes[a], gPos);
        if (a == 3) {
            lbPosC_ = l;
            l->setObjectName("LbPosC");
        }
        fldActPos_[a] = new QLineEdit(gPos);
        fldActPos_[a]->setObjectName(QString("FldActPos") + axes[a]);
        fldActPos_[a]->setReadOnly(true);
        fldActPos_[a]->setAlignment(Qt::AlignRight);
        pos->addWidget(l, a, 0);
        pos->addWidget(fldActPos_[a], a, 1);
    }
    rows->addWidget(gPos, 0, 4);

    // the design button the place buttons copy (hidden)
    TSoftKeyButton* def = AddButton(area, "BtnPlaceDef", "", 1);
    // BuildMachineView finds this button by its name and takes the default size of the place
    // buttons from it, so it must exist although it is not shown.
    def->setFixedSize(cDesignButton, cDesignButton);
    def->hide();
    QObject::connect(def, &QToolButton::clicked, this, [this] { Guarded("BtnPlaceDef", true, [&] { RequestTool(1); }); });

    // the soft keys of page 1
    QObject::connect(SoftKeyByIndex(1), &QToolButton::clicked, this, [this] { Guarded("SoftKey1", true, [&] { RequestSingleBlock(); }); });
    QObject::connect(SoftKeyByIndex(4), &QToolButton::clicked, this, [this] { Guarded("SoftKey4", true, [&] { RequestHood(7); }); });
    QObject::connect(SoftKeyByIndex(5), &QToolButton::clicked, this, [this] { Guarded("SoftKey5", true, [&] { RequestKey5(); }); });
    QObject::connect(SoftKeyByIndex(6), &QToolButton::clicked, this, [this] { Guarded("SoftKey6", true, [&] { RequestKey6(); }); });
    SoftKeyByIndex(6)->OnRightClick = [this] { Guarded("SoftKey6", true, [&] { RequestPLCBit(100, 3, true, 3); }); };
    QObject::connect(SoftKeyByIndex(8), &QToolButton::clicked, this, [this] { Guarded("SoftKey8", true, [&] { RequestKey8(); }); });
    QObject::connect(SoftKeyByIndex(9), &QToolButton::clicked, this, [this] {
        Guarded("SoftKey9", true, [&] {
            if (OnShowJobList) OnShowJobList();
        });
    });
}

// F9 with Shift, Alt or Ctrl is not taken here and goes on to the base form like other keys.
void THandbetrieb2::keyPressEvent(QKeyEvent* e) {
    // F9 shows the job list, also when no soft key took it
    if (e->key() == Qt::Key_F9 && !(e->modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))) {
        e->accept();
        Guarded("SoftKey9", true, [&] {
            if (OnShowJobList) OnShowJobList();
        });
        return;
    }
    TSoftKeyForm2::keyPressEvent(e);
}

// --- the machine views ------------------------------------------------------------------------

void THandbetrieb2::FreeMachineView() {
    // The buttons go first because their place indices belong to the machine definition they were
    // made from. The number tables are not cleared here; BuildMachineView does that itself before
    // filling them again.
    for (auto& p : placeButtons_) delete p.Button;
    placeButtons_.clear();
    pictures_ = {};
    changerOriginal_.reset();
    for (auto& b : bitmaps_) b = TBitmapPair();
    for (TMachineView* v : views_)
        if (v) {
            v->Picture.reset();
            v->HasWindow = false;
        }
}

// Rebuilds the three views from the current machine. The heads are read before the places, because
// a place is put into a view by the number of its head. Without a machine the views stay empty,
// and the settings are read all the same.
void THandbetrieb2::BuildMachineView() {
    FreeMachineView();
    ChangerHead = PickUpHead = 0;
    ToolHeads.reset();
    PlaceLookup.clear();
    ToolPlaceTable.fill(0);
    PickUpTable = {};
    SawTable.fill(0);

    TMachine* machine = CurrentMachine();
    TMaschDef* def = machine ? machine->Def() : nullptr;
    std::vector<std::shared_ptr<TKontur>> headPictures;
    if (def) {
        for (int h = 1; h <= def->HeadCount(); ++h) {
            THeadDef* head = def->HeadByNr(h);
            if (!head || !head->IsEnabled()) continue;
            const int type = head->HeadType;
            // Many tool heads may share the tools view, but the changer and the pick-up are the
            // first enabled head of their type; later ones of these types are passed over. The bit
            // set takes head numbers below 256, hence the range test.
            if (type == 1 && h < 256) ToolHeads.set(size_t(h));
            else if (type == 3 && ChangerHead == 0) ChangerHead = h;
            else if (type == 6 && PickUpHead == 0) PickUpHead = h;
            else continue;
            TPicture image = head->GetImage();
            // A head without a picture has been registered already, so its places still get their
            // buttons.
            if (!image) continue;
            auto placed = PlacedCopy(image.get(), double(head->GetDispPositionC()), head->GetDispPosition());
            if (type == 1) headPictures.push_back(placed);
            else if (type == 3 && h == ChangerHead) changerOriginal_ = placed;
            else if (type == 6 && h == PickUpHead) pictures_[ViewPickUp] = placed;
        }
        // The pictures of the tool heads are merged into one contour, since a view draws a single
        // picture. The bounds are taken after the last one was appended, so the window covers them
        // together.
        if (!headPictures.empty()) {
            auto all = std::make_shared<TKontur>();
            for (auto& k : headPictures) {
                auto copy = std::make_shared<TKontur>();
                k->AssignTo(copy.get());
                all->AppendKontur(copy.get());
            }
            all->GetMinMax();
            pictures_[ViewTools] = all;
        }
        // The view gets its own copy and the unturned original stays. RotateChanger starts from
        // that original, so repeated turns don't add up their rounding errors.
        if (changerOriginal_) {
            pictures_[ViewChanger] = std::make_shared<TKontur>();
            changerOriginal_->AssignTo(pictures_[ViewChanger].get());
        }

        for (int i = 1; i <= def->PlaceCount(); ++i) {
            TPlaceDef* place = def->PlaceByNr(i);
            if (!place) continue;
            const int n = place->GetToolPlaceNr();
            // Places 150 to 157 are noted as the second half of the pairs 1 to 8, place 150 in
            // pair 1. This must stand before the next test, which drops these numbers because they
            // get no button.
            if (n >= 150 && n <= 157) PickUpTable[size_t(n - 149)][1] = i;
            // A tool place with several edges would otherwise get a button for each edge on the
            // same spot; the first edge stands for the place.
            if (NoButton(n) || place->ToolEdgeNr != 1) continue;
            const int head = place->HeadNr;
            int view = -1;
            // The test for 0 is needed because 0 also means that no changer or pick-up was found.
            // A place without a head would otherwise match.
            if (head != 0 && head == ChangerHead) view = ViewChanger;
            else if (head != 0 && head == PickUpHead) view = ViewPickUp;
            else if (head > 0 && head < 256 && ToolHeads.test(size_t(head))) view = ViewTools;
            if (view < 0) continue;
            TSoftKeyButton* design = Btn("BtnPlaceDef");
            auto* b = new TSoftKeyButton(views_[size_t(view)]);
            b->setObjectName(QString("BtnPlace%1").arg(i));
            b->setText(QString::number(n));
            b->Tag = i;
            b->LatchOnClick = false;
            b->setAutoFillBackground(true);
            QSize size = design->size();
            bool round = true;
            const bool longButton = (place->Direction & 1) != 0;
            // The number decides the size, the shape and the table by which reported states find
            // the button: 101 goes to ToolPlaceTable[1], 160 to PickUpTable[1][0], 90 to
            // SawTable[1]. The numbers 1 to 18 and 300 to 399 are looked up directly. Other
            // numbers keep the default look and are in no table, so they can be clicked but show
            // no state.
            if (n >= 101 && n <= 132) {
                ToolPlaceTable[size_t(n - 100)] = i;
                size = {cSmallButton, cSmallButton};
            } else if (n >= 160 && n <= 167) {
                PickUpTable[size_t(n - 159)][0] = i;
                size = longButton ? QSize(69, 35) : QSize(35, 69);
                round = false;
            } else if (n >= 300 && n <= 399) {
                PlaceLookup[n] = i;
                size = {cSmallButton, cSmallButton};
            } else if (n >= 1 && n <= 18) {
                PlaceLookup[n] = i;
            } else if (n == 90 || n == 91) {
                SawTable[size_t(n - 89)] = i;
                size = longButton ? QSize(35, 69) : QSize(69, 35);
                round = false;
            }
            b->setFixedSize(size);
            if (size.width() <= cSmallButton) {
                // three digits on a small round button
                QFont f = b->font();
                f.setPixelSize(9);
                b->setFont(f);
            }
            b->SetElliptic(round);
            QObject::connect(b, &QToolButton::clicked, this, [this, i] { Guarded("BtnPlace", true, [&] { PlaceClick(i); }); });
            b->OnRightClick = [this, i] { Guarded("BtnPlace", true, [&] { PlaceRightClick(i); }); };
            // Hidden until LayoutPlaceButtons has found a position for it.
            b->hide();
            placeButtons_.push_back({i, n, view, b});
        }
    }
    // each view shows its picture enlarged by a quarter; without one, its buttons
    for (int v = 0; v < 3; ++v) {
        TMachineView* view = views_[size_t(v)];
        view->Picture = pictures_[size_t(v)];
        // Left false when there is no picture; LayoutPlaceButtons then makes a window from the
        // button positions.
        view->HasWindow = false;
        if (view->Picture && view->Picture->Head()) {
            view->Window = Grown({view->Picture->Min, view->Picture->Max}, cZoomMargin);
            view->HasWindow = true;
        }
        view->NeedsLayout = true;
        view->update();
    }
    // Needed with each rebuild, because FreeMachineView has dropped the state pictures that are
    // loaded here.
    ReadSettings();
}

// Reads the changer's angle offset and the button pictures from the INI file. The array below
// gives the button for a picture number, and the same numbers are passed to SetGlyph by the Do...
// methods, so they must stay in step.
void THandbetrieb2::ReadSettings() {
    TMemIniFile ini(ResolvePath(MakeAbsolutePath("MANUELL.INI", GetExePath())));
    ChangerAngleOffset = double(ini.ReadFloat("Global", "WechslerWinkelOffset", 0));
    ChangerAngle = -int(std::lround(ChangerAngleOffset));
    TSoftKeyButton* buttons[23] = {};
    // From the position on page 1 to the soft key, as FormCreate maps them; the pictures 1 to 8
    // are numbered by position. Picture 10 has no entry because it is the second picture of the
    // stop buttons, chosen in DoStopState2.
    const int keys[9] = {0, 0, 1, 4, 5, 6, 7, 0, 8};
    for (int n = 1; n <= 8; ++n) buttons[n] = keys[n] ? SoftKeyByIndex(keys[n]) : nullptr;
    buttons[9] = Btn("BtnAnschlag1");
    buttons[11] = Btn("BtnSaege0");
    for (int i = 1; i <= 4; ++i) buttons[11 + i] = Btn("BtnFraeser" + std::to_string(i));
    buttons[16] = Btn("BtnWzW");
    buttons[17] = Btn("BtnMagazinVorn");
    buttons[18] = Btn("BtnSchablone1");
    buttons[19] = Btn("BtnSchablone2");
    buttons[20] = Btn("BtnPickUpOpen");
    buttons[21] = Btn("BtnPickupHigh");
    buttons[22] = Btn("BtnMetatischA");
    for (int n = 1; n <= 22; ++n) {
        TBitmapPair& pair = bitmaps_[size_t(n)];
        // The icon a button already has serves as its picture for state 0, unless the INI file
        // names another.
        if (buttons[n]) pair.State[0] = buttons[n]->icon().pixmap(32, 32);
        for (int s = 0; s <= 1; ++s) {
            // The keys are the picture number and the state, so "Softkey16_1" is the tool change
            // button while a change is reported. A missing entry or an unreadable file leaves the
            // pair as it was.
            const std::string file = ini.ReadString("Bitmap", "Softkey" + std::to_string(n) + "_" + std::to_string(s), "");
            if (file.empty()) continue;
            const std::string path = ResolvePath(MakeAbsolutePath(file, PrgBmpDir));
            const QPixmap pm = QPixmap::fromImage(ReadPicture(path));
            if (pm.isNull()) continue;
            pair.State[s] = pm;
            // State 0 is shown at once; state 1 waits until a report asks for it through SetGlyph.
            if (s == 0 && n != 10 && buttons[n]) buttons[n]->setIcon(pm);
        }
    }
    // Both meta table buttons share picture 22, but the table above can name just one of them.
    if (!bitmaps_[22].State[0].isNull())
        if (TSoftKeyButton* d = Btn("BtnMetatischD")) d->setIcon(bitmaps_[22].State[0]);
}

// Falls back to the picture of the other state when the asked one is missing, so one file is
// enough for a button. The result is null when both are missing, and SetGlyph then keeps the
// present icon.
QPixmap THandbetrieb2::StateBitmap(int n, bool state) const {
    if (n < 1 || n > 22) return {};
    const TBitmapPair& p = bitmaps_[size_t(n)];
    const QPixmap& asked = p.State[state ? 1 : 0];
    return asked.isNull() ? p.State[state ? 0 : 1] : asked;
}

void THandbetrieb2::SetGlyph(TSoftKeyButton* button, int picture, bool state) {
    if (!button) return;
    const QPixmap pm = StateBitmap(picture, state);
    if (!pm.isNull()) button->setIcon(pm);
}

// Takes the index of the place in the machine definition, not its tool place number. Places count
// from 1, so an unused table entry of 0 finds nothing and gives null.
TSoftKeyButton* THandbetrieb2::PlaceButton(int placeIndex) const {
    for (const auto& p : placeButtons_)
        if (p.Place == placeIndex) return p.Button;
    return nullptr;
}

// Takes the tool place number. PlaceLookup holds 1 to 18 and 300 to 399, so other numbers give
// null even where a button exists.
TSoftKeyButton* THandbetrieb2::ButtonOfToolPlace(int toolPlaceNr) const {
    auto it = PlaceLookup.find(toolPlaceNr);
    return it == PlaceLookup.end() ? nullptr : PlaceButton(it->second);
}

// Turns the places of one view into world points, then moves the buttons there, widening the
// view's window until they fit. The flag is cleared at the start, so a view without a machine
// definition is not tried again at each paint.
void THandbetrieb2::LayoutPlaceButtons(int viewIndex) {
    TMachineView* view = views_[size_t(viewIndex)];
    view->NeedsLayout = false;
    TMachine* machine = CurrentMachine();
    TMaschDef* def = machine ? machine->Def() : nullptr;
    if (!def) return;

    // the points of the view's places
    std::vector<std::pair<TSoftKeyButton*, TVektor>> points;
    for (const auto& pb : placeButtons_) {
        if (pb.View != viewIndex) continue;
        TPlaceDef* place = def->PlaceByNr(pb.Place);
        if (!place) continue;
        TVektor p = place->GetButtonPosition();
        if (viewIndex == ViewChanger) {
            THeadDef* head = def->HeadByNr(ChangerHead);
            const TVektor centre = head ? head->GetDispPosition() : TVektor{};
            // The same angle and centre as in RotateChanger, so the buttons stay on the turned
            // picture. With an offset of 15 and a reported 90 degrees both turn by 75.
            p = DrehVektor(Rad(ChangerAngle - ChangerAngleOffset), p, centre);
        } else if (viewIndex == ViewTools) {
            // A pick-up place shown among the tools stands midway between itself and its partner,
            // as one button serves both. With place 160 at x = 100 and place 150 at x = 140 it
            // comes to x = 120. Without a partner it keeps its own position.
            for (int pair = 1; pair <= 8; ++pair)
                if (PickUpTable[size_t(pair)][0] == pb.Place && PickUpTable[size_t(pair)][1] > 0)
                    if (TPlaceDef* other = def->PlaceByNr(PickUpTable[size_t(pair)][1])) {
                        const TVektor q = other->GetDispPosition();
                        p = {(p.x + q.x) / 2, (p.y + q.y) / 2, p.z};
                    }
        }
        points.push_back({pb.Button, p});
    }
    if (points.empty()) return;
    // For a view without a picture the window is spanned by the buttons themselves. It is kept
    // afterwards, so later layouts start from this window.
    if (!view->HasWindow) {
        TFRect r{points[0].second, points[0].second};
        for (const auto& [b, p] : points) Include(r, p);
        view->Window = Grown(r, cZoomMargin);
        view->HasWindow = true;
    }
    const QRect box = view->rect();
    // Widening the window changes the scale for the whole view, so the buttons are placed anew in
    // the next pass. The loop ends when no button made the window grow, or at the pass limit.
    for (int pass = 0; pass < cMaxLayoutPasses; ++pass) {
        view->UpdateScreen();
        bool grown = false;
        for (const auto& [b, p] : points) {
            TPoint s;
            // A place outside the drawn window is hidden instead of stretching the view to reach
            // it. Another button may widen the window, and a later pass then shows it after all.
            if (!Inside(view->Window, p) || !view->World->WorldToScreen(p, s)) {
                b->hide();
                continue;
            }
            // The point is the button's centre: for a screen point of 100, 80 and a size of 25,
            // the half is 12 and the corner 88, 68.
            const QRect r(s.X - b->width() / 2, s.Y - b->height() / 2, b->width(), b->height());
            b->move(r.topLeft());
            b->show();
            // a pane smaller than a button can never hold it: no zooming for it
            if (box.contains(r) || box.width() < r.width() || box.height() < r.height()) continue;
            // The button's corners go back into world units and into the window, so the next pass
            // leaves room for the whole button. Include sorts the values, so it does not matter
            // which way the world's axes run on the screen.
            TVektor a, c;
            view->World->ScreenToWorld({r.left(), r.top()}, a);
            view->World->ScreenToWorld({r.right(), r.bottom()}, c);
            Include(view->Window, a);
            Include(view->Window, c);
            grown = true;
        }
        if (!grown) break;
        view->NeedsLayout = false;
    }
}

// Turns the picture of the changer to a reported angle. Whole degrees are compared, so small
// changes cost no new picture. With bit 321 set the changer keeps its position. The buttons follow
// at the next paint, through LayoutPlaceButtons.
void THandbetrieb2::RotateChanger(double angle) {
    if (GetAktConfig().GetBit(321)) return;
    const int a = int(Round(angle));
    if (a == ChangerAngle) return;
    ChangerAngle = a;
    if (changerOriginal_) {
        auto turned = std::make_shared<TKontur>();
        changerOriginal_->AssignTo(turned.get());
        // The picture's own reference point serves when the head can't be found; otherwise it is
        // the head's display position, which the buttons turn about as well.
        TVektor centre = turned->Ref;
        if (TMachine* m = CurrentMachine(); m && m->Def())
            if (THeadDef* head = m->Def()->HeadByNr(ChangerHead)) centre = head->GetDispPosition();
        turned->Rotate(centre, Rad(ChangerAngle - ChangerAngleOffset));
        pictures_[ViewChanger] = turned;
        views_[ViewChanger]->Picture = turned;
    }
    views_[ViewChanger]->NeedsLayout = true;
    views_[ViewChanger]->update();
}

// --- actions --------------------------------------------------------------------------------------

void THandbetrieb2::PlaceClick(int placeIndex) {
    TMachine* machine = CurrentMachine();
    TPlaceDef* place = machine && machine->Def() ? machine->Def()->PlaceByNr(placeIndex) : nullptr;
    if (!place) return;
    const int n = place->GetToolPlaceNr();
    if (n >= 1 && n <= 49) {
        if ((GetAktConfig().GetBit(321) || GetAktConfig().GetBit(322)) && n <= 7) RequestPickUp(n - 1);
    } else if (n >= 331 && n <= 338) {
        RequestPlace33x(n - 330);
    } else {
        RequestTool(n);
    }
}

// A right click makes the place's tool the standard tool, after a question. A place that can't
// hold one gives a message instead.
void THandbetrieb2::PlaceRightClick(int placeIndex) {
    TMachine* machine = CurrentMachine();
    TPlaceDef* place = machine && machine->Def() ? machine->Def()->PlaceByNr(placeIndex) : nullptr;
    if (!place) return;
    const int n = place->GetToolPlaceNr();
    if (place->IsStandardToolPlace()) {
        if (AskYesNo(Format(GetString("really_change_standard_tool%d"), {n}))) SetStandardTool(n);
    } else {
        Message(Format(GetString("tool_%d_is_not_a_valid_standard_tool"), {n}));
    }
}

// Tells the control which tool is in the spindle, without a change program. An exception puts the
// field back to the tool known to be there, so it does not show a number that was not set.
void THandbetrieb2::WzWRightClick() {
    const int t = fldTNr_->value();
    if (!AskYesNo(Format(GetString("really_set_act_tool%d"), {t}))) return;
    try {
        SetToolInSpindle(t);
    } catch (const std::exception&) {
        fldTNr_->setValue(GetToolInSpindle());
    }
}

void THandbetrieb2::Message(const std::string& text) {
    if (ShowMessageHook) ShowMessageHook(text);
    else MessageLine().Tell({text});
}

// Differs from Message when the hook is set: the text then goes to ReportFailure as a failure.
// Without the hook both end in the message line.
void THandbetrieb2::Fault(const std::string& text) {
    if (ShowMessageHook) ReportFailure(nullptr, text, true);
    else MessageLine().Tell({text});
}

std::string THandbetrieb2::ToolChangeFile() const {
    return MakeAbsolutePath(SoftkeyFormList().ToolChangeMPFName(), TempDir);
}

// Builds the call for the NC program. The parameters count by position, so the run of commas
// stands for ones left empty and must keep its length. Tool 0 gives "KV_ChangeTool(0)". The four
// OEM values are added together as soon as one is not 0: with 0, 2, 0, 0 the line goes on with
// ",,0,2,0,0".
std::string THandbetrieb2::ToolChangeLine(int tool, int edge, const std::string& lift, int liftMode,
                                          const std::array<int32_t, 4>& oem) {
    std::string s = "KV_ChangeTool(" + std::to_string(tool);
    if (tool > 0) {
        s += "," + std::to_string(edge) + ",,,,,,,," + lift + "," + std::to_string(liftMode);
        if (oem[0] || oem[1] || oem[2] || oem[3])
            s += ",," + std::to_string(oem[0]) + "," + std::to_string(oem[1]) + "," + std::to_string(oem[2]) + "," +
                 std::to_string(oem[3]);
    }
    return s + ")";
}

// Gives false instead of throwing when there is no machine, the tool is not found or its data
// can't be read. The callers must then leave the record unused.
bool THandbetrieb2::ReadToolRecord(int tool, TToolPlaceRec& rec) const {
    TMachine* machine = CurrentMachine();
    TMaschDef* def = machine ? machine->Def() : nullptr;
    if (!def) return false;
    for (int i = 1; i <= def->PlaceCount(); ++i) {
        if (machine->Tools().GetToolId(i) != tool) continue;
        // the first place that holds the tool; its record needs the place
        // enabled and a tool loaded, else it would be half empty
        TPlaceDef* place = def->PlaceByNr(i);
        if (!place || !place->IsEnabled() || !place->Tool()) return false;
        try {
            def->GetToolPlaceData(i, rec);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
    return false;
}

// Writes a small NC program for the change, transfers it and asks for its start, in that order.
// Each failure ends the method before the start request, so the control is not asked to run a
// program it did not get.
void THandbetrieb2::ChangeTool(int tool) {
    TMachine* machine = CurrentMachine();
    if (!machine) return;
    std::string line;
    if (tool > 0) {
        if (machine->Tools().ToolPlacesText(tool).empty()) {
            Message(GetString("tool_not_found"));
            return;
        }
        TToolPlaceRec rec;
        if (!ReadToolRecord(tool, rec)) {
            // never a half-filled line to the control
            Fault(Format(GetStringOr("tool_record_unreadable",
                                       "Die Daten des Werkzeugs T%d sind nicht lesbar: kein Werkzeugwechsel."),
                           {tool}));
            return;
        }
        // A negative lift position is passed on as "-1"; otherwise the rotation is taken off, so
        // 90 with a rotation of 30 gives "60.0".
        const std::string lift = rec.PosCforLift < 0 ? "-1" : FormatFloat("0.0", rec.PosCforLift - rec.Drehung);
        line = ToolChangeLine(tool, rec.ToolEdgeNr, lift, rec.LiftMode, rec.OemMode);
    } else {
        line = ToolChangeLine(tool, 0, "", 0, {});
    }
    const std::string file = ToolChangeFile();
    try {
        // M30 ends the NC program. The text is encoded before anything is stored; a character the
        // coding can't hold raises the exception caught below.
        WriteFileAtomic(ResolvePath(file), TTextCoding(TTextKind::NcProgram).EncodeFile(line + "\r\nM30\r\n", file));
    } catch (const ETextNotStorable& e) {
        Fault(e.what());  // nothing for the control to start
        return;
    }
    if (SoftkeyFormList().CopyToMPF(file, true)) RequestToolChangeStart();
    else Fault(NotTransferredText(file, SoftkeyFormList().TransferFault().Reason));
}

// Sends the tool number, the lift position and the lift mode. For tool 0 no record is read and the
// starting values -1 and 1 are sent.
void THandbetrieb2::SetToolInSpindle(int tool) {
    if (!CurrentMachine()) return;
    double x = -1;
    int mode = 1;
    if (tool > 0) {
        TToolPlaceRec rec;
        if (!ReadToolRecord(tool, rec)) {
            Message(GetString("tool_not_found"));
            return;
        }
        x = double(rec.PosCforLift + rec.Length);
        mode = rec.LiftMode;
    }
    bool ok = false;
    try {
        // The calls run from left to right and stop at the first one that fails. An exception
        // counts like a false, and both end in one message.
        ok = SetToolInSpindleVar(tool) && SetCLiftPosition(tool, x) && SetLiftAllowed(tool, mode);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) Fault(GetString("transmission_error"));
}

// --- hooks ----------------------------------------------------------------------------------------------

void THandbetrieb2::ShowPosition(int axis, const std::string& text) {
    // Text that is not a number keeps the last value of the axis. The value is stored unrounded;
    // the rounding is for the display alone.
    positions_[size_t(axis)] = double(kvcommon::StrToFloatDef(text, positions_[size_t(axis)]));
    const double v = positions_[size_t(axis)];
    // X, Y and Z are lengths and go through the display unit. C is an angle and is shown with the
    // set digits, at least one: digits 0 gives "0.0" and digits 2 gives "0.00".
    fldActPos_[axis]->setText(QString::fromStdString(
        axis < 3 ? g_LengUnit.DisplayLength(v) : FormatFloat("0." + std::string(size_t(std::max(digits_, 1)), '0'), v)));
}

// Passes the value to the base form first, then picks out its own channels. Channels 6 to 9 are
// the axes X, Y, Z and C. Where text can't be read, the present value is the default, so a bad
// value changes nothing.
void THandbetrieb2::SetData(int32_t channel, const std::string& text) {
    TSoftKeyForm2::SetData(channel, text);
    if (channel >= 6 && channel <= 9) {
        ShowPosition(channel - 6, text);
    } else if (channel == 31) {
        RotateChanger(double(kvcommon::StrToFloatDef(text, ChangerAngle)));
    } else if (channel == 90) {
        SpindleTool = int(kvcommon::StrToFloatDef(text, SpindleTool));
        if (TSoftKeyButton* b = Btn("BtnFraeser1")) b->setText(QString("T%1").arg(SpindleTool));
        // Also replaces a number typed but not yet used, so the field starts from the tool that is
        // in the spindle.
        fldTNr_->setValue(SpindleTool);
    } else if (channel == 91) {
        const int place = int(kvcommon::StrToFloatDef(text, ChangerPlace));
        // The old mark is removed before the new one is set. The order matters when the same place
        // is reported twice, as the mark would otherwise be cleared again.
        if (TSoftKeyButton* old = ButtonOfToolPlace(ChangerPlace)) old->setPalette(QPalette());
        ChangerPlace = place;
        if (TSoftKeyButton* now = ButtonOfToolPlace(ChangerPlace)) {
            QPalette pal = now->palette();
            pal.setColor(QPalette::Button, Qt::gray);
            now->setPalette(pal);
        }
    } else if (channel == 94) {
        Mill3Tool = int(kvcommon::StrToFloatDef(text, Mill3Tool));
        if (TSoftKeyButton* b = Btn("BtnFraeser3")) b->setText(QString("T%1").arg(Mill3Tool));
    }
}

// Limits the digits to 0 to 6. They take effect on the C position when its next value comes; the
// lengths follow the display unit.
void THandbetrieb2::SetDisplayDigits(int32_t digits) {
    digits_ = std::clamp(digits, 0, 6);
    for (int a = 0; a < 4; ++a)
        fldActPos_[a]->setToolTip(QString::fromStdString("#####." + std::string(size_t(digits_), '#')));
}

// Notification 210 brings the configuration, and the visibility of the controls is set from its
// bits. Other notifications are left to the base form. A name without a widget is skipped.
void THandbetrieb2::NotifyData(int32_t id) {
    TSoftKeyForm2::NotifyData(id);
    if (id != 210) return;
    TAktConfig& c = GetAktConfig();
    auto show = [this](const std::string& name, bool on) {
        if (QWidget* w = findChild<QWidget*>(QString::fromStdString(name))) w->setVisible(on);
    };
    for (int n = 1; n <= 16; ++n) show("BtnAnschlag" + std::to_string(n), c.StopEnabled(n));
    for (int n = 1; n <= 8; ++n) show("BtnVakuum" + std::to_string(n), c.VacuumEnabled(n));
    show("BtnBeschickung1", c.GetBit(291));
    show("BtnBeschickung2", c.GetBit(291));
    show("BtnSchablone1", c.GetBit(304));
    show("BtnSchablone2", c.GetBit(314));
    show("BtnUmspannHand1", c.GetBit(305));
    show("BtnUmspannAuto1", c.GetBit(306));
    show("BtnUmspannHand2", c.GetBit(315));
    show("BtnUmspannAuto2", c.GetBit(316));
    lbUmspannen_->setVisible(c.GetBit(305) || c.GetBit(306) || c.GetBit(315) || c.GetBit(316));
    show("BtnSpannenA1", c.GetBit(300));
    show("BtnSpannerHochA1", c.GetBit(300));
    show("BtnSpannenA2", c.GetBit(301));
    show("BtnSpannerHochA2", c.GetBit(301));
    // A group button makes sense with both clamps of its table, so it needs both bits.
    show("BtnSpannenGrpA", c.GetBit(300) && c.GetBit(301));
    show("BtnSpannenD1", c.GetBit(310));
    show("BtnSpannerHochD1", c.GetBit(310));
    show("BtnSpannenD2", c.GetBit(311));
    show("BtnSpannerHochD2", c.GetBit(311));
    show("BtnSpannenGrpD", c.GetBit(310) && c.GetBit(311));
    show("BtnMetatischA", c.GetBit(302));
    show("BtnMetatischD", c.GetBit(312));
    for (int i = 0; i < 4; ++i) show("BtnFraeser" + std::to_string(i + 1), c.GetBit(i));
    // With bit 17 the saws are shown by the buttons of the places 90 and 91 and the ones in the
    // tool group go away. DoSaw makes the same choice.
    const bool sawPlaces = c.GetBit(17);
    show("BtnSaege1", !sawPlaces && c.GetBit(10));
    show("BtnSaege2", !sawPlaces && c.GetBit(11));
    show("BtnSaege0", !sawPlaces && (c.GetBit(10) || c.GetBit(11)));
    for (int s = 1; s <= 2; ++s)
        if (TSoftKeyButton* b = PlaceButton(SawTable[size_t(s)])) b->setVisible(sawPlaces);
    lbPosC_->setVisible(c.GetBit(280));
    fldActPos_[3]->setVisible(c.GetBit(280));
    const bool change = c.GetBit(327) || c.GetBit(340);
    show("BtnWzW", change);
    fldTNr_->setVisible(change);
    lbTNr_->setVisible(change);
    show("BtnMagazinVorn", c.GetBit(320) || c.GetBit(321) || c.GetBit(322) || c.GetBit(324));
    SetGlyph(Btn("BtnMagazinVorn"), 17, c.GetBit(322));
    pnlPickUp_->setVisible(c.GetBit(323) || c.GetBit(350));
    show("BtnPickUpOpen", c.GetBit(323));
    show("BtnPickupHigh", c.GetBit(323));
    const bool hood = c.GetBit(325);
    // Kept for SetupSoftKeys, so that both methods give the key the same state.
    hoodKey_ = hood;
    SetKeyFunction(GetSoftKey(1, 3), "Haube", hood);
    // Needed again because the hood key has just got its German caption back.
    Translator().Translate();
    for (int h = 0; h <= 3; ++h) show("BtnHaube" + std::to_string(h), hood);
    // Without the hood option no position has to stay pressed in the group.
    if (TSoftKeyButton* h0 = Btn("BtnHaube0")) h0->AllowAllUp = !hood;
    show("BtnMesstaster", c.GetBit(6));
    show("BtnAnschlagEndlagenAbfrage1", c.GetBit(240));
    show("BtnAnschlagEndlagenAbfrage2", c.GetBit(250));
}

void THandbetrieb2::DoSingleBlock(bool v) { SetSoftKeyLatched(1, 1, v); }
void THandbetrieb2::DoIncrement(int n, bool v) {
    if (n >= 2 && n <= 5) SetButtonLatched(Btn("BtnInc" + std::to_string(n)), v);
}
void THandbetrieb2::DoPLC102Bit0(bool v) { SetSoftKeyLatched(1, 8, v); }
// GetSoftKey takes the page and the position there, and the picture has the number of the
// position. For several keys one PLC bit sets the latched look and another one chooses the
// picture.
void THandbetrieb2::DoPLC102Bit1(bool v) { SetGlyph(GetSoftKey(1, 8), 8, v); }
void THandbetrieb2::DoPLC103Bit0(bool v) { SetSoftKeyLatched(1, 5, v); }
void THandbetrieb2::DoPLC104Bit0(bool v) { SetGlyph(GetSoftKey(1, 5), 5, v); }
void THandbetrieb2::DoPLC103Bit1(bool v) { SetSoftKeyLatched(1, 4, v); }
void THandbetrieb2::DoPLC104Bit1(bool v) { SetGlyph(GetSoftKey(1, 4), 4, v); }
// Without the option the hood key has no function, so its state is not shown either.
void THandbetrieb2::DoPLC105Bit7(bool v) {
    if (!GetAktConfig().GetBit(325)) return;
    SetSoftKeyLatched(1, 3, v);
    SetGlyph(GetSoftKey(1, 3), 3, v);
}
void THandbetrieb2::DoPLC108Bit6(bool v) {
    SetSoftKeyLatched(1, 6, v);
    SetGlyph(GetSoftKey(1, 6), 6, v);
}
void THandbetrieb2::DoToolChange(bool v) {
    SetButtonLatched(Btn("BtnWzW"), v);
    SetGlyph(Btn("BtnWzW"), 16, v);
}
void THandbetrieb2::DoHood(int position) {
    if (TSoftKeyButton* b = Btn("BtnHaube" + std::to_string(position))) b->SetDown(true);
}
void THandbetrieb2::DoPickUpOpen(bool v) { SetButtonLatched(Btn("BtnPickUpOpen"), v); }
void THandbetrieb2::DoMagazineFront(bool v) { SetButtonLatched(Btn("BtnMagazinVorn"), v); }
// With bit 323 one button stands for the pick-up as a whole, whichever place is reported;
// otherwise the place's own button shows the state.
void THandbetrieb2::DoPickUpPlace(int n, bool v) {
    if (GetAktConfig().GetBit(323)) SetButtonLatched(Btn("BtnPickupHigh"), v);
    else ShowPressed(ButtonOfToolPlace(n), v);
}
// The reverse of PlaceClick: bit 1 belongs to place 331, so a click and its report meet at the
// same button.
void THandbetrieb2::DoPLC127Bit(int n, bool v) {
    ShowPressed(ButtonOfToolPlace(330 + n), v);
}
void THandbetrieb2::DoMetatisch(int t, bool v) {
    if (t == 1 || t == 2) SetGlyph(Btn(t == 1 ? "BtnMetatischA" : "BtnMetatischD"), 22, v);
}
void THandbetrieb2::DoReclampHand(int t, bool v) { SetButtonLatched(Btn("BtnUmspannHand" + std::to_string(t)), v); }
void THandbetrieb2::DoReclampAuto(int t, bool v) { SetButtonLatched(Btn("BtnUmspannAuto" + std::to_string(t)), v); }
void THandbetrieb2::DoLoading(int t, bool v) { SetButtonLatched(Btn("BtnBeschickung" + std::to_string(t)), v); }
void THandbetrieb2::DoTemplate(int t, bool v) { SetButtonLatched(Btn("BtnSchablone" + std::to_string(t)), v); }
void THandbetrieb2::DoStopEndPositionCheck(int t, bool v) {
    SetButtonLatched(Btn("BtnAnschlagEndlagenAbfrage" + std::to_string(t)), v);
}
void THandbetrieb2::DoTableCoupling(bool v) {
    if (TSoftKeyButton* b = Btn("BtnTischKoppeln")) b->setText(v ? "=" : "|");
}
void THandbetrieb2::DoMill(int n, bool v) {
    if (n < 1 || n > 4) return;
    TSoftKeyButton* b = Btn("BtnFraeser" + std::to_string(n));
    SetButtonLatched(b, v);
    // The mills have the pictures 12 to 15, in the order ReadSettings gives them.
    SetGlyph(b, n + 11, v);
}
void THandbetrieb2::DoSaw(int n, bool v) {
    if (GetAktConfig().GetBit(17)) {
        if (n >= 1 && n <= 2)
            ShowPressed(PlaceButton(SawTable[size_t(n)]), v);
        return;
    }
    SetButtonLatched(Btn("BtnSaege" + std::to_string(n)), v);
    // Picture 11 is shared by both saws and takes its second state when saw 2 is reported on.
    SetGlyph(Btn("BtnSaege0"), 11, n == 2 && v);
}
void THandbetrieb2::DoProbe(int n, bool v) {
    if (n == 1) SetButtonLatched(Btn("BtnMesstaster"), v);
}
// Pair 1 is place 160 and pair 8 is place 167; the range test guards the table index.
void THandbetrieb2::DoPLC117Place(int n, bool v) {
    if (n >= 1 && n <= 8)
        ShowPressed(PlaceButton(PickUpTable[size_t(n)][0]), v);
}
// Place 1 here is tool place 101 and 32 is 132. A place the machine lacks has index 0 and so no
// button.
void THandbetrieb2::DoToolPlace(int n, bool v) {
    if (n >= 1 && n <= 32)
        ShowPressed(PlaceButton(ToolPlaceTable[size_t(n)]), v);
}
void THandbetrieb2::DoVacuum(int n, bool v) { SetButtonLatched(Btn("BtnVakuum" + std::to_string(n)), v); }
void THandbetrieb2::DoStop(int n, bool v) { SetButtonLatched(Btn("BtnAnschlag" + std::to_string(n)), v); }
// The picture depends on two bits together: the second state chooses between the pictures 10 and
// 9, the third chooses the state of that picture. Both are read from the PLC data instead of the
// passed value, so either report gives the same result.
void THandbetrieb2::DoStopState2(int n, bool) {
    SetGlyph(Btn("BtnAnschlag" + std::to_string(n)), PLC().StopState2(n) ? 10 : 9, PLC().StopState3(n));
}
void THandbetrieb2::DoStopState3(int n, bool v) { DoStopState2(n, v); }
// Puts the name together from the kind, the table and the clamp: table 2, clamp 1 and kind 0 give
// "BtnSpannerHochD1". Table 1 is A, and another number counts as D.
void THandbetrieb2::DoClamp(int table, int clamp, int kind, bool v) {
    const std::string name = std::string(kind == 0 ? "BtnSpannerHoch" : "BtnSpannen") + (table == 1 ? "A" : "D") +
                             std::to_string(clamp);
    SetButtonLatched(Btn(name), v);
}
void THandbetrieb2::DoClampGroup(int table, bool v) {
    if (TSoftKeyButton* b = Btn(table == 1 ? "BtnSpannenGrpA" : "BtnSpannenGrpD")) b->setText(v ? "|" : "-");
}

}  // namespace kv
