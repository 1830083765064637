/*
 * Ties item parameters to form controls in both directions. Hook puts handlers into the control
 * and subscribes the binding to its parameter; from then on a parameter change arrives in Update,
 * which writes to the control, and a user action arrives in DoExit or Click, which writes to the
 * parameter. A modified field's text is split in SetText into plain numbers and formulas, and the
 * typed bindings override the ends of that path to convert, round or scale. Unhook undoes Hook and
 * runs again from the destructors, so the flags and pointers it clears must make a second call
 * harmless.
 */
#include "formkit/formdata.h"

#include "formkit/regbtn.h"
#include "foundation/expvalues.h"
#include "foundation/guarded.h"
#include "foundation/lengunits.h"
#include "foundation/localfmt.h"

namespace kv {

namespace {

// The shortest decimal text of a number, in the local notation formulas are held in.
std::string LocalFloatText(Extended x) {
    std::string s = FloatToStr(x);
    char d = LocalDecimalSeparator();
    if (d != '.')
        for (char& c : s)
            if (c == '.') c = d;
    return s;
}

// Drops each '%' wherever it stands, so "10%+5%" becomes "10+5".
std::string WithoutPercent(const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != '%') s += c;
    return s;
}

}  // namespace

// --- TExpUpdate ----------------------------------------------------------------------------

TExpUpdate::TExpUpdate(TExpBase* expression, TFormelField* field) : expression_(expression), field_(field) {}

void TFormUpdate::Unhook() {
    if (Parent()) RemoveIt();
}

TExpUpdate::~TExpUpdate() { TExpUpdate::Unhook(); }

// The hooked_ test keeps a second call from moving the already emptied saved handlers into the
// field. The field pointer turns null when the widget is destroyed first, and then there is
// nothing to restore. Bindings stacked on one field must be unhooked in reverse order, since each
// puts back the handlers it found.
void TExpUpdate::Unhook() {
    if (hooked_ && field_) {
        field_->OnEvaluate = std::move(savedEvaluate_);
        field_->OnExit = std::move(savedExit_);
    }
    hooked_ = false;
    TFormUpdate::Unhook();
}

void TExpUpdate::Hook() {
    if (!expression_ || !field_) return;
    savedEvaluate_ = field_->OnEvaluate;
    savedExit_ = field_->OnExit;
    field_->OnEvaluate = [this](const std::string& text) { return DoEvaluate(text); };
    field_->OnExit = [this](QObject* sender) { DoExit(sender); };
    // Set before subscribing: if AddUpdate throws, NewBinding deletes the binding, and its
    // destructor then still gives the field its handlers back.
    hooked_ = true;
    expression_->AddUpdate(this);
}

void TExpUpdate::Update(TObject* sender) {
    if (!expression_ || !field_) return;
    // A parameter held as a formula shows the formula's text; only one without an expression goes
    // through the typed ShowValue.
    if (expression_->HasExpression())
        field_->SetText(expression_->Expression());
    else
        ShowValue();
}

std::string TExpUpdate::DoEvaluate(const std::string& text) {
    if (expression_) return expression_->Evaluate(text);
    if (savedEvaluate_) return savedEvaluate_(text);
    return text;
}

void TExpUpdate::DoExit(QObject* sender) {
    auto* f = dynamic_cast<TFormelField*>(sender);
    // Only a modified field is stored, so merely passing through it leaves the parameter
    // untouched. The earlier exit handler runs just when nothing was stored here.
    if (expression_ && f && f->Modified()) {
        SetText(f->Text());
        f->SetModified(false);
        return;
    }
    if (savedExit_) savedExit_(sender);
}

void TExpUpdate::SetFormula(const std::string& text) { expression_->SetExpression(text); }

void TExpUpdate::SetInteger(int32_t n) { SetFormula(IntToStr(n)); }

void TExpUpdate::SetFloat(Extended x) { SetFormula(LocalFloatText(x)); }

void TExpUpdate::ShowValue() { field_->SetText(expression_->GetValueText()); }

void TExpUpdate::SetText(const std::string& text) {
    Extended v = 0;
    // The split matters for lengths: a plain number reaches SetFloat and is scaled from the
    // display unit, while a formula is stored unscaled.
    if (TextToFloat(text, v))
        SetFloat(v);
    else
        SetFormula(text);
}

// --- typed bindings --------------------------------------------------------------------------

TExpExtUpdate::TExpExtUpdate(TExpExtended* expression, TFormelField* field) : TExpUpdate(expression, field) {}

// The downcasts in the typed bindings hold because each constructor accepts only the matching
// expression type.
void TExpExtUpdate::SetFloat(Extended x) { static_cast<TExpExtended*>(expression_)->SetValue(x); }

void TExpExtUpdate::ShowValue() { field_->SetValue(static_cast<TExpExtended*>(expression_)->GetValue()); }

TExpDblUpdate::TExpDblUpdate(TExpDouble* expression, TFormelField* field) : TExpUpdate(expression, field) {}

void TExpDblUpdate::SetFloat(Extended x) { static_cast<TExpDouble*>(expression_)->SetValue(static_cast<double>(x)); }

void TExpDblUpdate::ShowValue() { field_->SetValue(static_cast<TExpDouble*>(expression_)->GetValue()); }

TExpIntUpdate::TExpIntUpdate(TExpInteger* expression, TFormelField* field) : TExpUpdate(expression, field) {}

void TExpIntUpdate::SetFloat(Extended x) { static_cast<TExpInteger*>(expression_)->SetValue(RoundToInt32(x)); }

void TExpIntUpdate::SetInteger(int32_t n) { static_cast<TExpInteger*>(expression_)->SetValue(n); }

void TExpIntUpdate::ShowValue() { field_->SetValue(static_cast<TExpInteger*>(expression_)->GetValue()); }

TExpBoolUpdate::TExpBoolUpdate(TExpBoolean* expression, TFormelField* field) : TExpUpdate(expression, field) {}

void TExpBoolUpdate::ShowValue() { field_->SetValue(static_cast<TExpBoolean*>(expression_)->GetValue() ? 1 : 0); }

TExpStringUpdate::TExpStringUpdate(TExpString* expression, TFormelField* field) : TExpUpdate(expression, field) {}

// With no evaluation there is nothing to raise, so the field accepts whatever non-blank text is
// typed.
std::string TExpStringUpdate::DoEvaluate(const std::string& text) { return text; }

void TExpStringUpdate::ShowValue() { field_->SetText(static_cast<TExpString*>(expression_)->GetValue()); }

// Skips the number test of the base, so a text that looks like a number is still stored character
// for character.
void TExpStringUpdate::SetText(const std::string& text) { static_cast<TExpString*>(expression_)->SetValue(text); }

TExpPercentUpdate::TExpPercentUpdate(TExpFeed* expression, TFormelField* field) : TExpIntUpdate(expression, field) {}

void TExpPercentUpdate::Hook() {
    // The mask is changed before the base Hook because subscribing shows the value at once. The
    // search keeps a field that is bound again from collecting a second '%'.
    if (field_ && field_->FormatString.find('%') == std::string::npos)
        field_->FormatString = Trim(field_->FormatString) + "%";
    TExpIntUpdate::Hook();
}

std::string TExpPercentUpdate::DoEvaluate(const std::string& text) {
    return TExpIntUpdate::DoEvaluate(WithoutPercent(text));
}

// A typed "50%" is no plain number, so SetText sends it here and "50" is stored as the expression;
// a typed "50" goes through SetFloat instead.
void TExpPercentUpdate::SetFormula(const std::string& text) { TExpIntUpdate::SetFormula(WithoutPercent(text)); }

void TExpPercentUpdate::ShowValue() {
    std::string s = IntToStr(static_cast<TExpInteger*>(expression_)->GetValue());
    if (s.find('%') == std::string::npos) s += "%";
    field_->SetText(s);
}

TExpLengUpdate::TExpLengUpdate(TExpDouble* expression, TFormelField* field) : TExpDblUpdate(expression, field) {}

TExpLengUpdate::~TExpLengUpdate() { TExpLengUpdate::Unhook(); }

// This binding sits in two lists, the display unit's and the expression's, and has to leave both
// before it is freed.
void TExpLengUpdate::Unhook() {
    if (inUnitList_) g_LengUnit.Remove(this);
    inUnitList_ = false;
    TExpDblUpdate::Unhook();
}

void TExpLengUpdate::Hook() {
    g_LengUnit.Add(this);
    // Set ahead of the base Hook, so that a throw there still takes the binding off the unit list.
    inUnitList_ = true;
    TExpDblUpdate::Hook();
}

void TExpLengUpdate::Update(TObject* sender) {
    // Mask and label are renewed first, because the base Update below then shows the value again
    // with the new factor.
    if (sender == &g_LengUnit && field_) {
        field_->UpdateFormat();
        field_->UpdateUnitLabel();
    }
    TExpDblUpdate::Update(sender);
}

// The expression holds millimetres: with a factor of 25.4, a typed 2 is stored as 50.8, and
// ShowValue divides it back to 2.
void TExpLengUpdate::SetFloat(Extended x) {
    static_cast<TExpDouble*>(expression_)->SetValue(static_cast<double>(x * g_LengUnit.GetFactor()));
}

void TExpLengUpdate::ShowValue() {
    field_->SetValue(static_cast<TExpDouble*>(expression_)->GetValue() / g_LengUnit.GetFactor());
}

// --- references on region panels -------------------------------------------------------------

namespace {

// The reference a panel shows for an axis (1 X, 2 Y, 3 Z), or -1 when it shows none.
int PanelRegion(TCustomRegionPanel* panel, int axis) {
    // An axis the panel does not show gives -1, which lets a point binding run through all three
    // axes on either kind of panel.
    if (auto* r = dynamic_cast<TRegionPanel*>(panel)) return axis == 1 ? r->RegionX() : axis == 2 ? r->RegionY() : -1;
    if (auto* z = dynamic_cast<TRefZPanel*>(panel)) return axis == 3 ? z->RefZ() : -1;
    return -1;
}

void ShowRegion(TCustomRegionPanel* panel, int axis, int32_t refType) {
    if (auto* r = dynamic_cast<TRegionPanel*>(panel)) {
        if (axis == 1) r->SetRegionX(refType);
        if (axis == 2) r->SetRegionY(refType);
    } else if (auto* z = dynamic_cast<TRefZPanel*>(panel)) {
        if (axis == 3) z->SetRefZ(refType);
    }
}

// Sets a coordinate's reference from the panel: keeping its offset, or
// (keepPosition) its absolute place within the extent of `owner`.
void ApplyRegion(TCustomRegionPanel* panel, TPosRef* pos, int axis, TChangingObject* owner, bool keepPosition) {
    int region = PanelRegion(panel, axis);
    // A negative region leaves the coordinate alone, so a click on an X/Y panel never alters Z.
    if (!pos || region < 0) return;
    if (keepPosition)
        pos->ChangeRefType(region, owner->GetMin(axis), owner->GetMax(axis));
    else
        pos->SetRefType(region);
}

}  // namespace

TRefPanelUpdate::TRefPanelUpdate(TChangingObject* ref, TCustomRegionPanel* panel) : ref_(ref), panel_(panel) {}

TRefPanelUpdate::~TRefPanelUpdate() { TRefPanelUpdate::Unhook(); }

void TRefPanelUpdate::Unhook() {
    if (ref_ && panel_) {
        panel_->OnClick = nullptr;
        panel_->OnRightClick = nullptr;
    }
    // Once the pointer is null, a repeated Unhook cannot wipe handlers set by a later binding, and
    // Update and Click return early.
    panel_ = nullptr;
    TFormUpdate::Unhook();
}

void TRefPanelUpdate::Hook() {
    if (!ref_ || !panel_) return;
    panel_->OnClick = [this](QObject*, int, int) { Guarded(nullptr, true, [this] { Click(false); }); };
    panel_->OnRightClick = [this](QObject*, int, int) { Guarded(nullptr, true, [this] { Click(true); }); };
    ref_->AddUpdate(this);
}

TPosRefUpdate::TPosRefUpdate(TPosRef* ref, TCustomRegionPanel* panel) : TRefPanelUpdate(ref, panel), pos_(ref) {}

// A Z panel means axis 3 whatever the position's own Axis says. Callers check pos_ first, as it is
// dereferenced here.
int TPosRefUpdate::Axis() const { return dynamic_cast<TRefZPanel*>(panel_.data()) ? 3 : pos_->Axis; }

void TPosRefUpdate::Update(TObject* sender) {
    if (pos_ && panel_) ShowRegion(panel_, Axis(), pos_->RefType());
}

void TPosRefUpdate::Click(bool keepPosition) {
    if (!pos_ || !panel_) return;
    TUpdateBracket b(pos_);
    ApplyRegion(panel_, pos_, Axis(), pos_, keepPosition);
}

TPointRefUpdate::TPointRefUpdate(TPointRef* ref, TCustomRegionPanel* panel)
    : TRefPanelUpdate(ref, panel), point_(ref) {}

void TPointRefUpdate::Update(TObject* sender) {
    if (!point_ || !panel_) return;
    for (int axis = 1; axis <= 3; ++axis) ShowRegion(panel_, axis, point_->Pos(axis)->RefType());
}

void TPointRefUpdate::Click(bool keepPosition) {
    if (!point_ || !panel_) return;
    // The bracket lives until the function returns and so spans the changes to all axes of one
    // click.
    TUpdateBracket b(point_);
    for (int axis = 1; axis <= 3; ++axis) ApplyRegion(panel_, point_->Pos(axis), axis, point_, keepPosition);
}

}  // namespace kv
