// Lines of a job file: the comma text they are written in, and what one line
// sets on its place's panel. Kept apart from the window so that the reading
// can be checked on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/sysutils.h"

namespace kv {

class TItemPlatte;

// Fields of a job-file line.
constexpr int kJobFields = 12;

// One job-file line: the fields as the comma text of the job files writes
// them (a field with a character at or below the blank, a double quote or a
// comma is quoted, inner quotes doubled; an empty field is nothing).
std::string JobCommaText(const std::vector<std::string>& fields);
// The fields of a line, padded with empty fields to kJobFields.
std::vector<std::string> SplitJobLine(const std::string& line);
// A size or offset as job files write it: "%12.3f" with ".".
std::string JobNumber(Extended mm);

// What one line of a job file says. A field that does not parse sets nothing;
// a size or offset that parses but is no finite millimetre value (1e400), or a
// count that is a whole number but no piece count (negative, beyond 32 bits),
// sets nothing either and is named in Problems.
struct TJobLine {
    std::string Path;                 // field 1, trimmed: the panel file
    std::optional<double> Values[6];  // fields 2..7: DX, DY, DZ, OX, OY, OZ in mm
    std::string Comment;              // field 11
    std::optional<int32_t> MirrorX, MirrorY, Count;
    std::vector<std::string> Problems;
};
TJobLine ReadJobLine(const std::string& line);

// Sets the panel's size, offset and short comment from the line. An item that
// cannot follow the new size raises (EItemError), as in the editor.
void ApplyJobLine(TItemPlatte& platte, const TJobLine& line);

}  // namespace kv
