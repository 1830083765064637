/*
 * Gives panel items their common behaviour: state, INI defaults, versioned storage, position,
 * drawing and error display. Questions about panel size, edges, transformations and formulas climb
 * through ParentItem to the enclosing list item, and an item without one falls back to PanelRec or
 * a fixed value. Changes climb the same way through ItemChanged until a handler takes them.
 * InternalStore and InternalLoad mirror each other field by field under the version that
 * DoGetVersionStore works out. The free routines at the end turn and mirror sides and reference
 * points with one shared set of turn codes and side numbers.
 */
#include "items/typebase.h"

#include <algorithm>
#include <climits>

#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/exceptlog.h"
#include "foundation/msgtext.h"
#include "foundation/reflists.h"
#include "items/displist.h"
#include "items/itemlist.h"
#include "items/itemwords.h"
#include "items/streamer.h"
#include "items/typedisp.h"

namespace kv {

namespace {

using Bracket = TUpdateBracket;

// Message keys of ItemError 0..cMaxItemError: the tool search (1 to 11), data
// that cannot be written (12), a multi-tool recipe that leads back to itself
// (13), and what the machine's settings cannot write: a side or inclined
// drilling without a drilling cycle (14), a multi-spindle stroke without the
// SETDRILLS call (15), an operation for which nothing was written (16).
const char* const kItemErrorKeys[cMaxItemError + 1] = {
    "none",          "type",          "direction",         "rotation",     "diameter",   "min_X",
    "min_Y",         "min_Z",         "max_X",             "max_Y",        "max_Z",      "useLength",
    "bad_data",      "cyclic_recipe", "no_drilling_cycle", "no_setdrills", "not_written"};

// Language files older than the codes from 12 on do not know their keys.
const char* BuiltInItemErrorText(int32_t code) {
    // A null result tells ItemErrorText that the code has no built-in text and the language file
    // alone must supply it.
    switch (code) {
        case 12: return "Unzul\xC3\xA4ssige Daten";
        case 13: return "Zyklisches Mehrfachwerkzeug";
        case 14: return "Kein Bohrzyklus eingestellt (BORINGVER)";
        case 15: return "Kein Aufruf zur Bohrspindelwahl eingestellt (SETDRILLS)";
        case 16: return "Die Maschine schreibt diese Bearbeitung nicht";
        default: return nullptr;
    }
}

}  // namespace

const char* ItemErrorKey(int32_t code) {
    return code >= 0 && code <= cMaxItemError ? kItemErrorKeys[code] : nullptr;
}

// Throws for a code outside the table. SetItemError stores a code unchecked, so a bad one surfaces
// here once the tree node is redrawn.
std::string ItemErrorText(int32_t code) {
    const char* key = ItemErrorKey(code);
    if (!key) throw ERangeError(kRangeCheckError);
    if (const char* builtIn = BuiltInItemErrorText(code)) return GetStringOr(key, builtIn);
    return GetString(key);
}

// --- construction -------------------------------------------------------------------

TItemBase::TItemBase(TBaseObject* parent) : TChangingObject(parent) {
    version_ = cFileVersion;
    // New items start with the priority currently set in SystemRec, not with 0.
    Priority = SystemRec.AktPriority;
    ref_ = new TPointRef(this);
    // set before linking, so a new item announces no change to its parent
    existance_ = new TExpBoolean();
    existance_->SetValue(true);
    existance_->SetParent(this);
    useZLaser_ = new TExpBoolean(this);
    layer_ = new TExpInteger(this);
}

TItemBase::~TItemBase() {
    // An owner takes its children out before freeing them; an item freed while
    // still listed leaves the list instead of a dangling entry.
    Expire();
    if (parentList_) parentList_->Unlink(this);
    saveStream_.reset();
    // The item owns these four objects through raw pointers and frees them in reverse order of
    // creation, after it has left its list.
    delete layer_;
    delete useZLaser_;
    delete existance_;
    delete ref_;
}

// Created on first use and kept for later saves; the item remains the owner of the returned
// stream.
TMemoryStream* TItemBase::SaveStream() {
    if (!saveStream_) saveStream_ = std::make_unique<TMemoryStream>();
    return saveStream_.get();
}

TItemBaseList* TItemBase::ParentItem() const { return parentList_ ? parentList_->ParentItem() : nullptr; }

// The item that owns the list takes precedence over the parent given at construction.
TBaseObject* TItemBase::GetParent() const {
    if (TItemBaseList* p = ParentItem()) return p;
    return TBaseObject::GetParent();
}

// ParentChanges runs once while the old list is still set and once with the new one, so both sides
// can be reached. Setting the same list again does nothing.
void TItemBase::SetParentList(TItemList* list) {
    if (list == parentList_) return;
    ParentChanges(false);
    parentList_ = list;
    ParentChanges(true);
}

// A disabled ancestor disables the item whatever its own state. Otherwise both switches must be
// on: the Enabled flag and the value of existance_, which may come from a formula.
bool TItemBase::GetDisabled() {
    TItemBase* parent = ParentItem();
    if (!parent) parent = dynamic_cast<TItemBase*>(TBaseObject::GetParent());
    if (parent && parent->GetDisabled()) return true;
    return !(Enabled && existance_->GetValue());
}

void TItemBase::SetEnabled(bool flag) {
    if (flag == Enabled) return;
    Enabled = flag;
    Changed();
}

void TItemBase::SetSelectedLayer(int32_t layer) {
    if (layer == SelectedLayer) return;
    SelectedLayer = layer;
    LayerChanged();
}

void TItemBase::SetTreeNode(void* node) {
    if (node == TreeNode) return;
    TreeNode = node;
    UpdateTreeNode();
}

// An unchanged code returns early, which spares the tree a redraw.
void TItemBase::SetItemError(int32_t code) {
    if (code == ItemError) return;
    ItemError = code;
    UpdateTreeNode();
}

int32_t TItemBase::GetLayer() { return layer_->GetValue(); }

// Does nothing until SetTreeNode has supplied a node. An error is appended to the item's text
// after " : ".
void TItemBase::UpdateTreeNode() {
    if (!TreeNode) return;
    // the item as the operator knows it, not its class
    std::string text = ItemListText(*this);
    if (ItemError != 0) text += " : " + ItemErrorText(ItemError);
    if (TreeNodeTextHook) TreeNodeTextHook(TreeNode, text);
}

// --- INI defaults -------------------------------------------------------------------

void TItemBase::LoadFromIni(const std::string& section) {
    if (UserIni) LoadFromIni(*UserIni, section);
}

void TItemBase::SaveToIni(const std::string& section) {
    if (UserIni) SaveToIni(*UserIni, section);
}

void TItemBase::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    // An empty section name stands for the item's own name, on saving as well, so both find the
    // same defaults.
    LoadFromIniPrim(ini, section.empty() ? GetItemName() : section);
}

void TItemBase::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    SaveToIniPrim(ini, section.empty() ? GetItemName() : section);
}

// A default the item cannot take is left out and written to the error log; the
// other defaults still load, so a damaged palette entry never stops new items.
static void ReportIniDefault(const TCustomIniFile& ini, const std::string& section, const std::string& text) {
    WriteExceptLog("\"" + ini.FileName() + "\" [" + section + "]: " + text);
}

void TItemBase::LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) {
    Bracket b(this);
    // A missing Side key gives side 0, while a missing Info or Priority key keeps the item's
    // present value.
    const int32_t side = ini.ReadInteger(section, "Side", 0);
    if (ValidSide(side))
        SetSide(side);
    else
        ReportIniDefault(ini, section, "Invalid side " + IntToStr(side) + " in " + GetItemName());
    ref_->ReadIni(ini, section, "Ref");
    layer_->ReadIni(ini, section, "Layer");
    existance_->ReadIni(ini, section, "Enabled");
    Info = ini.ReadString(section, "Info", Info);
    Priority = ini.ReadInteger(section, "Priority", Priority);
}

void TItemBase::SaveToIniPrim(TCustomIniFile& ini, const std::string& section) {
    ini.WriteInteger(section, "Side", Side);
    ref_->WriteIni(ini, section, "Ref");
    layer_->WriteIni(ini, section, "Layer");
    existance_->WriteIni(ini, section, "Enabled");
    ini.WriteString(section, "Info", Info);
}

// --- small helpers ------------------------------------------------------------------

bool TItemBase::InPanel(Extended x, Extended y, Extended tolerance) {
    // The range runs from 0 to the panel size on both axes, widened by the tolerance; z is not
    // looked at.
    return InRange(x, 0, GetPanelDX(), tolerance) && InRange(y, 0, GetPanelDY(), tolerance);
}

// Leaves the removal to the OnRemove handler; without one nothing happens.
void TItemBase::RemoveIt() {
    if (OnRemove) OnRemove(this);
}

int32_t TItemBase::GetMaxVersion() {
    int32_t v = 0;
    FindMaxVersion(v);
    return v;
}

// A real world draws the primitive at once and it is freed on return; a display list takes over
// ownership. For another kind of target it is dropped. Parent, selection and sub-index are set
// first because a listed primitive is out of reach afterwards.
void TItemBase::DrawToRealWorld(const TDrawTarget& target, std::unique_ptr<TDispItem> primitive, int32_t subIndex) {
    if (!primitive) return;
    primitive->SetParentItem(this);
    primitive->SetSelected(Selected);
    primitive->Kennung = subIndex;
    if (TRealWorld* w = target.World()) {
        primitive->Draw(*w);
    } else if (TDispList* list = target.DispList()) {
        list->Add(std::move(primitive));
    }
}

void TItemBase::DrawPriority(const TDrawTarget& target, int32_t side, Extended x, Extended y) {
    if (target.NcGen() || target.Dxf()) return;
    // A priority below 0 can come from a stream or an INI file, though not from SetPriority, and
    // is not shown.
    if (!SystemRec.ShowPriority || Priority < 0) return;
    DrawToRealWorld(target, std::make_unique<TDispPriority>(side, Vektor(x, y, 0)), 0);
}

// --- virtual operations ---------------------------------------------------------------

int32_t TItemBase::GetAktEdgeNr() {
    if (TItemBaseList* p = ParentItem()) return p->GetAktEdgeNr();
    return PanelRec.DefEdge;
}

// Takes the reference point in the item's own coordinates and carries it through the
// transformations of the enclosing items. SetAktPosition goes the opposite way, so the two must
// stay inverse to each other.
TVektor TItemBase::GetAktPosition() { return DoTransformation(GetRefPoint(GetPosition())); }
double TItemBase::GetAktPositionX() { return static_cast<double>(GetAktPosition().x); }
double TItemBase::GetAktPositionY() { return static_cast<double>(GetAktPosition().y); }
double TItemBase::GetAktPositionZ() { return static_cast<double>(GetAktPosition().z); }

std::string TItemBase::GetInfo() { return (Info.empty() ? GetItemName() : Info) + GetInfoPriority(); }

std::string TItemBase::GetInfoPriority() { return " #" + IntToStr(Priority); }

TPointRef* TItemBase::GetPEnd() { return ref_; }
TPointRef* TItemBase::GetPosition() { return ref_; }
TPointRef* TItemBase::GetPStart() { return ref_; }

int32_t TItemBase::GetPosEdgeX() {
    if (TItemBaseList* p = ParentItem()) return p->GetPosEdgeX();
    return AktPosEdgeX;
}

int32_t TItemBase::GetPosEdgeY() {
    if (TItemBaseList* p = ParentItem()) return p->GetPosEdgeY();
    return AktPosEdgeY;
}

int32_t TItemBase::GetPosEdgeZ() {
    if (TItemBaseList* p = ParentItem()) return p->GetPosEdgeZ();
    return AktPosEdgeZ;
}

bool TItemBase::GetShowSaugerPos() {
    if (TItemBaseList* p = ParentItem()) return p->GetShowSaugerPos();
    return false;
}

bool TItemBase::GetShowTraverse() {
    if (TItemBaseList* p = ParentItem()) return p->GetShowTraverse();
    return true;
}

void TItemBase::LayerChanged() { ItemChanged(this); }

void TItemBase::SetAktPosition(const TVektor& p) { GetPosition()->SetRelPos(DoInversTransformation(p)); }

// One coordinate is replaced in the transformed position and the whole point is written back,
// because a parent's transformation may mix the axes and a change in x can move the item's own y.
void TItemBase::SetAktPositionX(double v) {
    TVektor p = GetAktPosition();
    p.x = v;
    SetAktPosition(p);
}

void TItemBase::SetAktPositionY(double v) {
    TVektor p = GetAktPosition();
    p.y = v;
    SetAktPosition(p);
}

void TItemBase::SetAktPositionZ(double v) {
    TVektor p = GetAktPosition();
    p.z = v;
    SetAktPosition(p);
}

// Reads back what GetInfo shows. "Slot #7" sets priority 7 and Info "Slot"; " #7" sets the
// priority and keeps Info. Text after the '#' that is no number leaves the priority as it is, and
// text without '#' changes Info alone.
void TItemBase::SetInfo(const std::string& text) {
    const size_t hash = text.find('#');
    if (hash == std::string::npos) {
        Info = Trim(text);
        return;
    }
    int32_t n = 0;
    SetPriority(TryStrToInt(Trim(text.substr(hash + 1)), n) ? n : Priority);
    const std::string name = Trim(text.substr(0, hash));
    if (name.empty()) return;
    // The item's default name is stored as empty, since GetInfo puts GetItemName in place of an
    // empty Info.
    Info = name == GetItemName() ? std::string() : name;
}

void TItemBase::SetLayer(int32_t layer) { layer_->SetValue(layer); }

// Negative values become 0.
void TItemBase::SetPriority(int32_t value) { Priority = std::max<int32_t>(0, value); }

void TItemBase::SetSelected(bool flag) { Selected = flag; }

void TItemBase::SetSide(int32_t side) {
    if (side == Side) return;
    // Refused here, not only when a file is read back: what is saved must load.
    if (!ValidSide(side)) throw ERangeError("Invalid side " + IntToStr(side) + " in " + GetItemName());
    Side = side;
    Changed();
}

void TItemBase::FindMaxVersion(int32_t& version) { DoGetVersionStore(version); }

// A visitor that does not implement IItemBaseVisitor, or a null one, is passed over silently.
void TItemBase::AcceptItemVisitor(IVisitor* visitor) {
    if (auto* v = dynamic_cast<IItemBaseVisitor*>(visitor)) v->VisitItemBase(this);
}

bool TItemBase::AcceptsLayer(int32_t layer) { return layer == GetLayer(); }

void TItemBase::ChgPriority(int32_t delta) {
    // The sum is formed in 64 bits so that it cannot overflow: 2147483647 plus 1 is clamped back
    // to 2147483647. SetPriority then applies the lower bound, so 3 minus 5 ends as 0.
    const int64_t p = int64_t(Priority) + delta;
    SetPriority(static_cast<int32_t>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
}

// The item's extent on the axis goes along with the new kind, because a reference to the middle or
// far edge depends on where the item ends.
Extended TItemBase::ChgRefPos(int32_t axis, TPosRef* ref, int32_t newKind) {
    ref->ChangeRefType(newKind, GetMin(axis), GetMax(axis));
    return ref->GetValue();
}

TVektor TItemBase::DoInversTransformation(const TVektor& p) {
    if (TItemBaseList* parent = ParentItem()) return parent->DoInversTransformation(p);
    return p;
}

// Without an enclosing item the coordinates are already the outermost ones and come back
// unchanged.
TVektor TItemBase::DoTransformation(const TVektor& p) {
    if (TItemBaseList* parent = ParentItem()) return parent->DoTransformation(p);
    return p;
}

Extended TItemBase::GetDX() { return GetMax(1) - GetMin(1); }
Extended TItemBase::GetDY() { return GetMax(2) - GetMin(2); }
Extended TItemBase::GetDZ() { return GetMax(3) - GetMin(3); }
Extended TItemBase::GetX0() { return GetMin(1); }
Extended TItemBase::GetY0() { return GetMin(2); }
Extended TItemBase::GetZ0() { return GetMin(3); }

// Reflects one coordinate within the item's own extent. Direction 1 changes y, 2 changes x and 3
// changes z. With GetY0 10, GetDY 100 and y 30 the result is 10 + (100 - 20) = 90. Another
// direction returns the point as it is.
TVektor TItemBase::GetMirPoint(int32_t direction, const TVektor& p) {
    TVektor r = p;
    switch (direction) {
        case 1: r.y = GetY0() + (GetDY() - (p.y - GetY0())); break;
        case 2: r.x = GetX0() + (GetDX() - (p.x - GetX0())); break;
        case 3: r.z = GetZ0() + (GetDZ() - (p.z - GetZ0())); break;
        default: break;
    }
    return r;
}

Extended TItemBase::GetPanelDX() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelDX();
    return PanelRec.DX;
}

Extended TItemBase::GetPanelDY() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelDY();
    return PanelRec.DY;
}

Extended TItemBase::GetPanelDZ() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelDZ();
    return PanelRec.DZ;
}

Extended TItemBase::GetPanelX0() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelX0();
    return 0;
}

Extended TItemBase::GetPanelY0() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelY0();
    return 0;
}

Extended TItemBase::GetPanelZ0() {
    if (TItemBaseList* p = ParentItem()) return p->GetPanelZ0();
    return 0;
}

// The edge number decides x and y separately. With x0 10 and dx 800, edge 0 gives 10, edge 1 gives
// 400 and edge 2 gives -810; another number gives 0. The z value is the panel's top, whatever
// GetPosEdgeZ says.
TVektor TItemBase::GetPanelOrigin() {
    auto axis = [](int32_t edge, Extended x0, Extended dx) -> Extended {
        switch (edge) {
            case 0: return x0;
            case 1: return dx / 2;
            case 2: return -(x0 + dx);
            default: return 0;
        }
    };
    return TVektor{axis(GetPosEdgeX(), GetPanelX0(), GetPanelDX()), axis(GetPosEdgeY(), GetPanelY0(), GetPanelDY()),
                   GetPanelZ0() + GetPanelDZ()};
}

TVektor TItemBase::GetRefPoint(TPointRef* ref) { return ref->GetRef(); }

Extended TItemBase::GetRefPos(int32_t axis, TPosRef* ref) { return ref->GetRefPos(GetMin(axis), GetMax(axis)); }

// Just one sub-item can hold the error at a time, the one named last by NotifyItem; the others
// report 0.
int32_t TItemBase::GetSubItemError(int32_t subIndex) { return subIndex == ErrorSubItem ? ItemError : 0; }

// Transforms the point and a second one a unit further along x, then takes the angle of their
// difference. Shifts cancel out in the subtraction, so the rotation remains.
Extended TItemBase::GetTransformationAngle(const TVektor& p) {
    return VektorWinkel(SubVektor(DoTransformation(AddVektor(p, Vektor(1, 0, 0))), DoTransformation(p)));
}

bool TItemBase::IsDispTarget(const TDrawTarget& target) { return target.World() || target.DispList(); }

// The item's own handler ends the climb and its result is returned. Otherwise the parent gets the
// item that changed, not itself, and a chain without a handler answers erOK.
int32_t TItemBase::ItemChanged(TItemBase* item) {
    if (!item) item = this;
    if (OnItemChanged) return OnItemChanged(item);
    if (TItemBaseList* p = ParentItem()) return p->ItemChanged(item);
    return erOK;
}

void TItemBase::NotifyItem(int32_t subIndex, int32_t error) {
    // Stored before SetItemError so that the sub-item already fits the new code when the tree text
    // is updated.
    ErrorSubItem = subIndex;
    SetItemError(error);
}

// Sides 0 and 5 lie at the two ends of z, 1 and 3 at those of x, 2 and 4 at those of y. The near
// side is taken as 0 and the far side as the panel size; an unknown side leaves the point alone.
TVektor TItemBase::ProjToPanelSide(int32_t side, const TVektor& p) {
    TVektor r = p;
    switch (side) {
        case 0: r.z = 0; break;
        case 1: r.x = 0; break;
        case 2: r.y = 0; break;
        case 3: r.x = GetPanelDX(); break;
        case 4: r.y = GetPanelDY(); break;
        case 5: r.z = GetPanelDZ(); break;
        default: break;
    }
    return r;
}

// Same side numbers as ProjToPanelSide, but measured on the item's own extent.
TVektor TItemBase::ProjToSide(int32_t side, const TVektor& p) {
    TVektor r = p;
    switch (side) {
        case 0: r.z = GetZ0(); break;
        case 1: r.x = GetX0(); break;
        case 2: r.y = GetY0(); break;
        case 3: r.x = GetX0() + GetDX(); break;
        case 4: r.y = GetY0() + GetDY(); break;
        case 5: r.z = GetZ0() + GetDZ(); break;
        default: break;
    }
    return r;
}

void TItemBase::ReadData(TStreamer& container, int32_t recordVersion) {
    Bracket b(this);
    // TStreamer::ReadItem sends versions from 4098 on to ReadItemBase, so among the records it
    // passes here those of version 4097 hold a priority.
    if (container.Version() > 4096) container.ReadBuffer(&Priority, 4);
}

// Needs an earlier SaveParams, since otherwise SaveStream creates an empty stream and Load finds
// no data. The rewind lets one saved state be restored repeatedly.
void TItemBase::RestoreParams() {
    Bracket b(this);
    TMemoryStream* s = SaveStream();
    s->SetPosition(0);
    Load(*s);
    Changed();
}

void TItemBase::SaveParams() {
    TMemoryStream* s = SaveStream();
    // Cleared first, so that a shorter record leaves no remains of a longer one behind it.
    s->Clear();
    Store(*s);
}

// Side and reference point must turn by the same code, or the item would sit on one side with
// coordinates meant for another.
void TItemBase::TurnAround(int32_t code) {
    Bracket b(this);
    SetSide(TurnSide(code, Side));
    TurnPoint(code, ref_);
}

void TItemBase::ClearErrors() {
    ErrorSubItem = 0;
    SetItemError(0);
}

std::string TItemBase::Evaluate(const std::string& text) {
    if (TItemBaseList* p = ParentItem()) return p->Evaluate(text);
    return TChangingObject::Evaluate(text);
}

// --- stream --------------------------------------------------------------------------

void TItemBase::DoGetVersionStore(int32_t& version) {
    version = MinVersionStore;
    if (version < 50 && (layer_->HasExpression() || layer_->GetValue() > 0)) version = 50;
    if (version < 52 && (!Enabled || existance_->HasExpression() || !existance_->GetValue())) version = 52;
}

// InternalLoad must read the same fields in the same order with the same version limits; the
// stream has no field marks, so one mismatch would shift what follows.
void TItemBase::InternalStore(TStream& s) {
    TChangingObject::InternalStore(s);
    const int32_t v = storeVersion_;
    if (v >= 40) existance_->Store(s);
    if (v >= 32) StreamWriteString(s, Info);
    s.WriteInt32(Priority);
    s.WriteInt32(Side);
    s.WriteByte(Enabled ? 1 : 0);
    s.WriteInt32(PickKenn);
    ref_->Store(s);
    if (v >= 45) useZLaser_->Store(s);
    if (v >= 50) layer_->Store(s);
}

void TItemBase::InternalLoad(TStream& s) {
    TChangingObject::InternalLoad(s);
    const int32_t v = loadVersion_;
    if (v >= 40) existance_->Load(s);
    if (v >= 32) Info = StreamReadString(s);
    Priority = s.ReadInt32();
    const int32_t side = s.ReadInt32();
    // Tested before Side is assigned, since sides outside 0 to 5 have no place in the turn and
    // projection tables.
    if (side < 0 || side > 5) throw EReadError("Invalid side " + IntToStr(side) + " in " + GetItemName());
    Side = side;
    Enabled = s.ReadBool();
    PickKenn = s.ReadInt32();
    ref_->Load(s);
    if (v >= 45) useZLaser_->Load(s);
    if (v >= 50) layer_->Load(s);
    // Replaces the flag byte read above, which had to be read anyway to keep the stream in step.
    if (v < 52) {
        // older streams kept the on/off switch in the expression
        Enabled = existance_->GetValue();
        // Reset after the copy, so that the state lives in Enabled alone and switching the item on
        // again is enough to enable it.
        existance_->SetValue(true);
    }
}

// --- global routines -------------------------------------------------------------------

int32_t ItemCompare(const TItemBase* a, const TItemBase* b) {
    if (a == b) return 0;
    // std::less gives a total order even for pointers into unrelated objects, which the plain <
    // operator does not promise. The order follows addresses, so it can differ from run to run.
    return std::less<const TItemBase*>()(a, b) ? -1 : 1;
}

// Ties the axis across the side to that side's edge, with offset 0 and no formula. Side 4 gives
// axis 2 (y) and kind 2, the far edge; side 0 gives axis 3 (z) and kind 0. The other two axes are
// not touched.
void SetEdgeRef(int32_t side, TPointRef* ref) {
    static const int32_t kAxis[6] = {3, 1, 2, 1, 2, 3};
    static const int32_t kKind[6] = {0, 0, 0, 2, 2, 2};
    if (!ref || side < 0 || side > 5) return;
    Bracket b(ref);
    ref->Pos(kAxis[side])->SetPosRef(kKind[side], 0, std::string());
}

// Mirrors one reference. The edge kinds 0 and 2 trade places and their distance needs no change,
// as it now counts from the opposite edge. Kind 1 changes sign: 25 becomes -25 and the formula a+b
// becomes -(a+b), where the brackets make the minus cover both terms.
void GetMirPos(TPosRef* pos) {
    switch (pos->RefType()) {
        case 0: pos->SetRefType(2); break;
        case 2: pos->SetRefType(0); break;
        case 1:
            // a formula stays a formula: negating only its value would drop it
            if (pos->HasExpression()) pos->SetExpression("-(" + pos->Expression() + ")");
            else pos->SetValue(-pos->GetValue());
            break;
        default: break;
    }
}

// Of the directions 0 to 3, this swaps 0 with 2 and keeps 1 and 3.
int32_t GetMirDirX(int32_t direction) { return direction % 2 == 0 ? 2 - direction : direction; }
// Counterpart for the other axis: 1 and 3 change places, 0 and 2 stay.
int32_t GetMirDirY(int32_t direction) { return direction % 2 != 0 ? 4 - direction : direction; }

// Packs both reference kinds into one number from 0 to 8: y kind 2 with x kind 1 gives 3 * 2 + 1 =
// 7. The z reference is left out.
int32_t GetReferenz(TPointRef* ref) { return 3 * ref->PosY()->RefType() + ref->PosX()->RefType(); }

int32_t TurnSide(int32_t code, int32_t side) {
    // Each row maps the sides it names; other sides keep their number.
    struct Map {
        int32_t code;
        int32_t from[4], to[4];
        int n;
    };
    // These rows must agree with TurnPoint. Under code 1, side 0 becomes 4: the near end of z
    // moves to y by the swap and the mirroring makes it the far end. A row and its negative undo
    // each other.
    static const Map kMaps[] = {
        {1, {0, 2, 4, 5}, {4, 0, 5, 2}, 4},   {-1, {0, 2, 4, 5}, {2, 5, 0, 4}, 4},
        {2, {0, 1, 3, 5}, {3, 0, 5, 1}, 4},   {-2, {0, 1, 3, 5}, {1, 5, 0, 3}, 4},
        {3, {1, 2, 3, 4}, {2, 3, 4, 1}, 4},   {-3, {1, 2, 3, 4}, {4, 1, 2, 3}, 4},
        {11, {2, 4}, {4, 2}, 2},              {12, {1, 3}, {3, 1}, 2},
        {13, {0, 5}, {5, 0}, 2},              {21, {0, 5, 2, 4}, {5, 0, 4, 2}, 4},
        {22, {0, 5, 1, 3}, {5, 0, 3, 1}, 4},  {23, {1, 3, 2, 4}, {3, 1, 4, 2}, 4},
    };
    // Codes 21 to 23 reverse two axes at once and are their own inverse, so the negative code
    // shares the row.
    const int32_t c = (code == -21 || code == -22 || code == -23) ? -code : code;
    for (const Map& m : kMaps) {
        if (m.code != c) continue;
        for (int i = 0; i < m.n; ++i)
            if (m.from[i] == side) return m.to[i];
        return side;
    }
    return side;
}

// A quarter turn is a swap of two axes plus one mirroring. The positive code swaps first and the
// negative one mirrors first, which makes it the exact inverse. Codes from 11 on mirror without a
// swap; an unknown code moves nothing, just as in TurnSide.
void TurnPoint(int32_t code, TPointRef* ref) {
    Bracket b(ref);
    TPosRef* x = ref->PosX();
    TPosRef* y = ref->PosY();
    TPosRef* z = ref->PosZ();
    switch (code) {
        case 1: y->SwapWith(z); GetMirPos(y); break;
        case -1: GetMirPos(y); y->SwapWith(z); break;
        case 2: x->SwapWith(z); GetMirPos(x); break;
        case -2: GetMirPos(x); x->SwapWith(z); break;
        case 3: x->SwapWith(y); GetMirPos(x); break;
        case -3: GetMirPos(x); x->SwapWith(y); break;
        case 11: GetMirPos(y); break;
        case 12: GetMirPos(x); break;
        case 13: GetMirPos(z); break;
        case 21: case -21: GetMirPos(y); GetMirPos(z); break;
        case 22: case -22: GetMirPos(x); GetMirPos(z); break;
        case 23: case -23: GetMirPos(y); GetMirPos(x); break;
        default: break;
    }
    // Comes after the swaps, when the three references have reached their final places.
    ref->InitAxis();
}

// Values 1 and 2 change places through 3 - v, and other values stay. This applies to the codes
// that mirror a single axis; turns leave the correction as it is.
void TurnCorrect(int32_t code, TExpInteger* correction) {
    if (!correction) return;
    const int32_t c = code < 0 ? -code : code;
    if (c != 11 && c != 12 && c != 13) return;
    const int32_t v = correction->GetValue();
    if (v == 1 || v == 2) correction->SetValue(3 - v);
}

// Returns nullptr for an id that no object has, so callers must test the result.
TItemBase* FindItemById(uint32_t id) {
    TBaseObject* o = FindBaseObjectById(id);
    return o ? o->AsItemBase() : nullptr;
}

}  // namespace kv
