/*
 * Sends a TScopeExit through the four pairings of a body and a closer that may each throw, and
 * checks that the closer ran and which message got out.
 */
#include "foundation/scopeexit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace kv {
namespace {

// What leaves a scope whose body and close may each raise.
struct TScopeCase {
    const char* Name;
    bool BodyRaises;
    bool CloseRaises;
    const char* Arrives;  // the message that leaves the scope; empty for none
};

class ScopeExit : public testing::TestWithParam<TScopeCase> {};

TEST_P(ScopeExit, ClosesOnEveryWayOutAndTheFirstErrorArrives) {
    const TScopeCase& c = GetParam();
    bool closed = false;
    std::string arrived;
    try {
        // The guard stands inside the try block, so its closer runs before the handler is entered
        // and what it throws can be caught below.
        TScopeExit close([&] {
            closed = true;
            // In the BothRaise row this throws while "body" is already unwinding; "body" must
            // still arrive, so "close" may not leave the guard then.
            if (c.CloseRaises) throw std::runtime_error("close");
        });
        if (c.BodyRaises) throw std::runtime_error("body");
    } catch (const std::runtime_error& e) {
        arrived = e.what();
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(arrived, c.Arrives);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScopeExit,
                         testing::Values(TScopeCase{"Normal", false, false, ""},
                                         TScopeCase{"BodyRaises", true, false, "body"},
                                         TScopeCase{"CloseRaises", false, true, "close"},
                                         TScopeCase{"BothRaise", true, true, "body"}),
                         [](const testing::TestParamInfo<TScopeCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace kv
