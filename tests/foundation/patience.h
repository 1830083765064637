// How long a test waits for what it expects.
#pragma once

namespace kv::test {

// How long a wait for what a test expects may last before it counts as never:
// a net for a program that hangs, far above what a busy machine needs; the
// waits end as soon as their condition holds.
constexpr int kPatienceMs = 60000;

}  // namespace kv::test
