// Texts of the program (UTF-8) as Qt strings.
#pragma once

#include <QString>

#include <string>

namespace kv {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace kv
