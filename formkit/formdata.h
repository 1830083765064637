// Bindings between item parameters and controls: an expression shown in a
// formula field and stored back when the field is left, a position reference
// shown on a region panel; each follows its parameter's changes.
#pragma once

#include <QPointer>

#include <cstdint>
#include <string>

#include "formkit/formfld.h"
#include "foundation/baseobjs.h"

namespace kv {

class TCustomRegionPanel;
class TExpBase;
class TExpBoolean;
class TExpDouble;
class TExpExtended;
class TExpFeed;
class TExpInteger;
class TExpString;
class TPointRef;
class TPosRef;

// Makes a binding and hooks it to its control and parameter (the parameter's
// current value shows at once). Bindings are made only through here.
template <class T, class... A>
T* NewBinding(A&&... args) {
    auto* b = new T(std::forward<A>(args)...);
    try {
        b->Hook();
    } catch (...) {
        delete b;
        throw;
    }
    return b;
}

// Base of the form bindings: Unhook lets go of the control and the parameter at
// once (a binding may still be on the stack then); freeing it follows later.
class TFormUpdate : public TUpdateObj {
    KV_PERSISTENT_CLASS(TFormUpdate)
public:
    virtual void Hook() {}
    virtual void Unhook();  // leaves the parameter's subscription list
};

// An expression in a formula field. Unhooking gives the field its previous
// evaluate and exit handlers back and leaves the expression.
class TExpUpdate : public TFormUpdate {
    KV_PERSISTENT_CLASS(TExpUpdate)
public:
    TExpUpdate(TExpBase* expression, TFormelField* field);
    ~TExpUpdate() override;
    void Hook() override;
    void Unhook() override;

    TFormelField* Field() const { return field_; }
    TExpBase* Expression() const { return expression_; }

    void Update(TObject* sender) override;
    // The expression's evaluation of the text (in its item's context); a
    // raising evaluation passes on, so the field refuses the text.
    virtual std::string DoEvaluate(const std::string& text);
    // Stores a modified field's text.
    virtual void DoExit(QObject* sender);
    virtual void SetFormula(const std::string& text);
    virtual void SetInteger(int32_t n);
    virtual void SetFloat(Extended x);
    virtual void ShowValue();
    // A number as a whole is stored through SetFloat, anything else as formula.
    virtual void SetText(const std::string& text);

protected:
    TExpBase* expression_;
    QPointer<TFormelField> field_;
    TFieldEvaluateEvent savedEvaluate_;
    TWidgetEvent savedExit_;
    bool hooked_ = false;
};

class TExpExtUpdate : public TExpUpdate {
    KV_PERSISTENT_CLASS(TExpExtUpdate)
public:
    TExpExtUpdate(TExpExtended* expression, TFormelField* field);
    void SetFloat(Extended x) override;
    void SetInteger(int32_t n) override { SetFloat(n); }
    void ShowValue() override;
};

class TExpDblUpdate : public TExpUpdate {
    KV_PERSISTENT_CLASS(TExpDblUpdate)
public:
    TExpDblUpdate(TExpDouble* expression, TFormelField* field);
    void SetFloat(Extended x) override;
    void SetInteger(int32_t n) override { SetFloat(n); }
    void ShowValue() override;
};

// Halves round to even: 2.5 stores 2, 3.5 stores 4.
class TExpIntUpdate : public TExpUpdate {
    KV_PERSISTENT_CLASS(TExpIntUpdate)
public:
    TExpIntUpdate(TExpInteger* expression, TFormelField* field);
    void SetFloat(Extended x) override;
    void SetInteger(int32_t n) override;
    void ShowValue() override;
};

// Shown as 1 (true) or 0 (false); the item condition.
class TExpBoolUpdate : public TExpUpdate {
    KV_PERSISTENT_CLASS(TExpBoolUpdate)
public:
    TExpBoolUpdate(TExpBoolean* expression, TFormelField* field);
    void ShowValue() override;
};

// A text as it stands: not evaluated, stored as the string value.
class TExpStringUpdate : public TExpUpdate {
    KV_PERSISTENT_CLASS(TExpStringUpdate)
public:
    TExpStringUpdate(TExpString* expression, TFormelField* field);
    std::string DoEvaluate(const std::string& text) override;
    void ShowValue() override;
    void SetText(const std::string& text) override;
};

// A feed in percent, shown with "%"; a "%" typed is ignored.
class TExpPercentUpdate : public TExpIntUpdate {
    KV_PERSISTENT_CLASS(TExpPercentUpdate)
public:
    TExpPercentUpdate(TExpFeed* expression, TFormelField* field);
    void Hook() override;
    std::string DoEvaluate(const std::string& text) override;
    void SetFormula(const std::string& text) override;
    void ShowValue() override;
};

// A length in millimetres, shown and typed in the display unit; follows the
// display unit's changes.
class TExpLengUpdate : public TExpDblUpdate {
    KV_PERSISTENT_CLASS(TExpLengUpdate)
public:
    TExpLengUpdate(TExpDouble* expression, TFormelField* field);
    ~TExpLengUpdate() override;
    void Hook() override;
    void Unhook() override;
    void Update(TObject* sender) override;
    void SetFloat(Extended x) override;
    void ShowValue() override;

private:
    bool inUnitList_ = false;
};

// A reference shown on a region panel: a click sets the reference and keeps
// the offset, a right click keeps the absolute position. Unhooking clears the
// panel's click events.
class TRefPanelUpdate : public TFormUpdate {
    KV_PERSISTENT_CLASS(TRefPanelUpdate)
public:
    ~TRefPanelUpdate() override;
    void Hook() override;
    void Unhook() override;

protected:
    TRefPanelUpdate(TChangingObject* ref, TCustomRegionPanel* panel);
    virtual void Click(bool keepPosition) = 0;
    TChangingObject* ref_;
    QPointer<TCustomRegionPanel> panel_;
};

// One position's reference (its axis: X or Y on a 3 x 3 panel, Z on a Z panel).
class TPosRefUpdate : public TRefPanelUpdate {
    KV_PERSISTENT_CLASS(TPosRefUpdate)
public:
    TPosRefUpdate(TPosRef* ref, TCustomRegionPanel* panel);
    void Update(TObject* sender) override;

private:
    void Click(bool keepPosition) override;
    int Axis() const;
    TPosRef* pos_;
};

// The X and Y references of a point on a 3 x 3 panel, or its Z reference on a Z panel.
class TPointRefUpdate : public TRefPanelUpdate {
    KV_PERSISTENT_CLASS(TPointRefUpdate)
public:
    TPointRefUpdate(TPointRef* ref, TCustomRegionPanel* panel);
    void Update(TObject* sender) override;

private:
    void Click(bool keepPosition) override;
    TPointRef* point_;
};

}  // namespace kv
