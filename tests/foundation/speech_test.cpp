// A window's speech: the language every text made for it is said in.
#include "foundation/speech.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/exceptlog.h"
#include "foundation/fastini.h"
#include "foundation/filereader.h"
#include "foundation/global.h"
#include "foundation/msgtext.h"
#include "tests/foundation/settings_env.h"

using namespace kv;

namespace {
class Speech : public test::Settings {};
}  // namespace

// A window that shows another language than the program's says what it makes
// in it: inside a scope of its speech every text comes from that language's
// file, a switch of the speech counts at once, and outside the scope, on
// other threads and for a name that is no plain language name, the program's
// language or nothing of another folder speaks.
TEST_F(Speech, TextsMadeInAWindowsSpeechAreSaidInItsLanguage) {
    dir.Write("lang/Espanol.TXT", "[Strings]\r\nclosed=Cerrado\r\n");
    dir.Write("lang/Deutsch.TXT", "[Strings]\r\nclosed=Geschlossen\r\n");
    dir.Write("lang/Ceska.TXT",
              "[Strings]\r\nclosed=Zav\xF8"
              "eno\r\n");  // Windows-1250
    dir.Write("secret.TXT", "[Strings]\r\nclosed=outside\r\n");
    LangDir = dir.Path("lang");
    ChangeLanguage("Espanol");
    ASSERT_EQ(GetString("closed"), "Cerrado");

    const auto speech = MakeSpeech("Ceska");
    {
        TSpeakerScope window(speech);
        EXPECT_EQ(GetString("closed"),
                  "Zav\xC5\x99"
                  "eno");
        speech->Switch("Deutsch");
        EXPECT_EQ(GetString("closed"), "Geschlossen");
        {
            TSpeakerScope program(nullptr);
            EXPECT_EQ(GetString("closed"), "Cerrado");
        }
        EXPECT_EQ(GetString("closed"), "Geschlossen");
        std::string elsewhere;
        std::thread([&] { elsewhere = GetString("closed"); }).join();
        EXPECT_EQ(elsewhere, "Cerrado");
        // the program's own language spoken by a window is the program's file
        speech->Switch("espanol");
        EXPECT_EQ(GetString("closed"), "Cerrado");
        speech->Switch("../secret");
        EXPECT_EQ(GetString("closed"), "closed");
    }
    EXPECT_EQ(GetString("closed"), "Cerrado");
    EXPECT_EQ(CurrentSpeech(), nullptr);
}

// A window's language file that cannot be read is refused as the program's
// own would be: the window says the built-in words, the error log names the
// file and why, and the file stays as it was.
TEST_F(Speech, AWindowsLanguageFileThatCannotBeReadIsNamedAndLeftAlone) {
    dir.Write("lang/Espanol.TXT", "[Strings]\r\nclosed=Cerrado\r\n");
    LangDir = dir.Path("lang");
    ChangeLanguage("Espanol");
    const struct {
        const char* language;
        std::string bytes;  // none: the file is missing
        bool missing;
    } cases[] = {
        {"English", std::string("[Strings]\r\nclosed=Clo\0sed\r\n", 24), false},
        {"Italiano", "", false},
        {"Ceska", std::string(size_t(cMaxIniFileBytes) + 1, 'x'), false},
        {"Dansk", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        const std::string file = dir.Path(std::string("lang/") + c.language + ".TXT");
        if (!c.missing) dir.Write(std::string("lang/") + c.language + ".TXT", c.bytes);
        TSpeakerScope window(MakeSpeech(c.language));
        EXPECT_EQ(GetStringOr("closed", "Closed"), "Closed");
        if (!c.missing) {
            std::string after;
            ReadExistingFile(file, after, -1);
            EXPECT_EQ(after, c.bytes);
        }
        if (!c.bytes.empty()) {
            std::string log;
            ReadExistingFile(ExceptLogFileName(), log, -1);
            EXPECT_NE(log.find(file), std::string::npos) << log;
        }
    }
}
