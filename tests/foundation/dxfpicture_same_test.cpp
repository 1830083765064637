// The picture reader gives the same drawing however it holds the file and the
// vertices: what the fixtures and a generated drawing convert into, and what
// they write back, hashed against the figures of the reader as it was before
// it read in chunks and kept vertices as plain records.
//
// The expected figures were written with
//   KV_WRITE_PICTURE_DUMP=1 build/tests/foundation/foundation_tests --gtest_filter='DxfPictureSame.*'
// which rewrites tests/foundation/data/picture_dump.txt.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/dxfdatei.h"
#include "tools/dxf/benchdrawing.h"
#include "tests/foundation/ini_test_util.h"

using namespace kv;
using namespace kv::dxfdatei;

namespace {

std::string Data(const char* name) { return std::string(KV_TEST_DATA) + "/" + name; }

// Numbers are compared in steps of 2^-20 of a unit (about a nanometre of a
// drawing in millimetres, a microradian of a sweep), far below anything a
// drawing means. Exact bits would compare processors: the last bits of the x87
// sines, cosines and arc tangents the conversion uses differ between them, by
// some 1e-16 mm, while these numbers lie at least 5e-12 mm from a rounding edge.
// A binary step, so that the decimals the files are written in (1655.2750225)
// do not fall on an edge as they do in millionths.
constexpr Extended kStepsPerUnit = 1 << 20;

// FNV-1a over everything the drawing converts into, each number rounded.
class Hasher : public TDxfTarget {
public:
    uint64_t hash = 1469598103934665603ull;
    size_t count = 0;
    void Add(const void* p, size_t n) {
        auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
    }
    void Add(Extended v) {
        Extended steps = std::nearbyint(v * kStepsPerUnit);
        if (steps == 0) steps = 0;  // -0 is 0
        char buf[64];
        int n = std::snprintf(buf, sizeof buf, "%.0Lf;", steps);
        Add(buf, static_cast<size_t>(n));
    }
    void Add(const TVektor& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void Item(char kind, const TDxfItem& item) {
        ++count;
        Add(&kind, 1);
        Add(item.Layer.data(), item.Layer.size());
        Add(item.LineType.data(), item.LineType.size());
        Add(&item.Color, sizeof item.Color);
    }
    void Line(const TDxfFile&, const TDxfItem& item, const TVektor& p0, const TVektor& p1) override {
        Item('L', item);
        Add(p0);
        Add(p1);
    }
    void Arc(const TDxfFile&, const TDxfItem& item, const TVektor& c, const TVektor& s, Extended sweep) override {
        Item('A', item);
        Add(c);
        Add(s);
        Add(sweep);
    }
    void Circle(const TDxfFile&, const TDxfItem& item, const TVektor& c, Extended r) override {
        Item('C', item);
        Add(c);
        Add(r);
    }
};

std::string Figures(const std::string& name, const std::string& path, TDxfReading reading) {
    TDxfFile f;
    f.LoadFromFile(path, reading);
    Hasher pieces;
    f.ConvertAll(pieces);
    Hasher saved;
    const std::string text = f.SaveToText();
    saved.Add(text.data(), text.size());
    char line[256];
    std::snprintf(line, sizeof line, "%s entities=%zu blocks=%zu pieces=%zu hash=%016" PRIx64 " saved=%016" PRIx64 "\n",
                  name.c_str(), f.Entities.size(), f.Blocks().size(), pieces.count, pieces.hash, saved.hash);
    return line;
}

TEST(DxfPictureSame, FixturesAndGeneratedDrawing) {
    std::string dump;
    for (const char* name : {"ezdxf_r12.dxf", "ezdxf_r2000.dxf", "written_checked.dxf"})
        dump += Figures(name, Data(name), TDxfReading::Strict);
    // A generated drawing of every entity kind, far longer than one chunk of reading,
    // whole and cut off in the middle of a line.
    const std::string tmp = ProcessScratch() + "picture_same_generated.dxf";
    const std::string text = dxfbench::MakeBenchDrawing(1 << 20, 20240611);
    std::ofstream(tmp, std::ios::binary) << text;
    dump += Figures("generated", tmp, TDxfReading::Strict);
    std::ofstream(tmp, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() * 2 / 3 + 7);
    dump += Figures("generated_cut", tmp, TDxfReading::Tolerant);
    std::remove(tmp.c_str());

    const std::string expectedPath = Data("picture_dump.txt");
    if (std::getenv("KV_WRITE_PICTURE_DUMP")) {
        std::ofstream(expectedPath, std::ios::binary) << dump;
        GTEST_SKIP() << "wrote " << expectedPath;
    }
    std::ifstream in(expectedPath, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(dump, expected.str());
}

}  // namespace
