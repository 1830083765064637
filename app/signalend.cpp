#include "app/signalend.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include <string>

#include "app/korvane.h"
#include "foundation/exceptlog.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "foundation/msgtext.h"

namespace kv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_SignalPipe[2] = {-1, -1};
std::atomic<int> g_SignalCount{0};
bool g_CaughtForProcess = false;

void OnSignal(int) {
    const int saved = errno;
    ++g_SignalCount;
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_SignalPipe[1], &c, 1);
    errno = saved;
}

bool MakePipeAndCatch() {
    if (g_SignalPipe[0] >= 0) return true;
    if (::pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // interrupted reads and writes go on: the station decides when it ends
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
    return true;
}

void DrainPipe() {
    char buf[16];
    while (::read(g_SignalPipe[0], buf, sizeof buf) > 0) {
    }
}

// Closes every modal box unanswered; what it said goes to the error log.
void CloseBoxes() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal()) continue;
        QString what = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) what = box->text();
        // one line in the log
        what.replace(u'\n', u' ');
        WriteExceptLog(FormatStringOr("signal_box_%s_closed",
                                      "Durch ein Signal beendet: das Fenster \"%s\" wurde ohne Antwort geschlossen",
                                      {what.toStdString()}));
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
}

}  // namespace

void CatchEndSignals() {
    if (MakePipeAndCatch()) g_CaughtForProcess = true;
}

int EndSignals() { return g_SignalCount.load(); }

bool WaitWithoutEndSignal(int ms, int since) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        if (EndSignals() > since) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return true;
        if (g_SignalPipe[0] < 0) {
            ::poll(nullptr, 0, int(left));
            continue;
        }
        pollfd p{g_SignalPipe[0], POLLIN, 0};
        if (::poll(&p, 1, int(left)) > 0) DrainPipe();
    }
}

TSignalEnd::TSignalEnd(QWidget* mainWindow) : main_(mainWindow) {
    answer_ = new QTimer(this);
    answer_->setSingleShot(true);
    answer_->setInterval(cAnswerMs);
    // a box nobody answers does not hold the end
    QObject::connect(answer_, &QTimer::timeout, this, [this] {
        Guarded("Signal", false, [this] {
            if (!ending_ && QApplication::activeModalWidget()) EndNow();
        });
    });
    boxes_ = new QTimer(this);
    boxes_->setInterval(cBoxCheckMs);
    QObject::connect(boxes_, &QTimer::timeout, this, [] { Guarded("Signal", false, [] { CloseBoxes(); }); });
    ownsHandlers_ = g_SignalPipe[0] < 0;
    if (!MakePipeAndCatch()) {
        ownsHandlers_ = false;
        return;
    }
    notifier_ = new QSocketNotifier(g_SignalPipe[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
        DrainPipe();
        Guarded("Signal", false, [this] { Received(); });
    });
}

TSignalEnd::~TSignalEnd() {
    delete notifier_;
    if (!ownsHandlers_ || g_CaughtForProcess) return;
    for (int s : kSignals) std::signal(s, SIG_DFL);
    ::close(g_SignalPipe[0]);
    ::close(g_SignalPipe[1]);
    g_SignalPipe[0] = g_SignalPipe[1] = -1;
}

void TSignalEnd::Received() {
    signalled_ = true;
    if (ending_) {
        CloseBoxes();
        return;
    }
    // a box already waits for someone who is not there, or there is no window
    // left to close: the end does not wait for anything more
    if (loopEnded_ || !main_ || QApplication::activeModalWidget()) {
        EndNow();
        return;
    }
    // the close asks what decides it, and nothing else
    SetMessageBoxes(TMessageBoxes::QuestionsOnly);
    answer_->start();
    if (main_->close() || ending_) return;
    // refused or put off: the operator is told things again
    SetMessageBoxes(TMessageBoxes::All);
    // refused by the operator's answer (or a running transfer): the station
    // stays, and a box opened later is not the close's to end. A close put off
    // while the control answers comes back and asks then.
    if (!DdeManager()->Waiting()) answer_->stop();
}

bool TSignalEnd::AwaitingAnswer() const { return answer_->isActive(); }

void TSignalEnd::LoopEnded() {
    loopEnded_ = true;
    answer_->stop();
    if (signalled_ && !ending_) EndNow();
}

void TSignalEnd::EndNow() {
    ending_ = true;
    answer_->stop();
    // messages from here on go to the error log and the terminal
    SetMessageBoxes(TMessageBoxes::None);
    CloseBoxes();
    boxes_->start();
    // every event loop returns, the modal ones and the message loop
    QCoreApplication::exit(0);
}

}  // namespace kv
