// The client side of the control link's transport: conversations with the
// control's servers, synchronous requests, pokes and executes, advise links
// with hot links, and the events a server or a dropped socket raises. A
// synchronous transaction waits on its own socket and keeps the other frames
// for later, so no event handler runs inside a transaction; what it keeps is
// bounded, and a peer that sends more meanwhile is dropped.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/sysutils.h"
#include "platform/dde/ddeframe.h"

class QLocalSocket;
class QObject;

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

    // The request's answer also raises OnRequestResponse before it returns.
    bool Request(uint32_t conv, const std::string& item, std::string& value);
    bool Poke(uint32_t conv, const std::string& item, const std::string& value);
    bool Execute(uint32_t conv, const std::string& command);
    // Hot links of the item carry the index; with ack the server sends the next
    // change only after the client took the previous one.
    bool StartAdvise(uint32_t conv, const std::string& item, int index, bool ack);
    bool StopAdvise(uint32_t conv, const std::string& item);
    bool EndConversation(uint32_t conv);

    // Events, raised from the event loop (never inside a transaction).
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
    bool WaitReply(uint32_t txn, TFrame& reply);
    void ReadAvailable();
    void Drain();
    void ScheduleDrain();
    void Deliver(const TFrame& frame);
    // Keeps a frame for delivery; false when the peer floods past the cap.
    bool Hold(TFrame&& frame);
    void Lose(const std::string& reason);
    // Drops what is held and loses the link to a peer that sent past the cap.
    void LoseToFlood(const char* when);

    std::string path_;
    int timeoutMs_ = 5000;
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
