#include "formkit/filedlg.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include "formkit/maxform.h"
#include "foundation/globutil.h"
#include "foundation/msgtext.h"

namespace kv {

namespace {

// The columns of the details view: name, size, type, date.
constexpr int kNameColumn = 0;
constexpr int kDateColumn = 3;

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
        // the widest date of the user's notation: two-digit days, months and hours
        const QString date = QLocale::system().toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58, 58)),
                                                        QLocale::ShortFormat);
        int widths[] = {
            icon + margin + fm.horizontalAdvance(QString(40, QLatin1Char('x'))),  // a name of 40 characters
            margin + fm.horizontalAdvance(QStringLiteral("888.88 KiB")),
            margin + fm.horizontalAdvance(QString(20, QLatin1Char('x'))),
            margin + fm.horizontalAdvance(date),
        };
        int needed = view->verticalScrollBar()->sizeHint().width() + 2 * view->frameWidth();
        for (int w : widths) needed += w;
        // the dialog grows by what the view lacks, and never beyond the screen
        QSize size = dlg.size();
        size.rwidth() += std::max(0, needed - view->width());
        size.setHeight(std::max(size.height(), size.width() * 2 / 3));
        const QRect area = AvailableScreenRect(dlg.parentWidget() ? dlg.parentWidget() : &dlg);
        if (!area.isEmpty()) size = size.boundedTo(area.size() * 9 / 10);
        // on a small screen the type and then the name give way: the date stays whole
        int excess = needed - (view->width() + size.width() - dlg.width());
        for (int c : {2, 0}) {
            const int give = std::clamp(excess, 0, widths[c] / 2);
            widths[c] -= give;
            excess -= give;
        }
        header->setStretchLastSection(false);
        for (int c = kNameColumn; c <= kDateColumn && c < header->count(); ++c) header->resizeSection(c, widths[c]);
        dlg.resize(size);
    }
};

}  // namespace

void FitFileDialog(QFileDialog& dlg) {
    dlg.setViewMode(QFileDialog::Detail);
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
        if (!existing.empty()) {
            const QString text = QString::fromStdString(FormatStringOr(
                "file_%s_exists_override", "The file %s already exists. Overwrite it?", {existing}));
            if (QMessageBox::warning(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        fileName_ = existing.empty() ? ResolvePath(target) : existing;
    }
    QFileDialog::accept();
}

QString AskOpenFileName(QWidget* parent, const QString& folder, const QString& filter) {
    QFileDialog dlg(parent, QString(), folder, filter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().front();
}

QString AskSaveFileName(QWidget* parent, const QString& fileName, const QString& filter,
                        const TFileToWrite& toWrite) {
    TSaveFileDialog dlg(parent, QString(), fileName, filter);
    dlg.FileToWrite = toWrite;
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted) return QString();
    return QString::fromStdString(dlg.FileName());
}

}  // namespace kv
