// Contour elements and contours: chaining, measuring, trimming and offsetting
// of lines and arcs in a face's plane.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/graphics.h"
#include "foundation/matrices.h"
#include "foundation/reflists.h"

namespace kv {

class TRealWorld;
class TKontur;
class TBogen;

// Tolerance of an element that is in no contour.
constexpr Extended kFreeElementEps = 1e-8L;
// Tolerance of a new contour: two points within it (in X and Y) meet.
constexpr Extended kKonturEps = 0.01L;

// One piece of a contour: a point, line, arc, full circle or polyline with its
// drawing and machining attributes. Arcs compute in the plane of their Side.
class TElement : public TRefNode {
    KV_REFNODE_CLASS(TElement)
public:
    TElement();
    TElement(TColor color, uint8_t penStyle);  // Init
    ~TElement() override = default;

    // --- fields ---
    TColor Color = clNone;  // clNone keeps the view's pen colour
    uint8_t PenStyle = 0;   // TPenStyle
    TColor SavedPenColor = clBlack;
    uint8_t SavedPenStyle = 0;
    TMatrix4 Matrix = IdentityMatrix4;  // applied when an arc on side 0 is drawn
    int32_t Side = 0;
    // The element of the un-offset contour this one was made from, or the negated
    // window edge (-1..-4) of a line inserted by clipping; 0 for none.
    intptr_t Tag = 0;
    TVektor P0, P1, OrgP0, OrgP1;
    Extended Laenge = 0;
    int32_t Feed = 0;  // negative: rapid traverse
    Extended Width = 0;
    Extended RotationC = 0;
    int32_t Korrektur = 0;  // 0 none, 1 left, 2 right, negative: continues
    int32_t LineNumber = 0;  // NC line the simulator made the element from; not stored

    // --- non-virtual ---
    Extended Eps() const;
    TElement* Next() const { return static_cast<TElement*>(TRefNode::Next()); }
    TElement* Prev() const { return static_cast<TElement*>(TRefNode::Prev()); }
    TKontur* Kontur() const;
    Extended Laenge3() const { return GetLaenge(); }
    int SchnittReal(TElement* other, TVektor& x1, TVektor& x2, bool swapped);
    int SchnittValid(TElement* other, TVektor& x1, TVektor& x2, bool swapped);
    void SetMatrix(const TMatrix4& m) { Matrix = m; }
    TElement* TagElement() const { return Tag > 0 ? reinterpret_cast<TElement*>(Tag) : nullptr; }
    void SetTagElement(TElement* e) { Tag = reinterpret_cast<intptr_t>(e); }

    // --- virtual ---
    void AssignTo(TPersistent* dest) override;
    void Load(TStream& s) override;
    void Store(TStream& s) override;
    void Reverse() override;
    virtual void SaveOrg();
    virtual Extended GetLaenge() const;
    virtual void SetP0(const TVektor& p);
    virtual void SetP1(const TVektor& p);
    virtual void SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid);
    virtual void SetDrawParams(TRealWorld& world);
    virtual void RestoreDrawParams(TRealWorld& world);
    virtual void Draw(TRealWorld& world);
    virtual void Vermass(TRealWorld& world);
    virtual void GetMinMax(TVektor& min, TVektor& max) const;
    virtual Extended GetFlaeche() const;
    virtual Extended GetAngleRef(const TVektor& p) const;
    virtual bool IsPointOn(const TVektor& p) const;
    virtual bool ChangesXY() const;
    virtual bool ChangesZ() const;
    virtual bool ChangesC() const;
    virtual void MoveDelta(const TVektor& d);
    virtual void Rotate(const TVektor& centre, Extended angle);
    virtual bool Parallele(Extended d);
    virtual int GetSide(const TVektor& p) const;
    virtual int Analyse(const TVektor& x, bool fromEnd) const;
    virtual void AdjustToStart(const TVektor& p);
    virtual void AdjustToEnd(const TVektor& p);
    virtual void CutTo(const TVektor& p, bool keepEnd);
    virtual void SetAktPos(const TVektor& p) {}
    virtual Extended GetTangente(const TVektor& p) const;
    virtual Extended GetDistance(const TVektor& p) const;
    virtual TVektor GetPartPoint(Extended t) const;

protected:
    // Pen width and draw parameters around a drawing action; restores on failure too.
    template <class F>
    void DrawWith(TRealWorld& world, F&& draw);
};

class TPunkt : public TElement {
    KV_REFNODE_CLASS(TPunkt)
public:
    TPunkt() = default;
    TPunkt(const TVektor& p, TColor color, uint8_t penStyle);
};

class TGerade : public TElement {
    KV_REFNODE_CLASS(TGerade)
public:
    TGerade() = default;
    TGerade(const TVektor& p0, const TVektor& p1, TColor color, uint8_t penStyle);

    void SetP0(const TVektor& p) override;
    void SetP1(const TVektor& p) override;
    void SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) override;
    void Draw(TRealWorld& world) override;
    void Vermass(TRealWorld& world) override;
    Extended GetFlaeche() const override;
    Extended GetAngleRef(const TVektor& p) const override;
    bool IsPointOn(const TVektor& p) const override;
    bool Parallele(Extended d) override;
    int GetSide(const TVektor& p) const override;
    int Analyse(const TVektor& x, bool fromEnd) const override;
    void CutTo(const TVektor& p, bool keepEnd) override;
    Extended GetTangente(const TVektor& p) const override;
    Extended GetDistance(const TVektor& p) const override;
    TVektor GetPartPoint(Extended t) const override;
};

class TBogen : public TElement {
    KV_REFNODE_CLASS(TBogen)
public:
    TBogen() = default;
    // Init: centre, start point, signed sweep (positive counter-clockwise).
    TBogen(const TVektor& centre, const TVektor& start, Extended sweep, TColor color, uint8_t penStyle);
    // InitMPP: centre, start, end and turning sense.
    static TBogen* InitMPP(TVektor centre, TVektor start, const TVektor& end, bool clockwise, TColor color,
                           uint8_t penStyle);

    TVektor PM;
    Extended Radius = 0;
    Extended Phi0 = 0, Phi1 = 0, Phi = 0;
    uint8_t Clock = 0;

    void SetPM(const TVektor& m);

    void AssignTo(TPersistent* dest) override;
    void Load(TStream& s) override;
    void Store(TStream& s) override;
    void Reverse() override;
    Extended GetLaenge() const override;
    void SetP0(const TVektor& p) override;
    void SetP1(const TVektor& p) override;
    void SchnittPrim(TElement* other, TVektor& x1, TVektor& x2, bool swapped, int& nReal, int& nValid) override;
    void Draw(TRealWorld& world) override;
    void Vermass(TRealWorld& world) override;
    void GetMinMax(TVektor& min, TVektor& max) const override;
    Extended GetFlaeche() const override;
    Extended GetAngleRef(const TVektor& p) const override;
    bool IsPointOn(const TVektor& p) const override;
    bool ChangesXY() const override;
    void MoveDelta(const TVektor& d) override;
    void Rotate(const TVektor& centre, Extended angle) override;
    bool Parallele(Extended d) override;
    int GetSide(const TVektor& p) const override;
    int Analyse(const TVektor& x, bool fromEnd) const override;
    void AdjustToStart(const TVektor& p) override;
    void AdjustToEnd(const TVektor& p) override;
    void CutTo(const TVektor& p, bool keepEnd) override;
    Extended GetTangente(const TVektor& p) const override;
    Extended GetDistance(const TVektor& p) const override;
    TVektor GetPartPoint(Extended t) const override;
    virtual void SetRadius(Extended r);
    virtual void SetPhi0(Extended a);
    virtual void SetPhi(Extended s);
    virtual void SetClock(uint8_t c);
    // A new free arc about this arc's centre from p with sweep s; the caller owns it.
    virtual TBogen* MakeTeilBogen(const TVektor& p, Extended s) const;

protected:
    // The face frame: sides other than 0 are turned into the XY plane.
    TVektor ToFace(const TVektor& v) const { return Side == 0 ? v : TurnVektor(GetTurnAxis(Side), v); }
    TVektor FromFace(const TVektor& v) const { return Side == 0 ? v : TurnVektor(-GetTurnAxis(Side), v); }
};

class TKreis : public TBogen {
    KV_REFNODE_CLASS(TKreis)
public:
    TKreis();
    TKreis(const TVektor& centre, const TVektor& pointOn, TColor color, uint8_t penStyle);  // Init
    static TKreis* InitRadius(const TVektor& centre, Extended radius, TColor color, uint8_t penStyle);

    void Draw(TRealWorld& world) override;
    void GetMinMax(TVektor& min, TVektor& max) const override;
    Extended GetFlaeche() const override;
    Extended GetAngleRef(const TVektor& p) const override;
    int GetSide(const TVektor& p) const override;
    Extended GetDistance(const TVektor& p) const override;
};

class TPolyline : public TElement {
    KV_REFNODE_CLASS(TPolyline)
public:
    TPolyline();
    TPolyline(std::span<const TVektor> points, TColor color, uint8_t penStyle);  // Init
    TPolyline(const TVektorArray& points, TColor color, uint8_t penStyle);       // InitArray

    std::unique_ptr<TVektorArray> Points;

    TVektor GetPunkt(int i) const { return Points->GetPunkt(i); }
    void SetPunkt(int i, const TVektor& p) { Points->SetPunkt(i, p); }
    int MaxIndex() const { return Points->Count() - 1; }

    void AssignTo(TPersistent* dest) override;
    void Load(TStream& s) override;
    void SetP0(const TVektor& p) override;
    void SetP1(const TVektor& p) override;
    void Draw(TRealWorld& world) override;
    void Vermass(TRealWorld& world) override {}
    Extended GetFlaeche() const override;
    Extended GetAngleRef(const TVektor& p) const override;
    bool IsPointOn(const TVektor& p) const override;
    void MoveDelta(const TVektor& d) override;
    void Rotate(const TVektor& centre, Extended angle) override;
    Extended GetDistance(const TVektor& p) const override;
    TVektor GetPartPoint(Extended t) const override;

private:
    void TakePoints();
};

// The element classes a contour stream may name.
TRefNodeRegistry& KonturElementClasses();
// Start-up: registers the element classes with the contour's and the plain list's allow-lists.
void RegisterKonturenClasses();

// An ordered list of contour elements with the tolerance that decides when two
// points meet, its chaining state and derived box, length and area.
class TKontur : public TRefList {
    KV_PERSISTENT_CLASS(TKontur)
public:
    TKontur() = default;
    ~TKontur() override = default;
    bool Accepts(const TRefNode* node) const override { return dynamic_cast<const TElement*>(node) != nullptr; }

    int32_t Side = 0;
    uint8_t Mode = 0;
    bool UseBogen = false;
    Extended Eps = kKonturEps;
    bool Sortiert = false;
    bool NoClosed = false;
    bool NoSort = false;
    bool Closed = false;
    bool Clockwise = false;
    TVektor Ref;
    Extended Rot = 0;  // write through SetRot
    TVektor PStart, PEnd;
    TVektor Min, Max;
    Extended Flaeche = 0;
    Extended Laenge = 0;
    Extended Offset = 0;

    TRefList* CreateNew() const override { return new TKontur; }
    const TRefNodeRegistry& NodeClasses() const override { return KonturElementClasses(); }
    void AssignTo(TPersistent* dest) override;
    void Load(TStream& s) override;
    void Store(TStream& s) override;
    void Clear() override;
    void Reverse() override;

    TElement* Head() const { return static_cast<TElement*>(TRefList::Head()); }
    TElement* Tail() const { return static_cast<TElement*>(TRefList::Tail()); }

    void AddElement(TElement* e);
    void InsertAtStart(TElement* e);
    void InsertAtEnd(TElement* e);
    virtual void AppendKontur(TKontur* k);
    bool Match(const TVektor& a, const TVektor& b) const { return EqualP(0, a, b, Eps); }
    void Sortiere();
    void GetTopology();
    void GetMinMax();
    void GetFlaeche();
    void SetRot(Extended a);
    virtual void Draw(TRealWorld& world);
    virtual void Vermass(TRealWorld& world);
    // Each element's P0 in order; the element count, 0 when empty, or
    // -(room) when the array is too short (the points that fit are written).
    virtual int GetPolygon(std::span<TVektor> points);
    virtual void MoveDelta(const TVektor& d);
    virtual void Rotate(const TVektor& centre, Extended angle);
    Extended GetDistance(const TVektor& p) const;
    int GetPointRef(const TVektor& p);  // 1 inside, -1 outside, 0 on it or not closed
    TElement* PickElement(const TVektor& p);
    int SetStartPoint(const TVektor& p);  // 0, or -2 empty, -3 unsorted, -4 open, -5 not found
    void ClearZeroLength();

    // Offsetting, correction and clipping (konturoffset.cpp).
    // Joins the neighbours A and B at their crossing or with a corner arc; may
    // delete either or insert an arc, and advances A and B.
    void Trimm(TElement*& A, TElement*& B);
    void PairCheck();  // removes the loops an offset leaves
    void Parallele(Extended D, bool Check);
    // Offsets element i by Factor * Dist[i mod min(N, Dist.size())]: outwards on
    // a closed contour, to the left on an open one; nothing for N < 1 or no distances.
    void ParalleleArr(int N, std::span<const Extended> Dist, Extended Factor, bool Check);
    // Tool-radius correction by each element's Korrektur: element by element, or per run.
    void KorrekturPrim(Extended D);
    void Korrektur(Extended D);
    // Clips to the window (P0 the minimum corner); true when elements remain.
    bool ClipToWindow(const TFRect& R);
};

}  // namespace kv
