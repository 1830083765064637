// The second-start socket of the first instance: peers that connect and send
// nothing are closed after a while, no more than a few are held at once, and
// a server that stopped for want of descriptors listens again, so a second
// start still brings the station to the front.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/singleinst.h"
#include "foundation/paths.h"
#include "tests/foundation/descriptors.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// True once the other end has closed the connection.
bool ClosedByServer(int fd) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        // The socket lies beside the program: a folder of this test's own, not
        // one an earlier test in this process set and has since removed.
        char tmpl[] = "/tmp/kvsingle-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        home = tmpl;
        savedExe = GetExeName();
        SetExeFileName(home + "/korvane");
        first = std::make_unique<TSingleInstance>(title, folder);
        std::string reason;
        ASSERT_TRUE(first->TryLock(reason)) << reason;
        ASSERT_TRUE(first->Listen(reason)) << reason;
        first->OnHandOver = [this](const std::string& line) { handedOver.push_back(line); };
    }
    void TearDown() override {
        for (int fd : peers) ::close(fd);
        first.reset();
        SetExeFileName(savedExe);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // A second start's hand-over, from its own thread, while this one runs its events.
    bool SecondStart(const std::string& line) {
        std::atomic<int> result{-1};
        std::thread second([&] { result = TSingleInstance(title, folder).HandOver(line, kPatienceMs) ? 1 : 0; });
        PumpUntil([&] { return result >= 0; });
        second.join();
        return result == 1;
    }

    const std::string title = "SingleInstanceTest-" + std::to_string(::getpid());
    const std::string folder = "/nowhere";
    std::unique_ptr<TSingleInstance> first;
    std::vector<std::string> handedOver;
    std::vector<int> peers;
    std::string home, savedExe;
};

TEST_F(SingleInstanceTest, IdlePeersAreCappedAndClosed) {
    constexpr int kExtra = 4;
    for (int i = 0; i < TSingleInstance::cMaxHeld + kExtra; ++i) {
        peers.push_back(IdlePeer(first->SocketPath()));
        ASSERT_GE(peers.back(), 0) << std::strerror(errno);
    }
    // the oldest give way to the newer ones at once: the newer ones are still
    // held then, so it was not their line time-out
    EXPECT_TRUE(PumpUntil([&] {
        for (int i = 0; i < kExtra; ++i)
            if (!ClosedByServer(peers[size_t(i)])) return false;
        return true;
    }));
    EXPECT_LE(first->HeldConnections(), TSingleInstance::cMaxHeld);
    for (size_t i = kExtra; i < peers.size(); ++i) EXPECT_FALSE(ClosedByServer(peers[i])) << "peer " << i;
    // a second start is not locked out by them
    EXPECT_TRUE(SecondStart("job.kvj"));
    EXPECT_EQ(handedOver, std::vector<std::string>{"job.kvj"});
    // and the rest are closed when their time is up
    EXPECT_TRUE(PumpUntil([&] {
        for (int fd : peers)
            if (!ClosedByServer(fd)) return false;
        return true;
    }));
    EXPECT_EQ(first->HeldConnections(), 0);
}

TEST_F(SingleInstanceTest, ListensAgainAfterRunningOutOfDescriptors) {
    // every descriptor left is taken, the last one by a peer: the server cannot accept it
    OutOfDescriptors out;
    ASSERT_TRUE(out.ok());
    out.LeaveOne();
    peers.push_back(IdlePeer(first->SocketPath()));
    const bool stopped = PumpUntil([&] { return !first->Listening(); });
    ASSERT_TRUE(out.Give());
    ASSERT_GE(peers.back(), 0);
    ASSERT_TRUE(stopped) << "the server kept listening without descriptors";

    EXPECT_TRUE(SecondStart("again.kvj"));
    EXPECT_TRUE(first->Listening());
    EXPECT_EQ(handedOver, std::vector<std::string>{"again.kvj"});
}

// The check runs while the error log cannot be written (no folder for it, and
// no descriptor for the file): it goes on trying, and a second start is
// answered once descriptors are there again.
TEST_F(SingleInstanceTest, KeepsTryingWhileTheErrorLogCannotBeWritten) {
    SetExeFileName(home + "/missing/korvane");
    OutOfDescriptors out;
    ASSERT_TRUE(out.ok());
    out.LeaveOne();
    peers.push_back(IdlePeer(first->SocketPath()));
    ASSERT_GE(peers.back(), 0);
    const bool stopped = PumpUntil([&] { return !first->Listening(); });
    // the stopped server's own descriptor is the only one: the check listens on
    // it and cannot log that it does
    const bool again = stopped && PumpUntil([&] { return first->Listening(); });
    out.Give();
    ASSERT_TRUE(stopped) << "the server kept listening without descriptors";
    EXPECT_TRUE(again);
    // the second start finds the socket beside the program
    SetExeFileName(home + "/korvane");
    EXPECT_TRUE(SecondStart("later.kvj"));
    EXPECT_EQ(handedOver, std::vector<std::string>{"later.kvj"});
}

// A first instance that cannot listen when it starts listens once it can.
TEST_F(SingleInstanceTest, AStartThatCannotListenListensLater) {
    first.reset();
    auto late = std::make_unique<TSingleInstance>(title, folder);
    std::string reason;
    ASSERT_TRUE(late->TryLock(reason)) << reason;
    late->OnHandOver = [this](const std::string& line) { handedOver.push_back(line); };
    {
        OutOfDescriptors out;
        ASSERT_TRUE(out.ok());
        EXPECT_FALSE(late->Listen(reason));
    }
    EXPECT_NE(reason.find(late->SocketPath()), std::string::npos) << reason;
    EXPECT_TRUE(PumpUntil([&] { return late->Listening(); }));
    first = std::move(late);
    EXPECT_TRUE(SecondStart("first.kvj"));
    EXPECT_EQ(handedOver, std::vector<std::string>{"first.kvj"});
}

}  // namespace
}  // namespace kv::test
