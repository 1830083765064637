#include "operator/joblist/joblines.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "foundation/classes.h"
#include "foundation/msgtext.h"
#include "items/typeitem.h"

namespace kv {

std::string JobCommaText(const std::vector<std::string>& fields) {
    std::string r;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) r += ',';
        const std::string& f = fields[i];
        const bool quote = std::any_of(f.begin(), f.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == ',';
        });
        if (!quote) {
            r += f;
            continue;
        }
        r += '"';
        for (char c : f) {
            if (c == '"') r += '"';
            r += c;
        }
        r += '"';
    }
    return r;
}

std::vector<std::string> SplitJobLine(const std::string& line) {
    TStringList l;
    l.SetCommaText(line);
    std::vector<std::string> r;
    for (int i = 0; i < l.Count(); ++i) r.push_back(l[i]);
    if (r.size() < static_cast<size_t>(kJobFields)) r.resize(kJobFields);
    return r;
}

std::string JobNumber(Extended mm) { return Format("%12.3f", {mm}); }

namespace {
// Digits with an optional sign: a whole number, however large.
bool IsIntegerText(const std::string& t) {
    const size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return t.size() > start && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(start), t.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

TJobLine ReadJobLine(const std::string& line) {
    static const char* const kNames[6] = {"DX", "DY", "DZ", "OX", "OY", "OZ"};
    const std::vector<std::string> f = SplitJobLine(line);
    TJobLine r;
    r.Path = Trim(f[1]);
    for (int i = 0; i < 6; ++i) {
        const std::string text = Trim(f[size_t(2 + i)]);
        Extended v = 0;
        if (!TryStrToFloat(text, v)) continue;
        // A value beyond double's range became infinity, was saved as "INF" and
        // refused at the next load: it is refused here, where it comes in.
        if (!(std::fabs(v) <= static_cast<Extended>(DBL_MAX))) {
            r.Problems.push_back(FormatStringOr("job_value_%s_%s_not_finite", "%s %s is not a finite number",
                                                {std::string(kNames[i]), text}));
            continue;
        }
        r.Values[i] = static_cast<double>(v);
    }
    r.Comment = f[11];
    int32_t n = 0;
    if (TryStrToInt(Trim(f[8]), n)) r.MirrorX = n;
    if (TryStrToInt(Trim(f[9]), n)) r.MirrorY = n;
    // A count is pieces still to make: one beyond 32 bits or below zero would
    // become 0 and the place would be done before it started.
    const std::string count = Trim(f[10]);
    if (TryStrToInt(count, n) && n >= 0)
        r.Count = n;
    else if (IsIntegerText(count) || TryStrToInt(count, n))
        r.Problems.push_back(FormatStringOr("job_count_%s_not_count", "Count %s is not a piece count from 0 to 2147483647",
                                            {count}));
    return r;
}

void ApplyJobLine(TItemPlatte& platte, const TJobLine& line) {
    TItemPanel* p = platte.Panel();
    if (!p) return;
    // one line each, not a table of member pointers: gcc's bounds check misreads those
    const auto& v = line.Values;
    if (v[0]) p->SetDX(*v[0]);
    if (v[1]) p->SetDY(*v[1]);
    if (v[2]) p->SetDZ(*v[2]);
    if (v[3]) p->SetOX(*v[3]);
    if (v[4]) p->SetOY(*v[4]);
    if (v[5]) p->SetOZ(*v[5]);
    platte.SetShortComment(line.Comment);
}

}  // namespace kv
