// The job list window's table picture: the selection of a panel on it, the
// repaint that the projector follows, and the mouse on the picture and the
// preview. The picture itself is TTablePicture's.
#include "operator/joblist/joblists2.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>

#include "document/selkdocs.h"
#include "foundation/guarded.h"
#include "foundation/realwrld.h"
#include "items/typeitem.h"

namespace kv {

void TJobListForm2::SelectDocument(TSelkDoc* doc) {
    if (doc == current_) return;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(false);
    current_ = doc;
    if (current_ && current_->ItemPanel()) current_->ItemPanel()->SetSelected(true);
    if (current_ && current_->Tag >= 1 && current_->Tag <= GetPlaceCount())
        grid_->setCurrentCell(current_->Tag - 1, grid_->currentColumn() < 0 ? jcName : grid_->currentColumn());
    Repaint();
}

// The projector follows the picture; a burst of repaints sends it once.
void TJobListForm2::Repaint() {
    if (pbMain_) pbMain_->update();
    if (laserQueued_ || destroying_ || !CurrentZLaserModul()->GetConnected()) return;
    laserQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        laserQueued_ = false;
        Guarded("RefreshLaser", false, [this] { RefreshLaser(); });
    });
}

void TJobListForm2::RepaintPreview() {
    if (pbPreview_) pbPreview_->update();
}

// The table picture: a press selects the panel under it and may start its
// drag, a double click edits it; drags over it go to PictureDragEvent.
bool TJobListForm2::PictureEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton) return false;
        TVektor w;
        picture_->View().ScreenToWorld(TPoint{int(me->position().x()), int(me->position().y())}, w);
        const int row = picture_->PlaceAtPoint(w);
        SelectDocument(row ? GetDocument(row) : nullptr);
        pressOn_ = pbMain_;
        pressPos_ = me->position().toPoint();
        if (current_) picture_->BeginDragPlaced(current_);
        return false;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        // the drag begins after the usual threshold
        if (picture_->DragDocument() && pressOn_ == pbMain_ && (me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
            pressOn_ = nullptr;
            StartDrag(pbMain_, Qt::MoveAction | Qt::LinkAction);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        pressOn_ = nullptr;
        return false;
    case QEvent::MouseButtonDblClick:
        EditDocument(current_);
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        return PictureDragEvent(event);
    case QEvent::Resize:
        picture_->SetScreenSize(pbMain_->width(), pbMain_->height());
        if (shown_ && (pendingSizes_[0] >= 0 || pendingSizes_[1] >= 0 || pendingSizes_[2] >= 0))
            ApplyPanelSizes();
        return false;
    default:
        return false;
    }
}

// The preview: a double click edits the file shown.
bool TJobListForm2::PreviewEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) EditDocument(preview_.get());
    return false;
}

}  // namespace kv
