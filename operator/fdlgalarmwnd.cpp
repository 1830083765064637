/*
 * Holds the program's one dialog-alarm window, which the first ShowDialogAlarm call builds, later
 * calls reuse and FreeDialogAlarmWindow destroys.
 */
#include "operator/fdlgalarmwnd.h"

#include <memory>

namespace kv {

namespace {
std::unique_ptr<TDialogAlarmWindow> g_DialogAlarmWindow;
}

TDialogAlarmWindow::TDialogAlarmWindow() : TTextPopupWindow(QString::fromUtf8("Alarm")) {}

void ShowDialogAlarm(const std::string& text) {
    if (!g_DialogAlarmWindow) g_DialogAlarmWindow = std::make_unique<TDialogAlarmWindow>();
    g_DialogAlarmWindow->ShowText(text);
}

// Null until the first ShowDialogAlarm and again after FreeDialogAlarmWindow.
TDialogAlarmWindow* DialogAlarmWindow() { return g_DialogAlarmWindow.get(); }

void FreeDialogAlarmWindow() { g_DialogAlarmWindow.reset(); }

}  // namespace kv
