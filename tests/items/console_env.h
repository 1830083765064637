// Test environment of the console and cup tests: a private configuration folder
// (a copy of the demo one), console files written from text, and a machine
// description with the stops a case needs.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/sysutils.h"
#include "items/uconsolecups.h"
#include "machine/cfgtypes.h"
#include "tests/machine/machine_env.h"

namespace kv::test {

// A stop of a test machine.
struct TestEdge {
    double x, y;
    int edgeX, edgeY;
};

class ConsoleEnv : public MachineEnv {
public:
    // Writes a console file (lines joined with CRLF) and answers its path.
    std::string Console(const std::string& name, const std::string& text) const {
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        return Text(name, crlf);
    }
    // Writes a file as it stands, without the cost of a durable write (many
    // random cases write their files anew).
    std::string Text(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
        return Path(name);
    }
    // A machine description with exactly these stops.
    TMaschDef& Machine(const std::vector<TestEdge>& edges) {
        std::string mas = "[Global]\nEdgeCount=" + std::to_string(edges.size()) + "\n";
        for (size_t i = 0; i < edges.size(); ++i) {
            const TestEdge& e = edges[i];
            mas += "[Edge" + std::to_string(i + 1) + "]\nName=S" + std::to_string(i + 1) + "\nPosX=" + FloatToStr(e.x) +
                   "\nPosY=" + FloatToStr(e.y) + "\nPosZ=0\nEdgeX=" + std::to_string(e.edgeX) +
                   "\nEdgeY=" + std::to_string(e.edgeY) + "\n";
        }
        WriteFile("T" + std::to_string(++machines_) + ".MAS", mas);
        machine_ = std::make_unique<TMaschDef>("T" + std::to_string(machines_), "");
        return *machine_;
    }
    // The demo machine's own description (stops S1 at X 0 and S2 at X 3000, mirrored).
    TMaschDef& DemoMachine() {
        machine_ = std::make_unique<TMaschDef>("DEMO", "DEMO");
        return *machine_;
    }

private:
    std::unique_ptr<TMaschDef> machine_;
    int machines_ = 0;
};

// Three consoles A, B, C on one table 0..1000, 100 wide (50 to each side), 20
// apart at least, C not below 600; four static cups each, 100..1000, 100 apart.
inline const char* kThreeConsoles = R"([Global]
NewOptimizer=1
StaticCups=1
TableCount=1
[Table1]
MinConsolePos=0
MaxConsolePos=1000
MinConsoleDist=20
DefCupCount=4
DefMaxCupPos=1000
DefMinCupPos=100
DefMinCupDist=100
Count=3
1=A
2=B
3=C
[A]
DefPosX=100
MinX=50
MaxX=50
[B]
DefPosX=500
MinX=50
MaxX=50
[C]
DefPosX=900
MinX=50
MaxX=50
RangeXMin=600
)";

inline double D(Extended v) { return static_cast<double>(v); }

inline std::vector<std::string> Lines(const TStringList& l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back(l[i]);
    return v;
}

}  // namespace kv::test
