/*
 * Turns script text into tokens, one per call of Lexer::Next. Next skips blanks and comments, then
 * chooses the token kind from the first character. The position moves in Advance alone, which
 * keeps line and column in step with the byte offset. In strict mode bad input ends in Fail, which
 * throws; in tolerant mode an open string or comment or a stray character becomes an Error token
 * and scanning goes on behind it. ScriptTokenize runs a tolerant lexer over a whole text and keeps
 * kinds and positions, while the parser also uses the lower-case text and decoded values.
 */
#include "platform/script/lexer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/sysutils.h"
#include "platform/script/scripterror.h"
#include "platform/script/variant.h"

namespace kv {

namespace {

// ScriptIsKeyword does a binary search here, so the words must stay in ascending order; one out of
// place could be missed or hide others. `break`, `exit` and `on` are not listed: they come out as
// identifiers and the parser tests for them by name.
const char* const kKeywords[] = {
    "and", "array", "begin", "case", "class", "const", "div", "do", "downto", "else", "end",
    "except", "finally", "for", "function", "if", "in", "is", "mod", "nil", "not", "of", "or",
    "out", "procedure", "program", "raise", "record", "repeat", "shl", "shr", "then", "to", "try",
    "type", "until", "uses", "var", "while", "with", "xor",
};

// ASCII only: a letter outside it, in UTF-8, cannot start or continue an identifier and ends up as
// an illegal character.
bool IsIdStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool ScriptIsKeyword(std::string_view w) {
    return std::binary_search(std::begin(kKeywords), std::end(kKeywords), w,
                              [](std::string_view a, std::string_view b) { return a < b; });
}

void Lexer::Fail(const std::string& m, int line, int col) {
    throw EScriptError(ScriptErrorKind::Syntax, m, line, col);
}

// Does nothing at the end of the text. Columns count bytes, so a two-byte UTF-8 character moves
// col_ by two.
void Lexer::Advance() {
    if (p_ < s_.size()) {
        if (s_[p_] == '\n') {
            ++line_;
            col_ = 1;
        } else {
            ++col_;
        }
        ++p_;
    }
}

Token Lexer::Next() {
    // A round passes blanks and at most one comment; the loop is left with p_ on the first byte of
    // a token. Bytes up to the space count as blanks, and the cast to unsigned char keeps UTF-8
    // bytes, negative where char is signed, from being taken for them.
    for (;;) {
        // blanks
        while (p_ < s_.size() && static_cast<unsigned char>(s_[p_]) <= ' ') Advance();
        Token t;
        t.start = static_cast<int>(p_);
        t.line = line_;
        t.col = col_;
        if (p_ >= s_.size()) {
            t.kind = TokKind::End;
            return t;
        }
        char c = s_[p_];
        char n = p_ + 1 < s_.size() ? s_[p_ + 1] : '\0';
        // comments
        if (c == '/' && n == '/') {
            while (p_ < s_.size() && s_[p_] != '\n') Advance();
        } else if (c == '{' || (c == '(' && n == '*')) {
            bool brace = c == '{';
            Advance();
            // Steps over the star as well, so that in `(*)` the star of the opener cannot also
            // close the comment.
            if (!brace) Advance();
            bool closed = false;
            while (p_ < s_.size()) {
                if (brace && s_[p_] == '}') { Advance(); closed = true; break; }
                if (!brace && s_[p_] == '*' && p_ + 1 < s_.size() && s_[p_ + 1] == ')') {
                    Advance(); Advance(); closed = true; break;
                }
                Advance();
            }
            if (!closed && !tolerant_) Fail("Unterminated comment", t.line, t.col);
            // The search has run to the end of the text, so the Error token covers all the rest,
            // whatever keepComments says.
            if (!closed) {
                t.kind = TokKind::Error;
                t.length = static_cast<int>(p_) - t.start;
                return t;
            }
        } else {
            if (keepComments) {}
            break;
        }
        if (keepComments) {
            Token cm;
            cm.kind = TokKind::Comment;
            cm.start = t.start;
            cm.line = t.line;
            cm.col = t.col;
            cm.length = static_cast<int>(p_) - t.start;
            return cm;
        }
    }
    Token t;
    t.start = static_cast<int>(p_);
    t.line = line_;
    t.col = col_;
    char c = s_[p_];
    // Takes the length from p_ and returns a copy of t, so the token must be fully consumed and
    // its text or value set before the call.
    auto finish = [&](TokKind k) {
        t.kind = k;
        t.length = static_cast<int>(p_) - t.start;
        return t;
    };
    if (IsIdStart(c)) {
        while (p_ < s_.size() && (IsIdStart(s_[p_]) || IsDigit(s_[p_]))) Advance();
        t.text = LowerCase(s_.substr(t.start, p_ - t.start));
        return finish(ScriptIsKeyword(t.text) ? TokKind::Keyword : TokKind::Ident);
    }
    if (IsDigit(c) || (c == '$' && p_ + 1 < s_.size() && IsHex(s_[p_ + 1]))) {
        if (c == '$') {
            Advance();
            uint64_t v = 0;
            bool over = false;
            while (p_ < s_.size() && IsHex(s_[p_])) {
                char h = s_[p_];
                int d = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
                // Once any of the top four bits is set, another digit would push it out. Sixteen
                // digits fit: $FFFFFFFFFFFFFFFF passes and becomes -1 in ival.
                if (v >> 60) over = true;
                v = v * 16 + d;
                Advance();
            }
            if (over && !tolerant_) Fail("Integer constant too large", t.line, t.col);
            t.ival = static_cast<int64_t>(v);
            return finish(TokKind::Integer);
        }
        while (p_ < s_.size() && IsDigit(s_[p_])) Advance();
        bool real = false;
        // The digit after the point is required so that `1..5` gives 1, `..` and 5, while `1.5` is
        // one real.
        if (p_ + 1 < s_.size() && s_[p_] == '.' && IsDigit(s_[p_ + 1])) {
            real = true;
            Advance();
            while (p_ < s_.size() && IsDigit(s_[p_])) Advance();
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            // Looks ahead with q before taking anything: `2e+3` is a real, but in `2e` or `2e+x`
            // the number ends at 2 and the `e` starts an identifier.
            size_t q = p_ + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
            if (q < s_.size() && IsDigit(s_[q])) {
                real = true;
                while (p_ < q) Advance();
                while (p_ < s_.size() && IsDigit(s_[p_])) Advance();
            }
        }
        std::string_view lit = s_.substr(t.start, p_ - t.start);
        // Whole digits that do not fit an int64 fall through and become a Real, with the loss of
        // precision that brings.
        if (!real) {
            int64_t v;
            if (TryStrToInt64(lit, v)) {
                t.ival = v;
                return finish(TokKind::Integer);
            }
        }
        double d;
        if (!TryStrToFloat(lit, d) || !std::isfinite(d)) {
            if (!tolerant_) Fail("Invalid number " + std::string(lit), t.line, t.col);
            d = 0;
        }
        t.rval = d;
        return finish(TokKind::Real);
    }
    if (c == '\'' || c == '#') {
        std::string v;
        // Adjacent quoted pieces and # codes join into one token: 'a'#66'c' has the text aBc.
        while (p_ < s_.size() && (s_[p_] == '\'' || s_[p_] == '#')) {
            if (s_[p_] == '\'') {
                Advance();
                bool closed = false;
                while (p_ < s_.size() && s_[p_] != '\n') {
                    if (s_[p_] == '\'') {
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == '\'') {
                            v += '\'';
                            Advance();
                            Advance();
                            continue;
                        }
                        Advance();
                        closed = true;
                        break;
                    }
                    v += s_[p_];
                    Advance();
                }
                if (!closed) {
                    if (!tolerant_) Fail("Unterminated string", t.line, t.col);
                    return finish(TokKind::Error);
                }
            } else {
                int cl = line_, cc = col_;
                Advance();
                uint32_t code = 0;
                int digits = 0;
                if (p_ < s_.size() && s_[p_] == '$') {
                    Advance();
                    while (p_ < s_.size() && IsHex(s_[p_])) {
                        char h = s_[p_];
                        code = code * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                        // Holding the value just above the last Unicode code point keeps a long
                        // run of digits from wrapping round to a valid code.
                        if (code > 0x10FFFF) code = 0x110000;
                        ++digits;
                        Advance();
                    }
                } else {
                    while (p_ < s_.size() && IsDigit(s_[p_])) {
                        code = code * 10 + (s_[p_] - '0');
                        if (code > 0x10FFFF) code = 0x110000;
                        ++digits;
                        Advance();
                    }
                }
                // a code is a character as Chr makes it
                const std::optional<std::string> character = digits == 0 ? std::nullopt : ScriptCharacter(code);
                if (!character) {
                    if (!tolerant_) Fail("Invalid character code", cl, cc);
                    return finish(TokKind::Error);
                }
                v += *character;
            }
        }
        t.text = std::move(v);
        return finish(TokKind::String);
    }
    // symbols
    static const char* const two[] = {":=", "<=", ">=", "<>", ".."};
    // Pairs are tried before single characters, otherwise `:=` would come out as `:` and `=`.
    for (const char* s2 : two) {
        if (c == s2[0] && p_ + 1 < s_.size() && s_[p_ + 1] == s2[1]) {
            Advance();
            Advance();
            t.text = s2;
            return finish(TokKind::Symbol);
        }
    }
    if (std::strchr("+-*/=<>()[],;:.@^", c) && c != '\0') {
        Advance();
        t.text = std::string(1, c);
        return finish(TokKind::Symbol);
    }
    if (!tolerant_) Fail(std::string("Illegal character '") + c + "'", t.line, t.col);
    // Passing all bytes of the character gives one Error token for it instead of one per byte.
    size_t next = p_;
    NextUtf8(s_, next);  // the whole character
    while (p_ < next) Advance();
    return finish(TokKind::Error);
}

std::vector<ScriptToken> ScriptTokenize(std::string_view text) {
    std::vector<ScriptToken> out;
    Lexer lx(text, true);
    lx.keepComments = true;
    for (;;) {
        Token t = lx.Next();
        if (t.kind == TokKind::End) break;
        // Slices the Token to its ScriptToken part: text and values are dropped. The End token is
        // not in the result.
        out.push_back(t);
    }
    return out;
}

}  // namespace kv
