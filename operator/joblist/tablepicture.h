// The job list's table picture without its paint box: the view zoomed to the
// table, which place lies under or nearest a point, a panel dragged over the
// table (the place it would go to, highlighted, and whether it may land), and
// the painting of the machine, the places, their panels, consoles and cups,
// the grid and the tool head onto a canvas. No widget: the window's paint box
// shows what it paints.
#pragma once

#include <QtCore/qnamespace.h>

#include <functional>
#include <memory>

#include "foundation/geobase.h"

class QImage;

namespace kv {

class TCanvas;
class TConsoleModule;
class TLabelLayout;
class TJobPlaces;
class TMachine;
class TRealWorld;
class TSelkDoc;
class TToolDraw;

class TTablePicture {
public:
    // The console module is the station's (not owned; none: no consoles are drawn).
    TTablePicture(TJobPlaces& places, TConsoleModule* consoles);
    ~TTablePicture();
    TTablePicture(const TTablePicture&) = delete;
    TTablePicture& operator=(const TTablePicture&) = delete;

    TRealWorld& View() const { return *view_; }
    TToolDraw& ToolHead() const { return *toolHead_; }
    const TFRect& TableRect() const { return tableRect_; }
    // The table rectangle: the machine's range, its four table fields and the
    // places' reference points (none without a machine); the tool head is the machine's.
    void FitTable(TMachine* machine);
    // The table rectangle enlarged by 1.25 fills the view.
    void ZoomTable();
    void SetScreenSize(int width, int height);
    // The document draws in the picture's view and repaints it when its display changes.
    void Show(TSelkDoc* doc);

    // The place whose reference point lies nearest (first in row order on a
    // tie); 0 outside the table rectangle or without places.
    int NearestPlace(const TVektor& p);
    // The first place whose panel box contains the point; 0 for none.
    int PlaceAtPoint(const TVektor& p);
    // The panel box of the place's document at its place, or none.
    bool PanelBox(int row, TFRect& box);

    void PaintTable(TCanvas& canvas, int width, int height);
    QImage RenderTable(int width, int height);
    bool ShowCupPositions() const { return showCups_; }
    void SetShowCupPositions(bool on);
    bool ShowGrid() const { return showGrid_; }
    void SetShowGrid(bool on);
    bool GridDefined() const;
    // The texts of the last painting: the documents' where they stand, the
    // console and cup labels placed so that no two meet.
    const TLabelLayout& Labels() const { return *labels_; }
    bool ShowToolHead() const { return showToolHead_; }
    void SetShowToolHead(bool on);

    // --- a panel dragged onto the table ----------------------------------------------------------
    TSelkDoc* DragDocument() const { return dragDoc_; }
    // A drag of the preview (nothing when it shows no file), or of a placed
    // document (nothing when its place cannot be edited).
    void BeginDragPreview(TSelkDoc* preview);
    void BeginDragPlaced(TSelkDoc* doc);
    // Where a drag over the picture would go: the row, 0 for "remove", -1 refused.
    int DragTarget(const TVektor& p);
    int DragTargetRow(int row);
    // Whether the picture can take the drag anywhere: a place it may go to, or
    // off the table for a placed panel (removal needs the link action).
    bool DragCanLand(Qt::DropActions actions);
    void SetDragHighlight(int row);
    int DragHighlight() const { return dragHighlight_; }
    void EndDrag();
    // The document leaves the job list: no drag carries it any more.
    void Forget(TSelkDoc* doc);

    // The paint box shows the picture again.
    std::function<void()> OnRepaint;

private:
    void PaintMarkers(TCanvas& canvas);
    void PaintGrid(TCanvas& canvas);
    void PaintDragHighlight(TCanvas& canvas);
    void PaintPlaceProblems(TCanvas& canvas);
    void Repaint();

    TJobPlaces& places_;
    TConsoleModule* consoles_;
    std::unique_ptr<TRealWorld> view_;
    std::unique_ptr<TToolDraw> toolHead_;
    std::unique_ptr<TLabelLayout> labels_;
    TFRect tableRect_;
    bool showCups_ = false;
    bool showGrid_ = false;
    bool showToolHead_ = false;
    TSelkDoc* dragDoc_ = nullptr;
    bool fromPreview_ = false;
    int dragHighlight_ = 0;
};

}  // namespace kv
