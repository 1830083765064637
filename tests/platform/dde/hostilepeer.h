// A control that misbehaves, for the link's tests: it listens on the socket,
// takes every connection, opens conversations and links and answers as the
// simulator would, and then, by its kind, stalls in the middle of an answer,
// drips its answers byte by byte, floods an advised item with big hot links,
// or sends garbage once the conversation is open. It runs in a thread of its
// own on plain sockets, so it never waits on the client's event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/ddeframe.h"
#include "platform/dde/ddesocket.h"
#include "tests/platform/dde/peerkit.h"

namespace kv::dde::test {

enum class THostility {
    Stall,    // after `answers` answers, half of the next one, then silence
    Drip,     // every answer a byte at a time, the whole just inside `dripMs`
    Flood,    // hot links of 1 MB on the first advised item, without end
    Garbage,  // the conversations open, then malformed data
};

class THostilePeer {
public:
    THostilePeer(const std::string& path, THostility kind, int answers = 0, int dripMs = 0)
        : kind_(kind), answers_(answers), dripMs_(dripMs) {
        listen_ = ListenAt(path);
        if (listen_ < 0) return;
        ok_ = true;
        thread_ = std::thread([this] { Accept(); });
    }
    ~THostilePeer() {
        stop_ = true;
        if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : conns_) ::shutdown(fd, SHUT_RDWR);
        }
        if (thread_.joinable()) thread_.join();
        for (std::thread& t : served_) t.join();
        for (int fd : conns_) ::close(fd);
        if (listen_ >= 0) ::close(listen_);
    }
    bool ok() const { return ok_; }
    // Connections taken so far, frames answered, bytes of hot links sent.
    std::atomic<int> connections{0};
    std::atomic<int> answered{0};
    std::atomic<long long> flooded{0};
    // The peer has stopped in the middle of an answer.
    std::atomic<bool> stalled{false};
    // The peer is dripping an answer (sent its first byte, not yet its last).
    std::atomic<bool> dripping{false};

private:
    void Accept() {
        for (;;) {
            const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stop_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            ++connections;
            std::lock_guard<std::mutex> lock(mutex_);
            conns_.push_back(fd);
            served_.emplace_back([this, fd] { Serve(fd); });
        }
    }
    bool Write(int fd, const std::string& bytes, int spreadMs = 0) {
        const auto pause = spreadMs > 0 ? std::chrono::microseconds(int64_t(spreadMs) * 1000 / int64_t(bytes.size()))
                                        : std::chrono::microseconds(0);
        const size_t step = spreadMs > 0 ? 1 : bytes.size();
        for (size_t at = 0; at < bytes.size() && !stop_;) {
            const ssize_t n = ::send(fd, bytes.data() + at, std::min(step, bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += size_t(n);
            if (spreadMs > 0) std::this_thread::sleep_for(pause);
        }
        return !stop_;
    }
    // Whether bytes wait to be read, for at most ms.
    static bool Readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }
    void Serve(int fd) {
        TFrameReader reader;
        char buf[4096];
        std::string floodItem;
        uint32_t nextConv = 1;
        int answers = 0;
        for (;;) {
            if (stop_) return;
            if (!floodItem.empty() && !Readable(fd, 0)) {
                const std::string big(kMaxFrame - 64, 'x');
                if (!Write(fd, EncodeFrame(TFrame{TFrameType::HotLink, 1, 0, 0, {floodItem, big}}))) return;
                flooded += (long long)big.size();
                continue;
            }
            if (!Readable(fd, 50)) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            reader.Feed(std::string_view(buf, size_t(n)));
            TFrame f;
            while (reader.Next(f)) {
                if (f.type == TFrameType::HotAck) continue;
                TFrame reply{TFrameType::Reply, f.conv, f.txn, 1, {"0"}};
                if (f.type == TFrameType::Open) reply.conv = nextConv++;
                const std::string bytes = EncodeFrame(reply);
                switch (kind_) {
                case THostility::Stall:
                    if (answers >= answers_) {
                        Write(fd, bytes.substr(0, bytes.size() / 2));
                        stalled = true;
                        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        return;
                    }
                    break;
                case THostility::Drip: {
                    dripping = true;
                    const bool sent = Write(fd, bytes, dripMs_);
                    dripping = false;
                    if (!sent) return;
                    ++answered;
                    ++answers;
                    continue;
                }
                case THostility::Flood:
                    if (f.type == TFrameType::Advise && floodItem.empty()) floodItem = f.S(0);
                    break;
                case THostility::Garbage:
                    if (f.type != TFrameType::Open) {
                        Write(fd, std::string("\x02\x00\x00\x00zz", 6));
                        while (!stop_ && Readable(fd, 20) && ::recv(fd, buf, sizeof buf, 0) > 0) {
                        }
                        return;
                    }
                    break;
                }
                if (!Write(fd, bytes)) return;
                ++answered;
                ++answers;
            }
        }
    }

    THostility kind_;
    int answers_, dripMs_;
    int listen_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<int> conns_;
    std::vector<std::thread> served_;
    std::thread thread_;
};

}  // namespace kv::dde::test
