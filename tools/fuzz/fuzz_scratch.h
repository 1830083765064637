// The scratch folder of a fuzz target: one per process, RAM-backed when the
// machine has /dev/shm, removed when the process ends. A run that dies on a
// finding cannot remove its own; the next start removes the folders of the
// same target whose process is gone.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace kv::fuzz {

inline std::string ScratchBase() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

// "kv-<target>-fuzz-<pid>" of a process that no longer runs.
inline bool IsStaleScratch(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string pid = name.substr(prefix.size());
    if (pid.size() > 9 || pid.find_first_not_of("0123456789") != std::string::npos) return false;
    const long p = std::strtol(pid.c_str(), nullptr, 10);
    return p > 0 && ::kill(static_cast<pid_t>(p), 0) != 0 && errno == ESRCH;
}

inline void RemoveScratch(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The folder, made on first use. Holds nothing of the user's: everything in it goes.
inline const std::string& ScratchFolder(const std::string& target) {
    static const std::string folder = [&] {
        const std::string base = ScratchBase();
        const std::string prefix = "kv-" + target + "-fuzz-";
        std::error_code ec;
        for (auto it = std::filesystem::directory_iterator(base, ec); !ec && it != std::filesystem::directory_iterator();
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (IsStaleScratch(name, prefix) && it->is_directory(ec) && !it->is_symlink(ec)) RemoveScratch(it->path());
        }
        std::string f = base + "/" + prefix + std::to_string(::getpid());
        RemoveScratch(f);
        std::filesystem::create_directories(f);
        static std::string atExit;
        atExit = f;
        std::atexit([] { RemoveScratch(atExit); });
        return f;
    }();
    return folder;
}

}  // namespace kv::fuzz
