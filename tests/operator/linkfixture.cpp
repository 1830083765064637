/*
 * Gives the operator tests an event loop they can wait on, small file and text helpers, and a
 * fixture that runs a control link against a simulator process. Waiting goes through one polling
 * loop, which runs Qt events until a condition holds or time is up. The fixture starts the
 * simulator first, because its socket path and folder go into the settings file from which the
 * link is then made. Teardown undoes this in reverse order.
 */
#include "tests/operator/linkfixture.h"

#include <cctype>

#include <QApplication>

#include "formkit/qtlang.h"
#include "formkit/speakingapp.h"
#include <QDir>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/fastini.h"
#include "foundation/paths.h"
#include "operator/fsoftkeydef.h"

namespace kv::test {

int IdlePeer(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed, so leaving its last byte alone keeps the path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void EnsureApp() {
    // Qt's application object keeps referring to argc and argv after its constructor, so they must
    // outlive this call.
    static int argc = 1;
    static char name[] = "operator_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new TSpeakingApplication(argc, argv);
}

void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

bool PumpUntil(const std::function<bool()>& cond, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Tested before the clock, so a condition that already holds succeeds even with ms 0, and
        // one met by the last events still counts.
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    }
}

void PumpPosted() {
    bool arrived = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&arrived] { arrived = true; }, Qt::QueuedConnection);
    // Posted events of equal priority arrive in order, so once the flag is set the earlier ones
    // have run.
    PumpUntil([&arrived] { return arrived; });
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    s << in.rdbuf();
    return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
    QDir().mkpath(QString::fromStdString(ExtractFileDir(path)));
    std::ofstream out(path, std::ios::binary);
    out << text;
}

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    // Stepping on by one character finds overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string RowName(const char* words) {
    std::string name;
    bool start = true;
    for (const char* c = words; *c; ++c) {
        const unsigned char u = static_cast<unsigned char>(*c);
        // Skipped without starting a new word, so "bit's" becomes "Bits" and not "BitS".
        if (u == '\'') continue;
        if (!std::isalnum(u)) {
            start = true;
            continue;
        }
        name += start ? char(std::toupper(u)) : char(u);
        start = false;
    }
    return name;
}

bool RecordingForm::Has(const std::string& call) const { return Count(call) > 0; }

int RecordingForm::Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
}

namespace {
void CopyTree(const QString& from, const QString& to) {
    QDir src(from);
    QDir().mkpath(to);
    for (const QFileInfo& e : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (e.isDir()) CopyTree(e.filePath(), to + "/" + e.fileName());
        else QFile::copy(e.filePath(), to + "/" + e.fileName());
    }
}
}  // namespace

std::string InstallLinkFiles(const std::string& root, const std::vector<std::pair<std::string, std::string>>& global) {
    const QString demo = QString(KV_SOURCE_DIR) + "/demo";
    const QString r = QString::fromStdString(root);
    for (const char* f : {"korvane.DDE", "korvane.LNG"}) {
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(r + "/" + f);
        QFile::copy(demo + "/" + f, r + "/" + f);
    }
    CopyTree(demo + "/mmc", r + "/mmc");
    CopyTree(demo + "/dh", r + "/dh");
    const std::string settings = root + "/korvane.DDE";
    // The copy takes over the source's permissions; a read-only source would otherwise block the
    // patching below.
    QFile::setPermissions(QString::fromStdString(settings), QFile::ReadOwner | QFile::WriteOwner);
    TMemIniFile ini(settings);
    for (const auto& [k, v] : global) ini.WriteString("Global", k, v);
    ini.UpdateFile();
    return settings;
}

void LinkWithSim::SetUp() {
    EnsureApp();
    std::string reason;
    // On failure this leaves SetUp at once; TearDown still runs, then with no link made.
    ASSERT_TRUE(sim.Start(reason)) << reason;
    std::vector<std::pair<std::string, std::string>> keys = {{"SocketPath", sim.SocketPath()},
                                                             {"Logging", "1"},
                                                             {"TimeoutMs", std::to_string(kPatienceMs)},
                                                             {"ReconnectMs", "100"}};
    for (auto& kv : ExtraSettings()) keys.push_back(kv);
    settings = InstallLinkFiles(sim.Root(), keys);
    SetExeFileName(sim.Root() + "/korvane");
    link = std::make_unique<TDdeManagerX>(settings);
    link->CreateToolWaitMs = 2000;
    SoftkeyFormList().Add(&form);
}

void LinkWithSim::TearDown() {
    // The list was given the address of a member, so the form leaves it before the fixture is
    // destroyed.
    SoftkeyFormList().Remove(&form);
    link.reset();
    sim.Stop();
}

std::string LinkWithSim::ExceptLog() const { return ReadFile(sim.Root() + "/EXCEPT.TXT"); }

}  // namespace kv::test
