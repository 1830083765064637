// Circular and rectangular pockets: tool selection by size and the tool paths
// they write (a ring along the wall, a plunge series, a slot or a full
// clearing by concentric paths), repeated for every infeed pass.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/nc_base.h"

namespace kv {

// One move of a pocket's tool path, as the machine's motion primitives take it:
// machine X and Y, depths below the top face.
struct TPathMove {
    enum class TKind : uint8_t {
        Start,   // the approach and plunge (StartContour)
        Line,    // a straight feed move
        Arc,     // a circular feed move about Centre, in the face's plane
        Finish,  // the lift at the end (FinishContour)
    };
    TKind Kind = TKind::Line;
    int Side = -1;           // correction side; -1 leaves it as it is
    Extended Feed = 0;       // feed percentage
    TVektor To;              // the end point (Start: the start point with its start Z)
    Extended Depth = 0;      // Start: the depth it plunges to
    TVektor Centre;          // Arc
    bool Clockwise = false;  // Arc
};
using TToolPath = std::vector<TPathMove>;

// Writes an operation's path through the motion primitives: the operation gives
// the place and carriers of the start, the face of the arcs and whether the
// finish is the program's last.
void WriteToolPath(TMachine& machine, const TNC_Obj& op, const TToolPath& path);

// The depths of the passes of a pocket.
struct TPocketInfeed {
    int Count = 1;
    int Pass = 0;
    Extended Step = 0, Total = 0;
    Extended Current = 0, Previous = 0;
    // Passes below the first-pass depth, from the tool's infeed or the operation's.
    static TPocketInfeed Of(const TNC_Obj& op, Extended total, Extended toolInfeed);
    void NextPass();
    bool LastReached() const { return Pass >= Count || Current >= Total; }
};

// A circular pocket about its position.
class TNC_KT : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_KT)
public:
    TNC_KT();
    // The feed code goes to the arcs, the second one to the plunges and straight moves.
    void Init(const TVektor& position, int32_t feedCode, Extended depth, Extended radius, int32_t feed2,
              int32_t toolNumber);
    void AssignTo(TPersistent* dest) override;
    void WriteTo(TMachine& machine) override;
    void Prepare(TRefList& looseElements) override;
    void PreselectTool(TMachine& machine) override;
    bool MatchDiameter(TMachine& machine, int32_t& score) override;
    void AfterPrepare(TNC_WP& program) override;
    bool MatchToolType(int32_t toolKind, int32_t& score) override;
    void DoWrite(TMachine& machine) override;
    // The path with the machine's current tool; it writes nothing.
    TToolPath PocketPath(const TMachine& machine) const;

    Extended Radius = 0;
    int32_t ArcFeedCode = 0;
    uint8_t DirFlag = 0;
    uint8_t PocketSwitch = 0;
};

// A rectangular pocket with rounded corners, turned by its rotation angle.
class TNC_RT : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_RT)
public:
    TNC_RT();
    void Init(const TVektor& centre, const std::array<TVektor, 4>& corners, Extended depth, int32_t feedCode,
              int32_t toolNumber);
    void AssignTo(TPersistent* dest) override;
    void MoveDelta(const TVektor& d) override;
    void WriteTo(TMachine& machine) override;
    void Prepare(TRefList& looseElements) override;
    void PreselectTool(TMachine& machine) override;
    bool MatchDiameter(TMachine& machine, int32_t& score) override;
    void AfterPrepare(TNC_WP& program) override;
    bool MatchToolType(int32_t toolKind, int32_t& score) override;
    void DoWrite(TMachine& machine) override;
    // The path with the machine's current tool; it writes nothing.
    TToolPath PocketPath(const TMachine& machine) const;

    std::array<TVektor, 4> Corners{};
    Extended Width = 0, Height = 0;
    Extended RotationAngle = 0;  // radians
    Extended CornerRadius = 0;
    TVektor Centre;
    int32_t ArcFeedCode = 0;
    uint8_t DirFlag = 0;
    uint8_t PocketSwitch = 0;
};

}  // namespace kv
