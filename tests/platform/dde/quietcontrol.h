// A control that sends only what changes, for the link's tests of hot links:
// it answers every transaction at once, keeps its items and its advise links
// per connection, and sends a change of an advised item alone or in the same
// write as its next answer, before or after it, as a client that was slow to
// read takes them in one piece. It drops the connection at once or instead of
// its next answer. It runs in a thread of its own on plain sockets, so it
// never waits on the client's event loop.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/dde/ddeframe.h"
#include "platform/dde/ddesocket.h"
#include "tests/platform/dde/peerkit.h"

namespace kv::dde::test {

class TQuietControl {
public:
    // How a change of the control goes out.
    enum class TWith { Alone, BeforeAnswer, AfterAnswer };

    explicit TQuietControl(const std::string& path) {
        listen_ = ListenAt(path);
        if (listen_ < 0) return;
        ok_ = true;
        thread_ = std::thread([this] { Serve(); });
    }
    ~TQuietControl() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        CloseConnection();
        if (listen_ >= 0) ::close(listen_);
    }
    bool ok() const { return ok_; }
    std::atomic<int> connections{0};

    std::string Value(const std::string& item) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = values_.find(item);
        return it == values_.end() ? "0" : it->second;
    }
    // The item changes at the control; its links hear of it as `with` says
    // (with an answer: the next one, which must come).
    void Change(const std::string& item, const std::string& value, TWith with) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_[item] = value;
        const std::string frames = HotLinks(item, value);
        if (frames.empty()) return;
        if (with == TWith::Alone) Write(frames);
        else (with == TWith::BeforeAnswer ? before_ : after_) += frames;
    }
    // The connection closes now, or in place of the next answer.
    void Drop(bool atNextAnswer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (atNextAnswer) dropAtAnswer_ = true;
        else CloseConnection();
    }

private:
    // The hot links of the item's links on the connection; the lock is held.
    std::string HotLinks(const std::string& item, const std::string& value) const {
        std::string out;
        for (const auto& [conv, linked] : links_)
            if (linked == item) out += EncodeFrame(TFrame{TFrameType::HotLink, conv, 0, 0, {item, value}});
        return out;
    }
    void Write(const std::string& bytes) {
        for (size_t at = 0; conn_ >= 0 && at < bytes.size();) {
            const ssize_t n = ::send(conn_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += size_t(n);
        }
    }
    void CloseConnection() {
        if (conn_ >= 0) {
            ::shutdown(conn_, SHUT_RDWR);
            ::close(conn_);
        }
        conn_ = -1;
        links_.clear();
        before_.clear();
        after_.clear();
        dropAtAnswer_ = false;
        reader_ = TFrameReader();
    }
    void Serve() {
        char buf[4096];
        while (!stop_) {
            int fd = -1;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                fd = conn_;
            }
            pollfd p[2] = {{listen_, POLLIN, 0}, {fd, POLLIN, 0}};
            if (::poll(p, fd >= 0 ? 2 : 1, 20) <= 0) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            if (p[0].revents & POLLIN) {
                const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    // one client at a time: a new one replaces the last
                    CloseConnection();
                    conn_ = c;
                    ++connections;
                }
                continue;
            }
            if (fd < 0 || fd != conn_ || !(p[1].revents & (POLLIN | POLLHUP))) continue;
            const ssize_t n = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) {
                CloseConnection();
                continue;
            }
            reader_.Feed(std::string_view(buf, size_t(n)));
            TFrame f;
            while (conn_ >= 0 && reader_.Next(f)) Answer(f);
        }
    }
    // The lock is held.
    void Answer(const TFrame& f) {
        if (f.type == TFrameType::HotAck) return;
        if (dropAtAnswer_) {
            CloseConnection();
            return;
        }
        TFrame reply{TFrameType::Reply, f.conv, f.txn, 1, {}};
        std::string changes;
        switch (f.type) {
        case TFrameType::Open: reply.conv = nextConv_++; break;
        case TFrameType::Advise: links_.insert({f.conv, f.S(0)}); break;
        case TFrameType::Unadvise: links_.erase({f.conv, f.S(0)}); break;
        case TFrameType::Request: {
            auto it = values_.find(f.S(0));
            reply.str = {it == values_.end() ? "0" : it->second};
            break;
        }
        case TFrameType::Poke:
            // as the server does: the links hear of the poked value before its answer
            values_[f.S(0)] = f.S(1);
            changes = HotLinks(f.S(0), f.S(1));
            break;
        case TFrameType::End:
            for (auto it = links_.begin(); it != links_.end();) it = it->first == f.conv ? links_.erase(it) : ++it;
            break;
        default: break;
        }
        const std::string bytes = before_ + changes + EncodeFrame(reply) + after_;
        before_.clear();
        after_.clear();
        Write(bytes);
    }

    int listen_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    int conn_ = -1;
    TFrameReader reader_;
    uint32_t nextConv_ = 1;
    std::map<std::string, std::string> values_;
    std::set<std::pair<uint32_t, std::string>> links_;
    std::string before_, after_;
    bool dropAtAnswer_ = false;
};

}  // namespace kv::dde::test
