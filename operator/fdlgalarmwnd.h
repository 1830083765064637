// The dialog-alarm window: one window that stays on top and shows the text of
// the control's dialog alarm, created on first use.
#pragma once

#include <string>

#include "operator/fmessagewnd.h"

namespace kv {

class TDialogAlarmWindow : public TTextPopupWindow {
public:
    TDialogAlarmWindow();
};

// An empty text closes the window.
void ShowDialogAlarm(const std::string& text);
TDialogAlarmWindow* DialogAlarmWindow();
void FreeDialogAlarmWindow();

}  // namespace kv
