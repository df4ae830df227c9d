/*
 * Builds a 32 x 32 icon one pixel at a time: a dark tile with rounded corners, overlaid with an 8
 * x 8 dot grid whose dots are bright red where letterRows sets a bit and dim red elsewhere. Pixels
 * outside the rounded corners are fully transparent.
 */
#include "engine/WindowIcon.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The letter as 8 x 8 dots, bit 7 leftmost; each dot is a 4 x 4 cell of the icon.
const uint8_t letterRows[8] = {0x00, 0x81, 0x81, 0x42, 0x42, 0x24, 0x18, 0x00};

constexpr int iconSize = 32;

} // namespace

SDL_Surface* createWindowIcon() {
    SDL_Surface* icon = SDL_CreateRGBSurface(SDL_SWSURFACE, iconSize, iconSize, 32, 0x000000FF,
                                             0x0000FF00, 0x00FF0000, 0xFF000000);
    if (!icon)
        return nullptr;
    SDL_LockSurface(icon);
    for (int y = 0; y < iconSize; ++y) {
        // Rows may be padded, so each row starts y * pitch bytes in rather than y * 32 pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(icon->pixels) + y * icon->pitch);
        for (int x = 0; x < iconSize; ++x) {
            // Rounded tile: transparent outside a corner radius of 6 pixels.
            float cx = std::max(0.0f, std::max(6.0f - x, x - 25.0f));
            float cy = std::max(0.0f, std::max(6.0f - y, y - 25.0f));
            // At the pixel (0, 0), cx = cy = 6, and 36 + 36 > 36 gives transparent; at (6, 0), cx
            // = 0 and the pixel is inside.
            bool inside = cx * cx + cy * cy <= 36.0f;
            uint32_t r = 18, g = 8, b = 24, a = inside ? 255 : 0;
            bool lit = (letterRows[y / 4] >> (7 - x / 4)) & 1;
            int dx = x % 4, dy = y % 4;
            // Only the middle 2 x 2 pixels of each 4 x 4 cell form a dot, which leaves gaps
            // between dots.
            bool dotBody = dx >= 1 && dx <= 2 && dy >= 1 && dy <= 2;
            if (inside && dotBody) {
                if (lit) {
                    r = 255; g = 60; b = 40;
                } else {
                    r = 60; g = 16; b = 24;
                }
            }
            // The layout is red in the lowest byte and alpha in the highest, matching the masks
            // the surface was created with.
            row[x] = r | (g << 8) | (b << 16) | (a << 24);
        }
    }
    SDL_UnlockSurface(icon);
    return icon;
}
