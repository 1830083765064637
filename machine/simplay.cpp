// Playback of the NC simulation: the walk through the element list, time
// slices with carry-over across element ends, element speeds, the head
// picture, the trail of the cuts below the panel surface; and how the
// simulation elements copy and draw themselves.
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "foundation/konturen.h"
#include "foundation/realwrld.h"
#include "foundation/steadyms.h"
#include "machine/maschine.h"
#include "machine/simulate.h"

namespace kv {

namespace {

// Playback times are simulated seconds; speeds are per minute.
constexpr Extended kSecondsPerMinute = 60;
// A tool angle closer than this to the new C needs no redraw (degrees).
constexpr Extended kAngleRedrawEps = 1e-8L;
// Tool positions closer than this (mm, in XY) add nothing to the trail.
constexpr Extended kTrailEps = 0.001L;
// An element counts as done when the distance reached is this close to its
// end (mm), so that a slice ending on it exactly is not lost to rounding.
constexpr Extended kEndEps = 1e-9L;

// CreateNew supplies an object of the element's own class, so a copy made through a base reference
// can still be cast to the derived type afterwards. The const_cast is needed because AssignTo is
// not a const method, although it serves here as the reading side.
template <class T>
std::unique_ptr<T> CloneOf(const T& e) {
    std::unique_ptr<T> c(static_cast<T*>(e.CreateNew()));
    const_cast<T&>(e).AssignTo(c.get());
    return c;
}

bool IsIdentity(const TMatrix4& m) { return m == IdentityMatrix4; }

// The offsets of the spindles that draw a footprint: each spindle's second
// point minus its first; one null offset without spindles.
std::vector<TVektor> FootprintOffsets(const TToolChange* change) {
    std::vector<TVektor> r;
    if (change)
        for (const TToolAdd& s : change->Spindles) r.push_back(SubVektor(s.SpindlePoint, s.AggregateOffset));
    // The null offset makes a drawing loop run once for a single tool, at the tool's own place.
    if (r.empty()) r.push_back(TVektor{});
    return r;
}

// Half the tool of spindle i, or half the element's width without spindles.
Extended HalfTool(const TToolChange* change, size_t i, Extended width) {
    // Index i must come from FootprintOffsets, which keeps the order of the spindles, so offset
    // and diameter belong together. A diameter of 8 gives 4.
    if (change && i < change->Spindles.size()) return change->Spindles[i].Diameter / 2;
    return width / 2;
}

// Footprints are filled in the pen's colour with the thinnest pen.
template <class F>
void WithFootprintTools(TRealWorld& world, F&& draw) {
    if (!world.Canvas) return;
    TCanvas& c = *world.Canvas;
    // Pen and brush are put back after a failed drawing too, since the exception ends in the
    // handler below.
    const TPen pen = c.Pen;
    const TBrush brush = c.Brush;
    c.Pen.Width = 0;
    c.Pen.Style = psSolid;
    c.Brush = TBrush{pen.Color, bsSolid};
    try {
        draw();
    } catch (...) {
        LogPaintError("footprint");
    }
    c.Pen = pen;
    c.Brush = brush;
}

// Lines and arcs draw a thin copy of their path at every spindle that sits
// beside the tool (the tool's own path is the element itself).
template <class Base, class E>
void DrawPathFootprints(TRealWorld& world, const E& e) {
    if (!e.Spindles) return;
    WithFootprintTools(world, [&] {
        for (const TVektor& d : FootprintOffsets(e.Spindles)) {
            if (IsNull(d.x) && IsNull(d.y) && IsNull(d.z)) continue;
            auto copy = CloneOf(e);
            copy->Spindles = nullptr;
            copy->Width = 0;
            copy->MoveDelta(d);
            // The qualified call draws the plain base path and bypasses the override, which would
            // start the footprints again.
            copy->Base::Draw(world);
        }
    });
}

}  // namespace

// --- elements: copies and drawing -------------------------------------------------------

void TSimGerade::AssignTo(TPersistent* dest) {
    TGerade::AssignTo(dest);
    // The pointer is shared, not the spindles behind it, so the tool change it names must outlive
    // the copy.
    if (auto* d = dynamic_cast<TSimGerade*>(dest)) d->Spindles = Spindles;
}

void TSimGerade::Draw(TRealWorld& world) {
    TGerade::Draw(world);
    DrawPathFootprints<TGerade>(world, *this);
}

void TSimBogen::AssignTo(TPersistent* dest) {
    TBogen::AssignTo(dest);
    if (auto* d = dynamic_cast<TSimBogen*>(dest)) d->Spindles = Spindles;
}

void TSimBogen::Draw(TRealWorld& world) {
    TBogen::Draw(world);
    DrawPathFootprints<TBogen>(world, *this);
}

// The move keeps its programmed height and takes X and Y from where the tool really stands. From
// (10,20,5) to height -3 the end becomes (10,20,-3) and the length 8.
void TMoveZElement::SetAktPos(const TVektor& p) {
    P0 = p;
    P1 = TVektor{p.x, p.y, P1.z};
    Laenge = std::fabs(P1.z - P0.z);
}

// The counterpart for the plane: the target keeps X and Y and takes over the current height. From
// (0,0,5) to X 30, Y 40 the length is 50.
void TMoveXYElement::SetAktPos(const TVektor& p) {
    P0 = p;
    P1.z = p.z;
    Laenge = Abstand(P0, P1);
}

void TRotElement::AssignTo(TPersistent* dest) {
    TSimBogen::AssignTo(dest);
    if (auto* d = dynamic_cast<TRotElement*>(dest)) d->DeltaCGrad = DeltaCGrad;
}

void TBohrung::AssignTo(TPersistent* dest) {
    TGerade::AssignTo(dest);
    if (auto* d = dynamic_cast<TBohrung*>(dest)) d->Spindles = Spindles;
}

void TBohrungVer::Draw(TRealWorld& world) {
    TGerade::Draw(world);
    WithFootprintTools(world, [&] {
        const std::vector<TVektor> offsets = FootprintOffsets(Spindles);
        for (size_t i = 0; i < offsets.size(); ++i)
            world.Circle(AddVektor(P1, offsets[i]), HalfTool(Spindles, i, Width));
    });
}

void TBohrungHor::AssignTo(TPersistent* dest) {
    TBohrung::AssignTo(dest);
    if (auto* d = dynamic_cast<TBohrungHor*>(dest)) d->Face = Face;
}

void TBohrungHor::Draw(TRealWorld& world) {
    TGerade::Draw(world);
    WithFootprintTools(world, [&] {
        const std::vector<TVektor> offsets = FootprintOffsets(Spindles);
        for (size_t i = 0; i < offsets.size(); ++i) {
            TVektor a = AddVektor(P0, offsets[i]), b = AddVektor(P1, offsets[i]);
            // One pair of points is shifted to each side of the drill axis by half the tool.
            TVektor c = a, d = b;
            const Extended h = HalfTool(Spindles, i, Width);
            kv::Parallele(a, b, h);
            kv::Parallele(c, d, -h);
            // The order a, b, d, c walks round the rectangle; a, b, c, d would cross itself.
            world.PolygonPoints({a, b, d, c});
        }
    });
}

void TToolChange::AssignTo(TPersistent* dest) {
    TToolChanger::AssignTo(dest);
    if (auto* d = dynamic_cast<TToolChange*>(dest)) {
        d->PlaceNr = PlaceNr;
        d->ToolKind = ToolKind;
        d->Direction = Direction;
        d->Diameter = Diameter;
        d->Length = Length;
        d->PlacePosition = PlacePosition;
        d->AggregateOffset = AggregateOffset;
        // The spindles are copied by value, so the copy does not depend on the element it came
        // from.
        d->Spindles = Spindles;
    }
}

void TToolRot::AssignTo(TPersistent* dest) {
    TToolChanger::AssignTo(dest);
    if (auto* d = dynamic_cast<TToolRot*>(dest)) d->Angle = Angle;
}

void TToolDyn::AssignTo(TPersistent* dest) {
    TToolChanger::AssignTo(dest);
    if (auto* d = dynamic_cast<TToolDyn*>(dest)) d->Offset = Offset;
}

void TToolCorrection::AssignTo(TPersistent* dest) {
    TToolChanger::AssignTo(dest);
    if (auto* d = dynamic_cast<TToolCorrection*>(dest)) d->Code = Code;
}

// --- playback ---------------------------------------------------------------------------

TSimulator::TSimulator()
    : head_(std::make_unique<TToolDraw>()), trail_(std::make_unique<TKontur>()), clock_(&SteadyMs) {
    trail_->NoSort = true;
    head_->SetToolSize(10);
}

TSimulator::~TSimulator() = default;

// Milliseconds since Start, pauses included; IdleStep works with differences to lastElapsed_,
// which is how SetPaused takes a pause out again.
int64_t TSimulator::Elapsed() const { return clock_() - startTick_; }

void TSimulator::SetWorld(TRealWorld* view) {
    view_ = view;
    head_->SetWorld(view);
}

void TSimulator::SetMachine(TMachine* machine) {
    machine_ = machine;
    head_->SetMachine(machine);
    Extended xy = machine ? machine->RapidSpeed * 60 : 0;
    // The negated test also catches NaN. Without a usable machine speed 60 is taken, which gives
    // 60000 mm/min in the plane, so later divisions have a positive speed.
    if (!(xy > 0)) xy = 60;
    xyRapid_ = xy * 1000;
    zRapid_ = xy * 30 * 1000;
}

bool TSimulator::TimerActive() const { return timer_ && timer_->isActive(); }

void TSimulator::StartTimer() {
    if (!timer_) {
        timer_ = std::make_unique<QTimer>();
        // The timer is made once and belongs to the simulator, so the captured pointer cannot
        // outlive its object.
        QObject::connect(timer_.get(), &QTimer::timeout, [this] {
            try {
                IdleStep();
            } catch (...) {
                // a step that fails ends the playback rather than the program
                LogPaintError("simulation step");
                Stop();
            }
        });
    }
    timer_->start(interval_);
}

void TSimulator::StopTimer() {
    if (timer_) timer_->stop();
}

void TSimulator::Reset() {
    // Must come before the head is replaced, because Stop hides the old head and ends the timer.
    Stop();
    TAbstractSimulator::Reset();
    running_ = paused_ = false;
    done_ = 0;
    lastElapsed_ = 0;
    SetSimTime(0);
    walkIndex_ = -1;
    walkContour_.reset();
    walkElement_ = nullptr;
    current_.reset();
    currentSpeed_ = 0;
    spindles_ = nullptr;
    lastDrawn_ = TVektor{};
    startC_ = 0;
    trail_->Clear();
    head_ = std::make_unique<TToolDraw>();
    head_->SetWorld(view_);
    head_->SetMachine(machine_);
    head_->SetToolSize(10);
    // Comes after the current element, the trail and the old head are gone, since these hold
    // pointers to the spindles of the stored tool changes.
    changes_.clear();
    if (view_) view_->Changed();
}

// A paused run resumes where it stood, an unpaused one is stopped and begins again, and otherwise
// playback begins at the first element.
void TSimulator::Start() {
    if (running_) {
        if (paused_) {
            SetPaused(false);
            return;
        }
        Stop();
    }
    walkIndex_ = -1;
    walkContour_.reset();
    walkElement_ = nullptr;
    current_.reset();
    Highlight(1);
    head_->SetOffsetMode(false);
    SetSimTime(0);
    done_ = 0;
    startC_ = 0;
    SetToolAngle(0);
    SetPosition(TVektor{0, 0, machine_ ? machine_->SafeZ : 0});
    head_->SetPosition(GetPosition());
    lastDrawn_ = GetPosition();
    // With nothing to play running_ stays false and the head stays hidden.
    if (!NextElement()) return;
    // The start point has to be set before Speed is asked, because a rapid's speed is derived from
    // the distance between its ends.
    current_->SetAktPos(GetPosition());
    currentSpeed_ = Speed(current_.get());
    // Pairs with the BeginUpdate in Stop: the head's hide counter goes down at the start of a run
    // and up again at its end.
    head_->EndUpdate();
    running_ = true;
    startTick_ = clock_();
    lastElapsed_ = 0;
    // If the pause was set before the start, the run is ready but waits until SetPaused(false)
    // starts the timer.
    if (!paused_) StartTimer();
}

void TSimulator::Stop() {
    // Hiding the head is tied to running_, so a second Stop does not raise its hide counter again.
    if (running_) {
        running_ = false;
        StopTimer();
        head_->BeginUpdate();
    }
    Highlight(lastLine_);
}

void TSimulator::SetPaused(bool paused) {
    if (paused == paused_) return;
    paused_ = paused;
    if (running_) {
        if (paused) {
            StopTimer();
        } else {
            // the pause takes no simulated time
            lastElapsed_ = Elapsed();
            StartTimer();
        }
    }
    if (OnPauseChanged) OnPauseChanged(*this);
}

void TSimulator::SetSimTime(Extended t) {
    if (t == simTime_) return;
    simTime_ = t;
    if (OnTimeChanged) OnTimeChanged(*this);
}

void TSimulator::Highlight(int line) {
    if (OnHighlightLine && line >= 1 && line <= lastLine_) OnHighlightLine(line);
}

Extended TSimulator::Speed(const TElement* e) const {
    if (!e) return xyRapid_;
    if (e->Feed > 0) return e->Feed;
    // No feed programmed yet counts as a rapid in the plane.
    if (e->Feed == 0) return xyRapid_;
    // The slowest axis sets the pace of a rapid, and the path speed follows from its time. With
    // 60000 mm/min in the plane, 300 mm take 0.005 min; if the C turn needs 0.01 min, the element
    // runs at 300 / 0.01 = 30000 mm/min.
    Extended time = Abstand(e->P0, e->P1) / xyRapid_;
    if (e->ChangesZ()) time = std::max(time, std::fabs(e->P1.z - e->P0.z) / zRapid_);
    if (e->ChangesC()) time = std::max(time, std::fabs(e->RotationC) / CRapid);
    const Extended length = e->GetLaenge();
    if (time != 0 && length != 0) {
        const Extended s = length / time;
        if (s > 0 && std::isfinite(static_cast<double>(s))) return s;
    }
    // Elements without length or time get the plane rapid, since IdleStep divides by the speed and
    // must not meet zero.
    return xyRapid_;
}

// The ends are taken straight from P0 and P1, free of rounding. In between the height is
// interpolated linearly: from 0 to -10, a fraction of 0.25 gives -2.5.
TVektor TSimulator::ElementPoint(const TElement& e, Extended fraction) const {
    TVektor p;
    if (fraction >= 1)
        p = e.P1;
    else if (fraction <= 0)
        p = e.P0;
    else {
        p = e.GetPartPoint(fraction);
        p.z = e.P0.z + (e.P1.z - e.P0.z) * fraction;
    }
    // The arc's matrix is applied to its end points as well as to the points between.
    if (const auto* b = dynamic_cast<const TBogen*>(&e); b && b->Side == 0 && !IsIdentity(b->Matrix))
        p = FramePoint(b->Matrix, p);
    return p;
}

void TSimulator::IdleStep() {
    // The stepping_ test keeps a step from being entered again from a callback it has triggered
    // itself.
    if (stepping_ || !running_ || paused_) return;
    const int64_t elapsed = Elapsed();
    if (!(override_ > 0)) {
        lastElapsed_ = elapsed;  // at no speed the head stands and no time passes
        return;
    }
    stepping_ = true;
    // Clears the flag on the early return and on exceptions too; if it stayed set, all later steps
    // would return at once.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{stepping_};

    // A clock that runs backwards counts as no time passed.
    const int64_t dt = std::max<int64_t>(0, elapsed - lastElapsed_);
    lastElapsed_ = elapsed;
    Extended t = override_ * 0.001L * static_cast<Extended>(dt);
    // With override 2, 50 ms give 0.1 simulated seconds; at 6000 mm/min that is 10 mm, added to
    // the distance already covered on this element.
    Extended r = currentSpeed_ * t / kSecondsPerMinute + done_;
    // One slice may finish several short elements, and an element of zero length is done at once.
    while (running_ && current_ && current_->GetLaenge() <= r + kEndEps) {
        const Extended length = current_->GetLaenge();
        // The time left after the element's end is carried on. With length 8, r = 10 and 6000
        // mm/min the 2 mm too far are 0.02 s, so 0.08 s of a 0.1 s slice are charged here.
        const Extended beyond = std::max<Extended>(0, r - length) * kSecondsPerMinute / currentSpeed_;
        SetSimTime(simTime_ + (t - beyond));
        t = beyond;
        moveFraction_ = 1;
        MoveTool(ElementPoint(*current_, 1), startC_ + current_->RotationC, false);
        // The next element turns on from the angle the tool now holds, which MoveTool has just
        // settled.
        startC_ = GetToolAngle();
        if (!NextElement()) {
            done_ = r;
            Stop();
            return;
        }
        current_->SetAktPos(GetPosition());
        currentSpeed_ = Speed(current_.get());
        moveFraction_ = 0;
        MoveTool(ElementPoint(*current_, 0), startC_, false);
        // The rest of the time is converted at the new element's speed, starting from distance 0:
        // 0.02 s at 3000 mm/min give 1 mm.
        r = currentSpeed_ * t / kSecondsPerMinute;
    }
    // A callback from SetSimTime or MoveTool may have stopped the playback inside the loop.
    if (!running_ || !current_) return;
    done_ = r;
    SetSimTime(simTime_ + t);
    const Extended length = current_->GetLaenge();
    if (IsNull(length)) {
        moveFraction_ = 1;
        MoveTool(ElementPoint(*current_, 1), startC_ + current_->RotationC, false);
    } else {
        moveFraction_ = r / length;
        // C turns in proportion to the path: from 90 degrees with a rotation of 180, a quarter of
        // the way gives 135.
        MoveTool(ElementPoint(*current_, moveFraction_), startC_ + current_->RotationC * r / length, false);
    }
}

// Carries a tool element over to the head picture. It changes no simulated time, which is why
// NextElement can work through several of them in one call.
void TSimulator::ApplyToolElement(const TToolChanger* e) {
    if (const auto* tc = dynamic_cast<const TToolChange*>(e)) {
        // The spindles stay with the simulator as long as elements of the trail name them.
        changes_.push_back(CloneOf(*tc));
        spindles_ = changes_.back().get();
        head_->SetDynamic(false);
        head_->SetToolAngle(0);
        head_->SetTool(tc->PlaceNr, tc->ToolKind, tc->Direction, tc->Diameter, tc->Length, tc->AggregateOffset,
                       &spindles_->Spindles);
        head_->SetOffsetMode(true);
    } else if (const auto* rot = dynamic_cast<const TToolRot*>(e)) {
        head_->SetDynamic(false);
        head_->SetToolAngle(rot->Angle);
    } else if (dynamic_cast<const TToolDyn*>(e)) {
        head_->SetDynamic(true);
    } else if (const auto* corr = dynamic_cast<const TToolCorrection*>(e)) {
        head_->SetOffsetMode(corr->Code != 0);
    }
}

// Puts the finished element into the trail if it went below the surface, then walks on to the next
// element with a path, applying tool elements on the way. Returns false with current_ empty when
// there is nothing left to play.
bool TSimulator::NextElement() {
    if (current_ && (current_->P0.z < 0 || current_->P1.z < 0)) {
        auto copy = CloneOf(*current_);
        copy->Width = head_->ToolSize();
        TElement* piece = copy.release();
        trail_->Append(piece);
        // The head is drawn in not-XOR and has to be erased before the trail is painted under it;
        // erasing it afterwards would leave marks.
        head_->BeginUpdate();
        DrawTrailElement(*piece);
        head_->EndUpdate();
    }
    const auto& list = Elements();
    for (;;) {
        TElement* found = nullptr;
        if (walkContour_) {
            // A null walkElement_ inside a contour means that its first element is still to come.
            walkElement_ = walkElement_ ? walkElement_->Next() : walkContour_->Head();
            if (walkElement_)
                found = walkElement_;
            else
                walkContour_.reset();
        }
        if (!found) {
            if (++walkIndex_ >= static_cast<int>(list.size())) {
                walkIndex_ = static_cast<int>(list.size());
                current_.reset();
                return false;
            }
            TPersistent* node = list[static_cast<size_t>(walkIndex_)].get();
            if (auto* k = dynamic_cast<TKontur*>(node)) {
                walkContour_ = CloneOf(*k);
                try {
                    // The path is offset by half the tool the head carries now, so the tool change
                    // must precede the contour in the list. A size of 8 shifts it by 4, in the
                    // copy, while the list keeps the programmed path.
                    walkContour_->Korrektur(head_->ToolSize() / 2);
                } catch (...) {
                    // a path the correction cannot offset is played as programmed
                    walkContour_ = CloneOf(*k);
                }
                walkElement_ = nullptr;
                continue;
            }
            found = dynamic_cast<TElement*>(node);
            // An entry that is neither contour nor element ends the walk.
            if (!found) {
                current_.reset();
                return false;
            }
        }
        if (auto* tool = dynamic_cast<TToolChanger*>(found)) {
            ApplyToolElement(tool);
            // The next element starts from where the head has its tool after the change.
            SetPosition(head_->GetToolPosition());
            continue;
        }
        // Playback works on a copy because SetAktPos moves its ends; the element in the list stays
        // as programmed and can be played again.
        current_ = CloneOf(*found);
        if (auto* g = dynamic_cast<TSimGerade*>(current_.get()))
            g->Spindles = spindles_;
        else if (auto* b = dynamic_cast<TSimBogen*>(current_.get()))
            b->Spindles = spindles_;
        else if (auto* d = dynamic_cast<TBohrung*>(current_.get()))
            d->Spindles = spindles_;
        Highlight(found->LineNumber);
        return true;
    }
}

// Moves tool and head, but repaints just when the picture would change. The comparison runs
// against the stored position, which a skipped repaint leaves alone in X and Y, so many moves of
// less than a pixel add up until one crosses into the next pixel.
void TSimulator::MoveTool(const TVektor& p, Extended c, bool forced) {
    bool redraw = forced;
    if (!redraw) {
        if (!view_ || !view_->Canvas) {
            redraw = true;  // nothing is drawn, so the position is always kept
        } else {
            TPoint a, b;
            redraw = view_->WorldToScreen(GetPosition(), a) && view_->WorldToScreen(p, b) && (a.X != b.X || a.Y != b.Y);
        }
        if (!redraw && std::fabs(GetToolAngle() - c) >= kAngleRedrawEps) redraw = true;
    }
    const Extended lift = ToolOffset().z;
    if (redraw) {
        // The order matters: erase the head at its old place, move it, paint the trail, then draw
        // the head on top.
        head_->BeginUpdate();
        lastDrawn_ = GetPosition();
        SetPosition(p);
        head_->SetPosition(TVektor{p.x, p.y, p.z + lift});
        SetToolAngle(c);
        head_->SetAngle(c);
        DrawTrail();
        head_->EndUpdate();
    } else {
        // The height is kept up to date even without a repaint, since it decides whether the tool
        // is cutting.
        SetZ(p.z);
        head_->SetZ(p.z + lift);
    }
    if (OnToolMoved) OnToolMoved(*this);
}

void TSimulator::DrawTrail() {
    if (!current_ || !view_ || !view_->Canvas) return;
    const TVektor pos = GetPosition();
    if (Abstand(lastDrawn_, pos) < kTrailEps) return;
    // If neither the last drawn position nor the new one is below the surface, nothing is cut.
    if (lastDrawn_.z >= 0 && pos.z >= 0) return;
    auto piece = CloneOf(*current_);
    const Extended f = std::clamp<Extended>(moveFraction_, 0, 1);
    if (f < 1) {
        // The piece runs from the element's start to the tool, so moveFraction_ must be set before
        // MoveTool is called.
        TVektor at = current_->GetPartPoint(f);
        piece->CutTo(at, false);
    }
    piece->Width = head_->ToolSize();
    DrawTrailElement(*piece);
}

void TSimulator::DrawTrailElement(TElement& e) {
    if (!view_ || !view_->Canvas) return;
    TCanvas& c = *view_->Canvas;
    const TPen pen = c.Pen;
    // Copy mode lets pieces of the trail overlap; in an XOR mode the second pass would cancel the
    // first.
    c.Pen = TPen{clYellow, c.Pen.Width, psSolid, pmCopy};
    ClipToPanel(true);
    try {
        e.Draw(*view_);
    } catch (...) {
        LogPaintError("simulation trail");
    }
    ClipToPanel(false);
    c.Pen = pen;
}

void TSimulator::ClipToPanel(bool on) {
    if (!view_ || !view_->Canvas) return;
    QPainter* p = view_->Canvas->Painter();
    if (!p) return;
    if (!on) {
        p->setClipping(false);
        return;
    }
    const TVektor size = machine_ ? machine_->Panel().PanelSize() : TVektor{};
    // Without a panel of positive size the trail is drawn unclipped.
    if (!(size.x > 0) || !(size.y > 0)) return;
    TRect r;
    if (!view_->RectToScreen(TFRect{TVektor{}, TVektor{size.x, size.y, 0}}, r)) return;
    // Screen Y may run against panel Y, so the corners are put in order before a clip rectangle is
    // built from them.
    NormalizeRect(r);
    p->setClipRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)));
}

// Repaints the whole picture from the bottom up: programmed elements, finished trail, the part of
// the current element already run, and the head last.
void TSimulator::DrawAll() {
    if (!view_ || !view_->Canvas) return;
    TCanvas& c = *view_->Canvas;
    const TPen pen = c.Pen;
    const TBrush brush = c.Brush;
    try {
        c.Pen = TPen{clBlack, 1, psSolid, pmCopy};
        for (const auto& node : Elements()) {
            if (auto* k = dynamic_cast<TKontur*>(node.get())) {
                k->Draw(*view_);
            } else if (auto* e = dynamic_cast<TElement*>(node.get())) {
                const uint8_t style = e->PenStyle;
                // The dashes are set on the element itself for this one drawing, and its own style
                // is put back afterwards.
                e->PenStyle = psDash;
                e->Draw(*view_);
                e->PenStyle = style;
            }
        }
        c.Pen.Color = clYellow;
        ClipToPanel(true);
        trail_->Draw(*view_);
        ClipToPanel(false);
        // The current element joins the trail when NextElement leaves it, so until then its
        // finished part has to be drawn separately.
        if (current_ && (current_->P0.z < 0 || GetPosition().z < 0)) {
            auto piece = CloneOf(*current_);
            const Extended length = current_->GetLaenge();
            // With 3 of 12 mm done, the copy is cut at a quarter of its path.
            if (!IsNull(length) && done_ < length) piece->CutTo(current_->GetPartPoint(done_ / length), false);
            piece->Width = head_->ToolSize();
            DrawTrailElement(*piece);
        }
    } catch (...) {
        LogPaintError("simulation");
    }
    c.Pen = pen;
    c.Brush = brush;
    // The head combines with the pixels below it, so it is rebuilt and drawn once the rest of the
    // picture is complete.
    head_->Rebuild();
    head_->Draw(false);
}

}  // namespace kv
