/*
 * Finds the page of a help key and shows a PDF at that page in one reusable window. ShowPdfHelp
 * looks the page up in the text file beside the PDF, then either passes the request to the hook or
 * loads the document and jumps once the event loop runs. g_FrmPdfHelp holds the window between
 * calls, and LoadPage keeps a document that is already open. ShowApplicationHelp chooses between
 * this viewer and the desktop's.
 */
#include "operator/fpdfhelp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <sstream>

#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/filewords.h"
#include "foundation/textread.h"

namespace kv {

int32_t FindHelpPage(const std::string& txtFile, const std::string& key) {
    std::string bytes;
    try {
        if (!ReadTextFile(ResolvePath(txtFile), bytes, cMaxTextFileBytes)) return -1;
    } catch (const Exception& e) {
        WriteExceptLog("Help: " + e.Message());
        return -1;
    }
    std::istringstream text(bytes);
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        // The first line with the key decides: if its third word is no number the result is -1,
        // and later lines with the same key are not tried.
        if (second != key) continue;
        int32_t page = 0;
        return TryStrToInt(third, page) ? page : -1;
    }
    return -1;
}

TFrmPdfHelp::TFrmPdfHelp() : document_(new QPdfDocument(this)), view_(new QPdfView(this)) {
    setWindowTitle("Hilfe");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setDocument(document_);
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    resize(800, 1000);
    // made once and kept: its title follows every change of language
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
}

// Defined here because the header only forward-declares TTranslator, and the unique_ptr needs the
// complete type to delete it.
TFrmPdfHelp::~TFrmPdfHelp() = default;

bool TFrmPdfHelp::LoadPage(const std::string& pdfFile, int32_t page) {
    if (file_ != pdfFile) {
        document_->close();
        if (document_->load(QString::fromStdString(pdfFile)) != QPdfDocument::Error::None) {
            // The old document is closed by now, so its name must go too; otherwise a later
            // request for it would skip the loading.
            file_.clear();
            return false;
        }
        file_ = pdfFile;
    }
    GoToPage(page);
    return true;
}

void TFrmPdfHelp::GoToPage(int32_t page) {
    // The navigator counts from 0, so page 5 jumps to index 4. Page -1, the result of a failed
    // lookup, leaves the view where it is.
    if (page >= 1 && page <= document_->pageCount()) view_->pageNavigator()->jump(page - 1, QPointF(), 0);
}

int32_t TFrmPdfHelp::PageCount() const { return document_->pageCount(); }

int32_t TFrmPdfHelp::CurrentPage() const { return view_->pageNavigator()->currentPage() + 1; }

namespace {
TFrmPdfHelp* g_FrmPdfHelp = nullptr;
}

TFrmPdfHelp* FrmPdfHelp(bool create) {
    if (!g_FrmPdfHelp && create) g_FrmPdfHelp = new TFrmPdfHelp;
    return g_FrmPdfHelp;
}

void FreePdfHelp() {
    delete g_FrmPdfHelp;
    // Without the reset the next FrmPdfHelp call would hand out a destroyed window.
    g_FrmPdfHelp = nullptr;
}

void ShowPdfHelp(intptr_t, const std::string& file, const std::string& key, bool modal) {
    const std::string pdf = ChangeFileExt(file, ".pdf");
    const int32_t page = FindHelpPage(ChangeFileExt(file, ".txt"), key);
    // The hook comes after the lookup, so it receives the page, or -1, but the PDF's path before
    // ResolvePath.
    if (ShowPdfHelpHook) {
        ShowPdfHelpHook(pdf, page, modal);
        return;
    }
    auto log = [](const std::string& text) {
        WriteExceptLog(text);
    };
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        log("Help: no window for " + pdf);
        return;
    }
    TFrmPdfHelp* form = FrmPdfHelp(true);
    if (!form->LoadPage(ResolvePath(pdf), -1)) {
        log("Help: cannot open " + pdf);
        return;
    }
    // the viewer goes to a page only once it is laid out
    QTimer::singleShot(0, form, [form, page] { form->GoToPage(page); });
    // The jump is queued before this point because exec() returns only when the window closes; its
    // own event loop runs the timer.
    if (modal) {
        form->exec();
    } else {
        form->show();
        form->raise();
    }
}

std::string ShowApplicationHelp(intptr_t window) {
    if (ApplicationHelpFile.empty()) return std::string();
    // the station's own viewer shows a PDF beside the help file; another
    // file opens in the desktop's viewer
    const std::string pdf = ChangeFileExt(ApplicationHelpFile, ".pdf");
    if (FileExistsResolved(pdf)) {
        ShowPdfHelp(window, ResolvePath(pdf), std::string(), false);
        return std::string();
    }
    if (!FileExistsResolved(ApplicationHelpFile))
        return FileNotFoundText(ApplicationHelpFile);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ResolvePath(ApplicationHelpFile))));
    return std::string();
}

}  // namespace kv
