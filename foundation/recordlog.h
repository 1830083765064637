// Records appended to a text file a whole line at a time (the production log):
// a line is in the file whole or not at all, and each starts on a line of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kv {

struct TAppendResult {
    size_t Written = 0;  // lines now in the file, from the front of the list
    std::string Error;   // the system's words for what stopped the rest; empty when all went
};

// Appends each line (bytes as they go into the file) with CR LF, creating the
// file when missing. A write that fails half way (a full disk, a file size
// limit) is taken back to the end of the last whole line, and the lines from
// there on are not written: the caller keeps them for its next try. A file
// that ends inside a line (cut by an older program, or by hand) gets a line end
// first, so a record never continues another.
TAppendResult AppendWholeLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace kv
