// What an outside program prints: the reference readers the tests ask.
#pragma once

#include <cstdio>
#include <string>

namespace kv::test {

// The standard output of the command (run by the shell), and whether it
// ended with 0; empty when it cannot run.
inline std::string CommandOutput(const std::string& command, bool* ok = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        if (ok) *ok = false;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (ok) *ok = rc == 0;
    return out;
}

}  // namespace kv::test
