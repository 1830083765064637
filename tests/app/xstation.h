// The program as the operator meets it: an X display of its own (Xvfb) with a
// window manager, real keys and mouse through xdotool, and screenshots of the
// whole screen. A test that needs it fails when Xvfb, openbox or xdotool is
// missing, and does not skip: `make test` installs them (tools/install-deps.sh),
// so a missing tool is a broken machine, not a test to leave out.
#pragma once

#include <string>
#include <vector>

#include "tests/foundation/patience.h"

class QProcess;
class QProcessEnvironment;

namespace kv::test {

class TXDisplay {
public:
    TXDisplay() = default;
    ~TXDisplay() { Stop(); }
    TXDisplay(const TXDisplay&) = delete;
    TXDisplay& operator=(const TXDisplay&) = delete;

    // Starts Xvfb on a free display and openbox on it, its keymap holding the
    // letters of the station's languages (Czech, German, Russian) from before
    // openbox starts, so that Type and Key reach a program started afterwards
    // with them; false with the reason when a tool is missing or does not come up.
    bool Start(std::string& reason, int width = 1280, int height = 1024);
    void Stop();
    // ":N", empty before Start.
    const std::string& Name() const { return name_; }
    // The window manager's process id, 0 when it does not run.
    long long WindowManagerPid() const;
    // The environment that puts a program on this display.
    QProcessEnvironment Environment() const;

    // xdotool with these arguments on this display: what it printed, trimmed;
    // ok tells whether it exited with 0.
    std::string Xdo(const std::vector<std::string>& args, bool* ok = nullptr) const;

    using TWindow = unsigned long;
    // The visible windows whose title matches the pattern (a POSIX extended
    // regular expression, as xdotool takes it).
    std::vector<TWindow> Windows(const std::string& pattern) const;
    // The first visible window whose title matches, once it is there; 0 when
    // none came within ms.
    TWindow WaitForWindow(const std::string& pattern, int ms = kPatienceMs) const;
    // The visible windows of a process: its main windows, boxes, open menus.
    std::vector<TWindow> WindowsOf(long long pid) const;
    // What a failure that found no window should show: whether the window
    // manager runs, and every window of the display with its name and map state.
    std::string WhatIsThere() const;
    std::string Title(TWindow w) const;
    struct TRect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Where the window lies on the screen; false when it is gone.
    bool Geometry(TWindow w, TRect& r) const;
    // The window the window manager has made active, 0 without one.
    TWindow Active() const;
    // Raises and focuses the window, as a click on its title would.
    bool Activate(TWindow w) const;
    // The managed windows from the bottom of the stack to its top, as the
    // window manager keeps them.
    std::vector<TWindow> Stacking() const;
    // The window the window manager keeps this one above (WM_TRANSIENT_FOR), 0 for none.
    TWindow TransientFor(TWindow w) const;

    // Keys as xdotool names them, each a press and release: "ctrl+Home End 3 Return",
    // a letter by its code point: "U010D".
    void Key(const std::string& keys) const;
    void Type(const std::string& text) const;
    // The key pressed, and released ms later: a typing process that the
    // machine held between the two.
    void Hold(const std::string& key, int ms) const;
    void MoveTo(int x, int y) const;
    // A click, and the window manager's turn after it: it holds a click on a
    // window for its focus until it has seen it, while keys go on at once, so
    // keys typed after the click would otherwise come before it.
    void Click(int x, int y, int button = 1) const;
    // A drag with the left button held, moved in steps as a hand does, so the
    // toolkit sees a drag start and the move over the target.
    void Drag(int x0, int y0, int x1, int y1) const;
    // Returns once the window manager has dealt with all that came before:
    // it answers a window's request for its frame in its turn. False when it
    // did not answer within the patience.
    bool WaitForWindowManager() const;

    // The whole screen as a PNG file.
    bool Screenshot(const std::string& pngPath) const;

    // The displays started and not yet stopped, in the order they started: a
    // failed test shows what was on them.
    static std::vector<const TXDisplay*> Running();

private:
    // The pointer stands on this point of the screen.
    bool PointerAt(int x, int y) const;
    // xdotool's arguments that move the pointer to the point and wait till it is there.
    std::vector<std::string> MoveArgs(int x, int y) const;

    QProcess* xvfb_ = nullptr;
    QProcess* wm_ = nullptr;
    std::string name_;
};

}  // namespace kv::test
