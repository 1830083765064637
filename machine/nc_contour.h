// Operations that move a tool along a path: grooves (saw or cutter, in one or
// several side-by-side cuts), contours (chained elements milled in depth
// passes with leads, offsets and pocket clearing) and edge-banding contours
// with the strips and companion operations they split into.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/nc_element.h"

namespace kv {

struct TToolPlaceRec;

constexpr int32_t kKindEdge = 6;
constexpr int32_t kKindKappen = 7;
constexpr int32_t kKindCornerRadius = 8;

// Half the chord a blade of radius r cuts at depth h (its run-out there).
Extended BladeHalfChord(Extended r, Extended h);

// A straight groove; the Z of its ends is the groove depth there.
class TNC_NT : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_NT)
public:
    TNC_NT();
    void Init(const TVektor& start, const TVektor& end, int32_t toolNumber, int32_t feed2, int32_t feedCode,
              Extended width);
    void AssignTo(TPersistent* dest) override;
    void Prepare(TRefList& looseElements) override;
    void CollectToolPositions(TMachine* machine) override;
    bool MatchToolType(int32_t toolKind, int32_t& score) override;
    bool MatchRotation(TMachine& machine, int32_t& score) override { return true; }
    bool MatchDirection(TMachine& machine, int32_t& score) override;
    bool MatchDiameter(TMachine& machine, int32_t& score) override;
    bool MatchLength(TMachine& machine, int32_t& score) override;
    void PreselectTool(TMachine& machine) override;
    void WriteTo(TMachine& machine) override;
    void DoWrite(TMachine& machine) override;

    int32_t Correction = 0;  // 0 centred, 1 and 2 the two sides
    Extended Direction = 0;
    Extended Length = 0;
    Extended Width = 0;
    int32_t Feed2 = 0;
    int32_t ToolStage = 0;  // 0 blades are searched, 1 cutters
    double Slope = 0;

private:
    // The extensions of start and end by the tool's run-out (negative: shortened).
    void RunOut(const TMachine& machine, Extended& startExt, Extended& endExt) const;
    void WriteCut(TMachine& machine, const TVektor& a, const TVektor& b, Extended cAngle, Extended inclination,
                  int correction, bool last);
};

// A contour: chained elements, milled in one or more depth passes.
class TNC_KN : public TK_Gruppe {
    KV_REFNODE_CLASS(TNC_KN)
public:
    TNC_KN();
    void Init(const TVektor& start, int32_t feedCode, int32_t leadIn, int32_t toolNumber, Extended depth);
    void AssignTo(TPersistent* dest) override;
    void Reverse() override;
    void MoveDelta(const TVektor& d) override;
    void AddDepth(Extended value) override;
    void Prepare(TRefList& looseElements) override;
    void SetSideOffset(Extended value) override;
    void PreselectTool(TMachine& machine) override;
    void CollectToolPositions(TMachine* machine) override;
    bool MatchToolType(int32_t toolKind, int32_t& score) override;
    bool MatchDirection(TMachine& machine, int32_t& score) override;
    bool MatchDiameter(TMachine& machine, int32_t& score) override;
    bool MatchLength(TMachine& machine, int32_t& score) override;
    int32_t GetRotation() const override;
    void ApplyMultiTool(const TMultiTool& entry) override;
    int Compare(const TNC_Obj* other) const override;
    void WriteTo(TMachine& machine) override;
    void DoWrite(TMachine& machine) override;

    virtual void CollectElements(TRefList& elements);
    // Offsets every element and joins the neighbours again (positive: left).
    virtual void OffsetBy(Extended distance);
    virtual void BeginPass(TMachine& machine, bool first);
    virtual void EndPass(TMachine& machine, bool last);
    // Clears the inside of this (closed) contour ring by ring.
    virtual void ClearPocket(TMachine& machine);

    // Contour settings from the item's flags.
    void SetFlags(int32_t flags);
    // A copy of the settings without elements, or with them.
    TNC_KN* CloneContour(bool withElements) const;

    TRefList* Source = nullptr;  // the loose elements, while collecting
    uint8_t OffsetMode = 0;
    Extended TotalLength = 0;
    Extended TotalTurn = 0;
    uint8_t Flag0 = 0;
    uint8_t StopBefore = 0, StopAfter = 0, PocketFlag = 0, Reversible = 0;
    uint8_t Collected = 0;
    uint8_t CounterClockwise = 0;
    uint8_t Closed = 0;
    int32_t FullTurns = 0;
    int32_t Role = 0;
    int32_t LeadInKind = 0;
    Extended LeadInLength = 0;
    int32_t LeadOutKind = 0;
    Extended LeadOutLength = 0;
    int32_t CorrectionSide = -1;
    int32_t ContourOption = 0;
    int32_t ZOverride = 0;

protected:
    // Two points are one in the face plane.
    bool Meets(const TVektor& a, const TVektor& b) const;
    // Offsets as a blade with C sides: the side flips where the path turns back.
    void BladeOffset(Extended distance);
    // Lifts and plunges a blade along its flank at the corners it turns into.
    void BladeCorners(const TToolPlaceRec& tool);
    // Joins neighbours that no longer meet after an offset.
    void Reconnect();
    // The deepest end depth of the contour and its elements.
    Extended TotalDepth() const;

private:
    // What joining two neighbours did to them.
    enum class TJoin { Joined, DroppedFirst, DroppedSecond, DroppedBoth };
    TJoin JoinPair(TK_Element* p, TK_Element* r);
    TJoin InsertArc(TK_Element* p, TK_Element* r);
    void UpdateEnds();
    // The steps of CollectElements.
    struct TChain;
    TK_Element* LooseOfMine(TRefNode* n) const;
    TK_Element* ElementAt(TRefList& loose, const TVektor& p, bool& atEnd);
    TK_Element* FindFirstElement(TRefList& loose, TVektor& search, bool& atEnd);
    TChain ChainCandidates(TRefList& loose, TK_Element* first);
    void Chain(TChain& chain, TK_Element* first);
    void TakeChain(TChain& chain);
    Extended LeadDistance(const TMachine& machine, int kind, Extended depth, Extended leadLength) const;
    void WriteElements(TMachine& machine);
};

// An edge-banding contour: it splits itself into an edge sequence.
class TNC_Kante : public TNC_KN {
    KV_REFNODE_CLASS(TNC_Kante)
public:
    TNC_Kante();
    void AssignTo(TPersistent* dest) override;
    void Reverse() override;
    void Split() override;
    void PreselectTool(TMachine& machine) override;
    void ApplyMultiTool(const TMultiTool& entry) override;
    void WriteTo(TMachine& machine) override;

    // The edge block of the edge-mode record.
    void SetEdgeBlock(const std::array<uint8_t, 40>& block);
    // The largest joint angle (degrees) one edge strip may bend through.
    double MaxJointAngle() const { return EdgeData[3]; }

    int32_t EdgeFlag = 1;
    uint8_t SplitDone = 0;
    uint8_t Reversed = 0;
    std::array<double, 5> EdgeData{};

private:
    // The steps of Split.
    struct TStrip;
    void PlaceAfter(TRefNode*& cursor, TNC_Obj* op);
    void PlaceRoleCopies(TRefNode*& cursor);
    TStrip NewStrip(int& alternation);
    static void EndStripAt(TStrip& ending, TK_Element* p, TK_Element* q, Extended w);
    std::vector<TStrip> SplitIntoStrips();
    void PlaceStrip(TStrip& s, TRefNode*& cursor);
};

// The cut at both ends of an edge strip.
class TNC_Kappen : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_Kappen)
public:
    TNC_Kappen();
    void AssignTo(TPersistent* dest) override;
    void WriteTo(TMachine& machine) override;
    void DoWrite(TMachine& machine) override {}
    // The posts write nothing for it by design: it is not a lost operation.
    bool ExpectsText() const override { return false; }

    TVektor EndCut, StartCut;
    Extended EndAngle = 0, StartAngle = 0;  // 90 - joint angle, degrees
    int32_t Alternation = 0;
};

// The corner between two edge strips.
class TNC_EckenRadius : public TNC_Obj {
    KV_REFNODE_CLASS(TNC_EckenRadius)
public:
    TNC_EckenRadius();
    void AssignTo(TPersistent* dest) override;
    void WriteTo(TMachine& machine) override;
    void DoWrite(TMachine& machine) override {}
    // The posts write nothing for it by design: it is not a lost operation.
    bool ExpectsText() const override { return false; }

    TVektor Corner;
    Extended TangentIn = 0, TangentOut = 0;
};

}  // namespace kv
