/*
 * Looks up a text by key and falls back to the built-in one when the answer is empty or just
 * repeats the key.
 */
#include "foundation/msgtext.h"

#include "foundation/fastini.h"

namespace kv {

std::string GetStringOr(std::string_view key, std::string_view builtIn) {
    std::string text = GetString(key);
    return text.empty() || text == key ? std::string(builtIn) : text;
}

std::string FormatStringOr(std::string_view key, std::string_view builtIn, std::initializer_list<FormatArg> args) {
    const std::string text = GetString(key);
    if (!text.empty() && text != key) {
        try {
            return Format(text, args);
        } catch (const EConvertError&) {
            // a translation that lost its placeholders
        }
    }
    // Outside the try block, so a conversion error in the built-in text reaches the caller.
    return Format(builtIn, args);
}

// The first text gets no blank line before it.
void AddParagraph(std::string& said, const std::string& text) {
    if (!said.empty()) said += "\n\n";
    said += text;
}

}  // namespace kv
