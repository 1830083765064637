// File names: the folders, names and extensions of paths as stored files
// spell them ("\" and "/" both separate folders, "X:" is a drive), the one
// rule that turns "\" into "/", and the name a path has on this system,
// found without regard to case where the exact name is not there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kv {

// Both "\" and "/" separate folders; "X:" is a drive prefix.
bool IsPathDelimiter(char c);
// The path starts with a Windows drive ("X:"), which names nothing on this system.
bool HasDrivePrefix(std::string_view path);
// The one backslash rule: every "\" of a stored name becomes "/".
std::string SlashedPath(std::string_view path);
std::string ExtractFilePath(std::string_view path);  // folder with its trailing separator
std::string ExtractFileDir(std::string_view path);   // folder without it (a root keeps it)
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // ".ext" or empty
std::string ChangeFileExt(std::string_view path, std::string_view ext);  // ext with its dot
// Appends ext (without dot) when the name has no extension; an empty name stays empty.
std::string DefaultExtension(std::string_view path, std::string_view ext);
// Adds the folder's own separator ("\" when it holds "\" and no "/", else "/")
// unless it already ends with one; an empty folder stays empty.
std::string IncludeTrailingPathDelimiter(std::string_view folder);

// The older rule of the settings and scripts: a bare drive ("C:") gets a
// backslash; a text of three or more characters gets the folder's own
// separator unless it ends with one; shorter texts stay as they are.
std::string IncludeTrailingBackslash(std::string_view folder);

// True when the text is not empty, holds no ":" and does not begin with "\" or "/".
bool IsRelativePath(std::string_view path);
// Whether a component of the path (between "\" or "/") is "..".
bool HasParentStep(std::string_view path);
// A path whose folder part is empty or relative is joined to the base folder;
// an absolute one is returned unchanged, as is any path when the base is empty.
std::string MakeAbsolutePath(std::string_view path, std::string_view base);
// Cuts the base folder (plus separator) off the front, compared without regard
// to case or separator style; otherwise the path unchanged.
std::string MakeRelativePath(std::string_view path, std::string_view base);
// The file name of the path placed in the folder; an empty folder returns the path.
std::string ChangeFilePath(std::string_view path, std::string_view folder);

// How near an entry of a folder is to the name asked for, among entries that
// are one name with it (FoldName): 0 its exact bytes; 1 the exact stem with
// the extension in another case (a name the program gave an extension of its
// own, ".ldf"); 2 one name only by folding. The nearest answers; the first in
// byte order among entries equally near.
int NameNearness(std::string_view entry, std::string_view asked);
// Whether the entry answers for the name before the one found so far.
bool NearerEntry(std::string_view entry, std::string_view found, std::string_view asked);

// The name to open on this system: "\" becomes "/"; when the exact name does not
// exist, each folder and the file name are looked up without regard to case.
// Components that do not exist keep the caller's spelling, so a new file is
// created as spelled. Drive prefixes ("C:\...") are left as they are.
std::string ResolvePath(std::string_view path);
// ResolvePath's walk with the lookup of a name in a folder given: the entry of
// `dir` equal to `name` without regard to case, or empty.
std::string ResolvePathWith(std::string_view path,
                            const std::function<std::string(const std::string& dir, const std::string& name)>& findNoCase);
// A regular file is at the name (links followed).
bool FileExists(const std::string& path);
// Nothing at all is at the name (a link to nothing counts as nothing): a
// reader that finds something else than a regular file names it instead of
// taking it as missing.
bool FileMissing(const std::string& path);
// What is at a name, looked at without opening it.
struct TFileFacts {
    bool Exists = false;   // something is there (a link to nothing counts when links are not followed)
    bool Regular = false;  // a regular file
    bool Folder = false;
    bool Link = false;     // a link (only when links are not followed)
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // the modification time, nanoseconds since 1970
    uint64_t Device = 0, Inode = 0;
    uint32_t Mode = 0;       // the permission bits
    uint32_t Owner = 0;
    int Error = 0;           // why nothing is known (ENOENT: nothing there)
    // The same file as the other (both there).
    bool SameFile(const TFileFacts& other) const {
        return Exists && other.Exists && Device == other.Device && Inode == other.Inode;
    }
    // No write permission bit at all.
    bool ReadOnly() const { return Exists && (Mode & 0222) == 0; }
};
TFileFacts FileFactsOf(const std::string& path, bool followLinks = true);
// A folder is at the name (links followed).
bool FolderExists(const std::string& path);
// The station may create files in the folder.
bool FolderWritable(const std::string& path);
// The path with every link followed, as the system knows it; empty when a
// part of it is not there.
std::string RealPathOf(const std::string& path);
// What the link at the name leads to, as the link spells it (whether or not
// anything is there); empty when no link is at the name.
std::string LinkTarget(const std::string& path);
// FileExists after ResolvePath.
bool FileExistsResolved(std::string_view path);
// The file that writing under the name replaces: the name itself, or the one
// whose name differs from it only in case (writers resolve the name and write
// there, as on the system where both names are one file); empty when none
// exists.
std::string FileToReplace(std::string_view path);

// The program file and its folder (without trailing separator). The start-up
// code or a test may name the program file; otherwise the running binary.
std::string GetExeName();
std::string GetExePath();
void SetExeFileName(const std::string& path);

}  // namespace kv
