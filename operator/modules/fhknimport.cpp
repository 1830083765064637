/*
 * Shows the panels of an already parsed file and returns the index of the one chosen. A change of
 * row goes to EdPanelsClick, which sets shown_, writes the size and asks for a repaint; the
 * preview widget then calls back into PaintPanel. The form works on the caller's parser and holds
 * plain pointers to its panels, so the parser has to outlive it. Registering installs an importer
 * that opens this dialog and keeps the previous importer in Replaced() until unregistering.
 */
#include "operator/modules/fhknimport.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "document/import/hknimp.h"
#include "document/kv_modules.h"
#include "formkit/memo.h"
#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/graphics.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "foundation/realwrld.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"

namespace kv {

namespace {

// Holds the importer found at registration. As a local static it is built on first use, whatever
// the order in which other globals start.
std::shared_ptr<IImporter>& Replaced() {
    static std::shared_ptr<IImporter> replaced;
    return replaced;
}

}  // namespace

// Being nested in the form gives it access to the private PaintPanel.
class THKNImportForm::TPreview : public QWidget {
public:
    explicit TPreview(THKNImportForm& form) : QWidget(&form), form_(form) { setMinimumSize(320, 240); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TCanvas canvas(&painter);
        // Qt does not support exceptions leaving an event handler, so drawing errors have to end
        // here.
        try {
            form_.PaintPanel(canvas, width(), height());
        } catch (const Exception&) {
            // a panel that cannot draw itself leaves the background
        }
    }

private:
    THKNImportForm& form_;
};

THKNImportForm::THKNImportForm(THknParser& parsed, QWidget* parent) : QDialog(parent), parsed_(parsed) {
    setWindowTitle("HKN import");
    auto* side = new QWidget(this);
    auto* form = new QFormLayout;
    EdVersion = new QLineEdit(Q(parsed.Version), side);
    EdDrawing = new QLineEdit(Q(parsed.Drawing), side);
    EdCount = new QLineEdit(QString::number(parsed.Count), side);
    for (QLineEdit* e : {EdVersion, EdDrawing, EdCount}) e->setReadOnly(true);
    form->addRow("Version", EdVersion);
    form->addRow("Zeichnung", EdDrawing);
    form->addRow("Anzahl", EdCount);
    EdCom = new TMemo(side);
    EdCom->setReadOnly(true);
    // The list's text ends with a line break; trimming keeps an empty last line out of the small
    // field.
    EdCom->setPlainText(Q(parsed.Comment.Text()).trimmed());
    EdCom->setMaximumHeight(80);
    EdPanels = new QListWidget(side);
    // Rows are added in panel order and not sorted, so a row number is also the panel's index in
    // the parser. Selected() and EdPanelsClick rely on that.
    for (size_t i = 0; i < parsed.PanelCount(); ++i) EdPanels->addItem(Q(parsed.PanelText(i)));
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->addLayout(form);
    sideLayout->addWidget(EdCom);
    sideLayout->addWidget(EdPanels, 1);

    auto* right = new QWidget(this);
    PaintBox1 = new TPreview(*this);
    DispSize = new QLabel(right);
    DispSize->setAlignment(Qt::AlignCenter);
    DispSize->setProperty("kvNoTranslate", true);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->addWidget(PaintBox1, 1);
    rightLayout->addWidget(DispSize);

    BtnOK = new QPushButton("OK", this);
    BtnEsc = new QPushButton("Abbrechen", this);
    BtnTranslate = new QPushButton("Übersetzen", this);
    BtnTranslate->setVisible(SystemRec.LangEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BtnTranslate);
    buttons->addStretch(1);
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnEsc);

    auto* top = new QHBoxLayout;
    top->addWidget(side, 0);
    top->addWidget(right, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addLayout(buttons);

    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnEsc, &QPushButton::clicked, this, &QDialog::reject);
    // Connected before the first row is selected, so that selection already fills the preview and
    // the size. With no panels nothing is selected and shown_ stays null.
    connect(EdPanels, &QListWidget::currentRowChanged, this, [this](int row) { EdPanelsClick(row); });
    if (EdPanels->count() > 0) EdPanels->setCurrentRow(0);
    resize(760, 480);
    MultLang1 = std::make_unique<TTranslator>(this);
    MultLang1->SetLanguage(ProgramLanguage()->Name);
    connect(BtnTranslate, &QPushButton::clicked, this, [this] {
        Guarded("HKNTranslate", true, [this] {
            // The texts are loaded again only when the editor reports a change by returning true.
            if (MultLang1->EditTranslations(this)) MultLang1->SetLanguage(ProgramLanguage()->Name);
        });
    });
}

THKNImportForm::~THKNImportForm() = default;

int THKNImportForm::Selected() const { return EdPanels->currentRow(); }

void THKNImportForm::EdPanelsClick(int row) {
    // The list reports -1 when no row is current. It has to be caught before the cast, which would
    // turn it into a huge index.
    shown_ = row >= 0 ? parsed_.Panel(static_cast<size_t>(row)) : nullptr;
    if (shown_) {
        if (TItemPanel* panel = shown_->Panel()) panel->Notify();
        DispSize->setText(Q(FormatFloat("###0.0", shown_->GetPanelDX()) + " x " +
                            FormatFloat("###0.0", shown_->GetPanelDY()) + " x " +
                            FormatFloat("#0.0", shown_->GetPanelDZ())));
    } else {
        DispSize->clear();
    }
    PaintBox1->update();
}

// Fills the whole area before anything can fail or return, so a missing panel or a drawing error
// leaves plain background.
void THKNImportForm::PaintPanel(TCanvas& canvas, int width, int height) {
    canvas.Brush.Color = Colors.BackGround;
    canvas.Brush.Style = bsSolid;
    canvas.FillRect(0, 0, width, height);
    if (!shown_ || width < 2 || height < 2) return;
    // Ends the solid fill set for the background, so the panel's drawing does not start with it.
    canvas.Brush.Style = bsClear;
    TRealWorld view;
    view.MirrorY = true;
    view.SetCanvas(&canvas);
    // The canvas belongs to the caller. The guard takes it out of the view on each way out,
    // including an exception from Draw, and runs before the view is destroyed because it is
    // declared after it.
    TScopeExit detach([&view] { view.SetCanvas(nullptr); });
    view.SetScreenSize(width, height);
    // A Scaling of 100 gives 1 and 50 gives 2, so a panel 600 wide then gets a rectangle of 1200.
    // Zero or a negative value counts as 1, which avoids a division by zero.
    const Extended f = 100.0L / std::max(1, SystemRec.Scaling);
    view.SetFullRect(TFRect{Vektor(0, 0, 0), Vektor(shown_->GetPanelDX() * f, shown_->GetPanelDY() * f,
                                                      shown_->GetPanelDZ() * f)});
    // Needs both the screen size and the full rectangle set above.
    view.ZoomFull();
    shown_->Draw(TDrawTarget(&view));
}

QImage THKNImportForm::RenderPreview(int width, int height) {
    // At least one pixel each way, since an image of size zero is null and cannot be painted on.
    // Its pixels start undefined; PaintPanel's fill sets them.
    QImage img(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    TCanvas canvas(&img);
    try {
        PaintPanel(canvas, img.width(), img.height());
    } catch (const Exception&) {
    }
    return img;
}

// Accepting with no row selected also gives -1, so the caller sees the same answer as after a
// cancel.
int PickHknPanel(THknParser& parsed, QWidget* parent) {
    THKNImportForm form(parsed, parent ? parent : QApplication::activeWindow());
    if (form.exec() != QDialog::Accepted) return -1;
    return form.Selected();
}

void RegisterHknImportDialog() {
    // The lambda is needed because a default argument is not part of a function's type. Call this
    // once per unregister: a second call would overwrite the saved importer with the dialog's own.
    Replaced() = SetCurrentImporter(std::make_shared<THKNImport>([](THknParser& parsed) { return PickHknPanel(parsed); }));
}

// Moving leaves Replaced() empty, and the importer handed back by the call is dropped here.
void UnregisterHknImportDialog() { SetCurrentImporter(std::move(Replaced())); }

}  // namespace kv
