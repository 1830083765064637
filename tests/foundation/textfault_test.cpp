// Bytes no text file holds are judged once for every reader of text: the INI
// image of every kind, the check of a file the user chooses, string lists,
// drawings, and what the image writes. End-of-file marks at the very end,
// however many, are no content; DEL is a control byte as NUL and ESC are. The
// reason is named in the station's language with the file and the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/dxfdatei.h"
#include "foundation/fastini.h"
#include "foundation/textread.h"
#include "tests/foundation/ini_test_util.h"
#include "tests/foundation/textfault_table.h"

namespace kv {
namespace {

const std::string kSound = "[S]\r\nk=v\r\n";

// A drawing with nothing in it, as every DXF reader takes it.
const std::string kSoundDxf = "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n";

// What a reader that raises says; empty when it reads.
template <class F>
std::string Said(F&& read) {
    try {
        read();
        return std::string();
    } catch (const std::exception& e) {
        return e.what();
    }
}

// What an INI file of each kind reads as the value of "j".
template <bool Cached>
std::string IniLetters(const std::string& path) {
    TMyIniFile ini(path, Cached);
    const std::string value = ini.ReadString("S", "j", "");
    FastIniFreeCache();
    return value;
}

const std::vector<TTextReader> kReaders = {
    {"the INI image",
     kSound,
     [](const std::string& path) {
         TMemIniFile image(path);
         return image.Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(image));
     },
     ".ini",
     {},
     [](const std::string& path) { return TMemIniFile(path).ReadString("S", "j", ""); }},
    {"the cached INI file",
     kSound,
     [](const std::string& path) {
         TMyIniFile ini(path, true);
         const std::string value = ini.ReadString("S", "k", "default");
         const std::string said = ini.Image().Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(ini.Image()));
         EXPECT_EQ(value, said.empty() ? "v" : "default");
         FastIniFreeCache();
         return said;
     },
     ".ini",
     {},
     IniLetters<true>},
    {"the direct INI file",
     kSound,
     [](const std::string& path) {
         TMyIniFile ini(path, false);
         return ini.Image().Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(ini.Image()));
     },
     ".ini",
     {},
     IniLetters<false>},
    {"a language's texts",
     kSound,
     [](const std::string& path) {
         TMemIniFile image(path, TIniCoding::Language("Ceska"));
         return image.Fault().empty() ? std::string() : IniNotLoadedText(IniRefusal(image));
     },
     ".txt",
     {},
     [](const std::string& path) {
         return TMemIniFile(path, TIniCoding::Language("Deutsch")).ReadString("S", "j", "");
     }},
    {"a text file the user chose", kSound,
     [](const std::string& path) {
         std::string bytes;
         std::string said = ReadTextFileFault(path, bytes, cMaxIniFileBytes);
         if (said.empty()) {
             EXPECT_EQ(bytes.find('\x1A', bytes.find("k=v")), std::string::npos) << "a mark read as text";
         }
         return said;
     }},
    // the main program definition, the PLC state sheet, the globals, the
    // functions script, the units and the default comment
    {"a string list",
     kSound,
     [](const std::string& path) {
         TStringList list;
         list.Add("before");
         const std::string said = Said([&] { list.LoadFromFile(path); });
         if (said.empty()) {
             EXPECT_EQ(list.Values("k"), "v");
             EXPECT_EQ(list.Text().find('\x1A'), std::string::npos) << "a mark read as a line";
         }
         return said;
     },
     ".ini",
     {},
     [](const std::string& path) {
         TStringList list;
         list.LoadFromFile(path);
         return list.Values("j");
     }},
    {"a contour drawing", kSoundDxf,
     [](const std::string& path) {
         dxfdatei::TDxfFile file;
         bool read = false;
         const std::string said = Said([&] { read = file.LoadFromFile(path); });
         EXPECT_EQ(read, said.empty());
         return said;
     },
     ".dxf"},
};

TEST(TextFault, EveryReaderJudgesEachKindAlikeAndSaysItInTheStationsLanguage) { JudgeEveryKind(kReaders); }

// What the image writes is read again: a byte no text holds never goes into
// the file through a key or a value, and the marks read are not written back.
TEST(TextFault, WhatTheImageWritesIsTextItReadsAgain) {
    ScratchDir dir;
    for (const TFaultKind& kind : TextFaultKinds()) {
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
