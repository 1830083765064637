// What the job list's source files share: the form's section in the global
// store, the grid's column fit and a file's short name.
#pragma once

#include <array>
#include <string>

#include "operator/joblist/joblists2.h"

class QTableWidget;

namespace kv::joblist {

// The form's section in the global store's file.
inline constexpr const char* kStateSection = "TJobListForm";

// The grid's columns: each at least its stored width and wide enough for its
// header and its values; the info column takes what the others leave.
void FitGridColumns(QTableWidget* grid, const std::array<int, kJobColumns>& stored);

// The file's name without its folder and extension, as the grid and the menus show it.
std::string ShortName(const std::string& path);

}  // namespace kv::joblist
