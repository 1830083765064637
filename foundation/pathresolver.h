// Names found in any case for a run over many of them (a restore): each folder
// is listed once while the resolver lives, not once for every name in it, and
// each folder's walk inside its installation is taken once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/paths.h"

namespace kv {

// The path made absolute against the folder, refused (EInOutError) unless it
// stays inside: a relative path without ".." components, or an absolute one
// below the folder (compared as MakeRelativePath does); a symbolic link on the
// way that leads out of the folder is refused too. With an empty folder only
// relative paths without ".." pass.
std::string PathInside(std::string_view path, std::string_view folder);

// PathInside with the names found by `resolve`; `staysInside` answers whether
// the walk below the resolved folder (the one writer's, TInsideWalk) stays in
// it, when given (a run over many names walks each folder once).
using TStaysInside = std::function<bool(const std::string& folder, const std::string& below)>;
std::string PathInsideWith(std::string_view path, std::string_view folder,
                           const std::function<std::string(std::string_view)>& resolve,
                           const TStaysInside& staysInside = {});

class TPathResolver {
public:
    // As ResolvePath, from the folders as they were when first listed and what Made added since.
    std::string Resolve(std::string_view path);
    // As PathInside, its names found by Resolve.
    std::string Inside(std::string_view path, std::string_view folder);
    // A file or folder made since (every folder on its way included): later
    // names find it in the spelling it was made with.
    void Made(std::string_view path);

private:
    // A name's FoldName to the entries that are one name with it.
    using TListing = std::unordered_map<std::string, std::vector<std::string>>;
    TListing& Listing(const std::string& dir);
    std::string Find(const std::string& dir, const std::string& name);
    // Whether the walk from root to below stays inside; each folder walked once.
    bool StaysInside(const std::string& root, const std::string& below);

    std::unordered_map<std::string, TListing> folders_;
    // A folder's name as asked to the folder it is on disk (only folders that are there).
    std::unordered_map<std::string, std::string> resolvedFolders_;
    // Of each folder walked below the folder it must stay in (both resolved):
    // whether it stays inside.
    std::map<std::pair<std::string, std::string>, bool> inside_;
};

}  // namespace kv
