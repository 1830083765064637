// The machine's current tool.
#include "machine/machtools.h"

#include <algorithm>
#include <cmath>

#include "foundation/ncglobal.h"
#include "machine/maschine.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// A diameter below this is no diameter: the speed is then the tool's highest.
constexpr Extended kNoDiameter = 0.001L;
// Cutting speeds and feeds are in m/min, lengths in mm; feeds are given in percent.
constexpr Extended kMmPerM = 1000.0L;
constexpr Extended kMPerMm = 0.001L;
constexpr Extended kPerPercent = 0.01L;

}  // namespace

// ---------------------------------------------------------------- tools

void TMachineTools::Select(int place) {
    if (TMaschDef* def = machine_.Def())
        def->GetToolPlaceData(place, tool_);
    else {
        tool_ = TToolPlaceRec{};
        tool_.PlaceNr = place;
    }
    toolExtent_ = TVektor{tool_.Raeumbreite, tool_.Raeumbreite, tool_.Overlap};
    UpdateToolOffset();
}

void TMachineTools::Restore(const TToolPlaceRec& rec) {
    tool_ = rec;
    UpdateToolOffset();
}

// Builds the vector from two parts: h, which stays fixed, and v, which the C rotation and the tilt
// turn.
void TMachineTools::UpdateToolOffset() {
    const TToolPlaceRec& t = tool_;
    TVektor d = SubVektor(t.Position, t.HeadPosition);
    TVektor v = AddVektor(t.Correction, d);
    TVektor h = t.HeadPosition;
    // The whole z share moves to h: head z 100, position z 40 and correction z 2 make v.z -58 and
    // h.z 42. Zeroing v.z keeps this share out of the tilt below.
    h.z += v.z;
    v.z = 0;
    const Extended c = t.OffsetC * GradPi;
    // Type 2 reaches out by half its diameter, is turned by the C offset in any case and then gets
    // its length straight down: diameter 300 and length 120 mean 150 out and 120 below. Other
    // types reach out by their length and turn only with UseCAxis.
    if (t.Tooltype == 2) {
        v = AddVektor(v, MultVektor(t.Diameter / 2, VektorFromDirection(std::abs(t.Direction))));
        v = RotVektor(c, v);
        v.z -= t.Length;
    } else {
        v = AddVektor(v, MultVektor(t.Length, VektorFromDirection(std::abs(t.Direction))));
        if (t.UseCAxis) v = RotVektor(c, v);
    }
    const Extended a = ATan(v.y, v.x);
    // Turning by -a lays the horizontal part of v on the x axis, where Neigung tilts it; turning
    // back by a restores its heading.
    v = RotVektor(a, DrehVektor3D(2, t.Neigung * GradPi, RotVektor(-a, v)));
    toolOffset_ = AddVektor(v, h);
}

int32_t TMachineTools::GetToolId(int place) const {
    TMaschDef* const def = machine_.Def();
    if (machine_.ToolIdMode == 1) return GetToolIdAlt(place);
    if (place <= 0 || !def) return 0;
    TPlaceDef* p = def->PlaceByNr(place);
    return p ? p->GetToolPlaceNr() : 0;
}

int32_t TMachineTools::GetToolIdAlt(int place) const {
    TMaschDef* const def = machine_.Def();
    if (place <= 0 || !def) return 0;
    TPlaceDef* p = def->PlaceByNr(place);
    if (!p) return 0;
    const int32_t alt = p->Tool() ? p->Tool()->Identifier : 0;
    return alt != 0 ? alt : p->GetToolPlaceNr();
}

int32_t TMachineTools::PlaceHeadNumber(int place) const {
    TMaschDef* const def = machine_.Def();
    if (place <= 0 || !def) return 0;
    TPlaceDef* p = def->PlaceByNr(place);
    return p ? p->HeadNr : 0;
}

// The outputs are zeroed first and filled only after both range checks. The result is true only
// for a tool id other than 0.
bool TMachineTools::GetPlaceNumbers(int place, int32_t& head, int32_t& tool) const {
    TMaschDef* const def = machine_.Def();
    head = tool = 0;
    if (place == 0 || !def) return false;
    int32_t h = PlaceHeadNumber(place);
    int32_t t = GetToolId(place);
    // both travel as 16-bit words, signed or not
    RangeCheck(h, -32768, 65535);
    RangeCheck(t, -32768, 65535);
    head = h;
    tool = t;
    return tool != 0;
}

// Compares head and tool number with each place in turn, and the first match wins. Unlike the
// lookups by id below, it throws when nothing fits or there is no definition.
void TMachineTools::ToolByNumbers(int32_t first, int32_t second, TToolPlaceRec& rec) const {
    TMaschDef* const def = machine_.Def();
    if (def) {
        for (int i = 1; i <= def->PlaceCount(); ++i) {
            TPlaceDef* p = def->PlaceByNr(i);
            int32_t headNr = def->HeadByNr(p->HeadNr)->GetToolPlaceNr();
            // A head without a positive tool-place number goes by its head number.
            if (headNr <= 0) headNr = p->HeadNr;
            if (first == headNr && second == GetToolId(i)) {
                def->GetToolPlaceData(i, rec);
                return;
            }
        }
    }
    throw ENcError(Format("tool nr T%d T%d not found", {first, second}));
}

// The lowest place with the id wins. With no match rec is an empty record and nothing is thrown,
// so the caller has to look at its contents.
void TMachineTools::ToolById(int32_t tool, TToolPlaceRec& rec) const {
    TMaschDef* const def = machine_.Def();
    rec = TToolPlaceRec{};
    if (!def) return;
    for (int i = 1; i <= def->PlaceCount(); ++i)
        if (GetToolId(i) == tool) {
            def->GetToolPlaceData(i, rec);
            return;
        }
}

void TMachineTools::ToolByIdEdge(int32_t tool, int32_t edge, TToolPlaceRec& rec) const {
    TMaschDef* const def = machine_.Def();
    rec = TToolPlaceRec{};
    if (!def) return;
    for (int i = 1; i <= def->PlaceCount(); ++i)
        if (GetToolId(i) == tool && def->PlaceByNr(i)->ToolEdgeNr == edge) {
            def->GetToolPlaceData(i, rec);
            return;
        }
}

// The last number is followed by a comma too: places 3 and 7 give "3,7,".
std::string TMachineTools::ToolPlacesText(int32_t tool) const {
    TMaschDef* const def = machine_.Def();
    std::string s;
    if (!def) return s;
    for (int i = 1; i <= def->PlaceCount(); ++i)
        if (GetToolId(i) == tool) s += std::to_string(i) + ",";
    return s;
}

std::string TMachineTools::ToolListText(int32_t head, const TPlaceSet& places) const {
    TMaschDef* const def = machine_.Def();
    std::string s;
    int n = 0;
    if (!def) return s;
    for (int i = 1; i <= std::min(def->PlaceCount(), kMaxPlaces); ++i) {
        if (!places.test(i) || PlaceHeadNumber(i) != head) continue;
        if (n >= machine_.MaxToolsPerStep) break;
        if (n > 0) s += ",";
        s += std::to_string(GetToolId(i));
        ++n;
    }
    return s;
}

bool TMachineTools::IsToolFace(int face) const { return face == FaceFromDirection(tool_.Direction); }

bool TMachineTools::CarrierOnHeadChain(int carrier) const {
    TMaschDef* const def = machine_.Def();
    if (carrier == 0) return true;
    if (!def || carrier < 0 || carrier > def->NumToolCarrier) return false;
    int32_t head = def->GetToolCarrier(carrier).HeadNr;
    THeadDef* h = def->HeadByNr(tool_.HeadNr);
    // Climbs from the current tool's head through its parents: a tool on head 5, whose parent is
    // head 2, is found for a carrier on head 2. The depth limit ends the walk if heads refer to
    // each other in a circle.
    for (int depth = 0; h && depth < kMaxChainDepth; ++depth) {
        if (h->Number() == head) return true;
        if (h->HeadNr == 0) break;
        h = h->ParentHead();
    }
    return false;
}

void TMachineTools::SetToolChange(int place, int carrier, int32_t nextHead, int32_t nextTool, const TPlaceSet& places) {
    nextPlace_ = place;
    nextHead_ = nextHead;
    nextTool_ = nextTool;
}

bool TMachineTools::SetToolByPlace(int place, int carrier, const TPlaceSet& places) {
    int32_t head, tool;
    // On failure the pending change set earlier stays as it was.
    if (!GetPlaceNumbers(place, head, tool)) return false;
    SetToolChange(place, carrier, head, tool, places);
    return true;
}

void TMachineTools::SetNextTool(int place) {
    nextToolPlace_ = place;
    const int32_t id = GetToolId(place);
    nextToolId_ = id;
    nextToolComment_ = id != 0 ? "/ Next: T" + std::to_string(id) : std::string();
}

// ---------------------------------------------------------------- speeds and feeds

Extended TMachineTools::SpindleSpeed() const {
    // A fixed speed comes first, then MaxSpeed for a tool without diameter, else the cutting speed
    // over the circumference: 60 m/min at diameter 10 gives 60000 / 31.416, rounded to 1910.
    const TToolPlaceRec& t = tool_;
    Extended n;
    if (t.Speed > 0)
        n = t.Speed;
    else if (std::fabs(t.Diameter) < kNoDiameter)
        n = t.MaxSpeed;
    else
        n = static_cast<Extended>(Round(t.Schnittspeed * kMmPerM / (t.Diameter * kPi)));
    // The limits hold for a fixed speed too. The upper one is applied last and so wins if they
    // contradict; a MaxSpeed of 0 means no upper limit.
    if (n < t.MinSpeed) n = t.MinSpeed;
    if (t.MaxSpeed > 0 && n > t.MaxSpeed) n = t.MaxSpeed;
    return n;
}

Extended TMachineTools::FeedRate(Extended speed, Extended percent) const {
    const TToolPlaceRec& t = tool_;
    Extended f = std::fabs(percent) * kPerPercent;
    // A negative percent asks for the plunge feed just as Plunge does, and that feed returns
    // before the limits below. Without a Feed_Z the normal feed is used with the percent's
    // absolute value.
    if ((Plunge || percent < 0) && t.Feed_Z > 0) return f * t.Feed_Z;
    // Without a fixed feed it follows from the speed: 18000 rpm, 100 percent, 2 Schneiden and a
    // ZahnFeed of 0.5 give 18000 * 2 * 0.001 * 0.5 = 18 m/min.
    if (t.Feed > 0)
        f = f * t.Feed;
    else
        f = speed * f * t.Schneiden * kMPerMm * t.ZahnFeed;
    if (f < t.MinFeed) f = t.MinFeed;
    if (t.MaxFeed > 0 && f > t.MaxFeed) f = t.MaxFeed;
    return f;
}

// The limits are stored in m/min like every feed of the tool file; converted
// here once so that a feed in mm/min is clamped to the same limits as FeedRate.
Extended TMachineTools::ClampFeed(Extended feed) const {
    const Extended lo = tool_.MinFeed * kMmPerM;
    const Extended hi = tool_.MaxFeed * kMmPerM;
    if (feed < lo) feed = lo;
    if (tool_.MaxFeed > 0 && feed > hi) feed = hi;
    return feed;
}

// A base of 6000 at 50 percent gives 3000, which a MaxFeed of 2.5 m/min cuts to 2500.
int32_t TMachineTools::ScaledFeed(Extended percent, Extended base) const {
    return RoundToInt32(ClampFeed(base * percent * kPerPercent));
}

// ---------------------------------------------------------------- carriers

void TMachineTools::SetCarrier(int carrier) {
    if (carrier == carrier_) return;
    carrier_ = carrier;
    SetCarrierState(carrier);
}

void TMachineTools::SetCarrierState(int carrier) {
    TMaschDef* const def = machine_.Def();
    if (def) {
        // The carrier has to be active before the place is read, because the positions in the
        // record change with it.
        def->SetActiveCarrier(carrier);
        def->GetToolPlaceData(tool_.PlaceNr, tool_);
    }
    UpdateToolOffset();
}

int TMachineTools::DefaultCarrier() const { return machine_.Def() ? machine_.Def()->ToolCarrierDef : 0; }

void TMachineTools::AssignTo(TMachineTools& d) const {
    d.tool_ = tool_;
    d.toolOffset_ = toolOffset_;
    d.toolExtent_ = toolExtent_;
}

}  // namespace kv
