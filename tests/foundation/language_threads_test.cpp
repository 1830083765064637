// The program's language and a window's speech change on the main thread
// while other threads make texts in them (a thread of its own, the record
// writer): each text is said wholly in a language the program or the window
// spoke, never in none and never half in one; under ThreadSanitizer no access
// goes unordered.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/recordlog.h"
#include "foundation/speech.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;

namespace {

class LanguageUnderThreads : public ::testing::Test {
protected:
    void SetUp() override {
        before_ = ProgramLanguage();
        langDirBefore_ = LangDir;
        dir.Write("lang/Deutsch.TXT", "[Strings]\r\nclosed=Geschlossen\r\n");
        dir.Write("lang/Espanol.TXT", "[Strings]\r\nclosed=Cerrado\r\n");
        dir.Write("lang/Ceska.TXT", "[Strings]\r\nclosed=Zav\xF8" "eno\r\n");  // Windows-1250
        dir.Write("lang/English.TXT", "[Strings]\r\nclosed=Closed\r\n");
        LangDir = dir.Path("lang");
        ChangeLanguage("Deutsch");
    }
    void TearDown() override {
        SetProgramLanguage(before_);
        LangDir = langDirBefore_;
        FastIniFreeCache();
    }

    // The program switches between German and Spanish, the window between
    // Czech and English, each round both, until the rounds are done and every
    // reader has read through at least one switch.
    void SwitchLanguages(const TSpeech& window, int rounds, const std::function<void(int)>& each = {}) {
        for (int i = 0; i < rounds; ++i) {
            ChangeLanguage(i % 2 ? "Espanol" : "Deutsch");
            window->Switch(i % 2 ? "English" : "Ceska");
            if (each) each(i);
            std::this_thread::yield();
        }
    }

    const std::set<std::string> programTexts{"Geschlossen", "Cerrado"};
    const std::set<std::string> windowTexts{"Zav\xC5\x99" "eno", "Closed"};
    ScratchDir dir;

private:
    std::shared_ptr<const TProgramLanguage> before_;
    std::string langDirBefore_;
};

}  // namespace

TEST_F(LanguageUnderThreads, ThreadsMakeTheirTextsWhileTheLanguagesChange) {
    const TSpeech window = MakeSpeech("Ceska");
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::string> wrong;
    std::atomic<int> reads{0};
    auto note = [&](const std::string& what) {
        std::lock_guard lock(m);
        wrong.push_back(what);
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (const std::string s = GetString("closed"); !programTexts.count(s)) note("program: " + s);
                if (const std::string l = SpokenLanguage(); l != "Deutsch" && l != "Espanol") note("program speaks " + l);
                InSpeech(window, [&] {
                    if (const std::string s = GetString("closed"); !windowTexts.count(s)) note("window: " + s);
                    if (const std::string l = SpokenLanguage(); l != "Ceska" && l != "English") note("window speaks " + l);
                });
                ++reads;
            }
        });
    SwitchLanguages(window, 200);
    // every reader reads through a switch as well as between them
    for (int i = 0; reads.load() < 30 && i < 100000; ++i) SwitchLanguages(window, 2);
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_GE(reads.load(), 30);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " texts, the first: " << wrong.front();
}

// The record writer tells of each try on its own thread, in the speech of the
// window that made it: what it says there follows the window's switches.
TEST_F(LanguageUnderThreads, TheRecordWriterSpeaksItsWindowsLanguageWhileItSwitches) {
    const TSpeech window = MakeSpeech("Ceska");
    std::mutex m;
    std::vector<std::string> said;
    std::unique_ptr<TRecordWriter> writer = InSpeech(window, [&] {
        return std::make_unique<TRecordWriter>(
            dir.Path("production.log"),
            [&] {
                const std::string s = GetString("closed") + "/" + SpokenLanguage();
                std::lock_guard lock(m);
                said.push_back(s);
            },
            nullptr);
    });
    SwitchLanguages(window, 200, [&](int i) { writer->Add("part " + std::to_string(i)); });
    EXPECT_TRUE(writer->Close().empty()) << writer->Error();
    // the text and the name are two reads: the window may switch between them
    const std::set<std::string> texts{"Zav\xC5\x99" "eno", "Closed"}, languages{"Ceska", "English"};
    ASSERT_FALSE(said.empty());
    for (const std::string& s : said) {
        const size_t slash = s.find('/');
        EXPECT_TRUE(texts.count(s.substr(0, slash)) && languages.count(s.substr(slash + 1))) << s;
    }
}
