// The user-button palette of the editor's top bar: pages and buttons read from
// the palette file (PAL, an INI file), the active button, page names edited in
// place, storing an item's parameters ("Sichern"), loading and saving palettes.
// The buttons are a plain model here; the window draws them from it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TItemBase;
class TMyIniFile;
class TSelkDoc;

// One user button as the window shows it.
struct TUserButtonModel {
    bool Visible = false;
    bool Down = false;
    int32_t Itemtype = 0;
    std::string Caption, Hint;
    std::string Glyph;  // absolute path of an existing bitmap, or empty
};

// The section of button n of page p: "Page<p>-<n>".
std::string UserButtonSection(int32_t page, int32_t n);

// A path a palette names, made absolute against its folder; empty (and logged)
// when it is empty or leads outside the folder (absolute, "..", a link out).
std::string PaletteFileInside(const std::string& name, const std::string& folder, const char* what);
// The script file a macro name (with a ".") runs: inside ConfDir or GrpDir,
// existing; empty when there is none there.
std::string MacroScriptPath(const std::string& macro);

// Button types in the order the button editor lists them.
struct TUserBtnType {
    const char* Text;
    int32_t Itemtype;
};
extern const TUserBtnType kUserBtnTypes[21];
int32_t UserBtnTypeIndex(int32_t itemtype);  // -1 when not listed

class TUserPalette {
public:
    TUserPalette();

    // The palette file (default: the global palette INI).
    std::function<TMyIniFile*()> Ini;
    TSelkDoc* Doc = nullptr;
    int32_t MaxUserBtn = 10;

    std::vector<std::string> Pages;  // tab captions
    int32_t ShownPage = -1;
    std::vector<TUserButtonModel> Buttons;  // index n - 1
    int32_t ActivePage = -1;
    int32_t ActiveButton = 0;  // 0: none

    // The window redraws the tabs and buttons.
    std::function<void()> OnChanged;
    // The edit form's buttons after a button ran: show "Sichern" (true) or neither.
    std::function<void(bool editing)> OnUserItem;
    // The running construction ends (a button or another page was chosen).
    std::function<void()> EndConstruction;
    // The edited item is dropped (the editor's CancelEdit without the palette part).
    std::function<void()> CancelEdit;
    // Tells the user (a palette that cannot be saved, a refused macro).
    std::function<void(const std::string&)> ShowMessage;

    void SetMaxUserBtn(int32_t n);
    void LoadPages();
    void SavePages();
    void ShowPage(int32_t page);
    void LoadUserButton(int32_t page, int32_t n);
    TUserButtonModel* UserButton(int32_t n);  // none outside 1 .. MaxUserBtn

    // A click on button n: down runs it, up cancels the edit.
    void ButtonClicked(int32_t n, bool down);
    void CreateUserItem(int32_t page, int32_t n);
    void ReleaseActive();  // the active button goes up
    // A click on the free part of the bar: the first hidden button appears.
    void AddButton();

    // Page names edited in place: the caption the editor opens with for the
    // tab (-1: a new page), then the committed text.
    std::string BeginRename(int32_t tab);
    void CommitRename(const std::string& text);
    int32_t RenameTag() const { return renameTag_; }
    bool Renaming() const { return renaming_; }
    void SelectPage(int32_t page);

    // "Sichern": the edited item's parameters into the active button's
    // section, or into its class's section when no button is active.
    void StoreParams(TItemBase* item);
    std::string StoreSection(TItemBase* item) const;

    // The palette file chosen in the load dialog: reopened, pages loaded.
    void LoadPalette(const std::string& fileName);
    // Writes the palette under the name and switches to it; false (after a
    // message) when it cannot be written: the old palette stays.
    bool SavePaletteAs(const std::string& fileName);
    // The palette name to remember: a file in ConfDir by its name alone.
    static std::string PaletteName(const std::string& fileName);

    bool Guard() const { return guard_; }
    void ClearGuard() { guard_ = false; }

private:
    TMyIniFile* IniFile() const;
    void Notify() {
        if (OnChanged) OnChanged();
    }
    void Reopen(const std::string& fileName);

    bool guard_ = false;
    bool renaming_ = false;
    int32_t renameTag_ = -1;
};

}  // namespace kv
