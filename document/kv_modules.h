// The optional modules (barcode reader, laser projector, importer of foreign
// panel files) as the rest of the program sees them: interfaces reached only
// through slots that always hold a module, a do-nothing one until a real one
// publishes itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kv {

class TAnschlag;
class TItemPlatte;
class TSelkDoc;

// The job list as the modules reach it; the job list form implements it.
class IJobListForm {
public:
    virtual ~IJobListForm() = default;
    virtual bool GetTableActive(int32_t table) = 0;
    virtual void SetTableActive(int32_t table, bool active) = 0;
    virtual int32_t GetPlaceCount() = 0;
    virtual TAnschlag* GetPlace(int32_t row) = 0;
    virtual TSelkDoc* GetDocument(int32_t row) = 0;
    // The job list owns the document from then on; none empties the place.
    virtual void SetDocument(int32_t row, TSelkDoc* doc) = 0;
    virtual bool GetMirrorX(int32_t row) = 0;
    virtual void SetMirrorX(int32_t row, bool value) = 0;
    virtual bool GetMirrorY(int32_t row) = 0;
    virtual void SetMirrorY(int32_t row, bool value) = 0;
    // A new document loaded from a panel file, or none after a message.
    virtual TSelkDoc* LoadDocument(const std::string& fileName) = 0;
};

// A device module on a serial port.
class ICustomModul {
public:
    virtual ~ICustomModul() = default;
    virtual bool GetActive() = 0;  // the reader accepts codes, the projector projects
    virtual void SetActive(bool value) = 0;
    virtual bool GetConnected() = 0;  // the port is open
    virtual void SetConnected(bool value) = 0;
    virtual void Startup() = 0;  // once, when the job list is first shown
};

class IBarcodeModul : public ICustomModul {
public:
    virtual IJobListForm* GetJobList() = 0;
    virtual void SetJobList(IJobListForm* value) = 0;
    // Table 1 or 2 was switched off while the reader is active.
    virtual void SelectByCode(int32_t table) = 0;
};

class IZLaserModul : public ICustomModul {
public:
    virtual void ClearProgram() = 0;
    virtual void SendZD() = 0;
    virtual void AddDocument(TSelkDoc* doc, bool cupsOnly) = 0;
};

class IImporter {
public:
    static constexpr const char* IID = "{8D2D10C9-E2D7-4D3E-BDBB-D192250CED10}";
    virtual ~IImporter() = default;
    // A new panel program read from a foreign panel file, or none; it may ask
    // the user and change the file name.
    virtual std::unique_ptr<TItemPlatte> Import(std::string& fileName) = 0;
};

// The do-nothing answers of a device module, below any of the module interfaces.
template <class I>
class TDummyCustomModulOf : public I {
public:
    bool GetActive() override { return false; }
    void SetActive(bool) override {}
    bool GetConnected() override { return false; }
    void SetConnected(bool) override {}
    void Startup() override {}
};

using TDummyCustomModul = TDummyCustomModulOf<ICustomModul>;

class TDummyBarcodeModul : public TDummyCustomModulOf<IBarcodeModul> {
public:
    IJobListForm* GetJobList() override { return nullptr; }
    void SetJobList(IJobListForm*) override {}
    void SelectByCode(int32_t) override {}
};

class TDummyZLaserModul : public TDummyCustomModulOf<IZLaserModul> {
public:
    void ClearProgram() override {}
    void SendZD() override {}
    void AddDocument(TSelkDoc*, bool) override {}
};

class TDummyImporter : public IImporter {
public:
    std::unique_ptr<TItemPlatte> Import(std::string&) override;
};

// The slots. Each answers a module, never none: setting none (a real module
// going away) puts a do-nothing module back. A setter answers the module it
// replaced, so a module can put back what it found.
std::shared_ptr<IBarcodeModul> CurrentBarcodeModul();
std::shared_ptr<IBarcodeModul> SetCurrentBarcodeModul(std::shared_ptr<IBarcodeModul> modul);
std::shared_ptr<IZLaserModul> CurrentZLaserModul();
std::shared_ptr<IZLaserModul> SetCurrentZLaserModul(std::shared_ptr<IZLaserModul> modul);
std::shared_ptr<IImporter> CurrentImporter();
std::shared_ptr<IImporter> SetCurrentImporter(std::shared_ptr<IImporter> importer);

}  // namespace kv
