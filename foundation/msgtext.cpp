#include "foundation/msgtext.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/globutil.h"
#include "foundation/refusedfiles.h"

namespace kv {

std::string GetStringOr(std::string_view key, std::string_view builtIn) {
    std::string text = GetString(key);
    return text.empty() || text == key ? std::string(builtIn) : text;
}

std::string FormatStringOr(std::string_view key, std::string_view builtIn, std::initializer_list<FormatArg> args) {
    const std::string text = GetString(key);
    if (!text.empty() && text != key) {
        try {
            return Format(text, args);
        } catch (const EConvertError&) {
            // a translation that lost its placeholders
        }
    }
    return Format(builtIn, args);
}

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

bool HoldsNoText(std::string_view bytes) {
    // UTF-16 puts a zero byte beside each blank; elsewhere a zero byte is content
    bool utf16 = false;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
        bytes.remove_prefix(2);
        utf16 = true;
    }
    for (unsigned char c : bytes)
        if (c > 0x20 || (c == 0 && !utf16)) return false;
    return true;
}

TTextFault TextFaultOf(std::string_view bytes) {
    TTextFault fault;
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\x1A') --end;
    fault.TextSize = end;
    int line = 1;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') ++line;
        if (NoTextByte(c)) {
            if (fault.Byte < 0) {
                fault.Byte = c;
                fault.Line = line;
            }
            if (c == 0) {
                fault.Nul = true;
                fault.Line = line;
                break;
            }
        }
    }
    return fault;
}

std::string TextFaultText(const std::string& path, const TTextFault& fault, bool builtIn) {
    if (!fault) return std::string();
    const char* key = fault.Nul ? "file_%s_not_text" : "file_%s_control_byte_%s";
    const char* text = fault.Nul ? "The file %s is not a text file (it holds NUL bytes)"
                                 : "The file %s is not a text file (it holds the control byte %s)";
    const std::string byte = "0x" + IntToHex(fault.Byte, 2);
    const char* inLine = "%s, in line %d";
    if (builtIn) {
        const std::string what = fault.Nul ? Format(text, {path}) : Format(text, {path, byte});
        return fault.Line > 0 ? Format(inLine, {what, fault.Line}) : what;
    }
    const std::string what = fault.Nul ? FormatStringOr(key, text, {path}) : FormatStringOr(key, text, {path, byte});
    return fault.Line > 0 ? FormatStringOr("text_fault_%s_in_line_%d", inLine, {what, fault.Line}) : what;
}

bool ReadTextFile(const std::string& path, std::string& bytes, int64_t maxBytes) {
    if (!ReadExistingFile(path, bytes, maxBytes)) return false;
    const TTextFault fault = TextFaultOf(bytes);
    if (fault) {
        bytes.clear();
        ENotTextFile refused(path, fault);
        RecordRefusedFile(path, refused.Message());
        throw refused;
    }
    bytes.resize(fault.TextSize);
    ForgetRefusedFile(path);
    return true;
}

std::string ReadTextFileFault(const std::string& path, std::string& bytes, int64_t maxBytes) {
    bytes.clear();
    const std::string resolved = ResolvePath(path);
    try {
        if (!ReadExistingFile(resolved, bytes, maxBytes)) return FileNotFoundText(path);
    } catch (const EFileTooLarge& e) {
        return e.what();  // names the file and its size
    } catch (const EFOpenError&) {
        struct stat st {};
        const int code = ::stat(resolved.c_str(), &st) != 0 ? errno
                         : S_ISDIR(st.st_mode)               ? EISDIR
                         : !S_ISREG(st.st_mode)              ? kNotRegularFile
                         : ::access(resolved.c_str(), R_OK) != 0 ? errno
                                                                 : EIO;
        return FileUnreadableText(path, code);
    }
    if (bytes.empty()) return FileEmptyText(path);
    const TTextFault fault = TextFaultOf(bytes);
    if (fault) {
        const std::string said = TextFaultText(path, fault);
        RecordRefusedFile(resolved, said);
        return said;
    }
    bytes.resize(fault.TextSize);
    ForgetRefusedFile(resolved);
    return std::string();
}

}  // namespace kv
