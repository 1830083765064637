// The recently used files of a form: newest first, at most cMaxRecentFiles,
// kept in the form's state file under "MRU1".."MRU8".
#pragma once

#include <string>
#include <vector>

namespace kv {

class TCustomIniFile;

constexpr int cMaxRecentFiles = 8;

// The stored names in order, empty entries left out.
std::vector<std::string> ReadRecentFiles(TCustomIniFile& ini, const std::string& section);
// Every key is written, so a shorter list clears the entries it no longer has.
void WriteRecentFiles(TCustomIniFile& ini, const std::string& section, const std::vector<std::string>& files);
// The file moves to the front, taking the place of an entry that is one name
// with it (SameFileName); the oldest falls off past the limit.
void AddRecentFile(std::vector<std::string>& files, const std::string& fileName);

}  // namespace kv
