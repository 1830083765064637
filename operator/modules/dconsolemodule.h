// The console module: where the consoles of each machine table stand for the
// panels placed in the job list (by the automatic positioner or by the simple
// assignment of the console file), the labels that tell the operator where to
// put each cup, and their drawing into the job list's table picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"

namespace kv {

class IJobListForm;
class TConsolePositioner;
class TKontur;
class TRealWorld;
class TSelkDoc;
class TStringList;

// One console of the simple assignment.
class TConsoleRec {
public:
    TConsoleRec();
    ~TConsoleRec();
    TConsoleRec(const TConsoleRec&) = delete;
    TConsoleRec& operator=(const TConsoleRec&) = delete;

    std::unique_ptr<TKontur> Outline;  // always there; empty without a picture
    int32_t Table = 0;                 // the table whose list placed it
    Extended DefaultPos = 0;           // mm along the table's X axis
    Extended Position = 0;
};

// A cup label: where (table coordinates, z 0) and what.
struct TSaugerPos {
    TVektor Point;
    std::string Text;
};

// A table's reference point and edge modes (0, 1, 2 as the machine's stops).
struct TConsoleTableData {
    TVektor RefPoint;
    int32_t EdgeX = 0, EdgeY = 0;
};

class TConsoleModule {
public:
    TConsoleModule();
    ~TConsoleModule();
    TConsoleModule(const TConsoleModule&) = delete;
    TConsoleModule& operator=(const TConsoleModule&) = delete;

    void SetJobList(IJobListForm* jobList) { jobList_ = jobList; }
    IJobListForm* JobList() const { return jobList_; }
    // How consoles are shared: 0 per place, 1 per table, 2 one list for the machine.
    void SetMode(int32_t value) { mode_ = value; }
    int32_t Mode() const { return mode_; }
    // The positioner's static cups: the job list shows the documents' own cups only without them.
    bool StaticCups() const { return staticCups_; }
    TConsolePositioner& Positioner() const { return *positioner_; }
    // The automatic positioner decides (its NewOptimizer), else the simple assignment.
    bool PositionerInCharge() const;

    // The current machine's console file (TraversenName against ConfDir).
    void LoadConfiguration();
    // Consoles and cup labels for the places of the job list; the report (or
    // "<no solution>") goes to `list` when the positioner decides. False
    // without a job list or when the positioner finds no solution.
    bool PositionConsoles(TStringList& list);
    void Draw(TRealWorld& view, bool labels);
    TVektor GetRefPoint() const;

    // --- the simple assignment ---
    int ConsoleCount(int table) const;
    // A console by table and index from 1; an index above the table's count
    // continues in the other table from its last console backwards.
    // ERangeError "index out of range" outside.
    TConsoleRec& Console(int table, int index) const;
    TConsoleTableData TableData(int table) const;
    // Gives the positions (texts of numbers in mm) to the consoles from (table, 1) on.
    void AssignConsoles(const std::vector<std::string>& positions, int table);
    // The document's console positions, or its default ones from the console file.
    std::vector<std::string> PlacePositions(TSelkDoc& doc) const;

    int CupLabelCount() const { return labelCount_; }
    const TSaugerPos& CupLabel(int i) const;  // 0-based below the count

private:
    void ReadSimpleConfiguration(const std::string& fileName);
    void MakeCupLabels();
    void SimpleAssignment();
    void DrawPositioner(TRealWorld& view, bool labels);
    void DrawSimple(TRealWorld& view, bool labels);
    void DrawLabel(TRealWorld& view, const std::string& text, const TVektor& at);
    bool TableHasEdgeY0Document(int table) const;

    std::unique_ptr<TConsolePositioner> positioner_;
    IJobListForm* jobList_ = nullptr;
    int32_t mode_ = 0;
    bool staticCups_ = false;
    TConsoleTableData tables_[2];
    std::vector<std::unique_ptr<TConsoleRec>> consoles_[2];
    std::vector<TSaugerPos> labels_;  // only grows; the count says how many hold
    int labelCount_ = 0;
    std::string fileName_;
    // [Default] of the console file for the default positions.
    Extended defLeft_ = 0, defRight_ = 0;
    std::vector<Extended> defMin_;  // "Min3", "Min4" ... as read
};

}  // namespace kv
