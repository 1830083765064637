#include "foundation/foldname.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <utility>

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

}  // namespace

TFoldedLetters FoldLetters(std::string_view text, const std::function<void()>& progress) {
    TFoldedLetters out;
    KV_CHECK(text.size() <= UINT32_MAX / 4);  // a folded letter takes at most three times its bytes
    out.Folded.reserve(text.size());
    // a letter is at least a byte: one allocation each, not a chain of them
    out.TextAt.reserve(text.size() + 1);
    out.FoldedAt.reserve(text.size() + 1);
    const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = begin + text.size();
    size_t count = 0;
    for (const unsigned char* p = begin; p < end;) {
        const unsigned char* letter = p;
        uint32_t cp = 0;
        p += CodePointBytes(p, end, cp);
        for (uint32_t next = 0; p < end;) {
            const int n = CodePointBytes(p, end, next);
            if (next == kNotUtf8 || next < 0x80 || !JoinsLetterBefore(next)) break;
            p += n;
        }
        out.TextAt.push_back(static_cast<uint32_t>(letter - begin));
        out.FoldedAt.push_back(static_cast<uint32_t>(out.Folded.size()));
        if (p - letter == 1) out.Folded += static_cast<char>(kNameMap.to[*letter]);
        else AppendFolded(out.Folded, std::string_view(reinterpret_cast<const char*>(letter), static_cast<size_t>(p - letter)), kNameMap);
        if (progress && ++count % 4096 == 0) progress();
    }
    out.TextAt.push_back(static_cast<uint32_t>(text.size()));
    out.FoldedAt.push_back(static_cast<uint32_t>(out.Folded.size()));
    return out;
}

namespace detail {
std::string FoldNameLongWay(std::string_view name) { return LongWayFold(name); }
}  // namespace detail

}  // namespace kv
