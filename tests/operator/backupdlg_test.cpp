// The backup and restore dialogs: the name field and its options, a backup
// and a restore run through the buttons' code with scripted answers, and the
// windows drawn offscreen (saved as PNG when KV_PNG_DIR names a folder).
#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include "foundation/filewords.h"
#include "foundation/global.h"
#include "foundation/kv_common.h"
#include "operator/modules/backupzip.h"
#include "operator/modules/fbackup.h"
#include "operator/modules/frestore.h"
#include "tests/operator/backupfixture.h"
#include "tests/operator/formsfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

struct Done {
    void operator()(TObject* s, const std::string& f) {
        sender = s;
        files.push_back(f);
    }
    TObject* sender = nullptr;
    std::vector<std::string> files;
};

// What a backup run showed and asked, the answer it gets, and what it reported done.
struct Answers {
    explicit Answers(TFormBackup& form) {
        form.ShowText = [this](const std::string& t) { shown.push_back(t); };
        form.ShowFault = [this](const std::string& t) {
            shown.push_back(t);
            faults.push_back(t);
        };
        form.AskYesNo = [this](const std::string& t) {
            asked.push_back(t);
            return answer;
        };
        form.OnDone = std::ref(done);
    }
    std::vector<std::string> shown, asked;
    bool answer = false;
    Done done;
    std::vector<std::string> faults;  // shown as errors
};

using BackupDialog = Installation;

TEST_F(BackupDialog, NameOptionsFollowTheRules) {
    TFormBackup form;
    EXPECT_EQ(form.Source(), bsConfig);
    EXPECT_EQ(form.FileName(), "CONFIG");
    EXPECT_EQ(form.Target(), 1);
    form.SetSource(bsUserData);
    EXPECT_EQ(form.FileName(), "USERDATA");
    EXPECT_TRUE(form.AddDateEnabled());
    EXPECT_FALSE(form.AddTimeEnabled()) << "only with the date";
    form.SetAddDate(true);
    EXPECT_TRUE(form.AddTimeEnabled());
    form.SetAddTime(true);
    form.SetMoment(QDateTime(QDate(2025, 3, 3), QTime(14, 7, 59)));
    EXPECT_EQ(form.ArchiveName(), base + "/Backup/USERDATA202503031407.ZIP");
    form.SetAddDate(false);
    EXPECT_FALSE(form.AddTime()) << "unchecked with the date";
    EXPECT_FALSE(form.AddTimeEnabled());
    form.SetFileName("");
    EXPECT_FALSE(form.AddDateEnabled());
    form.SetFileName("CONFIG.OLD");
    form.SetTargetFolder(outer + "/stick");
    EXPECT_EQ(form.Target(), 2);
    EXPECT_EQ(form.ArchiveName(), outer + "/stick/CONFIG.ZIP");
    form.SetTarget(1);
    EXPECT_EQ(form.ArchiveName(), base + "/Backup/CONFIG.ZIP");
}

TEST_F(BackupDialog, RunAsksBeforeReplacingAndReports) {
    TFormBackup form;
    Answers a(form);
    auto& [shown, asked, answer, done, faults] = a;
    form.SetSource(bsUserData);
    form.show();
    form.SetAddDate(true);
    form.SetAddTime(true);
    form.SetMoment(QDateTime(QDate(2025, 3, 3), QTime(14, 7)));
    const std::string archive = base + "/Backup/USERDATA202503031407.ZIP";
    form.StartBackup();
    EXPECT_EQ(shown, std::vector<std::string>{"Backup Successful"});
    EXPECT_TRUE(faults.empty()) << "a backup made is no error";
    EXPECT_EQ(done.files, std::vector<std::string>{archive});
    EXPECT_EQ(done.sender, static_cast<TObject*>(&form));
    EXPECT_EQ(form.ProgressText(), "Backup Successful");
    EXPECT_EQ(form.ProgressValue(), 100);
    SaveGrab(form, "backup_dialog.png");
    const std::string first = ReadFile(archive);

    // the archive exists: No keeps it
    Put("ldf/P1.LDF", "changed");
    form.StartBackup();
    EXPECT_EQ(asked, std::vector<std::string>{ReplaceQuestionText(archive, archive)});
    EXPECT_EQ(ReadFile(archive), first);
    EXPECT_EQ(done.files.size(), 1u);
    answer = true;
    form.StartBackup();
    EXPECT_NE(ReadFile(archive), first);
    EXPECT_EQ(done.files.size(), 2u);

    // a target below a file cannot be made
    shown.clear();
    form.SetTargetFolder(base + "/ldf/P1.LDF/sub");
    form.StartBackup();
    EXPECT_EQ(shown, std::vector<std::string>{"path_" + base + "/ldf/P1.LDF/sub_not_found"});
    EXPECT_EQ(faults, shown) << "a folder that cannot be made is an error";

    // a file that goes away once the run has started is named, and the run says so
    shown.clear();
    faults.clear();
    form.SetTarget(1);
    answer = true;
    const QString vanishing = QString::fromStdString(base + "/ldf/one.LDF");
    QTimer::singleShot(0, [vanishing] { QFile::remove(vanishing); });
    form.StartBackup();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "error_encountered\r\nldf/one.LDF\r\n#2 No such file or directory");
    EXPECT_EQ(shown[1].rfind("Backup Error", 0), 0u) << shown[1];
    EXPECT_EQ(faults, shown) << "the file that failed and the run's end are errors";
    EXPECT_EQ(form.ProgressText(), "Backup Error");
    EXPECT_EQ(done.files.size(), 2u) << "no OnDone after an error";
    EXPECT_NE(ReadFile(archive), first);
    EXPECT_FALSE(ReadFile(archive).empty()) << "the last good archive stays";
}

// An archive there under a name that differs only in case is the same archive:
// the question names it, No leaves it, Yes replaces it and no second one comes.
TEST_F(BackupDialog, AnArchiveSpelledOtherwiseIsAskedForAndReplaced) {
    TFormBackup form;
    Answers a(form);
    auto& [shown, asked, answer, done, faults] = a;
    Put("Backup/Config.zip", "older archive");
    const std::string existing = base + "/Backup/Config.zip";
    ASSERT_EQ(form.ArchiveName(), base + "/Backup/CONFIG.ZIP");

    form.StartBackup();
    // named as the archive of another spelling
    EXPECT_EQ(asked, std::vector<std::string>{ReplaceQuestionText(base + "/Backup/CONFIG.ZIP", existing)});
    EXPECT_NE(asked[0].find("CONFIG.ZIP"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("Config.zip"), std::string::npos) << asked[0];
    EXPECT_EQ(Get("Backup/Config.zip"), "older archive");
    EXPECT_TRUE(done.files.empty());
    answer = true;
    form.StartBackup();
    EXPECT_EQ(shown, std::vector<std::string>{"Backup Successful"});
    EXPECT_EQ(done.files, std::vector<std::string>{existing});
    EXPECT_NE(Get("Backup/Config.zip"), "older archive");
    EXPECT_EQ(Tree(base + "/Backup"), (std::vector<std::string>{"Config.zip", "OLD.ZIP", "keep.txt"}));
}

// A target folder typed in another spelling of its name is the folder there:
// the archive goes into it, and no second folder is made beside it.
TEST_F(BackupDialog, ATargetFolderTypedInAnotherSpellingIsTheOneThere) {
    TFormBackup form;
    Answers a(form);
    for (const char* typed : {"backup", "BACKUP", "bAcKuP"}) {
        SCOPED_TRACE(typed);
        a.shown.clear();
        a.done.files.clear();
        form.SetTargetFolder(base + "/" + typed);
        form.StartBackup();
        EXPECT_EQ(a.shown, std::vector<std::string>{"Backup Successful"});
        EXPECT_EQ(a.done.files, std::vector<std::string>{base + "/Backup/CONFIG.ZIP"});
        EXPECT_FALSE(QDir(QString::fromStdString(base + "/" + typed)).exists());
        a.answer = true;  // the next run replaces that archive
    }
}

TEST_F(BackupDialog, HooksShowTheDialogs) {
    RegisterBackupDialog();
    RegisterRestoreDialog();
    EXPECT_TRUE(ShowBackupHook);
    EXPECT_TRUE(ShowRestoreHook);
    UnregisterBackupDialog();
    UnregisterRestoreDialog();
    EXPECT_FALSE(ShowBackupHook);
    EXPECT_FALSE(ShowRestoreHook);
    EXPECT_EQ(FormBackup(false), nullptr);
}

// Opened from a window (the job list's menu, the editor's), the backup and
// the restore dialog are dialogs of that window: the window manager keeps them
// above it, and a click on the window does not bury them.
TEST_F(BackupDialog, OpenedFromAWindowTheyStayAboveIt) {
    RegisterBackupDialog();
    RegisterRestoreDialog();
    for (const char* which : {"backup", "restore"}) {
        SCOPED_TRACE(which);
        QWidget owner;
        owner.resize(400, 300);
        owner.show();
        QApplication::setActiveWindow(&owner);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner, kPatienceMs));
        bool seen = false;
        WhenModal<QDialog>([&](QDialog* dlg) {
            seen = true;
            EXPECT_EQ(dlg->parentWidget(), &owner);
            EXPECT_TRUE(dlg->isWindow());
            ASSERT_NE(dlg->windowHandle(), nullptr);
            EXPECT_EQ(dlg->windowHandle()->transientParent(), owner.windowHandle());
            dlg->reject();
        });
        const TShowBackupProc show = std::string(which) == "backup" ? ShowBackupHook : ShowRestoreHook;
        show([](TObject*, const std::string&) {}, nullptr);
        EXPECT_TRUE(seen);
    }
    // the dialogs went with their window; they come again
    EXPECT_EQ(FormBackup(false), nullptr);
    UnregisterBackupDialog();
    UnregisterRestoreDialog();
}

using RestoreDialog = Installation;

TEST_F(RestoreDialog, PickAnArchiveAndRestoreIt) {
    const std::string archive = base + "/Backup/USERDATA.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsUserData).Files, events).Result,
              TBackupResult::Successful);
    Put("ldf/P1.LDF", "changed since");

    TFormRestore form;
    std::vector<std::string> shown, asked;
    std::vector<std::string> planned;
    form.ShowText = [&](const std::string& t) { shown.push_back(t); };
    form.ShowFault = form.ShowText;
    form.Ask = [&](const std::string& t) {
        asked.push_back(t);
        return TAnswer::Yes;
    };
    form.ConfirmPlan = [&](const auto& replaced, const auto&) {
        for (auto* e : replaced) planned.push_back(e->Relative);
        return TAnswer::Yes;
    };
    Done done;
    form.OnDone = std::ref(done);
    form.show();
    EXPECT_EQ(form.CurrentFolder(), base + "/Backup");
    EXPECT_FALSE(form.StartEnabled()) << "no file chosen";
    form.SelectFile(archive);
    EXPECT_EQ(form.CurrentFile(), archive);
    EXPECT_TRUE(form.StartEnabled());
    EXPECT_EQ(form.StatusText(), archive);
    // the lists fill in the background
    PumpUntil([&] {
        for (const QTreeView* view : form.findChildren<QTreeView*>())
            if (view->model()->rowCount(view->rootIndex()) == 0) return false;
        return true;
    });
    SaveGrab(form, "restore_dialog.png");

    form.StartRestore();
    EXPECT_EQ(planned.size(), 9u) << "every file of the archive exists";
    EXPECT_EQ(asked.size(), 9u);
    EXPECT_EQ(asked[4], "overwrite " + base + "/ldf/P1.LDF");
    EXPECT_EQ(Get("ldf/P1.LDF"), "panel one");
    EXPECT_EQ(shown, std::vector<std::string>{"Restore Successful"});
    EXPECT_EQ(done.files, std::vector<std::string>{archive});
    EXPECT_TRUE(form.Restored());
    EXPECT_EQ(form.ProgressText(), "Restore Successful");
    EXPECT_EQ(form.ProgressValue(), 100);
    SaveGrab(form, "restore_dialog_done.png");
}

class LockedControl : public TDummyDdeManager {
public:
    int32_t GetAccessLevel() override { return 4; }
};

TEST_F(RestoreDialog, WithoutTheAccessLevelNothingHappens) {
    const std::string archive = base + "/Backup/USERDATA.ZIP";
    ScriptedEvents events;
    ASSERT_EQ(WriteBackupArchive(archive, CollectBackupFiles(bsUserData).Files, events).Result,
              TBackupResult::Successful);
    auto saved = SetDdeManager(std::make_shared<LockedControl>());
    TFormRestore form;
    std::vector<std::string> shown;
    form.ShowText = [&](const std::string& t) { shown.push_back(t); };
    form.ShowFault = form.ShowText;
    bool planned = false;
    form.ConfirmPlan = [&](const auto&, const auto&) {
        planned = true;
        return TAnswer::All;
    };
    Done done;
    form.OnDone = std::ref(done);
    form.show();
    form.SelectFile(archive);
    form.StartRestore();
    SetDdeManager(saved);
    EXPECT_EQ(shown, std::vector<std::string>{"restore_needs_level_2"});
    EXPECT_FALSE(planned);
    EXPECT_TRUE(done.files.empty());
    EXPECT_FALSE(form.Restored());
}

TEST_F(RestoreDialog, AnUnreadableArchiveIsReported) {
    Put("Backup/BROKEN.ZIP", "not a zip archive");
    TFormRestore form;
    std::vector<std::string> shown, faults;
    form.ShowText = [&](const std::string& t) { shown.push_back(t); };
    form.ShowFault = [&](const std::string& t) {
        shown.push_back(t);
        faults.push_back(t);
    };
    form.show();
    form.SelectFile(base + "/Backup/BROKEN.ZIP");
    form.StartRestore();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Restore Error\r\n", 0), 0u) << shown[0];
    EXPECT_EQ(faults, shown) << "an archive that cannot be read is an error";
    EXPECT_FALSE(form.Restored());
}

}  // namespace
}  // namespace kv::test

namespace kv::test {
namespace {

// The restore dialog's folder tree is rooted at the backup folder: its one
// top node is that folder; nothing of the file system above it or beside it
// is offered.
TEST_F(RestoreDialog, TheFolderTreeIsRootedAtTheBackupFolder) {
    Put("beside/OTHER.ZIP", "not a backup");
    TFormRestore form;
    form.show();
    QTreeView* tree = nullptr;
    for (QTreeView* view : form.findChildren<QTreeView*>())
        if (view->isHeaderHidden()) tree = view;
    ASSERT_NE(tree, nullptr);
    const QAbstractItemModel* folders = tree->model();
    // the folders load in the background
    ASSERT_TRUE(PumpUntil([&] { return folders->rowCount(tree->rootIndex()) > 0; }));
    const QModelIndex top = folders->index(0, 0, tree->rootIndex());
    EXPECT_EQ(folders->rowCount(tree->rootIndex()), 1);
    EXPECT_EQ(top.data(QFileSystemModel::FilePathRole).toString().toStdString(), base + "/Backup");
    EXPECT_EQ(form.CurrentFolder(), base + "/Backup");
    SaveGrab(form, "restore_tree.png");
}

}  // namespace
}  // namespace kv::test
