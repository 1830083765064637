/*
 * Moves values, texts and whole files between memory, streams and disk. Typed stream reads and
 * writes pass through ReadBuffer and WriteBuffer, which turn a short transfer by the concrete
 * stream's Read or Write into an exception. File saves end in TAtomicFile, which is constructed,
 * written to any number of times and then committed; until the commit the bytes sit in a temporary
 * file, and the destructor removes it if the commit never came. TStringList keeps texts with
 * object pointers, uses one comparison for sorting and searching, and encodes its text before a
 * save touches the disk.
 */
#include "foundation/classes.h"

#include "foundation/codepage.h"
#include "foundation/fdwrite.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"
#include "foundation/textread.h"
#include "foundation/writeplace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

// --- Extended codec -------------------------------------------------------

void EncodeExtended(Extended v, uint8_t out[10]) {
    // x86-64 long double is the x87 format in its first 10 bytes (little-endian).
    uint8_t raw[sizeof(Extended)] = {};
    // The value takes 16 bytes in memory but only 10 carry data; the rest is padding and is not
    // passed on.
    std::memcpy(raw, &v, sizeof v);
    std::memcpy(out, raw, 10);
}

Extended DecodeExtended(const uint8_t in[10]) {
    // Zeroed first, so that the padding behind the 10 stored bytes has a defined content.
    uint8_t raw[sizeof(Extended)] = {};
    std::memcpy(raw, in, 10);
    Extended v;
    std::memcpy(&v, raw, sizeof v);
    return v;
}

// --- TPersistent --------------------------------------------------------------

void TPersistent::Assign(TPersistent* source) {
    // The source does the copying: it is asked to write itself into this object. When neither
    // class overrides its half of the pair, the call ends in the exception of the default
    // AssignTo.
    if (source) {
        source->AssignTo(this);
        return;
    }
    throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
}

void TPersistent::AssignTo(TPersistent* dest) {
    throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " +
                        (dest ? dest->ClassName() : "nil"));
}

// --- TStream ----------------------------------------------------------------

int64_t TStream::GetSize() {
    // Measures by seeking to the end and back, so the stream must be seekable; the caller's
    // position is restored before returning.
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t end = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // All or nothing for the caller: a Read that delivers fewer bytes is an error and is not
    // repeated. A count of 0 succeeds without calling Read at all.
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError("Stream write error");
}

void TStream::CheckAvailable(int64_t count) {
    // Tests a length against what is left without reading anything, so that a bad count can be
    // refused before memory is reserved for it.
    if (count < 0 || count > Remaining()) throw EReadError("Stream read error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A count of 0 means the whole source, rewound first; any other count copies from the source's
    // current position. The return value is then the real size, not 0.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    char buf[65536];
    int64_t left = count;
    while (left > 0) {
        // Copies in pieces of at most 64 KB: 150000 bytes go as 65536, 65536 and 18928.
        int64_t n = std::min<int64_t>(left, sizeof buf);
        source.ReadBuffer(buf, n);
        WriteBuffer(buf, n);
        left -= n;
    }
    return count;
}

namespace {
template <typename T>
T ReadLE(TStream& s) {
    uint8_t b[sizeof(T)];
    s.ReadBuffer(b, sizeof b);
    T v;
    std::memcpy(&v, b, sizeof v);  // little-endian host
    return v;
}
template <typename T>
void WriteLE(TStream& s, T v) {
    s.WriteBuffer(&v, sizeof v);
}
}  // namespace

uint8_t TStream::ReadByte() { return ReadLE<uint8_t>(*this); }
// Any byte other than 0 reads as true, though WriteBool stores only 0 or 1.
bool TStream::ReadBool() { return ReadByte() != 0; }
int16_t TStream::ReadInt16() { return ReadLE<int16_t>(*this); }
uint16_t TStream::ReadWord() { return ReadLE<uint16_t>(*this); }
int32_t TStream::ReadInt32() { return ReadLE<int32_t>(*this); }
uint32_t TStream::ReadUInt32() { return ReadLE<uint32_t>(*this); }
int64_t TStream::ReadInt64() { return ReadLE<int64_t>(*this); }
float TStream::ReadSingle() { return ReadLE<float>(*this); }
double TStream::ReadDouble() { return ReadLE<double>(*this); }
Extended TStream::ReadExtended() {
    uint8_t b[10];
    ReadBuffer(b, 10);
    return DecodeExtended(b);
}
void TStream::WriteByte(uint8_t v) { WriteLE(*this, v); }
void TStream::WriteBool(bool v) { WriteByte(v ? 1 : 0); }
void TStream::WriteInt16(int16_t v) { WriteLE(*this, v); }
void TStream::WriteWord(uint16_t v) { WriteLE(*this, v); }
void TStream::WriteInt32(int32_t v) { WriteLE(*this, v); }
void TStream::WriteUInt32(uint32_t v) { WriteLE(*this, v); }
void TStream::WriteInt64(int64_t v) { WriteLE(*this, v); }
void TStream::WriteSingle(float v) { WriteLE(*this, v); }
void TStream::WriteDouble(double v) { WriteLE(*this, v); }
void TStream::WriteExtended(Extended v) {
    uint8_t b[10];
    EncodeExtended(v, b);
    WriteBuffer(b, 10);
}

std::string TStream::ReadShortString() {
    // One length byte, then that many encoded bytes. The length counts bytes as stored, before
    // decoding, so the decoded UTF-8 text may be longer.
    uint8_t n = ReadByte();
    std::string b(n, '\0');
    ReadBuffer(b.data(), n);
    return TTextCoding(TTextKind::PanelString).DecodeField(b);
}

void TStream::WriteShortString(std::string_view utf8) {
    // The 255 limit applies to the encoded bytes, not to the UTF-8 ones. It is checked before the
    // length byte goes out, so a refused text leaves the stream as it was.
    const std::string b = TTextCoding(TTextKind::PanelString).EncodeField(utf8, {});
    // a class name; a longer text would be cut
    if (b.size() > 255) throw EWriteError("Stream write error: a short string holds at most 255 bytes");
    WriteByte(static_cast<uint8_t>(b.size()));
    WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

// --- TMemoryStream ------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // Near the end this gives fewer bytes than asked, and at or past it 0, without an exception:
    // with 10 bytes held and the position at 8, asking for 5 returns 2.
    if (count <= 0 || pos_ >= static_cast<int64_t>(data_.size())) return 0;
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Writing past the end grows the data and fills the gap with zeros: with 4 bytes held and the
    // position at 10, writing 2 bytes makes 12, of which bytes 4 to 9 are zero.
    if (pos_ + count > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? pos_
                                                      : static_cast<int64_t>(data_.size());
    // A target before the start is held at 0, but one past the end is accepted; the data grows
    // only when something is written there.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    if (!ReadExistingFile(path, data_, -1)) throw EFOpenError(FileNotFoundText(path));
    pos_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& path) { WriteFileAtomic(path, data_); }

void TMemoryStream::LoadFromStream(TStream& s) {
    // Takes the whole source whatever its position, and leaves this stream at its start, ready to
    // be read.
    s.SetPosition(0);
    int64_t n = s.Size();
    data_.assign(static_cast<size_t>(n), '\0');
    s.ReadBuffer(data_.data(), n);
    pos_ = 0;
}

// Writes all the data whatever this stream's own position, at the current position of the target.
void TMemoryStream::SaveToStream(TStream& s) { s.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size())); }

namespace {

// Once per folder and process, at the first save there, what a save killed
// before its rename left: the sweep reads the whole folder.
// `name`: the folder as the path names it (another spelling sweeps once more).
void SweepOnce(int folder, const std::string& name) {
    static std::mutex lock;
    static std::set<std::string> swept;
    {
        // The name is recorded before the sweep and the lock is released before it, so reading a
        // large folder does not hold up saves in other folders. Another thread saving to the same
        // folder goes on without waiting for the sweep to end.
        std::lock_guard<std::mutex> guard(lock);
        if (!swept.insert(name).second) return;
    }
    SweepLeftovers(folder, TLeftovers::OfWrites);
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& path, const std::string& within)
    : path_(path), place_(std::make_unique<TFilePlace>(WritePlace(path, within))) {
    // The temporary file is created, renamed and removed relative to this open folder handle,
    // which place_ holds for the life of the object.
    const int folder = place_->Folder.Get();
    // the folder as named: the sweep's key needs no lookup on each save
    SweepOnce(folder, ExtractFileDir(SlashedPath(path)));
    // A temporary file of its own in the same folder, so that concurrent writers
    // never share one and the rename stays on one file system; its name is
    // short, so that any name the file system takes can be written.
    for (int attempt = 0; fd_ < 0; ++attempt) {
        tmp_ = TemporaryEntryName(attempt);
        // O_EXCL makes the call fail on a name that already exists instead of opening that file.
        // Such a clash is retried under the next name, up to attempt 100; any other error ends the
        // loop at once.
        fd_ = ::openat(folder, tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && (errno != EEXIST || attempt >= 100)) {
            const int err = errno;
            tmp_.clear();
            throw EFOpenError(FileNotSavedText(path, SystemErrorText(err)));
        }
    }
    // keep the permissions of a file being replaced (the usual ones need no call)
    // (the mask read, never set: setting it would touch files other threads make)
    static const mode_t created = [] {
        // The mode a newly created file gets is worked out once per process: with a mask of 022,
        // 0666 becomes 0644. When the mask cannot be read, the result is 010000, which no masked
        // file mode can equal, so the comparison below always leads to fchmod.
        std::string status;
        try {
            if (!ReadExistingFile("/proc/self/status", status, -1)) return mode_t(07777 + 1);
        } catch (const Exception&) {
            return mode_t(07777 + 1);  // unknown: always kept by a call
        }
        const size_t at = status.find("\nUmask:\t");
        if (at == std::string::npos) return mode_t(07777 + 1);
        // The 8 skips the searched text itself, from the line break to the tab; the digits after
        // it are octal, and parsing stops at the end of the line.
        return mode_t(0666 & ~std::strtoul(status.c_str() + at + 8, nullptr, 8));
    }();
    if (place_->Exists && (place_->Stat.st_mode & 07777) != created) ::fchmod(fd_, place_->Stat.st_mode & 07777);
}

bool TAtomicFile::Replaces() const { return place_->Exists; }

TAtomicFile::~TAtomicFile() {
    // After a successful Commit both members are already cleared and nothing happens here.
    // Otherwise the temporary file is removed and the target stays as it was.
    if (fd_ >= 0) ::close(fd_);
    if (!tmp_.empty()) ::unlinkat(place_->Folder.Get(), tmp_.c_str(), 0);
}

void TAtomicFile::Fail(int err) {
    // Never returns. The error number comes in as an argument because close and unlinkat may
    // overwrite errno before the message is built.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlinkat(place_->Folder.Get(), tmp_.c_str(), 0);
    tmp_.clear();
    throw EWriteError(FileNotSavedText(path_, SystemErrorText(err)));
}

void TAtomicFile::Write(const void* data, size_t size) {
    KV_CHECK(fd_ >= 0);
    if (!WriteWhole(fd_, data, size)) Fail(errno);
    // A large file goes to the disk while the rest is still being made, so
    // that the sync at Commit waits for the last piece only.
    written_ += size;
    // The call only starts the writing of the new range and does not wait for it. It is a head
    // start, so its result is ignored; durability rests on the fsync in Commit.
    if (written_ - flushedTo_ >= kWritebackStep) {
        ::sync_file_range(fd_, static_cast<off_t>(flushedTo_), static_cast<off_t>(written_ - flushedTo_),
                          SYNC_FILE_RANGE_WRITE);
        flushedTo_ = written_;
    }
}

void TAtomicFile::Commit() {
    KV_CHECK(fd_ >= 0);
    // The order matters: the data is synced before the rename, because a crash in between could
    // otherwise leave the target's name on a file with missing contents.
    if (::fsync(fd_) != 0) Fail(errno);
    const int closed = ::close(fd_);
    // Cleared before the result is looked at, so that neither Fail nor the destructor closes the
    // same handle a second time.
    fd_ = -1;
    if (closed != 0) Fail(errno);
    // A refusal passes on with its own exception, while a plain false is reported with the
    // system's error text. The temporary file is removed either way.
    try {
        if (!PutInPlace(*place_, tmp_, path_)) Fail(errno);
    } catch (const EWriteRefused&) {
        ::unlinkat(place_->Folder.Get(), tmp_.c_str(), 0);
        tmp_.clear();
        throw;
    }
    // The temporary name is gone now, and clearing it keeps the destructor from unlinking it. An
    // exception from the folder sync below therefore comes when the new file is already in place.
    tmp_.clear();
    // The rename itself is on disk only once the folder is.
    TFd dir(::openat(place_->Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A file system that cannot sync a folder (EINVAL) gives no better guarantee.
    if (dir.Get() >= 0 && ::fsync(dir.Get()) != 0 && errno != EINVAL)
        throw EWriteError(FileNotSavedText(path_, SystemErrorText(errno)));
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    // An exception from Write or Commit destroys the object on the way out, which clears up the
    // temporary file.
    TAtomicFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

std::string CopyFileKeepDate(std::string_view source, std::string_view target) {
    // Returns an empty text on success and otherwise the message to show; the exceptions raised by
    // the copying are turned into that text.
    const std::string from = ResolvePath(source), to = ResolvePath(target);
    try {
        // the one reader (a FIFO or a folder is named, never waited on) and the one writer
        TFileReader in;
        if (!in.Open(from, -1)) return FileNotFoundText(from);
        TAtomicFile out(to);
        char buf[65536];
        while (const size_t n = in.Read(buf, sizeof buf)) out.Write(buf, n);
        struct stat st;
        // The times are set after the last write, since each write would move the modification
        // time again, and before Commit, so that the file appears under its name with its date
        // already right.
        if (::fstat(in.Handle(), &st) == 0) {
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::futimens(out.Handle(), times);
            if (!out.Replaces()) ::fchmod(out.Handle(), st.st_mode & 07777);  // a replaced file keeps its mode
        }
        out.Commit();
        return {};
    } catch (const Exception& e) {
        return e.Message();
    }
}

// --- TStringList --------------------------------------------------------------

void TChangeStamp::Bump() {
    // One counter serves the whole process, so no two bumps give the same value, even on different
    // lists. Relaxed order is enough because only the uniqueness of the number matters, not the
    // order of other memory accesses.
    static std::atomic<uint64_t> last{0};
    value_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TStringList::CheckIndex(int i) const {
    ListIndexCheck(i, Count());
}

const std::string& TStringList::Get(int i) const {
    CheckIndex(i);
    return items_[i].s;
}

void TStringList::Put(int i, const std::string& s) {
    CheckIndex(i);
    items_[i].s = s;
    stamp_.Bump();
}

void* TStringList::Objects(int i) const {
    CheckIndex(i);
    return items_[i].obj;
}

void TStringList::PutObject(int i, void* o) {
    CheckIndex(i);
    items_[i].obj = o;
    stamp_.Bump();
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
    // Sorting, binary search and name lookup all use this one comparison; a sorted list can be
    // searched only while its items stand in this order.
    return caseSensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

int TStringList::Add(const std::string& s, void* obj) {
    // An unsorted list appends and never looks at duplicates_; that setting counts only when
    // sorted.
    if (!sorted_) {
        items_.push_back({s, obj});
        stamp_.Bump();
        return Count() - 1;
    }
    int idx;
    if (Find(s, idx)) {
        // The entry already there is kept with its own object pointer, and the one passed in is
        // dropped.
        if (duplicates_ == dupIgnore) return idx;
        if (duplicates_ == dupError) throw EListError("String list does not allow duplicates");
    }
    items_.insert(items_.begin() + idx, {s, obj});
    stamp_.Bump();
    return idx;
}

void TStringList::Insert(int i, const std::string& s, void* obj) {
    if (sorted_) throw EListError("Operation not allowed on sorted list");
    ListIndexCheck(i, Count() + 1);  // inserting at the end is allowed
    items_.insert(items_.begin() + i, {s, obj});
    stamp_.Bump();
}

void TStringList::Delete(int i) {
    CheckIndex(i);
    items_.erase(items_.begin() + i);
    stamp_.Bump();
}

void TStringList::Exchange(int a, int b) {
    // Both indexes are checked before anything moves, so a bad one leaves the list unchanged.
    CheckIndex(a);
    CheckIndex(b);
    std::swap(items_[a], items_[b]);
    stamp_.Bump();
}

void TStringList::Move(int from, int to) {
    CheckIndex(from);
    CheckIndex(to);
    // Copied out because erase destroys the original. The target index counts in the list without
    // the item: moving 0 to 2 in A, B, C, D gives B, C, A, D.
    Item it = items_[from];
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, it);
    stamp_.Bump();
}

void TStringList::AddStrings(const TStringList& other) {
    for (const auto& it : other.items_) Add(it.s, it.obj);
}

int TStringList::IndexOf(std::string_view s) const {
    if (sorted_) {
        int idx;
        return Find(s, idx) ? idx : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (Compare(items_[i].s, s) == 0) return i;
    return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        size_t p = items_[i].s.find(NameValueSeparator);
        // An entry without a separator has no name and never matches, not even an empty name.
        if (p != std::string::npos && Compare(std::string_view(items_[i].s).substr(0, p), name) == 0) return i;
    }
    return -1;
}

int TStringList::IndexOfObject(const void* obj) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[i].obj == obj) return i;
    return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
    int lo = 0, hi = Count() - 1;
    bool found = false;
    // Binary search for the first item not less than the text; without a match, index is where the
    // text has to be inserted.
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = Compare(items_[mid].s, s);
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                // Without accepted duplicates the first hit is the only one, and since hi is
                // already mid - 1 this ends the loop. With them the search goes on to the left, so
                // index becomes the first of the equal items and Add puts a new one before them.
                if (duplicates_ != dupAccept) lo = mid;
            }
        }
    }
    index = lo;
    return found;
}

std::string TStringList::Names(int i) const {
    const std::string& s = Get(i);
    size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::ValueFromIndex(int i) const {
    const std::string& s = Get(i);
    // Only the first separator splits: with '=' as separator, a=b=c has the name a and the value
    // b=c. An entry without a separator gives an empty value.
    size_t p = s.find(NameValueSeparator);
    return p == std::string::npos ? std::string() : s.substr(p + 1);
}

std::string TStringList::Values(std::string_view name) const {
    int i = IndexOfName(name);
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, const std::string& value) {
    int i = IndexOfName(name);
    // Setting an empty value removes the entry, so a name with nothing behind it is never stored
    // this way.
    if (value.empty()) {
        if (i >= 0) Delete(i);
        return;
    }
    std::string line = std::string(name) + NameValueSeparator + value;
    if (i < 0) Add(line);
    else Put(i, line);
}

std::string TStringList::Text() const {
    std::string r;
    for (const auto& it : items_) {
        r += it.s;
        // The last line gets its line break too, so one empty item gives a lone break while an
        // empty list gives an empty text.
        r += "\r\n";
    }
    return r;
}

void TStringList::SetText(std::string_view text) {
    Clear();
    size_t i = 0;
    while (i < text.size()) {
        // A CR, an LF or a CR LF pair each ends one line. A break at the very end adds no empty
        // item, while two in a row do: a, break, break, b gives a, an empty item and b.
        size_t e = text.find_first_of("\r\n", i);
        if (e == std::string_view::npos) {
            Add(std::string(text.substr(i)));
            break;
        }
        Add(std::string(text.substr(i, e - i)));
        i = e + 1;
        if (text[e] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
}

std::string TStringList::DelimitedText() const {
    std::string r;
    for (int i = 0; i < Count(); ++i) {
        const std::string& s = items_[i].s;
        // An item is quoted when it holds the quote character, the delimiter or, unless
        // StrictDelimiter is set, a blank or control character. With comma and double quote, the
        // items a b and c"d become "a b","c""d".
        bool quote = s.empty() && Count() > 1;
        for (char c : s)
            if (c == QuoteChar || c == Delimiter || (!StrictDelimiter && static_cast<unsigned char>(c) <= 0x20))
                quote = true;
        if (i > 0) r += Delimiter;
        if (quote) {
            r += QuoteChar;
            for (char c : s) {
                if (c == QuoteChar) r += QuoteChar;
                r += c;
            }
            r += QuoteChar;
        } else {
            r += s;
        }
    }
    return r;
}

void TStringList::SetDelimitedText(std::string_view text) {
    Clear();
    size_t i = 0;
    auto isBlank = [&](char c) { return !StrictDelimiter && static_cast<unsigned char>(c) <= 0x20; };
    while (i < text.size() && isBlank(text[i])) ++i;
    while (i < text.size()) {
        std::string item;
        if (text[i] == QuoteChar) {
            ++i;
            while (i < text.size()) {
                if (text[i] == QuoteChar) {
                    // A doubled quote character stands for one inside the item, and a single one
                    // closes it. Without a closing quote the item runs to the end of the text.
                    if (i + 1 < text.size() && text[i + 1] == QuoteChar) {
                        item += QuoteChar;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < text.size() && text[i] != Delimiter && !isBlank(text[i])) item += text[i++];
        }
        Add(item);
        while (i < text.size() && isBlank(text[i])) ++i;
        if (i < text.size() && text[i] == Delimiter) {
            ++i;
            while (i < text.size() && isBlank(text[i])) ++i;
            // A delimiter at the very end announces one more, empty item: "a," gives a and an
            // empty text.
            if (i == text.size()) Add("");
        }
    }
}

std::string TStringList::CommaText() const {
    // Works on a copy, since this method is const and DelimitedText takes its characters from the
    // object's own fields.
    TStringList copy = *this;
    copy.Delimiter = ',';
    copy.QuoteChar = '"';
    copy.StrictDelimiter = false;
    return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
    char d = Delimiter, q = QuoteChar;
    bool strict = StrictDelimiter;
    Delimiter = ',';
    QuoteChar = '"';
    StrictDelimiter = false;
    SetDelimitedText(text);
    Delimiter = d;
    QuoteChar = q;
    StrictDelimiter = strict;
}

void TStringList::SetSorted(bool s) {
    if (s && !sorted_) {
        // Only the change from unsorted to sorted reorders the items. Switching it off leaves them
        // in their present order, and Add appends again from then on.
        sorted_ = true;
        Sort();
    }
    sorted_ = s;
}

void TStringList::Sort() {
    // The sort is stable: items that compare equal, such as texts differing only in case, keep
    // their order among themselves.
    std::stable_sort(items_.begin(), items_.end(),
                     [this](const Item& a, const Item& b) { return Compare(a.s, b.s) < 0; });
    stamp_.Bump();
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
    // sort an index permutation so the callback sees the list as it stands
    std::vector<int> idx(items_.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i);
    // The callback receives indexes into the unchanged list and can look at texts and objects
    // alike; the reordered items replace the old ones only once the sorting is done.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
    std::vector<Item> sorted;
    sorted.reserve(items_.size());
    for (int i : idx) sorted.push_back(items_[i]);
    items_ = std::move(sorted);
    stamp_.Bump();
}

void TStringList::SetCaseSensitive(bool c) {
    caseSensitive_ = c;
    stamp_.Bump();
    // The order depends on the comparison, so a sorted list is sorted again; otherwise Find would
    // search by a rule the items do not follow.
    if (sorted_) Sort();
}

void TStringList::LoadFromFile(const std::string& path) { LoadFromFile(path, cMaxTextFileBytes); }

void TStringList::LoadFromFile(const std::string& path, int64_t maxBytes) {
    std::string bytes;
    if (!ReadTextFile(path, bytes, maxBytes)) throw EFOpenError(FileNotFoundText(path));
    // Decoding finishes before SetText clears the list, so a file that cannot be read or decoded
    // leaves the old items in place.
    SetText(TTextCoding(TTextKind::TextFile).DecodeFile(bytes, fileForm_));
}

void TStringList::SaveToFile(const std::string& path) const { SaveToFile(path, TTextKind::TextFile); }

void TStringList::SaveToFile(const std::string& path, TTextKind kind) const {
    // coded before the file is touched: a refused text leaves the old file
    WriteFileAtomic(path, TTextCoding(kind).EncodeFile(Text(), path, fileForm_));
}

void TStringList::LoadFromStream(TStream& s) {
    // Reads from the current position to the end without rewinding, unlike
    // TMemoryStream::LoadFromStream.
    int64_t n = s.Remaining();
    std::string bytes(static_cast<size_t>(n), '\0');
    s.ReadBuffer(bytes.data(), n);
    SetText(TTextCoding(TTextKind::TextFile).DecodeFile(bytes, fileForm_));
}

void TStringList::SaveToStream(TStream& s) const {
    const std::string b = TTextCoding(TTextKind::TextFile).EncodeFile(Text(), {}, fileForm_);
    s.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

}  // namespace kv
