// Machine description: the MAS file, dependent defaults, position chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "machine/cfgtypes.h"

#include "foundation/codepage.h"
#include "foundation/dxfdatei.h"
#include "foundation/fastini.h"
#include "foundation/exceptlog.h"
#include "foundation/konturen.h"
#include "tests/foundation/readasmode.h"
#include "tests/machine/machine_env.h"

namespace kv {
namespace {

using test::Contains;
using test::ExpectKeysInOrder;
using test::MachineEnv;

// EXPECT_NEAR takes doubles, so each Extended coordinate is cast first; the tolerance of 1e-9 is
// absolute, which leaves room for rounding in turned positions but not for a wrong offset. A
// mismatch is reported from inside this helper and does not end the test, so callers in a loop add
// SCOPED_TRACE to tell which pass failed.
void ExpectPoint(const TVektor& p, Extended x, Extended y, Extended z) {
    EXPECT_NEAR(static_cast<double>(p.x), static_cast<double>(x), 1e-9);
    EXPECT_NEAR(static_cast<double>(p.y), static_cast<double>(y), 1e-9);
    EXPECT_NEAR(static_cast<double>(p.z), static_cast<double>(z), 1e-9);
}

// The machine file and the tool file of one save agree after a crash: the
// tool file is written first and the machine file's rename commits; a save cut
// between the two is reported at the next load. Here the machine file cannot
// be written because the folder its link leads to is gone for the moment.
TEST(MachineDescription, AMachineAndToolFileSaveCutBetweenTheTwoIsReported) {
    MachineEnv env;
    namespace fs = std::filesystem;
    // The machine file moves into a subfolder and a link takes its old place, while the tool file
    // stays where it was. Renaming the folder later makes the link lead nowhere, so writing the
    // machine file fails and writing the tool file still works. The link target is relative, so it
    // is resolved from the folder that holds the link.
    fs::create_directories(env.Path("real"));
    fs::rename(env.Path("DEMO.MAS"), env.Path("real/DEMO.MAS"));
    fs::create_symlink("real/DEMO.MAS", env.Path("DEMO.MAS"));
    // The INI cache is freed before each load so that the new definition is built from what the
    // files hold now, not from content kept since the previous one. Without it a change made on
    // disk between two loads could go unnoticed.
    auto load = [] {
        FastIniFreeCache();
        return std::make_unique<TMaschDef>("DEMO", "DEMO");
    };
    // This first whole save puts the two files into a matching state; the later steps all start
    // from that pair.
    load()->SaveWithToolList();
    EXPECT_TRUE(load()->LoadProblems().empty());
    {
        // saves of one file alone keep the pair
        auto def = load();
        // Each file is written by its own call here, in the opposite order to the whole save. The
        // reload must still find no mismatch, so neither of the single saves may change what ties
        // the two files together.
        def->Save();
        def->SaveToolList();
    }
    EXPECT_TRUE(load()->LoadProblems().empty());
    // a second machine sharing the tool file saves last: not ours to compare
    fs::copy_file(env.Path("real/DEMO.MAS"), env.Path("OTHER.MAS"));
    {
        FastIniFreeCache();
        // The first argument names the machine file and the second the tool file, so this writes
        // OTHER.MAS and DEMO.WKZ. The tool file now carries the mark of a save by OTHER, and
        // loading DEMO must not take that for a broken pair.
        TMaschDef("OTHER", "DEMO").SaveWithToolList();
    }
    EXPECT_TRUE(load()->LoadProblems().empty());
    // Taken after OTHER's save and before the one that fails, so a difference later on can come
    // only from the failing save.
    const std::string toolsBefore = env.ReadFile("DEMO.WKZ");
    {
        auto def = load();
        // The definition has to be loaded before the folder moves away, since loading needs the
        // link to resolve. The save then gets through the tool file and throws at the machine
        // file.
        fs::rename(env.Path("real"), env.Path("away"));
        EXPECT_THROW(def->SaveWithToolList(), Exception);
    }
    // The folder comes back with the old machine file in it, unchanged. Next to the newer tool
    // file this is the state a crash between the two writes would leave.
    fs::rename(env.Path("away"), env.Path("real"));
    EXPECT_NE(env.ReadFile("DEMO.WKZ"), toolsBefore) << "the tool file went first";
    auto def = load();
    // Fatal on purpose: the next check reads element 0, which an empty list does not have.
    ASSERT_EQ(def->LoadProblems().size(), 1u);
    EXPECT_NE(def->LoadProblems()[0].find("machine file DEMO.MAS and tool file DEMO.WKZ come from different saves"),
              std::string::npos)
        << def->LoadProblems()[0];
    // the next whole save mends it
    def->SaveWithToolList();
    EXPECT_TRUE(load()->LoadProblems().empty());
}

// The stamp's machine is compared as names are: a machine file reached by
// another spelling of its name ("STRASSE" for "straße") is the same machine,
// and a cut save is reported for it too.
TEST(MachineDescription, TheSaveStampKnowsItsMachineInAnySpelling) {
    MachineEnv env;
    namespace fs = std::filesystem;
    fs::copy_file(env.Path("DEMO.MAS"), env.Path("stra\u00DFe.MAS"));
    {
        FastIniFreeCache();
        TMaschDef("stra\u00DFe", "DEMO").SaveWithToolList();
    }
    FastIniFreeCache();
    // An empty list proves little alone, as it does not show that the stamp was compared. The
    // second half of the test, where a mismatch must be found under this same spelling, supplies
    // that.
    EXPECT_TRUE(TMaschDef("STRASSE", "DEMO").LoadProblems().empty());
    // the tool file of another save of the same machine
    {
        FastIniFreeCache();
        // The stamp is altered directly in the tool file. The cache is freed before this so that
        // the stamp just saved is read, and again after it so that the next definition sees the
        // altered one.
        TMemIniFile tools(env.Path("DEMO.WKZ"));
        const std::string stamp = tools.ReadString("Global", "SaveStamp", "");
        // The colon must be there for the edit below: without one, rfind returns npos, substr
        // keeps the whole text, and the result would not be a stamp of the same machine with
        // another ending.
        ASSERT_NE(stamp.find(':'), std::string::npos) << stamp;
        // What stands before the last colon is kept and the rest replaced, so a stamp "M:5-6-7"
        // would become "M:0-0-0". The kept part still names the machine, which makes the loader
        // compare the two files; the new ending is what makes them differ.
        tools.WriteString("Global", "SaveStamp", stamp.substr(0, stamp.rfind(':')) + ":0-0-0");
        tools.UpdateFile();
    }
    FastIniFreeCache();
    TMaschDef def("STRASSE", "DEMO");
    ASSERT_EQ(def.LoadProblems().size(), 1u);
    EXPECT_NE(def.LoadProblems()[0].find("come from different saves"), std::string::npos) << def.LoadProblems()[0];
}

// A machine file or a tool file that exists and cannot be loaded is reported
// with its name and why; nothing is taken from it, and no save writes over it
// (the whole save refuses, so the pair stays as it was). Another INI file may
// be empty.
TEST(MachineDescription, AFileThatCannotBeLoadedIsReportedAndNeverSavedOver) {
    namespace fs = std::filesystem;
    // Each row pairs a way to spoil a file with a fragment the message must contain. In the last
    // row the file grows to 2 to the power of 30, that is 1073741824 bytes, and the message must
    // name that number; the bytes added by resize_file are zero, so the row also tells the size
    // complaint from the one about NUL bytes. The damage runs after MachineEnv has set up its
    // files and before the definition is created.
    const struct {
        const char* what;
        std::function<void(const std::string&)> damage;
        const char* why;
    } kDamages[] = {
        {"no read permission", [](const std::string& p) { fs::permissions(p, fs::perms::none); }, "no permission to read it"},
        {"a folder", [](const std::string& p) { fs::remove(p), fs::create_directory(p); }, "it is a folder"},
        {"empty", [](const std::string& p) { WriteFileAtomic(p, ""); }, "is empty"},
        {"NUL bytes", [](const std::string& p) { WriteFileAtomic(p, std::string(6000, '\0')); }, "NUL"},
        {"a control byte in a line of its own",
         [](const std::string& p) {
             // The old content is put back behind the new first line, so the settings themselves
             // stay intact. The escape byte sits in a comment line, and even there it makes the
             // loader refuse the whole file.
             std::string bytes;
             ReadExistingFile(p, bytes, -1);
             WriteFileAtomic(p, "; \x1B[1m\r\n" + bytes);
         },
         "control byte 0x1B"},
        {"too large", [](const std::string& p) { fs::resize_file(p, int64_t(1) << 30); }, "1073741824"},
    };
    for (const char* file : {"DEMO.MAS", "DEMO.WKZ"}) {
        // Tells which of the two files is damaged in this pass; the expectations below are
        // mirrored on it, because damage to one file must not keep the other from loading.
        const bool machine = std::string(file) == "DEMO.MAS";
        for (const auto& d : kDamages) {
            SCOPED_TRACE(std::string(file) + ", " + d.what);
            // A new environment for each row, so that damage from one row does not reach the next.
            MachineEnv env;
            const std::string path = env.Path(file);
            d.damage(path);
            // State to compare with after the refused saves. The size is asked for regular files
            // only, since file_size is an error for a folder; a folder therefore counts as 0
            // bytes.
            const auto before = fs::status(path);
            const auto sizeBefore = fs::is_regular_file(before) ? fs::file_size(path) : 0;
            // The content is compared only below 100000 bytes, which keeps the file of 1 GiB out
            // of memory; for that one the size and the status have to do.
            const bool small = sizeBefore < 100000;
            const std::string bytesBefore = small ? env.ReadFile(file) : std::string();
            {
                // Permission bits do not stop a process that runs as root, so the row without read
                // permission needs this guard to mean anything. It ends with the block, before the
                // files are looked at again.
                test::TReadAsMode unprivileged;
                ASSERT_TRUE(unprivileged.Ok());
                FastIniFreeCache();
                TMaschDef def("DEMO", "DEMO");
                ASSERT_EQ(def.LoadProblems().size(), 1u);
                const std::string problem = def.LoadProblems()[0];
                EXPECT_EQ(def.LoadFault(), problem);
                EXPECT_TRUE(Contains(problem, path)) << problem;
                EXPECT_TRUE(Contains(problem, d.why)) << problem;
                // With the machine file damaged there are no places but the tools are loaded; with
                // the tool file damaged the 23 places are there and the tool list is empty.
                EXPECT_EQ(def.PlaceCount(), machine ? 0 : 23);
                EXPECT_EQ(def.ToolList()->Count() == 0, !machine);
                // The whole save must refuse although one of its two files is in order. If it
                // wrote the good one first and then failed on the other, the pair on disk would no
                // longer belong together.
                EXPECT_THROW(def.SaveWithToolList(), EWriteError);
                EXPECT_THROW(machine ? def.Save() : def.SaveToolList(), EWriteError);
                // Saving the tool loading goes to a file of its own, after.BSL, yet it is refused
                // too: with half of the description not loaded there is no complete loading to
                // save. The check below the block makes sure that no such file was created.
                EXPECT_THROW(def.SaveToolLoading("after"), EWriteError);
                // not through the file's own settings either: skipped there, never raised
                TMyIniFile& ini = machine ? def.File() : def.ToolList()->File();
                // The value 0 would wipe the number of places if it got through, so an unchanged
                // file afterwards shows that the write was dropped. It has to be dropped quietly,
                // unlike the save calls above, which throw.
                EXPECT_NO_THROW(ini.WriteInteger("Global", "MaxPlace", 0));
            }
            // Type and permissions are compared as well as content, because a save that replaced
            // the file with a new one could leave the right bytes under other permissions, or a
            // file where the folder was.
            EXPECT_EQ(fs::status(path).type(), before.type());
            EXPECT_EQ(fs::status(path).permissions(), before.permissions());
            if (fs::is_regular_file(path)) {
                EXPECT_EQ(fs::file_size(path), sizeBefore);
            }
            if (small) {
                EXPECT_EQ(env.ReadFile(file), bytesBefore);
            }
            EXPECT_FALSE(fs::exists(env.Path("after.BSL")));
            std::string log;
            ReadExistingFile(ExceptLogFileName(), log, -1);
            EXPECT_TRUE(Contains(log, "not loaded: ")) << "the error log names it";
        }
    }
    // an empty INI file of another kind is a file without settings, as before
    MachineEnv env;
    env.WriteFile("OTHER.INI", "");
    TMyIniFile other(env.Path("OTHER.INI"), true);
    // A key that is not there gives the caller's default, here 7. The write after it is found on
    // disk without a separate call to save, so this file is open for writing although it began
    // empty.
    EXPECT_EQ(other.ReadInteger("Global", "MaxPlace", 7), 7);
    other.WriteInteger("Global", "MaxPlace", 3);
    EXPECT_TRUE(Contains(env.ReadFile("OTHER.INI"), "MaxPlace=3"));
}

// Pins the values of the shared demo machine. Other tests here rely on them, such as the 23 places
// in the damage test and in the count of live places, so a change to the demo files shows up here
// first.
TEST(MachineDescription, DemoMachineLoads) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    EXPECT_EQ(def.Version, 1);
    EXPECT_EQ(def.PlaceCount(), 23);
    EXPECT_EQ(def.MaxPlace, 23);
    EXPECT_EQ(def.HeadCount(), 4);
    EXPECT_EQ(def.EdgeCount(), 2);
    EXPECT_TRUE(def.LoadProblems().empty());
    ExpectPoint(def.MaxP, 5000, 3000, 500);
    EXPECT_EQ(def.GetField(1).Name, "A");
    // A field without a name is returned as a record with an empty name and raises no error.
    EXPECT_EQ(def.GetField(3).Name, "");
    TEdgeRec s2 = def.GetEdge(2);
    EXPECT_EQ(s2.Name, "S2");
    EXPECT_TRUE(s2.Enabled);
    EXPECT_TRUE(s2.MirrorX) << "EdgeX 2 mirrors in X unless MirrorX says otherwise";
    EXPECT_FALSE(s2.MirrorY);
    EXPECT_EQ(s2.Id, 2);
    EXPECT_EQ(static_cast<double>(s2.StandardZOffset), -1000.0);
    ExpectPoint(def.PlaceByNr(2)->GetPosition(), 32, 0, 0);
    ExpectPoint(def.PlaceByNr(3)->GetPosition(), 300, 0, 0);
    EXPECT_EQ(def.PlaceByNr(3)->DispHeadNr, 2) << "a place without DispHeadNr is drawn on its head";
    // Place numbers start at 1; both 0 here and 24, one past the last place, give a null pointer,
    // so callers have to test the result before use.
    EXPECT_EQ(def.PlaceByNr(0), nullptr);
    // the horizontal drilling unit sits on the drilling head: places 4 to 7,
    // one towards each side face
    for (int p = 4; p <= 7; ++p) {
        SCOPED_TRACE(p);
        ExpectPoint(def.PlaceByNr(p)->GetPosition(), 16, -64, 0);
        EXPECT_EQ(def.PlaceByNr(p)->HeadNr, 1);
        // Place 4 gives direction 1 and place 7 gives direction 4, while the four share one
        // position and one head.
        EXPECT_EQ(def.PlaceByNr(p)->Direction, p - 3);
    }
    // the tool changer (head 3) and the gear head (head 4) carry eight places each
    for (int p = 8; p <= 23; ++p) {
        SCOPED_TRACE(p);
        // Places 8 to 15 belong to head 3 and places 16 to 23 to head 4. They have no tool
        // although the tool list holds four, so a tool in the list is not by itself loaded into a
        // place.
        EXPECT_EQ(def.PlaceByNr(p)->HeadNr, p <= 15 ? 3 : 4);
        EXPECT_EQ(def.PlaceByNr(p)->Tool(), nullptr) << "not loaded";
    }
    EXPECT_EQ(def.HeadByNr(3)->HeadType, 3);
    EXPECT_EQ(def.HeadByNr(4)->HeadType, 1);
    EXPECT_EQ(def.PlaceByNr(24), nullptr);
    // There are four heads, so number 7 is out of range. The check asks only that it gives the
    // same result as number 0, whatever that is; do not read it as the null that PlaceByNr gives.
    EXPECT_EQ(def.HeadByNr(7), def.HeadByNr(0));
    EXPECT_EQ(def.ToolList()->Count(), 4);
}

TEST(MachineDescription, DamagedPicturesNeverFailTheLoad) {
    MachineEnv env;
    // One line read, then the file ends inside the second entity, without EOF.
    const std::string cut = "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n100\n21\n0\n0\nLINE\n8\n0\n10\n";
    // The first LINE is complete and runs from (0, 0) to (100, 0). The second breaks off after the
    // group code 10, which is left without its value, so it cannot become a line.
    env.WriteFile("CUT.DXF", cut);
    // The same cut file is named in four places, because the pictures are fetched at different
    // times: [BackImage] and [Edge1] while loading, the global back image and the head's image
    // when their getters are called.
    env.WriteFile("PIC.MAS", "[Global]\r\nBackImage=CUT.DXF\r\nEdgeCount=1\r\nHeads=1\r\n"
                             "[BackImage]\r\nImage=CUT.DXF\r\n[Edge1]\r\nName=S1\r\nImage=CUT.DXF\r\n"
                             "[HEAD1]\r\nImage=CUT.DXF\r\n");
    // The log can hold entries from before this test, so its old content is kept here and only
    // what was added is searched at the end.
    std::string logBefore;
    ReadExistingFile(ExceptLogFileName(), logBefore, -1);
    std::unique_ptr<TMaschDef> def;
    ASSERT_NO_THROW(def = std::make_unique<TMaschDef>("PIC", "PIC"));
    TPicture back, head;
    ASSERT_NO_THROW(back = def->GetBackImage());
    ASSERT_NO_THROW(head = def->HeadByNr(1)->GetImage());
    const TPicture edge = def->GetEdge(1).Kontur;
    for (const TPicture& p : {back, head, edge}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->Size(), 1) << "the line read before the file ended";
    }
    // Counted after both getters have run, so reading a damaged picture on demand adds nothing to
    // the load problems; it may appear in the log instead.
    EXPECT_EQ(def->LoadProblems().size(), 2u) << "[BackImage] and [Edge1] at load time";
    std::string log;
    ReadExistingFile(ExceptLogFileName(), log, -1);
    // The std::min guards against a log that is shorter than before: substr throws when the start
    // lies behind the end of the string.
    EXPECT_TRUE(Contains(log.substr(std::min(log.size(), logBefore.size())), "CUT.DXF"));
}

TEST(MachineDescription, UnreadablePictureStaysEmpty) {
    MachineEnv env;
    // Here there is not even one complete entity to keep, unlike the cut drawing above. Both a
    // null picture and one without elements are accepted, so callers must be ready for either.
    env.WriteFile("BAD.DXF", "not a drawing\n\x01\x02\n");
    env.WriteFile("BAD.MAS", "[Global]\r\nBackImage=BAD.DXF\r\nHeads=1\r\n[HEAD1]\r\nImage=BAD.DXF\r\n");
    std::unique_ptr<TMaschDef> def;
    ASSERT_NO_THROW(def = std::make_unique<TMaschDef>("BAD", "BAD"));
    TPicture back, head;
    ASSERT_NO_THROW(back = def->GetBackImage());
    ASSERT_NO_THROW(head = def->HeadByNr(1)->GetImage());
    EXPECT_TRUE(back == nullptr || back->Size() == 0);
    EXPECT_TRUE(head == nullptr || head->Size() == 0);
}

// A name without files is no error: the counts fall back to their defaults. That is 0 for places,
// heads and tools but 8 for stops; these are disabled, as a stop without a name is unless Enabled
// says otherwise, and each has its own number as Code.
TEST(MachineDescription, MissingFileReadsAsEmpty) {
    MachineEnv env;
    TMaschDef def("NOSUCH", "NOSUCH");
    EXPECT_EQ(def.PlaceCount(), 0);
    EXPECT_EQ(def.HeadCount(), 0);
    ASSERT_EQ(def.EdgeCount(), 8);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FALSE(def.GetEdge(i).Enabled);
        EXPECT_EQ(def.GetEdge(i).Code, i);
    }
    EXPECT_EQ(def.Traversen, "Traversen.ini");
    EXPECT_EQ(def.ToolList()->Count(), 0);
}

TEST(MachineDescription, DependentDefaults) {
    MachineEnv env;
    // Each section leaves out keys whose default is taken from another key. HEAD1 gives
    // PositionX=5 and PositionC=30 but no display position, so 5 and 30 must turn up there too.
    // Its CanLift=0 matters because a head created without a file starts with LiftMode 1: the 0
    // can only have come from CanLift.
    env.WriteFile("DEP.MAS",
                  "[Global]\r\nHeads=1\r\nMaxPlace=1\r\nEdgeCount=2\r\n"
                  "[Edge1]\r\nName=\r\nEnabled=1\r\n[Edge2]\r\nEdgeY=2\r\nMirrorY=0\r\n"
                  "[HEAD1]\r\nPositionX=5\r\nPositionC=30\r\nCanLift=0\r\n"
                  "[Place1]\r\nHeadNr=-3\r\nPositionX=7\r\nCanLift=2\r\n");
    TMaschDef def("DEP", "");
    EXPECT_TRUE(def.GetEdge(1).Enabled) << "Enabled given wins over the empty name";
    EXPECT_FALSE(def.GetEdge(2).Enabled);
    EXPECT_FALSE(def.GetEdge(2).MirrorY) << "MirrorY given wins over EdgeY 2";
    THeadDef* h = def.HeadByNr(1);
    EXPECT_EQ(h->LiftMode, 0) << "LiftMode defaults to CanLift";
    ExpectPoint(h->DispPosition, 5, 0, 0);
    EXPECT_EQ(static_cast<double>(h->DispPositionC), 30.0);
    TPlaceDef* p = def.PlaceByNr(1);
    EXPECT_EQ(p->HeadNr, 0) << "a negative head number reads as 0";
    EXPECT_EQ(p->LiftMode, 2);
    ExpectPoint(p->DispPosition, 7, 0, 0);
    // A place read from a file without these keys gets edge 1 and UseNormLength on, whereas a
    // newly created place has 0 for both, as DefaultsAtCreation shows. Keep the two sets of
    // defaults apart.
    EXPECT_EQ(p->ToolEdgeNr, 1);
    EXPECT_TRUE(p->UseNormLength);
}

TEST(MachineDescription, SaveKeepsUntouchedKeysAndDropsLegacyOnes) {
    MachineEnv env;
    // The file mixes a comment line, keys and a section the description does not know, display
    // keys, and the older keys CanLift and ValTurns. One field is changed before saving, so the
    // rest of the text shows what Save does to things nobody touched.
    env.WriteFile("RT.MAS",
                  "; the operator's note\r\n[Global]\r\nVersion=2\r\nHeads=1\r\nMaxPlace=1\r\nEdgeCount=1\r\n"
                  "Custom=keep me\r\n[Edge1]\r\nName=S1\r\n"
                  "[HEAD1]\r\nButtonId=4\r\nCanLift=0\r\n"
                  "[Place1]\r\nHeadNr=1\r\nDispHeadNr=0\r\nButtonId=9\r\nButtonPosX=1.5\r\nValTurns=3\r\n"
                  "CanLift=1\r\nValTools=0;2;\r\nMinFeed=0.5\r\n[Unknown]\r\nA=1\r\n");
    {
        TMaschDef def("RT", "");
        def.PlaceByNr(1)->Neigung = -12.5;
        def.Save();
    }
    std::string text = env.ReadFile("RT.MAS");
    for (const char* kept : {"; the operator's note", "Custom=keep me", "DispHeadNr=0", "ButtonId=9", "ButtonPosX=1.5",
                             "ButtonId=4", "[Unknown]", "ValTools=0;2;", "Neigung=-12.5", "MinFeed=0.5"}) {
        SCOPED_TRACE(kept);
        EXPECT_TRUE(Contains(text, kept));
    }
    EXPECT_FALSE(Contains(text, "ValTurns"));
    EXPECT_FALSE(Contains(text, "CanLift"));
    EXPECT_FALSE(Contains(text, "SpindleNr")) << "SpindleNr 0 is not written";
    // This comes from HEAD1, whose CanLift=0 was read as LiftMode 0; the place has CanLift=1. The
    // old key disappears, but its meaning survives under the new name.
    EXPECT_TRUE(Contains(text, "LiftMode=0"));

    TMaschDef again("RT", "");
    EXPECT_EQ(again.Version, 2);
    // The place sits on head 1, so a lost DispHeadNr key would come back as 1. Reading 0 shows
    // that the explicit zero was kept in the file.
    EXPECT_EQ(again.PlaceByNr(1)->DispHeadNr, 0);
    EXPECT_EQ(static_cast<double>(again.PlaceByNr(1)->Neigung), -12.5);
    EXPECT_TRUE(again.PlaceByNr(1)->ValTools.BitIsSet(2));
    EXPECT_EQ(again.HeadByNr(1)->LiftMode, 0);
}

TEST(MachineDescription, SaveOfANewFileWritesKeysInOrder) {
    MachineEnv env;
    {
        TMaschDef def("DEMO", "DEMO");
        // Erasing changes the file's sections but not the fields already loaded, so Save has to
        // build the three sections anew from memory. Had they been left in place, the order of the
        // keys could be that of the old file and not that of the writer.
        def.File().EraseSection("Place1");
        def.File().EraseSection("HEAD1");
        def.File().EraseSection("Edge1");
        def.Save();
    }
    std::string text = env.ReadFile("DEMO.MAS");
    // The list names a selection in the expected order, not the full section: of the X, Y, Z and C
    // keys mostly the first and the last are given.
    const char* head[] = {"Enabled=", "HeadNr=", "DispHeadNr=", "ToolPlaceNr=", "ToolPlaceId=", "HeadType=",
                          "PosDustControl=", "LiftMode=", "PosCforLift=", "Image=", "ImageTransX=", "ImageRot=",
                          "PositionX=", "PositionC=", "DispPositionX=", "DispPositionC=", "RangeMinX=",
                          "RangeMinC=", "RangeMaxX=", "RangeMaxC="};
    ExpectKeysInOrder(text, "HEAD1", head);
    const char* edge[] = {"Enabled=", "Visible=", "Name=", "Fields=", "PosX=", "StandardZOffset=", "Group=",
                          "Code=", "Mode=", "EdgeX=", "EdgeY=", "MirrorX=", "MirrorY="};
    ExpectKeysInOrder(text, "Edge1", edge);
    // The order alone would also be right with wrong values, so the rebuilt sections are read back
    // and compared with what the demo file held.
    TMaschDef again("DEMO", "DEMO");
    EXPECT_EQ(again.GetEdge(1).Name, "S1");
    EXPECT_EQ(again.PlaceByNr(1)->HeadNr, 1);
    EXPECT_EQ(again.PlaceByNr(1)->ToolPlaceNr, 1);
}

TEST(MachineDescription, DefaultsAtCreation) {
    // What the configuration editor gets for a new head or place before it
    // sets anything: the listed defaults, every other value zero.
    const THeadDef h(nullptr, 0);
    const TPlaceDef p(nullptr, 1);
    // Whole numbers, flags and Extended values are all turned into double so that one table can
    // hold them. The values are small whole numbers, which double holds exactly, so EXPECT_EQ is
    // enough.
    struct Case { const char* what; double got, expected; };
    const Case cases[] = {
        {"head PosDustControl", double(h.PosDustControl), -2},
        {"head LiftMode", double(h.LiftMode), 1},
        {"head PosCforLift", double(h.PosCforLift), -1},
        {"head Enabled", double(h.Enabled), 1},
        {"head ButtonId", double(h.ButtonId), 0},
        {"head HeadType", double(h.HeadType), 0},
        {"place Enabled", double(p.Enabled), 1},
        {"place PosDustControl", double(p.PosDustControl), -2},
        {"place Transmission", double(p.Transmission), 1},
        {"place ToolEdgeNr", double(p.ToolEdgeNr), 0},
        {"place UseNormLength", double(p.UseNormLength), 0},
        {"place LiftMode", double(p.LiftMode), 0},
        {"place ButtonId", double(p.ButtonId), 0},
        {"place OemMode count", double(p.OemMode.size()), 4},
        {"place ValTools bits", double(p.ValTools.Max() + 1), 3},
        {"place has no tool", double(p.Tool() != nullptr), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(MachineDescription, NamesAreCutByCharacters) {
    // The file is Windows-1252: one byte per letter there, two in memory.
    MachineEnv env;
    // The literals are converted to the code page first, as the loader expects the file in it. The
    // limits then count letters and not bytes: twelve "Ä" are cut to ten, which take 20 bytes in
    // memory, and "Anschlag Süd-West" ends after its tenth letter, the S, right before the
    // two-byte "ü". A cut by bytes could leave half a letter at the end.
    env.WriteFile("CUT.MAS", *TTextCoding(TTextKind::IniFile).InCodePage("[Global]\r\nEdgeCount=1\r\n[Field1]\r\nName=ÄÖÜß\r\n"
                                          "[Edge1]\r\nName=Anschlag Süd-West\r\nFields=ÄÄÄÄÄÄÄÄÄÄÄÄ\r\n"));
    TMaschDef def("CUT", "");
    struct Case { const char* what; std::string got, expected; };
    const Case cases[] = {
        {"field name, 3", def.GetField(1).Name, "ÄÖÜ"},
        {"stop name, 10", def.GetEdge(1).Name, "Anschlag S"},
        {"stop fields, 10", def.GetEdge(1).Fields, "ÄÄÄÄÄÄÄÄÄÄ"},
        {"short text unchanged", CutChars("ab", 3), "ab"},
        {"cut before a two-byte letter", CutChars("abü", 2), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(MachineDescription, PlaceWriterKeyOrder) {
    MachineEnv env;
    {
        TMaschDef def("DEMO", "DEMO");
        def.File().EraseSection("Place1");
        // A spindle number of 0 is not written, so it needs another value here for the key to
        // appear and its position to be checked.
        def.PlaceByNr(1)->SpindleNr = 4;
        def.Save();
    }
    const std::string text = env.ReadFile("DEMO.MAS");
    // SpindleNr is listed with its value, the others by name only. DispHeadNr is missing from this
    // list although heads have it, because the writer does not write it for a place.
    const char* keys[] = {"Enabled=", "HeadNr=", "ToolPlaceNr=", "ToolEdgeNr=", "SpindleNr=4", "UseNormLength=",
                          "PosDustControl=", "ValTools=", "TurnLeft=", "TurnRight=", "Transmission=", "Direction=",
                          "PositionX=", "PositionZ=", "PositionC=", "UseCAxis=", "Drehung=", "Neigung=",
                          "DispPositionX=", "DispPositionC=", "CorrectionX=", "SecurityX=", "MinSpeed=",
                          "MaxSpeed=", "MinFeed=", "MaxFeed=", "LiftMode=", "OemMode0=", "OemMode3="};
    ExpectKeysInOrder(text, "Place1", keys);
}

TEST(MachineDescription, PlaceOnAMountedHead) {
    MachineEnv env;
    env.WriteFile("CHAIN.MAS",
                  "[Global]\r\nHeads=2\r\nMaxPlace=1\r\n"
                  "[HEAD1]\r\nPositionX=1000\r\nPositionY=200\r\nPositionC=90\r\n"
                  "[HEAD2]\r\nHeadNr=1\r\nPositionX=100\r\nPositionC=0\r\n"
                  "[Place1]\r\nHeadNr=2\r\nPositionX=10\r\nPositionY=5\r\n");
    TMaschDef def("CHAIN", "");
    // Head 2 sits at head 1 plus (100, 0, 0) turned by 90 degrees; the place's
    // own offset turns with both heads.
    ExpectPoint(def.HeadByNr(2)->GetPosition(), 1000, 300, 0);
    // Angles add up along the chain: 90 degrees of head 1 plus 0 of head 2. The place then has its
    // offset (10, 5) turned into (-5, 10), and 1000 - 5 and 300 + 10 give the (995, 310) expected
    // next.
    EXPECT_NEAR(static_cast<double>(def.HeadByNr(2)->GetPositionC()), 90.0, 1e-12);
    ExpectPoint(def.PlaceByNr(1)->GetPosition(), 995, 310, 0);
    EXPECT_NEAR(static_cast<double>(def.PlaceByNr(1)->GetDrehung()), 90.0, 1e-12);

    TPlaceDef* p = def.PlaceByNr(1);
    // The setter takes the final X on the machine and not the offset stored in the place. To go
    // from 995 to 1005 with Y kept, the offset from the head has to be (5, 10); turned back by 90
    // degrees that is (10, -5). So it is the stored Y that changes, from 5 to -5, and the stored X
    // stays 10.
    p->SetPositionX(1005);
    ExpectPoint(p->GetPosition(), 1005, 310, 0);
    EXPECT_NEAR(static_cast<double>(p->Position.y), -5.0, 1e-9);
}

TEST(MachineDescription, LoopingHeadChainIsReportedAndCut) {
    MachineEnv env;
    // Each head hangs on another one: 1 on 3, 3 on 2 and 2 on 1. The different offsets 1, 2 and 4
    // make it visible in a sum which heads took part.
    env.WriteFile("LOOP.MAS",
                  "[Global]\r\nHeads=3\r\nMaxPlace=1\r\n"
                  "[HEAD1]\r\nHeadNr=3\r\nPositionX=1\r\n[HEAD2]\r\nHeadNr=1\r\nPositionX=2\r\n"
                  "[HEAD3]\r\nHeadNr=2\r\nPositionX=4\r\n[Place1]\r\nHeadNr=2\r\n");
    TMaschDef def("LOOP", "");
    ASSERT_FALSE(def.LoadProblems().empty());
    EXPECT_EQ(def.LoadProblems()[0], "head chain loops: HEAD1 -> HEAD3 -> HEAD2 -> HEAD1");
    // The link that closed the loop is cut, so the positions can be asked for.
    EXPECT_EQ(def.HeadByNr(2)->HeadNr, 0);
    // Head 2 now stands alone, so the place is at 2. With the other two heads still in the chain
    // the sum would be 2 + 1 + 4 = 7.
    TVektor p = def.PlaceByNr(1)->GetPosition();
    EXPECT_NEAR(static_cast<double>(p.x), 2.0, 1e-9);
    EXPECT_TRUE(def.PlaceByNr(1)->IsEnabled());
}

TEST(MachineDescription, HeadLinkedThroughItsOwnPlaceIsALoop) {
    MachineEnv env;
    // No head names another head here. The loop runs through ToolPlaceId: head 1 is carried by
    // place 1, and place 1 sits on head 1, so the search for loops has to follow places as well as
    // head numbers.
    env.WriteFile("LOOP2.MAS",
                  "[Global]\r\nHeads=1\r\nMaxPlace=1\r\n"
                  "[HEAD1]\r\nToolPlaceId=1\r\n[Place1]\r\nHeadNr=1\r\n");
    TMaschDef def("LOOP2", "");
    EXPECT_FALSE(def.LoadProblems().empty());
    EXPECT_NO_THROW(def.PlaceByNr(1)->GetPosition());
}

TEST(MachineDescription, EdgeModes) {
    struct Case { const char* what; int mode; double x, expected; };
    const Case cases[] = {
        {"0 keeps", 0, 40, 40}, {"1 halves", 1, 40, 20}, {"2 negates", 2, 40, -40}, {"1 of negative", 1, -3, -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<double>(EdgeModeValue(c.mode, c.x)), c.expected);
    }
    // One mode per axis, in the order x, y, z: 2 turns 10 into -10, 1 halves 20 to 10 and 0 keeps
    // 30.
    TVektor p = ApplyEdgeModes(2, 1, 0, TVektor{10, 20, 30});
    ExpectPoint(p, -10, 10, 30);
    // Modes run from 0 to 2. The numbers on either side throw and are not treated as "keep", so a
    // wrong mode cannot pass as an unchanged position.
    EXPECT_THROW(EdgeModeValue(3, 1), ERangeError);
    EXPECT_THROW(EdgeModeValue(-1, 1), ERangeError);
}

TEST(MachineDescription, StandardToolPlaces) {
    MachineEnv env;
    // The list is written untidily, with a blank and a stray letter, and still has to yield 3 and
    // 5. Place 2 has the number 15, which contains the digit 5: a plain text search would accept
    // it, a comparison of whole numbers does not.
    env.WriteFile("STD.MAS",
                  "[Global]\r\nHeads=1\r\nMaxPlace=3\r\nValidStandardTools=3; 5 x\r\n"
                  "[Place1]\r\nToolPlaceNr=5\r\n[Place2]\r\nToolPlaceNr=15\r\n[Place3]\r\nToolPlaceNr=3\r\n");
    TMaschDef def("STD", "");
    EXPECT_TRUE(def.PlaceByNr(1)->IsStandardToolPlace());
    EXPECT_FALSE(def.PlaceByNr(2)->IsStandardToolPlace());
    EXPECT_TRUE(def.PlaceByNr(3)->IsStandardToolPlace());
    // The list is replaced after loading and the answer for place 1 changes at once, so the places
    // consult the current text and keep no result from the load.
    def.ValidStandardTools = "";
    EXPECT_FALSE(def.PlaceByNr(1)->IsStandardToolPlace()) << "without a list: only loaded places on plain heads";
}

TEST(MachineDescription, ToolCarriers) {
    MachineEnv env;
    env.WriteFile("TC.MAS",
                  "[Global]\r\nHeads=1\r\nMaxPlace=1\r\nNumToolCarrier=3\r\n"
                  "[TCARR1]\r\nHeadNr=1\r\nOffsetZ=10\r\n[TCARR2]\r\nHeadNr=1\r\nOffsetZ=30\r\nOffsetX=5\r\n"
                  "[TCARR3]\r\nID=7\r\nOffsetZ=30\r\n[Place1]\r\nHeadNr=1\r\n");
    TMaschDef def("TC", "");
    // Carriers 2 and 3 share the greatest OffsetZ, 30, and the lower number is returned. Carrier 1
    // has no ID key and gets its own number as ID, while carrier 3 keeps the 7 it was given.
    EXPECT_EQ(def.HighestCarrier(), 2);
    EXPECT_EQ(def.GetToolCarrier(1).ID, 1);
    EXPECT_EQ(def.GetToolCarrier(3).ID, 7);
    // Until a carrier is made active, its offsets play no part. Afterwards (5, 0, 30) is added to
    // the carrier position alone; GetPosition stays as it was, so callers have to choose the one
    // they mean.
    ExpectPoint(def.PlaceByNr(1)->GetCarrierPosition(), 0, 0, 0);
    def.SetActiveCarrier(2);
    ExpectPoint(def.PlaceByNr(1)->GetCarrierPosition(), 5, 0, 30);
    ExpectPoint(def.PlaceByNr(1)->GetPosition(), 0, 0, 0);
    // Carrier 2 was active and is removed by the new count, so the active number falls back to 0
    // and does not point past the end of the list.
    def.SetToolCarrierCount(1);
    EXPECT_EQ(def.NumToolCarrier, 1);
    EXPECT_EQ(def.ActiveCarrier(), 0);
    EXPECT_THROW(def.GetToolCarrier(2), ERangeError);
}

TEST(MachineDescription, OemModeIndexes) {
    MachineEnv env;
    TMaschDef def("DEMO", "DEMO");
    TPlaceDef* p = def.PlaceByNr(1);
    // A place has four of these values, numbered 0 to 3. Index 3 is the last one that works; 4 and
    // -1 throw on reading.
    p->SetOemMode(3, 7);
    EXPECT_EQ(p->GetOemMode(3), 7);
    EXPECT_THROW(p->GetOemMode(4), ERangeError);
    EXPECT_THROW(p->GetOemMode(-1), ERangeError);
}

TEST(MachineDescription, LivePlacesAreCounted) {
    MachineEnv env;
    // The counter is shared by the whole process, so the test compares with the value found at the
    // start and does not expect 0. The inner block destroys the definition, and the count must
    // then be back where it was, or a place was leaked.
    int before = TPlaceDef::LiveCount();
    {
        TMaschDef def("DEMO", "DEMO");
        EXPECT_EQ(TPlaceDef::LiveCount(), before + 23);
    }
    EXPECT_EQ(TPlaceDef::LiveCount(), before);
}

}  // namespace
}  // namespace kv

#include "foundation/konturen.h"

namespace kv {
namespace {

// A drawing with a single line from (0, 0, 0) to (10, 0, 0). Lying on the X axis and starting at
// the origin, it makes a turn and a move easy to tell apart in the result.
const char* kLineDxf =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nLINE\r\n8\r\n0\r\n10\r\n0\r\n20\r\n0\r\n30\r\n0\r\n"
    "11\r\n10\r\n21\r\n0\r\n31\r\n0\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";

TEST(MachinePictures, HeadPictureIsTurnedAndMovedOnFirstUse) {
    MachineEnv env;
    env.WriteFile("PIC.MAS",
                  "[Global]\r\nHeads=1\r\nEdgeCount=1\r\nBackImage=back.dxf\r\n"
                  "[HEAD1]\r\nImage=head.dxf\r\nImageRot=90\r\nImageTransX=100\r\n"
                  "[Edge1]\r\nName=S1\r\nPosX=50\r\nImage=head.dxf\r\n");
    TMaschDef def("PIC", "");
    THeadDef* h = def.HeadByNr(1);
    // A missing file must not be remembered as a final answer: the same call has to succeed once
    // the file has been written below.
    EXPECT_EQ(h->GetImage(), nullptr) << "no file yet: no picture, tried again later";
    env.WriteFile("head.dxf", kLineDxf);
    TPicture p = h->GetImage();
    ASSERT_NE(p, nullptr);
    p->GetMinMax();
    // The turn comes before the move: the end (10, 0) becomes (0, 10), and adding 100 in X gives a
    // line from (100, 0) to (100, 10). With the move first, the start would be turned to (0, 100)
    // and its X would be 0.
    EXPECT_NEAR(static_cast<double>(p->PStart.x), 100.0, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->PEnd.y), 10.0, 1e-9);
    // The same object comes back, so turning and moving are not applied a second time to a picture
    // that was already prepared.
    EXPECT_EQ(h->GetImage(), p);
    EXPECT_EQ(def.GetBackImage(), nullptr);

    // A stop's picture is read during Load, and head.dxf did not exist at the first one, so the
    // description has to be loaded again. The picture is also moved to the stop: start 0 plus PosX
    // 50 gives 50.
    def.Load();
    TEdgeRec e = def.GetEdge(1);
    ASSERT_NE(e.Kontur, nullptr) << "the stop's section is its picture";
    e.Kontur->GetMinMax();
    EXPECT_NEAR(static_cast<double>(e.Kontur->PStart.x), 50.0, 1e-9);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Every key the description reads, each with a value of its own, read back
// into its field; then written and read again where the writer writes it.
TEST(MachineDescription, EveryKeyIsReadIntoItsField) {
    MachineEnv env;
    // One row per key: where it stands in the file, the text written there, and how to fetch the
    // field it belongs to. Each field is reduced to a double; rows for texts return the result of
    // a comparison, so 1 means that the text matched.
    struct Key {
        const char* section;
        const char* key;
        const char* value;
        std::function<double(TMaschDef&)> field;
        double expected;
    };
    auto head = [](TMaschDef& d) { return d.HeadByNr(1); };
    auto place = [](TMaschDef& d) { return d.PlaceByNr(1); };
    // The file gives the bare name h.dxf, but the loaded field holds the full path in the machine
    // folder, so the expected text is built in the same way.
    const std::string headImage = env.Path("h.dxf");
    // Rows of one section have to stay together, with Global first, because the text below is
    // built from them in this order. A row placed elsewhere would open its section a second time.
    // Numbers mostly differ from row to row, so a value that lands in the wrong field is noticed.
    const Key keys[] = {
        {"Global", "Version", "3", [](TMaschDef& d) { return d.Version; }, 3},
        {"Global", "MaxHNrLeng", "2", [](TMaschDef& d) { return d.MaxHNrLeng; }, 2},
        {"Global", "MaxTNrLeng", "4", [](TMaschDef& d) { return d.MaxTNrLeng; }, 4},
        {"Global", "MaxDNrLeng", "5", [](TMaschDef& d) { return d.MaxDNrLeng; }, 5},
        {"Global", "Traversen", "T.ini", [](TMaschDef& d) { return d.Traversen == "T.ini"; }, 1},
        {"Global", "ValidStandardTools", "7;8", [](TMaschDef& d) { return d.ValidStandardTools == "7;8"; }, 1},
        {"Global", "AxisX", "-1", [](TMaschDef& d) { return d.AxisX; }, -1},
        {"Global", "AxisY", "-1", [](TMaschDef& d) { return d.AxisY; }, -1},
        {"Global", "AxisZ", "-1", [](TMaschDef& d) { return d.AxisZ; }, -1},
        {"Global", "SwapXY", "1", [](TMaschDef& d) { return d.SwapXY; }, 1},
        {"Global", "EdgeX", "2", [](TMaschDef& d) { return d.EdgeX; }, 2},
        {"Global", "EdgeY", "0", [](TMaschDef& d) { return d.EdgeY; }, 0},
        {"Global", "EdgeZ", "2", [](TMaschDef& d) { return d.EdgeZ; }, 2},
        {"Global", "ToolCarrierDef", "1", [](TMaschDef& d) { return d.ToolCarrierDef; }, 1},
        {"Range", "MinPY", "-11", [](TMaschDef& d) { return double(d.MinP.y); }, -11},
        {"Range", "MaxPZ", "12", [](TMaschDef& d) { return double(d.MaxP.z); }, 12},
        {"Range", "MinX", "13", [](TMaschDef& d) { return double(d.MinX); }, 13},
        {"Range", "MinY", "14", [](TMaschDef& d) { return double(d.MinY); }, 14},
        {"Range", "MinC", "-15", [](TMaschDef& d) { return double(d.MinC); }, -15},
        {"Range", "MaxC", "16", [](TMaschDef& d) { return double(d.MaxC); }, 16},
        {"Range", "OffsetC", "17", [](TMaschDef& d) { return double(d.OffsetC); }, 17},
        {"Field1", "Name", "F1", [](TMaschDef& d) { return d.GetField(1).Name == "F1"; }, 1},
        {"Field1", "MinX", "21", [](TMaschDef& d) { return double(d.GetField(1).Min.x); }, 21},
        {"Field1", "MaxY", "22", [](TMaschDef& d) { return double(d.GetField(1).Max.y); }, 22},
        {"Field1", "Visible", "0", [](TMaschDef& d) { return d.GetField(1).Visible; }, 0},
        {"Edge1", "Name", "S", [](TMaschDef& d) { return d.GetEdge(1).Name == "S"; }, 1},
        {"Edge1", "Enabled", "0", [](TMaschDef& d) { return d.GetEdge(1).Enabled; }, 0},
        {"Edge1", "Visible", "0", [](TMaschDef& d) { return d.GetEdge(1).Visible; }, 0},
        {"Edge1", "Fields", "12", [](TMaschDef& d) { return d.GetEdge(1).Fields == "12"; }, 1},
        {"Edge1", "PosX", "31", [](TMaschDef& d) { return double(d.GetEdge(1).Pos.x); }, 31},
        {"Edge1", "StandardZOffset", "32", [](TMaschDef& d) { return double(d.GetEdge(1).StandardZOffset); }, 32},
        {"Edge1", "Group", "33", [](TMaschDef& d) { return d.GetEdge(1).Group; }, 33},
        {"Edge1", "Code", "34", [](TMaschDef& d) { return d.GetEdge(1).Code; }, 34},
        {"Edge1", "Mode", "35", [](TMaschDef& d) { return d.GetEdge(1).Mode; }, 35},
        {"Edge1", "EdgeX", "1", [](TMaschDef& d) { return d.GetEdge(1).EdgeX; }, 1},
        {"Edge1", "EdgeY", "2", [](TMaschDef& d) { return d.GetEdge(1).EdgeY; }, 2},
        {"Edge1", "MirrorX", "1", [](TMaschDef& d) { return d.GetEdge(1).MirrorX; }, 1},
        {"Edge1", "MirrorY", "0", [](TMaschDef& d) { return d.GetEdge(1).MirrorY; }, 0},
        {"Grid", "RefEdge", "2", [](TMaschDef& d) { return d.Grid().RefEdge; }, 2},
        {"Grid", "P1X", "41", [](TMaschDef& d) { return double(d.Grid().P1.x); }, 41},
        {"Grid", "P2Y", "42", [](TMaschDef& d) { return double(d.Grid().P2.y); }, 42},
        {"Grid", "DistX", "43", [](TMaschDef& d) { return double(d.Grid().DistX); }, 43},
        {"Grid", "DistY", "44", [](TMaschDef& d) { return double(d.Grid().DistY); }, 44},
        {"Grid", "ModX", "6", [](TMaschDef& d) { return d.Grid().ModX; }, 6},
        {"Grid", "ModY", "7", [](TMaschDef& d) { return d.Grid().ModY; }, 7},
        {"HEAD1", "Enabled", "0", [=](TMaschDef& d) { return head(d)->Enabled; }, 0},
        {"HEAD1", "DispHeadNr", "0", [=](TMaschDef& d) { return head(d)->DispHeadNr; }, 0},
        {"HEAD1", "ToolPlaceNr", "51", [=](TMaschDef& d) { return head(d)->ToolPlaceNr; }, 51},
        {"HEAD1", "ToolPlaceId", "0", [=](TMaschDef& d) { return head(d)->ToolPlaceId; }, 0},
        {"HEAD1", "ButtonId", "52", [=](TMaschDef& d) { return head(d)->ButtonId; }, 52},
        {"HEAD1", "ButtonPosX", "53", [=](TMaschDef& d) { return double(head(d)->ButtonPosX); }, 53},
        {"HEAD1", "ButtonPosY", "54", [=](TMaschDef& d) { return double(head(d)->ButtonPosY); }, 54},
        {"HEAD1", "HeadType", "3", [=](TMaschDef& d) { return head(d)->HeadType; }, 3},
        {"HEAD1", "PosDustControl", "55", [=](TMaschDef& d) { return head(d)->PosDustControl; }, 55},
        {"HEAD1", "LiftMode", "4", [=](TMaschDef& d) { return head(d)->LiftMode; }, 4},
        {"HEAD1", "PosCforLift", "56", [=](TMaschDef& d) { return double(head(d)->PosCforLift); }, 56},
        {"HEAD1", "Image", "h.dxf", [=](TMaschDef& d) { return head(d)->Image == headImage; }, 1},
        {"HEAD1", "ImageTransZ", "57", [=](TMaschDef& d) { return double(head(d)->ImageTrans.z); }, 57},
        {"HEAD1", "ImageRot", "58", [=](TMaschDef& d) { return double(head(d)->ImageRot); }, 58},
        {"HEAD1", "PositionX", "59", [=](TMaschDef& d) { return double(head(d)->Position.x); }, 59},
        {"HEAD1", "PositionC", "60", [=](TMaschDef& d) { return double(head(d)->PositionC); }, 60},
        {"HEAD1", "DispPositionY", "61", [=](TMaschDef& d) { return double(head(d)->DispPosition.y); }, 61},
        {"HEAD1", "DispPositionC", "62", [=](TMaschDef& d) { return double(head(d)->DispPositionC); }, 62},
        {"HEAD1", "RangeMinX", "63", [=](TMaschDef& d) { return double(head(d)->RangeMin.x); }, 63},
        {"HEAD1", "RangeMinC", "64", [=](TMaschDef& d) { return double(head(d)->RangeMinC); }, 64},
        {"HEAD1", "RangeMaxZ", "65", [=](TMaschDef& d) { return double(head(d)->RangeMax.z); }, 65},
        {"HEAD1", "RangeMaxC", "66", [=](TMaschDef& d) { return double(head(d)->RangeMaxC); }, 66},
        {"Place1", "Enabled", "0", [=](TMaschDef& d) { return place(d)->Enabled; }, 0},
        {"Place1", "HeadNr", "1", [=](TMaschDef& d) { return place(d)->HeadNr; }, 1},
        {"Place1", "ToolPlaceNr", "71", [=](TMaschDef& d) { return place(d)->ToolPlaceNr; }, 71},
        {"Place1", "ToolEdgeNr", "72", [=](TMaschDef& d) { return place(d)->ToolEdgeNr; }, 72},
        {"Place1", "SpindleNr", "73", [=](TMaschDef& d) { return place(d)->SpindleNr; }, 73},
        {"Place1", "ButtonId", "74", [=](TMaschDef& d) { return place(d)->ButtonId; }, 74},
        {"Place1", "ButtonPosX", "75", [=](TMaschDef& d) { return double(place(d)->ButtonPosX); }, 75},
        {"Place1", "ButtonPosY", "76", [=](TMaschDef& d) { return double(place(d)->ButtonPosY); }, 76},
        {"Place1", "DispHeadNr", "0", [=](TMaschDef& d) { return place(d)->DispHeadNr; }, 0},
        {"Place1", "UseNormLength", "0", [=](TMaschDef& d) { return place(d)->UseNormLength; }, 0},
        {"Place1", "PosDustControl", "77", [=](TMaschDef& d) { return place(d)->PosDustControl; }, 77},
        {"Place1", "ValTools", "5;", [=](TMaschDef& d) { return place(d)->ValTools.BitIsSet(5); }, 1},
        {"Place1", "TurnLeft", "1", [=](TMaschDef& d) { return place(d)->TurnLeft; }, 1},
        {"Place1", "TurnRight", "1", [=](TMaschDef& d) { return place(d)->TurnRight; }, 1},
        {"Place1", "Transmission", "2.5", [=](TMaschDef& d) { return double(place(d)->Transmission); }, 2.5},
        {"Place1", "Direction", "-2", [=](TMaschDef& d) { return place(d)->Direction; }, -2},
        {"Place1", "PositionY", "78", [=](TMaschDef& d) { return double(place(d)->Position.y); }, 78},
        {"Place1", "PositionC", "79", [=](TMaschDef& d) { return double(place(d)->PositionC); }, 79},
        {"Place1", "UseCAxis", "1", [=](TMaschDef& d) { return place(d)->UseCAxis; }, 1},
        {"Place1", "Drehung", "80", [=](TMaschDef& d) { return double(place(d)->Drehung); }, 80},
        {"Place1", "Neigung", "-81", [=](TMaschDef& d) { return double(place(d)->Neigung); }, -81},
        {"Place1", "DispPositionZ", "82", [=](TMaschDef& d) { return double(place(d)->DispPosition.z); }, 82},
        {"Place1", "DispPositionC", "83", [=](TMaschDef& d) { return double(place(d)->DispPositionC); }, 83},
        {"Place1", "CorrectionX", "84", [=](TMaschDef& d) { return double(place(d)->Correction.x); }, 84},
        {"Place1", "SecurityZ", "85", [=](TMaschDef& d) { return double(place(d)->Security.z); }, 85},
        {"Place1", "MinSpeed", "86", [=](TMaschDef& d) { return double(place(d)->MinSpeed); }, 86},
        {"Place1", "MaxSpeed", "87", [=](TMaschDef& d) { return double(place(d)->MaxSpeed); }, 87},
        {"Place1", "MinFeed", "88", [=](TMaschDef& d) { return double(place(d)->MinFeed); }, 88},
        {"Place1", "MaxFeed", "89", [=](TMaschDef& d) { return double(place(d)->MaxFeed); }, 89},
        {"Place1", "LiftMode", "3", [=](TMaschDef& d) { return place(d)->LiftMode; }, 3},
        {"Place1", "OemMode0", "90", [=](TMaschDef& d) { return place(d)->OemMode[0]; }, 90},
        {"Place1", "OemMode3", "93", [=](TMaschDef& d) { return place(d)->OemMode[3]; }, 93},
        {"TCARR1", "ID", "9", [](TMaschDef& d) { return d.GetToolCarrier(1).ID; }, 9},
        {"TCARR1", "HeadNr", "1", [](TMaschDef& d) { return d.GetToolCarrier(1).HeadNr; }, 1},
        {"TCARR1", "OffsetZ", "95", [](TMaschDef& d) { return double(d.GetToolCarrier(1).Offset.z); }, 95},
    };
    // The counts come first, as without them the stop, head, place and carrier numbered 1 would
    // not be there to read into.
    std::string text = "[Global]\r\nEdgeCount=1\r\nHeads=1\r\nMaxPlace=1\r\nNumToolCarrier=1\r\n";
    std::string section = "Global";
    for (const Key& k : keys) {
        // The assignment inside the expression both supplies the name for the header and remembers
        // it for the next row. The first rows are Global, which is already open, so they add no
        // header.
        if (section != k.section) text += std::string("[") + (section = k.section) + "]\r\n";
        text += std::string(k.key) + "=" + k.value + "\r\n";
    }
    env.WriteFile("ALL.MAS", text);
    {
        TMaschDef def("ALL", "");
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(k.section) + " " + k.key);
            EXPECT_EQ(k.field(def), k.expected);
        }
        // With these sections gone from the file, what stands in them after saving was written
        // from the fields. A key the writer does not know is then lost, which is why the check
        // below makes exceptions.
        def.File().EraseSection("HEAD1");
        def.File().EraseSection("Place1");
        def.File().EraseSection("Edge1");
        def.Save();
    }
    const char* notWritten[] = {"MaxHNrLeng", "MaxTNrLeng", "MaxDNrLeng", "Traversen", "ValidStandardTools",
                                "SwapXY", "Visible", "ButtonId", "ButtonPosX", "ButtonPosY", "DispHeadNr"};
    TMaschDef again("ALL", "");
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string("after saving: ") + k.section + " " + k.key);
        // Matched by key name alone, without regard to the section.
        const bool written = std::none_of(std::begin(notWritten), std::end(notWritten),
                                          [&](const char* n) { return std::string(n) == k.key; });
        const bool erased = std::string(k.section) == "HEAD1" || std::string(k.section) == "Place1" ||
                            std::string(k.section) == "Edge1";
        // Skipped only when both apply: the key is on the list and its section was erased.
        // Traversen, for example, is on the list but stands in Global, which was left alone, so
        // its old line must still be there; ButtonId of Place1 went with its section and is not
        // checked.
        if (written || !erased) {
            EXPECT_EQ(k.field(again), k.expected);
        }
    }
}

TEST(MachineDescription, HugeCountsAreCutAndReported) {
    MachineEnv env;
    // Counts taken from a file decide how much is created, so they have to be limited before
    // anything is built from them. Place 7 lies within the 255 that remain and must still be read
    // from its section.
    env.WriteFile("HUGE.MAS", "[Global]\r\nMaxPlace=2000000000\r\nHeads=2000000000\r\nEdgeCount=2000000000\r\n"
                              "NumToolCarrier=-5\r\n[Place7]\r\nToolPlaceNr=7\r\n");
    env.WriteFile("HUGE.WKZ", "[Global]\r\nMaxTool=2000000000\r\nMaxPage=2000000000\r\n"
                              "[Tool12]\r\nIdentifier=12\r\n[Tool012]\r\nIdentifier=1\r\n[Page3]\r\nCaption=P\r\n");
    TMaschDef def("HUGE", "HUGE");
    EXPECT_EQ(def.PlaceCount(), 255);
    EXPECT_EQ(def.PlaceByNr(7)->GetToolPlaceNr(), 7);
    EXPECT_EQ(def.HeadCount(), 1000);
    EXPECT_EQ(def.EdgeCount(), 1000);
    // A negative count becomes 0. This correction is not reported: three problems are expected in
    // total, and the first of them is about EdgeCount.
    EXPECT_EQ(def.NumToolCarrier, 0);
    EXPECT_EQ(def.LoadProblems().size(), 3u);
    EXPECT_EQ(def.LoadProblems()[0], "EdgeCount 2000000000 cut to 1000");
    // The tool file claims two thousand million tools and holds two sections, of which [Tool012]
    // must not count as a second tool 12. The pages show that index and number differ: the page at
    // index 0 has the number 3.
    ASSERT_EQ(def.ToolList()->Count(), 1);
    EXPECT_EQ(def.ToolList()->Items(0)->Number(), 12);
    EXPECT_EQ(def.ToolList()->PageCount(), 1);
    EXPECT_EQ(def.ToolList()->GetPage(0)->Number, 3);
}

}  // namespace
}  // namespace kv
