// The NC simulator: reads a part program line by line (the machine reads its
// own cycle lines, the simulator the G-code blocks) and turns it into a list of
// simulation elements: moves, arcs, C rotations, drillings and tool changes.
#pragma once

#include <string>
#include <vector>

#include "foundation/konturen.h"
#include "machine/simbase.h"

namespace kv {

class TMachine;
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
};

// An arc or helix; its sweep includes the full turns.
class TSimBogen : public TBogen {
    KV_REFNODE_CLASS(TSimBogen)
public:
    TSimBogen() = default;
    TSimBogen(const TVektor& centre, const TVektor& start, const TVektor& end, bool clockwise, int turns, int feed,
              Extended dC);
    const TToolChange* Spindles = nullptr;
};

// Moves that change only Z, or only X and Y, from wherever the tool is when
// playback reaches them.
class TMoveZElement : public TSimGerade {
    KV_REFNODE_CLASS(TMoveZElement)
public:
    TMoveZElement() = default;
    TMoveZElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC);
};

class TMoveXYElement : public TSimGerade {
    KV_REFNODE_CLASS(TMoveXYElement)
public:
    TMoveXYElement() = default;
    TMoveXYElement(const TVektor& p0, const TVektor& p1, int feed, Extended dC);
};

// A C rotation in place: radius 0, start angle the C angle before the block,
// sweep the C change (radians); its length is the change in degrees.
class TRotElement : public TSimBogen {
    KV_REFNODE_CLASS(TRotElement)
public:
    TRotElement() = default;
    TRotElement(const TVektor& at, Extended cBeforeGrad, int feed, Extended dC);
    Extended DeltaCGrad = 0;
};

// A drilling stroke from the current point by a depth.
class TBohrung : public TGerade {
    KV_REFNODE_CLASS(TBohrung)
public:
    TBohrung() = default;
    TBohrung(const TVektor& p0, const TVektor& p1, int feed);
    const TToolChange* Spindles = nullptr;
};

class TBohrungVer : public TBohrung {
    KV_REFNODE_CLASS(TBohrungVer)
public:
    using TBohrung::TBohrung;
};

class TBohrungHor : public TBohrung {
    KV_REFNODE_CLASS(TBohrungHor)
public:
    TBohrungHor() = default;
    TBohrungHor(const TVektor& p0, const TVektor& p1, int feed, int face);
    int Face = 0;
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
};

class TToolRot : public TToolChanger {
    KV_REFNODE_CLASS(TToolRot)
public:
    TToolRot() = default;
    TToolRot(const TVektor& at, Extended grad);
    Extended Angle = 0;
};

class TToolDyn : public TToolChanger {
    KV_REFNODE_CLASS(TToolDyn)
public:
    TToolDyn() = default;
    TToolDyn(const TVektor& at, Extended offset);
    Extended Offset = 0;
};

class TToolCorrection : public TToolChanger {
    KV_REFNODE_CLASS(TToolCorrection)
public:
    TToolCorrection() = default;
    TToolCorrection(const TVektor& at, int code);
    int Code = 0;
};

// A line the simulation could not read (its machine rule failed).
struct TSimProblem {
    int Line = 0;
    std::string Message;
};

class TSimulator : public TAbstractSimulator {
public:
    // Rebuilds the element list from the program's lines. Builds nothing when
    // there is no machine or the machine does not simulate its lines (false).
    // A line that raises is recorded in Problems() and the build goes on.
    bool Build(TMachine* machine, const TStringList& lines);
    const std::vector<TSimProblem>& Problems() const { return problems_; }
    int LastLine() const { return lastLine_; }
    TMachine* Machine() const { return machine_; }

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

private:
    void ParseBlock(const std::string& line);
    void MachineKind(int kind);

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
