// Starts the control simulator in a temporary folder and steers it through its
// control channel; used by the tests and benchmarks of the control link.
#pragma once

#include <memory>
#include <string>

class QLocalSocket;
class QProcess;
class QTemporaryDir;

namespace kv::sim {

class TSimProcess {
public:
    TSimProcess();
    ~TSimProcess();
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // Starts the program and waits for its "READY"; false with the reason.
    bool Start(std::string& reason);
    // Ends the program (also done by the destructor).
    void Stop();
    // Kills the program as a crash would (its sockets close, nothing is said).
    void Kill();
    // Starts the program again in the same folder on the same sockets, with
    // the state of a control that has just been switched on.
    bool Restart(std::string& reason);

    // One command; the answer ("OK ..." or "ERR ...") or "ERR no answer".
    std::string Command(const std::string& line);
    // The value after "OK " of a command (empty on "ERR").
    std::string Value(const std::string& line);

    // The simulator's log stops at this size (0: its default); set before Start.
    long long LogMax = 0;
    // The running program's process id, 0 when none runs.
    long long Pid() const;
    const std::string& ControlPath() const { return controlPath_; }

    const std::string& Root() const { return root_; }            // holds dh/
    const std::string& SocketPath() const { return socket_; }    // the DDE socket
    const std::string& LogFile() const { return log_; }
    std::string LogText() const;
    // Lines of the transaction log that contain the text.
    int CountLog(const std::string& text) const;

private:
    bool Launch(std::string& reason);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QLocalSocket> control_;
    std::string root_, socket_, controlPath_, log_;
};

}  // namespace kv::sim
