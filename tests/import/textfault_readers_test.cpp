// The text files the station reads beyond its INI files judge bytes no text
// holds as the INI image does: a script file, a panel drawing, the PLC state
// sheet. A refusal names the file, the line and the fault in the station's
// language; a file of text, end-of-file marks after it, is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/dxf/obdxfutils.h"
#include "operator/plcstate.h"
#include "foundation/textread.h"
#include "platform/script/engine.h"
#include "tests/foundation/textfault_table.h"
#include "tests/import/import_env.h"

namespace kv {
namespace {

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

TEST(TextFault, EveryTextFileTheStationReadsJudgesEachKindAlike) {
    test::EnsureWidgetApplication();
    const std::vector<TTextReader> readers = {
        {"a user item's script file", "var R;\r\nbegin\r\n  R := 7;\r\nend.\r\n",
         [](const std::string& path) {
             ScriptEngine engine;
             engine.SetScriptFile(path);
             const std::string said = Said([&] { engine.Run(); });
             if (said.empty()) {
                 EXPECT_EQ(engine.Evaluate("R").AsString(), "7");
             }
             return said;
         },
         ".pas", "//"},
        {"a panel drawing", "0\r\nSECTION\r\n2\r\nENTITIES\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n",
         [](const std::string& path) {
             dxf::TDxfFile file;
             bool read = false;
             const std::string said = Said([&] { read = file.LoadFromFile(path); });
             EXPECT_EQ(read, said.empty());
             return said;
         },
         ".dxf"},
        {"the PLC state sheet", "DB10.DBB0\r\nDB10.DBW2\r\n",
         [](const std::string& path) {
             TPlcStateSheetFrame sheet;
             const std::string said = Said([&] { sheet.LoadFromFile(path); });
             if (said.empty()) {
                 const std::vector<std::string> rows = sheet.GetRowTexts();
                 EXPECT_EQ(rows.at(0), "DB10.DBB0");
                 EXPECT_EQ(rows.at(1), "DB10.DBW2");
                 for (const std::string& row : rows) EXPECT_EQ(row.find('\x1A'), std::string::npos) << row;
             }
             return said;
         },
         ".txt"},
    };
    JudgeEveryKind(readers);
}


// The worst a reader meets: a folder or another format where its text should
// be, a file far above its size, a line longer than any DXF line, numbers far
// out of range. Each is refused naming the file, or read as its reader reads
// text; none hangs, crashes or is read as something else.
TEST(TextFiles, WorstInputsAreRefusedByNameOrReadAsText) {
    test::EnsureWidgetApplication();
    ScratchDir dir;
    const std::string longName(70000, 'L');
    const std::string keptName(64 * 1024, 'L');
    const std::string binaryDxf = std::string("AutoCAD Binary DXF\r\n\x1A\0\0\x01SECTION\0", 31);
    struct TCase {
        const char* what;
        std::function<std::string()> said;  // what the reader says
        std::function<std::string()> expected;
    };
    const auto script = [](const std::string& path) {
        return [path] {
            ScriptEngine engine;
            engine.SetScriptFile(path);
            return Said([&] { engine.Run(); });
        };
    };
    const auto drawing = [](const std::string& path) {
        return [path] {
            dxf::TDxfFile file;
            return Said([&] { file.LoadFromFile(path); });
        };
    };
    const auto huge = [&](const std::string& name) {
        const std::string path = dir.Write(name, "");
        std::filesystem::resize_file(path, int64_t(300) << 20);
        return path;
    };
    const TCase cases[] = {
        {"a folder named as the script", script(dir.Path("folder.pas")),
         [&] {
             std::filesystem::create_directory(dir.Path("folder.pas"));
             return std::string("folder.pas");
         }},
        {"an empty script", script(dir.Write("empty.pas", "")), [] { return std::string(); }},
        {"a script far above its size", script(huge("huge.pas")), [] { return std::string("314572800"); }},
        {"a binary DXF", drawing(dir.Write("binary.dxf", binaryDxf)),
         [&] { return TextFaultText(dir.Path("binary.dxf"), TextFaultOf(binaryDxf)); }},
        {"a drawing far above its size", drawing(huge("huge.dxf")), [] { return std::string("314572800"); }},
        {"a layer name longer than any DXF line keeps its start",
         [&] {
             const std::string path =
                 dir.Write("long.dxf", "0\r\nSECTION\r\n2\r\nTABLES\r\n0\r\nTABLE\r\n2\r\nLAYER\r\n0\r\nLAYER\r\n2\r\n" +
                                           longName + "\r\n70\r\n0\r\n62\r\n7\r\n0\r\nENDTAB\r\n0\r\nENDSEC\r\n0\r\nEOF\r\n");
             dxf::TDxfFile file;
             std::string said = Said([&] { file.LoadFromFile(path); });
             if (said.empty() && !file.FindLayer(keptName)) said = "the name's start was not kept";
             return said;
         },
         [] { return std::string(); }},
        {"PLC operands with numbers far out of range",
         [&] {
             const std::string path =
                 dir.Write("plc.txt", "DB99999999999999999999.DBX99999999999999.9\r\nMW-99999999999999999999\r\n"
                                      "DB1.DBD1e999\r\n" + std::string(100000, '9') + "\r\n");
             TPlcStateSheetFrame sheet;
             std::string said = Said([&] { sheet.LoadFromFile(path); });
             if (said.empty() && sheet.GetRowTexts().at(0) != "DB99999999999999999999.DBX99999999999999.9")
                 said = "the operand was changed";
             return said;
         },
         [] { return std::string(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string expected = c.expected();
        const std::string said = c.said();
        if (expected.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(expected), std::string::npos) << said;
        }
    }
}

}  // namespace
}  // namespace kv
