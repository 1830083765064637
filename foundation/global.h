// The process-wide settings: read from the main INI file at start-up
// (ReloadIni), kept in globals every subsystem reads, partly written back at the
// end of the program. Also the language file and the panel defaults.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/sysutils.h"

namespace kv {

class TPointRef;

struct TSystemRec {
    int32_t Scaling = 80;
    int32_t Fang = 5;  // pick and snap distance in pixels ("Capture")
    // the language ([System] Language) has one holder: ProgramLanguage(), taken by ChangeLanguage
    bool LangEdit = false;
    std::string LangFile;
    std::string User = "Korvane";  // names the palette file
    std::string WorkList;
    std::string FuncFile;
    std::string GlobFile;
    int32_t LastFilter = 1;
    int32_t DefPriority = 0;
    int32_t AktPriority = 0;  // the priority new items take
    int32_t IncPriority = 0;
    bool Transparent = false;   // every panel side counts as visible (not stored)
    bool ShowPriority = false;  // priorities labelled in the views (not stored)
    bool AutoShowNc = true;
    std::string LastKenn;
    std::string AktMasch;  // current machine section
    std::string AktMAS;    // machine identifier
    std::string AktTools;  // tool file
    std::string AktConfig; // tool-loading configuration
    Extended ToolplaceRadius = 15.0L;
    bool FullScreen = false;
    bool PlaceEdit = false;
    bool DispPlaceNr = false;
    int32_t MaxUndoCount = 100;
    bool PostOnEdItemChange = false;
    bool AutoCreatePRM = false;
    bool AutoCreateEMF = false;
};

// Defaults of new panels and of items without parent (section "Panel").
struct TPanelRec {
    double DX = 600.0, DY = 400.0, DZ = 19.0;
    int16_t GutSeite = 0;
    double OfsX = 0, OfsY = 0, OfsZ = 0;
    double FinX = 0, FinY = 0, FinZ = 0;
    Extended DefOfsZ = 0;
    bool UseFinX = true, UseFinY = true, UseFinZ = true, UseStandardZOffset = true;
    double Safe[6] = {10.0, 10.0, 10.0, 10.0, 10.0, 10.0};
    double Maserung = 0;
    std::string Fields = "0";  // at most 8 characters
    int16_t Side = 0;
    int32_t DefEdge = 1;
};

// The view colours of section "Colors" (low byte red); 80 bytes, printing swaps them as one block.
struct TColorRec {
    int32_t BackGround = 12632256;
    int32_t PanelFrame = 0;
    int32_t PanelTop = 12632256;
    int32_t PanelSide = 8421504;
    int32_t MassLinie = 255;      // key "Maßlinie"
    int32_t MassZahl = 255;       // key "Maßzahl"
    int32_t FraesLinie = 8388608; // key "Fräslinie"
    int32_t Gegenlauf = 8421376;
    int32_t Startpunkt = 65535;
    int32_t Nuten = 65535;
    int32_t Vertikal = 0;         // key "Bohrung"
    int32_t Horizontal = 32768;
    int32_t Selected = 16777215;
    int32_t Pocket = 16711680;
    int32_t VertBottom = 255;
    int32_t Origin = 8421504;
    int32_t Errors = 16711935;
    int32_t Disabled = 8421504;
    int32_t Grid1 = 8421504;
    int32_t Grid2 = 8388608;
};
static_assert(sizeof(TColorRec) == 80);

// Page margins in millimetres.
struct TMarginRec {
    Extended Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The older record form of an item's attachment (the persistent form is TAttach).
struct TAttach0 {
    int32_t Typ = 0;
    double Distance = 0;
    bool Flying = false;
};

// One line of the DXF colour map: a DXF colour number and the colour it is shown in.
struct TDxfColorMapping {
    int32_t DxfNumber = 0;
    int32_t WinColor = 0;  // TColor
};

// --- the INI files -------------------------------------------------------------------
// Owned by this unit; ReloadIni reads into the same objects, so a pointer taken
// earlier stays valid for the whole run.
extern TMyIniFile* Ini;          // the main INI
extern TMyIniFile* UserIni;      // the user's palette file

// --- settings ----------------------------------------------------------------------------
// The end point of the last edited or picked element (section "LastPoint"), and
// the default point reference (50, 50, 0 from the low edges); both without parent.
extern TPointRef* LastEndPoint;
extern TPointRef* cDefPointRef;
inline TSystemRec SystemRec;
inline TPanelRec PanelRec;
inline TColorRec Colors;
inline TMarginRec Margin1, Margin2;
inline TStringList DxfColorMap;  // "number=colour name" lines

// The version items write at least, and the class version of the item base:
// the setting is clamped to the latter so saved files stay readable.
constexpr int32_t cItemClassVersion = 53;
inline int32_t MinVersionStore = 49;
inline int32_t DebugMode = 0;
inline int32_t WaitMSec = 0;
inline int32_t WaitMSecEnd = 0;
// [System] BlinkInterval: the blink period of the operator forms' lamps, in milliseconds.
inline int32_t BlinkInterval = 500;
inline bool UseNcThreads = true;
inline bool ShowSplash = true;
inline bool HasRegie = false;  // HMI mode
inline bool SwitchCorr = true;
inline bool GroupHKNGroove = true;
inline int32_t MaxOptBranch = 16;

// Folders, absolute after ReloadIni.
inline std::string BaseDir, LangDir, BackupDir, HelpDir;
inline std::string WkzBmpDir, PalBmpDir, PrgBmpDir;
inline std::string ConfDir, ConfDXFDir, LdfDir, HKNDir, GrpDir;
inline std::string DxfInDir, DxfOutDir, OutPath, TempDir;

inline std::string TempName = "NoName";  // name of an unsaved document
inline bool SwapZ = false;
inline bool NewCAxisHandling = false;
inline int32_t ExtCallThreshold = 50000;

// Section "DXF": the DXF import's settings.
inline int32_t FDxfType = 0;
inline Extended FDxfFactor = 1.0L;
inline Extended FDxfMinHeight = 5.0L;
inline bool FSwitchCorrection = false;
inline bool FDxfUseBlocks = false;
inline int32_t FColorPanel = 7, FColorGroove = 2, FColorVertical = 5, FColorHorizontal = 3;
inline int32_t FColorStart = 2, FColorMilling = 1, FColorPocket = 6, FColorRunfield = 7;

// Reference edges that items without parent report.
inline int32_t AktPosEdgeX = 0, AktPosEdgeY = 0, AktPosEdgeZ = 0;

// Set when the control link's unit starts; still false at the first ReloadIni.
inline bool SinumerikMode = false;
// The job list's own copy of SinumerikMode, set by the 840D machine unit when
// it starts; its meaning is the job list's.
inline bool JobListSinumerikMode = false;
// [FOREIGN] UPDATE: write the settings back at the end of the program.
inline bool UpdateIni = true;
// "Version " + the program's file version, set when the editor window starts.
inline std::string VersionText = "***";
// The help file the current language names (key "KORVANE.HLP").
inline std::string ApplicationHelpFile;
// Kept for the operator station and the machine.
inline std::string TraversenName, MachineNumber, Betriebsstundenzaehler;

// --- routines ----------------------------------------------------------------------------

// Start of the unit: installs the panel-size callback, sets the HMI defaults,
// creates the INI objects and reads the settings. GlobalDone writes back (when
// UpdateIni) and frees them.
void GlobalInit();
void GlobalDone();
// The write-back alone (when UpdateIni): the program calls it before its
// windows are destroyed. Raises when the file cannot be written; a file that
// could not be loaded is left as it is, and the log says so once.
void WriteBackSettings();
// Why the main INI could not be loaded, in the operator's words (the file's
// name, what is wrong with it, that the defaults hold and the file is not
// written); empty when it loaded. Set by ReloadIni, which also logs it.
const std::string& SettingsLoadFault();
// (Re)reads every setting from the main INI beside the program (following its
// [FOREIGN] INIFILE redirect), switches the language and opens the palette file.
// The installation's code page comes first: [System] CodePage, or without it
// the code page of the language the installation speaks ([System] Language).
void ReloadIni();
// Keeps the installation's code page in the main INI ([System] CodePage), so
// that a later change of the language leaves it as it is.
void WriteInstallationCodePage(TCustomIniFile& ini);
// The start-up pause: sleeps WaitMSec milliseconds when that is 1 or more,
// through `sleep` when given (a test's clock).
void StartupPause(const std::function<void(int32_t ms)>& sleep = {});
void GlobalLoadPanel();
void GlobalStorePanel();  // in one update bracket
// The language's text file (name + ".TXT" in LangDir) becomes the source of
// message texts; the help file is taken from its key "KORVANE.HLP". A file
// refused (for what it holds, or no file to read) keeps the language spoken
// before, when there is one; the reader's notice says why, in that language.
void ChangeLanguage(std::string_view language);
// Messages: the GUI installs these; without them AskYesNo answers no and Debug
// writes to standard error.
using TAskYesNoFunc = std::function<bool(const std::string& text)>;
using TShowMessageFunc = std::function<void(const std::string& text)>;
inline TAskYesNoFunc AskYesNoHook;
inline TShowMessageFunc ShowMessageHook;
bool AskYesNo(const std::string& text);
void Debug(int32_t number);  // shows "Debug: n" when n equals DebugMode
// "left"/"center"/"right" (axis 0) or "bottom"/"center"/"top" (axis 1) as message texts.
std::string EdgeNames(int32_t axis, int32_t refType);

// The start-up order of the settings layer, for the program and for test
// mains: control interfaces, length units, settings, NC settings; and back.
void InitGlobalUnits();
void DoneGlobalUnits();

}  // namespace kv
