/*
 * Gives script values their behaviour: conversion between kinds, the operators, and the memory
 * accounting of strings and arrays. Operators settle Null before they convert anything, then
 * Numeric reduces the operands to Integer or Double, with integer arithmetic kept in 64 bits and
 * checked for overflow. Comparisons go through Compare, whose small result code VarBinary turns
 * into a Boolean. Conversions and operators that fail leave through ScriptRaise as an EScriptError
 * of Runtime kind. Strings and arrays charge their bytes to the script budget, remember the amount
 * booked and release that same amount on destruction.
 */
#include "platform/script/variant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/codepage.h"
#include "foundation/sysutils.h"
#include "platform/script/budget.h"
#include "platform/script/scripterror.h"

namespace kv {

std::string EScriptError::Describe() const {
    if (line_ <= 0) return Message();
    return "line " + std::to_string(line_) + ", column " + std::to_string(col_) + ": " + Message();
}

static_assert(sizeof(Variant) == 16, "numbers stay inline in 16 bytes");

void ScriptRaise(const std::string& message) { throw EScriptError(ScriptErrorKind::Runtime, message); }
void ScriptRaiseCast() { ScriptRaise("Ungültige Variant-Typumwandlung"); }

// Books the capacity and not the length, since that is what the buffer occupies. The amount is
// kept in booked_ so that the destructor gives back exactly what was charged.
VarString::VarString(std::string v) : s(std::move(v)) {
    booked_ = static_cast<int64_t>(s.capacity());
    ScriptCharge(booked_);
}

VarString::~VarString() { ScriptRelease(booked_); }

// Grows to at least the requested size, normally to double the capacity: from 100 bytes, a request
// for 101 reserves 200. The doubling is capped at kMaxScriptString, and a request above that limit
// raises before anything changes.
void VarString::Reserve(size_t bytes) {
    if (bytes <= s.capacity()) return;
    if (bytes > kMaxScriptString) ScriptRaise("Out of memory: string too long");
    // grow geometrically, so appending byte by byte stays linear
    size_t cap = std::max(bytes, std::min(kMaxScriptString, s.capacity() * 2));
    // Only the growth is charged, and before booked_ changes: if the charge throws, the destructor
    // still releases the old amount. booked_ is set before the buffer grows, so a failing reserve
    // leaves the books balanced too.
    ScriptCharge(static_cast<int64_t>(cap) - booked_);
    booked_ = static_cast<int64_t>(cap);
    s.reserve(cap);
}

// The tail must not point into this string's own buffer, because Reserve may move that buffer
// before the tail is read.
void VarString::Append(std::string_view tail) {
    Reserve(s.size() + tail.size());
    // A negative chars_ means not counted yet. It stays so here, leaving the full count to the
    // first CharCount call.
    s += tail;
    // characters are counted by their first bytes, so the counts add up
    if (chars_ >= 0) chars_ += static_cast<int64_t>(ScriptCharCount(tail));
}

size_t VarString::CharCount() const {
    if (chars_ < 0) chars_ = static_cast<int64_t>(ScriptCharCount(s));
    return static_cast<size_t>(chars_);
}

VarArray::~VarArray() { ScriptRelease(booked); }

// Charges by capacity at 16 bytes an element, so room for 1000 items costs 16000 even if fewer are
// used. The charge comes before the allocation, and booked keeps the amount for the destructor.
Variant Variant::NewArray(std::vector<Variant> items, int64_t low) {
    int64_t bytes = static_cast<int64_t>(items.capacity() * sizeof(Variant));
    ScriptCharge(bytes);
    auto* a = new VarArray;
    a->items = std::move(items);
    a->low = low;
    a->booked = bytes;
    return FromHeap(VarKind::Array, a);
}

// Integer is tried first, so "12" stays exact and only text refused there is read as a Double. On
// failure the result is false and out is left untouched.
bool VarTextToNumber(std::string_view s, Variant& out) {
    int64_t i;
    if (TryStrToInt64(s, i)) {
        out = Variant(static_cast<long long>(i));
        return true;
    }
    double d;
    if (TryStrToFloat(s, d)) {
        out = Variant(d);
        return true;
    }
    return false;
}

namespace {

[[noreturn]] void RaiseMath(const char* m) { ScriptRaise(m); }

// Keeps infinities and NaN out of arithmetic results by turning them into script errors.
double CheckFinite(double r) {
    if (std::isfinite(r)) return r;
    if (std::isnan(r)) RaiseMath("Invalid floating point operation");
    RaiseMath("Floating point overflow");
}

// Operand of arithmetic as Integer or Double.
Variant Numeric(const Variant& v) {
    switch (v.Kind()) {
    case VarKind::Integer:
    case VarKind::Double: return v;
    case VarKind::Empty: return Variant(0);
    case VarKind::Boolean: return Variant(v.RawBool() ? -1 : 0);
    case VarKind::String: {
        Variant n;
        if (!VarTextToNumber(v.RawString(), n)) ScriptRaiseCast();
        return n;
    }
    default: ScriptRaiseCast();
    }
}

bool IsTextLike(const Variant& v) { return v.Kind() == VarKind::String || v.Kind() == VarKind::Empty; }

// Two integers are compared as such because doubles cannot tell neighbours above 2^53 apart:
// 9007199254740993 would equal 9007199254740992.
int CompareNumbers(const Variant& a, const Variant& b) {
    if (a.Kind() == VarKind::Integer && b.Kind() == VarKind::Integer)
        return a.RawInt() < b.RawInt() ? -1 : a.RawInt() > b.RawInt() ? 1 : 0;
    double x = a.AsDouble(), y = b.AsDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

// -1, 0, 1; 2 when the values are unordered but unequal (objects).
int Compare(const Variant& a, const Variant& b) {
    // Text order applies only if both sides are text or Empty: "10" is below "9", yet "10" against
    // the number 9 compares as numbers and is greater.
    if ((a.Kind() == VarKind::String && IsTextLike(b)) || (b.Kind() == VarKind::String && IsTextLike(a))) {
        int c = a.AsString().compare(b.AsString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    // Relies on the enum order: the kinds from Object onwards are compared by identity. Mixing one
    // with another kind raises.
    auto ref = [](const Variant& v) { return v.Kind() >= VarKind::Object; };
    if (ref(a) || ref(b)) {
        if (a.Kind() != b.Kind()) ScriptRaiseCast();
        // Compares the object referred to and not the wrapper, so two wrappers of one object are
        // equal.
        if (a.Kind() == VarKind::Object) return a.RawObject()->obj == b.RawObject()->obj ? 0 : 2;
        if (a.Kind() == VarKind::Class) return a.RawClass() == b.RawClass() ? 0 : 2;
        return a.RawHeap() == b.RawHeap() ? 0 : 2;
    }
    // two Booleans order as in Pascal (False < True); mixed with a number True is -1
    if (a.Kind() == VarKind::Boolean && b.Kind() == VarKind::Boolean)
        return a.RawBool() == b.RawBool() ? 0 : a.RawBool() ? 1 : -1;
    return CompareNumbers(Numeric(a), Numeric(b));
}

Variant Checked(bool overflow, int64_t r, std::string_view op) {
    if (overflow) RaiseIntOverflow(op);
    return Variant(static_cast<long long>(r));
}

}  // namespace

void RaiseIntOverflow(std::string_view op) { ScriptRaise("Integer overflow in " + std::string(op)); }

// The condition is written as a negation so that NaN, which fails both comparisons, raises as
// well.
double InInt64Range(double x) {
    // -2^63 is the lowest Int64; 2^63, the next real above the highest, is none
    if (!(x >= -9.2233720368547758e18 && x < 9.2233720368547758e18)) ScriptRaise("Invalid floating point operation");
    return x;
}

// Rounds before the range check, so the value tested is the very one that is cast; an out-of-range
// cast would be undefined. 2.5 gives 2 and 3.5 gives 4.
int64_t ScriptRound(double x) {
    return static_cast<int64_t>(InInt64Range(std::nearbyint(x)));  // half to even in the default rounding mode
}

int64_t Variant::AsInteger() const {
    switch (kind_) {
    case VarKind::Integer: return i_;
    case VarKind::Double:
        return ScriptRound(d_);
    case VarKind::Boolean: return b_ ? -1 : 0;
    case VarKind::Empty: return 0;
    case VarKind::String: {
        Variant n;
        if (!VarTextToNumber(RawString(), n)) ScriptRaiseCast();
        // The recursion ends after one step, since VarTextToNumber yields only Integer or Double.
        // Text holding a fraction is thus rounded like a Double.
        return n.AsInteger();
    }
    default: ScriptRaiseCast();
    }
}

double Variant::AsDouble() const {
    switch (kind_) {
    case VarKind::Integer: return static_cast<double>(i_);
    case VarKind::Double: return d_;
    case VarKind::Boolean: return b_ ? -1.0 : 0.0;
    case VarKind::Empty: return 0.0;
    case VarKind::String: {
        Variant n;
        if (!VarTextToNumber(RawString(), n)) ScriptRaiseCast();
        return n.AsDouble();
    }
    default: ScriptRaiseCast();
    }
}

// Text may be the words True or False, in any case and with blanks around them; other text must be
// a number, and non-zero is true.
bool Variant::AsBoolean() const {
    switch (kind_) {
    case VarKind::Boolean: return b_;
    case VarKind::Integer: return i_ != 0;
    case VarKind::Double: return d_ != 0;
    case VarKind::Empty: return false;
    case VarKind::String: {
        const std::string& s = RawString();
        if (SameText(Trim(s), "True")) return true;
        if (SameText(Trim(s), "False")) return false;
        Variant n;
        if (!VarTextToNumber(s, n)) ScriptRaiseCast();
        return n.AsBoolean();
    }
    default: ScriptRaiseCast();
    }
}

std::string Variant::AsString() const {
    switch (kind_) {
    case VarKind::Empty:
    // Null becomes empty text here, although the numeric and Boolean conversions raise on it.
    case VarKind::Null: return {};
    case VarKind::Boolean: return b_ ? "True" : "False";
    case VarKind::Integer: return IntToStr(i_);
    case VarKind::Double: return FloatToStr(d_);
    case VarKind::String: return RawString();
    default: ScriptRaiseCast();
    }
}

// Depends on the order of VarOp: Add to Div come first and the comparisons from Eq onwards last.
Variant VarBinary(VarOp op, const Variant& a, const Variant& b) {
    // the common case first: arithmetic on two reals, or a real and an integer
    if (op <= VarOp::Div && (a.Kind() == VarKind::Double || b.Kind() == VarKind::Double) && a.IsNumber() && b.IsNumber()) {
        double x = a.Kind() == VarKind::Double ? a.RawDouble() : static_cast<double>(a.RawInt());
        double y = b.Kind() == VarKind::Double ? b.RawDouble() : static_cast<double>(b.RawInt());
        switch (op) {
        case VarOp::Add: return Variant(CheckFinite(x + y));
        case VarOp::Sub: return Variant(CheckFinite(x - y));
        case VarOp::Mul: return Variant(CheckFinite(x * y));
        default:
            if (y == 0) RaiseMath(x == 0 || std::isnan(x) ? "Invalid floating point operation" : "Floating point division by zero");
            return Variant(CheckFinite(x / y));
        }
    }
    if (op >= VarOp::Eq) {
        // Comparisons answer with a Boolean even for Null: Null = Null is True, Null <> 1 is True
        // and Null < 1 is False. This has to precede the general Null rule below.
        if (a.IsNull() || b.IsNull()) {
            bool both = a.IsNull() && b.IsNull();
            if (op == VarOp::Eq) return Variant(both);
            if (op == VarOp::Ne) return Variant(!both);
            return Variant(false);
        }
        int c = Compare(a, b);
        switch (op) {
        case VarOp::Eq: return Variant(c == 0);
        case VarOp::Ne: return Variant(c != 0);
        case VarOp::Lt: return Variant(c == -1);
        case VarOp::Gt: return Variant(c == 1);
        case VarOp::Le: return Variant(c == -1 || c == 0);
        default: return Variant(c == 1 || c == 0);
        }
    }
    if (a.IsNull() || b.IsNull()) return Variant::Null();
    // Joins text only when no number is involved: "2" + "3" is "23", while "2" + 3 falls through
    // to Numeric and gives 5.
    if (op == VarOp::Add && ((a.Kind() == VarKind::String && IsTextLike(b)) || (b.Kind() == VarKind::String && IsTextLike(a))))
    {
        // Empty reads as ''; the result is built once, checked before it is
        static const std::string kNone;
        const std::string& x = a.Kind() == VarKind::String ? a.RawString() : kNone;
        const std::string& y = b.Kind() == VarKind::String ? b.RawString() : kNone;
        if (x.size() + y.size() > kMaxScriptString) ScriptRaise("Out of memory: string too long");
        std::string r;
        r.reserve(x.size() + y.size());
        r.append(x).append(y);
        return Variant(std::move(r));
    }
    // Two Booleans stay Boolean. Any other pair works on bits, where True is -1 with all bits set,
    // so True And 6 is 6.
    if (op == VarOp::And || op == VarOp::Or || op == VarOp::Xor) {
        if (a.Kind() == VarKind::Boolean && b.Kind() == VarKind::Boolean) {
            bool x = a.RawBool(), y = b.RawBool();
            return Variant(op == VarOp::And ? x && y : op == VarOp::Or ? x || y : x != y);
        }
        int64_t x = a.AsInteger(), y = b.AsInteger();
        return Variant(static_cast<long long>(op == VarOp::And ? x & y : op == VarOp::Or ? x | y : x ^ y));
    }
    Variant x = Numeric(a), y = Numeric(b);
    bool ints = x.Kind() == VarKind::Integer && y.Kind() == VarKind::Integer;
    switch (op) {
    case VarOp::Add:
        if (ints) {
            int64_t r;
            const bool over = __builtin_add_overflow(x.RawInt(), y.RawInt(), &r);
            return Checked(over, r, "'+'");
        }
        return Variant(CheckFinite(x.AsDouble() + y.AsDouble()));
    case VarOp::Sub:
        if (ints) {
            int64_t r;
            const bool over = __builtin_sub_overflow(x.RawInt(), y.RawInt(), &r);
            return Checked(over, r, "'-'");
        }
        return Variant(CheckFinite(x.AsDouble() - y.AsDouble()));
    case VarOp::Mul:
        if (ints) {
            int64_t r;
            const bool over = __builtin_mul_overflow(x.RawInt(), y.RawInt(), &r);
            return Checked(over, r, "'*'");
        }
        return Variant(CheckFinite(x.AsDouble() * y.AsDouble()));
    case VarOp::Div: {
        double p = x.AsDouble(), q = y.AsDouble();
        if (q == 0) RaiseMath(p == 0 || std::isnan(p) ? "Invalid floating point operation" : "Floating point division by zero");
        return Variant(CheckFinite(p / q));
    }
    case VarOp::IntDiv:
    case VarOp::Mod: {
        // Real operands are rounded first, so 7.5 div 2 computes 8 div 2 = 4. The quotient
        // truncates towards zero: -7 div 2 is -3 and -7 mod 2 is -1.
        int64_t p = x.AsInteger(), q = y.AsInteger();
        if (q == 0) RaiseMath("Division by zero");
        // Dividing the lowest Int64 by -1 overflows, in C++ for the remainder as well, so -1 never
        // reaches the division below.
        if (q == -1) {
            if (op == VarOp::Mod) return Variant(0);
            if (p == INT64_MIN) RaiseIntOverflow("'div'");
            return Variant(static_cast<long long>(-p));
        }
        return Variant(static_cast<long long>(op == VarOp::IntDiv ? p / q : p % q));
    }
    case VarOp::Shl:
    case VarOp::Shr: {
        // Unsigned, so Shr fills with zeros: -1 shr 63 is 1. The count is masked to 0..63, as
        // wider shifts are undefined; a count of 64 shifts by 0.
        uint64_t p = static_cast<uint64_t>(x.AsInteger());
        int s = static_cast<int>(y.AsInteger() & 63);
        return Variant(static_cast<long long>(op == VarOp::Shl ? p << s : p >> s));
    }
    default: ScriptRaiseCast();
    }
}

Variant VarNegate(const Variant& a) {
    if (a.IsNull()) return a;
    Variant x = Numeric(a);
    if (x.Kind() == VarKind::Integer) {
        // The lowest Int64 has no positive counterpart.
        if (x.RawInt() == INT64_MIN) RaiseIntOverflow("negation");
        return Variant(static_cast<long long>(-x.RawInt()));
    }
    return Variant(-x.RawDouble());
}

// Inverts bits unless the operand is Boolean: Not 5 is -6, and Not 0 is -1, the number True
// converts to.
Variant VarNot(const Variant& a) {
    if (a.IsNull()) return a;
    if (a.Kind() == VarKind::Boolean) return Variant(!a.RawBool());
    return Variant(static_cast<long long>(~a.AsInteger()));
}

// RawBool is sound because VarBinary returns a Boolean for Eq, Null included. Kinds that cannot be
// compared still raise.
bool VarEquals(const Variant& a, const Variant& b) { return VarBinary(VarOp::Eq, a, b).RawBool(); }

int VarTypeCode(const Variant& v) {
    switch (v.Kind()) {
    case VarKind::Empty: return 0;
    case VarKind::Null: return 1;
    case VarKind::Boolean: return 11;
    // Chosen by value: 2147483647 reports 3, 2147483648 reports 20.
    case VarKind::Integer: return v.RawInt() >= INT32_MIN && v.RawInt() <= INT32_MAX ? 3 : 20;
    case VarKind::Double: return 5;
    case VarKind::String: return 0x102;
    case VarKind::Array: return 0x200C;
    default: return 9;
    }
}

size_t ScriptCharCount(std::string_view s) { return Utf8Length(s); }

// Negative indexes are clamped before the cast, which would turn them into huge offsets.
size_t ScriptCharOffset(std::string_view s, int64_t i) { return i <= 0 ? 0 : Utf8Offset(s, static_cast<size_t>(i)); }

std::optional<std::string> ScriptCharacter(int64_t code) {
    if (code < 0 || code > 255) return std::nullopt;
    return TTextCoding(TTextKind::ScriptChar).FromCodePage(std::string(1, static_cast<char>(code)));
}

// Reverse of ScriptCharacter: the text must encode to exactly one byte. The unsigned cast keeps
// codes 128 to 255 positive.
std::optional<int64_t> OrdOfCharacter(std::string_view text) {
    const std::optional<std::string> byte = TTextCoding(TTextKind::ScriptChar).InCodePage(text);
    if (!byte || byte->size() != 1) return std::nullopt;
    return static_cast<unsigned char>((*byte)[0]);
}

}  // namespace kv
