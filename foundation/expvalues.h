// Expression values: typed item parameters with an optional formula that is
// evaluated through the owner chain, reference positions and points measured
// from a panel edge or centre, and their stream and INI forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/baseobjs.h"
#include "foundation/geobase.h"
#include "foundation/localfmt.h"

namespace kv {

// Formula text between the user's local notation and the file notation
// ('.' decimal, ',' between arguments); both trim blanks at the ends.
std::string MakeNativeString(const std::string& text);
std::string MakeInternationalString(const std::string& text);

// A value with an optional formula. The formula is held in the local notation;
// a value that has one evaluates it through the owner chain when read.
class TExpBase : public TChangingObject {
    KV_BASEOBJECT_CLASS(TExpBase)
public:
    explicit TExpBase(TBaseObject* parent = nullptr);

    const std::string& Expression() const { return expression_; }
    bool HasExpression() const { return hasExpression_; }
    // A text that reads as the class's value becomes the value; a formula whose
    // evaluation yields nothing is dropped. One change for the owner chain.
    void SetExpression(const std::string& text);
    // Value as text: the evaluated formula, else the formula text.
    std::string GetValueText();
    void SetValueText(const std::string& text) { SetExpression(text); }

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;  // "invalid class" for a non-expression
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    // Freezes: the formula is replaced by its result.
    void EvaluateAll() override;

    virtual void CanSetValue(std::string& text) {}
    virtual void LoadValue(TStream& s) {}
    virtual void StoreValue(TStream& s) {}

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;
    void SwapFormulas(TExpBase* other);

    std::string expression_;
    bool hasExpression_ = false;
};

// The numeric and Boolean kinds: Extended, double, int32_t, bool.
template <typename T>
class TExpValue : public TExpBase {
public:
    explicit TExpValue(TBaseObject* parent = nullptr) : TExpBase(parent) {}
    T GetValue();
    void SetValue(T v);
    // True when the text reads as a value of this kind.
    static bool ReadsAs(const std::string& text, T& v);

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void EvaluateAll() override;
    void CanSetValue(std::string& text) override;
    void LoadValue(TStream& s) override;
    void StoreValue(TStream& s) override;

protected:
    T value_{};
};

extern template class TExpValue<Extended>;
extern template class TExpValue<double>;
extern template class TExpValue<int32_t>;
extern template class TExpValue<bool>;

class TExpExtended : public TExpValue<Extended> {
    KV_BASEOBJECT_CLASS(TExpExtended)
public:
    using TExpValue::TExpValue;
};

class TExpDouble : public TExpValue<double> {
    KV_BASEOBJECT_CLASS(TExpDouble)
public:
    using TExpValue::TExpValue;
};

class TExpInteger : public TExpValue<int32_t> {
    KV_BASEOBJECT_CLASS(TExpInteger)
public:
    using TExpValue::TExpValue;
};

// Reads a whole number (not 0 = true) and also "True"/"False".
class TExpBoolean : public TExpValue<bool> {
    KV_BASEOBJECT_CLASS(TExpBoolean)
public:
    using TExpValue::TExpValue;
};

// A text value; its stream holds the value alone, unconverted, so plain text
// survives saving and loading in every locale.
class TExpString : public TExpBase {
    KV_BASEOBJECT_CLASS(TExpString)
public:
    using TExpBase::TExpBase;
    std::string GetValue();
    void SetValue(const std::string& v);

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void EvaluateAll() override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    std::string value_;
};

// A feed in percent, 100 by default; the values 0..9 are the older one-digit form.
class TExpFeed : public TExpInteger {
    KV_BASEOBJECT_CLASS(TExpFeed)
public:
    explicit TExpFeed(TBaseObject* parent = nullptr);
    int32_t GetOldValue();
    void SetOldValue(int32_t n);  // n * 10; 0 gives 100
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void LoadValue(TStream& s) override;
};

#pragma pack(push, 1)
// The older stream form of a position.
struct TPosRefOld {
    int32_t RefType;
    double Value;
};
// The older stream form of a point; its Y holds the reference type mirrored (2 minus it).
struct TPointRefOld {
    TPosRefOld X, Y, Z;
};
#pragma pack(pop)
static_assert(sizeof(TPosRefOld) == 12 && sizeof(TPointRefOld) == 36);
TPosRefOld ReadPosRefOld(TStream& s);
void WritePosRefOld(TStream& s, const TPosRefOld& r);
TPointRefOld ReadPointRefOld(TStream& s);
void WritePointRefOld(TStream& s, const TPointRefOld& r);

// A coordinate measured from a reference: 0 the low edge, 1 the centre,
// 2 the high edge of the owner's extent along Axis (any other type acts as 0).
class TPosRef : public TExpDouble {
    KV_BASEOBJECT_CLASS(TPosRef)
public:
    explicit TPosRef(TBaseObject* parent = nullptr) : TExpDouble(parent) {}
    // Init: a position with its reference type, offset and formula.
    TPosRef(TBaseObject* parent, int32_t refType, double value, const std::string& formula);

    int32_t Axis = 0;  // 1 x, 2 y, 3 z; not stored
    int32_t RefType() const { return refType_; }
    void SetRefType(int32_t t);  // does not convert the offset
    double Offset() { return GetValue(); }
    void SetOffset(double v) { SetValue(v); }
    void SetPosRef(int32_t refType, double value, const std::string& formula);
    TPosRefOld GetOld();
    void SetOld(const TPosRefOld& r);

    virtual void ChangeRefType(int32_t newType, Extended low, Extended high);  // keeps the absolute position
    virtual Extended GetRefPos(Extended low, Extended high);
    virtual void SetRel(Extended pos);  // moves to an absolute position, keeps the type

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    int32_t refType_ = 0;
};

// A point of three reference positions (axes 1, 2, 3), owned by the point.
class TPointRef : public TChangingObject {
    KV_BASEOBJECT_CLASS(TPointRef)
public:
    explicit TPointRef(TBaseObject* parent = nullptr);
    ~TPointRef() override;

    TPosRef* Pos(int index) const;           // 1..3, else ERangeError "Index out of range"
    void SetPos(int index, TPosRef* value);  // assigns the value to the component
    TPosRef* PosX() const { return x_.get(); }
    TPosRef* PosY() const { return y_.get(); }
    TPosRef* PosZ() const { return z_.get(); }
    TPointRefOld GetOld();
    void SetOld(const TPointRefOld& r);
    TVektor GetRef();            // absolute position
    void SetRef(const TVektor& v);  // absolute position, every type becomes 0
    void InitAxis();
    virtual void ChangeRefAll(int32_t tx, int32_t ty, int32_t tz);
    virtual void SetRelPos(const TVektor& v);  // absolute position, types kept

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    // Owned; freed in reverse order of creation.
    std::unique_ptr<TPosRef> x_, y_, z_;
};

// A vector of three real values, owned by the vector.
class TExpVektor : public TChangingObject {
    KV_BASEOBJECT_CLASS(TExpVektor)
public:
    explicit TExpVektor(TBaseObject* parent = nullptr);
    ~TExpVektor() override;
    TExpDouble* X() const { return x_.get(); }
    TExpDouble* Y() const { return y_.get(); }
    TExpDouble* Z() const { return z_.get(); }
    TVektor GetVektor();
    void SetVektor(const TVektor& v);

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    std::unique_ptr<TExpDouble> x_, y_, z_;  // owned; freed in reverse order
};

// The attachment values a contour item carries.
class TAttach : public TChangingObject {
    KV_BASEOBJECT_CLASS(TAttach)
public:
    explicit TAttach(TBaseObject* parent = nullptr);
    ~TAttach() override;
    TExpInteger* Typ() const { return typ_.get(); }
    TExpDouble* Distance() const { return distance_.get(); }
    TExpBoolean* Flying() const { return flying_.get(); }

    void AssignTo(TPersistent* dest) override;
    void SwapWith(TChangingObject* other) override;
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    // Owned; freed in reverse order of creation.
    std::unique_ptr<TExpInteger> typ_;
    std::unique_ptr<TExpDouble> distance_;
    std::unique_ptr<TExpBoolean> flying_;
};

bool EqualPos(TPosRef* a, TPosRef* b);      // same type, values IsEqual
bool EqualPoint(TPointRef* a, TPointRef* b);

}  // namespace kv
