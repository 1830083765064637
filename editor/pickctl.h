// The editor's side of interactive construction, without a window: it runs one
// construction tool, hands it clicks, pick modes, steps back and mouse moves,
// and paints its preview into whatever view the editor's overlay offers.
// The editor window forwards its mouse and keys here and supplies the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "foundation/graphics.h"
#include "foundation/tracked.h"

namespace kv {

class Exception;
class TConstructor;
class TRealWorld;
class TSelkDoc;

// The current-values windows a tool can use (none for the trimming tools).
enum class TAktuellKind { None, Aktuell, Start, Abstand, Radius, KonEl, Bohrung };

// The letters of the pick modes 1..12 by position.
inline constexpr const char* PickModeLetters = "DECXMYRATLPN";
// The pick mode of a typed letter (either case), 0 when it names none.
int32_t PickModeOfLetter(char32_t key);
// The screen cursor the drawing shows for a pick mode: 2, 3, 4, 5, 9 and 10
// (taken modulo 10000) their own cursor ids, 1 the cross (crCross, -3), every
// other mode the default cursor (0).
int32_t PickModeCursor(int32_t mode);

// What the editor window supplies. Every hook may stay empty.
struct TPickHost {
    // The pick mode changed (0 when no tool runs): set the drawing's cursor
    // from PickModeCursor.
    std::function<void(int32_t mode)> ModeChanged;
    // The construction prompt (LbConstruct, visible only with a text).
    std::function<void(const std::string& text)> Prompt;
    // The preview changed: repaint the overlay (it calls PaintFeedback).
    std::function<void()> FeedbackChanged;
    // Interaction state: 1 while a tool runs, 0 after it ended.
    std::function<void(int32_t state)> StateChanged;
    // The tool started by the button with this tag ended: release the button.
    std::function<void(int32_t tag)> ReleaseToolButton;
    // Show the current-values window at the top right of the drawing area and
    // give the focus back to the drawing; or hide it.
    std::function<void(TAktuellKind kind)> ShowAktuell;
    std::function<void(TAktuellKind kind)> HideAktuell;
    // Modal coordinate entry: kind 0 absolute, 1 relative, 2 polar; OK puts
    // the typed X and Y into the point (the coordinate windows of
    // editor/fcoordbase.h do this; the tests inject their own answers).
    std::function<bool(int32_t kind, TVektor& point)> CoordinateDialog;
    // A geometric impossibility (no intersection, no tangent): a plain message.
    std::function<void(const std::string& text)> ShowMessage;
    // Any other error of a construction step.
    std::function<void(const Exception& error)> ShowError;
};

class TPickController {
public:
    explicit TPickController(TPickHost host = {});
    ~TPickController();
    TPickController(const TPickController&) = delete;
    TPickController& operator=(const TPickController&) = delete;

    TPickHost& Host() { return host_; }
    // The document the tools work on (none ends a running tool).
    void SetDocument(TSelkDoc* doc);
    TSelkDoc* Document() const { return doc_; }

    // The tool of a construction button (tags 1-5, 8-14); the button of the
    // running tool ends it instead. False when the tag makes no tool.
    bool StartTool(int32_t tag);
    // Ends the running tool, or replaces it (none just ends it). A tool ended
    // while one of its own calls runs is freed when that call has returned.
    void SetConstructor(std::unique_ptr<TConstructor> tool);
    TConstructor* Constructor() const { return tool_.get(); }
    bool Running() const { return tool_ != nullptr; }
    int32_t ToolTag() const;

    // A left click on the drawing at a pixel (Ctrl held: ortho). False without
    // a tool or a view.
    bool PickAt(const TPoint& pixel, bool ortho);
    // The same with a world point (tests, typed points).
    bool PickWorld(const TVektor& point, bool ortho);
    // Esc or the right button: one step back, at step 0 the tool ends.
    bool StepBack();
    // A mode button or a typed letter; false without a tool or for mode 0.
    bool SetPickMode(int32_t mode);
    // A key of the drawing: Esc steps back, a letter of PickModeLetters sets
    // its mode. A key typed into one of the editor's own entry fields is never
    // a pick mode. True when the construction took the key.
    bool KeyPress(char32_t key, bool typedIntoEntryField);
    // The mouse moved over the drawing: the preview follows (Ctrl: ortho).
    void MouseMove(const TPoint& pixel, bool ortho);
    void MouseMoveWorld(const TVektor& point, bool ortho);
    // Paints the running tool's preview for the last mouse point, in a black
    // solid pen of width 1, into the view's current canvas.
    void PaintFeedback(TRealWorld& view);

    // The current point: where relative and polar picks are measured from; it
    // passes from one tool to the next.
    TVektor CurrentPoint() const;
    void SetCurrentPoint(const TVektor& p);
    // The running tool's pick mode (0 without a tool) and prompt.
    int32_t PickMode() const;
    const std::string& Prompt() const { return prompt_; }
    const TVektor& LastMouseWorld() const { return mouse_; }

private:
    class TCallGuard;
    friend class TCallGuard;
    void Report(const Exception& e);
    void WireTool();
    void ToolDone();
    TRealWorld* View() const;
    void Feedback();
    void Flush();

    TPickHost host_;
    TWatched<TSelkDoc> doc_;
    std::unique_ptr<TConstructor> tool_;
    std::vector<std::unique_ptr<TConstructor>> ended_;  // freed after the outermost call
    int32_t depth_ = 0;
    TVektor current_;
    TVektor mouse_;
    bool haveMouse_ = false;
    std::string prompt_;
};

}  // namespace kv
