// The DXF export: entities projected onto their panel side with z negated, the
// side's normal as extrusion and the depth as negative thickness; layer names
// coding feed, correction, tool and pocket options; blocks for groups.
#include "document/dxf/kvdxfexport.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "document/docformats.h"
#include "document/dxf/obdxfutils.h"
#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "items/typeitem.h"

namespace kv {

using namespace dxf;

namespace {

// A rectangular pocket's corner radius is named in its layer above this size
// (compared as the radius is held, in double).
constexpr double kMinLayerRadius = 0.001;
// An arc that sweeps this close to a full turn is written as two half arcs:
// an ARC whose end angle equals its start angle means nothing to most readers.
constexpr Extended kFullTurn = Pi2 - 1e-9L;

// Walks a panel program as an item visitor and writes each supported item as DXF entities.
// Positions are brought onto the item's side, get their z negated and, for circles, arcs and
// polylines, are turned into the object coordinates of the extrusion, while lines stay in world
// coordinates. Depth becomes a negative thickness, and the layer name carries feed, correction,
// tool and pocket data. Finished entities pass through AddEntity into the open block or the
// drawing, so BeginBlock and EndBlock must pair up. SaveDxfFile drives it: visit, save, then
// report the collected errors.
TVektor NegZ(TVektor v) {
    v.z = -v.z;
    return v;
}

// A missing feed counts as 0, the same digit the importer assumes for a layer without a number.
int32_t FeedCode(TExpFeed* feed) { return feed ? feed->GetOldValue() : 0; }

// Radius correction with the setting that exchanges left and right.
int32_t SwitchedCorrection(int32_t k) { return FSwitchCorrection && k > 0 ? 3 - k : k; }

// The layer of a line or arc of a contour: correction and feed digits of the tool record.
std::string ElementLayer(const TToolInfo& tool) { return IntToStr((tool.Correction % 10) * 10 + tool.Feed % 10); }

// Correction 2 with feed 3 gives "23", and correction 0 with feed 5 gives "5". ReadLayerCode takes
// it apart again by dividing by 10.
std::string CodeLayer(int32_t correction, int32_t feed) { return IntToStr(int64_t{correction} * 10 + feed); }

// Fixed point with three decimals, trailing zeros and then the point removed.
std::string RadiusText(Extended r) {
    char buf[64];
    // to_chars writes a decimal point whatever the locale. 2.5 becomes "2.500" and then "2.5"; 10
    // becomes "10.000", and since the zeros are stripped only as far as the point, it ends as "10"
    // and not "1".
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(r), std::chars_format::fixed, 3);
    // A value too long for the buffer gives an empty text.
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// A formula that can stand in a layer name as it is: a plain number or a name
// of letters and digits ("_", blanks and operators split or spoil the name).
bool IsPlainToolFormula(const std::string& text) {
    if (text.empty()) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A leading letter makes it a name, which may then hold letters and digits only: "T12" passes,
    // "A+1" and "T_1" do not.
    if (letter(text[0])) {
        for (char c : text)
            if (!letter(c) && !digit(c)) return false;
        return true;
    }
    // Otherwise it must be an unsigned number with at most one point between digits: "12" and
    // "12.5" pass, while ".5", "5.", "1.2.3", "-3" and "3A" are refused.
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (digit(text[i])) continue;
        if (text[i] != '.' || point || i == 0 || i + 1 == text.size()) return false;
        point = true;
    }
    return true;
}

// Used when the visitor hands over no tool record: no correction, the milling colour, and the feed
// of a contour element or 0 for another item.
TToolInfo DefaultTool(TItemBase* item) {
    auto* element = dynamic_cast<TItemKonturElement*>(item);
    return {0, element ? FeedCode(element->Feed()) : 0, FColorMilling};
}

}  // namespace

// The formula "12" gives "_TT$12$", while "A+1" with the value 7 gives "_TT$7$". No tool at all
// gives "_TT$0$". The importer strips the two "$" signs.
std::string DxfToolSuffix(TExpInteger* tool) {
    std::string text = "0";
    if (tool) {
        text = tool->HasExpression() && IsPlainToolFormula(tool->Expression()) ? tool->Expression()
                                                                                 : IntToStr(tool->GetValue());
    }
    return "_TT$" + text + "$";
}

TDxfExporter::TDxfExporter() : file_(std::make_unique<TDxfFile>()), useBlocks_(FDxfUseBlocks) {}

TDxfExporter::~TDxfExporter() = default;

void TDxfExporter::SaveToFile(const std::string& fileName) { file_->SaveToFile(fileName); }

void TDxfExporter::AddEntity(std::unique_ptr<TDxfItem> entity) {
    if (currentBlock_) currentBlock_->AddItem(std::move(entity));
    else file_->AddEntity(std::move(entity));
}

void TDxfExporter::BeginBlock() {
    if (!useBlocks_) return;
    // The count is taken before the new block is added, so the first block created in an empty
    // list is "Block0" and the next "Block1".
    const std::string name = "Block" + IntToStr(static_cast<int64_t>(file_->Blocks().Count()));
    auto insert = std::make_unique<TDxfInsert>();
    insert->BlockName = name;
    // The reference has to go in while currentBlock_ is still the outer block; after the switch
    // below, the block would contain a reference to itself.
    AddEntity(std::move(insert));
    // At the outermost level this pushes a null pointer, which on return makes AddEntity write to
    // the drawing again.
    blockStack_.push_back(currentBlock_);
    auto block = std::make_unique<TDxfBlock>();
    block->Name = name;
    // The file owns the block; currentBlock_ only points to it while it is being filled.
    currentBlock_ = file_->AddBlock(std::move(block));
}

void TDxfExporter::EndBlock() {
    if (!useBlocks_ || blockStack_.empty()) return;
    currentBlock_ = blockStack_.back();
    blockStack_.pop_back();
}

template <class F>
void TDxfExporter::InBlock(F&& visit) {
    BeginBlock();
    try {
        visit();
    } catch (...) {
        // Without this an exception from one item would leave its block open, and entities of
        // later items would land in it.
        EndBlock();
        throw;
    }
    EndBlock();
}

// Expects points in world coordinates that share one plane square to the extrusion, which should
// be a unit vector. The plane's height comes from the first point alone. With extrusion (0, 0, 1)
// and points at z -5, Elevation becomes -5 and the vertices are stored with z 0.
TDxfPolyline* TDxfExporter::MakePolyline(const TVektor& extrusion, int32_t color, std::span<const TVektor> points,
                                         const std::string& layer) {
    auto p = std::make_unique<TDxfPolyline>();
    p->Extrusion = extrusion;
    p->Color = color;
    p->Layer = layer;
    if (!points.empty()) p->Elevation = static_cast<double>(SkalarProdukt3D(extrusion, points[0]));
    p->SetClosed(true);
    for (const TVektor& point : points) {
        TVektor o = WcsToOcs(point, extrusion);
        o.z = 0;
        p->AddVertex(o);
    }
    // The pointer is fetched before ownership moves to the drawing or block; callers use it to set
    // the thickness afterwards.
    TDxfPolyline* result = p.get();
    AddEntity(std::move(p));
    return result;
}

// --- primitives --------------------------------------------------------------------------------

void TDxfExporter::Arc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index, const TToolInfo* tool) {
    const TToolInfo t = tool ? *tool : DefaultTool(item);
    OutputArc(item, side, arc, index, &t);
}

void TDxfExporter::Line(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                        const TToolInfo* tool) {
    const TToolInfo t = tool ? *tool : DefaultTool(item);
    OutputLine(item, side, from, to, index, &t);
}

void TDxfExporter::OutputLine(TItemBase* item, int32_t side, const TVektor& from, const TVektor& to, int32_t index,
                              const TToolInfo* tool) {
    const TToolInfo t = tool ? *tool : DefaultTool(item);
    // Both ends are written on the side's surface, and the depth is measured at the end point
    // only: an end 5 below the surface gives thickness -5.
    const TVektor onSide = item->ProjToSide(side, to);
    auto line = std::make_unique<TDxfLine>();
    line->Extrusion = SideExtrusion(side);
    line->Color = t.Color;
    line->Point = NegZ(item->ProjToSide(side, from));
    line->Point2 = NegZ(onSide);
    line->Thickness = -Abstand3(onSide, to);
    line->Layer = ElementLayer(t);
    AddEntity(std::move(line));
}

// The written arc runs counter-clockwise in its object coordinates: a
// clockwise arc is written from its end to its start.
void TDxfExporter::OutputArc(TItemBase* item, int32_t side, const TVisitArc& arc, int32_t index,
                             const TToolInfo* tool) {
    const TToolInfo t = tool ? *tool : DefaultTool(item);
    const TVektor n = SideExtrusion(side);
    // The ends are exchanged before the change to object coordinates, so the angles below are
    // already those of the counter-clockwise arc.
    TVektor s = NegZ(item->ProjToSide(side, arc.Start)), e = NegZ(item->ProjToSide(side, arc.End));
    if (arc.Sweep < 0) std::swap(s, e);
    const TVektor c = WcsToOcs(NegZ(item->ProjToSide(side, arc.Centre)), n);
    s = WcsToOcs(s, n);
    e = WcsToOcs(e, n);
    const Extended start = ATan(s.y - c.y, s.x - c.x);
    const bool full = std::fabs(arc.Sweep) >= kFullTurn;
    // For a full turn the end angle is replaced by the point opposite the start. A circle starting
    // at 30 degrees is written as 30 to 210 and then 210 to 30.
    const Extended end = full ? start + kPi : ATan(e.y - c.y, e.x - c.x);
    auto piece = [&](Extended from, Extended to) {
        auto a = std::make_unique<TDxfArc>();
        a->Extrusion = n;
        a->Color = t.Color;
        a->Point = c;
        a->Thickness = -arc.Depth2;
        // The sign of the radius is dropped, because the direction has already been settled by the
        // order of the ends.
        a->Radius = std::fabs(arc.Radius);
        a->SetStartAngle(from);
        a->SetEndAngle(to);
        a->Layer = ElementLayer(t);
        AddEntity(std::move(a));
    };
    piece(start, end);
    if (full) piece(end, start);
}

void TDxfExporter::Drilling(TItemBase* item, int32_t side, const TVektor& position, const TVektor& direction,
                            int32_t index, Extended diameter, Extended depth, bool through) {
    auto* drilling = dynamic_cast<TItemBohrung*>(item);
    // An extrusion is a unit vector; a group's turn may leave the direction a
    // hair longer or shorter.
    TVektor d = NegZ(direction);
    const Extended length = AbsVektor3D(d);
    // A zero direction is left as it is, which avoids a division by zero. The scaling must come
    // before WcsToOcs, since centre and extrusion have to refer to the same vector.
    if (length > 0) d = (1 / length) * d;
    auto c = std::make_unique<TDxfCircle>();
    c->Extrusion = d;
    c->Point = WcsToOcs(NegZ(position), d);
    c->Radius = diameter / 2;
    c->Thickness = -depth;
    c->Color = FColorVertical;
    // An item that is no TItemBohrung has no feed or tool to name and goes to layer "0".
    c->Layer = drilling ? IntToStr(FeedCode(drilling->Feed())) + DxfToolSuffix(drilling->Tooltype()) : "0";
    AddEntity(std::move(c));
}

// --- items -------------------------------------------------------------------------------------

void TDxfExporter::VisitGruppe(TItemGruppe* item) {
    // The inherited visit reaches the members, so their entities are added while the group's block
    // is open. Nested groups stack their blocks.
    InBlock([&] { TItemVisitor::VisitGruppe(item); });
}

void TDxfExporter::VisitLochreihe(TItemLochreihe* item) {
    InBlock([&] { TItemVisitor::VisitLochreihe(item); });
}

// Writes a circle for the contour's start and then its elements through the inherited visit. The
// circle alone carries diameter, tool and correction setting, so it comes first within the block.
void TDxfExporter::VisitKontur(TItemKontur* item) {
    InBlock([&] {
        const int32_t side = item->Side;
        const TVektor p = item->DoTransformation(item->GetRefPoint(item->Ref()));
        const TVektor q = item->ProjToSide(side, p);
        const TVektor n = SideExtrusion(side);
        auto start = std::make_unique<TDxfCircle>();
        start->Extrusion = n;
        start->Point = WcsToOcs(NegZ(q), n);
        // The circle sits on the surface at q; its thickness holds the depth from there down to
        // the real start point p.
        start->Thickness = -SideGetDepth(side, q, p);
        // The line type is the mark for laser use: the importer takes a type other than CONTINUOUS
        // as laser.
        if (item->UseZLaser()->GetValue()) start->LineType = "DOT";
        start->Color = FColorStart;
        start->Radius = item->Diameter()->GetValue() / 2;
        // With FSwitchCorrection set, correction 1 is written as 2 and 2 as 1, while 0 stays. The
        // importer exchanges them back under the same setting.
        start->Layer = CodeLayer(SwitchedCorrection(item->Korrekt()->GetValue()), FeedCode(item->Feed())) +
                       DxfToolSuffix(item->Tooltype());
        AddEntity(std::move(start));
        TItemVisitor::VisitKontur(item);
    });
}

void TDxfExporter::VisitText(TItemText* item) {
    // A text is exported as its contour; without one nothing is written.
    if (TItemKontur* k = item->GetKontur()) VisitKontur(k);
}

namespace {
std::string PocketLayer(TItemTasche* item) {
    // Option 1, feed 2 and tool 5 give "12_TT$5$", with "_C" added when only the outline is
    // machined. The option is not exchanged by FSwitchCorrection.
    std::string layer = CodeLayer(item->Option()->GetValue(), FeedCode(item->Feed())) + DxfToolSuffix(item->Tooltype());
    if (!item->Pocket()->GetValue()) layer += "_C";
    return layer;
}
}  // namespace

void TDxfExporter::VisitKT(TItemKT* item) {
    const TVektor n = SideExtrusion(item->Side);
    auto c = std::make_unique<TDxfCircle>();
    c->Extrusion = n;
    c->Point = WcsToOcs(NegZ(item->GetAktPosition()), n);
    c->Radius = item->Diameter()->GetValue() / 2;
    c->Thickness = -item->Depth()->GetValue();
    c->Color = FColorPocket;
    c->Layer = PocketLayer(item);
    AddEntity(std::move(c));
}

void TDxfExporter::VisitRT(TItemRT* item) {
    TVektor corners[4];
    PocketCorners(item, false, corners);
    std::string layer = PocketLayer(item);
    const double radius = item->Radius()->GetValue();
    // A radius of 2.5 adds "_R2.5"; a sharp corner adds nothing.
    if (radius > kMinLayerRadius) layer += "_R" + RadiusText(radius);
    MakePolyline(SideExtrusion(item->Side), FColorPocket, corners, layer)->Thickness = -item->Depth()->GetValue();
}

void TDxfExporter::VisitPanel(TItemPanel* item) {
    // The panel colour matters for reading the file back, since TDxfPanelDimFinder1 picks the
    // panel's entities by it.
    const TToolInfo tool{0, 0, FColorPanel};
    const Extended dz = item->GetDZ();
    OutputRectangle(item, 0, Vektor(0, 0, dz), Vektor(item->GetDX(), item->GetDY(), dz), &tool);
}

// Grooves are written on the top side only.
void TDxfExporter::VisitNut(TItemNut* item) {
    if (item->Side != 0) return;
    const TVektor a = item->DoTransformation(item->GetRefPoint(item->P0()));
    const TVektor b = item->DoTransformation(item->GetRefPoint(item->P1()));
    const TVektor v = b - a;
    const Extended length = AbsVektor3D(v);
    // A groove without length has no direction, and the division below would fail on it.
    if (IsNull(length)) return;
    const TVektor u = (1 / length) * v;
    const Extended h = length / 2, r = item->Width()->GetValue() / 2;
    TVektor n = Vektor(0, 0, 1);
    const Extended slope = item->Slope()->GetValue();
    if (slope != 0) {
        // The slope is held in degrees. The upright normal is tilted by it first and then turned
        // by the groove's heading phi, so that the tilt follows the groove wherever it points.
        Extended angle = -slope * GradPi;
        if (item->SlopeInvert()) angle = -angle;
        n = RotVektor(Kart2Polar3D(u).phi, DrehVektor3D(1, angle, n));
    }
    const int32_t feed = FeedCode(item->Feed());
    const std::string tool = DxfToolSuffix(item->Tooltype());
    // A groove of width 0 has no area for a polyline and becomes a line, the form in which its
    // correction is written as well.
    if (r == 0) {
        // A LINE holds world coordinates whatever its extrusion.
        auto line = std::make_unique<TDxfLine>();
        line->Extrusion = n;
        line->Point = NegZ(a);
        line->Point2 = NegZ(b);
        line->Color = FColorGroove;
        line->Layer = CodeLayer(SwitchedCorrection(item->Correct()->GetValue()), feed) + tool;
        AddEntity(std::move(line));
        return;
    }
    TVektor c[4];
    if (!GrooveCorners(item, c)) return;
    if (slope != 0) {
        // The sloped strip is rebuilt square to its extrusion around its centre.
        TVektor m = 0.25L * (c[0] + c[1] + c[2] + c[3]);
        m.z = 0;
        // The vector s points across the groove, square to both n and u, and is scaled to length
        // 1. With h 100 and r 4 the strip becomes 200 long and 8 wide.
        TVektor s = VektorProdukt(n, u);
        s = (1 / AbsVektor3D(s)) * s;
        // The corners run around the strip in order; another order would make the closed polyline
        // cross itself.
        c[0] = m - r * s - h * u;
        c[1] = m - r * s + h * u;
        c[2] = m + r * s + h * u;
        c[3] = m + r * s - h * u;
    }
    // The layer holds the feed without a correction digit, which reads back as correction 0. The
    // depth is taken from the first end of the groove.
    MakePolyline(n, FColorGroove, c, IntToStr(feed) + tool)->Thickness = -a.z;
}

// --- the document's entry ----------------------------------------------------------------------

std::string SaveDxfFile(TItemPlatte& platte, const std::string& fileName) {
    TDxfExporter exporter;
    // The visit fills the drawing and gathers errors, so it must be finished before saving, and
    // the summary is read last.
    platte.AcceptItemVisitor(&exporter);
    exporter.SaveToFile(fileName);
    return exporter.Errors().Summary();
}

void RegisterDxfExport() {
    SetDxfExporter([](TItemPlatte& platte, const std::string& fileName) {
        const std::string leftOut = SaveDxfFile(platte, fileName);
        if (!leftOut.empty()) throw EDxfException("items left out of " + fileName + ":\n" + leftOut);
    });
}

}  // namespace kv
