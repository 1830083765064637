// The restore dialog ("Datenrücksicherung"): a folder tree and its file list
// to pick the archive, and the restore with its questions and progress.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>

#include "foundation/classes.h"
#include "operator/modules/backuphooks.h"
#include "operator/modules/restorezip.h"

class QAbstractProxyModel;
class QFileSystemModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace kv {

class TTranslator;
class TBackupFolderTree;

class TFormRestore : public QDialog, public TObject {
public:
    explicit TFormRestore(QWidget* parent = nullptr);
    ~TFormRestore() override;

    // The tree opens the folder; the list shows its files.
    void OpenFolder(const std::string& folder);
    // Makes the file the list's current item (its folder opened first).
    void SelectFile(const std::string& path);
    std::string CurrentFolder() const;
    std::string CurrentFile() const;  // empty unless the current item is an existing file
    bool StartEnabled() const;
    std::string StatusText() const;
    std::string ProgressText() const;
    int ProgressValue() const;
    bool Restored() const { return restored_; }
    bool Running() const { return running_; }

    // "Starten": restores the current file.
    void StartRestore();
    void Abort() { abort_ = true; }

    TBackupDoneEvent OnDone;
    // The message boxes; tests put their own answers here.
    std::function<void(const std::string&)> ShowText;
    std::function<void(const std::string&)> ShowFault;  // what failed, as an error
    std::function<TAnswer(const std::string&)> Ask;  // Yes, No, Cancel, All
    std::function<TAnswer(const std::vector<const TRestoreEntry*>& replaced,
                          const std::vector<const TRestoreEntry*>& refused)>
        ConfirmPlan;

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void CurrentChanged();
    // The tree shows the backup folder as its one top node.
    void ShowBackupFolder();
    TAnswer AskPlan(const std::vector<const TRestoreEntry*>& replaced, const std::vector<const TRestoreEntry*>& refused);

    QFileSystemModel* folders_;
    TBackupFolderTree* treeModel_;  // the backup folder and the folders below it
    QFileSystemModel* filesModel_;
    QAbstractProxyModel* shown_;  // the files in the station's language
    QTreeView* tree_;
    QTreeView* list_;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* label_;
    QPushButton* floppy_;
    QPushButton* backupFolder_;
    QPushButton* start_;
    QPushButton* close_;
    bool restored_ = false;
    bool running_ = false;
    bool abort_ = false;
    std::unique_ptr<TTranslator> translator_;
};

TFormRestore* FormRestore(bool create);
void ShowRestore(const TBackupDoneEvent& onDone, TObject* store);
// Start-up installs ShowRestore in ShowRestoreHook; the end clears it and frees the dialog.
void RegisterRestoreDialog();
void UnregisterRestoreDialog();

}  // namespace kv
