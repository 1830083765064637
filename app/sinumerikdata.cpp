/*
 * Turns activations of the application into requests to the control link. Activate is reached when
 * Qt reports the application active, or after the main window's Show event if no activation has
 * come by then. The window that last had the focus is remembered, and both re-activation and the
 * return from minimised use it to choose what to raise.
 */
#include "app/sinumerikdata.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "formkit/maxform.h"
#include "foundation/global.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "foundation/sysutils.h"

namespace kv {

TSinumerikDataModule::TSinumerikDataModule(QWidget* mainWindow) : main_(mainWindow) {
    setObjectName("SinumerikDataModule");
    if (!mainWindow) throw Exception("SinumerikDataModule darf erst nach MainForm erzeugt werden!");
    mainWindow->installEventFilter(this);
    if (HasRegie) {
        mainWindow->setWindowTitle(QStringLiteral("Korvane 32"));
        MakeMaximised(mainWindow);
    }
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        Activate();
        if (HasRegie && lastActive_ && lastActive_->isVisible()) {
            lastActive_->raise();
            lastActive_->activateWindow();
        }
    });
    // now is null when the focus leaves the application, so the last window stays known until the
    // operator returns.
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window()) lastActive_ = now->window();
    });
}

TSinumerikDataModule::~TSinumerikDataModule() {
    if (main_) main_->removeEventFilter(this);
}

void TSinumerikDataModule::RestoreFromMinimised() {
    if (!main_ || !main_->isMinimized()) return;
    // Swaps only the minimised bit for the maximised one; other state bits stay.
    main_->setWindowState((main_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    main_->show();
    // A window deleted meanwhile reads as null here; then, or when it is hidden, the main window
    // comes forward.
    QWidget* front = lastActive_ && lastActive_->isVisible() ? lastActive_.data() : main_.data();
    front->raise();
    front->activateWindow();
}

void TSinumerikDataModule::Activate() {
    ++activations_;
    Guarded("Activate", true, [] { DdeManager()->SetActive(true); });
}

bool TSinumerikDataModule::eventFilter(QObject* watched, QEvent* event) {
    // without a window manager there may be no activation: the main window
    // being shown counts as the first one
    if (watched == main_ && event->type() == QEvent::Show && activations_ == 0)
        QTimer::singleShot(0, this, [this] {
            // Asked again because a real activation may arrive between the Show event and this
            // deferred call.
            if (activations_ == 0) Activate();
        });
    // in HMI mode the program does not stay minimised
    if (HasRegie && watched == main_ && event->type() == QEvent::WindowStateChange && main_->isMinimized())
        QTimer::singleShot(0, this, [this] { RestoreFromMinimised(); });
    return QObject::eventFilter(watched, event);
}

}  // namespace kv
