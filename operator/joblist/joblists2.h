// The job list, the station's main window: the table picture, the editable
// place grid, the file selection with its preview, drag and drop of panels
// onto places, the menus and soft keys, the run clocks and the operator bytes.
// What the places hold and the rules of the run live in classes of their own
// the window owns: the places and their panels (TJobPlaces), the job files
// (TJobFiles), the run of the tables (TJobRun) and the table picture
// (TTablePicture); the window shows them and hands the operator's keys and
// mouse and the PLC's signals on to them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPoint>

#include "document/kv_modules.h"
#include "operator/fjobbase2.h"
#include "operator/joblist/jobfiles.h"
#include "operator/joblist/joblines.h"
#include "operator/joblist/jobplaces.h"
#include "operator/joblist/jobrun.h"
#include "operator/joblist/tablepicture.h"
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
class QTimer;

namespace kv {

class IJobPLC;
class TAnschlag;
class TCustomIniFile;
class TConsoleModule;
class TMachine;
class TSelkDoc;
class TStringList;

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
                      public ITableStates,
                      public INoticeSink {
public:
    // The console module is the station's (not owned; none: consoles are not
    // positioned or drawn). Create with TSoftKeyForm2::Make<TJobListForm2>(consoles).
    explicit TJobListForm2(TConsoleModule* consoles = nullptr, QWidget* parent = nullptr);
    ~TJobListForm2() override;

    // --- IJobListForm -------------------------------------------------------------------
    bool GetTableActive(int32_t table) override;
    void SetTableActive(int32_t table, bool active) override;
    int32_t GetPlaceCount() override { return places_->GetPlaceCount(); }
    TAnschlag* GetPlace(int32_t row) override { return places_->GetPlace(row); }
    TSelkDoc* GetDocument(int32_t row) override { return places_->GetDocument(row); }
    void SetDocument(int32_t row, TSelkDoc* doc) override { places_->SetDocument(row, doc); }
    bool GetMirrorX(int32_t row) override { return places_->GetMirrorX(row); }
    void SetMirrorX(int32_t row, bool value) override { places_->SetMirrorX(row, value); }
    bool GetMirrorY(int32_t row) override { return places_->GetMirrorY(row); }
    void SetMirrorY(int32_t row, bool value) override { places_->SetMirrorY(row, value); }
    TSelkDoc* LoadDocument(const std::string& fileName) override { return places_->LoadDocument(fileName); }

    // --- IStationMainWindow and ITableStates ---------------------------------------------
    QMainWindow* MainWindow() override { return this; }
    void BlockPLCWrite(bool block) override;
    void SwitchTablesOff() override;
    bool ReadFinishedParts() override;
    bool WritePLCBytes() override;
    void DetachViews() override;
    void SetExitEnabled(bool enabled) override;
    bool TableActiveOrRunning(int table) override;
    // Closing switches the tables off: with a table on or a part running the
    // operator is asked first. False: the station stays open.
    bool ConfirmClose();
    // What a table that is on is doing, as one line of a question.
    std::string TableStateLine(int table);

    // --- what the window shows and follows ------------------------------------------------
    TJobPlaces& Places() const { return *places_; }
    TJobFiles& Files() const { return *files_; }
    TJobRun& Run() const { return *run_; }
    TTablePicture& Picture() const { return *picture_; }

    // --- places ---------------------------------------------------------------------------
    // From the machine's stops of the current table mode; with keepJob the
    // job stays, through the temporary job file.
    void RebuildPlaces(bool keepJob);

    // --- the grid ----------------------------------------------------------------------------
    // An edit of a cell, applied as the grid does when a cell's text is set.
    void SetCellText(int col, int row, const std::string& text);
    std::string CellText(int col, int row) const;
    // Ctrl+Del on a row: removes its document when the place can be edited.
    void DeleteRowDocument(int row);
    // A double click on the mirror columns toggles the flag.
    void ToggleMirror(int col, int row);
    QTableWidget* Grid() const { return grid_; }

    // --- job files ---------------------------------------------------------------------------
    // A job file replaces the places (the operator is asked first when a table
    // is on) and goes to the top of the recently used files.
    bool SaveJobFile(const std::string& fileName);
    bool LoadJobFile(const std::string& fileName);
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

    // --- the table picture and drag and drop ------------------------------------------------
    TSelkDoc* CurrentDocument() const { return current_; }
    void SelectDocument(TSelkDoc* doc);
    // Starts a drag of the preview (a file of the list).
    void BeginDragPreview();
    // Drops the drag document on the row; 0 or less removes a placed one. The
    // row dropped on is the grid's current row then, with the keyboard.
    void DropOnPlace(int row);
    void FocusPlace(int row);
    // Runs a drag the mouse started (tests drive it in place of the window system's loop).
    using TExecDrag = std::function<Qt::DropAction(QDrag* drag, Qt::DropActions allowed)>;
    static inline TExecDrag ExecDragHook;
    // How many drags the mouse has started.
    int DragsStarted() const { return dragsStarted_; }
    QWidget* PbMain() const { return pbMain_; }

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

    // --- run clocks, laser projector and barcode reader -----------------------------------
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
    // A note for the operator that nothing later takes back (Tell).
    void Report(const std::string& text);
    // --- INoticeSink: the places and the run tell the message line and the error log ---
    void Tell(const TNotice& notice) override;
    void Untrue(TNoticeSubject subject) override;

private:
    void BuildContent();
    void BuildMenus();
    // The window follows its places, files, run and picture.
    void ConnectParts();
    void SetGridHeader();
    void ReadColumnWidths();
    void ResizeGrid();
    void MachineChanged(TMachine* machine);
    // The row's cells from its place and document.
    void UpdateRow(int row);
    void SetGridCell(int row, int col, const std::string& text);
    void ApplyGridEdit(int gridRow, int gridCol);
    // The place's cell in the grid marked with PlaceProblem, or plain.
    void ShowPlaceProblem(int row);
    std::vector<bool> AskToReplaceRunningJob();
    void AddRecent(const std::string& fileName);
    void RebuildRecentMenu();
    void ApplyPanelSizes();
    void OpenDialog();
    void SaveAsDialog();
    // "Korvane Jobliste (*.kvj)" in the window's language.
    QString JobFileFilter() const;
    void StartDrag(QWidget* source, Qt::DropActions allowed);
    // The watched widgets' handlers; true when the event was taken.
    bool PictureEvent(QEvent* event);
    bool PictureDragEvent(QEvent* event);
    bool PreviewEvent(QEvent* event);
    bool GridEvent(QEvent* event);
    bool GridDropEvent(QEvent* event);
    bool FileListEvent(QEvent* event);
    bool FileSelectEvent(QEvent* event);
    void Repaint();
    void RepaintPreview();
    void UpdateRunClock(int table);
    void SetupSoftKeys();

    TConsoleModule* consoles_;
    std::unique_ptr<IJobPLC> plc_;
    std::unique_ptr<TJobPlaces> places_;
    std::unique_ptr<TJobFiles> files_;
    std::unique_ptr<TJobRun> run_;
    std::unique_ptr<TTablePicture> picture_;
    std::unique_ptr<TSelkDoc> preview_;
    TSelkDoc* current_ = nullptr;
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
    bool gridEditing_ = false;  // a cell is being written from the places, not by the operator
    bool destroying_ = false;
    bool machineListener_ = false;
    int languageListener_ = 0;  // the program's language: the grid's header and Extras follow it
    bool writeBlocked_ = false;
    bool viewsDetached_ = false;
    bool shown_ = false;
    int32_t headTool_ = 0, headEdge_ = 0;
    std::array<int64_t, 2> runStart_{};
    std::array<bool, 2> clockHeld_{};  // stopped by a loss of the link
    std::array<QLabel*, 2> lbRuntime_{};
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
