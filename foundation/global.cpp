/*
 * Loads the program's settings from INI files into global variables, keeps the spoken language and
 * the panel defaults, and writes part of the settings back at shutdown. InitGlobalUnits leads to
 * GlobalInit, which creates the shared objects and then calls ReloadIni; DoneGlobalUnits leads to
 * GlobalDone, which saves and frees them. ReloadIni depends on its order: a redirect to another
 * INI first, then code page, folders and language, and after these the values that build on them.
 * The raw global pointers are views of objects owned by private unique_ptrs, and a reload reads
 * into the same objects. A main INI that was refused leaves the defaults in force and is skipped
 * by the write-back.
 */
#include "foundation/global.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/baseobjs.h"
#include "foundation/codepage.h"
#include "foundation/expvalues.h"
#include "foundation/guarded.h"
#include "foundation/bits.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/langlisten.h"
#include "foundation/kv_common.h"
#include "foundation/lengunits.h"
#include "foundation/msgtext.h"
#include "foundation/ncglobal.h"
#include "foundation/refusedfiles.h"
#include "foundation/speech.h"

namespace kv {

// These four own nothing: they point into the unique_ptrs below, are set by GlobalInit and
// ReloadIni, and are null before that and again after GlobalDone.
TMyIniFile* Ini = nullptr;
TMyIniFile* UserIni = nullptr;
TPointRef* LastEndPoint = nullptr;
TPointRef* cDefPointRef = nullptr;

namespace {

// The owners behind the public pointers. Only GlobalDone frees them; a reload must not replace the
// file objects, since other code may hold their address.
std::unique_ptr<TMyIniFile> g_Ini, g_UserIni;
std::unique_ptr<TPointRef> g_LastEndPoint, g_DefPointRef;

// The main INI as loaded: sound, not readable (a folder, no permission, too
// large), or read but holding bytes no INI file holds. The operator's text of
// a refused one is made once the language is known.
enum class TSettingsLoad { Sound, Unreadable, NotText };
// Describes the file the settings finally came from, so a redirect to a foreign INI overwrites the
// state of the first one.
TSettingsLoad g_SettingsLoad = TSettingsLoad::Sound;
// Empty while the settings loaded soundly; otherwise the operator's text, filled at the very end
// of ReloadIni.
std::string g_SettingsFault;

// The main INI as its image loaded it: sound, refused for bytes no INI file
// holds, or refused as not readable (a folder, no permission, too large).
// Either refusal gives the built-in defaults and never writes the file.
TSettingsLoad SettingsLoadOf(TMyIniFile& ini) {
    const TMemIniFile& image = ini.Image();
    if (image.Fault().empty()) return TSettingsLoad::Sound;
    return image.ReadTextFault() ? TSettingsLoad::NotText : TSettingsLoad::Unreadable;
}

// Opens the object on the file, creating it the first time; later calls read
// into the same object so pointers held elsewhere stay valid.
void Reopen(std::unique_ptr<TMyIniFile>& slot, TMyIniFile*& global, const std::string& name, bool cached) {
    // The existing object is opened again in place, even when the name differs, as happens when
    // FOREIGN redirects the main INI.
    if (slot) slot->Open(name, cached);
    else slot = std::make_unique<TMyIniFile>(name, cached);
    global = slot.get();
}

// A relative base folder means the folder of the INI file that names it.
std::string AbsoluteFolder(const std::string& folder, const std::string& relativeTo) {
    // An empty folder stays empty, which lets ReloadIni tell "not set" apart and put the program's
    // folder in its place.
    if (folder.empty() || !IsRelativePath(folder)) return folder;
    const std::string p = SlashedPath(MakeAbsolutePath(folder, relativeTo));
    // The path is tidied as text only, without asking the file system: "/opt/kv/conf/../data/"
    // becomes "/opt/kv/data/", and the loop then strips the last slash to give "/opt/kv/data". A
    // lone "/" survives because of the size check.
    std::string n = std::filesystem::path(p).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/') n.pop_back();
    return n;
}

// Applied to the panel's Fields both on load and on store, so the limit of 8 holds whichever side
// a longer text comes from.
std::string First8(const std::string& s) { return LeftLetters(s, 8); }

// The fallbacks come from a freshly built TColorRec, not from the current Colors, so a reload
// returns a colour to its default once its entry has been removed.
void ReadColors(TMyIniFile& ini) {
    const char* s = "Colors";
    TColorRec d;
    Colors.BackGround = ini.ReadInteger(s, "BackGround", d.BackGround);
    Colors.PanelFrame = ini.ReadInteger(s, "PanelFrame", d.PanelFrame);
    Colors.PanelTop = ini.ReadInteger(s, "PanelTop", d.PanelTop);
    Colors.PanelSide = ini.ReadInteger(s, "PanelSide", d.PanelSide);
    // This key and some below hold letters outside ASCII, so finding them depends on the code
    // page, which ReloadIni settles before it calls here.
    Colors.MassLinie = ini.ReadInteger(s, "Maßlinie", d.MassLinie);
    Colors.MassZahl = ini.ReadInteger(s, "Maßzahl", d.MassZahl);
    Colors.FraesLinie = ini.ReadInteger(s, "Fräslinie", d.FraesLinie);
    Colors.Gegenlauf = ini.ReadInteger(s, "Gegenlauf", d.Gegenlauf);
    Colors.Startpunkt = ini.ReadInteger(s, "Startpunkt", d.Startpunkt);
    Colors.Nuten = ini.ReadInteger(s, "Nuten", d.Nuten);
    // The key differs from the field: Vertikal is stored under "Bohrung". Renaming the key to
    // match would lose the colour in existing files.
    Colors.Vertikal = ini.ReadInteger(s, "Bohrung", d.Vertikal);
    Colors.Horizontal = ini.ReadInteger(s, "Horizontal", d.Horizontal);
    Colors.Selected = ini.ReadInteger(s, "Selected", d.Selected);
    Colors.Pocket = ini.ReadInteger(s, "Pocket", d.Pocket);
    Colors.VertBottom = ini.ReadInteger(s, "VertBottom", d.VertBottom);
    Colors.Origin = ini.ReadInteger(s, "Origin", d.Origin);
    Colors.Errors = ini.ReadInteger(s, "Errors", d.Errors);
    Colors.Disabled = ini.ReadInteger(s, "Disabled", d.Disabled);
    Colors.Grid1 = ini.ReadInteger(s, "Grid1", d.Grid1);
    Colors.Grid2 = ini.ReadInteger(s, "Grid2", d.Grid2);
}

// Fills the DXF globals with fixed fallbacks, so an entry missing on a reload returns to its
// default rather than keeping the earlier value.
void ReadDxf(TMyIniFile& ini) {
    const char* s = "DXF";
    FDxfType = ini.ReadInteger(s, "Type", 0);
    FDxfFactor = ini.ReadFloat(s, "Factor", 1.0L);
    FDxfMinHeight = ini.ReadFloat(s, "MinHeight", 5.0L);
    FSwitchCorrection = ini.ReadBool(s, "SwitchCorrection", false);
    FDxfUseBlocks = ini.ReadBool(s, "UseBlocks", false);
    FColorPanel = ini.ReadInteger(s, "ColorPanel", 7);
    FColorGroove = ini.ReadInteger(s, "ColorGroove", 2);
    FColorVertical = ini.ReadInteger(s, "ColorVertical", 5);
    FColorHorizontal = ini.ReadInteger(s, "ColorHorizontal", 3);
    FColorStart = ini.ReadInteger(s, "ColorStart", 2);
    FColorMilling = ini.ReadInteger(s, "ColorMilling", 1);
    FColorPocket = ini.ReadInteger(s, "ColorPocket", 6);
    // Falls back to the panel colour read above, so it must stay after that line: ColorPanel=4
    // without a ColorRunfield entry gives 4 for both.
    FColorRunfield = ini.ReadInteger(s, "ColorRunfield", FColorPanel);

    ini.ReadSectionValues("DXFColorMap", DxfColorMap);
    // a section holding nothing but blank lines is as empty as a missing one
    bool empty = true;
    // Stops at the first line with content. One such line is enough to suppress all ten defaults;
    // they are not merged, so a section holding only "3=clBlue" defines colour 3 and nothing else.
    for (int i = 0; i < DxfColorMap.Count() && empty; ++i) empty = Trim(DxfColorMap[i]).empty();
    if (empty) {
        DxfColorMap.Clear();
        for (const char* line : {"0=clWhite", "1=clRed", "2=clYellow", "3=clGreen", "4=clMaroon", "5=clBlue",
                                 "6=clPurple", "7=clBlack", "8=clGray", "9=clSilver"})
            DxfColorMap.Add(line);
    }
}

// An edge without an entry becomes 0, not its previous value. Section and key names must match
// WriteMargin, or saved margins are not found again.
void ReadMargin(TMyIniFile& ini, const char* section, TMarginRec& m) {
    m.Left = ini.ReadFloat(section, "Left", 0);
    m.Right = ini.ReadFloat(section, "Right", 0);
    m.Top = ini.ReadFloat(section, "Top", 0);
    m.Bottom = ini.ReadFloat(section, "Bottom", 0);
}

void WriteMargin(TMyIniFile& ini, const char* section, const TMarginRec& m) {
    ini.WriteFloat(section, "Left", m.Left);
    ini.WriteFloat(section, "Right", m.Right);
    ini.WriteFloat(section, "Top", m.Top);
    ini.WriteFloat(section, "Bottom", m.Bottom);
}

}  // namespace

// Loads the language file into a new object and publishes it as a whole, or returns early with
// everything unchanged when the file is refused and a language is already spoken. LangDir and
// HelpDir must be set before the call, which is why ReloadIni reads the folders first.
void ChangeLanguage(std::string_view language) {
    const std::string fileName = MakeAbsolutePath(DefaultExtension(language, "TXT"), LangDir);
    // a language file refused keeps the language spoken, and its notice says
    // so in that language; the first one refused leaves the built-in texts
    std::optional<TIniRefusalFollows> kept;
    if (ProgramLanguage()->Texts)
        kept.emplace(fileName,
                     TIniFollows{"language_kept", "Korvane keeps the language it speaks and does not write this file."});
    // a file object of its own, never opened again on another file: a thread
    // that took the language before keeps reading the file it took
    auto texts = std::make_shared<TMyIniFile>(fileName, true);
    texts->Image().SetCoding(TIniCoding::Language(language));
    // Without an earlier language kept is empty, so even a refused file passes on to be installed
    // and the program still gets a language object with a name.
    if (kept && !texts->Image().Fault().empty()) {
        // told once per choice: by its load, or now when it was read before
        SayIniNotice(IniRefusal(texts->Image()));
        return;
    }
    auto made = std::make_shared<TProgramLanguage>();
    made->Name = std::string(language);
    made->Folder = LangDir;
    made->Texts = texts;
    // The lambda holds its own share of the file, so the texts live as long as any copy of this
    // function does. Releasing them takes clearing both Texts and GetStringFunc, as GlobalDone
    // does.
    made->GetStringFunc = [texts](std::string_view key) { return texts->GetString(key); };
    SetProgramLanguage(made);
    // The name of the help file is itself looked up as a text, so this must follow
    // SetProgramLanguage to get the new language's name. The listeners are told last and find both
    // already changed.
    ApplicationHelpFile = MakeAbsolutePath(GetString("KORVANE.HLP"), HelpDir);
    TellLanguageListeners(made->Name);
}

// Reads through the global Ini, which must not be null. Missing entries give the built-in panel of
// 600 x 400 x 19, not the values held so far.
void GlobalLoadPanel() {
    TMyIniFile& ini = *Ini;
    const char* s = "Panel";
    PanelRec.DX = static_cast<double>(ini.ReadFloat(s, "DX", 600.0L));
    PanelRec.DY = static_cast<double>(ini.ReadFloat(s, "DY", 400.0L));
    PanelRec.DZ = static_cast<double>(ini.ReadFloat(s, "DZ", 19.0L));
    PanelRec.OfsX = static_cast<double>(ini.ReadFloat(s, "OfsX", 0));
    PanelRec.OfsY = static_cast<double>(ini.ReadFloat(s, "OfsY", 0));
    PanelRec.OfsZ = static_cast<double>(ini.ReadFloat(s, "OfsZ", 0));
    PanelRec.FinX = static_cast<double>(ini.ReadFloat(s, "FinX", 0));
    PanelRec.FinY = static_cast<double>(ini.ReadFloat(s, "FinY", 0));
    PanelRec.FinZ = static_cast<double>(ini.ReadFloat(s, "FinZ", 0));
    PanelRec.DefOfsZ = ini.ReadFloat(s, "DefOfsZ", 0);
    PanelRec.UseFinX = ini.ReadBool(s, "UseFinX", true);
    PanelRec.UseFinY = ini.ReadBool(s, "UseFinY", true);
    PanelRec.UseFinZ = ini.ReadBool(s, "UseFinZ", true);
    PanelRec.UseStandardZOffset = ini.ReadBool(s, "UseStandardZOffset", true);
    // Six entries, Safe0 to Safe5, each falling back to 10 on its own.
    for (int i = 0; i < 6; ++i) PanelRec.Safe[i] = static_cast<double>(ini.ReadFloat(s, "Safe" + IntToStr(i), 10.0L));
    PanelRec.Fields = First8(ini.ReadString(s, "Fields", "0"));
    PanelRec.DefEdge = ini.ReadInteger(s, "DefEdge", 1);
}

// Counterpart of GlobalLoadPanel with the same keys; a field added to one belongs in the other.
// WriteBackSettings does not store the panel, so whoever wants changes kept must call this.
void GlobalStorePanel() {
    TMyIniFile& ini = *Ini;
    const char* s = "Panel";
    // Lives until the function returns, so all the writes below fall inside one update bracket.
    TIniUpdateBracket bracket(ini);
    ini.WriteFloat(s, "DX", PanelRec.DX);
    ini.WriteFloat(s, "DY", PanelRec.DY);
    ini.WriteFloat(s, "DZ", PanelRec.DZ);
    ini.WriteFloat(s, "OfsX", PanelRec.OfsX);
    ini.WriteFloat(s, "OfsY", PanelRec.OfsY);
    ini.WriteFloat(s, "OfsZ", PanelRec.OfsZ);
    ini.WriteFloat(s, "DefOfsZ", PanelRec.DefOfsZ);
    ini.WriteFloat(s, "FinX", PanelRec.FinX);
    ini.WriteFloat(s, "FinY", PanelRec.FinY);
    ini.WriteFloat(s, "FinZ", PanelRec.FinZ);
    ini.WriteBool(s, "UseFinX", PanelRec.UseFinX);
    ini.WriteBool(s, "UseFinY", PanelRec.UseFinY);
    ini.WriteBool(s, "UseFinZ", PanelRec.UseFinZ);
    ini.WriteBool(s, "UseStandardZOffset", PanelRec.UseStandardZOffset);
    for (int i = 0; i < 6; ++i) ini.WriteFloat(s, "Safe" + IntToStr(i), PanelRec.Safe[i]);
    ini.WriteString(s, "Fields", First8(PanelRec.Fields));
    ini.WriteInteger(s, "DefEdge", PanelRec.DefEdge);
}

// Can be called again at any time after GlobalInit to take over changed files. Most entries then
// fall back to fixed defaults, but those that pass their own variable as the fallback keep the
// value they had.
void ReloadIni() {
    // Decides for both the main and the user INI whether they are opened cached; in SinumerikMode
    // they are not.
    const bool cached = !SinumerikMode;
    const std::string exePath = GetExePath();
    // what cannot be loaded is said once the language is known
    TIniNoticeScope notices;
    Reopen(g_Ini, Ini, ChangeFileExt(GetExeName(), ".INI"), cached);
    g_SettingsLoad = SettingsLoadOf(*Ini);
    std::string foreign = Ini->ReadPath("FOREIGN", "INIFILE", exePath, "");
    if (!foreign.empty()) {
        // Must be read before the next line: Reopen loads the foreign file into the same object,
        // and the first file's entries are gone afterwards. The redirect is followed once; a
        // FOREIGN section in the second file is not looked at.
        UpdateIni = Ini->ReadBool("FOREIGN", "UPDATE", UpdateIni);
        Reopen(g_Ini, Ini, foreign, cached);
        g_SettingsLoad = SettingsLoadOf(*Ini);
    }
    g_SettingsFault.clear();
    TMyIniFile& ini = *Ini;
    // Taken after the redirect, so a relative BaseDir counts from the folder of the foreign INI
    // when there is one.
    const std::string iniFolder = ExtractFileDir(ResolvePath(ini.FileName()));
    SetExceptLogFallbackFolder(iniFolder);

    const char* s = "System";
    // every unmarked file is read in the installation's code page, this one too
    const std::optional<TCodePage> kept = CodePageNamed(ini.ReadString(s, "CodePage", ""));
    SetInstallationCodePage(kept ? *kept : LanguageCodePage(ini.ReadString(s, "Language", "Deutsch")));
    // Has to come after the page is set and before the texts below are read, since folders, names
    // and some keys may hold letters that depend on it.
    ini.Image().FollowInstallationCodePage();
    // Capped at the version this program itself writes: if cItemClassVersion were 12, an entry of
    // 20 would give 12, while 9 would stay 9.
    MinVersionStore = std::min(ini.ReadInteger(s, "MinVersionStore", MinVersionStore), cItemClassVersion);
    DebugMode = ini.ReadInteger(s, "DebugMode", 0);
    WaitMSec = ini.ReadInteger(s, "WaitMSec", 0);
    WaitMSecEnd = ini.ReadInteger(s, "WaitMSecEnd", 0);
    UseNcThreads = ini.ReadBool(s, "UseNcThreads", true);
    // Here and in the next line the current value is the fallback, which GlobalInit sets from the
    // operating mode just before it calls ReloadIni.
    ShowSplash = ini.ReadBool(s, "ShowSplash", ShowSplash);
    HasRegie = ini.ReadBool(s, "HasRegie", HasRegie);
    SwitchCorr = ini.ReadBool(s, "SwitchCorrection", true);
    GroupHKNGroove = ini.ReadBool(s, "HKNGroove", true);
    MaxOptBranch = ini.ReadInteger(s, "MaxOptBranch", 16);

    BaseDir = AbsoluteFolder(ini.ReadString(s, "BaseDir", ""), iniFolder);
    // BaseDir must be final here, because it is passed to every folder lookup that follows.
    if (BaseDir.empty()) BaseDir = ExtractFileDir(exePath);
    LangDir = ini.ReadPath(s, "LangDir", BaseDir, exePath);
    BackupDir = ini.ReadPath(s, "BackupDir", BaseDir, "Backup");
    HelpDir = ini.ReadPath(s, "HelpDir", BaseDir, exePath);
    WkzBmpDir = ini.ReadPath(s, "WkzBmpDir", BaseDir, "");
    PalBmpDir = ini.ReadPath(s, "PalBmpDir", BaseDir, "");
    PrgBmpDir = ini.ReadPath(s, "PrgBmpDir", BaseDir, "");
    ConfDir = ini.ReadPath(s, "ConfDir", BaseDir, exePath);
    // Defaults to ConfDir and so has to stay below it.
    ConfDXFDir = ini.ReadPath(s, "ConfDxfDir", BaseDir, ConfDir);
    LdfDir = ini.ReadPath(s, "LDFDir", BaseDir, exePath);
    HKNDir = ini.ReadPath(s, "HKNDir", BaseDir, exePath);
    GrpDir = ini.ReadPath(s, "GrpDir", BaseDir, exePath);
    DxfInDir = ini.ReadPath(s, "DXFInDir", BaseDir, exePath);
    DxfOutDir = ini.ReadPath(s, "DXFOutDir", BaseDir, exePath);
    OutPath = ini.ReadPath(s, "OutputDir", BaseDir, exePath);
    TempDir = ini.ReadPath(s, "TempDir", BaseDir, exePath);
    if (TempDir.empty()) TempDir = exePath;

    SystemRec.LangFile =
        MakeAbsolutePath(ini.ReadString(s, "LanguageFile", ChangeFileExt(GetExeName(), ".LAN")), LangDir);
    SystemRec.LangEdit = ini.ReadBool(s, "LanguageEditor", false);
    // a refused language file keeps the language spoken
    ChangeLanguage(ini.ReadString(s, "Language", "Deutsch"));
    SystemRec.Scaling = ini.ReadInteger(s, "Scaling", 80);
    SystemRec.Fang = ini.ReadInteger(s, "Capture", 5);
    SystemRec.FuncFile = ini.ReadPath(s, "FunctionsPAS", ConfDir, "SelkFunc.PAS");
    SystemRec.GlobFile = ini.ReadPath(s, "Globals", ConfDir, "KORVANE.GLB");
    SystemRec.User = ini.ReadString(s, "User", "Korvane");
    SystemRec.WorkList = ini.ReadPath(s, "WorkList", ConfDir, "WORKLIST.DAT");
    SystemRec.LastFilter = ini.ReadInteger(s, "Filter", 1);
    SystemRec.DefPriority = ini.ReadInteger(s, "DefPriority", 0);
    // A reload also resets the running priority and its increment, not just the default.
    SystemRec.AktPriority = SystemRec.DefPriority;
    SystemRec.IncPriority = 0;
    SystemRec.AutoShowNc = ini.ReadBool(s, "AutoShowNC", true);

    SystemRec.LastKenn = ini.ReadString("NC-MODUL", "LASTKENN", "");
    TempName = ini.ReadString(s, "TempName", "NoName");
    SystemRec.AktMasch = ini.ReadString("NC-MODUL", "MASCHINE", "");
    SystemRec.AktMAS = ini.ReadString("NC-MODUL", "KENNUNG", "");
    SystemRec.AktTools = ini.ReadString("NC-MODUL", "TOOLS", "");
    SystemRec.AktConfig = ini.ReadString("NC-MODUL", "CONFIG", "");

    SwapZ = ini.ReadBool(s, "SwapZ", false);
    SystemRec.ToolplaceRadius = ini.ReadFloat(s, "ToolplaceRadius", 15.0L);
    SystemRec.FullScreen = ini.ReadBool(s, "FullScreen", false);
    SystemRec.PlaceEdit = ini.ReadBool(s, "PlaceEdit", false);
    SystemRec.DispPlaceNr = ini.ReadBool(s, "DispPlaceNr", false);
    SystemRec.MaxUndoCount = ini.ReadInteger(s, "MaxUndoCount", 100);
    SystemRec.PostOnEdItemChange = ini.ReadBool(s, "PostOnEdItemChange", false);
    SystemRec.AutoCreatePRM = ini.ReadBool(s, "AutoCreatePRM", false);
    SystemRec.AutoCreateEMF = ini.ReadBool(s, "AutoCreateEMF", false);
    // Needs LengUnitsInit to have run, which InitGlobalUnits sees to by calling it before
    // GlobalInit.
    g_LengUnit.SetUnitId(ini.ReadInteger(s, "UnitId", 0));
    NewCAxisHandling = ini.ReadBool(s, "NewCAxisHandling", NewCAxisHandling);
    ExtCallThreshold = ini.ReadInteger(s, "ExtCallThreshold", ExtCallThreshold);
    BlinkInterval = ini.ReadInteger(s, "BlinkInterval", 500);

    ReadColors(ini);
    // Takes no argument and uses the global Ini, which at this point is the same object as ini.
    GlobalLoadPanel();
    ReadDxf(ini);
    ReadMargin(ini, "Margin1", Margin1);
    ReadMargin(ini, "Margin2", Margin2);
    // GlobalInit creates this object before the load; the check covers a reload made without it.
    if (LastEndPoint) LastEndPoint->ReadIni(ini, "LastPoint", "");

    // Depends on User and ConfDir read above. With the default user the file is Korvane.PAL in
    // ConfDir, and a changed user moves the same object to another file.
    Reopen(g_UserIni, UserIni, MakeAbsolutePath(DefaultExtension(SystemRec.User, "PAL"), ConfDir), cached);

    // Left until the end because the notice is worded in the program's language, which
    // ChangeLanguage has set by now.
    if (g_SettingsLoad != TSettingsLoad::Sound) {
        TIniNotice refused = IniRefusal(ini.Image());
        refused.Follows = {"settings_defaults_not_saved",
                           "Korvane runs with its default settings and does not write this file."};
        // the station tells it first of all
        g_SettingsFault = TakeIniNotice(refused);
    }
}

// Returns a reference to the stored text, so a later ReloadIni changes what the caller sees; copy
// it to keep it. Empty means the settings were loaded soundly.
const std::string& SettingsLoadFault() { return g_SettingsFault; }

// Uses WaitMSec from the settings, so it has an effect only after they are loaded. With 0, the
// default, or a negative value it returns without logging.
void StartupPause(const std::function<void(int32_t ms)>& sleep) {
    if (WaitMSec < 1) return;
    // a station that seems not to come up says why
    WriteExceptLog("Start-up pause: " + IntToStr(WaitMSec) + " ms ([System] WaitMSec)");
    // A given callback replaces the sleep entirely and gets the full time in one call, so the
    // caller can do something else than block the thread.
    if (sleep)
        sleep(WaitMSec);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(WaitMSec));
}

// Creates what is missing and then loads the settings. Calling it twice is harmless to held
// pointers, since existing objects are reused.
void GlobalInit() {
    // Looks at PanelRec at the moment of each call, so expressions see the current panel size.
    // Axes count from 1 here: 2 gives DY, and anything outside 1 to 3 gives 0.
    g_ValueCallback = [](int axis) -> Extended {
        switch (axis) {
            case 1: return PanelRec.DX;
            case 2: return PanelRec.DY;
            case 3: return PanelRec.DZ;
            default: return 0;
        }
    };
    if (!g_LastEndPoint) g_LastEndPoint = std::make_unique<TPointRef>();
    // The default positions are set only on creation; a second GlobalInit leaves the object as it
    // is.
    if (!g_DefPointRef) {
        g_DefPointRef = std::make_unique<TPointRef>();
        g_DefPointRef->PosX()->SetPosRef(0, 50, "");
        g_DefPointRef->PosY()->SetPosRef(0, 50, "");
        g_DefPointRef->PosZ()->SetPosRef(0, 0, "");
    }
    // Must precede ReloadIni, which reads the saved LastPoint only when this pointer is set.
    LastEndPoint = g_LastEndPoint.get();
    cDefPointRef = g_DefPointRef.get();
    // Both are only starting values, as the INI entries of the same names can override them in
    // ReloadIni below.
    HasRegie = SinumerikMode && !IsWinNT();
    ShowSplash = !HasRegie;
    ReloadIni();
}

// Saves only the settings listed here, into whichever file Ini ended on, which may be the foreign
// one. Does nothing when UpdateIni is off or no INI is open.
void WriteBackSettings() {
    if (!UpdateIni || !Ini) return;
    TMyIniFile& ini = *Ini;
    // a file that could not be loaded is never written over (said when it was
    // refused), and the end of the program waits for no one
    if (!ini.Image().Fault().empty()) return;
    TIniUpdateBracket bracket(ini);
    ini.WriteString("VersionInfo", "ExeName", GetExeName());
    ini.WriteString("VersionInfo", "Version", VersionText);
    ini.WriteInteger("VersionInfo", "FileVersion", cItemClassVersion);
    WriteInstallationCodePage(ini);
    ini.WriteInteger("System", "Scaling", SystemRec.Scaling);
    ini.WriteInteger("System", "Capture", SystemRec.Fang);
    ini.WriteInteger("System", "Filter", SystemRec.LastFilter);
    ini.WriteString("System", "User", SystemRec.User);
    ini.WriteBool("System", "FullScreen", SystemRec.FullScreen);
    ini.WriteBool("System", "DispPlaceNr", SystemRec.DispPlaceNr);
    ini.WriteInteger("System", "MaxUndoCount", SystemRec.MaxUndoCount);
    ini.WriteInteger("System", "UnitId", g_LengUnit.UnitId());
    ini.WriteString("NC-MODUL", "MASCHINE", SystemRec.AktMasch);
    WriteMargin(ini, "Margin1", Margin1);
    WriteMargin(ini, "Margin2", Margin2);
}

// Stores the page in force, even when it was only derived from the language. The next load then
// finds an explicit entry, and a later change of Language no longer alters the page.
void WriteInstallationCodePage(TCustomIniFile& ini) {
    ini.WriteString("System", "CodePage", CodePageName(InstallationCodePage()));
}

// Saves first, while the settings and texts still exist, then lets go of the language and frees
// the objects. A failed save is reported and does not stop the rest.
void GlobalDone() {
    try {
        WriteBackSettings();
    } catch (const std::exception& e) {
        // said while the station's words are there (once: a shutdown that
        // said it already says nothing more); freeing the file below tries
        // once more and says nothing more
        ReportWriteFailure(Ini ? Ini->FileName() : std::string("settings"), e.what());
    }
    // the language keeps its name; its texts go with the settings
    auto left = std::make_shared<TProgramLanguage>(*ProgramLanguage());
    // Works on a copy, so a thread still holding the previous language object keeps its texts.
    // Both members are cleared because the function shares ownership of the file as well.
    left->Texts.reset();
    left->GetStringFunc = nullptr;
    SetProgramLanguage(std::move(left));
    g_UserIni.reset();
    g_Ini.reset();
    UserIni = Ini = nullptr;
    // Cleared before their owners are reset, so the public pointers do not dangle.
    LastEndPoint = cDefPointRef = nullptr;
    g_DefPointRef.reset();
    g_LastEndPoint.reset();
    DxfColorMap.Clear();
    g_ValueCallback = nullptr;
}

// Without a hook there is no one to ask, and the answer counts as no; callers should phrase
// questions so that no is the harmless choice.
bool AskYesNo(const std::string& text) { return AskYesNoHook ? AskYesNoHook(text) : false; }

// Reports only on an exact match, not from a level upwards: DebugMode 3 shows Debug(3) but not
// Debug(2). As DebugMode defaults to 0, a call with 0 does report.
void Debug(int32_t number) {
    if (number != DebugMode) return;
    std::string text = "Debug: " + IntToStr(number);
    if (ShowMessageHook) ShowMessageHook(text);
    else std::fprintf(stderr, "%s\n", text.c_str());
}

// Axis 0 is X and 1 is Y; refType runs from 0 to 2. EdgeNames(1, 2) looks up "top" and returns it
// in the current language. Any other axis or refType gives an empty string, and the range check
// guards the table access.
std::string EdgeNames(int32_t axis, int32_t refType) {
    static const char* const kX[3] = {"left", "center", "right"};
    static const char* const kY[3] = {"bottom", "center", "top"};
    if (refType < 0 || refType > 2) return {};
    if (axis == 0) return GetString(kX[refType]);
    if (axis == 1) return GetString(kY[refType]);
    return {};
}

void InitGlobalUnits() {
    ClearRefusedFiles();  // a session's record of files refused at load starts empty
    KvCommonInit();
    LengUnitsInit();
    GlobalInit();
    // Comes last so that it gets the INI after any redirect.
    if (Ini) NcGlobalInit(*Ini);
}

// Takes down in reverse order. GlobalDone must be first, because its write-back still asks
// g_LengUnit for the unit to save.
void DoneGlobalUnits() {
    GlobalDone();
    LengUnitsDone();
    KvCommonDone();
}

}  // namespace kv
