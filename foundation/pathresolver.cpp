#include "foundation/pathresolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "foundation/foldname.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "foundation/writeplace.h"

namespace kv {

std::string PathInside(std::string_view path, std::string_view folder) { return PathInsideWith(path, folder, ResolvePath); }

std::string PathInsideWith(std::string_view path, std::string_view folder,
                           const std::function<std::string(std::string_view)>& resolve, const TStaysInside& staysInside) {
    const std::string rel = MakeRelativePath(path, folder);
    auto refuse = [&] { return EInOutError(PathOutsideText(path, folder)); };
    if (!IsRelativePath(rel) || HasParentStep(rel)) throw refuse();
    const std::string result = MakeAbsolutePath(rel, folder);
    // Links are followed only in folders of this system (a drive path names none).
    const std::string resolvedFolder = resolve(folder);
    if (resolvedFolder.empty() || HasDrivePrefix(resolvedFolder)) return result;
    std::string below = MakeRelativePath(resolve(result), resolvedFolder);
    if (!IsRelativePath(below)) below = rel;
    below = SlashedPath(below);
    // the walk the writer takes: below the folder, every link followed (to a
    // file that is there or not), never out of it
    const bool inside = staysInside ? staysInside(resolvedFolder, below) : [&] {
        TInsideWalk walk(resolvedFolder);
        if (!walk.Opened()) return true;  // a folder that is not there holds no link
        TFilePlace place;
        const TWalkEnd end = walk.Walk(below, true, false, place);
        return end != TWalkEnd::Outside && end != TWalkEnd::Loop;
    }();
    if (!inside) throw refuse();
    return result;
}

TPathResolver::TListing& TPathResolver::Listing(const std::string& dir) {
    auto [it, fresh] = folders_.try_emplace(dir);
    if (!fresh) return it->second;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) it->second[FoldName(e->d_name)].push_back(e->d_name);
        ::closedir(d);
    }
    return it->second;
}

std::string TPathResolver::Find(const std::string& dir, const std::string& name) {
    const TListing& listing = Listing(dir);
    const auto hit = listing.find(FoldName(name));
    if (hit == listing.end()) return std::string();
    // as ResolvePath: the nearest spelling answers
    std::string found;
    for (const std::string& entry : hit->second)
        if (NearerEntry(entry, found, name)) found = entry;
    return found;
}

std::string TPathResolver::Resolve(std::string_view path) {
    const auto find = [this](const std::string& dir, const std::string& name) { return Find(dir, name); };
    if (HasDrivePrefix(path)) return std::string(path);  // a Windows drive: nothing to look up here
    const std::string p = SlashedPath(path);
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == p.size() || p[slash - 1] == '/')
        return ResolvePathWith(p, find);
    const std::string name = p.substr(slash + 1);
    if (name == "." || name == "..") return ResolvePathWith(p, find);
    // the folder resolved once for all its files: a folder that is there keeps its spelling for the run
    const std::string dir = p.substr(0, slash);
    auto known = resolvedFolders_.find(dir);
    if (known == resolvedFolders_.end()) {
        std::string folder = ResolvePathWith(dir, find);
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ResolvePathWith(p, find);
        known = resolvedFolders_.emplace(dir, std::move(folder)).first;
    }
    // the folder's listing under the name ResolvePathWith gives it (with its separator)
    const std::string folder = known->second + "/";
    const std::string file = folder + name;
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0) return file;
    const std::string hit = Find(folder, name);
    return hit.empty() ? file : folder + hit;
}

std::string TPathResolver::Inside(std::string_view path, std::string_view folder) {
    return PathInsideWith(path, folder, [this](std::string_view p) { return Resolve(p); },
                          [this](const std::string& root, const std::string& below) { return StaysInside(root, below); });
}

bool TPathResolver::StaysInside(const std::string& root, const std::string& below) {
    const auto walked = [&](const std::string& relative) {
        TInsideWalk walk(root);
        TFilePlace place;
        const TWalkEnd end = walk.Opened() ? walk.Walk(relative, true, false, place) : TWalkEnd::Placed;
        return end != TWalkEnd::Outside && end != TWalkEnd::Loop;
    };
    // the file's folder is walked once for every file in it
    const size_t slash = below.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : below.substr(0, slash);
    auto [known, fresh] = inside_.try_emplace({root, dir}, true);
    if (fresh && !dir.empty()) known->second = walked(dir);
    if (!known->second) return false;
    // the file's own entry: a link there is walked whole, whether its target is there or not
    struct stat st;
    if (::lstat((IncludeTrailingPathDelimiter(root) + below).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return walked(below);
    return true;
}

void TPathResolver::Made(std::string_view path) {
    const std::string p = SlashedPath(path);
    if (p.empty()) return;
    // the folders named as ResolvePathWith names them while it walks
    std::string out = p[0] == '/' ? "/" : "";
    for (size_t i = p[0] == '/' ? 1 : 0; i <= p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            if (auto it = folders_.find(out.empty() ? "." : out); it != folders_.end()) {
                auto& entries = it->second[FoldName(comp)];
                if (std::find(entries.begin(), entries.end(), comp) == entries.end()) entries.push_back(comp);
            }
            out += comp;
        }
        if (j < p.size()) out += '/';
        i = j + 1;
    }
}

}  // namespace kv
