/*
 * Models the suction cups that hold a panel and the consoles that carry them, for screen, contour
 * and NC output as well as storage. A console is a group whose children may be cups; a mounted cup
 * takes its x from the console and keeps its own y. Both kinds hold one position per layer, and
 * SelectedLayer decides which one is read or edited. Outlines pass through two stages, an unplaced
 * definition and a cached placed copy, and RecalcKontur must drop that copy whenever position or
 * orientation changes. Loading reads fields in exactly the order storing wrote them, guarded by
 * the same version limits.
 */
#include "items/typesaug.h"

#include <cmath>
#include <cstdlib>

#include "foundation/dxfdatei.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/konturen.h"
#include "items/itemregistry.h"
#include "items/typedisp.h"
#include "items/uconsolecups.h"
#include "machine/ncrecord.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Arm length of the cross that marks a round cup on a contour (mm).
constexpr Extended kCrossArm = 22;

void AddLine(TKontur* k, const TVektor& a, const TVektor& b) { k->AddElement(new TGerade(a, b, clDefault, psSolid)); }

// The result is a contour of its own in either case: null gives an empty one, so callers can move
// or rotate it without a check and without touching the source.
std::unique_ptr<TKontur> CopyKontur(TKontur* k) {
    auto c = std::make_unique<TKontur>();
    if (k) c->Assign(k);
    return c;
}

// A closed polyline through the four corners of a rectangle about the origin.
std::vector<TVektor> ClosedRect(Extended halfX, Extended halfY, Extended angle) {
    const auto c = CalcRTasche(TVektor{}, halfX, halfY, angle);
    // The first corner is repeated at the end because the polyline is drawn point to point and
    // would otherwise lack its fourth side.
    return {c[0], c[1], c[2], c[3], c[0]};
}

// The paint callback of a placed outline: the item is looked up by its id at
// each paint, so a primitive that outlives its item paints nothing.
template <class T>
TGetKonturEvent OutlineOf(uint32_t id) {
    // Only the id is captured, and DoGetKontur runs at paint time, so a placed copy dropped by
    // RecalcKontur is rebuilt on the next paint.
    return [id](TObject*) -> TKontur* {
        auto* item = dynamic_cast<T*>(FindBaseObjectById(id));
        return item ? item->DoGetKontur() : nullptr;
    };
}

// The console and cup file of the current machine, or empty without one.
std::string ConsoleFileName() {
    if (TraversenName.empty()) return {};
    // A relative machine file name is resolved against the configuration directory.
    return MakeAbsolutePath(TraversenName, ConfDir);
}

}  // namespace

// --- TLayerPositions -----------------------------------------------------------------

TLayerPositions::~TLayerPositions() {
    // The points are owned here. As a member, this list is destroyed before the base part of the
    // item, so the owner's base still exists while its points go.
    for (TPointRef* p : points_) delete p;
}

// Shrinking deletes from the end, so the lower layers keep their positions. Growing starts each
// new layer as a copy of the owner's current Ref, which makes a new layer begin where layer 0
// stands. A negative count throws.
void TLayerPositions::SetCount(int32_t n) {
    if (n < 0) throw ERangeError(kRangeCheckError);
    while (Count() > n) {
        delete points_.back();
        points_.pop_back();
    }
    while (Count() < n) {
        auto* p = new TPointRef(owner_);
        p->Assign(owner_->Ref());
        points_.push_back(p);
    }
}

// Layer 0 is the owner's own Ref and is not in the list; layer n sits at index n - 1. Asking for a
// layer beyond the end creates it: with one stored layer, At(3) grows the list to three and
// returns points_[2]. A mere read can therefore add layers.
TPointRef* TLayerPositions::At(int32_t layer) {
    if (layer < 0) throw ERangeError(kRangeCheckError);
    if (layer == 0) return owner_->Ref();
    if (layer > Count()) SetCount(layer);
    return points_[static_cast<size_t>(layer - 1)];
}

// Turns the extra layers only; layer 0 is the owner's Ref and has to be turned by the owner.
void TLayerPositions::Turn(int32_t code) {
    for (TPointRef* p : points_) TurnPoint(code, p);
}

void TLayerPositions::Store(TStream& s) {
    s.WriteInt32(Count());
    for (TPointRef* p : points_) p->Store(s);
}

void TLayerPositions::Load(TStream& s) {
    const int32_t n = s.ReadInt32();
    if (n < 0) throw EReadError("Invalid layer count " + IntToStr(n));
    // The count is tested against the rest of the stream before any point is allocated, reckoning
    // at least 4 bytes a point. The product is formed in 64 bits, since a count of 2000000000
    // gives 8000000000, which would overflow 32 bits.
    s.CheckAvailable(int64_t(n) * 4);
    SetCount(n);
    for (TPointRef* p : points_) p->Load(s);
}

// --- TItemSauger ---------------------------------------------------------------------

TItemSauger::TItemSauger(TBaseObject* parent) : TItemBase(parent), layers_(this) {
    Bracket b(this);
    collisionDistance_ = new TExpDouble(this);
    collisionDistance_->SetValue(10);
    IsDragable = true;
}

TItemSauger::~TItemSauger() { delete collisionDistance_; }

// The console is not stored separately: it is the parent item, if that is a console. A free cup,
// or one in another kind of group, gives null.
TItemCustomTraverse* TItemSauger::Traeger() const { return dynamic_cast<TItemCustomTraverse*>(ParentItem()); }

// Null is ignored, so this call cannot take a cup off its console. Naming the present console
// again does nothing either.
void TItemSauger::SetTraeger(TItemCustomTraverse* console) {
    if (console && console != Traeger()) console->AddElement(this);
}

TPointRef* TItemSauger::GetPosition() { return layers_.At(SelectedLayer); }

// A mounted cup reports the console's x whatever its own point says, so moving the console carries
// its cups along without changing their data.
TVektor TItemSauger::GetAktPosition() {
    TVektor p = TItemBase::GetAktPosition();
    if (TItemCustomTraverse* c = Traeger()) p.x = c->GetAktPositionX();
    return p;
}

// For axis 1, GetMin and GetMax both return the console's x, so a mounted cup has no extent of its
// own in that direction.
Extended TItemSauger::GetMin(int axis) {
    if (axis == 1)
        if (TItemCustomTraverse* c = Traeger()) return c->GetAktPositionX();
    return TItemBase::GetMin(axis);
}

Extended TItemSauger::GetMax(int axis) {
    if (axis == 1)
        if (TItemCustomTraverse* c = Traeger()) return c->GetAktPositionX();
    return TItemBase::GetMax(axis);
}

void TItemSauger::SetAktPosition(const TVektor& p) {
    TVektor q = p;
    // A mounted cup cannot be moved in x by dragging; its x is put back to the console's.
    if (Traeger()) q.x = GetAktPosition().x;
    if (PosMinY < PosMaxY) {
        // The y limits count from the machine origin, so they are shifted into panel coordinates.
        // With GetPanelY0() = 10, PosMinY = 50 and PosMaxY = 1000, b is -10 and y is held between
        // 40 and 990. Measured from edge 2 with a panel 500 deep, b is 510 instead. If PosMinY is
        // not below PosMaxY there is no limit.
        const Extended b = GetPosEdgeY() == 2 ? GetPanelY0() + GetPanelDY() : -GetPanelY0();
        q.y = std::min(std::max(q.y, b + PosMinY), b + PosMaxY);
    }
    // The height is kept as it is; z of the requested point is ignored.
    q.z = GetAktPositionZ();
    TItemBase::SetAktPosition(q);
}

TVektor TItemSauger::GetDispOffset() { return TVektor{DispOfsX, DispOfsY, 0}; }

// Works on the point of the selected layer. Subclasses add their offsets by overriding this, and
// PutCupRecord picks them up through the virtual call.
TVektor TItemSauger::GetNcPosition() { return DoTransformation(GetRefPoint(GetPosition())); }

// Gives the position to show to the operator. Coordinates measured from edge 2 are first mirrored
// into the panel, then the panel origin and the display offset are added: x = 200 on an 800 wide
// panel with origin 10 gives 600, then 610.
TVektor TItemSauger::DispPosition() {
    TVektor p = GetAktPosition();
    if (GetPosEdgeX() == 2) p.x = GetPanelDX() - p.x;
    if (GetPosEdgeY() == 2) p.y = GetPanelDY() - p.y;
    p.x += GetPanelX0();
    p.y += GetPanelY0();
    return AddVektor(p, GetDispOffset());
}

std::string TItemSauger::FormatDispPosition() {
    const TVektor p = DispPosition();
    // On a console only y is shown, because x belongs to the console and is the same for its cups.
    if (Traeger()) return Format("%d", {Round(p.y)});
    return Format("%d,%d", {Round(p.x), Round(p.y)});
}

// Adds a line of the form id=x y offsetX offsetY with the cup attached as its object. The offset
// is listed beside the position, not added to it.
void TItemSauger::AddSaugerPos(TStringList& lines, const TVektor& offset) {
    const TVektor p = GetAktPosition();
    lines.Add(Format("%d=%f %f %f %f", {Id(), p.x, p.y, offset.x, offset.y}), this);
}

void TItemSauger::AcceptItemVisitor(IVisitor* visitor) {
    // The most specific interface the visitor offers wins. A subclass tries its own first and then
    // hands over to its base, so a visitor that knows just the general cup still receives the
    // round, rectangular and contour ones.
    if (auto* v = dynamic_cast<IItemSaugerVisitor*>(visitor)) v->Visit(this);
    else TItemBase::AcceptItemVisitor(visitor);
}

void TItemSauger::TurnAround(int32_t code) {
    Bracket b(this);
    TItemBase::TurnAround(code);
    // The base call deals with the item itself; the further layers are unknown to it and must be
    // turned with the same code here.
    layers_.Turn(code);
}

void TItemSauger::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemBase::LoadFromIniPrim(ini, section);
    // The INI form holds a single position, that of the selected layer. Further layers are kept
    // only in the binary stream.
    GetPosition()->ReadIni(ini, section, "Ref");
    collisionDistance_->ReadIni(ini, section, "CollisionDistance");
}

void TItemSauger::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemBase::SaveToIniPrim(ini, section);
    GetPosition()->WriteIni(ini, section, "Ref");
    collisionDistance_->WriteIni(ini, section, "CollisionDistance");
}

void TItemSauger::DoGetVersionStore(int32_t& version) {
    TItemBase::DoGetVersionStore(version);
    // The version is raised only when extra layers exist, so an item without them can still be
    // written in an older format.
    if (version < 50 && LayerCount() > 0) version = 50;
}

// The order of writes and the version limits are the stream format. Any change here needs the same
// change in InternalLoad, or the fields that follow are read from the wrong place.
void TItemSauger::InternalStore(TStream& s) {
    TItemBase::InternalStore(s);
    const int32_t v = storeVersion_;
    if (v > 39) collisionDistance_->Store(s);
    if (v >= 50) layers_.Store(s);
}

void TItemSauger::InternalLoad(TStream& s) {
    TItemBase::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v > 39) collisionDistance_->Load(s);
    // Data older than version 50 has no layer list, so layers left over from an earlier state are
    // removed.
    if (v >= 50) layers_.Load(s);
    else layers_.SetCount(0);
}

void TItemSauger::PutCupRecord(const TDrawTarget& target) {
    INcDrawTarget* nc = target.NcGen();
    // Cups are output for side 0 only; on another side, or without an NC target, nothing is
    // written.
    if (!nc || Side != 0) return;
    TxParRec r;
    r.RecType = rtCup;
    r.ItemId = static_cast<int32_t>(Id());
    r.Normal = GetSideVektor(0);
    r.Priority = Priority;
    nc->MapPoint(0, GetNcPosition(), r.P1);
    nc->Put(r);
}

void TItemSauger::DrawPositionText(const TDrawTarget& target, const TVektor& at) {
    if (GetShowSaugerPos()) DrawToRealWorld(target, std::make_unique<TDispText>(Side, at, FormatDispPosition()), 0);
}

TVektor TItemSauger::ShownPosition() {
    const TVektor p = GetAktPosition();
    // Without the transparent view the cup is projected onto side 0, so that it is not hidden at
    // its real height below the panel.
    return SystemRec.Transparent ? p : ProjToPanelSide(0, p);
}

// --- TItemSaugerKreis ----------------------------------------------------------------

TItemSaugerKreis::TItemSaugerKreis(TBaseObject* parent) : TItemSauger(parent) {
    Bracket b(this);
    diameter_ = new TExpDouble(this);
    diameter_->SetValue(100);
}

TItemSaugerKreis::~TItemSaugerKreis() { delete diameter_; }

std::string TItemSaugerKreis::ClassItemCaption(int32_t) { return "2.1.3|" + GetString("Sauger rund"); }

void TItemSaugerKreis::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemSaugerKreisVisitor*>(visitor)) v->Visit(this);
    else TItemSauger::AcceptItemVisitor(visitor);
}

// The NC target is tested first because it needs a record instead of geometry. DXF output gets
// nothing, a contour target gets a marker cross, and what remains is the screen.
void TItemSaugerKreis::Draw(const TDrawTarget& target) {
    if (target.NcGen()) return PutCupRecord(target);
    if (Side != 0 || target.Dxf()) return;
    if (TKontur* k = target.Kontur()) {
        const TVektor p = GetAktPosition();
        // The cross lies at the underside of the panel, where the cup touches it. Its arms have a
        // fixed length and do not follow the diameter.
        const Extended z = -GetPanelDZ();
        AddLine(k, Vektor(p.x - kCrossArm, p.y, z), Vektor(p.x + kCrossArm, p.y, z));
        AddLine(k, Vektor(p.x, p.y - kCrossArm, z), Vektor(p.x, p.y + kCrossArm, z));
        return;
    }
    const TVektor p = ShownPosition();
    // Three circles are drawn: the cup, the same cup widened by the collision distance, and a
    // small centre mark. A diameter of 100 with a distance of 10 gives radii of 50 and 60.
    const Extended r = diameter_->GetValue() / 2;
    DrawToRealWorld(target, std::make_unique<TDispCir>(Side, p, r, 0, 0, Colors.PanelFrame, -1), 0);
    DrawToRealWorld(target,
                    std::make_unique<TDispCir>(Side, p, r + CollisionDistance()->GetValue(), 0, 0, Colors.Disabled, -1), 0);
    DrawToRealWorld(target, std::make_unique<TDispCir>(Side, p, 5, 0, 0, Colors.PanelFrame, -1), 0);
    DrawPositionText(target, p);
}

void TItemSaugerKreis::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemSauger::LoadFromIniPrim(ini, section);
    diameter_->ReadIni(ini, section, "Diameter");
}

void TItemSaugerKreis::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemSauger::SaveToIniPrim(ini, section);
    diameter_->WriteIni(ini, section, "Diameter");
}

void TItemSaugerKreis::InternalStore(TStream& s) {
    TItemSauger::InternalStore(s);
    diameter_->Store(s);
}

void TItemSaugerKreis::InternalLoad(TStream& s) {
    TItemSauger::InternalLoad(s);
    diameter_->Load(s);
}

// --- TItemSaugerRechteck -------------------------------------------------------------

TItemSaugerRechteck::TItemSaugerRechteck(TBaseObject* parent) : TItemSauger(parent) {
    Bracket b(this);
    breite_ = new TExpDouble(this);
    breite_->SetValue(100);
    drehung_ = new TExpDouble(this);
    hoehe_ = new TExpDouble(this);
    hoehe_->SetValue(100);
}

TItemSaugerRechteck::~TItemSaugerRechteck() {
    delete hoehe_;
    delete drehung_;
    delete breite_;
}

std::string TItemSaugerRechteck::ClassItemCaption(int32_t) { return "2.1.4|" + GetString("Sauger eckig"); }

void TItemSaugerRechteck::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemSaugerRechteckVisitor*>(visitor)) v->Visit(this);
    else TItemSauger::AcceptItemVisitor(visitor);
}

void TItemSaugerRechteck::Draw(const TDrawTarget& target) {
    if (target.NcGen()) return PutCupRecord(target);
    if (Side != 0 || target.Dxf()) return;
    // The rotation is kept in degrees and converted here, as CalcRTasche is given radians.
    const Extended a = drehung_->GetValue() * GradPi;
    const Extended hb = breite_->GetValue() / 2, hh = hoehe_->GetValue() / 2;
    if (TKontur* k = target.Kontur()) {
        const TVektor p = GetAktPosition();
        const auto c = CalcRTasche(Vektor(p.x, p.y, -GetPanelDZ()), hb, hh, a);
        // The index wraps round, so the fourth line runs from corner 3 back to corner 0.
        for (int i = 0; i < 4; ++i) AddLine(k, c[static_cast<size_t>(i)], c[static_cast<size_t>((i + 1) % 4)]);
        return;
    }
    const TVektor p = ShownPosition();
    const Extended cd = CollisionDistance()->GetValue();
    DrawToRealWorld(target, std::make_unique<TDispPolyline>(Side, p, ClosedRect(hb, hh, a), 1, Colors.PanelFrame), 0);
    // The collision distance is added to each half size before turning, so the outer frame stays
    // parallel to the cup. A width of 100 with a distance of 10 gives a frame 120 wide.
    DrawToRealWorld(target,
                    std::make_unique<TDispPolyline>(Side, p, ClosedRect(hb + cd, hh + cd, a), 1, Colors.PanelFrame), 0);
    DrawToRealWorld(target, std::make_unique<TDispCir>(Side, p, 5, 0, 0, Colors.PanelFrame, -1), 0);
    DrawPositionText(target, p);
}

void TItemSaugerRechteck::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemSauger::LoadFromIniPrim(ini, section);
    breite_->ReadIni(ini, section, "Width");
    hoehe_->ReadIni(ini, section, "Height");
    // The angle is accepted under two keys. Deg is read last and so wins if both are present;
    // saving writes only Deg.
    drehung_->ReadIni(ini, section, "Grad");
    drehung_->ReadIni(ini, section, "Deg");
}

void TItemSaugerRechteck::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemSauger::SaveToIniPrim(ini, section);
    breite_->WriteIni(ini, section, "Width");
    hoehe_->WriteIni(ini, section, "Height");
    drehung_->WriteIni(ini, section, "Deg");
}

void TItemSaugerRechteck::InternalStore(TStream& s) {
    TItemSauger::InternalStore(s);
    breite_->Store(s);
    hoehe_->Store(s);
    // The rotation was added to the format after width and height, so it must stay behind them and
    // behind its version limit.
    if (storeVersion_ > 46) drehung_->Store(s);
}

void TItemSaugerRechteck::InternalLoad(TStream& s) {
    TItemSauger::InternalLoad(s);
    breite_->Load(s);
    hoehe_->Load(s);
    if (loadVersion_ > 46) drehung_->Load(s);
}

// --- TItemSaugerKontur ---------------------------------------------------------------

TItemSaugerKontur::TItemSaugerKontur(TBaseObject* parent) : TItemSauger(parent) {
    Bracket b(this);
    typ_ = new TExpInteger(this);
    outline_ = std::make_unique<TKontur>();
}

TItemSaugerKontur::~TItemSaugerKontur() { delete typ_; }

std::string TItemSaugerKontur::ClassItemCaption(int32_t) { return "2.1.2|" + GetString("Sauger"); }

// Reads the cup type's outline, limits and offsets from the machine file. The type number is the
// only key of this cache: the file is read again when the type differs from the last one loaded,
// and the placed copy is dropped with the old outline.
void TItemSaugerKontur::LoadDefinition() {
    const int32_t type = typ_->GetValue();
    if (type == loadedType_) return;
    loadedType_ = type;
    placed_.reset();
    outline_ = std::make_unique<TKontur>();
    Extended maxX = 0, minX = 0, maxY = 0, minY = 0;
    const std::string file = ConsoleFileName();
    if (file.empty()) {
        MaxX = MinX = MaxY = MinY = 0;
        return;
    }
    TMyIniFile ini(file, true);
    const std::string s = "Sauger" + IntToStr(type);
    if (std::unique_ptr<TKontur> k = dxfdatei::LoadIniImage(ini, s)) {
        // The extents must be computed before they are read. They are then taken relative to the
        // reference point: with Min.x = -10, Max.x = 90 and Ref.x = 40 the cup reaches from -50 to
        // 50.
        k->GetMinMax();
        maxX = k->Max.x - k->Ref.x;
        minX = k->Min.x - k->Ref.x;
        maxY = k->Max.y - k->Ref.y;
        minY = k->Min.y - k->Ref.y;
        outline_ = std::move(k);
    }
    // Explicit dimensions in the file take precedence; the extents of the drawing serve as
    // defaults, and remain 0 if the section has no drawing.
    MaxX = ini.ReadFloat(s, "DimMaxX", maxX);
    MinX = ini.ReadFloat(s, "DimMinX", minX);
    MaxY = ini.ReadFloat(s, "DimMaxY", maxY);
    MinY = ini.ReadFloat(s, "DimMinY", minY);
    // The limits come from the type's own section, else from Global, else they are 0. With both at
    // 0, SetAktPosition does not limit y.
    PosMinY = ini.ReadFloat(s, "PosMinY", ini.ReadFloat("Global", "CupPosMinY", 0));
    PosMaxY = ini.ReadFloat(s, "PosMaxY", ini.ReadFloat("Global", "CupPosMaxY", 0));
    OfsX = ini.ReadFloat(s, "NcOffsetX", 0);
    OfsY = ini.ReadFloat(s, "NcOffsetY", 0);
    OfsZ = ini.ReadFloat(s, "NcOffsetZ", 0);
    DispOfsX = ini.ReadFloat(s, "DispOffsetX", 0);
    DispOfsY = ini.ReadFloat(s, "DispOffsetY", 0);
    AsymX = ini.ReadBool(s, "AsymX", false);
    AsymY = ini.ReadBool(s, "AsymY", false);
    LaserXMin = ini.ReadFloat(s, "LaserXMin", 22);
    LaserXMax = ini.ReadFloat(s, "LaserXMax", 22);
    LaserYMin = ini.ReadFloat(s, "LaserYMin", 22);
    LaserYMax = ini.ReadFloat(s, "LaserYMax", 22);
}

// The copy is turned half a circle about its reference point before it is moved into place, and
// outline_ itself stays unplaced for the next rebuild. The item owns the returned contour, which
// is valid only until RecalcKontur or a change of type drops it.
TKontur* TItemSaugerKontur::Kontur() {
    LoadDefinition();
    if (!placed_) {
        placed_ = CopyKontur(outline_.get());
        if (Swapped) placed_->Rotate(placed_->Ref, kPi);
        placed_->MoveDelta(GetAktPosition());
    }
    return placed_.get();
}

TKontur* TItemSaugerKontur::DoGetKontur() { return Kontur(); }

void TItemSaugerKontur::RecalcKontur() { placed_.reset(); }

TVektor TItemSaugerKontur::GetDispOffset() {
    const TVektor d = TItemSauger::GetDispOffset();
    // A swapped cup stands turned by 180 degrees, which reverses an offset in x and y but not in
    // height.
    return Swapped ? TVektor{-d.x, -d.y, d.z} : d;
}

TVektor TItemSaugerKontur::GetNcPosition() {
    // The offsets belong to the cup type, so the definition has to be loaded before they are used.
    // For a swapped cup, OfsX = 5 moves the position by -5; OfsZ is added unchanged.
    LoadDefinition();
    TVektor p = TItemSauger::GetNcPosition();
    const Extended f = Swapped ? -1 : 1;
    p.x += f * OfsX;
    p.y += f * OfsY;
    p.z += OfsZ;
    return p;
}

void TItemSaugerKontur::Swap() {
    TItemSauger::Swap();
    Swapped = !Swapped;
    RecalcKontur();
}

void TItemSaugerKontur::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemSaugerKonturVisitor*>(visitor)) v->Visit(this);
    else TItemSauger::AcceptItemVisitor(visitor);
}

void TItemSaugerKontur::Draw(const TDrawTarget& target) {
    if (target.NcGen()) return PutCupRecord(target);
    if (TKontur* k = target.Kontur()) {
        if (Side != 0) return;
        const TVektor q = GetNcPosition();
        const Extended z = q.z - GetPanelDZ();
        // Turning the cup exchanges the two ends of each arm. With LaserXMin = 30 and LaserXMax =
        // 20 the line runs from x - 30 to x + 20, and when swapped from x - 20 to x + 30. The
        // cross is centred on the NC position, offsets included.
        const Extended xMin = Swapped ? LaserXMax : LaserXMin, xMax = Swapped ? LaserXMin : LaserXMax;
        const Extended yMin = Swapped ? LaserYMax : LaserYMin, yMax = Swapped ? LaserYMin : LaserYMax;
        AddLine(k, Vektor(q.x - xMin, q.y, z), Vektor(q.x + xMax, q.y, z));
        AddLine(k, Vektor(q.x, q.y - yMin, z), Vektor(q.x, q.y + yMax, z));
        return;
    }
    if (target.Dxf()) return;
    // The position may have changed since the last paint, so the placed copy is discarded before
    // the outline is shown.
    RecalcKontur();
    DrawToRealWorld(target, std::make_unique<TDispKontur>(Side, OutlineOf<TItemSaugerKontur>(Id()), this), 0);
    DrawPositionText(target, GetAktPosition());
}

void TItemSaugerKontur::TurnAround(int32_t code) {
    Bracket b(this);
    TItemSauger::TurnAround(code);
    const int32_t a = std::abs(code);
    // Mirroring moves the cup but cannot mirror its physical shape. A type that is asymmetric in
    // the direction concerned is turned by 180 degrees instead; a symmetric one keeps its
    // orientation.
    if ((a == 11 && AsymY) || (a == 12 && AsymX)) Swapped = !Swapped;
    RecalcKontur();
}

void TItemSaugerKontur::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemSauger::LoadFromIniPrim(ini, section);
    typ_->ReadIni(ini, section, "Type");
    Swapped = ini.ReadBool(section, "Swapped", false);
    RecalcKontur();
}

void TItemSaugerKontur::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemSauger::SaveToIniPrim(ini, section);
    typ_->WriteIni(ini, section, "Type");
    ini.WriteBool(section, "Swapped", Swapped);
}

void TItemSaugerKontur::DoGetVersionStore(int32_t& version) {
    TItemSauger::DoGetVersionStore(version);
    // Only a swapped cup needs version 49. Below that the flag is not written, and loading then
    // takes the cup as not swapped.
    if (version < 49 && Swapped) version = 49;
}

void TItemSaugerKontur::InternalStore(TStream& s) {
    TItemSauger::InternalStore(s);
    typ_->Store(s);
    if (storeVersion_ > 48) s.WriteByte(Swapped ? 1 : 0);
}

void TItemSaugerKontur::InternalLoad(TStream& s) {
    TItemSauger::InternalLoad(s);
    typ_->Load(s);
    Swapped = loadVersion_ > 48 ? s.ReadBool() : false;
    // Type and orientation may both be new, so the placed copy no longer fits.
    RecalcKontur();
}

// --- TItemCustomTraverse -------------------------------------------------------------

TItemCustomTraverse::TItemCustomTraverse(TBaseObject* parent) : TItemGruppe(parent), layers_(this) {
    // A console can be dragged as long as at least one of its two axes is free. Code that changes
    // either flag has to work this out again.
    IsDragable = !(fixedX_ && fixedY_);
}

TItemCustomTraverse::~TItemCustomTraverse() = default;

void TItemCustomTraverse::SetFixedX(bool flag) {
    if (flag == fixedX_) return;
    Bracket b(this);
    fixedX_ = flag;
    IsDragable = !(fixedX_ && fixedY_);
    Changed();
}

void TItemCustomTraverse::SetFixedY(bool flag) {
    if (flag == fixedY_) return;
    Bracket b(this);
    fixedY_ = flag;
    IsDragable = !(fixedX_ && fixedY_);
    Changed();
}

TPointRef* TItemCustomTraverse::GetPosition() { return layers_.At(SelectedLayer); }

TVektor TItemCustomTraverse::GetAktPosition() {
    TVektor p = TItemGruppe::GetAktPosition();
    // A fixed axis is stored in machine coordinates, and taking off the panel origin turns it into
    // panel coordinates. A console stored at 500 with the origin at 20 reports 480, so it stays in
    // place on the machine when the panel is shifted. Measured from edge 2 the signs are reversed.
    if (fixedX_) p.x = GetPosEdgeX() == 2 ? p.x + GetPanelX0() : p.x - GetPanelX0();
    if (fixedY_) p.y = GetPosEdgeY() == 2 ? p.y + (GetPanelY0() + GetPanelDY()) : p.y - GetPanelY0();
    // consoles lie under the panel
    p.z -= GetPanelDZ() + GetPanelZ0();
    return p;
}

// Only x is written, after the inverse transformation; y and z of the requested point are ignored,
// so a drag moves a console along x alone.
void TItemCustomTraverse::SetAktPosition(const TVektor& p) {
    GetPosition()->PosX()->SetRel(DoInversTransformation(p).x);
}

void TItemCustomTraverse::AddElement(TItemBase* item) {
    // The cup's x reference is set before the group takes it over, and only at the point of its
    // selected layer.
    if (auto* cup = dynamic_cast<TItemSauger*>(item)) cup->GetPosition()->PosX()->SetPosRef(1, 0, std::string());
    TItemGruppe::AddElement(item);
}

// Items other than cups are ignored here, although CanSnapIn also handles consoles.
void TItemCustomTraverse::SnapIn(TItemBase* item) {
    if (dynamic_cast<TItemSauger*>(item)) AddElement(item);
}

// Decides what happens while an item is dragged near this console, and may correct the point. A
// cup already mounted here keeps the console's x. A foreign cup within the console's width is
// caught: a console at 300 reaching from -75 to 75 catches x from 225 to 375 and sets it to 300.
TItemBase* TItemCustomTraverse::CanSnapIn(TItemBase* item, TVektor& point) {
    if (Side != 0) return TItemGruppe::CanSnapIn(item, point);
    const TVektor p = GetAktPosition();
    if (auto* cup = dynamic_cast<TItemSauger*>(item)) {
        if (cup->ParentItem() == this) {
            point.x = p.x;
            return TItemGruppe::CanSnapIn(item, point);
        }
        if (point.x >= p.x + GetMinX() && point.x <= p.x + GetMaxX()) {
            point.x = p.x;
            return this;
        }
        return TItemGruppe::CanSnapIn(item, point);
    }
    if (auto* other = dynamic_cast<TItemCustomTraverse*>(item); other && other != this) {
        const TVektor q = other->GetAktPosition();
        // Another console is kept from overlapping this one, on the side where it stands now. With
        // this console at 300, its MaxX at 75 and the other's MinX at -75, one standing to the
        // right cannot come closer than 450.
        if (q.x > p.x) point.x = std::max(point.x, p.x + GetMaxX() - other->GetMinX());
        else if (q.x < p.x) point.x = std::min(point.x, p.x + GetMinX() - other->GetMaxX());
    }
    return TItemGruppe::CanSnapIn(item, point);
}

void TItemCustomTraverse::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemCustomTraverseVisitor*>(visitor)) v->Visit(this);
    else TItemGruppe::AcceptItemVisitor(visitor);
}

void TItemCustomTraverse::TurnAround(int32_t code) {
    Bracket b(this);
    TItemGruppe::TurnAround(code);
    const int32_t a = std::abs(code);
    if (a >= 1 && a <= 3) {
        // a quarter turn leaves the console where it is
        TurnPoint(-code, GetPosition());
    } else if (a >= 11 && a <= 13) {
        // A mirroring undoes itself when repeated. With layer 0 selected, the second TurnPoint
        // therefore cancels what the base call did to a console that may not be mirrored this way.
        // If mirroring is allowed, the base result stands and the further layers follow it.
        const bool mirrors = a == 11 ? CanMirrorY : a == 12 ? CanMirrorX : CanMirrorZ;
        if (!mirrors) TurnPoint(code, GetPosition());
        else layers_.Turn(code);
    }
}

void TItemCustomTraverse::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemGruppe::LoadFromIniPrim(ini, section);
    // The present values serve as defaults, so a missing key leaves the flag as it was.
    SetFixedX(ini.ReadBool(section, "FixedX", fixedX_));
    SetFixedY(ini.ReadBool(section, "FixedY", fixedY_));
    CanMirrorX = ini.ReadBool(section, "CanMirrorX", CanMirrorX);
    CanMirrorY = ini.ReadBool(section, "CanMirrorY", CanMirrorY);
    CanMirrorZ = ini.ReadBool(section, "CanMirrorZ", CanMirrorZ);
    IsDragable = !(fixedX_ && fixedY_);
}

void TItemCustomTraverse::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemGruppe::SaveToIniPrim(ini, section);
    ini.WriteBool(section, "FixedX", fixedX_);
    ini.WriteBool(section, "FixedY", fixedY_);
    ini.WriteBool(section, "CanMirrorX", CanMirrorX);
    ini.WriteBool(section, "CanMirrorY", CanMirrorY);
    ini.WriteBool(section, "CanMirrorZ", CanMirrorZ);
}

void TItemCustomTraverse::DoGetVersionStore(int32_t& version) {
    TItemGruppe::DoGetVersionStore(version);
    // These are the values an older reader would assume: mirroring in x allowed, in y and z not.
    // Only a console that differs needs version 49 to keep its flags.
    if (version < 49 && (!CanMirrorX || CanMirrorY || CanMirrorZ)) version = 49;
    if (version < 50 && LayerCount() > 0) version = 50;
}

void TItemCustomTraverse::InternalStore(TStream& s) {
    TItemGruppe::InternalStore(s);
    const int32_t v = storeVersion_;
    s.WriteByte(fixedX_ ? 1 : 0);
    s.WriteByte(fixedY_ ? 1 : 0);
    if (v > 48) {
        s.WriteByte(CanMirrorX ? 1 : 0);
        s.WriteByte(CanMirrorY ? 1 : 0);
        s.WriteByte(CanMirrorZ ? 1 : 0);
    }
    if (v >= 50) layers_.Store(s);
}

void TItemCustomTraverse::InternalLoad(TStream& s) {
    TItemGruppe::InternalLoad(s);
    const int32_t v = loadVersion_;
    fixedX_ = s.ReadBool();
    fixedY_ = s.ReadBool();
    if (v > 48) {
        CanMirrorX = s.ReadBool();
        CanMirrorY = s.ReadBool();
        CanMirrorZ = s.ReadBool();
    }
    if (v >= 50) layers_.Load(s);
    else layers_.SetCount(0);
    // The flags were loaded past SetFixedX and SetFixedY, so the derived drag flag has to be
    // brought up to date here.
    IsDragable = !(fixedX_ && fixedY_);
}

// --- TItemSaugerTraeger --------------------------------------------------------------

TItemSaugerTraeger::TItemSaugerTraeger(TBaseObject* parent) : TItemCustomTraverse(parent) {
    Bracket b(this);
    leng_ = new TExpDouble(this);
    leng_->SetValue(1200);
    width_ = new TExpDouble(this);
    width_->SetValue(150);
}

TItemSaugerTraeger::~TItemSaugerTraeger() {
    delete width_;
    delete leng_;
}

// The position marks one end of the console, and the centre lies half a length further in. With a
// length of 1200 that is y + 600, or y - 600 if y refers to another edge.
TVektor TItemSaugerTraeger::GetCenterPos() {
    TVektor p = GetAktPosition();
    const Extended h = leng_->GetValue() / 2;
    p.y += GetPosition()->PosY()->RefType() != 0 ? -h : h;
    return p;
}

// The absolute value keeps the extents in order even if a negative width or length is entered; the
// minimum is always the mirrored maximum.
Extended TItemSaugerTraeger::GetMaxX() { return std::fabs(static_cast<Extended>(width_->GetValue())) / 2; }
Extended TItemSaugerTraeger::GetMaxY() { return std::fabs(static_cast<Extended>(leng_->GetValue())) / 2; }
Extended TItemSaugerTraeger::GetMinX() { return -GetMaxX(); }
Extended TItemSaugerTraeger::GetMinY() { return -GetMaxY(); }

void TItemSaugerTraeger::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemSaugerTraegerVisitor*>(visitor)) v->Visit(this);
    else TItemCustomTraverse::AcceptItemVisitor(visitor);
}

void TItemSaugerTraeger::Draw(const TDrawTarget& target) {
    if (Side != 0) return;
    // The extents are invalidated before drawing and again after the children are drawn, so no
    // values from before or during drawing survive.
    InvalidateMinMax();
    const TVektor c = GetCenterPos();
    const Extended hw = width_->GetValue() / 2, hl = leng_->GetValue() / 2;
    if (TKontur* k = target.Kontur()) {
        const auto r = CalcRTasche(c, hw, hl, 0);
        for (int i = 0; i < 4; ++i) AddLine(k, r[static_cast<size_t>(i)], r[static_cast<size_t>((i + 1) % 4)]);
    } else if (!target.NcGen()) {
        const TVektor at = SystemRec.Transparent ? c : ProjToPanelSide(0, c);
        DrawToRealWorld(target, std::make_unique<TDispPolyline>(Side, at, ClosedRect(hw, hl, 0), 1, Colors.PanelFrame),
                        0);
    }
    // The children are drawn for every kind of target. For NC output the console itself adds
    // nothing, but its cups still have to write their records.
    Items()->Draw(target);
    InvalidateMinMax();
}

void TItemSaugerTraeger::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemCustomTraverse::LoadFromIniPrim(ini, section);
    width_->ReadIni(ini, section, "Width");
    leng_->ReadIni(ini, section, "Length");
}

void TItemSaugerTraeger::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemCustomTraverse::SaveToIniPrim(ini, section);
    width_->WriteIni(ini, section, "Width");
    leng_->WriteIni(ini, section, "Length");
}

// Width is written before length, and loading must read them in that order.
void TItemSaugerTraeger::InternalStore(TStream& s) {
    TItemCustomTraverse::InternalStore(s);
    width_->Store(s);
    leng_->Store(s);
}

void TItemSaugerTraeger::InternalLoad(TStream& s) {
    TItemCustomTraverse::InternalLoad(s);
    width_->Load(s);
    leng_->Load(s);
}

// --- TItemTraverse -------------------------------------------------------------------

TItemTraverse::TItemTraverse(TBaseObject* parent) : TItemCustomTraverse(parent) {
    Bracket b(this);
    typ_ = new TExpInteger(this);
}

TItemTraverse::~TItemTraverse() { delete typ_; }

std::string TItemTraverse::ClassItemCaption(int32_t) { return "2.1.1|" + GetString("Konsole"); }

// Takes over outline and travel limits from a machine console and tells whether the present x lies
// within them. The data is taken over even if it does not, so the caller has to act on the result.
// The console is only read and its outline copied, so no pointer to it is kept.
bool TItemTraverse::SetConsole(const TConsole* console, const TVektor& offset, const TVektor& ref) {
    if (!console) RaiseAssertion(__FILE__, __LINE__, "SetConsole without a console");
    Extended lo = console->MinPos, hi = console->MaxPos;
    // A real range is narrowed to what the console can reach at present; otherwise the two limits
    // are just shifted. With limits 0 and 3000, a reach of 200 to 2500 and ref.x = 100, the result
    // is 100 to 2400.
    if (hi > lo) {
        lo = std::max(lo, console->GetMinPos()) - ref.x;
        hi = std::min(hi, console->GetMaxPos()) - ref.x;
    } else {
        lo -= ref.x;
        hi -= ref.x;
    }
    const bool inRange = InRange(GetAktPosition().x, lo, hi, 1.0);
    outline_ = CopyKontur(console->GetKontur());
    outline_->MoveDelta(offset);
    MaxX = console->MaxX;
    // The source gives the reach to the left as a positive distance, while CanSnapIn adds MinX to
    // the position and so needs it negative.
    MinX = -console->MinX;
    PosMinX = lo;
    PosMaxX = hi;
    // The old placed copy has to go before the change is announced, or a repaint would still show
    // the former outline.
    RecalcKontur();
    ItemChanged(this);
    return inRange;
}

void TItemTraverse::RecalcKontur() { placed_.reset(); }

// Returns null until SetConsole has supplied an outline, so callers must check. After that the
// placed copy is built on demand and kept until RecalcKontur.
TKontur* TItemTraverse::DoGetKontur() {
    if (!outline_) return nullptr;
    if (!placed_) {
        placed_ = CopyKontur(outline_.get());
        const TVektor p = GetAktPosition();
        placed_->MoveDelta(p);
        const Extended x = p.x + (GetPosEdgeX() == 2 ? -GetPanelX0() : GetPanelX0());
        const int32_t feed = InRange(x, PosMaxX, PosMinX, 1.0) ? 0 : -1;
        for (TElement* e = placed_->Head(); e; e = e->Next()) e->Feed = feed;
    }
    return placed_.get();
}

void TItemTraverse::AddTraversenPos(TStringList& lines, const TVektor& offset) {
    // The position is padded with zeros, so that sorting the lines as text also sorts positive
    // values by size: 250.5 becomes 00250.500. The base call adds its own lines afterwards.
    lines.Add(FormatFloat("00000.000", GetAktPosition().x + offset.x), this);
    TItemCustomTraverse::AddTraversenPos(lines, offset);
}

void TItemTraverse::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemTraverseVisitor*>(visitor)) v->Visit(this);
    else TItemCustomTraverse::AcceptItemVisitor(visitor);
}

void TItemTraverse::Draw(const TDrawTarget& target) {
    if (Side != 0) return;
    // Hiding the consoles suppresses only their outline; the cups on them are drawn regardless.
    if (GetShowTraverse()) {
        InvalidateMinMax();
        RecalcKontur();
        if (TKontur* k = target.Kontur()) {
            if (TKontur* placed = DoGetKontur()) {
                // A copy is appended, so the cached outline remains the item's own whatever the
                // target does with the elements it receives.
                std::unique_ptr<TKontur> copy = CopyKontur(placed);
                k->AppendKontur(copy.get());
            }
        } else if (!target.NcGen()) {
            DrawToRealWorld(target, std::make_unique<TDispKontur>(Side, OutlineOf<TItemTraverse>(Id()), this), 0);
        }
    }
    Items()->Draw(target);
    InvalidateMinMax();
}

void TItemTraverse::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    TItemCustomTraverse::LoadFromIniPrim(ini, section);
    typ_->ReadIni(ini, section, "Type");
}

void TItemTraverse::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    TItemCustomTraverse::SaveToIniPrim(ini, section);
    typ_->WriteIni(ini, section, "Type");
}

void TItemTraverse::InternalStore(TStream& s) {
    TItemCustomTraverse::InternalStore(s);
    typ_->Store(s);
}

void TItemTraverse::InternalLoad(TStream& s) {
    TItemCustomTraverse::InternalLoad(s);
    typ_->Load(s);
}

// --- registration --------------------------------------------------------------------

void RegisterTypeSaugClasses() {
    // Only the concrete classes are registered; TItemSauger and TItemCustomTraverse serve purely
    // as bases.
    ItemRegistry->RegisterItem(0, TItemSaugerKreis::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemSaugerRechteck::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemSaugerTraeger::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemTraverse::StaticItemClass());
    ItemRegistry->RegisterItem(0, TItemSaugerKontur::StaticItemClass());
}

}  // namespace kv
