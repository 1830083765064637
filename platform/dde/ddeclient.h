// The client side of the control link's transport: conversations with the
// control's servers, synchronous requests, pokes and executes, advise links
// with hot links, and the events a server or a dropped socket raises. A
// synchronous transaction keeps the program's events running while it waits
// (keys, timers, repaints), but holds the control's other frames for later, so
// no link event is raised inside a transaction and a transaction started
// meanwhile is refused; what it holds is bounded, and a peer that sends more
// meanwhile is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/sysutils.h"
#include "platform/dde/ddeframe.h"

class QEventLoop;
class QLocalSocket;
class QObject;
class QTimer;

namespace kv::dde {

// A transaction was started while another one waits for its answer.
KV_DECLARE_EXCEPTION(EDdeBusy, Exception);

class TDdeClient {
public:
    TDdeClient();
    ~TDdeClient();
    TDdeClient(const TDdeClient&) = delete;
    TDdeClient& operator=(const TDdeClient&) = delete;

    void SetSocketPath(std::string path) { path_ = std::move(path); }
    const std::string& SocketPath() const { return path_; }
    // Time-out of every wait, in milliseconds (default 5000).
    void SetTimeout(int ms) { timeoutMs_ = ms > 0 ? ms : 1; }
    int Timeout() const { return timeoutMs_; }
    // With it a transaction that times out loses the link (the reason names the
    // transaction); without it only one that left half an answer does.
    void SetLoseOnTimeout(bool lose) { loseOnTimeout_ = lose; }
    // Bounds a run of transactions as a whole: a wait past ms from now fails and
    // loses the link, the reason naming `what`. EndRun lifts the bound.
    void BeginRun(int ms, std::string what);
    void EndRun();
    // A transaction waits for its answer (events run meanwhile).
    bool Waiting() const { return waiting_; }
    // The wait under way, and the run's bound, end at most ms from now.
    void Hurry(int ms);

    // Connects when not connected; false with the reason otherwise.
    bool Connect(std::string& reason);
    bool Connected() const;
    // Closes the socket; every conversation ends without notice.
    void Disconnect();
    // Why the link was lost last (malformed data, a flood, a closed socket);
    // empty while nothing was lost since the last connect.
    const std::string& LossReason() const { return lossReason_; }
    // Bytes held for delivery now and at most since the last connect.
    size_t HeldBytes() const { return inbox_.Bytes(); }
    size_t PeakHeldBytes() const { return inbox_.Peak(); }

    // A new conversation's handle, 0 on failure. Mode 0 synchronous, 1 asynchronous.
    uint32_t OpenConversation(const std::string& exe, const std::string& service, const std::string& topic);
    void SetMode(uint32_t conv, int mode);
    bool HasConversation(uint32_t conv) const { return convs_.count(conv) != 0; }

    // The request's answer also raises OnRequestResponse before it returns,
    // after the hot links held while it waited (they came before the answer).
    bool Request(uint32_t conv, const std::string& item, std::string& value);
    bool Poke(uint32_t conv, const std::string& item, const std::string& value);
    bool Execute(uint32_t conv, const std::string& command);
    // Hot links of the item carry the index; with ack the server sends the next
    // change only after the client took the previous one.
    bool StartAdvise(uint32_t conv, const std::string& item, int index, bool ack);
    bool StopAdvise(uint32_t conv, const std::string& item);
    bool EndConversation(uint32_t conv);

    // Events, raised from the event loop (never inside a transaction's wait,
    // nor inside the socket's own signal).
    std::function<void(uint32_t conv, const std::string& item, int index, const std::string& value)> OnHotLink;
    std::function<void(uint32_t conv, const std::string& item, const std::string& value)> OnRequestResponse;
    std::function<void(int code, const std::string& text)> OnError;
    std::function<void(const std::string& service, const std::string& topic)> OnServerDisconnecting;
    std::function<void()> OnConnectionLost;

private:
    struct TLinkInfo {
        int index = 0;
        bool ack = false;
    };
    struct TConv {
        std::string service, topic;
        int mode = 0;
        std::map<std::string, TLinkInfo> links;
    };

    bool Transact(TFrame& frame, TFrame& reply);
    bool Send(const TFrame& frame);
    bool WaitReply(const TFrame& sent, TFrame& reply);
    // Takes what the socket holds and looks for the answer; true when the wait is over.
    bool TakeWhileWaiting(uint32_t txn, TFrame& reply, bool& found, bool& flooded);
    void ReadAvailable();
    void Drain();
    void ScheduleDrain();
    void Deliver(const TFrame& frame);
    // The hot links held (older than the answer a request just took) go to
    // the owner now, in their order; other frames wait for the drain.
    void DeliverHeldHotLinks();
    // How often a wait looks at the socket for itself.
    static constexpr int cLookMs = 20;
    // Keeps a frame for delivery; false when the peer floods past the cap.
    bool Hold(TFrame&& frame);
    void Lose(const std::string& reason);
    // Drops what is held and loses the link to a peer that sent past the cap.
    void LoseToFlood(const char* when);
    // Loses the link to a run of transactions that passed its bound.
    void LoseRun();

    std::string path_;
    int timeoutMs_ = 5000;
    bool loseOnTimeout_ = false;
    // the bound of a run of transactions
    std::optional<std::chrono::steady_clock::time_point> runEnd_;
    std::chrono::steady_clock::time_point runStart_;
    int runMs_ = 0;
    std::string runWhat_;
    // the wait under way: its loop and its timer (Hurry shortens it)
    QEventLoop* waitLoop_ = nullptr;
    QTimer* waitTimer_ = nullptr;
    std::chrono::steady_clock::time_point waitEnd_;
    bool waitEndIsRun_ = false;  // the run's bound ends the wait, not the time-out
    // counts the sockets closed: a wait or a loss notice of an earlier socket
    // never acts on a later one
    uint64_t generation_ = 0;
    std::unique_ptr<QObject> context_;
    QLocalSocket* socket_ = nullptr;  // owned through context_
    TFrameReader reader_;
    TFrameInbox inbox_;
    std::string lossReason_;
    std::map<uint32_t, TConv> convs_;
    uint32_t nextTxn_ = 1;
    bool waiting_ = false;
    bool draining_ = false;
    bool drainScheduled_ = false;
    bool lost_ = false;
    std::shared_ptr<bool> alive_;
};

}  // namespace kv::dde
