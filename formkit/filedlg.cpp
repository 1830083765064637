#include "formkit/filedlg.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include "formkit/maxform.h"
#include "formkit/msgbox.h"
#include "formkit/qtlang.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/speech.h"
#include "foundation/localfmt.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"

namespace kv {

namespace {

// The columns of the details view: name, size, type, date.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
constexpr int kDateColumn = 3;

// The notation of the station's language for dates and the words of sizes;
// the system's where the language has none.
QLocale LanguageLocale() {
    const std::string code = QtLanguageCode(SpokenLanguage());
    return code.empty() ? QLocale::system() : QLocale(QString::fromStdString(code));
}

// The size, type and date columns in the station's language: Qt's file model
// words them in the language of the system's locale.
class TFileColumns : public QIdentityProxyModel {
public:
    TFileColumns(QObject* parent, TFileType type) : QIdentityProxyModel(parent), type_(type) {}

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        const int column = index.column();
        if (role != Qt::DisplayRole || !files ||
            (column != kSizeColumn && column != kTypeColumn && column != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        // the language may change while the model lives
        if (languageName_ != SpokenLanguage()) {
            languageName_ = SpokenLanguage();
            language_ = LanguageLocale();
        }
        if (column == kDateColumn) return language_.toString(files->lastModified(source), QLocale::ShortFormat);
        const QFileInfo info = files->fileInfo(source);
        if (type_ == TFileType::Extension && column == kTypeColumn) return info.suffix().toUpper();
        if (files->isDir(source))
            return column == kTypeColumn && type_ == TFileType::Words
                       ? QString::fromStdString(GetStringOr("file_type_folder", "Folder"))
                       : QIdentityProxyModel::data(index, role);
        if (column == kSizeColumn) return FileSizeText(files->size(source), language_);
        if (!info.isFile()) return QIdentityProxyModel::data(index, role);
        const std::string suffix = info.suffix().toUpper().toStdString();
        return QString::fromStdString(suffix.empty() ? GetStringOr("file_type_file", "File")
                                                     : FormatStringOr("file_type_%s", "%s file", {suffix}));
    }

private:
    TFileType type_;
    mutable std::string languageName_;
    mutable QLocale language_;
};

// Qt builds the dialog's widgets only as it shows it: they are fitted then,
// before the window appears.
class TFileDialogFitter : public QObject {
public:
    explicit TFileDialogFitter(QFileDialog* dlg) : QObject(dlg) { dlg->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // before the dialog's own show handler, which centres it with its new size
        if (event->type() == QEvent::Show && watched == parent()) Fit(*static_cast<QFileDialog*>(watched));
        return false;
    }

private:
    static void Fit(QFileDialog& dlg) {
        auto* view = dlg.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view) return;
        QHeaderView* header = view->header();
        const QFontMetrics fm(view->font());
        // a cell's text has the style's margin on either side, the name its icon before it
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) +
                           fm.averageCharWidth();
        const int icon = view->iconSize().isValid()
                             ? view->iconSize().width()
                             : view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        // the widest date of the language's notation: two-digit days, months and hours
        const QLocale language = LanguageLocale();
        const QString date =
            language.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
        const int size = std::max({fm.horizontalAdvance(FileSizeText(1023, language)),
                                   fm.horizontalAdvance(FileSizeText(1023 * 1024 - 1, language)),
                                   fm.horizontalAdvance(FileSizeText(1023 * 1024 * 1024 - 1, language))});
        int widths[] = {
            icon + margin + fm.horizontalAdvance(QString(40, QLatin1Char('x'))),  // a name of 40 characters
            margin + size,
            margin + fm.horizontalAdvance(QString(20, QLatin1Char('x'))),
            margin + fm.horizontalAdvance(date),
        };
        // a column is no narrower than its head's text
        for (int c = kNameColumn; c <= kDateColumn && c < header->count(); ++c)
            widths[c] = std::max(widths[c], header->sectionSizeHint(c));
        int needed = view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth();
        for (int w : widths) needed += w;
        // the side bar shows its places whole ("Computer" is a long word in some languages)
        int sideGrowth = 0;
        if (auto* side = dlg.findChild<QListView*>(QStringLiteral("sidebar")); side && side->model()) {
            int widest = 0;
            for (int r = 0; r < side->model()->rowCount(); ++r)
                widest = std::max(widest, side->sizeHintForIndex(side->model()->index(r, 0)).width());
            widest += 2 * side->frameWidth() + fm.averageCharWidth();
            if (widest > side->minimumWidth()) side->setMinimumWidth(widest);
            sideGrowth = std::max(0, widest - side->width());
        }
        // the dialog grows by what the view lacks, and never beyond the screen; the
        // layout may give part of it to the columns beside the view (a preview),
        // so once more by what the view still lacks
        const QRect area = AvailableScreenRect(dlg.parentWidget() ? dlg.parentWidget() : &dlg);
        auto grow = [&](int by) {
            QSize dialog = dlg.size();
            dialog.rwidth() += std::max(0, by);
            dialog.setHeight(std::max(dialog.height(), dialog.width() * 2 / 3));
            if (!area.isEmpty()) dialog = dialog.boundedTo(area.size() * 9 / 10);
            dlg.resize(dialog);
        };
        grow(needed + sideGrowth - view->width());
        grow(needed - view->width());
        // on a small screen the type and then the name give way: the date stays whole
        int excess = needed - view->width();
        for (int c : {2, 0}) {
            const int give = std::clamp(excess, 0, widths[c] / 2);
            widths[c] -= give;
            excess -= give;
        }
        header->setStretchLastSection(false);
        for (int c = kNameColumn; c <= kDateColumn && c < header->count(); ++c)
            header->resizeSection(c, widths[c]);
    }
};

}  // namespace

QAbstractProxyModel* NewFileColumns(QObject* parent, TFileType type) { return new TFileColumns(parent, type); }

QString FileSizeText(qint64 bytes, const QLocale& language) {
    int power = 0;
    for (qint64 b = bytes; b >= 1024 && power < 6; b /= 1024) ++power;
    // the unit as the language's notation writes a size of one such unit
    const QString one = power ? language.toString(1.0, 'f', 2) : language.toString(0);
    const QString sample = language.formattedDataSize(power ? qint64(1) << (10 * power) : 0);
    const QString unit = sample.startsWith(one + QLatin1Char(' ')) ? sample.mid(one.size() + 1)
                                                                   : sample.section(QLatin1Char(' '), -1);
    if (!power) return QString::number(bytes) + QLatin1Char(' ') + unit;
    QString number = QString::number(double(bytes) / double(qint64(1) << (10 * power)), 'f', 2);
    number.replace(QLatin1Char('.'), QLatin1Char(LocalDecimalSeparator()));
    return number + QLatin1Char(' ') + unit;
}

void FitFileDialog(QFileDialog& dlg) {
    dlg.setViewMode(QFileDialog::Detail);
    // a new model clears the view's selection: the name chosen so far is chosen again
    const auto* name = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString chosen = name ? name->text() : QString();
    dlg.setProxyModel(new TFileColumns(&dlg, TFileType::Words));
    if (!chosen.isEmpty()) dlg.selectFile(chosen);
    new TFileDialogFitter(&dlg);
}

TSaveFileDialog::TSaveFileDialog(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter)
    : QFileDialog(parent, caption, folder, filter) {
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(QFileDialog::AcceptSave);
    // the question comes from accept(), for every spelling of the name
    setOption(QFileDialog::DontConfirmOverwrite);
}

void TSaveFileDialog::accept() {
    fileName_.clear();
    const QStringList files = selectedFiles();
    // a folder is opened, not written
    if (files.isEmpty() || QFileInfo(files.front()).isDir()) {
        QFileDialog::accept();
        return;
    }
    const std::string chosen = files.front().toStdString();
    const std::string target = FileToWrite ? FileToWrite(chosen) : chosen;
    if (!target.empty()) {
        const std::string existing = FileToReplace(target);
        // a file nobody may write is not replaced: said at once, and another name may be chosen
        if (!existing.empty() && FileFactsOf(existing).ReadOnly()) {
            ShowBox(this, TBoxKind::Error, FileNotSavedText(existing, SystemErrorText(kReadOnlyFile)));
            return;
        }
        if (!existing.empty()) {
            const QString text = QString::fromStdString(ReplaceQuestionText(target, existing));
            if (ShowBox(this, TBoxKind::Warning, text.toStdString(), QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::No, windowTitle()) != QMessageBox::Yes)
                return;
        }
        fileName_ = existing.empty() ? ResolvePath(target) : existing;
    }
    QFileDialog::accept();
}

TOpenFileDialog::TOpenFileDialog(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, FileMode mode)
    : QFileDialog(parent, caption, folder, filter) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(mode);
    if (mode == QFileDialog::Directory) setOption(QFileDialog::ShowDirsOnly);
}

QFileInfo TOpenFileDialog::Typed() const {
    if (!edit_ || edit_->text().trimmed().isEmpty()) return {};
    const QStringList files = selectedFiles();
    if (files.size() != 1) return {};
    // the name with the default extension, then as typed (a folder has none)
    QFileInfo found(QString::fromStdString(ResolvePath(files.front().toStdString())));
    if (!found.exists())
        found.setFile(QString::fromStdString(
            ResolvePath(directory().absoluteFilePath(edit_->text().trimmed()).toStdString())));
    return found.exists() ? found : QFileInfo();
}

void TOpenFileDialog::accept() {
    const QStringList files = selectedFiles();
    const bool asSpelled = files.size() == 1 && QFileInfo::exists(files.front());
    if (const QFileInfo found = Typed(); !asSpelled && !found.filePath().isEmpty()) {
        if (found.isDir() && fileMode() != QFileDialog::Directory) {
            // a folder typed is opened, as Qt does with one spelled as it is
            setDirectory(found.absoluteFilePath());
            edit_->clear();
            return;
        }
        // its folder and its name as they are spelled, so that the view's
        // selection and the typed name agree
        setDirectory(found.absolutePath());
        edit_->setText(found.fileName());
    }
    QFileDialog::accept();
}

void TOpenFileDialog::showEvent(QShowEvent* e) {
    // Qt builds the dialog's widgets as it shows it
    if (!edit_) {
        edit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        open_ = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (edit_ && open_) {
            // after Qt's own check of the name, which turns the button off
            connect(edit_, &QLineEdit::textChanged, this, [this] { KeepOpenButton(); });
            open_->installEventFilter(this);
        }
    }
    QFileDialog::showEvent(e);
}

bool TOpenFileDialog::eventFilter(QObject* watched, QEvent* event) {
    // Qt checks the name again as the folder loads or the selection moves
    if (watched == open_ && event->type() == QEvent::EnabledChange && !open_->isEnabled())
        QMetaObject::invokeMethod(this, [this] { KeepOpenButton(); }, Qt::QueuedConnection);
    return QFileDialog::eventFilter(watched, event);
}

void TOpenFileDialog::KeepOpenButton() {
    if (open_ && !open_->isEnabled() && !Typed().filePath().isEmpty()) open_->setEnabled(true);
}

namespace {

// Qt words the file dialogs itself: in the language of the window that opens
// one, for the time it is open (the program's again afterwards).
class TQtWordsSpoken {
public:
    TQtWordsSpoken() : other_(!SameText(SpokenLanguage(), ProgramLanguage()->Name)) {
        if (other_) UseQtTranslation(SpokenLanguage());
    }
    ~TQtWordsSpoken() {
        if (other_) UseQtTranslation(ProgramLanguage()->Name);
    }
    TQtWordsSpoken(const TQtWordsSpoken&) = delete;
    TQtWordsSpoken& operator=(const TQtWordsSpoken&) = delete;

private:
    bool other_;
};

}  // namespace

QString AskOpenFileName(QWidget* parent, const QString& folder, const QString& filter) {
    TQtWordsSpoken words;
    TOpenFileDialog dlg(parent, QString(), folder, filter);
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().front();
}

QString AskSaveFileName(QWidget* parent, const QString& fileName, const QString& filter,
                        const TFileToWrite& toWrite) {
    TQtWordsSpoken words;
    TSaveFileDialog dlg(parent, QString(), fileName, filter);
    dlg.FileToWrite = toWrite;
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted) return QString();
    return QString::fromStdString(dlg.FileName());
}

QString AskFolderName(QWidget* parent, const QString& folder) {
    TQtWordsSpoken words;
    TOpenFileDialog dlg(parent, QString(), folder, QString(), QFileDialog::Directory);
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().front();
}

}  // namespace kv
