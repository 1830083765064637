// The machine list, the current machine, its computations and program frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "machine/maschine.h"
#include "tests/foundation/installation.h"
#include "tests/machine/machine_env.h"
#include "tests/machine/post_env.h"

namespace kv {
namespace {

using test::Contains;
using test::MachineEnv;

// Checks the machine unit against the demo installation: which machine is current and who hears of
// it, what it computes for tools, panels, stops and times, and which program files it writes. The
// fixture supplies a private configuration and registers a machine class; a test edits the INI,
// calls Demo() to select the machine and then works on the object it gets. Program tests run
// BeginProgram, AddLine, EndProgram and SaveProgram in this order and read the file back from the
// disk. Rows of a case table share one machine, so a row sets the values it depends on.
double D(Extended x) { return static_cast<double>(x); }

class TestMachine : public TMachine {
public:
    // Hands a record made up in the test straight to the tool part, so speeds and feeds can be
    // computed without a matching tool in the demo's files.
    void SetToolRec(const TToolPlaceRec& r) { Tools().Take(r); }
};


// The test framework makes a new object for each test and destroys it after TearDown, so env is
// there before SetUp runs and DoneMachineUnit still finds the INI and the folder in place.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The demo's main INI, its folders being this test's folder.
        std::string demo;
        ASSERT_TRUE(ReadExistingFile(std::string(KV_SOURCE_DIR) + "/demo/korvane.ini", demo, -1));
        env.MainIni().Image().SetText(demo);
        // Number 0 gets no machine class here, so selecting OTHER ends with no current machine;
        // several tests use this to leave the demo machine.
        env.MainIni().WriteString("OTHER", "POSTPROCESSOR", "0");
        env.MainIni().WriteString("OTHER", "Kennung", "DEMO");
        // The cast in Demo() holds only as long as DEMO840D is created by this entry; a different
        // class under its number would make the cast undefined behaviour.
        RegisterMachineClass(15, [] { return std::make_unique<TestMachine>(); });
    }
    void TearDown() override { DoneMachineUnit(); }
    // Selecting the machine that is already current does nothing, so INI edits have to come before
    // this call, or the machine has to be dropped with SelectMachine("") first. Without a current
    // machine the result is null.
    TestMachine* Demo() {
        SelectMachine("DEMO840D");
        return static_cast<TestMachine*>(CurrentMachine());
    }
    MachineEnv env;
};

// A listener that keeps the pointers it was called with, in order. A null entry records that no
// machine was current any more. Registrations hold its address, so they must be removed before it
// goes out of scope.
struct Recorder {
    void Changed(TMachine* m) { seen.push_back(m); }
    std::vector<TMachine*> seen;
};

// With COUNT the list has exactly that many entries, taken from M1, M2 and so on, and a missing
// number keeps its position as an empty name: COUNT=2 with only M1 gives "A" and "". Without COUNT
// the key names themselves become the entries, so X=1 gives "X" and not "1".
TEST_F(MachineTest, MachineListWithAndWithoutCount) {
    env.MainIni().Image().SetText("[MACHINES]\r\nCOUNT=2\r\nM1=A\r\n");
    ReadMachineList();
    ASSERT_EQ(MachineList.Count(), 2);
    EXPECT_EQ(MachineList[0], "A");
    EXPECT_EQ(MachineList[1], "");
    env.MainIni().Image().SetText("[MACHINES]\r\nX=1\r\nY=2\r\n");
    ReadMachineList();
    ASSERT_EQ(MachineList.Count(), 2);
    EXPECT_EQ(MachineList[0], "X");
    EXPECT_EQ(MachineList[1], "Y");
}

// A count read from the file is cut to 1000, so 2147483647 does not become the size of the list.
// Numbering is unchanged within the bound: M1 is at index 0, the missing M2 leaves index 1 empty
// and M3 is at index 2.
TEST_F(MachineTest, HugeMachineCountIsBounded) {
    env.MainIni().Image().SetText("[MACHINES]\r\nCOUNT=2147483647\r\nM1=A\r\nM3=C\r\n");
    ReadMachineList();
    ASSERT_EQ(MachineList.Count(), 1000);
    EXPECT_EQ(MachineList[0], "A");
    EXPECT_EQ(MachineList[1], "");
    EXPECT_EQ(MachineList[2], "C");
}

TEST_F(MachineTest, SelectionAndListeners) {
    Recorder a, b;
    AddMachineChangeListener(MachineChangeMethod(&a, &Recorder::Changed));
    AddMachineChangeListener(MachineChangeMethod(&b, &Recorder::Changed));
    // The configured name has to be in AktMasch before the list is read: no SelectMachine call
    // follows, yet a machine is current afterwards and both listeners have heard of it once.
    SystemRec.AktMasch = env.MainIni().ReadString("NC-MODUL", "MASCHINE", "");
    ReadMachineList();
    EXPECT_EQ(MachineList.Count(), 1);
    TMachine* m = CurrentMachine();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a.seen, std::vector<TMachine*>{m});
    EXPECT_EQ(b.seen, std::vector<TMachine*>{m});
    EXPECT_EQ(SystemRec.AktMasch, "DEMO840D");
    EXPECT_EQ(SystemRec.AktMAS, "DEMO");
    EXPECT_EQ(SystemRec.AktConfig, "DEMO_STD");
    EXPECT_EQ(TraversenName, "Traversen.ini");

    SelectMachine("demo840d");
    EXPECT_EQ(CurrentMachine(), m);
    EXPECT_EQ(a.seen.size(), 1u) << "the same machine in other letter case: nothing happens";

    // Losing the machine is a change as well, announced with null, so both recorders now hold two
    // entries: m and null.
    SelectMachine("OTHER");
    EXPECT_EQ(CurrentMachine(), nullptr) << "post-processor 0 is not registered";
    EXPECT_EQ(a.seen.back(), nullptr);
    EXPECT_EQ(SystemRec.AktMasch, "");

    RemoveMachineChangeListener(MachineChangeMethod(&a, &Recorder::Changed));
    // Only b is still registered and gets a third entry, while a stays at two.
    SelectMachine("DEMO840D");
    EXPECT_EQ(a.seen.size(), 2u);
    EXPECT_EQ(b.seen.size(), 3u);
    SelectMachine("");
    EXPECT_EQ(CurrentMachine(), nullptr);
    EXPECT_EQ(b.seen.back(), nullptr);
    // The listener holds the address of the local b, which is gone before TearDown runs; a
    // notification after that would reach a dead object.
    RemoveMachineChangeListener(MachineChangeMethod(&b, &Recorder::Changed));
}

// Registering the same object and method twice means two calls per change, hence two entries after
// Demo(). A single removal takes out both registrations, so the explicit notification adds nothing
// and the count stays at 2.
TEST_F(MachineTest, RemovingAListenerRemovesItsDuplicates) {
    Recorder a;
    AddMachineChangeListener(MachineChangeMethod(&a, &Recorder::Changed));
    AddMachineChangeListener(MachineChangeMethod(&a, &Recorder::Changed));
    Demo();
    EXPECT_EQ(a.seen.size(), 2u);
    RemoveMachineChangeListener(MachineChangeMethod(&a, &Recorder::Changed));
    CurrentMachine()->NotifyChanged();
    EXPECT_EQ(a.seen.size(), 2u);
}

// The set of listeners to call is fixed when a notification starts, but one removed meanwhile is
// skipped. A listener may therefore change the registrations from inside its own call, even for
// listeners whose turn is still to come.
TEST_F(MachineTest, ListenersChangedDuringANotification) {
    // The first listener closes the second window and opens a third one.
    Recorder second, third;
    // A local struct cannot use the enclosing function's local variables, so it is given pointers
    // to the two recorders.
    struct First {
        Recorder* second;
        Recorder* third;
        void Changed(TMachine*) {
            RemoveMachineChangeListener(MachineChangeMethod(second, &Recorder::Changed));
            AddMachineChangeListener(MachineChangeMethod(third, &Recorder::Changed));
        }
    } first{&second, &third};
    AddMachineChangeListener(MachineChangeMethod(&first, &First::Changed));
    AddMachineChangeListener(MachineChangeMethod(&second, &Recorder::Changed));
    TestMachine* m = Demo();
    EXPECT_TRUE(second.seen.empty()) << "removed before its turn";
    EXPECT_TRUE(third.seen.empty()) << "added after the list was taken";
    // Left in place, the first listener would register third once more on every notification. With
    // it gone, third is the only one of the three still registered and hears of m exactly once.
    RemoveMachineChangeListener(MachineChangeMethod(&first, &First::Changed));
    m->NotifyChanged();
    EXPECT_EQ(third.seen, std::vector<TMachine*>{m});
    RemoveMachineChangeListener(MachineChangeMethod(&third, &Recorder::Changed));
}

TEST_F(MachineTest, DemoMachine) {
    TestMachine* m = Demo();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Kennung(), "DEMO");
    // The display name is the configuration DEMO_STD without its prefix DEMO_, while the tool
    // loading file two checks further on keeps the full name.
    EXPECT_EQ(m->DispConfig(), "STD");
    EXPECT_EQ(D(m->SafeZ), 100.0);
    EXPECT_EQ(m->Priority(5), 5);
    EXPECT_EQ(m->Priority(6), 6);
    // 5 and 6 come back as they are, but a number outside the range throws instead of being cut to
    // the nearest valid one.
    EXPECT_THROW(m->Priority(10), ERangeError);
    EXPECT_EQ(m->NcPath(), env.Path("nc"));
    ASSERT_NE(m->Def(), nullptr);
    EXPECT_EQ(m->GetToolLoadingFile(), env.Path("DEMO_STD.BSL"));
    ASSERT_NE(m->Def()->PlaceByNr(3)->Tool(), nullptr);
    EXPECT_EQ(m->Def()->PlaceByNr(3)->Tool()->Number(), 3);
    EXPECT_FALSE(SwapX);
}

TEST_F(MachineTest, NamesKeepTheirCase) {
    // The file takes the same spelling as the Kennung entry below. On a disk that tells case
    // apart, a machine that turned the name into capitals would ask for DEMO.MAS and find nothing;
    // the 23 places show that the definition was read.
    std::filesystem::rename(env.Path("DEMO.MAS"), env.Path("Demo.mas"));
    env.MainIni().WriteString("DEMO840D", "Kennung", "Demo");
    env.MainIni().WriteString("DEMO840D", "EXT", "mpf");
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "nc/Out");
    TestMachine* m = Demo();
    EXPECT_EQ(m->Kennung(), "Demo");
    EXPECT_EQ(m->Ext(), "mpf");
    EXPECT_EQ(m->NcPath(), env.Path("nc/Out"));
    EXPECT_EQ(m->Def()->PlaceCount(), 23);
    m->BeginProgram("Panel");
    // Folder, name and extension each keep the case they were given, and the relative NC-PATH is
    // resolved against the configuration folder.
    EXPECT_EQ(m->ProgramFile(), env.Path("nc/Out/Panel.mpf"));
}

TEST_F(MachineTest, SetConfigStripsTheConfigurationPrefix) {
    env.MainIni().WriteString("DEMO840D", "CFGNAME", "M1_");
    TestMachine* m = Demo();
    // For display the folder, the extension and the CFGNAME prefix go in turn: "C:\CFG\M1_STD.BSL"
    // becomes "M1_STD" and then "STD". What is stored in the INI and returned by Config() stays
    // the full text, since the shortened one could not lead back to the file.
    m->SetConfig("C:\\CFG\\M1_STD.BSL", false);
    EXPECT_EQ(m->DispConfig(), "STD");
    EXPECT_EQ(env.MainIni().ReadString("DEMO840D", "CONFIG", ""), "C:\\CFG\\M1_STD.BSL");
    EXPECT_EQ(m->Config(), "C:\\CFG\\M1_STD.BSL");
}

TEST_F(MachineTest, SpindleSpeed) {
    struct Case { const char* what; double speed, diameter, vc, min, max, expected; };
    // The speed is the cutting speed in m/min times 1000, divided by pi times the diameter: 30 *
    // 1000 / (3.1416 * 10) = 954.9, rounded to 955. A limit of 0 means no limit. A diameter of 0
    // would mean dividing by zero, so the maximum is taken instead. A fixed speed replaces the
    // computation but still obeys the limits.
    const Case cases[] = {
        {"from the cutting speed", 0, 10, 30, 0, 0, 955},
        {"limited above", 0, 10, 30, 0, 900, 900},
        {"limited below", 0, 10, 30, 1000, 0, 1000},
        {"no diameter: the maximum", 0, 0, 30, 0, 24000, 24000},
        {"fixed speed", 18000, 10, 30, 0, 24000, 18000},
        {"fixed speed limited", 18000, 10, 30, 0, 12000, 12000},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row, so no value of the row before carries over.
        TToolPlaceRec r;
        r.Speed = c.speed;
        r.Diameter = c.diameter;
        r.Schnittspeed = c.vc;
        r.MinSpeed = c.min;
        r.MaxSpeed = c.max;
        m->SetToolRec(r);
        EXPECT_EQ(D(m->Tools().SpindleSpeed()), c.expected);
    }
}

TEST_F(MachineTest, FeedRateAndClampFeedShareTheirLimits) {
    struct Case { const char* what; double feed, feedZ, minF, maxF, percent; bool plunge; double expected; };
    // Per tooth the feed is speed times teeth times feed per tooth: 18000 * 2 * 0.1 = 3600 mm/min,
    // returned as 3.6 m/min. Plunging uses Feed_Z and passes the limits by, which is why 2 stays 2
    // under a maximum of 1. A negative percentage plunges too and counts by its size: 50 % of 2 is
    // 1. A fixed feed is scaled as well: 50 % of 5 is 2.5.
    const Case cases[] = {
        {"per tooth", 0, 0, 0, 0, 100, false, 3.6},
        {"raised to the minimum", 0, 0, 4, 0, 100, false, 4},
        {"cut to the maximum", 0, 0, 0, 3, 100, false, 3},
        {"plunge without limits", 0, 2, 0, 1, 100, true, 2},
        {"negative percent plunges", 0, 2, 0, 0, -50, false, 1},
        {"fixed feed", 5, 0, 0, 0, 50, false, 2.5},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TToolPlaceRec r;
        r.Feed = c.feed;
        r.Feed_Z = c.feedZ;
        r.MinFeed = c.minF;
        r.MaxFeed = c.maxF;
        r.Schneiden = 2;
        r.ZahnFeed = 0.1;
        m->SetToolRec(r);
        m->Tools().Plunge = c.plunge;
        EXPECT_NEAR(D(m->Tools().FeedRate(18000, c.percent)), c.expected, 1e-12);
    }
    // The limits do not apply to a plunge, so the flag must be down for the checks that follow,
    // whichever row ended the table.
    m->Tools().Plunge = false;
    // Limits 1 and 20 m/min clamp a feed in mm/min to 1000..20000.
    struct Clamp { double in, out; };
    const Clamp clamps[] = {{3600, 3600}, {500, 1000}, {25000, 20000}};
    TToolPlaceRec r;
    r.MinFeed = 1;
    r.MaxFeed = 20;
    r.Feed = 25;
    m->SetToolRec(r);
    for (const auto& c : clamps) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(D(m->Tools().ClampFeed(c.in)), c.out);
    }
    // The two functions use different units, hence the factor 1000: the fixed feed of 25 is cut to
    // 20 m/min, and 25000 mm/min to 20000. The speed of 0 does not matter, because a fixed feed is
    // not computed from it.
    EXPECT_EQ(D(m->Tools().FeedRate(0, 100)) * 1000, D(m->Tools().ClampFeed(25000)));
    EXPECT_EQ(m->Tools().ScaledFeed(50, 10000), 5000);
    // The percentage comes first and the limits after it: 10 % of 1000 is 100, which the minimum
    // raises to 1000. Above, 50 % of 10000 lies within the limits and stays 5000.
    EXPECT_EQ(m->Tools().ScaledFeed(10, 1000), 1000);
}

TEST_F(MachineTest, CAngleWrapping) {
    struct Case { const char* what; double min, max, in, out; };
    // Whole turns are added or taken away until the angle is in the range: -90 + 360 = 270, 450 -
    // 360 = 90, and 270 - 360 = -90 in the symmetric range. An angle on the upper end or within
    // the tolerance below the lower end is left alone, so a rounding error of -0.0004 does not
    // become almost a full turn. Equal limits mean no range and no change. The last rows need 1000
    // and a million turns and must still be exact to 1e-12.
    const Case cases[] = {
        {"negative into range", 0, 360, -90, 270},
        {"above the range", 0, 360, 450, 90},
        {"upper end stays", 0, 360, 360, 360},
        {"within tolerance below", 0, 360, -0.0004, -0.0004},
        {"symmetric range", -180, 180, 270, -90},
        {"no range", 0, 0, -90, -90},
        {"many turns below", 0, 360, -90 - 360 * 1000, 270},
        {"many turns above", 0, 360, 90 + 360 * 1e6, 90},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->Def()->MinC = c.min;
        m->Def()->MaxC = c.max;
        EXPECT_NEAR(D(m->WrapCAngle(c.in)), c.out, 1e-12);
    }
}

TEST_F(MachineTest, AxesAndTheUnsetValue) {
    TestMachine* m = Demo();
    // A factor of -1 mirrors X between program and machine; Y keeps its direction.
    m->Def()->AxisX = -1;
    EXPECT_EQ(D(m->MachineX(5)), -5.0);
    // The unset value and its negative pass through without being mirrored. Otherwise a coordinate
    // that was never given could change its sign on the way and be taken for a real one.
    EXPECT_EQ(D(m->MachineX(999999.9L)), D(999999.9L));
    EXPECT_EQ(D(m->MachineX(-999999.9L)), D(-999999.9L));
    EXPECT_EQ(D(m->ProgramX(-5)), 5.0);
    EXPECT_EQ(D(m->MachineY(5)), 5.0);
    // The comparison has a tolerance: 0.0005 away from 999999.9 still counts as unset, 0.1 away
    // does not.
    EXPECT_TRUE(m->IsUnset(999999.9005L));
    EXPECT_FALSE(m->IsUnset(999999.8L));
    EXPECT_EQ(D(m->FaceAngle(3)), 180.0);
    EXPECT_EQ(D(m->FaceAngle(5)), 0.0);
}

TEST_F(MachineTest, UsedFields) {
    struct Case { const char* what; int edgeMode; double originX, length; const char* fields; };
    // Fields are 1000 wide and lie side by side, and a field is used as soon as the panel reaches
    // into it. A start at 900 with length 600 ends at 1500 and so needs fields 1 and 2. In
    // negative direction the start of -1500 gives -1500 to -900, which mirrored is the same
    // stretch and the same fields.
    const Case cases[] = {
        {"900 to 1500 covers 1 and 2", 1, 900, 600, "AB"},
        {"inside field 2", 1, 1200, 500, "B"},
        {"all three", 1, 0, 2900, "ABC"},
        {"negative direction", 2, -1500, 600, "AB"},
    };
    TestMachine* m = Demo();
    TMaschDef* def = m->Def();
    // A field is shown by the first character of its name, so "A1" appears as "A". The fourth
    // field has no name and is not reached by any row.
    const char* names[] = {"A1", "B2", "C3", ""};
    for (int i = 1; i <= 4; ++i) {
        TFieldRec f;
        f.Name = names[i - 1];
        f.Min = TVektor{(i - 1) * 1000.0L, 0, 0};
        f.Max = TVektor{i * 1000.0L, 1300, 0};
        def->SetField(i, f);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        def->EdgeX = c.edgeMode;
        m->Panel().SelectEdge(1);
        m->Panel().SetPanel(TVektor{}, c.length, 600, 19);
        m->SetOrigin(TVektor{c.originX, 0, 0});
        EXPECT_EQ(m->Panel().UsedFields(), c.fields);
    }
    // The text "0" leaves the choice to the computation, so the placement of the last row still
    // decides and gives "AB".
    m->Panel().SetFieldText("0");
    EXPECT_EQ(m->Panel().UsedFields(), "AB");
    // A given text replaces the computation: digits are turned into the letters of their fields, 1
    // to A and 2 to B, and other characters are kept as they are.
    m->Panel().SetFieldText("12x");
    EXPECT_EQ(m->Panel().UsedFields(), "ABx");
}

TEST_F(MachineTest, BindingAWorkpieceWithADisabledStop) {
    TestMachine* m = Demo();
    TEdgeRec e = m->Def()->GetEdge(2);
    // The workpiece below asks for stop 2, which is switched off here, so binding it has to fall
    // back to another stop.
    e.Enabled = 0;
    m->Def()->SetEdge(2, e);
    m->MinDistZ = 5;
    m->Panel().SetTableWorkpieceCount(2);
    TWorkPieceData w;
    w.StopNr = 2;
    w.Length = 800;
    w.Width = 600;
    w.Thickness = 19;
    w.Position = TVektor{0, 0, 2};
    w.FaceLevels[0] = 3;
    w.Fields = "1";
    m->Panel().SetTableWorkpiece(0, w);
    // A neighbour at the same position, differing only in its thickness and in having no level on
    // face 0.
    TWorkPieceData other = w;
    other.Thickness = 40;
    other.FaceLevels[0] = 0;
    m->Panel().SetTableWorkpiece(1, other);
    m->Panel().BindWorkpiece(&m->Panel().TableWorkpiece(0));
    EXPECT_EQ(m->Panel().Stop().Name, "S1") << "the first enabled stop";
    EXPECT_EQ(D(m->Panel().GetPanelOrigin().z), 5.0) << "raised to MinDistZ";
    EXPECT_EQ(D(m->Panel().FaceLevel(0)), 3.0);
    EXPECT_EQ(m->Panel().UsedFields(), "A");
    // The neighbour is 40 thick; the bound piece takes up 19 plus its level of 3 on face 0, so the
    // neighbour stands 18 above it.
    EXPECT_NEAR(D(m->Panel().OtherWorkpiecesClearance()), 40 - 19 - 3, 1e-12);
    // The machine was bound to an entry of the table, so the binding has to go together with the
    // table; otherwise it would refer to a workpiece that no longer exists.
    m->ResetGeneration();
    EXPECT_EQ(m->Panel().BoundWorkpiece(), nullptr);
    EXPECT_EQ(m->Panel().TableWorkpieceCount(), 0);
    EXPECT_EQ(D(m->Panel().FaceLevel(0)), 0.0);
    EXPECT_THROW(m->Panel().TableWorkpiece(0), ERangeError);
}

TEST_F(MachineTest, StopReferenceOffsetAndMachinePoints) {
    // Stop 1 at (100, 50, 5); panel 800 x 600 x 19; origin (10, 20, 0); no tool.
    struct Case {
        const char* what;
        int dirMode, edgeX, edgeY;
        TVektor ref, offset, machine;
    };
    // The point (1, 2, 3) is added to reference and offset, and Z also gets the thickness: 5 + 19
    // + 3 = 27. In X, low edges give 100 + 10 + 1 = 111. Centred, half the length moves the
    // reference to 100 + 400 = 500 and the offset is halved: 500 + 5 + 1 = 506. On high edges the
    // full length is taken off, 100 - 800 = -700, and the offset is negated: -700 - 10 + 1 = -709.
    // The negative direction negates only the stop's X: -100 + 10 + 1 = -89.
    const Case cases[] = {
        {"low edges", 1, 0, 0, {100, 50, 5}, {10, 20, 0}, {111, 72, 27}},
        {"centred", 1, 1, 1, {500, 350, 5}, {5, 10, 0}, {506, 362, 27}},
        {"high edges", 1, 2, 2, {-700, -550, 5}, {-10, -20, 0}, {-709, -568, 27}},
        {"negative X direction", 2, 0, 0, {-100, 50, 5}, {10, 20, 0}, {-89, 72, 27}},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->Def()->EdgeX = c.dirMode;
        TEdgeRec e = m->Def()->GetEdge(1);
        e.Pos = TVektor{100, 50, 5};
        e.EdgeX = c.edgeX;
        e.EdgeY = c.edgeY;
        e.Enabled = 1;
        // The definition holds its own stop record, so the changed copy is written back before
        // SelectEdge chooses it.
        m->Def()->SetEdge(1, e);
        m->Panel().SelectEdge(1);
        m->Panel().SetPanel(TVektor{}, 800, 600, 19);
        m->SetOrigin(TVektor{10, 20, 0});
        const TVektor got[] = {m->Panel().StopRef(), m->Panel().StopOffset(),
                               m->Panel().ToMachinePoint(TVektor{1, 2, 3})};
        const TVektor want[] = {c.ref, c.offset, c.machine};
        // The index printed on failure tells which result is off: 0 the reference, 1 the offset, 2
        // the machine point.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(D(got[i].x), D(want[i].x)) << i;
            EXPECT_EQ(D(got[i].y), D(want[i].y)) << i;
            EXPECT_EQ(D(got[i].z), D(want[i].z)) << i;
        }
    }
}

TEST_F(MachineTest, PanelFaces) {
    TestMachine* m = Demo();
    m->Panel().SetPanel(TVektor{}, 800, 600, 19);
    struct Case { int face; double offset; TVektor projected; };
    // Opposite faces share the panel size across them: 1 and 3 the length 800, 2 and 4 the width
    // 600, 0 and 5 the thickness 19. Projecting replaces only the coordinate across the face: face
    // 1 sets X to 0, face 3 sets it to 800, face 5 sets Z to 19. Face 6 has no offset and leaves
    // the point as it is.
    const Case cases[] = {
        {0, 19, {1, 2, 0}},  {1, 800, {0, 2, 3}}, {2, 600, {1, 0, 3}}, {3, 800, {800, 2, 3}},
        {4, 600, {1, 600, 3}}, {5, 19, {1, 2, 19}}, {6, 0, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(D(m->Panel().FaceOffset(c.face)), c.offset);
        const TVektor p = m->Panel().ProjectToFace(c.face, TVektor{1, 2, 3});
        EXPECT_EQ(D(p.x), D(c.projected.x));
        EXPECT_EQ(D(p.y), D(c.projected.y));
        EXPECT_EQ(D(p.z), D(c.projected.z));
    }
    struct Inside { TVektor p; bool in; };
    // The borders belong to the panel, with a small tolerance: 0.0009 beyond the length is still
    // inside, 0.002 below zero and 0.002 above the thickness are outside.
    const Inside points[] = {{{0, 0, 0}, true}, {{800.0009L, 600, 19}, true}, {{-0.002L, 1, 1}, false},
                             {{1, 1, 19.002L}, false}};
    for (const auto& c : points) {
        SCOPED_TRACE(D(c.p.x));
        EXPECT_EQ(m->Panel().IsInPanel(c.p), c.in);
    }
}

TEST_F(MachineTest, CarriersMoveTheCurrentTool) {
    TestMachine* m = Demo();
    TMaschDef* def = m->Def();
    def->SetToolCarrierCount(2);
    // The second number is the head a carrier belongs to. Carrier 1 goes with head 2, where the
    // chosen tool sits, and carrier 2 with head 1, so the 70 of carrier 2 must not show up in any
    // result.
    def->SetToolCarrier(1, TToolCarrierRec{1, 2, TVektor{0, 0, 50}});
    def->SetToolCarrier(2, TToolCarrierRec{2, 1, TVektor{0, 0, 70}});
    m->SelectTool(3, 0);  // the router on head 2
    // A copy taken while no carrier is set; the shifts below are measured against it.
    const TVektor before = m->Tools().ToolOffset();
    struct Case { int carrier; double dz; bool onChain; };
    // The order matters: carrier 2 follows carrier 1, so a shift that was added up instead of
    // replaced would leave the 50 in the second row. Carrier 0 stands for none; it shifts nothing
    // and counts as being on the chain.
    const Case cases[] = {{1, 50, true}, {2, 0, false}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.carrier);
        m->Tools().SetCarrier(c.carrier);
        EXPECT_EQ(m->Tools().CurrentCarrier(), c.carrier);
        EXPECT_EQ(def->ActiveCarrier(), c.carrier);
        EXPECT_EQ(m->Tools().Tool().PlaceNr, 3);
        EXPECT_NEAR(D(m->Tools().Tool().Position.z), c.dz, 1e-12);
        EXPECT_NEAR(D(m->Tools().ToolOffset().z - before.z), c.dz, 1e-12);
        EXPECT_EQ(m->Tools().CarrierOnHeadChain(c.carrier), c.onChain);
    }
}

TEST_F(MachineTest, NoStopGivesAnAllZeroStopRecord) {
    TestMachine* m = Demo();
    // Not created from any parameters and without a chosen stop, so it shows what Stop() returns
    // in its first state.
    TestMachine fresh;
    TWorkPieceData w;
    w.StopNr = 1;
    // The lambdas spell out their return type because a deduced one would return a copy, and the
    // reference handed on would then refer to a temporary that is already gone.
    struct Case { const char* what; std::function<const TEdgeRec&()> stop; };
    const Case cases[] = {
        {"before any stop was chosen", [&]() -> const TEdgeRec& { return fresh.Panel().Stop(); }},
        {"a stop number beyond the list",
         [&]() -> const TEdgeRec& {
             m->Panel().SelectEdge(99);
             return m->Panel().Stop();
         }},
        {"a workpiece while no stop is enabled",
         [&]() -> const TEdgeRec& {
             // The workpiece asks for stop 1, and with every stop switched off there is none to
             // fall back to either.
             for (int i = 1; i <= m->Def()->EdgeCount(); ++i) {
                 TEdgeRec e = m->Def()->GetEdge(i);
                 e.Enabled = 0;
                 m->Def()->SetEdge(i, e);
             }
             m->Panel().BindWorkpiece(&w);
             return m->Panel().Stop();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TEdgeRec& stop = c.stop();
        EXPECT_EQ(stop.Name, "");
        EXPECT_EQ(stop.Code, 0);
        EXPECT_EQ(stop.Enabled, 0);
        EXPECT_EQ(stop.Visible, 0);
        EXPECT_EQ(D(stop.StandardZOffset), 0.0);
    }
    // The machine lives on until TearDown, but w ends with this function, so the binding is undone
    // first.
    m->Panel().BindWorkpiece(nullptr);
}

TEST_F(MachineTest, MoveTimes) {
    struct Case { const char* what; double rapid, accel, distance, seconds; };
    // Distances are in mm, speeds in m/s: 500 mm at 1 m/s take 0.5 s. Without a rapid speed the
    // distance itself is returned, which avoids a division by zero. In the last row speeding up
    // and slowing down at 2 m/s² take 0.5 s and 250 mm each; the other 1000 mm at full speed take
    // 1 s, together 2 s.
    const Case cases[] = {
        {"no distance", 1, 0, 0, 0},
        {"no rapid speed", 0, 0, 250, 250},
        {"constant speed", 1, 0, 500, 0.5},
        {"accelerating only", 1, 2, 200, std::sqrt(0.1)},
        {"with a constant part", 1, 2, 1500, 2},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m->RapidSpeed = c.rapid;
        m->Acceleration = c.accel;
        EXPECT_NEAR(D(m->MoveTime(c.distance)), c.seconds, 1e-12);
    }
}

TEST_F(MachineTest, RangeCheck) {
    struct Case { const char* what; TVektor lo, hi; int code; };
    // The code names the first limit that is broken: 5, 6 and 7 for falling below the range in X,
    // Y and Z, 8, 9 and 10 for exceeding it in the same order. 0 goes with a result of true.
    const Case cases[] = {
        {"inside", {0, 0, 0}, {100, 100, 10}, 0},
        {"left of X", {-2000, 0, 0}, {100, 100, 10}, 5},
        {"below Y", {0, -2000, 0}, {100, 100, 10}, 6},
        {"below Z", {0, 0, -600}, {100, 100, 10}, 7},
        {"right of X", {0, 0, 0}, {6000, 100, 10}, 8},
        {"beyond Y", {0, 0, 0}, {100, 4000, 10}, 9},
        {"above Z", {0, 0, 0}, {100, 100, 600}, 10},
    };
    TestMachine* m = Demo();
    m->Panel().SelectEdge(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TVektor a{1, 2, 3}, b{4, 5, 6};
        // Starts at a value no row expects, so a call that left the code unwritten would fail even
        // in the row that is inside.
        int code = -1;
        EXPECT_EQ(m->Panel().CheckRange(c.lo, c.hi, a, b, code), c.code == 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(D(a.x), 1.0) << "points become machine points";
    }
}

TEST_F(MachineTest, ToolLookup) {
    TestMachine* m = Demo();
    TToolPlaceRec r;
    m->Tools().ToolByNumbers(1, 2, r);
    EXPECT_EQ(r.PlaceNr, 2);
    // Asking by numbers for a tool that does not exist throws, whereas the lookup by id and edge
    // below reports a miss with an empty record, whose place number is 0.
    EXPECT_THROW(m->Tools().ToolByNumbers(9, 9, r), Exception);
    m->Tools().ToolById(3, r);
    EXPECT_EQ(r.PlaceNr, 3);
    m->Tools().ToolByIdEdge(3, 2, r);
    EXPECT_EQ(r.PlaceNr, 0);
    EXPECT_EQ(m->Tools().ToolPlacesText(2), "2,");
    TPlaceSet all;
    all.set(1).set(2).set(3);
    // Only places of the given head are listed: place 3 is in the set but belongs to head 2, so
    // "1,2" remains.
    EXPECT_EQ(m->Tools().ToolListText(1, all), "1,2");
    // The list is cut at this limit, so of the two tools on head 1 only the first is left.
    m->MaxToolsPerStep = 1;
    EXPECT_EQ(m->Tools().ToolListText(1, all), "1");
    int32_t head, tool;
    EXPECT_TRUE(m->Tools().GetPlaceNumbers(3, head, tool));
    EXPECT_EQ(head, 2);
    EXPECT_EQ(tool, 3);
    EXPECT_FALSE(m->Tools().GetPlaceNumbers(0, head, tool));
    // This sets the pending change that NextHead, NextTool and NextPlace report. SetNextTool below
    // names the tool after it and is kept apart, so the two can differ: place 2 is pending while
    // T3 is announced.
    EXPECT_TRUE(m->Tools().SetToolByPlace(2, 0, all));
    EXPECT_EQ(m->Tools().NextHead(), 1);
    EXPECT_EQ(m->Tools().NextTool(), 2);
    m->Tools().SetNextTool(3);
    EXPECT_EQ(m->Tools().NextToolComment(), "/ Next: T3");
    EXPECT_EQ(m->Tools().NextToolPlace(), 3);
    EXPECT_EQ(m->Tools().NextToolId(), 3);
    EXPECT_EQ(m->Tools().NextPlace(), 2) << "the pending change stays as SetToolChange left it";
    EXPECT_EQ(m->Tools().NextTool(), 2);
    // Number 0 means that no tool follows, and the comment becomes empty rather than naming T0.
    m->Tools().SetNextTool(0);
    EXPECT_EQ(m->Tools().NextToolComment(), "");
}

// The POST machine's place 7 (tool-place number 7) holds the tool numbered 4;
// place 8 (tool-place number 8) is emptied here. The alternative id is the
// tool's number when there is one, else the tool-place number, in both modes;
// the plain id takes it only in mode 1.
TEST(MachineToolIds, AlternativeIdIsTheToolsNumberWhenItHasOne) {
    test::PostEnv e;
    auto m = e.Machine();
    ASSERT_NE(m->Def()->PlaceByNr(8), nullptr);
    // Without a tool there is no tool number, so place 8 exercises the fallback to the tool-place
    // number.
    m->Def()->PlaceByNr(8)->SetTool(nullptr);
    struct Case {
        int place;
        int32_t id0, id1, alt;
    };
    // Place 7 shows the difference between the modes: its id is 7 in mode 0 and 4 in mode 1, while
    // the alternative is 4 in both. Place 0 and the numbers that have no place give 0 and do not
    // throw.
    for (const Case c : {Case{7, 7, 4, 4}, Case{8, 8, 8, 8}, Case{0, 0, 0, 0}, Case{-1, 0, 0, 0}, Case{99, 0, 0, 0}}) {
        SCOPED_TRACE(c.place);
        m->ToolIdMode = 0;
        EXPECT_EQ(m->Tools().GetToolId(c.place), c.id0);
        EXPECT_EQ(m->Tools().GetToolIdAlt(c.place), c.alt);
        m->ToolIdMode = 1;
        EXPECT_EQ(m->Tools().GetToolId(c.place), c.id1);
        EXPECT_EQ(m->Tools().GetToolIdAlt(c.place), c.alt);
    }
}

TEST_F(MachineTest, SelectToolSetsOffsetAndExtent) {
    TestMachine* m = Demo();
    m->SelectTool(3, 0);
    EXPECT_EQ(m->Tools().Tool().PlaceNr, 3);
    EXPECT_EQ(D(m->Tools().ToolExtent().x), 6.0);
    EXPECT_NEAR(D(m->Tools().ToolOffset().x), 300.0, 1e-9);
    // Only the size of the Z offset is checked; its sign is left open.
    EXPECT_NEAR(D(std::fabs(m->Tools().ToolOffset().z)), 90.0, 1e-9);
    EXPECT_TRUE(m->Tools().IsToolFace(0));
    m->SelectTool(8, 0);  // no such place
    // A selection that finds no place clears the record. If tool 3 stayed in it, later
    // computations would quietly go on with the wrong diameter.
    EXPECT_EQ(m->Tools().Tool().Tooltype, 0);
    EXPECT_EQ(D(m->Tools().Tool().Diameter), 0.0);
}

TEST(ProgramFrame, NumbersAndCupLines) {
    // No machine is selected here: the text functions work on an object that was never given a
    // configuration.
    TestMachine m;
    // -1 and the unset value of either sign become empty text, so an unset number does not end up
    // in a program as a digit string. 0 is a real value and is printed.
    EXPECT_EQ(m.IntText(-1), "");
    EXPECT_EQ(m.IntText(0), "0");
    EXPECT_EQ(m.NumText(999999.9L), "");
    EXPECT_EQ(m.NumText(-999999.9L), "");
    EXPECT_EQ(m.NumText(12.34), "12.3");
    // Console and cup are joined by a dot, both coordinates get two decimals and the flag becomes
    // a star at the end.
    EXPECT_EQ(FormatCupPosLine(2, 5, true, 100, 250.5), "2.5=100.00 250.50*");
    EXPECT_EQ(FormatCupPosLine(1, 12, false, -3, 0), "1.12=-3.00 0.00");

    struct Parse { const char* line; bool ok; int console, cup; double x, y; bool flag; };
    // Blanks around the numbers in front of the equals sign are accepted, but one directly after
    // it makes the X value empty and the line invalid. Console 0 is refused. A comma may stand for
    // the decimal point: "1,5 2,25" is read as 1.5 and 2.25. Console and cup keep what was read
    // when only the coordinates are bad, and are 0 when the dot or the equals sign is missing.
    const Parse cases[] = {
        {"2.5=100.00 250.50*", true, 2, 5, 100, 250.5, true},
        {" 3 . 7 =1 2", true, 3, 7, 1, 2, false},
        {"3.7= 1 2", false, 3, 7, 0, 0, false},
        {"0.5=1 2", false, 0, 5, 1, 2, false},
        {"2.5=100", false, 2, 5, 0, 0, false},
        {"2=1 2", false, 0, 0, 0, 0, false},
        {"2.5 1 2", false, 0, 0, 0, 0, false},
        {"2.5=x 2", false, 2, 5, 0, 0, false},
        {"2.5=1,5 2,25", true, 2, 5, 1.5, 2.25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Left without a start value because the function has to set console, cup and flag on
        // failure too; the checks below read them in every row.
        int console, cup;
        Extended x, y;
        bool flag;
        EXPECT_EQ(ParseCupPosLine(c.line, console, cup, x, y, flag), c.ok);
        EXPECT_EQ(console, c.console);
        EXPECT_EQ(cup, c.cup);
        // On failure X and Y are not compared, so the coordinates in those rows carry no meaning.
        if (c.ok) {
            EXPECT_EQ(D(x), c.x);
            EXPECT_EQ(D(y), c.y);
        }
        EXPECT_EQ(flag, c.flag);
    }
}

TEST_F(MachineTest, ProgramNamesStayInsideTheNcFolder) {
    struct Case { const char* name; const char* file; };
    // Only the last part of a name counts, with slash and backslash both taken as separators, and
    // the machine's extension replaces any other. "../../etc/passwd" thus becomes an ordinary
    // program called passwd inside the folder.
    const Case cases[] = {
        {"D:\\X\\PANEL", "PANEL.MPF"},
        {"PANEL.SPF", "PANEL.MPF"},
        {"../../etc/passwd", "passwd.MPF"},
        {"A_1", "A_1.MPF"},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m->BeginProgram(c.name);
        EXPECT_EQ(m->ProgramFile(), env.Path(std::string("nc/") + c.file));
        EXPECT_EQ(m->ProgramFileName(c.name), env.Path(std::string("nc/") + c.file)) << "asked directly";
    }
    // These fail because nothing is left as a name once folder and extension are gone, as with
    // "C:\" and ".SPF", or because what is left holds a character the control does not take or
    // ends with a dot.
    for (const char* bad : {"..", "", "C:\\", "../", "---", "..\\..\\a b;c", "K\u00fcche-1", "PANEL.", ".SPF"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(m->BeginProgram(bad), EProgramFileError);
    }
}

// The folder of a program: NC-PATH in place of the name's own; without
// NC-PATH the name's own folder stays.
TEST_F(MachineTest, ProgramFolderFromNcPathOrTheName) {
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "C:\\NC");
    TestMachine* m = Demo();
    m->BeginProgram("D:\\X\\PANEL");
    EXPECT_EQ(m->ProgramFile(), "C:\\NC\\PANEL.MPF");

    // The demo machine is still current and selecting it again would change nothing. Dropping it
    // first makes Demo() create it anew with the changed NC-PATH.
    SelectMachine("");
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "");
    m = Demo();
    m->BeginProgram("D:\\X\\PANEL");
    EXPECT_EQ(m->ProgramFile(), "D:\\X\\PANEL.MPF");
    const std::string folder = env.Path("jobs/nc");
    m->BeginProgram(folder + "/PANEL");
    EXPECT_EQ(m->ProgramFile(), folder + "/PANEL.MPF");
    m->AddLine("G0 X0");
    m->EndProgram();
    m->SaveProgram();
    std::string text;
    ASSERT_TRUE(ReadExistingFile(folder + "/PANEL.MPF", text, -1)) << "saved in the name's own folder, made for it";
    EXPECT_EQ(text, "G0 X0\r\n");
    // With NC-PATH set, the folder of a name is thrown away and ".." in it does no harm. Here the
    // folder is kept, so a ".." anywhere in it refuses the name.
    for (const std::string& bad : {env.Path("jobs/../x/PANEL"), std::string("..\\PANEL"), std::string("a/../../PANEL")}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(m->BeginProgram(bad), EProgramFileError) << "a kept folder never leads up";
    }
}

// The program is written in the control's code page: a line holding letters
// it lacks refuses the program in the station's language, naming the file, the
// line and the letters, and the program saved before stays as it was. On a
// Czech installation the Czech letters are the control's own (Windows-1250).
TEST_F(MachineTest, AProgramTheControlCannotHoldIsRefusedAndTheOldOneStays) {
    TestMachine* m = Demo();
    const std::string file = env.Path("nc/SHELF.MPF");
    m->BeginProgram("SHELF");
    m->AddLine("; M\u00FCller");
    m->EndProgram();
    m->SaveProgram();
    std::string before;
    ASSERT_TRUE(ReadExistingFile(file, before, -1));
    EXPECT_NE(before.find("; M\xFCller\r\n"), std::string::npos);

    const std::string czech = "; Sk\u0159\u00ED\u0148 \u2013 lev\u00E1 strana";
    m->BeginProgram("SHELF");
    // Puts the bad text on the second line, so the line number in the message can be told from a
    // constant 1.
    m->AddLine("G0 X0");
    m->AddLine(czech);
    m->EndProgram();
    TMemIniFile german(std::string(KV_SOURCE_DIR) + "/demo/lang/Deutsch.txt");
    const TGetStringFunc saved = SetGetStringFunc([&german](std::string_view key) { return german.ReadString("Strings", key, key); });
    try {
        m->SaveProgram();
        ADD_FAILURE() << "written";
    } catch (const EProgramFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  file + " kann die Zeichen \u0159, \u0148 nicht aufnehmen (Zeile 2); es wurde nichts geschrieben");
    }
    // The lookup function refers to the local german, so the former function has to be back before
    // that object is destroyed.
    SetGetStringFunc(saved);
    std::string after;
    ASSERT_TRUE(ReadExistingFile(file, after, -1));
    EXPECT_EQ(after, before);

    {
        // The refused save left the program in the machine, so it can be saved again without being
        // generated anew. The code page applies only inside these braces.
        test::TInstallationScope czech(TCodePage::Windows1250);
        m->SaveProgram();
    }
    ASSERT_TRUE(ReadExistingFile(file, after, -1));
    // One byte per letter in Windows-1250: F8, ED and F2 for the first word, 96 for the dash and
    // E1 in the last word.
    EXPECT_NE(after.find("G0 X0\r\n; Sk\xF8\xED\xF2 \x96 lev\xE1 strana\r\n"), std::string::npos);
}

// A name is never rewritten: one the control cannot take is refused with the
// panel and the reason, so two different names never end in one file.
TEST_F(MachineTest, NamesTheControlCannotTakeAreRefused) {
    struct Case { const char* name; const char* reason; };
    // The extension is checked although the machine would replace it, as "PANEL.S-F" shows. The
    // message repeats the name as it was given, with its folder, so the panel can be found.
    const Case cases[] = {
        {"A-1", "\"-\" cannot stand in a program name on the control"},
        {"K\u00fcche", "\"\u00fc\" cannot stand in a program name on the control"},
        {"PANEL 2.SPF", "\" \" cannot stand in a program name on the control"},
        {"PANEL.S-F", "\"-\" cannot stand in a program name on the control"},
        {"PANEL.", "it ends with \".\""},
        {"C:\\NC\\", "it has no program name"},
    };
    TestMachine* m = Demo();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            m->BeginProgram(c.name);
            ADD_FAILURE() << "taken as " << m->ProgramFile();
        } catch (const EProgramFileError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("the panel \"" + std::string(c.name) + "\""), std::string::npos) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
    // A refusal does not block the machine: the next valid name is accepted straight away.
    m->BeginProgram("A_1");
    EXPECT_EQ(m->ProgramFile(), env.Path("nc/A_1.MPF"));
    // The German station says it in German, from the demo's language file.
    TMemIniFile german(std::string(KV_SOURCE_DIR) + "/demo/lang/Deutsch.txt");
    const TGetStringFunc saved = SetGetStringFunc([&german](std::string_view key) { return german.ReadString("Strings", key, key); });
    try {
        m->BeginProgram("A-1");
        ADD_FAILURE() << "taken as " << m->ProgramFile();
    } catch (const EProgramFileError& e) {
        EXPECT_STREQ(e.what(), "Das Teil \"A-1\" kann kein NC-Programm werden: \"-\" darf in einem Programmnamen der "
                               "Steuerung nicht stehen (nur Buchstaben A bis Z, Ziffern und \"_\")");
    }
    SetGetStringFunc(saved);
}

TEST_F(MachineTest, BeginProgramAndSave) {
    TestMachine* m = Demo();
    // Chosen beforehand so that BeginProgram has a tool to clear; otherwise the check for place 0
    // would prove nothing.
    m->SelectTool(3, 0);
    m->BeginProgram("PANEL");
    EXPECT_TRUE(m->ProgramOpen());
    EXPECT_EQ(m->Tools().Tool().PlaceNr, 0) << "no tool after the program began";
    EXPECT_EQ(D(m->LastPos1()), D(kUnsetValue));
    m->WriteHeader("Panel 1");
    EXPECT_EQ(m->CurrentPlace(), -1);
    m->AddLine("G0 X0");
    // Cup positions are collected in a list of their own, apart from the program lines, so the
    // saved file below holds only the G0 line.
    m->WriteCupPoint(TVektor{10, 20, 0});
    EXPECT_EQ(m->CupPosLines()[0], "10.0 20.0");
    m->EndProgram();
    EXPECT_FALSE(m->ProgramOpen());
    m->SaveProgram();
    std::string text;
    ASSERT_TRUE(ReadExistingFile(env.Path("nc/PANEL.MPF"), text, -1));
    EXPECT_EQ(text, "G0 X0\r\n");

    // Beginning the next program empties the lines of the one before, even though that one was
    // already saved.
    m->BeginProgram("SECOND");
    EXPECT_TRUE(m->Lines().Count() == 0);
}

// A refused name leaves neither the last program's file name nor its texts:
// whoever asks for the program finds none rather than another panel's.
TEST_F(MachineTest, ARefusedNameLeavesNothingOfTheLastProgram) {
    TestMachine* m = Demo();
    // A complete program with lines, cup positions and a file comes first, so each refusal below
    // could leave something behind if it failed to clear it.
    m->BeginProgram("A_5");
    m->AddLine("G0 X5");
    m->WriteCupPoint(TVektor{10, 20, 0});
    m->EndProgram();
    m->SaveProgram();
    for (const char* bad : {"..", "A-5", "A_5.", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(m->BeginProgram(bad), EProgramFileError);
        EXPECT_EQ(m->ProgramFile(), "");
        EXPECT_FALSE(m->ProgramOpen());
        EXPECT_EQ(m->Lines().Count(), 0);
        EXPECT_EQ(m->CupPosLines().Count(), 0);
        EXPECT_THROW(m->SaveProgram(), EProgramFileError) << "nothing to save, and no file to save it in";
    }
    std::string text;
    // Clearing concerns the machine's memory only; the program on the disk survives the refusals.
    ASSERT_TRUE(ReadExistingFile(env.Path("nc/A_5.MPF"), text, -1));
    EXPECT_EQ(text, "G0 X5\r\n");
}

// Program names on the control do not tell upper from lower case: a name
// whose file exists under another spelling is refused and that file kept; the
// same name, spelt the same, writes over its own program.
TEST_F(MachineTest, NamesThatDifferOnlyInCaseNeverShareAFile) {
    struct Case {
        std::string name;
        std::string written;  // the file the program lands in; empty when refused
    };
    const Case cases[] = {
        {"a_1", ""},
        {"A_1", "nc/A_1.MPF"},
        {"A_1.spf", "nc/A_1.MPF"},  // the machine's extension replaces the name's
        {"a_1.MPF", ""},
        {"A_10", "nc/A_10.MPF"},
    };
    TestMachine* m = Demo();
    m->BeginProgram("A_1");
    m->AddLine("; A_1");
    m->EndProgram();
    m->SaveProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            m->BeginProgram(c.name);
            // Each row writes its own name into the file, so the content tells afterwards which
            // row wrote last.
            m->AddLine("; " + c.name);
            m->EndProgram();
            m->SaveProgram();
            EXPECT_EQ(m->ProgramFile(), env.Path(c.written));
            std::string text;
            ASSERT_TRUE(ReadExistingFile(m->ProgramFile(), text, -1)) << "the file named is the file written";
            EXPECT_EQ(text, "; " + c.name + "\r\n");
        } catch (const EProgramFileError& e) {
            // A row that should have been written has a file name here, so an unexpected refusal
            // fails and prints its reason.
            EXPECT_EQ(c.written, "") << e.what();
            EXPECT_NE(std::string(e.what()).find("it would write over \"" + env.Path("nc/A_1.MPF") + "\""),
                      std::string::npos)
                << e.what();
            EXPECT_EQ(m->ProgramFile(), "");
        }
        EXPECT_FALSE(FileExists(env.Path("nc/a_1.MPF")));
    }
    // A_1.spf was the last accepted spelling of A_1. The later a_1.MPF was refused before anything
    // was written, and A_10 has a file of its own.
    std::string text;
    ReadExistingFile(env.Path("nc/A_1.MPF"), text, -1);
    EXPECT_EQ(text, "; A_1.spf\r\n") << "only A_1 itself wrote over A_1's program";

    // A folder of the name spelt otherwise is the same folder; the file part
    // spelt otherwise is another name.
    SelectMachine("");
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "");
    m = Demo();
    // The folder exists as nc, so NC is matched to it and the program is reported under the disk's
    // spelling.
    m->BeginProgram(env.Path("NC/A_1"));
    EXPECT_EQ(m->ProgramFile(), env.Path("nc/A_1.MPF")) << "the file resolved is the file named";
    EXPECT_THROW(m->BeginProgram(env.Path("NC/a_1")), EProgramFileError);
    m->BeginProgram(env.Path("nc/A_1"));
    m->AddLine("; nc/A_1");
    m->EndProgram();
    m->SaveProgram();
    ReadExistingFile(env.Path("nc/A_1.MPF"), text, -1);
    EXPECT_EQ(text, "; nc/A_1\r\n");
}

// Without NC-PATH the name's folder is part of the program's path, and the
// path is found as one name in every folder: two names whose folders are one
// name in any case and script are one program in one file, which the machine
// names as the disk spells it; a file part spelt otherwise is another name's
// program and refused; names of other letters are other files.
TEST_F(MachineTest, NamesWhosePathsDifferOnlyInCaseNeverShareAFile) {
    enum TOutcome { OneFile, Refused, TwoFiles };
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        TOutcome outcome;
    };
    const Case cases[] = {
        {"the file part", "abs/a_2", "abs/A_2", Refused},
        {"the folder", "abs/A_2", "ABS/A_2", OneFile},
        {"both", "abs/a_2", "ABS/A_2", Refused},
        {"a folder further up", "tab/sub/A_2", "TAB/sub/A_2", OneFile},
        {"a folder with an umlaut", "K\u00FCche/A_2", "K\u00DCCHE/A_2", OneFile},
        {"the umlaut alone", "K\u00FCche/A_2", "K\u00DCche/A_2", OneFile},
        {"in small letters", "K\u00FCche/A_2", "k\u00FCche/A_2", OneFile},
        {"from capitals to small letters", "K\u00DCCHE/A_2", "k\u00FCche/A_2", OneFile},
        {"sharp s and ss", "Stra\u00DFe/A_2", "STRASSE/A_2", OneFile},
        {"Czech letters in other case", "d\u00EDl_\u010D/A_2", "D\u00CDL_\u010C/A_2", OneFile},
        {"Czech letters that differ", "d\u00EDl_\u010D/A_2", "d\u00EDl_\u0159/A_2", TwoFiles},
        {"Cyrillic in other case", "\u0414\u0432\u0435\u0440\u044C/A_2", "\u0414\u0412\u0415\u0420\u042C/A_2", OneFile},
        {"Cyrillic words that differ", "\u0414\u0432\u0435\u0440\u044C/A_2", "\u041F\u043E\u043B\u043A\u0430/A_2", TwoFiles},
        {"Greek final sigma", "\u03BF\u03B4\u03BF\u03C2/A_2", "\u039F\u0394\u039F\u03A3/A_2", OneFile},
        {"a subprogram of the job list", "ldf/PrgS1.SPF", "LDF/PrgS1.SPF", OneFile},
        {"the same spelling: the same panel", "abs/A_2", "abs/A_2", OneFile},
        {"another folder: another file", "abs/A_2", "abt/A_2", TwoFiles},
    };
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "");
    TestMachine* m = Demo();
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a numbered folder of its own, so no row meets the files of another.
        const std::string root = env.Path("names/" + std::to_string(++row)) + "/";
        m->BeginProgram(root + c.first);
        m->AddLine("; first");
        m->EndProgram();
        m->SaveProgram();
        const std::string first = m->ProgramFile();
        ASSERT_TRUE(FileExists(first)) << "the file named exists as spelt: " << first;
        if (c.outcome == Refused) {
            try {
                m->BeginProgram(root + c.second);
                ADD_FAILURE() << "not refused";
            } catch (const EProgramFileError& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + first + "\""), std::string::npos) << e.what();
                EXPECT_EQ(m->ProgramFile(), "") << "no program named that was not written";
            }
        } else {
            m->BeginProgram(root + c.second);
            m->AddLine("; second");
            m->EndProgram();
            m->SaveProgram();
            // When both names mean one file, the machine reports the spelling of the first, which
            // is the one on the disk, and not the one just asked for.
            EXPECT_EQ(m->ProgramFile() == first, c.outcome == OneFile) << m->ProgramFile();
            std::string text;
            ASSERT_TRUE(ReadExistingFile(m->ProgramFile(), text, -1)) << "the file named is the file written";
            EXPECT_EQ(text, "; second\r\n");
        }
        std::string text;
        ASSERT_TRUE(ReadExistingFile(first, text, -1));
        // The second program replaces the first only when both are one name; after a refusal or
        // with two files the first keeps its text.
        EXPECT_EQ(text, c.outcome == OneFile ? "; second\r\n" : "; first\r\n");
        // Counts through all subfolders, because a wrong match would create a second folder in the
        // other spelling and put another file there.
        int files = 0;
        for (const auto& f : std::filesystem::recursive_directory_iterator(root))
            files += f.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.outcome == TwoFiles ? 2 : 1);
    }
}

// A program written into a folder the disk spells otherwise is named as the
// disk spells it, and the same panel writes its program there again; a panel
// whose name is one with it writes the same file, one whose file part is
// spelt otherwise is refused.
TEST_F(MachineTest, AProgramIsNamedAsItsFileIsSpeltAndWrittenThereAgain) {
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "");
    TestMachine* m = Demo();
    // Runs one whole program whose only line is the name as it was asked for, and returns the path
    // the machine reports after saving.
    auto generate = [&](const std::string& name) {
        m->BeginProgram(env.Path(name));
        m->AddLine("; " + name);
        m->EndProgram();
        m->SaveProgram();
        return m->ProgramFile();
    };
    // Creates the folder in small letters first, so the capital spelling below has something on
    // the disk to be matched with.
    EXPECT_EQ(generate("nw/B_1"), env.Path("nw/B_1.MPF"));
    // In the first round A_2 does not exist yet and only the folder is matched; in the second the
    // file is there too and has to be recognised as the same panel's.
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        EXPECT_EQ(generate("NW/A_2"), env.Path("nw/A_2.MPF"));
    }
    EXPECT_EQ(generate("nw/A_2"), env.Path("nw/A_2.MPF"));
    EXPECT_THROW(generate("NW/a_2"), EProgramFileError);
    EXPECT_FALSE(std::filesystem::exists(env.Path("NW")));
    std::string text;
    ReadExistingFile(env.Path("nw/A_2.MPF"), text, -1);
    EXPECT_EQ(text, "; nw/A_2\r\n");
}

// A link in the program's folder does not carry a program out of it, in any
// spelling of its name.
TEST_F(MachineTest, ALinkInTheNcFolderSendsNoProgramOutOfIt) {
    std::filesystem::create_directories(env.Path("nc"));
    std::filesystem::create_directories(env.Path("outside"));
    env.WriteFile("outside/victim", "victim");
    // The link bears the very name the program A_L would get, so writing through it would replace
    // the file in the other folder.
    std::filesystem::create_symlink(env.Path("outside/victim"), env.Path("nc/A_L.MPF"));
    env.MainIni().WriteString("DEMO840D", "NC-PATH", env.Path("nc"));
    TestMachine* m = Demo();
    for (const char* name : {"A_L", "a_l", "sub/A_L"}) {  // NC-PATH in place of "sub"
        SCOPED_TRACE(name);
        EXPECT_THROW(m->BeginProgram(name), EProgramFileError);
        EXPECT_EQ(m->ProgramFile(), "");
    }
    std::string text;
    ReadExistingFile(env.Path("outside/victim"), text, -1);
    EXPECT_EQ(text, "victim");
    // One entry means that nothing was created next to the existing file either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(env.Path("outside")), {}), 1);
}

// NC-PATH is the configuration's: spelt otherwise than its folder on the disk,
// it still names the one folder, and a name writes over its own program there.
TEST_F(MachineTest, NcPathSpeltOtherwiseThanItsFolderKeepsEachNamesProgram) {
    std::filesystem::create_directories(env.Path("nc"));
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "NC");
    TestMachine* m = Demo();
    // The second round finds the first round's file. It must write over it instead of taking it
    // for another name's program because the configured folder is spelt in capitals.
    for (const char* text : {"; once", "; again"}) {
        SCOPED_TRACE(text);
        m->BeginProgram("A_7");
        m->AddLine(text);
        m->EndProgram();
        m->SaveProgram();
        std::string written;
        ASSERT_TRUE(ReadExistingFile(env.Path("nc/A_7.MPF"), written, -1));
        EXPECT_EQ(written, std::string(text) + "\r\n");
        EXPECT_EQ(m->ProgramFile(), env.Path("nc/A_7.MPF")) << "named as the disk spells its folder";
    }
    EXPECT_THROW(m->BeginProgram("a_7"), EProgramFileError);
}

TEST_F(MachineTest, SaveWithoutNcFolderFails) {
    env.MainIni().WriteString("DEMO840D", "NC-PATH", "");
    TestMachine* m = Demo();
    m->BeginProgram("PANEL");
    // A bare name without NC-PATH has no folder at all. BeginProgram accepts this and only
    // SaveProgram refuses it, so a program can be generated without a place to store it.
    EXPECT_EQ(m->ProgramFile(), "PANEL.MPF");
    EXPECT_THROW(m->SaveProgram(), EProgramFileError);
    // A folder that cannot be created fails as well.
    env.WriteFile("BLOCK", "a file where the folder should be");
    // Sets the path directly, past the name checks. BLOCK is an ordinary file, so no folder of
    // that name can be made.
    m->SetProgramFile(env.Path("BLOCK/PANEL.MPF"));
    EXPECT_THROW(m->SaveProgram(), EProgramFileError);
}

TEST_F(MachineTest, NcBusyHasAnOwner) {
    TestMachine* m = Demo();
    // Only the addresses matter: they identify the two owners, and the values are not read.
    int job1, job2;
    EXPECT_TRUE(m->TryAcquireNcBusy(&job1));
    EXPECT_FALSE(m->TryAcquireNcBusy(&job2));
    m->ReleaseNcBusy(&job2);
    EXPECT_TRUE(m->NcBusy()) << "only the owner releases the flag";
    // While the flag is held the machine can be neither replaced nor reloaded, as the owner may
    // still be using it. Both calls throw and leave the current machine as it was; after the
    // release the same selection goes through.
    EXPECT_THROW(SelectMachine("OTHER"), EMachineBusy);
    EXPECT_THROW(m->ReloadDefinition(), EMachineBusy);
    EXPECT_EQ(CurrentMachine(), m);
    m->ReleaseNcBusy(&job1);
    EXPECT_FALSE(m->NcBusy());
    SelectMachine("OTHER");
    EXPECT_EQ(CurrentMachine(), nullptr);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST_F(MachineTest, CopyTakesTheConfiguredToolLoading) {
    TestMachine* m = Demo();
    m->Panel().SetPanel(TVektor{0, 0, 0}, 800, 600, 19);
    m->SetOrigin(TVektor{10, 20, 0});
    // Never becomes the current machine; it is created from the same section and files and then
    // filled from m.
    TestMachine copy;
    TMachineParams p;
    p.Section = "DEMO840D";
    p.Kennung = "DEMO";
    p.CfgName = "DEMO_";
    p.ToolsName = env.Path("DEMO");
    p.IniName = env.Path("DEMO840D.INI");
    copy.Create(p);
    m->AssignTo(copy);
    EXPECT_EQ(copy.Config(), "DEMO_STD");
    EXPECT_EQ(copy.DispConfig(), "STD");
    // Filling the copy must leave the configured entry as it is, because both machines share the
    // same INI section.
    EXPECT_EQ(env.MainIni().ReadString("DEMO840D", "CONFIG", ""), "DEMO_STD");
    EXPECT_EQ(D(copy.Panel().OriginOffset().x), 10.0);
    EXPECT_FALSE(copy.ProgramOpen());
    ASSERT_NE(copy.Def()->PlaceByNr(1)->Tool(), nullptr);
}

TEST_F(MachineTest, ReloadDefinitionNotifies) {
    TestMachine* m = Demo();
    Recorder r;
    AddMachineChangeListener(MachineChangeMethod(&r, &Recorder::Changed));
    // Removes the tool in memory only, so its return after the reload shows that the loading was
    // read from the file again.
    m->Def()->PlaceByNr(1)->SetTool(nullptr);
    m->ReloadDefinition();
    // The reload keeps the machine object and announces it once, so pointers to the machine stay
    // valid, but its tools have to be fetched again.
    EXPECT_EQ(r.seen, std::vector<TMachine*>{m});
    ASSERT_NE(m->Def()->PlaceByNr(1)->Tool(), nullptr) << "the tool loading is read again";
    RemoveMachineChangeListener(MachineChangeMethod(&r, &Recorder::Changed));
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Replaces the three basic contour steps by ones that write their arguments down as text. A test
// can then see which steps the base class makes out of a compound motion, in what order and with
// which values.
class RecordingMachine : public TMachine {
public:
    // The start height, the frame flag and the place set are not recorded, so the expected texts
    // say nothing about them.
    void StartContour(Extended feed, int side, Extended x, Extended y, Extended startZ, Extended c, Extended depth,
                      bool noFrame, int place, int work, int change, const TPlaceSet&) override {
        calls.push_back(Format("start %g %d %g %g %g %g %d %d %d", {feed, side, x, y, depth, c, place, work, change}));
    }
    void LineTo(int side, Extended feed, Extended x, Extended y, Extended depth, Extended c) override {
        // An unset angle is written as a word, which keeps the expected text independent of the
        // number that stands for it.
        calls.push_back(Format("line %d %g %g %g %g %s", {side, feed, x, y, depth, IsUnset(c) ? "unset" : "c"}));
    }
    void EndContour(int mode, int keep, Extended x, Extended y, Extended depth, int carrier) override {
        calls.push_back(Format("end %d %d %g %g %g %d", {mode, keep, x, y, depth, carrier}));
    }
    std::vector<std::string> calls;
};

TEST(MotionPrimitives, StraightCutAndFinishContour) {
    RecordingMachine m;
    // The cut becomes three steps: a start at the first point with feed 100 and angle 90, a line
    // to the second point with feed 50 and no angle of its own, and an end there with depth 0. The
    // line gets side -1, not the side 0 of the start.
    m.StraightCut(TVektor{1, 2, 3}, TVektor{4, 5, 6}, 90, 0, 100, 50, 7, 1, 2, 0, 2, TPlaceSet{});
    // The first argument chooses the mode of the end step, 2 for true and 1 for false; the others
    // are passed on unchanged.
    m.FinishContour(true, 0, 8, 9, 0, 3);
    m.FinishContour(false, 1, 8, 9, 0, 3);
    const std::vector<std::string> expected = {
        "start 100 0 1 2 3 90 7 1 2", "line -1 50 4 5 6 unset", "end 2 1 4 5 0 2", "end 2 0 8 9 0 3",
        "end 1 1 8 9 0 3"};
    EXPECT_EQ(m.calls, expected);
}

}  // namespace
}  // namespace kv
