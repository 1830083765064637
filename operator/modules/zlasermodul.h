// The laser projector: keeps the projection program built from the placed
// documents, writes it to "ZLaser.Txt" and sends it over its serial port with
// XON/XOFF on transmit; switching projection off sends the init text alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "document/kv_modules.h"

namespace kv {

class TCustomIniFile;
class TSerialPort;

class TZLaserX : public IZLaserModul {
public:
    // The settings are read at each connect, from `settings` or the main settings file.
    explicit TZLaserX(TCustomIniFile* settings = nullptr);
    ~TZLaserX() override;
    TZLaserX(const TZLaserX&) = delete;
    TZLaserX& operator=(const TZLaserX&) = delete;

    // Made with the application: the module publishes itself in CurrentZLaserModul.
    static std::shared_ptr<TZLaserX> Create(TCustomIniFile* settings = nullptr);
    // At the end: the slot gets its do-nothing module back, projection stops, the port closes.
    void Retire();

    bool GetActive() override { return projecting_; }
    // Sends the program (on) or the init text (off); Projecting follows only a
    // send that reached the port. The program is sent even when "ZLaser.Txt"
    // cannot be written; that failure is then raised (EInOutError).
    void SetActive(bool value) override;
    bool GetConnected() override { return connected_; }
    void SetConnected(bool value) override;
    void Startup() override;
    void ClearProgram() override { ProgramText = InitString; }
    void SendZD() override;
    void AddDocument(TSelkDoc* doc, bool cupsOnly) override;

    int32_t Mode = 0;
    std::string InitString;
    std::string ProgramText;
    TSerialPort& Port() { return *port_; }
    // "ZLaser.Txt" in the temporary folder.
    static std::string ProgramFileName();

private:
    TCustomIniFile* settings_;
    bool projecting_ = false, connected_ = false, started_ = false;
    std::unique_ptr<TSerialPort> port_;
};

}  // namespace kv
