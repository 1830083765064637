// Where the document's panel lies on the machine.
#include "document/docplace.h"

#include "document/docnc.h"
#include "document/placement.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"

namespace kv {

// Keeps where the panel sits on the machine and turns it into an offset for the real world. A
// setter that finds a changed point or edge mode stores it and goes through OffsetChanged, which
// computes CalcOffset again, hands it on, refreshes the display and marks the NC program invalid.
// The point, rotation, mirroring and stop are held here, while the edge modes live in the
// ItemPlatte and read as 0 without one. The Z offset takes its own path through ValidAnschlag and
// UpdateDefOfsZ, which read the stop from the panel item.
TVektor PlacementOffset(const TVektor& point, int32_t edgeX, int32_t edgeY, Extended ox, Extended oy, Extended dx,
                        Extended dy) {
    TVektor p = point;
    switch (edgeX) {
        case 0: p.x = point.x + ox; break;
        case 1: p.x = point.x + dx / 2; break;
        case 2: p.x = point.x - ox - dx; break;
        default: break;
    }
    // With point.y 500, oy 10 and dy 400, mode 0 gives 510, mode 1 gives 300 and mode 2 gives 90.
    // Another mode leaves the coordinate at the point itself.
    switch (edgeY) {
        case 0: p.y = point.y + oy; break;
        case 1: p.y = point.y - dy / 2; break;
        case 2: p.y = point.y - oy - dy; break;
        default: break;
    }
    return p;
}

void TDocPlacement::SetAnschlag(int32_t value) {
    anschlag_ = value;
    if (TItemPanel* p = doc_.ItemPanel()) p->Anschlag()->SetValue(value);
    // This must follow the write into the panel item, since ValidAnschlag reads the stop from
    // there and not from anschlag_.
    UpdateDefOfsZ();
}

void TDocPlacement::TakeStopOf(const TItemPanel* panel) {
    if (panel) anschlag_ = panel->Anschlag()->GetValue();
}

void TDocPlacement::SetPosUseIt(bool value) {
    if (value == posUseIt_) return;
    posUseIt_ = value;
    if (value) doc_.PanelChanged();
}

void TDocPlacement::OffsetChanged() {
    doc_.RealWorld()->SetOffset(CalcOffset());
    doc_.DisplayChanged();
    doc_.Nc().SetNcInvalid(true);
}

void TDocPlacement::SetPosPoint(const TVektor& p) {
    // A point that EqualP finds equal within 0.001 keeps the old one, so tiny differences do not
    // invalidate the NC program.
    if (EqualP(6, p, posPoint_, 0.001L)) return;
    posPoint_ = p;
    OffsetChanged();
}

void TDocPlacement::SetPosRotate(int32_t value) {
    if (value == posRotate_) return;
    posRotate_ = value;
    OffsetChanged();
}

void TDocPlacement::SetPosMirrorX(bool value) {
    if (value == posMirrorX_) return;
    posMirrorX_ = value;
    // The edge mode is read before the turn and written back after it, so the mode in force
    // beforehand still holds.
    const int32_t edge = PosEdgeX();
    doc_.TurnAround(12);
    if (TItemPlatte* platte = doc_.ItemPlatte()) platte->SetPosEdgeX(edge);
    doc_.Nc().SetNcInvalid(true);
}

void TDocPlacement::SetPosMirrorY(bool value) {
    if (value == posMirrorY_) return;
    posMirrorY_ = value;
    const int32_t edge = PosEdgeY();
    doc_.TurnAround(11);
    if (TItemPlatte* platte = doc_.ItemPlatte()) platte->SetPosEdgeY(edge);
    doc_.Nc().SetNcInvalid(true);
}

int32_t TDocPlacement::PosEdgeX() const {
    TItemPlatte* platte = doc_.ItemPlatte();
    return platte ? platte->GetPosEdgeX() : 0;
}

int32_t TDocPlacement::PosEdgeY() const {
    TItemPlatte* platte = doc_.ItemPlatte();
    return platte ? platte->GetPosEdgeY() : 0;
}

int32_t TDocPlacement::PosEdgeZ() const {
    TItemPlatte* platte = doc_.ItemPlatte();
    return platte ? platte->GetPosEdgeZ() : 0;
}

void TDocPlacement::SetPosEdge(int axis, int32_t value) {
    TItemPlatte* platte = doc_.ItemPlatte();
    if (!platte) return;
    const int32_t old = axis == 1 ? PosEdgeX() : axis == 2 ? PosEdgeY() : PosEdgeZ();
    if (value == old) return;
    if (axis == 1)
        platte->SetPosEdgeX(value);
    else if (axis == 2)
        platte->SetPosEdgeY(value);
    else
        platte->SetPosEdgeZ(value);
    OffsetChanged();
}

bool TDocPlacement::UseDefOfsZ() const {
    if (TItemPanel* p = doc_.ItemPanel()) return p->UseDefOfsZ;
    return PanelRec.UseStandardZOffset;
}

void TDocPlacement::SetUseDefOfsZ(bool value) {
    TItemPanel* p = doc_.ItemPanel();
    if (!p) return;
    // The guard lives until the function returns, so the flag and the Z offset that follows from
    // it change inside one update.
    TSelkDoc::TUpdateGuard u(doc_);
    p->SetUseDefOfsZ(value);
    UpdateDefOfsZ();
}

void TDocPlacement::SetDoDrawAnschlag(bool value) {
    if (value == doDrawAnschlag_) return;
    doDrawAnschlag_ = value;
    doc_.DisplayChanged();
}

TVektor TDocPlacement::CalcOffset() const {
    if (!posUseIt_) return TVektor{};
    TItemPanel* panel = doc_.ItemPanel();
    // Without a panel all sizes are 0, and edge modes 0 to 2 then give the placement point
    // unchanged.
    const Extended ox = panel ? panel->GetOX() : 0, oy = panel ? panel->GetOY() : 0;
    const Extended dx = panel ? panel->GetDX() : 0, dy = panel ? panel->GetDY() : 0;
    return PlacementOffset(posPoint_, PosEdgeX(), PosEdgeY(), ox, oy, dx, dy);
}

// With four stops, a panel asking for stop 7 falls back to DefEdge 2, and if DefEdge were 9 the
// answer would be 1.
int32_t TDocPlacement::ValidAnschlag() const {
    TMachine* m = CurrentMachine();
    if (!m || !m->Def()) return 0;
    const int32_t count = m->Def()->EdgeCount();
    if (count <= 0) return 0;
    if (TItemPanel* p = doc_.ItemPanel()) {
        const int32_t n = p->Anschlag()->GetValue();
        if (n >= 1 && n <= count) return n;
    }
    if (PanelRec.DefEdge >= 1 && PanelRec.DefEdge <= count) return PanelRec.DefEdge;
    return 1;
}

bool TDocPlacement::HasAnschlag(int32_t n) const {
    TMachine* m = CurrentMachine();
    return m && m->Def() && n >= 1 && n <= m->Def()->EdgeCount();
}

void TDocPlacement::UpdateDefOfsZ() {
    TItemPanel* p = doc_.ItemPanel();
    if (!p || !p->UseDefOfsZ) return;
    // Values below -999 mean that no offset is given. The negated test below also sends a NaN to
    // DefOfsZ, which a plain "less than" would let through.
    Extended z = -1000;
    const int32_t stop = ValidAnschlag();
    if (HasAnschlag(stop)) z = CurrentMachine()->Def()->GetEdge(stop).StandardZOffset;
    if (!(z >= -999)) z = PanelRec.DefOfsZ;
    p->SetOZ(static_cast<double>(z));
}

}  // namespace kv
