#include "operator/config/cfgdlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "formkit/multlang.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/qstr.h"
#include "operator/config/picfield.h"

namespace kv {

namespace {

// The next field in the tab order that can take the focus.
void FocusNextField(QDialog* dlg) {
    QWidget* from = dlg->focusWidget();
    if (!from) return;
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && dlg->isAncestorOf(w)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
}

// Enter in a field of the dialog moves to the next field instead of closing it.
class TEnterFilter : public QObject {
public:
    explicit TEnterFilter(QDialog* dlg) : QObject(dlg), dlg_(dlg) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                !qobject_cast<QPushButton*>(watched) && watched != dlg_) {
                FocusNextField(dlg_);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog* dlg_;
};

}  // namespace

TPictureField* NewPicField(QWidget* parent, const char* name, const char* picture) {
    auto* f = new TPictureField(picture, parent);
    f->setObjectName(name);
    return f;
}

QLineEdit* NewTextField(QWidget* parent, const char* name, int chars) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(chars);
    return e;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption) {
    auto* c = new QCheckBox(Q(caption), parent);
    c->setObjectName(name);
    return c;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* caption) {
    auto* l = new QLabel(Q(caption), parent);
    if (name) l->setObjectName(name);
    return l;
}

QLabel* AddRow(QGridLayout* grid, const char* caption, QWidget* field, const char* labelName) {
    const int row = grid->rowCount();
    auto* label = NewLabel(field->parentWidget(), labelName, caption);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    label->setBuddy(field);
    return label;
}

TDialogButtons AddDialogButtons(QDialog* dlg, QBoxLayout* layout, TTranslator* translator) {
    TDialogButtons b{};
    auto* row = new QHBoxLayout;
    b.BtnTranslate = new QPushButton(Q("Übersetzen"), dlg);
    b.BtnTranslate->setObjectName("BtnTranslate");
    b.BtnTranslate->setVisible(SystemRec.LangEdit);
    b.BtnTranslate->setAutoDefault(false);
    b.BtnNextField = new QPushButton(dlg);
    b.BtnNextField->setObjectName("BtnNextField");
    b.BtnNextField->setVisible(false);
    b.BtnOK = new QPushButton(Q("OK"), dlg);
    b.BtnOK->setObjectName("BtnOK");
    b.BtnOK->setAutoDefault(false);
    b.BtnCancel = new QPushButton(Q("Abbrechen"), dlg);
    b.BtnCancel->setObjectName("BtnCancel");
    b.BtnCancel->setAutoDefault(false);
    row->addWidget(b.BtnTranslate);
    row->addStretch(1);
    row->addWidget(b.BtnOK);
    row->addWidget(b.BtnCancel);
    layout->addLayout(row);
    QObject::connect(b.BtnOK, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(b.BtnCancel, &QPushButton::clicked, dlg, &QDialog::reject);
    QObject::connect(b.BtnNextField, &QPushButton::clicked, dlg, [dlg] { FocusNextField(dlg); });
    QObject::connect(b.BtnTranslate, &QPushButton::clicked, dlg, [dlg, translator] {
        Guarded("Translate", true, [dlg, translator] {
            if (translator) translator->EditTranslations(dlg);
        });
    });
    auto* filter = new TEnterFilter(dlg);
    for (QWidget* w : dlg->findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w)) w->installEventFilter(filter);
    return b;
}

TParamDialog::TParamDialog(QWidget* parent) : QDialog(parent) {}

TParamDialog::~TParamDialog() = default;

void TParamDialog::FinishDialog(QBoxLayout* layout) {
    translator_ = std::make_unique<TTranslator>(this);
    const TDialogButtons b = AddDialogButtons(this, layout, translator_.get());
    BtnOK = b.BtnOK;
    BtnCancel = b.BtnCancel;
    BtnNextField = b.BtnNextField;
    BtnTranslate = b.BtnTranslate;
    translator_->SetLanguage(ProgramLanguage()->Name);
}

void ShowConfigMessage(const std::string& text) {
    if (ShowMessageHook) ShowMessageHook(text);
}

void ShowConfigError(const std::string& text) { ReportFailure(nullptr, text, true); }

}  // namespace kv
