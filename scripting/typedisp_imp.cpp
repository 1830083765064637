// TYPEDISP_imp: the display primitives items draw into the display list, the
// geometric query exceptions and the text orientation constants. A primitive
// given Null for one of its points is not created (the constructor gives nil).
#include <cmath>
#include <string>
#include <vector>

#include "foundation/konturen.h"
#include "items/typedisp.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// The angle of a point around the arc's centre in the view plane (radians).
Extended AngleAround(const TVektor& centre, const TVektor& p) { return std::atan2(p.y - centre.y, p.x - centre.x); }

// The point at that angle on the arc's circle (the start's distance from the centre).
TVektor OnArcCircle(const TDispArc& a, const TVektor& from, Extended angle) {
    const Extended r = std::hypot(from.x - a.Centre.x, from.y - a.Centre.y);
    return TVektor{a.Centre.x + r * std::cos(angle), a.Centre.y + r * std::sin(angle), from.z};
}

void BindElements(ScriptBinder& b) {
    BindClass<TDispKonturElement, TDispItem>(b, "TDispKonturElement")
        .Method("GetP1", &TDispKonturElement::GetP1, capRead)
        .Method("GetP2", &TDispKonturElement::GetP2, capRead)
        .Method("GetKonturElement", [](TDispKonturElement& d) { return d.GetKonturElement().release(); }, capRead)
        .ReturnsNew()
        .Property("P1", &TDispKonturElement::GetP1)
        .Property("P2", &TDispKonturElement::GetP2);
    BindClass<TDispLine, TDispKonturElement>(b, "TDispLine")
        .Constructor<int32_t, const TVektor&, const TVektor&, const TVektor&, const TVektor&, int32_t, TColor>(
            "Create");
    BindClass<TDispCir, TDispKonturElement>(b, "TDispCir")
        .Constructor<int32_t, const TVektor&, Extended, Extended, Extended, TColor, TColor>("Create")
        .Property("Pm", &TDispCir::Centre)
        .Property("Radius", &TDispCir::Radius);
    BindClass<TDispEllArc, TDispKonturElement>(b, "TDispEllArc")
        .Constructor<int32_t, const TVektor&, const TVektor&, const TVektor&, const TVektor&, const TVektor&,
                     const TVektor&, const TVektor&, const TVektor&, int32_t, int32_t, TColor>("Create");
    // Phi is the sweep; Phi1 and Phi2 the angles of the start and the end around
    // the centre. Written like fields: the primitive is not recomputed, but the
    // display lists file it anew for picking.
    BindClass<TDispArc, TDispCir>(b, "TDispArc")
        .Constructor<int32_t, const TVektor&, const TVektor&, const TVektor&, const TVektor&, Extended, Extended,
                     Extended, int32_t, int32_t, TColor>("Create")
        .Property("Phi", &TDispArc::Sweep, [](TDispArc& a, Extended phi) {
            a.Sweep = phi;
            DispGeometryChanged();
        })
        .Property("Phi1", [](TDispArc& a) { return AngleAround(a.Centre, a.Start); },
                  [](TDispArc& a, Extended phi) {
                      a.Start = OnArcCircle(a, a.Start, phi);
                      DispGeometryChanged();
                  })
        .Property("Phi2", [](TDispArc& a) { return AngleAround(a.Centre, a.End); },
                  [](TDispArc& a, Extended phi) {
                      a.End = OnArcCircle(a, a.End, phi);
                      DispGeometryChanged();
                  });
    BindClass<TDispCylinder, TDispCir>(b, "TDispCylinder")
        .Constructor<int32_t, const TVektor&, Extended, Extended, Extended, Extended, TColor, TColor>("Create")
        .Property("ShowRect", &TDispCylinder::DrillHole, &TDispCylinder::DrillHole);
    BindClass<TDispVert, TDispCir>(b, "TDispVert")
        .Constructor<int32_t, Extended, Extended, Extended, Extended, Extended, TColor>("Create");
    BindClass<TDispBohrung, TDispCylinder>(b, "TDispBohrung")
        .Constructor<int32_t, const TVektor&, Extended, Extended, Extended, Extended, TColor, bool>("Create");
    BindClass<TDispKT, TDispCylinder>(b, "TDispKT")
        .Constructor<int32_t, const TVektor&, Extended, Extended, Extended, Extended, Extended, bool, TColor, TColor>(
            "Create");
}

void BindShapes(ScriptBinder& b) {
    BindClass<TDispRect, TDispItem>(b, "TDispRect").Constructor<int32_t, const TFRect&, TColor, TColor>("Create");
    BindClass<TDispGruppe, TDispRect>(b, "TDispGruppe").Constructor<int32_t, const TFRect&>("Create");
    BindClass<TDispHori, TDispRect>(b, "TDispHori")
        .Constructor<int32_t, int32_t, Extended, Extended, Extended, Extended, Extended, TColor>("Create");
    BindClass<TDispPanel, TDispRect>(b, "TDispPanel").Constructor<Extended, Extended, Extended>("Create");
    BindClass<TDispOrigin, TDispItem>(b, "TDispOrigin").Constructor<int32_t, const TVektor&>("Create");
    BindClass<TDispPick, TDispItem>(b, "TDispPick").Constructor<int32_t, const TVektor&, int32_t>("Create");
    BindClass<TDispPolyline, TDispItem>(b, "TDispPolyline")
        .Constructor<int32_t, const TVektor&, const std::vector<TVektor>&, int32_t, TColor>("Create");
    // Its own constructor: the inherited one would make a plain polyline.
    BindClass<TDispBezier, TDispPolyline>(b, "TDispBezier")
        .Constructor<int32_t, const TVektor&, const std::vector<TVektor>&, int32_t, TColor>("Create");
    BindClass<TDispRT, TDispItem>(b, "TDispRT")
        .Constructor<int32_t, const TVektor&, const TVektor&, Extended, Extended, Extended, Extended, bool, TColor,
                     TColor>("Create");
    BindClass<TDispText, TDispItem>(b, "TDispText")
        .Constructor<int32_t, const TVektor&, const std::string&>("Create")
        .Method("GetValue", &TDispText::GetValue, capRead)
        .Method("SetValue", &TDispText::SetValue)
        .Property("Position", &TDispText::Point, [](TDispText& t, const TVektor& p) {
            t.Point = p;
            DispGeometryChanged();
        })
        .Property("Value", &TDispText::GetValue, &TDispText::SetValue);
    BindClass<TDispPriority, TDispText>(b, "TDispPriority").Constructor<int32_t, const TVektor&>("Create");
    // Made by the items themselves (the contour is asked of its owner at each paint).
    BindClass<TDispKontur, TDispItem>(b, "TDispKontur");
}

}  // namespace

void RegisterTypeDispImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    b.Routine("SideVisible", &SideVisible, capRead);
    b.EventType<void(TObject*, TKontur*&)>("TGetKonturEvent");
    BindElements(b);
    BindShapes(b);
    b.NativeException<ECadException>("ECadException");
    b.NativeException<ENoIntersection>("ENoIntersection", "ECadException");
    b.NativeException<ENoTangentPossible>("ENoTangentPossible", "ECadException");
    b.Constant("SNoIntersection", Variant(std::string(SNoIntersection)));
    b.Constant("SNoTangentPossible", Variant(std::string(SNoTangentPossible)));
    b.Constant("oRandom", Variant(oRandom));
    b.Constant("oHorizontal", Variant(oHorizontal));
    b.Constant("oVertical", Variant(oVertical));
}

}  // namespace kv
