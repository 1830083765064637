// A scratch folder per test, removed afterwards; and one per test process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/classes.h"
#include "tests/foundation/fileseen.h"

class ScratchDir {
public:
    ScratchDir() {
        char tmpl[] = "/tmp/kvtest-XXXXXX";
        root_ = mkdtemp(tmpl);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        for (auto& e : std::filesystem::recursive_directory_iterator(root_, ec))
            if (e.is_directory()) std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        kv::WriteFileAtomic(Path(name), bytes);
        return Path(name);
    }
    std::string Read(const std::string& name) const { return kv::test::BytesSeen(Path(name)); }

private:
    std::string root_;
};

// A folder of this test process's own, its path ending in "/", removed when the
// process ends: files of fixed names in it never meet those of another test
// process running at the same time.
inline const std::string& ProcessScratch() {
    static const ScratchDir dir;
    static const std::string path = dir.Root() + "/";
    return path;
}
