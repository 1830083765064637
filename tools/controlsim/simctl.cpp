/*
 * Runs the simulator as a child process and talks to it over a local socket, blocking the caller
 * until each step is done or its wait runs out. Start makes the folder and fixes the paths, and
 * Launch starts the program on them; Restart calls Launch again with the same paths. Command needs
 * the connection that Launch opens last, and Value builds on it. The log is read straight from its
 * file, so it can be examined after the program has ended.
 */
#include "tools/controlsim/simctl.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace kv::sim {

// Constructor and destructor are defined here because the unique_ptr members need the complete Qt
// types, which the header only declares.
TSimProcess::TSimProcess() = default;

TSimProcess::~TSimProcess() { Stop(); }

bool TSimProcess::Start(std::string& reason) {
    // a short folder: socket addresses hold about 100 characters
    dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kvsim-XXXXXX");
    if (!dir_->isValid()) {
        reason = "no temporary folder";
        return false;
    }
    root_ = dir_->path().toStdString();
    const std::string run = root_ + "/run";
    mkdir(run.c_str(), 0700);
    socket_ = run + "/mmc.sock";
    controlPath_ = run + "/ctl.sock";
    log_ = root_ + "/controlsim.log";
    return Launch(reason);
}

bool TSimProcess::Restart(std::string& reason) {
    if (!dir_) return Start(reason);
    Stop();
    return Launch(reason);
}

// Leaves the folder and the paths in place, so Restart can follow. Unlike Stop, it gives the
// program no chance to end by itself.
void TSimProcess::Kill() {
    if (control_) {
        control_->abort();
        control_.reset();
    }
    if (process_ && process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(3000);
    }
    process_.reset();
}

namespace {
// How long the simulator may take to start or answer a command before the
// caller is told it failed: a net for a simulator that hangs, far above what a
// busy machine needs; the waits end as soon as it is ready or has answered.
constexpr int kPatienceMs = 60000;
}  // namespace

// On failure the process object is kept; Stop or the destructor cleans it up.
bool TSimProcess::Launch(std::string& reason) {
    process_ = std::make_unique<QProcess>();
    // its own channels: a test that dies leaves no pipe open behind it
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{"--socket", QString::fromStdString(socket_), "--control", QString::fromStdString(controlPath_),
                     "--root",   QString::fromStdString(root_),   "--log",     QString::fromStdString(log_)};
    if (LogMax > 0) args << "--log-max" << QString::number(LogMax);
    process_->start(KV_CONTROLSIM_EXE, args);
    if (!process_->waitForStarted(kPatienceMs)) {
        reason = "controlsim did not start: " + process_->errorString().toStdString();
        return false;
    }
    // Output may arrive in pieces, so the loop waits for a whole line. The wait also fails when
    // the program exits early, for instance on a refused option, so that case need not take the
    // full time.
    while (!process_->canReadLine()) {
        if (!process_->waitForReadyRead(kPatienceMs)) {
            reason = "controlsim did not get ready";
            return false;
        }
    }
    if (process_->readLine().trimmed() != "READY") {
        reason = "controlsim did not say READY";
        return false;
    }
    control_ = std::make_unique<QLocalSocket>();
    // The program prints READY only after its sockets listen, so connecting now cannot come too
    // early.
    control_->connectToServer(QString::fromStdString(controlPath_));
    if (!control_->waitForConnected(kPatienceMs)) {
        reason = "no control channel";
        return false;
    }
    return true;
}

void TSimProcess::Stop() {
    if (control_) {
        control_->abort();
        control_.reset();
    }
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            // Asks the program to end first and kills it only if it is still there after three
            // seconds.
            process_->terminate();
            if (!process_->waitForFinished(3000)) {
                process_->kill();
                process_->waitForFinished(3000);
            }
        }
        process_.reset();
    }
}

std::string TSimProcess::Command(const std::string& line) {
    if (!control_ || control_->state() != QLocalSocket::ConnectedState) return "ERR no answer";
    // The newline ends the command, so line must not contain one itself.
    const std::string l = line + "\n";
    control_->write(l.data(), qint64(l.size()));
    control_->flush();
    while (!control_->canReadLine()) {
        if (!control_->waitForReadyRead(kPatienceMs)) return "ERR no answer";
    }
    return control_->readLine().trimmed().toStdString();
}

std::string TSimProcess::Value(const std::string& line) {
    const std::string a = Command(line);
    if (a.rfind("OK", 0) != 0) return {};
    // "OK 5" gives "5". The length check keeps substr from throwing on a bare "OK", which gives an
    // empty text just as an error does.
    return a.size() > 3 ? a.substr(3) : std::string();
}

long long TSimProcess::Pid() const {
    return process_ && process_->state() != QProcess::NotRunning ? process_->processId() : 0;
}

std::string TSimProcess::LogText() const {
    QFile f(QString::fromStdString(log_));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Counts lines, not matches: a line holding the text twice counts once, and an empty text counts
// every line. A last line without a newline is included.
int TSimProcess::CountLog(const std::string& text) const {
    const std::string all = LogText();
    int n = 0;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        if (all.compare(start, end - start, text) == 0 ||
            std::string_view(all).substr(start, end - start).find(text) != std::string_view::npos)
            ++n;
        start = end + 1;
    }
    return n;
}

}  // namespace kv::sim
