#pragma once
// The design space the player screen, the about panel and the intro are laid out in:
// 1920 x 1080 units, origin at the lower-left corner, y upwards, scaled onto the
// drawing area (the largest 16:9 rectangle in the window).

#include "render/Math.h"

constexpr float designWidth = 1920.0f;
constexpr float designHeight = 1080.0f;

// Drawing-area size in pixels per design unit, along each axis.
inline Vector2 designScale(Point2i areaSize) {
    return Vector2(areaSize.x / designWidth, areaSize.y / designHeight);
}
