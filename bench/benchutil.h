// Small helpers the benchmarks share.
#pragma once

#include <QApplication>

#include <time.h>

namespace kv::bench {

// The application the widgets and timers need, made once, off screen.
inline void EnsureApp() {
    static int argc = 1;
    static char name[] = "kv_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

// This thread's processor time in milliseconds, the kernel's share included:
// the other processes of a busy machine count less in it than in the time passed.
inline double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace kv::bench
