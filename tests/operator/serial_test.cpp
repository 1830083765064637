// The serial port layer of the barcode reader and the laser projector: packet
// splitting, the settings keys, and a port over a socat pty pair (packets,
// XON/XOFF on transmit, port errors and time-outs in the error log).
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/modules/modsettings.h"
#include "operator/modules/serialport.h"
#include "tests/operator/linkfixture.h"
#include "tests/operator/ptypair.h"

namespace kv::test {
namespace {

// The tests start with the packet splitter alone, go on to reading the settings, and end with a
// whole port on one side of a pty pair while the test writes and reads on the other. Received
// bytes pass from the far side through the port's splitter and reach OnPacket only while events
// are pumped, which is why the pty tests wait with PumpUntil before they look at packets. Errors
// are checked through the text of EXCEPT.TXT in a temporary directory. A port must be configured
// before it is opened, and changed settings count from the next Open.
struct SplitCase {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> packets;
    // True when bytes without a complete CR LF are left after the last chunk, as with BC in
    // "A\r\nBC".
    bool pending;
};

TEST(SerialPackets, SplitAtCrLf) {
    const SplitCase cases[] = {
        {"one line", {"P1.LDF /X1200\r\n"}, {"P1.LDF /X1200"}, false},
        {"two lines in one chunk", {"A\r\nB\r\n"}, {"A", "B"}, false},
        {"end string split over chunks", {"AB\r", "\nCD\r", "\n"}, {"AB", "CD"}, false},
        {"a lone CR or LF ends nothing", {"A\rB\nC\r\n"}, {"A\rB\nC"}, false},
        {"CR CR LF keeps the first CR", {"A\r\r\n"}, {"A\r"}, false},
        {"empty packet", {"\r\n"}, {""}, false},
        {"case and blanks kept", {" pAnEl17 /2 \r\n"}, {" pAnEl17 /2 "}, false},
        {"started packet waits", {"A\r\nBC"}, {"A"}, true},
        {"LF CR is no end", {"A\n\r"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new splitter for each case keeps an unfinished packet, such as the BC of one case,
        // from running into the next.
        TPacketSplitter s;
        std::vector<std::string> got;
        // One Feed may return no packet, one or several. With "AB\r", "\nCD\r", "\n" the first
        // call returns nothing, the second AB and the third CD, so the splitter has to remember a
        // CR at the end of a chunk.
        for (const auto& chunk : c.chunks)
            for (auto& p : s.Feed(chunk)) got.push_back(p);
        EXPECT_EQ(got, c.packets);
        EXPECT_EQ(s.Pending(), c.pending);
    }
}

// Ten bytes over the limit with no end in sight count as one overflow at once, yet the packet
// stays pending because its CR LF is still to come. Everything up to that end is thrown away, here
// "yyy", so the tail can't pass for a packet of its own. The limit counts the text without CR LF,
// and the counter stays at 1 for a packet of exactly that size.
TEST(SerialPackets, OverlongPacketIsDroppedUpToItsEnd) {
    TPacketSplitter s;
    std::string junk(TPacketSplitter::kMaxPacket + 10, 'x');
    EXPECT_TRUE(s.Feed(junk).empty());
    EXPECT_EQ(s.Overflows(), 1);
    EXPECT_TRUE(s.Pending());
    // the tail of the long packet, then a good one
    EXPECT_EQ(s.Feed("yyy\r\nGOOD\r\n"), std::vector<std::string>{"GOOD"});
    EXPECT_FALSE(s.Pending());
    // exactly the limit is still a packet
    std::string full(TPacketSplitter::kMaxPacket, 'z');
    auto p = s.Feed(full + "\r\n");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].size(), TPacketSplitter::kMaxPacket);
    EXPECT_EQ(s.Overflows(), 1);
}

TEST(SerialSettings, KeysDeviceOverridesComAndRanges) {
    TMemIniFile ini("");
    auto b = ReadBarcodeSettings(ini);
    EXPECT_EQ(b.Port.Com, 0);
    EXPECT_EQ(b.Port.PortName(), "") << "no scanner by default";
    EXPECT_EQ(b.DefExt, "dxf");
    EXPECT_EQ(b.Rot, -1);
    EXPECT_TRUE(b.ActivateTable);
    EXPECT_EQ(b.Port.Baud, 9600);
    auto z = ReadZLaserSettings(ini);
    EXPECT_EQ(z.Init, "ZO0,0;ZA0,0,0;IN;SP1;ZP1;PD;PU;");
    EXPECT_EQ(z.Port.PortName(), "");

    // Com counts from 1 while the ttyS devices count from 0, so 3 becomes /dev/ttyS2. Com is still
    // 3 when Device is written below, which shows that Device wins, with its surrounding blanks
    // removed.
    ini.WriteString("Barcode", "Com", "3");
    EXPECT_EQ(ReadBarcodeSettings(ini).Port.PortName(), "/dev/ttyS2");
    ini.WriteString("Barcode", "Device", " /dev/ttyUSB0 ");
    EXPECT_EQ(ReadBarcodeSettings(ini).Port.PortName(), "/dev/ttyUSB0");
    ini.WriteString("ZLaser", "Device", "/dev/ttyACM1");
    ini.WriteString("ZLaser", "Mode", "1");
    z = ReadZLaserSettings(ini);
    EXPECT_EQ(z.Port.PortName(), "/dev/ttyACM1");
    EXPECT_EQ(z.Mode, 1);

    // These keys must fit 16 unsigned bits: -1 and 65536 are the nearest values outside and have
    // to throw instead of wrapping. Reading checks no more than that, so 65535 data bits pass
    // here; whether the line can do it shows only on opening.
    for (const char* key : {"Com", "DataBits", "StopBits"}) {
        SCOPED_TRACE(key);
        TMemIniFile bad("");
        bad.WriteString("ZLaser", key, "65536");
        EXPECT_THROW(ReadZLaserSettings(bad), ERangeError);
        bad.WriteString("ZLaser", key, "-1");
        EXPECT_THROW(ReadZLaserSettings(bad), ERangeError);
        bad.WriteString("ZLaser", key, "65535");
        EXPECT_NO_THROW(ReadZLaserSettings(bad));
    }
}

// --------------------------------------------------------------- pty pair

// The port opens A, the test plays the device on B.
class PtyPair : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        // Log() reads EXCEPT.TXT beside this path, so the name has to be set before a port can
        // log; each test then has its own empty log.
        SetExeFileName(root + "/korvane");
        if (!TPtyPair::HaveSocat()) GTEST_SKIP() << "socat is not installed (tools/install-deps.sh)";
        ASSERT_TRUE(pty.Start(root)) << pty.Why;
        a = pty.Near();
    }
    void TearDown() override {
        // The port goes first, so that it is closed before the pty under it disappears and has no
        // line error to report.
        port.reset();
        pty.Stop();
    }
    // The settings come by value because Device is overwritten with the near end of the pair. Each
    // call replaces the port but leaves packets as they are.
    void MakePort(TSerialSettings s, bool transmitFlow = false) {
        s.Device = a;
        port = std::make_unique<TSerialPort>("Test");
        port->Configure(s);
        port->SetTransmitFlowControl(transmitFlow);
        port->OnPacket = [this](const std::string& p) { packets.push_back(p); };
    }
    void FarWrite(const std::string& bytes) { pty.FarWrite(bytes); }
    // Tests waiting for text pass its length, such as 6 for "ZO0,0;"; tests that expect silence
    // leave the count at its default and give only the time.
    std::string FarRead(int ms, size_t expect = SIZE_MAX) { return pty.FarRead(ms, expect); }
    std::string Log() const { return ReadFile(root + "/EXCEPT.TXT"); }

    QTemporaryDir dir;
    std::string root, a;
    TPtyPair pty;
    std::unique_ptr<TSerialPort> port;
    std::vector<std::string> packets;
};

TEST_F(PtyPair, PacketsArriveOnTheEventLoop) {
    MakePort(TSerialSettings{});
    ASSERT_TRUE(port->Open());
    FarWrite("P1.LDF /X1");
    // Pumping between the two writes lets the port take in "P1.LDF /X1" by itself, so the first
    // packet has to be joined from two reads.
    Pump(50);
    FarWrite("200 /Y600\r\nPANEL17 /2\r\nK\xe4se\r\nrest");
    ASSERT_TRUE(PumpUntil([&] { return packets.size() >= 3; }));
    EXPECT_EQ(packets, (std::vector<std::string>{"P1.LDF /X1200 /Y600", "PANEL17 /2", "K\xc3\xa4se"}))
        << "Windows-1252 on the wire, UTF-8 inside";
    port->Close();
    EXPECT_FALSE(port->IsOpen());
    ASSERT_TRUE(port->Open());
    // The bare CR LF tests what is left of "rest": had it survived the closing, packet 3 would
    // read "rest" and not be empty.
    FarWrite("\r\nNEXT\r\n");
    ASSERT_TRUE(PumpUntil([&] { return packets.size() >= 5; }));
    EXPECT_EQ(packets[3], "") << "closing dropped the started packet";
    EXPECT_EQ(packets[4], "NEXT");
    EXPECT_EQ(Log(), "");
}

// Terminal settings belong to the device and not to the descriptor, so a second open sees what the
// port has set. O_NOCTTY keeps the pty from becoming the controlling terminal of the test process.
termios TermiosOf(const std::string& device) {
    termios t{};
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t;
}

// A pty keeps baud rate and stop bits but refuses 7 bits and parity, so those
// show as the device's refusal in the error log.
TEST_F(PtyPair, SettingsReachTheDevice) {
    struct Case {
        const char* what;
        int baud, bits, stop;
        const char* parity;
        speed_t speed;
        bool cstopb;
        const char* line;     // what the port runs with
        const char* refused;  // logged refusal, or empty
    };
    // A setting that can't be had does not make Open fail. Seven bits, for example, leave the port
    // running as "4800 8N1" with the refusal logged, and an unknown parity text falls back to N
    // without an entry.
    const Case cases[] = {
        {"defaults", 9600, 8, 1, "None", B9600, false, "9600 8N1", ""},
        {"two stop bits", 19200, 8, 2, " none ", B19200, true, "19200 8N2", ""},
        {"seven bits", 4800, 7, 1, "None", B4800, false, "4800 8N1", "cannot set data bits 7"},
        {"odd in any case", 9600, 8, 1, " oDD ", B9600, false, "9600 8O1", ""},
        {"space", 9600, 8, 1, "Space", B9600, false, "9600 8S1", ""},
        {"unknown parity text is not tried", 9600, 8, 1, "Sometimes", B9600, false, "9600 8N1", ""},
        {"nine bits", 9600, 9, 1, "None", B9600, false, "9600 8N1", "data bits 9 not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is emptied for each case, or the refusal of seven bits would still be found in
        // the cases after it.
        WriteText(root + "/EXCEPT.TXT", "");
        TSerialSettings s;
        s.Baud = c.baud;
        s.DataBits = uint16_t(c.bits);
        s.StopBits = uint16_t(c.stop);
        s.Parity = c.parity;
        MakePort(s);
        ASSERT_TRUE(port->Open()) << Log();
        const termios t = TermiosOf(a);
        EXPECT_EQ(::cfgetospeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no flow control unless asked";
        EXPECT_EQ(port->LineSettings(), c.line);
        if (*c.refused) {
            EXPECT_NE(Log().find(std::string("Test: ") + c.refused), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), "");
        }
        EXPECT_EQ(Log().find("Line Error"), std::string::npos) << "a refused setting is no line error";
        port.reset();
    }
    // opening again takes the new settings
    TSerialSettings s;
    MakePort(s);
    ASSERT_TRUE(port->Open());
    s.Baud = 38400;
    s.Device = a;
    port->Configure(s);
    // The port is still open at 9600 here; calling Open once more without Close is enough to take
    // over the new baud rate.
    ASSERT_TRUE(port->Open()) << Log();
    EXPECT_EQ(port->LineSettings(), "38400 8N1");
}

TEST_F(PtyPair, XoffHoldsOutputUntilXon) {
    MakePort(TSerialSettings{}, true);
    ASSERT_TRUE(port->Open());
    {
        const termios t = TermiosOf(a);
        EXPECT_TRUE(t.c_iflag & IXON);
        EXPECT_FALSE(t.c_iflag & IXOFF) << "we send no XOFF of our own";
        EXPECT_FALSE(t.c_iflag & IXANY) << "only XON resumes";
    }
    ASSERT_TRUE(port->Write("ZO0,0;"));
    EXPECT_EQ(FarRead(kPatienceMs, 6), "ZO0,0;");
    ASSERT_TRUE(pty.FarXoff(*port));
    // Write succeeds although the line is held: it only queues the 14 bytes, which the far side
    // must not see before XON.
    ASSERT_TRUE(port->Write("PU;PA10,20;PD;"));
    EXPECT_EQ(FarRead(400), "") << "held by XOFF";
    FarWrite("x");  // any other byte does not resume
    EXPECT_EQ(FarRead(200), "");
    EXPECT_GT(port->BytesToWrite(), 0) << "held bytes stay ours, not the driver's";
    FarWrite("\x11");
    EXPECT_EQ(FarRead(kPatienceMs, 14), "PU;PA10,20;PD;");
    EXPECT_TRUE(port->WaitForWritten(kPatienceMs));
    EXPECT_TRUE(packets.empty()) << "XON and XOFF are not data";
}

TEST_F(PtyPair, WithoutFlowControlXoffIsData) {
    MakePort(TSerialSettings{});
    ASSERT_TRUE(port->Open());
    // The literal is in two parts because A is a hex digit and would otherwise be read as part of
    // the escape. Without IXON the byte 0x13 passes through like any other and ends up in the
    // packet.
    FarWrite("\x13" "A\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !packets.empty(); }));
    EXPECT_EQ(packets[0], "\x13" "A");
    ASSERT_TRUE(port->Write("free"));
    EXPECT_EQ(FarRead(kPatienceMs, 4), "free");
}

TEST_F(PtyPair, DiscardedOutputNeverLeaves) {
    MakePort(TSerialSettings{}, true);
    ASSERT_TRUE(port->Open());
    ASSERT_TRUE(pty.FarXoff(*port));
    ASSERT_TRUE(port->Write("OLD PROGRAM;"));
    // Gives the port time to pass bytes on to the driver, where DiscardOutput might come too late.
    // If any had gone there, the far side would read the start of OLD PROGRAM before INIT.
    Pump(100);
    port->DiscardOutput();
    EXPECT_EQ(port->BytesToWrite(), 0);
    ASSERT_TRUE(port->Write("INIT;"));
    FarWrite("\x11");
    EXPECT_EQ(FarRead(kPatienceMs, 5), "INIT;");
}

TEST_F(PtyPair, TimeOutsGoToTheErrorLog) {
    TSerialSettings s;
    s.PacketTimeout = 100;
    s.WriteTimeout = 150;
    // Flow control is needed for the second half: only a line held by XOFF keeps the write
    // unfinished long enough to time out.
    MakePort(s, true);
    ASSERT_TRUE(port->Open());
    FarWrite("HALF");
    ASSERT_TRUE(PumpUntil([&] { return Log().find("Test: Datapacket Timeout") != std::string::npos; }));
    // The time-out has already emptied the splitter, so the end of line completes "LINE" alone and
    // not "HALFLINE".
    FarWrite("LINE\r\n");
    ASSERT_TRUE(PumpUntil([&] { return !packets.empty(); }));
    EXPECT_EQ(packets[0], "LINE") << "the timed-out start is gone";

    ASSERT_TRUE(pty.FarXoff(*port));
    ASSERT_TRUE(port->Write("HELD;"));
    ASSERT_TRUE(PumpUntil([&] { return Log().find("Test: Write Timeout") != std::string::npos; }));
    FarWrite("\x11");
    EXPECT_EQ(FarRead(kPatienceMs, 5), "HELD;") << "the output is kept, only reported";
}

TEST_F(PtyPair, PortErrorsGoToTheErrorLog) {
    TSerialSettings s;
    s.Device = root + "/no-such-device";
    TSerialPort missing("Barcode");
    missing.Configure(s);
    EXPECT_FALSE(missing.Open());
    EXPECT_NE(Log().find("Barcode: cannot open " + s.Device), std::string::npos) << Log();

    // This port is never configured, so it has neither a Com number nor a device. Open and Write
    // both return false, in contrast to the named device above, whose failure is logged.
    TSerialPort none("ZLaser");
    EXPECT_FALSE(none.Open()) << "Com 0 and no device: no port, nothing logged";
    EXPECT_FALSE(none.Write("x"));
    EXPECT_EQ(Log().find("ZLaser"), std::string::npos);

    // the far end goes away while the port is open
    MakePort(TSerialSettings{});
    ASSERT_TRUE(port->Open());
    pty.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return Log().find("Test: Line Error") != std::string::npos; })) << Log();
    EXPECT_FALSE(port->IsOpen()) << "a vanished device is closed";
    // More pumping gives a repeated error signal the chance to arrive; the count must still be 1,
    // as the port reports a lost device once.
    Pump(100);
    EXPECT_EQ(CountOf(Log(), "Line Error"), 1) << Log();
}

}  // namespace
}  // namespace kv::test
