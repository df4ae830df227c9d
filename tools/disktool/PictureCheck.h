#pragma once
// The pictures of a disk folder as the music disk loads them (SDL_image through the
// program's own picture decoder): each one present and readable, of the size the
// player screen's layout and the intro expect; every button clickable; and the overlay
// hiding the track list's rows wherever they are drawn but not meant to be seen.

#include "DiskFolder.h"
#include "DiskLayout.h"
#include "Report.h"

#include <vector>

class PixelImage;

// What the overlay lets through of the track list's box above the window it leaves
// open for the list. The list draws its rows in the whole box; its selected row stays
// on the seventh line, so once the selection moves past the seventh entry the lines
// above fill too, and only the overlay keeps them from showing over the buttons. The
// window is the see-through part of the overlay around the selected row, up to where
// the buttons begin; every pixel of the box above it must be opaque.
struct OverlayLeak {
    bool windowFound = false; // the overlay is see-through on the selected row's line
    int pixels = 0;           // pixels above the window that are not fully opaque
    int left = 0, top = 0, right = 0, bottom = 0; // their extent, in picture pixels (rows from the top)
    int mostSeeThrough = 0;   // percent, of the most see-through of them
};

// The overlay must be a 1920 x 1080 picture; buttons are the shown buttons' rectangles
// in design units (left, bottom, width, height).
OverlayLeak findOverlayLeak(const PixelImage& overlay, const std::vector<disk::Rect>& buttons);

void checkPictures(const DiskFolder& disk, Report& report);
