// The DXF import frame: loading sequence, unit per file, coordinates, sides,
// item builders, block groups with chained contours, the report of skipped
// entities.
#include "document/dxf/kvdxfimportbase.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "document/docformats.h"
#include "document/dxf/kvdxfimport1.h"
#include "document/dxf/kvdxfimport2.h"
#include "foundation/expvalues.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/filereader.h"
#include "foundation/textread.h"
#include "foundation/scopeexit.h"
#include "foundation/sysutils.h"
#include "items/typebohr.h"
#include "items/typecnt1.h"
#include "items/typekontur.h"
#include "items/typepock.h"

namespace kv::dxf {

namespace {

// A drawing file of blank lines (blanks, tabs, an end-of-file mark) holds no
// drawing: it is empty, not a drawing without a panel outline. Read only up
// to the first byte of content.
bool HoldsNoDrawing(const std::string& path) {
    try {
        TFileReader in;
        // A file that does not open is not called empty, so that loading it reports the real
        // cause.
        if (!in.Open(path, -1)) return false;
        std::string chunk(64 * 1024, '\0');
        // Ends at the first chunk with text; a file of zero bytes never enters the loop and counts
        // as empty.
        while (const size_t got = in.Read(chunk.data(), chunk.size()))
            if (!HoldsNoText(std::string_view(chunk.data(), got))) return false;
        return true;
    } catch (const Exception&) {
        return false;  // the drawing's reader says why
    }
}

// The box's starting values: any panel entity lies inside.
constexpr Extended kBoxStart = 100000;
// Extrusions of a panel rectangle: x and y this close to zero.
constexpr Extended kPlainExtrusion = 1e-8L;
// Contour elements join when their ends lie this close per axis.
constexpr Extended kJoinEps = 0.001L;

Extended R(Extended v) { return RoundTo(v, kImportRound); }
TVektor RV(const TVektor& v) { return RoundVektor(v, kImportRound); }

std::string SkipText(TDxfSkip why) {
    switch (why) {
        case TDxfSkip::PositiveThickness:
            return GetStringOr("dxf_skip_positive_thickness", "with a positive thickness (drawn mirrored?)");
        case TDxfSkip::NoSide: return GetStringOr("dxf_skip_no_side", "on no panel side");
        case TDxfSkip::NotRectangle: return GetStringOr("dxf_skip_not_rectangle", "not a rectangle");
        case TDxfSkip::NotMachining: return GetStringOr("dxf_skip_not_machining", "of no machining kind or colour");
        case TDxfSkip::GrooveShape: return GetStringOr("dxf_skip_groove_shape", "grooves not of two points");
    }
    return "";
}

bool AtPoint(const TVektor& a, const TVektor& b) {
    return EqualF(a.x, b.x, kJoinEps) && EqualF(a.y, b.y, kJoinEps) && EqualF(a.z, b.z, kJoinEps);
}

}  // namespace

// --- layer words ---------------------------------------------------------------------------

std::vector<std::string> LayerWords(const std::string& layer, const char* separators) {
    std::vector<std::string> words;
    // ExtractWord counts words from 1, the vector from 0.
    const int n = WordCount(layer, separators);
    for (int i = 1; i <= n; ++i) words.push_back(ExtractWord(i, layer, separators));
    return words;
}

// With an empty prefix the first word is the answer. Otherwise the first word that begins with the
// prefix in any case wins, and result gets the rest of it unchanged: prefix "TT" finds "12" in
// "tt12". A word equal to the prefix gives true with an empty result; when nothing matches, result
// keeps its old value.
bool LayerToken(const std::vector<std::string>& words, const std::string& prefix, std::string& result) {
    if (prefix.empty()) {
        if (words.empty()) return false;
        result = words.front();
        return true;
    }
    const std::string p = UpperCase(Trim(prefix));
    for (const std::string& w : words) {
        if (w.size() >= p.size() && UpperCase(w.substr(0, p.size())) == p) {
            result = w.substr(p.size());
            return true;
        }
    }
    return false;
}

// The first character decides the form. A letter or underscore starts a name of letters, digits
// and underscores, such as "FR_8"; anything else must parse as a number, so "12" passes and "8mm"
// does not.
bool IsToolWord(const std::string& word) {
    if (word.empty()) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (letter(word[0])) return std::all_of(word.begin(), word.end(), [&](char c) { return letter(c) || digit(c); });
    Extended v;
    return TryStrToFloat(word, v);
}

// --- the panel's outline --------------------------------------------------------------------

void TDxfPanelDimFinderBase::Execute(TDxfFile& file) {
    // The box starts inside out, so the first point sets both corners. All measured values are
    // reset because Load may run the finder twice on one file.
    Min = Vektor(kBoxStart, kBoxStart, 0);
    Max = Vektor(-kBoxStart, -kBoxStart, 0);
    Thickness = 0;
    Found = false;
    TDxfLoader::Execute(file);
}

void TDxfPanelDimFinderBase::VisitLine(TDxfLine* line) {
    if (!IsPanelEntity(GetFile(), *line)) return;
    Found = true;
    for (const TVektor& p : {line->Point, line->Point2}) {
        Min.x = std::min(Min.x, p.x);
        Min.y = std::min(Min.y, p.y);
        Max.x = std::max(Max.x, p.x);
        Max.y = std::max(Max.y, p.y);
    }
    // Only a thickness below zero counts, and the largest wins: lines of -16 and -19 give 19, a
    // line of +19 adds nothing.
    Thickness = std::max(Thickness, std::fabs(std::min<Extended>(0, line->Thickness)));
}

void TDxfPanelDimFinderBase::VisitCurve(TDxfCurve* curve) {
    if (!IsPanelEntity(GetFile(), *curve)) return;
    const TVektor n = curve->Extrusion;
    // A rectangle on a tilted plane is passed over without setting Found.
    if (std::fabs(n.x) > kPlainExtrusion || std::fabs(n.y) > kPlainExtrusion) return;
    TPolylineRect rect;
    if (!rect.Analyse(*curve, false) || !rect.IsAxisParallel()) return;
    Found = true;
    TVektor a = rect.FirstCorner(), b = rect.OppositeCorner();
    // A rectangle drawn from below (extrusion 0,0,-1) has its x mirrored.
    a = OcsToWcs(a, n);
    b = OcsToWcs(b, n);
    // A rectangle replaces the box instead of widening it, so it overrides the lines and
    // rectangles visited before it, while lines after it still widen it. Minimum and maximum are
    // taken anew because mirroring swaps left and right.
    Min = Vektor(std::min(a.x, b.x), std::min(a.y, b.y), 0);
    Max = Vektor(std::max(a.x, b.x), std::max(a.y, b.y), 0);
    // The thickness is replaced along with the box, not compared with the earlier one.
    Thickness = std::fabs(std::min<Extended>(0, curve->Thickness));
}

// Judges the unit by the panel's thickness and returns what the reading factor must be multiplied
// by. With factor 1 and a minimum of 3, a thickness of 0.75 is taken as inches and gives kInch.
// With factor kInch, a thickness that would still reach the minimum without the conversion gives 1
// / kInch. Any other factor is kept.
Extended TDxfPanelDimFinderBase::UnitCorrection(Extended factor, Extended minHeight) const {
    if (IsEqual(factor, 1) && Thickness < minHeight) return kInch;
    if (IsEqual(factor, kInch) && Thickness >= minHeight * kInch) return 1 / kInch;
    return 1;
}

Extended TDxfPanelDimFinderBase::Width() const { return R(Max.x - Min.x); }
Extended TDxfPanelDimFinderBase::Height() const { return R(Max.y - Min.y); }

// --- loading -------------------------------------------------------------------------------

TDxfPanelLoaderBase::TDxfPanelLoaderBase() = default;
TDxfPanelLoaderBase::~TDxfPanelLoaderBase() = default;

// The outline is measured before any machining is built, because ToPanel needs Origin and the
// choice of a side needs the panel's size. Only then are the entities visited, with CurrentGroup
// as the place where new items go. Refused content and a missing file end in an EDxfException;
// skipped entities do not stop the load and are told by Summary.
std::unique_ptr<TItemPlatte> TDxfPanelLoaderBase::Load(const std::string& fileName) {
    fileName_ = fileName;
    // Summary must speak of this drawing only, even if the loader is used again.
    skipped_.clear();
    auto platte = std::make_unique<TItemPlatte>(nullptr);
    TDxfFile file;
    const Extended factor = FDxfFactor;
    file.Factor = factor;
    const std::string path = ResolvePath(DefaultExtension(fileName, "DXF"));
    // A missing file is left to LoadFromFile below, which leads to the not-found message.
    if (FileExists(path) && HoldsNoDrawing(path)) {
        // refused for its content as one with no outline is
        const std::string said = FileEmptyText(fileName);
        RefuseFileContent(path, said);
        throw EDxfException(said);
    }
    if (!file.LoadFromFile(fileName)) throw EDxfException(FileNotFoundText(fileName));
    if (DimFinder) {
        DimFinder->Execute(file);
        if (!DimFinder->Found) {
            // refused for its content: no writer writes over it in this session
            const std::string said = FormatStringOr("drawing_%s_no_panel_outline",
                                                    "The drawing %s has no panel outline", {fileName});
            RefuseFileContent(path, said);
            throw EDxfException(said);
        }
        // The thickness compared here was read with factor, so the correction is relative to it.
        const Extended c = DimFinder->UnitCorrection(factor, FDxfMinHeight);
        fileFactor_ = factor;
        if (!IsEqual(c, 1)) {
            // Every length of this drawing is read again in the unit found for it.
            fileFactor_ = factor * c;
            file.Factor = fileFactor_;
            // Reading again scales all entities alike, and the finder must then measure again, or
            // size and origin would stay in the old unit.
            file.LoadFromFile(fileName);
            DimFinder->Execute(file);
        }
        platte->SetSize(DimFinder->Width(), DimFinder->Height(), R(DimFinder->Thickness));
        // The outline's lower left corner becomes the panel's zero point; ToPanel subtracts it
        // from each position.
        Origin = Vektor(R(DimFinder->Min.x), R(DimFinder->Min.y), 0);
    }
    // Both pointers are borrowed; the local unique_ptr keeps ownership until the return.
    Platte = platte.get();
    CurrentGroup = Platte;
    // Runs on an exception too, so no pointer to a destroyed panel remains and CheckInstance
    // refuses visits after the load. Groups of unfinished block references are freed with
    // openGroups_.
    TScopeExit reset([this] {
        Platte = nullptr;
        CurrentGroup = nullptr;
        GroupStack.clear();
        openGroups_.clear();
    });
    Execute(file);
    return platte;
}

std::string TDxfPanelLoaderBase::Summary() const {
    std::string text;
    if (!skipped_.empty()) {
        text = FormatStringOr("dxf_%s_left_out_by_layer", "Entities of %s left out, by layer:",
                              {ExtractFileName(fileName_)});
        // One line per layer with a count for each reason, such as "RT": 3 on no panel side, 1 not
        // a rectangle.
        for (const auto& [layer, reasons] : skipped_) {
            text += "\n  \"" + layer + "\":";
            bool first = true;
            for (const auto& [why, n] : reasons) {
                text += (first ? " " : ", ") + IntToStr(n) + " " + SkipText(why);
                first = false;
            }
        }
    }
    const std::string errors = ErrorSummary();
    if (!errors.empty()) text += (text.empty() ? "" : "\n") + errors;
    return text;
}

void TDxfPanelLoaderBase::Skip(const TDxfItem& entity, TDxfSkip why) {
    // Outline entities have already served to measure the panel, so they are not reported as left
    // out.
    if (DimFinder && DimFinder->IsPanelEntity(GetFile(), entity)) return;
    // Indexing creates a missing layer or reason with the count 0 before it is raised.
    ++skipped_[entity.Layer.str()][why];
}

void TDxfPanelLoaderBase::AddMade(std::unique_ptr<TItemBase> item) {
    // Null is accepted, so callers can hand on a builder's result unchecked; the builder that
    // refused has reported the entity itself.
    if (item) CurrentGroup->AddElement(item.release());
}

bool TDxfPanelLoaderBase::ExtrudedInto(const TDxfItem& entity) {
    // Machining goes into the panel along a negative thickness; 0 passes as well. The refusal is
    // reported here, so callers just return null.
    if (entity.Thickness > 0) {
        Skip(entity, TDxfSkip::PositiveThickness);
        return false;
    }
    return true;
}

void TDxfPanelLoaderBase::CheckInstance() {
    // CurrentGroup is set only while Load runs, so a visit outside it stops here instead of using
    // a null group.
    if (!CurrentGroup) throw EDxfException(std::string(LoaderName()) + ": No Instance!");
}

// This and the next three are the defaults for entity kinds a loader does not handle: they are
// counted as left out. TDxfPanelLoader2, for one, leaves loose lines and arcs to them.
void TDxfPanelLoaderBase::VisitLine(TDxfLine* line) {
    CheckInstance();
    Skip(*line, TDxfSkip::NotMachining);
}

void TDxfPanelLoaderBase::VisitArc(TDxfArc* arc) {
    CheckInstance();
    Skip(*arc, TDxfSkip::NotMachining);
}

void TDxfPanelLoaderBase::VisitCircle(TDxfCircle* circle) {
    CheckInstance();
    Skip(*circle, TDxfSkip::NotMachining);
}

void TDxfPanelLoaderBase::VisitText(TDxfText* text) {
    CheckInstance();
    Skip(*text, TDxfSkip::NotMachining);
}

Extended TDxfPanelLoaderBase::PanelDX() const { return Platte ? Platte->GetPanelDX() : 0; }
Extended TDxfPanelLoaderBase::PanelDY() const { return Platte ? Platte->GetPanelDY() : 0; }
Extended TDxfPanelLoaderBase::PanelDZ() const { return Platte ? Platte->GetPanelDZ() : 0; }

// --- coordinates and sides ------------------------------------------------------------------

TVektor TDxfPanelLoaderBase::ToPanel(const TVektor& p, int32_t side, Extended depth) const {
    // Moves the point to the panel's corner and turns z round, so that depth counts positive
    // downwards. With Origin (10, 20, 0) the point (110, 70, -5) becomes (100, 50, 5).
    TVektor q = Vektor(p.x - Origin.x, p.y - Origin.y, -(p.z - Origin.z));
    // The depth moves the point from its side into the panel: a depth of 8 on side 0 turns z 5
    // into 13, on side 3 it lowers x by 8. An unknown side leaves the point as it is.
    switch (side) {
        case 0: q.z += depth; break;
        case 1: q.x += depth; break;
        case 2: q.y += depth; break;
        case 3: q.x -= depth; break;
        case 4: q.y -= depth; break;
        case 5: q.z -= depth; break;
        default: break;
    }
    return q;
}

int32_t TDxfPanelLoaderBase::SideOfExtrusion(const TVektor& n, bool exact) const {
    // The extrusion points out of the panel, v into it: an extrusion of (0, 0, 1) is side 0, (0,
    // 0, -1) is side 5.
    const TVektor v = Vektor(-n.x, -n.y, -n.z);
    if (IsEqual(v.z, -1)) return 0;
    if (IsEqual(v.z, 1)) return 5;
    // The exact form may find no side; the builders test for a negative result.
    if (exact) return GetDirection(Polar(v.x, v.y));
    // The loose form takes the nearest quarter turn. An extrusion of (-1, 0, 0) makes v point
    // along x, angle 0, side 1; one of (0, -1, 0) gives side 2.
    Extended a = Polar(v.x, v.y);
    if (a < 0) a += Pi2;
    if (a >= Pi2) a -= Pi2;
    const int64_t q = static_cast<int64_t>(std::nearbyint(a * 2 / kPi));  // halves to the even quarter
    // An angle just below a full turn rounds to quarter 4, which the remainder brings back to side
    // 1.
    return static_cast<int32_t>(q % 4) + 1;
}

int32_t TDxfPanelLoaderBase::SideOfPoint(const TVektor& p, const TVektor& n) const {
    const int32_t s = SideOfExtrusion(n, false);
    // The extrusion settles top and bottom; for the edges it only tells that the side is one of 1
    // to 4.
    if (s < 1 || s > 4) return s;
    // The nearest edge wins. On a panel of 800 by 400 the point (790, 200) has the distances 790,
    // 200, 10 and 200, so it lies on side 3. Equal distances keep the lower side number.
    const Extended d[4] = {std::fabs(p.x), std::fabs(p.y), std::fabs(p.x - PanelDX()), std::fabs(p.y - PanelDY())};
    int32_t best = 0;
    for (int32_t i = 1; i < 4; ++i)
        if (d[i] < d[best]) best = i;
    return best + 1;
}

// --- item builders -------------------------------------------------------------------------

std::unique_ptr<TItemBohrung> TDxfPanelLoaderBase::MakeDrilling(TDxfCircle* circle) {
    if (!ExtrudedInto(*circle)) return nullptr;
    const TVektor n = circle->Extrusion;
    auto item = std::make_unique<TItemBohrung>(nullptr);
    item->LoadFromIni("");
    // Taken with depth 0, so the point stays where the circle is drawn; the depth is stored apart.
    const TVektor p = RV(ToPanel(OcsToWcs(circle->Point, n), 0, 0));
    item->SetSide(SideOfPoint(p, n));
    // Only z changes sign, to match the z that ToPanel turns round.
    item->SetDirection(Vektor(n.x, n.y, -n.z));
    item->Pos()->SetRef(p);
    item->Diameter()->SetValue(static_cast<double>(R(2 * circle->Radius)));
    item->Depth()->SetValue(static_cast<double>(R(-circle->Thickness)));
    return item;
}

// Builds only the head of a contour, its side and start point; the callers add the elements.
std::unique_ptr<TItemKontur> TDxfPanelLoaderBase::MakeContour(TDxfItem* entity) {
    if (!ExtrudedInto(*entity)) return nullptr;
    const TVektor n = entity->Extrusion;
    const int32_t side = SideOfExtrusion(n, true);
    if (side < 0) {
        Skip(*entity, TDxfSkip::NoSide);
        return nullptr;
    }
    TVektor point;
    if (auto* curve = dynamic_cast<TDxfCurve*>(entity)) {
        // Tested before vertex 0 is read, which an empty polyline does not have.
        if (curve->VertexCount() == 0) {
            Skip(*entity, TDxfSkip::NotMachining);
            return nullptr;
        }
        // The vertices carry only x and y; the elevation is the z of the whole polyline.
        point = Vektor(curve->Vertex(0).X, curve->Vertex(0).Y, curve->Elevation);
    } else if (auto* p = dynamic_cast<TDxf1Point*>(entity)) {
        point = p->Point;
    }
    auto item = std::make_unique<TItemKontur>(nullptr);
    item->LoadFromIni("");
    item->SetSide(side);
    // The start lies at machining depth already: a thickness of -8 moves it 8 into the panel from
    // its side. MakeLine shifts its ends the same way, so that the pieces meet the start.
    item->Ref()->SetRef(RV(ToPanel(OcsToWcs(point, n), side, R(-entity->Thickness))));
    return item;
}

std::unique_ptr<TItemLine> TDxfPanelLoaderBase::MakeLine(TDxfLine* line) {
    if (!ExtrudedInto(*line)) return nullptr;
    const int32_t side = SideOfExtrusion(line->Extrusion, true);
    if (side < 0) {
        Skip(*line, TDxfSkip::NoSide);
        return nullptr;
    }
    auto item = std::make_unique<TItemLine>(nullptr);
    item->LoadFromIni("");
    item->SetSide(side);
    // DXF gives the ends of a line in world coordinates, so unlike the centre of a circle or arc
    // they need no OcsToWcs.
    item->P0()->SetRef(RV(ToPanel(line->Point, side, -line->Thickness)));
    item->P1()->SetRef(RV(ToPanel(line->Point2, side, -line->Thickness)));
    // On the far faces the coordinate across the face is kept from that face.
    const int axis = side == 3 ? 1 : side == 4 ? 2 : side == 5 ? 3 : 0;
    if (axis) {
        // The item has no parent yet, so the panel's extent along the axis is handed in: PanelDX
        // for side 3, PanelDY for side 4, PanelDZ for side 5.
        const Extended high = axis == 1 ? PanelDX() : axis == 2 ? PanelDY() : PanelDZ();
        item->P0()->Pos(axis)->ChangeRefType(2, 0, high);
        item->P1()->Pos(axis)->ChangeRefType(2, 0, high);
    }
    return item;
}

std::unique_ptr<TItemArc> TDxfPanelLoaderBase::MakeArc(TDxfArc* arc) {
    if (!ExtrudedInto(*arc)) return nullptr;
    const TVektor n = arc->Extrusion;
    const int32_t s = SideOfExtrusion(n, true);
    if (s < 0) {
        Skip(*arc, TDxfSkip::NoSide);
        return nullptr;
    }
    // The arc is turned so that its side lies like side 0, defined there, and turned back at the
    // end. Centre and start must go through the same turn.
    const int32_t a = GetTurnAxis(s);
    const TVektor c = RV(TurnVektor(a, ToPanel(OcsToWcs(arc->Point, n), 0, 0)));
    const TVektor start = RV(TurnVektor(a, ToPanel(OcsToWcs(arc->StartPoint(), n), 0, 0)));
    const Extended d = R(-arc->Thickness);
    auto item = std::make_unique<TItemArc>(nullptr);
    item->LoadFromIni("");
    item->SetSide(0);
    // The sweep goes in as a positive angle in degrees.
    item->SetData1(start, c, RadToDeg(std::fabs(arc->Sweep())), false);
    TArcBase* def = item->ArcDef();
    // The turned centre's z is its distance along the depth, so a thickness of -8 with the centre
    // at 5 gives 13. Both ends get the same depth.
    def->Tiefe0()->SetValue(static_cast<double>(d + c.z));
    def->Tiefe1()->SetValue(static_cast<double>(d + c.z));
    if (s > 0) {
        item->ConvertDeftype(0);
        // Fetched again after the conversion, since the earlier def may no longer be the arc's
        // definition.
        auto* def0 = dynamic_cast<TArcDef0*>(item->ArcDef());
        auto flip = [](TPosRef* pos) {
            // The value is read before the reference type changes, as it belongs to the old
            // reference.
            const double v = pos->GetValue();
            pos->SetRefType(2);
            pos->SetValue(-v);
        };
        if (def0) {
            // These are axes of the turned arc, not of the panel; hence the flips must come before
            // TurnAround.
            const int axis = s == 1 ? 1 : (s == 2 || s == 5) ? 2 : 0;
            if (axis) {
                flip(def0->PStart()->Pos(axis));
                flip(def0->PEnd()->Pos(axis));
            }
            // Depths on the far faces are kept from those faces (on the faces 3 and 4
            // too: measured from the origin they came out a panel length deep).
            if (s >= 3) {
                flip(def0->Tiefe0());
                flip(def0->Tiefe1());
            }
        }
        item->TurnAround(-a);
    }
    return item;
}

std::unique_ptr<TItemNut> TDxfPanelLoaderBase::MakeGroove(TDxfLine* line) {
    if (!ExtrudedInto(*line)) return nullptr;
    const TVektor n = line->Extrusion;
    const Extended d = R(-line->Thickness);
    auto item = std::make_unique<TItemNut>(nullptr);
    item->LoadFromIni("");
    item->SetSide(0);
    item->P0()->SetRef(RV(ToPanel(line->Point, 0, d)));
    item->P1()->SetRef(RV(ToPanel(line->Point2, 0, d)));
    // The slope is the angle between the extrusion and the z axis: n.z of 1 gives 0 degrees, 0.5
    // gives 60. The clamp keeps a value rounded slightly past 1 within the range of ArcCos.
    item->Slope()->SetValue(static_cast<double>(R(RadToDeg(ArcCos(std::clamp<Extended>(n.z, -1, 1))))));
    item->SetSlopeInvert(n.z < 0);
    return item;
}

// --- block references ----------------------------------------------------------------------

void TDxfPanelLoaderBase::BeginInsert() {
    // Block references may nest, so the outer group is stacked and comes back in EndInsert. The
    // new group belongs to openGroups_ and has no parent until then.
    GroupStack.push_back(CurrentGroup);
    openGroups_.push_back(std::make_unique<TItemGruppe>(nullptr));
    CurrentGroup = openGroups_.back().get();
}

void TDxfPanelLoaderBase::EndInsert() {
    // An end without a beginning changes nothing.
    if (openGroups_.empty() || GroupStack.empty()) return;
    std::unique_ptr<TItemGruppe> g = std::move(openGroups_.back());
    openGroups_.pop_back();
    CurrentGroup = GroupStack.back();
    GroupStack.pop_back();
    CheckInstance();
    // A block that yielded no item leaves no group behind; g frees it here.
    if (g->GetIsEmpty()) return;
    // In its place first, so that positions kept from the far faces find the panel.
    TItemGruppe* group = g.get();
    CurrentGroup->AddElement(g.release());
    // The group may be deleted in this call, so group must not be used after it.
    JoinContours(group);
}

// Takes the group's first contour out into the parent and chains the loose elements to it end to
// end. Returns that contour, or the group itself when it has one item at most or no contour.
TItemBase* TDxfPanelLoaderBase::JoinContours(TItemGruppe* g) {
    if (g->Count() <= 1) return g;
    TItemKontur* k = nullptr;
    for (TItemBase* it = g->Items()->First(); it; it = g->Items()->Next(it))
        if ((k = dynamic_cast<TItemKontur*>(it))) break;
    if (!k) return g;
    TItemGruppe* parent = CurrentGroup;
    // DeleteItem only takes the contour out of the list; it lives on and goes to the parent.
    g->Items()->DeleteItem(k);
    parent->AddElement(k);
    // p is the open end of the chain, at first the contour's start point.
    TVektor p = k->GetRefPoint(k->Ref());
    for (;;) {
        TItemKonturElement* found = nullptr;
        bool reverse = false;
        // The first pass wants the points equal on all three axes; only if no element fits does
        // the second compare them by EqualP for the contour's side. Within a pass, an element that
        // starts at p goes before one that ends there.
        for (int pass = 0; pass < 2 && !found; ++pass) {
            auto same = [&](const TVektor& q) { return pass == 0 ? AtPoint(q, p) : EqualP(k->Side, q, p, kJoinEps); };
            for (TItemBase* it = g->Items()->First(); it && !found; it = g->Items()->Next(it)) {
                auto* e = dynamic_cast<TItemKonturElement*>(it);
                if (e && same(e->GetRefPoint(e->GetPStart()))) found = e;
            }
            for (TItemBase* it = g->Items()->First(); it && !found; it = g->Items()->Next(it)) {
                auto* e = dynamic_cast<TItemKonturElement*>(it);
                if (e && same(e->GetRefPoint(e->GetPEnd()))) {
                    found = e;
                    reverse = true;
                }
            }
        }
        if (!found) break;
        // Turned before it is added, so that its end is the new open end. With p at (0, 0), an
        // element from (50, 0) to (0, 0) is swapped and p moves to (50, 0).
        if (reverse) found->Swap();
        // Each round takes one element out of the group, so the search comes to an end even on a
        // closed outline.
        g->Items()->DeleteItem(found);
        k->AddElement(found);
        p = found->GetRefPoint(found->GetPEnd());
    }
    // What did not chain is handed over before the group goes.
    k->TakeElements(g, {}, {});
    // The parent must let go of the group before it is deleted, or it would keep a dangling
    // pointer.
    parent->DeleteElement(g);
    delete g;
    return k;
}

}  // namespace kv::dxf

namespace kv {

namespace {
template <class TLoader>
TPanelReader DxfReader() {
    // Each file gets a loader of its own. Exceptions from Load pass to the caller, so the summary
    // is shown only for a drawing that was loaded.
    return [](const std::string& fileName) {
        TLoader loader;
        std::unique_ptr<TItemPlatte> platte = loader.Load(fileName);
        const std::string summary = loader.Summary();
        if (!summary.empty() && ShowMessageHook) ShowMessageHook(summary);
        return platte;
    };
}
}  // namespace

void RegisterDxfImport() {
    SetDxfPanelLoader(0, DxfReader<dxf::TDxfPanelLoader1>());
    SetDxfPanelLoader(1, DxfReader<dxf::TDxfPanelLoader2>());
}

}  // namespace kv
