// What stands at a path as a test sees it: its kind and what it holds (a
// file's bytes, a link's text, a device's numbers), links never followed; and
// the same of every entry below a folder.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>


namespace kv::test {

inline std::string Seen(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    if (S_ISLNK(st.st_mode)) return "link:" + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISFIFO(st.st_mode)) return "fifo";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device:" + std::to_string(major(st.st_rdev)) + "," + std::to_string(minor(st.st_rdev));
    if (!S_ISREG(st.st_mode)) return "other";
    // read as a look, not as a reader of the station: a file nobody may read
    // is not recorded as refused by the test
    std::ifstream in(path, std::ios::binary);
    if (!in) return "file, unreadable";
    return "file:" + std::string(std::istreambuf_iterator<char>(in), {});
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
