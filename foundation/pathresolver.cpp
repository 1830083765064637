#include "foundation/pathresolver.h"

#include <dirent.h>

#include "foundation/foldname.h"
#include "foundation/globutil.h"

namespace kv {

TPathResolver::TListing& TPathResolver::Listing(const std::string& dir) {
    auto [it, fresh] = folders_.try_emplace(dir);
    if (!fresh) return it->second;
    if (DIR* d = ::opendir(dir.c_str())) {
        // the first in byte order answers for entries that are one name, as for ResolvePath
        while (const dirent* e = ::readdir(d)) {
            auto [entry, added] = it->second.try_emplace(FoldName(e->d_name), e->d_name);
            if (!added && std::string_view(e->d_name) < entry->second) entry->second = e->d_name;
        }
        ::closedir(d);
    }
    return it->second;
}

std::string TPathResolver::Find(const std::string& dir, const std::string& name) {
    const TListing& listing = Listing(dir);
    const auto hit = listing.find(FoldName(name));
    return hit == listing.end() ? std::string() : hit->second;
}

std::string TPathResolver::Resolve(std::string_view path) {
    return ResolvePathWith(path, [this](const std::string& dir, const std::string& name) { return Find(dir, name); });
}

std::string TPathResolver::Inside(std::string_view path, std::string_view folder) {
    return PathInsideWith(path, folder, [this](std::string_view p) { return Resolve(p); });
}

void TPathResolver::Made(std::string_view path) {
    std::string p(path);
    for (auto& c : p) if (c == '\\') c = '/';
    if (p.empty()) return;
    // the folders named as ResolvePathWith names them while it walks
    std::string out = p[0] == '/' ? "/" : "";
    for (size_t i = p[0] == '/' ? 1 : 0; i <= p.size();) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string comp = p.substr(i, j - i);
        if (!comp.empty()) {
            if (auto it = folders_.find(out.empty() ? "." : out); it != folders_.end())
                it->second.try_emplace(FoldName(comp), comp);
            out += comp;
        }
        if (j < p.size()) out += '/';
        i = j + 1;
    }
}

}  // namespace kv
