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
    return Format(builtIn, args);
}

std::string FileTooLargeText(const std::string& path, int64_t size) {
    return Format(GetStringOr("file_%s_too_large_%s", "The file %s is too large (%s bytes)"),
                  {path, IntToStr(size)});
}

std::string FileEmptyText(const std::string& path) {
    return Format(GetStringOr("file_%s_empty", "The file %s is empty"), {path});
}

bool HoldsNoText(std::string_view bytes) {
    // UTF-16 puts a zero byte beside each blank; elsewhere a zero byte is content
    bool utf16 = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        bytes.remove_prefix(2);
        utf16 = true;
    }
    for (unsigned char c : bytes)
        if (c > 0x20 || (c == 0 && !utf16)) return false;
    return true;
}

}  // namespace kv
