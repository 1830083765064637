// The HKN import: a panel file of an outside furniture-design program holds
// several panels with drillings and milled contours; the parser reads every
// panel into a panel program, and a picker (the dialog) chooses the one the
// document loads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/kv_modules.h"
#include "foundation/classes.h"

namespace kv {

class TItemKontur;
class TItemPlatte;

// The [HKN] settings, read at every import.
struct THknSettings {
    int32_t VertType1 = 1, VertType2 = 2, HoriType = 1;
    int32_t Cycle1 = 1, Cycle2 = 2;
    int32_t MillType = 0;
    double MillDiameter = 0;
    double Eps = 0.001;
    static THknSettings Read();
};

// The number after the first occurrence of `key` in the value (compared
// exactly): the run of "+-.0123456789" that follows; 0 when the key is missing
// or the run does not read.
double HknNumber(std::string_view value, std::string_view key);

// Reads an HKN file into one panel program per panel section.
class THknParser {
public:
    explicit THknParser(const THknSettings& settings = THknSettings());
    ~THknParser();

    // The extension "HKN" is added to a name without one (the caller gets the
    // completed name); a file that cannot be opened raises.
    void ReadFile(std::string& fileName);
    void ReadText(std::string_view text);

    std::string Version, Drawing;
    int32_t Count = 0;
    TStringList Comment;

    size_t PanelCount() const { return panels_.size(); }
    TItemPlatte* Panel(size_t i) const;
    // The list text: the number right-aligned in three places, the type, the name.
    std::string PanelText(size_t i) const;
    // The panel, taken out of the parser (owned by the caller); the others stay
    // with the parser and go with it.
    std::unique_ptr<TItemPlatte> TakePanel(size_t i);
    // What the import dropped and why (holes without a radius), one line each.
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    void Line(const std::string& line);
    void Section(const std::string& name);
    void HeaderKey(const std::string& line);
    void PanelKey(const std::string& line);
    void Hole(const std::string& key, const std::string& value);
    void ContourLine(const std::string& line);
    void FinishPanel();

    THknSettings s_;
    enum class TState { None, Header, Panel, Ignored } state_ = TState::None;
    std::vector<std::unique_ptr<TItemPlatte>> panels_;
    std::unique_ptr<TItemPlatte> current_;
    int32_t topHoles_ = 0, bottomHoles_ = 0;
    int32_t lineNo_ = 0;
    std::vector<std::string> warnings_;
};

// The panel the user picks from the parsed file: its index, or -1 to cancel.
using THknPicker = std::function<int(THknParser& parsed)>;

// The importer the document calls for HKN files. The picker is the dialog in
// the program; without one the first panel is taken.
class THKNImport : public IImporter {
public:
    explicit THKNImport(THknPicker picker = {});
    std::unique_ptr<TItemPlatte> Import(std::string& fileName) override;
    // Warnings of the last import (also shown through the message hook).
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    THknPicker picker_;
    std::vector<std::string> warnings_;
};

}  // namespace kv
