// What the drawing area hands to a running construction tool: clicks, the
// right button's step back, pick-mode letters and Esc, and the preview it draws
// over the document. The picking and construction tools implement it.
#pragma once

#include <cstdint>

#include "foundation/geobase.h"
#include "foundation/graphics.h"

namespace kv {

class TRealWorld;

class IDrawTool {
public:
    virtual ~IDrawTool() = default;
    // A left click at the pixel point (its world point beside it).
    virtual void Click(const TPoint& pixel, const TVektor& world) = 0;
    // The right button or Esc: one step back (at the first step the tool ends).
    virtual void StepBack() = 0;
    // A pick mode from a typed letter (1-based position in "DECXMYRATLPN");
    // true when the tool took it.
    virtual bool PassMode(int32_t mode) = 0;
    // The mouse moved over the drawing (ortho: Ctrl held).
    virtual void MouseMove(const TPoint& pixel, const TVektor& world, bool ortho) {}
    // Draws the preview for the mouse's world point (ortho: Ctrl held).
    virtual void DrawPreview(TRealWorld& view, const TVektor& world, bool ortho) = 0;
    // The pick mode the cursor shows (0: default).
    virtual int32_t PickMode() const = 0;
};

}  // namespace kv
