/*
 * Pins the nesting count behind the wait cursor: begins and ends on the main thread move it, those
 * of another thread leave it alone. With a GUI running, the override cursor comes with the first
 * begin and goes with the last end.
 */
#include "foundation/hourglass.h"

#include <gtest/gtest.h>

#include <thread>

#include <QCursor>
#include <QGuiApplication>

using namespace kv;

TEST(HourGlass, HourGlassNestsOnTheMainThreadOnly) {
    SetMainThread();
    BeginHourGlass();
    BeginHourGlass();
    EndHourGlass();
    EXPECT_EQ(HourGlassCount(), 1);
    // Two begins without an end: if they counted, the check after the join would read 3.
    std::thread([] {
        BeginHourGlass();
        BeginHourGlass();
    }).join();
    EXPECT_EQ(HourGlassCount(), 1);
    EndHourGlass();
    EndHourGlass();  // unbalanced end is ignored
    EXPECT_EQ(HourGlassCount(), 0);
}

TEST(HourGlass, HourGlassShowsTheWaitCursorWithAGui) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "foundation_tests";
    char* argv[] = {name, nullptr};
    {
        QGuiApplication app(argc, argv);
        BeginHourGlass();
        BeginHourGlass();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EndHourGlass();
        EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
        EndHourGlass();
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(HourGlassCount(), 0);
    }
}
