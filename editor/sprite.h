// A picture moved over a canvas without flicker (the dragged tool of the
// machine configuration editor): the top-left colour is transparent, the
// background under it is kept and put back, and a short move that overlaps
// the old place is composed off-screen and copied in one go.
#pragma once

#include <memory>

#include <QImage>
#include <QRect>

namespace kv {

class TSprite {
public:
    explicit TSprite(const QImage& picture);
    bool Valid() const { return !copy_.isNull() && !mask_.isNull() && !image_.isNull(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Draws the sprite with its top-left corner at p, restoring what it covered before.
    void MoveTo(QImage& canvas, const QPoint& p);
    void Hide(QImage& canvas);
    void SaveBackground(const QImage& canvas, const QRect& r);
    const QRect& BackgroundRect() const { return savedRect_; }
    bool HasBackground() const { return hasBackground_; }
    const QImage& Mask() const { return mask_; }
    const QImage& Image() const { return image_; }
    // How many copies onto the canvas the last MoveTo made (1 for an overlapping move).
    int LastCopies() const { return copies_; }

private:
    void Compose(QImage& target, const QPoint& at) const;
    static void CopyRect(QImage& to, const QPoint& at, const QImage& from, const QRect& area);

    int width_ = 0, height_ = 0;
    QImage copy_, mask_, image_;
    QImage background_;
    QRect savedRect_;
    bool hasBackground_ = false;
    int copies_ = 0;
};

}  // namespace kv
