// What the link's tests share: the events run until a condition holds, and a
// listening socket for a peer of their own.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/ddesocket.h"
#include "tests/foundation/patience.h"

namespace kv::dde::test {

// Runs events until the condition holds; false when it did not within ms.
inline bool PumpUntil(const std::function<bool()>& cond, int ms = kv::test::kPatienceMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A socket listening at path (a file left there goes first), or -1.
inline int ListenAt(const std::string& path) {
    std::string reason;
    if (!PrepareSocketFolder(path, reason)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace kv::dde::test
