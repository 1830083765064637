// libFuzzer target for the DXF drawing file: any input must load (or raise
// EDxfError), convert into a contour, a view and a recording target, survive
// the contour operations, and what we write of it must read back unchanged.
// Build and run with tools/fuzz/run.sh dxf.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <QImage>

#include "foundation/dxfdatei.h"
#include "foundation/graphics.h"
#include "foundation/konturen.h"
#include "foundation/realwrld.h"

using namespace kv;
using namespace kv::dxfdatei;

namespace {

// Touches what every conversion hands over.
class TCount : public TDxfTarget {
public:
    size_t n = 0;
    void Line(const TDxfFile&, const TDxfItem& item, const TVektor& p0, const TVektor& p1) override {
        n += item.Layer.size() + (p0 == p1);
    }
    void Arc(const TDxfFile&, const TDxfItem&, const TVektor& c, const TVektor& s, Extended sweep) override {
        n += sweep > 0;
    }
    void Circle(const TDxfFile&, const TDxfItem&, const TVektor& c, Extended r) override { n += r > 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterKonturenClasses();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    const TDxfReading reading = (data[0] & 1) ? TDxfReading::Tolerant : TDxfReading::Strict;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    TDxfFile f;
    f.ColorMap = nullptr;
    try {
        f.LoadFromText(text, "fuzz", reading);
    } catch (const EDxfError&) {
        if (reading == TDxfReading::Tolerant) __builtin_trap();  // a tolerant reading never raises
        return 0;
    }
    TCount count;
    f.ConvertAll(count);

    // Our own file reads back strictly and writes the same bytes again.
    const std::string written = f.SaveToText();
    TDxfFile g;
    g.ColorMap = nullptr;
    g.LoadFromText(written, "written");
    const std::string again = g.SaveToText();
    TDxfFile h;
    h.ColorMap = nullptr;
    h.LoadFromText(again, "again");
    if (h.SaveToText() != again) __builtin_trap();

    // The drawing as a contour, measured, offset, clipped and painted.
    TKontur& k = f.GetKontur();
    k.GetTopology();
    TKontur offset;
    offset.Assign(&k);
    offset.UseBogen = (data[0] & 2) != 0;
    offset.Parallele((data[0] & 4) ? 3 : -3, (data[0] & 8) != 0);
    TKontur clipped;
    clipped.Assign(&k);
    clipped.ClipToWindow(TFRect{TVektor{-50, -50, 0}, TVektor{50, 50, 0}});
    QImage image(64, 64, QImage::Format_RGB32);
    TCanvas canvas(&image);
    TRealWorld world;
    world.SetCanvas(&canvas);
    world.SetScreenRect({0, 0, 64, 64});
    world.SetWorldRect(MakeFRect(TVektor{-100, -100, 0}, TVektor{100, 100, 0}));
    f.Paint(world);
    return 0;
}
