// NC contour elements: points, lines, arcs and full circles of a contour
// operation, with the geometric answers contours need to chain, offset and
// trim themselves, and their output as motion blocks.
#pragma once

#include <cstdint>

#include "machine/nc_base.h"

namespace kv {

class TMachine;

// Element kinds (TK_Element::ElementKind).
constexpr int16_t ekLine = 1;
constexpr int16_t ekArc = 2;
constexpr int16_t ekCircle = 3;
constexpr int16_t ekPoint = 4;

// The base of the contour elements. Geometric questions are answered in the
// face's top view (the points turned by the face's turn axis), so that every
// face works like the top face.
class TK_Element : public TGeoElement {
    KV_REFNODE_CLASS(TK_Element)
public:
    TK_Element();
    void AssignTo(TPersistent* dest) override;

    // The contour the element belongs to, or none.
    TK_Gruppe* Group() const;
    // Elements of a group take the group's rotation and refuse their own.
    TVektor GetRotAxis() const override;
    Extended GetRotAngle() const override;
    void SetRotAxis(const TVektor& v) override;
    void SetRotAngle(Extended a) override;

    // The radius-correction code handed to the machine: the C side when set,
    // else -1 (keep) while a contour is written or another element follows, else 0.
    virtual int CorrectionCode(const TMachine& machine) const;
    // Orders elements: class name, direction (end - start), then radius.
    virtual int Compare(const TK_Element* other) const;
    // Widens [mn, mx] and gives the area and the angle the element subtends at ref.
    virtual void Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const;
    // -1, 0 or 1: on which side of the element the point lies (+1 left).
    virtual int SideOf(const TVektor& p) const;
    // Intersections of the carrying line or circle; ENcError for other kinds.
    virtual int Intersect(const TK_Element& other, TVektor& x1, TVektor& x2) const;
    // Where a point on the carrier lies: -1 before the start (the element would
    // vanish), 0 on the element, 1 beyond the end; reversed swaps the ends.
    virtual int Contains(const TVektor& p, bool reversed) const;
    // Direction of travel at the point, in the face's top view.
    virtual Extended TangentAngle(const TVektor& p) const;
    virtual void MoveEnd(const TVektor& p, bool atStart);
    // Parallel offset, positive to the left; nothing below the NC tolerance.
    virtual void Offset(Extended distance);

    // The points in the face's top view and back.
    TVektor ToTop(const TVektor& p) const { return TurnVektor(TurnAxis, p); }
    TVektor FromTop(const TVektor& p) const { return TurnVektor(-TurnAxis, p); }
    TK_Element* NextElement() const;
    TK_Element* PrevElement() const;
    void SetFeedCode(int32_t code);

    Extended FeedPercent = 100;
    uint8_t OffsetMark = 0;
    int32_t CSide = -1;
    int16_t ElementKind = 0;
    Extended Length = 0;
    int32_t Option = 0;
    int32_t FeedCode = 0;

protected:
    void InitElement(int32_t face, int32_t feedCode, int32_t option);
    // Where the end lies, projected into the face plane on the top face and
    // moved in by the end depth the machine allows.
    TVektor TargetOf(const TMachine& machine, const TVektor& p) const;
    // The C angle of the motion on faces 0 and 5 (setting the machine's C
    // angle for a C side), else the face's fixed angle.
    Extended LineCAngle(TMachine& machine, const TVektor& end) const;
};

class TK_Punkt : public TK_Element {
    KV_REFNODE_CLASS(TK_Punkt)
public:
    TK_Punkt();
    TK_Punkt(int32_t face, const TVektor& point, Extended depth, int32_t feedCode, int32_t option);
};

class TK_Gerade : public TK_Element {
    KV_REFNODE_CLASS(TK_Gerade)
public:
    TK_Gerade();
    TK_Gerade(int32_t face, const TVektor& start, const TVektor& end, Extended startDepth, Extended endDepth,
              int32_t feedCode, int32_t option);
    void Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const override;
    int SideOf(const TVektor& p) const override;
    int Contains(const TVektor& p, bool reversed) const override;
    Extended TangentAngle(const TVektor& p) const override;
    void MoveEnd(const TVektor& p, bool atStart) override;
    void Offset(Extended distance) override;
    void WriteTo(TMachine& machine) override;
    void UpdateLength();
};

class TK_Bogen : public TK_Element {
    KV_REFNODE_CLASS(TK_Bogen)
public:
    TK_Bogen();
    TK_Bogen(int32_t face, const TVektor& centre, const TVektor& start, Extended startDepth, Extended endDepth,
             Extended sweep, int32_t feedCode, int32_t option, int32_t arcDir);
    void AssignTo(TPersistent* dest) override;
    void Reverse() override;
    void MoveDelta(const TVektor& d) override;
    int Compare(const TK_Element* other) const override;
    void Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const override;
    int SideOf(const TVektor& p) const override;
    int Contains(const TVektor& p, bool reversed) const override;
    Extended TangentAngle(const TVektor& p) const override;
    void MoveEnd(const TVektor& p, bool atStart) override;
    void Offset(Extended distance) override;
    void WriteTo(TMachine& machine) override;

    virtual void SetCenter(const TVektor& c) { Centre = c; }
    virtual void SetRadius(Extended r) { Radius = r; }
    virtual void SetSweep(Extended s) { Sweep = s; }
    // The full turns beyond the first pass that a helix of this sweep makes.
    int32_t FullTurns() const;

    TVektor Centre;
    Extended Radius = 0;
    Extended Sweep = 0;
    int32_t ArcDir = 0;

protected:
    void MeasurePart(const TVektor& ref, const TVektor& s, const TVektor& e, Extended sweep, TVektor& mn,
                     Extended& area, Extended& turn, TVektor& mx) const;
    void WriteArc(TMachine& machine, Extended cAngle);
};

// A full circle: an arc of 2 pi that starts and ends at one point.
class TK_Kreis : public TK_Bogen {
    KV_REFNODE_CLASS(TK_Kreis)
public:
    TK_Kreis();
    TK_Kreis(int32_t face, const TVektor& centre, const TVektor& start, Extended depth, int32_t feedCode,
             int32_t option);
    void Measure(const TVektor& ref, TVektor& mn, Extended& area, Extended& turn, TVektor& mx) const override;
    int SideOf(const TVektor& p) const override;
    void WriteTo(TMachine& machine) override;
};

// Element kind of a contour element, 0 for other nodes.
int ElementKindOf(const TRefNode* node);

// The C angle that lines, arcs and contours take on a side face (0 elsewhere).
Extended SideFaceCAngle(int face);

}  // namespace kv
