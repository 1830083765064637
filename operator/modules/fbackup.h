// The backup dialog ("Datensicherung"): what to save, where to, the archive's
// name with date and time, and the run with its progress and abort.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QDateTime>
#include <QDialog>

#include "foundation/classes.h"
#include "operator/modules/backuphooks.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace kv {

class TTranslator;

class TFormBackup : public QDialog, public TObject {
public:
    explicit TFormBackup(QWidget* parent = nullptr);
    ~TFormBackup() override;

    // The radio groups: what (0 configuration, 1 user data, 2 complete) and
    // where (0 floppy, not on this system; 1 the backup folder; 2 EdTarget).
    void SetSource(int set);
    int Source() const;
    void SetTarget(int target);
    int Target() const;
    void SetTargetFolder(const std::string& folder);  // selects target 2, as typing does
    void SetFileName(const std::string& name);
    std::string FileName() const;
    void SetAddDate(bool on);
    void SetAddTime(bool on);
    bool AddDateEnabled() const;
    bool AddTimeEnabled() const;
    bool AddTime() const;
    // The moment the name's date comes from; taken on show and when an option changes.
    void SetMoment(const QDateTime& moment);

    std::string ArchiveName() const;
    std::string ProgressText() const;
    int ProgressValue() const;
    bool Running() const { return running_; }

    // "Starte Backup": builds the archive; asks before replacing one.
    void StartBackup();
    // "Abbrechen" while running.
    void Abort() { abort_ = true; }

    TBackupDoneEvent OnDone;
    // The message boxes; tests put their own answers here.
    std::function<void(const std::string&)> ShowText;
    std::function<void(const std::string&)> ShowFault;  // what failed, as an error
    std::function<bool(const std::string&)> AskYesNo;

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;

private:
    void UpdateName();
    void TakeMoment();

    QButtonGroup* source_;
    QButtonGroup* target_;
    QRadioButton* floppy_;
    QLineEdit* edTarget_;
    QToolButton* browse_;
    QLineEdit* edFileName_;
    QCheckBox* addDate_;
    QCheckBox* addTime_;
    QGroupBox* nameBox_;
    QLabel* archive_;
    QProgressBar* bar_;
    QLabel* label_;
    QPushButton* start_;
    QPushButton* abortButton_;
    QPushButton* close_;
    QDateTime moment_;
    bool running_ = false;
    bool abort_ = false;
    std::unique_ptr<TTranslator> translator_;
};

// The one dialog, made on first use and kept.
TFormBackup* FormBackup(bool create);
// Shows it modally with OnDone set for this call.
void ShowBackup(const TBackupDoneEvent& onDone, TObject* store);
// Start-up installs ShowBackup in ShowBackupHook; the end clears it and frees the dialog.
void RegisterBackupDialog();
void UnregisterBackupDialog();

}  // namespace kv
