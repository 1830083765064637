/*
 * Checks the number, text, stream, string list and file helpers by their exact results, largely
 * through tables of input and expected output. The number tests lean on an Extended with a 64-bit
 * significand. The stream and list tests put several steps through one object, so the order of
 * their lines matters. The file tests work on real files, with threads and a child process playing
 * the saves that overlap or die halfway.
 */
#include "foundation/classes.h"
#include "foundation/codepage.h"
#include "foundation/sysutils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/foundation/ini_test_util.h"

using namespace kv;

TEST(SysUtils, RoundIsHalfToEven) {
    // A half goes to the even neighbour: 0.5 gives 0, 1.5 and 2.5 both give 2, and 9999.5 gives
    // 10000. 2.4999 and -2.5001 lie just off the half and go to the nearest integer, 2 and -3.
    struct { Extended x; int64_t r; } cases[] = {{0.5L, 0},     {1.5L, 2},      {2.5L, 2},          {-0.5L, 0},
                                                 {-1.5L, -2},   {2.4999L, 2},   {-2.5001L, -3},     {1e15L + 0.5L, 1000000000000000},
                                                 {-7.5L, -8},   {9999.5L, 10000}};
    for (auto c : cases) {
        EXPECT_EQ(Round(c.x), c.r) << static_cast<double>(c.x);
        EXPECT_EQ(RoundInRange(c.x), c.r) << static_cast<double>(c.x);
    }
    EXPECT_THROW(Round(1e30L), EInvalidOp);
}

// Round and Trunc take every value Int64 holds, the ends included, and
// refuse the first value beyond either end.
TEST(SysUtils, RoundAndTruncReachBothEndsOfInt64) {
    // 2^63 - 1 and -2^63 - 1 each need 64 significant bits. In a 53-bit type both would round to a
    // power of two, and the rows would no longer stand on either side of the limit.
    const struct {
        const char* what;
        Extended x;
        int64_t r;
    } inside[] = {
        {"the lowest", -0x1p63L, INT64_MIN},
        {"the highest", 0x1p63L - 1, INT64_MAX},
        {"eight below the highest", 0x1p63L - 8, INT64_MAX - 7},
        {"one above the lowest", -0x1p63L + 1, INT64_MIN + 1},
    };
    for (const auto& c : inside) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Round(c.x), c.r);
        EXPECT_EQ(Trunc(c.x), c.r);
    }
    for (Extended beyond : {0x1p63L, -0x1p63L - 1}) {
        EXPECT_THROW(Round(beyond), EInvalidOp);
        EXPECT_THROW(Trunc(beyond), EInvalidOp);
    }
}

TEST(SysUtils, FloatToStrFollowsDelphiGeneralFormat) {
    // Fifteen significant digits are kept, so 0.1 + 0.2 gives 0.3. 1E15 would need sixteen digits
    // before the point and turns to exponent form; at the small end 0.0001 stays fixed and 0.00001
    // does not.
    struct { const char* what; Extended v; const char* text; } cases[] = {
        {"integer", 2, "2"},
        {"fraction", 1.5L, "1.5"},
        {"fifteen digits", 0.1L + 0.2L, "0.3"},
        {"one third", 1.0L / 3, "0.333333333333333"},
        {"small fixed", 0.00001L, "1E-5"},
        {"smallest fixed", 0.0001L, "0.0001"},
        {"scientific small", 1.5e-7L, "1.5E-7"},
        {"large fixed", 123456789012345.0L, "123456789012345"},
        {"scientific large", 1e15L, "1E15"},
        {"negative", -12.25L, "-12.25"},
        {"zero", 0, "0"},
    };
    for (auto& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.what;
}

TEST(SysUtils, StrToFloatIsStrictAndLocaleFree) {
    // Blanks around the number pass, and digits on one side of the point are enough. inf, nan and
    // hex are refused although C's strtod takes them, and "1e" fails because its exponent has no
    // digits.
    struct { const char* text; bool ok; double v; } cases[] = {
        {"1.5", true, 1.5}, {" -2e3 ", true, -2000}, {".5", true, 0.5}, {"5.", true, 5},
        {"1,5", false, 0}, {"inf", false, 0}, {"nan", false, 0}, {"0x10", false, 0},
        {"", false, 0}, {"1e", false, 0}, {"+", false, 0},
    };
    for (auto& c : cases) {
        Extended v = 0;
        // After a refusal only the return value is checked; what v holds then is left open.
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok) << c.text;
        if (c.ok) { EXPECT_DOUBLE_EQ(static_cast<double>(v), c.v) << c.text; }
    }
    EXPECT_THROW(StrToFloat("abc"), EConvertError);
}

TEST(SysUtils, FormatCoversDelphiDirectives) {
    EXPECT_EQ(Format("%d.%d=%f %f", {1, 2, 10.0, 2.345}), "1.2=10.00 2.35");
    EXPECT_EQ(Format("T%d M6", {5}), "T5 M6");
    EXPECT_EQ(Format("%s(%d,%s)", {"CYC", -1, std::string("x")}), "CYC(-1,x)");
    // Width pads with blanks, on the right when a minus precedes it, while the precision of an
    // integer pads with zeros: 7 under %.3d gives 007.
    EXPECT_EQ(Format("%5d|%-5d|%.3d", {42, 42, 7}), "   42|42   |007");
    EXPECT_EQ(Format("%e", {1.0}), "1.00000000000000E+000");
    EXPECT_EQ(Format("%g", {0.5}), "0.5");
    EXPECT_EQ(Format("%n", {1234567.891}), "1,234,567.89");
    EXPECT_EQ(Format("%x", {255}), "FF");
    // The number before the colon picks the argument, counted from 0, so the two texts swap
    // places.
    EXPECT_EQ(Format("%1:s %0:s", {"a", "b"}), "b a");
    // width and precision of text count characters, not UTF-8 bytes
    EXPECT_EQ(Format("%-4s|%4s|%.2s|%.1s", {"ä", "ö", "äöü", "ß"}), "ä   |   ö|äö|ß");
    // The star takes the width from the argument list ahead of the value: 4 is the width, 7 the
    // number.
    EXPECT_EQ(Format("%*d", {4, 7}), "   7");
    EXPECT_EQ(Format("100%%", {}), "100%");
    // halves round away from zero on the decimal digits, as Delphi does
    EXPECT_EQ(Format("%.2f", {0.125}), "0.13");
    EXPECT_EQ(Format("%.2f", {1.005L}), "1.01");
    EXPECT_EQ(Format("%.2f", {-0.125}), "-0.13");
    EXPECT_EQ(Format("%.0f", {2.5}), "3");
    EXPECT_EQ(Format("%.1f", {99.96}), "100.0");
    EXPECT_EQ(Format("%.3e", {-12345.0}), "-1.23E+004");  // precision counts all digits
    // A fraction is not cut down to fit %d, and a directive with no argument left raises instead
    // of printing nothing.
    EXPECT_THROW(Format("%d", {1.5}), EConvertError);
    EXPECT_THROW(Format("%d %d", {1}), EConvertError);
}

TEST(SysUtils, FormatFloatPatterns) {
    // Halves go away from zero here, so 0.5 under "0" gives 1 where Round gives 0. A value whose
    // shown digits are all zero loses its minus, as -0.001 does under "0.00". With three sections
    // the sign picks one: -5 takes the second, which shows 5 in its brackets and adds no minus.
    struct { const char* fmt; Extended v; const char* text; } cases[] = {
        {"0.000", 1.23456L, "1.235"},
        {"0.###", 2.0L, "2"},
        {"0.###", 2.5L, "2.5"},
        {"#,##0.00", 1234567.5L, "1,234,567.50"},
        {"0.00", -0.001L, "0.00"},
        {"00", 5, "05"},
        {"0.000", 1.0005L, "1.001"},
        {"0", 0.5L, "1"},
        {"0.0", 9.96L, "10.0"},
        {"#", 0, ""},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0;(0);zero", -5, "(5)"},
        {"0;(0);zero", 0, "zero"},
        {"\"x=\"0.0", 1.25L, "x=1.3"},
    };
    for (auto& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.text) << c.fmt;
}

TEST(SysUtils, Cp1252RoundTripAndCaseFolding) {
    const TTextCoding w1252(TTextKind::TextFile);
    std::string utf8 = "Maßlinie Fräs € Ž";
    std::string b = w1252.InCodePage(utf8).value();
    // The euro sign and Ž tell Windows-1252 from Latin-1, which has neither; ß and ä have the same
    // bytes in both.
    EXPECT_EQ(b, std::string("Ma\xDFlinie Fr\xE4s \x80 \x8E"));
    EXPECT_EQ(w1252.FromCodePage(b), utf8);
    // One character without a byte in the code page leaves no result at all, not a text with
    // substitutes.
    EXPECT_FALSE(w1252.InCodePage("日本"));
    const std::string undefined("\x81\x8D\x8F\x90\x9D", 5);  // unassigned bytes survive a rewrite
    EXPECT_EQ(w1252.InCodePage(w1252.FromCodePage(undefined)), undefined);
    EXPECT_TRUE(SameText("MAßLINIE", "Maßlinie"));
    // Ä and ä are two bytes each in UTF-8, so folding ASCII letters alone would fail here.
    EXPECT_TRUE(SameText("FRÄSLINIE", "Fräslinie"));
    EXPECT_EQ(Trim("\t x \r\n"), "x");
}

TEST(SysUtils, Words) {
    // Delims is a set of single characters, and a run of them parts words only once: "MILL_C_R2.5"
    // with blank and underscore gives MILL, C and R2.5. With no delimiters the whole text is one
    // word.
    struct Case {
        const char* text;
        const char* delims;
        int count;
        const char* second;
    } cases[] = {
        {"PANEL17 /2", " ", 2, "/2"},
        {"  a  b  c  ", " ", 3, "b"},
        {"MILL_C_R2.5", " _", 3, "C"},
        {"", " ", 0, ""},
        {" _ ", " _", 0, ""},
        {"one", "", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WordCount(c.text, c.delims), c.count);
        EXPECT_EQ(ExtractWord(2, c.text, c.delims), c.second);
    }
    // Words count from 1; an index of 0, below it or past the last word gives an empty text, not
    // an error.
    EXPECT_EQ(ExtractWord(1, "  a b", " "), "a");
    EXPECT_EQ(ExtractWord(0, "a b", " "), "");
    EXPECT_EQ(ExtractWord(-1, "a b", " "), "");
    EXPECT_EQ(ExtractWord(3, "a b", " "), "");
}

TEST(SysUtils, IntegerParsing) {
    // A blank in front passes but one behind does not, unlike in TryStrToFloat. 2147483648 is one
    // above the highest int32_t and is refused, not wrapped.
    struct { const char* text; bool ok; int32_t v; } cases[] = {
        {"12", true, 12}, {" -7", true, -7}, {"$FF", true, 255}, {"0x10", true, 16},
        {"12 ", false, 0}, {"2147483648", false, 0}, {"", false, 0}, {"1.0", false, 0},
    };
    for (auto& c : cases) {
        int32_t v = 0;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        if (c.ok) { EXPECT_EQ(v, c.v) << c.text; }
    }
}

TEST(SysUtils, ConsistencyCheckThrowsWithUnitAndLine) {
    try {
        KV_CHECK(1 == 2);
        // Reached only when KV_CHECK lets the false condition pass.
        FAIL();
    } catch (const EAssertionFailed& e) {
        // The unit is the bare file name without its folder, so renaming this source file means
        // changing this text.
        EXPECT_EQ(e.Unit(), "sysutils_test.cpp");
        EXPECT_GT(e.Line(), 0);
    }
}

TEST(Streams, LittleEndianAndExtendedCodec) {
    TMemoryStream s;
    s.WriteInt32(2);
    s.WriteDouble(1.5);
    s.WriteExtended(1.0L);
    s.WriteShortString("TGerade");
    // Low bytes come first: the double 1.5 is 3FF8 followed by zeros, and the Extended 1.0 takes
    // ten bytes, exponent 3FFF after a significand with only its top bit set. The short string
    // starts with its length, 7. Explicit lengths keep the zero bytes in the literals.
    const std::string expected = std::string("\x02\x00\x00\x00", 4) + std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8) +
                                 std::string("\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F", 10) + "\x07TGerade";
    EXPECT_EQ(s.Bytes(), expected);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInt32(), 2);
    EXPECT_EQ(s.ReadDouble(), 1.5);
    EXPECT_EQ(s.ReadExtended(), 1.0L);
    EXPECT_EQ(s.ReadShortString(), "TGerade");
    // The four reads used up all 4 + 8 + 10 + 8 = 30 bytes, so one more must raise.
    EXPECT_THROW(s.ReadByte(), EReadError);
    s.SetPosition(0);
    EXPECT_THROW(s.CheckAvailable(1000), EReadError);
}

TEST(StringList, DelphiSemantics) {
    TStringList l;
    // Both line ends are accepted on input; Text() below writes CR LF after each line.
    l.SetText("a=1\r\nB=2\nc\n");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.Values("b"), "2");
    EXPECT_EQ(l.Names(0), "a");
    // The third line has no equals sign and therefore no name, yet IndexOf finds it as a whole
    // line, ignoring case.
    EXPECT_EQ(l.IndexOfName("C"), -1);
    EXPECT_EQ(l.IndexOf("C"), 2);
    // Setting an empty value removes the line, which leaves two and puts index 5 out of range.
    l.SetValue("a", "");
    EXPECT_EQ(l.Text(), "B=2\r\nc\r\n");
    EXPECT_THROW(l.Get(5), EListError);

    TStringList s;
    s.SetSorted(true);
    s.Add("b");
    s.Add("A");
    s.Add("b");
    // The second "b" was dropped: this sorted list keeps no duplicates.
    EXPECT_EQ(s.CommaText(), "A,b");
    // The items are x, y z, an empty one and q with a quote mark, since a doubled quote inside
    // quotes stands for one. They replace A and b; otherwise the count would be 6.
    s.SetCommaText("x, \"y z\",,\"q\"\"\"");
    ASSERT_EQ(s.Count(), 4);
}

TEST(Files, AtomicWriteReplacesWholeFile) {
    std::string path = ProcessScratch() + "atomic.txt";
    WriteFileAtomic(path, "first");
    // The second text is shorter than the first, so writing over the old bytes in place would
    // leave "2irst".
    WriteFileAtomic(path, "2");
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(path, bytes, -1));
    EXPECT_EQ(bytes, "2");
    EXPECT_FALSE(FileExists(path + ".tmp~"));
    EXPECT_THROW(WriteFileAtomic("/nonexistent-dir/x", "1"), EFOpenError);
}

TEST(Files, ConcurrentSavesNeverMixOrFail) {
    ScratchDir dir;
    const std::string path = dir.Path("shared.ini");
    constexpr int kWriters = 4, kSaves = 8;
    std::vector<std::string> contents;
    // Each writer has 300 KiB of a letter of its own, so a file holding parts of two saves, or a
    // cut one, equals none of the four texts.
    for (int w = 0; w < kWriters; ++w) contents.push_back(std::string(300 * 1024, static_cast<char>('a' + w)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // w is captured by value because the loop changes it while the threads run; the texts are
    // shared by reference and only read until the joins.
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kSaves; ++i) {
                // An exception leaving a thread's function would end the whole test program, so
                // failures are counted here and judged after the joins.
                try {
                    WriteFileAtomic(path, contents[w]);
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::string bytes;
    ASSERT_TRUE(ReadExistingFile(path, bytes, -1));
    EXPECT_NE(std::find(contents.begin(), contents.end(), bytes), contents.end()) << "mixed or cut content";
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Root())) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "temporary files left behind";
}

// A save killed before its rename leaves its temporary file behind; the next
// save in that folder removes it, and nothing that only looks like one.
TEST(Files, TheNextSaveRemovesWhatAKilledSaveLeft) {
    ScratchDir dir;
    const std::string folder = dir.Path("saves");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/job.kvj";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // SIGKILL ends the child without running destructors, so the half-written file stays on disk.
    // The child must not get past this block, or it would run the rest of the test beside its
    // parent.
    if (child == 0) {
        TAtomicFile file(path);
        file.Write("half a job", 10);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    // Waiting also reaps the child, so its process number no longer belongs to a process when the
    // next save looks at the folder.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    // a short name of its own, whatever the length of the name it becomes
    ASSERT_EQ(left[0].rfind(".~kv" + std::to_string(child) + "-", 0), 0u) << left[0];

    // The parent of the test process serves as the running one.
    const std::string dead = std::to_string(child), alive = std::to_string(::getppid());
    const std::vector<std::string> keep = {
        "notes.txt",
        "job.kvj.tmp",
        ".~" + dead + "-1-ab-0.tmp",             // no name before the mark
        "job.kvj.~" + dead + "-1-ab-0.tmp.bak",  // a user's copy
        "job.kvj.~" + dead + "-1-AB-0.tmp",      // the clock is lower-case hex
        "job.kvj.~" + dead + "-x-ab-0.tmp",
        "job.kvj.~" + dead + "-1-ab.tmp",
        "job.kvj.~" + alive + "-1-ab-0.tmp",     // a save still running
    };
    for (const std::string& name : keep) std::ofstream(folder + "/" + name) << "user";
    // The link's target is relative to its own folder and names the notes.txt written just above.
    // is_symlink below looks at the link itself, not at that file.
    ASSERT_EQ(::symlink("notes.txt", (folder + "/job.kvj.~" + dead + "-2-ab-0.tmp").c_str()), 0);
    std::filesystem::create_directory(folder + "/job.kvj.~" + dead + "-3-ab-0.tmp");

    WriteFileAtomic(path, "whole job");
    EXPECT_EQ(dir.Read("saves/job.kvj"), "whole job");
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + left[0]));
    for (const std::string& name : keep) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(folder + "/job.kvj.~" + dead + "-2-ab-0.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/job.kvj.~" + dead + "-3-ab-0.tmp"));
}

TEST(Files, SaveThroughASymlinkReplacesItsTarget) {
    ScratchDir dir;
    dir.Write("real/settings.ini", "old");
    // The target is relative to the folder of the link. Renaming a new file onto the link would
    // turn it into a plain file and leave "old" in the real one; the checks below rule out both.
    ASSERT_EQ(::symlink("real/settings.ini", dir.Path("link.ini").c_str()), 0);
    WriteFileAtomic(dir.Path("link.ini"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.ini")));
    EXPECT_EQ(dir.Read("real/settings.ini"), "new");
    EXPECT_EQ(dir.Read("link.ini"), "new");
}
