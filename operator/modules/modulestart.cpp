#include "operator/modules/modulestart.h"

#include "foundation/fastini.h"
#include "foundation/global.h"
#include "operator/modules/barcoding.h"
#include "operator/modules/zlasermodul.h"

namespace kv {

namespace {

template <class T>
std::shared_ptr<void> Start(TCustomIniFile* settings, const char* section) {
    TCustomIniFile* ini = settings ? settings : Ini;
    if (!ini || !ini->SectionExists(section)) return nullptr;
    std::shared_ptr<T> m = T::Create(settings);
    // The current-module slot shares the module: the owner retires it, so
    // that it is really freed when the station lets it go.
    return std::shared_ptr<void>(m.get(), [m](void*) mutable {
        m->Retire();
        m.reset();
    });
}

}  // namespace

std::shared_ptr<void> StartBarcodeModul(TCustomIniFile* settings) {
    return Start<TBarcodeModul>(settings, "Barcode");
}

std::shared_ptr<void> StartZLaserModul(TCustomIniFile* settings) { return Start<TZLaserX>(settings, "ZLaser"); }

}  // namespace kv
