// The per-operation output layer of the machine: one writer per operation
// class, taking that class. A post-processor replaces the writers whose text it
// makes itself; the others let the operation drive the motion primitives
// through its DoWrite when it has a tool place.
#pragma once

#include <any>

#include "machine/maschine.h"

namespace kv {

class TNC_Obj;
class TNC_VB;
class TNC_DB;
class TNC_HB;
class TNC_Txt;
class TNC_Sauger;
class TNC_Tast;
class TNC_NT;
class TNC_KN;
class TNC_Kante;
class TNC_Kappen;
class TNC_EckenRadius;
class TNC_KT;
class TNC_RT;

class TMachX : public TMachine {
public:
    // Vertical, through and horizontal drillings (TNC_VB and its kinds).
    bool IsVerticalDrill(const TNC_Obj& op) const override;

    // Each writes its operation through DoWrite when it has a tool place;
    // WriteCup always does.
    virtual void WriteGroove(TNC_NT& op);
    virtual void WriteThroughDrilling(TNC_DB& op);
    virtual void WriteHorizontalDrilling(TNC_HB& op);
    virtual void WriteVerticalDrilling(TNC_VB& op);
    virtual void WriteContour(TNC_KN& op);
    virtual void WriteDinLines(TNC_Txt& op);
    virtual void WriteProbe(TNC_Tast& op);
    virtual void WriteCircularPocket(TNC_KT& op);
    virtual void WriteRectangularPocket(TNC_RT& op);
    virtual void WriteEdge(TNC_Kante& op);
    virtual void WriteKappen(TNC_Kappen& op);
    virtual void WriteCornerRadius(TNC_EckenRadius& op);
    virtual void WriteCup(TNC_Sauger& op);
    // An operation of a class without a writer of its own: its DoWrite, when
    // it has a tool place.
    void WriteOperation(TNC_Obj& op);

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
};

// The machine as the per-operation output layer; ENcError for a machine that
// has none (every registered post-processor has).
TMachX& AsMachX(TMachine& machine);

}  // namespace kv
