// Per-operation machine dispatch.
#include "machine/machx.h"

#include "foundation/ncglobal.h"
#include "machine/nc_data.h"

namespace kv {

bool TMachX::IsVerticalDrill(const TNC_Obj& op) const { return dynamic_cast<const TNC_VB*>(&op) != nullptr; }

void TMachX::Guarded(TNC_Obj& op) {
    if (op.ToolPlace() != 0) op.DoWrite(*this);
}

void TMachX::WriteGroove(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteThroughDrilling(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteHorizontalDrilling(TNC_Obj& op) { Guarded(op); }

// A through drilling hands itself back to this routine from its DoWrite; the
// base DoWrite keeps that from going round in circles on a machine that does
// not write drillings itself.
void TMachX::WriteVerticalDrilling(TNC_Obj& op) {
    if (op.ToolPlace() != 0) op.TNC_Obj::DoWrite(*this);
}

void TMachX::WriteReservedA(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteReservedB(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteContour(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteDinLines(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteProbe(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteCircularPocket(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteRectangularPocket(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteReservedC(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteEdge(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteKappen(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteCornerRadius(TNC_Obj& op) { Guarded(op); }
void TMachX::WriteCup(TNC_Obj& op) { op.DoWrite(*this); }

TMachX::TOutputMark TMachX::MarkOutput() const {
    TOutputMark m;
    m.Lines = lines_.Count();
    m.CupLines = cupPosLines_.Count();
    m.Carrier = CurrentCarrier();
    m.Face = currentFace_;
    m.Place = currentPlace_;
    m.CAngle = CAngle();
    m.Plunge = Plunge;
    m.ProgrammedStop = ProgrammedStop;
    m.Tool = tool_;
    m.Writer = SaveWriterState();
    return m;
}

void TMachX::RestoreOutput(const TOutputMark& m) {
    while (lines_.Count() > m.Lines) lines_.Delete(lines_.Count() - 1);
    while (cupPosLines_.Count() > m.CupLines) cupPosLines_.Delete(cupPosLines_.Count() - 1);
    SetCarrier(m.Carrier);
    SetCarrierState(m.Carrier);
    currentFace_ = m.Face;
    currentPlace_ = m.Place;
    SetCAngle(m.CAngle);
    Plunge = m.Plunge;
    ProgrammedStop = m.ProgrammedStop;
    RestoreWriterState(m.Writer);
    tool_ = m.Tool;
    UpdateToolOffset();
}

TMachX& AsMachX(TMachine& machine) {
    if (auto* x = dynamic_cast<TMachX*>(&machine)) return *x;
    throw ENcError("the machine has no output routines for NC operations");
}

}  // namespace kv
