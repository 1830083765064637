// The errors of one walk over items or drawing entities, kept for one summary
// message: each distinct text once with its count, instead of one box per entity.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kv {

class TVisitErrors {
public:
    // Adds a line (an equal line is counted, not repeated).
    void Add(const std::string& text);
    size_t Count() const { return total_; }
    bool Empty() const { return total_ == 0; }
    // One text: each distinct line once, with its count; lines beyond the first
    // twenty different ones are only counted.
    std::string Summary() const;

private:
    struct TLine {
        std::string text;
        size_t count;
    };
    std::vector<TLine> lines_;
    size_t total_ = 0;
};

}  // namespace kv
