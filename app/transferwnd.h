// The small progress window of part-program transfers and of the shutdown
// wait: caption "Transfer", the file name and a bar from 0 to 100. It
// registers itself as the program's one transfer window while it exists.
#pragma once

#include <memory>

#include <QDialog>

#include "foundation/ftransfer.h"

class QLabel;
class QProgressBar;

namespace kv {

class TTranslator;

class TTransferWindow : public QDialog, public TTransferForm {
public:
    explicit TTransferWindow(QWidget* parent = nullptr);
    ~TTransferWindow() override;

    void SetCaption(const std::string& caption) override;
    void SetFileName(const std::string& text) override;
    void SetProgress(int32_t percent) override;
    void Show() override;
    void Close() override;

    QLabel* LbFileName() const { return label_; }
    QProgressBar* ProgressBar() const { return bar_; }

private:
    QLabel* label_;
    QProgressBar* bar_;
    // the caption and the line are designed texts too ("Shutdown", "Korvane wird beendet...")
    std::unique_ptr<TTranslator> translator_;
};

}  // namespace kv
