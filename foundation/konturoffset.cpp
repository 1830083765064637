// Contours made fit for a tool: joining neighbours, removing offset loops,
// offsetting, tool-radius correction and clipping to a window. Every walk here
// inserts and deletes nodes; a node is never touched after its Delete.
#include <cmath>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/konturen.h"

namespace kv {

namespace {

// Two points count as one corner when the crossing of two offset elements lies
// this many tolerances from both of their ends.
constexpr Extended kCornerFactor = 10;

bool IsArc(const TElement* e) { return dynamic_cast<const TBogen*>(e) != nullptr; }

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

// The elements of a contour by list position, with their boxes on a grid, so
// that the loop check asks only elements whose boxes can meet. Elements off
// the XY plane, or whose box does not fit the grid, are asked always (as the
// box test does not apply to them).
class TBoxGrid {
public:
    explicit TBoxGrid(TKontur& k) {
        Extended minx = 0, miny = 0, maxx = 0, maxy = 0;
        bool any = false;
        for (TElement* e = k.Head(); e; e = e->Next()) {
            pos_[e] = static_cast<int32_t>(elements_.size());
            elements_.push_back(e);
            boxes_.push_back(TightBox(e));
            const TFRect& b = boxes_.back();
            if (e->Side != 0 || !Finite(b)) continue;
            minx = any ? std::min(minx, b.P0.x) : b.P0.x;
            miny = any ? std::min(miny, b.P0.y) : b.P0.y;
            maxx = any ? std::max(maxx, b.P1.x) : b.P1.x;
            maxy = any ? std::max(maxy, b.P1.y) : b.P1.y;
            any = true;
        }
        // about one element per cell along the contour
        const double extent = static_cast<double>(std::max(maxx - minx, maxy - miny));
        cell_ = std::max(extent / std::max(1.0, std::sqrt(static_cast<double>(elements_.size()))), 1e-6);
        if (!std::isfinite(cell_)) cell_ = 0;
        for (size_t i = 0; i < elements_.size(); ++i) Insert(static_cast<int32_t>(i));
    }

    int32_t Pos(TElement* e) const { return pos_.at(e); }
    const TFRect& Box(TElement* e) const { return boxes_[pos_.at(e)]; }
    void Dead(TElement* e) { elements_[pos_.at(e)] = nullptr; }
    // The box of a cut element, added to the cells it reaches now.
    void Update(TElement* e) {
        const int32_t p = pos_.at(e);
        boxes_[p] = TightBox(e);
        Insert(p);
    }

    // The elements after position `after` whose boxes may meet `b` grown by
    // `margin`, in list order.
    bool Alive(TElement* e) const {
        auto it = pos_.find(e);
        return it != pos_.end() && elements_[it->second] == e;
    }

    std::vector<TElement*> Near(const TFRect& b, Extended margin, int32_t after) {
        std::vector<int32_t> found(always_);
        int64_t x0, y0, x1, y1;
        if (Cells(b, margin, x0, y0, x1, y1)) {
            for (int64_t x = x0; x <= x1; ++x)
                for (int64_t y = y0; y <= y1; ++y) {
                    auto it = cells_.find(Key(x, y));
                    if (it != cells_.end()) found.insert(found.end(), it->second.begin(), it->second.end());
                }
        } else {
            for (size_t i = 0; i < elements_.size(); ++i) found.push_back(static_cast<int32_t>(i));
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        std::vector<TElement*> out;
        for (int32_t p : found)
            if (p > after && elements_[p]) out.push_back(elements_[p]);
        return out;
    }

private:
    // Boxes reaching more cells than this are asked always instead.
    static constexpr int64_t kMaxCellsPerBox = 256;

    static bool Finite(const TFRect& b) {
        return std::isfinite(static_cast<double>(b.P0.x)) && std::isfinite(static_cast<double>(b.P0.y)) &&
               std::isfinite(static_cast<double>(b.P1.x)) && std::isfinite(static_cast<double>(b.P1.y));
    }
    static uint64_t Key(int64_t x, int64_t y) {
        return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(y);
    }
    bool Cells(const TFRect& b, Extended margin, int64_t& x0, int64_t& y0, int64_t& x1, int64_t& y1) const {
        if (!(cell_ > 0) || !Finite(b)) return false;
        constexpr double kLimit = 1e15;
        const double m = static_cast<double>(margin);
        const double fx0 = std::floor((static_cast<double>(b.P0.x) - m) / cell_) - 1;
        const double fy0 = std::floor((static_cast<double>(b.P0.y) - m) / cell_) - 1;
        const double fx1 = std::floor((static_cast<double>(b.P1.x) + m) / cell_) + 1;
        const double fy1 = std::floor((static_cast<double>(b.P1.y) + m) / cell_) + 1;
        if (!(std::fabs(fx0) < kLimit && std::fabs(fy0) < kLimit && std::fabs(fx1) < kLimit &&
              std::fabs(fy1) < kLimit))
            return false;
        x0 = static_cast<int64_t>(fx0);
        y0 = static_cast<int64_t>(fy0);
        x1 = static_cast<int64_t>(fx1);
        y1 = static_cast<int64_t>(fy1);
        return (x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCellsPerBox;
    }
    void Insert(int32_t p) {
        TElement* e = elements_[p];
        int64_t x0, y0, x1, y1;
        if (e->Side != 0 || !Cells(boxes_[p], 0, x0, y0, x1, y1)) {
            if (std::find(always_.begin(), always_.end(), p) == always_.end()) always_.push_back(p);
            return;
        }
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y) cells_[Key(x, y)].push_back(p);
    }

    double cell_ = 0;
    std::vector<TElement*> elements_;  // by list position; null once deleted
    std::vector<TFRect> boxes_;
    std::unordered_map<const TElement*, int32_t> pos_;
    std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
    std::vector<int32_t> always_;
};

}  // namespace

void TKontur::PairCheck() {
    const Extended margin = 2 * Eps;
    TBoxGrid grid(*this);
    for (TElement* e1 = Head(); e1; e1 = e1->Next()) {
        if (!e1->Next()) break;
        TFRect b1 = grid.Box(e1);
        // The candidates from the element after e1's successor on, in list order;
        // the grid is asked with room for the cuts below (each moves an end by
        // at most the tolerance).
        for (TElement* e2 : grid.Near(b1, margin + 2 * Eps, grid.Pos(e1->Next()))) {
            if (!grid.Alive(e2)) continue;
            // elements in the XY plane whose boxes lie apart cannot cross
            if (e1->Side == 0 && e2->Side == 0) {
                const TFRect& b2 = grid.Box(e2);
                if (b2.P0.x > b1.P1.x + margin || b2.P1.x < b1.P0.x - margin || b2.P0.y > b1.P1.y + margin ||
                    b2.P1.y < b1.P0.y - margin)
                    continue;
            }
            TVektor X1, X2;
            int k = e1->SchnittReal(e2, X1, X2, false);
            // Two crossings a rounding error apart are one touch (a line tangent to an arc).
            if (k == 2 && Match(X1, X2)) k = 1;
            if (e1 == Head() && e2 == Tail()) {
                // The head and the tail meet where the contour closes. A crossing
                // there is no loop; another one closes a loop across that joint,
                // which is cut off there: the middle of the contour is never the loop.
                if (Closed) {
                    if (k == 2 && Match(X1, e1->P0)) X1 = X2;
                    if (k >= 1 && !Match(X1, e1->P0)) {
                        e2->CutTo(X1, false);
                        e1->CutTo(X1, true);
                        grid.Update(e1);
                        grid.Update(e2);
                        b1 = grid.Box(e1);
                    }
                }
            } else if (k >= 1) {
                while (e1->Next() != e2) {
                    grid.Dead(e1->Next());
                    Delete(e1->Next());
                }
                if (k > 1 && Abstand(X2, e1->P0) < Abstand(X1, e1->P0)) X1 = X2;
                e1->CutTo(X1, false);
                e2->CutTo(X1, true);
                grid.Update(e1);
                grid.Update(e2);
                b1 = grid.Box(e1);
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
        if (!prevOffset && c == P->Korrektur && Q && dynamic_cast<TGerade*>(Q)) {
            const bool plunge = !Q->ChangesXY();
            MoveEndTo(Q, P->Side, P->P0);
            if (plunge) MoveStartTo(Q, P->Side, P->P0);
        }
        if (c >= 1) {
            const Extended d = c == 2 ? -D : D;
            if (P->ChangesXY() && P->Parallele(d)) {
                offset = true;
            } else if (Q && dynamic_cast<TGerade*>(P)) {
                if (!P->ChangesXY()) MoveEndTo(P, Q->Side, Q->P1);
                MoveStartTo(P, Q->Side, Q->P1);
            }
        }
        if (offset && c > 0) {
            // The lines before P that run on this side follow P's new start.
            // The first is moved; each further one only while the one before was a plunge.
            for (TElement* G = Q; G && dynamic_cast<TGerade*>(G) && (G->Korrektur < 0 || G->Korrektur == c);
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
    if (changedAtTail && dynamic_cast<TGerade*>(Tail())) Tail()->SetP1(Tail()->OrgP1);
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

bool TKontur::ClipToWindow(const TFRect& R) {
    for (int edge = 1; edge <= 4; ++edge) {
        const Extended c = edge == 1 ? R.P0.x : edge == 2 ? R.P0.y : edge == 3 ? R.P1.x : R.P1.y;
        const bool vertical = edge == 1 || edge == 3;
        auto inside = [&](const TVektor& p) {
            switch (edge) {
                case 1: return p.x >= c - Eps;
                case 2: return p.y >= c - Eps;
                case 3: return p.x <= c + Eps;
                default: return p.y <= c + Eps;
            }
        };
        auto crossing = [&](const TVektor& a, const TVektor& b) {
            if (vertical) return TVektor{c, a.y + (c - a.x) * (b.y - a.y) / (b.x - a.x), a.z};
            return TVektor{a.x + (c - a.y) * (b.x - a.x) / (b.y - a.y), c, a.z};
        };
        // A line along the edge from the end before `p` to `p`, placed before `before`.
        // In a closed contour the head follows the tail (or itself when it is all that is left).
        auto connect = [&](TElement* before, const TVektor& p) {
            TElement* pred = before->Prev();
            if (!pred && Closed) pred = Tail();
            if (!pred) return;
            auto* g = new TGerade(pred->P1, p, clNone, 0);
            g->Tag = -edge;
            PlaceBefore(g, before);
        };
        // A closed contour whose head enters the window starts over from the tail,
        // so the connector comes from its real predecessor; each element goes
        // there at most once per edge. An open contour keeps its order.
        std::unordered_set<const TElement*> rotated;
        auto rotateHead = [&](TElement* e) {
            if (!Closed || e != Head() || Size() < 2 || rotated.count(e)) return false;
            rotated.insert(e);
            Remove(e);
            Append(e);
            return true;
        };
        auto drop = [&](TElement* e) {
            TElement* pred = e->Prev();
            rotated.erase(e);
            Delete(e);
            return pred ? pred->Next() : Head();
        };

        TElement* E = Head();
        while (E) {
            if (auto* arc = dynamic_cast<TBogen*>(E)) {
                const TVektor M = arc->PM;
                const Extended r2 = 2 * arc->Radius;
                TVektor a, b;
                switch (edge) {
                    case 1: a = {c, M.y + r2, M.z}; b = {c, M.y - r2, M.z}; break;
                    case 2: a = {M.x - r2, c, M.z}; b = {M.x + r2, c, M.z}; break;
                    case 3: a = {c, M.y - r2, M.z}; b = {c, M.y + r2, M.z}; break;
                    default: a = {M.x + r2, c, M.z}; b = {M.x - r2, c, M.z}; break;
                }
                TVektor X1, X2;
                int n = 0;
                if (!IsNull(arc->Radius)) {
                    TGerade line(a, b, clNone, 0);
                    n = arc->SchnittReal(&line, X1, X2, false);
                }
                const bool s = inside(arc->P0), e = inside(arc->P1);
                if (n == 2 && EqualP(0, X1, X2, Eps)) n = 0;  // touches the edge line only
                if (n >= 1 && dynamic_cast<TKreis*>(arc)) {
                    // a full circle that is cut becomes an ordinary arc
                    auto* b2 = new TBogen;
                    b2->Assign(arc);
                    PlaceBefore(b2, arc);
                    rotated.erase(arc);
                    Delete(arc);
                    arc = b2;
                    E = b2;
                }
                if (n <= 0) {
                    E = s && e ? E->Next() : drop(E);
                } else if (n == 1) {
                    if (s && e) {
                        E = E->Next();
                    } else if (s) {
                        E->CutTo(X1, false);
                        E = E->Next();
                    } else if (e) {
                        if (rotateHead(E)) {
                            E = Head();
                            continue;
                        }
                        E->CutTo(X1, true);
                        connect(E, X1);
                        E = E->Next();
                    } else {
                        E = drop(E);
                    }
                } else {
                    const bool cw = arc->Phi < 0;
                    TVektor C1 = X1, C2 = X2;
                    Extended s1 = GetArc(arc->P0, C1, M, cw), s2 = GetArc(arc->P0, C2, M, cw);
                    if (std::fabs(s1) > std::fabs(s2)) {
                        std::swap(C1, C2);
                        std::swap(s1, s2);
                    }
                    // Which part is inside: the point halfway between the crossings decides.
                    const bool middleInside = inside(AddPolar(M, arc->Radius, arc->Phi0 + (s1 + s2) / 2));
                    if (middleInside) {
                        if (rotateHead(E)) {
                            E = Head();
                            continue;
                        }
                        if (!EqualP(0, arc->P0, C1, Eps)) arc->CutTo(C1, true);
                        if (!EqualP(0, arc->P1, C2, Eps)) arc->CutTo(C2, false);
                        connect(E, C1);
                        E = E->Next();  // the cut arc is passed, never visited again
                    } else {
                        TElement* follow = E->Next();
                        if (!EqualP(0, C2, arc->P1, Eps)) {
                            auto* rest = new TBogen;
                            rest->Assign(arc);
                            rest->SetP0(C2);
                            rest->SetPhi(arc->Phi - s2);
                            PlaceAfter(rest, arc);
                        }
                        auto* g = new TGerade(C1, C2, clNone, 0);
                        g->Tag = -edge;
                        PlaceAfter(g, arc);
                        if (EqualP(0, arc->P0, C1, Eps)) {
                            rotated.erase(arc);
                            Delete(arc);
                        } else {
                            arc->CutTo(C1, false);
                        }
                        E = follow;
                    }
                }
                continue;
            }
            const bool s = inside(E->P0), e = inside(E->P1);
            if (s && e) {
                E = E->Next();
            } else if (s) {
                E->CutTo(crossing(E->P0, E->P1), false);
                E = E->Next();
            } else if (e) {
                if (rotateHead(E)) {
                    E = Head();
                    continue;
                }
                const TVektor X = crossing(E->P0, E->P1);
                E->CutTo(X, true);
                connect(E, X);
                E = E->Next();
            } else {
                E = drop(E);
            }
        }
    }
    Sortiert = false;
    GetTopology();
    ClearZeroLength();
    return Size() > 0;
}

}  // namespace kv
