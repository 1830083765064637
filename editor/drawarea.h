// The drawing area widget: paints the document from a cached picture, the
// simulation and the overlay (rubber band, preview, dragged item) above it,
// and forwards mouse and wheel events to its TDrawController.
#pragma once

#include <cstdint>
#include <functional>

#include <QImage>
#include <QWidget>

#include "foundation/graphics.h"

namespace kv {

class TCanvas;
class TDrawController;
class TSelkDoc;

// Draws the document into the picture (filled with the background first),
// sized to the picture.
void RenderDocument(TSelkDoc& doc, QImage& picture, TColor background);

class TDrawArea : public QWidget {
public:
    TDrawArea(TDrawController& controller, QWidget* parent = nullptr);

    // The cached document picture is stale (the document or the view changed).
    void InvalidateDocument();
    void SetBackground(TColor c);
    // Drawn after the document and before the overlay (the simulation).
    std::function<void(TCanvas&)> DrawOver;
    // After each paint (the rulers follow the view).
    std::function<void()> AfterPaint;
    // How often the document itself was drawn (an overlay update does not).
    int64_t DocumentDraws() const { return documentDraws_; }
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    TDrawController& ctl_;
    QImage picture_;
    bool valid_ = false;
    bool doubleClick_ = false;
    TColor background_ = 12632256;
    int64_t documentDraws_ = 0;
};

}  // namespace kv
