// A text comes back as it was written: every kind of file keeps a letter its
// code page lacks in a form its reader knows, or refuses it with a word, never
// a '?'; strings of older files read as before; case rules agree with the
// comparison of names; cuts fall between whole letters.
#include <gtest/gtest.h>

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

using namespace kv;

namespace {

const std::string kCzechDin = "; Sk\u0159\u00ED\u0148 \u2013 lev\u00E1 strana";       // ; Skříň – levá strana
const std::string kCyrillicDin = "; \u0428\u043A\u0430\u0444 \u043B\u0435\u0432\u044B\u0439";  // ; Шкаф левый

// The code page on a Czech station, set for a test and back after it.
struct TCzechStation {
    TCzechStation() { SetWrittenTextLanguage("Ceska"); }
    ~TCzechStation() { SetWrittenTextLanguage("English"); }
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
    // a file with the mark and no UTF-8 after it is read in the code page
    EXPECT_EQ(text.DecodeFile("\xEF\xBB\xBFM\xFCller"), "M\u00FCller");
    EXPECT_EQ(nc.EncodeFile("G0 X1\r\n; M\u00FCller", "P.MPF"), "G0 X1\r\n; M\xFCller");
    try {
        nc.EncodeFile("G0 X1\r\n" + kCyrillicDin + "\r\nM30", "P.MPF");
        ADD_FAILURE() << "not refused";
    } catch (const ETextNotStorable& e) {
        EXPECT_EQ(e.Place().File, "P.MPF");
        EXPECT_EQ(e.Place().Field, "line 2");
        EXPECT_EQ(e.Letters(), "\u0428, \u043A, \u0430, \u0444, \u043B, \u0435, \u0432, \u044B, \u0439");
    }
    // on a Czech station the control's programs are Windows-1250, as the original wrote them
    TCzechStation czech;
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
        TCzechStation station;
        WriteExceptLog("Soubor nenalezen: " + czech);
    }
    const std::string bytes = dir.Read("EXCEPT.TXT");
    const std::string text = TTextCoding(TTextKind::ErrorLog).DecodeLines(bytes);
    EXPECT_NE(text.find("/Datei nicht gefunden: " + czech + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/Datei nicht gefunden: " + russian + "\r\n"), std::string::npos) << text;
    // a Czech station writes its Czech line in Windows-1250, as the original did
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LeftLetters(c.text, c.letters), c.cut);
    }
    // a name of 31 UTF-16 units at most: never half a letter above U+FFFF
    EXPECT_EQ(LeftLettersInUtf16(std::string(30, 'a') + "\U0001F600", 31), std::string(30, 'a'));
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
    // letters that are not one name stay apart
    EXPECT_NE(AnsiUpperCase("\u0131"), AnsiUpperCase("i"));  // dotless i
    EXPECT_NE(AnsiUpperCase("d\u00EDl_\u010D"), AnsiUpperCase("d\u00EDl_\u0159"));
    size_t length = 0;
    EXPECT_EQ(FindText("\u0159ez", "\u010D", 0, length), std::string::npos);
    // never half a letter: "s" is not a match in "ß", nor "e" in "é"
    EXPECT_EQ(FindText("stra\u00DFe", "s", 1, length), std::string::npos);
    EXPECT_EQ(FindText("e\u0301", "e", 0, length), std::string::npos);
    EXPECT_EQ(FindText("xARMy 2 \u00E4rm", "\u00C4RM", 0, length), 8u);
}
