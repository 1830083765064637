// A text file read in pieces is judged as the whole text is (TextFaultOf): the
// same text handed out, the same end-of-file marks left off, the same fault
// named with the same line, wherever the pieces end and whatever the reader
// asks for at a time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/textread.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/seeded.h"

using namespace kv;

namespace {

// What a read in pieces of `room` bytes gives: the text, or the message and
// the fault it was refused with.
struct TPieceRead {
    std::string text;
    std::string refused;
    TTextFault fault;
};

TPieceRead ReadInPieces(const std::string& path, size_t room) {
    TPieceRead r;
    TTextFileReader file;
    EXPECT_TRUE(file.Open(path, cMaxTextFileBytes));
    std::string buf(room, '\0');
    try {
        while (const size_t n = file.Read(buf.data(), room)) r.text.append(buf.data(), n);
    } catch (const ENotTextFile& e) {
        r.refused = e.what();
        r.fault = e.Fault();
    }
    return r;
}

// Reads the file whole and in pieces of several sizes, each against the judgement of its whole bytes.
void ExpectJudgedAsWhole(const std::string& path, const std::string& bytes) {
    const TTextFault want = TextFaultOf(bytes);
    const std::string message = TextFaultText(path, want);
    for (const size_t room : {size_t(bytes.size() < 5000 ? 1 : 7), size_t(4096), size_t(65536), bytes.size() + 1}) {
        SCOPED_TRACE("pieces of " + std::to_string(room));
        const TPieceRead r = ReadInPieces(path, room);
        if (!want) {
            EXPECT_EQ(r.refused, "");
            EXPECT_EQ(r.text, bytes.substr(0, want.TextSize));
            continue;
        }
        ASSERT_EQ(r.refused, message);
        EXPECT_EQ(r.fault.Byte, want.Byte);
        EXPECT_EQ(r.fault.Nul, want.Nul);
        EXPECT_EQ(r.fault.Line, want.Line);
        EXPECT_EQ(r.fault.TextSize, want.TextSize);
    }
    std::string whole;
    if (want) {
        EXPECT_THROW(ReadTextFile(path, whole, cMaxTextFileBytes), ENotTextFile);
        EXPECT_EQ(whole, "");
    } else {
        EXPECT_TRUE(ReadTextFile(path, whole, cMaxTextFileBytes));
        EXPECT_EQ(whole, bytes.substr(0, want.TextSize));
    }
}

// Lines of text of about `size` bytes.
std::string Lines(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += "  10\r\n" + std::to_string(i * 0.25) + "\r\n";
    return s.substr(0, size);
}

struct TFileCase {
    const char* what;
    std::string bytes;
};

}  // namespace

TEST(TextRead, PiecesJudgeAFileAsItsWholeTextIsJudged) {
    const size_t piece = 64 * 1024;
    const TFileCase cases[] = {
        {"empty", ""},
        {"lines", Lines(200000)},
        {"marks at the end", Lines(100) + "\x1A\x1A"},
        {"marks across a piece's end", Lines(piece - 2) + std::string(5, '\x1A')},
        {"only marks", std::string(70000, '\x1A')},
        {"marks across a piece's end, then text", Lines(piece - 2) + "\x1A\x1A\x1A" + "0\r\nEOF\r\n"},
        {"a mark far down", Lines(150000) + "\x1A" + Lines(10)},
        {"a control byte in the second piece", Lines(100000) + "\x07" + Lines(1000)},
        {"a control byte, a NUL pieces later", Lines(1000) + "\x01" + Lines(200000) + std::string(1, '\0') + "x"},
        {"a NUL as the last byte of a piece", Lines(piece - 1) + std::string(1, '\0') + Lines(10)},
        {"DEL before marks", Lines(piece + 7) + "\x7F" + "\x1A\x1A"},
        {"a line end as a piece's last byte, a fault after", Lines(piece - 1) + "\n\x02"},
    };
    ScratchDir dir;
    int n = 0;
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectJudgedAsWhole(dir.Write("f" + std::to_string(++n) + ".txt", c.bytes), c.bytes);
    }
}

// Random files of text, line ends, end-of-file marks and now and then a byte
// no text holds, read in pieces of random sizes: after each, the same text
// or the same refusal as the whole bytes' judgement.
TEST(TextRead, RandomFilesReadInRandomPiecesAsTheirWholeText) {
    const char* seedText = std::getenv("KV_TEXTREAD_SEED");
    const char* stepsText = std::getenv("KV_TEXTREAD_STEPS");
    const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : 20261216;
    const int steps = stepsText ? std::atoi(stepsText) : 150;
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::TSeededUniform random{seed};
    ScratchDir dir;
    const std::string path = dir.Path("random.txt");
    for (int step = 0; step < steps; ++step) {
        std::string bytes;
        const int runs = static_cast<int>(random.Int(0, 12));
        for (int r = 0; r < runs; ++r) {
            switch (random.Int(0, 9)) {
                case 0: bytes += std::string(static_cast<size_t>(random.Int(1, 4)), '\x1A'); break;
                case 1: bytes += random.Chance(0.5) ? "\r\n" : "\n"; break;
                case 2:
                    if (random.Chance(0.3)) bytes += static_cast<char>(random.Pick({0, 1, 8, 0x0B, 0x1B, 0x1F, 0x7F}));
                    break;
                default: bytes += Lines(static_cast<size_t>(random.Int(1, random.Chance(0.2) ? 140000 : 300)));
            }
        }
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;  // no sync: many files in a row
        const TTextFault want = TextFaultOf(bytes);
        // pieces of a few bytes where the file is small
        const size_t room = static_cast<size_t>(random.Int(bytes.size() < 5000 ? 1 : 1000, random.Chance(0.5) ? 5000 : 100000));
        const TPieceRead got = ReadInPieces(path, room);
        SCOPED_TRACE("step " + std::to_string(step) + ", pieces of " + std::to_string(room) + ", " +
                     std::to_string(bytes.size()) + " bytes");
        if (!want) {
            ASSERT_EQ(got.refused, "");
            ASSERT_EQ(got.text, bytes.substr(0, want.TextSize));
        } else {
            ASSERT_EQ(got.refused, TextFaultText(path, want));
            ASSERT_EQ(got.fault.TextSize, want.TextSize);
        }
    }
}

TEST(TextRead, AReaderThatStopsEarlyStillHasItsFileJudgedWhole) {
    ScratchDir dir;
    const std::string bytes = "0\r\nEOF\r\n" + Lines(100000) + "\x03";
    const std::string path = dir.Write("after.dxf", bytes);
    TTextFileReader file;
    ASSERT_TRUE(file.Open(path, cMaxTextFileBytes));
    char buf[16];
    EXPECT_EQ(file.Read(buf, sizeof buf), sizeof buf);
    try {
        file.Finish();
        ADD_FAILURE() << "the control byte at the end was not found";
    } catch (const ENotTextFile& e) {
        EXPECT_EQ(std::string(e.what()), TextFaultText(path, TextFaultOf(bytes)));
    }
    // a file missing, or above its limit, as ReadTextFile says it
    EXPECT_FALSE(file.Open(dir.Path("none.txt"), cMaxTextFileBytes));
    EXPECT_THROW(file.Open(path, 100), EFileTooLarge);
    EXPECT_THROW(file.Open(dir.Root(), cMaxTextFileBytes), EFOpenError);
}
