#pragma once
// What a disk folder holds for the music disk, and where the player screen puts it: the
// files by the program's own paths (render/DataFiles.h), the places from the player
// screen's own layout (app/PlayerLayout.h) and the list's (app/TrackList.h), as whole
// design units (1920 x 1080, origin lower left, y up) for comparing with pictures.

#include "app/PlayerLayout.h"
#include "app/TrackList.h"
#include "render/DataFiles.h"
#include "render/DesignSpace.h"

namespace disk {

constexpr int screenWidth = static_cast<int>(designWidth);
constexpr int screenHeight = static_cast<int>(designHeight);

// left, bottom, width, height in whole design units.
struct Rect {
    int left, bottom, width, height;
};
inline Rect rectOf(const Vector4& place) {
    return Rect{static_cast<int>(place.x), static_cast<int>(place.y), static_cast<int>(place.z),
                static_cast<int>(place.w)};
}

// Whether the player screen ever shows the button in this slot: pause never is.
constexpr bool buttonShown(int slot) { return slot != ButtonSlot::Pause; }

// The list box is listPlace in design units and TrackList::listWidth x listHeight in
// list units, the same size: a row's list units are design units there.
constexpr int listRowHeight = 32; // TrackList::rowHeight, list units per row

// The intro shows the logo's pixels one unit each, centred 42 units above the middle of
// a view 384 units wide and 216 high: a wider logo is cut at the sides, a taller one
// than 132 at the top.
constexpr int logoMostWidth = 384;
constexpr int logoMostHeight = 132;

} // namespace disk
