/*
 * Counts nested busy-cursor requests and touches Qt's override cursor only when the count leaves
 * zero or comes back to it. Begin and End both ignore calls from other threads, while
 * HourGlassCount reads the atomic count from any thread.
 */
#include "foundation/hourglass.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace kv {

static std::atomic<int> g_HourGlass{0};
static std::mutex g_MainMutex;
static std::thread::id g_MainThread;
static bool g_MainThreadSet = false;

void SetMainThread() {
    std::lock_guard<std::mutex> lock(g_MainMutex);
    g_MainThread = std::this_thread::get_id();
    g_MainThreadSet = true;
}

static bool OnMainThread() {
    // Once an application object exists its thread decides, whatever SetMainThread recorded.
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
    std::lock_guard<std::mutex> lock(g_MainMutex);
    if (!g_MainThreadSet) {
        g_MainThread = std::this_thread::get_id();
        g_MainThreadSet = true;
    }
    return g_MainThread == std::this_thread::get_id();
}

static bool HasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

void BeginHourGlass(bool busy) {
    if (!OnMainThread()) return;
    if (g_HourGlass++ == 0 && HasGui())
        QGuiApplication::setOverrideCursor(QCursor(busy ? Qt::BusyCursor : Qt::WaitCursor));
}

void EndHourGlass() {
    // The zero test keeps an unmatched End from driving the count below zero and upsetting later
    // nesting.
    if (!OnMainThread() || g_HourGlass == 0) return;
    if (g_HourGlass-- == 1 && HasGui()) QGuiApplication::restoreOverrideCursor();
}

int HourGlassCount() { return g_HourGlass; }

}  // namespace kv
