/*
 * Turns a cup position into one text line and parses such a line back, splitting the reals at
 * blanks.
 */
#include "foundation/cuplines.h"

#include <vector>

#include "foundation/sysutils.h"

namespace kv {

std::string IdFloatsToStr(int id, Extended a, Extended b, Extended c, Extended d) {
    return Format("%d=%f %f %f %f", {id, a, b, c, d});
}

bool StrToIdFloats(std::string_view text, int& id, Extended& a, Extended& b, Extended& c, Extended& d) {
    id = 0;
    a = b = c = d = 0;
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    int32_t v = 0;
    // A bad id stays 0 and parsing goes on, so the reals are still filled in though the result is
    // false.
    if (TryStrToInt(Trim(text.substr(0, eq)), v)) id = v;
    std::vector<std::string> words;
    std::string_view rest = text.substr(eq + 1);
    size_t i = 0;
    // Anything after the fourth word is ignored.
    while (i < rest.size() && words.size() < 4) {
        while (i < rest.size() && static_cast<unsigned char>(rest[i]) <= ' ') ++i;
        size_t j = i;
        while (j < rest.size() && static_cast<unsigned char>(rest[j]) > ' ') ++j;
        if (j > i) words.emplace_back(rest.substr(i, j - i));
        i = j;
    }
    Extended* out[4] = {&a, &b, &c, &d};
    for (size_t k = 0; k < 4; ++k) {
        // For "3=1.5 2", a and b are set before the missing third word returns false.
        if (k >= words.size() || !TryStrToFloat(words[k], *out[k])) return false;
    }
    return id > 0;
}

}  // namespace kv
