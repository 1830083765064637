/*
 * Brings up the program around the job list for each test and takes it down again. The demo folder
 * is copied and patched first, because the start-up reads it; the document unit, the control link
 * and the console module follow. TearDown goes the other way round, beginning with the window,
 * which was made on the console module.
 */
#include "tests/operator/joblistfixture.h"

#include "document/anschlag.h"
#include "document/selkdocs.h"
#include "foundation/global.h"
#include "foundation/lengunits.h"
#include "machine/maschine.h"
#include "tests/items/demo_start.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {

void JobListEnv::SetUp() {
    EnsureApp();
    dir_ = CopyDemoFolder("kv_job_");
    std::filesystem::create_directories(dir_ / "demo" / "temp");
    PatchDemo();
    UseFormSettings((dir_ / "forms").string());
    StartProgramOn(dir_);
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
    StopProgramOn(dir_);
}

void JobListEnv::Patch(const std::string& file, const std::string& from, const std::string& to) {
    ASSERT_TRUE(PatchFile(Demo(file), from, to)) << from;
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
    // The null lets TearDown call this again after a test has already freed the window.
    list_ = nullptr;
}

TVektor JobListEnv::NearStop(int row, Extended dx, Extended dy) {
    const TEdgeRec& e = list_->GetPlace(row)->Edge;
    // At an EdgeX of 2 the offset is subtracted: a stop at x 600 with dx 10 gives 590, not 610.
    return TVektor{e.Pos.x + (e.EdgeX == 2 ? -dx : dx), e.Pos.y + (e.EdgeY == 2 ? -dy : dy), 0};
}

}  // namespace kv::test
