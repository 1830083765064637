#include "app/signalend.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/korvane.h"
#include "foundation/globutil.h"
#include "foundation/guarded.h"
#include "foundation/kv_common.h"
#include "operator/ddeprim.h"

namespace kv {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_SignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_SignalPipe[1], &c, 1);
}

// Closes every modal box unanswered; what it said goes to the error log.
void CloseBoxes() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->isModal()) continue;
        QString what = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) what = box->text();
        // one line in the log
        what.replace(u'\n', u' ');
        WriteExceptLog("Ended by a signal: the box \"" + what.toStdString() + "\" was closed unanswered");
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
    }
}

}  // namespace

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
    if (::pipe2(g_SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(g_SignalPipe[0], QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(g_SignalPipe[0], buf, sizeof buf) > 0) {
        }
        Guarded("Signal", false, [this] { Received(); });
    });
    for (int s : kSignals) std::signal(s, OnSignal);
}

TSignalEnd::~TSignalEnd() {
    if (!notifier_) return;
    for (int s : kSignals) std::signal(s, SIG_DFL);
    delete notifier_;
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
    auto* link = dynamic_cast<TDdeManagerPrim*>(DdeManager().get());
    if (!link || !link->Waiting()) answer_->stop();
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
