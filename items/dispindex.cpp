#include "items/dispindex.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "foundation/global.h"
#include "items/displist.h"
#include "items/typedisp.h"
#include "items/typetext.h"

namespace kv {

namespace {

// The bounds leave this margin for the difference between double and extended
// precision; a pick reaches twice as far into the grid so the boxes keep it too.
constexpr double kBoundMargin = 1e-6;
// Beyond this the margin no longer covers the rounding: such boxes are asked always.
constexpr double kIndexRange = 1e9;
constexpr double kNever = 1e300;
// A box over more cells than this is asked at every pick rather than filed in each.
constexpr int64_t kMaxCellsPerBox = 64;
constexpr int32_t kMaxCellsPerSide = 1024;

struct TBox {
    double x0 = kNever, y0 = kNever, x1 = -kNever, y1 = -kNever;
    void Add(double x, double y) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    void Add(const TVektor& p) { Add(static_cast<double>(p.x), static_cast<double>(p.y)); }
    void Add(const TBox& b) {
        x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1);
        y0 = std::min(y0, b.y0), y1 = std::max(y1, b.y1);
    }
    bool Empty() const { return x0 > x1 || y0 > y1; }
    // Outside the box by dx or dy, a point is at least max(dx, dy) away.
    double Distance(double px, double py) const {
        const double dx = px < x0 ? x0 - px : px > x1 ? px - x1 : 0;
        const double dy = py < y0 ? y0 - py : py > y1 ? py - y1 : 0;
        return std::max(dx, dy);
    }
};

// What a primitive's distance to a point can be bounded by.
struct TPickShape {
    enum TKind {
        Never,   // never picked
        Always,  // no bound: asked at every pick
        Box,     // every point of it lies in the box
        Ring,    // it lies on the circle about (cx, cy)
        Disc,    // it lies in the disc about (cx, cy)
    } kind = Always;
    TBox box;
    double cx = 0, cy = 0, r = 0;

    void Round(TKind k, const TVektor& centre, double radius) {
        kind = k;
        cx = static_cast<double>(centre.x), cy = static_cast<double>(centre.y), r = radius;
        box.Add(cx - r, cy - r);
        box.Add(cx + r, cy + r);
    }
};

bool OnFace(int32_t side) { return side == 0 || side == 5; }

// The kinds of primitive whose distance we know how to bound; only the exact
// classes, as a class derived from one may measure otherwise.
enum class TDispKind { Other, Never, Line, Polyline, RT, Arc, Circle, Hole, Text };

TDispKind KindOf(TDispBase* d) {
    struct TEntry {
        const std::type_info* type;
        TDispKind kind;
    };
    // the commonest first
    static const TEntry kinds[] = {
        {&typeid(TDispBohrung), TDispKind::Hole},    {&typeid(TDispPick), TDispKind::Never},
        {&typeid(TDispLine), TDispKind::Line},       {&typeid(TDispArc), TDispKind::Arc},
        {&typeid(TDispPolyline), TDispKind::Polyline}, {&typeid(TDispKT), TDispKind::Circle},
        {&typeid(TDispCylinder), TDispKind::Circle}, {&typeid(TDispRT), TDispKind::RT},
        {&typeid(TDispTextItem), TDispKind::Text},   {&typeid(TDispCir), TDispKind::Circle},
        {&typeid(TDispVert), TDispKind::Circle},     {&typeid(TDispBezier), TDispKind::Never},
        {&typeid(TDispOrigin), TDispKind::Never},    {&typeid(TDispGruppe), TDispKind::Never},
        {&typeid(TDispPanel), TDispKind::Never},
    };
    const std::type_info& t = typeid(*d);
    // one program has one name per class: comparing the names' addresses
    // finds it without comparing strings; the full comparison stays for the rest
    for (const TEntry& e : kinds)
        if (e.type->name() == t.name()) return e.kind;
    for (const TEntry& e : kinds)
        if (*e.type == t) return e.kind;
    return TDispKind::Other;
}

double Hypot(double x, double y) { return std::hypot(x, y); }
double Hypot(const TVektor& v) { return std::hypot(static_cast<double>(v.x), static_cast<double>(v.y)); }

TPickShape ShapeOf(TDispBase* d, TDispKind kind) {
    TPickShape s;
    switch (kind) {
        case TDispKind::Other: break;
        case TDispKind::Never: s.kind = TPickShape::Never; break;  // no distance of their own, or never under the cursor
        case TDispKind::Line: {
            auto* l = static_cast<TDispLine*>(d);
            s.kind = TPickShape::Box;
            s.box.Add(l->P1);
            s.box.Add(l->P2);
            break;
        }
        case TDispKind::Polyline: {
            auto* l = static_cast<TDispPolyline*>(d);
            if (l->Points.size() < 3) {  // no distance
                s.kind = TPickShape::Never;
                break;
            }
            s.kind = TPickShape::Box;
            for (const TVektor& q : l->Points) s.box.Add(q);
            break;
        }
        case TDispKind::RT: {
            auto* r = static_cast<TDispRT*>(d);
            s.kind = TPickShape::Box;
            for (const TVektor& q : r->Corners) s.box.Add(q);
            break;
        }
        case TDispKind::Arc: {
            // on the faces an arc is a piece of its circle; on the edges an ellipse
            auto* a = static_cast<TDispArc*>(d);
            if (OnFace(a->Side))
                s.Round(TPickShape::Ring, a->Centre,
                        a->Turns == 0 ? Hypot(static_cast<double>(a->Start.x - a->Centre.x),
                                              static_cast<double>(a->Start.y - a->Centre.y))
                                      : static_cast<double>(a->Radius));
            break;
        }
        case TDispKind::Circle: {
            auto* c = static_cast<TDispCir*>(d);
            if (OnFace(c->Side)) s.Round(TPickShape::Ring, c->Centre, static_cast<double>(c->Radius));
            break;
        }
        case TDispKind::Hole: {
            auto* b = static_cast<TDispBohrung*>(d);
            // the see-through edge band of a hole on an edge counts as hit; else
            // inside the hole (or its ellipse on an edge) the distance is 0, outside
            // at least the distance to the circle of its longer axis
            if (!(SystemRec.Transparent && b->Side >= 1 && b->Side <= 4))
                s.Round(TPickShape::Disc, b->Centre,
                        std::max({static_cast<double>(b->Radius), Hypot(b->A1), Hypot(b->A2)}));
            break;
        }
        case TDispKind::Text: {
            // a text is hit where one of its glyph outlines is: their boxes together
            TDispList& glyphs = static_cast<TDispTextItem*>(d)->List();
            s.kind = TPickShape::Never;
            for (int32_t i = 0; i < glyphs.Count(); ++i) {
                TDispBase* g = glyphs.Items(i);
                const TPickShape gs = ShapeOf(g, KindOf(g));
                if (gs.kind == TPickShape::Always) return TPickShape{};
                if (gs.kind == TPickShape::Never) continue;
                s.kind = TPickShape::Box;
                s.box.Add(gs.box);
            }
            break;
        }
    }
    return s;
}

bool InRange(double v) { return std::isfinite(v) && std::fabs(v) <= kIndexRange; }

}  // namespace

double PickLowerBound(TDispBase* d, const TVektor& p) {
    const TDispKind kind = KindOf(d);
    if (kind == TDispKind::Text) return -1;  // its glyph list answers
    const TPickShape s = ShapeOf(d, kind);
    const double px = static_cast<double>(p.x), py = static_cast<double>(p.y);
    switch (s.kind) {
        case TPickShape::Never: return kNever;
        case TPickShape::Always: return -1;
        case TPickShape::Box: return s.box.Distance(px, py) - kBoundMargin;
        case TPickShape::Ring: return std::fabs(Hypot(px - s.cx, py - s.cy) - s.r) - kBoundMargin;
        case TPickShape::Disc: return Hypot(px - s.cx, py - s.cy) - s.r - kBoundMargin;
    }
    return -1;
}

// --- TDispIndex ---------------------------------------------------------------------------

bool TDispIndex::Fresh(uint64_t stamp, uint64_t epoch) const {
    return built_ && stamp == stamp_ && epoch == epoch_ && SystemRec.Transparent == transparent_;
}

TDispIndex::TCellRange TDispIndex::Cells(double x0, double y0, double x1, double y1) const {
    auto cell = [this](double v, double origin, int32_t n) {
        const double c = std::floor((v - origin) * invCell_);
        return static_cast<int32_t>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
    };
    return {cell(x0, left_, nx_), cell(y0, bottom_, ny_), cell(x1, left_, nx_), cell(y1, bottom_, ny_)};
}

void TDispIndex::Build(const std::vector<std::unique_ptr<TDispBase>>& items, uint64_t stamp, uint64_t epoch) {
    stamp_ = stamp;
    epoch_ = epoch;
    transparent_ = SystemRec.Transparent;
    built_ = true;
    always_.clear();
    cellStart_.clear();
    cellItems_.clear();
    seen_.assign(items.size(), 0);
    query_ = 0;
    nx_ = ny_ = 0;

    std::vector<std::pair<int32_t, TBox>> boxed;
    boxed.reserve(items.size());
    TBox extent;
    for (size_t i = 0; i < items.size(); ++i) {
        const TPickShape shape = ShapeOf(items[i].get(), KindOf(items[i].get()));
        if (shape.kind == TPickShape::Never) continue;
        const TBox& b = shape.box;
        if (shape.kind == TPickShape::Always || !InRange(b.x0) || !InRange(b.y0) || !InRange(b.x1) || !InRange(b.y1)) {
            always_.push_back(static_cast<int32_t>(i));
            continue;
        }
        boxed.emplace_back(static_cast<int32_t>(i), b);
        extent.Add(b);
    }
    if (boxed.empty()) return;

    // about one box per cell, square cells
    left_ = extent.x0, bottom_ = extent.y0, right_ = extent.x1, top_ = extent.y1;
    const double w = right_ - left_, h = top_ - bottom_;
    const double n = static_cast<double>(boxed.size());
    double cell = w > 0 && h > 0 ? std::sqrt(w * h / n) : std::max(w, h) / n;
    cell = std::max(cell, std::max(w, h) / (kMaxCellsPerSide - 1));
    if (!(cell > 0)) cell = 1;
    invCell_ = 1 / cell;
    nx_ = std::min(kMaxCellsPerSide, static_cast<int32_t>(w * invCell_) + 1);
    ny_ = std::min(kMaxCellsPerSide, static_cast<int32_t>(h * invCell_) + 1);

    // count, then fill: each cell's primitives stay in list order
    cellStart_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
    std::vector<TCellRange> ranges;
    ranges.reserve(boxed.size());
    for (auto& [i, b] : boxed) {
        const TCellRange c = Cells(b.x0, b.y0, b.x1, b.y1);
        const int64_t cells = int64_t(c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1);
        if (cells > kMaxCellsPerBox) {
            always_.push_back(i);
            ranges.push_back({0, 0, -1, -1});
            continue;
        }
        ranges.push_back(c);
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x) ++cellStart_[static_cast<size_t>(y) * nx_ + x + 1];
    }
    for (size_t k = 1; k < cellStart_.size(); ++k) cellStart_[k] += cellStart_[k - 1];
    cellItems_.resize(static_cast<size_t>(cellStart_.back()));
    std::vector<int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t k = 0; k < boxed.size(); ++k) {
        const TCellRange& c = ranges[k];
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x) cellItems_[static_cast<size_t>(fill[static_cast<size_t>(y) * nx_ + x]++)] = boxed[k].first;
    }
    std::sort(always_.begin(), always_.end());
}

bool TDispIndex::Candidates(double x, double y, double reach, std::vector<int32_t>& out) {
    out.clear();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(reach)) return false;
    reach += 2 * kBoundMargin;
    out.insert(out.end(), always_.rbegin(), always_.rend());
    if (nx_ == 0 || x + reach < left_ || x - reach > right_ || y + reach < bottom_ || y - reach > top_) return true;

    if (++query_ == 0) {  // wrapped: forget every mark
        std::fill(seen_.begin(), seen_.end(), 0);
        query_ = 1;
    }
    const size_t fixed = out.size();
    const TCellRange c = Cells(x - reach, y - reach, x + reach, y + reach);
    for (int32_t cy = c.y0; cy <= c.y1; ++cy)
        for (int32_t cx = c.x0; cx <= c.x1; ++cx) {
            const size_t cellNo = static_cast<size_t>(cy) * nx_ + cx;
            for (int32_t k = cellStart_[cellNo]; k < cellStart_[cellNo + 1]; ++k) {
                const int32_t i = cellItems_[static_cast<size_t>(k)];
                if (seen_[static_cast<size_t>(i)] == query_) continue;
                seen_[static_cast<size_t>(i)] = query_;
                out.push_back(i);
            }
        }
    if (out.size() > fixed) {
        // merge the grid's finds into the always-asked ones, last first
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(fixed), out.end(), std::greater<int32_t>());
        std::inplace_merge(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(fixed), out.end(),
                           std::greater<int32_t>());
    }
    return true;
}

}  // namespace kv
