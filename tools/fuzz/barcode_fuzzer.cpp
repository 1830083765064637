// libFuzzer target for scanned barcode lines: the line parser, the reading of
// an evaluated size and the panel file a scanned name stands for. Any line
// must parse; a size read is finite; the file it names either lies inside the
// panel folder (also after following links) or is refused with EInOutError.
// The panel folder holds a link that leads out of it.
// Build and run with tools/fuzz/run.sh barcode.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/global.h"
#include "foundation/sysutils.h"
#include "operator/modules/barcodeline.h"
#include "tools/fuzz/fuzz_scratch.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

const std::string& Folder() {
    static const std::string ldf = [] {
        const std::string root = fuzz::ScratchFolder("barcode");
        const std::string f = root + "/ldf";
        fs::create_directories(f + "/Sub");
        WriteFileAtomic(f + "/PANEL.LDF", "x");
        WriteFileAtomic(root + "/OUTSIDE.LDF", "x");
        fs::create_directory_symlink(root, f + "/out");
        LdfDir = fs::canonical(f).string();
        return LdfDir;
    }();
    return ldf;
}

[[noreturn]] void Finding(const std::string& what, const std::string& name, const std::string& file) {
    std::fprintf(stderr, "%s: name \"%s\" gave \"%s\"\n", what.c_str(), name.c_str(), file.c_str());
    std::abort();
}

void CheckInside(const std::string& name, const std::string& defExt) {
    std::string file;
    try {
        file = BarcodeFileName(name, defExt);
    } catch (const EInOutError&) {
        return;  // refused
    }
    const std::string& ldf = Folder();
    if (file.compare(0, ldf.size() + 1, ldf + "/") != 0) Finding("outside the panel folder", name, file);
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(file, ec);
    if (ec) return;
    const std::string r = real.string();
    if (r.compare(0, ldf.size() + 1, ldf + "/") != 0) Finding("a link leads out of the panel folder", name, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Folder();
    const std::string line(reinterpret_cast<const char*>(data), size);
    const TBarcodeLine b = ParseBarcodeLine(line);
    b.TableNumber();
    for (const std::string* s : {&b.SizeX, &b.SizeY, &b.SizeZ}) {
        Extended v = 0;
        if (ReadBarcodeSize(*s, v) && !std::isfinite(v)) Finding("size not finite", *s, std::to_string(double(v)));
    }
    if (!b.FileName.empty()) {
        CheckInside(b.FileName, "LDF");
        CheckInside(b.FileName, "dxf");
    }
    return 0;
}
