// Walking a DXF drawing: the error summary of the visitors, block references
// expanded within bounds, polylines exploded into lines and arcs, and the
// rectangle analysis of closed polylines.
#include <algorithm>
#include <cmath>

#include "document/dxf/obdxfutils.h"
#include "foundation/geosolve.h"
#include "foundation/msgtext.h"

namespace kv::dxf {

// --- the error summary ---------------------------------------------------------------------

void TDxfBaseVisitor::Visit(TDxfItem* item) {
    // A null item is ignored; otherwise double dispatch lets the item call the Visit method for
    // its own type.
    if (item) item->Accept(*this);
}

void TDxfBaseVisitor::HandleError(const std::string& item, const Exception& error) {
    Report(item + ": " + error.Message());
}

void TDxfBaseVisitor::Report(const std::string& text) { errors_.Add(text); }

std::string TDxfBaseVisitor::ErrorSummary() const { return errors_.Summary(); }

// --- block references ------------------------------------------------------------------------

TVektor TDxfScale::Transform(const TVektor& p) const {
    // The base point goes first, then the scale, then the array offset, all before the rotation,
    // so the array grid turns with the insert. With rotation 90, offset (10, 0), insert point (5,
    // 5) and p at the base point, q goes from (10, 0) to (0, 10) and ends at (5, 15).
    TVektor q{(p.x - BasePoint.x) * Scale.x + Offset.x, (p.y - BasePoint.y) * Scale.y + Offset.y,
              (p.z - BasePoint.z) * Scale.z + Offset.z};
    const Extended a = DegToRad(Rotation);
    const Extended c = std::cos(a), s = std::sin(a);
    q = {q.x * c - q.y * s + InsertPoint.x, q.x * s + q.y * c + InsertPoint.y, q.z + InsertPoint.z};
    // Up to here q is in the plane of the insert; the extrusion turns it into world coordinates
    // last.
    return OcsToWcs(q, Extrusion);
}

// Subtracting the image of the origin cancels base point, array offset and insert point, which
// leaves only scale, rotation and extrusion.
TVektor TDxfScale::TransformDirection(const TVektor& v) const { return Transform(v) - Transform(TVektor{}); }

// What the expansion of one walk has made and left out; the root loader holds it.
struct TDxfLoader::TExpansion {
    // Serves as a stack: membership reveals a block that contains itself, the size gives the
    // nesting depth.
    std::vector<const TDxfBlock*> active;  // the blocks being expanded, outermost first
    size_t made = 0;                       // copies handed on, array cells counted too
    int64_t selfSkipped = 0, deepSkipped = 0, cutSkipped = 0;
    std::string selfBlock;

    // Saturates at INT64_MAX instead of overflowing, since array counts from the drawing can be
    // huge; n must not be negative.
    static void Add(int64_t& counter, int64_t n) { counter = n > INT64_MAX - counter ? INT64_MAX : counter + n; }
};

TDxfLoader::TDxfLoader() = default;
TDxfLoader::~TDxfLoader() = default;

// Created on first need and only in the root, so nested visitors share one stack and one set of
// counters and the limits hold for the whole walk.
TDxfLoader::TExpansion& TDxfLoader::Expansion() {
    TDxfLoader& root = Root();
    if (!root.expansion_) root.expansion_ = std::make_unique<TExpansion>();
    return *root.expansion_;
}

TDxfFile* TDxfLoader::GetFile() { return file_; }

// The file is remembered before the walk because block lookup and colour matching reach it through
// GetFile.
void TDxfLoader::Execute(TDxfFile& file) {
    file_ = &file;
    file.VisitEntities(*this);
}

// A negative colour matches every entity.
bool TDxfLoader::ColorMatches(const TDxfItem& entity, int32_t color) {
    return color < 0 || color == GetDxfColor(GetFile(), entity);
}

// Nested loaders pass their text up, so the messages of a walk gather in the root.
void TDxfLoader::Report(const std::string& text) {
    if (&Root() != this)
        Root().Report(text);
    else
        TDxfBaseVisitor::Report(text);
}

// Reads the object's own expansion_, so the figure is meaningful on the root; it is 0 when no
// block was expanded.
size_t TDxfLoader::ExpandedCount() const { return expansion_ ? expansion_->made : 0; }

size_t TDxfLoader::SkippedCount() const {
    if (!expansion_) return 0;
    const TExpansion& e = *expansion_;
    int64_t n = 0;
    TExpansion::Add(n, e.selfSkipped);
    TExpansion::Add(n, e.deepSkipped);
    TExpansion::Add(n, e.cutSkipped);
    return static_cast<size_t>(n);
}

// Copies left out count as errors even when no message was reported, because ErrorSummary turns
// the counters into text only on request.
bool TDxfLoader::HasErrors() const { return TDxfBaseVisitor::HasErrors() || SkippedCount() > 0; }

std::string TDxfLoader::ErrorSummary() const {
    std::string s = TDxfBaseVisitor::ErrorSummary();
    if (!expansion_) return s;
    const TExpansion& e = *expansion_;
    auto line = [&s](const std::string& text) {
        if (!s.empty()) s += '\n';
        s += text;
    };
    if (e.selfSkipped > 0)
        line(FormatStringOr("dxf_block_%s_inserts_itself_%d", "block \"%s\" inserts itself: %d block copies left out",
                            {e.selfBlock, int64_t(e.selfSkipped)}));
    if (e.deepSkipped > 0)
        line(FormatStringOr("dxf_nested_deeper_than_%d_%d",
                            "block references nested deeper than %d: %d block copies left out",
                            {int64_t(kMaxInsertDepth), int64_t(e.deepSkipped)}));
    if (e.cutSkipped > 0)
        line(FormatStringOr("dxf_more_than_%d_entities_%d", "block references make more than %d entities: %d more left out",
                            {int64_t(ExpansionLimit), int64_t(e.cutSkipped)}));
    return s;
}

// Expands the array of one block reference, cell by cell. An unknown block or a scale other than 1
// returns without counting anything. The unit scale matters because the circle and arc copies made
// below get a new centre but no new radius.
void TDxfLoader::VisitInsert(TDxfInsert* insert) {
    TDxfFile* file = GetFile();
    if (!file || !insert) return;
    TDxfBlock* block = file->FindBlock(insert->BlockName.str());
    if (!block) return;
    if (!IsNull(insert->ScaleX - 1) || !IsNull(insert->ScaleY - 1) || !IsNull(insert->ScaleZ - 1)) return;
    // Negative counts become 0, and the product is formed in 64 bits; an empty array ends here
    // without touching the shared state.
    const int64_t rows = std::max<int64_t>(0, insert->RowCount);
    const int64_t columns = std::max<int64_t>(0, insert->ColumnCount);
    const int64_t cells = rows * columns;
    if (cells == 0) return;

    TExpansion& ex = Expansion();
    // Only blocks still open are searched, so using a block twice side by side is fine, while A in
    // B in A is caught. The name of the first offender is kept for the summary; all cells count as
    // left out.
    if (std::find(ex.active.begin(), ex.active.end(), block) != ex.active.end()) {
        if (ex.selfSkipped == 0) ex.selfBlock = block->Name;
        TExpansion::Add(ex.selfSkipped, cells);
        return;
    }
    // The outermost reference sees size 0, so at most kMaxInsertDepth blocks are ever open at
    // once.
    if (static_cast<int>(ex.active.size()) >= kMaxInsertDepth) {
        TExpansion::Add(ex.deepSkipped, cells);
        return;
    }

    TDxfScale scale;
    scale.BasePoint = block->Point;
    scale.Scale = {insert->ScaleX, insert->ScaleY, insert->ScaleZ};
    scale.Rotation = insert->Rotation;
    scale.InsertPoint = insert->Point;
    scale.Extrusion = insert->Extrusion;

    ex.active.push_back(block);
    // The guard pops the block on every way out, including the early return at the limit and an
    // exception; a leftover entry would make later references to this block look recursive.
    struct TPop {
        TExpansion& ex;
        ~TPop() { ex.active.pop_back(); }
    } pop{ex};
    int64_t done = 0;
    for (int64_t r = 1; r <= rows; ++r)
        for (int64_t c = 1; c <= columns; ++c) {
            // Cells count towards the limit themselves, so a huge array of an empty block also
            // stops. With 3 x 4 = 12 cells and the limit reached after 5, the remaining 7 are
            // added to cutSkipped.
            if (ex.made >= Root().ExpansionLimit) {
                TExpansion::Add(ex.cutSkipped, cells - done);
                return;
            }
            ++ex.made;
            ++done;
            // Rows and columns run from 1, so the first cell has offset 0 and sits on the insert
            // point.
            scale.Offset = {(c - 1) * insert->ColumnSpacing, (r - 1) * insert->RowSpacing, 0};
            BeginInsert();
            // Pairs each BeginInsert with an EndInsert even if visiting the block throws.
            struct TEnd {
                TDxfLoader& l;
                ~TEnd() { l.EndInsert(); }
            } end{*this};
            // The placed copies go to this loader. If it is itself a TDxfScaleVisitor, it applies
            // its own placement next, so nested references are transformed from the inside out.
            TDxfScaleVisitor placed(*this, scale);
            block->Items.Visit(placed);
        }
}

// By default a polyline arrives as single lines and arcs; TDxfScaleVisitor overrides this to pass
// it on whole.
void TDxfLoader::VisitCurve(TDxfCurve* curve) {
    if (curve) curve->Explode(*this);
}

TDxfScaleVisitor::TDxfScaleVisitor(TDxfLoader& loader, const TDxfScale& scale) : loader_(loader), scale_(scale) {}

TDxfFile* TDxfScaleVisitor::GetFile() { return file_ ? file_ : loader_.GetFile(); }

// Counts each block item before dispatching it, nested references included: one cell of a block
// with 3 lines adds 1 + 3 = 4 to made. Finished copies go on through Accept, not Visit, so outer
// levels do not count them again.
void TDxfScaleVisitor::Visit(TDxfItem* item) {
    TExpansion& ex = Expansion();
    if (ex.made >= Root().ExpansionLimit) {
        TExpansion::Add(ex.cutSkipped, 1);
        return;
    }
    ++ex.made;
    TDxfLoader::Visit(item);
}

void TDxfScaleVisitor::HandleError(const std::string& item, const Exception& error) {
    loader_.HandleError(item, error);
}

// Works on a copy because the block's own line is visited again for each cell and each reference.
// Line end points are world coordinates and need no conversion.
void TDxfScaleVisitor::VisitLine(TDxfLine* line) {
    TDxfLine copy;
    line->AssignTo(copy);
    copy.Point = scale_.Transform(line->Point);
    copy.Point2 = scale_.Transform(line->Point2);
    copy.Extrusion = scale_.TransformDirection(line->Extrusion);
    copy.Accept(loader_);
}

// The centre is stored in the circle's own plane system: it goes to world coordinates, is placed,
// and returns to the system of the new normal n, which must also become the copy's extrusion.
void TDxfScaleVisitor::VisitCircle(TDxfCircle* circle) {
    TDxfCircle copy;
    circle->AssignTo(copy);
    const TVektor n = scale_.TransformDirection(circle->Extrusion);
    copy.Point = WcsToOcs(scale_.Transform(OcsToWcs(circle->Point, circle->Extrusion)), n);
    copy.Extrusion = n;
    copy.Accept(loader_);
}

void TDxfScaleVisitor::VisitArc(TDxfArc* arc) {
    TDxfArc copy;
    arc->AssignTo(copy);
    const TVektor n = scale_.TransformDirection(arc->Extrusion);
    copy.Point = WcsToOcs(scale_.Transform(OcsToWcs(arc->Point, arc->Extrusion)), n);
    copy.Extrusion = n;
    // The start point is placed like the centre, so the start angle follows the rotation of the
    // insert. It is set after centre and extrusion, which it relates to.
    copy.SetStartPoint(WcsToOcs(scale_.Transform(OcsToWcs(arc->StartPoint(), arc->Extrusion)), n));
    copy.Accept(loader_);
}

// Hands on the whole polyline with its bulges unchanged, leaving the receiver to decide about
// exploding it.
void TDxfScaleVisitor::VisitCurve(TDxfCurve* curve) {
    TDxfCurve copy;
    curve->AssignTo(copy);
    const TVektor& old = curve->Extrusion;
    const TVektor n = scale_.TransformDirection(old);
    auto place = [&](const TVektor& p) { return WcsToOcs(scale_.Transform(OcsToWcs(p, old)), n); };
    copy.Point = place(curve->Point);
    // The curve lies in the plane z = Elevation of its own coordinates; that
    // plane is one plane z = const of the new ones.
    for (auto& v : copy.Vertices) {
        TVektor p = place({v.X, v.Y, curve->Elevation});
        v.X = static_cast<double>(p.x);
        v.Y = static_cast<double>(p.y);
        v.Z = static_cast<double>(p.z);
    }
    // Any point of the plane would give the same z, so the origin will do. With an upright
    // extrusion, elevation 3 and an insert point at z = 2 give 5.
    copy.Elevation = static_cast<double>(place({0, 0, curve->Elevation}).z);
    copy.Extrusion = n;
    copy.Accept(loader_);
}

// --- exploding curves ----------------------------------------------------------------------

namespace {
// Neighbouring vertices this close in x and y make no segment.
constexpr double kSameVertexEps = 1e-8;
}  // namespace

// Turns each pair of neighbouring vertices into an arc or a line for the visitor. A closed curve
// has n pairs, the last leading back to vertex 0, an open one n - 1; the empty case must leave
// first because n - 1 would wrap around.
void TDxfCurve::Explode(IDxfVisitor& visitor) const {
    const size_t n = Vertices.size();
    if (n == 0) return;
    const size_t pairs = IsClosed() ? n : n - 1;
    for (size_t i = 0; i < pairs; ++i) {
        const TDxfVertexRec& a = Vertices[i];
        const TDxfVertexRec& b = Vertices[(i + 1) % n];
        if (std::fabs(a.X - b.X) < kSameVertexEps && std::fabs(a.Y - b.Y) < kSameVertexEps) continue;
        const TVektor pa{a.X, a.Y, Elevation}, pb{b.X, b.Y, Elevation};
        if (a.Bulge != 0) {
            // The bulge is the tangent of a quarter of the sweep: 1 gives 4 * atan(1) = pi, a half
            // circle. Negative values run clockwise.
            const Extended sweep = 4 * std::atan(static_cast<Extended>(a.Bulge));
            TVektor m;
            Extended r;
            // If no centre can be found, the segment falls through to the straight line below.
            if (BogenMittelpunkt(pa, pb, sweep, m, r)) {
                TDxfArc arc;
                TDxfItem::AssignTo(arc);
                arc.Point = {m.x, m.y, Elevation};
                // Arcs run counter-clockwise, so a negative bulge starts at the far end with a
                // positive sweep: bulge -1 becomes a half circle from pb to pa.
                arc.SetStartPoint(a.Bulge >= 0 ? pa : pb);
                arc.SetSweep(std::fabs(sweep));
                VisitOne(visitor, &arc);
                continue;
            }
        }
        TDxfLine line;
        TDxfItem::AssignTo(line);
        // Lines hold world coordinates, so their ends are converted here, while the arc above
        // stays in the plane system of the curve.
        line.Point = OcsToWcs(pa, Extrusion);
        line.Point2 = OcsToWcs(pb, Extrusion);
        VisitOne(visitor, &line);
    }
}

// --- rectangles ----------------------------------------------------------------------------

namespace {
// Vertex 5 closes the rectangle when it lies this close to vertex 1 per axis.
constexpr Extended kCloseEps = 0.001L;
// Neighbouring sides count as perpendicular when their dot product, taken
// relative to the longest side squared, is below this.
constexpr Extended kRightAngleEps = 0.001L;

Extended Dot(const TVektor& a, const TVektor& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Extended Length(const TVektor& v) { return std::sqrt(Dot(v, v)); }
}  // namespace

// Accepts four vertices with the closed flag, or five whose last repeats the first, then derives
// sides, directions and centre line. All results are in the curve's own coordinates; its extrusion
// is not applied.
bool TPolylineRect::Analyse(const TDxfCurve& curve, bool longSideFirst) {
    const int32_t n = curve.VertexCount();
    bool shape = n == 4 && curve.IsClosed();
    if (n == 5) {
        const auto& f = curve.Vertices[0];
        const auto& l = curve.Vertices[4];
        shape = std::fabs(f.X - l.X) <= kCloseEps && std::fabs(f.Y - l.Y) <= kCloseEps &&
                std::fabs(f.Z - l.Z) <= kCloseEps;
    }
    if (!shape) return false;
    for (const auto& v : curve.Vertices)
        if (!IsNull(v.Bulge)) return false;
    for (int i = 0; i < 4; ++i) Corner[i] = {curve.Vertices[i].X, curve.Vertices[i].Y, curve.Elevation};
    for (int i = 0; i < 4; ++i) Side[i] = Corner[(i + 1) % 4] - Corner[i];
    Extended m = 0;
    for (const auto& s : Side) m = std::max(m, Length(s));
    const Extended m2 = m * m;
    LongSideFirst = longSideFirst;
    // Three right angles settle the fourth. The first test also stops the division when all
    // corners coincide. Sides 10 and 5 leaning by 1 degree give about 0.87 / 100 = 0.0087 and are
    // refused.
    if (!(m2 > 0) || std::fabs(Dot(Side[0], Side[1])) / m2 >= kRightAngleEps ||
        std::fabs(Dot(Side[1], Side[2])) / m2 >= kRightAngleEps ||
        std::fabs(Dot(Side[2], Side[3])) / m2 >= kRightAngleEps) {
        Valid = false;
        return false;
    }
    // Corners and sides shift together, so Side[i] still starts at Corner[i]. Side lengths 5, 10,
    // 5, 10 become 10, 5, 10, 5; a square stays as it is.
    if (longSideFirst && Length(Side[1]) > Length(Side[0])) {
        std::rotate(Corner, Corner + 1, Corner + 4);
        std::rotate(Side, Side + 1, Side + 4);
    }
    const Extended l0 = Length(Side[0]), l1 = Length(Side[1]);
    // A side of length zero passes the angle test because its dot products are 0, so it must be
    // caught before the divisions below.
    if (!(l0 > 0) || !(l1 > 0)) {
        Valid = false;
        return false;
    }
    size_ = {l0, l1, 0};
    direction_ = Side[0] * (1 / l0);
    sideDirection_ = Side[1] * (1 / l1);
    // The centre line runs along Side[0], halfway across Side[1]: a 10 x 4 rectangle at the origin
    // gives (0, 2) to (10, 2).
    centerStart_ = Corner[0] + sideDirection_ * (l1 / 2);
    centerEnd_ = Corner[2] - sideDirection_ * (l1 / 2);
    Valid = true;
    return true;
}

// The getters call this first, so asking for results without a successful Analyse throws instead
// of returning stale or empty values.
void TPolylineRect::CheckValid() const {
    if (!Valid) throw EPolylineRect("TPolylineRect: Data not valid!");
}

TVektor TPolylineRect::CenterLineStart() const {
    CheckValid();
    return centerStart_;
}

TVektor TPolylineRect::CenterLineEnd() const {
    CheckValid();
    return centerEnd_;
}

TVektor TPolylineRect::FirstCorner() const {
    CheckValid();
    return Corner[0];
}

TVektor TPolylineRect::OppositeCorner() const {
    CheckValid();
    return Corner[2];
}

TVektor TPolylineRect::Size() const {
    CheckValid();
    return size_;
}

TVektor TPolylineRect::Direction() const {
    CheckValid();
    return direction_;
}

TVektor TPolylineRect::SideDirection() const {
    CheckValid();
    return sideDirection_;
}

// Testing one unit direction is enough because the sides are perpendicular; the absolute value
// accepts either sense along x or y.
bool TPolylineRect::IsAxisParallel() const {
    CheckValid();
    const TVektor& d = direction_;
    return (IsNull(std::fabs(d.x) - 1) && IsNull(d.y) && IsNull(d.z)) ||
           (IsNull(std::fabs(d.y) - 1) && IsNull(d.x) && IsNull(d.z));
}

}  // namespace kv::dxf
