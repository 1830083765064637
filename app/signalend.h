// A terminating signal (SIGTERM, SIGINT, SIGHUP) is the system asking the
// station to end. It closes the main window as the operator would, so a
// running table or an unsaved panel is asked about first, and the close shows
// no other box. But the station ends within a bounded time whatever is open:
// a signal while a modal box is open, or a box still open cAnswerMs after the
// signal, ends it at once. Then the open boxes are closed unanswered, no new
// box is shown (messages go to the error log and the terminal), and the
// shutdown after the message loop saves what it can.
#pragma once

#include <QObject>
#include <QPointer>

class QSocketNotifier;
class QTimer;
class QWidget;

namespace kv {

// Takes the terminating signals for the rest of the process: each is counted
// and wakes the one TSignalEnd. The program calls it first thing, so that a
// signal while it starts (the start-up pause, the parts being created) or
// during its shutdown ends it cleanly too.
void CatchEndSignals();
// How many terminating signals came since they were caught.
int EndSignals();
// Waits ms milliseconds without an event loop; false as soon as a terminating
// signal came after the count `since` (EndSignals before the wait).
bool WaitWithoutEndSignal(int ms, int since);

class TSignalEnd : public QObject {
public:
    // Takes the signals; one object at a time. Without a main window (the
    // station is still being made), a signal ends the station at once.
    explicit TSignalEnd(QWidget* mainWindow);
    // Gives the signals their default actions again, unless CatchEndSignals
    // took them for the whole process.
    ~TSignalEnd() override;

    void SetMainWindow(QWidget* mainWindow) { main_ = mainWindow; }

    // After the message loop: once a signal came, the shutdown shows no box;
    // a signal during the shutdown ends it without boxes too.
    void LoopEnded();
    bool Signalled() const { return signalled_; }
    // The station ends without asking and without boxes.
    bool Ending() const { return ending_; }
    // A signal's close still waits for an answer, and ends the station when none comes.
    bool AwaitingAnswer() const;

    // How long the close's questions wait for the operator after a signal.
    static constexpr int cAnswerMs = 10000;
    // How often a box that opens while the station ends is closed.
    static constexpr int cBoxCheckMs = 50;

private:
    void Received();
    void EndNow();

    QPointer<QWidget> main_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* answer_ = nullptr;
    QTimer* boxes_ = nullptr;
    bool signalled_ = false;
    bool ending_ = false;
    bool loopEnded_ = false;
    bool ownsHandlers_ = false;
};

}  // namespace kv
