// A Qt GUI application for the item tests that paint or read fonts: made once,
// offscreen unless the caller chose a platform.
#pragma once

#include <QGuiApplication>

#include <cstdlib>

namespace kv::test {

inline bool EnsureGuiApp() {
    if (!QCoreApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "items_tests";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace kv::test
