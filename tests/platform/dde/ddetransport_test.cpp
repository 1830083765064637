// The control link's transport: frames, the private socket folder, and a
// client talking to a server that runs in its own thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/ddeclient.h"
#include "platform/dde/ddeframe.h"
#include "platform/dde/ddeserver.h"
#include "platform/dde/ddesocket.h"
#include "tests/foundation/patience.h"
#include "tests/platform/dde/hostilepeer.h"

namespace kv::dde {
namespace {

using kv::test::kPatienceMs;

QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "dde_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
}

TEST(DdeFrame, RoundTripsAcrossSplitFeeds) {
    const TFrame sent{TFrameType::Poke, 7, 42, -3, {"/PLC/Datablock/Byte[c100,32,39]", ":1:2:3:4:5:6:7:8"}};
    const std::string bytes = EncodeFrame(sent) + EncodeFrame(TFrame{TFrameType::End, 7, 43, 0, {}});
    TFrameReader r;
    TFrame got;
    for (char c : bytes.substr(0, bytes.size() - 3)) r.Feed(std::string_view(&c, 1));
    ASSERT_TRUE(r.Next(got));
    EXPECT_EQ(got.type, TFrameType::Poke);
    EXPECT_EQ(got.conv, 7u);
    EXPECT_EQ(got.txn, 42u);
    EXPECT_EQ(got.arg, -3);
    ASSERT_EQ(got.str.size(), 2u);
    EXPECT_EQ(got.str[1], ":1:2:3:4:5:6:7:8");
    EXPECT_FALSE(r.Next(got));  // the second frame is not complete yet
    r.Feed(bytes.substr(bytes.size() - 3));
    ASSERT_TRUE(r.Next(got));
    EXPECT_EQ(got.type, TFrameType::End);
}

struct BadFrame {
    const char* what;
    std::string bytes;
};

TEST(DdeFrame, RefusesMalformedFrames) {
    std::string good = EncodeFrame(TFrame{TFrameType::Request, 1, 1, 0, {"KVTRANS"}});
    std::string unknownType = good;
    unknownType[4] = char(99);
    std::string overrun = good;
    overrun[4 + 14] = char(0x7f);  // the string claims more bytes than the frame holds
    std::string tooMany = good;
    tooMany[4 + 13] = char(9);
    const BadFrame cases[] = {
        {"larger than the cap", std::string("\xff\xff\xff\x7f", 4) + std::string(16, 'x')},
        {"shorter than a header", std::string("\x02\x00\x00\x00", 4) + "ab"},
        {"unknown type", unknownType},
        {"string overruns the frame", overrun},
        {"too many strings", tooMany},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFrameReader r;
        r.Feed(c.bytes);
        TFrame f;
        EXPECT_FALSE(r.Next(f));
        EXPECT_TRUE(r.Failed());
        r.Feed(good);  // a failed reader stays failed
        EXPECT_FALSE(r.Next(f));
    }
}

TEST(DdeSocket, FolderMustBePrivate) {
    QTemporaryDir dir(QDir::tempPath() + "/kvdde-XXXXXX");
    const std::string folder = dir.path().toStdString() + "/run";
    std::string reason;
    ASSERT_TRUE(PrepareSocketFolder(folder + "/s.sock", reason)) << reason;
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(folder.c_str(), 0755);
    EXPECT_FALSE(SocketFolderIsPrivate(folder + "/s.sock", reason));
    EXPECT_NE(reason.find("open to other users"), std::string::npos);
    EXPECT_FALSE(PrepareSocketFolder("/tmp/" + std::string(120, 'x') + "/s.sock", reason));
}

// A folder that is not ours or not closed is refused, and the reason names
// the folder, its owner and what is wrong, for the operator to act on.
TEST(DdeSocket, AFolderTakenOrOpenIsNamedWithItsOwner) {
    QTemporaryDir dir(QDir::tempPath() + "/kvdde-XXXXXX");
    const std::string folder = dir.path().toStdString() + "/run";
    const std::string me = std::to_string(getuid());
    struct Case {
        const char* what;
        mode_t mode;
        uid_t asUser;  // the user the test takes the part of
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"ours and closed", 0700, getuid(), {}},
        {"open to the group", 0750, getuid(), {folder, "uid " + me, "open to other users", "0750"}},
        {"open to all", 0777, getuid(), {folder, "uid " + me, "open to other users", "0777"}},
        {"another user's", 0700, getuid() + 1, {folder, "belongs to", "uid " + me, "uid " + std::to_string(getuid() + 1)}},
    };
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chmod(folder.c_str(), c.mode);
        std::string reason;
        EXPECT_EQ(SocketFolderIsPrivateTo(folder + "/s.sock", c.asUser, reason), c.said.empty());
        for (const std::string& part : c.said) EXPECT_NE(reason.find(part), std::string::npos) << reason;
    }
    // a folder that really belongs to another user (root can make one)
    if (getuid() == 0) {
        chmod(folder.c_str(), 0700);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        std::string reason;
        EXPECT_FALSE(PrepareSocketFolder(folder + "/s.sock", reason));
        EXPECT_NE(reason.find("uid 65534"), std::string::npos) << reason;
        EXPECT_NE(reason.find(folder), std::string::npos) << reason;
    }
}

// Restores an environment variable at the end of a scope.
class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvVar() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    void Set(const std::string& v) { setenv(name_, v.c_str(), 1); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DdeSocket, TheDefaultFolderIsOneOnlyThisUserCreates) {
    QTemporaryDir dir(QDir::tempPath() + "/kvdde-XXXXXX");
    const std::string runtime = dir.path().toStdString() + "/xdg", work = dir.path().toStdString() + "/work";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    EnvVar xdg("XDG_RUNTIME_DIR");
    // the runtime folder when it is ours and closed
    xdg.Set(runtime);
    EXPECT_EQ(DefaultSocketFolder(work), runtime + "/korvane");
    // one open to others is passed over: the work folder's own "run" (or the
    // system's runtime folder of this user, when there is one)
    chmod(runtime.c_str(), 0777);
    const std::string system = "/run/user/" + std::to_string(getuid());
    struct stat st {};
    const bool hasSystem = stat(system.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077) == 0;
    const std::string fallback = DefaultSocketFolder(work + "/");
    EXPECT_EQ(fallback, hasSystem ? system + "/korvane" : work + "/run");
    // never a folder in /tmp, which any user could have made first
    EXPECT_NE(DefaultSocketPath().rfind("/tmp/korvane", 0), 0u) << DefaultSocketPath();
}

// A tiny service: items in a map, every poke publishes to the links.
class EchoService : public IDdeService {
public:
    TDdeServer* server = nullptr;
    std::map<std::string, std::string> items{{"A", "1"}, {"B", "2"}};
    std::atomic<int> pokes{0};
    int delayMs = 0;
    bool Open(uint32_t, const std::string&, const std::string& service, const std::string&) override {
        return service == "ncdde";
    }
    void Closed(uint32_t) override {}
    TDdeAnswer Request(uint32_t, const std::string& item) override {
        auto it = items.find(item);
        return it == items.end() ? TDdeAnswer{} : TDdeAnswer{true, it->second, delayMs};
    }
    TDdeAnswer Poke(uint32_t, const std::string& item, const std::string& value) override {
        ++pokes;
        if (item == "READONLY") return {};
        items[item] = value;
        for (const auto& l : server->Links())
            if (l.item == item) server->SendHotLink(l.conv, item, value);
        return {true, {}, 0};
    }
    TDdeAnswer Execute(uint32_t, const std::string& cmd) override { return {cmd == "GO", {}, 0}; }
    TDdeAnswer Advise(uint32_t, const std::string& item) override { return {items.count(item) != 0, {}, 0}; }
    bool Unadvise(uint32_t, const std::string&) override { return true; }
};

// Runs the service's server in a thread of its own with an event loop.
class ServerThread {
public:
    explicit ServerThread(const std::string& path) {
        std::promise<bool> ready;
        auto f = ready.get_future();
        thread_ = QThread::create([this, path, &ready] {
            service_.server = new TDdeServer(service_);
            std::string reason;
            const bool ok = service_.server->Listen(path, reason);
            ready.set_value(ok);
            if (ok) {
                QEventLoop loop;
                loop.exec();
            }
            delete service_.server;
        });
        thread_->start();
        ok_ = f.get();
    }
    ~ServerThread() {
        thread_->quit();
        thread_->wait();
        delete thread_;
    }
    bool ok() const { return ok_; }
    EchoService& service() { return service_; }
    // runs fn in the server's thread and waits for it
    void Run(std::function<void()> fn) {
        std::promise<void> done;
        auto* ctx = new QObject;
        ctx->moveToThread(thread_);
        QMetaObject::invokeMethod(ctx, [&] {
            fn();
            done.set_value();
        }, Qt::QueuedConnection);
        done.get_future().wait();
        ctx->deleteLater();
    }

private:
    QThread* thread_ = nullptr;
    EchoService service_;
    bool ok_ = false;
};

class DdeTransport : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        path_ = dir_.path().toStdString() + "/run/mmc.sock";
        server_ = std::make_unique<ServerThread>(path_);
        ASSERT_TRUE(server_->ok());
        client_.SetSocketPath(path_);
        client_.SetTimeout(kPatienceMs);  // tests of the time-out set their own
        std::string reason;
        ASSERT_TRUE(client_.Connect(reason)) << reason;
    }
    void Pump(int ms) { PumpUntil([] { return false; }, ms); }
    bool PumpUntil(const std::function<bool()>& cond, int ms = kPatienceMs) { return test::PumpUntil(cond, ms); }
    QTemporaryDir dir_{QDir::tempPath() + "/kvdde-XXXXXX"};
    std::string path_;
    std::unique_ptr<ServerThread> server_;
    TDdeClient client_;
};

TEST_F(DdeTransport, TransactionsAnswerSynchronously) {
    EXPECT_EQ(client_.OpenConversation("NcDde", "nope", "x"), 0u);
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_NE(conv, 0u);
    std::string v;
    std::vector<std::string> responses;
    client_.OnRequestResponse = [&](uint32_t, const std::string& item, const std::string& value) {
        responses.push_back(item + "=" + value);
    };
    EXPECT_TRUE(client_.Request(conv, "A", v));
    EXPECT_EQ(v, "1");
    EXPECT_FALSE(client_.Request(conv, "MISSING", v));
    EXPECT_EQ(responses, std::vector<std::string>{"A=1"});
    EXPECT_TRUE(client_.Poke(conv, "A", "5"));
    EXPECT_FALSE(client_.Poke(conv, "READONLY", "5"));
    EXPECT_TRUE(client_.Execute(conv, "GO"));
    EXPECT_FALSE(client_.Execute(conv, "STOP"));
    EXPECT_TRUE(client_.EndConversation(conv));
    EXPECT_FALSE(client_.Request(conv, "A", v));  // the handle is gone
}

TEST_F(DdeTransport, HotLinksArriveInOrderOutsideTransactions) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_TRUE(client_.StartAdvise(conv, "B", 3, false));
    EXPECT_FALSE(client_.StartAdvise(conv, "MISSING", 4, false));
    std::vector<std::string> got;
    bool inside = false;
    client_.OnHotLink = [&](uint32_t c, const std::string& item, int index, const std::string& value) {
        EXPECT_FALSE(inside) << "a hot link arrived inside a transaction";
        EXPECT_EQ(c, conv);
        EXPECT_EQ(index, 3);
        got.push_back(item + "=" + value);
    };
    for (int i = 1; i <= 5; ++i) {
        inside = true;
        ASSERT_TRUE(client_.Poke(conv, "B", std::to_string(i)));  // frames that come meanwhile wait
        inside = false;
        std::string v;
        ASSERT_TRUE(client_.Request(conv, "A", v));  // and come before its answer
    }
    PumpUntil([&] { return got.size() >= 5; });
    EXPECT_EQ(got, (std::vector<std::string>{"B=1", "B=2", "B=3", "B=4", "B=5"}));
    ASSERT_TRUE(client_.StopAdvise(conv, "B"));
    ASSERT_TRUE(client_.Poke(conv, "B", "9"));
    Pump(100);
    EXPECT_EQ(got.size(), 5u);
}

TEST_F(DdeTransport, AcknowledgedLinkHoldsChangesUntilTaken) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_TRUE(client_.StartAdvise(conv, "B", 1, true));
    std::vector<std::string> got;
    client_.OnHotLink = [&](uint32_t, const std::string&, int, const std::string& value) { got.push_back(value); };
    // three changes while the client does not read: the first is sent, the
    // later ones collapse into the newest
    for (const char* v : {"x", "y", "z"}) ASSERT_TRUE(client_.Poke(conv, "B", v));
    PumpUntil([&] { return got.size() >= 2; });
    Pump(300);  // and nothing more
    EXPECT_EQ(got, (std::vector<std::string>{"x", "z"}));
}

TEST_F(DdeTransport, SlowAnswerTimesOutAndIsDroppedLater) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    server_->Run([&] { server_->service().delayMs = 400; });
    client_.SetTimeout(100);
    std::string v;
    EXPECT_FALSE(client_.Request(conv, "A", v));
    server_->Run([&] { server_->service().delayMs = 0; });
    client_.SetTimeout(kPatienceMs);
    Pump(500);  // the late answer arrives and is dropped
    ASSERT_TRUE(client_.Request(conv, "B", v));
    EXPECT_EQ(v, "2");  // never the late answer of A
}

TEST_F(DdeTransport, ServerNoticeAndDroppedSocketReachTheClient) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_NE(conv, 0u);
    std::vector<std::string> notices;
    bool lost = false;
    client_.OnServerDisconnecting = [&](const std::string& s, const std::string& t) { notices.push_back(s + "/" + t); };
    client_.OnConnectionLost = [&] { lost = true; };
    server_->Run([&] { server_->service().server->DropClients(true); });
    PumpUntil([&] { return lost; });
    EXPECT_EQ(notices, std::vector<std::string>{"ncdde/NCU840D"});
    EXPECT_TRUE(lost);
    EXPECT_FALSE(client_.Connected());
    std::string v;
    EXPECT_FALSE(client_.Request(conv, "A", v));
    std::string reason;
    ASSERT_TRUE(client_.Connect(reason)) << reason;
    EXPECT_NE(client_.OpenConversation("NcDde", "ncdde", "NCU840D"), 0u);
}

// A control that floods: it opens conversations and advise links as asked,
// then answers a request only after it has sent `count` hot links of 1 MB,
// spread over `items` items, while the client waits for that answer.
class FloodingPeer {
public:
    FloodingPeer(const std::string& path, int count, int items) {
        listen_ = test::ListenAt(path);
        if (listen_ < 0) return;
        thread_ = std::thread([this, count, items] { Serve(count, items); });
    }
    ~FloodingPeer() {
        if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
        if (conn_ >= 0) ::shutdown(conn_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (conn_ >= 0) ::close(conn_);
        if (listen_ >= 0) ::close(listen_);
    }
    std::atomic<int> sent{0};

private:
    bool Write(const TFrame& f) {
        const std::string b = EncodeFrame(f);
        for (size_t at = 0; at < b.size();) {
            const ssize_t n = ::send(conn_, b.data() + at, b.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
        }
        return true;
    }
    void Serve(int count, int items) {
        conn_ = ::accept(listen_, nullptr, nullptr);
        if (conn_ < 0) return;
        TFrameReader reader;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
            if (n <= 0) return;
            reader.Feed(std::string_view(buf, size_t(n)));
            TFrame f;
            while (reader.Next(f)) {
                if (f.type == TFrameType::Request) {
                    const std::string big(kMaxFrame - 64, 'x');
                    for (int i = 0; i < count; ++i) {
                        if (!Write(TFrame{TFrameType::HotLink, 1, 0, 0, {"I" + std::to_string(i % items), big}}))
                            return;
                        ++sent;
                    }
                    Write(TFrame{TFrameType::HotLink, 1, 0, 0, {"I0", "last"}});
                }
                Write(TFrame{TFrameType::Reply, 1, f.txn, 1, {"ok"}});
            }
        }
    }
    int listen_ = -1, conn_ = -1;
    std::thread thread_;
};

struct FloodCase {
    const char* what;
    int count, items;
    bool dropped;  // else the request is answered and the newest value arrives
};

TEST(DdeFlood, APeerFloodingWhileARequestWaitsIsBoundedAndDropped) {
    App();
    const FloodCase cases[] = {
        // one item: each value supersedes the last, little is held
        {"40 MB on one item", 40, 1, false},
        // many items: the values cannot stand for each other; past the cap the peer goes
        {"40 MB on 20 items", 40, 20, true},
    };
    for (const FloodCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir(QDir::tempPath() + "/kvdde-XXXXXX");
        const std::string path = dir.path().toStdString() + "/run/mmc.sock";
        FloodingPeer peer(path, c.count, c.items);
        TDdeClient client;
        client.SetSocketPath(path);
        client.SetTimeout(kPatienceMs);  // the flood or the answer ends the wait
        std::string reason;
        ASSERT_TRUE(client.Connect(reason)) << reason;
        const uint32_t conv = client.OpenConversation("NcDde", "ncdde", "NCU840D");
        ASSERT_NE(conv, 0u);
        for (int i = 0; i < c.items; ++i) ASSERT_TRUE(client.StartAdvise(conv, "I" + std::to_string(i), i + 1, false));
        std::vector<std::string> got;
        client.OnHotLink = [&](uint32_t, const std::string& item, int, const std::string& v) {
            got.push_back(item + "=" + (v.size() > 10 ? "big" : v));
        };
        bool lost = false;
        client.OnConnectionLost = [&] { lost = true; };
        std::string v;
        const bool answered = client.Request(conv, "STATUS", v);
        EXPECT_LE(client.PeakHeldBytes(), kMaxHeldBytes);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (std::chrono::steady_clock::now() < end && !(c.dropped ? lost : !got.empty()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (c.dropped) {
            EXPECT_FALSE(answered);
            EXPECT_TRUE(lost);
            EXPECT_FALSE(client.Connected());
            EXPECT_NE(client.LossReason().find("8 MB"), std::string::npos) << client.LossReason();
            EXPECT_LT(peer.sent.load(), c.count) << "the client read on after the cap";
        } else {
            EXPECT_TRUE(answered);
            EXPECT_EQ(v, "ok");
            EXPECT_TRUE(client.Connected());
            EXPECT_LE(client.PeakHeldBytes(), 2 * size_t(kMaxFrame) + 4096);
            EXPECT_EQ(got, std::vector<std::string>{"I0=last"});
        }
        client.Disconnect();
    }
}

// A client on a peer of the given kind, connected, with one conversation open.
struct HostileLink {
    HostileLink(test::THostility kind, int answers, int dripMs, int timeoutMs)
        : dir(QDir::tempPath() + "/kvdde-XXXXXX"),
          path(dir.path().toStdString() + "/run/mmc.sock"),
          peer(path, kind, answers, dripMs) {
        App();
        client.SetSocketPath(path);
        client.SetTimeout(timeoutMs);
        std::string reason;
        if (peer.ok() && client.Connect(reason)) conv = client.OpenConversation("NcDde", "ncdde", "NCU840D");
    }
    QTemporaryDir dir;
    std::string path;
    test::THostilePeer peer;
    TDdeClient client;
    uint32_t conv = 0;
};

// While a transaction waits, the program's events run, and a transaction they
// start is refused; a peer that stops in the middle of its answer loses the
// link when the time-out passes, with the reason.
TEST(DdeHostile, EventsRunWhileATransactionWaitsAndAStallLosesTheLink) {
    {
        // the events run as long as the wait lasts: it is cut short after ten
        // ticks, so no time-out decides how many there are
        HostileLink l(test::THostility::Stall, 1, 0, kPatienceMs);
        ASSERT_NE(l.conv, 0u);
        int ticks = 0;
        bool refused = false;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            std::string v;
            try {
                l.client.Request(l.conv, "B", v);
            } catch (const EDdeBusy&) {
                refused = true;
            }
            if (ticks == 10) l.client.Hurry(0);
        });
        tick.start();
        std::string v;
        EXPECT_FALSE(l.client.Request(l.conv, "A", v));
        tick.stop();
        EXPECT_GE(ticks, 10);
        EXPECT_TRUE(refused);
        EXPECT_FALSE(l.client.Connected());
    }
    HostileLink l(test::THostility::Stall, 1, 0, kPatienceMs);
    ASSERT_NE(l.conv, 0u);
    l.client.SetTimeout(600);  // for the stalled answer alone
    std::string v;
    EXPECT_FALSE(l.client.Request(l.conv, "A", v));
    EXPECT_FALSE(l.client.Connected());
    EXPECT_NE(l.client.LossReason().find("did not answer a request of A within 600 ms"), std::string::npos)
        << l.client.LossReason();
    EXPECT_NE(l.client.LossReason().find("middle of the answer"), std::string::npos) << l.client.LossReason();
}

// A run of transactions has a bound as a whole: a peer whose every answer
// comes just inside the time-out cannot stretch it.
TEST(DdeHostile, ARunOfTransactionsEndsAtItsBound) {
    HostileLink l(test::THostility::Drip, 0, 300, 2000);
    ASSERT_NE(l.conv, 0u);
    l.client.BeginRun(1000, "the test run");
    int answers = 0;
    std::string v;
    while (answers < 20 && l.client.Request(l.conv, "A", v)) ++answers;
    l.client.EndRun();
    EXPECT_LE(answers, 4);
    EXPECT_FALSE(l.client.Connected());
    EXPECT_NE(l.client.LossReason().find("did not complete the test run within 1000 ms"), std::string::npos)
        << l.client.LossReason();
}

// With the setting, a transaction that times out loses the link, and the
// late answer never reaches a later connection.
TEST_F(DdeTransport, ATimeOutLosesTheLinkWhenSoSet) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_NE(conv, 0u);
    server_->Run([&] { server_->service().delayMs = 400; });
    client_.SetTimeout(100);
    client_.SetLoseOnTimeout(true);
    std::string v;
    EXPECT_FALSE(client_.Request(conv, "A", v));
    EXPECT_FALSE(client_.Connected());
    EXPECT_NE(client_.LossReason().find("did not answer a request of A within 100 ms"), std::string::npos)
        << client_.LossReason();
    EXPECT_EQ(client_.LossReason().find("middle"), std::string::npos) << client_.LossReason();
}

// A transaction that an event of the link starts (a hot link whose handler
// pokes) gets the answer the control sent at once: the wait does not hang on
// a signal the socket does not give again while its own signal runs. A net
// far above any answer's time cuts a wait that hangs.
TEST_F(DdeTransport, ATransactionAnEventStartsTakesItsAnswerAtOnce) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(client_.StartAdvise(conv, "B", 1, false));
    client_.SetLoseOnTimeout(true);
    bool poked = false, done = false, cut = false;
    QTimer net;
    net.setSingleShot(true);
    QObject::connect(&net, &QTimer::timeout, [&] {
        cut = true;
        client_.Hurry(0);
    });
    client_.OnHotLink = [&](uint32_t, const std::string&, int, const std::string&) {
        if (done) return;
        net.start(kPatienceMs / 4);
        poked = client_.Poke(conv, "A", "7");
        net.stop();
        done = true;
    };
    server_->Run([&] { server_->service().server->SendHotLink(conv, "B", "x"); });
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_TRUE(poked);
    EXPECT_FALSE(cut) << "the poke's answer was taken only when its wait was cut";
    EXPECT_TRUE(client_.Connected()) << client_.LossReason();
}

// A request's answer reaches the owner after the hot links that came before
// it, so a value the control sent earlier never follows a newer one.
TEST_F(DdeTransport, ARequestsAnswerFollowsTheHotLinksBeforeIt) {
    const uint32_t conv = client_.OpenConversation("NcDde", "ncdde", "NCU840D");
    ASSERT_TRUE(client_.StartAdvise(conv, "B", 3, false));
    std::vector<std::string> got;
    client_.OnHotLink = [&](uint32_t, const std::string& item, int, const std::string& value) {
        got.push_back(item + "=" + value);
    };
    client_.OnRequestResponse = [&](uint32_t, const std::string& item, const std::string& value) {
        got.push_back(item + "=" + value);
    };
    // the pokes' hot links wait in the client while the transactions wait;
    // they come before the request's answer
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(client_.Poke(conv, "B", std::to_string(i)));
    std::string v;
    ASSERT_TRUE(client_.Request(conv, "B", v));
    PumpUntil([&] { return got.size() >= 4; });
    EXPECT_EQ(got, (std::vector<std::string>{"B=1", "B=2", "B=3", "B=3"}));
}

TEST(DdeFrameInbox, KeepsOrderAndCoalescesOnlyUnderPressure) {
    TFrameInbox inbox(4000, 1000);
    auto hot = [](const char* item, const std::string& v) { return TFrame{TFrameType::HotLink, 1, 0, 0, {item, v}}; };
    // little held: every value stays, in order
    for (const char* v : {"1", "2", "3"}) ASSERT_TRUE(inbox.Push(hot("A", v)));
    EXPECT_EQ(inbox.Count(), 3u);
    // past the coalescing mark a newer value of A takes the place of the older ones
    ASSERT_TRUE(inbox.Push(hot("B", std::string(900, 'b'))));
    ASSERT_TRUE(inbox.Push(hot("A", "4")));
    ASSERT_TRUE(inbox.Push(TFrame{TFrameType::Error, 0, 0, 7, {"e"}}));
    std::vector<std::string> order;
    TFrame f;
    while (inbox.Pop(f)) order.push_back(f.type == TFrameType::Error ? "error" : f.S(0) + f.S(1).substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"A1", "A2", "Bb", "A4", "error"}));
    EXPECT_EQ(inbox.Bytes(), 0u);
    // what does not fit under the cap is refused and the count stays right
    ASSERT_TRUE(inbox.Push(hot("C", std::string(3000, 'c'))));
    EXPECT_FALSE(inbox.Push(hot("D", std::string(3000, 'd'))));
    EXPECT_EQ(inbox.Count(), 1u);
    EXPECT_LE(inbox.Bytes(), 4000u);
}

}  // namespace
}  // namespace kv::dde
