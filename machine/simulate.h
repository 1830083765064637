// The NC simulator: reads a part program line by line (the machine reads its
// own cycle lines, the simulator the G-code blocks) and turns it into a list of
// simulation elements: moves, arcs, C rotations, drillings and tool changes;
// then plays them back over a view on its own timer, the head moving at the
// programmed feeds and the machine's rapid speeds, leaving a trail of the cuts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/konturen.h"
#include "machine/simbase.h"

class QTimer;

namespace kv {

class TMachine;
class TRealWorld;
class TStringList;
class TToolChange;

// A straight move; Feed -1 is a rapid, RotationC the C change in degrees,
// Korrektur the block's compensation code (-1 none, 0 G40, 1 G41, 2 G42).
class TSimGerade : public TGerade {
    KV_REFNODE_CLASS(TSimGerade)
public:
    TSimGerade() = default;
    TSimGerade(const TVektor& p0, const TVektor& p1, int feed, Extended dC);
    // The spindles of the tool change in force, set during playback.
    const TToolChange* Spindles = nullptr;
    void AssignTo(TPersistent* dest) override;
    void Draw(TRealWorld& world) override;
};

// An arc or helix; its sweep includes the full turns.
class TSimBogen : public TBogen {
    KV_REFNODE_CLASS(TSimBogen)
public:
    TSimBogen() = default;
    TSimBogen(const TVektor& centre, const TVektor& start, const TVektor& end, bool clockwise, int turns, int feed,
              Extended dC);
    const TToolChange* Spindles = nullptr;
    void AssignTo(TPersistent* dest) override;
    void Draw(TRealWorld& world) override;
};

// Moves that change only Z, or only X and Y, from wherever the tool is when
// playback reaches them.
class TMoveZElement : public TSimGerade {
    KV_REFNODE_CLASS(TMoveZElement)
public:
    TMoveZElement() = default;
    TMoveZElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC);
    // Starts where the tool is; only Z moves.
    void SetAktPos(const TVektor& p) override;
};

class TMoveXYElement : public TSimGerade {
    KV_REFNODE_CLASS(TMoveXYElement)
public:
    TMoveXYElement() = default;
    TMoveXYElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC);
    // Starts where the tool is; only X and Y move.
    void SetAktPos(const TVektor& p) override;
};

// A C rotation in place: radius 0, start angle the C angle before the block,
// sweep the C change (radians); its length is the change in degrees.
class TRotElement : public TSimBogen {
    KV_REFNODE_CLASS(TRotElement)
public:
    TRotElement() = default;
    TRotElement(const TVektor& at, Extended cBeforeGrad, int feed, Extended dC);
    Extended DeltaCGrad = 0;
    void AssignTo(TPersistent* dest) override;
    void Draw(TRealWorld& world) override {}
};

// A drilling stroke from the current point by a depth.
class TBohrung : public TGerade {
    KV_REFNODE_CLASS(TBohrung)
public:
    TBohrung() = default;
    TBohrung(const TVektor& p0, const TVektor& p1, int feed);
    const TToolChange* Spindles = nullptr;
    void AssignTo(TPersistent* dest) override;
};

// Drawn as the stroke and a filled circle of the tool at its end, per spindle.
class TBohrungVer : public TBohrung {
    KV_REFNODE_CLASS(TBohrungVer)
public:
    using TBohrung::TBohrung;
    void Draw(TRealWorld& world) override;
};

// Drawn as the stroke widened by half the tool to both sides, per spindle.
class TBohrungHor : public TBohrung {
    KV_REFNODE_CLASS(TBohrungHor)
public:
    TBohrungHor() = default;
    TBohrungHor(const TVektor& p0, const TVektor& p1, int feed, int face);
    int Face = 0;
    void AssignTo(TPersistent* dest) override;
    void Draw(TRealWorld& world) override;
};

// One spindle of a tool change: the offset from the change's aggregate offset
// point to the spindle, its C angle (degrees), tool diameter and length.
struct TToolAdd {
    TVektor AggregateOffset;
    TVektor SpindlePoint;
    Extended Angle = 0;
    Extended Diameter = 0;
    Extended Length = 0;
    int32_t ToolKind = 0;
    int32_t Direction = 0;
};

// Zero-length elements at the current point that change the drawn tool.
class TToolChanger : public TElement {
    KV_REFNODE_CLASS(TToolChanger)
public:
    TToolChanger() = default;
    explicit TToolChanger(const TVektor& at);
};

class TToolChange : public TToolChanger {
    KV_REFNODE_CLASS(TToolChange)
public:
    TToolChange() = default;
    TToolChange(const TVektor& from, const TVektor& to, const TToolPlaceRec& tool, Extended dC);
    int32_t PlaceNr = 0;
    int32_t ToolKind = 0;
    int32_t Direction = 0;  // absolute value of the place's direction code
    Extended Diameter = 0;
    Extended Length = 0;
    TVektor PlacePosition;
    TVektor AggregateOffset;
    std::vector<TToolAdd> Spindles;
    void AssignTo(TPersistent* dest) override;
};

class TToolRot : public TToolChanger {
    KV_REFNODE_CLASS(TToolRot)
public:
    TToolRot() = default;
    TToolRot(const TVektor& at, Extended grad);
    Extended Angle = 0;
    void AssignTo(TPersistent* dest) override;
};

class TToolDyn : public TToolChanger {
    KV_REFNODE_CLASS(TToolDyn)
public:
    TToolDyn() = default;
    TToolDyn(const TVektor& at, Extended offset);
    Extended Offset = 0;
    void AssignTo(TPersistent* dest) override;
};

class TToolCorrection : public TToolChanger {
    KV_REFNODE_CLASS(TToolCorrection)
public:
    TToolCorrection() = default;
    TToolCorrection(const TVektor& at, int code);
    int Code = 0;
    void AssignTo(TPersistent* dest) override;
};

// A line the simulation could not read (its machine rule failed).
struct TSimProblem {
    int Line = 0;
    std::string Message;
};

class TSimulator;
using TSimulatorEvent = std::function<void(TSimulator& sender)>;
// Milliseconds of a monotonic clock (never running backwards, never wrapping).
using TSimulatorClock = std::function<int64_t()>;

class TSimulator : public TAbstractSimulator {
public:
    TSimulator();
    ~TSimulator() override;

    // Rebuilds the element list from the program's lines (a running playback
    // stops first). Builds nothing when there is no machine or the machine
    // does not simulate its lines (false). A line that raises is recorded in
    // Problems() and the build goes on.
    bool Build(TMachine* machine, const TStringList& lines);
    const std::vector<TSimProblem>& Problems() const { return problems_; }
    int LastLine() const { return lastLine_; }
    TMachine* Machine() const { return machine_; }

    // --- playback ---
    void SetWorld(TRealWorld* view);
    TRealWorld* World() const { return view_; }
    // Gives the machine to the head picture and takes its rapid speeds.
    void SetMachine(TMachine* machine);
    // Stops a playback, resets the tool state, time, walk, trail and head
    // picture; the element list stays for the next Start.
    void Reset() override;
    void Start();
    void Stop();
    void SetPaused(bool paused);
    bool Running() const { return running_; }
    bool Paused() const { return paused_; }
    // Repaints elements, trail, the travelled part of the current element and the head.
    void DrawAll();
    // One step of the playback timer: moves the head as far as the time since
    // the previous step allows.
    void IdleStep();
    void SetSpeedOverride(Extended factor) { override_ = factor; }
    Extended SpeedOverride() const { return override_; }
    // Simulated seconds since Start.
    Extended SimTime() const { return simTime_; }
    // Millimetres (degrees for a rotation) per minute the element is played at;
    // never 0 or less.
    Extended Speed(const TElement* e) const;
    Extended XYRapid() const { return xyRapid_; }
    Extended ZRapid() const { return zRapid_; }
    static constexpr Extended CRapid = 5400;  // degrees per minute
    TToolDraw& HeadPicture() { return *head_; }
    const TKontur& Trail() const { return *trail_; }
    const TElement* CurrentElement() const { return current_.get(); }
    Extended DistanceDone() const { return done_; }
    // Replaces the monotonic clock (tests drive playback with their own).
    void SetClock(TSimulatorClock clock) { clock_ = std::move(clock); }
    bool TimerActive() const;

    TSimulatorEvent OnToolMoved;
    TSimulatorEvent OnPauseChanged;
    TSimulatorEvent OnTimeChanged;
    // The NC line being executed (1 .. LastLine), for the program's text view.
    std::function<void(int line)> OnHighlightLine;

    void AddToolCorrection(int code) override;
    void AddToolChange(const TToolPlaceRec& tool, const TVektor& point, Extended cAngle) override;
    void AddToolRotation(Extended grad) override;
    void AddToolLength(Extended value) override;
    void AddLine(const TVektor& p, int feed, Extended cRotation) override;
    void AddMoveXY(int feed, Extended x, Extended y, Extended cRotation) override;
    void AddMoveZ(int feed, Extended z, Extended cRotation) override;
    void AddArc(bool clockwise, const TVektor& target, int turns, int feed, Extended cRotation,
                const TVektor& centre) override;
    void AddCRotation(int feed, Extended cRotation) override;
    void AddVerticalDrill(int feed, Extended depth) override;
    void AddHorizontalDrill(int feed, Extended depth) override;
    void SetBlockStart(const TVektor& p) override { prev_ = p; }

private:
    void ParseBlock(const std::string& line);
    void MachineKind(int kind);

    // Playback.
    int64_t Elapsed() const;
    bool NextElement();
    void ApplyToolElement(const TToolChanger* e);
    void MoveTool(const TVektor& p, Extended c, bool forced);
    void DrawTrail();
    void DrawTrailElement(TElement& e);
    void ClipToPanel(bool on);
    void Highlight(int line);
    void SetSimTime(Extended t);
    void StartTimer();
    void StopTimer();
    TVektor ElementPoint(const TElement& e, Extended fraction) const;

    TRealWorld* view_ = nullptr;
    std::unique_ptr<TToolDraw> head_;
    std::unique_ptr<TKontur> trail_;
    std::unique_ptr<QTimer> timer_;
    TSimulatorClock clock_;
    int interval_ = 15;
    bool running_ = false, paused_ = false, stepping_ = false;
    int64_t startTick_ = 0, lastElapsed_ = 0;
    Extended override_ = 1.0L;
    Extended xyRapid_ = 60000.0L, zRapid_ = 1800000.0L;
    // The walk: index into the element list, the corrected copy of a contour
    // being walked and its element, the current element (a copy).
    int walkIndex_ = -1;
    std::unique_ptr<TKontur> walkContour_;
    TElement* walkElement_ = nullptr;
    std::unique_ptr<TElement> current_;
    Extended currentSpeed_ = 0;
    const TToolChange* spindles_ = nullptr;
    std::vector<std::unique_ptr<TToolChange>> changes_;  // copies the trail's elements name
    Extended done_ = 0;
    Extended moveFraction_ = 0;  // how far along the current element the head is moved to
    Extended startC_ = 0;
    Extended simTime_ = 0;
    TVektor lastDrawn_;

    TMachine* machine_ = nullptr;
    std::vector<TSimProblem> problems_;
    int lastLine_ = 0;
    // Modal state of the block reader.
    TVektor prev_;
    int motion_ = 0;
    bool incremental_ = false;
    Extended factor_ = 1.0L;
    int feed_ = 0;
    int compensation_ = 0;
};

}  // namespace kv
