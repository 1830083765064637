#include "tests/app/xstation.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <poll.h>
#include <xcb/xcb.h>

#include "foundation/steadyms.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

QStringList ToArgs(const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    return list;
}

// Runs a tool to its end: what it printed into out; false when it failed.
bool RunTool(const QProcessEnvironment& env, const QString& tool, const QStringList& args, std::string& out) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(kPatienceMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    out = p.readAllStandardOutput().trimmed().toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The letters of the station's languages beyond ASCII, each lower case with
// its capital.
constexpr char32_t kLetters[][2] = {
    // Czech
    {U'\u00E1', U'\u00C1'}, {U'\u010D', U'\u010C'}, {U'\u010F', U'\u010E'}, {U'\u00E9', U'\u00C9'},
    {U'\u011B', U'\u011A'}, {U'\u00ED', U'\u00CD'}, {U'\u0148', U'\u0147'}, {U'\u00F3', U'\u00D3'},
    {U'\u0159', U'\u0158'}, {U'\u0161', U'\u0160'}, {U'\u0165', U'\u0164'}, {U'\u00FA', U'\u00DA'},
    {U'\u016F', U'\u016E'}, {U'\u00FD', U'\u00DD'}, {U'\u017E', U'\u017D'},
    // German
    {U'\u00E4', U'\u00C4'}, {U'\u00F6', U'\u00D6'}, {U'\u00FC', U'\u00DC'}, {U'\u00DF', U'\u00DF'},
    // Russian: \u0451 and the alphabet's 32 letters in their code order
    {U'\u0451', U'\u0401'}};
constexpr char32_t kCyrillicFirst = U'\u0430', kCyrillicCount = 32, kCyrillicCapitalOffset = 0x20;

xcb_keysym_t KeysymOf(char32_t c) { return c < 0x100 ? c : 0x1000000 | c; }

// Binds the letters to keys of the display's keymap, taking the keys of
// multimedia functions (no test presses those). Without this xdotool types a
// letter the keymap lacks by binding it to a spare key just for the keystroke
// and unbinding it at once, and a toolkit that reads the keymap only when told
// it changed may look the key up after it was unbound: the letter is lost.
// The program and the window manager must start after this, so that they
// read the keymap with them.
// It also turns the server's key repeat off: xdotool releases a key a moment
// after pressing it, and a busy machine may hold it between the two longer
// than the repeat's delay, so that the letter came twice.
bool PrepareKeyboard(const std::string& display, std::string& reason) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        reason = "no connection to " + display + " to bind the letters";
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - first + 1;
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    std::vector<xcb_keycode_t> keys;
    if (map) {
        const int per = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k) {
            bool multimedia = false, other = false;
            for (int i = 0; i < per; ++i) {
                const xcb_keysym_t s = syms[k * per + i];
                if ((s & 0xFFFFFF00u) == 0x1008FF00u) multimedia = true;
                else if (s) other = true;
            }
            if (multimedia && !other) keys.push_back(static_cast<xcb_keycode_t>(first + k));
        }
        std::free(map);
    }
    std::vector<std::array<xcb_keysym_t, 2>> pairs;
    for (const auto& l : kLetters) pairs.push_back({KeysymOf(l[0]), KeysymOf(l[1])});
    for (char32_t l = kCyrillicFirst; l < kCyrillicFirst + kCyrillicCount; ++l)
        pairs.push_back({KeysymOf(l), KeysymOf(l - kCyrillicCapitalOffset)});
    bool bound = keys.size() >= pairs.size();
    for (size_t i = 0; bound && i < pairs.size(); ++i) {
        const xcb_void_cookie_t done = xcb_change_keyboard_mapping_checked(c, 1, keys[i], 2, pairs[i].data());
        if (xcb_generic_error_t* e = xcb_request_check(c, done)) {
            std::free(e);
            bound = false;
        }
    }
    const uint32_t off = XCB_AUTO_REPEAT_MODE_OFF;
    const xcb_void_cookie_t repeat = xcb_change_keyboard_control_checked(c, XCB_KB_AUTO_REPEAT_MODE, &off);
    xcb_generic_error_t* repeatError = xcb_request_check(c, repeat);
    xcb_disconnect(c);
    if (!bound) reason = "the keymap of " + display + " has no room for the letters";
    if (repeatError) {
        std::free(repeatError);
        if (bound) reason = "the key repeat of " + display + " stays on";
        bound = false;
    }
    return bound;
}

std::vector<const TXDisplay*>& RunningDisplays() {
    static std::vector<const TXDisplay*> running;
    return running;
}

}  // namespace

std::vector<const TXDisplay*> TXDisplay::Running() { return RunningDisplays(); }

bool TXDisplay::Start(std::string& reason, int width, int height) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            reason = std::string(tool) + " is not installed (tools/install-deps.sh installs it)";
            return false;
        }
    xvfb_ = new QProcess;
    // -displayfd: the server takes a free display and prints its number
    xvfb_->start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                          QString("%1x%2x24").arg(width).arg(height)});
    if (!xvfb_->waitForStarted(kPatienceMs)) {
        reason = "Xvfb does not start";
        Stop();
        return false;
    }
    std::string number;
    PumpUntil([&] {
        number += xvfb_->readAllStandardOutput().toStdString();
        return number.find('\n') != std::string::npos || xvfb_->state() != QProcess::Running;
    });
    if (number.find('\n') == std::string::npos) {
        reason = "Xvfb names no display: " + xvfb_->readAllStandardError().toStdString();
        Stop();
        return false;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    // before the window manager: it takes each change of the keymap in turn,
    // regrabbing its keys (tens of milliseconds each), and a window mapped
    // meanwhile waits; under load that was a minute
    if (!PrepareKeyboard(name_, reason)) {
        Stop();
        return false;
    }
    wm_ = new QProcess;
    wm_->setProcessEnvironment(Environment());
    wm_->start("openbox", {"--sm-disable"});
    wm_->waitForStarted(kPatienceMs);
    // the window manager is there once it has announced itself on the root
    // window and named its theme: openbox announces itself before it loads the
    // theme, and a window mapped in between waits on that load
    const bool managed = PumpUntil([&] {
        std::string out;
        RunTool(Environment(), "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK", "_OB_THEME"}, out);
        return (out.find("window id") != std::string::npos && out.find("_OB_THEME(") != std::string::npos) ||
               wm_->state() != QProcess::Running;
    });
    if (!managed || wm_->state() != QProcess::Running) {
        reason = "openbox does not manage the display " + name_ + ": " + wm_->readAllStandardError().toStdString();
        Stop();
        return false;
    }
    RunningDisplays().push_back(this);
    return true;
}

void TXDisplay::Stop() {
    auto& running = RunningDisplays();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    for (QProcess** p : {&wm_, &xvfb_}) {
        if (!*p) continue;
        if ((*p)->state() != QProcess::NotRunning) {
            (*p)->terminate();
            if (!(*p)->waitForFinished(kPatienceMs)) {
                (*p)->kill();
                (*p)->waitForFinished();
            }
        }
        delete *p;
        *p = nullptr;
    }
    name_.clear();
}

long long TXDisplay::WindowManagerPid() const {
    return wm_ && wm_->state() == QProcess::Running ? wm_->processId() : 0;
}

QProcessEnvironment TXDisplay::Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(name_));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

std::string TXDisplay::Xdo(const std::vector<std::string>& args, bool* ok) const {
    std::string out;
    const bool done = RunTool(Environment(), "xdotool", ToArgs(args), out);
    if (ok) *ok = done;
    return out;
}

namespace {

std::vector<TXDisplay::TWindow> WindowList(const std::string& out) {
    std::vector<TXDisplay::TWindow> found;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        if (end > pos) found.push_back(std::stoul(out.substr(pos, end - pos)));
        pos = end + 1;
    }
    return found;
}

}  // namespace

std::vector<TXDisplay::TWindow> TXDisplay::Windows(const std::string& pattern) const {
    return WindowList(Xdo({"search", "--onlyvisible", "--name", pattern}));
}

std::vector<TXDisplay::TWindow> TXDisplay::WindowsOf(long long pid) const {
    return WindowList(Xdo({"search", "--onlyvisible", "--pid", std::to_string(pid)}));
}

std::string TXDisplay::WhatIsThere() const {
    std::string said = std::string("window manager ") +
                       (wm_ && wm_->state() == QProcess::Running ? "running" : "not running") + "\n";
    if (wm_) {
        said += "its error output: " + wm_->readAllStandardError().toStdString() + "\n";
        // whether it is waiting or busy, and how much time it has had
        std::string ps;
        RunTool(Environment(), "ps", {"-o", "pid,stat,wchan:32,time,etime", "-p", QString::number(wm_->processId())}, ps);
        said += ps + "\n";
    }
    std::string clients;
    RunTool(Environment(), "xprop", {"-root", "_NET_CLIENT_LIST"}, clients);
    said += "managed: " + clients + "\n";
    std::string tree;
    RunTool(Environment(), "xwininfo", {"-root", "-tree"}, tree);
    said += tree;
    for (TWindow w : WindowList(Xdo({"search", "--name", "."}))) {
        std::string info;
        RunTool(Environment(), "xwininfo", {"-id", QString::number(w)}, info);
        const size_t at = info.find("Map State:");
        // whether the window ever asked to be managed, and what the manager made of it
        std::string state;
        RunTool(Environment(), "xprop", {"-id", QString::number(w), "WM_STATE", "_NET_WM_STATE", "WM_HINTS"}, state);
        said += std::to_string(w) + " \"" + Title(w) + "\" " +
                (at == std::string::npos ? std::string("?") : info.substr(at, info.find('\n', at) - at)) + "\n" +
                state;
    }
    return said;
}

TXDisplay::TWindow TXDisplay::WaitForWindow(const std::string& pattern, int ms) const {
    TWindow w = 0;
    PumpUntil(
        [&] {
            const auto all = Windows(pattern);
            if (!all.empty()) w = all.front();
            return w != 0;
        },
        ms);
    return w;
}

std::string TXDisplay::Title(TWindow w) const {
    return Xdo({"getwindowname", std::to_string(w)});
}

bool TXDisplay::Geometry(TWindow w, TRect& r) const {
    // xwininfo, not xdotool: under a reparenting window manager xdotool counts
    // the frame's offset twice
    std::string out;
    if (!RunTool(Environment(), "xwininfo", {"-id", QString::number(w)}, out)) return false;
    auto value = [&](const char* key) {
        const size_t at = out.find(key);
        return at == std::string::npos ? -1 : std::stoi(out.substr(at + std::strlen(key)));
    };
    r = {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
    return r.w > 0 && r.h > 0;
}

TXDisplay::TWindow TXDisplay::Active() const {
    bool ok = false;
    const std::string out = Xdo({"getactivewindow"}, &ok);
    return ok && !out.empty() ? std::stoul(out) : 0;
}

bool TXDisplay::Activate(TWindow w) const {
    bool ok = false;
    Xdo({"windowactivate", "--sync", std::to_string(w)}, &ok);
    return ok;
}

namespace {

// The window ids ("0x40000a") of an xprop answer, in their order.
std::vector<TXDisplay::TWindow> WindowIds(const std::string& out) {
    std::vector<TXDisplay::TWindow> ids;
    for (size_t at = out.find("0x"); at != std::string::npos; at = out.find("0x", at + 2))
        ids.push_back(std::stoul(out.substr(at), nullptr, 16));
    return ids;
}

}  // namespace

std::vector<TXDisplay::TWindow> TXDisplay::Stacking() const {
    std::string out;
    RunTool(Environment(), "xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}, out);
    return WindowIds(out);
}

TXDisplay::TWindow TXDisplay::TransientFor(TWindow w) const {
    std::string out;
    RunTool(Environment(), "xprop", {"-id", QString::number(w), "WM_TRANSIENT_FOR"}, out);
    const auto ids = WindowIds(out.substr(std::min(out.size(), out.find("window id"))));
    return ids.empty() ? 0 : ids.front();
}

void TXDisplay::Key(const std::string& keys) const {
    std::vector<std::string> args{"key", "--clearmodifiers"};
    size_t pos = 0;
    while (pos < keys.size()) {
        size_t end = keys.find(' ', pos);
        if (end == std::string::npos) end = keys.size();
        if (end > pos) args.push_back(keys.substr(pos, end - pos));
        pos = end + 1;
    }
    Xdo(args);
}

void TXDisplay::Type(const std::string& text) const {
    Xdo({"type", "--clearmodifiers", text});
}

void TXDisplay::Hold(const std::string& key, int ms) const {
    Xdo({"keydown", key});
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    Xdo({"keyup", key});
}

bool TXDisplay::PointerAt(int x, int y) const {
    int at[2] = {-1, -1};
    std::istringstream shell(Xdo({"getmouselocation", "--shell"}));
    for (std::string line; std::getline(shell, line);) {
        if (line.rfind("X=", 0) == 0) at[0] = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) at[1] = std::atoi(line.c_str() + 2);
    }
    return at[0] == x && at[1] == y;
}

std::vector<std::string> TXDisplay::MoveArgs(int x, int y) const {
    // xdotool's --sync waits for the pointer to move, and where it stands
    // already that wait lasts until xdotool gives up (about 15 s)
    std::vector<std::string> args{"mousemove", "--sync", std::to_string(x), std::to_string(y)};
    if (PointerAt(x, y)) args.erase(args.begin() + 1);
    return args;
}

void TXDisplay::MoveTo(int x, int y) const {
    Xdo(MoveArgs(x, y));
}

void TXDisplay::Click(int x, int y, int button) const {
    MoveTo(x, y);
    Xdo({"click", std::to_string(button)});
    WaitForWindowManager();
}

void TXDisplay::Drag(int x0, int y0, int x1, int y1) const {
    // The press lies a little beside the start: a click just made there and a
    // press on the same spot are a double click to the toolkit (it takes two
    // presses within 5 pixels for one).
    constexpr int kBesideClick = 12;
    MoveTo(x0 + kBesideClick, y0);
    // one xdotool run: press, moves in steps with a hand's pace between them
    // (the toolkit starts a drag only after the pointer moved with the button
    // down), release over the target
    std::vector<std::string> args{"mousedown", "1"};
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        args.insert(args.end(), {"sleep", "0.05", "mousemove", std::to_string(x0 + (x1 - x0) * i / kSteps),
                                 std::to_string(y0 + (y1 - y0) * i / kSteps)});
    }
    args.insert(args.end(), {"sleep", "0.2", "mouseup", "1"});
    Xdo(args);
    WaitForWindowManager();
}

namespace {

xcb_atom_t AtomOf(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

}  // namespace

bool TXDisplay::WaitForWindowManager() const {
    xcb_connection_t* c = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t request = AtomOf(c, "_NET_REQUEST_FRAME_EXTENTS"), extents = AtomOf(c, "_NET_FRAME_EXTENTS");
    // a window of our own, never mapped, that asks for the frame it would get
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = request;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    bool answered = false;
    const int64_t end = SteadyMs() + kPatienceMs;
    while (!answered && !xcb_connection_has_error(c) && SteadyMs() < end) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 50);
            continue;
        }
        if ((e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            answered = p->window == w && p->atom == extents;
        }
        std::free(e);
    }
    xcb_destroy_window(c, w);
    xcb_disconnect(c);
    return answered;
}

bool TXDisplay::Screenshot(const std::string& pngPath) const {
    std::string out;
    return RunTool(Environment(), "import", {"-window", "root", QString::fromStdString("png:" + pngPath)}, out);
}

}  // namespace kv::test
