// Two linked pseudo terminals made by socat ("pty,raw,echo=0"): the program's
// port opens one end, the test plays the device on the other.
#pragma once

#include <QProcess>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv {
class TSerialPort;
}

namespace kv::test {

class TPtyPair {
public:
    ~TPtyPair() { Stop(); }
    // Makes the two links in the folder; false (with Why) when socat is missing or fails.
    bool Start(const std::string& folder);
    void Stop();
    static bool HaveSocat();

    std::string Near() const { return a_; }  // the program's end
    void FarWrite(const std::string& bytes);
    // Sends XOFF and returns once the port's line has taken it: a line sent
    // behind it reaches the port's packets, which the line takes in order.
    bool FarXoff(TSerialPort& port);
    // What the device end reads within ms (stops early once `expect` bytes came).
    std::string FarRead(int ms, size_t expect = SIZE_MAX);
    // The device goes away: its end closes and socat ends.
    void Unplug();
    std::string Why;

private:
    std::string a_, b_;
    QProcess socat_;
    int far_ = -1;
};

}  // namespace kv::test
