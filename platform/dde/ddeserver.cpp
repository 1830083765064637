/*
 * Serves socket clients from the Qt event loop: bytes read from a client become frames, each frame
 * goes to the service object or to the link state, and answers and hot links leave through SendRaw
 * and Write. Conversations sit in one map over all clients, while each client lists its own
 * handles so that its removal can close them. Work put off to a later turn holds a raw client
 * pointer beside a weak flag and must test the flag before it touches the client.
 */
#include "platform/dde/ddeserver.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "platform/dde/ddeframe.h"
#include "platform/dde/ddesocket.h"

namespace kv::dde {

struct TDdeServer::TClient {
    QLocalSocket* socket = nullptr;
    TFrameReader reader;
    std::vector<uint32_t> convs;
    // RemoveClient sets this to false and then frees it, so a deferred callback finds it either
    // false or expired.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    bool overflow = false;  // stopped reading: dropped at the next turn of the event loop
    bool readScheduled = false;
    // an answer held back for what follows it, and whether that came
    std::string joined;
    bool joining = false, followed = false;
};

TDdeServer::TDdeServer(IDdeService& service) : service_(service), context_(std::make_unique<QObject>()) {}

// Closing reports each conversation still open to the service, so the service object has to
// outlive the server.
TDdeServer::~TDdeServer() { Close(); }

void TDdeServer::Log(const std::string& line) {
    if (OnLog) OnLog(line);
}

bool TDdeServer::Listen(const std::string& socketPath, std::string& reason) {
    Close();
    if (!PrepareSocketFolder(socketPath, reason)) return false;
    // A socket file left behind by a server that did not shut down would make listen fail, so it
    // is removed first, after the folder has passed its check.
    QLocalServer::removeServer(QString::fromStdString(socketPath));
    server_ = new QLocalServer(context_.get());
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath))) {
        reason = "cannot listen on " + socketPath + ": " + server_->errorString().toStdString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    path_ = socketPath;
    QObject::connect(server_, &QLocalServer::newConnection, context_.get(), [this] { Accept(); });
    return true;
}

void TDdeServer::Close() {
    DropClients(false);
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

void TDdeServer::Accept() {
    // One signal may stand for several waiting connections, hence the loop.
    while (server_ && server_->hasPendingConnections()) {
        QLocalSocket* s = server_->nextPendingConnection();
        if (!PeerIsSameUser(int(s->socketDescriptor()))) {
            Log("REFUSED client of another user");
            s->abort();
            s->deleteLater();
            continue;
        }
        auto c = std::make_unique<TClient>();
        c->socket = s;
        TClient* raw = c.get();
        clients_.push_back(std::move(c));
        // handled from the event loop, never inside the socket's signal (what
        // the service does there must not hold the client's next frames)
        QObject::connect(s, &QLocalSocket::readyRead, context_.get(), [this, raw] { ScheduleRead(raw); });
        QObject::connect(s, &QLocalSocket::disconnected, context_.get(), [this, raw] { RemoveClient(raw); });
        Log("CLIENT connected");
    }
}

void TDdeServer::RemoveClient(TClient* c) {
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (it->get() != c) continue;
        // Moved out of the list before anything else, so the client lives until this function
        // returns while the service, called below, already sees a server without it.
        std::unique_ptr<TClient> gone = std::move(*it);
        clients_.erase(it);
        *gone->alive = false;
        for (uint32_t conv : gone->convs) {
            if (convs_.erase(conv)) service_.Closed(conv);
        }
        // The signals are cut before the abort, which would otherwise raise disconnected and enter
        // this function again. The socket is deleted later because this may be running inside one
        // of its own signals.
        gone->socket->disconnect(context_.get());
        gone->socket->abort();
        gone->socket->deleteLater();
        Log("CLIENT gone");
        return;
    }
}

void TDdeServer::DropClients(bool notice) {
    while (!clients_.empty()) {
        TClient* c = clients_.front().get();
        if (notice) {
            for (uint32_t conv : c->convs) {
                auto it = convs_.find(conv);
                if (it == convs_.end()) continue;
                SendRaw(c, TFrame{TFrameType::Disconnecting, conv, 0, 0, {it->second.service, it->second.topic}});
            }
            // RemoveClient aborts the socket, which throws away unsent bytes, so the notices have
            // to be pushed out here.
            c->socket->flush();
        }
        RemoveClient(c);
    }
}

// Writes at once unless an answer is being held for this client. The join request belongs to the
// server, so the first reply to any client uses it up. With answer R held, hot links A and B sent
// in one turn are appended, and the timer set by A writes R, A and B together. An answer that
// nothing follows stays held.
void TDdeServer::SendRaw(TClient* c, const TFrame& f) {
    if (c->overflow) return;
    const std::string bytes = EncodeFrame(f);
    if (joinNext_ && f.type == TFrameType::Reply) {
        joinNext_ = false;
        c->joining = true;
        c->joined = bytes;
        Log("ANSWER HELD for what follows");
        return;
    }
    if (!c->joining) {
        Write(c, bytes);
        return;
    }
    c->joined += bytes;
    if (c->followed) return;
    c->followed = true;
    // all that this turn sends goes with the answer: a change of several items
    std::weak_ptr<bool> alive = c->alive;
    QTimer::singleShot(0, context_.get(), [this, c, alive] {
        if (alive.expired() || !*alive.lock()) return;
        const std::string joined = std::move(c->joined);
        c->joined.clear();
        // Reset before the write, so that later frames go straight to the socket again.
        c->joining = c->followed = false;
        Log("ANSWER SENT with what followed");
        Write(c, joined);
        c->socket->flush();
    });
}

// The socket queues what it cannot send yet. A queue of exactly 16 MiB is still accepted; one byte
// more marks the client, after which nothing more is sent to it and its read loop stops.
void TDdeServer::Write(TClient* c, const std::string& bytes) {
    if (c->overflow) return;
    c->socket->write(bytes.data(), qint64(bytes.size()));
    if (c->socket->bytesToWrite() <= kMaxClientQueue) return;
    // a client that does not read its answers must not take all our memory;
    // it goes later, its caller may still hold it
    c->overflow = true;
    Log("DROPPED client that does not read (" + std::to_string(c->socket->bytesToWrite()) + " bytes waiting)");
    std::weak_ptr<bool> alive = c->alive;
    QTimer::singleShot(0, context_.get(), [this, c, alive] {
        if (alive.expired() || !*alive.lock()) return;
        RemoveClient(c);
    });
}

// A delay holds back only this answer: if a request is answered after 300 ms and a poke sent after
// it at once, the poke's reply arrives first, and the transaction number tells them apart. A
// delayed answer flushes for itself, since the flush that ends ReadClient is long past.
void TDdeServer::Reply(TClient* c, uint32_t txn, uint32_t conv, bool ok, const std::string& value, int delayMs) {
    TFrame f{TFrameType::Reply, conv, txn, ok ? 1 : 0, {value}};
    if (delayMs <= 0) {
        SendRaw(c, f);
        return;
    }
    std::weak_ptr<bool> alive = c->alive;
    QTimer::singleShot(delayMs, context_.get(), [this, c, f, alive] {
        if (alive.expired() || !*alive.lock()) return;
        SendRaw(c, f);
        c->socket->flush();
    });
}

void TDdeServer::ScheduleRead(TClient* c) {
    if (c->readScheduled) return;
    c->readScheduled = true;
    std::weak_ptr<bool> alive = c->alive;
    QTimer::singleShot(0, context_.get(), [this, c, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // Cleared before the read, so bytes that arrive while frames are being handled can
        // schedule another turn.
        c->readScheduled = false;
        ReadClient(c);
    });
}

void TDdeServer::ReadClient(TClient* c) {
    // Taken before any frame is handled, because c must not be touched once the client is gone;
    // the loop therefore tests the flag ahead of the overflow mark and the reader.
    std::weak_ptr<bool> alive = c->alive;
    const QByteArray data = c->socket->readAll();
    c->reader.Feed(std::string_view(data.constData(), size_t(data.size())));
    TFrame f;
    while (!alive.expired() && *alive.lock() && !c->overflow && c->reader.Next(f)) Handle(c, f);
    if (alive.expired() || !*alive.lock()) return;
    // The whole frames in front of the bad one have been handled by now.
    if (c->reader.Failed()) {
        Log("REFUSED malformed frame");
        RemoveClient(c);
        return;
    }
    c->socket->flush();
}

void TDdeServer::Handle(TClient* c, const TFrame& f) {
    if (f.type == TFrameType::Open) {
        const uint32_t conv = nextConv_++;
        // The handle is drawn before the service is asked, so a refused open uses up a number. The
        // conversation is entered only after the service agrees, so a hot link pushed from inside
        // Open finds nothing and is dropped.
        if (!service_.Open(conv, f.S(0), f.S(1), f.S(2))) {
            Reply(c, f.txn, 0, false, "no such service", 0);
            return;
        }
        convs_[conv] = TConvState{c, f.S(1), f.S(2), {}};
        c->convs.push_back(conv);
        Reply(c, f.txn, conv, true, {}, 0);
        return;
    }
    auto it = convs_.find(f.conv);
    // Handles are unique over all clients, so a client could name another's; it gets the same
    // answer as for an unknown one. An acknowledgement is no transaction and gets no reply.
    if (it == convs_.end() || it->second.client != c) {
        if (f.type != TFrameType::HotAck) Reply(c, f.txn, f.conv, false, "no such conversation", 0);
        return;
    }
    TConvState& cs = it->second;
    switch (f.type) {
    case TFrameType::Request: {
        const TDdeAnswer a = service_.Request(f.conv, f.S(0));
        Reply(c, f.txn, f.conv, a.ok, a.value, a.delayMs);
        break;
    }
    case TFrameType::Poke: {
        const TDdeAnswer a = service_.Poke(f.conv, f.S(0), f.S(1));
        Reply(c, f.txn, f.conv, a.ok, {}, a.delayMs);
        break;
    }
    case TFrameType::Execute: {
        const TDdeAnswer a = service_.Execute(f.conv, f.S(0));
        Reply(c, f.txn, f.conv, a.ok, {}, a.delayMs);
        break;
    }
    case TFrameType::Advise: {
        const TDdeAnswer a = service_.Advise(f.conv, f.S(0));
        // Advising an item again starts its link afresh and forgets a change that was waiting. The
        // link is live from here even when the reply is delayed, so a hot link can arrive before
        // that reply.
        if (a.ok) {
            TLinkState& l = cs.links[f.S(0)];
            l.item = f.S(0);
            l.ack = f.arg == 1;
            l.awaiting = false;
            l.hasPending = false;
        }
        Reply(c, f.txn, f.conv, a.ok, {}, a.delayMs);
        break;
    }
    case TFrameType::Unadvise: {
        const bool ok = cs.links.count(f.S(0)) != 0 && service_.Unadvise(f.conv, f.S(0));
        if (ok) cs.links.erase(f.S(0));
        Reply(c, f.txn, f.conv, ok, {}, 0);
        break;
    }
    case TFrameType::End: {
        const uint32_t conv = f.conv;
        // This destroys the entry cs refers to, so neither cs nor the iterator may be used below.
        convs_.erase(it);
        std::erase(c->convs, conv);
        service_.Closed(conv);
        Reply(c, f.txn, conv, true, {}, 0);
        break;
    }
    case TFrameType::HotAck: {
        auto l = cs.links.find(f.S(0));
        if (l == cs.links.end()) break;
        // Must be cleared before the resend, or SendHotLink would only park the value again. If 1,
        // 2 and 3 are pushed before an acknowledgement, 1 is sent, 3 replaces 2 as pending, and
        // the acknowledgement sends 3 and waits anew.
        l->second.awaiting = false;
        if (l->second.hasPending) {
            l->second.hasPending = false;
            const std::string v = std::move(l->second.pending);
            SendHotLink(f.conv, f.S(0), v);
        }
        break;
    }
    default:
        Reply(c, f.txn, f.conv, false, "unexpected frame", 0);
        break;
    }
}

// Returns copies, ordered by conversation and then item, so the caller may send or drop while
// walking them.
std::vector<TDdeServer::TLink> TDdeServer::Links() const {
    std::vector<TLink> out;
    for (const auto& [conv, cs] : convs_)
        for (const auto& [item, l] : cs.links) out.push_back(TLink{conv, item});
    return out;
}

void TDdeServer::SendHotLink(uint32_t conv, const std::string& item, const std::string& value) {
    auto it = convs_.find(conv);
    if (it == convs_.end()) return;
    auto l = it->second.links.find(item);
    if (l == it->second.links.end()) return;
    if (l->second.ack && l->second.awaiting) {
        l->second.hasPending = true;
        l->second.pending = value;
        return;
    }
    if (l->second.ack) l->second.awaiting = true;
    TClient* c = it->second.client;
    SendRaw(c, TFrame{TFrameType::HotLink, conv, 0, 0, {item, value}});
    // Hot links can start outside ReadClient, so they flush here. An overfull client is removed
    // only in a later turn, which keeps c valid at this point.
    c->socket->flush();
}

}  // namespace kv::dde
