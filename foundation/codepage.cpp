#include "foundation/codepage.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <array>
#include <cctype>
#include <atomic>
#include <vector>

#include "foundation/msgtext.h"

namespace kv {

namespace {

std::atomic<TCodePage> g_WrittenCodePage{TCodePage::Windows1252};

// Windows-1252 bytes 0x80..0x9F as Unicode code points (0 = undefined).
const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Windows-1250 bytes 0x80..0xFF as Unicode code points (0 = undefined).
const uint16_t kCp1250High[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// A code page both ways: the code point of each byte (a byte without a
// letter keeps its number, so that it goes back unchanged), and the byte of
// each code point below 0x10000 (-1: none).
struct TCodePageTable {
    std::array<uint32_t, 256> toUnicode{};
    std::vector<int16_t> toByte = std::vector<int16_t>(0x10000, -1);
    explicit TCodePageTable(TCodePage page) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t cp = b;
            if (page == TCodePage::Windows1252 && b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) cp = kCp1252High[b - 0x80];
            if (page == TCodePage::Windows1250 && b >= 0x80 && kCp1250High[b - 0x80]) cp = kCp1250High[b - 0x80];
            toUnicode[b] = cp;
            toByte[cp] = static_cast<int16_t>(b);
        }
    }
};

const TCodePageTable& Table(TCodePage page) {
    static const TCodePageTable w1252(TCodePage::Windows1252), w1250(TCodePage::Windows1250);
    return page == TCodePage::Windows1250 ? w1250 : w1252;
}

bool IsAsciiText(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The code point at s[i] (stepping past it), or none where the bytes are no
// well-formed UTF-8 (one byte stepped).
std::optional<uint32_t> NextCodePoint(std::string_view s, size_t& i) {
    const size_t start = i;
    const uint32_t cp = NextUtf8(s, i);
    const size_t len = i - start;
    const size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (cp == 0xFFFFFFFF || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || len != shortest) {
        i = start + 1;
        return std::nullopt;
    }
    return cp;
}

// DXF: "\U+XXXX" for a letter the drawing's code page lacks, a letter above
// U+FFFF as its two UTF-16 halves; a backslash that would read as such an
// escape is itself written as one.
bool StartsEscape(std::string_view s, size_t at) {
    if (at + 7 > s.size() || s[at] != '\\' || s[at + 1] != 'U' || s[at + 2] != '+') return false;
    for (size_t k = 3; k < 7; ++k)
        if (!std::isxdigit(static_cast<unsigned char>(s[at + k]))) return false;
    return true;
}

void AppendEscape(std::string& out, uint32_t cp) {
    auto put = [&out](uint32_t unit) { out += "\\U+" + IntToHex(unit, 4); };
    if (cp < 0x10000) {
        put(cp);
    } else {
        put(0xD800 + ((cp - 0x10000) >> 10));
        put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
}

std::string DecodeEscapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    auto unitAt = [&s](size_t at) { return static_cast<uint32_t>(std::stoul(std::string(s.substr(at + 3, 4)), nullptr, 16)); };
    for (size_t i = 0; i < s.size();) {
        if (!StartsEscape(s, i)) {
            out += s[i++];
            continue;
        }
        uint32_t cp = unitAt(i);
        size_t len = 7;
        if (cp >= 0xD800 && cp < 0xDC00 && StartsEscape(s, i + 7)) {
            const uint32_t low = unitAt(i + 7);
            if (low >= 0xDC00 && low < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                len = 14;
            }
        }
        if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) {  // no letter: kept as it stands
            out += s[i++];
            continue;
        }
        AppendUtf8(out, cp);
        i += len;
    }
    return out;
}

std::string BytesAsLetters(std::string_view bytes) {
    std::string out;
    for (char c : bytes) out += (out.empty() ? "0x" : " 0x") + IntToHex(static_cast<unsigned char>(c), 2);
    return out;
}

// The rule table: the one place that says how each kind stores its text.
constexpr TTextRule kRules[] = {
    {TTextKind::PanelString, "panel file string", TCodePageOf::Windows1252, TBeyondCodePage::Utf8Field},
    {TTextKind::TextFile, "text file", TCodePageOf::Windows1252, TBeyondCodePage::Utf8File},
    {TTextKind::IniFile, "INI file", TCodePageOf::Windows1252, TBeyondCodePage::Utf8File},
    {TTextKind::LanguageText, "language texts", TCodePageOf::Language, TBeyondCodePage::ReadOnly},
    {TTextKind::ErrorLog, "error log line", TCodePageOf::Station, TBeyondCodePage::Utf8Field},
    {TTextKind::ProductionLog, "production log line", TCodePageOf::Windows1252, TBeyondCodePage::Utf8Field},
    {TTextKind::NcProgram, "NC program", TCodePageOf::Station, TBeyondCodePage::Refused},
    {TTextKind::DxfFile, "DXF text", TCodePageOf::Windows1252, TBeyondCodePage::DxfEscape},
    {TTextKind::SerialDevice, "serial device", TCodePageOf::Windows1252, TBeyondCodePage::Refused},
    {TTextKind::ControlText, "control text", TCodePageOf::Language, TBeyondCodePage::ReadOnly},
    {TTextKind::FontCode, "font code", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly},
    {TTextKind::ScriptChar, "script character", TCodePageOf::Windows1252, TBeyondCodePage::Refused},
    {TTextKind::ArchiveName, "archive entry name", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly},
    {TTextKind::ImportText, "imported file", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly},
    {TTextKind::PanelRecordField, "old panel record field", TCodePageOf::Windows1252, TBeyondCodePage::Refused},
};

}  // namespace

TCodePage LanguageCodePage(std::string_view languageOrCode) {
    // the name of the options and files, and the control's code of it
    for (const char* czech : {"Ceska", "CZ"})
        if (SameText(languageOrCode, czech)) return TCodePage::Windows1250;
    return TCodePage::Windows1252;
}

TCodePage WrittenTextCodePage() { return g_WrittenCodePage.load(std::memory_order_relaxed); }

void SetWrittenTextLanguage(std::string_view language) {
    g_WrittenCodePage.store(LanguageCodePage(language), std::memory_order_relaxed);
}

const TTextRule& TextRule(TTextKind kind) {
    for (const TTextRule& r : kRules)
        if (r.Kind == kind) return r;
    throw EAssertionFailed("codepage.cpp", __LINE__, "a text kind without a rule");
}

ETextNotStorable::ETextNotStorable(TTextPlace place, std::string letters)
    : EWriteError(place.Field.empty()
                      ? FormatStringOr("file_%s_cannot_hold_%s", "%s cannot hold the letters %s; nothing was written",
                                       {place.File, letters})
                      : FormatStringOr("file_%s_cannot_hold_%s_of_%s",
                                       "%s cannot hold the letters %s (%s); nothing was written",
                                       {place.File, letters, place.Field})),
      place_(std::move(place)),
      letters_(std::move(letters)) {}

TTextCoding::TTextCoding(TTextKind kind) : kind_(kind), codePage_(TCodePage::Windows1252) {
    if (Rule().CodePage == TCodePageOf::Station) codePage_ = WrittenTextCodePage();
}

TTextCoding::TTextCoding(TTextKind kind, TCodePage codePage) : kind_(kind), codePage_(codePage) {}

std::optional<std::string> TTextCoding::InCodePage(std::string_view utf8) const {
    if (IsAsciiText(utf8)) return std::string(utf8);
    const TCodePageTable& t = Table(codePage_);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const std::optional<uint32_t> cp = NextCodePoint(utf8, i);
        if (!cp || *cp >= 0x10000 || t.toByte[*cp] < 0) return std::nullopt;
        out += static_cast<char>(t.toByte[*cp]);
    }
    return out;
}

std::string TTextCoding::FromCodePage(std::string_view bytes) const {
    if (IsAsciiText(bytes)) return std::string(bytes);
    const TCodePageTable& t = Table(codePage_);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (char c : bytes) AppendUtf8(out, t.toUnicode[static_cast<unsigned char>(c)]);
    return out;
}

std::string TTextCoding::LettersBeyond(std::string_view utf8) const {
    if (InCodePage(utf8)) return std::string();
    // bytes that are no UTF-8 are named by their numbers
    if (!IsValidUtf8(utf8)) {
        std::string bad;
        for (size_t i = 0; i < utf8.size();) {
            const size_t at = i;
            if (!NextCodePoint(utf8, i)) bad += utf8[at];
        }
        return BytesAsLetters(bad);
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    std::vector<std::string> seen;
    std::string out;
    constexpr size_t kMaxNamed = 12;
    qsizetype from = 0;
    while (letters.toNextBoundary() >= 0) {
        const qsizetype to = letters.position();
        const std::string letter = text.mid(from, to - from).toStdString();
        from = to;
        if (InCodePage(letter)) continue;
        bool known = false;
        for (const std::string& s : seen) known = known || s == letter;
        if (known) continue;
        if (seen.size() == kMaxNamed) {
            out += ", ...";
            break;
        }
        seen.push_back(letter);
        out += (out.empty() ? "" : ", ") + letter;
    }
    return out;
}

std::string TTextCoding::EncodeField(std::string_view utf8, const TTextPlace& where) const {
    const TBeyondCodePage beyond = Rule().Beyond;
    if (beyond == TBeyondCodePage::DxfEscape) {
        std::string out;
        out.reserve(utf8.size());
        const TCodePageTable& t = Table(codePage_);
        for (size_t i = 0; i < utf8.size();) {
            const size_t at = i;
            const std::optional<uint32_t> cp = NextCodePoint(utf8, i);
            if (!cp) {  // a byte that is no UTF-8 stays the byte it is
                out += utf8[at];
                continue;
            }
            if (*cp == '\\' && StartsEscape(utf8, at)) AppendEscape(out, '\\');
            else if (*cp < 0x10000 && t.toByte[*cp] >= 0) out += static_cast<char>(t.toByte[*cp]);
            else AppendEscape(out, *cp);
        }
        return out;
    }
    if (std::optional<std::string> bytes = InCodePage(utf8)) {
        // a text whose bytes would read as the mark is written marked
        if (beyond != TBeyondCodePage::Utf8Field || !StartsWithUtf8Mark(*bytes)) return *std::move(bytes);
    }
    switch (beyond) {
    case TBeyondCodePage::Utf8Field:
    case TBeyondCodePage::Utf8File: return std::string(kUtf8Mark) + std::string(utf8);
    case TBeyondCodePage::Refused: throw ETextNotStorable(where, LettersBeyond(utf8));
    default: throw EWriteError(std::string("The program does not write a ") + Rule().Name);
    }
}

std::string TTextCoding::DecodeField(std::string_view bytes) const {
    if (Rule().Beyond == TBeyondCodePage::DxfEscape) return DecodeField(bytes, false);
    // an archive's name in UTF-8 (flagged or not) is read as it is
    if (kind_ == TTextKind::ArchiveName && IsValidUtf8(bytes)) return std::string(bytes);
    // marked and UTF-8 after the mark; an older string that merely starts
    // with those bytes reads in the code page, as it was written
    if (Rule().Beyond == TBeyondCodePage::Utf8Field && StartsWithUtf8Mark(bytes) &&
        IsValidUtf8(bytes.substr(kUtf8Mark.size())))
        return std::string(bytes.substr(kUtf8Mark.size()));
    return FromCodePage(bytes);
}

std::string TTextCoding::DecodeField(std::string_view bytes, bool utf8) const {
    std::string s = IsAsciiText(bytes) || (utf8 && IsValidUtf8(bytes)) ? std::string(bytes) : FromCodePage(bytes);
    if (Rule().Beyond == TBeyondCodePage::DxfEscape && s.find("\\U+") != std::string::npos) s = DecodeEscapes(s);
    return s;
}

std::string TTextCoding::EncodeFile(std::string_view utf8, const std::string& fileName) const {
    if (std::optional<std::string> bytes = InCodePage(utf8))
        if (!StartsWithUtf8Mark(*bytes)) return *std::move(bytes);
    if (Rule().Beyond != TBeyondCodePage::Refused) return std::string(kUtf8Mark) + std::string(utf8);
    // the first line with letters the file cannot hold
    int line = 1;
    for (size_t at = 0; at <= utf8.size(); ++line) {
        size_t end = utf8.find('\n', at);
        if (end == std::string_view::npos) end = utf8.size();
        const std::string_view text = utf8.substr(at, end - at);
        if (!InCodePage(text) || (line == 1 && StartsWithUtf8Mark(*InCodePage(text))))
            throw ETextNotStorable({fileName, FormatStringOr("line_%d", "line %d", {line})}, LettersBeyond(text));
        at = end + 1;
    }
    throw ETextNotStorable({fileName, {}}, LettersBeyond(utf8));
}

std::string TTextCoding::DecodeFile(std::string_view bytes) const {
    if (StartsWithUtf8Mark(bytes)) {
        bytes.remove_prefix(kUtf8Mark.size());
        if (IsValidUtf8(bytes)) return std::string(bytes);
    }
    return FromCodePage(bytes);
}

std::string TTextCoding::DecodeLines(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = bytes.size();
        out += DecodeField(bytes.substr(at, end - at));
        at = end;
        while (at < bytes.size() && (bytes[at] == '\r' || bytes[at] == '\n')) out += bytes[at++];
    }
    return out;
}

bool StartsWithUtf8Mark(std::string_view bytes) { return bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark; }

namespace {

// The byte ends of the text's whole letters, after each letter in turn, until
// stop(end, letters so far) says no more.
template <class Stop>
size_t LettersEnd(std::string_view utf8, Stop stop) {
    if (IsAsciiText(utf8)) {
        size_t n = 0;
        while (n < utf8.size() && !stop(n + 1, n + 1, n + 1)) ++n;
        return n;
    }
    if (!IsValidUtf8(utf8)) {
        // no letters to find: whole code points
        size_t end = 0, count = 0, units = 0;
        for (size_t i = 0; i < utf8.size();) {
            const std::optional<uint32_t> cp = NextCodePoint(utf8, i);
            units += cp && *cp >= 0x10000 ? 2 : 1;
            if (stop(i, ++count, units)) break;
            end = i;
        }
        return end;
    }
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    size_t end = 0, count = 0;
    qsizetype from = 0;
    while (letters.toNextBoundary() >= 0) {
        const qsizetype to = letters.position();
        const size_t bytes = end + static_cast<size_t>(text.mid(from, to - from).toUtf8().size());
        if (stop(bytes, ++count, static_cast<size_t>(to))) break;
        end = bytes;
        from = to;
    }
    return end;
}

}  // namespace

std::string LeftLetters(std::string_view utf8, size_t n) {
    return std::string(utf8.substr(0, LettersEnd(utf8, [n](size_t, size_t count, size_t) { return count > n; })));
}

std::string LeftLettersInUtf16(std::string_view utf8, size_t maxUnits) {
    return std::string(
        utf8.substr(0, LettersEnd(utf8, [maxUnits](size_t, size_t, size_t units) { return units > maxUnits; })));
}

}  // namespace kv
