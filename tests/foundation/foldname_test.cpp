// Names compared as Unicode with full case folding: the letters of every
// script the station's operators type, in every case, and the readers that
// find a name on the disk (ResolvePath and the restore's resolver) agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <QChar>
#include <QString>
#include <QTemporaryDir>

#include "foundation/classes.h"
#include "foundation/foldname.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/sysutils.h"
#include "tests/foundation/data/fold_digests.inc"
#include "tests/foundation/seeded.h"

using namespace kv;

namespace {

struct NamePair {
    const char* what;
    const char* a;
    const char* b;
    bool same;
};

const NamePair kNames[] = {
    {"ASCII in any case", "Panel_1.LDF", "PANEL_1.ldf", true},
    {"Czech caron letters in any case", "D\u00CDL_\u010C", "d\u00EDl_\u010D", true},  // DÍL_Č díl_č
    {"c caron is not r caron", "d\u00EDl_\u010D", "d\u00EDl_\u0159", false},           // díl_č díl_ř
    {"c caron is not u ring", "d\u00EDl_\u010D", "d\u00EDl_\u016F", false},            // díl_č díl_ů
    {"c caron is not c", "d\u00EDl_\u010D", "dil_c", false},
    {"a letter is not a question mark", "d\u00EDl_\u010D", "d\u00EDl_?", false},
    {"Cyrillic in any case", "\u0414\u0432\u0435\u0440\u044C", "\u0434\u0412\u0415\u0420\u042C", true},  // Дверь дВЕРЬ
    {"two Cyrillic words", "\u0414\u0432\u0435\u0440\u044C", "\u041F\u043E\u043B\u043A\u0430", false},   // Дверь Полка
    {"sharp s is ss", "Ma\u00DFe", "MASSE", true},
    {"capital sharp s is ss", "MA\u1E9EE", "masse", true},
    {"sharp s is not s", "Ma\u00DFe", "Mase", false},
    {"Greek final sigma", "\u03BF\u03B4\u03BF\u03C2", "\u039F\u0394\u039F\u03A3", true},  // οδος ΟΔΟΣ
    {"Greek sigma in the middle", "\u03C3\u03BF", "\u03C2\u03BF", true},
    {"umlaut in any case", "K\u00FCche", "K\u00DCCHE", true},
    {"umlaut is not u", "K\u00FCche", "Kuche", false},
    {"composed and decomposed letters", "d\u00EDl_\u010D", "di\u0301l_c\u030C", true},
    {"a ligature is its letters", "\uFB01le", "FILE", true},
    {"the dotless i keeps its letter", "\u0131", "i", false},
    {"a byte that is no UTF-8 is no other name", "a\xFF", "a?", false},
    {"bytes that are no UTF-8 in ASCII case", "A\xFF", "a\xFF", true},
    {"trailing blank", "Polka ", "Polka", false},
    {"trailing dot", "Polka.", "Polka", false},
    {"a Kaithi letter twice", "\U0001109A\U0001109A", "\U00011099\U000110BA\U00011099\U000110BA", true},
    {"a Kaithi letter twice, the second decomposed", "\U000110AB\U000110A5\U000110BA", "\U000110AB\U000110AB", true},
    {"a Kaithi letter before Hangul", "\U0001109C\uAC00", "\U0001109B\U000110BA\u1100\u1161", true},
    {"a Chakma letter twice", "\U0001112E\U0001112E", "\U00011131\U00011127\U00011131\U00011127", true},
    {"a Chakma letter before Hangul", "\U0001112F\uAC00", "\U00011132\U00011127\uAC00", true},
    {"a mark in front is a letter of the name", "\uFEFF" "abc", "\uFEFF" "ABC", true},
    {"a mark in front is not nothing", "\uFEFF" "abc", "abc", false},
};

TEST(FoldName, NamesAreOneWhenTheirLettersAreOneInAnyCase) {
    for (const NamePair& c : kNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FoldName(c.a) == FoldName(c.b), c.same) << FoldName(c.a) << " / " << FoldName(c.b);
        EXPECT_EQ(FoldName(c.b) == FoldName(c.a), c.same);
        EXPECT_EQ(SameFileName(c.a, c.b), c.same);
        EXPECT_EQ(FoldName(FoldName(c.a)), FoldName(c.a)) << "folded once is folded";
    }
    EXPECT_TRUE(SameFileName("ldf\\Stra\u00DFe\\A.LDF", "LDF/STRASSE/a.ldf"));
}

class FoldNameOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
    }
    // QTemporaryDir cannot name a file whose name is no UTF-8
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    void Put(const std::string& relative, const std::string& bytes = "x") {
        std::filesystem::create_directories(std::filesystem::path(root + "/" + relative).parent_path());
        WriteFileAtomic(root + "/" + relative, bytes);
    }
    // What ResolvePath finds, and that the restore's resolver finds the same.
    std::string Found(const std::string& relative) {
        const std::string path = root + "/" + relative;
        TPathResolver names;
        const std::string found = ResolvePath(path);
        EXPECT_EQ(names.Resolve(path), found) << relative;
        return found.substr(root.size() + 1);
    }
    QTemporaryDir dir;
    std::string root;
};

// Every pair of the table as files: a name finds the file of its pair only
// when the two are one name.
TEST_F(FoldNameOnDisk, ANameFindsOnlyTheFileOfItsOwnName) {
    int row = 0;
    for (const NamePair& c : kNames) {
        SCOPED_TRACE(c.what);
        const std::string folder = "t" + std::to_string(++row) + "/";
        Put(folder + c.a);
        EXPECT_EQ(Found(folder + c.b), folder + (c.same ? c.a : c.b));
        EXPECT_EQ(FileExistsResolved(root + "/" + folder + c.b), c.same);
        // in a folder of that name as well
        const std::string above = "u" + std::to_string(row) + "/";
        Put(above + c.a + "/f");
        EXPECT_EQ(Found(above + c.b + "/f"), above + (c.same ? std::string(c.a) : std::string(c.b)) + "/f");
    }
}

// Two files that are one name: the first in byte order answers, for every
// reader and every time, whatever order the folder lists them in.
TEST_F(FoldNameOnDisk, OfTwoFilesThatAreOneNameTheSameOneAnswers) {
    Put("two/stra\u00DFe.LDF", "sharp");
    Put("two/STRASSE.LDF", "capitals");
    Put("two/Strasse.LDF", "mixed");
    const std::string first = "two/STRASSE.LDF";
    for (const char* spelt : {"two/strasse.ldf", "two/STRA\u1E9EE.LDF", "TWO/Stra\u00DFe.ldf"}) {
        SCOPED_TRACE(spelt);
        EXPECT_EQ(Found(spelt), first);
    }
    EXPECT_EQ(Found("two/Strasse.LDF"), "two/Strasse.LDF") << "the exact spelling is its own file";
}

// A base folder cut off a path compares as names too, also where the folded
// text is longer than the spelt one.
TEST(FoldName, RelativePathsCutTheFolderAsAName) {
    EXPECT_EQ(MakeRelativePath("/base/Stra\u00DFe/ldf/A.LDF", "/base/STRASSE"), "ldf/A.LDF");
    EXPECT_EQ(MakeRelativePath("/base/STRASSE/ldf/A.LDF", "/base/stra\u00DFe/"), "ldf/A.LDF");
    EXPECT_EQ(MakeRelativePath("/base/\u0414\u0432\u0435\u0440\u044C/A", "/base/\u041F\u043E\u043B\u043A\u0430"),
              "/base/\u0414\u0432\u0435\u0440\u044C/A");
    EXPECT_EQ(MakeRelativePath("/base/d\u00EDl_\u010D/A", "/base/D\u00CDL_\u0159"), "/base/d\u00EDl_\u010D/A");
    EXPECT_THROW(PathInside("/base/d\u00EDl_\u0159/A", "/base/d\u00EDl_\u010D"), EInOutError);
}

}  // namespace

// --- the table: every code point folds as the long way and as Unicode says ---------

namespace {

std::string Utf8Of(char32_t cp) {
    std::string s;
    AppendUtf8(s, cp);
    return s;
}

std::string KeyOf(const std::string& folded) { return UpperCase(folded); }

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

// The table and the long way are made from Python's Unicode data; Qt's, of
// the same version, finds the letters of a text and its upper case.
TEST(FoldTable, EachCodePointFoldsAsTheLongWay) {
    ASSERT_EQ(QChar::currentUnicodeVersion(), QChar::Unicode_14_0)
        << "Qt's Unicode changed: make foundation/foldtable.inc again (tools/make_fold_table.py) from that version";
    int differ = 0;
    for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp < 0xE000) continue;
        const std::string s = Utf8Of(cp);
        const std::string want = detail::FoldNameLongWay(s);
        if (FoldName(s) != want && ++differ < 10) ADD_FAILURE() << "U+" << std::hex << uint32_t(cp);
    }
    EXPECT_EQ(differ, 0);
}

namespace {

uint64_t Digest(uint64_t h, const std::string& folded) {
    for (unsigned char b : folded) h = (h ^ b) * 0x100000001B3ULL;
    return (h ^ 0) * 0x100000001B3ULL;  // each folding ended by a NUL
}

}  // namespace

// Every code point in the texts where letters once folded apart (alone,
// twice, before a Hangul syllable, before two jamo that join into one), as it
// stands and decomposed (by Qt's decomposition): FoldName gives what Python's
// Unicode data gives, block by block (tools/make_fold_table.py --digests).
TEST(FoldTable, EveryCodePointFoldsAsUnicodeSaysInTheTextsThatBroke) {
    int differ = 0;
    for (size_t block = 0; block < std::size(kFoldDigests); ++block) {
        uint64_t spelt = 0xCBF29CE484222325ULL, decomposed = spelt;
        for (char32_t cp = char32_t(block * 4096); cp < char32_t((block + 1) * 4096); ++cp) {
            if (cp >= 0xD800 && cp < 0xE000) continue;
            const std::string letter = Utf8Of(cp);
            // (fromUcs4 would drop U+FEFF as a byte order mark)
            const QString alone = QStringView(QChar::fromUcs4(cp)).toString();
            const std::string parts = alone.normalized(QString::NormalizationForm_D).toStdString();
            for (const std::string& tail : {std::string(), std::string("\uAC00"), std::string("\u1100\u1161")}) {
                spelt = Digest(spelt, FoldName(letter + tail));
                decomposed = Digest(decomposed, FoldName(parts + (tail == "\uAC00" ? "\u1100\u1161" : tail)));
                if (!tail.empty()) continue;
                spelt = Digest(spelt, FoldName(letter + letter));
                decomposed = Digest(decomposed, FoldName(parts + parts));
            }
        }
        if (spelt != kFoldDigests[block] && ++differ < 10) ADD_FAILURE() << "block U+" << std::hex << block * 4096 << " as spelt";
        if (decomposed != kFoldDigests[block] && ++differ < 10) ADD_FAILURE() << "block U+" << std::hex << block * 4096 << " decomposed";
    }
    EXPECT_EQ(differ, 0);
}

namespace {

// Pieces of names: letters that fold to more than one, to other scripts'
// letters, or not at all, marks and jamo that compose, letters that compose
// with a starter (Kaithi, Chakma), the byte order mark, and bytes that are no
// UTF-8.
const char* const kFoldPieces[] = {
    "a", "Z", "i", "I", "_", "7", " ", "\\", "/",
    "\u00DF", "\u1E9E", "ss", "SS", "\u00E4", "\u00C4", "\u00F6", "\u00D6",                    // ß ẞ ä Ä ö Ö
    "\u010D", "\u010C", "\u0159", "\u0158", "\u016F", "\u016E", "\u00ED", "\u00CD",            // č Č ř Ř ů Ů í Í
    "\u0434", "\u0414", "\u0451", "\u0401", "\u03C3", "\u03C2", "\u03A3", "\u0390", "\u1F88",  // д Д ё Ё σ ς Σ ΐ ᾈ
    "\u0131", "\u0130", "\u017F", "\u212A", "\u212B", "\uFB01", "\uFB03", "\u0149", "\u01F0",  // ı İ ſ K Å ﬁ ﬃ ŉ ǰ
    "\u01C5", "\u0345", "\u0301", "\u030C", "\u0308", "\u0327", "\u0323",                      // ǅ and marks
    "\u1100", "\u1161", "\u11A8", "\uAC00", "\uAC01", "\u0B47", "\u0B3E",                      // jamo, syllables, Oriya
    "\uF900", "\U0002F800", "\U00010400", "\U00010428", "\U0001E900", "\uFEFF", "\u00B5",
    "\U0001109A", "\U00011099", "\U000110BA", "\U0001112E", "\U00011131", "\U00011127",    // Kaithi, Chakma
    "\xEF\xBB\xBF", "\xFF", "\xC3", "\xED\xA0\x80", "\xE0\x80\xAF", "\xF4\x90\x80\x80", "\x80",
};

std::string RandomFoldText(test::TSeededUniform& random) {
    std::string s;
    const int n = int(random.Int(0, 7));
    for (int i = 0; i < n; ++i) s += kFoldPieces[random.Int(0, std::size(kFoldPieces) - 1)];
    return s;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* env = std::getenv(name);
    return env ? std::strtoull(env, nullptr, 10) : fallback;
}

}  // namespace

// Random names, after each one: the table's folding, key and comparison
// answer as the long way does, for the name and against the names before.
TEST(FoldTable, RandomNamesFoldCompareAndMatchAsTheLongWay) {
    const uint64_t seed = EnvNumber("KV_FOLD_SEED", 20261216);
    const uint64_t steps = EnvNumber("KV_FOLD_STEPS", 3000);
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TSeededUniform random{seed};
    std::vector<std::string> names;
    for (uint64_t step = 0; step < steps; ++step) {
        const std::string a = RandomFoldText(random);
        const std::string folded = detail::FoldNameLongWay(a);
        ASSERT_EQ(FoldName(a), folded) << "step " << step << ": " << a;
        ASSERT_EQ(TextKey(a), KeyOf(folded)) << "step " << step << ": " << a;
        for (size_t k = names.size() > 40 ? names.size() - 40 : 0; k < names.size(); ++k) {
            const std::string& b = names[k];
            const std::string other = detail::FoldNameLongWay(b);
            ASSERT_EQ(Sign(CompareText(a, b)), Sign(KeyOf(folded).compare(KeyOf(other)))) << a << " / " << b;
            ASSERT_EQ(SameText(a, b), folded == other) << a << " / " << b;
            std::string sa = a, sb = b;
            for (auto* s : {&sa, &sb})
                for (char& c : *s)
                    if (c == '\\') c = '/';
            ASSERT_EQ(SameFileName(a, b), a == b || detail::FoldNameLongWay(sa) == detail::FoldNameLongWay(sb))
                << a << " / " << b;
        }
        names.push_back(a);
    }
}

namespace {

// The search ignoring case as it was first written, kept as what the quick
// one must answer: the text cut into letters (a code point with the marks and
// the Hangul vowels and finals that join it, by Qt's Unicode data), each
// folded by FoldName, every letter's place in a table; a match is the folded
// pattern from a letter to a letter, SameText having the last word.
struct TLetterTable {
    std::string folded;
    std::vector<uint32_t> textAt, foldedAt;
};

bool JoinsLetterBefore(uint32_t cp) {
    return (cp >= 0x1160 && cp <= 0x11FF) || QChar::combiningClass(char32_t(cp)) != 0 || QChar::isMark(char32_t(cp));
}

TLetterTable LettersOf(std::string_view text) {
    TLetterTable t;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        NextUtf8(text, i);
        for (size_t j = i; j < text.size();) {
            const uint32_t next = NextUtf8(text, j);
            if (next == kNotUtf8 || next < 0x80 || !JoinsLetterBefore(next)) break;
            i = j;
        }
        t.textAt.push_back(uint32_t(start));
        t.foldedAt.push_back(uint32_t(t.folded.size()));
        t.folded += FoldName(text.substr(start, i - start));
    }
    t.textAt.push_back(uint32_t(text.size()));
    t.foldedAt.push_back(uint32_t(t.folded.size()));
    return t;
}

size_t FindByLetterTable(std::string_view text, const TLetterTable& t, std::string_view what, size_t from,
                         size_t& length) {
    length = 0;
    const std::string key = LettersOf(what).folded;
    if (key.empty() || from > text.size()) return std::string::npos;
    const auto letterAt = [&](size_t f) {
        const auto it = std::lower_bound(t.foldedAt.begin(), t.foldedAt.end(), f);
        return it != t.foldedAt.end() && *it == f ? size_t(it - t.foldedAt.begin()) : std::string::npos;
    };
    const size_t first = size_t(std::lower_bound(t.textAt.begin(), t.textAt.end(), from) - t.textAt.begin());
    for (size_t f = t.folded.find(key, t.foldedAt[first]); f != std::string::npos; f = t.folded.find(key, f + 1)) {
        const size_t start = letterAt(f), end = letterAt(f + key.size());
        if (start == std::string::npos || end == std::string::npos) continue;
        if (SameText(text.substr(t.textAt[start], t.textAt[end] - t.textAt[start]), what)) {
            length = t.textAt[end] - t.textAt[start];
            return t.textAt[start];
        }
    }
    return std::string::npos;
}

// Words of a panel's machining in German, Czech and Russian (with an
// English and a Greek one), which the prose takes in any case.
const char* const kProseWords[] = {
    // German
    "Stra\u00DFe", "Ma\u00DFe", "gr\u00F6\u00DFe", "D\u00FCbel", "Fr\u00E4sen", "Kante", "au\u00DFen", "GRO\u1E9E",
    "\u00DCBERSTAND", "schlie\u00DFen",
    // Czech
    "t\u0159\u00EDsky", "\u0158ezn\u00FD", "hran\u011B", "kol\u00EDky", "\u0161roub", "\u010Celo", "\u017DLAB",
    "\u010F\u00E1bel", "\u016Fl",
    // Russian
    "\u041F\u043B\u0438\u0442\u0430", "\u043A\u0440\u043E\u043C\u043A\u0435", "\u0401\u041B\u041A\u0410",
    "\u0449\u0438\u0442", "\u043F\u043E\u0434\u044A\u0451\u043C",
    // English and Greek
    "edge", "HOLE", "\u039F\u0394\u039F\u03A3"};

// Bytes that are no UTF-8: a text in Latin-1 ("\xFC" is ü), a sequence cut
// short, a stray continuation byte. A text that holds one folds as its bytes.
const char* const kNotUtf8Bytes[] = {"\xFC", "\xDF", "\xC3", "\x80", "\xE2\x82"};

// A word as it stands, in upper or in lower case.
std::string AnyCase(test::TSeededUniform& random, const std::string& word) {
    switch (random.Int(0, 2)) {
        case 0: return AnsiUpperCase(word);
        case 1: return AnsiLowerCase(word);
        default: return word;
    }
}

// Prose of those words between blanks and stops, now and then a piece that
// folds otherwise (marks, ligatures, letters that fold longer or shorter, a
// byte that is no UTF-8).
std::string RandomProse(test::TSeededUniform& random, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
        const int64_t kind = random.Int(0, 9);
        if (kind < 6)
            s += AnyCase(random, kProseWords[random.Int(0, std::size(kProseWords) - 1)]);
        else if (kind < 7)
            s += kFoldPieces[random.Int(0, std::size(kFoldPieces) - 1)];
        else if (kind < 8)
            s += kNotUtf8Bytes[random.Int(0, std::size(kNotUtf8Bytes) - 1)];
        else
            s += random.Chance(0.5) ? ". " : ", ";
        if (random.Chance(0.6)) s += ' ';
    }
    return s;
}

// A pattern to look for: letters of the text in other cases, a word, or pieces.
std::string RandomPattern(test::TSeededUniform& random, const std::string& text, const TLetterTable& letters) {
    const int64_t kind = random.Int(0, 9);
    const size_t count = letters.textAt.size() - 1;
    if (kind < 5 && count > 0) {
        const size_t a = size_t(random.Int(0, int64_t(count) - 1));
        const size_t b = std::min(count, a + size_t(random.Int(1, 4)));
        // each letter in a case of its own, also beside a byte that is no UTF-8
        std::string s;
        for (size_t i = a; i < b; ++i)
            s += AnyCase(random, text.substr(letters.textAt[i], letters.textAt[i + 1] - letters.textAt[i]));
        return s;
    }
    if (kind < 8) return AnyCase(random, kProseWords[random.Int(0, std::size(kProseWords) - 1)]);
    std::string s;
    for (int64_t n = random.Int(1, 3); n > 0; --n) s += kFoldPieces[random.Int(0, std::size(kFoldPieces) - 1)];
    return s;
}

}  // namespace

// The search ignoring case looks for a rare byte of the word before it folds
// the text: every ASCII byte of a letter's folding is found among the bytes
// said to bring it, for each code point of the planes' first part and the
// ligatures, alone and with a mark after it (marks that compose with some
// letters, that compose with none, and that reorder), and for ASCII letters
// with a mark; a word without such a byte in the text is found nowhere in it.
TEST(FoldTable, EveryAsciiByteOfAFoldingIsFoundWhereItComesFrom) {
    const uint32_t marks[] = {0, 0x0301, 0x0308, 0x030A, 0x030C, 0x0323, 0x0327, 0x0331, 0x0334, 0x0345, 0x0307};
    int checked = 0;
    const auto check = [&](uint32_t cp) {
        for (const uint32_t mark : marks) {
            std::string letter;
            AppendUtf8(letter, cp);
            if (mark) AppendUtf8(letter, mark);
            for (const char c : FoldName(letter)) {
                const auto b = static_cast<unsigned char>(c);
                if (b >= 0x80) continue;
                ++checked;
                ASSERT_NE(FindFoldSource(letter, 0, b), std::string_view::npos)
                    << "U+" << std::hex << cp << " with U+" << mark << " folds to '" << c << "'";
            }
        }
    };
    for (uint32_t cp = 0x41; cp <= 0x7A; ++cp) check(cp);
    for (uint32_t cp = 0x80; cp < 0x3000; ++cp) check(cp);
    for (uint32_t cp = 0xFB00; cp < 0xFB50; ++cp) check(cp);
    for (uint32_t cp = 0xFF00; cp < 0xFFF0; ++cp) check(cp);
    EXPECT_GT(checked, 500);

    // where a rare byte of the word cannot come from, the finder answers no
    // match; where one can (a letter that folds to it), it finds the match
    const struct {
        const char* text;
        const char* what;
        size_t at;
    } rows[] = {
        {"Die Platte wird gefr\u00E4st, Ma\u00DFe pr\u00FCfen.", "Zylinder", std::string::npos},
        {"Die Platte wird gefr\u00E4st, Ma\u00DFe pr\u00FCfen.", "MASSE", 26},
        {"Die Platte wird gefr\u00E4st, Ma\u00DFe pr\u00FCfen.", "gefr\u00C4st", 16},
        {"5 \u212Aelvin", "kelvin", 2},
        {"ein e\uFB03zienter Weg", "effizienter", 4},
        {"y\u0308 und \u00FF", "\u0178", 0},
        {"Deska, t\u0159\u00EDsky", "\u0161roub", std::string::npos},
    };
    for (const auto& r : rows) {
        size_t length = 0;
        TTextFinder finder(r.text, r.what);
        EXPECT_EQ(finder.Next(0, length), r.at) << r.text << " / " << r.what;
    }
    // the worst texts: empty, NUL bytes on either side, bytes that are no UTF-8
    const struct {
        std::string text, what;
        size_t at;
    } worst[] = {
        {"", "zylinder", std::string::npos},
        {"Zylinder", "", std::string::npos},
        {std::string("x\0ZYLINDER", 10), "zylinder", 2},
        {std::string("a\0Z", 3), std::string("\0z", 2), 1},
        {std::string("\0\0\0", 3), std::string("\0y", 2), std::string::npos},
        {"\xFF\xFE\xC3", "y", std::string::npos},
        {"\xFFy\xC3", "Y", 1},
    };
    for (const auto& r : worst) {
        size_t length = 0;
        TTextFinder finder(r.text, r.what);
        EXPECT_EQ(finder.Next(0, length), r.at) << r.text.size() << " bytes / " << r.what.size() << " bytes";
    }
}

// The search ignoring case keeps no table entry per letter: random prose in
// German, Czech and Russian with letters that fold longer or shorter, marks
// and bytes that are no UTF-8, its letters and its matches from every byte on
// as the letter table finds them; and long prose, folded a part at a time,
// replaced throughout. A long run: KV_FOLDSEARCH_SEED, KV_FOLDSEARCH_CASES.
TEST(FoldTable, ASearchIgnoringCaseFindsWhatTheLetterTableFinds) {
    const uint64_t seed = EnvNumber("KV_FOLDSEARCH_SEED", 20261217);
    const uint64_t cases = EnvNumber("KV_FOLDSEARCH_CASES", 300);
    std::printf("[ search ] seed %llu, %llu texts\n", static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(cases));
    test::TSeededUniform random{seed};
    int matches = 0;
    for (uint64_t n = 0; n < cases; ++n) {
        const bool longText = n % 50 == 49;
        const std::string text = RandomProse(random, longText ? 8000 : int(random.Int(0, 40)));
        SCOPED_TRACE("case " + std::to_string(n) + (longText ? " (long)" : ": \"" + text + "\""));
        const TLetterTable letters = LettersOf(text);
        int progress = 0;
        const TFoldedLetters quick = FoldLetters(text, [&] { ++progress; });
        ASSERT_EQ(quick.Folded, letters.folded);
        ASSERT_EQ(quick.TextAt, letters.textAt);
        ASSERT_EQ(quick.FoldedAt, letters.foldedAt);
        if (longText) {
            EXPECT_GT(progress, 1);
        }
        for (int k = 0; k < 3; ++k) {
            const std::string what = RandomPattern(random, text, letters);
            SCOPED_TRACE("pattern \"" + what + "\"");
            TTextFinder finder(text, what);
            size_t length = 0, wantLength = 0;
            if (longText) {
                // a replace of every match: each search from the end of the last
                for (size_t from = 0;; from += std::max<size_t>(wantLength, 1)) {
                    const size_t want = FindByLetterTable(text, letters, what, from, wantLength);
                    ASSERT_EQ(finder.Next(from, length), want) << "from byte " << from;
                    ASSERT_EQ(length, wantLength) << "from byte " << from;
                    if (want == std::string::npos) break;
                    ++matches;
                    from = want;
                }
                continue;
            }
            for (size_t from = 0; from <= text.size() + 1; ++from) {
                const size_t want = FindByLetterTable(text, letters, what, from, wantLength);
                ASSERT_EQ(finder.Next(from, length), want) << "from byte " << from;
                ASSERT_EQ(length, wantLength) << "from byte " << from;
                if (want != std::string::npos) ++matches;
            }
        }
    }
    std::printf("[ search ] %d matches\n", matches);
    EXPECT_GT(matches, int(cases));
}
