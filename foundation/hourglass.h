// The busy cursor for a scope: the program's one busy cursor (BeginHourGlass),
// nested, and on the main thread only.
#pragma once

#include "foundation/globutil.h"

namespace kv {

class THourGlass {
public:
    explicit THourGlass(bool busy = false) { BeginHourGlass(busy); }
    ~THourGlass() { EndHourGlass(); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace kv
