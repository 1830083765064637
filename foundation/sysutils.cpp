/*
 * Supplies the basic text and number routines: checked rounding, trimming and case, word
 * splitting, caseless search and comparison, and conversions between numbers and text. For output
 * a floating-point value becomes a rounded Decimal of at most 18 digits, which the general, fixed,
 * exponent and mask writers lay out. The Try functions report bad input as false and leave the
 * result as it was, while their plain counterparts throw. Text is UTF-8; the short paths for ASCII
 * must give the same answers as the folding ones.
 */
#include "foundation/sysutils.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "foundation/codepage.h"
#include "foundation/foldname.h"

namespace kv {

EAssertionFailed::EAssertionFailed(std::string unit, int line, std::string what)
    : Exception("Assertion failed: " + what + " (" + unit + ", line " + std::to_string(line) + ")"),
      unit_(std::move(unit)),
      line_(line) {}

void RaiseAssertion(const char* file, int line, const char* what) {
    std::string unit = file;
    auto slash = unit.find_last_of("/\\");
    if (slash != std::string::npos) unit.erase(0, slash + 1);
    throw EAssertionFailed(unit, line, what);
}

// --- rounding -------------------------------------------------------------

void RangeCheck(int64_t value, int64_t low, int64_t high, const char* message) {
    if (value < low || value > high) throw ERangeError(message);
}

void ListIndexCheck(int64_t index, int64_t count) {
    if (index < 0 || index >= count) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int32_t RoundToInt32(Extended x) {
    // The test is negated so that a NaN, for which both comparisons are false, raises as well. At
    // the upper end 2147483647.5 would round to the even neighbour 2147483648, which no longer
    // fits.
    if (!(x > -2147483648.5L && x < 2147483647.5L)) throw ERangeError(kRangeCheckError);
    return static_cast<int32_t>(Round(x));
}

// The Int64 range as an extended real holds it exactly: -2^63 is the lowest
// Int64, 2^63 the first value above the highest (a decimal literal rounds to
// a neighbour and loses the ends).
constexpr Extended kInt64Low = -0x1p63L;
constexpr Extended kInt64End = 0x1p63L;

int64_t Round(Extended x) {
    // default mode: half to even (rint, not nearbyint: the same value without
    // saving the FPU's state, which made rounding a large part of drawing)
    Extended r = std::rint(x);
    // Tests the rounded value, not x, before RoundInRange gets it; a NaN fails the comparisons and
    // raises too. Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    if (!(r >= kInt64Low && r < kInt64End)) throw EInvalidOp("Invalid floating point operation");
    return RoundInRange(r);
}

int64_t Trunc(Extended x) {
    Extended r = std::trunc(x);
    if (!(r >= kInt64Low && r < kInt64End)) throw EInvalidOp("Invalid floating point operation");
    return static_cast<int64_t>(r);
}

Extended Frac(Extended x) { return x - std::trunc(x); }

// --- text -----------------------------------------------------------------

std::string TrimLeft(std::string_view s) {
    // Every byte up to 0x20 counts as blank, control characters included. The cast to unsigned
    // char matters: as signed chars the bytes of a UTF-8 letter would be negative and be cut off
    // as blanks.
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// Trims without a copy: the result points into the caller's text and is valid only as long as that
// text. The second loop stops at b, so a text of blanks gives an empty view.
std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (auto& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

// The caller passes a real code point; surrogates and values above 0x10FFFF are not filtered here.
// The lead byte tells the length and each following byte carries six bits: for 0x20AC the top part
// is 2, so E2, then come 82 and AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Calls word(start, length) for each word in turn until it returns false.
template <class Word>
void ForEachWord(std::string_view s, std::string_view delims, Word word) {
    // Skips a whole run of delimiters before each word, so neighbouring delimiters make no empty
    // words: ",,a, b" with the delimiters ", " yields "a" and "b".
    size_t i = 0;
    while (i < s.size()) {
        i = s.find_first_not_of(delims, i);
        if (i == std::string_view::npos) return;
        size_t end = s.find_first_of(delims, i);
        if (end == std::string_view::npos) end = s.size();
        if (!word(i, end - i)) return;
        i = end;
    }
}

}  // namespace

int WordCount(std::string_view s, std::string_view delims) {
    int n = 0;
    ForEachWord(s, delims, [&](size_t, size_t) { return ++n, true; });
    return n;
}

std::string ExtractWord(int n, std::string_view s, std::string_view delims) {
    std::string result;
    int k = 0;
    ForEachWord(s, delims, [&](size_t at, size_t len) {
        if (++k < n) return true;
        result.assign(s.substr(at, len));
        return false;
    });
    // Words count from 1. For n below 1 the walk has already stored the first word, since the
    // counter 1 is not below n, and this test discards it; an n beyond the last word leaves the
    // result empty.
    return n >= 1 ? result : std::string();
}

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // ASCII, most of any text, eight bytes a step
        while (i + 8 <= s.size()) {
            uint64_t word;
            std::memcpy(&word, s.data() + i, 8);
            // The mask holds the top bit of each of the eight bytes, so a nonzero result means at
            // least one is not ASCII. i then stays put and NextUtf8 checks one letter, as it also
            // does for a tail shorter than eight bytes.
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i < s.size() && NextUtf8(s, i) == kNotUtf8) return false;
    }
    return true;
}

bool AllAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++n) NextUtf8(s, i);
    return n;
}

size_t Utf8Offset(std::string_view s, size_t n) {
    // Turns a count of characters into a byte offset: for "äb" and n = 1 it gives 2, as ä takes
    // two bytes. A count past the end stops at the end of the text, so Format can cut with it
    // without a length check.
    size_t i = 0;
    for (; i < s.size() && n > 0; --n) NextUtf8(s, i);
    return i;
}

std::string AnsiUpperCase(std::string_view s) {
    // Text that is not valid UTF-8 gets ASCII case only, so its other bytes survive; a pass
    // through QString would replace them.
    if (AllAscii(s) || !IsValidUtf8(s)) return UpperCase(s);
    // the upper case of the folded text, so that two texts have one upper
    // case exactly when SameText takes them as one ("straße" and "STRASSE");
    // the dotless i keeps its letter, as the folding does
    const std::string text = FoldName(s);
    // U+FEFF has no case, and Qt's reading of UTF-8 would drop it in front
    const bool marked = StartsWithUtf8Mark(text);
    const QString folded = QString::fromStdString(marked ? text.substr(kUtf8Mark.size()) : text);
    QString upper, run;
    upper.reserve(folded.size());
    for (QChar ch : folded) {
        if (ch == QChar(0x0131)) {
            upper += run.toUpper();
            run.clear();
            upper += ch;
        } else {
            run += ch;
        }
    }
    upper += run.toUpper();
    return (marked ? std::string(kUtf8Mark) : std::string()) + Composed(upper.toStdString());
}

std::string AnsiLowerCase(std::string_view s) {
    if (AllAscii(s) || !IsValidUtf8(s)) return LowerCase(s);
    // the folded text: one lower case for the texts SameText takes as one
    return FoldName(s);
}

size_t FindText(std::string_view text, std::string_view what, size_t from, size_t& length) {
    length = 0;
    if (what.empty() || from > text.size()) return std::string_view::npos;
    // The finder sees only the text after the start position, so that position is added back
    // below. length counts bytes of the text and can differ from the size of the pattern.
    const size_t at = TTextFinder(text.substr(from), what).Next(0, length);
    return at == std::string_view::npos ? at : from + at;
}

namespace {
// How common an ASCII byte is in the prose of panels and programs in the
// languages the station speaks, rarest first; bytes not named are rarer still.
constexpr std::string_view kCommonLast = "qjxyzwkvbfgpmhcuolrdtsnaie0123456789,.\t ";
}  // namespace

TTextFinder::TTextFinder(std::string_view text, std::string_view what, const std::function<void()>& progress)
    : text_(text), what_(what), progress_(progress) {
    // the pattern folded as the text is, a letter at a time
    const TFoldedText key(what);
    key_ = key.Folded();
    keyAsOne_ = key.FoldsAsOne(0, what.size());
    // Picks the pattern's rarest ASCII byte for the quick test in Next. The starting rank lies
    // above any real one, so the first ASCII byte is taken; for "zeit" the ranks are 5, 26, 25 and
    // 21, so z wins, and a byte not in the list ranks 0. A key without ASCII bytes leaves rare_ as
    // it was.
    size_t rank = kCommonLast.size() + 1;
    for (const char c : key_) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80) continue;
        const size_t r = kCommonLast.find(c);
        const size_t here = r == std::string_view::npos ? 0 : r + 1;
        if (here < rank) {
            rank = here;
            rare_ = b;
        }
    }
}

size_t TTextFinder::Next(size_t from, size_t& length) {
    length = 0;
    if (what_.empty() || key_.empty() || from > text_.size()) return std::string_view::npos;
    // The text is folded on the first call that needs it and kept for later calls. The quick
    // search runs before that, so a text without the rare byte is spared the folding.
    if (!folded_) {
        // a match folds to a text with the rare byte: no byte that may bring it, no match
        if (rare_ < 0x80 && FindFoldSource(text_, from, rare_) == std::string_view::npos) return std::string_view::npos;
        letters_ = TFoldedText(text_, progress_);
        folded_ = true;
    }
    const std::string& folded = letters_.Folded();
    // a match starts and ends between letters, and SameText has the last
    // word where a letter's folding is not the folding of the whole
    for (size_t f = folded.find(key_, letters_.FoldedFrom(from)); f != std::string::npos;
         f = folded.find(key_, f + 1)) {
        // Drops hits that cut through a letter: ß folds to "ss", so a search for "s" hits at 0 and
        // at 1, but the first ends inside the letter and the second starts there.
        if (!letters_.LetterStartsAt(f) || !letters_.LetterStartsAt(f + key_.size())) continue;
        const size_t at = letters_.TextAt(f), bytes = letters_.TextAt(f + key_.size()) - at;
        // The flags settle the match when both sides fold piece by piece as they do whole;
        // otherwise SameText decides on the original bytes. A rejected hit moves the search on by
        // one byte only, so overlapping hits are still tried.
        if ((keyAsOne_ && letters_.FoldsAsOne(at, at + bytes)) || SameText(text_.substr(at, bytes), what_)) {
            length = bytes;
            return at;
        }
    }
    return std::string_view::npos;
}

std::string TextKey(std::string_view s) {
    if (AllAscii(s)) return UpperCase(s);
    // one comparison of names: the file names' folding, its ASCII letters
    // upper case so that keys sort as ASCII texts always have
    return FoldKey(s);
}

// Makes the key TextKey would make, but in the object's own buffer when it fits, so short names
// need no allocation. view_ points into held_ or long_ and so lasts no longer than the object.
TTextKeyOf::TTextKeyOf(std::string_view s) {
    if (s.size() <= sizeof held_ && AllAscii(s)) {
        for (size_t i = 0; i < s.size(); ++i) held_[i] = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 32) : s[i];
        view_ = std::string_view(held_, s.size());
        return;
    }
    const size_t n = FoldKeyInto(s, held_, sizeof held_);
    if (n > 0) {
        view_ = std::string_view(held_, n);
    } else {
        long_ = TextKey(s);
        view_ = long_;
    }
}

int CompareText(std::string_view a, std::string_view b) {
    // One text beyond ASCII sends both to the folding comparison, since such a text can equal an
    // ASCII one, as "straße" and "STRASSE" do.
    if (!AllAscii(a) || !AllAscii(b)) return CompareFoldKeys(a, b);
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Letters compare as capitals, which decides their order against the signs between the two
        // cases: for "ab" and "A_" the second step gives 66 - 95 = -29, so "ab" comes first.
        // Callers should use only the sign of the result.
        const int x = a[i] >= 'a' && a[i] <= 'z' ? a[i] - 32 : a[i];
        const int y = b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i];
        if (x != y) return x - y;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t pos = 0;
    for (;;) {
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "a" gives "aa". This also keeps the loop finite when
        // the new text contains the old.
        size_t f = s.find(from, pos);
        if (f == std::string_view::npos) break;
        out.append(s.substr(pos, f - pos));
        out.append(to);
        pos = f + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

// --- integers -------------------------------------------------------------

std::string IntToStr(int64_t v) { return std::to_string(v); }

std::string IntToHex(uint64_t v, int digits) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    do {
        r.insert(r.begin(), hex[v & 15]);
        v >>= 4;
    } while (v != 0);
    while (static_cast<int>(r.size()) < digits) r.insert(r.begin(), '0');
    return r;
}

// Accepts leading blanks, a sign and a $ or 0x prefix, but no trailing blanks: any other byte
// after the digits fails.
bool TryStrToInt64(std::string_view s, int64_t& out) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') { base = 16; ++i; }
    else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) { base = 16; i += 2; }
    if (i >= s.size()) return false;
    uint64_t v = 0;
    // A negative number may be one larger in magnitude, down to -2^63. The negation at the end is
    // done unsigned, where 2^63 maps onto the lowest int64 without overflow.
    const uint64_t limit = neg ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // Tests before multiplying, so v * base + d cannot wrap: it exceeds the limit exactly when
        // v is above the whole part of (limit - d) / base. A hex text may run to 64 bits, so
        // $FFFFFFFFFFFFFFFF gives -1.
        if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
            // hex literals may fill all 64 bits, as in Delphi
            if (base != 16 || v > (UINT64_MAX - d) / 16) return false;
        }
        v = v * base + d;
    }
    out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    return true;
}

bool TryStrToInt(std::string_view s, int32_t& out) {
    int64_t v;
    if (!TryStrToInt64(s, v)) return false;
    // Once the text has parsed, a $ or x can only be its prefix. Hex may fill all 32 bits, so
    // $FFFFFFFF gives -1, while the decimal 4294967295 is refused by the range test below.
    bool hex = s.find('$') != std::string_view::npos || s.find('x') != std::string_view::npos ||
               s.find('X') != std::string_view::npos;
    if (hex && v >= 0 && v <= 0xFFFFFFFFLL) {
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

int32_t StrToInt(std::string_view s) {
    int32_t v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

// --- floats ---------------------------------------------------------------

namespace {

// Decimal digits of |v| the way Delphi's FloatToDecimal makes them: the first
// 18 significant digits, then rounded half away from zero to at most
// `precision` digits and `decimals` places after the point. Trailing zeros are
// dropped; `exponent` is the power of ten of the first digit.
struct Decimal {
    // The point belongs behind the first digit, before the power of ten is applied: 123.45 is
    // "12345" with exponent 2.
    std::string digits;  // empty for zero
    int exponent = 0;
    bool negative = false;
};

constexpr int kExtendedDigits = 18;

Decimal DelphiDecimal(Extended v, int precision, int decimals) {
    Decimal d;
    d.negative = std::signbit(v);
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v)) return d;
    precision = std::clamp(precision, 1, kExtendedDigits);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kExtendedDigits - 1);
    std::string_view txt(buf, res.ptr - buf);
    size_t e = txt.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (txt[i] != '.') digits += txt[i];
    int exp = 0;
    // from_chars does not accept a plus sign, so the start skips it.
    std::from_chars(txt.data() + e + 1 + (txt[e + 1] == '+'), txt.data() + txt.size(), exp);
    // Digits to keep: 1234.567 with two decimals has exponent 3, so 3 + 1 + 2 = 6 remain and the 7
    // behind them rounds 123456 up to 123457. A negative count means the value lies below a tenth
    // of the last place and gives zero.
    long long keep = std::min<long long>(precision, static_cast<long long>(exp) + 1 + decimals);
    if (keep < 0) return d;
    if (keep < static_cast<long long>(digits.size())) {
        bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            // Carries through the nines. 9.99 with one decimal keeps "99", which turns to "00"; a
            // 1 goes in front, the spare zero drops off and the exponent rises to 1, giving 10.
            // With no digit kept, as for 0.006 with two decimals, the 1 stands alone and gives
            // 0.01.
            int i = static_cast<int>(keep) - 1;
            while (i >= 0 && digits[i] == '9') digits[i--] = '0';
            if (i >= 0) {
                ++digits[i];
            } else {
                digits.insert(digits.begin(), '1');
                digits.pop_back();
                if (digits.empty()) digits = "1";
                ++exp;
            }
        }
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) return d;
    d.digits = digits;
    d.exponent = exp;
    return d;
}

Decimal ToDecimal(Extended v, int precision) { return DelphiDecimal(v, precision, 100000); }

// Digits of |v| rounded to `decimals` places after the point: integer part and
// fraction (exactly `decimals` long).
void ToFixed(Extended v, int decimals, std::string& intPart, std::string& frac, int precision = kExtendedDigits) {
    Decimal d = DelphiDecimal(v, precision, decimals);
    intPart.clear();
    frac.assign(static_cast<size_t>(std::max(decimals, 0)), '0');
    if (d.digits.empty()) {
        intPart = "0";
        return;
    }
    for (int i = 0; i < static_cast<int>(d.digits.size()); ++i) {
        int place = d.exponent - i;  // power of ten of this digit
        if (place >= 0) continue;
        int f = -place - 1;
        if (f < decimals) frac[f] = d.digits[i];
    }
    if (d.exponent < 0) {
        intPart = "0";
    } else {
        // Trailing zeros were dropped from the digits, so they are written again here: 1200 is
        // "12" with exponent 3 and gives four places.
        for (int place = d.exponent; place >= 0; --place) {
            int i = d.exponent - place;
            intPart += i < static_cast<int>(d.digits.size()) ? d.digits[i] : '0';
        }
    }
}

std::string InsertThousands(const std::string& intPart) {
    std::string r;
    int n = static_cast<int>(intPart.size());
    for (int i = 0; i < n; ++i) {
        r += intPart[i];
        int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) r += ',';
    }
    return r;
}

std::string SpecialText(Extended v) {
    if (std::isnan(v)) return "NAN";
    return v < 0 ? "-INF" : "INF";
}

std::string ExponentText(int exp, int minDigits, bool alwaysSign) {
    std::string r = "E";
    if (exp < 0) r += '-';
    else if (alwaysSign) r += '+';
    std::string d = std::to_string(exp < 0 ? -exp : exp);
    while (static_cast<int>(d.size()) < minDigits) d.insert(d.begin(), '0');
    return r + d;
}

// The general format of d: fixed while the exponent lies in [-4, precision),
// else one digit, the rest after the point and the exponent.
std::string GeneralText(const Decimal& d, int precision, int expDigits) {
    // Tested before the sign, so a negative zero shows as 0.
    if (d.digits.empty()) return "0";
    std::string r;
    r.reserve(d.digits.size() + 12);
    if (d.negative) r += '-';
    size_t n = d.digits.size();
    // At 15 digits 1E14 is still written out and 1E15 takes the exponent form. On the small side
    // 0.00012 has exponent -4 and stays fixed with three zeros after the point, while 0.000012
    // becomes 1.2E-5.
    if (d.exponent < precision && d.exponent >= -4) {
        if (d.exponent >= 0) {
            size_t intLen = static_cast<size_t>(d.exponent) + 1;
            if (n <= intLen) {
                r.append(d.digits).append(intLen - n, '0');
            } else {
                r.append(d.digits, 0, intLen).append(1, '.').append(d.digits, intLen);
            }
        } else {
            r.append("0.").append(static_cast<size_t>(-d.exponent - 1), '0').append(d.digits);
        }
        return r;
    }
    r += d.digits[0];
    if (n > 1) r.append(1, '.').append(d.digits, 1);
    return r + ExponentText(d.exponent, expDigits, false);
}

// Exact powers of ten (an Extended holds them exactly up to 10^27).
constexpr Extended kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                               1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                               1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// FloatToStr's 15 digits without the general decimal conversion, for values
// from 1E-5 to below 1E15: |v| times an exact power of ten lands in
// [1E14, 1E15), and its integer part and fraction give the digits. Delphi
// rounds twice (to 18 digits, then halves up on the decimal digits), so the
// last digit goes up from a fraction of 0.4995 on. The product is off by at
// most 2^-15 there, which decides nothing unless the fraction lies next to
// 0.4995 or the product next to a power of ten: those few values (and all
// others) take the exact path. Returns false when it cannot decide.
bool FastDecimal15(Extended v, Decimal& d) {
    constexpr Extended kDoubt = 1e-3L;  // far above the product's error
    Extended a = std::fabs(v);
    // Zero and NaN fail this test as well and take the exact path.
    if (!(a >= 1e-5L && a < 1e15L)) return false;
    int e2;
    std::frexp(a, &e2);
    // frexp puts a between 2^(e2-1) and 2^e2, so the binary exponent times log10(2) estimates the
    // decimal one. 123.45 has e2 = 7: 6 * 0.30103 = 1.8 gives 1 and k = 13, one too many; the loop
    // below lowers k to 12 and p becomes 1.2345E14.
    int k = 14 - static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));  // 14 - decimal exponent, or one off
    Extended p = 0;
    for (int tries = 0; tries < 3; ++tries) {
        if (k < 0 || k > 27) return false;
        p = a * kPow10[k];
        if (p < 1e14L) ++k;
        else if (p >= 1e15L) --k;
        else break;
    }
    // If the tries did not land in the range, p still lies outside it and is refused here, along
    // with values close to either end.
    if (!(p >= 1e14L + kDoubt && p < 1e15L - kDoubt)) return false;
    auto whole = static_cast<uint64_t>(p);
    Extended frac = p - static_cast<Extended>(whole);
    if (std::fabs(frac - 0.4995L) < kDoubt) return false;
    if (frac > 0.4995L) ++whole;
    int exponent = 14 - k;
    // When 999999999999999 rounds up it gains a sixteenth digit, so it becomes 100000000000000 and
    // the exponent rises by one.
    if (whole == 1'000'000'000'000'000ULL) {
        whole /= 10;
        ++exponent;
    }
    char buf[16];
    for (int i = 14; i >= 0; --i) {
        buf[i] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    }
    int len = 15;
    while (len > 1 && buf[len - 1] == '0') --len;
    d.digits.assign(buf, static_cast<size_t>(len));
    d.exponent = exponent;
    d.negative = std::signbit(v);
    return true;
}

}  // namespace

std::string FloatToStrG(Extended v, int precision, int digits) {
    if (!std::isfinite(v)) return SpecialText(v);
    if (precision > 18) precision = 18;
    return GeneralText(ToDecimal(v, precision), precision, digits);
}

std::string FloatToStr(Extended v) {
    Decimal d;
    if (std::isfinite(v) && FastDecimal15(v, d)) return GeneralText(d, 15, 0);
    return FloatToStrG(v, 15, 0);
}

bool TryStrToFloat(std::string_view s, Extended& out) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    std::string_view t = s.substr(b, e - b);
    // validate: [sign] digits [. digits] [(e|E) [sign] digits]
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    size_t mant = i;
    int nd = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++nd; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++nd; }
    }
    // One digit on either side of the point is enough, so .5 and 5. pass and a lone point does
    // not. Checking the form by hand also keeps out words such as inf and nan, which from_chars
    // would take.
    if (nd == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        int ne = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++ne; }
        if (ne == 0) return false;
    }
    if (i != t.size()) return false;
    std::string_view body = t.substr(mant);
    std::string tmp;
    if (!body.empty() && body[0] == '.') {  // from_chars wants a leading digit
        tmp = "0" + std::string(body);
        body = tmp;
    }
    Extended v = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // below the normal range: the denormal or 0 it rounds to; overflow is an
        // error as in Delphi. The text is validated above, so the C reader in the
        // C locale sees plain decimal digits only.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
        if (!cLocale) return false;
        std::string text(body);
        v = strtold_l(text.c_str(), nullptr, cLocale);
        if (std::isinf(v) || std::isnan(v)) return false;
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return false;
    }
    out = neg ? -v : v;
    return true;
}

bool TryStrToFloat(std::string_view s, double& out) {
    Extended v;
    if (!TryStrToFloat(s, v)) return false;
    if (std::fabs(v) > static_cast<Extended>(DBL_MAX)) return false;
    out = static_cast<double>(v);
    return true;
}

Extended StrToFloat(std::string_view s) {
    Extended v;
    if (!TryStrToFloat(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

Extended StrToFloatDef(std::string_view s, Extended def) {
    Extended v;
    return TryStrToFloat(s, v) ? v : def;
}

// --- FormatFloat --------------------------------------------------------

namespace {

// FormatFloat works on 15 significant digits, so 1.0005 shows as 1.001.
constexpr int kFormatFloatDigits = 15;
// From 1E17 on (18 integer digits, as many as an Extended's digits give) a
// mask without exponent gives the general format, as Delphi's FormatFloat does.
constexpr int kFixedExponentLimit = 17;

std::vector<std::string> SplitSections(std::string_view f) {
    // Starts with one part, so the first section exists even for an empty format. Quote marks stay
    // in the parts, since Analyse and Render track quotes again, and a semicolon between quotes
    // separates nothing.
    std::vector<std::string> parts(1);
    char quote = 0;
    for (char c : f) {
        if (quote) {
            if (c == quote) quote = 0;
            parts.back() += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            parts.back() += c;
        } else if (c == ';') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

struct Layout {
    int intPlaces = 0, intZeros = 0;   // placeholders before the point, '0' among them counted from the first '0'
    int fracZeros = 0, fracPlaces = 0; // forced and total fraction digits
    bool thousands = false, scientific = false, expSign = false, hasPoint = false;
    int expDigits = 0;
};

Layout Analyse(const std::string& sec) {
    Layout l;
    char quote = 0;
    bool afterPoint = false;
    int firstZero = -1;
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (quote) { if (c == quote) quote = 0; continue; }
        if (c == '"' || c == '\'') { quote = c; continue; }
        if (l.scientific) continue;
        // An E counts as an exponent only with a sign behind it; otherwise it is plain text. After
        // it only quotes are followed, so later placeholders add no digits.
        if ((c == 'E' || c == 'e') && i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            l.scientific = true;
            l.expSign = sec[i + 1] == '+';
            size_t j = i + 2;
            while (j < sec.size() && sec[j] == '0') { ++l.expDigits; ++j; }
            continue;
        }
        if (c == '.') {
            if (!afterPoint) { afterPoint = true; l.hasPoint = true; }
        } else if (c == ',') {
            if (!afterPoint) l.thousands = true;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++l.fracPlaces;
                // Forced digits reach to the last '0' behind the point: "0.0#0" forces three,
                // though its middle place is a '#'.
                if (c == '0') l.fracZeros = l.fracPlaces;
            } else {
                if (c == '0' && firstZero < 0) firstZero = l.intPlaces;
                ++l.intPlaces;
            }
        }
    }
    // In front of the point they count from the first '0' on: "#0#" has three places and forces
    // two.
    if (firstZero >= 0) l.intZeros = l.intPlaces - firstZero;
    return l;
}

// The whole integer part goes out at the first placeholder, so signs between the placeholders
// follow all its digits: "00-00" with 1234 gives "1234-". Fraction digits go out one for each
// placeholder, and quoted text without its quotes.
std::string Render(const std::string& sec, const Layout& l, const std::string& intDigits,
                   const std::string& fracDigits, const std::string& expText) {
    std::string out;
    char quote = 0;
    bool afterPoint = false, intDone = false;
    size_t fracIdx = 0;
    for (size_t i = 0; i < sec.size(); ++i) {
        char c = sec[i];
        if (quote) {
            if (c == quote) quote = 0;
            else out += c;
            continue;
        }
        if (c == '"' || c == '\'') { quote = c; continue; }
        if ((c == 'E' || c == 'e') && l.scientific && i + 1 < sec.size() &&
            (sec[i + 1] == '+' || sec[i + 1] == '-')) {
            if (!intDone) { out += intDigits; intDone = true; }
            out += expText;
            size_t j = i + 2;
            while (j < sec.size() && sec[j] == '0') ++j;
            i = j - 1;
            continue;
        }
        if (c == '.' && !afterPoint) {
            if (!intDone) { out += intDigits; intDone = true; }
            afterPoint = true;
            // The point is left out when no fraction digit remains, so "0.##" shows 5 as 5.
            if (!fracDigits.empty()) out += '.';
            continue;
        }
        if (c == ',') continue;
        if (c == '0' || c == '#') {
            if (!afterPoint) {
                if (!intDone) { out += intDigits; intDone = true; }
            } else if (fracIdx < fracDigits.size()) {
                out += fracDigits[fracIdx++];
            }
            continue;
        }
        out += c;
    }
    // A mask with no place for the integer part still shows it, in front: "mm" with 5 gives "5mm".
    if (!intDone) out = intDigits + out;
    return out;
}

}  // namespace

std::string FormatFloat(std::string_view format, Extended v) {
    if (!std::isfinite(v)) return SpecialText(v);
    auto sections = SplitSections(format);
    if (format.empty()) return FloatToStr(v);
    bool negative = v < 0;
    const std::string* sec = &sections[0];
    bool useMinus = negative;
    // A section for negative values brings its own sign, so no minus is added; an empty one counts
    // as absent and the first section serves with a minus.
    if (negative && sections.size() > 1 && !sections[1].empty()) {
        sec = &sections[1];
        useMinus = false;
    }
    bool general = false;
    auto build = [&](const std::string& s, Extended value, bool& isZero) {
        Layout l = Analyse(s);
        std::string intPart, frac, expText;
        if (l.scientific) {
            // the mantissa's digits come straight from the value's decimal digits:
            // no power of ten is computed, so no mask and no value can overflow one
            int intWanted = std::max(1, l.intPlaces);
            int precision = static_cast<int>(std::min<int64_t>(kFormatFloatDigits, int64_t{intWanted} + l.fracPlaces));
            Decimal d = ToDecimal(value, precision);
            // The digits in front of the point take their share off the exponent: "00.0E+0" with
            // 12345 keeps 123, writes 12.3 and has 4 - 1 = 3, so the text is 12.3E+3.
            int exp = d.digits.empty() ? 0 : d.exponent - (intWanted - 1);
            intPart = d.digits.substr(0, std::min<size_t>(d.digits.size(), static_cast<size_t>(intWanted)));
            if (!intPart.empty()) intPart.resize(static_cast<size_t>(intWanted), '0');
            frac.assign(static_cast<size_t>(l.fracPlaces), '0');
            if (d.digits.size() > static_cast<size_t>(intWanted))
                frac.replace(0, d.digits.size() - intWanted, d.digits, static_cast<size_t>(intWanted), std::string::npos);
            expText = ExponentText(exp, l.expDigits, l.expSign);
        } else {
            // more integer digits than an Extended holds: the general format, as FloatToStr
            if (ToDecimal(value, kExtendedDigits).exponent >= kFixedExponentLimit) {
                general = true;
                return std::string();
            }
            ToFixed(value, l.fracPlaces, intPart, frac, kFormatFloatDigits);
        }
        while (static_cast<int>(frac.size()) > l.fracZeros && !frac.empty() && frac.back() == '0') frac.pop_back();
        // Judged on the rounded digits: -0.001 under "0.00" counts as zero, so it takes the zero
        // section if there is one and otherwise shows without a minus.
        isZero = intPart.find_first_not_of('0') == std::string::npos && frac.find_first_not_of('0') == std::string::npos;
        size_t nz = intPart.find_first_not_of('0');
        intPart = nz == std::string::npos ? "" : intPart.substr(nz);
        // Leading zeros were stripped above, and as many come back as the mask forces: 0.5 gives
        // ".5" with "#.0" and "0.5" with "0.0".
        if (static_cast<int>(intPart.size()) < l.intZeros) intPart.insert(0, l.intZeros - intPart.size(), '0');
        // Grouping comes after the padding, so forced zeros are grouped too: "0,000" with 5 gives
        // 0,005.
        if (l.thousands) intPart = InsertThousands(intPart);
        return Render(s, l, intPart, frac, expText);
    };
    bool isZero = false;
    std::string r = build(*sec, v, isZero);
    if (general) return FloatToStr(v);
    if (isZero && sections.size() > 2 && !sections[2].empty()) {
        bool z;
        return build(sections[2], 0, z);
    }
    if (useMinus && !isZero) r = "-" + r;
    return r;
}

// --- Format -------------------------------------------------------------

namespace {

[[noreturn]] void FormatError(std::string_view fmt) {
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

std::string FixedText(Extended v, int decimals, bool thousands) {
    if (!std::isfinite(v)) return SpecialText(v);
    std::string ip, fr;
    ToFixed(v, decimals, ip, fr);
    if (thousands) ip = InsertThousands(ip);
    // The minus depends on the rounded text, so -0.001 with two decimals is 0.00 and not -0.00.
    bool zero = ip.find_first_not_of("0,") == std::string::npos && fr.find_first_not_of('0') == std::string::npos;
    std::string r = (v < 0 && !zero) ? "-" : "";
    r += ip;
    if (decimals > 0) r += "." + fr;
    return r;
}

std::string ExpText(Extended v, int precision) {
    if (!std::isfinite(v)) return SpecialText(v);
    precision = std::clamp(precision, 1, kExtendedDigits);
    Decimal d = ToDecimal(v, precision);
    std::string r = v < 0 ? "-" : "";
    std::string digits = d.digits.empty() ? "0" : d.digits;
    // precision counts all digits, with the one before the point: 1234.5 with 3 gives 1.23E+003.
    // The dropped trailing zeros are filled in again here.
    digits.resize(static_cast<size_t>(precision), '0');
    r += digits.substr(0, 1);
    if (precision > 1) r += "." + digits.substr(1);
    return r + ExponentText(d.exponent, 3, true);
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
    return Format(fmt, args.begin(), args.size());
}

// Walks fmt once. A specifier reads as an optional index with a colon, an optional minus, width
// and precision, and a type letter; it takes the argument at argIdx, which then moves on. A
// missing or unfitting argument raises EConvertError.
std::string Format(std::string_view fmt, const FormatArg* args, size_t count) {
    std::string out;
    size_t argIdx = 0;
    size_t i = 0;
    auto readNumber = [&](int& value) -> bool {
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            if (argIdx >= count || args[argIdx].kind != FormatArg::kInt) FormatError(fmt);
            value = static_cast<int>(args[argIdx++].i);
            // Checks the full 64-bit argument, not the narrowed value, which could look small
            // after the cast.
            if (args[argIdx - 1].i > 100000 || args[argIdx - 1].i < -100000) FormatError(fmt);  // no giant padding
            return true;
        }
        bool any = false;
        value = 0;
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            value = value * 10 + (fmt[i++] - '0');
            if (value > 100000) FormatError(fmt);
            any = true;
        }
        return any;
    };
    while (i < fmt.size()) {
        char c = fmt[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        int n = 0;
        bool left = false;
        int width = -1, prec = -1;
        size_t save = i;
        size_t saveArg = argIdx;
        // Digits may be an index or a width, which only a colon behind them tells; without one the
        // position goes back and they are read again as the width. An index also sets where later
        // specifiers go on: "%1:s %s" takes arguments 1 and 2, counted from 0.
        if (i < fmt.size() && fmt[i] != '*' && readNumber(n) && i < fmt.size() && fmt[i] == ':') {
            argIdx = static_cast<size_t>(n);
            ++i;
        } else {
            i = save;
            argIdx = saveArg;
        }
        if (i < fmt.size() && fmt[i] == '-') { left = true; ++i; }
        if (readNumber(n)) width = n;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (readNumber(n)) prec = n;
            else prec = 0;
        }
        if (i >= fmt.size()) FormatError(fmt);
        char type = static_cast<char>(std::tolower(static_cast<unsigned char>(fmt[i++])));
        if (argIdx >= count) FormatError(fmt);
        const FormatArg& a = args[argIdx++];
        std::string s;
        switch (type) {
            case 'd':
            case 'u': {
                if (a.kind != FormatArg::kInt) FormatError(fmt);
                int64_t v = a.i;
                // A negative value keeps its low 32 bits only, so -1 shows as 4294967295.
                if (type == 'u' && v < 0) v = static_cast<int64_t>(static_cast<uint32_t>(v));
                uint64_t mag = v < 0 ? static_cast<uint64_t>(-(v + 1)) + 1 : static_cast<uint64_t>(v);
                std::string digits = std::to_string(mag);
                while (prec > 0 && static_cast<int>(digits.size()) < prec) digits.insert(digits.begin(), '0');
                s = (v < 0 ? "-" : "") + digits;
                break;
            }
            case 'x': {
                if (a.kind != FormatArg::kInt) FormatError(fmt);
                // A negative value that fits 32 bits shows as 32 bits, so -1 gives FFFFFFFF; a
                // lower one shows all 64.
                uint64_t v = a.i < 0 && a.i >= INT32_MIN ? static_cast<uint32_t>(a.i) : static_cast<uint64_t>(a.i);
                s = IntToHex(v, prec > 0 ? prec : 0);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'n':
            case 'm': {
                Extended v;
                if (a.kind == FormatArg::kFloat) v = a.f;
                else if (a.kind == FormatArg::kInt) v = static_cast<Extended>(a.i);
                else FormatError(fmt);
                if (type == 'e') s = ExpText(v, prec < 0 ? 15 : prec);
                else if (type == 'f') s = FixedText(v, prec < 0 ? 2 : prec, false);
                else if (type == 'n' || type == 'm') s = FixedText(v, prec < 0 ? 2 : prec, true);
                else s = FloatToStrG(v, prec < 0 ? 15 : (prec == 0 ? 1 : prec), 0);
                break;
            }
            case 's': {
                if (a.kind != FormatArg::kString) FormatError(fmt);
                s = a.s;
                // precision counts characters: never cut a UTF-8 sequence
                if (prec >= 0) s.resize(Utf8Offset(s, static_cast<size_t>(prec)));
                break;
            }
            case 'p': {
                if (a.kind != FormatArg::kPointer && a.kind != FormatArg::kInt) FormatError(fmt);
                s = IntToHex(static_cast<uint64_t>(a.i), 16);
                break;
            }
            default:
                FormatError(fmt);
        }
        const int chars = static_cast<int>(Utf8Length(s));  // width counts characters, not UTF-8 bytes
        if (width > 0 && chars < width) {
            // chars is below width here, so the count is positive; a text longer than the width
            // stays whole.
            std::string pad(width - chars, ' ');
            s = left ? s + pad : pad + s;
        }
        out += s;
    }
    return out;
}

}  // namespace kv
