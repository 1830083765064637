/*
 * Plays a power cut on a set of folders. Environment gives the variables under which a program
 * runs with a preloaded library, which keeps its records in the state folder. Cut then puts the
 * folders back to what those records hold and clears them for the next run. Files named as
 * belonging to others are left alone. Trace and Stopped let a test follow the program meanwhile.
 */
#include "tests/app/powercut.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kv::test {

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty text. Trace and Stopped rely on this for a missing
// trace or an ended process.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

TPowerCut::TPowerCut(std::string stateDir, std::vector<std::string> folders, std::vector<std::string> othersFiles)
    : state_(std::move(stateDir)), folders_(std::move(folders)), others_(std::move(othersFiles)) {
    fs::create_directories(state_);
}

std::vector<std::pair<std::string, std::string>> TPowerCut::Environment(int syncMs,
                                                                        const std::string& stopAfter) const {
    std::string dirs;
    // The colon separates the folders, so no path may contain one. Their order counts too: Cut
    // finds each list by the folder's index.
    for (const std::string& f : folders_) dirs += (dirs.empty() ? "" : ":") + f;
    std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", KV_SYNC_SHIM},
                                                            {"KV_SHIM_DIRS", dirs},
                                                            {"KV_SHIM_STATE", state_}};
    std::string ignore;
    for (const std::string& o : others_) ignore += (ignore.empty() ? "" : ":") + fs::path(o).filename().string();
    if (!ignore.empty()) env.push_back({"KV_SHIM_IGNORE", ignore});
    // A time of 0 or less leaves the variable out altogether, as an empty stopAfter does below.
    if (syncMs > 0) env.push_back({"KV_SHIM_SYNC_MS", std::to_string(syncMs)});
    if (!stopAfter.empty()) env.push_back({"KV_SHIM_STOP", stopAfter});
    return env;
}

void TPowerCut::Cut() {
    for (size_t k = 0; k < folders_.size(); ++k) {
        const fs::path list = fs::path(state_) / ("dir-" + std::to_string(k) + ".list");
        // Without a list nothing was recorded for this folder, so it stays as it is.
        if (!fs::exists(list)) continue;
        std::map<std::string, std::string> names;  // name -> inode
        std::istringstream in(Bytes(list));
        // Each line holds an inode and a name. The name is the rest of the line, so blanks in it
        // survive; a later line for the same name wins.
        for (std::string inode, name; in >> inode && std::getline(in >> std::ws, name);) names[name] = inode;
        const fs::path folder = folders_[k];
        auto others = [&](const fs::path& file) {
            for (const std::string& o : others_)
                if (fs::path(o).lexically_normal() == file.lexically_normal()) return true;
            return false;
        };
        std::error_code ec;
        // Regular files missing from the list are removed, as their names would not have survived
        // the cut. Folders and links stay.
        for (const auto& e : fs::directory_iterator(folder))
            if (e.symlink_status(ec).type() == fs::file_type::regular && !names.count(e.path().filename().string()) &&
                !others(e.path()))
                fs::remove(e.path());
        for (const auto& [name, inode] : names) {
            if (others(folder / name)) continue;
            const fs::path image = fs::path(state_) / ("img-" + inode), base = fs::path(state_) / ("base-" + inode);
            // The recorded image comes first, then the base; with neither, the name survives but
            // the file is empty.
            Put(folder / name, fs::exists(image) ? Bytes(image) : fs::exists(base) ? Bytes(base) : std::string());
        }
    }
    Clear();
}

void TPowerCut::Clear() {
    for (const auto& e : fs::directory_iterator(state_)) fs::remove_all(e.path());
}

std::vector<std::string> TPowerCut::Trace() const {
    std::vector<std::string> out;
    std::istringstream in(Bytes(fs::path(state_) / "trace"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool Stopped(qint64 pid) {
    const std::string stat = Bytes("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself contain one, so the last is searched
    // for: in "12 (a) b) T 1" the state letter T follows two characters after it. Linux uses T for
    // stopped and t for stopped by a tracer.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'T' || stat[close + 2] == 't');
}

}  // namespace kv::test
