// IJobPLC, the PLC as the job list's places and run see it: the table keys,
// the sampled status bits, the operator bytes they set and the machine's
// options. In the station the job list's window answers with its PLC side
// (TPLCSide); a test answers from a table of bits.
#pragma once

#include <cstdint>

#include "operator/plcside.h"

namespace kv {

// The machine's options that switch the cup-position programs on: the
// console module's program ("SaugerPos.SPF"), or the panels' own per table.
constexpr int kOptionCupProgram = 272;
constexpr int kOptionTableCups = 7;

class IJobPLC {
public:
    virtual ~IJobPLC() = default;

    // The table keys (tables 1 and 2).
    virtual bool GetTableActive(int table) = 0;
    virtual void SetTableActive(int table, bool active) = 0;

    // The sampled status bytes 100..139 and the operator bytes 32..39.
    virtual bool GetPLCBit(int byteNo, int bit) = 0;
    virtual bool JobRequestPending(int table) = 0;  // 133+t.0
    // A status bit as the control last reported it in a readable value: a
    // malformed value takes nothing away and adds nothing.
    virtual bool ReadBit(int byteNo, int bit) = 0;
    // An operator bit as the PLC last read it back.
    virtual bool EchoBit(int byteNo, int bit) = 0;
    bool GetPLCBit(TPLCBit b) { return GetPLCBit(b.Byte, b.Bit); }
    bool ReadBit(TPLCBit b) { return ReadBit(b.Byte, b.Bit); }
    bool EchoBit(TPLCBit b) { return EchoBit(b.Byte, b.Bit); }
    // The number of the part the control holds or runs on the table (status
    // byte 137), as last reported in a readable value; 0: it names none.
    virtual int PartNumber(int table) = 0;

    // The operator bytes; a change goes to the PLC with the next write.
    virtual bool ProgramReady(int table) = 0;
    virtual void SetProgramReady(int table, bool value) = 0;
    virtual bool TablesCoupled() = 0;
    virtual void SetTablesCoupled(bool value) = 0;
    virtual void SetStopSelected(int stop, bool value) = 0;  // stop 1..16
    // The station took the part the control holds for the table (33+t.2),
    // and names its number (byte 37).
    virtual bool PartTaken(int table) = 0;
    virtual void SetPartTaken(int table, bool value) = 0;
    virtual int TakenNumber(int table) = 0;
    virtual void SetTakenNumber(int table, int number) = 0;
    virtual void OperatorBytesChanged() = 0;

    // An option of the machine's option block.
    virtual bool Option(int n) = 0;
    // From the loss of the control link until it is back with the control's state.
    virtual bool LinkDown() = 0;
};

}  // namespace kv
