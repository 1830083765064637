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

namespace kv {

// How near an entry of a folder is to the name asked for, among entries that
// are one name with it (FoldName): 0 its exact bytes; 1 the exact stem with
// the extension in another case (a name the program gave an extension of its
// own, ".ldf"); 2 one name only by folding. The nearest answers; the first in
// byte order among entries equally near.
int NameNearness(std::string_view entry, std::string_view asked);
// Whether the entry answers for the name before the one found so far.
bool NearerEntry(std::string_view entry, std::string_view found, std::string_view asked);

// ResolvePath's walk with the lookup of a name in a folder given: the entry of
// `dir` equal to `name` without regard to case, or empty.
std::string ResolvePathWith(std::string_view path,
                            const std::function<std::string(const std::string& dir, const std::string& name)>& findNoCase);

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
