// The station as the entry point builds it: its 25 parts created in their
// fixed order (the job list, created seventh, is the main window), owned here
// and destroyed in reverse order; the close query of the main window and the
// shutdown. Parts that come with later work are made by replaceable factories
// whose defaults are stand-ins.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace kv {

class IStationMainWindow;
class TStation;

// The parts in their creation order.
enum class TStationSlot {
    GlobalStore, DdeManagerX, SelkDoc, ConsoleModule, BarcodeModul, ZLaserX, JobList,
    SinumerikDataModule, KorvaneForm, Handbetrieb, TransferForm,
    Aktuell, AktuellStart, AktuellAbstand, AktuellRadius, AktuellKonEl, AktuellBohrung,
    KoordinatenAbs, KoordinatenRel, KoordinatenPol, ShowPic, AlarmList, PLCState,
    HKNImport, AlphaCAMImporter
};
constexpr int cStationParts = 25;
// The class name of a slot ("TGlobalStore", ...).
const char* StationClassName(TStationSlot slot);

// One created part: its owner (which destroys it), and what the station needs to know of it.
struct TStationPart {
    std::shared_ptr<void> Owner;
    QObject* Object = nullptr;  // when the part is one
    QWidget* Window = nullptr;  // when the part is a window
    IStationMainWindow* Main = nullptr;  // the job list
    // Asked before the station closes; false keeps it open (a question answered "cancel").
    std::function<bool()> CloseQuery;
};

template <class T>
TStationPart OwnPart(std::unique_ptr<T> object) {
    TStationPart p;
    T* raw = object.get();
    if constexpr (std::is_base_of_v<QObject, T>) p.Object = raw;
    if constexpr (std::is_base_of_v<QWidget, T>) p.Window = raw;
    p.Owner = std::shared_ptr<T>(std::move(object));
    return p;
}

using TPartFactory = std::function<TStationPart(TStation& station)>;
using TStationFactories = std::array<TPartFactory, cStationParts>;
// The factories of the parts built so far, stand-ins for the others.
TStationFactories DefaultStationFactories();

class TStation {
public:
    explicit TStation(TStationFactories factories = DefaultStationFactories());
    ~TStation();  // destroys what exists, in reverse creation order
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    // Creates the parts in order; an exception destroys what was made and passes on.
    void Create();
    const TStationPart& Part(TStationSlot slot) const { return parts_[size_t(slot)]; }
    bool Exists(TStationSlot slot) const { return bool(parts_[size_t(slot)].Owner); }
    template <class T>
    T* Get(TStationSlot slot) const {
        return static_cast<T*>(parts_[size_t(slot)].Owner.get());
    }
    IStationMainWindow* Main() const { return Part(TStationSlot::JobList).Main; }
    QWidget* MainWindow() const { return Part(TStationSlot::JobList).Window; }

    // The main window's close query: decides first (transfers, the parts' own
    // questions), then switches both tables off and writes the operator bytes,
    // deactivates the control link, and frees the PLC, alarm list, editor and
    // manual windows only when the link went inactive. False: nothing was freed,
    // the PLC write runs again, and the operator is told.
    bool CloseQuery();
    bool Closing() const { return closing_; }
    // After the message loop: the shutdown wait, the settings written back (a
    // failure reported), then every part destroyed in reverse order.
    void Shutdown();
    // Destroys one part now (the close query frees windows this way).
    void Free(TStationSlot slot);

    // What was made and destroyed, in order ("+TGlobalStore", "-TJobListForm2").
    std::vector<std::string> Trail;
    // How often the operator bytes are tried at shutdown, and the pause between.
    int FlushAttempts = 3;
    int FlushPauseMs = 100;

private:
    void InstallCloseFilter();
    // Both tables off towards the control, by the close query and by a
    // shutdown without one alike, and every part the control finished up to
    // the instant it took the switch-off logged.
    void SwitchTablesOff(IStationMainWindow& main);

    TStationFactories factories_;
    std::array<TStationPart, cStationParts> parts_;
    std::unique_ptr<QObject> closeFilter_;
    bool closing_ = false;
};

// The station while it runs (the entry point sets it).
inline TStation* Station = nullptr;

}  // namespace kv
