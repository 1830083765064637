// Tools, the tool file, the tool loading, tool records and the transfers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "foundation/ftransfer.h"
#include "foundation/sysutils.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"
#include "foundation/kv_common.h"
#include "tests/machine/machine_env.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::Contains;
using test::ExpectKeysInOrder;
using test::MachineEnv;

// Follows the tool data from the files to the control: tool lists (.WKZ), tool loadings (.BSL)
// that put tools on the places of a TMaschDef, records merged from tool and place, and the
// transfer of offsets, axis limits, frames and carriers. A test typically writes a small file into
// the folder of its MachineEnv, loads it by its name without extension, changes objects in memory
// and then reads the file or a second object. The ini cache, WkzBmpDir and the transfer switches
// are global, so tests free, clear or reset them where a leftover value would change a later read
// or test.
double D(Extended x) { return static_cast<double>(x); }

// MaxTool is the highest tool number, not the count. Tool5 has a section but no Identifier, Tool7
// has an Identifier of 0, and Page2 lists a tool but has no caption. TurnTypes and MyKey in Tool1
// serve the saving test: the first must disappear, the second must survive.
const char* kGapTools =
    "[Global]\r\nMaxPage=2\r\nMaxTool=7\r\n"
    "[Page1]\r\nCaption=First\r\nItems=1;2;3;\r\n[Page2]\r\nItems=4;\r\n"
    "[Tool1]\r\nIdentifier=1\r\nLength=50\r\nTurnTypes=3\r\nMyKey=kept\r\n"
    "[Tool2]\r\nIdentifier=2\r\n[Tool3]\r\nIdentifier=3\r\n[Tool4]\r\nIdentifier=4\r\n"
    "[Tool5]\r\nCaption=erased\r\n[Tool6]\r\nIdentifier=6\r\n[Tool7]\r\nIdentifier=0\r\n";

TEST(ToolList, GapsPagesAndNumbering) {
    MachineEnv env;
    env.WriteFile("GAP.WKZ", kGapTools);
    TToolList list("GAP");
    EXPECT_EQ(list.Count(), 6) << "Tool5 has no Identifier";
    EXPECT_EQ(list.ToolByNr(5), nullptr);
    // An Identifier of 0 still makes a tool: the presence of the key decides, not its value.
    ASSERT_NE(list.ToolByNr(7), nullptr);
    EXPECT_EQ(list.PageCount(), 1) << "a page without caption gives no page";
    EXPECT_EQ(list.PageOfTool(list.ToolByNr(2)), list.GetPage(0));
    EXPECT_EQ(list.GetPage(1), nullptr);

    auto tool = std::make_unique<TToolDef>();
    tool->Identifier = 8;
    tool->Diameter = 12;
    // AddTool takes over the object and leaves tool empty, so the plain pointer for the later
    // check has to be taken before the move.
    TToolDef* added = tool.get();
    list.AddTool(std::move(tool), list.GetPage(0));
    // The gap at 5 is not filled: the new tool gets 8, one above MaxTool=7, and goes to the end of
    // its page.
    EXPECT_EQ(added->Number(), 8);
    EXPECT_EQ(list.GetPage(0)->Items.back(), 8);

    list.DeleteTool(list.ToolByNr(2));
    EXPECT_EQ(list.ToolByNr(2), nullptr);

    // Save was not called, yet a second list under the same name has to show both changes: adding
    // and deleting reach the ini data at once. The page began as 1;2;3, lost 2 and gained 8.
    TToolList again("GAP");
    EXPECT_EQ(again.MaxTool(), 8);
    ASSERT_NE(again.ToolByNr(8), nullptr);
    EXPECT_EQ(D(again.ToolByNr(8)->Diameter), 12.0);
    EXPECT_EQ(again.ToolByNr(2), nullptr);
    EXPECT_EQ(again.GetPage(0)->Items, (std::vector<int32_t>{1, 3, 8}));
}

// Saving updates a tool's section in place: a key the tool does not know stays, while TurnTypes is
// removed. Tool5, which was not loaded as a tool, must keep its section.
TEST(ToolList, SaveKeepsUntouchedKeysAndDropsTurnTypes) {
    MachineEnv env;
    env.WriteFile("GAP.WKZ", kGapTools);
    {
        TToolList list("GAP");
        list.ToolByNr(1)->Feed = 3.5;
        list.Save();
    }
    std::string text = env.ReadFile("GAP.WKZ");
    EXPECT_TRUE(Contains(text, "MyKey=kept"));
    EXPECT_TRUE(Contains(text, "Feed=3.5"));
    EXPECT_FALSE(Contains(text, "TurnTypes"));
    EXPECT_TRUE(Contains(text, "Caption=erased")) << "an erased section stays as it is";
    TToolList again("GAP");
    EXPECT_EQ(D(again.ToolByNr(1)->Feed), 3.5);
    EXPECT_EQ(D(again.ToolByNr(1)->UseLength), 50.0) << "UseLength defaults to the length";
}

TEST(ToolList, ToolWriterKeyOrder) {
    MachineEnv env;
    {
        TToolList list("DEMO");
        list.ToolByNr(2)->Desc = "router";
        list.SaveTool(list.ToolByNr(2));
        TToolDef* t = list.ToolByNr(1);
        list.DeleteTool(t);
        auto fresh = std::make_unique<TToolDef>();
        fresh->Caption = "new";
        list.AddTool(std::move(fresh), list.GetPage(0));
    }
    const std::string text = env.ReadFile("DEMO.WKZ");
    // The tool just added has the highest number, so MaxTool leads to its section. That section
    // was not in the file before, which means its key order comes from the writer alone.
    const int32_t maxTool = TToolList("DEMO").MaxTool();
    // A sample of the keys in writing order. Some groups are given by their ends only, such as
    // CorrectionX and CorrectionZ or OemMode0 and OemMode3, so a key missing here may still be
    // written.
    const char* keys[] = {"Caption=", "Hint=", "Glyph=", "Identifier=", "Desc=", "Tooltype=", "Type=",
                          "TurnLeft=", "TurnRight=", "Length=", "UseLength=", "Diameter=", "WearLength=",
                          "WearDiameter=", "CorrectionX=", "CorrectionZ=", "OffsetC=", "SecurityX=",
                          "Raeumbreite=", "Zustellung=", "Schneiden=", "Schnittspeed=", "Speed=", "MinSpeed=",
                          "MaxSpeed=", "ZahnFeed=", "Feed=", "MinFeed=", "MaxFeed=", "Aufmass=", "Overlap=",
                          "Schlichten=", "Feed_Z=", "F_Factor2=", "PosDustControl=", "EdgeAngle=", "EdgeOverlap=",
                          "OemMode0=", "OemMode3="};
    ExpectKeysInOrder(text, "Tool" + std::to_string(maxTool), keys);
}

// Every key of a tool section, each with a value of its own, read into its
// field, written and read back.
TEST(ToolList, EveryKeyIsReadIntoItsField) {
    MachineEnv env;
    // Reading through a double lets one table hold numbers and texts. For a text key the function
    // returns the result of a comparison, so an expected value of 1 means that the text matches.
    struct Key {
        const char* key;
        const char* value;
        std::function<double(const TToolDef&)> field;
        double expected;
    };
    // The file holds only the name g.bmp, but the field must hold the full path. The lambda in the
    // table captures this string by value.
    const std::string glyph = env.Path("g.bmp");
    const Key keys[] = {
        {"Identifier", "11", [](const TToolDef& t) { return t.Identifier; }, 11},
        {"Caption", "C", [](const TToolDef& t) { return t.Caption == "C"; }, 1},
        {"Hint", "H", [](const TToolDef& t) { return t.Hint == "H"; }, 1},
        {"Desc", "D", [](const TToolDef& t) { return t.Desc == "D"; }, 1},
        {"Glyph", "g.bmp", [=](const TToolDef& t) { return t.Glyph == glyph; }, 1},
        {"Tooltype", "2", [](const TToolDef& t) { return t.Tooltype; }, 2},
        {"Type", "12", [](const TToolDef& t) { return t.Type; }, 12},
        {"TurnLeft", "1", [](const TToolDef& t) { return t.TurnLeft; }, 1},
        {"TurnRight", "1", [](const TToolDef& t) { return t.TurnRight; }, 1},
        {"Length", "13", [](const TToolDef& t) { return D(t.Length); }, 13},
        {"UseLength", "14", [](const TToolDef& t) { return D(t.UseLength); }, 14},
        {"Diameter", "15", [](const TToolDef& t) { return D(t.Diameter); }, 15},
        {"WearLength", "16", [](const TToolDef& t) { return D(t.WearLength); }, 16},
        {"WearDiameter", "17", [](const TToolDef& t) { return D(t.WearDiameter); }, 17},
        {"CorrectionY", "18", [](const TToolDef& t) { return D(t.Correction.y); }, 18},
        {"OffsetC", "19", [](const TToolDef& t) { return D(t.OffsetC); }, 19},
        {"SecurityZ", "20", [](const TToolDef& t) { return D(t.Security.z); }, 20},
        {"Raeumbreite", "21", [](const TToolDef& t) { return D(t.Raeumbreite); }, 21},
        {"Zustellung", "22", [](const TToolDef& t) { return D(t.Zustellung); }, 22},
        {"Schneiden", "23", [](const TToolDef& t) { return t.Schneiden; }, 23},
        {"Schnittspeed", "24", [](const TToolDef& t) { return D(t.Schnittspeed); }, 24},
        {"Speed", "25", [](const TToolDef& t) { return D(t.Speed); }, 25},
        {"MinSpeed", "26", [](const TToolDef& t) { return D(t.MinSpeed); }, 26},
        {"MaxSpeed", "27", [](const TToolDef& t) { return D(t.MaxSpeed); }, 27},
        {"ZahnFeed", "28", [](const TToolDef& t) { return D(t.ZahnFeed); }, 28},
        {"Feed", "29", [](const TToolDef& t) { return D(t.Feed); }, 29},
        {"MinFeed", "30", [](const TToolDef& t) { return D(t.MinFeed); }, 30},
        {"MaxFeed", "31", [](const TToolDef& t) { return D(t.MaxFeed); }, 31},
        {"Aufmass", "32", [](const TToolDef& t) { return D(t.Aufmass); }, 32},
        {"Overlap", "33", [](const TToolDef& t) { return D(t.Overlap); }, 33},
        {"Schlichten", "34", [](const TToolDef& t) { return D(t.Schlichten); }, 34},
        {"Feed_Z", "35", [](const TToolDef& t) { return D(t.Feed_Z); }, 35},
        {"F_Factor2", "36", [](const TToolDef& t) { return D(t.F_Factor2); }, 36},
        {"PosDustControl", "37", [](const TToolDef& t) { return t.PosDustControl; }, 37},
        {"EdgeAngle", "38", [](const TToolDef& t) { return D(t.EdgeAngle); }, 38},
        {"EdgeOverlap", "39", [](const TToolDef& t) { return D(t.EdgeOverlap); }, 39},
        {"OemMode1", "40", [](const TToolDef& t) { return t.OemMode[1]; }, 40},
        {"OemMode2", "41", [](const TToolDef& t) { return t.OemMode[2]; }, 41},
    };
    std::string text = "[Global]\r\nMaxTool=1\r\n[Tool1]\r\n";
    for (const Key& k : keys) text += std::string(k.key) + "=" + k.value + "\r\n";
    // This folder completes the relative Glyph name, so it must be set before the first list reads
    // the file and stay set until the second list has been read.
    WkzBmpDir = env.Dir();
    env.WriteFile("ALL.WKZ", text);
    {
        TToolList list("ALL");
        ASSERT_EQ(list.Count(), 1);
        for (const Key& k : keys) {
            SCOPED_TRACE(k.key);
            EXPECT_EQ(k.field(*list.Items(0)), k.expected);
        }
        // Save leaves keys alone that it does not write, so a forgotten key would survive from the
        // input and go unnoticed. With the section erased first, what the second list finds must
        // have been written by Save.
        TMyIniFile(env.Path("ALL.WKZ")).EraseSection("Tool1");  // the same cached image
        list.Save();
    }
    // Without this the second list could be answered from the cached image, and the test would not
    // show that the values reached the file.
    FastIniFreeCache();
    TToolList again("ALL");
    ASSERT_EQ(again.Count(), 1);
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string("after saving: ") + k.key);
        EXPECT_EQ(k.field(*again.Items(0)), k.expected);
    }
    WkzBmpDir.clear();
}

TEST(ToolList, SaveWritesTheLengthSeenAtTheViewedAtPlace) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    TPlaceDef* p3 = def.PlaceByNr(3);
    TToolDef* router = p3->Tool();
    ASSERT_NE(router, nullptr);
    // With the norm length switched off, the tool seen at this place answers with the place's
    // measured length, 90.5, instead of its own 90.
    p3->UseNormLength = 0;
    {
        // The view sets the tool's place for the length of this block and puts the old one back at
        // its end. SaveTool runs inside it and therefore writes 90.5 as Length, although the
        // tool's field stays at 90.
        TViewedAtPlace view(router, p3);
        EXPECT_EQ(D(router->GetLength()), 90.5);
        def.ToolList()->SaveTool(router);
    }
    EXPECT_EQ(router->Place(), nullptr) << "the viewed-at place is put back";
    EXPECT_TRUE(Contains(env.ReadFile("DEMO.WKZ"), "Length=90.5"));
    router->SetPlace(p3);
    router->SetLength(91);
    EXPECT_EQ(D(p3->MeasuredLength()), 91.0) << "a place without norm length takes the length";
    EXPECT_EQ(D(router->Length), 90.0);
    router->SetPlace(nullptr);
}

TEST(ToolLoading, VersionOneAndVersionZero) {
    MachineEnv env;
    // Two ways to write an empty place, -1 and an empty value, and a tool without a stored length
    // at place 3.
    env.WriteFile("V1.BSL", "[System]\r\nVersion=1\r\n[Place]\r\nT1=-1\r\nT2=\r\nT3=1\r\n");
    // Without a Version entry the file is read in the older form, with one section per place and
    // the tool in ToolId. The T3L here is not read.
    env.WriteFile("V0.BSL", "[Place1]\r\nToolId=3\r\n[Place3]\r\nToolId=2\r\nT3L=5\r\n");
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("V1");
    EXPECT_EQ(def.PlaceByNr(1)->Tool(), nullptr);
    EXPECT_EQ(def.PlaceByNr(2)->Tool(), nullptr);
    ASSERT_NE(def.PlaceByNr(3)->Tool(), nullptr);
    EXPECT_EQ(def.PlaceByNr(3)->Tool()->Number(), 1);
    EXPECT_EQ(D(def.PlaceByNr(3)->MeasuredLength()), 70.0) << "no T3L: the tool's length";
    EXPECT_EQ(def.ToolLoadingPath(), env.Path("V1.BSL"));

    // Loaded into the same definition, so the earlier loading has to be replaced completely: place
    // 3 changes from tool 1 with length 70 to tool 2 with length 0. A length left over from the
    // first file would show here.
    def.LoadToolLoading("V0");
    ASSERT_NE(def.PlaceByNr(1)->Tool(), nullptr);
    EXPECT_EQ(def.PlaceByNr(1)->Tool()->Number(), 3);
    EXPECT_EQ(def.PlaceByNr(2)->Tool(), nullptr);
    EXPECT_EQ(def.PlaceByNr(3)->Tool()->Number(), 2);
    EXPECT_EQ(D(def.PlaceByNr(3)->MeasuredLength()), 0.0) << "old files carry no lengths";
}

TEST(ToolLoading, SaveAndLoadRoundTrip) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    def.PlaceByNr(2)->SetTool(nullptr);
    def.PlaceByNr(3)->SetMeasuredLength(88.25);
    // The target file exists already and holds a comment, a section of its own and an entry for
    // place 99, which this machine does not have. Saving must work into this file instead of
    // replacing it.
    env.WriteFile("OUT.BSL", "; operator's note\r\n[Place]\r\nT99=4\r\n[Mine]\r\nA=1\r\n");
    def.SaveToolLoading("OUT");
    std::string text = env.ReadFile("OUT.BSL");
    for (const char* kept : {"; operator's note", "T99=4", "[Mine]", "A=1"}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(Contains(text, kept));
    }
    EXPECT_TRUE(Contains(text, "Version=1"));
    // An emptied place is written as an empty entry, not left out. Since saving keeps entries it
    // does not touch, a missing T2 would let an older tool number in the file come back at the
    // next load.
    EXPECT_TRUE(Contains(text, "T2=\r\n"));
    EXPECT_TRUE(Contains(text, "T2L=\r\n"));
    def.LoadToolLoading("OUT");
    EXPECT_EQ(def.PlaceByNr(1)->Tool()->Number(), 1);
    EXPECT_EQ(def.PlaceByNr(2)->Tool(), nullptr);
    EXPECT_EQ(D(def.PlaceByNr(3)->MeasuredLength()), 88.25);
}

TEST(ToolLoading, SavedOnlyInsideTheConfigurationFolder) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    // The path of this folder begins with the characters of the configuration folder's own path,
    // so a plain comparison of beginnings would take it for a place inside.
    const std::string outside = env.Dir() + "_outside";
    std::filesystem::create_directories(outside);
    // LINK/x looks like a name inside the configuration folder but leads out of it. It can be
    // refused only when the link is resolved before the folders are compared.
    std::filesystem::create_directory_symlink(outside, env.Path("LINK"));
    for (const std::string& bad : {std::string("../x"), std::string("sub/../../x"), std::string("..\\x"),
                                   outside + "/x", std::string("LINK/x")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(def.SaveToolLoading(bad), EInOutError);
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);
    // Removes what a save through one of the ../x forms would have left in the parent folder, so
    // that a failed run does not litter it.
    std::filesystem::remove(env.Path("../x.BSL"));
    // A full path is accepted when it lies inside the folder. Both names come without an extension
    // and get .BSL.
    def.SaveToolLoading(env.Path("INSIDE"));
    def.SaveToolLoading("NEW");
    EXPECT_TRUE(Contains(env.ReadFile("INSIDE.BSL"), "Version=1"));
    EXPECT_TRUE(Contains(env.ReadFile("NEW.BSL"), "Version=1"));
}

TEST(ToolLoading, UnknownToolNumberLeavesThePlaceEmpty) {
    MachineEnv env;
    env.WriteFile("BAD.BSL", "[System]\r\nVersion=1\r\n[Place]\r\nT1=42\r\nT1L=3\r\n");
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("BAD");
    EXPECT_EQ(def.PlaceByNr(1)->Tool(), nullptr);
    // The stored length goes with the tool: T1L=3 is dropped because tool 42 is not in the list.
    EXPECT_EQ(D(def.PlaceByNr(1)->MeasuredLength()), 0.0);
}

TEST(ToolLoading, RemoveToolUnloadsItEverywhere) {
    MachineEnv env;
    // Both places hold the same tool, so removing it through one place must empty the other too.
    // Otherwise place 2 would still point to a tool that is no longer in the list.
    env.WriteFile("TWICE.BSL", "[System]\r\nVersion=1\r\n[Place]\r\nT1=1\r\nT2=1\r\n");
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("TWICE");
    def.RemoveTool(def.PlaceByNr(1)->Tool());
    EXPECT_EQ(def.PlaceByNr(1)->Tool(), nullptr);
    EXPECT_EQ(def.PlaceByNr(2)->Tool(), nullptr);
    EXPECT_EQ(def.ToolList()->ToolByNr(1), nullptr);
}

TEST(ToolRecords, SpeedLimits) {
    // Each row gives the maximum and the minimum the same input, so one pair tests both rules: of
    // 18000 and 24000 the smaller is the maximum and the larger the minimum. A 0 means no limit
    // and leaves the other value, and 2500.5 rounds to the even 2500.
    struct Case { const char* what; double tool, place; bool withPlace; int max, min; };
    const Case cases[] = {
        {"place below tool", 18000, 24000, true, 18000, 24000},
        {"tool without limit", 0, 24000, true, 24000, 24000},
        {"place without limit", 18000, 0, true, 18000, 18000},
        {"no place", 18000, 24000, false, 18000, 18000},
        {"halves round to even", 2500.5, 0, true, 2500, 2500},
    };
    TPlaceDef place(nullptr, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TToolDef t;
        t.MaxSpeed = t.MinSpeed = c.tool;
        place.MaxSpeed = place.MinSpeed = c.place;
        TViewedAtPlace view(&t, c.withPlace ? &place : nullptr);
        EXPECT_EQ(t.GetMaxSpeedLimit(), c.max);
        EXPECT_EQ(t.GetMinSpeedLimit(), c.min);
    }
    TToolDef t;
    t.MinSpeed = 1000;
    place.MinSpeed = 3000;
    t.SetPlace(&place);
    EXPECT_EQ(t.GetMinSpeedLimit(), 3000);
    // The last row of the table left place.MaxSpeed at 0, so the place does not cap this value.
    // 1e12 is far above the largest 32-bit integer, 2147483647, and must raise an error instead of
    // wrapping round.
    t.MaxSpeed = 1e12;
    EXPECT_THROW(t.GetMaxSpeedLimit(), ERangeError);
}

TEST(ToolRecords, FeedLimitsMerge) {
    // Feeds merge differently from speeds. A 0 at the place leaves the tool's value, but a 0 at
    // the tool counts as a number: a place maximum of 5 and a tool maximum of 0 give 0. Otherwise
    // the smaller maximum and the larger minimum win.
    struct Case { const char* what; double placeMax, toolMax, placeMin, toolMin, max, min; };
    const Case cases[] = {
        {"place 0 keeps the tool's", 0, 12, 0, 1, 12, 1},
        {"place 5 tool 0 gives 0", 5, 0, 0, 0, 0, 0},
        {"smaller maximum, larger minimum", 20, 12, 0.5, 1, 12, 1},
        {"place tighter", 8, 12, 2, 1, 8, 2},
    };
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    TPlaceDef* p = def.PlaceByNr(3);
    TToolDef* t = p->Tool();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->MaxFeed = c.placeMax;
        p->MinFeed = c.placeMin;
        t->MaxFeed = c.toolMax;
        t->MinFeed = c.toolMin;
        TToolPlaceRec rec;
        def.GetToolPlaceData(3, rec);
        EXPECT_EQ(D(rec.MaxFeed), c.max);
        EXPECT_EQ(D(rec.MinFeed), c.min);
    }
}

TEST(ToolRecords, PlaceRecordOfTheDemoRouter) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    TPlaceDef* p = def.PlaceByNr(3);
    // The modes of place and tool are added, so the record must show 2 + 5 = 7.
    p->OemMode[1] = 2;
    p->Tool()->OemMode[1] = 5;
    p->Tool()->TurnLeft = 1;
    TToolPlaceRec rec;
    def.GetToolPlaceData(3, rec);
    EXPECT_EQ(rec.PlaceNr, 3);
    EXPECT_EQ(rec.Tooltype, 1);
    EXPECT_EQ(rec.Type, 2);
    EXPECT_EQ(rec.TurnLeft, 0) << "the place offers no left turning";
    EXPECT_EQ(rec.HeadNr, 2);
    EXPECT_EQ(rec.ToolPlaceNr, 3);
    EXPECT_EQ(D(rec.Position.x), 300.0);
    EXPECT_EQ(D(rec.HeadPosition.x), 300.0);
    EXPECT_EQ(D(rec.Length), 90.0) << "norm length in use";
    EXPECT_EQ(D(rec.MaxSpeed), 24000.0) << "the tool sets no limit";
    EXPECT_EQ(D(rec.MinSpeed), 3000.0);
    EXPECT_EQ(rec.Desc, "Spiralfr\xC3\xA4ser 10 mm");
    std::string longDesc;
    // This letter takes two bytes in UTF-8, so the text has 170 bytes and the cut after 80
    // characters falls at byte 160. Counting bytes would cut after 40 letters.
    for (int i = 0; i < 85; ++i) longDesc += "é";
    p->Tool()->Desc = longDesc;
    TToolPlaceRec cut;
    def.GetToolPlaceData(3, cut);
    EXPECT_EQ(cut.Desc, longDesc.substr(0, 160)) << "80 characters, not 80 bytes";
    EXPECT_EQ(rec.OemMode[1], 7);
    EXPECT_EQ(D(rec.ToolSecurityX), 2.0);
    EXPECT_EQ(D(rec.Security.z), 10.0);
    EXPECT_EQ(rec.PosDustControl, -1);
    // Building the record must leave no place set on the tool, since a place left there would
    // change the lengths and limits the tool reports later.
    EXPECT_EQ(p->Tool()->Place(), nullptr);

    // The sum 2147483647 + 1 does not fit a 32-bit integer, so the call must throw and not deliver
    // a negative mode.
    p->Tool()->OemMode[0] = 2147483647;
    p->OemMode[0] = 1;
    EXPECT_THROW(def.GetToolPlaceData(3, rec), EOverflow);

    TToolPlaceRec none;
    // A disabled place gives a record with its number and otherwise empty values, so a caller
    // cannot tell from PlaceNr whether there is a tool.
    p->Enabled = 0;
    def.GetToolPlaceData(3, none);
    EXPECT_EQ(none.PlaceNr, 3);
    EXPECT_EQ(none.Tooltype, 0);
    EXPECT_EQ(D(none.Diameter), 0.0);
    def.GetToolPlaceData(9, none);
    EXPECT_EQ(none.PlaceNr, 9);
}

// A generation keeps the tool data of every place and carrier once; what it
// keeps is what the definition answers, and switching it off forgets it.
TEST(ToolRecords, CacheAnswersAsTheDefinitionDoes) {
    test::PostEnv e;
    TMaschDef def("POST", "POST");
    def.LoadToolLoading("POST_STD");
    auto eq = [](const TVektor& a, const TVektor& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    // Compares a selection of the fields, and compares them exactly: a kept record must equal the
    // computed one without any tolerance.
    auto same = [&](const TToolPlaceRec& a, const TToolPlaceRec& b) {
        return a.PlaceNr == b.PlaceNr && a.Tooltype == b.Tooltype && a.Desc == b.Desc &&
               eq(a.Position, b.Position) && eq(a.HeadPosition, b.HeadPosition) && a.Length == b.Length &&
               a.MinSpeed == b.MinSpeed && a.MaxSpeed == b.MaxSpeed && eq(a.Security, b.Security);
    };
    // Computed with the cache still off. The later loops run through carriers and places in the
    // same order, because plain is read by a running index.
    std::vector<TToolPlaceRec> plain;
    for (int carrier = 0; carrier <= def.NumToolCarrier; ++carrier)
        for (int place = 1; place <= def.MaxPlace; ++place) {
            def.SetActiveCarrier(carrier);
            def.GetToolPlaceData(place, plain.emplace_back());
        }
    def.SetToolDataCache(true);
    // The first round fills the cache and the second is answered from it; both must match the
    // records computed without it.
    for (int round = 0; round < 2; ++round) {
        size_t i = 0;
        for (int carrier = 0; carrier <= def.NumToolCarrier; ++carrier)
            for (int place = 1; place <= def.MaxPlace; ++place) {
                SCOPED_TRACE(place * 10 + carrier);
                def.SetActiveCarrier(carrier);
                TToolPlaceRec r;
                def.GetToolPlaceData(place, r);
                EXPECT_TRUE(same(r, plain[i++]));
            }
    }
    def.SetToolDataCache(false);
    def.SetActiveCarrier(0);
    // Moves the place after the cache was switched off: a record still kept would give the old
    // position. Carrier 0 is active again because plain[0] was taken with carrier 0 and place 1.
    def.PlaceByNr(1)->SetPositionX(def.PlaceByNr(1)->GetPositionX() + 7);
    TToolPlaceRec moved;
    def.GetToolPlaceData(1, moved);
    EXPECT_EQ(D(moved.Position.x), D(plain[0].Position.x) + 7);
}

TEST(ToolRecords, TiltAllowance) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    TPlaceDef* p = def.PlaceByNr(3);
    p->Neigung = -30;
    // The correction is 50 long, the hypotenuse of 30 and 40, and is added to the tool length of
    // 50. At -30 degrees the allowance is 100 * 0.5 = 50, on top of the 10 already set. A tilt of
    // +30 gives no allowance, as the last check shows.
    p->Correction = TVektor{30, 40, 0};
    p->Tool()->Length = 50;
    TToolPlaceRec rec;
    def.GetToolPlaceData(3, rec);
    EXPECT_NEAR(D(rec.Security.z), 10.0 + 50.0, 1e-9) << "(50 + 50) * sin 30";
    EXPECT_EQ(D(TiltAllowance(100, 30)), 0.0);
}

TEST(ToolRecords, OffsetRecordLayout) {
    TToolOffsetRec r;
    r.ToolPlaceNr = 3;
    r.EdgeNr = -2;
    r.ToolKind = 120;
    r.Offset = TVektor{-1.5, 2.25, -90};
    r.Radius = 5;
    r.WearLength = -0.125;
    r.WearRadius = 0.05;
    r.Position = TVektor{300, -7, 12.5};
    r.MaxSpeed = 18000;
    const TToolOffsetRec::TBytes b = r.Pack();
    static_assert(sizeof(b) == 122);
    // Puts the number together byte by byte, so the check does not depend on the byte order of the
    // computer. The casts come before the shifts because a byte would otherwise be widened to a
    // signed int, and shifting by 24 could reach its sign bit.
    auto int32At = [&](int o) {
        return static_cast<int32_t>(static_cast<uint32_t>(b[o]) | static_cast<uint32_t>(b[o + 1]) << 8 |
                                    static_cast<uint32_t>(b[o + 2]) << 16 | static_cast<uint32_t>(b[o + 3]) << 24);
    };
    auto doubleAt = [&](int o) {
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[o + i]) << (8 * i);
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    };
    // Each field read straight from its offset, little-endian.
    struct Field { const char* name; int offset; char kind; double expected; };
    // The kinds are i for a 4-byte integer, d for an 8-byte double and e for a 10-byte extended
    // number. The fields follow each other without padding: Offset.x at 12 plus 10 gives Offset.y
    // at 22, and MaxSpeed at 118 plus 4 gives the total of 122.
    const Field fields[] = {
        {"ToolPlaceNr", 0, 'i', 3},    {"EdgeNr", 4, 'i', -2},       {"ToolKind", 8, 'i', 120},
        {"Offset.x", 12, 'e', -1.5},   {"Offset.y", 22, 'e', 2.25},  {"Offset.z", 32, 'e', -90},
        {"Radius", 42, 'd', 5},        {"WearLength", 70, 'e', -0.125}, {"WearRadius", 80, 'd', 0.05},
        {"Position.x", 88, 'e', 300},  {"Position.y", 98, 'e', -7},  {"Position.z", 108, 'e', 12.5},
        {"MaxSpeed", 118, 'i', 18000},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        const double got = f.kind == 'i' ? int32At(f.offset)
                           : f.kind == 'd' ? doubleAt(f.offset)
                                           : D(DecodeExtended(&b[f.offset]));
        EXPECT_EQ(got, f.expected);
    }
    // Radius ends at 42 + 8 = 50 and WearLength begins at 70. The 20 bytes between them must be
    // zero.
    for (int i = 50; i < 70; ++i) EXPECT_EQ(b[i], 0) << i;
    TToolOffsetRec back = TToolOffsetRec::Unpack(b);
    EXPECT_EQ(back.Pack(), b);
}

TEST(ToolRecords, OffsetsByDirection) {
    // Tool of length 70 with wear 0.5 on a place with correction (1, 2, 3).
    struct Case { const char* what; int kind, dir; double x, y, z, wear; };
    // The place correction is subtracted, and the length of 70 is applied along the tool's axis.
    // Upright, Z is 70 - 3 = 67; in direction 1, X is -1 - 70 = -71; in direction 3, X is -1 + 70
    // = 69. The wear takes the sign of the length. The blade keeps its length on Z, and its X
    // moves by a further 4.
    const Case cases[] = {
        {"vertical drill", 0, 0, -1, -2, 67, 0.5},
        {"direction 1", 0, 1, -71, -2, -3, -0.5},
        {"direction 2", 0, 2, -1, -72, -3, -0.5},
        {"direction 3", 0, 3, 69, -2, -3, 0.5},
        {"direction 4", 0, 4, -1, 68, -3, 0.5},
        {"blade direction 1", 2, 1, -5, -2, 67, 0.5},
    };
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    def.LoadToolLoading("DEMO_STD");
    TPlaceDef* p = def.PlaceByNr(1);
    TToolDef* t = p->Tool();
    p->Correction = TVektor{1, 2, 3};
    t->WearLength = 0.5;
    // The tool's own correction must not show in the drill rows: Y stays at -2 in the vertical
    // one.
    t->Correction = TVektor{0, 4, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t->Tooltype = c.kind;
        p->Direction = c.dir;
        TToolOffsetRec r;
        def.GetToolOffsetData(p, r);
        EXPECT_EQ(r.ToolKind, c.kind == 0 ? 200 : 120);
        EXPECT_NEAR(D(r.Offset.x), c.x, 1e-9);
        EXPECT_NEAR(D(r.Offset.y), c.y, 1e-9);
        EXPECT_NEAR(D(r.Offset.z), c.z, 1e-9);
        EXPECT_EQ(D(r.WearLength), c.wear);
        EXPECT_EQ(r.Radius, 4.0);
        EXPECT_EQ(r.MaxSpeed, 6000);
    }
}

// A control that records what it is sent and refuses chosen calls.
class FakeControl : public TDummyDdeManager {
public:
    // Notes the place number before answering, so a refused call appears in the list as well. The
    // copy is limited to 122 bytes, so data of a wrong size fails the check without writing past
    // the array.
    bool WriteToolData(std::span<const uint8_t> data) override {
        EXPECT_EQ(data.size(), 122u);
        TToolOffsetRec::TBytes bytes{};
        std::copy(data.begin(), data.begin() + std::min<size_t>(data.size(), 122), bytes.begin());
        TToolOffsetRec r = TToolOffsetRec::Unpack(bytes);
        tools.push_back(r.ToolPlaceNr);
        return r.ToolPlaceNr != refuseTool;
    }
    bool WriteToolCarrier(const TToolCarrierData& c) override {
        carriers.push_back(c);
        return !refuseCarriers;
    }
    bool SetAxisLimits(int32_t axis, double, double) override {
        axes.push_back(axis);
        return axis != refuseAxis;
    }
    bool SetUserFrame(int32_t frame, double, double, double) override {
        frames.push_back(frame);
        return frame != refuseFrame;
    }
    std::vector<int> tools, axes, frames;
    std::vector<TToolCarrierData> carriers;
    // The tests use no place, axis or frame with the number -100, so by default nothing is
    // refused. A default of 0 would not do, because 0 is a frame number in StopWithCodeZero.
    int refuseTool = -100, refuseAxis = -100, refuseFrame = -100;
    bool refuseCarriers = false;
};

class RecordedProgress : public TTransferForm {
public:
    void SetCaption(const std::string&) override {}
    void SetProgress(int32_t percent) override { progress.push_back(percent); }
    void SetFileName(const std::string& text) override { names.push_back(text); }
    void Show() override {}
    void Close() override {}
    std::vector<int> progress;
    std::vector<std::string> names;
};

class Transfers : public ::testing::Test {
protected:
    void SetUp() override {
        SinumerikMode = true;
        control = std::make_shared<FakeControl>();
        SetDdeManager(control);
        // The global pointer refers to a member of this fixture, so TearDown has to clear it
        // before the fixture is destroyed.
        TransferForm = &progress;
        TOOLUSE = 1;
        EDGEUSE = 1;
        RANGEUSE = 1;
        def = std::make_unique<TMaschDef>("DEMO", "DEMO");
        def->LoadToolLoading("DEMO_STD");
    }
    void TearDown() override {
        TransferForm = nullptr;
        TOOLUSE = EDGEUSE = RANGEUSE = 0;
    }
    // Declared first, so the folder exists before the definition is loaded from it and is removed
    // only after the definition is gone.
    MachineEnv env;
    std::shared_ptr<FakeControl> control;
    RecordedProgress progress;
    std::unique_ptr<TMaschDef> def;
};

TEST_F(Transfers, AllToolOffsetsStopAtTheRefusedPlace) {
    // three places: the demo machine without its horizontal drilling unit
    env.WriteFile("DEMO.MAS", StringReplaceAll(env.ReadFile("DEMO.MAS"), "MaxPlace=23", "MaxPlace=3"));
    // SetUp has already read DEMO.MAS, so without this the new definition could still come from
    // the cached image with 23 places.
    FastIniFreeCache();
    def = std::make_unique<TMaschDef>("DEMO", "DEMO");
    def->LoadToolLoading("DEMO_STD");
    ASSERT_EQ(def->PlaceCount(), 3);
    control->refuseTool = 2;
    EXPECT_EQ(def->TransmitAllToolOffsets(), 2);
    EXPECT_EQ(control->tools, (std::vector<int>{1, 2}));
    // Progress starts at 0 and moves on with each place: 1/3 gives 33 and 2/3 gives 67. It does
    // not reach 100 because the refusal at place 2 ends the run, and the result is the number of
    // that place.
    EXPECT_EQ(progress.progress, (std::vector<int>{0, 33, 67}));
    EXPECT_EQ(progress.names, (std::vector<std::string>{"T1 D1", "T2 D1"}));
    EXPECT_EQ(def->TransmissionErrorText(2), "transmission_error_tool2_edge1");
}

TEST_F(Transfers, PlaceWithoutToolOrEdgeNumberIsNotSent) {
    def->PlaceByNr(2)->ToolPlaceNr = 0;
    // The number of the head is cleared as well, so that neither place nor head offers a number to
    // send the data under.
    def->HeadByNr(1)->ToolPlaceNr = 0;
    EXPECT_FALSE(def->TransmitPlace(def->PlaceByNr(2)));
    EXPECT_TRUE(control->tools.empty());
    // The run reports place 2 as failed although nothing was sent for it: the control has seen
    // only place 1.
    EXPECT_EQ(def->TransmitAllToolOffsets(), 2);
    EXPECT_EQ(control->tools, (std::vector<int>{1}));
    def->PlaceByNr(2)->ToolPlaceNr = 2;
    def->PlaceByNr(2)->ToolEdgeNr = 0;
    EXPECT_FALSE(def->TransmitPlace(def->PlaceByNr(2)));
}

TEST_F(Transfers, DisabledPlaceAndOfflineModeSendNothing) {
    def->PlaceByNr(1)->Enabled = 0;
    // A disabled or missing place counts as success, so it does not stop a run over the whole
    // machine. That differs from a place without a number, which fails.
    EXPECT_TRUE(def->TransmitPlace(def->PlaceByNr(1)));
    EXPECT_TRUE(def->TransmitPlace(nullptr));
    SinumerikMode = false;
    EXPECT_EQ(def->TransmitAllToolOffsets(), 0);
    EXPECT_TRUE(control->tools.empty());
    SinumerikMode = true;
    TOOLUSE = 0;
    EXPECT_EQ(def->TransmitAllToolOffsets(), 0);
    EXPECT_TRUE(control->tools.empty());
}

TEST_F(Transfers, SaveAndTransmitPlaceSavesOnlyWhenSent) {
    control->refuseTool = 3;
    def->PlaceByNr(3)->Neigung = 7;
    EXPECT_EQ(def->SaveAndTransmitPlace(def->PlaceByNr(3)), 1);
    EXPECT_FALSE(Contains(env.ReadFile("DEMO.MAS"), "Neigung=7"));
    // The new tilt is still in memory after the refusal, so the second call can save it without
    // setting it again.
    control->refuseTool = -100;
    EXPECT_EQ(def->SaveAndTransmitPlace(def->PlaceByNr(3)), 0);
    EXPECT_TRUE(Contains(env.ReadFile("DEMO.MAS"), "Neigung=7"));
}

TEST_F(Transfers, MachineData) {
    // The code tells which step was refused: axis n gives -n, and a stop with code c gives -10 -
    // c, so code 2 gives -12. The carriers use -4 and share the text form of the axes.
    struct Case { const char* what; int axis, frame; bool carriers; int code; const char* text; };
    const Case cases[] = {
        {"all sent", -100, -100, false, 0, ""},
        {"axis 2 refused", 2, -100, false, -2, "transmission_error_axis2"},
        {"stop with code 2 refused", -100, 2, false, -12, "transmission_error_edge2"},
        {"carriers refused", -100, -100, true, -4, "transmission_error_axis4"},
    };
    def->SetToolCarrierCount(1);
    def->SetToolCarrier(1, TToolCarrierRec{5, 1, TVektor{1, 2, 3}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new control for each row keeps the records apart. After the loop, control is the one
        // of the last row, and the checks below look at that row alone.
        control = std::make_shared<FakeControl>();
        SetDdeManager(control);
        control->refuseAxis = c.axis;
        control->refuseFrame = c.frame;
        control->refuseCarriers = c.carriers;
        EXPECT_EQ(def->TransmitMachineData(), c.code);
        EXPECT_EQ(def->TransmissionErrorText(c.code), c.text);
    }
    ASSERT_EQ(control->carriers.size(), 1u);
    EXPECT_EQ(control->carriers[0].Number, 1) << "numbered by position, not by ID";
    // Z goes to the control with its sign turned: 3 becomes -3.
    EXPECT_EQ(D(control->carriers[0].Z), -3.0);
    EXPECT_EQ(control->frames, (std::vector<int>{1, 2}));
}

TEST_F(Transfers, StopWithCodeZero) {
    TEdgeRec e = def->GetEdge(1);
    // e is a copy, so a change has no effect on the definition until SetEdge puts it back. Code 0
    // gives -10 - 0 = -10, which has a text of its own instead of one ending in a number.
    e.Code = 0;
    def->SetEdge(1, e);
    control->refuseFrame = 0;
    EXPECT_EQ(def->TransmitMachineData(), -10);
    EXPECT_EQ(def->TransmissionErrorText(-10), "transmission_error_edge_activate");
    e.Code = 3;
    def->SetEdge(1, e);
    control->refuseFrame = 3;
    EXPECT_EQ(def->TransmitMachineData(), -13);
    EXPECT_EQ(def->TransmissionErrorText(-13), "transmission_error_edge3");
    EXPECT_EQ(def->TransmissionErrorText(0), "");
}

TEST_F(Transfers, RefusedAxisSavesNothing) {
    control->refuseAxis = 1;
    def->MinX = 777;
    EXPECT_EQ(def->TransmitMachineData(), -1);
    EXPECT_FALSE(Contains(env.ReadFile("DEMO.MAS"), "MinX=777"));
    // Without a control there is nothing to refuse: the call reports success and saves the 777
    // that is still in memory from the refused attempt.
    SinumerikMode = false;
    EXPECT_EQ(def->TransmitMachineData(), 0);
    EXPECT_TRUE(Contains(env.ReadFile("DEMO.MAS"), "MinX=777"));
}

}  // namespace
}  // namespace kv
