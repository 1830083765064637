// How text crosses into the bytes of a file or a peer, and back: one rule per
// kind of file (TextRule), that every writer and its reader go through; the
// code pages are converted here only. Text is UTF-8 in memory. The original's
// formats are in the code page of the installation that wrote them: Windows-1252,
// Windows-1250 on a Czech installation; the Czech texts of the program are
// Windows-1250 on every installation. A file's code page never depends on the
// language the station speaks when it reads it. A letter a kind's code page
// lacks is kept in a form the kind's reader recognises, or the write is refused
// before anything is written (ETextNotStorable); never a '?'. Bytes that are
// no UTF-8 come back as the same bytes or are refused, naming them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sysutils.h"

namespace kv {

enum class TCodePage : uint8_t { Windows1252, Windows1250 };

// The code page of a language's texts, the language named as the options, the
// language file's sections and the message files name it ("Ceska") or by the
// control's code for it ("CZ", as the language map and the MMC's files name
// it), without regard to case: Windows-1250 for Czech, else Windows-1252.
TCodePage LanguageCodePage(std::string_view languageOrCode);
// A language the station's windows speak: its name as the options, the
// forms' language file and the Extras menu name it, and Qt's code for the
// translations of Qt's own texts.
struct TLanguageName {
    const char* Name;
    const char* QtCode;
};
// Every language the windows speak, German first; the one list of them.
const std::vector<TLanguageName>& WindowLanguages();
// Whether the name is one of WindowLanguages (a section of the forms'
// language file or of the Extras menu), without regard to case.
bool NamesLanguage(std::string_view name);

// The installation's code page: the one its earlier versions wrote every
// unmarked file in, and the station writes in. Read from the main INI at start
// ([System] CodePage, "1250" or "1252"; without it, the code page of the
// language the installation was set to speak); asked from any thread.
TCodePage InstallationCodePage();
void SetInstallationCodePage(TCodePage page);
// The setting's text ("1252", "1250"), and back (none for another text).
std::string CodePageName(TCodePage page);
std::optional<TCodePage> CodePageNamed(std::string_view name);

// Every kind of file or peer whose bytes hold text.
enum class TTextKind : uint8_t {
    PanelString,       // a string of the program's streams: the panel file (LDF), clipboard, undo
    TextFile,          // the station's own text files: job lists, the temporary job, PRM, globals,
                       // functions and script files, the work list, PLC sheets, cup positions, records
    IniFile,           // INI files of every kind, section names and keys included
    LanguageText,      // texts of a language: message, alarm and help texts (read only)
    ErrorLog,          // a line of "EXCEPT.TXT"
    ProductionLog,     // a line of the production log
    NcProgram,         // a program for the control: the generated program, the NC view, the MDA
                       // line's program, the cup program, the laser's program file
    NcComment,         // a comment in a program for the control (a title, a tool's name)
    DxfFile,           // a text or name of a DXF drawing
    SerialDevice,      // what goes to and comes from a device on a serial line
    ControlText,       // a text the control sends as bytes (machine number, message escapes)
    FontCode,          // a byte code of the text item's font
    ScriptChar,        // a character as a number in a script (Chr, Ord)
    ArchiveName,       // an archive entry's name without the UTF-8 flag (read only)
    ImportText,        // a file of another program: KRV, HKN (read only)
    PanelRecordField,  // an 8-byte name field of the old panel records
};

// Where a kind's code page comes from.
enum class TCodePageOf : uint8_t {
    Windows1252,   // a format of its own (DXF before AutoCAD 2007, fonts, other programs' files)
    Installation,  // InstallationCodePage when the text is written or read
    Language,      // the language the text is in, given by the caller
};

// What a kind does with a letter its code page lacks.
enum class TBeyondCodePage : uint8_t {
    Utf8File,   // the whole file is written in UTF-8 behind the byte-order mark
    Utf8Field,  // that string or line is written in UTF-8 behind the byte-order mark
    Escaped,    // the letter is written "\U+XXXX", as DXF readers decode it
    Refused,    // the write is refused before anything is written
    ReadOnly,   // the program reads this kind only
};

// What a kind does with bytes that are no UTF-8.
enum class TNotUtf8 : uint8_t {
    Kept,     // the same bytes are written and read back
    Refused,  // the write is refused before anything is written, naming them
};

// What a kind makes of unmarked bytes that are UTF-8 and hold a letter of more
// than one byte. No Windows-1252 or Windows-1250 text anyone wrote holds such
// bytes; an editor of this system writes them by default.
enum class TPlainUtf8 : uint8_t {
    Utf8,      // read as UTF-8, and written back so, without the mark
    CodePage,  // read in the code page: the program's own bytes, a peer's, a format's
};

struct TTextRule {
    TTextKind Kind;
    const char* Name;
    TCodePageOf CodePage;
    TBeyondCodePage Beyond;
    TNotUtf8 NotUtf8;
    TPlainUtf8 PlainUtf8;
};
// The one table of file kinds and their rules.
const TTextRule& TextRule(TTextKind kind);

// What the text was written to, for the refusal's message: the file (or the
// device), and the field or line of it.
struct TTextPlace {
    std::string File;
    std::string Field;
};

// A text its file or peer cannot hold; the message, in the station's
// language, names the file, the field and the letters. Nothing was written.
class ETextNotStorable : public EWriteError {
public:
    ETextNotStorable(TTextPlace place, std::string letters);
    const TTextPlace& Place() const { return place_; }
    const std::string& Letters() const { return letters_; }

private:
    TTextPlace place_;
    std::string letters_;
};

// How a file's text stood in its bytes, as its reader found it: its writer
// writes it back so while the text allows.
enum class TFileForm : uint8_t {
    CodePage,    // the kind's code page
    Utf8Marked,  // UTF-8 behind the byte-order mark
    Utf8Plain,   // UTF-8 without the mark, letters of more than one byte among it
};

// The coding of one kind: its code page (the installation's taken when made)
// and its rule. Fields are strings, lines or values of a file or a peer; a file is
// its whole text.
class TTextCoding {
public:
    explicit TTextCoding(TTextKind kind);
    // A language's texts, or a section of a language in a file of several.
    TTextCoding(TTextKind kind, TCodePage codePage);

    TTextKind Kind() const { return kind_; }
    TCodePage CodePage() const { return codePage_; }
    const TTextRule& Rule() const { return TextRule(kind_); }

    std::string EncodeField(std::string_view utf8, const TTextPlace& where) const;
    // A field read back: marked and UTF-8 after the mark, UTF-8 unless no
    // installation would have marked it (an older string that merely starts
    // with the mark's bytes, read in the code page as it was written); marked
    // with bytes that are no UTF-8, those bytes where the kind keeps them.
    std::string DecodeField(std::string_view bytes) const;
    // Windows-1252 before AutoCAD 2007, UTF-8 from then on (DXF only).
    std::string DecodeField(std::string_view bytes, bool utf8) const;
    // A file in the code page when it holds every letter, else by the rule:
    // UTF-8 behind the byte-order mark, or refused naming the first line
    // with such letters. A file read in plain UTF-8 is written so again,
    // unless its text would then read otherwise (bytes that are no UTF-8, a
    // first letter U+FEFF): behind the mark. A file read back: UTF-8 behind
    // the mark (bytes that are no UTF-8 as they stand), plain UTF-8 where the
    // kind reads it (PlainUtf8), else the code page.
    std::string EncodeFile(std::string_view utf8, const std::string& fileName,
                           TFileForm form = TFileForm::CodePage) const;
    std::string DecodeFile(std::string_view bytes) const;
    std::string DecodeFile(std::string_view bytes, TFileForm& form) const;
    // How the kind reads a file of these bytes.
    TFileForm FormOf(std::string_view bytes) const;
    // A file of lines each coded as a field (the logs), read back: each line
    // decoded on its own, the line ends kept.
    std::string DecodeLines(std::string_view bytes) const;

    // The text in the code page's bytes; none when a letter lies beyond it.
    std::optional<std::string> InCodePage(std::string_view utf8) const;
    // The code page's bytes as text; a byte without a letter keeps its number.
    std::string FromCodePage(std::string_view bytes) const;
    // The text with each letter the code page lacks written "\U+XXXX" (a
    // letter above U+FFFF as its two UTF-16 halves) and a backslash that would
    // read as such an escape written as one; a byte that is no UTF-8 becomes
    // the code page's letter of that byte, so that the file holds the byte.
    std::string Escaped(std::string_view utf8) const;
    // The letters of the text the code page lacks, each once, in order
    // ("ř, ň"), whole with their marks; empty when it holds them all.
    std::string LettersBeyond(std::string_view utf8) const;

private:
    TTextKind kind_;
    TCodePage codePage_;
};

// How an INI file's text is coded on disk, line by line: a file of the
// installation (TTextKind::IniFile, in its code page), the message texts of a
// language (TTextKind::LanguageText, in that language's), or a section per
// language in its language's code page and the others in the installation's
// (the forms' language file, the Extras menu). Section names and the part of a
// line before its first "=" (a key, a name of the program) are in the
// installation's code page in every coding; comments and lines without "="
// are text of the section. A file marked, or in plain UTF-8 (FormOf), is UTF-8
// throughout.
class TIniCoding {
public:
    TIniCoding() = default;
    static TIniCoding Language(std::string_view language);
    static TIniCoding LanguageSections();

    TTextKind Kind() const { return language_ ? TTextKind::LanguageText : TTextKind::IniFile; }
    // The code page of the section's lines ("" for the lines before the first
    // section) on an installation of the code page given.
    TCodePage SectionCodePage(std::string_view section, TCodePage installation) const;
    // How the file of these bytes is read.
    TFileForm FormOf(std::string_view bytes) const;
    // A line of a section whose text is in `text`, its key in `names`.
    static std::string DecodeLine(std::string_view bytes, TCodePage text, TCodePage names);
    // None when the code pages lack a letter of the line.
    static std::optional<std::string> EncodeLine(std::string_view line, TCodePage text, TCodePage names);
    bool operator==(const TIniCoding&) const = default;

private:
    std::optional<TCodePage> language_;  // none: the installation's
    bool byLanguageSection_ = false;
};

// The UTF-8 byte-order mark: a whole file's mark, and a field's.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
bool StartsWithUtf8Mark(std::string_view bytes);

// Letters are what a reader sees as one: a letter whole with its combining
// marks (grapheme clusters), every code point counted (a leading U+FEFF too),
// a byte that is no UTF-8 a letter of its own, and in ASCII each byte.
// The first n letters of the text; a text is never cut inside one.
std::string LeftLetters(std::string_view utf8, size_t n);
// The longest start of whole letters that takes at most maxUnits UTF-16 units.
std::string LeftLettersInUtf16(std::string_view utf8, size_t maxUnits);
// The number of letters of the text: the width a column of text takes.
size_t LetterCount(std::string_view utf8);

}  // namespace kv
