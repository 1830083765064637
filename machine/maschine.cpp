// The machine list, the current machine and the machine base class.
#include "machine/maschine.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "foundation/codepage.h"
#include "foundation/global.h"
#include "foundation/paths.h"
#include "foundation/exceptlog.h"
#include "foundation/speech.h"
#include "foundation/filewords.h"
#include "foundation/msgtext.h"
#include "foundation/ncglobal.h"
#include "foundation/writeplace.h"
#include "machine/tolerances.h"

namespace kv {

TStringList MachineList;
TMachineConfigEditHook MachineConfigEditHook;
bool SwapX = false;
bool SwapY = false;

namespace {

// The rapid speed is in m/min, lengths in mm.
constexpr Extended kMmPerM = 1000.0L;

// A machine list longer than this is damage: each entry is a section of its own
// that an operator picks from a list.
constexpr int kMaxMachines = 1000;

std::unique_ptr<TMachine> g_current;
std::map<int, TMachineFactory>& Registry() {
    static std::map<int, TMachineFactory> registry;
    return registry;
}
std::vector<TMachineChangeMethod> g_listeners;

// --- the settings this unit keeps in the global store --------------------------
TMyIniFile& MainIni() {
    KV_CHECK(Ini != nullptr);
    return *Ini;
}
void SetCurrentMachineSettings(const std::string& section, const std::string& kennung, const std::string& tools,
                               const std::string& config, const std::string& traversen) {
    SystemRec.AktMasch = section;
    SystemRec.AktMAS = kennung;
    SystemRec.AktTools = tools;
    SystemRec.AktConfig = config;
    TraversenName = traversen;
}

void FreeMachine(std::unique_ptr<TMachine>& m) {
    if (!m) return;
    if (m->ProgramOpen()) m->EndProgram();
    m.reset();
}

bool IsProgramNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The first character of the text that no program name on the control may
// hold, whole (all bytes of a UTF-8 letter); empty when there is none.
std::string ForeignCharacter(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsProgramNameChar(text[i])) continue;
        size_t end = i;
        NextUtf8(text, end);
        return std::string(text.substr(i, end - i));
    }
    return {};
}

EProgramFileError RefusedProgramName(const std::string& name, const std::string& reason) {
    return EProgramFileError(
        FormatStringOr("program_%s_refused_%s", "the panel \"%s\" cannot become an NC program: %s", {name, reason}));
}

bool SameMethod(const TMachineChangeMethod& a, const TMachineChangeMethod& b) {
    return a.Data == b.Data && a.Code == b.Code;
}

// In registration order, the list taken once: a listener added meanwhile is
// not called, and one removed meanwhile (its window closed by an earlier
// listener) is not called either.
void NotifyListeners(TMachine* machine) {
    const std::vector<TMachineChangeMethod> snapshot = g_listeners;
    for (const auto& l : snapshot) {
        const bool registered = std::any_of(g_listeners.begin(), g_listeners.end(),
                                            [&](const TMachineChangeMethod& r) { return SameMethod(r, l); });
        if (registered) l.Call(machine);
    }
}

}  // namespace

// ---------------------------------------------------------------- machine list

void ReadMachineList() {
    MachineList.Clear();
    TMyIniFile& ini = MainIni();
    int count = ini.ReadInteger("MACHINES", "COUNT", 0);
    if (count > kMaxMachines) {
        WriteExceptLog("[MACHINES] COUNT " + std::to_string(count) + " cut to " + std::to_string(kMaxMachines));
        count = kMaxMachines;
    }
    if (count > 0) {
        for (int i = 1; i <= count; ++i) MachineList.Add(ini.ReadString("MACHINES", "M" + std::to_string(i), ""));
    } else {
        TStringList keys;
        ini.ReadSection("MACHINES", keys);
        for (int i = 0; i < keys.Count(); ++i) MachineList.Add(keys[i]);
    }
    SelectMachine(SystemRec.AktMasch);
}

TMachine* CurrentMachine() { return g_current.get(); }

void SelectMachine(const std::string& sectionName) {
    // A copy: the name may be the current-machine setting that is cleared below.
    const std::string section = sectionName;
    if (g_current && SameText(g_current->SectionName(), section)) return;
    // The generation reads the machine on the worker; freeing it would pull the
    // ground from under it.
    if (g_current) CheckNotGenerating(*g_current);
    FreeMachine(g_current);
    SetCurrentMachineSettings("", "", "", "", "");
    if (!section.empty()) {
        int number = MainIni().ReadInteger(section, "POSTPROCESSOR", 0);
        if (TMachineFactory factory = FindMachineClass(number)) {
            try {
                g_current = TMachine::InitFromSection(MainIni(), section, factory);
            } catch (...) {
                // A machine whose configuration is refused: no machine is current,
                // and the listeners must not keep the freed one.
                NotifyListeners(nullptr);
                throw;
            }
            TMachine* m = g_current.get();
            SetCurrentMachineSettings(section, m->Kennung(), m->ToolsName(), m->Config(),
                                      m->Def() ? m->Def()->Traversen : std::string());
        }
    }
    if (g_current)
        g_current->NotifyChanged();
    else
        NotifyListeners(nullptr);  // listeners learn that no machine is current
}

void EditMachineConfig(TMachine* machine) {
    if (MachineConfigEditHook) MachineConfigEditHook(machine);
}

void RegisterMachineClass(int number, TMachineFactory factory) { Registry()[number] = std::move(factory); }

TMachineFactory FindMachineClass(int number) {
    auto it = Registry().find(number);
    return it == Registry().end() ? TMachineFactory() : it->second;
}

void AddMachineChangeListener(const TMachineChangeMethod& method) {
    TMachineChangeMethod spoken = method;
    spoken.Call = Spoken(method.Call);
    g_listeners.push_back(std::move(spoken));
}

void RemoveMachineChangeListener(const TMachineChangeMethod& method) {
    g_listeners.erase(std::remove_if(g_listeners.begin(), g_listeners.end(),
                                     [&](const TMachineChangeMethod& l) { return SameMethod(l, method); }),
                      g_listeners.end());
}

void DoneMachineUnit() {
    g_listeners.clear();
    FreeMachine(g_current);
    MachineList.Clear();
    Registry().clear();
}

void TMachine::NotifyChanged() { NotifyListeners(this); }

// ---------------------------------------------------------------- cup lines

std::string FormatCupPosLine(int console, int cup, bool flag, Extended x, Extended y) {
    std::string s = Format("%d.%d=%f %f", {console, cup, x, y});
    if (flag) s += "*";
    return s;
}

bool ParseCupPosLine(const std::string& text, int& console, int& cup, Extended& x, Extended& y, bool& flag) {
    console = cup = 0;
    x = y = 0;
    flag = false;
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    std::string left = text.substr(0, eq);
    size_t dot = left.find('.');
    if (dot == std::string::npos) return false;
    console = StrToIntDef(Trim(left.substr(0, dot)), 0);
    cup = StrToIntDef(Trim(left.substr(dot + 1)), 0);
    std::string right = text.substr(eq + 1);
    if (!right.empty() && right.back() == '*') {
        right.pop_back();
        flag = true;
    }
    size_t blank = right.find(' ');
    if (blank == std::string::npos) return false;
    // Lines written by older stations may carry the local "," separator.
    auto number = [](std::string s, Extended& out) {
        s = Trim(s);
        std::replace(s.begin(), s.end(), ',', '.');
        return TryStrToFloat(s, out);
    };
    if (!number(right.substr(0, blank), x) || !number(right.substr(blank + 1), y)) return false;
    return console > 0 && cup > 0;
}

std::string ProgramNameFile(const std::string& name) {
    const std::string file = ExtractFileName(name);
    const std::string ext = ExtractFileExt(file);
    const std::string base = file.substr(0, file.size() - ext.size());
    if (base.empty()) throw RefusedProgramName(name, GetStringOr("program_name_missing", "it has no program name"));
    std::string foreign = ForeignCharacter(base);
    if (foreign.empty() && ext == ".") throw RefusedProgramName(name, GetStringOr("program_name_ends_with_dot", "it ends with \".\""));
    if (foreign.empty() && !ext.empty()) foreign = ForeignCharacter(ext.substr(1));
    if (!foreign.empty())
        throw RefusedProgramName(name, FormatStringOr("program_name_char_%s",
                                                      "\"%s\" cannot stand in a program name on the control "
                                                      "(letters A to Z, digits and \"_\" only)",
                                                      {foreign}));
    return file;
}

// ---------------------------------------------------------------- TMachine

TMachine::TMachine() : tools_(std::make_unique<TMachineTools>(*this)), panel_(std::make_unique<TMachinePanel>(*this)) {
    for (int i = 0; i < 10; ++i) priorities_[i] = i;
}

TMachine::~TMachine() = default;

std::unique_ptr<TMachine> TMachine::InitFromSection(TMyIniFile& ini, const std::string& section,
                                                    const TMachineFactory& factory) {
    TMachineParams p;
    p.Section = section;
    p.Kennung = ini.ReadString(section, "Kennung", "");
    p.CfgName = ini.ReadString(section, "CFGNAME", p.Kennung);
    p.NcPath = ini.ReadPath(section, "NC-PATH", BaseDir, "");
    p.Ext = ini.ReadString(section, "EXT", "");
    p.UseCfg = ini.ReadString(section, "USECFG", "");
    std::string config = ini.ReadString(section, "CONFIG", SystemRec.AktConfig);
    p.IniName = ini.ReadPath(section, "INI", ConfDir, "");
    p.ToolsName = ini.ReadPath(section, "TOOLS", ConfDir, SystemRec.AktTools);
    std::unique_ptr<TMachine> m = factory();
    KV_CHECK(m != nullptr);
    m->Create(p);
    m->SetConfig(config, true);
    SwapX = m->StopDirX() < 0;
    SwapY = m->StopDirY() < 0;
    return m;
}

void TMachine::StoreSections(const TMachineParams& p) {
    // Names and paths keep their case: on this system a file named in another
    // case is another file.
    toolsName_ = p.ToolsName;
    ext_ = p.Ext;
    cfgName_ = p.CfgName;
    kennung_ = p.Kennung;
    ncPath_ = p.NcPath;
    useCfg_ = p.UseCfg;
    section_ = p.Section;
}

void TMachine::Create(const TMachineParams& p) {
    SupportsLineSimulation = false;
    if (!p.IniName.empty()) {
        ownIni_ = std::make_unique<TMyIniFile>(MakeAbsolutePath(DefaultExtension(p.IniName, "INI"), ConfDir), true);
        machineIni_ = ownIni_.get();
    } else {
        machineIni_ = &MainIni();
    }
    StoreSections(p);

    TMyIniFile& ini = *machineIni_;
    SafeZ = ini.ReadFloat("Global", "SafeZ", 0);
    MinDistZ = ini.ReadFloat("Global", "MinDistZ", 0);
    ToolIdMode = ini.ReadInteger("Global", "ToolIdMode", 0);
    MaxToolsPerStep = ini.ReadInteger("NC-MODUL", "MaxToolsPerStep", 24);
    OptimParam = ini.ReadInteger("Global", "OptimParam", 10000);
    RapidSpeed = ini.ReadFloat("Global", "RapidSpeed", 1.0);
    Acceleration = ini.ReadFloat("Global", "Acceleration", 0);
    drillChangeTime_ = ini.ReadFloat("Global", "DrillChangeTime", 0);
    headChangeTime_ = ini.ReadFloat("Global", "HeadChangeTime", 0);
    toolChangeTime_ = ini.ReadFloat("Global", "ToolChangeTime", 0);
    UnsetValue = kUnsetValue;

    tools_->Clear();
    ReadSettings();
    ReadPriorities();

    def_ = std::make_unique<TMaschDef>(ChangeFileExt(kennung_, ".MAS"), ChangeFileExt(toolsName_, ".WKZ"));
    SafeZ = std::min(SafeZ, def_->MaxP.z);
}

void TMachine::AssignTo(TMachine& d) const {
    d.section_ = section_;
    d.SupportsLineSimulation = SupportsLineSimulation;
    d.UseCorrection = UseCorrection;
    d.CheckLeftRight = CheckLeftRight;
    d.DirectCorrect = DirectCorrect;
    d.OptimParam = OptimParam;
    tools_->AssignTo(*d.tools_);
    panel_->AssignTo(*d.panel_);
    d.ext_ = ext_;
    d.cfgName_ = cfgName_;
    d.kennung_ = kennung_;
    d.MaxToolsPerStep = MaxToolsPerStep;
    d.ncPath_ = ncPath_;
    d.UsePocketCorrect = UsePocketCorrect;
    d.ProgrammedStop = ProgrammedStop;
    d.UnsetValue = UnsetValue;
    d.programFile_ = programFile_;
    d.programOpen_ = false;
    d.SetOrigin(panel_->OriginOffset());
    // The configured name, not the displayed one: the displayed name has lost its
    // folder and prefix and would be written back into the machine section.
    d.SetConfig(config_, true);
}

void TMachine::ReadSettings() { UsePocketCorrect = machineIni_->ReadBool("Global", "UsePocketCorrect", false); }

void TMachine::ReadPriorities() {
    static const char* const kKeys[6] = {"TX", "TA", "VB", "HB", "NT", "KN"};
    for (int i = 0; i < 6; ++i) priorities_[i] = machineIni_->ReadInteger("Priority", kKeys[i], i);
}

int32_t TMachine::Priority(int kind) const {
    RangeCheck(kind, 0, 9);
    return priorities_[kind];
}

bool TMachine::SetConfig(const std::string& config, bool load) {
    if (load) CheckNotGenerating(*this);
    std::string disp = ExtractFileName(config);
    disp = disp.substr(0, disp.size() - ExtractFileExt(disp).size());
    if (!cfgName_.empty() && disp.size() >= cfgName_.size() && SameText(disp.substr(0, cfgName_.size()), cfgName_))
        disp = disp.substr(cfgName_.size());
    dispConfig_ = disp;

    if (def_) {
        std::string file = DefaultExtension(config, "BSL");
        if (!file.empty() && IsRelativePath(file)) file = IncludeTrailingPathDelimiter(NcCfgPath) + file;
        file = MakeAbsolutePath(file, ConfDir);
        if (load && !config.empty())
            def_->LoadToolLoading(file);
        else
            def_->SetToolLoadingPath(config.empty() ? std::string() : file);
    }
    config_ = config;
    // remembered for the next start: a settings file that cannot take it does
    // not stop the machine (it is said once)
    TIniSideWrites aside;
    MainIni().WritePath(section_, "CONFIG", ConfDir, config);
    return true;
}

void TMachine::ReloadDefinition() {
    if (!def_) return;
    CheckNotGenerating(*this);
    def_->Reload();
    NotifyChanged();
}

std::string TMachine::GetToolLoadingFile() const { return def_ ? def_->ToolLoadingPath() : std::string(); }

void TMachine::LoadToolLoading(const std::string& path) {
    CheckNotGenerating(*this);
    if (def_) def_->LoadToolLoading(path);
}

void TMachine::ReportProgress(int operation, int step) {
    if (progress_) progress_(operation, step);
}

// ---------------------------------------------------------------- hooks

void TMachine::SelectTool(int place, int face) { tools_->Select(place); }

void TMachine::SetOrigin(const TVektor& p) { panel_->SetOrigin(p); }

// ---------------------------------------------------------------- axes and angles

Extended TMachine::MachineX(Extended x) const {
    if (IsUnset(x) || !def_ || def_->AxisX >= 0) return x;
    return -x;
}

Extended TMachine::MachineY(Extended y) const {
    if (IsUnset(y) || !def_ || def_->AxisY >= 0) return y;
    return -y;
}

Extended TMachine::MachineZ(Extended z) const {
    if (IsUnset(z) || !def_ || def_->AxisZ >= 0) return z;
    return -z;
}

TVektor TMachine::MachineAxes(const TVektor& p) const { return TVektor{MachineX(p.x), MachineY(p.y), MachineZ(p.z)}; }

Extended TMachine::FaceAngle(int face) const {
    switch (face) {
        case 2: return 90;
        case 3: return 180;
        case 4: return 270;
        default: return 0;
    }
}

Extended TMachine::WrapCAngle(Extended angle) const {
    if (!def_ || !(def_->MaxC - def_->MinC > kCRangeEps) || !std::isfinite(angle)) return angle;
    // Whole turns first, so that a far-off angle does not take a turn per step.
    if (angle + kCRangeEps < def_->MinC) angle += 360 * std::floor((def_->MinC - angle - kCRangeEps) / 360);
    while (angle + kCRangeEps < def_->MinC) angle += 360;
    if (angle - kCRangeEps > def_->MaxC) angle -= 360 * std::floor((angle - kCRangeEps - def_->MaxC) / 360);
    while (angle - kCRangeEps > def_->MaxC) angle -= 360;
    return angle;
}

void TMachine::SetCAngle(Extended grad) {
    cAngle_ = grad;
    cAngleRad_ = grad * GradPi;
}

bool TMachine::IsUnset(Extended x) const { return std::fabs(std::fabs(x) - kUnsetValue) < kUnsetTolerance; }

int TMachine::StopDirX() const { return (def_ && (def_->EdgeX < 0 || def_->EdgeX == 2)) ? -1 : 1; }
int TMachine::StopDirY() const { return (def_ && (def_->EdgeY < 0 || def_->EdgeY == 2)) ? -1 : 1; }

// ---------------------------------------------------------------- times and groups

Extended TMachine::MoveTime(Extended distance) const {
    if (IsNull(distance)) return 0;
    if (IsNull(RapidSpeed)) return distance;
    const Extended v = RapidSpeed * kMmPerM;  // m/min to mm/min
    if (IsNull(Acceleration)) return distance / v;
    const Extended a = Acceleration * kMmPerM;
    const Extended s = v * v / a;
    if (distance <= s) return std::sqrt(distance / a);
    return (distance - s) / v + 2 * v / a;
}

bool TMachine::GroupsByPlace(int kind) const { return kind == 0 || kind == 1 || kind == 4 || kind == 5; }

// ---------------------------------------------------------------- program frame

void TMachine::AddLine(const std::string& text) { lines_.Add(text); }
void TMachine::AddLines(const TStringList& lines) { lines_.AddStrings(lines); }
void TMachine::AddCupPosLine(const std::string& text) { cupPosLines_.Add(text); }
void TMachine::AddCupPosLines(const TStringList& lines) { cupPosLines_.AddStrings(lines); }

std::string TMachine::IntText(int32_t n) const { return n == -1 ? std::string() : std::to_string(n); }

std::string TMachine::NumText(Extended x) const {
    if (std::fabs(x) == kUnsetValue) return "";
    std::string s = Format("%.1f", {x});
    return s.size() > 15 ? s.substr(0, 15) : s;
}

std::string TMachine::ProgramFileName(const std::string& name) const {
    return ProgramPlace(name, ChangeFileExt(ProgramNameFile(name), ext_.empty() ? std::string() : "." + ext_));
}

std::string TMachine::ProgramPlace(const std::string& name, const std::string& file) const {
    if (!ncPath_.empty()) return ChangeFilePath(file, ncPath_);
    // The name's own folder: it leads where it says, never up and out.
    const std::string folder = ExtractFilePath(name);
    if (HasParentStep(folder)) throw RefusedProgramName(name, GetStringOr("program_folder_leads_up", "its folder leads up with \"..\""));
    return folder + file;
}

namespace {

// The one file the program's name means on this disk. Folders are found in
// any spelling (NC-PATH and the name's folders are places, not names). The
// control keeps its programs in one folder and does not tell upper from lower
// case: a file whose part differs from the name's only in that way is the
// program of another name, and writing this one would silently replace it.
// A link in the folder does not carry the program out of it, whether its
// target is there or not: the one writer's rule decides here, as it does when
// the program is written.
std::string ResolveProgramFile(const std::string& name, const std::string& spelled) {
    const std::string file = ResolvePath(spelled);
    if (ExtractFileName(file) != ExtractFileName(spelled) && FileExists(file))
        throw RefusedProgramName(name, FormatStringOr("program_other_spelling_%s",
                                                      "it would write over \"%s\", the program of a name spelt "
                                                      "otherwise (the control does not tell upper from lower case)",
                                                      {file}));
    try {
        WritePlace(file);
    } catch (const EWriteRefused& e) {
        throw RefusedProgramName(name, e.Message());
    } catch (const EFOpenError&) {
        // a folder not made yet: SaveProgram makes it
    }
    return file;
}

}  // namespace

void TMachine::ForgetProgram() {
    programFile_.clear();
    lines_.Clear();
    cupPosLines_.Clear();
}

void TMachine::BeginProgram(const std::string& name) {
    if (programOpen_) EndProgram();
    // A refused name leaves nothing of the last program behind.
    ForgetProgram();
    const std::string file = ResolveProgramFile(name, ProgramFileName(name));
    programOpen_ = true;
    programFile_ = file;
    lastPos1_ = lastPos2_ = kUnsetValue;
    tools_->Clear();
}

void TMachine::WriteHeader(const std::string& title) {
    currentFace_ = 0;
    currentPlace_ = -1;
    programTitle_ = title;
}

void TMachine::EndProgram() { programOpen_ = false; }

void TMachine::ResetGeneration() {
    programOpen_ = false;
    panel_->Reset();
}

void TMachine::WriteCupPoint(const TVektor& p) { AddCupPosLine(NumText(p.x) + " " + NumText(p.y)); }

void TMachine::FinishContour(bool last, int keepFrame, Extended x, Extended y, Extended depth, int carrier) {
    EndContour(last ? 2 : 1, keepFrame, x, y, depth, carrier);
}

void TMachine::StraightCut(const TVektor& start, const TVektor& end, Extended cAngle, Extended inclination,
                           Extended feedPercent, Extended lineFeedPercent, int place, int workCarrier,
                           int changeCarrier, int correctionSide, int mode, const TPlaceSet& placeSet) {
    StartContour(feedPercent, correctionSide, start.x, start.y, 0, cAngle, start.z, false, place, workCarrier,
                 changeCarrier, placeSet);
    LineTo(-1, lineFeedPercent, end.x, end.y, end.z, kUnsetValue);
    EndContour(mode, workCarrier, end.x, end.y, 0, changeCarrier);
}

void TMachine::SaveProgram() const {
    const std::string folder = ExtractFileDir(programFile_);
    if (programFile_.empty() || folder.empty())
        throw EProgramFileError(
            FormatStringOr("program_%s_no_nc_folder", "no NC output folder for the program \"%s\"", {programFile_}));
    // the file BeginProgram resolved, which the document and the control name
    if (const std::string why = MakeFolders(folder); !why.empty()) throw EProgramFileError(why);
    try {
        // the control's code page: a letter it lacks refuses the program, naming the line
        lines_.SaveToFile(programFile_, TTextKind::NcProgram);
    } catch (const ETextNotStorable& e) {
        throw EProgramFileError(e.Message());
    } catch (const Exception& e) {
        throw EProgramFileError(e.Message());  // names the file and why, in the station's words
    }
}

// ---------------------------------------------------------------- generation

bool TMachine::TryAcquireNcBusy(const void* owner) {
    const void* expected = nullptr;
    return ncBusy_.compare_exchange_strong(expected, owner);
}

void TMachine::ReleaseNcBusy(const void* owner) {
    const void* expected = owner;
    ncBusy_.compare_exchange_strong(expected, nullptr);
}

namespace {
std::atomic<int> g_pendingGenerations{0};
}  // namespace

void BeginNcGeneration() { g_pendingGenerations.fetch_add(1); }
void EndNcGeneration() { g_pendingGenerations.fetch_sub(1); }
int NcGenerationsPending() { return g_pendingGenerations.load(); }

void CheckNotGenerating(const TMachine& machine) {
    if (machine.NcBusy() || NcGenerationsPending() > 0)
        throw EMachineBusy("the machine is busy with an NC generation");
}

}  // namespace kv
