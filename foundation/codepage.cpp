#include "foundation/codepage.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "foundation/msgtext.h"

namespace kv {

namespace {

std::atomic<TCodePage> g_InstallationCodePage{TCodePage::Windows1252};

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
// letter keeps its number, so that it goes back unchanged) with its UTF-8,
// and the byte of each code point below 0x10000 (-1: none).
struct TCodePageTable {
    std::array<uint32_t, 256> toUnicode{};
    std::array<std::array<char, 4>, 256> utf8{};  // the bytes, their count last
    std::vector<int16_t> toByte = std::vector<int16_t>(0x10000, -1);
    explicit TCodePageTable(TCodePage page) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t cp = b;
            if (page == TCodePage::Windows1252 && b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80]) cp = kCp1252High[b - 0x80];
            if (page == TCodePage::Windows1250 && b >= 0x80 && kCp1250High[b - 0x80]) cp = kCp1250High[b - 0x80];
            toUnicode[b] = cp;
            toByte[cp] = static_cast<int16_t>(b);
            std::string u;
            AppendUtf8(u, cp);
            std::copy(u.begin(), u.end(), utf8[b].begin());
            utf8[b][3] = static_cast<char>(u.size());
        }
    }
};

const TCodePageTable& Table(TCodePage page) {
    static const TCodePageTable w1252(TCodePage::Windows1252), w1250(TCodePage::Windows1250);
    return page == TCodePage::Windows1250 ? w1250 : w1252;
}

// The text in the table's bytes, or none.
std::optional<std::string> InTable(std::string_view utf8, const TCodePageTable& t) {
    if (AllAscii(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const uint32_t cp = NextUtf8(utf8, i);
        if (cp >= 0x10000 || t.toByte[cp] < 0) return std::nullopt;  // kNotUtf8 among them
        out += static_cast<char>(t.toByte[cp]);
    }
    return out;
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

// Calls letter(end, units) after each whole letter of the text in turn, with
// the byte where it ends and the UTF-16 units up to there, until it answers
// false. The boundaries are Qt's, found in a UTF-16 form built here: Qt's own
// decoder drops a leading byte-order mark, and a byte that is no UTF-8 stands
// as U+FFFD, one letter of its own.
template <class Letter>
void ForEachLetterOf(std::string_view utf8, Letter letter) {
    if (AllAscii(utf8)) {
        for (size_t n = 1; n <= utf8.size(); ++n)
            if (!letter(n, n)) return;
        return;
    }
    QString text;
    text.reserve(static_cast<qsizetype>(utf8.size()));
    std::vector<size_t> byteAt;  // where each UTF-16 unit's code point starts, and the end
    byteAt.reserve(utf8.size() + 1);
    for (size_t i = 0; i < utf8.size();) {
        const size_t at = i;
        uint32_t cp = NextUtf8(utf8, i);
        if (cp == kNotUtf8) cp = 0xFFFD;
        if (QChar::requiresSurrogates(cp)) {
            text += QChar(QChar::highSurrogate(cp));
            text += QChar(QChar::lowSurrogate(cp));
            byteAt.insert(byteAt.end(), 2, at);
        } else {
            text += QChar(static_cast<char16_t>(cp));
            byteAt.push_back(at);
        }
    }
    byteAt.push_back(utf8.size());
    QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, text);
    while (letters.toNextBoundary() >= 0) {
        const qsizetype to = letters.position();
        if (!letter(byteAt[static_cast<size_t>(to)], static_cast<size_t>(to))) return;
    }
}

// The rule table: the one place that says how each kind stores its text.
// Plain UTF-8 is read where people write the files (settings, lists,
// scripts, texts, other programs' files); never in the program's own formats
// (a panel file's strings, an NC program the control reads in its code page,
// the logs' lines), a peer's bytes or a format whose version names its coding.
constexpr TTextRule kRules[] = {
    // a panel-file string that is no UTF-8 is refused: an older string with
    // the mark's bytes in front could hold the same bytes
    {TTextKind::PanelString, "panel file string", TCodePageOf::Installation, TBeyondCodePage::Utf8Field,
     TNotUtf8::Refused, TPlainUtf8::CodePage},
    {TTextKind::TextFile, "text file", TCodePageOf::Installation, TBeyondCodePage::Utf8File, TNotUtf8::Kept,
     TPlainUtf8::Utf8},
    {TTextKind::IniFile, "INI file", TCodePageOf::Installation, TBeyondCodePage::Utf8File, TNotUtf8::Kept,
     TPlainUtf8::Utf8},
    {TTextKind::LanguageText, "language texts", TCodePageOf::Language, TBeyondCodePage::ReadOnly, TNotUtf8::Kept,
     TPlainUtf8::Utf8},
    {TTextKind::ErrorLog, "error log line", TCodePageOf::Installation, TBeyondCodePage::Utf8Field, TNotUtf8::Kept,
     TPlainUtf8::CodePage},
    {TTextKind::ProductionLog, "production log line", TCodePageOf::Installation, TBeyondCodePage::Utf8Field,
     TNotUtf8::Kept, TPlainUtf8::CodePage},
    {TTextKind::NcProgram, "NC program", TCodePageOf::Installation, TBeyondCodePage::Refused, TNotUtf8::Refused,
     TPlainUtf8::CodePage},
    {TTextKind::NcComment, "NC program comment", TCodePageOf::Installation, TBeyondCodePage::Escaped, TNotUtf8::Kept,
     TPlainUtf8::CodePage},
    {TTextKind::DxfFile, "DXF text", TCodePageOf::Windows1252, TBeyondCodePage::Escaped, TNotUtf8::Refused,
     TPlainUtf8::CodePage},
    {TTextKind::SerialDevice, "serial device", TCodePageOf::Installation, TBeyondCodePage::Refused, TNotUtf8::Refused,
     TPlainUtf8::CodePage},
    {TTextKind::ControlText, "control text", TCodePageOf::Language, TBeyondCodePage::ReadOnly, TNotUtf8::Kept,
     TPlainUtf8::CodePage},
    {TTextKind::FontCode, "font code", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly, TNotUtf8::Kept,
     TPlainUtf8::CodePage},
    {TTextKind::ScriptChar, "script character", TCodePageOf::Installation, TBeyondCodePage::Refused, TNotUtf8::Refused,
     TPlainUtf8::CodePage},
    // an archive's name in UTF-8, flagged or not, is read as it is
    {TTextKind::ArchiveName, "archive entry name", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly, TNotUtf8::Kept,
     TPlainUtf8::Utf8},
    {TTextKind::ImportText, "imported file", TCodePageOf::Windows1252, TBeyondCodePage::ReadOnly, TNotUtf8::Kept,
     TPlainUtf8::Utf8},
    {TTextKind::PanelRecordField, "old panel record field", TCodePageOf::Installation, TBeyondCodePage::Refused,
     TNotUtf8::Refused, TPlainUtf8::CodePage},
};

// UTF-8 with a letter of more than one byte: no code page's text anyone wrote.
bool PlainUtf8(std::string_view bytes) { return !AllAscii(bytes) && IsValidUtf8(bytes); }

}  // namespace

TCodePage LanguageCodePage(std::string_view languageOrCode) {
    // the name of the options and files, and the control's code of it
    for (const char* czech : {"Ceska", "CZ"})
        if (SameText(languageOrCode, czech)) return TCodePage::Windows1250;
    return TCodePage::Windows1252;
}

const std::vector<TLanguageName>& WindowLanguages() {
    static const std::vector<TLanguageName> languages = {
        {"Deutsch", "de"},    {"English", "en"},    {"Espanol", "es"},   {"Fran\u00E7ais", "fr"},
        {"Italiano", "it"},   {"Ceska", "cs"},      {"Nederlands", "nl"}, {"Polski", "pl"},
        {"Slovensko", "sk"},  {"Swedish", "sv"},    {"Dansk", "da"},      {"Hungarian", "hu"}};
    return languages;
}

bool NamesLanguage(std::string_view name) {
    for (const TLanguageName& l : WindowLanguages())
        if (SameText(name, l.Name)) return true;
    return false;
}

TCodePage InstallationCodePage() { return g_InstallationCodePage.load(std::memory_order_relaxed); }

void SetInstallationCodePage(TCodePage page) { g_InstallationCodePage.store(page, std::memory_order_relaxed); }

std::string CodePageName(TCodePage page) { return page == TCodePage::Windows1250 ? "1250" : "1252"; }

std::optional<TCodePage> CodePageNamed(std::string_view name) {
    const std::string_view n = TrimView(name);
    if (n == "1250") return TCodePage::Windows1250;
    if (n == "1252") return TCodePage::Windows1252;
    return std::nullopt;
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
    if (Rule().CodePage == TCodePageOf::Installation) codePage_ = InstallationCodePage();
}

TTextCoding::TTextCoding(TTextKind kind, TCodePage codePage) : kind_(kind), codePage_(codePage) {}

std::optional<std::string> TTextCoding::InCodePage(std::string_view utf8) const { return InTable(utf8, Table(codePage_)); }

std::string TTextCoding::FromCodePage(std::string_view bytes) const {
    // most lines are ASCII throughout: eight bytes a step to the first that is not
    size_t ascii = 0;
    for (uint64_t word; ascii + 8 <= bytes.size(); ascii += 8) {
        std::memcpy(&word, bytes.data() + ascii, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
    if (ascii == bytes.size()) return std::string(bytes);
    const TCodePageTable& t = Table(codePage_);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    out.append(bytes.data(), ascii);
    for (size_t i = ascii; i < bytes.size();) {
        // a run of ASCII at once
        size_t end = i;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
        out.append(bytes.data() + i, end - i);
        for (i = end; i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i) {
            const std::array<char, 4>& u = t.utf8[static_cast<unsigned char>(bytes[i])];
            out.append(u.data(), static_cast<size_t>(u[3]));
        }
    }
    return out;
}

std::string TTextCoding::Escaped(std::string_view utf8) const {
    const TCodePageTable& t = Table(codePage_);
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const size_t at = i;
        const uint32_t cp = NextUtf8(utf8, i);
        if (cp == kNotUtf8) AppendUtf8(out, t.toUnicode[static_cast<unsigned char>(utf8[at])]);
        else if (cp == '\\' && StartsEscape(utf8, at)) AppendEscape(out, '\\');
        else if (cp < 0x10000 && t.toByte[cp] >= 0) out.append(utf8.substr(at, i - at));
        else AppendEscape(out, cp);
    }
    return out;
}

std::string TTextCoding::LettersBeyond(std::string_view utf8) const {
    if (InCodePage(utf8)) return std::string();
    // bytes that are no UTF-8 are named by their numbers
    if (!IsValidUtf8(utf8)) {
        std::string bad;
        for (size_t i = 0; i < utf8.size();) {
            const size_t at = i;
            if (NextUtf8(utf8, i) == kNotUtf8) bad += utf8[at];
        }
        return BytesAsLetters(bad);
    }
    std::vector<std::string_view> seen;
    std::string out;
    constexpr size_t kMaxNamed = 12;
    size_t from = 0;
    ForEachLetterOf(utf8, [&](size_t to, size_t) {
        const std::string_view letter = utf8.substr(from, to - from);
        from = to;
        if (InCodePage(letter) || std::find(seen.begin(), seen.end(), letter) != seen.end()) return true;
        if (seen.size() == kMaxNamed) {
            out += ", ...";
            return false;
        }
        seen.push_back(letter);
        out += (out.empty() ? "" : ", ") + std::string(letter);
        return true;
    });
    return out;
}

std::string TTextCoding::EncodeField(std::string_view utf8, const TTextPlace& where) const {
    const TTextRule& rule = Rule();
    if (rule.NotUtf8 == TNotUtf8::Refused && !IsValidUtf8(utf8)) throw ETextNotStorable(where, LettersBeyond(utf8));
    if (rule.Beyond == TBeyondCodePage::Escaped) return *InCodePage(Escaped(utf8));
    if (std::optional<std::string> bytes = InCodePage(utf8)) {
        // a text whose bytes would read as the mark is written marked
        if (rule.Beyond != TBeyondCodePage::Utf8Field || !StartsWithUtf8Mark(*bytes)) return *std::move(bytes);
    }
    switch (rule.Beyond) {
    case TBeyondCodePage::Utf8Field:
    case TBeyondCodePage::Utf8File: return std::string(kUtf8Mark) + std::string(utf8);
    case TBeyondCodePage::Refused: throw ETextNotStorable(where, LettersBeyond(utf8));
    default: throw EWriteError(std::string("The program does not write a ") + rule.Name);
    }
}

namespace {

// Whether an installation writing the text as a field would have marked it:
// its code page lacks a letter, or its bytes would read as the mark.
bool SomeInstallationMarks(std::string_view utf8) {
    for (TCodePage page : {TCodePage::Windows1252, TCodePage::Windows1250}) {
        const std::optional<std::string> bytes = InTable(utf8, Table(page));
        if (!bytes || StartsWithUtf8Mark(*bytes)) return true;
    }
    return false;
}

}  // namespace

std::string TTextCoding::DecodeField(std::string_view bytes) const {
    const TTextRule& rule = Rule();
    if (rule.Beyond == TBeyondCodePage::Escaped) return DecodeField(bytes, false);
    if (rule.PlainUtf8 == TPlainUtf8::Utf8 && PlainUtf8(bytes)) return std::string(bytes);
    if (rule.Beyond == TBeyondCodePage::Utf8Field && StartsWithUtf8Mark(bytes)) {
        const std::string_view rest = bytes.substr(kUtf8Mark.size());
        if (IsValidUtf8(rest) ? SomeInstallationMarks(rest) : rule.NotUtf8 == TNotUtf8::Kept) return std::string(rest);
        // an older string that merely starts with the mark's bytes: as it was written
    }
    return FromCodePage(bytes);
}

std::string TTextCoding::DecodeField(std::string_view bytes, bool utf8) const {
    std::string s = AllAscii(bytes) || (utf8 && IsValidUtf8(bytes)) ? std::string(bytes) : FromCodePage(bytes);
    if (Rule().Beyond == TBeyondCodePage::Escaped && s.find("\\U+") != std::string::npos) s = DecodeEscapes(s);
    return s;
}

std::string TTextCoding::EncodeFile(std::string_view utf8, const std::string& fileName, TFileForm form) const {
    const TTextRule& rule = Rule();
    // a file read as UTF-8 stays so, while it reads back as the same text
    if (rule.Beyond == TBeyondCodePage::Utf8File && form != TFileForm::CodePage) {
        if (form == TFileForm::Utf8Plain && IsValidUtf8(utf8) && !StartsWithUtf8Mark(utf8)) return std::string(utf8);
        return std::string(kUtf8Mark) + std::string(utf8);
    }
    // in the code page, unless its bytes would read otherwise: as the mark, or as plain UTF-8
    if (std::optional<std::string> bytes = InCodePage(utf8))
        if (FormOf(*bytes) == TFileForm::CodePage) return *std::move(bytes);
    if (rule.Beyond != TBeyondCodePage::Refused) return std::string(kUtf8Mark) + std::string(utf8);
    // the first line with letters the file cannot hold
    int line = 1;
    for (size_t at = 0; at <= utf8.size(); ++line) {
        size_t end = utf8.find('\n', at);
        if (end == std::string_view::npos) end = utf8.size();
        const std::string_view text = utf8.substr(at, end - at);
        const std::optional<std::string> bytes = InCodePage(text);
        if (!bytes || (line == 1 && StartsWithUtf8Mark(*bytes)))
            throw ETextNotStorable({fileName, FormatStringOr("line_%d", "line %d", {line})}, LettersBeyond(text));
        at = end + 1;
    }
    throw ETextNotStorable({fileName, {}}, LettersBeyond(utf8));
}

TFileForm TTextCoding::FormOf(std::string_view bytes) const {
    if (StartsWithUtf8Mark(bytes)) return TFileForm::Utf8Marked;
    if (Rule().PlainUtf8 == TPlainUtf8::Utf8 && PlainUtf8(bytes)) return TFileForm::Utf8Plain;
    return TFileForm::CodePage;
}

std::string TTextCoding::DecodeFile(std::string_view bytes) const {
    TFileForm form;
    return DecodeFile(bytes, form);
}

std::string TTextCoding::DecodeFile(std::string_view bytes, TFileForm& form) const {
    form = FormOf(bytes);
    switch (form) {
        // the mark says UTF-8; bytes after it that are no UTF-8 stand as they are
        case TFileForm::Utf8Marked: return std::string(bytes.substr(kUtf8Mark.size()));
        case TFileForm::Utf8Plain: return std::string(bytes);
        case TFileForm::CodePage: break;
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

TIniCoding TIniCoding::Language(std::string_view language) {
    TIniCoding c;
    c.language_ = LanguageCodePage(language);
    return c;
}

TIniCoding TIniCoding::LanguageSections() {
    TIniCoding c;
    c.byLanguageSection_ = true;
    return c;
}

TCodePage TIniCoding::SectionCodePage(std::string_view section, TCodePage installation) const {
    if (byLanguageSection_ && NamesLanguage(section)) return LanguageCodePage(section);
    return TextRule(Kind()).CodePage == TCodePageOf::Language ? *language_ : installation;
}

TFileForm TIniCoding::FormOf(std::string_view bytes) const {
    return TTextCoding(Kind(), language_.value_or(TCodePage::Windows1252)).FormOf(bytes);
}

std::string TIniCoding::DecodeLine(std::string_view bytes, TCodePage text, TCodePage names) {
    const TTextCoding coding(TTextKind::IniFile, text);
    const size_t eq = bytes.find('=');
    if (text == names || eq == std::string_view::npos || bytes.front() == ';') return coding.FromCodePage(bytes);
    // the key is the program's own name
    return TTextCoding(TTextKind::IniFile, names).FromCodePage(bytes.substr(0, eq + 1)) +
           coding.FromCodePage(bytes.substr(eq + 1));
}

std::optional<std::string> TIniCoding::EncodeLine(std::string_view line, TCodePage text, TCodePage names) {
    const TTextCoding coding(TTextKind::IniFile, text);
    const size_t eq = line.find('=');
    if (text == names || eq == std::string_view::npos || line.front() == ';') return coding.InCodePage(line);
    std::optional<std::string> key = TTextCoding(TTextKind::IniFile, names).InCodePage(line.substr(0, eq + 1));
    std::optional<std::string> value = coding.InCodePage(line.substr(eq + 1));
    if (!key || !value) return std::nullopt;
    return *key + *value;
}

namespace {

// The byte end of the whole letters before the first for which stop(letters
// so far, units so far) says no more.
template <class Stop>
size_t LettersEnd(std::string_view utf8, Stop stop) {
    size_t end = 0, count = 0;
    ForEachLetterOf(utf8, [&](size_t to, size_t units) {
        if (stop(++count, units)) return false;
        end = to;
        return true;
    });
    return end;
}

}  // namespace

std::string LeftLetters(std::string_view utf8, size_t n) {
    return std::string(utf8.substr(0, LettersEnd(utf8, [n](size_t count, size_t) { return count > n; })));
}

std::string LeftLettersInUtf16(std::string_view utf8, size_t maxUnits) {
    return std::string(utf8.substr(0, LettersEnd(utf8, [maxUnits](size_t, size_t units) { return units > maxUnits; })));
}

size_t LetterCount(std::string_view utf8) {
    size_t count = 0;
    ForEachLetterOf(utf8, [&count](size_t, size_t) { return ++count, true; });
    return count;
}

}  // namespace kv
