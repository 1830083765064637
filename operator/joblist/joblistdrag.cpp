// The job list window's drag and drop: panels dragged from the file list or
// the table picture onto places of the picture or the grid. Where a drag may
// go is TTablePicture's.
#include "operator/joblist/joblists2.h"

#include <QApplication>
#include <QDrag>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableWidget>

#include "document/selkdocs.h"
#include "formkit/cursors.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"

namespace kv {

namespace {

constexpr const char* kDragMime = "application/x-korvane-document";

}  // namespace

void TJobListForm2::BeginDragPreview() { picture_->BeginDragPreview(preview_.get()); }

void TJobListForm2::DropOnPlace(int row) {
    TSelkDoc* doc = picture_->DragDocument();
    if (!doc) return;
    if (row <= 0) {
        if (doc != preview_.get() && doc->Tag >= 1 && GetDocument(doc->Tag) == doc && places_->CanEditPlace(doc->Tag))
            SetDocument(doc->Tag, nullptr);
        picture_->EndDrag();
        return;
    }
    if (row > GetPlaceCount() || !places_->CanEditPlace(row)) {
        picture_->EndDrag();
        return;
    }
    places_->RememberCombined();
    if (doc == preview_.get()) {
        // The preview is taken over; a new preview shows the same file.
        std::unique_ptr<TSelkDoc> taken = std::move(preview_);
        const std::string file = taken->Files().AktFile();
        picture_->Show(taken.get());
        taken->Tag = 0;
        SelectFile(file);
        SetDocument(row, taken.release());
    } else {
        SetDocument(row, doc);
    }
    places_->CheckCombined(row);
    picture_->EndDrag();
    FocusPlace(row);
}

// The count is typed next: the count of the place dropped on becomes the
// grid's current cell, whichever cell was current before, and the keyboard
// goes to the grid, not to where the drag began.
void TJobListForm2::FocusPlace(int row) {
    if (!grid_ || row < 1 || row > grid_->rowCount()) return;
    grid_->setCurrentCell(row - 1, jcCount);
    grid_->setFocus(Qt::OtherFocusReason);
}

// --- mouse, keys and drag and drop --------------------------------------------------------------

void TJobListForm2::StartDrag(QWidget* source, Qt::DropActions allowed) {
    ++dragsStarted_;
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(kDragMime, QByteArray());
    drag->setMimeData(mime);
    // off the table a placed panel goes: the drag shows the "remove" cursor there
    drag->setDragCursor(ScreenCursorPixmap(crTrash), Qt::LinkAction);
    const bool fromPicture = source == pbMain_;
    if (ExecDragHook) ExecDragHook(drag, allowed);
    else drag->exec(allowed, allowed & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction);
    drag->deleteLater();
    picture_->EndDrag();
    if (fromPicture && current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(true);
}

// A drag over the table picture: a place takes the panel, off the table a
// placed panel is removed.
bool TJobListForm2::PictureDragEvent(QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* de = static_cast<QDragMoveEvent*>(event);
        if (!de->mimeData()->hasFormat(kDragMime) || !picture_->DragDocument()) {
            de->ignore();
            return true;
        }
        TVektor w;
        picture_->View().ScreenToWorld(TPoint{int(de->position().x()), int(de->position().y())}, w);
        const int target = picture_->DragTarget(w);
        picture_->SetDragHighlight(target > 0 ? target : 0);
        if (target > 0) {
            de->setDropAction(de->possibleActions() & Qt::MoveAction ? Qt::MoveAction : de->proposedAction());
            de->accept();
        } else if (target == 0 && (de->possibleActions() & Qt::LinkAction)) {
            // off the table: a placed panel is removed (the drag shows "remove")
            de->setDropAction(Qt::LinkAction);
            de->accept();
        } else if (event->type() == QEvent::DragEnter && picture_->DragCanLand(de->possibleActions())) {
            // A drag comes in through the margin round the table: taken, or Qt sends no
            // more moves; the move that follows at once refuses the spot itself.
            de->accept();
        } else {
            de->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::DragLeave) {
        picture_->SetDragHighlight(0);
        return false;
    }
    if (event->type() == QEvent::Drop) {
        auto* de = static_cast<QDropEvent*>(event);
        TVektor w;
        picture_->View().ScreenToWorld(TPoint{int(de->position().x()), int(de->position().y())}, w);
        const int target = picture_->DragTarget(w);
        if (target >= 0) {
            de->setDropAction(target == 0 ? Qt::LinkAction
                                          : (de->possibleActions() & Qt::MoveAction ? Qt::MoveAction
                                                                                     : de->proposedAction()));
            DropOnPlace(target);
            de->accept();
        }
        return true;
    }
    return false;
}

// A drag over the grid: the row under it takes the panel.
bool TJobListForm2::GridDropEvent(QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* de = static_cast<QDragMoveEvent*>(event);
        const int r = grid_->rowAt(int(de->position().y())) + 1;
        if (de->mimeData()->hasFormat(kDragMime) && picture_->DragTargetRow(r) > 0) de->acceptProposedAction();
        else de->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* de = static_cast<QDropEvent*>(event);
        const int r = grid_->rowAt(int(de->position().y())) + 1;
        if (picture_->DragTargetRow(r) > 0) {
            DropOnPlace(r);
            de->acceptProposedAction();
        }
        return true;
    }
    return false;
}

// The file list: a file pulled past the usual threshold is dragged as the preview's document.
bool TJobListForm2::FileListEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        pressOn_ = fileList_;
        pressPos_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressOn_ = nullptr;
    } else if (event->type() == QEvent::MouseMove && pressOn_ == fileList_ &&
               (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) &&
               (static_cast<QMouseEvent*>(event)->position().toPoint() - pressPos_).manhattanLength() >=
                   QApplication::startDragDistance()) {
        pressOn_ = nullptr;
        BeginDragPreview();
        if (picture_->DragDocument()) {
            StartDrag(fileList_, Qt::CopyAction | Qt::MoveAction);
            return true;
        }
    }
    return false;
}

}  // namespace kv
