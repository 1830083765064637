// The macro generator of the fuzz targets takes its classes and entries from
// the engine's registry: an entry bound today is in the macros without a word
// in the generator, called with arguments of its parameters' kinds, handles
// go to the entries that keep objects, and every macro compiles; the same
// bytes give the same macro.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/script/engine.h"
#include "platform/script/scriptbind.h"
#include "tests/foundation/seeded.h"
#include "tools/fuzz/macro_gen.h"

using namespace kv;

namespace {

class TPart : public ScriptTracked {};

class TCrate : public ScriptTracked {
public:
    ~TCrate() override {
        for (TPart* p : parts) delete p;
    }
    std::vector<TPart*> parts;
    TPart* lid = nullptr;
};

struct TSpot {
    double x = 0;
};

TEST(MacroGenerator, MakesCompilingMacrosOverWhatTheRegistryHolds) {
    ScriptRegistry reg;
    ScriptBinder b(reg);
    b.Record<TSpot>("TSpot").Field("x", &TSpot::x);
    b.Class<TPart>("TPart").Constructor<>("Create");
    b.Class<TCrate>("TCrate")
        .Constructor<>("Create")
        .Method("Stow", [](TCrate& c, TPart* p) { c.parts.push_back(p); }).Adopts(0)
        .Method("Weigh", [](TCrate& c, const TSpot& at, int32_t n, bool all) { return at.x + n + all; }, capRead)
        .Property("Lid", [](TCrate& c) { return c.lid; }, [](TCrate& c, TPart* p) {
            delete c.lid;
            c.lid = p;
        })
        .Adopts(kAdoptValue);
    b.Routine("Spot", [](double x) { return TSpot{x}; }, capPure);

    fuzz::TMacroGen gen(reg);
    EXPECT_EQ(gen.KeeperCount(), 2u) << "Stow and Lid keep the objects they take";
    test::TSeededUniform rng{2024};
    std::string all;
    ScriptEngine e(reg);
    e.Limits().scriptSteps = 20000;
    for (int i = 0; i < 300; ++i) {
        std::string bytes(static_cast<size_t>(rng.Int(0, 200)), '\0');
        for (char& c : bytes) c = static_cast<char>(rng.Int(0, 255));
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::string macro = gen.Make(data, bytes.size());
        ASSERT_EQ(gen.Make(data, bytes.size()), macro);
        all += macro;
        try {
            e.SetScript(macro);
            e.Call("Makro");
        } catch (const EScriptError& error) {
            ASSERT_NE(error.Kind(), ScriptErrorKind::Syntax) << error.Describe() << "\n" << macro;
        }
        e.Reset();
    }
    for (const char* used : {"TCrate.Create", "TPart.Create", ".Stow(", ".Lid := ", "Weigh(", "Spot(", ".Free"})
        EXPECT_NE(all.find(used), std::string::npos) << used;
}

}  // namespace
