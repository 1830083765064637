// The barcode reader and the laser projector in the real job list: made at
// start-up from their settings sections, started when the list is first shown;
// a label scanned over a pty pair places the demo panel, "Teil auflegen" places
// a picked file, and the projector gets the placed documents' commands when
// the laser mode goes on, the init text alone when it goes off, "ZD;" on a
// right click of the laser key.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "document/anschlag.h"
#include "document/kv_modules.h"
#include "document/selkdocs.h"
#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "items/typeitem.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/laservisitor.h"
#include "operator/modules/modulestart.h"
#include "operator/modules/zlasermodul.h"
#include "operator/opcontrols.h"
#include "tests/operator/joblistfixture.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/ptypair.h"

namespace kv::test {
namespace {

constexpr const char* kInit = "ZO0,0;ZA0,0,0;IN;SP1;ZP1;PD;PU;";

class JobModules : public JobListEnv {
protected:
    // The devices exist before the settings are read.
    void PatchDemo() override {
        if (!TPtyPair::HaveSocat()) return;
        AddStopS3();
        std::filesystem::create_directories(dir_ / "scan");
        std::filesystem::create_directories(dir_ / "laser");
        ASSERT_TRUE(scan_.Start((dir_ / "scan").string())) << scan_.Why;
        ASSERT_TRUE(laser_.Start((dir_ / "laser").string())) << laser_.Why;
        std::string ini;
        ReadExistingFile(Demo("korvane.ini"), ini, -1);
        // Table 1 stays off and keeps its panels, so that both go there.
        ini += "\r\n[Barcode]\r\nDevice=" + scan_.Near() + "\r\nActivateTable=0\r\nAutoRemove=1\r\n" +
               "\r\n[ZLaser]\r\nDevice=" + laser_.Near() + "\r\n";
        WriteFileAtomic(Demo("korvane.ini"), ini);
    }
    void SetUp() override {
        if (!TPtyPair::HaveSocat()) GTEST_SKIP() << "socat is not installed (tools/install-deps.sh)";
        JobListEnv::SetUp();
    }
    void TearDown() override {
        FreeJobList();
        laserOwner_.reset();
        barcodeOwner_.reset();
        scan_.Stop();
        laser_.Stop();
        JobListEnv::TearDown();
    }
    // The modules as the station makes them, then the job list shown.
    TJobListForm2* Start() {
        barcodeOwner_ = StartBarcodeModul();
        laserOwner_ = StartZLaserModul();
        scanner_ = dynamic_cast<TBarcodeModul*>(CurrentBarcodeModul().get());
        if (scanner_) {
            scanner_->OnMessage = [this](const std::string& text) { messages_.push_back(text); };
            scanner_->OnBeep = [] {};
        }
        TJobListForm2* list = MakeJobList();
        list->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list, kPatienceMs));
        PumpPosted();
        return list;
    }
    int PlacedRow(TJobListForm2* list, const TSelkDoc* other = nullptr) {
        for (int row = 1; row <= list->GetPlaceCount(); ++row)
            if (list->GetDocument(row) && list->GetDocument(row) != other) return row;
        return 0;
    }
    // What the projector gets for the document where it lies.
    static std::string Projection(TSelkDoc* doc) {
        TLaserItemVisitor v;
        v.Offset = doc->Placement().CalcOffset();
        v.Visit(doc->ItemPlatte());
        return v.Text;
    }

    TPtyPair scan_, laser_;
    std::shared_ptr<void> barcodeOwner_, laserOwner_;
    TBarcodeModul* scanner_ = nullptr;
    std::vector<std::string> messages_;
};

TEST_F(JobModules, ScannedPanelIsPlacedAndProjected) {
    TJobListForm2* list = Start();
    ASSERT_NE(scanner_, nullptr) << "[Barcode] makes the reader";
    auto* projector = dynamic_cast<TZLaserX*>(CurrentZLaserModul().get());
    ASSERT_NE(projector, nullptr) << "[ZLaser] makes the projector";
    EXPECT_TRUE(scanner_->GetConnected());
    EXPECT_TRUE(projector->GetConnected()) << "both started with the first show";
    EXPECT_EQ(scanner_->GetJobList(), list);
    ASSERT_TRUE(list->BarcodeAction() && list->LaserModeAction());
    EXPECT_TRUE(list->BarcodeAction()->isEnabled());
    EXPECT_FALSE(list->BarcodeAction()->isChecked()) << "reading starts off without AutoActive";
    EXPECT_TRUE(list->LaserModeAction()->isEnabled()) << "the projector is the laser option";
    EXPECT_EQ(laser_.FarRead(300), "") << "nothing is projected before the laser mode";

    scan_.FarWrite("EDGES.LDF /X1200 /Y600\r\n");
    Pump(300);
    EXPECT_EQ(PlacedRow(list), 0) << "a line while reading is off has no effect";

    list->BarcodeAction()->trigger();
    EXPECT_TRUE(scanner_->GetActive());
    EXPECT_TRUE(list->BarcodeAction()->isChecked());
    scan_.FarWrite("EDGES.LDF /X1200 /Y600\r\n");
    ASSERT_TRUE(PumpUntil([&] { return PlacedRow(list) != 0; })) << ::testing::PrintToString(messages_);
    const int row = PlacedRow(list);
    TSelkDoc* doc = list->GetDocument(row);
    EXPECT_EQ(double(doc->ItemPlatte()->GetDX()), 1200);
    EXPECT_EQ(double(doc->ItemPlatte()->GetDY()), 600);
    EXPECT_EQ(list->Places().TableOf(row), 1);
    EXPECT_FALSE(list->GetTableActive(1)) << "ActivateTable off";
    EXPECT_TRUE(messages_.empty());
    PumpPosted();  // refreshes queued by the placing find the laser mode off
    EXPECT_EQ(laser_.FarRead(200), "");

    list->LaserModeAction()->trigger();
    EXPECT_TRUE(list->LaserMode());
    EXPECT_TRUE(list->LaserModeAction()->isChecked());
    const std::string program = kInit + Projection(doc);
    const TVektor at = doc->Placement().CalcOffset();
    const std::string outline = "PA" + LaserNumber(at.x) + "," + LaserNumber(at.y) + ";PD;PA" +
                                LaserNumber(at.x + 1200) + "," + LaserNumber(at.y) + ";";
    EXPECT_NE(program.find(outline), std::string::npos) << "the scanned size is projected: " << program;
    EXPECT_EQ(laser_.FarRead(kPatienceMs, program.size()), program);
    std::string side;
    ReadExistingFile(TZLaserX::ProgramFileName(), side, -1);
    EXPECT_EQ(side, program);

    // "Teil auflegen": the picked file from any folder, its name taken whole;
    // its 2D-laser item stands for all of its own machining
    const std::string picked = (dir_ / "a panel.LDF").string();
    std::filesystem::copy_file(Ldf("ALLITEMS.LDF"), picked);
    ASSERT_TRUE(list->OnPlacePart);
    list->OnPlacePart(picked);
    const int second = PlacedRow(list, doc);
    ASSERT_NE(second, 0) << ::testing::PrintToString(messages_);
    TSelkDoc* all = list->GetDocument(second);
    EXPECT_EQ(all->Files().AktFile(), picked);
    EXPECT_EQ(list->Places().TableOf(second), 1);
    EXPECT_EQ(Projection(all).rfind("ZO" + LaserNumber(all->Placement().CalcOffset().x) + "," +
                                        LaserNumber(all->Placement().CalcOffset().y) + ";ZH",
                                    0),
              0u)
        << Projection(all);
    std::string both;
    for (int r = 1; r <= list->GetPlaceCount(); ++r)
        if (TSelkDoc* d = list->GetDocument(r)) both += Projection(d);
    // The picture's refresh stops and starts the projection: the init text of
    // the stop may still be waiting when the new program discards it.
    const std::string init = kInit;
    std::string refresh = laser_.FarRead(kPatienceMs, (init + both).size());
    if (refresh.rfind(init + init, 0) == 0 && refresh.size() < (init + init + both).size())
        refresh += laser_.FarRead(kPatienceMs, (init + init + both).size() - refresh.size());
    EXPECT_TRUE(refresh == kInit + both || refresh == kInit + (kInit + both)) << refresh;

    list->LaserModeAction()->trigger();
    EXPECT_FALSE(list->LaserMode());
    EXPECT_EQ(laser_.FarRead(kPatienceMs, init.size()), kInit) << "switching off sends the init text alone";

    TSoftKeyButton* key = list->SoftKeyByIndex(5);
    ASSERT_TRUE(key && key->OnRightClick);
    key->OnRightClick();
    EXPECT_EQ(laser_.FarRead(kPatienceMs, 3), "ZD;");

    // The user data block sets the options up again: without the projector
    // there is no laser option left.
    EXPECT_TRUE(key->isEnabled());
    laserOwner_.reset();
    list->NotifyData(210);
    EXPECT_FALSE(list->LaserModeAction()->isEnabled());
    EXPECT_FALSE(key->isEnabled());
}

TEST_F(JobModules, WithoutTheirSectionsTheModulesStayAway) {
    Ini->EraseSection("Barcode");
    Ini->EraseSection("ZLaser");
    TJobListForm2* list = Start();
    EXPECT_EQ(scanner_, nullptr);
    EXPECT_EQ(barcodeOwner_, nullptr);
    EXPECT_EQ(laserOwner_, nullptr);
    EXPECT_FALSE(CurrentZLaserModul()->GetConnected());
    EXPECT_FALSE(list->BarcodeAction()->isEnabled());
    EXPECT_FALSE(list->LaserModeAction()->isEnabled()) << "no laser option of any kind";
    list->OnPlacePart(Ldf("EDGES.LDF"));
    EXPECT_NE(PlacedRow(list), 0) << "\"Teil auflegen\" places without a reader too";
}

TEST_F(JobModules, ModulesRetireWithTheirOwners) {
    barcodeOwner_ = StartBarcodeModul();
    laserOwner_ = StartZLaserModul();
    std::weak_ptr<IBarcodeModul> reader = CurrentBarcodeModul();
    std::weak_ptr<IZLaserModul> projector = CurrentZLaserModul();
    ASSERT_NE(dynamic_cast<TZLaserX*>(projector.lock().get()), nullptr);
    barcodeOwner_.reset();
    laserOwner_.reset();
    EXPECT_TRUE(reader.expired()) << "freed, not kept by the current-module slot";
    EXPECT_TRUE(projector.expired());
    EXPECT_EQ(dynamic_cast<TBarcodeModul*>(CurrentBarcodeModul().get()), nullptr);
    EXPECT_EQ(dynamic_cast<TZLaserX*>(CurrentZLaserModul().get()), nullptr);
}

}  // namespace
}  // namespace kv::test
