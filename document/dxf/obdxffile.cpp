// Reading and writing DXF drawings: group pairs streamed through a fixed
// buffer, the sections a drawing is read from, and the file we write.

#include <array>
#include <charconv>
#include <cstring>
#include <memory_resource>
#include <type_traits>
#include <unordered_set>

#include "document/dxf/obdxfutils.h"
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/exceptlog.h"
#include "foundation/filereader.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/hugeblocks.h"
#include "foundation/msgtext.h"
#include "foundation/textread.h"

namespace kv::dxf {

namespace {

// The largest drawing file read: far above any panel drawing.
constexpr int64_t kMaxDxfFileBytes = int64_t(256) << 20;
// A line longer than this keeps its first part: DXF lines hold a few hundred
// characters at most.
constexpr size_t kMaxLineBytes = 64 * 1024;
// A file is read through a buffer that holds the longest line kept and its
// line end's first byte, so that a line is cut as it is from memory.
constexpr size_t kReadBufferSize = kMaxLineBytes + 1;
// The writer hands its text to a file in pieces of about this size (fewer
// system calls), to a string in smaller ones (a string grown by large pieces
// is copied and faulted in anew far more often).
constexpr size_t kWriteChunk = 256 * 1024;
constexpr size_t kTextChunk = 64 * 1024;
// A drawing's storage grows by blocks of this size, the size of a huge page.
constexpr size_t kArenaBlock = kHugeBlock;
// A vertex takes two groups of at least four bytes each in the file.
constexpr size_t kMinVertexBytes = 8;

// Text as the drawing holds it, as UTF-8: Windows-1252 before AutoCAD 2007
// ($ACADVER AC1021), UTF-8 from then on (invalid UTF-8 is taken as
// Windows-1252); "\U+00E4" for a letter the code page lacks.
std::string DrawingText(std::string_view raw, bool utf8) { return TTextCoding(TTextKind::DxfFile).DecodeField(raw, utf8); }

// A code line: a decimal integer between blanks; false for anything else.
bool ParseCode(std::string_view s, int32_t& code) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    if (b == e) return false;
    bool neg = false;
    if (s[b] == '+' || s[b] == '-') neg = s[b++] == '-';
    if (b == e) return false;
    int64_t v = 0;
    for (; b < e; ++b) {
        if (s[b] < '0' || s[b] > '9') return false;
        v = v * 10 + (s[b] - '0');
        if (v > INT32_MAX) return false;
    }
    code = static_cast<int32_t>(neg ? -v : v);
    return true;
}

}  // namespace

// --- the line source -----------------------------------------------------------------------

class TDxfTextReader {
public:
    explicit TDxfTextReader(std::string_view text) : data_(text.data()), end_(text.size()), eof_(true) {}
    // A file's text, read in pieces through a buffer of the longest line kept.
    explicit TDxfTextReader(TTextFileReader& file)
        : file_(&file), buf_(new char[kReadBufferSize]), data_(buf_.get()) {}

    // The bytes not yet handed out as lines (the file's size as it was opened).
    uint64_t Remaining() const { return (file_ ? file_->Unread() : 0) + (end_ - pos_); }

    // The next line without its line end (LF, CR LF); false once the input has ended.
    bool NextLine(std::string_view& line) {
        for (;;) {
            if (discard_) {
                const void* nl = std::memchr(data_ + pos_, '\n', end_ - pos_);
                if (nl) {
                    pos_ = static_cast<size_t>(static_cast<const char*>(nl) - data_) + 1;
                    discard_ = false;
                } else {
                    pos_ = end_;
                    if (eof_) return false;
                    Refill();
                    continue;
                }
            }
            const char* start = data_ + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            if (nl) {
                const size_t len = static_cast<size_t>(static_cast<const char*>(nl) - start);
                pos_ += len + 1;
                line = Cut(start, len);
                return true;
            }
            if (eof_) {
                if (pos_ == end_) return false;
                const size_t len = end_ - pos_;
                pos_ = end_;
                line = Cut(start, len);
                return true;
            }
            if (pos_ == 0 && end_ == kReadBufferSize) {  // a line longer than any kept
                line = Cut(data_, end_);
                pos_ = end_;
                discard_ = true;
                return true;
            }
            Refill();
        }
    }

    // Reads what is left of a file and judges it as text (TTextFileReader::Finish).
    void Finish() {
        if (file_) file_->Finish();
    }

    // True when no line is left.
    bool AtEnd() {
        for (;;) {
            if (pos_ < end_) {
                if (!discard_) return false;
                const void* nl = std::memchr(data_ + pos_, '\n', end_ - pos_);
                if (nl) {
                    pos_ = static_cast<size_t>(static_cast<const char*>(nl) - data_) + 1;
                    discard_ = false;
                    continue;
                }
                pos_ = end_;
            }
            if (eof_) return true;
            Refill();
        }
    }

private:
    // The line as read: a line longer than kMaxLineBytes keeps its start.
    static std::string_view Cut(const char* p, size_t len) {
        if (len > kMaxLineBytes) return std::string_view(p, kMaxLineBytes);
        if (len > 0 && p[len - 1] == '\r') --len;
        return std::string_view(p, len);
    }

    void Refill() {
        char* buf = buf_.get();
        if (pos_ > 0) {
            std::memmove(buf, buf + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        const size_t got = file_->Read(buf + end_, kReadBufferSize - end_);
        if (got == 0) eof_ = true;
        end_ += got;
    }

    TTextFileReader* file_ = nullptr;
    std::unique_ptr<char[]> buf_;
    const char* data_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool discard_ = false;
};

// --- the storage of a read drawing -------------------------------------------------------------

// Entities and vertex lists of a drawing read from a file, placed one after
// the other in large blocks and freed together with the drawing. The blocks
// ask for huge pages: touching the memory of a large drawing then costs a few
// page faults instead of thousands.
class TDxfArena : public std::pmr::memory_resource {
public:
    TDxfArena() = default;
    TDxfArena(const TDxfArena&) = delete;
    TDxfArena& operator=(const TDxfArena&) = delete;
    ~TDxfArena() override {
        for (const auto& b : blocks_) UnmapHugeBlock(b.base, b.size);
    }

    void* Allocate(size_t size, size_t align) {
        if (size == 0) size = 1;
        const uintptr_t p = (reinterpret_cast<uintptr_t>(next_) + align - 1) & ~(uintptr_t{align} - 1);
        if (next_ && size <= static_cast<size_t>(end_ - next_) && p + size <= reinterpret_cast<uintptr_t>(end_)) {
            next_ = reinterpret_cast<char*>(p + size);
            return reinterpret_cast<void*>(p);
        }
        // A large piece gets a block of its own; the current block goes on.
        if (size > kArenaBlock / 4) return NewBlock(size);
        char* base = NewBlock(kArenaBlock);
        next_ = base + size;
        end_ = base + kArenaBlock;
        return base;
    }

protected:
    void* do_allocate(size_t bytes, size_t align) override { return Allocate(bytes, align); }
    void do_deallocate(void*, size_t, size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }

private:
    char* NewBlock(size_t size) {
        void* base = MapHugeBlock(size);
        blocks_.push_back({static_cast<char*>(base), size});
        return static_cast<char*>(base);
    }

    struct TBlock {
        char* base;
        size_t size;
    };
    std::vector<TBlock> blocks_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// --- the text sink -------------------------------------------------------------------------

class TDxfTextWriter {
public:
    // Into the file, or, without one, into `text`.
    explicit TDxfTextWriter(TAtomicFile* sink)
        : sink_(sink), chunk_(sink ? kWriteChunk : kTextChunk), buf_(new char[chunk_]) {}
    std::string text;
    // Read once: a write takes its numbers one way from start to end.
    const bool exactOnly = DxfFloatExactOnly();

    void Group(int32_t code, std::string_view value) {
        if (!Plain(value)) {
            // Windows-1252 on disk, a letter beyond it "\U+XXXX", and one line
            // per value whatever it holds.
            std::string v = TTextCoding(TTextKind::DxfFile).EncodeField(value, {});
            for (char& c : v)
                if (c == '\r' || c == '\n') c = ' ';
            PlainGroup(code, v);
        } else {
            PlainGroup(code, value);
        }
    }

    // A whole number straight into the buffer.
    void Int(int32_t code, int64_t v) {
        if (code < 0 || code >= 1000) {
            Group(code, std::to_string(v));
            return;
        }
        if (used_ + 8 + 24 > chunk_) Flush();
        char* p = buf_.get() + used_;
        PutCode(p, code);
        char* end = std::to_chars(p + 5, p + 5 + 24, v).ptr;
        end[0] = '\r';
        end[1] = '\n';
        used_ = static_cast<size_t>(end + 2 - buf_.get());
    }

    // A number formatted straight into the buffer; false leaves it to the exact path.
    template <class TReal>
    bool Real(int32_t code, TReal v) {
        if (code < 0 || code >= 1000) return false;
        if (used_ + 7 + kDxfFloatFastChars > chunk_) Flush();
        char* p = buf_.get() + used_;
        PutCode(p, code);
        size_t len = 0;
        if (!DxfFloatFast(v, p + 5, len)) return false;
        p[5 + len] = '\r';
        p[6 + len] = '\n';
        used_ += 7 + len;
        return true;
    }

    void Flush() {
        if (used_ == 0) return;
        if (sink_)
            sink_->Write(buf_.get(), used_);
        else
            text.append(buf_.get(), used_);
        used_ = 0;
    }

private:
    void Put(std::string_view s) {
        if (s.size() > chunk_ - used_) {
            Flush();
            if (s.size() > chunk_) {
                if (sink_)
                    sink_->Write(s.data(), s.size());
                else
                    text.append(s);
                return;
            }
        }
        if (!s.empty()) std::memcpy(buf_.get() + used_, s.data(), s.size());
        used_ += s.size();
    }

    // The code right-aligned in three characters, the value, each on its line.
    void PlainGroup(int32_t code, std::string_view value) {
        if (code < 0 || code >= 1000 || value.size() > chunk_ / 2) {
            Put(std::to_string(code).insert(0, code >= 0 && code < 100 ? (code < 10 ? "  " : " ") : ""));
            Put("\r\n");
            Put(value);
            Put("\r\n");
            return;
        }
        if (used_ + 8 + value.size() > chunk_) Flush();
        char* p = buf_.get() + used_;
        PutCode(p, code);
        if (!value.empty()) std::memcpy(p + 5, value.data(), value.size());
        p[5 + value.size()] = '\r';
        p[6 + value.size()] = '\n';
        used_ += 7 + value.size();
    }

    // ASCII without line breaks or backslashes: written as it is. Eight bytes at a time.
    static bool Plain(std::string_view value) {
        constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        auto hasByte = [](uint64_t w, uint64_t b) {  // some byte of w equals b (w without high bits)
            const uint64_t x = w ^ (b * kOnes);
            return ((x - kOnes) & ~x & kHigh) != 0;
        };
        const char* p = value.data();
        size_t n = value.size();
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & kHigh) || hasByte(w, '\r') || hasByte(w, '\n') || hasByte(w, '\\')) return false;
        }
        for (; n; ++p, --n)
            if (static_cast<unsigned char>(*p) >= 0x80 || *p == '\r' || *p == '\n' || *p == '\\') return false;
        return true;
    }

    // The code (0..999) right-aligned in three characters, and its line end;
    // writes 8 bytes, of which the value overwrites the last three.
    static void PutCode(char* p, int32_t code) {
        static const auto table = [] {
            std::array<uint64_t, 1000> t{};
            for (int c = 0; c < 1000; ++c) {
                char s[8] = {c >= 100 ? static_cast<char>('0' + c / 100) : ' ',
                             c >= 10 ? static_cast<char>('0' + c / 10 % 10) : ' ',
                             static_cast<char>('0' + c % 10), '\r', '\n', 0, 0, 0};
                std::memcpy(&t[c], s, 8);
            }
            return t;
        }();
        std::memcpy(p, &table[code], 8);
    }

    TAtomicFile* sink_;
    const size_t chunk_;
    std::unique_ptr<char[]> buf_;
    size_t used_ = 0;
};

// --- names shared within one read --------------------------------------------------------------

struct TDxfFile::TNamePool {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, TDxfName, Hash, std::equal_to<>> map;
    // The name met last, per slot (layers, line types): most entities repeat it.
    std::string lastRaw[2];
    TDxfName lastName[2];
    bool lastValid[2] = {false, false};
};

// --- the drawing ---------------------------------------------------------------------------

TDxfFile::TDxfFile() : Factor(FDxfFactor) { Clear(); }

TDxfFile::~TDxfFile() = default;

void TDxfFile::Clear() {
    Entities.Clear();
    for (auto& t : Tables) t.Clear();
    arena_.reset();  // nothing lives in it any more
    Layers().Enter("0", std::make_unique<TDxfLayer>());
    ExtMin = ExtMax = TVektor{};
    Utf8Text = false;
}

void TDxfFile::Swap(TDxfFile& other) {
    std::swap(arena_, other.arena_);
    Entities.SwapItems(other.Entities);
    std::swap(ExtMin, other.ExtMin);
    std::swap(ExtMax, other.ExtMax);
    for (int i = 0; i < 9; ++i) Tables[i].SwapEntries(other.Tables[i]);
    std::swap(Utf8Text, other.Utf8Text);
}

int32_t TDxfFile::AddEntity(std::unique_ptr<TDxfItem> item) {
    KV_CHECK(item != nullptr && dynamic_cast<TDxfBlock*>(item.get()) == nullptr);
    return Entities.Add(std::move(item));
}

TDxfBlock* TDxfFile::AddBlock(std::unique_ptr<TDxfBlock> block) {
    KV_CHECK(block != nullptr);
    std::string name = block->Name;
    return static_cast<TDxfBlock*>(Blocks().Enter(name, std::move(block)));
}

TDxfBlock* TDxfFile::FindBlock(std::string_view name) const { return dynamic_cast<TDxfBlock*>(Blocks().Find(name)); }

TDxfLayer* TDxfFile::FindLayer(std::string_view name) const { return dynamic_cast<TDxfLayer*>(Layers().Find(name)); }

TVektor TDxfFile::ProjectToSide(int32_t side, const TVektor& p) const {
    const Extended z = -p.z;
    switch (side) {
        case 0: return {p.x, p.y, z};
        case 1: return {-p.y, z, -p.x};
        case 2: return {-p.x, z, p.y};
        case 3: return {p.y, z, p.x};
        case 4: return {p.x, z, -p.y};
        case 5: return {-p.x, p.y, -z};
        default: return {};
    }
}

// --- reading -------------------------------------------------------------------------------

void TDxfFile::ReadGroup() {
    for (;;) {
        std::string_view line;
        if (!reader_->NextLine(line)) throw EDxfTruncated(kTruncatedDxf);
        int32_t code;
        if (!ParseCode(line, code)) {
            LastCode = -1;
            LastValue = {};
            return;
        }
        if (code < 0) {
            LastCode = code;
            LastValue = {};
            return;
        }
        if (!reader_->NextLine(line)) throw EDxfTruncated(kTruncatedDxf);
        if (code == 999) continue;  // a comment
        LastCode = code;
        LastValue = line;
        return;
    }
}

void TDxfFile::SkipUntil(int32_t code, std::string_view name) {
    do {
        ReadGroup();
    } while (LastCode != code || (!name.empty() && LastValue != name));
}

bool TDxfFile::AtSectionEnd() const { return LastCode == 0 && (LastValue == "ENDSEC" || LastValue == "EOF"); }

std::string TDxfFile::TextValue() const { return DrawingText(LastValue, Utf8Text); }

TDxfName TDxfFile::NameValue() {
    const int slot = LastCode == 8 ? 0 : 1;
    TNamePool& pool = *names_;
    if (pool.lastValid[slot] && pool.lastRaw[slot] == LastValue) return pool.lastName[slot];
    TDxfName name;
    auto it = pool.map.find(LastValue);
    if (it != pool.map.end()) {
        name = it->second;
    } else {
        name = TDxfName(DrawingText(LastValue, Utf8Text));
        pool.map.emplace(std::string(LastValue), name);
    }
    pool.lastRaw[slot].assign(LastValue);
    pool.lastName[slot] = name;
    pool.lastValid[slot] = true;
    return name;
}

template <class T>
TDxfItemPtr TDxfFile::Make() {
    if (!arena_) return TDxfItemPtr(new T());
    void* mem = arena_->Allocate(sizeof(T), alignof(T));
    T* item;
    if constexpr (std::is_base_of_v<TDxfCurve, T>)
        item = new (mem) T(arena_.get());
    else
        item = new (mem) T();
    item->inArena_ = true;
    return TDxfItemPtr(item);
}

TDxfItemPtr TDxfFile::NewEntity(std::string_view name) {
    if (name == "LINE" || name == "3DLINE") return Make<TDxfLine>();
    if (name == "POINT") return Make<TDxfPoint>();
    if (name == "CIRCLE") return Make<TDxfCircle>();
    if (name == "ARC") return Make<TDxfArc>();
    if (name == "POLYLINE") return Make<TDxfPolyline>();
    if (name == "LWPOLYLINE") return Make<TDxfLwPolyline>();
    if (name == "TEXT") return Make<TDxfText>();
    if (name == "INSERT") return Make<TDxfInsert>();
    return nullptr;
}

size_t TDxfFile::VertexLimit() const {
    return reader_ ? static_cast<size_t>(reader_->Remaining() / kMinVertexBytes) + 1 : 0;
}

void TDxfFile::ReadEntityList(TDxfItemList& into, std::string_view endName) {
    // A block without its end also ends where the next one begins.
    const bool inBlock = endName == "ENDBLK";
    while (!AtCode0(endName) && !AtSectionEnd() && !(inBlock && AtCode0("BLOCK"))) {
        if (LastCode == 0) {
            if (LastValue == "ATTRIB") {
                while (!AtCode0("SEQEND") && !AtSectionEnd() && !AtCode0("ENDBLK")) SkipUntil(0);
            } else if (auto entity = NewEntity(LastValue)) {
                entity->CreateFromFile(*this);
                into.Add(std::move(entity));
            } else {
                SkipUntil(0);
            }
        } else {
            SkipUntil(0);
        }
        if (LastCode != 0) SkipUntil(0);
    }
}

void TDxfFile::ReadHeader() {
    std::string variable;
    for (;;) {
        ReadGroup();
        if (LastCode == 0 || LastValue == "ENDSEC") return;
        const int32_t code = LastCode;
        if (code == 9) {
            variable.assign(LastValue);
        } else if (variable == "$EXTMIN" || variable == "$EXTMAX") {
            TVektor& v = variable == "$EXTMIN" ? ExtMin : ExtMax;
            if (code == 10) v.x = DxfReadReal(LastValue);
            if (code == 20) v.y = DxfReadReal(LastValue);
            if (code == 30) v.z = DxfReadReal(LastValue);
        } else if (variable == "$ACADVER" && code == 1) {
            Utf8Text = Trim(LastValue) >= "AC1021";
        }
    }
}

void TDxfFile::ReadTables() {
    ReadGroup();
    while (!AtSectionEnd()) {
        if (AtCode0("TABLE")) {
            TDxfNamed table;
            table.CreateFromFile(*this);
            const bool layers = table.Name == "LAYER";
            while (!AtCode0("ENDTAB") && !AtSectionEnd()) {
                if (layers && AtCode0("LAYER")) {
                    auto layer = std::make_unique<TDxfLayer>();
                    layer->CreateFromFile(*this);
                    std::string name = layer->Name;
                    Layers().Enter(name, std::move(layer));
                } else {
                    SkipUntil(0);
                }
            }
            if (AtCode0("ENDTAB")) ReadGroup();
        } else {
            SkipUntil(0);
        }
    }
}

void TDxfFile::ReadBlocks() {
    ReadGroup();
    while (!AtSectionEnd()) {
        if (AtCode0("BLOCK")) {
            auto block = std::make_unique<TDxfBlock>();
            block->CreateFromFile(*this);
            AddBlock(std::move(block));
            if (AtCode0("BLOCK")) continue;
        } else {
            SkipUntil(0);
        }
        if (LastCode != 0) SkipUntil(0);
    }
}

void TDxfFile::ReadSections() {
    ReadGroup();
    for (;;) {
        while (LastCode != 0) ReadGroup();
        // "EOF", or anything else where a section should begin, ends the
        // drawing; as the very last line it is an "EOF" cut short.
        if (LastValue != "SECTION") {
            if (LastValue != "EOF" && reader_->AtEnd()) throw EDxfTruncated(kTruncatedDxf);
            return;
        }
        ReadGroup();
        if (LastCode != 2) return;
        const std::string name(LastValue);
        if (name == "HEADER") {
            ReadHeader();
        } else if (name == "TABLES") {
            ReadTables();
        } else if (name == "BLOCKS") {
            ReadBlocks();
        } else if (name == "ENTITIES") {
            ReadGroup();
            ReadEntityList(Entities, "ENDSEC");
        } else {
            SkipUntil(0, "ENDSEC");
        }
        if (AtCode0("EOF")) return;
        if (!AtCode0("SECTION")) ReadGroup();
    }
}

void TDxfFile::Read(TDxfTextReader& reader, const std::string& name) {
    struct TGuard {
        TDxfFile& f;
        ~TGuard() {
            f.reader_ = nullptr;
            f.names_.reset();
            f.LastValue = {};
        }
    } guard{*this};
    reader_ = &reader;
    names_ = std::make_unique<TNamePool>();
    try {
        ReadSections();
    } catch (const EFOpenError&) {
        throw;  // the file's own message names it
    } catch (const ENotTextFile&) {
        throw;
    } catch (Exception& e) {
        reader.Finish();  // a file that is no text is refused as such, wherever its drawing broke
        e.SetMessage(e.Message() + ": " + name);
        throw;
    }
    reader.Finish();
}

void TDxfFile::ReadFresh(TDxfTextReader& reader, const std::string& name) {
    TDxfFile fresh;
    fresh.Factor = Factor;
    fresh.arena_ = std::make_unique<TDxfArena>();
    fresh.Read(reader, name);
    Swap(fresh);
}

void TDxfFile::LoadFromText(std::string_view text, const std::string& name) {
    TDxfTextReader reader(text);
    ReadFresh(reader, name);
}

bool TDxfFile::LoadFromFile(const std::string& fileName) {
    const std::string name = DefaultExtension(fileName, "DXF");
    const std::string path = ResolvePath(name);
    if (FileMissing(path)) return false;  // a folder or a FIFO there is named by the read
    // Read as text, in pieces: a binary DXF holds NUL bytes and is refused naming the file.
    TTextFileReader text;
    if (!text.Open(path, kMaxDxfFileBytes)) return false;
    TDxfTextReader reader(text);
    try {
        ReadFresh(reader, name);
    } catch (const EFOpenError&) {
        throw;  // named, and recorded as refused, by the reader
    } catch (const ENotTextFile&) {
        throw;
    } catch (const Exception& e) {
        // refused for what it holds: the reader's own words go to the error
        // log, the operator's name the drawing and why, and no save writes over it
        WriteExceptLog(e.Message());
        const std::string why = dynamic_cast<const EDxfTruncated*>(&e)
                                    ? GetStringOr("drawing_cut_short", "it ends before its end marker")
                                    : GetStringOr("drawing_bad_content", "it holds values no drawing has");
        throw EDxfException(RefuseFileContent(
            path, FormatStringOr("drawing_%s_damaged_%s", "The drawing %s is damaged: %s", {name, why})));
    }
    return true;
}

// --- writing -------------------------------------------------------------------------------

void TDxfFile::WriteGroup(int32_t code, std::string_view value) {
    KV_CHECK(writer_ != nullptr);
    writer_->Group(code, value);
}

void TDxfFile::WriteInt(int32_t code, int64_t v) {
    KV_CHECK(writer_ != nullptr);
    writer_->Int(code, v);
}

namespace {
// A number through the fast path, or the exact one where it declines.
template <class TReal>
void WriteNumber(TDxfTextWriter& writer, int32_t code, TReal v) {
    if (writer.exactOnly || !writer.Real(code, v)) writer.Group(code, DxfFloatExact(v));
}
}  // namespace

void TDxfFile::WriteReal(int32_t code, Extended v) {
    KV_CHECK(writer_ != nullptr);
    WriteNumber(*writer_, code, v);
}

void TDxfFile::WriteReal(int32_t code, double v) {
    KV_CHECK(writer_ != nullptr);
    WriteNumber(*writer_, code, v);
}

void TDxfFile::WriteReals(std::initializer_list<std::pair<int32_t, Extended>> groups) {
    KV_CHECK(writer_ != nullptr);
    for (const auto& [code, v] : groups) WriteNumber(*writer_, code, v);
}

void TDxfFile::WriteDoubles(std::initializer_list<std::pair<int32_t, double>> groups) {
    KV_CHECK(writer_ != nullptr);
    for (const auto& [code, v] : groups) WriteNumber(*writer_, code, v);
}

namespace {

struct TLineTypeDef {
    const char* name;
    const char* description;
    int count;
    Extended length;
    Extended elements[2];
};

// Patterns in millimetres, as the metric line-type file of CAD programs has them.
constexpr TLineTypeDef kLineTypes[] = {
    {"CONTINUOUS", "Solid line", 0, 0, {0, 0}},
    {"DOT", "Dot . . . . . . . . . . . . . . . .", 2, 6.35L, {0, -6.35L}},
};

// Names in first-use order, each once whatever its letter case.
class TNameSet {
public:
    void Add(const std::string& name) {
        if (seen_.insert(DxfFoldName(name)).second) names.push_back(name);
    }
    std::vector<std::string> names;

private:
    std::unordered_set<std::string> seen_;
};

}  // namespace

// The layers and line types the entities use, so that readers that check
// references (ezdxf's recovery, CAD programs) find each one defined.
void TDxfFile::WriteTables() {
    TNameSet layers, lineTypes;
    layers.Add("0");
    for (const auto& lt : kLineTypes) lineTypes.Add(lt.name);
    // A drawing read shares one name among all its entities on a layer, so a
    // pair of names met before needs no second look.
    struct TPairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const {
            return std::hash<const void*>{}(p.first) * 31 + std::hash<const void*>{}(p.second);
        }
    };
    std::unordered_set<std::pair<const void*, const void*>, TPairHash> seenPairs;
    auto note = [&](const TDxfItem& item) {
        const std::pair<const void*, const void*> pair(item.Layer.Identity(), item.LineType.Identity());
        if (seenPairs.count(pair)) return;  // looked up first: emplace would make a node each time
        seenPairs.insert(pair);
        layers.Add(item.GetGroupValue(8));
        std::string lt = Trim(item.LineType.str());
        std::string key = DxfFoldName(lt);
        if (!lt.empty() && key != "BYLAYER" && key != "BYBLOCK") lineTypes.Add(lt);
    };
    for (size_t b = 0; b < Blocks().Count(); ++b) {
        const TDxfItem* entry = Blocks().Entry(b);
        note(*entry);
        if (auto* block = dynamic_cast<const TDxfBlock*>(entry))
            for (const auto& item : block->Items) note(*item);
    }
    for (const auto& item : Entities) note(*item);
    for (const auto& name : layers.names)
        if (const TDxfLayer* layer = FindLayer(name)) {
            std::string lt = Trim(layer->LineType.str());
            if (!lt.empty()) lineTypes.Add(lt);
        }

    WriteGroup(0, "SECTION");
    WriteGroup(2, "TABLES");
    WriteGroup(0, "TABLE");
    WriteGroup(2, "LTYPE");
    WriteGroup(70, std::to_string(lineTypes.names.size()));
    for (const auto& name : lineTypes.names) {
        const TLineTypeDef* def = nullptr;
        const std::string key = DxfFoldName(name);
        for (const auto& lt : kLineTypes)
            if (key == lt.name) def = &lt;
        WriteGroup(0, "LTYPE");
        WriteGroup(2, name);
        WriteGroup(70, "0");
        WriteGroup(3, def ? def->description : "");
        WriteGroup(72, "65");
        WriteGroup(73, std::to_string(def ? def->count : 0));
        WriteGroup(40, DxfFloat(def ? def->length : 0));
        for (int i = 0; def && i < def->count; ++i) WriteGroup(49, DxfFloat(def->elements[i]));
    }
    WriteGroup(0, "ENDTAB");
    WriteGroup(0, "TABLE");
    WriteGroup(2, "LAYER");
    WriteGroup(70, std::to_string(layers.names.size()));
    for (const auto& name : layers.names) {
        if (const TDxfLayer* layer = FindLayer(name)) {
            TDxfLayer copy;
            layer->AssignTo(copy);
            copy.Name = name;
            copy.WriteTo(*this);
        } else {
            TDxfLayer fresh;
            fresh.Name = name;
            fresh.Color = 7;
            fresh.WriteTo(*this);
        }
    }
    WriteGroup(0, "ENDTAB");
    WriteGroup(0, "ENDSEC");
}

void TDxfFile::Write(TDxfTextWriter& writer) {
    struct TGuard {
        TDxfFile& f;
        ~TGuard() { f.writer_ = nullptr; }
    } guard{*this};
    writer_ = &writer;
    WriteGroup(0, "SECTION");
    WriteGroup(2, "HEADER");
    WriteGroup(0, "ENDSEC");
    WriteTables();
    WriteGroup(0, "SECTION");
    WriteGroup(2, "BLOCKS");
    for (size_t b = 0; b < Blocks().Count(); ++b) Blocks().Entry(b)->WriteTo(*this);
    WriteGroup(0, "ENDSEC");
    WriteGroup(0, "SECTION");
    WriteGroup(2, "ENTITIES");
    for (const auto& item : Entities) item->WriteTo(*this);
    WriteGroup(0, "ENDSEC");
    WriteGroup(0, "EOF");
    writer.Flush();
}

std::string TDxfFile::SaveToText() {
    TDxfTextWriter writer(nullptr);
    Write(writer);
    return std::move(writer.text);
}

void TDxfFile::SaveToFile(const std::string& fileName) {
    const std::string name = DefaultExtension(fileName, "DXF");
    try {
        TAtomicFile file(ResolvePath(name));
        TDxfTextWriter writer(&file);
        Write(writer);
        file.Commit();
    } catch (Exception& e) {
        e.SetMessage(e.Message() + ": " + name);
        throw;
    }
}

}  // namespace kv::dxf
