// The code pages of the text files: Windows-1250 for the Czech texts, as the
// C library's iconv has it, the one table of file kinds and their rules (a
// letter beyond a kind's code page kept or refused, never a '?'), and an INI
// image that reads and writes a language's section in its language's code page.
#include "foundation/codepage.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "foundation/fastini.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/installation.h"

using namespace kv;

namespace {

// The byte read by the C library in the code page, empty when it has no character there.
std::string ByIconv(const char* codePage, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-8", codePage);
    EXPECT_NE(cd, iconv_t(-1)) << codePage;
    char in[1] = {char(byte)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t n = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return n == size_t(-1) ? std::string() : std::string(out, size_t(outp - out));
}

TEST(CodePage, EveryByteReadsAsTheCLibraryReadsItAndGoesBackUnchanged) {
    for (const auto& [codePage, name] :
         {std::pair{TCodePage::Windows1250, "CP1250"}, std::pair{TCodePage::Windows1252, "CP1252"}})
        for (int b = 0x01; b <= 0xFF; ++b) {
            SCOPED_TRACE(std::string(name) + " byte " + std::to_string(b));
            const std::string byte(1, char(b));
            const TTextCoding coding(TTextKind::LanguageText, codePage);
            const std::string text = coding.FromCodePage(byte);
            const std::string reference = ByIconv(name, static_cast<unsigned char>(b));
            // a byte without a character keeps its number
            if (!reference.empty()) {
                EXPECT_EQ(text, reference);
            }
            EXPECT_EQ(coding.InCodePage(text), byte);
        }
}

TEST(CodePage, ALetterTheCodePageLacksIsNoneOfItsBytes) {
    // "Ø" is Windows-1252 only, "ř" Windows-1250 only
    const TTextCoding w1250(TTextKind::LanguageText, TCodePage::Windows1250), w1252(TTextKind::LanguageText);
    EXPECT_EQ(w1250.InCodePage("\xC5\x99"), "\xF8");
    EXPECT_EQ(w1252.InCodePage("\xC3\x98"), "\xD8");
    EXPECT_FALSE(w1250.InCodePage("\xC3\x98 \xC5\x99"));
    EXPECT_FALSE(w1252.InCodePage("\xC3\x98 \xC5\x99"));
    EXPECT_FALSE(w1250.InCodePage("\xFF"));  // no UTF-8
    EXPECT_EQ(w1252.LettersBeyond("\xC3\x98 \xC5\x99 \xC5\x99"), "\xC5\x99");
    EXPECT_EQ(w1250.LettersBeyond("\xC3\x98 \xC5\x99"), "\xC3\x98");
}

TEST(CodePage, CzechIsKnownByItsNameAndByTheControlsCode) {
    const std::pair<const char*, TCodePage> languages[] = {
        {"Ceska", TCodePage::Windows1250},    {"CESKA", TCodePage::Windows1250},  {"CZ", TCodePage::Windows1250},
        {"cz", TCodePage::Windows1250},       {"Deutsch", TCodePage::Windows1252}, {"GR", TCodePage::Windows1252},
        {"Espanol", TCodePage::Windows1252}, {"Fran\xC3\xA7" "ais", TCodePage::Windows1252},
        {"FR", TCodePage::Windows1252},       {"", TCodePage::Windows1252},       {"Strings", TCodePage::Windows1252}};
    for (const auto& [language, codePage] : languages) EXPECT_EQ(LanguageCodePage(language), codePage) << language;
}

class IniCoding : public ::testing::Test {
protected:
    void TearDown() override { FastIniFreeCache(); }
    ScratchDir dir;
};

TEST_F(IniCoding, EachLanguageSectionInItsCodePageTheKeysInTheProgramsOwn) {
    const std::string file = dir.Path("lang.lan");
    const std::string bytes = "; \xF8 stays a byte of the comment\r\n[Ceska]\r\n; \xE8" "esky\r\nTisch=St\xF9l\r\n"
                              "Fr.-\xD8 :=Pr\xF9m. fr\xE9zy :\r\n\r\n[Espanol]\r\nJahr=A\xF1o\r\n";
    WriteFileAtomic(file, bytes);
    TMemIniFile lan(file, TIniCoding::LanguageSections());
    EXPECT_EQ(lan.ReadString("Ceska", "Tisch", ""), "St\xC5\xAFl");
    EXPECT_EQ(lan.ReadString("ceska", "Fr.-\xC3\x98 :", ""), "Pr\xC5\xAFm. fr\xC3\xA9zy :");
    EXPECT_EQ(lan.ReadString("Espanol", "Jahr", ""), "A\xC3\xB1o");
    TStringList lines;
    lan.ReadSectionValues("Ceska", lines);
    EXPECT_EQ(lines[0], "; \xC4\x8D" "esky");
    EXPECT_EQ(lan.ComposeText(), bytes);

    lan.WriteString("Ceska", "Hilfe", "N\xC3\xA1pov\xC4\x9B" "da");
    lan.WriteString("Italiano", "Hilfe", "Perch\xC3\xA8");
    lan.UpdateFile();
    std::string written;
    ASSERT_TRUE(ReadExistingFile(file, written, -1));
    EXPECT_NE(written.find("[Ceska]\r\n; \xE8" "esky\r\nTisch=St\xF9l\r\nFr.-\xD8 :=Pr\xF9m. fr\xE9zy :\r\n"
                           "Hilfe=N\xE1pov\xEC" "da\r\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("[Italiano]\r\nHilfe=Perch\xE8"), std::string::npos) << written;
}

TEST_F(IniCoding, AWholeFileInItsLanguagesCodePageAndACodingSetLater) {
    const std::string file = dir.Path("Ceska.txt");
    WriteFileAtomic(file, "; \xC8" "esk\xE9 texty\r\n[Strings]\r\nlink_lost=Spojen\xED s \xF8\xEDzen\xEDm p\xF8" "eru\x9A" "eno\r\n");
    const std::string czech = "Spojen\xC3\xAD s \xC5\x99\xC3\xADzen\xC3\xADm p\xC5\x99" "eru\xC5\xA1" "eno";
    EXPECT_EQ(TMemIniFile(file, TIniCoding::Language("Ceska")).ReadString("Strings", "link_lost", ""), czech);
    // an image read as Windows-1252 is read again when told its language
    TMemIniFile late(file);
    EXPECT_NE(late.ReadString("Strings", "link_lost", ""), czech);
    late.SetCoding(TIniCoding::Language("Ceska"));
    EXPECT_EQ(late.ReadString("Strings", "link_lost", ""), czech);
    EXPECT_FALSE(late.Dirty());
    late.SetCoding(TIniCoding{});
    EXPECT_EQ(late.ReadString("Strings", "link_lost", ""),
              TTextCoding(TTextKind::IniFile).FromCodePage("Spojen\xED s \xF8\xEDzen\xEDm p\xF8" "eru\x9A" "eno"));
    // a file with the byte-order mark stays UTF-8 whatever its language
    WriteFileAtomic(file, "\xEF\xBB\xBF[Strings]\r\nlink_lost=" + czech + "\r\n");
    EXPECT_EQ(TMemIniFile(file, TIniCoding::Language("Ceska")).ReadString("Strings", "link_lost", ""), czech);
}

// A Czech installation's INI file is Windows-1250 throughout, its section
// names and keys too; an image read before the installation's code page was
// known reads its lines again in it, and writes back the bytes it read.
TEST_F(IniCoding, AnInstallationsFileIsInItsCodePageNamesAndKeysToo) {
    const std::string file = dir.Path("parts.ini");
    const std::string bytes = "; d\xEDly\r\n[D\xEDl_\xF8]\r\n\xC8\xE1p=\x9Aroub\r\n";
    WriteFileAtomic(file, bytes);
    TMemIniFile early(file);
    EXPECT_EQ(early.ReadString("D\u00EDl_\u0159", "\u010C\u00E1p", "none"), "none");
    {
        test::TInstallationScope czech(TCodePage::Windows1250);
        early.FollowInstallationCodePage();
        EXPECT_EQ(early.ReadString("D\u00EDl_\u0159", "\u010C\u00E1p", ""), "\u0161roub");
        EXPECT_EQ(TMemIniFile(file).ReadString("d\u00CDL_\u0158", "\u010D\u00C1P", ""), "\u0161roub");
        EXPECT_EQ(early.ComposeText(), bytes);
        EXPECT_FALSE(early.Dirty());
    }
    early.FollowInstallationCodePage();
    EXPECT_EQ(early.ComposeText(), bytes);
}

}  // namespace

