#include "operator/cmdtemplate.h"

#include <cctype>

namespace kv {

bool CheckTemplate(std::string_view t, std::string_view kinds, std::string& reason) {
    size_t used = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') continue;
        if (i + 1 >= t.size()) {
            reason = "a lone % at the end";
            return false;
        }
        const char c = t[++i];
        if (c == '%') continue;
        if (c != 's' && c != 'd') {
            reason = std::string("specifier %") + c + " not allowed";
            return false;
        }
        if (used >= kinds.size()) {
            reason = "more specifiers than arguments";
            return false;
        }
        if (kinds[used] != c) {
            reason = std::string("argument ") + std::to_string(used + 1) + " must be %" + kinds[used];
            return false;
        }
        ++used;
    }
    return true;
}

std::string FillTemplate(std::string_view t, const std::vector<std::string>& args) {
    std::string out;
    size_t used = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%' || i + 1 >= t.size()) {
            out += t[i];
            continue;
        }
        const char c = t[++i];
        if (c == '%') out += '%';
        else if (used < args.size()) out += args[used++];
    }
    return out;
}

bool CheckNumberedTemplate(std::string_view t, std::string& reason) {
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '%') continue;
        const char c = i + 1 < t.size() ? t[i + 1] : 0;
        if (c != 'I' && c != 'J' && c != 'K' && c != '%') {
            reason = c ? std::string("specifier %") + c + " not allowed" : "a lone % at the end";
            return false;
        }
        ++i;
    }
    return true;
}

std::string FillNumbered(std::string_view t, char letter, std::string_view text) {
    const char spec[3] = {'%', letter, 0};
    const size_t at = t.find(spec);
    if (at == std::string_view::npos) return std::string(t);
    std::string out(t.substr(0, at));
    out += text;
    out += t.substr(at + 2);
    return out;
}

bool IsProgramName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

bool IsCommandFileName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '/' ||
                        c == '\\' || c == ':' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

}  // namespace kv
