// libFuzzer target for restoring a backup archive. The first byte picks the
// input's form: 0 the archive's bytes as they stand; else entries that the
// target packs itself, separated by NUL bytes, each a kind byte (0 file,
// 1 folder, 2 Unix link, 3 Unix special file, 4 DOS folder attribute), the
// stored name up to a line feed and the content. The restore runs with every
// question answered "all"; then nothing outside the installation folder may
// have been made, changed or removed: not the file beside it, nor what the
// links inside it lead to. Build and run with tools/fuzz/run.sh restore.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "foundation/classes.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/modules/restorezip.h"
#include "tools/fuzz/fuzz_scratch.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

class TAllEvents : public TRestoreEvents {
public:
    TAnswer ConfirmPlan(const std::vector<const TRestoreEntry*>&, const std::vector<const TRestoreEntry*>&) override {
        return TAnswer::All;
    }
    TAnswer AskOverwrite(const std::string&) override { return TAnswer::All; }
    TAnswer AskReadOnly(const std::string&) override { return TAnswer::All; }
};

std::string Outer() { return fuzz::ScratchFolder("restore"); }
std::string Base() { return Outer() + "/base"; }

// The installation: folders of the backup sets, a file and links that lead out.
void MakeInstallation() {
    const std::string base = Base();
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base + "/conf/dxf");
    fs::create_directories(base + "/ldf/sub");
    fs::create_directories(base + "/bin");
    WriteFileAtomic(base + "/conf/DEMO.MAS", "[Global]\r\n");
    fs::create_directory_symlink(Outer(), base + "/ldf/out");
    fs::create_symlink(Outer() + "/beside.ini", base + "/conf/LINK.INI");
}

// Everything outside the installation folder: name -> content or link target.
std::map<std::string, std::string> Outside() {
    std::map<std::string, std::string> seen;
    const std::string base = Base();
    for (auto it = fs::recursive_directory_iterator(Outer()); it != fs::recursive_directory_iterator(); ++it) {
        const std::string p = it->path().string();
        if (p == base) {
            it.disable_recursion_pending();
            continue;
        }
        std::string what;
        if (it->is_symlink()) what = "link " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            ReadExistingFile(p, what, -1);
        else what = "folder";
        seen[p] = what;
    }
    return seen;
}

bool Pack(const uint8_t* data, size_t size, const std::string& archive) {
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    const std::string in(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int n = 0; at < in.size() && n < 16; ++n) {
        size_t end = in.find('\0', at);
        if (end == std::string::npos) end = in.size();
        const std::string entry = in.substr(at, end - at);
        at = end + 1;
        if (entry.empty()) continue;
        const int kind = static_cast<unsigned char>(entry[0]) % 5;
        const size_t nl = entry.find('\n', 1);
        const std::string name = entry.substr(1, nl == std::string::npos ? std::string::npos : nl - 1);
        const std::string body = nl == std::string::npos ? std::string() : entry.substr(nl + 1);
        zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
        if (!src) continue;
        zip_source_begin_write(src);
        zip_source_write(src, body.data(), body.size());
        zip_source_commit_write(src);
        const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(src);
            continue;
        }
        const zip_uint64_t i = static_cast<zip_uint64_t>(index);
        switch (kind) {
            case 1: zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFDIR | 0755u) << 16); break;
            case 2: zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16); break;
            case 3: zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, (S_IFIFO | 0644u) << 16); break;
            case 4: zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_DOS, 0x10); break;
            default: break;
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        const std::string base = Base();
        BaseDir = base;
        ConfDir = base + "/conf";
        ConfDXFDir = base + "/conf/dxf";
        LdfDir = base + "/ldf";
        WkzBmpDir.clear();
        SetExeFileName(base + "/bin/korvane");
        WriteFileAtomic(Outer() + "/beside.ini", "[Keep]\r\nA=1\r\n");
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    MakeInstallation();
    const std::string archive = Outer() + "/archive.zip";
    if (data[0] == 0) WriteFileAtomic(archive, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    else if (!Pack(data + 1, size - 1, archive)) return 0;
    const std::map<std::string, std::string> before = Outside();
    try {
        TRestoreArchive restore(archive);
        TAllEvents events;
        restore.Run(events);
    } catch (const Exception&) {
        // an archive that cannot be read
    }
    if (Outside() != before) {
        std::fprintf(stderr, "the restore wrote outside the installation folder\n");
        std::abort();
    }
    std::remove(archive.c_str());
    return 0;
}
