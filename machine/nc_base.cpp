// The NC workpiece program: geometry base, operations, tool positions and the
// tool search; the program container with its checks and emission.
#include "machine/nc_base.h"

#include <algorithm>
#include <cmath>

#include "machine/cfgtypes.h"
#include "machine/machx.h"
#include "machine/multitool.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// Carries the operations of a workpiece program from geometry through the tool search to the
// emitted machine text. Each operation tries the tool places of the machine and keeps the usable
// ones as positions sorted by score; one of them becomes its chosen position, and operations
// drilled in one step are merged under the one with the lowest place. Emit then walks the
// operations in list order, announces the next tool, changes and writes, and takes back the output
// of an operation that fails on its data. The search and the emission both work through the
// machine's currently selected tool and carrier, so selection has to come before each test or
// write.
int32_t Checked32(int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) throw EOverflow("Integer overflow");
    return static_cast<int32_t>(v);
}

// Operations and the machine's range checks count z in opposite directions; points pass through
// here on the way to a check.
TVektor NegZ(TVektor v) {
    v.z = -v.z;
    return v;
}

// The bounds are tested first, so a negative or too large number is simply not a member.
bool InSet(const TPlaceSet& set, int64_t n) { return n >= 0 && n < static_cast<int64_t>(set.size()) && set.test(n); }

// Errors that bad data of one operation or of the machine raise while it is
// written (consistency checks are not among them).
bool IsDataError(const Exception& e) {
    // Decides in Emit whether one operation is left out or the whole emission is aborted.
    return dynamic_cast<const ENcError*>(&e) || dynamic_cast<const ERangeError*>(&e) ||
           dynamic_cast<const EMathError*>(&e) || dynamic_cast<const EConvertError*>(&e) ||
           dynamic_cast<const EListError*>(&e);
}

Extended CarrierZ(const TMachine& machine, int carrier) {
    return machine.Def() ? machine.Def()->GetToolCarrier(carrier).Offset.z : 0;
}

}  // namespace

// Codes 1 to 9 stand for tens of percent and others are the percentage itself: 3 gives 30, 75
// gives 75, and both 1 and 10 give 10. Code 0 means the full feed.
Extended FeedPercentOfCode(int32_t feedCode) {
    if (feedCode == 0) return 100;
    if (feedCode >= 1 && feedCode <= 9) return 10.0L * feedCode;
    return feedCode;
}

// ---------------------------------------------------------------- TGeoElement

TGeoElement::TGeoElement() = default;

// Copies the geometry only; the target's place in its own list is not touched.
void TGeoElement::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TGeoElement*>(dest);
    if (!d) {
        TRefNode::AssignTo(dest);
        return;
    }
    d->RotAngle = RotAngle;
    d->RotAxis = RotAxis;
    d->WorkpieceIndex = WorkpieceIndex;
    d->StartDepth = StartDepth;
    d->EndDepth = EndDepth;
    d->StartDepthPoint = StartDepthPoint;
    d->EndDepthPoint = EndDepthPoint;
    d->ItemNumber = ItemNumber;
    d->TurnAxis = TurnAxis;
    d->Face = Face;
    d->AxisVektor = AxisVektor;
    d->StartPoint = StartPoint;
    d->EndPoint = EndPoint;
    d->SavedStart = SavedStart;
    d->SavedEnd = SavedEnd;
    d->PassCount = PassCount;
    d->PassDepth = PassDepth;
    d->PassStartDepth = PassStartDepth;
}

// The saved points are swapped too, so that the copy made by SaveOrg keeps running in the same
// direction as the element.
void TGeoElement::Reverse() {
    SwapVektor(StartPoint, EndPoint);
    SwapVektor(StartDepthPoint, EndDepthPoint);
    SwapVektor(SavedStart, SavedEnd);
}

void TGeoElement::SaveOrg() {
    SavedStart = StartPoint;
    SavedEnd = EndPoint;
}

// Face has to be set before the depth points are computed, because they are measured from that
// face.
void TGeoElement::SetSide(int32_t face) {
    Face = face;
    TurnAxis = GetTurnAxis(face);
    UpdateDepthPoints();
}

void TGeoElement::MoveAlongAxis(int32_t axis, Extended distance) { MoveDelta(GetAxisVektor(axis, distance)); }

// The depth points are shifted with the rest instead of being recomputed; the depths are distances
// from the face and do not change.
void TGeoElement::MoveDelta(const TVektor& d) {
    StartPoint = AddVektor(StartPoint, d);
    EndPoint = AddVektor(EndPoint, d);
    StartDepthPoint = AddVektor(StartDepthPoint, d);
    EndDepthPoint = AddVektor(EndDepthPoint, d);
    SavedStart = AddVektor(SavedStart, d);
    SavedEnd = AddVektor(SavedEnd, d);
}

// Deepens both ends by the same amount: depths 2 and 5 with a value of 3 become 5 and 8. The depth
// points are derived from the depths and must follow.
void TGeoElement::AddDepth(Extended value) {
    StartDepth += value;
    EndDepth += value;
    UpdateDepthPoints();
}

TVektor TGeoElement::RotatePoint(const TVektor& p) const { return DrehVektor(GetRotAngle(), p, GetRotAxis()); }
// Undoes RotatePoint by turning through the negative angle about the same axis.
TVektor TGeoElement::UnrotatePoint(const TVektor& p) const { return DrehVektor(-GetRotAngle(), p, GetRotAxis()); }

bool TGeoElement::SameWorkpiece(const TGeoElement* other) const {
    return other != nullptr && other->WorkpieceIndex == WorkpieceIndex;
}

// Moves the start's depth point only; the end keeps its own depth, so an element can slope.
void TGeoElement::SetStartDepth(Extended d) {
    StartDepth = d;
    StartDepthPoint = SideAddDepth(Face, StartPoint, StartDepth);
}

void TGeoElement::SetEndDepth(Extended d) {
    EndDepth = d;
    EndDepthPoint = SideAddDepth(Face, EndPoint, EndDepth);
}

void TGeoElement::UpdateDepthPoints() {
    StartDepthPoint = SideAddDepth(Face, StartPoint, StartDepth);
    EndDepthPoint = SideAddDepth(Face, EndPoint, EndDepth);
}

// ---------------------------------------------------------------- TToolPos

TToolPos::~TToolPos() {
    // The proxy and the operation hold plain pointers to this position. They are cleared only if
    // they still point here, since another position may have taken the role meanwhile.
    if (Proxy && Proxy->Representative == this) Proxy->Representative = nullptr;
    if (Op && Op->Chosen == this) Op->Chosen = nullptr;
}

// Op and Proxy are copied as pointers, so the copy refers to the same operation without becoming
// its chosen position. The companions are not copied.
void TToolPos::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TToolPos*>(dest);
    if (!d) {
        TRefNode::AssignTo(dest);
        return;
    }
    d->Place = Place;
    d->Entry = Entry;
    d->Exit = Exit;
    d->Depth = Depth;
    d->Op = Op;
    d->Carrier = Carrier;
    d->Score = Score;
    d->Key = Key;
    d->FeedCode = FeedCode;
    d->PlaceSet = PlaceSet;
    d->Proxy = Proxy;
    d->Used = Used;
    d->Head = Head;
    d->ReachCarrier = ReachCarrier;
}

// A multi-spindle step: the operation whose chosen place is lowest carries the
// step and keeps the others in its merged list.
void TToolPos::Merge(TNC_Obj*& current) {
    // The step has no carrying position yet, so this position becomes the choice of the current
    // operation. Without a current operation nothing happens.
    if (!current || !current->Chosen) {
        if (current) current->ChooseToolPos(this);
        return;
    }
    // The current place is lower or equal and keeps the step; it only takes over this position's
    // places and its operation.
    if (current->Chosen->Place <= Place) {
        current->SetPlaceSet(current->PlaceSet() | PlaceSet);
        if (Op && Op != current) {
            // The operation leaves its present list before it joins the merged one, because a node
            // can be linked into one list at a time.
            Op->RemoveIt();
            current->Merged.Append(Op);
        }
        return;
    }
    // From here this position has the lower place and takes over. With current at place 5 and this
    // one at 3, the set becomes 3 and 5, and this position's operation carries the step.
    PlaceSet |= current->PlaceSet();
    TNC_Obj* old = current;
    if (Op && Op != old) {
        // Moves everything the old carrier had collected, so that merged operations stay one flat
        // list and do not nest. Taking the head each time is needed because Remove changes the
        // list under the loop.
        while (TRefNode* m = old->Merged.Head()) {
            old->Merged.Remove(m);
            Op->Merged.Append(m);
        }
        old->RemoveIt();
        Op->Merged.Append(old);
        // current is a reference: the caller goes on with the new carrier.
        current = Op;
    }
    current->ChooseToolPos(this);
}

// ---------------------------------------------------------------- TToolPosProxy

TToolPosProxy::TToolPosProxy(TToolPos* position) { Add(position); }

// The proxy does not own its positions; it only withdraws its claim on the representative.
TToolPosProxy::~TToolPosProxy() {
    if (Representative && Representative->Proxy == this) Representative->Proxy = nullptr;
}

// Collects places and lets the lowest one represent them: adding 7, 4 and 9 leaves 4 as
// representative and all three in the set.
void TToolPosProxy::Add(TToolPos* position) {
    if (!position) return;
    if (!Representative) {
        Representative = position;
        Places.reset();
    } else if (position->Place < Representative->Place) {
        Representative = position;
    }
    if (InSet(Places, position->Place)) return;
    // A place beyond the size of the set is not recorded, although its position can still become
    // the representative.
    if (position->Place < Places.size()) Places.set(position->Place);
}

// Claims or releases the representative. A position can be claimed by one proxy at a time, so
// claiming a taken one, or releasing one held by another proxy, raises an assertion. Setting the
// present state again changes nothing.
void TToolPosProxy::SetActive(bool active) {
    if (active != Active && Representative) {
        if (active) {
            if (Representative->Proxy != nullptr) RaiseAssertion(__FILE__, __LINE__, "Proxy-Error: not nil");
            Representative->Proxy = this;
        } else {
            if (Representative->Proxy != this) RaiseAssertion(__FILE__, __LINE__, "Proxy-Error: not self");
            Representative->Proxy = nullptr;
        }
    }
    Active = active;
}

// The chosen position receives the places of the whole group, replacing its own set, so that one
// choice stands for all spindles of the step.
void TToolPosProxy::Apply() {
    if (!Representative || !Representative->Op) return;
    Representative->Op->ChooseToolPos(Representative);
    Representative->PlaceSet = Places;
}

// ---------------------------------------------------------------- TNC_Obj

TNC_Obj::TNC_Obj() = default;

TNC_Obj::~TNC_Obj() {
    // Dropped first, since it may point to a position that the next line removes.
    Chosen = nullptr;
    ToolPositions.Clear();
    Merged.Clear();
}

// The tool positions, the choice and the merged operations are not copied; a copy needs a tool
// search of its own.
void TNC_Obj::AssignTo(TPersistent* dest) {
    TGeoElement::AssignTo(dest);
    auto* d = dynamic_cast<TNC_Obj*>(dest);
    if (!d) return;
    d->Rotation = Rotation;
    d->Key = Key;
    d->Level = Level;
    d->ItemRef = ItemRef;
    d->ItemSubIndex = ItemSubIndex;
    d->ExtentMin = ExtentMin;
    d->ExtentMax = ExtentMax;
    d->Position = Position;
    d->Diameter = Diameter;
    d->Area = Area;
    d->Through = Through;
    d->Discard = Discard;
    d->Priority = Priority;
    d->SubOrder = SubOrder;
    d->Kind = Kind;
    d->FeedCode = FeedCode;
    d->ToolNumber = ToolNumber;
    d->FailureCode = FailureCode;
}

// The extents and the position have to travel with the geometry, because the reach tests combine
// them with the start and end points.
void TNC_Obj::MoveDelta(const TVektor& d) {
    TGeoElement::MoveDelta(d);
    ExtentMin = AddVektor(ExtentMin, d);
    ExtentMax = AddVektor(ExtentMax, d);
    Position = AddVektor(Position, d);
}

void TNC_Obj::PreselectTool(TMachine& machine) {
    if (ToolPlace() > 0) machine.SelectTool(ToolPlace(), Face);
}

// Collapses all points and extents to a single point, as for a drilling. The depth points use the
// current Face, so a later change of side must go through SetSide.
void TNC_Obj::Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, Extended depth) {
    Position = StartPoint = EndPoint = ExtentMin = ExtentMax = position;
    StartDepth = EndDepth = depth;
    FeedCode = feedCode;
    ToolNumber = toolNumber;
    UpdateDepthPoints();
}

// Packs the ranks into one decimal number, most significant first. Level 1, Priority 2, SubOrder 3
// and a kind priority of 4 give 10002, then 100023, then 1000234. SubOrder has a single digit, so
// 10 or more carries into Priority. Each step is checked and throws instead of wrapping: Level
// 2148 alone is already too large.
int32_t TNC_Obj::SortKeyOfKind(TMachine& machine, int32_t kind) const {
    int64_t k = Checked32(10000LL * Level);
    k = Checked32(Priority + k);
    k = Checked32(10LL * k);
    k = Checked32(SubOrder + k);
    k = Checked32(10LL * k);
    return Checked32(machine.Priority(kind) + k);
}

int32_t TNC_Obj::SortKey(TMachine& machine) { return SortKeyOfKind(machine, Kind); }

bool TNC_Obj::IsDrillingOp(TMachine& machine) const { return machine.IsVerticalDrill(*this); }

// A tool number asked for decides alone, and the diameter is not consulted as a substitute.
// Without a number the operation needs a diameter, and tools of Tooltype 3 are never taken that
// way.
bool TNC_Obj::MatchToolNumber(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    if (ToolNumber != 0) return t.Type == ToolNumber;
    if (IsNull(Diameter) || t.Tooltype == 3) return false;
    score += 2;  // found by diameter alone: behind a tool found by number
    return true;
}

bool TNC_Obj::MatchDirection(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    // An exact fit costs nothing; a higher score puts the position further back in the list.
    if (FaceFromDirection(t.Direction) == Face) return true;
    if (Face > 0 && t.Direction < 0) {  // a turnable tool fits any side face
        score += 1;
        return true;
    }
    return false;
}

// Rotation 1 asks for a tool that does not turn left, 2 for one that does; 0 and other values
// accept either. The score is not changed.
bool TNC_Obj::MatchRotation(TMachine& machine, int32_t& score) {
    if (!machine.CheckLeftRight || Rotation == 0) return true;
    const bool left = machine.Tools().Tool().TurnLeft != 0;
    if (Rotation == 1) return !left;
    if (Rotation == 2) return left;
    return true;
}

bool TNC_Obj::MatchLength(TMachine& machine, int32_t& score) {
    // A through operation has to pass the whole panel, so the face offset counts and not the
    // programmed depth.
    const Extended needed = Through ? machine.Panel().FaceOffset(Face) : std::max(StartDepth, EndDepth);
    return needed <= machine.Tools().Tool().UseLength + kLengthEps;
}

// Tests the working range itself. start and end come in with z negated and are rewritten by the
// range check, so the caller must pass fresh copies for each attempt.
bool TNC_Obj::ReachTest(TMachine& machine, TVektor& start, TVektor& end, int& code) const {
    TVektor lo = NegZ(ExtentMin), hi = NegZ(ExtentMax);
    // Negating z swaps the order of the limits: 2 and 10 become -2 and -10, so they are sorted
    // again.
    SortVektor(lo, hi);
    Extended extra = 0;
    if (Face == 0) {
        // On face 0 the tool's z offset counts as soon as one end lies in the panel; outside it
        // the end depth is used instead.
        if (machine.Panel().IsInPanel(start) || machine.Panel().IsInPanel(end)) {
            extra = machine.Tools().ToolOffset().z;
            lo.z = std::max(lo.z, extra);
        } else {
            extra = -EndDepth;
        }
    }
    lo.z = std::max(lo.z, start.z + extra);
    return machine.Panel().CheckRange(lo, hi, start, end, code);
}

// Tests whether the approach height can be reached with carrier a while the work is done with
// carrier b. It leaves carrier a set on the machine, so the caller has to set its own again. If a
// is not on the head's chain, code stays unchanged.
bool TNC_Obj::CarrierOffsetTest(TMachine& machine, int a, int b, int& code) const {
    if (a != 0 && !machine.Tools().CarrierOnHeadChain(a)) return false;
    machine.Tools().SetCarrierState(a);
    // The height difference between the two carriers; using one carrier for both needs no
    // correction.
    Extended z = a == b ? 0 : CarrierZ(machine, a) - CarrierZ(machine, b);
    TVektor lo = NegZ(ExtentMin), hi = NegZ(ExtentMax);
    SortVektor(lo, hi);
    TVektor start = NegZ(StartPoint), end = NegZ(EndPoint);
    const TToolPlaceRec& t = machine.Tools().Tool();
    const Extended toolZ = machine.Tools().ToolOffset().z;
    Extended base = machine.Panel().OtherWorkpiecesClearance() + machine.Panel().FaceLevel(0) + t.Security.z;
    if (Face == 0) base += toolZ;
    Extended tz = toolZ;
    // A negative end depth lies above the face and adds to the height: an offset of 80 with a
    // depth of -5 gives 85.
    if (EndDepth < 0) tz -= EndDepth;
    Extended h = t.Security.z;
    if (t.Direction == 0 || t.Tooltype == 2) h = std::max(tz, h);
    h = std::max(machine.Panel().FaceLevel(0) + h, start.z);
    if (!machine.Panel().IsInPanel(start) && !machine.Panel().IsInPanel(end))
        z -= EndDepth;
    else if (Face == 0)
        z += tz;
    h = std::max(start.z + z + kNudge, h);
    // Keeps the approach height distinct from the start height, by at least kNudge, when the two
    // would otherwise coincide.
    if (std::fabs(h - start.z) <= kTextEps) h = start.z + kNudge;
    hi.z = std::max({base, h, hi.z});
    // Shrinks the box to its upper corner, so only the highest point of the approach is checked.
    lo = hi;
    return machine.Panel().CheckRange(lo, hi, start, end, code);
}

TToolPos* TNC_Obj::FindToolPos(int place, TMachine& machine) {
    TMaschDef* def = machine.Def();
    if (!def) return nullptr;
    // The match functions read the machine's selected tool, so the place must be selected before
    // they run.
    machine.SelectTool(place, Face);
    int32_t score = 0;
    int code = 0;
    // The tests run in a fixed order and the first that fails names the reason; the ones behind it
    // are not evaluated and add nothing to the score.
    if (!MatchToolType(machine.Tools().Tool().Tooltype, score) || !MatchToolNumber(machine, score))
        code = kFailToolKind;
    else if (!MatchDirection(machine, score))
        code = kFailDirection;
    else if (!MatchRotation(machine, score))
        code = kFailRotation;
    else if (!MatchDiameter(machine, score))
        code = kFailDiameter;
    else if (!MatchLength(machine, score))
        code = kFailLength;

    TToolPos* found = nullptr;
    if (code == 0) {
        machine.SelectTool(place, Face);
        auto tryCarrier = [&](int carrier) -> TToolPos* {
            if (carrier != 0 && !machine.Tools().CarrierOnHeadChain(carrier)) return nullptr;
            machine.Tools().SetCarrierState(carrier);
            // The range check turns these into the machine points of the position.
            TVektor start = NegZ(StartPoint), end = NegZ(EndPoint);
            int rc = 0;
            if (!ReachTest(machine, start, end, rc)) {
                code = rc;
                return nullptr;
            }
            // The first carrier that reaches the approach height wins: the working carrier itself,
            // then the default one, then 0.
            for (int reach : {carrier, machine.Tools().DefaultCarrier(), 0}) {
                if (CarrierOffsetTest(machine, reach, carrier, rc)) {
                    // CarrierOffsetTest left the reach carrier set; the head number read next must
                    // belong to the working carrier.
                    machine.Tools().SetCarrierState(carrier);
                    // The exit point comes before the entry point in this call, hence end before
                    // start.
                    TToolPos* p = NewToolPos(machine.Tools().Tool().HeadNr, place, end, start, reach, carrier);
                    p->Score = score;
                    return p;
                }
                code = rc;
            }
            return nullptr;
        };
        const int preferred = def->ToolCarrierDef;
        found = tryCarrier(preferred);
        // The preferred carrier has had its turn and is skipped. The search stops at the first
        // success, so a place yields at most one position.
        for (int c = 0; !found && c <= def->HighestCarrier(); ++c)
            if (c != preferred) found = tryCarrier(c);
    }
    // Keeps the highest code over all places. A carrier that failed before another succeeded also
    // leaves its code, so a code above 0 does not by itself mean that no tool was found.
    FailureCode = std::max(FailureCode, code);
    return found;
}

bool TNC_Obj::BeginToolSearch(TMachine& machine) {
    machine.ReportProgress(WorkpieceIndex, 0);
    try {
        // Computed before the search because NewToolPos copies the key into each position.
        Key = SortKey(machine);
    } catch (const EMathError&) {
        // An item priority too large for the key: this operation cannot be sorted.
        FailureCode = kFailBadData;
        return false;
    }
    return true;
}

void TNC_Obj::CollectToolPositions(TMachine* machine) {
    FailureCode = 0;
    if (!machine || !machine->Def() || !BeginToolSearch(*machine)) return;
    const int carrier = machine->Tools().CurrentCarrier();
    // Places count from 1; 0 stands for no tool.
    for (int place = 1; place <= machine->Def()->PlaceCount(); ++place) AddToolPos(FindToolPos(place, *machine));
    // The search tries carriers; the machine keeps the one it had.
    machine->Tools().SetCarrierState(carrier);
}

// Returns a position that belongs to the caller until AddToolPos links it in. Key and FeedCode are
// copied now, so later changes to the operation do not reach it.
TToolPos* TNC_Obj::NewToolPos(int32_t head, int place, const TVektor& exitPoint, const TVektor& entryPoint,
                              int32_t reachCarrier, int32_t carrier) {
    auto* p = new TToolPos;
    p->Place = static_cast<uint16_t>(place);
    p->Entry = entryPoint;
    p->Exit = exitPoint;
    p->Depth = EndDepth;
    p->Op = this;
    p->Carrier = carrier;
    p->Key = Key;
    p->FeedCode = FeedCode;
    if (place >= 0 && place < static_cast<int>(p->PlaceSet.size())) p->PlaceSet.set(place);
    p->Head = head;
    p->ReachCarrier = reachCarrier;
    return p;
}

// Keeps the list ascending by score by searching from the tail, so equal scores stay in order of
// arrival. With 0, 2, 2 in the list, a new 2 goes last and a new 1 goes behind the 0. Null is
// accepted, as FindToolPos returns it for an unusable place.
void TNC_Obj::AddToolPos(TToolPos* position) {
    if (!position) return;
    for (TToolPos* p = static_cast<TToolPos*>(ToolPositions.Tail()); p; p = p->Prev())
        if (p->Score <= position->Score) {
            ToolPositions.PlaceAfter(position, p);
            return;
        }
    // Reached when the list is empty or all its scores are higher, so the position belongs at the
    // front.
    ToolPositions.Insert(position);
}

// 0 without the flag, 1 while another operation follows, 2 for the last one.
int32_t TNC_Obj::ChainState(bool flag) const {
    if (!flag) return 0;
    return Next() ? 1 : 2;
}

void TNC_Obj::DoWrite(TMachine& machine) {
    machine.SelectTool(ToolPlace(), Face);
    AsMachX(machine).SetCurrentFace(Face);
}

void TNC_Obj::PreselectOn(TMachine& machine) { machine.Tools().SetToolByPlace(ToolPlace(), ToolCarrier(), PlaceSet()); }

// After the last operation the preselection is cleared with place 0 and an empty set, so that no
// earlier one stays in force.
void TNC_Obj::PreselectNext(TMachine& machine) {
    if (TNC_Obj* n = Next())
        n->PreselectOn(machine);
    else
        machine.Tools().SetToolByPlace(0, 0, TPlaceSet());
}

// Asked by an earlier operation that wants to know the next tool. An operation on the same place
// and set hands the question on; the first that differs announces its own tool.
void TNC_Obj::FindNextChange(TMachine& machine, int place, const TPlaceSet& placeSet) {
    if (PassesNextChange(place, placeSet)) {
        PassNextChange(machine, place, placeSet);
        return;
    }
    machine.Tools().SetNextTool(ToolPlace());
    AsMachX(machine).NextToolPlaceSet = PlaceSet();
}

// Passes the question on to the following operations, one after the other (a
// long run of one tool would nest the calls as deep as the run is long).
void TNC_Obj::PassNextChange(TMachine& machine, int place, const TPlaceSet& placeSet) {
    TNC_Obj* n = Next();
    while (n && n->PassesNextChange(place, placeSet)) n = n->Next();
    // n uses a different tool here, so its answer ends the search instead of passing it on again.
    if (n) n->FindNextChange(machine, place, placeSet);
}

bool TNC_Obj::PassesNextChange(int place, const TPlaceSet& placeSet) const {
    // The same place with a different set of spindles also counts as a change.
    return ToolPlace() == place && PlaceSet() == placeSet;
}

void TNC_Obj::ChangeTool(TMachine& machine) {
    // Cleared first, so that nothing is announced when no further change follows.
    machine.Tools().SetNextTool(0);
    AsMachX(machine).NextToolPlaceSet.reset();
    const int place = ToolPlace();
    const TPlaceSet set = PlaceSet();
    // The operations of one run on the same tool all find the same next change:
    // the previous one's answer holds when it lies beyond this operation.
    const TNC_Obj* prev = static_cast<const TNC_Obj*>(Prev());
    // Null is a valid answer, meaning that the tool stays to the end; therefore nextChangeKnown_
    // tells separately whether an answer was worked out.
    TNC_Obj* answer;
    if (prev && prev->nextChangeKnown_ && prev->nextChange_ != this && prev->ToolPlace() == place &&
        prev->PlaceSet() == set) {
        answer = prev->nextChange_;
    } else {
        // Walks to the first operation that differs. In a run A, A, A, B the first A walks to B,
        // and the other two take the answer from their predecessor, so the list is not walked
        // again for each one.
        answer = Next();
        while (answer && answer->PassesNextChange(place, set)) answer = answer->Next();
    }
    nextChange_ = answer;
    nextChangeKnown_ = true;
    if (answer) answer->FindNextChange(machine, place, set);
}

// Turns a copy of the operation into one recipe entry. A negative number or diameter keeps the
// operation's own value, while a diameter of 0 replaces it. The priority is added in 64 bits and
// throws if the sum does not fit.
void TNC_Obj::ApplyMultiTool(const TMultiTool& entry) {
    if (entry.Tooltype >= 0) ToolNumber = entry.Tooltype;
    Priority = Checked32(static_cast<int64_t>(Priority) + entry.Priority);
    if (entry.Diameter >= 0) Diameter = entry.Diameter;
    SetSideOffset(entry.OffsetXY);
    AddDepth(entry.OffsetZ);
}

bool TNC_Obj::HasTool() const { return ToolPlace() > 0; }

void TNC_Obj::ChooseToolPos(TToolPos* position) {
    Chosen = position;
    // The mark remains when another position is chosen later; SwitchTo offers only positions that
    // carry it.
    if (position) position->Used = 1;
}

// Looks for a used position whose place or head is in the set, starting behind the chosen one and
// wrapping round to the first. The choice is unchanged if it already fits or nothing is found.
// Chosen must be in this operation's own list, because meeting it again is what ends the walk.
bool TNC_Obj::SwitchTo(const TPlaceSet& set, bool byHead) {
    if (!Chosen) return false;
    auto key = [byHead](const TToolPos* p) -> int64_t { return byHead ? p->Head : p->Place; };
    if (InSet(set, key(Chosen))) return true;
    auto next = [this](TToolPos* p) { return p->Next() ? p->Next() : FirstToolPos(); };
    for (TToolPos* p = next(Chosen); p && p != Chosen; p = next(p))
        if (p->Used && InSet(set, key(p))) {
            Chosen = p;
            return true;
        }
    return false;
}

bool TNC_Obj::SwitchToPlace(const TPlaceSet& places) { return SwitchTo(places, false); }
bool TNC_Obj::SwitchToHead(const TPlaceSet& heads) { return SwitchTo(heads, true); }

// ---------------------------------------------------------------- TNC_Obj_Arr

void TNC_Obj_Arr::SetCount(int n) {
    if (n < 0) throw ERangeError(kRangeCheckError);
    // Discards the former entries as well: all slots are null afterwards. The array refers to
    // operations without owning them.
    items_.assign(n, nullptr);
}

TNC_Obj* TNC_Obj_Arr::Get(int i) const {
    RangeCheck(i, 0, Count() - 1);
    return items_[i];
}

void TNC_Obj_Arr::Put(int i, TNC_Obj* op) {
    RangeCheck(i, 0, Count() - 1);
    items_[i] = op;
}

namespace {

// Sort key, then place, then end depth.
int CompareOps(const TNC_Obj* a, const TNC_Obj* b) {
    if (a->Key != b->Key) return a->Key < b->Key ? -1 : 1;
    if (a->ToolPlace() != b->ToolPlace()) return a->ToolPlace() < b->ToolPlace() ? -1 : 1;
    // Compared exactly, without a tolerance, which keeps the order consistent for the sort.
    if (a->EndDepth != b->EndDepth) return a->EndDepth < b->EndDepth ? -1 : 1;
    return 0;
}

}  // namespace

// Slot 0 is left out of the sort, so there is something to order only from three slots on. Every
// slot from 1 up must be filled, because the comparison reads the operations.
void TNC_Obj_Arr::Sort() {
    if (Count() > 2) QuickSort(1, Count() - 1);
}

void TNC_Obj_Arr::QuickSort(int l, int r) {
    int i;
    do {
        i = l;
        int j = r;
        // The pivot is held as a pointer to the operation, so swapping slots does not change what
        // the others are compared with.
        const TNC_Obj* pivot = items_[(l + r) >> 1];
        do {
            while (CompareOps(items_[i], pivot) < 0) ++i;
            while (CompareOps(items_[j], pivot) > 0) --j;
            // Equal entries are swapped too, so operations that compare as equal may change their
            // order.
            if (i <= j) {
                std::swap(items_[i], items_[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) QuickSort(l, j);
        // The right part is handled by the loop and only the left part by recursion.
        l = i;
    } while (i < r);
}

// ---------------------------------------------------------------- TNC_WP

void TNC_WP::AssignTo(TPersistent* dest) {
    auto* d = dynamic_cast<TNC_WP*>(dest);
    if (!d) {
        TPersistent::AssignTo(dest);
        return;
    }
    d->Name = Name;
    d->Title = Title;
    d->HasWorkpiece = HasWorkpiece;
    d->ErrorCount = ErrorCount;
    d->WorstCode = WorstCode;
    d->Operations.Assign(&Operations);
    d->LooseElements.Assign(&LooseElements);
    // Copies shared pointers: both programs then refer to the same workpiece records, and a change
    // to a record shows in both.
    d->workpieces_ = workpieces_;
}

void TNC_WP::BeginProgram(TMachine& machine) {
    machine.BeginProgram(Name);
    machine.WriteHeader(Name);
}

// The program must be ended before it is saved. A failed save still reaches the caller, after the
// machine has dropped the program.
void TNC_WP::EndProgram(TMachine& machine) {
    machine.EndProgram();
    try {
        machine.SaveProgram();
    } catch (...) {
        // a program not written (refused, or the disk failed) names no file
        machine.ForgetProgram();
        throw;
    }
}

void TNC_WP::ReportError(int32_t itemRef, int32_t subIndex, int32_t code) {
    // Noted even when no handler is set, so that ReportLost does not report the same item a second
    // time.
    reported_.emplace(itemRef, subIndex);
    if (OnError) OnError(itemRef, subIndex, code);
}

// Splitting is finished for the list before discarded operations are deleted, so the first loop
// never stands on a deleted one. The clean-up also runs after a cancel.
void TNC_WP::SplitOperations() {
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) op->Split();
    for (TNC_Obj* op = FirstOp(); op;) {
        // Read before the deletion, after which op must not be used.
        TNC_Obj* next = op->Next();
        if (op->Discard) Operations.Delete(op);
        op = next;
    }
}

void TNC_WP::MoveAlongAxis(int32_t axis, Extended distance) { MoveDelta(GetAxisVektor(axis, distance)); }

// A cancel stops between two operations and leaves the remaining ones unmoved.
void TNC_WP::MoveDelta(const TVektor& d) {
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) op->MoveDelta(d);
}

void TNC_WP::CheckErrors(TMachine& machine, int limit) {
    ErrorCount = 0;
    WorstCode = 0;
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) {
        op->CollectToolPositions(&machine);
        // Both conditions are needed, since a failure code can remain from a rejected place
        // although another place fits.
        if (!op->FirstToolPos() && op->FailureCode > 0) {
            WorstCode = std::max(WorstCode, op->FailureCode);
            ++ErrorCount;
            ReportError(op->ItemRef, op->ItemSubIndex, op->FailureCode);
        }
        // A negative limit checks everything. Limit 0 stops at the first error, limit 2 at the
        // third.
        if (limit >= 0 && ErrorCount > limit) break;
    }
}

void TNC_WP::PreselectTools(TMachine* machine) {
    if (!machine) return;
    for (TNC_Obj* op = FirstOp(); op && !Cancelled(); op = op->Next()) op->PreselectTool(*machine);
}

void TNC_WP::Emit(TMachine& machine) {
    TMachX& out = AsMachX(machine);
    if (TNC_Obj* first = FirstOp()) machine.ReportProgress(first->WorkpieceIndex, 0);
    // Answers kept from an earlier emission may no longer match the list or the chosen tools.
    for (TNC_Obj* op = FirstOp(); op; op = op->Next()) op->nextChangeKnown_ = false;
    BeginProgram(machine);
    for (TNC_Obj* op = FirstOp(); op; op = op->Next()) {
        if (Cancelled()) return;  // neither ended nor saved
        machine.ReportProgress(op->WorkpieceIndex, 0);
        // Taken before the tool change, so that a failed operation also takes back the text of its
        // preselection and change.
        const TMachX::TOutputMark mark = out.MarkOutput();
        int32_t failure = 0;
        try {
            op->PreselectNext(machine);
            op->ChangeTool(machine);
            out.DrilledPlaces.reset();
            // Counted after the tool change: its lines must not pass for text of the operation
            // itself.
            const int lines = machine.Lines().Count(), cupLines = machine.CupPosLines().Count();
            op->WriteTo(machine);
            // Written is what left text behind, not what returned.
            if (op->ExpectsText() && !Cancelled() && machine.Lines().Count() == lines &&
                machine.CupPosLines().Count() == cupLines)
                failure = kFailNotWritten;
        } catch (const Exception& e) {
            // Other errors are not tied to one operation's data and end the emission.
            if (!IsDataError(e)) throw;
            const auto* data = dynamic_cast<const ENcDataError*>(&e);
            // An error that carries a positive code keeps it; the rest are reported as bad data.
            failure = data && data->Code > 0 ? data->Code : kFailBadData;
        }
        if (failure != 0) {
            out.RestoreOutput(mark);
            LeaveOut(*op, failure);
        } else {
            op->Written = 1;
            // Kept per operation because the output's set is reset for the next one;
            // ReportUnwritten needs it after the loop.
            op->DrilledPlaces = out.DrilledPlaces;
        }
    }
    // Comes before the program is ended, so the losses are reported even if saving then throws.
    ReportUnwritten();
    EndProgram(machine);
}

void TNC_WP::LeaveOut(TNC_Obj& op, int32_t code) {
    op.FailureCode = code;
    ReportError(op.ItemRef, op.ItemSubIndex, code);
    // The holes its stroke was to drill are left out for the same reason.
    if (!op.Chosen) return;
    for (const TToolPos::TCompanion& c : op.Chosen->Companions) ReportLost(*c.Op, code);
}

void TNC_WP::ReportLost(TNC_Obj& op, int32_t code) {
    // Reports are matched by item and sub-index, so several operations of one item part lead to a
    // single message.
    if (op.Written || reported_.count({op.ItemRef, op.ItemSubIndex})) return;
    op.FailureCode = code;
    ReportError(op.ItemRef, op.ItemSubIndex, code);
}

void TNC_WP::ReportUnwritten() {
    // A stroke drills the holes under the places its selection drilled.
    for (TNC_Obj* op = FirstOp(); op; op = op->Next())
        if (op->Written && op->Chosen)
            for (const TToolPos::TCompanion& c : op->Chosen->Companions)
                if (InSet(op->DrilledPlaces, c.Place)) c.Op->Written = 1;
    // Runs only after all companions are marked; otherwise a hole listed before the stroke that
    // drilled it would be reported as lost.
    for (TNC_Obj* op = FirstOp(); op; op = op->Next()) ReportLost(*op, kFailBadData);
    // Operations taken out of the program get the same test, since a stroke may have drilled them
    // as companions.
    for (TRefNode* n = LeftOut.Head(); n; n = n->Next()) ReportLost(*static_cast<TNC_Obj*>(n), kFailBadData);
    LeftOut.Clear();
}

void TNC_WP::AddOp(TNC_Obj* op) {
    if (op) Operations.Append(op);
}

void TNC_WP::AddElement(TGeoElement* element) {
    if (element) LooseElements.Append(element);
}

void TNC_WP::SetName(const std::string& name) {
    Name = name;
    Title = name;
}

// Returns null for an index out of range instead of throwing. The record stays owned by the shared
// pointers, so the caller must not delete it.
TWorkPieceData* TNC_WP::Workpiece(int i) const {
    if (i < 0 || i >= WorkpieceCount()) return nullptr;
    return workpieces_[i].get();
}

void TNC_WP::AddWorkpiece(std::shared_ptr<TWorkPieceData> record) {
    if (record) workpieces_.push_back(std::move(record));
}

// ---------------------------------------------------------------- compare helpers

bool CompareInt(int64_t a, int64_t b, int& result, bool descending) {
    // Gives the order in result and returns whether the values differ, so that calls can be
    // chained with || until one decides. 3 against 5 gives -1 and true, or 1 when descending; 3
    // against 3 gives 0 and false.
    result = a < b ? -1 : (a > b ? 1 : 0);
    if (descending) result = -result;
    return result != 0;
}

bool CompareFloat(Extended a, Extended b, int& result, bool descending) {
    // Differences within NcEps count as equal. Such equality does not carry over: a may equal b
    // and b equal c while a and c differ.
    result = SignEps(a - b, NcEps);
    if (descending) result = -result;
    return result != 0;
}

bool CompareVektor(const TVektor& a, const TVektor& b, int& result, bool descX, bool descY, bool descZ) {
    // The first axis that differs decides, and the later ones are not compared; result is 0 only
    // if all three agree.
    return CompareFloat(a.x, b.x, result, descX) || CompareFloat(a.y, b.y, result, descY) ||
           CompareFloat(a.z, b.z, result, descZ);
}

bool CompareText(const std::string& a, const std::string& b, int& result, bool descending) {
    const int c = a.compare(b);
    // compare may return any magnitude, so its sign is reduced to -1, 0 or 1. The comparison is
    // case-sensitive.
    result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    if (descending) result = -result;
    return result != 0;
}

}  // namespace kv
