// Errors of the script engine: a kind, the message and the 1-based position
// in the source the engine was given (line 0 when unknown).
#pragma once

#include <exception>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

enum class ScriptErrorKind { Syntax, Runtime, Native, Limit, Denied };

class EScriptError : public Exception {
public:
    EScriptError(ScriptErrorKind kind, std::string message, int line = 0, int col = 0)
        : Exception(std::move(message)), kind_(kind), line_(line), col_(col) {}
    ScriptErrorKind Kind() const { return kind_; }
    int Line() const { return line_; }
    int Column() const { return col_; }
    void SetPosition(int line, int col) { line_ = line; col_ = col; }
    // The plain message without position.
    const std::string& Text() const { return Message(); }
    // "line L, column C: message" as the editor shows it.
    std::string Describe() const;
    // A native exception that ended the script, for callers that rethrow it.
    std::exception_ptr Native() const { return native_; }
    void SetNative(std::exception_ptr p) { native_ = std::move(p); }

private:
    ScriptErrorKind kind_;
    int line_, col_;
    std::exception_ptr native_;
};

[[noreturn]] void ScriptRaise(const std::string& message);  // Runtime kind, no position
[[noreturn]] void ScriptRaiseCast();                          // "Ungültige Variant-Typumwandlung"

}  // namespace kv
