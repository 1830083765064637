// Tool-at-place and tool-offset records: what the machine reads as its current
// tool and what is sent to the control for each tool place.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/geobase.h"

namespace kv {

// The tool at a place, as the machine, the post-processors and the NC
// operations read it. Zero (but for PlaceNr) when the place has no usable tool.
struct TToolPlaceRec {
    int32_t PlaceNr = 0;
    int32_t Tooltype = 0;
    int32_t Type = 0;
    uint8_t TurnLeft = 0;
    int32_t Direction = 0;
    int32_t HeadNr = 0;
    int32_t ToolPlaceNr = 0;
    int32_t ToolEdgeNr = 0;
    int32_t SpindleNr = 0;
    TVektor HeadPosition;
    TVektor Position;
    TVektor DispPosition;
    uint8_t UseCAxis = 0;
    Extended OffsetC = 0;  // degrees
    TVektor Correction;
    std::string Desc;  // at most 80 characters
    int32_t Schneiden = 0;
    int32_t Identifier = 0;
    Extended Length = 0;
    Extended UseLength = 0, Diameter = 0, WearLength = 0, WearDiameter = 0, Aufmass = 0;
    TVektor Security;
    Extended Raeumbreite = 0;
    Extended MinSpeed = 0, MaxSpeed = 0;
    Extended Overlap = 0, Schlichten = 0, Zustellung = 0, Feed_Z = 0, F_Factor2 = 0;
    Extended Speed = 0, Feed = 0, Schnittspeed = 0, ZahnFeed = 0;
    Extended MinFeed = 0, MaxFeed = 0;  // m/min
    int32_t PosDustControl = 0;
    Extended ToolSecurityX = 0, ToolSecurityZ = 0;
    Extended PosCforLift = 0;
    int32_t LiftMode = 0;
    Extended Drehung = 0;
    Extended Neigung = 0, Transmission = 0;
    Extended EdgeAngle = 0, EdgeOverlap = 0;
    std::array<int32_t, 4> OemMode{};
};

// The tool-offset record handed to the control link; 122 bytes on the wire.
struct TToolOffsetRec {
    static constexpr int kSize = 122;
    using TBytes = std::array<uint8_t, kSize>;

    int32_t ToolPlaceNr = 0;  // T
    int32_t EdgeNr = 0;       // D
    int32_t ToolKind = 0;     // 200 drilling tool, 120 otherwise
    TVektor Offset;
    double Radius = 0;
    Extended WearLength = 0;
    double WearRadius = 0;
    TVektor Position;
    int32_t MaxSpeed = 0;

    // Packed little-endian layout: offsets 0, 4, 8, 12 (3 x 10), 42, 50 (20 zero
    // bytes), 70, 80, 88 (3 x 10), 118.
    TBytes Pack() const;
    static TToolOffsetRec Unpack(const TBytes& bytes);
};

// 0 for a non-negative tilt, else a * sin(|b| degrees).
Extended TiltAllowance(Extended a, Extended neigungGrad);

}  // namespace kv
