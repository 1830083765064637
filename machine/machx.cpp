// Per-operation machine dispatch.
#include "machine/machx.h"

#include "foundation/ncglobal.h"
#include "machine/nc_contour.h"
#include "machine/nc_data.h"
#include "machine/nc_pocket.h"

namespace kv {

// Passes an operation to its DoWrite with this machine as the target, so output lands in the
// inherited line lists. MarkOutput, taken before a write, and RestoreOutput work as a pair around
// it, undoing both the text and the modal state. AsMachX leads from a plain TMachine to these
// routines.
bool TMachX::IsVerticalDrill(const TNC_Obj& op) const { return dynamic_cast<const TNC_VB*>(&op) != nullptr; }

void TMachX::WriteOperation(TNC_Obj& op) {
    // Place 0 means no tool: the operation is skipped silently, with no line and no error.
    if (op.ToolPlace() != 0) op.DoWrite(*this);
}

void TMachX::WriteGroove(TNC_NT& op) { WriteOperation(op); }
void TMachX::WriteThroughDrilling(TNC_DB& op) { WriteOperation(op); }
void TMachX::WriteHorizontalDrilling(TNC_HB& op) { WriteOperation(op); }
void TMachX::WriteVerticalDrilling(TNC_VB& op) { WriteOperation(op); }
void TMachX::WriteContour(TNC_KN& op) { WriteOperation(op); }
void TMachX::WriteDinLines(TNC_Txt& op) { WriteOperation(op); }
void TMachX::WriteProbe(TNC_Tast& op) { WriteOperation(op); }
void TMachX::WriteCircularPocket(TNC_KT& op) { WriteOperation(op); }
void TMachX::WriteRectangularPocket(TNC_RT& op) { WriteOperation(op); }
void TMachX::WriteEdge(TNC_Kante& op) { WriteOperation(op); }
void TMachX::WriteKappen(TNC_Kappen& op) { WriteOperation(op); }
void TMachX::WriteCornerRadius(TNC_EckenRadius& op) { WriteOperation(op); }
// Bypasses WriteOperation, so a cup with tool place 0 is still written.
void TMachX::WriteCup(TNC_Sauger& op) { op.DoWrite(*this); }

TMachX::TOutputMark TMachX::MarkOutput() const {
    TOutputMark m;
    // Only the counts are kept, so a restore can drop lines appended later but not bring back
    // earlier ones that were changed or deleted.
    m.Lines = lines_.Count();
    m.CupLines = cupPosLines_.Count();
    m.Carrier = Tools().CurrentCarrier();
    m.Face = currentFace_;
    m.Place = currentPlace_;
    m.CAngle = CAngle();
    m.Plunge = Tools().Plunge;
    m.ProgrammedStop = ProgrammedStop;
    m.Tool = Tools().Tool();
    m.Writer = SaveWriterState();
    return m;
}

void TMachX::RestoreOutput(const TOutputMark& m) {
    while (lines_.Count() > m.Lines) lines_.Delete(lines_.Count() - 1);
    while (cupPosLines_.Count() > m.CupLines) cupPosLines_.Delete(cupPosLines_.Count() - 1);
    Tools().SetCarrier(m.Carrier);
    Tools().SetCarrierState(m.Carrier);
    currentFace_ = m.Face;
    currentPlace_ = m.Place;
    // Goes through the setter so that the angle in radians follows the one in degrees.
    SetCAngle(m.CAngle);
    Tools().Plunge = m.Plunge;
    ProgrammedStop = m.ProgrammedStop;
    // The base versions save an empty value and ignore it here; a post-processor with modal state
    // must override both.
    RestoreWriterState(m.Writer);
    Tools().Restore(m.Tool);
}

TMachX& AsMachX(TMachine& machine) {
    if (auto* x = dynamic_cast<TMachX*>(&machine)) return *x;
    throw ENcError("the machine has no output routines for NC operations");
}

}  // namespace kv
