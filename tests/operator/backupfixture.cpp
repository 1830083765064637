/*
 * Gives each test a scratch folder tree and points the process-wide folder settings at it while
 * the test runs. SetUp saves the settings in g_Saved, redirects them below base and lets Populate
 * write the tree through Put, which also records the bytes in the files map. TearDown copies the
 * saved values back. Put, Get and Has take paths relative to base, so they need SetUp to have run.
 * ScriptedEvents stands apart: its count of progress calls decides its abort answer.
 */
#include "tests/operator/backupfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QPixmap>
#include <QProcess>
#include <QWidget>

#include <algorithm>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {

void SaveGrab(QWidget& w, const char* name) {
    const QPixmap p = w.grab();
    EXPECT_FALSE(p.isNull());
    const QByteArray folder = qgetenv("KV_PNG_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(p.save(QString(folder) + "/" + name));
    }
}

namespace {
// SetUp fills this by position, so the member order must match its initializer list. All members
// are strings, and a swapped pair would compile and restore the wrong folder.
struct SavedFolders {
    std::string base, conf, confDxf, wkz, pal, ldf, backup, exe;
};
SavedFolders g_Saved;
}  // namespace

void Installation::SetUp() {
    EnsureApp();
    ASSERT_TRUE(dir.isValid());
    // Taken before the assignments below, or TearDown would put the scratch paths back as if they
    // were the real ones.
    g_Saved = {BaseDir, ConfDir, ConfDXFDir, WkzBmpDir, PalBmpDir, LdfDir, BackupDir, GetExeName()};
    outer = dir.path().toStdString();
    base = outer + "/korvane";
    BaseDir = base;
    ConfDir = base + "/conf";
    ConfDXFDir = base + "/conf/dxf";
    WkzBmpDir = base + "/bmp/tools";
    PalBmpDir = base + "/bmp/pal";
    LdfDir = base + "/ldf";
    BackupDir = base + "/Backup";
    SetExeFileName(base + "/BIN/korvane");
    Populate();
}

void Installation::Populate() {
    // The first entry splits its literal after the 7f escape because a hex escape takes in all hex
    // digits that follow, and the E of ELF is one.
    const std::pair<const char*, const char*> tree[] = {
        {"BIN/korvane", "\x7f" "ELF program"},
        {"BIN/libkvhelper.so.1", "library"},
        {"BIN/KORVANE.INI", "[FOREIGN]\r\nUPDATE=1\r\n"},
        {"BIN/KORVANE.CFG", "[TJobListForm]\r\n"},
        {"BIN/korvane.DDE", "[Global]\r\n"},
        {"conf/DEMO.MAS", "[DEMO]\r\nMinX=0\r\n"},
        {"conf/DEMO840D.INI", "[Machine]\r\n"},
        {"conf/WORKLIST.DAT", "1\r\n"},
        {"conf/demo_std.bsl", "lower-case extension\r\n"},
        {"conf/Korvane.pal", "[Palette]\r\n"},
        {"conf/KORVANE.GLB", "var a: Integer;\r\n"},
        {"conf/SelkFunc.PAS", "function F: Integer; begin Result := 1; end;\r\n"},
        {"conf/EXTRAS.MNU", "[Items]\r\nCount=0\r\n"},
        {"conf/notes.txt", "only in the complete backup\r\n"},
        {"conf/dxf/KONSOLE.DXF", "0\r\nEOF\r\n"},
        {"conf/dxf/sub/SAUGER1.dxf", "0\r\nEOF\r\n"},
        {"bmp/tools/T1.BMP", "BM tool"},
        {"bmp/pal/P1.bmp", "BM palette"},
        {"ldf/P1.LDF", "panel one"},
        {"ldf/sub/P2.LDF", "panel two"},
        {"ldf/noext", "no extension"},
        {"ldf/empty.LDF", ""},
        {"ldf/one.LDF", "1"},
        {"Backup/OLD.ZIP", "an older archive"},
        {"Backup/keep.txt", "not an archive"},
    };
    for (const auto& [rel, bytes] : tree) Put(rel, bytes);
}

void Installation::TearDown() {
    BaseDir = g_Saved.base;
    ConfDir = g_Saved.conf;
    ConfDXFDir = g_Saved.confDxf;
    WkzBmpDir = g_Saved.wkz;
    PalBmpDir = g_Saved.pal;
    LdfDir = g_Saved.ldf;
    BackupDir = g_Saved.backup;
    SetExeFileName(g_Saved.exe);
}

// A second Put to the same path replaces the map entry too. Changes made by other code reach the
// disk only, so the map still tells what the test wrote.
void Installation::Put(const std::string& relative, const std::string& bytes) {
    WriteText(base + "/" + relative, bytes);
    files[relative] = bytes;
}

std::string Installation::Get(const std::string& relative) const { return ReadFile(base + "/" + relative); }

bool Installation::Has(const std::string& relative) const {
    return QFileInfo::exists(QString::fromStdString(base + "/" + relative));
}

std::vector<std::string> Installation::Tree(const std::string& folder) {
    std::vector<std::string> out;
    const QString root = QString::fromStdString(folder);
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out.push_back(QDir(root).relativeFilePath(it.next()).toStdString());
    // The iterator promises no order. Sorting is by byte, so capitals come first: Config.zip,
    // OLD.ZIP, keep.txt.
    std::sort(out.begin(), out.end());
    return out;
}

int Installation::RunTool(const std::string& program, const std::vector<std::string>& args, std::string* output) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(program), list);
    if (!p.waitForStarted(kPatienceMs)) return -1;
    p.waitForFinished(kPatienceMs);
    if (output) *output = p.readAll().toStdString();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void ScriptedEvents::Progress(int, const std::string& label) {
    ++calls;
    // Only a change of label is recorded: A, A, B, A leaves A, B, A.
    if (labels.empty() || labels.back() != label) labels.push_back(label);
    if (onProgress) onProgress();
}

// A negative limit never aborts, 0 does from the start, and 3 does once the third Progress call
// has been counted.
bool ScriptedEvents::Aborted() { return abortAfter >= 0 && calls >= abortAfter; }

}  // namespace kv::test
