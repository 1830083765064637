// The machine configuration editor "Korvane 32 Maschinenkonfiguration": which
// tool sits on which place of the current machine. The machine from above,
// the list of places, tool pages as buttons; tools are dragged onto places,
// loadings saved as BSL files, sent to the control and printed.
#pragma once

#include <QDialog>
#include <QPixmap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geobase.h"
#include "items/displist.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QPrinter;
class QPushButton;
class QTabBar;
class QToolButton;
class QWidget;

namespace kv {

class TEditCfg;
class TMachine;
class TMaschDef;
class TPlaceDef;
class TRealWorld;
class TToolDef;
class TTranslator;

// A tool place in the picture: its bounds in world coordinates follow the
// place, its tool and the head's display angle.
class TDispPlace : public TDispBase {
    KV_PERSISTENT_CLASS(TDispPlace)
public:
    TDispPlace(TEditCfg* owner, TPlaceDef* place);
    TPlaceDef* Place;
    TFRect Bounds{};
    void RecalcBounds();
    // The tool's rectangle turned to the place's direction (only for a
    // direction other than 0), with or without the minimum radius.
    std::vector<TVektor> ToolCorners(bool withMinimum) const;
    bool CheckPosition(TRealWorld& view, int32_t x, int32_t y) override;
    void Draw(TRealWorld& view) override;

private:
    TEditCfg* owner_;
};

// A tool on its way from a button, the list or the picture.
struct TDragTool {
    QToolButton* SourceButton = nullptr;
    TPlaceDef* SourcePlace = nullptr;
    TToolDef* Tool = nullptr;
    QPixmap Sprite;  // none without a picture
    bool Remove = false;  // over the picture where there is no place
};

// The list line of a place: "T", its number in 3 characters, " D" and the edge
// number from 1 on, then a blank and the loaded tool's hint.
std::string PlaceListLine(const TPlaceDef& place);
// The two-column lines of the printed place list.
std::vector<std::string> TwoColumnLines(const std::vector<std::string>& items);
// A configuration name made absolute against CFG-PATH (or ConfDir), with ".BSL" when it has none.
std::string ConfigFileName(const std::string& name);

class TEditCfg : public QDialog {
public:
    explicit TEditCfg(QWidget* parent = nullptr);
    ~TEditCfg() override;

    // --- replaceable for tests: the modal dialogs and questions ---
    static inline std::function<bool(TToolDef* tool)> EditToolHook;
    static inline std::function<bool(TPlaceDef* place)> EditPlaceHook;
    static inline std::function<bool(TMaschDef& def)> EditGlobalParamsHook;
    // 0 yes, 1 no, 2 cancel
    static inline std::function<int(const std::string& text)> AskSaveHook;
    // The file dialogs: the chosen name, empty when cancelled.
    static inline std::function<std::string(const std::string& current, bool save)> FileDialogHook;
    // Runs the editor modally (the hook shows it; tests drive it instead).
    static inline std::function<int(TEditCfg& editor)> ExecHook;
    // The Extras menu of the start-up, filled by the station.
    static inline std::function<void(QMenu* menu)> BuildExtrasMenuHook;

    void SetMachineDef(TMaschDef* def);
    TMaschDef* Def() const { return def_; }
    void Setup(bool reload);
    void RebuildDisplay();
    void LoadConfiguration(const std::string& fileName);
    bool ShowPage(int index);
    int CurrentPage() const;
    void FillPlaceList();
    void RepaintPicture();
    void RecalcAllBounds();

    // --- state ---
    const std::string& ConfigName() const { return configName_; }
    bool Modified() const { return modified_; }
    void SetModified(bool m) { modified_ = m; }
    int MaxToolBtn() const { return static_cast<int>(buttons_.size()); }
    QToolButton* ToolButton(int i) const;  // 0-based
    TToolDef* ButtonTool(const QToolButton* b) const;
    int VisibleButtons() const;
    TPlaceDef* SelectedPlace() const { return selected_; }
    void SelectPlace(TPlaceDef* place);
    TDispPlace* DispOf(const TPlaceDef* place) const;
    const std::vector<TDispPlace*>& DispPlaces() const { return dispPlaces_; }
    TDispList& DisplayList() { return displayList_; }
    TRealWorld& View() { return *view_; }
    const TFRect& FullRect() const { return full_; }
    bool ShowPlaceNumbers() const;
    bool ServiceMode() const { return serviceMode_; }
    void ToggleServiceMode();
    TToolDef* ClipboardTool() const { return clipboard_.get(); }

    // --- places ---
    TPlaceDef* PlaceAtScreen(int x, int y);
    TPlaceDef* PlaceOfRow(int row) const;
    void UnloadPlace(TPlaceDef* place, bool send);  // "Freigeben" (sent) and Del (not)
    void EditPlaceTool(TPlaceDef* place);           // "Ändern..." and double click
    void EditPlaceParameters(TPlaceDef* place);     // "Parameter"
    void DoubleClickPlace(TPlaceDef* place);

    // --- drag and drop ---
    std::unique_ptr<TDragTool> DragFromButton(QToolButton* button);
    std::unique_ptr<TDragTool> DragFromPlace(TPlaceDef* place);
    // Whether the target takes the dragged tool; a target of none takes it for removal.
    bool AcceptsDrop(TDragTool& drag, TPlaceDef* target);
    void DropOn(TDragTool& drag, TPlaceDef* target, bool ctrl);
    bool AcceptsButtonDrop(const TDragTool& drag) const;
    void DropOnButtons(TDragTool& drag);
    TDragTool* ActiveDrag() const { return activeDrag_.get(); }
    void SetActiveDrag(std::unique_ptr<TDragTool> drag) { activeDrag_ = std::move(drag); }
    void SuppressNextDrag() { afterDoubleClick_ = true; }
    // The active drag dropped onto a row of the place list.
    void DropOnRow(int row, bool ctrl);

    // --- tools on buttons ---
    void NewTool();
    void EditButtonTool(QToolButton* b);
    void CopyTool(QToolButton* b);
    void CutTool(QToolButton* b);
    void DeleteTool(QToolButton* b);
    void PasteTool();

    // --- pages ---
    void BeginPageEdit(int tab);  // -1: a new page
    void CommitPageEdit();
    QTabBar* TabSet() const { return tabSet_; }
    QLineEdit* PageEdit() const { return selectPageEdit_; }

    // --- files and sending ---
    bool QuerySave();
    void NewConfiguration();
    void OpenConfiguration(const std::string& name);
    bool SaveConfiguration(const std::string& name);
    bool SaveCurrent();
    bool SaveAndActivate();
    bool Activate();
    void GlobalParams();
    // The place to the control (TOOLUSEDIRECT on); false after a failure shown.
    bool SendPlace(TPlaceDef* place);
    const std::vector<std::string>& RecentFiles() const;
    void Exit();

    // --- printing ---
    void PrintTo(QPrinter& printer);
    void Print();

    // --- zoom ---
    void SetZoomMode(bool on);
    bool ZoomMode() const { return zoomMode_; }
    void ZoomBack(bool full);
    void ZoomToScreenRect(int x0, int y0, int x1, int y1);

    // --- widgets (named as the form names them) ---
    QWidget* PaintBox1;
    QListWidget* LstConfig;
    QLabel *LbAktConfig, *LbPosition;
    QWidget* PnlTools;
    QPushButton *BtnExit, *BtnNew, *BtnOpen, *BtnSave, *BtnActivate, *BtnGlobalParams, *BtnTranslate;
    QPushButton *BtnDispPlaceNr, *BtnZoomIn, *BtnZoomOut;
    QMenu *ToolPopup, *PlacePopup, *MenuExtras, *MenuFile;
    QAction *ActEditTool, *ActCutTool, *ActCopyTool, *ActPasteTool, *ActDeleteTool;
    QAction *ActChangePlace, *ActFreePlace, *ActParameter;

    // Events of the picture and list (public for the widgets that forward them).
    void PictureMouseDown(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods);
    void PictureMouseMove(int x, int y, Qt::MouseButtons buttons);
    void PictureMouseUp(int x, int y, Qt::MouseButton button);
    void PicturePaint(QWidget* box);
    QToolButton* ToolInHand() const { return toolInHand_; }
    void ToolButtonPressed(QToolButton* b);
    void StartDrag(std::unique_ptr<TDragTool> drag, QWidget* source);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void BuildButtons();
    void RefreshButtons();
    void ShowConfigName();
    // The name to save the tool loading under (hook or save dialog), empty when cancelled.
    std::string AskSaveName();
    void AddRecent(const std::string& file);
    void RebuildMruMenu();
    void UpdatePopups();
    void ShowMessage(const std::string& text);
    void ShowError(const std::string& text);
    // Leaving asks about unsaved changes once, whichever way the editor is left.
    bool MayLeave();
    // After a save that failed: true when the operator leaves without saving.
    bool LeaveUnsaved();
    QPixmap ToolGlyph(const TToolDef* tool) const;
    void DrawInto(TRealWorld& view);
    bool AskTool(TToolDef* tool);

    TMaschDef* def_ = nullptr;
    std::string configName_;
    // a change of a place's tool since the loading was read, saved or made
    // new: what the save question asks about, before every way that leaves it
    bool modified_ = false;
    TDispList displayList_;
    std::vector<TDispPlace*> dispPlaces_;
    std::unique_ptr<TRealWorld> view_;
    TFRect full_{};
    TFRect bounds_{};
    TPlaceDef* selected_ = nullptr;
    std::unique_ptr<TToolDef> clipboard_;
    QToolButton* toolInHand_ = nullptr;
    std::vector<QToolButton*> buttons_;
    QTabBar* tabSet_ = nullptr;
    QLineEdit* selectPageEdit_ = nullptr;
    int editedTab_ = -2;  // -2: not editing, -1: a new page
    std::unique_ptr<TDragTool> activeDrag_;
    bool zoomMode_ = false;
    bool rubber_ = false;
    QPoint rubberStart_, rubberNow_;
    bool afterDoubleClick_ = false;
    bool serviceMode_ = false;
    bool leaving_ = false;      // asked once, whichever way the editor is left
    QString shownPageCaption_;  // the page caption as shown when its edit began
    QPoint pressPoint_;
    TPlaceDef* pressPlace_ = nullptr;
    std::unique_ptr<TTranslator> translator_;
    std::vector<QAction*> mruActions_;
};

// Installs the editor as the machine's configuration editor (EditMachineConfig).
void InstallMachineConfigEditor();
// The editor for a machine: refused with "program_active" while a table is
// active or running; on OK the machine takes the configuration file.
void RunMachineConfigEditor(TMachine* machine);

}  // namespace kv
