/*
 * Lays drilled holes on the sides of a panel, one at a time or in rows, and draws them as contour
 * circles, DXF circles, NC records or display primitives. Drawing starts from a reference point; a
 * row first works out its places with HoleCount and RowPlaces, then ForEachHole makes the mirrored
 * copies of a place and DrawHole hands them to the target. The drilling direction is kept as a
 * vector, while rotation and slope are angles relative to the current side, so the side must be
 * known before they mean anything. The stream and record readers branch on a version number and
 * must consume the fields in exactly the order in which they lie there. The older classes convert
 * their own record layouts into the state of the two general ones.
 */
#include "items/typebohr.h"

#include <cmath>
#include <limits>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Rows across the panel hold their reference kinds mirrored. A kind outside
// 0..2 stays as read, for SetOld to refuse (2 minus any number may overflow).
void MirrorRefType(TPosRefOld& o) {
    if (o.RefType >= 0 && o.RefType <= 2) o.RefType = 2 - o.RefType;
}

// Turning a row flips its adjustment to 2 minus it. An adjustment outside 0..2
// lays no holes and is kept; one whose flip leaves the 32-bit range cannot turn.
bool AdjTypeTurns(int32_t v) { return v >= std::numeric_limits<int32_t>::min() + 3; }

int32_t ReadAdjType(int32_t v, const std::string& item) {
    // The smallest value let through is -2147483645, since 2 minus it is 2147483647, the largest
    // 32-bit number. Flipping that gives -2147483645 again, so a value accepted here can be turned
    // any number of times.
    if (!AdjTypeTurns(v)) throw EReadError("Invalid adjustment " + IntToStr(v) + " in " + item);
    return v;
}

// The drilling direction's tolerance: a new direction within it changes nothing.
constexpr Extended kDirectionEps = 1e-8L;
// The size of the parameter block of the older drilling records.
constexpr int kParamBlockSize = 29;

// Side codes of the older drilling records.
int32_t SideFromCode(int32_t code, int32_t current) {
    // Codes 2 and 4 change places, the others stand for themselves. An unknown code leaves the
    // side as it is instead of raising an error.
    static const int32_t kMap[6] = {0, 1, 4, 3, 2, 5};
    return code >= 0 && code <= 5 ? kMap[code] : current;
}

// Gives a reference into the vector, so RowPlaces can write the coordinate along the row through
// it. The axis counts from 0, and anything but 0 and 1 means z, so the caller checks the range
// first.
Extended& Component(TVektor& v, int axis0) { return axis0 == 0 ? v.x : axis0 == 1 ? v.y : v.z; }

// Called where the direction serves as an axis number. SetRichtung and the stream readers take any
// number, so a bad one is refused here on use.
void CheckRichtung(int32_t r) {
    if (r < 0 || r > 2) throw Exception("invalid direction of row");
}

void CheckIndex(int32_t index) {
    if (index < 1 || index > 3) throw ERangeError("Index ausserhalb Bereich");
}

}  // namespace

// The Pos component a cross position of a row replaces: by side and direction.
int32_t HoleRowCrossAxis(int32_t side, int32_t richtung) {
    // Gives a component counted from 1, or 0 if the row would run along the side's own normal and
    // has no cross axis on that side. On side 1, whose normal is X, a row along Y (1) is placed
    // across in Z (3).
    switch (side) {
        case 1:
        case 3: return richtung == 1 ? 3 : richtung == 2 ? 2 : 0;
        case 2:
        case 4: return richtung == 0 ? 3 : richtung == 2 ? 1 : 0;
        case 0:
        case 5: return richtung == 0 ? 2 : richtung == 1 ? 1 : 0;
        default: return 0;
    }
}

// --- TItemBohrung ------------------------------------------------------------------------------

TItemBohrung::TItemBohrung(TBaseObject* parent) : TItemBase(parent) {
    cycle_ = new TExpInteger(this);
    cycle_->SetValue(1);
    depth_ = new TExpDouble(this);
    diameter_ = new TExpDouble(this);
    diameter_->SetValue(10);
    feed_ = new TExpFeed(this);
    pos_ = new TPointRef(this);
    tooltype_ = new TExpInteger(this);
    SetSide(0);
}

TItemBohrung::~TItemBohrung() {
    // The value objects belong to the item and go in reverse order of their creation.
    delete tooltype_;
    delete pos_;
    delete feed_;
    delete diameter_;
    delete depth_;
    delete cycle_;
}

void TItemBohrung::SetFlag(bool& flag, bool value) {
    if (flag == value) return;
    flag = value;
    Changed();
}

void TItemBohrung::SetDirection(const TVektor& v) {
    if (EqualP(-1, v, direction_, kDirectionEps)) return;
    direction_ = v;
    Changed();
}

Extended TItemBohrung::GetDrehung() {
    // Both angles come from one split of the direction relative to the current side; the same
    // vector gives other angles on another side.
    Extended a1, a2;
    SplitDirection(Side, direction_, a1, a2);
    return a1;
}

Extended TItemBohrung::GetNeigung() {
    Extended a1, a2;
    SplitDirection(Side, direction_, a1, a2);
    return a2;
}

void TItemBohrung::SetDrehung(Extended degrees) {
    const TPolar s = GetSidePolar(Side);
    TPolar d = Kart2Polar3D(direction_);
    // Replaces the azimuth by the side's own plus the given angle and keeps the rest of the polar
    // form, so the slope survives a change of rotation.
    d.phi = GetProperPhi(s.phi + degrees * GradPi);
    SetDirection(Polar2Kart3D(d));
}

void TItemBohrung::SetNeigung(Extended degrees) {
    const TPolar s = GetSidePolar(Side);
    TPolar d = Kart2Polar3D(direction_);
    Extended a = degrees * GradPi;
    // On side 5 the angle counts the other way, so its sign is reversed before it is added to the
    // side's own.
    if (Side == 5) a = -a;
    d.rho = GetProperPhi(s.rho + a);
    SetDirection(Polar2Kart3D(d));
}

void TItemBohrung::SetSide(int32_t side) {
    if (side == Side) return;
    Bracket b(this);
    // Both angles have to be read before the base changes Side, because they are split relative to
    // it. Setting them again afterwards tilts the direction along with the side, so a hole square
    // to its old side is square to the new one. The slope goes first, as a rotation cannot be held
    // by a direction along the vertical.
    const Extended dreh = GetDrehung(), neig = GetNeigung();
    TItemBase::SetSide(side);
    SetNeigung(neig);
    SetDrehung(dreh);
}

void TItemBohrung::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemBohrungVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

// The panel's extent across each side: the depth of a through hole.
Extended TItemBohrung::ThroughDepth(int32_t side) {
    switch (side) {
        case 1:
        case 3: return GetDX();
        case 2:
        case 4: return GetDY();
        default: return GetDZ();
    }
}

// Calls proc for the hole itself and for its copy under each combination of the mirror flags, so
// one, two, four or eight times. The bits name the combination: 4 for X, 2 for Y, 1 for Z. With
// all three flags set the order is 0, 4, 6, 7, 5, 2, 3, 1. The position must come in before
// DoTransformation, since mirroring happens in the item's own coordinates and the transformation
// follows for every copy.
void TItemBohrung::ForEachHole(const TVektor& position, const THoleProc& proc) {
    struct Copy {
        int32_t side;
        TVektor dir, pos;
    };
    auto give = [&](const Copy& c, int32_t bits) {
        RangeCheck(c.side, 0, 5);
        THole h;
        h.Side = c.side;
        h.Mirror = bits;
        h.Position = DoTransformation(c.pos);
        // A direction must not take on the shift of the transformation. Transforming the point and
        // a second one a direction further on, then subtracting, cancels the shift and leaves the
        // turn.
        h.Direction = DoTransformation(c.pos + c.dir) - h.Position;
        // The extent is chosen by the side of the copy, which mirroring may have changed from the
        // side of the item.
        h.Depth = through_ ? ThroughDepth(c.side) : depth_->GetValue();
        proc(h);
    };
    // Mirror kinds: 2 in X (turn code 12), 1 in Y (11), 3 in Z (13).
    auto mirror = [this](const Copy& c, int kind, int code) {
        // Side, direction and position have to be mirrored together; a copy with one of them left
        // behind would drill from the wrong face or the wrong way.
        return Copy{GetMirSide(kind, c.side), TurnVektor(code, c.dir), GetMirPoint(kind, c.pos)};
    };
    const Copy c0{Side, direction_, position};
    give(c0, 0);
    if (MirX()) {
        const Copy c4 = mirror(c0, 2, 12);
        give(c4, 4);
        if (MirY()) {
            const Copy c6 = mirror(c4, 1, 11);
            give(c6, 6);
            if (MirZ()) give(mirror(c6, 3, 13), 7);
        }
        if (MirZ()) give(mirror(c4, 3, 13), 5);
    }
    if (MirY()) {
        const Copy c2 = mirror(c0, 1, 11);
        give(c2, 2);
        if (MirZ()) give(mirror(c2, 3, 13), 3);
    }
    if (MirZ()) give(mirror(c0, 3, 13), 1);
}

// Each accessor of the target gives null unless the kind matches, so exactly one branch runs. The
// last one also receives a target without a kind, which DrawToRealWorld discards. Side, position
// and direction come from the hole, already mirrored and transformed; the remaining values come
// from the item.
void TItemBohrung::DrawHole(const TDrawTarget& target, const THole& hole, int32_t subIndex) {
    const int32_t side = hole.Side;
    const TVektor& p = hole.Position;
    Extended dreh, neig;
    SplitDirection(side, hole.Direction, dreh, neig);
    const Extended depth = hole.Depth;
    const Extended radius = diameter_->GetValue() / 2;
    // A contour takes circles from side 0 alone; holes on other sides leave it untouched without
    // an error.
    if (TKontur* k = target.Kontur()) {
        if (side == 0 && (through_ || hole.Direction.z + depth >= GetPanelZ0() + GetPanelDZ()))
            k->AddElement(TKreis::InitRadius(p, radius, clDefault, psSolid));
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        AddDxfCircle(*f, side, p, radius, -depth, 5, FeedLayer(feed_));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r = ItemRecord(*this, rtDrilling, side);
        r.SubIndex = subIndex;
        r.P1 = NcMap(*nc, side, p);
        r.ToolNumber = tooltype_->GetValue();
        r.Diameter = diameter_->GetValue();
        r.Angle = static_cast<double>(dreh);
        r.Slope = static_cast<double>(neig);
        r.Depth = static_cast<double>(depth);
        r.Through = through_ ? 1 : 0;
        r.Cycle = cycle_->GetValue();
        r.Feed = feed_->GetValue();
        nc->Put(r);
    } else {
        DrawToRealWorld(target, std::make_unique<TDispBohrung>(side, p, depth, radius, dreh, neig, -1, !through_),
                        subIndex);
    }
}

void TItemBohrung::DrawMirrored(const TDrawTarget& target, const TVektor& position, int32_t hole) {
    // The mirror bits fill the lowest three bits of the sub-index, so no two copies of different
    // holes share one. Hole 3 mirrored in X and Y gives 3 * 8 + 6 = 30; dividing by 8 gives back
    // the hole 3 and the remainder 6.
    ForEachHole(position, [&](const THole& h) { DrawHole(target, h, hole * 8 + h.Mirror); });
}

void TItemBohrung::Draw(const TDrawTarget& target) {
    const TVektor p = GetRefPoint(pos_);
    DrawMirrored(target, p, 0);
    if (HasMarker()) DrawPriority(target, Side, p.x, p.y);
}

void TItemBohrung::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    TurnPoint(code, pos_);
    // A quarter turn about one axis exchanges the other two, and their mirror flags go with them,
    // whichever way it turns. The mirroring codes from 11 on exchange no axes and leave the flags
    // alone.
    switch (code < 0 ? -code : code) {
        case 1: std::swap(mir_[1], mir_[2]); break;
        case 2: std::swap(mir_[0], mir_[2]); break;
        case 3: std::swap(mir_[0], mir_[1]); break;
        default: break;
    }
    SetDirection(TurnVektor(code, direction_));
}

void TItemBohrung::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    // The version decides which fields are written. InternalLoad has to make the same choices in
    // the same order, or every later field is read from the wrong place.
    const int32_t v = storeVersion_;
    pos_->Store(s);
    for (bool m : mir_) s.WriteByte(m ? 1 : 0);
    // Streams below version 33 hold the plain values and end here, without the through flag and
    // the direction. Version 33 adds the direction, and the flag comes with 34.
    if (v < 33) {
        diameter_->StoreValue(s);
        depth_->StoreValue(s);
        feed_->StoreValue(s);
        cycle_->StoreValue(s);
        tooltype_->StoreValue(s);
        return;
    }
    if (v > 33) s.WriteByte(through_ ? 1 : 0);
    diameter_->Store(s);
    depth_->Store(s);
    feed_->Store(s);
    cycle_->Store(s);
    tooltype_->Store(s);
    WriteVektor(s, direction_);
}

void TItemBohrung::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    pos_->Load(s);
    for (bool& m : mir_) m = s.ReadBool();
    if (v < 33) {
        diameter_->LoadValue(s);
        depth_->LoadValue(s);
        feed_->LoadValue(s);
        cycle_->LoadValue(s);
        tooltype_->LoadValue(s);
    } else {
        if (v > 33) through_ = s.ReadBool();
        diameter_->Load(s);
        depth_->Load(s);
        feed_->Load(s);
        cycle_->Load(s);
        tooltype_->Load(s);
        direction_ = ReadVektor(s);
    }
    // Up to version 42 the direction follows from the side alone. Versions 33 to 42 do carry a
    // vector; it is still read above to keep the stream in step and is then replaced here. Side
    // must be loaded by the base before this line.
    if (v <= 42) direction_ = GetSideVektor(Side) * (Side == 0 || Side == 5 ? -1 : 1);
}

// The block has 29 bytes: two doubles at 0 and 8, two integers at 16 and 20, a flag at 24 and an
// integer at 25. The offset at tells where it starts inside the record.
void TItemBohrung::ApplyParamBlock(const TLegacyBlock& r, int at) {
    diameter_->SetValue(r.F64(at));
    depth_->SetValue(r.F64(at + 8));
    feed_->SetOldValue(r.I32(at + 16));
    cycle_->SetValue(r.I32(at + 20));
    SetThrough(r.Bool(at + 24));
    tooltype_->SetValue(r.I32(at + 25));
}

void TItemBohrung::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemBase::ReadData(container, recordVersion);
    const int32_t v = recordVersion;
    // Records up to version 9 hold nothing of this class after the base part.
    if (v <= 9) return;
    if (v >= 16) {
        pos_->Load(*container.Stream());
        for (bool& m : mir_) m = container.Stream()->ReadBool();
        ApplyParamBlock(TLegacyBlock(container, kParamBlockSize), 0);
        return;
    }
    // Versions 10 to 15 are one fixed block: 4 bytes of side, 36 of position, the mirror flags
    // from 40 on, then the parameter block. Version 10 has two flags, so 42 + 29 = 71; version 11
    // has a third, so 72. The longer block of the later ones starts the same way, and its last 30
    // bytes are not used here.
    const int size = v == 10 ? 71 : v == 11 ? 72 : 102;
    const TLegacyBlock r(container, size);
    SetSide(SideFromCode(r.I32(0), Side));
    pos_->SetOld(r.Point(4));
    mir_[0] = r.Bool(40);
    mir_[1] = r.Bool(41);
    int at = 42;
    if (v >= 11) mir_[2] = r.Bool(at++);
    ApplyParamBlock(r, at);
    // The stored component along the side's axis is replaced by the side itself with offset 0.
    // This needs Side and the position to be set already, otherwise SetOld would overwrite it
    // again.
    if (v <= 11) SetEdgeRef(Side, pos_);
}

void TItemBohrung::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    const int32_t rx = ini.ReadInteger(section, "RefX", 0), ry = ini.ReadInteger(section, "RefY", 0),
                  rz = ini.ReadInteger(section, "RefZ", 0);
    // The single keys come first and give the values to start from; the ReadIni calls below then
    // work on the objects already filled.
    pos_->PosX()->SetPosRef(rx, static_cast<double>(ini.ReadFloat(section, "PosX", 50)), std::string());
    pos_->PosY()->SetPosRef(ry, static_cast<double>(ini.ReadFloat(section, "PosY", 50)), std::string());
    pos_->PosZ()->SetPosRef(rz, static_cast<double>(ini.ReadFloat(section, "PosZ", 0)), std::string());
    diameter_->SetValue(static_cast<double>(ini.ReadFloat(section, "Diameter", 10)));
    diameter_->ReadIni(ini, section, "Diameter");
    depth_->SetValue(static_cast<double>(ini.ReadFloat(section, "Depth", 10)));
    depth_->ReadIni(ini, section, "Depth");
    tooltype_->SetValue(ini.ReadInteger(section, "BType", 1));
    tooltype_->ReadIni(ini, section, "Type");
    cycle_->SetValue(ini.ReadInteger(section, "Cycle", 1));
    cycle_->ReadIni(ini, section, "Cycle");
    pos_->ReadIni(ini, section, "P0");
    feed_->ReadIni(ini, section, "Feed");
    SetMirX(ini.ReadBool(section, "MirX", false));
    SetMirY(ini.ReadBool(section, "MirY", false));
    SetMirZ(ini.ReadBool(section, "MirZ", false));
    // The slope first: a vertical direction has no rotation to keep.
    const Extended rotation = ini.ReadFloat(section, "Rotation", GetDrehung());
    // Both angles are read before either is set, because their defaults come from the present
    // direction, which SetNeigung changes.
    const Extended slope = ini.ReadFloat(section, "Slope", GetNeigung());
    SetNeigung(slope);
    SetDrehung(rotation);
}

void TItemBohrung::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    pos_->WriteIni(ini, section, "P0");
    diameter_->WriteIni(ini, section, "Diameter");
    depth_->WriteIni(ini, section, "Depth");
    tooltype_->WriteIni(ini, section, "Type");
    cycle_->WriteIni(ini, section, "Cycle");
    feed_->WriteIni(ini, section, "Feed");
    ini.WriteBool(section, "MirX", mir_[0]);
    ini.WriteBool(section, "MirY", mir_[1]);
    ini.WriteBool(section, "MirZ", mir_[2]);
    // The direction is written as two angles, not as a vector. LoadFromIniPrim applies them
    // relative to the side the item has at that moment.
    ini.WriteFloat(section, "Rotation", GetDrehung());
    ini.WriteFloat(section, "Slope", GetNeigung());
}

// --- older drillings ----------------------------------------------------------------------------

void TItemVert::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (recordVersion >= 2) TItemBohrung::ReadData(container, recordVersion);
    // The layout is two positions of 12 bytes, two mirror flags at 24, the parameter block at 26
    // and the bottom flag at 55. Version 0 ends before that last flag and has 55 bytes.
    const TLegacyBlock r(container, 56, recordVersion == 0 ? 55 : 56);
    Pos()->PosX()->SetOld(r.Pos(0));
    Pos()->PosY()->SetOld(r.Pos(12));
    SetMirX(r.Bool(24));
    SetMirY(r.Bool(25));
    ApplyParamBlock(r, 26);
    SetBottom(r.Bool(55));
}

void TItemHori::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (recordVersion > 0) TItemBohrung::ReadData(container, recordVersion);
    const TLegacyBlock r(container, 71);
    // The record counts the four upright sides from 0, so a stored 0 is side 1 and 3 is side 4.
    SetSide(CheckedSide(*this, r.I32(0) + 1));
    Pos()->SetOld(r.Point(4));
    // Has to follow both SetSide and SetOld: it picks the axis by the side and overwrites what the
    // record held for it.
    SetEdgeRef(Side, Pos());
    SetMirX(r.Bool(40));
    SetMirY(r.Bool(41));
    ApplyParamBlock(r, 42);
}

void TItemHori::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBohrung::LoadFromIniPrim(ini, section);
    int32_t f = ini.ReadInteger(section, "Richtung", 0);
    // The older key serves as the default for the newer one, so Direction wins where both are
    // present.
    f = ini.ReadInteger(section, "Direction", f);
    // The key names a side counted from 0 and counts just while the base has left the item on side
    // 0; a side loaded otherwise is kept.
    if (Side == 0 && f >= 0 && f <= 4) SetSide(f + 1);
    SetEdgeRef(Side, Pos());
}

// --- TItemLochreihe -----------------------------------------------------------------------------

TItemLochreihe::TItemLochreihe(TBaseObject* parent) : TItemBohrung(parent) {
    count_ = new TExpInteger(this);
    grid_ = new TExpDouble(this);
    margin_ = new TExpDouble(this);
    for (auto& p : posA_) p = new TPosRef(this);
}

TItemLochreihe::~TItemLochreihe() {
    for (auto it = posA_.rbegin(); it != posA_.rend(); ++it) delete *it;
    delete margin_;
    delete grid_;
    delete count_;
}

// Takes any number. Values read from a stream, a record or an INI file are tested beforehand, so
// that the 2 - adjType_ in TurnAround cannot overflow.
void TItemLochreihe::SetAdjType(int32_t v) {
    if (v == adjType_) return;
    adjType_ = v;
    Changed();
}

bool TItemLochreihe::ChkA(int32_t index) const {
    CheckIndex(index);
    return chkA_[static_cast<size_t>(index - 1)];
}

void TItemLochreihe::SetChkA(int32_t index, bool flag) {
    CheckIndex(index);
    SetFlag(chkA_[static_cast<size_t>(index - 1)], flag);
}

TPosRef* TItemLochreihe::PosA(int32_t index) const {
    CheckIndex(index);
    return posA_[static_cast<size_t>(index - 1)];
}

void TItemLochreihe::SetRichtung(int32_t v) {
    if (v == richtung_) return;
    richtung_ = v;
    Changed();
}

TPosRef* TItemLochreihe::Start() const {
    CheckRichtung(richtung_);
    // The direction counts from 0 and the components of the point from 1, so a row along Z (2)
    // starts at component 3.
    return Pos()->Pos(richtung_ + 1);
}

int32_t TItemLochreihe::GetFormId() {
    if (Side == 0) return 3;
    if (Side >= 1 && Side <= 4) return 7;
    return -1;
}

void TItemLochreihe::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemLochreiheVisitor>(visitor, this)) TItemBohrung::AcceptItemVisitor(visitor);
}

// Works out how many holes the row has and where the first one lies. On entry position is the
// reference point along the row, on return the first hole; pitch comes back negative if the row
// runs towards the origin. The caller can then step from position by pitch without knowing the
// adjustment. Raises EItemError for a count that is not a number or exceeds kMaxHoleCount.
int32_t TItemLochreihe::HoleCount(Extended origin, Extended extent, Extended& position, Extended& pitch) {
    Extended r = position - origin;
    const Extended m = margin_->GetValue();
    Extended n = 0;
    // A fixed count comes before everything else and holds for any adjustment; the margin then
    // plays no part. A pitch of 0 gives one hole, which also keeps the divisions below from
    // dividing by zero.
    if (cCount_) n = count_->GetValue();
    else if (pitch == 0) n = 1;
    else {
        switch (adjType_) {
            // The row starts at the reference point and runs to the far edge. With an extent of
            // 800, start 50, margin 50 and pitch 96, 700 / 96 is 7.29, so 8 holes, the last at
            // 722. As trunc rounds towards zero, a room that falls short by less than one pitch
            // still gives one hole.
            case 0: n = std::trunc((extent - r - m) / pitch) + 1; break;
            case 1: {
                // The row is centred on the reference point, so the nearer edge limits both
                // halves. With an extent of 800, the point at 400, margin 50 and pitch 96, d is
                // 350 and 700 / 96 gives 8 holes.
                const Extended d = r > extent / 2 ? extent - r - m : r - m;
                n = std::trunc(2 * d / pitch) + 1;
                break;
            }
            case 2: n = std::trunc((r - m) / pitch) + 1; break;
            default: n = 0; break;  // no layout: no holes
        }
    }
    // Must come before the conversion to an integer, which is undefined for NaN and for values out
    // of range. NaN needs its own test because it compares false with any limit.
    if (std::isnan(n) || n > static_cast<Extended>(kMaxHoleCount))
        throw EItemError(this, 0,
                         "hole count " + (std::isnan(n) ? std::string("NaN") : FloatToStr(n)) + " above " +
                             IntToStr(kMaxHoleCount));
    const int32_t count = n < 0 ? 0 : static_cast<int32_t>(n);
    // Moves the first hole back by half the length of the row: 8 holes at pitch 96 span 672, so a
    // centre at 400 starts the row at 64 and ends it at 736.
    if (adjType_ == 1) r -= (count - 1) * pitch / 2;
    if (adjType_ == 2) pitch = -pitch;
    position = origin + r;
    return count;
}

void TItemLochreihe::RowPlaces(TPosRef* cross, int32_t& number, const std::function<void(const TPlace&)>& proc) {
    CheckRichtung(richtung_);
    TPointRef copy(this);
    // The copy stands in for the item's own point. Its handler is removed before anything is
    // assigned, so that merely laying out a row does not report a change.
    copy.OnChange = nullptr;
    copy.Assign(Pos());
    if (cross) {
        // Replaces one component by the cross position; where the row has no cross axis, the
        // item's own point is used as it is.
        if (const int axis = HoleRowCrossAxis(Side, richtung_)) copy.Pos(axis)->Assign(cross);
    }
    TVektor q = GetRefPoint(&copy);
    Extended pitch = grid_->GetValue();
    const int ax = richtung_;
    const Extended origin = ax == 0 ? GetX0() : ax == 1 ? GetY0() : GetZ0();
    const Extended extent = ax == 0 ? GetDX() : ax == 1 ? GetDY() : GetDZ();
    Extended p = Component(q, ax);
    // Overwrites p with the first hole and may reverse pitch. Both are local, so the item's grid
    // value stays as it was.
    const int32_t n = HoleCount(origin, extent, p, pitch);
    Component(q, ax) = p;
    const Extended tolerance = Diameter()->GetValue() / 2;
    // The number goes up for holes outside the panel too. A hole therefore keeps its number, and
    // with it the sub-index it is drawn under, whether or not its neighbours are left out.
    for (int32_t j = 0; j < n; ++j, ++number) {
        const TVektor t = DoTransformation(q);
        // The test uses the transformed point and allows half the diameter, so a hole whose centre
        // lies slightly off the edge is still laid.
        if (InPanel(t.x, t.y, tolerance)) proc(TPlace{q, t, number, j == 0});
        Component(q, ax) += pitch;
    }
}

void TItemLochreihe::ForEachPlace(const std::function<void(const TPlace&)>& proc) {
    // One counter runs through all the rows, so the numbers of the second row continue after the
    // first and no two holes of the item share one.
    int32_t number = 0;
    bool any = false;
    for (int32_t i = 0; i < 3; ++i) {
        if (!chkA_[static_cast<size_t>(i)]) continue;
        any = true;
        RowPlaces(posA_[static_cast<size_t>(i)], number, proc);
    }
    // With no cross position ticked, the item still has one row, at its own reference point.
    // TItemLrHori relies on this by clearing the three ticks.
    if (!any) RowPlaces(nullptr, number, proc);
}

void TItemLochreihe::Draw(const TDrawTarget& target) {
    ForEachPlace([&](const TPlace& place) {
        DrawMirrored(target, place.At, place.Number);
        if (HasMarker(place)) DrawPriority(target, Side, place.Placed.x, place.Placed.y);
    });
}

void TItemLochreihe::MirrorRows() {
    // Treats all three cross positions, ticked or not, so that a row ticked later lies where the
    // turned panel needs it.
    for (TPosRef* p : posA_) GetMirPos(p);
}

void TItemLochreihe::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBohrung::TurnAround(code);
    enum Action { None, Mirror, Flip };
    struct Step {
        Action action;
        std::initializer_list<int32_t> sides;  // empty: every side
    };
    struct Entry {
        // The direction r is the one before the turn, while the sides are compared with Side as it
        // stands after the base has turned the item. A direction outside 0..2 or a code without an
        // entry, such as 13, leaves the row settings alone.
        int32_t code, r;
        Step first, second;
        int32_t newR;  // -1 keeps it
    };
    static const Entry kTable[] = {
        // About X: Y rows keep their sense and Z rows reverse under code 1 (the
        // other way under -1); the cross positions of rows on sides 1 and 3 move
        // between Y and Z. (Taken from the turn of the points, so the holes of a
        // row stay where the turned holes are.)
        {1, 0, {Mirror, {0, 5}}, {None, {}}, -1},
        {1, 1, {Mirror, {1, 3}}, {None, {}}, 2},
        {1, 2, {Flip, {}}, {None, {}}, 1},
        {-1, 0, {Mirror, {2, 4}}, {None, {}}, -1},
        {-1, 1, {Flip, {}}, {None, {}}, 2},
        {-1, 2, {Mirror, {1, 3}}, {None, {}}, 1},
        {2, 0, {Mirror, {2, 4}}, {None, {}}, 2},
        {2, 1, {Mirror, {0, 5}}, {None, {}}, -1},
        {2, 2, {Flip, {0, 2, 4, 5}}, {None, {}}, 0},
        {-2, 0, {Flip, {1, 2, 3, 4}}, {None, {}}, 2},
        {-2, 1, {Mirror, {1, 3}}, {None, {}}, -1},
        {-2, 2, {Mirror, {2, 4}}, {None, {}}, 0},
        {3, 0, {Mirror, {0, 5}}, {None, {}}, 1},
        {3, 1, {Flip, {0, 2, 4, 5}}, {None, {}}, 0},
        {3, 2, {Mirror, {2, 4}}, {None, {}}, -1},
        {-3, 0, {Flip, {0, 1, 3, 5}}, {None, {}}, 1},
        {-3, 1, {Mirror, {0, 5}}, {None, {}}, 0},
        {-3, 2, {Mirror, {1, 3}}, {None, {}}, -1},
        {11, 0, {Mirror, {0, 5}}, {None, {}}, -1},
        {11, 1, {Flip, {}}, {None, {}}, -1},
        {11, 2, {Mirror, {1, 3}}, {None, {}}, -1},
        {12, 0, {Flip, {}}, {None, {}}, -1},
        {12, 1, {Mirror, {0, 5}}, {None, {}}, -1},
        {12, 2, {Mirror, {2, 4}}, {None, {}}, -1},
    };
    // Mirror acts on the cross positions, Flip on the sense of the row itself: adjustment 0 and 2
    // change places and the centred 1 stays. Mirroring in X (12), for instance, flips a row along
    // X on any side, but a row along Y on side 0 has its cross position in X and gets that
    // mirrored instead.
    auto apply = [this](const Step& s) {
        if (s.action == None) return;
        bool on = s.sides.size() == 0;
        for (int32_t side : s.sides) on = on || side == Side;
        if (!on) return;
        if (s.action == Mirror) MirrorRows();
        else SetAdjType(2 - adjType_);
    };
    for (const Entry& e : kTable) {
        if (e.code != code || e.r != richtung_) continue;
        apply(e.first);
        apply(e.second);
        if (e.newR >= 0) SetRichtung(e.newR);
        // The search has to end at the first match, since SetRichtung may just have changed the
        // value being compared. A row along Y under code 1 becomes 2 and would otherwise also
        // match the next entry, which sets it back to 1.
        break;
    }
}

void TItemLochreihe::InternalStore(TStream& s) {
    TItemBohrung::InternalStore(s);
    s.WriteInt32(richtung_);
    s.WriteInt32(adjType_);
    s.WriteByte(cCount_ ? 1 : 0);
    if (storeVersion_ <= 32) {
        margin_->StoreValue(s);
        count_->StoreValue(s);
        grid_->StoreValue(s);
    } else {
        margin_->Store(s);
        count_->Store(s);
        grid_->Store(s);
    }
    for (bool c : chkA_) s.WriteByte(c ? 1 : 0);
    // The number of positions goes ahead of them, and InternalLoad reads as many as it says.
    s.WriteInt32(3);
    for (TPosRef* p : posA_) p->Store(s);
}

void TItemLochreihe::InternalLoad(TStream& s) {
    TItemBohrung::InternalLoad(s);
    richtung_ = s.ReadInt32();
    // The adjustment is checked while loading because TurnAround computes with it; a value that
    // cannot turn ends the load with EReadError.
    adjType_ = ReadAdjType(s.ReadInt32(), GetItemName());
    cCount_ = s.ReadBool();
    if (loadVersion_ <= 32) {
        margin_->LoadValue(s);
        count_->LoadValue(s);
        grid_->LoadValue(s);
    } else {
        margin_->Load(s);
        count_->Load(s);
        grid_->Load(s);
    }
    for (bool& c : chkA_) c = s.ReadBool();
    const int32_t n = s.ReadInt32();
    // The count indexes posA_, so it is limited to its three elements before the loop. If it is
    // smaller, the remaining positions keep what they held.
    if (n < 0 || n > 3) throw EReadError("Invalid row count " + IntToStr(n) + " in " + GetItemName());
    for (int32_t i = 0; i < n; ++i) posA_[static_cast<size_t>(i)]->Load(s);
}

void TItemLochreihe::ApplyRowRecord(int32_t richtung, int32_t adjType, bool cCount, double margin, int32_t count,
                                    double grid) {
    SetRichtung(richtung);
    SetAdjType(ReadAdjType(adjType, GetItemName()));
    SetC_Count(cCount);
    margin_->SetValue(margin);
    count_->SetValue(count);
    grid_->SetValue(grid);
}

void TItemLochreihe::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemBohrung::ReadData(container, recordVersion);
    const int32_t v = recordVersion;
    if (v <= 9) return;
    TStream& s = *container.Stream();
    // From version 16 the fields lie directly in the stream, in the order InternalLoad expects up
    // to version 32.
    if (v >= 16) {
        SetRichtung(s.ReadInt32());
        SetAdjType(ReadAdjType(s.ReadInt32(), GetItemName()));
        SetC_Count(s.ReadBool());
        margin_->LoadValue(s);
        count_->LoadValue(s);
        grid_->LoadValue(s);
        for (bool& c : chkA_) c = s.ReadBool();
        const int32_t n = s.ReadInt32();
        if (n < 0 || n > 3) throw EReadError("Invalid row count " + IntToStr(n) + " in " + GetItemName());
        for (int32_t i = 0; i < n; ++i) posA_[static_cast<size_t>(i)]->Load(s);
        return;
    }
    // Versions 10 to 15 hold one block of 68 bytes: the row values up to 28, three ticks from 29
    // and three positions of 12 bytes from 32.
    const TLegacyBlock r(container, 68);
    int32_t richtung = r.I32(0);
    std::array<TPosRefOld, 3> rows{r.Pos(32), r.Pos(44), r.Pos(56)};
    std::array<bool, 3> chk{r.Bool(29), r.Bool(30), r.Bool(31)};
    if (v == 10) {
        // Version 10 leaves no choice of direction on the upright sides: rows run horizontally,
        // along Y on sides 1 and 3 and along X on sides 2 and 4, whatever the block says.
        if (Side == 1 || Side == 3) richtung = 1;
        if (Side == 2 || Side == 4) richtung = 0;
    }
    if (v <= 11 && Side >= 1 && Side <= 4) {
        // Up to version 11 a row on an upright side takes its height from the item's own Z. Each
        // cross position gets one reference kind with that same offset, and the tick goes to the
        // kind Z uses. On side 1 in version 10, a Z of kind 2 and offset 30 gives three positions
        // with offset 30, of which the third is ticked.
        TPosRef* z = Pos()->PosZ();
        for (int32_t i = 0; i < 3; ++i) {
            rows[static_cast<size_t>(i)] = TPosRefOld{i, z->GetValue()};
            chk[static_cast<size_t>(i)] = z->RefType() == i;
        }
    }
    if (richtung == 0)
        for (TPosRefOld& o : rows) MirrorRefType(o);
    ApplyRowRecord(richtung, r.I32(4), r.Bool(8), r.F64(9), r.I32(17), r.F64(21));
    chkA_ = chk;
    for (int32_t i = 0; i < 3; ++i) posA_[static_cast<size_t>(i)]->SetOld(rows[static_cast<size_t>(i)]);
    if (v <= 11) SetEdgeRef(Side, Pos());
}

void TItemLochreihe::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBohrung::LoadFromIniPrim(ini, section);
    static const char* const kPar[3] = {"ParA", "ParB", "ParC"};
    static const double kParDefault[3] = {50, 0, 50};
    // Positions A, B and C start with the reference kinds 0, 1 and 2; a missing key gives the
    // offsets 50, 0 and 50. The ReadIni calls at the end work on the same keys once more.
    for (int32_t i = 0; i < 3; ++i)
        posA_[static_cast<size_t>(i)]->SetPosRef(
            i, static_cast<double>(ini.ReadFloat(section, kPar[i], kParDefault[i])), std::string());
    margin_->SetValue(static_cast<double>(ini.ReadFloat(section, "Margin", 50)));
    margin_->ReadIni(ini, section, "Margin");
    count_->SetValue(ini.ReadInteger(section, "Count", 1));
    count_->ReadIni(ini, section, "Count");
    grid_->SetValue(static_cast<double>(ini.ReadFloat(section, "Grid", 96)));
    grid_->ReadIni(ini, section, "Grid");
    int32_t r = ini.ReadInteger(section, "Richtung", 0);
    r = ini.ReadInteger(section, "Direction", r);
    if (r >= 0 && r <= 2) SetRichtung(r);
    const int32_t adj = ini.ReadInteger(section, "Adjustment", 0);
    // Unlike the stream readers, an unusable value from the user's file is passed over without an
    // error and the present one stays; the direction above is treated alike.
    if (AdjTypeTurns(adj)) SetAdjType(adj);
    SetC_Count(ini.ReadBool(section, "CheckCount", false));
    SetChkA(1, ini.ReadBool(section, "CheckA", true));
    SetChkA(2, ini.ReadBool(section, "CheckB", false));
    SetChkA(3, ini.ReadBool(section, "CheckC", true));
    for (int32_t i = 0; i < 3; ++i) posA_[static_cast<size_t>(i)]->ReadIni(ini, section, kPar[i]);
}

void TItemLochreihe::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBohrung::SaveToIniPrim(ini, section);
    ini.WriteInteger(section, "Direction", richtung_);
    ini.WriteInteger(section, "Adjustment", adjType_);
    ini.WriteBool(section, "CheckCount", cCount_);
    // Margin, count and grid are written as bare numbers from GetValue, whereas the cross
    // positions go through WriteIni.
    ini.WriteFloat(section, "Margin", margin_->GetValue());
    ini.WriteInteger(section, "Count", count_->GetValue());
    ini.WriteFloat(section, "Grid", grid_->GetValue());
    ini.WriteBool(section, "CheckA", chkA_[0]);
    ini.WriteBool(section, "CheckB", chkA_[1]);
    ini.WriteBool(section, "CheckC", chkA_[2]);
    posA_[0]->WriteIni(ini, section, "ParA");
    posA_[1]->WriteIni(ini, section, "ParB");
    posA_[2]->WriteIni(ini, section, "ParC");
}

// --- older hole rows ----------------------------------------------------------------------------

void TItemLRVert::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (recordVersion >= 2) TItemLochreihe::ReadData(container, recordVersion);
    // Version 0 lacks the last byte, the bottom flag at 114. The drilling values from offset 4 lie
    // in the same order as in ApplyParamBlock.
    const TLegacyBlock r(container, 115, recordVersion == 0 ? 114 : 115);
    const int32_t richtung = r.I32(0);
    Diameter()->SetValue(r.F64(4));
    Depth()->SetValue(r.F64(12));
    Feed()->SetOldValue(r.I32(20));
    Cycle()->SetValue(r.I32(24));
    SetThrough(r.Bool(28));
    Tooltype()->SetValue(r.I32(29));
    TPosRefOld start = r.Pos(39);
    std::array<TPosRefOld, 3> rows{r.Pos(78), r.Pos(90), r.Pos(102)};
    // Reference kinds along Y are stored mirrored. In a row along X those are the cross positions;
    // in a row along Y it is the start, and the cross positions are taken as read.
    if (richtung == 0) {
        for (TPosRefOld& o : rows) MirrorRefType(o);
        Pos()->PosX()->SetOld(start);
    } else {
        MirrorRefType(start);
        Pos()->PosY()->SetOld(start);
    }
    // Any direction other than 0 counts as Y. The number of holes is stored as a floating-point
    // value and has to be rounded.
    ApplyRowRecord(richtung == 0 ? 0 : 1, r.I32(33), r.Bool(37), r.F64(51),
                   static_cast<int32_t>(Round(r.F64(59))), r.F64(67));
    for (int32_t i = 1; i <= 3; ++i) {
        SetChkA(i, r.Bool(74 + i));
        PosA(i)->SetOld(rows[static_cast<size_t>(i - 1)]);
    }
    SetMirX(false);
    SetMirY(false);
    // SetSide keeps rotation and slope relative to the side, so moving the row to the bottom turns
    // its drilling direction over as well.
    SetSide(r.Bool(114) ? 5 : 0);
}

void TItemLrHori::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (recordVersion > 0) TItemLochreihe::ReadData(container, recordVersion);
    const TLegacyBlock r(container, 105);
    SetSide(CheckedSide(*this, r.I32(10) + 1));
    // Needs the side set just above. It decides both the direction of the row and which of the two
    // stored adjustments applies: the one at 0 for rows along Y, the one at 4 for rows along X.
    const bool odd = Side == 1 || Side == 3;
    ApplyRowRecord(odd ? 1 : 0, odd ? r.I32(0) : r.I32(4), r.Bool(8), r.F64(14),
                   static_cast<int32_t>(Round(r.F64(22))), r.F64(30));
    Pos()->SetOld(r.Point(38));
    SetEdgeRef(Side, Pos());
    SetMirX(r.Bool(74));
    SetMirY(r.Bool(75));
    ApplyParamBlock(r, 76);
    // Without ticks ForEachPlace lays a single row at the item's own position, which is what this
    // record describes.
    for (int32_t i = 1; i <= 3; ++i) SetChkA(i, false);
}

void TItemLrHori::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemLochreihe::LoadFromIniPrim(ini, section);
    const int32_t f = ini.ReadInteger(section, "Richtung", 0);
    // The base has already read this key as the direction of the row, but here it means the side
    // less 1. A value of 1 gives side 2, so the direction is set again, to 0 along X. Odd sides
    // get 1, along Y.
    if (Side == 0 && f >= 0 && f <= 4) {
        SetSide(f + 1);
        SetRichtung(Side % 2 == 1 ? 1 : 0);
        SetEdgeRef(Side, Pos());
    }
    for (int32_t i = 1; i <= 3; ++i) SetChkA(i, false);
}

// The registry receives pointers to static class information, which stays valid until the program
// ends. ItemRegistry must be set up before this is called.
void RegisterTypeBohrClasses() {
    ItemRegistry->RegisterItem(0, TItemBohrung::StaticItemClass());
    ItemRegistry->RegisterItem(2, TItemVert::StaticItemClass());
    ItemRegistry->RegisterItem(6, TItemHori::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemLochreihe::StaticItemClass());
    ItemRegistry->RegisterItem(3, TItemLRVert::StaticItemClass());
    ItemRegistry->RegisterItem(7, TItemLrHori::StaticItemClass());
}

}  // namespace kv
