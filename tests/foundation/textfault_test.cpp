// Bytes no text file holds are judged once for every reader of text: the INI
// image of every kind, the check of a file the user chooses, and what the
// image writes. End-of-file marks at the very end, however many, are no
// content; DEL is a control byte as NUL and ESC are. The reason is named in
// the station's language with the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/globutil.h"
#include "foundation/msgtext.h"
#include "tests/foundation/ini_test_util.h"

namespace kv {
namespace {

// The kinds of text the readers meet, each with what no text holds in it
// (-1: none) and whether that is a NUL.
struct TFaultKind {
    const char* what;
    std::string tail;  // after a sound INI text
    int byte;
    bool nul;
};

const std::vector<TFaultKind> kKinds = {
    {"sound", "", -1, false},
    {"one end-of-file mark", "\x1A", -1, false},
    {"two end-of-file marks", "\x1A\x1A", -1, false},
    {"many end-of-file marks", std::string(300, '\x1A'), -1, false},
    {"a mark after a line left open", "j=w\x1A\x1A", -1, false},
    {"a mark inside the text", "\x1A\r\nj=w\r\n", 0x1A, false},
    {"DEL in a value", "j=w\x7F\r\n", 0x7F, false},
    {"DEL before the marks", "j=\x7F\r\n\x1A\x1A", 0x7F, false},
    {"ESC", "j=\x1B[0m\r\n", 0x1B, false},
    {"NUL after a control byte", std::string("j=\x01\r\n\0", 6), 0x01, true},
    {"tab, CR alone and letters from 0x80", "j=\t\xE4\xFF\rk=1\r\n", -1, false},
};

const std::string kSound = "[S]\r\nk=v\r\n";

// A language of its own for the two texts, so that a reader that says the
// fault in its own words, or in the built-in ones, shows.
std::string Translated(std::string_view key) {
    if (key == "file_%s_not_text") return "Datei %s: keine Textdatei (NUL)";
    if (key == "file_%s_control_byte_%s") return "Datei %s: keine Textdatei (Steuerzeichen %s)";
    return std::string(key);
}

// A reader: the file's bytes judged, answering the operator's message; empty
// when the file is read as text.
struct TReader {
    const char* what;
    std::string (*judge)(const std::string& path);
};

const TReader kReaders[] = {
    {"the INI image", [](const std::string& path) {
         TMemIniFile image(path);
         return image.Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(image));
     }},
    {"the cached INI file", [](const std::string& path) {
         TMyIniFile ini(path, true);
         const std::string value = ini.ReadString("S", "k", "default");
         const std::string said = ini.Image().Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(ini.Image()));
         EXPECT_EQ(value, said.empty() ? "v" : "default");
         FastIniFreeCache();
         return said;
     }},
    {"the direct INI file", [](const std::string& path) {
         TMyIniFile ini(path, false);
         return ini.Image().Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(ini.Image()));
     }},
    {"a text file the user chose", [](const std::string& path) {
         std::string bytes;
         std::string said = ReadTextFileFault(path, bytes, cMaxIniFileBytes);
         if (said.empty()) {
             EXPECT_EQ(bytes.find('\x1A', bytes.find("k=v")), std::string::npos) << "a mark read as text";
         }
         return said;
     }},
};

TEST(TextFault, EveryReaderJudgesEachKindAlikeAndSaysItInTheStationsLanguage) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const TGetStringFunc saved = GetStringFunc;
    GetStringFunc = Translated;
    int n = 0;
    for (const TFaultKind& kind : kKinds) {
        const std::string bytes = kSound + kind.tail;
        const TTextFault fault = TextFaultOf(bytes);
        EXPECT_EQ(fault.Byte, kind.byte) << kind.what;
        EXPECT_EQ(fault.Nul, kind.nul) << kind.what;
        for (const TReader& reader : kReaders) {
            SCOPED_TRACE(std::string(reader.what) + ", " + kind.what);
            const std::string path = dir.Write("f" + std::to_string(++n) + ".ini", bytes);
            const std::string said = reader.judge(path);
            if (kind.byte < 0) {
                EXPECT_EQ(said, "");
            } else {
                const std::string expected =
                    kind.nul ? "Datei " + path + ": keine Textdatei (NUL)"
                             : "Datei " + path + ": keine Textdatei (Steuerzeichen 0x" + IntToHex(kind.byte, 2) + ")";
                EXPECT_EQ(said, expected);
            }
        }
    }
    GetStringFunc = saved;
    SetExeFileName("");
}

// What the image writes is read again: a byte no text holds never goes into
// the file through a key or a value, and the marks read are not written back.
TEST(TextFault, WhatTheImageWritesIsTextItReadsAgain) {
    ScratchDir dir;
    for (const TFaultKind& kind : kKinds) {
        if (kind.byte >= 0) continue;
        SCOPED_TRACE(kind.what);
        const std::string path = dir.Write("w.ini", kSound + kind.tail);
        {
            TMemIniFile image(path);
            ASSERT_EQ(image.Fault(), "");
            image.WriteString("S", "added\x7F", std::string("a\x01 b\x7F c\x1A", 8));
            image.UpdateFile();
        }
        const std::string written = dir.Read("w.ini");
        EXPECT_FALSE(TextFaultOf(written)) << written;
        EXPECT_EQ(written.find('\x1A'), std::string::npos) << written;
        TMemIniFile again(path);
        EXPECT_EQ(again.Fault(), "");
        EXPECT_EQ(again.ReadString("S", "added", ""), "a b c");
    }
}

}  // namespace
}  // namespace kv
