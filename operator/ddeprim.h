// The control link's mechanics: the three standard conversations with the
// MMC's NC and alarm servers, advise links and their hot links (queued for a
// 50 ms timer), subscribers' data connections with item slots, requests,
// pokes and executes, the trace, ending conversations with bounded retries,
// and reconnecting after the control went away.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv_common.h"
#include "operator/fsoftkeydef.h"

class QObject;
class QTimer;

namespace kv {

namespace dde {
class TDdeClient;
}
class TDdeManagerPrim;
class TSoftkeyFormList;

// One queued hot link.
struct THotlinkMsg {
    std::string Value;
    std::string Item;
    uint32_t Conv = 0;
    int32_t Index = 0;
};

// An item address split: up to three upper-cased prefixes (exe name, service,
// topic) and the item. Without prefix the first counts as "NCDDE".
struct TDdeAddress {
    std::vector<std::string> Prefixes;
    std::string Item;
};
TDdeAddress ParseAddress(std::string_view address);

// Removes the first CR+FF pair, then every blank (a peeked value read as a number).
std::string CleanValue(std::string_view text);

// "the control refused the transfer" in the station's language.
std::string TransferRefusedText();

// One subscriber's conversation with its item slots (index = slot from 1).
class TDataConnection : public IDataConnection {
public:
    explicit TDataConnection(TDdeManagerPrim* manager);
    ~TDataConnection() override;

    int32_t AddItem(const std::string& address) override;
    void RemoveItem(int32_t index) override;
    QVariant ReadItem(const std::string& address) override;
    void Reserved4() override {}
    void Reserved5() override {}
    void Disconnect() override;

    void SetManager(TDdeManagerPrim* manager);
    TDdeManagerPrim* Manager() const { return manager_; }
    uint32_t Conv() const { return conv_; }
    IDataClient* Client() const { return client_; }
    void SetClient(IDataClient* client) { client_ = client; }
    // The slot of the item (exact name), 0 when it has none.
    int32_t IndexOf(const std::string& item) const;

    std::string PendingItem;
    std::string LastValue;

private:
    struct TSlot {
        std::string Name;  // empty: free
        int Uses = 0;
    };
    TDdeManagerPrim* manager_ = nullptr;
    uint32_t conv_ = 0;
    std::vector<TSlot> items_;
    IDataClient* client_ = nullptr;
};

class TDdeManagerPrim : public IDdeManager, public IDataServer {
public:
    // Reads the settings file (the program's name with "DDE") and publishes the
    // link in the global slots; connects only on the first activation.
    explicit TDdeManagerPrim(const std::string& settingsFile);
    ~TDdeManagerPrim() override;
    TDdeManagerPrim(const TDdeManagerPrim&) = delete;
    TDdeManagerPrim& operator=(const TDdeManagerPrim&) = delete;

    // IDdeManager (the machine subclass completes it)
    bool GetTableActive(int table) override;
    void SetTableActive(int table, bool active) override;
    bool GetTableRunning(int table) override { return false; }
    bool GetActive() override { return active_; }
    void SetActive(bool active) override;
    int32_t GetAccessLevel() override { return accessLevel_; }
    void SetAccessLevel(int32_t level) override;
    void Shutdown() override;
    void InitClient(ISoftKeyForm& form) override {}
    bool CopyToMPF(const std::string& fileName, bool transfer) override;
    bool CopyToSPF(const std::string& fileName, bool transfer) override;
    bool Execute(const std::string& command) override;
    bool Poke(const std::string& item, const std::string& value) override;
    std::string Peek(const std::string& item) override;
    std::string PeekAlarm(const std::string& item) override;
    bool WriteDataBlock(std::span<const uint8_t> bytes) override { return true; }
    void Login(const std::string& password) override;

    // IDataServer
    std::shared_ptr<IDataConnection> GetConnection(IDataClient* client) override;

    // The mechanics (used by the data connections and the machine subclass).
    uint32_t OpenConversation(const std::string& exe, const std::string& service, int mode, const std::string& topic);
    uint32_t OpenNcConversation(int mode);
    uint32_t OpenAlarmConversation(int mode);
    void EndConversation(uint32_t& conv);
    void StartAdviseList(uint32_t conv, const std::vector<std::pair<std::string, std::string>>& list);
    void RequestAdvised(uint32_t conv);
    bool PokeOn(uint32_t conv, const std::string& item, const std::string& value);
    std::string PeekOn(uint32_t conv, const std::string& item);
    bool PeekInteger(const std::string& item, int32_t& value);
    void QueueOrDispatch(uint32_t conv, int32_t index, const std::string& value, const std::string& item);
    void DispatchHotlink(uint32_t conv, int32_t index, const std::string& value, const std::string& item);
    void DdeTimerTimer();
    // The control's PLC status and operator echo read now and handed to the
    // forms after everything that came before them (the close's last look).
    void ReadPLCState() override { DdeTimerTimer(); }
    dde::TDdeClient& Client() { return *client_; }

    // Part-program transfer.
    bool TransferFile(const std::string& tmpl, const std::string& fileName);
    // Why the last transfer or copy into a program folder failed (Kind None
    // after one that went through).
    TTransferFault LastTransferFault() const override { return fault_; }
    // The last progress value; done only for 100 after a lower value (or a
    // successful reset) was seen, so a stale 100 never counts.
    int32_t WaitTransfer(int32_t timeoutSeconds, bool resetSeen, bool& done);
    bool CopyToFolder(const std::string& folder, const std::string& fileName);
    // The transfer's time-out in seconds for a file of this size.
    static int32_t TransferTimeout(int64_t fileSize, int32_t bytesPerSecond);

    // Trace (only with Logging) and error lines (always) to the error log.
    void Trace(const std::string& text);
    void LogError(const std::string& text);

    // Raised when the link becomes active or inactive. The station does not
    // listen: its forms read GetActive with every PLC sample
    // (TPLCSide::SampleTick); the link's tests do.
    std::function<void(bool active)> OnActiveChanged;

    // State, as the tests and the subclass read it.
    bool UseTimer = true;
    bool Logging = false;
    bool Dummy = false;
    int32_t BytesPerSecond = 0;
    // Length of one second of the transfer time-out (tests shorten it).
    int32_t TransferSecondMs = 1000;
    std::string MMCPath, DhPath;
    std::string NcServiceName = "ncdde", NcMachineName = "NCU840D";
    std::string AlarmServiceName = "mbdde", AlarmTopic = "alarme";
    std::string AccessLevelItem;
    bool ServerLost() const { return serverLost_; }
    bool InCallback() const { return inCallback_; }
    bool Transferring() const override { return transferring_; }
    // The link waits for the control (a transaction or its start-up); events
    // run meanwhile.
    bool Waiting() const override;
    // The control gets at most ms more to answer the wait under way and to end
    // the start-up; past that the link goes.
    void Hurry(int ms) override;
    uint32_t NcRequestConv() const { return ncRequestConv_; }
    uint32_t NcCommandConv() const { return ncCommandConv_; }
    uint32_t AlarmConv() const { return alarmConv_; }
    size_t AdviseCount() const { return adviseList_.size(); }
    // The pause before the attempt to reconnect now awaited (or the last one).
    int PauseMs() const { return pauseMs_; }
    size_t QueuedHotlinks() const { return hotlinkQueue_.size(); }
    const std::vector<std::shared_ptr<TDataConnection>>& Connections() const { return connections_; }

    // The lowest rights: the level until the control reports one.
    static constexpr int32_t cLowestAccessLevel = 7;

protected:
    // Virtual operations of the link, in their order.
    virtual bool SendTableActive(int table);
    virtual void StartAdvise();
    virtual void SetFormList(TSoftkeyFormList* list) { formList_ = list; }
    virtual void DispatchItem(const std::string& item, const std::string& value);
    virtual void RequestAll() {}
    virtual std::string AlarmText(const std::string& number) { return number; }

    // Executes a command whose trace shows `shown` instead (a masked password).
    bool ExecuteAs(const std::string& command, const std::string& shown);
    // Runs pending events of the application (none without one).
    static void ProcessMessages();
    // Waits ms while running events.
    static void WaitWithMessages(int ms);
    void SetTemplate(std::string& into, const std::string& key, const std::string& text, std::string_view kinds);

    TSoftkeyFormList* formList_ = nullptr;
    std::string settingsFile_;
    int32_t accessLevel_ = cLowestAccessLevel;
    bool tableActive_[2] = {false, false};
    std::string setActiveTemplate_, copyToMPFTemplate_, copyToSPFTemplate_, loginTemplate_, logoutCommand_;
    std::string lastDispatchError_;

private:
    friend class TDataConnection;
    struct TAdvise {
        std::string Item;
        uint32_t Conv;
    };
    struct TLastRequest {
        uint32_t Conv = 0;
        std::string Item, Value;
    };

    bool OpenLink();
    // The start-up goes on: the control is there and the link still wanted.
    bool StartupHolds() const;
    // Ends a start-up that lost the control or was called off; always false.
    bool FailStartup();
    void CloseLink();
    void LinkLost(const std::string& why);
    void ScheduleReconnect();
    // The attempt a pause waited for, now.
    void Reconnect();
    // What is at the control's socket: a control that listens anew makes a
    // new one (another file, or the same one made again).
    struct TSocketMark {
        bool Exists = false;
        uint64_t Device = 0, Inode = 0;
        int64_t ModifiedNs = 0;
        bool operator==(const TSocketMark&) const = default;
    };
    TSocketMark SocketMark() const;
    // Looks at the socket while a pause runs; a control there anew is tried now.
    void WatchControl();
    void RetryTables();
    TDataConnection* ConnectionOf(uint32_t conv) const;
    void OnHotLink(uint32_t conv, const std::string& item, int index, const std::string& value);
    void OnRequestResponse(uint32_t conv, const std::string& item, const std::string& value);

    std::unique_ptr<dde::TDdeClient> client_;
    std::unique_ptr<QObject> context_;
    QTimer* ddeTimer_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    QTimer* watchTimer_ = nullptr;
    QTimer* tableTimer_ = nullptr;
    std::shared_ptr<IDdeManager> savedManager_;
    std::shared_ptr<IDataServer> savedServer_;

    bool active_ = false;
    bool wantActive_ = false;
    bool serverLost_ = false;
    bool inCallback_ = false;
    bool transferring_ = false;
    bool poking_ = false;
    bool opening_ = false;
    bool tablePending_[2] = {false, false};
    // since when the link is up (none while it is down)
    std::optional<std::chrono::steady_clock::time_point> upSince_;
    int reconnectMs_ = 1000;
    int reconnectDelay_ = 1000;
    int pauseMs_ = 0;
    // the control's socket as the last attempt met it (none once it went)
    TSocketMark metMark_;
    std::string lastConnectError_;
    uint32_t alarmConv_ = 0, ncRequestConv_ = 0, ncCommandConv_ = 0;
    std::vector<TAdvise> adviseList_;
    std::deque<THotlinkMsg> hotlinkQueue_;
    std::vector<std::shared_ptr<TDataConnection>> connections_;
    TLastRequest lastRequest_;
    TTransferFault fault_;
    // Notes why the transfer failed; always false.
    bool TransferFailed(TTransferFault::TKind kind, std::string reason);
};

}  // namespace kv
