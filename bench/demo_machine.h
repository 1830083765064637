// The demo machine of the benchmarks: a private copy of the demo configuration
// and the 840D machine made from it, with the given machine INI.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "machine/m_master.h"

namespace kv::bench {

struct DemoMachine {
    std::filesystem::path dir;
    std::unique_ptr<TMyIniFile> main;
    std::unique_ptr<TMachine> machine;

    // `prepare` may add files to the folder before the machine reads it.
    DemoMachine(const std::string& tag, const std::string& ini,
                const std::function<void(const std::filesystem::path&)>& prepare = nullptr) {
        dir = std::filesystem::temp_directory_path() / ("kv_bench_" + tag + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::copy(std::filesystem::path(KV_SOURCE_DIR) / "demo/conf", dir);
        if (prepare) prepare(dir);
        BaseDir = ConfDir = ConfDXFDir = dir.string();
        SystemRec.WorkList = (dir / "WORKLIST.DAT").string();
        main = std::make_unique<TMyIniFile>((dir / "KORVANE.INI").string(), true);
        Ini = main.get();
        for (auto [k, v] : {std::pair{"POSTPROCESSOR", "15"}, {"Kennung", "DEMO"}, {"NC-PATH", "nc"},
                            {"EXT", "MPF"}, {"CONFIG", "DEMO_STD"}, {"TOOLS", "DEMO"}})
            main->WriteString("DEMO840D", k, v);
        main->WriteString("DEMO840D", "INI", ini);
        machine = TMachine::InitFromSection(*main, "DEMO840D", [] { return std::make_unique<TMaster>(); });
    }
    ~DemoMachine() {
        machine.reset();
        Ini = nullptr;
        main.reset();
        FastIniFreeCache();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace kv::bench
