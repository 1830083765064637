#include "formkit/filedlg.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QEvent>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

#include "formkit/maxform.h"

namespace kv {

namespace {

// The columns of the details view: name, size, type, date.
constexpr int kNameColumn = 0;
constexpr int kDateColumn = 3;

QString Ask(QWidget* parent, QFileDialog::AcceptMode mode, const QString& start, const QString& filter) {
    QFileDialog dlg(parent, QString(), start, filter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(mode);
    if (mode == QFileDialog::AcceptOpen) dlg.setFileMode(QFileDialog::ExistingFile);
    FitFileDialog(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
    return dlg.selectedFiles().front();
}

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

QString AskOpenFileName(QWidget* parent, const QString& folder, const QString& filter) {
    return Ask(parent, QFileDialog::AcceptOpen, folder, filter);
}

QString AskSaveFileName(QWidget* parent, const QString& fileName, const QString& filter) {
    return Ask(parent, QFileDialog::AcceptSave, fileName, filter);
}

}  // namespace kv
