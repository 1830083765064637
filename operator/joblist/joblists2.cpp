// The job list: places, documents, the grid, the file selection, drag and
// drop, job files and the table picture.
#include "operator/joblist/joblists2.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "document/anschlag.h"
#include "document/placement.h"
#include "document/selkdocs.h"
#include "formkit/cursors.h"
#include "formkit/filedlg.h"
#include "formkit/maxform.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/classes.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/guarded.h"
#include "foundation/konturen.h"
#include "foundation/kv_common.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "machine/maschine.h"
#include "machine/simbase.h"
#include "operator/ddeprim.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/dconsolemodule.h"
#include "operator/fpdfhelp.h"
#include "operator/opcontrols.h"
#include "operator/plcdata.h"
#include "operator/timerpool.h"

namespace kv {

namespace {

constexpr const char* kUnit = "JobLists2";
constexpr const char* kDefaultHeader = ",Name,DX,DY,DZ,OX,OY,OZ,\"\xC2\xB1 X\",\"\xC2\xB1 Y\",   #,Info";
constexpr const char* kDefaultWidths = "30,100,54,54,54,54,54,54,30,30,30,173";
constexpr const char* kDragMime = "application/x-korvane-document";
// The table picture shows the table rectangle enlarged by this factor.
constexpr Extended kTableZoom = 1.25L;
// A point lies in a panel box when it is this close to it (mm).
constexpr Extended kBoxEps = 0.001L;
// The form's section in the global store's file.
constexpr const char* kStateSection = "TJobListForm";
// The smallest width of the info column (pixels).
constexpr int kMinInfoWidth = 40;
// Samples the columns must show in full: a length and a count.
constexpr const char* kLengthSample = "-88888.888";
constexpr const char* kCountSample = "8888";
// The grid's font grows with the screen height over this, up to kMaxGridScale.
constexpr double kDesignHeight = 768.0;
constexpr double kMaxGridScale = 1.5;

// The grid's columns: each at least its stored width and wide enough for its
// header and its values; the info column takes what the others leave.
void FitGridColumns(QTableWidget* grid, const std::array<int, kJobColumns>& stored) {
    if (!grid) return;
    const QFontMetrics fm(grid->font());
    const QFontMetrics hm(grid->horizontalHeader()->font());
    const int pad = 2 * fm.horizontalAdvance(QLatin1Char(' ')) + 8;
    int used = 0;
    for (int c = 0; c < jcInfo; ++c) {
        int w = stored[size_t(c)];
        if (QTableWidgetItem* h = grid->horizontalHeaderItem(c)) w = std::max(w, hm.horizontalAdvance(h->text()) + pad);
        if (c >= jcDX && c <= jcOZ) w = std::max(w, fm.horizontalAdvance(QLatin1String(kLengthSample)) + pad);
        if (c == jcCount) w = std::max(w, fm.horizontalAdvance(QLatin1String(kCountSample)) + pad);
        grid->setColumnWidth(c, w);
        used += w;
    }
    if (!grid->horizontalHeader()->stretchLastSection())
        grid->setColumnWidth(jcInfo, std::max(kMinInfoWidth, grid->viewport()->width() - used));
}

// Fits the columns again whenever the grid changes its size.
class TGridFitter : public QObject {
public:
    TGridFitter(QTableWidget* grid, const std::array<int, kJobColumns>& stored)
        : QObject(grid), grid_(grid), stored_(stored) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == grid_->viewport())
            Guarded("Grid", false, [this] { FitGridColumns(grid_, stored_); });
        return false;
    }

private:
    QTableWidget* grid_;
    const std::array<int, kJobColumns>& stored_;
};

// Stop marker: circle radius and cross half length in pixels.
constexpr int kMarkerRadius = 5;
constexpr int kMarkerCross = 6;

// The place a drag carries nothing in itself: the job list holds the document.
class TPaintBox : public QWidget {
public:
    using TPaint = std::function<void(QPainter&)>;
    explicit TPaintBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }
    TPaint OnPaint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (OnPaint) Guarded("PbPaint", false, [&] { OnPaint(p); });
    }
};

// A place marked to stay as it is (rows count from 1).
bool Kept(const std::vector<bool>& keep, int row) { return row >= 0 && size_t(row) < keep.size() && keep[size_t(row)]; }

// A message text, or the built-in text when the language file has none.
std::string TextOr(const char* key, const char* fallback) {
    const std::string t = GetString(key);
    return t.empty() || t == key ? std::string(fallback) : t;
}

// The panel's box at the stop, where the document draws it (its placement offset).
TFRect PlacedBox(const TEdgeRec& stop, TItemPanel& p) {
    TFRect box;
    box.P0 = PlacementOffset(stop.Pos, stop.EdgeX, stop.EdgeY, p.GetOX(), p.GetOY(), p.GetDX(), p.GetDY());
    box.P1 = Vektor(box.P0.x + p.GetDX(), box.P0.y + p.GetDY(), box.P0.z);
    NormalizeFRect(box);
    return box;
}

bool IsLdfExtension(const std::string& name) { return SameText(ExtractFileExt(name), ".ldf"); }

// The file list's mask: panel files, DXF drawings and AlphaCAM files.
bool ListedExtension(const std::string& name) {
    const std::string ext = UpperCase(ExtractFileExt(name));
    return ext == ".LDF" || ext == ".DXF" || ext == ".KRV";
}

std::string ShortName(const std::string& path) { return ChangeFileExt(ExtractFileName(path), ""); }

// Runs the closing step of an update bracket on every way out; while an
// exception passes, a failing close is dropped so that the first one arrives.
template <class F>
class TClose {
public:
    explicit TClose(F f) : f_(std::move(f)), unwinding_(std::uncaught_exceptions()) {}
    ~TClose() noexcept(false) {
        if (std::uncaught_exceptions() > unwinding_) {
            try {
                f_();
            } catch (...) {
            }
        } else {
            f_();
        }
    }
    TClose(const TClose&) = delete;
    TClose& operator=(const TClose&) = delete;

private:
    F f_;
    int unwinding_;
};

}  // namespace

// --- creation -----------------------------------------------------------------------------------

TJobListForm2::TJobListForm2(TConsoleModule* consoles, QWidget* parent)
    : TJobBaseForm2(parent),
      consoles_(consoles),
      view_(std::make_unique<TRealWorld>()),
      toolHead_(std::make_unique<TToolDraw>()),
      runPool_(std::make_unique<TTimerPool>()) {
    setWindowTitle("Jobliste");
    for (int k = 0; k <= 2; ++k) tableItems_[size_t(k)] = std::make_unique<TItemSimpleList>(this, k);
    view_->MirrorY = true;
    toolHead_->SetWorld(view_.get());
    BuildContent();
}

TJobListForm2::~TJobListForm2() {
    destroying_ = true;
    runPool_->RemoveAll();
    if (writeTimer_) writeTimer_->stop();
    ++updateLevel_;  // never closed: nothing regenerates while the list goes
    if (machineListener_) RemoveMachineChangeListener(MachineChangeMethod(this, &TJobListForm2::MachineChanged));
    if (consoles_ && consoles_->JobList() == this) consoles_->SetJobList(nullptr);
    SetTableStates(nullptr);
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetJobList() == this) {
        barcode->SetActive(false);
        barcode->SetJobList(nullptr);
    }
    Guarded("SaveTempJob", false, [this] { SaveTempJob(); });
    Guarded("SaveState", false, [this] { SaveState(); });
    current_ = dragDoc_ = nullptr;
    preview_.reset();
    for (TRow& r : rows_) {
        if (r.Doc) DetachDocument(r.Doc.get());
        r.Doc.reset();
    }
    rows_.clear();
}

void TJobListForm2::FormCreate() {
    // Soft keys: the first group's entries to their keys, entry 4 only in the second.
    for (int n : {1, 2, 3, 5, 6, 7, 8}) MapSoftKey(0, n, n);
    MapSoftKey(0, 4, 0);
    MapSoftKey(1, 4, 4);
    tempJobName_ = MakeAbsolutePath(Ini ? Ini->ReadString("Global", "TempJobName", "tempjob.kvj") : "tempjob.kvj",
                                    TempDir);
    const std::string log = Ini ? Ini->ReadString("Joblist", "LogFile", "") : std::string();
    logFileName_ = log.empty() ? std::string() : MakeAbsolutePath(log, BaseDir);
    SetGridHeader();
    ReadColumnWidths();
    if (TMachine* m = CurrentMachine())
        Guarded("AktConfig", false, [&] {
            GetAktConfig().LoadFromFile(MakeAbsolutePath(m->Kennung() + ".MD", ConfDir));
        });
    RebuildPlaces(false);
    AddMachineChangeListener(MachineChangeMethod(this, &TJobListForm2::MachineChanged));
    machineListener_ = true;
    if (!SetFolder(LdfDir)) SetFolder(GetExePath());
    TJobBaseForm2::FormCreate();
    // Another language: the grid's header comes from the language's texts, the station rebuilds Extras.
    Translator().OnTranslated = [this](const std::string&, bool ok) {
        if (!ok) return;
        Guarded("Translated", false, [this] {
            SetGridHeader();
            if (OnTranslatedHook) OnTranslatedHook();
        });
    };
    SetShowMessages(true);
    SetShowActualValues(true);
    SetupSoftKeys();
    optimizeTable_ = Ini && Ini->ReadBool("Joblist", "OptimizeTable", false);
    autoGenerate_ = !optimizeTable_;
    SetTablesCoupled(false);
    for (int t = 1; t <= 2; ++t) {
        SetTableActiveBit(t, false);
        SetProgramReady(t, false);
    }
    for (int row = 1; row <= GetPlaceCount(); ++row) SetStopSelected(Row(row).Place->Edge.Code, false);
    CurrentBarcodeModul()->SetJobList(this);
    // "Teil auflegen" goes to the barcode module unless the station says otherwise.
    if (!OnPlacePart) OnPlacePart = [this](const std::string& fileName) { PlacePartByBarcode(this, fileName); };
    SetTableStates(this);
    if (consoles_) {
        consoles_->SetJobList(this);
        consoles_->SetMode(traverseMode_);
    }
    // The job of the last run comes back: the temporary job survives a restart.
    Guarded("LoadTempJob", false, [this] { LoadTempJob(); });
    writeTimer_ = new QTimer(this);
    writeTimer_->setInterval(cWriteMs);
    QObject::connect(writeTimer_, &QTimer::timeout, this,
                     [this] { Guarded("WritePLCBytes", false, [this] { PLCWriteTick(); }); });
    writeTimer_->start();
}

void TJobListForm2::SetupSoftKeys() {
    auto key = [this](int n, const char* caption, std::function<void()> f) {
        TSoftKeyButton* b = SoftKeyByIndex(n);
        if (!b) return;
        b->setText(QString::fromUtf8(caption));
        QObject::connect(b, &QToolButton::clicked, this, [f, caption] { Guarded(caption, true, f); });
    };
    key(1, "Editor", [this] {
        if (OnShowEditor) OnShowEditor();
    });
    key(4, "Einrichten", [this] {
        if (OnShowManual) OnShowManual();
    });
    key(5, "Laser", [this] {
        if (CurrentZLaserModul()->GetConnected()) SetLaserMode(!projection_);
        else RequestLaserMode();
    });
    if (TSoftKeyButton* laser = SoftKeyByIndex(5)) {
        laser->OnRightClick = [] {
            Guarded("Laser", true, [] {
                std::shared_ptr<IZLaserModul> z = CurrentZLaserModul();
                if (z->GetConnected()) z->SendZD();
            });
        };
    }
    key(7, "Sauger", [this] { SetShowCupPositions(!showCups_); });
    // The run clocks sit on the table keys.
    for (int t = 1; t <= 2; ++t) {
        TSoftKeyButton* b = SoftKeyByIndex(t + 1);
        if (!b) continue;
        auto* clock = new QLabel("0:00", b);
        clock->setObjectName(t == 1 ? "LbRuntime1" : "LbRuntime2");
        clock->move(4, 2);
        clock->hide();
        lbRuntime_[size_t(t - 1)] = clock;
    }
}

// --- the operator bytes ----------------------------------------------------------------------------

void TJobListForm2::PLCWriteTick() {
    UpdateRunClocks();
    if (!logPending_.empty()) FlushLog();
    if (writeBlocked_) return;
    CheckOperatorEcho();
    if (OperatorChanged && WritePLCBytes()) OperatorChanged = false;
}

bool TJobListForm2::WritePLCBytes() {
    const std::array<uint8_t, 8> bytes = OperatorBytes();
    return DdeManager()->WriteDataBlock(std::span<const uint8_t>(bytes));
}

void TJobListForm2::SetWriteInterval(int ms) {
    if (writeTimer_) writeTimer_->setInterval(std::max(1, ms));
}

void TJobListForm2::BlockPLCWrite(bool block) {
    writeBlocked_ = block;
    if (!writeTimer_) return;
    if (block) writeTimer_->stop();
    else writeTimer_->start();
}

void TJobListForm2::DetachViews() { viewsDetached_ = true; }

void TJobListForm2::SetExitEnabled(bool enabled) {
    if (QAction* exit = findChild<QAction*>("MExit")) exit->setEnabled(enabled);
}

bool TJobListForm2::TableActiveOrRunning(int table) {
    if (table != 1 && table != 2) return false;
    return GetTableActive(table) || TableRunning(table);
}

// "Auf Tisch A läuft ein Programm." or "Tisch A ist aktiv."
std::string TJobListForm2::TableStateLine(int table) {
    const std::string name = table == 1 ? "A" : "D";
    const std::string key = TableRunning(table) ? "close_table_%s_running" : "close_table_%s_active";
    const char* builtIn = TableRunning(table) ? "Auf Tisch %s l\xC3\xA4uft ein Programm." : "Tisch %s ist aktiv.";
    const std::string line = GetString(key);
    try {
        return Format(line == key ? builtIn : line, {name});
    } catch (const EConvertError&) {
        return Format(builtIn, {name});
    }
}

bool TJobListForm2::ConfirmClose() {
    std::string tables;
    for (int t = 1; t <= 2; ++t)
        if (TableActiveOrRunning(t)) tables += TableStateLine(t) + "\n";
    if (tables.empty()) return true;
    const std::string ask = GetString("close_tables_off");
    return AskYesNo(tables + (ask == "close_tables_off"
                                  ? "Beim Beenden werden die Tische abgeschaltet, ein Teil in Arbeit wird nicht "
                                    "fertig. Trotzdem beenden?"
                                  : ask));
}

void TJobListForm2::SwitchTablesOff() {
    for (int t = 1; t <= 2; ++t) {
        SetTableActive(t, false);
        SetTableActiveBit(t, false);
        SetProgramReady(t, false);
    }
    for (int stop = 1; stop <= 16; ++stop) SetStopSelected(stop, false);
    SetTablesCoupled(false);
    OperatorChanged = true;
}

void TJobListForm2::BuildContent() {
    auto* area = JobArea();
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, area);
    layout->addWidget(splitter_);

    auto* left = new QSplitter(Qt::Vertical, splitter_);
    auto* pb = new TPaintBox(left);
    pb->setObjectName("PbMain");
    pb->setMinimumSize(200, 150);
    pb->setAcceptDrops(true);
    pb->setMouseTracking(false);
    pb->OnPaint = [this](QPainter& p) {
        const QImage img = RenderTable(pbMain_->width(), pbMain_->height());
        p.drawImage(0, 0, img);
    };
    pb->installEventFilter(this);
    pbMain_ = pb;

    pnlPlaceUse_ = new QWidget(left);
    pnlPlaceUse_->setObjectName("PnlPlaceUse");
    auto* pl = new QVBoxLayout(pnlPlaceUse_);
    pl->setContentsMargins(0, 0, 0, 0);
    grid_ = new QTableWidget(0, kJobColumns, pnlPlaceUse_);
    grid_->setObjectName("Grid");
    grid_->verticalHeader()->setVisible(false);
    // Read from a distance: the form's font, larger on a large screen; the rows
    // and columns follow the font.
    QFont gridFont = font();
    const QRect screen = AvailableScreenRect(this);
    if (!screen.isEmpty() && gridFont.pointSizeF() > 0)
        gridFont.setPointSizeF(gridFont.pointSizeF() * std::clamp(screen.height() / kDesignHeight, 1.0, kMaxGridScale));
    grid_->setFont(gridFont);
    grid_->horizontalHeader()->setFont(gridFont);
    grid_->verticalHeader()->setMinimumSectionSize(1);
    grid_->verticalHeader()->setDefaultSectionSize(std::max(19, QFontMetrics(gridFont).height() + 6));
    grid_->viewport()->installEventFilter(new TGridFitter(grid_, colWidths_));
    // the info column takes what the others leave, without a scroll bar
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setTabKeyNavigation(true);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAcceptDrops(true);
    grid_->viewport()->setAcceptDrops(true);
    grid_->viewport()->installEventFilter(this);
    grid_->installEventFilter(this);
    pl->addWidget(grid_);
    QObject::connect(grid_, &QTableWidget::itemChanged, [this](QTableWidgetItem* item) {
        if (gridEditing_ || !item) return;
        Guarded("Grid", true, [&] { ApplyGridEdit(item->row(), item->column()); });
    });
    QObject::connect(grid_, &QTableWidget::cellDoubleClicked, [this](int r, int c) {
        Guarded("Grid", true, [&] {
            if (c == jcMirrorX || c == jcMirrorY) ToggleMirror(c, r + 1);
        });
    });
    QObject::connect(grid_, &QTableWidget::currentCellChanged, [this](int r, int, int, int) {
        if (r >= 0 && r < GetPlaceCount()) SelectDocument(Row(r + 1).Doc.get());
    });

    pnlFileSelect_ = new QWidget(splitter_);
    pnlFileSelect_->setObjectName("PnlFileSelect");
    auto* fl = new QVBoxLayout(pnlFileSelect_);
    fl->setContentsMargins(0, 0, 0, 0);
    folderLabel_ = new QLabel(pnlFileSelect_);
    folderLabel_->setObjectName("DriveComboBox1");
    dirList_ = new QListWidget(pnlFileSelect_);
    dirList_->setObjectName("DirectoryListBox1");
    fileList_ = new QListWidget(pnlFileSelect_);
    fileList_->setObjectName("FileListBox1");
    // the job list starts the drag itself (with the drag document, after the threshold)
    fileList_->setDragEnabled(false);
    fileList_->viewport()->installEventFilter(this);
    auto* preview = new TPaintBox(pnlFileSelect_);
    preview->setObjectName("PbPreview");
    preview->setMinimumHeight(120);
    preview->OnPaint = [this](QPainter& p) {
        p.fillRect(pbPreview_->rect(), Qt::white);
        if (viewsDetached_ || !preview_ || preview_->AktFile().empty()) return;
        TCanvas c(&p);
        preview_->CalcScale();
        preview_->Draw(c, pbPreview_->width(), pbPreview_->height());
    };
    preview->installEventFilter(this);
    pnlFileSelect_->installEventFilter(this);
    pbPreview_ = preview;
    fl->addWidget(folderLabel_);
    fileSplitter_ = new QSplitter(Qt::Vertical, pnlFileSelect_);
    fileSplitter_->setObjectName("FileSplitter");
    fileSplitter_->setChildrenCollapsible(false);
    fileSplitter_->addWidget(dirList_);
    fileSplitter_->addWidget(fileList_);
    fileSplitter_->addWidget(pbPreview_);
    fileSplitter_->setStretchFactor(0, 1);
    fileSplitter_->setStretchFactor(1, 2);
    fileSplitter_->setStretchFactor(2, 2);
    fl->addWidget(fileSplitter_, 1);
    QObject::connect(dirList_, &QListWidget::itemActivated, [this](QListWidgetItem* item) {
        Guarded("DirectoryListBox1", true, [&] {
            SetFolder(QDir(QString::fromStdString(folder_)).absoluteFilePath(item->text()).toStdString());
        });
    });
    QObject::connect(fileList_, &QListWidget::currentTextChanged, [this](const QString& name) {
        Guarded("FileListBox1", false, [&] {
            if (!name.isEmpty() && !viewsDetached_) SelectFile(IncludeTrailingPathDelimiter(folder_) + name.toStdString());
        });
    });
    QObject::connect(fileList_, &QListWidget::itemDoubleClicked, [this](QListWidgetItem*) {
        Guarded("FileListBox1", true, [&] { EditDocument(preview_.get()); });
    });
    splitter_->setStretchFactor(0, 3);
    splitter_->setStretchFactor(1, 1);
    // the operator's own sizes replace the kept ones
    for (QSplitter* sp : {splitter_, fileSplitter_})
        QObject::connect(sp, &QSplitter::splitterMoved, [this](int, int) { pendingSizes_ = {-1, -1, -1}; });
    BuildMenus();
}

void TJobListForm2::BuildMenus() {
    if (QMenu* file = MenuOfGroup(1)) {
        QList<QAction*> own;
        auto add = [&](const char* text, std::function<void()> f) {
            QAction* a = new QAction(QString::fromUtf8(text), file);
            QObject::connect(a, &QAction::triggered, [f, text] { Guarded(text, true, f); });
            own << a;
        };
        add("Neu", [this] { ClearAll(AskToReplaceRunningJob()); });
        add("\xC3\x96" "ffnen", [this] { OpenDialog(); });
        add("Speichern", [this] {
            if (jobFileName_.empty())
                SaveAsDialog();
            else
                SaveJobFile(jobFileName_);
        });
        add("Speichern als", [this] { SaveAsDialog(); });
        fileMenu_ = file;
        // The list's own entries go before the base's (Exit stays last).
        QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
        file->insertActions(first, own);
        file->insertSeparator(first);
    }
    if (QMenu* view = MenuOfGroup(3)) {
        auto toggle = [&](const char* text, bool checked, std::function<void(bool)> f) {
            QAction* a = view->addAction(QString::fromUtf8(text));
            a->setCheckable(true);
            a->setChecked(checked);
            QObject::connect(a, &QAction::toggled, [f, text](bool on) { Guarded(text, true, [&] { f(on); }); });
            return a;
        };
        toggle("Platzbelegung", true, [this](bool on) { ShowPlaceUse(on); });
        toggle("Dateiauswahl", true, [this](bool on) { ShowFileSelection(on); });
        toggle("Werkzeugkopf", false, [this](bool on) { SetShowToolHead(on); });
        toggle("Raster", false, [this](bool on) { SetShowGrid(on); })->setObjectName("ActRaster");
        toggle("Sauger-Positionen", false, [this](bool on) { SetShowCupPositions(on); });
    }
    if (QMenu* opt = MenuOfGroup(4)) {
        QAction* lang = opt->addAction("Sprach-Editor");
        lang->setVisible(SystemRec.LangEdit);
        QObject::connect(lang, &QAction::triggered, [this] { Guarded("Sprach-Editor", true, [&] { Translator().EditTranslations(this); }); });
        QAction* gen = opt->addAction("Programme erzeugen");
        gen->setCheckable(true);
        gen->setChecked(true);
        QObject::connect(gen, &QAction::toggled, [this](bool on) { Guarded("Programme erzeugen", true, [&] { SetAutoGenerate(on); }); });
        actLaserMode_ = opt->addAction("Lasermode");
        actLaserMode_->setCheckable(true);
        actLaserMode_->setEnabled(false);
        QObject::connect(actLaserMode_, &QAction::triggered, [this](bool) {
            Guarded("Lasermode", true, [this] {
                if (CurrentZLaserModul()->GetConnected()) SetLaserMode(!projection_);
                else {
                    actLaserMode_->setChecked(projection_);
                    RequestLaserMode();
                }
            });
        });
        actBarcode_ = opt->addAction("Barcode-Scanner");
        actBarcode_->setCheckable(true);
        actBarcode_->setEnabled(false);
        QObject::connect(actBarcode_, &QAction::triggered,
                         [this](bool on) { Guarded("Barcode-Scanner", true, [&] { SetBarcodeReading(on); }); });
        // Support is the PLC's: the check follows its bit, the click asks for function 22.
        actSupport_ = opt->addAction(QString::fromUtf8("Unterst\xC3\xBCtzung"));
        actSupport_->setObjectName("ActSupport");
        actSupport_->setCheckable(true);
        QObject::connect(actSupport_, &QAction::triggered, [this](bool) {
            Guarded("Unterstuetzung", true, [this] {
                actSupport_->setChecked(GetPLCBit(109, 2));
                RequestFunction(22);
            });
        });
        QAction* optTable = opt->addAction("Tisch-Optimierung");
        optTable->setCheckable(true);
        QObject::connect(optTable, &QAction::toggled,
                         [this](bool on) { Guarded("Tisch-Optimierung", true, [&] { SetOptimizeTable(on); }); });
        QMenu* trav = opt->addMenu("Traversen-Automatik");
        trav->menuAction()->setVisible(false);
        int mode = 0;
        for (const char* text : {"Anschlag", "Tisch", "Maschine"}) {
            QAction* a = trav->addAction(text);
            QObject::connect(a, &QAction::triggered,
                             [this, mode] { Guarded("Traversen-Automatik", true, [&] { SetTraverseMode(mode); }); });
            ++mode;
        }
    }
    if (QMenu* cfg = MenuOfGroup(5)) {
        QAction* edit = cfg->addAction("AktConfig");
        QObject::connect(edit, &QAction::triggered,
                         [] { Guarded("AktConfig", true, [] { EditMachineConfig(CurrentMachine()); }); });
    }
    if (QMenu* help = MenuOfGroup(99)) {
        QAction* topics = help->addAction("Hilfethemen");
        QObject::connect(topics, &QAction::triggered,
                         [this] { Guarded("Hilfethemen", true, [this] { ShowHelpContents(); }); });
        QAction* info = help->addAction("Info");
        QObject::connect(info, &QAction::triggered, [this] { Guarded("Info", true, [this] { if (OnAbout) OnAbout(); }); });
    }
    if (QMenu* file = MenuOfGroup(1)) {
        QAction* first = file->actions().size() > 4 ? file->actions().at(4) : nullptr;
        QAction* backup = new QAction(QString::fromUtf8("Datensicherung"), file);
        QAction* restore = new QAction(QString::fromUtf8("Datenr\xC3\xBC" "cksicherung"), file);
        QObject::connect(backup, &QAction::triggered, [this] { Guarded("Datensicherung", true, [this] { if (OnBackup) OnBackup(); }); });
        QObject::connect(restore, &QAction::triggered, [this] { Guarded("Datenruecksicherung", true, [this] { if (OnRestore) OnRestore(); }); });
        file->insertActions(first, {backup, restore});
        // the recently used job files follow, before Exit
        recentSeparator_ = file->insertSeparator(first);
        recentSeparator_->setVisible(false);
    }
    // The "Bearbeiten" menu of the base has no entries in the job list.
    if (QMenu* edit = MenuOfGroup(2)) edit->menuAction()->setVisible(!edit->actions().isEmpty());
    // "Teil auflegen": the file of the preview as if its code had been scanned.
    fileList_->setContextMenuPolicy(Qt::ActionsContextMenu);
    QAction* place = new QAction("Teil auflegen", fileList_);
    fileList_->addAction(place);
    QObject::connect(place, &QAction::triggered, [this] {
        Guarded("Teil auflegen", true, [this] {
            if (OnPlacePart && preview_ && !preview_->AktFile().empty()) OnPlacePart(preview_->AktFile());
        });
    });
}

void TJobListForm2::SetGridHeader() {
    std::string text = GetString("grid_head_line");
    if (text.empty() || text == "grid_head_line") text = kDefaultHeader;
    TStringList l;
    l.SetCommaText(text);
    QStringList labels;
    const std::string unit = g_LengUnit.GetUnitName();
    for (int c = 0; c < kJobColumns; ++c) {
        std::string h = c < l.Count() ? l[c] : std::string();
        if (c >= jcDX && c <= jcOZ) {
            const size_t at = h.find(" [");
            if (at != std::string::npos) h.erase(at);
            h += " [" + unit + "]";
        }
        labels << QString::fromStdString(h);
    }
    grid_->setHorizontalHeaderLabels(labels);
}

void TJobListForm2::ReadColumnWidths() {
    TStringList l;
    l.SetCommaText(Ini ? Ini->ReadString("JobList", "ColWidth", kDefaultWidths) : std::string(kDefaultWidths));
    TStringList def;
    def.SetCommaText(kDefaultWidths);
    for (int c = 0; c < kJobColumns; ++c) {
        int32_t w = 0;
        if (c < l.Count() && TryStrToInt(Trim(l[c]), w) && w >= 0)
            colWidths_[size_t(c)] = w;
        else if (colWidths_[size_t(c)] == 0)
            colWidths_[size_t(c)] = StrToIntDef(def[c], 30);
    }
    FitGridColumns(grid_, colWidths_);
}

void TJobListForm2::ResizeGrid() {
    const int n = GetPlaceCount();
    gridEditing_ = true;
    grid_->setRowCount(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < kJobColumns; ++c)
            if (!grid_->item(r, c)) {
                auto* item = new QTableWidgetItem;
                if (c == jcPlace) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                grid_->setItem(r, c, item);
            }
    gridEditing_ = false;
    // every row and the header in full (20 * n + 23 at the designed row height of 19)
    const int rows = n * (grid_->verticalHeader()->defaultSectionSize() + 1) +
                     grid_->horizontalHeader()->sizeHint().height() + 2 * grid_->frameWidth() + 2;
    pnlPlaceUse_->setMinimumHeight(rows);
    pnlPlaceUse_->setMaximumHeight(rows + 40);
}

void TJobListForm2::changeEvent(QEvent* e) {
    TJobBaseForm2::changeEvent(e);
    // Every activation reads the file list again (the selected file stays when it still exists).
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && fileList_)
        Guarded("Activate", false, [this] { RefreshFileList(); });
}

void TJobListForm2::showEvent(QShowEvent* e) {
    TJobBaseForm2::showEvent(e);
    if (!shown_) {
        shown_ = true;
        Guarded("FormShow", false, [this] {
            CurrentBarcodeModul()->Startup();
            CurrentZLaserModul()->Startup();
            std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
            if (actBarcode_) {
                actBarcode_->setEnabled(barcode->GetConnected());
                actBarcode_->setChecked(barcode->GetActive());
            }
            SetupLaserMode();
        });
        // the kept panel sizes, once the window has its size
        QTimer::singleShot(0, this, [this] {
            if (pendingSizes_[0] >= 0 || pendingSizes_[1] >= 0 || pendingSizes_[2] >= 0) ApplyPanelSizes();
        });
    }
    Guarded("FormShow", false, [this] {
        RefreshFileList();
        // the info column takes what the others leave
        FitGridColumns(grid_, colWidths_);
    });
}

// --- places -----------------------------------------------------------------------------------------

void TJobListForm2::CheckRow(int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size()))
        throw EAssertionFailed(kUnit, __LINE__, "no place " + std::to_string(row));
}

TJobListForm2::TRow& TJobListForm2::Row(int row) {
    CheckRow(row);
    return rows_[static_cast<size_t>(row - 1)];
}

TAnschlag* TJobListForm2::GetPlace(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Place.get();
}

TSelkDoc* TJobListForm2::GetDocument(int32_t row) {
    if (row < 1 || row > GetPlaceCount()) return nullptr;
    return Row(row).Doc.get();
}

int TJobListForm2::TableOf(int row) {
    TAnschlag* p = GetPlace(row);
    return p ? p->Edge.Group : 0;
}

bool TJobListForm2::GetTableActive(int32_t table) { return TSoftKeyForm2::GetTableActive(table); }
void TJobListForm2::SetTableActive(int32_t table, bool active) { TSoftKeyForm2::SetTableActive(table, active); }

bool TJobListForm2::GetMirrorX(int32_t row) { return Row(row).Place->MirrorX; }
bool TJobListForm2::GetMirrorY(int32_t row) { return Row(row).Place->MirrorY; }

void TJobListForm2::SetMirrorX(int32_t row, bool value) {
    TRow& r = Row(row);
    r.Place->MirrorX = value;
    if (r.Doc) r.Doc->SetPosMirrorX(value);
    if (!gridEditing_) SetGridCell(row, jcMirrorX, value ? "x" : "");
}

void TJobListForm2::SetMirrorY(int32_t row, bool value) {
    TRow& r = Row(row);
    r.Place->MirrorY = value;
    if (r.Doc) r.Doc->SetPosMirrorY(value);
    if (!gridEditing_) SetGridCell(row, jcMirrorY, value ? "x" : "");
}

int32_t TJobListForm2::GetCount(int row) { return Row(row).Place->Anzahl; }

void TJobListForm2::SetCount(int row, int32_t count) {
    TRow& r = Row(row);
    // An empty place never carries a count: a finished signal would count it down.
    r.Place->Anzahl = r.Doc ? std::max<int32_t>(0, count) : 0;
    if (!gridEditing_) SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
}

void TJobListForm2::SetGridCell(int row, int col, const std::string& text) {
    if (row < 1 || row > grid_->rowCount()) return;
    QTableWidgetItem* item = grid_->item(row - 1, col);
    if (!item) return;
    const bool was = gridEditing_;
    gridEditing_ = true;
    item->setText(QString::fromStdString(text));
    gridEditing_ = was;
}

std::string TJobListForm2::CellText(int col, int row) const {
    if (row < 1 || row > grid_->rowCount() || col < 0 || col >= kJobColumns) return std::string();
    QTableWidgetItem* item = grid_->item(row - 1, col);
    return item ? item->text().toStdString() : std::string();
}

void TJobListForm2::SetPlaceCount(int n) {
    n = std::max(0, n);
    while (GetPlaceCount() > n) {
        SetDocument(GetPlaceCount(), nullptr);
        rows_.pop_back();
    }
    rows_.resize(static_cast<size_t>(n));
    ResizeGrid();
}

void TJobListForm2::SetPlace(int row, std::unique_ptr<TAnschlag> place) {
    TRow& r = Row(row);
    if (place.get() == r.Place.get()) return;
    SetDocument(row, nullptr);
    r.Place = std::move(place);
    if (!r.Place) return;
    SetGridCell(row, jcPlace, r.Place->Edge.Name);
    SetGridCell(row, jcMirrorX, r.Place->MirrorX ? "x" : "");
    SetGridCell(row, jcMirrorY, r.Place->MirrorY ? "x" : "");
    SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
}

void TJobListForm2::ClearAll(const std::vector<bool>& keep) {
    BeginUpdate();
    TClose b([this] { EndUpdate(); });
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (!Kept(keep, row)) SetDocument(row, nullptr);
    jobFileName_.clear();
}

// What the control reported is read now, not with the next sample: a part it
// finished a moment ago still counts on the places it was sent for.
void TJobListForm2::CatchUpWithControl() {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (auto* link = dynamic_cast<TDdeManagerPrim*>(DdeManager().get())) link->DdeTimerTimer();
    SampleTick();
}

// The control runs the program it was sent: the places it was sent for must
// keep their panels and counts, or its finished parts go uncounted and
// unlogged (or onto another job's count).
std::vector<bool> TJobListForm2::AskToReplaceRunningJob() {
    std::string tables;
    for (int t = 1; t <= 2; ++t)
        if (GetTableActive(t)) tables += TableStateLine(t) + "\n";
    std::vector<bool> keep(size_t(GetPlaceCount() + 1), false);
    if (tables.empty()) return keep;
    const bool replace = AskYesNo(
        tables + TextOr("job_replace_tables_off",
                        "Die Jobliste ersetzt auch die Pl\xC3\xA4tze dieser Tische; sie werden dazu abgeschaltet, "
                        "ein Teil in Arbeit wird nicht fertig. Ersetzen? (Nein: ihre Pl\xC3\xA4tze bleiben, wie sie sind)"));
    if (replace) {
        CatchUpWithControl();
        for (int t = 1; t <= 2; ++t)
            if (GetTableActive(t)) SetTableActive(t, false);
        // the PLC hears it before the places change
        PLCWriteTick();
    }
    // the places as they are after the question (a table may have gone off meanwhile)
    keep.assign(size_t(GetPlaceCount() + 1), false);
    for (int row = 1; row <= GetPlaceCount(); ++row) keep[size_t(row)] = !CanEditPlace(row);
    return keep;
}

void TJobListForm2::MachineChanged(TMachine* machine) {
    if (machine != CurrentMachine() || destroying_) return;
    Guarded("MachineChanged", false, [this] { RebuildPlaces(true); });
}

void TJobListForm2::DoMetatisch(int n, bool value) {
    TJobBaseForm2::DoMetatisch(n, value);
    Guarded("DoMetatisch", false, [this] { RebuildPlaces(false); });
}

void TJobListForm2::RebuildPlaces(bool keepJob) {
    if (keepJob) SaveTempJob();
    ClearAll();
    TMachine* m = CurrentMachine();
    std::vector<TEdgeRec> stops;
    tableRect_ = TFRect{};
    if (m && m->Def()) {
        TMaschDef& def = *m->Def();
        if (QMenu* cfg = MenuOfGroup(5))
            cfg->setTitle(QString::fromStdString("\"" + UpperCase(ShortName(m->GetToolLoadingFile())) + "\""));
        toolHead_->SetMachine(m);
        if (QAction* a = findChild<QAction*>("ActRaster")) a->setVisible(GridDefined());
        TFRect r{def.MinP, def.MaxP};
        NormalizeFRect(r);
        auto extend = [&](const TVektor& p) {
            r.P0.x = std::min(r.P0.x, p.x);
            r.P0.y = std::min(r.P0.y, p.y);
            r.P1.x = std::max(r.P1.x, p.x);
            r.P1.y = std::max(r.P1.y, p.y);
        };
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            extend(field.Min);
            extend(field.Max);
        }
        for (int e = 1; e <= def.EdgeCount(); ++e) {
            const TEdgeRec stop = def.GetEdge(e);
            if (!stop.Enabled) continue;
            const int group = stop.Group;
            const bool meta = (group == 1 || group == 2) && MetaTableMode(group);
            if (stop.Mode != (meta ? 1 : 0)) continue;
            stops.push_back(stop);
            extend(stop.Pos);
        }
        tableRect_ = r;
    } else {
        toolHead_->SetMachine(nullptr);
    }
    SetPlaceCount(static_cast<int>(stops.size()));
    for (size_t i = 0; i < stops.size(); ++i) SetPlace(static_cast<int>(i + 1), std::make_unique<TAnschlag>(stops[i]));
    if (consoles_) Guarded("LoadConfiguration", false, [this] { consoles_->LoadConfiguration(); });
    ZoomTable();
    if (keepJob) LoadTempJob();
    Repaint();
}

void TJobListForm2::ZoomTable() {
    TFRect r = tableRect_;
    if (IsNull(r.P1.x - r.P0.x) || IsNull(r.P1.y - r.P0.y)) return;
    ScaleFRect(r, kTableZoom);
    try {
        view_->SetFullRect(r);
        view_->ZoomFull();
    } catch (const ERealWorldError&) {
        // a table too small to show keeps the previous zoom
    }
}

bool TJobListForm2::CanEditPlace(int row) {
    const int t = TableOf(row);
    if (t == 1 || t == 2) {
        if (GetTableActive(t)) return false;
        if (IsCombined() && GetTableActive(3 - t)) return false;
    }
    return true;
}

// --- documents ------------------------------------------------------------------------------

void TJobListForm2::AttachDocument(TSelkDoc* doc) {
    doc->OnDisplayChanged = [this](TObject*) { Repaint(); };
    doc->OnCalcScale = [this](TObject*, TRealWorld& view, const TFRect&) {
        view.MirrorY = view_->MirrorY;
        view.SetScreenSize(std::max(1, view_->GetWidth()), std::max(1, view_->GetHeight()));
        view.SetFullRect(view_->FullRect);
        view.SetWorldRect(view_->WorldRect);
    };
}

void TJobListForm2::DetachDocument(TSelkDoc* doc) {
    doc->OnDisplayChanged = nullptr;
    doc->OnCalcScale = nullptr;
    doc->OnGetGeneratorItem = nullptr;
    doc->OnNCCodeChanged = nullptr;
    doc->OnNotifyGeneration = nullptr;
    doc->OnPanelChanged = nullptr;
    doc->OnNCInvalid = nullptr;
}

TSelkDoc* TJobListForm2::LoadDocument(const std::string& fileName) {
    auto doc = std::make_unique<TSelkDoc>();
    AttachDocument(doc.get());
    std::string name = DefaultExtension(fileName, "ldf");
    if (!FileExistsResolved(name) && !IsLdfExtension(fileName)) name = fileName + ".ldf";
    try {
        doc->LoadFromFile(ResolvePath(name));
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: ") + name + ": " + e.what());
    }
    if (doc->AktFile().empty()) {
        DetachDocument(doc.get());
        Report(GetString("file_not_found") + ": " + name);
        return nullptr;
    }
    return doc.release();
}

void TJobListForm2::DeleteLastNcFile(TSelkDoc* doc) {
    if (!doc || !doc->Machine()) return;
    const std::string last = doc->LastNcTextName();
    if (last.empty()) return;
    try {
        DeleteFileIfExists(ResolvePath(last));
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: ") + e.what());
    }
}

TItemBase* TJobListForm2::GeneratorItem(TSelkDoc* doc) {
    if (!doc) return nullptr;
    // With table optimisation one program covers every panel of the table.
    if (optimizeTable_) {
        const int t = IsCombined() ? 0 : TableOf(doc->Tag);
        if (t >= 0 && t <= 2) return tableItems_[size_t(t)].get();
    }
    return doc->ItemPlatte();
}

void TJobListForm2::DocumentPanelChanged(TSelkDoc* doc) {
    if (destroying_) return;
    WriteCupPositions();
}

void TJobListForm2::DocumentGeneration(TSelkDoc* doc, bool value) {
    if (destroying_) return;
    if (optimizeTable_ && !value && doc) {
        const int k = IsCombined() ? 0 : TableOf(doc->Tag);
        if (k >= 0 && k <= 2) {
            // Only a generation that wrote every operation stands for the table's
            // optimisation file.
            const std::string nc = doc->LastNcTextName();
            optProblem_[size_t(k)] = IncompleteText(doc);
            const bool ok = optProblem_[size_t(k)].empty() && !nc.empty() && FileExists(ResolvePath(nc)) &&
                            CopyFileKeepDate(ResolvePath(nc), OptimizationFile(k)) == 0;
            optDone_[size_t(k)] = ok;
            if (!ok) Report(NotSentText(OptimizationFile(k), optProblem_[size_t(k)]));
            if (GetAktConfig().GetBit(7)) cupLines_[size_t(k)] = doc->SaugerPosProg();
        }
    }
    bool generating = false;
    for (TRow& r : rows_)
        if (r.Doc && r.Doc->Generating()) generating = true;
    // Editor, set-up and configuration wait while a program is generated.
    for (int key : {4}) {
        if (TSoftKeyButton* b = SoftKeyByIndex(key)) b->setEnabled(!generating);
    }
    if (QMenu* cfg = MenuOfGroup(5)) cfg->setEnabled(!generating);
}

void TJobListForm2::SetDocument(int32_t row, TSelkDoc* doc) {
    TRow& r = Row(row);
    if (doc == r.Doc.get()) return;
    BeginUpdate();
    TClose bracket([this] { EndUpdate(); });
    MarkForRegeneration(TableOf(row));
    if (r.Doc) {
        TSelkDoc* old = r.Doc.get();
        if (current_ == old) current_ = nullptr;
        if (dragDoc_ == old) dragDoc_ = nullptr;
        DetachDocument(old);
        DeleteLastNcFile(old);
        r.Doc.reset();
    }
    if (!doc) {
        UpdateRow(row);
        SetCount(row, 0);
        WriteCupPositions();
        Repaint();
        return;
    }
    const int from = doc->Tag;
    if (from > 0 && from != row && from <= GetPlaceCount() && Row(from).Doc.get() == doc) {
        // The document moves: its count goes with it.
        Row(from).Doc.release();
        UpdateRow(from);
        const int32_t count = Row(from).Place->Anzahl;
        Row(from).Place->Anzahl = 0;
        SetGridCell(from, jcCount, "0");
        r.Doc.reset(doc);
        r.Place->Anzahl = count;
        DeleteLastNcFile(doc);
        MarkForRegeneration(TableOf(from));
    } else {
        r.Doc.reset(doc);
    }
    const TAnschlag& place = *r.Place;
    doc->BeginUpdate();
    {
        TClose docBracket([doc] { doc->EndUpdate(); });
        AttachDocument(doc);
        doc->SetShowTraverse(false);
        doc->SetShowSauger(!(consoles_ && consoles_->StaticCups()));
        doc->SetAnschlag(place.Edge.Id);
        doc->SetPosPoint(place.Edge.Pos);
        doc->SetPosEdgeX(place.Edge.EdgeX);
        doc->SetPosEdgeY(place.Edge.EdgeY);
        doc->SetPosMirrorX(place.MirrorX);
        doc->SetPosMirrorY(place.MirrorY);
        doc->SetPosUseIt(true);
        const std::string folder = LdfDir.empty() ? std::string() : IncludeTrailingPathDelimiter(LdfDir);
        doc->SetNCFileName(folder + "Prg" + place.Edge.Name + ".SPF");
        doc->Tag = row;
        doc->OnGetGeneratorItem = [this](TSelkDoc* d) { return GeneratorItem(d); };
        doc->OnNCCodeChanged = [this](TObject* s) {
            auto* d = static_cast<TSelkDoc*>(s);
            if (TMachine* m = d->Machine()) {
                try {
                    m->SaveProgram();
                } catch (const std::exception& e) {
                    Report(e.what());
                }
            }
            Repaint();
        };
        doc->OnNotifyGeneration = [this](TObject* s, bool v) { DocumentGeneration(static_cast<TSelkDoc*>(s), v); };
        doc->OnPanelChanged = [this](TObject* s) { DocumentPanelChanged(static_cast<TSelkDoc*>(s)); };
        doc->OnNCInvalid = [this](TObject*) { Repaint(); };
        doc->SetAutoGenerate(optimizeTable_ ? false : autoGenerate_);
    }
    UpdateRow(row);
}

void TJobListForm2::UpdateRow(int row) {
    TRow& r = Row(row);
    const bool was = gridEditing_;
    gridEditing_ = true;
    if (r.Doc && r.Doc->ItemPanel()) {
        TItemPanel& p = *r.Doc->ItemPanel();
        SetGridCell(row, jcName, ShortName(r.Doc->AktFile()));
        const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
        for (int i = 0; i < 6; ++i) SetGridCell(row, jcDX + i, g_LengUnit.FormatLength(v[i]));
        SetGridCell(row, jcInfo, r.Doc->ItemPlatte() ? r.Doc->ItemPlatte()->ShortComment() : std::string());
    } else {
        for (int c = jcName; c <= jcOZ; ++c) SetGridCell(row, c, "");
        SetGridCell(row, jcInfo, "");
    }
    SetGridCell(row, jcMirrorX, r.Place->MirrorX ? "x" : "");
    SetGridCell(row, jcMirrorY, r.Place->MirrorY ? "x" : "");
    SetGridCell(row, jcCount, std::to_string(r.Place->Anzahl));
    gridEditing_ = was;
}

// --- grid edits ----------------------------------------------------------------------------------

void TJobListForm2::ApplyGridEdit(int gridRow, int gridCol) {
    const std::string text = CellText(gridCol, gridRow + 1);
    SetCellText(gridCol, gridRow + 1, text);
}

void TJobListForm2::SetCellText(int col, int row, const std::string& text) {
    if (row < 1 || row > GetPlaceCount() || col <= 0 || col >= kJobColumns) return;
    if (!CanEditPlace(row)) {
        UpdateRow(row);
        return;
    }
    TRow& r = Row(row);
    switch (col) {
        case jcName: {
            const std::string name = Trim(text);
            if (name.empty()) return;
            combinedBefore_ = IsCombined();
            std::string file = name;
            if (IsRelativePath(file) && !folder_.empty()) file = IncludeTrailingPathDelimiter(folder_) + file;
            TSelkDoc* doc = LoadDocument(file);
            SetDocument(row, doc);
            if (!doc) UpdateRow(row);
            CheckCombined(row);
            return;
        }
        case jcDX:
        case jcDY:
        case jcDZ:
        case jcOX:
        case jcOY:
        case jcOZ: {
            if (!r.Doc || !r.Doc->ItemPanel()) {
                UpdateRow(row);
                return;
            }
            Extended v = 0;
            std::string t = Trim(text);
            std::replace(t.begin(), t.end(), LocalDecimalSeparator(), '.');
            // beyond double's range a size would be saved as "INF": as not parsed
            const double mm = TryStrToFloat(t, v) ? static_cast<double>(v * g_LengUnit.GetFactor()) : NAN;
            if (!std::isfinite(mm)) {
                SetGridCell(row, col, "");
                return;
            }
            if (col == jcDX || col == jcOX) combinedBefore_ = IsCombined();
            TItemPanel& p = *r.Doc->ItemPanel();
            switch (col) {
                case jcDX: p.SetDX(mm); break;
                case jcDY: p.SetDY(mm); break;
                case jcDZ: p.SetDZ(mm); break;
                case jcOX: p.SetOX(mm); break;
                case jcOY: p.SetOY(mm); break;
                default: p.SetOZ(mm); break;
            }
            r.Doc->PanelChanged();
            SetGridCell(row, col, g_LengUnit.FormatLength(mm));
            if (col == jcDX || col == jcOX) CheckCombined(row);
            return;
        }
        case jcInfo:
            if (r.Doc && r.Doc->ItemPlatte()) {
                r.Doc->ItemPlatte()->SetShortComment(text);
                SetGridCell(row, jcInfo, text);
            } else {
                UpdateRow(row);
            }
            return;
        case jcMirrorX:
            SetMirrorX(row, !Trim(text).empty());
            return;
        case jcMirrorY:
            SetMirrorY(row, !Trim(text).empty());
            return;
        case jcCount: {
            int32_t n = r.Place->Anzahl;
            TryStrToInt(Trim(text), n);
            SetCount(row, n);
            return;
        }
        default:
            return;
    }
}

void TJobListForm2::DeleteRowDocument(int row) {
    if (row < 1 || row > GetPlaceCount() || !CanEditPlace(row)) return;
    SetDocument(row, nullptr);
}

void TJobListForm2::ToggleMirror(int col, int row) {
    if (row < 1 || row > GetPlaceCount() || !CanEditPlace(row)) return;
    grid_->closePersistentEditor(grid_->item(row - 1, col));
    if (col == jcMirrorX)
        SetMirrorX(row, !GetMirrorX(row));
    else if (col == jcMirrorY)
        SetMirrorY(row, !GetMirrorY(row));
}

// --- job files ------------------------------------------------------------------------------------

void TJobListForm2::SaveJobList(TStringList& lines) {
    lines.Clear();
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TRow& r = Row(row);
        std::vector<std::string> f(kJobFields);
        f[0] = std::to_string(row);
        if (r.Doc && r.Doc->ItemPanel()) {
            TItemPanel& p = *r.Doc->ItemPanel();
            f[1] = r.Doc->AktFile();
            const Extended v[6] = {p.GetDX(), p.GetDY(), p.GetDZ(), p.GetOX(), p.GetOY(), p.GetOZ()};
            for (int i = 0; i < 6; ++i) f[size_t(2 + i)] = JobNumber(v[i]);
            f[11] = r.Doc->ItemPlatte() ? r.Doc->ItemPlatte()->ShortComment() : std::string();
        }
        f[8] = r.Place->MirrorX ? "1" : "0";
        f[9] = r.Place->MirrorY ? "1" : "0";
        f[10] = std::to_string(r.Place->Anzahl);
        lines.Add(JobCommaText(f));
    }
}

std::string TJobListForm2::ResolveJobPath(const std::string& path, std::string& problem) const {
    // A job file names panels of the panel folder only (a file of another
    // folder, an absolute name elsewhere or ".." are refused).
    try {
        const std::string inside = PathInside(path, LdfDir);
        const std::string resolved = ResolvePath(inside);
        if (!FileExists(resolved)) {
            problem = path;
            return std::string();
        }
        return resolved;
    } catch (const std::exception&) {
        problem = path + " (outside " + LdfDir + ")";
        return std::string();
    }
}

void TJobListForm2::LoadJobList(const TStringList& lines, const std::vector<bool>& keep) {
    lastReport_.clear();
    BeginUpdate();
    TClose bracket([this] { EndUpdate(); });
    ClearAll(keep);
    std::vector<std::string> missing, refused;
    int row = 0;
    for (int i = 0; i < lines.Count() && row < GetPlaceCount(); ++i) {
        ++row;
        if (Kept(keep, row)) continue;
        const std::string where = "line " + IntToStr(i + 1) + ": ";
        const TJobLine line = ReadJobLine(lines[i]);
        for (const std::string& p : line.Problems) refused.push_back(where + p);
        TSelkDoc* doc = nullptr;
        if (!line.Path.empty()) {
            std::string problem;
            const std::string file = ResolveJobPath(line.Path, problem);
            if (!file.empty()) doc = LoadDocument(file);
            if (!doc) missing.push_back(where + (problem.empty() ? line.Path : problem));
        }
        // A panel that cannot take the line's sizes (too many holes, say) leaves
        // its place empty, as a missing file does; the other lines still load.
        try {
            if (doc && doc->ItemPanel() && doc->ItemPlatte()) {
                doc->BeginUpdate();
                TClose b([doc] { doc->EndUpdate(); });
                ApplyJobLine(*doc->ItemPlatte(), line);
            }
            SetDocument(row, doc);
        } catch (const Exception& e) {
            refused.push_back(where + e.what());
            try {
                if (Row(row).Doc.get() == doc) SetDocument(row, nullptr);
                else delete doc;
            } catch (const Exception& again) {
                WriteExceptLog(std::string("Job list: ") + again.what());
            }
        }
        if (line.MirrorX) SetMirrorX(row, *line.MirrorX != 0);
        if (line.MirrorY) SetMirrorY(row, *line.MirrorY != 0);
        if (line.Count) SetCount(row, *line.Count);
        UpdateRow(row);
    }
    if (std::find(keep.begin(), keep.end(), true) == keep.end()) {
        MarkForRegeneration(0);
    } else {
        // a kept table runs the program it has
        for (int r = 1; r <= GetPlaceCount(); ++r)
            if (!Kept(keep, r) && (TableOf(r) == 1 || TableOf(r) == 2)) MarkForRegeneration(TableOf(r));
    }
    std::string text;
    if (!missing.empty()) text = GetString("file_not_found");
    for (const std::string& m : missing) text += (text.empty() ? "" : "; ") + m;
    for (const std::string& r : refused) text += (text.empty() ? "" : "; ") + r;
    if (!text.empty()) {
        lastReport_ = text;
        Report(text);
    }
}

bool TJobListForm2::WriteJobLines(const std::string& fileName) {
    TStringList lines;
    SaveJobList(lines);
    lines.SaveToFile(fileName);
    return true;
}

bool TJobListForm2::SaveJobFile(const std::string& fileName) {
    WriteJobLines(fileName);
    AddRecent(fileName);
    return true;
}

namespace {
// A job line is a few hundred bytes and a table a few hundred places: a file
// above this is no job list, and is refused before it is read.
constexpr int64_t kMaxJobFileBytes = int64_t(1) << 20;
}  // namespace

bool TJobListForm2::LoadJobFile(const std::string& fileName) {
    TStringList lines;
    try {
        lines.LoadFromFile(ResolvePath(fileName), kMaxJobFileBytes);
    } catch (const EFileTooLarge& e) {
        lastReport_ = e.what();
        Report(lastReport_);  // the list loaded before stays
        return false;
    }
    LoadJobList(lines, AskToReplaceRunningJob());
    AddRecent(fileName);
    return true;
}

void TJobListForm2::SaveTempJob() {
    if (tempJobName_.empty()) return;
    try {
        WriteJobLines(tempJobName_);
    } catch (const std::exception& e) {
        WriteExceptLog(std::string("Job list: temporary job: ") + e.what());
    }
}

void TJobListForm2::LoadTempJob() {
    if (tempJobName_.empty() || !FileExistsResolved(tempJobName_)) return;
    TStringList lines;
    try {
        lines.LoadFromFile(ResolvePath(tempJobName_), kMaxJobFileBytes);
    } catch (const EFileTooLarge& e) {
        Report(e.what());
        return;
    }
    LoadJobList(lines);
}

void TJobListForm2::AddRecent(const std::string& fileName) {
    AddRecentFile(recent_, fileName);
    RebuildRecentMenu();
    if (TCustomIniFile* ini = StateIni ? StateIni() : nullptr) WriteRecentFiles(*ini, kStateSection, recent_);
}

void TJobListForm2::RebuildRecentMenu() {
    if (!fileMenu_) return;
    for (QAction* a : recentActions_) {
        fileMenu_->removeAction(a);
        delete a;
    }
    recentActions_.clear();
    if (recentSeparator_) recentSeparator_->setVisible(!recent_.empty());
    QList<QAction*> items;
    for (size_t i = 0; i < recent_.size(); ++i) {
        const std::string f = recent_[i];
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(f)), fileMenu_);
        a->setObjectName(QStringLiteral("MRU%1").arg(i + 1));
        a->setProperty("kvNoTranslate", true);
        QObject::connect(a, &QAction::triggered, [this, f] {
            Guarded("MainMenuMRU", true, [this, f] {
                if (!FileExistsResolved(f)) {
                    Report(TextOr("file_not_found", "Datei nicht gefunden") + ": " + f);
                    return;
                }
                LoadJobFile(f);
            });
        });
        items << a;
        recentActions_.push_back(a);
    }
    // before the separator that leads to Exit
    const QList<QAction*> all = fileMenu_->actions();
    const int at = recentSeparator_ ? int(all.indexOf(recentSeparator_)) : -1;
    QAction* before = at >= 0 && at + 1 < all.size() ? all.at(at + 1) : nullptr;
    fileMenu_->insertActions(before, items);
}

// --- form state ----------------------------------------------------------------------------------

// Before the window shows, the sizes it will take.
int TJobListForm2::DirListHeight() const {
    return !isVisible() && pendingSizes_[0] >= 0 ? pendingSizes_[0] : dirList_->height();
}
int TJobListForm2::FileSelectWidth() const {
    return !isVisible() && pendingSizes_[1] >= 0 ? pendingSizes_[1] : pnlFileSelect_->width();
}
int TJobListForm2::FileViewHeight() const {
    return !isVisible() && pendingSizes_[2] >= 0 ? pendingSizes_[2] : pbPreview_->height();
}

void TJobListForm2::SetPanelSizes(int dirListHeight, int fileSelectWidth, int fileViewHeight) {
    pendingSizes_ = {dirListHeight, fileSelectWidth, fileViewHeight};
    if (isVisible()) ApplyPanelSizes();
}

// The kept sizes hold while the window finds its size (until the operator
// moves a splitter himself).
void TJobListForm2::ApplyPanelSizes() {
    if (applyingSizes_) return;
    applyingSizes_ = true;
    TClose reset([this] { applyingSizes_ = false; });
    const auto sizes = pendingSizes_;
    if (sizes[1] > 0 && splitter_->sizes().size() == 2) {
        const int total = splitter_->sizes()[0] + splitter_->sizes()[1];
        const int w = std::min(sizes[1], std::max(0, total - 50));
        splitter_->setSizes({total - w, w});
    }
    const QList<int> v = fileSplitter_->sizes();
    if (v.size() == 3 && (sizes[0] > 0 || sizes[2] > 0)) {
        const int total = v[0] + v[1] + v[2];
        int dir = sizes[0] > 0 ? sizes[0] : v[0];
        int view = sizes[2] > 0 ? sizes[2] : v[2];
        // the file list keeps a few lines
        const int spare = total - 40;
        if (dir + view > spare && dir + view > 0) {
            dir = dir * spare / (dir + view);
            view = spare - dir;
        }
        fileSplitter_->setSizes({std::max(1, dir), std::max(1, total - dir - view), std::max(1, view)});
    }
}

void TJobListForm2::LoadState() {
    TCustomIniFile* ini = StateIni ? StateIni() : nullptr;
    if (!ini) return;
    recent_.clear();
    for (const std::string& f : ReadRecentFiles(*ini, kStateSection))
        if (std::find(recent_.begin(), recent_.end(), f) == recent_.end()) recent_.push_back(f);
    RebuildRecentMenu();
    SetPanelSizes(ini->ReadInteger(kStateSection, "PnlDirList.Height", -1),
                  ini->ReadInteger(kStateSection, "PnlFileSelect.Width", -1),
                  ini->ReadInteger(kStateSection, "PnlFileView.Height", -1));
}

void TJobListForm2::SaveState() {
    TCustomIniFile* ini = StateIni ? StateIni() : nullptr;
    if (!ini) return;
    WriteRecentFiles(*ini, kStateSection, recent_);
    // sizes of panels never shown are not known: the stored ones stay
    if (!shown_ && pendingSizes_[0] < 0 && pendingSizes_[1] < 0 && pendingSizes_[2] < 0) return;
    ini->WriteInteger(kStateSection, "PnlDirList.Height", DirListHeight());
    ini->WriteInteger(kStateSection, "PnlFileSelect.Width", FileSelectWidth());
    ini->WriteInteger(kStateSection, "PnlFileView.Height", FileViewHeight());
}

// --- help -------------------------------------------------------------------------------------------

void TJobListForm2::ShowHelpContents() {
    const std::string failure = ShowApplicationHelp(intptr_t(winId()));
    if (!failure.empty()) Report(failure);
}

void TJobListForm2::DoSupport(bool value) {
    TJobBaseForm2::DoSupport(value);
    if (actSupport_) actSupport_->setChecked(value);
}

void TJobListForm2::Report(const std::string& text) {
    ShowNotice(text);
    try {
        WriteExceptLog("Job list: " + text);
    } catch (const std::exception&) {
        // the message line still shows it
    }
}

// --- update bracket and regeneration ------------------------------------------------------------

void TJobListForm2::BeginUpdate() { ++updateLevel_; }

void TJobListForm2::EndUpdate() {
    if (updateLevel_ <= 0) return;
    if (--updateLevel_ == 0 && !destroying_) Regenerate();
}

void TJobListForm2::MarkForRegeneration(int table) {
    if ((table == 1 || table == 2) && !IsCombined()) {
        regen_[table - 1] = true;
    } else {
        regen_[0] = regen_[1] = true;
    }
}

std::string TJobListForm2::OptimizationFile(int index) const {
    return MakeAbsolutePath("Opt" + std::to_string(index) + ".SPF", TempDir);
}

void TJobListForm2::Regenerate() {
    const bool combined = IsCombined();
    auto writeRet = [this](int index) {
        try {
            // An optimisation file that already says "RET" is not written again.
            const std::string file = OptimizationFile(index);
            std::string now;
            optDone_[size_t(index)] = false;
            optProblem_[size_t(index)].clear();
            if (FileExists(file) && ReadFileBytes(file, now) && now == "RET\r\n") return;
            WriteFileAtomic(file, "RET\r\n");
        } catch (const std::exception& e) {
            WriteExceptLog(std::string("Job list: ") + e.what());
        }
    };
    if (!regen_[0] && !regen_[1]) return;
    if (combined) {
        writeRet(1);
        writeRet(2);
    } else {
        writeRet(0);
    }
    for (int t = 1; t <= 2; ++t) {
        if (!regen_[t - 1] && !combined) continue;
        writeRet(t);
        if (optimizeTable_)
            for (int row = 1; row <= GetPlaceCount(); ++row)
                if (TSelkDoc* d = GetDocument(row); d && TableOf(row) == t) d->GenerateProgram();
        regen_[t - 1] = false;
    }
}

bool TJobListForm2::PanelSpansFields(int row, TSelkDoc* doc) {
    TMachine* m = CurrentMachine();
    if (!doc || !m || !m->Def() || !doc->ItemPanel()) return false;
    try {
        TMaschDef& def = *m->Def();
        TItemPanel& p = *doc->ItemPanel();
        std::string fields = Trim(p.Felder() ? p.Felder()->GetValue() : std::string());
        if (!fields.empty() && fields != "0") {
            int count = 0;
            for (int f = 1; f <= 4; ++f) {
                const std::string name = def.GetField(f).Name;
                if (name.empty()) continue;
                bool found = false;
                for (size_t at; (at = fields.find(name)) != std::string::npos;) {
                    fields.erase(at, name.size());
                    found = true;
                }
                if (found) ++count;
            }
            return count > 1;
        }
        const Extended x0 = doc->CalcOffset().x, x1 = x0 + p.GetDX();
        const int table = TableOf(row);
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            if (field.Name.empty() || f == table) continue;
            const Extended a = std::min(field.Min.x, field.Max.x), b = std::max(field.Min.x, field.Max.x);
            if (x0 < b && x1 > a) return true;
        }
    } catch (const std::exception&) {
        return false;
    }
    return false;
}

bool TJobListForm2::IsCombined() {
    if (GetPLCBit(109, 5)) return true;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (PanelSpansFields(row, GetDocument(row))) return true;
    return false;
}

void TJobListForm2::CheckCombined(int row) {
    const bool flag = GetPLCBit(109, 5) || PanelSpansFields(row, GetDocument(row));
    if (flag != combinedBefore_) MarkForRegeneration(0);
    const int t = TableOf(row);
    if (flag && (t == 1 || t == 2)) SetTableActive(3 - t, false);
}

// --- options ---------------------------------------------------------------------------------------

void TJobListForm2::SetAutoGenerate(bool on) {
    autoGenerate_ = on && !optimizeTable_;
    for (TRow& r : rows_)
        if (r.Doc) r.Doc->SetAutoGenerate(autoGenerate_);
}

void TJobListForm2::SetOptimizeTable(bool on) {
    BeginUpdate();
    TClose b([this] { EndUpdate(); });
    const bool gen = autoGenerate_ || optimizeTable_;
    SetAutoGenerate(false);
    optimizeTable_ = on;
    if (Ini) Ini->WriteBool("Joblist", "OptimizeTable", on);
    SetAutoGenerate(gen);
    if (on) MarkForRegeneration(0);
}

void TJobListForm2::SetShowCupPositions(bool on) {
    showCups_ = on;
    Repaint();
}

void TJobListForm2::SetShowGrid(bool on) {
    showGrid_ = on;
    Repaint();
}

bool TJobListForm2::GridDefined() const {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return false;
    const TGridRec& g = m->Def()->Grid();
    return g.RefEdge > 0 && g.DistX != 0 && g.DistY != 0 && g.P1.x != g.P2.x && g.P1.y != g.P2.y;
}

void TJobListForm2::SetShowToolHead(bool on) {
    if (on == showToolHead_) return;
    showToolHead_ = on;
    // The head is drawn with the picture; its own counter only says whether.
    if (on)
        toolHead_->EndUpdate();
    else
        toolHead_->BeginUpdate();
    Repaint();
}

void TJobListForm2::SetTraverseMode(int mode) {
    traverseMode_ = mode;
    if (consoles_) consoles_->SetMode(mode);
    WriteCupPositions();
}


void TJobListForm2::SetData(int32_t channel, const std::string& text) {
    TJobBaseForm2::SetData(channel, text);
    if (!showToolHead_ || destroying_) return;
    const TActualValues& v = Values();
    TMachine* m = CurrentMachine();
    if ((channel == 2 || channel == 33) && m && v.T > 0 && v.D > 0 && (v.T != headTool_ || v.D != headEdge_)) {
        headTool_ = v.T;
        headEdge_ = v.D;
        TToolPlaceRec rec;
        m->ToolByIdEdge(v.T, v.D, rec);
        toolHead_->SetTool(rec.PlaceNr, rec.Tooltype, std::abs(rec.Direction), rec.Diameter, rec.Length, rec.Correction,
                           nullptr);
        toolHead_->SetOffsetMode(true);
        Repaint();
    } else if (channel >= 27 && channel <= 30) {
        const TVektor p{v.MksPos[0], v.MksPos[1], v.MksPos[2]};
        const bool moved = !(p == toolHead_->GetToolPosition());
        const bool turned = toolHead_->AngleChanges(v.MksPos[3]);
        if (!moved && !turned) return;
        toolHead_->BeginUpdate();
        toolHead_->SetPosition(p);
        toolHead_->SetAngle(v.MksPos[3]);
        toolHead_->EndUpdate();
        Repaint();
    }
}

void TJobListForm2::DoUnitChanged() {
    TJobBaseForm2::DoUnitChanged();
    if (!grid_) return;
    SetGridHeader();
    FitGridColumns(grid_, colWidths_);
    for (int row = 1; row <= GetPlaceCount(); ++row) UpdateRow(row);
}

// --- the table picture ----------------------------------------------------------------------------

bool TJobListForm2::PanelBox(int row, TFRect& box) {
    TSelkDoc* doc = GetDocument(row);
    if (!doc || !doc->ItemPanel()) return false;
    box = PlacedBox(Row(row).Place->Edge, *doc->ItemPanel());
    return true;
}

int TJobListForm2::PlaceAtPoint(const TVektor& p) {
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        TFRect box;
        if (PanelBox(row, box) && InRect(p, box.P0, box.P1, kBoxEps)) return row;
    }
    return 0;
}

int TJobListForm2::NearestPlace(const TVektor& p) {
    if (GetPlaceCount() == 0 || !InRect(p, tableRect_.P0, tableRect_.P1, kBoxEps)) return 0;
    int best = 0;
    Extended bestDist = 0;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        const Extended d = Abstand(p, Row(row).Place->Edge.Pos);
        if (best == 0 || d < bestDist) {
            best = row;
            bestDist = d;
        }
    }
    return best;
}

void TJobListForm2::SelectDocument(TSelkDoc* doc) {
    if (doc == current_) return;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(false);
    current_ = doc;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(true);
    if (current_ && current_->Tag >= 1 && current_->Tag <= GetPlaceCount())
        grid_->setCurrentCell(current_->Tag - 1, grid_->currentColumn() < 0 ? jcName : grid_->currentColumn());
    Repaint();
}

void TJobListForm2::BeginDragPreview() { dragDoc_ = preview_ && !preview_->AktFile().empty() ? preview_.get() : nullptr; }

void TJobListForm2::BeginDragPlaced(TSelkDoc* doc) {
    dragDoc_ = nullptr;
    if (!doc || doc->Tag < 1 || doc->Tag > GetPlaceCount() || GetDocument(doc->Tag) != doc) return;
    if (CanEditPlace(doc->Tag)) dragDoc_ = doc;
}

int TJobListForm2::DragTarget(const TVektor& p) {
    if (!dragDoc_) return -1;
    const int row = NearestPlace(p);
    if (row == 0) return dragDoc_ == preview_.get() ? -1 : 0;
    return CanEditPlace(row) ? row : -1;
}

int TJobListForm2::DragTargetRow(int row) {
    if (!dragDoc_ || row <= 0 || row > GetPlaceCount()) return -1;
    return CanEditPlace(row) ? row : -1;
}

bool TJobListForm2::DragCanLand(Qt::DropActions actions) {
    if (!dragDoc_) return false;
    if (dragDoc_ != preview_.get() && (actions & Qt::LinkAction)) return true;
    for (int row = 1; row <= GetPlaceCount(); ++row)
        if (DragTargetRow(row) > 0) return true;
    return false;
}

void TJobListForm2::SetDragHighlight(int row) {
    if (row == dragHighlight_) return;
    dragHighlight_ = row;
    Repaint();
}

void TJobListForm2::DropOnPlace(int row) {
    TSelkDoc* doc = dragDoc_;
    if (!doc) return;
    if (row <= 0) {
        if (doc != preview_.get() && doc->Tag >= 1 && GetDocument(doc->Tag) == doc && CanEditPlace(doc->Tag))
            SetDocument(doc->Tag, nullptr);
        EndDrag();
        return;
    }
    if (row > GetPlaceCount() || !CanEditPlace(row)) {
        EndDrag();
        return;
    }
    combinedBefore_ = IsCombined();
    if (doc == preview_.get()) {
        // The preview is taken over; a new preview shows the same file.
        std::unique_ptr<TSelkDoc> taken = std::move(preview_);
        const std::string file = taken->AktFile();
        AttachDocument(taken.get());
        taken->Tag = 0;
        SelectFile(file);
        SetDocument(row, taken.release());
    } else {
        SetDocument(row, doc);
    }
    CheckCombined(row);
    EndDrag();
}

void TJobListForm2::EndDrag() {
    dragDoc_ = nullptr;
    dragHighlight_ = 0;
    Repaint();
}

QImage TJobListForm2::RenderTable(int width, int height) {
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    img.fill(ToQColor(Colors.BackGround));
    TCanvas canvas(&img);
    PaintTable(canvas, img.width(), img.height());
    return img;
}

void TJobListForm2::PaintTable(TCanvas& canvas, int width, int height) {
    TRealWorld& v = *view_;
    v.SetCanvas(&canvas);
    struct Reset {
        TRealWorld& v;
        ~Reset() { v.SetCanvas(nullptr); }
    } reset{v};
    if (v.GetWidth() != width || v.GetHeight() != height) {
        v.SetScreenSize(width, height);
        ZoomTable();
    }
    canvas.Pen = TPen{clBlack, 1, psSolid, pmCopy};
    canvas.Brush.Style = bsClear;
    TMachine* m = CurrentMachine();
    if (m && m->Def()) {
        TMaschDef& def = *m->Def();
        if (TPicture back = def.GetBackImage()) back->Draw(v);
        for (int f = 1; f <= 4; ++f) {
            const TFieldRec field = def.GetField(f);
            if (field.Name.empty() || !field.Visible) continue;
            v.Rectangle(TFRect{field.Min, field.Max});
        }
        for (TRow& r : rows_)
            if (r.Place->Edge.Kontur) r.Place->Edge.Kontur->Draw(v);
        PaintMarkers(canvas);
    }
    for (TRow& r : rows_) {
        if (!r.Doc) continue;
        Guarded("Draw", false, [&] {
            r.Doc->CalcScale();
            r.Doc->Draw(canvas, width, height);
        });
    }
    v.SetCanvas(&canvas);
    if (consoles_) {
        canvas.Pen = TPen{clBlack, 1, psSolid, pmCopy};
        consoles_->Draw(v, showCups_);
    }
    if (showGrid_) PaintGrid(canvas);
    if (showToolHead_) {
        toolHead_->SetWorld(&v);
        toolHead_->Draw(false);
    }
    PaintDragHighlight(canvas);
}

void TJobListForm2::PaintMarkers(TCanvas& canvas) {
    QPainter* p = canvas.Painter();
    if (!p) return;
    for (int row = 1; row <= GetPlaceCount(); ++row) {
        const TEdgeRec& e = Row(row).Place->Edge;
        if (!e.Visible) continue;
        TPoint s;
        if (!view_->WorldToScreen(e.Pos, s)) continue;
        const QColor c = row == dragHighlight_ ? Qt::white : Qt::black;
        p->save();
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        p->setPen(QPen(c, 1));
        p->setBrush(c);
        const QRect circle(s.X - kMarkerRadius, s.Y - kMarkerRadius, 2 * kMarkerRadius, 2 * kMarkerRadius);
        // Quarter pies upper right and lower left.
        p->drawPie(circle, 0 * 16, 90 * 16);
        p->drawPie(circle, 180 * 16, 90 * 16);
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(circle);
        p->drawLine(s.X - kMarkerCross, s.Y, s.X + kMarkerCross, s.Y);
        p->drawLine(s.X, s.Y - kMarkerCross, s.X, s.Y + kMarkerCross);
        p->restore();
    }
}

void TJobListForm2::PaintGrid(TCanvas& canvas) {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return;
    TMaschDef& def = *m->Def();
    const TGridRec& g = def.Grid();
    if (g.RefEdge < 1 || g.RefEdge > def.EdgeCount() || g.DistX == 0 || g.DistY == 0) return;
    const TVektor ref = def.GetEdge(g.RefEdge).Pos;
    const Extended x0 = ref.x + std::min(g.P1.x, g.P2.x), x1 = ref.x + std::max(g.P1.x, g.P2.x);
    const Extended y0 = ref.y + std::min(g.P1.y, g.P2.y), y1 = ref.y + std::max(g.P1.y, g.P2.y);
    const TPen saved = canvas.Pen;
    auto colour = [](int k, int mod) { return mod >= 1 && k % mod == 0 ? Colors.Grid2 : Colors.Grid1; };
    const Extended dx = std::fabs(g.DistX), dy = std::fabs(g.DistY);
    for (int dir : {1, -1})
        for (int k = dir == 1 ? 0 : 1;; ++k) {
            const Extended x = ref.x + dir * k * dx;
            if (x < x0 - kBoxEps || x > x1 + kBoxEps) {
                if ((dir == 1 && x > x1) || (dir == -1 && x < x0)) break;
                continue;
            }
            canvas.Pen = TPen{colour(k, g.ModX), 1, psSolid, pmCopy};
            view_->Line(TVektor{x, y0, 0}, TVektor{x, y1, 0});
        }
    for (int dir : {1, -1})
        for (int k = dir == 1 ? 0 : 1;; ++k) {
            const Extended y = ref.y + dir * k * dy;
            if (y < y0 - kBoxEps || y > y1 + kBoxEps) {
                if ((dir == 1 && y > y1) || (dir == -1 && y < y0)) break;
                continue;
            }
            canvas.Pen = TPen{colour(k, g.ModY), 1, psSolid, pmCopy};
            view_->Line(TVektor{x0, y, 0}, TVektor{x1, y, 0});
        }
    canvas.Pen = saved;
}

void TJobListForm2::PaintDragHighlight(TCanvas& canvas) {
    if (!dragDoc_ || dragHighlight_ < 1 || dragHighlight_ > GetPlaceCount() || !dragDoc_->ItemPanel()) return;
    TFRect box = PlacedBox(Row(dragHighlight_).Place->Edge, *dragDoc_->ItemPanel());
    TKontur k;
    const TVektor a = box.P0, c = box.P1, b{c.x, a.y, 0}, d{a.x, c.y, 0};
    k.AddElement(new TGerade(a, b, clNone, psSolid));
    k.AddElement(new TGerade(b, c, clNone, psSolid));
    k.AddElement(new TGerade(c, d, clNone, psSolid));
    k.AddElement(new TGerade(d, a, clNone, psSolid));
    const TPen saved = canvas.Pen;
    canvas.Pen = TPen{clBlack, 1, psSolid, pmNotXor};
    DrawKonturReversible(*view_, k);
    canvas.Pen = saved;
}

// The projector follows the picture; a burst of repaints sends it once.
void TJobListForm2::Repaint() {
    if (pbMain_) pbMain_->update();
    if (laserQueued_ || destroying_ || !CurrentZLaserModul()->GetConnected()) return;
    laserQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        laserQueued_ = false;
        Guarded("RefreshLaser", false, [this] { RefreshLaser(); });
    });
}

void TJobListForm2::RepaintPreview() {
    if (pbPreview_) pbPreview_->update();
}

// --- file selection and preview -----------------------------------------------------------------

bool TJobListForm2::SetFolder(const std::string& folder) {
    if (folder.empty()) return false;
    const QFileInfo info(QString::fromStdString(ResolvePath(folder)));
    if (!info.isDir()) return false;
    folder_ = info.absoluteFilePath().toStdString();
    folderLabel_->setText(info.absoluteFilePath());
    RefreshFileList();
    return true;
}

void TJobListForm2::RefreshFileList() {
    const std::string keep = fileList_->currentItem() ? fileList_->currentItem()->text().toStdString() : "";
    dirList_->clear();
    fileList_->clear();
    QDir dir(QString::fromStdString(folder_));
    if (folder_.empty() || !dir.exists()) return;
    dirList_->addItem("..");
    for (const QString& d : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        dirList_->addItem(d);
    for (const QString& f : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        if (ListedExtension(f.toStdString())) fileList_->addItem(f);
    if (!keep.empty()) {
        const auto found = fileList_->findItems(QString::fromStdString(keep), Qt::MatchExactly);
        if (!found.isEmpty()) {
            const QSignalBlocker block(fileList_);
            fileList_->setCurrentItem(found.first());
        }
    }
}

std::vector<std::string> TJobListForm2::ListedFiles() const {
    std::vector<std::string> r;
    for (int i = 0; i < fileList_->count(); ++i) r.push_back(fileList_->item(i)->text().toStdString());
    return r;
}

void TJobListForm2::SelectFile(const std::string& fileName) {
    if (!preview_) {
        preview_ = std::make_unique<TSelkDoc>();
        preview_->OnDisplayChanged = [this](TObject*) { RepaintPreview(); };
    }
    if (!FileExistsResolved(fileName)) {
        preview_->ClearData();
        preview_->SetAktFile(std::string());
        RepaintPreview();
        return;
    }
    try {
        preview_->LoadFromFile(ResolvePath(fileName));
    } catch (const std::exception& e) {
        preview_->SetAktFile(std::string());
        WriteExceptLog(std::string("Job list: preview: ") + e.what());
    }
    RepaintPreview();
}

void TJobListForm2::ShowFileSelection(bool on) { pnlFileSelect_->setVisible(on); }
void TJobListForm2::ShowPlaceUse(bool on) { pnlPlaceUse_->setVisible(on); }

void TJobListForm2::OpenDialog() {
    const QString name = AskOpenFileName(this, QString::fromStdString(folder_), "Korvane Jobliste (*.kvj)");
    if (!name.isEmpty()) LoadJobFile(name.toStdString());
}

void TJobListForm2::SaveAsDialog() {
    const QString name = AskSaveFileName(this, QString::fromStdString(jobFileName_), "Korvane Jobliste (*.kvj)");
    if (name.isEmpty()) return;
    jobFileName_ = DefaultExtension(name.toStdString(), "kvj");
    SaveJobFile(jobFileName_);
}

// --- the editor -------------------------------------------------------------------------------------

void TJobListForm2::EditDocument(TSelkDoc* doc) {
    if (!doc || !EditJobDocumentHook) return;
    BeginUpdate();
    if (doc->ItemPanel()) doc->ItemPanel()->SetSelected(false);
    EditJobDocumentHook(doc, [this](QWidget* editor, TSelkDoc* d) { EditorClosed(editor, d); });
}

void TJobListForm2::EditorClosed(QWidget*, TSelkDoc* doc) {
    if (doc) {
        RefreshFileList();
        if (doc == preview_.get()) {
            Guarded("EditorClosed", true, [&] { doc->SaveToFile(doc->AktFile()); });
        } else if (doc->Tag >= 1 && GetDocument(doc->Tag) == doc) {
            UpdateRow(doc->Tag);
        }
    }
    EndUpdate();
    show();
}

// --- mouse, keys and drag and drop --------------------------------------------------------------

void TJobListForm2::StartDrag(QWidget* source, Qt::DropActions allowed) {
    ++dragsStarted_;
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(kDragMime, QByteArray());
    drag->setMimeData(mime);
    // off the table a placed panel goes: the drag shows the "remove" cursor there
    drag->setDragCursor(ScreenCursorPixmap(crTrash), Qt::LinkAction);
    const bool fromPicture = source == pbMain_;
    if (ExecDragHook) ExecDragHook(drag, allowed);
    else drag->exec(allowed, allowed & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
    drag->deleteLater();
    EndDrag();
    if (fromPicture && current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(true);
}

bool TJobListForm2::eventFilter(QObject* watched, QEvent* event) {
    // The base watches the whole application: events may come before the content exists.
    if (!grid_ || !fileList_ || !pbMain_ || !pbPreview_) return TJobBaseForm2::eventFilter(watched, event);
    bool handled = false;
    Guarded("JobList", true, [&] {
        if (watched == pbMain_) {
            if (event->type() == QEvent::MouseButtonPress) {
                auto* me = static_cast<QMouseEvent*>(event);
                if (me->button() != Qt::LeftButton) return;
                TVektor w;
                view_->ScreenToWorld(TPoint{int(me->position().x()), int(me->position().y())}, w);
                const int row = PlaceAtPoint(w);
                SelectDocument(row ? GetDocument(row) : nullptr);
                pressOn_ = pbMain_;
                pressPos_ = me->position().toPoint();
                if (current_) BeginDragPlaced(current_);
            } else if (event->type() == QEvent::MouseMove) {
                auto* me = static_cast<QMouseEvent*>(event);
                // the drag begins after the usual threshold
                if (dragDoc_ && pressOn_ == pbMain_ && (me->buttons() & Qt::LeftButton) &&
                    (me->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
                    pressOn_ = nullptr;
                    StartDrag(pbMain_, Qt::MoveAction | Qt::LinkAction);
                    handled = true;
                }
            } else if (event->type() == QEvent::MouseButtonRelease) {
                pressOn_ = nullptr;
            } else if (event->type() == QEvent::MouseButtonDblClick) {
                EditDocument(current_);
            } else if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                auto* de = static_cast<QDragMoveEvent*>(event);
                if (!de->mimeData()->hasFormat(kDragMime) || !dragDoc_) {
                    de->ignore();
                    handled = true;
                    return;
                }
                TVektor w;
                view_->ScreenToWorld(TPoint{int(de->position().x()), int(de->position().y())}, w);
                const int target = DragTarget(w);
                SetDragHighlight(target > 0 ? target : 0);
                if (target > 0) {
                    de->setDropAction(de->possibleActions() & Qt::MoveAction ? Qt::MoveAction : de->proposedAction());
                    de->accept();
                } else if (target == 0 && (de->possibleActions() & Qt::LinkAction)) {
                    // off the table: a placed panel is removed (the drag shows "remove")
                    de->setDropAction(Qt::LinkAction);
                    de->accept();
                } else if (event->type() == QEvent::DragEnter && DragCanLand(de->possibleActions())) {
                    // A drag comes in through the margin round the table: taken, or Qt sends no
                    // more moves; the move that follows at once refuses the spot itself.
                    de->accept();
                } else {
                    de->ignore();
                }
                handled = true;
            } else if (event->type() == QEvent::DragLeave) {
                SetDragHighlight(0);
            } else if (event->type() == QEvent::Drop) {
                auto* de = static_cast<QDropEvent*>(event);
                TVektor w;
                view_->ScreenToWorld(TPoint{int(de->position().x()), int(de->position().y())}, w);
                const int target = DragTarget(w);
                if (target >= 0) {
                    de->setDropAction(target == 0 ? Qt::LinkAction
                                                  : (de->possibleActions() & Qt::MoveAction ? Qt::MoveAction
                                                                                             : de->proposedAction()));
                    DropOnPlace(target);
                    de->accept();
                }
                handled = true;
            } else if (event->type() == QEvent::Resize) {
                view_->SetScreenSize(std::max(1, pbMain_->width()), std::max(1, pbMain_->height()));
                ZoomTable();
                if (shown_ && (pendingSizes_[0] >= 0 || pendingSizes_[1] >= 0 || pendingSizes_[2] >= 0))
                    ApplyPanelSizes();
            }
        } else if (watched == grid_->viewport()) {
            if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                auto* de = static_cast<QDragMoveEvent*>(event);
                const int r = grid_->rowAt(int(de->position().y())) + 1;
                if (de->mimeData()->hasFormat(kDragMime) && DragTargetRow(r) > 0) de->acceptProposedAction();
                else de->ignore();
                handled = true;
            } else if (event->type() == QEvent::Drop) {
                auto* de = static_cast<QDropEvent*>(event);
                const int r = grid_->rowAt(int(de->position().y())) + 1;
                if (DragTargetRow(r) > 0) {
                    DropOnPlace(r);
                    de->acceptProposedAction();
                }
                handled = true;
            }
        } else if (watched == grid_ && event->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Delete && (ke->modifiers() & Qt::ControlModifier)) {
                DeleteRowDocument(grid_->currentRow() + 1);
                handled = true;
            }
        } else if (watched == fileList_->viewport()) {
            if (event->type() == QEvent::MouseButtonPress &&
                static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                pressOn_ = fileList_;
                pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            } else if (event->type() == QEvent::MouseButtonRelease) {
                pressOn_ = nullptr;
            } else if (event->type() == QEvent::MouseMove && pressOn_ == fileList_ &&
                       (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) &&
                       (static_cast<QMouseEvent*>(event)->position().toPoint() - pressPos_).manhattanLength() >=
                           QApplication::startDragDistance()) {
                pressOn_ = nullptr;
                BeginDragPreview();
                if (dragDoc_) {
                    StartDrag(fileList_, Qt::CopyAction | Qt::MoveAction);
                    handled = true;
                }
            }
        } else if (watched == pbPreview_ && event->type() == QEvent::MouseButtonDblClick) {
            EditDocument(preview_.get());
        } else if (watched == pnlFileSelect_ && event->type() == QEvent::Resize) {
            // the file selection keeps its width too while the window finds its size
            if (shown_ && pendingSizes_[1] >= 0) ApplyPanelSizes();
        }
    });
    if (handled) return true;
    return TJobBaseForm2::eventFilter(watched, event);
}

}  // namespace kv
