/*
 * Implements the point and line elements of a milling contour, the base they share, and a holder
 * item that owns a complete contour. The base keeps two end points and a feed; the subclasses turn
 * them into a temporary geometry element, which feeds the contour output and the parallel
 * shifting. Draw picks one output by target: contour, DXF, NC record or screen. Items are read
 * from the older container by ReadData and from the newer stream by InternalLoad, where base and
 * subclass each take their part in turn. Their read order therefore has to match the stored order
 * exactly, including the version thresholds.
 */
#include "items/typecnt0.h"

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "items/itemlist.h"
#include "items/itemrecords.h"
#include "items/itemregistry.h"
#include "items/streamer.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// End points closer than this in all three coordinates make no line.
constexpr Extended kMinLineLength = 0.001L;
// The marker radius of a contour point in the views.
constexpr Extended kPointMarkerRadius = 5.0L;

}  // namespace

// --- TItemKonturElement ------------------------------------------------------------------

TItemKonturElement::TItemKonturElement(TBaseObject* parent) : TItemBase(parent) {
    p0_ = new TPointRef(this);
    p1_ = new TPointRef(this);
    feed_ = new TExpFeed(this);
}

TItemKonturElement::~TItemKonturElement() {
    // Freed in the reverse order of their creation in the constructor.
    delete feed_;
    delete p1_;
    delete p0_;
}

// The base has no shape of its own, so null is a regular answer; DrawKontur, GetKorrPunkt and
// MakeParallel all test for it.
std::unique_ptr<TElement> TItemKonturElement::GetKonturElement() { return nullptr; }

void TItemKonturElement::ChangeEnd(const TVektor& p) {
    Bracket b(this);
    // The point is taken back through the inverse transformation before it is stored, the opposite
    // way to DoTransformation in the Draw methods.
    p1_->SetRelPos(DoInversTransformation(p));
}

void TItemKonturElement::ChangeStart(const TVektor& p) {
    Bracket b(this);
    p0_->SetRelPos(DoInversTransformation(p));
}

bool TItemKonturElement::ContourUsesZLaser() {
    TItemBase* parent = ParentItem();
    // The switch belongs to the parent item, so an element without a parent counts as not using
    // it.
    return parent && parent->UseZLaser()->GetValue();
}

void TItemKonturElement::DrawKontur(TKontur& kontur) {
    // Just elements on side 0 whose parent has the Z laser switched on reach the contour; for the
    // others the target stays untouched.
    if (Side != 0 || !ContourUsesZLaser()) return;
    // The element is released to the contour, so this function no longer frees it.
    if (std::unique_ptr<TElement> e = GetKonturElement()) kontur.AddElement(e.release());
}

// Gives the start point after a parallel shift by the distance. The shift is done on a temporary
// element, so the item keeps its position; without an element, or when the shift fails, the
// unshifted start is returned.
TVektor TItemKonturElement::GetKorrPunkt(Extended distance) {
    TVektor p = GetRefPoint(GetPStart());
    std::unique_ptr<TElement> e = GetKonturElement();
    if (e && e->Parallele(distance)) p = e->P0;
    return p;
}

void TItemKonturElement::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    // The key names P0, P1 and Feed have to stay the same as in SaveToIniPrim, or saved values are
    // not found again.
    p0_->ReadIni(ini, section, "P0");
    p1_->ReadIni(ini, section, "P1");
    feed_->ReadIni(ini, section, "Feed");
}

void TItemKonturElement::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    p0_->WriteIni(ini, section, "P0");
    p1_->WriteIni(ini, section, "P1");
    feed_->WriteIni(ini, section, "Feed");
}

void TItemKonturElement::AcceptItemVisitor(IVisitor* visitor) {
    // A visitor that does not support this interface is handed on to the base class, so it meets
    // the item as the nearest type it knows.
    if (!VisitAs<IItemKonturElementVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

void TItemKonturElement::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // Version 0 reads nothing here, versions 1 to 15 just the base data, and from 16 on side and
    // feed follow. For the older versions the subclass takes side and feed from its own fixed
    // block.
    if (recordVersion > 0) TItemBase::ReadData(container, recordVersion);
    if (recordVersion >= 16) {
        SetSide(CheckedSide(*this, container.ReadInt32()));
        feed_->LoadValue(*container.Stream());
    }
}

bool TItemKonturElement::ReadTwoEnds(TStreamer& container, int32_t recordVersion) {
    // The qualified call keeps to the base version; a virtual call would land in
    // TItemLine::ReadData, which calls this method again.
    if (recordVersion > 0) TItemKonturElement::ReadData(container, recordVersion);
    // False tells the caller that the ends are still unread and that it must take its fixed block
    // next. At version 15, for example, the base data is already consumed and TItemLine goes on
    // with its 92 bytes.
    if (recordVersion <= 15) return false;
    p0_->Load(*container.Stream());
    p1_->Load(*container.Stream());
    return true;
}

void TItemKonturElement::Swap() {
    TItemBase::Swap();
    p0_->SwapWith(p1_);
    Changed();
}

void TItemKonturElement::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    TurnPoint(code, p0_);
    TurnPoint(code, p1_);
}

void TItemKonturElement::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    // Up to version 32 this level writes side and feed value, and the subclasses append their
    // points afterwards. From 33 on both points and the whole feed are written here, so the
    // subclasses must not write the points again.
    if (storeVersion_ <= 32) {
        s.WriteInt32(Side);
        feed_->StoreValue(s);
    } else {
        p0_->Store(s);
        p1_->Store(s);
        feed_->Store(s);
    }
}

void TItemKonturElement::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    // Uses the same threshold and field order as InternalStore; a change to one needs the same
    // change in the other.
    if (loadVersion_ <= 32) {
        Side = CheckedSide(*this, s.ReadInt32());
        feed_->LoadValue(s);
    } else {
        p0_->Load(s);
        p1_->Load(s);
        feed_->Load(s);
    }
}

// --- TItemPoint ------------------------------------------------------------------------------

TItemPoint::TItemPoint(TBaseObject* parent) : TItemKonturElement(parent) {}

void TItemPoint::SetAnfahren(int32_t v) {
    // Setting the present value again raises no change notice.
    if (v == anfahren_) return;
    anfahren_ = v;
    Changed();
}

std::unique_ptr<TElement> TItemPoint::GetKonturElement() {
    auto e = std::make_unique<TPunkt>(GetRefPoint(P0()), clNone, psSolid);
    // The constructor does not take the side, so it is set separately.
    e->Side = Side;
    return e;
}

void TItemPoint::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemPointVisitor>(visitor, this)) TItemKonturElement::AcceptItemVisitor(visitor);
}

void TItemPoint::Draw(const TDrawTarget& target) {
    // The point is transformed first and then projected onto its side; the distance between the
    // two is the depth. If they differ by 8 along one axis only, d is 8.
    const TVektor t = DoTransformation(GetRefPoint(P0()));
    const TVektor q = ProjToSide(Side, t);
    const Extended d = Abstand3(q, t);
    if (TKontur* k = target.Kontur()) {
        DrawKontur(*k);
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        AddDxfCircle(*f, Side, q, 0, -d, 1, FeedLayer(Feed()));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r = ItemRecord(*this, rtPoint, Side);
        r.P1 = NcMap(*nc, Side, q);
        r.Depth = static_cast<double>(d);
        r.Feed = Feed()->GetValue();
        r.Option = anfahren_;
        nc->Put(r);
    } else if (SideVisible(Side)) {
        DrawToRealWorld(target,
                        std::make_unique<TDispCylinder>(Side, q, d, kPointMarkerRadius, 0, 0, Colors.FraesLinie, -1),
                        0);
        // The priority marker appears for points on side 0 only.
        if (Side == 0) DrawPriority(target, 0, q.x, q.y);
    }
}

void TItemPoint::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    TItemKonturElement::ReadData(container, recordVersion);
    // From version 16 on the base has already read side and feed, so only the point and the last
    // number remain. Older records hold everything in one 48-byte block: side at 0, point at 4,
    // feed at 40 and the last number at 44.
    if (recordVersion > 15) {
        P0()->Load(*container.Stream());
        anfahren_ = container.ReadInt32();
        return;
    }
    const TLegacyBlock r(container, 48);
    SetSide(CheckedSide(*this, r.I32(0)));
    P0()->SetOld(r.Point(4));
    Feed()->SetOldValue(r.I32(40));
    anfahren_ = r.I32(44);
}

void TItemPoint::InternalStore(TStream& s) {
    TItemKonturElement::InternalStore(s);
    // From version 33 on the base has stored P0. Writing it here as well would shift the number
    // that follows.
    if (storeVersion_ <= 32) P0()->Store(s);
    s.WriteInt32(anfahren_);
}

void TItemPoint::InternalLoad(TStream& s) {
    TItemKonturElement::InternalLoad(s);
    if (loadVersion_ <= 32) P0()->Load(s);
    anfahren_ = s.ReadInt32();
}

// --- TItemKonturLine ----------------------------------------------------------------------------

std::unique_ptr<TElement> TItemKonturLine::GetKonturElement() {
    auto e = std::make_unique<TGerade>(GetRefPoint(P0()), GetRefPoint(P1()), clNone, psSolid);
    e->Side = Side;
    return e;
}

bool TItemKonturLine::MakeParallel(Extended distance) {
    std::unique_ptr<TElement> g = GetKonturElement();
    // A failed shift returns before the item is touched, so both ends change or neither does.
    if (!g || !g->Parallele(distance)) return false;
    Bracket b(this);
    ChangeStart(g->P0);
    ChangeEnd(g->P1);
    return true;
}

void TItemKonturLine::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemKonturLineVisitor>(visitor, this)) TItemKonturElement::AcceptItemVisitor(visitor);
}

void TItemKonturLine::Draw(const TDrawTarget& target) {
    TVektor a = GetRefPoint(P0()), b = GetRefPoint(P1());
    // Tested before the target is chosen, so a line this short is left out of contour, DXF, NC and
    // screen alike. Ends 0.0005 apart in each coordinate are dropped; ends 0.5 apart in X alone
    // are kept.
    if (EqualP(-1, a, b, kMinLineLength)) return;
    // Projections and depths are worked out before the groups' transformation. The NC branch then
    // transforms the projected ends on side 0 only, the screen branch on every side it draws.
    TVektor qa = ProjToSide(Side, a), qb = ProjToSide(Side, b);
    const Extended da = SideGetDepth(Side, qa, a), db = SideGetDepth(Side, qb, b);
    if (TKontur* k = target.Kontur()) {
        DrawKontur(*k);
    } else if (dxfdatei::TDxfFile* f = target.Dxf()) {
        AddDxfLine(*f, Side, qa, qb, -db, 1, FeedLayer(Feed()));
    } else if (INcDrawTarget* nc = target.NcGen()) {
        TxParRec r = ItemRecord(*this, rtLine, Side);
        if (Side == 0) {
            qa = DoTransformation(qa);
            qb = DoTransformation(qb);
        }
        r.P1 = NcMap(*nc, Side, qa);
        r.P2 = NcMap(*nc, Side, qb);
        r.Depth = static_cast<double>(db);
        r.DepthEnd = static_cast<double>(da);
        r.Feed = Feed()->GetValue();
        nc->Put(r);
    } else {
        // Sides 0, 2 and 3 count as facing the viewer. A line on another side, such as 5, is drawn
        // only in transparent mode and with the style value -1 instead of 0.
        const bool hidden = !(Side == 0 || Side == 2 || Side == 3);
        if (hidden && !SystemRec.Transparent) return;
        qa = DoTransformation(qa);
        qb = DoTransformation(qb);
        a = DoTransformation(a);
        b = DoTransformation(b);
        DrawToRealWorld(target,
                        std::make_unique<TDispLine>(Side, qa, qb, a, b, hidden ? -1 : 0, Colors.FraesLinie), 0);
        if (Side == 0) {
            // The pick marks number the ends: 1 for P0 and 2 for P1, at their transformed places
            // on the surface.
            DrawToRealWorld(target, std::make_unique<TDispPick>(0, qa, 1), 0);
            DrawToRealWorld(target, std::make_unique<TDispPick>(0, qb, 2), 0);
        }
    }
}

void TItemKonturLine::InternalStore(TStream& s) {
    TItemKonturElement::InternalStore(s);
    // Follows the base's threshold: the points are appended here only for versions in which the
    // base left them out.
    if (storeVersion_ <= 32) {
        P0()->Store(s);
        P1()->Store(s);
    }
}

void TItemKonturLine::InternalLoad(TStream& s) {
    TItemKonturElement::InternalLoad(s);
    if (loadVersion_ <= 32) {
        P0()->Load(s);
        P1()->Load(s);
    }
}

// --- TItemLine ----------------------------------------------------------------------------------

void TItemLine::AcceptItemVisitor(IVisitor* visitor) {
    // The lookup goes from the most specific type outwards: line, contour line, contour element,
    // then the plain item.
    if (!VisitAs<IItemLineVisitor>(visitor, this)) TItemKonturLine::AcceptItemVisitor(visitor);
}

void TItemLine::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    if (ReadTwoEnds(container, recordVersion)) return;
    // Reached only for versions up to 15. The points start at 4 and 40, the feed at 84.
    const TLegacyBlock r(container, 92);
    SetSide(CheckedSide(*this, r.I32(0)));
    P0()->SetOld(r.Point(4));
    P1()->SetOld(r.Point(40));
    Feed()->SetOldValue(r.I32(84));
}

// --- TItemKonturArc -----------------------------------------------------------------------------

void TItemKonturArc::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemKonturArcVisitor>(visitor, this)) TItemKonturElement::AcceptItemVisitor(visitor);
}

// --- TItemKonturGruppe --------------------------------------------------------------------------

TItemKonturGruppe::TItemKonturGruppe(TBaseObject* parent) : TItemBase(parent) {
    kontur_ = std::make_unique<TKontur>();
    ownRef_ = new TPointRef(this);
}

TItemKonturGruppe::~TItemKonturGruppe() { delete ownRef_; }

void TItemKonturGruppe::LoadFromFile(const std::string& fileName) {
    Bracket b(this);
    // The old contour is dropped before the file is read, so after a failed load the holder has
    // none.
    kontur_.reset();
    dxfdatei::TDxfFile f;
    if (!f.LoadFromFile(fileName)) return;
    auto k = std::make_unique<TKontur>();
    // The file object ends with this function, so the holder fills a contour of its own instead of
    // keeping a pointer into it.
    k->Assign(&f.GetKontur());
    kontur_ = std::move(k);
}

void TItemKonturGruppe::AcceptItemVisitor(IVisitor* visitor) {
    if (!VisitAs<IItemKonturGruppeVisitor>(visitor, this)) TItemBase::AcceptItemVisitor(visitor);
}

void TItemKonturGruppe::Draw(const TDrawTarget& target) {
    // Targets with neither a world nor a display list, such as pure NC output, get nothing from
    // the holder.
    if (!target.World() && !target.DispList()) return;
    // The primitive outlives nothing: it finds the holder by id at each paint.
    const uint32_t id = Id();
    TGetKonturEvent get = [id](TObject*) -> TKontur* {
        // Null comes back when the id no longer finds an object or finds one of another class.
        auto* g = dynamic_cast<TItemKonturGruppe*>(FindBaseObjectById(id));
        return g ? g->DoGetKontur() : nullptr;
    };
    DrawToRealWorld(target, std::make_unique<TDispKontur>(Side, get, nullptr), 0);
}

// Shared by ReadData and InternalLoad. Order and the raw lengths 16, 13 and 13 have to match what
// InternalStore writes.
void TItemKonturGruppe::ReadFields(TStream& s) {
    A = s.ReadInt32();
    B = s.ReadInt32();
    ownRef_->Load(s);
    s.ReadBuffer(Block.data(), 16);
    C = s.ReadInt32();
    s.ReadBuffer(Field1.data(), 13);
    s.ReadBuffer(Field2.data(), 13);
    D = s.ReadInt32();
}

void TItemKonturGruppe::ReadKontur(TStream& s) {
    kontur_ = std::make_unique<TKontur>();
    // A number of 0 or less means no contour data follows. The holder still gets an empty contour,
    // so one stored without any comes back with an empty one, not with null.
    if (s.ReadInt32() > 0) kontur_->Load(s);
}

void TItemKonturGruppe::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // The base data starts at version 2 here, not at 1 as for the contour elements. Version 0
    // consists of the contour alone.
    if (recordVersion > 1) TItemBase::ReadData(container, recordVersion);
    TStream& s = *container.Stream();
    if (recordVersion > 15) {
        ReadFields(s);
    } else if (recordVersion > 0) {
        const TLegacyBlock r(container, 112);
        A = r.I32(0);
        SetSide(CheckedSide(*this, r.I32(4)));
        B = r.I32(8);
        ownRef_->SetOld(r.Point(12));
        for (int i = 0; i < 16; ++i) Block[static_cast<size_t>(i)] = r.U8(48 + i);
        C = r.I32(64);
        for (int i = 0; i < 13; ++i) Field1[static_cast<size_t>(i)] = r.U8(68 + i);
        // The byte fields lie without padding: 68 + 13 = 81 and 81 + 13 = 94, where the next
        // number starts unaligned.
        for (int i = 0; i < 13; ++i) Field2[static_cast<size_t>(i)] = r.U8(81 + i);
        D = r.I32(94);
    }
    ReadKontur(s);
}

void TItemKonturGruppe::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    s.WriteInt32(A);
    s.WriteInt32(B);
    ownRef_->Store(s);
    s.WriteBuffer(Block.data(), 16);
    s.WriteInt32(C);
    s.WriteBuffer(Field1.data(), 13);
    s.WriteBuffer(Field2.data(), 13);
    s.WriteInt32(D);
    // This number is what ReadKontur tests before it loads a contour, so it has to be written even
    // when there is none.
    s.WriteInt32(kontur_ ? 1 : 0);
    if (kontur_) kontur_->Store(s);
}

void TItemKonturGruppe::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    ReadFields(s);
    ReadKontur(s);
}

void RegisterTypeCnt0Classes() {
    // The contour holder streams contour elements: their classes must be known.
    RegisterKonturenClasses();
    // Of the classes implemented here only the line is registered at this point, under number 0.
    ItemRegistry->RegisterItem(0, TItemLine::StaticItemClass());
}

}  // namespace kv
