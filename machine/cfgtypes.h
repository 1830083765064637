// Machine description (MAS file): axis range, table fields, stops, cup grid,
// heads, tool places and tool carriers; and the tool file (WKZ) with its pages.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/fastini.h"
#include "foundation/geobase.h"

namespace kv {

class TKontur;
class TMaschDef;
template <class R>
class TIniKeyTable;
class TPlaceDef;
class THeadDef;
class TToolDef;
struct TToolPlaceRec;
struct TToolOffsetRec;

// Place sets hold place numbers up to this (TPlaceSet), so no definition has more places.
constexpr int kMaxPlaces = 255;
// Head chains are followed recursively; a chain longer than this loops.
constexpr int kMaxChainDepth = 256;
// Characters of a tool's description in the tool record.
constexpr size_t kToolDescChars = 80;

// Entries of the OEM mode arrays of places and tools.
constexpr size_t kOemModes = 4;
// Characters a field name, and a stop's name and field digits, hold.
constexpr size_t kFieldNameChars = 3;
constexpr size_t kEdgeNameChars = 10;

// Entry `index` of a place's or a tool's OEM modes; ERangeError outside them.
template <class Modes>
auto& OemModeEntry(Modes& modes, int index) {
    RangeCheck(index, 0, static_cast<int64_t>(modes.size()) - 1);
    return modes[static_cast<size_t>(index)];
}

// Raised for a machine description or tool file that cannot be used as it stands.
KV_DECLARE_EXCEPTION(EMachineDefError, Exception);

// Pictures are shared so that their owner needs no complete TKontur type.
using TPicture = std::shared_ptr<TKontur>;


// Edge modes: 0 the value unchanged, 1 half of it, 2 its negative.
Extended EdgeModeValue(int32_t mode, Extended x);
TVektor ApplyEdgeModes(int32_t modeX, int32_t modeY, int32_t modeZ, const TVektor& p);

// The text cut to at most n letters (not bytes; a letter whole with its
// marks), as the short strings of names and descriptions hold them.
std::string CutChars(const std::string& s, size_t n);

// One of the four table fields.
struct TFieldRec {
    std::string Name;  // at most 3 characters
    TVektor Min, Max;
    uint8_t Visible = 1;
};

// A stop (edge) against which panels are laid.
struct TEdgeRec {
    std::string Name;    // at most 10 characters
    std::string Fields;  // field digits the stop covers, at most 10 characters
    TVektor Pos;
    int32_t Id = 0;
    int32_t Group = 0;
    int32_t Code = 0;
    int32_t EdgeX = 0, EdgeY = 0;
    uint8_t Enabled = 0, MirrorX = 0, MirrorY = 0;
    TPicture Kontur;  // the stop's picture, moved by Pos, or none
    uint8_t Visible = 1;
    int32_t Mode = 0;
    Extended StandardZOffset = -1000.0L;
};

struct TGridRec {
    int32_t RefEdge = 0;
    TVektor P1, P2;
    Extended DistX = 0, DistY = 0;
    int32_t ModX = 5, ModY = 5;
};

struct TToolCarrierRec {
    int32_t ID = 0;
    int32_t HeadNr = 0;
    TVektor Offset;
};

// Set of tool kinds a place accepts (grown as needed).
using TToolKindSet = TBitSet;

// One machining head of the mounting chain.
class THeadDef {
public:
    THeadDef(TMaschDef* owner, int32_t number);

    void Load(TMyIniFile& ini, const std::string& section);
    void Save(TMyIniFile& ini, const std::string& section) const;

    TMaschDef* Owner() const { return owner_; }
    int32_t Number() const { return number_; }

    THeadDef* ParentHead() const;
    THeadDef* DispParentHead() const;
    TPlaceDef* LinkedPlace() const;
    int32_t GetToolPlaceNr() const;
    TVektor GetPosition() const;
    Extended GetPositionC() const;
    TVektor GetDispPosition() const;
    Extended GetDispPositionC() const;
    TVektor GetCarrierPosition() const;
    void SetPosition(const TVektor& p);
    void SetPositionC(Extended c);
    int32_t GetPosDustControl() const;
    void SetLiftMode(int32_t m) { LiftMode = m; }
    void SetPosCforLift(Extended c) { PosCforLift = c; }
    bool IsEnabled() const;
    // The head's picture, read on first use; none when the file cannot be read.
    TPicture GetImage();

    int32_t HeadNr = 0;
    int32_t DispHeadNr = 0;
    int32_t ToolPlaceNr = 0;
    int32_t ToolPlaceId = 0;
    std::string Image;
    TVektor ImageTrans;
    Extended ImageRot = 0;
    TVektor Position;
    Extended PositionC = 0;
    TVektor DispPosition;
    Extended DispPositionC = 0;
    TVektor RangeMin;
    Extended RangeMinC = 0;
    TVektor RangeMax;
    Extended RangeMaxC = 0;
    int32_t HeadType = 0;
    int32_t PosDustControl = -2;
    int32_t LiftMode = 1;
    Extended PosCforLift = -1.0L;
    uint8_t Enabled = 1;
    int32_t ButtonId = 0;
    Extended ButtonPosX = 0, ButtonPosY = 0;

private:
    friend class TMaschDef;
    TMaschDef* owner_;
    int32_t number_;
    TPicture image_;
};

// One tool place (spindle).
class TPlaceDef {
public:
    TPlaceDef(TMaschDef* owner, int32_t number);
    ~TPlaceDef();
    TPlaceDef(const TPlaceDef&) = delete;
    TPlaceDef& operator=(const TPlaceDef&) = delete;

    void Load(TMyIniFile& ini, const std::string& section);
    void Save(TMyIniFile& ini, const std::string& section) const;

    TMaschDef* Owner() const { return owner_; }
    int32_t Number() const { return number_; }

    bool AcceptsTool(const TToolDef* tool) const;
    THeadDef* Head() const;
    THeadDef* DispHead() const;
    TVektor GetPosition() const;
    Extended GetPositionX() const { return GetPosition().x; }
    Extended GetPositionY() const { return GetPosition().y; }
    Extended GetPositionZ() const { return GetPosition().z; }
    void SetPosition(const TVektor& p);
    void SetPositionX(Extended v);
    void SetPositionY(Extended v);
    void SetPositionZ(Extended v);
    TVektor GetDispPosition() const;
    Extended GetDispPositionX() const { return GetDispPosition().x; }
    Extended GetDispPositionY() const { return GetDispPosition().y; }
    Extended GetDispPositionZ() const { return GetDispPosition().z; }
    void SetDispPosition(const TVektor& p);
    void SetDispPositionX(Extended v);
    void SetDispPositionY(Extended v);
    void SetDispPositionZ(Extended v);
    TVektor GetCarrierPosition() const;
    TVektor GetButtonPosition() const;
    int32_t GetToolPlaceNr() const;
    void SetToolPlaceNr(int32_t n);
    TToolDef* Tool() const { return tool_; }
    void SetTool(TToolDef* tool);
    Extended MeasuredLength() const { return measuredLength_; }
    void SetMeasuredLength(Extended l) { measuredLength_ = l; }
    void SetUseNormLength(bool b) { UseNormLength = b ? 1 : 0; }
    int32_t GetPosDustControl() const;
    Extended GetDrehung() const;
    void SetDrehung(Extended d);
    void SetNeigung(Extended n) { Neigung = n; }
    Extended GetPositionC() const { return PositionC; }
    int32_t GetLiftMode() const;
    void SetLiftMode(int32_t m);
    Extended GetPosCforLift() const;
    void SetPosCforLift(Extended c);
    void SetSpindleNr(int32_t n) { SpindleNr = n; }
    Extended GetDirectionAngle() const;
    bool IsEnabled() const;
    void SetTransmission(Extended t) { Transmission = t; }
    void SetButtonId(int32_t id) { ButtonId = id; }
    bool IsStandardToolPlace() const;
    int32_t GetOemMode(int index) const;
    void SetOemMode(int index, int32_t value);

    int32_t HeadNr = 0;
    int32_t DispHeadNr = 0;
    int32_t ToolPlaceNr = 0;  // 0: the head's
    int32_t ToolEdgeNr = 0;
    int32_t SpindleNr = 0;
    TToolKindSet ValTools = TToolKindSet(2);  // three kinds to start with
    uint8_t TurnLeft = 0, TurnRight = 0;
    int32_t Direction = 0;
    TVektor Position;
    Extended PositionC = 0;
    uint8_t UseCAxis = 0;
    TVektor DispPosition;
    Extended DispPositionC = 0;
    TVektor Correction, Security;
    Extended MinSpeed = 0, MaxSpeed = 0;
    Extended MinFeed = 0, MaxFeed = 0;  // m/min, as the tool file stores feeds
    uint8_t UseNormLength = 0;
    int32_t PosDustControl = -2;
    Extended Drehung = 0, Neigung = 0;
    uint8_t Enabled = 1;
    int32_t LiftMode = 0;
    Extended Transmission = 1.0L;
    int32_t ButtonId = 0;
    Extended ButtonPosX = 0, ButtonPosY = 0;
    std::vector<int32_t> OemMode = std::vector<int32_t>(kOemModes, 0);

    // Number of live places in the process.
    static int LiveCount();

private:
    friend class TMaschDef;
    TMaschDef* owner_;
    int32_t number_;
    TToolDef* tool_ = nullptr;
    Extended measuredLength_ = 0;
};

// One tool of the tool file.
class TToolDef {
public:
    TToolDef();
    void AssignTo(TToolDef& dest) const;
    void Load(TMyIniFile& ini);
    void Save(TMyIniFile& ini) const;

    int32_t Number() const { return number_; }
    void SetNumber(int32_t n) { number_ = n; }
    void SetPlace(TPlaceDef* place) { place_ = place; }
    TPlaceDef* Place() const { return place_; }
    Extended GetLength() const { return GetLengthAt(place_); }
    void SetLength(Extended x);
    int32_t GetMaxSpeedLimit() const { return GetMaxSpeedLimitAt(place_); }
    int32_t GetMinSpeedLimit() const { return GetMinSpeedLimitAt(place_); }
    // The same seen at a given place, without touching the viewed-at place: the
    // tool records are built this way, also on the NC worker.
    Extended GetLengthAt(const TPlaceDef* place) const;
    int32_t GetMaxSpeedLimitAt(const TPlaceDef* place) const;
    int32_t GetMinSpeedLimitAt(const TPlaceDef* place) const;
    int32_t GetOemMode(int index) const;
    void SetOemMode(int index, int32_t value);

    std::string Caption, Hint, Glyph, Desc;
    int32_t Tooltype = 0;  // 0 drilling tool, 1 milling cutter, 2 blade
    int32_t Identifier = 0, Type = 0;
    uint8_t TurnLeft = 0, TurnRight = 0;
    Extended Length = 0;  // the norm length
    Extended UseLength = 0, Diameter = 0, WearLength = 0, WearDiameter = 0;
    TVektor Correction;
    Extended OffsetC = 0;
    TVektor Security;
    Extended Raeumbreite = 0, Zustellung = 0;
    int32_t Schneiden = 0;
    Extended Schnittspeed = 0, Speed = 0, MinSpeed = 0, MaxSpeed = 0, ZahnFeed = 0, Feed = 0;
    Extended MinFeed = 0, MaxFeed = 0;  // m/min
    Extended Aufmass = 0, Overlap = 0, Schlichten = 0, Feed_Z = 0, F_Factor2 = 0;
    int32_t PosDustControl = -2;
    Extended EdgeAngle = 0, EdgeOverlap = 0;
    std::vector<int32_t> OemMode = std::vector<int32_t>(kOemModes, 0);

private:
    int32_t number_ = 0;
    TPlaceDef* place_ = nullptr;  // the viewed-at place, not owned
};

// Sets the viewed-at place of a tool for one computation and puts the previous
// one back, also when an exception passes.
class TViewedAtPlace {
public:
    TViewedAtPlace(TToolDef* tool, TPlaceDef* place) : tool_(tool), prev_(tool ? tool->Place() : nullptr) {
        if (tool_) tool_->SetPlace(place);
    }
    ~TViewedAtPlace() {
        if (tool_) tool_->SetPlace(prev_);
    }
    TViewedAtPlace(const TViewedAtPlace&) = delete;
    TViewedAtPlace& operator=(const TViewedAtPlace&) = delete;

private:
    TToolDef* tool_;
    TPlaceDef* prev_;
};

// One page of the tool list.
class TPageDef {
public:
    int32_t Number = -1;
    std::string Caption;
    std::vector<int32_t> Items;  // tool numbers in display order
};

// Why a machine or tool file that exists gives no settings: it could not be
// read, it is empty, or it holds NUL bytes (no text file does). The image is
// then kept from being written over the file. Empty when the file is sound or
// missing.
std::string ConfigFileFault(TMyIniFile& ini);
// How a machine or tool file that was not loaded is reported, in the
// station's language: the file's kind, its path and the fault.
enum class TDefinitionFile { Machine, Tools };
std::string NotLoadedText(TDefinitionFile kind, const std::string& path, const std::string& fault);
// Refuses a save over a file that was not loaded: EWriteError with the report
// (NotLoadedText); nothing when the report is empty.
void CheckNotLoaded(const std::string& notLoaded);

// The tool file with its tools and pages.
class TToolList {
public:
    explicit TToolList(const std::string& toolFileName);
    ~TToolList();
    TToolList(const TToolList&) = delete;
    TToolList& operator=(const TToolList&) = delete;

    void Reload();
    // A file that exists and cannot be loaded (ConfigFileFault) loads nothing:
    // the tools loaded before stay, LoadFault tells why, and Save refuses.
    void Load();
    void Save();  // EWriteError while LoadFault is set
    const std::string& LoadFault() const { return loadFault_; }

    const std::string& FileName() const { return path_; }
    TMyIniFile& File() { return *ini_; }
    int Count() const { return static_cast<int>(tools_.size()); }
    TToolDef* Items(int i) const;
    TToolDef* ToolByNr(int32_t n) const;
    int PageCount() const { return static_cast<int>(pages_.size()); }
    TPageDef* GetPage(int i) const;
    TPageDef* PageOfTool(const TToolDef* tool) const;
    TPageDef* AddPage(const std::string& caption);
    void AddTool(std::unique_ptr<TToolDef> tool, TPageDef* page);
    void DeleteTool(TToolDef* tool);
    void SaveTool(const TToolDef* tool);
    void SavePage(const TPageDef* page);
    int32_t MaxTool() const { return maxTool_; }

private:
    std::string path_;
    std::unique_ptr<TMyIniFile> ini_;
    std::vector<std::unique_ptr<TToolDef>> tools_;
    std::vector<std::unique_ptr<TPageDef>> pages_;
    int32_t maxTool_ = 0;
    int32_t pageCounter_ = 0;
    std::string loadFault_;
};


// Settings of the control link (read from its settings file when it starts).
extern int32_t TOOLUSE;
extern int32_t TOOLUSEDIRECT;
extern int32_t EDGEUSE;
extern int32_t RANGEUSE;
extern bool UseToolRotation;

// The machine description: places, heads, stops, fields, grid, carriers and
// the tool list, read from and written to the MAS file.
class TMaschDef {
public:
    // Opens <machine>.MAS in the configuration folder and the tool file <tools>.WKZ.
    TMaschDef(const std::string& machineName, const std::string& toolFileName);
    ~TMaschDef();
    TMaschDef(const TMaschDef&) = delete;
    TMaschDef& operator=(const TMaschDef&) = delete;

    // A machine file that exists and cannot be loaded (ConfigFileFault) loads
    // nothing: what was loaded before stays, the fault is a load problem and
    // goes to the error log, and nothing is saved over the file.
    void Load();
    void Reload();
    void Save();  // EWriteError when the machine file was not loaded
    // The machine file and the tool file as one save (EWriteError, and
    // neither file written, when either was not loaded): both get one new stamp
    // ([Global] "SaveStamp"), the tool file first, so that the machine file's
    // rename is the commit point. A load whose two files carry different
    // stamps reports it (the save was cut between the two).
    void SaveWithToolList();
    const std::string& FileName() const { return path_; }
    TMyIniFile& File() { return *ini_; }
    // Problems found while loading (head chains that loop, counts cut, pictures
    // that could not be read); empty when sound.
    const std::vector<std::string>& LoadProblems() const { return problems_; }
    // Why the machine file or the tool file was not loaded; empty when both were.
    std::string LoadFault() const;

    int PlaceCount() const { return static_cast<int>(places_.size()); }
    TPlaceDef* PlaceByNr(int n) const;
    int HeadCount() const;
    THeadDef* HeadByNr(int n) const;
    TFieldRec GetField(int n) const;
    void SetField(int n, const TFieldRec& f);
    int EdgeCount() const { return static_cast<int>(edges_.size()); }
    TEdgeRec GetEdge(int n) const;
    void SetEdge(int n, const TEdgeRec& e);
    const TGridRec& Grid() const { return grid_; }
    void SetGrid(const TGridRec& g) { grid_ = g; }
    TToolCarrierRec GetToolCarrier(int n) const;
    void SetToolCarrier(int n, const TToolCarrierRec& c);
    void SetToolCarrierCount(int n);
    int ActiveCarrier() const { return activeCarrier_; }
    void SetActiveCarrier(int c) { activeCarrier_ = c; }
    int HighestCarrier() const { return highestCarrier_; }
    TPicture GetBackImage();
    bool InStandardToolList(const TPlaceDef* place, bool def) const;

    // Tools and tool loading.
    TToolList* ToolList() const { return tools_.get(); }
    void SaveToolList();
    void ReloadToolList();
    void RemoveTool(TToolDef* tool);
    // EInOutError for a name that leads out of the configuration folder.
    void SaveToolLoading(const std::string& name);
    void LoadToolLoading(const std::string& name);
    // Why the file is no tool loading this machine can open, naming it in the
    // station's language; empty when it is one: a BSL file inside the
    // configuration folder, readable text, holding a loading, and the machine's
    // tool file readable to give its tools.
    std::string ToolLoadingFault(const std::string& file) const;
    void SetToolLoadingPath(const std::string& path) { toolLoadingPath_ = path; }
    const std::string& ToolLoadingPath() const { return toolLoadingPath_; }
    void ReloadToolLoading();
    void GetToolPlaceData(int placeNr, TToolPlaceRec& rec) const;
    // While on, the tool data of a place on the active carrier are worked out
    // once: a generation asks for them thousands of times and nothing may
    // change the definition meanwhile. Switching it off forgets them.
    void SetToolDataCache(bool on);
    void GetToolOffsetData(TPlaceDef* place, TToolOffsetRec& rec) const;

    // Transfers to the control.
    bool TransmitPlace(TPlaceDef* place);
    int TransmitAllToolOffsets();
    int SaveAndTransmitPlace(TPlaceDef* place);
    int TransmitToolCarriers();
    int TransmitMachineData();
    std::string TransmissionErrorText(int code) const;

    int32_t Version = 0;
    TVektor MinP, MaxP;
    Extended MinC = 0, MaxC = 0, MinX = 0, MinY = 0, OffsetC = 0;
    int32_t AxisX = 1, AxisY = 1, AxisZ = 1;
    int32_t SwapXY = 0;
    int32_t EdgeX = 1, EdgeY = 1, EdgeZ = 1;
    int32_t MaxPlace = 0;
    std::string BackImage;
    int32_t MaxTNrLeng = 3, MaxHNrLeng = 0, MaxDNrLeng = 0;
    std::string ValidStandardTools;
    std::string Traversen = "Traversen.ini";
    int32_t NumToolCarrier = 0;
    int32_t ToolCarrierDef = 0;

private:
    static const TIniKeyTable<TMaschDef>& GlobalKeys();
    static const TIniKeyTable<TMaschDef>& RangeKeys();
    void LoadHeads();
    void CheckHeadChains();
    void GetToolPlaceDataOf(int placeNr, TToolPlaceRec& rec) const;
    void AddProblem(std::string text);
    void CheckSaveStamps();
    void CheckSavable(bool withTools) const;
    int CheckedCount(int32_t n, int max, const char* key);

    std::string path_;
    std::unique_ptr<TMyIniFile> ini_;
    std::vector<std::unique_ptr<TPlaceDef>> places_;
    std::vector<std::unique_ptr<THeadDef>> heads_;
    std::array<TFieldRec, 4> fields_;
    std::vector<TEdgeRec> edges_;
    TGridRec grid_;
    std::vector<TToolCarrierRec> carriers_ = std::vector<TToolCarrierRec>(1);
    int activeCarrier_ = 0;
    int highestCarrier_ = 0;
    TPicture backImage_;
    std::unique_ptr<TToolList> tools_;
    std::string toolLoadingPath_;
    std::vector<std::string> problems_;
    std::string loadFault_;  // the machine file's
    int32_t fileEdges_ = 8, fileHeads_ = 0;  // the counts as the file gives them
    bool toolCacheOn_ = false;
    // By place and active carrier.
    mutable std::map<std::pair<int, int>, TToolPlaceRec> toolCache_;
};

}  // namespace kv
