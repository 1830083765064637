// The contract with the control link: the five interfaces operator forms and
// modules use instead of the link's classes, the do-nothing implementation that
// answers while no link exists, and the two process-wide slots the link
// publishes itself in. Also two small string helpers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <QVariant>

#include "foundation/speech.h"
#include "foundation/sysutils.h"

namespace kv {

// --- string helpers ---------------------------------------------------------------
namespace kvcommon {
// The number when the text reads as a real ("." or the local decimal separator,
// blanks trimmed), else the default. (kv::StrToFloatDef accepts "." only.)
Extended StrToFloatDef(std::string_view text, Extended def);
}  // namespace kvcommon

// The n-th field (from 1) of the text cut at the delimiter; empty when there are
// fewer fields; the last field runs to the end of the text.
std::string GetStrField(int n, std::string_view text, char delimiter);

// --- records handed to the control ------------------------------------------------

// A tool carrier's offsets: its number and X, Y, Z.
struct TToolCarrierData {
    int32_t Number = 0;
    Extended X = 0, Y = 0, Z = 0;
};

// Why a part program did not reach the control, in the station's language.
struct TTransferFault {
    enum class TKind {
        None,
        // another exchange with the control is under way: nothing failed, the
        // transfer goes when it is done
        Busy,
        NotAProgram,
        NoLink,
        Refused,
        ControlError,
        NoProgress,
        LinkLost,
        NoFolder,
        CopyFailed
    };
    TKind Kind = TKind::None;
    std::string Reason;
};

class ISoftKeyForm;
class IDataClient;
class IDataConnection;

// --- the interfaces, operations in their fixed order --------------------------------

class IDdeManager {
public:
    virtual ~IDdeManager() = default;
    virtual bool GetTableActive(int table) = 0;              // table 1 or 2, else ERangeError
    virtual void SetTableActive(int table, bool active) = 0;  // table 1 or 2, else ERangeError
    virtual bool GetTableRunning(int table) = 0;
    virtual bool GetActive() = 0;
    virtual void SetActive(bool active) = 0;
    virtual int32_t GetAccessLevel() = 0;
    virtual void SetAccessLevel(int32_t level) = 0;
    virtual void Shutdown() = 0;
    virtual void InitClient(ISoftKeyForm& form) = 0;
    virtual bool CopyToMPF(const std::string& fileName, bool transfer) = 0;
    virtual bool CopyToSPF(const std::string& fileName, bool transfer) = 0;
    virtual bool SelectProgram(const std::string& fileName) = 0;
    virtual bool Execute(const std::string& command) = 0;
    // One tool's cutting-edge record in its packed 122-byte form.
    virtual bool WriteToolData(std::span<const uint8_t> toolData) = 0;
    virtual bool WriteToolCarrier(const TToolCarrierData& carrier) = 0;
    virtual bool SetAxisLimits(int32_t axis, double minimum, double maximum) = 0;
    virtual bool SetUserFrame(int32_t frame, double x, double y, double z) = 0;
    virtual bool Poke(const std::string& item, const std::string& value) = 0;
    virtual std::string Peek(const std::string& item) = 0;       // empty on failure
    virtual std::string PeekAlarm(const std::string& item) = 0;  // empty on failure
    virtual std::string GetAlarmText(const std::string& alarmNumber) = 0;
    virtual std::string GetLanguageMap(const std::string& key) = 0;  // empty when absent
    virtual void Login(const std::string& password) = 0;             // empty logs out
    virtual void ShowHelp(intptr_t windowHandle, const std::string& helpFile, const std::string& key) = 0;
    virtual bool SetBit(int32_t dataBlock, int32_t byteNo, int32_t bit, bool value) = 0;
    virtual bool SetByte(int32_t dataBlock, int32_t byteNo, int32_t value) = 0;
    virtual bool WriteDataBlock(std::span<const uint8_t> bytes) = 0;
    virtual bool IsNcIdle() = 0;

    // What the station asks of the link beyond the control's operations:
    // the control's PLC bytes read now, and with what the link still holds
    // handed to the forms before it returns;
    virtual void ReadPLCState() = 0;
    // a part-program transfer under way; an exchange that waits for the
    // control's answer (events run meanwhile); that wait cut to at most ms;
    virtual bool Transferring() const = 0;
    virtual bool Waiting() const = 0;
    virtual void Hurry(int ms) = 0;
    // why the last CopyToMPF or CopyToSPF that failed did so (the reason
    // empty where the link cannot say more than that it was refused).
    virtual TTransferFault LastTransferFault() const = 0;
};

class IDataServer {
public:
    virtual ~IDataServer() = default;
    // The client's data connection, created on first request.
    virtual std::shared_ptr<IDataConnection> GetConnection(IDataClient* client) = 0;
};

class IDataConnection {
public:
    virtual ~IDataConnection() = default;
    // An address is "service|topic|item", an abbreviated form or a bare item.
    virtual int32_t AddItem(const std::string& address) = 0;  // index from 1; 0 when it cannot be subscribed
    virtual void RemoveItem(int32_t index) = 0;
    virtual QVariant ReadItem(const std::string& address) = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Disconnect() = 0;
};

class IDataClient {
public:
    virtual ~IDataClient() = default;
    virtual void DataChanged(int32_t index, const QVariant& value) = 0;
    virtual void ConnectionClosed(IDataConnection* connection) = 0;
};

class ISoftKeyForm {
public:
    virtual ~ISoftKeyForm() = default;
    virtual bool GetTableActive(int table) = 0;
    virtual void SetTableActive(int table, bool active) = 0;
    virtual int32_t GetAccessLevel() = 0;
    virtual void SetAccessLevel(int32_t level) = 0;
    // An item without text changed (negative ids are link states; 200 and 210:
    // the user data block changed).
    virtual void NotifyData(int32_t id) = 0;
    virtual void SetData(int32_t channel, const std::string& text) = 0;
    virtual void SetPLCBytes(std::span<const uint8_t> bytes) = 0;    // the 40 PLC status bytes
    virtual void SetPLCBytes32(std::span<const uint8_t> bytes) = 0;  // PLC bytes 32 to 39
    // The language the form says its texts in while the link tells it
    // something; none for the program's.
    virtual TSpeech Speech() const { return {}; }
};

// Answers every call as if a control had done it, so every form works without
// one: writes succeed, reads are empty, no table runs, the NC is never idle, and
// the flags read back what was stored.
class TDummyDdeManager : public IDdeManager {
public:
    bool GetTableActive(int table) override;
    void SetTableActive(int table, bool active) override;
    bool GetTableRunning(int) override { return false; }
    bool GetActive() override { return active_; }
    void SetActive(bool active) override { active_ = active; }
    int32_t GetAccessLevel() override { return 0; }
    void SetAccessLevel(int32_t) override {}
    void Shutdown() override {}
    void InitClient(ISoftKeyForm& form) override;
    bool CopyToMPF(const std::string&, bool) override { return true; }
    bool CopyToSPF(const std::string&, bool) override { return true; }
    bool SelectProgram(const std::string&) override { return true; }
    bool Execute(const std::string&) override { return true; }
    bool WriteToolData(std::span<const uint8_t>) override { return true; }
    bool WriteToolCarrier(const TToolCarrierData&) override { return true; }
    bool SetAxisLimits(int32_t, double, double) override { return true; }
    bool SetUserFrame(int32_t, double, double, double) override { return true; }
    bool Poke(const std::string&, const std::string&) override { return true; }
    std::string Peek(const std::string&) override { return {}; }
    std::string PeekAlarm(const std::string&) override { return {}; }
    std::string GetAlarmText(const std::string& alarmNumber) override { return alarmNumber; }
    std::string GetLanguageMap(const std::string&) override { return {}; }
    void Login(const std::string&) override {}
    void ShowHelp(intptr_t, const std::string&, const std::string&) override {}
    bool SetBit(int32_t, int32_t, int32_t, bool) override { return true; }
    bool SetByte(int32_t, int32_t, int32_t) override { return true; }
    bool WriteDataBlock(std::span<const uint8_t>) override { return true; }
    bool IsNcIdle() override { return false; }
    void ReadPLCState() override {}
    bool Transferring() const override { return false; }
    bool Waiting() const override { return false; }
    void Hurry(int) override {}
    TTransferFault LastTransferFault() const override { return {TTransferFault::TKind::Refused, {}}; }

private:
    bool tables_[2] = {false, false};
    bool active_ = false;
};

// --- the process-wide slots ---------------------------------------------------------

// Start-up installs the dummy; shutdown clears both slots.
void KvCommonInit();
void KvCommonDone();
// The control link, or the dummy while there is none: never empty.
std::shared_ptr<IDdeManager> DdeManager();
// The link publishes itself here and keeps the previous value to put back when
// it is destroyed; putting back an empty value installs the dummy.
std::shared_ptr<IDdeManager> SetDdeManager(std::shared_ptr<IDdeManager> manager);
// The link's data server, or empty: callers test it.
std::shared_ptr<IDataServer> DataServer();
std::shared_ptr<IDataServer> SetDataServer(std::shared_ptr<IDataServer> server);

}  // namespace kv
