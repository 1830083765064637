/*
 * Moves a small picture over a canvas image and puts back what it covered. The constructor splits
 * the picture into a mask and an image, which Compose combines with the target pixels. MoveTo
 * keeps the covered pixels in background_, and Hide writes them back. Anything else drawn under a
 * shown sprite is lost at the next move or Hide, so hide it before repainting there.
 */
#include "editor/sprite.h"

#include <QPainter>

namespace kv {

TSprite::TSprite(const QImage& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return;
    width_ = picture.width();
    height_ = picture.height();
    copy_ = picture.convertToFormat(QImage::Format_RGB32);
    mask_ = QImage(width_, height_, QImage::Format_RGB32);
    image_ = QImage(width_, height_, QImage::Format_RGB32);
    // The top left pixel names the transparent colour, and each pixel of exactly that colour lets
    // the canvas through.
    const QRgb transparent = copy_.pixel(0, 0);
    for (int y = 0; y < height_; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(copy_.constScanLine(y));
        QRgb* m = reinterpret_cast<QRgb*>(mask_.scanLine(y));
        QRgb* i = reinterpret_cast<QRgb*>(image_.scanLine(y));
        for (int x = 0; x < width_; ++x) {
            const bool clear = src[x] == transparent;
            m[x] = clear ? 0xFFFFFFFFu : 0xFF000000u;
            i[x] = clear ? 0xFF000000u : src[x];
        }
    }
}

void TSprite::CopyRect(QImage& to, const QPoint& at, const QImage& from, const QRect& area) {
    QPainter p(&to);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(at, from, area);
}

void TSprite::SaveBackground(const QImage& canvas, const QRect& r) {
    // The copy has the full size of r even where r leaves the canvas, so later offsets into it
    // stay valid.
    background_ = canvas.copy(r);
    savedRect_ = r;
    hasBackground_ = true;
}

void TSprite::Hide(QImage& canvas) {
    if (!hasBackground_) return;
    CopyRect(canvas, savedRect_.topLeft(), background_, background_.rect());
    ++copies_;
    background_ = QImage();
    hasBackground_ = false;
}

// The mask with AND and the image with OR at the point.
void TSprite::Compose(QImage& target, const QPoint& at) const {
    for (int y = 0; y < height_; ++y) {
        const int ty = at.y() + y;
        if (ty < 0 || ty >= target.height()) continue;
        QRgb* t = reinterpret_cast<QRgb*>(target.scanLine(ty));
        const QRgb* m = reinterpret_cast<const QRgb*>(mask_.constScanLine(y));
        const QRgb* i = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        for (int x = 0; x < width_; ++x) {
            const int tx = at.x() + x;
            if (tx < 0 || tx >= target.width()) continue;
            // A clear pixel keeps the target (AND with all ones, OR with black); an opaque one is
            // blanked first and then takes the picture's colour.
            t[tx] = ((t[tx] & m[x]) | i[x]) | 0xFF000000u;
        }
    }
}

void TSprite::MoveTo(QImage& canvas, const QPoint& p) {
    copies_ = 0;
    if (!Valid()) return;
    const QRect r(p, QSize(width_, height_));
    if (hasBackground_ && savedRect_.intersects(r)) {
        // Overlapping positions are composed off screen, so the canvas changes in one copy and
        // never shows the gap. A 32 x 32 sprite going from (10, 10) to (14, 12) needs a 36 x 34
        // buffer, with the new position at (4, 2) in it.
        const QRect u = savedRect_.united(r);
        QImage off = QImage(u.size(), QImage::Format_RGB32);
        off.fill(Qt::black);
        CopyRect(off, QPoint(0, 0), canvas, u);
        CopyRect(off, savedRect_.topLeft() - u.topLeft(), background_, background_.rect());
        // Taken after the old background is back and before Compose, or the sprite itself would
        // end up in the saved pixels.
        background_ = off.copy(r.translated(-u.topLeft()));
        savedRect_ = r;
        Compose(off, p - u.topLeft());
        CopyRect(canvas, u.topLeft(), off, off.rect());
        ++copies_;
        return;
    }
    // Without an overlap the two areas are handled separately, which makes two copies, or one if
    // no sprite was showing.
    Hide(canvas);
    SaveBackground(canvas, r);
    Compose(canvas, p);
    ++copies_;
}

}  // namespace kv
