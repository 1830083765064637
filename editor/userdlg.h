// The open dialog with a preview of the panel file under the cursor: a side
// panel with the panel's size and its drawing, and an enlarged preview window.
// The previewed file is loaded into a document of its own whose formulas run
// under tight limits; files over the size cap are not previewed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "editor/korvaneform.h"
#include "formkit/filedlg.h"

class QLabel;
class QToolButton;

namespace kv {

class TSelkDoc;

// The preview document of the open dialog, without a window.
class TPanelPreview {
public:
    TPanelPreview();
    ~TPanelPreview();
    static constexpr int64_t cMaxPreviewBytes = 8 << 20;
    // Loads the file for preview; false (preview cleared) when it does not
    // exist, is too large, cannot be previewed or does not load.
    bool Select(const std::string& fileName);
    void Clear();
    bool Available() const { return available_; }
    // "600.0 x 400.0 x 19.0" of the loaded panel program, empty without one.
    std::string SizeText() const;
    // Draws the loaded panel into the device, fitted.
    void Draw(QPaintDevice& device, int width, int height);
    TSelkDoc* Doc() const { return doc_.get(); }

private:
    std::unique_ptr<TSelkDoc> doc_;
    bool available_ = false;
};

class TOwnerDrawOpenDialog : public TOpenFileDialog {
public:
    TOwnerDrawOpenDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
    ~TOwnerDrawOpenDialog() override;
    int PreviewWidth = 0, PreviewHeight = 0;
    bool PreviewEnabled = true;
    QWidget* PicturePanel;
    QLabel* PictureLabel;
    QToolButton* PreviewButton;
    QWidget* PaintBox;
    TPanelPreview Preview;
    void DoSelectionChange(const QString& path);
    void ShowPreviewForm();
    // The enlarged preview (tests close it); shown modally.
    static inline std::function<void(QDialog&)> RunPreviewForm;
};

// Runs the open dialog with the preview for the editor; the chosen file or empty.
std::string RunOpenDialog(QWidget* editor, IEditorPrompts::TFileAsk& ask);

}  // namespace kv
