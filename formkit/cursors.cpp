#include "formkit/cursors.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

#include <map>

namespace kv {

namespace {

constexpr int kSize = 32;
constexpr int kHot = 8;  // the hot spot: the centre of the cross, upper left

// A small cross at the hot spot with the mode's sign beside it, drawn black
// on a white rim so that it stays visible on every background.
QPixmap Draw(int32_t id) {
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto stroke = [&](const std::function<void()>& shape) {
        p.setPen(QPen(Qt::white, 3));
        shape();
        p.setPen(QPen(Qt::black, 1));
        shape();
    };
    const bool withCross = id != crTrash && id != crZoomIn;
    if (withCross)
        stroke([&] {
            p.drawLine(kHot - 7, kHot, kHot + 7, kHot);
            p.drawLine(kHot, kHot - 7, kHot, kHot + 7);
        });
    p.setBrush(Qt::NoBrush);
    const QRect sign(14, 14, 14, 14);  // where the mode's sign goes
    switch (id) {
        case crEndPoint:  // a line ending in a filled square
            stroke([&] { p.drawLine(sign.left(), sign.bottom(), sign.right() - 4, sign.top() + 4); });
            p.fillRect(QRect(sign.right() - 7, sign.top(), 7, 7), Qt::black);
            break;
        case crCenter:  // a circle with its centre
            stroke([&] { p.drawEllipse(sign); });
            p.fillRect(QRect(sign.center().x() - 1, sign.center().y() - 1, 3, 3), Qt::black);
            break;
        case crIntersect:  // two crossing lines
            stroke([&] {
                p.drawLine(sign.topLeft(), sign.bottomRight());
                p.drawLine(sign.bottomLeft(), sign.topRight());
            });
            break;
        case crMidPoint:  // a line with a mark in its middle
            stroke([&] {
                p.drawLine(sign.left(), sign.bottom(), sign.right(), sign.bottom());
                p.drawLine(sign.center().x(), sign.top() + 3, sign.center().x(), sign.bottom());
            });
            p.fillRect(QRect(sign.left(), sign.bottom() - 1, 3, 3), Qt::black);
            p.fillRect(QRect(sign.right() - 2, sign.bottom() - 1, 3, 3), Qt::black);
            break;
        case crTangent:  // a circle and a line touching it
            stroke([&] {
                p.drawEllipse(QRect(sign.left() + 2, sign.top() + 4, 10, 10));
                p.drawLine(sign.left(), sign.top() + 3, sign.right(), sign.top() + 3);
            });
            break;
        case crPerpendicular:  // the perpendicular sign
            stroke([&] {
                p.drawLine(sign.left(), sign.bottom(), sign.right(), sign.bottom());
                p.drawLine(sign.center().x(), sign.top(), sign.center().x(), sign.bottom());
                p.drawRect(QRect(sign.center().x(), sign.bottom() - 4, 4, 4));
            });
            break;
        case crDirect: break;
        case crTrash:  // a waste bin
            stroke([&] {
                p.drawLine(6, 8, 26, 8);
                p.drawRect(QRect(13, 4, 6, 4));
                p.drawPolygon(QPolygon({QPoint(8, 10), QPoint(24, 10), QPoint(22, 28), QPoint(10, 28)}));
                p.drawLine(13, 13, 13, 25);
                p.drawLine(16, 13, 16, 25);
                p.drawLine(19, 13, 19, 25);
            });
            break;
        case crZoomIn:  // a magnifier with a plus
            stroke([&] {
                p.drawEllipse(QRect(2, 2, 14, 14));
                p.drawLine(14, 14, 26, 26);
                p.drawLine(6, 9, 12, 9);
                p.drawLine(9, 6, 9, 12);
            });
            break;
        default: break;
    }
    return pm;
}

QPoint HotSpot(int32_t id) {
    if (id == crTrash) return QPoint(16, 16);
    if (id == crZoomIn) return QPoint(9, 9);
    return QPoint(kHot, kHot);
}

}  // namespace

bool HasScreenCursor(int32_t id) {
    switch (id) {
        case crDirect:
        case crEndPoint:
        case crCenter:
        case crIntersect:
        case crMidPoint:
        case crTangent:
        case crPerpendicular:
        case crTrash:
        case crZoomIn: return true;
        default: return false;
    }
}

const QPixmap& ScreenCursorPixmap(int32_t id) {
    static std::map<int32_t, QPixmap> made;
    static const QPixmap none;
    if (!HasScreenCursor(id)) return none;
    auto it = made.find(id);
    if (it == made.end()) it = made.emplace(id, Draw(id)).first;
    return it->second;
}

QCursor ScreenCursor(int32_t id) {
    if (!HasScreenCursor(id)) return QCursor(Qt::ArrowCursor);
    const QPoint hot = HotSpot(id);
    return QCursor(ScreenCursorPixmap(id), hot.x(), hot.y());
}

}  // namespace kv
