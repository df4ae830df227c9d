#pragma once
// The playing track's artist, title and length above the visualisation, with a soft wave
// of brightness running along the title. Owned by the player screen; main thread only,
// with a GL context.

#include "render/Math.h"

class TextFont;
struct Track;

class TimeDisplay {
public:
    TextFont* font = nullptr;  // owned; "data/HEMIHEAD.ttf" at exact face size 32
    double elapsed = 0.0;      // ms since creation, advanced by update; drives the shimmer
    Track* track = nullptr;    // what to show, set every frame; none draws nothing. Not owned

    TimeDisplay();  // logs "Error loading font: data/HEMIHEAD.ttf" when the font is missing
    ~TimeDisplay();
    TimeDisplay(const TimeDisplay&) = delete;
    TimeDisplay& operator=(const TimeDisplay&) = delete;

    void setTrack(Track* track);
    void update(double dt); // dt in ms
    // Draws into the window-pixel box (left, bottom, width, height), laid out in 829 x 542 units.
    void draw(const Vector4& area);
    // Makes the font again after the GL context was re-created; nothing is logged.
    void reloadFont();
};
