// Konturen_imp: contour elements (point, line, arc, circle, polyline) and
// contours: building, measuring, intersecting, trimming, offsetting, drawing.
#include <vector>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "scripting/bindings.h"
#include "scripting/bindrules.h"

namespace kv {

namespace {

// Drawing entries do nothing unless the view is being painted.
template <class T, void (T::*Fn)(TRealWorld&)>
void DrawIfPainting(T& self, TRealWorld& world) {
    // The member to call is a template argument, so each instantiation is an ordinary function
    // that binds like any other. The test runs on every call and not once at binding, since the
    // same view may be painted at one moment and not at the next. Outside painting the call
    // returns without raising, so the script runs on.
    if (CanDrawInto(world)) (self.*Fn)(world);
}

// Adds to TElement what only an arc has. Writable values go through the setters of TBogen and not
// straight to the fields, so the method SetRadius and an assignment to Radius take the same path.
// Phi1 has no setter and can only be read.
void BindArc(ScriptBinder& b) {
    // Clock is a number in the arc and a boolean in scripts: true is stored as 1 and false as 0,
    // and any value other than 0 reads back as true. The method SetClock and the property share
    // this mapping, so change both together.
    BindClass<TBogen, TElement>(b, "TBogen")
        .Method("SetRadius", &TBogen::SetRadius)
        .Method("SetPhi0", &TBogen::SetPhi0)
        .Method("SetPhi", &TBogen::SetPhi)
        .Method("SetClock", [](TBogen& a, bool c) { a.SetClock(c ? 1 : 0); })
        .ConstructorFn("Init", [](const TVektor& m, const TVektor& p0, Extended sweep, TColor c, uint8_t ps) {
            // This form takes a sweep; InitMPP takes a second point and a direction flag instead
            // and leaves the construction to the static function of TBogen.
            return new TBogen(m, p0, sweep, c, ps);
        })
        .ConstructorFn("InitMPP", [](const TVektor& m, const TVektor& p0, const TVektor& p1, bool clock, TColor c,
                                     uint8_t ps) { return TBogen::InitMPP(m, p0, p1, clock, c, ps); })
        .Method("MakeTeilBogen", &TBogen::MakeTeilBogen, capRead).ReturnsNew()
        .Property("PM", [](TBogen& a) { return a.PM; }, &TBogen::SetPM)
        .Property("Radius", [](TBogen& a) { return a.Radius; }, &TBogen::SetRadius)
        .Property("Phi0", [](TBogen& a) { return a.Phi0; }, &TBogen::SetPhi0)
        .Property("Phi1", [](TBogen& a) { return a.Phi1; })
        .Property("Phi", [](TBogen& a) { return a.Phi; }, &TBogen::SetPhi)
        .Property("Clock", [](TBogen& a) { return a.Clock != 0; }, [](TBogen& a, bool c) { a.SetClock(c ? 1 : 0); });
}

// Binds what every contour element shares; the arc, line, circle, polyline and point classes add
// only their own entries and bind no drawing of their own. Measuring and intersecting entries
// carry capRead, drawing entries capUI, and those that move or cut an element keep the default.
void BindElement(ScriptBinder& b) {
    using E = TElement;
    // A property that names one member twice is read and written on that member directly, while P0
    // and P1 are written through SetP0 and SetP1. Next and Prev have no setter: a script cannot
    // relink a chain by assignment, only through the methods that place or remove nodes.
    BindClass<TElement, TRefNode>(b, "TElement")
        .Method("SaveOrg", &E::SaveOrg)
        .Method("GetLaenge", &E::GetLaenge, capRead)
        .Method("SetP0", &E::SetP0)
        .Method("SetP1", &E::SetP1)
        .Method("SchnittPrim", [](E& e, E& other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) {
            // The class wants a pointer, but the wrapper takes a reference, so there is no nil
            // case to handle here. Both points and both numbers are references as well, which is
            // how the results leave the call.
            e.SchnittPrim(&other, x1, x2, swapped, nReal, nValid);
        }, capRead)
        .Method("SetDrawParams", &DrawIfPainting<E, &E::SetDrawParams>, capUI)
        .Method("RestoreDrawParams", &DrawIfPainting<E, &E::RestoreDrawParams>, capUI)
        .ConstructorFn("Init", [](TColor c, uint8_t ps) { return new TElement(c, ps); })
        .Method("Draw", &DrawIfPainting<E, &E::Draw>, capUI)
        .Method("Vermass", &DrawIfPainting<E, &E::Vermass>, capUI)
        .Method("GetMinMax", &E::GetMinMax, capRead)
        .Method("GetFlaeche", &E::GetFlaeche, capRead)
        .Method("GetAngleRef", &E::GetAngleRef, capRead)
        .Method("IsPointOn", &E::IsPointOn, capRead)
        .Method("ChangesXY", &E::ChangesXY, capRead)
        .Method("ChangesZ", &E::ChangesZ, capRead)
        .Method("ChangesC", &E::ChangesC, capRead)
        .Method("MoveDelta", &E::MoveDelta)
        .Method("Rotate", &E::Rotate)
        .Method("Parallele", &E::Parallele)
        .Method("GetSide", &E::GetSide, capRead)
        .Method("SchnittReal", [](E& e, E& other, TVektor& x1, TVektor& x2, bool swapped) {
            // Here the outcome is the return value, and only the two points come back through
            // references; SchnittPrim reports through nReal and nValid instead.
            return e.SchnittReal(&other, x1, x2, swapped);
        }, capRead)
        .Method("SchnittValid", [](E& e, E& other, TVektor& x1, TVektor& x2, bool swapped) {
            return e.SchnittValid(&other, x1, x2, swapped);
        }, capRead)
        .Method("Analyse", &E::Analyse, capRead)
        .Method("AdjustToStart", &E::AdjustToStart)
        .Method("AdjustToEnd", &E::AdjustToEnd)
        .Method("CutTo", &E::CutTo)
        .Method("SetAktPos", &E::SetAktPos)
        .Method("GetTangente", &E::GetTangente, capRead)
        .Method("GetDistance", &E::GetDistance, capRead)
        .Method("GetPartPoint", &E::GetPartPoint, capRead)
        .Property("Korrektur", &E::Korrektur, &E::Korrektur)
        .Property("Eps", &E::Eps)
        .Property("P0", [](E& e) { return e.P0; }, &E::SetP0)
        .Property("P1", [](E& e) { return e.P1; }, &E::SetP1)
        .Property("RotationC", &E::RotationC, &E::RotationC)
        .Property("OrgP0", [](E& e) { return e.OrgP0; })
        .Property("OrgP1", [](E& e) { return e.OrgP1; })
        .Property("Laenge", [](E& e) { return e.Laenge; })
        .Property("Laenge3", &E::Laenge3)
        .Property("Feed", &E::Feed, &E::Feed)
        .Property("Tag", &E::Tag, &E::Tag)
        .Property("Side", &E::Side, &E::Side)
        .Property("Width", &E::Width, &E::Width)
        .Property("Color", &E::Color, &E::Color)
        .Property("PenStyle", &E::PenStyle, &E::PenStyle)
        .Property("Next", &E::Next)
        .Property("Prev", &E::Prev);
}

// Binds the contour as a list of elements. AddElement, InsertAtStart and InsertAtEnd adopt
// argument 0, so a script's new element passes to the contour; inContour exempts an element
// already there, whose owner does not change. A new method that takes an element over needs the
// same pair.
void BindContour(ScriptBinder& b) {
    using K = TKontur;
    // Elements given to a contour must be there: the contour checks only its own links.
    auto own = [](K& k, TElement* e, const char* what) {
        // The nil test must stay first, as Parent() is called on the element right after it. Nil
        // and an element of another contour end alike, for example with "Trimm: the element is not
        // in this contour".
        if (!e || e->Parent() != &k) ScriptRaise(std::string(what) + ": the element is not in this contour");
    };
    // An element of the contour itself only moves within it.
    auto inContour = [](K& k, TElement& e) { return e.Parent() == &k; };
    // The casts on GetMinMax and GetFlaeche select the overload without arguments. Those return
    // nothing; Min, Max and Flaeche are separate properties that can only be read. Rot is written
    // through SetRot, whereas Ref beside it is written directly.
    BindClass<TKontur, TRefList>(b, "TKontur")
        .Method("AppendKontur", &K::AppendKontur)
        .Method("Draw", &DrawIfPainting<K, &K::Draw>, capUI)
        .Method("Vermass", &DrawIfPainting<K, &K::Vermass>, capUI)
        // each element's start point into the array (as many as it holds)
        .Method("GetPolygon", [](K& k, std::vector<TVektor>& points) { return k.GetPolygon(points); }, capRead)
        .Method("AddElement", &K::AddElement).Adopts<TElement>(0, inContour)
        .Method("Match", &K::Match, capRead)
        .Method("InsertAtStart", [](K& k, TElement& e) { k.InsertAtStart(&e); }).Adopts<TElement>(0, inContour)
        .Method("InsertAtEnd", [](K& k, TElement& e) { k.InsertAtEnd(&e); }).Adopts<TElement>(0, inContour)
        .Method("Sortiere", &K::Sortiere)
        .Method("GetTopology", &K::GetTopology)
        .Method("ClearZeroLength", &K::ClearZeroLength)
        .Method("Trimm", [own](K& k, TElement*& a, TElement*& c) {
            // Both elements are checked before Trimm starts, so a refused second one leaves the
            // contour untouched. The lambda holds its own copy of the check because it runs long
            // after BindContour has returned. The pointers are taken by reference so that a change
            // Trimm makes to them can reach the caller.
            own(k, a, "Trimm");
            own(k, c, "Trimm");
            k.Trimm(a, c);
        })
        .Method("PairCheck", &K::PairCheck)
        .Method("Korrektur", &K::Korrektur)
        .Method("KorrekturPrim", &K::KorrekturPrim)
        .Method("Parallele", &K::Parallele)
        .Method("ParalleleArr", [](K& k, int n, const std::vector<Extended>& dist, Extended factor, bool check) {
            k.ParalleleArr(n, dist, factor, check);
        })
        .Method("ClipToWindow", &K::ClipToWindow)
        .Method("MoveDelta", &K::MoveDelta)
        .Method("Rotate", &K::Rotate)
        .Method("GetMinMax", static_cast<void (K::*)()>(&K::GetMinMax))
        .Method("GetFlaeche", static_cast<void (K::*)()>(&K::GetFlaeche))
        .Method("GetDistance", &K::GetDistance, capRead)
        .Method("GetPointRef", &K::GetPointRef, capRead)
        .Method("PickElement", &K::PickElement, capRead)
        .Method("SetStartPoint", &K::SetStartPoint)
        .Property("Side", &K::Side, &K::Side)
        .Property("UseBogen", &K::UseBogen, &K::UseBogen)
        .Property("NoClosed", &K::NoClosed, &K::NoClosed)
        .Property("NoSort", &K::NoSort, &K::NoSort)
        .Property("Eps", &K::Eps, &K::Eps)
        .Property("Sortiert", [](K& k) { return k.Sortiert; })
        .Property("Closed", [](K& k) { return k.Closed; })
        .Property("Clockwise", [](K& k) { return k.Clockwise; })
        .Property("Ref", &K::Ref, &K::Ref)
        .Property("Rot", [](K& k) { return k.Rot; }, &K::SetRot)
        .Property("PStart", [](K& k) { return k.PStart; })
        .Property("PEnd", [](K& k) { return k.PEnd; })
        .Property("Flaeche", [](K& k) { return k.Flaeche; })
        .Property("Laenge", [](K& k) { return k.Laenge; })
        .Property("Min", [](K& k) { return k.Min; })
        .Property("Max", [](K& k) { return k.Max; })
        .Property("Offset", &K::Offset, &K::Offset)
        .Property("Head", &K::Head)
        .Property("Tail", &K::Tail);
}

}  // namespace

// Binds bases before the classes that name them: TElement ahead of the arc, line, polyline and
// point, and TBogen ahead of TKreis. The list classes beneath TElement and TKontur are bound in
// RegisterRefListsImp.
void RegisterKonturenImp(ScriptRegistry& reg) {
    ScriptBinder b(reg);
    BindElement(b);
    BindArc(b);
    BindClass<TGerade, TElement>(b, "TGerade")
        .ConstructorFn("Init", [](const TVektor& p0, const TVektor& p1, TColor c, uint8_t ps) {
            return new TGerade(p0, p1, c, ps);
        });
    BindContour(b);
    // A circle is bound as an arc and takes PM, Radius and the rest from there; its own Init needs
    // no sweep.
    BindClass<TKreis, TBogen>(b, "TKreis")
        .ConstructorFn("Init", [](const TVektor& m, const TVektor& p, TColor c, uint8_t ps) {
            return new TKreis(m, p, c, ps);
        })
        .Property("Phi", [](TKreis& k) { return k.Phi; });  // read-only: hides the arc's writable Phi
    BindClass<TPolyline, TElement>(b, "TPolyline")
        // A single point stands for a one-point array; no point creates nothing.
        .ConstructorFn("Init", [](const std::vector<TVektor>& points, TColor c, uint8_t ps) {
            // One conditional gives the lambda a single return type, TPolyline*; separate returns
            // of nullptr and a new object would not compile without naming that type.
            return points.empty() ? nullptr : new TPolyline(points, c, ps);
        })
        .Property("MaxIndex", &TPolyline::MaxIndex)
        .IndexedProperty("Punkt", &TPolyline::GetPunkt, &TPolyline::SetPunkt);
    BindClass<TPunkt, TElement>(b, "TPunkt")
        .ConstructorFn("Init", [](const TVektor& p, TColor c, uint8_t ps) { return new TPunkt(p, c, ps); });
}

}  // namespace kv
