// NC operations of drillings (vertical, through, horizontal and inclined), of
// literal DIN-code text, of vacuum cups and of probing.
#pragma once

#include <string>
#include <vector>

#include "machine/nc_base.h"

namespace kv {

// Operation kinds (index into the machine's priorities).
constexpr int32_t kKindText = 0;
constexpr int32_t kKindProbe = 1;  // also cups
constexpr int32_t kKindVertical = 2;
constexpr int32_t kKindHorizontal = 3;
constexpr int32_t kKindGroove = 4;
constexpr int32_t kKindContour = 5;

// A vertical drilling into the top or bottom face.
class TNC_VB : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_VB)
public:
    TNC_VB();
    void Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, Extended diameter, Extended depth);
    void AssignTo(TPersistent* dest) override;
    void Prepare(TRefList& looseElements) override;
    bool MatchToolType(int32_t toolKind, int32_t& score) override;
    bool MatchDiameter(TMachine& machine, int32_t& score) override;
    void WriteTo(TMachine& machine) override;

    int32_t Cycle = 0;
};

// A vertical drilling through the panel: its depth is the panel's thickness
// when it is written.
class TNC_DB : public TNC_VB {
    KV_REFNODE_CLASS(TNC_DB)
public:
    void Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, int32_t feed2, Extended diameter,
              Extended depth);
    void AssignTo(TPersistent* dest) override;
    void WriteTo(TMachine& machine) override;
    // The depth it is written with, once the machine has selected its place:
    // on the top face the panel (and tool) extent below its start point.
    Extended ThroughDepth(const TMachine& machine) const;

    int32_t Feed2 = 0;
};

// A horizontal drilling into a side face, turned and tilted. Its start and end
// depth hold the Z of the hole centre.
class TNC_HB : public TNC_VB {
    KV_REFNODE_CLASS(TNC_HB)
public:
    TNC_HB();
    void Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, int32_t feed2, Extended drillDepth,
              Extended slope, Extended angleGrad, Extended diameter, Extended centreZ);
    void AssignTo(TPersistent* dest) override;
    void Prepare(TRefList& looseElements) override;
    bool MatchDirection(TMachine& machine, int32_t& score) override;
    bool MatchLength(TMachine& machine, int32_t& score) override;
    int32_t SortKey(TMachine& machine) override;
    void WriteTo(TMachine& machine) override;

    Extended Angle = 0;  // radians: the face's angle plus the item's turn
    Extended DrillDepth = 0;
    int32_t Feed2 = 0;
    Extended Slope = 0;  // degrees against the face
};

// Literal DIN-code lines at their place in the machining order. "%X", "%Y" and
// "%Z" in a line stand for the operation's position.
class TNC_Txt : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_Txt)
public:
    TNC_Txt();
    TNC_Txt(const TVektor& position, int32_t toolNumber, const std::vector<std::string>& lines);
    void AssignTo(TPersistent* dest) override;
    virtual void AddLine(const std::string& text) { Lines.push_back(text); }
    void CollectToolPositions(TMachine* machine) override;
    void WriteTo(TMachine& machine) override;
    void PreselectOn(TMachine& machine) override;
    // Without a tool number the text leaves the next tool change to what follows.
    bool PassesNextChange(int place, const TPlaceSet& placeSet) const override;
    // Its lines are all it writes.
    bool ExpectsText() const override { return !Lines.empty(); }

    int LineCount() const { return static_cast<int>(Lines.size()); }
    // Line i, from 1.
    const std::string& Line(int i) const;
    std::vector<std::string> Lines;
};

// A vacuum cup: never reported, always written (into the cup-position list).
class TNC_Sauger : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_Sauger)
public:
    TNC_Sauger();
    void Init(const TVektor& position) { TNC_Obj::Init(position, 0, 0, 0); }
    TToolPos* FindToolPos(int place, TMachine& machine) override { return nullptr; }
    bool HasTool() const override { return true; }
    void PreselectOn(TMachine& machine) override;
    bool PassesNextChange(int, const TPlaceSet&) const override { return true; }
    // Written also where the machine keeps no cup list.
    bool ExpectsText() const override { return false; }
    void WriteTo(TMachine& machine) override;
    void DoWrite(TMachine& machine) override;
};

// A probing operation (tool 99); it selects its tool and writes no text, so the
// program's output reports it as not written.
class TNC_Tast : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_Tast)
public:
    TNC_Tast();
    void Init(const TVektor& position) { TNC_Obj::Init(position, 0, kProbeTool, 0); }
    bool MatchDiameter(TMachine& machine, int32_t& score) override { return true; }
    void WriteTo(TMachine& machine) override;

    static constexpr int32_t kProbeTool = 99;
};

}  // namespace kv
