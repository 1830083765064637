#include "tests/app/stationfixture.h"

#include <QFile>

#include <filesystem>

#include "app/korvane.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/globutil.h"

namespace kv::test {

void CopyDemo(const std::string& root) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(KV_SOURCE_DIR) / "demo", root,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& e : fs::recursive_directory_iterator(root))
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

void StationEnv::SetUp() {
    EnsureApp();
    std::string reason;
    ASSERT_TRUE(sim.Start(reason)) << reason;
    root = sim.Root();
    CopyDemo(root);
    InstallLinkFiles(root, {{"SocketPath", sim.SocketPath()}, {"TimeoutMs", "1000"}, {"ReconnectMs", "100"}});
    {
        TMemIniFile ini(root + "/korvane.ini");
        ini.WriteString("System", "WaitMSecEnd", "0");
        for (const auto& [k, v] : SystemSettings()) ini.WriteString("System", k, v);
        ini.UpdateFile();
    }
    PrepareFolder();
    QFile::link(KV_KORVANE_EXE, QString::fromStdString(root + "/korvane"));
    SetExeFileName(root + "/korvane");
    SystemRec = TSystemRec();
    InitStationUnits();
    ShowMessageHook = [this](const std::string& text) { messages.push_back(text); };
    AskYesNoHook = [](const std::string&) { return true; };
}

void StationEnv::TearDown() {
    if (station) station->Shutdown();
    station.reset();
    ShowMessageHook = nullptr;
    AskYesNoHook = nullptr;
    DoneStationUnits();
    sim.Stop();
}

int StationEnv::SimByte(int byteNo) {
    const std::string v = sim.Value("get /PLC/Datablock/Byte[c100," + std::to_string(byteNo) + "]");
    try {
        return v.empty() ? -1 : std::stoi(v);
    } catch (...) {
        return -1;
    }
}

}  // namespace kv::test
