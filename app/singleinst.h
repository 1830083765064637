// One running station per installation: the first start holds a lock file and
// listens on a local socket in the user's private folder; a second start hands
// its command line over (which brings the first one to the front) and ends.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QLocalSocket;
class QLockFile;
class QTimer;

namespace kv {

class TSingleInstance : public QObject {
public:
    // The instance is named after the application title and the program's
    // folder, so two installations do not meet.
    TSingleInstance(const std::string& title, const std::string& programFolder);
    ~TSingleInstance() override;

    // True when this is the first instance: the lock is held. False when
    // another live instance holds it, or (with the reason) when the private
    // folder cannot be used. Needs no application object.
    bool TryLock(std::string& reason);
    // The first instance listens for hand-overs (an application object must
    // exist); false with the reason when it cannot now. A connection that has
    // not sent its line within cLineTimeoutMs is closed; of more than cMaxHeld
    // the oldest goes. A server that could not start, or that stops (the local
    // server closes itself when the process runs out of descriptors), tries
    // again every cListenCheckMs until it listens.
    bool Listen(std::string& reason);
    // The second instance's hand-over: the arguments joined by blanks, cut to
    // 1024 characters. True when the first instance confirmed it. Blocking: it
    // runs before any application object exists.
    bool HandOver(const std::string& commandLine, int timeoutMs = 5000);

    // Called in the first instance with each handed-over command line.
    std::function<void(const std::string& commandLine)> OnHandOver;

    const std::string& LockFileName() const { return lockFile_; }
    const std::string& SocketPath() const { return socket_; }

    // Connections accepted and not yet answered or closed.
    int HeldConnections() const { return static_cast<int>(held_.size()); }
    bool Listening() const;

    static constexpr int cMaxCommandLine = 1024;
    static constexpr int cLineTimeoutMs = 3000;
    static constexpr int cMaxHeld = 8;
    static constexpr int cListenCheckMs = 1000;

private:
    void Accept();
    // Closes a connection without an answer.
    void Drop(QLocalSocket* s);
    // Marks the connection answered or closed and no longer held; false when
    // it already was.
    bool Settle(QLocalSocket* s);
    // No longer counted among the held connections.
    void Forget(QLocalSocket* s);
    void CheckListening();

    std::string lockFile_, socket_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QTimer* listenCheck_ = nullptr;
    std::deque<QLocalSocket*> held_;  // oldest first
    bool relistenFailed_ = false;     // reported once until it listens again
};

}  // namespace kv
