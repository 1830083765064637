/*
 * Reads the monotonic clock as whole milliseconds, dropping any smaller part.
 */
#include "foundation/steadyms.h"

#include <chrono>

namespace kv {

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace kv
