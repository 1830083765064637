// The job list's window: its content, menus and soft keys, the operator
// bytes, closing, the kept form state, help, and the event filter that hands
// each watched widget's events to its own handler.
#include "operator/joblist/joblists2.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "formkit/maxform.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/graphics.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "foundation/langlisten.h"
#include "foundation/msgtext.h"
#include "foundation/scopeexit.h"
#include "machine/maschine.h"
#include "operator/ddeprim.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblistparts.h"
#include "operator/joblist/jobplc.h"
#include "operator/joblist/takenrecord.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/dconsolemodule.h"
#include "operator/opcontrols.h"

namespace kv {

using joblist::FitGridColumns;
using joblist::kStateSection;

namespace {

// The grid's font grows with the screen height over this, up to kMaxGridScale.
constexpr double kDesignHeight = 768.0;
constexpr double kMaxGridScale = 1.5;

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

// The PLC as the places and the run see it: the form's PLC side.
class TFormPLC final : public IJobPLC {
public:
    explicit TFormPLC(TSoftKeyForm2& form) : form_(form) {}
    bool GetTableActive(int table) override { return form_.GetTableActive(table); }
    void SetTableActive(int table, bool active) override { form_.SetTableActive(table, active); }
    bool GetPLCBit(int byteNo, int bit) override { return plc().GetPLCBit(byteNo, bit); }
    bool JobRequestPending(int table) override { return plc().JobRequestPending(table); }
    bool ReadBit(int byteNo, int bit) override { return plc().ReadBit(byteNo, bit); }
    bool EchoBit(int byteNo, int bit) override { return plc().EchoBit(byteNo, bit); }
    bool ProgramReady(int table) override { return plc().ProgramReady(table); }
    void SetProgramReady(int table, bool value) override { plc().SetProgramReady(table, value); }
    bool TablesCoupled() override { return plc().TablesCoupled(); }
    void SetTablesCoupled(bool value) override { plc().SetTablesCoupled(value); }
    void SetStopSelected(int stop, bool value) override { plc().SetStopSelected(stop, value); }
    bool PartTaken(int table) override { return plc().PartTaken(table); }
    void SetPartTaken(int table, bool value) override { plc().SetPartTaken(table, value); }
    int PartNumber(int table) override { return plc().PartNumber(table); }
    int TakenNumber(int table) override { return plc().TakenNumber(table); }
    void SetTakenNumber(int table, int number) override { plc().SetTakenNumber(table, number); }
    void OperatorBytesChanged() override { plc().OperatorChanged = true; }
    bool Option(int n) override { return form_.GetAktConfig().GetBit(n); }
    bool LinkDown() override { return plc().LinkDown(); }

private:
    TPLCSide& plc() { return form_.PLC(); }
    TSoftKeyForm2& form_;
};

// A widget that OnPaint paints: the table picture and the file preview.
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

}  // namespace

// --- creation -----------------------------------------------------------------------------------

TJobListForm2::TJobListForm2(TConsoleModule* consoles, QWidget* parent)
    : TJobBaseForm2(parent),
      consoles_(consoles),
      plc_(std::make_unique<TFormPLC>(*this)),
      places_(std::make_unique<TJobPlaces>(*plc_, consoles)),
      files_(std::make_unique<TJobFiles>(*places_)),
      run_(std::make_unique<TJobRun>(*places_, *plc_)),
      picture_(std::make_unique<TTablePicture>(*places_, consoles)) {
    setWindowTitle("Jobliste");
    BuildContent();
    ConnectParts();
}

void TJobListForm2::ConnectParts() {
    places_->OnRowChanged = [this](int row) { UpdateRow(row); };
    places_->OnCountChanged = [this](int row) {
        if (!gridEditing_) SetGridCell(row, jcCount, std::to_string(places_->GetCount(row)));
    };
    places_->OnMirrorChanged = [this](int row) {
        if (gridEditing_) return;
        SetGridCell(row, jcMirrorX, places_->GetMirrorX(row) ? "x" : "");
        SetGridCell(row, jcMirrorY, places_->GetMirrorY(row) ? "x" : "");
    };
    places_->OnRowsChanged = [this] { ResizeGrid(); };
    places_->OnDocumentLeaving = [this](TSelkDoc* doc) {
        if (current_ == doc) current_ = nullptr;
        picture_->Forget(doc);
    };
    places_->OnShowDocument = [this](TSelkDoc* doc) { picture_->Show(doc); };
    places_->OnPicture = [this] { Repaint(); };
    // A generation started or ended: what it found shows on the places (with
    // table optimisation one program covers several of them); editor, set-up
    // and configuration wait while a program is generated.
    places_->OnGeneration = [this] {
        for (int row = 1; row <= GetPlaceCount(); ++row) ShowPlaceProblem(row);
        Repaint();
        const bool generating = places_->AnyGenerating();
        if (TSoftKeyButton* b = SoftKeyByIndex(4)) b->setEnabled(!generating);
        if (QMenu* cfg = MenuOfGroup(5)) cfg->setEnabled(!generating);
    };
    places_->Notices = this;
    files_->OnReport = [this](const std::string& text) { Report(text); };
    // the record of the parts taken keeps the job the last part left
    files_->Record = &run_->Record();
    run_->Record().JobLines = [this](TStringList& lines) { files_->SaveJobList(lines); };
    run_->Notices = this;
    run_->OnWriteNow = [this] { PLCWriteTick(); };
    // what the control holds is taken after every sample, and at the link's
    // return before anything else is decided; then what it still asks for
    PLC().OnSampled = [this] {
        if (destroying_) return;
        Guarded("TakeParts", false, [this] { run_->TakeParts(); });
        Guarded("ServeStandingRequests", false, [this] { run_->ServeStandingRequests(); });
    };
    picture_->OnRepaint = [this] { Repaint(); };
}

TJobListForm2::~TJobListForm2() {
    destroying_ = true;
    run_->StopTimers();
    // the message line goes with the window
    run_->Notices = nullptr;
    places_->Notices = nullptr;
    if (writeTimer_) writeTimer_->stop();
    places_->Close();
    if (machineListener_) RemoveMachineChangeListener(MachineChangeMethod(this, &TJobListForm2::MachineChanged));
    if (languageListener_) RemoveLanguageListener(languageListener_);
    if (consoles_ && consoles_->JobList() == this) consoles_->SetJobList(nullptr);
    SetTableStates(nullptr);
    std::shared_ptr<IBarcodeModul> barcode = CurrentBarcodeModul();
    if (barcode->GetJobList() == this) {
        barcode->SetActive(false);
        barcode->SetJobList(nullptr);
    }
    Guarded("SaveTempJob", false, [this] { files_->SaveTempJob(); });
    Guarded("SaveState", false, [this] { SaveState(); });
    current_ = nullptr;
    preview_.reset();
    // the places free their documents when they go
}

void TJobListForm2::FormCreate() {
    // Soft keys: the first group's entries to their keys, entry 4 only in the second.
    for (int n : {1, 2, 3, 5, 6, 7, 8}) MapSoftKey(0, n, n);
    MapSoftKey(0, 4, 0);
    MapSoftKey(1, 4, 4);
    files_->ReadSettings();
    run_->ReadSettings();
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
    // Another language: the grid's header and the places' marks come from the
    // language's texts, the station rebuilds Extras. Set before the form joins
    // the link, whose control may name its language at once.
    Translator().OnTranslated = [this](const std::string&, bool ok) {
        if (!ok) return;
        Guarded("Translated", false, [this] {
            SetGridHeader();
            for (int row = 1; row <= GetPlaceCount(); ++row) ShowPlaceProblem(row);
            if (OnTranslatedHook) OnTranslatedHook();
        });
    };
    TJobBaseForm2::FormCreate();
    // the header's words are message texts: they follow a new language of the
    // program also when the window shows that language already (its control
    // spoke first), said in the window's language
    languageListener_ = AddLanguageListener([this](const std::string&) {
        Guarded("Language", false, [this] {
            SetGridHeader();
            if (OnTranslatedHook) OnTranslatedHook();
        });
    });
    SetShowMessages(true);
    SetShowActualValues(true);
    SetupSoftKeys();
    places_->ReadSettings();
    PLC().SetTablesCoupled(false);
    for (int t = 1; t <= 2; ++t) {
        PLC().SetTableActiveBit(t, false);
        PLC().SetProgramReady(t, false);
    }
    for (int row = 1; row <= GetPlaceCount(); ++row) PLC().SetStopSelected(GetPlace(row)->Edge.Code, false);
    CurrentBarcodeModul()->SetJobList(this);
    // "Teil auflegen" goes to the barcode module unless the station says otherwise.
    if (!OnPlacePart) OnPlacePart = [this](const std::string& fileName) { PlacePartByBarcode(this, fileName); };
    SetTableStates(this);
    if (consoles_) {
        consoles_->SetJobList(this);
        consoles_->SetMode(places_->TraverseMode());
    }
    // The job of the last run comes back: the temporary job survives a restart.
    Guarded("LoadTempJob", false, [this] { files_->LoadTempJob(); });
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
    key(7, "Sauger", [this] { picture_->SetShowCupPositions(!picture_->ShowCupPositions()); });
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
    run_->RetryTakes();
    // Back from a loss, the control hears the operator bytes only once the
    // station has learnt what it runs and holds: a ready bit written before
    // would start a part the station is about to take for lost.
    if (writeBlocked_ || PLC().LinkDown()) return;
    PLC().CheckOperatorEcho();
    if (PLC().OperatorChanged && WritePLCBytes()) PLC().OperatorChanged = false;
}

bool TJobListForm2::WritePLCBytes() {
    const std::array<uint8_t, 8> bytes = PLC().OperatorBytes();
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
    return GetTableActive(table) || PLC().TableRunning(table);
}

// "Auf Tisch A läuft ein Programm." or "Tisch A ist aktiv."
std::string TJobListForm2::TableStateLine(int table) {
    const std::string name = table == 1 ? "A" : "D";
    const bool running = PLC().TableRunning(table);
    const std::string key = running ? "close_table_%s_running" : "close_table_%s_active";
    const char* builtIn = running ? "Auf Tisch %s l\xC3\xA4uft ein Programm." : "Tisch %s ist aktiv.";
    return FormatStringOr(key, builtIn, {name});
}

bool TJobListForm2::ConfirmClose() {
    std::string tables;
    for (int t = 1; t <= 2; ++t)
        if (TableActiveOrRunning(t)) tables += TableStateLine(t) + "\n";
    if (tables.empty()) return true;
    return AskYesNo(tables +
                    GetStringOr("close_tables_off",
                                "Beim Beenden werden die Tische abgeschaltet, ein Teil in Arbeit wird nicht "
                                "fertig. Trotzdem beenden?"));
}

void TJobListForm2::SwitchTablesOff() {
    // what the control has finished so far is taken first, not only what the last sample saw
    PLC().SampleNow();
    run_->FinishTakes();
    for (int t = 1; t <= 2; ++t) {
        SetTableActive(t, false);
        PLC().SetTableActiveBit(t, false);
        PLC().SetProgramReady(t, false);
    }
    for (int stop = 1; stop <= 16; ++stop) PLC().SetStopSelected(stop, false);
    PLC().SetTablesCoupled(false);
    PLC().OperatorChanged = true;
}

bool TJobListForm2::ReadFinishedParts() {
    // the parts the control held when the switch-off reached it are taken, and
    // their acknowledgement is written with the next write
    PLC().OperatorChanged = false;
    PLC().SampleNow();
    run_->FinishTakes();
    return PLC().OperatorChanged;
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
        const QImage img = picture_->RenderTable(pbMain_->width(), pbMain_->height());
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
        if (gridEditing_ || destroying_ || !item) return;
        Guarded("Grid", true, [&] { ApplyGridEdit(item->row(), item->column()); });
    });
    QObject::connect(grid_, &QTableWidget::cellDoubleClicked, [this](int r, int c) {
        Guarded("Grid", true, [&] {
            if (c == jcMirrorX || c == jcMirrorY) ToggleMirror(c, r + 1);
        });
    });
    QObject::connect(grid_, &QTableWidget::currentCellChanged, [this](int r, int, int, int) {
        if (!destroying_ && r >= 0 && r < GetPlaceCount()) SelectDocument(GetDocument(r + 1));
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
        if (viewsDetached_ || !preview_ || preview_->Files().AktFile().empty()) return;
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
        add("Neu", [this] { files_->ClearAll(AskToReplaceRunningJob()); });
        add("\xC3\x96" "ffnen", [this] { OpenDialog(); });
        add("Speichern", [this] {
            if (files_->JobFileName().empty())
                SaveAsDialog();
            else
                SaveJobFile(files_->JobFileName());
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
        toggle("Platzbelegung", true, [this](bool on) { pnlPlaceUse_->setVisible(on); });
        toggle("Dateiauswahl", true, [this](bool on) { pnlFileSelect_->setVisible(on); });
        toggle("Werkzeugkopf", false, [this](bool on) { picture_->SetShowToolHead(on); });
        toggle("Raster", false, [this](bool on) { picture_->SetShowGrid(on); })->setObjectName("ActRaster");
        toggle("Sauger-Positionen", false, [this](bool on) { picture_->SetShowCupPositions(on); });
    }
    if (QMenu* opt = MenuOfGroup(4)) {
        QAction* lang = opt->addAction("Sprach-Editor");
        lang->setVisible(SystemRec.LangEdit);
        QObject::connect(lang, &QAction::triggered, [this] { Guarded("Sprach-Editor", true, [&] { Translator().EditTranslations(this); }); });
        QAction* gen = opt->addAction("Programme erzeugen");
        gen->setCheckable(true);
        gen->setChecked(true);
        QObject::connect(gen, &QAction::toggled, [this](bool on) { Guarded("Programme erzeugen", true, [&] { places_->SetAutoGenerate(on); }); });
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
                actSupport_->setChecked(PLC().GetPLCBit(kSupportBit));
                RequestFunction(22);
            });
        });
        QAction* optTable = opt->addAction("Tisch-Optimierung");
        optTable->setCheckable(true);
        QObject::connect(optTable, &QAction::toggled,
                         [this](bool on) { Guarded("Tisch-Optimierung", true, [&] { places_->SetOptimizeTable(on); }); });
        QMenu* trav = opt->addMenu("Traversen-Automatik");
        trav->menuAction()->setVisible(false);
        int mode = 0;
        for (const char* text : {"Anschlag", "Tisch", "Maschine"}) {
            QAction* a = trav->addAction(text);
            QObject::connect(a, &QAction::triggered,
                             [this, mode] { Guarded("Traversen-Automatik", true, [&] { places_->SetTraverseMode(mode); }); });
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
            if (OnPlacePart && preview_ && !preview_->Files().AktFile().empty())
                OnPlacePart(preview_->Files().AktFile());
        });
    });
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
    TScopeExit reset([this] { applyingSizes_ = false; });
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
    // the window's state is kept on the side: a file that takes no write is
    // said once, as every settings file is, and the window closes all the same
    TIniSideWrites aside;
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

void TJobListForm2::Report(const std::string& text) { Tell({text}); }

void TJobListForm2::Tell(const TNotice& notice) {
    MessageLine().Tell(notice);
    WriteExceptLog("Job list: " + notice.Text);
}

void TJobListForm2::Untrue(TNoticeSubject subject) { MessageLine().Untrue(subject); }

// --- events -------------------------------------------------------------------------------------

// Each watched widget has its own handler; true when it took the event.
bool TJobListForm2::eventFilter(QObject* watched, QEvent* event) {
    // The base watches the whole application: events may come before the content exists.
    if (!grid_ || !fileList_ || !pbMain_ || !pbPreview_) return TJobBaseForm2::eventFilter(watched, event);
    bool handled = false;
    Guarded("JobList", true, [&] {
        if (watched == pbMain_) handled = PictureEvent(event);
        else if (watched == grid_->viewport()) handled = GridDropEvent(event);
        else if (watched == grid_) handled = GridEvent(event);
        else if (watched == fileList_->viewport()) handled = FileListEvent(event);
        else if (watched == pbPreview_) handled = PreviewEvent(event);
        else if (watched == pnlFileSelect_) handled = FileSelectEvent(event);
    });
    if (handled) return true;
    return TJobBaseForm2::eventFilter(watched, event);
}

// The file selection keeps its width too while the window finds its size.
bool TJobListForm2::FileSelectEvent(QEvent* event) {
    if (event->type() == QEvent::Resize && shown_ && pendingSizes_[1] >= 0) ApplyPanelSizes();
    return false;
}

}  // namespace kv
