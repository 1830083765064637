// The per-operation output layer of the machine: one routine per operation
// class, which decides whether the operation is written and calls back the
// operation's DoWrite (operation -> machine -> operation).
#pragma once

#include <any>

#include "machine/maschine.h"

namespace kv {

class TNC_Obj;

class TMachX : public TMachine {
public:
    // Vertical, through and horizontal drillings (TNC_VB and its kinds).
    virtual bool IsVerticalDrill(const TNC_Obj& op) const;

    // Each writes the operation through its DoWrite when it has a tool place;
    // WriteCup always does.
    virtual void WriteGroove(TNC_Obj& op);
    virtual void WriteThroughDrilling(TNC_Obj& op);
    virtual void WriteHorizontalDrilling(TNC_Obj& op);
    virtual void WriteVerticalDrilling(TNC_Obj& op);
    virtual void WriteReservedA(TNC_Obj& op);
    virtual void WriteReservedB(TNC_Obj& op);
    virtual void WriteContour(TNC_Obj& op);
    virtual void WriteDinLines(TNC_Obj& op);
    virtual void WriteProbe(TNC_Obj& op);
    virtual void WriteCircularPocket(TNC_Obj& op);
    virtual void WriteRectangularPocket(TNC_Obj& op);
    virtual void WriteReservedC(TNC_Obj& op);
    virtual void WriteEdge(TNC_Obj& op);
    virtual void WriteKappen(TNC_Obj& op);
    virtual void WriteCornerRadius(TNC_Obj& op);
    virtual void WriteCup(TNC_Obj& op);

    // The face the operation being written works on.
    void SetCurrentFace(int face) { currentFace_ = face; }
    // The place set of the next tool (with SetNextTool); no text reads it.
    TPlaceSet NextToolPlaceSet;
    // The places whose spindles the last drill-spindle selection drilled with:
    // the holes of a stroke that count as written with its operation.
    TPlaceSet DrilledPlaces;

    // What writing one operation may change, so that an operation whose data
    // cannot be written is taken back whole.
    struct TOutputMark {
        int Lines = 0, CupLines = 0;
        int Carrier = 0, Face = 0, Place = -1;
        Extended CAngle = 0;
        bool Plunge = false, ProgrammedStop = false;
        TToolPlaceRec Tool;
        std::any Writer;
    };
    TOutputMark MarkOutput() const;
    void RestoreOutput(const TOutputMark& mark);

protected:
    // The post-processor's own modal state.
    virtual std::any SaveWriterState() const { return {}; }
    virtual void RestoreWriterState(const std::any& state) {}

private:
    void Guarded(TNC_Obj& op);
};

// The machine as the per-operation output layer; ENcError for a machine that
// has none (every registered post-processor has).
TMachX& AsMachX(TMachine& machine);

}  // namespace kv
