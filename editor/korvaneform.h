// The panel editor window: one document at a time (the editor's own, or a job
// document in restricted mode), its drawing, item tree and NC view with the
// simulation, the user-button palette, the file commands, printing and the
// keys. Closing hides it; the station keeps it for the whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "document/selkdocs.h"
#include "editor/drawctl.h"
#include "editor/editlogic.h"
#include "editor/palette.h"

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QScrollArea;
class QSlider;
class QSplitter;
class QTabBar;
class QLineEdit;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QToolBar;

namespace kv {

class IDrawTool;
class TCustomIniFile;
class TPickController;
class TTranslator;
class TFormelLengField;
class TItemTree;
class TDrawArea;
class TMachine;
class TSimulator;
class TZoomler;
class TUserBtnBar;

// The modal questions and dialogs of the editor (tests answer them).
class IEditorPrompts {
public:
    enum TAnswer { Yes, No, Cancel };
    struct TFileAsk {
        std::string Title, Filter, Folder, FileName, DefaultExt;
        int32_t FilterIndex = 1;  // 1-based, in and out
        bool Preview = false;     // the open dialog with the panel preview
        // Saving: the file written for a chosen name and filter (its
        // extension), empty for none; unset, the name as chosen.
        std::function<std::string(const std::string& chosen, int32_t filterIndex)> FileToWrite;
    };
    virtual ~IEditorPrompts() = default;
    virtual TAnswer AskSave(const std::string& text) = 0;
    // The chosen file, or empty when cancelled.
    virtual std::string OpenFileName(TFileAsk& ask) = 0;
    // The file to write (FileToWrite of the chosen name), or empty when
    // cancelled; an existing file replaced is named as it is spelled.
    virtual std::string SaveFileName(TFileAsk& ask) = 0;
    // A failure of the editor (a file it cannot read or write, a tool's error): an error box.
    virtual void ShowError(const std::string& text) = 0;
    // The print dialog; false when cancelled.
    virtual bool SetupPrinter(QPrinter& printer) = 0;
};

class TKorvaneForm : public QMainWindow {
public:
    explicit TKorvaneForm(QWidget* parent = nullptr);
    ~TKorvaneForm() override;

    // --- document ---
    void AttachDocument(TSelkDoc* doc);
    TSelkDoc* Doc() const { return doc_; }
    void EditJobDocument(TSelkDoc* doc);
    void EndJobEdit(TSelkDoc* doc);
    bool JobEditing() const { return jobEdit_; }
    std::function<void(TKorvaneForm* editor, TSelkDoc* doc)> OnEditDone;

    // --- file commands ---
    void NewFile();
    void OpenFile(const std::string& fileName);
    void SaveFile(const std::string& fileName);
    void InsertFile(const std::string& fileName, bool asGroup);
    bool SaveQuery();
    void UpdateCaption();
    const std::vector<std::string>& RecentFiles() const { return mru_; }
    // The form state and recent files from StateIni (the station calls it once set).
    void LoadState();

    // --- views ---
    void ShowNcView(bool show);
    void ShowTree(bool show);
    bool TreeShown() const { return treeShown_; }
    bool NcViewShown() const;
    void CreateItem(int32_t typeId);
    void CancelEdit();
    void ShowJobList();
    void EditTooling();
    void EditCommand();
    // Turns or mirrors the selection or the whole program (TurnAround codes).
    void Turn(int32_t code);
    void PanelParameters();
    void Print();
    // Prints on the given printer (no dialog): the title, the drawing and the NC text.
    void PrintTo(QPrinter& printer);

    // --- the NC view as a file ---
    bool NcViewOpen() const { return !ncFile_.empty(); }
    const std::string& NcViewFile() const { return ncFile_; }
    void SettleNcView();  // a modified text is saved and handed to the machine
    TSimulator* Simulator();  // made on first use

    // --- document events ---
    void DocPanelChanged(TObject*);
    void DocDisplayChanged(TObject*);
    void DocStructureChanged(TObject*);
    void DocSelectedCountChanged(TObject*);
    void DocAktItemChanged(TObject*);
    void DocEdItemChanged(TObject*);
    void DocNCCodeChanged(TObject*);
    void DocUndoChanged(TObject*);
    void DocLayersChanged(TObject*);
    void DocNotifyGeneration(TObject*, bool starts);
    void MachineChanged(TMachine* machine);

    // --- hooks of the station (left empty, the commands do nothing) ---
    std::function<void()> OnShowJobList, OnBackup, OnRestore, OnOptions, OnAbout;
    // Help > Help topics (the station's help window); without it the desktop's viewer.
    std::function<void()> OnHelpTopics;
    // After every translation of the form (the station rebuilds its Extras menu).
    std::function<void()> OnTranslatedHook;
    std::function<void(TMachine*)> OnEditTooling;        // default: the machine's config editor hook
    std::function<TCustomIniFile*()> StateIni;           // form state and recent files
    // Gives the form the whole screen (operator-panel mode, restricted job editing).
    std::function<void(QWidget*)> OnFullScreenBounds;
    std::unique_ptr<IEditorPrompts> Prompts;

    // --- parts (tests and the station reach them) ---
    TDrawController Ctl;
    // The construction tools; the drawing hands it clicks, moves and keys.
    std::unique_ptr<TPickController> Pick;
    QToolBar* ToolBar1 = nullptr;  // construction tools by tag
    QToolBar* ToolBar2 = nullptr;  // pick modes by tag
    QToolButton* ToolButton(int32_t tag) const;
    QToolButton* ModeButton(int32_t mode) const;
    TUserPalette Palette;
    TDrawArea* PaintBox1 = nullptr;
    TZoomler* ZoomlerX = nullptr;
    TZoomler* ZoomlerY = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* Section2 = nullptr;
    QPlainTextEdit* NcView = nullptr;
    QWidget* Panel2 = nullptr;
    TItemTree* TreeView1 = nullptr;
    QWidget* PanelRight = nullptr;
    QScrollArea* Container = nullptr;
    QToolButton *BtnNew, *BtnExit, *BtnNcStart, *BtnDelete, *BtnOpen, *BtnSave, *BtnImport, *BtnView,
        *BtnEditConfig, *BtnUndo, *BtnClose;
    QToolButton *BtnZoomIn, *BtnZoomOut, *BtnMirror, *BtnShowPriority, *BtnTransparent, *BtnInfo;
    QPushButton *BtnOK, *BtnEsc, *BtnSave2, *BtnAdd;
    QToolButton *BtnStop, *BtnStart, *BtnPause;
    QLabel *FAllTime, *LbFeedOverride, *LbPosition, *LbConstruct, *LbAktFilename;
    QSlider* FeedOverride = nullptr;
    TFormelLengField *FldDX, *FldDY, *FldDZ, *FldOfsX, *FldOfsY, *FldOfsZ;
    QCheckBox* ChkStandardZ = nullptr;
    TUserBtnBar* PanelUserBtns = nullptr;
    QMenu *MenuFile, *MenuBereich, *MExtras, *PopupMenu;
    QMenu* MenuLayers = nullptr;  // one choice per layer of the document
    // Puts the designed German texts into the configured language.
    std::unique_ptr<TTranslator> MultLang1;
    QAction *MFileSave, *MFileSaveAs, *PMObjEdit, *PMObjDelete, *PMObjReverse, *PMObjEnable, *PMObjDisable,
        *PMGroup, *PMUngroup, *PMZoomAll, *VollbildModus1, *PMParameter;
    QAction* MRUSeparator = nullptr;

protected:
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject*, QEvent*) override;

private:
    void BuildUi();
    void BuildMenus();
    void BuildToolBars();
    void SyncToolButtons();
    void BuildBottomBar(QWidget* bar);
    void ResetView();
    void AddRecent(const std::string& fileName);
    void RebuildRecentMenu();
    void SaveState();
    void BuildTree();
    void ClearTree();
    void CloseNcView();
    void OpenNcView(const std::string& fileName);
    void RebuildSimulation();
    void FullScreen(bool on);
    void ReleaseUserButton();
    void SetPanelBindings(bool bind);
    bool HandleKey(QKeyEvent* e);
    void AskPalette(bool save);

    // the document shown, and the editor's own while a job list's is shown: a
    // job list's document may go while the editor shows it
    TWatched<TSelkDoc> doc_;
    TWatched<TSelkDoc> ownDoc_;
    bool jobEdit_ = false;
    struct TSavedHandlers {
        TCalcScaleEvent OnCalcScale;
        TNotifyEvent OnPanelChanged, OnDisplayChanged, OnStructureChanged, OnAktItemChanged, OnEdItemChanged,
            OnNCCodeChanged, OnSelectedCountChanged, OnUndoChanged, OnLayersChanged;
        TGenerationEvent OnNotifyGeneration;
        TGetGeneratorItem OnGetGeneratorItem;
        bool PosUseIt = false, AutoGenerate = false;
    } saved_;
    std::unique_ptr<TSimulator> sim_;
    bool treeShown_ = false;
    bool treeSelecting_ = false;  // the tree itself changes the current item
    bool busyCursor_ = false;
    int32_t savedSplitter_ = 0;
    std::string ncFile_;
    std::string lastOpenName_;
    std::vector<std::string> mru_;
    std::vector<QAction*> mruActions_;
    QWidget* fullScreenHost_ = nullptr;
    QWidget* drawPane_ = nullptr;
    bool machineListener_ = false;
    uint32_t boundPanel_ = 0;
    std::unique_ptr<IDrawTool> pickSeam_;
    std::vector<std::pair<int32_t, QToolButton*>> toolButtons_, modeButtons_;  // id of the panel item the length fields are bound to
};

// The editor the station made (none before and after).
inline TKorvaneForm* KorvaneForm = nullptr;

}  // namespace kv
