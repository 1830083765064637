// libFuzzer target for the AlphaCAM import: a KRV file and, after a line
// "#2DL", its 2DL laser companion. Any input must give a panel program of
// finite size or raise a kv::Exception (never crash, hang or leak); the panel
// is drawn and turned. Build and run with tools/fuzz/run.sh krv.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "document/import/alphacam.h"
#include "foundation/classes.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/typeitem.h"
#include "tools/fuzz/fuzz_scratch.h"

using namespace kv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = [] {
        InitItemUnits();
        return fuzz::ScratchFolder("krv");
    }();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find("#2DL\n");
    const std::string krv = dir + "/F.KRV", laser = dir + "/F.2dl";
    WriteFileAtomic(krv, input.substr(0, cut));
    if (cut != std::string::npos) WriteFileAtomic(laser, input.substr(cut + 5));
    try {
        TAlphaCAM_Importer importer;
        std::unique_ptr<TItemPlatte> p = importer.Import(krv);
        importer.Warning();
        const Extended d[3] = {p->GetDX(), p->GetDY(), p->GetDZ()};
        for (Extended v : d)
            if (!std::isfinite(static_cast<double>(v))) {
                std::fprintf(stderr, "panel size not finite\n");
                std::abort();
            }
        TDispList list;
        p->Draw(&list);
        TKontur k;
        p->Draw(&k);
        p->TurnAround(1);
        p->TurnAround(-1);
    } catch (const Exception&) {
        // refused: fine
    }
    std::remove(laser.c_str());
    return 0;
}
