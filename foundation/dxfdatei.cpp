#include "foundation/dxfdatei.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <algorithm>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/fastini.h"
#include "foundation/geosolve.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/hugeblocks.h"
#include "foundation/konturen.h"
#include "foundation/localfmt.h"
#include "foundation/textread.h"
#include "foundation/realwrld.h"

namespace kv::dxfdatei {

namespace {

// Vertices closer than this are one point; the segment between them is dropped.
constexpr Extended kSamePoint = 1e-8L;
// Deeper block nesting converts to nothing (guards the stack against hostile files).
constexpr size_t kMaxBlockDepth = 64;

// The group codes an entity can answer, in the order they are written: the
// common groups (layer, line type, colour) first, as other programs expect
// them (LibreCAD drops the first INSERT of a block whose name comes before its
// layer), then the entity's own. Coordinates stay together (10, 20, 30, then
// 11, 21, 31) because other programs read a point as one run of groups.
constexpr int kWriteOrder[] = {0,  8,  6,  62, 2,  10, 20, 30, 11, 21, 31, 39, 40, 41, 42, 43,
                               44, 45, 50, 51, 70, 71, 72, 73, 74, 75, 76, 77, 78, 210, 220, 230};

// Reals up to this magnitude are written with six decimals; larger ones in
// exponent form, so that no value loses its magnitude (a fixed form of 1e57
// would need more digits than any reader keeps).
constexpr Extended kFixedRealLimit = 1e15L;

bool SamePoint(const TVektor& a, const TVektor& b) {
    return std::fabs(a.x - b.x) < kSamePoint && std::fabs(a.y - b.y) < kSamePoint &&
           std::fabs(a.z - b.z) < kSamePoint;
}

std::string BlockKey(std::string_view name) { return TextKey(Trim(name)); }

// Plain ASCII needs no code-page conversion (the common case, and fast: eight bytes a step).
bool IsAscii(std::string_view s) {
    const char* p = s.data();
    size_t n = s.size();
    uint64_t bits = 0;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        bits |= w;
    }
    for (; n > 0; ++p, --n) bits |= static_cast<unsigned char>(*p);
    return (bits & 0x8080808080808080ull) == 0;
}

// Loads the item, then keeps it. A tolerant reading whose text ends inside the
// item keeps what it read of it before the end is reported.
template <class Item, class Keep>
void LoadAndKeep(TDxfFile& file, std::unique_ptr<Item> item, Keep keep) {
    try {
        item->Load(file);
    } catch (const EDxfError&) {
        if (file.KeepsCutItems()) keep(std::move(item));
        throw;
    }
    keep(std::move(item));
}

// Raises EDxfError when the text has ended inside `where`; true when the
// current entity is its end mark `mark`, then read past with its groups.
bool PassedEndMark(TDxfFile& file, const char* where, std::string_view mark) {
    file.CheckNotEnded(where);
    if (file.CurrentText != mark) return false;
    file.SkipToNextEntity();
    return true;
}

// Bit 0 of the POLYLINE flags.
constexpr int32_t kClosedFlag = 1;
// Group 70 bit of a block that is not drawn.
constexpr int32_t kBlockHidden = 64;

}  // namespace

// --- storage -------------------------------------------------------------------

namespace {

// Never destroyed: entities of static drawings may be freed after it otherwise would be.
TPieceStore& Store() {
    static TPieceStore* store = new TPieceStore;
    return *store;
}

}  // namespace

void* DxfAllocate(size_t bytes) { return Store().Allocate(bytes); }

void DxfFree(void* p, size_t bytes) noexcept { Store().Free(p, bytes); }

// --- TScale -------------------------------------------------------------------

TVektor TScale::Apply(const TVektor& p) const {
    TVektor q{(p.x - BasePoint.x) * ScaleX, (p.y - BasePoint.y) * ScaleY, (p.z - BasePoint.z) * ScaleZ};
    if (Rotation != 0) q = RotVektor(Rotation * GradPi, q);
    q = q + InsertPoint;
    return Outer ? Outer->Apply(q) : q;
}

Extended TScale::ApplyAngle(Extended phi) const {
    Extended a = phi;
    if (!(ScaleX > 0 && ScaleX == ScaleY)) {
        Extended s, c;
        SinCos(phi, s, c);
        a = atan2l(s * ScaleY, c * ScaleX);
    }
    a += Rotation * GradPi;
    return Outer ? Outer->ApplyAngle(a) : a;
}

bool TScale::Mirrors() const {
    bool m = (ScaleX < 0) != (ScaleY < 0);
    return Outer ? m != Outer->Mirrors() : m;
}

Extended TScale::RadiusFactor() const {
    Extended f = std::fabs(ScaleX);
    return Outer ? f * Outer->RadiusFactor() : f;
}

// --- TDxfItem -------------------------------------------------------------------

std::string TDxfItem::LayerText(const std::string& layer) {
    std::string l = Trim(layer);
    return l.empty() ? "ERROR" : l;
}

void TDxfItem::SetGroup(int code, std::string_view text) {
    switch (code) {
        case 6: LineType = text; break;
        case 8: Layer = text; break;
        case 39: Thickness = TDxfFile::ReadReal(text); break;
        case 62: Color = TDxfFile::ReadInt(text); break;
        case 210: Extrusion.x = TDxfFile::ReadReal(text); break;
        case 220: Extrusion.y = TDxfFile::ReadReal(text); break;
        case 230: Extrusion.z = TDxfFile::ReadReal(text); break;
        default:
            if (code >= 70 && code <= 78) Flags[code - 70] = TDxfFile::ReadInt(text);
            break;
    }
}

std::string TDxfItem::GetGroup(int code) const {
    switch (code) {
        case 0: return EntityName();
        case 6: return LineType;
        case 8: return LayerText(Layer);
        case 39: return TDxfFile::RealText(Thickness);
        case 62: return IntToStr(Color);  // always: 256 is "by layer"
        case 210: return TDxfFile::RealText(Extrusion.x);
        case 220: return TDxfFile::RealText(Extrusion.y);
        case 230: return TDxfFile::RealText(Extrusion.z);
        default:
            if (code >= 70 && code <= 78 && Flags[code - 70] != 0) return IntToStr(Flags[code - 70]);
            return std::string();
    }
}

void TDxfItem::Load(TDxfFile& file) {
    file.ReadGroup();
    while (file.CurrentCode != 0) {
        if (file.CurrentCode < 0) file.CheckNotEnded(EntityName());
        SetGroup(file.CurrentCode, file.CurrentText);
        file.ReadGroup();
    }
}

void TDxfItem::Convert(const TDxfFile&, TDxfTarget&, const TScale&) const {}

void TDxfItem::WriteGroups(TDxfFile& file, const std::string* layer) const {
    for (int code : kWriteOrder) {
        std::string t = code == 8 && layer ? LayerText(*layer) : GetGroup(code);
        if (!t.empty()) file.WriteGroup(code, t);
    }
}

void TDxfItem::WriteTo(TDxfFile& file) const { WriteGroups(file); }

std::unique_ptr<TDxfItem> TDxfItem::Create(std::string_view name) {
    if (name == "LINE" || name == "3DLINE") return std::make_unique<TDxfLine>();
    if (name == "POINT") return std::make_unique<TDxfPoint>();
    if (name == "CIRCLE") return std::make_unique<TDxfCircle>();
    if (name == "ARC") return std::make_unique<TDxfArc>();
    if (name == "POLYLINE") return std::make_unique<TDxfPolyline>();
    if (name == "INSERT") return std::make_unique<TDxfInsert>();
    return nullptr;
}

// --- points and lines -------------------------------------------------------------

void TDxf1Point::SetGroup(int code, std::string_view text) {
    switch (code) {
        case 10: Point.x = TDxfFile::ReadReal(text); break;
        case 20: Point.y = TDxfFile::ReadReal(text); break;
        case 30: Point.z = TDxfFile::ReadReal(text); break;
        default: TDxfItem::SetGroup(code, text);
    }
}

std::string TDxf1Point::GetGroup(int code) const {
    switch (code) {
        case 10: return TDxfFile::RealText(Point.x);
        case 20: return TDxfFile::RealText(Point.y);
        case 30: return TDxfFile::RealText(Point.z);
        default: return TDxfItem::GetGroup(code);
    }
}

void TDxf2Point::SetGroup(int code, std::string_view text) {
    switch (code) {
        case 11: Point2.x = TDxfFile::ReadReal(text); break;
        case 21: Point2.y = TDxfFile::ReadReal(text); break;
        case 31: Point2.z = TDxfFile::ReadReal(text); break;
        default: TDxf1Point::SetGroup(code, text);
    }
}

std::string TDxf2Point::GetGroup(int code) const {
    switch (code) {
        case 11: return TDxfFile::RealText(Point2.x);
        case 21: return TDxfFile::RealText(Point2.y);
        case 31: return TDxfFile::RealText(Point2.z);
        default: return TDxf1Point::GetGroup(code);
    }
}

void TDxfLine::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    target.Line(file, *this, scale.Apply(Point), scale.Apply(Point2));
}

void TDxfPoint::SetGroup(int code, std::string_view text) {
    if (code == 50) Angle = TDxfFile::ReadReal(text);
    else TDxf1Point::SetGroup(code, text);
}

std::string TDxfPoint::GetGroup(int code) const {
    return code == 50 ? TDxfFile::RealText(Angle) : TDxf1Point::GetGroup(code);
}

// --- circles and arcs ----------------------------------------------------------------

void TDxfCircle::SetGroup(int code, std::string_view text) {
    if (code == 40) Radius = TDxfFile::ReadReal(text);
    else TDxf1Point::SetGroup(code, text);
}

std::string TDxfCircle::GetGroup(int code) const {
    return code == 40 ? TDxfFile::RealText(Radius) : TDxf1Point::GetGroup(code);
}

void TDxfCircle::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    target.Circle(file, *this, scale.Apply(Point), Radius * scale.RadiusFactor());
}

void TDxfArc::SetGroup(int code, std::string_view text) {
    if (code == 50) StartAngle = TDxfFile::ReadReal(text);
    else if (code == 51) EndAngle = TDxfFile::ReadReal(text);
    else TDxfCircle::SetGroup(code, text);
}

std::string TDxfArc::GetGroup(int code) const {
    if (code == 50) return TDxfFile::RealText(StartAngle);
    if (code == 51) return TDxfFile::RealText(EndAngle);
    return TDxfCircle::GetGroup(code);
}

Extended TDxfArc::Sweep() const {
    Extended s = EndAngle - StartAngle;
    if (s < 0) s += 360;
    return s * GradPi;
}

void TDxfArc::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    TVektor c = scale.Apply(Point);
    Extended r = Radius * scale.RadiusFactor();
    // The insert's rotation turns the arc; a mirror makes the old end the new start.
    Extended a = scale.Mirrors() ? scale.ApplyAngle(EndAngle * GradPi) : scale.ApplyAngle(StartAngle * GradPi);
    TVektor start = AddPolar(c, r, a);
    target.Arc(file, *this, c, start, Sweep());
}

// --- polylines --------------------------------------------------------------------------

void TDxfVertex::SetGroup(int code, std::string_view text) {
    if (code == 42) Bulge = TDxfFile::ReadReal(text);
    else TDxf1Point::SetGroup(code, text);
}

std::string TDxfVertex::GetGroup(int code) const {
    return code == 42 ? TDxfFile::RealText(Bulge) : TDxf1Point::GetGroup(code);
}

TDxfVertexRec& TDxfPolyline::AddVertex(const TVektor& p, Extended bulge) {
    Vertices.push_back(TDxfVertexRec{p, bulge});
    if (!VertexItems.empty()) VertexItems.resize(Vertices.size());
    return Vertices.back();
}

const std::string& TDxfPolyline::VertexLayer(size_t i) const {
    const TDxfVertex* v = VertexItem(i);
    return v && !v->Layer.empty() ? v->Layer : Layer;
}

namespace {

// A vertex that writes the same as a bare record on the polyline: nothing of its own to keep.
bool IsPlainVertex(const TDxfVertex& v, const TDxfPolyline& p) {
    if (!v.Layer.empty() && v.Layer != p.Layer) return false;
    if (!v.LineType.empty() || v.Color != p.VertexColor || v.Thickness != 0 || v.Tag != 0) return false;
    for (int32_t f : v.Flags)
        if (f != 0) return false;
    return v.Extrusion.x == 0 && v.Extrusion.y == 0 && v.Extrusion.z == 1;
}

}  // namespace

void TDxfPolyline::Load(TDxfFile& file) {
    TDxfItem::Load(file);
    // The vertices gather in the file's buffer and come here at their number, in
    // one piece of the store, however the reading ends.
    std::vector<TDxfVertexRec>& read = file.VertexBuffer();
    read.clear();
    auto flush = [&] {
        Vertices.reserve(Vertices.size() + read.size());
        Vertices.insert(Vertices.end(), read.begin(), read.end());
        read.clear();
    };
    // One vertex is read after the other into the same piece; only one with
    // groups of its own is kept, and the next is read into a new piece.
    std::unique_ptr<TDxfVertex> v;
    auto keep = [&] {
        read.push_back(TDxfVertexRec{v->Point, v->Bulge});
        const size_t count = Vertices.size() + read.size();
        if (IsPlainVertex(*v, *this)) {
            if (!VertexItems.empty()) VertexItems.resize(count);
            return;
        }
        VertexItems.resize(count - 1);
        VertexItems.push_back(std::move(v));
    };
    try {
        for (;;) {
            if (PassedEndMark(file, "POLYLINE", "SEQEND")) break;
            const std::string_view name = file.CurrentText;
            // A polyline without its end mark stops at the end of its section or block.
            if (name == "ENDSEC" || name == "ENDBLK") break;
            if (name == "VERTEX") {
                if (v) {
                    std::destroy_at(v.get());
                    std::construct_at(v.get());
                } else {
                    v = std::make_unique<TDxfVertex>();
                }
                try {
                    v->Load(file);
                } catch (const EDxfError&) {
                    if (file.KeepsCutItems()) keep();
                    throw;
                }
                keep();
            } else {
                file.SkipToNextEntity();
            }
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
}

void TDxfPolyline::LoadLightweight(TDxfFile& file) {
    Extended elevation = 0;
    file.ReadGroup();
    while (file.CurrentCode != 0) {
        file.CheckNotEnded("LWPOLYLINE");
        int code = file.CurrentCode;
        const std::string_view t = file.CurrentText;
        if (code == 10) {
            AddVertex(TVektor{TDxfFile::ReadReal(t), 0, 0});
        } else if (code == 20 || code == 42) {
            if (!Vertices.empty()) {
                if (code == 20) Vertices.back().Point.y = TDxfFile::ReadReal(t);
                else Vertices.back().Bulge = TDxfFile::ReadReal(t);
            }
        } else if (code == 90) {
            // the vertex count, so that the vertices take no more room than they need
            const int32_t n = TDxfFile::ReadInt(t);
            if (n > 0 && Vertices.empty()) Vertices.reserve(std::min<size_t>(static_cast<size_t>(n), 1u << 16));
        } else if (code == 38) {
            elevation = TDxfFile::ReadReal(t);
        } else if (code != 30 && code != 40 && code != 41 && code != 43) {
            SetGroup(code, t);
        }
        file.ReadGroup();
    }
    Point = TVektor{0, 0, elevation};
    // The vertices share the polyline's layer (written with it), so a long
    // layer name is held once, not once per vertex.
    for (auto& v : Vertices) v.Point.z = elevation;
    VertexColor = Color;
}

void TDxfPolyline::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    if (Vertices.empty()) return;
    const bool mirrors = scale.Mirrors();
    TVektor cur = scale.Apply(Vertices.front().Point);
    Extended bulge = Vertices.front().Bulge;
    auto step = [&](const TDxfVertexRec& v) {
        TVektor p = scale.Apply(v.Point);
        if (SamePoint(p, cur)) return;
        bool done = false;
        if (bulge != 0) {
            Extended sweep = 4 * atanl(bulge);
            if (mirrors) sweep = -sweep;
            TVektor m;
            Extended r = 0;
            if (BogenMittelpunkt(cur, p, sweep, m, r)) {
                target.Arc(file, *this, m, cur, sweep);
                done = true;
            }
        }
        if (!done) target.Line(file, *this, cur, p);
        cur = p;
        bulge = v.Bulge;
    };
    for (const auto& v : Vertices) step(v);
    if (IsClosed()) step(Vertices.front());
}

void TDxfPolyline::WriteTo(TDxfFile& file) const {
    WriteGroups(file);
    // a vertex without a layer of its own lies on the polyline's
    TDxfVertex plain;
    plain.Color = VertexColor;
    for (size_t i = 0; i < Vertices.size(); ++i) {
        const TDxfVertex* own = VertexItem(i);
        const TDxfVertex& v = own ? *own : plain;
        plain.Point = Vertices[i].Point;
        plain.Bulge = Vertices[i].Bulge;
        v.WriteGroups(file, v.Layer.empty() ? &Layer : nullptr);
    }
    file.WriteGroup(0, "SEQEND");
    file.WriteGroup(8, TDxfItem::GetGroup(8));
}

// --- blocks and inserts ------------------------------------------------------------------

void TDxfBlock::SetGroup(int code, std::string_view text) {
    if (code == 2) Name = Trim(text);
    else TDxf1Point::SetGroup(code, text);
}

std::string TDxfBlock::GetGroup(int code) const {
    return code == 2 ? Name : TDxf1Point::GetGroup(code);
}

void TDxfBlock::Load(TDxfFile& file) {
    TDxfItem::Load(file);
    for (;;) {
        if (PassedEndMark(file, "BLOCK", "ENDBLK")) return;
        if (file.CurrentText == "ENDSEC") return;  // a block without its end mark
        file.ReadEntity(Entities);
    }
}

void TDxfBlock::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    if (Flags[0] & kBlockHidden) return;
    // A block that inserts itself, directly or through others, converts to
    // nothing there; so does nesting deeper than any drawing needs.
    size_t depth = 0;
    for (const TScale* s = scale.Outer; s; s = s->Outer) {
        if (s->Block == this || ++depth >= kMaxBlockDepth) return;
    }
    for (const auto& e : Entities) {
        if (!file.CountExpanded()) return;
        e->Convert(file, target, scale);
    }
}

void TDxfBlock::WriteTo(TDxfFile& file) const {
    WriteGroups(file);
    for (const auto& e : Entities) e->WriteTo(file);
    file.WriteGroup(0, "ENDBLK");
    file.WriteGroup(8, TDxfItem::GetGroup(8));
}

void TDxfInsert::SetGroup(int code, std::string_view text) {
    switch (code) {
        case 2: BlockName = Trim(text); break;
        case 41: ScaleX = TDxfFile::ReadReal(text); break;
        case 42: ScaleY = TDxfFile::ReadReal(text); break;
        case 43: ScaleZ = TDxfFile::ReadReal(text); break;
        case 44: ColSpacing = TDxfFile::ReadReal(text); break;
        case 45: RowSpacing = TDxfFile::ReadReal(text); break;
        case 50: Rotation = TDxfFile::ReadReal(text); break;
        case 70: ColCount = TDxfFile::ReadInt(text); break;
        case 71: RowCount = TDxfFile::ReadInt(text); break;
        default: TDxf1Point::SetGroup(code, text);
    }
}

std::string TDxfInsert::GetGroup(int code) const {
    switch (code) {
        case 2: return BlockName;
        case 41: return TDxfFile::RealText(ScaleX);
        case 42: return TDxfFile::RealText(ScaleY);
        case 43: return TDxfFile::RealText(ScaleZ);
        case 44: return ColSpacing != 0 ? TDxfFile::RealText(ColSpacing) : std::string();
        case 45: return RowSpacing != 0 ? TDxfFile::RealText(RowSpacing) : std::string();
        case 50: return TDxfFile::RealText(Rotation);
        case 70: return ColCount != 1 ? IntToStr(ColCount) : std::string();
        case 71: return RowCount != 1 ? IntToStr(RowCount) : std::string();
        default: return TDxf1Point::GetGroup(code);
    }
}

void TDxfInsert::Convert(const TDxfFile& file, TDxfTarget& target, const TScale& scale) const {
    const TDxfBlock* block = file.FindBlock(BlockName);
    if (!block) return;
    TScale own;
    own.InsertPoint = Point;
    own.ScaleX = ScaleX;
    own.ScaleY = ScaleY;
    own.ScaleZ = ScaleZ;
    own.Rotation = Rotation;
    own.BasePoint = block->Point;
    // The enclosing inserts (and the drawing's own transformation) apply afterwards.
    own.Outer = &scale;
    own.Block = block;
    block->Convert(file, target, own);
}

// --- TDxfFile --------------------------------------------------------------------------

TDxfFile::TDxfFile() : ColorMap(&DxfColorMap) {}
TDxfFile::~TDxfFile() = default;  // the contour is complete here

void TDxfFile::Fail(const std::string& what) const {
    std::string where = name_.empty() ? std::string("DXF file") : "DXF file \"" + name_ + "\"";
    throw EDxfError(where + ", line " + IntToStr(line_) + ": " + what);
}

bool TDxfFile::Refill() {
    if (!in_) return false;
    // Bytes a piece adds: small against any drawing worth reading in pieces.
    constexpr size_t kChunk = 1 << 16;
    // What is left of the text moves to the front; a line longer than a piece makes the buffer grow.
    const size_t kept = text_.size() - pos_;
    if (kept + kChunk > chunkSize_) {
        const size_t size = std::max(kept + kChunk, 2 * chunkSize_);
        std::unique_ptr<char[]> grown(new char[size]);
        if (kept > 0) std::memcpy(grown.get(), text_.data() + pos_, kept);
        chunk_ = std::move(grown);
        chunkSize_ = size;
    } else if (kept > 0) {
        std::memmove(chunk_.get(), text_.data() + pos_, kept);
    }
    pos_ = 0;
    const size_t got = in_->Read(chunk_.get() + kept, kChunk);
    text_ = std::string_view(chunk_.get(), kept + got);
    return got > 0;
}

bool TDxfFile::PlainCodeLine(int& code) {
    // Spaces, one to nine digits and the line end, all in the text in hand.
    const char* p = text_.data() + pos_;
    const char* end = text_.data() + text_.size();
    while (p < end && *p == ' ') ++p;
    const char* digits = p;
    int v = 0;
    for (unsigned d; p < end && p - digits < 9 && (d = static_cast<unsigned char>(*p) - '0') <= 9; ++p)
        v = v * 10 + static_cast<int>(d);
    if (p == digits || p == end) return false;
    if (*p == '\r' && p + 1 < end) ++p;
    if (*p != '\n') return false;
    pos_ = static_cast<size_t>(p + 1 - text_.data());
    ++line_;
    code = v;
    return true;
}

std::string_view TDxfFile::NextLine() {
    const char* nl = static_cast<const char*>(std::memchr(text_.data() + pos_, '\n', text_.size() - pos_));
    while (!nl) {
        const size_t scanned = text_.size() - pos_;
        if (!Refill()) break;
        nl = static_cast<const char*>(std::memchr(text_.data() + scanned, '\n', text_.size() - scanned));
    }
    const char* start = text_.data() + pos_;
    size_t len = nl ? static_cast<size_t>(nl - start) : text_.size() - pos_;
    pos_ += nl ? len + 1 : len;
    if (len > 0 && start[len - 1] == '\r') --len;
    ++line_;
    return std::string_view(start, len);
}

void TDxfFile::ReadGroup() {
    for (;;) {
        if (pos_ >= text_.size() && !Refill()) {
            CurrentCode = -1;
            CurrentText = std::string_view();
            return;
        }
        int code = -1;
        if (!PlainCodeLine(code)) {
            std::string_view codeLine = NextLine();
            const std::string_view t = TrimView(codeLine);
            auto res = std::from_chars(t.data(), t.data() + t.size(), code);
            if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || code < 0)
                Fail("group code expected, found \"" +
                     LeftLetters(TTextCoding(TTextKind::DxfFile).DecodeField(codeLine.substr(0, 160)), 40) + "\"");
        }
        if (pos_ >= text_.size() && !Refill()) Fail("the file ends after group code " + IntToStr(code));
        std::string_view value = NextLine();
        if (code == 999) continue;
        CurrentCode = code;
        if (IsAscii(value) && value.find("\\U+") == std::string_view::npos) {
            CurrentText = value;
        } else {
            decoded_ = TTextCoding(TTextKind::DxfFile).DecodeField(value);
            CurrentText = decoded_;
        }
        return;
    }
}

void TDxfFile::CheckNotEnded(const char* where) const {
    if (CurrentCode < 0) Fail(std::string("the file ends inside ") + where);
    if (AtEnd()) Fail(std::string("EOF inside ") + where);
}

void TDxfFile::SkipToNextEntity() {
    do {
        ReadGroup();
    } while (CurrentCode > 0);
}

void TDxfFile::ReadEntity(std::vector<std::unique_ptr<TDxfItem>>& into) {
    const std::string_view name = CurrentText;
    if (name == "ATTRIB") {
        // attributes of an insert run up to their SEQEND
        do {
            SkipToNextEntity();
            CheckNotEnded("ATTRIB");
        } while (CurrentText != "SEQEND");
        return;
    }
    auto keep = [&into](std::unique_ptr<TDxfItem> e) { into.push_back(std::move(e)); };
    if (name == "LWPOLYLINE") {
        auto p = std::make_unique<TDxfPolyline>();
        auto keepPolyline = [&keep](std::unique_ptr<TDxfPolyline> p) {
            p->Flags[0] = (p->Flags[0] & kClosedFlag) ? kClosedFlag : 0;
            keep(std::move(p));
        };
        try {
            p->LoadLightweight(*this);
        } catch (const EDxfError&) {
            if (KeepsCutItems()) keepPolyline(std::move(p));
            throw;
        }
        keepPolyline(std::move(p));
        return;
    }
    auto e = TDxfItem::Create(name);
    if (!e) {
        SkipToNextEntity();
        return;
    }
    LoadAndKeep(*this, std::move(e), keep);
}

void TDxfFile::ReadHeader() {
    std::string var;
    ReadGroup();
    while (CurrentCode != 0) {
        CheckNotEnded("HEADER");
        int c = CurrentCode;
        if (c == 9) {
            var = CurrentText;
        } else if (c == 10 || c == 20 || c == 30) {
            TVektor* v = var == "$EXTMIN" ? &ExtMin : var == "$EXTMAX" ? &ExtMax : nullptr;
            if (v) {
                Extended x = ReadReal(CurrentText);
                (c == 10 ? v->x : c == 20 ? v->y : v->z) = x;
            }
        }
        ReadGroup();
    }
}

void TDxfFile::ReadBlocks() {
    ReadGroup();
    for (;;) {
        CheckNotEnded("BLOCKS");
        if (CurrentCode != 0) {
            ReadGroup();
        } else if (CurrentText == "ENDSEC") {
            return;
        } else if (CurrentText == "BLOCK") {
            LoadAndKeep(*this, std::make_unique<TDxfBlock>(),
                        [this](std::unique_ptr<TDxfBlock> b) { AddItem(std::move(b)); });
        } else {
            SkipToNextEntity();
        }
    }
}

void TDxfFile::ReadEntities() {
    ReadGroup();
    for (;;) {
        CheckNotEnded("ENTITIES");
        if (CurrentCode != 0) {
            ReadGroup();
        } else if (CurrentText == "ENDSEC") {
            return;
        } else {
            ReadEntity(Entities);
        }
    }
}

void TDxfFile::LoadFromText(std::string_view bytes, const std::string& name, TDxfReading reading) {
    Clear();
    text_ = bytes;
    ReadText(name, reading);
}

void TDxfFile::ReadText(const std::string& name, TDxfReading reading) {
    ReadProblem.clear();
    reading_ = reading;
    pos_ = 0;
    line_ = 0;
    name_ = name;
    struct Reset {
        TDxfFile& f;
        ~Reset() {
            f.text_ = std::string_view();
            f.pos_ = 0;
            f.in_ = nullptr;
            f.chunk_.reset();
            f.chunkSize_ = 0;
            std::vector<TDxfVertexRec>().swap(f.vertexBuffer_);
        }
    } reset{*this};
    // A file that is no text is refused as such, wherever its drawing broke.
    const auto judgeWhole = [this] {
        if (in_) in_->Finish();
    };
    try {
        ReadSections();
    } catch (const EDxfError& e) {
        judgeWhole();
        if (reading == TDxfReading::Strict) throw;
        ReadProblem = e.Message();
    } catch (const ENotTextFile&) {
        throw;
    } catch (const EFOpenError&) {
        throw;
    } catch (const Exception&) {
        judgeWhole();
        throw;
    }
    judgeWhole();
}

void TDxfFile::ReadSections() {
    ReadGroup();
    while (!AtEnd()) {
        if (CurrentCode != 0) {
            ReadGroup();
            continue;
        }
        ReadGroup();
        if (CurrentCode != 2) continue;
        const std::string section(CurrentText);
        if (section == "HEADER") {
            ReadHeader();
        } else if (section == "BLOCKS") {
            ReadBlocks();
        } else if (section == "ENTITIES") {
            ReadEntities();
        } else {
            do {
                ReadGroup();
                CheckNotEnded(section.c_str());
            } while (CurrentCode != 0 || CurrentText != "ENDSEC");
        }
    }
    if (CurrentCode < 0) Fail("the file ends without EOF");
}

bool TDxfFile::LoadFromFile(const std::string& fileName, TDxfReading reading) {
    std::string name = ResolvePath(DefaultExtension(fileName, "DXF"));
    if (FileMissing(name)) return false;  // a folder or a FIFO there is named by the read
    // Read as text, in pieces: a binary DXF holds NUL bytes and is refused naming the file.
    TTextFileReader in;
    if (!in.Open(name, cMaxDxfFileBytes)) return false;
    Clear();
    text_ = std::string_view();
    in_ = &in;
    ReadText(name, reading);
    return true;
}

void TDxfFile::WriteGroup(int code, std::string_view utf8) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, code);
    size_t n = r.ptr - buf;
    if (n < 3) out_.append(3 - n, ' ');
    out_.append(buf, n);
    out_ += "\r\n";
    // Windows-1252; a letter beyond it (and a backslash that would read as
    // such a letter) as "\U+XXXX"
    if (IsAscii(utf8) && utf8.find('\\') == std::string_view::npos) out_.append(utf8);
    else out_ += TTextCoding(TTextKind::DxfFile).EncodeField(utf8, {});
    out_ += "\r\n";
}

namespace {

// Line types every reader knows without a table.
bool IsBuiltInLineType(const std::string& name) {
    const std::string n = UpperCase(Trim(name));
    return n.empty() || n == "CONTINUOUS" || n == "BYLAYER" || n == "BYBLOCK";
}

void NoteLineType(const std::string& lineType, std::vector<std::string>& names) {
    if (IsBuiltInLineType(lineType)) return;
    const std::string n = Trim(lineType);
    for (const auto& k : names)
        if (SameText(k, n)) return;
    names.push_back(n);
}

void NoteLineTypes(const std::vector<std::unique_ptr<TDxfItem>>& items, std::vector<std::string>& names) {
    for (const auto& e : items) {
        NoteLineType(e->LineType, names);
        if (auto* p = dynamic_cast<const TDxfPolyline*>(e.get()))
            for (const auto& v : p->VertexItems)
                if (v) NoteLineType(v->LineType, names);
    }
}

}  // namespace

std::string TDxfFile::SaveToText() {
    out_.clear();
    WriteGroup(0, "SECTION");
    WriteGroup(2, "HEADER");
    WriteGroup(0, "ENDSEC");
    // Readers that check references (ezdxf) drop a line type no table defines:
    // the ones beyond the built-in names get a plain (solid) definition.
    std::vector<std::string> lineTypes;
    for (const auto& b : blocks_) {
        NoteLineType(b->LineType, lineTypes);
        NoteLineTypes(b->Entities, lineTypes);
    }
    NoteLineTypes(Entities, lineTypes);
    if (!lineTypes.empty()) {
        WriteGroup(0, "SECTION");
        WriteGroup(2, "TABLES");
        WriteGroup(0, "TABLE");
        WriteGroup(2, "LTYPE");
        WriteGroup(70, IntToStr(static_cast<int32_t>(lineTypes.size())));
        for (const auto& n : lineTypes) {
            WriteGroup(0, "LTYPE");
            WriteGroup(2, n);
            WriteGroup(70, "0");
            WriteGroup(3, "");
            WriteGroup(72, "65");
            WriteGroup(73, "0");
            WriteGroup(40, "0.0");
        }
        WriteGroup(0, "ENDTAB");
        WriteGroup(0, "ENDSEC");
    }
    WriteGroup(0, "SECTION");
    WriteGroup(2, "BLOCKS");
    for (const auto& b : blocks_) b->WriteTo(*this);
    WriteGroup(0, "ENDSEC");
    WriteGroup(0, "SECTION");
    WriteGroup(2, "ENTITIES");
    for (const auto& e : Entities) e->WriteTo(*this);
    WriteGroup(0, "ENDSEC");
    WriteGroup(0, "EOF");
    std::string r;
    r.swap(out_);
    return r;
}

void TDxfFile::SaveToFile(const std::string& fileName) {
    WriteFileAtomic(ResolvePath(DefaultExtension(fileName, "DXF")), SaveToText());
}

std::string TDxfFile::RealText(Extended v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    const auto r = std::fabs(v) < kFixedRealLimit
                       ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6)
                       : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 17);
    KV_CHECK(r.ec == std::errc());
    std::string s(buf, r.ptr);
    if (s == "-0.000000") s.erase(0, 1);
    return s;
}

namespace {

// Powers of ten an Extended holds exactly (5^27 < 2^64).
constexpr Extended kExactPow10[] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
                                    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
                                    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The common short decimal ([sign] digits [. digits] [e [sign] digits]) with at
// most 19 significant digits and a power of ten up to 27: the mantissa and the
// power are exact, so one multiplication or division rounds once and gives the
// correctly rounded value, which is what strtold gives. False sends the text
// to the general reader.
// The eight characters at p as a number when all are digits (little-endian
// machines; elsewhere false, and the digits are taken one by one).
bool EightDigits(const char* p, uint64_t& value) {
    if constexpr (std::endian::native != std::endian::little) return false;
    uint64_t w;
    std::memcpy(&w, p, 8);
    // each byte 0x30..0x39: high nibble 3, and adding 6 leaves it 3
    if (((w & 0xF0F0F0F0F0F0F0F0ull) | (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) !=
        0x3333333333333333ull)
        return false;
    w -= 0x3030303030303030ull;
    w = w * 10 + (w >> 8);  // pairs of digits
    value = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
            32;
    return true;
}

// The digits of a decimal: its mantissa, the significant digits in it (from the
// first non-zero) and the power of ten of its last digit.
struct TDecimalDigits {
    uint64_t m = 0;
    int digits = 0;
    int exp10 = 0;
    bool any = false;
};

// The decimal digits from s[at] on added to `d` (in a fraction, each one a place
// further right); false when there are more than 19 significant digits.
bool TakeDigits(std::string_view s, size_t& at, bool fraction, TDecimalDigits& d) {
    const char* p = s.data();
    const size_t e = s.size();
    size_t i = at;
    // in locals: the text's bytes could otherwise alias them
    uint64_t m = d.m;
    int digits = d.digits;
    // zeros before the first significant digit
    if (m == 0)
        while (i < e && p[i] == '0') ++i;
    // eight at once while they cannot overflow the 19 digits
    uint64_t eight;
    while (digits <= 19 - 8 && e - i >= 8 && EightDigits(p + i, eight)) {
        m = m * 100000000u + eight;
        digits += 8;
        i += 8;
    }
    for (; i < e; ++i) {
        const unsigned c = static_cast<unsigned char>(p[i]) - static_cast<unsigned>('0');
        if (c > 9) break;
        if (digits == 19) return false;
        m = m * 10 + c;
        ++digits;
    }
    if (i > at) d.any = true;
    if (fraction) d.exp10 -= static_cast<int>(i - at);
    d.m = m;
    d.digits = digits;
    at = i;
    return true;
}

bool FastDecimal(std::string_view text, Extended& out) {
    const std::string_view s = TrimView(text);
    const size_t e = s.size();
    size_t i = 0;
    bool neg = false;
    if (i < e && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    TDecimalDigits d;
    if (!TakeDigits(s, i, false, d)) return false;
    if (i < e && s[i] == '.') {
        ++i;
        if (!TakeDigits(s, i, true, d)) return false;
    }
    if (!d.any) return false;
    const uint64_t m = d.m;
    int exp10 = d.exp10;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        if (m == 0) return false;
        ++i;
        bool eneg = false;
        if (i < e && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
        int x = 0;
        bool xdigits = false;
        for (; i < e && s[i] >= '0' && s[i] <= '9'; ++i) {
            xdigits = true;
            if (x < 100000) x = x * 10 + (s[i] - '0');
        }
        if (!xdigits) return false;
        exp10 += eneg ? -x : x;
    }
    if (i != e) return false;
    if (m == 0) {
        out = neg ? -0.0L : 0.0L;
        return true;
    }
    if (exp10 < -27 || exp10 > 27) return false;
    const Extended v = static_cast<Extended>(m);
    const Extended r = exp10 >= 0 ? v * kExactPow10[exp10] : v / kExactPow10[-exp10];
    out = neg ? -r : r;
    return true;
}

}  // namespace

Extended TDxfFile::ReadReal(std::string_view text) {
    // Files written by hand or by programs of the user's locale carry its decimal separator.
    Extended v = 0;
    const char dec = LocalDecimalSeparator();
    if ((dec == '.' || text.find(dec) == std::string::npos) && FastDecimal(text, v)) return v;
    return TryLocalStrToFloat(text, v) ? v : 0;
}

int32_t TDxfFile::ReadInt(std::string_view text) {
    int32_t v = 0;
    return TryStrToInt(Trim(text), v) ? v : 0;
}

void TDxfFile::AddItem(std::unique_ptr<TDxfItem> item) {
    if (!item) return;
    if (auto* b = dynamic_cast<TDxfBlock*>(item.get())) {
        item.release();
        std::unique_ptr<TDxfBlock> block(b);
        std::string key = BlockKey(block->Name);
        auto it = blockIndex_.find(key);
        if (it != blockIndex_.end()) {
            // a later block of the same name replaces the earlier one
            for (auto& slot : blocks_)
                if (slot.get() == it->second) {
                    slot = std::move(block);
                    it->second = slot.get();
                    return;
                }
        }
        blockIndex_[key] = block.get();
        blocks_.push_back(std::move(block));
        return;
    }
    Entities.push_back(std::move(item));
}

TDxfBlock* TDxfFile::FindBlock(std::string_view name) const {
    auto it = blockIndex_.find(TTextKeyOf(TrimView(name)).View());
    return it == blockIndex_.end() ? nullptr : it->second;
}

bool TDxfFile::CountExpanded() const {
    if (expanded_ >= kMaxExpandedEntities) {
        expansionCut_ = true;
        return false;
    }
    ++expanded_;
    return true;
}

void TDxfFile::ConvertAll(TDxfTarget& target) const {
    expanded_ = 0;
    expansionCut_ = false;
    for (const auto& e : Entities) e->Convert(*this, target, Transform);
}

void TDxfFile::MapToFace(int side, const TVektor& p, TVektor& out) {
    const Extended x = p.x, y = p.y, z = p.z, zn = -p.z;
    switch (side) {
        case 0: out = TVektor{x, y, zn}; break;
        case 1: out = TVektor{-y, zn, -x}; break;
        case 2: out = TVektor{-x, zn, y}; break;
        case 3: out = TVektor{y, zn, x}; break;
        case 4: out = TVektor{x, zn, -y}; break;
        case 5: out = TVektor{-x, y, z}; break;
        default: break;
    }
}

uint8_t TDxfFile::PenStyleOf(std::string_view lineType) {
    std::string n = UpperCase(lineType);
    if (n == "DASH") return psDash;
    if (n == "DOT") return psDot;
    if (n == "DASHDOT") return psDashDot;
    if (n == "DASHDOTDOT") return psDashDotDot;
    if (n == "CLEAR") return psClear;
    return psSolid;  // CONTINUOUS, INSIDEFRAME, empty and unknown names
}

void TDxfFile::Clear() {
    if (contour_) contour_->Clear();
    Entities.clear();
    blockIndex_.clear();
    blocks_.clear();
}

}  // namespace kv::dxfdatei

// --- conversion into contours and views, pictures --------------------------------------------

namespace kv::dxfdatei {

namespace {

// Entities become elements of a contour, chained as they are added.
class TKonturTarget : public TDxfTarget {
public:
    explicit TKonturTarget(TKontur& k) : k_(k) {}
    void Line(const TDxfFile& f, const TDxfItem& item, const TVektor& p0, const TVektor& p1) override {
        k_.AddElement(new TGerade(p0, p1, f.ColorOf(item.Color), TDxfFile::PenStyleOf(item.LineType)));
    }
    void Arc(const TDxfFile& f, const TDxfItem& item, const TVektor& c, const TVektor& s, Extended sweep) override {
        k_.AddElement(new TBogen(c, s, sweep, f.ColorOf(item.Color), TDxfFile::PenStyleOf(item.LineType)));
    }
    void Circle(const TDxfFile& f, const TDxfItem& item, const TVektor& c, Extended r) override {
        k_.AddElement(TKreis::InitRadius(c, r, f.ColorOf(item.Color), TDxfFile::PenStyleOf(item.LineType)));
    }

private:
    TKontur& k_;
};

// Entities drawn into a view with their own pen colour and style.
class TViewTarget : public TDxfTarget {
public:
    explicit TViewTarget(TRealWorld& w) : w_(w) {}
    void Line(const TDxfFile& f, const TDxfItem& item, const TVektor& p0, const TVektor& p1) override {
        SetPen(f, item);
        w_.Line(p0, p1);
    }
    void Arc(const TDxfFile& f, const TDxfItem& item, const TVektor& c, const TVektor& s, Extended sweep) override {
        SetPen(f, item);
        w_.Arc(c, s, sweep);
    }
    void Circle(const TDxfFile& f, const TDxfItem& item, const TVektor& c, Extended r) override {
        SetPen(f, item);
        w_.Circle(c, r);
    }

private:
    void SetPen(const TDxfFile& f, const TDxfItem& item) {
        TPen& pen = w_.GetPen();
        pen.Color = f.ColorOf(item.Color);
        pen.Style = static_cast<TPenStyle>(TDxfFile::PenStyleOf(item.LineType));
    }
    TRealWorld& w_;
};

// Delphi's colour names and numbers ("clRed", "$0000FF", "255"); false otherwise.
bool TextToColor(std::string_view text, TColor& out) {
    static const std::pair<const char*, TColor> kNames[] = {
        {"clBlack", clBlack}, {"clMaroon", clMaroon}, {"clGreen", clGreen},     {"clOlive", clOlive},
        {"clNavy", clNavy},   {"clPurple", clPurple}, {"clTeal", clTeal},       {"clGray", clGray},
        {"clSilver", clSilver}, {"clRed", clRed},     {"clLime", clLime},       {"clYellow", clYellow},
        {"clBlue", clBlue},   {"clFuchsia", clFuchsia}, {"clAqua", clAqua},     {"clWhite", clWhite},
        {"clNone", clNone},   {"clDefault", clDefault},
    };
    std::string t = Trim(text);
    for (const auto& [name, color] : kNames)
        if (SameText(t, name)) {
            out = color;
            return true;
        }
    int32_t v = 0;
    if (!TryStrToInt(t, v)) return false;
    out = v;
    return true;
}

}  // namespace

TColor TDxfFile::ColorOf(int32_t color) const {
    if (ColorMap) {
        const std::string key = IntToStr(color);
        if (ColorMap->IndexOfName(key) >= 0) {
            TColor c = 0;
            return TextToColor(ColorMap->Values(key), c) ? c : 0;
        }
    }
    // We read no layer table: an entity by layer shows like one of colour 0.
    if (color == kDxfColorByLayer) return ColorOf(0);
    switch (color) {
        case 0: return clWhite;
        case 1: return clRed;
        case 2: return clYellow;
        case 3: return clGreen;
        case 4: return clMaroon;
        case 5: return clBlue;
        case 6: return clPurple;
        case 8: return clGray;
        case 9: return clSilver;
        default: return clBlack;
    }
}

void TDxfFile::ConvertAll(TKontur& target) const {
    TKonturTarget t(target);
    ConvertAll(t);
}

void TDxfFile::Paint(TRealWorld& world) const {
    TPen& pen = world.GetPen();
    pen.Color = clBlack;
    pen.Style = psSolid;
    pen.Mode = pmCopy;
    world.GetBrush().Style = bsClear;
    TViewTarget t(world);
    ConvertAll(t);
}

TKontur& TDxfFile::GetKontur() {
    if (!contour_) contour_ = std::make_unique<TKontur>();
    if (contour_->Size() != static_cast<int32_t>(Entities.size())) {
        contour_->Clear();
        ConvertAll(*contour_);
    }
    return *contour_;
}

std::unique_ptr<TKontur> LoadDxfImage(const std::string& fileName, TDxfReading reading, TDxfProblems* problems) {
    auto note = [&](std::string what) {
        if (problems) problems->push_back(std::move(what));
    };
    TDxfFile f;
    try {
        if (!f.LoadFromFile(fileName, reading)) return nullptr;
    } catch (const EReadError& e) {
        if (reading == TDxfReading::Strict) throw;
        note(e.Message());
        return nullptr;
    }
    if (!f.ReadProblem.empty()) note(f.ReadProblem);
    auto k = std::make_unique<TKontur>();
    k->Assign(&f.GetKontur());
    if (f.ExpansionCut())
        note("DXF file \"" + fileName + "\": its blocks expand to more than " + IntToStr(kMaxExpandedEntities) +
             " entities; the rest is left out");
    return k;
}

void ApplyImageTransform(TCustomIniFile& ini, const std::string& section, TKontur* contour) {
    if (!contour) return;
    const Extended rot = ini.ReadFloat(section, "ImageRot", 0);
    contour->Rotate(TVektor{}, rot * GradPi);
    contour->MoveDelta(TVektor{ini.ReadFloat(section, "ImageTransX", 0), ini.ReadFloat(section, "ImageTransY", 0),
                               ini.ReadFloat(section, "ImageTransZ", 0)});
}

namespace {

// What one picture may still read, and how it reads its files.
struct TPictureRun {
    std::string folder;
    TDxfReading reading;
    TDxfProblems* problems;
    std::vector<std::string> path;  // the sections being built, outermost first
    size_t sections = 0;
    bool cut = false;
};

std::unique_ptr<TKontur> LoadIniImageOn(TCustomIniFile& ini, const std::string& section, TPictureRun& run) {
    // A section that names itself, directly or through others, adds nothing there.
    const std::string key = TextKey(section);
    for (const auto& p : run.path)
        if (p == key) return nullptr;
    if (run.sections >= kMaxPictureSections) {
        run.cut = true;
        return nullptr;
    }
    ++run.sections;
    run.path.push_back(key);
    struct Pop {
        std::vector<std::string>& p;
        ~Pop() { p.pop_back(); }
    } pop{run.path};

    std::unique_ptr<TKontur> picture;
    const std::string image = ini.ReadString(section, "Image", "");
    if (!image.empty()) picture = LoadDxfImage(MakeAbsolutePath(image, run.folder), run.reading, run.problems);
    const int32_t count = ini.ReadInteger(section, "Count", 0);
    if (count > 0) {
        if (!picture) picture = std::make_unique<TKontur>();
        // The keys 1..Count in numeric order; only keys the section holds can add
        // anything, so a huge Count costs nothing.
        TStringList keys;
        ini.ReadSection(section, keys);
        std::vector<int32_t> numbers;
        for (int i = 0; i < keys.Count(); ++i) {
            int32_t n = 0;
            if (TryStrToInt(keys[i], n) && IntToStr(n) == keys[i] && n >= 1 && n <= count) numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (int32_t n : numbers) {
            if (static_cast<size_t>(picture->Size()) >= kMaxExpandedEntities) {
                run.cut = true;
                break;
            }
            const std::string sub = ini.ReadString(section, IntToStr(n), "");
            if (sub.empty()) continue;
            if (auto part = LoadIniImageOn(ini, sub, run)) picture->AppendKontur(part.get());
        }
    }
    ApplyImageTransform(ini, section, picture.get());
    return picture;
}

}  // namespace

std::unique_ptr<TKontur> LoadIniImage(TCustomIniFile& ini, const std::string& section, const std::string& folder,
                                      TDxfReading reading, TDxfProblems* problems) {
    TPictureRun run{folder, reading, problems, {}, 0, false};
    auto picture = LoadIniImageOn(ini, section, run);
    if (run.cut && problems)
        problems->push_back("picture \"" + section + "\": more than " + IntToStr(kMaxPictureSections) +
                            " sections or " + IntToStr(kMaxExpandedEntities) + " elements; the rest is left out");
    return picture;
}

std::unique_ptr<TKontur> LoadIniImage(TCustomIniFile& ini, const std::string& section) {
    return LoadIniImage(ini, section, ConfDXFDir);
}

}  // namespace kv::dxfdatei
