// The barcode reader: scanned lines from a serial port name a panel file with
// its sizes, orientation, table or stop; the panel is loaded through the job
// list and bound to a free place that suits its reference corner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/kv_modules.h"
#include "operator/modules/barcodeline.h"
#include "operator/modules/modsettings.h"

class QTimer;

namespace kv {

class TCustomIniFile;
class TSelkDoc;
class TSerialPort;
class TShowPic;

class TBarcodeModul : public IBarcodeModul {
public:
    // The settings are read once, from `settings` or the main settings file.
    explicit TBarcodeModul(TCustomIniFile* settings = nullptr);
    ~TBarcodeModul() override;
    TBarcodeModul(const TBarcodeModul&) = delete;
    TBarcodeModul& operator=(const TBarcodeModul&) = delete;

    // Made with the application: the module publishes itself in CurrentBarcodeModul.
    static std::shared_ptr<TBarcodeModul> Create(TCustomIniFile* settings = nullptr);
    // At the end: the slot gets its do-nothing module back, reading stops, the port closes.
    void Retire();

    bool GetActive() override { return active_; }
    void SetActive(bool value) override;
    bool GetConnected() override { return connected_; }
    void SetConnected(bool value) override;
    void Startup() override;
    IJobListForm* GetJobList() override { return jobList_; }
    // A reading goes to the job list: it is handled in the speech current where
    // the list was set (its window's), as every callback into a window is.
    void SetJobList(IJobListForm* value) override;
    void SelectByCode(int32_t table) override;

    // One scanned line.
    void ProcessLine(const std::string& line);
    // The operator's "Teil auflegen": a file picked in the job list's file
    // selection, placed as a scanned bare name would be. The name is taken
    // whole (blanks and a leading "/" are no label words) and from any folder.
    void PlaceFile(const std::string& fileName);

    const TBarcodeSettings& Settings() const { return settings_; }
    TSerialPort& Port() { return *port_; }

    // Where the operator is told: a message box and the system beep unless set.
    std::function<void(const std::string& text)> OnMessage;
    std::function<void()> OnBeep;
    // The picture form of "no place found"; one of the module's own unless set.
    void SetShowPic(TShowPic* form) { showPic_ = form; }
    TShowPic* ShowPic();

private:
    void PacketArrived(const std::string& packet);
    void TimerFired();
    void Message(const std::string& text);
    void Beep();
    void Refuse(const std::string& text);  // a beep and the message
    // Binds the document to a place; false when none was found (the caller still owns it).
    bool Place(TSelkDoc* doc, const std::string& code);
    int32_t FindStop(const std::string& name);
    int32_t Search(int32_t first, int32_t x, int32_t y, bool strict);
    int32_t SearchTable(int32_t table, int32_t x, int32_t y, bool strict);
    void Bind(int32_t row, TSelkDoc* doc);
    // Loads the panel, gives it the label's sizes and places it by the label's code.
    void LoadAndPlace(const std::string& path, const TBarcodeLine& label);

    TBarcodeSettings settings_;
    bool connected_ = false, active_ = false, started_ = false, busy_ = false;
    IJobListForm* jobList_ = nullptr;
    std::function<void()> read_;  // TimerFired, in the job list's speech
    std::string pendingLine_;
    std::unique_ptr<TSerialPort> port_;
    std::unique_ptr<QTimer> timer1_;
    TShowPic* showPic_ = nullptr;
    std::unique_ptr<TShowPic> ownShowPic_;
};

// "Teil auflegen": the current barcode module's PlaceFile, or, when no reader
// module was made, that of a module of the moment for the job list.
void PlacePartByBarcode(IJobListForm* list, const std::string& fileName);

}  // namespace kv
