// Tokenizer of the DelphiScript dialect. The parser uses the strict form;
// the editor's highlighter uses ScriptTokenize, which never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class TokKind : uint8_t {
    End, Ident, Keyword, Integer, Real, String, Symbol,
    Comment,  // only from ScriptTokenize
    Error,    // only from ScriptTokenize: a stray character, an open string or comment
};

struct ScriptToken {
    TokKind kind = TokKind::End;
    int start = 0, length = 0;  // byte range in the text
    int line = 1, col = 1;      // 1-based
};

// Every token and comment of the text, for syntax highlighting.
std::vector<ScriptToken> ScriptTokenize(std::string_view text);

bool ScriptIsKeyword(std::string_view lowerWord);

struct Token : ScriptToken {
    std::string text;     // identifiers, keywords and symbols: lower case; strings: the decoded value
    int64_t ival = 0;
    double rval = 0;
};

class Lexer {
public:
    explicit Lexer(std::string_view src, bool tolerant = false) : s_(src), tolerant_(tolerant) {}
    // Next token; strict mode raises EScriptError (Syntax) on bad input.
    Token Next();
    bool keepComments = false;

private:
    [[noreturn]] void Fail(const std::string& m, int line, int col);
    void Advance();
    std::string_view s_;
    size_t p_ = 0;
    int line_ = 1, col_ = 1;
    bool tolerant_;
};

}  // namespace kv
