// Where the document's panel lies on the machine: the stop it is placed at,
// the placement point, its rotation, mirroring and edge modes, the offset
// they make, and the panel's Z offset the stop gives.
#pragma once

#include <cstdint>

#include "foundation/geobase.h"

namespace kv {

class TItemPanel;
class TSelkDoc;

class TDocPlacement {
public:
    explicit TDocPlacement(TSelkDoc& doc) : doc_(doc) {}
    TDocPlacement(const TDocPlacement&) = delete;
    TDocPlacement& operator=(const TDocPlacement&) = delete;

    // The number of the machine stop the panel is placed at; setting it
    // writes it into the panel item.
    int32_t Anschlag() const { return anschlag_; }
    void SetAnschlag(int32_t value);
    // A panel program came in: its panel's stop is the document's.
    void TakeStopOf(const TItemPanel* panel);
    bool PosUseIt() const { return posUseIt_; }
    void SetPosUseIt(bool value);
    const TVektor& PosPoint() const { return posPoint_; }
    void SetPosPoint(const TVektor& p);
    int32_t PosRotate() const { return posRotate_; }
    void SetPosRotate(int32_t value);
    bool PosMirrorX() const { return posMirrorX_; }
    void SetPosMirrorX(bool value);
    bool PosMirrorY() const { return posMirrorY_; }
    void SetPosMirrorY(bool value);
    // The panel program's edge modes (0 without one).
    int32_t PosEdgeX() const;
    void SetPosEdgeX(int32_t value) { SetPosEdge(1, value); }
    int32_t PosEdgeY() const;
    void SetPosEdgeY(int32_t value) { SetPosEdge(2, value); }
    int32_t PosEdgeZ() const;
    void SetPosEdgeZ(int32_t value) { SetPosEdge(3, value); }
    bool UseDefOfsZ() const;
    void SetUseDefOfsZ(bool value);
    // Whether the stop's outline is shown.
    bool DoDrawAnschlag() const { return doDrawAnschlag_; }
    void SetDoDrawAnschlag(bool value);

    // The placement offset: where the panel's first corner goes (none without PosUseIt).
    TVektor CalcOffset() const;
    // The panel's stop when the machine has it, else the setting DefEdge, else 1; 0 without stops.
    int32_t ValidAnschlag() const;
    bool HasAnschlag(int32_t n) const;
    // The panel's Z offset from its stop (with UseDefOfsZ).
    void UpdateDefOfsZ();

private:
    void SetPosEdge(int axis, int32_t value);
    // The view follows a changed offset, and the NC program is made anew.
    void OffsetChanged();

    TSelkDoc& doc_;
    int32_t anschlag_ = 0;
    bool posUseIt_ = false;
    TVektor posPoint_;
    int32_t posRotate_ = 0;
    bool posMirrorX_ = false, posMirrorY_ = false;
    bool doDrawAnschlag_ = false;
};

}  // namespace kv
