// Circular and rectangular pockets.
#include "machine/nc_pocket.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/geosolve.h"
#include "machine/machx.h"
#include "machine/nc_data.h"
#include "machine/tolerances.h"

namespace kv {

namespace {

// The ring and the clearing keep at least this distance from the wall on the way in.
constexpr Extended kMinApproach = 1.0L;
// Clearance of the ring's retract point (mm beyond the cutter's radius).
constexpr Extended kRingRetract = 0.1L;
// Rings of a large pocket whose inner width exceeds this (mm) get an extra entry loop.
constexpr Extended kLargeRing = 50;
// The clearing's stepover is at most this part of the cutter's diameter.
constexpr Extended kMaxStepover = 0.85L;
// Rings of a clearing without a stepover lie this many cutter radii apart.
constexpr Extended kDefaultStepover = 1.9L;
// Largest frame overlap (mm) a rectangular pocket's ring keeps along its wall.
constexpr Extended kFrameOverlap = 2.0L;

// The magnitude of v with the sign of like; a like of zero counts as positive.
Extended SignedLike(Extended v, Extended like) { return like < 0 ? -std::fabs(v) : std::fabs(v); }

// Builds the path of one pocket in its own frame: a local point (x, y) at a
// depth becomes a machine point through Map. It keeps the infeed, so that the
// pocket's steps go down pass by pass.
class TPocketPath {
public:
    TPocketPath(const TPocketInfeed& infeed, std::function<TVektor(Extended, Extended, Extended)> map,
                int32_t itemFeed, int32_t arcFeed, bool clockwise)
        : Infeed(infeed), map_(std::move(map)), itemFeed_(FeedPercentOfCode(itemFeed)),
          arcFeed_(FeedPercentOfCode(arcFeed)), clockwise_(clockwise) {}

    TPocketInfeed Infeed;
    // The depth that LineAt and ArcAt give their end points. A NextPass before a move therefore
    // turns that move into the descent, as a ramp or a helix. Zero stands for the surface, not for
    // the pass start depth.
    Extended Depth = 0;

    // Down to the depth of the next pass.
    void NextPass() {
        Infeed.NextPass();
        Depth = Infeed.Current;
    }
    bool LastReached() const { return Infeed.LastReached(); }

    // The start point is mapped at the surface; the depth to begin at travels separately in the
    // move and is handed to StartContour.
    void StartAt(int side, Extended x, Extended y, Extended depth) { StartOver(side, map_(x, y, 0), depth); }
    // A start at a machine point.
    void StartOver(int side, const TVektor& p, Extended depth) {
        TPathMove m;
        m.Kind = TPathMove::TKind::Start;
        m.Side = side;
        m.Feed = itemFeed_;
        m.To = p;
        m.Depth = depth;
        moves_.push_back(m);
    }
    void LineAt(int side, Extended feedPercent, Extended x, Extended y) {
        TPathMove m;
        m.Kind = TPathMove::TKind::Line;
        m.Side = side;
        m.Feed = feedPercent;
        m.To = map_(x, y, Depth);
        moves_.push_back(m);
    }
    // A cutting move along a wall.
    void Line(Extended x, Extended y) { LineAt(-1, arcFeed_, x, y); }
    void ArcAt(Extended ex, Extended ey, Extended cx, Extended cy) {
        TPathMove m;
        m.Kind = TPathMove::TKind::Arc;
        m.Feed = arcFeed_;
        // End and centre share the new depth, so an arc after a change of Depth sinks or rises
        // along its way.
        m.To = map_(ex, ey, Depth);
        m.Centre = map_(cx, cy, Depth);
        m.Clockwise = clockwise_;
        moves_.push_back(m);
    }
    // Only x and y of the two points count; their z is dropped in favour of Depth.
    void ArcAt(const TVektor& e, const TVektor& c) { ArcAt(e.x, e.y, c.x, c.y); }
    void Finish(const TVektor& machinePoint) {
        TPathMove m;
        m.Kind = TPathMove::TKind::Finish;
        m.To = machinePoint;
        moves_.push_back(m);
    }
    Extended ItemFeed() const { return itemFeed_; }
    Extended ArcFeed() const { return arcFeed_; }
    // Gives the moves away, so it comes last, once the path is finished.
    TToolPath Take() { return std::move(moves_); }

private:
    std::function<TVektor(Extended, Extended, Extended)> map_;
    Extended itemFeed_, arcFeed_;
    bool clockwise_;
    TToolPath moves_;
};

TVektor Local(Extended x, Extended y) { return TVektor{x, y, 0}; }

// The centre of the arc that leaves p upwards (direction pi/2) and runs through q.
TVektor EntryCentre(const TVektor& p, const TVektor& q) {
    TVektor m;
    Extended r = 0, sweep = 0;
    // Without a tangent arc the midpoint serves, which makes the entry a half circle over p and q.
    if (!BogenTang2Punkte(Pi05, p, q, m, r, sweep)) m = MidPoint(p, q);
    return m;
}

}  // namespace

// ---------------------------------------------------------------- infeed

TPocketInfeed TPocketInfeed::Of(const TNC_Obj& op, Extended total, Extended toolInfeed) {
    TPocketInfeed f;
    f.Total = total;
    // A pass count wins over any depth per pass: a total of 20 in 4 passes gives steps of 5.
    if (op.PassCount >= 1) {
        f.Count = op.PassCount;
        f.Step = total / op.PassCount;
        return f;
    }
    // The tool's infeed applies unless the operation asks for a smaller one: 8 and 5 give 5. An
    // infeed of zero counts as not given, so 0 and 5 also give 5, and two zeros mean one pass to
    // full depth.
    Extended step = toolInfeed;
    if (IsNull(step)) step = op.PassDepth;
    if (!IsNull(op.PassDepth) && op.PassDepth < step) step = op.PassDepth;
    if (IsNull(step)) {
        f.Count = 1;
        f.Step = total;
        return f;
    }
    f.Step = step;
    const Extended q = total / step;
    // A tiny step could give a quotient beyond the range of int, and converting that would be
    // undefined, hence the cap before the cast.
    f.Count = q >= INT32_MAX ? INT32_MAX : static_cast<int>(std::trunc(q));
    // A remainder needs one more pass: 20 in steps of 6 truncates to 3 passes reaching 18, so the
    // count becomes 4. A shortfall within kPassDepthEps adds none.
    if (f.Count >= 1 && std::fabs(step * f.Count) < std::fabs(total) - kPassDepthEps) ++f.Count;
    if (f.Count < 1) {
        // The division left no pass: one pass to the depth.
        f.Count = 1;
        f.Step = total;
    }
    return f;
}

void TPocketInfeed::NextPass() {
    ++Pass;
    Previous = Current;
    // The clamp shortens the last pass: with a total of 20 and a step of 6 the depths are 6, 12,
    // 18 and 20.
    Current = std::min(Current + Step, Total);
}

// ---------------------------------------------------------------- replay

void WriteToolPath(TMachine& machine, const TNC_Obj& op, const TToolPath& path) {
    for (const TPathMove& m : path) {
        switch (m.Kind) {
            case TPathMove::TKind::Start:
                machine.StartContour(m.Feed, m.Side, m.To.x, m.To.y, m.To.z, 0, m.Depth, false, op.ToolPlace(),
                                     op.ToolCarrier(), op.ReachCarrier(), op.PlaceSet());
                break;
            case TPathMove::TKind::Line:
                machine.LineTo(m.Side, m.Feed, m.To.x, m.To.y, m.To.z, 0);
                break;
            case TPathMove::TKind::Arc:
                // The C axis does not follow a pocket's path: its arcs leave it
                // where the start put it, where an angle would turn it once per arc.
                machine.ArcTo(m.Clockwise, 0, m.To.x, m.To.y, m.To.z, kUnsetValue, m.Centre.x, m.Centre.y,
                              m.Centre.z, m.Side, m.Feed, op.Face);
                break;
            case TPathMove::TKind::Finish:
                // The first argument tells the machine whether this operation is the last of its
                // list.
                machine.FinishContour(op.Next() == nullptr, 0, m.To.x, m.To.y, m.To.z, op.ReachCarrier());
                break;
        }
    }
}

// ======================================================================== TNC_KT

TNC_KT::TNC_KT() {
    Kind = kKindContour;
    Discard = 0;
}

void TNC_KT::Init(const TVektor& position, int32_t feedCode, Extended depth, Extended radius, int32_t feed2,
                  int32_t toolNumber) {
    // The two feeds part here: feed2 goes to the base, while feedCode becomes the feed of the
    // cutting moves along the wall.
    TNC_Obj::Init(position, feed2, toolNumber, depth);
    ArcFeedCode = feedCode;
    Radius = radius;
}

void TNC_KT::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    // A destination of another class gets only the base's fields. A new field that shapes the
    // pocket has to be added here as well, or copies lose it.
    if (auto* d = dynamic_cast<TNC_KT*>(dest)) {
        d->Radius = Radius;
        d->ArcFeedCode = ArcFeedCode;
        d->DirFlag = DirFlag;
        d->PocketSwitch = PocketSwitch;
    }
}

void TNC_KT::WriteTo(TMachine& machine) { AsMachX(machine).WriteCircularPocket(*this); }

void TNC_KT::Prepare(TRefList&) {
    // The box is built in the face's top view, where the radius spreads in x and y and the depth
    // runs along z, and is then turned back. Turning can swap the lower and upper values, so the
    // corners are sorted again.
    const TVektor p = TurnVektor(TurnAxis, Position);
    TVektor lo{p.x - Radius, p.y - Radius, p.z}, hi{p.x + Radius, p.y + Radius, p.z + EndDepth};
    lo = TurnVektor(-TurnAxis, lo);
    hi = TurnVektor(-TurnAxis, hi);
    SortVektor(lo, hi);
    ExtentMin = lo;
    ExtentMax = hi;
}

void TNC_KT::PreselectTool(TMachine& machine) {
    TNC_Obj::PreselectTool(machine);
    // Without the machine's correction the programmed radius must become that of the cutter's
    // centre: 30 with a tool of 12 gives 24. The base call comes first because the tool place is
    // read after it. Radius is changed in place, so each further call would shrink it again.
    if (ToolPlace() > 0 && !machine.UseCorrection) Radius -= std::fabs(machine.Tools().Tool().Diameter) / 2;
}

// Type 0 must fit the pocket exactly, type 1 only has to fit into it. The fit uses the diameter
// less wear, but a requested Diameter is compared with the nominal one. A tool that misses the
// request raises the score and passes only when a tool number is given.
bool TNC_KT::MatchDiameter(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    const Extended d = t.Diameter - t.WearDiameter;
    if (t.Tooltype == 0) return EqualF(d, 2 * Radius, kSizeEps);
    if (t.Tooltype != 1) return false;
    if (2 * Radius < d) return false;
    if (IsNull(Diameter) || std::fabs(t.Diameter - Diameter) < NcEps) return true;
    score += 1;
    return ToolNumber > 0;
}

void TNC_KT::AfterPrepare(TNC_WP& program) {
    if (!Through) return;
    // A through pocket takes its depth from the workpiece; when none is found, the programmed end
    // depth stays.
    if (const TWorkPieceData* w = program.Workpiece(WorkpieceIndex)) SetEndDepth(w->Thickness);
}

bool TNC_KT::MatchToolType(int32_t toolKind, int32_t& score) {
    if (toolKind == 1) return true;
    if (toolKind == 0) {
        score += 1;
        return true;
    }
    return false;
}

void TNC_KT::DoWrite(TMachine& machine) {
    TNC_Obj::DoWrite(machine);
    // The C angle has to stand before the replay, because the arcs of the path pass no angle of
    // their own.
    machine.SetCAngle(GradFromFace(Face));
    WriteToolPath(machine, *this, PocketPath(machine));
}

namespace {

// What the steps of a circular pocket's path share.
struct TCircularSteps {
    // The steps hold references to the operation, the tool and the path, so they may live only as
    // long as the PocketPath call that builds them.
    const TNC_KT& op;
    const TToolPlaceRec& t;
    Extended s;         // the cutter's radius
    bool correct;       // the pocket correction: the path is the cutter's centre
    int side;           // the correction side of the approach
    Extended dirSign;   // the sign changes without the direction flag
    TPocketPath& path;
};

// A ring along the wall.
void CircularRing(const TCircularSteps& c) {
    // The cutter enters on a half circle, rounds the wall, and overlaps its start before it goes
    // deeper or leaves. Between passes it sinks on a small loop that touches the wall at G, so
    // that it never plunges straight down at the wall.
    TPocketPath& path = c.path;
    const Extended s = c.s, R = c.op.Radius;
    const Extended r = c.correct ? R - s : R;
    Extended e = std::min(s + kRingRetract, r);
    // The diameter of the entry half circle. With a cutter radius of 5 and a security distance of
    // 2 it is 12, and at most r + s, so that it also fits narrow pockets.
    const Extended b = std::min(r + s, std::max(c.t.Security.x, kMinApproach) + 2 * s);
    // With several passes the loops between them get the radius of the entry half circle.
    if (path.Infeed.Count > 1) e = b / 2;
    // An angle whose arc on the radius R is s + 2 long. Its sign follows the direction of travel,
    // so G lies past the start point and every ring overlaps its beginning: 7 mm for a cutter
    // radius of 5.
    const Extended a = -(s + 2) / R * c.dirSign;
    const TVektor o{};
    // The loops at the wall lie on the ring itself (r, not R: with the pocket
    // correction the ring runs a cutter radius inside the wall).
    const TVektor G = DrehVektor(a, Local(r, 0), o);
    const TVektor E = DrehVektor(a, Local(r - std::fabs(e), 0), o);
    const TVektor I = DrehVektor(a, Local(r - 2 * std::fabs(e), 0), o);
    path.NextPass();
    // The start already has the first pass's depth, so the entry arc runs level.
    path.StartAt(c.side, r - std::fabs(b), 0, path.Depth + c.op.PassStartDepth);
    path.ArcAt(r, 0, r - std::fabs(b) / 2, 0);
    if (path.LastReached() && r - 2 * s > kLargeRing) {
        path.ArcAt(G, o);
        path.ArcAt(I, E);
        path.ArcAt(G, E);
    }
    // The ring is cut as two arcs, first to the far side and then past the start to G, since one
    // arc with equal ends would not tell its sweep.
    for (;;) {
        path.ArcAt(-r, 0, 0, 0);
        path.ArcAt(G, o);
        if (path.LastReached()) break;
        path.NextPass();
        // Depth has just changed, so this half loop is the descent; the second half returns to the
        // wall at the new depth.
        path.ArcAt(I, E);
        // Before the deepest ring one more loop runs level at the full depth.
        if (path.LastReached()) {
            path.ArcAt(G, E);
            path.ArcAt(I, E);
        }
        path.ArcAt(G, E);
    }
    path.LineAt(0, path.ItemFeed(), E.x, E.y);
    path.Depth = 0;
    // Finish takes a machine point and bypasses the map, so E is turned and moved to the pocket's
    // position here.
    path.Finish(AddVektor(c.op.Position, TurnVektor(-c.op.TurnAxis, TVektor{E.x, E.y, 0})));
}

// The cutter fills the pocket: one plunge per pass.
void CircularPlunges(const TCircularSteps& c) {
    TPocketPath& path = c.path;
    path.StartOver(0, c.op.Position, 0);
    while (!path.LastReached()) {
        path.NextPass();
        path.LineAt(-1, path.ItemFeed(), 0, 0);
        const Extended d = path.Depth;
        // Depth zero maps to the surface, so the next line lifts the cutter fully out between
        // plunges. The progress is kept in Infeed, not in Depth.
        path.Depth = 0;
        path.LineAt(-1, path.ItemFeed(), 0, 0);
        path.Depth = d;
    }
    path.Finish(c.op.Position);
}

// Clearing by rings from the middle out.
void CircularClearing(const TCircularSteps& c) {
    // Each pass sinks onto a small inner ring and widens in half circles until it runs along the
    // wall. It then overlaps to G, from where the next pass swings back to the middle.
    TPocketPath& path = c.path;
    const Extended s = c.s, R = c.op.Radius;
    const bool correct = c.correct;
    const Extended r = correct ? R - s : R;
    Extended e = IsNull(c.t.Raeumbreite) ? kDefaultStepover * s : c.t.Raeumbreite;
    // The radius of the first ring. As a path of the cutter's centre it is the stepover less the
    // cutter's radius, so that the outer edge of the cut lies one stepover from the middle.
    Extended o = correct ? e - s : s;
    o = std::min(o, r);
    int rings = 1;
    if (IsNull(e)) {
        e = r;
    } else {
        if (!correct) o = std::max(o, e);
        o = std::min(o, r);
        // The rest up to the wall is split evenly. With r = 40, o = 9.5 and e = 9.5 the quotient
        // 3.21 becomes 4 rings of 7.625 before rounding.
        const Extended q = (r - o) / e;
        rings = static_cast<int>(std::trunc(q));
        if (!EqualF(r - o, e * rings, kSizeEps)) ++rings;
        e = rings > 0 ? RoundUp((r - o) / rings, 1) : 0;
    }
    const Extended a = -(s + 2) / R * c.dirSign;
    const TVektor O{};
    // G lies on the outermost ring, just past (-r, 0) in the direction of travel, so the ring at
    // the wall overlaps its beginning.
    const TVektor G = DrehVektor(a, Local(correct ? -(R - s) : -R, 0), O);
    const Extended b = std::min(s, o);
    path.StartAt(c.side, -b, 0, 0);
    bool firstPass = true;
    while (!path.LastReached()) {
        path.NextPass();
        Extended q = o;
        // The first pass sinks from the start at -b on a half circle. Later passes come from G,
        // and their arc meets the inner ring tangentially at (q, 0).
        if (firstPass)
            path.ArcAt(q, 0, (q - b) / 2, 0);
        else
            path.ArcAt(Local(q, 0), EntryCentre(Local(q, 0), G));
        firstPass = false;
        path.ArcAt(-q, 0, 0, 0);
        if (q < r) {
            path.ArcAt(q, 0, 0, 0);
            for (int i = 0; i < rings && q < r; ++i) {
                const Extended prev = q;
                q = std::min(q + e, r);
                // This half circle joins the old ring at prev to the new one at -q, so its centre
                // is the middle of both: from 10 to -18 it lies at -4.
                path.ArcAt(-q, 0, -(q - prev) / 2, 0);
                path.ArcAt(q, 0, 0, 0);
            }
            // The half circle at the wall that is still open after the last widening.
            path.ArcAt(-r, 0, 0, 0);
        } else {
            path.ArcAt(r, 0, 0, 0);
        }
        path.ArcAt(G, O);
    }
    // With Depth at the surface the closing arc climbs out of the pocket while it leaves the wall.
    path.Depth = 0;
    path.ArcAt(Local(b, 0), EntryCentre(Local(b, 0), G));
    path.Finish(c.op.Position);
}

}  // namespace

TToolPath TNC_KT::PocketPath(const TMachine& machine) const {
    // The tool is read from the machine's current selection, and its radius allows for wear.
    const TToolPlaceRec& t = machine.Tools().Tool();
    const Extended s = (t.Diameter - t.WearDiameter) / 2;
    const bool correct = machine.UsePocketCorrect;
    const TVektor origin = Position;
    const int32_t turn = TurnAxis;
    const Extended startDepth = PassStartDepth;
    TPocketPath path(
        TPocketInfeed::Of(*this, EndDepth - PassStartDepth, t.Zustellung),
        [origin, turn, startDepth](Extended x, Extended y, Extended z) {
            // Depths count from the pass start depth: with a start depth of 5 a pass depth of 3
            // lies at 8. Only exactly zero means the surface, which the lifting moves rely on.
            return AddVektor(origin, TurnVektor(-turn, TVektor{x, y, z == 0 ? 0 : startDepth + z}));
        },
        FeedCode, ArcFeedCode, DirFlag != 0);
    const TCircularSteps steps{*this, t, s, correct, correct ? 0 : (DirFlag ? 2 : 1), DirFlag ? 1.0L : -1.0L, path};
    // For a cutter radius of 10 and no switch, a pocket radius of 25 gets a ring, 10 gets plunges
    // and 15 is cleared. The switch asks for clearing even where a ring would fit; a pocket as
    // wide as the cutter is still plunged.
    if (!PocketSwitch && Radius > 2 * s)
        CircularRing(steps);
    else if (EqualF(Radius, s, kSizeEps))
        CircularPlunges(steps);
    else
        CircularClearing(steps);
    return path.Take();
}

// ======================================================================== TNC_RT

TNC_RT::TNC_RT() {
    Kind = kKindContour;
    Discard = 0;
}

void TNC_RT::Init(const TVektor& centre, const std::array<TVektor, 4>& corners, Extended depth, int32_t feedCode,
                  int32_t toolNumber) {
    // Both feeds start out the same here. Width, Height, RotationAngle and CornerRadius are not
    // set, though the path is built from them, so the caller has to supply them.
    TNC_Obj::Init(centre, feedCode, toolNumber, depth);
    ArcFeedCode = feedCode;
    Centre = centre;
    Corners = corners;
}

void TNC_RT::AssignTo(TPersistent* dest) {
    TNC_Obj::AssignTo(dest);
    if (auto* d = dynamic_cast<TNC_RT*>(dest)) {
        d->Corners = Corners;
        d->Width = Width;
        d->Height = Height;
        d->RotationAngle = RotationAngle;
        d->CornerRadius = CornerRadius;
        d->Centre = Centre;
        d->ArcFeedCode = ArcFeedCode;
        d->DirFlag = DirFlag;
        d->PocketSwitch = PocketSwitch;
    }
}

void TNC_RT::MoveDelta(const TVektor& d) {
    // The corners serve the extent and the centre serves the path, so both have to move along with
    // the base, or the two would drift apart.
    TNC_Obj::MoveDelta(d);
    for (TVektor& c : Corners) c = AddVektor(c, d);
    Centre = AddVektor(Centre, d);
}

void TNC_RT::WriteTo(TMachine& machine) { AsMachX(machine).WriteRectangularPocket(*this); }

void TNC_RT::Prepare(TRefList&) {
    TVektor lo = MinPoint(MinPoint(Corners[0], Corners[1]), MinPoint(Corners[2], Corners[3]));
    TVektor hi = MaxPoint(MaxPoint(Corners[0], Corners[1]), MaxPoint(Corners[2], Corners[3]));
    lo = TurnVektor(TurnAxis, lo);
    hi = TurnVektor(TurnAxis, hi);
    SortVektor(lo, hi);
    // The corners give only the outline; the height comes from the centre, and the depth is added
    // along the top view's z.
    const Extended z = TurnVektor(TurnAxis, Centre).z;
    lo.z = z;
    hi.z = z + EndDepth;
    lo = TurnVektor(-TurnAxis, lo);
    hi = TurnVektor(-TurnAxis, hi);
    SortVektor(lo, hi);
    ExtentMin = lo;
    ExtentMax = hi;
}

void TNC_RT::PreselectTool(TMachine& machine) {
    TNC_Obj::PreselectTool(machine);
    if (ToolPlace() <= 0 || machine.UseCorrection) return;
    const Extended half = machine.Tools().Tool().Diameter / 2;
    std::array<TVektor, 4> top;
    // All corners are turned into a copy first, because each shift needs both neighbours as they
    // were; shifting in place would use corners already moved.
    for (int i = 0; i < 4; ++i) top[i] = TurnVektor(TurnAxis, Corners[i]);
    for (int i = 0; i < 4; ++i)
        Corners[i] = TurnVektor(-TurnAxis, Verschiebe(top[i], top[(i + 3) % 4], top[(i + 1) % 4], top[i], half));
    // The path uses the sizes and not the corners, so they shrink too: 100 with a tool of 12
    // becomes 88.
    Width -= machine.Tools().Tool().Diameter;
    Height -= machine.Tools().Tool().Diameter;
}

bool TNC_RT::MatchDiameter(TMachine& machine, int32_t& score) {
    const TToolPlaceRec& t = machine.Tools().Tool();
    if (t.Tooltype != 1) return false;
    const Extended d = t.Diameter - t.WearDiameter;
    // The smaller side decides: a pocket of 100 by 40 takes cutters up to 40 and corner radii up
    // to 20. The sizes may be negative, hence the absolute values.
    const Extended small = std::min(std::fabs(Width), std::fabs(Height));
    if (small < d || CornerRadius > small / 2) return false;
    if (IsNull(Diameter) || std::fabs(t.Diameter - Diameter) < NcEps) return true;
    score += 1;
    return ToolNumber > 0;
}

void TNC_RT::AfterPrepare(TNC_WP& program) {
    if (!Through) return;
    if (const TWorkPieceData* w = program.Workpiece(WorkpieceIndex)) SetEndDepth(w->Thickness);
}

bool TNC_RT::MatchToolType(int32_t toolKind, int32_t&) { return toolKind == 1; }

void TNC_RT::DoWrite(TMachine& machine) {
    TNC_Obj::DoWrite(machine);
    // RotationAngle is in radians, as the path's frame uses it, and is converted to the degrees of
    // the face angle.
    machine.SetCAngle(GradFromFace(Face) + RotationAngle * PiGrad);
    machine.ContourRotCentre = GetRotAxis();
    machine.ContourRotAngle = GetRotAngle();
    WriteToolPath(machine, *this, PocketPath(machine));
}

namespace {

// What the steps of a rectangular pocket's path share; the sizes are taken
// along the side it is machined along.
struct TRectangularSteps {
    const TNC_RT& op;
    const TToolPlaceRec& t;
    bool correct;  // the pocket correction: the path is the cutter's centre
    int side;      // the correction side of the approach
    Extended D;    // the cutter's diameter
    Extended c;    // the cutter's radius and safety distance, at most e
    Extended e, g; // half the length and half the width
    Extended l;    // the smaller half size
    Extended m;    // the overlap of the ring's ends
    Extended rc;   // the corner radius
    TPocketPath& path;
};

// A frame along the walls.
void RectangularFrame(const TRectangularSteps& s) {
    // The frame starts at the middle of the long wall on a quarter circle, follows the outline and
    // overlaps its start by m. It then either loops inward to the next depth or leaves on a
    // quarter circle.
    TPocketPath& path = s.path;
    const Extended D = s.D, l = s.l, rc = s.rc, g = s.g;
    Extended e = s.e, m = s.m;
    Extended w = std::min(std::max(s.t.Security.x, kMinApproach) + D / 2, l);
    m = std::min(m, l - rc);
    // The overlap must leave room for the exit arc beside it and may not become negative.
    m = std::max(std::min(m, l - w), Extended(0));
    // Mirroring x reverses the direction of travel, so one sequence of moves serves both
    // directions; the arcs get theirs from the path's clockwise flag.
    if (s.op.DirFlag) {
        e = -e;
        m = -m;
        w = -w;
    }
    // A corner no larger than the cutter's radius gets no arc, since the cutter leaves its own
    // radius there.
    const Extended A = rc > D / 2 ? rc : 0;
    const Extended B = SignedLike(A, g), C = SignedLike(A, e);
    const Extended aw = std::fabs(w);
    auto outline = [&] {
        path.Line(-(e - C), g);
        if (A > 0) path.ArcAt(-e, g - B, -(e - C), g - B);
        path.Line(-e, -(g - B));
        if (A > 0) path.ArcAt(-(e - C), -g, -(e - C), -(g - B));
        path.Line(e - C, -g);
        if (A > 0) path.ArcAt(e, -(g - B), e - C, -(g - B));
        path.Line(e, g - B);
        if (A > 0) path.ArcAt(e - C, g, e - C, g - B);
    };
    path.NextPass();
    path.StartAt(s.side, w, g - aw, path.Depth + s.op.PassStartDepth);
    path.ArcAt(0, g, 0, g - aw);
    outline();
    for (;;) {
        path.Line(-m, g);
        if (path.LastReached()) break;
        path.NextPass();
        // The first half circle leads away from the wall and down. The line and the second half
        // circle then run at the new depth, back to the point where the outline starts.
        path.ArcAt(-m, g - 2 * aw, -m, g - aw);
        path.Line(0, g - 2 * aw);
        path.ArcAt(0, g, 0, g - aw);
        outline();
    }
    path.ArcAt(-(m + w), g - aw, -m, g - aw);
    path.Depth = 0;
    path.Finish(s.op.Centre);
}

// A slot: the cutter is as wide as the pocket.
void RectangularSlot(const TRectangularSteps& s) {
    TPocketPath& path = s.path;
    // The cutter's centre travels this far from the middle: a slot of 100 by 20 gives u = 40 and v
    // = 0.
    Extended u = s.e - s.l, v = s.g - s.l;
    path.StartOver(0, s.op.Centre, 0);
    path.LineAt(-1, path.ItemFeed(), 0, 0);
    path.NextPass();
    // The first pass sinks along this line from the centre to one end. The full crossing that
    // follows levels the slope it leaves.
    path.Line(-u, -v);
    for (;;) {
        path.Line(u, v);
        if (path.LastReached()) break;
        path.NextPass();
        // Later passes plunge at the end reached, and the changed signs send the next crossing
        // back the other way.
        path.LineAt(-1, path.ItemFeed(), u, v);
        u = -u;
        v = -v;
    }
    path.Line(0, 0);
    path.Depth = 0;
    path.Finish(s.op.Centre);
}

// Clearing by rings from the middle out.
void RectangularClearing(const TRectangularSteps& s) {
    // Each pass ramps from the centre to the first ring and spirals outward in rectangles up to
    // the walls. All but the last return to the centre for the next ramp.
    TPocketPath& path = s.path;
    const bool correct = s.correct;
    const Extended D = s.D, rc = s.rc;
    Extended e = s.e, g = s.g, l = s.l, m = s.m, c = s.c;
    if (correct) {
        e -= D / 2;
        g -= D / 2;
        l -= D / 2;
    }
    Extended du = e - l, dv = g - l;
    Extended w = std::min(IsNull(s.t.Raeumbreite) ? kMaxStepover * D : s.t.Raeumbreite, kMaxStepover * D);
    // With the pocket correction the path is the cutter's centre: the first ring
    // and the corner arcs lie half a cutter further in than the programmed ones.
    Extended k = (w + D) / 2 - (correct ? D / 2 : 0);
    // The half size of the first ring. For a cutter of 10 and a stepover of 8.5 it is 9.25, or
    // 4.25 as a path of the cutter's centre, and never more than the pocket's half width.
    k = std::max(k, correct ? w / 2 : w);
    k = std::min(k, l);
    const Extended cornerIn = correct ? D / 2 : 0;
    // How far the last run follows the side wall from its corner. The last ring joins that wall
    // about a stepover and a corner radius up, so the run has to reach past that joint.
    m = std::min(g, std::max(D / 2 + w, rc + D) + m);
    // The smallest corner arc of the inner rings, kept between the cutter's radius and the corner
    // radius: 5.1 for a cutter of 10 and a corner of 12. It is zero for sharp corners, which turns
    // all corner arcs off.
    const Extended ri = rc > D / 2 ? std::min(D / 2 + 0.1L, (D / 2 + rc) / 2) : 0;
    if (s.op.DirFlag) {
        e = -e;
        c = -c;
    }
    int rings = 1;
    if (IsNull(w)) {
        w = l;
    } else {
        // As with the circular rings, the rest is split evenly: from 9.25 to 30 in steps of 8.5
        // the quotient 2.44 becomes 3 rings.
        rings = static_cast<int>(std::trunc((l - k) / w));
        if (!EqualF(l - k, w * rings, kSizeEps)) ++rings;
        w = rings > 0 ? RoundUp((l - k) / rings, 1) : 0;
    }
    const Extended sx = SignedLike(w, e), sy = SignedLike(w, g);
    const Extended kx = SignedLike(k, e), ky = SignedLike(k, g);
    // The excess of length over width is added to every ring, so each keeps the same distance from
    // all four walls. In a pocket of 100 by 60 the excess is 20.
    du = SignedLike(du, e);
    dv = SignedLike(dv, g);
    const Extended ex = std::fabs(e), gy = std::fabs(g);
    auto cornerRadius = [&](Extended r) {
        // The corners are concentric: with a corner radius of 12, a ring 4 inside the outermost
        // gets 8. Where this falls to the cutter's radius or below, ri takes over.
        const Extended a = rc - std::fabs(l - r);
        return std::max((a > D / 2 ? a : ri) - cornerIn, Extended(0));
    };
    path.StartOver(0, s.op.Centre, 0);
    while (!path.LastReached()) {
        path.NextPass();
        Extended X = kx + du, Y = ky + dv, r = k;
        Extended A = cornerRadius(r);
        Extended B = SignedLike(A, g), C = SignedLike(A, e);
        // The lambda captures by reference, so each call draws the ring from the current X, Y, A,
        // B and C. It ends at the bottom, before the last corner.
        auto sides = [&] {
            path.Line(X, Y - B);
            if (A > 0) path.ArcAt(X - C, Y, X - C, Y - B);
            path.Line(-(X - C), Y);
            if (A > 0) path.ArcAt(-X, Y - B, -(X - C), Y - B);
            path.Line(-X, -(Y - B));
            if (A > 0) path.ArcAt(-(X - C), -Y, -(X - C), -(Y - B));
        };
        // Starting from the centre, this line carries the descent to the new depth.
        path.LineAt(s.side, path.ItemFeed(), X, 0);
        sides();
        for (int i = 0; i < rings && r < l; ++i) {
            const Extended prevY = Y;
            X = SignedLike(std::min(std::fabs(X + sx), ex), e);
            Y = SignedLike(std::min(std::fabs(Y + sy), gy), g);
            r = std::min(r + w, l);
            // The step outward: the line runs on along the old ring's bottom to the new side. This
            // corner still belongs to the old ring, so A, B and C may change only after its arc.
            path.Line(X - C, -prevY);
            if (A > 0) path.ArcAt(X, -(prevY - B), X - C, -(prevY - B));
            A = cornerRadius(r);
            B = SignedLike(A, g);
            C = SignedLike(A, e);
            sides();
        }
        path.Line(X - C, -Y);
        if (A > 0) path.ArcAt(X, -(Y - B), X - C, -(Y - B));
        if (!path.LastReached()) {
            // Running up to the middle of the side closes the ring over its joint; the move to the
            // centre is then the starting point of the next ramp.
            path.Line(X, 0);
            path.LineAt(0, path.ArcFeed(), 0, 0);
        } else {
            path.Line(X, -(Y - m));
            // c carries the sign of the direction, so the cutter leaves the wall towards the
            // inside in both directions.
            path.LineAt(0, path.ArcFeed(), X - c, -(Y - m));
        }
    }
    path.Depth = 0;
    path.Finish(s.op.Centre);
}

}  // namespace

TToolPath TNC_RT::PocketPath(const TMachine& machine) const {
    const TToolPlaceRec& t = machine.Tools().Tool();
    const bool correct = machine.UsePocketCorrect;
    // A through pocket takes its depth from the panel here and not from EndDepth.
    const Extended total = (Through ? machine.Panel().FaceOffset(Face) : EndDepth) - PassStartDepth;
    const Extended D = t.Diameter;
    Extended c = D / 2 + t.Security.x;
    Extended e = std::fabs(Width) / 2, g = std::fabs(Height) / 2;
    const Extended l = std::min(e, g);
    Extended frameTurn = RotationAngle;
    // A pocket of 40 by 100 is treated as 100 by 40 in a frame turned by a quarter. From here on e
    // is the longer half, so g and l are equal.
    if (g > e) {
        // Machined along its longer side.
        frameTurn += Pi05;
        std::swap(e, g);
    }
    const Extended m = std::min(g, kFrameOverlap);
    c = std::min(e, c);
    const TVektor centre = Centre;
    const int32_t turn = TurnAxis;
    const Extended startDepth = PassStartDepth;
    TPocketPath path(
        TPocketInfeed::Of(*this, total, t.Zustellung),
        [centre, turn, frameTurn, startDepth](Extended x, Extended y, Extended z) {
            const TVektor r = RotVektor(frameTurn, TVektor{x, y, 0});
            return AddVektor(centre, TurnVektor(-turn, TVektor{r.x, r.y, z == 0 ? 0 : startDepth + z}));
        },
        FeedCode, ArcFeedCode, DirFlag != 0);
    // RectangularFrame does not move its path in for the pocket correction, so a side is passed
    // whenever the switch is off.
    const int side = (correct && PocketSwitch) ? 0 : (DirFlag ? 2 : 1);
    const TRectangularSteps steps{*this, t, correct, side, D, c, e, g, l, m, CornerRadius, path};
    // For a cutter of 20 and no switch, a pocket of 100 by 50 gets a frame, 100 by 20 a slot, and
    // 100 by 30 is cleared.
    if (!PocketSwitch && l > D)
        RectangularFrame(steps);
    else if (EqualF(D, 2 * l, kSizeEps))
        RectangularSlot(steps);
    else
        RectangularClearing(steps);
    return path.Take();
}

}  // namespace kv
