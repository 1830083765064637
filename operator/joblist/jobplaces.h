// The job list's places and their panels: one place per enabled stop of the
// current table mode, each with its panel document, count and mirroring;
// binding a panel to a place; the update bracket whose end regenerates the
// marked tables; table optimisation with its one program per table; and the
// cup-position program. No widget: the job list's window shows the places
// through the events at the end of the class.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "items/typebase.h"
#include "operator/messageline.h"

namespace kv {

class IJobPLC;
class TAnschlag;
class TConsoleModule;
class TJobPlaces;
class TSelkDoc;

// The panels of a table (filter 1 or 2) or of all places (0) as one item:
// with table optimisation one NC program covers them all.
class TItemSimpleList : public TItemBase {
public:
    TItemSimpleList(TJobPlaces* places, int filter);
    void Draw(const TDrawTarget& target) override;
    int32_t GetItemId() const override { return 0; }

private:
    TJobPlaces* places_;
    int filter_;
};

// "SaugerPos.SPF" for the cup list of the console module ("rail.pod=x y[*]"),
// the console module's origin added; empty for an empty list.
TStringList CupPositionProgram(const TStringList& cups, const TVektor& origin);

class TJobPlaces {
public:
    // The console module is the station's (not owned; none: consoles are not positioned).
    TJobPlaces(IJobPLC& plc, TConsoleModule* consoles);
    ~TJobPlaces();
    TJobPlaces(const TJobPlaces&) = delete;
    TJobPlaces& operator=(const TJobPlaces&) = delete;

    // --- places ---------------------------------------------------------------------------
    int32_t GetPlaceCount() const { return static_cast<int32_t>(rows_.size()); }
    // None outside the rows 1..count.
    TAnschlag* GetPlace(int32_t row);
    TSelkDoc* GetDocument(int32_t row);
    // The place's table (its stop's Group), 0 outside the rows.
    int TableOf(int row);
    // Rows beyond n lose their place and document.
    void SetPlaceCount(int n);
    void SetPlace(int row, std::unique_ptr<TAnschlag> place);
    // The getters and setters of counts and mirror flags assert that the place exists.
    int32_t GetCount(int row);
    // An empty place keeps the count 0.
    void SetCount(int row, int32_t count);
    bool GetMirrorX(int32_t row);
    void SetMirrorX(int32_t row, bool value);
    bool GetMirrorY(int32_t row);
    void SetMirrorY(int32_t row, bool value);
    // Not while the place's table is on, nor, when the tables are combined,
    // while the other one is.
    bool CanEditPlace(int row);
    // The window shows the row again (its cells and whether its panel can be made there).
    void UpdateRow(int row);

    // --- documents --------------------------------------------------------------------------
    // A new document loaded from a panel file ("ldf" added when the name has
    // no extension), or none after a message; loaded for the place's row, the
    // message is about that place and goes when the place gets a panel.
    TSelkDoc* LoadDocument(const std::string& fileName, int forRow = 0);
    // The file a panel's name loads: "ldf" added when it has no extension,
    // or ".ldf" added when the name as given is no file and not a panel file's.
    static std::string PanelFileName(const std::string& fileName);
    // Why the last LoadDocument gave none: a missing file, or what is wrong
    // with the file that is there.
    const std::string& LoadProblem() const { return loadProblem_; }
    // Binds the document to the place (the job list owns it from then on);
    // none empties the place. A document that moves takes its count along.
    void SetDocument(int32_t row, TSelkDoc* doc);
    // Which placement the row holds: a number that changes whenever the place
    // gets another panel or none (so a part made of the panel placed before is
    // not counted on the one placed now).
    uint64_t Placement(int row);
    // The placed document whose panel program holds the item, or none.
    TSelkDoc* DocumentOfItem(TItemBase* item);
    // The panel as the operator knows it: its file name and its place.
    std::string PanelText(TSelkDoc* doc);
    bool AnyGenerating();

    // --- update bracket and regeneration ----------------------------------------------------
    void BeginUpdate();
    // The outermost one regenerates what was marked.
    void EndUpdate();
    int UpdateLevel() const { return updateLevel_; }
    void MarkForRegeneration(int table);
    bool RegenerationMarked(int table) const { return table >= 1 && table <= 2 && regen_[table - 1]; }
    // One program for both tables: PLC bit 109.5, or a panel across the fields.
    bool IsCombined();
    bool PanelSpansFields(int row, TSelkDoc* doc);
    // Before an edit of a place's file, size or offset; CheckCombined after it
    // marks all tables when the combination changed, and a combined place
    // switches the other table off.
    void RememberCombined();
    void CheckCombined(int row);
    // The window goes: nothing regenerates, and the documents' changes are no
    // longer followed.
    void Close();

    // --- program generation -------------------------------------------------------------------
    // "Programme erzeugen": the documents generate their programs when they change.
    bool AutoGenerate() const { return autoGenerate_; }
    void SetAutoGenerate(bool on);
    // "Tisch-Optimierung": one program per table, generated when the bracket ends.
    bool OptimizeTable() const { return optimizeTable_; }
    void SetOptimizeTable(bool on);
    // Table optimisation as the main INI keeps it.
    void ReadSettings();
    std::string OptimizationFile(int index) const;  // index 0 combined, 1, 2
    // Whether the optimisation file stands for every panel of its table; when
    // not, why (empty when no generation wrote it yet).
    bool OptimizationDone(int index, std::string& problem) const;
    // Why the NC program the document's last generation wrote must not be sent
    // (the panel, the first item left out and its failure, or a generation that
    // did not run to its end); empty when nothing speaks against it. With
    // ownPanel only an item of the document's own panel counts (a table's one
    // program also holds the other places' items).
    std::string IncompleteText(TSelkDoc* doc, bool ownPanel = false);
    // Why the document's program is not there to be sent, naming the panel and
    // its place: what kept its items out of it, else that it was not written.
    std::string ProgramMissingText(TSelkDoc* doc);
    // The document's program: the one its last generation wrote, else the one it is to write.
    static std::string ProgramOf(TSelkDoc* doc);
    // Why the place's panel cannot be made there, as its last generation
    // tells (the panel, the item and the reason); empty when nothing speaks
    // against it. The grid and the table picture mark such a place.
    std::string PlaceProblem(int row);

    // --- the cup-position program -------------------------------------------------------------
    // Consoles and cups for all places again; with the cup-position option the
    // files "SaugerPos.txt" and "SaugerPos.SPF"; the picture follows.
    void WriteCupPositions();
    std::string CupProgramFolder() const;
    // The cup-position lines of a table's main program in PLC laser mode (index 0 combined).
    const TStringList& CupLines(int index) const;
    int TraverseMode() const { return traverseMode_; }
    void SetTraverseMode(int mode);

    // --- what the window shows follows these ------------------------------------------------
    std::function<void(int row)> OnRowChanged;
    std::function<void(int row)> OnCountChanged;
    std::function<void(int row)> OnMirrorChanged;
    // The number of places changed.
    std::function<void()> OnRowsChanged;
    // The document leaves its place and is freed.
    std::function<void(TSelkDoc* doc)> OnDocumentLeaving;
    // The document is one of the job list's now: it draws in the table picture.
    std::function<void(TSelkDoc* doc)> OnShowDocument;
    std::function<void()> OnPicture;
    // A document's generation started or ended.
    std::function<void()> OnGeneration;
    // Where the places tell the operator (not owned; none: nobody is told).
    INoticeSink* Notices = nullptr;
    // What its documents tell it is said in the language of the window it tells.

private:
    struct TRow {
        std::unique_ptr<TAnschlag> Place;
        std::unique_ptr<TSelkDoc> Doc;
        uint64_t Placed = 0;
    };

    TRow& Row(int row);
    void DetachDocument(TSelkDoc* doc);
    void DeleteLastNcFile(TSelkDoc* doc);
    TItemBase* GeneratorItem(TSelkDoc* doc);
    void DocumentGeneration(TSelkDoc* doc, bool value);
    void Regenerate();
    void Tell(const std::string& text, TNoticeSubject about = {});
    void Untrue(TNoticeSubject about);
    void Picture();

    IJobPLC& plc_;
    TConsoleModule* consoles_;
    std::vector<TRow> rows_;
    uint64_t placements_ = 0;
    std::string loadProblem_;
    int updateLevel_ = 0;
    bool regen_[2] = {false, false};
    bool combinedBefore_ = false;
    bool autoGenerate_ = true;
    bool optimizeTable_ = false;
    int traverseMode_ = 1;
    bool closed_ = false;
    std::array<TStringList, 3> cupLines_;
    std::array<bool, 3> optDone_{};
    std::array<std::string, 3> optProblem_;  // why an optimisation file is not done
    std::array<std::unique_ptr<TItemSimpleList>, 3> tableItems_;
};

}  // namespace kv
