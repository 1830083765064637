/*
 * Edits a text item and previews its text in the item's font. The text expression has two
 * bindings, one to the edit field and one through TLabelUpdate to the preview label. The font has
 * no binding: BindItem loads it into the label, and SpeedButton1Click sets it on both label and
 * item. FontOf and FontDataOf translate between the item's font record and Qt's.
 */
#include "editor/forms/ftext.h"

#include "formkit/formfld.h"

#include <QFontDialog>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

#include "editor/forms/formparts.h"
#include "foundation/expvalues.h"
#include "items/typetext.h"

namespace kv {

// --- TLabelUpdate ------------------------------------------------------------------------------

TLabelUpdate::TLabelUpdate(TExpString* expression, QLabel* label) : expression_(expression), label_(label) {}

// Unhooks in this destructor's body, while the members of this class still exist.
TLabelUpdate::~TLabelUpdate() { TFormUpdate::Unhook(); }

void TLabelUpdate::Hook() {
    if (expression_ && label_) expression_->AddUpdate(this);
}

// label_ is a QPointer and turns null when Qt deletes the label, so a later update does nothing.
void TLabelUpdate::Update(TObject* sender) {
    if (expression_ && label_) label_->setText(QString::fromStdString(expression_->GetValue()));
}

// --- fonts -------------------------------------------------------------------------------------

QFont FontOf(const TFontData& font) {
    // Style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out, so 5 gives bold and
    // underlined. A size of 0 or less keeps Qt's default size.
    QFont f(QString::fromStdString(font.Name));
    if (font.Size > 0) f.setPointSize(font.Size);
    f.setBold(font.Style & 1);
    f.setItalic(font.Style & 2);
    f.setUnderline(font.Style & 4);
    f.setStrikeOut(font.Style & 8);
    return f;
}

TFontData FontDataOf(const QFont& font, int32_t charset) {
    TFontData d;
    d.Name = font.family().toStdString();
    // pointSize() is -1 for a font sized in pixels; such a font is stored with size 8.
    d.Size = font.pointSize() > 0 ? font.pointSize() : 8;
    d.Charset = charset;
    // The same bits as in FontOf, so a bold italic font gives 1 | 2 = 3 and reads back unchanged.
    d.Style = static_cast<uint8_t>((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                                   (font.strikeOut() ? 8 : 0));
    return d;
}

// --- TTextString -------------------------------------------------------------------------------

TTextString::TTextString(QWidget* owner) : TOnePointForm(owner) {
    SetCaption("Text");
    TFieldGrid g(Container);
    FldTooldiam = g.Leng("FldTooldiam", "Fr.-Ø :");
    FldTooltype = g.Number("FldTooltype", "Werkzeug :");
    FldFeed = g.Number("FldFeed", "Vorschub :", "######", 1);
    FldHeight = g.Leng("FldHeight", "Höhe :");
    FldAngle = g.Number("FldAngle", "Winkel :", "###0.000");
    FldText = g.Number("FldText", "Text :", "");
    FldText->setButtonSymbols(QAbstractSpinBox::NoButtons);  // a text has no steps
    LbText = new QLabel(Container);
    LbText->setObjectName(QStringLiteral("LbText"));
    LbText->setProperty("kvNoTranslate", true);  // shows the user's text
    LbText->setMinimumHeight(24);
    SpeedButton1 = new QToolButton(Container);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Schrift..."));
    SpeedButton1->setAutoRaise(true);
    auto* row = new QHBoxLayout;
    row->addWidget(LbText, 1);
    row->addWidget(SpeedButton1);
    // The cast is unchecked: Container's layout must be a QBoxLayout, as a plain QLayout has no
    // addLayout.
    static_cast<QBoxLayout*>(Container->layout())->addLayout(row);
    Handle(SpeedButton1, &QToolButton::clicked, [this](bool) { SpeedButton1Click(); });
}

void TTextString::BindItem() {
    TOnePointForm::BindItem();
    auto* it = ItemAs<TItemText>();
    SetPoint(it->GetRef());
    BindLeng(it->Diameter(), FldTooldiam);
    BindInt(it->Tooltype(), FldTooltype);
    BindPercent(it->Feed(), FldFeed);
    BindLeng(it->Height(), FldHeight);
    BindDbl(it->Angle(), FldAngle);
    BindString(it->Text(), FldText);
    // Hangs on the same expression as FldText, so the preview follows the expression and not the
    // edit field.
    AddUpdate(NewBinding<TLabelUpdate>(it->Text(), LbText));
    LbText->setFont(FontOf(it->Font()));
}

void TTextString::SpeedButton1Click() {
    auto* it = ItemAs<TItemText>();
    QFont font = FontOf(it->Font());
    bool ok = false;
    // ChooseFont, when set, replaces the modal Qt dialog and must change font in place.
    if (ChooseFont)
        ok = ChooseFont(this, font);
    else
        font = QFontDialog::getFont(&ok, font, window(), QString());
    // Cancelling leaves both the label and the item as they were.
    if (!ok) return;
    LbText->setFont(font);
    // The charset is carried over from the item's present font, because the QFont passed in
    // supplies none.
    it->SetFont(FontDataOf(font, it->Font().Charset));
}

void RegisterFtext() { RegisterItemForm(TItemText::StaticItemClass(), FormClassOf<TTextString>("TTextString")); }

}  // namespace kv
