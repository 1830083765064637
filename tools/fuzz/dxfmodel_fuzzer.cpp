// libFuzzer target for the document's DXF reader: any input either reads or
// raises EDxfException leaving the drawing as it was; a drawing read is walked
// (blocks expanded within their limits, polylines exploded and analysed as
// rectangles), written, and what we write must read back with as many
// entities and blocks. Build and run with tools/fuzz/run.sh dxfmodel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "document/dxf/obdxfutils.h"

using namespace kv;
using namespace kv::dxf;

namespace {

// Touches what a walk hands over.
class TWalker : public TDxfLoader, public IDxfLineVisitor, public IDxfArcVisitor, public IDxfCircleVisitor {
public:
    Extended sum = 0;
    void VisitLine(TDxfLine* l) override { sum += OcsToWcs(l->Point2, l->Extrusion).x + GetDxfColor(GetFile(), *l); }
    void VisitArc(TDxfArc* a) override { sum += a->EndPoint().y + a->Sweep(); }
    void VisitCircle(TDxfCircle* c) override { sum += WcsToOcs(c->Point, c->Extrusion).z; }
    void VisitCurve(TDxfCurve* c) override {
        TPolylineRect r;
        for (bool longFirst : {false, true})
            if (r.Analyse(*c, longFirst)) sum += r.CenterLineEnd().x + r.IsAxisParallel();
        TDxfLoader::VisitCurve(c);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TDxfFile f;
    try {
        f.LoadFromText(text, "fuzz");
    } catch (const EDxfException&) {
        if (f.Entities.Count() != 0 || f.Blocks().Count() != 0 || f.Layers().Count() != 1) std::abort();
        return 0;
    }
    TWalker w;
    w.ExpansionLimit = 20000;  // the default would make slow inputs, not new paths
    w.Execute(f);
    (void)w.ErrorSummary();
    const std::string out = f.SaveToText();
    TDxfFile g;
    g.LoadFromText(out, "written");
    if (g.Entities.Count() != f.Entities.Count() || g.Blocks().Count() != f.Blocks().Count()) std::abort();
    return 0;
}
