/*
 * Keeps the current barcode, laser and importer module in three slots, created on first use with
 * their do-nothing module inside. The functions at the end forward to these slots. One mutex
 * shared by the three slots guards the reading and swapping of the pointers, not the calls made on
 * a module. Callers get a shared pointer, so a replaced module lives on while someone still uses
 * it.
 */
#include "document/kv_modules.h"

#include <mutex>

#include "items/typeitem.h"

namespace kv {

std::unique_ptr<TItemPlatte> TDummyImporter::Import(std::string&) { return nullptr; }

namespace {

std::mutex g_slotMutex;

template <class I, class Dummy>
struct Slot {
    std::shared_ptr<I> value = std::make_shared<Dummy>();
    std::shared_ptr<I> Get() {
        std::lock_guard<std::mutex> lock(g_slotMutex);
        return value;
    }
    std::shared_ptr<I> Set(std::shared_ptr<I> v) {
        if (!v) v = std::make_shared<Dummy>();
        std::lock_guard<std::mutex> lock(g_slotMutex);
        // After the swap v holds the previous module, which goes back to the caller.
        std::swap(v, value);
        return v;
    }
};

Slot<IBarcodeModul, TDummyBarcodeModul>& BarcodeSlot() {
    static Slot<IBarcodeModul, TDummyBarcodeModul> s;
    return s;
}
Slot<IZLaserModul, TDummyZLaserModul>& LaserSlot() {
    static Slot<IZLaserModul, TDummyZLaserModul> s;
    return s;
}
Slot<IImporter, TDummyImporter>& ImporterSlot() {
    static Slot<IImporter, TDummyImporter> s;
    return s;
}

}  // namespace

std::shared_ptr<IBarcodeModul> CurrentBarcodeModul() { return BarcodeSlot().Get(); }
std::shared_ptr<IBarcodeModul> SetCurrentBarcodeModul(std::shared_ptr<IBarcodeModul> m) {
    return BarcodeSlot().Set(std::move(m));
}
std::shared_ptr<IZLaserModul> CurrentZLaserModul() { return LaserSlot().Get(); }
std::shared_ptr<IZLaserModul> SetCurrentZLaserModul(std::shared_ptr<IZLaserModul> m) {
    return LaserSlot().Set(std::move(m));
}
std::shared_ptr<IImporter> CurrentImporter() { return ImporterSlot().Get(); }
std::shared_ptr<IImporter> SetCurrentImporter(std::shared_ptr<IImporter> i) { return ImporterSlot().Set(std::move(i)); }

}  // namespace kv
