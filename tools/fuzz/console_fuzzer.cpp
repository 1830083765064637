// libFuzzer target: a console file of any content, then cup positions made from
// the remaining bytes, through the configuration loader and the positioner.
// Input: the console file's text, a NUL byte, then 4 bytes per position
// (panel number, X and Y offset in 10 mm, play in X).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/classes.h"
#include "foundation/sysutils.h"
#include "items/uconsolecups.h"
#include "tools/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kv::fuzz::ScratchFolder("console") + "/console.ini";
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textLen = nul ? static_cast<size_t>(nul - data) : size;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), textLen);

    kv::TConsolePositioner pos;
    try {
        pos.LoadConfig(path, nullptr);
    } catch (const kv::EConsoleConfigError&) {
        return 0;
    }
    kv::TTableEdge* edges[2] = {pos.AddTableEdge(std::make_unique<kv::TTableEdge>(false, 0, 0, false)),
                                pos.AddTableEdge(std::make_unique<kv::TTableEdge>(true, 3000, 0, false))};
    kv::TWorkPanel* panels[4];
    for (int i = 0; i < 4; ++i) {
        panels[i] = pos.AddWorkPanel(std::make_unique<kv::TWorkPanel>(i + 1, 100.0 * i, 50.0 * i, 600, 400));
        panels[i]->Edge = edges[i % 2];
    }
    const uint8_t* p = nul ? nul + 1 : data + size;
    const uint8_t* end = data + size;
    int number = 0;
    for (; end - p >= 4 && number < 64; p += 4) {
        kv::TWorkPanel* panel = panels[p[0] % 4];
        if (p[0] & 0x80) {
            pos.CalcCupPositions(panel);
            continue;
        }
        auto q = std::make_unique<kv::TCupPosObj>(panel, ++number, 10.0 * p[1] - 200, 10.0 * p[2] - 200,
                                                  pos.GetCupDef());
        q->TolX = p[3] % 64;
        pos.AddCupPos(std::move(q));
    }
    kv::TStringList lines;
    try {
        pos.GetResult(true, &lines);
        pos.GetResult(true, &lines);  // a second run over the same positions
    } catch (const kv::EConsoleConfigError&) {
        // no tables
    }
    return 0;
}
