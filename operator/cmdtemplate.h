// Command and item templates read from the link's settings file, filled by our
// own substitution: a template may hold only the specifiers its use expects
// (checked when the file is read), so no text from the file or from a caller
// can steer the formatting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv {

// kinds: one letter per argument, 's' text or 'd' integer, in order. The
// template's %s and %d must follow them (fewer are allowed); "%%" is a percent
// sign; anything else after "%" is refused.
bool CheckTemplate(std::string_view tmpl, std::string_view kinds, std::string& reason);
// Replaces the specifiers in order by the argument texts (the caller formats
// numbers); "%%" becomes "%". Only for templates CheckTemplate accepted.
std::string FillTemplate(std::string_view tmpl, const std::vector<std::string>& args);

// Numbered templates ("/Tool/Compensation/edgeData[u1,c%I,%J]"): only %I, %J
// and %K (and "%%") may appear.
bool CheckNumberedTemplate(std::string_view tmpl, std::string& reason);
// The first occurrence of %<letter> replaced by the text.
std::string FillNumbered(std::string_view tmpl, char letter, std::string_view text);

// 840D program-name characters: letters, digits and "_".
bool IsProgramName(std::string_view name);
// A file name that may stand in a command between double quotes: program-name
// characters and ". - / \ : " and blanks, nothing else.
bool IsCommandFileName(std::string_view name);

}  // namespace kv
