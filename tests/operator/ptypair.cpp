/*
 * Runs socat as a child process that links two pseudo terminals, and plays the device on the far
 * one through a plain file descriptor. Start has to succeed before any bytes are written or read;
 * when it fails, Why holds the reason and the destructor cleans up what was begun. Waiting is done
 * by pumping the Qt event loop, so the port under test keeps working in the same thread meanwhile.
 */
#include "tests/operator/ptypair.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QStandardPaths>

#include "operator/modules/serialport.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {

bool TPtyPair::HaveSocat() { return !QStandardPaths::findExecutable("socat").isEmpty(); }

bool TPtyPair::Start(const std::string& folder) {
    EnsureApp();
    const QString socat = QStandardPaths::findExecutable("socat");
    if (socat.isEmpty()) {
        Why = "socat is not installed (tools/install-deps.sh)";
        return false;
    }
    a_ = folder + "/ttyA";
    b_ = folder + "/ttyB";
    socat_.start(socat, {"pty,raw,echo=0,link=" + QString::fromStdString(a_),
                         "pty,raw,echo=0,link=" + QString::fromStdString(b_)});
    if (!socat_.waitForStarted(kPatienceMs)) {
        Why = "socat does not start";
        return false;
    }
    // A started socat has not necessarily made its links yet, and opening b_ too early would fail.
    if (!PumpUntil([&] {
            return QFileInfo::exists(QString::fromStdString(a_)) && QFileInfo::exists(QString::fromStdString(b_));
        })) {
        Why = "socat made no ptys";
        return false;
    }
    // Without O_NONBLOCK the read loop in FarRead would hang once the terminal is empty.
    far_ = ::open(b_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (far_ < 0 || ::tcgetattr(far_, &t) != 0) {
        Why = "cannot open " + b_;
        return false;
    }
    ::cfmakeraw(&t);
    if (::tcsetattr(far_, TCSANOW, &t) != 0) {
        Why = "cannot set " + b_ + " raw";
        return false;
    }
    return true;
}

// Can be called again: a closed end is marked -1 and a stopped socat is left alone, so the
// destructor may follow a test's own call.
void TPtyPair::Unplug() {
    if (far_ >= 0) ::close(far_);
    far_ = -1;
    if (socat_.state() != QProcess::NotRunning) {
        socat_.terminate();
        socat_.waitForFinished(kPatienceMs);
    }
}

void TPtyPair::Stop() { Unplug(); }

void TPtyPair::FarWrite(const std::string& bytes) {
    ASSERT_EQ(::write(far_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// With the default expect the size is never reached, so the call lasts the full ms.
std::string TPtyPair::FarRead(int ms, size_t expect) {
    std::string got;
    PumpUntil([&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(far_, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        return got.size() >= expect;
    }, ms);
    return got;
}

bool TPtyPair::FarXoff(TSerialPort& port) {
    auto keep = port.OnPacket;
    bool passed = false;
    port.OnPacket = [&](const std::string& p) {
        if (p == "XOFF") passed = true;
        else if (keep) keep(p);
    };
    FarWrite("\x13" "XOFF\r\n");
    const bool ok = PumpUntil([&] { return passed; });
    // The temporary handler refers to locals of this call, so the old one must be back before
    // returning, even after a timeout.
    port.OnPacket = keep;
    return ok;
}

}  // namespace kv::test
