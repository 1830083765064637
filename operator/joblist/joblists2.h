// The job list, the station's main window: the machine table with its places
// (the enabled stops of the current table mode), one panel document per place
// with its position, mirroring and count, the editable place grid, the file
// selection with its preview, drag and drop of panels onto places, the table
// picture, and the job files ("kvj") with the temporary job kept across runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>

#include "document/kv_modules.h"
#include "foundation/classes.h"
#include "foundation/geobase.h"
#include "items/typebase.h"
#include "operator/fjobbase2.h"
#include "operator/joblist/joblines.h"
#include "operator/modules/restoredata.h"
#include "operator/stationwindow.h"

class QAction;
class QDrag;
class QImage;
class QMenu;
class QLabel;
class QListWidget;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

namespace kv {

class TAnschlag;
class TCanvas;
class TCustomIniFile;
class TItemBase;
class TConsoleModule;
class TMachine;
class TRealWorld;
class TSelkDoc;
class TStringList;
class TTimerPool;
class TToolDraw;
class TJobListForm2;

// The panels of a table (filter 1 or 2) or of all places (0) as one item:
// with table optimisation one NC program covers them all.
class TItemSimpleList : public TItemBase {
public:
    TItemSimpleList(TJobListForm2* list, int filter);
    void Draw(const TDrawTarget& target) override;
    int32_t GetItemId() const override { return 0; }

private:
    TJobListForm2* list_;
    int filter_;
};

// "SaugerPos.SPF" for the cup list of the console module ("rail.pod=x y[*]"),
// the console module's origin added; empty for an empty list.
TStringList CupPositionProgram(const TStringList& cups, const TVektor& origin);

// The columns of the place grid.
enum TJobColumn : int {
    jcPlace = 0,
    jcName = 1,
    jcDX = 2,
    jcDY = 3,
    jcDZ = 4,
    jcOX = 5,
    jcOY = 6,
    jcOZ = 7,
    jcMirrorX = 8,
    jcMirrorY = 9,
    jcCount = 10,
    jcInfo = 11,
};
constexpr int kJobColumns = 12;

class TJobListForm2 : public TJobBaseForm2,
                      public IJobListForm,
                      public IStationMainWindow,
                      public ITableStates {
public:
    // The console module is the station's (not owned; none: consoles are not
    // positioned or drawn). Create with TSoftKeyForm2::Make<TJobListForm2>(consoles).
    explicit TJobListForm2(TConsoleModule* consoles = nullptr, QWidget* parent = nullptr);
    ~TJobListForm2() override;

    // --- IJobListForm -------------------------------------------------------------------
    bool GetTableActive(int32_t table) override;
    void SetTableActive(int32_t table, bool active) override;
    int32_t GetPlaceCount() override { return static_cast<int32_t>(rows_.size()); }
    TAnschlag* GetPlace(int32_t row) override;
    TSelkDoc* GetDocument(int32_t row) override;
    void SetDocument(int32_t row, TSelkDoc* doc) override;
    bool GetMirrorX(int32_t row) override;
    void SetMirrorX(int32_t row, bool value) override;
    bool GetMirrorY(int32_t row) override;
    void SetMirrorY(int32_t row, bool value) override;
    TSelkDoc* LoadDocument(const std::string& fileName) override;

    // --- IStationMainWindow and ITableStates ---------------------------------------------
    QMainWindow* MainWindow() override { return this; }
    void BlockPLCWrite(bool block) override;
    void SwitchTablesOff() override;
    bool WritePLCBytes() override;
    void DetachViews() override;
    void SetExitEnabled(bool enabled) override;
    bool TableActiveOrRunning(int table) override;
    // Closing switches the tables off: with a table on or a part running the
    // operator is asked first. False: the station stays open.
    bool ConfirmClose();
    // What a table that is on is doing, as one line of a question.
    std::string TableStateLine(int table);

    // --- places ---------------------------------------------------------------------------
    void RebuildPlaces(bool keepJob);
    void SetPlaceCount(int n);
    void SetPlace(int row, std::unique_ptr<TAnschlag> place);
    int32_t GetCount(int row);
    // An empty place keeps the count 0.
    void SetCount(int row, int32_t count);
    void UpdateRow(int row);
    bool CanEditPlace(int row);
    // Empties every place but those marked in keep (by row).
    void ClearAll(const std::vector<bool>& keep = {});
    // A new job ("Neu", a job file) would replace the places of a table that
    // is on: the operator is asked first. Yes switches such tables off (a part
    // in work is not finished); no keeps their places as they are. The places
    // to keep, by row.
    std::vector<bool> AskToReplaceRunningJob();
    // Reads what the control has reported so far at once (its hotlinks, a sample).
    void CatchUpWithControl();
    // The place's table (its stop's Group), 0 outside the rows.
    int TableOf(int row);
    // Why the place's panel cannot be made there, as its last generation
    // tells (the panel, the item and the reason); empty when nothing speaks
    // against it. The grid and the table picture mark such a place.
    std::string PlaceProblem(int row);

    // --- the grid ----------------------------------------------------------------------------
    // An edit of a cell, applied as the grid does when a cell's text is set.
    void SetCellText(int col, int row, const std::string& text);
    std::string CellText(int col, int row) const;
    // Ctrl+Del on a row: removes its document when the place can be edited.
    void DeleteRowDocument(int row);
    // A double click on the mirror columns toggles the flag.
    void ToggleMirror(int col, int row);

    // --- job files ---------------------------------------------------------------------------
    // One line per place; the lines of an empty job when there are no places.
    void SaveJobList(TStringList& lines);
    // Missing or refused files are reported together; their places stay empty.
    // The places marked in keep (by row) stay as they are, with their counts.
    void LoadJobList(const TStringList& lines, const std::vector<bool>& keep = {});
    bool SaveJobFile(const std::string& fileName);
    bool LoadJobFile(const std::string& fileName);
    void SaveTempJob();
    void LoadTempJob();
    const std::string& JobFileName() const { return jobFileName_; }
    const std::string& TempJobFileName() const { return tempJobName_; }
    const std::string& LogFileName() const { return logFileName_; }
    // The recently used job files, newest first; the File menu lists them.
    const std::vector<std::string>& RecentFiles() const { return recent_; }
    std::vector<QAction*> RecentActions() const { return recentActions_; }

    // --- form state in the global store's file ("KORVANE.CFG") ------------------------------
    // Section "TJobListForm": the recently used job files and the panel sizes
    // "PnlDirList.Height", "PnlFileSelect.Width", "PnlFileView.Height".
    std::function<TCustomIniFile*()> StateIni;
    void LoadState();
    void SaveState();
    // The panel sizes as shown (or as they will be at the first show).
    int DirListHeight() const;
    int FileSelectWidth() const;
    int FileViewHeight() const;
    void SetPanelSizes(int dirListHeight, int fileSelectWidth, int fileViewHeight);
    // What the last load could not place ("file_not_found" and the names).
    const std::string& LastLoadReport() const { return lastReport_; }

    // --- the table picture and drag and drop ------------------------------------------------
    TRealWorld& View() const { return *view_; }
    const TFRect& TableRect() const { return tableRect_; }
    // The place whose reference point lies nearest (first in row order on a
    // tie); 0 outside the table rectangle or without places.
    int NearestPlace(const TVektor& p);
    // The first place whose panel box contains the point; 0 for none.
    int PlaceAtPoint(const TVektor& p);
    // The panel box of the place's document at its place, or none.
    bool PanelBox(int row, TFRect& box);
    TSelkDoc* CurrentDocument() const { return current_; }
    void SelectDocument(TSelkDoc* doc);
    TSelkDoc* DragDocument() const { return dragDoc_; }
    // Starts a drag of the preview (a file of the list) or of a placed document.
    void BeginDragPreview();
    void BeginDragPlaced(TSelkDoc* doc);
    // Where a drag over the picture would go: the row, 0 for "remove", -1 refused.
    int DragTarget(const TVektor& p);
    int DragTargetRow(int row);
    // Whether the picture can take the drag anywhere: a place it may go to, or
    // off the table for a placed panel (removal needs the link action).
    bool DragCanLand(Qt::DropActions actions);
    void SetDragHighlight(int row);
    int DragHighlight() const { return dragHighlight_; }
    // Drops the drag document on the row; 0 or less removes a placed one.
    void DropOnPlace(int row);
    void EndDrag();
    // Runs a drag the mouse started (tests drive it in place of the window system's loop).
    using TExecDrag = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)>;
    static inline TExecDrag ExecDragHook;
    // How many drags the mouse has started.
    int DragsStarted() const { return dragsStarted_; }
    // Renders the table picture as the paint box shows it.
    void PaintTable(TCanvas& canvas, int width, int height);
    QImage RenderTable(int width, int height);
    QWidget* PbMain() const { return pbMain_; }
    QTableWidget* Grid() const { return grid_; }

    // --- file selection and preview ------------------------------------------------------
    const std::string& Folder() const { return folder_; }
    bool SetFolder(const std::string& folder);
    void RefreshFileList();
    std::vector<std::string> ListedFiles() const;
    void SelectFile(const std::string& fileName);
    TSelkDoc* PreviewDocument() const { return preview_.get(); }
    QListWidget* FileList() const { return fileList_; }

    // --- the editor --------------------------------------------------------------------------
    // Hands the document to the editor (through EditJobDocumentHook); the editor
    // calls EditorClosed when it is done with it.
    void EditDocument(TSelkDoc* doc);
    void EditorClosed(QWidget* editor, TSelkDoc* doc);
    using TEditJobDocumentHook = std::function<void(TSelkDoc* doc, std::function<void(QWidget*, TSelkDoc*)> closed)>;
    static inline TEditJobDocumentHook EditJobDocumentHook;

    // --- update bracket and regeneration ----------------------------------------------------
    void BeginUpdate();
    void EndUpdate();
    int UpdateLevel() const { return updateLevel_; }
    void MarkForRegeneration(int table);
    bool RegenerationMarked(int table) const { return table >= 1 && table <= 2 && regen_[table - 1]; }
    // One program for both tables: PLC bit 109.5, or a panel across the fields.
    bool IsCombined();
    bool PanelSpansFields(int row, TSelkDoc* doc);
    void CheckCombined(int row);
    std::string OptimizationFile(int index) const;  // index 0 combined, 1, 2

    // --- options and display --------------------------------------------------------------
    bool AutoGenerate() const { return autoGenerate_; }
    void SetAutoGenerate(bool on);
    bool OptimizeTable() const { return optimizeTable_; }
    void SetOptimizeTable(bool on);
    bool ShowCupPositions() const { return showCups_; }
    void SetShowCupPositions(bool on);
    bool ShowGrid() const { return showGrid_; }
    void SetShowGrid(bool on);
    bool GridDefined() const;
    bool ShowToolHead() const { return showToolHead_; }
    void SetShowToolHead(bool on);
    TToolDraw& ToolHead() const { return *toolHead_; }
    int TraverseMode() const { return traverseMode_; }
    void SetTraverseMode(int mode);
    // --- the operator bytes (written every second when they changed) ---------------------
    void PLCWriteTick();
    bool PLCWriteBlocked() const { return writeBlocked_; }
    static constexpr int cWriteMs = 1000;
    // The period of the write (tests of the whole road shorten it).
    void SetWriteInterval(int ms);

    // What the soft keys "Editor" and "Einrichten" show (the station sets them).
    std::function<void()> OnShowEditor;
    std::function<void()> OnShowManual;
    // The backup and restore dialogs and the about box (the global store's).
    std::function<void()> OnBackup, OnRestore, OnAbout;
    // A panel file handed to the barcode module as if it had been scanned.
    std::function<void(const std::string& fileName)> OnPlacePart;

    // Consoles and cups for all places again; with the cup-position option the
    // files "SaugerPos.txt" and "SaugerPos.SPF"; the picture follows.
    virtual void WriteCupPositions();
    std::string CupProgramFolder() const;

    // --- sending tables and following the run --------------------------------------------
    void SetTablePlaces(int table);
    void ClearTablePlaces(int table);
    void BuildTableJob(int table);
    // Writes the table's main program and transfers it with its subprograms,
    // then sets the program-ready bit; postponed while sending or generating.
    void SendJob(int table);
    bool AddSubprogramCall(const std::string& fileName, std::string& line);
    void ScheduleSend(int table, int ms);
    bool SendPending(int table) const;
    std::string MainProgramFile(int table) const;
    int ActiveTable() const { return activeTable_; }
    bool Sending() const { return sending_; }
    // One line of the production log for the place (appended, retried when the file cannot be written).
    void LogPlace(int row, bool finished);
    bool FlushLog();
    int PendingLogLines() const { return static_cast<int>(logPending_.size()); }
    QLabel* RunClock(int table) const;
    void UpdateRunClocks();
    bool LaserMode() const { return projection_; }
    void SetLaserMode(bool value);
    void RefreshLaser();
    // Which laser option the machine has (cup program, per-table cups or the
    // projector) enables "Lasermode" and soft key 5; done at first show.
    void SetupLaserMode();
    // "Barcode-Scanner": reading on or off while the reader is connected.
    void SetBarcodeReading(bool on);
    QAction* LaserModeAction() const { return actLaserMode_; }
    QAction* BarcodeAction() const { return actBarcode_; }
    static constexpr int cSendDelayMs = 100;
    static constexpr int cSendRetryMs = 500;
    static constexpr int cSwitchOffMs = 100;
    TConsoleModule* Consoles() const { return consoles_; }

    // "Unterstützung": checked while the PLC reports support (109.2).
    QAction* SupportAction() const { return actSupport_; }
    // "Hilfethemen": the help contents of the language's help file.
    void ShowHelpContents();
    // After the form was translated into another language (the station rebuilds the Extras menu).
    std::function<void()> OnTranslatedHook;

    // Channels 2 and 33 pick the tool of the tool head, 27..30 move it.
    void SetData(int32_t channel, const std::string& text) override;
    // The user data block (210) sets up the laser options again.
    void NotifyData(int32_t id) override;

protected:
    void FormCreate() override;
    void DoTableActive(int table, bool active) override;
    void DoSendJobRequest(int table, bool value) override;
    void DoTableRunning(int table, bool value) override;
    void DoTableFinished(int table, bool value) override;
    void DoTableAborted(int table, bool value) override;
    void DoTableBit5(int table, bool value) override;
    void DoTableBit6(int table, bool value) override;
    void DoResetTables(bool value) override;
    void DoMetatisch(int n, bool value) override;
    void DoUnitChanged() override;
    // Lost: the run clocks stop. Back: the tables' state is taken from the
    // control again and the run carries on (a program the control no longer
    // holds is sent again when it asks for one).
    void DoLinkActive(bool active) override;
    void DoSupport(bool value) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The outermost EndUpdate: the optimisation files and the marked tables.
    virtual void Regenerate();
    // A note for the operator: the message line and the error log.
    virtual void Report(const std::string& text);

private:
    struct TRow {
        std::unique_ptr<TAnschlag> Place;
        std::unique_ptr<TSelkDoc> Doc;
    };

    void BuildContent();
    void BuildMenus();
    void SetGridHeader();
    void ReadColumnWidths();
    void ResizeGrid();
    void MachineChanged(TMachine* machine);
    void CheckRow(int row) const;
    TRow& Row(int row);
    void AttachDocument(TSelkDoc* doc);
    void DetachDocument(TSelkDoc* doc);
    void DeleteLastNcFile(TSelkDoc* doc);
    void DocumentPanelChanged(TSelkDoc* doc);
    void DocumentGeneration(TSelkDoc* doc, bool value);
    TItemBase* GeneratorItem(TSelkDoc* doc);
    void SetGridCell(int row, int col, const std::string& text);
    void ApplyGridEdit(int gridRow, int gridCol);
    void PaintMarkers(TCanvas& canvas);
    void PaintGrid(TCanvas& canvas);
    void PaintDragHighlight(TCanvas& canvas);
    void ZoomTable();
    std::string ResolveJobPath(const std::string& path, std::string& problem) const;
    void AddRecent(const std::string& fileName);
    void RebuildRecentMenu();
    void ApplyPanelSizes();
    void StartDrag(QWidget* source, Qt::DropActions allowed);
    // The watched widgets' handlers; true when the event was taken.
    bool PictureEvent(QEvent* event);
    bool PictureDragEvent(QEvent* event);
    bool PreviewEvent(QEvent* event);
    bool GridEvent(QEvent* event);
    bool GridDropEvent(QEvent* event);
    bool FileListEvent(QEvent* event);
    bool FileSelectEvent(QEvent* event);
    bool WriteJobLines(const std::string& fileName);
    void Repaint();
    void RepaintPreview();
    void ShowFileSelection(bool on);
    void ShowPlaceUse(bool on);
    void OpenDialog();
    // "Korvane Jobliste (*.kvj)" in the window's language.
    QString JobFileFilter() const;
    void SetPlaceBit(int row, bool value);
    void FillJobLines(int table);
    bool AnyGenerating();
    // Whether the subprogram may be sent; when not, the message for the operator.
    bool SubprogramReady(const std::string& file, std::string& message);
    // "<file> konnte nicht übertragen werden", with the reason when one is given.
    std::string NotSentText(const std::string& file, const std::string& reason = std::string()) const;
    // Why the NC program the document's last generation wrote must not be sent
    // (the panel, the first item left out and its failure, or a generation that
    // did not run to its end); empty when nothing speaks against it. With
    // ownPanel only an item of the document's own panel counts (a table's one
    // program also holds the other places' items).
    std::string IncompleteText(TSelkDoc* doc, bool ownPanel = false);
    // The placed document whose panel program holds the item, or none.
    TSelkDoc* DocumentOfItem(TItemBase* item);
    // The panel as the operator knows it: its file name and its place.
    std::string PanelText(TSelkDoc* doc);
    // The table goes off 100 ms later. A finished table is free for the
    // barcode reader's next panels; a refused one keeps its places.
    void SwitchOffLater(int table, bool finished = true);
    // The place's cell in the grid marked with PlaceProblem, or plain.
    void ShowPlaceProblem(int row);
    void PaintPlaceProblems(TCanvas& canvas);
    std::string LogLine(int row, bool finished);
    void UpdateRunClock(int table);
    void SetupSoftKeys();
    void SaveAsDialog();

    TConsoleModule* consoles_;
    std::vector<TRow> rows_;
    std::unique_ptr<TRealWorld> view_;
    std::unique_ptr<TToolDraw> toolHead_;
    std::unique_ptr<TSelkDoc> preview_;
    TFRect tableRect_;
    TSelkDoc* current_ = nullptr;
    TSelkDoc* dragDoc_ = nullptr;
    int dragHighlight_ = 0;
    std::string jobFileName_, tempJobName_, logFileName_, lastReport_;
    std::vector<std::string> recent_;
    std::vector<QAction*> recentActions_;
    QAction* recentSeparator_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QAction* actSupport_ = nullptr;
    QSplitter* fileSplitter_ = nullptr;
    std::array<int, 3> pendingSizes_{-1, -1, -1};  // kept sizes: dir list, file selection, file view
    bool applyingSizes_ = false;
    QPoint pressPos_;
    QObject* pressOn_ = nullptr;
    int dragsStarted_ = 0;
    std::string folder_;
    int updateLevel_ = 0;
    bool regen_[2] = {false, false};
    bool combinedBefore_ = false;
    bool autoGenerate_ = true;
    bool optimizeTable_ = false;
    bool showCups_ = false;
    bool showGrid_ = false;
    bool showToolHead_ = false;
    int traverseMode_ = 1;
    bool gridEditing_ = false;  // a cell is being written from the places, not by the operator
    bool destroying_ = false;
    bool machineListener_ = false;
    int languageListener_ = 0;  // the program's language: the grid's header and Extras follow it
    bool writeBlocked_ = false;
    bool viewsDetached_ = false;
    bool shown_ = false;
    int32_t headTool_ = 0, headEdge_ = 0;
    // The run.
    std::array<TStringList, 3> jobLines_, cupLines_;
    std::array<bool, 3> optDone_{};
    std::array<std::string, 3> optProblem_;  // why an optimisation file is not done
    std::array<std::unique_ptr<TItemSimpleList>, 3> tableItems_;
    int activeTable_ = 0;
    bool sending_ = false;
    std::array<int, 2> sendHandle_{-1, -1}, offHandle_{-1, -1};
    std::array<int64_t, 2> runStart_{};
    std::array<bool, 2> clockHeld_{};  // stopped by a loss of the link
    std::array<QLabel*, 2> lbRuntime_{};
    std::unique_ptr<TTimerPool> runPool_;
    std::vector<std::string> logPending_;
    bool logFailed_ = false;
    bool projection_ = false;
    bool laserOption_ = false;    // the projector drives soft key 5 and "Lasermode"
    bool laserQueued_ = false;    // a refresh of the projector follows the repaint
    QAction* actLaserMode_ = nullptr;
    QAction* actBarcode_ = nullptr;
    QTimer* writeTimer_ = nullptr;

    QWidget* pbMain_ = nullptr;
    QWidget* pnlPlaceUse_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QWidget* pnlFileSelect_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QListWidget* dirList_ = nullptr;
    QListWidget* fileList_ = nullptr;
    QWidget* pbPreview_ = nullptr;
    QSplitter* splitter_ = nullptr;
    std::array<int, kJobColumns> colWidths_{};
};

}  // namespace kv
