/*
 * Runs the editor's main window: it builds the widgets and links the attached document with the
 * drawing controller Ctl, the construction controller Pick, the user buttons in Palette and the NC
 * simulation. Commands go to the document, and its events come back through the Doc methods, which
 * refresh fields, tree, menus and NC view. One document is attached at a time; AttachDocument
 * saves the handlers it replaces and returns them when it lets go. Handlers that can fail run
 * inside Guarded, so an exception is reported and does not escape into Qt. Closing the window only
 * hides it.
 */
#include "editor/korvaneform.h"
#include "formkit/cursors.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>


#include "editor/drawarea.h"
#include "editor/editbtn.h"
#include "editor/faktuell.h"
#include "editor/fcoordbase.h"
#include "foundation/codepage.h"
#include "editor/forms/formbase.h"
#include "editor/forms/fplatte.h"
#include "editor/itemtree.h"
#include "editor/pickobj.h"
#include "editor/pickctl.h"
#include "editor/toolseam.h"
#include "editor/userbtnbar.h"
#include "editor/userdlg.h"
#include "editor/zoomler.h"
#include "formkit/filedlg.h"
#include "formkit/formdata.h"
#include "formkit/formfld.h"
#include "formkit/maxform.h"
#include "formkit/memo.h"
#include "formkit/msgbox.h"
#include "formkit/multlang.h"
#include "formkit/recentfiles.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/guarded.h"
#include "foundation/hourglass.h"
#include "foundation/msgtext.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "foundation/picturefile.h"
#include "foundation/textread.h"
#include "foundation/filewords.h"
#include "items/typebase.h"
#include "items/typeitem.h"
#include "items/undo.h"
#include "machine/maschine.h"
#include "machine/simulate.h"

#ifndef KV_VERSION_STRING
#define KV_VERSION_STRING "1.0.0"
#endif

namespace kv {

// Declared ahead because TDialogPrompts in the unnamed namespace calls it before its definition
// further down.
QString QtFilter(const std::string& filter);

namespace {

// Section of the state file shared by LoadState and SaveState; with another name the stored window
// place, recent files and splitter position would not be found.
const char* const kSection = "TKorvaneForm";

// The dialogs of a running program.
class TDialogPrompts : public IEditorPrompts {
public:
    explicit TDialogPrompts(TKorvaneForm* form) : form_(form) {}
    TAnswer AskSave(const std::string& text) override {
        const auto r = ShowBox(form_, TBoxKind::Question, text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        // A result other than Yes or No counts as Cancel, which SaveQuery takes as a stop, so a
        // box closed without an answer does not discard changes.
        return r == QMessageBox::Yes ? Yes : r == QMessageBox::No ? No : Cancel;
    }
    std::string OpenFileName(TFileAsk& ask) override {
        if (ask.Preview) return RunOpenDialog(form_, ask);
        TOpenFileDialog dlg(form_, QString::fromStdString(ask.Title), QString::fromStdString(ask.Folder),
                            QtFilter(ask.Filter));
        return Run(dlg, ask);
    }
    std::string SaveFileName(TFileAsk& ask) override {
        TSaveFileDialog dlg(form_, QString::fromStdString(ask.Title), QString::fromStdString(ask.Folder),
                            QtFilter(ask.Filter));
        // The hook gets the chosen name together with the filter picked at that moment, since the
        // extension can depend on the kind of file. It refers to dlg and ask, which both outlive
        // the exec inside Run.
        if (ask.FileToWrite)
            dlg.FileToWrite = [&dlg, &ask](const std::string& chosen) {
                return ask.FileToWrite(chosen, FilterIndexOf(dlg));
            };
        // Run only tells here whether the dialog was accepted; the name is taken from the dialog's
        // FileName and not from the raw selection that Run returns.
        return Run(dlg, ask).empty() ? std::string() : dlg.FileName();
    }
    void ShowError(const std::string& text) override { ReportFailure(nullptr, text, true); }
    bool SetupPrinter(QPrinter& printer) override {
        QPrintDialog dlg(&printer, form_);
        return dlg.exec() == QDialog::Accepted;
    }

private:
    // Common course of both plain dialogs: preset filter, name and suffix, show, read back. An
    // empty string means refused, and ask.FilterIndex is written only after an accepted dialog, so
    // a cancelled one leaves the request as it was.
    std::string Run(QFileDialog& dlg, TFileAsk& ask) {
        const QStringList filters = dlg.nameFilters();
        // FilterIndex counts from 1: with two filters, 2 picks filters[1], while 0 or 3 is out of
        // range and leaves the dialog's own preselection.
        if (ask.FilterIndex >= 1 && ask.FilterIndex <= filters.size())
            dlg.selectNameFilter(filters[ask.FilterIndex - 1]);
        if (!ask.FileName.empty()) dlg.selectFile(QString::fromStdString(ask.FileName));
        if (!ask.DefaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(ask.DefaultExt));
        FitFileDialog(dlg);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
        ask.FilterIndex = FilterIndexOf(dlg);
        return dlg.selectedFiles().front().toStdString();
    }
    // 1-based, as TFileAsk counts
    static int32_t FilterIndexOf(const QFileDialog& dlg) {
        return int32_t(dlg.nameFilters().indexOf(dlg.selectedNameFilter())) + 1;
    }
    TKorvaneForm* form_;
};

// Object names are plain ASCII and read as Latin-1, while texts and hints carry umlauts and must
// go through fromUtf8.
QToolButton* MakeButton(QWidget* parent, const char* name, const char* text, const char* hint,
                        bool checkable = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(hint));
    b->setCheckable(checkable);
    b->setAutoRaise(true);
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The line of the construction's prompts, the simulated depth and the NC
// errors: it takes the room the bar's buttons and fields leave, never more, so
// a long text does not squeeze them; what does not fit ends in "..." and the
// whole text is its tooltip.
class TPromptLabel : public QLabel {
public:
    explicit TPromptLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        // The tooltip is set only when it differs, since each setting sends the widget an event
        // and painting happens often. A text that fits gets an empty tooltip, so the one of an
        // earlier, longer text goes away.
        if (const QString tip = shown == text() ? QString() : text(); tip != toolTip()) setToolTip(tip);
        p.setPen(palette().color(foregroundRole()));
        p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// The construction controller as the drawing area's running tool.
class TPickSeam : public IDrawTool {
public:
    // Keeps nothing but the form and passes each call to its Pick, so Pick must exist for as long
    // as Ctl has this tool set. The form's destructor therefore takes the tool out of Ctl before
    // it resets Pick.
    explicit TPickSeam(TKorvaneForm& f) : f_(f) {}
    void Click(const TPoint& pixel, const TVektor&) override { f_.Pick->PickAt(pixel, f_.Ctl.Ortho()); }
    void StepBack() override { f_.Pick->StepBack(); }
    bool PassMode(int32_t mode) override { return f_.Pick->SetPickMode(mode); }
    void MouseMove(const TPoint& pixel, const TVektor&, bool ortho) override { f_.Pick->MouseMove(pixel, ortho); }
    void DrawPreview(TRealWorld& view, const TVektor&, bool) override { f_.Pick->PaintFeedback(view); }
    int32_t PickMode() const override { return f_.Pick->PickMode(); }

private:
    TKorvaneForm& f_;
};

struct TButtonDef {
    // The number handed to Pick: to StartTool for a construction tool, to SetPickMode for a snap
    // mode. Buttons are matched by it, not by their place in the table.
    int32_t tag;
    const char* name;
    const char* text;
    const char* hint;
};

// The order here only decides the order on the tool bar. The tags run from 1 to 14 without 6 and
// 7, so a tag cannot serve as an index into this table.
const TButtonDef kConstructionTools[] = {
    {1, "ConLine2P", "Linie", "Linie über 2 Punkte"},
    {2, "ConArc3P", "Bogen 3P", "Bogen über 3 Punkte"},
    {3, "ConArcMPP", "Bogen MP", "Bogen über Mittelpunkt, Startpunkt, Winkelpunkt"},
    {4, "ConArcTPP", "Bogen T", "Bogen tangential an Elementendpunkt zu Punkt"},
    {5, "ConLineTT", "Linie TT", "Linie tangential an 2 Bögen"},
    {8, "ConGroove", "Nut", "Nut über 2 Punkte"},
    {9, "ConVB", "Bohrung", "Vertikalbohrung"},
    {10, "ConStart", "Start", "Konturstartpunkt"},
    {11, "ConTrim1", "Trim 1", "Trimmen 1 Element"},
    {12, "ConTrim2", "Trim 2", "Trimmen 2 Elemente"},
    {13, "ConFillet", "Runden", "ausrunden"},
    {14, "ConParallel", "Parallel", "Parallel-Element"},
};

const TButtonDef kPickModes[] = {
    {1, "ModDirect", "D", "Direkt (D)"},
    {2, "ModEnd", "E", "Endpunkt (E)"},
    {3, "ModCenter", "C", "Zentrum (C)"},
    {4, "ModIntersect", "X", "Schnittpunkt (X)"},
    {5, "ModMid", "M", "Mitte zwischen 2 Punkten (M)"},
    {6, "ModAkt", "Y", "Aktueller Punkt (Y)"},
    {7, "ModRel", "R", "Relativkoordinaten (R)"},
    {8, "ModAbs", "A", "Absolutkoordinaten (A)"},
    {9, "ModTangent", "T", "Tangential an Bogen/Kreis (T)"},
    {10, "ModLot", "L", "Lotrecht auf (L)"},
    {11, "ModPol", "P", "Polarkoordinaten (P)"},
    {12, "ModNew", "N", "Neuer aktueller Punkt (N)"},
};

}  // namespace

// Converts "Text|*.a *.b|Text|*.c" into Qt's "Text (*.a *.b)" entries.
QString QtFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList out;
    // Texts and patterns come in pairs; the bound i + 1 drops a last text without patterns.
    // "Platten|*.ldf;*.dxf|Palette|*.pal" has four parts and gives "Platten (*.ldf *.dxf);;Palette
    // (*.pal)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString text = parts[i];
        const int open = text.indexOf(QLatin1Char('('));
        // Patterns already bracketed in the text are cut, as the real ones are appended in
        // brackets below: "DXF (*.dxf)" is first reduced to "DXF".
        if (open >= 0) text = text.left(open).trimmed();
        out << text + QStringLiteral(" (") + parts[i + 1].split(QLatin1Char(';')).join(QLatin1Char(' ')) +
                   QStringLiteral(")");
    }
    return out.join(QStringLiteral(";;"));
}

// --- creation -------------------------------------------------------------------

TKorvaneForm::TKorvaneForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("KorvaneForm"));
    setWindowTitle(QStringLiteral("Korvane 32 Editor"));
    Prompts = std::make_unique<TDialogPrompts>(this);
    // The limit is set before BuildUi creates the button bar over this Palette; without a settings
    // file it is 10.
    Palette.SetMaxUserBtn(Ini ? Ini->ReadInteger("System", "MaxUserBtn", 10) : 10);
    BuildUi();
    BuildMenus();
    // Pick and its seam come after BuildUi and before the wiring below, as the host's callbacks
    // reach into widgets that must exist once Pick reports something.
    Pick = std::make_unique<TPickController>();
    pickSeam_ = std::make_unique<TPickSeam>(*this);
    BuildToolBars();
    {
        TPickHost& h = Pick->Host();
        h.ModeChanged = [this](int32_t mode) {
            Ctl.UpdateCursor();
            // Only the remainder below 10000 names the button, so a mode of 10003 lights button 3
            // just as 3 does; the other buttons go up in the same pass.
            for (auto& [tag, b] : modeButtons_) b->setChecked(tag == mode % 10000);
        };
        h.Prompt = [this](const std::string& text) {
            LbConstruct->setText(QString::fromStdString(GetString(text)));
            LbConstruct->setVisible(!text.empty());
        };
        h.FeedbackChanged = [this] { PaintBox1->update(); };
        h.StateChanged = [this](int32_t state) {
            // A state other than 0 makes the seam Ctl's running tool, and 0 takes it out again.
            // The buttons are synced afterwards because they follow Pick's state.
            Ctl.SetTool(state ? pickSeam_.get() : nullptr);
            SyncToolButtons();
        };
        h.ReleaseToolButton = [this](int32_t) { SyncToolButtons(); };
        h.ShowMessage = [this](const std::string& text) {
            if (Prompts) Prompts->ShowError(text);
        };
        // The current-values window sits at the drawing's top right; Esc in it steps back.
        h.ShowAktuell = [this](TAktuellKind kind) {
            // The Esc callback is called from another window, outside the guarded handlers of this
            // form, so it brings its own guard.
            ShowAktuellAt(kind, PaintBox1, [this] { Guarded(nullptr, true, [&] { Pick->StepBack(); }); });
        };
        h.HideAktuell = [](TAktuellKind kind) { HideAktuellWindow(kind); };
        h.CoordinateDialog = [this](int32_t kind, TVektor& point) {
            const QPoint at = PaintBox1->mapToGlobal(QPoint(Ctl.Current().X + 16, Ctl.Current().Y + 16));
            return ShowCoordinateWindow(
                kind, point, at,
                [this](const std::string& text) { return doc_ ? doc_->Formulas().Evaluate(text) : text; }, this);
        };
        h.ShowError = [this](const Exception& e) {
            if (Prompts) Prompts->ShowError(e.what());
        };
    }

    Ctl.Hooks.Repaint = [this](bool document) {
        if (document)
            PaintBox1->InvalidateDocument();
        else
            PaintBox1->update();
    };
    Ctl.Hooks.ShowPopup = [this](const TPoint& p) { PopupMenu->popup(PaintBox1->mapToGlobal(QPoint(p.X, p.Y))); };
    Ctl.Hooks.ShowHint = [this](const std::string& text, const TPoint& p) {
        if (text.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(PaintBox1->mapToGlobal(QPoint(p.X + 12, p.Y + 12)), QString::fromStdString(text),
                               PaintBox1);
    };
    Ctl.Hooks.SetCursor = [this](int32_t c) {
        switch (c) {
            case crCross: PaintBox1->setCursor(Qt::CrossCursor); break;
            case crDefault: PaintBox1->unsetCursor(); break;
            default:
                // each snap mode and the zoom have their own picture
                if (HasScreenCursor(c)) PaintBox1->setCursor(ScreenCursor(c));
                else PaintBox1->setCursor(Qt::PointingHandCursor);
        }
    };
    Ctl.Hooks.ZoomButton = [this](bool down) { BtnZoomIn->setChecked(down); };
    Ctl.Hooks.EditCommand = [this] { EditCommand(); };
    Ctl.Hooks.PositionText = [this](const std::string& t) { LbPosition->setText(QString::fromStdString(t)); };
    Ctl.Hooks.FullScreen = [this](bool on) { FullScreen(on); };
    // Without a simulation the answer is no, so Ctl can ask at any time. It must not go through
    // Simulator(), which would create one just for the question.
    Ctl.Hooks.SimPaused = [this] { return sim_ ? sim_->Paused() : false; };
    Ctl.Hooks.SetSimPaused = [this](bool p) {
        if (sim_ && sim_->Running()) sim_->SetPaused(p);
    };

    Palette.OnChanged = [this] { PanelUserBtns->Refresh(); };
    // BtnSave2 stores the edited values through Palette and shows here only while a user item is
    // being edited; BtnAdd, which clones the item, is hidden in both cases.
    Palette.OnUserItem = [this](bool editing) {
        BtnSave2->setVisible(editing);
        BtnAdd->setVisible(false);
    };
    Palette.EndConstruction = [this] {
        if (Pick->Running()) Pick->SetConstructor(nullptr);
    };
    Palette.CancelEdit = [this] { CancelEdit(); };
    Palette.ShowMessage = [this](const std::string& m) {
        if (Prompts) Prompts->ShowError(m);
    };
    PanelUserBtns->OnEditButton = [this](int n) {
        TEditUserBtn dlg(this);
        if (dlg.Execute(UserButtonSection(Palette.ShownPage, n))) {
            Palette.LoadUserButton(Palette.ShownPage, n);
            PanelUserBtns->Refresh();
        }
    };

    // The program's version text, fixed when the program is built.
    VersionText = "Version " KV_VERSION_STRING;
    // A palette that cannot be loaded is reported and the window still comes up, because the guard
    // keeps the exception from leaving the constructor.
    if (UserIni) Guarded(nullptr, true, [&] { Palette.LoadPages(); });
    BtnTransparent->setChecked(SystemRec.Transparent);
    BtnShowPriority->setChecked(SystemRec.ShowPriority);
    AddMachineChangeListener(MachineChangeMethod(this, &TKorvaneForm::MachineChanged));
    // Tells the destructor that there is a listener to take back; one left behind would be called
    // on a destroyed form.
    machineListener_ = true;
    BtnDelete->setEnabled(false);
    PanelRight->hide();
    Section2->hide();
    if (Ini) {
        const std::string logo = Ini->ReadString("System", "Logo", "");
        if (!logo.empty()) {
            // A relative logo path counts from the program's folder, not from the current
            // directory. A picture that comes back null leaves the button with its text.
            const QImage picture = ReadPicture(ResolvePath(MakeAbsolutePath(logo, ExtractFilePath(GetExePath()))));
            if (!picture.isNull()) BtnInfo->setIcon(QIcon(QPixmap::fromImage(picture)));
        }
    }
    PaintBox1->SetBackground(Colors.BackGround);
    LbAktFilename->setVisible(HasRegie);
    if (HasRegie) {
        // operator panel: no frame buttons, the whole screen, the place not remembered
        MakeMaximised(this);
    }
    MultLang1 = std::make_unique<TTranslator>(this);
    MultLang1->SetLanguage(ProgramLanguage()->Name);
    // Set only after the first SetLanguage, so a report from that call does not arrive here; the
    // first caption comes from UpdateCaption at the end of the constructor.
    MultLang1->OnTranslated = [this](const std::string&, bool ok) {
        if (!ok) return;
        // the caption names an untitled document in the language's words
        Guarded("Translated", false, [this] {
            UpdateCaption();
            if (OnTranslatedHook) OnTranslatedHook();
        });
    };
    installEventFilter(this);
    LoadState();
    UpdateCaption();
}

QToolButton* TKorvaneForm::ToolButton(int32_t tag) const {
    for (auto& [t, b] : toolButtons_)
        if (t == tag) return b;
    return nullptr;
}

QToolButton* TKorvaneForm::ModeButton(int32_t mode) const {
    for (auto& [t, b] : modeButtons_)
        if (t == mode) return b;
    return nullptr;
}

// Shows the buttons as Pick stands and not as they were clicked: the running tool's button is
// down, the others are up. With no tool running the value is 0, which matches no tag in the table,
// and the snap mode buttons go up too.
void TKorvaneForm::SyncToolButtons() {
    const int32_t running = Pick && Pick->Running() ? Pick->ToolTag() : 0;
    for (auto& [tag, b] : toolButtons_) b->setChecked(tag == running);
    if (!running)
        for (auto& [tag, b] : modeButtons_) b->setChecked(false);
}

void TKorvaneForm::BuildToolBars() {
    ToolBar1 = new QToolBar(QStringLiteral("ToolBar1"), this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    for (const TButtonDef& d : kConstructionTools) {
        QToolButton* b = MakeButton(ToolBar1, d.name, d.text, d.hint, true);
        ToolBar1->addWidget(b);
        toolButtons_.emplace_back(d.tag, b);
        const int32_t tag = d.tag;
        // A checkable button toggles itself before this runs, even when there is no document or
        // StartTool raises. SyncToolButtons therefore stands outside the guard and puts the
        // buttons back to Pick's real state.
        connect(b, &QToolButton::clicked, this, [this, tag] {
            Guarded(nullptr, true, [&] {
                if (!doc_) return;
                Palette.ReleaseActive();
                Pick->StartTool(tag);
            });
            SyncToolButtons();
        });
    }
    // The label was created in the bottom bar; addWidget gives it a new parent, so it leaves that
    // bar and sits behind the construction tools.
    ToolBar1->addWidget(LbAktFilename);
    ToolBar2 = new QToolBar(QStringLiteral("ToolBar2"), this);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    addToolBar(Qt::LeftToolBarArea, ToolBar2);
    for (const TButtonDef& d : kPickModes) {
        QToolButton* b = MakeButton(ToolBar2, d.name, d.text, d.hint, true);
        ToolBar2->addWidget(b);
        modeButtons_.emplace_back(d.tag, b);
        const int32_t mode = d.tag;
        connect(b, &QToolButton::clicked, this, [this, mode, b] {
            bool taken = false;
            // When Pick does not take the mode, or raises, the button's own toggle is undone. When
            // Pick does take it, the row of buttons is left to ModeChanged.
            Guarded(nullptr, true, [&] { taken = Pick->SetPickMode(mode); });
            if (!taken) b->setChecked(false);
        });
    }
}

// The order matters: the state is saved while the widgets still exist, the tree lets go of its
// items, simulator and tool go, and only then does the document get its former handlers back.
// Pick's host is emptied before Pick is destroyed, so nothing it does on its way out can call into
// this form. Saving and detaching are guarded, since an exception must not leave a destructor.
TKorvaneForm::~TKorvaneForm() {
    if (machineListener_) RemoveMachineChangeListener(MachineChangeMethod(this, &TKorvaneForm::MachineChanged));
    Guarded(nullptr, true, [&] { SaveState(); });
    if (TreeView1) TreeView1->Clear();
    sim_.reset();
    Ctl.SetTool(nullptr);
    Guarded(nullptr, true, [&] { AttachDocument(nullptr); });
    if (Pick) Pick->Host() = TPickHost();
    Pick.reset();
    if (KorvaneForm == this) KorvaneForm = nullptr;
}

// The widgets made here belong to their Qt parents, and the members only refer to them. drawPane_
// changes its parent at run time: FullScreen moves it into a window of its own and back, so its
// place in the splitter cannot be taken for granted.
void TKorvaneForm::BuildUi() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);

    // Top bar: the user buttons and the tool buttons.
    auto* top = new QWidget(central);
    top->setObjectName(QStringLiteral("PanelTop"));
    auto* th = new QHBoxLayout(top);
    th->setContentsMargins(0, 0, 0, 0);
    PanelUserBtns = new TUserBtnBar(Palette, top);
    th->addWidget(PanelUserBtns, 1);
    auto* tl = new QWidget(top);
    tl->setObjectName(QStringLiteral("PanelTLBtns"));
    auto* tlh = new QHBoxLayout(tl);
    tlh->setContentsMargins(0, 0, 0, 0);
    BtnNew = MakeButton(tl, "BtnNew", "Neu", "Neue Platte");
    BtnOpen = MakeButton(tl, "BtnOpen", "Öffnen", "Datei öffnen");
    BtnSave = MakeButton(tl, "BtnSave", "Speichern", "Datei speichern");
    BtnImport = MakeButton(tl, "BtnImport", "Einfügen", "Gruppe einfügen");
    BtnDelete = MakeButton(tl, "BtnDelete", "Löschen", "Objekt löschen");
    BtnUndo = MakeButton(tl, "BtnUndo", "Zurück", "letzte Aktion rückgängig machen");
    BtnNcStart = MakeButton(tl, "BtnNcStart", "NC", "NC-Programm erzeugen", true);
    BtnView = MakeButton(tl, "BtnView", "NC-Text", "NC-Programm anzeigen", true);
    BtnEditConfig = MakeButton(tl, "BtnEditConfig", "Werkzeuge", "Bestückungslisten-Editor");
    BtnExit = MakeButton(tl, "BtnExit", "Schließen", "Schließen");
    BtnClose = MakeButton(tl, "BtnClose", "Schließen", "Schließen");
    BtnClose->hide();
    for (QToolButton* b : {BtnNew, BtnOpen, BtnSave, BtnImport, BtnDelete, BtnUndo, BtnNcStart, BtnView,
                           BtnEditConfig, BtnExit, BtnClose})
        tlh->addWidget(b);
    th->addWidget(tl);
    v->addWidget(top);

    // Middle: the left area (drawing, NC view or tree) and the right panel.
    auto* middle = new QHBoxLayout();
    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    drawPane_ = new QWidget(Splitter);
    drawPane_->setObjectName(QStringLiteral("ScrollBox"));
    auto* grid = new QGridLayout(drawPane_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    PaintBox1 = new TDrawArea(Ctl, drawPane_);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    ZoomlerX = new TZoomler(drawPane_, TZoomlerLogic::TOrientation::Horizontal);
    ZoomlerX->setObjectName(QStringLiteral("ZoomlerX"));
    ZoomlerY = new TZoomler(drawPane_, TZoomlerLogic::TOrientation::Vertical);
    ZoomlerY->setObjectName(QStringLiteral("ZoomlerY"));
    auto* edge = new QToolButton(drawPane_);
    edge->setObjectName(QStringLiteral("PanelZoomEdge"));
    edge->setFixedSize(14, 14);
    edge->setToolTip(QStringLiteral("Nullpunkt"));
    grid->addWidget(PaintBox1, 0, 0);
    grid->addWidget(ZoomlerY, 0, 1);
    grid->addWidget(ZoomlerX, 1, 0);
    grid->addWidget(edge, 1, 1);
    for (TZoomler* z : {ZoomlerX, ZoomlerY}) {
        z->Logic().SetLimits(1, 100);
        z->Logic().SetRange(30, 70);
    }
    auto xs = [this] { Guarded(nullptr, true, [&] { Ctl.ZoomlerXScrolling(ZoomlerX->Logic()); }); };
    auto ys = [this] { Guarded(nullptr, true, [&] { Ctl.ZoomlerYScrolling(ZoomlerY->Logic()); }); };
    ZoomlerX->Logic().OnScrolling = ZoomlerX->Logic().OnZooming = ZoomlerX->Logic().OnChanged = xs;
    ZoomlerY->Logic().OnScrolling = ZoomlerY->Logic().OnZooming = ZoomlerY->Logic().OnChanged = ys;
    // The scales are set from the view after each paint, so a zoom or shift made by other means
    // shows in them without a separate message.
    PaintBox1->AfterPaint = [this] {
        Ctl.SyncZoomlers(ZoomlerX->Logic(), ZoomlerY->Logic());
        ZoomlerX->update();
        ZoomlerY->update();
    };
    PaintBox1->DrawOver = [this](TCanvas& canvas) {
        // The simulated path is drawn only while its NC text is on display: it takes a simulator,
        // a document, a visible side area that does not hold the tree, and an open NC file.
        if (!sim_ || !doc_ || !Section2->isVisible() || treeShown_ || !NcViewOpen()) return;
        TRealWorld* view = doc_->RealWorld();
        // The document's view is lent the canvas for the length of DrawAll. The Reset object takes
        // it back even when drawing raises, so the view does not keep a pointer to a canvas that
        // is gone.
        view->SetCanvas(&canvas);
        struct Reset {
            TRealWorld* v;
            ~Reset() { v->SetCanvas(nullptr); }
        } reset{view};
        sim_->DrawAll();
    };
    connect(edge, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_) doc_->TurnOrigin();
            }); });

    Section2 = new QWidget(Splitter);
    auto* s2 = new QVBoxLayout(Section2);
    s2->setContentsMargins(0, 0, 0, 0);
    NcView = new TMemo(Section2);
    NcView->setObjectName(QStringLiteral("NcView"));
    NcView->setLineWrapMode(QPlainTextEdit::NoWrap);
    NcView->setFont(QFont(QStringLiteral("Monospace"), 9));
    // Keys and focus changes arrive at the text control itself, mouse clicks at its viewport, so
    // eventFilter needs both objects.
    NcView->installEventFilter(this);
    NcView->viewport()->installEventFilter(this);
    s2->addWidget(NcView, 1);
    Panel2 = new QWidget(Section2);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* p2 = new QHBoxLayout(Panel2);
    p2->setContentsMargins(0, 0, 0, 0);
    BtnStop = MakeButton(Panel2, "BtnStop", "Stop", "Simulation anhalten");
    BtnStart = MakeButton(Panel2, "BtnStart", "Start", "Simulation starten");
    BtnPause = MakeButton(Panel2, "BtnPause", "Pause", "Pause", true);
    FAllTime = Label(Panel2, "FAllTime", "Zeit");
    FAllTime->setMinimumWidth(90);
    LbFeedOverride = Label(Panel2, "LbFeedOverride", "100%");
    FeedOverride = new QSlider(Qt::Horizontal, Panel2);
    FeedOverride->setObjectName(QStringLiteral("FeedOverride"));
    FeedOverride->setRange(0, 200);
    FeedOverride->setValue(100);
    FeedOverride->setPageStep(10);
    FeedOverride->setTickInterval(20);
    FeedOverride->setTickPosition(QSlider::TicksBelow);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnStop, BtnStart, BtnPause, FAllTime, FeedOverride,
                                                     LbFeedOverride})
        p2->addWidget(w);
    s2->addWidget(Panel2);
    TreeView1 = new TItemTree(Section2);
    TreeView1->hide();
    TreeView1->OnRepaint = [this] { PaintBox1->InvalidateDocument(); };
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu->popup(TreeView1->viewport()->mapToGlobal(p)); });
    s2->addWidget(TreeView1, 1);
    Splitter->addWidget(drawPane_);
    Splitter->addWidget(Section2);
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);
    middle->addWidget(Splitter, 1);

    PanelRight = new QWidget(central);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    auto* rv = new QVBoxLayout(PanelRight);
    rv->setContentsMargins(0, 0, 0, 0);
    Container = new QScrollArea(PanelRight);
    Container->setObjectName(QStringLiteral("Container"));
    Container->setWidgetResizable(true);
    auto* host = new QWidget();
    host->setLayout(new QVBoxLayout());
    host->layout()->setContentsMargins(0, 0, 0, 0);
    Container->setWidget(host);
    rv->addWidget(Container, 1);
    auto* pb = new QWidget(PanelRight);
    pb->setObjectName(QStringLiteral("PanelButtons"));
    auto* pbl = new QGridLayout(pb);
    BtnOK = new QPushButton(QStringLiteral("OK"), pb);
    BtnOK->setToolTip(QString::fromUtf8("Änderungen übernehmen"));
    BtnEsc = new QPushButton(QStringLiteral("Abbrechen"), pb);
    BtnEsc->setToolTip(QString::fromUtf8("Änderungen verwerfen"));
    BtnSave2 = new QPushButton(QStringLiteral("Sichern"), pb);
    BtnSave2->setToolTip(QString::fromUtf8("Änderungen speichern"));
    BtnAdd = new QPushButton(QString::fromUtf8("Zufügen"), pb);
    BtnAdd->setToolTip(QString::fromUtf8("Neues Element hinzufügen"));
    pbl->addWidget(BtnOK, 0, 0);
    pbl->addWidget(BtnEsc, 0, 1);
    pbl->addWidget(BtnSave2, 1, 0);
    pbl->addWidget(BtnAdd, 1, 1);
    rv->addWidget(pb);
    middle->addWidget(PanelRight);
    v->addLayout(middle, 1);

    auto* bottom = new QWidget(central);
    bottom->setObjectName(QStringLiteral("PanelBottom"));
    BuildBottomBar(bottom);
    v->addWidget(bottom);

    // --- wiring ---
    connect(BtnNew, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] { NewFile(); }); });
    connect(BtnOpen, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] { OpenFile(std::string()); }); });
    connect(BtnSave, &QToolButton::clicked, this, [this] {
        Guarded(nullptr, true, [&] {
            if (doc_) SaveFile(doc_->Files().AktFile());
        });
    });
    // A left click inserts the file as a group, the right click wired below inserts it without
    // grouping. The empty name makes InsertFile ask for the file.
    connect(BtnImport, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] { InsertFile(std::string(), true); }); });
    BtnImport->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnImport, &QWidget::customContextMenuRequested, this,
            [this] { Guarded(nullptr, true, [&] { InsertFile(std::string(), false); }); });
    connect(BtnDelete, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_) doc_->DeleteSelected();
            }); });
    connect(BtnUndo, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_) doc_->Undo();
            }); });
    connect(BtnNcStart, &QToolButton::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] {
                if (!doc_) return;
                doc_->Nc().SetNCFileName(std::string());
                doc_->Nc().SetAutoGenerate(on);
            }); });
    connect(BtnView, &QToolButton::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] { ShowNcView(on); }); });
    BtnView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnView, &QWidget::customContextMenuRequested, this, [this] { Guarded(nullptr, true, [&] {
                // The tree and the NC text share Section2, so the right click switches the tree
                // only while the NC text is switched off.
                if (!BtnView->isChecked()) ShowTree(!treeShown_);
            }); });
    connect(BtnEditConfig, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] { EditTooling(); }); });
    connect(BtnExit, &QToolButton::clicked, this, [this] { close(); });
    BtnExit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnExit, &QWidget::customContextMenuRequested, this, [this] { Guarded(nullptr, true, [&] {
                if (!SystemRec.LangEdit) return;
                MultLang1->EditTranslations(this);
                MultLang1->SetLanguage(ProgramLanguage()->Name);
            }); });
    connect(BtnClose, &QToolButton::clicked, this, [this] { close(); });
    connect(BtnOK, &QPushButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_) doc_->PostEdItem();
                ReleaseUserButton();
            }); });
    connect(BtnEsc, &QPushButton::clicked, this, [this] { Guarded(nullptr, true, [&] { CancelEdit(); }); });
    connect(BtnSave2, &QPushButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_ && doc_->EdItem()) Palette.StoreParams(doc_->EdItem());
            }); });
    connect(BtnAdd, &QPushButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                if (doc_) doc_->CloneEdItem();
                Palette.ClearGuard();
            }); });
    connect(BtnStart, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                TSimulator* s = Simulator();
                // Start has two meanings: while Pause is down it lifts the pause, otherwise it
                // begins a run. setChecked does not emit clicked, so the simulator has to be told
                // about the end of the pause separately.
                if (BtnPause->isChecked()) {
                    BtnPause->setChecked(false);
                    s->SetPaused(false);
                } else {
                    s->Start();
                }
            }); });
    connect(BtnStop, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                TSimulator* s = Simulator();
                // Pressed during a run this stops the simulation; pressed again, with nothing
                // running, it resets it.
                if (s->Running())
                    s->Stop();
                else
                    s->Reset();
                PaintBox1->update();
            }); });
    connect(BtnPause, &QToolButton::clicked, this,
            [this](bool on) { Guarded(nullptr, true, [&] { Simulator()->SetPaused(on); }); });
    connect(FeedOverride, &QSlider::valueChanged, this, [this](int v) {
        // 150 on the slider becomes a factor of 1.5 and 0 a factor of 0. Without a simulator only
        // the label changes; Simulator() reads the slider when it creates one.
        if (sim_) sim_->SetSpeedOverride(v * 0.01L);
        LbFeedOverride->setText(QStringLiteral("%1%").arg(v));
    });
    connect(NcView, &QPlainTextEdit::textChanged, this, [this] {
        // Only the user's edits get past this test, since text set by the program is marked
        // unmodified. Each edit rebuilds the simulation from the text in the control and not from
        // the file, which SettleNcView writes later.
        if (!NcViewOpen() || !NcView->document()->isModified()) return;
        Guarded(nullptr, true, [&] { RebuildSimulation(); });
        PaintBox1->update();
    });
}

void TKorvaneForm::BuildBottomBar(QWidget* bar) {
    // Two lines, so the window fits the operator's screen: the view's buttons,
    // the cursor position and the construction's prompt; below them the
    // panel's size and offset.
    auto* lines = new QVBoxLayout(bar);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* h = new QHBoxLayout();
    auto* fields = new QHBoxLayout();
    lines->addLayout(h);
    lines->addLayout(fields);
    BtnZoomIn = MakeButton(bar, "BtnZoomIn", "Zoom", "Zoom", true);
    BtnZoomOut = MakeButton(bar, "BtnZoomOut", "Zurück", "Zoom back");
    BtnMirror = MakeButton(bar, "BtnMirror", "Spiegeln", "Spiegeln: links: Y, rechts: X");
    BtnShowPriority = MakeButton(bar, "BtnShowPriority", "Reihenfolge", "Reihenfolge anzeigen", true);
    BtnTransparent = MakeButton(bar, "BtnTransparent", "Transparent", "Transparentmodus", true);
    BtnInfo = MakeButton(bar, "BtnInfo", "Info", "Info");
    for (QToolButton* b : {BtnZoomIn, BtnZoomOut, BtnMirror, BtnShowPriority, BtnTransparent, BtnInfo})
        h->addWidget(b);
    // The rotate spinner: up, down, left, right and the centre.
    auto* rot = new QWidget(bar);
    rot->setObjectName(QStringLiteral("BtnRotate"));
    rot->setToolTip(QStringLiteral("Platte drehen"));
    auto* rg = new QGridLayout(rot);
    rg->setContentsMargins(0, 0, 0, 0);
    rg->setSpacing(0);
    // An entry holds the button's text, its row and column in a 3 by 3 grid and the code for Turn:
    // up 1, down -1, left -2, right 2 and the centre -3.
    struct TRot {
        const char* text;
        int row, col, code;
    };
    for (const TRot& r : {TRot{"^", 0, 1, 1}, TRot{"v", 2, 1, -1}, TRot{"<", 1, 0, -2}, TRot{">", 1, 2, 2},
                          TRot{"o", 1, 1, -3}}) {
        auto* b = new QToolButton(rot);
        b->setText(QString::fromLatin1(r.text));
        b->setFixedSize(13, 11);
        b->setAutoRaise(true);
        rg->addWidget(b, r.row, r.col);
        const int code = r.code;
        connect(b, &QToolButton::clicked, this, [this, code] { Guarded(nullptr, true, [&] {
                    Turn(code);
                }); });
    }
    h->addWidget(rot);
    LbPosition = Label(bar, "LbPosition", "");
    LbPosition->setMinimumWidth(150);
    h->addWidget(LbPosition);
    fields->addWidget(Label(bar, "LbDimension", "Maße :"));
    FldDX = new TFormelLengField(bar);
    FldDY = new TFormelLengField(bar);
    FldDZ = new TFormelLengField(bar);
    fields->addWidget(FldDX);
    fields->addWidget(FldDY);
    fields->addWidget(FldDZ);
    fields->addWidget(Label(bar, "Label1", "Offset :"));
    FldOfsX = new TFormelLengField(bar);
    FldOfsY = new TFormelLengField(bar);
    FldOfsZ = new TFormelLengField(bar);
    fields->addWidget(FldOfsX);
    fields->addWidget(FldOfsY);
    fields->addWidget(FldOfsZ);
    const char* names[] = {"FldDX", "FldDY", "FldDZ", "FldOfsX", "FldOfsY", "FldOfsZ"};
    int i = 0;
    // Names and fields run in step through i, so both lists have to keep the same order;
    // SetPanelBindings uses that order again for the panel's expressions.
    for (TFormelLengField* f : {FldDX, FldDY, FldDZ, FldOfsX, FldOfsY, FldOfsZ}) {
        f->setObjectName(QString::fromLatin1(names[i++]));
        f->setMinimumWidth(84);
    }
    ChkStandardZ = new QCheckBox(QStringLiteral("Standard"), bar);
    ChkStandardZ->setObjectName(QStringLiteral("ChkStandardZ"));
    fields->addWidget(ChkStandardZ);
    // its place is kept while it is hidden, so showing it changes no width
    auto* prompt = new QWidget(bar);
    prompt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* promptLayout = new QHBoxLayout(prompt);
    promptLayout->setContentsMargins(0, 0, 0, 0);
    LbConstruct = new TPromptLabel(prompt);
    LbConstruct->setObjectName(QStringLiteral("LbConstruct"));
    LbConstruct->setProperty("kvNoTranslate", true);
    promptLayout->addWidget(LbConstruct);
    h->addWidget(prompt, 1);
    fields->addStretch(1);
    LbAktFilename = Label(bar, "LbAktFilename", " Dateiname ");
    fields->addWidget(LbAktFilename);

    connect(BtnZoomIn, &QToolButton::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] { Ctl.SetZoomMode(on); }); });
    connect(BtnZoomOut, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] { Ctl.ZoomOut(); }); });
    // Mirroring goes through Turn as well: 12 for the left button and 11 for the right, the same
    // codes SideTurnCode returns for opposite sides.
    connect(BtnMirror, &QToolButton::clicked, this, [this] { Guarded(nullptr, true, [&] {
                Turn(12);
            }); });
    BtnMirror->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(BtnMirror, &QWidget::customContextMenuRequested, this, [this] { Guarded(nullptr, true, [&] {
                Turn(11);
            }); });
    connect(BtnShowPriority, &QToolButton::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] {
                SystemRec.ShowPriority = on;
                if (doc_) doc_->RecalcDisplay();
            }); });
    connect(BtnTransparent, &QToolButton::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] {
                SystemRec.Transparent = on;
                if (doc_) doc_->RecalcDisplay();
            }); });
    connect(BtnInfo, &QToolButton::clicked, this, [this] {
        if (OnAbout) Guarded(nullptr, true, [&] { OnAbout(); });
    });
    connect(ChkStandardZ, &QCheckBox::clicked, this, [this](bool on) { Guarded(nullptr, true, [&] {
                // UseDefOfsZ and the lock of the Z field go together: whoever changes one must
                // change the other, as SetPanelBindings does when it binds a panel.
                if (doc_ && doc_->ItemPanel()) doc_->ItemPanel()->SetUseDefOfsZ(on);
                FldOfsZ->setEnabled(!on);
            }); });
}

void TKorvaneForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Makes a menu entry whose function runs inside Guarded, so the functions passed in may raise.
    // The function is copied into the connection and is called long after BuildMenus has returned,
    // so it must not refer to locals.
    auto act = [this](QMenu* m, const char* name, const char* text, auto fn) {
        QAction* a = m->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, fn] { Guarded(nullptr, true, fn); });
        return a;
    };
    MenuFile = bar->addMenu(QStringLiteral("&Datei"));
    act(MenuFile, "MFileNew", "&Neu", [this] { NewFile(); });
    act(MenuFile, "MFileOpen", "&Öffnen", [this] { OpenFile(std::string()); });
    MFileSave = act(MenuFile, "MFileSave", "&Speichern", [this] {
        if (doc_) SaveFile(doc_->Files().AktFile());
    });
    MFileSaveAs = act(MenuFile, "MFileSaveAs", "Speichern &als", [this] { SaveFile(std::string()); });
    act(MenuFile, "MFileInsert", "Datei e&infügen", [this] { InsertFile(std::string(), true); });
    MenuFile->addSeparator();
    act(MenuFile, "Paletteladen1", "Palette laden", [this] { AskPalette(false); });
    act(MenuFile, "Palettespeichernals1", "Palette speichern als", [this] { AskPalette(true); });
    MenuFile->addSeparator();
    act(MenuFile, "MBackup", "Datensicherung", [this] {
        if (OnBackup) OnBackup();
    });
    act(MenuFile, "MRestore", "Datenrücksicherung", [this] {
        if (OnRestore) OnRestore();
        // the restored settings bring their colours, as the options do
        UpdateCaption();
        PaintBox1->SetBackground(Colors.BackGround);
    });
    act(MenuFile, "Drucken1", "&Drucken", [this] { Print(); });
    MenuFile->addSeparator();
    act(MenuFile, "MExit", "Be&enden", [this] { close(); });
    // Recent files are appended to the end of this menu, so the separator has to be the last entry
    // added here.
    MRUSeparator = MenuFile->addSeparator();
    MRUSeparator->setVisible(false);

    MenuBereich = bar->addMenu(QStringLiteral("Be&reich"));
    act(MenuBereich, "Werkzeuge1", "&Werkzeuge", [this] { EditTooling(); });
    act(MenuBereich, "Jobliste1", "&Jobliste", [this] { ShowJobList(); });

    struct TCreate {
        const char* name;
        const char* text;
        int id;
    };
    auto creates = [&](QMenu* m, std::initializer_list<TCreate> list) {
        for (const TCreate& c : list) {
            // The id is copied because the entry's function runs long after the list of TCreate
            // has gone. It is the type number that CreateItem passes to the document.
            const int id = c.id;
            act(m, c.name, c.text, [this, id] { CreateItem(id); });
        }
    };
    creates(bar->addMenu(QStringLiteral("&Bohren")), {{"MVertical", "&Vertikalbohrung", 2},
                                                      {"MVerticalRow", "Vertikale Lochreihe", 3},
                                                      {"MHorizontal", "&Horizontalbohrung", 6},
                                                      {"MHorizontalRow", "Horizontale Lochreihe", 7}});
    creates(bar->addMenu(QString::fromUtf8("&Fräsen")),
            {{"MContourStart", "Kontur&startpunkt", 14}, {"MLine", "&Linie", 8}, {"MArc", "&Bogen", 12},
             {"MGroove", "&Nut", 13}, {"MPocketCircular", "&Kreistasche", 10},
             {"MPocketRectangle", "&Rechtecktasche", 11}, {"MCorniceArc", "Karnisbogen", 18},
             {"MEllipticArc", "Ellipse", 26}, {"Text1", "Text", 21}, {"MDINCode", "DIN-Code", 23},
             {"M2dLaser", "2D-Laserdaten", 31}});
    QMenu* clamping = bar->addMenu(QStringLiteral("Spannen"));
    creates(clamping, {{"Saugerrund1", "Sauger rund", 24},
                       {"Saugereckig1", "Sauger eckig", 25},
                       {"MTraversenSauger", "Traversen-Sauger", 30},
                       {"MTraverse", "Traverse", 29}});
    // the layers hold the cups' and traverses' positions: the shown one is chosen here
    clamping->addSeparator();
    MenuLayers = clamping->addMenu(QStringLiteral("Ebene"));
    MenuLayers->setObjectName(QStringLiteral("MenuLayers"));
    MenuLayers->setEnabled(false);
    QMenu* options = bar->addMenu(QStringLiteral("&Optionen"));
    act(options, "MOptions", "&Optionen", [this] {
        if (OnOptions) OnOptions();
        UpdateCaption();
        PaintBox1->SetBackground(Colors.BackGround);
    });
    MExtras = bar->addMenu(QStringLiteral("Extras"));
    MExtras->setObjectName(QStringLiteral("MExtras"));
    QMenu* help = bar->addMenu(QStringLiteral("H&ilfe"));
    act(help, "Hilfethemen1", "Hilfethemen", [this] {
        if (OnHelpTopics) {
            OnHelpTopics();
            return;
        }
        // No WinHelp here: the help file opens in the desktop's viewer.
        if (!ApplicationHelpFile.empty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ResolvePath(ApplicationHelpFile))));
    });
    help->addAction(QStringLiteral("Tutorial"))->setEnabled(false);
    act(help, "MInfo", "&Info", [this] {
        if (OnAbout) OnAbout();
    });

    PopupMenu = new QMenu(this);
    PMObjEdit = act(PopupMenu, "PMObjEdit", "Bearbeiten", [this] { EditCommand(); });
    PMObjDelete = act(PopupMenu, "PMObjDelete", "Löschen", [this] {
        if (doc_) doc_->DeleteSelected();
    });
    PMObjReverse = act(PopupMenu, "PMObjReverse", "Umdrehen", [this] {
        if (doc_ && !PanelRight->isVisible()) doc_->ReverseItem();
    });
    PMObjEnable = act(PopupMenu, "PMObjEnable", "aktivieren", [this] {
        if (doc_) doc_->EnableSelected(true);
    });
    PMObjDisable = act(PopupMenu, "PMObjDisable", "sperren", [this] {
        if (doc_) doc_->EnableSelected(false);
    });
    PMGroup = act(PopupMenu, "PMGroup", "Gruppieren", [this] {
        if (doc_) doc_->Gruppieren();
    });
    PMUngroup = act(PopupMenu, "PMUngroup", "Gruppe auflösen", [this] {
        if (doc_) doc_->GruppeAufloesen();
    });
    PMZoomAll = act(PopupMenu, "PMZoomAll", "Zoom Alles", [this] { Ctl.ZoomAll(); });
    VollbildModus1 = act(PopupMenu, "VollbildModus1", "Vollbild-Modus", [this] { Ctl.SetFullScreen(!Ctl.FullScreen()); });
    PMParameter = act(PopupMenu, "PMParameter", "Parameter", [this] { PanelParameters(); });
}

// --- document ------------------------------------------------------------------

void TKorvaneForm::SetPanelBindings(bool bind) {
    TItemPanel* panel = doc_ ? doc_->ItemPanel() : nullptr;
    // A change of the bound panel's own fields comes back here through the
    // document: the running binding must not be freed under itself.
    if (bind && panel && panel->Id() == boundPanel_) {
        // The same panel is bound already: only the check box and the lock of the Z field, which
        // no expression update covers, are brought up to date.
        ChkStandardZ->setChecked(panel->UseDefOfsZ);
        FldOfsZ->setEnabled(!panel->UseDefOfsZ);
        return;
    }
    if (!bind) boundPanel_ = 0;
    if (!panel) return;
    // exps[i] belongs to fields[i]: size X, Y, Z, then offset X, Y, Z. Reordering one array alone
    // would make a field edit the wrong value.
    TExpDouble* exps[6] = {panel->Dim()->X(), panel->Dim()->Y(), panel->Dim()->Z(),
                           panel->Ofs()->X(), panel->Ofs()->Y(), panel->Ofs()->Z()};
    TFormelLengField* fields[6] = {FldDX, FldDY, FldDZ, FldOfsX, FldOfsY, FldOfsZ};
    for (int i = 0; i < 6; ++i) {
        // Clearing comes first in both directions: unbinding needs nothing more, and binding
        // starts from an empty list, so a value is not hooked twice.
        exps[i]->ClearUpdates();
        if (bind) (new TExpLengUpdate(exps[i], fields[i]))->Hook();
    }
    if (bind) {
        boundPanel_ = panel->Id();
        ChkStandardZ->setChecked(panel->UseDefOfsZ);
        FldOfsZ->setEnabled(!panel->UseDefOfsZ);
    }
}

// Exchanges the document in three steps: the old one gets its handlers and settings back, the
// helpers are pointed at the new one, then the new one's handlers are saved and replaced by this
// form's. saved_ has room for one document only, so the old one must be released before anything
// of the new one is saved. Null only detaches, and the document already attached is left alone.
void TKorvaneForm::AttachDocument(TSelkDoc* doc) {
    if (doc == doc_) return;
    if (TSelkDoc* old = doc_) {
        // A handler given back that raises at the bracket's close ends the detach
        // with that error; it reaches the caller's guard.
        {
            TSelkDoc::TUpdateGuard update(*old);
            // The unbinding works on doc_, so it has to happen while doc_ still is the old
            // document.
            SetPanelBindings(false);
            old->OnCalcScale = saved_.OnCalcScale;
            old->OnPanelChanged = saved_.OnPanelChanged;
            old->OnDisplayChanged = saved_.OnDisplayChanged;
            old->OnStructureChanged = saved_.OnStructureChanged;
            old->OnAktItemChanged = saved_.OnAktItemChanged;
            old->OnEdItemChanged = saved_.OnEdItemChanged;
            old->OnNCCodeChanged = saved_.OnNCCodeChanged;
            old->OnSelectedCountChanged = saved_.OnSelectedCountChanged;
            old->OnUndoChanged = saved_.OnUndoChanged;
            old->OnLayersChanged = saved_.OnLayersChanged;
            old->OnNotifyGeneration = saved_.OnNotifyGeneration;
            old->OnGetGeneratorItem = saved_.OnGetGeneratorItem;
            // These four switches go to fixed values, whereas PosUseIt and AutoGenerate return to
            // what the document had when it was attached.
            old->SetUseUndo(false);
            old->SetDoDrawOrigin(false);
            old->Consoles().SetShowTraverse(false);
            old->Consoles().SetShowSauger(false);
            old->Placement().SetPosUseIt(saved_.PosUseIt);
            old->Nc().SetAutoGenerate(saved_.AutoGenerate);
        }
    }
    // The old items forget their tree nodes before the document changes, and Pick is detached in a
    // step of its own before it gets the new one.
    if (TreeView1) TreeView1->Clear();
    if (Pick) Pick->SetDocument(nullptr);
    doc_ = doc;
    Ctl.SetDocument(doc);
    if (Pick) Pick->SetDocument(doc);
    if (TreeView1) TreeView1->Doc = doc;
    Palette.Doc = doc;
    // An existing simulator has to follow to the new drawing world; one created later gets it in
    // Simulator().
    if (sim_) sim_->SetWorld(doc ? doc->RealWorld() : nullptr);
    if (!doc) return;
    {
        TSelkDoc::TUpdateGuard update(*doc);
        // Everything is saved before the first assignment below; otherwise detaching would put
        // this form's own handlers back into the document.
        saved_.OnCalcScale = doc->OnCalcScale;
        saved_.OnPanelChanged = doc->OnPanelChanged;
        saved_.OnDisplayChanged = doc->OnDisplayChanged;
        saved_.OnStructureChanged = doc->OnStructureChanged;
        saved_.OnAktItemChanged = doc->OnAktItemChanged;
        saved_.OnEdItemChanged = doc->OnEdItemChanged;
        saved_.OnNCCodeChanged = doc->OnNCCodeChanged;
        saved_.OnSelectedCountChanged = doc->OnSelectedCountChanged;
        saved_.OnUndoChanged = doc->OnUndoChanged;
        saved_.OnLayersChanged = doc->OnLayersChanged;
        saved_.OnNotifyGeneration = doc->OnNotifyGeneration;
        saved_.OnGetGeneratorItem = doc->OnGetGeneratorItem;
        saved_.PosUseIt = doc->Placement().PosUseIt();
        saved_.AutoGenerate = doc->Nc().AutoGenerate();
        // Automatic generation stays off until the user switches it on with BtnNcStart; the former
        // setting is in saved_ and returns on detaching.
        doc->Nc().SetAutoGenerate(false);
        doc->SetUseUndo(true);
        doc->SetDoDrawOrigin(true);
        doc->Consoles().SetShowTraverse(true);
        doc->Consoles().SetShowSauger(true);
        doc->Placement().SetPosUseIt(false);
        // Document events arrive on the main thread; an exception never leaves them.
        auto guard = [this](void (TKorvaneForm::*h)(TObject*)) {
            return [this, h](TObject* s) { Guarded(nullptr, true, [&] { (this->*h)(s); }); };
        };
        doc->OnPanelChanged = guard(&TKorvaneForm::DocPanelChanged);
        doc->OnDisplayChanged = guard(&TKorvaneForm::DocDisplayChanged);
        doc->OnStructureChanged = guard(&TKorvaneForm::DocStructureChanged);
        doc->OnSelectedCountChanged = guard(&TKorvaneForm::DocSelectedCountChanged);
        doc->OnAktItemChanged = guard(&TKorvaneForm::DocAktItemChanged);
        doc->OnEdItemChanged = guard(&TKorvaneForm::DocEdItemChanged);
        doc->OnNCCodeChanged = guard(&TKorvaneForm::DocNCCodeChanged);
        doc->OnUndoChanged = guard(&TKorvaneForm::DocUndoChanged);
        doc->OnLayersChanged = guard(&TKorvaneForm::DocLayersChanged);
        doc->OnNotifyGeneration = [this](TObject* s, bool v) { Guarded(nullptr, true, [&] { DocNotifyGeneration(s, v); }); };
        doc->OnCalcScale = nullptr;
        doc->OnGetGeneratorItem = nullptr;
    }
    // Assigning handlers raises no events, so each one is called once by hand to bring fields,
    // tree, menus and buttons to the new document. The update guard is closed by then.
    DocPanelChanged(doc);
    DocStructureChanged(doc);
    DocSelectedCountChanged(doc);
    DocAktItemChanged(doc);
    DocEdItemChanged(doc);
    DocNCCodeChanged(doc);
    DocUndoChanged(doc);
    DocLayersChanged(doc);
    PaintBox1->InvalidateDocument();
}

void TKorvaneForm::DocPanelChanged(TObject*) {
    SetPanelBindings(true);
    PaintBox1->InvalidateDocument();
}

void TKorvaneForm::DocDisplayChanged(TObject*) { PaintBox1->InvalidateDocument(); }

void TKorvaneForm::DocStructureChanged(TObject*) {
    if (treeShown_) BuildTree();
}

void TKorvaneForm::DocSelectedCountChanged(TObject*) {
    // PMUngroup is missing from the list below because it depends on the current item being a
    // group; DocAktItemChanged sets it.
    const bool any = doc_ && doc_->SelectList() && doc_->SelectList()->Count() > 0;
    for (QAction* a : {PMObjEdit, PMObjDelete, PMObjReverse, PMObjEnable, PMObjDisable, PMGroup}) a->setEnabled(any);
    BtnDelete->setEnabled(any);
}

void TKorvaneForm::DocAktItemChanged(TObject*) {
    TItemBase* akt = doc_ ? doc_->AktItem() : nullptr;
    // When the change came from the tree, its selection is right already and may hold several
    // nodes, which clearing would destroy. The signal blocker covers the other direction:
    // setSelected would otherwise report back and set the document's selection again.
    if (treeShown_ && !TreeView1->Selecting) {
        const QSignalBlocker block(TreeView1);
        TreeView1->clearSelection();
        if (QTreeWidgetItem* n = TreeView1->NodeOf(akt)) {
            n->setSelected(true);
            TreeView1->scrollToItem(n);
        }
    }
    PMUngroup->setEnabled(dynamic_cast<TItemGruppe*>(akt) != nullptr);
}

// Opens or closes the edit panel. The tree is locked during an edit, which also silences its
// handlers, since they test isEnabled. The panel and Section2 take turns: an item form hides the
// NC text or the tree, and closing it brings back the area if one of them was switched on.
void TKorvaneForm::DocEdItemChanged(TObject*) {
    TItemBase* ed = doc_ ? doc_->EdItem() : nullptr;
    TreeView1->setEnabled(!ed);
    int w = 0, h = 0;
    bool shown = false;
    // A form can raise while it is being bound, as THoleVertical does for a side above 4. The
    // window is then put back to its state without an edit, and the error goes on to the caller.
    try {
        shown = ed && ShowItemForm(ed, Container->widget(), w, h);
    } catch (...) {
        // The form is gone already; the editor goes back to not editing.
        TreeView1->setEnabled(true);
        PanelRight->hide();
        ShowNcView(BtnView->isChecked() || treeShown_);
        throw;
    }
    if (shown) {
        if (w > 0) {
            // The form's width counts from 192 up and 20 is added around it: 150 gives 212, 300
            // gives 320. A width of 0 keeps the panel as wide as it was.
            w = std::max(w, 192);
            PanelRight->setFixedWidth(w + 20);
        }
        if (sim_) sim_->Reset();
        ShowNcView(false);
        PanelRight->show();
    } else {
        ShowNcView(BtnView->isChecked() || treeShown_);
        PanelRight->hide();
        TreeView1->setEnabled(true);
    }
}

// Replaces the NC text on display with the latest generated one. The old text is closed first, so
// when there is no name the view stays empty and does not show an outdated program.
void TKorvaneForm::DocNCCodeChanged(TObject*) {
    if (!CurrentMachine() || !doc_) return;
    CloseNcView();
    const std::string name = doc_->Nc().LastNcTextName();
    if (name.empty()) return;
    // EditJobDocument switches this off with SetCanCopyToNc(false), so editing a job's panel does
    // not send its program to the control.
    if (doc_->Nc().CanCopyToNc()) CurrentMachine()->CopyToControl();
    OpenNcView(name);
    UpdateCaption();
}

void TKorvaneForm::DocUndoChanged(TObject*) {
    BtnUndo->setEnabled(doc_ && doc_->UndoList() && doc_->UndoList()->Count() > 0);
}

void TKorvaneForm::DocLayersChanged(TObject*) {
    // the entries go with the menu's clear; the group, which owns none, stays
    MenuLayers->clear();
    MenuLayers->setEnabled(false);
    if (!doc_ || !doc_->Layers()) return;
    const int32_t last = doc_->Layers()->Count() - 1;
    // The selection is pulled into the new range before the entries are made: with three layers
    // last is 2, so a selected 5 becomes 2 and a negative one 0.
    doc_->SetSelectedLayer(std::max(0, std::min(doc_->SelectedLayer(), last)));
    auto* group = MenuLayers->findChild<QActionGroup*>();
    if (!group) group = new QActionGroup(MenuLayers);
    for (int32_t i = 0; i <= last; ++i) {
        QAction* a = MenuLayers->addAction(QString::fromStdString(doc_->Layers()->Strings(i)));
        a->setCheckable(true);
        a->setChecked(i == doc_->SelectedLayer());
        a->setData(i);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { Guarded(nullptr, true, [&] {
                    if (!doc_ || !doc_->Layers() || i >= doc_->Layers()->Count()) return;
                    doc_->SetSelectedLayer(i);
                    PaintBox1->InvalidateDocument();
                }); });
    }
    MenuLayers->setEnabled(last >= 0);
}

void TKorvaneForm::DocNotifyGeneration(TObject*, bool starts) {
    if (starts) {
        CloseNcView();
        // the generation runs behind: the busy cursor, unless another one shows
        if (!busyCursor_ && !QApplication::overrideCursor()) {
            BeginHourGlass(true);
            busyCursor_ = true;
        }
    } else {
        if (busyCursor_) EndHourGlass();
        busyCursor_ = false;
    }
}

void TKorvaneForm::MachineChanged(TMachine* machine) {
    if (machine && machine == CurrentMachine() && doc_) Guarded(nullptr, true, [&] { doc_->ReloadMachineData(); });
}

// --- the item tree and the left area ---------------------------------------------------

void TKorvaneForm::BuildTree() {
    THourGlass busy(true);
    TreeView1->Build();
}

// Switches Section2 between tree and NC text. Leaving the tree clears its nodes and the current
// item, and the closing ShowNcView(false) hides the whole area, so the NC text does not come up in
// the tree's place.
void TKorvaneForm::ShowTree(bool show) {
    treeShown_ = show;
    NcView->setVisible(!show);
    Panel2->setVisible(!show);
    TreeView1->setVisible(show);
    if (show) {
        BuildTree();
    } else {
        TreeView1->Clear();
        if (doc_) doc_->SetAktItem(nullptr);
    }
    ShowNcView(show);
}

// isHidden asks only for the area's own flag; isVisible would also be false whenever the window
// itself is not shown.
bool TKorvaneForm::NcViewShown() const { return !Section2->isHidden(); }

void TKorvaneForm::ShowNcView(bool show) {
    if (show) {
        // Has to be read before show, which changes it.
        const bool wasHidden = Section2->isHidden();
        Section2->show();
        const int total = Splitter->orientation() == Qt::Horizontal ? Splitter->width() : Splitter->height();
        if (savedSplitter_ > 0) {
            // A stored position is used once and then forgotten, after which the user's own
            // setting stands: 700 of a total of 1000 gives 700 and 300. If the total is smaller
            // than the stored value, the second part still gets 1.
            Splitter->setSizes({savedSplitter_, std::max(1, total - savedSplitter_)});
            savedSplitter_ = 0;
        } else if (wasHidden && (Splitter->sizes().value(1) < 50)) {
            // Without a stored position a second part under 50 is opened to a third: 900 is
            // divided into 600 and 300.
            Splitter->setSizes({total * 2 / 3, total - total * 2 / 3});
        }
    } else {
        // Hiding also resets the simulation and clears the prompt line, where a simulated depth or
        // an NC error may still stand.
        if (sim_) sim_->Reset();
        LbConstruct->clear();
        LbConstruct->hide();
        Section2->hide();
    }
    PaintBox1->update();
}

// --- the NC view ---------------------------------------------------------------------

void TKorvaneForm::OpenNcView(const std::string& fileName) {
    // a program that cannot be read is said, never shown empty: a save of the
    // view would write the empty text over it
    std::string text;
    if (!ReadTextFile(ResolvePath(fileName), text, cMaxTextFileBytes)) throw EFOpenError(FileNotFoundText(fileName));
    // Filling the control would emit textChanged; it is blocked so that the simulation is built
    // once, by the call at the end, after ncFile_ has been set.
    const QSignalBlocker block(NcView);
    NcView->setPlainText(QString::fromStdString(TTextCoding(TTextKind::NcProgram).DecodeFile(text)));
    NcView->document()->setModified(false);
    ncFile_ = fileName;
    RebuildSimulation();
}

// Drops the text without saving it: callers that must keep hand edits call SettleNcView first, as
// ResetView does.
void TKorvaneForm::CloseNcView() {
    const QSignalBlocker block(NcView);
    NcView->clear();
    NcView->document()->setModified(false);
    ncFile_.clear();
    if (sim_) sim_->Reset();
}

// Writes hand edits back to the NC file and names the file to the machine. A closed or unchanged
// view is passed over, so it can be called at any time. If encoding or writing raises, the
// modified mark stays and the text is still there for another attempt.
void TKorvaneForm::SettleNcView() {
    if (!NcViewOpen() || !NcView->document()->isModified()) return;
    // the control's code page: a letter it lacks refuses the save, and the file stays
    const std::string text = NcView->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString();
    WriteFileAtomic(ncFile_, TTextCoding(TTextKind::NcProgram).EncodeFile(text, ncFile_));
    NcView->document()->setModified(false);
    if (TMachine* m = CurrentMachine()) m->SetProgramFile(ncFile_);
}

// Creates the simulator on first use and gives it what it missed until then: the document's
// drawing world and the slider's speed. Code that must not create one tests sim_ instead. The
// callbacks refer to this form's widgets, so the destructor resets the simulator while they still
// exist.
TSimulator* TKorvaneForm::Simulator() {
    if (!sim_) {
        sim_ = std::make_unique<TSimulator>();
        sim_->SetWorld(doc_ ? doc_->RealWorld() : nullptr);
        sim_->SetSpeedOverride(FeedOverride->value() * 0.01L);
        sim_->OnPauseChanged = [this](TSimulator& s) { BtnPause->setChecked(s.Paused()); };
        sim_->OnTimeChanged = [this](TSimulator& s) {
            FAllTime->setText(QString::fromStdString(FormatFloat("###0.00", s.SimTime()) + " sec"));
            FAllTime->repaint();
        };
        sim_->OnToolMoved = [this](TSimulator& s) {
            LbConstruct->setText(QString::fromStdString(FormatFloat("###0.00", s.GetPosition().z)));
            LbConstruct->show();
            PaintBox1->update();
        };
        sim_->OnHighlightLine = [this](int line) {
            QTextBlock b = NcView->document()->findBlockByNumber(line - 1);
            if (!b.isValid()) return;
            QTextEdit::ExtraSelection sel;
            sel.cursor = QTextCursor(b);
            sel.format.setBackground(QColor(255, 255, 160));
            sel.format.setProperty(QTextFormat::FullWidthSelection, true);
            NcView->setExtraSelections({sel});
        };
    }
    return sim_.get();
}

// Builds the simulation from the text in the control, so unsaved edits count. Only the first
// problem goes to the prompt line; without a machine or an open program nothing happens.
void TKorvaneForm::RebuildSimulation() {
    TMachine* m = CurrentMachine();
    if (!m || !NcViewOpen()) return;
    TStringList lines;
    lines.SetText(NcView->toPlainText().toStdString());
    TSimulator* s = Simulator();
    s->Build(m, lines);
    if (!s->Problems().empty()) {
        const TSimProblem& p = s->Problems().front();
        LbConstruct->setText(QString::fromStdString("line " + std::to_string(p.Line) + ": " + p.Message));
        LbConstruct->show();
    }
    PaintBox1->update();
}

// --- file commands -------------------------------------------------------------------

void TKorvaneForm::UpdateCaption() {
    const std::string name = EditorDocName(doc_);
    // On the operator panel the name goes into LbAktFilename and the window title is left alone;
    // otherwise the title also names the machine from the settings.
    if (HasRegie) {
        LbAktFilename->setText(QString::fromStdString(" " + name + " "));
        return;
    }
    const std::string machine = Ini ? Ini->ReadString("NC-MODUL", "MASCHINE", "") : std::string();
    setWindowTitle(QString::fromStdString(EditorCaption("Korvane", machine, name)));
}

// Ends zoom, construction and simulation before the document is replaced. If saving the NC edits
// raises, the method stops before CloseNcView, so the edited text is still in the view and the
// calling command goes no further.
void TKorvaneForm::ResetView() {
    Ctl.SetZoomMode(false);
    Pick->SetConstructor(nullptr);
    if (sim_) sim_->Reset();
    // Hand edits of the NC text are kept before the view closes.
    SettleNcView();
    CloseNcView();
    if (treeShown_) ShowTree(false);
}

// Tells whether the document may be let go. Hand edits of the NC text are written first, whatever
// the answer to the question, which concerns the panel program only.
bool TKorvaneForm::SaveQuery() {
    SettleNcView();
    if (!doc_ || !doc_->Modified()) return true;
    switch (Prompts->AskSave(GetString("save_changes"))) {
        case IEditorPrompts::Cancel: return false;
        case IEditorPrompts::Yes:
            // Without a file name this opens the save dialog. If the user cancels there, Modified
            // is still set and the result is false, so the calling command stops.
            SaveFile(doc_->Files().AktFile());
            // Only a save that happened lets the document go.
            return !doc_->Modified();
        case IEditorPrompts::No: doc_->SetModified(false); return true;
    }
    return false;
}

void TKorvaneForm::NewFile() {
    UpdateCaption();
    ResetView();
    if (!SaveQuery() || !doc_) return;
    CloseNcView();
    doc_->ClearData();
    AktPosEdgeX = doc_->Placement().PosEdgeX();
    AktPosEdgeY = doc_->Placement().PosEdgeY();
    UpdateCaption();
}

void TKorvaneForm::OpenFile(const std::string& fileName) {
    if (!doc_) return;
    UpdateCaption();
    ResetView();
    if (!SaveQuery()) return;
    std::string name = fileName;
    if (name.empty()) {
        IEditorPrompts::TFileAsk ask;
        ask.Title = GetString("open_file");
        ask.FilterIndex = SystemRec.LastFilter;
        ask.Folder = OpenDialogFolder(ask.FilterIndex, doc_->Files().AktFile());
        ask.FileName = lastOpenName_;
        ask.Filter = OpenDialogFilter();
        ask.DefaultExt = "ldf";
        ask.Preview = Ini ? Ini->ReadBool("System", "PreviewEnabled", true) : true;
        name = Prompts->OpenFileName(ask);
        // An empty name is a refusal; LastFilter and lastOpenName_ are written only past this
        // point, so cancelling keeps the earlier defaults.
        if (name.empty()) return;
        SystemRec.LastFilter = ask.FilterIndex;
        lastOpenName_ = name;
    }
    doc_->Files().LoadFromFile(name);
    // Stands after the load, so a file whose load raises does not enter the recent list.
    AddRecent(name);
    UpdateCaption();
}

void TKorvaneForm::SaveFile(const std::string& fileName) {
    if (!doc_) return;
    std::string name;
    if (!fileName.empty()) {
        // Saving under a known name writes a panel file: "door.dxf" becomes "door.ldf", so an
        // opened DXF file is not overwritten by it. Another format can be chosen only in the
        // dialog branch.
        name = ChangeFileExt(fileName, ".ldf");
    } else {
        UpdateCaption();
        IEditorPrompts::TFileAsk ask;
        ask.Title = GetStringOr("save_file", "Datei speichern");
        ask.Filter = GetStringOr("filter_panel_files", "Plattenbeschreibung") + "|*.ldf *.LDF|" +
                     GetStringOr("filter_dxf_file", "DXF-Datei") + "|*.dxf *.DXF";
        ask.FileName = ChangeFileExt(ExtractFileName(doc_->Files().AktFile()), "");
        ask.Folder = doc_->Files().AktFile().empty() ? LdfDir : ExtractFileDir(doc_->Files().AktFile());
        ask.FilterIndex = 1;
        // the dialog forces the extension; a file there keeps its spelling, an
        // upper-case extension too, so the name is not forced again
        ask.FileToWrite = ForceSaveExtension;
        name = Prompts->SaveFileName(ask);
        if (name.empty()) return;
    }
    doc_->Files().SaveToFile(name);
    AddRecent(name);
    UpdateCaption();
}

void TKorvaneForm::InsertFile(const std::string& fileName, bool asGroup) {
    if (!doc_) return;
    std::string name = fileName;
    if (name.empty()) {
        IEditorPrompts::TFileAsk ask;
        ask.Title = GetString("insert_file");
        ask.Folder = GrpDir;
        ask.Filter = OpenDialogFilter();
        ask.FilterIndex = 1;
        ask.DefaultExt = "ldf";
        ask.Preview = Ini ? Ini->ReadBool("System", "PreviewEnabled", true) : true;
        name = Prompts->OpenFileName(ask);
        if (name.empty()) return;
    }
    doc_->Files().InsertFromFile(name, asGroup);
}

void TKorvaneForm::AddRecent(const std::string& fileName) {
    AddRecentFile(mru_, fileName);
    RebuildRecentMenu();
}

void TKorvaneForm::RebuildRecentMenu() {
    for (QAction* a : mruActions_) {
        MenuFile->removeAction(a);
        delete a;
    }
    mruActions_.clear();
    MRUSeparator->setVisible(!mru_.empty());
    for (size_t i = 0; i < mru_.size(); ++i) {
        const std::string f = mru_[i];
        QAction* a = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(f)), MenuFile);
        connect(a, &QAction::triggered, this, [this, f] { Guarded(nullptr, true, [&] { OpenFile(f); }); });
        MenuFile->addAction(a);
        mruActions_.push_back(a);
    }
}

void TKorvaneForm::LoadState() {
    TCustomIniFile* ini = StateIni ? StateIni() : nullptr;
    if (!ini) return;
    mru_ = ReadRecentFiles(*ini, kSection);
    RebuildRecentMenu();
    FeedOverride->setValue(ini->ReadInteger(kSection, "FeedOverride.Position", 100));
    // Only kept here; ShowNcView applies it when Section2 is next shown.
    savedSplitter_ = ini->ReadInteger(kSection, "Splitter.Position", 0);
    const int page = ini->ReadInteger(kSection, "SelectPage.TabIndex", -1);
    // A stored page may no longer exist, for instance when there are fewer pages now, and -1
    // stands for none; both are passed over.
    if (page >= 0 && page < int(Palette.Pages.size())) Guarded(nullptr, true, [&] { Palette.SelectPage(page); });
    if (HasRegie) return;  // the operator panel keeps the designed place
    const int w = ini->ReadInteger(kSection, "Width", 0), h = ini->ReadInteger(kSection, "Height", 0);
    // Zero is the default when nothing is stored, so this test also covers the first start; a
    // stored 180 by 400 is refused as too small.
    if (w >= 200 && h >= 150) {
        QRect r(ini->ReadInteger(kSection, "Left", x()), ini->ReadInteger(kSection, "Top", y()), w, h);
        // a place on a screen that is no longer there is not taken
        if (const QScreen* screen = QGuiApplication::screenAt(r.center())) {
            setGeometry(r.intersected(screen->availableGeometry()));
        }
    }
    // Comes after the geometry, so leaving the maximised state returns to the stored place.
    if (ini->ReadInteger(kSection, "WindowState", 0) == 2) setWindowState(windowState() | Qt::WindowMaximized);
}

void TKorvaneForm::SaveState() {
    TCustomIniFile* ini = StateIni ? StateIni() : nullptr;
    if (!ini) return;
    // the window's state is kept on the side: a file that takes no write is
    // said once, as every settings file is, and the window closes all the same
    TIniSideWrites aside;
    WriteRecentFiles(*ini, kSection, mru_);
    ini->WriteInteger(kSection, "FeedOverride.Position", FeedOverride->value());
    // While Section2 is hidden the splitter's sizes say nothing about the chosen division, so the
    // stored value is left alone.
    if (!Section2->isHidden() && Splitter->sizes().size() == 2)
        ini->WriteInteger(kSection, "Splitter.Position", Splitter->sizes().front());
    ini->WriteInteger(kSection, "SelectPage.TabIndex", Palette.ShownPage);
    if (HasRegie) return;
    // The normal geometry of a maximised window is the place it returns to; storing the maximised
    // size would lose it.
    const QRect r = isMaximized() ? normalGeometry() : geometry();
    ini->WriteInteger(kSection, "Left", r.x());
    ini->WriteInteger(kSection, "Top", r.y());
    ini->WriteInteger(kSection, "Width", r.width());
    ini->WriteInteger(kSection, "Height", r.height());
    ini->WriteInteger(kSection, "WindowState", isMaximized() ? 2 : 0);
}

void TKorvaneForm::AskPalette(bool save) {
    IEditorPrompts::TFileAsk ask;
    ask.Title = save ? GetStringOr("save_palette", "Palette speichern")
                     : GetStringOr("choose_palette", "Palette wählen");
    ask.Filter = GetStringOr("filter_palettes", "Paletten") + "|*.pal *.PAL";
    ask.DefaultExt = "pal";
    ask.Folder = ConfDir;
    ask.FileName = SystemRec.User;
    // A name typed without an extension gets .pal, so "day" becomes "day.pal"; one with an
    // extension is kept as typed.
    if (save)
        ask.FileToWrite = [](const std::string& chosen, int32_t) {
            return ExtractFileExt(chosen).empty() ? chosen + ".pal" : chosen;
        };
    const std::string name = save ? Prompts->SaveFileName(ask) : Prompts->OpenFileName(ask);
    if (name.empty()) return;
    if (save)
        Palette.SavePaletteAs(name);
    else
        Palette.LoadPalette(name);
}

// --- commands ---------------------------------------------------------------------------

void TKorvaneForm::Turn(int32_t code) {
    if (!doc_ || doc_->EdItem()) return;
    doc_->TurnAround(code);
    // Turning changes the program: it must be saved like any other change.
    doc_->SetModified(true);
}

void TKorvaneForm::ReleaseUserButton() {
    Palette.ReleaseActive();
}

void TKorvaneForm::CreateItem(int32_t typeId) {
    if (!doc_) return;
    if (Pick->Running()) Pick->SetConstructor(nullptr);
    doc_->CreateItem(typeId);
    // For a new item BtnSave2 shows and BtnAdd hides; EditCommand sets them the other way round
    // for an existing one.
    BtnSave2->show();
    BtnAdd->hide();
    ReleaseUserButton();
}

void TKorvaneForm::CancelEdit() {
    if (doc_) doc_->CancelEdItem();
    Palette.ActivePage = -1;
    ReleaseUserButton();
}

void TKorvaneForm::EditCommand() {
    // A visible edit panel means that an edit is under way, so a second one is not begun, whether
    // the call comes from the menu or from the drawing.
    if (!doc_ || PanelRight->isVisible()) return;
    doc_->EditAktItem();
    BtnSave2->hide();
    BtnAdd->show();
    ReleaseUserButton();
}

void TKorvaneForm::ShowJobList() {
    CancelEdit();
    // The conditions are tested from left to right: during a job edit no question is asked, and a
    // cancelled save keeps the job list closed. The running edit has been cancelled by then in any
    // case.
    if (!jobEdit_ && SaveQuery() && OnShowJobList) OnShowJobList();
}

void TKorvaneForm::EditTooling() {
    if (jobEdit_) return;
    if (sim_) sim_->Reset();
    if (OnEditTooling)
        OnEditTooling(CurrentMachine());
    else if (MachineConfigEditHook)
        MachineConfigEditHook(CurrentMachine());
}

void TKorvaneForm::PanelParameters() {
    if (!doc_ || !doc_->ItemPanel()) return;
    // The dialog writes and reads back the globals and functions files itself.
    if (EditPanelParams(doc_, jobEdit_)) {
        doc_->PanelChanged();
        AktPosEdgeX = doc_->Placement().PosEdgeX();
        AktPosEdgeY = doc_->Placement().PosEdgeY();
    }
}

// Moves the live drawing pane into a frameless window of its own and makes no second drawing, so
// Ctl keeps working on the same widget. A call with false when no such window exists does nothing.
void TKorvaneForm::FullScreen(bool on) {
    if (on) {
        fullScreenHost_ = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        auto* l = new QVBoxLayout(fullScreenHost_);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(drawPane_);
        fullScreenHost_->showMaximized();
    } else if (fullScreenHost_) {
        // The pane must go back to the splitter before the window is deleted, since Qt deletes
        // children with their parent; index 0 puts it before Section2 again.
        Splitter->insertWidget(0, drawPane_);
        drawPane_->show();
        delete fullScreenHost_;
        fullScreenHost_ = nullptr;
    }
}

// --- restricted editing -------------------------------------------------------------------

void TKorvaneForm::EditJobDocument(TSelkDoc* doc) {
    if (jobEdit_ || !doc) return;
    jobEdit_ = true;
    // Set before attaching, because AttachDocument calls DocNCCodeChanged, which copies the
    // program to the control when this is allowed.
    doc->Nc().SetCanCopyToNc(false);
    ownDoc_ = doc_;
    AttachDocument(doc);
    BtnNcStart->setEnabled(false);
    BtnView->setEnabled(false);
    BtnEditConfig->setEnabled(false);
    BtnExit->hide();
    BtnClose->show();
    BtnSave->setEnabled(false);
    MFileSave->setEnabled(false);
    MenuBereich->setEnabled(false);
    MenuBereich->menuAction()->setEnabled(false);
    if (HasRegie && OnFullScreenBounds) OnFullScreenBounds(this);
    show();
}

// Undoes EditJobDocument. The edit is cancelled while the job's document is still attached, then
// the own document returns. doc is passed by value, so closeEvent can hand in doc_ although
// AttachDocument changes that member.
void TKorvaneForm::EndJobEdit(TSelkDoc* doc) {
    Guarded(nullptr, true, [&] { CancelEdit(); });
    MenuBereich->setEnabled(true);
    MenuBereich->menuAction()->setEnabled(true);
    MFileSave->setEnabled(true);
    BtnSave->setEnabled(true);
    BtnClose->hide();
    BtnExit->show();
    BtnEditConfig->setEnabled(true);
    BtnNcStart->setEnabled(true);
    BtnView->setEnabled(true);
    AttachDocument(ownDoc_);
    ownDoc_ = nullptr;
    if (doc) doc->Nc().SetCanCopyToNc(true);
    // Cleared before OnEditDone, so its handler can start the next job with EditJobDocument, which
    // returns at once while the flag is set.
    jobEdit_ = false;
    if (OnEditDone) OnEditDone(this, doc);
}

void TKorvaneForm::closeEvent(QCloseEvent* e) {
    if (doc_) doc_->Nc().SetAutoGenerate(false);
    bool ok = true;
    // With a modal dialog open, no further question is put on top of it.
    Guarded(nullptr, true, [&] { ok = QApplication::activeModalWidget() != nullptr || SaveQuery(); });
    if (!ok) {
        e->ignore();
        return;
    }
    Guarded(nullptr, true, [&] {
        ShowTree(false);
        ShowNcView(false);
        if (jobEdit_) {
            EndJobEdit(doc_);
        } else if (OnShowJobList) {
            OnShowJobList();
        }
    });
    // Closing only hides the editor.
    e->ignore();
    hide();
}

// --- keys ----------------------------------------------------------------------------------

bool TKorvaneForm::HandleKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_F1:
        case Qt::Key_F9: Guarded(nullptr, true, [&] { ShowJobList(); }); return true;
        case Qt::Key_F8: Guarded(nullptr, true, [&] { EditTooling(); }); return true;
        case Qt::Key_Delete: {
            QWidget* f = QApplication::focusWidget();
            // Delete in the NC text, the tree or a formula field belongs to that control and must
            // not remove the selected items. The parent is tested too, because the focus can sit
            // on a part inside a formula field.
            const bool inField = f && (f == NcView || f == TreeView1 || TreeView1->isAncestorOf(f) ||
                                       NcView->isAncestorOf(f) || dynamic_cast<TFormelField*>(f) ||
                                       (f->parentWidget() && dynamic_cast<TFormelField*>(f->parentWidget())));
            if (!doc_ || doc_->EdItem() || inField || (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                                         Qt::AltModifier)))
                return false;
            Guarded(nullptr, true, [&] { doc_->DeleteSelected(); });
            return true;
        }
        case Qt::Key_Escape:
            if (Pick->Running()) {
                Guarded(nullptr, true, [&] { Pick->StepBack(); });
                return true;
            }
            return false;
        default: break;
    }
    const QString text = e->text();
    if (text.size() != 1) return false;
    const QChar c = text.front();
    if (Pick->Running()) {
        // Keys typed into the editor's own fields never come here: they keep them.
        bool taken = false;
        Guarded(nullptr, true, [&] { taken = Pick->KeyPress(c.unicode(), false); });
        if (taken) return true;
    }
    if (SystemRec.ShowPriority && doc_ && (c == QLatin1Char('+') || c == QLatin1Char('-'))) {
        // Ctrl makes steps of ten: + alone changes the priority by 1 and with Ctrl by 10, - by the
        // same amounts downwards.
        const int32_t n = (Ctl.Shift() & ssCtrl) ? 10 : 1;
        Guarded(nullptr, true, [&] { doc_->ChangePriority(c == QLatin1Char('+') ? n : -n); });
        PaintBox1->InvalidateDocument();
        return true;
    }
    return false;
}

void TKorvaneForm::keyPressEvent(QKeyEvent* e) {
    if (!HandleKey(e)) QMainWindow::keyPressEvent(e);
}

bool TKorvaneForm::eventFilter(QObject* o, QEvent* e) {
    // Losing the focus saves the NC edits without asking; the event itself is not used up and goes
    // on.
    if (o == NcView && e->type() == QEvent::FocusOut) Guarded(nullptr, true, [&] { SettleNcView(); });
    if (o == NcView && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F2) {
        Guarded(nullptr, true, [&] { SettleNcView(); });
        return true;
    }
    // A double click in the NC text turns the splitter between side by side and one above the
    // other. The old position is read before setOrientation and the total after it, because the
    // total belongs to the new direction. Returning true keeps the click from the text control.
    if (o == NcView->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        // The divider keeps its proportion when the splitter turns.
        const bool vertical = Splitter->orientation() == Qt::Horizontal;
        const QList<int> sizes = Splitter->sizes();
        const int pos = sizes.isEmpty() ? 0 : sizes.front();
        const int np = TurnedSplitterPosition(pos, Splitter->width(), Splitter->height(), vertical);
        Splitter->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        const int total = vertical ? Splitter->height() : Splitter->width();
        Splitter->setSizes({np, std::max(1, total - np)});
        return true;
    }
    // The form previews keys of its children (the drawing, buttons); fields keep theirs.
    if (e->type() == QEvent::ShortcutOverride || e->type() != QEvent::KeyPress) return QMainWindow::eventFilter(o, e);
    return QMainWindow::eventFilter(o, e);
}

}  // namespace kv
