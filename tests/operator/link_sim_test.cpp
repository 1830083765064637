// The control link against the control simulator: activation, hot links,
// data connections, PLC and tool writes, part-program transfer, refusals,
// disconnects and reconnection.
#include <QDir>
#include <QFile>
#include <QTimer>

#include <functional>

#include "foundation/ftransfer.h"
#include "foundation/global.h"
#include "machine/loadbase.h"
#include "operator/fsoftkeydef.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

constexpr int kNcLines = 31;  // [NCDDE] of the demo's settings file
constexpr int kMbLines = 4;   // [MBDDE]

TEST_F(LinkWithSim, ActivationOpensConversationsAdvisesAndRequests) {
    EXPECT_FALSE(link->GetActive());
    EXPECT_EQ(link->GetAccessLevel(), TDdeManagerPrim::cLowestAccessLevel);
    EXPECT_EQ(sim.CountLog(" OPEN "), 0);  // nothing at creation
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    link->SetActive(true);  // a second activation opens nothing more
    EXPECT_EQ(sim.CountLog(" OPEN "), 3);
    EXPECT_EQ(sim.CountLog("NcDde|ncdde|NCU840D OK"), 2);
    EXPECT_EQ(sim.CountLog("MbDde|mbdde|alarme OK"), 1);
    // the access level plus one link per numbered item
    EXPECT_EQ(sim.CountLog(" ADVISE "), 1 + kNcLines + kMbLines);
    EXPECT_EQ(link->AdviseCount(), size_t(1 + kNcLines + kMbLines));
    EXPECT_EQ(sim.CountLog("REQUEST 3 KV_ALARM_LINE"), 1);
    EXPECT_EQ(sim.CountLog("REQUEST 1 KV_PLC_STATUS"), 1);
    // both tables' state reaches the control on connect
    EXPECT_EQ(sim.CountLog("POKE 1 KV_TABLE_ACTIVE[1] = 0 OK"), 1);
    EXPECT_EQ(sim.CountLog("POKE 1 KV_TABLE_ACTIVE[2] = 0 OK"), 1);
    // the requested values reach the form; the dispatch tick may also fire
    // inside the start's waits and hand part of them over early
    EXPECT_TRUE(PumpUntil([&] {
        return form.Has("data 24=") && form.Has("data 32=100") && form.Has("level=7") &&
               Betriebsstundenzaehler == "1000:30" && MachineNumber == "KV-0815" && form.plcUpdates >= 1;
    })) << "data 24: " << form.Has("data 24=") << ", data 32: " << form.Has("data 32=100")
        << ", level: " << form.Has("level=7") << ", hours " << Betriebsstundenzaehler << ", machine " << MachineNumber;
    EXPECT_EQ(form.plcUpdates, 1);
    EXPECT_TRUE(SoftkeyFormList().AktConfig().GetBit(11));

    link->SetActive(false);
    EXPECT_FALSE(link->GetActive());
    EXPECT_EQ(sim.CountLog(" UNADVISE "), 1 + kNcLines + kMbLines);
    EXPECT_EQ(sim.CountLog(" END "), 3);
}

TEST_F(LinkWithSim, HotLinksReachTheFormsInOrder) {
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return form.plcUpdates >= 1; }));
    ASSERT_EQ(Sim("bit 100.134.0 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.plc.size() == 40 && (form.plc[34] & 1); }));
    EXPECT_TRUE(link->GetTableRunning(1) == false);
    ASSERT_EQ(Sim("bit 100.134.1 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetTableRunning(1); }));
    // a finished pulse of 200 ms is seen rising and falling, in that order,
    // also when both hot links are dispatched in one tick
    const size_t before = form.plcSeen.size();
    ASSERT_EQ(Sim("pulse 100.134.2 200"), "OK");
    auto seen = [&](bool finished, size_t from) {
        for (size_t i = from; i < form.plcSeen.size(); ++i)
            if (form.plcSeen[i].size() == 40 && bool(form.plcSeen[i][34] & 4) == finished) return i;
        return form.plcSeen.size();
    };
    ASSERT_TRUE(PumpUntil([&] { return seen(false, seen(true, before) + 1) < form.plcSeen.size(); }));

    form.calls.clear();
    ASSERT_EQ(Sim("set KV_WKS_POS 10.5_20_3_0_"), "OK");
    ASSERT_EQ(Sim("set KV_MKS_POS 1_2"), "OK");  // one "_": only the first field
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data 27=1"); }));
    const std::vector<std::string> expected = {"data 6=10.5", "data 7=20", "data 8=3", "data 9=0", "data 27=1"};
    EXPECT_EQ(form.calls, expected);

    form.calls.clear();
    // the PLC's texts of the language are missing here: they fall back to German
    QFile::remove(QString::fromStdString(sim.Root() + "/dh/mb.dir/uplc_uk.com"));
    ASSERT_EQ(Sim("set KV_LANGUAGE UK"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data -6=UK"); }));
    EXPECT_EQ(link->MMCLanguage, "UK");
    EXPECT_EQ(link->GetAlarmText("700001"), "1Vacuum missing");
    EXPECT_EQ(link->GetAlarmText("510000"), "0Not-Aus");  // the PLC file falls back to _gr
    ASSERT_EQ(Sim("set KV_LANGUAGE ../../x"), "OK");         // never part of a file name
    ASSERT_EQ(Sim("set KV_LANGUAGE XX"), "OK");
    // a later change shows the language's changes were handled
    ASSERT_EQ(Sim("set KV_WKS_POS 1_2_3_4_"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data 6=1"); }));
    EXPECT_EQ(link->MMCLanguage, "UK");
    EXPECT_EQ(form.Count("data -6=UK"), 1);

    ASSERT_EQ(Sim("access 2"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return link->GetAccessLevel() == 2; }));
    EXPECT_TRUE(form.Has("level=2"));

    ASSERT_EQ(Sim("set KV_STATUS93 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return SoftkeyFormList().ServiceFlag; }));
    EXPECT_TRUE(form.Has("notify -4"));
    ASSERT_EQ(Sim("set KV_STATUS93 0"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !SoftkeyFormList().ServiceFlag; }));

    ASSERT_EQ(Sim("alarm add 700001 Vakuum fehlt"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data 71=1"); }));
    EXPECT_EQ(link->PeekAlarm("AlarmList").substr(0, 9), "1#700001#");
}

class RecordingClient : public IDataClient {
public:
    void DataChanged(int32_t index, const QVariant& value) override {
        changes.push_back(std::to_string(index) + "=" + value.toString().toStdString());
    }
    void ConnectionClosed(IDataConnection*) override { ++closed; }
    std::vector<std::string> changes;
    int closed = 0;
};

TEST_F(LinkWithSim, DataConnectionsHaveTheirOwnConversationAndSlots) {
    RecordingClient a, b;
    auto ca = DataServer()->GetConnection(&a);
    EXPECT_EQ(ca->AddItem("/PLC/Memory/Word[5]"), 0);  // not active yet
    link->SetActive(true);
    EXPECT_EQ(DataServer()->GetConnection(&a), ca);
    auto cb = DataServer()->GetConnection(&b);
    ASSERT_NE(ca, cb);
    EXPECT_EQ(ca->AddItem("/PLC/Memory/Word[5]"), 1);
    EXPECT_EQ(ca->AddItem("/PLC/Memory/Word[5]"), 1);  // the same slot twice
    EXPECT_EQ(ca->AddItem("/PLC/Memory/Byte[3]"), 2);
    EXPECT_EQ(cb->AddItem("NcDde|/PLC/Memory/Word[5]"), 1);
    EXPECT_EQ(sim.CountLog(" OPEN "), 5);  // each subscriber its own conversation
    EXPECT_EQ(ca->AddItem("MbDde|AlarmList"), 3);  // the conversation is the first item's

    ASSERT_TRUE(link->Poke("/PLC/Memory/Word[5]", "258"));
    ASSERT_TRUE(PumpUntil([&] { return !a.changes.empty() && !b.changes.empty(); }));
    EXPECT_EQ(a.changes, std::vector<std::string>{"1=258"});
    EXPECT_EQ(b.changes, std::vector<std::string>{"1=258"});
    EXPECT_EQ(ca->ReadItem("/PLC/Memory/Byte[10]").toString(), "2");  // word 5 is bytes 10 and 11
    EXPECT_EQ(ca->ReadItem("/PLC/Memory/Nothing[1]").toString(), "");

    ca->RemoveItem(1);
    EXPECT_EQ(sim.CountLog("UNADVISE"), 0);  // still used once
    ca->RemoveItem(1);
    EXPECT_EQ(sim.CountLog("UNADVISE"), 1);
    EXPECT_EQ(ca->AddItem("/PLC/Input/Byte[1]"), 1);  // the freed slot comes back

    link->SetActive(false);
    EXPECT_EQ(a.closed, 1);
    EXPECT_EQ(b.closed, 1);
    EXPECT_TRUE(link->Connections().empty());
}

TEST_F(LinkWithSim, PlcWritesGoToTheirItems) {
    link->SetActive(true);
    const uint8_t bytes[8] = {3, 0, 1, 2, 255, 0, 0, 7};
    ASSERT_TRUE(link->WriteDataBlock(bytes));
    EXPECT_EQ(sim.Value("get /PLC/Datablock/Byte[c100,32,39]"), ":3:0:1:2:255:0:0:7");
    ASSERT_TRUE(PumpUntil([&] { return form.echo.size() == 8 && form.echo[4] == 255; }));
    ASSERT_TRUE(link->SetBit(100, 9, 0, true));
    EXPECT_EQ(sim.Value("get /PLC/Datablock/Bit[c100,9.0]"), "1");
    EXPECT_EQ(sim.CountLog("PLC REQUEST 9.0"), 1);
    ASSERT_TRUE(link->SetByte(100, 40, 200));
    EXPECT_EQ(sim.Value("get /PLC/Datablock/Byte[c100,40]"), "200");
    ASSERT_TRUE(link->SetMarkerBit(6, true));
    EXPECT_EQ(sim.Value("get /PLC/Memory/Bit[8.6]"), "1");
    ASSERT_TRUE(link->SetAxisLimits(2, -10.5, 3000));
    EXPECT_EQ(sim.Value("get /AXES/$MA_POS_LIMIT_MINUS[u2]"), "-10.500");
    EXPECT_EQ(sim.Value("get /AXES/$MA_POS_LIMIT_PLUS[u2]"), "3000.000");
    ASSERT_TRUE(link->SetUserFrame(1, 1, 2, 3));  // five axes: frame 1 is 6..10
    EXPECT_EQ(sim.Value("get /CHANNEL/USERFRAME/LINSHIFT[c1,6,10]"), ":1.000:2.000:3.000:0:0");
    EXPECT_EQ(sim.Value("get KV_UFR_ACTIVATIONS"), "1");
    ASSERT_TRUE(link->WriteToolCarrier(TToolCarrierData{2, 1.5, -2, 0}));
    EXPECT_EQ(sim.Value("get /Tool/ToolCarrier/tcCarr2[u1,2]"), "-2.000");
    EXPECT_TRUE(link->IsNcIdle());
    ASSERT_EQ(Sim("set NcState 1"), "OK");
    EXPECT_FALSE(link->IsNcIdle());
    ASSERT_TRUE(link->SelectProgram("/tmp/x/KORVANE_A.MPF"));
    EXPECT_EQ(sim.Value("get KV_SELECTED"), "KORVANE_A");
    EXPECT_FALSE(link->SelectProgram("/tmp/x/A\"B.MPF"));
}

TToolOffsetRec SampleTool() {
    TToolOffsetRec r;
    r.ToolPlaceNr = 42;
    r.EdgeNr = 2;
    r.ToolKind = 120;
    r.Offset = TVektor{1, 2, 150.25L};
    r.Radius = 10;
    r.WearLength = 0.5L;
    r.WearRadius = 0.1;
    r.Position = TVektor{100, 200, 0};
    r.MaxSpeed = 18000;
    return r;
}

TEST_F(LinkWithSim, ToolDataCreatesAnUnknownToolAndWritesTheEdge) {
    link->SetActive(true);
    const auto bytes = SampleTool().Pack();
    ASSERT_TRUE(link->WriteToolData(bytes));
    EXPECT_EQ(sim.CountLog("EXECUTE 2 PI_START(0d0d,401,00042,_N_CREATO) OK"), 1);
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,26]"), "120.000");
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,28]"), "150.250");  // length z first
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,31]"), "10.000");   // radius
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,37]"), "-0.500");   // -wear z
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,40]"), "-0.100");   // -wear radius
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,48]"), "-100.000"); // -adapter x
    EXPECT_EQ(sim.Value("get /Tool/Compensation/edgeData[u1,c42,50]"), "18000.000");
    // a known tool is written without creating it again
    ASSERT_TRUE(link->WriteToolData(bytes));
    EXPECT_EQ(sim.CountLog("_N_CREATO"), 1);
    // a control that refuses to create the tool fails the write
    auto other = SampleTool();
    other.ToolPlaceNr = 7;
    ASSERT_EQ(Sim("refuse execute *"), "OK");
    EXPECT_FALSE(link->WriteToolData(other.Pack()));
}

struct FakeTransferForm : TTransferForm {
    void SetCaption(const std::string&) override {}
    void SetFileName(const std::string& t) override { file = t; }
    void SetProgress(int32_t p) override { progress.push_back(p); }
    void Show() override {}
    void Close() override {}
    std::string file;
    std::vector<int32_t> progress;
};

class Transfers : public LinkWithSim {
protected:
    void SetUp() override {
        LinkWithSim::SetUp();
        link->SetActive(true);
        ASSERT_EQ(Sim("kvtrans step 20"), "OK");
        link->TransferSecondMs = 100;  // T = 10 "seconds" of 100 ms
        program = sim.Root() + "/PRGA1.SPF";
        WriteText(program, "N10 G0 X0\r\nM17\r\n");
        TransferForm = &window;
    }
    void TearDown() override {
        TransferForm = nullptr;
        LinkWithSim::TearDown();
    }
    FakeTransferForm window;
    std::string program;
};

TEST_F(Transfers, CompletesAndCopiesTheProgram) {
    ASSERT_TRUE(link->CopyToSPF(program, true));
    EXPECT_EQ(sim.CountLog("KV_COPY(SPF,\"" + program + "\",\"PRGA1\",\"KVTRANS\") OK"), 1);
    EXPECT_EQ(ReadFile(sim.Root() + "/dh/SPF.DIR/PRGA1.SPF"), "N10 G0 X0\r\nM17\r\n");
    EXPECT_EQ(window.file, program);
    ASSERT_FALSE(window.progress.empty());
    EXPECT_EQ(window.progress.back(), 100);
    EXPECT_FALSE(link->Transferring());
    // the plain copy into the MMC's folder
    ASSERT_TRUE(link->CopyToMPF(program, false));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(sim.Root() + "/dh/MPF.DIR/PRGA1.SPF")));
    QFile::remove(QString::fromStdString(sim.Root() + "/dh/MPF.DIR/PRGA1.SPF"));
    QDir(QString::fromStdString(sim.Root() + "/dh/MPF.DIR")).removeRecursively();
    EXPECT_FALSE(link->CopyToMPF(program, false));  // no MPF.DIR
}

TEST_F(Transfers, StallTimesOutWithTheErrorLine) {
    ASSERT_EQ(Sim("kvtrans stall 37"), "OK");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link->CopyToSPF(program, true));
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(secs, 0.95);  // T = 10 s without a change
    EXPECT_NE(ExceptLog().find("Error when copying \"KV_COPY(SPF,\"" + program +
                               "\",\"PRGA1\",\"KVTRANS\")\": 37(10)"),
              std::string::npos);
}

TEST_F(Transfers, FailureAndStaleProgressAreReported) {
    ASSERT_EQ(Sim("kvtrans fail"), "OK");
    EXPECT_FALSE(link->CopyToSPF(program, true));
    EXPECT_NE(ExceptLog().find("\": -1(10)"), std::string::npos);
    // the control left 100 from an earlier copy and does nothing now: no success
    ASSERT_EQ(Sim("kvtrans set 100"), "OK");
    ASSERT_EQ(Sim("kvtrans stale"), "OK");
    ASSERT_EQ(Sim("refuse execute * 1"), "OK");
    EXPECT_FALSE(link->CopyToSPF(program, true));  // a refused execute
    EXPECT_FALSE(link->Transferring());
    // names that would leave the quotes of the command are refused
    EXPECT_FALSE(link->CopyToSPF(sim.Root() + "/A\",\"B.SPF", true));
    EXPECT_EQ(sim.CountLog("A\",\"B"), 0);
}

// A transfer that cannot start says why, and one that only came while the
// link waited for the control's answer to another exchange (a timer of the
// station firing in that wait) is told apart as one that waits its turn.
TEST_F(Transfers, ATransferThatCannotStartSaysWhy) {
    using TKind = TTransferFault::TKind;
    struct Case {
        const char* what;
        TKind kind;
        const char* reason;
        std::function<bool()> transfer;
    };
    const Case cases[] = {
        {"no program name", TKind::NotAProgram, "kein Programmname",
         [&] { return link->CopyToSPF(sim.Root() + "/PRG-A1.SPF", true); }},
        {"from the wait of a slow poke", TKind::Busy, "besch\xC3\xA4" "ftigt",
         [&] {
             EXPECT_EQ(Sim("delay poke 300"), "OK");
             bool result = true;
             QTimer::singleShot(50, [&] { result = link->CopyToSPF(program, true); });
             EXPECT_TRUE(link->Poke("/Channel/Parameter/R[u1,1]", "1"));
             EXPECT_EQ(Sim("delay poke 0"), "OK");
             return result;
         }},
        {"no program folder for a copy", TKind::NoFolder, "der Ordner MPF.DIR der Steuerung fehlt",
         [&] {
             QDir(QString::fromStdString(sim.Root() + "/dh/MPF.DIR")).removeRecursively();
             return link->CopyToMPF(program, false);
         }},
        {"no link", TKind::NoLink, "keine Verbindung zur Steuerung",
         [&] {
             link->SetActive(false);
             return link->CopyToSPF(program, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.transfer());
        EXPECT_EQ(link->LastTransferFault().Kind, c.kind);
        EXPECT_NE(link->LastTransferFault().Reason.find(c.reason), std::string::npos) << link->LastTransferFault().Reason;
        EXPECT_FALSE(link->Transferring());
    }
}

TEST_F(Transfers, StaleHundredIsNeverSuccess) {
    ASSERT_EQ(Sim("kvtrans set 100"), "OK");
    ASSERT_EQ(Sim("kvtrans stale"), "OK");  // refuses the reset and never copies
    ASSERT_EQ(Sim("delay request 0"), "OK");
    link->BytesPerSecond = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link->CopyToSPF(program, true));
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(secs, 0.95);  // 100 counts as the one change: T more
    EXPECT_NE(ExceptLog().find("\": 100(10)"), std::string::npos);
}

TEST_F(LinkWithSim, RefusedTableFlagIsSentAgain) {
    link->SetActive(true);
    ASSERT_EQ(Sim("refuse poke KV_TABLE_ACTIVE[1] 2"), "OK");
    form.calls.clear();
    link->SetTableActive(1, true);
    EXPECT_TRUE(link->GetTableActive(1));
    EXPECT_TRUE(form.Has("table1=1"));
    EXPECT_EQ(sim.Value("get KV_TABLE_ACTIVE[1]"), "0");
    ASSERT_TRUE(PumpUntil([&] { return sim.Value("get KV_TABLE_ACTIVE[1]") == "1"; }));
    EXPECT_EQ(sim.CountLog("POKE 1 KV_TABLE_ACTIVE[1] = 1 REFUSED"), 2);
    EXPECT_THROW(link->GetTableActive(3), ERangeError);
    EXPECT_THROW(link->SetTableActive(0, true), ERangeError);
    // a refused poke of the operator is reported as such
    ASSERT_EQ(Sim("refuse poke /PLC/Memory/Byte[1]"), "OK");
    EXPECT_FALSE(link->Poke("/PLC/Memory/Byte[1]", "1"));
    EXPECT_TRUE(link->Poke("/PLC/Memory/Byte[2]", "1"));
}

TEST_F(LinkWithSim, DisconnectMakesTheLinkInactiveUntilItReconnects) {
    std::vector<bool> states;
    link->OnActiveChanged = [&](bool a) { states.push_back(a); };
    link->SetActive(true);
    ASSERT_TRUE(link->GetActive());
    ASSERT_EQ(Sim("disconnect"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !link->GetActive(); }));
    EXPECT_TRUE(link->ServerLost());
    EXPECT_NE(ExceptLog().find("DDE server ncdde topic NCU840D disconnecting"), std::string::npos);
    EXPECT_TRUE(link->Peek("NcState").empty());
    EXPECT_FALSE(link->Poke("/PLC/Memory/Byte[1]", "1"));
    // the back-off timer brings it back without a new activation
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    EXPECT_FALSE(link->ServerLost());
    EXPECT_EQ(link->Peek("NcState"), "0");
    EXPECT_EQ(states, (std::vector<bool>{true, false, true}));
    // a dropped socket without notice is the same
    ASSERT_EQ(Sim("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !link->GetActive(); }));
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    ASSERT_EQ(Sim("bit 100.134.0 1"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.plc.size() == 40 && (form.plc[34] & 1); }));
}

// The control is told its language on its control socket: the forms get the
// code, the alarm texts follow, and the link's return brings the same code.
TEST_F(LinkWithSim, TheControlReportsTheLanguageItIsToldAlsoAfterTheLinkReturns) {
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive(); }));
    ASSERT_EQ(Sim("lang fr"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data -6=FR"); }));
    EXPECT_EQ(link->MMCLanguage, "FR");
    EXPECT_EQ(link->GetAlarmText("700001"), "1Vide manquant");
    EXPECT_EQ(Sim("get KV_LANGUAGE"), "OK FR");
    for (const char* refused : {"lang", "lang french", "lang ./", "lang F1"})
        EXPECT_EQ(Sim(refused).substr(0, 4), "ERR ") << refused;

    form.calls.clear();
    ASSERT_EQ(Sim("drop"), "OK");
    ASSERT_TRUE(PumpUntil([&] { return !link->GetActive(); }));
    ASSERT_TRUE(PumpUntil([&] { return link->GetActive() && form.Has("data -6=FR"); }));
    EXPECT_EQ(form.Count("data -6=GR"), 0);
    EXPECT_EQ(link->MMCLanguage, "FR");
}

TEST_F(LinkWithSim, LinkThatCannotBeStoppedIsRetriedThenForgotten) {
    link->SetActive(true);
    ASSERT_EQ(Sim("refuse unadvise KV_T"), "OK");
    link->SetActive(false);
    EXPECT_EQ(sim.CountLog("UNADVISE 1 KV_T REFUSED"), 10);
    EXPECT_EQ(sim.CountLog("UNADVISE 1 KV_TOOL_RADIUS"), 1);
    const std::string log = ExceptLog();
    const size_t first = log.find("ERROR: Stop advise failed: KV_T");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Stop advise failed", first + 20), std::string::npos);  // logged once
    EXPECT_EQ(sim.CountLog(" END 1"), 1);  // the conversation is still ended
    EXPECT_EQ(link->AdviseCount(), 0u);
}

// A link with a time-out of a second, for the tests of what a time-out does.
class LinkWithTimeOut : public LinkWithSim {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraSettings() override { return {{"TimeoutMs", "1000"}}; }
};

TEST_F(LinkWithTimeOut, PeekAnswersTheItemAskedFor) {
    link->SetActive(true);
    EXPECT_EQ(link->Peek("KV_OVERRIDE"), "100");
    EXPECT_EQ(link->Peek("NO_SUCH_ITEM"), "");  // never the last item's value
    EXPECT_EQ(link->Peek("NcState"), "0");
    ASSERT_EQ(Sim("delay request 2000"), "OK");  // twice the time-out
    EXPECT_EQ(link->Peek("KV_OVERRIDE"), "");
    ASSERT_EQ(Sim("delay request 0"), "OK");
    Pump(1200);  // the late answer arrives and is dropped
    EXPECT_EQ(link->Peek("NcState"), "0");
}

TEST_F(LinkWithSim, LoginMasksThePasswordAndKeepsServiceCodesAsSettings) {
    link->SetActive(true);
    link->Login("evening");
    ASSERT_TRUE(PumpUntil([&] { return link->GetAccessLevel() == 2; }));
    const std::string log = ExceptLog();
    EXPECT_EQ(log.find("EVENING"), std::string::npos);
    EXPECT_NE(log.find("EXECUTE:KV_LOGIN(\"********\")"), std::string::npos);
    link->Login("ab\"c");  // would end the quotes early
    EXPECT_EQ(sim.CountLog("EXECUTE 2 KV_LOGIN"), 1);
    link->Login("KWOTLE");
    EXPECT_EQ(sim.Value("get /PLC/Memory/Bit[8.6]"), "1");
    link->Login("8419");
    EXPECT_EQ(sim.Value("get /PLC/Datablock/Bit[c100,0.0]"), "1");
    link->Login(" 8419");  // not the code: an ordinary password
    EXPECT_EQ(sim.CountLog("EXECUTE 2 KV_LOGIN"), 2);
    link->Login("");
    EXPECT_EQ(sim.Value("get /PLC/Memory/Bit[8.6]"), "0");
    ASSERT_TRUE(PumpUntil([&] { return link->GetAccessLevel() == 7; }));
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

class LinkWithoutTimer : public LinkWithSim {
protected:
    std::vector<std::pair<std::string, std::string>> ExtraSettings() override { return {{"UseTimer", "0"}}; }
};

TEST_F(LinkWithoutTimer, HotLinksAreDispatchedAtOnceAndAcknowledged) {
    link->SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return form.plcUpdates >= 1; }));
    form.calls.clear();
    for (int i = 1; i <= 5; ++i) ASSERT_EQ(Sim("set KV_T " + std::to_string(i)), "OK");
    ASSERT_TRUE(PumpUntil([&] { return form.Has("data 2=5"); }));
    EXPECT_EQ(link->QueuedHotlinks(), 0u);
    // with acknowledgement a change that comes while the last is unread collapses
    // into the newest: the form never sees an older value after a newer one
    int prev = 0;
    for (const auto& c : form.calls)
        if (c.rfind("data 2=", 0) == 0) {
            EXPECT_GT(std::stoi(c.substr(7)), prev);
            prev = std::stoi(c.substr(7));
        }
}

}  // namespace
}  // namespace kv::test
