// What stands at a path as a test sees it: its kind and what it holds (a
// file's bytes, a link's text, a device's numbers), links never followed; and
// the same of every entry below a folder.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace kv::test {

// The bytes of the regular file at the path (empty for anything else), as a
// test looks at them: a look, not a reader of the station, so a file it cannot
// read is not recorded as refused at load.
inline std::string BytesSeen(const std::string& path) {
    struct stat st;
    // a folder opens as a stream and throws at the first read
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    std::ifstream in(path, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

inline std::string Seen(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link:" + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device:" + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    if (!S_ISREG(st.st_mode)) return "other";
    if (::access(path.c_str(), R_OK) != 0) return "file, unreadable";
    return "file:" + BytesSeen(path);
}

inline std::map<std::string, std::string> SeenBelow(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        out[it->path().string()] = Seen(it->path().string());
    return out;
}

}  // namespace kv::test
