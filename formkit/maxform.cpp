/*
 * Places forms against the available geometry of their screen. MakeMaximised changes the window
 * flags before it sets geometry and state, because new flags can rebuild the native window and
 * lose what was set on the old one.
 */
#include "formkit/maxform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kv {

QRect AvailableScreenRect(const QWidget* form) {
    QScreen* screen = form ? form->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void RemoveBorderIcons(QWidget* form) {
    if (!form) return;
    const Qt::WindowFlags type = form->windowFlags() & Qt::WindowType_Mask;
    const bool visible = form->isVisible();
    form->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // changing the flags hides a shown window
    if (visible) form->show();
}

void FillAvailableArea(QWidget* form) {
    if (!form) return;
    if (!form->isMaximized()) {
        const QRect r = AvailableScreenRect(form);
        if (!r.isEmpty()) form->setGeometry(r);
    }
    // Minimised and fullscreen would combine with maximised, so both bits are cleared first; other
    // bits, such as the active one, stay as they are.
    form->setWindowState((form->windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
}

void MakeMaximised(QWidget* form) {
    if (!form) return;
    RemoveBorderIcons(form);
    FillAvailableArea(form);
}

void CentreOnScreen(QWidget* form) {
    if (!form) return;
    const QRect area = AvailableScreenRect(form);
    if (area.isEmpty()) return;
    QRect r = form->frameGeometry();
    r.moveCenter(area.center());
    form->move(r.topLeft());
}

}  // namespace kv
