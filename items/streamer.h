// The item file container: native panel files (a deflated image, enciphered,
// behind a header and its key), the older plain and legacy-record files it
// still reads, and the same item stream used in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/classes.h"

namespace kv {

class TChangingObject;
class TItemBase;

// A container whose image is damaged: not deflated data, cut short, above
// the size limit ("Invalid file format" and what is wrong).
KV_DECLARE_EXCEPTION(EContainerFormat, EReadError);

// The image version of item records (published as cStreamVersion).
constexpr int32_t cStreamVersion = 4098;
// Header of a file CloseFile writes: a container whose image is deflated.
constexpr int32_t cContainerHeader = 0x40C0;

class TStreamer : public TObject {
public:
    TStreamer();
    ~TStreamer() override;
    TStreamer(const TStreamer&) = delete;
    TStreamer& operator=(const TStreamer&) = delete;

    TMemoryStream* Stream() const { return stream_.get(); }
    int32_t Version() const { return version_; }
    const std::string& FileName() const { return fileName_; }

    // Writing: CreateFile or CreateMemory, WriteItem..., then CloseFile.
    void CreateFile(const std::string& fileName);
    void CreateMemory();
    void WriteItem(TItemBase* item);
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteString(const std::string& text);
    // With a file name: the whole file is built in memory and replaces the file
    // atomically, so a failure leaves the old file as it was. The memory image
    // is freed in every case.
    void CloseFile();

    // Reading: OpenFile (or OpenBytes), then ReadItem until EndOfFile.
    void OpenFile(const std::string& fileName);
    // The same on the bytes of a file.
    void OpenBytes(std::string bytes);
    void ResetMemory();
    std::unique_ptr<TItemBase> ReadItem(TChangingObject* parent);
    void ReadBuffer(void* buffer, int64_t count);
    int32_t ReadInt32();
    std::string ReadString();
    bool EndOfFile() const;
    void FreeMemory();

    // The file bytes CloseFile writes for an image (header, key, ciphertext).
    static std::string EncodeImage(const std::string& image);

private:
    TMemoryStream& Mem() const;

    std::string fileName_;
    std::unique_ptr<TMemoryStream> stream_;
    int32_t version_ = 0;
    bool broken_ = false;  // a WriteItem failed: the image is incomplete
};

// Raw deflate and inflate (RFC 1951, no wrapper). Inflating stops with
// "Invalid file format" at a damaged stream or an image above the size limit.
// The largest image a file may inflate to.
constexpr int64_t cMaxImageSize = int64_t(256) << 20;
std::string RawDeflate(const std::string& data);
std::string RawInflate(const std::string& data, int64_t limit = cMaxImageSize);

}  // namespace kv
