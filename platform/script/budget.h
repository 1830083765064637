// What one run may use besides its steps: the C++ stack of the thread it
// runs on, wall-clock time and the memory of its strings and arrays.
// Internal to the engine; the limits come from ScriptLimits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kv {

// Lowest stack address recursion may reach on this thread: the real end of
// the thread's stack plus a reserve for native code called from a script.
extern thread_local constinit uintptr_t g_scriptStackFloor;  // 0 until first asked
uintptr_t ScriptFindStackFloor();
inline uintptr_t ScriptStackFloor() { return g_scriptStackFloor ? g_scriptStackFloor : ScriptFindStackFloor(); }

inline uintptr_t ScriptFrameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// Raises a Limit error when the caller's frame lies below `floor`.
void ScriptStackLimit();
inline void ScriptCheckStack(uintptr_t floor) {
    if (ScriptFrameAddress() < floor) ScriptStackLimit();
}

// Monotonic milliseconds (coarse: a few milliseconds' resolution is enough for a deadline).
int64_t ScriptNowMillis();

// Time and memory of the runs on this thread. Nested runs share them: a run
// started inside another gets at most what its caller has left.
struct ScriptRunBudget {
    int64_t heapBytes = 0;              // bytes held by strings and arrays made on this thread
    int64_t heapLimit = INT64_MAX;      // heapBytes may not grow past this
    int64_t deadline = INT64_MAX;       // ScriptNowMillis() at which the run stops
};
extern thread_local constinit ScriptRunBudget g_scriptBudget;
inline ScriptRunBudget& ScriptBudget() { return g_scriptBudget; }

// Raises a Limit error when the deadline has passed.
void ScriptCheckDeadline();

// Books `bytes` more (or fewer) for a string or an array; raises a Limit
// error, booking nothing, when that would pass the limit. A large amount also
// checks the deadline, since making it took time.
void ScriptCharge(int64_t bytes);
inline void ScriptRelease(int64_t bytes) { g_scriptBudget.heapBytes -= bytes; }

}  // namespace kv
