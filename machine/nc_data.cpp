// Drilling, text, cup and probe operations.
#include "machine/nc_data.h"

#include <algorithm>
#include <cmath>

#include "machine/cfgtypes.h"
#include "machine/machx.h"
#include "machine/tolerances.h"

namespace kv {

// ---------------------------------------------------------------- TNC_VB

TNC_VB::TNC_VB() {
    Kind = kKindVertical;
    Discard = 0;
}

void TNC_VB::Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, Extended diameter, Extended depth) {
    TNC_Obj::Init(position, feedCode, toolNumber, depth);
    Diameter = diameter;
}

// The copy may run into a plainer operation type. The cast then gives null, so Cycle is copied
// only when the target is a vertical drilling too.
void TNC_VB::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_VB*>(dest)) d->Cycle = Cycle;
}

// The box spans the drill axis from Position to Position shifted by EndDepth in Z. MinPoint and
// MaxPoint sort the two ends, so the sign of the depth does not matter. The drill's radius is not
// included.
void TNC_VB::Prepare(TRefList&) {
    const TVektor bottom = AddVektor(Position, TVektor{0, 0, EndDepth});
    ExtentMin = MinPoint(Position, bottom);
    ExtentMax = MaxPoint(Position, bottom);
}

// The score is a penalty added to what the caller passes in: kind 0 leaves it unchanged, kind 1
// raises it by 1, and other kinds are rejected.
bool TNC_VB::MatchToolType(int32_t toolKind, int32_t& score) {
    if (toolKind == 0) return true;
    if (toolKind == 1) {  // a cutter drills too, behind a drill
        score += 1;
        return true;
    }
    return false;
}

// Equal within the NC tolerance, the tolerance itself included.
bool TNC_VB::MatchDiameter(TMachine& machine, int32_t&) {
    return std::fabs(machine.Tools().Tool().Diameter - Diameter) <= NcEps;
}

void TNC_VB::WriteTo(TMachine& machine) { AsMachX(machine).WriteVerticalDrilling(*this); }

// ---------------------------------------------------------------- TNC_DB

void TNC_DB::Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, int32_t feed2, Extended diameter,
                  Extended depth) {
    TNC_VB::Init(position, feedCode, toolNumber, diameter, depth);
    Feed2 = feed2;
}

void TNC_DB::AssignTo(TPersistent* dest) {
    TNC_VB::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_DB*>(dest)) d->Feed2 = Feed2;
}

void TNC_DB::WriteTo(TMachine& machine) { AsMachX(machine).WriteThroughDrilling(*this); }

// On face 0 the depth comes from the panel's current face offset, not from EndDepth: an offset of
// 19 with a start point at Z 2 gives 17. Other faces keep the depth set by Init.
Extended TNC_DB::ThroughDepth(const TMachine& machine) const {
    return Face == 0 ? machine.Panel().FaceOffset(0) - StartPoint.z : EndDepth;
}

// ---------------------------------------------------------------- TNC_HB

TNC_HB::TNC_HB() { Kind = kKindHorizontal; }

void TNC_HB::Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, int32_t feed2,
                  Extended drillDepth, Extended slope, Extended angleGrad, Extended diameter, Extended centreZ) {
    // The vertical drilling's depth slot receives the Z of the hole centre here. The length of the
    // hole is therefore kept apart in DrillDepth, and code that needs the length must not read
    // EndDepth.
    TNC_VB::Init(position, feedCode, toolNumber, diameter, centreZ);
    Angle = angleGrad * GradPi;
    Slope = slope;
    DrillDepth = drillDepth;
    Feed2 = feed2;
}

void TNC_HB::AssignTo(TPersistent* dest) {
    TNC_VB::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_HB*>(dest)) {
        d->Angle = Angle;
        d->DrillDepth = DrillDepth;
        d->Feed2 = Feed2;
        d->Slope = Slope;
    }
}

// Replaces the vertical box, because EndDepth is no drilling length here. The far end lies
// DrillDepth away from Position in the direction of Angle, which is in radians.
void TNC_HB::Prepare(TRefList&) {
    const TVektor end = AddVektor(Position, Polar2Kart(DrillDepth, Angle));
    ExtentMin = MinPoint(Position, end);
    ExtentMax = MaxPoint(Position, end);
}

// Angle is turned back into degrees to compare it with the face's own direction. Whichever branch
// accepts the tool, its tilt must also equal Slope within the angle tolerance.
bool TNC_HB::MatchDirection(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    bool ok;
    if (std::fabs(Angle * PiGrad - GradFromDirection(Face)) <= kAngleEps)
        ok = TNC_Obj::MatchDirection(machine, score);  // square to its face
    else
        ok = t.Direction < 0;  // turned: only a turnable tool
    return ok && std::fabs(t.Neigung - Slope) <= kAngleEps;
}

bool TNC_HB::MatchLength(TMachine& machine, int32_t&) {
    return DrillDepth <= machine.Tools().Tool().UseLength + kLengthEps;
}

// On a panel larger than the range minimums horizontal drillings sort with the
// vertical ones.
int32_t TNC_HB::SortKey(TMachine& machine) {
    const TMaschDef* def = machine.Def();
    // Both dimensions must exceed their minimum; one large side is not enough. Without a machine
    // definition the panel counts as not large and the drilling keeps its own kind.
    const bool large = def && machine.Panel().PanelSize().x > def->MinX && machine.Panel().PanelSize().y > def->MinY;
    return SortKeyOfKind(machine, large ? kKindVertical : Kind);
}

void TNC_HB::WriteTo(TMachine& machine) { AsMachX(machine).WriteHorizontalDrilling(*this); }

// ---------------------------------------------------------------- TNC_Txt

TNC_Txt::TNC_Txt() {
    Kind = kKindText;
    Discard = 0;
}

// Delegates to the default constructor so that Kind and Discard are set here as well.
TNC_Txt::TNC_Txt(const TVektor& position, int32_t toolNumber, const std::vector<std::string>& lines) : TNC_Txt() {
    ToolNumber = toolNumber;
    Position = position;
    Lines = lines;
}

void TNC_Txt::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_Txt*>(dest)) d->Lines = Lines;
}

const std::string& TNC_Txt::Line(int i) const {
    // Lines are counted from 1 while the vector starts at 0, so the check comes before the
    // subtraction: Line(1) reads Lines[0].
    RangeCheck(i, 1, LineCount());
    return Lines[i - 1];
}

// Without a tool number the text needs no tool: one position at place 1.
void TNC_Txt::CollectToolPositions(TMachine* machine) {
    if (ToolNumber != 0) {
        TNC_Obj::CollectToolPositions(machine);
        return;
    }
    // The failure code of an earlier search is cleared first. With no machine, or when the search
    // cannot begin, no position is added.
    FailureCode = 0;
    if (!machine || !BeginToolSearch(*machine)) return;
    TToolPos* p = NewToolPos(1, 1, Position, Position, 0, 0);
    p->Score = 0;
    AddToolPos(p);
}

// Without a tool number neither a tool nor a face is selected, so the lines are written in
// whatever state the preceding operation left.
void TNC_Txt::WriteTo(TMachine& machine) {
    TMachX& x = AsMachX(machine);
    if (ToolNumber != 0) {
        machine.SelectTool(ToolPlace(), Face);
        x.SetCurrentFace(Face);
    }
    x.WriteDinLines(*this);
}

// Without a tool number the text leaves the pre-selection to what follows.
void TNC_Txt::PreselectOn(TMachine& machine) {
    if (ToolNumber != 0)
        TNC_Obj::PreselectOn(machine);
    else
        PreselectNext(machine);
}

// The number is tested first, so a text without a tool lets the next change pass whatever the
// place is.
bool TNC_Txt::PassesNextChange(int place, const TPlaceSet& placeSet) const {
    return ToolNumber == 0 || TNC_Obj::PassesNextChange(place, placeSet);
}

// ---------------------------------------------------------------- TNC_Sauger

TNC_Sauger::TNC_Sauger() {
    Kind = kKindProbe;
    Discard = 0;
}

// A cup has no tool of its own to announce, so the request goes on to the following operation.
void TNC_Sauger::PreselectOn(TMachine& machine) { PreselectNext(machine); }

void TNC_Sauger::WriteTo(TMachine& machine) { AsMachX(machine).WriteCup(*this); }

// The cup point is recorded in addition to the normal output, after the base class has done its
// part.
void TNC_Sauger::DoWrite(TMachine& machine) {
    TNC_Obj::DoWrite(machine);
    machine.WriteCupPoint(StartPoint);
}

// ---------------------------------------------------------------- TNC_Tast

TNC_Tast::TNC_Tast() {
    // Probes share this kind with the cups, so code that must tell them apart needs the class, not
    // Kind.
    Kind = kKindProbe;
    Discard = 0;
}

void TNC_Tast::WriteTo(TMachine& machine) { AsMachX(machine).WriteProbe(*this); }

}  // namespace kv
