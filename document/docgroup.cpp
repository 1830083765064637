// Grouping: the group selected items go into, and two contours of a groove
// turned into one groove item.
#include <cmath>

#include "document/docinternal.h"
#include "document/selkdocs.h"
#include "foundation/expvalues.h"
#include "foundation/global.h"
#include "items/itemlist.h"
#include "items/typecnt0.h"
#include "items/typeitem.h"
#include "items/typekontur.h"
#include "items/typepock.h"
#include "items/undo.h"

namespace kv {

namespace {

Extended Dist(const TVektor& a, const TVektor& b) {
    const TVektor d = b - a;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

TVektor Absolute(TItemBase* item, TPointRef* ref) { return item->DoTransformation(item->GetRefPoint(ref)); }

// Null for an empty contour or when the first element is no line; later elements are not looked
// at.
TItemLine* FirstLine(TItemKontur* k) {
    return k->Items()->Count() > 0 ? dynamic_cast<TItemLine*>(k->Items()->First()) : nullptr;
}

// The point with its Z reference copied from another point.
void CopyWithZ(TPointRef* dest, TPointRef* source, TPointRef* zFrom) {
    // The whole point goes first; the other way round, its own Z could replace the one from zFrom.
    dest->Assign(source);
    dest->PosZ()->Assign(zFrom->PosZ());
}

}  // namespace

bool IsContour(const TItemBase* item) { return dynamic_cast<const TItemKontur*>(item) != nullptr; }

TItemGruppe* GroupTarget(TSelkDoc&, const std::vector<TItemBase*>& selected, bool& contourTarget) {
    contourTarget = false;
    for (TItemBase* item : selected)
        if (dynamic_cast<TItemKonturElement*>(item)) contourTarget = true;
    if (!contourTarget) {
        auto* g = new TItemGruppe(nullptr);
        g->LoadFromIni(std::string());
        return g;
    }
    // The first selected contour is reused, so the result may be an item of the selection itself
    // and not a new one.
    for (TItemBase* item : selected)
        if (auto* k = dynamic_cast<TItemKontur*>(item)) return k;
    auto* k = new TItemKontur(nullptr);
    k->LoadFromIni(std::string());
    k->Floating = true;  // made by grouping: the start follows the first element
    return k;
}

// Contour a gives the groove its side, end points and Z; b only decides the width and the
// correction side.
std::unique_ptr<TItemNut> TSelkDoc::MakeGrooveFromContours(TItemKontur* a, TItemKontur* b) {
    if (!a || !b || a->Side != b->Side || !a->IsGroovable() || !b->IsGroovable()) return nullptr;
    TItemLine* la = FirstLine(a);
    TItemLine* lb = FirstLine(b);
    if (!la || !lb) return nullptr;
    const TVektor p1 = Absolute(la, la->P0()), p2 = Absolute(la, la->P1());
    TVektor q1 = Absolute(lb, lb->P0()), q2 = Absolute(lb, lb->P1());
    // Pairs the ends when the lines run opposite ways: with P1 (0,0), P2 (100,0) and Q1 (100,10),
    // Q1 is 10 from P2 but about 100.5 from P1, so Q1 and Q2 swap.
    if (Dist(p2, q1) < Dist(p1, q1)) std::swap(q1, q2);
    const Extended d = Dist(p1, q1);
    if (d < 0.1 || std::fabs(Dist(p2, q2) - d) > 0.001) return nullptr;
    const TVektor across = q1 - p1, along = p2 - p1;
    // The dot product must vanish: Q1 has to lie square across from P1.
    if (!IsNull(across.x * along.x + across.y * along.y + across.z * along.z)) return nullptr;
    // The side Q1 lies on: the left normal of P1 -> P2 scaled to d.
    const Extended len = std::sqrt(along.x * along.x + along.y * along.y);
    // The length is taken in XY only, so a line purely along Z would divide by zero below.
    if (IsNull(len)) return nullptr;
    const TVektor n = Vektor(-along.y / len * d, along.x / len * d, 0);
    // With P1 (0,0), P2 (100,0) and d 10, n is (0,10): Q1 (0,-10) gives 0 - 20, hence Correct 2;
    // Q1 (0,10) gives 20 - 0, hence Correct 1.
    const bool right = Dist(p1 - n, q1) - Dist(p1 + n, q1) < 0;
    auto groove = std::make_unique<TItemNut>(nullptr);
    groove->LoadFromIni(std::string());
    groove->SetSide(a->Side);
    CopyWithZ(groove->P0(), la->P0(), a->Ref());
    CopyWithZ(groove->P1(), la->P1(), a->Ref());
    groove->Width()->SetValue(static_cast<double>(d));
    groove->Correct()->SetValue(right ? 2 : 1);
    groove->Option()->SetValue(0);
    groove->CorrP0()->SetValue(0);
    groove->CorrP1()->SetValue(0);
    return groove;
}

bool TSelkDoc::GroupToGroove() {
    if (!GroupHKNGroove) return false;
    const std::vector<TItemBase*> selected = selectList_->Selected();
    if (selected.size() != 2) return false;
    auto* a = dynamic_cast<TItemKontur*>(selected[0]);
    auto* b = dynamic_cast<TItemKontur*>(selected[1]);
    if (!a || !b) return false;
    // Built before anything is deleted: it copies from the contours' lines, and a null result
    // leaves the selection in place.
    std::unique_ptr<TItemNut> groove = MakeGrooveFromContours(a, b);
    if (!groove) return false;
    TUndoGuard undo(*this);  // one step takes the groove back to its two contours
    DeleteSelected();
    AddItem(groove.release());
    return true;
}

}  // namespace kv
