// A view of a world rectangle painted on a white image, for the tests that
// draw through the view transform and read the pixels back.
#pragma once

#include <QImage>

#include <memory>

#include "foundation/realwrld.h"

namespace kv::test {

struct TImageView {
    QImage image;
    std::unique_ptr<TCanvas> canvas;
    TRealWorld world;

    // Y upwards unless mirrorY is false; the pen black.
    TImageView(int w, int h, TFRect rect, bool mirrorY = true) : image(w, h, QImage::Format_RGB32) {
        image.fill(Qt::white);
        canvas = std::make_unique<TCanvas>(&image);
        world.SetCanvas(canvas.get());
        world.MirrorY = mirrorY;
        world.SetScreenRect({0, 0, w, h});
        world.SetWorldRect(rect);
        canvas->Pen.Color = clBlack;
    }
    // The picture with the painter ended.
    QImage Done() {
        canvas.reset();
        return image;
    }
    // The pixel of img under the world point p.
    QRgb At(const QImage& img, const TVektor& p) {
        TPoint s;
        world.WorldToScreen(p, s);
        return img.pixel(s.X, s.Y);
    }
};

inline int CountNonWhite(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255)) ++n;
    return n;
}

}  // namespace kv::test
