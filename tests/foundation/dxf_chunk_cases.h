// Drawings whose lines cross the ends of the chunks a DXF file is read in:
// both DXF readers read each from its file as they read it from memory.
#pragma once

#include <string>
#include <vector>

#include "tools/dxf/benchdrawing.h"

namespace kv::test {

struct TDxfChunkCase {
    std::string what;
    std::string text;
};

// A bench drawing of many chunks, and one long layer name of lengths about a
// chunk's size, each line end, starting at several places in a chunk.
inline std::vector<TDxfChunkCase> DxfChunkCases() {
    std::vector<TDxfChunkCase> cases;
    cases.push_back({"a drawing of many chunks", dxfbench::MakeBenchDrawing(300 * 1024, 7)});
    for (const size_t length : {65534, 65535, 65536, 65537, 200000})
        for (const std::string eol : {"\r\n", "\n"})
            for (const size_t before : {0, 65000}) {
                std::string text = "0" + eol + "SECTION" + eol + "2" + eol + "ENTITIES" + eol;
                while (text.size() < before) text += "0" + eol + "POINT" + eol + "8" + eol + "P" + eol + "10" + eol + "1.5" + eol;
                text += "0" + eol + "LINE" + eol + "8" + eol + std::string(length, 'L') + eol + "10" + eol + "7" + eol + "11" +
                        eol + "8" + eol + "0" + eol + "ENDSEC" + eol + "0" + eol + "EOF" + eol;
                cases.push_back({"a layer name of " + std::to_string(length) + " bytes after " + std::to_string(before) +
                                     (eol.size() == 2 ? ", CR LF" : ", LF"),
                                 text});
            }
    return cases;
}

}  // namespace kv::test
