/*
 * Contour items beyond lines and plain arcs: a free point chain, a three-arc moulding profile and
 * a quarter ellipse, each drawn to whatever target it is given. Draw evaluates the item's
 * expressions, places the points through the item's transformation and branches by target:
 * contour, DXF, NC records or screen. The moulding is split into tangent arcs by CorniceArcs; for
 * the NC the ellipse is cut into arcs and lines by FitEllipseQuarter in a local frame, which
 * TEllipseQuarter then maps to the side. Store and load methods come in pairs that must keep the
 * same field order.
 */
#include "items/typecnt2.h"

#include <cmath>
#include <limits>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typecnt1.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

constexpr Extended kMinLength = 0.001L;  // ends, radii and sweeps below this draw nothing

// VCL filer value types of the array stream.
enum : uint8_t { vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaString = 6, vaTrue = 9, vaBinary = 10 };
// Bytes one point takes in the stream. The block length is computed from it, so it has to agree
// with what WriteVektor writes and ReadVektor reads.
constexpr int32_t kVektorSize = 30;
constexpr const char* kVektorArrayClass = "TVektorArray";

// Writes a type byte and then the value in the narrowest form that holds it: 127 takes one data
// byte, 200 takes two, 40000 takes four. The reader relies on the type byte, not on the range.
void WriteFilerInt(TStream& s, int32_t v) {
    if (v >= -128 && v <= 127) {
        s.WriteByte(vaInt8);
        s.WriteByte(static_cast<uint8_t>(static_cast<int8_t>(v)));
    } else if (v >= -32768 && v <= 32767) {
        s.WriteByte(vaInt16);
        s.WriteInt16(static_cast<int16_t>(v));
    } else {
        s.WriteByte(vaInt32);
        s.WriteInt32(v);
    }
}

// Accepts each of the three widths, whichever the writer chose. The cast to int8_t brings the sign
// back: the byte 0xFF reads as -1, not 255. Another type byte raises EReadError.
int32_t ReadFilerInt(TStream& s) {
    switch (s.ReadByte()) {
        case vaInt8: return static_cast<int8_t>(s.ReadByte());
        case vaInt16: return s.ReadInt16();
        case vaInt32: return s.ReadInt32();
        default: throw EReadError("Invalid property value");
    }
}

}  // namespace

// Measures how far the arc with centre m and radius r strays from the ellipse between x1 and x2.
// Infinity stands for "cannot be measured", which is above any finite tolerance, so the fit splits
// the piece instead of accepting it.
Extended EllipseArcDeviation(Extended a, Extended b, const TVektor& m, Extended r, const TVektor& j, Extended x1,
                             Extended x2) {
    const Extended lo = std::min(x1, x2), hi = std::max(x1, x2);
    // The range must not be empty and must lie in 0..a, and the joint j must lie within the range
    // and in 0..b. The test is written as a negated conjunction so that a NaN coordinate fails it
    // as well.
    if (!(x1 != x2 && lo >= 0 && hi <= a && j.x >= lo && j.x <= hi && j.y >= 0 && j.y <= b))
        return std::numeric_limits<Extended>::infinity();
    return MaxAbstandToEllipse(a, b, m.x, m.y, j.x, j.y, x1, x2, r);
}

namespace {

// A piece with a shorter chord is not measured against the ellipse; one
// shorter than kLineChord becomes a line.
constexpr Extended kMeasureChord = 0.05L;
constexpr Extended kLineChord = 0.01L;

// Recursive fit of the part of the quarter between two points by a pair of tangent arcs. A half is
// finished before the next one starts, so the pieces land in the vector in order along the curve,
// each starting where the one before ended.
struct TQuarterFit {
    Extended a, b, tolerance;
    std::vector<TEllipsePiece>& pieces;

    // From p (tangent angle tp) to q (tangent angle tq).
    void Fit(const TVektor& p, const TVektor& q, Extended tp, Extended tq, int depth) {
        TVektor k, m1, m2;
        Extended r1 = 0, r2 = 0, w1 = 0, w2 = 0;
        // k is where the two arcs meet, m1 and m2 are their centres, w1 and w2 their sweeps. Where
        // no such pair exists the part is replaced by its chord.
        if (!Make2TangentArcs(p, q, tp, tq, k, m1, m2, r1, r2, w1, w2)) {
            pieces.push_back({false, {}, p, q, 0, 0});
            return;
        }
        const Extended chord = Abstand(p, q);
        // With a tolerance of 0 nothing is measured and the first pair is taken as it is. The
        // depth limit ends the recursion even if the tolerance is not met; the pair reached there
        // is accepted.
        if (tolerance > 0 && chord >= kMeasureChord && depth < kMaxEllipseSplitDepth) {
            const Extended e1 = EllipseArcDeviation(a, b, m1, r1, k, p.x, k.x),
                           e2 = EllipseArcDeviation(a, b, m2, r2, k, k.x, q.x);
            if (e1 > tolerance || e2 > tolerance) {
                // Splits at the mean of the ellipse parameters, not of the polar angles: dividing
                // by a and b first turns the ellipse into a unit circle. For a = 100, b = 50 the
                // whole quarter has the parameters 0 and 90 degrees, so it splits at 45 degrees,
                // at about (70.7, 35.4).
                const Extended t = (Polar(p.x / a, p.y / b) + Polar(q.x / a, q.y / b)) / 2;
                Extended sn = 0, cs = 0;
                SinCos(t, sn, cs);
                const TVektor n = Vektor(a * cs, b * sn, 0);
                Extended ta = 0, tb = 0, tc = 0;
                TangEllipse(a, b, n, ta, tb, tc);
                // The tangent's normal (ta, tb) turned by a quarter gives the direction of travel.
                // Both halves get the same angle at n, so the curve keeps its tangent across the
                // split.
                const Extended tn = Polar(-tb, ta);
                Fit(p, n, tp, tn, depth + 1);
                Fit(n, q, tn, tq, depth + 1);
                return;
            }
        }
        // Reached when the pair is good enough or was not measured. Chords from 0.01 up to 0.05
        // therefore become arcs without a check, and shorter ones a line.
        if (chord < kLineChord) {
            pieces.push_back({false, {}, p, q, 0, 0});
            return;
        }
        pieces.push_back({true, m1, p, k, r1, w1});
        pieces.push_back({true, m2, k, q, r2, w2});
    }
};

}  // namespace

// Starts at (a, 0) heading 90 degrees and ends at (0, b) heading 180 degrees, counter-clockwise
// around the origin. Both half-axes must be above zero, as the split divides by them;
// TEllipseQuarter rules out smaller ones before calling.
std::vector<TEllipsePiece> FitEllipseQuarter(Extended a, Extended b, Extended tolerance) {
    std::vector<TEllipsePiece> pieces;
    TQuarterFit{a, b, tolerance, pieces}.Fit(Vektor(a, 0, 0), Vektor(0, b, 0), Pi05, kPi, 0);
    return pieces;
}

// --- the array stream --------------------------------------------------------------------------

void WriteFilerVektorArray(TStream& s, const TVektorArray& a) {
    // Layout: the class name as a string with a length byte, point count, bytes per point, a true
    // flag, then a binary block with its length in bytes and the points. ReadFilerVektorArray
    // checks each of these fields, so a change here needs the same change there.
    const std::string name = kVektorArrayClass;
    s.WriteByte(vaString);
    s.WriteByte(static_cast<uint8_t>(name.size()));
    s.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
    WriteFilerInt(s, a.Count());
    WriteFilerInt(s, kVektorSize);
    s.WriteByte(vaTrue);
    s.WriteByte(vaBinary);
    s.WriteInt32(a.Count() * kVektorSize);
    for (const TVektor& p : a.Points()) WriteVektor(s, p);
}

// Throws on a header that does not match and leaves the array as it was in that case, because the
// array is first touched at SetCount. The class name is compared without regard to case.
void ReadFilerVektorArray(TStream& s, TVektorArray& a) {
    if (s.ReadByte() != vaString) throw EReadError("Invalid property value");
    std::string name(s.ReadByte(), '\0');
    s.ReadBuffer(name.data(), static_cast<int64_t>(name.size()));
    if (!SameText(name, kVektorArrayClass)) throw EClassNotFound("Class " + name + " not found");
    const int32_t count = ReadFilerInt(s);
    const int32_t size = ReadFilerInt(s);
    if (count < 0 || size != kVektorSize) throw EReadError("Invalid point array");
    if (s.ReadByte() != vaTrue || s.ReadByte() != vaBinary) throw EReadError("Invalid property value");
    const int32_t bytes = s.ReadInt32();
    // The product is taken in 64 bits: a huge count would overflow 32 bits and could then seem to
    // match the stored length.
    if (int64_t{bytes} != int64_t{count} * kVektorSize) throw EReadError("Invalid point array");
    // The length is checked against the stream before the array is resized, so a damaged count
    // does not first lead to a huge allocation.
    s.CheckAvailable(bytes);
    a.SetCount(count);
    for (int32_t i = 0; i < count; ++i) a[i] = ReadVektor(s);
}

// --- TItemPolyline -----------------------------------------------------------------------------

TItemPolyline::TItemPolyline(TBaseObject* parent)
    : TItemKonturElement(parent), punkt_(std::make_unique<TVektorArray>()) {}

TItemPolyline::~TItemPolyline() = default;

// The index of the last point, -1 for an empty polyline. SetMaxIndex takes the same measure: -1
// empties it, 4 makes room for five points.
int32_t TItemPolyline::MaxIndex() const { return punkt_->Count() - 1; }

void TItemPolyline::SetMaxIndex(int32_t n) {
    if (n + 1 == punkt_->Count()) return;
    punkt_->SetCount(n + 1);
    Changed();
}

// The stored points are offsets from the reference point. Each is made absolute, transformed, and
// made relative to the transformed reference again, so a turn of the group shows in the offsets
// while a pure shift cancels out. Whoever needs positions adds the transformed reference, as Draw
// does.
std::unique_ptr<TVektorArray> TItemPolyline::MakeTempArray() {
    const TVektor o = GetRefPoint(Ref());
    const TVektor ot = DoTransformation(o);
    auto t = std::make_unique<TVektorArray>();
    t->SetCount(punkt_->Count());
    for (int32_t i = 0; i < punkt_->Count(); ++i) (*t)[i] = DoTransformation(o + (*punkt_)[i]) - ot;
    return t;
}

std::unique_ptr<TElement> TItemPolyline::GetKonturElement() {
    std::unique_ptr<TVektorArray> t = MakeTempArray();
    auto e = std::make_unique<TPolyline>(*t, clNone, psSolid);
    e->Side = Side;
    return e;
}

void TItemPolyline::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemPolylineVisitor>(visitor, this)) TItemKonturElement::AcceptItemVisitor(visitor);
}

// The points are offsets from the reference, so each can be turned about the origin by itself
// without regard to where the polyline lies.
void TItemPolyline::TurnAround(int32_t code) {
    Bracket b(this);
    TItemKonturElement::TurnAround(code);
    for (int32_t i = 0; i < punkt_->Count(); ++i) (*punkt_)[i] = TurnVektor(code, (*punkt_)[i]);
}

void TItemPolyline::Draw(const TDrawTarget& target) {
    const TVektor o = DoTransformation(GetRefPoint(Ref()));
    std::unique_ptr<TVektorArray> t = MakeTempArray();
    if (t->Count() == 0) return;
    if (TKontur* k = target.Kontur()) {
        DrawKontur(*k);
    } else if (target.Dxf()) {
        return;
    } else if (INcDrawTarget* nc = target.NcGen()) {
        if (t->Count() < 2) return;
        // The points are already transformed (the temporary array is taken in the
        // transformed frame): a second transformation would turn a polyline in a
        // turned group twice.
        auto at = [&](int32_t i) { return o + (*t)[i]; };
        TVektor p = at(0);
        // One line record per pair of neighbouring points, n - 1 for n points, each starting at
        // the end of the one before. All share the depth taken from the transformed reference.
        for (int32_t i = 1; i < t->Count(); ++i) {
            const TVektor r = at(i);
            TxParRec rec = ItemRecord(*this, rtLine, Side);
            rec.P1 = NcMap(*nc, Side, p);
            rec.P2 = NcMap(*nc, Side, r);
            rec.Depth = static_cast<double>(o.z);
            rec.Feed = Feed()->GetValue();
            nc->Put(rec);
            p = r;
        }
    } else {
        // Sides 0, 2 and 3 are shown at all times, the others when the view is transparent, and
        // then with -1 in place of the pen width 0. The pick at the reference point is added on
        // side 0.
        const bool hidden = !(Side == 0 || Side == 2 || Side == 3);
        if (hidden && !SystemRec.Transparent) return;
        DrawToRealWorld(target, std::make_unique<TDispPolyline>(Side, o, t->Points(), hidden ? -1 : 0, Colors.FraesLinie),
                        0);
        if (Side == 0) DrawToRealWorld(target, std::make_unique<TDispPick>(0, o, 1), 0);
    }
}

void TItemPolyline::InternalStore(TStream& s) {
    TItemKonturElement::InternalStore(s);
    WriteFilerVektorArray(s, *punkt_);
}

void TItemPolyline::InternalLoad(TStream& s) {
    TItemKonturElement::InternalLoad(s);
    ReadFilerVektorArray(s, *punkt_);
}

// --- TItemCornice ------------------------------------------------------------------------------

namespace {

bool Finite(const TVektor& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Splits the cornice into outer arc, middle arc and outer arc. The outer radii are r1, the middle
// one r2, and the outer arcs bend against the middle one, so the curve leaves and reaches the
// chord along the chord's own direction. The contents of arcs count for the caller only if the
// result is Arcs; the Line result can follow after they have been filled.
TCorniceShape CorniceArcs(int32_t side, const TVektor& a, const TVektor& b, Extended height, Extended ratio1,
                          Extended ratio2, TCornicePiece (&arcs)[3]) {
    if (height == 0 || ratio1 == 0 || ratio2 == 0) return TCorniceShape::Line;
    if (EqualP(side, a, b, kMinLength)) return TCorniceShape::None;
    const int32_t c = GetTurnAxis(side);
    // The ends are turned into the XY plane so that the rest is plane geometry; back() undoes the
    // turn for the results.
    const TVektor p = TurnVektor(c, a), q = TurnVektor(c, b);
    const TVektor m = MultVektorXY(0.5L, AddVektorXY(p, q));
    Extended h, phi;
    Kart2Polar(SubVektorXY(m, p), h, phi);
    const Extended bigH = std::fabs(height);
    // Picks the side of the chord. Off side 5 a positive height puts the outer centres to the left
    // of the direction from a to b, and a negative one to the right; on side 5 it is the other way
    // round.
    const Extended delta = (height >= 0) == (side == 5) ? -Pi05 : Pi05;
    // k * (Ratio1 + Ratio2) is the radius of the single arc of chord 2h and height H.
    const Extended k = (h * h / bigH + bigH) / (2 * (ratio1 + ratio2));
    // Ratios that cancel leave no arc to split: the cornice is its chord.
    if (!std::isfinite(k)) return TCorniceShape::Line;
    // Worked example: chord 80 and height 20 give h = 40, and ratios 1 and 1 give k = (80 + 20) /
    // 4 = 25, so both radii are 25. The middle centre lies 5 from the chord, the outer ones 25 on
    // its other side. That is 30 across and 40 along, a distance of 50 = r1 + r2, so the circles
    // touch.
    const Extended r1 = ratio1 * k, r2 = ratio2 * k;
    const TVektor c2 = AddPolar(m, std::fabs(r2 - bigH), phi - delta);
    const TVektor c1 = AddPolar(p, std::fabs(r1), phi + delta);
    const TVektor c3 = AddPolar(c1, 2 * h, phi);
    // The angle at the middle centre between the two outer centres, folded to at most half a turn.
    // The outer arcs each sweep half of it the opposite way, so the three sweeps add up to zero.
    // In the example it is about 106.3 degrees, and the outer sweeps are about 53.1 each.
    Extended mm = std::fabs(WinkelVektor(c1 - c2, c3 - c2));
    if (mm > kPi) mm = Pi2 - mm;
    Extended w2 = -mm, w = mm / 2;
    if (delta < 0) {
        w2 = mm;
        w = -mm / 2;
    }
    // The joints are found from the ends inwards: p turned forwards about its centre, q turned
    // backwards about the other, hence the minus.
    const TVektor j1 = DrehVektor(w, p, c1), j2 = DrehVektor(-w, q, c3);
    auto back = [c](const TVektor& v) { return TurnVektor(-c, v); };
    arcs[0] = {back(c1), back(p), back(j1), w, r1};
    arcs[1] = {back(c2), back(j1), back(j2), w2, r2};
    arcs[2] = {back(c3), back(j2), back(q), w, r1};
    // Extreme inputs can overflow on the way. Such a cornice falls back to its chord, so no
    // infinite or NaN value reaches a target.
    for (const TCornicePiece& arc : arcs)
        if (!Finite(arc.Centre) || !Finite(arc.Start) || !Finite(arc.End) || !std::isfinite(arc.Sweep) ||
            !std::isfinite(arc.Radius))
            return TCorniceShape::Line;
    return TCorniceShape::Arcs;
}

TItemCornice::TItemCornice(TBaseObject* parent) : TItemKonturLine(parent) {
    // The item owns the three expressions; the destructor deletes them in reverse order.
    height_ = new TExpDouble(this);
    ratio1_ = new TExpDouble(this);
    ratio2_ = new TExpDouble(this);
}

TItemCornice::~TItemCornice() {
    delete ratio2_;
    delete ratio1_;
    delete height_;
}

// The same zero test with which CorniceArcs begins. Where it is false, the item behaves as a plain
// line.
bool TItemCornice::HasProfile() {
    return height_->GetValue() != 0 && ratio1_->GetValue() != 0 && ratio2_->GetValue() != 0;
}

void TItemCornice::DrawArc(const TDrawTarget& target, const TCornicePiece& arc, int32_t index, Extended depth) {
    // Tests the arc's length, radius times sweep: radius 0.5 with a sweep of 0.001 gives 0.0005
    // and is left out.
    if (std::fabs(arc.Radius * arc.Sweep) < kMinLength) return;
    if (TKontur* k = target.Kontur()) {
        // release() hands the new element over to the contour, which owns it from here on.
        k->AddElement(MakeSideBogen(Side, arc.Centre, arc.Start, arc.Sweep).release());
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        AddDxfArc(*f, Side, arc.Centre, arc.Start, arc.Sweep, arc.Radius, -depth, FeedLayer(Feed()));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        if (std::fabs(arc.Radius) < kMinLength) return;
        TVektor centre = arc.Centre, start = arc.Start;
        if (Side == 0) {
            centre = DoTransformation(centre);
            start = DoTransformation(start);
        }
        // The record names the cornice itself; the arc goes in the sub-index.
        TxParRec rec = ItemRecord(*this, rtArc, Side);
        rec.SubIndex = index;
        rec.P1 = NcMap(*nc, Side, centre);
        rec.P2 = NcMap(*nc, Side, start);
        rec.Depth = rec.DepthEnd = static_cast<double>(depth);
        rec.Radius = static_cast<double>(arc.Radius);
        rec.Angle = static_cast<double>(arc.Sweep);
        rec.Feed = Feed()->GetValue();
        nc->Put(rec);
    } else {
        if (!(Side == 0 || (Side == 5 && SystemRec.Transparent))) return;
        const TVektor centre = DoTransformation(arc.Centre), start = DoTransformation(arc.Start);
        DrawToRealWorld(target,
                        std::make_unique<TDispArc>(Side, ProjToSide(Side, centre), ProjToSide(Side, start), centre,
                                                   start, arc.Sweep, 0, 0, 0, Side == 5 ? -1 : 0, Colors.FraesLinie),
                        index);
    }
}

void TItemCornice::Draw(const TDrawTarget& target) {
    const TVektor p = GetRefPoint(P0()), q = GetRefPoint(P1());
    TCornicePiece arcs[3];
    switch (CorniceArcs(Side, p, q, height_->GetValue(), ratio1_->GetValue(), ratio2_->GetValue(), arcs)) {
        case TCorniceShape::None: return;
        case TCorniceShape::Line: return TItemKonturLine::Draw(target);
        case TCorniceShape::Arcs: break;
    }
    // The distance of the end point from the side's surface, used for all three arcs.
    const Extended depth = Abstand3(q, ProjToSide(Side, q));
    for (int32_t i = 0; i < 3; ++i) DrawArc(target, arcs[i], i, depth);
}

// Shifts the cornice sideways. The tests for a short chord, for radii that would vanish and for
// the line's own shift come before the first change, so a false result from them leaves the item
// as it was.
bool TItemCornice::MakeParallel(Extended distance) {
    if (!HasProfile()) return TItemKonturLine::MakeParallel(distance);
    const TVektor a = GetRefPoint(P0()), e = GetRefPoint(P1());
    TVektor p = DoTransformation(a), q = DoTransformation(e);
    if (EqualP(Side, p, q, kMinLength)) return false;
    const int32_t c = GetTurnAxis(Side);
    p = TurnVektor(c, p);
    q = TurnVektor(c, q);
    const Extended h = Abstand(p, q) / 2;
    const Extended bigH = std::fabs(height_->GetValue());
    const Extended k = (h * h / bigH + bigH) / (2 * (ratio1_->GetValue() + ratio2_->GetValue()));
    // The outer and middle arcs bend opposite ways, so one radius shrinks by what the other grows
    // and their sum stays. Radii 25 and 25 moved by 5 become 20 and 30.
    const Extended r1 = ratio1_->GetValue() * k - distance, r2 = ratio2_->GetValue() * k + distance;
    if (!(r1 > 0 && r2 > 0)) return false;
    TGerade g(a, e, clNone, psSolid);
    g.Side = Side;
    if (!g.Parallele(distance)) return false;
    Bracket b(this);
    ChangeStart(g.P0);
    ChangeEnd(g.P1);
    // From here on the two values hold radii, not ratios.
    ratio1_->SetValue(static_cast<double>(r1));
    // Radii can stand in for ratios because CorniceArcs scales by their sum. With chord 80, height
    // 20 and the values 20 and 30, k = (80 + 20) / (2 * 50) = 1, so the same radii come out again.
    ratio2_->SetValue(static_cast<double>(r2));
    return true;
}

void TItemCornice::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemCorniceVisitor>(visitor, this)) TItemKonturLine::AcceptItemVisitor(visitor);
}

// The height counts to one side of the direction from start to end. Once the ends are exchanged,
// its sign must change too, or the bulge would jump to the other side of the chord.
void TItemCornice::Swap() {
    Bracket b(this);
    TItemKonturLine::Swap();
    NegateExp(height_);
}

void TItemCornice::TurnAround(int32_t code) {
    Bracket b(this);
    TItemKonturLine::TurnAround(code);
    if (code == 11 || code == 12) NegateExp(height_);
}

void TItemCornice::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // Goes past TItemKonturLine to the element's reader, because the block read below carries the
    // side and both ends itself.
    TItemKonturElement::ReadData(container, recordVersion);
    // The block is fixed: side at 0, two points of 36 bytes at 4 and 40, three doubles from 76,
    // feed at 100, 104 bytes in all. The offsets must not move.
    const TLegacyBlock r(container, 104);
    SetSide(CheckedSide(*this, r.I32(0)));
    P0()->SetOld(r.Point(4));
    P1()->SetOld(r.Point(40));
    height_->SetValue(r.F64(76));
    ratio1_->SetValue(r.F64(84));
    ratio2_->SetValue(r.F64(92));
    Feed()->SetOldValue(r.I32(100));
}

void TItemCornice::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemKonturLine::LoadFromIniPrim(ini, section);
    height_->ReadIni(ini, section, "Height");
    ratio1_->ReadIni(ini, section, "Ratio1");
    ratio2_->ReadIni(ini, section, "Ratio2");
}

void TItemCornice::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemKonturLine::SaveToIniPrim(ini, section);
    height_->WriteIni(ini, section, "Height");
    ratio1_->WriteIni(ini, section, "Ratio1");
    ratio2_->WriteIni(ini, section, "Ratio2");
}

void TItemCornice::InternalStore(TStream& s) {
    TItemKonturLine::InternalStore(s);
    height_->Store(s);
    ratio1_->Store(s);
    ratio2_->Store(s);
}

void TItemCornice::InternalLoad(TStream& s) {
    TItemKonturLine::InternalLoad(s);
    height_->Load(s);
    ratio1_->Load(s);
    ratio2_->Load(s);
}

// --- TItemEllipse ------------------------------------------------------------------------------

TItemEllipse::TItemEllipse(TBaseObject* parent) : TItemKonturElement(parent) {
    pCenter_ = new TPointRef(this);
    radius1_ = new TExpDouble(this);
    radius1_->SetValue(100);
    radius2_ = new TExpDouble(this);
    radius2_->SetValue(50);
    drehung_ = new TExpDouble(this);
    // The two end points are work objects that GetPStart and GetPEnd refill on each call. Their
    // change handler is taken off so that merely asking for an end does not report the ellipse as
    // changed.
    startRef_ = new TPointRef(this);
    startRef_->OnChange = nullptr;
    endRef_ = new TPointRef(this);
    endRef_->OnChange = nullptr;
}

TItemEllipse::~TItemEllipse() {
    delete endRef_;
    delete startRef_;
    delete drehung_;
    delete radius2_;
    delete radius1_;
    delete pCenter_;
}

void TItemEllipse::SetClock(bool flag) {
    if (flag == clock_) return;
    clock_ = flag;
    Changed();
}

// The tolerance for the arc fit, read from a system variable. A text that is not a number or an
// evaluation error gives 0, and the fit then takes its first pair of arcs unmeasured.
Extended TItemEllipse::Resolution() {
    try {
        double v = 0;
        if (TExpDouble::ReadsAs(Trim(Evaluate("_SystemEllipsePrecision")), v)) return v;
    } catch (const std::exception&) {
        // an evaluation error means no precision
    }
    return 0;
}

// Computes the end of a half-axis: the base direction is turned by the item's angle within the
// side's plane, scaled by the radius and added to the centre. A negative radius gives the opposite
// end. Afterwards each axis of the point takes the centre's reference type.
void TItemEllipse::GetAxisEnd(int32_t type, TPointRef* ref) {
    if (type != 1 && type != 2) throw Exception("invalid Param");
    const Extended r = type == 1 ? radius1_->GetValue() : radius2_->GetValue();
    const TVektor& d = type == 1 ? Base1 : Base2;
    const int32_t c = GetTurnAxis(Side);
    const TVektor v = TurnVektor(-c, RotVektor(drehung_->GetValue() * GradPi, MultVektor(r, TurnVektor(c, d))));
    Bracket b(ref);
    ref->SetRef(GetRefPoint(pCenter_) + v);
    for (int axis = 1; axis <= 3; ++axis)
        ref->Pos(axis)->ChangeRefType(pCenter_->Pos(axis)->RefType(), ref->GetMin(axis), ref->GetMax(axis));
}

// The quarter runs from the first axis to the second, or the reverse when the clock flag is set.
// The returned point belongs to the item, and the next call overwrites it.
TPointRef* TItemEllipse::GetPStart() {
    GetAxisEnd(clock_ ? 2 : 1, startRef_);
    return startRef_;
}

TPointRef* TItemEllipse::GetPEnd() {
    GetAxisEnd(clock_ ? 1 : 2, endRef_);
    return endRef_;
}

// The start point moved by the distance along its ray from the centre. Each negative radius and
// the clock flag reverse the sense of travel, so an odd number of them means outwards and an even
// number inwards. With radii 100 and 50, no clock flag and distance 5, the start comes to lie 95
// from the centre.
TVektor TItemEllipse::GetKorrPunkt(Extended distance) {
    const int32_t c = GetTurnAxis(Side);
    const TVektor m = TurnVektor(c, GetRefPoint(pCenter_));
    TVektor s = TurnVektor(c, GetRefPoint(GetPStart()));
    const Extended l = Abstand(m, s);
    // A start lying on the centre has no direction to move in and would mean dividing by almost
    // zero, so it stays in place.
    if (l >= kMinLength) {
        const int odd = (radius1_->GetValue() < 0) + (radius2_->GetValue() < 0) + (clock_ ? 1 : 0);
        const Extended d = odd % 2 == 1 ? distance : -distance;
        s = MovePointOnLine(m, s, (l + d) / l);
    }
    return TurnVektor(-c, s);
}

void TItemEllipse::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemEllipseVisitor>(visitor, this)) TItemKonturElement::AcceptItemVisitor(visitor);
}

void TItemEllipse::Swap() {
    Bracket b(this);
    TItemKonturElement::Swap();
    SetClock(!clock_);
}

void TItemEllipse::TurnAround(int32_t code) {
    Bracket b(this);
    TItemKonturElement::TurnAround(code);
    TurnPoint(code, pCenter_);
    // Side is read after the base class has done its turn, so the cases below go by the side the
    // item has then.
    const bool edge13 = Side == 1 || Side == 3;
    Extended refAngle = 90;
    switch (code) {
        case 11:
            if (edge13) {
                Base1 = TurnVektor(21, Base1);
                Base2 = TurnVektor(21, Base2);
            } else if (Side == 2 || Side == 4) {
                Base2 = TurnVektor(22, Base2);
            }
            refAngle = 270;
            break;
        case 12:
            if (edge13) Base1 = TurnVektor(21, Base1);
            break;
        case 13:
            Base1 = TurnVektor(edge13 ? 21 : 22, Base1);
            Base2 = TurnVektor(edge13 ? 21 : 22, Base2);
            break;
        default:
            Base1 = TurnVektor(code, Base1);
            Base2 = TurnVektor(code, Base2);
            // The other codes turn the two axis directions and are done; radii, angle and clock
            // flag stay as they are.
            return;
    }
    // Codes 11 to 13 exchange the roles of the axes: the radii change places, the angle is taken
    // from 90 or 270, and the sense flips. An angle of 30 becomes 60 for code 12 and 240 for code
    // 11; 100 with code 12 gives -10, which is stored as 350.
    radius1_->SwapWith(radius2_);
    drehung_->SetValue(static_cast<double>(Range360Grad(refAngle - drehung_->GetValue())));
    SetClock(!clock_);
}

// Directions of the two axes after the item's own angle and, on sides 0 and 5, the turn of the
// groups at anglePoint. Radii and their signs are not included; callers apply them.
void TItemEllipse::PlacedAxes(const TVektor& anglePoint, TVektor& u1, TVektor& u2) {
    Extended phi = drehung_->GetValue() * GradPi;
    if (Side == 0 || Side == 5) phi += GetTransformationAngle(anglePoint);
    const int32_t t = GetTurnAxis(Side);
    u1 = TurnVektor(-t, RotVektor(phi, TurnVektor(t, Base1)));
    u2 = TurnVektor(-t, RotVektor(phi, TurnVektor(t, Base2)));
}

// --- TEllipseQuarter ---------------------------------------------------------------------------

TEllipseQuarter::TEllipseQuarter(TItemEllipse& e, const TVektor& anglePoint) {
    const Extended r1 = e.Radius1()->GetValue(), r2 = e.Radius2()->GetValue();
    // The signs are kept apart so that the fit works with positive half-axes, the larger on the
    // local x axis. Map puts signs and order back.
    s1_ = r1 < 0 ? -1 : 1;
    s2_ = r2 < 0 ? -1 : 1;
    a_ = std::fabs(r1);
    b_ = std::fabs(r2);
    swapped_ = Sort(b_, a_);  // a the larger
    centre_ = e.DoTransformation(e.GetRefPoint(e.PCenter()));
    depth_ = Abstand3(centre_, e.ProjToSide(e.Side, centre_));
    e.PlacedAxes(anglePoint, u1_, u2_);
    // The turn into the side's plane is exact (it only moves and negates
    // coordinates), so the axes can be taken back into it here.
    const int32_t t = GetTurnAxis(e.Side);
    const TVektor p1 = TurnVektor(t, u1_), p2 = TurnVektor(t, u2_);
    const Extended det = p1.x * p2.y - p1.y * p2.x;
    // Whether the placed quarter runs counter-clockwise (1) or clockwise (-1) in the side's plane.
    // Each negative radius, a left-handed pair of axes and the exchange of the axes reverse it
    // once.
    sense_ = s1_ * s2_ * (det < 0 ? -1 : 1) * (swapped_ ? -1 : 1);
    tolerance_ = e.Resolution();
}

// With radii -50 and 100 the axes are exchanged, so the local point (100, 0) becomes the centre
// plus 100 times the second direction, and (0, 50) the centre minus 50 times the first.
TVektor TEllipseQuarter::Map(const TVektor& local) const {
    const Extended x = swapped_ ? local.y : local.x, y = swapped_ ? local.x : local.y;
    return centre_ + (s1_ * x) * u1_ + (s2_ * y) * u2_;
}

// Hands out the pieces in order from the end of the longer half-axis to that of the shorter.
// Points are placed, but radius and sweep stay as in the local frame: a mirrored placement does
// not turn the sweep's sign, which is why TNcWriter works it out anew from the placed points.
void TEllipseQuarter::ForEachPiece(const std::function<void(const TEllipsePiece&)>& proc) const {
    if (b_ < kEllipseMinAxis) return;
    const auto placed = [&](const TEllipsePiece& local) {
        proc({local.Arc, local.Arc ? Map(local.Centre) : TVektor{}, Map(local.Start), Map(local.End), local.Radius,
              local.Sweep});
    };
    // Half-axes this close are treated as a circle: one arc of 90 degrees, with no fit.
    if (a_ - b_ < kEllipseMinAxis) {
        proc({true, centre_, Map(Vektor(a_, 0, 0)), Map(Vektor(0, b_, 0)), a_, Pi05});
        return;
    }
    for (const TEllipsePiece& piece : FitEllipseQuarter(a_, b_, tolerance_)) placed(piece);
}

// The NC records of the quarter: arcs turn the way their placed ends do
// around their placed centre, seen in the side's plane.
class TItemEllipse::TNcWriter {
public:
    TNcWriter(TItemEllipse& e, INcDrawTarget& nc, Extended depth) : e_(e), nc_(nc), depth_(depth), turn_(GetTurnAxis(e.Side)) {}

    void Put(const TEllipsePiece& piece) {
        if (!piece.Arc)
            Line(piece.Start, piece.End);
        else
            Arc(piece.Centre, piece.Start, GetDeltaArc(Plane(piece.Start), Plane(piece.End), Plane(piece.Centre)),
                piece.Radius);
    }

private:
    TVektor Plane(const TVektor& p) const { return TurnVektor(turn_, p); }

    void Arc(const TVektor& centre, const TVektor& start, Extended sweep, Extended radius) {
        if (std::fabs(radius) < kMinLength) return;
        // The record names the ellipse itself; the piece goes in the sub-index.
        TxParRec rec = ItemRecord(e_, rtArc, e_.Side);
        // The number is taken after the radius test, so an arc left out does not leave a gap in
        // the sub-indices. Lines and arcs share the counter.
        rec.SubIndex = piece_++;
        rec.P1 = e_.ProjToSide(e_.Side, centre);
        rec.P2 = e_.ProjToSide(e_.Side, start);
        rec.Depth = rec.DepthEnd = static_cast<double>(depth_);
        rec.Radius = static_cast<double>(radius);
        rec.Angle = static_cast<double>(sweep);
        rec.Feed = e_.Feed()->GetValue();
        nc_.Put(rec);
    }

    void Line(const TVektor& p, const TVektor& r) {
        TxParRec rec = ItemRecord(e_, rtLine, e_.Side);
        rec.SubIndex = piece_++;
        const TVektor pp = e_.ProjToSide(e_.Side, p), rp = e_.ProjToSide(e_.Side, r);
        rec.P1 = pp;
        rec.P2 = rp;
        rec.Depth = static_cast<double>(Abstand3(r, rp));
        rec.DepthEnd = static_cast<double>(Abstand3(p, pp));
        rec.Feed = e_.Feed()->GetValue();
        nc_.Put(rec);
    }

    TItemEllipse& e_;
    INcDrawTarget& nc_;
    Extended depth_;
    int32_t turn_ = 0;
    int32_t piece_ = 0;
};

void TItemEllipse::Draw(const TDrawTarget& target) {
    const Extended r1 = radius1_->GetValue(), r2 = radius2_->GetValue();
    if (std::fabs(r1) < kEllipseMinAxis || std::fabs(r2) < kEllipseMinAxis) return;
    if (target.Kontur() || target.Dxf()) return;
    const TVektor pc = GetRefPoint(pCenter_);
    if (INcDrawTarget* nc = target.NcGen()) {
        // The NC takes the groups' turn at the placed centre.
        const TEllipseQuarter quarter(*this, DoTransformation(pc));
        TNcWriter writer(*this, *nc, quarter.Depth());
        quarter.ForEachPiece([&](const TEllipsePiece& piece) { writer.Put(piece); });
        return;
    }
    const bool hidden = !(Side == 0 || Side == 2 || Side == 3);
    if (hidden && !SystemRec.Transparent) return;
    const TVektor c = DoTransformation(pc);
    const TVektor q = ProjToSide(Side, c);
    TVektor u1, u2;
    PlacedAxes(pc, u1, u2);
    // The signed radii are applied here, so a negative one points its axis the other way.
    const TVektor v1 = MultVektor(r1, u1), v2 = MultVektor(r2, u2);
    const TVektor a1 = c + v1, a2 = c + v2;
    // The pen width 0: the ellipse is drawn solid on a hidden side too.
    DrawToRealWorld(target,
                    std::make_unique<TDispEllArc>(Side, v1, v2, q, ProjToSide(Side, a1), ProjToSide(Side, a2), c, a1,
                                                  a2, 0, 0, Colors.FraesLinie),
                    1);
}

void TItemEllipse::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemKonturElement::LoadFromIniPrim(ini, section);
    pCenter_->ReadIni(ini, section, "Ref");
    radius1_->ReadIni(ini, section, "Radius1");
    radius2_->ReadIni(ini, section, "Radius2");
    // Both keys are read into the same value, Deg second so that it has the last word. Saving
    // writes Deg alone.
    drehung_->ReadIni(ini, section, "Grad");
    drehung_->ReadIni(ini, section, "Deg");
    SetClock(ini.ReadBool(section, "Clockwise", false));
}

void TItemEllipse::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemKonturElement::SaveToIniPrim(ini, section);
    pCenter_->WriteIni(ini, section, "Ref");
    radius1_->WriteIni(ini, section, "Radius1");
    radius2_->WriteIni(ini, section, "Radius2");
    drehung_->WriteIni(ini, section, "Deg");
    ini.WriteBool(section, "Clockwise", clock_);
}

void TItemEllipse::InternalStore(TStream& s) {
    TItemKonturElement::InternalStore(s);
    pCenter_->Store(s);
    radius1_->Store(s);
    radius2_->Store(s);
    drehung_->Store(s);
    WriteVektor(s, Base1);
    WriteVektor(s, Base2);
    s.WriteByte(clock_ ? 1 : 0);
}

void TItemEllipse::InternalLoad(TStream& s) {
    TItemKonturElement::InternalLoad(s);
    pCenter_->Load(s);
    radius1_->Load(s);
    radius2_->Load(s);
    drehung_->Load(s);
    Base1 = ReadVektor(s);
    Base2 = ReadVektor(s);
    // Set directly and not through SetClock, so that loading does not report a change.
    clock_ = s.ReadBool();
}

// Has to run before the registry can supply these three classes. They share the number 0, so the
// number does not tell them apart.
void RegisterTypeCnt2Classes() {
    ItemRegistry->RegisterItem(0, TItemPolyline::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemCornice::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemEllipse::StaticItemClass());
}

}  // namespace kv
