// The laser projector module: the program of the placed documents sent over a
// pty pair after the init text and written to "ZLaser.Txt", the init text
// alone when projection stops, XON/XOFF from the projector, the selection by
// Mode, a missing port, a side file that cannot be written.
#include <filesystem>
#include <memory>

#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "items/typepock.h"
#include "items/typesaug.h"
#include "operator/modules/serialport.h"
#include "operator/modules/zlasermodul.h"
#include "tests/document/doc_env.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/ptypair.h"

namespace kv::test {
namespace {

// The init text the module uses when the settings have no Init of their own.
constexpr const char* kInit = "ZO0,0;ZA0,0,0;IN;SP1;ZP1;PD;PU;";

// The module under test writes to the near end of the pty pair, and the tests read at the far end
// what a projector would get. The settings live in memory, so each test can change them before it
// connects.
class ZLaser : public DocEnv {
protected:
    void SetUp() override {
        EnsureApp();
        DocEnv::SetUp();
        std::filesystem::create_directories(TempDir);
        // A skip in SetUp keeps the test body from running, but TearDown still runs, with no
        // module made and no pty started.
        if (!TPtyPair::HaveSocat()) GTEST_SKIP() << "socat is not installed (tools/install-deps.sh)";
        ASSERT_TRUE(pty.Start(Path(""))) << pty.Why;
        ini.WriteString("ZLaser", "Device", pty.Near());
    }
    void TearDown() override {
        // The module goes first, while the pty it has opened and the documents it was given still
        // exist.
        laser.reset();
        docs.clear();
        pty.Stop();
        DocEnv::TearDown();
    }
    // Makes the module without connecting it; Startup does that, so settings written before
    // Startup count.
    TZLaserX& Make() {
        laser = std::make_unique<TZLaserX>(&ini);
        return *laser;
    }
    // A placed panel 600 x 400 x 19 at (x, y): a round cup at (300, 200) on a
    // carrier and a circular pocket of 40 at (100, 120).
    TSelkDoc* Placed(double x, double y) {
        auto doc = std::make_unique<TSelkDoc>();
        TItemPlatte* p = doc->ItemPlatte();
        p->SetSize(600, 400, 19);
        // With the panel's own offsets at zero, a point on the projector is the placement plus the
        // point on the panel.
        p->Panel()->SetOX(0);
        p->Panel()->SetOY(0);
        p->Panel()->SetOZ(0);
        auto* carrier = new TItemSaugerTraeger();
        p->AddElement(carrier);
        // The carrier gives the cup its X and the cup its own Y, together (300, 200).
        carrier->GetPosition()->PosX()->SetValue(300);
        auto* cup = new TItemSaugerKreis();
        carrier->AddElement(cup);
        cup->GetPosition()->PosY()->SetValue(200);
        auto* kt = new TItemKT();
        p->AddElement(kt);
        kt->GetPosition()->PosX()->SetValue(100);
        kt->GetPosition()->PosY()->SetValue(120);
        kt->Diameter()->SetValue(40);
        doc->Placement().SetPosPoint(Vektor(x, y, 0));
        doc->Placement().SetPosUseIt(true);
        docs.push_back(std::move(doc));
        // The pointer stays good when later calls make the vector grow, since only the unique_ptr
        // moves and not the document.
        return docs.back().get();
    }
    std::string SideFile() const {
        std::string s;
        ReadExistingFile(TZLaserX::ProgramFileName(), s, -1);
        return s;
    }

    TMemIniFile ini{""};
    TPtyPair pty;
    std::unique_ptr<TZLaserX> laser;
    std::vector<std::unique_ptr<TSelkDoc>> docs;
};

// The two placed panels as the projector must get them.
const std::string kMachining1 = "PU;ZH19;PA1000,50;PD;PA1600,50;PA1600,450;PA1000,450;PA1000,50;";
// The cup as a cross at height 0: its centre is 1000 + 300 = 1300 and 50 + 200 = 250, and the arms
// reach 22 to each side, so 1278 to 1322 and 228 to 272.
const std::string kCups1 = "PU;ZH0;PA1278,250;PD;PA1322,250;PU;PA1300,228;PD;PA1300,272;";
// The pocket's centre is (1000 + 100, 50 + 120), and CI takes the radius, half of the diameter 40.
const std::string kPocket1 = "PU;ZH19;PA1100,170;PD;CI20;";
const std::string kCupsOnly2 = "PU;ZH0;PA2278,250;PD;PA2322,250;PU;PA2300,228;PD;PA2300,272;PU;";

TEST_F(ZLaser, TheProgramOfThePlacedDocuments) {
    auto& z = Make();
    z.Startup();
    ASSERT_TRUE(z.GetConnected());
    TSelkDoc* one = Placed(1000, 50);
    TSelkDoc* two = Placed(2000, 50);
    ASSERT_EQ(one->Placement().CalcOffset(), Vektor(1000, 50, 0));

    // what the job list does when it refreshes the projection
    z.SetActive(false);
    z.ClearProgram();
    z.AddDocument(one, false);
    // A null document adds nothing: the expected text holds just the two panels.
    z.AddDocument(nullptr, false);
    z.AddDocument(two, true);
    z.SetActive(true);
    const std::string golden = kInit + kMachining1 + kCups1 + kPocket1 + "PU;" +
                               "PU;ZH19;PA2000,50;PD;PA2600,50;PA2600,450;PA2000,450;PA2000,50;PU;ZH0;PA2278,250;PD;"
                               "PA2322,250;PU;PA2300,228;PD;PA2300,272;PU;ZH19;PA2100,170;PD;CI20;PU;";
    EXPECT_EQ(pty.FarRead(kPatienceMs, golden.size()), golden) << "Mode 0: the cups flag makes no difference";
    EXPECT_EQ(SideFile(), golden);
    EXPECT_TRUE(z.GetActive());
    z.SetActive(true);
    // Silence can only be shown by waiting the whole time out, hence the short 200 ms instead of
    // kPatienceMs.
    EXPECT_EQ(pty.FarRead(200), "") << "already projecting";

    z.SetActive(false);
    EXPECT_EQ(pty.FarRead(kPatienceMs, strlen(kInit)), kInit) << "stopping sends the init text alone";
    EXPECT_FALSE(z.GetActive());
    z.SendZD();
    EXPECT_EQ(pty.FarRead(kPatienceMs, 3), "ZD;");
}

TEST_F(ZLaser, ModeSelectsCupsOrMachining) {
    ini.WriteString("ZLaser", "Mode", "1");
    ini.WriteString("ZLaser", "Init", "IN;");
    auto& z = Make();
    z.Startup();
    z.ClearProgram();
    z.AddDocument(Placed(1000, 50), false);
    z.AddDocument(Placed(2000, 50), true);
    // In Mode 1 the flag chooses: false gives the outline and the pocket, true the cups alone. The
    // pocket has no ZH19 of its own here, because no cups at height 0 came between it and the
    // outline.
    EXPECT_EQ(z.ProgramText, "IN;" + kMachining1 + "PU;PA1100,170;PD;CI20;PU;" + kCupsOnly2);
}

TEST_F(ZLaser, XoffHoldsTheProgramUntilXon) {
    auto& z = Make();
    z.Startup();
    z.ClearProgram();
    z.AddDocument(Placed(1000, 50), false);
    // The XOFF has to have arrived before the send, or the program could be out before it is held.
    ASSERT_TRUE(pty.FarXoff(z.Port()));
    z.SetActive(true);
    EXPECT_EQ(pty.FarRead(300), "") << "held by XOFF";
    EXPECT_TRUE(z.GetActive()) << "the program is in the port's hands";
    // 0x11 is XON, which lets the port go on.
    pty.FarWrite("\x11");
    const std::string all = z.ProgramText;
    EXPECT_EQ(pty.FarRead(kPatienceMs, all.size()), all);
}

TEST_F(ZLaser, ASideFileThatCannotBeWrittenStillProjects) {
    auto& z = Make();
    z.Startup();
    z.ClearProgram();
    z.AddDocument(Placed(1000, 50), false);
    // A folder of that name makes the write fail whatever rights the user has, which a read-only
    // file would not do for root.
    std::filesystem::create_directories(TZLaserX::ProgramFileName());  // a folder in its way
    EXPECT_THROW(z.SetActive(true), EInOutError) << "reported";
    EXPECT_EQ(pty.FarRead(kPatienceMs, z.ProgramText.size()), z.ProgramText) << "and sent all the same";
    EXPECT_TRUE(z.GetActive());
}

TEST_F(ZLaser, ProjectingFollowsOnlyASend) {
    auto& z = Make();
    z.Startup();
    z.ClearProgram();
    pty.Unplug();
    z.Port().Close();  // the device is gone
    z.SetActive(true);
    EXPECT_FALSE(z.GetActive()) << "nothing was sent";
    // A closed port does not change GetConnected; it is GetActive that tells whether something was
    // sent.
    EXPECT_TRUE(z.GetConnected());
}

TEST_F(ZLaser, WithoutAPortTheProgramIsStillBuilt) {
    // Takes away the Device that SetUp wrote, so Startup finds no port.
    ini.EraseSection("ZLaser");
    auto& z = Make();
    z.Startup();
    EXPECT_FALSE(z.GetConnected());
    z.ClearProgram();
    z.AddDocument(Placed(1000, 50), true);
    EXPECT_EQ(z.ProgramText, kInit + kMachining1 + kCups1 + kPocket1 + "PU;");
    z.SetActive(true);
    EXPECT_FALSE(z.GetActive());
    z.SendZD();
    EXPECT_EQ(pty.FarRead(200), "");
    EXPECT_FALSE(std::filesystem::exists(TZLaserX::ProgramFileName()));

    auto published = TZLaserX::Create(&ini);
    EXPECT_EQ(CurrentZLaserModul().get(), published.get());
    // `published` still holds the module after Retire, so the comparison below is with a living
    // object.
    published->Retire();
    EXPECT_NE(CurrentZLaserModul().get(), published.get());
}

TEST_F(ZLaser, SettingsAreReadAtEachConnect) {
    auto& z = Make();
    z.Startup();
    EXPECT_EQ(z.InitString, kInit);
    ini.WriteString("ZLaser", "Init", "IN;SP2;");
    z.Startup();
    EXPECT_EQ(z.InitString, kInit) << "Startup runs once";
    // Connecting while connected counts as a new connect and reads the settings again, which the
    // second Startup did not.
    z.SetConnected(true);
    EXPECT_EQ(z.InitString, "IN;SP2;");
    EXPECT_TRUE(z.GetConnected());
    ini.WriteString("ZLaser", "Com", "70000");
    // 70000 is out of range for Com; the connect raises, and the connection that stood before is
    // not kept.
    EXPECT_THROW(z.SetConnected(true), ERangeError);
    EXPECT_FALSE(z.GetConnected());
}

}  // namespace
}  // namespace kv::test
