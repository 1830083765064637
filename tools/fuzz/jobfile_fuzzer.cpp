// libFuzzer target for job files: every line through the job-file reader as
// the job list loads it, then onto a panel (the demo panel with every item
// when the runner names it in KV_FUZZ_PANEL). A value read must be finite;
// what the job list would save of a line must read back the same; a panel
// that cannot take a line raises a kv::Exception (the list reports the line).
// Build and run with tools/fuzz/run.sh jobfile.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/sysutils.h"
#include "items/displist.h"
#include "items/itemregistry.h"
#include "items/itemunits.h"
#include "items/streamer.h"
#include "items/typeitem.h"
#include "operator/joblist/joblines.h"

using namespace kv;

namespace {

[[noreturn]] void Finding(const std::string& what, const std::string& line) {
    std::fprintf(stderr, "%s: line \"%s\"\n", what.c_str(), line.c_str());
    std::abort();
}

const std::string& PanelBytes() {
    static const std::string bytes = [] {
        InitItemUnits();
        std::string b;
        if (const char* file = std::getenv("KV_FUZZ_PANEL")) ReadExistingFile(file, b, -1);
        return b;
    }();
    return bytes;
}

std::unique_ptr<TItemPlatte> Panel() {
    if (PanelBytes().empty()) return std::make_unique<TItemPlatte>(nullptr);
    TStreamer s;
    s.OpenBytes(PanelBytes());
    while (!s.EndOfFile()) {
        std::unique_ptr<TItemBase> item = s.ReadItem(nullptr);
        if (dynamic_cast<TItemPlatte*>(item.get())) return std::unique_ptr<TItemPlatte>(static_cast<TItemPlatte*>(item.release()));
    }
    return std::make_unique<TItemPlatte>(nullptr);
}

// The line as SaveJobList would write its place back.
std::string Saved(const TJobLine& l) {
    std::vector<std::string> f(kJobFields);
    f[0] = "1";
    f[1] = l.Path;
    for (int i = 0; i < 6; ++i)
        if (l.Values[i]) f[size_t(2 + i)] = JobNumber(*l.Values[i]);
    if (l.MirrorX) f[8] = std::to_string(*l.MirrorX);
    if (l.MirrorY) f[9] = std::to_string(*l.MirrorY);
    if (l.Count) f[10] = std::to_string(*l.Count);
    f[11] = l.Comment;
    return JobCommaText(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PanelBytes();
    TStringList lines;
    lines.SetText(TTextCoding(TTextKind::TextFile).DecodeFile(std::string_view(reinterpret_cast<const char*>(data), size)));
    for (int i = 0; i < lines.Count() && i < 4; ++i) {
        const TJobLine line = ReadJobLine(lines[i]);
        for (const auto& v : line.Values)
            if (v && !std::isfinite(*v)) Finding("a value not finite", lines[i]);
        const std::string saved = Saved(line);
        const TJobLine again = ReadJobLine(saved);
        if (!again.Problems.empty()) Finding("a saved line is refused: " + again.Problems[0], lines[i]);
        if (again.Path != line.Path || again.Comment != line.Comment || again.MirrorX != line.MirrorX ||
            again.MirrorY != line.MirrorY || again.Count != line.Count)
            Finding("a saved line reads back otherwise: " + saved, lines[i]);
        for (int k = 0; k < 6; ++k) {
            const auto& a = line.Values[k];
            const auto& b = again.Values[k];
            if (a.has_value() != b.has_value() || (a && std::fabs(*a - *b) > 0.0005 + std::fabs(*a) * 1e-15))
                Finding("a saved value reads back otherwise: " + saved, lines[i]);
        }
        try {
            std::unique_ptr<TItemPlatte> p = Panel();
            ApplyJobLine(*p, line);
            TDispList list;
            p->Draw(&list);
        } catch (const Exception&) {
            // the job list leaves the place empty and names the line
        }
    }
    return 0;
}
