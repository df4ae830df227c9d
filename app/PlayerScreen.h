#pragma once
// The music disk's main screen: background, underlay, the dot scroller, the track list
// with its bars and time, the spectrum boxes with the current title over them, the
// overlay, the ten image buttons, the about panel and the two-second exit fade. It owns
// everything it shows, routes the player screen's keys and clicks, and is laid out in a
// 1920 x 1080 design space (origin lower-left, y up) scaled onto the drawing area.
// Created, loaded and deleted by the lifecycle hooks; main thread only.

#include "app/LayerCache.h"
#include "app/TrackList.h"
#include "engine/Application.h"
#include "render/DesignSpace.h"
#include "render/Math.h"

#include <cstdint>

class AboutPanel;
class GuiButton;
class Player;
class Scroller;
class SoundSystem;
class Texture;
class TimeDisplay;
class Visualiser;

// Button slots, in the order the screen holds them.
namespace ButtonSlot {
enum : int { Play = 0, Pause, Next, Previous, Stop, Shuffle, Exit, About, VolumeUp, VolumeDown, Count };
}

// Starts decoding the player screen's three full-screen pictures on threads of their
// own, before there is a window to upload them to; the next PlayerScreen::load takes
// them (without this, load starts them itself). Window and GL set-up then overlap the
// decoding.
void prefetchPlayerPictures();

class PlayerScreen {
public:
    static constexpr double exitFadeMs = 2000.0; // picture to black, volume down by 1 per 2000 ms
    static constexpr double exitQuitMs = 2100.0; // quit a little after the picture is black

    Scroller* scroller = nullptr;       // owned
    MouseState pointer;                 // the mouse in drawing-area pixels, y up
    Player* player = nullptr;           // owned
    TrackList* trackList = nullptr;     // owned; shows the player's list
    Visualiser* visualiser = nullptr;   // owned
    AboutPanel* aboutPanel = nullptr;   // owned
    TimeDisplay* timeDisplay = nullptr; // owned
    Vector2 scale;                      // drawing-area size / (1920, 1080), set by drawFrame
    Point2i origin;                     // drawing area's lower-left corner in window pixels
    Texture* background = nullptr;      // owned, "data/bg.png"
    Texture* overlay = nullptr;         // owned, "data/overlay.png"
    Texture* underlay = nullptr;        // owned, "data/underlay.png"
    GuiButton* buttons[ButtonSlot::Count] = {}; // owned; a null slot is skipped everywhere
    int buttonCount = ButtonSlot::Count;
    float volumeShown = 1.0f;           // volume the exit fade starts from, read back from the player
    bool exiting = false;               // exit fade runs; never cleared
    bool active = false;                // drawn and taking keys and clicks (false during the intro)
    double exitTimer = 0.0;             // ms since the exit fade started
    LayerCache layers;                  // background, underlay and overlay prepared for the area's size
    ListLook rowsLook;                  // the list's rows as drawn into layers' composite
    // While the area's size keeps changing (a window frame being dragged), the composite
    // of the last size is drawn stretched (or, without one, the layers directly); the
    // composite for a new size is built once the size has held for this many frames.
    // The first size draws its first frame with the layers directly and builds at the
    // second, so that the first frame after start-up comes without that cost.
    static constexpr int framesBeforeComposite = 3;
    Point2i lastAreaSize;               // area size of the last frame drawn
    int framesAtSize = 0;               // frames drawn at lastAreaSize, this one included
    bool resized = false;               // lastAreaSize is not the first size drawn (the list
                                        // keeps its face size while a new one settles)

    // Where the window's back buffer keeps its pixels across a buffer swap, a frame
    // copies from the composite only what the last frame drew live over it (the live
    // regions and the buttons) instead of the whole area. Whether it keeps them is
    // found out at each size: a frame marks one pixel (the lowest bit of one colour
    // changed, which no eye can tell) and the next reads it back.
    // A frame copies the whole area when the window was cleared, anything drew over
    // the whole screen (about panel, exit fade, the intro's fade), or the composite,
    // size or place changed since the last frame.
    bool windowKept = false;            // set by the caller: the colour buffer was not cleared for this frame
    bool drawnOver = false;             // set by the caller: something drew over the last frame
    int keptConfirmations = 0;          // marks read back as written at this size; -1: the buffer is not kept
    bool markPending = false;           // the last frame left a mark at markPixel
    uint8_t mark[3] = {};               // its colour
    Point2i markPixel;                  // window pixel of the mark
    uint64_t probeSerial = 0;           // counts marks, so that each differs from the last few
    bool partialReady = false;          // the back buffer holds the last frame, drawn from the same composite
    Point2i partialOrigin;              // where that frame's area lay
    uint64_t partialBuild = 0;          // layers.builds when it was drawn
    uint64_t partialFrames = 0;         // frames that copied only what was drawn live
    unsigned markGeneration = 0;        // GL generation and area size the confirmations count for
    Point2i markAreaSize;
    static constexpr int confirmationsNeeded = 2;
    // True when the back buffer has been found to keep its pixels at this size.
    bool backBufferKept() const { return keptConfirmations >= confirmationsNeeded; }

    PlayerScreen() = default;
    // Buttons, time display, visualiser, scroller (joining its workers), about panel,
    // the three layers, the track list, and the player last.
    ~PlayerScreen();
    PlayerScreen(const PlayerScreen&) = delete;
    PlayerScreen& operator=(const PlayerScreen&) = delete;

    // Creates everything the screen shows from the files in the working directory; its
    // player plays through the given sound system (started, not owned), which must
    // outlive the screen.
    void load(SoundSystem* sound);
    // Rebuilds every GL resource after the context was re-created.
    void reload();
    // Key routing while the player screen is shown (application key array).
    void handleKeys(const uint8_t* keys);
    // After every mouse-button event (press, release, wheel notch). True when the event
    // went on to the track list, false when a button, the about panel or the exit took it
    // or the screen is not active.
    bool handleMouse(const MouseState& mouse);
    // The whole screen for one frame; nothing while not active.
    void drawFrame(Vector2 scale, Point2i origin, Point2i areaSize);
    // While the screen is not yet shown (the intro's blank first seconds), one of its
    // first frames drawn unseen: the caller clears it away. The first frames at a size
    // draw the layers, build their composite with the list's rows and have the renderer
    // compile its programs, a few hundred milliseconds on a software renderer that
    // would otherwise stall the first frames shown. False, drawing nothing, once those
    // frames are done or while the screen is active. Its animations stand still in these
    // frames (the scroller, time display and panel step 0 ms, the boxes keep their
    // levels): the screen starts where it would have started without them.
    bool rehearse(Vector2 scale, Point2i origin, Point2i areaSize);
    static constexpr int rehearsalFrames = 3;
    int rehearsals = 0;                 // frames drawn by rehearse
    // What drawFrame draws, shown or not; without animate the screen's animations
    // stand still (a 0 ms step, the boxes not updated).
    void drawScreen(Vector2 scale, Point2i origin, Point2i areaSize, bool animate);

    // Per-frame hover pass over the buttons (states only), then their drawing.
    void hoverButtons();
    void hoverAndDrawButtons();
    // One step of the exit fade: advances the timer, fades the volume, asks the
    // application to quit from 2100 ms on. Returns the black overlay's alpha (unclamped).
    float advanceExit(double dt);
    // A mouse state with x and y in drawing-area pixels, y up from the area's bottom.
    MouseState toAreaPixels(const MouseState& mouse) const;
    // A layout rectangle in design units as window pixels (left, bottom, width, height).
    Vector4 toWindow(const Vector4& design) const;
    // Brings the list's rows in the layers' composite up to date with the player's
    // layout; false when they cannot be kept there and are drawn live.
    bool keepRowsInComposite(const Vector4& listBox);
    // The area-pixel rectangles a frame draws live over the composite: the live regions
    // and every button.
    const std::vector<Vector4>& redrawnRegions() const;
    // Reads back the last frame's mark (before anything is drawn) and counts it, when
    // nothing has touched the window since (untouched).
    void readMark(bool untouched, Point2i areaSize);
    // Writes this frame's mark while the back buffer is still being found out.
    void writeMark();
    // What a click (press and release on the same button) on slot i does.
    void performAction(int slot);
};
