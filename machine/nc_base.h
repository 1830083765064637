// The NC workpiece program: the machine-independent model of one part program
// (operations with their tool requirements and tool positions, loose contour
// elements, workpiece records) and the tool search that finds, for every
// operation, the tool places that can do it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/ncglobal.h"
#include "foundation/reflists.h"
#include "machine/maschine.h"

namespace kv {

class TMachine;
class TNC_WP;
class TToolPos;
class TToolPosProxy;
struct TMultiTool;

// Failure codes of the tool search (the machine's range check gives 5 to 10).
constexpr int32_t kFailToolKind = 1;  // tool kind or tool number
constexpr int32_t kFailDirection = 2;
constexpr int32_t kFailRotation = 3;  // turning sense
constexpr int32_t kFailDiameter = 4;
constexpr int32_t kFailLength = 11;
// The operation's data or the machine's cannot be written (a sort key that
// overflows, a place without transmission, a drill offset out of range, an
// inclined cut on a side face): the operation is left out, the rest written.
constexpr int32_t kFailBadData = 12;
// The multi-tool recipe of the operation's tool number leads back to a tool
// number it came from: the operation was expanded once on that chain.
constexpr int32_t kFailCyclicRecipe = 13;
// The machine's settings name no drilling cycle for a side or inclined drilling.
constexpr int32_t kFailNoDrillCycle = 14;
// A multi-spindle head, but no SETDRILLS call to select its spindles.
constexpr int32_t kFailNoSpindleCall = 15;
// The machine wrote nothing for the operation (a tilt it cannot make, an
// operation its post-processor has no text for).
constexpr int32_t kFailNotWritten = 16;

// Data that makes one operation unwritable; the generation leaves the
// operation out and goes on. A code above 0 is the failure code the operation
// is reported with (else kFailBadData).
KV_DECLARE_EXCEPTION(ENcDataError, ENcError);

// An item's feed code as a percentage of the tool's feed: 0 is 100 %, 1 to 9
// are ten times the code, 10 and more the percentage itself.
Extended FeedPercentOfCode(int32_t feedCode);

// The geometric base of operations and contour elements.
class TGeoElement : public TRefNode {
    KV_REFNODE_CLASS(TGeoElement)
public:
    TGeoElement();
    void AssignTo(TPersistent* dest) override;
    void Reverse() override;

    virtual TVektor GetRotAxis() const { return RotAxis; }
    virtual Extended GetRotAngle() const { return RotAngle; }
    virtual void SetRotAxis(const TVektor& v) { RotAxis = v; }
    virtual void SetRotAngle(Extended a) { RotAngle = a; }
    virtual void SaveOrg();
    virtual void SetSide(int32_t face);
    virtual void Dump() {}
    virtual void MoveAlongAxis(int32_t axis, Extended distance);
    virtual void MoveDelta(const TVektor& d);
    virtual void AddDepth(Extended value);
    virtual void WriteTo(TMachine& machine) {}
    virtual TVektor RotatePoint(const TVektor& p) const;
    virtual TVektor UnrotatePoint(const TVektor& p) const;
    virtual bool SameWorkpiece(const TGeoElement* other) const;

    void SetStartDepth(Extended d);
    void SetEndDepth(Extended d);
    void UpdateDepthPoints();

    Extended RotAngle = 0;
    TVektor RotAxis;
    int32_t WorkpieceIndex = -1;
    Extended StartDepth = 0, EndDepth = 0;
    TVektor StartDepthPoint, EndDepthPoint;
    int32_t ItemNumber = 0;
    int32_t TurnAxis = 0;
    int32_t Face = 0;
    TVektor AxisVektor{0, 0, 1};
    TVektor StartPoint, EndPoint;
    TVektor SavedStart, SavedEnd;
    int32_t PassCount = 0;
    Extended PassDepth = 0;
    Extended PassStartDepth = 0;
};

// One way of doing an operation with one tool place.
class TToolPos : public TRefNode {
    KV_REFNODE_CLASS(TToolPos)
public:
    TToolPos() = default;
    ~TToolPos() override;
    void AssignTo(TPersistent* dest) override;
    TToolPos* Next() const { return static_cast<TToolPos*>(TRefNode::Next()); }
    TToolPos* Prev() const { return static_cast<TToolPos*>(TRefNode::Prev()); }
    // Makes this position the chosen one of `current` (see the notes in the source).
    void Merge(class TNC_Obj*& current);

    uint16_t Place = 0;
    // The operation's start and end point with Z negated, turned into machine
    // points by the range check of the tool search.
    TVektor Entry, Exit;
    Extended Depth = 0;
    class TNC_Obj* Op = nullptr;
    int32_t Carrier = 0;
    int32_t Score = 0;
    int32_t Key = 0;
    int32_t FeedCode = 0;
    TPlaceSet PlaceSet;
    TToolPosProxy* Proxy = nullptr;
    uint8_t Used = 0;
    int32_t Head = 0;
    int32_t ReachCarrier = 0;
    // The other drillings of the stroke this position drills (the minimiser
    // left them out of the program), each with the place over its hole.
    struct TCompanion {
        class TNC_Obj* Op;
        int Place;
    };
    std::vector<TCompanion> Companions;
};

// A group of tool positions in the tool-change minimiser.
class TToolPosProxy : public TRefNode {
    KV_REFNODE_CLASS(TToolPosProxy)
public:
    TToolPosProxy() = default;
    explicit TToolPosProxy(TToolPos* position);
    ~TToolPosProxy() override;
    void Add(TToolPos* position);
    void SetActive(bool active);
    void Apply();

    TToolPos* Representative = nullptr;
    bool Active = false;
    TPlaceSet Places;
};

class TToolPosProxyList : public TRefList {
    KV_PERSISTENT_CLASS(TToolPosProxyList)
public:
    TRefList* CreateNew() const override { return new TToolPosProxyList; }
};

// The base of all NC operations.
class TNC_Obj : public TGeoElement {
    KV_REFNODE_CLASS(TNC_Obj)
public:
    TNC_Obj();
    ~TNC_Obj() override;
    void AssignTo(TPersistent* dest) override;
    void MoveDelta(const TVektor& d) override;

    // Slots of the operations, in order.
    virtual void Prepare(TRefList& looseElements) {}
    virtual void SetSideOffset(Extended value) {}
    virtual void PreselectTool(TMachine& machine);
    // A new position when the place can do the operation, else none (the
    // failure code then tells why).
    virtual TToolPos* FindToolPos(int place, TMachine& machine);
    virtual bool MatchToolNumber(TMachine& machine, int32_t& score);
    virtual bool MatchRotation(TMachine& machine, int32_t& score);
    virtual bool MatchDirection(TMachine& machine, int32_t& score);
    virtual bool MatchDiameter(TMachine& machine, int32_t& score) { return true; }
    virtual bool MatchLength(TMachine& machine, int32_t& score);
    virtual void CollectToolPositions(TMachine* machine);
    virtual bool IsDrillingOp(TMachine& machine) const;
    // EOverflow when the key does not fit 32 bits.
    virtual int32_t SortKey(TMachine& machine);
    virtual void AfterPrepare(TNC_WP& program) {}
    virtual TToolPos* NewToolPos(int32_t head, int place, const TVektor& exitPoint, const TVektor& entryPoint,
                                 int32_t reachCarrier, int32_t carrier);
    virtual void Split() {}
    virtual void AddToolPos(TToolPos* position);
    virtual bool MatchToolType(int32_t toolKind, int32_t& score) { return true; }
    virtual int32_t GetRotation() const { return Rotation; }
    virtual void SetRotation(int32_t r) { Rotation = r; }
    virtual int32_t ChainState(bool flag) const;
    virtual void DoWrite(TMachine& machine);
    virtual void PreselectOn(TMachine& machine);
    virtual void FindNextChange(TMachine& machine, int place, const TPlaceSet& placeSet);
    virtual void PreselectNext(TMachine& machine);
    virtual void ChangeTool(TMachine& machine);
    virtual void ApplyMultiTool(const TMultiTool& entry);
    virtual int Compare(const TNC_Obj* other) const { return 0; }
    virtual bool HasTool() const;
    // Whether writing it leaves text in the program (or the cup list); one
    // that leaves none was not written.
    virtual bool ExpectsText() const { return true; }

    TNC_Obj* Next() const { return static_cast<TNC_Obj*>(TRefNode::Next()); }
    TNC_Obj* Prev() const { return static_cast<TNC_Obj*>(TRefNode::Prev()); }
    TToolPos* FirstToolPos() const { return static_cast<TToolPos*>(ToolPositions.Head()); }
    int ToolPlace() const { return Chosen ? Chosen->Place : 0; }
    int32_t ToolCarrier() const { return Chosen ? Chosen->Carrier : 0; }
    int32_t ToolHead() const { return Chosen ? Chosen->Head : 0; }
    int32_t ReachCarrier() const { return Chosen ? Chosen->ReachCarrier : 0; }
    TVektor EntryPoint() const { return Chosen ? Chosen->Entry : StartPoint; }
    TVektor ExitPoint() const { return Chosen ? Chosen->Exit : EndPoint; }
    TPlaceSet PlaceSet() const { return Chosen ? Chosen->PlaceSet : TPlaceSet(); }
    void SetPlaceSet(const TPlaceSet& s) {
        if (Chosen) Chosen->PlaceSet = s;
    }
    void ChooseToolPos(TToolPos* position);
    bool SwitchToPlace(const TPlaceSet& places);
    bool SwitchToHead(const TPlaceSet& heads);
    void Init(const TVektor& position, int32_t feedCode, int32_t toolNumber, Extended depth);
    // The feed code as a percentage of the tool's feed.
    Extended FeedPercent() const { return FeedPercentOfCode(FeedCode); }

    int32_t Rotation = 0;
    TRefList ToolPositions;  // owned, by rising score
    int32_t Key = 0;
    TRefList Merged;  // owned
    int32_t Level = 0;
    int32_t ItemRef = 0, ItemSubIndex = 0;
    TVektor ExtentMin, ExtentMax;
    TVektor Position;
    Extended Diameter = 0;
    Extended Area = 0;
    uint8_t Through = 0;
    uint8_t Discard = 1;
    int32_t Priority = 0;
    int32_t SubOrder = 0;
    int32_t Kind = 0;
    int32_t FeedCode = 0;
    int32_t ToolNumber = 0;
    int32_t FailureCode = 0;
    TToolPos* Chosen = nullptr;
    // Set once the machine has written it (or drilled it with another
    // operation's stroke); with the places the spindle selection drilled.
    uint8_t Written = 0;
    TPlaceSet DrilledPlaces;

protected:
    // The key for the priority of another kind (horizontal drillings sort with
    // vertical ones on large panels).
    int32_t SortKeyOfKind(TMachine& machine, int32_t kind) const;
    // Reports progress and computes the sort key; false (kFailBadData) when
    // the key overflows.
    bool BeginToolSearch(TMachine& machine);
    bool ReachTest(TMachine& machine, TVektor& start, TVektor& end, int& code) const;
    bool CarrierOffsetTest(TMachine& machine, int a, int b, int& code) const;
    bool SwitchTo(const TPlaceSet& set, bool byHead);
    // Asks the following operations for the next tool change.
    void PassNextChange(TMachine& machine, int place, const TPlaceSet& placeSet);
    // True when this operation passes the question for the next tool change
    // on: the same place and place set (cups and tool-less text always).
    virtual bool PassesNextChange(int place, const TPlaceSet& placeSet) const;

private:
    friend class TNC_WP;
    // The operation that answered this one's question for the next tool change
    // (none: no change follows), once ChangeTool ran in this emission.
    TNC_Obj* nextChange_ = nullptr;
    bool nextChangeKnown_ = false;
};

class TK_Gruppe;
class TK_Element;

// The element list of a group: its elements find their group through it.
class TGroupElements : public TRefList {
public:
    explicit TGroupElements(TK_Gruppe* owner) : Owner(owner) {}
    TK_Gruppe* const Owner;
};

// An operation made of contour elements (a contour); it owns them.
class TK_Gruppe : public TNC_Obj {
    KV_REFNODE_CLASS(TK_Gruppe)
public:
    // Copies the elements as well.
    void AssignTo(TPersistent* dest) override;
    virtual void AddElement(TGeoElement* element);
    int Count() const { return Elements.Size(); }
    TK_Element* First() const;
    TK_Element* Last() const;
    TGroupElements Elements{this};
};

// A 1-based scratch array of operations for the sequencing.
class TNC_Obj_Arr {
public:
    void SetCount(int n);
    int Count() const { return static_cast<int>(items_.size()); }
    TNC_Obj* Get(int i) const;
    void Put(int i, TNC_Obj* op);
    // Orders slots 1 to Count - 1 by sort key, then place, then end depth.
    void Sort();

private:
    void QuickSort(int l, int r);
    std::vector<TNC_Obj*> items_;
};

// Reports a failure: item reference, item sub-index, failure code.
using TNcErrorEvent = std::function<void(int32_t itemRef, int32_t subIndex, int32_t code)>;

// The NC program of one panel: workpiece records, operations, loose elements.
class TNC_WP : public TPersistent {
    KV_PERSISTENT_CLASS(TNC_WP)
public:
    TNC_WP() = default;
    ~TNC_WP() override = default;
    void AssignTo(TPersistent* dest) override;

    // Title, then the machine's BeginProgram and WriteHeader with the name.
    virtual void BeginProgram(TMachine& machine);
    // Ends the machine's program and saves it (EProgramFileError when it
    // cannot be saved: a program not written is never new NC code).
    virtual void EndProgram(TMachine& machine);
    virtual void ReportError(int32_t itemRef, int32_t subIndex, int32_t code);
    virtual void SplitOperations();
    virtual void MoveAlongAxis(int32_t axis, Extended distance);
    virtual void MoveDelta(const TVektor& d);
    // Collects every operation's tool positions and reports those without any.
    virtual void CheckErrors(TMachine& machine, int limit);
    virtual void PreselectTools(TMachine* machine);
    // Prepares every operation (contours collect their elements), frees those
    // marked for discarding, then lets each look at the program.
    void PrepareOps();
    // Replaces every operation whose tool number has a multi-tool recipe by its
    // copies, one per entry. A chain that comes back to a tool number it
    // expanded is not expanded again: the operation is reported (code 13).
    virtual void ExpandMultiTools();
    // Chooses a tool position for every operation (the minimiser for
    // drillings) and frees those without one.
    virtual void MinimizeToolChanges(TMachine& machine);
    virtual void Reserved() {}
    // Sorts by key, place and depth, then orders each run for travel and tool changes.
    virtual void Sequence(TMachine& machine);
    // The whole pipeline on the machine; false without a machine definition.
    virtual bool Generate(const std::string& name, TMachine& machine);
    // The cost of going from entry i to entry j of the run that starts at slot
    // `first` (entry 0 is the run's start): cost holds the plane distance and
    // receives the move time plus any tool, drill or head change; a pair with
    // the run's start keeps the distance.
    void TransitionCost(int i, int j, const TNC_Obj_Arr& slots, int first, const TMachine& machine,
                        Extended& cost) const;
    // Writes the program: begin, every operation (pre-selection, next tool,
    // output), end and save. An operation whose data cannot be written (the
    // code its error names, else kFailBadData) or for which the machine wrote
    // no text (kFailNotWritten) is taken back whole, reported and left out.
    // Before the end, ReportUnwritten.
    virtual void Emit(TMachine& machine);
    // No operation that reached the tool search is lost in silence: each one
    // is written, drilled with a written stroke, or reported; those that are
    // none of these are reported now (kFailBadData). Then the operations left
    // out are freed.
    void ReportUnwritten();

    TNC_Obj* FirstOp() const { return static_cast<TNC_Obj*>(Operations.Head()); }
    void AddOp(TNC_Obj* op);
    void AddElement(TGeoElement* element);
    void SetName(const std::string& name);
    // The workpiece record i, or none when there is no such record.
    TWorkPieceData* Workpiece(int i) const;
    int WorkpieceCount() const { return static_cast<int>(workpieces_.size()); }
    void AddWorkpiece(std::shared_ptr<TWorkPieceData> record);
    void Cancel() { CancelFlag = true; }
    bool Cancelled() const { return CancelFlag; }

    TNcErrorEvent OnError;
    std::string Name;
    uint8_t HasWorkpiece = 0;
    int32_t ErrorCount = 0;
    int32_t WorstCode = 0;
    TRefList Operations;     // owned, in program order
    TRefList LooseElements;  // owned
    // Owned: the operations the tool choice left out (failed, or drilled with
    // another one's stroke) and any that sequencing did not place, kept for
    // the check at the end of the output.
    TRefList LeftOut;
    std::string Title;
    std::atomic<bool> CancelFlag{false};

private:
    // Reports an operation the output took back, with the drillings of its stroke.
    void LeaveOut(TNC_Obj& op, int32_t code);
    // Reports with the code an operation neither written nor reported yet.
    void ReportLost(TNC_Obj& op, int32_t code);
    // Shared, so that a copy never frees records the source still holds.
    std::vector<std::shared_ptr<TWorkPieceData>> workpieces_;
    // Item and sub-index of every failure reported, as the items see them.
    std::set<std::pair<int32_t, int32_t>> reported_;
};

// Compare helpers: true when the two differ; result -1, 0 or 1 (negated when descending).
bool CompareInt(int64_t a, int64_t b, int& result, bool descending = false);
bool CompareFloat(Extended a, Extended b, int& result, bool descending = false);
bool CompareVektor(const TVektor& a, const TVektor& b, int& result, bool descX = false, bool descY = false,
                   bool descZ = false);
bool CompareText(const std::string& a, const std::string& b, int& result, bool descending = false);

}  // namespace kv
