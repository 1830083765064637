// Multi-tool recipes of the work list.
#include <gtest/gtest.h>
#include <unistd.h>

#include "machine/multitool.h"
#include "tests/machine/machine_env.h"

namespace kv {
namespace {

using test::MachineEnv;

// The work list is reached through free functions with no handle, so every test shares one loaded
// list. The fixture gives each test its own environment and closes the list afterwards, so recipes
// don't leak into the next test.
class WorkList : public ::testing::Test {
protected:
    // Writes the text before opening it, since loops are expected to be known as soon as the list
    // is open. A test may call this again to replace the list without closing the first.
    void Open(const std::string& text) {
        env.WriteFile("WL.DAT", text);
        OpenWorkList(env.Path("WL.DAT"));
    }
    // Runs before the fixture's members are destroyed, so the list is closed while env still
    // exists.
    void TearDown() override { DoneWorkList(); }
    MachineEnv env;
};

TEST_F(WorkList, RecipesFromTheFile) {
    // A numbered section is a recipe: Count bounds its positions and each position names an entry
    // section. Recipe 30 leaves out position 2, the entry of 40 has no Tooltype, and 50 has a
    // position beyond its Count of 0.
    Open("[12]\r\nCount=2\r\n1=Pre\r\n2=Fin\r\n[Pre]\r\nTooltype=12\r\n"
         "[Fin]\r\nTooltype=13\r\nPriority=5\r\nDiameter=8\r\nReverse=1\r\nCorrection=-2\r\n"
         "[30]\r\nCount=3\r\n1=Pre\r\n3=Other\r\n[Other]\r\nTooltype=7\r\n"
         "[40]\r\nCount=1\r\n1=NoType\r\n[NoType]\r\nOffsetXY=2\r\n"
         "[50]\r\nCount=0\r\n1=Pre\r\n");
    auto r = GetMultiTools(12);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].Tooltype, 12);
    // Without a Priority key the value is the position minus one, so position 1 gives 0. Fin at
    // position 2 would get 1, but its own key sets 5.
    EXPECT_EQ((*r)[0].Priority, 0);
    EXPECT_EQ(static_cast<double>((*r)[0].Diameter), -1.0) << "a missing diameter leaves the operation's";
    EXPECT_EQ((*r)[0].Stop0, -1);
    EXPECT_EQ((*r)[0].ZOverride, -1);
    EXPECT_EQ((*r)[1].Tooltype, 13);
    EXPECT_EQ((*r)[1].Priority, 5);
    EXPECT_EQ(static_cast<double>((*r)[1].Diameter), 8.0);
    EXPECT_TRUE((*r)[1].Reverse);
    EXPECT_EQ((*r)[1].Correction, -2);

    auto gap = GetMultiTools(30);
    ASSERT_NE(gap, nullptr);
    ASSERT_EQ(gap->size(), 2u);
    // Other is the second element but stands at position 3, so its priority is 3 - 1 = 2.
    EXPECT_EQ((*gap)[1].Priority, 2) << "the default priority counts the skipped key";

    auto empty = GetMultiTools(40);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->empty()) << "all entries dropped: an empty recipe, not none";

    // A zero Count hides the listed entry, and 99 has no section; both give null, unlike the empty
    // list of recipe 40.
    EXPECT_EQ(GetMultiTools(50), nullptr);
    EXPECT_EQ(GetMultiTools(99), nullptr);
}

TEST_F(WorkList, EveryEntryKeyAndItsDefault) {
    // Tooltype=0 keeps the Bare entry: an entry is dropped for a missing type, not for a zero one.
    Open("[1]\r\nCount=2\r\n1=All\r\n2=Bare\r\n"
         "[All]\r\nTooltype=4\r\nPriority=9\r\nZOverride=2\r\nFeed=3\r\nDiameter=12.5\r\nOffsetXY=0.25\r\n"
         "OffsetZ=-1.5\r\nFixedZ=7\r\nStop0=1\r\nStop1=2\r\nKante=1\r\nReverse=1\r\nCorrection=2\r\n"
         "[Bare]\r\nTooltype=0\r\n");
    auto r = GetMultiTools(1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size(), 2u);
    const TMultiTool& a = (*r)[0];
    const TMultiTool& b = (*r)[1];
    // Each key as given in [All], and its default as read from [Bare].
    struct Case { const char* key; double given, expected, fallback, expectedDefault; };
    // Every field is widened to double so that one table covers them all. The fractions used, such
    // as 12.5 and 0.25, are exact in binary, so plain equality holds. Each given value differs
    // from its default, so a key that is not read shows up as a failure.
    const Case cases[] = {
        {"Tooltype", double(a.Tooltype), 4, double(b.Tooltype), 0},
        {"Priority", double(a.Priority), 9, double(b.Priority), 1},
        {"ZOverride", double(a.ZOverride), 2, double(b.ZOverride), -1},
        {"Feed", double(a.Feed), 3, double(b.Feed), -1},
        {"Diameter", double(a.Diameter), 12.5, double(b.Diameter), -1},
        {"OffsetXY", double(a.OffsetXY), 0.25, double(b.OffsetXY), 0},
        {"OffsetZ", double(a.OffsetZ), -1.5, double(b.OffsetZ), 0},
        {"FixedZ", double(a.FixedZ), 7, double(b.FixedZ), 0},
        {"Stop0", double(a.Stop0), 1, double(b.Stop0), -1},
        {"Stop1", double(a.Stop1), 2, double(b.Stop1), -1},
        {"Kante", double(a.Kante), 1, double(b.Kante), 0},
        {"Reverse", double(a.Reverse), 1, double(b.Reverse), 0},
        {"Correction", double(a.Correction), 2, double(b.Correction), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.given, c.expected);
        EXPECT_EQ(c.fallback, c.expectedDefault);
    }
}

TEST_F(WorkList, LoopsAreReportedAtLoad) {
    // An entry links to another recipe when its Tooltype is that recipe's number. 21 branches to
    // 22, which leads back to 20, and to 3, which has no recipe and ends the branch.
    Open("[12]\r\nCount=1\r\n1=Same\r\n[Same]\r\nTooltype=12\r\n"
         "[20]\r\nCount=1\r\n1=To21\r\n[To21]\r\nTooltype=21\r\n"
         "[21]\r\nCount=2\r\n1=To22\r\n2=To3\r\n[To22]\r\nTooltype=22\r\n[To3]\r\nTooltype=3\r\n"
         "[22]\r\nCount=1\r\n1=To20\r\n[To20]\r\nTooltype=20\r\n"
         "[30]\r\nCount=1\r\n1=To3\r\n");
    const auto problems = WorkListProblems();
    // The loop through 20, 21 and 22 counts once, although it could be entered at any of the
    // three.
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "recipe 12 -> 12");
    EXPECT_EQ(problems[1], "recipe 20 -> 21 -> 22 -> 20");
    EXPECT_TRUE(IsCyclicRecipe(12));
    EXPECT_TRUE(IsCyclicRecipe(21));
    EXPECT_FALSE(IsCyclicRecipe(30));
    EXPECT_FALSE(IsCyclicRecipe(3));
}

TEST_F(WorkList, RecipeReachingALoopFoundEarlierIsCyclic) {
    // 1 -> 2 -> 3 -> 1 is closed first; 1 -> 4 -> 2 reaches it through 4.
    Open("[1]\r\nCount=2\r\n1=T2\r\n2=T4\r\n[2]\r\nCount=1\r\n1=T3\r\n[3]\r\nCount=1\r\n1=T1\r\n"
         "[4]\r\nCount=1\r\n1=T2\r\n[T1]\r\nTooltype=1\r\n[T2]\r\nTooltype=2\r\n[T3]\r\nTooltype=3\r\n"
         "[T4]\r\nTooltype=4\r\n");
    // A walk that skips recipes already finished would miss this one, because 2 is done by the
    // time 4 reaches it.
    EXPECT_TRUE(IsCyclicRecipe(4));
    const auto problems = WorkListProblems();
    ASSERT_FALSE(problems.empty());
    // Only the first report is checked, as 1 -> 4 -> 2 -> 3 -> 1 is a loop too.
    EXPECT_EQ(problems[0], "recipe 1 -> 2 -> 3 -> 1");
}

TEST_F(WorkList, DeepChainsAreCheckedWithoutRecursion) {
    // 40,000 recipes, each naming the next: deep enough to overflow the stack
    // of a recursive walk.
    constexpr int kDepth = 40000;
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        std::string text;
        for (int i = 1; i <= kDepth; ++i) {
            // The last recipe decides the case: 40000 names 1 to close the loop, or 40001, which
            // has no section, to end the chain.
            const int target = i < kDepth ? i + 1 : (closed ? 1 : kDepth + 1);
            text += "[" + std::to_string(i) + "]\nCount=1\n1=N" + std::to_string(target) + "\n";
            text += "[N" + std::to_string(target) + "]\nTooltype=" + std::to_string(target) + "\n";
        }
        Open(text);
        EXPECT_EQ(WorkListProblems().size(), closed ? 1u : 0u);
        // Asks from the middle of the chain, so membership must hold for recipes other than the
        // one where the loop is closed.
        EXPECT_EQ(IsCyclicRecipe(kDepth / 2), closed);
    }
}

TEST_F(WorkList, ReloadReadsTheSavedFile) {
    Open("[5]\r\nCount=1\r\n1=A\r\n[A]\r\nTooltype=5\r\n");
    EXPECT_EQ(WorkListProblems().size(), 1u);
    // Changes only the disk copy; the list in memory still holds the recipe that names itself.
    env.WriteFile("WL.DAT", "[5]\r\nCount=1\r\n1=A\r\n[A]\r\nTooltype=6\r\n");
    EXPECT_EQ((*GetMultiTools(5))[0].Tooltype, 5) << "read from memory until reloaded";
    // Takes no path, so it reads again from the one given at opening. The loop check is redone as
    // well: 5 now leads to 6, which has no recipe.
    ReloadWorkList();
    EXPECT_EQ((*GetMultiTools(5))[0].Tooltype, 6);
    EXPECT_TRUE(WorkListProblems().empty());
}

TEST_F(WorkList, DemoWorkListIsSound) {
    OpenWorkList(env.Path("WORKLIST.DAT"));
    EXPECT_TRUE(WorkListProblems().empty());
    auto r = GetMultiTools(20);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(static_cast<double>((*r)[0].OffsetXY), 0.5);
    EXPECT_EQ((*r)[1].Priority, 5);
}

TEST_F(WorkList, HugeCountReadsOnlyThePositionsGiven) {
    // Stepping through two billion positions would take far too long, so the work must follow the
    // keys present. 05 does not add a second entry beside 5, and A gets priority 5 - 1 = 4.
    Open("[7]\r\nCount=2000000000\r\n5=A\r\n05=B\r\n[A]\r\nTooltype=1\r\n[B]\r\nTooltype=2\r\n");
    auto r = GetMultiTools(7);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].Tooltype, 1);
    EXPECT_EQ((*r)[0].Priority, 4);
}

// Does not use the fixture, so it closes the list itself and can also query it after closing.
TEST(WorkListMissing, NoFileNoRecipes) {
    MachineEnv env;
    OpenWorkList(env.Path("NONE.DAT"));
    EXPECT_EQ(GetMultiTools(1), nullptr);
    DoneWorkList();
    EXPECT_EQ(GetMultiTools(1), nullptr);
}

}  // namespace
}  // namespace kv
