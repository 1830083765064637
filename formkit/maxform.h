// Operator windows open maximised without border icons. A kiosk X session has
// no window manager to honour the maximised state, so the form takes the
// available geometry of its screen itself; with a window manager the state
// keeps it there.
#pragma once

#include <QRect>

class QWidget;

namespace kv {

// The available geometry of the screen the form is on (the primary screen
// before it has one); empty without any screen.
QRect AvailableScreenRect(const QWidget* form);

// No minimise, maximise or close button; the window type (window, dialog,
// tool window) stays.
void RemoveBorderIcons(QWidget* form);

// Border icons off, the screen's available geometry, the maximised state.
void MakeMaximised(QWidget* form);

// The form's centre on the centre of its screen's available area; a window
// manager's frame, once there is one, is centred with it.
void CentreOnScreen(QWidget* form);

}  // namespace kv
