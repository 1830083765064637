/*
 * Implements the contour group item, which holds the tool data and a start point while its child
 * elements supply the path. While Floating is set, a notifier subscribed to one element carries
 * that element's start over into the contour's start, but only along the axes in the plane of the
 * side. Drawing into the NC generator writes an opening record, lets the base group draw the
 * children and writes a closing record; DXF and screen get a start marker before the children.
 * Streams branch at version 32, and older container records fill the same fields through a packed
 * struct.
 */
#include "items/typekontur.h"

#include <algorithm>

#include "foundation/dxfdatei.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typecnt0.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Record sizes of the older contour record by record version (0 .. 4 and above).
int OldRecordSize(int32_t v) {
    // Each shorter record is a prefix of TKonturRecOld: 94 bytes end after AbfahrFlying, 98 after
    // ZOverride, 100 after the two stop bytes, and the full 112 include the delta values.
    // Reordering the struct would break all of these sizes.
    if (v <= 0) return 94;
    if (v <= 2) return 98;
    if (v == 3) return 100;
    return static_cast<int>(sizeof(TKonturRecOld));
}

// The axis of the side's normal: X on sides 1 and 3, Y on 2 and 4, else Z.
int NormalAxis(int32_t side) {
    if (side == 1 || side == 3) return 1;
    if (side == 2 || side == 4) return 2;
    return 3;
}

// Whether the axis lies in the plane of the side.
bool InPlane(int axis, int32_t side) { return axis != NormalAxis(side); }

}  // namespace

void TUpdateNotifier::Update(TObject* sender) {
    // A set handler replaces the base behaviour completely; without one the notifier acts as a
    // plain TUpdateObj.
    if (handler_) handler_(sender, data_);
    else TUpdateObj::Update(sender);
}

// --- construction -----------------------------------------------------------------------------

TItemKontur::TItemKontur(TBaseObject* parent) : TItemGruppe(parent) {
    // The item holds these values by raw pointer, so each one created here needs its delete in the
    // destructor. Diameter starts at 10 and ZOverride at 1; the rest keep the defaults of their
    // types.
    start_ = new TPointRef(this);
    diameter_ = new TExpDouble(this);
    diameter_->SetValue(10);
    korrekt_ = new TExpInteger(this);
    feed_ = new TExpFeed(this);
    tooltype_ = new TExpInteger(this);
    option_ = new TExpInteger(this);
    anfahr_ = new TAttach(this);
    abfahr_ = new TAttach(this);
    zOverride_ = new TExpInteger(this);
    zOverride_->SetValue(1);
    reversible_ = new TExpBoolean(this);
    stop0_ = new TExpBoolean(this);
    stop1_ = new TExpBoolean(this);
    deltaDepth_ = new TExpDouble(this);
    deltaCount_ = new TExpInteger(this);
    profil_ = std::make_unique<TItemList>(this);
}

TItemKontur::~TItemKontur() {
    // Has to go before the fields, because a notifier still subscribed could call FollowStep,
    // which reads start_.
    delete follow_;  // its OnDestroy forgets it
    profil_.reset();
    delete deltaCount_;
    delete deltaDepth_;
    delete stop1_;
    delete stop0_;
    delete reversible_;
    delete zOverride_;
    delete abfahr_;
    delete anfahr_;
    delete option_;
    delete tooltype_;
    delete feed_;
    delete korrekt_;
    delete diameter_;
    delete start_;
}

std::string TItemKontur::ClassItemCaption(int32_t) { return "1.1.1|Konturstartpunkt"; }

// --- geometry ---------------------------------------------------------------------------------

TItemKonturElement* TItemKontur::FirstElement() { return dynamic_cast<TItemKonturElement*>(Items()->First()); }

std::unique_ptr<TKontur> TItemKontur::GetKontur() {
    auto k = std::make_unique<TKontur>();
    // Children that are not contour elements, or that yield no geometry, are skipped. release()
    // hands each element over to the contour, so it must not be freed here.
    for (TItemBase* child : *Items())
        if (auto* e = dynamic_cast<TItemKonturElement*>(child))
            if (std::unique_ptr<TElement> g = e->GetKonturElement()) k->AddElement(g.release());
    // Runs after the last element is in, so that it works on the whole chain.
    k->GetTopology();
    return k;
}

bool TItemKontur::IsGroovable() { return Count() == 1 && dynamic_cast<TItemLine*>(Items()->First()) != nullptr; }

TVektor TItemKontur::GetKorrPunkt(const TVektor& p) {
    TItemKonturElement* first = FirstElement();
    // Without a usable first element, or when the start does not float, the point comes back
    // unchanged. Otherwise p plays no part: the result comes from the first element alone.
    if (!first || !Floating) return p;
    // The sign of r picks the side. With a diameter of 10, Korrekt 0 gives 0, Korrekt 1 gives 5
    // and Korrekt 2 gives -5.
    Extended r = korrekt_->GetValue() == 0 ? 0 : diameter_->GetValue() / 2;
    if (korrekt_->GetValue() == 2) r = -r;
    return first->DoTransformation(ProjToSide(Side, first->GetKorrPunkt(r)));
}

void TItemKontur::SortElements() {
    std::unique_ptr<TKontur> k = GetKontur();
    TElement* e = k->Head();
    // A leading point element is passed over, and the element after it decides the side. e points
    // into k, so k has to live until the end of the method.
    if (e && dynamic_cast<TPunkt*>(e)) e = e->Next();
    if (!e) return;
    const int s = e->GetSide(GetRefPoint(start_));
    // A negative side gives 1, a start point on the element gives 0 and a positive side gives 2.
    korrekt_->SetValue(s < 0 ? 1 : s == 0 ? 0 : 2);
}

void TItemKontur::AddProfil(TItemBase* line) {
    if (!line) return;
    Bracket b(this);
    // The lower of the line's two ends counts, as a positive number: ends at y = -3 and y = -8
    // give d = 8.
    const Extended d = std::max(-line->GetRefPoint(line->GetPEnd()).y, -line->GetRefPoint(line->GetPStart()).y);
    TPosRef* z = start_->PosZ();
    if (!profil_->IsEmpty()) {
        // Further lines can only raise the value: after 8, a line with d = 5 leaves it at 8. The
        // first line, in the other branch, overwrites whatever stood there.
        z->SetValue(static_cast<double>(std::max<Extended>(d, z->GetValue())));
    } else {
        z->SetRefType(Side != 0 ? 2 : 0);
        z->SetValue(static_cast<double>(d));
    }
    // Added last, because the test above must see whether the profile was empty before this line.
    profil_->AddItem(line);
}

// --- the floating start point -----------------------------------------------------------------

void TItemKontur::AddElement(TItemBase* item) {
    Bracket b(this);
    if (item && Items()->IsEmpty() && Floating) {
        // The whole start is taken from the element, then the coordinate across the side is put
        // back from this copy. On side 1 that means Y and Z come from the element and X stays as
        // it was.
        TPointRef keep;
        keep.Assign(start_);
        start_->Assign(item->GetPStart());
        const int n = NormalAxis(Side);
        start_->Pos(n)->Assign(keep.Pos(n));
        FollowElement(item);
    }
    // Must follow the block above, which recognises the first element by the list still being
    // empty.
    TItemGruppe::AddElement(item);
}

void TItemKontur::FollowElement(TItemBase* element) {
    // There is at most one subscription at a time, so the previous one ends first. Passing null
    // just stops the following.
    delete follow_;
    follow_ = nullptr;
    if (!element) return;
    auto* n = new TUpdateNotifier();
    n->SetNotify([this](TObject* sender, int32_t) { FollowStep(sender); }, 0);
    // The notifier lives in the element's subscriptions and can be destroyed along with it.
    // Clearing follow_ then keeps a later delete from freeing it a second time.
    n->OnDestroy = [this](TObject*) { follow_ = nullptr; };
    follow_ = n;
    element->AddUpdate(n);
}

void TItemKontur::FollowStep(TObject* sender) {
    // Assigning start_ and calling ItemChanged below may lead back here; the flag ends such a
    // round at once.
    if (following_) return;
    following_ = true;
    // Clears the flag on each way out, early returns included. It is declared before the bracket
    // and therefore destroyed after it, so the flag is still set while the bracket closes.
    struct Reset {
        bool& f;
        ~Reset() { f = false; }
    } reset{following_};
    Bracket b(this);
    // Stands before the checks, so the cached extent is dropped even when the start does not float
    // and nothing is copied.
    InvalidateMinMax();
    auto* item = dynamic_cast<TItemBase*>(sender);
    if (!item || !Floating) return;
    TPointRef* p = item->GetPStart();
    bool changed = false;
    for (int axis = 1; axis <= 3; ++axis) {
        // Only differing coordinates in the plane are copied. On side 2 these are X and Z, while
        // Y, the axis across the side, keeps the contour's own value.
        if (!InPlane(axis, Side) || EqualPos(start_->Pos(axis), p->Pos(axis))) continue;
        start_->Pos(axis)->Assign(p->Pos(axis));
        changed = true;
    }
    // An element whose start did not move causes no change message.
    if (changed) ItemChanged(this);
}

// --- drawing ------------------------------------------------------------------------------------

void TItemKontur::Draw(const TDrawTarget& target) {
    InvalidateMinMax();
    INcDrawTarget* nc = target.NcGen();
    // The records must carry the element's present start, so the step is run directly here instead
    // of relying on an earlier notification.
    if (nc) FollowStep(Items()->First());
    const Extended r = diameter_->GetValue() / 2;
    TVektor s = GetRefPoint(start_);
    TVektor p = ProjToSide(Side, s);
    const Extended angle = GetTransformationAngle(s) * PiGrad;
    const Extended depth = SideGetDepth(Side, p, s);
    // A positive depth is cut to zero for the end value: -5 stays -5, while 3 becomes 0.
    const Extended endDepth = depth < 0 ? depth : 0;
    if (dxfdatei::TDxfFile* f = target.Dxf()) {
        int32_t k = korrekt_->GetValue();
        // 3 - k exchanges 1 and 2, and 0 is left alone. The text passed below joins both numbers:
        // an old feed value of 4 with k = 2 gives "24".
        if (FSwitchCorrection && k > 0) k = 3 - k;
        AddDxfCircle(*f, Side, p, r, -depth, 2, IntToStr(feed_->GetOldValue() + 10 * k));
    } else if (nc) {
        TxParRec rec = ItemRecord(*this, rtContourBegin, Side);
        // On side 0 the transformation is applied to the point itself. On the other sides the
        // point stays untransformed and the record takes the rotation point and angle along.
        if (Side == 0) {
            p = DoTransformation(p);
        } else {
            rec.RotAxis = GetRefPoint(RotPunkt());
            rec.RotAngle = RotGrad()->GetValue();
        }
        rec.P1 = NcMap(*nc, Side, p);
        rec.Depth = static_cast<double>(depth);
        rec.DepthEnd = static_cast<double>(endDepth);
        // Holds only on side 0, when Z has reference type 2 and a value of zero.
        rec.Through = Side == 0 && start_->PosZ()->RefType() == 2 && IsNull(start_->PosZ()->GetValue());
        rec.Feed = feed_->GetValue();
        rec.ToolNumber = tooltype_->GetValue();
        rec.Diameter = diameter_->GetValue();
        rec.Correct = korrekt_->GetValue();
        rec.ContourOption = option_->GetValue();
        // One bit per switch: a reversible contour with only Stop1 set gives 0x40 | 0x20 = 0x60.
        rec.Flags = (reversible_->GetValue() ? 0x40 : 0) | (stop0_->GetValue() ? 0x10 : 0) |
                    (stop1_->GetValue() ? 0x20 : 0);
        rec.ZOverride = zOverride_->GetValue();
        // The sign carries the flying flag: type 2 becomes -2 when flying. Type 0 stays 0 either
        // way.
        rec.LeadIn = anfahr_->Typ()->GetValue() * (anfahr_->Flying()->GetValue() ? -1 : 1);
        rec.LeadInLength = anfahr_->Distance()->GetValue();
        rec.LeadOut = abfahr_->Typ()->GetValue() * (abfahr_->Flying()->GetValue() ? -1 : 1);
        rec.LeadOutLength = abfahr_->Distance()->GetValue();
        rec.DeltaCount = CheckedPasses(this, deltaCount_->GetValue());
        rec.DeltaDepth = deltaDepth_->GetValue();
        nc->Put(rec);
        // The children have to put their records between the begin and end records. The return
        // afterwards keeps the shared call at the bottom from drawing them twice.
        TItemGruppe::Draw(target);
        TxParRec end;
        end.RecType = rtContourEnd;
        nc->Put(end);
        return;
    } else if (SideVisible(Side)) {
        // Depth and angle were taken from the uncorrected points above, because GetKorrPunkt may
        // replace p by the corrected start of the first element.
        p = GetKorrPunkt(DoTransformation(p));
        s = GetKorrPunkt(DoTransformation(s));
        const Extended startAngle = Side == 0 || Side == 5 ? 180 : 0;
        DrawToRealWorld(target,
                        std::make_unique<TDispCylinder>(Side, p, depth, r, angle, startAngle, Colors.Startpunkt, -1),
                        0);
        if (Side == 0) DrawPriority(target, 0, p.x, p.y);
    }
    // Reached for DXF and screen, also when the side is not visible: then only the marker is left
    // out here.
    TItemGruppe::Draw(target);
}

// --- turning, visitors -------------------------------------------------------------------------

void TItemKontur::TurnAround(int32_t code) {
    Bracket b(this);
    // start_ is a separate point from the Ref that the base class keeps, so it has to be turned
    // here.
    TurnPoint(code, start_);
    TItemGruppe::TurnAround(code);
    TurnCorrect(code, korrekt_);
}

void TItemKontur::AcceptItemVisitor(IVisitor* visitor) {
    // The contour's own visitor interface is tried first; a visitor without it is treated as
    // visiting a group.
    if (!VisitAs<IItemKonturVisitor>(visitor, this)) TItemGruppe::AcceptItemVisitor(visitor);
}

// --- stream -------------------------------------------------------------------------------------

void TItemKontur::InternalStore(TStream& s) {
    TItemGruppe::InternalStore(s);
    s.WriteByte(Floating ? 1 : 0);
    s.WriteInt32(Nr);
    // Up to version 32 most fields go out as bare values, so formulas are not kept. Reversible,
    // the stops and the delta values are not written in this form.
    if (storeVersion_ <= 32) {
        korrekt_->StoreValue(s);
        start_->Store(s);
        diameter_->Store(s);
        feed_->StoreValue(s);
        tooltype_->StoreValue(s);
        option_->StoreValue(s);
        for (TAttach* a : {anfahr_, abfahr_}) {
            a->Typ()->StoreValue(s);
            a->Distance()->StoreValue(s);
            a->Flying()->StoreValue(s);
        }
        zOverride_->StoreValue(s);
    } else {
        // From version 33 on each field is stored as an object. The order, with DeltaCount before
        // DeltaDepth, must match InternalLoad step by step.
        korrekt_->Store(s);
        start_->Store(s);
        diameter_->Store(s);
        feed_->Store(s);
        tooltype_->Store(s);
        option_->Store(s);
        anfahr_->Store(s);
        abfahr_->Store(s);
        zOverride_->Store(s);
        reversible_->Store(s);
        stop0_->Store(s);
        stop1_->Store(s);
        deltaCount_->Store(s);
        deltaDepth_->Store(s);
    }
    profil_->Store(s);
}

void TItemKontur::InternalLoad(TStream& s) {
    profil_->Clear();
    TItemGruppe::InternalLoad(s);
    Floating = s.ReadBool();
    Nr = s.ReadInt32();
    if (loadVersion_ <= 32) {
        LoadOlderFields(s);
    } else {
        korrekt_->Load(s);
        start_->Load(s);
        diameter_->Load(s);
        feed_->Load(s);
        tooltype_->Load(s);
        option_->Load(s);
        anfahr_->Load(s);
        abfahr_->Load(s);
        zOverride_->Load(s);
        reversible_->Load(s);
        stop0_->Load(s);
        stop1_->Load(s);
        deltaCount_->Load(s);
        deltaDepth_->Load(s);
    }
    profil_->Load(s);
    // The subscription is not part of the stream and has to be set up again once the base load has
    // brought back the children. The start itself keeps its loaded value.
    if (Floating && !Items()->IsEmpty()) FollowElement(Items()->First());
}

// The tool data of streams up to version 32 and of the later older records:
// values without formulas, the start and the diameter as objects.
void TItemKontur::LoadOlderFields(TStream& s) {
        // InternalLoad and ReadData both read through here, so a change of order affects both
        // formats and must match the short branch of InternalStore.
        korrekt_->LoadValue(s);
        start_->Load(s);
        diameter_->Load(s);
        feed_->LoadValue(s);
        tooltype_->LoadValue(s);
        option_->LoadValue(s);
        for (TAttach* a : {anfahr_, abfahr_}) {
            a->Typ()->LoadValue(s);
            a->Distance()->LoadValue(s);
            a->Flying()->LoadValue(s);
        }
        zOverride_->LoadValue(s);
}

void TItemKontur::ApplyRecOld(const TKonturRecOld& r) {
    SetSide(CheckedSide(*this, r.Side));
    Nr = r.Nr;
    korrekt_->SetValue(r.Korrekt);
    start_->SetOld(r.Start);
    diameter_->SetValue(r.Diameter);
    feed_->SetOldValue(r.Feed);
    tooltype_->SetValue(r.Tooltype);
    option_->SetValue(r.Option);
    anfahr_->Typ()->SetValue(r.AnfahrTyp);
    anfahr_->Distance()->SetValue(r.AnfahrLength);
    anfahr_->Flying()->SetValue(r.AnfahrFlying != 0);
    abfahr_->Typ()->SetValue(r.AbfahrTyp);
    abfahr_->Distance()->SetValue(r.AbfahrLength);
    abfahr_->Flying()->SetValue(r.AbfahrFlying != 0);
    zOverride_->SetValue(r.ZOverride);
    stop0_->SetValue(r.Stop0 != 0);
    stop1_->SetValue(r.Stop1 != 0);
    deltaDepth_->SetValue(r.DeltaDepth);
    deltaCount_->SetValue(r.DeltaCount);
}

void TItemKontur::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemGruppe::ReadData(container, recordVersion);
    TStream& s = *container.Stream();
    if (recordVersion > 15) {
        Floating = s.ReadBool();
        Nr = s.ReadInt32();
        LoadOlderFields(s);
    } else {
        // Versions 2 to 15 put the floating flag in front of the record.
        if (recordVersion >= 2) Floating = s.ReadBool();
        // Zeroed first, because a short record fills only the front of the struct. From a 94-byte
        // record, ZOverride, the stops and the delta values therefore arrive as 0.
        TKonturRecOld r{};
        s.ReadBuffer(&r, OldRecordSize(recordVersion));
        // Versions 0 and 1 hold no flag, so a contour that already has children counts as
        // floating. This needs the group's ReadData to have run before.
        if (recordVersion <= 1 && !Items()->IsEmpty()) Floating = true;
        ApplyRecOld(r);
    }
    profil_->ReadData(container);
}

// --- INI defaults ---------------------------------------------------------------------------------

void TItemKontur::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemGruppe::LoadFromIniPrim(ini, section);
    // The number has no INI key and starts again from 0.
    Nr = 0;
    korrekt_->ReadIni(ini, section, "Correct");
    start_->ReadIni(ini, section, "Ref");
    diameter_->ReadIni(ini, section, "Diameter");
    feed_->ReadIni(ini, section, "Feed");
    tooltype_->ReadIni(ini, section, "Type");
    option_->ReadIni(ini, section, "Option");
    // Two key names are accepted for each attachment. LeadIn and LeadOut are read second and so
    // have the last word; SaveToIniPrim writes only these two.
    anfahr_->ReadIni(ini, section, "Anfahr");
    anfahr_->ReadIni(ini, section, "LeadIn");
    abfahr_->ReadIni(ini, section, "Abfahr");
    abfahr_->ReadIni(ini, section, "LeadOut");
    zOverride_->ReadIni(ini, section, "ZOverride");
    reversible_->ReadIni(ini, section, "Reversible");
    stop0_->ReadIni(ini, section, "Stop0");
    stop1_->ReadIni(ini, section, "Stop1");
    deltaDepth_->ReadIni(ini, section, "DeltaDepth");
    deltaCount_->ReadIni(ini, section, "DeltaCount");
    UseZLaser()->ReadIni(ini, section, "UseZLaser");
}

void TItemKontur::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemGruppe::SaveToIniPrim(ini, section);
    korrekt_->WriteIni(ini, section, "Correct");
    start_->WriteIni(ini, section, "Ref");
    diameter_->WriteIni(ini, section, "Diameter");
    feed_->WriteIni(ini, section, "Feed");
    tooltype_->WriteIni(ini, section, "Type");
    option_->WriteIni(ini, section, "Option");
    anfahr_->WriteIni(ini, section, "LeadIn");
    abfahr_->WriteIni(ini, section, "LeadOut");
    zOverride_->WriteIni(ini, section, "ZOverride");
    reversible_->WriteIni(ini, section, "Reversible");
    stop0_->WriteIni(ini, section, "Stop0");
    stop1_->WriteIni(ini, section, "Stop1");
    deltaDepth_->WriteIni(ini, section, "DeltaDepth");
    deltaCount_->WriteIni(ini, section, "DeltaCount");
    UseZLaser()->WriteIni(ini, section, "UseZLaser");
}

void RegisterTypeKonturClasses() { ItemRegistry->RegisterItem(0, TItemKontur::StaticItemClass()); }

}  // namespace kv
