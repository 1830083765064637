/*
 * Turns item records into a deflated, enciphered file image and back, and serves the same records
 * from memory. Writing starts with CreateFile or CreateMemory, which put the version ahead of the
 * items; CloseFile then packs a file image through EncodeImage. Reading starts with OpenBytes,
 * which uses the first word to choose the format, unpacks the image if needed and leaves the
 * stream at the first record, so ReadItem can pick its decoder from version_. The methods share
 * stream_, fileName_, version_ and broken_; those that move data go through Mem, which throws
 * while no stream is open.
 */
#include "items/streamer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/baseobjs.h"
#include "foundation/codepage.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "items/itemregistry.h"
#include "items/lbcipher.h"

namespace kv {

namespace {

const char* const kInvalidFormat = "Invalid file format";
// The cipher runs its minimum of four rounds for every file.
constexpr int32_t kCipherRounds = 1;
// Fast enough for a save per edit; raw inflate reads every level back.
constexpr int kDeflateLevel = Z_DEFAULT_COMPRESSION;

}  // namespace

// --- raw deflate -------------------------------------------------------------------------

std::string RawDeflate(const std::string& data) {
    // Window bits of -15 select raw deflate without header or checksum; RawInflate has to use the
    // same value.
    z_stream z{};
    if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("deflate: cannot initialise");
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can end
    // the stream.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw Exception("deflate: stream error");
    return out;
}

std::string RawInflate(const std::string& data, int64_t limit) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) throw Exception("inflate: cannot initialise");
    std::string out;
    size_t chunk = data.size() * 4 + 4096;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const size_t have = out.size();
        if (static_cast<int64_t>(have) > limit) {
            inflateEnd(&z);
            throw EContainerFormat(std::string(kInvalidFormat) + ": the image is larger than the limit");
        }
        // One byte beyond the limit is allowed, so an oversized image shows itself without being
        // unpacked in full. With limit 10 the buffer gets at most 11 bytes: an image of exactly 10
        // ends normally, an 11th byte makes a size test throw.
        chunk = std::min<size_t>(chunk, static_cast<size_t>(limit) - have + 1);
        out.resize(have + chunk);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + have);
        z.avail_out = static_cast<uInt>(chunk);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + (chunk - z.avail_out));
        if (rc == Z_STREAM_END) break;
        // Z_BUF_ERROR means no more than that this call made no progress; the next test tells
        // missing input from a full buffer.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string msg = z.msg ? z.msg : "data error";
            inflateEnd(&z);
            throw EContainerFormat(std::string(kInvalidFormat) + ": " + msg);
        }
        if (z.avail_in == 0 && z.avail_out != 0) {  // input used up before the end of the stream
            inflateEnd(&z);
            throw EContainerFormat(std::string(kInvalidFormat) + ": the image is cut short");
        }
        chunk *= 2;
    }
    inflateEnd(&z);
    // A stream that ends in the last chunk leaves the loop before the size test at its top, so the
    // size is tested once more.
    if (static_cast<int64_t>(out.size()) > limit)
        throw EContainerFormat(std::string(kInvalidFormat) + ": the image is larger than the limit");
    return out;
}

// --- TStreamer -------------------------------------------------------------------------

TStreamer::TStreamer() = default;
TStreamer::~TStreamer() = default;

TMemoryStream& TStreamer::Mem() const {
    if (!stream_) throw Exception("TStreamer: no stream open");
    return *stream_;
}

void TStreamer::CreateFile(const std::string& fileName) {
    fileName_ = fileName;
    version_ = cStreamVersion;
    broken_ = false;
    stream_ = std::make_unique<TMemoryStream>();
    // OpenBytes skips this word when it reads the container back.
    stream_->WriteInt32(0);
    stream_->WriteInt32(cStreamVersion);
}

// A memory image starts with the version alone, as ResetMemory expects. The empty file name makes
// CloseFile free the image without writing it.
void TStreamer::CreateMemory() {
    fileName_.clear();
    version_ = cStreamVersion;
    broken_ = false;
    stream_ = std::make_unique<TMemoryStream>();
    stream_->WriteInt32(cStreamVersion);
}

// A failure may leave half a record in the stream, so broken_ stays set until the next create or
// open, and CloseFile refuses to write the file.
void TStreamer::WriteItem(TItemBase* item) {
    TMemoryStream& m = Mem();
    try {
        WriteItemBase(m, item);
    } catch (const ETextNotStorable& e) {
        broken_ = true;
        // a string the panel file cannot hold: the refusal names the file
        if (!e.Place().File.empty() || fileName_.empty()) throw;
        throw ETextNotStorable({fileName_, e.Place().Field}, e.Letters());
    } catch (...) {
        broken_ = true;
        throw;
    }
}

void TStreamer::WriteBuffer(const void* buffer, int64_t count) { Mem().WriteBuffer(buffer, count); }

void TStreamer::WriteString(const std::string& text) { StreamWriteString(Mem(), text); }

// The order header, key, ciphertext is the one OpenBytes reads; deflating comes before
// enciphering, so reading has to decipher first.
std::string TStreamer::EncodeImage(const std::string& image) {
    TMemoryStream deflated(RawDeflate(image));
    TLbKey key;
    LbFillRandomKey(key.data(), static_cast<int32_t>(key.size()));
    TMemoryStream out;
    out.WriteInt32(cContainerHeader);
    out.WriteBuffer(key.data(), static_cast<int64_t>(key.size()));
    LbcCryptStreamCbc(deflated, out, key, kCipherRounds, true);
    return std::move(out.Bytes());
}

void TStreamer::CloseFile() {
    std::unique_ptr<TMemoryStream> image = std::move(stream_);  // freed on every way out
    const std::string name = std::move(fileName_);
    // A moved-from string has an unspecified value, hence the clear; a second CloseFile finds
    // neither name nor image and returns.
    fileName_.clear();
    if (name.empty() || !image) return;
    if (broken_) throw Exception("The panel program could not be stored completely; \"" + name + "\" was not written");
    WriteFileAtomic(ResolvePath(name), EncodeImage(image->Bytes()));
}

void TStreamer::OpenFile(const std::string& fileName) {
    // a panel file holds at most the largest image it may inflate to
    std::string bytes;
    if (!ReadExistingFile(ResolvePath(fileName), bytes, cMaxImageSize))
        throw EFOpenError(FileNotFoundText(fileName));
    OpenBytes(std::move(bytes));
}

void TStreamer::OpenBytes(std::string bytes) {
    // With no name kept, a CloseFile after reading cannot overwrite the file that was read.
    fileName_.clear();
    broken_ = false;
    stream_ = std::make_unique<TMemoryStream>(std::move(bytes));
    const int32_t h = stream_->ReadInt32();
    // Small or negative first words belong to files without a version: the word is already the
    // first record's type ID, so the stream goes back for ReadItem to read it again.
    if (h <= 4095) {
        version_ = 0;
        stream_->SetPosition(0);
    } else if (h <= 16383) {
        version_ = h;
    } else if (h <= 32767) {
        // The flags are the low 14 bits: 0x40C0 gives 0xC0, in which bit 0x40 is set, so the image
        // is inflated.
        const int32_t flags = h & 0x3FFF;
        TLbKey key;
        if (stream_->Read(key.data(), 16) != 16) throw ECipherException(kInvalidFormat);
        TMemoryStream plain;
        LbcCryptStreamCbc(*stream_, plain, key, kCipherRounds, false);
        std::string image = std::move(plain.Bytes());
        if (flags & 0x40) image = RawInflate(image);
        stream_ = std::make_unique<TMemoryStream>(std::move(image));
        if (stream_->Size() < 8) throw EContainerFormat(kInvalidFormat);
        stream_->ReadInt32();  // the leading word carries nothing
        version_ = stream_->ReadInt32();
    } else {
        // The low 15 bits count the bytes between this word and the version: 0x8010 skips 16.
        const int32_t skip = h & 0x7FFF;
        stream_->CheckAvailable(skip);
        stream_->Seek(skip, TSeekOrigin::soCurrent);
        version_ = stream_->ReadInt32();
    }
}

void TStreamer::ResetMemory() {
    TMemoryStream& m = Mem();
    m.SetPosition(0);
    version_ = m.ReadInt32();
    if (version_ < 4096) {
        version_ = 0;
        m.SetPosition(0);
    }
}

std::unique_ptr<TItemBase> TStreamer::ReadItem(TChangingObject* parent) {
    TMemoryStream& m = Mem();
    // Older versions fall through to records that begin with a type ID from 1 to 26; these carry
    // their own record version unless the file has version 0.
    if (version_ >= cStreamVersion) return ReadItemBase(m, parent);
    const int32_t id = m.ReadInt32();
    if (id <= 0 || id > 26) throw EInvalidItemType("invalid type ID " + IntToStr(id));
    const int32_t recordVersion = version_ != 0 ? m.ReadInt32() : 0;
    KV_CHECK(ItemRegistry != nullptr);
    std::unique_ptr<TItemBase> item = ItemRegistry->Id2Item(id, parent, std::string());
    // The record's length is known only to its class: no class, no way past it.
    if (!item) throw EInvalidItemType("unknown item type " + IntToStr(id));
    item->ReadData(*this, recordVersion);
    return item;
}

void TStreamer::ReadBuffer(void* buffer, int64_t count) { Mem().ReadBuffer(buffer, count); }

int32_t TStreamer::ReadInt32() { return Mem().ReadInt32(); }

std::string TStreamer::ReadString() { return StreamReadString(Mem()); }

// No open stream counts as the end here, whereas the read methods throw.
bool TStreamer::EndOfFile() const { return !stream_ || stream_->Position() >= stream_->Size(); }

void TStreamer::FreeMemory() { stream_.reset(); }

}  // namespace kv
