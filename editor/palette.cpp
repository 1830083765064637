#include "editor/palette.h"

#include <algorithm>

#include "document/selkdocs.h"
#include "foundation/fastini.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/pathresolver.h"
#include "foundation/exceptlog.h"
#include "foundation/filewords.h"
#include "foundation/sysutils.h"
#include "items/typebase.h"

namespace kv {

const TUserBtnType kUserBtnTypes[21] = {
    {"Makro ausführen", -2}, {"Gruppe einfügen", -1}, {"Vertikalbohrung", 2},
    {"Horizontalbohrung", 6}, {"Vertikale Lochreihe", 3}, {"Horizontale Lochreihe", 7},
    {"Fräslinie", 8},         {"Fräsbogen", 12},        {"Fräskontur", 14},
    {"Nut", 13},              {"Kreistasche", 10},      {"Rechtecktasche", 11},
    {"Karnisbogen", 18},      {"Ellipse", 26},          {"Text", 21},
    {"DIN-Code", 23},         {"Sauger rund", 24},      {"Sauger eckig", 25},
    {"Traverse", 29},         {"Traversen-Sauger", 30}, {"2D-Laserdaten", 31},
};

int32_t UserBtnTypeIndex(int32_t itemtype) {
    for (int32_t i = 0; i < 21; ++i)
        if (kUserBtnTypes[i].Itemtype == itemtype) return i;
    return -1;
}

std::string UserButtonSection(int32_t page, int32_t n) {
    return "Page" + std::to_string(page) + "-" + std::to_string(n);
}

std::string PaletteFileInside(const std::string& name, const std::string& folder, const char* what) {
    if (name.empty()) return std::string();
    if (folder.empty()) {
        WriteExceptLog(std::string("Palette: ") + what + " \"" + name + "\" ignored (no folder configured)");
        return std::string();
    }
    try {
        return ResolvePath(PathInside(name, folder));
    } catch (const Exception& e) {
        WriteExceptLog(std::string("Palette: ") + what + " ignored: " + e.what());
        return std::string();
    }
}

std::string MacroScriptPath(const std::string& macro) {
    if (macro.empty() || !IsRelativePath(macro)) return std::string();
    for (const std::string* folder : {&ConfDir, &GrpDir}) {
        if (folder->empty()) continue;
        try {
            const std::string f = ResolvePath(PathInside(macro, *folder));
            if (FileExists(f)) return f;
        } catch (const Exception&) {
        }
    }
    return std::string();
}

TUserPalette::TUserPalette() {
    Ini = [] { return UserIni; };
    Buttons.resize(size_t(MaxUserBtn));
}

TMyIniFile* TUserPalette::IniFile() const {
    TMyIniFile* ini = Ini ? Ini() : nullptr;
    if (!ini) throw Exception("no palette file");
    return ini;
}

void TUserPalette::SetMaxUserBtn(int32_t n) {
    MaxUserBtn = std::max(0, n);
    Buttons.resize(size_t(MaxUserBtn));
}

// --- pages -----------------------------------------------------------------------

void TUserPalette::LoadPages() {
    TMyIniFile& ini = *IniFile();
    Pages.clear();
    const int32_t n = ini.ReadInteger("Pages", "Count", 1);
    for (int32_t p = 0; p < n; ++p) {
        const std::string s = "Page" + std::to_string(p);
        Pages.push_back(ini.ReadString(s, "Caption", "Seite " + std::to_string(p)));
    }
    int32_t last = ini.ReadInteger("Pages", "Last", 0);
    if (last < 0 || last >= int32_t(Pages.size())) last = Pages.empty() ? -1 : 0;
    ShownPage = -1;
    SelectPage(last);
    Notify();
}

void TUserPalette::SavePages() {
    TMyIniFile& ini = *IniFile();
    ini.WriteInteger("Pages", "Count", int32_t(Pages.size()));
    for (size_t p = 0; p < Pages.size(); ++p) ini.WriteString("Page" + std::to_string(p), "Caption", Pages[p]);
    ini.UpdateFile();
}

void TUserPalette::ShowPage(int32_t page) {
    if (page < 0) return;
    ShownPage = page;
    TMyIniFile& ini = *IniFile();
    const int32_t n = std::clamp(ini.ReadInteger("Page" + std::to_string(page), "Count", 0), 0, MaxUserBtn);
    for (int32_t i = 1; i <= n; ++i) LoadUserButton(page, i);
    for (int32_t i = n + 1; i <= MaxUserBtn; ++i) Buttons[size_t(i - 1)] = TUserButtonModel();
    Notify();
}

TUserButtonModel* TUserPalette::UserButton(int32_t n) {
    if (n < 1 || n > MaxUserBtn) return nullptr;
    return &Buttons[size_t(n - 1)];
}

void TUserPalette::LoadUserButton(int32_t page, int32_t n) {
    TUserButtonModel* b = UserButton(n);
    if (!b) return;
    TMyIniFile& ini = *IniFile();
    const std::string section = UserButtonSection(page, n);
    *b = TUserButtonModel();
    b->Itemtype = ini.ReadInteger(section, "Itemtype", 0);
    if (b->Itemtype != 0) {
        b->Caption = ini.ReadString(section, "Caption", "");
        b->Hint = ini.ReadString(section, "Hint", "");
        const std::string glyph = PaletteFileInside(ini.ReadString(section, "Glyph", ""), PalBmpDir, "Glyph");
        if (!glyph.empty() && FileExists(glyph)) b->Glyph = glyph;
        if (b->Itemtype == -2) {
            // The hint says what the button runs.
            const std::string macro = ini.ReadString(section, "MakroName", "");
            std::string where = macro;
            if (macro.find('.') != std::string::npos) {
                where = MacroScriptPath(macro);
                if (where.empty()) where = FileNotFoundText(macro);
            }
            if (!where.empty()) b->Hint += (b->Hint.empty() ? "" : "\n") + where;
        } else if (b->Itemtype == -1) {
            PaletteFileInside(ini.ReadString(section, "FileName", ""), GrpDir, "FileName");
        }
    }
    b->Down = page == ActivePage && n == ActiveButton;
    b->Visible = true;
}

// --- buttons ---------------------------------------------------------------------

void TUserPalette::ReleaseActive() {
    if (TUserButtonModel* b = UserButton(ActiveButton)) b->Down = false;
    ActiveButton = 0;
    Notify();
}

void TUserPalette::ButtonClicked(int32_t n, bool down) {
    if (EndConstruction) EndConstruction();
    if (down)
        CreateUserItem(ShownPage, n);
    else if (CancelEdit)
        CancelEdit();
}

void TUserPalette::CreateUserItem(int32_t page, int32_t n) {
    if (guard_ || !Doc) return;
    guard_ = true;
    struct Leave {
        bool& g;
        ~Leave() { g = false; }
    } leave{guard_};
    if (CancelEdit) CancelEdit();
    ActivePage = page;
    if (TUserButtonModel* b = UserButton(ActiveButton)) b->Down = false;
    ActiveButton = n;
    if (TUserButtonModel* b = UserButton(n); b && page == ShownPage) b->Down = true;
    const std::string section = UserButtonSection(page, n);
    try {
        TMyIniFile& ini = *IniFile();
        const int32_t type = ini.ReadInteger(section, "Itemtype", 0);
        const std::string macro = ini.ReadString(section, "MakroName", "");
        if (type == -2 && macro.find('.') != std::string::npos && MacroScriptPath(macro).empty()) {
            // Only scripts of the configuration and group folders run from a button.
            WriteExceptLog("Palette: macro \"" + macro + "\" refused (outside the configuration and group folders)");
            throw Exception(FileNotFoundText(macro));
        }
        if (type == -1 && PaletteFileInside(ini.ReadString(section, "FileName", ""), GrpDir, "FileName").empty())
            throw Exception(FileNotFoundText(ini.ReadString(section, "FileName", "")));
        Doc->CreateUserItem(section);
    } catch (...) {
        ReleaseActive();
        if (OnUserItem) OnUserItem(false);
        throw;
    }
    const bool editing = Doc->EdItem() != nullptr;
    if (OnUserItem) OnUserItem(editing);
    if (!editing) ReleaseActive();
    Notify();
}

void TUserPalette::AddButton() {
    if (ShownPage < 0) return;
    for (int32_t i = 1; i <= MaxUserBtn; ++i) {
        if (Buttons[size_t(i - 1)].Visible) continue;
        LoadUserButton(ShownPage, i);
        TMyIniFile& ini = *IniFile();
        const std::string s = "Page" + std::to_string(ShownPage);
        if (ini.ReadInteger(s, "Count", 0) < i) {
            ini.WriteInteger(s, "Count", i);
            ini.UpdateFile();
        }
        Notify();
        return;
    }
}

// --- page names ------------------------------------------------------------------

std::string TUserPalette::BeginRename(int32_t tab) {
    if (tab >= int32_t(Pages.size())) tab = -1;
    renameTag_ = tab;
    renaming_ = true;
    return tab >= 0 ? Pages[size_t(tab)] : std::string();
}

void TUserPalette::CommitRename(const std::string& text) {
    if (!renaming_) return;
    renaming_ = false;
    if (text.empty()) return;
    if (renameTag_ < 0) {
        Pages.push_back(text);
        renameTag_ = int32_t(Pages.size()) - 1;
        SavePages();
    } else if (text != Pages[size_t(renameTag_)]) {
        Pages[size_t(renameTag_)] = text;
        SavePages();
    }
    Notify();
}

void TUserPalette::SelectPage(int32_t page) {
    if (EndConstruction) EndConstruction();
    ShowPage(page);
}

// --- parameters and files ----------------------------------------------------------

std::string TUserPalette::StoreSection(TItemBase* item) const {
    if (ActiveButton > 0) return UserButtonSection(ActivePage, ActiveButton);
    return item ? item->ClassName() : std::string();
}

void TUserPalette::StoreParams(TItemBase* item) {
    if (!item) return;
    TMyIniFile& ini = *IniFile();
    item->SaveToIni(ini, StoreSection(item));
    ini.UpdateFile();
}

std::string TUserPalette::PaletteName(const std::string& fileName) {
    const TFileFacts dir = FileFactsOf(ExtractFileDir(fileName)), conf = FileFactsOf(ConfDir);
    if (!ConfDir.empty() && dir.Folder && dir.SameFile(conf)) return ChangeFileExt(ExtractFileName(fileName), "");
    return fileName;
}

void TUserPalette::Reopen(const std::string& fileName) {
    SystemRec.User = PaletteName(fileName);
    IniFile()->Open(MakeAbsolutePath(DefaultExtension(SystemRec.User, "pal"), ConfDir), !HasRegie);
    ActiveButton = 0;
    ActivePage = -1;
    LoadPages();
}

void TUserPalette::LoadPalette(const std::string& fileName) {
    // the palette before is written first; one that cannot be written is told,
    // and the chosen one loads all the same
    Reopen(fileName);
}

bool TUserPalette::SavePaletteAs(const std::string& fileName) {
    TMyIniFile* ini = IniFile();
    std::string why;
    try {
        if (!ini->SaveAs(fileName)) why = FileNotSavedText(fileName, SystemErrorText(EIO));
    } catch (const std::exception& e) {
        why = e.what();  // names the file and why, in the station's words
    }
    if (!why.empty()) {
        if (ShowMessage) ShowMessage(why);
        return false;
    }
    Reopen(fileName);
    return true;
}

}  // namespace kv
