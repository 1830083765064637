// The 840D machines the NC fuzz targets feed their programs to: made once from
// a copy of the demo configuration with every cycle name set, in the target's
// scratch folder; the copy is removed again at once (the machines hold what
// they read).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "machine/m_840d.h"
#include "machine/m_master.h"
#include "tools/fuzz/fuzz_scratch.h"

#ifndef KV_SOURCE_DIR
#error "KV_SOURCE_DIR names the source tree (the demo configuration)"
#endif

namespace kv::fuzz {

// Every cycle the line simulation knows, under a short name of its own so that
// mutations find them; BORING1 is a drilling only for the extended class.
inline const char* const kAllCycles =
    "RETURN=M30\r\nPROGRAMMEDSTOP=M00\r\nINITPROGRAM=INIT\r\nENDPROGRAM=ENDP\r\nSTOPTOOLS=STOPT\r\n"
    "STOPDRILLS=STOPD\r\nTOOLROT=TROT\r\nTOOLDYN=TDYN\r\nSTARTKONTUR=SK\r\nBEFOREKONTUR=BK\r\n"
    "AFTERKONTUR=AK\r\nENDKONTUR=EK\r\nRESTOREOFFSET=RESTORE\r\nSETFACE=FACE\r\nSETDRILLS=SETDR\r\n"
    "CHANGETOOLPOS=CTP\r\nCHANGEEDGENR=CEN\r\nBORING1=B1\r\nBORINGVER=BV\r\nSETOFFSET=OFFS\r\n";

struct NcMachines {
    std::unique_ptr<TMyIniFile> main;
    std::unique_ptr<TBase840D> base;      // the plain 840D class
    std::unique_ptr<TBase840D> extended;  // the registered class (extended 840D)
    std::unique_ptr<TMachine> demo;       // the demo machine as shipped
    T840DState initial;

    NcMachines() {
        namespace fs = std::filesystem;
        const fs::path dir = ScratchFolder("nc");
        for (const auto& e : fs::directory_iterator(fs::path(KV_SOURCE_DIR) / "demo" / "conf"))
            if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
        BaseDir = ConfDir = ConfDXFDir = dir.string();
        WkzBmpDir.clear();
        SystemRec.WorkList = (dir / "WORKLIST.DAT").string();
        // The error log would grow without end: point it at a folder that does
        // not exist, so the few lines the generation logs go to the terminal.
        SetExeFileName("/nonexistent-kv-fuzz/nc_fuzzer");
        std::string ini;
        ReadExistingFile((dir / "DEMO840D.INI").string(), ini, -1);
        const size_t at = ini.find("[CYCLES]");
        const size_t end = ini.find("\n[", at);
        ini.replace(at, end == std::string::npos ? std::string::npos : end + 1 - at,
                    std::string("[CYCLES]\r\n") + kAllCycles + "\r\n");
        WriteFileAtomic((dir / "ALL840D.INI").string(), ini);
        main = std::make_unique<TMyIniFile>((dir / "KORVANE.INI").string(), true);
        Ini = main.get();
        for (const char* section : {"ALL", "DEMO"}) {
            for (auto [k, v] : {std::pair{"POSTPROCESSOR", "15"}, {"Kennung", "DEMO"}, {"NC-PATH", "nc"},
                                {"EXT", "MPF"}, {"CONFIG", "DEMO_STD"}, {"TOOLS", "DEMO"}})
                main->WriteString(section, k, v);
        }
        main->WriteString("ALL", "INI", "ALL840D.INI");
        main->WriteString("DEMO", "INI", "DEMO840D.INI");
        base = Make("ALL", false);
        extended = Make("ALL", true);
        demo = TMachine::InitFromSection(*main, "DEMO", [] { return std::make_unique<TMaster>(); });
        for (TBase840D* m : {base.get(), extended.get(), Demo()}) {
            m->BeginProgram("FUZZ");  // the end text M30
            m->WriteHeader("FUZZ");
        }
        initial = base->State();
        fs::remove_all(dir);
    }

    TBase840D* Demo() const { return static_cast<TBase840D*>(demo.get()); }

    // The machine as before the first input: no tool, face 0, no pending drills.
    TBase840D& Fresh(TBase840D& m) const {
        m.MutableState() = initial;
        m.BeginProgram("FUZZ");
        m.WriteHeader("FUZZ");
        return m;
    }

private:
    std::unique_ptr<TBase840D> Make(const char* section, bool extendedClass) {
        TMachineFactory f = extendedClass ? TMachineFactory([] { return std::make_unique<TMaster>(); })
                                          : TMachineFactory([] { return std::make_unique<TBase840D>(); });
        std::unique_ptr<TMachine> m = TMachine::InitFromSection(*main, section, f);
        return std::unique_ptr<TBase840D>(static_cast<TBase840D*>(m.release()));
    }
};

inline NcMachines& Machines() {
    static NcMachines* m = new NcMachines;  // lives to the end of the process
    return *m;
}

// The input as program lines (LF or CRLF), at most `max` of them.
inline TStringList ProgramLines(const uint8_t* data, size_t size, int max) {
    TStringList lines;
    std::string line;
    for (size_t i = 0; i < size && lines.Count() < max; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.Add(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty() && lines.Count() < max) lines.Add(line);
    return lines;
}

}  // namespace kv::fuzz
