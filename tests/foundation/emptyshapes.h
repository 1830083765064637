// The shapes of a text file with nothing in it, for the tests of every reader
// that must refuse such a file as empty rather than read it as no content.
#pragma once

#include <string>

namespace kv::test {

struct EmptyShape {
    const char* what;
    std::string bytes;
};

inline const EmptyShape kEmptyShapes[] = {
    {"no bytes", ""},
    {"blank lines", "\r\n\r\n\r\n"},
    {"blanks and tabs", "   \t \r\n\t\r\n  "},
    {"CR only", "\r\r\r"},
    {"LF only", "\n\n"},
    {"a byte order mark", "\xEF\xBB\xBF\r\n"},
    {"a UTF-16 byte order mark and blank lines", std::string("\xFF\xFE\r\0\n\0 \0", 8)},
    {"an end-of-file mark after blank lines", "\r\n\r\n\x1A"},
    {"the end-of-file mark alone", "\x1A"},
};

}  // namespace kv::test
