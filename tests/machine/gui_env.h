// The GUI application object the tests that paint or run timers need, made
// once on first use (offscreen under CTest).
#pragma once

#include <QGuiApplication>

namespace kv::test {

inline void EnsureGuiApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "machine_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace kv::test
