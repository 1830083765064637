// The script engine's value: a Variant with the Delphi conversion and
// arithmetic rules. Numbers live inline; strings, objects, records and
// arrays are reference-counted heap cells (main thread only).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/tracked.h"

namespace kv {

class ScriptClass;
class ScriptRecordType;

// Longest string a script may build; longer ones raise instead of exhausting memory.
constexpr size_t kMaxScriptString = 64u << 20;

enum class VarKind : uint8_t {
    Empty,
    Null,
    Boolean,
    Integer,
    Double,
    String,
    Object,   // handle of a registered C++ object (weak)
    Class,    // class reference (TFoo as a value)
    Record,   // shared record box
    Array,    // shared array of Variants
    Routine,  // reference to a script routine (event handlers)
};

// Heap part of the reference kinds.
struct VarHeap {
    int refs = 1;
    virtual ~VarHeap() = default;
};

// Text of a string Variant. Its bytes count against the memory budget of
// the run that made it. The engine changes a text in place only while it
// holds the one reference: Reserve first (it raises when the text would
// grow too long or past the budget), then change `s`, then Changed; or
// Append, which keeps the character count, so reading Length between
// appends costs no recount.
struct VarString final : VarHeap {
    std::string s;
    explicit VarString(std::string v);
    ~VarString() override;
    void Reserve(size_t bytes);
    void Changed() { chars_ = -1; }
    // `tail` must not lie inside `s` (Reserve may move it).
    void Append(std::string_view tail);
    // Characters (not bytes), counted once per text.
    size_t CharCount() const;

private:
    int64_t booked_ = 0;
    mutable int64_t chars_ = -1;
};

struct VarObject final : VarHeap {
    ScriptTracked* obj;
    std::shared_ptr<ScriptLiveCell> live;
    const ScriptClass* cls;  // dynamic class as far as registered
    VarObject(ScriptTracked* o, std::shared_ptr<ScriptLiveCell> l, const ScriptClass* c)
        : obj(o), live(std::move(l)), cls(c) {}
};

class Variant;

// A record copy held by script values; the concrete box is RecordBoxT<T>.
struct ScriptRecordBox : VarHeap {
    const ScriptRecordType* type = nullptr;
    virtual void* Data() = 0;
    virtual ScriptRecordBox* Clone() const = 0;
};

struct VarArray;

struct VarRoutine : VarHeap {};

class Variant {
public:
    Variant() noexcept : kind_(VarKind::Empty), i_(0) {}
    Variant(bool b) noexcept : kind_(VarKind::Boolean), i_(0) { b_ = b; }
    Variant(int v) noexcept : kind_(VarKind::Integer), i_(v) {}
    Variant(unsigned v) noexcept : kind_(VarKind::Integer), i_(v) {}
    Variant(long v) noexcept : kind_(VarKind::Integer), i_(v) {}
    Variant(long long v) noexcept : kind_(VarKind::Integer), i_(v) {}
    Variant(double v) noexcept : kind_(VarKind::Double) { d_ = v; }
    Variant(long double v) noexcept : kind_(VarKind::Double) { d_ = static_cast<double>(v); }
    Variant(const char* s) : Variant(std::string(s ? s : "")) {}
    Variant(std::string_view s) : Variant(std::string(s)) {}
    Variant(std::string s) : kind_(VarKind::String) { h_ = new VarString(std::move(s)); }

    static Variant Null() { Variant v; v.kind_ = VarKind::Null; return v; }
    // Takes over one reference of `h`.
    static Variant FromHeap(VarKind k, VarHeap* h) { Variant v; v.kind_ = k; v.h_ = h; return v; }
    static Variant ClassRef(const ScriptClass* c) { Variant v; v.kind_ = VarKind::Class; v.c_ = c; return v; }
    static Variant NewArray(std::vector<Variant> items, int64_t low = 0);

    Variant(const Variant& o) noexcept : kind_(o.kind_), i_(o.i_) { if (IsHeap()) ++h_->refs; }
    Variant(Variant&& o) noexcept : kind_(o.kind_), i_(o.i_) { o.kind_ = VarKind::Empty; }
    Variant& operator=(const Variant& o) noexcept {
        if (o.IsHeap()) ++o.h_->refs;
        Release();
        kind_ = o.kind_;
        i_ = o.i_;
        return *this;
    }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            Release();
            kind_ = o.kind_;
            i_ = o.i_;
            o.kind_ = VarKind::Empty;
        }
        return *this;
    }
    ~Variant() { Release(); }

    VarKind Kind() const { return kind_; }
    bool IsEmpty() const { return kind_ == VarKind::Empty; }
    bool IsNull() const { return kind_ == VarKind::Null; }
    bool IsNumber() const { return kind_ == VarKind::Integer || kind_ == VarKind::Double; }
    bool IsHeap() const { return kind_ >= VarKind::String && kind_ != VarKind::Class; }

    // Raw access (kind must match).
    bool RawBool() const { return b_; }
    int64_t RawInt() const { return i_; }
    double RawDouble() const { return d_; }
    const std::string& RawString() const { return static_cast<VarString*>(h_)->s; }
    VarObject* RawObject() const { return static_cast<VarObject*>(h_); }
    const ScriptClass* RawClass() const { return c_; }
    ScriptRecordBox* RawRecord() const { return static_cast<ScriptRecordBox*>(h_); }
    VarArray* RawArray() const;
    VarHeap* RawHeap() const { return h_; }

    // Conversions with the Delphi Variant rules; a failure raises
    // EScriptError "Ungültige Variant-Typumwandlung".
    int64_t AsInteger() const;  // reals are rounded half to even
    double AsDouble() const;
    bool AsBoolean() const;
    std::string AsString() const;  // FloatToStr for reals, "True"/"False"; Empty and Null give ''

private:
    void Release() noexcept {
        if (IsHeap() && --h_->refs == 0) delete h_;
    }

    VarKind kind_;
    union {
        bool b_;
        int64_t i_;
        double d_;
        VarHeap* h_;
        const ScriptClass* c_;
    };
};

struct VarArray final : VarHeap {
    std::vector<Variant> items;
    int64_t low = 0;
    VarArray() = default;
    ~VarArray() override;
    int64_t booked = 0;  // bytes counted against the memory budget
};

inline VarArray* Variant::RawArray() const { return static_cast<VarArray*>(h_); }

// Delphi Variant operators. An integer result beyond the Int64 range raises
// "Integer overflow in <operation>", as do division by zero, overflow to
// infinity and invalid operations their run-time errors.
enum class VarOp : uint8_t { Add, Sub, Mul, Div, IntDiv, Mod, And, Or, Xor, Shl, Shr,
                             Eq, Ne, Lt, Gt, Le, Ge };
Variant VarBinary(VarOp op, const Variant& a, const Variant& b);
Variant VarNegate(const Variant& a);
Variant VarNot(const Variant& a);
// "Integer overflow in <op>": an integer operation whose result Int64 cannot hold.
[[noreturn]] void RaiseIntOverflow(std::string_view op);
// A real that becomes an Int64 (Round, Trunc, Ceil, Floor): "Invalid floating
// point operation" unless the Int64 range holds it, -2^63 included.
double InInt64Range(double x);
// Round as Delphi's: half to even; outside the Int64 range as InInt64Range.
int64_t ScriptRound(double x);
// Equality as `=` sees it (Null equals only Null), for case labels and `in`.
bool VarEquals(const Variant& a, const Variant& b);
// Reads a text as a number the way arithmetic does ('2' + 3 = 5); false when it is none.
bool VarTextToNumber(std::string_view s, Variant& out);
// Delphi VarType codes (varEmpty 0, varNull 1, varInteger 3, varDouble 5, ...).
int VarTypeCode(const Variant& v);

// Strings are UTF-8 inside, but script positions and lengths count
// characters (Length('ä') = 1), so Copy and s[i] never split one.
size_t ScriptCharCount(std::string_view s);
// Byte offset of the character with 0-based index i (s.size() at or past the end).
size_t ScriptCharOffset(std::string_view s, int64_t i);
// The character of a code, as Chr(N) and the literal #N make it: the letter of
// byte N in the installation's code page (TTextKind::ScriptChar); none outside
// 0..255. OrdOfCharacter is its inverse: none for a text that is not one such
// letter.
std::optional<std::string> ScriptCharacter(int64_t code);
std::optional<int64_t> OrdOfCharacter(std::string_view text);

}  // namespace kv
