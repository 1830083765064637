// Milliseconds of a clock that only goes forward, for waits and durations within
// one run; it does not follow a change of the system's clock.
#pragma once

#include <cstdint>

namespace kv {

int64_t SteadyMs();

}  // namespace kv
