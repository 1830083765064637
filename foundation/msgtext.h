// Message texts of the language file with a built-in text for a file that
// lacks the key (an older or a missing language file).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "foundation/sysutils.h"

namespace kv {

// The key's text, or the built-in text when the language file has none.
std::string GetStringOr(std::string_view key, std::string_view builtIn);
// The key's text with its arguments; the built-in text when the file has no
// such key or its text does not take the arguments.
std::string FormatStringOr(std::string_view key, std::string_view builtIn, std::initializer_list<FormatArg> args);

// The message of a file too large for its reader ("file_%s_too_large_%s").
std::string FileTooLargeText(const std::string& path, int64_t size);
// The message of a file that is empty where its reader needs content ("file_%s_empty").
std::string FileEmptyText(const std::string& path);
// Whether a text file's bytes hold nothing to read: only line ends, blanks,
// tabs and other bytes up to 0x20 (the old end-of-file mark 0x1A among them),
// after a byte order mark. Such a file is empty for every text reader.
bool HoldsNoText(std::string_view bytes);
// Reads the text file a user chose into `bytes`; the message that names it and
// says why it is no text file to read, empty when it is one: missing, a
// folder, not readable, above maxBytes, empty, or holding a control byte.
std::string ReadTextFileFault(const std::string& path, std::string& bytes, int64_t maxBytes);

}  // namespace kv
