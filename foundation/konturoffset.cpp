// Contours made fit for a tool: joining neighbours, removing offset loops,
// offsetting, tool-radius correction and clipping to a window. Every walk here
// inserts and deletes nodes; a node is never touched after its Delete.
#include <cmath>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/konturencast.h"

namespace kv {

namespace {

// Two points count as one corner when the crossing of two offset elements lies
// this many tolerances from both of their ends.
constexpr Extended kCornerFactor = 10;

bool IsArc(const TElement* e) { return ElementAs<const TBogen>(e) != nullptr; }

// The element's own box in the XY plane (an arc's, not its circle's): two
// elements whose boxes lie apart by more than the tolerance cannot cross.
TFRect TightBox(const TElement* e) {
    TFRect b;
    e->GetMinMax(b.P0, b.P1);
    return b;
}

// The element's end moved onto `p` in the plane of `side`, keeping its own depth.
void MoveEndTo(TElement* e, int32_t side, const TVektor& p) { e->SetP1(SetVektorSide(side, e->P1, p)); }
void MoveStartTo(TElement* e, int32_t side, const TVektor& p) { e->SetP0(SetVektorSide(side, e->P0, p)); }

// Joins every element to its successor, from the head.
void JoinPass(TKontur& k) {
    TElement* A = k.Head();
    TElement* B = A ? A->Next() : nullptr;
    while (A && B && A != B) {
        if (k.Match(A->P1, B->P0)) {
            A = B;
        } else {
            k.Trimm(A, B);
            if (!A) {
                A = k.Head();
                if (k.Size() == 0) B = nullptr;
            }
        }
        B = A ? A->Next() : nullptr;
    }
}

// Joins the tail to the head of a closed contour.
void ClosePass(TKontur& k) {
    if (!k.Closed || k.Size() == 0) return;
    TElement* A = k.Tail();
    TElement* B = k.Head();
    // Each round deletes an element or moves on by one; the rounds are bounded
    // so that a join that cannot close never spins.
    for (int64_t rounds = 4 * static_cast<int64_t>(k.Size()) + 8; rounds > 0; --rounds) {
        if (!A || !B || A == B || k.Match(A->P1, B->P0)) break;
        k.Trimm(A, B);
        if (!A) A = k.Tail();
        if (!B) B = k.Head();
    }
}

// PStart and PEnd from the head and tail; Closed from them unless NoClosed.
void TakeEnds(TKontur& k) {
    k.PStart = k.Head() ? k.Head()->P0 : TVektor{};
    k.PEnd = k.Tail() ? k.Tail()->P1 : TVektor{};
    if (!k.NoClosed) k.Closed = k.Size() > 0 && k.Match(k.PStart, k.PEnd);
}

}  // namespace

// --- joining two neighbours ---------------------------------------------------------

void TKontur::Trimm(TElement*& A, TElement*& B) {
    if (Size() == 0 || !A || !B) return;
    TVektor X1, X2;
    const int n = A->SchnittValid(B, X1, X2, false);
    bool cornerArc = n <= 0;
    if (n > 0) {
        if (n >= 2) {
            if (Abstand(X2, B->P0) < Abstand(X1, B->P0)) X1 = X2;
        } else {
            X2 = X1;
        }
        const int rA = A->Analyse(X1, false);
        const int rB = B->Analyse(X1, true);
        if (rA < 0 || rB < 0) {
            A->CutTo(X1, false);
            B->CutTo(X1, true);
            if (rA < 0) {
                Delete(A);
                A = B->Prev();
            }
            if (rB < 0) {
                Delete(B);
                B = A ? A->Next() : nullptr;
            }
            return;
        }
        const Extended t = GetProperPhi(A->GetTangente(X1) - B->GetTangente(X1));
        const Extended nearCorner = kCornerFactor * Eps;
        const bool gap = rA >= 1 && rB >= 1 && !(EqualP(0, X1, A->P1, nearCorner) && EqualP(0, X1, B->P0, nearCorner));
        cornerArc = gap && (UseBogen || std::fabs(t) > Pi05);
        if (!cornerArc) {
            A->CutTo(X1, false);
            B->CutTo(X1, true);
            A = B;
            B = B->Next();
            return;
        }
    }
    // The corner arc turns about the corner of the contour before the offset.
    Extended s = GetProperPhi(GetArc(A->P1, B->P0, A->OrgP1, false));
    auto dropB = [&] {
        Delete(B);
        B = A->Next();
    };
    if (IsNull(s)) return dropB();
    if (std::fabs(s) == kPi) {
        const TBogen* sense = IsArc(A) ? static_cast<TBogen*>(A) : IsArc(B) ? static_cast<TBogen*>(B) : nullptr;
        if (!sense) return dropB();
        if ((sense->Phi > 0) == (s >= 0)) s = -s;
    }
    auto* c = new TBogen;
    c->Assign(B);
    c->Tag = 0;
    c->SetPM(A->OrgP1);
    c->SetP0(A->P1);
    c->SetPhi(s);
    PlaceAfter(c, A);
    A = B;
    B = B->Next();
}

// --- removing loops -------------------------------------------------------------------

namespace {

// Boxes lying apart by more than the margin cannot cross (elements in the XY plane).
bool BoxesApart(const TFRect& a, const TFRect& b, Extended margin) {
    return b.P0.x > a.P1.x + margin || b.P1.x < a.P0.x - margin || b.P0.y > a.P1.y + margin ||
           b.P1.y < a.P0.y - margin;
}

// The elements of a contour by list position (the loop check only deletes, so
// list order stays position order), with their boxes on a uniform grid, so that
// the check asks only elements whose boxes can meet. Elements off the XY plane,
// or whose box does not fit the grid, are asked always (the box test does not
// apply to them).
// The arrays of a box grid, kept per thread between checks: an offset checked
// again and again then allocates nothing, so the heap does not grow and shrink
// (page faults) each time.
struct TBoxGridArrays {
    struct Entry {
        int32_t pos, next;
    };
    std::vector<TElement*> elements;  // by list position; null once deleted
    std::vector<TFRect> boxes;
    std::vector<int32_t> heads;  // per cell the newest entry, -1 for none
    std::vector<Entry> entries;  // chains of positions per cell
    std::vector<int32_t> always;
    std::vector<bool> inAlways;
    bool busy = false;  // a grid uses them
};

class TBoxGrid {
public:
    explicit TBoxGrid(TKontur& k) : a_(Acquire(own_)) {
        for (TElement* e = k.Head(); e; e = e->Next()) {
            a_.elements.push_back(e);
            a_.boxes.push_back(TightBox(e));
        }
        const int32_t n = static_cast<int32_t>(a_.elements.size());
        a_.always.reserve(8);
        a_.inAlways.assign(n, false);
        Layout();
        for (int32_t p = 0; p < n; ++p) Insert(p);
    }

    ~TBoxGrid() {
        if (&a_ != &Shared()) return;
        // large arrays are not kept
        if (a_.boxes.capacity() > kKeepElements || a_.heads.capacity() > kKeepCells) a_ = TBoxGridArrays{};
        a_.busy = false;
    }
    TBoxGrid(const TBoxGrid&) = delete;
    TBoxGrid& operator=(const TBoxGrid&) = delete;

    int32_t Count() const { return static_cast<int32_t>(a_.elements.size()); }
    TElement* At(int32_t p) const { return a_.elements[p]; }
    const TFRect& Box(int32_t p) const { return a_.boxes[p]; }
    void Dead(int32_t p) { a_.elements[p] = nullptr; }
    // The first live position after p, or Count().
    int32_t NextAlive(int32_t p) const {
        do ++p;
        while (p < Count() && !a_.elements[p]);
        return p;
    }
    // The box of a cut element, added to the cells it reaches now.
    void Update(int32_t p) {
        a_.boxes[p] = TightBox(a_.elements[p]);
        Insert(p);
    }

    // The live positions after `after` that element e1 at `p1` has to be asked
    // against: every one whose box meets e1's grown by `margin`, in list order.
    // A superset is gathered (the cells e1's grown box reaches, the elements
    // asked always) and the exact box test applied to it.
    void Near(int32_t p1, Extended margin, int32_t after, std::vector<int32_t>& out) const {
        out.clear();
        const TElement* e1 = a_.elements[p1];
        const TFRect& b1 = a_.boxes[p1];
        auto take = [&](int32_t p) {
            if (p <= after || !a_.elements[p]) return;
            if (e1->Side == 0 && a_.elements[p]->Side == 0 && BoxesApart(b1, a_.boxes[p], margin)) return;
            out.push_back(p);
        };
        if (e1->Side != 0 || !Finite(b1) || cell_ <= 0) {
            for (int32_t p = after + 1; p < Count(); ++p) take(p);
            return;
        }
        const int32_t x0 = CellX(b1.P0.x - margin), x1 = CellX(b1.P1.x + margin);
        const int32_t y0 = CellY(b1.P0.y - margin), y1 = CellY(b1.P1.y + margin);
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                for (int32_t i = a_.heads[static_cast<size_t>(y) * nx_ + x]; i >= 0; i = a_.entries[i].next)
                    take(a_.entries[i].pos);
        for (int32_t p : a_.always) take(p);
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }

private:
    // Boxes reaching more cells than this are asked always instead.
    static constexpr int64_t kMaxCellsPerBox = 256;
    // Cells per element at most, so that a sparse contour does not spread over a huge grid.
    static constexpr double kCellsPerElement = 16;

    // Arrays up to these sizes are kept for the thread's next check.
    static constexpr size_t kKeepElements = size_t{1} << 16, kKeepCells = size_t{1} << 20;
    static TBoxGridArrays& Shared() {
        thread_local TBoxGridArrays arrays;
        return arrays;
    }
    // The thread's kept arrays, emptied, or (while another grid holds them) own ones.
    static TBoxGridArrays& Acquire(TBoxGridArrays& own) {
        TBoxGridArrays& s = Shared();
        if (s.busy) return own;
        s.busy = true;
        s.elements.clear();
        s.boxes.clear();
        s.heads.clear();
        s.entries.clear();
        s.always.clear();
        s.inAlways.clear();
        return s;
    }

    static bool Finite(const TFRect& b) {
        return std::isfinite(static_cast<double>(b.P0.x)) && std::isfinite(static_cast<double>(b.P0.y)) &&
               std::isfinite(static_cast<double>(b.P1.x)) && std::isfinite(static_cast<double>(b.P1.y));
    }
    bool OnGrid(int32_t p) const { return a_.elements[p]->Side == 0 && Finite(a_.boxes[p]); }

    // Cell size about that of a typical element, the grid over the boxes of the
    // elements in the XY plane.
    void Layout() {
        std::vector<double> sizes;
        double minx = 0, miny = 0, maxx = 0, maxy = 0;
        for (int32_t p = 0; p < Count(); ++p) {
            if (!OnGrid(p)) continue;
            const TFRect& b = a_.boxes[p];
            const double bx0 = static_cast<double>(b.P0.x), by0 = static_cast<double>(b.P0.y);
            const double bx1 = static_cast<double>(b.P1.x), by1 = static_cast<double>(b.P1.y);
            minx = sizes.empty() ? bx0 : std::min(minx, bx0);
            miny = sizes.empty() ? by0 : std::min(miny, by0);
            maxx = sizes.empty() ? bx1 : std::max(maxx, bx1);
            maxy = sizes.empty() ? by1 : std::max(maxy, by1);
            sizes.push_back(std::max(bx1 - bx0, by1 - by0));
        }
        if (sizes.empty()) return;
        const double w = maxx - minx, h = maxy - miny;
        if (!std::isfinite(w) || !std::isfinite(h)) return;
        std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
        const double n = static_cast<double>(sizes.size());
        double cell = sizes[sizes.size() / 2];
        cell = std::max({cell, std::sqrt(w * h / (kCellsPerElement * n)), w / (4 * n), h / (4 * n)});
        if (!(cell > 0) || !std::isfinite(cell)) cell = std::max({w, h, 1.0});
        cell_ = cell;
        ox_ = minx;
        oy_ = miny;
        nx_ = static_cast<int32_t>(std::floor(w / cell)) + 1;
        ny_ = static_cast<int32_t>(std::floor(h / cell)) + 1;
        a_.heads.assign(static_cast<size_t>(nx_) * ny_, -1);
        a_.entries.reserve(2 * sizes.size());
    }
    // Cell numbers are monotonic in the coordinate and clamped to the grid, so
    // a box that meets another always shares a cell with it.
    // (The floor's cases without the floor: below 1 the first cell, from count - 1 on the last.)
    static int32_t CellOf(Extended v, double origin, double cell, int32_t count) {
        const double c = (static_cast<double>(v) - origin) / cell;
        if (!(c >= 1)) return 0;
        return c >= count - 1 ? count - 1 : static_cast<int32_t>(c);
    }
    int32_t CellX(Extended v) const { return CellOf(v, ox_, cell_, nx_); }
    int32_t CellY(Extended v) const { return CellOf(v, oy_, cell_, ny_); }

    void Insert(int32_t p) {
        const TFRect& b = a_.boxes[p];
        int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        bool always = cell_ <= 0 || !OnGrid(p);
        if (!always) {
            x0 = CellX(b.P0.x), x1 = CellX(b.P1.x), y0 = CellY(b.P0.y), y1 = CellY(b.P1.y);
            always = int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerBox;
        }
        if (always) {
            if (!a_.inAlways[p]) a_.always.push_back(p);
            a_.inAlways[p] = true;
            return;
        }
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                int32_t& head = a_.heads[static_cast<size_t>(y) * nx_ + x];
                a_.entries.push_back({p, head});
                head = static_cast<int32_t>(a_.entries.size()) - 1;
            }
    }

    TBoxGridArrays own_;
    TBoxGridArrays& a_;
    double cell_ = 0, ox_ = 0, oy_ = 0;
    int32_t nx_ = 0, ny_ = 0;
};

}  // namespace

void TKontur::PairCheck() {
    const Extended margin = 2 * Eps;
    TBoxGrid grid(*this);
    std::vector<int32_t> candidates;
    for (int32_t p1 = 0; p1 < grid.Count(); p1 = grid.NextAlive(p1)) {
        TElement* e1 = grid.At(p1);
        if (!e1->Next()) break;
        // From the element after e1's successor on, in list order. A cut of e1
        // changes its box: the rest is then asked again with the new one.
        grid.Near(p1, margin, grid.NextAlive(p1), candidates);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const int32_t p2 = candidates[i];
            TElement* e2 = grid.At(p2);
            if (!e2) continue;
            TVektor X1, X2;
            int k = e1->SchnittReal(e2, X1, X2, false);
            // Two crossings a rounding error apart are one touch (a line tangent to an arc).
            if (k == 2 && Match(X1, X2)) k = 1;
            bool cut = false;
            if (e1 == Head() && e2 == Tail()) {
                // The head and the tail meet where the contour closes. A crossing
                // there is no loop; another one closes a loop across that joint,
                // which is cut off there: the middle of the contour is never the loop.
                if (Closed) {
                    if (k == 2 && Match(X1, e1->P0)) X1 = X2;
                    if (k >= 1 && !Match(X1, e1->P0)) {
                        e2->CutTo(X1, false);
                        e1->CutTo(X1, true);
                        cut = true;
                    }
                }
            } else if (k >= 1) {
                for (int32_t q = grid.NextAlive(p1); q < p2; q = grid.NextAlive(q)) {
                    KV_CHECK(grid.At(q) == e1->Next());
                    grid.Dead(q);
                    Delete(e1->Next());
                }
                if (k > 1 && Abstand(X2, e1->P0) < Abstand(X1, e1->P0)) X1 = X2;
                e1->CutTo(X1, false);
                e2->CutTo(X1, true);
                cut = true;
            }
            if (cut) {
                grid.Update(p1);
                grid.Update(p2);
                grid.Near(p1, margin, p2, candidates);
                i = static_cast<size_t>(-1);  // from the start of the new list
            }
        }
    }
}

// --- offsetting -------------------------------------------------------------------------

void TKontur::Parallele(Extended D, bool Check) {
    const Extended dist[1] = {D};
    ParalleleArr(1, dist, 1, Check);
}

void TKontur::ParalleleArr(int N, std::span<const Extended> Dist, Extended Factor, bool Check) {
    // No distances or no elements: nothing to offset (and no modulo by zero).
    if (N < 1 || Dist.empty() || Size() == 0) return;
    const int L = std::min<int>(N - 1, static_cast<int>(Dist.size()) - 1);
    if (Closed && !Clockwise) Factor = -Factor;
    const bool wasClosed = Closed, wasClockwise = Clockwise;
    int i = 0;
    for (TElement* e = Head(); e;) {
        TElement* next = e->Next();
        if (!e->Parallele(Factor * Dist[i % (L + 1)])) Delete(e);
        ++i;
        e = next;
    }
    JoinPass(*this);
    ClosePass(*this);
    if (Check && Size() > 0) PairCheck();
    TakeEnds(*this);
    GetTopology();
    // The offset consumed the area of a closed contour.
    if (wasClosed && (!Closed || Clockwise != wasClockwise || IsNull(Flaeche))) Clear();
}

// --- tool-radius correction --------------------------------------------------------------

void TKontur::KorrekturPrim(Extended D) {
    int32_t c = 0;
    bool prevOffset = false;
    bool changedAtTail = false;
    for (TElement* P = Head(); P; P = P->Next()) {
        TElement* Q = P->Prev();
        bool offset = false;
        if (!prevOffset && c == P->Korrektur && Q && ElementAs<TGerade>(Q)) {
            const bool plunge = !Q->ChangesXY();
            MoveEndTo(Q, P->Side, P->P0);
            if (plunge) MoveStartTo(Q, P->Side, P->P0);
        }
        if (c >= 1) {
            const Extended d = c == 2 ? -D : D;
            if (P->ChangesXY() && P->Parallele(d)) {
                offset = true;
            } else if (Q && ElementAs<TGerade>(P)) {
                if (!P->ChangesXY()) MoveEndTo(P, Q->Side, Q->P1);
                MoveStartTo(P, Q->Side, Q->P1);
            }
        }
        if (offset && c > 0) {
            // The lines before P that run on this side follow P's new start.
            // The first is moved; each further one only while the one before was a plunge.
            for (TElement* G = Q; G && ElementAs<TGerade>(G) && (G->Korrektur < 0 || G->Korrektur == c);
                 G = G->Prev()) {
                const bool plunge = !G->ChangesXY();
                MoveEndTo(G, P->Side, P->P0);
                if (plunge) MoveStartTo(G, P->Side, P->P0);
                else break;
            }
        }
        changedAtTail = false;
        if (P->Korrektur >= 0) {
            changedAtTail = P->Korrektur != c;
            c = P->Korrektur;
        }
        prevOffset = offset;
    }
    if (changedAtTail && ElementAs<TGerade>(Tail())) Tail()->SetP1(Tail()->OrgP1);
    JoinPass(*this);
    ClosePass(*this);
    TakeEnds(*this);
}

void TKontur::Korrektur(Extended D) {
    TElement* S = Head();
    while (S) {
        const int32_t c = S->Korrektur;
        if (c < 1) {
            S = S->Next();
            continue;
        }
        const Extended d = c == 2 ? -D : D;
        TElement* E = S->Next();
        while (E && (E->Korrektur < 0 || E->Korrektur == c)) E = E->Next();
        {
            // The run's copies, each tagged with the element it copies; freed on leaving.
            TKontur K;
            K.NoClosed = true;
            auto addCopy = [&K](TElement* src) {
                auto* copy = static_cast<TElement*>(src->CreateNew());
                copy->Assign(src);
                copy->SetTagElement(src);
                K.AddElement(copy);
            };
            for (TElement* m = S->Next(); m != E; m = m->Next())
                if (m->ChangesXY()) addCopy(m);
            if (E && E->ChangesXY() && E->Korrektur > 0) addCopy(E);
            K.Parallele(d, false);
            if (K.Size() > 0) {
                TElement* first = K.Head();
                MoveEndTo(S, first->Side, first->P0);
                TElement* cur = S->Next();
                for (TElement* M = K.Head(); M; M = M->Next()) {
                    TElement* src = M->TagElement();
                    if (src) {
                        // Elements that were not offset (plunges, collapsed arcs) end where M starts.
                        while (cur && cur != src && cur != E) {
                            const bool plunge = !cur->ChangesXY();
                            MoveEndTo(cur, M->Side, M->P0);
                            if (plunge) MoveStartTo(cur, M->Side, M->P0);
                            cur = cur->Next();
                        }
                        if (cur != src) continue;  // the source lies elsewhere: leave it
                        src->AdjustToStart(M->P0);
                        if (src != E) {
                            src->AdjustToEnd(M->P1);
                            cur = src->Next();
                        }
                    } else {
                        // a corner arc made by the offset
                        auto* copy = static_cast<TElement*>(M->CreateNew());
                        copy->Assign(M);
                        if (cur) PlaceBefore(copy, cur);
                        else Append(copy);
                    }
                }
                TElement* last = K.Tail();
                if (!E || last->TagElement() != E) {
                    while (cur && cur != E) {
                        if (!cur->ChangesXY()) MoveEndTo(cur, last->Side, last->P1);
                        MoveStartTo(cur, last->Side, last->P1);
                        cur = cur->Next();
                    }
                    if (E) MoveStartTo(E, last->Side, last->P1);
                }
            }
        }
        S = E;
    }
    TakeEnds(*this);
}

// --- clipping to a window -----------------------------------------------------------------

namespace {

// Clips a contour to the inside of one edge of a window (1 left, 2 bottom,
// 3 right, 4 top): what lies outside goes, and where the contour leaves and
// comes back a line along the edge (tagged minus the edge) joins it again.
class TEdgeClip {
public:
    TEdgeClip(TKontur& k, const TFRect& R, int edge)
        : k_(k), edge_(edge), vertical_(edge == 1 || edge == 3),
          c_(edge == 1 ? R.P0.x : edge == 2 ? R.P0.y : edge == 3 ? R.P1.x : R.P1.y) {}

    void Run() {
        TElement* E = k_.Head();
        while (E) {
            if (auto* arc = ElementAs<TBogen>(E))
                E = ClipArc(arc);
            else
                E = ClipLine(E);
        }
    }

private:
    bool Inside(const TVektor& p) const {
        switch (edge_) {
            case 1: return p.x >= c_ - k_.Eps;
            case 2: return p.y >= c_ - k_.Eps;
            case 3: return p.x <= c_ + k_.Eps;
            default: return p.y <= c_ + k_.Eps;
        }
    }
    TVektor Crossing(const TVektor& a, const TVektor& b) const {
        if (vertical_) return TVektor{c_, a.y + (c_ - a.x) * (b.y - a.y) / (b.x - a.x), a.z};
        return TVektor{a.x + (c_ - a.y) * (b.x - a.x) / (b.y - a.y), c_, a.z};
    }
    // A line along the edge from the end before `before` to `p`, placed before it.
    // In a closed contour the head follows the tail (or itself when it is all that is left).
    void Connect(TElement* before, const TVektor& p) {
        TElement* pred = before->Prev();
        if (!pred && k_.Closed) pred = k_.Tail();
        if (!pred) return;
        k_.PlaceBefore(EdgeLine(pred->P1, p), before);
    }
    TGerade* EdgeLine(const TVektor& a, const TVektor& b) const {
        auto* g = new TGerade(a, b, clNone, 0);
        g->Tag = -edge_;
        return g;
    }
    // A closed contour whose head enters the window starts over from the tail,
    // so the connector comes from its real predecessor; each element goes
    // there at most once per edge. An open contour keeps its order.
    bool RotateHead(TElement* e) {
        if (!k_.Closed || e != k_.Head() || k_.Size() < 2 || rotated_.count(e)) return false;
        rotated_.insert(e);
        k_.Remove(e);
        k_.Append(e);
        return true;
    }
    // Deletes e; the element after it.
    TElement* Drop(TElement* e) {
        TElement* pred = e->Prev();
        rotated_.erase(e);
        k_.Delete(e);
        return pred ? pred->Next() : k_.Head();
    }

    // Each returns the element to go on with.
    TElement* ClipLine(TElement* E) {
        const bool s = Inside(E->P0), e = Inside(E->P1);
        return ClipCrossedOnce(E, s, e, s != e ? Crossing(E->P0, E->P1) : TVektor{});
    }

    // An element whose ends are inside (s, e) or not and that crosses the edge
    // line at X when one end is out: kept, cut at X (then joined along the
    // edge when it comes back in) or dropped.
    TElement* ClipCrossedOnce(TElement* E, bool s, bool e, const TVektor& X) {
        if (s && e) return E->Next();
        if (s) {
            E->CutTo(X, false);
            return E->Next();
        }
        if (!e) return Drop(E);
        if (RotateHead(E)) return k_.Head();
        E->CutTo(X, true);
        Connect(E, X);
        return E->Next();
    }

    TElement* ClipArc(TBogen* arc) {
        const TVektor M = arc->PM;
        const Extended r2 = 2 * arc->Radius;
        TVektor a, b;
        switch (edge_) {
            case 1: a = {c_, M.y + r2, M.z}; b = {c_, M.y - r2, M.z}; break;
            case 2: a = {M.x - r2, c_, M.z}; b = {M.x + r2, c_, M.z}; break;
            case 3: a = {c_, M.y - r2, M.z}; b = {c_, M.y + r2, M.z}; break;
            default: a = {M.x + r2, c_, M.z}; b = {M.x - r2, c_, M.z}; break;
        }
        TVektor X1, X2;
        int n = 0;
        if (!IsNull(arc->Radius)) {
            TGerade line(a, b, clNone, 0);
            n = arc->SchnittReal(&line, X1, X2, false);
        }
        const bool s = Inside(arc->P0), e = Inside(arc->P1);
        if (n == 2 && EqualP(0, X1, X2, k_.Eps)) n = 0;  // touches the edge line only
        if (n >= 1 && ElementAs<TKreis>(arc)) {
            // a full circle that is cut becomes an ordinary arc
            auto* b2 = new TBogen;
            b2->Assign(arc);
            k_.PlaceBefore(b2, arc);
            rotated_.erase(arc);
            k_.Delete(arc);
            arc = b2;
        }
        if (n <= 0) return s && e ? arc->Next() : Drop(arc);
        if (n == 1) return ClipCrossedOnce(arc, s, e, X1);
        return ClipArcCrossedTwice(arc, X1, X2);
    }

    // An arc that crosses the edge line twice keeps the part inside: its middle,
    // or its two ends joined by a line along the edge.
    TElement* ClipArcCrossedTwice(TBogen* arc, const TVektor& X1, const TVektor& X2) {
        const TVektor M = arc->PM;
        const bool cw = arc->Phi < 0;
        TVektor C1 = X1, C2 = X2;
        Extended s1 = GetArc(arc->P0, C1, M, cw), s2 = GetArc(arc->P0, C2, M, cw);
        if (std::fabs(s1) > std::fabs(s2)) {
            std::swap(C1, C2);
            std::swap(s1, s2);
        }
        // Which part is inside: the point halfway between the crossings decides.
        const bool middleInside = Inside(AddPolar(M, arc->Radius, arc->Phi0 + (s1 + s2) / 2));
        if (middleInside) {
            if (RotateHead(arc)) return k_.Head();
            if (!EqualP(0, arc->P0, C1, k_.Eps)) arc->CutTo(C1, true);
            if (!EqualP(0, arc->P1, C2, k_.Eps)) arc->CutTo(C2, false);
            Connect(arc, C1);
            return arc->Next();  // the cut arc is passed, never visited again
        }
        TElement* follow = arc->Next();
        if (!EqualP(0, C2, arc->P1, k_.Eps)) {
            auto* rest = new TBogen;
            rest->Assign(arc);
            rest->SetP0(C2);
            rest->SetPhi(arc->Phi - s2);
            k_.PlaceAfter(rest, arc);
        }
        k_.PlaceAfter(EdgeLine(C1, C2), arc);
        if (EqualP(0, arc->P0, C1, k_.Eps)) {
            rotated_.erase(arc);
            k_.Delete(arc);
        } else {
            arc->CutTo(C1, false);
        }
        return follow;
    }

    TKontur& k_;
    int edge_;
    bool vertical_;
    Extended c_;
    std::unordered_set<const TElement*> rotated_;
};

}  // namespace

bool TKontur::ClipToWindow(const TFRect& R) {
    for (int edge = 1; edge <= 4; ++edge) TEdgeClip(*this, R, edge).Run();
    Sortiert = false;
    GetTopology();
    ClearZeroLength();
    return Size() > 0;
}

}  // namespace kv
