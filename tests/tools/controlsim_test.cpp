// The control simulator against clients that misbehave: one that never reads
// its answers (control channel and link socket), one of another user, and a
// flood of commands against a bounded log. The simulator must stay small,
// drop such clients once and say so, and keep serving the others.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/dde/ddeframe.h"
#include "tools/controlsim/simctl.h"

namespace kv::sim {
namespace {

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "tools_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes without ever reading until the peer closes or `limit` bytes went;
// false when the peer never closed.
bool WriteUntilDropped(int fd, const std::string& chunk, size_t limit) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    int idle = 0;
    while (sent < limit) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            idle = 0;
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) return true;
        if (++idle > 60000) return false;  // a minute without taking a byte
        ::usleep(1000);
    }
    return false;
}

// Resident memory of a process in MB.
long RssMb(long long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long kb = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> kb;
            break;
        }
    }
    return kb / 1024;
}

class SimClients : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string reason;
        ASSERT_TRUE(sim.Start(reason)) << reason;
    }
    TSimProcess sim;
};

TEST_F(SimClients, AControlClientThatNeverReadsIsDroppedOnce) {
    const int fd = Connect(sim.ControlPath());
    ASSERT_GE(fd, 0);
    std::string chunk;
    for (int i = 0; i < 200; ++i) chunk += "get KV_USER_INTS\n";  // 200 characters of answer each
    EXPECT_TRUE(WriteUntilDropped(fd, chunk, size_t(4) << 20));
    ::close(fd);
    EXPECT_LT(RssMb(sim.Pid()), 200);
    // the others are still served, and the drop was said once
    EXPECT_EQ(sim.Command("ping"), "OK");
    EXPECT_EQ(sim.CountLog("CONTROL DROPPED client"), 1);
}

TEST_F(SimClients, ALinkClientThatNeverReadsIsDroppedOnce) {
    const int fd = Connect(sim.SocketPath());
    ASSERT_GE(fd, 0);
    // a conversation, then requests whose answers it never takes
    const std::string open = dde::EncodeFrame(dde::TFrame{dde::TFrameType::Open, 0, 1, 0, {"NcDde", "ncdde", "NCU840D"}});
    ASSERT_EQ(::send(fd, open.data(), open.size(), MSG_NOSIGNAL), ssize_t(open.size()));
    dde::TFrameReader reader;
    dde::TFrame reply;
    char buf[256];
    while (!reader.Next(reply)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        reader.Feed(std::string_view(buf, size_t(n)));
    }
    ASSERT_EQ(reply.arg, 1);
    std::string chunk;
    for (uint32_t i = 0; i < 100; ++i)
        chunk += dde::EncodeFrame(dde::TFrame{dde::TFrameType::Request, reply.conv, 2 + i, 0, {"KV_USER_INTS"}});
    EXPECT_TRUE(WriteUntilDropped(fd, chunk, size_t(8) << 20));
    ::close(fd);
    EXPECT_LT(RssMb(sim.Pid()), 200);
    EXPECT_EQ(sim.Command("ping"), "OK");
    EXPECT_EQ(sim.CountLog("DROPPED client that does not read"), 1);
}

TEST(SimLog, TheLogStopsAtItsSizeAndSaysSo) {
    App();
    TSimProcess sim;
    sim.LogMax = 20000;
    std::string reason;
    ASSERT_TRUE(sim.Start(reason)) << reason;
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(sim.Command("count request"), "OK 0");
    const std::string log = sim.LogText();
    EXPECT_LE(log.size(), 20000u + 200u);
    EXPECT_EQ(sim.CountLog("LOG CUT"), 1);
    EXPECT_EQ(log.find("CONTROL", log.find("LOG CUT")), std::string::npos) << "lines after the cut";
}

TEST_F(SimClients, AControlClientOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "taking the part of another user needs root";
    // open the way to the socket, so that only the peer check stands in between
    const std::string run = sim.ControlPath().substr(0, sim.ControlPath().rfind('/'));
    ASSERT_EQ(::chmod(sim.Root().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0711), 0);
    ASSERT_EQ(::chmod(sim.ControlPath().c_str(), 0777), 0);
    const std::string path = sim.ControlPath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody: 2 when it cannot connect, 0 when it is answered, 1 when refused
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        const int fd = Connect(path);
        if (fd < 0) ::_exit(2);
        ::send(fd, "ping\n", 5, MSG_NOSIGNAL);
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char b[8];
        ::_exit(::recv(fd, b, sizeof b, 0) > 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(sim.CountLog("CONTROL REFUSED client of another user"), 1);
    EXPECT_EQ(sim.Command("ping"), "OK");
}

}  // namespace
}  // namespace kv::sim
