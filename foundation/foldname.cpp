#include "foundation/foldname.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QChar>

#include "foundation/foldtable.inc"
#include "foundation/sysutils.h"

namespace kv {

namespace {

// How a text folds. Most names need no normalization: each code point folds
// on its own, from the table, without building strings.
enum class TFoldWay {
    Bytes,    // ASCII, or no UTF-8: the bytes, ASCII letters folded
    Table,    // each code point from the table
    LongWay,  // combining marks or letters that compose: normalized and folded
};

// A code point's entry in one of the generated two-stage tables.
template <class S1, size_t N1, class S2, size_t N2>
uint32_t Staged(const S1 (&stage1)[N1], const S2 (&stage2)[N2], int shift, uint32_t cp) {
    const uint32_t low = (1u << shift) - 1;
    return stage2[(static_cast<uint32_t>(stage1[cp >> shift]) << shift) | (cp & low)];
}

uint16_t FoldEntry(uint32_t cp) {
    using namespace foldtable;
    return static_cast<uint16_t>(Staged(kFoldStage1, kFoldStage2, kFoldShift, cp));
}

TFoldWay FoldWayOf(std::string_view text) {
    TFoldWay way = TFoldWay::Bytes;
    for (size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const uint32_t cp = NextUtf8(text, i);
        if (cp == kNotUtf8) return TFoldWay::Bytes;
        // the long way checks the rest is UTF-8 itself
        if (FoldEntry(cp) == foldtable::kLongWay) return TFoldWay::LongWay;
        way = TFoldWay::Table;
    }
    return way;
}

// Byte maps applied to the folded text: file names (ASCII lower case, "\"
// as "/") and the keys of texts (ASCII upper case).
struct TByteMap {
    std::array<unsigned char, 256> to{};
    constexpr TByteMap(bool upper, bool slashes) {
        for (int i = 0; i < 256; ++i) to[i] = static_cast<unsigned char>(i);
        for (int c = 'a'; c <= 'z'; ++c) {
            to[c] = static_cast<unsigned char>(upper ? c - 32 : c);
            to[c - 32] = to[c];
        }
        if (slashes) to['\\'] = '/';
    }
};
constexpr TByteMap kNameMap(false, false);
constexpr TByteMap kPathMap(false, true);
constexpr TByteMap kKeyMap(true, false);

// The folded text in pieces: a run of bytes that are their own folding, or
// one code point's folding from the table. Taken as a table text it says
// where the text turns out to need another way.
class TFoldPieces {
public:
    enum TStep { kPiece, kEnd, kOtherWay };

    TFoldPieces(std::string_view text, TFoldWay way) : text_(text), table_(way == TFoldWay::Table) {}

    TStep Next(const unsigned char*& piece, size_t& size) {
        if (i_ == text_.size()) return kEnd;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
        if (!table_) {
            piece = bytes + i_;
            size = text_.size() - i_;
            i_ = text_.size();
            return kPiece;
        }
        const size_t start = i_;
        while (i_ < text_.size()) {
            if (bytes[i_] < 0x80) {
                ++i_;
                continue;
            }
            size_t next = i_;
            const uint32_t cp = NextUtf8(text_, next);
            const uint16_t e = cp == kNotUtf8 ? foldtable::kLongWay : FoldEntry(cp);
            if (e == 0) {
                i_ = next;
                continue;
            }
            if (i_ != start) break;  // the run first
            if (e == foldtable::kLongWay) return kOtherWay;
            piece = foldtable::kPool + foldtable::kOffsets[e - 1];
            size = static_cast<size_t>(foldtable::kOffsets[e] - foldtable::kOffsets[e - 1]);
            i_ = next;
            return kPiece;
        }
        piece = bytes + start;
        size = i_ - start;
        return kPiece;
    }

    // Whether the rest of the text folds from the table.
    bool RestFromTable() const {
        for (size_t i = i_; i < text_.size();) {
            if (static_cast<unsigned char>(text_[i]) < 0x80) {
                ++i;
                continue;
            }
            const uint32_t cp = NextUtf8(text_, i);
            if (cp == kNotUtf8 || FoldEntry(cp) == foldtable::kLongWay) return false;
        }
        return true;
    }

private:
    std::string_view text_;
    size_t i_ = 0;
    bool table_;
};

// --- the long way: normalization and folding from the same Unicode data ---------

constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kSCount = kLCount * kVCount * kTCount;

uint8_t Ccc(uint32_t cp) {
    using namespace foldtable;
    return static_cast<uint8_t>(Staged(kCccStage1, kCccStage2, kCccShift, cp));
}

// The text's code points; false where it is no UTF-8.
bool CodePoints(std::string_view text, std::u32string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint32_t cp = NextUtf8(text, i);
        if (cp == kNotUtf8) return false;
        out += static_cast<char32_t>(cp);
    }
    return true;
}

std::string Utf8Of(const std::u32string& cps) {
    std::string out;
    out.reserve(cps.size() * 2);
    for (char32_t cp : cps) AppendUtf8(out, cp);
    return out;
}

// Canonical decomposition: each code point's full decomposition, then the
// marks of each run in the order of their combining classes (a stable sort).
std::u32string Decomposed(const std::u32string& text) {
    using namespace foldtable;
    std::u32string out;
    out.reserve(text.size() * 2);
    for (char32_t cp : text) {
        if (cp >= kSBase && cp < kSBase + kSCount) {
            const uint32_t s = cp - kSBase;
            out += static_cast<char32_t>(kLBase + s / (kVCount * kTCount));
            out += static_cast<char32_t>(kVBase + (s % (kVCount * kTCount)) / kTCount);
            if (s % kTCount != 0) out += static_cast<char32_t>(kTBase + s % kTCount);
            continue;
        }
        const uint32_t e = Staged(kDecompositionStage1, kDecompositionStage2, kDecompositionShift, cp);
        if (e == 0) out += cp;
        else out.append(kDecompositionPool + kDecompositionOffsets[e - 1], kDecompositionPool + kDecompositionOffsets[e]);
    }
    for (size_t i = 1; i < out.size(); ++i) {
        const uint8_t c = Ccc(out[i]);
        if (c == 0) continue;
        for (size_t k = i; k > 0 && Ccc(out[k - 1]) > c; --k) std::swap(out[k - 1], out[k]);
    }
    return out;
}

// What the pair composes to, or 0.
char32_t Composite(char32_t first, char32_t second) {
    if (first >= kLBase && first < kLBase + kLCount && second >= kVBase && second < kVBase + kVCount)
        return kSBase + ((first - kLBase) * kVCount + (second - kVBase)) * kTCount;
    if (first >= kSBase && first < kSBase + kSCount && (first - kSBase) % kTCount == 0 && second > kTBase &&
        second < kTBase + kTCount)
        return first + (second - kTBase);
    const auto* begin = std::begin(foldtable::kCompositions);
    const auto* end = std::end(foldtable::kCompositions);
    const auto* it = std::lower_bound(begin, end, std::pair<char32_t, char32_t>(first, second),
                                      [](const foldtable::TComposition& c, const std::pair<char32_t, char32_t>& k) {
                                          return c.first < k.first || (c.first == k.first && c.second < k.second);
                                      });
    return it != end && it->first == first && it->second == second ? it->composite : 0;
}

// Canonical composition of a decomposed text: each code point joins the
// starter before it when nothing between them blocks it.
std::u32string Composed(const std::u32string& decomposed) {
    std::u32string out;
    out.reserve(decomposed.size());
    size_t starter = std::u32string::npos;
    uint8_t last = 0;  // the combining class of the last code point kept after the starter
    for (char32_t cp : decomposed) {
        const uint8_t c = Ccc(cp);
        if (starter != std::u32string::npos) {
            const bool adjacent = starter + 1 == out.size();
            if (adjacent || (last != 0 && last < c)) {
                if (const char32_t joined = Composite(out[starter], cp)) {
                    out[starter] = joined;
                    continue;
                }
            }
        }
        if (c == 0) starter = out.size();
        out += cp;
        last = c;
    }
    return out;
}

// The folding of a decomposed text, code point by code point.
std::u32string CaseFolded(const std::u32string& decomposed) {
    using namespace foldtable;
    std::u32string out;
    out.reserve(decomposed.size());
    for (char32_t cp : decomposed) {
        const uint32_t e = Staged(kCaseStage1, kCaseStage2, kCaseShift, cp);
        if (e == 0) out += cp;
        else out.append(kCasePool + kCaseOffsets[e - 1], kCasePool + kCaseOffsets[e]);
    }
    return out;
}

// The long way, for every text: decomposed, folded, composed again. A text
// that is no UTF-8 is kept as its bytes, ASCII letters folded.
std::string LongWayFold(std::string_view name) {
    std::u32string cps;
    if (AllAscii(name) || !CodePoints(name, cps)) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        return out;
    }
    return Utf8Of(Composed(Decomposed(CaseFolded(Decomposed(cps)))));
}

constexpr size_t kNoRoom = static_cast<size_t>(-1);

// The text folded and mapped into buf, in one pass from the table where it
// can (nearly every name); kNoRoom where it needs the long way or more room.
size_t FoldInto(std::string_view text, const TByteMap& map, char* buf, size_t room) {
    TFoldWay way = TFoldWay::Table;
    for (;;) {
        if (way == TFoldWay::LongWay) return kNoRoom;
        size_t n = 0;
        TFoldPieces pieces(text, way);
        const unsigned char* piece = nullptr;
        size_t size = 0;
        TFoldPieces::TStep step;
        while ((step = pieces.Next(piece, size)) == TFoldPieces::kPiece) {
            if (size > room - n) return kNoRoom;
            for (size_t i = 0; i < size; ++i) buf[n++] = static_cast<char>(map.to[piece[i]]);
        }
        if (step == TFoldPieces::kEnd) return n;
        way = FoldWayOf(text);  // it needs another way
    }
}

void AppendFolded(std::string& out, std::string_view text, const TByteMap& map) {
    // a short name is one append and no allocation
    char held[128];
    const size_t n = FoldInto(text, map, held, sizeof held);
    if (n != kNoRoom) {
        out.append(held, n);
        return;
    }
    const TFoldWay way = FoldWayOf(text);
    if (way == TFoldWay::LongWay) {
        const std::string folded = LongWayFold(text);
        for (char c : folded) out += static_cast<char>(map.to[static_cast<unsigned char>(c)]);
        return;
    }
    TFoldPieces pieces(text, way);
    const unsigned char* piece = nullptr;
    size_t size = 0;
    while (pieces.Next(piece, size) == TFoldPieces::kPiece)
        for (size_t i = 0; i < size; ++i) out += static_cast<char>(map.to[piece[i]]);
}

std::string Folded(std::string_view text, const TByteMap& map) {
    std::string out;
    AppendFolded(out, text, map);
    return out;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The order of the two texts folded and mapped, each folded the way FoldWayOf finds.
int CompareFoldedOneWay(std::string_view a, std::string_view b, const TByteMap& map) {
    const TFoldWay wa = FoldWayOf(a), wb = FoldWayOf(b);
    if (wa == TFoldWay::LongWay || wb == TFoldWay::LongWay) return Sign(Folded(a, map).compare(Folded(b, map)));
    TFoldPieces pa(a, wa), pb(b, wb);
    const unsigned char *x = nullptr, *y = nullptr;
    size_t nx = 0, ny = 0;
    for (;;) {
        if (nx == 0 && pa.Next(x, nx) == TFoldPieces::kEnd) return ny > 0 || pb.Next(y, ny) == TFoldPieces::kPiece ? -1 : 0;
        if (ny == 0 && pb.Next(y, ny) == TFoldPieces::kEnd) return 1;
        const size_t n = nx < ny ? nx : ny;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char u = map.to[x[i]], v = map.to[y[i]];
            if (u != v) return u < v ? -1 : 1;
        }
        x += n;
        y += n;
        nx -= n;
        ny -= n;
    }
}

// The order of the two texts folded and mapped (-1, 0, 1), in one pass
// where both fold from the table (nearly every name): built only where one of
// them needs normalization.
int CompareFolded(std::string_view a, std::string_view b, const TByteMap& map) {
    TFoldPieces pa(a, TFoldWay::Table), pb(b, TFoldWay::Table);
    const unsigned char *x = nullptr, *y = nullptr;
    size_t nx = 0, ny = 0;
    // an order found holds only where the rest of both texts folds from the table too
    const auto settled = [&](int order) { return pa.RestFromTable() && pb.RestFromTable() ? order : CompareFoldedOneWay(a, b, map); };
    for (;;) {
        if (nx == 0) {
            const auto step = pa.Next(x, nx);
            if (step == TFoldPieces::kOtherWay) return CompareFoldedOneWay(a, b, map);
            if (step == TFoldPieces::kEnd) {
                if (ny > 0) return settled(-1);
                const auto other = pb.Next(y, ny);
                return other == TFoldPieces::kEnd ? 0 : other == TFoldPieces::kPiece ? settled(-1) : CompareFoldedOneWay(a, b, map);
            }
        }
        if (ny == 0) {
            const auto step = pb.Next(y, ny);
            if (step == TFoldPieces::kOtherWay) return CompareFoldedOneWay(a, b, map);
            if (step == TFoldPieces::kEnd) return settled(1);
        }
        const size_t n = nx < ny ? nx : ny;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char u = map.to[x[i]], v = map.to[y[i]];
            if (u != v) return settled(u < v ? -1 : 1);
        }
        x += n;
        y += n;
        nx -= n;
        ny -= n;
    }
}

}  // namespace

std::string FoldName(std::string_view name) { return Folded(name, kNameMap); }

std::string FoldKey(std::string_view text) { return Folded(text, kKeyMap); }

size_t FoldKeyInto(std::string_view text, char* buf, size_t room) {
    const size_t n = FoldInto(text, kKeyMap, buf, room);
    return n == kNoRoom ? 0 : n;
}

int CompareFoldKeys(std::string_view a, std::string_view b) { return CompareFolded(a, b, kKeyMap); }

bool SameFileName(std::string_view a, std::string_view b) {
    return a == b || CompareFolded(a, b, kPathMap) == 0;
}

std::string Composed(std::string_view utf8) {
    std::u32string cps;
    if (AllAscii(utf8) || !CodePoints(utf8, cps)) return std::string(utf8);
    return Utf8Of(Composed(Decomposed(cps)));
}

namespace {

// Whether the code point joins the letter before it: a mark (combining, or a
// spacing vowel sign) or a Hangul vowel or final, which compose with what
// stands before them.
bool JoinsLetterBefore(uint32_t cp) {
    if (cp >= 0x1160 && cp <= 0x11FF) return true;
    return Ccc(cp) != 0 || QChar::isMark(static_cast<char32_t>(cp));
}

// The bytes of the code point at p, 1 for ASCII and for a byte that starts no UTF-8.
int CodePointBytes(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    if (*p < 0x80) {
        cp = *p;
        return 1;
    }
    size_t i = 0;
    cp = NextUtf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p)), i);
    return static_cast<int>(i);
}

// A code point of two UTF-8 bytes (U+0080 to U+07FF: the Latin letters with
// marks, Greek, Cyrillic) as a letter of its own folds: taken once from
// FoldName and the marks, not for each letter of a long text.
struct TSmallFold {
    uint8_t size = 0;          // the folding's bytes; 0: the letter goes the other way
    bool joins = false;        // it joins the letter before it
    bool oneCodePoint = true;  // no letter starts inside its folding
    char bytes[5] = {};
};
using TSmallFolds = std::array<TSmallFold, 0x800>;

const TSmallFolds& SmallFolds() {
    static const TSmallFolds table = [] {
        TSmallFolds t{};
        for (uint32_t cp = 0x80; cp < 0x800; ++cp) {
            TSmallFold& f = t[cp];
            f.joins = JoinsLetterBefore(cp);
            if (FoldEntry(cp) == foldtable::kLongWay) continue;
            std::string letter;
            AppendUtf8(letter, cp);
            const std::string folded = FoldName(letter);
            if (folded.size() > sizeof f.bytes) continue;
            f.size = static_cast<uint8_t>(folded.size());
            folded.copy(f.bytes, folded.size());
            for (size_t i = 1; i < folded.size(); ++i)
                if ((static_cast<unsigned char>(folded[i]) & 0xC0) != 0x80) f.oneCodePoint = false;
        }
        return t;
    }();
    return table;
}

// JoiningBytes for a code point of three or four bytes, or no UTF-8.
int LongJoiningBytes(const unsigned char* p, const unsigned char* end) {
    uint32_t cp = 0;
    const int n = CodePointBytes(p, end, cp);
    return cp != kNotUtf8 && JoinsLetterBefore(cp) ? n : 0;
}

// The bytes of the code point at p (below end) when it joins the letter before it; else 0.
inline int JoiningBytes(const unsigned char* p, const unsigned char* end, const TSmallFolds& small) {
    if (*p < 0x80) return 0;
    if (*p >= 0xC2 && *p < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80)
        return small[((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)].joins ? 2 : 0;
    return LongJoiningBytes(p, end);
}

// Eight ASCII bytes in lower case at once (each below 0x80).
uint64_t LowerAscii8(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    // the high bit of each byte: at or above "A", and above "Z" (no byte carries)
    const uint64_t fromA = x + kOnes * (0x80 - 'A'), pastZ = x + kOnes * (0x80 - 'Z' - 1);
    return x | (((fromA ^ pastZ) & kHigh) >> 2);
}

bool StartsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Room kept in the folded text past the bytes the rest of the text would
// take at one byte a byte: a letter of the quick ways folds into it.
constexpr size_t kSlack = 16;
// Text folded between two calls of the progress.
constexpr ptrdiff_t kProgressBytes = 16384;

}  // namespace

// Folds a text into a TFoldedText. The quick ways keep their places in
// locals, out of reach of the bytes they write; the letters of no quick way
// and the growth of the folded text go through calls.
class TFoldedText::TBuilder {
public:
    TBuilder(TFoldedText& into, std::string_view text)
        : into_(into), begin_(reinterpret_cast<const unsigned char*>(text.data())), end_(begin_ + text.size()) {}

    void Run(const std::function<void()>& progress) {
        KV_CHECK(end_ - begin_ <= UINT32_MAX / 4);  // a folded letter takes at most three times its bytes
        const TSmallFolds& small = SmallFolds();
        const unsigned char* const end = end_;
        into_.folded_.resize(static_cast<size_t>(end - begin_) + kSlack);
        char* out = into_.folded_.data();
        size_t n = 0;
        TAt at{begin_, 0};
        const auto other = [&](const unsigned char* p, size_t written) {
            at = Other({p, written});
            out = into_.folded_.data();
        };
        for (const unsigned char* p = begin_; p < end;) {
            const unsigned char* stop = end - p > kProgressBytes ? p + kProgressBytes : end;
            while (p < stop) {
                if (*p < 0x80) {
                    // ASCII, eight bytes at a time: each its own letter; a
                    // letter of two bytes between ASCII ones (German and
                    // Czech words) folds on the way
                    for (uint64_t x = 0; stop - p >= 8;) {
                        std::memcpy(&x, p, 8);
                        const uint64_t high = x & 0x8080808080808080ull;
                        // the bytes from the first that is no ASCII on are written over by what follows
                        x = LowerAscii8(x & ~0x8080808080808080ull);
                        std::memcpy(out + n, &x, 8);
                        if (high == 0) {
                            p += 8;
                            n += 8;
                            continue;
                        }
                        const size_t ascii = static_cast<size_t>(std::countr_zero(high)) / 8;
                        p += ascii;
                        n += ascii;
                        if (!(p[0] < 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && p[2] < 0x80)) break;
                        const TSmallFold& f = small[((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
                        if (p[0] < 0xC2 || f.size != 2 || f.joins) break;
                        std::memcpy(out + n, f.bytes, sizeof f.bytes);
                        if (!f.oneCodePoint) Flips(f, n);
                        p += 2;
                        n += 2;
                    }
                    for (; p < stop && *p < 0x80; ++p) out[n++] = static_cast<char>(kNameMap.to[*p]);
                    // the last letter of the run takes the marks that join it
                    if (p < end && *p >= 0x80 && JoiningBytes(p, end, small) > 0) {
                        other(p - 1, n - 1);
                        p = at.p;
                        n = at.n;
                    }
                    continue;
                }
                // letters of two bytes that fold from the small table (Cyrillic
                // words, Czech and German letters), one after the other
                for (;;) {
                    if (!(p[0] >= 0xC2 && p[0] < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80)) {
                        other(p, n);
                        p = at.p;
                        n = at.n;
                        break;
                    }
                    const TSmallFold& f = small[((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu)];
                    const unsigned char* next = p + 2;
                    const bool twoBytes = end - next >= 2 && next[0] >= 0xC2 && next[0] < 0xE0 &&
                                          (next[1] & 0xC0) == 0x80;
                    const bool joined = next < end && *next >= 0x80 &&
                                        (twoBytes ? small[((next[0] & 0x1Fu) << 6) | (next[1] & 0x3Fu)].joins
                                                  : LongJoiningBytes(next, end) > 0);
                    if (f.size == 0 || joined) {
                        other(p, n);
                        p = at.p;
                        n = at.n;
                        break;
                    }
                    std::memcpy(out + n, f.bytes, sizeof f.bytes);
                    if (!f.oneCodePoint) Flips(f, n);
                    n += f.size;
                    p = next;
                    if (f.size != 2) {
                        Shift(p, n);
                        Room(p, n);
                        out = into_.folded_.data();
                    }
                    if (!twoBytes || p >= stop) break;
                }
            }
            if (progress && p < end) progress();
        }
        into_.folded_.resize(n);
        if (!flips_.empty()) {
            into_.flips_.assign(n / 64 + 1, 0);
            for (const uint32_t f : flips_) into_.flips_[f / 64] |= uint64_t{1} << (f % 64);
        }
    }

private:
    struct TAt {
        const unsigned char* p;
        size_t n;  // bytes of the folded text
    };

    // Room in the folded text for the rest of the text at a byte a byte, the slack and `more`.
    void Room(const unsigned char* p, size_t n, size_t more = 0) {
        std::string& folded = into_.folded_;
        const size_t need = n + more + static_cast<size_t>(end_ - p) + kSlack;
        if (need > folded.size()) folded.resize(std::max(need, folded.size() * 2));
    }

    // The text and the folded text run alike from the letter ending at p on.
    void Shift(const unsigned char* p, size_t n) {
        into_.shifts_.push_back({static_cast<uint32_t>(p - begin_), static_cast<uint32_t>(n)});
    }

    // The code points after the first of a table folding written at n: no letter starts there.
    void Flips(const TSmallFold& f, size_t n) {
        for (size_t i = 1; i < f.size; ++i)
            if (StartsCodePoint(f.bytes[i])) flips_.push_back(static_cast<uint32_t>(n + i));
    }

    // A letter of no quick way at `at`, as FoldLetters takes it: a code point
    // and the marks that join it, folded by FoldName.
    TAt Other(TAt at) {
        const TSmallFolds& small = SmallFolds();
        const unsigned char* letter = at.p;
        const unsigned char* p = letter;
        uint32_t cp = 0;
        p += CodePointBytes(p, end_, cp);
        const unsigned char* marks = p;
        for (int k = 0; p < end_ && (k = JoiningBytes(p, end_, small)) > 0;) p += k;
        other_.clear();
        if (p - letter == 1)
            other_ += static_cast<char>(kNameMap.to[*letter]);
        else
            AppendFolded(other_,
                         std::string_view(reinterpret_cast<const char*>(letter), static_cast<size_t>(p - letter)),
                         kNameMap);
        KV_CHECK(!other_.empty());
        Room(p, at.n, other_.size());
        for (size_t i = 0; i < other_.size(); ++i)
            if (StartsCodePoint(other_[i]) != (i == 0)) flips_.push_back(static_cast<uint32_t>(at.n + i));
        other_.copy(into_.folded_.data() + at.n, other_.size());
        const size_t n = at.n + other_.size();
        if (other_.size() != static_cast<size_t>(p - letter)) Shift(p, n);
        if (p != marks || cp == kNotUtf8 || FoldEntry(cp) == foldtable::kLongWay)
            into_.unlike_.push_back(static_cast<uint32_t>(letter - begin_));
        return {p, n};
    }

    TFoldedText& into_;
    const unsigned char* const begin_;
    const unsigned char* const end_;
    std::vector<uint32_t> flips_;  // as they come, made a bitset at the end
    std::string other_;
};

namespace {
// The room of the last long folded text, kept by the thread for the next: a
// macro that replaces in a loop would else take the pages of a copy of its
// text from the system and give them back each time, which on a busy
// machine costs more than the folding.
thread_local std::string t_spareRoom;
constexpr size_t kSpareRoomFrom = 4096, kSpareRoomMax = size_t{1} << 20;
}  // namespace

TFoldedText::TFoldedText(std::string_view text, const std::function<void()>& progress) {
    if (text.size() >= kSpareRoomFrom) folded_.swap(t_spareRoom);
    TBuilder(*this, text).Run(progress);
}

TFoldedText::~TFoldedText() {
    if (folded_.capacity() >= kSpareRoomFrom && folded_.capacity() <= kSpareRoomMax &&
        folded_.capacity() > t_spareRoom.capacity())
        t_spareRoom.swap(folded_);
}

bool TFoldedText::LetterStartsAt(size_t at) const {
    if (at >= folded_.size()) return at == folded_.size();
    const bool flipped = !flips_.empty() && (flips_[at / 64] >> (at % 64) & 1) != 0;
    return StartsCodePoint(folded_[at]) != flipped;
}

size_t TFoldedText::TextAt(size_t at) const {
    const auto it = std::upper_bound(shifts_.begin(), shifts_.end(), at,
                                     [](size_t v, const TShift& s) { return v < s.folded; });
    if (it == shifts_.begin()) return at;
    return std::prev(it)->text + (at - std::prev(it)->folded);
}

size_t TFoldedText::FoldedFrom(size_t at) const {
    const auto it = std::upper_bound(shifts_.begin(), shifts_.end(), at,
                                     [](size_t v, const TShift& s) { return v < s.text; });
    size_t folded = it == shifts_.begin() ? at : std::prev(it)->folded + (at - std::prev(it)->text);
    // inside a letter folded shorter than it is, the next letter
    if (it != shifts_.end()) folded = std::min<size_t>(folded, it->folded);
    return folded;
}

bool TFoldedText::FoldsAsOne(size_t from, size_t to) const {
    const auto it = std::lower_bound(unlike_.begin(), unlike_.end(), static_cast<uint32_t>(from));
    return it == unlike_.end() || *it >= to;
}

TFoldedLetters FoldLetters(std::string_view text, const std::function<void()>& progress) {
    const TFoldedText folded(text, progress);
    TFoldedLetters out;
    out.Folded = folded.Folded();
    for (size_t at = 0; at <= out.Folded.size(); ++at) {
        if (!folded.LetterStartsAt(at)) continue;
        out.TextAt.push_back(static_cast<uint32_t>(folded.TextAt(at)));
        out.FoldedAt.push_back(static_cast<uint32_t>(at));
    }
    return out;
}

namespace {
// For each ASCII byte the first bytes of the code points whose folding holds
// it. A letter's marks bring no ASCII byte into its folding (they compose
// with a letter or stay marks), so the folding of each code point alone says
// which bytes a text's folding may hold.
struct TFoldSources {
    std::array<std::array<uint64_t, 4>, 128> leads{};
    std::array<uint8_t, 128> count{};  // bytes in each set
};

const TFoldSources& FoldSources() {
    static const TFoldSources sources = [] {
        TFoldSources s;
        const auto mark = [&](unsigned char x, unsigned char byte) {
            s.leads[x][byte / 64] |= uint64_t{1} << (byte % 64);
        };
        std::string bytes;
        for (uint32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
            if (cp == 0xD800) cp = 0xE000;
            if (cp == kSBase) cp = kSBase + kSCount;  // Hangul syllables fold to themselves
            const uint16_t e = FoldEntry(cp);
            if (e == 0) continue;
            bytes.clear();
            AppendUtf8(bytes, cp);
            const auto lead = static_cast<unsigned char>(bytes[0]);
            if (e == foldtable::kLongWay) {
                for (const char c : FoldName(bytes))
                    if (static_cast<unsigned char>(c) < 0x80) mark(static_cast<unsigned char>(c), lead);
                continue;
            }
            for (uint16_t i = foldtable::kOffsets[e - 1]; i < foldtable::kOffsets[e]; ++i)
                if (foldtable::kPool[i] < 0x80) mark(foldtable::kPool[i], lead);
        }
        for (unsigned x = 0; x < 128; ++x) {
            for (unsigned r = 0; r < 128; ++r)
                if (r == x || kNameMap.to[r] == x) mark(static_cast<unsigned char>(x), static_cast<unsigned char>(r));
            int n = 0;
            for (const uint64_t w : s.leads[x]) n += std::popcount(w);
            s.count[x] = static_cast<uint8_t>(n);
        }
        return s;
    }();
    return sources;
}

// Bytes looked for side by side; more are no quick search.
constexpr int kQuickSources = 6;
}  // namespace

size_t FindFoldSource(std::string_view text, size_t from, unsigned char x) {
    if (from >= text.size()) return std::string_view::npos;
    if (x >= 0x80) return from;
    const TFoldSources& sources = FoldSources();
    if (sources.count[x] > kQuickSources) return from;
    std::array<unsigned char, kQuickSources> wanted{};
    int n = 0;
    for (unsigned b = 0; b < 256 && n < kQuickSources; ++b)
        if (sources.leads[x][b / 64] >> (b % 64) & 1) wanted[size_t(n++)] = static_cast<unsigned char>(b);
    for (int i = n; i < kQuickSources; ++i) wanted[size_t(i)] = wanted[0];
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = from;
#if defined(__SSE2__)
    // sixteen bytes at a time, each compared with every byte looked for
    __m128i want[kQuickSources];
    for (int k = 0; k < kQuickSources; ++k) want[k] = _mm_set1_epi8(static_cast<char>(wanted[k]));
    for (; text.size() - i >= 16; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i hit = _mm_cmpeq_epi8(block, want[0]);
        for (int k = 1; k < kQuickSources; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(block, want[k]));
        if (const int bits = _mm_movemask_epi8(hit); bits != 0)
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(bits)));
    }
#endif
    for (; i < text.size(); ++i)
        if (std::find(wanted.begin(), wanted.end(), p[i]) != wanted.end()) return i;
    return std::string_view::npos;
}

namespace detail {
std::string FoldNameLongWay(std::string_view name) { return LongWayFold(name); }
}  // namespace detail

}  // namespace kv
