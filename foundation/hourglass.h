// The program's one busy cursor: nested, and on the main thread only; and
// the busy cursor for a scope.
#pragma once

namespace kv {

// Nested; calls from other threads than the main thread are ignored. The wait
// cursor is shown only when a QGuiApplication exists. With busy, the arrow
// with the hour glass (work that goes on behind) instead of the wait cursor;
// the outermost call chooses the shape.
void BeginHourGlass(bool busy = false);
void EndHourGlass();
int HourGlassCount();
// Names the main thread (the start-up code calls it; otherwise the thread of the
// QCoreApplication, or the first caller of the busy cursor).
void SetMainThread();

class THourGlass {
public:
    explicit THourGlass(bool busy = false) { BeginHourGlass(busy); }
    ~THourGlass() { EndHourGlass(); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace kv
