// The NC generation job on the demo machine: run at once or on the worker, the
// same program either way; the machine's busy flag, error reports and
// completions on the main thread; cancelled, failing and queued jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

#include "foundation/executor.h"
#include "foundation/global.h"
#include "machine/ncgenerator.h"
#include "machine/recordfile.h"
#include "machine/simulate.h"
#include "machine/txncgen.h"
#include "tests/foundation/patience.h"
#include "tests/machine/demo_env.h"

namespace kv {
namespace {

using test::kPatienceMs;

// Holes of one tool strewn over the panel: branch and bound orders them
// otherwise than the nearest neighbour alone (MaxOptBranch 0).
constexpr const char* kStrewnHoles =
    "RecType=1 SizeX=800 SizeY=500 SizeZ=19 Anschlag=1 Felder=A\n"
    "RecType=3 ItemId=10 Face=0 P1=338,65,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=11 Face=0 P1=130,343,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=12 Face=0 P1=222,230,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=13 Face=0 P1=232,122,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=14 Face=0 P1=618,399,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=15 Face=0 P1=541,208,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=16 Face=0 P1=558,103,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=17 Face=0 P1=525,330,0 Diameter=5 Depth=13\n"
    "RecType=3 ItemId=18 Face=0 P1=204,275,0 Diameter=5 Depth=13\n";

// The demo folder with a pump standing in for the main thread's event loop.
class NcJob : public ::testing::Test {
protected:
    void SetUp() override {
        previousExecutor_ = SetMainExecutor(pump);
        previousDisplay_ = SetExceptionDisplay([this](const std::string& m) { shown.push_back(m); });
        panel.LoadFromFile(std::string(KV_SOURCE_DIR) + "/demo/records/DEMOPANEL.REC");
        strewn.LoadFromText(kStrewnHoles);
        UseNcThreads = false;
    }
    void TearDown() override {
        DoneGlobalJobThread();
        UseNcThreads = true;
        SetExceptionDisplay(previousDisplay_);
        SetMainExecutor(previousExecutor_);
    }

    // A job for the records under the program name, reporting to this fixture.
    std::unique_ptr<TNcGenerator> Job(const TRecordFile& records, const std::string& name) {
        auto job = std::make_unique<TNcGenerator>();
        job->ProgramName = name;
        job->DrawPanel([&](INcDrawTarget& target) { records.DrawTo(target); });
        job->OnFinished = [this](TNcGenerator* j) {
            EXPECT_TRUE(pump->IsMainThread());
            finished.emplace_back(j->ProgramName, j->Succeeded());
        };
        job->OnError = [this](int32_t item, int32_t sub, int32_t code) {
            EXPECT_TRUE(pump->IsMainThread());
            errors.emplace_back(item, sub, code);
            errorAt.push_back(finished.size());
        };
        return job;
    }

    bool WaitFinished(size_t n) {
        return pump->PumpUntil([&] { return finished.size() >= n; }, kPatienceMs);
    }

    // The options' OK: the setting goes into the main INI, then every setting is read anew.
    static void ReloadWithMaxOptBranch(int32_t branch) {
        Ini->WriteInteger("System", "MaxOptBranch", branch);
        ReloadIni();
    }

    // The strewn holes' program under the name, generated at once with the
    // branch limit; its completion is not counted among the test's.
    std::string StrewnProgram(int32_t branch, const std::string& name) {
        const int32_t kept = MaxOptBranch;
        const bool threads = UseNcThreads;
        MaxOptBranch = branch;
        UseNcThreads = false;
        TNcGenerator::Start(Job(strewn, name));
        EXPECT_EQ(finished, (std::vector<std::pair<std::string, bool>>{{name, true}}));
        finished.clear();
        MaxOptBranch = kept;
        UseNcThreads = threads;
        return Program(name);
    }

    std::string Program(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadExistingFile(demo.Path("nc/" + name + ".MPF"), bytes, -1)) << name;
        return bytes;
    }

    test::DemoEnv demo;
    std::shared_ptr<TPumpExecutor> pump = std::make_shared<TPumpExecutor>();
    TRecordFile panel;
    TRecordFile strewn;
    std::vector<std::pair<std::string, bool>> finished;
    std::vector<std::tuple<int32_t, int32_t, int32_t>> errors;
    // How many jobs had completed when each error arrived.
    std::vector<size_t> errorAt;
    std::vector<std::string> shown;

private:
    std::shared_ptr<IMainExecutor> previousExecutor_;
    TExceptionDisplay previousDisplay_;
};

TEST_F(NcJob, DemoPanelGivesTheSameProgramAtOnceAndOnTheWorker) {
    TNcGenerator::Start(Job(panel, "DEMO_A"));
    ASSERT_EQ(finished.size(), 1u) << "run at once: completed when Start returns";
    EXPECT_TRUE(finished[0].second);
    EXPECT_TRUE(errors.empty());
    for (auto& [i, s, c] : errors) ADD_FAILURE() << i << "/" << s << ": " << c;
    const std::string once = Program("DEMO_A");

    UseNcThreads = true;
    TNcGenerator::Start(Job(panel, "DEMO_A"));
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_TRUE(finished[1].second);
    EXPECT_EQ(Program("DEMO_A"), once) << "threaded and unthreaded";
    TNcGenerator::Start(Job(panel, "DEMO_A"));
    ASSERT_TRUE(WaitFinished(3));
    EXPECT_EQ(Program("DEMO_A"), once) << "repeated";
    EXPECT_FALSE(CurrentMachine()->NcBusy());
    EXPECT_EQ(NcGenerationsPending(), 0);

    std::string golden;
    // KV_UPDATE_GOLDEN=1 writes the golden anew after a deliberate change of the output.
    if (getenv("KV_UPDATE_GOLDEN")) WriteFileAtomic(std::string(KV_TEST_DATA) + "/ncgen/demo_panel.mpf", once);
    ASSERT_TRUE(ReadExistingFile(std::string(KV_TEST_DATA) + "/ncgen/demo_panel.mpf", golden, -1));
    EXPECT_EQ(once, golden);

    // The simulator reads the whole program back.
    TStringList lines;
    lines.LoadFromFile(demo.Path("nc/DEMO_A.MPF"));
    TSimulator sim;
    ASSERT_TRUE(sim.Build(CurrentMachine(), lines));
    EXPECT_TRUE(sim.Problems().empty());
    int drillings = 0;
    for (TElement* e : sim.AllElements())
        if (dynamic_cast<TBohrungVer*>(e)) ++drillings;
    EXPECT_EQ(drillings, 24);
}

// A job that tells when it is freed and what its Execute saw.
class ProbeJob : public TNcGenerator {
public:
    explicit ProbeJob(bool* freed) : freed_(freed) {}
    ~ProbeJob() override {
        if (freed_) *freed_ = true;
    }
    void Execute() override {
        if (BeforeExecute) BeforeExecute();
        TNcGenerator::Execute();
    }
    std::function<void()> BeforeExecute;

private:
    bool* freed_;
};

TEST_F(NcJob, RunAtOnceCompletesAndFreesBeforeStartReturns) {
    bool freed = false;
    auto job = std::make_unique<ProbeJob>(&freed);
    job->ProgramName = "ONCE";
    job->DrawPanel([&](INcDrawTarget& t) { panel.DrawTo(t); });
    job->OnFinished = [&](TNcGenerator* j) {
        EXPECT_FALSE(freed);
        finished.emplace_back(j->ProgramName, j->Succeeded());
    };
    TNcGenerator::Start(std::move(job));
    EXPECT_TRUE(freed);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_TRUE(finished[0].second);
}

// The busy flag has an owner: a generation run at once gives up while another
// holds the machine and leaves the holder's flag alone; a completion handler
// can start the next side at once because the flag is free before it runs.
TEST_F(NcJob, BusyFlagBelongsToItsHolder) {
    TMachine* m = CurrentMachine();
    int holder = 0;
    ASSERT_TRUE(m->TryAcquireNcBusy(&holder));
    TNcGenerator::Start(Job(panel, "REFUSED"));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].second);
    EXPECT_TRUE(m->NcBusy()) << "the refused job did not release the holder's flag";
    EXPECT_FALSE(std::filesystem::exists(demo.Path("nc/REFUSED.MPF")));
    m->ReleaseNcBusy(&holder);

    auto first = Job(panel, "SIDE1");
    first->OnFinished = [&](TNcGenerator* j) {
        finished.emplace_back(j->ProgramName, j->Succeeded());
        EXPECT_FALSE(CurrentMachine()->NcBusy());
        TNcGenerator::Start(Job(panel, "SIDE2"));
    };
    TNcGenerator::Start(std::move(first));
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[1], std::make_pair(std::string("SIDE1"), true));
    EXPECT_EQ(finished[2], std::make_pair(std::string("SIDE2"), true));
}

TEST_F(NcJob, QueuedJobsRunOneAfterTheOtherAndWaitForTheMachine) {
    UseNcThreads = true;
    TMachine* m = CurrentMachine();
    int holder = 0;
    ASSERT_TRUE(m->TryAcquireNcBusy(&holder));
    std::mutex logMutex;
    std::vector<std::string> log;
    auto note = [&](const std::string& s) {
        std::lock_guard lock(logMutex);
        log.push_back(s);
    };
    for (const char* name : {"Q1", "Q2"}) {
        auto job = std::make_unique<ProbeJob>(nullptr);
        job->ProgramName = name;
        job->DrawPanel([&](INcDrawTarget& t) { panel.DrawTo(t); });
        job->BeforeExecute = [&note, name] { note(std::string("run ") + name); };
        job->OnFinished = [&](TNcGenerator* j) {
            note("done " + j->ProgramName);
            finished.emplace_back(j->ProgramName, j->Succeeded());
        };
        TNcGenerator::Start(std::move(job));
    }
    // The first job waits for the machine (polling) while another holds it.
    EXPECT_FALSE(pump->PumpUntil([&] { return !finished.empty(); }, 300));
    EXPECT_THROW(SelectMachine(""), EMachineBusy) << "jobs are queued";
    m->ReleaseNcBusy(&holder);
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_EQ(log, (std::vector<std::string>{"run Q1", "done Q1", "run Q2", "done Q2"}));
    EXPECT_TRUE(finished[0].second && finished[1].second);
    EXPECT_EQ(NcGenerationsPending(), 0);
    EXPECT_NO_THROW(SelectMachine(""));
}

TEST_F(NcJob, CancelledBeforeTheWorkerReachesIt) {
    UseNcThreads = true;
    TMachine* m = CurrentMachine();
    int holder = 0;
    ASSERT_TRUE(m->TryAcquireNcBusy(&holder));
    auto job = Job(panel, "CANCELLED");
    TNcGenerator* raw = job.get();
    TNcGenerator::Start(std::move(job));
    raw->Cancel();
    ASSERT_TRUE(WaitFinished(1));
    EXPECT_FALSE(finished[0].second);
    EXPECT_TRUE(m->NcBusy()) << "still the holder's";
    m->ReleaseNcBusy(&holder);
    EXPECT_FALSE(std::filesystem::exists(demo.Path("nc/CANCELLED.MPF")));
}

// A failing job is shown once and completes unsucceeded with the machine
// released; the worker goes on with the next job. Errors of operations reach
// the main thread before their job's completion.
TEST_F(NcJob, FailingJobsCompleteAndTheWorkerGoesOn) {
    UseNcThreads = true;
    TRecordFile noPanel;
    noPanel.LoadFromText("RecType=3 Face=0 P1=10,10,0 Diameter=8 Depth=10\n");
    TRecordFile badHoles;
    badHoles.LoadFromText(
        "RecType=1 SizeX=600 SizeY=400 SizeZ=19 Anschlag=1 Felder=A\n"
        "RecType=3 ItemId=7 SubIndex=1 Face=0 P1=100,100,0 Diameter=33 Depth=10\n"
        "RecType=3 ItemId=8 Face=0 P1=200,100,0 Diameter=8 Depth=10\n");
    TNcGenerator::Start(Job(noPanel, "NOPANEL"));
    TNcGenerator::Start(Job(badHoles, "BADHOLES"));
    ASSERT_TRUE(WaitFinished(2));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("panel record"), std::string::npos) << shown[0];
    EXPECT_EQ(finished[0], std::make_pair(std::string("NOPANEL"), false));
    EXPECT_EQ(finished[1], std::make_pair(std::string("BADHOLES"), true));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(std::get<0>(errors[0]), 7);
    EXPECT_EQ(std::get<1>(errors[0]), 1);
    EXPECT_EQ(std::get<2>(errors[0]), kFailDiameter);
    EXPECT_EQ(errorAt[0], 1u) << "before the completion of its job";
    EXPECT_FALSE(CurrentMachine()->NcBusy());
    EXPECT_TRUE(std::filesystem::exists(demo.Path("nc/BADHOLES.MPF")));
}

// An error handler that raises takes neither the other reports nor the
// completion with it: whoever waits for the job hears of its end, and the
// error is shown (on the worker) or passed on (at once) after it.
TEST_F(NcJob, AnErrorHandlerThatRaisesStillLetsTheJobFinish) {
    TRecordFile badHoles;
    badHoles.LoadFromText(
        "RecType=1 SizeX=600 SizeY=400 SizeZ=19 Anschlag=1 Felder=A\n"
        "RecType=3 ItemId=7 Face=0 P1=100,100,0 Diameter=33 Depth=10\n"
        "RecType=3 ItemId=8 Face=0 P1=200,100,0 Diameter=34 Depth=10\n");
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded);
        UseNcThreads = threaded;
        finished.clear();
        shown.clear();
        std::vector<int32_t> heard;
        auto job = Job(badHoles, "RAISING");
        job->OnError = [&](int32_t item, int32_t, int32_t) {
            heard.push_back(item);
            throw ERangeError("Range check error");
        };
        if (threaded) {
            TNcGenerator::Start(std::move(job));
            ASSERT_TRUE(WaitFinished(1));
            pump->Pump();
            EXPECT_EQ(shown, std::vector<std::string>{"Range check error"});
        } else {
            EXPECT_THROW(TNcGenerator::Start(std::move(job)), ERangeError);
        }
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_TRUE(finished[0].second);
        EXPECT_EQ(heard, (std::vector<int32_t>{7, 8}));
        EXPECT_FALSE(CurrentMachine()->NcBusy());
        EXPECT_EQ(NcGenerationsPending(), 0);
    }
}

// The program's language and the speech of the window that queued the jobs
// change while the worker generates and makes its texts: each text the worker
// makes is said wholly in a language the window spoke (the program's
// language is never the window's here), and the programs it writes are the
// same as ever.
TEST_F(NcJob, TheWorkerMakesItsTextsWhileTheLanguagesChange) {
    UseNcThreads = true;
    ChangeLanguage("Deutsch");
    const TSpeech window = MakeSpeech("English");
    constexpr int kJobs = 12;
    InSpeech(window, [&] {
        for (int i = 0; i < kJobs; ++i) TNcGenerator::Start(Job(panel, i % 2 ? "BAD NAME" : "DEMO_B"));
    });
    for (int i = 0; finished.size() < size_t(kJobs) && i < 200000; ++i) {
        ChangeLanguage(i % 2 ? "Italiano" : "Deutsch");
        window->Switch(i % 2 ? "Espanol" : "English");
        pump->Pump();
    }
    ASSERT_TRUE(WaitFinished(kJobs));
    ChangeLanguage("Deutsch");
    ASSERT_EQ(shown.size(), size_t(kJobs / 2));
    for (const std::string& s : shown) {
        const bool english = s.starts_with("The panel \"BAD NAME\" cannot become an NC program: ");
        const bool spanish = s.starts_with("La pieza \"BAD NAME\" no puede ser un programa NC: ");
        EXPECT_TRUE(english || spanish) << s;
        const bool why = s.ends_with("\" \" cannot stand in a program name on the control (letters A to Z, digits and \"_\" only)") ||
                         s.ends_with("\" \" no puede figurar en un nombre de programa del control (solo letras A a Z, cifras y \"_\")");
        EXPECT_TRUE(why) << s;
    }
    std::string golden;
    ASSERT_TRUE(ReadExistingFile(std::string(KV_TEST_DATA) + "/ncgen/demo_panel.mpf", golden, -1));
    EXPECT_EQ(Program("DEMO_B"), StringReplaceAll(golden, "DEMO_A", "DEMO_B"));
}

// The settings are read anew (the options' OK, a restore, a macro) over and
// over while the worker generates: each job generates with the settings it
// started with, whatever the main thread reads meanwhile.
TEST_F(NcJob, TheWorkerGeneratesWhileTheSettingsAreReadAnew) {
    const std::string exact = StrewnProgram(MaxOptBranch, "STREWN");
    UseNcThreads = true;
    constexpr int kJobs = 3;
    for (int i = 0; i < kJobs; ++i) TNcGenerator::Start(Job(strewn, "STREWN" + std::to_string(i)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    for (int i = 0; finished.size() < size_t(kJobs) && std::chrono::steady_clock::now() < deadline; ++i) {
        ReloadWithMaxOptBranch(i % 2 ? 16 : 0);
        pump->Pump();
    }
    ASSERT_TRUE(WaitFinished(kJobs));
    for (int i = 0; i < kJobs; ++i) {
        const std::string name = "STREWN" + std::to_string(i);
        EXPECT_TRUE(finished[size_t(i)].second) << name;
        EXPECT_EQ(Program(name), StringReplaceAll(exact, "STREWN", name)) << name;
    }
}

// A job keeps the settings it started with to its end, though they are read
// anew before it generates; the next job takes the new ones.
TEST_F(NcJob, AJobKeepsTheSettingsItStartedWith) {
    const std::string exact = StrewnProgram(16, "EXACT");
    const std::string nearest = StrewnProgram(0, "NEAREST");
    ASSERT_NE(StringReplaceAll(exact, "EXACT", "NEAREST"), nearest) << "the holes tell the two settings apart";
    ReloadWithMaxOptBranch(16);
    UseNcThreads = true;
    std::promise<void> reloaded;
    std::shared_future<void> reloadedSeen = reloaded.get_future().share();
    auto first = std::make_unique<ProbeJob>(nullptr);
    first->ProgramName = "BEFORE";
    first->DrawPanel([&](INcDrawTarget& t) { strewn.DrawTo(t); });
    first->BeforeExecute = [reloadedSeen] { (void)reloadedSeen.wait_for(std::chrono::milliseconds(kPatienceMs)); };
    first->OnFinished = [&](TNcGenerator* j) { finished.emplace_back(j->ProgramName, j->Succeeded()); };
    TNcGenerator::Start(std::move(first));
    ReloadWithMaxOptBranch(0);
    reloaded.set_value();
    ASSERT_TRUE(WaitFinished(1));
    TNcGenerator::Start(Job(strewn, "AFTER"));
    ASSERT_TRUE(WaitFinished(2));
    EXPECT_TRUE(finished[0].second && finished[1].second);
    EXPECT_EQ(Program("BEFORE"), StringReplaceAll(exact, "EXACT", "BEFORE"));
    EXPECT_EQ(Program("AFTER"), StringReplaceAll(nearest, "NEAREST", "AFTER"));
}

// Stopping the worker frees the jobs it holds without their completion; a job
// that held the machine releases it when it is freed.
TEST_F(NcJob, StoppedWorkerFreesItsJobs) {
    TMachine* m = CurrentMachine();
    bool freed1 = false, freed2 = false;
    auto worker = std::make_unique<TMultiJobThread>();
    std::atomic<bool> ran{false};
    auto first = std::make_unique<ProbeJob>(&freed1);
    first->DrawPanel([&](INcDrawTarget& t) { panel.DrawTo(t); });
    first->ProgramName = "STOP1";
    first->OnFinished = [&](TNcGenerator*) { finished.emplace_back("STOP1", true); };
    first->BeforeExecute = [&] { ran = true; };
    auto second = std::make_unique<ProbeJob>(&freed2);
    // Started by hand on this worker: fixed to a threaded run on the machine.
    UseNcThreads = true;
    worker->AddJob(std::move(first));
    worker->AddJob(std::move(second));
    // The worker runs the first job and then waits for its completion notice,
    // which only the pump would run.
    while (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker->Stop();
    EXPECT_TRUE(freed1);
    EXPECT_TRUE(freed2);
    EXPECT_TRUE(finished.empty());
    pump->Pump();
    EXPECT_TRUE(finished.empty()) << "the dropped notice does not run later";
    EXPECT_FALSE(m->NcBusy());
}

}  // namespace
}  // namespace kv
