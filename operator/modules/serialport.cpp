/*
 * Runs a serial line for text devices that end their packets with CR LF. Settings come from an INI
 * section, are stored by Configure and applied by Open. Arriving bytes pass through the splitter,
 * which keeps an unfinished packet between reads, and whole packets go decoded to OnPacket. Output
 * is buffered and leaves through the Qt event loop. One timer drops a packet that stays
 * unfinished, the other logs output that does not move.
 */
#include "operator/modules/serialport.h"

#include <termios.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPort>
#include <QTimer>

#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/exceptlog.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {

constexpr char kXon = 0x11, kXoff = 0x13;

uint16_t ReadWord(TCustomIniFile& ini, std::string_view section, std::string_view key, int32_t def) {
    const int32_t v = ini.ReadInteger(section, key, def);
    // Checked before the cast, which would silently turn 65537 into 1.
    RangeCheck(v, 0, 65535);
    return static_cast<uint16_t>(v);
}

// Case and outer blanks do not matter. For an unknown word `out` is left unset, so callers must
// look at the result first.
bool ParityFromText(std::string_view text, QSerialPort::Parity& out) {
    const std::string t = UpperCase(Trim(text));
    if (t == "NONE") out = QSerialPort::NoParity;
    else if (t == "ODD") out = QSerialPort::OddParity;
    else if (t == "EVEN") out = QSerialPort::EvenParity;
    else if (t == "MARK") out = QSerialPort::MarkParity;
    else if (t == "SPACE") out = QSerialPort::SpaceParity;
    else return false;
    return true;
}

}  // namespace

std::string TSerialSettings::PortName() const {
    const std::string device = Trim(Device);
    // A named device wins over the Com number.
    if (!device.empty()) return device;
    if (Com == 0) return {};
    // Com counts from 1 and the device names from 0: Com 3 is /dev/ttyS2. Com 0 without a device
    // gives an empty name, and Open then returns false.
    return "/dev/ttyS" + IntToStr(Com - 1);
}

TSerialSettings ReadSerialSettings(TCustomIniFile& ini, std::string_view section) {
    TSerialSettings s;
    s.Com = ReadWord(ini, section, "Com", s.Com);
    s.Device = ini.ReadString(section, "Device", "");
    s.Baud = ini.ReadInteger(section, "Baud", s.Baud);
    s.DataBits = ReadWord(ini, section, "DataBits", s.DataBits);
    s.StopBits = ReadWord(ini, section, "StopBits", s.StopBits);
    s.Parity = ini.ReadString(section, "Parity", s.Parity);
    // Negative values become 0, which means that no timer is started.
    s.PacketTimeout = std::max(0, ini.ReadInteger(section, "PacketTimeout", 0));
    s.WriteTimeout = std::max(0, ini.ReadInteger(section, "WriteTimeout", 0));
    return s;
}

// ------------------------------------------------------------------ splitter

std::vector<std::string> TPacketSplitter::Feed(std::string_view bytes) {
    // The state survives between calls, so an end string may be split: "AB\r" gives nothing yet,
    // and a following "\nC" gives the packet "AB" and keeps "C". A CR or LF on its own is data.
    std::vector<std::string> packets;
    for (char c : bytes) {
        const bool ends = c == '\n' && lastWasCr_;
        // Kept up to date while skipping as well, or the end of an overlong packet would not be
        // found.
        lastWasCr_ = c == '\r';
        if (skipping_) {
            // the rest of an overlong packet, up to its CR LF
            if (ends) skipping_ = false;
            continue;
        }
        if (ends) {
            buffer_.pop_back();  // the CR
            packets.push_back(std::move(buffer_));
            buffer_.clear();
            continue;
        }
        buffer_ += c;
        // room for the CR of the end string
        if (buffer_.size() > kMaxPacket + (c == '\r' ? 1 : 0)) {
            buffer_.clear();
            skipping_ = true;
            ++overflows_;
        }
    }
    return packets;
}

// ---------------------------------------------------------------------- port

TSerialPort::TSerialPort(std::string name)
    : name_(std::move(name)),
      port_(std::make_unique<QSerialPort>()),
      packetTimer_(std::make_unique<QTimer>()),
      writeTimer_(std::make_unique<QTimer>()) {
    packetTimer_->setSingleShot(true);
    writeTimer_->setSingleShot(true);
    QObject::connect(port_.get(), &QSerialPort::readyRead, port_.get(), [this] { ReadArrived(); });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                     [this](QSerialPort::SerialPortError e) { ErrorOccurred(e); });
    QObject::connect(port_.get(), &QSerialPort::bytesWritten, port_.get(), [this](qint64) {
        // Each time bytes go out the timer starts anew, so it measures how long nothing moved, not
        // how long the whole output takes.
        if (port_->bytesToWrite() == 0) writeTimer_->stop();
        else if (settings_.WriteTimeout > 0) writeTimer_->start(settings_.WriteTimeout);
    });
    QObject::connect(packetTimer_.get(), &QTimer::timeout, port_.get(), [this] { PacketTimedOut(); });
    QObject::connect(writeTimer_.get(), &QTimer::timeout, port_.get(), [this] { WriteStalled(); });
}

TSerialPort::~TSerialPort() {
    // Nothing may reach the owner's handler once destruction has begun.
    OnPacket = nullptr;
    Close();
}

// The line settings wait for the next Open; the two timeouts are read at each use and so apply at
// once.
void TSerialPort::Configure(const TSerialSettings& settings) { settings_ = settings; }

void TSerialPort::Log(const std::string& text) const {
    WriteExceptLog(name_ + ": " + text);
}

bool TSerialPort::IsOpen() const { return port_->isOpen(); }

std::string TSerialPort::LineSettings() const {
    if (!port_->isOpen()) return {};
    // Indexed by Qt's parity values, which have no 1, hence the "?" there. A typical result is
    // "9600 8N1".
    const char* parity = "N?EOSM";
    const int p = static_cast<int>(port_->parity());
    return IntToStr(port_->baudRate()) + " " + IntToStr(port_->dataBits()) +
           (p >= 0 && p < 6 ? parity[p] : '?') + IntToStr(port_->stopBits() == QSerialPort::TwoStop ? 2 : 1);
}

bool TSerialPort::Open() {
    Close();
    portName_ = settings_.PortName();
    if (portName_.empty()) return false;
    port_->setPortName(QString::fromStdString(portName_));
    // While set, ErrorOccurred stays silent, because Open logs its own failures with more detail.
    // It has to be cleared on the failing path too.
    configuring_ = true;
    lastError_ = 0;
    const bool ok = port_->open(QIODevice::ReadWrite);
    if (!ok) {
        configuring_ = false;
        Log("cannot open " + portName_ + ": " + port_->errorString().toStdString());
        port_->clearError();
        return false;
    }
    // A setting the device refuses is logged once here; the port stays open
    // with what it has, as the line may still work.
    auto fail = [&](const std::string& what) {
        Log("cannot set " + what + " of " + portName_ + ": " + port_->errorString().toStdString());
        port_->clearError();
    };
    if (!port_->setBaudRate(settings_.Baud)) fail("baud rate " + IntToStr(settings_.Baud));
    // Tested before the cast, so that only values Qt's enumeration knows reach the port.
    if (settings_.DataBits >= 5 && settings_.DataBits <= 8) {
        if (!port_->setDataBits(static_cast<QSerialPort::DataBits>(settings_.DataBits)))
            fail("data bits " + IntToStr(settings_.DataBits));
    } else {
        Log("data bits " + IntToStr(settings_.DataBits) + " not supported on " + portName_);
    }
    if (settings_.StopBits == 1 || settings_.StopBits == 2) {
        if (!port_->setStopBits(settings_.StopBits == 1 ? QSerialPort::OneStop : QSerialPort::TwoStop))
            fail("stop bits " + IntToStr(settings_.StopBits));
    } else {
        Log("stop bits " + IntToStr(settings_.StopBits) + " not supported on " + portName_);
    }
    QSerialPort::Parity parity;
    if (ParityFromText(settings_.Parity, parity) && !port_->setParity(parity)) fail("parity " + Trim(settings_.Parity));
    if (!port_->setFlowControl(QSerialPort::NoFlowControl)) fail("flow control");
    configuring_ = false;
    if (transmitFlow_) {
        // QSerialPort's software flow works both ways and lets any byte resume
        // output; the projector only holds us, so XON/XOFF on transmit alone.
        termios tio;
        const int fd = static_cast<int>(port_->handle());
        if (::tcgetattr(fd, &tio) == 0) {
            // IXON makes the driver hold our output on XOFF. Without IXOFF it sends no such
            // characters itself, and without IXANY only XON resumes. This follows setFlowControl,
            // which would change these flags again.
            tio.c_iflag |= IXON;
            tio.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
            tio.c_cc[VSTART] = kXon;
            tio.c_cc[VSTOP] = kXoff;
            if (::tcsetattr(fd, TCSANOW, &tio) != 0) Log("cannot set XON/XOFF on " + portName_);
        } else {
            Log("cannot set XON/XOFF on " + portName_);
        }
    }
    // Bytes left over from before the opening must not become part of the first packet.
    port_->clear(QSerialPort::AllDirections);
    return true;
}

void TSerialPort::Close() {
    packetTimer_->stop();
    writeTimer_->stop();
    // Half a packet from this connection must not be joined to the first bytes of the next.
    splitter_.Clear();
    if (port_->isOpen()) port_->close();
}

void TSerialPort::ClearInput() {
    if (!port_->isOpen()) return;
    port_->clear(QSerialPort::Input);
    port_->readAll();
}

bool TSerialPort::Write(std::string_view text) {
    if (!port_->isOpen()) return false;
    const std::string bytes = TTextCoding(TTextKind::SerialDevice).EncodeField(text, {name_ + " (" + portName_ + ")", {}});
    // True means that the port's buffer took all bytes, not that they have left; WaitForWritten
    // waits for that.
    if (port_->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()))
        return false;
    // A running timer is left alone, otherwise steady writing to a held line would put off the
    // timeout again and again.
    if (settings_.WriteTimeout > 0 && !writeTimer_->isActive()) writeTimer_->start(settings_.WriteTimeout);
    return true;
}

void TSerialPort::DiscardOutput() {
    writeTimer_->stop();
    if (port_->isOpen()) port_->clear(QSerialPort::Output);
}

// A closed port reports 0, so that WaitForWritten ends when the port closes while it waits.
int64_t TSerialPort::BytesToWrite() const { return port_->isOpen() ? port_->bytesToWrite() : 0; }

bool TSerialPort::WaitForWritten(int ms) {
    QElapsedTimer t;
    t.start();
    while (BytesToWrite() > 0) {
        if (t.elapsed() >= ms) return false;
        // Output moves only while events are handled, so a plain sleep would wait in vain. Other
        // handlers run here too and may close the port, which is why it is tested again below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // An empty Qt buffer only means that the driver has the bytes; tcdrain waits until they are
    // sent.
    if (port_->isOpen()) ::tcdrain(static_cast<int>(port_->handle()));
    return true;
}

void TSerialPort::ReadArrived() {
    const QByteArray data = port_->readAll();
    // Data shows that the line works again, so the next error is logged even if it is the same as
    // before.
    if (!data.isEmpty()) lastError_ = 0;
    const bool wasPending = splitter_.Pending();
    const int overflows = splitter_.Overflows();
    const std::vector<std::string> packets = splitter_.Feed(std::string_view(data.constData(), data.size()));
    if (splitter_.Overflows() != overflows) Log("Datapacket overflow");
    // The time runs from the start of a packet and further pieces do not extend it: with 500 ms,
    // pieces at 0 and 400 without an end still time out at 500. A packet completed in this read
    // starts the time anew for the rest behind it.
    if (!splitter_.Pending()) packetTimer_->stop();
    else if (settings_.PacketTimeout > 0 && (!wasPending || !packets.empty()))
        packetTimer_->start(settings_.PacketTimeout);
    for (const std::string& p : packets) {
        // Tested for each packet, as the handler may remove itself or close the port; the
        // remaining packets are then dropped.
        if (!OnPacket) break;
        try {
            OnPacket(TTextCoding(TTextKind::SerialDevice).DecodeField(p));
        } catch (const std::exception& e) {
            Log(std::string("packet not processed: ") + e.what());
        }
        if (!port_->isOpen()) break;
    }
}

void TSerialPort::ErrorOccurred(int error) {
    if (error == QSerialPort::NoError || configuring_ || !port_->isOpen()) return;
    // the same error again and again (a line that stays broken) is logged once
    if (error != lastError_)
        Log(Format("Line Error %d %d", {error, 0}) + " " + portName_ + ": " + port_->errorString().toStdString());
    lastError_ = error;
    port_->clearError();
    // a device that went away (unplugged, far end closed) answers nothing more
    if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) Close();
}

void TSerialPort::PacketTimedOut() {
    if (!splitter_.Pending()) return;
    Log("Datapacket Timeout");
    splitter_.Clear();
}

// Only logs: the bytes stay queued and the port stays open. The timer runs once, so a stall is
// logged again only after another Write or after some bytes have moved.
void TSerialPort::WriteStalled() {
    if (BytesToWrite() == 0) return;
    Log("Write Timeout: " + IntToStr(BytesToWrite()) + " bytes held on " + portName_);
}

}  // namespace kv
