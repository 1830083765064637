// libFuzzer target for the panel imports: the first byte picks the HKN parser
// or one of the two DXF panel loaders, the rest is the file. Any input must
// give panel programs or raise a kv::Exception (never crash, hang or leak);
// what was made is drawn and turned. Build and run with
// tools/fuzz/run.sh import.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "document/dxf/kvdxfimport1.h"
#include "document/dxf/kvdxfimport2.h"
#include "document/import/hknimp.h"
#include "foundation/classes.h"
#include "foundation/konturen.h"
#include "items/displist.h"
#include "items/itemunits.h"
#include "items/typeitem.h"
#include "tools/fuzz/fuzz_scratch.h"

using namespace kv;

namespace {

void Use(TItemPlatte& p) {
    TDispList list;
    p.Draw(&list);
    TKontur k;
    p.Draw(&k);
    p.TurnAround(1);
    p.TurnAround(-1);
}

// The drawing goes through a file: the loaders read files.
std::string TempFile(const std::string& body) {
    static const std::string name = fuzz::ScratchFolder("import") + "/panel.dxf";
    WriteFileAtomic(name, body);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        InitItemUnits();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const int mode = data[0] % 3;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (mode == 0) {
            THknParser parser;
            parser.ReadText(body);
            for (size_t i = 0; i < parser.PanelCount(); ++i) {
                parser.PanelText(i);
                Use(*parser.Panel(i));
            }
            if (parser.PanelCount() > 0) parser.TakePanel(0);
        } else {
            const std::string file = TempFile(body);
            std::unique_ptr<TItemPlatte> p;
            if (mode == 1) {
                dxf::TDxfPanelLoader1 loader;
                p = loader.Load(file);
                loader.Summary();
            } else {
                dxf::TDxfPanelLoader2 loader;
                p = loader.Load(file);
                loader.Summary();
            }
            Use(*p);
        }
    } catch (const Exception&) {
        // refused: fine
    }
    return 0;
}
