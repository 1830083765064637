#include "operator/config/feditcfg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "formkit/filedlg.h"
#include "formkit/maxform.h"
#include "formkit/msgbox.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "foundation/graphics.h"
#include "foundation/guarded.h"
#include "foundation/hourglass.h"
#include "foundation/konturen.h"
#include "foundation/kv_common.h"
#include "foundation/msgtext.h"
#include "foundation/ncglobal.h"
#include "foundation/qstr.h"
#include "foundation/realwrld.h"
#include "foundation/picturefile.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "operator/config/cfgdlg.h"
#include "operator/config/fglbpara.h"
#include "operator/config/finfo.h"
#include "operator/config/fplaceed.h"
#include "operator/config/ftooled.h"
#include "operator/modules/restoredata.h"

namespace kv {

namespace {

const char* const kToolMime = "application/x-korvane-tool";

// The drop action of a drag that unloads its tool (dropped on no place): it
// has a cursor of its own, so the operator sees the tool will be taken off.
constexpr Qt::DropAction kUnloadAction = Qt::LinkAction;

// The unload cursor: an arrow with a red cross.
QPixmap UnloadCursor() {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF arrow[] = {{1, 1}, {1, 17}, {5, 13}, {8, 20}, {11, 19}, {8, 12}, {13, 12}};
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(arrow, 7);
    p.setPen(QPen(Qt::red, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17, 17), QPointF(29, 29));
    p.drawLine(QPointF(29, 17), QPointF(17, 29));
    return pm;
}

// Accepts a drag move the editor allows, with the unload action where the drop
// would take the tool off.
void AcceptToolMove(QDragMoveEvent* e, const TDragTool* d, bool ok) {
    if (!ok) {
        e->ignore();
    } else if (d->Remove && (e->possibleActions() & kUnloadAction)) {
        e->setDropAction(kUnloadAction);
        e->accept();
    } else {
        e->acceptProposedAction();
    }
}
constexpr int kDesignedButtons = 10;
constexpr int kButtonWidth = 72, kButtonHeight = 56;
constexpr Extended kViewMargin = 1.2L;  // the full rectangle around the bounds
constexpr Extended kCrossMm = 10;       // half the cross of a selected empty place
constexpr int kMinZoomPixels = 5;
constexpr size_t kListColumnChars = 40;
// Access levels below this may change machine data (as PLC values).
constexpr int32_t kMachineDataLevel = 2;

std::vector<std::string>& Mru() {
    static std::vector<std::string> list;
    return list;
}

// A head outline in the picture.
class TDispContour : public TDispBase {
    KV_PERSISTENT_CLASS(TDispContour)
public:
    explicit TDispContour(std::shared_ptr<TKontur> k) : TDispBase(0, clBlack, -1), kontur_(std::move(k)) {}
    bool CheckPosition(TRealWorld&, int32_t, int32_t) override { return false; }
    void Draw(TRealWorld& view) override {
        if (view.Canvas) {
            view.Canvas->Pen = TPen{clBlack, 1, psSolid, pmCopy};
            view.Canvas->Brush.Style = bsClear;
        }
        kontur_->Draw(view);
    }

private:
    std::shared_ptr<TKontur> kontur_;
};

// A side of the machine range.
class TDispLine : public TDispBase {
    KV_PERSISTENT_CLASS(TDispLine)
public:
    TDispLine(const TVektor& a, const TVektor& b) : TDispBase(0, clNavy, -1), a_(a), b_(b) {}
    bool CheckPosition(TRealWorld&, int32_t, int32_t) override { return false; }
    void Draw(TRealWorld& view) override {
        if (view.Canvas) view.Canvas->Pen = TPen{clNavy, 1, psDot, pmCopy};
        view.Line(a_, b_);
    }

private:
    TVektor a_, b_;
};

void Widen(TFRect& r, const TVektor& p) {
    r.P0.x = std::min(r.P0.x, p.x);
    r.P0.y = std::min(r.P0.y, p.y);
    r.P1.x = std::max(r.P1.x, p.x);
    r.P1.y = std::max(r.P1.y, p.y);
}

Extended DirectionGrad(int32_t direction) {
    switch (std::abs(direction)) {
        case 2: return 90;
        case 3: return 180;
        case 4: return 270;
        default: return 0;
    }
}

// The paint box of the picture: forwards its events to the editor.
class TCfgPaintBox : public QWidget {
public:
    explicit TCfgPaintBox(TEditCfg* owner) : QWidget(owner), owner_(owner) {
        setObjectName("PaintBox1");
        setMouseTracking(true);
        setAcceptDrops(true);
        setMinimumSize(200, 200);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        Guarded("EditCfgPaint", false, [this] { owner_->PicturePaint(this); });
    }
    void mousePressEvent(QMouseEvent* e) override {
        Guarded("EditCfgMouseDown", true, [this, e] {
            owner_->PictureMouseDown(int(e->position().x()), int(e->position().y()), e->button(), e->modifiers());
        });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        Guarded("EditCfgMouseMove", false,
                [this, e] { owner_->PictureMouseMove(int(e->position().x()), int(e->position().y()), e->buttons()); });
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Guarded("EditCfgMouseUp", true,
                [this, e] { owner_->PictureMouseUp(int(e->position().x()), int(e->position().y()), e->button()); });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        Guarded("EditCfgDblClick", true, [this, e] {
            owner_->SuppressNextDrag();
            if (TPlaceDef* p = owner_->PlaceAtScreen(int(e->position().x()), int(e->position().y())))
                owner_->DoubleClickPlace(p);
        });
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasFormat(kToolMime) && owner_->ActiveDrag()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        TDragTool* d = owner_->ActiveDrag();
        bool ok = false;
        Guarded("EditCfgDragOver", false, [&] {
            ok = d && e->mimeData()->hasFormat(kToolMime) &&
                 owner_->AcceptsDrop(*d, owner_->PlaceAtScreen(int(e->position().x()), int(e->position().y())));
        });
        AcceptToolMove(e, d, ok);
    }
    void dropEvent(QDropEvent* e) override {
        TDragTool* d = owner_->ActiveDrag();
        if (!d || !e->mimeData()->hasFormat(kToolMime)) return;
        Guarded("EditCfgDrop", true, [&] {
            TPlaceDef* target = owner_->PlaceAtScreen(int(e->position().x()), int(e->position().y()));
            if (owner_->AcceptsDrop(*d, target)) {
                owner_->DropOn(*d, target, e->modifiers() & Qt::ControlModifier);
                e->acceptProposedAction();
            }
        });
    }

private:
    TEditCfg* owner_;
};

// The place list: drops onto an item like the picture.
class TCfgList : public QListWidget {
public:
    explicit TCfgList(TEditCfg* owner) : QListWidget(owner), owner_(owner) {
        setObjectName("LstConfig");
        setAcceptDrops(true);
        setDragEnabled(false);
        QFont f("Monospace");
        f.setStyleHint(QFont::TypeWriter);
        setFont(f);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasFormat(kToolMime) && owner_->ActiveDrag()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        TDragTool* d = owner_->ActiveDrag();
        QListWidgetItem* it = itemAt(e->position().toPoint());
        bool ok = false;
        Guarded("EditCfgListDragOver", false,
                [&] { ok = d && owner_->AcceptsDrop(*d, it ? owner_->PlaceOfRow(row(it)) : nullptr); });
        AcceptToolMove(e, d, ok);
    }
    void dropEvent(QDropEvent* e) override {
        TDragTool* d = owner_->ActiveDrag();
        if (!d) return;
        QListWidgetItem* it = itemAt(e->position().toPoint());
        Guarded("EditCfgListDrop", true, [&] {
            owner_->DropOnRow(it ? row(it) : -1, e->modifiers() & Qt::ControlModifier);
            e->acceptProposedAction();
        });
    }
    void mousePressEvent(QMouseEvent* e) override {
        QListWidget::mousePressEvent(e);
        if (e->button() != Qt::LeftButton) return;
        QListWidgetItem* it = itemAt(e->position().toPoint());
        if (!it) return;
        Guarded("EditCfgListPress", true, [&] {
            TPlaceDef* p = owner_->PlaceOfRow(row(it));
            owner_->SelectPlace(p);
            pressPoint_ = e->position().toPoint();
            pressPlace_ = p;
        });
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        QListWidget::mouseMoveEvent(e);
        if (!(e->buttons() & Qt::LeftButton) || !pressPlace_) return;
        if ((e->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) return;
        TPlaceDef* p = pressPlace_;
        pressPlace_ = nullptr;
        Guarded("EditCfgListDrag", true, [&] {
            if (auto d = owner_->DragFromPlace(p)) owner_->StartDrag(std::move(d), this);
        });
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        pressPlace_ = nullptr;
        QListWidgetItem* it = itemAt(e->position().toPoint());
        if (it) Guarded("EditCfgListDblClick", true, [&] { owner_->DoubleClickPlace(owner_->PlaceOfRow(row(it))); });
    }

private:
    TEditCfg* owner_;
    QPoint pressPoint_;
    TPlaceDef* pressPlace_ = nullptr;
};

// A tool button: pressed down it starts a drag at once.
class TToolBtn : public QToolButton {
public:
    TToolBtn(TEditCfg* owner, QWidget* parent) : QToolButton(parent), owner_(owner) {
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        setIconSize(QSize(32, 32));
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            Guarded("EditCfgToolDown", true, [this] { owner_->ToolButtonPressed(this); });
        else
            QToolButton::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        Guarded("EditCfgToolDblClick", true, [this] { owner_->EditButtonTool(this); });
    }

private:
    TEditCfg* owner_;
};

// The panel of the tool buttons: a click on its empty part makes a new tool,
// and it takes dragged tools as copies.
class TToolPanel : public QWidget {
public:
    explicit TToolPanel(TEditCfg* owner) : QWidget(owner), owner_(owner) {
        setObjectName("PnlTools");
        setAcceptDrops(true);
        setMinimumHeight(kButtonHeight + 4);
        setContextMenuPolicy(Qt::CustomContextMenu);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) Guarded("EditCfgNewTool", true, [this] { owner_->NewTool(); });
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (owner_->ActiveDrag() && owner_->AcceptsButtonDrop(*owner_->ActiveDrag())) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        if (TDragTool* d = owner_->ActiveDrag())
            Guarded("EditCfgButtonDrop", true, [&] {
                owner_->DropOnButtons(*d);
                e->acceptProposedAction();
            });
    }

private:
    TEditCfg* owner_;
};

}  // namespace

// --------------------------------------------------------------------- helpers

std::string PlaceListLine(const TPlaceDef& place) {
    char nr[16];
    std::snprintf(nr, sizeof nr, "%3d", place.GetToolPlaceNr());
    std::string s = std::string("T") + nr;
    if (place.ToolEdgeNr >= 1) s += " D" + std::to_string(place.ToolEdgeNr);
    if (const TToolDef* t = place.Tool()) s += " " + t->Hint;
    return s;
}

std::vector<std::string> TwoColumnLines(const std::vector<std::string>& items) {
    std::vector<std::string> lines;
    const size_t k = (items.size() + 1) / 2;
    for (size_t i = 0; i < k; ++i) {
        std::string line = items[i];
        if (k + i < items.size()) {
            // a column of letters: "Fräser Ø 12" is as wide as its letters
            const size_t letters = LetterCount(line);
            if (letters < kListColumnChars) line.append(kListColumnChars - letters, ' ');
            line += items[k + i];
        }
        lines.push_back(line);
    }
    return lines;
}

std::string ConfigFileName(const std::string& name) {
    if (name.empty()) return name;
    const std::string folder = NcCfgPath.empty() ? ConfDir : NcCfgPath;
    return MakeAbsolutePath(DefaultExtension(name, "BSL"), folder);
}

// --------------------------------------------------------------------- TDispPlace

TDispPlace::TDispPlace(TEditCfg* owner, TPlaceDef* place)
    : TDispBase(0, clRed, clRed), Place(place), owner_(owner) {
    RecalcBounds();
}

std::vector<TVektor> TDispPlace::ToolCorners(bool withMinimum) const {
    const TToolDef* t = Place->Tool();
    const Extended rmin = withMinimum ? SystemRec.ToolplaceRadius : 0;
    Extended w, l;
    if (t && t->Tooltype == 2) {
        w = t->GetLengthAt(Place);
        l = t->Diameter;
    } else {
        w = t ? t->Diameter / 2 : 0;
        l = t ? t->GetLengthAt(Place) : 0;
    }
    w = std::max(w, rmin);
    l = std::max(l, rmin);
    const THeadDef* head = Place->DispHead() ? Place->DispHead() : Place->Head();
    const Extended headC = head ? head->GetDispPositionC() : Place->DispPositionC;
    const Extended a = (headC + DirectionGrad(Place->Direction)) * GradPi;
    const TVektor p = Place->GetDispPosition();
    std::vector<TVektor> corners;
    for (const TVektor& c : {TVektor{-w, 0, 0}, TVektor{w, 0, 0}, TVektor{w, l, 0}, TVektor{-w, l, 0}}) {
        TVektor r = RotVektor(a, c);
        corners.push_back(TVektor{r.x + p.x, r.y + p.y, 0});
    }
    return corners;
}

void TDispPlace::RecalcBounds() {
    const TVektor p = Place->GetDispPosition();
    const Extended rmin = SystemRec.ToolplaceRadius;
    const TToolDef* t = Place->Tool();
    if (!t || Place->Direction == 0) {
        const Extended r = t ? std::max<Extended>(t->Diameter / 2, rmin) : rmin;
        Bounds = TFRect{{p.x - r, p.y - r, 0}, {p.x + r, p.y + r, 0}};
        return;
    }
    Bounds = TFRect{{p.x, p.y, 0}, {p.x, p.y, 0}};
    for (const TVektor& c : ToolCorners(true)) Widen(Bounds, c);
}

bool TDispPlace::CheckPosition(TRealWorld& view, int32_t x, int32_t y) {
    TRect r;
    if (!view.RectToScreen(Bounds, r)) return false;
    OrderInts(r.Left, r.Right);
    OrderInts(r.Top, r.Bottom);
    return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

void TDispPlace::Draw(TRealWorld& view) {
    const TVektor p = Place->GetDispPosition();
    const bool selected = owner_ && owner_->SelectedPlace() == Place;
    if (const TToolDef* t = Place->Tool()) {
        if (view.Canvas) {
            view.Canvas->Pen = TPen{selected ? clWhite : clBlack, 1, psSolid, pmCopy};
            view.Canvas->Brush = TBrush{clRed, bsSolid};
        }
        if (Place->Direction == 0)
            view.Circle(p, t->Diameter / 2);
        else
            view.PolygonPoints(ToolCorners(false));
    } else if (selected) {
        if (view.Canvas) view.Canvas->Pen = TPen{clWhite, 1, psSolid, pmCopy};
        view.Line(TVektor{p.x - kCrossMm, p.y - kCrossMm, 0}, TVektor{p.x + kCrossMm, p.y + kCrossMm, 0});
        view.Line(TVektor{p.x - kCrossMm, p.y + kCrossMm, 0}, TVektor{p.x + kCrossMm, p.y - kCrossMm, 0});
    }
    if (owner_ && owner_->ShowPlaceNumbers() && view.Canvas && view.Canvas->Painter()) {
        TPoint s;
        if (!view.WorldToScreen(p, s)) return;
        QPainter* painter = view.Canvas->Painter();
        QFont f(Q("Small Fonts"));
        f.setPointSize(7);
        painter->save();
        painter->setFont(f);
        const QString text = QString("T%1").arg(Place->GetToolPlaceNr());
        const QFontMetrics fm(f, painter->device());
        int x = s.X, y = s.Y;
        const int code = std::abs(Place->Direction);
        if (code == 2) y -= fm.height();
        if (code == 3) x -= fm.horizontalAdvance(text);
        const QRect box(x, y, fm.horizontalAdvance(text), fm.height());
        painter->fillRect(box, Qt::yellow);
        painter->setPen(Qt::black);
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
        painter->restore();
    }
}

// --------------------------------------------------------------------- TEditCfg

TEditCfg::TEditCfg(QWidget* parent) : QDialog(parent), view_(std::make_unique<TRealWorld>()) {
    view_->MirrorY = true;  // the machine from above, Y pointing up
    setObjectName("EditCfg");
    setWindowTitle(Q("Korvane 32 Maschinenkonfiguration"));
    // always full screen, without border icons
    setWindowFlags(Qt::Dialog);
    MakeMaximised(this);
    THourGlass busy;
    BuildForm();
    BuildButtons();
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    translator_->OnTranslated = [this](const std::string&, bool) {
        RefreshButtons();
        if (MenuExtras) {
            MenuExtras->clear();
            if (BuildExtrasMenuHook) BuildExtrasMenuHook(MenuExtras);
        }
    };
    if (BuildExtrasMenuHook) BuildExtrasMenuHook(MenuExtras);
    BtnTranslate->setVisible(SystemRec.LangEdit);
    RebuildMruMenu();
}

TEditCfg::~TEditCfg() {
    Guarded("EditCfgDestroy", false, [this] {
        // both files of the machine as one save: a crash between them is found at the next load;
        // files that could not be loaded are not written over (the fault was shown at the start)
        if (def_ && def_->LoadFault().empty()) def_->SaveWithToolList();
    });
}

void TEditCfg::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* menu = new QMenuBar(this);
    layout->setMenuBar(menu);
    MenuFile = menu->addMenu(Q("&Datei"));
    connect(MenuFile->addAction(Q("Neu")), &QAction::triggered, this, [this] {
        Guarded("EditCfgNew", true, [this] {
            if (QuerySave()) NewConfiguration();
        });
    });
    connect(MenuFile->addAction(Q("Öffnen...")), &QAction::triggered, this, [this] { BtnOpen->click(); });
    connect(MenuFile->addAction(Q("Speichern")), &QAction::triggered, this,
            [this] { Guarded("EditCfgSave", true, [this] { SaveCurrent(); }); });
    connect(MenuFile->addAction(Q("Speichern als...")), &QAction::triggered, this, [this] {
        Guarded("EditCfgSaveAs", true, [this] {
            const std::string name = AskSaveName();
            if (!name.empty()) SaveConfiguration(name);
        });
    });
    MenuFile->addSeparator();
    connect(MenuFile->addAction(Q("Drucken")), &QAction::triggered, this, [this] { Guarded("EditCfgPrint", true, [this] { Print(); }); });
    MenuFile->addSeparator();
    connect(MenuFile->addAction(Q("Beenden")), &QAction::triggered, this, [this] { Guarded("EditCfgExit", true, [this] { Exit(); }); });
    MenuExtras = menu->addMenu(Q("&Extras"));
    QMenu* help = menu->addMenu(Q("&?"));
    connect(help->addAction(Q("Info...")), &QAction::triggered, this, [this] { ShowAboutBox(this); });

    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, const char* caption) {
        auto* b = new QPushButton(Q(caption), this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    BtnExit = button("BtnExit", "Beenden");
    BtnNew = button("BtnNew", "Neue Konfiguration");
    BtnOpen = button("BtnOpen", "Konfiguration öffnen");
    BtnSave = button("BtnSave", "Konfiguration speichern");
    BtnActivate = button("BtnActivate", "Konfiguration aktivieren");
    BtnGlobalParams = button("BtnGlobalParams", "Globale Maschinenparameter");
    BtnGlobalParams->setVisible(false);
    BtnDispPlaceNr = button("BtnDispPlaceNr", "Werkzeugplatznummern anzeigen");
    BtnDispPlaceNr->setCheckable(true);
    BtnZoomIn = button("BtnZoomIn", "Zoom");
    BtnZoomIn->setCheckable(true);
    BtnZoomOut = button("BtnZoomOut", "Zoom back");
    BtnZoomOut->setContextMenuPolicy(Qt::CustomContextMenu);
    BtnTranslate = button("BtnTranslate", "Übersetzen");
    bar->addStretch(1);
    layout->addLayout(bar);

    LbAktConfig = new QLabel(this);
    LbAktConfig->setObjectName("LbAktConfig");
    LbAktConfig->setProperty("kvNoTranslate", true);
    LbAktConfig->installEventFilter(this);
    layout->addWidget(LbAktConfig);

    tabSet_ = new QTabBar(this);
    tabSet_->setObjectName("TabSet");
    tabSet_->setContextMenuPolicy(Qt::CustomContextMenu);
    tabSet_->installEventFilter(this);
    layout->addWidget(tabSet_);
    selectPageEdit_ = new QLineEdit(tabSet_);
    selectPageEdit_->setObjectName("SelectPageEdit");
    selectPageEdit_->setVisible(false);
    selectPageEdit_->installEventFilter(this);
    auto* panel = new TToolPanel(this);
    PnlTools = panel;
    layout->addWidget(PnlTools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    PaintBox1 = new TCfgPaintBox(this);
    LstConfig = new TCfgList(this);
    LstConfig->installEventFilter(this);
    split->addWidget(PaintBox1);
    split->addWidget(LstConfig);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    LbPosition = new QLabel(Q("0.000 : 0.000"), this);
    LbPosition->setObjectName("LbPosition");
    LbPosition->setProperty("kvNoTranslate", true);
    LbPosition->installEventFilter(this);
    layout->addWidget(LbPosition);

    ToolPopup = new QMenu(this);
    ActEditTool = ToolPopup->addAction(Q("&Bearbeiten..."));
    ActCutTool = ToolPopup->addAction(Q("&Ausschneiden"));
    ActCopyTool = ToolPopup->addAction(Q("&Kopieren"));
    ActPasteTool = ToolPopup->addAction(Q("&Einfügen"));
    ActDeleteTool = ToolPopup->addAction(Q("&Löschen"));
    PlacePopup = new QMenu(this);
    ActChangePlace = PlacePopup->addAction(Q("Ändern..."));
    ActFreePlace = PlacePopup->addAction(Q("Freigeben"));
    ActParameter = PlacePopup->addAction(Q("Parameter"));
    ActParameter->setVisible(false);
    LstConfig->setContextMenuPolicy(Qt::CustomContextMenu);
    PaintBox1->setContextMenuPolicy(Qt::PreventContextMenu);

    connect(BtnExit, &QPushButton::clicked, this, [this] { Guarded("EditCfgExit", true, [this] { Exit(); }); });
    connect(BtnNew, &QPushButton::clicked, this, [this] {
        Guarded("EditCfgNew", true, [this] {
            if (QuerySave()) NewConfiguration();
        });
    });
    connect(BtnOpen, &QPushButton::clicked, this, [this] {
        Guarded("EditCfgOpen", true, [this] {
            if (!QuerySave()) return;
            std::string name;
            if (FileDialogHook) {
                name = FileDialogHook(configName_, false);
            } else {
                const std::string folder = NcCfgPath.empty() ? ConfDir : NcCfgPath;
                name = AskOpenFileName(this, Q(configName_.empty() ? folder : configName_),
                                       Q(GetString("configurations")) + " (*.BSL *.bsl)")
                           .toStdString();
            }
            if (!name.empty()) OpenConfiguration(name);
        });
    });
    connect(BtnSave, &QPushButton::clicked, this, [this] { Guarded("EditCfgSave", true, [this] { SaveCurrent(); }); });
    connect(BtnActivate, &QPushButton::clicked, this, [this] { Guarded("EditCfgActivate", true, [this] { Activate(); }); });
    connect(BtnGlobalParams, &QPushButton::clicked, this, [this] { Guarded("EditCfgParams", true, [this] { GlobalParams(); }); });
    connect(BtnTranslate, &QPushButton::clicked, this,
            [this] { Guarded("EditCfgTranslate", true, [this] { translator_->EditTranslations(this); }); });
    connect(BtnDispPlaceNr, &QPushButton::toggled, this, [this](bool on) {
        SystemRec.DispPlaceNr = on;
        RepaintPicture();
    });
    connect(BtnZoomIn, &QPushButton::toggled, this, [this](bool on) { SetZoomMode(on); });
    connect(BtnZoomOut, &QPushButton::clicked, this, [this] { ZoomBack(false); });
    connect(BtnZoomOut, &QPushButton::customContextMenuRequested, this, [this] { ZoomBack(true); });
    connect(tabSet_, &QTabBar::currentChanged, this, [this](int i) {
        Guarded("EditCfgPage", true, [this, i] {
            if (editedTab_ != -2) CommitPageEdit();
            ShowPage(i);
        });
    });
    connect(tabSet_, &QTabBar::customContextMenuRequested, this, [this](const QPoint& at) {
        Guarded("EditCfgPageEdit", true, [this, at] {
            if (editedTab_ != -2)
                CommitPageEdit();
            else
                BeginPageEdit(tabSet_->tabAt(at));
        });
    });
    connect(selectPageEdit_, &QLineEdit::editingFinished, this, [this] {
        Guarded("EditCfgPageCommit", true, [this] {
            if (editedTab_ != -2) CommitPageEdit();
        });
    });
    connect(LstConfig, &QListWidget::currentRowChanged, this, [this](int row) {
        Guarded("EditCfgListSelect", false, [this, row] {
            if (TPlaceDef* p = PlaceOfRow(row); p != selected_) SelectPlace(p);
        });
    });
    connect(LstConfig, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* it = LstConfig->itemAt(at);
        if (!it) return;
        SelectPlace(PlaceOfRow(LstConfig->row(it)));
        UpdatePopups();
        PlacePopup->popup(LstConfig->viewport()->mapToGlobal(at));
    });
    connect(ActChangePlace, &QAction::triggered, this, [this] { Guarded("EditCfgChange", true, [this] { EditPlaceTool(selected_); }); });
    connect(ActFreePlace, &QAction::triggered, this, [this] { Guarded("EditCfgFree", true, [this] { UnloadPlace(selected_, true); }); });
    connect(ActParameter, &QAction::triggered, this,
            [this] { Guarded("EditCfgParameter", true, [this] { EditPlaceParameters(selected_); }); });
    connect(PnlTools, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        toolInHand_ = nullptr;
        ToolPopup->setProperty("button", QVariant());
        ActEditTool->setEnabled(false);
        ActCutTool->setEnabled(false);
        ActCopyTool->setEnabled(false);
        ActDeleteTool->setEnabled(false);
        ActPasteTool->setEnabled(clipboard_ != nullptr);
        ToolPopup->popup(PnlTools->mapToGlobal(at));
    });
    connect(ActEditTool, &QAction::triggered, this, [this] {
        Guarded("EditCfgEditTool", true, [this] { EditButtonTool(ToolPopup->property("button").value<QToolButton*>()); });
    });
    connect(ActCutTool, &QAction::triggered, this, [this] {
        Guarded("EditCfgCut", true, [this] { CutTool(ToolPopup->property("button").value<QToolButton*>()); });
    });
    connect(ActCopyTool, &QAction::triggered, this, [this] {
        Guarded("EditCfgCopy", true, [this] { CopyTool(ToolPopup->property("button").value<QToolButton*>()); });
    });
    connect(ActDeleteTool, &QAction::triggered, this, [this] {
        Guarded("EditCfgDelete", true, [this] { DeleteTool(ToolPopup->property("button").value<QToolButton*>()); });
    });
    connect(ActPasteTool, &QAction::triggered, this, [this] { Guarded("EditCfgPaste", true, [this] { PasteTool(); }); });
}

void TEditCfg::BuildButtons() {
    int n = Ini ? Ini->ReadInteger("System", "MaxToolBtn", kDesignedButtons) : kDesignedButtons;
    n = std::clamp(n, 1, 200);
    for (int i = 1; i <= n; ++i) {
        try {
            auto* b = new TToolBtn(this, PnlTools);
            b->setObjectName(QString("UserBtn%1").arg(i));
            b->setProperty("kvNoTranslate", true);
            b->setGeometry(2 + (i - 1) * (kButtonWidth - 1), 2, kButtonWidth, kButtonHeight);
            b->setProperty("Tag", 0);
            b->setVisible(false);
            connect(b, &QToolButton::customContextMenuRequested, this, [this, b](const QPoint& at) {
                ToolPopup->setProperty("button", QVariant::fromValue(static_cast<QToolButton*>(b)));
                const bool has = ButtonTool(b) != nullptr;
                ActEditTool->setEnabled(has);
                ActCutTool->setEnabled(has);
                ActCopyTool->setEnabled(has);
                ActDeleteTool->setEnabled(has);
                ActPasteTool->setEnabled(!has && clipboard_ != nullptr);
                ToolPopup->popup(b->mapToGlobal(at));
            });
            buttons_.push_back(b);
        } catch (const std::exception&) {
            break;  // the buttons made so far stay
        }
    }
    PnlTools->setMinimumWidth(std::min(1200, 4 + n * (kButtonWidth - 1)));
}

QToolButton* TEditCfg::ToolButton(int i) const {
    return (i >= 0 && i < MaxToolBtn()) ? buttons_[size_t(i)] : nullptr;
}

TToolDef* TEditCfg::ButtonTool(const QToolButton* b) const {
    if (!b || !def_ || !def_->ToolList()) return nullptr;
    const int tag = b->property("Tag").toInt();
    return tag > 0 ? def_->ToolList()->ToolByNr(tag) : nullptr;
}

int TEditCfg::VisibleButtons() const {
    int n = 0;
    for (QToolButton* b : buttons_)
        if (!b->isHidden()) ++n;
    return n;
}

void TEditCfg::SetMachineDef(TMaschDef* def) {
    def_ = def;
    Setup(false);
}

void TEditCfg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    leaving_ = false;
    Guarded("EditCfgShow", false, [this] {
        // with direct tool use every change goes out at once: "Beenden" saves and activates
        BtnActivate->setVisible(TOOLUSEDIRECT <= 0);
        BtnSave->setVisible(TOOLUSEDIRECT <= 0);
        if (tabSet_->count() > 0 && tabSet_->currentIndex() != 0)
            tabSet_->setCurrentIndex(0);
        else
            ShowPage(0);
        const QSignalBlocker block(BtnDispPlaceNr);
        BtnDispPlaceNr->setChecked(SystemRec.DispPlaceNr);
        if (def_ && !def_->LoadFault().empty()) ShowError(def_->LoadFault());
    });
}

void TEditCfg::Setup(bool reload) {
    if (!def_) return;
    if (reload) def_->Reload();
    RebuildDisplay();
    {
        const QSignalBlocker block(tabSet_);
        while (tabSet_->count() > 0) tabSet_->removeTab(0);
        if (TToolList* list = def_->ToolList())
            for (int i = 0; i < list->PageCount(); ++i) tabSet_->addTab(Q(list->GetPage(i)->Caption));
        tabSet_->setCurrentIndex(-1);
    }
    // the pages' captions from the tool file are shown in the station's language
    if (translator_) translator_->Translate();
    LoadConfiguration(def_->ToolLoadingPath());
    if (tabSet_->count() > 0) {
        const QSignalBlocker block(tabSet_);
        tabSet_->setCurrentIndex(0);
    }
    ShowPage(0);
}

void TEditCfg::RebuildDisplay() {
    const int row = LstConfig->currentRow();
    selected_ = nullptr;
    displayList_.Clear();
    dispPlaces_.clear();
    bounds_ = TFRect{{0, 0, 0}, {1, 1, 0}};
    if (!def_) return;
    for (int h = 1; h <= def_->HeadCount(); ++h) {
        THeadDef* head = def_->HeadByNr(h);
        if (!head || !head->IsEnabled() || head->Image.empty()) continue;
        TPicture image = head->GetImage();
        if (!image) continue;
        auto k = std::make_shared<TKontur>();
        image->AssignTo(k.get());
        for (TElement* e = k->Head(); e; e = e->Next()) e->Color = clNone;
        k->Rotate({0, 0, 0}, head->GetDispPositionC() * GradPi);
        k->MoveDelta(head->GetDispPosition());
        k->GetMinMax();
        Widen(bounds_, k->Min);
        Widen(bounds_, k->Max);
        displayList_.Add(std::make_unique<TDispContour>(k));
    }
    if (def_->MinP.x != def_->MaxP.x && def_->MinP.y != def_->MaxP.y) {
        const Extended sx = def_->AxisX < 0 ? -1 : 1, sy = def_->AxisY < 0 ? -1 : 1;
        const TVektor a{def_->MinP.x * sx, def_->MinP.y * sy, 0}, b{def_->MaxP.x * sx, def_->MinP.y * sy, 0};
        const TVektor c{def_->MaxP.x * sx, def_->MaxP.y * sy, 0}, d{def_->MinP.x * sx, def_->MaxP.y * sy, 0};
        displayList_.Add(std::make_unique<TDispLine>(a, b));
        displayList_.Add(std::make_unique<TDispLine>(b, c));
        displayList_.Add(std::make_unique<TDispLine>(c, d));
        displayList_.Add(std::make_unique<TDispLine>(d, a));
    }
    for (int n = 1; n <= def_->PlaceCount(); ++n) {
        TPlaceDef* p = def_->PlaceByNr(n);
        if (!p || !p->IsEnabled()) continue;
        Widen(bounds_, p->GetDispPosition());
        auto disp = std::make_unique<TDispPlace>(this, p);
        dispPlaces_.push_back(disp.get());
        displayList_.Add(std::move(disp));
    }
    full_ = bounds_;
    ScaleFRect(full_, kViewMargin);
    view_->SetFullRect(full_);
    view_->ZoomFull();
    FillPlaceList();
    if (row >= 0 && row < LstConfig->count()) LstConfig->setCurrentRow(row);
}

void TEditCfg::RecalcAllBounds() {
    for (TDispPlace* d : dispPlaces_) d->RecalcBounds();
}

TDispPlace* TEditCfg::DispOf(const TPlaceDef* place) const {
    for (TDispPlace* d : dispPlaces_)
        if (d->Place == place) return d;
    return nullptr;
}

void TEditCfg::LoadConfiguration(const std::string& fileName) {
    configName_ = fileName;
    if (def_ && !fileName.empty()) def_->LoadToolLoading(fileName);
    RecalcAllBounds();
    FillPlaceList();
    RepaintPicture();
    ShowConfigName();
    // a loading just read is unchanged: nothing asks about it, and with direct
    // tool use "Beenden" takes it to the control all the same
    modified_ = false;
}

void TEditCfg::ShowConfigName() { LbAktConfig->setText(Q(configName_)); }

void TEditCfg::FillPlaceList() {
    const QSignalBlocker block(LstConfig);
    LstConfig->clear();
    for (TDispPlace* d : dispPlaces_) {
        auto* it = new QListWidgetItem(Q(PlaceListLine(*d->Place)));
        LstConfig->addItem(it);
        if (d->Place == selected_) LstConfig->setCurrentItem(it);
    }
}

TPlaceDef* TEditCfg::PlaceOfRow(int row) const {
    return (row >= 0 && row < int(dispPlaces_.size())) ? dispPlaces_[size_t(row)]->Place : nullptr;
}

void TEditCfg::SelectPlace(TPlaceDef* place) {
    selected_ = place;
    for (size_t i = 0; i < dispPlaces_.size(); ++i) dispPlaces_[i]->SetSelected(dispPlaces_[i]->Place == place);
    const QSignalBlocker block(LstConfig);
    int row = -1;
    for (size_t i = 0; i < dispPlaces_.size(); ++i)
        if (dispPlaces_[i]->Place == place) row = int(i);
    LstConfig->setCurrentRow(row);
    RepaintPicture();
}

bool TEditCfg::ShowPlaceNumbers() const { return BtnDispPlaceNr && BtnDispPlaceNr->isChecked(); }

void TEditCfg::RepaintPicture() {
    if (PaintBox1) PaintBox1->update();
}

int TEditCfg::CurrentPage() const { return tabSet_->currentIndex(); }

QPixmap TEditCfg::ToolGlyph(const TToolDef* tool) const {
    if (!tool || tool->Glyph.empty()) return {};
    return QPixmap::fromImage(ReadPicture(ResolvePath(MakeAbsolutePath(tool->Glyph, WkzBmpDir))));
}

bool TEditCfg::ShowPage(int index) {
    if (index < 0 || !def_ || !def_->ToolList()) return false;
    TPageDef* page = def_->ToolList()->GetPage(index);
    if (!page) return false;
    size_t b = 0;
    for (int32_t nr : page->Items) {
        if (b >= buttons_.size()) break;
        TToolDef* t = def_->ToolList()->ToolByNr(nr);
        if (!t) continue;
        QToolButton* btn = buttons_[b++];
        // a caption the language file knows ("Bohrer 8") is shown in the station's language
        btn->setText(Q(translator_ ? translator_->Tr(t->Caption) : t->Caption));
        btn->setToolTip(Q(t->Hint));
        const QPixmap glyph = ToolGlyph(t);
        btn->setIcon(glyph.isNull() ? QIcon() : QIcon(glyph));
        btn->setProperty("Tag", t->Number());
        btn->setVisible(true);
    }
    for (; b < buttons_.size(); ++b) {
        buttons_[b]->setIcon(QIcon());
        buttons_[b]->setText(QString());
        buttons_[b]->setProperty("Tag", 0);
        buttons_[b]->setVisible(false);
    }
    return true;
}

void TEditCfg::RefreshButtons() { ShowPage(CurrentPage() < 0 ? 0 : CurrentPage()); }

// --------------------------------------------------------------------- picture

void TEditCfg::DrawInto(TRealWorld& view) { displayList_.Draw(view); }

void TEditCfg::PicturePaint(QWidget* box) {
    view_->SetScreenRect({0, 0, std::max(1, box->width()), std::max(1, box->height())});
    QImage image(std::max(1, box->width()), std::max(1, box->height()), QImage::Format_RGB32);
    image.fill(ToQColor(Colors.BackGround));
    {
        TCanvas canvas(&image);
        view_->SetCanvas(&canvas);
        DrawInto(*view_);
        if (rubber_) {
            canvas.Pen = TPen{clBlack, 1, psSolid, pmNotXor};
            canvas.Brush.Style = bsClear;
            canvas.Rectangle(rubberStart_.x(), rubberStart_.y(), rubberNow_.x(), rubberNow_.y());
        }
        view_->SetCanvas(nullptr);
    }
    QPainter p(box);
    p.drawImage(0, 0, image);
}

TPlaceDef* TEditCfg::PlaceAtScreen(int x, int y) {
    view_->SetScreenRect({0, 0, std::max(1, PaintBox1->width()), std::max(1, PaintBox1->height())});
    for (TDispPlace* d : dispPlaces_)
        if (d->CheckPosition(*view_, x, y)) return d->Place;
    return nullptr;
}

void TEditCfg::PictureMouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers) {
    if (zoomMode_) {
        if (button == Qt::RightButton) {
            BtnZoomIn->setChecked(false);
        } else if (button == Qt::LeftButton) {
            rubber_ = true;
            rubberStart_ = rubberNow_ = QPoint(x, y);
        }
        return;
    }
    if (button == Qt::RightButton) {
        // the tool in hand is grabbed again
        if (toolInHand_ && ButtonTool(toolInHand_)) ToolButtonPressed(toolInHand_);
        return;
    }
    if (button != Qt::LeftButton) return;
    TPlaceDef* p = PlaceAtScreen(x, y);
    if (p) SelectPlace(p);
    pressPoint_ = QPoint(x, y);
    pressPlace_ = (p && p->Tool() && !afterDoubleClick_) ? p : nullptr;
    afterDoubleClick_ = false;
}

void TEditCfg::PictureMouseMove(int x, int y, Qt::MouseButtons buttons) {
    if (rubber_) {
        rubberNow_ = QPoint(x, y);
        RepaintPicture();
        return;
    }
    TVektor w;
    view_->ScreenToWorld(TPoint{x, y}, w);
    const Extended sx = def_ && def_->AxisX < 0 ? -1 : 1, sy = def_ && def_->AxisY < 0 ? -1 : 1;
    LbPosition->setText(Q(FormatFloat("###0.000", w.x * sx) + " : " + FormatFloat("###0.000", w.y * sy)));
    TPlaceDef* p = PlaceAtScreen(x, y);
    if (p) {
        std::string hint = "T" + std::to_string(p->GetToolPlaceNr());
        if (p->Tool()) hint += " " + p->Tool()->Hint;
        TRect r{};
        if (TDispPlace* d = DispOf(p)) view_->RectToScreen(d->Bounds, r);
        OrderInts(r.Left, r.Right);
        OrderInts(r.Top, r.Bottom);
        PaintBox1->setToolTip(Q(hint));
        QToolTip::showText(PaintBox1->mapToGlobal(QPoint(r.Right + 10, r.Top - 10)), Q(hint), PaintBox1);
    } else {
        PaintBox1->setToolTip(QString());
    }
    if ((buttons & Qt::LeftButton) && pressPlace_ &&
        (QPoint(x, y) - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        TPlaceDef* source = pressPlace_;
        pressPlace_ = nullptr;
        if (auto d = DragFromPlace(source)) StartDrag(std::move(d), PaintBox1);
    }
}

void TEditCfg::PictureMouseUp(int x, int y, Qt::MouseButton button) {
    pressPlace_ = nullptr;
    if (!rubber_ || button != Qt::LeftButton) return;
    rubber_ = false;
    ZoomToScreenRect(rubberStart_.x(), rubberStart_.y(), x, y);
}

void TEditCfg::ZoomToScreenRect(int x0, int y0, int x1, int y1) {
    if (std::abs(x1 - x0) > kMinZoomPixels || std::abs(y1 - y0) > kMinZoomPixels) {
        TVektor a, b;
        view_->ScreenToWorld(TPoint{x0, y0}, a);
        view_->ScreenToWorld(TPoint{x1, y1}, b);
        view_->ZoomRect(MakeFRect(a, b));
    }
    RepaintPicture();
}

void TEditCfg::SetZoomMode(bool on) {
    zoomMode_ = on;
    rubber_ = false;
    if (BtnZoomIn->isChecked() != on) BtnZoomIn->setChecked(on);
    PaintBox1->setCursor(on ? Qt::CrossCursor : Qt::ArrowCursor);
}

void TEditCfg::ZoomBack(bool full) {
    if (full)
        view_->ZoomFull();
    else
        view_->ZoomPrevious();
    RepaintPicture();
}

// --------------------------------------------------------------------- places

void TEditCfg::UnloadPlace(TPlaceDef* place, bool send) {
    if (!place) return;
    const bool had = place->Tool() != nullptr;
    place->SetTool(nullptr);
    if (had) modified_ = true;
    if (TDispPlace* d = DispOf(place)) d->RecalcBounds();
    FillPlaceList();
    RepaintPicture();
    if (send && had) SendPlace(place);
}

// The tool edited in its dialog (or by the tests' hook); true when taken.
bool TEditCfg::AskTool(TToolDef* tool) {
    if (EditToolHook) return EditToolHook(tool);
    TToolEdit dlg(this);
    dlg.LoadTool(tool);
    return dlg.exec() == QDialog::Accepted;
}

void TEditCfg::EditPlaceTool(TPlaceDef* place) {
    if (!place || !place->Tool()) return;
    TToolDef* tool = place->Tool();
    bool ok;
    {
        TViewedAtPlace at(tool, place);
        ok = AskTool(tool);
    }
    if (ok) {
        def_->ToolList()->SaveTool(tool);
        RecalcAllBounds();
        RefreshButtons();
        SendPlace(place);
    }
    FillPlaceList();
    RepaintPicture();
}

void TEditCfg::EditPlaceParameters(TPlaceDef* place) {
    if (!place || !serviceMode_) return;
    if (SinumerikMode && DdeManager()->GetAccessLevel() >= kMachineDataLevel) {
        ShowMessage(GetString("access_denied"));
        return;
    }
    bool ok;
    if (EditPlaceHook) {
        ok = EditPlaceHook(place);
    } else {
        TPlaceEdit dlg(this);
        ok = dlg.Execute(place);
    }
    if (ok) {
        if (TDispPlace* d = DispOf(place)) d->RecalcBounds();
        SendPlace(place);
    }
    FillPlaceList();
    RepaintPicture();
}

void TEditCfg::DoubleClickPlace(TPlaceDef* place) {
    if (!place) return;
    SelectPlace(place);
    if (ActParameter->isVisible())
        EditPlaceParameters(place);
    else
        EditPlaceTool(place);
}

void TEditCfg::ToggleServiceMode() {
    if (!SystemRec.PlaceEdit) return;
    serviceMode_ = !serviceMode_;
    ActParameter->setVisible(serviceMode_);
    BtnGlobalParams->setVisible(serviceMode_);
}

void TEditCfg::UpdatePopups() {
    const bool has = selected_ && selected_->Tool();
    ActChangePlace->setEnabled(has);
    ActFreePlace->setEnabled(has);
}

// --------------------------------------------------------------------- drag and drop

std::unique_ptr<TDragTool> TEditCfg::DragFromButton(QToolButton* button) {
    TToolDef* t = ButtonTool(button);
    if (!t) return nullptr;
    auto d = std::make_unique<TDragTool>();
    d->SourceButton = button;
    d->Tool = t;
    d->Sprite = button->icon().isNull() ? QPixmap() : button->icon().pixmap(button->iconSize());
    return d;
}

std::unique_ptr<TDragTool> TEditCfg::DragFromPlace(TPlaceDef* place) {
    if (!place || !place->Tool()) return nullptr;
    auto d = std::make_unique<TDragTool>();
    d->SourcePlace = place;
    d->Tool = place->Tool();
    d->Sprite = ToolGlyph(d->Tool);
    return d;
}

bool TEditCfg::AcceptsDrop(TDragTool& drag, TPlaceDef* target) {
    if (!target) {
        drag.Remove = true;
        return true;
    }
    drag.Remove = false;
    return !target->Tool() && target->AcceptsTool(drag.Tool);
}

void TEditCfg::DropOn(TDragTool& drag, TPlaceDef* target, bool ctrl) {
    if (!ctrl) {
        if (drag.SourcePlace && drag.SourcePlace->Tool()) {
            drag.SourcePlace->SetTool(nullptr);
            if (TDispPlace* d = DispOf(drag.SourcePlace)) d->RecalcBounds();
            modified_ = true;
        }
        if (drag.SourceButton) drag.SourceButton->setDown(false);
    }
    if (target) {
        SelectPlace(target);
        target->SetTool(drag.Tool);
        if (TDispPlace* d = DispOf(target)) d->RecalcBounds();
        modified_ = true;
        SendPlace(target);
    }
    FillPlaceList();
    RepaintPicture();
}

bool TEditCfg::AcceptsButtonDrop(const TDragTool& drag) const {
    if (!def_ || !def_->ToolList() || !drag.Tool) return false;
    const TPageDef* page = def_->ToolList()->GetPage(CurrentPage());
    return page && VisibleButtons() < MaxToolBtn();
}

void TEditCfg::DropOnButtons(TDragTool& drag) {
    if (drag.SourceButton) {
        drag.SourceButton->setDown(false);
        return;  // a button's own drag comes back
    }
    if (!AcceptsButtonDrop(drag)) return;
    auto copy = std::make_unique<TToolDef>();
    drag.Tool->AssignTo(*copy);
    def_->ToolList()->AddTool(std::move(copy), def_->ToolList()->GetPage(CurrentPage()));
    RefreshButtons();
}

void TEditCfg::ToolButtonPressed(QToolButton* b) {
    toolInHand_ = b;
    if (auto d = DragFromButton(b)) {
        b->setDown(true);
        StartDrag(std::move(d), b);
    }
}

void TEditCfg::StartDrag(std::unique_ptr<TDragTool> drag, QWidget* source) {
    auto* mime = new QMimeData;
    mime->setData(kToolMime, QByteArray::number(drag->Tool->Number()));
    auto* qdrag = new QDrag(source);
    qdrag->setMimeData(mime);
    if (!drag->Sprite.isNull()) {
        qdrag->setPixmap(drag->Sprite);
        qdrag->setHotSpot(QPoint(0, 0));  // the sprite's top-left at the mouse
    }
    QToolButton* button = drag->SourceButton;
    activeDrag_ = std::move(drag);
    qdrag->setDragCursor(UnloadCursor(), kUnloadAction);
    qdrag->exec(Qt::MoveAction | Qt::CopyAction | kUnloadAction, Qt::MoveAction);
    activeDrag_.reset();
    if (button) button->setDown(false);
}

void TEditCfg::DropOnRow(int row, bool ctrl) {
    if (!activeDrag_) return;
    TPlaceDef* target = PlaceOfRow(row);
    if (AcceptsDrop(*activeDrag_, target)) DropOn(*activeDrag_, target, ctrl);
}

// --------------------------------------------------------------------- tools on buttons

void TEditCfg::NewTool() {
    if (!def_ || !def_->ToolList()) return;
    TPageDef* page = def_->ToolList()->GetPage(CurrentPage());
    if (!page || VisibleButtons() >= MaxToolBtn()) return;
    auto tool = std::make_unique<TToolDef>();
    if (!AskTool(tool.get())) return;
    def_->ToolList()->AddTool(std::move(tool), page);
    RefreshButtons();
}

void TEditCfg::EditButtonTool(QToolButton* b) {
    TToolDef* t = ButtonTool(b);
    if (!t) return;
    if (!AskTool(t)) return;
    RefreshButtons();
    def_->ToolList()->SaveTool(t);
    RecalcAllBounds();
    FillPlaceList();
    RepaintPicture();
}

void TEditCfg::CopyTool(QToolButton* b) {
    TToolDef* t = ButtonTool(b);
    if (!t) return;
    clipboard_ = std::make_unique<TToolDef>();
    t->AssignTo(*clipboard_);
}

void TEditCfg::CutTool(QToolButton* b) {
    CopyTool(b);
    DeleteTool(b);
}

void TEditCfg::DeleteTool(QToolButton* b) {
    TToolDef* t = ButtonTool(b);
    if (!t) return;
    for (TDispPlace* d : dispPlaces_)
        if (d->Place->Tool() == t) modified_ = true;
    if (toolInHand_ == b) toolInHand_ = nullptr;
    def_->RemoveTool(t);
    RefreshButtons();
    RecalcAllBounds();
    FillPlaceList();
    RepaintPicture();
}

void TEditCfg::PasteTool() {
    if (!clipboard_ || !def_ || !def_->ToolList()) return;
    TPageDef* page = def_->ToolList()->GetPage(CurrentPage());
    if (!page || VisibleButtons() >= MaxToolBtn()) return;
    auto copy = std::make_unique<TToolDef>();
    clipboard_->AssignTo(*copy);
    def_->ToolList()->AddTool(std::move(copy), page);
    RefreshButtons();
}

// --------------------------------------------------------------------- pages

void TEditCfg::BeginPageEdit(int tab) {
    editedTab_ = tab < 0 ? -1 : tab;
    QRect r = tab >= 0 ? tabSet_->tabRect(tab) : QRect(tabSet_->count() > 0 ? tabSet_->tabRect(tabSet_->count() - 1).right() + 2 : 0, 0, 120, tabSet_->height());
    if (r.width() < 80) r.setWidth(80);
    selectPageEdit_->setGeometry(r);
    shownPageCaption_ = tab >= 0 ? tabSet_->tabText(tab) : QString();
    selectPageEdit_->setText(shownPageCaption_);
    selectPageEdit_->setVisible(true);
    selectPageEdit_->setFocus();
    selectPageEdit_->selectAll();
}

void TEditCfg::CommitPageEdit() {
    const int tab = editedTab_;
    if (tab == -2) return;
    editedTab_ = -2;
    selectPageEdit_->setVisible(false);
    if (!def_ || !def_->ToolList()) return;
    const std::string text = selectPageEdit_->text().trimmed().toStdString();
    if (tab == -1) {
        if (text.empty()) return;
        def_->ToolList()->AddPage(text);
        def_->SaveToolList();
        const QSignalBlocker block(tabSet_);
        tabSet_->addTab(Q(text));
        translator_->Translate();
        return;
    }
    TPageDef* page = def_->ToolList()->GetPage(tab);
    // the caption as shown, perhaps translated, is no new name
    if (!page || text.empty() || Q(text) == shownPageCaption_.trimmed() || text == page->Caption) return;
    page->Caption = text;
    tabSet_->setTabText(tab, Q(text));
    def_->SaveToolList();
    translator_->Translate();
}

// --------------------------------------------------------------------- files and sending

void TEditCfg::ShowMessage(const std::string& text) { ShowConfigMessage(text); }

void TEditCfg::ShowError(const std::string& text) { ShowConfigError(text); }

bool TEditCfg::SendPlace(TPlaceDef* place) {
    if (TOOLUSEDIRECT == 0 || !place || !def_) return true;
    if (AnyTableActiveOrRunning()) {
        ShowMessage(GetString("program_active"));
        return false;
    }
    THourGlass busy;
    if (def_->SaveAndTransmitPlace(place) != 0) {
        ShowError(def_->TransmissionErrorText(place->Number()));
        return false;
    }
    return true;
}

bool TEditCfg::Activate() {
    if (!def_) return false;
    if (AnyTableActiveOrRunning()) {
        ShowMessage(GetString("program_active"));
        return false;
    }
    THourGlass busy;
    const int r = def_->TransmitAllToolOffsets();
    if (r != 0) {
        ShowError(def_->TransmissionErrorText(r));
        return false;
    }
    return true;
}

bool TEditCfg::QuerySave() {
    if (!modified_) return true;
    const std::string text = GetString("config_not_saved") + "\n" + GetString("want_to_save");
    int answer;
    if (AskSaveHook) {
        answer = AskSaveHook(text);
    } else {
        // unasked (the station ends without boxes) it is No: nothing is saved that was not confirmed
        const auto b = ShowBox(this, TBoxKind::Question, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                               QMessageBox::NoButton, windowTitle());
        answer = b == QMessageBox::Yes ? 0 : b == QMessageBox::No ? 1 : 2;
    }
    if (answer == 2) return false;
    if (answer == 0) return TOOLUSEDIRECT > 0 ? SaveAndActivate() : SaveCurrent();
    return true;
}

void TEditCfg::NewConfiguration() {
    if (def_)
        for (int n = 1; n <= def_->PlaceCount(); ++n)
            if (TPlaceDef* p = def_->PlaceByNr(n)) p->SetTool(nullptr);
    configName_.clear();
    modified_ = false;
    RecalcAllBounds();
    FillPlaceList();
    RepaintPicture();
    ShowConfigName();
}

void TEditCfg::OpenConfiguration(const std::string& name) {
    const std::string file = ConfigFileName(name);
    // a file that is no loading of this machine is refused, and the one open stays
    if (const std::string fault = def_ ? def_->ToolLoadingFault(file) : std::string(); !fault.empty()) {
        ShowError(fault);
        return;
    }
    NewConfiguration();
    LoadConfiguration(file);
    AddRecent(file);
}

bool TEditCfg::SaveConfiguration(const std::string& name) {
    if (!def_ || name.empty()) return false;
    const std::string file = ConfigFileName(name);
    try {
        def_->SaveToolLoading(file);
    } catch (const std::exception& e) {
        // the loading stays modified, so leaving asks again
        ShowError(WriteFailureText(file, e.what()));  // the file named once, and why
        return false;
    }
    configName_ = file;
    modified_ = false;
    AddRecent(file);
    ShowConfigName();
    return true;
}

std::string TEditCfg::AskSaveName() {
    if (FileDialogHook) return FileDialogHook(configName_, true);
    // the tool loading is written with the extension ".BSL" (SaveToolLoading)
    return AskSaveFileName(this, Q(NcCfgPath.empty() ? ConfDir : NcCfgPath),
                           Q(GetString("configurations")) + " (*.BSL *.bsl)",
                           [](const std::string& chosen) { return ChangeFileExt(chosen, ".BSL"); })
        .toStdString();
}

bool TEditCfg::SaveCurrent() {
    std::string name = configName_;
    if (name.empty()) {
        name = AskSaveName();
        if (name.empty()) return false;
    }
    return SaveConfiguration(name);
}

bool TEditCfg::SaveAndActivate() { return SaveCurrent() && Activate(); }

void TEditCfg::AddRecent(const std::string& file) {
    // the file as it is spelt: opening it again finds this file
    AddRecentFile(Mru(), file);
    RebuildMruMenu();
}

const std::vector<std::string>& TEditCfg::RecentFiles() const { return Mru(); }

void TEditCfg::RebuildMruMenu() {
    for (QAction* a : mruActions_) {
        MenuFile->removeAction(a);
        a->deleteLater();
    }
    mruActions_.clear();
    QAction* before = MenuFile->actions().isEmpty() ? nullptr : MenuFile->actions().last();
    int n = 0;
    for (const std::string& f : Mru()) {
        auto* a = new QAction(QString("&%1 %2").arg(++n).arg(Q(f)), MenuFile);
        a->setProperty("kvNoTranslate", true);
        connect(a, &QAction::triggered, this, [this, f] {
            Guarded("MainMenuMRUClick", true, [this, f] {
                if (QuerySave()) OpenConfiguration(f);
            });
        });
        MenuFile->insertAction(before, a);
        mruActions_.push_back(a);
    }
}

void TEditCfg::GlobalParams() {
    if (!def_ || !serviceMode_) return;
    if (SinumerikMode && DdeManager()->GetAccessLevel() >= kMachineDataLevel) {
        ShowMessage(GetString("access_denied"));
        return;
    }
    if (!QuerySave()) return;
    SelectPlace(nullptr);
    const bool ok = EditGlobalParamsHook ? EditGlobalParamsHook(*def_) : EditGlobalParams(*def_, this);
    if (!ok) return;
    const std::string config = configName_;
    {
        THourGlass busy;
        if (AnyTableActiveOrRunning()) {
            // kept on disk; sent with the next activation
            def_->Save();
            ShowMessage(GetString("program_active"));
        } else {
            const int r = def_->TransmitMachineData();
            if (r != 0) ShowError(def_->TransmissionErrorText(r));
        }
    }
    Setup(true);
    LoadConfiguration(config);
}

bool TEditCfg::MayLeave() {
    if (!leaving_ && !QuerySave()) return false;
    leaving_ = true;
    return true;
}

bool TEditCfg::LeaveUnsaved() {
    const std::string text = GetStringOr("config_not_saved", "The configuration is not saved.") + "\n" +
                             GetStringOr("close_without_saving", "Close without saving?");
    return ShowBox(this, TBoxKind::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                   windowTitle()) == QMessageBox::Yes;
}

void TEditCfg::Exit() {
    int result = QDialog::Accepted;
    if (TOOLUSEDIRECT > 0 && !leaving_) {
        // every change went out at once: "Beenden" saves and activates, changed
        // or not; a loading that could not be saved is left only when the
        // operator says so
        if (SaveCurrent()) {
            Activate();
        } else {
            if (!LeaveUnsaved()) return;
            result = QDialog::Rejected;
        }
        leaving_ = true;
    } else if (!MayLeave()) {
        return;
    }
    SelectPlace(nullptr);
    done(result);
}

void TEditCfg::closeEvent(QCloseEvent* e) {
    bool ok = true;
    Guarded("EditCfgClose", true, [&] { ok = MayLeave(); });
    if (!ok) {
        e->ignore();
        return;
    }
    SelectPlace(nullptr);
    QDialog::closeEvent(e);  // rejects, without asking again
}

void TEditCfg::reject() {
    bool ok = true;
    Guarded("EditCfgClose", true, [&] { ok = MayLeave(); });
    if (!ok) return;
    SelectPlace(nullptr);
    QDialog::reject();
}

void TEditCfg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1 || e->key() == Qt::Key_F9) {
        e->accept();
        Guarded("EditCfgKey", true, [this] { Exit(); });
        return;
    }
    QDialog::keyPressEvent(e);
}

bool TEditCfg::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == LstConfig && type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        Guarded("EditCfgDel", true, [this] { UnloadPlace(selected_, false); });
        return true;
    }
    if (watched == LbPosition && type == QEvent::MouseButtonDblClick) {
        ToggleServiceMode();
        return true;
    }
    if (watched == LbAktConfig && type == QEvent::MouseButtonDblClick) {
        BtnOpen->click();
        return true;
    }
    if (watched == selectPageEdit_ && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape) {
            editedTab_ = -2;
            selectPageEdit_->setVisible(false);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --------------------------------------------------------------------- printing

void TEditCfg::PrintTo(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        throw EInOutError(GetStringOr("print_not_started", "The print job could not be started"));
    try {
        QFont courier(Q("Courier"), 10);
        courier.setStyleHint(QFont::TypeWriter);
        courier.setFixedPitch(true);
        painter.setFont(courier);
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        const QFontMetrics fm(courier, &printer);
        const int w = fm.averageCharWidth(), h = fm.height();
        const int left = int(std::nearbyint(double(w * Margin1.Left * 25.4L / 12)));
        const int right = int(std::nearbyint(double(w * Margin1.Right * 25.4L / 12)));
        const int top = int(std::nearbyint(double(h * Margin1.Top * 254 / 72)));
        const int bottom = int(std::nearbyint(double(h * Margin1.Bottom * 254 / 72)));
        const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
        const int pageW = page.width(), pageH = page.height();
        const int bottomLimit = pageH - bottom;

        QFont title(Q("Courier"), 14, QFont::Bold);
        title.setStyleHint(QFont::TypeWriter);
        painter.setFont(title);
        const QFontMetrics tm(title, &printer);
        int y = top;
        y += 2 * tm.height();  // two empty lines
        painter.drawText(left, y + tm.ascent(), Q(configName_));
        y += tm.height();
        painter.setFont(courier);

        // the picture below the title, keeping its aspect ratio
        TFRect full = bounds_;
        ScaleFRect(full, kViewMargin);
        const double fw = double(full.P1.x - full.P0.x), fh = double(full.P1.y - full.P0.y);
        int dw = pageW - left - right;
        int dh = fw > 0 ? int(dw * fh / fw) : 0;
        if (y + dh > bottomLimit) {
            dh = std::max(0, bottomLimit - y);
            dw = fh > 0 ? int(dh * fw / fh) : dw;
        }
        if (dw > 0 && dh > 0) {
            TRealWorld view;
            view.MirrorY = true;
            view.SetScreenRect({left, y, left + dw, y + dh});
            view.SetFullRect(full);
            TCanvas canvas(&painter);
            view.SetCanvas(&canvas);
            const TPlaceDef* keep = selected_;
            selected_ = nullptr;
            DrawInto(view);
            selected_ = const_cast<TPlaceDef*>(keep);
            view.SetCanvas(nullptr);
            y += dh;
        }
        painter.setFont(courier);
        painter.setPen(Qt::black);
        std::vector<std::string> items;
        for (TDispPlace* d : dispPlaces_) items.push_back(PlaceListLine(*d->Place));
        for (const std::string& line : TwoColumnLines(items)) {
            if (bottomLimit - y < 2 * h) {
                printer.newPage();
                y = 0;
            }
            painter.drawText(left, y + fm.ascent(), Q(line));
            y += h;
        }
        painter.end();
    } catch (...) {
        printer.abort();
        painter.end();
        throw;
    }
}

void TEditCfg::Print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() != QDialog::Accepted) return;
    PrintTo(printer);
}

// --------------------------------------------------------------------- the hook

void RunMachineConfigEditor(TMachine* machine) {
    if (!machine || !machine->Def()) return;
    if (AnyTableActiveOrRunning()) {
        ShowConfigMessage(GetString("program_active"));
        return;
    }
    int result = QDialog::Rejected;
    std::string config;
    {
        TEditCfg editor(QApplication::activeWindow());
        editor.SetMachineDef(machine->Def());
        if (TEditCfg::ExecHook) {
            result = TEditCfg::ExecHook(editor);
        } else {
            MakeMaximised(&editor);
            result = editor.exec();
        }
        config = editor.ConfigName();
    }
    if (result == QDialog::Accepted) {
        std::string name = ExtractFileName(config);
        name = name.substr(0, name.size() - ExtractFileExt(name).size());
        SystemRec.AktConfig = name;
        machine->SetConfig(config, false);
    }
    machine->NotifyChanged();
}

void InstallMachineConfigEditor() {
    MachineConfigEditHook = [](TMachine* machine) { RunMachineConfigEditor(machine); };
}

}  // namespace kv
