// The automatic positioner: required cup positions under panels, the strict and
// the flexible placement runs with backtracking, and the placement of the
// consoles and cups that no position holds.
#include <algorithm>
#include <cmath>

#include "foundation/classes.h"
#include "items/uconsolecups.h"

namespace kv {

namespace {

// A console serves a position whose X lies this close to its own (mm).
constexpr Extended kConsoleTol = 1.0;
// Sort ties: positions closer than this count as one place (mm).
constexpr Extended kPlaceTol = 0.001;
// Unbounded side of a position's window.
constexpr Extended kNoBound = 999999;
// Rounding allowance when cups handed to another console are checked for spacing.
constexpr Extended kSpacingTol = 1e-6;

// Never returns, so code after a failed check may use the value it checked without a branch of its
// own.
[[noreturn]] void Fail(const char* file, int line, const char* text) { RaiseAssertion(file, line, text); }

// When lo lies above hi the result is lo. The flexible run can pass such a window, as it accepts
// lo up to kConsoleTol above hi: with lo 100.5 and hi 100 every v gives 100.5.
Extended Clamp(Extended v, Extended lo, Extended hi) { return std::max(lo, std::min(v, hi)); }

// -1, 0, 1 with differences below the tolerance counted as equal.
int CompareTol(Extended a, Extended b) {
    const Extended d = a - b;
    if (std::fabs(d) < kPlaceTol) return 0;
    return d < 0 ? -1 : 1;
}

}  // namespace

// --- TTableEdge, TWorkPanel --------------------------------------------------------

TTableEdge::TTableEdge(bool mirrorX, Extended offsetX, Extended offsetY, bool mirrorY)
    : MirrorY(mirrorY ? 1 : 0), MirrorX(mirrorX ? 1 : 0), OffsetX(offsetX), OffsetY(offsetY) {}

// Mirroring comes before the offset: with MirrorX and OffsetX 3000, x 100 becomes 2900.
TVektor TTableEdge::MapPoint(Extended x, Extended y) const {
    return TVektor{(MirrorX ? -x : x) + OffsetX, (MirrorY ? -y : y) + OffsetY, 0};
}

TWorkPanel::TWorkPanel(int32_t id, Extended originX, Extended originY, Extended sizeX, Extended sizeY)
    : SizeX(sizeX), SizeY(sizeY), PanelId(id), OriginX(originX), OriginY(originY) {}

// The corners are only opposite ones, not sorted: on a mirrored edge with offset 3000, a panel
// from 100 to 600 gives a.x 2900 and b.x 2400. Callers that need an order take GetMinPoint and
// GetMaxPoint.
void TWorkPanel::GetCorners(TVektor& a, TVektor& b) const {
    if (Edge) {
        a = Edge->MapPoint(OriginX, OriginY);
        b = Edge->MapPoint(OriginX + SizeX, OriginY + SizeY);
    } else {
        a = TVektor{OriginX, OriginY, 0};
        b = TVektor{OriginX + SizeX, OriginY + SizeY, 0};
    }
}

TVektor TWorkPanel::GetMinPoint() const {
    TVektor a, b;
    GetCorners(a, b);
    return MinPoint(a, b);
}

TVektor TWorkPanel::GetMaxPoint() const {
    TVektor a, b;
    GetCorners(a, b);
    return MaxPoint(a, b);
}

// --- TCupPosObj --------------------------------------------------------------------

TCupPosObj::TCupPosObj(const TWorkPanel* panel, int32_t number, Extended x, Extended y, const TCupDef* cupDef)
    : CupDef(cupDef), Number(number), WorkPanel(panel) {
    if (!panel) Fail(__FILE__, __LINE__, "Assertion fehlgesc");
    // x and y count from the panel's smallest corner on the table, after any mirroring, so X and Y
    // are table coordinates and need no further mapping.
    const TVektor m = panel->GetMinPoint();
    X = m.x + x;
    Y = m.y + y;
    // Comes last, since the state is worked out from X, Y, the panel and the cup definition.
    UpdateState();
}

// Takes itself out of the lists of its cup and its console, which hold plain pointers. Both must
// therefore still be alive when a position is freed.
TCupPosObj::~TCupPosObj() {
    AssignCup(nullptr);
    AssignConsole(nullptr);
}

// Keeps both sides of the link in step: a position is listed by the console it points to and by no
// other. The erase relies on this, as it expects to find the position in the old console's list.
// Passing null only unlinks. Since the list changes here, callers that walk a console's positions
// while reassigning them work on a copy.
void TCupPosObj::AssignConsole(TConsole* c) {
    if (c == console_) return;
    if (console_) {
        auto& v = console_->positions_;
        v.erase(std::find(v.begin(), v.end(), this));
    }
    console_ = c;
    if (c) c->positions_.push_back(this);
}

// The same two-sided link as AssignConsole, kept separately: changing the cup leaves the console
// as it is.
void TCupPosObj::AssignCup(TCup* c) {
    if (c == cup_) return;
    if (cup_) {
        auto& v = cup_->positions_;
        v.erase(std::find(v.begin(), v.end(), this));
    }
    cup_ = c;
    if (c) c->positions_.push_back(this);
}

int32_t TCupPosObj::GetPanelId() const { return WorkPanel ? WorkPanel->PanelId : -1; }

// True when a cup standing at X would touch the panel's X range, even if only with its edge. For a
// panel from 1000 to 1500 with XPlus and XMinus of 60, X may lie from 940 to 1560.
bool TCupPosObj::OverlapsX() const {
    if (!WorkPanel) return false;
    const Extended plus = CupDef ? CupDef->XPlus : 0, minus = CupDef ? CupDef->XMinus : 0;
    return WorkPanel->GetMinPoint().x - plus <= X && X <= WorkPanel->GetMaxPoint().x + minus;
}

bool TCupPosObj::OverlapsY() const {
    if (!WorkPanel) return false;
    const Extended plus = CupDef ? CupDef->YPlus : 0, minus = CupDef ? CupDef->YMinus : 0;
    return WorkPanel->GetMinPoint().y - plus <= Y && Y <= WorkPanel->GetMaxPoint().y + minus;
}

// The highest X the cup may move to. m is the last X at which the cup still ends within the panel;
// the tolerance is cut off there. With a panel end of 1500, XPlus 60 and TolX 50, X 1400 gives
// 1440. A position already beyond m, or one beside the panel in Y, has no limit on this side.
Extended TCupPosObj::GetXHigh() const {
    const Extended m = WorkPanel->GetMaxPoint().x - (CupDef ? CupDef->XPlus : 0);
    if (!CupDef || (OverlapsY() && m >= X)) return std::min(X + TolX, m);
    return kNoBound;
}

// Mirror image of GetXHigh: the panel's low side plus XMinus is the limit, and a position already
// below it is unbounded downwards.
Extended TCupPosObj::GetXLow() const {
    const Extended m = WorkPanel->GetMinPoint().x + (CupDef ? CupDef->XMinus : 0);
    if (!CupDef || (OverlapsY() && m <= X)) return std::max(X - TolX, m);
    return -kNoBound;
}

// As GetXHigh with the axes exchanged, so here the overlap in X decides whether the panel limits
// the cup.
Extended TCupPosObj::GetYHigh() const {
    const Extended m = WorkPanel->GetMaxPoint().y - (CupDef ? CupDef->YPlus : 0);
    if (!CupDef || (OverlapsX() && m >= Y)) return std::min(Y + TolY, m);
    return kNoBound;
}

Extended TCupPosObj::GetYLow() const {
    const Extended m = WorkPanel->GetMinPoint().y + (CupDef ? CupDef->YMinus : 0);
    if (!CupDef || (OverlapsX() && m <= Y)) return std::max(Y - TolY, m);
    return -kNoBound;
}

// 2 when the cup touches the panel in both directions, otherwise 1. It is not refreshed by itself:
// code that changes X, Y or CupDef has to call it again.
void TCupPosObj::UpdateState() { State = OverlapsX() && OverlapsY() ? 2 : 1; }

// --- TCupPosList -------------------------------------------------------------------

TCupPosList::~TCupPosList() { Clear(); }

// Panel and number together identify a position, so adding the same pair again replaces the old
// one. The new position takes over console and cup before the old one is freed, because afterwards
// they could no longer be read. The result is the last index in either case, and a replacement
// moves the later entries down by one.
int TCupPosList::Add(std::unique_ptr<TCupPosObj> p) {
    KV_CHECK(p);
    const int old = Find(p->GetPanelId(), p->Number);
    if (old >= 0) {
        p->AssignConsole(items_[static_cast<size_t>(old)]->Console());
        p->AssignCup(items_[static_cast<size_t>(old)]->Cup());
        Delete(old);
    }
    items_.push_back(std::move(p));
    return GetCount() - 1;
}

int TCupPosList::Find(int32_t panelId, int32_t number) const {
    for (int i = 0; i < GetCount(); ++i)
        if (items_[static_cast<size_t>(i)]->GetPanelId() == panelId && items_[static_cast<size_t>(i)]->Number == number)
            return i;
    return -1;
}

TCupPosObj* TCupPosList::GetItem(int i) const {
    if (i < 0 || i >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return items_[static_cast<size_t>(i)].get();
}

// Frees the position, which also unlinks it from its console and cup.
void TCupPosList::Delete(int i) {
    if (i < 0 || i >= GetCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    items_.erase(items_.begin() + i);
}

void TCupPosList::Clear() {
    // Freed from the end, so no position refers to a freed one meanwhile.
    while (!items_.empty()) items_.pop_back();
}

// X decides, and Y only where two X values count as equal. The sort is stable, so positions at the
// same place keep the order in which they were added.
void TCupPosList::SortByPlace(bool descending) {
    std::stable_sort(items_.begin(), items_.end(), [descending](const auto& a, const auto& b) {
        int c = CompareTol(a->X, b->X);
        if (c == 0) c = CompareTol(a->Y, b->Y);
        return descending ? c > 0 : c < 0;
    });
}

// --- orphan placement of the configuration -----------------------------------------

namespace {

int CountFree(const TConsoleConfig& cfg) {
    int n = 0;
    for (int i = 0; i < cfg.Count(); ++i)
        if (cfg.GetConsole(i)->GetState() == 0) ++n;
    return n;
}

// Hands every position of src to dst: onto the cup with the same index (static
// cups) or onto a new cup. The receiving cup moves to the Y at which the
// position was served, held within dst's cup range.
void HandOver(TConsole* src, TConsole* dst, bool staticCups) {
    // A copy, because AssignConsole removes each position from the list of src during the loop.
    const std::vector<TCupPosObj*> ps = src->Positions();
    for (TCupPosObj* p : ps) {
        const TCup* from = p->Cup();
        // Read before the reassignment below, while the position still knows the cup that served
        // it.
        const Extended y = Clamp(from ? from->Position : p->Y, dst->MinCupPos, dst->MaxCupPos);
        TCup* to = nullptr;
        if (!staticCups) to = dst->AddCup(y);
        else if (from && from->GetIndex() < dst->Count()) to = dst->GetCup(from->GetIndex());
        p->AssignConsole(dst);
        p->AssignCup(to);
        if (to) to->Position = y;
    }
    // Only now does no position refer to these cups any more.
    if (!staticCups) src->DropCups();
}

// Whether HandOver(src, dst) keeps every position served: its cup exists on dst,
// reaches the position's Y window and keeps dst's least distance to the other
// handed cups.
bool CanHandOver(const TConsole* src, const TConsole* dst, bool staticCups) {
    // Pairs of cup index and Y, gathered for static cups only, since new cups are not tied to an
    // index.
    std::vector<std::pair<int, Extended>> cups;
    for (const TCupPosObj* p : src->Positions()) {
        const TCup* from = p->Cup();
        const Extended y = Clamp(from ? from->Position : p->Y, dst->MinCupPos, dst->MaxCupPos);
        // The clamp may have moved the cup out of the position's window; the position would then
        // no longer be held.
        if (y < p->GetYLow() || y > p->GetYHigh()) return false;
        if (!staticCups) continue;
        if (!from || from->GetIndex() >= dst->Count()) return false;
        cups.emplace_back(from->GetIndex(), y);
    }
    // Sorted by index, so neighbours in the list are neighbouring cups in use. Positions sharing a
    // cup are not compared. With MinCupDist 150, cup 0 at 300 and cup 1 at 440 are only 140 apart
    // and the handover is refused.
    std::sort(cups.begin(), cups.end());
    for (size_t i = 1; i < cups.size(); ++i)
        if (cups[i].first != cups[i - 1].first && cups[i].second - cups[i - 1].second < dst->MinCupDist - kSpacingTol)
            return false;
    return true;
}

}  // namespace

// Moves the loads of consoles j to l-1 one console up, with l free beforehand and j empty
// afterwards. All steps are tested before the first is taken, so false means that nothing has
// changed.
bool TConsoleConfig::HandUp(int j, int l) {
    for (int m = l - 1; m >= j; --m)
        if (!CanHandOver(GetConsole(m), GetConsole(m + 1), StaticCups)) return false;
    if (!StaticCups) GetConsole(l)->DropCups();
    // From the top down, so that each receiver has already passed on its own load. With j 2 and l
    // 4, the load of 3 goes to 4 first, then that of 2 to 3.
    for (int m = l - 1; m >= j; --m) HandOver(GetConsole(m), GetConsole(m + 1), StaticCups);
    return true;
}

// Takes back a HandUp over the same range. It runs upwards because j is the empty console now.
// Nothing is tested, and console positions are left to the caller.
void TConsoleConfig::HandDown(int j, int l) {
    for (int m = j + 1; m <= l; ++m) HandOver(GetConsole(m), GetConsole(m - 1), StaticCups);
}

void TConsoleConfig::SetOrphanPositions() {
    const int n = Count();
    if (n == 0) return;
    auto con = [this](int i) { return consoles_[static_cast<size_t>(i)].get(); };
    auto isFree = [&](int i) { return con(i)->GetState() == 0; };
    int freeCount = CountFree(*this);
    if (freeCount == 0) return;
    if (freeCount == n) {
        // With no load anywhere there is nothing to arrange the consoles around.
        PlaceConsoles(0, 0);
        return;
    }
    // Free consoles before the first and after the last loaded one go to the ends.
    int lead = 0;
    for (; lead < n && isFree(lead); ++lead) {
        if (!StaticCups) con(lead)->DropCups();
        con(lead)->SetPosition(con(lead)->GetLowerBound());
        con(lead)->Fixed = 1;
    }
    for (int t = n - 1; t >= 0 && isFree(t); --t) {
        if (!StaticCups) con(t)->DropCups();
        con(t)->SetPosition(con(t)->GetUpperBound());
        con(t)->Fixed = 1;
    }
    // Counted afresh, as the consoles just fixed at the ends are no longer to be placed.
    freeCount = CountFree(*this);
    if (freeCount == 0) return;

    // Shifting loads up into free consoles.
    int i = lead;
    while (freeCount > 0 && i < n) {
        // j becomes the first console from i on whose state is not 1, l the next free one after
        // it. Shifting the loads between them up by one fills l and empties j.
        int j = i;
        while (j < n && con(j)->GetState() == 1) ++j;
        int l = j + 1;
        while (l < n && !isFree(l)) ++l;
        if (j >= n || l >= n) break;

        // Kept for the way back: the shift may turn out impossible only after loads and consoles
        // have moved.
        std::vector<Extended> oldPos;
        std::vector<std::vector<Extended>> oldCups;
        for (int a = j; a <= l; ++a) {
            oldPos.push_back(con(a)->Position);
            std::vector<Extended> ys;
            for (int k = 0; k < con(a)->Count(); ++k) ys.push_back(con(a)->GetCup(k)->Position);
            oldCups.push_back(std::move(ys));
        }
        bool ok = HandUp(j, l);
        if (ok) {
            // s carries the place the previous console had. Each console takes the place of the
            // one before it, together with that one's load, so every load stays at its X although
            // another console now holds it.
            Extended s = con(j)->Position;
            con(j)->SetPosition(con(j)->GetLowerBound());
            for (int a = j + 1; a <= l && ok; ++a) {
                // The console cannot go down as far as the load it has been given, so the whole
                // shift is undone.
                if (s < con(a)->GetLowerBound()) {
                    ok = false;
                    break;
                }
                const Extended next = con(a)->Position;
                con(a)->SetPosition(s);
                s = next;
            }
            if (!ok) {
                // Places first, then loads, then the Y of static cups, which the handovers had
                // moved. Cups that are not static need no such step, since HandDown creates them
                // anew.
                for (int a = l; a >= j; --a) con(a)->Position = oldPos[static_cast<size_t>(a - j)];
                HandDown(j, l);
                if (StaticCups)
                    for (int a = j; a <= l; ++a)
                        for (int k = 0; k < con(a)->Count(); ++k)
                            con(a)->GetCup(k)->Position = oldCups[static_cast<size_t>(a - j)][static_cast<size_t>(k)];
            }
        }
        if (ok) {
            con(j)->Fixed = 1;
            --freeCount;
            if (j <= i) ++i;
        } else {
            // These free consoles cannot be filled from below. They are taken out of the count, so
            // that the loop can end, and are left to the gap pass further down.
            int m = l;
            for (; m < n && isFree(m); ++m) --freeCount;
            i = m;
        }
    }

    // Gaps: the remaining free consoles go to an end of their gap or are centred in it.
    for (int j = 0; j < n;) {
        if (!isFree(j)) {
            ++j;
            continue;
        }
        if (j == 0) Fail(__FILE__, __LINE__, "SetOrphanPositions - First position not consolidated yet!");
        // The gap runs from j to m-1. It also ends at a free console whose range starts beyond
        // that of j, so consoles with separate ranges are treated as separate gaps.
        int m = j + 1;
        while (m < n && isFree(m) && !(con(m)->GetMinPos() > con(j)->GetMaxPos())) ++m;
        if (m >= n) Fail(__FILE__, __LINE__, "SetOrphanPositions - Last position not consolidated yet!");
        if (con(m)->GetMinPos() > con(j)->GetMaxPos()) {
            // The range of the next console starts beyond this one: the free consoles move up to
            // the high end, starting with the last.
            for (int k = m - 1; k >= j; --k) {
                con(k)->SetPosition(con(k)->GetUpperBound());
                con(k)->Fixed = 1;
            }
        } else if (con(j)->GetMinPos() > con(j - 1)->GetMaxPos()) {
            // The range starts after that of the console before the gap, so the free ones move to
            // its low end, starting with the first.
            for (int k = j; k < m; ++k) {
                con(k)->SetPosition(con(k)->GetLowerBound());
                con(k)->Fixed = 1;
            }
        } else {
            Extended d = 0;
            for (int k = j + 1; k < m; ++k) d += con(k)->GetMinDistToPrev();
            // Half the room left over once the free consoles stand at their least distances. With
            // bounds 1000 and 1600 and d 200, h is 200: of two consoles the first goes to 1200,
            // and the second at its least distance stands at 1400, leaving 200 on both sides.
            const Extended h = (con(m - 1)->GetUpperBound() - con(j)->GetLowerBound() - d) * 0.5;
            for (int k = m - 1; k >= j; --k) con(k)->SetPosition(con(k)->GetUpperBound());
            con(j)->SetPosition(con(j)->GetLowerBound() + h);
            con(j)->Fixed = 1;
            for (int k = j + 1; k < m; ++k) {
                con(k)->SetPosition(con(k)->GetLowerBound());
                con(k)->Fixed = 1;
            }
        }
        j = m;
    }

    // With the consoles settled, each one places the cups that hold no position.
    for (auto& c : consoles_) c->SetOrphanPositions();
}

// --- TConsolePositioner ------------------------------------------------------------

TConsolePositioner::TConsolePositioner()
    : config_(std::make_unique<TConsoleConfig>()), positions_(std::make_unique<TCupPosList>()) {}

// Positions go before the configuration, since freeing one writes into the lists of its console
// and cup.
TConsolePositioner::~TConsolePositioner() {
    Clear();
    positions_.reset();
    config_.reset();
}

void TConsolePositioner::LoadConfig(const std::string& fileName, const TMaschDef* machine) {
    // Cleared before loading, while the consoles and cups the positions are linked to still exist.
    positions_->Clear();
    config_->Load(fileName, machine);
}

void TConsolePositioner::LoadConfig(const std::string& fileName) {
    positions_->Clear();
    config_->Load(fileName);
}

// Goes from the dependent to what it depends on: positions point to panels, and panels to edges.
// Pointers returned by AddTableEdge and AddWorkPanel end here.
void TConsolePositioner::Clear() {
    positions_->Clear();
    panels_.clear();
    edges_.clear();
    dropped_.clear();
}

TTableEdge* TConsolePositioner::AddTableEdge(std::unique_ptr<TTableEdge> edge) {
    KV_CHECK(edge);
    edges_.push_back(std::move(edge));
    return edges_.back().get();
}

TWorkPanel* TConsolePositioner::AddWorkPanel(std::unique_ptr<TWorkPanel> panel) {
    KV_CHECK(panel);
    panels_.push_back(std::move(panel));
    return panels_.back().get();
}

TWorkPanel* TConsolePositioner::GetWorkPanel(int i) const {
    if (i < 0 || i >= WorkPanelCount()) throw EListError("List index out of bounds (" + std::to_string(i) + ")");
    return panels_[static_cast<size_t>(i)].get();
}

int TConsolePositioner::AddCupPos(std::unique_ptr<TCupPosObj> p) {
    if (!p) Fail(__FILE__, __LINE__, "Assertion fehlgesc");
    return positions_->Add(std::move(p));
}

const TCupDef* TConsolePositioner::GetCupDef() const { return config_->CupDef(); }
bool TConsolePositioner::GetStaticCups() const { return config_->StaticCups; }
bool TConsolePositioner::GetNewOptimizer() const { return config_->NewOptimizer; }

void TConsolePositioner::CalcCupPositions(const TWorkPanel* panel) {
    if (!panel) Fail(__FILE__, __LINE__, "Assertion fehlgesc");
    const Extended L = config_->GetXMargin(0), R = config_->GetXMargin(1);
    // Distance of the second row from the panel's low side, as the position's constructor adds the
    // panel's corner itself.
    const Extended T = config_->GetYMargin(0), U = panel->SizeY - config_->GetYMargin(1);
    // From index 2 on, the X margin serves as the least panel width for that many consoles. A
    // panel that is too narrow gets fewer, but at least one.
    int n = config_->Count();
    while (n > 1 && panel->SizeX < config_->GetXMargin(n)) --n;
    // Two positions at the same X, one per row. Pair i has the numbers -(2i-1) and -2i, so pair 1
    // is -1 and -2 and pair 2 is -3 and -4. Calculating again replaces them by number.
    auto pair = [&](int i, Extended x) {
        for (int k = 0; k < 2; ++k) {
            auto p = std::make_unique<TCupPosObj>(panel, k == 0 ? -(2 * i - 1) : -2 * i, x, k == 0 ? T : U,
                                                  config_->MarginDef());
            p->TolX = config_->Precision;
            AddCupPos(std::move(p));
        }
    };
    if (n >= 2) {
        pair(1, L);
        pair(2, panel->SizeX - R);
        // The inner pairs split the space between the outer two evenly: with n 4, pairs 3 and 4
        // stand at one and two thirds of it.
        for (int i = 3; i <= n; ++i) pair(i, L + (i - 2) * (panel->SizeX - L - R) / (n - 1));
    } else {
        const bool mirrored = panel->Edge && panel->Edge->MirrorX;
        const Extended mid = panel->SizeX / 2;
        // A single pair stands in the middle unless that is too close to the margin side, which
        // mirroring exchanges. At width 200 with L and R 120, x is 120, or 80 when mirrored.
        pair(1, mirrored ? std::min(mid, panel->SizeX - R) : std::max(mid, L));
    }
}

// The strict run goes first, and the flexible one follows only if it fails. 0 means solved, -1
// that neither run found a placement. Without a table the outer limits read by DropOutsideTables
// would not exist.
int TConsolePositioner::Solve() {
    if (config_->TableCount() == 0)
        throw EConsoleConfigError("The console configuration has no tables: cups and consoles cannot be positioned");
    int r = Run(false);
    if (r == -1) r = Run(true);
    return r;
}

int TConsolePositioner::GetResult(bool withLines, TStringList* list) {
    if (!list) Fail(__FILE__, __LINE__, "aConfigList = <nil>");
    list->Clear();
    const int r = Solve();
    if (r != 0) list->Add("<no solution>");
    else if (withLines) config_->GetResultLines(false, list);
    return r;
}

std::vector<int32_t> TConsolePositioner::DroppedPanels() const {
    std::vector<int32_t> ids;
    for (const auto& d : dropped_) ids.push_back(d.PanelId);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Counts positions but lists each panel once: two dropped on panel 7 and one on panel 9 read as 3
// positions, panels 7, 9.
std::string TConsolePositioner::DroppedText() const {
    if (dropped_.empty()) return {};
    std::string panels;
    for (int32_t id : DroppedPanels()) panels += (panels.empty() ? "" : ", ") + std::to_string(id);
    return std::to_string(dropped_.size()) + " cup position(s) outside the tables not held (panels " + panels + ")";
}

// Tests only the outer limits of the first and last table, counted from 1; a position between two
// tables stays. The dropped ones leave the list for good, so the flexible run after a failed
// strict one does not record them twice.
void TConsolePositioner::DropOutsideTables() {
    const double lo = static_cast<double>(config_->Table(1).MinConsolePos);
    const double hi = static_cast<double>(config_->Table(config_->TableCount()).MaxConsolePos);
    for (int i = 0; i < positions_->GetCount();) {
        const TCupPosObj* p = positions_->GetItem(i);
        // Compared as double, so digits an Extended may carry beyond that do not drop a position
        // lying on the limit.
        const double x = static_cast<double>(p->X);
        if (x < lo || x > hi) {
            dropped_.push_back(TDroppedCupPos{p->GetPanelId(), p->Number, p->X, p->Y});
            positions_->Delete(i);
        } else {
            ++i;
        }
    }
}

// Positions let go of cups and consoles before the cups are restored. It also runs after a
// failure, so that no half-finished placement remains.
void TConsolePositioner::ResetRun() {
    for (int i = 0; i < positions_->GetCount(); ++i) {
        positions_->GetItem(i)->AssignCup(nullptr);
        positions_->GetItem(i)->AssignConsole(nullptr);
    }
    if (!config_->StaticCups)
        for (int c = 0; c < config_->Count(); ++c) config_->GetConsole(c)->RestoreCups();
    config_->PlaceConsoles(2, 1);
}

int TConsolePositioner::Run(bool flexible) {
    DropOutsideTables();
    if (positions_->GetCount() == 0) {
        if (!config_->StaticCups)
            for (int c = 0; c < config_->Count(); ++c) config_->GetConsole(c)->RestoreCups();
        config_->PlaceConsoles(0, 0);
        return 0;
    }
    ResetRun();
    // The console search only moves on to higher consoles while positions fit, which works only
    // with positions in ascending X.
    positions_->SortByPlace(false);
    const bool ok = PlaceConsolesForPositions(flexible) && (config_->StaticCups ? PlaceStaticCups() : PlaceNewCups());
    if (!ok) {
        ResetRun();
        return -1;
    }
    config_->SetOrphanPositions();
    return 0;
}

// Position i tries the consoles from k upwards. k stays at the console last taken, as the next
// position may share it.
bool TConsolePositioner::PlaceConsolesForPositions(bool flexible) {
    const int n = positions_->GetCount();
    const int nc = config_->Count();
    int k = 0;
    for (int i = 0; i < n;) {
        TCupPosObj* p = positions_->GetItem(i);
        bool taken = false;
        for (int c = k; c < nc && !taken; ++c)
            if (TryConsole(config_->GetConsole(c), p, flexible)) {
                k = c;
                taken = true;
            }
        if (taken) {
            ++i;
            continue;
        }
        // Backtrack: the previous position tries the consoles after its own.
        if (--i < 0) return false;
        TConsole* c = positions_->GetItem(i)->Console();
        KV_CHECK(c);
        positions_->GetItem(i)->AssignConsole(nullptr);
        c->SetPosition(c->GetLowerBound());
        // The console given up may not be chosen again for this position, or the search would
        // repeat itself.
        k = c->GetIndex() + 1;
        if (k >= nc) return false;
        // All positions on that console are released, and the search resumes at the first of them.
        // If positions 1 and 2 share console 1 and position 3 fits nowhere, it goes on with
        // position 1 at console 2.
        for (int j = i - 1; j >= 0; --j)
            if (positions_->GetItem(j)->Console() == c) {
                positions_->GetItem(j)->AssignConsole(nullptr);
                i = j;
            }
    }
    return true;
}

bool TConsolePositioner::TryConsole(TConsole* c, TCupPosObj* p, bool flexible) {
    if (!flexible) {
        if (c->GetPosCount() == 0) {
            // Passes when X lies in the console's range or up to kConsoleTol outside it: with an
            // upper bound of 2000, 2000.8 is taken and 2001.5 is not.
            const Extended lo = std::max(c->GetLowerBound(), p->X), hi = std::min(c->GetUpperBound(), p->X);
            if (lo <= hi + kConsoleTol) {
                p->AssignConsole(c);
                c->SetPosition(p->X);
                return true;
            }
        } else if (std::fabs(c->Position - p->X) < kConsoleTol) {
            p->AssignConsole(c);
            return true;
        }
        // The position lies wholly below this console, so moving loads up from the neighbour would
        // not help.
        if (p->GetXHigh() < c->GetLowerBound()) return false;
        PushNeighbour(c, p->X);
        return false;
    }
    if (c->GetPosCount() == 0) {
        // The X values that suit both console and position. With a range of 500 to 900 and a
        // window of 880 to 1000 this leaves 880 to 900, and an X of 950 is served at 900.
        const Extended lo = std::max(c->GetLowerBound(), p->GetXLow()), hi = std::min(c->GetUpperBound(), p->GetXHigh());
        if (lo > hi + kConsoleTol) {
            PushNeighbour(c, p->X);
            return false;
        }
        p->AssignConsole(c);
        c->SetPosition(Clamp(p->X, lo, hi));
        return true;
    }
    // Positions of one panel at different X need consoles of their own, even if their windows
    // overlap.
    for (const TCupPosObj* q : c->Positions())
        if (q->GetPanelId() == p->GetPanelId() && std::fabs(q->X - p->X) >= kConsoleTol) return false;
    const Extended lo = std::max(c->GetPosLowerBound(), p->GetXLow()), hi = std::min(c->GetPosUpperBound(), p->GetXHigh());
    if (lo > hi + kConsoleTol) {
        PushNeighbour(c, p->X);
        return false;
    }
    p->AssignConsole(c);
    // The mean of the positions, kept inside the window just tested.
    c->SetPosition(Clamp(c->GetMeanPosition(), lo, hi));
    return true;
}

// Lets the empty console c take over the load of the one before it, at the same place, so that the
// empty console lies further down. The recursion repeats this for the neighbour, and ends at the
// latest at the first console since the index falls each time.
void TConsolePositioner::PushNeighbour(TConsole* c, Extended x) {
    if (c->GetPosCount() > 0) return;
    c->SetPosition(c->GetLowerBound());
    const int idx = c->GetIndex();
    if (idx <= 0 || idx >= config_->Count() - 1) return;
    TConsole* prev = config_->GetConsole(idx - 1);
    if (prev->GetPosCount() == 0) return;
    const Extended cp = prev->Position;
    if (cp < c->GetMinPos() || x > c->GetMaxPos()) return;
    // Moved down for the test, as the bound of c read next may depend on where its neighbour
    // stands. If c still cannot reach the place, the else branch puts the neighbour back.
    prev->SetPosition(prev->GetLowerBound());
    if (cp >= c->GetLowerBound()) {
        const std::vector<TCupPosObj*> load = prev->Positions();
        for (TCupPosObj* p : load) p->AssignConsole(c);
        // Before c moves to cp, the emptied neighbour makes way and may take over a load itself.
        PushNeighbour(prev, cp);
        c->SetPosition(cp);
    } else {
        prev->SetPosition(cp);
    }
}

bool TConsolePositioner::TryCup(TCup* k, TCupPosObj* p) {
    // The cup goes to the lowest Y that both its own range and the position's window allow: a
    // window of 380 to 420 and a lower bound of 400 give 400.
    const Extended a = std::max(p->GetYLow(), k->GetLowerBound());
    if (a <= std::min(p->GetYHigh(), k->GetUpperBound())) {
        k->Position = a;
        p->AssignCup(k);
        return true;
    }
    // A cup that does not fit is moved up and out of the way, as the search goes on with the cups
    // of lower index.
    k->Position = std::max(k->GetUpperBound(), k->GetPosCount() > 0 ? k->Position : k->GetLowerBound());
    return false;
}

// The same backtracking as for the consoles, but within one console and from the highest cup index
// down.
bool TConsolePositioner::PlaceStaticCups() {
    for (int ci = 0; ci < config_->Count(); ++ci) {
        TConsole* con = config_->GetConsole(ci);
        // A console without cups cannot hold the positions it took.
        if (con->Count() == 0) {
            if (con->GetPosCount() > 0) return false;
            continue;
        }
        con->SortPositions(true);
        int k = con->Count() - 1;
        for (int j = 0; j < con->GetPosCount();) {
            TCupPosObj* p = con->GetPosObj(j);
            bool taken = false;
            for (int q = k; q >= 0 && !taken; --q)
                if (TryCup(con->GetCup(q), p)) {
                    k = q;
                    taken = true;
                }
            if (taken) {
                ++j;
                continue;
            }
            // The previous position gives up its cup and tries the next lower one. If it held cup
            // 2, it goes on with cup 1; with no cup left below, the run fails.
            if (--j < 0) return false;
            TCup* c = con->GetPosObj(j)->Cup();
            KV_CHECK(c);
            con->GetPosObj(j)->AssignCup(nullptr);
            c->Position = c->GetLowerBound();
            k = c->GetIndex() - 1;
            if (k < 0) return false;
        }
    }
    return true;
}

// Each position gets a cup of its own. The old cups can be dropped because ResetRun has already
// unlinked every position from them.
bool TConsolePositioner::PlaceNewCups() {
    for (int ci = 0; ci < config_->Count(); ++ci) {
        TConsole* con = config_->GetConsole(ci);
        con->DropCups();
        con->SortPositions(false);
        for (int j = 0; j < con->GetPosCount(); ++j) {
            TCupPosObj* p = con->GetPosObj(j);
            // The cup stands at the position's Y; a position its console's cups cannot reach is not held.
            const Extended y = Clamp(p->Y, con->MinCupPos, con->MaxCupPos);
            // With MinCupPos 60, a position at Y 40 and a window of 30 to 50 would get its cup at
            // 60, outside the window, so the run fails.
            if (y < p->GetYLow() || y > p->GetYHigh()) return false;
            p->AssignCup(con->AddCup(y));
        }
    }
    return true;
}

}  // namespace kv
