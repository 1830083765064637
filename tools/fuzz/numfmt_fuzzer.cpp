// libFuzzer target for the number formatting routines (FormatFloat, Format,
// FloatToStr, StrToFloat): any mask, format text or 80-bit value (raw bytes,
// so denormals, NaNs and invalid encodings too) must give a text or a
// conversion error, never a crash; a finite value's FloatToStr reads back to
// the value within its 15 digits, and gives what FloatToStrG(v, 15, 0) gives. Build and run with
// tools/fuzz/run.sh numfmt.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/sysutils.h"

using namespace kv;

namespace {

Extended TakeExtended(const uint8_t*& p, size_t& n) {
    uint8_t raw[sizeof(Extended)] = {};
    size_t k = n < 10 ? n : 10;
    std::memcpy(raw, p, k);
    p += k;
    n -= k;
    Extended v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

// The value as the FPU sees it: raw bytes may hold encodings arithmetic never
// makes (pseudo-denormals, unnormals), which the FPU reads its own way.
Extended Canonical(Extended v) {
    volatile Extended zero = 0;
    return v + zero;
}

void CheckReadsBack(Extended raw) {
    (void)FloatToStr(raw);
    Extended v = Canonical(raw);
    if (!std::isfinite(v)) return;
    std::string text = FloatToStr(v);
    if (text != FloatToStrG(v, 15, 0)) __builtin_trap();  // the short way gives what the general conversion gives
    Extended back;
    if (!TryStrToFloat(text, back)) __builtin_trap();
    Extended err = std::fabs(back - v), scale = std::fabs(v);
    if (scale >= LDBL_MIN && err > scale * 1e-14L) __builtin_trap();
    if (scale > 0 && back == 0 && scale > 2 * LDBL_TRUE_MIN) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0] % 5;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    try {
        switch (mode) {
        case 0: {  // a mask and a value
            Extended v = TakeExtended(p, n);
            (void)FormatFloat(std::string(reinterpret_cast<const char*>(p), n), v);
            break;
        }
        case 1: {  // FloatToStr reads back
            Extended v = TakeExtended(p, n);
            CheckReadsBack(v);
            CheckReadsBack(static_cast<double>(v));
            break;
        }
        case 2: {  // a format text and arguments made from the tail
            size_t split = n / 2;
            std::string fmt(reinterpret_cast<const char*>(p), split);
            p += split;
            n -= split;
            std::vector<FormatArg> args;
            while (n > 0 && args.size() < 8) {
                uint8_t kind = *p++;
                --n;
                if (kind % 3 == 0) {
                    args.emplace_back(TakeExtended(p, n));
                } else if (kind % 3 == 1) {
                    int64_t i = 0;
                    size_t k = n < 8 ? n : 8;
                    std::memcpy(&i, p, k);
                    p += k;
                    n -= k;
                    args.emplace_back(static_cast<long long>(i));
                } else {
                    size_t k = n < 16 ? n : 16;
                    args.emplace_back(std::string(reinterpret_cast<const char*>(p), k));
                    p += k;
                    n -= k;
                }
            }
            (void)Format(fmt, args.data(), args.size());
            break;
        }
        case 3: {  // a text read as a number and written again
            std::string text(reinterpret_cast<const char*>(p), n);
            Extended v;
            if (TryStrToFloat(text, v)) CheckReadsBack(v);
            double d;
            if (TryStrToFloat(text, d)) (void)FormatFloat("#,##0.000E+00;(0.0);'zero'", d);
            int64_t i;
            (void)TryStrToInt64(text, i);
            break;
        }
        default: {  // general format with any precision and exponent digits
            Extended v = TakeExtended(p, n);
            int precision = n > 0 ? static_cast<int8_t>(p[0]) : 15;
            int digits = n > 1 ? static_cast<int8_t>(p[1]) : 0;
            (void)FloatToStrG(v, precision, digits);
            break;
        }
        }
    } catch (EConvertError&) {
    }
    return 0;
}
