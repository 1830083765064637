/*
 * Sets up the machine the configuration tests work on: a copy of the demo folder, cut back and
 * extended to seven places and eighteen tools, with the program started on it. ConfigWorld does
 * this work and collects the messages, and two fixtures build on it: ConfigEnv with a fake link,
 * ConfigWithSim with a link to the control simulator. Files are changed only before the program
 * starts, since it reads them then. Taking down runs the other way round, with the link released
 * or made inactive before the program stops, and global settings are put back because they outlive
 * a test.
 */
#include "tests/operator/configfixture.h"

#include <QApplication>

#include "foundation/executor.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/cfgtypes.h"
#include "machine/m_master.h"
#include "machine/maschine.h"
#include "operator/config/feditcfg.h"
#include "tests/items/demo_start.h"
#include "tests/operator/formsfixture.h"

namespace kv::test {

std::string ExtraPlaces() {
    // Place 4 drills sideways (direction 3), 5 is a saw on the router head,
    // 6 turns left only, 7 takes drills and routers and has no edge number.
    return "\r\n[Place4]\r\nHeadNr=1\r\nToolPlaceNr=4\r\nToolEdgeNr=1\r\nValTools=0;\r\nTurnRight=1\r\n"
           "Direction=3\r\nPositionX=64\r\nTransmission=1\r\n"
           "\r\n[Place5]\r\nHeadNr=2\r\nToolPlaceNr=5\r\nToolEdgeNr=2\r\nValTools=2;\r\nTurnRight=1\r\n"
           "Direction=-2\r\nPositionY=-120\r\nTransmission=1\r\n"
           "\r\n[Place6]\r\nHeadNr=1\r\nToolPlaceNr=6\r\nToolEdgeNr=1\r\nValTools=0;\r\nTurnLeft=1\r\n"
           "Direction=0\r\nPositionY=32\r\nTransmission=1\r\n"
           "\r\n[Place7]\r\nHeadNr=1\r\nToolPlaceNr=7\r\nToolEdgeNr=0\r\nValTools=0;1;\r\nTurnRight=1\r\n"
           "Direction=0\r\nPositionX=32\r\nPositionY=32\r\nTransmission=1\r\n";
}

// Makes tools 4 to 18 and a page listing them as "4;5;...;18;". Each diameter equals the tool's
// number, so tool 12 is a drill of 12. The last number has to agree with the MaxTool that Start
// writes.
std::string ManyToolsPage() {
    std::string items, tools;
    for (int t = 4; t <= 18; ++t) {
        items += std::to_string(t) + ";";
        tools += "\r\n[Tool" + std::to_string(t) + "]\r\nCaption=D" + std::to_string(t) + "\r\nHint=Drill " +
                 std::to_string(t) + "\r\nIdentifier=" + std::to_string(t) +
                 "\r\nTooltype=0\r\nTurnRight=1\r\nLength=60\r\nDiameter=" + std::to_string(t) + "\r\n";
    }
    return "\r\n[Page3]\r\nCaption=Many\r\nItems=" + items + "\r\n" + tools;
}

void ConfigWorld::Start(const std::function<void()>& patch) {
    EnsureApp();
    dir = CopyDemoFolder("kv_cfg_");
    // Places 4 to 7 and the tools from 4 on are this world's own: the demo's
    // horizontal drilling unit and its drill make way for them.
    CutFrom("conf/DEMO.MAS", "\r\n; Horizontal drilling unit");
    // Cutting removes everything up to the end of the file, so it has to come before the appending
    // below.
    CutFrom("conf/DEMO.WKZ", "\r\n[Tool4]");
    CutFrom("conf/DEMO_STD.BSL", "T4=");
    AppendTo("conf/DEMO.MAS", ExtraPlaces());
    // nor the demo's tool changer and gear head, only there for the manual window
    Patch("conf/DEMO.MAS", "Heads=4\r\nMaxPlace=23", "Heads=2\r\nMaxPlace=7");
    Patch("conf/DEMO.WKZ", "MaxPage=3\r\nMaxTool=4", "MaxPage=3\r\nMaxTool=18");
    AppendTo("conf/DEMO.WKZ", ManyToolsPage());
    // The test's own patch runs last, so it finds the places and tools added above, and still
    // before the program reads the files.
    if (patch) patch();
    UseFormSettings((dir / "forms").string());
    StartProgramOn(dir);
    // Message boxes and displayed exceptions go into the same list, in the order they come. Both
    // lambdas hold this world, which is why Stop clears them.
    ShowMessageHook = [this](const std::string& text) { messages.push_back(text); };
    SetExceptionDisplay([this](const std::string& text) { messages.push_back(text); });
}

void ConfigWorld::Stop() {
    ShowMessageHook = nullptr;
    SetExceptionDisplay(nullptr);
    StopProgramOn(dir);
}

void ConfigWorld::Patch(const std::string& file, const std::string& from, const std::string& to) {
    // A text that is not found fails the test and is named, so a change in the demo files is
    // noticed here.
    ASSERT_TRUE(PatchFile(Demo(file), from, to)) << from;
}

void ConfigWorld::CutFrom(const std::string& file, const std::string& from) {
    std::string text;
    ReadExistingFile(Demo(file), text, -1);
    const size_t at = text.find(from);
    // When the mark is missing the file stays as it was, because nothing has been written yet.
    ASSERT_NE(at, std::string::npos) << from;
    text.erase(at);
    WriteFileAtomic(Demo(file), text);
}

void ConfigWorld::AppendTo(const std::string& file, const std::string& more) { AppendToFile(Demo(file), more); }

TMachine* ConfigWorld::Machine() const { return CurrentMachine(); }
TMaschDef* ConfigWorld::Def() const { return CurrentMachine() ? CurrentMachine()->Def() : nullptr; }

void ConfigEnv::SetUp() {
    world_.Start([this] { PatchDemo(); });
    link_ = std::make_unique<FakeLinkScope>();
}

std::unique_ptr<TEditCfg> ConfigEnv::MakeEditor() {
    auto e = std::make_unique<TEditCfg>();
    e->SetMachineDef(Def());
    e->resize(1280, 800);
    e->show();
    // Lets the show take effect, so that clicks, keys and visibility work as for an operator.
    QApplication::processEvents();
    return e;
}

void ConfigEnv::TearDown() {
    link_.reset();
    world_.Stop();
    // Tests set this global to have changes sent at once; the next one starts without it.
    TOOLUSEDIRECT = 0;
}

namespace {
struct TSavedLinkSettings {
    int32_t toolUse, toolUseDirect, edgeUse, rangeUse;
    bool sinumerik;
};
TSavedLinkSettings g_saved;
}  // namespace

void ConfigWithSim::SetUp() {
    LinkWithSim::SetUp();
    // A fatal failure in the base leaves only the base's SetUp, so it has to be asked for here;
    // the steps below need the simulator and the link.
    if (HasFatalFailure()) return;
    const std::string exe = sim.Root() + "/korvane";
    world_.Start(nullptr);
    SetExeFileName(exe);
    // the start-up made a stand-in control interface: the link takes its place
    SetDdeManager(std::shared_ptr<IDdeManager>(link.get(), [](IDdeManager*) {}));
    // Saved before the lines below overwrite them, so that TearDown can restore what was there.
    g_saved = {TOOLUSE, TOOLUSEDIRECT, EDGEUSE, RANGEUSE, SinumerikMode};
    SinumerikMode = true;
    TOOLUSE = TOOLUSEDIRECT = EDGEUSE = RANGEUSE = 1;
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    // the fixture machine's tools are known to the control
    for (int t = 1; t <= 7; ++t) ASSERT_EQ(Sim("tool add " + std::to_string(t)), "OK");
}

void ConfigWithSim::TearDown() {
    // The link may be absent when SetUp failed early.
    if (link) link->SetActive(false);
    TOOLUSE = g_saved.toolUse;
    TOOLUSEDIRECT = g_saved.toolUseDirect;
    EDGEUSE = g_saved.edgeUse;
    RANGEUSE = g_saved.rangeUse;
    SinumerikMode = g_saved.sinumerik;
    world_.Stop();
    LinkWithSim::TearDown();
}

}  // namespace kv::test
