// Multi-tool recipes: reading the work list and checking it for loops.
#include "machine/multitool.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "foundation/fastini.h"
#include "foundation/global.h"

namespace kv {

namespace {

// Turns the sections of an ini file into tool recipes. A section named by a tool number holds a
// Count and numbered keys; each key names a further section with the values of one entry. Opening
// and reloading run CheckWorkList, which walks the recipes as a graph and leaves its findings in
// g_problems and g_cyclic, while GetMultiTools reads its recipe from the open file object at each
// call. The public functions share this state under g_mutex; the helpers take no lock and rely on
// their caller holding it.
std::mutex g_mutex;
// Null while no work list is open; lookups then find no recipe and a reload does nothing.
std::unique_ptr<TMyIniFile> g_workList;
std::vector<std::string> g_problems;
// Tool numbers, not the dense node indices that the walk uses.
std::set<int32_t> g_cyclic;

// Digits only, so a sign or a blank makes the text fail before the conversion is tried. Leading
// zeros pass here.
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
        // ReadRecipe looks the key up again as to_string(position), so a key such as "02" must not
        // count as position 2. With Count 3 and the keys 1, 02, 3 and 7, the result is 1 and 3.
        if (IsDecimal(keys[i], n) && n >= 1 && n <= count && std::to_string(n) == keys[i]) positions.push_back(n);
    }
    std::sort(positions.begin(), positions.end());
    // A key that stands twice in the section must not yield its entry twice.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

TMultiToolList ReadRecipe(TMyIniFile& ini, const std::string& section, int count) {
    TMultiToolList list;
    for (int32_t position : RecipePositions(ini, section, count)) {
        // The zero-based position is the default priority and gaps keep their place: keys 1 and 3
        // give the priorities 0 and 2.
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
        // A missing Tooltype reads as -1, so an entry whose section is absent or incomplete is
        // dropped here.
        if (m.Tooltype >= 0) list.push_back(m);
    }
    return list;
}

// Loops beyond this many are not described one by one (a damaged file could
// hold millions); they are still found and marked.
constexpr size_t kMaxReportedLoops = 100;

// Every recipe's tool numbers, then one depth-first walk (iterative: a file may
// chain recipes many thousands deep) that reports each loop it closes and
// finds the strongly connected recipes: those are the cyclic ones, also when
// a recipe reaches a loop that an earlier part of the walk already closed.
void CheckWorkList() {
    // Cleared before the test for an open file, so that no findings of an earlier file survive.
    g_problems.clear();
    g_cyclic.clear();
    if (!g_workList) return;
    TMyIniFile& ini = *g_workList;
    TStringList sections;
    ini.ReadSections(sections);
    std::map<int32_t, std::vector<int32_t>> recipes;
    for (int i = 0; i < sections.Count(); ++i) {
        int32_t n;
        if (!IsDecimal(sections[i], n)) continue;
        int count = ini.ReadInteger(sections[i], "Count", 0);
        if (count <= 0) continue;
        std::vector<int32_t>& targets = recipes[n];
        for (const TMultiTool& m : ReadRecipe(ini, sections[i], count)) targets.push_back(m.Tooltype);
    }
    // Dense numbering in ascending tool numbers; edges only to tools that have a recipe.
    std::vector<int32_t> tool;
    std::map<int32_t, int> indexOf;
    for (const auto& r : recipes) {
        indexOf.emplace(r.first, static_cast<int>(tool.size()));
        tool.push_back(r.first);
    }
    const int n = static_cast<int>(tool.size());
    std::vector<std::vector<int>> next(n);
    // A recipe alone in its component is cyclic only if it names itself, which the component's
    // size cannot show.
    std::vector<bool> selfLoop(n, false);
    for (const auto& [number, targets] : recipes) {
        const int v = indexOf[number];
        for (int32_t t : targets) {
            auto it = indexOf.find(t);
            // A target without a recipe is a plain tool; no chain continues through it.
            if (it == indexOf.end()) continue;
            next[v].push_back(it->second);
            if (it->second == v) selfLoop[v] = true;
        }
    }
    // Stands in for a call frame: the node and the next of its edges to follow.
    struct Frame {
        int node;
        size_t edge;
    };
    std::vector<Frame> path;
    // pathPos is the node's index on the current path or -1; order is its visiting number, -1
    // while unvisited; low is the smallest visiting number found reachable within the open
    // component. The component stack keeps nodes after they leave the path, until their component
    // is closed.
    std::vector<int> pathPos(n, -1), order(n, -1), low(n, 0), component;
    std::vector<bool> inComponent(n, false);
    int counter = 0;
    auto enter = [&](int v) {
        order[v] = low[v] = counter++;
        component.push_back(v);
        inComponent[v] = true;
        pathPos[v] = static_cast<int>(path.size());
        path.push_back({v, 0});
    };
    for (int root = 0; root < n; ++root) {
        if (order[root] >= 0) continue;
        enter(root);
        while (!path.empty()) {
            const int v = path.back().node;
            if (path.back().edge < next[v].size()) {
                // The edge index advances before the descent, so the walk resumes with the
                // following edge when it comes back to this frame.
                const int w = next[v][path.back().edge++];
                if (order[w] < 0) {
                    enter(w);
                    continue;
                }
                // A target still on the path closes a loop, which runs from its place on the path
                // to the end. With the path 5, 8, 12 and an edge from 12 to 8, the text is "recipe
                // 8 -> 12 -> 8"; the 5 only leads there and is left out.
                if (pathPos[w] >= 0 && g_problems.size() < kMaxReportedLoops) {
                    std::string text = "recipe";
                    for (size_t k = static_cast<size_t>(pathPos[w]); k < path.size(); ++k)
                        text += (k == static_cast<size_t>(pathPos[w]) ? " " : " -> ") + std::to_string(tool[path[k].node]);
                    g_problems.push_back(text + " -> " + std::to_string(tool[w]));
                }
                // Targets in components already closed are ignored; they cannot lead back to v and
                // would wrongly lower its value.
                if (inComponent[w]) low[v] = std::min(low[v], order[w]);
                continue;
            }
            path.pop_back();
            pathPos[v] = -1;
            // Hands the result to the parent, as a return from a recursive call would.
            if (!path.empty()) low[path.back().node] = std::min(low[path.back().node], low[v]);
            // v can reach an earlier node, so it stays on the component stack until that
            // component's root is finished.
            if (low[v] != order[v]) continue;
            // v roots a strongly connected set: the nodes above it on the component stack.
            auto first = std::find(component.rbegin(), component.rend(), v).base() - 1;
            const bool cyclic = component.end() - first > 1 || selfLoop[v];
            for (auto it = first; it != component.end(); ++it) {
                inComponent[*it] = false;
                if (cyclic) g_cyclic.insert(tool[*it]);
            }
            component.erase(first, component.end());
        }
    }
}

}  // namespace

// Must not take g_mutex itself: OpenWorkList locks it, and a std::mutex cannot be locked twice by
// one thread.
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

// The list is built from copied values, so the caller's copy stays valid when the work list is
// reloaded or closed.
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

// Returns a copy made under the lock, so the caller can go through it while a reload fills the
// list anew.
std::vector<std::string> WorkListProblems() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_problems;
}

bool IsCyclicRecipe(int32_t toolNumber) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_cyclic.count(toolNumber) != 0;
}

}  // namespace kv
