/*
 * Progress dialog fed from outside: a new caption or file name is set first and then run through
 * the translator, and painting is forced so that progress shows without an event loop.
 */
#include "app/transferwnd.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "formkit/multlang.h"
#include "foundation/global.h"

namespace kv {

TTransferWindow::TTransferWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TransferForm");
    setWindowTitle("Transfer");
    // CustomizeWindowHint with only the title hint leaves out the close button.
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* lay = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setObjectName("LbFileName");
    label_->setMinimumWidth(320);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    lay->addWidget(label_);
    lay->addWidget(bar_);
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
    TransferForm = this;
}

TTransferWindow::~TTransferWindow() {
    // A window that registered later stays registered.
    if (TransferForm == this) TransferForm = nullptr;
}

void TTransferWindow::SetCaption(const std::string& caption) {
    setWindowTitle(QString::fromStdString(caption));
    translator_->Translate();
}

void TTransferWindow::SetFileName(const std::string& text) {
    label_->setText(QString::fromStdString(text));
    translator_->Translate();
}

void TTransferWindow::SetProgress(int32_t percent) {
    // QProgressBar ignores values outside its range, so 120 unclamped would leave the old
    // position; clamped it shows 100.
    bar_->setValue(std::clamp(percent, 0, 100));
    // the waits that move the bar run no event loop: paint now
    if (isVisible()) repaint();
}

void TTransferWindow::Show() {
    show();
    raise();
    repaint();
}

// Only hides: the window stays registered in TransferForm and can be shown again.
void TTransferWindow::Close() { hide(); }

}  // namespace kv
