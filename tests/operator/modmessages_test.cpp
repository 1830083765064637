// The message texts of the optional modules: every key the barcode reader,
// the laser projector and backup and restore ask for has a text in each
// language file of the demo, and each text takes the same arguments as its
// key names (a "%d" where the key has "%s" would raise when it is shown).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/sysutils.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The keys passed as literals to GetString in the modules' sources.
std::set<std::string> ModuleKeys() {
    std::set<std::string> keys;
    const std::regex call("GetString\\(\"([^\"]+)\"\\)");
    for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "operator/modules")) {
        if (e.path().extension() != ".cpp") continue;
        std::ifstream in(e.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (auto m = std::sregex_iterator(s.begin(), s.end(), call); m != std::sregex_iterator(); ++m)
            keys.insert((*m)[1].str());
    }
    return keys;
}

// The language files: those with a [Strings] section.
std::vector<std::string> LanguageFiles() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "demo/lang")) {
        TMemIniFile ini(e.path().string());
        TStringList keys;
        ini.ReadSection("Strings", keys);
        if (keys.Count() > 0) files.push_back(e.path().string());
    }
    return files;
}

// The conversions of a format text in order ("sd" for "%s ... %d"); "%%" is none.
std::string Conversions(const std::string& text) {
    std::string r;
    const std::regex spec("%(%|[-0-9.:*]*([a-zA-Z]))");
    for (auto m = std::sregex_iterator(text.begin(), text.end(), spec); m != std::sregex_iterator(); ++m)
        if ((*m)[1].str() != "%") r += static_cast<char>(std::tolower(static_cast<unsigned char>((*m)[2].str()[0])));
    return r;
}

TEST(ModuleMessages, ConversionsAreReadFromFormats) {
    EXPECT_EQ(Conversions("plain"), "");
    EXPECT_EQ(Conversions("file_%s_exists"), "s");
    EXPECT_EQ(Conversions("%d of %s, 100%%"), "ds");
    EXPECT_EQ(Conversions("%-8.3f"), "f");
}

TEST(ModuleMessages, EveryKeyHasATextInEveryLanguage) {
    const std::set<std::string> keys = ModuleKeys();
    for (const char* k : {"error_encountered", "barcode_name_refused_%s", "restore_needs_level_%d"})
        ASSERT_TRUE(keys.count(k)) << "the walk finds the modules' keys: " << k;
    const std::vector<std::string> files = LanguageFiles();
    ASSERT_FALSE(files.empty());
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        TMemIniFile ini(file);
        for (const std::string& key : keys) {
            SCOPED_TRACE(key);
            const std::string text = ini.ReadString("Strings", key, "");
            EXPECT_FALSE(Trim(text).empty()) << "no text";
            EXPECT_NE(text, key) << "the key is no text";
            EXPECT_EQ(Conversions(text), Conversions(key)) << text;
            std::vector<FormatArg> args;
            for (char c : Conversions(key)) {
                if (c == 'd') args.emplace_back(int32_t(2));
                else args.emplace_back(std::string("x"));
            }
            EXPECT_NO_THROW(Format(text, args.data(), args.size())) << text;
        }
    }
}

}  // namespace
}  // namespace kv
