#include "foundation/codepage.h"

#include <atomic>

#include "foundation/sysutils.h"

namespace kv {

namespace {

std::atomic<TCodePage> g_WrittenCodePage{TCodePage::Windows1252};

}  // namespace

TCodePage LanguageCodePage(std::string_view languageOrCode) {
    // the name of the options and files, and the control's code of it
    for (const char* czech : {"Ceska", "CZ"})
        if (SameText(languageOrCode, czech)) return TCodePage::Windows1250;
    return TCodePage::Windows1252;
}

std::string DecodeText(std::string_view bytes, TCodePage codePage) {
    return codePage == TCodePage::Windows1250 ? Cp1250ToUtf8(bytes) : Cp1252ToUtf8(bytes);
}

std::string EncodeText(std::string_view utf8, TCodePage codePage) {
    return codePage == TCodePage::Windows1250 ? Utf8ToCp1250(utf8) : Utf8ToCp1252(utf8);
}

TCodePage WrittenTextCodePage() { return g_WrittenCodePage.load(std::memory_order_relaxed); }

void SetWrittenTextLanguage(std::string_view language) {
    g_WrittenCodePage.store(LanguageCodePage(language), std::memory_order_relaxed);
}

}  // namespace kv
