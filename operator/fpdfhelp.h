// Help shown from a PDF: the page of a key is looked up in the text file
// beside the PDF; the viewer window is installed by the station.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kv {

// In the text file, the first line whose second word (blanks and tabs
// separate) equals the key gives the page as its third word; -1 otherwise.
int32_t FindHelpPage(const std::string& txtFile, const std::string& key);

// Shows the PDF at the key's page; the window installs ShowPdfHelpHook, and
// without it the request is written to the error log.
void ShowPdfHelp(intptr_t window, const std::string& file, const std::string& key, bool modal);
using TShowPdfHelpFunc = std::function<void(const std::string& pdfFile, int32_t page, bool modal)>;
inline TShowPdfHelpFunc ShowPdfHelpHook;

}  // namespace kv
