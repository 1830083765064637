/*
 * Decides by a lock file which process is the first instance and carries a later start's command
 * line to it over a local socket. Lock and socket share one hashed base name, so both processes
 * arrive at the same pair without talking first. TryLock prepares the folder and has to succeed
 * before Listen. In the first instance a connection passes from Accept to either an answer or a
 * drop, and Settle lets just one of the two happen.
 */
#include "app/singleinst.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>

#include "foundation/codepage.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/guarded.h"
#include "platform/dde/ddesocket.h"

namespace kv {

namespace {
std::string PrivateFolder() { return ExtractFileDir(dde::DefaultSocketPath()); }

// The hash makes 16 hex digits of a title and folder of whatever length, short enough for a socket
// path. The '|' keeps the two apart: "AB" with "C" and "A" with "BC" give different keys.
std::string InstanceKey(const std::string& title, const std::string& programFolder) {
    const QByteArray key = QByteArray("PREVINST:") + QByteArray::fromStdString(title) + '|' +
                           QByteArray::fromStdString(programFolder);
    return QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16).toStdString();
}
}  // namespace

TSingleInstance::TSingleInstance(const std::string& title, const std::string& programFolder) {
    const std::string base = PrivateFolder() + "/previnst-" + InstanceKey(title, programFolder);
    lockFile_ = base + ".lock";
    socket_ = base + ".sock";
}

// The lock goes last, so the next process to get it does not meet a socket still served here.
TSingleInstance::~TSingleInstance() {
    if (listenCheck_) listenCheck_->stop();
    if (server_) server_->close();
    if (lock_) lock_->unlock();
}

bool TSingleInstance::TryLock(std::string& reason) {
    if (!dde::PrepareSocketFolder(socket_, reason)) return false;
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lockFile_));
    // the station runs for weeks: only a dead owner makes the lock stale
    lock_->setStaleLockTime(0);
    // Zero means no waiting. A lock held by another instance leaves reason as it is; other errors
    // fill it, which is how the caller tells the two apart.
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError)
            reason = "lock file " + lockFile_ + " cannot be created";
        lock_.reset();
        return false;
    }
    return true;
}

bool TSingleInstance::Listen(std::string& reason) {
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server_, &QLocalServer::newConnection, this,
                         [this] { Guarded("hand-over socket", false, [this] { Accept(); }); });
    }
    if (!listenCheck_) {
        // the server tells nobody when it stops, and a start without descriptors
        // or with the folder in the way must not stay deaf: look now and then
        listenCheck_ = new QTimer(this);
        listenCheck_->setInterval(cListenCheckMs);
        QObject::connect(listenCheck_, &QTimer::timeout, this,
                         [this] { Guarded("hand-over socket", false, [this] { CheckListening(); }); });
        listenCheck_->start();
    }
    // A socket file left by a dead process would make listen fail. Removing it is right only while
    // this process holds the lock, since otherwise a living instance would lose its socket.
    QLocalServer::removeServer(QString::fromStdString(socket_));
    if (!server_->listen(QString::fromStdString(socket_))) {
        reason = "hand-over socket " + socket_ + ": " + server_->errorString().toStdString() +
                 " (tried again every " + std::to_string(cListenCheckMs / 1000) + " s)";
        // said here; the check says when it listens
        relistenFailed_ = true;
        return false;
    }
    return true;
}

bool TSingleInstance::Listening() const { return server_ && server_->isListening(); }

// Logs changes, not attempts: a server that stops and fails ten checks before it recovers gives
// two lines, the first failure and the return.
void TSingleInstance::CheckListening() {
    if (!server_ || server_->isListening()) return;
    // Read before the new attempt, because a failing listen overwrites the error text.
    const std::string was = server_->errorString().toStdString();
    QLocalServer::removeServer(QString::fromStdString(socket_));
    if (server_->listen(QString::fromStdString(socket_))) {
        WriteExceptLog("hand-over socket " + socket_ + " stopped (" + was + "): listening again");
        relistenFailed_ = false;
    } else if (!relistenFailed_) {
        relistenFailed_ = true;
        WriteExceptLog("hand-over socket " + socket_ + " stopped (" + was +
                       ") and cannot listen again yet: " + server_->errorString().toStdString());
    }
}

// The mark sits on the socket itself. abort and disconnectFromServer can emit disconnected while
// Drop or finish still runs; the nested call finds the mark and does nothing.
bool TSingleInstance::Settle(QLocalSocket* s) {
    Forget(s);
    if (s->property("kvDone").toBool()) return false;
    s->setProperty("kvDone", true);
    return true;
}

void TSingleInstance::Forget(QLocalSocket* s) {
    held_.erase(std::remove(held_.begin(), held_.end(), s), held_.end());
}

void TSingleInstance::Drop(QLocalSocket* s) {
    if (!Settle(s)) return;
    s->abort();
    s->deleteLater();
}

void TSingleInstance::Accept() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // Checked before the socket is counted, so another user's connection cannot push out a
        // held one.
        if (!dde::PeerIsSameUser(int(s->socketDescriptor()))) {
            s->abort();
            s->deleteLater();
            continue;
        }
        // room for the newest: an idle peer must not lock the others out
        while (int(held_.size()) >= cMaxHeld) Drop(held_.front());
        held_.push_back(s);
        QObject::connect(s, &QObject::destroyed, this, [this, s] { Forget(s); });
        // With the socket as context, the timer's call lapses when the socket is deleted; one
        // answered but not yet deleted is stopped by Settle.
        QTimer::singleShot(cLineTimeoutMs, s, [this, s] { Drop(s); });
        auto buffer = std::make_shared<QByteArray>();
        // Confirms before OnHandOver runs, so a slow handler does not use up the second process's
        // time. The text ends at the first newline, or is the whole buffer when none came.
        auto finish = [this, s, buffer] {
            if (!Settle(s)) return;
            QByteArray line = buffer->left(buffer->indexOf('\n') < 0 ? buffer->size() : buffer->indexOf('\n'));
            s->write("OK\n");
            s->flush();
            s->disconnectFromServer();
            s->deleteLater();
            if (!OnHandOver) return;
            const std::string text = LeftLettersInUtf16(QString::fromUtf8(line).toStdString(), cMaxCommandLine);
            Guarded("hand-over", false, [&] { OnHandOver(text); });
        };
        QObject::connect(s, &QLocalSocket::readyRead, this, [s, buffer, finish] {
            buffer->append(s->readAll());
            // a longer text than a command line can be is cut, not stored
            if (buffer->contains('\n') || buffer->size() > cMaxCommandLine * 4) finish();
        });
        // A peer that closes without a newline still has its text handed over; one that sent
        // nothing is dropped and OnHandOver is not called.
        QObject::connect(s, &QLocalSocket::disconnected, this, [this, s, buffer, finish] {
            if (!buffer->isEmpty()) finish();
            else Drop(s);
        });
    }
}

// timeoutMs is one budget for connecting, writing and the answer: with 5000 given and 4800 used,
// the next wait gets 200. The lower bound of 1 matters because Qt takes -1 as waiting without
// limit.
bool TSingleInstance::HandOver(const std::string& commandLine, int timeoutMs) {
    QByteArray text = QByteArray::fromStdString(LeftLettersInUtf16(commandLine, cMaxCommandLine));
    // The newline ends the message for the receiver, so one inside the text would cut it there.
    text.replace('\n', ' ');
    QElapsedTimer clock;
    clock.start();
    // the first instance may still be starting: try until the time is up
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(socket_));
        if (!s.waitForConnected(std::max<qint64>(1, timeoutMs - clock.elapsed()))) {
            QThread::msleep(50);
            continue;
        }
        s.write(text + '\n');
        // Once connected there is no second try: a repeat could deliver the same line twice.
        if (!s.waitForBytesWritten(std::max<qint64>(1, timeoutMs - clock.elapsed()))) return false;
        QByteArray answer;
        while (!answer.contains('\n') && clock.elapsed() < timeoutMs) {
            if (!s.waitForReadyRead(std::max<qint64>(1, timeoutMs - clock.elapsed()))) break;
            answer += s.readAll();
        }
        return answer.startsWith("OK");
    }
    return false;
}

}  // namespace kv
