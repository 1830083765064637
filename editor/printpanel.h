// Printing a panel program: the page layout of the title, the fitted drawing
// and the NC text that follows it over as many pages as it needs.
#pragma once

#include <cstdint>

namespace kv {

struct TPrintLayout {
    int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;  // margins in printer pixels
    int32_t Y0 = 0;                                     // below the title
    int32_t Width = 0, Height = 0;                      // of the drawing
};

// Margins from the margin record in millimetres at the printer's resolution;
// the drawing fills the page width at the rectangle's aspect, or the room left
// down to the bottom margin when it would overflow (keeping the aspect).
TPrintLayout PrintLayout(int32_t pageWidth, int32_t pageHeight, double dpiX, double dpiY, int32_t titleHeight,
                         double marginLeft, double marginTop, double marginRight, double marginBottom,
                         double rectWidth, double rectHeight);

}  // namespace kv
