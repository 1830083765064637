// The drawing area's behaviour without a window: the interaction state machine
// (idle, construction, drag pending, dragging), rubber-band zoom, the wheel,
// hints, the position text and the rulers' synchronisation with the view. The
// widget only forwards its events here and paints what this class says.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/geobase.h"
#include "foundation/graphics.h"
#include "foundation/tracked.h"

namespace kv {

class IDrawTool;
class TDispItem;
class TItemBase;
class TRealWorld;
class TSelkDoc;
class TZoomlerLogic;

// Shift, Alt, Ctrl and the mouse buttons of the last mouse event.
enum TShiftBit : uint32_t { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32 };
using TShiftState = uint32_t;
enum class TMouseButton { Left, Right, Middle };

// Screen cursor ids the drawing area shows (the pick-mode ids are the modes).
constexpr int32_t crDefault = 0;
constexpr int32_t crCross = -3;
constexpr int32_t crZoom = 102;

// What the controller asks of its window.
struct TDrawHooks {
    // Repaint; document: the cached document picture is stale too.
    std::function<void(bool document)> Repaint;
    std::function<void(const TPoint& pixel)> ShowPopup;
    std::function<void(const std::string& text, const TPoint& pixel)> ShowHint;  // empty text hides
    std::function<void(int32_t cursor)> SetCursor;
    std::function<void(bool down)> ZoomButton;
    std::function<void()> EditCommand;  // double click: the editor's edit command
    std::function<void(const std::string& text)> PositionText;
    std::function<void(bool on)> FullScreen;  // the window moves the area in or out
    std::function<bool()> SimPaused;
    std::function<void(bool paused)> SetSimPaused;
};

class TDrawController {
public:
    enum TState { stIdle = 0, stConstruct = 1, stDragPending = 2, stDragging = 3 };

    TDrawHooks Hooks;

    void SetDocument(TSelkDoc* doc);
    TSelkDoc* Document() const { return doc_; }
    TRealWorld* View() const;
    // The running construction (not owned); none ends state 1.
    void SetTool(IDrawTool* tool);
    IDrawTool* Tool() const { return tool_; }

    // --- events from the widget (pixels) ---
    void MouseDown(TMouseButton button, int32_t x, int32_t y, TShiftState shift);
    void MouseMove(int32_t x, int32_t y, TShiftState shift);
    void MouseUp(TMouseButton button, int32_t x, int32_t y, TShiftState shift);
    void Click();
    void DblClick();
    // Wheel delta in eighths of a degree (one notch 120).
    void Wheel(int32_t delta, bool ctrl);
    static double WheelFactor(int32_t delta, bool ctrl);

    // --- modes ---
    void SetZoomMode(bool on);
    bool ZoomMode() const { return zoomMode_; }
    void SetFullScreen(bool on);
    bool FullScreen() const { return fullScreen_; }
    void ZoomOut();   // one step back
    void ZoomAll();

    // --- feedback (the overlay over the cached document picture) ---
    void StartFeedback();
    void EndFeedback();
    bool Feedback() const { return feedback_; }
    // Draws the rubber band, the construction preview or the dragged item
    // through the view onto the canvas (the overlay; the document is not redrawn).
    void DrawFeedback(TCanvas& canvas);

    // --- queries ---
    TState State() const { return state_; }
    TItemBase* DraggedItem() const { return dragged_; }
    const TPoint& Anchor() const { return anchor_; }
    const TPoint& Current() const { return current_; }
    const TVektor& LastWorld() const { return lastWorld_; }
    TShiftState Shift() const { return shift_; }
    bool Ortho() const { return ortho_; }
    bool Busy() const { return busy_; }
    TDispItem* DispItemAt(const TVektor& world) const;
    // The position text of the current mouse point ("x : y" in the display unit).
    std::string PositionText() const;
    void UpdatePosition();
    // The hint of the item under the point: its info and the error of the primitive.
    std::string HintText(const TVektor& world) const;
    int32_t CursorForMode(int32_t pickMode) const;
    // The mode cursor for the running tool, or the default.
    void UpdateCursor();

    // --- rulers ---
    void SyncZoomlers(TZoomlerLogic& x, TZoomlerLogic& y);
    void ZoomlerXScrolling(const TZoomlerLogic& x);
    void ZoomlerYScrolling(const TZoomlerLogic& y);

private:
    void Record(int32_t x, int32_t y, TShiftState shift);
    void MoveDragged(const TPoint& p, bool drop);
    void SelectAt();
    void Repaint(bool document) const;
    void Changed() const;

    TWatched<TSelkDoc> doc_;
    IDrawTool* tool_ = nullptr;
    TState state_ = stIdle;
    TPoint anchor_, current_, lastMouse_, mouseUp_;
    TVektor lastWorld_;
    TShiftState shift_ = 0;
    bool ortho_ = false;
    bool feedback_ = false;
    bool savedPause_ = false;
    bool zoomMode_ = false, fullScreen_ = false;
    // The state before zoom mode.
    TPoint zoomAnchor_;
    bool zoomFeedback_ = false;
    TState zoomState_ = stIdle;
    int32_t zoomCursor_ = crDefault;
    int32_t cursor_ = crDefault;
    TWatched<TItemBase> dragged_;
    TVektor grab_;
    bool busy_ = false;
    bool updatingX_ = false, handlingX_ = false, updatingY_ = false, handlingY_ = false;
};

}  // namespace kv
