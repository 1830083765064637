// Polyline, cornice and ellipse items: a chain of straight segments relative to
// the item's reference point, an ogee profile of three tangent arcs between two
// points, and a quarter ellipse that the NC generator receives as arcs fitted
// within a precision.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "items/typecnt0.h"

namespace kv {

class TExpDouble;
class TVektorArray;

class TItemPolyline : public TItemKonturElement {
    KV_ITEM_CLASS(TItemPolyline)
public:
    explicit TItemPolyline(TBaseObject* parent = nullptr);
    ~TItemPolyline() override;
    static int32_t ClassItemId() { return 22; }

    // The points as offsets from the item's Ref, in millimetres.
    TVektorArray& Punkt() { return *punkt_; }
    int32_t MaxIndex() const;
    void SetMaxIndex(int32_t n);  // the array holds n + 1 points
    // The points as offsets from the transformed Ref, transformed.
    std::unique_ptr<TVektorArray> MakeTempArray();

    std::unique_ptr<TElement> GetKonturElement() override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void Swap() override { TItemKonturElement::Swap(); }  // the point order stays
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    std::unique_ptr<TVektorArray> punkt_;
};

// The point array in the stream form of the large-array container, written with
// the VCL filer's value encoding; reading checks the class name, the element
// size and the count against the binary length.
void WriteFilerVektorArray(TStream& s, const TVektorArray& a);
void ReadFilerVektorArray(TStream& s, TVektorArray& a);

// One arc of a cornice: centre, start, end, signed sweep and radius.
struct TCornicePiece {
    TVektor Centre, Start, End;
    Extended Sweep = 0, Radius = 0;
};

// What a cornice comes out as: nothing (its ends coincide), a plain line (no
// complete profile, or ratios that cancel), or its three arcs.
enum class TCorniceShape { None, Line, Arcs };

// The three tangent arcs of a cornice from a to b on the side, for the NC
// generator and the visitor alike; the arcs are only written for Arcs.
TCorniceShape CorniceArcs(int32_t side, const TVektor& a, const TVektor& b, Extended height, Extended ratio1,
                          Extended ratio2, TCornicePiece (&arcs)[3]);

class TItemCornice : public TItemKonturLine {
    KV_ITEM_CLASS(TItemCornice)
public:
    explicit TItemCornice(TBaseObject* parent = nullptr);
    ~TItemCornice() override;
    static int32_t ClassItemId() { return 18; }

    TExpDouble* Height() const { return height_; }
    TExpDouble* Ratio1() const { return ratio1_; }
    TExpDouble* Ratio2() const { return ratio2_; }
    // All three values set: three arcs; otherwise the cornice is a line.
    bool HasProfile();

    bool MakeParallel(Extended distance) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void ReadData(TStreamer& container, int32_t recordVersion) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    void DrawArc(const TDrawTarget& target, const TCornicePiece& arc, int32_t index, Extended depth);
    TExpDouble* height_;
    TExpDouble* ratio1_;
    TExpDouble* ratio2_;
};

class TItemEllipse : public TItemKonturElement {
    KV_ITEM_CLASS(TItemEllipse)
public:
    explicit TItemEllipse(TBaseObject* parent = nullptr);
    ~TItemEllipse() override;
    static int32_t ClassItemId() { return 26; }

    TPointRef* PCenter() const { return pCenter_; }
    TExpDouble* Radius1() const { return radius1_; }  // negative: the axis is flipped
    TExpDouble* Radius2() const { return radius2_; }
    TExpDouble* Drehung() const { return drehung_; }  // degrees
    TVektor Base1{1, 0, 0};
    TVektor Base2{0, 1, 0};
    bool Clock() const { return clock_; }
    void SetClock(bool flag);
    // The document variable "_SystemEllipsePrecision"; 0 (no limit) when it is
    // missing or no number.
    Extended Resolution();
    // The end of semi-axis 1 or 2 ("invalid Param" for another type), written
    // into the reference with the centre's reference kinds.
    void GetAxisEnd(int32_t type, TPointRef* ref);
    // The directions of the two semi-axes on the panel: Base1 and Base2 turned
    // by Drehung in the side's plane and, on sides 0 and 5, by the groups' turn
    // at anglePoint.
    void PlacedAxes(const TVektor& anglePoint, TVektor& u1, TVektor& u2);

    TPointRef* GetPStart() override;
    TPointRef* GetPEnd() override;
    TVektor GetKorrPunkt(Extended distance) override;
    void AcceptItemVisitor(IVisitor* visitor) override;
    void Draw(const TDrawTarget& target) override;
    void LoadFromIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIniPrim(TCustomIniFile& ini, const std::string& section) override;
    void Swap() override;
    void TurnAround(int32_t code) override;

protected:
    void InternalLoad(TStream& s) override;
    void InternalStore(TStream& s) override;

private:
    class TNcWriter;
    TPointRef* pCenter_;
    TExpDouble* radius1_;
    TExpDouble* radius2_;
    TExpDouble* drehung_;
    TPointRef* startRef_;
    TPointRef* endRef_;
    bool clock_ = false;
};

// Deepest halving of the ellipse fit: 2^16 pieces per quarter reach any
// precision a machine holds on any panel.
constexpr int kMaxEllipseSplitDepth = 16;

class IItemPolylineVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{07BE4A58-0B5C-4298-B180-07920EA056BB}";
    virtual void Visit(TItemPolyline* item) = 0;
};
class IItemCorniceVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{BAAB0F94-1A6B-4137-AA85-2E9BAD4F3CC6}";
    virtual void Visit(TItemCornice* item) = 0;
};
class IItemEllipseVisitor : public virtual IVisitor {
public:
    static constexpr const char* IID = "{542A0334-7840-4981-BA33-48EBB7A82727}";
    virtual void Visit(TItemEllipse* item) = 0;
};

// The largest distance from the ellipse (half axes a, b, first quadrant) of
// the arc about m with radius r over x1..x2 whose far end is j; infinite where
// the arc leaves the span the measure is defined on (the piece is then halved).
Extended EllipseArcDeviation(Extended a, Extended b, const TVektor& m, Extended r, const TVektor& j, Extended x1,
                             Extended x2);

// One piece of a quarter ellipse fitted with tangent arcs, in the ellipse's own
// frame (x along the longer semi-axis): an arc about Centre, or a line where no
// arc pair fits or the chord is too short for one.
struct TEllipsePiece {
    bool Arc = false;
    TVektor Centre, Start, End;
    Extended Radius = 0, Sweep = 0;  // Sweep counter-clockwise in that frame
};

// The quarter from (a, 0) to (0, b), a > b, fitted with pairs of tangent arcs,
// each pair halved while it leaves the ellipse by more than tolerance (0 or
// less: no limit, one pair) down to kMaxEllipseSplitDepth.
std::vector<TEllipsePiece> FitEllipseQuarter(Extended a, Extended b, Extended tolerance);

// Semi-axes shorter than this, and semi-axes closer than this to each other,
// make no ellipse: nothing, or a quarter circle.
inline constexpr Extended kEllipseMinAxis = 0.001L;

// The quarter of an ellipse item placed on the panel: the semi-axes sorted (a
// the longer) with their signs, whether they were exchanged for that, the
// centre after the groups' transformation and its depth below the side, and
// the local frame (x along a, y along b) mapped onto the panel. The NC records
// and the item visitor both take their pieces from here.
class TEllipseQuarter {
public:
    // anglePoint: where the groups' turn is taken (see PlacedAxes).
    TEllipseQuarter(TItemEllipse& e, const TVektor& anglePoint);

    Extended Depth() const { return depth_; }
    // +1 when a sweep counter-clockwise in the local frame turns the same way
    // on the side, -1 when a flipped axis, the exchange or a mirrored base
    // reverses it.
    Extended Sense() const { return sense_; }

    // The pieces from the end of a to the end of b, mapped onto the panel
    // (Sweep stays the local one): nothing when b is too short, one quarter
    // arc when a and b are equal within kEllipseMinAxis, else the fit within
    // the item's Resolution.
    void ForEachPiece(const std::function<void(const TEllipsePiece&)>& proc) const;

private:
    TVektor Map(const TVektor& local) const;

    TVektor centre_, u1_, u2_;
    Extended a_ = 0, b_ = 0, s1_ = 1, s2_ = 1, sense_ = 1, depth_ = 0, tolerance_ = 0;
    bool swapped_ = false;
};

// Registers the polyline (22), the cornice (18) and the ellipse (26).
void RegisterTypeCnt2Classes();

}  // namespace kv
