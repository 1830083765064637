// The one reader: every file is read through it, judged once (missing, not a
// regular file, too large, unreadable) and named in the station's words; a
// file it refuses is recorded as refused at load.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/sysutils.h"

namespace kv {

// A file that is there and cannot be read; Code() says why (EISDIR a
// folder, kNotRegularFile a FIFO or device, EACCES no permission, ...).
class EFileUnreadable : public EFOpenError {
public:
    EFileUnreadable(const std::string& message, int code) : EFOpenError(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Reads the whole file for readers that load it "when it exists" (a negative
// maxBytes: no limit): false for a missing file; a file that exists and cannot
// be read (a folder, a FIFO, a device, no permission, an input or output
// error) raises EFOpenError, one of more than maxBytes EFileTooLarge before
// anything is read (FileTooLargeText). Both messages name the file in the
// station's language, and the file is recorded as refused at load
// (foundation/refusedfiles.h).
bool ReadExistingFile(const std::string& path, std::string& out, int64_t maxBytes);
// A reader refused what the file holds (bytes no text holds, nothing where its
// kind needs something, not the format of its kind): recorded as refused at
// load as a file that cannot be read is, so no writer writes over it for the
// rest of the session. Every refusal for content comes through here. Returns
// `said`, the reader's message, for the reader to raise or show.
const std::string& RefuseFileContent(const std::string& path, const std::string& said);
// A reader read the file soundly: what it holds is the station's again.
void AcceptFileContent(const std::string& path);

// A file opened and judged as ReadExistingFile opens and judges it, read a
// piece at a time: for readers of files too large to hold twice.
class TFileReader {
public:
    TFileReader() = default;
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;
    // False for a missing file; EFOpenError and EFileTooLarge as ReadExistingFile.
    bool Open(const std::string& path, int64_t maxBytes);
    // Up to `room` bytes into `buf`, 0 at the end; EFOpenError when reading
    // fails, EFileTooLarge once the file grew past maxBytes.
    size_t Read(char* buf, size_t room);
    void Close();
    const std::string& Path() const { return path_; }
    int Handle() const { return fd_; }      // the open file, to read its times
    int64_t Size() const { return size_; }  // when opened
    int64_t BytesRead() const { return read_; }

private:
    int fd_ = -1;
    std::string path_;
    int64_t maxBytes_ = -1, size_ = 0, read_ = 0;
};

}  // namespace kv
