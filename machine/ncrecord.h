// The parameter record through which an item describes its machining to the NC
// generator, and the draw target interface the items see of the generator: the
// item model hands records to it, the machine side turns them into operations.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/geobase.h"

namespace kv {

class TStringList;

// Record types of TxParRec::RecType.
enum : int32_t {
    rtWorkpiece = 1,
    rtProbe = 2,
    rtDrilling = 3,
    rtGroove = 4,
    rtCircPocket = 5,
    rtRectPocket = 6,
    rtContourBegin = 7,
    rtLine = 8,
    rtArc = 9,
    rtCircle = 10,
    rtPoint = 11,
    rtDinText = 12,
    rtContourEnd = 13,
    rtNone = 14,
    rtEdgeMode = 15,
    rtCup = 16,
    rtThreeValues = 17,
};

// One item's machining step. A producer starts from a default (all zero) record
// and sets the fields its record type uses.
struct TxParRec {
    int32_t RecType = 0;
    int32_t ItemId = 0;    // id of the item in the tree, never negative
    int32_t SubIndex = 0;  // piece within the item (hole of a row, arc of a cornice)
    TVektor Normal;        // the normal of the item's face (GetSideVektor)
    double SizeX = 0, SizeY = 0, SizeZ = 0;
    int32_t Level = 0;
    int32_t Priority = 0;
    TVektor P1, P2, P3, P4, P5;
    uint8_t UseFinX = 0, UseFinY = 0, UseFinZ = 0;
    int32_t ToolNumber = 0;
    double Diameter = 0;
    double Radius = 0;
    double Angle = 0;
    double Slope = 0;
    double Width = 0, Height = 0;
    int32_t Correct = 0;
    int32_t CorrP0 = 0, CorrP1 = 0;
    int32_t ZOverride = 0;
    double Depth = 0;
    double DepthEnd = 0;
    double DeltaDepth = 0;
    int32_t DeltaCount = 0;
    int32_t ArcDir = 0;
    TVektor RotAxis;
    Extended RotAngle = 0;
    uint8_t Through = 0;
    int32_t Cycle = 0;
    int32_t Feed = 0;
    int32_t Feed2 = 0;
    Extended SafetyDist[6] = {};
    uint8_t DirFlag = 0;
    int32_t Option = 0;
    int32_t ContourOption = 0;
    int32_t Flags = 0;
    int32_t LeadIn = 0;
    Extended LeadInLength = 0;
    int32_t LeadOut = 0;
    Extended LeadOutLength = 0;
    int32_t Anschlag = 0;
    int32_t ValueA = 0, ValueB = 0, ValueC = 0;
    std::string Felder;                 // at most 15 characters
    const TStringList* Lines = nullptr;  // type 12: the item's lines, owned by the item
    // Type 15: the edge block, carried unchanged to the edge operations (five
    // doubles; the fourth is the largest joint angle of an edge strip, degrees).
    std::array<uint8_t, 40> EdgeBlock{};
};

// The NC generator as a draw target of the items. Producers pass every point
// and direction they emit through the two mapping hooks for the item's face,
// then hand the record to Put.
class INcDrawTarget {
public:
    virtual ~INcDrawTarget() = default;
    virtual void MapPoint(int32_t face, const TVektor& source, TVektor& out) { out = source; }
    virtual void MapVektor(int32_t face, const TVektor& source, TVektor& out) { out = source; }
    // Stores and interprets a copy of the record; true when taken.
    virtual bool Put(const TxParRec& record) = 0;
};

}  // namespace kv
