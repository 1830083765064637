// The edit form of an engraved text: its reference point, tool, feed, height,
// angle and text, a preview of the text in the item's font and the font
// dialog; and the binding that shows a text parameter on a label.
#pragma once

#include <QPointer>

#include <functional>

#include "editor/forms/form1pt.h"
#include "formkit/formdata.h"

class QLabel;
class QToolButton;

namespace kv {

class TExpString;
struct TFontData;

// A text parameter shown as a label's caption.
class TLabelUpdate : public TFormUpdate {
    KV_PERSISTENT_CLASS(TLabelUpdate)
public:
    TLabelUpdate(TExpString* expression, QLabel* label);
    ~TLabelUpdate() override;
    void Hook() override;
    void Update(TObject* sender) override;

private:
    TExpString* expression_;
    QPointer<QLabel> label_;
};

// The font and a widget's font, both ways.
QFont FontOf(const TFontData& font);
TFontData FontDataOf(const QFont& font, int32_t charset);

class TTextString : public TOnePointForm {
public:
    explicit TTextString(QWidget* owner = nullptr);
    TFormelLengField* FldTooldiam;
    TFormelField* FldTooltype;
    TFormelField* FldFeed;
    TFormelLengField* FldHeight;
    TFormelField* FldAngle;
    TFormelField* FldText;
    QLabel* LbText;
    QToolButton* SpeedButton1;
    void BindItem() override;
    void SpeedButton1Click();
    // The font dialog (tests put their own): true with the chosen font.
    static inline std::function<bool(QWidget* parent, QFont& font)> ChooseFont;
};

void RegisterFtext();

}  // namespace kv
