// The server side of the control link's transport, for the control simulator
// and the tests: accepts clients of the same user, keeps their conversations
// and advise links, answers transactions through a service object (now or
// after a delay) and pushes hot links, holding back a change of an
// acknowledged link until the client took the previous one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;
class QObject;

namespace kv::dde {

struct TFrame;

struct TDdeAnswer {
    bool ok = false;
    std::string value;  // the request's value
    int delayMs = 0;    // answer later (a slow control)
};

// What the server does with each transaction; conversation handles are the
// server's own and unique over all clients.
class IDdeService {
public:
    virtual ~IDdeService() = default;
    virtual bool Open(uint32_t conv, const std::string& exe, const std::string& service, const std::string& topic) = 0;
    virtual void Closed(uint32_t conv) = 0;
    virtual TDdeAnswer Request(uint32_t conv, const std::string& item) = 0;
    virtual TDdeAnswer Poke(uint32_t conv, const std::string& item, const std::string& value) = 0;
    virtual TDdeAnswer Execute(uint32_t conv, const std::string& command) = 0;
    virtual TDdeAnswer Advise(uint32_t conv, const std::string& item) = 0;
    // False refuses to stop the link (it stays).
    virtual bool Unadvise(uint32_t conv, const std::string& item) = 0;
};

class TDdeServer {
public:
    // Bytes a client may leave unread before it is dropped.
    static constexpr int64_t kMaxClientQueue = int64_t(16) << 20;

    explicit TDdeServer(IDdeService& service);
    ~TDdeServer();
    TDdeServer(const TDdeServer&) = delete;
    TDdeServer& operator=(const TDdeServer&) = delete;

    // Listens on the socket (its folder made private first).
    bool Listen(const std::string& socketPath, std::string& reason);
    void Close();

    struct TLink {
        uint32_t conv;
        std::string item;
    };
    std::vector<TLink> Links() const;
    int ClientCount() const { return int(clients_.size()); }

    // Pushes a new value on one advise link (nothing when it does not exist).
    void SendHotLink(uint32_t conv, const std::string& item, const std::string& value);
    // Ends every client: with notice each conversation is announced as
    // disconnecting first; without, the sockets just close.
    void DropClients(bool notice);
    // The next answer is not written alone: it waits for what is sent to its
    // client next and goes out first in one write with all that one turn of
    // the event loop sends, as a client slow to read takes them in one piece.
    void JoinNextAnswer() { joinNext_ = true; }
    // Called for every line the server would log (transactions, refusals).
    std::function<void(const std::string& line)> OnLog;

private:
    struct TLinkState {
        std::string item;
        bool ack = false;
        bool awaiting = false;
        bool hasPending = false;
        std::string pending;
    };
    struct TClient;
    struct TConvState {
        TClient* client = nullptr;
        std::string service, topic;
        std::map<std::string, TLinkState> links;  // by item as the client spelled it
    };

    void Accept();
    void ScheduleRead(TClient* c);
    void ReadClient(TClient* c);
    void Handle(TClient* c, const TFrame& f);
    void Reply(TClient* c, uint32_t txn, uint32_t conv, bool ok, const std::string& value, int delayMs);
    void SendRaw(TClient* c, const TFrame& f);
    void Write(TClient* c, const std::string& bytes);
    void RemoveClient(TClient* c);
    void Log(const std::string& line);

    IDdeService& service_;
    std::unique_ptr<QObject> context_;
    QLocalServer* server_ = nullptr;
    std::vector<std::unique_ptr<TClient>> clients_;
    std::map<uint32_t, TConvState> convs_;
    uint32_t nextConv_ = 1;
    std::string path_;
    bool joinNext_ = false;
};

}  // namespace kv::dde
