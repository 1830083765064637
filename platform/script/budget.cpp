#include "platform/script/budget.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>

#include "platform/script/scripterror.h"

namespace kv {

namespace {

// Room kept below the deepest script frame for the native routines a script
// calls and for unwinding; never more than a quarter of a small stack.
constexpr uintptr_t kStackReserve = 256u << 10;

// A single allocation of this size checks the clock: a loop that builds large
// strings takes long in few steps.
constexpr int64_t kLargeAllocation = 64 << 10;

uintptr_t ComputeStackFloor() {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
    }
    if (!addr || size == 0) return 1;  // unknown: only the engine's own stack budget applies
    uintptr_t low = reinterpret_cast<uintptr_t>(addr);
    return low + std::min<uintptr_t>(kStackReserve, size / 4);
}

}  // namespace

thread_local constinit uintptr_t g_scriptStackFloor = 0;
thread_local constinit ScriptRunBudget g_scriptBudget;

uintptr_t ScriptFindStackFloor() {
    g_scriptStackFloor = ComputeStackFloor();
    return g_scriptStackFloor;
}

void ScriptStackLimit() { throw EScriptError(ScriptErrorKind::Limit, "Stack limit exceeded"); }

int64_t ScriptNowMillis() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void ScriptCheckDeadline() {
    if (g_scriptBudget.deadline != INT64_MAX && ScriptNowMillis() >= g_scriptBudget.deadline)
        throw EScriptError(ScriptErrorKind::Limit, "Time limit exceeded");
}

void ScriptCharge(int64_t bytes) {
    ScriptRunBudget& b = g_scriptBudget;
    if (bytes >= kLargeAllocation) ScriptCheckDeadline();
    if (bytes > 0 && b.heapBytes + bytes > b.heapLimit)
        throw EScriptError(ScriptErrorKind::Limit, "Memory limit exceeded");
    b.heapBytes += bytes;
}

}  // namespace kv
