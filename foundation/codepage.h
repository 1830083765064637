// The code pages of the text files. The program's own formats are
// Windows-1252; a Czech installation ran in Windows-1250, so the Czech texts
// (the Czech section of the language file, the Czech message, status and
// alarm texts, the Czech help) are Windows-1250, and so is what the program
// writes while it speaks Czech. Which language is Czech is decided here only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

enum class TCodePage : uint8_t { Windows1252, Windows1250 };

// The code page of a language's texts, the language named as the options, the
// language file's sections and the message files name it ("Ceska") or by the
// control's code for it ("CZ", as the language map and the MMC's files name
// it), without regard to case: Windows-1250 for Czech, else Windows-1252.
TCodePage LanguageCodePage(std::string_view languageOrCode);

// Bytes in the code page to UTF-8, and back (a character the code page lacks
// becomes '?').
std::string DecodeText(std::string_view bytes, TCodePage codePage);
std::string EncodeText(std::string_view utf8, TCodePage codePage);

// The code page of what the program writes in the language of its messages
// (the error log): set by ChangeLanguage, asked from any thread.
TCodePage WrittenTextCodePage();
void SetWrittenTextLanguage(std::string_view language);

}  // namespace kv
