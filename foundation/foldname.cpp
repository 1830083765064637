#include "foundation/foldname.h"

#include <QByteArray>
#include <QString>

#include <array>

#include "foundation/foldtable.inc"
#include "foundation/sysutils.h"

namespace kv {

namespace {

// How a text folds. Most names need no normalization: each code point folds
// on its own, from the table, without Qt and without building strings.
enum class TFoldWay {
    Bytes,    // ASCII, or no UTF-8 as Qt reads it: the bytes, ASCII letters folded
    Table,    // each code point from the table
    LongWay,  // combining marks or letters that compose: Qt's normalization
};

uint16_t FoldEntry(uint32_t cp) {
    using namespace foldtable;
    constexpr uint32_t kLow = (1u << kShift) - 1;
    return kStage2[(static_cast<uint32_t>(kStage1[cp >> kShift]) << kShift) | (cp & kLow)];
}

// The code point at p as Qt reads UTF-8: its length in bytes, 0 where the
// bytes are no UTF-8 (overlong, a surrogate, above U+10FFFF, cut short).
int DecodeUtf8(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    const unsigned char c = p[0];
    const auto cont = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (c < 0xC2) return 0;  // ASCII is the caller's; a continuation byte or an overlong lead
    if (c < 0xE0) {
        if (!cont(1)) return 0;
        cp = (uint32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        if (!cont(1) || !cont(2)) return 0;
        cp = (uint32_t(c & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return cp < 0x800 || (cp >= 0xD800 && cp < 0xE000) ? 0 : 3;
    }
    if (c < 0xF5) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        cp = (uint32_t(c & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return cp < 0x10000 || cp > 0x10FFFF ? 0 : 4;
    }
    return 0;
}

bool StartsWithBom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

TFoldWay FoldWayOf(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // Qt drops a leading byte order mark, so such a text does not read back
    if (StartsWithBom(text)) return TFoldWay::Bytes;
    TFoldWay way = TFoldWay::Bytes;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        uint32_t cp = 0;
        const int n = DecodeUtf8(p, end, cp);
        if (n == 0) return TFoldWay::Bytes;
        // Qt's way checks the rest is UTF-8 itself
        if (FoldEntry(cp) == foldtable::kLongWay) return TFoldWay::LongWay;
        way = TFoldWay::Table;
        p += n;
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

    TFoldPieces(std::string_view text, TFoldWay way)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), table_(way == TFoldWay::Table) {}

    TStep Next(const unsigned char*& piece, size_t& size) {
        if (p_ == end_) return kEnd;
        if (!table_) {
            piece = p_;
            size = static_cast<size_t>(end_ - p_);
            p_ = end_;
            return kPiece;
        }
        const unsigned char* start = p_;
        while (p_ < end_) {
            if (*p_ < 0x80) {
                ++p_;
                continue;
            }
            uint32_t cp = 0;
            const int n = DecodeUtf8(p_, end_, cp);
            const uint16_t e = n == 0 ? foldtable::kLongWay : FoldEntry(cp);
            if (e == 0) {
                p_ += n;
                continue;
            }
            if (p_ != start) break;  // the run first
            if (e == foldtable::kLongWay) return kOtherWay;
            piece = foldtable::kPool + foldtable::kOffsets[e - 1];
            size = static_cast<size_t>(foldtable::kOffsets[e] - foldtable::kOffsets[e - 1]);
            p_ += n;
            return kPiece;
        }
        piece = start;
        size = static_cast<size_t>(p_ - start);
        return kPiece;
    }

    // Whether the rest of the text folds from the table.
    bool RestFromTable() const {
        for (const unsigned char* p = p_; p < end_;) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            uint32_t cp = 0;
            const int n = DecodeUtf8(p, end_, cp);
            if (n == 0 || FoldEntry(cp) == foldtable::kLongWay) return false;
            p += n;
        }
        return true;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    bool table_;
};

// The long way: Qt's normalization and case tables, for every text. A text
// that is no UTF-8 is kept as its bytes, ASCII letters folded.
std::string LongWayFold(std::string_view name) {
    std::string out(name);
    bool ascii = true;
    for (char& c : out) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) ascii = false;
        else if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + ('a' - 'A'));
    }
    if (ascii) return out;
    const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QByteArray back = text.toUtf8();
    if (std::string_view(back.constData(), static_cast<size_t>(back.size())) != name) return out;  // not UTF-8
    // Full folding: the full upper case ("ß" is "SS", "ﬁ" is "FI") folded
    // again; the dotless i keeps its own letter, as full folding has it.
    QString folded;
    folded.reserve(text.size());
    QString run;
    auto flush = [&] {
        // "ẞ" folds to "ß" only, which a second round makes "ss"
        for (int round = 0; round < 2; ++round) run = run.toUpper().toCaseFolded();
        folded += run;
        run.clear();
    };
    for (QChar ch : text.normalized(QString::NormalizationForm_D)) {
        if (ch == QChar(0x0131)) {
            flush();
            folded += ch;
        } else {
            run += ch;
        }
    }
    flush();
    return folded.normalized(QString::NormalizationForm_C).toStdString();
}

constexpr size_t kNoRoom = static_cast<size_t>(-1);

// The text folded and mapped into buf, in one pass from the table where it
// can (nearly every name); kNoRoom where it needs the long way or more room.
size_t FoldInto(std::string_view text, const TByteMap& map, char* buf, size_t room) {
    TFoldWay way = StartsWithBom(text) ? TFoldWay::Bytes : TFoldWay::Table;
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
    if (StartsWithBom(a) || StartsWithBom(b)) return CompareFoldedOneWay(a, b, map);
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

namespace {

// Whether the code point joins the letter before it: a mark (combining, or a
// spacing vowel sign) or a Hangul vowel or final, which compose with what
// stands before them.
bool JoinsLetterBefore(uint32_t cp) {
    if (cp >= 0x1160 && cp <= 0x11FF) return true;
    const char32_t c = static_cast<char32_t>(cp);
    return QChar::combiningClass(c) != 0 || QChar::isMark(c);
}

// The bytes of the code point at p, 1 for ASCII and for a byte that starts no UTF-8.
int CodePointBytes(const unsigned char* p, const unsigned char* end, uint32_t& cp) {
    if (*p < 0x80) {
        cp = *p;
        return 1;
    }
    const int n = DecodeUtf8(p, end, cp);
    if (n == 0) cp = 0xFFFFFFFF;
    return n == 0 ? 1 : n;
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
            if (next == 0xFFFFFFFF || next < 0x80 || !JoinsLetterBefore(next)) break;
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
