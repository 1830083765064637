/*
 * Runs DDE-style conversations with a control as frames over a local socket, one transaction at a
 * time. A transaction sends a numbered frame and waits for its reply in a nested event loop; other
 * frames arriving meanwhile are held in the inbox and handed to the owner's callbacks later.
 * Connect must succeed first, then OpenConversation gives the number the other calls need.
 * Failures of the link go through Lose, which tells the owner from the event loop. The flags
 * waiting_ and draining_ prevent nesting, and generation_ lets delayed work notice that its socket
 * is gone.
 */
#include "platform/dde/ddeclient.h"

#include <QEventLoop>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>

#include <cerrno>
#include <csignal>

#include "foundation/filewords.h"
#include "foundation/scopeexit.h"
#include "platform/dde/ddesocket.h"

namespace kv::dde {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

namespace {

// What a transaction asked, for the reason of a loss.
std::string Describe(const TFrame& f) {
    // An Open frame carries exe, service and topic in that order, so its text starts at string 1;
    // the others name their item from string 0.
    switch (f.type) {
    case TFrameType::Open: return "the opening of a conversation with " + f.S(1) + " topic " + f.S(2);
    case TFrameType::Request: return "a request of " + f.S(0);
    case TFrameType::Poke: return "a poke of " + f.S(0);
    case TFrameType::Execute: return "an execute";  // the command may hold a password
    case TFrameType::Advise: return "the start of the advise link on " + f.S(0);
    case TFrameType::Unadvise: return "the stop of the advise link on " + f.S(0);
    case TFrameType::End: return "the end of a conversation";
    default: return "a transaction";
    }
}

}  // namespace

// alive_ is held weakly by the queued callbacks, which can thus tell that the client is gone
// before they touch a member.
TDdeClient::TDdeClient() : context_(std::make_unique<QObject>()), alive_(std::make_shared<bool>(true)) {}

TDdeClient::~TDdeClient() {
    *alive_ = false;
    // Cleared before the socket closes, so no loss is reported to an owner that is destroying the
    // client.
    OnConnectionLost = nullptr;
    Disconnect();
}

// lost_ counts as well: between Lose and its queued clean-up the socket still exists and may still
// look connected, but must not be used.
bool TDdeClient::Connected() const { return socket_ && socket_->state() == QLocalSocket::ConnectedState && !lost_; }

bool TDdeClient::Connect(std::string& reason) {
    if (Connected()) return true;
    // Removes what a lost connection left behind, whose queued notice then finds another
    // generation and does nothing.
    Disconnect();
    if (path_.empty()) path_ = DefaultSocketPath();
    // a write to a socket the server just closed must fail, not end the program
    std::signal(SIGPIPE, SIG_IGN);
    if (!SocketFolderIsPrivate(path_, reason)) return false;
    socket_ = new QLocalSocket(context_.get());
    socket_->connectToServer(QString::fromStdString(path_));
    if (!socket_->waitForConnected(timeoutMs_)) {
        // Only a missing server and a refused connection are turned into errno values; other
        // errors pass 0 and rely on the socket's own text.
        reason = ControlSocketText(path_,
                                   socket_->error() == QLocalSocket::ServerNotFoundError      ? ENOENT
                                   : socket_->error() == QLocalSocket::ConnectionRefusedError ? ECONNREFUSED
                                                                                              : 0,
                                   socket_->errorString().toStdString());
        Disconnect();
        return false;
    }
    // The peer can be asked for only once connected, and this comes before the first frame is
    // sent.
    if (!PeerIsSameUser(int(socket_->socketDescriptor()))) {
        reason = "the server on " + path_ + " runs under another user";
        Disconnect();
        return false;
    }
    lost_ = false;
    lossReason_.clear();
    // A fresh inbox and reader, so that half a frame from an earlier connection cannot be put in
    // front of the new stream.
    inbox_ = TFrameInbox();
    reader_ = TFrameReader();
    // Nothing is delivered from inside the socket's signal: a transaction an
    // event starts would wait there for an answer the socket does not signal
    // again while its signal runs.
    QObject::connect(socket_, &QLocalSocket::readyRead, context_.get(), [this] {
        // During a wait WaitReply reads the socket through its own connections and schedules the
        // drain itself at its end.
        if (!waiting_) ScheduleDrain();
    });
    QObject::connect(socket_, &QLocalSocket::disconnected, context_.get(), [this] {
        if (!waiting_) Lose("the control closed the connection");
    });
    return true;
}

// Brings deadlines forward, never back. With a run of 5000 ms begun 2000 ms ago, Hurry(1000) ends
// it 3000 ms after its start, and runMs_ becomes 3000 so that the loss text names the time really
// given.
void TDdeClient::Hurry(int ms) {
    ms = std::max(ms, 0);
    const auto end = Clock::now() + Ms(ms);
    if (runEnd_ && end < *runEnd_) {
        runEnd_ = end;
        runMs_ = std::max(1, int(std::chrono::duration_cast<Ms>(end - runStart_).count()));
    }
    if (!waitTimer_ || end >= waitEnd_) return;
    waitEnd_ = end;
    // The wait now ends by its own shortened time, so a time-out is judged as that of the
    // transaction and not of the run.
    waitEndIsRun_ = false;
    waitTimer_->start(ms);
}

// A run sets one deadline over several transactions: Transact starts none after it, and WaitReply
// cuts its wait to what is left. With 300 ms left and a time-out of 1000 ms, the wait lasts 300
// ms.
void TDdeClient::BeginRun(int ms, std::string what) {
    runMs_ = std::max(ms, 1);
    runWhat_ = std::move(what);
    runStart_ = Clock::now();
    runEnd_ = runStart_ + Ms(runMs_);
}

void TDdeClient::EndRun() { runEnd_.reset(); }

void TDdeClient::LoseRun() {
    Lose("the control did not complete " + runWhat_ + " within " + std::to_string(runMs_) + " ms");
}

void TDdeClient::Disconnect() {
    // Makes queued loss notices and a wait under way recognise that their connection has ended.
    ++generation_;
    if (waitLoop_) waitLoop_->quit();
    convs_.clear();
    inbox_.Clear();
    if (socket_) {
        QLocalSocket* s = socket_;
        // Forgotten before the abort, and cut off from the client's handlers, so the closing is
        // not taken for a loss. The deletion is deferred because this may run inside one of the
        // socket's own signals.
        socket_ = nullptr;
        s->disconnect(context_.get());
        s->abort();
        s->deleteLater();
    }
}

void TDdeClient::Lose(const std::string& reason) {
    // The first reason stands; later failures of the same connection are ignored.
    if (lost_ || !socket_) return;
    lost_ = true;
    lossReason_ = reason;
    convs_.clear();
    // tell the owner from the event loop, never from inside a transaction; an
    // owner that closed the socket meanwhile knows already
    std::weak_ptr<bool> alive = alive_;
    // If the owner disconnects or reconnects before the notice runs, the number differs and the
    // new connection is left alone.
    const uint64_t generation = generation_;
    QTimer::singleShot(0, context_.get(), [this, alive, generation] {
        if (alive.expired() || !*alive.lock() || generation != generation_) return;
        // Server notices and errors held before the loss still reach the owner; held hot links are
        // dropped, as convs_ is already empty. A handler may close the link here, hence the second
        // look at the generation.
        Drain();
        if (generation != generation_) return;
        // Cleaned up before the callback, so that the owner may call Connect from within it.
        Disconnect();
        if (OnConnectionLost) OnConnectionLost();
    });
}

bool TDdeClient::Send(const TFrame& frame) {
    if (!Connected()) return false;
    const std::string bytes = EncodeFrame(frame);
    // A short write would leave the peer with part of a frame and the stream out of step, so it
    // ends the link.
    if (socket_->write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        Lose("cannot write to the control");
        return false;
    }
    socket_->flush();
    return true;
}

// Reads what has arrived and returns true when the wait has to end: answer found, too much held,
// malformed data, or a closed socket with nothing left to read. It stops decoding at the answer.
// After an Advise this matters: hot links behind the answer stay in the reader until StartAdvise
// has entered the link, else Hold would discard them.
bool TDdeClient::TakeWhileWaiting(uint32_t txn, TFrame& reply, bool& found, bool& flooded) {
    if (socket_->bytesAvailable() > 0) {
        const QByteArray data = socket_->readAll();
        reader_.Feed(std::string_view(data.constData(), size_t(data.size())));
    }
    TFrame f;
    while (!found && !flooded && reader_.Next(f)) {
        if (f.type == TFrameType::Reply) {
            if (f.txn == txn) {
                reply = std::move(f);
                found = true;
            }
            // an answer to a transaction that already timed out is dropped
        } else if (!Hold(std::move(f))) {
            flooded = true;
        }
    }
    return found || flooded || reader_.Failed() ||
           (socket_->state() != QLocalSocket::ConnectedState && socket_->bytesAvailable() == 0);
}

// Returns true only with the matching answer in reply. The wait ends at the time-out or at the end
// of the run, whichever comes first.
bool TDdeClient::WaitReply(const TFrame& sent, TFrame& reply) {
    const auto start = Clock::now();
    waitEnd_ = start + Ms(timeoutMs_);
    waitEndIsRun_ = runEnd_ && *runEnd_ < waitEnd_;
    if (waitEndIsRun_) waitEnd_ = *runEnd_;
    const uint64_t generation = generation_;
    bool found = false, flooded = false, timedOut = false;
    waiting_ = true;
    // Also covers an exception and the early returns: loop and timer are locals, and Hurry or
    // Disconnect must not find pointers to them afterwards.
    TScopeExit waitEnd([this] {
        waiting_ = false;
        waitLoop_ = nullptr;
        waitTimer_ = nullptr;
    });
    // The answer may be there already, and then no event loop is started.
    if (!TakeWhileWaiting(sent.txn, reply, found, flooded)) {
        // the program's events run meanwhile: a closed socket, the answer or the
        // time-out ends the wait, and so does the application quitting
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        auto take = [&] {
            if (TakeWhileWaiting(sent.txn, reply, found, flooded)) loop.quit();
        };
        QObject::connect(socket_, &QLocalSocket::readyRead, &loop, take);
        QObject::connect(socket_, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        // The socket may not signal what it holds (a wait that an event started
        // inside the socket's own signal): the wait looks for itself as well.
        QTimer look;
        look.setInterval(cLookMs);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            // Lets the socket fetch pending bytes without blocking, even when it does not signal
            // them.
            if (socket_->state() == QLocalSocket::ConnectedState) socket_->waitForReadyRead(0);
            take();
        });
        look.start();
        timer.start(int(std::max<int64_t>(0, std::chrono::duration_cast<Ms>(waitEnd_ - start).count())));
        waitLoop_ = &loop;
        waitTimer_ = &timer;
        loop.exec();
        waitLoop_ = nullptr;
        waitTimer_ = nullptr;
        // closed by its owner meanwhile: nothing of this socket is touched
        if (generation != generation_) return false;
        // A last look, for an answer that came together with the close or the time-out.
        if (!found && !flooded) TakeWhileWaiting(sent.txn, reply, found, flooded);
    }
    waiting_ = false;
    if (flooded) {
        LoseToFlood("while an answer was awaited");
        return false;
    }
    if (reader_.Failed()) {
        Lose("malformed data from the control");
    } else if (socket_->state() != QLocalSocket::ConnectedState) {
        // An answer already found is still returned as true; the loss concerns what follows.
        Lose("the control closed the connection");
    } else if (!found && timedOut) {
        // half an answer leaves the stream out of step: the link goes in any case
        const bool half = reader_.Buffered() > 0;
        // Without loseOnTimeout_ and with no partial frame buffered, the link survives the
        // time-out, and the late answer is later dropped by its number.
        const auto waited = std::chrono::duration_cast<Ms>(waitEnd_ - start).count();
        if (waitEndIsRun_)
            LoseRun();
        else if (loseOnTimeout_ || half)
            Lose("the control did not answer " + Describe(sent) + " within " + std::to_string(waited) + " ms" +
                 (half ? " (it stopped in the middle of the answer)" : ""));
    }
    // frames read in one piece with the answer, after it, wait in the reader:
    // a control that sends nothing more must still see them delivered
    if (!inbox_.Empty() || reader_.Buffered() > 0 || (socket_ && socket_->bytesAvailable() > 0)) ScheduleDrain();
    return found;
}

void TDdeClient::LoseToFlood(const char* when) {
    // what a flooding peer sent is not worth delivering
    inbox_.Clear();
    // The shift by 20 turns bytes into megabytes: 8388608 would read as 8.
    Lose("the control sent more than " + std::to_string(kMaxHeldBytes >> 20) + " MB " + when);
}

// False means the inbox is full. A discarded hot link counts as success, so unwanted values cannot
// use up the room.
bool TDdeClient::Hold(TFrame&& f) {
    if (f.type == TFrameType::HotLink) {
        // a hot link of no link of ours would be dropped on delivery anyway
        auto conv = convs_.find(f.conv);
        if (conv == convs_.end() || !conv->second.links.count(f.S(0))) return true;
    }
    return inbox_.Push(std::move(f));
}

bool TDdeClient::Transact(TFrame& frame, TFrame& reply) {
    // An event handler running inside a wait can get here; there is only one set of wait members,
    // so a second wait is refused.
    if (waiting_) throw EDdeBusy("DDE transaction already in progress");
    if (!Connected()) return false;
    if (runEnd_ && Clock::now() >= *runEnd_) {
        LoseRun();
        return false;
    }
    frame.txn = nextTxn_++;
    // 0 is skipped when the counter wraps, as frames outside a transaction carry it.
    if (nextTxn_ == 0) nextTxn_ = 1;
    if (!Send(frame)) return false;
    return WaitReply(frame, reply);
}

uint32_t TDdeClient::OpenConversation(const std::string& exe, const std::string& service, const std::string& topic) {
    TFrame f{TFrameType::Open, 0, 0, 0, {exe, service, topic}};
    TFrame r;
    // 0 is the result for failure, so a conversation numbered 0 is refused too.
    if (!Transact(f, r) || r.arg != 1 || r.conv == 0) return 0;
    convs_[r.conv] = TConv{service, topic, 0, {}};
    return r.conv;
}

void TDdeClient::SetMode(uint32_t conv, int mode) {
    auto it = convs_.find(conv);
    if (it != convs_.end()) it->second.mode = mode;
}

bool TDdeClient::Request(uint32_t conv, const std::string& item, std::string& value) {
    if (!convs_.count(conv)) return false;
    TFrame f{TFrameType::Request, conv, 0, 0, {item}};
    TFrame r;
    if (!Transact(f, r) || r.arg != 1) return false;
    // Set before any callback runs; on failure value keeps its old content.
    value = r.S(0);
    // the values that came before the answer reach the owner before it
    DeliverHeldHotLinks();
    if (OnRequestResponse) OnRequestResponse(conv, item, value);
    return true;
}

bool TDdeClient::Poke(uint32_t conv, const std::string& item, const std::string& value) {
    if (!convs_.count(conv)) return false;
    TFrame f{TFrameType::Poke, conv, 0, 0, {item, value}};
    TFrame r;
    return Transact(f, r) && r.arg == 1;
}

bool TDdeClient::Execute(uint32_t conv, const std::string& command) {
    if (!convs_.count(conv)) return false;
    TFrame f{TFrameType::Execute, conv, 0, 0, {command}};
    TFrame r;
    return Transact(f, r) && r.arg == 1;
}

bool TDdeClient::StartAdvise(uint32_t conv, const std::string& item, int index, bool ack) {
    auto it = convs_.find(conv);
    if (it == convs_.end()) return false;
    TFrame f{TFrameType::Advise, conv, 0, ack ? 1 : 0, {item}};
    TFrame r;
    if (!Transact(f, r) || r.arg != 1) return false;
    auto again = convs_.find(conv);  // the conversation may have ended meanwhile
    if (again == convs_.end()) return false;
    // Entered only after the control agreed. Starting an item again replaces its index and
    // acknowledge flag.
    again->second.links[item] = TLinkInfo{index, ack};
    return true;
}

bool TDdeClient::StopAdvise(uint32_t conv, const std::string& item) {
    if (!convs_.count(conv)) return false;
    TFrame f{TFrameType::Unadvise, conv, 0, 0, {item}};
    TFrame r;
    // On a refusal the link stays entered, so its values are still delivered.
    if (!Transact(f, r) || r.arg != 1) return false;
    auto it = convs_.find(conv);
    if (it != convs_.end()) it->second.links.erase(item);
    return true;
}

bool TDdeClient::EndConversation(uint32_t conv) {
    if (!convs_.count(conv)) return false;
    TFrame f{TFrameType::End, conv, 0, 0, {}};
    TFrame r;
    const bool ok = Transact(f, r) && r.arg == 1;
    // Erased by number, not through an iterator from before the wait, during which events may have
    // changed convs_.
    if (ok) convs_.erase(conv);
    return ok;
}

void TDdeClient::ReadAvailable() {
    // after a loss nothing more is taken from the peer; a wait reads for itself
    if (!socket_ || lost_ || waiting_) return;
    if (socket_->bytesAvailable() > 0) {
        const QByteArray data = socket_->readAll();
        reader_.Feed(std::string_view(data.constData(), size_t(data.size())));
    }
    TFrame f;
    bool flooded = false;
    while (!flooded && reader_.Next(f)) {
        // No transaction is waiting here, so a reply can only be a late one and is dropped.
        if (f.type != TFrameType::Reply && !Hold(std::move(f))) flooded = true;
    }
    if (flooded) {
        LoseToFlood("at once");
        return;
    }
    if (reader_.Failed()) Lose("malformed data from the control");
    Drain();
}

void TDdeClient::ScheduleDrain() {
    // Several requests before the next turn of the event loop share one drain.
    if (drainScheduled_) return;
    drainScheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    QTimer::singleShot(0, context_.get(), [this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        // Cleared before reading, so that a handler called from there can schedule the next drain.
        drainScheduled_ = false;
        ReadAvailable();
    });
}

void TDdeClient::Drain() {
    // held frames wait for the end of a transaction under way
    if (draining_ || waiting_) return;
    draining_ = true;
    try {
        TFrame f;
        while (inbox_.Pop(f)) Deliver(f);
    } catch (...) {
        draining_ = false;
        // When a handler throws, the frames behind the failed one get a new turn instead of
        // waiting for the next data.
        if (!inbox_.Empty()) ScheduleDrain();
        throw;
    }
    draining_ = false;
}

// Takes only the hot links out of the inbox; errors and server notices wait for the normal drain.
// Called from a handler during a drain it does nothing, since the outer loop delivers them.
void TDdeClient::DeliverHeldHotLinks() {
    if (draining_ || waiting_) return;
    draining_ = true;
    TScopeExit done([this] { draining_ = false; });
    TFrame f;
    while (inbox_.PopFirst(TFrameType::HotLink, f)) Deliver(f);
}

void TDdeClient::Deliver(const TFrame& f) {
    switch (f.type) {
    case TFrameType::HotLink: {
        auto it = convs_.find(f.conv);
        if (it == convs_.end()) return;
        auto link = it->second.links.find(f.S(0));
        if (link == it->second.links.end()) return;  // stopped meanwhile
        // Copied because the handler may stop the advise and so destroy the entry.
        const TLinkInfo info = link->second;
        if (OnHotLink) OnHotLink(f.conv, f.S(0), info.index, f.S(1));
        // Acknowledged after the handler has run, and only if it did not end the conversation.
        if (info.ack && convs_.count(f.conv)) Send(TFrame{TFrameType::HotAck, f.conv, 0, 0, {f.S(0)}});
        break;
    }
    case TFrameType::Disconnecting: {
        // Removed first, so calls the handler makes on this conversation fail at once.
        convs_.erase(f.conv);
        if (OnServerDisconnecting) OnServerDisconnecting(f.S(0), f.S(1));
        break;
    }
    case TFrameType::Error:
        if (OnError) OnError(f.arg, f.S(0));
        break;
    default:
        break;
    }
}

}  // namespace kv::dde
