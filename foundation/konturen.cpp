#include "foundation/konturen.h"

#include <algorithm>
#include <cmath>

#include "foundation/geosolve.h"
#include "foundation/konturencast.h"
#include "foundation/realwrld.h"

namespace kv {

namespace {

// Stream records: an element's base part (Side, Tag, P0, P1, OrgP0, OrgP1,
// Laenge, Feed, Width, RotationC, Korrektur), an arc's own part (PM, Radius,
// Phi0, Phi1, Phi) and a contour's header after its elements.
constexpr int64_t kElementRecordSize = 4 + 4 + 4 * 30 + 10 + 4 + 10 + 10 + 4;
constexpr int64_t kArcRecordSize = 30 + 4 * 10;
constexpr int64_t kKonturHeaderSize = 4 + 1 + 1 + 10 + 5 * 1 + 30 + 10 + 4 * 30 + 3 * 10;
static_assert(kElementRecordSize == 166 && kArcRecordSize == 70 && kKonturHeaderSize == 211);

// An offset arc whose radius falls to this (a thousandth of a millimetre, below
// what a machine positions) has collapsed into its centre.
constexpr Extended kMinOffsetRadius = 0.001L;

// AdjustToStart/AdjustToEnd bring the sweep within half a turn of the old one
// by whole turns; a finite sweep needs a few, so the bound only stops
// non-finite values from spinning.
constexpr int kMaxSweepTurns = 64;

}  // namespace

namespace {

// Arcs are split at most this often when their winding is summed in parts.
constexpr int kMaxArcSplit = 8;

TVektor WithXY(const TVektor& v, const TVektor& xy) { return Vektor(xy.x, xy.y, v.z); }

// An arc in its face frame, as the winding sum splits it.
struct ArcGeo {
    TVektor M, P0, P1;
    Extended R = 0, Phi0 = 0, Phi = 0;
};

// The partial arc about m from p with sweep s (as a new arc made by MakeTeilBogen).
ArcGeo SubArc(const TVektor& m, const TVektor& p, Extended s) {
    ArcGeo g;
    g.M = m;
    Extended r = Abstand(m, p);
    if (r > kFreeElementEps) g.Phi0 = GetAngle(m, p);
    if (IsNull(r) || r < 0) {
        g.R = 0;
        g.P0 = g.P1 = m;
    } else {
        g.R = r;
        g.P0 = AddVektor(m, Polar2Kart(r, g.Phi0));
    }
    g.Phi = s;
    g.P1 = AddVektor(m, Polar2Kart(g.R, g.Phi0 + s));
    return g;
}

bool ArcIsSimple(const ArcGeo& g) {
    return std::fabs(g.Phi) <= kPi && Sign((g.P0.y - g.M.y) * (g.P1.y - g.M.y)) >= 0;
}

// Sweep of the first part when an arc is split: half of a long arc, else up to
// the horizontal through the centre.
Extended FirstPart(const ArcGeo& g) {
    if (std::fabs(g.Phi) > kPi) return g.Phi / 2;
    Extended q = -g.Phi0;
    if ((g.Phi > 0) != (g.M.y >= g.P0.y)) q += kPi;
    return GetProperPhi(q);
}

// The trapezoid terms of P0 -> M and M -> P1 plus the sector. This holds for
// every arc: split into parts, the parts' terms at the inner points cancel and
// their sectors add up, so the sum of the parts is this up to rounding (far
// below anything a tolerance decides) without the trigonometry of the split.
Extended ArcArea(const TVektor& m, const TVektor& p0, const TVektor& p1, Extended r, Extended phi) {
    if (IsNull(r)) return 0;
    return -0.5L * ((m.x - p0.x) * (m.y + p0.y) - (m.x - p1.x) * (m.y + p1.y) - r * r * phi);
}

Extended ArcWinding(const ArcGeo& g, const TVektor& p, int depth) {
    if (IsNull(g.R)) return 0;
    if (ArcIsSimple(g) || depth >= kMaxArcSplit) {
        Extended a = GetDeltaArc(g.P0, g.P1, p);
        if (Abstand(p, g.M) < g.R) {
            if (g.Phi > 0 && a <= 0) a += Pi2;
            else if (g.Phi < 0 && a > 0) a -= Pi2;
        }
        return a;
    }
    Extended q = FirstPart(g);
    ArcGeo a = SubArc(g.M, g.P0, q);
    ArcGeo b = SubArc(g.M, a.P1, g.Phi - q);
    return ArcWinding(a, p, depth + 1) + ArcWinding(b, p, depth + 1);
}

// Whether the arc from pa to pe about m (clockwise or not) holds each of the
// points where its circle meets the axes through m, given in the order right,
// top, left, bottom: the answers of TArcSpan::Contains, without its angles.
// Where both ends lie clear of the axes (by more than the tolerance as an
// angle), the axes the arc passes follow from the quadrants of its ends: from
// the start, counter-clockwise, the arc passes as many axes as it changes
// quadrants (none or all four within one quadrant, by the sense of the turn).
// A point is then held when it lies on the circle within the tolerance (the
// radius compared with a margin far above the rounding of either side).
// False, with nothing decided, wherever that is too close to call.
bool AxisPointsByQuadrants(const TVektor& pa, const TVektor& pe, const TVektor& m, const TVektor (&axis)[4],
                           Extended eps, bool cw, bool held[4]) {
    // In double precision: every margin below is far above its rounding.
    const TVektor& from = cw ? pe : pa;
    const TVektor& to = cw ? pa : pe;
    const double ax = static_cast<double>(pa.x - m.x), ay = static_cast<double>(pa.y - m.y);
    const double rMax = std::max(std::fabs(ax), std::fabs(ay));
    const double tol = static_cast<double>(eps);
    if (!(rMax > 1e-100 && rMax < 1e100) || !(tol >= 0 && tol < 1e100)) return false;
    // Ends this close to an axis (as an angle) are left to the angles; above
    // the tolerance as an angle (eps / radius, and the radius is at least rMax).
    const double clear = tol / rMax + 1e-9;
    if (!(clear < 0.5)) return false;
    const double sx[2] = {static_cast<double>(from.x - m.x), static_cast<double>(to.x - m.x)};
    const double sy[2] = {static_cast<double>(from.y - m.y), static_cast<double>(to.y - m.y)};
    int q[2];
    double n1[2];
    for (int i = 0; i < 2; ++i) {
        const double fx = std::fabs(sx[i]), fy = std::fabs(sy[i]);
        n1[i] = fx + fy;  // at least the length: fy / n1 below the sine of the angle to the X axis
        if (!(fx > clear * n1[i] && fy > clear * n1[i]) || !(n1[i] < 1e100)) return false;
        q[i] = sx[i] > 0 ? (sy[i] > 0 ? 0 : 3) : (sy[i] > 0 ? 1 : 2);
    }
    int passed = (q[1] - q[0] + 4) % 4;
    if (passed == 0) {
        const double cross = sx[0] * sy[1] - sy[0] * sx[1];
        if (!(std::fabs(cross) > 1e-9 * n1[0] * n1[1])) return false;
        passed = cross > 0 ? 0 : 4;
    }
    // The axes passed: from the one after the start's quadrant on.
    unsigned passedAxes = 0;
    for (int k = 0; k < passed; ++k) passedAxes |= 1u << ((q[0] + 1 + k) & 3);
    // The radius as TArcSpan measures it, and each point's distance from m
    // (exact: the point differs from m in one coordinate only).
    if (!(axis[0].y == m.y && axis[2].y == m.y && axis[1].x == m.x && axis[3].x == m.x)) return false;
    const Extended dist[4] = {axis[0].x - m.x, axis[1].y - m.y, m.x - axis[2].x, m.y - axis[3].y};
    const double r = std::sqrt(ax * ax + ay * ay);
    for (int j = 0; j < 4; ++j) {
        if (!(dist[j] > 0)) return false;
        const double d = static_cast<double>(dist[j]);
        const double off = std::fabs(d - r);
        if (!(d < 1e100) || !(std::fabs(off - tol) > 1e-12 * (r + d + tol))) return false;
        held[j] = off < tol && (passedAxes >> j & 1u);
    }
    return true;
}

// A point mapped through a drawing matrix (w = 1, row vector, w dropped).
TVektor Transform(const TMatrix4& m, const TVektor& p) {
    TVector4 v{float(p.x), float(p.y), float(p.z), 1.0f}, out{};
    TransformVector4(v, m, out);
    return Vektor(out[0], out[1], out[2]);
}

int32_t PenWidthFor(const TRealWorld& world, Extended width) {
    Extended w = world.Scale * width;
    if (!(w >= 0)) return 0;
    return static_cast<int32_t>(Round(std::min<Extended>(w, 10000)));
}

Extended SegmentsLength(const TVektorArray& a) {
    Extended l = 0;
    for (int i = 1; i < a.Count(); ++i) l += Abstand(a[i - 1], a[i]);
    return l;
}

}  // namespace

// --- registration ----------------------------------------------------------

TRefNodeRegistry& KonturElementClasses() {
    static TRefNodeRegistry registry;
    return registry;
}

void RegisterKonturenClasses() {
    for (TRefNodeRegistry* r : {&KonturElementClasses(), &RefListNodeClasses()}) {
        r->Register<TElement>();
        r->Register<TPunkt>();
        r->Register<TGerade>();
        r->Register<TBogen>();
        r->Register<TKreis>();
        r->Register<TPolyline>();
    }
}

// --- TElement ----------------------------------------------------------------

TElement::TElement() = default;

TElement::TElement(TColor color, uint8_t penStyle) : Color(color), PenStyle(penStyle) {}

TKontur* TElement::Kontur() const {
    TRefList* p = Parent();
    // a plain contour is the common parent: no cast through the class tree for it
    if (p && &typeid(*p) == &typeid(TKontur)) return static_cast<TKontur*>(p);
    return dynamic_cast<TKontur*>(p);
}

Extended TElement::Eps() const {
    if (!Parent()) return kFreeElementEps;
    TKontur* k = Kontur();
    if (!k) throw EInvalidCast("Invalid class typecast");
    return k->Eps;
}

int TElement::SchnittReal(TElement* other, TVektor& x1, TVektor& x2, bool swapped) {
    int nReal = -1, nValid = -1;
    SchnittPrim(other, x1, x2, swapped, nReal, nValid);
    return nReal;
}

int TElement::SchnittValid(TElement* other, TVektor& x1, TVektor& x2, bool swapped) {
    int nReal = -1, nValid = -1;
    SchnittPrim(other, x1, x2, swapped, nReal, nValid);
    return nValid;
}

void TElement::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TElement*>(dest);
    if (!d) {
        TPersistent::AssignTo(dest);
        return;
    }
    d->Color = Color;
    d->PenStyle = PenStyle;
    d->Side = Side;
    d->Tag = Tag;
    d->P0 = P0;
    d->P1 = P1;
    d->OrgP0 = OrgP0;
    d->OrgP1 = OrgP1;
    d->Laenge = Laenge;
    d->Feed = Feed;
    d->Width = Width;
    d->RotationC = RotationC;
    d->Korrektur = Korrektur;
    d->LineNumber = LineNumber;
}

void TElement::Load(TStream& s) {
    s.CheckAvailable(kElementRecordSize);
    Side = s.ReadInt32();
    s.ReadInt32();  // the tag of the writing process means nothing here
    Tag = 0;
    P0 = ReadVektor(s);
    P1 = ReadVektor(s);
    OrgP0 = ReadVektor(s);
    OrgP1 = ReadVektor(s);
    Laenge = s.ReadExtended();
    Feed = s.ReadInt32();
    Width = s.ReadExtended();
    RotationC = s.ReadExtended();
    Korrektur = s.ReadInt32();
}

void TElement::Store(TStream& s) {
    s.WriteInt32(Side);
    s.WriteInt32(0);
    WriteVektor(s, P0);
    WriteVektor(s, P1);
    WriteVektor(s, OrgP0);
    WriteVektor(s, OrgP1);
    s.WriteExtended(Laenge);
    s.WriteInt32(Feed);
    s.WriteExtended(Width);
    s.WriteExtended(RotationC);
    s.WriteInt32(Korrektur);
}

void TElement::Reverse() {
    std::swap(P0, P1);
    std::swap(OrgP0, OrgP1);
}

void TElement::SaveOrg() {
    OrgP0 = P0;
    OrgP1 = P1;
}

Extended TElement::GetLaenge() const { return Abstand3(P0, P1); }
void TElement::SetP0(const TVektor& p) { P0 = p; }
void TElement::SetP1(const TVektor& p) { P1 = p; }

void TElement::SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) {
    if (!swapped && other) {
        // the class that knows the pair answers
        other->SchnittPrim(this, x1, x2, true, nReal, nValid);
        return;
    }
    x1 = TVektor{};
    x2 = TVektor{};
    nReal = -1;
    nValid = -1;
}

void TElement::SetDrawParams(TRealWorld& world) {
    if (!world.Canvas) return;
    TPen& pen = world.Canvas->Pen;
    SavedPenColor = pen.Color;
    SavedPenStyle = pen.Style;
    if (Feed < 0 && pen.Width < 2) {
        pen.Style = psDash;  // rapid moves show dashed
        world.Canvas->Brush.Style = bsClear;
    } else {
        pen.Style = static_cast<TPenStyle>(PenStyle);
    }
    if (Color != clNone) pen.Color = world.ForceColor != clNone ? world.ForceColor : Color;
}

void TElement::RestoreDrawParams(TRealWorld& world) {
    if (!world.Canvas) return;
    world.Canvas->Pen.Color = SavedPenColor;
    world.Canvas->Pen.Style = static_cast<TPenStyle>(SavedPenStyle);
}

template <class F>
void TElement::DrawWith(TRealWorld& world, F&& draw) {
    if (!world.Canvas) return;
    world.Canvas->Pen.Width = PenWidthFor(world, Width);
    SetDrawParams(world);
    try {
        draw();
    } catch (...) {
        // painting goes on with the next element
        LogPaintError(ClassName());
    }
    RestoreDrawParams(world);
}

void TElement::Draw(TRealWorld& world) {}
void TElement::Vermass(TRealWorld& world) {}

void TElement::GetMinMax(TVektor& min, TVektor& max) const {
    min = MinPoint(P0, P1);
    max = MaxPoint(P0, P1);
}

Extended TElement::GetFlaeche() const { return 0; }
Extended TElement::GetAngleRef(const TVektor& p) const { return 0; }
bool TElement::IsPointOn(const TVektor& p) const { return false; }
bool TElement::ChangesXY() const { return !EqualP(Side, P0, P1, Eps()); }
bool TElement::ChangesZ() const { return !EqualF(P0.z, P1.z, Eps()); }
bool TElement::ChangesC() const { return !IsNull(RotationC); }

void TElement::MoveDelta(const TVektor& d) {
    P0 = AddVektor(P0, d);
    P1 = AddVektor(P1, d);
    OrgP0 = AddVektor(OrgP0, d);
    OrgP1 = AddVektor(OrgP1, d);
}

void TElement::Rotate(const TVektor& centre, Extended angle) {
    P0 = DrehVektor(angle, P0, centre);
    P1 = DrehVektor(angle, P1, centre);
    OrgP0 = DrehVektor(angle, OrgP0, centre);
    OrgP1 = DrehVektor(angle, OrgP1, centre);
}

bool TElement::Parallele(Extended d) { return false; }
int TElement::GetSide(const TVektor& p) const { return 0; }
int TElement::Analyse(const TVektor& x, bool fromEnd) const { return 0; }
void TElement::AdjustToStart(const TVektor& p) { SetP0(p); }
void TElement::AdjustToEnd(const TVektor& p) { SetP1(p); }
void TElement::CutTo(const TVektor& p, bool keepEnd) {}
Extended TElement::GetTangente(const TVektor& p) const { return 0; }
Extended TElement::GetDistance(const TVektor& p) const { return -1; }
TVektor TElement::GetPartPoint(Extended t) const { return TVektor{}; }

// --- TPunkt ------------------------------------------------------------------

TPunkt::TPunkt(const TVektor& p, TColor color, uint8_t penStyle) : TElement(color, penStyle) {
    P0 = p;
    P1 = p;
    SaveOrg();
}

// --- TGerade -----------------------------------------------------------------

TGerade::TGerade(const TVektor& p0, const TVektor& p1, TColor color, uint8_t penStyle)
    : TElement(color, penStyle) {
    P0 = p0;
    SetP1(p1);
    SaveOrg();
}

void TGerade::SetP0(const TVektor& p) {
    P0 = p;
    Laenge = Abstand(P0, P1);
}

void TGerade::SetP1(const TVektor& p) {
    P1 = p;
    Laenge = Abstand(P0, P1);
}

void TGerade::SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) {
    auto* g = ElementAs<TGerade>(other);
    if (!g) {
        TElement::SchnittPrim(other, x1, x2, swapped, nReal, nValid);
        return;
    }
    x1 = TVektor{};
    x2 = TVektor{};
    int n = 0;
    if (swapped)
        nReal = Schnitt_SS(g->P0, g->P1, P0, P1, g->Eps(), x1, n);
    else
        nReal = Schnitt_SS(P0, P1, g->P0, g->P1, g->Eps(), x1, n);
    nValid = n;
}

void TGerade::Draw(TRealWorld& world) {
    if (IsNull(Laenge)) return;
    DrawWith(world, [&] { world.Line(P0, P1); });
}

void TGerade::Vermass(TRealWorld& world) { world.PaintDistance(P0, P1); }

Extended TGerade::GetFlaeche() const { return -(P1.x - P0.x) * (P1.y + P0.y) / 2; }

Extended TGerade::GetAngleRef(const TVektor& p) const { return GetDeltaArc(P0, P1, p); }

bool TGerade::IsPointOn(const TVektor& p) const {
    Extended eps = Eps();
    if (EqualP(0, P0, P1, eps)) return EqualP(0, p, P0, eps);
    return InALine(p, P0, P1, eps);
}

bool TGerade::Parallele(Extended d) {
    if (std::fabs(d) < Eps()) return false;
    SaveOrg();
    TVektor a = TurnVektor(GetTurnAxis(Side), P0), b = TurnVektor(GetTurnAxis(Side), P1);
    Extended l = Abstand(a, b);
    if (IsNull(l)) return false;
    TVektor n = Vektor(d / l * (a.y - b.y), d / l * (b.x - a.x), 0);
    P0 = TurnVektor(-GetTurnAxis(Side), AddVektor(a, n));
    P1 = TurnVektor(-GetTurnAxis(Side), AddVektor(b, n));
    return true;
}

int TGerade::GetSide(const TVektor& p) const {
    if (IsNull(Laenge)) return 0;
    Extended t = Abstand(P0, p) / Laenge;
    TVektor n = Vektor(t * (P0.y - P1.y), t * (P1.x - P0.x), 0);
    return SignEps(Abstand(SubVektor(P0, n), p) - Abstand(AddVektor(P0, n), p), Eps());
}

int TGerade::Analyse(const TVektor& x, bool fromEnd) const {
    Extended eps = Eps();
    const TVektor& s = fromEnd ? P1 : P0;
    const TVektor& e = fromEnd ? P0 : P1;
    bool vertical = EqualF(s.x, e.x, eps);
    Extended v = vertical ? x.y : x.x, sv = vertical ? s.y : s.x, ev = vertical ? e.y : e.x;
    if ((v > sv && v < ev) || (v < sv && v > ev)) return 0;
    return ((v - sv) * (ev - sv) >= 0 && std::fabs(v - sv) >= eps) ? 1 : -1;
}

void TGerade::CutTo(const TVektor& p, bool keepEnd) {
    Extended old = Laenge;
    if (keepEnd)
        P0 = WithXY(P0, p);
    else
        P1 = WithXY(P1, p);
    Extended l = Abstand(P0, P1);
    if (!IsNull(old)) {
        Extended r = l / old;
        // the saved segment keeps its untrimmed end and shrinks or grows with the line
        if (keepEnd) {
            TVektor d = SubVektor(OrgP0, OrgP1);
            OrgP0 = Vektor(OrgP1.x + d.x * r, OrgP1.y + d.y * r, OrgP0.z);
        } else {
            TVektor d = SubVektor(OrgP1, OrgP0);
            OrgP1 = Vektor(OrgP0.x + d.x * r, OrgP0.y + d.y * r, OrgP1.z);
        }
    }
    Laenge = l;
}

Extended TGerade::GetTangente(const TVektor& p) const { return GetAngle(P0, P1); }
Extended TGerade::GetDistance(const TVektor& p) const { return DistLine(p, P0, P1); }
TVektor TGerade::GetPartPoint(Extended t) const { return MovePointOnLine(P0, P1, t); }

// --- TBogen ------------------------------------------------------------------

TBogen::TBogen(const TVektor& centre, const TVektor& start, Extended sweep, TColor color, uint8_t penStyle)
    : TElement(color, penStyle) {
    PM = centre;
    SetP0(start);
    SetPhi(sweep);
    SaveOrg();
}

TBogen* TBogen::InitMPP(TVektor centre, TVektor start, const TVektor& end, bool clockwise, TColor color,
                        uint8_t penStyle) {
    centre.z = end.z;
    start.z = end.z;
    Extended sweep = EqualP(0, start, end, kFreeElementEps) ? (clockwise ? -Pi2 : Pi2)
                                                           : GetArc(start, end, centre, clockwise);
    return new TBogen(centre, start, sweep, color, penStyle);
}

void TBogen::SetPM(const TVektor& m) {
    TVektor d = SubVektor(m, PM);
    PM = m;
    P0 = AddVektor(P0, d);
    P1 = AddVektor(P1, d);
}

void TBogen::AssignTo(TPersistent* dest) {
    TElement::AssignTo(dest);
    if (auto* b = dynamic_cast<TBogen*>(dest)) {
        b->PM = PM;
        b->Radius = Radius;
        b->Phi0 = Phi0;
        b->Phi1 = Phi1;
        b->Phi = Phi;
        b->Clock = Clock;
    }
}

void TBogen::Load(TStream& s) {
    TElement::Load(s);
    s.CheckAvailable(kArcRecordSize);
    PM = ReadVektor(s);
    Radius = s.ReadExtended();
    Phi0 = s.ReadExtended();
    Phi1 = s.ReadExtended();
    Phi = s.ReadExtended();
}

void TBogen::Store(TStream& s) {
    TElement::Store(s);
    WriteVektor(s, PM);
    s.WriteExtended(Radius);
    s.WriteExtended(Phi0);
    s.WriteExtended(Phi1);
    s.WriteExtended(Phi);
}

void TBogen::Reverse() {
    TElement::Reverse();
    Phi = -Phi;
    std::swap(Phi0, Phi1);
}

Extended TBogen::GetLaenge() const {
    Extended dz = P1.z - P0.z;
    return std::sqrt(Laenge * Laenge + dz * dz);
}

void TBogen::SetRadius(Extended r) {
    if (IsNull(r) || r < 0) {
        Radius = 0;
        Laenge = 0;
        P0 = PM;
        P1 = PM;
        return;
    }
    Radius = r;
    Laenge = std::fabs(r * Phi);
    TVektor m = ToFace(PM);
    P0 = FromFace(AddVektor(m, Polar2Kart(r, Phi0)));
    P1 = FromFace(AddVektor(m, Polar2Kart(r, Phi1)));
}

void TBogen::SetPhi0(Extended a) {
    Phi0 = a;
    Phi1 = a + Phi;
    SetRadius(Radius);
}

void TBogen::SetPhi(Extended s) {
    Phi = s;
    Phi1 = Phi0 + s;
    Laenge = std::fabs(Radius * s);
    P1 = FromFace(AddVektor(ToFace(PM), Polar2Kart(Radius, Phi1)));
}

void TBogen::SetClock(uint8_t c) {
    Clock = c;
    if ((c != 0) == (Phi < 0)) return;
    // the same end point reached the other way round; a full turn just changes sense
    TVektor p1 = P1;
    SetPhi(IsEqual(std::fabs(Phi), Pi2) ? -Phi : ComplementAngle(Phi));
    P1 = p1;
}

void TBogen::SetP0(const TVektor& p) {
    TVektor m = ToFace(PM), q = ToFace(p);
    Extended r = Abstand(m, q);
    if (r > Eps()) SetPhi0(GetAngle(m, q));
    SetRadius(r);
}

void TBogen::SetP1(const TVektor& p) { CutTo(p, false); }

void TBogen::CutTo(const TVektor& p, bool keepEnd) {
    bool cw = Phi < 0;
    TVektor m = ToFace(PM), q = ToFace(p);
    if (keepEnd) {
        Extended d = GetArc(q, ToFace(P1), m, cw);
        const bool plain = &typeid(*this) == &typeid(TBogen) || &typeid(*this) == &typeid(TKreis);
        if (plain && !IsNull(Radius) && Radius > 0) {
            // SetPhi0 then SetPhi, without working out the end that SetPhi replaces
            Phi0 = Phi0 + Phi - d;
            P0 = FromFace(AddVektor(m, Polar2Kart(Radius, Phi0)));
            Phi = d;
            Phi1 = Phi0 + d;
            Laenge = std::fabs(Radius * d);
            P1 = FromFace(AddVektor(m, Polar2Kart(Radius, Phi1)));
            return;
        }
        SetPhi0(Phi0 + Phi - d);
        SetPhi(d);
    } else {
        SetPhi(GetArc(ToFace(P0), q, m, cw));
    }
}

void TBogen::AdjustToStart(const TVektor& p) {
    Extended old = Phi;
    SetP0(p);
    Extended s = Sign(old - Phi);
    for (int i = 0; i < kMaxSweepTurns && std::fabs(old - Phi) > kPi; ++i) SetPhi(Phi + s * Pi2);
}

void TBogen::AdjustToEnd(const TVektor& p) {
    Extended old = Phi;
    SetP1(p);
    Extended s = Sign(old - Phi);
    for (int i = 0; i < kMaxSweepTurns && std::fabs(old - Phi) > kPi; ++i) SetPhi(Phi + s * Pi2);
}

void TBogen::SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) {
    auto* g = ElementAs<TGerade>(other);
    auto* b = ElementAs<TBogen>(other);
    if (!g && !b) {
        TElement::SchnittPrim(other, x1, x2, swapped, nReal, nValid);
        return;
    }
    Extended eps = other->Eps();
    TVektor as = ToFace(P0), ae = ToFace(P1), m = ToFace(PM);
    TVektor y1, y2;
    int n = 0;
    if (g) {
        TVektor l1 = ToFace(g->P0), l2 = ToFace(g->P1);
        if (swapped)
            nReal = Schnitt_SB(l1, l2, as, ae, m, Radius, Phi, eps, y1, y2, n);
        else
            nReal = Schnitt_BS(as, ae, m, l1, l2, Radius, Phi, eps, y1, y2, n);
    } else {
        nReal = Schnitt_BB(as, ae, ToFace(b->P0), ToFace(b->P1), m, ToFace(b->PM), Radius, b->Radius, b->Phi, Phi,
                           eps, y1, y2, n);
    }
    nValid = n;
    x1 = FromFace(y1);
    x2 = FromFace(y2);
}

void TBogen::Draw(TRealWorld& world) {
    if (IsNull(Radius)) return;
    DrawWith(world, [&] {
        if (Side != 0) {
            world.Line(P0, P1);
            return;
        }
        TVektor c = Transform(Matrix, PM);
        TVektor a = SubVektor(Transform(Matrix, AddVektor(PM, Vektor(Radius, 0, 0))), c);
        TVektor b = SubVektor(Transform(Matrix, AddVektor(PM, Vektor(0, Radius, 0))), c);
        TVektor s = Transform(Matrix, P0), e = Transform(Matrix, P1);
        if (Phi < 0) std::swap(s, e);
        world.EllipseArc(c, a, b, s, e, false);
    });
}

void TBogen::Vermass(TRealWorld& world) { world.PaintDistance(P0, P1); }

void TBogen::GetMinMax(TVektor& min, TVektor& max) const {
    TVektor a = ToFace(P0), e = ToFace(P1), m = ToFace(PM);
    TVektor mn = MinPoint(a, e), mx = MaxPoint(a, e);
    Extended eps = Eps();
    bool cw = Phi < 0;
    // The points where the circle meets the axes through its centre, and whether the arc holds them.
    const TVektor axis[4] = {AddVektor(m, Vektor(Radius, 0, 0)), AddVektor(m, Vektor(0, Radius, 0)),
                             SubVektor(m, Vektor(Radius, 0, 0)), SubVektor(m, Vektor(0, Radius, 0))};
    bool held[4];
    if (!AxisPointsByQuadrants(a, e, m, axis, eps, cw, held)) {
        const TArcSpan arc(a, e, m, eps, cw);
        for (int j = 0; j < 4; ++j) held[j] = arc.Contains(axis[j]);
    }
    if (held[0]) mx.x = m.x + Radius;
    if (held[2]) mn.x = m.x - Radius;
    if (held[1]) mx.y = m.y + Radius;
    if (held[3]) mn.y = m.y - Radius;
    min = FromFace(mn);
    max = FromFace(mx);
    SortVektor(min, max);
}

Extended TBogen::GetFlaeche() const { return ArcArea(ToFace(PM), ToFace(P0), ToFace(P1), Radius, Phi); }

Extended TBogen::GetAngleRef(const TVektor& p) const {
    ArcGeo g{ToFace(PM), ToFace(P0), ToFace(P1), Radius, Phi0, Phi};
    return ArcWinding(g, ToFace(p), 0);
}

bool TBogen::IsPointOn(const TVektor& p) const {
    Extended eps = Eps();
    TVektor m = ToFace(PM), q = ToFace(p);
    if (!EqualF(Abstand(q, m), Radius, eps)) return false;
    Extended f0 = GetProperPhi(GetAngle(m, q) - Phi0);
    Extended f = f0;
    if (Sign(f) != Sign(Phi)) f = Sign(f) >= 0 ? f - Pi2 : f + Pi2;
    // the tolerance acts on arc length at both ends
    if (std::fabs(f0) * Radius < eps) return true;
    return std::fabs(Phi) * Radius + eps > std::fabs(f) * Radius;
}

bool TBogen::ChangesXY() const { return TElement::ChangesXY() || (!IsNull(Phi) && !IsNull(Radius)); }

void TBogen::MoveDelta(const TVektor& d) {
    TElement::MoveDelta(d);
    PM = AddVektor(PM, d);
}

void TBogen::Rotate(const TVektor& centre, Extended angle) {
    TElement::Rotate(centre, angle);
    PM = DrehVektor(angle, PM, centre);
    // a turn about the face normal keeps the start angle on the start point
    if (Side == 0) {
        Phi0 = GetProperPhi(Phi0 + angle);
        Phi1 = Phi0 + Phi;
    }
}

bool TBogen::Parallele(Extended d) {
    if (std::fabs(d) < Eps()) return false;
    SaveOrg();
    Extended a = Phi > 0 ? Radius - d : Radius + d;
    if (std::fabs(a) <= kMinOffsetRadius || a <= 0) return false;
    SetRadius(a);
    return true;
}

int TBogen::GetSide(const TVektor& p) const {
    if (IsNull(Radius)) return 0;
    int s = SignEps(Abstand(ToFace(p), ToFace(PM)) - Radius, Eps());
    return Phi > 0 ? -s : s;
}

int TBogen::Analyse(const TVektor& x, bool fromEnd) const {
    if (IsNull(Radius)) return 0;
    TVektor s = ToFace(fromEnd ? P1 : P0), e = ToFace(fromEnd ? P0 : P1), m = ToFace(PM), q = ToFace(x);
    bool cw = fromEnd == (Phi >= 0);
    Extended d = GetArc(s, e, m, cw), c = GetArc(s, q, m, cw);
    if (std::fabs(c - d) > kPi) return -1;
    return std::fabs(c) >= std::fabs(d) ? 1 : 0;
}

Extended TBogen::GetTangente(const TVektor& p) const {
    Extended a = GetAngle(ToFace(PM), ToFace(p));
    return GetProperPhi(a + (Phi < 0 ? -Pi05 : Pi05));
}

Extended TBogen::GetDistance(const TVektor& p) const { return DistArc(ToFace(p), ToFace(PM), ToFace(P0), Phi); }

TVektor TBogen::GetPartPoint(Extended t) const {
    return FromFace(DrehVektor(t * Phi, ToFace(P0), ToFace(PM)));
}

TBogen* TBogen::MakeTeilBogen(const TVektor& p, Extended s) const {
    auto* b = new TBogen;
    b->Side = Side;
    b->Tag = Tag;
    b->SetPM(PM);
    b->Feed = Feed;
    b->SetP0(p);
    b->SetPhi(s);
    return b;
}

// --- TKreis ------------------------------------------------------------------

TKreis::TKreis() { SetPhi(Pi2); }

TKreis::TKreis(const TVektor& centre, const TVektor& pointOn, TColor color, uint8_t penStyle)
    : TBogen(centre, pointOn, Pi2, color, penStyle) {}

TKreis* TKreis::InitRadius(const TVektor& centre, Extended radius, TColor color, uint8_t penStyle) {
    return new TKreis(centre, AddVektor(centre, Vektor(radius, 0, 0)), color, penStyle);
}

void TKreis::Draw(TRealWorld& world) {
    if (IsNull(Radius)) return;
    DrawWith(world, [&] { world.Arc(PM, P0, Pi2); });
}

void TKreis::GetMinMax(TVektor& min, TVektor& max) const {
    min = Vektor(PM.x - Radius, PM.y - Radius, PM.z);
    max = Vektor(PM.x + Radius, PM.y + Radius, PM.z);
}

Extended TKreis::GetFlaeche() const { return kPi * Radius * Radius; }

Extended TKreis::GetAngleRef(const TVektor& p) const { return Abstand(p, PM) < Radius ? Pi2 : 0; }

int TKreis::GetSide(const TVektor& p) const {
    if (IsNull(Radius)) return 0;
    int s = SignEps(Abstand(p, PM) - Radius, Eps());
    return Phi > 0 ? -s : s;
}

Extended TKreis::GetDistance(const TVektor& p) const { return std::fabs(AbstandKreis(p, PM, Radius)); }

// --- TPolyline ---------------------------------------------------------------

TPolyline::TPolyline() : Points(std::make_unique<TVektorArray>()) {}

TPolyline::TPolyline(std::span<const TVektor> points, TColor color, uint8_t penStyle)
    : TElement(color, penStyle), Points(std::make_unique<TVektorArray>(points)) {
    TakePoints();
    SaveOrg();
}

TPolyline::TPolyline(const TVektorArray& points, TColor color, uint8_t penStyle)
    : TElement(color, penStyle), Points(std::make_unique<TVektorArray>(points)) {
    TakePoints();
    SaveOrg();
}

void TPolyline::TakePoints() {
    if (Points->Count() == 0) Points->Add(TVektor{});
    P0 = Points->GetPStart();
    P1 = Points->GetPEnd();
    Laenge = SegmentsLength(*Points);
}

void TPolyline::AssignTo(TPersistent* dest) {
    TElement::AssignTo(dest);
    if (auto* p = dynamic_cast<TPolyline*>(dest)) p->Points = std::make_unique<TVektorArray>(*Points);
}

void TPolyline::Load(TStream& s) {
    TElement::Load(s);
    // the points are not in the stream; the end points stand in for them
    TVektor pts[2] = {P0, P1};
    Points = std::make_unique<TVektorArray>(std::span<const TVektor>(pts, 2));
}

void TPolyline::SetP0(const TVektor& p) {
    P0 = p;
    Points->SetPunkt(0, p);
}

void TPolyline::SetP1(const TVektor& p) {
    P1 = p;
    Points->SetPunkt(Points->Count() - 1, p);
}

void TPolyline::Draw(TRealWorld& world) {
    DrawWith(world, [&] {
        world.MoveTo(Points->GetPunkt(0));
        for (int i = 1; i <= MaxIndex(); ++i) world.LineTo(Points->GetPunkt(i));
    });
}

Extended TPolyline::GetFlaeche() const {
    Extended s = 0;
    const TVektorArray& a = *Points;
    for (int i = 1; i < a.Count(); ++i) s += (a[i].x - a[i - 1].x) * (a[i].y + a[i - 1].y);
    return -s / 2;
}

Extended TPolyline::GetAngleRef(const TVektor& p) const {
    Extended s = 0;
    const TVektorArray& a = *Points;
    for (int i = 1; i < a.Count(); ++i) s += GetDeltaArc(a[i - 1], a[i], p);
    return s;
}

bool TPolyline::IsPointOn(const TVektor& p) const {
    Extended eps = Eps();
    const TVektorArray& a = *Points;
    for (int i = 1; i < a.Count(); ++i) {
        bool on = EqualP(0, a[i - 1], a[i], eps) ? EqualP(0, p, a[i - 1], eps) : InALine(p, a[i - 1], a[i], eps);
        if (on) return true;
    }
    return false;
}

void TPolyline::MoveDelta(const TVektor& d) {
    TElement::MoveDelta(d);
    for (int i = 0; i < Points->Count(); ++i) Points->SetPunkt(i, AddVektor(Points->GetPunkt(i), d));
}

void TPolyline::Rotate(const TVektor& centre, Extended angle) {
    TElement::Rotate(centre, angle);
    for (int i = 0; i < Points->Count(); ++i) Points->SetPunkt(i, DrehVektor(angle, Points->GetPunkt(i), centre));
}

Extended TPolyline::GetDistance(const TVektor& p) const {
    if (MaxIndex() <= 0) return -1;
    const TVektorArray& a = *Points;
    Extended d = DistLine(p, a[0], a[1]);
    for (int i = 2; i < a.Count(); ++i) d = std::min(d, DistLine(p, a[i - 1], a[i]));
    return d;
}

TVektor TPolyline::GetPartPoint(Extended t) const {
    const TVektorArray& a = *Points;
    if (t <= 0) return a[0];
    if (t >= 1) return a[a.Count() - 1];
    Extended rest = t * Laenge;
    for (int i = 1; i < a.Count(); ++i) {
        Extended l = Abstand(a[i - 1], a[i]);
        if (rest <= l && l > 0) return MovePointOnLine(a[i - 1], a[i], rest / l);
        rest -= l;
    }
    return a[a.Count() - 1];
}

// --- TKontur -----------------------------------------------------------------

void TKontur::AssignTo(TPersistent* dest) {
    TRefList::AssignTo(dest);
    auto* k = dynamic_cast<TKontur*>(dest);
    if (!k || k == this) return;
    k->Side = Side;
    k->Mode = Mode;
    k->UseBogen = UseBogen;
    k->Eps = Eps;
    k->Sortiert = Sortiert;
    k->NoClosed = NoClosed;
    k->NoSort = NoSort;
    k->Closed = Closed;
    k->Clockwise = Clockwise;
    k->Ref = Ref;
    k->Rot = Rot;
    k->PStart = PStart;
    k->PEnd = PEnd;
    k->Min = Min;
    k->Max = Max;
    k->Flaeche = Flaeche;
    k->Laenge = Laenge;
    k->Offset = Offset;
}

void TKontur::Load(TStream& s) {
    // a fresh contour first, as after Create
    TRefList::Clear();
    Side = 0;
    Mode = 0;
    UseBogen = false;
    Eps = kKonturEps;
    Sortiert = NoClosed = NoSort = Closed = Clockwise = false;
    Ref = PStart = PEnd = Min = Max = TVektor{};
    Rot = Flaeche = Laenge = Offset = 0;
    TRefList::Load(s);
    s.CheckAvailable(kKonturHeaderSize);
    Side = s.ReadInt32();
    Mode = s.ReadByte();
    UseBogen = s.ReadBool();
    Eps = s.ReadExtended();
    Sortiert = s.ReadBool();
    NoSort = s.ReadBool();
    NoClosed = s.ReadBool();
    Closed = s.ReadBool();
    Clockwise = s.ReadBool();
    Ref = ReadVektor(s);
    Rot = s.ReadExtended();
    PStart = ReadVektor(s);
    PEnd = ReadVektor(s);
    Min = ReadVektor(s);
    Max = ReadVektor(s);
    Flaeche = s.ReadExtended();
    Laenge = s.ReadExtended();
    Offset = s.ReadExtended();
}

void TKontur::Store(TStream& s) {
    TRefList::Store(s);
    s.WriteInt32(Side);
    s.WriteByte(Mode);
    s.WriteBool(UseBogen);
    s.WriteExtended(Eps);
    s.WriteBool(Sortiert);
    s.WriteBool(NoSort);
    s.WriteBool(NoClosed);
    s.WriteBool(Closed);
    s.WriteBool(Clockwise);
    WriteVektor(s, Ref);
    s.WriteExtended(Rot);
    WriteVektor(s, PStart);
    WriteVektor(s, PEnd);
    WriteVektor(s, Min);
    WriteVektor(s, Max);
    s.WriteExtended(Flaeche);
    s.WriteExtended(Laenge);
    s.WriteExtended(Offset);
}

void TKontur::Clear() {
    TRefList::Clear();
    GetTopology();
}

void TKontur::Reverse() {
    TRefList::Reverse();
    std::swap(PStart, PEnd);
    if (Closed) Clockwise = !Clockwise;
}

void TKontur::InsertAtStart(TElement* e) {
    Insert(e);
    if (Sortiert) PStart = e->P0;
    if (!NoClosed) Closed = Match(PStart, PEnd);
}

void TKontur::InsertAtEnd(TElement* e) {
    Append(e);
    if (Sortiert) PEnd = e->P1;
    if (!NoClosed) Closed = Match(PStart, PEnd);
}

void TKontur::AddElement(TElement* e) {
    if (!e) return;
    if (Size() == 0) {
        Sortiert = true;
        PStart = e->P0;
        InsertAtEnd(e);
        e->GetMinMax(Min, Max);
        return;
    }
    if (NoSort) {
        InsertAtEnd(e);
    } else if (ElementAs<TPunkt>(e)) {
        Sortiert = false;
        InsertAtStart(e);
    } else if (!Sortiert || Match(e->P0, PEnd)) {
        InsertAtEnd(e);
    } else if (Match(e->P1, PEnd)) {
        e->Reverse();
        InsertAtEnd(e);
    } else if (Match(e->P1, PStart)) {
        InsertAtStart(e);
    } else if (Match(e->P0, PStart)) {
        e->Reverse();
        InsertAtStart(e);
    } else {
        Sortiert = false;
        InsertAtEnd(e);
    }
    TVektor a, b;
    e->GetMinMax(a, b);
    Min = MinPoint(Min, a);
    Max = MaxPoint(Max, b);
}

void TKontur::AppendKontur(TKontur* k) {
    if (!k || k == this) return;
    while (TElement* e = k->Head()) {
        k->Remove(e);
        AddElement(e);
    }
}

namespace {

// The end points of the elements not yet chained, bucketed on a grid of cells
// eight tolerances wide (a point's tolerance square mostly lies in one or two
// cells). Answers, like a walk of the list would, the first element in list
// order with an end at one of two points.
// The arrays of an end index, kept per thread between chainings: a contour
// chained again and again then allocates nothing, so the heap does not grow
// and shrink (page faults) each time.
struct TEndIndexArrays {
    struct Entry {
        int32_t pos, next;
    };
    struct CellKey {
        int64_t x = 0, y = 0;
    };
    std::vector<TElement*> elements;  // by list position; null once chained
    std::vector<Entry> entries;       // chains of positions per cell
    std::vector<CellKey> keys;        // open-addressed cells
    std::vector<int32_t> heads;       // per slot the newest entry, -1 for an empty slot
    bool busy = false;                // an index uses them
};

class TEndIndex {
public:
    TEndIndex() : a_(Acquire(own_)) {}
    ~TEndIndex() {
        if (&a_ != &Shared()) return;
        // large arrays are not kept
        if (a_.keys.capacity() > kKeepSlots) a_ = TEndIndexArrays{};
        a_.busy = false;
    }
    TEndIndex(const TEndIndex&) = delete;
    TEndIndex& operator=(const TEndIndex&) = delete;

    // False when a point or the tolerance cannot be bucketed (not finite, too
    // large for the grid); the caller then walks the list.
    bool Build(const TKontur& k, TElement* after) {
        if (!(k.Eps > 0) || !std::isfinite(static_cast<double>(k.Eps))) return false;
        eps_ = k.Eps;
        cell_ = 8 * static_cast<double>(k.Eps);
        if (!(cell_ > 0) || !std::isfinite(cell_)) return false;
        perCell_ = 1 / cell_;
        if (!(perCell_ > 0) || !std::isfinite(perCell_)) return false;
        const size_t n = static_cast<size_t>(k.Size());
        a_.elements.reserve(n);
        a_.entries.reserve(2 * n);
        size_t cap = 16;
        while (cap < 4 * n) cap *= 2;
        a_.keys.resize(cap);
        a_.heads.assign(cap, -1);
        // Every end a query can come from (the first element's too) lies well
        // inside the grid, so that its tolerance square does as well.
        auto onGrid = [&](const TVektor& p, int64_t& x, int64_t& y) {
            return Cell(p.x, x, kStoreLimit) && Cell(p.y, y, kStoreLimit);
        };
        int64_t x0, y0, x1, y1;
        if (!onGrid(after->P0, x0, y0) || !onGrid(after->P1, x1, y1)) return false;
        for (TElement* e = after->Next(); e; e = e->Next()) {
            if (!onGrid(e->P0, x0, y0) || !onGrid(e->P1, x1, y1)) return false;
            const int32_t pos = static_cast<int32_t>(a_.elements.size());
            a_.elements.push_back(e);
            Add(x0, y0, pos);
            if (x1 != x0 || y1 != y0) Add(x1, y1, pos);
        }
        return true;
    }
    // The first element (in list order) with an end matching a or b, taken out
    // of the index; null when none. The answer for b is kept while b stays (the
    // chain's start rarely moves): elements only leave the index, so the first
    // one at b stays the first while it is not taken, and none stays none.
    TElement* Take(const TVektor& a, const TVektor& b) {
        int32_t best = -1;
        Scan(a, best);
        if (!(keptValid_ && b.x == keptAt_.x && b.y == keptAt_.y && (kept_ < 0 || a_.elements[kept_]))) {
            kept_ = -1;
            Scan(b, kept_);
            keptAt_ = b;
            keptValid_ = true;
        }
        if (kept_ >= 0 && (best < 0 || kept_ < best)) best = kept_;
        if (best < 0) return nullptr;
        TElement* e = a_.elements[best];
        a_.elements[best] = nullptr;
        return e;
    }

private:
    static uint64_t Key(int64_t x, int64_t y) {
        return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(y);
    }
    // Cell numbers of stored ends and of queries stay below these; beyond them
    // the numbers no longer fit, and no drawing is that large.
    static constexpr double kStoreLimit = 1e14, kQueryLimit = 1e15;
    bool Cell(Extended v, int64_t& c, double limit = kQueryLimit) const {
        // Cells in double precision: monotonic in the coordinate, which is all
        // that finding a point's neighbours needs. The floor by truncation: far
        // below 2^53 it is exact (and beyond twice the limit no floor is below it).
        const double f = static_cast<double>(v) * perCell_;
        if (!(std::fabs(f) < 2 * limit)) return false;
        int64_t i = static_cast<int64_t>(f);
        if (static_cast<double>(i) > f) --i;
        if (!(std::fabs(static_cast<double>(i)) < limit)) return false;
        c = i;
        return true;
    }
    // The slot of a cell in the open-addressed table (the cell's own or the empty one where it goes).
    size_t Slot(int64_t x, int64_t y) const {
        const uint64_t key = Key(x, y);
        const size_t mask = a_.keys.size() - 1;
        size_t i = static_cast<size_t>((key ^ (key >> 29)) * 0xBF58476D1CE4E5B9ULL >> 17) & mask;
        while (a_.heads[i] >= 0 && (a_.keys[i].x != x || a_.keys[i].y != y)) i = (i + 1) & mask;
        return i;
    }
    void Add(int64_t x, int64_t y, int32_t pos) {
        const size_t i = Slot(x, y);
        a_.keys[i] = {x, y};
        a_.entries.push_back({pos, a_.heads[i]});
        a_.heads[i] = static_cast<int32_t>(a_.entries.size()) - 1;
    }
    void Scan(const TVektor& p, int32_t& best) const {
        // Every end within the tolerance of p lies in the cells that p's
        // tolerance square reaches (the square grown for rounding).
        const Extended slackX = eps_ * 1e-6L + std::fabs(p.x) * 1e-15L;
        const Extended slackY = eps_ * 1e-6L + std::fabs(p.y) * 1e-15L;
        int64_t x0, x1, y0, y1;
        if (!Cell(p.x - eps_ - slackX, x0) || !Cell(p.x + eps_ + slackX, x1) || !Cell(p.y - eps_ - slackY, y0) ||
            !Cell(p.y + eps_ + slackY, y1))
            return;
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y) {
                const size_t slot = Slot(x, y);
                for (int32_t i = a_.heads[slot]; i >= 0; i = a_.entries[i].next) {
                    const int32_t pos = a_.entries[i].pos;
                    if (best >= 0 && pos >= best) continue;
                    const TElement* e = a_.elements[pos];
                    if (e && (Near(e->P0, p) || Near(e->P1, p))) best = pos;
                }
            }
    }
    // The contour's Match, inline.
    bool Near(const TVektor& a, const TVektor& b) const {
        return std::fabs(a.x - b.x) < eps_ && std::fabs(a.y - b.y) < eps_;
    }

    Extended eps_ = 0;
    double cell_ = 1, perCell_ = 1;
    // the last answer for the chain's start: the point asked and the position (-1 none)
    bool keptValid_ = false;
    TVektor keptAt_;
    int32_t kept_ = -1;
    // Arrays of up to this many slots are kept for the thread's next chaining.
    static constexpr size_t kKeepSlots = size_t{1} << 16;
    static TEndIndexArrays& Shared() {
        thread_local TEndIndexArrays arrays;
        return arrays;
    }
    // The thread's kept arrays, emptied, or (while another index holds them) own ones.
    static TEndIndexArrays& Acquire(TEndIndexArrays& own) {
        TEndIndexArrays& s = Shared();
        if (s.busy) return own;
        s.busy = true;
        s.elements.clear();
        s.entries.clear();
        return s;
    }
    TEndIndexArrays own_;
    TEndIndexArrays& a_;
};

}  // namespace

void TKontur::Sortiere() {
    if (NoSort) return;
    if (Size() == 0) {
        Sortiert = false;
        return;
    }
    if (Sortiert) return;
    TElement* first = Head();
    TElement* last = first;
    if (!NoClosed) Closed = false;
    // The next element is the first one after the chain, in list order, with an
    // end at the chain's end (appended) or else at its start (put before it);
    // the index finds it without walking the list each time.
    TEndIndex index;
    const bool indexed = index.Build(*this, first);
    auto nextByWalk = [&]() -> TElement* {
        for (TElement* c = last->Next(); c; c = c->Next())
            if (Match(c->P0, last->P1) || Match(c->P1, last->P1) || Match(c->P1, first->P0) ||
                Match(c->P0, first->P0))
                return c;
        return nullptr;
    };
    while (!(Closed && !NoClosed)) {
        TElement* c = indexed ? index.Take(last->P1, first->P0) : nextByWalk();
        if (!c) break;
        if (Match(c->P0, last->P1) || Match(c->P1, last->P1)) {
            const bool flip = !Match(c->P0, last->P1);
            Remove(c);
            if (flip) c->Reverse();
            PlaceAfter(c, last);
            last = c;
        } else {
            const bool flip = !Match(c->P1, first->P0);
            Remove(c);
            if (flip) c->Reverse();
            PlaceBefore(c, first);
            first = c;
        }
        if (!NoClosed) Closed = Match(last->P1, first->P0);
    }
    Sortiert = true;
    if (TElement* rest = last->Next()) {
        // The other loops are dropped; their elements are freed with the split-off list.
        std::unique_ptr<TRefList> other(Split(rest));
    }
    // the ends of what stays, not of a dropped loop
    PStart = Head()->P0;
    PEnd = Tail()->P1;
}

void TKontur::GetTopology() {
    Sortiere();
    GetMinMax();
    GetFlaeche();
}

void TKontur::GetMinMax() {
    Laenge = 0;
    TElement* h = Head();
    if (!h) {
        Min = Max = TVektor{};
        return;
    }
    Min = MinPoint(h->P0, h->P1);
    Max = MaxPoint(h->P0, h->P1);
    for (TElement* e = h; e; e = e->Next()) {
        Laenge += e->Laenge;
        TVektor a, b;
        e->GetMinMax(a, b);
        Min = MinPoint(Min, a);
        Max = MaxPoint(Max, b);
    }
}

void TKontur::GetFlaeche() {
    Sortiere();
    Extended s = 0;
    if (Size() > 0 && Closed)
        for (TElement* e = Head(); e; e = e->Next()) s += e->GetFlaeche();
    Clockwise = s < 0;
    Flaeche = std::fabs(s);
}

void TKontur::SetRot(Extended a) {
    if (EqualF(Rot, a, Eps)) return;
    Rotate(Ref, a - Rot);
    Rot = a;
}

void TKontur::Draw(TRealWorld& world) {
    for (TElement* e = Head(); e; e = e->Next()) e->Draw(world);
}

void TKontur::Vermass(TRealWorld& world) {
    TElement* h = Head();
    if (!h) return;
    auto joint = [&](TElement* a, TElement* b) {
        world.PaintAngle(a->P1, GetProperPhi(a->GetTangente(a->P1) + kPi), b->GetTangente(b->P0));
    };
    for (TElement* e = h; e; e = e->Next()) {
        e->Vermass(world);
        if (e->Next()) joint(e, e->Next());
    }
    joint(Tail(), h);
}

int TKontur::GetPolygon(std::span<TVektor> points) {
    int n = Size();
    if (n == 0) return 0;
    size_t i = 0;
    for (TElement* e = Head(); e && i < points.size(); e = e->Next()) points[i++] = e->P0;
    if (points.size() < static_cast<size_t>(n)) return -static_cast<int>(points.size());
    return n;
}

void TKontur::MoveDelta(const TVektor& d) {
    Ref = AddVektor(Ref, d);
    PStart = AddVektor(PStart, d);
    PEnd = AddVektor(PEnd, d);
    Min = AddVektor(Min, d);
    Max = AddVektor(Max, d);
    for (TElement* e = Head(); e; e = e->Next()) e->MoveDelta(d);
}

void TKontur::Rotate(const TVektor& centre, Extended angle) {
    Ref = DrehVektor(angle, Ref, centre);
    PStart = DrehVektor(angle, PStart, centre);
    PEnd = DrehVektor(angle, PEnd, centre);
    for (TElement* e = Head(); e; e = e->Next()) e->Rotate(centre, angle);
    GetMinMax();
}

Extended TKontur::GetDistance(const TVektor& p) const {
    TElement* h = Head();
    if (!h) return -1;
    Extended d = h->GetDistance(p);
    for (TElement* e = h->Next(); e; e = e->Next()) {
        Extended v = e->GetDistance(p);
        if (v >= 0 && (d < 0 || v < d)) d = v;
    }
    return d;
}

int TKontur::GetPointRef(const TVektor& p) {
    Sortiere();
    if (Size() == 0 || !Closed) return 0;
    Extended w = 0;
    for (TElement* e = Head(); e; e = e->Next()) {
        if (e->IsPointOn(p)) return 0;
        w += e->GetAngleRef(p);
    }
    // coordinates that are not numbers (a damaged file) enclose nothing
    Extended turns = std::fabs(w) / Pi2;
    return std::isfinite(turns) && Round(turns) != 0 ? 1 : -1;
}

TElement* TKontur::PickElement(const TVektor& p) {
    Sortiere();
    for (TElement* e = Head(); e; e = e->Next())
        if (e->IsPointOn(p)) return e;
    return nullptr;
}

int TKontur::SetStartPoint(const TVektor& p) {
    if (Size() == 0) return -2;
    if (!Sortiert) return -3;
    if (!Closed) return -4;
    TElement* start = nullptr;
    for (TElement* e = Head(); e && !start; e = e->Next())
        if (Match(e->P0, p)) start = e;
    if (!start) return -5;
    while (Head() != start) {
        TElement* e = Head();
        Remove(e);
        Append(e);
    }
    return 0;
}

void TKontur::ClearZeroLength() {
    for (TElement* e = Head(); e;) {
        TElement* next = e->Next();
        if (e->Laenge < Eps) Delete(e);
        e = next;
    }
}

}  // namespace kv
