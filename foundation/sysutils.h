// Run-time basics the whole program shares: exceptions, Delphi rounding and
// text helpers, Windows-1252 conversion and the locale-free number formats.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/foldname.h"

namespace kv {

using Extended = long double;
static_assert(LDBL_MANT_DIG == 64, "Extended must be the x87 80-bit format");

// Base of every exception the program raises; the message is UTF-8.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    void SetMessage(std::string m) { message_ = std::move(m); }

private:
    std::string message_;
};

#define KV_DECLARE_EXCEPTION(Name, Base)              \
    class Name : public Base {                        \
    public:                                           \
        using Base::Base;                             \
    }

KV_DECLARE_EXCEPTION(EReadError, Exception);      // a stream ended early or holds bad data
KV_DECLARE_EXCEPTION(EWriteError, Exception);
KV_DECLARE_EXCEPTION(EFOpenError, Exception);     // a file could not be opened or created
KV_DECLARE_EXCEPTION(EFileTooLarge, EFOpenError);  // a file above the size its reader takes
KV_DECLARE_EXCEPTION(EInOutError, Exception);     // a file could not be written or deleted
KV_DECLARE_EXCEPTION(EConvertError, Exception);   // text that is not a number
KV_DECLARE_EXCEPTION(EListError, Exception);      // list index out of bounds
KV_DECLARE_EXCEPTION(ERangeError, Exception);     // a table index outside its range ("Range check error")
KV_DECLARE_EXCEPTION(EMathError, Exception);
KV_DECLARE_EXCEPTION(EZeroDivide, EMathError);
KV_DECLARE_EXCEPTION(EInvalidOp, EMathError);
KV_DECLARE_EXCEPTION(EOverflow, EMathError);

// Internal consistency check failed; carries the source unit and line.
class EAssertionFailed : public Exception {
public:
    EAssertionFailed(std::string unit, int line, std::string what);
    const std::string& Unit() const { return unit_; }
    int Line() const { return line_; }

private:
    std::string unit_;
    int line_;
};

[[noreturn]] void RaiseAssertion(const char* file, int line, const char* what);

// Always-on consistency check (never compiled out, unlike assert).
#define KV_CHECK(cond)                                                  \
    do {                                                                \
        if (!(cond)) ::kv::RaiseAssertion(__FILE__, __LINE__, #cond);   \
    } while (0)

// Delphi's range and list checks, which were exceptions there and would be
// memory errors here: ERangeError with the message unless low <= value <= high;
// EListError "List index out of bounds (i)" unless 0 <= index < count.
inline constexpr const char* kRangeCheckError = "Range check error";
void RangeCheck(int64_t value, int64_t low, int64_t high, const char* message = kRangeCheckError);
void ListIndexCheck(int64_t index, int64_t count);

// --- rounding -------------------------------------------------------------
// Delphi Round: half to even. Raises EInvalidOp outside the int64 range.
int64_t Round(Extended x);
// Round into an Integer: ERangeError outside the 32-bit range.
int32_t RoundToInt32(Extended x);
int64_t Trunc(Extended x);
Extended Frac(Extended x);
// Half to even (the FPU's default mode) for a value known to lie in the int64
// range: a cast would switch the x87 unit to truncation and back, which stalls
// it, and the views round every point they draw.
inline int64_t RoundInRange(Extended x) {
#if defined(__x86_64__) || defined(__i386__)
    long long r;
    __asm__("fistpll %0" : "=m"(r) : "t"(x) : "st");
    return r;
#else
    return static_cast<int64_t>(std::rint(x));
#endif
}

// --- text -----------------------------------------------------------------
std::string Trim(std::string_view s);       // strips every character <= 0x20
std::string_view TrimView(std::string_view s);  // the same without a copy
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string UpperCase(std::string_view s);  // ASCII letters only
std::string LowerCase(std::string_view s);
// The text in upper and in lower case ("číslo" is "ČÍSLO"), as SameText
// compares: two texts have one upper case, and one lower case, exactly when
// SameText takes them as one ("straße" is "STRASSE", "ﬁ" is "FI"; the lower
// case is the folded text, "strasse"). A text that is no UTF-8 changes its
// ASCII letters only.
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// Texts compared without regard to case, as Unicode folds it: the comparison
// of file names (FoldName), so "Дверь" is not "Полка" nor "díl_č" "díl_ř".
// TextKey is that comparison's key (equal keys for equal texts, ordered as
// CompareText orders): for maps and indexes of names.
std::string TextKey(std::string_view s);
// TextKey for one lookup, held in place: no allocation for a name whose key
// fits its buffer. Maps keyed by TextKey find by it through TTextKeyHash.
class TTextKeyOf {
public:
    explicit TTextKeyOf(std::string_view s);
    TTextKeyOf(const TTextKeyOf&) = delete;
    TTextKeyOf& operator=(const TTextKeyOf&) = delete;
    std::string_view View() const { return view_; }

private:
    char held_[96];
    std::string long_;
    std::string_view view_;
};
// The hash of maps keyed by TextKey that find by a TTextKeyOf (with std::equal_to<>).
struct TTextKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
int CompareStr(std::string_view a, std::string_view b);
// Where a run of whole letters of `text` from `from` on is SameText with
// `what` (npos: nowhere), its length in bytes through `length`.
size_t FindText(std::string_view text, std::string_view what, size_t from, size_t& length);
// Every run of whole letters of a text that is SameText with `what`, as
// FindText finds them, in time in proportion to the text however many there
// are: the text is folded once (TFoldedText) and searched folded. The search
// of a replace that ignores case, and of unit names. The text must outlive
// the finder; `progress` (when given) runs now and then while it folds.
class TTextFinder {
public:
    TTextFinder(std::string_view text, std::string_view what, const std::function<void()>& progress = {});
    // The first match at or after `from`; npos when there is none.
    size_t Next(size_t from, size_t& length);

private:
    std::string_view text_, what_;
    std::string key_;  // `what` folded as the text is
    bool keyAsOne_;    // `what` folds letter by letter as it folds whole
    // the text is folded at the first search that may find something: a
    // byte of the key that is rare in prose, looked for in the text first
    std::function<void()> progress_;
    unsigned char rare_ = 0x80;
    bool folded_ = false;
    TFoldedText letters_;
};
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Words are the runs of characters between any of the delimiter bytes (runs of
// delimiters count as one; delimiters at the ends start or close no word).
// ExtractWord counts from 1 and gives the empty text outside 1..WordCount.
int WordCount(std::string_view s, std::string_view delims);
std::string ExtractWord(int n, std::string_view s, std::string_view delims);

// --- UTF-8 -------------------------------------------------------------------
// Code pages are converted in foundation/codepage.h only. This is the one
// reading of UTF-8: a sequence is well-formed when it is the shortest form of
// a code point up to U+10FFFF that is no surrogate; any other byte is no UTF-8
// and a character of its own.
inline constexpr uint32_t kNotUtf8 = 0xFFFFFFFF;
// The code point at s[i], stepping past it; kNotUtf8 where the bytes there
// are no well-formed sequence, one byte stepped.
inline uint32_t NextUtf8(std::string_view s, size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    const size_t left = s.size() - i;
    const uint32_t c = p[0];
    if (c < 0x80) {
        ++i;
        return c;
    }
    const auto cont = [&](size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
    uint32_t cp = kNotUtf8;
    size_t len = 1;
    if (c >= 0xC2 && c < 0xE0 && cont(1)) {
        cp = ((c & 0x1F) << 6) | (p[1] & 0x3F);
        len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
        cp = ((c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        len = 3;
        if (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)) cp = kNotUtf8;
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
        cp = ((c & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        len = 4;
        if (cp < 0x10000 || cp > 0x10FFFF) cp = kNotUtf8;
    }
    i += cp == kNotUtf8 ? 1 : len;
    return cp;
}
void AppendUtf8(std::string& out, uint32_t codePoint);
// Well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view s);
// No byte from 0x80 up.
bool AllAscii(std::string_view s);
// The text's code points, a byte that is no UTF-8 counted as one.
size_t Utf8Length(std::string_view s);
// Where the text's code point n (from 0) starts; the text's size past its end.
size_t Utf8Offset(std::string_view s, size_t n);

// --- integers -------------------------------------------------------------
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
bool TryStrToInt(std::string_view s, int32_t& out);      // decimal, $hex, 0x hex; leading blanks
bool TryStrToInt64(std::string_view s, int64_t& out);
int32_t StrToInt(std::string_view s);                     // EConvertError
int32_t StrToIntDef(std::string_view s, int32_t def);

// --- floats (always '.' as decimal separator, never the process locale) ----
// Delphi FloatToStr: 15 significant digits, fixed or scientific ("1E-6", "1.5E20").
std::string FloatToStr(Extended v);
// Delphi FloatToStrF(ffGeneral, precision, digits).
std::string FloatToStrG(Extended v, int precision, int digits = 0);
// Strict reader: optional blanks, sign, digits, '.', exponent; no inf/nan/hex.
bool TryStrToFloat(std::string_view s, Extended& out);
bool TryStrToFloat(std::string_view s, double& out);
Extended StrToFloat(std::string_view s);  // EConvertError
Extended StrToFloatDef(std::string_view s, Extended def);
// Delphi FormatFloat ("0.000", "#,##0.00", "0.###E+00", sections with ';').
std::string FormatFloat(std::string_view format, Extended v);

// One argument of Format, like Delphi's array of const.
struct FormatArg {
    enum Kind { kInt, kFloat, kString, kPointer } kind;
    int64_t i = 0;
    Extended f = 0;
    std::string s;
    FormatArg(int v) : kind(kInt), i(v) {}
    FormatArg(long v) : kind(kInt), i(v) {}
    FormatArg(long long v) : kind(kInt), i(v) {}
    FormatArg(unsigned v) : kind(kInt), i(v) {}
    FormatArg(unsigned long v) : kind(kInt), i(static_cast<int64_t>(v)) {}
    FormatArg(unsigned long long v) : kind(kInt), i(static_cast<int64_t>(v)) {}
    FormatArg(float v) : kind(kFloat), f(v) {}
    FormatArg(double v) : kind(kFloat), f(v) {}
    FormatArg(long double v) : kind(kFloat), f(v) {}
    FormatArg(const char* v) : kind(kString), s(v ? v : "") {}
    FormatArg(std::string v) : kind(kString), s(std::move(v)) {}
    FormatArg(std::string_view v) : kind(kString), s(v) {}
    FormatArg(const void* p) : kind(kPointer), i(reinterpret_cast<intptr_t>(p)) {}
};

// Delphi Format: %d %u %x %e %f %g %n %m %s %p with index, '-', width, precision
// and '*'. Decimal separator '.', thousands separator ','. A mismatch raises
// EConvertError ("Format '%s' invalid or incompatible with argument").
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);
std::string Format(std::string_view fmt, const FormatArg* args, size_t count);

}  // namespace kv
