#pragma once
// Finds out whether the window's back buffer keeps its pixels across a buffer swap
// (Mesa's software path under X does; a driver that swaps between buffers does not).
// A frame leaves a mark: one pixel as the frame left it with the lowest bit of one or
// two of its colours turned over, which no eye can tell, in a pattern that differs from
// one mark to the next; after the swap, the next frame reads it back. A buffer that held
// an older frame would show an older mark. Main thread, with the window's context.

#include "render/Math.h"

#include <cstdint>

class BackBufferProbe {
public:
    Point2i pixel;        // window pixel of the last mark
    uint8_t mark[3] = {}; // its red, green and blue
    uint64_t serial = 0;  // marks left so far: picks each one's pattern

    // Marks the pixel of the back buffer, and no other. Both calls read the back buffer
    // with a pack alignment of 1 and leave those two settings so.
    void leaveMark(Point2i pixel);
    // True when the last mark's pixel still shows it.
    bool markHeld() const;
};
