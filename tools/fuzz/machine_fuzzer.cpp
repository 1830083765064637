// libFuzzer target for the machine files: a machine description (MAS), its
// tool file (WKZ), a tool loading (BSL) and a work list, cut from one input at
// lines "#FILE". Any content must load, answer every query, save and load
// again without a crash, a hang or a sanitizer report; files that could not be
// loaded must refuse every save and stay as they were. Build and run with
// tools/fuzz/run.sh machine.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/refusedfiles.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"
#include "machine/multitool.h"
#include "tools/fuzz/fuzz_scratch.h"

using namespace kv;

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        // RAM-backed when there is one: every save syncs its file.
        const std::string f = fuzz::ScratchFolder("machine");
        ConfDir = ConfDXFDir = f;
        WkzBmpDir.clear();
        // the loaders write their problems to the error log beside the program
        SetExeFileName(f + "/machine_fuzzer");
        return f;
    }();
    return folder;
}

// Without folder separators no name in the files can reach outside the folder
// (a picture named /dev/zero would be read for ever).
std::string Confined(std::string s) {
    for (char& c : s)
        if (c == '/' || c == '\\') c = '_';
    return s;
}

void Exercise(TMaschDef& def) {
    for (int i = 1; i <= def.PlaceCount(); ++i) {
        TPlaceDef* p = def.PlaceByNr(i);
        p->GetPosition();
        p->GetDispPosition();
        p->GetCarrierPosition();
        p->GetButtonPosition();
        p->GetToolPlaceNr();
        p->GetPosDustControl();
        p->GetDirectionAngle();
        p->IsEnabled();
        p->IsStandardToolPlace();
        TToolPlaceRec rec;
        try {
            def.GetToolPlaceData(i, rec);
        } catch (const Exception&) {  // range and overflow errors of the tool sums
        }
        TToolOffsetRec off;
        try {
            def.GetToolOffsetData(p, off);
            off.Pack();
        } catch (const Exception&) {
        }
    }
    for (int i = 0; i <= def.HeadCount(); ++i) {
        THeadDef* h = def.HeadByNr(i);
        h->GetPosition();
        h->GetDispPosition();
        h->GetCarrierPosition();
        h->GetPosDustControl();
        h->IsEnabled();
        h->GetImage();
    }
    def.GetBackImage();
}

std::string FileText(const std::string& path) {
    std::string text;
    ReadExistingFile(path, text, -1);
    return text;
}

// A machine whose files were not loaded is never saved: each save is refused
// and the files stay as they were.
void CheckSavesRefused(TMaschDef& def, const std::string& dir) {
    const std::string mas = FileText(dir + "/F.MAS"), wkz = FileText(dir + "/F.WKZ");
    auto refused = [](auto save) {
        try {
            save();
        } catch (const EWriteError&) {
            return true;
        }
        return false;
    };
    if (!refused([&] { def.SaveWithToolList(); }) || !refused([&] { def.SaveToolLoading("OUT"); }) ||
        FileText(dir + "/F.MAS") != mas || FileText(dir + "/F.WKZ") != wkz) {
        std::fprintf(stderr, "a machine that was not loaded was saved: %s\n", def.LoadFault().c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& dir = Folder();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"F.MAS", "F.WKZ", "F.BSL", "F.DAT"};
    // each input is a session of its own: what the last one refused at load is not this one's
    ClearRefusedFiles();
    size_t at = 0;
    for (const char* name : names) {
        size_t end = input.find("#FILE\n", at);
        const std::string part = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        WriteFileAtomic(dir + "/" + name, Confined(part));
        at = end == std::string::npos ? input.size() : end + 6;
    }
    // what the loaders report goes to the log; one input's lines are enough
    std::remove((dir + "/EXCEPT.TXT").c_str());
    FastIniFreeCache();
    try {
        TMaschDef def("F", "F");
        Exercise(def);
        def.LoadToolLoading("F");
        Exercise(def);
        if (!def.LoadFault().empty()) {
            CheckSavesRefused(def, dir);
        } else {
            def.SaveToolLoading("OUT");
            def.SaveWithToolList();
            def.Reload();
            Exercise(def);
        }
    } catch (const EMachineDefError&) {
    } catch (const ERangeError&) {  // edge modes outside 0..2, as the description says
    }
    OpenWorkList(dir + "/F.DAT");
    for (int32_t tool = -1; tool < 64; ++tool) GetMultiTools(tool);
    WorkListProblems();
    DoneWorkList();
    FastIniFreeCache();
    return 0;
}
