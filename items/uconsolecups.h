// Consoles and vacuum cups of the machine tables: the console file, the travel
// limits and least distances that bind consoles (in X) and cups (in Y), and the
// automatic positioner that places them under the panels of a table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"

namespace kv {

class TKontur;
class TStringList;
class TMaschDef;
class TConsole;
class TConsoleConfig;
class TCupPosObj;
class TWorkPanel;

// A console file that cannot be used (bad counts), or a positioning asked of a
// configuration without tables.
KV_DECLARE_EXCEPTION(EConsoleConfigError, Exception);

// Extents of a cup from its reference point, all positive distances.
class TCupDef {
public:
    TCupDef() = default;
    TCupDef(Extended sizeX, Extended sizeY);

    Extended XPlus = 0, YPlus = 0, XMinus = 0, YMinus = 0;
};

// A cup on a console; its Position is its Y.
class TCup {
public:
    TCup(TConsole* console, Extended defaultPosition);
    ~TCup();  // positions assigned to it lose their cup
    TCup(const TCup&) = delete;
    TCup& operator=(const TCup&) = delete;

    TConsole* Console() const { return console_; }
    TKontur* Kontur() const { return kontur_.get(); }
    void SetKontur(std::unique_ptr<TKontur> k);
    const std::vector<TCupPosObj*>& Positions() const { return positions_; }
    TCupPosObj* GetPosObj(int i) const;
    int GetPosCount() const { return static_cast<int>(positions_.size()); }

    int GetIndex() const;  // -1 without a console
    Extended GetConsolePos() const;
    // Room left by the neighbouring cups (and the cup range at the ends).
    Extended GetUpperLimit() const;
    Extended GetLowerLimit() const;
    // The limits above narrowed by the cup's own range and its positions' Y windows.
    Extended GetUpperBound() const;
    Extended GetLowerBound() const;
    void ResetPosition() { Position = DefaultPosition; }
    int GetState() const;  // 0 not placed, 1 placed, 2 serving a position under a panel

    Extended Position = 0;
    Extended UpperLimit = 0, LowerLimit = 0;
    Extended DefaultPosition = 0;
    uint8_t State = 0;

private:
    friend class TConsole;
    friend class TCupPosObj;
    TConsole* console_;
    int index_ = -1;
    std::unique_ptr<TKontur> kontur_;
    std::vector<TCupPosObj*> positions_;
};

// A console (a beam across the table travelling in X) owning its cups in index order.
class TConsole {
public:
    // The cups stand packed against the upper end of the cup range.
    TConsole(TConsoleConfig* config, int cupCount, double minCupPos, double maxCupPos, double minCupDist);
    ~TConsole();  // positions assigned to it lose their console
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    TConsoleConfig* Config() const { return config_; }
    int Count() const { return static_cast<int>(cups_.size()); }
    TCup* GetCup(int i) const;
    int GetIndex() const;  // -1 without a configuration
    const std::vector<TCupPosObj*>& Positions() const { return positions_; }
    TCupPosObj* GetPosObj(int i) const;
    int GetPosCount() const { return static_cast<int>(positions_.size()); }
    TKontur* GetKontur() const { return kontur_.get(); }
    void SetKontur(std::unique_ptr<TKontur> k);
    Extended GetDispOffsetX() const { return dispOffsetX_; }
    void SetDispOffsetX(Extended x) { dispOffsetX_ = static_cast<double>(x); }

    void SetPosition(Extended x);  // held within MinPos..MaxPos
    Extended GetMinPos() const;    // lower travel limit of the present run
    Extended GetMaxPos() const;    // upper travel limit of the present run
    Extended GetLowerLimit() const;
    Extended GetUpperLimit() const;
    Extended GetLowerBound() const;
    Extended GetUpperBound() const;
    Extended GetPosLowerBound() const;
    Extended GetPosUpperBound() const;
    Extended GetMeanPosition() const;
    Extended GetMinDistToPrev() const;
    int GetState() const;  // 0 means free

    void ResetCups();
    void DistributeCups(int mode);  // 1 spread up from MinCupPos, 2 packed down from MaxCupPos
    void SetOrphanPositions();
    void SortCups();
    void SortPositions(bool descending);

    // The cup set: one more cup at the end, none, or the configured set again.
    TCup* AddCup(Extended y);
    void DropCups();
    void RestoreCups();

    double MaxCupPos = 0, MinCupDist = 0, MinCupPos = 0;
    Extended Position = 0;
    Extended UpperWorkLimit = 0, LowerWorkLimit = 0;
    uint8_t Fixed = 0;
    double MinX = 0, MaxX = 0;  // extents to -X and to +X, both positive
    double MinPos = 0, MaxPos = 0;
    double DefPosX = 0;
    int32_t Table = 0;

private:
    friend class TConsoleConfig;
    friend class TCupPosObj;
    const TConsole* Prev() const;
    const TConsole* Next() const;
    Extended TableMinConsoleDist() const;
    void Reindex();

    TConsoleConfig* config_;
    int index_ = -1;
    int configuredCups_ = 0;
    std::unique_ptr<TKontur> kontur_;
    std::vector<std::unique_ptr<TCup>> cups_;
    std::vector<TCupPosObj*> positions_;
    double dispOffsetX_ = 0;
};

// One machine table as the console file describes it.
struct TConsoleTable {
    Extended MaxConsolePos = 0;
    Extended MinConsoleDist = 0;
    Extended MinConsolePos = 0;
    TVektor Edge;  // X and Z from the reference point, Y the edge's absolute Y
    int32_t EdgeX = 0;
    int32_t EdgeY = 0;
};

// The console file: tables, consoles (sorted by X) with their cups, the margins
// of generated cup positions.
class TConsoleConfig {
public:
    TConsoleConfig();
    ~TConsoleConfig();
    TConsoleConfig(const TConsoleConfig&) = delete;
    TConsoleConfig& operator=(const TConsoleConfig&) = delete;

    // Reference edges come from the machine description (none: no valid edge).
    // A missing file gives an empty configuration; bad counts raise EConsoleConfigError.
    void Load(const std::string& fileName, const TMaschDef* machine);
    // The same with the current machine's description.
    void Load(const std::string& fileName);

    int Count() const { return static_cast<int>(consoles_.size()); }
    TConsole* GetConsole(int i) const;
    TCup* GetCup(int console, int cup) const;
    int GetCupCount(int console) const;
    int TableCount() const { return static_cast<int>(tables_.size()); }
    void SetTableCount(int n);
    TConsoleTable GetTable(int n) const;       // n from 1
    const TConsoleTable& Table(int n) const;   // n from 1
    Extended GetXMargin(int i) const;
    Extended GetYMargin(int i) const;
    const TCupDef* CupDef() const { return cupDef_.get(); }
    const TCupDef* MarginDef() const { return marginDef_.get(); }

    // Mode 1 packs towards -X, 2 towards +X, others leave every console at DefPosX;
    // the cup mode goes to DistributeCups.
    void PlaceConsoles(int mode, int cupMode);
    void SortConsoles();
    // Places the consoles that hold no position, then their cups.
    void SetOrphanPositions();
    // "c.k=X Y" per cup (with "*" when the cup serves a position under a panel).
    void GetResultLines(bool sortOnly, TStringList* list);

    bool StaticCups = false;
    bool NewOptimizer = false;
    TVektor TableOrigin;
    Extended Precision = 0;

private:
    friend class TConsole;
    void Reset();
    void Reindex();
    bool HandUp(int j, int l);
    void HandDown(int j, int l);

    std::vector<std::unique_ptr<TConsole>> consoles_;
    std::unique_ptr<TCupDef> cupDef_;
    std::unique_ptr<TCupDef> marginDef_;
    std::vector<Extended> xValues_;
    std::vector<Extended> yMargins_;
    std::vector<TConsoleTable> tables_;
};

// How a panel's own coordinates map onto the table.
class TTableEdge {
public:
    TTableEdge(bool mirrorX, Extended offsetX, Extended offsetY, bool mirrorY);
    TVektor MapPoint(Extended x, Extended y) const;

    uint8_t MirrorY = 0, MirrorX = 0;
    Extended OffsetX = 0, OffsetY = 0;
};

// A panel to hold, with its box on the table.
class TWorkPanel {
public:
    TWorkPanel(int32_t id, Extended originX, Extended originY, Extended sizeX, Extended sizeY);

    void GetCorners(TVektor& a, TVektor& b) const;
    TVektor GetMinPoint() const;
    TVektor GetMaxPoint() const;

    Extended SizeX = 0, SizeY = 0;
    const TTableEdge* Edge = nullptr;  // not owned; none maps unchanged
    int32_t PanelId = 0;
    Extended OriginX = 0, OriginY = 0;
};

// A required cup position under a panel, in table coordinates.
class TCupPosObj {
public:
    // X and Y are measured from the panel's box corner on the table.
    TCupPosObj(const TWorkPanel* panel, int32_t number, Extended x, Extended y, const TCupDef* cupDef);
    ~TCupPosObj();  // leaves its cup and console
    TCupPosObj(const TCupPosObj&) = delete;
    TCupPosObj& operator=(const TCupPosObj&) = delete;

    TConsole* Console() const { return console_; }
    TCup* Cup() const { return cup_; }
    void AssignConsole(TConsole* c);
    void AssignCup(TCup* c);

    int32_t GetPanelId() const;
    bool OverlapsX() const;
    bool OverlapsY() const;
    // The window the cup's reference point may take; +-999999 where the cup
    // cannot be kept under the panel anyway.
    Extended GetXHigh() const;
    Extended GetXLow() const;
    Extended GetYHigh() const;
    Extended GetYLow() const;
    void UpdateState();

    const TCupDef* CupDef = nullptr;  // not owned
    int32_t Number = 0;
    const TWorkPanel* WorkPanel = nullptr;  // not owned
    Extended X = 0, Y = 0;
    uint8_t State = 1;
    Extended TolX = 0, TolY = 0;

private:
    TConsole* console_ = nullptr;
    TCup* cup_ = nullptr;
};

// The owning list of required positions; one position per panel and number.
class TCupPosList {
public:
    TCupPosList() = default;
    ~TCupPosList();
    TCupPosList(const TCupPosList&) = delete;
    TCupPosList& operator=(const TCupPosList&) = delete;

    // A position with the same panel and number is replaced (p takes its console and cup).
    int Add(std::unique_ptr<TCupPosObj> p);
    int Find(int32_t panelId, int32_t number) const;
    int GetCount() const { return static_cast<int>(items_.size()); }
    TCupPosObj* GetItem(int i) const;
    void Delete(int i);
    void Clear();
    void SortByPlace(bool descending);

private:
    std::vector<std::unique_ptr<TCupPosObj>> items_;
};

// A position dropped before solving because it lies outside the tables in X.
struct TDroppedCupPos {
    int32_t PanelId = 0;
    int32_t Number = 0;
    Extended X = 0, Y = 0;
};

// Places consoles and cups so that every required position is served.
class TConsolePositioner {
public:
    TConsolePositioner();
    virtual ~TConsolePositioner();
    TConsolePositioner(const TConsolePositioner&) = delete;
    TConsolePositioner& operator=(const TConsolePositioner&) = delete;

    TConsoleConfig* Config() const { return config_.get(); }
    TCupPosList& Positions() { return *positions_; }

    void LoadConfig(const std::string& fileName, const TMaschDef* machine);
    void LoadConfig(const std::string& fileName);
    void Clear();
    TTableEdge* AddTableEdge(std::unique_ptr<TTableEdge> edge);
    TWorkPanel* AddWorkPanel(std::unique_ptr<TWorkPanel> panel);
    TWorkPanel* GetWorkPanel(int i) const;
    int WorkPanelCount() const { return static_cast<int>(panels_.size()); }
    int AddCupPos(std::unique_ptr<TCupPosObj> p);
    const TCupDef* GetCupDef() const;
    bool GetStaticCups() const;
    bool GetNewOptimizer() const;
    // Positions for a panel without cup items: pairs of cups at the margins.
    void CalcCupPositions(const TWorkPanel* panel);

    // 0 solved, -1 no solution: the strict run, then the flexible one.
    virtual int Solve();
    int GetResult(bool withLines, TStringList* list);

    // Positions dropped since the last Clear because no table reaches them;
    // the answer does not change for them, so callers show this beside it.
    const std::vector<TDroppedCupPos>& Dropped() const { return dropped_; }
    std::vector<int32_t> DroppedPanels() const;  // ascending, each once
    std::string DroppedText() const;             // empty when nothing was dropped

protected:
    int Run(bool flexible);

private:
    bool TryConsole(TConsole* c, TCupPosObj* p, bool flexible);
    void PushNeighbour(TConsole* c, Extended x);
    bool TryCup(TCup* k, TCupPosObj* p);
    bool PlaceConsolesForPositions(bool flexible);
    bool PlaceStaticCups();
    bool PlaceNewCups();
    void ResetRun();
    void DropOutsideTables();

    std::unique_ptr<TConsoleConfig> config_;
    std::unique_ptr<TCupPosList> positions_;
    std::vector<std::unique_ptr<TTableEdge>> edges_;
    std::vector<std::unique_ptr<TWorkPanel>> panels_;
    std::vector<TDroppedCupPos> dropped_;
};

}  // namespace kv
