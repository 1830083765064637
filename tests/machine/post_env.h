// Test machines for the post-processor: the POST fixture machine (router,
// multi-spindle drilling head, saw, carriers) or the demo machine, with a
// machine INI made for the test, a bound panel and helpers that collect the
// blocks a call writes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "machine/m_840d.h"
#include "machine/m_master.h"
#include "tests/machine/machine_env.h"

namespace kv::test {

// The [SYSTEM] section most tests use.
inline const char* const kPostSystem =
    "UseCorrection=1\r\nCheckLeftRight=0\r\nDIRECTCORRECT=1\r\nMaxBitSpindle=16\r\nMinArcDist=0\r\n";

struct PostSettings {
    std::string Cycles{};  // lines of [CYCLES] besides RETURN
    std::string System = kPostSystem;
    std::string Global = "SafeZ=100\r\n";
    std::string Prog = "STEPINIT=0\r\nSTEPSIZE=10\r\n";
    std::string Other{};  // further sections
    std::string Kennung = "POST";
    bool Extended = true;  // TMaster, else the plain 840D class
};

class PostEnv {
public:
    PostEnv() {
        for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(KV_TEST_DATA) / "post"))
            std::filesystem::copy_file(e.path(), std::filesystem::path(env.Dir()) / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // A machine of section TEST; the INI gets a name of its own per call, so
    // that no cached image of an earlier one is read.
    std::unique_ptr<TBase840D> Machine(const PostSettings& s = PostSettings(), TMachineFactory factory = {}) {
        const std::string ini = "POST840D_" + std::to_string(++count_) + ".INI";
        std::string cycles = "RETURN=M30\r\n";
        if (s.Kennung == "POST" && s.Extended && s.Cycles.find("SETDRILLS=") == std::string::npos)
            cycles += "SETDRILLS=SETDRILLS\r\n";
        env.WriteFile(ini, "[Global]\r\n" + s.Global + "[SYSTEM]\r\n" + s.System + "[PROG]\r\n" + s.Prog +
                               "[CYCLES]\r\n" + cycles + s.Cycles + s.Other);
        TMyIniFile& main = env.MainIni();
        main.WriteString("TEST", "POSTPROCESSOR", "15");
        main.WriteString("TEST", "Kennung", s.Kennung);
        main.WriteString("TEST", "NC-PATH", "nc");
        main.WriteString("TEST", "EXT", "MPF");
        main.WriteString("TEST", "CONFIG", s.Kennung + "_STD");
        main.WriteString("TEST", "INI", ini);
        main.WriteString("TEST", "TOOLS", s.Kennung);
        if (!factory)
            factory = s.Extended ? TMachineFactory([] { return std::make_unique<TMaster>(); })
                                 : TMachineFactory([] { return std::make_unique<TBase840D>(); });
        std::unique_ptr<TMachine> m = TMachine::InitFromSection(main, "TEST", factory);
        return std::unique_ptr<TBase840D>(static_cast<TBase840D*>(m.release()));
    }

    // Binds a panel (600 x 400 x 19 unless said) and opens a program with its header.
    void Open(TBase840D& m, const std::string& name = "TEST", Extended length = 600, Extended width = 400,
              Extended thickness = 19) {
        panel.Length = length;
        panel.Width = width;
        panel.Thickness = thickness;
        panel.StopNr = 1;
        m.Panel().BindWorkpiece(&panel);
        m.BeginProgram(name);
        m.WriteHeader(name);
    }

    MachineEnv env;
    TWorkPieceData panel;

private:
    int count_ = 0;
};

// Gives the operation one tool position at the place (head 2), with the place
// set, and chooses it.
template <class Op>
Op* ChooseAt(Op* op, int place, std::initializer_list<int> places = {}) {
    auto* p = op->NewToolPos(2, place, op->StartPoint, op->EndPoint, 0, 0);
    for (int i : places) p->PlaceSet.set(i);
    op->AddToolPos(p);
    op->ChooseToolPos(p);
    return op;
}

// The lines the call appends to the program text.
template <class F>
std::vector<std::string> Written(TMachine& m, F&& call) {
    const int from = m.Lines().Count();
    call();
    std::vector<std::string> r;
    for (int i = from; i < m.Lines().Count(); ++i) r.push_back(m.Lines()[i]);
    return r;
}

inline std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

inline std::string Joined(const TStringList& lines) {
    std::string s;
    for (int i = 0; i < lines.Count(); ++i) s += lines[i] + "\n";
    return s;
}

}  // namespace kv::test
