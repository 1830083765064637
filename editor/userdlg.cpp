/*
 * Extends the file open dialog with a side panel that loads the highlighted file and draws it. A
 * selection change goes through DoSelectionChange to TPanelPreview::Select, whose result sets the
 * size label, the enlarge button and a repaint. Both the small box and the enlarged window draw
 * from that one loaded document. RunOpenDialog fills the dialog from the request, runs it and
 * writes the chosen filter back.
 */
#include "editor/userdlg.h"

#include <QDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>


#include "document/doceval.h"
#include "document/selkdocs.h"
#include "editor/drawarea.h"
#include "formkit/filedlg.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/realwrld.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"
#include "platform/script/engine.h"

namespace kv {

QString QtFilter(const std::string& filter);

namespace {

// A paint box that hands its painting to a function.
class TPaintBox : public QWidget {
public:
    explicit TPaintBox(QWidget* parent, std::function<void(QWidget&)> paint) : QWidget(parent), paint_(std::move(paint)) {}
    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent*) override { paint_(*this); }
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (OnDblClick) OnDblClick();
    }

private:
    // Called without a check, so it must not be empty, and whatever it captures has to outlive the
    // box.
    std::function<void(QWidget&)> paint_;
};

// Browsing runs no more than a short formula's worth of work per value.
void Restrict(ScriptEngine& e) {
    // Limits() is held by reference, so the values below change the engine itself. A script gets
    // ten times the steps of an expression and four times its memory: 16 << 20 against 4 << 20.
    ScriptLimits& l = e.Limits();
    l.expressionSteps = 20'000;
    l.scriptSteps = 200'000;
    l.expressionMillis = 200;
    l.scriptMillis = 500;
    l.expressionMemory = 4u << 20;
    l.scriptMemory = 16u << 20;
}

}  // namespace

// --- the preview document ---------------------------------------------------------

TPanelPreview::TPanelPreview() = default;
// Defined here because the header only forward-declares TSelkDoc, and unique_ptr needs the full
// type to delete it.
TPanelPreview::~TPanelPreview() = default;

// Empties the document but keeps the object, so the limits set on its engines stay in force for
// the next file.
void TPanelPreview::Clear() {
    available_ = false;
    if (doc_) doc_->ClearData();
}

// Clearing first means that each early return leaves no preview behind. The checks on size and
// kind come before the costly load, and available_ is set only once the load has succeeded.
bool TPanelPreview::Select(const std::string& fileName) {
    Clear();
    const std::string f = ResolvePath(fileName);
    const TFileFacts facts = f.empty() ? TFileFacts() : FileFactsOf(f);
    // The cap is 8 << 20, or 8388608 bytes; a file of exactly that size still passes.
    if (!facts.Regular || facts.Size > cMaxPreviewBytes) return false;
    if (!TDocFiles::CanPreview(f)) return false;
    try {
        // Created at the first file that passes the checks and then reused. The limits must be in
        // place before LoadFromFile.
        if (!doc_) {
            doc_ = std::make_unique<TSelkDoc>();
            Restrict(doc_->Formulas().Engine());
            Restrict(doc_->Formulas().FuncScripter());
        }
        doc_->Files().LoadFromFile(f);
    } catch (const std::exception&) {
        // Drops whatever a failed load had already put into the document.
        if (doc_) doc_->ClearData();
        return false;
    }
    available_ = true;
    return true;
}

// A document without an ItemPlatte counts as available but gives no text, so the label can be
// empty while the enlarge button works.
std::string TPanelPreview::SizeText() const {
    if (!available_ || !doc_ || !doc_->ItemPlatte()) return std::string();
    TItemPlatte* p = doc_->ItemPlatte();
    return Format("%1.1f x %1.1f x %1.1f", {p->GetDX(), p->GetDY(), p->GetDZ()});
}

// Renders anew at the requested size on each call and keeps no picture, so every repaint costs a
// full rendering. Sizes of zero or less return early, since no image could be made for them.
void TPanelPreview::Draw(QPaintDevice& device, int width, int height) {
    if (!available_ || !doc_ || width <= 0 || height <= 0) return;
    QImage picture(width, height, QImage::Format_RGB32);
    RenderDocument(*doc_, picture, Colors.BackGround);
    QPainter p(&device);
    p.drawImage(0, 0, picture);
}

// --- the dialog -----------------------------------------------------------------

TOwnerDrawOpenDialog::TOwnerDrawOpenDialog(QWidget* parent, const QString& caption, const QString& folder,
                                           const QString& filter)
    : TOpenFileDialog(parent, caption, folder, filter) {
    PicturePanel = new QWidget(this);
    PicturePanel->setObjectName(QStringLiteral("PicturePanel"));
    PicturePanel->setFixedWidth(169);
    auto* v = new QVBoxLayout(PicturePanel);
    v->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout();
    PictureLabel = new QLabel(PicturePanel);
    PictureLabel->setObjectName(QStringLiteral("PictureLabel"));
    PictureLabel->setMinimumHeight(23);
    PreviewButton = new QToolButton(PicturePanel);
    PreviewButton->setObjectName(QStringLiteral("PreviewButton"));
    PreviewButton->setText(QStringLiteral("+"));
    PreviewButton->setToolTip(QStringLiteral("Vorschau"));
    PreviewButton->setEnabled(false);
    top->addWidget(PictureLabel, 1);
    top->addWidget(PreviewButton);
    v->addLayout(top);
    auto* box = new TPaintBox(PicturePanel, [this](QWidget& w) {
        // The temporary painter ends with this statement, before Draw opens its own on the same
        // widget; Qt allows one at a time. Without a preview Draw paints nothing, and only this
        // fill shows.
        QPainter(&w).fillRect(w.rect(), w.palette().window());
        Preview.Draw(w, w.width(), w.height());
    });
    box->setObjectName(QStringLiteral("PaintBox"));
    box->setMinimumSize(153, 141);
    box->OnDblClick = [this] { ShowPreviewForm(); };
    PaintBox = box;
    v->addWidget(PaintBox, 1);
    // Puts the panel in a new column at the right, across all rows: in a grid of 3 columns and 4
    // rows it takes column 3, rows 0 to 3.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(PicturePanel, 0, grid->columnCount(), grid->rowCount(), 1);
    connect(PreviewButton, &QToolButton::clicked, this, [this] { ShowPreviewForm(); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& p) { DoSelectionChange(p); });
}

TOwnerDrawOpenDialog::~TOwnerDrawOpenDialog() = default;

// Select refuses anything but a regular file, so moving onto a folder empties the panel.
void TOwnerDrawOpenDialog::DoSelectionChange(const QString& path) {
    bool flag = false;
    if (PreviewEnabled) flag = Preview.Select(path.toStdString());
    else Preview.Clear();
    PreviewButton->setEnabled(flag);
    PictureLabel->setText(flag ? QString::fromStdString(Preview.SizeText()) : QString());
    PaintBox->update();
}

void TOwnerDrawOpenDialog::ShowPreviewForm() {
    // Needed for the double click, which gets here even while the button is disabled.
    if (!Preview.Available()) return;
    QDialog form(this);
    form.setObjectName(QStringLiteral("PreviewForm"));
    const QStringList sel = selectedFiles();
    form.setWindowTitle((sel.isEmpty() ? QString() : QString::fromStdString(ExtractFileName(sel.front().toStdString()))) + QStringLiteral(" (") +
                        PictureLabel->text() + QStringLiteral(")"));
    if (PreviewWidth > 0 && PreviewHeight > 0) form.resize(PreviewWidth, PreviewHeight);
    auto* l = new QVBoxLayout(&form);
    l->setContentsMargins(5, 5, 5, 5);
    auto* image = new TPaintBox(&form, [this](QWidget& w) { Preview.Draw(w, w.width(), w.height()); });
    image->setObjectName(QStringLiteral("Image"));
    l->addWidget(image);
    if (RunPreviewForm)
        RunPreviewForm(form);
    else
        form.exec();
}

std::string RunOpenDialog(QWidget* editor, IEditorPrompts::TFileAsk& ask) {
    TOwnerDrawOpenDialog dlg(editor, QString::fromStdString(ask.Title), QString::fromStdString(ask.Folder),
                             QtFilter(ask.Filter));
    dlg.PreviewEnabled = ask.Preview;
    dlg.PicturePanel->setVisible(ask.Preview);
    if (editor) {
        dlg.PreviewWidth = editor->width();
        dlg.PreviewHeight = editor->height();
    }
    const QStringList filters = dlg.nameFilters();
    // FilterIndex counts from 1, so 2 selects filters[1]; a value out of range keeps the dialog's
    // default.
    if (ask.FilterIndex >= 1 && ask.FilterIndex <= filters.size()) dlg.selectNameFilter(filters[ask.FilterIndex - 1]);
    if (!ask.FileName.empty()) dlg.selectFile(QString::fromStdString(ask.FileName));
    if (!ask.DefaultExt.empty()) dlg.setDefaultSuffix(QString::fromStdString(ask.DefaultExt));
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::string();
    // Written only on acceptance, so a cancelled dialog leaves the request as it was. A filter
    // that is not in the list gives -1 + 1 = 0.
    ask.FilterIndex = int32_t(filters.indexOf(dlg.selectedNameFilter())) + 1;
    return dlg.selectedFiles().front().toStdString();
}

}  // namespace kv
