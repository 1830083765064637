// The barcode reader and the laser projector made at start-up: each only when
// the main settings file has its section ([Barcode], [ZLaser]); otherwise the
// do-nothing module stays in place.
#pragma once

#include <memory>

namespace kv {

class TCustomIniFile;

// The module published as the current one, held by the returned owner; when
// the owner goes the module retires (the do-nothing module comes back, its
// port closes). Empty when the section is missing. `settings`: the main INI
// when none is given.
std::shared_ptr<void> StartBarcodeModul(TCustomIniFile* settings = nullptr);
std::shared_ptr<void> StartZLaserModul(TCustomIniFile* settings = nullptr);

}  // namespace kv
