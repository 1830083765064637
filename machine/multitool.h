// Multi-tool recipes of the work list: an operation asking for a tool number
// that has a recipe is machined as one copy per recipe entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sysutils.h"

namespace kv {

class TMyIniFile;

// One entry of a recipe.
struct TMultiTool {
    int32_t Tooltype = -1;  // tool number of the copy; negative entries are dropped
    int32_t Priority = 0;   // added to the operation's priority; default the entry's position
    int32_t ZOverride = -1;
    int32_t Feed = -1;
    Extended Diameter = -1.0L;  // replaces the operation's diameter when 0 or more
    Extended OffsetXY = 0;
    Extended OffsetZ = 0;
    Extended FixedZ = 0;
    int32_t Stop0 = -1, Stop1 = -1;
    int32_t Kante = 0;
    bool Reverse = false;
    int32_t Correction = -1;
};

// A recipe owns its entries.
using TMultiToolList = std::vector<TMultiTool>;

// Opens the work-list file of the settings (at start-up, after the settings
// were read) and closes it again. OpenWorkList also serves tests.
void InitWorkList();
void OpenWorkList(const std::string& path);
void DoneWorkList();

// The recipe of a tool number as a new list, or none when the tool number has
// no recipe (no section, or Count 0 or less). A recipe whose entries were all
// dropped is an empty list.
std::unique_ptr<TMultiToolList> GetMultiTools(int32_t toolNumber);

// Re-reads the work-list file from disk and checks it again. The recipes are
// read on the NC worker while the configuration dialog may reload them, so
// every access to the file takes the work list's lock.
void ReloadWorkList();

// Recipes that name themselves, directly or through other recipes; one text
// per loop found when the file was read ("recipe 12 -> 12"). Expanding such a
// recipe again and again would never end, so the expansion must stop at a tool
// number it has already expanded on the same chain.
std::vector<std::string> WorkListProblems();
// True when the recipe of this tool number lies on such a loop.
bool IsCyclicRecipe(int32_t toolNumber);

}  // namespace kv
