#pragma once
// The pictures of the demo compilation. One style throughout: deep plum panels, warm
// red light, dot-matrix details like the program's window icon. The player screen's
// pictures are 1920 x 1080 and follow the screen layout (design coordinates have
// their origin at the lower-left corner, y up; picture rows run from the top).

#include "Canvas.h"
#include "TextPainter.h"

#include <string>

namespace demo {

// A rectangle of the player screen in design coordinates.
struct DesignRect {
    int left, bottom, width, height;
};

// Where the screen shows what, and the window that the overlay leaves open for it.
namespace layout {
constexpr DesignRect scroller{39, 50, 1838, 150};
constexpr DesignRect trackList{185, 435, 672, 516};
constexpr DesignRect trackListWindow{185, 435, 672, 418}; // the button panel covers the rest
constexpr DesignRect visualiser{1015, 204, 829, 542};
constexpr DesignRect volumeBar{925, 532, 21, 276};
constexpr DesignRect progressBar{552, 370, 290, 50};
} // namespace layout

struct ButtonSpec {
    const char* stem; // file name without suffix under data/buttons/
    int left, bottom; // lower-left corner on the screen
    int width, height;
};

constexpr int buttonSpecCount = 10;
extern const ButtonSpec buttonSpecs[buttonSpecCount];

enum class ButtonFace { Normal, Hover, Pressed };

Canvas makeBackground();
Canvas makeUnderlay();
// beneath: what the player screen shows under the overlay (the background with the
// underlay over it); where the overlay must hide the track list, it is made opaque in
// the colour it has over that.
Canvas makeOverlay(const TextPainter& bold, const TextPainter& plain, const Canvas& beneath);
Canvas makeButton(const ButtonSpec& spec, ButtonFace face, const TextPainter& bold);
Canvas makeLogo(const TextPainter& bold);
Canvas makeTitlePicture(const TextPainter& bold);
Canvas makeParticle();

} // namespace demo
