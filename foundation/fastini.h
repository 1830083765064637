// INI files: the line-preserving in-memory image shared by every opener of a
// file (TMemIniFile, cached by name), the INI class the whole program opens its
// settings with (TFastInifile), the system's helpers on top (TMyIniFile) and the
// lookup of message texts by key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/geobase.h"
#include "foundation/speech.h"
#include "foundation/textread.h"
#include "foundation/sysutils.h"

namespace kv {

// The abstract INI file. Integers and Booleans go through ReadString and
// WriteString (decimal text; Booleans "1"/"0", any non-zero number reads true).
class TCustomIniFile : public TObject {
public:
    explicit TCustomIniFile(std::string fileName = {}) : fileName_(std::move(fileName)) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const { return fileName_; }

    virtual std::string ReadString(std::string_view section, std::string_view key, std::string_view def) = 0;
    virtual void WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;
    // Unreadable text gives the default.
    virtual Extended ReadFloat(std::string_view section, std::string_view key, Extended def);
    virtual void WriteFloat(std::string_view section, std::string_view key, Extended value);
    virtual void ReadSection(std::string_view section, TStringList& keys) = 0;
    virtual void ReadSections(TStringList& sections) = 0;
    virtual void ReadSectionValues(std::string_view section, TStringList& lines) = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view key) = 0;
    virtual void UpdateFile() = 0;

    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    bool ReadBool(std::string_view section, std::string_view key, bool def);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    virtual bool SectionExists(std::string_view section);
    virtual bool ValueExists(std::string_view section, std::string_view key);

protected:
    std::string fileName_;
};

// The largest INI file read: settings, machine and tool files are a few kB to
// a few MB; anything larger is not one of them.
constexpr int64_t cMaxIniFileBytes = int64_t(16) << 20;

// The in-memory image of one INI file. Every line is kept verbatim and in
// order (comments, blank lines, lines without "=", lines before the first
// section), each with its own line end (CR LF, LF or CR; lines added later take
// the file's first one, CR LF for a new file); section names and keys compare
// as SameText does (the key folded once, where the section's index is built);
// nothing is trimmed. The file is in its coding on disk (TIniCoding: the
// installation's code page unless told otherwise), UTF-8 here; a file that
// starts with the UTF-8 byte-order mark keeps it and stays UTF-8 (bytes that
// are no UTF-8 as they stand), a file in plain UTF-8 stays so while its text
// reads back the same. A file whose code pages lack a letter of its lines is
// written whole in UTF-8 behind the mark (TTextKind::IniFile).
class TMemIniFile : public TCustomIniFile {
public:
    explicit TMemIniFile(std::string fileName, TIniCoding coding = {});  // loads when the file exists

    // A change of coding holds for the lines read already too, as does a
    // change of the installation's code page since they were read.
    void SetCoding(const TIniCoding& coding);
    void FollowInstallationCodePage() { SetCoding(Coding()); }
    TIniCoding Coding() const;

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    // Line breaks and bytes no text holds (NoTextByte) in the section, key or
    // value are removed: they would add lines or sections to the file, or keep
    // it from loading; every reader of a name removes them too, so a value is
    // found under the name it was written under. A key that starts with "["
    // or holds "=" raises.
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void ReadSection(std::string_view section, TStringList& keys) override;
    void ReadSections(TStringList& sections) override;
    void ReadSectionValues(std::string_view section, TStringList& lines) override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view key) override;
    // Writes the composed text to the file atomically (EFOpenError / EWriteError).
    void UpdateFile() override;
    bool SectionExists(std::string_view section) override;
    bool ValueExists(std::string_view section, std::string_view key) override;

    void Clear();
    // Parses the file again; a missing file (or an empty name) empties the image.
    // A file that exists and cannot be read (a folder, no permission, an input
    // or output error, above cMaxIniFileBytes) or holds bytes no text file
    // holds (TextFaultOf; end-of-file marks at its end are left out) is refused: the image is empty, so every reader takes
    // its built-in defaults, and Fault says why.
    void Reload();
    // Why the file was refused (set by Reload or Refuse; a Reload that reads
    // the file soundly clears it); empty when sound. A refused image is never
    // written over its file: UpdateFile skips the write, says so once
    // (TIniNotice) and raises nothing. Changes stay in memory for the run.
    std::string Fault() const;
    // For readers that find the text they read unusable (an empty machine
    // file): the image is refused as if it had not loaded.
    void Refuse(std::string why);
    // The bytes last read from the file (-1: none, the file was missing) and
    // what in them no text file holds.
    int64_t ReadSize() const;
    int ReadCode() const;  // why the reader could not read the file (EFileUnreadable), 0 otherwise
    TTextFault ReadTextFault() const;
    // Reloads only when the file on disk changed since it was last read or written.
    void ReloadIfChanged();
    // Replaces the image with the lines of this text, coded as the file is.
    void SetText(std::string_view bytes);
    // The bytes UpdateFile writes: each section in its code page while they
    // hold every line, else the whole file in UTF-8 behind the byte-order
    // mark; a file read in UTF-8 in UTF-8 (form says how).
    std::string ComposeText() const;
    std::string ComposeText(TFileForm& form) const;
    // True when the image changed since it was loaded or written.
    bool Dirty() const;

private:
    // How a line ended in the file; kEolNone for the last line of a file
    // without a final line end and for lines added since (they take eol_).
    enum TEol : uint8_t { kEolNone, kEolCrLf, kEolLf, kEolCr };
    struct Line {
        std::string text;
        bool hasKey;  // the line holds "="
        TEol eol;
        // The part before the first "=" folded (TextKey): folded once, when
        // its section's index is built.
        std::string Key() const;
    };
    struct Section {
        std::string name;
        std::string folded;
        TEol headerEol = kEolNone;
        std::vector<Line> lines;
        bool noBlankAfter = false;      // the file had no blank line after this section
        std::unordered_map<std::string, int, TTextKeyHash, std::equal_to<>> index;
        bool indexValid = false;
    };
    Section* FindSection(std::string_view name);
    int FindLine(Section& s, std::string_view foldedKey);
    void ChangedSections() { sectionIndexValid_ = false; }
    static Line MakeLine(std::string text, TEol eol = kEolNone);
    void Empty();  // no lines, the line ends of a new file
    void AddKeyLine(Section& s, std::string text);
    void StampFile();
    // A line as it was read, in the code pages it was read in.
    std::string Decode(std::string_view bytes, TCodePage text) const;
    std::optional<std::string> Compose(bool utf8) const;

    std::vector<Line> preamble_;
    std::vector<std::unique_ptr<Section>> sections_;
    std::unordered_map<std::string, int, TTextKeyHash, std::equal_to<>> sectionIndex_;
    bool sectionIndexValid_ = false;
    std::string eol_ = "\r\n";
    bool noFinalEol_ = false;
    TFileForm form_ = TFileForm::CodePage;  // as the file was read, and is written
    TIniCoding coding_;
    TCodePage installation_ = TCodePage::Windows1252;  // the installation's code page the lines were read in
    bool dirty_ = false;
    int64_t stampSize_ = -1, stampTime_ = 0;
    std::string fault_;
    int64_t readSize_ = -1;
    TTextFault readFault_;
    int readCode_ = 0;  // the reader's error number of a file it could not read
    // Message texts are also looked up from the NC worker; lookups build indexes.
    mutable std::recursive_mutex mutex_;
};

// The INI class the program opens its files with. The cached kind shares one
// TMemIniFile image per file name in the process (read once, until Reload);
// the direct kind keeps its own image, re-reads the file when it changed on
// disk and writes every change at once. Writes outside an update bracket
// rewrite the file at once; inside, the outermost EndUpdate writes.
class TFastInifile : public TCustomIniFile {
public:
    // The name gets the extension "INI" when it has none; the file keeps the
    // caller's spelling (found without regard to case when that is missing).
    explicit TFastInifile(std::string_view fileName, bool cached = true);
    ~TFastInifile() override;  // writes back when Modified; a failure goes to ReportWriteFailure

    // Binds the object to another file. Pending changes are written first; a
    // failure to write them is reported as at the end (ReportWriteFailure), and
    // the other file opens all the same.
    void Open(std::string_view fileName, bool cached);
    bool Cached() const { return cached_; }

    void BeginUpdate();
    void EndUpdate();
    bool Modified() const { return modified_; }
    int UpdateCount() const { return updateCount_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    Extended ReadFloat(std::string_view section, std::string_view key, Extended def) override;
    // Format "0.###" with "." whatever the locale: 1.23456 -> "1.235", 2.0 -> "2".
    void WriteFloat(std::string_view section, std::string_view key, Extended value) override;
    void ReadSection(std::string_view section, TStringList& keys) override;
    void ReadSections(TStringList& sections) override;
    void ReadSectionValues(std::string_view section, TStringList& lines) override;
    void EraseSection(std::string_view section) override;  // Modified; written later
    void DeleteKey(std::string_view section, std::string_view key) override;  // committed like WriteString
    void UpdateFile() override;
    bool SectionExists(std::string_view section) override;
    bool ValueExists(std::string_view section, std::string_view key) override;
    // Writes back pending changes, then parses the file again (or empties the image).
    void Reload();

    TMemIniFile& Image() { return *inner_; }

protected:
    void Commit();
    void Release();
    void Fresh();  // direct kind: see changes other programs made

    std::shared_ptr<TMemIniFile> inner_;  // shared with the cache for the cached kind
    bool cached_ = true;
    bool modified_ = false;
    int32_t updateCount_ = 0;
};

// Opens an update bracket of an INI file for the scope and closes it on every
// way out, as try..finally would: the write-back at the close raises, unless
// the scope is already left by another exception. A null file opens none.
class TIniUpdateBracket {
public:
    explicit TIniUpdateBracket(TFastInifile* ini);
    explicit TIniUpdateBracket(TFastInifile& ini) : TIniUpdateBracket(&ini) {}
    ~TIniUpdateBracket() noexcept(false);
    TIniUpdateBracket(const TIniUpdateBracket&) = delete;
    TIniUpdateBracket& operator=(const TIniUpdateBracket&) = delete;

private:
    TFastInifile* ini_;
    int unwinding_;  // exceptions in flight when the bracket opened
};

// A growable set of bit numbers; Max is the highest number it can hold.
class TBitSet {
public:
    explicit TBitSet(int max = -1) { SetMax(max); }
    int Max() const { return static_cast<int>(bits_.size()) - 1; }
    void SetMax(int max) { bits_.resize(max < 0 ? 0 : static_cast<size_t>(max) + 1, false); }
    bool BitIsSet(int n) const { return n >= 0 && n <= Max() && bits_[static_cast<size_t>(n)]; }
    void SetBit(int n);    // ERangeError outside 0..Max
    void ClearBit(int n);  // ERangeError outside 0..Max
    void Clear() { bits_.assign(bits_.size(), false); }
    int Count() const;  // number of set bits

private:
    std::vector<bool> bits_;
};

class TMyIniFile : public TFastInifile {
public:
    using TFastInifile::TFastInifile;

    // The message text of the key from section "Strings"; a missing key gives the key.
    std::string GetString(std::string_view key);

    // "n;" per set bit, ascending. ReadSet grows the set as needed, takes words up
    // to the first missing one, skips words that are not numbers in 0..65535, and
    // clears no bits. A null set does nothing.
    void WriteSet(std::string_view section, std::string_view key, const TBitSet& bits);
    void ReadSet(std::string_view section, std::string_view key, TBitSet* bits);
    // "n;" per entry. ReadList appends (the list is not cleared); a null list does nothing.
    void WriteList(std::string_view section, std::string_view key, const std::vector<int32_t>& list);
    void ReadList(std::string_view section, std::string_view key, std::vector<int32_t>* list);
    // Three keys: name + "X", "Y", "Z".
    void WritePoint(std::string_view section, std::string_view name, const TVektor& p);
    TVektor ReadPoint(std::string_view section, std::string_view name, const TVektor& def);
    // Made absolute against / relative to the base folder (when both are non-empty).
    std::string ReadPath(std::string_view section, std::string_view key, std::string_view baseFolder,
                         std::string_view def);
    void WritePath(std::string_view section, std::string_view key, std::string_view baseFolder,
                   std::string_view path);
    // Keys "CfgCount" and "Config" of the section, the lines in section + "Cfg".
    std::string LoadCfgList(std::string_view section, TStringList& list);
    void SaveCfgList(std::string_view section, std::string_view config, const TStringList& list);
    // Copies the file (with pending changes written first) to the new name,
    // atomically; the object keeps its own name. False when the copy fails.
    bool SaveAs(std::string_view newFileName);
};

// "Count" and the keys "1".."Count" of a section.
void IniWriteStrings(TCustomIniFile& ini, std::string_view section, const TStringList& list);
void IniReadStrings(TCustomIniFile& ini, std::string_view section, TStringList& list);

// Message texts, on every thread: in the language of the window at work (its
// speech) when that is not the program's, else by the GetStringFunc of the
// program's language (the language file's GetString, ChangeLanguage); the key
// when it has none.
std::string GetString(std::string_view key);
// Other texts in place of the language file's (tests), until the next
// ChangeLanguage; answers the ones before.
TGetStringFunc SetGetStringFunc(TGetStringFunc texts);

// Frees the shared images without writing them (end of the program, tests).
void FastIniFreeCache();

// What follows from a file that did not load: the key of its text and the
// words without one.
struct TIniFollows {
    std::string Key = "file_defaults_not_saved";
    std::string Words = "Korvane takes its built-in defaults instead and does not write this file.";
};
// What the program could not do with an INI file: load it (the image is
// refused and gives the built-in defaults) or write it (the write is skipped).
// Each is said once per file until the file loads soundly again; a file said
// not to load is not said again when its writes are skipped.
struct TIniNotice {
    enum TKind { NotLoaded, NotSaved };
    TKind Kind = NotLoaded;
    std::string FileName;  // as the system names it
    std::string Why;       // the reader's or the writer's words
    TTextFault Text;       // refused for bytes no text file holds
    int Code = 0;          // why the reader could not read it (EFileUnreadable), 0 otherwise
    TIniFollows Follows;   // of a file that did not load
};
void SayIniNotice(TIniNotice notice) noexcept;
// The notice in the operator's words (the file, what is wrong, what follows).
std::string IniNoticeText(const TIniNotice& notice);
// Of a file that did not load: the file and what is wrong with it, in the
// operator's words (the first line of IniNoticeText).
std::string IniNotLoadedText(const TIniNotice& notice);
// The notice of a refused image (Kind NotLoaded; empty FileName when it is sound).
TIniNotice IniRefusal(const TMemIniFile& image);
// While one exists, notices wait to be taken instead of going to the error
// log; those still waiting when the outermost scope ends are told then (see
// SetIniNoticeHook).
class TIniNoticeScope {
public:
    TIniNoticeScope();
    ~TIniNoticeScope();
    TIniNoticeScope(const TIniNoticeScope&) = delete;
    TIniNoticeScope& operator=(const TIniNoticeScope&) = delete;
};
// The waiting notices, each in the operator's words; each is written to the
// error log as it is taken.
std::vector<std::string> TakeIniNotices();
// Its reader tells the notice itself (the settings refused at the start): the
// waiting notices of its file are dropped, and it is logged as it is taken.
// Answers it in the operator's words.
std::string TakeIniNotice(const TIniNotice& notice);
// While one exists, a refusal of the file says what its reader decided follows
// from it (the settings run with their defaults, a language file refused keeps
// the language spoken), looked up when it is told. A refusal of it is told
// again though it was said before: the file is read anew on purpose.
class TIniRefusalFollows {
public:
    TIniRefusalFollows(const std::string& fileName, TIniFollows follows);
    ~TIniRefusalFollows();
    TIniRefusalFollows(const TIniRefusalFollows&) = delete;
    TIniRefusalFollows& operator=(const TIniRefusalFollows&) = delete;

private:
    std::string key_;
};
// A notice that comes outside every scope (a palette loaded, a language
// chosen, the Extras menu built again) waits too while a hook is set, and the
// hook is called (on any thread) to have the main thread take the waiting
// notices and tell the operator. Without one it goes to the error log only.
void SetIniNoticeHook(std::function<void()> hook);

// While one exists, an INI write-back that fails (the file cannot be written:
// no permission, a read-only or full file system) is skipped: said once as a
// TIniNotice, never raised, and the object stays Modified. For what the
// program writes on the side, where the run does not depend on the file
// (start-up, the current configuration remembered).
class TIniSideWrites {
public:
    TIniSideWrites();
    ~TIniSideWrites();
    TIniSideWrites(const TIniSideWrites&) = delete;
    TIniSideWrites& operator=(const TIniSideWrites&) = delete;
    static bool Active();
};
// Another writer (a restore) replaced these files: the shared images of them
// are read from disk again, and what they held that was not yet written is
// dropped, so nothing held before is written over the new files.
void FastIniFilesReplaced(const std::vector<std::string>& fileNames);

// A write-back that fails where no caller can catch it (an INI object freed
// with unsaved changes, as the settings are at the end of the program) is
// written to the error log and handed to IniWriteFailedHook, which the program
// sets to show it to the user (and removes before its application object is
// gone); without a hook it goes to standard error. Each is logged and said
// once: a file already said not to load or not to be saved is not said again
// until it was written.
using TWriteFailedFunc = std::function<void(const std::string& fileName, const std::string& message)>;
inline TWriteFailedFunc IniWriteFailedHook;
void ReportWriteFailure(const std::string& fileName, const std::string& message) noexcept;
// What the operator is told of a write that failed: the writer's message when
// it names the file, else "file_%s_not_saved_%s" with the message.
std::string WriteFailureText(const std::string& fileName, const std::string& message);

}  // namespace kv
