// Binary streams, the 10-byte Extended codec, string lists and atomic file
// writes: the Delphi Classes services every persistent format builds on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/filereader.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "foundation/tracked.h"

namespace kv {

enum class TTextKind : uint8_t;  // foundation/codepage.h
enum class TFileForm : uint8_t;  // foundation/codepage.h

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Root of the classes that travel as event senders. Scripts may hold handles
// to any of them: freeing one makes those handles raise instead of dangling.
class TObject : public ScriptTracked {
public:
    virtual ~TObject() = default;
};

// Delphi TNotifyEvent: a handler called with the object that fired it.
using TNotifyEvent = std::function<void(TObject* sender)>;

// Delphi TPersistent: a class name and copying by Assign/AssignTo. Every
// class below it names itself with KV_PERSISTENT_CLASS.
class TPersistent : public TObject {
public:
    static constexpr const char* StaticClassName() { return "TPersistent"; }
    virtual const char* ClassName() const { return "TPersistent"; }
    // True when `o` is an instance of this object's class or of a class derived from it.
    virtual bool IsClassOf(const TPersistent* o) const { return o != nullptr; }
    // Copies `source` into this object: source->AssignTo(this); none raises EConvertError.
    virtual void Assign(TPersistent* source);
    // Raises EConvertError "Cannot assign a X to a Y" unless a class knows the copy.
    virtual void AssignTo(TPersistent* dest);
};

#define KV_PERSISTENT_CLASS(Name)                                                        \
public:                                                                                  \
    static constexpr const char* StaticClassName() { return #Name; }                     \
    const char* ClassName() const override { return #Name; }                             \
    bool IsClassOf(const ::kv::TPersistent* o) const override {                          \
        return dynamic_cast<const Name*>(o) != nullptr;                                  \
    }                                                                                    \
                                                                                         \
private:

// 80-bit x87 extended real in its 10-byte little-endian file form.
void EncodeExtended(Extended v, uint8_t out[10]);
Extended DecodeExtended(const uint8_t in[10]);

class TStream : public TObject {
public:
    virtual ~TStream() = default;
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t GetSize();
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t p) { Seek(p, TSeekOrigin::soBeginning); }
    int64_t Size() { return GetSize(); }
    int64_t Remaining() { return Size() - Position(); }

    // Whole-buffer transfers: a short read raises EReadError, a short write EWriteError.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
    // Raises EReadError unless `count` bytes remain; call before allocating for file data.
    void CheckAvailable(int64_t count);
    int64_t CopyFrom(TStream& source, int64_t count);  // count 0 copies the whole source

    // Little-endian helpers.
    uint8_t ReadByte();
    bool ReadBool();  // 0 false, anything else true
    int16_t ReadInt16();
    uint16_t ReadWord();
    int32_t ReadInt32();
    uint32_t ReadUInt32();
    int64_t ReadInt64();
    float ReadSingle();
    double ReadDouble();
    Extended ReadExtended();
    void WriteByte(uint8_t v);
    void WriteBool(bool v);
    void WriteInt16(int16_t v);
    void WriteWord(uint16_t v);
    void WriteInt32(int32_t v);
    void WriteUInt32(uint32_t v);
    void WriteInt64(int64_t v);
    void WriteSingle(float v);
    void WriteDouble(double v);
    void WriteExtended(Extended v);
    // Short string (class names): a length byte and up to 255 bytes, coded as panel file strings are.
    std::string ReadShortString();
    void WriteShortString(std::string_view utf8);
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string bytes) : data_(std::move(bytes)) {}
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;
    void Clear();
    const std::string& Bytes() const { return data_; }
    std::string& Bytes() { return data_; }
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path);  // atomic
    void LoadFromStream(TStream& s);
    void SaveToStream(TStream& s);

private:
    std::string data_;
    int64_t pos_ = 0;
};

// WriteFileAtomic writes a temporary file of its own in the same folder,
// syncs it, renames it over the target and syncs the folder, so a crash or a
// power cut never leaves half a file and concurrent saves never mix. What it
// may replace is decided by the one writer's rule (foundation/writeplace.h).
void WriteFileAtomic(const std::string& path, std::string_view bytes);  // EFOpenError / EWriteError

struct TFilePlace;

// The one writer behind WriteFileAtomic, for files written piece by piece:
// the target is replaced (whole) only by Commit; a writer freed without Commit
// removes its temporary file and leaves the target as it was. The place is
// decided when it is made: EWriteRefused (an EFOpenError) for what the rule
// refuses, with `within` the folder the path may not leave (empty: its own).
class TAtomicFile {
public:
    explicit TAtomicFile(const std::string& path, const std::string& within = {});  // EFOpenError
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;
    void Write(const void* data, size_t size);  // EWriteError
    // The open temporary file, to set its times or permissions before Commit.
    int Handle() const { return fd_; }
    // Whether a file is replaced (its mode is kept) rather than made.
    bool Replaces() const;
    void Commit();  // EWriteError

private:
    [[noreturn]] void Fail(int err);
    static constexpr size_t kWritebackStep = 1 << 20;
    std::string path_, tmp_;
    std::unique_ptr<TFilePlace> place_;
    int fd_ = -1;
    size_t written_ = 0, flushedTo_ = 0;
};

// Copies the file through the one reader and the one writer and gives the
// copy the source's modification time and permissions. The target is
// replaced only when the whole copy succeeded. Empty on success, else the
// message naming the file and why, in the station's words.
std::string CopyFileKeepDate(std::string_view source, std::string_view target);

// A number no other state of any list has had: a list takes a new one on
// every change, and a copy is a change of its own (it never shares its
// source's). What is made from a list keeps the stamp it was made at and is
// made again when the list's stamp is another.
class TChangeStamp {
public:
    TChangeStamp() { Bump(); }
    TChangeStamp(const TChangeStamp&) { Bump(); }
    TChangeStamp& operator=(const TChangeStamp&) {
        Bump();
        return *this;
    }
    void Bump();
    uint64_t Value() const { return value_; }

private:
    uint64_t value_ = 0;
};

// Delphi TStringList: lines with optional objects, Names/Values, CRLF text,
// sorted/duplicates flags; files and streams are Windows-1252.
class TStringList : public TObject {
public:
    enum TDuplicates { dupIgnore, dupAccept, dupError };

    // Changes with every change of the lines, their order, their objects and
    // the case rule (not with the public delimiter fields).
    uint64_t ChangeStamp() const { return stamp_.Value(); }

    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& operator[](int i) const { return Get(i); }
    const std::string& Get(int i) const;
    const std::string& Strings(int i) const { return Get(i); }
    void Put(int i, const std::string& s);
    void* Objects(int i) const;
    void PutObject(int i, void* o);

    int Add(const std::string& s, void* obj = nullptr);
    int AddObject(const std::string& s, void* obj) { return Add(s, obj); }
    void Insert(int i, const std::string& s, void* obj = nullptr);
    void Delete(int i);
    void Clear() {
        items_.clear();
        stamp_.Bump();
    }
    void Exchange(int a, int b);
    void Move(int from, int to);
    void Assign(const TStringList& other) { *this = other; }
    void AddStrings(const TStringList& other);

    int IndexOf(std::string_view s) const;
    int IndexOfName(std::string_view name) const;
    int IndexOfObject(const void* obj) const;
    bool Find(std::string_view s, int& index) const;  // binary search in a sorted list

    std::string Names(int i) const;
    std::string ValueFromIndex(int i) const;
    std::string Values(std::string_view name) const;
    void SetValue(std::string_view name, const std::string& value);  // empty value deletes

    std::string Text() const;  // every line followed by CRLF
    void SetText(std::string_view text);
    std::string CommaText() const;
    void SetCommaText(std::string_view text);
    std::string DelimitedText() const;
    void SetDelimitedText(std::string_view text);

    bool Sorted() const { return sorted_; }
    void SetSorted(bool s);
    void Sort();
    void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);
    bool CaseSensitive() const { return caseSensitive_; }
    void SetCaseSensitive(bool c);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }
    char Delimiter = ',';
    char QuoteChar = '"';
    char NameValueSeparator = '=';
    bool StrictDelimiter = false;

    // A text file (ReadTextFile): EFOpenError when missing or unreadable,
    // EFileTooLarge above maxBytes (cMaxTextFileBytes without one), ENotTextFile
    // for bytes no text holds. The text is coded as the station's text files
    // are (TTextKind::TextFile), or as the kind given; a list read from a
    // file in UTF-8 is written in UTF-8 again (FileForm).
    void LoadFromFile(const std::string& path);
    void LoadFromFile(const std::string& path, int64_t maxBytes);
    void SaveToFile(const std::string& path) const;
    // ETextNotStorable, before the file is touched, for a text the kind refuses.
    void SaveToFile(const std::string& path, TTextKind kind) const;
    void LoadFromStream(TStream& s);
    void SaveToStream(TStream& s) const;
    // How the text stood in the file or stream it was last loaded from.
    TFileForm FileForm() const { return fileForm_; }

    void BeginUpdate() {}
    void EndUpdate() {}

private:
    struct Item {
        std::string s;
        void* obj;
    };
    int Compare(std::string_view a, std::string_view b) const;
    void CheckIndex(int i) const;
    std::vector<Item> items_;
    TChangeStamp stamp_;
    bool sorted_ = false;
    bool caseSensitive_ = false;
    TDuplicates duplicates_ = dupIgnore;
    TFileForm fileForm_{};  // in the code page
};

}  // namespace kv
