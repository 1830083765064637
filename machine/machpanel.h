// The panel the machine writes a program for: its size, position and face
// levels, the stop it lies at and its origin, the workpieces of the
// generation, and the conversion of program points into machine points with
// the range they must keep.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "machine/cfgtypes.h"

namespace kv {

class TMachine;

// One workpiece of a generation, filled from the panel's parameter record.
class TWorkPieceData {
public:
    void AssignTo(TWorkPieceData& dest) const { dest = *this; }
    Extended FaceValue(int i) const;
    void SetFaceValue(int i, Extended v);

    std::array<bool, 3> ReportFlags{};
    int32_t StopNr = 0;
    std::string Fields;
    Extended Length = 0, Width = 0, Thickness = 0;
    TVektor Origin;
    TVektor Position;
    std::array<Extended, 6> FaceLevels{};
};

class TMachinePanel {
public:
    explicit TMachinePanel(TMachine& machine);
    TMachinePanel(const TMachinePanel&) = delete;
    TMachinePanel& operator=(const TMachinePanel&) = delete;

    void SetPanel(const TVektor& position, Extended length, Extended width, Extended thickness);
    TVektor GetPanelOrigin() const { return panelPos_; }
    // The origin offset; the machine's SetOrigin takes it here first.
    void SetOrigin(const TVektor& p);
    void SelectEdge(int n);
    void UpdateStopOffset();
    // The stop reference and the used fields, after the panel or the stop changed.
    void UpdateOrigin();
    void SetFieldText(const std::string& digits);
    TVektor ToMachinePoint(const TVektor& p) const;
    Extended FaceOffset(int face) const;
    Extended FaceLevel(int n) const;
    bool IsInPanel(const TVektor& p) const;
    TVektor ProjectToFace(int face, const TVektor& p) const;
    bool CheckRange(const TVektor& boxMin, const TVektor& boxMax, TVektor& pointA, TVektor& pointB, int& code) const;
    Extended ClampDepth(Extended x) const { return depthLimitOn_ ? std::min(x, depthLimit_) : x; }
    void SetDepthLimit(bool on, Extended limit) {
        depthLimitOn_ = on;
        depthLimit_ = limit;
    }

    const TVektor& PanelSize() const { return panelSize_; }
    const TVektor& OriginOffset() const { return originOffset_; }
    const TVektor& StopRef() const { return stopRef_; }
    const TVektor& StopOffset() const { return stopOffset_; }
    int StopNr() const { return stopNr_; }
    const TEdgeRec& Stop() const { return stop_; }
    const std::string& UsedFields() const { return usedFields_; }
    const std::array<bool, 3>& ReportFlags() const { return reportFlags_; }

    // The workpiece written now: its panel, stop, origin and levels (none
    // clears them); the machine hears that its origin changed.
    void BindWorkpiece(const TWorkPieceData* data);
    const TWorkPieceData* BoundWorkpiece() const { return bound_; }
    // The workpieces of the whole generation.
    const TWorkPieceData& TableWorkpiece(int i) const;
    void SetTableWorkpiece(int i, const TWorkPieceData& data);
    void SetTableWorkpieceCount(int n);
    int TableWorkpieceCount() const { return static_cast<int>(table_.size()); }
    // How far the other workpieces of the table rise above the bound one.
    Extended OtherWorkpiecesClearance() const;
    // The generation ends: no workpiece bound, none in the table.
    void Reset();

    // What a copy of the machine takes: the panel, the stop and its offset.
    void AssignTo(TMachinePanel& dest) const;

private:
    TMachine& machine_;
    TVektor panelSize_, panelPos_, originOffset_;
    int stopNr_ = 0;
    TEdgeRec stop_;
    TVektor stopRef_, stopOffset_;
    std::string usedFields_;
    std::array<Extended, 6> faceLevels_{};
    std::array<bool, 3> reportFlags_{};
    const TWorkPieceData* bound_ = nullptr;
    std::vector<TWorkPieceData> table_;
    bool depthLimitOn_ = false;
    Extended depthLimit_ = 0;
};

}  // namespace kv
