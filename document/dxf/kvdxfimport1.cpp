// The DXF import by colours and layer codes.
#include "document/dxf/kvdxfimport1.h"

#include <cmath>

#include "foundation/expvalues.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "items/typepock.h"

namespace kv::dxf {

namespace {

// A horizontal drilling drawn as a line gets this diameter.
constexpr double kHorizontalDiameter = 8;
// A point lies on a panel edge this close.
constexpr Extended kEdgeEps = 0.001L;

// Turns DXF entities into machining items, choosing the kind of item by entity type and colour.
// Each visit compares the colour with the configured ones and hands the result of one builder to
// AddMade, or skips the entity with a reason. Builders move the geometry into panel coordinates,
// round it with R and RV, take depths from the negated thickness and fill feed, tool and options
// from ReadLayerCode. A builder can answer null when the entity does not fit, so derived builders
// test the base result before they add to it.
Extended R(Extended v) { return RoundTo(v, kImportRound); }
TVektor RV(const TVektor& v) { return RoundVektor(v, kImportRound); }

// Without a tool in the layer name the item keeps the tool it already has.
void SetTool(TExpInteger* tool, const TLayerCode& code) {
    if (code.HasTool) tool->SetExpression(code.Tool);
}

// Compares x and y with the four edge lines and leaves z out.
bool OnEdge(const TVektor& p, Extended dx, Extended dy) {
    return EqualF(p.y, 0, kEdgeEps) || EqualF(p.y, dy, kEdgeEps) || EqualF(p.x, 0, kEdgeEps) ||
           EqualF(p.x, dx, kEdgeEps);
}

}  // namespace

// Takes apart the layer names the exporter writes. "23_TT$5$_R2.5" gives feed digit 3, option 2,
// tool "5" and radius 2.5. Parts that are missing or malformed keep their defaults.
TLayerCode ReadLayerCode(const std::string& layer) {
    TLayerCode code;
    const std::vector<std::string> words = LayerWords(layer, " _");
    std::string w;
    int32_t n = 0;
    // At most nine digits are accepted, so the number fits into 32 bits and the conversion cannot
    // overflow. Otherwise n stays 0.
    if (LayerToken(words, "", w) && !w.empty() && w.size() <= 9 &&
        w.find_first_not_of("0123456789") == std::string::npos)
        n = static_cast<int32_t>(std::stol(w));
    code.FeedDigit = n % 10;
    const int32_t c = n / 10;
    // Only 0 to 2 are valid here: "47" still gives feed digit 7, but option 0.
    code.Option = c >= 0 && c <= 2 ? c : 0;
    code.Correction = code.Option;
    // Undoes the exporter's exchange of left and right, 2 becoming 1 again. Option keeps the
    // unexchanged digit because pockets use it.
    if (FSwitchCorrection && code.Correction > 0) code.Correction = 3 - code.Correction;
    // The first letter alone decides, so "C" and also a word such as "Cut" mean outline only.
    for (const std::string& word : words)
        if (word[0] == 'C' || word[0] == 'c') code.OutlineOnly = true;
    if (LayerToken(words, "R", w)) {
        Extended r;
        if (TryStrToFloat(w, r)) code.Radius = r;
    }
    // The token still has its enclosing signs, as in "$5$", and the first and last character are
    // cut off. The length test keeps size() - 2 from wrapping around.
    if (LayerToken(words, "TT", w) && w.size() >= 2) {
        const std::string tool = w.substr(1, w.size() - 2);
        // Only a number or a name becomes a formula: a layer name is outside data.
        if (IsToolWord(tool)) {
            code.HasTool = true;
            code.Tool = tool;
        }
    }
    return code;
}

// Only lines and curves count as the panel's outline; an arc or circle in the panel colour does
// not, unless its class derives from one of these.
bool TDxfPanelDimFinder1::IsPanelEntity(TDxfFile* file, const TDxfItem& entity) {
    return (dynamic_cast<const TDxfLine*>(&entity) || dynamic_cast<const TDxfCurve*>(&entity)) &&
           GetDxfColor(file, entity) == FColorPanel;
}

TDxfPanelLoader1::TDxfPanelLoader1() { DimFinder = std::make_unique<TDxfPanelDimFinder1>(); }

// --- visits --------------------------------------------------------------------------------

void TDxfPanelLoader1::VisitArc(TDxfArc* arc) {
    CheckInstance();
    if (Color(*arc) == FColorMilling) return AddMade(MakeArc(arc));
    Skip(*arc, TDxfSkip::NotMachining);
}

void TDxfPanelLoader1::VisitCircle(TDxfCircle* circle) {
    CheckInstance();
    const int32_t color = Color(*circle);
    // Both drilling colours lead to the same builder for circles, whereas a line is a drilling
    // only in the horizontal colour.
    if (color == FColorHorizontal || color == FColorVertical) return AddMade(MakeDrilling(circle));
    if (color == FColorPocket) return AddMade(MakeCircularPocket(circle));
    if (color == FColorStart) return AddMade(MakeContourStart(circle));
    Skip(*circle, TDxfSkip::NotMachining);
}

void TDxfPanelLoader1::VisitLine(TDxfLine* line) {
    CheckInstance();
    const int32_t color = Color(*line);
    if (color == FColorGroove) return AddMade(MakeGroove(line));
    if (color == FColorHorizontal) return AddMade(MakeHorizontalDrilling(line));
    if (color == FColorMilling) return AddMade(MakeLine(line));
    Skip(*line, TDxfSkip::NotMachining);
}

void TDxfPanelLoader1::VisitCurve(TDxfCurve* curve) {
    CheckInstance();
    const int32_t color = Color(*curve);
    // Polylines in the groove or pocket colour are read whole as rectangles. This has to happen
    // before the base visit, which would break them into single elements.
    if (color == FColorGroove) return AddMade(MakeGrooveFromRect(curve));
    if (color == FColorPocket) return AddMade(MakeRectPocket(curve));
    TDxfLoader::VisitCurve(curve);  // its lines and arcs, each of the polyline's colour and layer
}

// --- builders --------------------------------------------------------------------------------

std::unique_ptr<TItemArc> TDxfPanelLoader1::MakeArc(TDxfArc* arc) {
    // The base class builds the geometry, and only the feed digit is added from the layer here.
    std::unique_ptr<TItemArc> item = TDxfPanelLoaderBase::MakeArc(arc);
    if (item) item->Feed()->SetOldValue(ReadLayerCode(arc->Layer).FeedDigit);
    return item;
}

std::unique_ptr<TItemLine> TDxfPanelLoader1::MakeLine(TDxfLine* line) {
    std::unique_ptr<TItemLine> item = TDxfPanelLoaderBase::MakeLine(line);
    if (item) item->Feed()->SetOldValue(ReadLayerCode(line->Layer).FeedDigit);
    return item;
}

std::unique_ptr<TItemBohrung> TDxfPanelLoader1::MakeDrilling(TDxfCircle* circle) {
    std::unique_ptr<TItemBohrung> item = TDxfPanelLoaderBase::MakeDrilling(circle);
    if (!item) return item;
    const TLayerCode code = ReadLayerCode(circle->Layer);
    item->Feed()->SetOldValue(code.FeedDigit);
    SetTool(item->Tooltype(), code);
    return item;
}

std::unique_ptr<TItemNut> TDxfPanelLoader1::MakeGroove(TDxfLine* line) {
    std::unique_ptr<TItemNut> item = TDxfPanelLoaderBase::MakeGroove(line);
    if (!item) return item;
    const TLayerCode code = ReadLayerCode(line->Layer);
    item->Feed()->SetOldValue(code.FeedDigit);
    item->Correct()->SetValue(code.Correction);
    // A line shows no width, and the exporter uses this form just for grooves of width 0.
    item->Width()->SetValue(0);
    SetTool(item->Tooltype(), code);
    return item;
}

std::unique_ptr<TItemKontur> TDxfPanelLoader1::MakeContourStart(TDxfCircle* circle) {
    std::unique_ptr<TItemKontur> item = MakeContour(circle);
    if (!item) return item;
    const TLayerCode code = ReadLayerCode(circle->Layer);
    item->Feed()->SetOldValue(code.FeedDigit);
    item->Korrekt()->SetValue(code.Correction);
    // The exporter writes half the tool diameter as the circle's radius, so it is doubled: radius
    // 6 gives diameter 12.
    item->Diameter()->SetValue(static_cast<double>(R(2 * circle->Radius)));
    item->ZOverride()->SetValue(0);
    SetTool(item->Tooltype(), code);
    // The comparison ignores case; the exporter's "DOT" therefore switches the laser on.
    item->UseZLaser()->SetValue(UpperCase(circle->LineType.str()) != "CONTINUOUS");
    return item;
}

std::unique_ptr<TItemBohrung> TDxfPanelLoader1::MakeHorizontalDrilling(TDxfLine* line) {
    if (!ExtrudedInto(*line)) return nullptr;
    TVektor a = ToPanel(line->Point, 0, 0), b = ToPanel(line->Point2, 0, 0);
    // The hole must start at the panel edge, whichever way the line was drawn. A line from (50,
    // 300) to (0, 300) is exchanged so that a is (0, 300); v is then (-50, 0, 0), pointing out of
    // the panel, and the depth is 50.
    if (OnEdge(b, PanelDX(), PanelDY())) std::swap(a, b);
    const TVektor p = RV(a);
    const TVektor v = a - b;
    auto item = std::make_unique<TItemBohrung>(nullptr);
    item->LoadFromIni("");
    item->SetSide(SideOfPoint(p, v));
    TVektor d = VektorNormalize(v);
    d.z = -d.z;
    item->SetDirection(d);
    item->Pos()->SetRef(p);
    // The line is taken at height 0, and the hole's z comes from the negated thickness.
    item->Pos()->PosZ()->SetValue(static_cast<double>(R(-line->Thickness)));
    item->Diameter()->SetValue(kHorizontalDiameter);
    item->Depth()->SetValue(static_cast<double>(R(AbsVektor3D(v))));
    const TLayerCode code = ReadLayerCode(line->Layer);
    item->Feed()->SetOldValue(code.FeedDigit);
    SetTool(item->Tooltype(), code);
    return item;
}

std::unique_ptr<TItemNut> TDxfPanelLoader1::MakeGrooveFromRect(TDxfCurve* curve) {
    if (!ExtrudedInto(*curve)) return nullptr;
    TPolylineRect rect;
    if (!rect.Analyse(*curve, true)) {
        Skip(*curve, TDxfSkip::NotRectangle);
        return nullptr;
    }
    const TVektor n = curve->Extrusion;
    const TLayerCode code = ReadLayerCode(curve->Layer);
    auto item = std::make_unique<TItemNut>(nullptr);
    item->LoadFromIni("");
    // Grooves are made on side 0 only, which matches what the exporter writes.
    item->SetSide(0);
    item->Feed()->SetOldValue(code.FeedDigit);
    item->Correct()->SetValue(0);
    // The rectangle's x size runs along the centre line, so its y size is the groove's width.
    item->Width()->SetValue(static_cast<double>(R(rect.Size().y)));
    const Extended depth = -curve->Thickness;
    // The ends of the centre line are projected along the extrusion before the change to panel
    // coordinates, because the plane of a sloped rectangle is tilted.
    item->P0()->SetRef(RV(ToPanel(ParallelProjektion(n, OcsToWcs(rect.CenterLineStart(), n)), 0, depth)));
    item->P1()->SetRef(RV(ToPanel(ParallelProjektion(n, OcsToWcs(rect.CenterLineEnd(), n)), 0, depth)));
    // The z part of the unit normal is the cosine of the slope: 0.866 gives about 30 degrees. The
    // clamp catches a value rounded just past 1, for which the arc cosine does not exist.
    item->Slope()->SetValue(static_cast<double>(R(RadToDeg(ArcCos(std::clamp<Extended>(n.z, -1, 1))))));
    // The arc cosine gives the size of the slope but not to which side it leans; the sign of this
    // product decides that.
    item->SetSlopeInvert(VektorProdukt(n, OcsToWcs(rect.Direction(), n)).z > 0);
    item->Option()->SetValue(0);
    SetTool(item->Tooltype(), code);
    return item;
}

std::unique_ptr<TItemRT> TDxfPanelLoader1::MakeRectPocket(TDxfCurve* curve) {
    if (!ExtrudedInto(*curve)) return nullptr;
    const TVektor n = curve->Extrusion;
    const int32_t s = SideOfExtrusion(n, true);
    if (s < 0) {
        Skip(*curve, TDxfSkip::NoSide);
        return nullptr;
    }
    TPolylineRect rect;
    if (!rect.Analyse(*curve, false)) {
        Skip(*curve, TDxfSkip::NotRectangle);
        return nullptr;
    }
    const TLayerCode code = ReadLayerCode(curve->Layer);
    const TVektor size = rect.Size(), dir = rect.Direction();
    auto item = std::make_unique<TItemRT>(nullptr);
    item->LoadFromIni("");
    item->SetSide(s);
    // The pocket is placed by its centre, half the length along the centre line. From (100, 200)
    // with direction (1, 0) and length 300, that is (250, 200).
    item->P0()->SetRef(RV(ToPanel(OcsToWcs(rect.CenterLineStart() + dir * (size.x / 2), n), s, 0)));
    item->Pocket()->SetValue(!code.OutlineOnly);
    item->Width()->SetValue(static_cast<double>(R(size.x)));
    item->Height()->SetValue(static_cast<double>(R(size.y)));
    item->Depth()->SetValue(static_cast<double>(R(-curve->Thickness)));
    // The angle is that of the centre line in the object coordinates of the side: direction (0, 1)
    // gives 90 degrees.
    item->Angle()->SetValue(static_cast<double>(R(RadToDeg(Polar(dir.x, dir.y)))));
    item->Radius()->SetValue(static_cast<double>(code.Radius));
    item->Option()->SetValue(code.Option);
    item->Feed()->SetOldValue(code.FeedDigit);
    SetTool(item->Tooltype(), code);
    return item;
}

std::unique_ptr<TItemKT> TDxfPanelLoader1::MakeCircularPocket(TDxfCircle* circle) {
    if (!ExtrudedInto(*circle)) return nullptr;
    const TVektor n = circle->Extrusion;
    const int32_t s = SideOfExtrusion(n, true);
    // An extrusion that matches no panel side leaves no place for the pocket, so it is skipped
    // before an item is made.
    if (s < 0) {
        Skip(*circle, TDxfSkip::NoSide);
        return nullptr;
    }
    const TLayerCode code = ReadLayerCode(circle->Layer);
    auto item = std::make_unique<TItemKT>(nullptr);
    item->LoadFromIni("");
    item->SetSide(s);
    item->P0()->SetRef(RV(ToPanel(OcsToWcs(circle->Point, n), s, 0)));
    item->Pocket()->SetValue(!code.OutlineOnly);
    item->Diameter()->SetValue(static_cast<double>(R(2 * circle->Radius)));
    // The depth is stored as negative thickness, so -12 becomes a pocket 12 deep.
    item->Depth()->SetValue(static_cast<double>(R(-circle->Thickness)));
    item->Option()->SetValue(code.Option);
    item->Feed()->SetOldValue(code.FeedDigit);
    SetTool(item->Tooltype(), code);
    return item;
}

}  // namespace kv::dxf
