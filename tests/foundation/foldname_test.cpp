// Names compared as Unicode with full case folding: the letters of every
// script the station's operators type, in every case, and the readers that
// find a name on the disk (ResolvePath and the restore's resolver) agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <QTemporaryDir>

#include "foundation/classes.h"
#include "foundation/foldname.h"
#include "foundation/globutil.h"
#include "foundation/pathresolver.h"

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
