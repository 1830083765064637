// The error summary of a walk.
#include "document/visit/visiterrors.h"

namespace kv {

namespace {
// A summary names this many different messages; the rest are only counted.
constexpr size_t kMaxSummaryLines = 20;
}  // namespace

void TVisitErrors::Add(const std::string& text) {
    ++total_;
    for (auto& line : lines_)
        if (line.text == text) {
            ++line.count;
            return;
        }
    if (lines_.size() < kMaxSummaryLines) lines_.push_back({text, 1});
}

std::string TVisitErrors::Summary() const {
    std::string s;
    size_t shown = 0;
    for (const auto& line : lines_) {
        if (!s.empty()) s += '\n';
        s += line.text;
        if (line.count > 1) s += " (" + std::to_string(line.count) + " times)";
        shown += line.count;
    }
    if (total_ > shown) s += "\n... and " + std::to_string(total_ - shown) + " more";
    return s;
}

}  // namespace kv
