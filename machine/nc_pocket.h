// Circular and rectangular pockets: tool selection by size and the tool paths
// they write (a ring along the wall, a plunge series, a slot or a full
// clearing by concentric paths), repeated for every infeed pass.
#pragma once

#include <array>
#include <cstdint>

#include "machine/nc_base.h"

namespace kv {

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
