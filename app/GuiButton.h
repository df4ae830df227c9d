#pragma once
// An image button of the player screen: a rectangle in the 1920 x 1080 design space,
// three faces (normal, hover, pressed) and a pixel-exact hit test on the alpha channel
// of the normal image, so that clicks on transparent parts of the picture fall through
// to whatever lies behind. The player screen moves the states and performs the actions;
// a button only draws and answers hit tests. Main thread only.

#include "render/Math.h"
#include "render/Texture.h"

#include <string>

enum class ButtonState : int {
    Normal = 0,  // resting: normal face
    Hover = 1,   // pointer over an opaque pixel: hover face
    Pressed = 2, // left button went down on it and is still held: pressed face
    Active = 3,  // toggled on (shuffle while shuffling): pressed face
    Hidden = 4,  // not drawn, not hit-tested, takes no clicks
};

class GuiButton {
public:
    Vector4 rect;                                // left, bottom, width, height in design units
    Texture* faces[4] = {};                      // by state 0..3; [0..2] owned, [3] aliases [2]; may be null
    PixelImage hitImage;                         // the normal face decoded again, for hitTest only
    ButtonState state = ButtonState::Normal;
    ButtonState restState = ButtonState::Normal; // what restoreState returns to

    // A button without faces or image; it takes no clicks until loadFaces.
    GuiButton() = default;
    // Loads stem + ".png", "-hover.png" and "-pressed.png". A width or height of exactly
    // 0 is taken from the normal image.
    GuiButton(const std::string& stem, const Vector4& rect);
    ~GuiButton() { release(); }
    GuiButton(const GuiButton&) = delete;
    GuiButton& operator=(const GuiButton&) = delete;

    void loadFaces(const std::string& stem);
    // True when the design point lies in the rectangle, all four edges included.
    bool contains(float x, float y) const;
    // True when the normal image's pixel under the integer design point (x, y) has an
    // alpha above 0. Points off the image, including the row and column one past its
    // bottom and right edges, answer false; so does a button without a decoded image.
    bool hitTest(int x, int y) const;
    void draw() const;               // the face of the current state; nothing when Hidden
    void setState(ButtonState s);    // Normal and Active also become the rest state
    void restoreState() { state = restState; }
    void reupload();                 // after the GL context was re-created
    void release();                  // frees the faces and the image; safe to repeat
};
