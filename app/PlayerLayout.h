#pragma once
// Where the player screen puts its parts in the 1920 x 1080 design space (origin lower
// left, y up): the ten buttons in slot order, and the regions it draws between the
// underlay and the overlay. The screen lays itself out by these; the disk tool checks a
// disk's pictures against the same places.

#include "render/Math.h"

// Button slots, in the order the screen holds them.
namespace ButtonSlot {
enum : int { Play = 0, Pause, Next, Previous, Stop, Shuffle, Exit, About, VolumeUp, VolumeDown, Count };
}

struct ButtonPlace {
    const char* stem;   // under DataFile::buttons
    float left, bottom; // lower-left corner; the size is the normal face's
};

// Slot order; play and pause share one place (pause stays hidden).
inline constexpr ButtonPlace buttonPlaces[ButtonSlot::Count] = {
    {"play", 448, 904},    {"pause", 448, 904},   {"next", 523, 913},    {"prev", 381, 914},
    {"stop", 421, 865},    {"shuffle", 421, 980}, {"exit", 15, 1030},    {"about", 51, 1035},
    {"vol_up", 602, 928},  {"vol_down", 277, 928},
};

// Layout in design units: left, bottom, width, height.
inline const Vector4 scrollerPlace(39, 50, 1838, 150);
inline const Vector4 listPlace(185, 435, 672, 516);     // the track list's box (TrackList's list units)
inline const Vector4 visualiserPlace(1015, 204, 829, 542); // the title and time share it

// What the list draws outside its own box: the volume bar and the progress bar with the
// elapsed time in its middle (with room for a wide time).
inline const Vector4 volumeBarPlace(920, 525, 32, 290);
inline const Vector4 progressPlace(540, 340, 320, 120);
// The progress bar itself, where a click seeks (app/TrackList.cpp draws it).
inline constexpr float progressBarLeft = 552, progressBarWidth = 290, progressBarBottom = 370, progressBarTop = 420;
