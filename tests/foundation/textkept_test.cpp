// A text comes back as it was written: every kind of file keeps a letter its
// code page lacks in a form its reader knows, or refuses it with a word, never
// a '?'; strings of older files read as before; case rules agree with the
// comparison of names; cuts fall between whole letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/baseobjs.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/installation.h"
#include "tests/foundation/seeded.h"

using namespace kv;

namespace {

const std::string kCzechDin = "; Sk\u0159\u00ED\u0148 \u2013 lev\u00E1 strana";       // ; Skříň – levá strana
const std::string kCyrillicDin = "; \u0428\u043A\u0430\u0444 \u043B\u0435\u0432\u044B\u0439";  // ; Шкаф левый

// A Czech installation for a test, the code page before back after it.
struct TCzechInstallation : test::TInstallationScope {
    TCzechInstallation() : TInstallationScope(TCodePage::Windows1250) {}
};

struct TKindCase {
    const char* what;
    TTextKind kind;
    std::string text;
    std::string bytes;  // the field as written; empty: refused
};

const TKindCase kKinds[] = {
    {"panel string, Windows-1252 as before", TTextKind::PanelString, "M\u00FCller", "M\xFCller"},
    {"panel string beyond it", TTextKind::PanelString, kCzechDin, "\xEF\xBB\xBF" + kCzechDin},
    {"panel string that would read as the mark", TTextKind::PanelString, "\u00EF\u00BB\u00BFx",
     "\xEF\xBB\xBF\xC3\xAF\xC2\xBB\xC2\xBFx"},
    {"a log line beyond it", TTextKind::ProductionLog, kCyrillicDin, "\xEF\xBB\xBF" + kCyrillicDin},
    {"DXF text", TTextKind::DxfFile, "\u0158ez \u00E4", "\\U+0158ez \xE4"},
    {"DXF text above U+FFFF", TTextKind::DxfFile, "\U0001D11E", "\\U+D834\\U+DD1E"},
    {"DXF backslash that reads as an escape", TTextKind::DxfFile, "\\U+0041", "\\U+005CU+0041"},
    {"DXF backslash of a path", TTextKind::DxfFile, "C:\\U\\x", "C:\\U\\x"},
    {"serial device", TTextKind::SerialDevice, "Gr\u00FC\u00DF", "Gr\xFC\xDF"},
    {"serial device beyond it", TTextKind::SerialDevice, "\u0158", ""},
    {"script character", TTextKind::ScriptChar, "\u0161", "\x9A"},
    {"old panel record field", TTextKind::PanelRecordField, "\u0160\u010C", ""},
};

}  // namespace

TEST(TextKept, EachKindKeepsOrRefusesALetterItsCodePageLacks) {
    for (const TKindCase& c : kKinds) {
        SCOPED_TRACE(c.what);
        const TTextCoding coding(c.kind);
        if (c.bytes.empty()) {
            try {
                coding.EncodeField(c.text, {"COM1", "Feld"});
                ADD_FAILURE() << "not refused";
            } catch (const ETextNotStorable& e) {
                EXPECT_EQ(e.Place().File, "COM1");
                EXPECT_EQ(e.Letters(), coding.LettersBeyond(c.text));
                EXPECT_NE(std::string(e.what()).find("COM1"), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("Feld"), std::string::npos) << e.what();
            }
            continue;
        }
        const std::string bytes = coding.EncodeField(c.text, {});
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(coding.DecodeField(bytes), c.text);
    }
}

TEST(TextKept, EveryKindHasOneRule) {
    for (int k = 0; k <= int(TTextKind::PanelRecordField); ++k) {
        const TTextRule& r = TextRule(TTextKind(k));
        EXPECT_EQ(int(r.Kind), k);
        EXPECT_NE(std::string(r.Name), "");
    }
}

TEST(TextKept, AWholeFileBeyondItsCodePageIsUtf8BehindTheMarkOrRefusedNamingTheLine) {
    const TTextCoding text(TTextKind::TextFile), nc(TTextKind::NcProgram);
    EXPECT_EQ(text.EncodeFile("1,x\r\n2,\u00E4", "a.kvj"), "1,x\r\n2,\xE4");
    const std::string beyond = "1,/ldf/\u041F\u043E\u043B\u043A\u0430.LDF\r\n";
    EXPECT_EQ(text.EncodeFile(beyond, "a.kvj"), "\xEF\xBB\xBF" + beyond);
    EXPECT_EQ(text.DecodeFile("\xEF\xBB\xBF" + beyond), beyond);
    // behind the mark, bytes that are no UTF-8 stand as they are
    EXPECT_EQ(text.DecodeFile("\xEF\xBB\xBFM\xFCller"), "M\xFCller");
    EXPECT_EQ(nc.EncodeFile("G0 X1\r\n; M\u00FCller", "P.MPF"), "G0 X1\r\n; M\xFCller");
    try {
        nc.EncodeFile("G0 X1\r\n" + kCyrillicDin + "\r\nM30", "P.MPF");
        ADD_FAILURE() << "not refused";
    } catch (const ETextNotStorable& e) {
        EXPECT_EQ(e.Place().File, "P.MPF");
        EXPECT_EQ(e.Place().Field, "line 2");
        EXPECT_EQ(e.Letters(), "\u0428, \u043A, \u0430, \u0444, \u043B, \u0435, \u0432, \u044B, \u0439");
    }
    // on a Czech installation the control's programs are Windows-1250, as the original wrote them
    TCzechInstallation czech;
    EXPECT_EQ(TTextCoding(TTextKind::NcProgram).EncodeFile(kCzechDin, "P.MPF"), "; Sk\xF8\xED\xF2 \x96 lev\xE1 strana");
}

// The panel file's strings: a text written and read back is the text; one the
// code page holds has the bytes every earlier version wrote and read.
TEST(TextKept, AStreamStringComesBackAsItWasWritten) {
    const std::string texts[] = {kCzechDin, kCyrillicDin, "d\u00E9lka_\u010D", "d\u00E9lka_\u0159", "M\u00FCller", "",
                                 "\u00EF\u00BB\u00BF", "e\u0301 \U0001F600 \uFF21 \u03C3\u03C2 \u0131\u0130 \u1E9E"};
    for (const std::string& t : texts) {
        TMemoryStream s;
        StreamWriteString(s, t);
        s.SetPosition(0);
        EXPECT_EQ(StreamReadString(s), t);
    }
    // as before: an int32 length and the Windows-1252 bytes
    TMemoryStream s;
    StreamWriteString(s, "M\u00FCller");
    EXPECT_EQ(s.Bytes(), std::string("\x06\x00\x00\x00M\xFCller", 10));
    TMemoryStream old(std::string("\x04\x00\x00\x00Ma\xDF" "e", 8));
    EXPECT_EQ(StreamReadString(old), "Ma\u00DFe");
    // an older string that starts with the mark's bytes and is no UTF-8 after them
    TMemoryStream marked(std::string("\x09\x00\x00\x00\xEF\xBB\xBFM\xFCller", 13));
    EXPECT_EQ(StreamReadString(marked), "\u00EF\u00BB\u00BFM\u00FCller");
}

TEST(TextKept, TwoIniSectionsOfCzechNamesStayTwo) {
    ScratchDir dir;
    const std::string file = dir.Path("parts.ini");
    {
        TMemIniFile ini(file);
        ini.WriteString("d\u00EDl_\u0159", "Name", "\u0159ez");
        ini.WriteString("d\u00EDl_\u010D", "Name", "\u010Dep");
        ini.WriteString("Global", "Count", "2");
        ini.UpdateFile();
    }
    TMemIniFile again(file);
    EXPECT_EQ(again.ReadString("d\u00EDl_\u0159", "Name", ""), "\u0159ez");
    EXPECT_EQ(again.ReadString("d\u00EDl_\u010D", "Name", ""), "\u010Dep");
    TStringList sections;
    again.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 3);
    EXPECT_EQ(dir.Read("parts.ini").substr(0, 3), "\xEF\xBB\xBF");
    // a file its code page holds stays in it, byte for byte as before
    TMemIniFile plain(dir.Path("plain.ini"));
    plain.WriteString("Gr\u00F6\u00DFe", "B", "M\u00FCller");
    plain.UpdateFile();
    EXPECT_EQ(dir.Read("plain.ini").rfind("[Gr\xF6\xDF" "e]\r\nB=M\xFCller\r\n", 0), 0u);
}

TEST(TextKept, TheErrorLogNamesAFileAsItIsSpelt) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const std::string czech = "/data/ldf/d\u00EDl_\u0159.LDF", russian = "/data/ldf/\u041F\u043E\u043B\u043A\u0430.LDF";
    WriteExceptLog("Datei nicht gefunden: " + czech);
    WriteExceptLog("Datei nicht gefunden: " + russian);
    {
        TCzechInstallation installation;
        WriteExceptLog("Soubor nenalezen: " + czech);
    }
    const std::string bytes = dir.Read("EXCEPT.TXT");
    const std::string text = TTextCoding(TTextKind::ErrorLog).DecodeLines(bytes);
    EXPECT_NE(text.find("/Datei nicht gefunden: " + czech + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/Datei nicht gefunden: " + russian + "\r\n"), std::string::npos) << text;
    // a Czech installation writes its Czech line in Windows-1250, as the original did
    EXPECT_NE(bytes.find("/Soubor nenalezen: /data/ldf/d\xEDl_\xF8.LDF\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find('?'), std::string::npos) << bytes;
    SetExeFileName("");
}

TEST(TextKept, CutsFallBetweenWholeLetters) {
    struct Case {
        const char* what;
        std::string text;
        size_t letters;
        std::string cut;
    };
    const Case cases[] = {
        {"Czech capitals", "\u017D\u0160\u010C\u0158\u010E\u0164\u0147\u00DA12", 8,
         "\u017D\u0160\u010C\u0158\u010E\u0164\u0147\u00DA"},
        {"ASCII", "123456789", 8, "12345678"},
        {"short", "ab", 8, "ab"},
        {"a letter with its combining mark", "ae\u0301b", 2, "ae\u0301"},
        {"a letter above U+FFFF", "\U0001F600\U0001F600x", 1, "\U0001F600"},
        {"a family of one letter", "\U0001F468\u200D\U0001F469\u200D\U0001F467!", 1,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"no UTF-8", "a\xFF" "bc", 2, "a\xFF"},
        {"a mark in front", "\uFEFF" "abc", 8, "\uFEFF" "abc"},
        {"a mark and ten letters", "\uFEFF\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 8,
         "\uFEFF\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
        {"a mark alone", "\uFEFF", 1, "\uFEFF"},
        {"a mark in the middle", "ab\uFEFF" "cd", 3, "ab\uFEFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LeftLetters(c.text, c.letters), c.cut);
    }
    // a name of 31 UTF-16 units at most: never half a letter above U+FFFF
    EXPECT_EQ(LeftLettersInUtf16(std::string(30, 'a') + "\U0001F600", 31), std::string(30, 'a'));
    EXPECT_EQ(LeftLettersInUtf16("\uFEFF" + std::string(40, 'a'), 31), "\uFEFF" + std::string(30, 'a'));
}

// Upper and lower case, and a search that ignores case, agree with SameText.
TEST(TextKept, CaseRulesAgreeWithTheComparisonOfNames) {
    struct Case {
        const char* what;
        std::string a, b;
    };
    const Case cases[] = {
        {"sharp s", "stra\u00DFe", "STRASSE"},
        {"capital sharp s", "STRA\u1E9EE", "strasse"},
        {"long s", "\u017Ftop", "STOP"},
        {"fi ligature", "\uFB01le", "FILE"},
        {"Kelvin sign", "\u212A", "k"},
        {"Greek final sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"Czech", "d\u00EDl_\u010D", "D\u00CDL_\u010C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SameText(c.a, c.b));
        EXPECT_EQ(AnsiUpperCase(c.a), AnsiUpperCase(c.b));
        EXPECT_EQ(AnsiLowerCase(c.a), AnsiLowerCase(c.b));
        size_t length = 0;
        const std::string text = "<" + c.a + ">";
        EXPECT_EQ(FindText(text, c.b, 0, length), 1u);
        EXPECT_EQ(length, c.a.size());
    }
    // letters that are not one name stay apart; a mark in front stays
    EXPECT_NE(AnsiUpperCase("\u0131"), AnsiUpperCase("i"));  // dotless i
    EXPECT_EQ(AnsiUpperCase("\uFEFF" "d\u00EDl"), "\uFEFF" "D\u00CDL");
    EXPECT_EQ(AnsiLowerCase("\uFEFF" "D\u00CDL"), "\uFEFF" "d\u00EDl");
    EXPECT_NE(AnsiUpperCase("d\u00EDl_\u010D"), AnsiUpperCase("d\u00EDl_\u0159"));
    size_t length = 0;
    EXPECT_EQ(FindText("\u0159ez", "\u010D", 0, length), std::string::npos);
    // never half a letter: "s" is not a match in "ß", nor "e" in "é"
    EXPECT_EQ(FindText("stra\u00DFe", "s", 1, length), std::string::npos);
    EXPECT_EQ(FindText("e\u0301", "e", 0, length), std::string::npos);
    EXPECT_EQ(FindText("xARMy 2 \u00E4rm", "\u00C4RM", 0, length), 8u);
}

// Bytes that are no UTF-8 (a file's name in Latin-1, "K\xFCche") beside a
// letter beyond the code page: the file comes back with the same bytes and
// every other letter as written, or the kind refuses them, naming them.
TEST(TextKept, BytesThatAreNoUtf8ComeBackAsTheyStandOrAreRefused) {
    ScratchDir dir;
    const std::string latin1 = "/ldf/K\xFC" "che.LDF", utf8 = "/ldf/K\u00FCche.LDF", beyond = "/ldf/\u041F\u043E\u043B\u043A\u0430.LDF";
    // a job file and a station's text file
    TStringList job;
    job.Add("1," + latin1);
    job.Add("2," + utf8);
    job.Add("3," + beyond);
    job.SaveToFile(dir.Path("job.kvj"));
    TStringList back;
    back.LoadFromFile(dir.Path("job.kvj"));
    EXPECT_EQ(back.Text(), job.Text());
    // an INI file: values and names
    {
        TMemIniFile ini(dir.Path("files.ini"));
        ini.WriteString("Files", "Latin1", latin1);
        ini.WriteString("Files", "Utf8", utf8);
        ini.WriteString("K\xFC" "che", "Name", beyond);
        ini.UpdateFile();
    }
    TMemIniFile ini(dir.Path("files.ini"));
    EXPECT_EQ(ini.ReadString("Files", "Latin1", ""), latin1);
    EXPECT_EQ(ini.ReadString("Files", "Utf8", ""), utf8);
    EXPECT_EQ(ini.ReadString("K\xFC" "che", "Name", ""), beyond);
    EXPECT_EQ(ini.ReadString("K\u00FCche", "Name", "none"), "none");
    // lines of the logs
    for (TTextKind kind : {TTextKind::ErrorLog, TTextKind::ProductionLog}) {
        const TTextCoding log(kind);
        const std::string line = latin1 + " " + beyond;
        EXPECT_EQ(log.DecodeLines(log.EncodeField(line, {}) + "\r\n" + log.EncodeField(utf8, {}) + "\r\n"),
                  line + "\r\n" + utf8 + "\r\n")
            << log.Rule().Name;
    }
    // kinds that cannot keep them refuse them, naming the bytes
    for (TTextKind kind : {TTextKind::PanelString, TTextKind::NcProgram, TTextKind::DxfFile, TTextKind::SerialDevice}) {
        const TTextCoding coding(kind);
        SCOPED_TRACE(coding.Rule().Name);
        try {
            coding.EncodeField(latin1, {"P.LDF", "Comment"});
            ADD_FAILURE() << "not refused";
        } catch (const ETextNotStorable& e) {
            EXPECT_EQ(e.Letters(), "0xFC");
            EXPECT_NE(std::string(e.what()).find("P.LDF"), std::string::npos) << e.what();
        }
    }
    TMemoryStream stream;
    EXPECT_THROW(StreamWriteString(stream, latin1), ETextNotStorable);
    EXPECT_EQ(stream.GetSize(), 0);
}

// A panel-file string an earlier version wrote as letters whose bytes begin
// like the mark reads as it was written: no installation marks a text its code
// page holds. Surrogates never make UTF-8: the bytes a lone one would have
// (CESU) are no UTF-8, refused in a panel file.
TEST(TextKept, AnOlderStringThatBeginsLikeTheMarkReadsAsWritten) {
    const std::pair<std::string, std::string> older[] = {
        {"\xEF\xBB\xBF" "abc", "\u00EF\u00BB\u00BF" "abc"},
        {"\xEF\xBB\xBF" "K\xC3\xBC" "che", "\u00EF\u00BB\u00BF" "K\u00C3\u00BC" "che"},  // UTF-8 of a letter both code pages hold
        {"\xEF\xBB\xBF", "\u00EF\u00BB\u00BF"},
    };
    for (const auto& [bytes, text] : older) {
        TMemoryStream s(std::string(1, char(bytes.size())) + std::string(3, '\0') + bytes);
        EXPECT_EQ(StreamReadString(s), text);
        TMemoryStream again;
        StreamWriteString(again, text);
        again.SetPosition(0);
        EXPECT_EQ(StreamReadString(again), text);
    }
    // a letter an installation lacks was marked by it: UTF-8 on every installation
    for (TCodePage page : {TCodePage::Windows1252, TCodePage::Windows1250}) {
        for (const std::string text : {"\u0158ez", "\u0416"}) {
            TMemoryStream s;
            {
                test::TInstallationScope writer(TCodePage::Windows1252);
                StreamWriteString(s, text);
            }
            test::TInstallationScope reader(page);
            s.SetPosition(0);
            EXPECT_EQ(StreamReadString(s), text);
        }
    }
    TMemoryStream cesu;
    EXPECT_THROW(StreamWriteString(cesu, "a\xED\xA0\x80z"), ETextNotStorable);
}

// A section name or key is read as it is written: bytes no text holds are
// left out of it by the reader as by the writer.
TEST(TextKept, AnIniNameIsFoundAsItWasWritten) {
    ScratchDir dir;
    const std::string file = dir.Path("names.ini");
    const std::string section = "Pa\x01nel\x7F", key = "Na\x1Bme\x02";
    {
        TMemIniFile ini(file);
        ini.WriteString(section, key, "1");
        EXPECT_EQ(ini.ReadString(section, key, "none"), "1");
        EXPECT_TRUE(ini.ValueExists(section, key));
        ini.UpdateFile();
    }
    TMemIniFile ini(file);
    EXPECT_EQ(ini.ReadString(section, key, "none"), "1");
    EXPECT_EQ(ini.ReadString("Panel", "Name", "none"), "1");
    ini.DeleteKey(section, key);
    EXPECT_EQ(ini.ReadString("Panel", "Name", "none"), "none");
    ini.EraseSection(section);
    TStringList sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections.Count(), 0);
}

// A search ignoring case finds, from any letter on, the first run of whole
// letters that SameText takes for the pattern, and its end: random texts of
// letters that fold to others (ß and SS, ligatures, marks, final sigma, the
// Kelvin sign, the dotless i, Hangul jamo, a byte that is no UTF-8), each
// search checked against trying every run of letters. A long run:
// KV_FINDTEXT_SEED, KV_FINDTEXT_CASES.
TEST(TextKept, ASearchIgnoringCaseFindsExactlyTheRunsSameTextTakes) {
    const int seed = test::EnvInt("KV_FINDTEXT_SEED", 20251);
    const int cases = test::EnvInt("KV_FINDTEXT_CASES", 400);
    std::printf("[ search ] seed %d, %d texts\n", seed, cases);
    const std::vector<std::string> letters = {
        "a", "s", "S", "\u00DF", "\u1E9E", "\uFB01", "f", "i", "I", "\u0131", "e", "\u00E9", "\u0301",
        "E", "\u03A3", "\u03C3", "\u03C2", "k", "K", "\u212A", "\u1100", "\u1161", "\u11A8", "\uAC00",
        " ", "-", "\xFF"};
    const std::vector<std::string> patterns = {
        "ss", "SS", "\u00DF", "s", "fi", "FI", "\uFB01", "\u00C9", "E\u0301", "e", "\u03C3", "\u03A3", "K",
        "\u1100\u1161", "\uAC00", "\uAC01", "a s", "\u00DF\xFF", "-", "i"};
    test::TSeededUniform random{static_cast<uint64_t>(seed)};
    int matches = 0;
    for (int n = 0; n < cases; ++n) {
        std::string text;
        for (int k = static_cast<int>(random.Int(0, 14)); k > 0; --k)
            text += letters[static_cast<size_t>(random.Int(0, int64_t(letters.size()) - 1))];
        const std::string& what = patterns[static_cast<size_t>(random.Int(0, int64_t(patterns.size()) - 1))];
        SCOPED_TRACE("case " + std::to_string(n) + ": \"" + text + "\" for \"" + what + "\"");
        const std::vector<uint32_t> starts = FoldLetters(text).TextAt;
        TTextFinder finder(text, what);
        for (size_t i = 0; i < starts.size(); ++i) {
            size_t wantAt = std::string::npos, wantLength = 0;
            for (size_t a = i; a + 1 < starts.size() && wantAt == std::string::npos; ++a)
                for (size_t b = a + 1; b < starts.size(); ++b)
                    if (SameText(std::string_view(text).substr(starts[a], starts[b] - starts[a]), what)) {
                        wantAt = starts[a];
                        wantLength = starts[b] - starts[a];
                        break;
                    }
            size_t length = 0;
            ASSERT_EQ(finder.Next(starts[i], length), wantAt) << "from byte " << starts[i];
            ASSERT_EQ(length, wantLength) << "from byte " << starts[i];
            ASSERT_EQ(FindText(text, what, starts[i], length), wantAt) << "from byte " << starts[i];
            if (wantAt != std::string::npos) ++matches;
        }
    }
    std::printf("[ search ] %d matches\n", matches);
    EXPECT_GT(matches, cases / 4);
}

namespace {

const std::string kYellowHorse = "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD";  // Příliš žluťoučký

struct TPlainCase {
    const char* what;
    TTextKind kind;
    TCodePage installation;
    std::string bytes;
    std::string read;
};

}  // namespace

// A text an editor of this system wrote: UTF-8 without the mark. Bytes that
// are UTF-8 and hold a letter of more than one byte are no Windows-1252 or
// Windows-1250 text anyone wrote: the kinds people write (settings, lists,
// texts, other programs' files) read them as UTF-8 on either installation;
// other bytes keep the code page, and the program's own formats and a peer's
// bytes keep their code page whatever they hold.
TEST(TextKept, PlainUtf8IsReadAsUtf8WherePeopleWriteTheFile) {
    const std::string cp1250 = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD";  // the same letters in Windows-1250
    // the UTF-8 bytes as Windows-1250 reads them (Python's cp1250)
    const std::string misread =
        "P\u0139\u2122\u0102\u00ADli\u0139\u02C7 \u0139\u013Elu\u0139\u0104ou\u00C4\u0164k\u0102\u02DD";
    constexpr TCodePage w1252 = TCodePage::Windows1252, w1250 = TCodePage::Windows1250;
    const TPlainCase cases[] = {
        {"text file", TTextKind::TextFile, w1252, kYellowHorse, kYellowHorse},
        {"text file, Czech installation", TTextKind::TextFile, w1250, kYellowHorse, kYellowHorse},
        {"INI file", TTextKind::IniFile, w1250, kYellowHorse, kYellowHorse},
        {"language texts", TTextKind::LanguageText, w1252, kYellowHorse, kYellowHorse},
        {"another program's file", TTextKind::ImportText, w1252, "\u0428\u043A\u0430\u0444",
         "\u0428\u043A\u0430\u0444"},
        {"Windows-1250 stays Windows-1250", TTextKind::TextFile, w1250, cp1250, kYellowHorse},
        {"Windows-1252 stays Windows-1252", TTextKind::TextFile, w1252, "Kante f\xFCr oben", "Kante f\u00FCr oben"},
        {"one letter beside bytes that are no UTF-8", TTextKind::TextFile, w1252, "\xC3\xA4 \xFC",
         "\u00C3\u00A4 \u00FC"},
        {"marked", TTextKind::TextFile, w1250, "\xEF\xBB\xBF" + kYellowHorse, kYellowHorse},
        {"an NC program is the control's code page", TTextKind::NcProgram, w1250, kYellowHorse, misread},
        {"a panel file's DXF text is its version's", TTextKind::DxfFile, w1252, "\xC3\xA4", "\u00C3\u00A4"},
    };
    for (const TPlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TInstallationScope installation(c.installation);
        EXPECT_EQ(TTextCoding(c.kind).DecodeFile(c.bytes), c.read);
    }
    // fields: an archive's name is UTF-8 where it is; a panel file's string and a log's line are the program's own
    test::TInstallationScope czech(w1250);
    EXPECT_EQ(TTextCoding(TTextKind::ArchiveName).DecodeField(kYellowHorse), kYellowHorse);
    EXPECT_EQ(TTextCoding(TTextKind::PanelString).DecodeField(kYellowHorse), misread);
    EXPECT_EQ(TTextCoding(TTextKind::ErrorLog).DecodeLines(kYellowHorse + "\r\n"), misread + "\r\n");
}

// Read in plain UTF-8, a file is written back so, as long as it reads back
// the same; a text the station writes in the code page whose bytes would read
// as UTF-8 is written behind the mark.
TEST(TextKept, AFileReadInPlainUtf8IsWrittenBackSo) {
    const TTextCoding text(TTextKind::TextFile);
    const struct {
        const char* what;
        std::string bytes;   // read
        std::string edited;  // the text then
        std::string written;
    } cases[] = {
        {"as it was", kYellowHorse + "\n", kYellowHorse + "\n", kYellowHorse + "\n"},
        {"a letter of the code page added", kYellowHorse + "\n", kYellowHorse + "\n\u00E4\n",
         kYellowHorse + "\n\u00E4\n"},
        {"a letter beyond both added", kYellowHorse + "\n", "\u0428\n" + kYellowHorse, "\u0428\n" + kYellowHorse},
        {"a byte that is no UTF-8 added", kYellowHorse, kYellowHorse + " K\xFC",
         "\xEF\xBB\xBF" + kYellowHorse + " K\xFC"},
        {"a first letter that reads as the mark", kYellowHorse, "\uFEFF" + kYellowHorse,
         "\xEF\xBB\xBF\xEF\xBB\xBF" + kYellowHorse},
        {"a code page's file stays in it", "M\xFCller", "M\u00FCller \u00E4", "M\xFCller \xE4"},
        {"a code page's text that would read as UTF-8", "x", "\u00C3\u00A4", "\xEF\xBB\xBF\u00C3\u00A4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFileForm form;
        text.DecodeFile(c.bytes, form);
        const std::string written = text.EncodeFile(c.edited, "COMMENT.DEF", form);
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(text.DecodeFile(written), c.edited);
    }
}

// The settings an editor of this system saved: the values, keys and section
// names read as written, and the file written back in plain UTF-8 with what
// the station added; a string list the same.
TEST(TextKept, SettingsAndListsAnEditorSavedInPlainUtf8ComeBackSo) {
    ScratchDir dir;
    test::TInstallationScope czech(TCodePage::Windows1250);
    const std::string settings = "[Barvy]\nMa\u00DFlinie=255\n[Panel]\nJm\u00E9no=" + kYellowHorse + "\n";
    dir.Write("korvane.ini", settings);
    {
        TMemIniFile ini(dir.Path("korvane.ini"));
        EXPECT_EQ(ini.ReadString("Panel", "Jm\u00E9no", ""), kYellowHorse);
        EXPECT_EQ(ini.ReadInteger("Barvy", "Ma\u00DFlinie", 0), 255);
        ini.WriteString("Panel", "Pozn\u00E1mka", "\u0161");
        ini.UpdateFile();
    }
    EXPECT_EQ(dir.Read("korvane.ini"), settings + "Pozn\u00E1mka=\u0161\n");
    TMemIniFile again(dir.Path("korvane.ini"));
    EXPECT_EQ(again.ReadString("Panel", "Pozn\u00E1mka", ""), "\u0161");

    dir.Write("COMMENT.DEF", kYellowHorse + "\r\n");
    TStringList comment;
    comment.LoadFromFile(dir.Path("COMMENT.DEF"));
    EXPECT_EQ(comment.Text(), kYellowHorse + "\r\n");
    comment.Add("\u00E4");
    comment.SaveToFile(dir.Path("COMMENT.DEF"));
    EXPECT_EQ(dir.Read("COMMENT.DEF"), kYellowHorse + "\r\n\u00E4\r\n");
}
