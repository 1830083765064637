// The serial port of the barcode reader and the laser projector: its settings
// keys, a splitter that cuts what arrives into packets ended by CR LF, and a
// QSerialPort that writes its errors and time-outs to the error log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QSerialPort;
class QTimer;

namespace kv {

class TCustomIniFile;

// The port keys of a module's section. `Com`, `DataBits` and `StopBits` are
// 16-bit values: a setting outside 0..65535 is a range error.
struct TSerialSettings {
    uint16_t Com = 0;    // port number; 0 = no device
    std::string Device;  // a device path; overrides Com (Linux has no COM numbers)
    int32_t Baud = 9600;
    uint16_t DataBits = 8;
    uint16_t StopBits = 1;
    std::string Parity = "None";  // "None", "Odd", "Even", "Mark" or "Space"; another text keeps the port's
    int32_t PacketTimeout = 0;    // ms a started packet may take to end; 0 = no limit
    int32_t WriteTimeout = 0;     // ms pending output may stand still; 0 = no limit

    // The device to open: Device when set, else COM n as /dev/ttyS<n-1>; empty
    // for none.
    std::string PortName() const;
};

// Reads the keys above from the section (ERangeError for a 16-bit key out of range).
TSerialSettings ReadSerialSettings(TCustomIniFile& ini, std::string_view section);

// Cuts received bytes into packets: a packet starts with any byte and ends at
// CR LF, which is not part of it; letter case is kept. A packet longer than
// kMaxPacket is thrown away (counted in Overflows), so a device that never ends
// its line cannot fill the memory.
class TPacketSplitter {
public:
    static constexpr size_t kMaxPacket = 64 * 1024;

    // The packets the bytes complete, in order.
    std::vector<std::string> Feed(std::string_view bytes);
    void Clear() {
        buffer_.clear();
        lastWasCr_ = skipping_ = false;
    }
    // Bytes of a packet that has started and not ended.
    bool Pending() const { return !buffer_.empty() || skipping_; }
    int Overflows() const { return overflows_; }

private:
    std::string buffer_;
    bool lastWasCr_ = false;
    bool skipping_ = false;
    int overflows_ = 0;
};

// A serial port on the main thread's event loop. Packets and errors arrive
// through the handlers while the events run; nothing blocks.
class TSerialPort {
public:
    // `name` leads every line this port writes to the error log ("Barcode", "ZLaser").
    explicit TSerialPort(std::string name);
    ~TSerialPort();
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Taken at the next Open.
    void Configure(const TSerialSettings& settings);
    const TSerialSettings& Settings() const { return settings_; }
    // XON/XOFF from the far end holds our output (we send neither).
    void SetTransmitFlowControl(bool on) { transmitFlow_ = on; }

    // False when no device is set; false and a line in the error log when it
    // cannot be opened or set up.
    bool Open();
    void Close();
    bool IsOpen() const;
    const std::string& PortName() const { return portName_; }
    // What the open port runs with, as "9600 8N1" (parity N, O, E, M, S).
    std::string LineSettings() const;

    // A packet arrived (Windows-1252 bytes as UTF-8, without its CR LF).
    std::function<void(const std::string& packet)> OnPacket;
    // Whatever the port read and the splitter holds is thrown away.
    void ClearInput();

    // Queues the text (UTF-8, sent as Windows-1252); false when the port is
    // closed. A letter the device's code page lacks sends nothing and raises
    // ETextNotStorable naming the device.
    bool Write(std::string_view text);
    // Pending output that has not reached the device is thrown away.
    void DiscardOutput();
    int64_t BytesToWrite() const;
    // Runs the events until the output has left or the time is up (tests, shutdown).
    bool WaitForWritten(int ms);

private:
    void ReadArrived();
    void ErrorOccurred(int error);
    void PacketTimedOut();
    void WriteStalled();
    void Log(const std::string& text) const;

    std::string name_, portName_;
    TSerialSettings settings_;
    bool transmitFlow_ = false;
    bool configuring_ = false;
    int lastError_ = 0;
    TPacketSplitter splitter_;
    std::unique_ptr<QSerialPort> port_;
    std::unique_ptr<QTimer> packetTimer_, writeTimer_;
};

}  // namespace kv
