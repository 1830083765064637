/*
 * Keeps a short list of file names in numbered ini keys; the caller holds the list, changes it
 * between reading and writing, and passes the same section both times.
 */
#include "formkit/recentfiles.h"

#include <algorithm>

#include "foundation/fastini.h"
#include "foundation/foldname.h"

namespace kv {

namespace {

std::string Key(int i) { return "MRU" + std::to_string(i); }

}  // namespace

std::vector<std::string> ReadRecentFiles(TCustomIniFile& ini, const std::string& section) {
    std::vector<std::string> files;
    for (int i = 1; i <= cMaxRecentFiles; ++i) {
        // A gap closes up here: with only MRU1 and MRU3 filled, the third name becomes the second
        // entry.
        std::string f = ini.ReadString(section, Key(i), "");
        if (!f.empty()) files.push_back(std::move(f));
    }
    return files;
}

void WriteRecentFiles(TCustomIniFile& ini, const std::string& section, const std::vector<std::string>& files) {
    for (int i = 1; i <= cMaxRecentFiles; ++i)
        ini.WriteString(section, Key(i), size_t(i) <= files.size() ? files[size_t(i - 1)] : std::string());
}

void AddRecentFile(std::vector<std::string>& files, const std::string& fileName) {
    // one entry per name, as names are compared
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&fileName](const std::string& f) { return SameFileName(f, fileName); }),
                files.end());
    // The name must not refer to an element of this list, because the erase above has already
    // shifted the elements.
    files.insert(files.begin(), fileName);
    if (files.size() > size_t(cMaxRecentFiles)) files.resize(size_t(cMaxRecentFiles));
}

}  // namespace kv
