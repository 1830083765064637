// The consoles and cups under the document's panel.
#include "document/docconsoles.h"

#include "document/docplace.h"
#include "document/selkdocs.h"
#include "foundation/cuplines.h"
#include "foundation/global.h"
#include "foundation/konturen.h"
#include "foundation/paths.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"
#include "items/typesaug.h"
#include "items/uconsolecups.h"
#include "machine/cfgtypes.h"
#include "machine/maschine.h"

namespace kv {

TDocConsoles::TDocConsoles(TSelkDoc& doc) : doc_(doc), positioner_(std::make_unique<TConsolePositioner>()) {}

TDocConsoles::~TDocConsoles() = default;

// An empty name swaps in a fresh positioner, which drops the configuration loaded before; pointers
// into the old one end with it. A relative name is taken from ConfDir.
void TDocConsoles::LoadConfig(const TMaschDef* def) {
    if (TraversenName.empty())
        positioner_ = std::make_unique<TConsolePositioner>();
    else
        positioner_->LoadConfig(ResolvePath(MakeAbsolutePath(TraversenName, ConfDir)), def);
}

void TDocConsoles::ClearPositions() {
    traversenPositionen_.Clear();
    saugerPositionen_.Clear();
}

// Does not empty the lists itself; ClearPositions does that. The consoles are assigned between the
// two steps, so the cup positions are gathered with the assignment already made.
void TDocConsoles::CollectPositions(const TVektor& offset) {
    TItemPlatte* platte = doc_.ItemPlatte();
    if (!platte) return;
    platte->AddTraversenPos(traversenPositionen_, offset);
    SortTraversen();
    platte->AddSaugerPos(saugerPositionen_, offset);
}

namespace {
// A view flag, kept in the panel too where it has one: the panel is drawn
// again as the bracket closes.
void ShowFlag(TSelkDoc& doc, bool& flag, bool value, bool TItemPlatte::*inPanel) {
    // Set before the panel is looked up, so the choice holds even while the document has no panel.
    flag = value;
    TItemPlatte* platte = doc.ItemPlatte();
    if (!platte) return;
    TSelkDoc::TUpdateGuard u(doc);
    // A null member pointer stands for a flag the panel does not keep, as with SetShowSauger; the
    // guard is still opened and closed for it.
    if (inPanel) platte->*inPanel = value;
}
}  // namespace

void TDocConsoles::SetShowTraverse(bool value) { ShowFlag(doc_, showTraverse_, value, &TItemPlatte::ShowTraverse); }

void TDocConsoles::SetShowSaugerPos(bool value) { ShowFlag(doc_, showSaugerPos_, value, &TItemPlatte::ShowSaugerPos); }

void TDocConsoles::SetShowSauger(bool value) { ShowFlag(doc_, showSauger_, value, nullptr); }

// Hands the configured consoles to the panel's traverse items, starting near the stop and working
// away from it. Nothing is assigned without a configuration with consoles and tables, a panel and
// a valid stop.
void TDocConsoles::SortTraversen() {
    TConsoleConfig* cfg = positioner_ ? positioner_->Config() : nullptr;
    TItemPlatte* platte = doc_.ItemPlatte();
    if (!cfg || cfg->Count() == 0 || cfg->TableCount() == 0 || !platte) return;
    const TDocPlacement& place = doc_.Placement();
    const int32_t stop = place.ValidAnschlag();
    if (!place.HasAnschlag(stop)) return;
    const TVektor r = cfg->TableOrigin;
    const TEdgeRec e = CurrentMachine()->Def()->GetEdge(stop);
    // The stop's X measured from the table origin, to be compared with the consoles' travel
    // limits.
    Extended x = e.Pos.x - r.x;
    const TVektor v = Vektor(-r.x, -e.Pos.y, 0);
    // A list of its own rather than traversenPositionen_, because an item still being inserted
    // must also get a console.
    TStringList list;
    const TVektor offset = place.CalcOffset();
    platte->AddTraversenPos(list, offset);
    if (TItemBase* ed = doc_.EdItem(); ed && doc_.IsNewItem(ed)) ed->AddTraversenPos(list, offset);
    if (list.Count() == 0) return;
    list.Sort();
    // The cast is unchecked: each entry's object has to be a TItemTraverse.
    auto item = [&](int i) { return static_cast<TItemTraverse*>(list.Objects(i)); };
    const int last = cfg->Count() - 1;
    // In this mode the panel extends from the stop towards smaller X, so consoles and items are
    // both walked from the high end down.
    if (e.EdgeX == 2) {
        int n = 0;
        for (int i = last; i >= 1; --i)
            if (cfg->GetConsole(i)->GetMinPos() <= x) {
                n = i;
                break;
            }
        if (n == 0) return;
        TItemPanel* panel = doc_.ItemPanel();
        // Moves x from the stop to the panel's low edge, only after the search above has used the
        // stop's own X. With x 3000, width 800 and offset 50 it becomes 2150.
        x = x - (panel ? panel->GetDX() + panel->GetOX() : 0);
        const TVektor ref = Vektor(x, e.Pos.y, e.Pos.z);
        int c = n;
        // A console that an item refuses is passed over for good, and an accepted one is stepped
        // past so that no two items share it. If console 5 is refused and 4 accepted, the next
        // item starts at 3.
        for (int k = list.Count() - 1; k >= 0 && c >= 1; --k) {
            while (c >= 1 && !item(k)->SetConsole(cfg->GetConsole(c), v, ref)) --c;
            --c;
        }
    } else {
        // Stops at the last console even if none reaches x, which keeps the index in range.
        int i = 0;
        while (i < last && cfg->GetConsole(i)->GetMaxPos() < x) ++i;
        const TVektor ref = Vektor(x, e.Pos.y, e.Pos.z);
        int c = i;
        // The same matching upwards; items left over when the consoles run out get none.
        for (int k = 0; k < list.Count() && c <= last; ++k) {
            while (c <= last && !item(k)->SetConsole(cfg->GetConsole(c), v, ref)) ++c;
            ++c;
        }
    }
}

// Describes the document to the given positioner as a table edge, a work panel on it and the
// panel's cups. The collected cup positions are read here, so CollectPositions has to run first if
// they are to count.
void TDocConsoles::AddTraversen(TConsolePositioner* positioner) {
    if (!positioner || !positioner->Config() || positioner->Config()->TableCount() == 0) return;
    const TDocPlacement& place = doc_.Placement();
    // Without a stop chosen in the document, the panel's default one is used.
    const int32_t stop = place.Anschlag() != 0 ? place.Anschlag() : PanelRec.DefEdge;
    if (!place.HasAnschlag(stop)) return;
    const TEdgeRec e = CurrentMachine()->Def()->GetEdge(stop);
    const TVektor r = positioner->Config()->TableOrigin;
    const double dx = static_cast<double>(e.Pos.x - r.x), dy = static_cast<double>(e.Pos.y - r.y);
    // The positioner takes over the edge; the returned pointer links the work panel to it below.
    TTableEdge* edge = positioner->AddTableEdge(std::make_unique<TTableEdge>(e.EdgeX == 2, dx, dy, e.EdgeY == 2));
    TItemPanel* p = doc_.ItemPanel();
    auto wp = std::make_unique<TWorkPanel>(doc_.Tag, p ? p->GetOX() : 0, p ? p->GetOY() : 0, p ? p->GetDX() : 0,
                                           p ? p->GetDY() : 0);
    wp->Edge = edge;
    TWorkPanel* panel = positioner->AddWorkPanel(std::move(wp));
    // With no cup positions collected, the positioner works them out itself.
    if (saugerPositionen_.Count() == 0) {
        positioner->CalcCupPositions(panel);
        return;
    }
    for (int i = 0; i < saugerPositionen_.Count(); ++i) {
        int id = 0;
        Extended a = 0, b = 0, c = 0, d = 0;
        StrToIdFloats(saugerPositionen_[i], id, a, b, c, d);
        auto pos = std::make_unique<TCupPosObj>(panel, id, a, b, positioner->GetCupDef());
        // Cups in another state are dropped, freed with pos at the end of the pass.
        if (pos->State == 1 || pos->State == 2) positioner->AddCupPos(std::move(pos));
    }
}

void TDocConsoles::DrawTraversen() {
    TConsoleConfig* cfg = positioner_->Config();
    // The first work panel is the reference for the drawing, so at least one must exist.
    if (!cfg || positioner_->Positions().GetCount() == 0 || positioner_->WorkPanelCount() == 0) return;
    TRealWorld& view = *doc_.RealWorld();
    // Subtracting this turns table coordinates into panel ones: a console at 1500, with the
    // panel's minimum at 200 and the origin at 100, is drawn at 1200.
    const TVektor base = AddVektor(positioner_->GetWorkPanel(0)->GetMinPoint(), cfg->TableOrigin);
    for (int i = 0; i < cfg->Count(); ++i) {
        TConsole* c = cfg->GetConsole(i);
        if (TKontur* k = c->GetKontur()) {
            // A copy is moved, as shifting the console's own contour would add up with each
            // drawing.
            TKontur moved;
            moved.Assign(k);
            moved.MoveDelta(SubVektor(Vektor(c->Position, 0, 0), base));
            moved.Draw(view);
        }
        for (int j = 0; j < c->Count(); ++j) {
            TCup* cup = c->GetCup(j);
            if (!cup || !cup->Kontur()) continue;
            TKontur moved;
            moved.Assign(cup->Kontur());
            // A cup takes its X from the console it sits on and its Y from its own position along
            // it.
            moved.MoveDelta(SubVektor(Vektor(cup->GetConsolePos(), cup->Position, 0), base));
            moved.Draw(view);
        }
    }
}

}  // namespace kv
