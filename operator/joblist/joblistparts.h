// What the job list's source files share: the form's section in the global
// store and the grid's column fit.
#pragma once

#include <array>

#include "operator/joblist/joblists2.h"

class QTableWidget;

namespace kv::joblist {

// The form's section in the global store's file.
inline constexpr const char* kStateSection = "TJobListForm";

// The grid's columns: each at least its stored width and wide enough for its
// header and its values; the info column takes what the others leave.
void FitGridColumns(QTableWidget* grid, const std::array<int, kJobColumns>& stored);

}  // namespace kv::joblist
