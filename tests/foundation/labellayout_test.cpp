// Labels placed beside their points: each goes to the nearest free place, so
// that no two boxes meet and none leaves the screen, for rows, columns and
// heaps of labels as cups and consoles give them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/realwrld.h"

namespace kv {
namespace {

// Labels of one size wanted at points, on a screen of a size.
struct TLayoutCase {
    const char* what;
    int width, height;   // the screen
    int labelW, labelH;  // a label's box
    std::function<std::vector<TPoint>()> points;
};

std::vector<TPoint> Row(int n, int x0, int y, int dx) {
    std::vector<TPoint> r;
    for (int i = 0; i < n; ++i) r.push_back({x0 + i * dx, y});
    return r;
}

const TLayoutCase kLayouts[] = {
    {"a row of cup labels closer than their width", 1000, 520, 70, 16, [] { return Row(8, 100, 200, 40); }},
    {"two labels on one point", 1000, 520, 70, 16, [] { return Row(2, 500, 260, 0); }},
    {"a heap on one point", 640, 340, 70, 16, [] { return Row(12, 320, 170, 0); }},
    {"a row at the top edge", 640, 340, 70, 16, [] { return Row(6, 40, 4, 30); }},
    {"a row at the bottom right corner", 640, 340, 70, 16, [] { return Row(6, 600, 338, 5); }},
    {"a column closer than their height", 800, 420, 60, 16,
     [] {
         std::vector<TPoint> r;
         for (int i = 0; i < 10; ++i) r.push_back({400, 100 + 6 * i});
         return r;
     }},
    {"a grid of console and cup labels", 1000, 520, 90, 18,
     [] {
         std::vector<TPoint> r;
         for (int x = 0; x < 6; ++x)
             for (int y = 0; y < 4; ++y) r.push_back({200 + 45 * x, 150 + 20 * y});
         return r;
     }},
};

TEST(LabelLayout, NoTwoLabelsMeetAndNoneLeavesTheScreen) {
    for (const TLayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.what);
        const TRect screen{0, 0, c.width, c.height};
        TLabelLayout layout;
        // a text drawn in place: the labels keep off it
        const TRect fixed{480, 250, 560, 268};
        layout.Take(fixed);
        for (const TPoint& p : c.points()) {
            // centred above the point, as the console labels are drawn
            const TRect wanted{p.X - c.labelW / 2, p.Y - c.labelH, p.X - c.labelW / 2 + c.labelW, p.Y};
            const TRect placed = layout.Place(wanted, screen);
            EXPECT_EQ(placed.Right - placed.Left, c.labelW);
            EXPECT_EQ(placed.Bottom - placed.Top, c.labelH);
            layout.Take(placed);
        }
        const std::vector<TRect>& boxes = layout.Boxes();
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_TRUE(boxes[i].Left >= 0 && boxes[i].Top >= 0 && boxes[i].Right <= c.width &&
                        boxes[i].Bottom <= c.height)
                << "label " << i << " leaves the screen";
            for (size_t k = i + 1; k < boxes.size(); ++k)
                EXPECT_FALSE(BoxesMeet(boxes[i], boxes[k])) << "labels " << i << " and " << k << " meet";
        }
    }
}

// A label with room where it is wanted stays there; one that would cover
// another moves no further than the next free place.
TEST(LabelLayout, ALabelStaysWhereItIsFreeAndMovesOnlyAsFarAsItMust) {
    const TRect screen{0, 0, 400, 300};
    TLabelLayout layout;
    const TRect first{100, 100, 160, 116};
    EXPECT_EQ(layout.Place(first, screen).Left, 100);
    EXPECT_EQ(layout.Place(first, screen).Top, 100);
    layout.Take(first);
    const TRect second = layout.Place(first, screen);
    EXPECT_FALSE(BoxesMeet(first, second));
    // one line up or down, straight
    EXPECT_EQ(second.Left, 100);
    EXPECT_EQ(std::abs(second.Top - first.Top), 16);
}

}  // namespace
}  // namespace kv
