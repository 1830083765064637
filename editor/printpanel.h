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

// Margins from the character size (cw, ch of the 10-point font) and the
// margin record (left/right in units of cw x 25.4 / 12, top/bottom of
// ch x 254 / 72); the drawing fills the page width at the rectangle's aspect,
// or the room left down to the bottom margin when it would overflow.
TPrintLayout PrintLayout(int32_t pageWidth, int32_t pageHeight, int32_t cw, int32_t ch, int32_t titleHeight,
                         double marginLeft, double marginTop, double marginRight, double marginBottom,
                         double rectWidth, double rectHeight);

}  // namespace kv
