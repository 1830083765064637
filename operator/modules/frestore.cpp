/*
 * Lets the operator browse the backup folder, pick an archive and have its files put back. A
 * folder tree feeds a file list; both sit on proxy models, so indexes are mapped on the way to and
 * from the file system models. Changes of folder or file end in CurrentChanged, which decides
 * whether the start button works. StartRestore opens the archive, runs it with callbacks for the
 * plan and for questions, and then reports; running_ and abort_ turn closing into a stop request,
 * and restored_ decides how the Close button ends the dialog. One kept instance is reached through
 * ShowRestoreHook.
 */
#include "operator/modules/frestore.h"

#include <memory>

#include <QAbstractProxyModel>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include "formkit/filedlg.h"
#include "formkit/msgbox.h"
#include "formkit/multlang.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/sysutils.h"
#include "operator/modules/archivedlg.h"
#include "foundation/writeplace.h"

namespace kv {

// The folder tree from the backup folder down: below the backup folder's
// parent only the backup folder is shown, so the tree's one top node is it.
class TBackupFolderTree : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Both paths are compared as text with QFileSystemModel::filePath, so they need its spelling,
    // without a trailing slash. An empty folder switches the filter off.
    void SetTop(const QString& folder, const QString& parent) {
        top_ = folder;
        parent_ = parent;
        invalidateFilter();
    }

protected:
    // Filters only the direct children of parent_. With top /data/backup and parent /data,
    // /data/other is hidden, while /data/backup/old passes because its parent is a different
    // folder. Rows above /data pass too; if they were hidden, /data itself could not be mapped.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        // The cast relies on the source model being folders_, which the constructor sets.
        const auto* files = static_cast<const QFileSystemModel*>(sourceModel());
        if (top_.isEmpty() || files->filePath(parent) != parent_) return true;
        return files->filePath(files->index(row, 0, parent)) == top_;
    }

private:
    QString top_, parent_;
};

namespace {
// The plan's question lists at most this many names of each kind; the rest are counted.
constexpr size_t kListedNames = 40;

// With 43 entries this gives 40 lines and then "  ... 3". With reasons it shows the name as stored
// in the archive and why it is refused, otherwise the relative path.
std::string NameList(const std::vector<const TRestoreEntry*>& entries, bool reasons) {
    std::string text;
    for (size_t i = 0; i < entries.size() && i < kListedNames; ++i) {
        text += "  " + (reasons ? entries[i]->Stored + ": " + ArchiveReasonText(entries[i]->Reason) : entries[i]->Relative) + "\n";
    }
    if (entries.size() > kListedNames) text += "  ... " + IntToStr(int64_t(entries.size() - kListedNames)) + "\n";
    return text;
}
}  // namespace

TFormRestore::TFormRestore(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Datenrücksicherung");
    ShowText = [this](const std::string& t) { ShowArchiveMessage(this, t); };
    ShowFault = [this](const std::string& t) { ShowArchiveFault(this, t); };
    Ask = [this](const std::string& t) { return AskArchiveQuestion(this, t); };
    // The default plan question. StartRestore passes the member on, so another function put here
    // answers without a box.
    ConfirmPlan = [this](const auto& replaced, const auto& refused) { return AskPlan(replaced, refused); };

    // Two models, because a filter holds for a whole model: this one supplies folders to the tree,
    // the other supplies files to the list.
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    filesModel_ = new QFileSystemModel(this);
    filesModel_->setFilter(QDir::Files | QDir::NoDotAndDotDot);

    tree_ = new QTreeView;
    treeModel_ = new TBackupFolderTree(this);
    tree_->setModel(treeModel_);
    treeModel_->setSourceModel(folders_);
    // Runs after the source model is set, since the columns come from it. The folder name in
    // column 0 remains.
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->setHeaderHidden(true);
    // the size in the words of the station's language, the type the file's
    // extension and the date in the language's notation
    shown_ = NewFileColumns(this, TFileType::Extension);
    // From here on the list's indexes belong to shown_; filesModel_ understands them only after
    // mapToSource.
    shown_->setSourceModel(filesModel_);
    list_ = new QTreeView;
    list_->setModel(shown_);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // the name takes what the size, the type and the date leave; those are shown whole
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < filesModel_->columnCount(); ++c)
        list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    auto* split = new QSplitter;
    split->addWidget(tree_);
    split->addWidget(list_);
    split->setStretchFactor(1, 2);

    status_ = new QLabel;
    bar_ = new QProgressBar;
    bar_->setRange(0, 100);
    bar_->setValue(0);
    label_ = new QLabel;
    floppy_ = new QPushButton("Diskette");
    floppy_->setVisible(false);  // no floppy drive on this system
    backupFolder_ = new QPushButton("Backup");
    start_ = new QPushButton("Starten");
    start_->setEnabled(false);
    close_ = new QPushButton("Schließen");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(floppy_);
    buttons->addWidget(backupFolder_);
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(label_);
    layout->addLayout(buttons);

    // Connected after setModel, which gives a view a new selection model; the same goes for the
    // list below.
    QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& i) {
                         if (!i.isValid()) return;
                         // setRootPath starts loading the folder and returns its index in
                         // filesModel_, which is mapped because the list shows the proxy.
                         list_->setRootIndex(shown_->mapFromSource(
                             filesModel_->setRootPath(folders_->filePath(treeModel_->mapToSource(i)))));
                         // The old current file lies in the folder just left. Without this it
                         // would remain the file to restore although it is no longer visible.
                         list_->setCurrentIndex(QModelIndex());
                         // Called directly because clearing an index that was already invalid
                         // sends no signal.
                         CurrentChanged();
                     });
    QObject::connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex&) { CurrentChanged(); });
    // the tree loads and sorts its folders in the background: keep the open folder
    // the first in sight, the file system's other folders above it out of the way
    auto keepInSight = [this] {
        if (tree_->currentIndex().isValid())
            tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtTop);
    };
    QObject::connect(folders_, &QFileSystemModel::directoryLoaded, this, keepInSight);
    QObject::connect(folders_, &QFileSystemModel::layoutChanged, this, keepInSight);
    QObject::connect(backupFolder_, &QPushButton::clicked, this, [this] { OpenFolder(BackupDir); });
    QObject::connect(start_, &QPushButton::clicked, this, [this] { StartRestore(); });
    // One button, three endings: it stops a run, accepts after files were restored, and otherwise
    // rejects.
    QObject::connect(close_, &QPushButton::clicked, this, [this] {
        if (running_) Abort();
        else if (restored_) accept();
        else reject();
    });
    resize(760, 480);
    // the file name and the progress are shown as they come
    status_->setProperty("kvNoTranslate", true);
    label_->setProperty("kvNoTranslate", true);
    translator_ = std::make_unique<TTranslator>(this);
    translator_->SetLanguage(ProgramLanguage()->Name);
}

TFormRestore::~TFormRestore() = default;

// Trailing slashes are cut because the filter compares text: /data/backup/ becomes /data/backup
// with parent /data. A lone / is kept.
void TFormRestore::ShowBackupFolder() {
    // the tree is rooted at the backup folder: its parent's other folders and the file system above stay out
    std::string folder = ResolvePath(BackupDir);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const QString top = QString::fromStdString(folder);
    const QString parent = QString::fromStdString(ExtractFileDir(folder));
    // The filter comes first, so the root index below is mapped with the new top already in force.
    treeModel_->SetTop(top, parent);
    folders_->setRootPath(parent);
    // The root is the parent, not the backup folder, so the backup folder itself appears as a node
    // that can be selected.
    tree_->setRootIndex(treeModel_->mapFromSource(folders_->index(parent)));
}

void TFormRestore::OpenFolder(const std::string& folder) {
    const QString path = QString::fromStdString(ResolvePath(folder));
    const QModelIndex i = treeModel_->mapFromSource(folders_->index(path));
    // A folder that does not exist or that the filter hides, such as a neighbour of the backup
    // folder, has no index here, and the view stays as it is.
    if (!i.isValid()) return;
    tree_->setCurrentIndex(i);
    tree_->expand(i);
    tree_->scrollTo(i, QAbstractItemView::PositionAtTop);
    // Changing the tree's current folder has already done this through the signal. If the folder
    // was current before, no signal came, so the list is set here too.
    list_->setRootIndex(shown_->mapFromSource(filesModel_->setRootPath(path)));
    CurrentChanged();
}

// The folder is opened first because a change of folder clears the current file. A path without an
// index leaves the list's current entry as OpenFolder left it.
void TFormRestore::SelectFile(const std::string& path) {
    const std::string file = ResolvePath(path);
    OpenFolder(ExtractFileDir(file));
    const QModelIndex i = filesModel_->index(QString::fromStdString(file));
    if (i.isValid()) list_->setCurrentIndex(shown_->mapFromSource(i));
    CurrentChanged();
}

std::string TFormRestore::CurrentFolder() const {
    return folders_->filePath(treeModel_->mapToSource(tree_->currentIndex())).toStdString();
}

// Goes by the current entry, not by the selection, which may span several rows. The file is looked
// up on disk again, since it may have vanished after it was listed; the result is then empty.
std::string TFormRestore::CurrentFile() const {
    const QModelIndex i = list_->currentIndex();
    if (!i.isValid()) return {};
    const QString path = filesModel_->filePath(shown_->mapToSource(i));
    return FileExists(path.toStdString()) ? path.toStdString() : std::string();
}

bool TFormRestore::StartEnabled() const { return start_->isEnabled(); }
std::string TFormRestore::StatusText() const { return status_->text().toStdString(); }
std::string TFormRestore::ProgressText() const { return label_->text().toStdString(); }
int TFormRestore::ProgressValue() const { return bar_->value(); }

// The one place that enables the start button. Browsing during a run also comes through here, and
// running_ keeps the button off.
void TFormRestore::CurrentChanged() {
    const QModelIndex i = list_->currentIndex();
    status_->setText(i.isValid() ? filesModel_->filePath(shown_->mapToSource(i)) : QString());
    start_->setEnabled(!running_ && !CurrentFile().empty());
}

void TFormRestore::showEvent(QShowEvent* e) {
    // The dialog is reused, so a restore from an earlier show must not make Close accept this
    // time.
    restored_ = false;
    // the tree opens at the backup folder, made as the backup makes it when missing
    MakeFolders(ResolvePath(BackupDir));
    // The tree is rooted before the folder is opened, because OpenFolder finds its index through
    // the filter set here.
    ShowBackupFolder();
    OpenFolder(BackupDir);
    QDialog::showEvent(e);
}

void TFormRestore::reject() {
    // Also catches Escape and the window's close button. The dialog stays open until it is closed
    // again after the run.
    if (running_) {
        Abort();
        return;
    }
    QDialog::reject();
}

// Lists first what is replaced, then after a blank line what is refused, leaving out an empty
// part.
TAnswer TFormRestore::AskPlan(const std::vector<const TRestoreEntry*>& replaced,
                              const std::vector<const TRestoreEntry*>& refused) {
    std::string text;
    if (!replaced.empty())
        text += translator_->Tr("These files are replaced:") + "\n" + NameList(replaced, false);
    if (!refused.empty())
        text += (text.empty() ? "" : "\n") + translator_->Tr("These entries are refused:") + "\n" +
                NameList(refused, true);
    QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::Cancel, this);
    // Pressing Enter without reading must not replace files.
    box.setDefaultButton(QMessageBox::Cancel);
    // With nothing to replace, a yes to all has no meaning, so plain Yes and Cancel remain.
    if (replaced.empty()) box.button(QMessageBox::YesToAll)->hide();
    switch (ExecBox(box, QMessageBox::Cancel)) {
    case QMessageBox::Yes: return TAnswer::Yes;
    case QMessageBox::YesToAll: return TAnswer::All;
    // Any other way of leaving the box counts as Cancel.
    default: return TAnswer::Cancel;
    }
}

void TFormRestore::StartRestore() {
    // Read once, so the archive opened and the path given to OnDone are the same even if another
    // file is clicked during the run.
    const std::string file = CurrentFile();
    if (running_ || file.empty()) return;
    // The access level is checked before the archive is opened.
    if (!RestoreAllowed()) {
        ShowText(Format(GetString("restore_needs_level_%d"), {RestoreAccessLevel()}));
        return;
    }
    // Opened before running_ is set and the buttons are disabled, so an unreadable archive can
    // return without restoring any state.
    std::unique_ptr<TRestoreArchive> archive;
    try {
        archive = std::make_unique<TRestoreArchive>(file);
    } catch (const std::exception& e) {
        ShowFault(translator_->Tr(RestoreResultText(TRestoreResult::Failed)) + "\r\n" + e.what());
        return;
    }
    // A stop request left over from before this run must not end it.
    abort_ = false;
    running_ = true;
    start_->setEnabled(false);
    backupFolder_->setEnabled(false);
    bar_->setValue(0);
    label_->setText(QString::fromStdString(translator_->Tr("Reading...")));
    TRestoreReport report;
    try {
        TDialogProgress progress(bar_, label_, abort_);
        progress.Tr = [this](const std::string& t) { return translator_->Tr(t); };
        // The callbacks are passed on at this point, so replacements have to be in place before
        // the start.
        progress.Plan = ConfirmPlan;
        progress.Ask = Ask;
        report = archive->Run(progress);
    } catch (const std::exception& e) {
        report.Result = TRestoreResult::Failed;
        report.Detail = e.what();
    }
    // Has to precede CurrentChanged, which would otherwise leave the start button disabled.
    running_ = false;
    backupFolder_->setEnabled(true);
    CurrentChanged();

    const std::string text = translator_->Tr(RestoreResultText(report.Result));
    switch (report.Result) {
    // The operator declined, so there is nothing to report: the progress text is cleared and no
    // box appears.
    case TRestoreResult::Declined:
        label_->clear();
        return;
    case TRestoreResult::Failed:
        label_->setText(QString::fromStdString(text));
        ShowFault(report.Detail.empty() ? text : text + "\r\n" + report.Detail);
        return;
    // The remaining results share the path below, where single failures are listed before the
    // overall result.
    default:
        break;
    }
    if (!report.Failures.empty()) ShowFault(FailureList(report.Failures));
    label_->setText(QString::fromStdString(text));
    // files already in place must be taken up even when the run was stopped
    if (report.Result != TRestoreResult::UserAbort || report.Restored > 0) {
        // Stopping after 3 restored files still sets restored_ and calls OnDone, but the bar stays
        // where it stopped. Stopping with none restored skips all of this and shows just the text.
        if (report.Result != TRestoreResult::UserAbort) bar_->setValue(100);
        restored_ = true;
        // Called before the closing message, so the caller can take up the files without waiting
        // for the operator.
        if (OnDone) OnDone(this, file);
    }
    ShowText(text);
}

// ------------------------------------------------------------------ the one dialog

namespace {
TOneDialog<TFormRestore> g_FormRestore;
}

TFormRestore* FormRestore(bool create) { return g_FormRestore.Get(create); }

void ShowRestore(const TBackupDoneEvent& onDone, TObject*) { g_FormRestore.Show(onDone); }

void RegisterRestoreDialog() {
    // Must be undone by UnregisterRestoreDialog, which clears the hook before freeing the dialog
    // so that no call can reach it in between.
    ShowRestoreHook = ShowRestore;
    // the start after a restore that was killed: its staging folder goes
    RemoveStaleRestoreStaging();
}

void UnregisterRestoreDialog() {
    ShowRestoreHook = nullptr;
    g_FormRestore.Free();
}

}  // namespace kv
