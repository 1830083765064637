// The DXF drawing model: names, numbers, the item classes with their groups,
// lists and tables, colours and object coordinate systems.
#include "document/dxf/obdxfutils.h"

#include <atomic>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/global.h"

namespace kv::dxf {

// --- names -----------------------------------------------------------------------------

struct TDxfName::Node {
    // A new node starts with a count of one, held by whoever created it. The constructor that
    // allocates a node therefore must not add a reference, while taking a shared node must.
    std::atomic<uint32_t> refs{1};
    std::string text;
};

// Shared nodes for the empty name and the default line type: the static
// pointer keeps one reference for the whole run, so they are never freed.
static TDxfName::Node* EmptyNode() {
    // The initial reference belongs to this static pointer and no TDxfName gives it back, so the
    // count stays at one or more and the delete in the destructor cannot hit this node.
    static TDxfName::Node* n = [] {
        auto* p = new TDxfName::Node;
        return p;
    }();
    return n;
}

static TDxfName::Node* ContinuousNode() {
    static TDxfName::Node* n = [] {
        auto* p = new TDxfName::Node;
        p->text = "CONTINUOUS";
        return p;
    }();
    return n;
}

TDxfName::TDxfName() : node_(EmptyNode()) { node_->refs.fetch_add(1, std::memory_order_relaxed); }

// Only the empty text and the exact spelling "CONTINUOUS" get a shared node. Any other text
// allocates a node of its own, so two names with equal text can hold different nodes: compare
// str(), not node_. "Continuous" in mixed case also gets its own node.
TDxfName::TDxfName(std::string_view text) {
    if (text.empty())
        node_ = EmptyNode();
    else if (text == "CONTINUOUS")
        node_ = ContinuousNode();
    else {
        node_ = new Node;
        node_->text.assign(text);
        // Leaves before the increment below, because the count of the new node is already one. A
        // second increment would keep the node alive for ever.
        return;
    }
    node_->refs.fetch_add(1, std::memory_order_relaxed);
}

TDxfName::TDxfName(const TDxfName& o) noexcept : node_(o.node_) { node_->refs.fetch_add(1, std::memory_order_relaxed); }

TDxfName& TDxfName::operator=(const TDxfName& o) noexcept {
    // Equal nodes, self-assignment included, need no change of counts. Otherwise the new node is
    // retained before the old one is released, so this name holds a live node throughout.
    if (node_ != o.node_) {
        o.node_->refs.fetch_add(1, std::memory_order_relaxed);
        if (node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
        node_ = o.node_;
    }
    return *this;
}

TDxfName::~TDxfName() {
    // The decrement has acquire and release order so that the thread that drops the last reference
    // sees what the other holders did before it deletes the node. The increments can be relaxed,
    // since the caller already has a reference that keeps the node alive.
    if (node_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
}

const std::string& TDxfName::str() const { return node_->text; }

const TDxfName& DxfContinuous() {
    static const TDxfName name(std::string_view("CONTINUOUS"));
    return name;
}

// --- numbers -------------------------------------------------------------------------------

namespace {

// Powers of ten that an Extended holds exactly (5^27 < 2^64): a mantissa of up
// to 19 digits times or divided by one of them is rounded once, so the result
// is the correctly rounded value of the text.
constexpr Extended kPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                               1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                               1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
// The last index of kPow10. FastReal checks the exponent against it before it indexes the table,
// so the two must change together.
constexpr int kMaxExactPow10 = 27;
// Nineteen digits give at most 10^19 - 1, which fits a uint64_t. A twentieth digit could overflow
// the mantissa.
constexpr int kMaxFastDigits = 19;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The common short decimals; false sends the text to the general reader.
bool FastReal(std::string_view s, Extended& out) {
    // Gathers the digits into an integer m and the place of the point into exp10, then scales once
    // at the end. "12.5" gives m = 125 and exp10 = -1, so the result is 125 / 10. The caller must
    // have trimmed the text, because a character left over makes the answer false.
    size_t i = 0;
    const size_t n = s.size();
    bool neg = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    uint64_t m = 0;
    int digits = 0, exp10 = 0;
    bool any = false;
    for (; i < n && IsDigit(s[i]); ++i) {
        any = true;
        // Leading zeros do not use up the 19 digits. In "0.00012" only 1 and 2 count, while each
        // decimal place still lowers the exponent: m = 12, exp10 = -5.
        if (m == 0 && s[i] == '0') continue;
        if (digits == kMaxFastDigits) return false;
        m = m * 10 + static_cast<uint64_t>(s[i] - '0');
        ++digits;
    }
    if (i < n && s[i] == '.') {
        for (++i; i < n && IsDigit(s[i]); ++i) {
            any = true;
            // Lowered before the test for a leading zero below, since a zero right after the point
            // shifts the value even though it adds nothing to m.
            --exp10;
            if (m == 0 && s[i] == '0') continue;
            if (digits == kMaxFastDigits) return false;
            m = m * 10 + static_cast<uint64_t>(s[i] - '0');
            ++digits;
        }
    }
    if (!any) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        int e = 0;
        bool edigits = false;
        for (; i < n && IsDigit(s[i]); ++i) {
            edigits = true;
            // Stops adding digits once e has six of them, so a long exponent cannot overflow the
            // int. The remaining digits are still consumed, otherwise the check for the end of the
            // text would fail.
            if (e < 100000) e = e * 10 + (s[i] - '0');
        }
        if (!edigits) return false;
        exp10 += eneg ? -e : e;
    }
    if (i != n) return false;
    // Zero is answered before the exponent is checked, so "0e500" is read here. The sign is
    // dropped: "-0.0" gives positive zero.
    if (m == 0) {
        out = 0;
        return true;
    }
    if (exp10 < -kMaxExactPow10 || exp10 > kMaxExactPow10) return false;
    Extended v = static_cast<Extended>(m);
    // A negative exponent divides by the positive power instead of multiplying by its inverse,
    // because 0.1 and its like are not exact in binary and would bring in a second rounding.
    v = exp10 >= 0 ? v * kPow10[exp10] : v / kPow10[-exp10];
    out = neg ? -v : v;
    return true;
}

}  // namespace

// Text that is no number, and a value that is infinite or NaN, gives 0 without an error. The
// explicit 0 at the end matters because TryStrToFloat may have accepted a value that the isfinite
// test then refuses.
Extended DxfReadReal(std::string_view text) {
    std::string_view t = TrimView(text);
    Extended v = 0;
    if (FastReal(t, v)) return v;
    if (TryStrToFloat(t, v) && std::isfinite(v)) return v;
    return 0;
}

// The whole trimmed text must be an optional sign and digits. Anything else, such as "12.0", "7x"
// or a lone "-", gives 0, and so does a value outside the 32-bit range, so a caller cannot tell a
// bad text from a real 0.
int32_t DxfReadInt(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    if (i == t.size()) return 0;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (!IsDigit(t[i])) return 0;
        v = v * 10 + (t[i] - '0');
        // Checked after each digit, so v stays far from the limits of 64 bits however long the
        // text is. The bound is 2^31 and not 2^31 - 1 so that "-2147483648" gets through; the same
        // digits without the minus are refused after the sign is applied.
        if (v > 2147483648LL) return 0;
    }
    if (neg) v = -v;
    if (v > INT32_MAX) return 0;
    return static_cast<int32_t>(v);
}

std::string DxfFloatExact(Extended v) {
    if (!std::isfinite(v)) return "0.0";
    // Fixed point of the largest Extended: about 4,940 digits before the point.
    char buf[5000];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 15);
    if (res.ec != std::errc()) return "0.0";
    std::string s(buf, res.ptr);
    size_t dot = s.find('.');
    if (dot == std::string::npos) {
        s += ".0";
    } else {
        size_t e = s.size();
        while (e > dot + 1 && s[e - 1] == '0') --e;
        // All decimals were zeros, so one is put back after the point.
        if (e == dot + 1) {
            s.resize(dot + 1);
            s += '0';
        } else {
            s.resize(e);
        }
    }
    // A small negative value, such as -1e-20, rounds to zero but keeps its sign in the printed
    // text. The sign is removed here, as in the fast path.
    if (s == "-0.0") s = "0.0";
    return s;
}

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kPow5_15 = 30517578125ULL;     // 10^15 = 5^15 * 2^15
constexpr uint64_t kPow10_15 = 1000000000000000ULL;
// The largest power of ten that fits a uint64_t. It splits an integer part that is too long for
// one 64-bit number.
constexpr uint64_t kPow10_19 = 10000000000000000000ULL;

// The two characters of n, from 00 to 99, start at index 2 * n, so one division by 100 yields two
// digits.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of v at the end of the room before `end` (one "0" for 0); returns the first.
inline char* PutDigits(uint64_t v, char* end) {
    // Works from the right: 12345 puts "45", then "23", then the single "1". The caller must leave
    // room for up to 20 digits before end.
    while (v >= 100) {
        const uint64_t q = v / 100;
        std::memcpy(end -= 2, kDigitPairs + 2 * (v - q * 100), 2);
        v = q;
    }
    if (v >= 10) {
        std::memcpy(end -= 2, kDigitPairs + 2 * v, 2);
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// Exactly `count` digits of v (v < 10^count), leading zeros included, ending before `end`.
void PutFixedDigits(uint64_t v, int count, char* end) {
    // Keeps the zeros that PutDigits would leave out: 7 with a count of 3 puts "07" and then "0",
    // giving "007". It is used for the lower part of a split number, where those zeros are real
    // digits.
    for (; count >= 2; count -= 2) {
        const uint64_t q = v / 100;
        std::memcpy(end -= 2, kDigitPairs + 2 * (v - q * 100), 2);
        v = q;
    }
    if (count) *--end = static_cast<char>('0' + v);
}

// The eight decimal digits of x < 10^8 as byte values 0..9, the first in the
// lowest byte (the order they have in memory), computed in the lanes of one
// register: v / 100 is (v * 10486) >> 20 for v < 10^4 and w / 10 is
// (w * 103) >> 10 for w < 100, and no lane's product reaches the next lane.
inline uint64_t DigitBytes8(uint32_t x) {
    // For x = 12345678 the lanes hold 1234 and 5678, then 12, 34, 56 and 78, and at last the bytes
    // 1 to 8 in order.
    const uint64_t a = x / 10000;
    uint64_t v = a | (static_cast<uint64_t>(x - a * 10000) << 32);
    // The shift moves low bits of the upper lane's product into the top of the lane below. The
    // mask removes them and keeps seven bits per lane, enough for a quotient up to 99.
    uint64_t q = ((v * 10486) >> 20) & 0x0000007F0000007FULL;
    v = q | ((v - q * 100) << 16);
    q = ((v * 103) >> 10) & 0x000F000F000F000FULL;
    return q | ((v - q * 10) << 8);
}

// The same for x < 10^4 in four bytes of a 32-bit word.
inline uint32_t DigitBytes4(uint32_t x) {
    // The product is at most 9999 * 5243, about 52 million, so it fits 32 bits. For example, 9876
    // * 5243 >> 19 is 98.
    const uint32_t a = (x * 5243) >> 19;  // x / 100 for x < 10^4
    uint32_t v = a | ((x - a * 100) << 16);
    const uint32_t q = ((v * 103) >> 10) & 0x000F000FU;
    return q | ((v - q * 10) << 8);
}

constexpr uint64_t kAsciiZeros = 0x3030303030303030ULL;

// The 15 decimals of f (0 < f < 10^15) at p; answers how many to keep, the
// trailing zeros dropped. Writes all 15 at p.
inline size_t PutDecimals15(uint64_t f, char* p) {
    static_assert(std::endian::native == std::endian::little);
    // Splits the 15 decimals into 7 and 8 digits. For 0.5, f is 500000000000000, so hi is 5000000
    // and lo is 0.
    const uint32_t hi = static_cast<uint32_t>(f / 100000000);  // 7 digits
    const uint32_t lo = static_cast<uint32_t>(f - static_cast<uint64_t>(hi) * 100000000);
    const uint64_t h = DigitBytes8(hi) >> 8;  // the leading zero dropped
    const uint64_t l = DigitBytes8(lo);
    // Each byte is at most 9, so adding '0' to all eight at once carries nothing into the next
    // byte.
    const uint64_t hs = h + kAsciiZeros, ls = l + kAsciiZeros;
    // This write covers eight bytes although only seven are digits. The second write starts on the
    // eighth and replaces it, so the order of the two must stay. Together they fill exactly 15
    // characters.
    std::memcpy(p, &hs, 8);
    std::memcpy(p + 7, &ls, 8);
    // the last digit other than 0 is the highest nonzero byte
    if (l) return 8 + (63 - static_cast<size_t>(std::countl_zero(l))) / 8;
    // Reached when the last eight decimals are all zero. The caller must not pass f = 0: with h
    // zero as well, the count of leading zeros would be 64 and the subtraction would wrap. For 0.5
    // the highest nonzero byte is byte 0, so one decimal is kept.
    return 1 + (63 - static_cast<size_t>(std::countl_zero(h))) / 8;
}

}  // namespace

// The value is m * 2^e2 with a 64-bit integer m (the Extended's own mantissa),
// so v * 10^15 = m * 5^15 * 2^(e2 + 15), where m * 5^15 < 2^99 is an exact
// 128-bit integer. The shift by e2 + 15 is done exactly, rounding to nearest
// with ties to even as printf does, which gives the same digits as its exact
// decimal expansion. Shifts that would leave 128 bits go the exact way.
namespace {
// The text of (-1)^neg * m * 2^e2, or false where the exact path must answer.
[[gnu::always_inline]] inline bool FixedFromBits(uint64_t m, int e2, bool neg, char* out, size_t& len);
}  // namespace

// Writes the text without a terminating zero and sets len. It answers false for infinity, NaN and
// magnitudes from 2^77 up, and the caller then has to use DxfFloatExact. The buffer needs
// kDxfFloatFastChars characters, as more may be written than len tells.
bool DxfFloatFast(Extended v, char* out, size_t& len) {
    static_assert(sizeof(Extended) >= 10 && LDBL_MANT_DIG == 64);
    // The x87 format: a 64-bit mantissa with its leading bit, then sign and a 15-bit exponent.
    uint64_t m;
    uint16_t se;
    // Read by bytes, because the ten used bytes are a mantissa followed by sign and exponent, and
    // padding may follow them. For 1.0 the mantissa is 2^63 and the biased exponent 16383, so e2
    // is -63 and the product is 1.
    std::memcpy(&m, &v, 8);
    std::memcpy(&se, reinterpret_cast<const char*>(&v) + 8, 2);
    const int biased = se & 0x7FFF;
    if (biased == 0x7FFF) return false;  // inf, NaN
    // v = m * 2^e2; a denormal has the exponent of the smallest normal
    return FixedFromBits(m, (biased == 0 ? 1 : biased) - 16383 - 63, (se & 0x8000) != 0, out, len);
}

// A double is the Extended it converts to: its mantissa, with the leading bit
// of a normal number, shifted to the top of 64 bits. Taken apart directly, as
// most numbers a drawing writes (vertices, directions) are held as doubles.
bool DxfFloatFast(double v, char* out, size_t& len) {
    static_assert(std::numeric_limits<double>::is_iec559);
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    if (biased == 0x7FF) return false;  // inf, NaN
    // The shift by 11 takes the 52 fraction bits up to bit 62 and leaves bit 63 for the implied
    // leading one. For 1.5 the fraction gives 2^62 and the leading bit 2^63; with e2 = -63 that is
    // 1.5 again.
    uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) << 11;
    // A denormal has no implied leading one, so its mantissa stays unnormalized. FixedFromBits
    // accepts that, since it relies only on m being below 2^64.
    if (biased != 0) m |= uint64_t{1} << 63;
    return FixedFromBits(m, (biased == 0 ? 1 : biased) - 1023 - 63, (bits >> 63) != 0, out, len);
}

namespace {
// Turns the value into n, the count of units of 10^-15, rounded once, and then prints n as integer
// part and decimals. For 2.5, m is 5 * 2^61 and e2 is -62, so the shift is -47 and n is
// 2500000000000000: integer part 2, decimals 5 followed by zeros, text "2.5".
[[gnu::always_inline]] inline bool FixedFromBits(uint64_t m, int e2, bool neg, char* out, size_t& len) {
    if (m == 0) {  // zero of either sign: coordinates and bulges are often 0
        std::memcpy(out, "0.0", 3);
        len = 3;
        return true;
    }
    const int shift = e2 + 15;
    const u128 p = static_cast<u128>(m) * kPow5_15;
    u128 n;
    // With s from 35 to 63 the shift by 64 - s below lies between 1 and 29. A shift by 64 would be
    // undefined, so s = 0 must not get here, and an s below 35 could leave more than 64 bits.
    if (shift <= -35 && shift >= -63) {
        // Sizes from 2^-15 to 2^13, most coordinates: p < 2^99, so the shift
        // leaves below 2^64 and all of it is done in 64 bits.
        const int s = -shift;
        const uint64_t hi = static_cast<uint64_t>(p >> 64), lo = static_cast<uint64_t>(p);
        uint64_t n64 = (hi << (64 - s)) | (lo >> s);
        const uint64_t rem = lo & ((uint64_t{1} << s) - 1), half = uint64_t{1} << (s - 1);
        // Adds one when the part cut off is more than half, and on an exact tie only when n64 is
        // odd. Written as arithmetic so that it needs no branch.
        n64 += static_cast<uint64_t>(rem > half) | (static_cast<uint64_t>(rem == half) & n64 & 1);
        n = n64;
    } else if (shift >= 0) {
        // A shift of 28 means e2 = 13, that is, magnitudes just below 2^77, about 1.5 * 10^23.
        // Larger ones go to DxfFloatExact.
        if (shift > 28) return false;  // p < 2^99: the product stays below 2^127
        n = p << shift;
    } else if (shift <= -100) {
        // p is below 2^99, so after a shift of 100 or more less than a half remains, which rounds
        // to zero.
        n = 0;  // below half a unit of the 15th decimal
    } else {
        // What is left are shifts by 1 to 34 and by 64 to 99 places, where the result or the part
        // cut off may not fit 64 bits. The rounding rule is the same as above, in 128 bits.
        const int s = -shift;
        const u128 one = static_cast<u128>(1) << s;
        const u128 rem = p & (one - 1);
        const u128 half = one >> 1;
        n = p >> s;
        if (rem > half || (rem == half && (n & 1))) ++n;
    }
    // The value rounded to zero. It is answered before the minus sign is placed, so a tiny
    // negative number gives "0.0" as in DxfFloatExact.
    if (n == 0) {
        std::memcpy(out, "0.0", 3);
        len = 3;
        return true;
    }
    // n = integer part * 10^15 + fraction; the integer part is below 2^127 / 10^15 < 10^24.
    // Signs and magnitudes vary at random in a drawing: the common path has no
    // branch on either.
    out[0] = '-';
    // The minus is already in the buffer. For a positive number k stays 0 and the first digit
    // overwrites it.
    size_t k = neg ? 1 : 0;
    uint64_t fr;
    // 2^64 / 10^15 is about 18446.7, so here the integer part has at most five digits and fits 32
    // bits.
    if (n >> 64 == 0) {  // the common case: below 18447 in magnitude, written in place
        const uint64_t n64 = static_cast<uint64_t>(n);
        const uint32_t ip = static_cast<uint32_t>(n64 / kPow10_15);
        fr = n64 - ip * kPow10_15;
        // the digits with leading zeros, which are the low bytes; one "0" for 0
        if (ip < 10000) {
            const uint32_t d = DigitBytes4(ip);
            // For 42 the bytes are 0, 0, 4, 2, and the lowest set bit lies in byte 2, so two zeros
            // are shifted out and two digits are kept. For 0 no bit is set, and a lead of 3 leaves
            // a single "0".
            const int lead = d ? std::countr_zero(d) / 8 : 3;
            const uint32_t w = (d >> (8 * lead)) + static_cast<uint32_t>(kAsciiZeros);
            std::memcpy(out + k, &w, 4);  // the bytes past the digits are written over below
            k += static_cast<size_t>(4 - lead);
        } else {
            // Five digits, from 10000 to 18446. The value cannot be 0 here, so the count of
            // trailing zero bits is that of a real digit.
            const uint64_t d = DigitBytes8(ip);
            const int lead = std::countr_zero(d) / 8;
            const uint64_t w = (d >> (8 * lead)) + kAsciiZeros;
            std::memcpy(out + k, &w, 8);
            k += static_cast<size_t>(8 - lead);
        }
    } else {
        char tmp[kDxfFloatFastChars];
        char* const end = tmp + sizeof tmp;
        char* p0;
        const u128 ip = n / kPow10_15;
        fr = static_cast<uint64_t>(n % kPow10_15);
        // An integer part of 20 or more digits is printed in two pieces. The lower 19 digits need
        // their leading zeros, or the number would lose places; the upper piece goes in front of
        // them.
        if (ip >= kPow10_19) {
            PutFixedDigits(static_cast<uint64_t>(ip % kPow10_19), 19, end);
            p0 = PutDigits(static_cast<uint64_t>(ip / kPow10_19), end - 19);
        } else {
            p0 = PutDigits(static_cast<uint64_t>(ip), end);
        }
        const size_t intLen = static_cast<size_t>(end - p0);
        std::memcpy(out + k, p0, intLen);
        k += intLen;
    }
    out[k++] = '.';
    // PutDecimals15 does not accept 0, and a whole number still gets one decimal, as in "3.0".
    if (fr == 0) {
        out[k++] = '0';
    } else {
        // Writes 15 characters whatever the number of decimals kept, and only k tells where the
        // text ends. The room must therefore be counted for all 15.
        k += PutDecimals15(fr, out + k);
    }
    len = k;
    return true;
}
}  // namespace

namespace {
// One switch for the whole process. It guards no other data, so relaxed access is enough. Only
// DxfFloat looks at it; DxfFloatFast, called directly, ignores it.
std::atomic<bool> g_exactOnly{false};
}  // namespace

void SetDxfFloatExactOnly(bool on) { g_exactOnly.store(on, std::memory_order_relaxed); }
bool DxfFloatExactOnly() { return g_exactOnly.load(std::memory_order_relaxed); }

// The fast path answers finite values below 2^77 in magnitude. The rest, or all values while the
// switch is on, go through DxfFloatExact.
std::string DxfFloat(Extended v) {
    char buf[kDxfFloatFastChars];
    size_t len = 0;
    if (!g_exactOnly.load(std::memory_order_relaxed) && DxfFloatFast(v, buf, len)) return std::string(buf, len);
    return DxfFloatExact(v);
}

namespace {
std::string IntText(int64_t v) { return std::to_string(v); }
}  // namespace

// --- items ---------------------------------------------------------------------------------

std::unique_ptr<TDxfItem> TDxfItem::Clone() const {
    // Makes an object through NewOfClass and lets AssignTo fill it. A class that gains a field has
    // to copy it in its own AssignTo, or clones lose it without notice.
    auto copy = NewOfClass();
    AssignTo(*copy);
    return copy;
}

// Owner is a plain copy of the pointer and Handle the same number, so a clone points to the same
// owner and carries the same handle until a caller changes them.
void TDxfItem::AssignTo(TDxfItem& d) const {
    d.Handle = Handle;
    d.Owner = Owner;
    d.LineType = LineType;
    d.Layer = Layer;
    d.Thickness = Thickness;
    for (int i = 0; i < 9; ++i) d.Flags[i] = Flags[i];
    d.Extrusion = Extrusion;
    d.Color = Color;
    d.PaperSpace = PaperSpace;
}

// Without a factor from a file, the item's own FDxfFactor scales the lengths.
void TDxfItem::SetGroupValue(int32_t code, std::string_view text) { SetGroupValue(code, text, FDxfFactor); }

// The thickness is a length and is multiplied by factor. The extrusion is a direction and is taken
// as it stands. Codes without a field here are ignored, so unknown groups in a drawing do no harm
// to the reading of the rest.
void TDxfItem::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        case 5: Handle = DxfReadInt(text); break;
        case 6: LineType = TDxfName(text); break;
        case 8: Layer = TDxfName(text); break;
        case 39: Thickness = DxfReadReal(text) * factor; break;
        case 62: Color = DxfReadInt(text); break;
        case 67: PaperSpace = DxfReadInt(text) == 1; break;
        case 210: Extrusion.x = DxfReadReal(text); break;
        case 220: Extrusion.y = DxfReadReal(text); break;
        case 230: Extrusion.z = DxfReadReal(text); break;
        default:
            // Codes 70 to 78 map to the nine entries Flags[0] to Flags[8]. A subclass that uses
            // one of these codes for something else must catch it before calling here.
            if (code >= 70 && code <= 78) Flags[code - 70] = DxfReadInt(text);
            break;
    }
}

// An empty result means that the group has no value, and WriteGroupValue then leaves it out. This
// is how a colour by layer or a model space item writes nothing for 62 or 67.
std::string TDxfItem::GetGroupValue(int32_t code) const {
    switch (code) {
        case 5: return IntText(Handle);
        case 330: return Owner ? IntText(Owner->Handle) : std::string();
        case 6: return LineType.str();
        case 8: {
            // A blank layer name is given as "0", the default layer of DXF, so a layer group
            // written from here is not empty.
            std::string t = Trim(Layer.str());
            return t.empty() ? std::string("0") : t;
        }
        case 39: return DxfFloat(Thickness);
        case 62: return Color == kDxfColorByLayer ? std::string() : IntText(Color);
        case 67: return PaperSpace ? std::string("1") : std::string();
        case 210: return DxfFloat(Extrusion.x);
        case 220: return DxfFloat(Extrusion.y);
        case 230: return DxfFloat(Extrusion.z);
        default:
            if (code >= 70 && code <= 78) return IntText(Flags[code - 70]);
            return std::string();
    }
}

// Gives the numbers that GetGroupValue returns as text, without formatting them. WriteGroupValue
// asks here first, so a code answered in both places must yield the same field.
bool TDxfItem::GetGroupReal(int32_t code, Extended& v) const {
    switch (code) {
        case 39: v = Thickness; return true;
        case 210: v = Extrusion.x; return true;
        case 220: v = Extrusion.y; return true;
        case 230: v = Extrusion.z; return true;
        default: return false;
    }
}

// Stops on a code of 0 or below and leaves that pair as the current one in file. It usually starts
// the next entity, so the caller must examine it before reading another pair.
void TDxfItem::CreateFromFile(TDxfFile& file) {
    for (;;) {
        file.ReadGroup();
        if (file.LastCode <= 0) return;
        ReadPair(file);
    }
}

// Layer and line type come as ready names from the file and are stored directly. An override of
// SetGroupValue does not see codes 6 and 8 while a file is read; it sees them only when it is
// called directly.
void TDxfItem::ReadPair(TDxfFile& file) {
    const int32_t code = file.LastCode;
    switch (code) {
        case 8: Layer = file.NameValue(); break;
        case 6: LineType = file.NameValue(); break;
        case 1:
        case 2:
        case 3:
        case 7: SetGroupValue(code, file.TextValue(), file.Factor); break;
        default: SetGroupValue(code, file.LastValue, file.Factor); break;
    }
}

void TDxfItem::WriteTo(TDxfFile& file) const {}

namespace {
// Blank means nothing above the space character, so control characters count as blank and so does
// an empty text. The cast keeps bytes from 0x80 up from turning negative where char is signed.
bool IsBlank(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) > 0x20) return false;
    return true;
}
}  // namespace

// Three sources in order: the given text, the number from GetGroupReal, the text from
// GetGroupValue. A number is written even when it is 0, whereas a blank text drops the group.
void TDxfItem::WriteGroupValue(TDxfFile& file, int32_t code, std::string_view text) const {
    if (!IsBlank(text)) {
        file.WriteGroup(code, text);
        return;
    }
    Extended r;
    if (GetGroupReal(code, r)) {
        file.WriteReal(code, r);
        return;
    }
    const std::string v = GetGroupValue(code);
    if (!IsBlank(v)) file.WriteGroup(code, v);
}

void TDxfItem::WriteHeader(TDxfFile& file) const {
    file.WriteGroup(0, EntityName());
    WriteLayerGroups(file);
}

// What WriteGroups(file, {8, 6, 62}) writes, from the fields: every entity
// has these, so the writer takes them without the lookups.
void TDxfItem::WriteLayerGroups(TDxfFile& file) const {
    const std::string& layer = Layer.str();
    // With a visible character at both ends, trimming would change nothing and the name can be
    // written as it is. Otherwise GetGroupValue trims it or puts "0" in its place.
    if (!layer.empty() && static_cast<unsigned char>(layer.front()) > 0x20 &&
        static_cast<unsigned char>(layer.back()) > 0x20)
        file.WriteGroup(8, layer);
    else
        WriteGroupValue(file, 8);
    const std::string& lineType = LineType.str();
    if (!IsBlank(lineType)) file.WriteGroup(6, lineType);
    if (Color != kDxfColorByLayer) file.WriteInt(62, Color);
}

void TDxfItem::WriteExtrusion(TDxfFile& file) const {
    file.WriteDoubles({{210, Extrusion.x}, {220, Extrusion.y}, {230, Extrusion.z}});
}

void TDxfItem::WriteGroups(TDxfFile& file, std::initializer_list<int32_t> codes) const {
    for (int32_t c : codes) WriteGroupValue(file, c);
}

// The lowest bit of group 70 marks a closed curve. The other bits of the flags are left alone.
void TDxfEntity::SetClosed(bool closed) {
    if (closed)
        Flags[0] |= 1;
    else
        Flags[0] &= ~1;
}

void TDxf1Point::AssignTo(TDxfItem& dest) const {
    TDxfEntity::AssignTo(dest);
    // The destination may be of a less derived class, and then only the fields it shares are
    // copied. The other AssignTo methods follow the same scheme: base class first, then the cast.
    if (auto* d = dynamic_cast<TDxf1Point*>(&dest)) d->Point = Point;
}

// Coordinates are scaled by factor as they are read. The getters below return the stored value, so
// nothing is scaled back on output here.
void TDxf1Point::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        case 10: Point.x = DxfReadReal(text) * factor; break;
        case 20: Point.y = DxfReadReal(text) * factor; break;
        case 30: Point.z = DxfReadReal(text) * factor; break;
        default: TDxfEntity::SetGroupValue(code, text, factor); break;
    }
}

std::string TDxf1Point::GetGroupValue(int32_t code) const {
    switch (code) {
        case 10: return DxfFloat(Point.x);
        case 20: return DxfFloat(Point.y);
        case 30: return DxfFloat(Point.z);
        default: return TDxfEntity::GetGroupValue(code);
    }
}

bool TDxf1Point::GetGroupReal(int32_t code, Extended& v) const {
    switch (code) {
        case 10: v = Point.x; return true;
        case 20: v = Point.y; return true;
        case 30: v = Point.z; return true;
        default: return TDxfEntity::GetGroupReal(code, v);
    }
}

void TDxf2Point::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxf2Point*>(&dest)) d->Point2 = Point2;
}

void TDxf2Point::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        case 11: Point2.x = DxfReadReal(text) * factor; break;
        case 21: Point2.y = DxfReadReal(text) * factor; break;
        case 31: Point2.z = DxfReadReal(text) * factor; break;
        default: TDxf1Point::SetGroupValue(code, text, factor); break;
    }
}

std::string TDxf2Point::GetGroupValue(int32_t code) const {
    switch (code) {
        case 11: return DxfFloat(Point2.x);
        case 21: return DxfFloat(Point2.y);
        case 31: return DxfFloat(Point2.z);
        default: return TDxf1Point::GetGroupValue(code);
    }
}

bool TDxf2Point::GetGroupReal(int32_t code, Extended& v) const {
    switch (code) {
        case 11: v = Point2.x; return true;
        case 21: v = Point2.y; return true;
        case 31: v = Point2.z; return true;
        default: return TDxf1Point::GetGroupReal(code, v);
    }
}

// The groups repeat the codes of SetGroupValue by hand, so that they can be passed on in one call.
// A change of a field or code has to be made in both places.
void TDxfLine::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    file.WriteReals({{39, Thickness}, {10, Point.x}, {20, Point.y}, {30, Point.z}, {11, Point2.x}, {21, Point2.y},
                     {31, Point2.z}});
    WriteExtrusion(file);
}

// Asks the visitor for the interface of this class and otherwise lets the base class try its own.
// A visitor thus needs to implement only the level it is interested in. The other Accept methods
// work alike.
void TDxfLine::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfLineVisitor*>(&visitor))
        v->VisitLine(this);
    else
        TDxf2Point::Accept(visitor);
}

void TDxfPoint::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfPoint*>(&dest)) d->Angle = Angle;
}

void TDxfPoint::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    // An angle in degrees, so unlike the coordinates it is not multiplied by factor.
    if (code == 50)
        Angle = DxfReadReal(text);
    else
        TDxf1Point::SetGroupValue(code, text, factor);
}

std::string TDxfPoint::GetGroupValue(int32_t code) const {
    return code == 50 ? DxfFloat(Angle) : TDxf1Point::GetGroupValue(code);
}

bool TDxfPoint::GetGroupReal(int32_t code, Extended& v) const {
    if (code != 50) return TDxf1Point::GetGroupReal(code, v);
    v = Angle;
    return true;
}

void TDxfPoint::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    WriteGroups(file, {39, 10, 20, 30, 210, 220, 230, 50});
}

void TDxfCircularCurve::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfCircularCurve*>(&dest)) d->Radius = Radius;
}

void TDxfCircularCurve::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 40)
        Radius = DxfReadReal(text) * factor;
    else
        TDxf1Point::SetGroupValue(code, text, factor);
}

std::string TDxfCircularCurve::GetGroupValue(int32_t code) const {
    return code == 40 ? DxfFloat(Radius) : TDxf1Point::GetGroupValue(code);
}

bool TDxfCircularCurve::GetGroupReal(int32_t code, Extended& v) const {
    if (code != 40) return TDxf1Point::GetGroupReal(code, v);
    v = Radius;
    return true;
}

void TDxfCircularCurve::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    file.WriteReals({{39, Thickness}, {10, Point.x}, {20, Point.y}, {30, Point.z}, {40, Radius}});
    WriteExtrusion(file);
}

void TDxfCircle::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfCircleVisitor*>(&visitor))
        v->VisitCircle(this);
    else
        TDxfCircularCurve::Accept(visitor);
}

// --- arcs ----------------------------------------------------------------------------------

namespace {

constexpr Extended kTwoPi = 2 * kPi;

// Into [0, 2pi).
Extended NormAngle(Extended a) {
    if (!std::isfinite(a)) return 0;
    if (a >= 0 && a < kTwoPi) return a;
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    // A very small negative angle can round to a full turn when 2pi is added: -1e-30 becomes
    // exactly kTwoPi. Setting it to 0 keeps the upper end of the range open.
    if (a >= kTwoPi) a = 0;
    return a;
}

// A sweep below 0 gets one turn added; one that is still outside [0, 2pi]
// (angles of several turns) is folded into [0, 2pi).
Extended NormSweep(Extended s) {
    if (!std::isfinite(s)) return 0;
    if (s < 0) s += kTwoPi;
    // A sweep of exactly 2pi is kept, because it is a full circle; NormAngle would fold it to 0
    // and the arc would vanish. From 0 to 360 degrees is therefore a whole turn, while equal
    // angles give a sweep of 0.
    if (s < 0 || s > kTwoPi) s = NormAngle(s);
    return s;
}

}  // namespace

void TDxfArc::AssignTo(TDxfItem& dest) const {
    TDxfCircularCurve::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfArc*>(&dest)) {
        d->start_ = start_;
        d->sweep_ = sweep_;
    }
}

// Only the start moves and the sweep stays, so the end point turns along with it.
void TDxfArc::SetStartAngle(Extended radians) { start_ = NormAngle(radians); }
// The end is stored as a sweep from the present start, so the start has to be set first. With a
// start of 350 and an end of 10 degrees the difference is -340, and one turn added gives a sweep
// of 20.
void TDxfArc::SetEndAngle(Extended radians) { sweep_ = NormSweep(radians - start_); }
void TDxfArc::SetStartAngleDeg(Extended degrees) { SetStartAngle(DegToRad(degrees)); }
void TDxfArc::SetEndAngleDeg(Extended degrees) { SetEndAngle(DegToRad(degrees)); }
void TDxfArc::SetSweep(Extended radians) { sweep_ = NormSweep(radians); }

TVektor TDxfArc::StartPoint() const {
    return {Point.x + Radius * std::cos(start_), Point.y + Radius * std::sin(start_), Point.z};
}

TVektor TDxfArc::EndPoint() const {
    // The sum may exceed 2pi, which is harmless for sine and cosine.
    const Extended e = start_ + sweep_;
    return {Point.x + Radius * std::cos(e), Point.y + Radius * std::sin(e), Point.z};
}

// Takes the radius and the start angle from p as seen from the centre and ignores p.z. The sweep
// is kept. If p is the centre, the radius is 0 and the start angle 0.
void TDxfArc::SetStartPoint(const TVektor& p) {
    Radius = std::hypot(p.x - Point.x, p.y - Point.y);
    start_ = NormAngle(std::atan2(p.y - Point.y, p.x - Point.x));
}

void TDxfArc::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 50)
        SetStartAngleDeg(DxfReadReal(text));
    else if (code == 51)
        SetEndAngleDeg(DxfReadReal(text));
    else
        TDxfCircularCurve::SetGroupValue(code, text, factor);
}

std::string TDxfArc::GetGroupValue(int32_t code) const {
    if (code == 50) return DxfFloat(RadToDeg(start_));
    // Not folded below 360: a start of 350 with a sweep of 20 gives 370. Read back after the same
    // start, it yields the sweep of 20 again, and a full circle does not shrink to nothing.
    if (code == 51) return DxfFloat(RadToDeg(start_ + sweep_));
    return TDxfCircularCurve::GetGroupValue(code);
}

bool TDxfArc::GetGroupReal(int32_t code, Extended& v) const {
    if (code == 50) {
        v = RadToDeg(start_);
        return true;
    }
    if (code == 51) {
        v = RadToDeg(start_ + sweep_);
        return true;
    }
    return TDxfCircularCurve::GetGroupReal(code, v);
}

void TDxfArc::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    file.WriteReals({{39, Thickness}, {10, Point.x}, {20, Point.y}, {30, Point.z}, {40, Radius},
                     {50, RadToDeg(start_)}, {51, RadToDeg(start_ + sweep_)}});
    WriteExtrusion(file);
}

void TDxfArc::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfArcVisitor*>(&visitor))
        v->VisitArc(this);
    else
        TDxfCircularCurve::Accept(visitor);
}

// --- text, insert, block -------------------------------------------------------------------

void TDxfText::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfText*>(&dest)) d->Text = Text;
}

void TDxfText::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 1)
        Text = Trim(text);
    else
        TDxf1Point::SetGroupValue(code, text, factor);
}

std::string TDxfText::GetGroupValue(int32_t code) const { return code == 1 ? Text : TDxf1Point::GetGroupValue(code); }

void TDxfText::WriteTo(TDxfFile& file) const { WriteHeader(file); }

void TDxfText::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfTextVisitor*>(&visitor))
        v->VisitText(this);
    else
        TDxf1Point::Accept(visitor);
}

void TDxfInsert::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfInsert*>(&dest)) {
        d->BlockName = BlockName;
        d->ScaleX = ScaleX;
        d->ScaleY = ScaleY;
        d->ScaleZ = ScaleZ;
        d->Rotation = Rotation;
        d->ColumnCount = ColumnCount;
        d->RowCount = RowCount;
        d->ColumnSpacing = ColumnSpacing;
        d->RowSpacing = RowSpacing;
    }
}

// The scales, the rotation and the counts are free of units and are stored as read; only the
// spacings are lengths and take factor. Codes 70 and 71 are the counts here, so for an insert they
// do not reach Flags.
void TDxfInsert::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        case 2: BlockName = TDxfName(Trim(text)); break;
        case 41: ScaleX = DxfReadReal(text); break;
        case 42: ScaleY = DxfReadReal(text); break;
        case 43: ScaleZ = DxfReadReal(text); break;
        case 50: Rotation = DxfReadReal(text); break;
        case 70: ColumnCount = DxfReadInt(text); break;
        case 71: RowCount = DxfReadInt(text); break;
        case 44: ColumnSpacing = DxfReadReal(text) * factor; break;
        case 45: RowSpacing = DxfReadReal(text) * factor; break;
        default: TDxf1Point::SetGroupValue(code, text, factor); break;
    }
}

std::string TDxfInsert::GetGroupValue(int32_t code) const {
    switch (code) {
        case 2: return BlockName.str();
        case 41: return DxfFloat(ScaleX);
        case 42: return DxfFloat(ScaleY);
        case 43: return DxfFloat(ScaleZ);
        case 50: return DxfFloat(Rotation);
        case 70: return IntText(ColumnCount);
        case 71: return IntText(RowCount);
        case 44: return DxfFloat(ColumnSpacing);
        case 45: return DxfFloat(RowSpacing);
        default: return TDxf1Point::GetGroupValue(code);
    }
}

bool TDxfInsert::GetGroupReal(int32_t code, Extended& v) const {
    switch (code) {
        case 41: v = ScaleX; return true;
        case 42: v = ScaleY; return true;
        case 43: v = ScaleZ; return true;
        case 50: v = Rotation; return true;
        case 44: v = ColumnSpacing; return true;
        case 45: v = RowSpacing; return true;
        default: return TDxf1Point::GetGroupReal(code, v);
    }
}

void TDxfInsert::CreateFromFile(TDxfFile& file) { TDxf1Point::CreateFromFile(file); }

void TDxfInsert::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    WriteGroupValue(file, 100, "AcDbBlockReference");
    WriteGroupValue(file, 2);
    file.WriteReals({{10, Point.x}, {20, Point.y}, {30, Point.z}, {41, ScaleX}, {42, ScaleY}, {43, ScaleZ},
                     {50, Rotation}});
    WriteExtrusion(file);
}

void TDxfInsert::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfInsertVisitor*>(&visitor))
        v->VisitInsert(this);
    else
        TDxf1Point::Accept(visitor);
}

void TDxfBlock::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfBlock*>(&dest)) {
        d->Name = Name;
        // The destination gets its own clones in place of its former items, so the two blocks
        // share no item afterwards.
        d->Items.Clear();
        for (const auto& item : Items) d->Items.Add(item->Clone());
    }
}

void TDxfBlock::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 2)
        Name = Trim(text);
    else if (code != 3)
        TDxf1Point::SetGroupValue(code, text, factor);
}

std::string TDxfBlock::GetGroupValue(int32_t code) const {
    if (code == 2 || code == 3) return Name;
    if (code == 1 || code == 4) return std::string();
    return TDxf1Point::GetGroupValue(code);
}

// The block's own groups come first. Their reading ends on the 0 pair of the first entity, or of
// ENDBLK in an empty block, and ReadEntityList carries on from that pair.
void TDxfBlock::CreateFromFile(TDxfFile& file) {
    TDxf1Point::CreateFromFile(file);
    file.ReadEntityList(Items, "ENDBLK");
}

void TDxfBlock::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    WriteGroupValue(file, 100, "AcDbBlockBegin");
    WriteGroups(file, {2, 70, 71, 10, 20, 30, 3, 1, 4});
    // The items must stand between the block's groups and ENDBLK, since the reader above takes
    // what lies in between as the block's content.
    for (const auto& item : Items) item->WriteTo(file);
    file.WriteGroup(0, "ENDBLK");
    WriteGroupValue(file, 67);
}

// --- vertices and curves -------------------------------------------------------------------

void TDxfVertex::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfVertex*>(&dest)) d->Bulge = Bulge;
}

void TDxfVertex::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    // A bulge is the tangent of a quarter of the arc's angle. As a ratio it does not change with
    // the unit, so no factor is applied.
    if (code == 42)
        Bulge = DxfReadReal(text);
    else
        TDxf1Point::SetGroupValue(code, text, factor);
}

std::string TDxfVertex::GetGroupValue(int32_t code) const {
    if (code == 42) return DxfFloat(Bulge);
    if (code == 40 || code == 41 || code == 50) return std::string();
    return TDxf1Point::GetGroupValue(code);
}

bool TDxfVertex::GetGroupReal(int32_t code, Extended& v) const {
    if (code == 42) {
        v = Bulge;
        return true;
    }
    if (code == 40 || code == 41 || code == 50) return false;
    return TDxf1Point::GetGroupReal(code, v);
}

void TDxfVertex::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    WriteGroups(file, {10, 20, 30, 40, 41, 42, 70, 50});
}

void TDxfVertex::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfVertexVisitor*>(&visitor))
        v->VisitVertex(this);
    else
        TDxf1Point::Accept(visitor);
}

// Reduces the vertex to doubles and its first flag word. Layer, colour and the other fields are
// not kept, which is why AcceptVertices and WriteVertices take the layer from the curve.
TDxfVertexRec TDxfVertex::Record() const {
    TDxfVertexRec r;
    r.X = static_cast<double>(Point.x);
    r.Y = static_cast<double>(Point.y);
    r.Z = static_cast<double>(Point.z);
    r.Bulge = static_cast<double>(Bulge);
    r.Flags = Flags[0];
    return r;
}

void TDxfCurve::AssignTo(TDxfItem& dest) const {
    TDxf1Point::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfCurve*>(&dest)) {
        d->Vertices = Vertices;
        d->Elevation = Elevation;
        d->StartWidth = StartWidth;
        d->EndWidth = EndWidth;
    }
}

void TDxfCurve::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        case 40: StartWidth = DxfReadReal(text) * factor; break;
        case 41: EndWidth = DxfReadReal(text) * factor; break;
        // One constant width for the whole curve sets both ends.
        case 43: StartWidth = EndWidth = DxfReadReal(text) * factor; break;
        default: TDxf1Point::SetGroupValue(code, text, factor); break;
    }
}

std::string TDxfCurve::GetGroupValue(int32_t code) const {
    switch (code) {
        // The count is derived from the list and not stored, so it cannot disagree with the
        // vertices.
        case 90: return IntText(static_cast<int64_t>(Vertices.size()));
        case 40:
        case 41:
        case 43: return std::string();
        default: return TDxf1Point::GetGroupValue(code);
    }
}

void TDxfCurve::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfCurveVisitor*>(&visitor))
        v->VisitCurve(this);
    else
        TDxf1Point::Accept(visitor);
}

void TDxfCurve::AddVertex(const TVektor& p, Extended bulge) {
    TDxfVertexRec r;
    r.X = static_cast<double>(p.x);
    r.Y = static_cast<double>(p.y);
    r.Z = static_cast<double>(p.z);
    r.Bulge = static_cast<double>(bulge);
    Vertices.push_back(r);
}

const TDxfVertexRec& TDxfCurve::Vertex(int32_t i) const {
    ListIndexCheck(i, static_cast<int64_t>(Vertices.size()));
    return Vertices[static_cast<size_t>(i)];
}

void TDxfCurve::AcceptVertices(IDxfVisitor& visitor) const {
    // One vertex object serves for the whole walk. A visitor must not keep its pointer, and
    // changes made to it do not reach the record in Vertices.
    TDxfVertex v;
    v.Layer = Layer;
    for (const auto& r : Vertices) {
        v.Point = r.Point();
        v.Bulge = r.Bulge;
        v.Flags[0] = r.Flags;
        v.Accept(visitor);
    }
}

namespace {

void WriteVertices(const TDxfCurve& curve, TDxfFile& file) {
    // Fetched once for all vertices, and through GetGroupValue, so that a blank layer becomes "0"
    // here too.
    const std::string layer = curve.GetGroupValue(8);
    for (const auto& r : curve.Vertices) {
        file.WriteGroup(0, "VERTEX");
        file.WriteGroup(8, layer);
        file.WriteDoubles({{10, r.X}, {20, r.Y}, {30, r.Z}, {42, r.Bulge}});
        file.WriteInt(70, r.Flags);
    }
    file.WriteGroup(0, "SEQEND");
    file.WriteGroup(8, layer);
}

}  // namespace

// The height is held in Point.z and in Elevation, and both are set here; the getters and the
// writer use Elevation. Code 66 only announces that vertices follow, so it is not stored and is
// given back as a fixed "1".
void TDxfPolyline::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 30) {
        Point.z = DxfReadReal(text) * factor;
        Elevation = static_cast<double>(Point.z);
    } else if (code != 66) {
        TDxfCurve::SetGroupValue(code, text, factor);
    }
}

std::string TDxfPolyline::GetGroupValue(int32_t code) const {
    if (code == 30) return DxfFloat(Elevation);
    if (code == 66) return "1";
    return TDxfCurve::GetGroupValue(code);
}

bool TDxfPolyline::GetGroupReal(int32_t code, Extended& v) const {
    if (code == 30) {
        v = Elevation;
        return true;
    }
    if (code == 66) return false;
    return TDxfCurve::GetGroupReal(code, v);
}

void TDxfPolyline::CreateFromFile(TDxfFile& file) {
    TDxfCurve::CreateFromFile(file);
    // Gathered first, then stored at their final size: a drawing keeps thousands of lists.
    std::vector<TDxfVertexRec>& scratch = file.VertexScratch();
    // The buffer belongs to the file and may still hold the vertices of an earlier polyline.
    scratch.clear();
    TDxfVertex v;
    // The end of the section and ENDBLK also stop the loop, so a polyline without its SEQEND does
    // not swallow the entities behind it.
    while (!file.AtCode0("SEQEND") && !file.AtSectionEnd() && !file.AtCode0("ENDBLK")) {
        if (file.AtCode0("VERTEX")) {
            // v is reused, so the fields that go into the record are reset. Without this a vertex
            // lacking a bulge group would take over the bulge of the one before.
            v.Point = TVektor{};
            v.Bulge = 0;
            v.Flags[0] = 0;
            v.CreateFromFile(file);
            // The first vertex becomes the point of the polyline and replaces what its own groups
            // 10 to 30 had set. Elevation is not touched.
            if (scratch.empty() && Vertices.empty()) Point = v.Point;
            scratch.push_back(v.Record());
        } else {
            file.SkipUntil(0);
        }
    }
    Vertices.insert(Vertices.end(), scratch.begin(), scratch.end());
}

void TDxfPolyline::WriteTo(TDxfFile& file) const {
    WriteHeader(file);
    WriteGroupValue(file, 66, "1");
    file.WriteReals({{10, Point.x}, {20, Point.y}, {30, Elevation}, {39, Thickness}});
    WriteGroups(file, {70, 40, 41, 75});
    WriteExtrusion(file);
    WriteVertices(*this, file);
}

void TDxfPolyline::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfPolylineVisitor*>(&visitor))
        v->VisitPolyline(this);
    else
        TDxfCurve::Accept(visitor);
}

void TDxfLwPolyline::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    switch (code) {
        // Code 10 opens a new vertex, and the 20 and 42 that follow belong to the last one opened.
        // The pairs 10=1, 20=2, 42=0.5, 10=3, 20=4 give the vertices (1, 2) with bulge 0.5 and (3,
        // 4), and Point takes the x and y of the first.
        case 10: {
            const Extended x = DxfReadReal(text) * factor;
            TDxfVertexRec r;
            r.X = static_cast<double>(x);
            Vertices.push_back(r);
            if (Vertices.size() == 1) Point.x = x;
            break;
        }
        case 20:
            if (!Vertices.empty()) Vertices.back().Y = static_cast<double>(DxfReadReal(text) * factor);
            // Up to the first vertex the value also goes to Point.y; later vertices must not move
            // the point.
            if (Vertices.size() <= 1) TDxfCurve::SetGroupValue(code, text, factor);
            break;
        case 40:
        case 41:
            // After the first vertex these are the widths of single vertices, which the record
            // does not hold, so only the early ones set the widths of the curve.
            if (Vertices.size() <= 1) TDxfCurve::SetGroupValue(code, text, factor);
            break;
        case 42:
            if (!Vertices.empty()) Vertices.back().Bulge = static_cast<double>(DxfReadReal(text));
            break;
        case 38: Elevation = static_cast<double>(DxfReadReal(text) * factor); break;
        case 90: break;
        default: TDxfCurve::SetGroupValue(code, text, factor); break;
    }
}

void TDxfLwPolyline::ReadPair(TDxfFile& file) {
    if (file.LastCode == 90 && Vertices.empty()) {
        const int32_t n = DxfReadInt(file.LastValue);
        // The announced count only serves to reserve memory. It comes from the drawing and may be
        // far too large, so VertexLimit caps it; the real number of vertices is the number of code
        // 10 groups.
        if (n > 0) Vertices.reserve(std::min(static_cast<size_t>(n), file.VertexLimit()));
    }
    TDxfCurve::ReadPair(file);
}

std::string TDxfLwPolyline::GetGroupValue(int32_t code) const {
    if (code == 38) return DxfFloat(Elevation);
    return TDxfCurve::GetGroupValue(code);
}

bool TDxfLwPolyline::GetGroupReal(int32_t code, Extended& v) const {
    if (code == 38) {
        v = Elevation;
        return true;
    }
    return TDxfCurve::GetGroupReal(code, v);
}

void TDxfLwPolyline::WriteTo(TDxfFile& file) const {
    // Readers that know the entity only from AutoCAD 2000 on (ezdxf) look for
    // AcDbPolyline as its second subclass: the common groups form the first.
    file.WriteGroup(0, EntityName());
    file.WriteGroup(100, "AcDbEntity");
    WriteLayerGroups(file);
    WriteGroupValue(file, 100, "AcDbPolyline");
    WriteGroups(file, {90, 70, 43, 38, 39});
    for (const auto& r : Vertices) {
        // Code 10 has to come first for each vertex, because the reader opens a new vertex on it
        // and attaches the 20 and 42 after it.
        file.WriteDoubles({{10, r.X}, {20, r.Y}, {42, r.Bulge}});
    }
    WriteExtrusion(file);
}

void TDxfLwPolyline::Accept(IDxfVisitor& visitor) {
    if (auto* v = dynamic_cast<IDxfLwPolylineVisitor*>(&visitor))
        v->VisitLwPolyline(this);
    else
        TDxfCurve::Accept(visitor);
}

// --- named entries and tables --------------------------------------------------------------

void TDxfNamed::AssignTo(TDxfItem& dest) const {
    TDxfItem::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfNamed*>(&dest)) d->Name = Name;
}

void TDxfNamed::SetGroupValue(int32_t code, std::string_view text, Extended factor) {
    if (code == 2)
        Name = Trim(text);
    else
        TDxfItem::SetGroupValue(code, text, factor);
}

std::string TDxfNamed::GetGroupValue(int32_t code) const { return code == 2 ? Name : TDxfItem::GetGroupValue(code); }

void TDxfLayer::WriteTo(TDxfFile& file) const {
    file.WriteGroup(0, "LAYER");
    WriteGroups(file, {2, 70});
    // A layer's own colour is never "by layer"; a negative one means switched off.
    file.WriteGroup(62, IntText(Color == kDxfColorByLayer || Color == kDxfColorByBlock ? 7 : Color));
    std::string lt = Trim(LineType.str());
    file.WriteGroup(6, lt.empty() ? std::string("CONTINUOUS") : lt);
}

// The key under which the symbol table files a name. Find builds its key with TTextKeyOf, so the
// two must fold alike or entries would not be found.
std::string DxfFoldName(std::string_view name) { return TextKey(name); }

void TDxfSymbolTable::AssignTo(TDxfItem& dest) const {
    TDxfNamed::AssignTo(dest);
    if (auto* d = dynamic_cast<TDxfSymbolTable*>(&dest)) {
        d->Clear();
        for (const auto& e : entries_) d->Enter(e.name, e.item->Clone());
    }
}

TDxfItem* TDxfSymbolTable::Entry(size_t i) const {
    ListIndexCheck(static_cast<int64_t>(i), static_cast<int64_t>(entries_.size()));
    return entries_[i].item.get();
}

const std::string& TDxfSymbolTable::EntryName(size_t i) const {
    ListIndexCheck(static_cast<int64_t>(i), static_cast<int64_t>(entries_.size()));
    return entries_[i].name;
}

TDxfItem* TDxfSymbolTable::Find(std::string_view name) const {
    auto it = index_.find(TTextKeyOf(name).View());
    return it == index_.end() ? nullptr : entries_[it->second].item.get();
}

// The table takes the item and returns a plain pointer to it. A name whose key is already present
// replaces the old entry at the same position, with the new spelling; the old item is destroyed,
// so pointers to it must not be used any more.
TDxfItem* TDxfSymbolTable::Enter(const std::string& name, std::unique_ptr<TDxfItem> item) {
    TDxfItem* p = item.get();
    std::string key = DxfFoldName(name);
    auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second] = TEntry{name, std::move(item)};
    } else {
        // The index holds positions in entries_, so the size is taken before the entry is
        // appended. Removing or reordering entries would require the index to be rebuilt.
        index_.emplace(std::move(key), entries_.size());
        entries_.push_back(TEntry{name, std::move(item)});
    }
    return p;
}

void TDxfSymbolTable::SwapEntries(TDxfSymbolTable& other) {
    // Both members have to change hands together, because each index is valid only for its own
    // list. The items themselves do not move, so pointers to them stay good.
    std::swap(entries_, other.entries_);
    std::swap(index_, other.index_);
}

void TDxfSymbolTable::Clear() {
    entries_.clear();
    index_.clear();
}

// --- lists ---------------------------------------------------------------------------------

TDxfItem* TDxfItemList::operator[](size_t i) const {
    ListIndexCheck(static_cast<int64_t>(i), static_cast<int64_t>(items_.size()));
    return items_[i].get();
}

void TDxfItemDelete::operator()(TDxfItem* item) const {
    if (!item) return;
    // An item in an arena only has its destructor run, as its memory belongs to the arena. Passing
    // it to delete would free memory that was not allocated on its own.
    if (item->inArena_)
        item->~TDxfItem();
    else
        delete item;
}

// Moves ownership to the pointer type with the arena-aware deleter. An item made with new has
// inArena_ unset and is still freed by delete.
int32_t TDxfItemList::Add(std::unique_ptr<TDxfItem> item) { return Add(TDxfItemPtr(item.release())); }

int32_t TDxfItemList::Add(TDxfItemPtr item) {
    KV_CHECK(item != nullptr);
    items_.push_back(std::move(item));
    return static_cast<int32_t>(items_.size() - 1);
}

// A failure on one item does not stop the walk: an Exception, including the one for a visitor
// without IDxfItemVisitor, goes to HandleError if the visitor has it and is dropped otherwise.
// Exceptions of other types pass through to the caller.
void VisitOne(IDxfVisitor& visitor, TDxfItem* item) {
    try {
        auto* v = dynamic_cast<IDxfItemVisitor*>(&visitor);
        if (!v) throw Exception("no DxfItemVisitor");
        v->Visit(item);
    } catch (const Exception& e) {
        // the entity as the drawing names it ("LINE"), not the class that reads it
        const char* entity = item->EntityName();
        if (auto* h = dynamic_cast<IDxfItemVisitorError*>(&visitor)) h->HandleError(*entity ? entity : "DXF", e);
    }
}

void TDxfItemList::Visit(IDxfVisitor& visitor) const {
    // By index: a visitor may append to the list it walks.
    for (size_t i = 0; i < items_.size(); ++i) VisitOne(visitor, items_[i].get());
}

// --- colours, coordinate systems, sides -------------------------------------------------------

int32_t GetDxfColor(const TDxfFile* file, const TDxfItem& entity) {
    // The entity's own colour wins, and by block counts as 7. Otherwise the colour of its layer is
    // used, unchanged, so it can be negative for a layer that is switched off. Without a file or a
    // matching layer the answer remains by layer.
    if (entity.Color != kDxfColorByLayer) return entity.Color == kDxfColorByBlock ? 7 : entity.Color;
    if (!file) return kDxfColorByLayer;
    const TDxfLayer* layer = file->FindLayer(entity.Layer.str());
    return layer ? layer->Color : kDxfColorByLayer;
}

namespace {

// The arbitrary axis algorithm switches to the world Y axis for normals this
// close to the world Z axis.
constexpr Extended kArbitraryAxisLimit = 1.0L / 64;
// An extrusion this close to (0, 0, 1) per axis leaves points as they are.
constexpr Extended kWorldZEps = 1e-8L;

bool IsWorldZ(const TVektor& n) {
    return std::fabs(n.x) < kWorldZEps && std::fabs(n.y) < kWorldZEps && std::fabs(n.z - 1) < kWorldZEps;
}

TVektor Cross(const TVektor& a, const TVektor& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TVektor Unit(const TVektor& v) {
    Extended l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Written as a negation so that NaN is caught as well. A vector without a usable length is
    // replaced by the world Z axis.
    if (!(l > 0) || !std::isfinite(l)) return {0, 0, 1};
    return {v.x / l, v.y / l, v.z / l};
}

// Builds three perpendicular unit axes from the normal alone. For (0, 0, -1) both x and y are
// below the limit, so ax is (0, 1, 0) cross az, that is (-1, 0, 0), and ay is (0, 1, 0).
void OcsAxes(const TVektor& extrusion, TVektor& ax, TVektor& ay, TVektor& az) {
    az = Unit(extrusion);
    if (std::fabs(az.x) < kArbitraryAxisLimit && std::fabs(az.y) < kArbitraryAxisLimit)
        ax = Unit(Cross({0, 1, 0}, az));
    else
        ax = Unit(Cross({0, 0, 1}, az));
    // The product of two perpendicular unit vectors has length 1, so it needs no scaling.
    ay = Cross(az, ax);
}

}  // namespace

// Adds up the axes weighted by the coordinates of p. With the extrusion (0, 0, -1) the point (1,
// 2, 0) becomes (-1, 2, 0).
TVektor OcsToWcs(const TVektor& p, const TVektor& extrusion) {
    if (IsWorldZ(extrusion)) return p;
    TVektor ax, ay, az;
    OcsAxes(extrusion, ax, ay, az);
    return {ax.x * p.x + ay.x * p.y + az.x * p.z, ax.y * p.x + ay.y * p.y + az.y * p.z,
            ax.z * p.x + ay.z * p.y + az.z * p.z};
}

// Takes the dot product of p with each axis. As the axes are perpendicular and of length 1, this
// undoes OcsToWcs up to rounding: (-1, 2, 0) with the extrusion (0, 0, -1) gives (1, 2, 0) again.
TVektor WcsToOcs(const TVektor& p, const TVektor& extrusion) {
    if (IsWorldZ(extrusion)) return p;
    TVektor ax, ay, az;
    OcsAxes(extrusion, ax, ay, az);
    return {ax.x * p.x + ax.y * p.y + ax.z * p.z, ay.x * p.x + ay.y * p.y + ay.z * p.z,
            az.x * p.x + az.y * p.y + az.z * p.z};
}

TVektor SideExtrusion(int32_t side) { return GetSideVektor(side); }

}  // namespace kv::dxf
