// The kinds of text every reader of text files meets, and the judge of a
// table of readers over them: each reader refuses the same kinds, naming the
// file, the line and the fault in the station's language, records the file as
// refused, and reads the rest.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "foundation/refusedfiles.h"
#include "foundation/textread.h"
#include "tests/foundation/ini_test_util.h"

namespace kv {

// A kind of text: what follows a reader's sound text, the byte no text holds
// in it (-1: none), whether a NUL is among them, the line of the tail (from 1)
// its refusal names, and what a reader of values reads as the value of "j"
// (none: not looked at).
struct TFaultKind {
    const char* what;
    std::string tail;
    int byte;
    bool nul;
    int line;
    const char* letters = nullptr;
};

// "Příliš žluťoučký" as an editor of this system saves it: UTF-8 without the mark.
inline const std::string kLinuxEditorsLetters = "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD";

inline const std::vector<TFaultKind>& TextFaultKinds() {
    static const std::vector<TFaultKind> kinds = {
        {"sound", "", -1, false, 0},
        {"one end-of-file mark", "\x1A", -1, false, 0},
        {"two end-of-file marks", "\x1A\x1A", -1, false, 0},
        {"many end-of-file marks", std::string(300, '\x1A'), -1, false, 0},
        {"a mark after a line left open", "j=w\x1A\x1A", -1, false, 0},
        {"a mark inside the text", "\x1A\r\nj=w\r\n", 0x1A, false, 1},
        {"DEL in a value", "j=w\x7F\r\n", 0x7F, false, 1},
        {"DEL before the marks", "j=\x7F\r\n\x1A\x1A", 0x7F, false, 1},
        {"ESC", "j=\x1B[0m\r\n", 0x1B, false, 1},
        {"NUL after a control byte", std::string("j=\x01\r\n\0", 6), 0x01, true, 2},
        {"a control byte lines down", "j=w\r\nj=w\nj=\x02\r\n", 0x02, false, 3},
        // no UTF-8: the installation's code page
        {"tab, CR alone and letters from 0x80", "j=\t\xE4\xFF\rk=1\r\n", -1, false, 0, "\t\u00E4\u00FF"},
        // no Windows-1252 or Windows-1250 text anyone wrote
        {"a Linux editor's letters", "j=" + kLinuxEditorsLetters + "\n", -1, false, 0,
         "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD"},
        {"a Linux editor's letters before a mark", "j=" + kLinuxEditorsLetters + "\r\n\x1A", -1, false, 0,
         "P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD"},
    };
    return kinds;
}

// A language of its own for the texts, so that a reader that says the fault
// in its own words, or in the built-in ones, shows.
inline std::string TextFaultTranslated(std::string_view key) {
    if (key == "file_%s_not_text") return "Datei %s: keine Textdatei (NUL)";
    if (key == "file_%s_control_byte_%s") return "Datei %s: keine Textdatei (Steuerzeichen %s)";
    if (key == "text_fault_%s_in_line_%d") return "%s, in Zeile %d";
    return std::string(key);
}

// A reader: a sound text of its kind (ending with a line end) and its judge of
// a file, answering what the operator is told; empty when the file is read as
// text, the judge then checking what was read.
struct TTextReader {
    std::string what;
    std::string sound;
    std::function<std::string(const std::string& path)> judge;
    std::string extension = ".ini";
    // Puts each line of a kind's tail where the reader's syntax takes any text
    // (a comment), keeping its bytes and its lines.
    std::string lineStart{};
    // A reader of values: what it reads as the value of "j" in the file.
    std::function<std::string(const std::string& path)> letters{};
};

inline void JudgeEveryKind(const std::vector<TTextReader>& readers) {
    ScratchDir dir;
    SetExeFileName(dir.Path("korvane"));
    const TGetStringFunc saved = SetGetStringFunc(TextFaultTranslated);
    int n = 0;
    for (const TFaultKind& kind : TextFaultKinds()) {
        for (const TTextReader& reader : readers) {
            SCOPED_TRACE(reader.what + ", " + kind.what);
            std::string tail = kind.tail;
            if (!reader.lineStart.empty()) {
                for (size_t at = 0; at < tail.size(); at = tail.find('\n', at) + 1) {
                    tail.insert(at, reader.lineStart);
                    if (tail.find('\n', at) == std::string::npos) break;
                }
            }
            const std::string bytes = reader.sound + tail;
            const TTextFault fault = TextFaultOf(bytes);
            EXPECT_EQ(fault.Byte, kind.byte);
            EXPECT_EQ(fault.Nul, kind.nul);
            const std::string path = dir.Write("f" + std::to_string(++n) + reader.extension, bytes);
            const std::string said = reader.judge(path);
            // what a reader refuses no writer writes over
            const std::string recorded = RefusedAtLoad(RefusedFileKey(path));
            if (kind.byte < 0) {
                EXPECT_EQ(said, "");
                EXPECT_EQ(recorded, "") << "a sound file recorded as refused";
                if (kind.letters && reader.letters) {
                    EXPECT_EQ(reader.letters(path), kind.letters);
                }
                continue;
            }
            EXPECT_NE(recorded, "") << "refused, not recorded";
            int line = kind.line;
            for (char c : reader.sound) line += c == '\n';
            const std::string what = kind.nul ? "keine Textdatei (NUL)"
                                              : "keine Textdatei (Steuerzeichen 0x" + IntToHex(kind.byte, 2) + ")";
            EXPECT_EQ(said, "Datei " + path + ": " + what + ", in Zeile " + std::to_string(line));
        }
    }
    SetGetStringFunc(saved);
    SetExeFileName("");
}

}  // namespace kv
