// Czech is spelled with its letters. A Czech installation ran in the
// Windows-1250 code page: the Czech texts of the language file, the message
// texts, the MMC's status and alarm texts, the Extras menu and the help are
// Windows-1250 on disk and read as such, every other language stays
// Windows-1252, and the error log of a Czech installation is Windows-1250
// too, whatever language the station speaks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "app/globalstore.h"
#include "editor/korvaneform.h"
#include "formkit/multlang.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "foundation/paths.h"
#include "foundation/speech.h"
#include "app/korvane.h"
#include "operator/ddemodul.h"
#include "operator/fjobbase2.h"
#include "operator/fmanual2.h"
#include "operator/fmessagewnd.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblists2.h"
#include "tests/app/stationfixture.h"
#include "tests/foundation/installation.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// A text of each language with the letters where the two code pages differ,
// as its own code page writes it and as it reads.
struct TLanguageText {
    const char* name;  // as the options, the language file and the message files name it
    const char* code;  // as the control reports it
    const char* bytes;
    const char* text;
};

const TLanguageText kLanguageTexts[] = {
    {"Ceska", "CZ", "P\xF8\xEDsavky: \xE8te\xE8ka, st\xF9l, d\xECr, ko\xF2, \x9Duk, \xEFol\xEDk, \xC8\xD8\xCC\xD9\xD2\x8D\xCF",
     "P\xC5\x99\xC3\xADsavky: \xC4\x8Dte\xC4\x8Dka, st\xC5\xAFl, d\xC4\x9Br, ko\xC5\x88, \xC5\xA5uk, "
     "\xC4\x8Fol\xC3\xADk, \xC4\x8C\xC5\x98\xC4\x9A\xC5\xAE\xC5\x87\xC5\xA4\xC4\x8E"},
    {"Espanol", "SP", "A\xF1o, se\xF1" "al, \xD1" "and\xFA", "A\xC3\xB1o, se\xC3\xB1" "al, \xC3\x91" "and\xC3\xBA"},
    {"Fran\xC3\xA7" "ais", "FR", "D\xE9j\xE0 ferm\xE9" "e, \x9Cuvre, o\xF9, fen\xEAtre",
     "D\xC3\xA9j\xC3\xA0 ferm\xC3\xA9" "e, \xC5\x93uvre, o\xC3\xB9, fen\xC3\xAAtre"},
    {"Italiano", "IT", "Perch\xE8 cos\xEC, gi\xE0, pu\xF2", "Perch\xC3\xA8 cos\xC3\xAC, gi\xC3\xA0, pu\xC3\xB2"},
    {"Deutsch", "GR", "T\xFCr \xF6" "ffnen, Gr\xF6\xDF" "e", "T\xC3\xBCr \xC3\xB6" "ffnen, Gr\xC3\xB6\xC3\x9F" "e"},
};

// A section name or file name as the program's own names are written: Windows-1252.
std::string Cp1252Name(const std::string& utf8) { return TTextCoding(TTextKind::IniFile).InCodePage(utf8).value(); }

class CzechTexts : public StationEnv {
public:
    const std::string& Root() const { return root; }

protected:
    void TearDown() override {
        form_.reset();
        link_.reset();
        ShowPdfHelpHook = nullptr;
        ChangeLanguage("Deutsch");
        StationEnv::TearDown();
    }

    // The demo's Czech texts of the control, read by the job list's production form
    // and the link, as the control's code "CZ" brings them.
    void ReadControlTexts(const char* code) {
        // one link at a time: each gives back the one it replaced
        form_.reset();
        link_.reset();
        link_ = std::make_unique<TDdeManagerX>(root + "/korvane.DDE");
        link_->SetMMCLanguage(code);
        form_.reset(TSoftKeyForm2::Make<TJobBaseForm2>());
        form_->SetLanguageCode(code);
    }

    // The help file the station's Help > Help topics shows in the language.
    std::string HelpText(const std::string& language) {
        ChangeLanguage(language);
        std::string shown;
        ShowPdfHelpHook = [&](const std::string& pdf, int32_t, bool) { shown = pdf; };
        EXPECT_EQ(ShowApplicationHelp(0), "");
        QPdfDocument pdf;
        EXPECT_EQ(pdf.load(QString::fromStdString(ResolvePath(shown))), QPdfDocument::Error::None) << shown;
        std::string text;
        for (int page = 0; page < pdf.pageCount(); ++page) text += pdf.getAllText(page).text().toStdString() + "\n";
        return text;
    }

    std::unique_ptr<TJobBaseForm2> form_;
    std::unique_ptr<TDdeManagerX> link_;
};

// Each reader of a language's texts, handed the texts of every language as
// that language's code page writes them.
struct TReaderCase {
    const char* reader;
    std::function<std::string(CzechTexts&, const std::string& folder, const TLanguageText&)> read;
};

const TReaderCase kReaders[] = {
    {"the forms' language file",
     [](CzechTexts&, const std::string& folder, const TLanguageText& l) {
         std::string file = ";\r\n";
         for (const TLanguageText& each : kLanguageTexts)
             file += "[" + Cp1252Name(each.name) + "]\r\nSauger=" + each.bytes + "\r\n";
         WriteText(folder + "/KORVANE.LAN", file);
         return TLanguageFile(folder + "/KORVANE.LAN").Translate(l.name, "Sauger");
     }},
    {"the message texts",
     [](CzechTexts&, const std::string& folder, const TLanguageText& l) {
         const std::string lang = LangDir;
         LangDir = folder;
         WriteText(folder + "/" + l.name + ".txt", std::string("[Strings]\r\nsome_text=") + l.bytes + "\r\n");
         ChangeLanguage(l.name);
         const std::string text = GetString("some_text");
         LangDir = lang;
         ChangeLanguage("Deutsch");
         return text;
     }},
    {"the MMC's status texts",
     [](CzechTexts&, const std::string& folder, const TLanguageText& l) {
         const std::string lang = LangDir;
         LangDir = folder;
         WriteText(folder + "/MMC_" + l.code + ".TXT",
                   std::string("[ChannelStatus]\r\nCount=3\r\n2=") + l.bytes + "\r\n");
         std::unique_ptr<TJobBaseForm2> form(TSoftKeyForm2::Make<TJobBaseForm2>());
         form->SetLanguageCode(l.code);
         LangDir = lang;
         return form->ChannelStatusTexts.at(2);
     }},
    {"the MMC's alarm texts",
     [](CzechTexts& t, const std::string&, const TLanguageText& l) {
         std::string code = l.code;
         for (char& c : code) c = char(std::tolower(static_cast<unsigned char>(c)));
         WriteText(t.Root() + "/dh/mb.dir/uzyk_" + code + ".com", std::string("700009 0 0 \"") + l.bytes + "\"\r\n");
         TDdeManagerX link(t.Root() + "/korvane.DDE");
         link.SetMMCLanguage(l.code);
         const std::string text = link.AlarmTexts["700009"];
         return text.empty() ? text : text.substr(1);
     }},
    {"the Extras menu",
     [](CzechTexts&, const std::string&, const TLanguageText& l) {
         std::string file;
         for (const TLanguageText& each : kLanguageTexts)
             file += "[" + Cp1252Name(each.name) + "]\r\nCaption=" + each.bytes + "\r\nCount=1\r\nCommand1=/bin/true\r\n";
         WriteText(ConfDir + "/EXTRAS.MNU", file);
         TGlobalStore store;
         QMenu menu;
         InSpeech(MakeSpeech(l.name), [&] { store.BuildExtrasMenu(&menu); });
         return menu.title().toStdString();
     }},
};

TEST_F(CzechTexts, EveryReaderReadsCzechInWindows1250AndTheOtherLanguagesInWindows1252) {
    for (const TReaderCase& r : kReaders)
        for (const TLanguageText& l : kLanguageTexts) {
            SCOPED_TRACE(std::string(r.reader) + ", " + l.name);
            QTemporaryDir folder;
            ASSERT_TRUE(folder.isValid());
            EXPECT_EQ(r.read(*this, folder.path().toStdString(), l), l.text);
        }
}

// What the translation editor stores goes back in each language's code page,
// the lines it did not touch byte for byte.
TEST_F(CzechTexts, TheLanguageFileKeepsEachLanguagesCodePageWhenWritten) {
    QTemporaryDir folder;
    const std::string file = folder.path().toStdString() + "/KORVANE.LAN";
    const std::string before = "; the forms' texts\r\n[Ceska]\r\nTisch=St\xF9l\r\nFr.-\xD8 :=Pr\xF9m. fr\xE9zy :\r\n\r\n"
                               "[Espanol]\r\nTisch=Mesa\r\n\r\n";
    WriteText(file, before);
    {
        TLanguageFile lan(file);
        // the designed text is the program's own, whatever the language
        EXPECT_EQ(lan.Translate("Ceska", "Fr.-\xC3\x98 :"), "Pr\xC5\xAFm. fr\xC3\xA9zy :");
        lan.SetTranslation("Ceska", "Hilfe", "N\xC3\xA1pov\xC4\x9B" "da");
        lan.SetTranslation("Espanol", "Hilfe", "Ayuda espa\xC3\xB1ola");
        lan.Save();
    }
    EXPECT_EQ(ReadFile(file), "; the forms' texts\r\n[Ceska]\r\nTisch=St\xF9l\r\nFr.-\xD8 :=Pr\xF9m. fr\xE9zy :\r\n"
                              "Hilfe=N\xE1pov\xEC" "da\r\n\r\n[Espanol]\r\nTisch=Mesa\r\nHilfe=Ayuda espa\xF1ola\r\n\r\n");
    EXPECT_EQ(TLanguageFile(file).Translate("Ceska", "Hilfe"), "N\xC3\xA1pov\xC4\x9B" "da");
}

// The error log takes the installation's code page whatever language the
// station speaks: a line it holds in its bytes, another one marked UTF-8, and
// each reads back as written.
TEST_F(CzechTexts, TheErrorLogIsWrittenInTheInstallationsCodePageWhateverTheStationSpeaks) {
    for (TCodePage page : {TCodePage::Windows1250, TCodePage::Windows1252}) {
        TInstallationScope installation(page);
        const TTextCoding log(TTextKind::ErrorLog);
        for (const TLanguageText& l : kLanguageTexts) {
            SCOPED_TRACE(std::string(l.name) + " on an installation of " + CodePageName(page));
            ChangeLanguage(l.name);
            const std::string before = fs::exists(ExceptLogFileName()) ? ReadFile(ExceptLogFileName()) : std::string();
            WriteExceptLog(l.text);
            const std::string after = ReadFile(ExceptLogFileName());
            ASSERT_GT(after.size(), before.size());
            const std::string line = after.substr(before.size());
            const std::string bytes = line.substr(line.find('/') + 1);
            // the line in the code page's bytes, or the whole line marked
            const std::optional<std::string> held = log.InCodePage(l.text);
            EXPECT_EQ(bytes, (held ? *held : std::string(l.text)) + "\r\n");
            EXPECT_EQ(StartsWithUtf8Mark(line), !held);
            const std::string read = log.DecodeLines(line);
            EXPECT_EQ(read.substr(read.find('/') + 1), std::string(l.text) + "\r\n");
            if (page == LanguageCodePage(l.name)) {
                EXPECT_EQ(bytes, std::string(l.bytes) + "\r\n");
            }
        }
    }
}

// A control message's escaped character codes are in the code page of the
// language the control reports, as the rest of its texts.
TEST_F(CzechTexts, TheControlsEscapedLettersAreInTheCodePageOfItsLanguage) {
    const struct {
        const char* code;
        const char* message;
        const char* shown;
    } cases[] = {
        {"CZ", "$700001 Dve\\xF8" "e otev\\370en\\xE9",
         "Chyb\xC3\xAD vakuum Dve\xC5\x99" "e otev\xC5\x99" "en\xC3\xA9"},
        {"FR", "$700001 fen\\xEAtre \\xE0 c\\xF4t\\xE9", "Vide manquant fen\xC3\xAAtre \xC3\xA0 c\xC3\xB4t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ReadControlTexts(c.code);
        form_->SetData(26, c.message);
        ASSERT_NE(MessageWindow(), nullptr);
        EXPECT_EQ(MessageWindow()->Text(), c.shown);
        form_->SetData(26, "");
    }
    FreeMessageWindow();
}

// Known words of the demo's Czech, each through the reader the station shows it with.
TEST_F(CzechTexts, TheDemosCzechIsSpelledRightThroughEveryReader) {
    struct TKnown {
        const char* reader;
        std::string shown;
        const char* expected;
    };
    TLanguageFile& lan = LanguageFile();
    ChangeLanguage("Ceska");
    ReadControlTexts("CZ");
    const std::string help = HelpText("Ceska");
    auto helpHas = [&](const char* part) { return help.find(part) != std::string::npos ? std::string(part) : help; };
    const TKnown known[] = {
        {"form", lan.Translate("Ceska", "\xC3\x96" "ffnen"), "Otev\xC5\x99\xC3\xADt"},
        {"form", lan.Translate("Ceska", "Tisch"), "St\xC5\xAFl"},
        {"form", lan.Translate("Ceska", "Speichern"), "Ulo\xC5\xBEit"},
        {"form", lan.Translate("Ceska", "Hilfe"), "N\xC3\xA1pov\xC4\x9B" "da"},
        {"form", lan.Translate("Ceska", "Einrichten"), "Se\xC5\x99\xC3\xADzen\xC3\xAD"},
        {"form", lan.Translate("Ceska", "Sauger"), "P\xC5\x99\xC3\xADsavky"},
        {"form", lan.Translate("Ceska", "Zur\xC3\xBC" "ck"), "Zp\xC4\x9Bt"},
        {"form", lan.Translate("Ceska", "Fr.-\xC3\x98 :"), "Pr\xC5\xAFm. fr\xC3\xA9zy :"},
        {"message", GetString("table_%s_off_%s"), "St\xC5\xAFl %s vypnut: %s"},
        {"message", GetString("open_file"), "Otev\xC5\x99\xC3\xADt soubor"},
        {"message", GetString("link_lost"), "Spojen\xC3\xAD s \xC5\x99\xC3\xADzen\xC3\xADm p\xC5\x99" "eru\xC5\xA1" "eno"},
        {"message", GetString("save_changes"), "Ulo\xC5\xBEit zm\xC4\x9Bny?"},
        {"status", form_->ChannelStatusTexts.at(2), "Kan\xC3\xA1l p\xC5\x99" "eru\xC5\xA1" "en"},
        {"status", form_->StopConditionTexts.at(1), "Stop: NC nen\xC3\xAD p\xC5\x99ipraveno"},
        {"status", form_->ProgramStatusTexts.at(3), "Program b\xC4\x9B\xC5\xBE\xC3\xAD"},
        {"alarm", link_->AlarmTexts["700002"].substr(1), "Dve\xC5\x99" "e otev\xC5\x99" "en\xC3\xA9"},
        {"alarm", link_->AlarmTexts["510001"].substr(1), "Chyb\xC3\xAD stla\xC4\x8D" "en\xC3\xBD vzduch"},
        {"help", helpHas("Stru\xC4\x8Dn\xC3\xA1 n\xC3\xA1pov\xC4\x9B" "da"), "Stru\xC4\x8Dn\xC3\xA1 n\xC3\xA1pov\xC4\x9B" "da"},
        {"help", helpHas("Soubor > Otev\xC5\x99\xC3\xADt"), "Soubor > Otev\xC5\x99\xC3\xADt"},
        {"help", helpHas("F7 P\xC5\x99\xC3\xADsavky"), "F7 P\xC5\x99\xC3\xADsavky"},
    };
    for (const TKnown& k : known) EXPECT_EQ(k.shown, k.expected) << k.reader;
}

// The demo's other languages still read as Windows-1252: words with the
// letters where the two code pages differ.
TEST_F(CzechTexts, TheDemosOtherLanguagesAreStillReadAsWindows1252) {
    TLanguageFile& lan = LanguageFile();
    const std::string french = "Fran\xC3\xA7" "ais";
    EXPECT_EQ(lan.Translate("Espanol", "Zuf\xC3\xBCgen"), "A\xC3\xB1" "adir");
    EXPECT_EQ(lan.Translate(french, "WKS-Position"), "Position pi\xC3\xA8" "ce");
    EXPECT_EQ(lan.Translate("Italiano", "Anzahl"), "Quantit\xC3\xA0");
    ChangeLanguage("Espanol");
    EXPECT_NE(GetString("file_%s_not_panel_file_%s").find("da\xC3\xB1" "ado"), std::string::npos);
    ChangeLanguage(french);
    EXPECT_EQ(GetString("accesslevel"), "Niveau d'acc\xC3\xA8s");
    ChangeLanguage("Italiano");
    EXPECT_EQ(GetString("error_encountered"), "Si \xC3\xA8 verificato un errore");
    ReadControlTexts("FR");
    EXPECT_EQ(form_->StopConditionTexts.at(1), "Arr\xC3\xAAt : pas de CN pr\xC3\xAAte");
    EXPECT_EQ(link_->AlarmTexts["510000"].substr(1), "Arr\xC3\xAAt d'urgence");
    EXPECT_NE(HelpText(french).find("fen\xC3\xAAtre principale"), std::string::npos);
}

// The proper forms of the words the demo's Czech holds with a letter Windows-1252
// lacks. None of them may stand anywhere with those letters dropped.
const char* const kCzechWords = R"(
alarmů bajtů bezpečnost bezpečný bodů boční běží břit břitu břity břitů chybě dokončen dveře dříve
hlouběji kalkulačka klíčem komentář konfigurační končí kotouče kromě kódů libovolně mřížka může
nahoře natočení načíst načítání nemůže nepřevzato nepřípustný nesousledně nosič nápověda nápovědy
nástrojů obloukům obousměrný obráběcí obrábění odepřen odečítá opotřebení oprávnění otevřen otevřené
otevřít otočit otočný otvorů otáčení otáčky oříznout paměť pevně podpěra poloměr poloměry počet
počáteční počátečním pořadí proběhla proběhlo proměnné prostřihování prvků průchody průchozí
průhledné průhledný prům průměr průměrem průměru průsečík přední předvolby přejezdová překrytí
přeložit přenos přenosu přenést přepne přepnout přepsal přepsat přerušen přerušeno přerušení přes
přesah přesné přesto přetáhněte přeupnout převod převodového převzaty při přidat přihlášení
připraven připravena připraveno přiřadit příkaz příliš přímka přímo přísavek přísavka přísavky
přístup přístupu přísuv půlkruh referenční režimů rovnoběžka rovnoběžný rozměr rozměry rozteč
ruční seřízení skutečná skutečné směr směrem směru souborů sousledně souřadnice stiskněte stlačený
stolů straně stručná stupně stěna střed středem středu stůl svůj tečna tečná tečný tečně tlačítkem
tlačítko tloušťkou těchto třída třídy ukončen ukončení ukončit ukončuje uvolnění vnořené vpředu
vyměnit vytvořen vytvořit vytvářet výběr výběru výměna výměny výměníku vřetena vřeteno zavřít
začátek začátku změnit změnu změny zpět zrcadlově záběru zůstanou zůstat zůstává úplně úroveň úsečka
úspěšně čas časem čeká čekání či čitelná čtení čtečka čtvrtkruh čárový čárových čáry čím čísla
číslice číslo číst řada řeknete řezná řezné řezání řádek řádku řídicí řízení řízením šířka
)";

// The word with the letters Windows-1252 lacks written without their marks.
std::string WithoutMarks(const std::string& word) {
    static const std::pair<const char*, const char*> marks[] = {
        {"\xC4\x8D", "c"}, {"\xC5\x99", "r"}, {"\xC4\x9B", "e"}, {"\xC5\xAF", "u"}, {"\xC5\x88", "n"},
        {"\xC5\xA5", "t"}, {"\xC4\x8F", "d"}, {"\xC4\x8C", "C"}, {"\xC5\x98", "R"}, {"\xC4\x9A", "E"},
        {"\xC5\xAE", "U"}, {"\xC5\x87", "N"}, {"\xC5\xA4", "T"}, {"\xC4\x8E", "D"}};
    std::string out = word;
    for (const auto& [marked, plain] : marks) out = std::regex_replace(out, std::regex(marked), plain);
    return out;
}

// The words of a text, lower case, letters only.
TEST_F(CzechTexts, NoCzechTextHoldsAKnownWordWithItsLettersDropped) {
    // the forms dropped their words that way, so did the messages...
    std::map<std::string, std::string> dropped;  // the word without marks -> the word
    std::istringstream list(kCzechWords);
    for (std::string word; list >> word;) dropped[WithoutMarks(word)] = word;
    // ...but these are words of their own: the singular of "bodů" ("k bodu"), "ke konci", ...
    for (const char* own : {"bodu", "prvku", "re\xC5\xBEimu", "souboru", "stolu", "konci"}) dropped.erase(own);
    ASSERT_GT(dropped.size(), 200u);

    // every Czech text the station can show, each through its reader
    std::vector<std::pair<std::string, std::string>> texts;  // where, text
    TMemIniFile keys(ResolvePath(SystemRec.LangFile));
    TStringList formTexts;
    keys.ReadSection("Ceska", formTexts);
    ASSERT_GT(formTexts.Count(), 500);
    for (int i = 0; i < formTexts.Count(); ++i)
        texts.push_back({"form " + formTexts[i], LanguageFile().Translate("Ceska", formTexts[i])});
    ChangeLanguage("Ceska");
    TStringList messageKeys;
    ProgramLanguage()->Texts->ReadSection("Strings", messageKeys);
    ASSERT_GT(messageKeys.Count(), 150);
    for (int i = 0; i < messageKeys.Count(); ++i)
        texts.push_back({"message " + messageKeys[i], GetString(messageKeys[i])});
    ReadControlTexts("CZ");
    for (const auto* table : {&form_->StopConditionTexts, &form_->ChannelStatusTexts, &form_->ProgramStatusTexts,
                              &form_->OperationModeTexts})
        for (const std::string& t : *table) texts.push_back({"status", t});
    for (const auto& [number, t] : link_->AlarmTexts) texts.push_back({"alarm " + number, t});
    {
        const std::string language = ProgramLanguage()->Name;
        TGlobalStore store;
        QMenu menu;
        store.BuildExtrasMenu(&menu);
        texts.push_back({"Extras", menu.title().toStdString()});
        for (const std::string& e : EntriesOf(&menu)) texts.push_back({"Extras", e});
    }
    texts.push_back({"help", HelpText("Ceska")});

    for (const auto& [where, text] : texts)
        for (const std::string& word : LowerWords(text)) {
            const auto it = dropped.find(word);
            EXPECT_TRUE(it == dropped.end()) << where << ": \"" << word << "\" for \"" << it->second << "\" in \"" << text
                                             << "\"";
        }
}

// Each text a window shows (title, labels, buttons, tabs, menus) that a font
// it is drawn with cannot draw: a box or a question mark where a letter belongs.
void CollectUndrawable(QWidget* w, std::vector<std::string>& out, int& czech) {
    auto check = [&](const QString& text, const QFont& font) {
        const QFontMetrics metrics(font);
        for (const char* letter : {"\xC4\x8D", "\xC5\x99", "\xC4\x9B", "\xC5\xAF", "\xC5\x88", "\xC5\xA5", "\xC4\x8F"})
            czech += text.contains(QString::fromUtf8(letter));
        for (const QChar c : text)
            if (c.isLetter() && !metrics.inFont(c)) out.push_back(text.toStdString());
    };
    if (w->isWindow()) check(w->windowTitle(), w->font());
    if (auto* l = qobject_cast<QLabel*>(w)) check(l->text(), l->font());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) check(b->text(), b->font());
    if (auto* t = qobject_cast<QTabBar*>(w))
        for (int i = 0; i < t->count(); ++i) check(t->tabText(i), t->font());
    for (QAction* a : w->actions()) {
        check(a->text(), a->font());
        if (QMenu* m = a->menu())
            for (QAction* sub : m->actions()) check(sub->text(), m->font());
    }
    for (QObject* o : w->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && c->isVisible()) CollectUndrawable(c, out, czech);
}

// The station in Czech as the operator sees it: the job list, the editor, a
// message box, the manual window and the help draw the Czech letters (the
// pictures are screenshots/czech_*.png).
TEST_F(CzechTexts, TheStationDrawsCzechWithItsLetters) {
    StartStation();
    ASSERT_NE(KorvaneForm, nullptr);
    ASSERT_NO_FATAL_FAILURE(SpeakEverywhere("Ceska", KorvaneForm));

    auto look = [&](QWidget* w, const std::string& name) {
        w->show();
        PumpPosted();
        SaveScreenshot(w, "czech_" + name);
        std::vector<std::string> undrawable;
        int czech = 0;
        CollectUndrawable(w, undrawable, czech);
        EXPECT_EQ(undrawable, std::vector<std::string>{}) << name;
        // Czech words with the letters Windows-1252 lacks are among what it shows
        EXPECT_GT(czech, 0) << name;
    };
    look(list, "joblist");
    PressKey(list, Qt::Key_F1);
    ASSERT_TRUE(PumpUntil([] { return KorvaneForm->isVisible(); }));
    look(KorvaneForm, "editor");
    auto* manual = station->Get<THandbetrieb2>(TStationSlot::Handbetrieb);
    ASSERT_NE(manual, nullptr);
    look(manual, "manual");
    manual->hide();

    // a question the station asks, as its message box shows it
    InstallMessageHooks();
    bool seen = false;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        seen = true;
        look(box, "messagebox");
        EXPECT_EQ(box->text().toStdString(), GetString("close_tables_off"));
        box->reject();
    });
    AskYesNo(GetString("close_tables_off"));
    RemoveMessageHooks();
    EXPECT_TRUE(seen);

    // the help as the help window shows it
    const std::string pdf = ChangeFileExt(ApplicationHelpFile, ".pdf");
    TFrmPdfHelp* help = FrmPdfHelp(true);
    ASSERT_TRUE(help->LoadPage(ResolvePath(pdf), 1));
    help->show();
    QPdfDocument document;
    ASSERT_EQ(document.load(QString::fromStdString(ResolvePath(pdf))), QPdfDocument::Error::None);
    const QImage page = document.render(0, QSize(1190, 1684));
    page.save("screenshots/czech_help.png");
    // the viewer draws the page once it is laid out
    auto drawn = [&] {
        const QImage shot = help->grab().toImage();
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2)
                if (qGray(shot.pixel(x, y)) < 64) return true;
        return false;
    };
    EXPECT_TRUE(PumpUntil(drawn));
    SaveScreenshot(help, "czech_helpwindow");
    help->hide();
    EXPECT_NE(document.getAllText(0).text().indexOf(QString::fromUtf8("Stru\xC4\x8Dn\xC3\xA1 n\xC3\xA1pov\xC4\x9B" "da")), -1);
}

}  // namespace
}  // namespace kv::test
