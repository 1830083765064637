#include "app/sinumerikdata.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "foundation/global.h"
#include "foundation/kv_common.h"
#include "foundation/sysutils.h"
#include "operator/opguard.h"

namespace kv {

TSinumerikDataModule::TSinumerikDataModule(QWidget* mainWindow) : main_(mainWindow) {
    setObjectName("SinumerikDataModule");
    if (!mainWindow) throw Exception("the control-station data module needs a main window");
    mainWindow->installEventFilter(this);
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        Activate();
        if (HasRegie && lastActive_ && lastActive_->isVisible()) {
            lastActive_->raise();
            lastActive_->activateWindow();
        }
    });
    QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window()) lastActive_ = now->window();
    });
}

TSinumerikDataModule::~TSinumerikDataModule() {
    if (main_) main_->removeEventFilter(this);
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
            if (activations_ == 0) Activate();
        });
    return QObject::eventFilter(watched, event);
}

}  // namespace kv
