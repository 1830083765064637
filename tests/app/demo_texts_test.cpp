// The demo speaks every language its options offer: each message key the
// program asks for (found in its sources) and each key of the German file has
// a text in every one of them, and the help topics open in each.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "items/typebase.h"
#include "operator/config/fncini.h"
#include "tests/app/stationfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

// The string literals of a C++ text that are not in comments, each with the
// code just before it.
struct TLiteral {
    std::string text, before;
};

std::vector<TLiteral> Literals(const std::string& code) {
    std::vector<TLiteral> out;
    size_t i = 0, codeStart = 0;
    const size_t n = code.size();
    while (i < n) {
        const char c = code[i];
        if (c == '/' && i + 1 < n && code[i + 1] == '/') {
            i = code.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < n && code[i + 1] == '*') {
            i = code.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (c == '\'') {
            for (++i; i < n && code[i] != '\''; ++i)
                if (code[i] == '\\') ++i;
            ++i;
        } else if (c == '"' && i > 0 && code[i - 1] == 'R') {
            // a raw string: R"delimiter( ... )delimiter"
            const size_t open = code.find('(', i);
            if (open == std::string::npos) break;
            const std::string close = ")" + code.substr(i + 1, open - i - 1) + "\"";
            const size_t end = code.find(close, open);
            if (end == std::string::npos) break;
            out.push_back({code.substr(open + 1, end - open - 1), code.substr(codeStart, i - 1 - codeStart)});
            i = end + close.size();
            codeStart = i;
            continue;
        } else if (c == '"') {
            TLiteral l;
            l.before = code.substr(codeStart, i - codeStart);
            for (++i; i < n && code[i] != '"'; ++i) {
                if (code[i] == '\\' && i + 1 < n) ++i;
                l.text += code[i];
            }
            ++i;
            codeStart = i;
            out.push_back(std::move(l));
            continue;
        } else {
            ++i;
        }
        if (c == ';' || c == '{' || c == '}') codeStart = i;
    }
    return out;
}

// A key of the language's own style: lower-case words joined by "_" (with
// "%s"/"%d" for its arguments).
bool IsKeyStyle(const std::string& s) {
    if (s.empty() || s[0] < 'a' || s[0] > 'z' || s.find('_') == std::string::npos) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '%')) return false;
    return s.back() != '_' && s.find("__") == std::string::npos;
}

// A literal handed straight to one of the routines that look a message up.
bool IsLookedUp(const std::string& before) {
    static const char* const kLookups[] = {"GetString(", "GetStringOr(", "FormatStringOr("};
    std::string tail = before;
    while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\n')) tail.pop_back();
    for (const char* l : kLookups) {
        const std::string s = l;
        if (tail.size() >= s.size() && tail.compare(tail.size() - s.size(), s.size(), s) == 0) {
            const size_t at = tail.size() - s.size();
            return at == 0 || !(std::isalnum(static_cast<unsigned char>(tail[at - 1])) || tail[at - 1] == '_');
        }
    }
    return false;
}

std::set<std::string> KeysTheProgramAsksFor() {
    std::set<std::string> keys;
    const char* const kFolders[] = {"foundation", "platform", "machine", "items",  "document",
                                    "scripting",  "formkit",  "editor",  "operator", "app"};
    for (const char* folder : kFolders)
        for (const auto& e : fs::recursive_directory_iterator(fs::path(KV_SOURCE_DIR) / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const TLiteral& l : Literals(text.str()))
                if (IsKeyStyle(l.text) || (IsLookedUp(l.before) && !l.text.empty())) keys.insert(l.text);
        }
    // the items' error keys come from their table
    for (int32_t code = 0; code <= cMaxItemError; ++code) keys.insert(ItemErrorKey(code));
    return keys;
}

TEST(MessageKeys, TheSourceScanFindsKeysWhereverTheyAreAsked) {
    const auto lits = Literals(
        "x = GetString(\"a key\"); // \"commented_out\"\n"
        "/* \"also_out\" */ y = GetStringOr( \"b\", \"Built in\"); c = '\"'; d = \"save_changes\";"
        "e = R\"x(\"not_a_key\")x\";");
    std::vector<std::string> texts;
    for (const auto& l : lits) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a key", "b", "Built in", "save_changes", "\"not_a_key\""}));
    EXPECT_TRUE(IsLookedUp(lits[0].before));
    EXPECT_TRUE(IsLookedUp(lits[1].before));
    EXPECT_FALSE(IsLookedUp(lits[2].before));
    EXPECT_TRUE(IsKeyStyle("restore_needs_level_%d"));
    EXPECT_FALSE(IsKeyStyle("Sauger rund"));
    EXPECT_FALSE(IsKeyStyle("KORVANE.HLP"));
}

class DemoTexts : public StationEnv {
protected:
    // The languages the options dialog offers, in its order.
    static std::vector<std::string> OptionsLanguages() {
        std::vector<std::string> languages;
        TConfiguration options(nullptr);
        auto* selector = options.findChild<QComboBox*>("MultLang1");
        EXPECT_NE(selector, nullptr);
        for (int i = 0; selector && i < selector->count(); ++i)
            languages.push_back(selector->itemText(i).toStdString());
        return languages;
    }
};

TEST_F(DemoTexts, EveryLanguageOfTheOptionsHasEveryKeyAndItsHelp) {
    std::set<std::string> keys = KeysTheProgramAsksFor();
    ASSERT_GT(keys.size(), 100u);
    for (const char* k : {"con_line_start_point", "save_changes", "Sauger rund", "KORVANE.HLP", "min_X"})
        ASSERT_TRUE(keys.count(k)) << k;
    TMemIniFile german(root + "/lang/Deutsch.txt");
    TStringList germanKeys;
    german.ReadSection("Strings", germanKeys);
    for (int i = 0; i < germanKeys.Count(); ++i) keys.insert(germanKeys[i]);

    const std::vector<std::string> languages = OptionsLanguages();
    ASSERT_GE(languages.size(), 2u);
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        ChangeLanguage(language);
        // the file the language reads its texts from has a text for every key
        ASSERT_NE(ProgramLanguage()->Texts, nullptr);
        ASSERT_TRUE(FileExistsResolved(ProgramLanguage()->Texts->FileName())) << ProgramLanguage()->Texts->FileName();
        std::string missing;
        for (const std::string& key : keys)
            if (!ProgramLanguage()->Texts->ValueExists("Strings", key) || GetString(key).empty()) missing += " " + key;
        EXPECT_EQ(missing, "");
        // the help topics: the language's help file as the station's viewer reads it
        EXPECT_TRUE(FileExistsResolved(ChangeFileExt(ApplicationHelpFile, ".pdf"))) << ApplicationHelpFile;
    }
    ChangeLanguage("Deutsch");
}

// The demo's control speaks the language the station is set to: the start of
// the demo finds the control's code of every language the options offer, and
// the station's language map takes that code back to the language.
TEST_F(DemoTexts, TheDemoControlReportsEveryLanguageOfTheOptions) {
    const std::vector<std::string> languages = OptionsLanguages();
    ASSERT_GE(languages.size(), 6u);
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        {
            TMemIniFile ini(root + "/korvane.ini");
            ini.WriteString("System", "Language", language);
            ini.UpdateFile();
        }
        QProcess script;
        script.start("bash",
                     {QString(KV_SOURCE_DIR) + "/tools/station-language.sh", QString::fromStdString(root)});
        ASSERT_TRUE(Ended(script));
        EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
        const std::string code = script.readAllStandardOutput().trimmed().toStdString();
        ASSERT_FALSE(code.empty());
        TMemIniFile map(root + "/korvane.LNG");
        EXPECT_EQ(map.ReadString("LanguageMap", code, ""), language) << code;
    }
}

}  // namespace
}  // namespace kv::test
