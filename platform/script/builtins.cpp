// The standard routines of the built-in "System" scope (lowest priority:
// registered names shadow them).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <unordered_map>

#include "foundation/codepage.h"
#include "foundation/sysutils.h"
#include "platform/script/interp.h"

namespace kv {

namespace {

using V = Variant;
using I = ScriptInterp;

// Null is turned away with a cast error before AsDouble is asked, so the routines that read their
// numbers through this helper have no Null case of their own.
double Num(const V& v) {
    if (v.IsNull()) ScriptRaiseCast();
    return v.AsDouble();
}
// The gate for computed reals: an infinity or a NaN becomes a script error instead of a value the
// script goes on with. Exp(1000) overflows a double to infinity and so raises "Floating point
// overflow".
V Real(double d) {
    if (!std::isfinite(d)) ScriptRaise(std::isnan(d) ? "Invalid floating point operation" : "Floating point overflow");
    return V(d);
}
// The cast names one integer type for the Variant constructor, whatever type int64_t is on the
// platform.
V Int(int64_t i) { return V(static_cast<long long>(i)); }
std::string Str(const V& v) { return v.AsString(); }

V Abs_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Integer) {
        int64_t i = a[0].RawInt();
        // The lowest Int64 has no positive counterpart, so negating it would overflow, which is
        // undefined in C++.
        if (i == INT64_MIN) RaiseIntOverflow("Abs");
        return Int(i < 0 ? -i : i);
    }
    return Real(std::fabs(Num(a[0])));
}
V Sqr_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Integer) {
        int64_t r;
        // Integers are squared as integers and checked for overflow: 3037000499 still fits,
        // 3037000500 raises. They never slip into a real that would lose digits.
        if (__builtin_mul_overflow(a[0].RawInt(), a[0].RawInt(), &r)) RaiseIntOverflow("Sqr");
        return Int(r);
    }
    // Other kinds go through the script's own multiplication, so Sqr(x) gives the result, or the
    // error, of x * x.
    return VarBinary(VarOp::Mul, a[0], a[0]);
}
V Sqrt_(I&, V* a, int) {
    double x = Num(a[0]);
    // A NaN passes this comparison, but the square root is then NaN too and Real raises the same
    // message.
    if (x < 0) ScriptRaise("Invalid floating point operation");
    return Real(std::sqrt(x));
}
V Sin_(I&, V* a, int) { return Real(std::sin(Num(a[0]))); }
V Cos_(I&, V* a, int) { return Real(std::cos(Num(a[0]))); }
V Tan_(I&, V* a, int) { return Real(std::tan(Num(a[0]))); }
V ArcTan_(I&, V* a, int) { return Real(std::atan(Num(a[0]))); }
V ArcTan2_(I&, V* a, int) { return Real(std::atan2(Num(a[0]), Num(a[1]))); }
V ArcSin_(I&, V* a, int) {
    double x = Num(a[0]);
    if (x < -1 || x > 1) ScriptRaise("Invalid floating point operation");
    return Real(std::asin(x));
}
V ArcCos_(I&, V* a, int) {
    double x = Num(a[0]);
    if (x < -1 || x > 1) ScriptRaise("Invalid floating point operation");
    return Real(std::acos(x));
}
V Ln_(I&, V* a, int) {
    double x = Num(a[0]);
    // The logarithm of 0 is minus infinity, which Real would report as an overflow; testing first
    // gives zero and negative numbers the same error. Log10 and Log2 test for the same reason.
    if (x <= 0) ScriptRaise("Invalid floating point operation");
    return Real(std::log(x));
}
V Log10_(I&, V* a, int) {
    double x = Num(a[0]);
    if (x <= 0) ScriptRaise("Invalid floating point operation");
    return Real(std::log10(x));
}
V Log2_(I&, V* a, int) {
    double x = Num(a[0]);
    if (x <= 0) ScriptRaise("Invalid floating point operation");
    return Real(std::log2(x));
}
V Exp_(I&, V* a, int) { return Real(std::exp(Num(a[0]))); }
V Power_(I&, V* a, int) {
    double b = Num(a[0]), e = Num(a[1]);
    // This comes before the division test, so an exponent of 0 gives 1 for a base of 0 as well. A
    // negative base with a fractional exponent is left to std::pow, whose NaN Real turns into an
    // error.
    if (e == 0) return V(1.0);
    if (b == 0 && e < 0) ScriptRaise("Floating point division by zero");
    return Real(std::pow(b, e));
}
V IntPower_(I&, V* a, int) {
    double b = Num(a[0]);
    // With a whole exponent a negative base has a real result: -2 to the power 3 is -8. An
    // exponent of 0 gives 1 through std::pow itself.
    int64_t e = a[1].AsInteger();
    if (b == 0 && e < 0) ScriptRaise("Floating point division by zero");
    return Real(std::pow(b, static_cast<double>(e)));
}
V Pi_(I&, V*, int) { return V(3.14159265358979323846); }
// An integer is rounded or cut to itself: every Int64 is one already, also
// those no real holds exactly.
V Round_(I&, V* a, int) { return a[0].Kind() == VarKind::Integer ? a[0] : Int(ScriptRound(Num(a[0]))); }
V Trunc_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Integer) return a[0];
    // The value passes through InInt64Range before the conversion, because converting a real
    // outside the Int64 range to an integer is undefined in C++.
    return Int(Trunc(static_cast<Extended>(InInt64Range(Num(a[0])))));
}
// Cuts towards zero but stays a real, unlike Trunc: -2.75 gives -2.0. Frac returns the rest with
// its sign, here -0.75.
V IntF_(I&, V* a, int) { return Real(std::trunc(Num(a[0]))); }
V Frac_(I&, V* a, int) { double x = Num(a[0]); return Real(x - std::trunc(x)); }
V Ceil_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Integer) return a[0];
    // Rounding comes before the range step, so the number looked at is the one converted. Ceil
    // turns -2.5 into -2, Floor into -3.
    return Int(static_cast<int64_t>(InInt64Range(std::ceil(Num(a[0])))));
}
V Floor_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Integer) return a[0];
    return Int(static_cast<int64_t>(InInt64Range(std::floor(Num(a[0])))));
}
// The second argument is taken only when strictly smaller, so on a tie the first one comes back
// with its own kind: Min(1, 1.0) stays an integer. Max keeps the first on a tie in the same way.
V Min_(I&, V* a, int) { return VarBinary(VarOp::Lt, a[1], a[0]).RawBool() ? a[1] : a[0]; }
V Max_(I&, V* a, int) { return VarBinary(VarOp::Gt, a[1], a[0]).RawBool() ? a[1] : a[0]; }
// Testing the lowest bit also works for negative numbers, where the remainder of a division by 2
// would be -1 and not 1.
V Odd_(I&, V* a, int) { return V((a[0].AsInteger() & 1) != 0); }
V Hypot_(I&, V* a, int) { return Real(std::hypot(Num(a[0]), Num(a[1]))); }
V DegToRad_(I&, V* a, int) { return Real(Num(a[0]) * (3.14159265358979323846 / 180.0)); }
V RadToDeg_(I&, V* a, int) { return Real(Num(a[0]) * (180.0 / 3.14159265358979323846)); }
V Sign_(I&, V* a, int) {
    double x = Num(a[0]);
    return Int(x > 0 ? 1 : x < 0 ? -1 : 0);
}
std::mt19937_64& Rng() {
    // One generator serves all calls of Random. Its seed is fixed, so the sequence is the same
    // after each program start until a script calls Randomize.
    static std::mt19937_64 r(0x5EED);
    return r;
}
V Random_(I&, V* a, int n) {
    // `n` is the number of arguments given, not the range: without one the result is a real from 0
    // up to, but not including, 1.
    if (n == 0) return V(std::uniform_real_distribution<double>(0, 1)(Rng()));
    int64_t m = a[0].AsInteger();
    // The distribution below needs an upper bound of at least 0, so an empty or negative range
    // answers 0. Random(6) draws from 0 to 5.
    if (m <= 0) return Int(0);
    return Int(std::uniform_int_distribution<int64_t>(0, m - 1)(Rng()));
}
V Randomize_(I&, V*, int) {
    Rng().seed(std::random_device{}());
    return {};
}

// --- strings (character positions, 1-based) ---
int64_t CharLen(const std::string& s) { return static_cast<int64_t>(ScriptCharCount(s)); }
// A text argument read where it lies (no copy); anything else converted into `hold`.
std::string_view View(const V& v, std::string& hold) {
    // The view points into the argument or into `hold`, so the caller must keep both alive and
    // unchanged as long as it reads the view.
    if (v.Kind() == VarKind::String) return v.RawString();
    hold = Str(v);
    return hold;
}
// Its characters, counted once per text.
int64_t CharLen(const V& v, std::string_view s) {
    // `s` must be the text View gave for the same `v`: a string value answers with the count kept
    // in its heap object, other kinds are counted from `s`.
    if (v.Kind() == VarKind::String) return static_cast<int64_t>(static_cast<VarString*>(v.RawHeap())->CharCount());
    return static_cast<int64_t>(ScriptCharCount(s));
}
V Length_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Array) return Int(static_cast<int64_t>(a[0].RawArray()->items.size()));
    std::string hold;
    return Int(CharLen(a[0], View(a[0], hold)));
}
V Copy_(I&, V* a, int n) {
    std::string hold;
    std::string_view s = View(a[0], hold);
    int64_t idx = a[1].AsInteger();
    // A missing count means "to the end"; the cut to the remaining length below turns this huge
    // number into a real one.
    int64_t cnt = n > 2 ? a[2].AsInteger() : INT64_MAX;
    // Moving the start to 1 doesn't shorten the count: Copy('abc', -1, 2) gives 'ab'.
    if (idx < 1) idx = 1;
    int64_t len = CharLen(a[0], s);
    if (idx > len || cnt <= 0) return V(std::string());
    // Comparing with what remains avoids adding idx and cnt, which could overflow. Copy('abcdef',
    // 5, 10) has 2 characters left, so cnt becomes 2 and the result is 'ef'.
    cnt = std::min(cnt, len - idx + 1);
    // one byte per character: positions are offsets
    const bool bytes = len == static_cast<int64_t>(s.size());
    size_t from = bytes ? static_cast<size_t>(idx - 1) : ScriptCharOffset(s, idx - 1);
    // The end is measured in the text after `from`, so the characters before it aren't walked
    // through a second time.
    size_t to = from + (bytes ? static_cast<size_t>(cnt) : ScriptCharOffset(s.substr(from), cnt));
    return V(std::string(s.substr(from, to - from)));
}
V Pos_(I&, V* a, int) {
    std::string holdSub, holdS;
    std::string_view sub = View(a[0], holdSub), s = View(a[1], holdS);
    // std::string::find would report an empty text at offset 0, that is position 1; here it counts
    // as not found.
    if (sub.empty()) return Int(0);
    size_t p = s.find(sub);
    // The search works in bytes, the result in characters: it counts the characters before the hit
    // and adds 1. For 'c' in 'abc' that is 2 + 1 = 3.
    return Int(p == std::string::npos ? 0 : static_cast<int64_t>(ScriptCharCount(s.substr(0, p))) + 1);
}
V Delete_(I&, V* a, int) {
    std::string s = Str(a[0]);
    int64_t idx = a[1].AsInteger(), cnt = a[2].AsInteger();
    int64_t len = CharLen(s);
    // Unlike in Copy, a start below 1 isn't moved to 1 but deletes nothing. Delete on 'abcde' with
    // 2 and 3 removes offsets 1 to 3 and leaves 'ae'.
    if (idx >= 1 && idx <= len && cnt > 0) {
        cnt = std::min(cnt, len - idx + 1);
        size_t from = ScriptCharOffset(s, idx - 1);
        size_t to = from + ScriptCharOffset(std::string_view(s).substr(from), cnt);
        s.erase(from, to - from);
    }
    // Written back even when nothing was deleted, so a variable that held a number holds text
    // afterwards.
    a[0] = V(std::move(s));
    return {};
}
V Insert_(I&, V* a, int) {
    std::string sub = Str(a[0]), s = Str(a[1]);
    int64_t idx = a[2].AsInteger();
    if (idx < 1) idx = 1;
    // std::string::insert throws for an offset beyond the text, so this relies on ScriptCharOffset
    // staying within it for an index past the end.
    s.insert(ScriptCharOffset(s, idx - 1), sub);
    a[1] = V(std::move(s));
    return {};
}
V UpperCase_(I&, V* a, int) { return V(UpperCase(Str(a[0]))); }
V LowerCase_(I&, V* a, int) { return V(LowerCase(Str(a[0]))); }
V AnsiUpperCase_(I&, V* a, int) { return V(AnsiUpperCase(Str(a[0]))); }
V AnsiLowerCase_(I&, V* a, int) { return V(AnsiLowerCase(Str(a[0]))); }
V Trim_(I&, V* a, int) { return V(Trim(Str(a[0]))); }
V TrimLeft_(I&, V* a, int) { return V(TrimLeft(Str(a[0]))); }
V TrimRight_(I&, V* a, int) { return V(TrimRight(Str(a[0]))); }
V StringOfChar_(I&, V* a, int) {
    std::string c = Str(a[0]);
    int64_t n = a[1].AsInteger();
    if (n <= 0 || c.empty()) return V(std::string());
    // The count is tested alone first, so that a huge one can't overflow the product and slip
    // under the limit. The size matters because the whole of `c` is repeated, be it one byte or
    // several.
    if (n > static_cast<int64_t>(kMaxScriptString) || n * static_cast<int64_t>(c.size()) > static_cast<int64_t>(kMaxScriptString))
        ScriptRaise("Out of memory: string too long");
    std::string r;
    r.reserve(static_cast<size_t>(n) * c.size());
    for (int64_t i = 0; i < n; ++i) r += c;
    return V(std::move(r));
}
// Accepts a set written as an array, whose items are combined bit by bit, or a number that is
// already combined. [rfReplaceAll, rfIgnoreCase] gives 1 | 2 = 3, and an empty array gives 0.
int64_t Flags(const V& v) {
    if (v.Kind() == VarKind::Array) {
        int64_t f = 0;
        for (auto& x : v.RawArray()->items) f |= x.AsInteger();
        return f;
    }
    return v.AsInteger();
}
V StringReplace_(I&, V* a, int) {
    std::string s = Str(a[0]), from = Str(a[1]), to = Str(a[2]);
    int64_t f = Flags(a[3]);
    bool all = f & 1, ic = f & 2;
    // An empty pattern would match at every position without moving forward, and the loop would
    // not end.
    if (from.empty()) return V(s);
    // ignoring case, a match is what SameText takes for the pattern; the text
    // is folded once, however many matches it holds
    std::optional<TTextFinder> folded;
    if (ic) folded.emplace(s, from, ScriptCheckDeadline);
    std::string r;
    size_t p = 0;
    for (int64_t n = 1;; ++n) {
        size_t length = from.size();
        const size_t q = ic ? folded->Next(p, length) : s.find(from, p);
        if (q == std::string::npos) break;
        // Tested before anything is appended, so a replacement that multiplies the text stops
        // before it takes the memory.
        if (r.size() + (q - p) + to.size() > kMaxScriptString) ScriptRaise("Out of memory: string too long");
        r.append(s, p, q - p);
        r += to;
        // The search goes on behind the match in the source, not in the result, so inserted text
        // isn't searched again: 'a' replaced by 'aa' in 'aba' ends with 'aabaa'.
        p = q + length;
        if (!all) break;
        // one native call, however long: the run's time limit holds in it too
        if (n % 4096 == 0) ScriptCheckDeadline();
    }
    // Appends what follows the last match; without a match p is still 0 and this copies the whole
    // text.
    r.append(s, p, std::string::npos);
    return V(std::move(r));
}
V SameText_(I&, V* a, int) { return V(SameText(Str(a[0]), Str(a[1]))); }
V CompareText_(I&, V* a, int) { return Int(CompareText(Str(a[0]), Str(a[1]))); }
V CompareStr_(I&, V* a, int) { return Int(CompareStr(Str(a[0]), Str(a[1]))); }
V QuotedStr_(I&, V* a, int) {
    std::string s = Str(a[0]), r = "'";
    for (char c : s) {
        r += c;
        // A quote inside the text is doubled, so that it doesn't end the literal: it's becomes
        // 'it''s'.
        if (c == '\'') r += '\'';
    }
    return V(r + "'");
}
V Chr_(I&, V* a, int) {
    const std::optional<std::string> c = ScriptCharacter(a[0].AsInteger());
    if (!c) ScriptRaise(kRangeCheckError);
    return V(*c);
}
V Ord_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Boolean) return Int(a[0].RawBool() ? 1 : 0);
    if (a[0].Kind() == VarKind::String) {
        // a character as Chr makes them
        const std::string& s = a[0].RawString();
        if (const std::optional<int64_t> code = OrdOfCharacter(s)) return Int(*code);
        // Tells two failures apart: an empty or longer text is no ordinal at all, while a single
        // character gets the message about the code page.
        if (LetterCount(s) != 1) ScriptRaise("Ordinal type required");
        ScriptRaise("The character '" + s + "' has no code in the code page (Windows-" +
                    CodePageName(TTextCoding(TTextKind::ScriptChar).CodePage()) + ")");
    }
    return Int(a[0].AsInteger());
}
V IntToStr_(I&, V* a, int) { return V(IntToStr(a[0].AsInteger())); }
V IntToHex_(I&, V* a, int) {
    int64_t d = a[1].AsInteger();
    if (d < 0 || d > 64) ScriptRaise(kRangeCheckError);
    // The number is passed on as its unsigned bit pattern, so -1 shows as F digits and not with a
    // minus sign.
    return V(IntToHex(static_cast<uint64_t>(a[0].AsInteger()), static_cast<int>(d)));
}
V StrToInt_(I&, V* a, int) {
    int64_t v;
    std::string s = Str(a[0]);
    if (!TryStrToInt64(s, v)) ScriptRaise("'" + s + "' is not a valid integer value");
    return Int(v);
}
V StrToIntDef_(I&, V* a, int) {
    int64_t v;
    // The default is read only when the text is no integer, so an unsuitable default goes
    // unnoticed while the text converts. StrToFloatDef works the same way.
    return TryStrToInt64(Str(a[0]), v) ? Int(v) : Int(a[1].AsInteger());
}
V StrToFloat_(I&, V* a, int) {
    double v;
    std::string s = Str(a[0]);
    if (!TryStrToFloat(s, v)) ScriptRaise("'" + s + "' is not a valid floating point value");
    return V(v);
}
V StrToFloatDef_(I&, V* a, int) {
    double v;
    return TryStrToFloat(Str(a[0]), v) ? V(v) : V(Num(a[1]));
}
V FloatToStr_(I&, V* a, int) { return V(FloatToStr(Num(a[0]))); }
V Format_(I&, V* a, int) {
    std::vector<FormatArg> args;
    // Passes each value on in its own kind, without matching it to the format text. Null and Empty
    // become empty text, a Boolean its text; kinds not listed, such as a nested array, raise a
    // cast error.
    auto add = [&](const V& x) {
        switch (x.Kind()) {
        case VarKind::Integer: args.emplace_back(static_cast<long long>(x.RawInt())); break;
        case VarKind::Double: args.emplace_back(x.RawDouble()); break;
        case VarKind::Boolean: args.emplace_back(std::string(x.AsString())); break;
        case VarKind::Empty:
        case VarKind::Null: args.emplace_back(std::string()); break;
        case VarKind::String: args.emplace_back(x.RawString()); break;
        default: ScriptRaiseCast();
        }
    };
    // A single value without brackets counts as a list of one.
    if (a[1].Kind() == VarKind::Array) {
        for (auto& x : a[1].RawArray()->items) add(x);
    } else {
        add(a[1]);
    }
    try {
        return V(Format(Str(a[0]), args.data(), args.size()));
    } catch (const Exception& e) {
        // An error in the format text comes from the foundation library as its own exception;
        // raised again here, it reaches the script as a script error with the same message.
        ScriptRaise(e.Message());
    }
}
V FormatFloat_(I&, V* a, int) { return V(FormatFloat(Str(a[0]), Num(a[1]))); }

// --- variants, arrays, misc ---
V VarIsNull_(I&, V* a, int) { return V(a[0].IsNull()); }
V VarIsEmpty_(I&, V* a, int) { return V(a[0].IsEmpty()); }
V VarType_(I&, V* a, int) { return Int(VarTypeCode(a[0])); }
V VarToStr_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::String) return a[0];  // the same text, shared
    // Relies on the order of VarKind: the kinds from Object onwards give empty text instead of a
    // conversion error.
    if (a[0].Kind() >= VarKind::Object) return V(std::string());
    return V(Str(a[0]));
}
V Assigned_(I&, V* a, int) {
    // A variable can still refer to an object that is gone, so the object's own flag decides, not
    // the reference. For other kinds only Null and Empty count as unassigned; 0 and an empty text
    // are assigned.
    if (a[0].Kind() == VarKind::Object) return V(a[0].RawObject()->live->alive);
    return V(!a[0].IsNull() && !a[0].IsEmpty());
}
// Inc and Dec name themselves when the variable would leave the Int64 range.
V IncBy(V* a, int n, VarOp op, const char* name) {
    // `n` is the number of arguments: without a second one the step is 1.
    const V by = n > 1 ? a[1] : V(1);
    if (a[0].Kind() == VarKind::Integer && by.Kind() == VarKind::Integer) {
        int64_t r;
        const bool over = op == VarOp::Add ? __builtin_add_overflow(a[0].RawInt(), by.RawInt(), &r)
                                           : __builtin_sub_overflow(a[0].RawInt(), by.RawInt(), &r);
        if (over) RaiseIntOverflow(name);
        a[0] = Int(r);
        return {};
    }
    // With a real or another kind on either side the ordinary operator decides the result's kind
    // and raises its own errors.
    a[0] = VarBinary(op, a[0], by);
    return {};
}
V Inc_(I&, V* a, int n) { return IncBy(a, n, VarOp::Add, "Inc"); }
V Dec_(I&, V* a, int n) { return IncBy(a, n, VarOp::Sub, "Dec"); }
V High_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Array) {
        VarArray* r = a[0].RawArray();
        // Five items from low bound 1 give 1 + 4 = 5. An empty array with low bound 0 gives -1,
        // below Low, so a loop from Low to High doesn't run.
        return Int(r->low + (static_cast<int64_t>(r->items.size()) - 1));  // no step past the top
    }
    if (a[0].Kind() == VarKind::String) return Int(CharLen(a[0], a[0].RawString()));
    ScriptRaise("Array type required");
}
V Low_(I&, V* a, int) {
    if (a[0].Kind() == VarKind::Array) return Int(a[0].RawArray()->low);
    // Text positions start at 1, and High gives the number of characters, so an empty text has
    // High 0 below Low 1.
    if (a[0].Kind() == VarKind::String) return Int(1);
    ScriptRaise("Array type required");
}
V SetLength_(I&, V* a, int) {
    int64_t n = a[1].AsInteger();
    // One bound for characters and array items alike, tested before any memory is taken.
    if (n < 0 || n > 10'000'000) ScriptRaise(kRangeCheckError);
    if (a[0].Kind() == VarKind::String) {
        std::string s = a[0].RawString();
        int64_t len = CharLen(s);
        // Lengths are in characters, so the cut falls between two characters even where one takes
        // several bytes; growing adds one space for each missing character.
        if (n <= len) s.resize(ScriptCharOffset(s, n));
        else s.append(static_cast<size_t>(n - len), ' ');
        a[0] = V(std::move(s));
        return {};
    }
    std::vector<V> items;
    // The items are copied into a new array, so another variable that shares the old one keeps its
    // length. A variable that held neither text nor an array starts from no items, and added items
    // are default Variants, as Unassigned returns.
    if (a[0].Kind() == VarKind::Array) items = a[0].RawArray()->items;
    items.resize(static_cast<size_t>(n));
    a[0] = V::NewArray(std::move(items));
    return {};
}
V VarArrayOf_(I&, V* a, int) {
    // An array argument is copied, so resizing the result or replacing its items leaves the
    // argument alone.
    if (a[0].Kind() == VarKind::Array) return V::NewArray(a[0].RawArray()->items);
    return V::NewArray({a[0]});
}
V Null_(I&, V*, int) { return V::Null(); }
V Unassigned_(I&, V*, int) { return {}; }
// The top of a 32-bit integer, although script integers are 64 bits wide and may go past it.
V MaxInt_(I&, V*, int) { return Int(2147483647); }
V IntegerCast_(I&, V* a, int) { return Int(a[0].AsInteger()); }
V DoubleCast_(I&, V* a, int) { return V(Num(a[0])); }
V StringCast_(I&, V* a, int) { return a[0].Kind() == VarKind::String ? a[0] : V(Str(a[0])); }
V BooleanCast_(I&, V* a, int) { return V(a[0].AsBoolean()); }
V FreeAndNil_(I& in, V* a, int) {
    // The object is freed while the variable still refers to it, and only then is the variable
    // cleared. This is the one routine here that needs the interpreter it is handed.
    in.FreeObject(a[0]);
    a[0] = V::Null();
    return {};
}
V ShowMessage_(I&, V*, int) { return {}; }  // the host binds a real one by registering ShowMessage

// Each entry gives the name, the fewest and most arguments, the argument written back (1 the
// first, 2 the second, 0 none), the capability and the function. The functions read their required
// arguments without checking the count, so the minimum must cover them; Random, Copy, Inc and Dec
// look at `n` for the optional one.
const ScriptBuiltin kBuiltins[] = {
    {"Abs", 1, 1, 0, capPure, Abs_}, {"Sqr", 1, 1, 0, capPure, Sqr_}, {"Sqrt", 1, 1, 0, capPure, Sqrt_},
    {"Sin", 1, 1, 0, capPure, Sin_}, {"Cos", 1, 1, 0, capPure, Cos_}, {"Tan", 1, 1, 0, capPure, Tan_},
    {"ArcTan", 1, 1, 0, capPure, ArcTan_}, {"ArcTan2", 2, 2, 0, capPure, ArcTan2_},
    {"ArcSin", 1, 1, 0, capPure, ArcSin_}, {"ArcCos", 1, 1, 0, capPure, ArcCos_}, {"Ln", 1, 1, 0, capPure, Ln_},
    {"Log10", 1, 1, 0, capPure, Log10_}, {"Log2", 1, 1, 0, capPure, Log2_}, {"Exp", 1, 1, 0, capPure, Exp_},
    {"Power", 2, 2, 0, capPure, Power_}, {"IntPower", 2, 2, 0, capPure, IntPower_}, {"Pi", 0, 0, 0, capPure, Pi_},
    {"Round", 1, 1, 0, capPure, Round_}, {"Trunc", 1, 1, 0, capPure, Trunc_}, {"Int", 1, 1, 0, capPure, IntF_},
    {"Frac", 1, 1, 0, capPure, Frac_}, {"Ceil", 1, 1, 0, capPure, Ceil_}, {"Floor", 1, 1, 0, capPure, Floor_},
    {"Min", 2, 2, 0, capPure, Min_}, {"Max", 2, 2, 0, capPure, Max_}, {"Odd", 1, 1, 0, capPure, Odd_},
    {"Hypot", 2, 2, 0, capPure, Hypot_}, {"DegToRad", 1, 1, 0, capPure, DegToRad_},
    {"RadToDeg", 1, 1, 0, capPure, RadToDeg_}, {"Sign", 1, 1, 0, capPure, Sign_},
    {"Random", 0, 1, 0, capGlobal, Random_}, {"Randomize", 0, 0, 0, capGlobal, Randomize_},
    {"Length", 1, 1, 0, capPure, Length_}, {"Copy", 2, 3, 0, capPure, Copy_}, {"Pos", 2, 2, 0, capPure, Pos_},
    {"Delete", 3, 3, 1, capPure, Delete_}, {"Insert", 3, 3, 2, capPure, Insert_},
    {"UpperCase", 1, 1, 0, capPure, UpperCase_}, {"LowerCase", 1, 1, 0, capPure, LowerCase_},
    {"AnsiUpperCase", 1, 1, 0, capPure, AnsiUpperCase_}, {"AnsiLowerCase", 1, 1, 0, capPure, AnsiLowerCase_},
    {"Trim", 1, 1, 0, capPure, Trim_}, {"TrimLeft", 1, 1, 0, capPure, TrimLeft_},
    {"TrimRight", 1, 1, 0, capPure, TrimRight_}, {"StringOfChar", 2, 2, 0, capPure, StringOfChar_},
    {"StringReplace", 4, 4, 0, capPure, StringReplace_}, {"SameText", 2, 2, 0, capPure, SameText_},
    {"CompareText", 2, 2, 0, capPure, CompareText_}, {"CompareStr", 2, 2, 0, capPure, CompareStr_},
    {"QuotedStr", 1, 1, 0, capPure, QuotedStr_}, {"Chr", 1, 1, 0, capPure, Chr_}, {"Ord", 1, 1, 0, capPure, Ord_},
    {"IntToStr", 1, 1, 0, capPure, IntToStr_}, {"IntToHex", 2, 2, 0, capPure, IntToHex_},
    {"StrToInt", 1, 1, 0, capPure, StrToInt_}, {"StrToIntDef", 2, 2, 0, capPure, StrToIntDef_},
    {"StrToFloat", 1, 1, 0, capPure, StrToFloat_}, {"StrToFloatDef", 2, 2, 0, capPure, StrToFloatDef_},
    {"FloatToStr", 1, 1, 0, capPure, FloatToStr_}, {"Format", 2, 2, 0, capPure, Format_},
    {"FormatFloat", 2, 2, 0, capPure, FormatFloat_}, {"VarIsNull", 1, 1, 0, capPure, VarIsNull_},
    {"VarIsEmpty", 1, 1, 0, capPure, VarIsEmpty_}, {"VarType", 1, 1, 0, capPure, VarType_},
    {"VarToStr", 1, 1, 0, capPure, VarToStr_}, {"Assigned", 1, 1, 0, capPure, Assigned_},
    {"Inc", 1, 2, 1, capPure, Inc_}, {"Dec", 1, 2, 1, capPure, Dec_}, {"High", 1, 1, 0, capPure, High_},
    {"Low", 1, 1, 0, capPure, Low_}, {"SetLength", 2, 2, 1, capPure, SetLength_},
    {"VarArrayOf", 1, 1, 0, capPure, VarArrayOf_}, {"Null", 0, 0, 0, capPure, Null_},
    {"Unassigned", 0, 0, 0, capPure, Unassigned_}, {"MaxInt", 0, 0, 0, capPure, MaxInt_},
    {"Integer", 1, 1, 0, capPure, IntegerCast_}, {"Double", 1, 1, 0, capPure, DoubleCast_},
    {"String", 1, 1, 0, capPure, StringCast_}, {"Boolean", 1, 1, 0, capPure, BooleanCast_},
    {"FreeAndNil", 1, 1, 1, capWrite, FreeAndNil_}, {"ShowMessage", 1, 1, 0, capUI, ShowMessage_},
    {"rfReplaceAll", 0, 0, 0, capPure, [](I&, V*, int) { return Int(1); }},
    {"rfIgnoreCase", 0, 0, 0, capPure, [](I&, V*, int) { return Int(2); }},
};

}  // namespace

const ScriptBuiltin* ScriptFindBuiltin(std::string_view lname) {
    // Built once, on the first call, with lower-case keys. The pointers lead into the constant
    // table above, so they stay valid as long as the program runs. Were two names equal in lower
    // case, emplace would keep the first.
    static const std::unordered_map<std::string, const ScriptBuiltin*> table = [] {
        std::unordered_map<std::string, const ScriptBuiltin*> t;
        for (auto& b : kBuiltins) t.emplace(LowerCase(b.name), &b);
        return t;
    }();
    // The name must arrive in lower case, since it is compared as it stands; an unknown one gives
    // nullptr, not an error.
    auto it = table.find(std::string(lname));
    return it == table.end() ? nullptr : it->second;
}

}  // namespace kv
