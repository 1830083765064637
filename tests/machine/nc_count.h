// Counting what an 840D program drills, from its text alone: every call of the
// drilling cycle drills once under each spindle of the drill-spindle selection
// in force, and once where no selection is in force (a tool change ends one).
#pragma once

#include <bit>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace kv::test {

// The names the demo machine's [CYCLES] gives the calls.
struct TDrillCalls {
    std::string Boring = "BORING";         // BORINGVER (or a BORINGn)
    std::string SetDrills = "SETDRILLS";   // the spindle selection
    std::string ToolChange = "TOOLCHANGE"; // CHANGETOOLPOS
};

// The block without its number and comment.
inline std::string BlockText(std::string line) {
    if (const size_t c = line.find(';'); c != std::string::npos) line.erase(c);
    size_t i = 0;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == 'N') {
        size_t j = i + 1;
        while (j < line.size() && line[j] >= '0' && line[j] <= '9') ++j;
        if (j > i + 1) i = j;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    line.erase(0, i);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// The parameters of a call "NAME(a,b,...)", or none when the block is no call of it.
inline bool CallParams(const std::string& block, const std::string& name, std::vector<std::string>& params) {
    if (name.empty() || block.compare(0, name.size() + 1, name + "(") != 0 || block.back() != ')') return false;
    params.clear();
    std::stringstream in(block.substr(name.size() + 1, block.size() - name.size() - 2));
    for (std::string p; std::getline(in, p, ',');) params.push_back(p);
    return true;
}

inline int CountDrillings(const std::string& program, const TDrillCalls& calls = TDrillCalls()) {
    int holes = 0;
    int spindles = 0;  // of the selection in force, 0 for none
    std::stringstream in(program);
    std::vector<std::string> p;
    for (std::string line; std::getline(in, line);) {
        const std::string block = BlockText(line);
        if (block.empty()) continue;
        if (CallParams(block, calls.SetDrills, p)) {
            // TOOL,EDGE,3,S,X,Y,Z,,HEIGHT,,,word,word...
            spindles = 0;
            for (size_t i = 11; i < p.size(); ++i)
                if (!p[i].empty()) spindles += std::popcount(static_cast<uint32_t>(std::stoul(p[i])));
        } else if (CallParams(block, calls.ToolChange, p) ||
                   (block[0] == 'T' && block.find(" M6") != std::string::npos)) {
            spindles = 0;
        } else if (CallParams(block, calls.Boring, p)) {
            holes += spindles > 0 ? spindles : 1;
        }
    }
    return holes;
}

}  // namespace kv::test
