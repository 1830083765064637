// The machine's current tool: the selected place's record with its extent
// and offset, the places and tools looked up in the definition, the pending
// tool change, the tool carrier, and the tool's spindle speed and feed.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "foundation/geobase.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"

namespace kv {

class TMachine;

// Set of tool places (place numbers 0..255).
using TPlaceSet = std::bitset<256>;

class TMachineTools {
public:
    explicit TMachineTools(const TMachine& machine) : machine_(machine) {}
    TMachineTools(const TMachineTools&) = delete;
    TMachineTools& operator=(const TMachineTools&) = delete;

    // The place's record becomes the current tool (an empty record for a
    // place without tool), with its extent and offset.
    void Select(int place);
    // A record kept aside made current again, its offset with it.
    void Restore(const TToolPlaceRec& rec);
    // A record made current as it stands, the offset left as it was (the
    // simulation follows the tool a program names).
    void Take(const TToolPlaceRec& rec) { tool_ = rec; }
    // No tool (a program begins).
    void Clear() { tool_ = TToolPlaceRec{}; }
    void UpdateToolOffset();
    const TToolPlaceRec& Tool() const { return tool_; }
    const TVektor& ToolExtent() const { return toolExtent_; }
    // From the machine reference to the tool tip.
    const TVektor& ToolOffset() const { return toolOffset_; }
    bool IsToolFace(int face) const;

    // A place's tool id: its tool-place number, or with ToolIdMode 1 its tool's
    // number when it has one; 0 for no place.
    int32_t GetToolId(int place) const;
    // The place's tool number when it has one, else its tool-place number, whatever ToolIdMode says.
    int32_t GetToolIdAlt(int place) const;
    int32_t PlaceHeadNumber(int place) const;
    bool GetPlaceNumbers(int place, int32_t& head, int32_t& tool) const;
    void ToolByNumbers(int32_t first, int32_t second, TToolPlaceRec& rec) const;
    void ToolById(int32_t tool, TToolPlaceRec& rec) const;
    void ToolByIdEdge(int32_t tool, int32_t edge, TToolPlaceRec& rec) const;
    std::string ToolPlacesText(int32_t tool) const;
    std::string ToolListText(int32_t head, const TPlaceSet& places) const;

    // The pending change, set by the operations before a change (its carrier
    // and the places it was chosen from are not kept: nothing asks for them).
    void SetToolChange(int place, int carrier, int32_t nextHead, int32_t nextTool, const TPlaceSet& places);
    bool SetToolByPlace(int place, int carrier, const TPlaceSet& places);
    void SetNextTool(int place);
    int NextPlace() const { return nextPlace_; }
    int32_t NextHead() const { return nextHead_; }
    int32_t NextTool() const { return nextTool_; }
    // What SetNextTool recorded; apart from the pending change, which only
    // SetToolChange sets.
    int NextToolPlace() const { return nextToolPlace_; }
    int32_t NextToolId() const { return nextToolId_; }
    const std::string& NextToolComment() const { return nextToolComment_; }

    // Speeds in rpm, feeds in m/min unless the name says mm.
    Extended SpindleSpeed() const;
    Extended FeedRate(Extended speed, Extended percent) const;
    Extended ClampFeed(Extended feedMmPerMin) const;
    int32_t ScaledFeed(Extended percent, Extended baseMmPerMin) const;
    bool Plunge = false;

    // The carrier: a change makes it active in the definition and reads the
    // tool's place again (positions change with the carrier).
    void SetCarrier(int carrier);
    void SetCarrierState(int carrier);
    int DefaultCarrier() const;
    int CurrentCarrier() const { return carrier_; }
    bool CarrierOnHeadChain(int carrier) const;

    // What a copy of the machine takes: the record and its offsets.
    void AssignTo(TMachineTools& dest) const;

private:
    const TMachine& machine_;
    TToolPlaceRec tool_;
    TVektor toolExtent_, toolOffset_;
    int carrier_ = 0;
    int nextPlace_ = 0;
    int32_t nextHead_ = 0, nextTool_ = 0;
    int nextToolPlace_ = 0;
    int32_t nextToolId_ = 0;
    std::string nextToolComment_;
};

}  // namespace kv
