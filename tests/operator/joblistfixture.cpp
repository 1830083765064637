#include "tests/operator/joblistfixture.h"

#include <unistd.h>

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"
#include "foundation/konturen.h"
#include "foundation/lengunits.h"
#include "items/itemregistry.h"
#include "machine/m_master.h"
#include "machine/maschine.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {

void JobListEnv::SetUp() {
    namespace fs = std::filesystem;
    EnsureApp();
    static int counter = 0;
    dir_ = fs::temp_directory_path() / ("kv_job_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::copy(fs::path(KV_SOURCE_DIR) / "demo", dir_ / "demo", fs::copy_options::recursive);
    fs::create_directories(dir_ / "demo" / "temp");
    PatchDemo();
    WriteFileAtomic((dir_ / "bin/korvane.ini").string(), "[FOREIGN]\r\nINIFILE=..\\demo\\korvane.ini\r\nUPDATE=0\r\n");
    UseFormSettings((dir_ / "forms").string());
    SetExeFileName((dir_ / "bin/korvane").string());
    SystemRec = TSystemRec();
    PanelRec = TPanelRec();
    Colors = TColorRec();
    InitGlobalUnits();
    RegisterKonturenClasses();
    InitItemUnits();
    RegisterMasterMachine();
    ReadMachineList();
    InitDocumentUnit();
    UseNcThreads = false;
    link_ = std::make_unique<FakeLinkScope>();
    consoles_ = std::make_unique<TConsoleModule>();
}

void JobListEnv::TearDown() {
    FreeJobList();
    consoles_.reset();
    link_.reset();
    DoneDocumentUnit();
    DoneMachineUnit();
    DoneItemUnits();
    DoneGlobalUnits();
    FastIniFreeCache();
    SetExeFileName("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void JobListEnv::Patch(const std::string& file, const std::string& from, const std::string& to) {
    std::string text;
    ReadFileBytes(Demo(file), text);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    WriteFileAtomic(Demo(file), text);
}

void JobListEnv::AddStopS3() {
    Patch("conf/DEMO.MAS", "EdgeCount=2", "EdgeCount=3");
    Patch("conf/DEMO.MAS", "[Grid]", "[Edge3]\r\nName=S3\r\nPosX=0\r\nPosY=700\r\nGroup=1\r\nCode=3\r\n\r\n[Grid]");
}

TJobListForm2* JobListEnv::MakeJobList() {
    list_ = TSoftKeyForm2::Make<TJobListForm2>(consoles_.get());
    list_->setWindowState(Qt::WindowNoState);
    list_->resize(1280, 800);
    return list_;
}

void JobListEnv::FreeJobList() {
    delete list_;
    list_ = nullptr;
}

TVektor JobListEnv::NearStop(int row, Extended dx, Extended dy) {
    const TEdgeRec& e = list_->GetPlace(row)->Edge;
    return TVektor{e.Pos.x + (e.EdgeX == 2 ? -dx : dx), e.Pos.y + (e.EdgeY == 2 ? -dy : dy), 0};
}

}  // namespace kv::test
