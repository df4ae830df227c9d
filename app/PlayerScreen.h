#pragma once
// The music disk's main screen: background, underlay, the dot scroller, the track list
// with its bars and time, the spectrum boxes with the current title over them, the
// overlay, the ten image buttons, the about panel and the two-second exit fade. It owns
// everything it shows, routes the player screen's keys and clicks, and is laid out in a
// 1920 x 1080 design space (origin lower-left, y up) scaled onto the drawing area. How a
// frame reuses what earlier frames prepared is decided by its FrameReuse. While a track
// plays unpaused the pause button stands in the play button's place; a click or a drag
// on the progress bar seeks the current track.
//
// Its fields are read by anyone and written by the screen alone: callers tell it things
// through its calls. Created, loaded and deleted by the lifecycle hooks; main thread only.

#include "app/FrameReuse.h"
#include "app/LayerCache.h"
#include "app/PlayerLayout.h"
#include "app/TrackList.h"
#include "engine/Application.h"
#include "render/BackBufferProbe.h"
#include "render/DesignSpace.h"
#include "render/Math.h"

#include <cstdint>
#include <vector>

class AboutPanel;
class GuiButton;
class Player;
class Scroller;
class SoundSystem;
class Texture;
class TimeDisplay;
class Visualiser;

class PlayerScreen {
public:
    static constexpr double exitFadeMs = 2000.0; // picture to black, volume down by 1 per 2000 ms
    static constexpr double exitQuitMs = 2100.0; // quit a little after the picture is black
    static constexpr int rehearsalFrames = 3;    // frames drawn unseen by rehearse
    static constexpr const char* welcomeText = " Welcome to VELMORA Volume II. "; // the scroller's first line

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
    bool exitShown = false;             // the exit fade has had its first frame
    LayerCache layers;                  // background, underlay and overlay prepared for the area's size
    FrameReuse reuse;                   // decides how each frame reuses the layers and the back buffer
    BackBufferProbe probe;              // the mark that finds out whether the back buffer is kept
    ListLook rowsLook;                  // the list's rows as drawn into the layers' composite
    int rehearsals = 0;                 // frames drawn by rehearse
    // A press on the progress bar seeks, and until the button is let go every frame seeks
    // the same track to the pointer's place along the bar.
    bool seeking = false;
    int seekingEntry = -1;              // the play-list entry the drag moves
    uint64_t lastSeekMs = 0;            // where the drag last moved it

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
    // From now on the screen is drawn and takes keys and clicks (it never hides again).
    void show();
    // Key routing while the player screen is shown (application key array).
    void handleKeys(const uint8_t* keys);
    // After every mouse-button event (press, release, wheel notch). True when the event
    // went on to the track list, false when a button, the about panel or the exit took it
    // or the screen is not active.
    bool handleMouse(const MouseState& mouse);
    // True when this frame, drawn at this area size into a window of this size, will
    // cover every pixel of the window: the caller need not clear its colour first.
    bool coversWindow(Point2i areaSize, int windowWidth, int windowHeight) const;
    // The whole screen for one frame; nothing while not active. windowKept: the window's
    // colour was not cleared since the last frame.
    void drawFrame(Vector2 scale, Point2i origin, Point2i areaSize, bool windowKept = false);
    // Something other than the screen drew over the window since its last frame (the
    // intro's fades), or the window has new buffers: the next frame draws every pixel.
    void windowTouched();
    // While the screen is not yet shown (the intro's blank first seconds), one of its
    // first frames drawn unseen: the caller clears it away. The first frames at a size
    // draw the layers, build their composite with the list's rows and have the renderer
    // compile its programs, a few hundred milliseconds on a software renderer that
    // would otherwise stall the first frames shown. False, drawing nothing, once those
    // frames are done or while the screen is active. Its animations stand still in these
    // frames (the scroller, time display and panel step 0 ms, the boxes keep their
    // levels): the screen starts where it would have started without them.
    bool rehearse(Vector2 scale, Point2i origin, Point2i areaSize);
    // What the exit button does: the two-second fade of picture and volume, then the end.
    void startExit();
    // What the volume buttons do, to any volume 0..1: the exit fade starts from it.
    void setVolume(float volume);
    // One step of the exit fade: advances the timer, fades the volume, asks the
    // application to quit from 2100 ms on. Returns the black overlay's alpha (unclamped).
    // The fade starts on its first frame: that frame's dt went by before the click or
    // key that started it, and does not count.
    float advanceExit(double dt);

private:
    // What drawFrame draws, shown or not, in the order of its layers; without animate the
    // screen's animations stand still (a 0 ms step, the boxes not updated).
    void drawScreen(Vector2 scale, Point2i origin, Point2i areaSize, bool windowKept, bool animate);
    FrameFacts frameFacts(Point2i areaSize, bool windowKept) const;
    // Background and underlay (with the still overlay): the composite copied, whole or in
    // part, the last one stretched, or the layers drawn directly. Returns the plan as
    // carried out: a composite that cannot be built is drawn directly.
    FramePlan drawUnderLayers(FramePlan plan, Point2i areaSize, const Vector4& listBox);
    // Scroller, the list's rows (unless the composite holds them), bars and time, the
    // boxes, the title and length.
    void drawLiveLayers(bool rowsInComposite, Point2i areaSize, const Vector4& listBox, double dt, bool animate);
    void drawOverlay(const FramePlan& plan);
    void drawExitFade(double dt);
    // Brings the list's rows in the layers' composite up to date with the list's layout;
    // false when they cannot be kept there and are drawn live.
    bool keepRowsInComposite(const Vector4& listBox);
    // The area-pixel rectangles a frame draws live over the composite: the live regions
    // and every button.
    const std::vector<Vector4>& redrawnRegions() const;
    // Per-frame hover pass over the buttons (states only), then their drawing.
    void hoverButtons();
    void hoverAndDrawButtons();
    // A mouse state with x and y in drawing-area pixels, y up from the area's bottom.
    MouseState toAreaPixels(const MouseState& mouse) const;
    // A layout rectangle in design units as window pixels (left, bottom, width, height).
    Vector4 toWindow(const Vector4& design) const;
    // What a click (press and release on the same button) on slot i does.
    void performAction(int slot);
    // While a track plays (not paused) the pause button takes the play button's place.
    void showTransportButton();
    // The track's place under a design-space x on the progress bar, 0..1.
    static float progressAt(float x);
    void seekToPointer(); // the drag's step: the current track to the pointer's place
};
