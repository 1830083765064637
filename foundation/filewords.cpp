#include "foundation/filewords.h"

#include <cerrno>
#include <cstring>

#include "foundation/paths.h"
#include "foundation/msgtext.h"

namespace kv {

std::string SystemErrorText(int code, std::string_view systemWords) {
    // the errors a file that is written can meet
    static constexpr std::pair<int, const char*> kKeys[] = {
        {ENOENT, "os_error_ENOENT"}, {EACCES, "os_error_EACCES"}, {EPERM, "os_error_EACCES"},
        {ENOTDIR, "os_error_ENOTDIR"}, {EISDIR, "os_error_EISDIR"}, {ENOSPC, "os_error_ENOSPC"},
        {EROFS, "os_error_EROFS"}, {EDQUOT, "os_error_EDQUOT"}, {EIO, "os_error_EIO"},
        {EFBIG, "os_error_EFBIG"}, {ENAMETOOLONG, "os_error_ENAMETOOLONG"}, {ELOOP, "os_error_ELOOP"},
        {kNotRegularFile, "os_error_not_regular"}, {kLinkRefused, "os_error_link_refused"},
        {kRefusedAtLoad, "write_refused_at_load"}};
    for (const auto& [number, key] : kKeys)
        if (number == code) return GetStringOr(key, systemWords);
    return std::string(systemWords);
}

std::string SystemErrorText(int code) {
    const char* words = code == kNotRegularFile ? "Not a regular file"
                        : code == kLinkRefused  ? "A link that leads where Korvane does not write"
                        : code == kRefusedAtLoad ? "Korvane refused this file when it loaded it and does not write over it"
                                                 : std::strerror(code);
    return SystemErrorText(code, words);
}

std::string FileTooLargeText(const std::string& path, int64_t size) {
    return Format(GetStringOr("file_%s_too_large_%s", "The file %s is too large (%s bytes)"),
                  {path, IntToStr(size)});
}

std::string FileNotFoundText(const std::string& path) {
    return Format(GetStringOr("file_not_found_%s", GetStringOr("file_not_found", "Datei nicht gefunden") + ": %s"), {path});
}

std::string FileEmptyText(const std::string& path) {
    return Format(GetStringOr("file_%s_empty", "The file %s is empty"), {path});
}

std::string FileUnreadableText(const std::string& path, int code) {
    if (code == EISDIR) return FormatStringOr("file_%s_is_folder", "The file %s cannot be read: it is a folder", {path});
    if (code == kNotRegularFile)
        return FormatStringOr("file_%s_not_regular",
                              "The file %s cannot be read: it is no regular file (a FIFO, a device or a socket)", {path});
    if (code == EACCES || code == EPERM)
        return FormatStringOr("file_%s_no_read_permission", "The file %s cannot be read: no permission to read it",
                              {path});
    return FormatStringOr("file_%s_unreadable_%s", "The file %s cannot be read: %s", {path, SystemErrorText(code)});
}

std::string ReplaceQuestionText(const std::string& asked, const std::string& existing) {
    if (ExtractFileName(asked) == ExtractFileName(existing))
        return FormatStringOr("file_%s_exists_override", "The file %s already exists. Overwrite it?", {existing});
    return FormatStringOr("file_%s_exists_as_%s_override",
                          "The name %s is the file \"%s\" here, spelt otherwise. Overwrite that file?", {asked, existing});
}

std::string FolderNotMadeText(const std::string& folder, int code) {
    return FormatStringOr("folder_%s_not_made_%s", "The folder %s cannot be made: %s", {folder, SystemErrorText(code)});
}

std::string FileNotSavedText(const std::string& path, const std::string& why) {
    return FormatStringOr("file_%s_not_saved_%s", "\"%s\" not saved: %s", {path, why});
}

std::string PathOutsideText(std::string_view path, std::string_view folder) {
    return FormatStringOr("path_%s_outside_%s", "\"%s\" lies outside \"%s\"", {std::string(path), std::string(folder)});
}

}  // namespace kv
