// The construction tools: lines, arcs through three points, about a centre
// and tangent to an element end, lines tangent to two circles, grooves,
// vertical drillings, contour starts, and the trimming, filleting and
// offsetting of existing contour elements.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "editor/pickobj.h"

namespace kv {

class TDispBase;
class TDispKonturElement;
class TItemBase;
class TItemGruppe;

// Tag 1: a line over two points.
class TLinePPConstructor : public TPointConstructor {
public:
    TLinePPConstructor() : TPointConstructor(1, TAktuellKind::KonEl) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;

protected:
    TLinePPConstructor(int32_t tag, TAktuellKind panel) : TPointConstructor(tag, panel) {}
    void DrawPreview(TRealWorld& view, const TVektor& mouse) override;
    virtual void MakeItem();
};

// Tag 2: an arc through start, middle and end point.
class TArcPPPConstructor : public TPointConstructor {
public:
    TArcPPPConstructor() : TPointConstructor(2, TAktuellKind::KonEl) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;

protected:
    void DrawPreview(TRealWorld& view, const TVektor& mouse) override;
};

// Tag 3: an arc about a centre from a start point to the angle of a third
// point; the turning sense follows the way the mouse first leaves the start
// by more than a right angle and is held while the sweep stays beyond it.
class TArcMPPConstructor : public TPointConstructor {
public:
    TArcMPPConstructor() : TPointConstructor(3, TAktuellKind::KonEl) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
    void MouseMove(const TVektor& point) override;
    // The signed sweep from the start to the point (updates the sense).
    Extended SweepAngle(const TVektor& p);
    int32_t Direction = 0;  // 0 free, +1 counter-clockwise, -1 clockwise

protected:
    void DrawPreview(TRealWorld& view, const TVektor& mouse) override;
};

// Tag 4: an arc leaving the end of a picked element tangentially; with Ctrl
// its sweep snaps to multiples of 45 degrees, 0 giving a straight line.
class TArcTPPConstructor : public TConstructor {
public:
    TArcTPPConstructor();
    void SetStep(int32_t step) override;
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
    void ConstrainPoint(TVektor& point) override;
    void MouseMove(const TVektor& point) override;
    void DrawFeedback(TRealWorld& view) override;
    Extended TangentAngle = 0;  // radians

private:
    // The arc from point 1 to p; false when p lies on the tangent.
    bool ArcTo(const TVektor& p, TVektor& centre, Extended& sweep);
};

// Tag 5: a line tangent to two picked circles or arcs.
class TLineTTConstructor : public TConstructor {
public:
    TLineTTConstructor();
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
    void DrawFeedback(TRealWorld& view) override;

private:
    TVektor centre1_, centre2_;
    Extended radius1_ = 0, radius2_ = 0;
};

// Tag 8: a groove over two points, its outline previewed by the correction.
class TGroovePPConstructor : public TLinePPConstructor {
public:
    TGroovePPConstructor() : TLinePPConstructor(8, TAktuellKind::Start) {}
    std::string GetPromptText(int32_t step) override;

protected:
    void DrawPreview(TRealWorld& view, const TVektor& mouse) override;
    void MakeItem() override;
};

// Tag 9: a vertical drilling at one point.
class TVBConstructor : public TPointConstructor {
public:
    TVBConstructor() : TPointConstructor(9, TAktuellKind::Bohrung) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
};

// Tag 10: a contour start point, snapping to element ends; a loose contour
// element clicked at an end becomes the contour's first element.
class TStartPConstructor : public TPointConstructor {
public:
    TStartPConstructor() : TPointConstructor(10, TAktuellKind::Start) {}
    void Start() override;
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
};

// The display primitives the element tools work on; remembered between two
// clicks only while the primitive lives (a new display frees them all).
class TElementConstructor : public TConstructor {
public:
    TElementConstructor(int32_t tag, TAktuellKind panel);
    void DrawFeedback(TRealWorld& view) override;

protected:
    // The contour element primitive the child picked, or none.
    TDispKonturElement* PickedElement(TPickBase* child);
    // The first pick is kept as element 1 (its end point becomes point 1);
    // the second, another element, is answered.
    TDispKonturElement* SecondElement(TPickBase* child);
    // Back to step 0 after the pair was handled, done or not.
    void EndPair();
    TWatched<TDispKonturElement> element1_;
};

// Tags 11 and 12: trims one element (or both) to the intersection of two.
class TTrimConstructor : public TElementConstructor {
public:
    TTrimConstructor(int32_t tag, bool both) : TElementConstructor(tag, TAktuellKind::None), both_(both) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;

private:
    bool both_;
};

// Tag 13: rounds the corner of two elements with the window's radius.
class TFilletConstructor : public TElementConstructor {
public:
    TFilletConstructor() : TElementConstructor(13, TAktuellKind::Radius) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
};

// Tag 14: a copy of an element offset by the window's distance towards the
// clicked side.
class TParallelConstructor : public TElementConstructor {
public:
    TParallelConstructor() : TElementConstructor(14, TAktuellKind::Abstand) {}
    void ChildDone(TPickBase* child) override;
    std::string GetPromptText(int32_t step) override;
};

// A fillet between two elements in the plane, each traversed from a to b: the
// first runs into the corner (b is its rounded end), the second runs out of
// it (a is its rounded end). Arcs carry their centre and their signed sweep
// as traversed.
struct TFilletElement {
    bool arc = false;
    TVektor a, b, centre;
    Extended sweep = 0;
};
// False when no fillet of that radius exists. t1 lies on the first element,
// t2 on the second; clockwise is the turning sense of the fillet arc from t1.
bool ComputeFillet(const TFilletElement& e1, const TFilletElement& e2, Extended r, TVektor& centre, TVektor& t1,
                   TVektor& t2, bool& clockwise);

}  // namespace kv
