// NC contour elements: geometry in the face's top view and motion output.
#include "machine/nc_element.h"

#include <algorithm>
#include <cmath>

#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "machine/maschine.h"

namespace kv {

namespace {

// A helix of a whole number of turns within this many turns ends where it began.
constexpr Extended kWholeTurnEps = 1e-9L;
// An offset arc whose radius falls to this collapses onto its centre.
constexpr Extended kCollapseRadius = 0.001L;

TVektor Widened(const TVektor& a, const TVektor& b, bool max) { return max ? MaxPoint(a, b) : MinPoint(a, b); }

// Only ever enlarges the box, so the caller must hand in corners that already hold a valid
// starting box.
void Widen(TVektor& mn, TVektor& mx, const TVektor& p) {
    mn = Widened(mn, p, false);
    mx = Widened(mx, p, true);
}

}  // namespace

// Radians: faces 2, 3 and 4 give 90, 180 and 270 degrees. Face 1 and any other number give 0.
Extended SideFaceCAngle(int face) {
    switch (face) {
        case 2: return Pi05;
        case 3: return kPi;
        case 4: return Pi15;
        default: return 0;
    }
}

// ---------------------------------------------------------------- TK_Gruppe

void TK_Gruppe::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TK_Gruppe*>(dest)) Elements.AssignTo(&d->Elements);
}

void TK_Gruppe::AddElement(TGeoElement* element) {
    if (element) Elements.Append(element);
}

// The casts here and in Last are unchecked, so the list may hold only TK_Element objects although
// AddElement accepts the wider TGeoElement.
TK_Element* TK_Gruppe::First() const { return static_cast<TK_Element*>(Elements.Head()); }
TK_Element* TK_Gruppe::Last() const { return static_cast<TK_Element*>(Elements.Tail()); }

// ---------------------------------------------------------------- TK_Element

TK_Element::TK_Element() = default;

void TK_Element::InitElement(int32_t face, int32_t feedCode, int32_t option) {
    Face = face;
    TurnAxis = GetTurnAxis(face);
    SetFeedCode(feedCode);
    Option = option;
}

// Keeps code and percentage in step. Calling it after an arc was offset discards the feed scaling
// that TK_Bogen::Offset applied.
void TK_Element::SetFeedCode(int32_t code) {
    FeedCode = code;
    FeedPercent = FeedPercentOfCode(code);
}

void TK_Element::AssignTo(TPersistent* dest) {
    TGeoElement::AssignTo(dest);
    auto* d = dynamic_cast<TK_Element*>(dest);
    if (!d) return;
    // The percentage is copied directly and not derived again from the code, so the copy of an
    // offset arc keeps its scaled feed.
    d->FeedPercent = FeedPercent;
    d->OffsetMark = OffsetMark;
    d->CSide = CSide;
    d->ElementKind = ElementKind;
    d->Length = Length;
    d->Option = Option;
    d->FeedCode = FeedCode;
}

// An element belongs to a group only while it sits in a TGroupElements list; a loose element, or
// one in another list, gives null.
TK_Gruppe* TK_Element::Group() const {
    auto* list = dynamic_cast<TGroupElements*>(Parent());
    return list ? list->Owner : nullptr;
}

// Inside a group the group's rotation counts and the element's own value is ignored. That is why
// the setters throw for a grouped element: the value would have no effect.
TVektor TK_Element::GetRotAxis() const {
    const TK_Gruppe* g = Group();
    return g ? g->GetRotAxis() : RotAxis;
}

Extended TK_Element::GetRotAngle() const {
    const TK_Gruppe* g = Group();
    return g ? g->GetRotAngle() : RotAngle;
}

void TK_Element::SetRotAxis(const TVektor& v) {
    if (Group()) throw ENcError("no SETROT on child elements");
    RotAxis = v;
}

void TK_Element::SetRotAngle(Extended a) {
    if (Group()) throw ENcError("no SETROT on child elements");
    RotAngle = a;
}

TK_Element* TK_Element::NextElement() const { return dynamic_cast<TK_Element*>(Next()); }
TK_Element* TK_Element::PrevElement() const { return dynamic_cast<TK_Element*>(Prev()); }

// An explicit side wins. Otherwise the result is -1 while the contour goes on, and 0 only for the
// last element of a contour that does not continue.
int TK_Element::CorrectionCode(const TMachine& machine) const {
    if (CSide != -1) return CSide;
    if (machine.ContourContinues || NextElement()) return -1;
    return 0;
}

// Orders by class name, then by the displacement from start to end, so the place on the panel does
// not count: (0,0) to (10,0) equals (5,5) to (15,5). A null partner sorts before this element.
int TK_Element::Compare(const TK_Element* other) const {
    int r = 0;
    if (!other) return 1;
    if (CompareText(ClassName(), other->ClassName(), r)) return r;
    CompareVektor(SubVektor(EndPoint, StartPoint), SubVektor(other->EndPoint, other->StartPoint), r);
    return r;
}

// Does the part common to all elements: both ends, at their depths, widen the box. Area and turn
// are cleared, so derived versions call this first and then set their own values.
void TK_Element::Measure(const TVektor&, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const {
    Widen(mn, mx, StartDepthPoint);
    Widen(mn, mx, EndDepthPoint);
    area = 0;
    turn = 0;
}

int TK_Element::SideOf(const TVektor&) const { return 0; }

// Finds up to two common points, working in the top view, and returns how many of x1 and x2 are
// valid. The kind test relies on line, arc and circle being neighbouring values; another kind
// gives 0 for this element but throws for the other one.
int TK_Element::Intersect(const TK_Element& other, TVektor& x1, TVektor& x2) const {
    x1 = x2 = TVektor{};
    const int16_t a = ElementKind, b = other.ElementKind;
    if (a < ekLine || a > ekCircle) return 0;
    if (b < ekLine || b > ekCircle) throw ENcError(GetString("illegal_objecttype"));
    const TVektor s1 = ToTop(StartPoint), e1 = ToTop(EndPoint);
    const TVektor s2 = ToTop(other.StartPoint), e2 = ToTop(other.EndPoint);
    int32_t n = 0;
    if (a == ekLine && b == ekLine) {
        Schnitt_SS(s1, e1, s2, e2, NcEps, x1, n);
        // Two lines share at most one usable point, so any other result of the solver counts as no
        // intersection.
        n = n == 1 ? 1 : 0;
    } else if (a == ekLine) {
        const auto& o = static_cast<const TK_Bogen&>(other);
        Schnitt_SB(s1, e1, s2, e2, ToTop(o.Centre), o.Radius, o.Sweep, NcEps, x1, x2, n);
    } else if (b == ekLine) {
        const auto& t = static_cast<const TK_Bogen&>(*this);
        Schnitt_BS(s1, e1, ToTop(t.Centre), s2, e2, t.Radius, t.Sweep, NcEps, x1, x2, n);
    } else {
        const auto& t = static_cast<const TK_Bogen&>(*this);
        const auto& o = static_cast<const TK_Bogen&>(other);
        Schnitt_BB(s1, e1, s2, e2, ToTop(t.Centre), ToTop(o.Centre), t.Radius, o.Radius, o.Sweep, t.Sweep, NcEps,
                   x1, x2, n);
    }
    // Keeps the result usable as a count of the two output points, whatever code the solver
    // returned.
    n = std::clamp<int32_t>(n, 0, 2);
    // The points lie in the face plane of this element.
    x1.z = x2.z = s1.z;
    x1 = FromTop(x1);
    x2 = FromTop(x2);
    return n;
}

int TK_Element::Contains(const TVektor&, bool) const { return 0; }
Extended TK_Element::TangentAngle(const TVektor&) const { return 0; }
void TK_Element::MoveEnd(const TVektor&, bool) {}
void TK_Element::Offset(Extended) {}

// On the top face the point's own Z is dropped, so the depth alone decides the height. The arc's
// centre goes through here too and thus lands at the same depth as its end.
TVektor TK_Element::TargetOf(const TMachine& machine, const TVektor& p) const {
    TVektor q = p;
    if (Face == 0) q.z = 0;
    return SideAddDepth(Face, q, machine.Panel().ClampDepth(EndDepth));
}

// Has a side effect: on faces 0 and 5 a blade side first sets the machine's C angle 90 to either
// side of the contour's rotation, for example 30 to -60 or 120. A line too short to have a
// direction returns the unset value.
Extended TK_Element::LineCAngle(TMachine& machine, const TVektor& end) const {
    if (Face != 0 && Face != 5) return SideFaceCAngle(Face);
    if (CSide == 1) machine.SetCAngle(machine.ContourRotAngle - 90);
    if (CSide == 2) machine.SetCAngle(machine.ContourRotAngle + 90);
    if (EqualP(Face, StartPoint, EndPoint, NcEps)) return kUnsetValue;
    return TangentAngle(end);
}

// A null node or one that is no contour element gives 0.
int ElementKindOf(const TRefNode* node) {
    const auto* e = dynamic_cast<const TK_Element*>(node);
    return e ? e->ElementKind : 0;
}

// ---------------------------------------------------------------- TK_Punkt

TK_Punkt::TK_Punkt() { ElementKind = ekPoint; }

TK_Punkt::TK_Punkt(int32_t face, const TVektor& point, Extended depth, int32_t feedCode, int32_t option)
    : TK_Punkt() {
    InitElement(face, feedCode, option);
    StartPoint = EndPoint = point;
    StartDepth = EndDepth = depth;
    UpdateDepthPoints();
    SaveOrg();
}

// ---------------------------------------------------------------- TK_Gerade

TK_Gerade::TK_Gerade() { ElementKind = ekLine; }

TK_Gerade::TK_Gerade(int32_t face, const TVektor& start, const TVektor& end, Extended startDepth,
                     Extended endDepth, int32_t feedCode, int32_t option)
    : TK_Gerade() {
    InitElement(face, feedCode, option);
    StartPoint = start;
    EndPoint = end;
    StartDepth = startDepth;
    EndDepth = endDepth;
    UpdateLength();
    UpdateDepthPoints();
    SaveOrg();
}

void TK_Gerade::UpdateLength() { Length = Abstand3(StartPoint, EndPoint); }

void TK_Gerade::Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const {
    TK_Element::Measure(ref, mn, area, turn, mx);
    const TVektor s = ToTop(StartPoint), e = ToTop(EndPoint);
    turn = GetDeltaArc(s, e, ToTop(ref));
    // Signed area between the line and the X axis. Summed over a closed contour it gives the
    // enclosed area, positive when counter-clockwise: in a unit square only the top edge, with dx
    // -1 and y sum 2, contributes, giving +1.
    area = (e.x - s.x) * -0.5L * (s.y + e.y);
}

// Returns +1 left of the line, -1 right and 0 on it or for a line without length. Two mirror
// points are set up at the start, and the nearer one tells the side. For (0,0) to (10,0) and the
// point (3,4) they are (0,-5) and (0,5); the second is nearer, so +1.
int TK_Gerade::SideOf(const TVektor& p) const {
    const TVektor s = ToTop(StartPoint), e = ToTop(EndPoint), q = ToTop(p);
    const Extended l = Abstand(s, e);
    if (IsNull(l)) return 0;
    const Extended t = Abstand(s, q) / l;
    const TVektor n{t * (s.y - e.y), t * (e.x - s.x), 0};
    return SignEps(Abstand(SubVektorXY(s, n), q) - Abstand(AddVektorXY(s, n), q), NcEps);
}

// Expects a point on the line's extension and compares only the axis with the larger extent. For 0
// to 10, the value 5 gives 0 (inside), 10 and 12 give 1 (end or beyond), 0 and -3 give -1 (start
// or before).
int TK_Gerade::Contains(const TVektor& p, bool reversed) const {
    TVektor s = ToTop(StartPoint), e = ToTop(EndPoint);
    if (reversed) std::swap(s, e);
    const TVektor q = ToTop(p);
    const bool byX = std::fabs(e.x - s.x) >= std::fabs(e.y - s.y);
    const Extended v = byX ? q.x : q.y, a = byX ? s.x : s.y, b = byX ? e.x : e.y;
    if ((a < v && v < b) || (b < v && v < a)) return 0;
    return ((v - a) * (b - a) >= 0 && std::fabs(v - a) >= NcEps) ? 1 : -1;
}

Extended TK_Gerade::TangentAngle(const TVektor&) const { return GetAngle(ToTop(StartPoint), ToTop(EndPoint)); }

// The saved point moves along with the end, so both agree after a trim. Length and depth points
// depend on the ends and are refreshed last.
void TK_Gerade::MoveEnd(const TVektor& p, bool atStart) {
    if (atStart) {
        StartPoint = p;
        SavedStart = p;
    } else {
        EndPoint = p;
        SavedEnd = p;
    }
    UpdateLength();
    UpdateDepthPoints();
}

// Positive distances shift to the left: (0,0) to (10,0) by 2 moves up to Y 2. SaveOrg must run
// before the ends change. A parallel shift keeps the length, so it is not computed again.
void TK_Gerade::Offset(Extended distance) {
    if (std::fabs(distance) < NcEps) return;
    SaveOrg();
    TVektor s = ToTop(StartPoint), e = ToTop(EndPoint);
    const Extended l = Abstand(s, e);
    if (IsNull(l)) return;
    const TVektor shift{distance / l * (s.y - e.y), distance / l * (e.x - s.x), 0};
    StartPoint = FromTop(AddVektor(s, shift));
    EndPoint = FromTop(AddVektor(e, shift));
    UpdateDepthPoints();
}

void TK_Gerade::WriteTo(TMachine& machine) {
    TVektor end = EndPoint;
    if (Face == 0) end.z = 0;
    const TVektor target = TargetOf(machine, EndPoint);
    // May itself set the machine's C angle, so it has to come before the rotation and the move.
    const Extended c = LineCAngle(machine, end);
    machine.RotateC(c);
    machine.LineTo(CorrectionCode(machine), FeedPercent, target.x, target.y, target.z, c);
}

// ---------------------------------------------------------------- TK_Bogen

TK_Bogen::TK_Bogen() { ElementKind = ekArc; }

TK_Bogen::TK_Bogen(int32_t face, const TVektor& centre, const TVektor& start, Extended startDepth,
                   Extended endDepth, Extended sweep, int32_t feedCode, int32_t option, int32_t arcDir)
    : TK_Bogen() {
    InitElement(face, feedCode, option);
    Centre = centre;
    StartPoint = start;
    Sweep = sweep;
    ArcDir = arcDir;
    // The end is not given but follows from turning the start about the centre; a positive sweep
    // runs counter-clockwise. The length uses the whole sweep, so further turns of a helix count.
    EndPoint = FromTop(DrehVektor(sweep, ToTop(start), ToTop(centre)));
    Radius = Abstand3(centre, start);
    Length = std::fabs(sweep * Radius);
    StartDepth = startDepth;
    EndDepth = endDepth;
    UpdateDepthPoints();
    SaveOrg();
}

void TK_Bogen::AssignTo(TPersistent* dest) {
    TK_Element::AssignTo(dest);
    if (auto* d = dynamic_cast<TK_Bogen*>(dest)) {
        d->Centre = Centre;
        d->Radius = Radius;
        d->Sweep = Sweep;
        d->ArcDir = ArcDir;
    }
}

void TK_Bogen::Reverse() {
    TK_Element::Reverse();
    // The same arc is run the other way, so the sign changes while centre, radius and length stay
    // valid.
    Sweep = -Sweep;
}

void TK_Bogen::MoveDelta(const TVektor& d) {
    TK_Element::MoveDelta(d);
    // The centre must follow the ends, or the radius would no longer fit them.
    Centre = AddVektor(Centre, d);
}

int TK_Bogen::Compare(const TK_Element* other) const {
    const int r = TK_Element::Compare(other);
    if (r != 0) return r;
    int c = 0;
    if (const auto* o = dynamic_cast<const TK_Bogen*>(other)) CompareFloat(Radius, o->Radius, c);
    return c;
}

void TK_Bogen::MeasurePart(const TVektor& ref, const TVektor& s3, const TVektor& e3, Extended sweep, TVektor& mn,
                           Extended& area, Extended& turn, TVektor& mx) const {
    const TVektor m = ToTop(Centre), p0 = ToTop(s3), p1 = ToTop(e3), r = ToTop(ref);
    const Extended rad = Radius;
    // Adds the areas under the two lines from start to centre and from centre to end to the
    // sector. A quarter turn of radius 10 from (10,0) about the origin has zero line parts and
    // gives 0.5 * 100 * 1.5708, about 78.5.
    area = -0.5L * ((m.x - p0.x) * (m.y + p0.y) - (m.x - p1.x) * (m.y + p1.y) - rad * rad * sweep);
    turn = 0;
    if (!IsNull(rad)) {
        Extended a = GetDeltaArc(p0, p1, r);
        // Seen from inside the circle, the angle must run the same way as the sweep. The chord can
        // pass the reference on the wrong side: -170 degrees for a counter-clockwise arc becomes
        // +190.
        if (Abstand(r, m) < rad) {
            if (sweep > 0 && a <= 0) a += Pi2;
            if (sweep < 0 && a > 0) a -= Pi2;
        }
        turn = a;
    }
    // The quadrant points the part passes widen the box at both depths.
    for (int k = 0; k < 4; ++k) {
        const TVektor q = AddPolar(m, rad, k * Pi05);
        // A quadrant point counts when it is reached from the start within the sweep. An arc from
        // 45 to 135 degrees passes the 90 degree point, so the box reaches the full radius there
        // although both ends lie lower.
        if (std::fabs(GetArc(p0, q, m, sweep < 0)) <= std::fabs(sweep)) {
            const TVektor back = FromTop(q);
            Widen(mn, mx, SideAddDepth(Face, back, StartDepth));
            Widen(mn, mx, SideAddDepth(Face, back, EndDepth));
        }
    }
}

void TK_Bogen::Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const {
    TK_Element::Measure(ref, mn, area, turn, mx);
    // Beyond a half turn the arc is measured as two halves that meet at its middle, and their
    // areas and angles add up. An arc of 270 degrees becomes two of 135.
    if (std::fabs(Sweep) > kPi) {
        const TVektor mid = FromTop(DrehVektor(Sweep / 2, ToTop(StartPoint), ToTop(Centre)));
        Extended a1, t1, a2, t2;
        MeasurePart(ref, StartPoint, mid, Sweep / 2, mn, a1, t1, mx);
        MeasurePart(ref, mid, EndPoint, Sweep / 2, mn, a2, t2, mx);
        area = a1 + a2;
        turn = t1 + t2;
    } else {
        MeasurePart(ref, StartPoint, EndPoint, Sweep, mn, area, turn, mx);
    }
}

// Follows the line's convention that +1 is left: inside a counter-clockwise arc or outside a
// clockwise one.
int TK_Bogen::SideOf(const TVektor& p) const {
    if (IsNull(Radius)) return 0;
    const int s = SignEps(Abstand(ToTop(p), ToTop(Centre)) - Radius, NcEps);
    return Sweep > 0 ? -s : s;
}

// Answers like the line version, with angles measured from the start in the running direction.
// NcEps becomes an angle by dividing by the radius. For a sweep of 90 degrees, a point at 120
// gives 1 and one at 350 gives -1.
int TK_Bogen::Contains(const TVektor& p, bool reversed) const {
    TVektor s = ToTop(StartPoint), e = ToTop(EndPoint);
    bool cw = Sweep < 0;
    if (reversed) {
        std::swap(s, e);
        cw = !cw;
    }
    const TVektor m = ToTop(Centre);
    const Extended a = std::fabs(GetArc(s, ToTop(p), m, cw));
    const Extended span = std::fabs(Sweep);
    const Extended tol = Radius > NcEps ? NcEps / Radius : NcEps;
    if (a < tol) return -1;
    if (a < span) return 0;
    // Beyond the end: nearer to the end going on than to the start coming back.
    return (a - span) <= (Pi2 - a) ? 1 : -1;
}

// The tangent stands square to the radius, turned forward for a counter-clockwise arc and back for
// a clockwise one. At (10,0) about the origin these are 90 and -90 degrees.
Extended TK_Bogen::TangentAngle(const TVektor& p) const {
    Extended s = Sweep >= 0 ? 1 : -1;
    if (Radius < 0) s = -s;
    return GetAngle(ToTop(Centre), ToTop(p)) + s * Pi05;
}

// The new point must lie on the arc's circle, since centre and radius stay. The saved end keeps
// its own distance from the centre and turns by the same angle, so the old end has to be read
// before it is overwritten. The sweep is then measured again in its former direction.
void TK_Bogen::MoveEnd(const TVektor& p, bool atStart) {
    const TVektor m = ToTop(Centre), q = ToTop(p);
    const bool cw = Sweep < 0;
    if (atStart) {
        const TVektor old = ToTop(StartPoint);
        SavedStart = FromTop(DrehVektor(GetAngle(m, q) - GetAngle(m, old), ToTop(SavedStart), m));
        StartPoint = p;
        Sweep = GetArc(q, ToTop(EndPoint), m, cw);
    } else {
        const TVektor old = ToTop(EndPoint);
        SavedEnd = FromTop(DrehVektor(GetAngle(m, q) - GetAngle(m, old), ToTop(SavedEnd), m));
        EndPoint = p;
        Sweep = GetArc(ToTop(StartPoint), q, m, cw);
    }
    Length = std::fabs(Sweep * Radius);
    UpdateDepthPoints();
}

void TK_Bogen::Offset(Extended distance) {
    if (std::fabs(distance) < NcEps) return;
    SaveOrg();
    const TVektor m = ToTop(Centre);
    // Left is the inside of a counter-clockwise arc: radius 10 offset by 2 becomes 8, or 12 when
    // clockwise.
    Extended r = Radius - (Sweep > 0 ? distance : -distance);
    if (r <= kCollapseRadius) r = 0;
    const Extended f = Radius > 0 ? r / Radius : 0;
    auto radial = [&](const TVektor& p) {
        const TVektor t = ToTop(p);
        return FromTop(TVektor{m.x + (t.x - m.x) * f, m.y + (t.y - m.y) * f, t.z});
    };
    StartPoint = radial(StartPoint);
    EndPoint = radial(EndPoint);
    // The feed shrinks or grows with the radius, so the tool keeps its angular speed: from 10 to 8
    // leaves 80 percent. A collapsed arc ends with feed 0 and both ends on the centre.
    if (Radius > 0) FeedPercent *= f;
    Radius = r;
    Length = std::fabs(Sweep * Radius);
    UpdateDepthPoints();
}

// A full circle's block already makes one turn: TURN counts the turns beyond it.
int32_t TK_Bogen::FullTurns() const {
    // Examples: 270 and 360 degrees give 0, 450 gives 1 and 720 also gives 1. The tolerance
    // catches whole turns that rounding leaves slightly above the integer.
    const Extended k = std::fabs(Sweep) / Pi2;
    Extended n = std::floor(k);
    if (n >= 1 && k - n < kWholeTurnEps) n -= 1;
    if (n > INT32_MAX) throw ERangeError(kRangeCheckError);
    return static_cast<int32_t>(n);
}

void TK_Bogen::WriteArc(TMachine& machine, Extended cAngle) {
    const TVektor end = TargetOf(machine, EndPoint);
    const TVektor centre = TargetOf(machine, Centre);
    // Extra turns are written only while ArcDir is below 1; a positive value gives a single pass
    // even for a longer sweep.
    const int32_t turns = ArcDir < 1 ? FullTurns() : 0;
    machine.ArcTo(Sweep < 0, turns, end.x, end.y, end.z, cAngle, centre.x, centre.y, centre.z,
                  CorrectionCode(machine), FeedPercent, Face);
}

void TK_Bogen::WriteTo(TMachine& machine) {
    Extended c = SideFaceCAngle(Face);
    if (Face == 0 || Face == 5) {
        if (CSide == 1) machine.SetCAngle(machine.ContourRotAngle - 90);
        if (CSide == 2) machine.SetCAngle(machine.ContourRotAngle + 90);
        // On the top and bottom faces the C axis is brought to the tangent at the start before
        // cutting, and the arc block then carries the tangent at the end. Side faces keep their
        // fixed angle.
        machine.RotateC(TangentAngle(StartPoint));
        c = TangentAngle(EndPoint);
    }
    WriteArc(machine, c);
}

// ---------------------------------------------------------------- TK_Kreis

TK_Kreis::TK_Kreis() { ElementKind = ekCircle; }

TK_Kreis::TK_Kreis(int32_t face, const TVektor& centre, const TVektor& start, Extended depth, int32_t feedCode,
                   int32_t option)
    : TK_Bogen(face, centre, start, depth, depth, Pi2, feedCode, option, 0) {
    // The arc constructor has set the arc kind and computed the end by a full rotation. Setting
    // the end to the start removes its rounding error, so the depth points and saved geometry are
    // refreshed afterwards.
    ElementKind = ekCircle;
    EndPoint = StartPoint;
    UpdateDepthPoints();
    SaveOrg();
}

// A closed circle needs no splitting: all four quadrant points widen the box, and the turn is one
// full signed turn when the reference lies inside, else 0. Radius 10 gives an area of about
// 314.16.
void TK_Kreis::Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const {
    TK_Element::Measure(ref, mn, area, turn, mx);
    const Extended s = Sweep >= 0 ? 1 : -1;
    const TVektor m = ToTop(Centre);
    area = s * kPi * Radius * Radius;
    turn = Abstand(ToTop(ref), m) < Radius ? s * Pi2 : 0;
    for (int k = 0; k < 4; ++k) {
        const TVektor back = FromTop(AddPolar(m, Radius, k * Pi05));
        Widen(mn, mx, SideAddDepth(Face, back, StartDepth));
        Widen(mn, mx, SideAddDepth(Face, back, EndDepth));
    }
}

// Differs from the arc version: +1 means outside and -1 inside, whatever the direction of the
// sweep.
int TK_Kreis::SideOf(const TVektor& p) const {
    return SignEps(Abstand(ToTop(p), ToTop(Centre)) - Radius, NcEps);
}

// Full circles take their own C angles on the side faces.
void TK_Kreis::WriteTo(TMachine& machine) {
    // Compared with SideFaceCAngle, faces 1 and 3 exchange their values: face 1 gets 180 degrees
    // and face 3 stays at 0.
    Extended c = 0;
    if (Face == 0 || Face == 5) {
        machine.RotateC(TangentAngle(StartPoint));
        c = TangentAngle(EndPoint);
    } else if (Face == 1) {
        c = kPi;
    } else if (Face == 2) {
        c = Pi05;
    } else if (Face == 4) {
        c = Pi15;
    }
    machine.RotateC(c);
    WriteArc(machine, c);
}

}  // namespace kv
