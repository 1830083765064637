// Replays saved fuzz inputs through a libFuzzer target without libFuzzer: an
// empty input first, then each argument, a file or a folder of files, fed one
// by one to the target in name order. Built with the sanitizers by `make
// fuzz-replay`; any report, an abort or a target that does not return 0 ends
// the run with the name of the input that made it. The empty input is what
// libFuzzer starts with: a target that cannot take it fuzzes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// A target that keeps a program started over its inputs ends it here, before
// the process's statics go.
extern "C" void KvFuzzEnd() __attribute__((weak));

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        // absolute: a target may change the working folder (the macro target works in its copy)
        const fs::path p = fs::absolute(argv[i]);
        if (fs::is_directory(p)) {
            for (const auto& e : fs::recursive_directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
        } else if (fs::is_regular_file(p)) {
            files.push_back(p);
        } else {
            std::fprintf(stderr, "no such input: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    // named before it runs: a report follows its name
    auto run = [](const char* name, const std::string& bytes) {
        std::fprintf(stderr, "%s\n", name);
        // a copy of its own, as libFuzzer makes it, so a read past the end is caught
        const std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        const int rc = LLVMFuzzerTestOneInput(data.get(), bytes.size());
        if (rc != 0) std::fprintf(stderr, "%s: the target returned %d\n", name, rc);
        return rc == 0;
    };
    if (!run("(empty input)", std::string())) return 1;
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s: cannot be read\n", f.c_str());
            return 1;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!run(f.c_str(), bytes)) return 1;
    }
    std::fprintf(stderr, "%zu inputs and the empty input replayed\n", files.size());
    if (KvFuzzEnd) KvFuzzEnd();
    return files.empty() ? 2 : 0;
}
