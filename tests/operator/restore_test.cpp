// Restores: entry names made canonical, archives written by Python's zipfile
// (good, hostile and damaged ones) unpacked into a scratch BaseDir, nothing
// landing outside it, the questions and their All, the access level, and a
// backup restored into a fresh installation.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "foundation/fastini.h"
#include "foundation/filewords.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/writeplace.h"
#include "foundation/sysutils.h"
#include "foundation/kv_common.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/frestore.h"
#include "operator/modules/restorezip.h"
#include "tests/operator/backupfixture.h"
#include "tests/foundation/seeded.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

std::string Archive(const char* name) { return std::string(KV_TEST_DATA) + "/restore/" + name; }

TEST(RestoreNames, CanonicalOrRefused) {
    struct Case { const char* stored; const char* relative; };  // relative "" = refused
    const Case cases[] = {
        {"conf/DEMO.MAS", "conf/DEMO.MAS"},
        {"conf\\DEMO.MAS", "conf/DEMO.MAS"},
        {"KORVANE\\conf\\DEMO.MAS", "conf/DEMO.MAS"},
        {"korvane/ldf/P1.LDF", "ldf/P1.LDF"},
        {"./ldf//sub/./P2.LDF", "ldf/sub/P2.LDF"},
        {"KORVANEX/a", "KORVANEX/a"},
        {"../x", ""},
        {"/abs", ""},
        {"\\abs", ""},
        {"a/../../b", ""},
        {"a/../b", ""},
        {"KORVANE/../x", ""},
        {"C:/win.ini", ""},
        {"C:win.ini", ""},
        {"file.txt:stream", ""},
        {"ldf/\x01" "ctl", ""},
        {"", ""},
        {"./", ""},
        {"KORVANE/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        std::string rel, reason;
        const bool ok = CanonicalEntryName(c.stored, rel, reason);
        EXPECT_EQ(ok, *c.relative != 0) << reason;
        if (ok) {
            EXPECT_EQ(rel, c.relative);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

// The restore's staging folders are named by its prefix and six letters or
// digits, as the temporary folder gets them; no other name is one.
TEST(RestoreNames, StagingFolders) {
    struct Case { const char* name; bool staging; };
    const Case cases[] = {
        {".korvane-restore-AbC123", true},
        {".korvane-restore-zzzzzz", true},
        {".korvane-restore-", false},
        {".korvane-restore-AbC12", false},
        {".korvane-restore-AbC1234", false},
        {".korvane-restore-Ab-123", false},
        {".korvane-restore-Ab 123", false},
        {".korvane-restore-mine", false},
        {"korvane-restore-AbC123", false},
        {".KORVANE-RESTORE-AbC123", false},
        {"x.korvane-restore-AbC123", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsStationLeftover(c.name, TLeftovers::OfRestores), c.staging);
    }
    QTemporaryDir scratch;
    for (int i = 0; i < 20; ++i) {
        QTemporaryDir staging(scratch.path() + "/" + kRestoreStagingPrefix + "XXXXXX");
        ASSERT_TRUE(staging.isValid());
        const std::string name = ExtractFileName(staging.path().toStdString());
        EXPECT_TRUE(IsStationLeftover(name, TLeftovers::OfRestores)) << name;
    }
}

// Answers the questions from a script and records them.
class Answers : public TRestoreEvents {
public:
    TAnswer ConfirmPlan(const std::vector<const TRestoreEntry*>& replaced,
                        const std::vector<const TRestoreEntry*>& refused) override {
        for (auto* e : replaced) planReplaced.push_back(e->Relative);
        for (auto* e : refused) planRefused.push_back(e->Stored);
        return plan;
    }
    TAnswer AskOverwrite(const std::string& target) override { return Next(overwrite, "overwrite " + target); }
    TAnswer AskReadOnly(const std::string& target) override { return Next(readOnly, "read-only " + target); }
    TAnswer Next(std::vector<TAnswer>& list, const std::string& what) {
        asked.push_back(what);
        if (list.empty()) return TAnswer::Yes;
        const TAnswer a = list.front();
        list.erase(list.begin());
        return a;
    }
    TAnswer plan = TAnswer::Yes;
    std::vector<TAnswer> overwrite, readOnly;
    std::vector<std::string> asked, planReplaced, planRefused;
};

class Restore : public Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        // a fresh installation: only the program and one configuration file
        QDir(QString::fromStdString(base)).removeRecursively();
        files.clear();
        Put("BIN/korvane", "program");
        Put("conf/DEMO.MAS", "[DEMO]\r\n");
    }
    std::string OutsideBase() const {
        std::string out;
        for (const auto& f : Tree(outer))
            if (f.rfind("korvane/", 0) != 0) out += f + "\n";
        return out;
    }
    std::vector<std::string> FailedNames(const TRestoreReport& r) const {
        std::vector<std::string> out;
        for (const auto& f : r.Failures) out.push_back(f.Name);
        return out;
    }
};

// A restore killed half way leaves its staging folder in BaseDir, with a
// link in it to a folder outside, beside things of like names that are no
// staging folder of a restore: a link of that name leading out, a user's
// folder, one in a subfolder, a file.
class RestoreLeftovers : public Restore {
protected:
    void SetUp() override {
        Restore::SetUp();
        elsewhere = outer + "/elsewhere";
        QDir().mkpath(QString::fromStdString(elsewhere));
        WriteFileAtomic(elsewhere + "/keep.txt", "not the restore's");
        QTemporaryDir killed(QString::fromStdString(base + "/" + kRestoreStagingPrefix + "XXXXXX"));
        ASSERT_TRUE(killed.isValid());
        killed.setAutoRemove(false);
        stale = killed.path().toStdString();
        for (int i = 0; i < 1299; ++i) std::ofstream(stale + "/" + std::to_string(i), std::ios::binary) << "unpacked";
        ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere), QString::fromStdString(stale + "/link")));
        ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere),
                                QString::fromStdString(base + "/" + kRestoreStagingPrefix + "Link01")));
        Put(std::string(kRestoreStagingPrefix) + "mine/notes.txt", "the user's");
        Put(std::string("ldf/") + kRestoreStagingPrefix + "AbC123/P9.LDF", "a panel");
        Put(std::string(kRestoreStagingPrefix) + "File01", "a file");
    }
    void ExpectOnlyTheStagingFolderGone() {
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(stale)));
        EXPECT_EQ(Tree(elsewhere), std::vector<std::string>{"keep.txt"});
        EXPECT_TRUE(QFileInfo(QString::fromStdString(base + "/" + kRestoreStagingPrefix + "Link01")).isSymLink());
        EXPECT_EQ(Get(std::string(kRestoreStagingPrefix) + "mine/notes.txt"), "the user's");
        EXPECT_EQ(Get(std::string("ldf/") + kRestoreStagingPrefix + "AbC123/P9.LDF"), "a panel");
        EXPECT_EQ(Get(std::string(kRestoreStagingPrefix) + "File01"), "a file");
    }
    std::string elsewhere, stale;
};

TEST_F(RestoreLeftovers, TheNextStartRemovesTheStagingFolder) {
    RegisterRestoreDialog();
    UnregisterRestoreDialog();
    ExpectOnlyTheStagingFolderGone();
}

TEST_F(RestoreLeftovers, TheNextRestoreRemovesTheStagingFolder) {
    TRestoreArchive archive(Archive("userdata.zip"));
    Answers answers;
    ASSERT_EQ(archive.Run(answers).Result, TRestoreResult::Successful);
    ExpectOnlyTheStagingFolderGone();
    EXPECT_EQ(Get("ldf/P3.LDF"), "panel three");
}

TEST_F(Restore, PythonArchiveUnpacksBelowBaseDir) {
    TRestoreArchive archive(Archive("userdata.zip"));
    Answers answers;
    const TRestoreReport r = archive.Run(answers);
    ASSERT_EQ(r.Result, TRestoreResult::Successful) << r.Detail;
    EXPECT_STREQ(RestoreResultText(r.Result), "Restore Successful");
    EXPECT_EQ(r.Restored, 6);
    EXPECT_EQ(Get("conf/Korvane.pal"), "[Palette]\r\nCount=1\r\n");
    EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
    EXPECT_EQ(Get("ldf/P3.LDF"), "panel three") << "the leading KORVANE\\ is dropped";
    EXPECT_TRUE(Has("ldf/empty.LDF"));
    EXPECT_EQ(Get("conf/DEMO.MAS"), "[DEMO]\r\n");
    EXPECT_TRUE(answers.asked.empty()) << "nothing existed";
    EXPECT_EQ(OutsideBase(), "");
    EXPECT_EQ(Tree(base).size(), 8u) << "no staging folder stays";
    // the stored date is kept
    struct stat st;
    ASSERT_EQ(::stat((base + "/ldf/P1.LDF").c_str(), &st), 0);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(st.st_mtime).toString("yyyy-MM-dd hh:mm").toStdString(),
              "2025-03-03 14:07");
    EXPECT_EQ(st.st_mode & 0111, 0u) << "nothing restored runs";
}

// Entries whose names differ only in case (file, folder, both, umlauts) name
// one file here, as every reader finds names: the first is restored, a later
// one is refused before anything is written instead of landing over it.
TEST_F(Restore, EntriesSpelledAlikeAreOneFileAndOnlyTheFirstIsRestored) {
    struct Case {
        const char* first;
        const char* later;
        const char* existing;  // a file of a third spelling already there, or nullptr
    };
    const Case cases[] = {
        {"ldf/A_2.LDF", "ldf/a_2.ldf", nullptr},
        {"ldf/abs/P.LDF", "ldf/ABS/P.LDF", nullptr},
        {"ldf/abs/p.ldf", "LDF/ABS/P.LDF", nullptr},
        {"ldf/K\xC3\xBC" "che/T.LDF", "ldf/K\xC3\x9C" "CHE/T.LDF", nullptr},
        {"ldf/S.LDF", "ldf/s.LDF", "ldf/s.ldf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.later);
        QDir(QString::fromStdString(base + "/ldf")).removeRecursively();
        if (c.existing) Put(c.existing, "in use");
        const std::string path = outer + "/ALIKE.ZIP";
        std::remove(path.c_str());
        int err = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(z, nullptr) << err;
        for (const char* name : {c.first, c.later}) {
            zip_source_t* src = zip_source_buffer(z, name, std::strlen(name), 0);
            ASSERT_GE(zip_file_add(z, name, src, ZIP_FL_ENC_UTF_8), 0) << zip_strerror(z);
        }
        ASSERT_EQ(zip_close(z), 0);

        TRestoreArchive archive(path);
        Answers answers;
        const TRestoreReport r = archive.Run(answers);
        EXPECT_EQ(r.Result, TRestoreResult::WithErrors);
        EXPECT_EQ(r.Restored, 1);
        EXPECT_EQ(answers.planRefused, std::vector<std::string>{c.later}) << "told before anything is written";
        EXPECT_EQ(FailedNames(r), std::vector<std::string>{c.later});
        const std::string restored = ResolvePath(base + "/" + c.first);
        EXPECT_EQ(Get(restored.substr(base.size() + 1)), c.first) << restored;
        std::vector<std::string> files;
        for (const std::string& f : Tree(base))
            if (f.starts_with("ldf/") || f.starts_with("LDF/")) files.push_back(f);
        EXPECT_EQ(files.size(), 1u) << "one file of that name";
    }
}

TEST_F(Restore, HostileEntriesAreRefusedAndNothingLandsOutside) {
    TRestoreArchive archive(Archive("hostile.zip"));
    Answers answers;
    const TRestoreReport r = archive.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::WithErrors);
    EXPECT_STREQ(RestoreResultText(r.Result), "Restore with errors");
    EXPECT_EQ(r.Restored, 1);
    EXPECT_EQ(Get("ldf/GOOD.LDF"), "good");
    EXPECT_EQ(FailedNames(r),
              (std::vector<std::string>{"../x.LDF", "/abs.LDF", "ldf/../../b.LDF", "ldf/a/../../../c.LDF",
                                        "C:/win.LDF", "ldf\\..\\..\\d.LDF", "ldf/\x01" "ctl.LDF", "Backup/OLD.ZIP",
                                        "ldf/link.LDF", "ldf/fifo.LDF"}));
    EXPECT_EQ(answers.planRefused, FailedNames(r)) << "the operator sees them before anything is written";
    // program files and the Extras menu are passed over without a word
    EXPECT_EQ(Get("BIN/korvane"), "program");
    EXPECT_FALSE(Has("conf/EXTRAS.MNU"));
    EXPECT_FALSE(Has("ldf/tool.exe"));
    EXPECT_EQ(OutsideBase(), "");
    EXPECT_FALSE(QFile::exists("/abs.LDF"));
    EXPECT_EQ(Tree(base), (std::vector<std::string>{"BIN/korvane", "conf/DEMO.MAS", "ldf/GOOD.LDF"}));
    std::map<std::string, const TRestoreEntry*> byName;
    for (const auto& e : archive.Entries()) byName[e.Stored] = &e;
    EXPECT_EQ(byName.at("ldf/link.LDF")->Reason, "symbolic link");
    EXPECT_EQ(byName.at("ldf/fifo.LDF")->Reason, "special file");
    EXPECT_EQ(byName.at("BIN/korvane")->Action, TRestoreAction::SkipProgram);
    EXPECT_EQ(byName.at("conf/EXTRAS.MNU")->Action, TRestoreAction::SkipExtras);
}

// What the restore refuses is said to the operator in the station's language:
// no reason reaches the box in the English the restore keeps for its log.
TEST_F(Restore, TheRefusalsAreSaidInTheStationsLanguage) {
    TRestoreArchive archive(Archive("hostile.zip"));
    Answers answers;
    const TRestoreReport r = archive.Run(answers);
    ASSERT_GE(r.Failures.size(), 5u);
    const std::string savedLangDir = LangDir, savedLanguage = ProgramLanguage()->Name;
    LangDir = std::string(KV_SOURCE_DIR) + "/demo/lang";
    // and what the archive library says of a file that is no archive
    Put("Backup/NOZIP.ZIP", "no archive at all");
    for (const char* language : {"Deutsch", "Espanol", "Fran\xC3\xA7" "ais", "Italiano", "Ceska"}) {
        ChangeLanguage(language);
        for (const TItemFailure& f : r.Failures) {
            SCOPED_TRACE(std::string(language) + " " + f.Name);
            const std::string said = ItemFailureText(f);
            EXPECT_EQ(said.find(f.Reason), std::string::npos) << said;
            EXPECT_NE(said.find(f.Name), std::string::npos) << said;
        }
        std::string said;
        try {
            TRestoreArchive none(base + "/Backup/NOZIP.ZIP");
        } catch (const EInOutError& e) {
            said = e.what();
        }
        EXPECT_NE(said.find("NOZIP.ZIP: "), std::string::npos) << language << ": " << said;
        EXPECT_EQ(said.find("Not a zip archive"), std::string::npos) << language << ": " << said;
    }
    LangDir = savedLangDir;
    ChangeLanguage(savedLanguage);
}

// The panel folder the installation names is the installation's wherever a
// link leads it (another disk): the restore writes into it through the link.
// A link below it that leads out keeps the one writer's rule.
TEST_F(Restore, ANamedFolderThatIsALinkIsTheInstallationsAndALinkBelowItIsNot) {
    const std::string elsewhere = outer + "/elsewhere", further = outer + "/further";
    QDir().mkpath(QString::fromStdString(elsewhere));
    QDir().mkpath(QString::fromStdString(further));
    ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere), QString::fromStdString(base + "/ldf")));
    TRestoreArchive archive(Archive("userdata.zip"));
    Answers answers;
    TRestoreReport r = archive.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::Successful) << (r.Failures.empty() ? "" : r.Failures.front().Reason);
    EXPECT_EQ(Get("ldf/P1.LDF"), "panel one");
    EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
    EXPECT_TRUE(FileExists(elsewhere + "/P1.LDF")) << "written through the link";
    // a link below the named folder that leads out of it is refused
    QDir(QString::fromStdString(elsewhere + "/sub")).removeRecursively();
    ASSERT_TRUE(QFile::link(QString::fromStdString(further), QString::fromStdString(elsewhere + "/sub")));
    answers.overwrite = {TAnswer::All};
    r = archive.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::WithErrors);
    EXPECT_EQ(FailedNames(r), std::vector<std::string>{"ldf/sub/P2.LDF"});
    EXPECT_EQ(Tree(further), std::vector<std::string>{});
    EXPECT_EQ(Get("conf/Korvane.pal"), "[Palette]\r\nCount=1\r\n") << "the rest is restored";
}

// The complete backup walks a panel folder that is a link as the folder it
// is, and the restore puts its panels back through the link.
TEST_F(Restore, ACompleteBackupHoldsALinkedPanelFolderAndTheRestorePutsItBack) {
    files.clear();
    Populate();
    const std::string elsewhere = outer + "/disk2/ldf";
    QDir().mkpath(QString::fromStdString(outer + "/disk2"));
    ASSERT_TRUE(QDir().rename(QString::fromStdString(base + "/ldf"), QString::fromStdString(elsewhere)));
    ASSERT_TRUE(QFile::link(QString::fromStdString(elsewhere), QString::fromStdString(base + "/ldf")));
    const TBackupCollection all = CollectBackupFiles(bsComplete);
    std::vector<std::string> panels;
    for (const TBackupFile& f : all.Files)
        if (f.Name.rfind("ldf/", 0) == 0) panels.push_back(f.Name);
    std::vector<std::string> expected;
    for (const auto& [rel, bytes] : files)
        if (rel.rfind("ldf/", 0) == 0) expected.push_back(rel);
    std::sort(panels.begin(), panels.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(panels, expected);
    const std::string archive = outer + "/COMPLETE.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, all.Files, events).Result, TBackupResult::Successful);
    QDir(QString::fromStdString(elsewhere)).removeRecursively();
    QDir().mkpath(QString::fromStdString(elsewhere));
    TRestoreArchive restore(archive);
    Answers answers;
    answers.overwrite = {TAnswer::All};
    const TRestoreReport r = restore.Run(answers);
    EXPECT_EQ(FailedNames(r), std::vector<std::string>{});
    for (const std::string& rel : expected) EXPECT_EQ(Get(rel), files[rel]) << rel;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(base + "/ldf")).isSymLink()) << "the link stays";
}

// Links at the edges of the installation: the complete backup stores by the
// rule the restore takes, so the restore refuses nothing of it; a link that
// leads out, or to nothing, is left out and named with its reason.
TEST_F(Restore, ACompleteBackupStoresWhatTheRestoreTakesAndNamesWhatItLeftOut) {
    files.clear();
    Populate();
    // the panel folder, the installation's wherever its link leads
    const std::string disk2 = outer + "/disk2";
    QDir().mkpath(QString::fromStdString(disk2));
    ASSERT_TRUE(QDir().rename(QString::fromStdString(base + "/ldf"), QString::fromStdString(disk2 + "/ldf")));
    WriteText(outer + "/prog/korvane", "\x7f" "ELF the program");
    struct Case {
        const char* what;
        const char* link;    // below BaseDir
        std::string target;  // absolute
        const char* stored;  // a name the archive holds through it, or nullptr
        std::string reason;  // why it is left out, empty when it is not
    };
    const Case cases[] = {
        {"a link inside", "conf/alias.MAS", base + "/conf/DEMO.MAS", "conf/alias.MAS", ""},
        {"a named folder that is a link out", "ldf", disk2 + "/ldf", "ldf/sub/P2.LDF", ""},
        {"another link out", "korvane", outer + "/prog/korvane", nullptr, kReasonLeadsOut},
        {"a link to a folder out", "conf/prog", outer + "/prog", nullptr, kReasonLeadsOut},
        {"a link to a missing target out", "conf/gone.INI", outer + "/gone.INI", nullptr, kReasonLeadsOut},
        {"a link to a missing target inside", "conf/none.INI", base + "/conf/nothing.INI", nullptr,
         LinkToNothingText(base + "/conf/nothing.INI")},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(QFile::link(QString::fromStdString(c.target), QString::fromStdString(base + "/" + c.link))) << c.what;

    const TBackupCollection all = CollectBackupFiles(bsComplete);
    const auto stored = [&](const std::string& name) {
        return std::any_of(all.Files.begin(), all.Files.end(), [&](const TBackupFile& f) { return f.Name == name; });
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto left = std::find_if(all.LeftOut.begin(), all.LeftOut.end(),
                                       [&](const TLeftOut& l) { return l.Name == c.link; });
        if (c.reason.empty()) {
            EXPECT_EQ(left, all.LeftOut.end()) << left->Reason;
            EXPECT_TRUE(stored(c.stored)) << c.stored;
        } else {
            ASSERT_NE(left, all.LeftOut.end());
            EXPECT_EQ(left->Reason, c.reason);
            EXPECT_FALSE(stored(c.link));
            EXPECT_NE(LeftOutText(all.LeftOut).find(FileNotStoredText(c.link, ArchiveReasonText(c.reason))),
                      std::string::npos);
        }
    }
    EXPECT_EQ(all.LeftOut.size(), 4u);
    for (const TBackupFile& f : all.Files) EXPECT_EQ(f.Name.find("prog/"), std::string::npos) << f.Name;

    // the restore takes every entry: nothing refused, every file back
    const std::string archive = outer + "/COMPLETE.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, all.Files, events).Result, TBackupResult::Successful);
    Put("ldf/sub/P2.LDF", "changed");
    TRestoreArchive restore(archive);
    Answers answers;
    answers.plan = TAnswer::All;
    const TRestoreReport r = restore.Run(answers);
    EXPECT_EQ(answers.planRefused, std::vector<std::string>{});
    EXPECT_EQ(FailedNames(r), std::vector<std::string>{});
    EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
    EXPECT_EQ(ReadFile(disk2 + "/ldf/sub/P2.LDF"), "panel two") << "through the link";
}

TEST_F(Restore, ADamagedEntryIsReportedAndTheRestGoesOn) {
    TRestoreArchive archive(Archive("damaged.zip"));
    Answers answers;
    const TRestoreReport r = archive.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::WithErrors);
    ASSERT_EQ(FailedNames(r), std::vector<std::string>{"ldf/BAD.LDF"});
    EXPECT_EQ(r.Failures[0].Code, 7) << "libzip's CRC error";
    EXPECT_EQ(Get("ldf/OK.LDF"), "fine");
    EXPECT_FALSE(Has("ldf/BAD.LDF"));
}

TEST_F(Restore, QuestionsBeforeReplacing) {
    Put("conf/Korvane.pal", "mine");
    Put("ldf/P1.LDF", "mine");
    Put("ldf/sub/P2.LDF", "mine");
    Put("ldf/P3.LDF", "mine");
    // Yes, No, then All: the fourth is not asked
    {
        Answers answers;
        answers.overwrite = {TAnswer::Yes, TAnswer::No, TAnswer::All};
        TRestoreArchive archive(Archive("userdata.zip"));
        const TRestoreReport r = archive.Run(answers);
        EXPECT_EQ(r.Result, TRestoreResult::Successful);
        EXPECT_EQ(answers.planReplaced,
                  (std::vector<std::string>{"conf/Korvane.pal", "ldf/P1.LDF", "ldf/sub/P2.LDF", "ldf/P3.LDF"}));
        EXPECT_EQ(answers.asked, (std::vector<std::string>{"overwrite " + base + "/conf/Korvane.pal",
                                                          "overwrite " + base + "/ldf/P1.LDF",
                                                          "overwrite " + base + "/ldf/sub/P2.LDF"}));
        EXPECT_EQ(Get("conf/Korvane.pal"), "[Palette]\r\nCount=1\r\n");
        EXPECT_EQ(Get("ldf/P1.LDF"), "mine");
        EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
        EXPECT_EQ(Get("ldf/P3.LDF"), "panel three");
    }
    // Cancel skips the file and ends the run
    {
        Put("conf/Korvane.pal", "mine");
        Put("ldf/sub/P2.LDF", "mine");
        Answers answers;
        answers.overwrite = {TAnswer::Cancel};
        TRestoreArchive archive(Archive("userdata.zip"));
        const TRestoreReport r = archive.Run(answers);
        EXPECT_EQ(r.Result, TRestoreResult::UserAbort);
        EXPECT_STREQ(RestoreResultText(r.Result), "User Abort");
        EXPECT_EQ(r.Restored, 0);
        EXPECT_EQ(Get("conf/Korvane.pal"), "mine");
        EXPECT_EQ(Get("ldf/sub/P2.LDF"), "mine");
    }
    // replacing everything from the plan's question asks nothing more
    {
        Answers answers;
        answers.plan = TAnswer::All;
        TRestoreArchive archive(Archive("userdata.zip"));
        EXPECT_EQ(archive.Run(answers).Result, TRestoreResult::Successful);
        EXPECT_TRUE(answers.asked.empty());
        EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
    }
    // a declined plan changes nothing
    {
        Put("ldf/P1.LDF", "mine");
        Answers answers;
        answers.plan = TAnswer::No;
        TRestoreArchive archive(Archive("userdata.zip"));
        EXPECT_EQ(archive.Run(answers).Result, TRestoreResult::Declined);
        EXPECT_EQ(Get("ldf/P1.LDF"), "mine");
        EXPECT_TRUE(answers.asked.empty());
    }
}

TEST_F(Restore, ReadOnlyFilesHaveTheirOwnAll) {
    Put("conf/Korvane.pal", "mine");
    Put("ldf/P1.LDF", "mine");
    Put("ldf/sub/P2.LDF", "mine");
    for (const char* f : {"conf/Korvane.pal", "ldf/P1.LDF", "ldf/sub/P2.LDF"})
        ASSERT_TRUE(SetReadOnlyFile(base + "/" + f, true));
    Answers answers;
    answers.readOnly = {TAnswer::No, TAnswer::All};
    answers.overwrite = {TAnswer::All};
    TRestoreArchive archive(Archive("userdata.zip"));
    EXPECT_EQ(archive.Run(answers).Result, TRestoreResult::Successful);
    EXPECT_EQ(answers.asked, (std::vector<std::string>{"read-only " + base + "/conf/Korvane.pal",
                                                      "read-only " + base + "/ldf/P1.LDF",
                                                      "overwrite " + base + "/ldf/P1.LDF"}));
    EXPECT_EQ(Get("conf/Korvane.pal"), "mine");
    EXPECT_EQ(Get("ldf/P1.LDF"), "panel one");
    EXPECT_EQ(Get("ldf/sub/P2.LDF"), "panel two");
    EXPECT_TRUE(IsReadOnlyFile(base + "/ldf/P1.LDF")) << "a replaced file keeps its mode";
}

class LowLevelControl : public TDummyDdeManager {
public:
    int32_t GetAccessLevel() override { return level; }
    int32_t level = 7;
};

TEST_F(Restore, NeedsTheAccessLevel) {
    auto control = std::make_shared<LowLevelControl>();
    auto saved = SetDdeManager(control);
    EXPECT_EQ(RestoreAccessLevel(), 2);
    EXPECT_FALSE(RestoreAllowed());
    TRestoreArchive archive(Archive("userdata.zip"));
    Answers answers;
    const TRestoreReport r = archive.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::Failed);
    EXPECT_EQ(r.Detail, "restore_needs_level_2");
    EXPECT_TRUE(answers.planReplaced.empty() && answers.planRefused.empty()) << "not even asked";
    EXPECT_FALSE(Has("ldf/P1.LDF"));
    control->level = 2;
    EXPECT_EQ(archive.Run(answers).Result, TRestoreResult::Successful);
    SetDdeManager(saved);
}

TEST_F(Restore, NoArchiveNoRun) {
    EXPECT_THROW(TRestoreArchive(base + "/none.zip"), EInOutError);
    Put("notazip.ZIP", "plain text");
    EXPECT_THROW(TRestoreArchive(base + "/notazip.ZIP"), EInOutError);
}

// The program keeps its settings, machine and work-list files in shared
// images for the whole run: a restore that replaces them makes every holder
// read the restored file, and a later write through a holder keeps what the
// restore brought instead of writing the old image over it.
TEST_F(Restore, FilesTheProgramHoldsAreReadFromWhatWasRestored) {
    struct Held {
        const char* file;      // below BaseDir
        const char* openedAs;  // the spelling the program opened it with
        const char* section;
        const char* key;
        const char* backedUp;
        const char* since;  // the value written after the backup; nullptr: the file was deleted
    };
    const Held held[] = {
        {"BIN/KORVANE.INI", "BIN/korvane.INI", "System", "Scaling", "80", "120"},
        {"conf/DEMO840D.INI", "conf/DEMO840D.INI", "Global", "SafeZ", "100", "50"},
        {"conf/WORKLIST.DAT", "conf/WORKLIST.DAT", "20", "Count", "2", nullptr},
    };
    for (const Held& h : held)
        Put(h.file, std::string("[") + h.section + "]\r\n" + h.key + "=" + h.backedUp + "\r\n");
    const std::string archive = outer + "/CONFIG.ZIP";
    ScriptedEvents written;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsConfig).Files, written).Result,
              TBackupResult::Successful);

    std::vector<std::unique_ptr<TMyIniFile>> holders;
    for (const Held& h : held) {
        if (!h.since) {
            ASSERT_TRUE(QFile::remove(QString::fromStdString(base + "/" + h.file)));
        }
        holders.push_back(std::make_unique<TMyIniFile>(base + "/" + h.openedAs, true));
        if (h.since) holders.back()->WriteString(h.section, h.key, h.since);
        EXPECT_EQ(holders.back()->ReadString(h.section, h.key, ""), h.since ? h.since : "");
    }

    TRestoreArchive restore(archive);
    Answers answers;
    ASSERT_EQ(restore.Run(answers).Result, TRestoreResult::Successful);
    for (size_t i = 0; i < std::size(held); ++i) {
        const Held& h = held[i];
        SCOPED_TRACE(h.file);
        EXPECT_EQ(holders[i]->ReadString(h.section, h.key, ""), h.backedUp);
        holders[i]->WriteString("Later", "Key", "1");
        TMemIniFile disk(base + "/" + h.file);
        EXPECT_EQ(disk.ReadString(h.section, h.key, ""), h.backedUp);
        EXPECT_EQ(disk.ReadString("Later", "Key", ""), "1");
    }
}

TEST_F(Restore, ACompleteBackupComesBackInAFreshInstallation) {
    // the full installation of the fixture, backed up
    files.clear();
    Populate();
    const std::string archive = outer + "/COMPLETE.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsComplete).Files, events).Result,
              TBackupResult::Successful);
    const auto before = Tree(base);
    const std::map<std::string, std::string> saved = files;
    QDir(QString::fromStdString(base)).removeRecursively();
    Put("BIN/korvane", "a newer program");
    TRestoreArchive restore(archive);
    Answers answers;
    const TRestoreReport r = restore.Run(answers);
    ASSERT_EQ(r.Result, TRestoreResult::Successful) << r.Failures.size();
    for (const auto& [rel, bytes] : saved) {
        SCOPED_TRACE(rel);
        if (rel == "BIN/korvane") {
            EXPECT_EQ(Get(rel), "a newer program");
        } else if (rel == "BIN/libkvhelper.so.1" || rel == "conf/EXTRAS.MNU" || rel == "Backup/OLD.ZIP") {
            EXPECT_FALSE(Has(rel));
        } else {
            EXPECT_EQ(Get(rel), bytes);
        }
    }
    EXPECT_EQ(Tree(base).size(), before.size() - 3);
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// A restore never brings an INI file that the station would refuse to read
// (a control byte other than tab, CR and LF, NUL included): each such file is
// named in the report with why, and the file in use stays. The end-of-file
// mark of old editors is no reason; other kinds of files are not looked into.
TEST_F(Restore, AnIniFileTheStationWouldRefuseIsNamedAndTheOneInUseStays) {
    struct Case {
        const char* file;
        std::string backedUp;
        const char* refused;  // the byte named, in the station's words; nullptr: restored
    };
    const Case cases[] = {
        {"BIN/KORVANE.INI", "; note\x01\r\n[System]\r\nLanguage=English\r\n", "0x01"},
        {"BIN/KORVANE.CFG", kv::test::RandomBytes(4096, 4096), "NUL bytes"},
        {"BIN/korvane.DDE", std::string("[Global]\r\nDummy=1\r\n") + '\0', "NUL bytes"},
        {"conf/DEMO.MAS", "[DEMO]\r\nMinX=\x1B[1m\r\n", "0x1B"},
        {"conf/WORKLIST.DAT", "[20]\r\nCount=0\r\n\x1A", nullptr},
        {"conf/MARKS.BSL", "[System]\r\nVersion=1\r\n\x1A\x1A\x1A", nullptr},
        {"conf/DEL.BSL", "[System]\r\nVersion=1\x7F\r\n", "0x7F"},
        {"ldf/P1.LDF", std::string("panel\x01\x02", 7) + '\0', nullptr},
    };
    for (const Case& c : cases) Put(c.file, c.backedUp);
    const std::string archive = outer + "/COMPLETE.ZIP";
    ScriptedEvents written;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsComplete).Files, written).Result,
              TBackupResult::Successful);
    for (const Case& c : cases) Put(c.file, "[InUse]\r\nk=1\r\n");

    TRestoreArchive restore(archive);
    Answers answers;
    const TRestoreReport r = restore.Run(answers);
    EXPECT_EQ(r.Result, TRestoreResult::WithErrors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto failure = std::find_if(r.Failures.begin(), r.Failures.end(),
                                          [&](const TItemFailure& f) { return f.Name == c.file; });
        if (c.refused) {
            EXPECT_EQ(Get(c.file), "[InUse]\r\nk=1\r\n");
            ASSERT_NE(failure, r.Failures.end());
            EXPECT_NE(failure->Reason.find(c.refused), std::string::npos) << failure->Reason;
            EXPECT_NE(ItemFailureText(*failure).find(c.file), std::string::npos);
        } else {
            EXPECT_EQ(Get(c.file), c.backedUp);
            EXPECT_EQ(failure, r.Failures.end());
        }
    }
}

}  // namespace
}  // namespace kv::test
