/*
 * Remembers, for the whole process, which files were refused and why, so that a writer can look a
 * file up and the log can name those left alone. Paths become keys through RefusedFileKey; the
 * lookup and the kept mark take such a key, not a path. One mutex guards the record, while g_Any
 * repeats whether it holds entries and is read without the mutex.
 */
#include "foundation/refusedfiles.h"

#include <atomic>
#include <map>
#include <mutex>

#include "foundation/exceptlog.h"
#include "foundation/filewords.h"
#include "foundation/paths.h"

namespace kv {

namespace {

struct TRefused {
    std::string path;  // as its reader named it
    std::string why;
    bool kept = false;  // a writer left it as it was
};

struct TRecord {
    std::mutex mutex;
    std::map<std::string, TRefused> files;  // by RefusedFileKey
    bool said = false;
};

TRecord& Record() {
    static TRecord& record = *new TRecord;  // never destroyed: writers may run at the very end
    return record;
}

std::atomic<bool> g_Any{false};

}  // namespace

std::string RefusedFileKey(const std::string& path) {
    const std::string p = SlashedPath(path);
    if (std::string real = RealPathOf(p); !real.empty()) return real;
    const size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    const std::string real = RealPathOf(folder);
    if (real.empty()) return p;
    return real == "/" ? "/" + name : real + "/" + name;
}

void RecordRefusedFile(const std::string& path, const std::string& why) {
    if (path.empty()) return;
    const std::string key = RefusedFileKey(path);
    TRecord& r = Record();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A repeated refusal renews path and reason but leaves a kept mark set.
    TRefused& f = r.files[key];
    f.path = path;
    f.why = why;
    g_Any = true;
}

void ForgetRefusedFile(const std::string& path) {
    if (path.empty() || !g_Any) return;
    const std::string key = RefusedFileKey(path);
    TRecord& r = Record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.files.erase(key);
    g_Any = !r.files.empty();
}

bool AnyRefusedFiles() { return g_Any; }

std::string RefusedAtLoad(const std::string& key) {
    TRecord& r = Record();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.files.find(key);
    return it == r.files.end() ? std::string() : it->second.why;
}

void NoteRefusedFileKept(const std::string& key) {
    TRecord& r = Record();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.files.find(key); it != r.files.end()) it->second.kept = true;
}

std::vector<std::string> SayRefusedFilesKept() {
    std::vector<std::string> texts;
    {
        TRecord& r = Record();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Set once some text was found, this silences later calls until ClearRefusedFiles; a call
        // that finds nothing kept leaves it unset.
        if (r.said) return texts;
        for (const auto& [key, f] : r.files)
            if (f.kept) {
                texts.push_back(RefusedFileKeptText(f.path));
                r.said = true;
            }
    }
    // Written with the mutex released, so a slow log holds up no other caller of the record.
    for (const std::string& text : texts) WriteExceptLog(text);
    return texts;
}

void ClearRefusedFiles() {
    TRecord& r = Record();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.files.clear();
    r.said = false;
    g_Any = false;
}

}  // namespace kv
