#include "operator/fpdfhelp.h"

#include <fstream>
#include <sstream>

#include "foundation/globutil.h"

namespace kv {

int32_t FindHelpPage(const std::string& txtFile, const std::string& key) {
    std::ifstream in(ResolvePath(txtFile));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first, second, third;
        words >> first >> second >> third;
        if (second != key) continue;
        int32_t page = 0;
        return TryStrToInt(third, page) ? page : -1;
    }
    return -1;
}

void ShowPdfHelp(intptr_t, const std::string& file, const std::string& key, bool modal) {
    const std::string pdf = ChangeFileExt(file, ".pdf");
    const int32_t page = FindHelpPage(ChangeFileExt(file, ".txt"), key);
    if (ShowPdfHelpHook) {
        ShowPdfHelpHook(pdf, page, modal);
        return;
    }
    try {
        WriteExceptLog("Help: no PDF viewer for " + pdf);
    } catch (const std::exception&) {
    }
}

}  // namespace kv
