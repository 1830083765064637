// Hot links against a control that sends only what changes: a change read in
// one piece with an answer reaches the owner with nothing more coming, and
// through random runs of advises, pokes, changes, drops and returns every
// advised item's value comes in once the link is up.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dde/ddeclient.h"
#include "tests/foundation/patience.h"
#include "tests/foundation/seeded.h"
#include "tests/platform/dde/quietcontrol.h"

namespace kv::dde {
namespace {

using kv::test::kPatienceMs;
using TWith = test::TQuietControl::TWith;

void EnsureApp() {
    static int argc = 1;
    static char name[] = "dde_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

using test::PumpUntil;

// A client on the quiet control: what reached its owner, in order, and
// whether the link was lost.
class QuietLink : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_TRUE(control.ok());
        client.SetSocketPath(path);
        client.SetTimeout(kPatienceMs);
        client.OnHotLink = [this](uint32_t, const std::string& item, int, const std::string& v) {
            got.push_back("hot " + item + "=" + v);
            seen[item] = v;
        };
        client.OnRequestResponse = [this](uint32_t, const std::string& item, const std::string& v) {
            got.push_back("answer " + item + "=" + v);
            seen[item] = v;
        };
        client.OnConnectionLost = [this] { lost = true; };
    }
    // Connects and opens the conversation.
    uint32_t Open() {
        std::string reason;
        lost = false;
        if (!client.Connect(reason)) {
            ADD_FAILURE() << reason;
            return 0;
        }
        return client.OpenConversation("NcDde", "ncdde", "NCU840D");
    }
    QTemporaryDir dir{QDir::tempPath() + "/kvdde-XXXXXX"};
    std::string path = dir.path().toStdString() + "/run/mmc.sock";
    test::TQuietControl control{path};
    TDdeClient client;
    std::vector<std::string> got;
    std::map<std::string, std::string> seen;
    bool lost = false;
};

// A change the control sends just after an answer, read by the client in the
// same piece as the answer (a client slow to be scheduled), reaches the owner
// although the control sends nothing more: it holds the change until the
// station acts on it.
TEST_F(QuietLink, AChangeReadWithAnAnswerReachesTheOwnerWithNothingMoreComing) {
    const uint32_t conv = Open();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(client.StartAdvise(conv, "STATUS", 1, false));
    struct Case {
        const char* what;
        std::function<bool()> transact;
        std::vector<std::string> expected;  // what the owner hears, in order
    };
    std::string v;
    const Case cases[] = {
        {"a poke", [&] { return client.Poke(conv, "TABLE", "1"); }, {"hot STATUS=1"}},
        {"an execute", [&] { return client.Execute(conv, "GO"); }, {"hot STATUS=2"}},
        // the answer came first, so it reaches the owner first
        {"a request", [&] { return client.Request(conv, "TABLE", v); }, {"answer TABLE=1", "hot STATUS=3"}},
        {"the start of another link", [&] { return client.StartAdvise(conv, "OTHER", 2, false); }, {"hot STATUS=4"}},
        {"the stop of another link", [&] { return client.StopAdvise(conv, "OTHER"); }, {"hot STATUS=5"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        got.clear();
        control.Change("STATUS", std::to_string(++n), TWith::AfterAnswer);
        ASSERT_TRUE(c.transact());
        ASSERT_TRUE(PumpUntil([&] { return got.size() >= c.expected.size(); }))
            << "the change read with the answer never reached the owner";
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_TRUE(client.Connected()) << client.LossReason();
}

// The same after a drop and a return: the return's advises and requests are
// answered, and the change that comes with the last answer is not lost.
TEST_F(QuietLink, AChangeReadWithTheReturnsLastAnswerReachesTheOwner) {
    uint32_t conv = Open();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(client.StartAdvise(conv, "STATUS", 1, false));
    control.Drop(false);
    ASSERT_TRUE(PumpUntil([&] { return lost; }));
    conv = Open();
    ASSERT_NE(conv, 0u);
    ASSERT_TRUE(client.StartAdvise(conv, "STATUS", 1, false));
    std::string v;
    ASSERT_TRUE(client.Request(conv, "STATUS", v));
    got.clear();
    control.Change("STATUS", "held", TWith::AfterAnswer);
    ASSERT_TRUE(client.Poke(conv, "TABLE", "1"));
    EXPECT_TRUE(PumpUntil([&] { return !got.empty(); })) << "the change after the return never reached the owner";
    EXPECT_EQ(got, std::vector<std::string>{"hot STATUS=held"});
}

// Random runs of steps; after each, with the link up, every advised item's
// value as the control holds it reaches the owner (by a hot link, or by the
// request the return makes). KV_DDE_SEED sets the seed, KV_DDE_STEPS the
// steps, KV_DDE_MINUTES a time to run for.
class QuietLinkGenerator : public QuietLink {
protected:
    const std::vector<std::string> items{"A", "B", "C", "D"};
    std::set<std::string> advised;
    uint32_t conv = 0;
    int value = 0;
    int drops = 0;

    std::string Item(kv::test::TSeededUniform& random) { return items[size_t(random.Int(0, int64_t(items.size()) - 1))]; }
    std::string NewValue() { return "v" + std::to_string(++value); }

    // Back after a drop: the conversation again, its links, their values.
    void Return() {
        ASSERT_TRUE(PumpUntil([&] { return lost; })) << "the drop was never noticed";
        ++drops;
        conv = Open();
        ASSERT_NE(conv, 0u);
        for (const std::string& item : advised) ASSERT_TRUE(client.StartAdvise(conv, item, 1, false)) << item;
        std::string v;
        for (const std::string& item : advised) ASSERT_TRUE(client.Request(conv, item, v)) << item;
    }
    void Check(const std::string& step) {
        for (const std::string& item : advised) {
            const std::string want = control.Value(item);
            EXPECT_TRUE(PumpUntil([&] { return seen[item] == want; }))
                << "after " << step << ": " << item << " reads " << seen[item] << ", the control holds " << want;
        }
    }
    // One step; its name for the messages.
    std::string Step(kv::test::TSeededUniform& random) {
        const std::string item = Item(random);
        std::string v;
        switch (random.Int(0, 6)) {
        case 0:
            if (advised.count(item)) {
                EXPECT_TRUE(client.StopAdvise(conv, item));
                advised.erase(item);
                seen.erase(item);
                return "stop of " + item;
            }
            EXPECT_TRUE(client.StartAdvise(conv, item, 1, false));
            advised.insert(item);
            EXPECT_TRUE(client.Request(conv, item, v));
            return "advise of " + item;
        case 1: {
            const std::string nv = NewValue();
            EXPECT_TRUE(client.Poke(conv, item, nv));
            return "poke of " + item + "=" + nv;
        }
        case 2: {
            const std::string nv = NewValue();
            control.Change(item, nv, TWith::Alone);
            return "change of " + item + "=" + nv;
        }
        case 3:
        case 4: {
            // a change read with an answer, before or after it
            const TWith with = random.Chance(0.5) ? TWith::BeforeAnswer : TWith::AfterAnswer;
            const std::string nv = NewValue(), other = Item(random);
            control.Change(item, nv, with);
            const bool request = random.Chance(0.5);
            EXPECT_TRUE(request ? client.Request(conv, other, v) : client.Execute(conv, "GO"));
            return std::string("change of ") + item + "=" + nv + (with == TWith::BeforeAnswer ? " before" : " after") +
                   " the answer to " + (request ? "a request of " + other : "an execute");
        }
        case 5: {
            // changes while the link is down reach the owner by the return's requests
            lost = false;
            control.Drop(false);
            control.Change(item, NewValue(), TWith::Alone);
            Return();
            return "drop and return";
        }
        default: {
            lost = false;
            control.Drop(true);
            EXPECT_FALSE(client.Poke(conv, item, NewValue()));
            Return();
            return "drop in place of an answer, and return";
        }
        }
    }
};

TEST_F(QuietLinkGenerator, EveryAdvisedChangeComesInWhileTheLinkIsUp) {
    const uint64_t seed = uint64_t(kv::test::EnvInt("KV_DDE_SEED", int(std::time(nullptr) % 100000)));
    const int steps = kv::test::EnvInt("KV_DDE_STEPS", 200);
    const int minutes = kv::test::EnvInt("KV_DDE_MINUTES", 0);
    std::printf("link generator: seed %llu (KV_DDE_SEED)\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    kv::test::TSeededUniform random{seed};
    conv = Open();
    ASSERT_NE(conv, 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);
    int done = 0;
    for (; done < steps || std::chrono::steady_clock::now() < until; ++done) {
        const std::string step = Step(random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(done) + ": " + step);
        if (HasFatalFailure()) break;
        Check(step);
        if (HasFailure()) break;
    }
    std::printf("link generator: %d steps, %d drops, seed %llu\n", done, drops, static_cast<unsigned long long>(seed));
}

}  // namespace
}  // namespace kv::dde
