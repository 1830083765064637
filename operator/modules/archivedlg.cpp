/*
 * Puts an archive run's messages, questions and progress before the operator. The progress methods
 * work on the thread that runs the job, so they process Qt events themselves to keep the dialog
 * responsive, at most once per time slice. Questions go out through the callbacks Ask and Plan,
 * and each has a fixed answer for when its callback is not set.
 */
#include "operator/modules/archivedlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include "formkit/msgbox.h"
#include "foundation/fastini.h"
#include "foundation/sysutils.h"

namespace kv {

namespace {
// keeps the dialog alive without spending the run on repainting
constexpr int kEventSliceMs = 20;
}

void ShowArchiveMessage(QWidget* parent, const std::string& text) { ShowBox(parent, TBoxKind::Information, text); }

void ShowArchiveFault(QWidget* parent, const std::string& text) { ShowBox(parent, TBoxKind::Error, text); }

bool AskArchiveYesNo(QWidget* parent, const std::string& text) {
    // No is the default button, and a result other than Yes counts as no.
    return ShowBox(parent, TBoxKind::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

TAnswer AskArchiveQuestion(QWidget* parent, const std::string& text) {
    const auto b = ShowBox(parent, TBoxKind::Question, text,
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::YesToAll,
                           QMessageBox::No);
    if (b == QMessageBox::Yes) return TAnswer::Yes;
    if (b == QMessageBox::YesToAll) return TAnswer::All;
    if (b == QMessageBox::Cancel) return TAnswer::Cancel;
    // No, and a result not named above, ends here, so an unexpected one never permits anything.
    return TAnswer::No;
}

void TDialogProgress::Progress(int percent, const std::string& label) {
    // A negative percent leaves the bar as it is, and 120 is shown as 100; an empty label likewise
    // keeps the old text.
    if (percent >= 0) bar_->setValue(std::min(percent, 100));
    if (!label.empty()) label_->setText(QString::fromStdString(Tr ? Tr(label) : label));
    // Called for its event processing; the caller learns of an abort by asking Aborted itself.
    Aborted();
}

bool TDialogProgress::Aborted() {
    // The first call finds the timer invalid and processes events at once. Handlers can run inside
    // this call, so abort_ is read only afterwards; between slices the answer may be up to 20 ms
    // old.
    if (!lastEvents_.isValid() || lastEvents_.elapsed() >= kEventSliceMs) {
        QApplication::processEvents();
        lastEvents_.restart();
    }
    return abort_;
}

TAnswer TDialogProgress::ConfirmPlan(const std::vector<const TRestoreEntry*>& replaced,
                                     const std::vector<const TRestoreEntry*>& refused) {
    if (replaced.empty() && refused.empty()) return TAnswer::Yes;
    // Without a Plan callback the plan is accepted, whereas the overwrite questions below fall
    // back to No.
    return Plan ? Plan(replaced, refused) : TAnswer::Yes;
}

TAnswer TDialogProgress::AskOverwrite(const std::string& target) {
    // joined, not formatted: a "%" in the translation cannot break the question
    return Ask ? Ask(GetString("overwrite") + " " + target) : TAnswer::No;
}

TAnswer TDialogProgress::AskReadOnly(const std::string& target) {
    const std::string question = "Overwrite read only file";
    // Only the question is translated; the target is joined on unchanged.
    return Ask ? Ask((Tr ? Tr(question) : question) + " " + target) : TAnswer::No;
}

std::string FailureList(const std::vector<TItemFailure>& failures) {
    std::string text;
    for (const TItemFailure& f : failures) {
        // The separator goes before every entry but the first, so an empty list gives an empty
        // text.
        if (!text.empty()) text += "\r\n\r\n";
        text += ItemFailureText(f);
    }
    return text;
}

}  // namespace kv
