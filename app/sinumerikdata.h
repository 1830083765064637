// The control-station data module: the first activation of the application
// (the main window shown) makes the control link connect, and every later
// activation asks again (nothing while connected). In HMI mode it brings the
// operator window that was active last to the front when the program is
// activated again, names the main window "Korvane 32", maximises it and does
// not let it stay minimised.
#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace kv {

class TSinumerikDataModule : public QObject {
public:
    // Raises when no main window exists yet: it is created after the job list.
    explicit TSinumerikDataModule(QWidget* mainWindow);
    ~TSinumerikDataModule() override;

    // Asks the control interface to become active.
    void Activate();
    // HMI mode: a minimised main window comes back, with the form active last in front.
    void RestoreFromMinimised();
    int Activations() const { return activations_; }
    QWidget* LastActiveForm() const { return lastActive_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> main_;
    QPointer<QWidget> lastActive_;
    int activations_ = 0;
};

}  // namespace kv
