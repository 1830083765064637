// The NC generator as a draw target: a store of the parameter records items
// hand over, and the generator that turns each record into operations and
// contour elements of an NC workpiece program and later runs the generation
// pipeline of that program on a machine.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "foundation/reflists.h"
#include "machine/nc_base.h"
#include "machine/ncrecord.h"

namespace kv {

class TMachine;
class TNC_KN;

// The face of a normal: the six-face table compared exactly, 0 for anything else.
int FaceOfNormal(const TVektor& normal);

// One stored record. The DIN lines it names are copied, so that the item may
// change them after drawing.
class TxParObj : public TRefNode {
    KV_REFNODE_CLASS(TxParObj)
public:
    TxParObj() = default;
    explicit TxParObj(const TxParRec& record);
    TxParRec Rec;

private:
    std::unique_ptr<TStringList> lines_;
};

// The records in arrival order, replayable with GetNext.
class TxBase : public TRefList, public INcDrawTarget {
    KV_PERSISTENT_CLASS(TxBase)
public:
    TxBase() = default;
    // Clears the list and resets the replay.
    void Clear() override;
    virtual void Reset() { cursor_ = nullptr; }
    // True for the NC generator.
    virtual bool IsNcGenerator() const { return false; }
    virtual bool SetProgramName(const std::string& name) { return false; }
    bool Put(const TxParRec& record) override;
    // The next stored record; false at the end.
    virtual bool GetNext(TxParRec& out);

    TVektor WorkpieceOrigin;
    double WorkpieceSizeX = 0, WorkpieceSizeY = 0, WorkpieceSizeZ = 0;
    uint8_t HasWorkpiece = 0;
    int32_t ValueA = 0, ValueB = 0, ValueC = 0;

private:
    TxParObj* cursor_ = nullptr;
};

class TxNcGen : public TxBase {
    KV_PERSISTENT_CLASS(TxNcGen)
public:
    TxNcGen();
    ~TxNcGen() override;
    // A new empty program; edge mode and the cancel flag stay.
    void Clear() override;
    bool IsNcGenerator() const override { return true; }
    bool SetProgramName(const std::string& name) override;
    bool Put(const TxParRec& record) override;
    virtual void ReportError(int32_t itemRef, int32_t subIndex, int32_t code);

    // Runs the pipeline of the program on the machine; false when cancelled or
    // without program, machine or machine definition. ENcError for a program
    // without a panel record. The machine's progress hook and workpiece table
    // are restored on every exit.
    bool Generate(TMachine* machine);
    // May come from another thread: the pipeline stops at its next check.
    void Cancel();
    bool Cancelled() const { return cancel_.load(); }

    TNC_WP& Program() { return *program_; }
    TNC_KN* OpenContour() const { return open_; }
    bool EdgeMode() const { return edgeMode_; }

    TNcErrorEvent OnError;

private:
    void AddOperation(TNC_Obj* op, const TxParRec& r, int face);
    void AddElement(TGeoElement* e, const TxParRec& r);

    // What one record type adds to the program; face is that of the record's normal.
    using TPutRecord = void (TxNcGen::*)(const TxParRec& r, int face);
    static const std::array<TPutRecord, 18> kPutRecord;
    void PutWorkpiece(const TxParRec& r, int face);
    void PutProbe(const TxParRec& r, int face);
    void PutDrilling(const TxParRec& r, int face);
    void PutGroove(const TxParRec& r, int face);
    void PutCircPocket(const TxParRec& r, int face);
    void PutRectPocket(const TxParRec& r, int face);
    void PutContourBegin(const TxParRec& r, int face);
    void PutLine(const TxParRec& r, int face);
    void PutArc(const TxParRec& r, int face);
    void PutCircle(const TxParRec& r, int face);
    void PutPoint(const TxParRec& r, int face);
    void PutDinText(const TxParRec& r, int face);
    void PutContourEnd(const TxParRec& r, int face);
    void PutEdgeMode(const TxParRec& r, int face);
    void PutCup(const TxParRec& r, int face);

    std::unique_ptr<TNC_WP> program_;
    TNC_KN* open_ = nullptr;
    TPointerStack stack_{16};
    bool edgeMode_ = false;
    std::array<uint8_t, 40> edgeBlock_{};
    std::atomic<bool> cancel_{false};
};

}  // namespace kv
