// The extended 840D post-processor: configurable cycle calls for tool changes,
// drill-spindle selection and drilling, chained horizontal and inclined
// drillings, inclined saw cuts and the cup-position program.
#pragma once

#include "machine/m_840d.h"

namespace kv {

class TExtended840D : public TBase840D {
public:
    void ReadSettings() override;
    int SimulateLine(TAbstractSimulator* sim, const std::string& line) override;
    // The control takes its programs through the job list.
    bool CopyToControl() override { return true; }
    // An inclined saw cut (inclination in degrees, top face only).
    void StraightCut(const TVektor& start, const TVektor& end, Extended cAngle, Extended inclination,
                     Extended feedPercent, Extended lineFeedPercent, int place, int workCarrier, int changeCarrier,
                     int correctionSide, int mode, const TPlaceSet& placeSet) override;
    void WriteHorizontalDrilling(TNC_HB& op) override;
    bool NextToolDiffers() const override;
    void WriteInitProgram() override;
    void WriteEndProgram() override;
    void WriteSetFace() override;
    void WriteCupPosCall(Extended x, Extended y, Extended z) override;
    void WriteToolChange(int32_t tool, int32_t edge, int carrier, int32_t direction, const TVektor& point,
                         Extended cAngle, Extended height) override;
    void WriteSetDrills(int32_t toolPlaceNr, int32_t edge, const std::vector<uint32_t>& words, const TVektor& point,
                        Extended height, const std::string& drillText) override;
    void WriteVerticalDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended approach,
                            Extended surface, Extended depth) override;
    void WriteInclinedDrill(Extended feedPercent, int32_t cycle, Extended x, Extended y, Extended z, Extended free,
                            Extended depth, Extended cAngle, Extended inclination) override;

    // Tool-place numbers of drill spindles (their tool changes draw spindles).
    static bool IsDrillNumber(int32_t n);

private:
    // The drilling cycle of a cycle number: BORING0..9, else BORINGVER (with
    // the cycle number and hood position appended), else none.
    std::string DrillCycle(int32_t cycle, bool& general) const;
    void PushInclinedFrame(const TVektor& point, Extended direction, Extended inclination);
    void PopInclinedFrame();
};

}  // namespace kv
