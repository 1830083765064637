// The current machine: the machine list of the main INI, the registry of
// post-processor classes, machine-change listeners, and TMachine, the base of
// every post-processor with its settings, computations and program frame.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/fastini.h"
#include "foundation/geobase.h"
#include "machine/cfgtypes.h"
#include "machine/loadbase.h"
#include "machine/machpanel.h"
#include "machine/machtools.h"

namespace kv {

class TMachine;
class TAbstractSimulator;
class TNC_Obj;

// A program name that cannot become a file name inside the NC folder, or a
// program that could not be saved.
KV_DECLARE_EXCEPTION(EProgramFileError, Exception);
// The machine is in use by an NC generation: it cannot be replaced or reloaded.
KV_DECLARE_EXCEPTION(EMachineBusy, Exception);

// The unset value: a coordinate or parameter that is not given.
constexpr Extended kUnsetValue = 999999.9L;
// A value within this distance of the unset value counts as unset.
constexpr Extended kUnsetTolerance = 0.001L;

// What InitFromSection reads from a machine section and hands to Create.
struct TMachineParams {
    std::string Kennung;
    std::string Section;
    std::string CfgName;
    std::string NcPath;
    std::string Ext;
    std::string UseCfg;
    std::string IniName;
    std::string ToolsName;
};

using TMachineFactory = std::function<std::unique_ptr<TMachine>()>;
using TMachineChangeEvent = std::function<void(TMachine*)>;
using TMachineConfigEditHook = std::function<void(TMachine*)>;
using TProgressHook = std::function<void(int operation, int step)>;

// A listener is a method: data (the object) and code (which method). Removal
// compares both, as method pointers are compared.
struct TMachineChangeMethod {
    const void* Data = nullptr;
    std::string Code;
    TMachineChangeEvent Call;
};

template <class C>
TMachineChangeMethod MachineChangeMethod(C* object, void (C::*method)(TMachine*)) {
    TMachineChangeMethod m;
    m.Data = object;
    m.Code.assign(reinterpret_cast<const char*>(&method), sizeof(method));
    m.Call = [object, method](TMachine* machine) { (object->*method)(machine); };
    return m;
}

// --- machine list and current machine -----------------------------------------
extern TStringList MachineList;
extern TMachineConfigEditHook MachineConfigEditHook;
// Set when the definition's X, resp. Y, stop direction is negative.
extern bool SwapX;
extern bool SwapY;

void ReadMachineList();
TMachine* CurrentMachine();
// EMachineBusy while a generation holds the current machine.
void SelectMachine(const std::string& section);
void EditMachineConfig(TMachine* machine);
void RegisterMachineClass(int number, TMachineFactory factory);
TMachineFactory FindMachineClass(int number);
// The listener runs in the speech current where it was added (Spoken).
void AddMachineChangeListener(const TMachineChangeMethod& method);
void RemoveMachineChangeListener(const TMachineChangeMethod& method);
// End of the unit: frees the machine, the listeners, the list and the registry.
void DoneMachineUnit();

// Cup-position lines "console.cup=x y" with an optional "*".
std::string FormatCupPosLine(int console, int cup, bool flag, Extended x, Extended y);
bool ParseCupPosLine(const std::string& text, int& console, int& cup, Extended& x, Extended& y, bool& flag);

// The file part of a program name from documents, job lists or barcodes, as
// it stands: name and extension are 840D program names (letters A to Z,
// digits, "_"). Never rewritten, so two names never share a file; otherwise
// EProgramFileError naming the panel and the reason.
std::string ProgramNameFile(const std::string& name);

// Generations queued or running. While there is one, the current machine, its
// definition and its tools stay as they are: the job reads them on the worker.
void BeginNcGeneration();
void EndNcGeneration();
int NcGenerationsPending();
// EMachineBusy while the machine is held or a generation is pending.
void CheckNotGenerating(const TMachine& machine);

class TMachine : public ScriptTracked {
public:
    TMachine();
    virtual ~TMachine();
    TMachine(const TMachine&) = delete;
    TMachine& operator=(const TMachine&) = delete;

    // Reads a machine section of the main INI, constructs the registered kind
    // through the factory, then sets its configuration.
    static std::unique_ptr<TMachine> InitFromSection(TMyIniFile& ini, const std::string& section,
                                                     const TMachineFactory& factory);
    virtual void Create(const TMachineParams& params);
    virtual void AssignTo(TMachine& dest) const;
    virtual void ReadSettings();
    virtual void ReadPriorities();
    virtual int32_t Priority(int kind) const;
    virtual bool SetConfig(const std::string& config, bool load);
    // EMachineBusy while a generation holds the machine.
    virtual void ReloadDefinition();
    std::string GetToolLoadingFile() const;
    void LoadToolLoading(const std::string& path);
    void ReportProgress(int operation, int step);
    void NotifyChanged();

    // Identity and files.
    const std::string& SectionName() const { return section_; }
    const std::string& Kennung() const { return kennung_; }
    const std::string& CfgName() const { return cfgName_; }
    const std::string& Ext() const { return ext_; }
    const std::string& NcPath() const { return ncPath_; }
    const std::string& ToolsName() const { return toolsName_; }
    const std::string& Config() const { return config_; }
    const std::string& DispConfig() const { return dispConfig_; }
    TMaschDef* Def() const { return def_.get(); }
    TMyIniFile& MachineIni() const { return *machineIni_; }

    // Settings.
    Extended SafeZ = 0;
    Extended MinDistZ = 0;
    int32_t ToolIdMode = 0;
    int32_t MaxToolsPerStep = 24;
    int32_t OptimParam = 10000;
    Extended RapidSpeed = 1.0L;
    Extended Acceleration = 0;
    bool UsePocketCorrect = false;
    Extended UnsetValue = kUnsetValue;
    bool SupportsLineSimulation = false;
    bool UseCorrection = false;
    bool CheckLeftRight = false;
    bool DirectCorrect = false;

    // --- the parts -------------------------------------------------------
    // The current tool, the lookups of places and tools, the pending change,
    // the carrier, speeds and feeds.
    TMachineTools& Tools() const { return *tools_; }
    // The panel written for: its size and levels, stop and origin, the
    // workpieces of the generation, machine points and their range.
    TMachinePanel& Panel() const { return *panel_; }

    // --- hooks of the post-processors ----------------------------------------
    // The place becomes the current tool (Tools); a post-processor may take
    // more with it.
    virtual void SelectTool(int place, int face);
    // The origin offset (Panel), then whatever a post-processor writes for it.
    virtual void SetOrigin(const TVektor& p);
    // The origin of the bound workpiece changed.
    virtual void OriginChanged() {}

    // --- axes and angles ---------------------------------------------------
    virtual Extended MachineX(Extended x) const;
    virtual Extended MachineY(Extended y) const;
    virtual Extended MachineZ(Extended z) const;
    virtual Extended ProgramX(Extended x) const { return MachineX(x); }
    virtual Extended ProgramY(Extended y) const { return MachineY(y); }
    virtual Extended ProgramZ(Extended z) const { return MachineZ(z); }
    virtual TVektor MachineAxes(const TVektor& p) const;
    virtual Extended FaceAngle(int face) const;
    virtual Extended WrapCAngle(Extended angle) const;
    virtual void SetCAngle(Extended grad);
    Extended CAngle() const { return cAngle_; }
    Extended CAngleRad() const { return cAngleRad_; }
    virtual bool IsUnset(Extended x) const;
    // +1, or -1 when the definition's stop direction is negative.
    int StopDirX() const;
    int StopDirY() const;

    // Whether the operation is a drilling (the tool-change minimiser's steps);
    // no operation is one on a machine without operation writers.
    virtual bool IsVerticalDrill(const TNC_Obj& op) const { return false; }

    // --- times and groups --------------------------------------------------
    virtual Extended MoveTime(Extended distance) const;
    virtual Extended DrillChangeTime() const { return drillChangeTime_; }
    virtual Extended HeadChangeTime() const { return headChangeTime_; }
    virtual Extended ToolChangeTime() const { return toolChangeTime_; }
    virtual bool GroupsByPlace(int kind) const;
    // True when a drilling at the place is written with the whole place set of
    // its stroke (the spindle selection of a multi-spindle head), so that the
    // tool-change minimiser may drill other holes with it; everywhere else
    // each hole is a stroke of its own.
    virtual bool DrillsPlaceSet(int place) const { return false; }

    // --- program frame -----------------------------------------------------
    virtual void AddLine(const std::string& text);
    virtual void AddLines(const TStringList& lines);
    virtual void AddCupPosLine(const std::string& text);
    virtual void AddCupPosLines(const TStringList& lines);
    virtual std::string IntText(int32_t n) const;
    virtual std::string NumText(Extended x) const;
    // The program's file: the name (ProgramNameFile) with EXT as extension,
    // placed by ProgramPlace. EProgramFileError for a refused name.
    virtual std::string ProgramFileName(const std::string& name) const;
    // The file placed into NC-PATH in place of the name's own folder; with an
    // empty NC-PATH the name's own folder stays (refused when it holds "..").
    std::string ProgramPlace(const std::string& name, const std::string& file) const;
    virtual void SetProgramFile(const std::string& name) { programFile_ = name; }
    // Refused (EProgramFileError) for a name the control cannot take and for
    // one whose file exists under another spelling.
    virtual void BeginProgram(const std::string& name);
    // No program file name and empty texts: what a generation that writes no
    // program leaves behind.
    void ForgetProgram();
    virtual void WriteHeader(const std::string& title);
    virtual void EndProgram();
    virtual void ResetGeneration();
    virtual void WriteCupPoint(const TVektor& p);
    // Hands the last program to the control; false when the control refused it.
    // The base machine has no control to talk to.
    virtual bool CopyToControl() { return true; }
    // Appends part n of the main-program definition (post-processors that have one).
    virtual void WriteMainProgramPart(TStringList& lines, int n) {}
    virtual void BeginGeneration() {}
    virtual int ReservedQuery() { return 0; }
    virtual void ReservedHook() {}
    // Saves the program text to the program file, creating its folder;
    // EProgramFileError when the file has no folder or cannot be written.
    void SaveProgram() const;
    const std::string& ProgramFile() const { return programFile_; }
    const std::string& ProgramTitle() const { return programTitle_; }
    bool ProgramOpen() const { return programOpen_; }
    TStringList& Lines() { return lines_; }
    TStringList& CupPosLines() { return cupPosLines_; }
    int CurrentFace() const { return currentFace_; }
    int CurrentPlace() const { return currentPlace_; }
    Extended LastPos1() const { return lastPos1_; }
    Extended LastPos2() const { return lastPos2_; }
    bool ProgrammedStop = false;
    // The rotation frame of the contour being written (centre, degrees).
    Extended ContourRotAngle = 0;
    TVektor ContourRotCentre;
    // Set while a contour's elements are written: they keep the correction.
    bool ContourContinues = false;
    // The role of the contour being written in an edge-banding sequence.
    int32_t ContourRole = 0;

    // --- motion primitives (written by the post-processors) ------------------
    // Feeds are percentages; depths are measured down from the face; placeSet
    // holds place numbers.
    virtual void StartContour(Extended feedPercent, int correctionSide, Extended x, Extended y, Extended startZ,
                              Extended cAngle, Extended depth, bool noFrame, int place, int workCarrier,
                              int changeCarrier, const TPlaceSet& placeSet) {}
    virtual void LineTo(int correctionSide, Extended feedPercent, Extended x, Extended y, Extended depth,
                        Extended cAngle) {}
    virtual void ArcTo(bool clockwise, int turns, Extended endX, Extended endY, Extended endDepth, Extended cAngle,
                       Extended centreX, Extended centreY, Extended centreDepth, int correctionSide,
                       Extended feedPercent, int face) {}
    virtual void EndContour(int mode, int keepFrame, Extended x, Extended y, Extended depth, int carrier) {}
    // EndContour with mode 2 for the last contour, else 1.
    virtual void FinishContour(bool last, int keepFrame, Extended x, Extended y, Extended depth, int carrier);
    virtual void RotateC(Extended cAngle) {}
    // One straight cut between two points whose Z are depths; inclination is
    // ignored here (the extended 840D class cuts inclined saws).
    virtual void StraightCut(const TVektor& start, const TVektor& end, Extended cAngle, Extended inclination,
                             Extended feedPercent, Extended lineFeedPercent, int place, int workCarrier,
                             int changeCarrier, int correctionSide, int mode, const TPlaceSet& placeSet);

    // --- simulation --------------------------------------------------------
    // -1: the machine handled the line; 0: the simulator parses it.
    virtual int SimulateLine(TAbstractSimulator* simulator, const std::string& line) { return 0; }
    virtual bool NextDrillTool(TVektor& position, Extended& cOffsetAngle, Extended& diameter, Extended& length) {
        return false;
    }
    // Left by SimulateLine for the simulator's line kinds 1 to 5 (no machine of
    // this system reports them).
    int32_t SimFeed = 0;
    TVektor SimPoint;
    int SimFace = 0;
    Extended SimCAngle = 0, SimApproach = 0, SimDepth = 0;
    // Arc centres I and J are absolute in this machine's programs.
    bool AbsoluteCentre = false;

    // --- generation --------------------------------------------------------
    // The busy flag has an owner; only the owner releases it.
    bool TryAcquireNcBusy(const void* owner);
    void ReleaseNcBusy(const void* owner);
    bool NcBusy() const { return ncBusy_.load() != nullptr; }
    void SetProgressHook(TProgressHook hook) { progress_ = std::move(hook); }
    const TProgressHook& ProgressHook() const { return progress_; }

protected:
    TStringList lines_;
    TStringList cupPosLines_;
    int currentFace_ = 0;
    int currentPlace_ = -1;
    bool programOpen_ = false;
    std::string programFile_;
    std::string programTitle_;
    Extended lastPos1_ = kUnsetValue, lastPos2_ = kUnsetValue;

private:
    void StoreSections(const TMachineParams& p);

    std::string section_, kennung_, cfgName_, ncPath_, ext_, useCfg_, toolsName_;
    std::string config_, dispConfig_;
    std::unique_ptr<TMyIniFile> ownIni_;
    TMyIniFile* machineIni_ = nullptr;
    std::unique_ptr<TMaschDef> def_;
    Extended drillChangeTime_ = 0, headChangeTime_ = 0, toolChangeTime_ = 0;
    std::array<int32_t, 10> priorities_{};

    std::unique_ptr<TMachineTools> tools_;
    std::unique_ptr<TMachinePanel> panel_;
    Extended cAngle_ = 0, cAngleRad_ = 0;

    std::atomic<const void*> ncBusy_{nullptr};
    TProgressHook progress_;
};

}  // namespace kv
