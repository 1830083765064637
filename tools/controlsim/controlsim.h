// The control simulator: plays the MMC's NC server (channel values, PLC, tool
// data, frames, part-program transfer with its progress item) and its alarm
// server, logs every transaction, and takes commands on a control channel so
// tests can inject faults (refusals, delays, stalls, disconnects).
#pragma once

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dde/ddeserver.h"
#include "tools/controlsim/plcmodel.h"

class QFile;
class QLocalServer;
class QObject;
class QTimer;

namespace kv::sim {

class TControlSim : public dde::IDdeService {
public:
    // The log stops growing at this size; a last line says it was cut.
    static constexpr long long kDefaultLogMax = 64ll << 20;
    // Answers a control client has not read before it is dropped.
    static constexpr qint64 kMaxControlQueue = 1 << 20;

    // root holds the MMC data folder "dh" (program folders, alarm texts).
    TControlSim(std::string root, std::string logFile, long long logMax = kDefaultLogMax);
    ~TControlSim() override;

    bool Start(const std::string& socketPath, const std::string& controlPath, std::string& reason);

    // One command line of the control channel; the answer starts with "OK" or "ERR".
    std::string Command(const std::string& line);

    // IDdeService
    bool Open(uint32_t conv, const std::string& exe, const std::string& service, const std::string& topic) override;
    void Closed(uint32_t conv) override;
    dde::TDdeAnswer Request(uint32_t conv, const std::string& item) override;
    dde::TDdeAnswer Poke(uint32_t conv, const std::string& item, const std::string& value) override;
    dde::TDdeAnswer Execute(uint32_t conv, const std::string& command) override;
    dde::TDdeAnswer Advise(uint32_t conv, const std::string& item) override;
    bool Unadvise(uint32_t conv, const std::string& item) override;

private:
    enum class TServer { Nc, Alarm };
    enum class TTransMode { Normal, Stall, Fail, Stale };
    // Where in a table's next part the status item reads malformed for a while.
    enum class TGlitchAt { None, Run, Pulse, Gap };
    // The events a drop of the link can be armed on.
    // Ack: the write that tells a part was taken is lost with the link.
    enum class TDropAt { Spf, Mpf, Ready, Run, Finished, Ack };
    struct TRefusal {
        std::string item;  // "*" for every item
        int count = -1;    // -1: for ever
    };

    bool Resolve(TServer server, const std::string& item, std::string& value);
    void Publish();                              // pushes every advised value that changed
    void PublishItem(const std::string& item);   // only the links of this item
    void SetItem(TServer server, const std::string& item, const std::string& value);
    bool Refused(std::vector<TRefusal>& list, const std::string& item);
    bool PokeTool(const std::string& item, const std::string& value, bool& handled);
    bool ExecuteCopy(const std::string& args);
    void StepTransfer();
    void OnRequestBits(const std::vector<int>& risen);
    void ReactToRequest(int byte, int bit);
    // The automatic PLC's table runs, driven by the operator bytes 33+t
    // (active, ready, part taken) and the place bits, answered in the status
    // bytes 133+t.
    void ReactToTables();
    void StartRun(int table);
    void EndRun(int table, int generation, bool aborted);
    // Raises the table's finished (2) or aborted (3) bit; it stays until the
    // station takes the part.
    void Hold(int table, int bit);
    // The parts the station took (33+t.2, with the part's number in byte 37)
    // are let go of.
    void TakeHeldParts();
    // The part's number the station named with its acknowledgement (0: none).
    int TakenNumber(int table) const;
    // A write of the operator bytes that tells a held part was taken.
    bool Acknowledges(const TPlcModel& after) const;
    // A finished or aborted bit of the table is up.
    bool PartHeld(int table) const;
    // The station released the table's next part: ready and on, nothing held
    // and its taking of the last one closed.
    bool PartReleased(int table) const;
    // A request left unanswered is lowered and raised again, as the PLC asks anew.
    void RepeatRequest(int table, int generation);
    bool MainProgramReady(int table, std::string& problem) const;
    // Within a phase of phaseMs of table t, when the glitch is set for it: the
    // status item reads malformed from a third of the phase to two thirds.
    void GlitchIn(int table, TGlitchAt phase, int phaseMs);
    // The link drops when the event comes, if a drop is armed on it.
    void DropOn(TDropAt event);
    void UpdateAlarmItems();
    void Log(const std::string& line);
    std::string Masked(const std::string& command) const;
    std::string DhFolder(const std::string& name) const;
    // The alarm text of a missing program in the language the control reports.
    std::string MissingProgramText(const std::string& program) const;

    std::string root_;
    std::string socketPath_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<dde::TDdeServer> server_;
    QLocalServer* control_ = nullptr;
    std::unique_ptr<QFile> log_;
    long long logMax_ = kDefaultLogMax;
    long long logBytes_ = 0;
    bool logCut_ = false;
    QTimer* transferTimer_ = nullptr;

    std::map<uint32_t, TServer> convs_;
    std::map<std::pair<uint32_t, std::string>, std::string> lastSent_;
    std::map<std::string, std::string> ncItems_;     // by upper-case name
    std::map<std::string, std::string> alarmItems_;  // by upper-case name
    std::map<std::string, std::string> names_;       // upper-case -> spelling
    TPlcModel plc_;
    std::map<int, std::map<int, std::string>> tools_;  // tool -> parameter -> value
    int accessLevel_ = 7;
    int frameActivations_ = 0;

    int kvtrans_ = 0;
    TTransMode transMode_ = TTransMode::Normal;
    int stallAt_ = 0;
    int stepMs_ = 200;
    std::string transTarget_;

    std::vector<TRefusal> refusePoke_, refuseExecute_, refuseAdvise_, refuseRequest_, refuseUnadvise_;
    int delayRequestMs_ = 0, delayPokeMs_ = 0;
    bool autoPlc_ = false;
    // Ended: the part's bit is held or its pause runs; the next one waits for both.
    enum class TTableState { Idle, Requested, Running, Ended, Failed };
    TTableState tableState_[3] = {TTableState::Idle, TTableState::Idle, TTableState::Idle};
    int tableGen_[3] = {0, 0, 0};  // a timer of an older run of the table does nothing
    bool abortNext_[3] = {false, false, false};
    bool runAborts_[3] = {false, false, false};  // the running part ends aborted
    TGlitchAt glitchNext_[3] = {TGlitchAt::None, TGlitchAt::None, TGlitchAt::None};
    bool gapOver_[3] = {false, false, false};  // the pause after the table's last part is over
    qint64 heldSince_[3] = {0, 0, 0};          // when the table's part bit went up
    // each part's number, 1..15, kept as a PLC keeps its data block
    int partNo_[3] = {0, 0, 0};
    bool ackLogged_[3] = {false, false, false};  // the held part's acknowledgement was heard
    std::map<TDropAt, int> dropOn_;       // armed drops, each with its delay
    bool statusGlitch_ = false;
    int runMs_ = 300, pulseMs_ = 300, gapMs_ = 100, requestRepeatMs_ = 1500;

    struct TAlarm {
        std::string number, text, time, helpFile, helpKey;
    };
    std::vector<TAlarm> alarms_;
    std::map<std::string, long> counts_;
};

}  // namespace kv::sim
