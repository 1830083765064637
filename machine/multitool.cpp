// Multi-tool recipes: reading the work list and checking it for loops.
#include "machine/multitool.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "foundation/fastini.h"
#include "foundation/global.h"

namespace kv {

namespace {

std::mutex g_mutex;
std::unique_ptr<TMyIniFile> g_workList;
std::vector<std::string> g_problems;
std::set<int32_t> g_cyclic;

bool IsDecimal(const std::string& s, int32_t& n) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return TryStrToInt(s, n);
}

// The positions 1..count that the section holds, ascending: a huge Count in
// the file costs nothing.
std::vector<int32_t> RecipePositions(TMyIniFile& ini, const std::string& section, int count) {
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<int32_t> positions;
    for (int i = 0; i < keys.Count(); ++i) {
        int32_t n;
        if (IsDecimal(keys[i], n) && n >= 1 && n <= count && std::to_string(n) == keys[i]) positions.push_back(n);
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

TMultiToolList ReadRecipe(TMyIniFile& ini, const std::string& section, int count) {
    TMultiToolList list;
    for (int32_t position : RecipePositions(ini, section, count)) {
        const int i = position - 1;
        const std::string name = ini.ReadString(section, std::to_string(position), "");
        if (name.empty()) continue;
        TMultiTool m;
        m.Tooltype = ini.ReadInteger(name, "Tooltype", -1);
        m.Priority = ini.ReadInteger(name, "Priority", i);
        m.ZOverride = ini.ReadInteger(name, "ZOverride", -1);
        m.Diameter = ini.ReadFloat(name, "Diameter", -1.0);
        m.OffsetXY = ini.ReadFloat(name, "OffsetXY", 0);
        m.OffsetZ = ini.ReadFloat(name, "OffsetZ", 0);
        m.FixedZ = ini.ReadFloat(name, "FixedZ", 0);
        m.Stop0 = ini.ReadInteger(name, "Stop0", -1);
        m.Stop1 = ini.ReadInteger(name, "Stop1", -1);
        m.Feed = ini.ReadInteger(name, "Feed", -1);
        m.Kante = ini.ReadInteger(name, "Kante", 0);
        m.Reverse = ini.ReadBool(name, "Reverse", false);
        m.Correction = ini.ReadInteger(name, "Correction", -1);
        if (m.Tooltype >= 0) list.push_back(m);
    }
    return list;
}

// Every recipe's tool numbers, then a depth-first walk that reports each loop once.
void CheckWorkList() {
    g_problems.clear();
    g_cyclic.clear();
    if (!g_workList) return;
    TMyIniFile& ini = *g_workList;
    TStringList sections;
    ini.ReadSections(sections);
    std::map<int32_t, std::vector<int32_t>> next;
    for (int i = 0; i < sections.Count(); ++i) {
        int32_t n;
        if (!IsDecimal(sections[i], n)) continue;
        int count = ini.ReadInteger(sections[i], "Count", 0);
        if (count <= 0) continue;
        std::vector<int32_t>& targets = next[n];
        for (const TMultiTool& m : ReadRecipe(ini, sections[i], count)) targets.push_back(m.Tooltype);
    }
    enum State { kNew, kOnPath, kDone };
    std::map<int32_t, State> state;
    std::vector<int32_t> path;
    std::function<void(int32_t)> visit = [&](int32_t n) {
        state[n] = kOnPath;
        path.push_back(n);
        for (int32_t t : next[n]) {
            if (!next.count(t)) continue;
            if (state[t] == kOnPath) {
                auto from = std::find(path.begin(), path.end(), t);
                std::string text = "recipe";
                for (auto it = from; it != path.end(); ++it) {
                    text += (it == from ? " " : " -> ") + std::to_string(*it);
                    g_cyclic.insert(*it);
                }
                text += " -> " + std::to_string(t);
                g_problems.push_back(text);
            } else if (state[t] == kNew) {
                visit(t);
            }
        }
        path.pop_back();
        state[n] = kDone;
    };
    for (auto& [n, targets] : next)
        if (state[n] == kNew) visit(n);
}

}  // namespace

void InitWorkList() { OpenWorkList(SystemRec.WorkList); }

void OpenWorkList(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_workList = std::make_unique<TMyIniFile>(path, true);
    g_workList->Reload();
    CheckWorkList();
}

void DoneWorkList() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_workList.reset();
    g_problems.clear();
    g_cyclic.clear();
}

std::unique_ptr<TMultiToolList> GetMultiTools(int32_t toolNumber) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_workList) return nullptr;
    const std::string section = std::to_string(toolNumber);
    int count = g_workList->ReadInteger(section, "Count", 0);
    if (count <= 0) return nullptr;
    return std::make_unique<TMultiToolList>(ReadRecipe(*g_workList, section, count));
}

void ReloadWorkList() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_workList) return;
    g_workList->Reload();
    CheckWorkList();
}

std::vector<std::string> WorkListProblems() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_problems;
}

bool IsCyclicRecipe(int32_t toolNumber) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cyclic.count(toolNumber) != 0;
}

}  // namespace kv
