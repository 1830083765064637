/*
 * Implements the group item, the raw panel and the panel program that owns both a panel and a list
 * of children. A group derives its box from two reference corners laid over the extent of its
 * children, caches it per axis and drops the cache on changes and around drawing; the program
 * replaces that box with the size of its panel. Drawing runs from the program to the panel, then
 * to the children, and each item picks its output by the kind of target. Storing and loading are
 * mirrored pairs gated by a stream version, so a field added to one must be added to the other at
 * the same place and version. The panel also exchanges its sizes with the global PanelRec, which
 * seeds the next panel created.
 */
#include "items/typeitem.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/codepage.h"
#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/konturen.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"
#include "machine/ncrecord.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"
#include "items/typekontur.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Negates a value, keeping a formula as a formula.
template <class E>
void NegateExp(E* e) {
    // The parentheses keep the sign on the whole formula: A+5 becomes -(A+5), where a bare minus
    // would negate A alone.
    if (e->HasExpression()) e->SetExpression("-(" + e->Expression() + ")");
    else e->SetValue(-e->GetValue());
}

// The copy goes through memcpy because the record is packed: offsets such as 26 or 50 are not
// aligned for a double.
double GetDoubleAt(const uint8_t* b, int at) {
    double v;
    std::memcpy(&v, b + at, 8);
    return v;
}

void PutDoubleAt(uint8_t* b, int at, double v) { std::memcpy(b + at, &v, 8); }

// A length byte and up to 8 characters, as the old panel records hold the fields.
std::string GetShortAt(const uint8_t* b, int at) {
    // The length byte is capped at 8, so a stored length of 200 still reads 8 characters and stays
    // inside the field.
    const int n = std::min<int>(b[at], 8);
    return TTextCoding(TTextKind::PanelRecordField)
        .DecodeField(std::string(reinterpret_cast<const char*>(b + at + 1), static_cast<size_t>(n)));
}

// The field takes 8 whole Windows-1252 letters; one it lacks refuses the record.
void PutShortAt(uint8_t* b, int at, const std::string& utf8) {
    const std::string s =
        TTextCoding(TTextKind::PanelRecordField).EncodeField(LeftLetters(utf8, 8), {"LDF", "Felder"});
    // Bytes behind the text are left as they were; InternalStore of the panel passes a zeroed
    // block, so a short text ends up padded with zeros.
    b[at] = static_cast<uint8_t>(s.size());
    std::memcpy(b + at + 1, s.data(), s.size());
}

// An old-form point as a legacy group record holds it; its reference kinds
// must be those a position knows (0 low edge, 1 centre, 2 high edge).
TPointRefOld ReadCheckedPointRefOld(TStream& s) {
    // The point is read whole before its kinds are checked, and a bad kind throws before the
    // caller hands the point to a corner.
    const TPointRefOld r = ReadPointRefOld(s);
    for (int32_t t : {r.X.RefType, r.Y.RefType, r.Z.RefType})
        if (t < 0 || t > 2) throw EReadError("Invalid reference kind " + IntToStr(t) + " in a group record");
    return r;
}

constexpr int kPanelBlockSize = 159;  // the panel record of streams up to version 32
constexpr int kLegacyPanelSizes[5] = {24, 26, 82, 91, 93};  // legacy records, by record version

}  // namespace

// --- TItemGruppe ------------------------------------------------------------------------------

TItemGruppe::TItemGruppe(TBaseObject* parent) : TItemBaseList(parent) {
    ref0_ = new TPointRef(this);
    // With the second corner tied to the high edge on all three axes and the first left at its
    // default, the box follows the children without the user setting a size.
    ref1_ = new TPointRef();
    ref1_->PosX()->SetRefType(2);
    ref1_->PosY()->SetRefType(2);
    ref1_->PosZ()->SetRefType(2);
    ref1_->SetParent(this);
    rotPunkt_ = new TPointRef(this);
    rotGrad_ = new TExpExtended(this);
}

TItemGruppe::~TItemGruppe() {
    delete rotGrad_;
    delete rotPunkt_;
    delete ref1_;
    delete ref0_;
}

// Works out one axis on demand; valid_ is kept per axis, so asking for x does not compute y or z.
// Axes count from 1, the arrays from 0.
void TItemGruppe::CalcExtent(int axis) {
    RangeCheck(axis, 1, 3);
    const int i = axis - 1;
    if (valid_[i]) return;
    Bracket b(this);
    // The qualified calls bypass this class's own GetMin and GetMax, which would come straight
    // back here and recurse without end.
    const Extended lo = TChangingObject::GetMin(axis), hi = TChangingObject::GetMax(axis);
    const Extended a = ref0_->Pos(axis)->GetRefPos(lo, hi);
    const Extended c = ref1_->Pos(axis)->GetRefPos(lo, hi);
    // The corners may lie in either order, so they are sorted: a = 80 and c = 20 give min 20 and
    // max 80.
    min_[i] = std::min(a, c);
    max_[i] = std::max(a, c);
    valid_[i] = true;
}

Extended TItemGruppe::GetMin(int axis) {
    CalcExtent(axis);
    return min_[axis - 1];
}

Extended TItemGruppe::GetMax(int axis) {
    CalcExtent(axis);
    return max_[axis - 1];
}

void TItemGruppe::InvalidateMinMax() {
    valid_[0] = valid_[1] = valid_[2] = false;
}

// A changed corner, rotation or parent moves the box: the cached extents go.
void TItemGruppe::DoChange() {
    InvalidateMinMax();
    TItemBaseList::DoChange();
}

TVektor TItemGruppe::PRef0() { return Vektor(GetMin(1), GetMin(2), GetMin(3)); }
TVektor TItemGruppe::PRef1() { return Vektor(GetMax(1), GetMax(2), GetMax(3)); }

// First, Last, Next and Prev share the one cursor kept in the item list, so two walks over the
// same group at the same time disturb each other. Use IterateElements or a range loop when the
// walk has to nest.
TItemBase* TItemGruppe::First() {
    Items()->SetCursor(Items()->First());
    return Items()->Cursor();
}

TItemBase* TItemGruppe::Last() {
    Items()->SetCursor(Items()->Last());
    return Items()->Cursor();
}

TItemBase* TItemGruppe::Next() {
    TItemBase* c = Items()->Cursor();
    // With no cursor set, Next starts at the first item; Prev likewise starts at the last.
    Items()->SetCursor(c ? Items()->Next(c) : Items()->First());
    return Items()->Cursor();
}

TItemBase* TItemGruppe::Prev() {
    TItemBase* c = Items()->Cursor();
    Items()->SetCursor(c ? Items()->Prev(c) : Items()->Last());
    return Items()->Cursor();
}

// The new child takes over the group's selection and selected layer, so it does not differ from
// its siblings. The bracket is on the item, since that is the object being changed.
void TItemGruppe::AddElement(TItemBase* item) {
    if (!item) return;
    Bracket b(item);
    Items()->AddItem(item);
    item->SetSelected(Selected);
    item->SetSelectedLayer(SelectedLayer);
}

void TItemGruppe::TakeElements(TItemGruppe* group, const TItemEvent& after, const TItemEvent& before) {
    // Taking from itself must be refused: each item removed would be appended again and the loop
    // below would not end.
    if (!group || group == this) return;
    Bracket b(this);
    while (TItemBase* item = group->Items()->First()) {
        group->Items()->DeleteItem(item);
        // At this point the item belongs to neither list, so before can adjust it without either
        // group holding it; after runs once it is a child here.
        if (before) before(item);
        AddElement(item);
        if (after) after(item);
    }
}

// Takes the item out of the list without freeing it, as TakeElements goes on using an item after
// the same list call.
void TItemGruppe::DeleteElement(TItemBase* item) {
    Bracket b(this);
    Items()->DeleteItem(item);
}

void TItemGruppe::Empty() {
    Bracket b(this);
    Items()->Clear();
}

TItemBase* TItemGruppe::IterateElements(const std::function<bool(TItemBase*)>& action, bool forward) {
    Bracket b(this);
    return Items()->Iterate(action, forward);
}

void TItemGruppe::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemGruppeVisitor*>(visitor)) v->Visit(this);
    else TItemBaseList::AcceptItemVisitor(visitor);
}

// Shifts the children by the same amount as the group, so their priorities keep their distances to
// each other and to the group.
void TItemGruppe::ChgPriority(int32_t delta) {
    Bracket b(this);
    TItemBase::ChgPriority(delta);
    for (TItemBase* c : *Items()) c->ChgPriority(delta);
}

void TItemGruppe::SetSelected(bool flag) {
    Bracket b(this);
    TItemBase::SetSelected(flag);
    // The children follow the value the base class left in Selected, not the flag passed in, so
    // they agree with the group even if the two differ.
    for (TItemBase* c : *Items()) c->SetSelected(Selected);
}

Extended TItemGruppe::RotAngle() { return rotGrad_->GetValue() * GradPi; }

TVektor TItemGruppe::DoTransformation(const TVektor& p) {
    TVektor r = p;
    const Extended a = RotAngle();
    // The group's own rotation about its turning point comes before the base transformation;
    // DoInversTransformation undoes the two in the opposite order.
    if (!IsNull(a)) r = DrehVektor(a, r, GetRefPoint(rotPunkt_));
    return TItemBase::DoTransformation(r);
}

// Deliberately not the exact inverse off side 0: the point is turned into the
// side's plane before it is rotated back.
TVektor TItemGruppe::DoInversTransformation(const TVektor& p) {
    TVektor r = TItemBase::DoInversTransformation(p);
    const Extended a = RotAngle();
    if (IsNull(a)) return r;
    // The point and the turning point are both turned by c, rotated back by the negative angle,
    // and the result is turned by -c. Turning just one of them would rotate about the wrong
    // centre.
    const int32_t c = GetTurnAxis(Side);
    const TVektor centre = TurnVektor(c, GetRefPoint(rotPunkt_));
    r = DrehVektor(-a, TurnVektor(c, r), centre);
    return TurnVektor(-c, r);
}

void TItemGruppe::Draw(const TDrawTarget& target) {
    // The cache is dropped before drawing, so the box is computed from the children as they are
    // now, and again afterwards, so nothing computed during the drawing outlives it.
    InvalidateMinMax();
    // The box is a display aid, so NC and DXF output do without it. On a view that is not
    // transparent it is shown for sides 0, 3 and 4, with its corners first projected onto the
    // panel side.
    if (!target.NcGen() && !target.Dxf() && (Side == 0 || Side == 3 || Side == 4 || SystemRec.Transparent)) {
        TVektor p0 = PRef0(), p1 = PRef1();
        if (!SystemRec.Transparent) {
            p0 = ProjToPanelSide(Side, p0);
            p1 = ProjToPanelSide(Side, p1);
        }
        DrawToRealWorld(target, std::make_unique<TDispGruppe>(Side, MakeFRect(p0, p1)), 0);
    }
    Items()->Draw(target);
    InvalidateMinMax();
}

void TItemGruppe::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    TurnPoint(code, ref0_);
    TurnPoint(code, ref1_);
    TurnPoint(code, rotPunkt_);
    RotAxis = TurnVektor(code, RotAxis);
    // These three codes reverse the sense of rotation, so an angle of 30 becomes -30; for the
    // other codes the angle stands and turning RotAxis is enough.
    if (code == 11 || code == 12 || code == 13) NegateExp(rotGrad_);
    Items()->TurnAround(code);
}

void TItemGruppe::InternalStore(TStream& s) {
    TItemBaseList::InternalStore(s);
    const int32_t v = storeVersion_;
    // Corners exist from version 33 and the rotation from version 37. A target version of 35
    // therefore writes the corners and leaves the rotation out, and InternalLoad skips it by the
    // same test.
    if (v >= 33) {
        ref0_->Store(s);
        ref1_->Store(s);
    }
    if (v >= 37) {
        rotPunkt_->Store(s);
        WriteVektor(s, RotAxis);
        rotGrad_->Store(s);
    }
    // The stream does not record whether the children were written, so ParamsOnly must have the
    // same value when loading as when storing; otherwise the parameter count is read from the
    // wrong place.
    if (!ParamsOnly) Items()->Store(s);
    s.WriteInt32(Params.Count());
    for (int i = 0; i < Params.Count(); ++i) StreamWriteString(s, MakeNativeString(Params[i]));
}

void TItemGruppe::InternalLoad(TStream& s) {
    TItemBaseList::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v >= 33) {
        ref0_->Load(s);
        ref1_->Load(s);
    }
    if (v >= 37) {
        rotPunkt_->Load(s);
        RotAxis = ReadVektor(s);
        rotGrad_->Load(s);
        // A stored axis that is zero within 0.001 gives no direction to rotate about, so the
        // direction of the group's side takes its place.
        if (EqualP(-1, RotAxis, TVektor{}, 0.001L)) RotAxis = GetSideVektor(Side);
    }
    if (!ParamsOnly) Items()->Load(s);
    Params.Clear();
    const int32_t n = s.ReadInt32();
    if (n < 0) throw EReadError("Invalid parameter count " + IntToStr(n));
    // Refuses a count the rest of the stream cannot hold before the loop starts. The product is
    // taken in 64 bits, since a count above 536870911 times 4 would overflow 32 bits.
    s.CheckAvailable(int64_t(n) * 4);
    for (int32_t i = 0; i < n; ++i)
        Params.Add(MakeInternationalString(StringReplaceAll(StreamReadString(s), ":=", "=")));
    InvalidateMinMax();
}

void TItemGruppe::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemBaseList::ReadData(container, recordVersion);
    // Records up to version 3 hold neither side nor corners, so the group keeps those it has. The
    // side is checked before SetSide sees it.
    if (recordVersion > 3) {
        const int32_t side = container.ReadInt32();
        if (side < 0 || side > 5) throw EReadError("Invalid side " + IntToStr(side) + " in " + GetItemName());
        SetSide(side);
        ref0_->SetOld(ReadCheckedPointRefOld(*container.Stream()));
        ref1_->SetOld(ReadCheckedPointRefOld(*container.Stream()));
    }
    Items()->ReadData(container);
    InvalidateMinMax();
}

void TItemGruppe::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBaseList::LoadFromIniPrim(ini, section);
    ref0_->ReadIni(ini, section, "P0");
    ref1_->ReadIni(ini, section, "P1");
}

void TItemGruppe::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBaseList::SaveToIniPrim(ini, section);
    ref0_->WriteIni(ini, section, "P0");
    ref1_->WriteIni(ini, section, "P1");
}

// ParamsOnly makes InternalStore leave out the children while the base class saves. The earlier
// value is put back on both ways out, because a flag left set would make a later normal store drop
// the children.
void TItemGruppe::SaveParams() {
    const bool keep = ParamsOnly;
    ParamsOnly = true;
    try {
        TItemBaseList::SaveParams();
    } catch (...) {
        ParamsOnly = keep;
        throw;
    }
    ParamsOnly = keep;
}

void TItemGruppe::RestoreParams() {
    // The counterpart of SaveParams: the flag has to be set here too, or InternalLoad would look
    // for children in data stored without them.
    const bool keep = ParamsOnly;
    ParamsOnly = true;
    try {
        TItemBaseList::RestoreParams();
    } catch (...) {
        ParamsOnly = keep;
        throw;
    }
    ParamsOnly = keep;
}

// --- TItemPanel ---------------------------------------------------------------------------------

TItemPanel::TItemPanel(TBaseObject* parent) : TItemBase(parent) {
    Bracket b(this);
    dim_ = new TExpVektor(this);
    ofs_ = new TExpVektor(this);
    fin_ = new TExpVektor(this);
    gutSeite_ = new TExpInteger(this);
    maserung_ = new TExpDouble(this);
    felder_ = new TExpString(this);
    anschlag_ = new TExpInteger(this);
    for (auto& s : safetyDist_) s = new TExpDouble(this);

    // A new panel starts from the global record, the same one Notify writes sizes and stop edge
    // back to, so it comes up with the values of the panel last reported there.
    const TPanelRec& r = PanelRec;
    dim_->SetVektor(Vektor(r.DX, r.DY, r.DZ));
    ofs_->SetVektor(Vektor(r.OfsX, r.OfsY, r.OfsZ));
    fin_->SetVektor(Vektor(r.FinX, r.FinY, r.FinZ));
    UseFinX = r.UseFinX;
    UseFinY = r.UseFinY;
    UseFinZ = r.UseFinZ;
    // Must come after the offsets are set: when the flag is on, it overwrites the z offset just
    // taken from OfsZ with DefOfsZ.
    SetUseDefOfsZ(r.UseStandardZOffset);
    gutSeite_->SetValue(r.GutSeite);
    maserung_->SetValue(r.Maserung);
    felder_->SetValue(r.Fields);
    for (int i = 0; i < 6; ++i) safetyDist_[i]->SetValue(r.Safe[i]);
    anschlag_->SetValue(r.DefEdge);
    // A swapped axis measures the panel's reference from the high edge, reference kind 2.
    if (SwapX) Ref()->PosX()->SetRefType(2);
    if (SwapY) Ref()->PosY()->SetRefType(2);
    if (SwapZ) Ref()->PosZ()->SetRefType(2);
}

TItemPanel::~TItemPanel() {
    for (auto* s : safetyDist_) delete s;
    delete anschlag_;
    delete felder_;
    delete maserung_;
    delete gutSeite_;
    delete fin_;
    delete ofs_;
    delete dim_;
}

TExpDouble* TItemPanel::GetSafetyDist(int32_t index) const {
    RangeCheck(index, 0, 5);
    return safetyDist_[index];
}

Extended TItemPanel::GetDX() { return dim_->X()->GetValue(); }
Extended TItemPanel::GetDY() { return dim_->Y()->GetValue(); }
Extended TItemPanel::GetDZ() { return dim_->Z()->GetValue(); }
void TItemPanel::SetDX(double v) { dim_->X()->SetValue(v); }
void TItemPanel::SetDY(double v) { dim_->Y()->SetValue(v); }
void TItemPanel::SetDZ(double v) { dim_->Z()->SetValue(v); }
double TItemPanel::GetOX() { return ofs_->X()->GetValue(); }
double TItemPanel::GetOY() { return ofs_->Y()->GetValue(); }
double TItemPanel::GetOZ() { return ofs_->Z()->GetValue(); }
void TItemPanel::SetOX(double v) { ofs_->X()->SetValue(v); }
void TItemPanel::SetOY(double v) { ofs_->Y()->SetValue(v); }
void TItemPanel::SetOZ(double v) { ofs_->Z()->SetValue(v); }

// Switching the flag on copies the present default into the z offset at once; switching it off
// leaves the offset as it stands.
void TItemPanel::SetUseDefOfsZ(bool flag) {
    Bracket b(this);
    UseDefOfsZ = flag;
    if (flag) SetOZ(static_cast<double>(PanelRec.DefOfsZ));
}

void TItemPanel::Notify() {
    PanelRec.DX = static_cast<double>(GetDX());
    PanelRec.DY = static_cast<double>(GetDY());
    PanelRec.DZ = static_cast<double>(GetDZ());
    PanelRec.DefEdge = anschlag_->GetValue();
}

void TItemPanel::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemPanelVisitor*>(visitor)) v->Visit(this);
    else TItemBase::AcceptItemVisitor(visitor);
}

void TItemPanel::TurnAround(int32_t code) {
    Bracket b(this);
    // A quarter turn in either direction exchanges the same two sizes, so the sign is dropped: 600
    // x 400 x 19 becomes 400 x 600 x 19 for both 3 and -3. Codes such as 11 to 13 leave the sizes
    // alone.
    switch (code < 0 ? -code : code) {
        case 1: dim_->Y()->SwapWith(dim_->Z()); break;
        case 2: dim_->Z()->SwapWith(dim_->X()); break;
        case 3: dim_->X()->SwapWith(dim_->Y()); break;
        default: break;
    }
    TItemBase::TurnAround(code);
}

void TItemPanel::Draw(const TDrawTarget& target) {
    const Extended dx = GetDX(), dy = GetDY(), dz = GetDZ();
    const TVektor c[4] = {Vektor(0, 0, 0), Vektor(dx, 0, 0), Vektor(dx, dy, 0), Vektor(0, dy, 0)};
    // The targets are tested in turn, and contour, DXF and NC each return when done, so the
    // display code at the end runs for none of them.
    if (TKontur* k = target.Kontur()) {
        // The index wraps with % 4, so the fourth edge runs from corner 3 back to corner 0 and
        // closes the outline.
        for (int i = 0; i < 4; ++i) k->AddElement(new TGerade(c[i], c[(i + 1) % 4], clNone, psSolid));
        return;
    }
    if (dxfdatei::TDxfFile* f = target.Dxf()) {
        const std::pair<int, int> lines[4] = {{0, 1}, {2, 1}, {2, 3}, {0, 3}};
        for (auto [a, e] : lines) {
            auto line = std::make_unique<dxfdatei::TDxfLine>();
            line->Layer = "0";
            line->Color = 7;
            // The four lines lie on the top face, and the negative thickness extends them
            // downwards into the edges of the panel.
            line->Thickness = -dz;
            dxfdatei::TDxfFile::MapToFace(Side, c[a], line->Point);
            dxfdatei::TDxfFile::MapToFace(Side, c[e], line->Point2);
            f->AddItem(std::move(line));
        }
        return;
    }
    if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r;
        r.RecType = rtWorkpiece;
        r.ItemId = static_cast<int32_t>(Id());
        // The workpiece record gives its size along the unturned axes, so the normal is that of
        // side 0 whatever side the panel item carries.
        r.Normal = GetSideVektor(0);
        r.Priority = Priority;
        r.SizeX = static_cast<double>(dx);
        r.SizeY = static_cast<double>(dy);
        r.SizeZ = static_cast<double>(dz);
        r.P1 = ofs_->GetVektor();
        r.P2 = fin_->GetVektor();
        r.Anschlag = anschlag_->GetValue();
        // The text is cut to 15 characters for the record; the item keeps it in full.
        r.Felder = CutChars(felder_->GetValue(), 15);
        r.UseFinX = UseFinX;
        r.UseFinY = UseFinY;
        r.UseFinZ = UseFinZ;
        for (int i = 0; i < 6; ++i) r.SafetyDist[i] = safetyDist_[i]->GetValue();
        nc->Put(r);
        return;
    }
    DrawToRealWorld(target, std::make_unique<TDispPanel>(dx, dy, dz), 0);
    if (DoDrawOrigin) {
        const Extended x = GetRefPosX(Ref()->PosX()), y = GetRefPosY(Ref()->PosY()), h = GetRefPosZ(Ref()->PosZ());
        // The marker is moved by half the reference height to follow the oblique view: at height
        // 20 it sits 10 further in x and 10 lower in y.
        DrawToRealWorld(target, std::make_unique<TDispOrigin>(Side, Vektor(x + h / 2, y - h / 2, 0)), 1);
    }
    for (int i = 0; i < 4; ++i) {
        const TVektor& a = c[i];
        const TVektor& e = c[(i + 1) % 4];
        // The bottom points equal the top points, so these lines frame the top outline without a
        // depth of their own.
        DrawToRealWorld(target, std::make_unique<TDispLine>(0, a, e, a, e, 1, Colors.PanelFrame), 1);
    }
}

void TItemPanel::SafetyFromFinZ() {
    for (auto* s : safetyDist_) s->Assign(fin_->Z());
}

// Reads the part both old layouts share: sizes at 0, good side as a 16-bit number at 24, offsets
// from 26, finished sizes from 50. The positions of grain and fields differ, so the caller passes
// them.
void TItemPanel::ReadBlock(const uint8_t* b, int felderAt, int maserungAt) {
    dim_->SetVektor(Vektor(GetDoubleAt(b, 0), GetDoubleAt(b, 8), GetDoubleAt(b, 16)));
    int16_t good;
    std::memcpy(&good, b + 24, 2);
    gutSeite_->SetValue(good);
    ofs_->SetVektor(Vektor(GetDoubleAt(b, 26), GetDoubleAt(b, 34), GetDoubleAt(b, 42)));
    fin_->SetVektor(Vektor(GetDoubleAt(b, 50), GetDoubleAt(b, 58), GetDoubleAt(b, 66)));
    maserung_->SetValue(GetDoubleAt(b, maserungAt));
    felder_->SetValue(GetShortAt(b, felderAt));
}

void TItemPanel::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    const int32_t v = storeVersion_;
    // Old versions take one fixed block in place of the single fields and return early. Bytes
    // without a value here stay zero, and what the block lacks, such as the six safety distances,
    // is not kept.
    if (v <= 32) {
        uint8_t b[kPanelBlockSize] = {};
        PutDoubleAt(b, 0, static_cast<double>(GetDX()));
        PutDoubleAt(b, 8, static_cast<double>(GetDY()));
        PutDoubleAt(b, 16, static_cast<double>(GetDZ()));
        const int16_t good = static_cast<int16_t>(gutSeite_->GetValue());
        std::memcpy(b + 24, &good, 2);
        const TVektor o = ofs_->GetVektor(), f = fin_->GetVektor();
        PutDoubleAt(b, 26, static_cast<double>(o.x));
        PutDoubleAt(b, 34, static_cast<double>(o.y));
        PutDoubleAt(b, 42, static_cast<double>(o.z));
        PutDoubleAt(b, 50, static_cast<double>(f.x));
        PutDoubleAt(b, 58, static_cast<double>(f.y));
        PutDoubleAt(b, 66, static_cast<double>(f.z));
        PutDoubleAt(b, 136, maserung_->GetValue());
        PutShortAt(b, 144, felder_->GetValue());
        s.WriteBuffer(b, kPanelBlockSize);
        return;
    }
    dim_->Store(s);
    ofs_->Store(s);
    fin_->Store(s);
    gutSeite_->Store(s);
    maserung_->Store(s);
    felder_->Store(s);
    if (v >= 36) s.WriteInt32(UseDefOfsZ ? 1 : 0);
    if (v >= 38)
        for (auto* d : safetyDist_) d->Store(s);
    if (v >= 40) {
        s.WriteByte(UseFinX);
        s.WriteByte(UseFinY);
        s.WriteByte(UseFinZ);
    }
    if (v >= 42) anschlag_->Store(s);
}

void TItemPanel::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v <= 32) {
        uint8_t b[kPanelBlockSize];
        s.ReadBuffer(b, kPanelBlockSize);
        ReadBlock(b, 144, 136);
        // The block has no safety distances, so all six are taken from the z value of the finished
        // size.
        SafetyFromFinZ();
        return;
    }
    dim_->Load(s);
    ofs_->Load(s);
    fin_->Load(s);
    gutSeite_->Load(s);
    maserung_->Load(s);
    felder_->Load(s);
    // Has to follow the loading of the offsets: if the flag is set, the z offset from the stream
    // gives way to the default of the present settings.
    if (v >= 36) SetUseDefOfsZ(s.ReadInt32() != 0);
    if (v >= 38) {
        for (auto* d : safetyDist_) d->Load(s);
    } else {
        SafetyFromFinZ();
    }
    if (v >= 40) {
        UseFinX = s.ReadBool();
        UseFinY = s.ReadBool();
        UseFinZ = s.ReadBool();
    }
    if (v >= 42) anschlag_->Load(s);
}

void TItemPanel::ReadData(TStreamer& container, int32_t recordVersion) {
    TItemBase::ReadData(container, recordVersion);
    // The version indexes a table of five sizes, so it must be checked before the read.
    if (recordVersion < 0 || recordVersion > 4) throw EReadError(Format("version %d not supported", {recordVersion}));
    uint8_t b[93] = {};
    // Shorter records leave the rest of the zeroed buffer in place. Version 2 reads 82 bytes,
    // which end after the grain at 74, so the length byte at 82 is 0 and the fields come out
    // empty; version 3 adds the 9 bytes of that text.
    container.ReadBuffer(b, kLegacyPanelSizes[recordVersion]);
    ReadBlock(b, 82, 74);
    SafetyFromFinZ();
}

void TItemPanel::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    dim_->ReadIni(ini, section, "Dim");
    ofs_->ReadIni(ini, section, "Ofs");
    fin_->ReadIni(ini, section, "Fin");
    // Both keys are accepted, with Fields read last; SaveToIniPrim writes Fields alone.
    felder_->ReadIni(ini, section, "Felder");
    felder_->ReadIni(ini, section, "Fields");
    for (int i = 0; i < 6; ++i) safetyDist_[i]->ReadIni(ini, section, "SafetyDist" + IntToStr(i));
    UseFinX = ini.ReadBool(section, "UseFinX", UseFinX);
    UseFinY = ini.ReadBool(section, "UseFinY", UseFinY);
    UseFinZ = ini.ReadBool(section, "UseFinZ", UseFinZ);
}

void TItemPanel::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    dim_->WriteIni(ini, section, "Dim");
    ofs_->WriteIni(ini, section, "Ofs");
    fin_->WriteIni(ini, section, "Fin");
    felder_->WriteIni(ini, section, "Fields");
    for (int i = 0; i < 6; ++i) safetyDist_[i]->WriteIni(ini, section, "SafetyDist" + IntToStr(i));
    ini.WriteBool(section, "UseFinX", UseFinX);
    ini.WriteBool(section, "UseFinY", UseFinY);
    ini.WriteBool(section, "UseFinZ", UseFinZ);
}

// --- TItemPlatte --------------------------------------------------------------------------------

TItemPlatte::TItemPlatte(TBaseObject* parent) : TItemGruppe(parent) {
    InitLayers();
    LoadDefaultComment();
}

// The panel is held outside the child list, so clearing that list does not free it and the
// destructor has to.
TItemPlatte::~TItemPlatte() { FreePanel(); }

// The panel leaves the tree as every item does: the root hears of it before it goes.
void TItemPlatte::FreePanel() {
    if (!panel_) return;
    TItemList::Left(TItemList::TopOf(this), panel_);
    // The pointer is cleared before the delete runs, so code called back during the destruction
    // finds no panel instead of a half-destroyed one.
    delete std::exchange(panel_, nullptr);
}

void TItemPlatte::LoadDefaultComment() {
    const std::string name = ResolvePath(MakeAbsolutePath("COMMENT.DEF", ConfDir));
    // Without a configuration directory or file the comment stays as it is, which is not treated
    // as an error.
    if (!ConfDir.empty() && !FileMissing(name)) {
        try {
            Comment.LoadFromFile(name);
        } catch (const Exception& e) {
            Comment.Clear();  // an unreadable default comment is no comment, said in the log
            WriteExceptLog("Panel: " + e.Message());
        }
    }
}

// Looks at direct children and returns the first match; contours inside nested groups are not
// found. The result is null when there is none.
TItemKontur* TItemPlatte::FindKontur(int32_t nr) const {
    for (TItemBase* child : *Items())
        if (auto* k = dynamic_cast<TItemKontur*>(child); k && k->Nr == nr) return k;
    return nullptr;
}

void TItemPlatte::InitLayers() {
    Layers.Clear();
    Layers.Add("Layer 1");
}

void TItemPlatte::PanelChanged() {
    if (OnPanelChange) OnPanelChange(panel_);
}

void TItemPlatte::SetPanel(TItemPanel* panel) {
    // A panel in use by another program is refused before anything changes here, since two owners
    // would both delete it.
    if (auto* other = panel ? dynamic_cast<TItemPlatte*>(panel->TBaseObject::GetParent()) : nullptr;
        other && other != this && other->Panel() == panel)
        throw EListError("The panel belongs to another panel program");
    {
        // The inner block ends the bracket before PanelChanged runs, so listeners are told after
        // the exchange is complete.
        Bracket b(this);
        if (panel != panel_) {
            FreePanel();  // the root owns its panel
            panel_ = panel;
            if (panel_) {
                // The panel leaves whatever list held it before it gets its new parent; otherwise
                // that list and this program would both hold it.
                if (TItemList* l = panel_->ParentList()) l->DeleteItem(panel_);
                panel_->SetParent(this);
                panel_->OnChange = [this](TObject*) { PanelChanged(); };
            }
        }
    }
    PanelChanged();
}

void TItemPlatte::SetComment(const TStringList& lines) {
    Bracket b(this);
    Comment = lines;
}

void TItemPlatte::SetShortComment(const std::string& text) {
    if (Comment.Count() == 0) Comment.Add(text);
    else Comment.Put(0, text);
}

// Empties the program but keeps the panel; the comment returns to the default file and the layers
// to the single first one.
void TItemPlatte::Clear() {
    Bracket b(this);
    Items()->Clear();
    Comment.Clear();
    InitLayers();
    LoadDefaultComment();
}

void TItemPlatte::SetSize(Extended dx, Extended dy, Extended dz) {
    Bracket b(this);
    // The panel is created on first use, already parented to this program, so the ownership test
    // in SetPanel lets it through.
    if (!panel_) SetPanel(new TItemPanel(this));
    Bracket pb(panel_);
    panel_->Dim()->SetVektor(Vektor(dx, dy, dz));
}

Extended TItemPlatte::GetOX() { return panel_ ? panel_->GetOX() : 0; }
Extended TItemPlatte::GetOY() { return panel_ ? panel_->GetOY() : 0; }
Extended TItemPlatte::GetOZ() { return panel_ ? panel_->GetOZ() : 0; }

// The box of the program is the panel, not the children: a 600 x 400 x 19 panel gives 0 to 600 in
// x even if a child reaches beyond it. Without a panel the box has no size.
Extended TItemPlatte::GetMin(int axis) { return 0; }

Extended TItemPlatte::GetMax(int axis) {
    if (!panel_) return 0;
    switch (axis) {
        case 1: return panel_->GetDX();
        case 2: return panel_->GetDY();
        case 3: return panel_->GetDZ();
        default: return 0;
    }
}

int32_t TItemPlatte::GetPosEdgeX() { return panel_ ? panel_->RefX : TItemBase::GetPosEdgeX(); }
int32_t TItemPlatte::GetPosEdgeY() { return panel_ ? panel_->RefY : TItemBase::GetPosEdgeY(); }
int32_t TItemPlatte::GetPosEdgeZ() { return panel_ ? panel_->RefZ : TItemBase::GetPosEdgeZ(); }

// The edge is a property of the panel, so without one the call has no effect, while the getters
// fall back to the base class.
void TItemPlatte::SetPosEdgeX(int32_t edge) {
    if (panel_) panel_->SetPosEdgeX(edge);
}

void TItemPlatte::SetPosEdgeY(int32_t edge) {
    if (panel_) panel_->SetPosEdgeY(edge);
}

void TItemPlatte::SetPosEdgeZ(int32_t edge) {
    if (panel_) panel_->SetPosEdgeZ(edge);
}

int32_t TItemPlatte::GetAktEdgeNr() { return panel_ ? panel_->Anschlag()->GetValue() : TItemBase::GetAktEdgeNr(); }

void TItemPlatte::LayerChanged() {
    TItemGruppe::LayerChanged();
    if (panel_) panel_->SetSelectedLayer(SelectedLayer);
}

void TItemPlatte::AddElement(TItemBase* item) {
    // A panel goes into its own slot and replaces, and thereby deletes, the one before; other
    // items become children.
    if (auto* p = dynamic_cast<TItemPanel*>(item)) SetPanel(p);
    else TItemGruppe::AddElement(item);
}

void TItemPlatte::AcceptItemVisitor(IVisitor* visitor) {
    // A visitor that knows groups but not programs still gets the program, visited as a group
    // through the base class.
    if (auto* v = dynamic_cast<IItemPlatteVisitor*>(visitor)) v->Visit(this);
    else TItemGruppe::AcceptItemVisitor(visitor);
}

void TItemPlatte::Draw(const TDrawTarget& target) {
    if (panel_) panel_->Draw(target);
    TItemGruppe::Draw(target);
}

void TItemPlatte::FindMaxVersion(int32_t& version) {
    TItemGruppe::FindMaxVersion(version);
    // The panel is not among the children, so its version needs has to be added separately.
    if (panel_) version = std::max(version, panel_->GetMaxVersion());
}

void TItemPlatte::DoGetVersionStore(int32_t& version) {
    TItemGruppe::DoGetVersionStore(version);
    // The layer list is written from version 50 on. More than one layer therefore raises the
    // version; a single layer does not, which keeps such a program at the lower version.
    if (version < 50 && Layers.Count() > 1) version = 50;
}

void TItemPlatte::TurnAround(int32_t code) {
    Bracket b(this);
    if (panel_) panel_->TurnAround(code);
    TItemGruppe::TurnAround(code);
    // TurnState goes through the same turns as the geometry, which is what lets TurnOrigin find
    // the way back.
    TurnState = TurnVektor(code, TurnState);
}

void TItemPlatte::TurnOrigin() {
    // Compares the size without the sign and rounds first, so -0.9999 still counts as 1 after
    // several turns.
    auto is = [](Extended c, int n) { return std::llabs(Round(c)) == n; };
    Bracket b(this);
    // Brings the axes back one at a time. The first step finds which component holds 1 and turns
    // it to x; each TurnAround updates TurnState, so the next test sees the new state and the
    // checks confirm it.
    if (!is(TurnState.x, 1)) {
        if (is(TurnState.y, 1)) {
            TurnAround(TurnState.y >= 0 ? -3 : 3);
        } else {
            KV_CHECK(is(TurnState.z, 1));
            TurnAround(TurnState.z >= 0 ? -2 : 2);
        }
    }
    KV_CHECK(is(TurnState.x, 1));
    // With x in place, just y and z can still be exchanged, so a turn about the first axis settles
    // both.
    if (!is(TurnState.y, 2)) {
        KV_CHECK(is(TurnState.z, 2));
        TurnAround(TurnState.z >= 0 ? -1 : 1);
    }
    // The signs come last, since the quarter turns above settle which axis sits where and are
    // checked by size alone.
    if (TurnState.x < 0) TurnAround(12);
    if (TurnState.y < 0) TurnAround(11);
    if (TurnState.z < 0) TurnAround(13);
}

void TItemPlatte::InternalStore(TStream& s) {
    TItemGruppe::InternalStore(s);
    const int32_t v = storeVersion_;
    s.WriteInt32(Nr);
    for (const std::string* t : {&Name, &Typ, &Material, &PosNr, &CoutedTop, &CoutedDown}) StreamWriteString(s, *t);
    WriteItemBase(s, panel_);
    if (v >= 41) StreamWriteStringS(s, Comment);
    if (v >= 50) StreamWriteStringS(s, Layers);
}

void TItemPlatte::InternalLoad(TStream& s) {
    // The old panel goes first, so a stream without one leaves the program without one.
    SetPanel(nullptr);
    TItemGruppe::InternalLoad(s);
    const int32_t v = loadVersion_;
    Nr = s.ReadInt32();
    for (std::string* t : {&Name, &Typ, &Material, &PosNr, &CoutedTop, &CoutedDown}) *t = StreamReadString(s);
    std::unique_ptr<TItemBase> p = ReadItemBase(s, this);
    if (p) {
        auto* panel = dynamic_cast<TItemPanel*>(p.get());
        if (!panel) throw EReadError("Invalid panel record: " + p->GetItemName() + " in place of the panel");
        // Until here the smart pointer frees an item of the wrong type when the throw leaves the
        // function; it gives up the item once SetPanel is to own it.
        p.release();
        SetPanel(panel);
    }
    if (v >= 41) StreamReadStringS(s, Comment);
    if (v >= 50) StreamReadStringS(s, Layers);
}

void TItemPlatte::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // In this older layout the program's own fields and the panel come before the group part, the
    // reverse of InternalLoad, so the base call has to stay at the end.
    Nr = container.ReadInt32();
    for (std::string* t : {&Name, &Typ, &Material, &PosNr, &CoutedTop, &CoutedDown}) *t = container.ReadString();
    std::unique_ptr<TItemBase> p = container.ReadItem(this);
    if (p) {
        auto* panel = dynamic_cast<TItemPanel*>(p.get());
        if (!panel) throw EReadError("Invalid panel record: " + p->GetItemName() + " in place of the panel");
        p.release();
        SetPanel(panel);
    }
    TItemGruppe::ReadData(container, recordVersion);
}

// Nothing here calls this by itself; it has to run before the registry is asked for one of these
// classes.
void RegisterTypeItemClasses() {
    ItemRegistry->RegisterItem(0, TItemPanel::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemGruppe::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemPlatte::StaticItemClass());
}

}  // namespace kv
