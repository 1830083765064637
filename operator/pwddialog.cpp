/*
 * Asks for a password in a modal dialog and hands the typed text back as a plain string.
 * AskPassword builds the dialog anew for each call and reads the field once exec() returns, while
 * the dialog's event filter opens the translation editor from the label.
 */
#include "operator/pwddialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/guarded.h"

namespace kv {

TPasswordDlg::TPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("PasswordDlg");
    setWindowTitle(QString::fromUtf8("Paßwort-Dialog"));
    label_ = new QLabel(QString::fromUtf8("Paßwort eingeben:"), this);
    password_ = new QLineEdit(this);
    password_->setObjectName("Password");
    password_->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("OK"), QDialogButtonBox::AcceptRole)->setObjectName("OKBtn");
    buttons->addButton(QString::fromUtf8("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName("CancelBtn");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addWidget(password_);
    layout->addWidget(buttons);
    label_->installEventFilter(this);
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
}

// Defaulted here because the header only declares TTranslator, and unique_ptr needs the complete
// type to delete it.
TPasswordDlg::~TPasswordDlg() = default;

bool TPasswordDlg::eventFilter(QObject* watched, QEvent* event) {
    // the translation editor, for whoever may edit the translations
    if (watched == label_ && event->type() == QEvent::MouseButtonDblClick && SystemRec.LangEdit) {
        Guarded("PasswordDlg", true, [this] { translator_->EditTranslations(this); });
        // Consumes the double click, so the label does not handle it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

std::string AskPassword(QWidget* parent) {
    TPasswordDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted) return "*";
    // An empty field accepted with OK gives an empty string, which stays distinct from the "*" of
    // a cancelled dialog.
    return dlg.Password()->text().toStdString();
}

}  // namespace kv
