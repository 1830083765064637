// The consoles and cups under the document's panel: the machine's console
// configuration, the console and cup positions the panel program gives, which
// machine console each console item takes, and whether they are shown.
#pragma once

#include <memory>

#include "foundation/classes.h"
#include "foundation/geobase.h"

namespace kv {

class TConsolePositioner;
class TMaschDef;
class TSelkDoc;

class TDocConsoles {
public:
    explicit TDocConsoles(TSelkDoc& doc);
    ~TDocConsoles();
    TDocConsoles(const TDocConsoles&) = delete;
    TDocConsoles& operator=(const TDocConsoles&) = delete;

    TConsolePositioner* Positioner() const { return positioner_.get(); }
    // The machine's console file (TraversenName); none empties the configuration.
    void LoadConfig(const TMaschDef* def);

    // The panel program's cup positions (cup-position lines) and its consoles.
    const TStringList& SaugerPositionen() const { return saugerPositionen_; }
    void SetSaugerPositionen(const TStringList& lines) { saugerPositionen_ = lines; }
    const TStringList& TraversenPositionen() const { return traversenPositionen_; }
    // Both lists made anew for the panel placed at the offset.
    void ClearPositions();
    void CollectPositions(const TVektor& offset);

    bool ShowTraverse() const { return showTraverse_; }
    void SetShowTraverse(bool value);
    bool ShowSaugerPos() const { return showSaugerPos_; }
    void SetShowSaugerPos(bool value);
    bool ShowSauger() const { return showSauger_; }
    void SetShowSauger(bool value);

    // The panel program's console items assigned to the machine's consoles.
    void SortTraversen();
    // The panel at its stop and its cups into a positioner of the job list's tables.
    void AddTraversen(TConsolePositioner* positioner);
    // The consoles and cups drawn into the document's view.
    void DrawTraversen();

private:
    TSelkDoc& doc_;
    std::unique_ptr<TConsolePositioner> positioner_;
    TStringList saugerPositionen_, traversenPositionen_;
    bool showTraverse_ = true;
    bool showSaugerPos_ = false;
    bool showSauger_ = true;
};

}  // namespace kv
