// The main executor: functions posted from any thread run on the pumping
// thread in order; an exception in one is shown and the rest still run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "foundation/executor.h"
#include "foundation/sysutils.h"

namespace kv {
namespace {

TEST(PumpExecutor, PostedFunctionsRunInOrderOnThePumpingThread) {
    auto pump = std::make_shared<TPumpExecutor>();
    auto previous = SetMainExecutor(pump);
    std::vector<std::string> shown;
    auto display = SetExceptionDisplay([&](const std::string& m) { shown.push_back(m); });

    std::vector<int> ran;
    std::atomic<bool> workerSawMain{true};
    std::thread worker([&] {
        workerSawMain = MainExecutor()->IsMainThread();
        for (int i = 0; i < 3; ++i) MainExecutor()->Post([&ran, i, &pump] {
                EXPECT_TRUE(pump->IsMainThread());
                ran.push_back(i);
                if (i == 1) throw Exception("posted failure");
            });
    });
    worker.join();
    EXPECT_FALSE(workerSawMain);
    EXPECT_TRUE(ran.empty()) << "nothing runs before the pump";
    EXPECT_TRUE(pump->IsMainThread());
    EXPECT_EQ(pump->Pump(), 3);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(shown, std::vector<std::string>{"posted failure"});

    // A function posted by a posted function runs in the same pump.
    pump->Post([&] { pump->Post([&] { ran.push_back(9); }); });
    EXPECT_EQ(pump->Pump(), 2);
    EXPECT_EQ(ran.back(), 9);
    EXPECT_FALSE(pump->PumpUntil([] { return false; }, 20));

    SetExceptionDisplay(display);
    EXPECT_EQ(SetMainExecutor(previous), pump);
}

// In the program the posts run in the application's event loop.
TEST(QtExecutor, PostsRunInTheEventLoopOfTheApplication) {
    int argc = 1;
    char name[] = "foundation_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto executor = NewQtExecutor();
    EXPECT_TRUE(executor->IsMainThread());
    std::atomic<int> ran{0};
    bool onMain = false;
    std::thread worker([&] {
        EXPECT_FALSE(executor->IsMainThread());
        executor->Post([&] {
            onMain = executor->IsMainThread();
            ++ran;
            QCoreApplication::quit();
        });
    });
    worker.join();
    EXPECT_EQ(ran, 0);
    QCoreApplication::exec();
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace kv
