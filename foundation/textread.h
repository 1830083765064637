// The text read: the one way every reader of a text file reads its bytes. It
// judges the file once (missing, not a regular file, too large, bytes no text
// holds) and names it in the station's words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/filereader.h"

namespace kv {

// Whether a text file's bytes hold nothing to read: only line ends, blanks,
// tabs and other bytes up to 0x20 (the old end-of-file mark 0x1A among them),
// after a byte order mark. Such a file is empty for every text reader.
bool HoldsNoText(std::string_view bytes);
// What makes bytes no text file, for every reader and writer of text files
// (INI files of every kind, the files a user chooses, a restore's files): NUL
// and the control bytes other than tab, CR and LF, DEL (0x7F) among them. Any
// byte from 0x80 up may be a letter of the file's code page. End-of-file marks
// (0x1A) at the very end are what old editors leave, not content.
// A byte no text holds (line ends aside: CR and LF are text between lines).
constexpr bool NoTextByte(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F; }
struct TTextFault {
    int Byte = -1;        // the first byte no text holds; -1: the bytes are text
    bool Nul = false;     // a NUL among them (binary data, said so)
    size_t TextSize = 0;  // where the text ends, before its end-of-file marks
    int Line = 0;         // the line (from 1) of the byte named: the first NUL, else Byte
    explicit operator bool() const { return Byte >= 0; }
};
TTextFault TextFaultOf(std::string_view bytes);
// The fault naming the file and its line, in the station's language; with
// builtIn, in the built-in words without a lookup (for what is said while the
// language file itself loads). Empty when the bytes are text.
std::string TextFaultText(const std::string& path, const TTextFault& fault, bool builtIn = false);
// A text file refused for bytes no text holds; the message is TextFaultText's.
class ENotTextFile : public EReadError {
public:
    ENotTextFile(const std::string& path, const TTextFault& fault)
        : EReadError(TextFaultText(path, fault)), fault_(fault) {}
    const TTextFault& Fault() const { return fault_; }

private:
    TTextFault fault_;
};
// The size above which a text file with no limit of its own is refused.
constexpr int64_t cMaxTextFileBytes = int64_t(64) << 20;
// Reads a text file for every reader of text: false when it does not exist;
// EFileTooLarge above maxBytes, EFOpenError when it cannot be read,
// ENotTextFile for bytes no text holds. `bytes` ends where the text ends,
// before its end-of-file marks. An empty file is text.
bool ReadTextFile(const std::string& path, std::string& bytes, int64_t maxBytes);
// A text file read in pieces, for readers of files too large to hold twice
// (drawings): ReadTextFile's judgement as the pieces come. The text ends
// before its end-of-file marks. A byte no text holds raises ENotTextFile at
// the piece that meets it, naming the file's fault as ReadTextFile does (the
// rest of the file is read for it); a reader that stops early calls Finish,
// so that its file is judged whole.
class TTextFileReader {
public:
    // False when the file does not exist; EFileTooLarge above maxBytes,
    // EFOpenError when it cannot be read.
    bool Open(const std::string& path, int64_t maxBytes);
    // Up to `room` bytes of the text into `buf`; 0 at its end. ENotTextFile,
    // EFOpenError when reading fails, EFileTooLarge once the file grew past maxBytes.
    size_t Read(char* buf, size_t room);
    // Reads the rest of the file and judges it (the same exceptions).
    void Finish();
    // The bytes of the file not read yet, by its size when opened.
    uint64_t Unread() const;
    const std::string& Path() const { return file_.Path(); }

private:
    size_t Judge(char* buf, size_t size);
    [[noreturn]] void Refuse(const unsigned char* p, size_t size, size_t at, int byte, int line);

    TFileReader file_;
    int line_ = 1;      // of the next byte
    size_t marks_ = 0;  // end-of-file marks held back: text only if text follows
    bool ended_ = false;
};
// Reads the text file a user chose into `bytes`; the message that names it and
// says why it is no text file to read, empty when it is one: missing, a
// folder, not readable, above maxBytes, empty, or a TTextFault. `bytes` ends
// where the text ends.
std::string ReadTextFileFault(const std::string& path, std::string& bytes, int64_t maxBytes);

}  // namespace kv