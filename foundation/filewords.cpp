/*
 * Turns error codes, paths and reasons into sentences for the user; nothing here opens or changes
 * a file. A message is looked up by key with a built-in wording as fallback, and the %s marks in a
 * key show how many arguments its text takes and in what order. Reasons and sentences are built
 * separately: SystemErrorText or one of the link functions yields a phrase, which a caller can
 * pass as `why` to a function that wraps it in a full sentence. The error codes are errno values
 * plus the negative ones of the header, so one int carries both kinds.
 */
#include "foundation/filewords.h"

#include <cerrno>
#include <cstring>

#include "foundation/foldname.h"
#include "foundation/paths.h"
#include "foundation/msgtext.h"

namespace kv {

// Some codes share a key: EPERM speaks with the words of EACCES, ENFILE with those of EMFILE,
// ETXTBSY with those of EBUSY. The fallback stays the caller's, so without a translation EPERM and
// EACCES can still read differently.
std::string SystemErrorText(int code, std::string_view systemWords) {
    // the errors a file that is written can meet
    static constexpr std::pair<int, const char*> kKeys[] = {
        {ENOENT, "os_error_ENOENT"}, {EACCES, "os_error_EACCES"}, {EPERM, "os_error_EACCES"},
        {ENOTDIR, "os_error_ENOTDIR"}, {EISDIR, "os_error_EISDIR"}, {ENOSPC, "os_error_ENOSPC"},
        {EROFS, "os_error_EROFS"}, {EDQUOT, "os_error_EDQUOT"}, {EIO, "os_error_EIO"},
        {EFBIG, "os_error_EFBIG"}, {ENAMETOOLONG, "os_error_ENAMETOOLONG"}, {ELOOP, "os_error_ELOOP"},
        {kNotRegularFile, "os_error_not_regular"}, {kLinkRefused, "os_error_link_refused"},
        {kRefusedAtLoad, "write_refused_at_load"}, {kReadOnlyFile, "file_read_only"}, {EBUSY, "os_error_EBUSY"},
        {EEXIST, "os_error_EEXIST"}, {EMFILE, "os_error_EMFILE"}, {ENFILE, "os_error_EMFILE"},
        {ETXTBSY, "os_error_EBUSY"}, {EXDEV, "os_error_EXDEV"}, {ENOMEM, "os_error_ENOMEM"}};
    // The station's own codes are negative and errno values positive, so no two entries compete
    // for a number. A new code needs a line here to be translated at all.
    for (const auto& [number, key] : kKeys)
        if (number == code) return GetStringOr(key, systemWords);
    // A code outside the table, such as EINVAL, gets the given words with no lookup.
    return std::string(systemWords);
}

// The negative codes must be caught before strerror, which knows only the system's numbers. Its
// result is copied into the returned string at once, since a later strerror call may overwrite the
// buffer.
std::string SystemWords(int code) {
    return code == kNotRegularFile  ? "not a regular file"
           : code == kLinkRefused   ? "a link that leads where Korvane does not write"
           : code == kRefusedAtLoad ? "Korvane refused this file when it loaded it and does not write over it"
           : code == kReadOnlyFile  ? "it is read-only (no one may write it)"
                                    : std::strerror(code);
}

// The temporary string from SystemWords lives until the call is over, so the view into it stays
// valid.
std::string SystemErrorText(int code) { return SystemErrorText(code, SystemWords(code)); }

// Only the last part of the path is looked for, anywhere in the message, with both sides folded:
// "/a/Report.TXT" is found in "report.txt is locked". An empty name is ruled out first, because
// find would report it in every message.
bool NamesFile(const std::string& message, const std::string& fileName) {
    const std::string name = FoldName(ExtractFileName(fileName));
    return !name.empty() && FoldName(message).find(name) != std::string::npos;
}

// The test uses the bare name, but the prefix is `fileName` as given, folder included: "/a/b.txt"
// and "disk full" give "/a/b.txt: disk full", while "B.TXT is locked" stays as it is.
std::string WithFileName(const std::string& fileName, const std::string& message) {
    return NamesFile(message, fileName) ? message : fileName + ": " + message;
}

std::string FileTooLargeText(const std::string& path, int64_t size) {
    return Format(GetStringOr("file_%s_too_large_%s", "The file %s is too large (%s bytes)"),
                  {path, IntToStr(size)});
}

// The inner lookup runs first and gets ": %s" appended, so that Format has a place for the path. A
// language with only "file_not_found" set to "File not found" thus yields "File not found: /a/b".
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
    // Other codes, EIO for example, take their reason from SystemErrorText, so a code added to its
    // table is worded here too.
    return FormatStringOr("file_%s_unreadable_%s", "The file %s cannot be read: %s", {path, SystemErrorText(code)});
}

// The folders play no part in the comparison, only the two file names. Either question names
// `existing`, the file that would be lost.
std::string ReplaceQuestionText(const std::string& asked, const std::string& existing) {
    // the same name, or one whose extension alone the program wrote in other letters
    if (NameNearness(ExtractFileName(existing), ExtractFileName(asked)) <= 1)
        return FormatStringOr("file_%s_exists_override", "The file %s already exists. Overwrite it?", {existing});
    return FormatStringOr("file_%s_exists_as_%s_override",
                          "The name %s is the file \"%s\" here, spelt otherwise. Overwrite that file?", {asked, existing});
}

// Words the code and hands over to the other overload, so both give the same sentence.
std::string FolderNotMadeText(const std::string& folder, int code) { return FolderNotMadeText(folder, SystemErrorText(code)); }

std::string FolderNotMadeText(const std::string& folder, const std::string& why) {
    return FormatStringOr("folder_%s_not_made_%s", "The folder %s cannot be made: %s", {folder, why});
}

std::string FolderNotOwnText(const std::string& folder) {
    return FormatStringOr("folder_%s_not_own", "The folder %s is not the program's own folder: it is not used", {folder});
}

std::string FileNotSavedText(const std::string& path, const std::string& why) {
    return FormatStringOr("file_%s_not_saved_%s", "\"%s\" not saved: %s", {path, why});
}

std::string FileNotStoredText(const std::string& name, const std::string& why) {
    return FormatStringOr("file_%s_not_stored_%s", "\"%s\" not backed up: %s", {name, why});
}

// The views are copied explicitly because a string_view does not convert to std::string by itself.
std::string PathOutsideText(std::string_view path, std::string_view folder) {
    return FormatStringOr("path_%s_outside_%s", "\"%s\" lies outside \"%s\"", {std::string(path), std::string(folder)});
}

// The reason stands in brackets in mid-sentence, so `why` should be a short phrase without a full
// stop.
std::string ExceptLogNotWrittenText(const std::string& file, const std::string& why) {
    return FormatStringOr("except_log_%s_not_written_%s",
                          "The error log %s cannot be written (%s): its lines go to the terminal.", {file, why});
}

std::string FileNotDeletedText(const std::string& path, const std::string& why) {
    return FormatStringOr("file_%s_not_deleted_%s", "\"%s\" not deleted: %s", {path, why});
}

// A phrase, not a sentence: as `why` of FileNotSavedText it reads "\"x\" not saved: it is a link
// that leads out of the folder /b". The link texts below are built the same way.
std::string LinkLeadsOutText(const std::string& folder) {
    return FormatStringOr("link_leads_out_of_%s", "it is a link that leads out of the folder %s", {folder});
}

std::string LinkToNothingText(const std::string& target) {
    return FormatStringOr("link_to_%s_missing", "it is a link to %s, which does not exist", {target});
}

std::string LinkOtherOwnerText(const std::string& target) {
    return FormatStringOr("link_to_%s_other_user", "it is a link to %s, a file of another user", {target});
}

std::string LinkToText(const std::string& target, const std::string& why) {
    return FormatStringOr("link_to_%s_%s", "it is a link to %s: %s", {target, why});
}

// The literal is broken before "ck" on purpose: a hex escape takes in every hex digit that
// follows, and "c" is one, so "\xBC" and "ck" in one literal would not compile. ControlSocketText
// breaks its literals for the same reason.
std::string LinkLoopText() {
    return GetStringOr("link_loop",
                       "sie ist eine Verkn\xC3\xBCpfung in einem Kreis: ihre Verkn\xC3\xBCpfungen f\xC3\xBChren auf "
                       "sich selbst zur\xC3\xBC"
                       "ck");
}

// `target` is what the first link points to, `end` the name at which the chain stops.
std::string LinkChainToNothingText(const std::string& target, const std::string& end) {
    return FormatStringOr(
        "link_to_%s_ends_at_%s_missing",
        "sie ist eine Verkn\xC3\xBCpfung auf %s, eine Verkn\xC3\xBCpfung, deren Kette bei %s endet, das es nicht gibt",
        {target, end});
}

// `systemWords` is used only for codes other than the two handled first, and goes in as given,
// without SystemErrorText.
std::string ControlSocketText(const std::string& socketPath, int code, const std::string& systemWords) {
    if (code == ENOENT)
        return FormatStringOr("control_socket_%s_missing",
                              "Die Steuerung ist nicht erreichbar: ihren Socket %s gibt es nicht (die Steuerung "
                              "oder ihre Br\xC3\xBC"
                              "cke l\xC3\xA4uft nicht)",
                              {socketPath});
    // The socket's file can outlast the process that listened on it, so this case is told apart
    // from a missing socket.
    if (code == ECONNREFUSED)
        return FormatStringOr("control_socket_%s_refused",
                              "Die Steuerung ist nicht erreichbar: an ihrem Socket %s h\xC3\xB6rt niemand zu (die "
                              "Steuerung oder ihre Br\xC3\xBC"
                              "cke l\xC3\xA4uft nicht)",
                              {socketPath});
    return FormatStringOr("control_socket_%s_%s", "Die Steuerung ist nicht erreichbar an %s: %s",
                          {socketPath, systemWords});
}

// Takes no reason, since the sentence holds it; where kRefusedAtLoad is only the reason inside
// another message, SystemErrorText words it.
std::string RefusedFileKeptText(const std::string& path) {
    return FormatStringOr("file_%s_kept_refused_at_load",
                          "The file %s was not written: Korvane refused it when it loaded it, and it stays as it was.",
                          {path});
}

}  // namespace kv
