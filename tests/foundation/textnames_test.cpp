// Texts compared without regard to case (INI sections and keys, variables,
// DXF tables, the script's SameText) are one comparison with file names:
// random names of the letters the station's operators type, checked after
// each one against FoldName, against each other, and through an INI image.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/foldname.h"
#include "foundation/sysutils.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/seeded.h"

using namespace kv;

namespace {

// Letters in both cases of Latin, Czech, German, Cyrillic and Greek, a
// combining mark, the dotless i and signs names hold.
const char* const kPieces[] = {
    "a", "A", "z", "Z", "i", "I", "_", "0", "9", "-", " ", ".",
    "\u00E1", "\u00C1", "\u010D", "\u010C", "\u0159", "\u0158", "\u016F", "\u016E", "\u017E", "\u017D",  // á Á č Č ř Ř ů Ů ž Ž
    "\u00E4", "\u00C4", "\u00DF", "\u1E9E", "ss", "SS",                                                     // ä Ä ß ẞ
    "\u0434", "\u0414", "\u044C", "\u042C", "\u043F", "\u041F",                                             // д Д ь Ь п П
    "\u03C3", "\u03C2", "\u03A3", "\u03B1", "\u0391",                                                       // σ ς Σ α Α
    "\u0301", "\u030C", "\u0131", "?",
};

std::string RandomName(test::TSeededUniform& random) {
    std::string s;
    const int n = int(random.Int(1, 6));
    for (int i = 0; i < n; ++i) s += kPieces[random.Int(0, std::size(kPieces) - 1)];
    return s;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

struct TCase {
    const char* what;
    const char* a;
    const char* b;
    bool same;
};

const TCase kCases[] = {
    {"two Czech names", "d\u00EDl_\u010D", "d\u00EDl_\u0159", false},  // díl_č díl_ř
    {"a Czech name in upper case", "D\u00CDL_\u010C", "d\u00EDl_\u010D", true},
    {"two Cyrillic names", "\u0414\u0432\u0435\u0440\u044C", "\u041F\u043E\u043B\u043A\u0430", false},  // Дверь Полка
    {"Windows-1252 letters", "MA\u00DFLINIE", "Ma\u00DFlinie", true},
    {"umlauts", "FR\u00C4SLINIE", "Fr\u00E4slinie", true},
    {"a letter is not a question mark", "\u010D", "?", false},
};

}  // namespace

TEST(TextNames, EachNameIsOneTextWhateverItsCaseAndNoOther) {
    for (const TCase& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SameText(c.a, c.b), c.same);
        EXPECT_EQ(SameText(AnsiUpperCase(c.a), c.b), c.same);
        EXPECT_EQ(SameText(AnsiLowerCase(c.a), AnsiUpperCase(c.b)), c.same);
    }
    EXPECT_EQ(AnsiUpperCase("\u010D\u00EDslo d\u00EDlu"), "\u010C\u00CDSLO D\u00CDLU");  // číslo dílu
    EXPECT_EQ(AnsiLowerCase("\u0414\u0412\u0415\u0420\u042C"), "\u0434\u0432\u0435\u0440\u044C");
    // ASCII texts keep their order: '_' after the letters, as upper case has it
    EXPECT_GT(CompareText("_a", "za"), 0);
    EXPECT_GT(CompareText("_\u010D", "z\u010D"), 0);
}

TEST(TextNames, RandomNamesCompareAsFileNamesAndOrderOneWay) {
    test::TSeededUniform random{20261215};
    std::vector<std::string> names;
    for (int step = 0; step < 400; ++step) {
        const std::string a = RandomName(random);
        SCOPED_TRACE("name " + std::to_string(step) + ": " + a);
        // the other case is the same name
        for (const std::string& other : {AnsiUpperCase(a), AnsiLowerCase(a)}) {
            EXPECT_TRUE(IsValidUtf8(other)) << other;
            EXPECT_TRUE(SameText(other, a)) << other;
        }
        for (const std::string& b : names) {
            const bool same = FoldName(a) == FoldName(b);
            ASSERT_EQ(SameText(a, b), same) << a << " / " << b;
            // one upper and one lower case for the texts that are one name
            ASSERT_EQ(AnsiUpperCase(a) == AnsiUpperCase(b), same) << a << " / " << b;
            ASSERT_EQ(AnsiLowerCase(a) == AnsiLowerCase(b), same) << a << " / " << b;
            ASSERT_EQ(Sign(CompareText(a, b)), -Sign(CompareText(b, a))) << a << " / " << b;
            ASSERT_EQ(TextKey(a) == TextKey(b), same) << a << " / " << b;
            ASSERT_EQ(Sign(TextKey(a).compare(TextKey(b))), Sign(CompareText(a, b))) << a << " / " << b;
        }
        names.push_back(a);
    }
    // one order: sorted by CompareText, no later name comes before an earlier one
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return CompareText(x, y) < 0; });
    for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = i + 1; j < names.size(); ++j)
            ASSERT_LE(CompareText(names[i], names[j]), 0) << names[i] << " / " << names[j];
}

TEST(TextNames, AnIniImageHoldsOneSectionAndOneKeyPerName) {
    ScratchDir dir;
    test::TSeededUniform random{7};
    TMemIniFile ini(dir.Path("names.ini"));
    std::map<std::string, std::string> model;  // folded section|key -> value
    for (int step = 0; step < 300; ++step) {
        std::string section = RandomName(random), key = RandomName(random);
        section = Trim(section);
        key = Trim(key);
        if (section.empty() || key.empty() || section.find_first_of("[]=;") != std::string::npos) continue;
        const std::string value = std::to_string(step);
        ini.WriteString(section, key, value);
        const std::string folded = FoldName(section) + "|" + FoldName(key);
        model[folded] = value;
        // every name written so far reads its own value, in any case
        for (const auto& [folded, expected] : model) {
            const size_t bar = folded.find('|');
            const std::string s = folded.substr(0, bar), k = folded.substr(bar + 1);
            ASSERT_EQ(ini.ReadString(AnsiUpperCase(s), k, "missing"), expected)
                << "step " << step << ": [" << s << "] " << k;
        }
    }
    // the file keeps every name, those its code page lacks letters for too
    ini.UpdateFile();
    TMemIniFile again(dir.Path("names.ini"));
    for (const auto& [folded, expected] : model) {
        const size_t bar = folded.find('|');
        EXPECT_EQ(again.ReadString(folded.substr(0, bar), folded.substr(bar + 1), "missing"), expected) << folded;
    }
}
