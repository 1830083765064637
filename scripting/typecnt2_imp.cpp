// TypeCnt2_imp: polylines, ellipses and cornices.
#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/sysutils.h"
#include "items/typecnt2.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {
// Gives scripts access to polylines, ellipses and cornices, mostly by binding item members
// directly. The exception is a polyline's size: a write to MaxIndex is checked against this limit
// before the item is resized. The limit counts points while MaxIndex is the last index, so the
// highest value accepted is one less.
constexpr int32_t kMaxScriptPolylinePoints = 100000;
}  // namespace

void RegisterTypeCnt2Imp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindClass<TItemPolyline, TItemKonturElement>(b, "TItemPolyline")
        .Method("MakeTempArray", [](TItemPolyline& p) { return p.MakeTempArray().release(); }, capRead)
        .ReturnsNew()
        .Property("MaxIndex", &TItemPolyline::MaxIndex, [](TItemPolyline& p, int32_t n) {
            // The array takes n + 1 points: a script cannot make it grow without bound.
            RangeCheck(n, -1, kMaxScriptPolylinePoints - 1);
            // Runs only after the check: 99999 passes and gives 100000 points, -1 gives an empty
            // polyline, and 100000 or -2 is refused.
            p.SetMaxIndex(n);
        })
        .Property("Punkt", [](TItemPolyline& p) { return &p.Punkt(); });
    // Clock is the only property here with a setter.
    BindClass<TItemEllipse, TItemKonturElement>(b, "TItemEllipse")
        .Method("Resolution", &TItemEllipse::Resolution, capRead)
        .Property("Base1", &TItemEllipse::Base1)
        .Property("Base2", &TItemEllipse::Base2)
        .Property("Clock", &TItemEllipse::Clock, &TItemEllipse::SetClock)
        .Property("Drehung", &TItemEllipse::Drehung)
        .Property("Radius1", &TItemEllipse::Radius1)
        .Property("Radius2", &TItemEllipse::Radius2)
        .Property("PCenter", &TItemEllipse::PCenter);
    BindClass<TItemCornice, TItemKonturLine>(b, "TItemCornice")
        .Property("Height", &TItemCornice::Height)
        .Property("Ratio1", &TItemCornice::Ratio1)
        .Property("Ratio2", &TItemCornice::Ratio2);
}

}  // namespace kv
