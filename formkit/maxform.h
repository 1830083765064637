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

// The screen's available geometry and the maximised state. A form that is
// maximised already keeps its geometry: the platform or the window manager
// holds it there, and a geometry set again would be taken for the client area
// alone and push the frame off the screen.
void FillAvailableArea(QWidget* form);

// Border icons off, then FillAvailableArea.
void MakeMaximised(QWidget* form);

// The form's centre on the centre of its screen's available area; a window
// manager's frame, once there is one, is centred with it.
void CentreOnScreen(QWidget* form);

}  // namespace kv
