#include "operator/ddeprim.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "foundation/fastini.h"
#include "foundation/ftransfer.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/classes.h"
#include "foundation/msgtext.h"
#include "foundation/scopeexit.h"
#include "operator/cmdtemplate.h"
#include "operator/fsoftkeydef.h"
#include "operator/mmctools.h"
#include "platform/dde/ddeclient.h"
#include "platform/dde/ddesocket.h"

namespace kv {

namespace {

using Clock = std::chrono::steady_clock;

// The progress item the MMC fills while it copies a part program.
constexpr const char* cTransferItem = "KVTRANS";
// Pause between two passes of the transfer wait; events run meanwhile.
constexpr int cTransferPollMs = 20;
// Attempts to stop an advise link or end a conversation.
constexpr int cEndAttempts = 10;
// Longest pause between two reconnection attempts.
constexpr int cMaxReconnectMs = 30000;
// The link counts as held, and the pause before a reconnection starts short
// again, after it stayed up for this many of the first pause once its
// start-up was done: a control that drops the link now and then is back
// after the first pause, one that fails in or right after each start-up is
// tried less and less often.
constexpr int cHeldPauses = 1;
// While a pause runs, the control's socket is looked at this often: a control
// that listens anew there is tried at once, however long the pause has grown.
constexpr int cWatchMs = 100;
// The start-up of the link as a whole may take this many transaction time-outs.
constexpr int cStartupTimeouts = 2;

std::string FolderOf(const std::string& file) {
    const std::string dir = ExtractFileDir(file);
    return dir.empty() ? GetExePath() : dir;
}


}  // namespace

// --- addresses and values ------------------------------------------------------------

TDdeAddress ParseAddress(std::string_view address) {
    TDdeAddress a;
    std::string rest = Trim(address);
    while (a.Prefixes.size() < 3) {
        const size_t bar = rest.find('|');
        if (bar == std::string::npos) break;
        a.Prefixes.push_back(UpperCase(rest.substr(0, bar)));
        rest = rest.substr(bar + 1);
    }
    a.Item = rest;
    if (a.Prefixes.empty()) a.Prefixes.push_back("NCDDE");
    return a;
}

std::string CleanValue(std::string_view text) {
    std::string s(text);
    const size_t at = s.find("\r\f");
    if (at != std::string::npos) s.erase(at, 2);
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

std::string TransferRefusedText() {
    return GetStringOr("transfer_refused", "die Steuerung hat die \xC3\x9C" "bertragung abgelehnt");
}

// --- TDataConnection ------------------------------------------------------------------

TDataConnection::TDataConnection(TDdeManagerPrim* manager) : manager_(manager) {}

TDataConnection::~TDataConnection() {
    try {
        SetManager(nullptr);
    } catch (...) {
    }
}

int32_t TDataConnection::IndexOf(const std::string& item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].Name.empty() && items_[i].Name == item) return int32_t(i + 1);
    return 0;
}

int32_t TDataConnection::AddItem(const std::string& address) {
    if (!manager_ || !manager_->GetActive() || Trim(address).empty()) return 0;
    const TDdeAddress a = ParseAddress(address);
    if (conv_ == 0) {
        if (a.Prefixes.size() >= 2)
            conv_ = manager_->OpenConversation(a.Prefixes[0], a.Prefixes[1], 0, a.Prefixes.size() > 2 ? a.Prefixes[2] : "");
        else if (a.Prefixes[0] == "NCDDE")
            conv_ = manager_->OpenNcConversation(0);
        else if (a.Prefixes[0] == "MBDDE")
            conv_ = manager_->OpenAlarmConversation(0);
    }
    int32_t index = IndexOf(a.Item);
    if (index == 0) {
        size_t slot = 0;
        while (slot < items_.size() && !items_[slot].Name.empty()) ++slot;
        if (slot == items_.size()) items_.push_back(TSlot{});
        items_[slot] = TSlot{a.Item, 0};
        index = int32_t(slot + 1);
        manager_->Trace("Start advise: " + a.Item);
        bool ok = false;
        if (conv_ != 0) {
            try {
                ok = manager_->Client().StartAdvise(conv_, a.Item, index, !manager_->UseTimer);
            } catch (const dde::EDdeBusy&) {
            }
        }
        if (!ok) manager_->LogError("ERROR - Start advise failed: " + a.Item);
    }
    ++items_[size_t(index - 1)].Uses;
    return index;
}

void TDataConnection::RemoveItem(int32_t index) {
    if (index < 1 || index > int32_t(items_.size())) return;
    TSlot& s = items_[size_t(index - 1)];
    if (s.Name.empty()) return;
    if (--s.Uses > 0) return;
    if (manager_) {
        manager_->Trace("Stop advise: " + s.Name);
        if (manager_->GetActive() && conv_ != 0) {
            try {
                manager_->Client().StopAdvise(conv_, s.Name);
            } catch (const dde::EDdeBusy&) {
            }
        }
    }
    s = TSlot{};
}

QVariant TDataConnection::ReadItem(const std::string& address) {
    const TDdeAddress a = ParseAddress(address);
    PendingItem = a.Item;
    LastValue.clear();
    std::string result;
    if (manager_ && manager_->GetActive() && conv_ != 0) {
        std::string v;
        bool ok = false;
        try {
            ok = manager_->Client().Request(conv_, a.Item, v);
        } catch (const dde::EDdeBusy&) {
        }
        if (ok) result = LastValue;
    }
    PendingItem.clear();
    return QVariant(QString::fromStdString(result));
}

void TDataConnection::Disconnect() {
    // the connection also leaves the link's list: a window shown and hidden
    // again and again leaves no dead connections behind
    client_ = nullptr;
    SetManager(nullptr);
}

void TDataConnection::SetManager(TDdeManagerPrim* manager) {
    if (manager == manager_) return;
    if (client_) client_->ConnectionClosed(this);
    if (manager_) {
        manager_->EndConversation(conv_);
        auto& list = manager_->connections_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() != this) continue;
            // keep this object alive until the end of the call
            std::shared_ptr<TDataConnection> self = *it;
            list.erase(it);
            manager_ = manager;
            return;
        }
    }
    manager_ = manager;
}

// --- TDdeManagerPrim: creation and settings ----------------------------------------------

TDdeManagerPrim::TDdeManagerPrim(const std::string& settingsFile)
    : settingsFile_(settingsFile.empty() ? ChangeFileExt(GetExeName(), ".DDE") : settingsFile),
      client_(std::make_unique<dde::TDdeClient>()),
      context_(std::make_unique<QObject>()) {
    // publish first: the previous values come back at destruction
    savedManager_ = SetDdeManager(std::shared_ptr<IDdeManager>(std::shared_ptr<void>(), this));
    savedServer_ = SetDataServer(std::shared_ptr<IDataServer>(std::shared_ptr<void>(), this));
    SetFormList(&SoftkeyFormList());

    TMemIniFile ini(ResolvePath(settingsFile_));
    UseTimer = ini.ReadBool("Global", "UseTimer", true);
    Logging = ini.ReadBool("Global", "Logging", false);
    Dummy = ini.ReadBool("Global", "Dummy", false);
    BytesPerSecond = ini.ReadInteger("Global", "BytesPerSecond", 0);
    // relative folders are taken beside the settings file
    const std::string base = FolderOf(ResolvePath(settingsFile_));
    MMCPath = MakeAbsolutePath(ini.ReadString("Global", "MMCPath", "MMC2"), base);
    DhPath = MakeAbsolutePath(ini.ReadString("Global", "DhPath", "dh"), base);
    client_->SetSocketPath(ini.ReadString("Global", "SocketPath", dde::DefaultSocketPath()));
    client_->SetTimeout(ini.ReadInteger("Global", "TimeoutMs", 5000));
    // a control that does not answer in time is not waited for again
    client_->SetLoseOnTimeout(true);
    reconnectMs_ = std::max(10, ini.ReadInteger("Global", "ReconnectMs", 1000));
    reconnectDelay_ = reconnectMs_;
    SetTemplate(copyToMPFTemplate_, "CopyToMPF", ini.ReadString("FmtString", "CopyToMPF", ""), "sss");
    SetTemplate(copyToSPFTemplate_, "CopyToSPF", ini.ReadString("FmtString", "CopyToSPF", ""), "sss");
    SetTemplate(setActiveTemplate_, "SetActive", ini.ReadString("FmtString", "SetActive", ""), "d");
    SetTemplate(loginTemplate_, "Login", ini.ReadString("FmtString", "Login", ""), "s");
    logoutCommand_ = ini.ReadString("FmtString", "Logout", "");
    AccessLevelItem = ini.ReadString("FmtString", "AccessLevel", "");
    // a settings file that cannot be used is named with its reason, not only
    // by the default socket the link then cannot reach
    if (const std::string fault = ini.Fault(); !fault.empty())
        LogError("Control link: the settings file \"" + ResolvePath(settingsFile_) + "\" is not used (" + fault +
                 "): the link takes its default socket " + client_->SocketPath() + " and templates");
    if (!Dummy) {
        TMMCInifile mmc("MMC.INI", MMCPath);
        AlarmServiceName = mmc.ReadString("MBDDE", "Service", "mbdde");
        AlarmTopic = mmc.ReadString("MBDDE", "Topic", "alarme");
        NcServiceName = mmc.ReadString("GLOBAL", "NcddeServiceName", "ncdde");
        NcMachineName = mmc.ReadString("GLOBAL", "NcddeMachineName", "NCU840D");
    }

    client_->OnHotLink = [this](uint32_t c, const std::string& item, int index, const std::string& v) {
        OnHotLink(c, item, index, v);
    };
    client_->OnRequestResponse = [this](uint32_t c, const std::string& item, const std::string& v) {
        OnRequestResponse(c, item, v);
    };
    client_->OnError = [this](int code, const std::string& text) {
        LogError("ERROR " + std::to_string(code) + ": " + text);
    };
    client_->OnServerDisconnecting = [this](const std::string& service, const std::string& topic) {
        LogError("DDE server " + service + " topic " + topic + " disconnecting");
        LinkLost("disconnecting");
    };
    client_->OnConnectionLost = [this] {
        // why the link went (a flood or malformed data) is worth a line of its own
        const std::string why = client_->LossReason();
        if (!why.empty()) LogError("ERROR - control link: " + why);
        LinkLost(why.empty() ? "connection lost" : why);
    };

    ddeTimer_ = new QTimer(context_.get());
    ddeTimer_->setInterval(50);
    QObject::connect(ddeTimer_, &QTimer::timeout, context_.get(), [this] { DdeTimerTimer(); });
    reconnectTimer_ = new QTimer(context_.get());
    reconnectTimer_->setSingleShot(true);
    QObject::connect(reconnectTimer_, &QTimer::timeout, context_.get(), [this] { Reconnect(); });
    watchTimer_ = new QTimer(context_.get());
    watchTimer_->setInterval(cWatchMs);
    QObject::connect(watchTimer_, &QTimer::timeout, context_.get(), [this] { WatchControl(); });
    tableTimer_ = new QTimer(context_.get());
    tableTimer_->setSingleShot(true);
    QObject::connect(tableTimer_, &QTimer::timeout, context_.get(), [this] { RetryTables(); });
}

TDdeManagerPrim::~TDdeManagerPrim() {
    if (inCallback_) LogError("Shutting down while in CallBack");
    OnActiveChanged = nullptr;  // its owner may be gone already
    try {
        wantActive_ = false;
        CloseLink();
    } catch (...) {
    }
    SetDdeManager(savedManager_);
    SetDataServer(savedServer_);
    SetFormList(nullptr);
    client_->OnConnectionLost = nullptr;
}

void TDdeManagerPrim::SetTemplate(std::string& into, const std::string& key, const std::string& text,
                                  std::string_view kinds) {
    std::string reason;
    if (CheckTemplate(text, kinds, reason)) {
        into = text;
        return;
    }
    // a template that would take other arguments than ours is not used at all
    into.clear();
    LogError("ERROR - template " + key + " refused: " + reason);
}

void TDdeManagerPrim::Trace(const std::string& text) {
    if (Logging) LogError(text);
}

void TDdeManagerPrim::LogError(const std::string& text) {
    WriteExceptLog(text);
}

void TDdeManagerPrim::ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TDdeManagerPrim::WaitWithMessages(int ms) {
    if (ms <= 0) return;
    if (!QCoreApplication::instance()) {
        QThread::msleep(unsigned(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// --- activation ------------------------------------------------------------------------

void TDdeManagerPrim::SetActive(bool active) {
    if (active) {
        wantActive_ = true;
        // an attempt already waits for its pause: asking again (each time the
        // program becomes the active one) must not cut the pause short
        if (active_ || opening_ || reconnectTimer_->isActive()) return;
        if (!OpenLink()) ScheduleReconnect();
        return;
    }
    wantActive_ = false;
    reconnectTimer_->stop();
    watchTimer_->stop();
    reconnectDelay_ = reconnectMs_;
    // a start-up under way ends with its socket and cleans up after itself
    if (opening_) client_->Disconnect();
    CloseLink();
}

bool TDdeManagerPrim::OpenLink() {
    if (Dummy) {
        // without a control there is nothing to open; the link still answers
        active_ = true;
        return true;
    }
    std::string reason;
    const bool connected = client_->Connect(reason);
    // the control this attempt met: after its loss, or the attempt's
    // failure, only a socket made anew is another one
    metMark_ = SocketMark();
    if (!connected) {
        if (reason != lastConnectError_) {
            LogError("ERROR - control link: " + reason);
            std::fprintf(stderr, "Korvane: control link: %s\n", reason.c_str());
        }
        lastConnectError_ = reason;
        return false;
    }
    lastConnectError_.clear();
    // events run while the start-up waits for the control: it is not entered
    // twice, and it has a bound as a whole
    opening_ = true;
    client_->BeginRun(cStartupTimeouts * client_->Timeout(), "the link's start-up");
    TScopeExit opened([this] {
        opening_ = false;
        client_->EndRun();
    });
    if (ncRequestConv_ == 0) ncRequestConv_ = OpenNcConversation(0);
    if (ncRequestConv_ == 0) {
        if (client_->Connected())
            LogError("ERROR - control link: NC server " + NcServiceName + " topic " + NcMachineName + " does not answer");
        return FailStartup();
    }
    if (ncCommandConv_ == 0 && StartupHolds()) ncCommandConv_ = OpenNcConversation(1);
    if (alarmConv_ == 0 && StartupHolds()) alarmConv_ = OpenAlarmConversation(0);
    if (!StartupHolds()) return FailStartup();
    active_ = true;
    serverLost_ = false;
    StartAdvise();
    if (StartupHolds()) RequestAll();
    // the control may have restarted: it learns both tables' state again
    for (int t = 1; t <= 2 && StartupHolds(); ++t) {
        if (!SendTableActive(t)) tablePending_[t - 1] = true;
    }
    if (!StartupHolds()) return FailStartup();
    RetryTables();
    upSince_ = Clock::now();
    if (OnActiveChanged) OnActiveChanged(true);
    return true;
}

bool TDdeManagerPrim::Waiting() const { return opening_ || client_->Waiting(); }

void TDdeManagerPrim::Hurry(int ms) { client_->Hurry(ms); }

bool TDdeManagerPrim::StartupHolds() const { return wantActive_ && client_->Connected(); }

bool TDdeManagerPrim::FailStartup() {
    // one line for the attempt: why the control was lost on the way
    const std::string why = client_->LossReason();
    if (wantActive_ && !why.empty()) LogError("ERROR - control link: " + why);
    // a loss notice still pending is void with the socket closed here
    client_->Disconnect();
    active_ = false;
    CloseLink();
    return false;
}

void TDdeManagerPrim::CloseLink() {
    const bool was = active_;
    active_ = false;
    tableTimer_->stop();
    while (!connections_.empty()) {
        std::shared_ptr<TDataConnection> c = connections_.front();
        c->SetManager(nullptr);
        if (!connections_.empty() && connections_.front() == c) connections_.erase(connections_.begin());
    }
    EndConversation(alarmConv_);
    EndConversation(ncCommandConv_);
    EndConversation(ncRequestConv_);
    adviseList_.clear();
    if (was && OnActiveChanged) OnActiveChanged(false);
}

void TDdeManagerPrim::LinkLost(const std::string& why) {
    serverLost_ = true;
    // a link that held for a while starts the pauses short again; one that
    // fails soon after each start-up waits longer each time
    if (upSince_ && Clock::now() - *upSince_ >= std::chrono::milliseconds(int64_t(cHeldPauses) * reconnectMs_))
        reconnectDelay_ = reconnectMs_;
    upSince_.reset();
    Trace("Link lost: " + why);
    // the server's conversations are gone with it: nothing left to end
    client_->Disconnect();
    // what came in before the loss reaches the forms before the loss does, so
    // whatever they receive after it comes from the control as it is then
    DdeTimerTimer();
    CloseLink();
    ScheduleReconnect();
}

void TDdeManagerPrim::ScheduleReconnect() {
    if (!wantActive_ || active_) return;
    pauseMs_ = reconnectDelay_;
    reconnectTimer_->start(pauseMs_);
    reconnectDelay_ = std::min(cMaxReconnectMs, reconnectDelay_ * 2);
    watchTimer_->start();
}

void TDdeManagerPrim::Reconnect() {
    reconnectTimer_->stop();
    watchTimer_->stop();
    // a start-up under way schedules the next attempt itself when it fails
    if (opening_ || (wantActive_ && !active_ && OpenLink())) return;
    ScheduleReconnect();
}

TDdeManagerPrim::TSocketMark TDdeManagerPrim::SocketMark() const {
    const TFileFacts f = FileFactsOf(client_->SocketPath());
    if (!f.Exists) return {};
    return TSocketMark{true, f.Device, f.Inode, f.ModifiedNs};
}

void TDdeManagerPrim::WatchControl() {
    if (!reconnectTimer_->isActive() || opening_ || active_ || !wantActive_) {
        watchTimer_->stop();
        return;
    }
    // A control that starts anew makes its socket anew: it is tried now,
    // not when the pause its predecessor earned is over. A socket that went
    // makes any later one new.
    const TSocketMark now = SocketMark();
    if (!now.Exists) metMark_ = now;
    if (!now.Exists || now == metMark_) return;
    Trace("Control link: the control listens anew");
    Reconnect();
}

void TDdeManagerPrim::Shutdown() {
    if (inCallback_) LogError("Shutting down while in CallBack");
    wantActive_ = false;
    reconnectTimer_->stop();
    watchTimer_->stop();
    CloseLink();
    client_->Disconnect();
}

// --- conversations ------------------------------------------------------------------------

uint32_t TDdeManagerPrim::OpenConversation(const std::string& exe, const std::string& service, int mode,
                                           const std::string& topic) {
    if (!client_->Connected()) return 0;
    uint32_t conv = 0;
    try {
        conv = client_->OpenConversation(exe, service, topic);
    } catch (const dde::EDdeBusy&) {
        return 0;
    }
    if (conv) client_->SetMode(conv, mode);
    return conv;
}

uint32_t TDdeManagerPrim::OpenNcConversation(int mode) {
    return OpenConversation("NcDde", NcServiceName, mode, NcMachineName);
}

uint32_t TDdeManagerPrim::OpenAlarmConversation(int mode) {
    return OpenConversation("MbDde", AlarmServiceName, mode, AlarmTopic);
}

void TDdeManagerPrim::EndConversation(uint32_t& conv) {
    if (conv == 0) return;
    const uint32_t handle = conv;
    conv = 0;
    std::vector<std::string> items;
    for (const auto& a : adviseList_)
        if (a.Conv == handle) items.push_back(a.Item);
    auto forget = [this, handle](const std::string& item) {
        for (auto it = adviseList_.begin(); it != adviseList_.end(); ++it)
            if (it->Conv == handle && it->Item == item) {
                adviseList_.erase(it);
                return;
            }
    };
    // a conversation the server already ended has nothing left to stop
    if (!client_->HasConversation(handle)) {
        for (const auto& item : items) forget(item);
        return;
    }
    try {
        for (const auto& item : items) {
            for (int attempt = 1; attempt <= cEndAttempts; ++attempt) {
                // lost on the way: the links went with the socket
                if (!client_->HasConversation(handle) || client_->StopAdvise(handle, item)) break;
                if (attempt == cEndAttempts) LogError("ERROR: Stop advise failed: " + item);
                else ProcessMessages();
            }
            forget(item);
        }
        Trace("End conversation: " + std::to_string(handle));
        for (int attempt = 1; attempt <= cEndAttempts; ++attempt) {
            if (!client_->HasConversation(handle) || client_->EndConversation(handle)) break;
            LogError("ERROR - End conversation failed: " + std::to_string(handle));
            ProcessMessages();
        }
    } catch (const dde::EDdeBusy&) {
        // a transaction is under way; the conversation ends with the socket
    }
}

void TDdeManagerPrim::StartAdviseList(uint32_t conv, const std::vector<std::pair<std::string, std::string>>& list) {
    if (!active_ || conv == 0) return;
    for (const auto& [name, item] : list) {
        // a lost link is one failure, written once when the loss is handled
        if (!client_->Connected()) return;
        int32_t n = 0;
        if (!TryStrToInt(name, n) || n <= 0) continue;
        Trace("Start advise: " + item);
        bool ok = false;
        try {
            ok = client_->StartAdvise(conv, item, 0, !UseTimer);
        } catch (const dde::EDdeBusy&) {
        }
        if (ok) {
            adviseList_.push_back(TAdvise{item, conv});
            Trace("Start advise OK: " + item);
        } else if (client_->Connected()) {
            LogError("ERROR - Start advise failed: " + name + ":" + item);
        }
    }
}

void TDdeManagerPrim::RequestAdvised(uint32_t conv) {
    if (!active_ || conv == 0) return;
    std::vector<std::string> items;
    for (const auto& a : adviseList_)
        if (a.Conv == conv) items.push_back(a.Item);
    for (const auto& item : items) {
        if (!active_ || !client_->Connected()) return;
        Trace("Request start: " + item);
        std::string v;
        bool ok = false;
        try {
            ok = client_->Request(conv, item, v);
        } catch (const dde::EDdeBusy&) {
        }
        if (!ok && client_->Connected()) LogError("ERROR:" + item);
        Trace("Request end: " + item);
    }
}

bool TDdeManagerPrim::PokeOn(uint32_t conv, const std::string& item, const std::string& value) {
    if (!active_ || Dummy || conv == 0 || item.empty() || poking_) return false;
    poking_ = true;
    bool ok = false;
    try {
        Trace("POKE:" + item + ":" + value + (transferring_ ? " while in Transfer" : ""));
        ok = client_->Poke(conv, item, value);
    } catch (const dde::EDdeBusy&) {
        ok = false;
    } catch (...) {
        poking_ = false;
        throw;
    }
    poking_ = false;
    return ok;
}

std::string TDdeManagerPrim::PeekOn(uint32_t conv, const std::string& item) {
    if (!active_ || Dummy || conv == 0 || item.empty()) return {};
    Trace("PEEK:" + item);
    std::string v;
    bool ok = false;
    try {
        ok = client_->Request(conv, item, v);
    } catch (const dde::EDdeBusy&) {
    }
    // the answer of this very request: a response to another item that came
    // in meanwhile never stands in for it
    if (ok && !(lastRequest_.Conv == conv && lastRequest_.Item == item)) ok = ConnectionOf(conv) != nullptr;
    Trace("PEEK:" + item + (ok ? ":" + v : ":<FAILED>"));
    return ok ? v : std::string();
}

bool TDdeManagerPrim::PeekInteger(const std::string& item, int32_t& value) {
    const std::string v = CleanValue(PeekOn(ncRequestConv_, item));
    return TryStrToInt(v, value);
}

// --- hot links -------------------------------------------------------------------------------

TDataConnection* TDdeManagerPrim::ConnectionOf(uint32_t conv) const {
    if (conv == 0) return nullptr;
    for (const auto& c : connections_)
        if (c->Conv() == conv) return c.get();
    return nullptr;
}

void TDdeManagerPrim::OnHotLink(uint32_t conv, const std::string& item, int index, const std::string& value) {
    if (!active_) return;
    inCallback_ = true;
    try {
        Trace("Hotlink: " + item);
        Trace("Hotlink value: " + value);
        QueueOrDispatch(conv, index, value, item);
        Trace("Hotlink end: " + item);
    } catch (...) {
        inCallback_ = false;
        throw;
    }
    inCallback_ = false;
}

void TDdeManagerPrim::OnRequestResponse(uint32_t conv, const std::string& item, const std::string& value) {
    if (!active_) return;
    inCallback_ = true;
    try {
        Trace("Request response:" + item);
        Trace("Request response value:" + value);
        TDataConnection* c = ConnectionOf(conv);
        QueueOrDispatch(conv, c ? c->IndexOf(item) : 0, value, item);
        if (c) {
            if (c->PendingItem == item) c->LastValue = value;
        } else {
            lastRequest_ = TLastRequest{conv, item, value};
        }
        Trace("Request response end:" + item);
    } catch (...) {
        inCallback_ = false;
        throw;
    }
    inCallback_ = false;
}

void TDdeManagerPrim::QueueOrDispatch(uint32_t conv, int32_t index, const std::string& value, const std::string& item) {
    if (UseTimer) {
        hotlinkQueue_.push_back(THotlinkMsg{value, item, conv, index});
        if (!ddeTimer_->isActive()) ddeTimer_->start();
        return;
    }
    DispatchHotlink(conv, index, value, item);
}

void TDdeManagerPrim::DispatchHotlink(uint32_t conv, int32_t index, const std::string& value, const std::string& item) {
    if (TDataConnection* c = ConnectionOf(conv)) {
        if (c->Client()) c->Client()->DataChanged(index, QVariant(QString::fromStdString(value)));
        return;
    }
    DispatchItem(item, value);
}

void TDdeManagerPrim::DdeTimerTimer() {
    while (!hotlinkQueue_.empty()) {
        const THotlinkMsg m = std::move(hotlinkQueue_.front());
        hotlinkQueue_.pop_front();
        try {
            DispatchHotlink(m.Conv, m.Index, m.Value, m.Item);
        } catch (const std::exception& e) {
            // a form that fails on one value must not stop the others
            lastDispatchError_ = e.what();
            LogError("ERROR - dispatch of " + m.Item + ": " + e.what());
        }
    }
}

void TDdeManagerPrim::DispatchItem(const std::string& item, const std::string& value) {
    if (!AccessLevelItem.empty() && SameText(item, AccessLevelItem))
        SetAccessLevel(StrToIntDef(Trim(value), accessLevel_));
}

void TDdeManagerPrim::StartAdvise() {
    if (AccessLevelItem.empty()) return;
    StartAdviseList(ncRequestConv_, {{"1", AccessLevelItem}});
}

// --- IDdeManager --------------------------------------------------------------------------

bool TDdeManagerPrim::GetTableActive(int table) {
    CheckTable(table);
    return tableActive_[table - 1];
}

void TDdeManagerPrim::SetTableActive(int table, bool active) {
    CheckTable(table);
    if (tableActive_[table - 1] == active) return;
    tableActive_[table - 1] = active;
    tablePending_[table - 1] = !SendTableActive(table);
    RetryTables();
    if (formList_)
        formList_->TellForms([&](ISoftKeyForm& f) { f.SetTableActive(table, active); });
}

bool TDdeManagerPrim::SendTableActive(int table) {
    if (Dummy || setActiveTemplate_.empty()) return true;
    if (!active_) return false;
    return PokeOn(ncRequestConv_, FillTemplate(setActiveTemplate_, {std::to_string(table)}),
                  tableActive_[table - 1] ? "1" : "0");
}

// A refused table flag is sent again every 500 ms while the link is up.
void TDdeManagerPrim::RetryTables() {
    bool pending = false;
    for (int t = 1; t <= 2; ++t) {
        if (!tablePending_[t - 1]) continue;
        if (active_ && SendTableActive(t)) tablePending_[t - 1] = false;
        else pending = true;
    }
    if (pending && active_) tableTimer_->start(500);
}

void TDdeManagerPrim::SetAccessLevel(int32_t level) {
    accessLevel_ = level;
    if (formList_)
        formList_->TellForms([&](ISoftKeyForm& f) { f.SetAccessLevel(level); });
}

bool TDdeManagerPrim::Execute(const std::string& command) { return ExecuteAs(command, command); }

bool TDdeManagerPrim::ExecuteAs(const std::string& command, const std::string& shown) {
    if (!active_ || Dummy || ncCommandConv_ == 0) return false;
    Trace("EXECUTE:" + shown);
    bool ok = false;
    try {
        ok = client_->Execute(ncCommandConv_, command);
    } catch (const dde::EDdeBusy&) {
        return false;
    }
    Trace("EXECUTE:" + shown + (ok ? "<OK>" : "<FAILED>"));
    return ok;
}

bool TDdeManagerPrim::Poke(const std::string& item, const std::string& value) {
    if (Dummy) return true;
    return PokeOn(ncRequestConv_, item, value);
}

std::string TDdeManagerPrim::Peek(const std::string& item) { return PeekOn(ncRequestConv_, item); }

std::string TDdeManagerPrim::PeekAlarm(const std::string& item) { return PeekOn(alarmConv_, item); }

void TDdeManagerPrim::Login(const std::string& password) {
    if (password.empty()) {
        if (!logoutCommand_.empty()) Execute(logoutCommand_);
        return;
    }
    if (loginTemplate_.empty()) return;
    if (password.find('"') != std::string::npos) {
        // it would end the quoted argument early
        LogError("ERROR - Login refused: the password holds a double quote");
        return;
    }
    std::string padded = password;
    if (padded.size() < 8) padded.append(8 - padded.size(), ' ');
    ExecuteAs(FillTemplate(loginTemplate_, {"\"" + padded + "\""}), FillTemplate(loginTemplate_, {"\"********\""}));
}

std::shared_ptr<IDataConnection> TDdeManagerPrim::GetConnection(IDataClient* client) {
    for (const auto& c : connections_)
        if (c->Client() == client) return c;
    auto c = std::make_shared<TDataConnection>(this);
    connections_.push_back(c);
    c->SetClient(client);
    return c;
}

// --- part-program transfer -----------------------------------------------------------------------

bool TDdeManagerPrim::CopyToMPF(const std::string& fileName, bool transfer) {
    return transfer ? TransferFile(copyToMPFTemplate_, fileName) : CopyToFolder("MPF.DIR", fileName);
}

bool TDdeManagerPrim::CopyToSPF(const std::string& fileName, bool transfer) {
    return transfer ? TransferFile(copyToSPFTemplate_, fileName) : CopyToFolder("SPF.DIR", fileName);
}

int32_t TDdeManagerPrim::TransferTimeout(int64_t fileSize, int32_t bytesPerSecond) {
    if (bytesPerSecond == 0) return 10;
    const int64_t r = Round(static_cast<Extended>(fileSize) * 0.01L / bytesPerSecond + 0.5L);
    return int32_t(std::max<int64_t>(10, r + 5));
}

bool TDdeManagerPrim::TransferFailed(TTransferFault::TKind kind, std::string reason) {
    fault_ = TTransferFault{kind, std::move(reason)};
    return false;
}

bool TDdeManagerPrim::TransferFile(const std::string& tmpl, const std::string& fileName) {
    using TKind = TTransferFault::TKind;
    fault_ = {};
    if (Dummy || tmpl.empty()) return true;
    const std::string bare = ChangeFileExt(ExtractFileName(fileName), "");
    if (!IsCommandFileName(fileName) || !IsProgramName(bare)) {
        LogError("ERROR - transfer refused, not a program file name: " + fileName);
        return TransferFailed(TKind::NotAProgram, GetStringOr("transfer_no_program_name", "kein Programmname der Steuerung"));
    }
    // Started from the wait of another exchange with the control: that one
    // must end first, and the control would refuse this one meanwhile.
    if (transferring_ || Waiting())
        return TransferFailed(TKind::Busy, GetStringOr("transfer_busy", "die Steuerung ist gerade besch\xC3\xA4" "ftigt"));
    if (!active_ || ncCommandConv_ == 0)
        return TransferFailed(TKind::NoLink, GetStringOr("transfer_no_link", "keine Verbindung zur Steuerung"));
    Trace("BeginTransfer: " + fileName);
    transferring_ = true;
    if (TransferForm) {
        TransferForm->SetFileName(fileName);
        TransferForm->SetProgress(0);
    }
    bool result = false;
    try {
        const int32_t t = TransferTimeout(FileFactsOf(ResolvePath(fileName)).Size, BytesPerSecond);
        const std::string command = FillTemplate(tmpl, {fileName, bare, cTransferItem});
        // the progress of the last transfer may still read 100: reset it, so
        // only a new copy can report done
        const bool reset = PokeOn(ncRequestConv_, cTransferItem, "0");
        auto lost = [this] { return !active_ || !client_->Connected(); };
        auto failLost = [this] {
            return TransferFailed(TKind::LinkLost,
                                  GetStringOr("transfer_link_lost", "die Verbindung zur Steuerung brach w\xC3\xA4hrend "
                                                                    "der \xC3\x9C" "bertragung ab"));
        };
        if (ExecuteAs(command, command)) {
            bool done = false;
            const int32_t v = WaitTransfer(t, reset, done);
            result = done;
            if (!result) {
                LogError(Format("Error when copying \"%s\": %d(%d)", {command, v, t}));
                if (lost())
                    failLost();
                else if (v < 0 || v > 100)
                    TransferFailed(TKind::ControlError,
                                   FormatStringOr("transfer_error_%d", "die Steuerung meldet den Fehler %d", {v}));
                else
                    TransferFailed(TKind::NoProgress,
                                   FormatStringOr("transfer_no_progress_%d_%d",
                                                  "die Steuerung kam in %d s nicht weiter (bei %d %%)", {t, v}));
            }
        } else if (lost()) {
            failLost();
        } else {
            TransferFailed(TKind::Refused, TransferRefusedText());
        }
    } catch (...) {
        Trace("EndTransfer");
        transferring_ = false;
        throw;
    }
    Trace("EndTransfer");
    transferring_ = false;
    return result;
}

int32_t TDdeManagerPrim::WaitTransfer(int32_t timeoutSeconds, bool resetSeen, bool& done) {
    done = false;
    const auto second = std::chrono::milliseconds(TransferSecondMs);
    auto deadline = Clock::now() + 2 * timeoutSeconds * second;
    int32_t last = 0, value = 0;
    bool lowerSeen = resetSeen;
    for (;;) {
        WaitWithMessages(cTransferPollMs);
        bool got = false;
        for (int i = 0; i < 10 && !got; ++i) {
            int32_t v = 0;
            if (PeekInteger(cTransferItem, v)) {
                value = v;
                got = true;
            } else if (i < 9) {
                QThread::msleep(100);
            }
        }
        // without an integer this pass keeps the last value read
        if (value >= 0 && value < 100) lowerSeen = true;
        const int32_t shown = value >= 100 && !lowerSeen ? 0 : value;
        if (TransferForm && shown >= 0 && shown <= 100) TransferForm->SetProgress(shown);
        if (value != last) {
            deadline = Clock::now() + timeoutSeconds * second;
            last = value;
        }
        if (value < 0) return value;
        if (value >= 100 && lowerSeen) {
            done = value == 100;
            return value;
        }
        if (Clock::now() > deadline || !active_) return value;
    }
}

bool TDdeManagerPrim::CopyToFolder(const std::string& folder, const std::string& fileName) {
    using TKind = TTransferFault::TKind;
    fault_ = {};
    const std::string dir = ResolvePath(IncludeTrailingPathDelimiter(DhPath) + folder);
    if (!FolderExists(dir))
        return TransferFailed(TKind::NoFolder,
                              FormatStringOr("transfer_no_folder_%s", "der Ordner %s der Steuerung fehlt", {folder}));
    const std::string why = CopyFileKeepDate(ResolvePath(fileName), dir + "/" + ExtractFileName(fileName));
    if (why.empty()) return true;
    return TransferFailed(TKind::CopyFailed, why);  // names the file and why
}

}  // namespace kv
