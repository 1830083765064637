// Grooves, contours and edge-banding contours.
#include "machine/nc_contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "foundation/ncglobal.h"
#include "machine/cfgtypes.h"
#include "machine/machx.h"
#include "machine/multitool.h"
#include "machine/nc_data.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// Neighbours closer than this many tolerances to an intersection are moved onto it.
constexpr Extended kJoinReach = 10;
// An inserted corner arc below this sweep joins nothing.
constexpr Extended kMinCornerSweep = 1e-7L;
// A corner arc of a half turn (within this) has no natural direction.
constexpr Extended kHalfTurnEps = 1e-9L;
// A path that turns back within this many degrees flips a blade's side.
constexpr Extended kTurnBackGrad = 0.1L;
// Edge strips bend through their largest joint angle plus this (degrees).
constexpr Extended kJointSlackGrad = 0.1L;
// A closing joint of an edge below this angle (degrees) cannot be glued.
constexpr Extended kMinClosingJointGrad = 0.001L;
// Distance at which blade corners count as one joint.
constexpr Extended kCornerEps = 0.001L;
// Cells of the end-point grid are this many tolerances wide.
constexpr Extended kGridCells = 2;

// Compares with exact zero and has no tolerance, so a slope of 0.0001 already counts as positive.
int Sgn(Extended x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// Sides 1 and 2 change places when the travel turns round. Other values, such as 0 for no
// correction or -1 for an unset CSide, come back unchanged.
int SwapSide(int side) { return side == 1 ? 2 : (side == 2 ? 1 : side); }

}  // namespace

// Half the length of the cut that a blade of radius r leaves at depth h, from the chord formula.
// With r = 100 and h = 20 it gives the root of 4000 - 400, which is 60. A depth of zero or less
// gives 0, and from the blade's centre downwards the result stays at the full radius, so the root
// never sees a negative value.
Extended BladeHalfChord(Extended r, Extended h) {
    if (h <= 0) return 0;
    if (h >= r) return r;
    return std::sqrt(2 * r * h - h * h);
}

// ======================================================================== TNC_NT

TNC_NT::TNC_NT() {
    // TNC_Obj starts with Discard = 1 and operations so marked are freed after preparation.
    // Prepare of a groove does not touch the mark, so it has to be cleared here.
    Kind = kKindGroove;
    Discard = 0;
}

// The depth handed to the base is 0 because a groove carries its depth in the z of its two points,
// where MatchLength and RunOut read it. Direction and Length are derived here once, and later
// changes of the end points do not refresh them. SaveOrg comes last so that it sees the finished
// points.
void TNC_NT::Init(const TVektor& start, const TVektor& end, int32_t toolNumber, int32_t feed2, int32_t feedCode,
                  Extended width) {
    TNC_Obj::Init(start, feedCode, toolNumber, 0);
    EndPoint = end;
    Direction = GetAngle(start, end);
    Length = Abstand(start, end);
    Width = width;
    Feed2 = feed2;
    UpdateDepthPoints();
    SaveOrg();
}

// The cast lets the target be another kind of operation, which then receives just the TNC_Obj
// part.
void TNC_NT::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_NT*>(dest)) {
        d->Correction = Correction;
        d->Direction = Direction;
        d->Length = Length;
        d->Width = Width;
        d->Feed2 = Feed2;
        d->ToolStage = ToolStage;
        d->Slope = Slope;
    }
}

// The extent covers the line between the two points. Width is not added.
void TNC_NT::Prepare(TRefList&) {
    ExtentMin = MinPoint(StartPoint, EndPoint);
    ExtentMax = MaxPoint(StartPoint, EndPoint);
}

// Blades first; cutters only when no blade fits.
void TNC_NT::CollectToolPositions(TMachine* machine) {
    // MatchToolType reads ToolStage while the base class walks the tool places, so the stage must
    // be set before each search. The second search runs when the first left no position. Its
    // failure code may replace the first one, so the blade's code is kept aside and the higher of
    // the two is reported.
    ToolStage = 0;
    TNC_Obj::CollectToolPositions(machine);
    if (FirstToolPos()) return;
    const int32_t bladeCode = FailureCode;
    ToolStage = 1;
    TNC_Obj::CollectToolPositions(machine);
    FailureCode = std::max(FailureCode, bladeCode);
}

bool TNC_NT::MatchToolType(int32_t toolKind, int32_t&) { return toolKind == (ToolStage == 0 ? 2 : 1); }

// A blade with a negative Direction fits a groove of any direction. One with a fixed Direction
// needs a groove direction above 0 of the other parity: Direction 1 fits grooves of direction 2 or
// 4. The tilt is compared by magnitude, for a blade as Neigung itself and for a cutter as 90 -
// Neigung, so a slope of 30 needs a blade at 30 but a cutter at 60.
bool TNC_NT::MatchDirection(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    if (t.Tooltype == 2) {
        if (Face != 0) return false;
        bool fits = t.Direction < 0;
        const int32_t c = GetDirection(Direction);
        if (!fits && c > 0) fits = (c % 2) != (std::abs(t.Direction) % 2);
        return fits && std::fabs(std::fabs(t.Neigung) - std::fabs(Slope)) < kAngleEps;
    }
    if (t.Tooltype == 1) {
        if (Face != 0) return false;
        // An upright groove takes a cutter with Direction 0. A sloped one needs a negative
        // Direction as well as the matching tilt.
        if (IsNull(Slope)) return t.Direction == 0;
        return t.Direction < 0 && std::fabs(std::fabs(90 - t.Neigung) - std::fabs(Slope)) < kAngleEps;
    }
    return TNC_Obj::MatchDirection(machine, score);
}

// Diameter is the width of one cut for blades too; a blade's radius is in Length. A tool wider
// than the groove is refused. A narrower one is accepted because DoWrite lays several cuts side by
// side, but the extra score point ranks it behind an exact fit. A Width of zero takes any tool.
bool TNC_NT::MatchDiameter(TMachine& machine, int32_t& score) {
    if (IsNull(Width)) return true;
    const Extended d = machine.Tools().Tool().Diameter;
    if (EqualF(d, Width, kSizeEps)) return true;
    if (d < Width) {
        score += 1;
        return true;
    }
    return false;
}

// Works out how far the tool centre has to go beyond each end, for the tool currently set in the
// machine. The value is positive where the groove leaves the panel, negative where it stops
// inside, and zero elsewhere. A cutter of diameter 20 with ToolSecurityX 5 gets 15 at a border and
// -10 inside.
void TNC_NT::RunOut(const TMachine& machine, Extended& startExt, Extended& endExt) const {
    const TToolPlaceRec& t = machine.Tools().Tool();
    const TVektor& size = machine.Panel().PanelSize();
    const int32_t dir = GetDirection(Direction);
    const bool alongX = dir == dtRechts || dir == dtLinks;
    const bool alongY = dir == dtOben || dir == dtUnten;
    // A groove parallel to an axis can run out through just the two borders across its travel.
    // Lying along a border does not count as leaving the panel, otherwise a groove on the edge
    // would be lengthened at both ends.
    auto onBorder = [&](const TVektor& p) {
        const bool x = EqualF(p.x, 0, NcEps) || EqualF(p.x, size.x, NcEps);
        const bool y = EqualF(p.y, 0, NcEps) || EqualF(p.y, size.y, NcEps);
        if (alongX) return x;
        if (alongY) return y;
        return x || y;
    };
    auto extension = [&](const TVektor& end) -> Extended {
        // A blade reaches ahead of its centre by the half chord at the depth of this end, a cutter
        // by its radius.
        const Extended run = t.Tooltype == 2 ? BladeHalfChord(t.Length, end.z) : t.Diameter / 2;
        // The groove has two long sides, so the corner across its width is tested as well. An
        // oblique groove may touch the border with that corner first.
        const TVektor side = AddPolar(end, Width, Direction + Pi05);
        if (onBorder(end) || onBorder(side)) return run + t.ToolSecurityX;
        if (machine.Panel().IsInPanel(end)) return -run;
        return 0;
    };
    startExt = extension(StartPoint);
    endExt = extension(EndPoint);
}

// The deeper of the two ends must be within the tool's usable length. After that the run-outs must
// leave a path that is not negative: a groove of length 15 inside the panel with a cutter of
// diameter 20 gives 15 - 10 - 10 = -5 and is refused, as the cutter would overrun both ends.
bool TNC_NT::MatchLength(TMachine& machine, int32_t&) {
    if (std::max(StartPoint.z, EndPoint.z) > machine.Tools().Tool().UseLength + kLengthEps) return false;
    Extended a = 0, b = 0;
    RunOut(machine, a, b);
    return Length + a + b >= 0;
}

// The base call has to come first, since RunOut reads the tool it selects. A positive run-out
// moves the start backwards and the end forwards along Direction. The points are changed in place,
// so a second call would work from ends already moved. Without a chosen place the groove stays as
// it is.
void TNC_NT::PreselectTool(TMachine& machine) {
    TNC_Obj::PreselectTool(machine);
    if (ToolPlace() <= 0) return;
    Extended a = 0, b = 0;
    RunOut(machine, a, b);
    StartPoint = AddPolar(StartPoint, -a, Direction);
    EndPoint = AddPolar(EndPoint, b, Direction);
    UpdateDepthPoints();
}

void TNC_NT::WriteTo(TMachine& machine) { AsMachX(machine).WriteGroove(*this); }

// Passes on one straight cut with the data of the chosen tool position. Both feed codes are turned
// into percentages here, and last decides the chain state, so the caller must set it on the final
// cut.
void TNC_NT::WriteCut(TMachine& machine, const TVektor& a, const TVektor& b, Extended cAngle,
                      Extended inclination, int correction, bool last) {
    machine.StraightCut(a, b, cAngle, inclination, FeedPercent(), FeedPercentOfCode(Feed2), ToolPlace(),
                        ToolCarrier(), ReachCarrier(), correction, ChainState(last), PlaceSet());
}

void TNC_NT::DoWrite(TMachine& machine) {
    TNC_Obj::DoWrite(machine);
    machine.SetCAngle(0);
    const TToolPlaceRec& t = machine.Tools().Tool();
    // The wear is taken off the nominal width, and the groove is then covered by n + 1 cuts spread
    // evenly. Width 10 with a cut of 4 gives n = 2, so three cuts, a spread of 6 and a spacing of
    // 3. The spacing stays below the cut width, so neighbouring cuts overlap. A cut width of zero
    // or less leaves a single cut.
    const Extended cut = t.Diameter - t.WearDiameter;
    int n = 0;
    if (cut > 0 && Width - cut > NcEps) n = static_cast<int>(std::trunc(Width / cut));
    const int cuts = n + 1;
    const Extended spread = n > 0 ? Width - cut : 0;
    const Extended spacing = n > 0 ? spread / n : 0;
    TVektor a = StartPoint, b = EndPoint;
    int corr = Correction;
    const Extended angle = GetAngle(StartPoint, EndPoint);

    // Tools that turn about C and cutters take this branch, where the side steps follow the
    // groove's own angle. The branch after it handles blades with a fixed direction, which step
    // along an axis.
    if (t.UseCAxis || t.Tooltype == 1) {
        if (Face != 0 && Face != 5) return;
        machine.SetCAngle(90);
        bool reverse = false;
        // Three conditions each flip the result: rotation 2 asked for, a tool that is not
        // left-turning, and a negative transmission. Rotation 2 with TurnLeft 0 and a positive
        // transmission gives false, and the C angle stays at 90; a negative transmission makes it
        // true and turns the angle to -90.
        const bool x = ((GetRotation() == 2) != (t.TurnLeft == 0)) != (t.Transmission < 0);
        if (Sgn(Slope) == 0) {
            if (x) machine.SetCAngle(-90);
        } else {
            // A tilted tool leans to one side of its travel. If its tilt has the other sign than
            // the slope, the cut is run from end to start. Turning C by half a turn changes the
            // lean as well, hence the second toggle below.
            reverse = Sgn(Slope) != Sgn(t.Neigung);
            if (x) {
                machine.SetCAngle(-90);
                reverse = !reverse;
            }
            if (t.Tooltype == 1) machine.SetCAngle(-machine.CAngle());
        }
        int f = 1;
        // Running backwards exchanges the ends and with them left and right, so the correction
        // changes side too. The factor f carries the same change into the side direction, the C
        // angle and the inclination. The variable angle keeps the direction of the original
        // course.
        if (reverse) {
            std::swap(a, b);
            corr = SwapSide(corr);
            f = -1;
        }
        const Extended sideDir = angle + f * Pi05;
        machine.SetCAngle(f * machine.CAngle());
        const Extended inclination = -f * static_cast<Extended>(Slope);
        // Moves the first cut so that the group lies where the correction wants it. With spread 6
        // and spacing 3 the cuts lie at -3, 0 and 3 without correction, at 0, 3 and 6 for side 1,
        // and at -6, -3 and 0 for side 2, measured to the left of the travel of the first cut.
        if (cuts > 1) {
            const Extended o = corr == 0 ? spread / 2 : (corr == 1 ? 0 : spread);
            a = AddPolar(a, -o, sideDir);
            b = AddPolar(b, -o, sideDir);
        }
        for (int i = 0; i < cuts; ++i) {
            WriteCut(machine, a, b, angle, inclination, corr, i == cuts - 1);
            a = AddPolar(a, spacing, sideDir);
            b = AddPolar(b, spacing, sideDir);
            // Without a required turning sense the cuts go to and fro, which saves the way back.
            // The side direction is not changed, so the steps keep going across the groove, while
            // the correction side has to follow the travel.
            if (GetRotation() == 0) {
                std::swap(a, b);
                corr = SwapSide(corr);
            }
        }
        return;
    }

    // The sign of the steps along the axis. With correction, the further cuts must go to the side
    // the correction names, which is the negative axis direction for groove directions 1 and 4
    // with side 2 and for 2 and 3 with side 1.
    int e = 1;
    if (t.Direction >= 1) {
        const int32_t c = GetDirection(Direction);
        if (((c == 1 || c == 4) && corr == 2) || ((c == 2 || c == 3) && corr == 1)) e = -1;
        if (GetRotation() != 0) {
            // The groove direction that follows c, with 4 wrapping round to 1. Comparing it with
            // the blade's Direction tells which way the blade faces, and together with the turning
            // senses this decides whether the ends are exchanged. The step sign e remains valid,
            // because exchanging the ends and the side together leaves the cuts on the same side
            // of the line.
            const int32_t along = c + 1 == 5 ? 1 : c + 1;
            if (((GetRotation() == 1) != (t.TurnLeft != 0)) != (t.Direction == along)) {
                std::swap(a, b);
                corr = SwapSide(corr);
            }
        }
    }
    // An odd Direction steps in x, an even one in y. This agrees with MatchDirection, which pairs
    // a fixed blade with grooves of the other parity, so the steps run across the groove.
    const bool stepX = (t.Direction % 2) != 0;
    auto moved = [stepX](TVektor p, Extended d) {
        (stepX ? p.x : p.y) += d;
        return p;
    };
    // Without correction the group is centred on the line. With correction the first cut lies on
    // the line and the others follow on the side given by e.
    if (cuts > 1 && corr == 0) {
        a = moved(a, -e * spread / 2);
        b = moved(b, -e * spread / 2);
    }
    for (int i = 0; i < cuts; ++i) {
        WriteCut(machine, a, b, angle, Slope, corr, i == cuts - 1);
        a = moved(a, e * spacing);
        b = moved(b, e * spacing);
    }
}

// ======================================================================== TNC_KN

TNC_KN::TNC_KN() { Kind = kKindContour; }

void TNC_KN::Init(const TVektor& start, int32_t feedCode, int32_t leadIn, int32_t toolNumber, Extended depth) {
    TNC_Obj::Init(start, feedCode, toolNumber, depth);
    LeadInKind = leadIn;
}

// Bits 0x04 and 0x08 are not read. A value of 0x32 sets the pocket and both stops and clears Flag0
// and Reversible.
void TNC_KN::SetFlags(int32_t flags) {
    Flag0 = (flags & 0x01) != 0;
    PocketFlag = (flags & 0x02) != 0;
    StopBefore = (flags & 0x10) != 0;
    StopAfter = (flags & 0x20) != 0;
    Reversible = (flags & 0x40) != 0;
}

// The base call copies the elements too, so the target gets a full contour. A target that is not a
// contour keeps what the base classes gave it.
void TNC_KN::AssignTo(TPersistent* dest) {
    TK_Gruppe::AssignTo(dest);
    auto* d = dynamic_cast<TNC_KN*>(dest);
    if (!d) return;
    d->OffsetMode = OffsetMode;
    d->TotalLength = TotalLength;
    d->TotalTurn = TotalTurn;
    d->Flag0 = Flag0;
    d->StopBefore = StopBefore;
    d->StopAfter = StopAfter;
    d->PocketFlag = PocketFlag;
    d->Reversible = Reversible;
    d->Collected = Collected;
    d->CounterClockwise = CounterClockwise;
    d->Closed = Closed;
    d->FullTurns = FullTurns;
    d->Role = Role;
    d->LeadInKind = LeadInKind;
    d->LeadInLength = LeadInLength;
    d->LeadOutKind = LeadOutKind;
    d->LeadOutLength = LeadOutLength;
    d->CorrectionSide = CorrectionSide;
    d->ContourOption = ContourOption;
    d->ZOverride = ZOverride;
}

// CreateNew makes an object of the actual class, so an edge yields an edge, which NewStrip relies
// on. AssignTo copies the elements in any case, and they are cleared again when not wanted. The
// caller owns the result.
TNC_KN* TNC_KN::CloneContour(bool withElements) const {
    auto* c = static_cast<TNC_KN*>(CreateNew());
    const_cast<TNC_KN*>(this)->AssignTo(c);
    if (!withElements) c->Elements.Clear();
    return c;
}

// The test for joined ends used by chaining, closing and reconnecting alike. It compares within
// the plane of Face with NcEps, so that all of them agree on what counts as connected.
bool TNC_KN::Meets(const TVektor& a, const TVektor& b) const { return EqualP(Face, a, b, NcEps); }

// Takes the contour's ends from its first and last element. An empty contour keeps its points and
// its Closed flag. A single element whose end meets its own start, such as a full circle, makes
// the contour closed.
void TNC_KN::UpdateEnds() {
    if (TK_Element* f = First()) {
        StartPoint = f->StartPoint;
        EndPoint = Last()->EndPoint;
        Closed = Meets(Last()->EndPoint, f->StartPoint);
    }
    UpdateDepthPoints();
}

// Turns the travel round and everything that depends on it: element order, orientation, correction
// side, leads and depths. Calling it twice restores the side and the orientation, which
// CollectToolPositions uses to undo a reversal that did not help.
void TNC_KN::Reverse() {
    const Extended contourEnd = EndDepth;
    TK_Gruppe::Reverse();
    Elements.Reverse();
    CounterClockwise = !CounterClockwise;
    CorrectionSide = SwapSide(CorrectionSide);
    // An open contour starts where it used to end, so the leads change places. A lead's sign says
    // whether it works from depth 0 and stays with its end of the program; just the kind moves.
    // Lead-in -3 and lead-out 2 become lead-in -2 and lead-out 3.
    if (!Closed) {
        const int32_t in = LeadInKind, out = LeadOutKind;
        LeadInKind = (in < 0 ? -1 : 1) * std::abs(out);
        LeadOutKind = (out < 0 ? -1 : 1) * std::abs(in);
        std::swap(LeadInLength, LeadOutLength);
    }
    if (!ZOverride && First()) {
        // The end depths move along the reversed chain.
        const Extended firstOld = First()->EndDepth;
        // An element's EndDepth belongs to its end, and the contour's EndDepth to the start of the
        // chain, so the values shift by one place. If the reversed list holds 8, 7 and 6 and the
        // contour had 5, the elements get 7, 6 and 5 and the contour takes 8. Going forwards is
        // essential, as each step reads the next value before it is overwritten.
        for (TK_Element* e = First(); e; e = e->NextElement()) {
            TK_Element* n = e->NextElement();
            e->SetEndDepth(n ? n->EndDepth : contourEnd);
        }
        SetEndDepth(firstOld);
    }
}

// The contour's own points and those of its elements are stored separately, so both have to move.
// AddDepth follows the same pattern.
void TNC_KN::MoveDelta(const TVektor& d) {
    TK_Gruppe::MoveDelta(d);
    for (TRefNode* n = Elements.Head(); n; n = n->Next()) static_cast<TGeoElement*>(n)->MoveDelta(d);
}

void TNC_KN::AddDepth(Extended value) {
    TK_Gruppe::AddDepth(value);
    for (TRefNode* n = Elements.Head(); n; n = n->Next()) static_cast<TGeoElement*>(n)->AddDepth(value);
}

// ---------------------------------------------------------------- collecting

namespace {

// End points of the candidate elements in a grid of the face plane, so that
// the chain finds the element that meets its end without walking them all.
class TEndGrid {
public:
    // The cell is two tolerances wide, so two points within one tolerance lie in the same cell or
    // in adjoining ones. The nine cells that Near visits are therefore enough.
    explicit TEndGrid(Extended eps) : cell_(eps * kGridCells) {}
    void Add(const TVektor& p, int index) { cells_[Key(Cell(p.x), Cell(p.y))].push_back(index); }
    // Indices whose cell lies next to the point's, unsorted, with repeats.
    template <class F>
    void Near(const TVektor& p, F&& visit) const {
        const int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                auto it = cells_.find(Key(cx + dx, cy + dy));
                if (it != cells_.end())
                    for (int i : it->second) visit(i);
            }
    }

private:
    // Rounds down and not towards zero, otherwise the cells on both sides of zero would share an
    // index and negative coordinates would be grouped differently.
    int64_t Cell(Extended v) const { return static_cast<int64_t>(std::floor(v / cell_)); }
    // Different cells may share a key. That costs a few extra visits and no wrong joins, because
    // the chain checks the real distance of what it is given.
    static uint64_t Key(int64_t x, int64_t y) {
        return (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL) ^ static_cast<uint64_t>(y);
    }
    Extended cell_;
    std::unordered_map<uint64_t, std::vector<int>> cells_;
};

}  // namespace

// The elements chained from the first one: the candidates (the contour's own
// first, then the loose ones of its workpiece), which are used, and the chain's
// two halves.
struct TNC_KN::TChain {
    std::vector<TK_Element*> cand;
    // Candidates below this index belong to the contour, those from it on are loose. TakeChain
    // needs the border to tell which unused ones must be kept in a contour of their own.
    size_t ownCount = 0;
    std::vector<char> used;
    std::vector<TK_Element*> head, tail;  // head grows at the start (reversed), tail at the end
};

void TNC_KN::CollectElements(TRefList& loose) {
    // The elements are collected once. Reconnect calls Prepare again later with an empty list and
    // relies on this exit to have the contour just measured anew.
    if (Collected) return;
    Collected = 1;
    Source = &loose;
    // The search starts at the programmed position taken down to the contour's depth, because the
    // elements are compared by their depth points.
    TVektor search = SideAddDepth(Face, Position, EndDepth);
    bool atEnd = false;
    TK_Element* first = FindFirstElement(loose, search, atEnd);
    if (!first) {
        // Nothing to chain: points left alone make no contour.
        Elements.Clear();
        StartPoint = EndPoint = search;
        UpdateDepthPoints();
        return;
    }
    // The chain has to leave the search point, so an element that was met with its end is turned
    // round before the chain grows from it.
    if (atEnd) first->Reverse();
    TChain chain = ChainCandidates(loose, first);
    Chain(chain, first);
    TakeChain(chain);
    Source = nullptr;
    UpdateEnds();
}

TK_Element* TNC_KN::LooseOfMine(TRefNode* n) const {
    auto* e = dynamic_cast<TK_Element*>(n);
    return e && SameWorkpiece(e) ? e : nullptr;
}

// An element that starts or ends at p: on this face first, then on any.
TK_Element* TNC_KN::ElementAt(TRefList& loose, const TVektor& p, bool& atEnd) {
    // In either pass the contour's own elements come before the loose ones, and an element's start
    // is tested before its end. The second pass drops the condition on the face and compares with
    // side -1 in place of the contour's face.
    for (int pass = 0; pass < 2; ++pass) {
        auto test = [&](TK_Element* e) {
            if (!e || e->ElementKind == ekPoint) return false;
            if (pass == 0 && e->Face != Face) return false;
            const int side = pass == 0 ? Face : -1;
            if (EqualP(side, e->StartDepthPoint, p, NcEps)) {
                atEnd = false;
                return true;
            }
            if (EqualP(side, e->EndDepthPoint, p, NcEps)) {
                atEnd = true;
                return true;
            }
            return false;
        };
        for (TRefNode* n = Elements.Head(); n; n = n->Next())
            if (test(dynamic_cast<TK_Element*>(n))) return static_cast<TK_Element*>(n);
        for (TRefNode* n = loose.Head(); n; n = n->Next())
            if (test(LooseOfMine(n))) return static_cast<TK_Element*>(n);
    }
    return nullptr;
}

// The element the chain starts from: one at the search point; a point element
// of the contour moves the search point and gives the feed and the lead-in;
// without one, the contour's element nearest to the search point.
TK_Element* TNC_KN::FindFirstElement(TRefList& loose, TVektor& search, bool& atEnd) {
    TK_Element* first = ElementAt(loose, search, atEnd);
    // Each round without a hit uses up one point element, so the loop ends at the latest when none
    // is left. The search point is a reference and moves for the caller as well. Point elements
    // not needed here stay in the list until TakeChain sorts them out.
    while (!first) {
        TK_Element* point = nullptr;
        for (TRefNode* n = Elements.Head(); n && !point; n = n->Next())
            if (ElementKindOf(n) == ekPoint) point = static_cast<TK_Element*>(n);
        if (!point) break;
        search = point->StartDepthPoint;
        FeedCode = point->FeedCode;
        LeadInKind = point->Option;
        delete point;
        first = ElementAt(loose, search, atEnd);
    }
    if (first) return first;
    Extended best = 0;
    for (TRefNode* n = Elements.Head(); n; n = n->Next()) {
        auto* e = dynamic_cast<TK_Element*>(n);
        if (!e || e->ElementKind == ekPoint) continue;
        // An element counts with the nearer of its two ends. At equal distance it keeps its
        // direction, and the earlier element in the list wins.
        const Extended ds = Abstand3(e->StartDepthPoint, search), de = Abstand3(e->EndDepthPoint, search);
        if (!first || std::min(ds, de) < best) {
            first = e;
            best = std::min(ds, de);
            atEnd = de < ds;
        }
    }
    return first;
}

// Point elements are left out, since they cannot connect two ends, and so is the first element,
// which is already in the chain. The order, own elements first, matters because Chain prefers the
// lower index.
TNC_KN::TChain TNC_KN::ChainCandidates(TRefList& loose, TK_Element* first) {
    TChain c;
    for (TRefNode* n = Elements.Head(); n; n = n->Next()) {
        auto* e = dynamic_cast<TK_Element*>(n);
        if (e && e != first && e->ElementKind >= ekLine && e->ElementKind <= ekCircle) c.cand.push_back(e);
    }
    c.ownCount = c.cand.size();
    for (TRefNode* n = loose.Head(); n; n = n->Next()) {
        TK_Element* e = LooseOfMine(n);
        if (e && e != first && e->ElementKind >= ekLine && e->ElementKind <= ekCircle) c.cand.push_back(e);
    }
    c.used.assign(c.cand.size(), 0);
    return c;
}

// Grows the chain at its end, else at its start, by the first candidate in
// list order that meets it, turning candidates round as they meet.
void TNC_KN::Chain(TChain& c, TK_Element* first) {
    const std::vector<TK_Element*>& cand = c.cand;
    std::vector<char>& used = c.used;
    TEndGrid grid(NcEps);
    // Both ends are entered, since an element may be taken in either direction. The points are
    // turned by TurnAxis first, so that x and y span the face and the grid can ignore the third
    // coordinate.
    for (size_t i = 0; i < cand.size(); ++i) {
        grid.Add(TurnVektor(TurnAxis, cand[i]->StartDepthPoint), static_cast<int>(i));
        grid.Add(TurnVektor(TurnAxis, cand[i]->EndDepthPoint), static_cast<int>(i));
    }
    auto takeAt = [&](const TVektor& p, bool& matchedEnd) -> int {
        int found = -1;
        // The grid reports in no fixed order, so the lowest index is kept. This makes the result
        // independent of the cells: own elements win over loose ones, and earlier ones over later
        // ones. If both ends meet the point, the start is preferred and the element is not turned.
        grid.Near(TurnVektor(TurnAxis, p), [&](int i) {
            if (used[i] || (found >= 0 && i >= found)) return;
            const bool s = Meets(cand[i]->StartDepthPoint, p), e = Meets(cand[i]->EndDepthPoint, p);
            if (s || e) {
                found = i;
                matchedEnd = !s;
            }
        });
        return found;
    };

    c.head = {first};
    TK_Element* chainEnd = first;
    TK_Element* chainStart = first;
    // The end is extended as long as something fits, and the start is tried when nothing does. A
    // round either marks a candidate as used or leaves the loop, so it finishes even where the
    // elements form rings.
    for (;;) {
        bool m = false;
        int i = takeAt(chainEnd->EndDepthPoint, m);
        if (i >= 0) {
            used[i] = 1;
            if (m) cand[i]->Reverse();  // met with its end: turned round
            c.tail.push_back(cand[i]);
            chainEnd = cand[i];
            continue;
        }
        i = takeAt(chainStart->StartDepthPoint, m);
        if (i < 0) break;
        used[i] = 1;
        if (!m) cand[i]->Reverse();  // met with its start: turned round
        c.head.push_back(cand[i]);
        chainStart = cand[i];
    }
}

// The chain becomes the contour's elements; its own elements that are not in
// the chain start a contour of their own, placed after this one.
void TNC_KN::TakeChain(TChain& c) {
    TNC_KN* rest = nullptr;
    // Loose elements that did not fit simply stay in the loose list. The contour's own have no
    // other place to go and move into a second contour.
    for (size_t i = 0; i < c.ownCount; ++i)
        if (!c.used[i]) {
            if (!rest) rest = CloneContour(false);
            rest->Elements.Append(c.cand[i]);
        }
    for (TRefNode* n = Elements.Head(); n;) {
        // The successor is fetched before the append, since that moves the node into the other
        // list.
        TRefNode* next = n->Next();
        if (ElementKindOf(n) == ekPoint) {
            if (!rest) rest = CloneContour(false);
            rest->Elements.Append(n);
        }
        n = next;
    }
    // The head was gathered backwards from the first element, hence the reverse walk. If the start
    // grew by A and then B and the end by C, the order becomes B, A, first, C.
    for (auto it = c.head.rbegin(); it != c.head.rend(); ++it) Elements.Append(*it);
    for (TK_Element* e : c.tail) Elements.Append(e);
    if (rest) {
        // The copy inherited the mark of a finished collection and must be cleared to be chained
        // itself. Discard stays set until its own Prepare finds elements. It is placed behind this
        // contour so that a walk through the program still comes to it.
        rest->Collected = 0;
        rest->Discard = 1;
        if (Parent())
            rest->PlaceAfterNode(this);
        else
            delete rest;
    }
}

void TNC_KN::Prepare(TRefList& loose) {
    CollectElements(loose);
    // A contour without elements has nothing to cut and is marked for freeing. The mark is cleared
    // again below, so a remainder made by TakeChain survives once it has collected something.
    if (Count() == 0) {
        Discard = 1;
        return;
    }
    Discard = 0;
    // Prepare runs again after every Reconnect, so the sums have to start from zero.
    TotalLength = TotalTurn = Area = 0;
    if (ZOverride)
        for (TK_Element* e = First(); e; e = e->NextElement()) {
            e->StartDepth = e->EndDepth = EndDepth;
            e->UpdateDepthPoints();
        }
    // The extent starts from the programmed position and its point at depth, not from the first
    // element, so it covers the position too. Measure then widens it element by element.
    ExtentMin = ExtentMax = Position;
    const TVektor bottom = SideAddDepth(Face, Position, EndDepth);
    ExtentMin = MinPoint(ExtentMin, bottom);
    ExtentMax = MaxPoint(ExtentMax, bottom);
    for (TK_Element* e = First(); e; e = e->NextElement()) {
        Extended area = 0, turn = 0;
        e->Measure(Position, ExtentMin, area, turn, ExtentMax);
        TotalLength += e->Length;
        if (Closed) {
            Area += area;
            TotalTurn += turn;
        }
    }
    // A positive area means counterclockwise travel. The summed turn around Position divided by a
    // full circle and rounded gives the number of turns, so 6.28 yields 1. If SideOf gives 0 for
    // the position, the count is set to 0 without using the turn. Open contours keep their former
    // values.
    if (Closed) {
        CounterClockwise = Area > 0;
        FullTurns = First()->SideOf(Position) == 0 ? 0 : Round(std::fabs(TotalTurn) / Pi2);
    }
}

// ---------------------------------------------------------------- offsets

void TNC_KN::SetSideOffset(Extended value) { OffsetBy(CorrectionSide == 2 ? -value : value); }

// Every element is offset by itself, which tears the corners apart, and Reconnect closes them
// again. OffsetMark is set just for the call of Offset. Distances below the tolerance are ignored,
// so the contour is not rebuilt for nothing.
void TNC_KN::OffsetBy(Extended distance) {
    if (std::fabs(distance) < NcEps) return;
    for (TK_Element* e = First(); e; e = e->NextElement()) {
        e->OffsetMark = OffsetMode;
        e->Offset(distance);
        e->OffsetMark = 0;
    }
    Reconnect();
}

void TNC_KN::Reconnect() {
    // Every join removes an element, inserts one that meets both sides or moves
    // two ends onto each other; the bound keeps bad geometry from looping.
    int budget = 8 * Count() + 16;
    TK_Element* p = First();
    while (p && budget-- > 0) {
        TK_Element* r = p->NextElement();
        if (!r) break;
        // This is the one place where p advances. After any repair the same pair, or the pair that
        // took its place, is tested again, so a join that did not close the gap is noticed.
        if (Meets(p->EndPoint, r->StartPoint)) {
            p = r;
            continue;
        }
        if (r->ElementKind == ekLine && r->Length < NcEps) {
            // A plunge or lift: it follows p's end, keeping its course.
            TVektor d = SubVektor(r->ToTop(p->EndPoint), r->ToTop(r->StartPoint));
            // Just the shift in the face plane is applied, so the plunge keeps its depths.
            d.z = 0;
            r->MoveDelta(r->FromTop(d));
            continue;
        }
        // JoinPair may delete p, so its predecessor is fetched first. After such a loss the
        // predecessor has a new neighbour, and the walk resumes there to check that joint.
        TK_Element* before = p->PrevElement();
        const TJoin j = JoinPair(p, r);
        if (j == TJoin::DroppedFirst || j == TJoin::DroppedBoth) p = before ? before : First();
    }
    // The loop handles neighbours in the list. The joint between the last and the first element of
    // a closed contour is none of these and needs its own step. A single closed element has no
    // such joint.
    if (Closed && Count() > 1) {
        TK_Element* last = Last();
        TK_Element* first = First();
        if (!Meets(last->EndPoint, first->StartPoint)) JoinPair(last, first);
    }
    UpdateEnds();
    // Collected is set by now, so this call adds no elements and just brings lengths, area,
    // orientation and extents up to the new shape. ClearPocket reads the extents after each
    // offset.
    TRefList none;
    Prepare(none);
}

// Brings two neighbours together at their intersection. The result tells the caller which of the
// two pointers still exists, and must be respected before either is used again.
TNC_KN::TJoin TNC_KN::JoinPair(TK_Element* p, TK_Element* r) {
    TVektor x1, x2;
    const int n = p->Intersect(*r, x1, x2);
    if (n == 0) return InsertArc(p, r);
    // Two curves may cross twice. The crossing nearer to the start of the second element is the
    // one at this corner.
    const TVektor x = (n == 2 && Abstand3(x2, r->StartPoint) < Abstand3(x1, r->StartPoint)) ? x2 : x1;
    const int c1 = p->Contains(x, false);
    const int c2 = r->Contains(x, true);
    // A result of -1 means the crossing leaves nothing of that element, so it is dropped. Both
    // ends are moved first, so that the survivor already ends at the crossing.
    if (c1 == -1 || c2 == -1) {
        p->MoveEnd(x, false);
        r->MoveEnd(x, true);
        if (c1 == -1) delete p;
        if (c2 == -1) delete r;
        if (c1 == -1) return c2 == -1 ? TJoin::DroppedBoth : TJoin::DroppedFirst;
        return TJoin::DroppedSecond;
    }
    const Extended reach = kJoinReach * NcEps;
    // The elements are trimmed or stretched to the crossing if it lies on one of them or if both
    // ends are within ten tolerances of it. Otherwise the corner has opened and an arc fills it.
    if (c1 == 0 || c2 == 0 || (Abstand(p->EndPoint, x) < reach && Abstand(r->StartPoint, x) < reach)) {
        p->MoveEnd(x, false);
        r->MoveEnd(x, true);
        return TJoin::Joined;
    }
    return InsertArc(p, r);
}

// Closes an open corner with an arc around the corner as it was before the offset. This keeps the
// path at the offset distance from the old corner while the direction changes.
TNC_KN::TJoin TNC_KN::InsertArc(TK_Element* p, TK_Element* r) {
    const TVektor corner = p->SavedEnd;
    Extended sweep = GetArc(p->ToTop(p->EndPoint), p->ToTop(r->StartPoint), p->ToTop(corner), false);
    // Takes the shorter way round: a sweep of 270 degrees becomes -90.
    if (sweep > kPi + kHalfTurnEps) sweep -= Pi2;
    // So small an arc would not separate the two ends, and the pair would come back unchanged.
    // Dropping the second element makes sure that the loop moves on.
    if (std::fabs(sweep) < kMinCornerSweep) {
        delete r;
        return TJoin::DroppedSecond;
    }
    if (std::fabs(std::fabs(sweep) - kPi) <= kHalfTurnEps) {
        // A half turn: the direction opposite to the arc beside it.
        const auto* arc = dynamic_cast<const TK_Bogen*>(p);
        if (!arc) arc = dynamic_cast<const TK_Bogen*>(r);
        if (!arc) {
            delete r;
            return TJoin::DroppedSecond;
        }
        sweep = arc->Sweep > 0 ? -kPi : kPi;
    }
    // The arc is level at the depth where the first element ends. It goes between the two, and
    // Reconnect then checks its joint with the second element in its next round.
    auto* a = new TK_Bogen(Face, corner, p->EndPoint, p->EndDepth, p->EndDepth, sweep, p->FeedCode, GetRotation(), 0);
    a->PlaceAfterNode(p);
    return TJoin::Joined;
}

// Offsets the path for a blade that must stay on the same physical side when the path doubles
// back. Elements depend on their predecessor's offset end, so they are handled in order. The side
// must be 1 or 2, which PreselectTool has made sure of.
void TNC_KN::BladeOffset(Extended distance) {
    if (std::fabs(distance) < NcEps || !First()) return;
    KV_CHECK(CorrectionSide == 1 || CorrectionSide == 2);
    int side = CorrectionSide;
    Extended d = distance;
    TK_Element* prev = First();
    prev->CSide = side;
    prev->Offset(d);
    for (TK_Element* e = prev->NextElement(); e; e = e->NextElement()) {
        // A plunge has no direction in the plane, so its tangent would mean nothing in the test
        // for turning back. It is moved to the end of its predecessor and keeps its depths.
        if (e->ElementKind == ekLine && Meets(e->StartPoint, e->EndPoint)) {
            e->CSide = side;
            TVektor delta = SubVektor(e->ToTop(prev->EndPoint), e->ToTop(e->StartPoint));
            delta.z = 0;
            e->MoveDelta(e->FromTop(delta));
        } else {
            const Extended w = GetProperPhi(e->TangentAngle(e->StartPoint) - prev->TangentAngle(prev->EndPoint));
            // Left of a line in +x is +y, and on the way back in -x that same side is the right.
            // Changing the sign and the side together therefore keeps the blade where it was. The
            // side is stored per element, as the leads read CSide before the contour's own side.
            if (std::fabs(std::fabs(w) - kPi) <= kTurnBackGrad * GradPi) {
                d = -d;
                side = SwapSide(side);
            }
            e->CSide = side;
            e->Offset(d);
        }
        prev = e;
    }
    Reconnect();
}

// Adds moves at corners so that a blade with an edge angle runs up out of the material and down
// again. It applies to face 0, to a contour with a correction side and to at least two elements. A
// common depth of zero leaves nothing to lift from.
void TNC_KN::BladeCorners(const TToolPlaceRec& t) {
    if (IsNull(t.EdgeAngle) || Count() < 2 || Face != 0) return;
    if (CorrectionSide != 1 && CorrectionSide != 2) return;
    if (ZOverride && IsNull(EndDepth)) return;
    for (TK_Element* p = First(); p && p->NextElement();) {
        TK_Element* q = p->NextElement();
        const Extended r = ZOverride ? EndDepth : p->EndDepth;
        // A corner at depth zero needs no lift, and a gap between the two elements is no corner.
        if (IsNull(r) || !EqualP(Face, q->StartPoint, p->EndPoint, kCornerEps)) {
            p = q;
            continue;
        }
        const Extended tp = p->TangentAngle(p->EndPoint);
        const Extended w = GetProperPhi(q->TangentAngle(q->StartPoint) - tp);
        // Straight joints are passed over. With side 1 just left turns are worked on, with side 2
        // just right turns.
        if (IsNull(w) || (CorrectionSide == 1 && w < 0) || (CorrectionSide == 2 && w >= 0)) {
            p = q;
            continue;
        }
        const Extended h = w >= 0 ? (kPi - w) / 2 : (w - kPi) / 2;
        const Extended sh = std::fabs(std::sin(h));
        // Both elements are cut back at the corner by the same length u. For a left turn of 90
        // degrees the sine is 0.707, so an EdgeOverlap of 2 shortens each by about 1.41. The gap
        // between them is bridged at depth 0 further down.
        if (!IsNull(t.EdgeOverlap) && !IsNull(sh)) {
            const Extended u = (t.EdgeOverlap / 2) / sh;
            const Extended lp = Abstand(p->StartPoint, p->EndPoint), lq = Abstand(q->StartPoint, q->EndPoint);
            if (lp > 0) p->MoveEnd(MovePointOnLine(p->StartPoint, p->EndPoint, (lp - u) / lp), false);
            if (lq > 0) q->MoveEnd(MovePointOnLine(q->StartPoint, q->EndPoint, u / lq), true);
        }
        // How far the blade travels sideways until its tilted edge has risen from depth r to 0.
        // For a left turn of 90 degrees with side 1, depth 10 and an EdgeAngle of 45, this is 10 /
        // 0.707, about 14.1, and it leads away from the corner at 45 degrees to the right of the
        // travel.
        const Extended reach = IsNull(sh) ? 0 : (r / std::tan(t.EdgeAngle * GradPi)) / sh;
        const TVektor out = RotVektor(tp - h, TVektor{reach, 0, 0});
        const TVektor v = AddVektorXY(p->EndPoint, out), wpt = AddVektorXY(q->StartPoint, out);
        // Marks the last placed element, so that the added lines follow one another and not in
        // reverse order behind p.
        TK_Element* at = p;
        auto add = [&](const TVektor& a, const TVektor& b, Extended da, Extended db) {
            auto* g = new TK_Gerade(Face, a, b, da, db, p->FeedCode, p->Option);
            g->PlaceAfterNode(at);
            at = g;
        };
        add(p->EndPoint, v, r, 0);
        // Without an overlap both upper points coincide, and a line of no length is left out.
        if (!EqualP(Face, p->EndPoint, q->StartPoint, kCornerEps)) add(v, wpt, 0, 0);
        add(wpt, q->StartPoint, 0, r);
        p = q;
    }
    UpdateEnds();
}

// ---------------------------------------------------------------- tool search

void TNC_KN::PreselectTool(TMachine& machine) {
    // Selects the tool first, because everything below depends on it, and then fits the path to
    // that tool. Contours without a side to correct keep their programmed course.
    TNC_Obj::PreselectTool(machine);
    if (ToolPlace() <= 0 || (CorrectionSide != 1 && CorrectionSide != 2)) return;
    const TToolPlaceRec& t = machine.Tools().Tool();
    if (!IsNull(t.EdgeAngle)) {
        BladeCorners(t);
        return;
    }
    if (Face != 0 || t.Direction >= 0 || t.Tooltype == 2) {
        if (machine.UseCorrection) return;  // the control corrects the radius
        OffsetBy(CorrectionSide == 1 ? t.Diameter / 2 : -t.Diameter / 2);
        return;
    }
    // For a swivelling tool on face 0 the distance is the tool with its offset projected into the
    // plane. An offset of 50 and a length of 100 at a Neigung of 60 degrees give 150 * 0.5 = 75.
    // Side 2 needs the opposite sign, as in SetSideOffset.
    Extended d = (AbsVektor3D(machine.Tools().ToolOffset()) + t.Length) * std::cos(t.Neigung * GradPi);
    if (CorrectionSide == 2) d = -d;
    if (NcSettings().NewCAxisHandling)
        BladeOffset(d);
    else
        OffsetBy(d);
}

void TNC_KN::CollectToolPositions(TMachine* machine) {
    TNC_Obj::CollectToolPositions(machine);
    // Reverse swaps the correction side, and with ContourOption above 0 GetRotation derives the
    // wanted turning sense from it. A contour that found no tool may thus find one in the other
    // direction. It stays reversed on success and is turned back otherwise, and the higher of both
    // failure codes is kept.
    if (FirstToolPos() || !Reversible || ContourOption < 1) return;
    const int32_t code = FailureCode;
    Reverse();
    TNC_Obj::CollectToolPositions(machine);
    if (!FirstToolPos()) Reverse();
    FailureCode = std::max(FailureCode, code);
}

bool TNC_KN::MatchToolType(int32_t toolKind, int32_t& score) {
    if (toolKind == 1 || toolKind == 3) return true;
    // Blades are allowed as second choice, which the score expresses, and not for leads of kind 3
    // and above, where BeginPass and EndPass use arcs.
    if (toolKind == 2 && std::abs(LeadInKind) < 3) {
        score += 1;
        return true;
    }
    return false;
}

bool TNC_KN::MatchDirection(TMachine& machine, int32_t&) {
    const int32_t d = machine.Tools().Tool().Direction;
    return d == Face || d < 0;
}

// A tool of another diameter, or one of type 3, is accepted just when the program names a tool
// number. Without a number the diameter is the sole thing that identifies the tool, so it has to
// agree.
bool TNC_KN::MatchDiameter(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    if (t.Tooltype == 3) return ToolNumber != 0;
    if (IsNull(Diameter)) return true;
    if (std::fabs(t.Diameter - Diameter) < NcEps) return true;
    score += 1;
    return ToolNumber != 0;
}

// The depth the passes must reach. Elements may lie deeper than the contour's own EndDepth, unless
// ZOverride gives them all the same depth.
Extended TNC_KN::TotalDepth() const {
    if (ZOverride) return EndDepth;
    Extended d = EndDepth;
    for (TK_Element* e = First(); e; e = e->NextElement()) d = std::max(d, e->EndDepth);
    return d;
}

bool TNC_KN::MatchLength(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    // A swivelling tool on face 0 is not checked for length here. Through contours use the base
    // test, and the others compare the deepest end of their elements with the usable length.
    if (Face == 0 && t.Direction < 0) return true;
    if (Through) return TNC_Obj::MatchLength(machine, score);
    Extended deepest = 0;
    for (TK_Element* e = First(); e; e = e->NextElement())
        deepest = std::max({deepest, e->StartDepth, e->EndDepth});
    return deepest <= t.UseLength + kLengthEps;
}

int32_t TNC_KN::GetRotation() const {
    // Turning sense and side depend on each other. Option 1 gives rotation 1 with side 1 and 2
    // with side 2; a higher option gives the reverse. Without an option or a side the programmed
    // rotation counts.
    if (ContourOption > 0 && CorrectionSide > 0) return ((ContourOption == 1) != (CorrectionSide == 1)) ? 2 : 1;
    return TNC_Obj::GetRotation();
}

void TNC_KN::ApplyMultiTool(const TMultiTool& entry) {
    TNC_Obj::ApplyMultiTool(entry);
    // Negative values in the entry leave the contour's own setting alone, while 0 switches it off.
    if (entry.Stop0 >= 0) StopBefore = entry.Stop0 != 0;
    if (entry.Stop1 >= 0) StopAfter = entry.Stop1 != 0;
    if (entry.ZOverride == 0) {
        ZOverride = 0;
    } else if (entry.ZOverride == 1) {
        ZOverride = 1;
    } else if (entry.ZOverride == 2) {
        // Sets the fixed depth on the contour. The elements receive it in Prepare, which copies
        // EndDepth to them while ZOverride is set.
        ZOverride = 1;
        SetStartDepth(entry.FixedZ);
        SetEndDepth(entry.FixedZ);
    }
    if (entry.Feed >= 0) {
        FeedCode = entry.Feed;
        for (TK_Element* e = First(); e; e = e->NextElement()) e->SetFeedCode(entry.Feed);
    }
    // The reversal must precede the correction, since it swaps the side itself. That way a side of
    // 0 to 2 ends up as the entry states it, whereas -2 together with a reversal cancels out.
    if (entry.Reverse) Reverse();
    if (entry.Correction == -2)
        CorrectionSide = SwapSide(CorrectionSide);
    else if (entry.Correction >= 0 && entry.Correction <= 2)
        CorrectionSide = entry.Correction;
}

int TNC_KN::Compare(const TNC_Obj* other) const {
    const auto* o = dynamic_cast<const TNC_KN*>(other);
    int r = 0;
    if (CompareText(ClassName(), other ? other->ClassName() : "", r)) return r;
    if (!o) return 0;
    if (CompareInt(CorrectionSide, o->CorrectionSide, r)) return r;
    if (CompareInt(Count(), o->Count(), r)) return r;
    // The counts are equal at this point, so both lists end together and no element is left
    // uncompared.
    for (TK_Element *a = First(), *b = o->First(); a && b; a = a->NextElement(), b = b->NextElement())
        if ((r = a->Compare(b)) != 0) return r;
    return 0;
}

// ---------------------------------------------------------------- output

void TNC_KN::WriteTo(TMachine& machine) {
    machine.ContourRole = Role;
    AsMachX(machine).WriteContour(*this);
}

Extended TNC_KN::LeadDistance(const TMachine& machine, int kind, Extended depth, Extended leadLength) const {
    const TToolPlaceRec& t = machine.Tools().Tool();
    // Kind 4 is a half circle whose diameter is the lead distance, so it needs the tool's full
    // diameter where the others need its radius. LeadLength can enlarge the result but not reduce
    // it: diameter 20 with ToolSecurityX 5 gives 15 for kind 3, and a length of 30 raises that to
    // 30.
    Extended r = kind < 4 ? t.Diameter / 2 : t.Diameter;
    if (t.Tooltype == 2) r = BladeHalfChord(t.Length, depth);
    if (Face == 0 && t.Direction != 0) {
        const TWorkPieceData* w = machine.Panel().BoundWorkpiece();
        return std::max(r + (w ? w->FaceValue(0) : 0) + t.ToolSecurityZ, leadLength);
    }
    return std::max(r + t.ToolSecurityX, leadLength);
}

namespace {

// What a lead needs: the side, the direction of travel and the side direction
// there, the lead's kind and distance.
struct TLead {
    int Side = -1;
    int CorrectionCode = 0;
    Extended Tangent = 0, Normal = 0;
    int Kind = 0;
};

TLead MakeLead(const TK_Element* e, const TVektor& at, int contourSide, int32_t kind) {
    TLead l;
    // An element may have a side of its own from BladeOffset, and -1 means it has none. The arc
    // kinds need a side to curve to, so without one the lead is dropped.
    l.Side = e->CSide != -1 ? e->CSide : contourSide;
    l.CorrectionCode = (l.Side == 1 || l.Side == 2) ? l.Side : 0;
    l.Tangent = e->TangentAngle(at);
    l.Normal = l.Tangent + (l.Side == 1 ? Pi05 : (l.Side == 2 ? -Pi05 : 0));
    l.Kind = std::abs(kind);
    if (l.Kind >= 3 && l.CorrectionCode == 0) l.Kind = 0;
    return l;
}

}  // namespace

void TNC_KN::BeginPass(TMachine& machine, bool first) {
    // With several passes the stop before the contour applies to the first pass alone, just as
    // EndPass keeps the stop after it for the last.
    machine.ProgrammedStop = first && StopBefore;
    if (ToolPlace() == 0 || Count() == 0) return;
    PreselectNext(machine);
    // The tool data read below belong to the selected tool, so the selection has to come first.
    machine.SelectTool(ToolPlace(), Face);
    const TToolPlaceRec& t = machine.Tools().Tool();
    TK_Element* e = First();
    const TLead l = MakeLead(e, StartPoint, CorrectionSide, LeadInKind);
    machine.SetCAngle(machine.ContourRotAngle);
    if (Face == 0 || Face == 5) {
        if (l.Side == 1) machine.SetCAngle(machine.CAngle() - 90);
        if (l.Side == 2) machine.SetCAngle(machine.CAngle() + 90);
    }
    const Extended c = (Face == 0 || Face == 5) ? l.Tangent : SideFaceCAngle(Face);
    const TVektor s = Face == 0 ? machine.Panel().ProjectToFace(0, StartPoint) : StartPoint;
    const Extended d2 = machine.Panel().ClampDepth(EndDepth);
    // A negative lead-in kind starts at depth 0 and sinks along the lead. A positive one is at
    // full depth from the start.
    const Extended d1 = LeadInKind < 0 ? 0 : d2;
    const Extended reach = LeadDistance(machine, l.Kind, d1, LeadInLength);
    const Extended rr = t.Diameter / 2;
    const Extended feed = FeedPercent();
    const bool direct = machine.DirectCorrect;

    // Distances and angles are applied in the top view of the face and then turned back, so the
    // leads work alike on all faces.
    auto at = [&](const TVektor& p, Extended dist, Extended phi) {
        return e->FromTop(AddPolar(e->ToTop(p), dist, phi));
    };
    auto in = [&](const TVektor& p, Extended depth) { return SideAddDepth(Face, p, depth); };
    auto start = [&](int corr, const TVektor& p, Extended depth) {
        machine.StartContour(feed, corr, p.x, p.y, p.z, c, depth, !first, ToolPlace(), ToolCarrier(),
                             ReachCarrier(), PlaceSet());
    };
    auto line = [&](int corr, const TVektor& p) { machine.LineTo(corr, feed, p.x, p.y, p.z, kUnsetValue); };
    auto arc = [&](const TVektor& end, const TVektor& centre) {
        machine.ArcTo(l.Side == 2, 0, end.x, end.y, end.z, kUnsetValue, centre.x, centre.y, centre.z, -1, feed,
                      Face);
    };

    if (l.Kind >= 1 && l.Kind <= 4) machine.ContourContinues = true;
    switch (l.Kind) {
        // Approaches at right angles from the correction side. The Plunge flag holds for this one
        // move and must be cleared again right after it.
        case 1: {
            start(0, at(s, reach, l.Normal), d1);
            const bool plunge = Face == 0 && t.Direction != 0;
            if (plunge) machine.Tools().Plunge = true;
            line(l.Side, in(s, d2));
            if (plunge) machine.Tools().Plunge = false;
            break;
        }
        // Approaches in line with the first element from behind. If the machine corrects directly,
        // the correction is active from the start, otherwise it builds up on this line.
        case 2: {
            const TVektor p = at(s, reach, l.Tangent + kPi);
            start(direct ? l.CorrectionCode : 0, p, d1);
            line(direct ? -1 : l.Side, in(s, d2));
            break;
        }
        // A quarter circle that ends in the direction of travel. With the start at 0,0, travel in
        // +x, side 1, reach 15 and tool radius 10, the centre is 0,15 and the arc begins at
        // -15,15. Without direct correction the move starts at -15,25, so the correction builds up
        // over one tool radius before the arc.
        case 3: {
            const TVektor centre = at(s, reach, l.Normal);
            const TVektor a = at(centre, reach, l.Tangent + kPi);
            if (direct) {
                start(l.CorrectionCode, a, d1);
            } else {
                start(0, at(a, rr, l.Normal), d1);
                line(l.Side, in(a, d1));
            }
            arc(in(s, d2), in(centre, d2));
            break;
        }
        // A half circle between a point at the full distance beside the start and the start
        // itself, so its centre lies halfway. The extra line for the correction runs against the
        // travel and meets the arc without a corner.
        case 4: {
            const TVektor d = at(s, reach, l.Normal);
            const TVektor m = MidPoint(StartPoint, d);
            if (direct) {
                start(l.CorrectionCode, d, d1);
            } else {
                start(0, at(d, rr, l.Tangent), d1);
                line(l.Side, in(d, d1));
            }
            arc(in(s, d2), in(m, d2));
            break;
        }
        default:
            // Without a lead the tool goes straight to the contour's start at full depth with the
            // correction already on.
            start(l.CorrectionCode, s, d2);
            machine.ContourContinues = true;
            break;
    }
}

// Mirrors BeginPass at the last element, with that element's feed. A negative lead-out kind rises
// to depth 0 during the lead. Without direct correction the arcs are followed by a line of one
// tool radius on which the correction is taken off.
void TNC_KN::EndPass(TMachine& machine, bool last) {
    if (ToolPlace() == 0 || Count() == 0) return;
    const TToolPlaceRec& t = machine.Tools().Tool();
    TK_Element* e = Last();
    const TLead l = MakeLead(e, EndPoint, CorrectionSide, LeadOutKind);
    const TVektor s = Face == 0 ? machine.Panel().ProjectToFace(0, EndPoint) : EndPoint;
    const Extended d = LeadOutKind < 0 ? 0 : machine.Panel().ClampDepth(e->EndDepth);
    const Extended reach = LeadDistance(machine, l.Kind, d, LeadOutLength);
    const Extended rr = t.Diameter / 2;
    const Extended feed = e->FeedPercent;
    const bool direct = machine.DirectCorrect;

    auto at = [&](const TVektor& p, Extended dist, Extended phi) {
        return e->FromTop(AddPolar(e->ToTop(p), dist, phi));
    };
    auto in = [&](const TVektor& p) { return SideAddDepth(Face, p, d); };
    auto line = [&](int corr, const TVektor& p) {
        const TVektor q = in(p);
        machine.LineTo(corr, feed, q.x, q.y, q.z, kUnsetValue);
    };
    auto arc = [&](const TVektor& end, const TVektor& centre) {
        const TVektor a = in(end), m = in(centre);
        machine.ArcTo(l.Side == 2, 0, a.x, a.y, a.z, kUnsetValue, m.x, m.y, m.z, -1, feed, Face);
    };

    // The end point handed to EndContour. It stays the contour's end when there is no lead.
    TVektor final = s;
    switch (l.Kind) {
        case 1:
            final = at(s, reach, l.Normal);
            line(0, final);
            break;
        case 2:
            final = at(s, reach, l.Tangent);
            line(-1, final);
            break;
        case 3: {
            const TVektor centre = at(s, reach, l.Normal);
            const TVektor a = at(centre, reach, l.Tangent);
            arc(a, centre);
            final = at(a, rr, l.Normal);
            if (!direct) line(0, final);
            break;
        }
        case 4: {
            const TVektor dd = at(s, reach, l.Normal);
            arc(dd, at(s, reach / 2, l.Normal));
            final = at(dd, rr, l.Tangent + kPi);
            if (!direct) line(0, final);
            break;
        }
        default: break;
    }
    machine.ContourContinues = false;
    machine.ProgrammedStop = last && StopAfter;
    machine.EndContour(ChainState(last), last ? 0 : 1, final.x, final.y, final.z, ReachCarrier());
}

void TNC_KN::WriteElements(TMachine& machine) {
    for (TK_Element* e = First(); e; e = e->NextElement()) e->WriteTo(machine);
}

void TNC_KN::DoWrite(TMachine& machine) {
    TNC_Obj::DoWrite(machine);
    if (Through) {
        // The depth of a through contour is known once the panel is, so it is set at output. The
        // elements follow just under ZOverride and otherwise keep their own depths.
        SetEndDepth(machine.Panel().FaceOffset(Face));
        if (ZOverride)
            for (TK_Element* e = First(); e; e = e->NextElement()) e->SetEndDepth(EndDepth);
    }
    if (PocketFlag && Closed) {
        // The inside is cleared first, on a copy that shares the tool position.
        std::unique_ptr<TNC_KN> copy(CloneContour(true));
        copy->PocketFlag = 0;
        // The tool position is borrowed. It is taken away from the copy again before the copy is
        // destroyed, so that its end cannot affect the position still in use here.
        copy->Chosen = Chosen;
        if (Parent()) copy->PlaceBeforeNode(this);
        copy->ClearPocket(machine);
        copy->Chosen = nullptr;
    }
    machine.ContourRotCentre = GetRotAxis();
    machine.ContourRotAngle = GetRotAngle();
    const Extended total = TotalDepth();
    // A contour at depth zero is written in one pass without a depth limit, as there is nothing to
    // divide.
    if (IsNull(total)) {
        BeginPass(machine, true);
        WriteElements(machine);
        EndPass(machine, true);
    } else {
        Extended current = PassStartDepth;
        // PassCount divides the remaining depth evenly and takes precedence over PassDepth. The
        // tool's infeed can make the steps smaller still: a total of 20 in 4 passes gives 5, and
        // an infeed of 3 leads to passes at 3, 6, 9, 12, 15, 18 and 20.
        const Extended passDepth = PassCount > 0 ? (total - current) / PassCount : PassDepth;
        const Extended infeed = machine.Tools().Tool().Zustellung;
        machine.Panel().SetDepthLimit(true, current);
        bool first = true;
        do {
            Extended step = total - current;
            Extended limit = IsNull(infeed) ? passDepth : infeed;
            if (!IsNull(passDepth) && std::fabs(passDepth) < std::fabs(limit)) limit = passDepth;
            // Limits the step while more than one step remains, so the last pass takes the rest.
            // If both limits are zero, the full depth is cut at once. The step takes its sign from
            // the total, so negative depths are approached too.
            if (!IsNull(limit) && std::fabs(limit) + kPassDepthEps < std::fabs(step)) step = total < 0 ? -std::fabs(limit)
                                                                                                  : std::fabs(limit);
            current += step;
            // The elements are not changed for a pass. The panel cuts their depths off at this
            // limit, so it must be set before the pass is written and lifted after the last one.
            machine.Panel().SetDepthLimit(true, current);
            BeginPass(machine, first);
            WriteElements(machine);
            EndPass(machine, std::fabs(current) >= std::fabs(total));
            first = false;
        } while (std::fabs(current) < std::fabs(total) - kPassDepthEps);
        machine.Panel().SetDepthLimit(false, 0);
    }
    // The rotation is state of the machine and would otherwise carry over to the next contour.
    machine.ContourRotCentre = TVektor{};
    machine.ContourRotAngle = 0;
}

// Clears the inside in rings, each an offset of the one before. The contour itself is changed by
// this, which is why DoWrite uses a copy. The base selection is called directly, because the
// contour's own version would offset it by the tool radius.
void TNC_KN::ClearPocket(TMachine& machine) {
    TNC_Obj::PreselectTool(machine);
    const TToolPlaceRec& t = machine.Tools().Tool();
    const Extended dia = t.Diameter;
    // The stepover is Raeumbreite, or half the diameter if that is unset or wider than the tool.
    // Positive offsets go to the left, which is inside for counterclockwise travel, so clockwise
    // contours need the negative sign.
    Extended step = (IsNull(t.Raeumbreite) || t.Raeumbreite > dia) ? dia / 2 : t.Raeumbreite;
    if (!CounterClockwise) step = -step;
    auto halfSide = [this] {
        TVektor a = First() ? First()->ToTop(ExtentMin) : ExtentMin;
        TVektor b = First() ? First()->ToTop(ExtentMax) : ExtentMax;
        SortVektor(a, b);
        return std::min(b.x - a.x, b.y - a.y) / 2;
    };
    // Half the shorter side of the extent is the room there is for rings. An extent of 200 by 100
    // gives 50; with diameter 20 and step 10 the count is (50 - 20) / 10 + 1 = 4 rings. Below one
    // diameter nothing is cleared.
    Extended h = halfSide();
    if (h < dia || IsNull(step)) return;
    // Counted with the step's magnitude, so that clockwise pockets get their rings too.
    const int rings = static_cast<int>(std::trunc((h - dia) / std::fabs(step) + 0.5L)) + 1;
    auto nextOffset = [&] {
        h = halfSide();
        // When less room than a step is left, a last smaller offset of 0.6 times the room is made,
        // or none if even the tool's radius no longer fits. A step of 12 with room 11 and diameter
        // 20 becomes 6.6. The zero step tells the caller to stop.
        if (h < std::fabs(step)) step = h >= dia / 2 ? (step < 0 ? -0.6L * h : 0.6L * h) : 0;
        if (step != 0) OffsetBy(step);
        return step != 0;
    };
    bool more = nextOffset();
    // The offset can consume a small contour. Leaving before BeginPass avoids opening a pass with
    // nothing in it.
    if (!Closed || Count() == 0) return;
    BeginPass(machine, true);
    int written = 0;
    auto ring = [&] {
        // From the second ring on the tool moves from the old ring to the start of the new one
        // within the same pass, at the feed of code 0, which is 100 percent.
        if (written > 0) {
            TK_Element* f = First();
            TVektor s = f->StartPoint;
            if (Face == 0) s.z = 0;
            const TVektor p = SideAddDepth(Face, s, machine.Panel().ClampDepth(f->StartDepth));
            machine.LineTo(-1, FeedPercentOfCode(0), p.x, p.y, p.z, kUnsetValue);
        }
        WriteElements(machine);
        ++written;
    };
    while (Closed && Count() > 1 && written < rings) {
        ring();
        // An offset of nothing would cut the same ring again.
        if (!more) break;
        more = nextOffset();
    }
    // Covers what the loop does not accept, a path that is down to one element or no longer
    // closed, with one final ring.
    if (Count() >= 1 && written < rings && more && !(Closed && Count() > 1)) ring();
    // Not the last pass: the contour itself is still to be written after the pocket.
    EndPass(machine, false);
}

// ======================================================================== TNC_Kante

TNC_Kante::TNC_Kante() { Kind = kKindEdge; }

void TNC_Kante::AssignTo(TPersistent* dest) {
    TNC_KN::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_Kante*>(dest)) {
        d->EdgeFlag = EdgeFlag;
        d->SplitDone = SplitDone;
        d->Reversed = Reversed;
        d->EdgeData = EdgeData;
    }
}

void TNC_Kante::SetEdgeBlock(const std::array<uint8_t, 40>& block) {
    // Copies the raw bytes into the doubles, which avoids reading them through a misaligned
    // pointer. The block has 40 bytes, so EdgeData may hold at most five doubles.
    std::memcpy(EdgeData.data(), block.data(), sizeof(double) * EdgeData.size());
}

void TNC_Kante::Reverse() {
    Reversed = !Reversed;
    TNC_KN::Reverse();
}

void TNC_Kante::ApplyMultiTool(const TMultiTool& entry) {
    EdgeFlag = entry.Kante;
    TNC_KN::ApplyMultiTool(entry);
}

// The edge runs with its banding on the side the tool's turning sense wants:
// G42 for a left-turning tool, G41 for a right-turning one.
void TNC_Kante::PreselectTool(TMachine& machine) {
    // The tool's turning sense must be known before the direction can be decided, hence this first
    // selection. The contour's own version follows at the end, because its offset depends on the
    // side that the reversal may have changed.
    TNC_Obj::PreselectTool(machine);
    if (ToolPlace() > 0 && (CorrectionSide == 1 || CorrectionSide == 2) &&
        (CorrectionSide == 2) != (machine.Tools().Tool().TurnLeft != 0))
        Reverse();
    TNC_KN::PreselectTool(machine);
}

void TNC_Kante::WriteTo(TMachine& machine) {
    machine.ContourRole = Role;
    if (EdgeFlag)
        AsMachX(machine).WriteEdge(*this);
    else
        AsMachX(machine).WriteContour(*this);
}

namespace {

// Folded into 0 to 180 degrees.
Extended JointGrad(Extended from, Extended to) { return std::fabs(GetProperPhi(to - from)) * PiGrad; }

TVektor Along(const TK_Element* e, const TVektor& p, Extended dist, Extended phi) {
    return e->FromTop(AddPolar(e->ToTop(p), dist, phi));
}

}  // namespace

// One strip of an edge: its edge contour, the cuts at its ends and the corner
// after it.
struct TNC_Kante::TStrip {
    TNC_Kante* edge = nullptr;
    TNC_Kappen* kappen = nullptr;
    TNC_EckenRadius* corner = nullptr;
};

void TNC_Kante::Split() {
    if (!EdgeFlag || SplitDone || Count() == 0) return;
    // Set before any copies are made, so the role copies and strips cannot lead to a second split
    // of the same edge.
    SplitDone = 1;
    TRefNode* cursor = this;
    // The copies have to be made first. Splitting moves the elements into the strips and leaves
    // this edge empty, after which it is marked for freeing.
    PlaceRoleCopies(cursor);
    std::vector<TStrip> strips = SplitIntoStrips();
    for (TStrip& s : strips) PlaceStrip(s, cursor);
    Discard = 1;
}

// After the cursor in the program, which it then moves to; outside a program
// the operation is dropped.
void TNC_Kante::PlaceAfter(TRefNode*& cursor, TNC_Obj* op) {
    if (Parent()) {
        op->PlaceAfterNode(cursor);
        cursor = op;
    } else {
        delete op;
    }
}

// The whole contour once for each of its other roles, each with its tool.
void TNC_Kante::PlaceRoleCopies(TRefNode*& cursor) {
    struct Copy {
        int32_t role, tool, inc;
    };
    // The sub-orders put the copies around the strips: 0 and 1 come before the strips at 2 to 4,
    // then 5 and 6, and the corners at 7 finish.
    for (const Copy& c : {Copy{0, ToolNumber, 0}, Copy{1, 201, 1}, Copy{4, 202, 5}, Copy{5, 203, 6}}) {
        // A plain contour and not an edge, so it is written as a contour. AssignTo fills the
        // contour part, elements included, and skips the edge fields.
        auto* k = new TNC_KN;
        AssignTo(k);
        k->Kind = kKindContour;
        k->Role = c.role;
        k->ToolNumber = c.tool;
        k->SubOrder = SubOrder + c.inc;
        k->Discard = 0;
        PlaceAfter(cursor, k);
    }
}

// A strip without elements; strips alternate between two sub-orders.
TNC_Kante::TStrip TNC_Kante::NewStrip(int& alternation) {
    TStrip s;
    s.edge = static_cast<TNC_Kante*>(CloneContour(false));
    s.edge->Role = 2;
    s.edge->ToolNumber = 204;
    // Neighbouring strips get sub-orders 2 and 3 in turn, so that strips that touch are not in the
    // same group.
    s.edge->SubOrder = SubOrder + 2 + alternation;
    s.edge->SplitDone = 1;
    s.edge->Discard = 0;
    s.kappen = new TNC_Kappen;
    // The base version is named directly to copy just the general operation data. Kind and tool
    // number are set afterwards, so they replace what the edge brought along.
    TNC_Obj::AssignTo(s.kappen);
    s.kappen->Kind = kKindKappen;
    s.kappen->ToolNumber = 205;
    s.kappen->Alternation = alternation;
    s.kappen->Discard = 0;
    s.corner = new TNC_EckenRadius;
    TNC_Obj::AssignTo(s.corner);
    s.corner->Kind = kKindCornerRadius;
    s.corner->ToolNumber = 206;
    s.corner->SubOrder = SubOrder + 7;
    s.corner->Discard = 0;
    alternation = 1 - alternation;
    return s;
}

// The strip ending at the joint of p and q (bent through w degrees) takes the
// corner there and its end cut along q.
void TNC_Kante::EndStripAt(TStrip& ending, TK_Element* p, TK_Element* q, Extended w) {
    const TVektor j = p->EndPoint;
    ending.corner->Corner = j;
    ending.corner->Position = ending.corner->StartPoint = ending.corner->EndPoint = j;
    ending.corner->TangentIn = p->TangentAngle(j);
    ending.corner->TangentOut = q->TangentAngle(j);
    // A point on the course of the next element, one element length beyond the joint. The joint
    // and this point give the direction of the cut. The angle is the complement of the bend: 90
    // degrees gives 0 and 30 gives 60.
    ending.kappen->EndCut = Along(q, j, q->Length, q->TangentAngle(q->StartPoint));
    ending.kappen->EndAngle = 90 - w;
}

// A new strip begins wherever the edge bends more than one strip may; a closed
// edge joins its last strip to its first. ENcError for a closing joint too
// sharp to glue.
std::vector<TNC_Kante::TStrip> TNC_Kante::SplitIntoStrips() {
    // Appending to a strip takes an element out of this list, so the pointers are gathered first
    // and the test for a closed edge is made before anything moves.
    std::vector<TK_Element*> elements;
    for (TK_Element* e = First(); e; e = e->NextElement()) elements.push_back(e);
    const bool closedEdge = Meets(elements.back()->EndPoint, elements.front()->StartPoint);
    int alternation = 0;
    std::vector<TStrip> strips{NewStrip(alternation)};
    strips.back().edge->Elements.Append(elements[0]);
    for (size_t i = 1; i < elements.size(); ++i) {
        TK_Element* p = elements[i - 1];
        TK_Element* q = elements[i];
        const Extended w = JointGrad(p->TangentAngle(p->EndPoint), q->TangentAngle(q->StartPoint));
        if (w <= MaxJointAngle() + kJointSlackGrad) {
            strips.back().edge->Elements.Append(q);
            continue;
        }
        EndStripAt(strips.back(), p, q, w);
        strips.push_back(NewStrip(alternation));
        TStrip& n = strips.back();
        // The counterpart for the new strip, seen from the other side: from the joint back along
        // the previous element by its length.
        n.kappen->StartCut = Along(p, q->StartPoint, -p->Length, p->TangentAngle(p->EndPoint));
        n.kappen->StartAngle = 90 - w;
        n.edge->Elements.Append(q);
    }
    // The joint between the last and the first element is not part of the loop. An edge that
    // stayed in one strip runs through it without a cut.
    if (closedEdge && strips.size() > 1) {
        TK_Element* p = elements.back();
        TK_Element* q = elements.front();
        const Extended w = JointGrad(p->TangentAngle(p->EndPoint), q->TangentAngle(q->StartPoint));
        if (w < kMinClosingJointGrad) {
            // Nothing has been placed in the program yet, so the strips must be freed here before
            // the error leaves the method.
            for (TStrip& s : strips) {
                delete s.edge;
                delete s.kappen;
                delete s.corner;
            }
            throw ENcError("unzulässige Stoßverleimung");
        }
        // With an odd number of strips the alternation gives the first and the last the same
        // sub-order, although they meet: three strips get 2, 3 and 2. The last one then moves to
        // 4.
        if (strips.back().edge->SubOrder == strips.front().edge->SubOrder)
            strips.back().edge->SubOrder = SubOrder + 4;
        EndStripAt(strips.back(), p, q, w);
        strips.front().kappen->StartCut = Along(p, q->StartPoint, -p->Length, p->TangentAngle(p->EndPoint));
        strips.front().kappen->StartAngle = 90 - w;
    }
    return strips;
}

// The strip's edge goes into the program; an open strip's cuts and corner
// follow it, a closed one needs none.
void TNC_Kante::PlaceStrip(TStrip& s, TRefNode*& cursor) {
    TNC_Kante* k = s.edge;
    // The strip was cloned from the whole edge, so its ends and its Closed flag still describe
    // that edge and are renewed from its own elements.
    k->StartPoint = k->First()->StartPoint;
    k->EndPoint = k->Last()->EndPoint;
    k->Closed = Meets(k->EndPoint, k->StartPoint);
    k->UpdateDepthPoints();
    PlaceAfter(cursor, k);
    if (k->Closed) {
        delete s.kappen;
        delete s.corner;
        return;
    }
    s.kappen->StartPoint = s.kappen->Position = k->StartPoint;
    s.kappen->EndPoint = k->EndPoint;
    // Taken over at this point and not in NewStrip, because the last strip of a closed edge may
    // have changed its sub-order in between.
    s.kappen->SubOrder = k->SubOrder;
    s.kappen->UpdateDepthPoints();
    PlaceAfter(cursor, s.kappen);
    PlaceAfter(cursor, s.corner);
}

// ======================================================================== companions

TNC_Kappen::TNC_Kappen() {
    Kind = kKindKappen;
    // Cleared as for the groove, so that the cuts are not freed after preparation. The corner
    // radius below does the same.
    Discard = 0;
}

void TNC_Kappen::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_Kappen*>(dest)) {
        d->EndCut = EndCut;
        d->StartCut = StartCut;
        d->EndAngle = EndAngle;
        d->StartAngle = StartAngle;
        d->Alternation = Alternation;
    }
}

void TNC_Kappen::WriteTo(TMachine& machine) { AsMachX(machine).WriteKappen(*this); }

TNC_EckenRadius::TNC_EckenRadius() {
    Kind = kKindCornerRadius;
    Discard = 0;
}

// Reached with a corner as target the geometry is copied too; any other operation receives the
// common data alone.
void TNC_EckenRadius::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_EckenRadius*>(dest)) {
        d->Corner = Corner;
        d->TangentIn = TangentIn;
        d->TangentOut = TangentOut;
    }
}

void TNC_EckenRadius::WriteTo(TMachine& machine) { AsMachX(machine).WriteCornerRadius(*this); }

}  // namespace kv
