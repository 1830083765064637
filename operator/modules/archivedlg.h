// What the backup and restore dialogs share: the message boxes with their
// answers, and the run's progress shown in a bar and a label while the
// dialog's events keep running (so its abort button works).
#pragma once

#include <functional>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include "operator/modules/backuphooks.h"
#include "operator/modules/restorezip.h"

class QLabel;
class QProgressBar;
class QWidget;

namespace kv {

void ShowArchiveMessage(QWidget* parent, const std::string& text);
// A file or folder that failed: an error box.
void ShowArchiveFault(QWidget* parent, const std::string& text);
bool AskArchiveYesNo(QWidget* parent, const std::string& text);
// Yes, No, Cancel and All.
TAnswer AskArchiveQuestion(QWidget* parent, const std::string& text);

class TDialogProgress : public TRestoreEvents {
public:
    TDialogProgress(QProgressBar* bar, QLabel* label, const bool& abort) : bar_(bar), label_(label), abort_(abort) {}
    void Progress(int percent, const std::string& label) override;
    bool Aborted() override;

    std::function<TAnswer(const std::vector<const TRestoreEntry*>&, const std::vector<const TRestoreEntry*>&)> Plan;
    std::function<TAnswer(const std::string& text)> Ask;
    // The dialog's own words in its language (the label's fixed texts, the questions).
    std::function<std::string(const std::string& text)> Tr;
    TAnswer ConfirmPlan(const std::vector<const TRestoreEntry*>& replaced,
                        const std::vector<const TRestoreEntry*>& refused) override;
    TAnswer AskOverwrite(const std::string& target) override;
    TAnswer AskReadOnly(const std::string& target) override;

private:
    QProgressBar* bar_;
    QLabel* label_;
    const bool& abort_;
    QElapsedTimer lastEvents_;
};

// The one dialog of a kind, made on first use and kept until Free. Show runs
// it modally with OnDone set for that call only (cleared on an exception too),
// as a dialog of the window that asked for it: the window manager keeps it
// above that window, and it goes with that window.
template <class Form>
class TOneDialog {
public:
    Form* Get(bool create) {
        if (!form_ && create) form_ = new Form;
        return form_.data();
    }
    void Show(const TBackupDoneEvent& onDone) {
        Form* form = Get(true);
        QWidget* owner = QApplication::activeWindow();
        if (owner && owner != form && form->parentWidget() != owner) form->setParent(owner, form->windowFlags());
        form->OnDone = onDone;
        struct Clear {
            Form* form;
            ~Clear() { form->OnDone = nullptr; }
        } clear{form};
        form->exec();
    }
    void Free() {
        delete form_.data();
        form_ = nullptr;
    }

private:
    QPointer<Form> form_;
};

// All failures of a run, each in the form of ItemFailureText, a blank line between.
std::string FailureList(const std::vector<TItemFailure>& failures);

}  // namespace kv
