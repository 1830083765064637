/*
 * Holds values that are either a plain number, flag or text, or a formula whose result is worked
 * out on reading. TExpBase keeps the formula; TExpValue and TExpString keep value_ beside it,
 * which doubles as the last result of the formula. Setting a value drops the formula, so code that
 * restores both sets the value first. TPosRef adds the end an offset is measured from, and
 * TPointRef, TExpVektor and TAttach bundle three such values through TThreeParts. Streams are read
 * back in exactly the order they were written.
 */
#include "foundation/expvalues.h"

#include <array>

#include "foundation/fastini.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// The two replacements run one after the other, so the second also sees what the first produced;
// the callers choose the pairs' order accordingly. A pair of equal characters is skipped.
std::string TrimmedTranslate(const std::string& text, char from1, char to1, char from2, char to2) {
    std::string t = Trim(text);
    if (from1 != to1)
        for (char& c : t)
            if (c == from1) c = to1;
    if (from2 != to2)
        for (char& c : t)
            if (c == from2) c = to2;
    return t;
}

// INI value forms of the typed kinds.
void IniWriteValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, Extended v) {
    // INI files carry the number as a double, so digits of an Extended beyond that are lost here,
    // unlike in the stream, which uses WriteExtended.
    ini.WriteFloat(sec, key, static_cast<double>(v));
}
void IniWriteValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, double v) {
    ini.WriteFloat(sec, key, v);
}
void IniWriteValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, int32_t v) {
    ini.WriteInteger(sec, key, v);
}
void IniWriteValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, bool v) {
    ini.WriteBool(sec, key, v);
}
Extended IniReadValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, Extended def) {
    return ini.ReadFloat(sec, key, static_cast<double>(def));
}
double IniReadValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, double def) {
    return static_cast<double>(ini.ReadFloat(sec, key, def));
}
int32_t IniReadValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, int32_t def) {
    return ini.ReadInteger(sec, key, def);
}
bool IniReadValue(TCustomIniFile& ini, const std::string& sec, const std::string& key, bool def) {
    return ini.ReadBool(sec, key, def);
}

}  // namespace

std::string MakeNativeString(const std::string& text) {
    // With ',' as decimal and ';' as list separator, "1,5;2" becomes "1.5;2" and then "1.5,2".
    // List separators first would give "1,5,2", and then "1.5.2".
    return TrimmedTranslate(text, LocalDecimalSeparator(), '.', LocalListSeparator(), ',');
}

std::string MakeInternationalString(const std::string& text) {
    // The way back, commas first: "1.5,2" becomes "1.5;2" and then "1,5;2". With the dots first,
    // the new decimal comma would be turned into a list separator as well.
    return TrimmedTranslate(text, ',', LocalListSeparator(), '.', LocalDecimalSeparator());
}

// --- TExpBase --------------------------------------------------------------------------

TExpBase::TExpBase(TBaseObject* parent) : TChangingObject(parent) { version_ = 0; }

// CanSetValue may take the text as a plain value and empty it. For a double, "12" thus ends up in
// value_ and no formula remains. An empty text removes the formula and leaves the value alone.
void TExpBase::SetExpression(const std::string& text) {
    Bracket b(this);
    std::string t = text;
    CanSetValue(t);
    if (!t.empty() && Evaluate(t).empty()) t.clear();  // a formula that yields nothing is dropped
    if (t != expression_ || hasExpression_ != !t.empty()) {
        expression_ = t;
        hasExpression_ = !t.empty();
        Changed();
    }
}

std::string TExpBase::GetValueText() { return hasExpression_ ? Evaluate(expression_) : expression_; }

// Writes the target's fields directly: the formula is neither evaluated nor checked there, and
// this branch does not call Changed.
void TExpBase::AssignTo(TPersistent* dest) {
    if (auto* d = dynamic_cast<TExpBase*>(dest)) {
        d->expression_ = expression_;
        d->hasExpression_ = hasExpression_;
        return;
    }
    TChangingObject::AssignTo(dest);
}

void TExpBase::SwapFormulas(TExpBase* other) {
    // The copy is needed because the next line overwrites expression_.
    std::string mine = expression_;
    SetExpression(other->expression_);
    other->SetExpression(mine);
}

void TExpBase::SwapWith(TChangingObject* other) {
    if (!other) throw Exception("invalid class");
    Bracket b(this, other);
    auto* o = dynamic_cast<TExpBase*>(other);
    // Any other TExpBase will do here; only the formulas change places, and each side takes the
    // text through its own SetExpression.
    if (!o) throw Exception("invalid class");
    SwapFormulas(o);
}

void TExpBase::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    ini.WriteString(section, prefix + "Exp", expression_);
}

void TExpBase::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    // The current formula is the default, so a missing key sets it again unchanged.
    SetExpression(ini.ReadString(section, prefix + "Exp", expression_));
}

void TExpBase::EvaluateAll() {
    TChangingObject::EvaluateAll();
    // The result stays in expression_ as the new formula. The typed values and TExpString override
    // this and turn the result into a plain value instead.
    if (hasExpression_) expression_ = Evaluate(expression_);
}

// Value first, then formula, as InternalStore writes them. The formula goes in without
// SetExpression, so loading does not evaluate it and cannot drop it.
void TExpBase::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    LoadValue(s);
    expression_ = MakeInternationalString(StreamReadString(s));
    hasExpression_ = !expression_.empty();
}

void TExpBase::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    StoreValue(s);
    // The formula is stored with '.' and ',' whatever the locale, so that a file can be read under
    // other separators.
    StreamWriteString(s, MakeNativeString(expression_));
}

// --- typed values ------------------------------------------------------------------------

template <typename T>
bool TExpValue<T>::ReadsAs(const std::string& text, T& v) {
    // The numeric kinds need the whole text to read as a number. A boolean takes "True", "False"
    // or an integer, where anything but 0 is true: "2" reads as true.
    if constexpr (std::is_same_v<T, Extended> || std::is_same_v<T, double>) {
        Extended e = 0;
        if (!TryLocalStrToFloat(text, e)) return false;
        v = static_cast<T>(e);
        return true;
    } else if constexpr (std::is_same_v<T, int32_t>) {
        return TryStrToInt(text, v);
    } else {
        std::string t = Trim(text);
        // The comma operator returns the second operand: v gets its value and the answer is true,
        // for "False" too.
        if (SameText(t, "True")) return v = true, true;
        if (SameText(t, "False")) return v = false, true;
        int32_t i = 0;
        if (!TryStrToInt(text, i)) return false;
        v = i != 0;
        return true;
    }
}

template <typename T>
T TExpValue<T>::GetValue() {
    // A formula is evaluated at every call. When its result does not read as T, the last good
    // value_ is returned.
    if (hasExpression_) {
        T v;
        if (ReadsAs(Evaluate(expression_), v)) value_ = v;  // the cache fills silently
    }
    return value_;
}

template <typename T>
void TExpValue<T>::SetValue(T v) {
    Bracket b(this);
    // Replacing a formula counts as a change even when v equals its cached result.
    if (hasExpression_ || v != value_) {
        value_ = v;
        Changed();
    }
    // The empty text clears the formula but leaves the value_ just set, since CanSetValue ignores
    // empty text.
    SetExpression(std::string());
}

template <typename T>
void TExpValue<T>::CanSetValue(std::string& text) {
    T v;
    // Clearing the caller's text tells SetExpression that no formula is left to keep. v has no
    // value until ReadsAs succeeds, so it is used only after that.
    if (!text.empty() && ReadsAs(text, v)) {
        value_ = v;
        text.clear();
        Changed();
    }
}

template <typename T>
void TExpValue<T>::LoadValue(TStream& s) {
    // Each type must be read with the counterpart of the call StoreValue makes, or all that
    // follows in the stream is misread.
    if constexpr (std::is_same_v<T, Extended>) value_ = s.ReadExtended();
    else if constexpr (std::is_same_v<T, double>) value_ = s.ReadDouble();
    else if constexpr (std::is_same_v<T, int32_t>) value_ = s.ReadInt32();
    else value_ = s.ReadBool();
}

template <typename T>
void TExpValue<T>::StoreValue(TStream& s) {
    // Writes the cached value_ without evaluating the formula, which InternalStore writes right
    // after it.
    if constexpr (std::is_same_v<T, Extended>) s.WriteExtended(value_);
    else if constexpr (std::is_same_v<T, double>) s.WriteDouble(value_);
    else if constexpr (std::is_same_v<T, int32_t>) s.WriteInt32(value_);
    else s.WriteBool(value_);
}

template <typename T>
void TExpValue<T>::AssignTo(TPersistent* dest) {
    // A target of another value type gets no value, only the formula from TExpBase.
    if (auto* d = dynamic_cast<TExpValue<T>*>(dest)) d->value_ = value_;
    TExpBase::AssignTo(dest);
}

template <typename T>
void TExpValue<T>::SwapWith(TChangingObject* other) {
    // An object of another type goes to the base, which swaps formulas only or throws.
    auto* o = dynamic_cast<TExpValue<T>*>(other);
    if (!o) return TExpBase::SwapWith(other);
    Bracket b(this, other);
    // Both values and both formulas are taken before the first write, because SetValue clears the
    // formula and changes what GetValue answers.
    T mine = GetValue(), theirs = o->GetValue();
    std::string myExp = expression_, theirExp = o->expression_;
    SetValue(theirs);
    SetExpression(theirExp);
    o->SetValue(mine);
    o->SetExpression(myExp);
}

template <typename T>
void TExpValue<T>::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    TExpBase::WriteIni(ini, section, prefix);
    // The evaluated result is written next to the formula, so "Val" is filled for a formula as
    // well.
    IniWriteValue(ini, section, prefix + "Val", GetValue());
}

template <typename T>
void TExpValue<T>::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    // the older key, then the value, then the formula: a formula in the file wins
    SetValue(IniReadValue(ini, section, prefix, GetValue()));
    // A missing key falls back to the value so far. SetValue has dropped the old formula by now,
    // so a file without "Exp" leaves a plain value.
    SetValue(IniReadValue(ini, section, prefix + "Val", GetValue()));
    TExpBase::ReadIni(ini, section, prefix);
}

// The formula is evaluated once: its result is the value, not a new formula
// to evaluate again.
template <typename T>
void TExpValue<T>::EvaluateAll() {
    // Goes past TExpBase::EvaluateAll, which would keep the result as a formula.
    TChangingObject::EvaluateAll();
    if (hasExpression_) {
        T v;
        if (ReadsAs(Evaluate(expression_), v)) value_ = v;
    }
    // Drops the formula even when its result did not read as T; the last good value then stays.
    // Without a formula nothing changes.
    SetValue(value_);
}

// The member templates are defined in this file, so other units can link only against the types
// instantiated here. A new value type needs a line here, and its own branches in ReadsAs,
// LoadValue and StoreValue.
template class TExpValue<Extended>;
template class TExpValue<double>;
template class TExpValue<int32_t>;
template class TExpValue<bool>;

// --- TExpString --------------------------------------------------------------------------

std::string TExpString::GetValue() {
    // Any result is taken as it is, even an empty one; there is no parsing that could fail.
    if (hasExpression_) value_ = Evaluate(expression_);
    return value_;
}

void TExpString::SetValue(const std::string& v) {
    Bracket b(this);
    if (hasExpression_ || v != value_) {
        value_ = v;
        Changed();
    }
    // Text set this way is never tried as a formula: only the empty string reaches SetExpression.
    SetExpression(std::string());
}

void TExpString::AssignTo(TPersistent* dest) {
    if (auto* d = dynamic_cast<TExpString*>(dest)) d->value_ = value_;
    TExpBase::AssignTo(dest);
}

void TExpString::SwapWith(TChangingObject* other) {
    auto* o = dynamic_cast<TExpString*>(other);
    if (!o) return TExpBase::SwapWith(other);
    Bracket b(this, other);
    // As in TExpValue, everything is read before SetValue starts clearing formulas.
    std::string mine = GetValue(), theirs = o->GetValue();
    std::string myExp = expression_, theirExp = o->expression_;
    SetValue(theirs);
    SetExpression(theirExp);
    o->SetValue(mine);
    o->SetExpression(myExp);
}

void TExpString::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    TExpBase::WriteIni(ini, section, prefix);
    ini.WriteString(section, prefix + "Val", GetValue());
}

void TExpString::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    // The bare prefix is read first and "Val" overrides it; a formula read last replaces both.
    SetValue(ini.ReadString(section, prefix, GetValue()));
    SetValue(ini.ReadString(section, prefix + "Val", GetValue()));
    TExpBase::ReadIni(ini, section, prefix);
}

void TExpString::EvaluateAll() {
    TChangingObject::EvaluateAll();
    if (hasExpression_) value_ = Evaluate(expression_);
    // Turns the result into plain text and removes the formula.
    SetValue(value_);
}

// The value goes in the formula's place as it stands: converting separators
// here would turn "Nr. 5" into "Nr, 5" on every load in a comma locale.
void TExpString::InternalLoad(TStream& s) {
    // Bypasses TExpBase::InternalLoad, as the record holds one string and no separate formula.
    TChangingObject::InternalLoad(s);
    value_ = StreamReadString(s);
    expression_.clear();
    hasExpression_ = false;
}

void TExpString::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    // Writes the result of a formula, not its text, so after a reload the object holds plain text
    // only.
    StreamWriteString(s, GetValue());
}

// --- TExpFeed ----------------------------------------------------------------------------

TExpFeed::TExpFeed(TBaseObject* parent) : TExpInteger(parent) { value_ = 100; }

// Answers the tens digit: 70 gives 7, and 100 gives 0, matching SetOldValue, which turns 0 into
// 100. Hundreds are lost: 120 gives 2.
int32_t TExpFeed::GetOldValue() { return (GetValue() / 10) % 10; }

// Wraps as the 32-bit original did, without undefined behaviour for a large n.
void TExpFeed::SetOldValue(int32_t n) { SetValue(n == 0 ? 100 : static_cast<int32_t>(int64_t{n} * 10)); }

namespace {

// The older form held one digit; any other value is a feed as it stands.
bool IsOneDigitFeed(int32_t v) { return v >= 0 && v <= 9; }

}  // namespace

void TExpFeed::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    TExpInteger::ReadIni(ini, section, prefix);
    // A plain 7 becomes 70 and 0 becomes 100, while 10 and above stay. With a formula the value is
    // only its cached result, so it is left alone.
    if (!hasExpression_ && IsOneDigitFeed(value_)) SetOldValue(value_);
}

void TExpFeed::LoadValue(TStream& s) {
    TExpInteger::LoadValue(s);
    // Same conversion as SetOldValue, but written straight to value_: the formula is still to be
    // read from the stream, and SetValue would also report a change.
    if (IsOneDigitFeed(value_)) value_ = value_ == 0 ? 100 : value_ * 10;
}

// --- legacy records ----------------------------------------------------------------------

TPosRefOld ReadPosRefOld(TStream& s) {
    TPosRefOld r;
    r.RefType = s.ReadInt32();
    r.Value = s.ReadDouble();
    return r;
}

void WritePosRefOld(TStream& s, const TPosRefOld& r) {
    s.WriteInt32(r.RefType);
    s.WriteDouble(r.Value);
}

TPointRefOld ReadPointRefOld(TStream& s) {
    TPointRefOld r;
    // Separate statements fix the order X, Y, Z in which the stream is consumed.
    r.X = ReadPosRefOld(s);
    r.Y = ReadPosRefOld(s);
    r.Z = ReadPosRefOld(s);
    return r;
}

void WritePointRefOld(TStream& s, const TPointRefOld& r) {
    WritePosRefOld(s, r.X);
    WritePosRefOld(s, r.Y);
    WritePosRefOld(s, r.Z);
}

// --- TPosRef -----------------------------------------------------------------------------

TPosRef::TPosRef(TBaseObject* parent, int32_t refType, double value, const std::string& formula)
    : TExpDouble(parent) {
    // The value must come before the formula, because SetValue clears any formula.
    SetRefType(refType);
    SetValue(value);
    SetExpression(formula);
}

// The offset stays as it is, so the position moves: on an axis from 0 to 200, offset 30 means 30
// for kind 0 and 170 for kind 2. ChangeRefType keeps the position instead.
void TPosRef::SetRefType(int32_t t) {
    if (t == refType_) return;
    refType_ = t;
    Changed();
}

void TPosRef::SetPosRef(int32_t refType, double value, const std::string& formula) {
    Bracket b(this);
    SetRefType(refType);
    SetValue(value);
    SetExpression(formula);
}

// The old record has no room for a formula, so its current result is stored.
TPosRefOld TPosRef::GetOld() { return TPosRefOld{refType_, GetValue()}; }

// Old records come from files: a reference kind is 0 (low end), 1 (middle) or 2 (high end).
void TPosRef::SetOld(const TPosRefOld& r) {
    // Checked before anything is set, so a refused record leaves this object as it was.
    RangeCheck(r.RefType, 0, 2, "invalid reference kind");
    SetPosRef(r.RefType, r.Value, std::string());
}

// The offset counts upwards from the low end or the middle, but downwards from the high end. On an
// axis from 0 to 200, offset 30 gives 30 for kind 0, 130 for kind 1 and 170 for kind 2.
Extended TPosRef::GetRefPos(Extended low, Extended high) {
    Extended off = GetValue();
    switch (refType_) {
        case 1: return off + (low + high) / 2;
        case 2: return high - off;
        default: return low + off;
    }
}

void TPosRef::ChangeRefType(int32_t newType, Extended low, Extended high) {
    if (newType == refType_) return;
    Extended p = GetRefPos(low, high);
    // The inverse of GetRefPos for the new kind. On an axis from 0 to 200, position 30 becomes
    // offset -70 from the middle or 170 from the high end.
    Extended off = newType == 1 ? p - (low + high) / 2 : newType == 2 ? high - p : p - low;
    Bracket b(this);
    // This replaces a formula by the computed number; when the kind does not change, the early
    // return above keeps the formula.
    SetValue(static_cast<double>(off));
    SetRefType(newType);
}

// Places the value at pos while keeping its kind: first as an offset from the low end, then
// converted back to the kind saved in t. The limits come from Axis, so it must be set beforehand.
void TPosRef::SetRel(Extended pos) {
    int32_t t = refType_;
    SetPosRef(0, static_cast<double>(pos - GetMin(Axis)), std::string());
    ChangeRefType(t, GetMin(Axis), GetMax(Axis));
}

void TPosRef::AssignTo(TPersistent* dest) {
    if (auto* d = dynamic_cast<TPosRef*>(dest)) d->refType_ = refType_;
    TExpDouble::AssignTo(dest);
}

void TPosRef::SwapWith(TChangingObject* other) {
    auto* o = dynamic_cast<TPosRef*>(other);
    if (!o) return TExpDouble::SwapWith(other);
    Bracket b(this, other);
    int32_t mine = refType_;
    // The kinds change places first; TExpDouble then swaps values and formulas, so each offset
    // travels with the kind it was measured by.
    SetRefType(o->refType_);
    o->SetRefType(mine);
    TExpDouble::SwapWith(other);
}

void TPosRef::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    TExpDouble::WriteIni(ini, section, prefix);
    ini.WriteInteger(section, prefix + "Ref", refType_);
}

void TPosRef::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    TExpDouble::ReadIni(ini, section, prefix);
    // A missing "Ref" keeps the present kind, and the offset just read is then measured by it.
    SetRefType(ini.ReadInteger(section, prefix + "Ref", refType_));
}

void TPosRef::InternalLoad(TStream& s) {
    TExpDouble::InternalLoad(s);
    // The kind follows value and formula in the stream, as InternalStore writes it.
    refType_ = s.ReadInt32();
}

void TPosRef::InternalStore(TStream& s) {
    TExpDouble::InternalStore(s);
    s.WriteInt32(refType_);
}

// --- objects of three nested values --------------------------------------------------------

namespace {

// TPointRef, TExpVektor and TAttach are three nested values each, their INI
// keys the prefix and the part's own name: copying, swapping, the INI keys and
// the streams go part by part, in this order.
struct TThreeParts {
    // Borrowed pointers: the object the parts were taken from owns them, so a TThreeParts must not
    // outlive it.
    std::array<TChangingObject*, 3> part;
    std::array<const char*, 3> key;

    // Copies into these parts from the source, so the caller builds this one from the destination.
    void AssignFrom(const TThreeParts& source) const {
        for (size_t i = 0; i < 3; ++i) part[i]->Assign(source.part[i]);
    }
    void SwapWith(const TThreeParts& other) const {
        for (size_t i = 0; i < 3; ++i) part[i]->SwapWith(other.part[i]);
    }
    // The part's name goes between prefix and suffix: prefix "P" and part "X" give "PXExp" and
    // "PXVal".
    void WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) const {
        for (size_t i = 0; i < 3; ++i) part[i]->WriteIni(ini, section, prefix + key[i]);
    }
    void ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) const {
        for (size_t i = 0; i < 3; ++i) part[i]->ReadIni(ini, section, prefix + key[i]);
    }
    void Load(TStream& s) const {
        for (auto* p : part) p->Load(s);
    }
    void Store(TStream& s) const {
        for (auto* p : part) p->Store(s);
    }
};

// The order here is also the order in the streams, and the names are part of the INI keys.
// Changing either makes stored data unreadable or puts it in the wrong part.
TThreeParts PartsOf(const TPointRef& p) { return {{p.PosX(), p.PosY(), p.PosZ()}, {"X", "Y", "Z"}}; }
TThreeParts PartsOf(const TExpVektor& v) { return {{v.X(), v.Y(), v.Z()}, {"X", "Y", "Z"}}; }
TThreeParts PartsOf(const TAttach& a) { return {{a.Typ(), a.Distance(), a.Flying()}, {"Typ", "Distance", "Flying"}}; }

}  // namespace

// --- TPointRef ---------------------------------------------------------------------------

TPointRef::TPointRef(TBaseObject* parent) : TChangingObject(parent) {
    x_ = std::make_unique<TPosRef>(this);
    y_ = std::make_unique<TPosRef>(this);
    z_ = std::make_unique<TPosRef>(this);
    // The axis numbers select the limits TPosRef::SetRel asks for; a fresh TPosRef does not get
    // one from its constructor.
    InitAxis();
}

TPointRef::~TPointRef() = default;

// The index starts at 1 for X, like the axis numbers.
TPosRef* TPointRef::Pos(int index) const {
    RangeCheck(index, 1, 3, "Index out of range");
    return index == 1 ? x_.get() : index == 2 ? y_.get() : z_.get();
}

// Copies the contents; the part itself stays owned by this point and keeps its address.
void TPointRef::SetPos(int index, TPosRef* value) { Pos(index)->Assign(value); }

void TPointRef::InitAxis() {
    x_->Axis = 1;
    y_->Axis = 2;
    z_->Axis = 3;
}

TPointRefOld TPointRef::GetOld() {
    TPointRefOld r{x_->GetOld(), y_->GetOld(), z_->GetOld()};
    // Old records count the Y ends the other way round: 0 becomes 2, 2 becomes 0 and the middle
    // stays 1. The offset is not touched.
    r.Y.RefType = 2 - r.Y.RefType;
    return r;
}

void TPointRef::SetOld(const TPointRefOld& r) {
    // All three kinds are checked before the first is set, so a bad Z cannot leave X and Y already
    // replaced.
    for (const TPosRefOld& c : {r.X, r.Y, r.Z}) RangeCheck(c.RefType, 0, 2, "invalid reference kind");
    Bracket b(this);
    x_->SetOld(r.X);
    y_->SetOld(r.Y);
    z_->SetOld(r.Z);
    // Undoes the mirroring of GetOld, so kinds written by GetOld come back the same.
    y_->SetRefType(2 - y_->RefType());
}

TVektor TPointRef::GetRef() {
    return TVektor{x_->GetRefPos(GetMin(1), GetMax(1)), y_->GetRefPos(GetMin(2), GetMax(2)),
                   z_->GetRefPos(GetMin(3), GetMax(3))};
}

// Stores an absolute point as offsets from the low ends. All kinds become 0 and formulas are
// dropped; SetRelPos keeps the kinds.
void TPointRef::SetRef(const TVektor& v) {
    Bracket b(this);
    x_->SetPosRef(0, static_cast<double>(v.x - GetMin(1)), std::string());
    y_->SetPosRef(0, static_cast<double>(v.y - GetMin(2)), std::string());
    z_->SetPosRef(0, static_cast<double>(v.z - GetMin(3)), std::string());
}

// The point stays where it is; only an axis whose kind really changes gets a new offset and loses
// its formula.
void TPointRef::ChangeRefAll(int32_t tx, int32_t ty, int32_t tz) {
    Bracket b(this);
    x_->ChangeRefType(tx, GetMin(1), GetMax(1));
    y_->ChangeRefType(ty, GetMin(2), GetMax(2));
    z_->ChangeRefType(tz, GetMin(3), GetMax(3));
}

void TPointRef::SetRelPos(const TVektor& v) {
    Bracket b(this);
    // Saved first, because SetRef sets all kinds to 0. On an axis from 0 to 200 with kind 2, a
    // coordinate of 30 is stored as offset 30 and then turned into 170 from the high end.
    int32_t tx = x_->RefType(), ty = y_->RefType(), tz = z_->RefType();
    SetRef(v);
    ChangeRefAll(tx, ty, tz);
}

void TPointRef::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TPointRef*>(dest);
    if (!d) return TChangingObject::AssignTo(dest);
    PartsOf(*d).AssignFrom(PartsOf(*this));
}

void TPointRef::SwapWith(TChangingObject* other) {
    auto* o = dynamic_cast<TPointRef*>(other);
    // An object of another type, or null, is silently left alone, whereas TExpBase::SwapWith
    // throws.
    if (!o) return;
    Bracket b(this, other);
    PartsOf(*this).SwapWith(PartsOf(*o));
}

void TPointRef::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    PartsOf(*this).WriteIni(ini, section, prefix);
}

void TPointRef::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    Bracket b(this);
    PartsOf(*this).ReadIni(ini, section, prefix);
}

void TPointRef::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    PartsOf(*this).Load(s);
}

void TPointRef::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    PartsOf(*this).Store(s);
}

// --- TExpVektor --------------------------------------------------------------------------

TExpVektor::TExpVektor(TBaseObject* parent) : TChangingObject(parent) {
    x_ = std::make_unique<TExpDouble>(this);
    y_ = std::make_unique<TExpDouble>(this);
    z_ = std::make_unique<TExpDouble>(this);
}

TExpVektor::~TExpVektor() = default;

TVektor TExpVektor::GetVektor() { return TVektor{x_->GetValue(), y_->GetValue(), z_->GetValue()}; }

// Formulas in the three parts are replaced by plain numbers, each narrowed to double.
void TExpVektor::SetVektor(const TVektor& v) {
    Bracket b(this);
    x_->SetValue(static_cast<double>(v.x));
    y_->SetValue(static_cast<double>(v.y));
    z_->SetValue(static_cast<double>(v.z));
}

void TExpVektor::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TExpVektor*>(dest);
    if (!d) return TChangingObject::AssignTo(dest);
    PartsOf(*d).AssignFrom(PartsOf(*this));
}

void TExpVektor::SwapWith(TChangingObject* other) {
    auto* o = dynamic_cast<TExpVektor*>(other);
    // Nothing is swapped with an object of another class, and no error is raised.
    if (!o) return;
    Bracket b(this, other);
    PartsOf(*this).SwapWith(PartsOf(*o));
}

void TExpVektor::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    PartsOf(*this).WriteIni(ini, section, prefix);
}

void TExpVektor::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    Bracket b(this);
    PartsOf(*this).ReadIni(ini, section, prefix);
}

void TExpVektor::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    PartsOf(*this).Load(s);
}

void TExpVektor::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    PartsOf(*this).Store(s);
}

// --- TAttach -----------------------------------------------------------------------------

TAttach::TAttach(TBaseObject* parent) : TChangingObject(parent) {
    // Three parts of different types; swapping and copying pair them by position, so each always
    // meets its own type.
    typ_ = std::make_unique<TExpInteger>(this);
    distance_ = std::make_unique<TExpDouble>(this);
    flying_ = std::make_unique<TExpBoolean>(this);
}

TAttach::~TAttach() = default;

void TAttach::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TAttach*>(dest);
    if (!d) return TChangingObject::AssignTo(dest);
    PartsOf(*d).AssignFrom(PartsOf(*this));
}

void TAttach::SwapWith(TChangingObject* other) {
    auto* o = dynamic_cast<TAttach*>(other);
    if (!o) return;
    Bracket b(this, other);
    PartsOf(*this).SwapWith(PartsOf(*o));
}

void TAttach::WriteIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    PartsOf(*this).WriteIni(ini, section, prefix);
}

void TAttach::ReadIni(TCustomIniFile& ini, const std::string& section, const std::string& prefix) {
    Bracket b(this);
    PartsOf(*this).ReadIni(ini, section, prefix);
}

void TAttach::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    PartsOf(*this).Load(s);
}

void TAttach::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    PartsOf(*this).Store(s);
}

// --- comparisons -------------------------------------------------------------------------

bool EqualPos(TPosRef* a, TPosRef* b) {
    // Compares how the position is given, not where it lies: on an axis from 0 to 200, kind 0 with
    // offset 30 and kind 2 with offset 170 are the same place but not equal. Formulas count only
    // by their results.
    return a->RefType() == b->RefType() && IsEqual(a->GetValue(), b->GetValue());
}

bool EqualPoint(TPointRef* a, TPointRef* b) {
    return EqualPos(a->PosX(), b->PosX()) && EqualPos(a->PosY(), b->PosY()) && EqualPos(a->PosZ(), b->PosZ());
}

}  // namespace kv
