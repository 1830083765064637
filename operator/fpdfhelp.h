// Help shown from a PDF: the page of a key is looked up in the text file
// beside the PDF, and the help window ("Hilfe") shows the PDF at that page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QDialog>

class QPdfDocument;
class QPdfView;

namespace kv {

class TTranslator;

// In the text file, the first line whose second word (blanks and tabs
// separate) equals the key gives the page as its third word; -1 otherwise.
int32_t FindHelpPage(const std::string& txtFile, const std::string& key);

// The help window: a PDF viewer filling it.
class TFrmPdfHelp : public QDialog {
public:
    TFrmPdfHelp();
    ~TFrmPdfHelp() override;
    // Loads the file and goes to the page (counted from 1; none below 1).
    bool LoadPage(const std::string& pdfFile, int32_t page);
    void GoToPage(int32_t page);  // from 1; others are ignored
    int32_t PageCount() const;
    int32_t CurrentPage() const;  // from 1
    const std::string& FileName() const { return file_; }

private:
    QPdfDocument* document_;
    QPdfView* view_;
    std::string file_;
    std::unique_ptr<TTranslator> translator_;
};

// The one help window, created on first use; closing hides it. FreePdfHelp
// (at the end of the program) destroys it.
TFrmPdfHelp* FrmPdfHelp(bool create);
void FreePdfHelp();

// Shows the file with the extension "pdf" at the key's page in the help window,
// modally or not. Without a widget application the request goes to the error
// log. A hook installed here takes the request instead (tests, other viewers).
void ShowPdfHelp(intptr_t window, const std::string& file, const std::string& key, bool modal);
// The help topics of the application's help file: the PDF beside it in the
// help window, another help file in the desktop's viewer. Gives the text to
// show when the help file is missing; empty when the help was shown or the
// station names no help file.
std::string ShowApplicationHelp(intptr_t window);

using TShowPdfHelpFunc = std::function<void(const std::string& pdfFile, int32_t page, bool modal)>;
inline TShowPdfHelpFunc ShowPdfHelpHook;

}  // namespace kv
