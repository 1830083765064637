/*
 * Finds the local decimal separator and reads typed numbers with it. The separator is looked up on
 * first use and cached in one atomic shared by all callers, until an override replaces it. The
 * real-number readers trim the text and turn the separator into '.' before TryStrToFloat converts
 * it. TextToFloat and IsNumber first check the form with RealPrefix, which also supplies the error
 * position. TextToInt parses by itself and does not use the separator.
 */
#include "foundation/localfmt.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <string>

namespace kv {

namespace {
// The character guards no other data, so relaxed access is enough; threads that both find 0 just
// look it up twice.
std::atomic<char> g_decimal{0};  // 0: not looked up yet

char SystemDecimalSeparator() {
    QString d = QLocale::system().decimalPoint();
    // The readers compare single chars, so a longer or non-ASCII separator cannot be used and '.'
    // stands in.
    if (d.size() == 1 && d[0].unicode() > 0x20 && d[0].unicode() < 0x80) return static_cast<char>(d[0].unicode());
    return '.';
}
}  // namespace

char LocalDecimalSeparator() {
    char c = g_decimal.load(std::memory_order_relaxed);
    if (c == 0) {
        c = SystemDecimalSeparator();
        g_decimal.store(c, std::memory_order_relaxed);
    }
    return c;
}

// The result differs from the decimal separator in each case, so "1,5;2" splits clearly into 1,5
// and 2.
char LocalListSeparator() { return LocalDecimalSeparator() == ',' ? ';' : ','; }

void OverrideLocalDecimalSeparator(char c) { g_decimal.store(c, std::memory_order_relaxed); }

bool TryLocalStrToFloat(std::string_view s, Extended& out) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    if (b == e) {
        out = 0;
        return true;
    }
    std::string t(s.substr(b, e - b));
    // Replaces each separator, not just the first: with a comma, "1,2,3" reaches TryStrToFloat as
    // "1.2.3".
    char dec = LocalDecimalSeparator();
    if (dec != '.')
        for (char& ch : t)
            if (ch == dec) ch = '.';
    // The length test keeps a lone "." from turning into an empty text.
    if (t.size() > 1 && t.back() == '.') t.pop_back();
    return TryStrToFloat(t, out);
}

namespace {

// The length of the longest start of `t` that a decimal real can begin with:
// [sign] digits [. digits] [e [sign] digits]; the text is a real when this is
// its whole length and it holds a digit before any exponent.
size_t RealPrefix(std::string_view t, bool& complete) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i > start;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        // digits() has to come first: with the operands swapped, "1.5" would skip the call and
        // stop after the point.
        mantissa = digits() || mantissa;
    }
    complete = mantissa;
    // Without a mantissa the exponent is not consumed, so "e5" stops at 0.
    if (mantissa && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        // "1e+" is consumed to its end, 3 characters, yet counts as incomplete because no exponent
        // digit follows.
        complete = digits();
    }
    return i;
}

// The first local decimal separator as '.'.
std::string WithPoint(std::string_view t) {
    std::string r(t);
    const char dec = LocalDecimalSeparator();
    if (dec != '.') {
        size_t at = r.find(dec);
        if (at != std::string::npos) r[at] = '.';
    }
    return r;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

bool TextToFloat(std::string_view text, Extended& value) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    // Past this check the last character is not blank, so the next loop stops before the text runs
    // empty.
    if (text.empty()) return false;
    while (IsBlank(text.front())) text.remove_prefix(1);
    std::string t = WithPoint(text);
    if (t.size() > 1 && t.back() == '.') t.pop_back();
    bool complete = false;
    const size_t n = RealPrefix(t, complete);
    Extended v = 0;
    if (n == t.size() && complete && TryStrToFloat(t, v)) {
        value = v;
        return true;
    }
    // The position counts from the first non-blank character: "  12x" gives 2, and "1e", which
    // ends early, gives its length 2.
    value = static_cast<Extended>(n < t.size() ? n : t.size());
    return false;
}

bool TextToInt(std::string_view text, int32_t& value) {
    constexpr size_t kMaxText = 255;  // the text travelled as a short string
    if (text.size() > kMaxText) {
        value = 256;
        return false;
    }
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    // The index moves past either sign; only '-' sets the flag.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    const size_t first = i;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0) break;
        v = v * base + d;
        // decimal: the signed range; hex: 32 bits, as the original read them
        const int64_t limit = base == 16 ? 0xFFFFFFFFLL : negative ? 2147483648LL : 2147483647LL;
        // Checking after each digit keeps the 64-bit value from overflowing. "2147483648" stops at
        // its tenth digit and reports 10.
        if (v > limit) break;
    }
    // The second test catches a text without digits: "$" reports 2 and an empty text 1.
    if (i < text.size() || i == first) {
        value = static_cast<int32_t>(i + 1);
        return false;
    }
    if (negative) v = -v;
    // Hex values above the signed range wrap to negative, so "$FFFFFFFF" gives -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// Unlike TextToFloat, this leaves a separator at the very end in place for TryStrToFloat to judge,
// and reports no position.
bool IsNumber(std::string_view text, Extended& value) {
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    if (text.empty()) return false;
    const std::string t = WithPoint(text);
    bool complete = false;
    Extended v = 0;
    if (RealPrefix(t, complete) != t.size() || !complete || !TryStrToFloat(t, v)) return false;
    value = v;
    return true;
}

}  // namespace kv
