// Backups: the three sets, masks in any case, names relative to BaseDir, the
// dated archive name, archives that unzip and Python read, and runs that fail
// or are aborted half-way leaving the old archive as it was.
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/modules/backupsets.h"
#include "operator/modules/backupzip.h"
#include "tests/operator/backupfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

// Keeps the order in which the files were collected, so a test that compares the whole vector also
// fixes the order of the folders and of the files within them. A test that does not care about
// order has to sort the result itself.
std::vector<std::string> Names(const TBackupCollection& c) {
    std::vector<std::string> out;
    for (const auto& f : c.Files) out.push_back(f.Name);
    return out;
}

TEST(BackupMasks, WildcardsInAnyCase) {
    struct Case { const char* name; const char* masks; bool match; };
    // The rows fix these rules: masks are split at semicolons, blanks around a mask are ignored,
    // empty masks match nothing, and the whole name has to match, so DEMO.MAS.bak fails *.MAS. As
    // under DOS, *.* also takes a name without a dot, while ? stands for one character, so P12.LDF
    // fails P?.LDF.
    const Case cases[] = {
        {"DEMO.MAS", "*.MAS", true},
        {"demo_std.bsl", "*.DAT;*.INI;*.MAS;*.BSL", true},
        {"Maßlinie.ini", "*.INI", true},
        {"KORVANE.GLB", " *.PAL ; *.GLB ", true},
        {"noext", "*.*", true},
        {"P1.LDF", "P?.LDF", true},
        {"P12.LDF", "P?.LDF", false},
        {"DEMO.MAS.bak", "*.MAS", false},
        {"a.txt", "*.INI;*.CFG;*.DDE", false},
        {"a.ini", ";;", false},
        {"x.ABC", "*A*B*C", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.masks);
        EXPECT_EQ(MatchesMaskList(c.name, c.masks), c.match);
    }
}

TEST(BackupName, DatedAndWithTheExtensionSet) {
    // The 45 seconds are there to be dropped: 14:07:45 gives 1407 in the archive name.
    const QDateTime moment(QDate(2025, 3, 3), QTime(14, 7, 45));
    struct Case { const char* name; bool date, time; const char* archive; };
    // An extension in the given name is replaced, not kept: both CONFIG and CONFIG.OLD end as
    // CONFIG.ZIP. The last row asks for the time without the date and gets neither, so the time
    // only counts together with the date.
    const Case cases[] = {
        {"USERDATA", true, true, "/b/Backup/USERDATA202503031407.ZIP"},
        {"USERDATA", true, false, "/b/Backup/USERDATA20250303.ZIP"},
        {"CONFIG", false, false, "/b/Backup/CONFIG.ZIP"},
        {"CONFIG.OLD", false, false, "/b/Backup/CONFIG.ZIP"},
        {"complete.zip", false, true, "/b/Backup/complete.ZIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        EXPECT_EQ(BackupArchiveName("/b/Backup", c.name, c.date, c.time, moment), c.archive);
        // A trailing slash on the folder must not lead to a doubled separator in the result.
        EXPECT_EQ(BackupArchiveName("/b/Backup/", c.name, c.date, c.time, moment), c.archive);
    }
    EXPECT_EQ(BackupDefaultName(bsConfig), "CONFIG");
    EXPECT_EQ(BackupDefaultName(bsUserData), "USERDATA");
    EXPECT_EQ(BackupDefaultName(bsComplete), "COMPLETE");
    // The sets run up to 2 here; a number past them throws instead of falling back to some default
    // name.
    EXPECT_THROW(BackupDefaultName(3), ERangeError);
}

using BackupSets = Installation;

// Compares exact lists, so the order is part of the contract: folder by folder, and within a
// folder by byte value, which puts WORKLIST.DAT before demo_std.bsl. Subfolders of dxf and ldf are
// included, and ldf/noext shows that a panel file needs no extension.
TEST_F(BackupSets, EachSetTakesItsFoldersAndMasks) {
    EXPECT_EQ(Names(CollectBackupFiles(bsConfig)),
              (std::vector<std::string>{"BIN/KORVANE.CFG", "BIN/KORVANE.INI", "BIN/korvane.DDE", "conf/DEMO.MAS",
                                        "conf/DEMO840D.INI", "conf/WORKLIST.DAT", "conf/demo_std.bsl",
                                        "conf/dxf/KONSOLE.DXF", "conf/dxf/sub/SAUGER1.dxf", "bmp/tools/T1.BMP"}));
    EXPECT_EQ(Names(CollectBackupFiles(bsUserData)),
              (std::vector<std::string>{"conf/KORVANE.GLB", "conf/Korvane.pal", "conf/SelkFunc.PAS",
                                        "bmp/pal/P1.bmp", "ldf/P1.LDF", "ldf/empty.LDF", "ldf/noext",
                                        "ldf/one.LDF", "ldf/sub/P2.LDF"}));
    std::vector<std::string> all;
    // Only OLD.ZIP is taken out of the expectation, so another file the fixture lists in the
    // backup folder still has to be collected.
    for (const auto& [rel, bytes] : files)
        if (rel != "Backup/OLD.ZIP") all.push_back(rel);
    std::vector<std::string> complete = Names(CollectBackupFiles(bsComplete));
    // Only the collected names are sorted, so the comparison relies on the fixture's list already
    // running in byte order.
    std::sort(complete.begin(), complete.end());
    EXPECT_EQ(complete, all) << "everything but the archives in the backup folder";
}

// An installation whose program sits in BaseDir itself (as the demo runs):
// its main INI, KORVANE.CFG and DDE file beside it are configuration data too.
TEST_F(BackupSets, AProgramInBaseDirKeepsItsSettingsInTheConfiguration) {
    // Has to come before the collection, because the place of the program decides where its
    // settings files are looked for.
    SetExeFileName(base + "/korvane");
    // The literal is split on purpose: a hex escape takes in each hex digit that follows, so an E
    // directly after \x7f would become part of the number.
    Put("korvane", "\x7f" "ELF program");
    Put("korvane.ini", "[System]\r\n");
    Put("KORVANE.CFG", "[TJobListForm]\r\n");
    Put("korvane.DDE", "[Global]\r\n");
    Put("production.log", "not configuration");
    std::vector<std::string> beside;
    // A name without a slash lies directly in BaseDir. This filters out conf and the other folders
    // and leaves what was picked up beside the program, which must include neither the program
    // itself nor the log.
    for (const auto& n : Names(CollectBackupFiles(bsConfig)))
        if (n.find('/') == std::string::npos) beside.push_back(n);
    EXPECT_EQ(beside, (std::vector<std::string>{"KORVANE.CFG", "korvane.DDE", "korvane.ini"}));
    // The program's folder is now BaseDir itself, yet its settings must not be refused as program
    // files, or a configuration backup could not be put back.
    EXPECT_EQ(ClassifyRestorePath("korvane.ini"), TRestoreVerdict::Allowed);
}

TEST_F(BackupSets, FoldersAreFoundInAnyCaseAndLinksToFoldersAreNotFollowed) {
    ConfDir = base + "/CONF";  // the settings name it in upper case
    LdfDir = base + "/ldf";
    QDir().mkpath(QString::fromStdString(outer + "/elsewhere"));
    WriteText(outer + "/elsewhere/secret.LDF", "outside");
    // If the collection followed this link, the outside file would turn up below ldf/linked, and
    // the loop at the end would find its name.
    ASSERT_TRUE(QFile::link(QString::fromStdString(outer + "/elsewhere"), QString::fromStdString(base + "/ldf/linked")));
    ASSERT_TRUE(QFile::link(QString::fromStdString(base + "/ldf/P1.LDF"), QString::fromStdString(base + "/ldf/alias.LDF")));
    const auto names = Names(CollectBackupFiles(bsUserData));
    // The name carries the folder as it is spelled on disk, conf, and not the CONF of the setting.
    EXPECT_EQ(names.front(), "conf/KORVANE.GLB");
    EXPECT_NE(std::find(names.begin(), names.end(), "ldf/alias.LDF"), names.end()) << "a link to a file is its file";
    for (const auto& n : names) EXPECT_EQ(n.find("secret"), std::string::npos) << n;
}

TEST_F(BackupSets, AFolderOutsideBaseDirKeepsItsPath) {
    LdfDir = outer + "/panels";
    WriteText(outer + "/panels/X.LDF", "x");
    const auto c = CollectBackupFiles(bsUserData);
    ASSERT_FALSE(c.Files.empty());
    // No relative name is possible outside BaseDir, so the absolute path is used without its
    // leading slash. The file comes last because the ldf folder is the last one the set reads.
    EXPECT_EQ(c.Files.back().Name, (outer + "/panels/X.LDF").substr(1));
}

TEST_F(BackupSets, RestoreWritesOnlyWhereASetReads) {
    struct Case { const char* path; TRestoreVerdict verdict; };
    // A refusal by kind of file outranks the folder: ldf takes names of many sorts, but tool.EXE
    // and run.sh stay out, and EXTRAS.MNU is refused in conf and ldf alike, in either case. In BIN
    // the settings file is allowed, but the same name one folder deeper is not. In the backup
    // folder the archive is refused and keep.txt is not, which matches what the complete set
    // collects.
    const Case cases[] = {
        {"conf/DEMO.MAS", TRestoreVerdict::Allowed},
        {"CONF/demo.mas", TRestoreVerdict::Allowed},
        {"BIN/KORVANE.INI", TRestoreVerdict::Allowed},
        {"BIN/korvane", TRestoreVerdict::ProgramFile},
        {"BIN/libkvhelper.so.1", TRestoreVerdict::ProgramFile},
        {"BIN/platforms/KORVANE.INI", TRestoreVerdict::ProgramFile},
        {"ldf/tool.EXE", TRestoreVerdict::ProgramFile},
        {"ldf/run.sh", TRestoreVerdict::ProgramFile},
        {"conf/EXTRAS.MNU", TRestoreVerdict::ExtrasFile},
        {"ldf/extras.mnu", TRestoreVerdict::ExtrasFile},
        {"Backup/OLD.ZIP", TRestoreVerdict::NotInSet},
        {"Backup/keep.txt", TRestoreVerdict::Allowed},
        {".korvane-restore-abc/1", TRestoreVerdict::NotInSet},
        {"anything/new.txt", TRestoreVerdict::Allowed},  // the complete set reads everywhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ClassifyRestorePath(c.path), c.verdict);
    }
}

// ------------------------------------------------------------------ archives

using BackupArchive = Installation;

TEST_F(BackupArchive, UnzipListsTheRelativeNamesAndTestsClean) {
    const QDateTime moment(QDate(2025, 3, 3), QTime(14, 7));
    const std::string archive = BackupArchiveName(BackupDir, BackupDefaultName(bsUserData), true, true, moment);
    ASSERT_EQ(archive, base + "/Backup/USERDATA202503031407.ZIP");
    const auto set = CollectBackupFiles(bsUserData);
    ScriptedEvents events;
    const TBackupReport r = WriteBackupArchive(archive, set.Files, events);
    ASSERT_EQ(r.Result, TBackupResult::Successful) << r.Detail;
    EXPECT_STREQ(BackupResultText(r.Result), "Backup Successful");
    EXPECT_TRUE(r.Failures.empty());
    EXPECT_EQ(Tree(base + "/Backup"), (std::vector<std::string>{"OLD.ZIP", "USERDATA202503031407.ZIP", "keep.txt"}))
        << "no temporary file stays";
    // The progress labels carry the names used in the archive, not the paths on disk.
    EXPECT_NE(std::find(events.labels.begin(), events.labels.end(), "ldf/sub/P2.LDF"), events.labels.end());

    const QString unzip = QStandardPaths::findExecutable("unzip");
    // The checks above do not need unzip and have already run; only the reading by a foreign tool
    // is skipped.
    if (unzip.isEmpty()) GTEST_SKIP() << "unzip is not installed (tools/install-deps.sh)";
    std::string out;
    // With -Z1 unzip prints bare names, one to a line and without a header, so the whole output
    // can be compared, order included.
    ASSERT_EQ(RunTool(unzip.toStdString(), {"-Z1", archive}, &out), 0) << out;
    EXPECT_EQ(out,
              "conf/KORVANE.GLB\nconf/Korvane.pal\nconf/SelkFunc.PAS\nbmp/pal/P1.bmp\nldf/P1.LDF\n"
              "ldf/empty.LDF\nldf/noext\nldf/one.LDF\nldf/sub/P2.LDF\n");
    ASSERT_EQ(RunTool(unzip.toStdString(), {"-l", archive}, &out), 0) << out;
    EXPECT_NE(out.find("ldf/sub/P2.LDF"), std::string::npos);
    // The search starts after the first line, because that line names the archive itself by its
    // full path and would always contain the base folder.
    EXPECT_EQ(out.find(base, out.find('\n')), std::string::npos) << "no absolute path in the listing\n" << out;
    ASSERT_EQ(RunTool(unzip.toStdString(), {"-t", archive}, &out), 0) << out;
    EXPECT_NE(out.find("No errors detected"), std::string::npos) << out;
    ASSERT_EQ(RunTool(unzip.toStdString(), {"-Z", "-l", archive}, &out), 0) << out;
    EXPECT_NE(out.find("-rw-r--r--"), std::string::npos) << "plain file permissions\n" << out;
}

TEST_F(BackupArchive, PythonReadsWhatWeWrote) {
    // Given a list of folders, findExecutable looks only there and not in PATH.
    const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"});
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    Put("ldf/Käse.LDF", "umlaut in the name");
    // 300000 filler bytes plus the three of "end" give the 300003 expected below; the ending shows
    // up a file cut short only through that length.
    Put("ldf/big.LDF", std::string(300000, 'x') + "end");
    const std::string archive = base + "/Backup/COMPLETE.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsComplete).Files, events).Result,
              TBackupResult::Successful);
    // an independent reader: names, contents and CRCs
    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    print(i.filename, len(z.read(i)), i.date_time[0] >= 1980)\n";
    std::string out;
    // A failed assert in the script ends Python with a non-zero code, so a bad CRC is caught here
    // and not only by the text comparisons below.
    ASSERT_EQ(RunTool(python.toStdString(), {"-c", script, archive}, &out), 0) << out;
    EXPECT_NE(out.find("ldf/Käse.LDF 18 True\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ldf/big.LDF 300003 True\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ldf/empty.LDF 0 True\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("OLD.ZIP"), std::string::npos) << out;
}

TEST_F(BackupArchive, FailedOrAbortedRunsKeepTheOldArchive) {
    // The name has no date, so each run below aims at the archive that already exists.
    const std::string archive = base + "/Backup/USERDATA.ZIP";
    const std::string old = "the old archive, byte for byte\x01\x02";
    WriteText(archive, old);
    // Collected once and used by the three runs, so the list goes on naming files that are deleted
    // later.
    const auto set = CollectBackupFiles(bsUserData);

    // a file goes away while the archive is being written
    {
        ScriptedEvents events;
        // P2.LDF is the last file of the set, so the progress calls for earlier files remove it
        // before its turn comes. Further calls find nothing to remove, which does no harm.
        events.onProgress = [&] { QFile::remove(QString::fromStdString(base + "/ldf/sub/P2.LDF")); };
        const TBackupReport r = WriteBackupArchive(archive, set.Files, events);
        EXPECT_EQ(r.Result, TBackupResult::Failed);
        EXPECT_STREQ(BackupResultText(r.Result), "Backup Error");
        ASSERT_EQ(r.Failures.size(), 1u);
        EXPECT_EQ(r.Failures[0].Name, "ldf/sub/P2.LDF");
        EXPECT_EQ(r.Failures[0].Code, ENOENT);
        EXPECT_EQ(ReadFile(archive), old);
        EXPECT_EQ(Tree(base + "/Backup"), (std::vector<std::string>{"OLD.ZIP", "USERDATA.ZIP", "keep.txt"}));
        // Put back so that the later runs meet only their own failures; the last one counts
        // exactly two.
        Put("ldf/sub/P2.LDF", "panel two");
    }
    // the operator aborts
    {
        ScriptedEvents events;
        events.abortAfter = 2;
        const TBackupReport r = WriteBackupArchive(archive, set.Files, events);
        EXPECT_EQ(r.Result, TBackupResult::UserAbort);
        EXPECT_STREQ(BackupResultText(r.Result), "User Abort");
        EXPECT_EQ(ReadFile(archive), old);
        EXPECT_EQ(Tree(base + "/Backup"), (std::vector<std::string>{"OLD.ZIP", "USERDATA.ZIP", "keep.txt"}));
    }
    // files of 0 and 1 byte that cannot be read are named like every other
    {
        QFile::remove(QString::fromStdString(base + "/ldf/empty.LDF"));
        QFile::remove(QString::fromStdString(base + "/ldf/one.LDF"));
        ScriptedEvents events;
        const TBackupReport r = WriteBackupArchive(archive, set.Files, events);
        EXPECT_EQ(r.Result, TBackupResult::Failed);
        // Two entries show that the run goes on after the first unreadable file and collects the
        // failures. An empty file has no bytes whose absence could give it away, so the failure
        // must come from opening it.
        ASSERT_EQ(r.Failures.size(), 2u);
        EXPECT_EQ(r.Failures[0].Name, "ldf/empty.LDF");
        EXPECT_EQ(r.Failures[1].Name, "ldf/one.LDF");
        // Three parts joined by CR LF: the heading, the name in the archive, and the system's
        // error number with its text, where 2 is ENOENT.
        EXPECT_EQ(ItemFailureText(r.Failures[1]), "error_encountered\r\nldf/one.LDF\r\n#2 No such file or directory");
        EXPECT_EQ(ReadFile(archive), old);
    }
}

TEST_F(BackupArchive, AnArchiveThatCannotTakeItsNameIsAWriteError) {
    const std::string archive = base + "/Backup/TAKEN.ZIP";
    // A file cannot replace a folder by being renamed over it, so the archive cannot take its
    // final name. Trouble with the archive itself is a WriteError, while an unreadable source file
    // gives Failed.
    QDir().mkpath(QString::fromStdString(archive));  // a folder holds the name
    ScriptedEvents events;
    const TBackupReport r = WriteBackupArchive(archive, CollectBackupFiles(bsConfig).Files, events);
    EXPECT_EQ(r.Result, TBackupResult::WriteError);
    EXPECT_STREQ(BackupResultText(r.Result), "Write Error");
    EXPECT_EQ(Tree(base + "/Backup"), (std::vector<std::string>{"OLD.ZIP", "keep.txt"}));

    // The writer does not create a missing target folder but reports it in the same way.
    const TBackupReport missing = WriteBackupArchive(base + "/nofolder/X.ZIP", CollectBackupFiles(bsConfig).Files, events);
    EXPECT_EQ(missing.Result, TBackupResult::WriteError);
}

TEST_F(BackupArchive, AnEmptySetGivesAnEmptyArchive) {
    const std::string archive = base + "/Backup/EMPTY.ZIP";
    ScriptedEvents events;
    // Having nothing to back up counts as success and still produces a file.
    ASSERT_EQ(WriteBackupArchive(archive, {}, events).Result, TBackupResult::Successful);
    const QString unzip = QStandardPaths::findExecutable("unzip");
    if (unzip.isEmpty()) GTEST_SKIP();
    std::string out;
    EXPECT_EQ(RunTool(unzip.toStdString(), {"-l", archive}, &out), 1) << out;  // its warning
    EXPECT_NE(out.find("zipfile is empty"), std::string::npos) << out;
    // 22 bytes is the ZIP end of central directory record without a comment, the smallest valid
    // archive, so nothing else was written.
    EXPECT_EQ(ReadFile(archive).size(), 22u);
}

}  // namespace
}  // namespace kv::test
