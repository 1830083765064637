#include "foundation/textread.h"

#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <utility>

#include "foundation/codepage.h"
#include "foundation/filereader.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/paths.h"

namespace kv {

bool HoldsNoText(std::string_view bytes) {
    // UTF-16 puts a zero byte beside each blank; elsewhere a zero byte is content
    bool utf16 = false;
    if (StartsWithUtf8Mark(bytes)) {
        bytes.remove_prefix(kUtf8Mark.size());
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

namespace {

// How the text read sees each byte: kText, or which slower look it needs.
enum : uint8_t { kText = 0, kNoText = 1, kEofMark = 2 };
constexpr std::array<uint8_t, 256> kTextClass = [] {
    std::array<uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) c[b] = NoTextByte(static_cast<unsigned char>(b)) ? kNoText : kText;
    c[0x1A] = kEofMark;
    return c;
}();

// Whether the bytes are text without end-of-file marks, and their line ends.
bool PlainLines(const unsigned char* p, size_t size, int& lines) {
    size_t i = 0;
    uint8_t seen = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                  cr = _mm_set1_epi8('\r'), del = _mm_set1_epi8(0x7F);
    __m128i bad = _mm_setzero_si128();
    while (i + 16 <= size) {
        // line ends counted per byte lane (a compare is -1), summed before a lane can overflow
        __m128i lanes = _mm_setzero_si128();
        for (int step = 0; step < 255 && i + 16 <= size; ++step, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);  // v <= 0x1F
            const __m128i isLf = _mm_cmpeq_epi8(v, lf);
            const __m128i allowed = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), isLf), _mm_cmpeq_epi8(v, cr));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_andnot_si128(allowed, control), _mm_cmpeq_epi8(v, del)));
            lanes = _mm_sub_epi8(lanes, isLf);
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        lines += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    if (_mm_movemask_epi8(bad) != 0) return false;
#endif
    for (; i < size; ++i) {
        seen |= kTextClass[p[i]];
        lines += p[i] == '\n';
    }
    return seen == kText;
}

// Bytes asked of the file at a time while a fault is looked for.
constexpr size_t kPieceBytes = 64 * 1024;

}  // namespace

bool TTextFileReader::Open(const std::string& path, int64_t maxBytes) {
    line_ = 1;
    marks_ = 0;
    ended_ = false;
    return file_.Open(path, maxBytes);
}

uint64_t TTextFileReader::Unread() const {
    return file_.Size() > file_.BytesRead() ? static_cast<uint64_t>(file_.Size() - file_.BytesRead()) : 0;
}

size_t TTextFileReader::Read(char* buf, size_t room) {
    KV_CHECK(room > 0);
    while (!ended_) {
        const size_t got = file_.Read(buf, room);
        if (got == 0) {
            ended_ = true;  // marks held back were the end-of-file marks
            file_.Close();
            AcceptFileContent(file_.Path());  // read whole: no longer refused
            break;
        }
        const size_t text = Judge(buf, got);
        if (text > 0) return text;
    }
    return 0;
}

void TTextFileReader::Finish() {
    std::unique_ptr<char[]> buf;
    while (!ended_) {
        if (!buf) buf.reset(new char[kPieceBytes]);
        Read(buf.get(), kPieceBytes);
    }
}

// The text in the bytes just read: all of them but the end-of-file marks at
// their end, which are text only when more text follows. A byte no text holds
// refuses the file.
size_t TTextFileReader::Judge(char* buf, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(buf);
    // the common case first: lines of text, looked at sixteen bytes a step
    int lines = 0;
    if (marks_ == 0 && PlainLines(p, size, lines)) {
        line_ += lines;
        return size;
    }
    size_t i = 0;
    if (marks_ > 0) {
        while (i < size && p[i] == 0x1A) ++i;
        marks_ += i;
        if (i == size) return 0;
        Refuse(p, size, i, 0x1A, line_);  // marks with text after them
    }
    for (; i < size; ++i) {
        const unsigned char c = p[i];
        if (c == '\n') ++line_;
        const uint8_t k = kTextClass[c];
        if (k == kText) continue;
        if (k == kNoText) Refuse(p, size, i, c, line_);
        size_t j = i;
        while (j < size && p[j] == 0x1A) ++j;
        if (j < size) Refuse(p, size, j, 0x1A, line_);
        marks_ = j - i;
        return i;
    }
    return size;
}

// Raises the file's fault as TextFaultOf names it for the whole file: the
// first byte no text holds, the first NUL's line where there is one. The rest
// of the file is read for it.
void TTextFileReader::Refuse(const unsigned char* p, size_t size, size_t at, int byte, int line) {
    TTextFault fault;
    fault.Byte = byte;
    fault.Line = line;
    std::unique_ptr<unsigned char[]> more;
    size_t marksAtEnd = 0;
    for (size_t i = at;; i = 0) {
        for (; i < size; ++i) {
            const unsigned char c = p[i];
            marksAtEnd = c == 0x1A ? marksAtEnd + 1 : 0;
            if (fault.Nul) continue;
            if (c == '\n') ++line;
            if (c == 0) {
                fault.Nul = true;
                fault.Line = line;
            }
        }
        if (!more) more.reset(new unsigned char[kPieceBytes]);
        p = more.get();
        size = file_.Read(reinterpret_cast<char*>(more.get()), kPieceBytes);
        if (size == 0) break;
    }
    fault.TextSize = static_cast<size_t>(file_.BytesRead()) - marksAtEnd;
    ended_ = true;
    file_.Close();
    ENotTextFile refused(file_.Path(), fault);
    RefuseFileContent(file_.Path(), refused.Message());
    throw refused;
}

bool ReadTextFile(const std::string& path, std::string& bytes, int64_t maxBytes) {
    bytes.clear();
    TTextFileReader text;
    if (!text.Open(path, maxBytes)) return false;
    try {
        // room for the whole file and one byte more, in which its end is seen
        size_t have = 0;
        bytes.resize(static_cast<size_t>(text.Unread()) + 1);
        while (const size_t got = text.Read(bytes.data() + have, bytes.size() - have)) {
            have += got;
            if (have == bytes.size()) bytes.resize(have + std::max(have / 2, kPieceBytes));  // it grew
        }
        bytes.resize(have);
    } catch (...) {
        bytes.clear();
        throw;
    }
    return true;
}

std::string ReadTextFileFault(const std::string& path, std::string& bytes, int64_t maxBytes) {
    bytes.clear();
    const std::string resolved = ResolvePath(path);
    try {
        if (!ReadExistingFile(resolved, bytes, maxBytes)) return FileNotFoundText(path);
    } catch (const EFileTooLarge& e) {
        return e.what();  // names the file and its size
    } catch (const EFileUnreadable& e) {
        return FileUnreadableText(path, e.Code());  // named as the user spelt it
    }
    // refused for what it holds, as the job list and a drawing refuse an empty file
    if (bytes.empty()) return RefuseFileContent(resolved, FileEmptyText(path));
    const TTextFault fault = TextFaultOf(bytes);
    if (fault) {
        const std::string said = TextFaultText(path, fault);
        RefuseFileContent(resolved, said);
        return said;
    }
    bytes.resize(fault.TextSize);
    AcceptFileContent(resolved);
    return std::string();
}

}  // namespace kv
