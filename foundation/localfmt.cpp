#include "foundation/localfmt.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <string>

namespace kv {

namespace {
std::atomic<char> g_decimal{0};  // 0: not looked up yet

char SystemDecimalSeparator() {
    QString d = QLocale::system().decimalPoint();
    if (d.size() == 1 && d[0].unicode() > 0x20 && d[0].unicode() < 0x80) return static_cast<char>(d[0].unicode());
    return '.';
}
}  // namespace

char LocalDecimalSeparator() {
    char c = g_decimal.load(std::memory_order_relaxed);
    if (c == 0) {
        c = SystemDecimalSeparator();
        g_decimal.store(c, std::memory_order_relaxed);
    }
    return c;
}

char LocalListSeparator() { return LocalDecimalSeparator() == ',' ? ';' : ','; }

void OverrideLocalDecimalSeparator(char c) { g_decimal.store(c, std::memory_order_relaxed); }

bool TryLocalStrToFloat(std::string_view s, Extended& out) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    if (b == e) {
        out = 0;
        return true;
    }
    std::string t(s.substr(b, e - b));
    char dec = LocalDecimalSeparator();
    if (dec != '.')
        for (char& ch : t)
            if (ch == dec) ch = '.';
    if (t.size() > 1 && t.back() == '.') t.pop_back();
    return TryStrToFloat(t, out);
}

}  // namespace kv
