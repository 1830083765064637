// The station's texts beyond its forms' designed ones, in the language chosen:
// the titles the window manager shows, the help window, the shutdown window,
// the backup's and the restore's own words, and how the restore dialog opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeView>

#include <filesystem>
#include <string>
#include <vector>

#include "app/korvane.h"
#include "app/transferwnd.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "operator/fpdfhelp.h"
#include "operator/joblist/joblists2.h"
#include "operator/modules/fbackup.h"
#include "operator/modules/frestore.h"
#include "tests/app/stationfixture.h"
#include "tests/operator/formsfixture.h"
#include "tests/operator/linkfixture.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class StationTexts : public StationEnv {
protected:
    void TearDown() override {
        ChangeLanguage("Deutsch");
        StationEnv::TearDown();
    }
    // The restore dialog's list of the folder's files (the tree shows no header).
    static QTreeView* FileList(TFormRestore& dlg) {
        for (QTreeView* v : dlg.findChildren<QTreeView*>())
            if (!v->isHeaderHidden()) return v;
        return nullptr;
    }
};

// A window's title stands alone: the application's title is not added to
// every title, where the window manager would cut a small dialog's own.
TEST_F(StationTexts, TheApplicationsTitleIsNotAddedToEveryWindowsTitle) {
    const QString name = QCoreApplication::applicationName();
    SetApplicationTitle();
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(),
              QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "Korvane");
    QCoreApplication::setApplicationName(name);
}

// The help window made in German follows a later change of language.
TEST_F(StationTexts, TheHelpWindowsTitleFollowsTheLanguage) {
    ShowStation();
    TFrmPdfHelp* help = FrmPdfHelp(true);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowTitle().toStdString(), "Hilfe");
    ChooseLanguageInOptions(list, "Fran\xC3\xA7" "ais");
    EXPECT_EQ(help->windowTitle().toStdString(), "Aide");
    FreePdfHelp();
}

TEST_F(StationTexts, TheShutdownWindowSpeaksTheLanguage) {
    ShowStation();
    ChangeLanguage("Italiano");
    TTransferWindow window;
    const int32_t saved = WaitMSecEnd;
    WaitMSecEnd = 100;
    ShowShutdown();
    WaitMSecEnd = saved;
    EXPECT_EQ(window.windowTitle().toStdString(), "Chiusura");
    EXPECT_EQ(window.LbFileName()->text().toStdString(), "Korvane si sta chiudendo...");
}

// The backup's result is told in the language, German included.
TEST_F(StationTexts, TheBackupsResultSpeaksTheLanguage) {
    ShowStation();
    using TCase = std::pair<const char*, const char*>;
    for (const auto& [language, result] :
         {TCase{"Deutsch", "Datensicherung erfolgreich"}, TCase{"English", "Backup successful"}}) {
        SCOPED_TRACE(language);
        ChangeLanguage(language);
        TFormBackup form(list);
        std::vector<std::string> shown;
        form.ShowText = [&](const std::string& t) { shown.push_back(t); };
        form.ShowFault = form.ShowText;
        form.AskYesNo = [](const std::string&) { return true; };
        form.show();
        form.StartBackup();
        EXPECT_EQ(shown, std::vector<std::string>{result});
        EXPECT_EQ(form.ProgressText(), result);
    }
}

// The restore dialog opens at the backup folder, made when the demo has none.
TEST_F(StationTexts, TheRestoreDialogOpensAtTheBackupFolder) {
    ShowStation();
    ASSERT_FALSE(fs::exists(BackupDir));
    TFormRestore dlg(list);
    dlg.show();
    EXPECT_TRUE(fs::is_directory(BackupDir));
    EXPECT_EQ(dlg.CurrentFolder(), ResolvePath(BackupDir));
    // in sight once the tree has read and sorted its folders
    QTreeView* tree = nullptr;
    for (QTreeView* v : dlg.findChildren<QTreeView*>())
        if (v->isHeaderHidden()) tree = v;
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(PumpUntil(
        [tree] { return tree->viewport()->rect().contains(tree->visualRect(tree->currentIndex()).center()); }));
}

// Deep among other folders, as an installation lies in the file system, the
// restore dialog opens in the backup folder: its tree is rooted there, the
// folders above and beside it out of it, and its archives are listed.
TEST_F(StationTexts, TheRestoreDialogOpensInTheBackupFolderAmongManyOthers) {
    const std::string deep = root + "/a/b";
    for (int n = 0; n < 40; ++n) {
        fs::create_directories(deep + "/A" + std::to_string(100 + n));
        fs::create_directories(deep + "/Z" + std::to_string(100 + n));
    }
    fs::create_directories(deep + "/Backup");
    WriteFileAtomic(deep + "/Backup/CONFIG202503031407.ZIP", "PK");
    ShowStation();
    BackupDir = deep + "/Backup";
    TFormRestore dlg(list);
    dlg.resize(760, 480);
    dlg.show();
    EXPECT_EQ(dlg.CurrentFolder(), ResolvePath(BackupDir));
    QTreeView* tree = nullptr;
    QTreeView* files = nullptr;
    for (QTreeView* v : dlg.findChildren<QTreeView*>()) (v->isHeaderHidden() ? tree : files) = v;
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(files, nullptr);
    // once the tree has read its folders, the backup folder is its first row in sight, and its only top one
    const bool first = PumpUntil([tree] {
        const QModelIndex top = tree->indexAt(QPoint(tree->viewport()->width() / 2, 2));
        return top.isValid() && top == tree->currentIndex() && tree->model()->rowCount(top.parent()) == 1;
    });
    EXPECT_TRUE(first) << SaveScreenshot(&dlg, "restore_deep");
    EXPECT_TRUE(PumpUntil([files] { return files->model()->rowCount(files->rootIndex()) == 1; }));
    SaveScreenshot(&dlg, "restore_deep");
}

// The restore dialog's list shows the archive's date whole.
TEST_F(StationTexts, TheRestoreDialogsDateColumnIsNotCut) {
    fs::create_directories(root + "/Backup");
    WriteFileAtomic(root + "/Backup/CONFIG202503031407.ZIP", "PK");
    ShowStation();
    TFormRestore dlg(list);
    dlg.show();
    QTreeView* files = FileList(dlg);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(PumpUntil([files] { return files->model()->rowCount(files->rootIndex()) == 1; }));
    // the width the date's text needs (the view's own measure, as its base class offers it)
    const QAbstractItemView* view = files;
    const int date = 3;
    ASSERT_TRUE(PumpUntil([view, date] { return view->sizeHintForColumn(date) > 0; }));
    auto whole = [files, view, date] { return files->header()->sectionSize(date) >= view->sizeHintForColumn(date); };
    EXPECT_TRUE(PumpUntil(whole)) << files->header()->sectionSize(date) << " < " << view->sizeHintForColumn(date);
}

// The restore dialog's list gives an archive's type and date in no other
// language than the station's: the extension, and the date in its notation.
TEST_F(StationTexts, TheRestoreDialogsListSpeaksTheLanguage) {
    fs::create_directories(root + "/Backup");
    const std::string archive = root + "/Backup/CONFIG.ZIP";
    WriteFileAtomic(archive, "PK");
    ShowStation();
    ChangeLanguage("Fran\xC3\xA7" "ais");
    TFormRestore dlg(list);
    dlg.show();
    QTreeView* files = FileList(dlg);
    ASSERT_NE(files, nullptr);
    ASSERT_TRUE(PumpUntil([files] { return files->model()->rowCount(files->rootIndex()) == 1; }));
    const QModelIndex row = files->model()->index(0, 0, files->rootIndex());
    auto cell = [&](int column) {
        return files->model()->index(row.row(), column, row.parent()).data().toString().toStdString();
    };
    EXPECT_EQ(cell(1), "2 octets");
    EXPECT_EQ(cell(2), "ZIP");
    const QDateTime modified = QFileInfo(QString::fromStdString(archive)).lastModified();
    EXPECT_EQ(cell(3), QLocale(QLocale::French).toString(modified, QLocale::ShortFormat).toStdString());
}

// A restore refused for the access level says how to log in.
TEST_F(StationTexts, TheRestoreRefusalSaysHowToLogIn) {
    fs::create_directories(root + "/Backup");
    WriteFileAtomic(root + "/Backup/CONFIG.ZIP", "PK");
    ShowStation();
    using TCase = std::pair<const char*, const char*>;
    for (const auto& [language, words] :
         {TCase{"Deutsch", "Schl\xC3\xBCsselknopf"}, TCase{"English", "key button"}}) {
        SCOPED_TRACE(language);
        ChangeLanguage(language);
        TFormRestore dlg(list);
        std::vector<std::string> shown;
        dlg.ShowText = [&](const std::string& t) { shown.push_back(t); };
        dlg.ShowFault = dlg.ShowText;
        dlg.show();
        // the list reads the folder in the background: the file is picked once it is there
        ASSERT_TRUE(PumpUntil([&] {
            dlg.SelectFile(root + "/Backup/CONFIG.ZIP");
            return dlg.StartEnabled();
        }));
        dlg.StartRestore();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(words), std::string::npos) << shown[0];
    }
}

}  // namespace
}  // namespace kv::test
