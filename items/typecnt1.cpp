/*
 * Provides the arc element of a contour and four interchangeable ways of describing its geometry:
 * ends with radius, centre with start and angle, centre with radius and two angles, and three
 * points. TItemArc holds one definition at a time and asks it through GetTransferData for centre,
 * ends, radius, signed sweep and depths, from which the drawing, the contour element and the NC
 * record are built. The definition in turn reaches back to its item for the side, the depths and
 * the transformation. A negative sweep runs clockwise; the first three kinds take that sign from
 * the clock flag, the three-point kind takes it from its points. A change of kind normally builds
 * the new definition from the old one's transfer data.
 */
#include "items/typecnt1.h"

#include <cmath>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// An arc shorter than this (radius times sweep) draws nothing anywhere.
constexpr Extended kMinArcLength = 0.001L;
// A radius below this sends no NC record.
constexpr Extended kMinArcRadius = 0.001L;

// Codes 11 to 13 are mirrors; TArcBase::TurnAround treats every other code as a rotation.
bool IsMirror(int32_t code) { return code == 11 || code == 12 || code == 13; }

// The mirror exchanges the two sides of the arc's plane pair (the side's axes swap roles).
bool MirrorsPlane(int32_t code, int32_t side) {
    // Each code belongs to the two sides that share a depth axis in TItemArc::GetDepth. Code 13
    // answers true for sides 0 and 5, whose depth runs along Z, and false for the four others.
    switch (code) {
        case 11: return side == 2 || side == 4;
        case 12: return side == 1 || side == 3;
        case 13: return side == 0 || side == 5;
        default: return false;
    }
}

// The parent passed here is what ParentArc later finds. Callers check the number with ValidDefType
// beforehand, so the throw is only a last barrier.
std::unique_ptr<TArcBase> NewDef(int32_t type, TBaseObject* parent) {
    switch (type) {
        case 0: return std::make_unique<TArcDef0>(parent);
        case 1: return std::make_unique<TArcDef1>(parent);
        case 2: return std::make_unique<TArcDef2>(parent);
        case 3: return std::make_unique<TArcDef3>(parent);
        default: throw ERangeError(kRangeCheckError);
    }
}

bool ValidDefType(int32_t t) { return t >= 0 && t <= 3; }

}  // namespace

// No radius and no end are passed: the radius follows from the distance between centre and start,
// and the end from the signed sweep. The caller owns the result.
std::unique_ptr<TBogen> MakeSideBogen(int32_t side, const TVektor& centre, const TVektor& start, Extended sweep) {
    // The side goes in before the points, so the arc computes in its plane.
    auto b = std::make_unique<TBogen>();
    b->Color = clNone;
    b->PenStyle = psSolid;
    b->Side = side;
    b->PM = centre;
    b->SetP0(start);
    b->SetPhi(sweep);
    b->SaveOrg();
    return b;
}

// --- TArcBase ---------------------------------------------------------------------------------

TArcBase::TArcBase(TBaseObject* parent) : TChangingObject(parent) {
    version_ = cFileVersion;
    tiefe0_ = new TPosRef(this);
    tiefe0_->Axis = 3;
    tiefe1_ = new TPosRef(this);
    tiefe1_->Axis = 3;
    turns_ = new TExpInteger(this);
}

// The children are raw pointers created with this object as their parent; they are deleted by
// hand, in reverse order of creation.
TArcBase::~TArcBase() {
    delete turns_;
    delete tiefe1_;
    delete tiefe0_;
}

// Setting the value that is already there reports no change. InternalLoad and AdaptFrom write
// clock_ directly and so bypass this notification.
void TArcBase::SetClock(bool flag) {
    if (flag == clock_) return;
    clock_ = flag;
    Changed();
}

// Null when the definition does not hang under an arc item. The helpers below then fall back to
// side 0, untransformed points and zero depths, and draw nothing.
TItemArc* TArcBase::ParentArc() const { return dynamic_cast<TItemArc*>(TBaseObject::GetParent()); }

int32_t TArcBase::Side() const {
    TItemArc* a = ParentArc();
    return a ? a->Side : 0;
}

// TItemArc::FindMaxVersion asks for this number, so that the item is stored in a version high
// enough for its definition.
int32_t TArcBase::VersionToStore() {
    int32_t v = 0;
    DoGetVersionStore(v);
    return v;
}

void TArcBase::DoGetVersionStore(int32_t& version) { version = MinVersionStore; }

// Turns an absolute point into the frame in which the side's plane is the XY plane, so the same
// planar arc formulas serve all sides. FromPlane turns back with the negated code; results must go
// through it before they leave the definition.
TVektor TArcBase::ToPlane(const TVektor& p) const { return TurnVektor(GetTurnAxis(Side()), p); }
TVektor TArcBase::FromPlane(const TVektor& p) const { return TurnVektor(-GetTurnAxis(Side()), p); }

// The item resolves the point when there is one, otherwise the reference's own value counts. The
// group transformation is not part of the result; DoTransformation adds it separately.
TVektor TArcBase::GetRefPoint(TPointRef* ref) {
    TItemArc* a = ParentArc();
    return a ? a->GetRefPoint(ref) : ref->GetRef();
}

TVektor TArcBase::DoTransformation(const TVektor& p) {
    TItemArc* a = ParentArc();
    return a ? a->DoTransformation(p) : p;
}

// Takes over the primitive. Without a parent item it is simply destroyed on return.
void TArcBase::DrawDispItem(const TDrawTarget& target, std::unique_ptr<TDispItem> primitive, int32_t subIndex) {
    if (TItemArc* a = ParentArc()) a->DrawToRealWorld(target, std::move(primitive), subIndex);
}

// The number tells the pick points of one definition apart. The point is expected untransformed,
// because the transformation is applied here.
void TArcBase::PickAtPoint(const TDrawTarget& target, const TVektor& p, int32_t number) {
    DrawDispItem(target, std::make_unique<TDispPick>(0, DoTransformation(p), number), 0);
}

void TArcBase::PickAt(const TDrawTarget& target, TPointRef* ref, int32_t number) {
    PickAtPoint(target, GetRefPoint(ref), number);
}

// Changes the reference types of X and Y only, each with the limits of its own axis; Z is left as
// it is.
void TArcBase::AdjustReftypeTo(TPointRef* ref, int32_t kx, int32_t ky) {
    Bracket b(ref);
    ref->PosX()->ChangeRefType(kx, GetMin(1), GetMax(1));
    ref->PosY()->ChangeRefType(ky, GetMin(2), GetMax(2));
}

void TArcBase::AdjustReftypeToPoint(TPointRef* ref, TPointRef* model) {
    AdjustReftypeTo(ref, model->PosX()->RefType(), model->PosY()->RefType());
}

// The overrides call this first. It supplies both depths and zeroes the geometry, so an override
// that finds no arc can leave the sweep at 0.
void TArcBase::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    centre = start = end = TVektor{};
    radius = sweep = 0;
    TItemArc* a = ParentArc();
    depth0 = a ? a->GetDepth(tiefe0_) : 0;
    depth1 = a ? a->GetDepth(tiefe1_) : 0;
}

// The sweep is computed afresh from the current fields at each call, so comparing a value taken
// before an edit with one taken after it shows what the edit did.
Extended TArcBase::SweepNow() {
    TVektor c, s, e;
    Extended sweep;
    TransferNow(c, s, e, sweep);
    return sweep;
}

void TArcBase::TransferNow(TVektor& centre, TVektor& start, TVektor& end, Extended& sweep) {
    Extended r, d0, d1;
    GetTransferData(centre, start, end, r, sweep, d0, d1);
}

// Gives the points the end depth as their Z; the start depth tiefe0_ plays no part. Null entries
// are skipped.
void TArcBase::CopyDepthTo(std::initializer_list<TPointRef*> points) {
    for (TPointRef* p : points)
        if (p) p->PosZ()->Assign(tiefe1_);
}

// Serves a definition that stores no start point: the start is computed, written into ref and then
// given fitting reference types. Definitions with a start point of their own override this with a
// plain copy, which keeps its references intact.
void TArcBase::SetPStart(TPointRef* ref) {
    Bracket b(ref);
    TVektor c, s, e;
    Extended sweep;
    TransferNow(c, s, e, sweep);
    ref->SetRef(s);
    GetBestStart(ref);
}

// The counterpart for the end, needed wherever the end is only a result, as with centre, start and
// angle.
void TArcBase::SetPEnd(TPointRef* ref) {
    Bracket b(ref);
    TVektor c, s, e;
    Extended sweep;
    TransferNow(c, s, e, sweep);
    ref->SetRef(e);
    GetBestEnd(ref);
}

// A rotation turns the two base vectors along with the arc. A mirror leaves their directions alone
// but reverses the running sense, and exchanges the two vectors if it acts within the arc's plane.
// On side 0, code 13 therefore swaps them while code 11 only flips the clock flag.
void TArcBase::TurnAround(int32_t code) {
    Bracket b(this);
    if (!IsMirror(code)) {
        Base1 = TurnVektor(code, Base1);
        Base2 = TurnVektor(code, Base2);
        return;
    }
    SetClock(!clock_);
    if (MirrorsPlane(code, Side())) std::swap(Base1, Base2);
}

void TArcBase::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    SetClock(ini.ReadBool(section, "Clockwise", false));
    tiefe1_->ReadIni(ini, section, "Depth");
    // The ini section knows a single depth, so the start takes the same value as the end.
    tiefe0_->Assign(tiefe1_);
    turns_->ReadIni(ini, section, "Turns");
}

// Only the end depth is written, under the one key that LoadFromIniPrim reads for both ends.
void TArcBase::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    ini.WriteBool(section, "Clockwise", clock_);
    tiefe1_->WriteIni(ini, section, "Depth");
    turns_->WriteIni(ini, section, "Turns");
}

void TArcBase::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    // The version fixes the layout, which InternalLoad must follow field by field. Version 0 has
    // no base vectors, versions 1 to 45 have them, and above 45 the start depth and the turns are
    // added before the clock byte.
    const int32_t v = storeVersion_;
    if (v > 0) {
        WriteVektor(s, Base1);
        WriteVektor(s, Base2);
    }
    tiefe1_->Store(s);
    if (v > 45) {
        tiefe0_->Store(s);
        turns_->Store(s);
    }
    s.WriteByte(clock_ ? 1 : 0);
}

void TArcBase::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v > 0) {
        Base1 = ReadVektor(s);
        Base2 = ReadVektor(s);
    }
    tiefe1_->Load(s);
    if (v > 45) {
        tiefe0_->Load(s);
        turns_->Load(s);
    } else {
        // Streams up to version 45 carry one depth, which then counts for the start as well.
        tiefe0_->Assign(tiefe1_);
    }
    // Set directly and not through SetClock, so that loading does not report a change from here.
    clock_ = s.ReadBool();
}

// Builds a definition of another kind that describes the same arc. Fields common to all kinds are
// copied here, the geometry passes through the source's transfer data, and Adapt of the new kind
// turns that into its own fields. The source is not replaced; the caller owns the result.
std::unique_ptr<TArcBase> TArcBase::AdaptFrom(int32_t type, TArcBase* source) {
    std::unique_ptr<TArcBase> d = NewDef(type, source->ParentArc());
    Bracket b(d.get());
    d->turns_->Assign(source->turns_);
    d->tiefe0_->Assign(source->tiefe0_);
    d->tiefe1_->Assign(source->tiefe1_);
    d->clock_ = source->clock_;
    TVektor c, s, e;
    Extended r, a, d0, d1;
    source->GetTransferData(c, s, e, r, a, d0, d1);
    // A full circle whose sweep comes out a little under 2 pi is put back to one whole turn in its
    // own sense. Kind 0 is left out because its Adapt refuses full circles anyway.
    if (type != 0 && source->GetIsVollKreis() && std::fabs(a) < Pi2) a = SignIt(Pi2, a);
    d->Adapt(source, c, s, e, r, a);
    return d;
}

// --- TArcDef0: ends, radius and the large-arc flag ------------------------------------------

TArcDef0::TArcDef0(TBaseObject* parent) : TArcBase(parent) {
    pStart_ = new TPointRef(this);
    pEnd_ = new TPointRef(this);
    radius_ = new TExpDouble(this);
    large_ = new TExpBoolean(this);
}

TArcDef0::~TArcDef0() {
    delete large_;
    delete radius_;
    delete pEnd_;
    delete pStart_;
}

// Two points and a radius generally fit two circles; the large-arc flag chooses between them. If
// no centre is found, the sweep stays 0 from the base call and TItemArc::Draw shows nothing.
void TArcDef0::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    TArcBase::GetTransferData(centre, start, end, radius, sweep, depth0, depth1);
    const TVektor s = ToPlane(GetRefPoint(pStart_)), e = ToPlane(GetRefPoint(pEnd_));
    // The radius cannot be less than half the chord, or no circle would reach both ends. With ends
    // (0,0) and (10,0) and an entered radius of 3, 5 is used and the arc becomes a semicircle. The
    // entered value itself is not changed.
    const Extended r = MaxFloat(radius_->GetValue(), Abstand(s, e) * 0.5L);
    TVektor m1, m2, m;
    const int32_t n = KreisMittelpunkt(s, e, r, m1, m2);
    if (n >= 1) {
        m = m1;
        sweep = GetArc(s, e, m1, Clock());
        // The first centre is dropped if its arc lies on the wrong side of half a turn. For ends
        // 10 apart and a radius of about 7.07, one centre gives 90 degrees and the other 270;
        // without the large flag the 90 degree arc is taken.
        if (n == 2 && (std::fabs(sweep) > kPi) != large_->GetValue()) {
            m = m2;
            sweep = GetArc(s, e, m2, Clock());
        }
    }
    // Makes the sign agree with the clock flag, whatever the helper returned: negative for
    // clockwise, positive otherwise.
    if ((sweep < 0) != Clock()) sweep = -sweep;
    radius = r;
    centre = FromPlane(m);
    start = FromPlane(s);
    end = FromPlane(e);
}

void TArcDef0::Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended r,
                     Extended a) {
    // Start and end of a full circle coincide, so two ends and a radius could not tell where its
    // centre lies.
    if (source->GetIsVollKreis()) throw Exception(GetString("circle_not_possible"));
    pStart_->SetRef(s);
    pEnd_->SetRef(e);
    source->GetBestStart(pStart_);
    source->GetBestEnd(pEnd_);
    CopyDepthTo({pStart_, pEnd_});
    radius_->SetValue(static_cast<double>(r));
    // The sweep is split into two flags: minus 270 degrees gives a large arc that runs clockwise.
    large_->SetValue(std::fabs(a) > kPi);
    SetClock(a < 0);
}

// A new end depth is passed on to the Z of both points, which keeps the points and the depth field
// in step.
void TArcDef0::ChildChanged(TBaseObject* child) {
    TArcBase::ChildChanged(child);
    Bracket b(this);
    if (child == Tiefe1()) CopyDepthTo({pStart_, pEnd_});
}

// Only the end point moves; the radius field keeps its entered value. If the ends move further
// apart than twice that radius, GetTransferData works with half the chord.
void TArcDef0::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    const Extended before = SweepNow();
    pEnd_->SetRelPos(p);
    if (Sign(SweepNow()) != Sign(before)) SetClock(!Clock());
}

void TArcDef0::ChangeStart(const TVektor& p) {
    Bracket b(this);
    const Extended before = SweepNow();
    pStart_->SetRelPos(p);
    if (Sign(SweepNow()) != Sign(before)) SetClock(!Clock());
}

void TArcDef0::DrawDispPicks(const TDrawTarget& target) {
    PickAt(target, pStart_, 1);
    PickAt(target, pEnd_, 2);
}

// No centre is stored here, so its reference types are taken halfway between those of the ends.
// The division is whole-numbered: types 0 and 2 give 1, and so do 1 and 2.
void TArcDef0::GetBestCenter(TPointRef* ref) {
    AdjustReftypeTo(ref, (pStart_->PosX()->RefType() + pEnd_->PosX()->RefType()) / 2,
                    (pStart_->PosY()->RefType() + pEnd_->PosY()->RefType()) / 2);
}

void TArcDef0::SetPStart(TPointRef* ref) { ref->Assign(pStart_); }
void TArcDef0::SetPEnd(TPointRef* ref) { ref->Assign(pEnd_); }

// The two points exchange contents while the pointers stay, so streams and ini keys keep their
// order. Radius and large flag hold for the reversed arc too.
void TArcDef0::Swap() {
    TArcBase::Swap();
    pStart_->SwapWith(pEnd_);
}

void TArcDef0::TurnAround(int32_t code) {
    Bracket b(this);
    TArcBase::TurnAround(code);
    TurnPoint(code, pStart_);
    TurnPoint(code, pEnd_);
}

void TArcDef0::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TArcBase::LoadFromIniPrim(ini, section);
    pStart_->ReadIni(ini, section, "P0");
    pEnd_->ReadIni(ini, section, "P1");
    radius_->ReadIni(ini, section, "Radius");
    large_->SetValue(ini.ReadBool(section, "Large", false));
}

void TArcDef0::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TArcBase::SaveToIniPrim(ini, section);
    pStart_->WriteIni(ini, section, "P0");
    pEnd_->WriteIni(ini, section, "P1");
    radius_->WriteIni(ini, section, "Radius");
    ini.WriteBool(section, "Large", large_->GetValue());
}

void TArcDef0::InternalStore(TStream& s) {
    TArcBase::InternalStore(s);
    pStart_->Store(s);
    pEnd_->Store(s);
    radius_->Store(s);
    // Up to version 45 the flag is stored as a bare value instead of the whole expression.
    // InternalLoad chooses by the same limit.
    if (storeVersion_ > 45) large_->Store(s);
    else large_->StoreValue(s);
}

void TArcDef0::InternalLoad(TStream& s) {
    TArcBase::InternalLoad(s);
    pStart_->Load(s);
    pEnd_->Load(s);
    radius_->Load(s);
    if (loadVersion_ > 45) large_->Load(s);
    else large_->LoadValue(s);
}

// --- TArcDef1: centre, start and angle ----------------------------------------------------------

TArcDef1::TArcDef1(TBaseObject* parent) : TArcBase(parent) {
    pCenter_ = new TPointRef(this);
    pStart_ = new TPointRef(this);
    grad_ = new TExpDouble(this);
}

TArcDef1::~TArcDef1() {
    delete grad_;
    delete pStart_;
    delete pCenter_;
}

// The sign of the angle does not matter; 360 degrees or more, either way, counts as a full circle.
bool TArcDef1::GetIsVollKreis() { return std::fabs(grad_->GetValue()) >= 360; }

// Radius and end are results: the radius is the distance from centre to start, and the end is the
// start turned about the centre. Centre (0,0), start (10,0) and 90 degrees give radius 10 and end
// (0,10) on side 0, or (0,-10) with the clock flag set.
void TArcDef1::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    TArcBase::GetTransferData(centre, start, end, radius, sweep, depth0, depth1);
    const TVektor m = ToPlane(GetRefPoint(pCenter_)), s = ToPlane(GetRefPoint(pStart_));
    radius = Abstand(m, s);
    sweep = grad_->GetValue() * GradPi;
    // Only the clock flag decides the sense, so an entered angle of minus 90 without the flag
    // still runs plus 90.
    if ((sweep < 0) != Clock()) sweep = -sweep;
    centre = FromPlane(m);
    start = FromPlane(s);
    end = FromPlane(DrehVektor(sweep, s, m));
}

void TArcDef1::Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor&, Extended, Extended a) {
    pCenter_->SetRef(c);
    pStart_->SetRef(s);
    source->GetBestCenter(pCenter_);
    source->GetBestStart(pStart_);
    CopyDepthTo({pStart_, pCenter_});
    // The angle is stored without a sign because the clock flag carries the sense: a sweep of
    // minus pi/2 becomes 90 degrees, clockwise.
    grad_->SetValue(static_cast<double>(std::fabs(a) * PiGrad));
    SetClock(a < 0);
}

void TArcDef1::ChildChanged(TBaseObject* child) {
    TArcBase::ChildChanged(child);
    Bracket b(this);
    if (child == Tiefe1()) CopyDepthTo({pStart_, pCenter_});
}

void TArcDef1::KeepSense(Extended before) {
    const Extended now = SweepNow();
    if (Sign(now) == Sign(before)) return;
    grad_->SetValue(static_cast<double>(std::fabs(ComplementAngle(now)) * PiGrad));
    SetClock(!Clock());
}

// Only the angle changes. The radius still comes from centre and start, so p gives a direction and
// the end need not land on it: with centre (0,0), start (10,0) and p (0,20), an anticlockwise arc
// on side 0 ends at (0,10).
void TArcDef1::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    const Extended before = SweepNow();
    grad_->SetValue(
        static_cast<double>(std::fabs(GetArc(GetRefPoint(pStart_), p, GetRefPoint(pCenter_), Clock())) * PiGrad));
    KeepSense(before);
}

void TArcDef1::ChangeStart(const TVektor& p) {
    Bracket b(this);
    TVektor c, s, e;
    Extended before;
    // The old end has to be fetched before the start moves, since it is computed from the start.
    // The new angle then leads from p to the direction of that old end; the radius changes with
    // the new start.
    TransferNow(c, s, e, before);
    pStart_->SetRelPos(p);
    grad_->SetValue(static_cast<double>(std::fabs(GetArc(p, e, GetRefPoint(pCenter_), Clock())) * PiGrad));
    KeepSense(before);
}

void TArcDef1::DrawDispPicks(const TDrawTarget& target) {
    PickAt(target, pCenter_, 1);
    PickAt(target, pStart_, 2);
    // The end is not a field of this definition, so it is taken from the item, which recomputes it
    // on request. Without an item there is no third pick point.
    if (TItemArc* a = ParentArc()) PickAt(target, a->GetPEnd(), 3);
}

void TArcDef1::SetPStart(TPointRef* ref) { ref->Assign(pStart_); }

void TArcDef1::Swap() {
    Bracket b(this);
    // The computed end becomes the new start. This must come before the flag is flipped, because
    // the end depends on the sense. An anticlockwise 90 degrees from (10,0) about the origin turns
    // into a clockwise 90 degrees from (0,10); the angle itself stays.
    if (TItemArc* a = ParentArc()) pStart_->Assign(a->GetPEnd());
    SetClock(!Clock());
}

void TArcDef1::TurnAround(int32_t code) {
    Bracket b(this);
    TArcBase::TurnAround(code);
    TurnPoint(code, pStart_);
    TurnPoint(code, pCenter_);
}

void TArcDef1::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TArcBase::LoadFromIniPrim(ini, section);
    pCenter_->ReadIni(ini, section, "PM");
    pStart_->ReadIni(ini, section, "P0");
    grad_->ReadIni(ini, section, "Grad");
    // The angle is accepted under two keys. Deg is read last and is the one that SaveToIniPrim
    // writes.
    grad_->ReadIni(ini, section, "Deg");
}

void TArcDef1::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TArcBase::SaveToIniPrim(ini, section);
    pCenter_->WriteIni(ini, section, "PM");
    pStart_->WriteIni(ini, section, "P0");
    grad_->WriteIni(ini, section, "Deg");
}

void TArcDef1::InternalStore(TStream& s) {
    TArcBase::InternalStore(s);
    pCenter_->Store(s);
    pStart_->Store(s);
    grad_->Store(s);
}

void TArcDef1::InternalLoad(TStream& s) {
    TArcBase::InternalLoad(s);
    pCenter_->Load(s);
    pStart_->Load(s);
    grad_->Load(s);
}

// --- TArcDef2: centre, radius and two angles ---------------------------------------------------

TArcDef2::TArcDef2(TBaseObject* parent) : TArcBase(parent) {
    pCenter_ = new TPointRef(this);
    radius_ = new TExpDouble(this);
    grad0_ = new TExpDouble(this);
    grad1_ = new TExpDouble(this);
}

TArcDef2::~TArcDef2() {
    delete grad1_;
    delete grad0_;
    delete radius_;
    delete pCenter_;
}

// Works from the direction vectors Grad0V and Grad1V, not from the angle fields, because vectors
// can be turned into the side's plane. Whoever changes an angle must therefore see to it that its
// vector follows.
void TArcDef2::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    TArcBase::GetTransferData(centre, start, end, radius, sweep, depth0, depth1);
    const int32_t c = GetTurnAxis(Side());
    const TVektor m = ToPlane(GetRefPoint(pCenter_));
    const Extended a0 = VektorToGrad(TurnVektor(c, Grad0V)) * GradPi;
    const Extended a1 = VektorToGrad(TurnVektor(c, Grad1V)) * GradPi;
    radius = radius_->GetValue();
    sweep = a1 - a0;
    // If the plain difference runs against the clock flag, a full turn is added or taken off. From
    // 350 to 10 degrees anticlockwise, minus 340 becomes 20; from 0 to 90 clockwise, 90 becomes
    // minus 270.
    if ((sweep < 0) != Clock()) sweep = sweep >= 0 ? sweep - Pi2 : sweep + Pi2;
    centre = FromPlane(m);
    start = FromPlane(AddPolar(m, radius, a0));
    end = FromPlane(AddPolar(m, radius, a1));
}

void TArcDef2::Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor&, Extended r, Extended a) {
    pCenter_->SetRef(c);
    CopyDepthTo({pCenter_});
    source->GetBestCenter(pCenter_);
    radius_->SetValue(static_cast<double>(r));
    const Extended g0 = GetAngle(c, s) * PiGrad;
    grad0_->SetValue(static_cast<double>(g0));
    // The end angle may pass 360: a start at 300 with a sweep of 90 gives 390. The direction
    // vector made from it points to 30 degrees, and GetTransferData arrives at a sweep of 90
    // again.
    grad1_->SetValue(static_cast<double>(g0 + a * PiGrad));
    Grad0V = GradToVektor(grad0_->GetValue());
    Grad1V = GradToVektor(grad1_->GetValue());
    SetClock(a < 0);
}

void TArcDef2::ChildChanged(TBaseObject* child) {
    TArcBase::ChildChanged(child);
    Bracket b(this);
    if (child == Tiefe1()) CopyDepthTo({pCenter_});
    // Keeps the direction vectors in step with edited angles; without this, GetTransferData would
    // go on using the old directions.
    if (child == grad0_) Grad0V = GradToVektor(grad0_->GetValue());
    if (child == grad1_) Grad1V = GradToVektor(grad1_->GetValue());
}

void TArcDef2::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    // The sense is judged on the plain angle difference: the sweep itself
    // always has the sign Clock gives it.
    const Extended before = grad1_->GetValue() - grad0_->GetValue();
    // Only the direction from the centre to p counts, the radius stays. With the start at 90 and
    // the end moved from 120 to 60, the difference goes from 30 to minus 30, so the clock flag is
    // flipped and the arc stays the short one.
    grad1_->SetValue(static_cast<double>(GetAngle(GetRefPoint(pCenter_), p) * PiGrad));
    if (Sign(grad1_->GetValue() - grad0_->GetValue()) != Sign(before)) SetClock(!Clock());
}

void TArcDef2::ChangeStart(const TVektor& p) {
    Bracket b(this);
    const Extended before = grad1_->GetValue() - grad0_->GetValue();
    // Same rule as in ChangeEnd, here with the start angle moving and the end angle fixed.
    grad0_->SetValue(static_cast<double>(GetAngle(GetRefPoint(pCenter_), p) * PiGrad));
    if (Sign(grad1_->GetValue() - grad0_->GetValue()) != Sign(before)) SetClock(!Clock());
}

// Only the centre is stored as a point; both ends are results and come from the item, which
// refreshes them on request.
void TArcDef2::DrawDispPicks(const TDrawTarget& target) {
    PickAt(target, pCenter_, 1);
    if (TItemArc* a = ParentArc()) {
        PickAt(target, a->GetPStart(), 2);
        PickAt(target, a->GetPEnd(), 3);
    }
}

// Reversing means exchanging the angles and the sense: 0 to 90 anticlockwise becomes 90 to 0
// clockwise. It relies on the angles reporting their change to ChildChanged, which renews the
// direction vectors.
void TArcDef2::Swap() {
    Bracket b(this);
    SetClock(!Clock());
    grad0_->SwapWith(grad1_);
}

void TArcDef2::TurnAround(int32_t code) {
    Bracket b(this);
    TArcBase::TurnAround(code);
    TurnPoint(code, pCenter_);
    // The vectors are what gets turned; the angle fields are then read back from them. A mirror's
    // change of sense has already been handled by the base call.
    Grad0V = TurnVektor(code, Grad0V);
    Grad1V = TurnVektor(code, Grad1V);
    grad0_->SetValue(static_cast<double>(VektorToGrad(Grad0V)));
    grad1_->SetValue(static_cast<double>(VektorToGrad(Grad1V)));
}

void TArcDef2::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TArcBase::LoadFromIniPrim(ini, section);
    pCenter_->ReadIni(ini, section, "PM");
    radius_->ReadIni(ini, section, "Radius");
    grad0_->ReadIni(ini, section, "Grad0");
    // Each angle is accepted under an older-style Grad key and a Deg key; Deg is read last, and
    // only Deg is written.
    grad0_->ReadIni(ini, section, "Deg0");
    grad1_->ReadIni(ini, section, "Grad1");
    grad1_->ReadIni(ini, section, "Deg1");
}

void TArcDef2::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TArcBase::SaveToIniPrim(ini, section);
    pCenter_->WriteIni(ini, section, "PM");
    radius_->WriteIni(ini, section, "Radius");
    grad0_->WriteIni(ini, section, "Deg0");
    grad1_->WriteIni(ini, section, "Deg1");
}

void TArcDef2::InternalStore(TStream& s) {
    TArcBase::InternalStore(s);
    pCenter_->Store(s);
    radius_->Store(s);
    grad0_->Store(s);
    grad1_->Store(s);
    if (storeVersion_ > 45) {
        WriteVektor(s, Grad0V);
        WriteVektor(s, Grad1V);
    }
}

void TArcDef2::InternalLoad(TStream& s) {
    TArcBase::InternalLoad(s);
    pCenter_->Load(s);
    radius_->Load(s);
    grad0_->Load(s);
    grad1_->Load(s);
    // Above version 45 the vectors follow the angles in the stream and, being read last, have the
    // final word. Older streams hold the angles only.
    if (loadVersion_ > 45) {
        Grad0V = ReadVektor(s);
        Grad1V = ReadVektor(s);
    }
}

// --- TArcDef3: three points ------------------------------------------------------------------

TArcDef3::TArcDef3(TBaseObject* parent) : TArcBase(parent) {
    pStart_ = new TPointRef(this);
    pMid_ = new TPointRef(this);
    pEnd_ = new TPointRef(this);
}

TArcDef3::~TArcDef3() {
    delete pEnd_;
    delete pMid_;
    delete pStart_;
}

// The three points alone fix centre, radius, sweep and sense; the clock flag is not consulted
// here. Note that m is the middle point on the arc, while c is the centre.
void TArcDef3::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    TArcBase::GetTransferData(centre, start, end, radius, sweep, depth0, depth1);
    const TVektor s = ToPlane(GetRefPoint(pStart_)), m = ToPlane(GetRefPoint(pMid_)),
                  e = ToPlane(GetRefPoint(pEnd_));
    TVektor c;
    // If no circle passes through the points, the result is an arc without extent at the start
    // point. With radius and sweep 0, TItemArc::Draw leaves it out.
    if (!BogenDreiPunkte(s, m, e, c, radius, sweep)) {
        c = s;
        radius = 0;
        sweep = 0;
    }
    centre = FromPlane(c);
    start = FromPlane(s);
    end = FromPlane(e);
}

void TArcDef3::Adapt(TArcBase* source, const TVektor& c, const TVektor& s, const TVektor& e, Extended,
                     Extended a) {
    pStart_->SetRef(s);
    pEnd_->SetRef(e);
    // The middle point is the start turned about the centre by half the sweep: start (10,0) about
    // the origin with 90 degrees gives roughly (7.07,7.07).
    pMid_->SetRef(DrehVektor(a / 2, s, c));
    CopyDepthTo({pStart_, pMid_, pEnd_});
    source->GetBestStart(pStart_);
    source->GetBestEnd(pEnd_);
    source->GetBestCenter(pMid_);
    SetClock(a < 0);
}

void TArcDef3::ChildChanged(TBaseObject* child) {
    TArcBase::ChildChanged(child);
    Bracket b(this);
    if (child == Tiefe1()) CopyDepthTo({pStart_, pMid_, pEnd_});
}

// Moving an end can leave the middle point on the other part of the circle, which reverses the
// arc. The middle point is then moved to the complementary arc: if a positive sweep has become
// minus 270 degrees, the complement is 90 and the middle goes 45 degrees on from the start.
void TArcDef3::KeepSense(Extended before) {
    TVektor c, s, e;
    Extended now;
    TransferNow(c, s, e, now);
    if (Sign(now) == Sign(before)) return;
    pMid_->SetRelPos(DrehVektor(ComplementAngle(now) / 2, s, c));
}

void TArcDef3::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    // Must be read before the point moves; KeepSense compares against this old sense.
    const Extended before = SweepNow();
    pEnd_->SetRelPos(p);
    KeepSense(before);
}

void TArcDef3::ChangeStart(const TVektor& p) {
    Bracket b(this);
    const Extended before = SweepNow();
    pStart_->SetRelPos(p);
    KeepSense(before);
}

void TArcDef3::DrawDispPicks(const TDrawTarget& target) {
    PickAt(target, pStart_, 1);
    PickAt(target, pMid_, 2);
    PickAt(target, pEnd_, 3);
}

void TArcDef3::SetPStart(TPointRef* ref) { ref->Assign(pStart_); }
void TArcDef3::SetPEnd(TPointRef* ref) { ref->Assign(pEnd_); }

// The middle point lies on the arc in either direction, so it stays where it is.
void TArcDef3::Swap() {
    TArcBase::Swap();
    pStart_->SwapWith(pEnd_);
}

void TArcDef3::TurnAround(int32_t code) {
    Bracket b(this);
    TArcBase::TurnAround(code);
    TurnPoint(code, pStart_);
    TurnPoint(code, pMid_);
    TurnPoint(code, pEnd_);
}

void TArcDef3::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TArcBase::LoadFromIniPrim(ini, section);
    pStart_->ReadIni(ini, section, "P0");
    // P1 is the middle point here and P2 the end, unlike the two-ends definition, where P1 is the
    // end.
    pMid_->ReadIni(ini, section, "P1");
    pEnd_->ReadIni(ini, section, "P2");
}

void TArcDef3::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TArcBase::SaveToIniPrim(ini, section);
    pStart_->WriteIni(ini, section, "P0");
    pMid_->WriteIni(ini, section, "P1");
    pEnd_->WriteIni(ini, section, "P2");
}

void TArcDef3::InternalStore(TStream& s) {
    TArcBase::InternalStore(s);
    pStart_->Store(s);
    pMid_->Store(s);
    pEnd_->Store(s);
}

void TArcDef3::InternalLoad(TStream& s) {
    TArcBase::InternalLoad(s);
    pStart_->Load(s);
    pMid_->Load(s);
    pEnd_->Load(s);
}

// --- TItemArc ---------------------------------------------------------------------------------

TItemArc::TItemArc(TBaseObject* parent) : TItemKonturArc(parent) {
    // The ends are refreshed from the definition on every request; they tell nobody.
    P0()->OnChange = nullptr;
    P1()->OnChange = nullptr;
    arcDef_ = std::make_unique<TArcDef0>(this);
}

// The definition goes first, while the item it has as its parent is still whole.
TItemArc::~TItemArc() { arcDef_.reset(); }

// The type number and the object must change together: the SetData methods cast arcDef_ statically
// on the strength of defType_. The old definition is destroyed here, so pointers into it are dead
// afterwards.
void TItemArc::ReplaceDef(std::unique_ptr<TArcBase> def, int32_t type) {
    Bracket b(this);
    defType_ = type;
    arcDef_ = std::move(def);
}

// The type can stay as it was, since ConvertDeftype refuses full circles and unknown numbers. A
// caller that depends on the new type has to check defType_, as UseDefType does.
void TItemArc::SetDefType(int32_t t) {
    if (t == defType_) return;
    ConvertDeftype(t);
    Changed();
}

void TItemArc::ConvertDeftype(int32_t t) {
    // Only 0..3 name a definition; another type keeps the one there is.
    if (t == defType_ || !ValidDefType(t) || IsVollKreis()) return;
    // The new definition is finished before the old one is given up, so an exception from Adapt
    // leaves the item with its previous definition.
    ReplaceDef(TArcBase::AdaptFrom(t, arcDef_.get()), t);
}

// Depth is measured along the axis at right angles to the side and from the item's own zero: Z for
// sides 0 and 5, X for 1 and 3, Y for 2 and 4. Another side number gives 0.
Extended TItemArc::GetDepth(TPosRef* ref) {
    switch (Side) {
        case 0:
        case 5: return GetRefPosZ(ref) - GetZ0();
        case 1:
        case 3: return GetRefPosX(ref) - GetX0();
        case 2:
        case 4: return GetRefPosY(ref) - GetY0();
        default: return 0;
    }
}

void TItemArc::UseDefType(int32_t t) {
    if (!ValidDefType(t)) throw EReadError("Invalid arc definition type " + IntToStr(t));
    SetDefType(t);
    // If the conversion was refused, as for a full circle, a fresh definition of the wanted type
    // is put in. Its geometry does not describe the old arc, so callers must fill in the data
    // afterwards.
    if (defType_ != t) ReplaceDef(NewDef(t, this), t);
}

void TItemArc::SetData0(const TVektor& start, const TVektor& end, Extended radius, bool large, bool clockwise) {
    Bracket b(this);
    // Has to come before the cast, which is valid only once a definition of this type is in place.
    // The other SetData methods depend on the same order.
    UseDefType(0);
    auto* d = static_cast<TArcDef0*>(arcDef_.get());
    d->PStart()->SetRef(start);
    d->PEnd()->SetRef(end);
    d->Radius()->SetValue(static_cast<double>(radius));
    d->Large()->SetValue(large);
    d->SetClock(clockwise);
}

void TItemArc::SetData1(const TVektor& start, const TVektor& centre, Extended degrees, bool clockwise) {
    Bracket b(this);
    UseDefType(1);
    auto* d = static_cast<TArcDef1*>(arcDef_.get());
    d->PStart()->SetRef(start);
    d->PCenter()->SetRef(centre);
    d->Grad()->SetValue(static_cast<double>(degrees));
    d->SetClock(clockwise);
}

// The angles are in degrees. The direction vectors used for the geometry are not set here; they
// follow when the angle fields report to ChildChanged.
void TItemArc::SetData2(const TVektor& centre, Extended radius, Extended startDeg, Extended endDeg, bool clockwise) {
    Bracket b(this);
    UseDefType(2);
    auto* d = static_cast<TArcDef2*>(arcDef_.get());
    d->PCenter()->SetRef(centre);
    d->Radius()->SetValue(static_cast<double>(radius));
    d->Grad0()->SetValue(static_cast<double>(startDeg));
    d->Grad1()->SetValue(static_cast<double>(endDeg));
    d->SetClock(clockwise);
}

// No sense is passed, because the order of the three points already determines it.
void TItemArc::SetData3(const TVektor& start, const TVektor& middle, const TVektor& end) {
    Bracket b(this);
    UseDefType(3);
    auto* d = static_cast<TArcDef3*>(arcDef_.get());
    d->PStart()->SetRef(start);
    d->PMid()->SetRef(middle);
    d->PEnd()->SetRef(end);
}

void TItemArc::GetTransferData(TVektor& centre, TVektor& start, TVektor& end, Extended& radius, Extended& sweep,
                               Extended& depth0, Extended& depth1) {
    arcDef_->GetTransferData(centre, start, end, radius, sweep, depth0, depth1);
}

// P0 is only a copy that is refreshed at each call. Values written straight into it are lost
// again; to move the start, go through ChangeStart.
TPointRef* TItemArc::GetPStart() {
    arcDef_->SetPStart(P0());
    return P0();
}

TPointRef* TItemArc::GetPEnd() {
    arcDef_->SetPEnd(P1());
    return P1();
}

std::unique_ptr<TElement> TItemArc::GetKonturElement() {
    TVektor c, s, e;
    Extended r, a, d0, d1;
    GetTransferData(c, s, e, r, a, d0, d1);
    return MakeSideBogen(Side, c, s, a);
}

// The offset is tried on a separate geometric element, so a failure leaves the item untouched. On
// success the arc is always rewritten as centre, start and angle, whatever its definition was; a
// Phi of minus pi/2 becomes 90 degrees, clockwise.
bool TItemArc::MakeParallel(Extended distance) {
    std::unique_ptr<TElement> e = GetKonturElement();
    auto* b = dynamic_cast<TBogen*>(e.get());
    if (!b || !b->Parallele(distance)) return false;
    SetData1(b->P0, b->PM, std::fabs(b->Phi) * PiGrad, b->Phi < 0);
    return true;
}

void TItemArc::ChangeStart(const TVektor& p) {
    Bracket b(this);
    TItemKonturArc::ChangeStart(p);
    // The definition holds untransformed points, so the group transformation is taken off p first.
    arcDef_->ChangeStart(DoInversTransformation(p));
}

void TItemArc::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    TItemKonturArc::ChangeEnd(p);
    arcDef_->ChangeEnd(DoInversTransformation(p));
}

void TItemArc::Swap() {
    TItemKonturArc::Swap();
    arcDef_->Swap();
}

void TItemArc::TurnAround(int32_t code) {
    Bracket b(this);
    TItemKonturArc::TurnAround(code);
    arcDef_->TurnAround(code);
}

void TItemArc::FindMaxVersion(int32_t& version) {
    TItemKonturArc::FindMaxVersion(version);
    // The definition may need a higher version than the item itself; the larger one wins.
    version = std::max(version, arcDef_->VersionToStore());
}

void TItemArc::AcceptItemVisitor(IVisitor* visitor) {
    // A visitor that does not know arcs is offered the item again as its more general base class.
    if (!VisitAs<IItemArcVisitor>(visitor, this)) TItemKonturArc::AcceptItemVisitor(visitor);
}

void TItemArc::Draw(const TDrawTarget& target) {
    TVektor c, s, e;
    Extended r, a, d0, d1;
    GetTransferData(c, s, e, r, a, d0, d1);
    // Also catches the zero sweep that a definition returns when its data give no arc.
    if (std::fabs(r * a) < kMinArcLength) return;
    const int32_t turns = arcDef_->Turns()->GetValue();
    c = ProjToSide(Side, c);
    s = ProjToSide(Side, s);
    e = ProjToSide(Side, e);
    // The ends of the two half axes, transformed as points. They need the untransformed centre, so
    // this must stay ahead of the block that transforms c; there the centre is subtracted again,
    // leaving vectors that carry the effect of the transformation.
    TVektor x1 = DoTransformation(c + r * arcDef_->Base1), x2 = DoTransformation(c + r * arcDef_->Base2);
    // The same three points moved to the end depth d1, used for the screen primitives only. The
    // start depth d0 enters nothing but the NC record.
    TVektor cd = SideAddDepth(Side, c, d1), sd = SideAddDepth(Side, s, d1), ed = SideAddDepth(Side, e, d1);
    if (TKontur* k = target.Kontur()) {
        DrawKontur(*k);
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        AddDxfArc(*f, Side, c, s, a, r, -d1, FeedLayer(Feed()));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        if (std::fabs(r) < kMinArcRadius) return;
        TxParRec rec = ItemRecord(*this, rtArc, Side);
        if (Side == 0) {
            c = DoTransformation(c);
            s = DoTransformation(s);
        }
        rec.P1 = NcMap(*nc, Side, c);
        rec.P2 = NcMap(*nc, Side, s);
        rec.Depth = static_cast<double>(d1);
        rec.DepthEnd = static_cast<double>(d0);
        // ArcDir receives the number of turns; the running sense travels in the sign of Angle.
        rec.ArcDir = turns;
        rec.Radius = static_cast<double>(r);
        rec.Angle = static_cast<double>(a);
        rec.Feed = Feed()->GetValue();
        nc->Put(rec);
    } else {
        // Sides 1, 4 and 5 count as hidden: they are drawn only in transparent mode, and then
        // marked with minus 1.
        const bool hidden = !(Side == 0 || Side == 2 || Side == 3);
        if (hidden && !SystemRec.Transparent) return;
        const int32_t w = hidden ? -1 : 0;
        c = DoTransformation(c);
        s = DoTransformation(s);
        e = DoTransformation(e);
        cd = DoTransformation(cd);
        sd = DoTransformation(sd);
        ed = DoTransformation(ed);
        x1 = x1 - c;
        x2 = x2 - c;
        std::unique_ptr<TDispItem> prim;
        if (Side >= 1 && Side <= 4) {
            // The elliptical primitive receives both ends but no sweep, so a clockwise arc is
            // handed over with its ends exchanged.
            if (a < 0) {
                std::swap(s, e);
                std::swap(sd, ed);
            }
            prim = std::make_unique<TDispEllArc>(Side, x1, x2, c, s, e, cd, sd, ed, turns, w, Colors.FraesLinie);
        } else {
            // This primitive takes the signed sweep itself, so for side 5 the sign is reversed and
            // the points stay in place.
            if (Side == 5) a = -a;
            prim = std::make_unique<TDispArc>(Side, c, s, cd, sd, a, 0, 0, turns, w, Colors.FraesLinie);
        }
        DrawToRealWorld(target, std::move(prim), 0);
        if (Side == 0) arcDef_->DrawDispPicks(target);
    }
}

void TItemArc::InternalStore(TStream& s) {
    TItemKonturArc::InternalStore(s);
    // The type goes ahead of the definition, because the reader must create the right object
    // before it can load it.
    s.WriteInt32(defType_);
    arcDef_->Store(s);
}

void TItemArc::InternalLoad(TStream& s) {
    TItemKonturArc::InternalLoad(s);
    // The stream holds the whole definition: a definition of the type is enough.
    UseDefType(s.ReadInt32());
    arcDef_->Load(s);
}

void TItemArc::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // Newer records hold the two ends and are finished at this point; only older ones continue
    // with the fixed block below.
    if (ReadTwoEnds(container, recordVersion)) return;
    // Values sit at fixed byte offsets, with a separate area for each definition type. A point
    // takes 36 bytes, as from 35 to 71, so the last one at 388 ends exactly at 424.
    const TLegacyBlock r(container, 424);
    // Comes first because it may replace the definition; the clock flag and the depths below must
    // go into the one that stays.
    UseDefType(r.I16(33));
    SetSide(CheckedSide(*this, r.I32(0)));
    Feed()->SetOldValue(r.I32(12));
    arcDef_->SetClock(r.Bool(32));
    arcDef_->Tiefe1()->SetOld(r.Pos(20));
    // The record has one depth; the start takes it as the end does (as streams
    // of the time without a start depth are read).
    arcDef_->Tiefe0()->Assign(arcDef_->Tiefe1());
    // Only the area belonging to the current definition type is read; the rest of the block is
    // ignored.
    if (auto* d = dynamic_cast<TArcDef0*>(arcDef_.get())) {
        d->PStart()->SetOld(r.Point(35));
        d->PEnd()->SetOld(r.Point(71));
        d->Radius()->SetValue(r.F64(107));
        d->Large()->SetValue(r.Bool(115));
    } else if (auto* d1 = dynamic_cast<TArcDef1*>(arcDef_.get())) {
        d1->PStart()->SetOld(r.Point(116));
        d1->PCenter()->SetOld(r.Point(152));
        d1->Grad()->SetValue(r.F64(188));
    } else if (auto* d2 = dynamic_cast<TArcDef2*>(arcDef_.get())) {
        d2->PCenter()->SetOld(r.Point(196));
        d2->Grad0()->SetValue(r.F64(232));
        d2->Grad1()->SetValue(r.F64(240));
        d2->Radius()->SetValue(r.F64(248));
    } else if (auto* d3 = dynamic_cast<TArcDef3*>(arcDef_.get())) {
        d3->PStart()->SetOld(r.Point(316));
        d3->PMid()->SetOld(r.Point(352));
        d3->PEnd()->SetOld(r.Point(388));
    }
}

void TItemArc::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemKonturArc::LoadFromIniPrim(ini, section);
    // Without a DefType key, centre, radius and two angles are assumed. An invalid number raises
    // no error here, unlike in streams: the present definition stays and reads its own keys from
    // the section.
    const int32_t t = ini.ReadInteger(section, "DefType", 2);
    if (ValidDefType(t)) SetDefType(t);
    arcDef_->LoadFromIniPrim(ini, section);
}

void TItemArc::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemKonturArc::SaveToIniPrim(ini, section);
    ini.WriteInteger(section, "DefType", defType_);
    arcDef_->SaveToIniPrim(ini, section);
}

// Enters the arc under type id 0.
void RegisterTypeCnt1Classes() { ItemRegistry->RegisterItem(0, TItemArc::StaticItemClass()); }

}  // namespace kv
