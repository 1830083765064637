/*
 * Lets the operator choose a set of files and a destination, shows the archive path that results,
 * and writes the archive. The controls themselves hold the settings: changes that touch the path
 * end in UpdateName, which shows what ArchiveName builds from them and from the stored moment_.
 * StartBackup takes that same path, settles folder and replacement questions first, then collects
 * and writes the files inside one call. Meanwhile running_ turns closing into a stop request, and
 * abort_ is the flag handed to the progress object. One kept instance serves the program and is
 * reached through ShowBackupHook between registering and unregistering.
 */
#include "operator/modules/fbackup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "formkit/filedlg.h"
#include "formkit/multlang.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/filewords.h"
#include "foundation/sysutils.h"
#include "operator/modules/archivedlg.h"
#include "operator/modules/backupsets.h"
#include "operator/modules/backupzip.h"
#include "foundation/writeplace.h"

namespace kv {

namespace {
constexpr const char* kFloppy = "A:\\";
}

TFormBackup::TFormBackup(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Datensicherung");
    // StartBackup talks to the operator through these three callbacks alone, so replacing them
    // after construction lets a run go without any box.
    ShowText = [this](const std::string& t) { ShowArchiveMessage(this, t); };
    ShowFault = [this](const std::string& t) { ShowArchiveFault(this, t); };
    AskYesNo = [this](const std::string& t) { return AskArchiveYesNo(this, t); };

    auto* what = new QGroupBox(" was sichern? ");
    auto* whatLayout = new QVBoxLayout(what);
    source_ = new QButtonGroup(this);
    // The button ids are the set numbers themselves, so Source() can return checkedId() without a
    // table. SetSource checks its argument against the same two bounds.
    for (int set = bsConfig; set <= bsComplete; ++set) {
        auto* b = new QRadioButton(QString::fromStdString(BackupSetCaption(set)));
        source_->addButton(b, set);
        whatLayout->addWidget(b);
    }
    whatLayout->addStretch();

    auto* where = new QGroupBox(" wohin sichern? ");
    auto* whereLayout = new QGridLayout(where);
    target_ = new QButtonGroup(this);
    floppy_ = new QRadioButton("Diskette");
    floppy_->setVisible(false);  // no floppy drive on this system
    auto* backupDir = new QRadioButton("Backup-Verzeichnis");
    // No caption: the edit field beside it in the same grid row shows what this choice means.
    auto* other = new QRadioButton;
    // ArchiveName switches on these ids. The hidden button keeps id 0, so the two visible choices
    // stay 1 and 2.
    target_->addButton(floppy_, 0);
    target_->addButton(backupDir, 1);
    target_->addButton(other, 2);
    edTarget_ = new QLineEdit;
    browse_ = new QToolButton;
    browse_->setText("...");
    whereLayout->addWidget(floppy_, 0, 0, 1, 3);
    whereLayout->addWidget(backupDir, 1, 0, 1, 3);
    whereLayout->addWidget(other, 2, 0);
    whereLayout->addWidget(edTarget_, 2, 1);
    whereLayout->addWidget(browse_, 2, 2);
    whereLayout->setColumnStretch(1, 1);
    whereLayout->setRowStretch(3, 1);

    edFileName_ = new QLineEdit;
    addDate_ = new QCheckBox("mit Datum");
    addTime_ = new QCheckBox("mit Uhrzeit");
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Dateiname:"));
    nameRow->addWidget(edFileName_, 1);
    nameRow->addWidget(addDate_);
    nameRow->addWidget(addTime_);

    nameBox_ = new QGroupBox(" Dateiname ");
    archive_ = new QLabel;
    archive_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(nameBox_))->addWidget(archive_);

    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setValue(0);
    label_ = new QLabel;
    start_ = new QPushButton("Starte Backup");
    abortButton_ = new QPushButton("Abbrechen");
    abortButton_->setEnabled(false);
    close_ = new QPushButton("Schließen");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(abortButton_);
    buttons->addWidget(close_);

    auto* groups = new QHBoxLayout;
    groups->addWidget(what);
    groups->addWidget(where, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(nameRow);
    layout->addWidget(nameBox_);
    layout->addWidget(bar_);
    layout->addWidget(label_);
    layout->addLayout(buttons);

    // The start values go in before the signals are connected. Otherwise the name field would
    // trigger UpdateName while moment_ is still unset.
    edTarget_->setText(QString::fromStdString(BackupDir));
    target_->button(1)->setChecked(true);
    source_->button(bsConfig)->setChecked(true);
    edFileName_->setText(QString::fromStdString(BackupDefaultName(bsConfig)));

    // idClicked comes from clicks, not from setChecked, so SetSource can check the button without
    // calling itself again.
    QObject::connect(source_, &QButtonGroup::idClicked, this, [this](int set) { SetSource(set); });
    QObject::connect(target_, &QButtonGroup::idClicked, this, [this](int) { UpdateName(); });
    // textEdited reports typing but not setText. That is why filling in BackupDir above leaves
    // target 1 selected, and why SetTargetFolder has to select target 2 itself.
    QObject::connect(edTarget_, &QLineEdit::textEdited, this, [this](const QString&) {
        target_->button(2)->setChecked(true);
        UpdateName();
    });
    QObject::connect(browse_, &QToolButton::clicked, this, [this] {
        const QString d = AskFolderName(this, edTarget_->text());
        // An empty answer means the choice was cancelled; folder and target stay as they were.
        if (!d.isEmpty()) SetTargetFolder(d.toStdString());
    });
    // textChanged also fires for setText, so SetSource and SetFileName need no UpdateName of their
    // own.
    QObject::connect(edFileName_, &QLineEdit::textChanged, this, [this](const QString&) { UpdateName(); });
    QObject::connect(addDate_, &QCheckBox::toggled, this, [this](bool) {
        TakeMoment();
        UpdateName();
    });
    QObject::connect(addTime_, &QCheckBox::toggled, this, [this](bool) {
        TakeMoment();
        UpdateName();
    });
    QObject::connect(start_, &QPushButton::clicked, this, [this] { StartBackup(); });
    QObject::connect(abortButton_, &QPushButton::clicked, this, [this] { Abort(); });
    QObject::connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    // The moment has to be there before the first name is built from it.
    TakeMoment();
    UpdateName();
    resize(640, 380);
    // the archive's name and the progress are shown as they come
    archive_->setProperty("kvNoTranslate", true);
    label_->setProperty("kvNoTranslate", true);
    // Made last, when the widgets exist and the two labels carry their marks.
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
}

// Defined here because the header only declares TTranslator, and unique_ptr needs the full type to
// delete it.
TFormBackup::~TFormBackup() = default;

// Puts the set's default name into the field, so a name typed before is lost. The check comes
// first because button() returns null for an unknown id.
void TFormBackup::SetSource(int set) {
    RangeCheck(set, bsConfig, bsComplete);
    source_->button(set)->setChecked(true);
    edFileName_->setText(QString::fromStdString(BackupDefaultName(set)));
}

int TFormBackup::Source() const { return source_->checkedId(); }

// Target 0 is refused here as well. setChecked emits no idClicked, hence the explicit UpdateName.
void TFormBackup::SetTarget(int target) {
    RangeCheck(target, 1, 2);
    target_->button(target)->setChecked(true);
    UpdateName();
}

int TFormBackup::Target() const { return target_->checkedId(); }

void TFormBackup::SetTargetFolder(const std::string& folder) {
    edTarget_->setText(QString::fromStdString(folder));
    target_->button(2)->setChecked(true);
    UpdateName();
}

void TFormBackup::SetFileName(const std::string& name) { edFileName_->setText(QString::fromStdString(name)); }
std::string TFormBackup::FileName() const { return edFileName_->text().toStdString(); }
void TFormBackup::SetAddDate(bool on) { addDate_->setChecked(on); }
void TFormBackup::SetAddTime(bool on) { addTime_->setChecked(on); }
bool TFormBackup::AddDateEnabled() const { return addDate_->isEnabled(); }
bool TFormBackup::AddTimeEnabled() const { return addTime_->isEnabled(); }
bool TFormBackup::AddTime() const { return addTime_->isChecked(); }

// Holds until the next TakeMoment, which a toggled date or time box or a new show brings. To fix a
// moment, set the boxes first and call this afterwards.
void TFormBackup::SetMoment(const QDateTime& moment) {
    moment_ = moment;
    UpdateName();
}

void TFormBackup::TakeMoment() { moment_ = QDateTime::currentDateTime(); }

// Built anew from the controls on each call. The time comes from moment_ and not from the clock,
// so the name shown and the name written agree even if the operator waits before starting.
std::string TFormBackup::ArchiveName() const {
    std::string folder;
    switch (Target()) {
    case 0: folder = kFloppy; break;
    case 1: folder = BackupDir; break;
    default: folder = edTarget_->text().toStdString();
    }
    return BackupArchiveName(folder, FileName(), addDate_->isChecked(), addTime_->isChecked(), moment_);
}

std::string TFormBackup::ProgressText() const { return label_->text().toStdString(); }
int TFormBackup::ProgressValue() const { return bar_->value(); }

// Time depends on date, and date on a name. Emptying the name disables both boxes but keeps their
// ticks, so they count again once a name is typed.
void TFormBackup::UpdateName() {
    addDate_->setEnabled(!edFileName_->text().isEmpty());
    // Unticking the date with the time ticked fires the time box's toggled signal, which enters
    // UpdateName a second time. That inner call finds the time already off and ends, so the
    // nesting stops there.
    if (!addDate_->isChecked()) addTime_->setChecked(false);
    addTime_->setEnabled(addDate_->isEnabled() && addDate_->isChecked());
    archive_->setText(QString::fromStdString(ArchiveName()));
}

void TFormBackup::showEvent(QShowEvent* e) {
    // The dialog is kept between shows; without this the name would carry the moment of an earlier
    // use.
    TakeMoment();
    UpdateName();
    QDialog::showEvent(e);
}

void TFormBackup::reject() {
    // closing while the archive is written asks the run to stop first
    if (running_) {
        // Escape and the window's close button arrive here although close_ is disabled during a
        // run. The dialog stays open and has to be closed again once the run has ended.
        Abort();
        return;
    }
    QDialog::reject();
}

void TFormBackup::StartBackup() {
    if (running_) return;
    // a folder typed in another spelling is the one that exists, not a new one beside it
    std::string archive = ResolvePath(ArchiveName());
    const std::string folder = ExtractFileDir(archive);
    // A result that is not empty means the folder could not be made. Nothing has changed in the
    // dialog yet, so returning needs no clean-up; the same holds for a No below.
    if (!MakeFolders(folder).empty()) {
        ShowFault(Format(GetString("path_%s_not_found"), {folder}));
        return;
    }
    // an archive whose name differs only in case is the one replaced: the question
    // names it, and it keeps its spelling
    const std::string existing = FileToReplace(archive);
    if (!existing.empty()) {
        if (!AskYesNo(ReplaceQuestionText(ArchiveName(), existing))) return;
        archive = existing;
    }

    // Cleared at the start, so an Abort() called while nothing ran cannot stop this run.
    abort_ = false;
    running_ = true;
    start_->setEnabled(false);
    close_->setEnabled(false);
    abortButton_->setEnabled(true);
    bar_->setValue(0);
    TBackupReport report;
    std::string leftOut;  // what the archive does not hold, and why
    // An exception becomes a Failed result here, so the lines after the block run in every case
    // and give the buttons back.
    try {
        TDialogProgress progress(bar_, label_, abort_);
        progress.Tr = [this](const std::string& t) { return translator_->Tr(t); };
        const TBackupCollection set = CollectBackupFiles(Source());
        for (const std::string& p : set.Problems)
            report.Failures.push_back({p, EACCES, translator_->Tr("folder cannot be read")});
        leftOut = LeftOutText(set.LeftOut);
        // One unreadable folder is enough to skip writing, which leaves an archive of that name
        // untouched. The assignment replaces the whole report, but at this point its failure list
        // is empty.
        if (report.Failures.empty()) report = WriteBackupArchive(archive, set.Files, progress);
    } catch (const std::exception& e) {
        report.Result = TBackupResult::Failed;
        report.Detail = e.what();
    }
    // Reset before any message appears, so closing works normally again from here on.
    running_ = false;
    start_->setEnabled(true);
    close_->setEnabled(true);
    abortButton_->setEnabled(false);

    const std::string text = translator_->Tr(BackupResultText(report.Result));
    label_->setText(QString::fromStdString(text));
    if (report.Result == TBackupResult::Successful) {
        bar_->setValue(100);
        // The caller hears of the archive before the operator dismisses the message, and gets the
        // final path, in the existing file's spelling if one was replaced.
        if (OnDone) OnDone(this, archive);
        ShowText(leftOut.empty() ? text : text + "\r\n\r\n" + leftOut);
        return;
    }
    // With failures listed two boxes follow each other: first the files, then the overall result.
    // A stop by the operator is reported as a plain message, not as a fault.
    if (!report.Failures.empty()) ShowFault(FailureList(report.Failures));
    if (report.Result == TBackupResult::UserAbort)
        ShowText(text);
    else
        ShowFault(report.Detail.empty() ? text : text + "\r\n" + report.Detail);
}

// ------------------------------------------------------------------ the one dialog

namespace {
TOneDialog<TFormBackup> g_FormBackup;
}

TFormBackup* FormBackup(bool create) { return g_FormBackup.Get(create); }

void ShowBackup(const TBackupDoneEvent& onDone, TObject*) { g_FormBackup.Show(onDone); }

void RegisterBackupDialog() { ShowBackupHook = ShowBackup; }

void UnregisterBackupDialog() {
    // The hook goes first, so nobody can open the dialog while it is freed. Freeing it here also
    // keeps the widget from outliving the application object.
    ShowBackupHook = nullptr;
    g_FormBackup.Free();
}

}  // namespace kv
