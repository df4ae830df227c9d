#pragma once
// The player screen's track list: the play list's rows from the selected entry's line
// down, laid out in a box of 672 x 516 list units, with the playing entry's marker, the
// hover highlight under the pointer and the hit test of a click; beside it, in the
// 1920 x 1080 design space, the volume bar, the progress bar and the elapsed time. It
// reads the player and its sound system and changes only its own look; a click selects
// through the player. y grows upward in both spaces.
//
// Owned by the player screen; main thread only, with a GL context.

#include "render/Math.h"

#include <string>
#include <vector>

class Player;
class TextFont;
struct MouseState;
struct Track;

// What the list's rows look like: two equal looks draw the same rows.
struct ListLook {
    int selected = -1, current = -1, hoverRow = -1, drawnFrom = -1, drawnTo = -1;
    int entriesRevision = -1; // Player::listRevision
    int fontRevision = -1;    // TrackList::fontRevision
    int faceSize = -1;
    float textScale = 0.0f;
    Vector4 area;             // window pixels of the list box

    bool operator==(const ListLook& o) const {
        return selected == o.selected && current == o.current && hoverRow == o.hoverRow &&
               drawnFrom == o.drawnFrom && drawnTo == o.drawnTo && entriesRevision == o.entriesRevision &&
               fontRevision == o.fontRevision && faceSize == o.faceSize && textScale == o.textScale &&
               area.x == o.area.x && area.y == o.area.y && area.z == o.area.z && area.w == o.area.w;
    }
};

class TrackList {
public:
    static constexpr int listWidth = 672;  // the list box in list units
    static constexpr int listHeight = 516;
    static constexpr int selectedLine = 6; // lines above the selection: it sits on the seventh

    Player* player = nullptr;     // not owned: what the list shows, and where a click selects
    Vector2 pointer;              // mouse position in list units, as last found in the box
    Vector4 listArea;             // window pixels (left, bottom, width, height) of the last layout
    Point2i areaSize;             // drawing-area size the face size was last chosen for
    Point2i areaOrigin;           // drawing-area origin in window pixels, last layout
    Vector2 listScale;            // list box size / (672, 516)
    TextFont* font = nullptr;     // owned; the program's font, face size chosen by the list
    int rowHeight = 32;           // list units per row
    float textScale = 0.5f;       // list text scale, set with the face size
    std::vector<Vector4> rowAreas; // per entry: list units (left, bottom, right, top) as last laid out
    int drawnFrom = -1;           // first entry the last layout showed (-1: none yet)
    int drawnTo = -1;             // one past the last entry it showed; only these can be hit
    int hoverRow = -1;            // entry under the pointer at the last layout, -1 = none
    int fontRevision = 0;         // bumped whenever the font is made again
    int entriesSeen = -1;         // the player's listRevision at the last layout

    // Makes the font ("Error loading font: ..." in the log when it is missing).
    explicit TrackList(Player* player);
    ~TrackList();
    TrackList(const TrackList&) = delete;
    TrackList& operator=(const TrackList&) = delete;

    // Lays the list out in the window-pixel box `area`, then draws the rows and the bars
    // with the elapsed time into the drawing area (origin, size). pointer: drawing-area
    // pixels, y up. Leaves the enables and the blend function as it found them, depth
    // writes on and the viewport on the drawing area.
    void drawList(Vector4 area, Point2i origin, Point2i size, const MouseState& pointer);
    // drawList in its three steps, for a screen that keeps the rows' picture while their
    // look stays the same. The layout: list box, face size (kept while holdFaceSize,
    // when the area's size is still changing: a new face size draws every glyph anew),
    // hover against the rows last laid out, the rows now shown; no GL call.
    void layout(Vector4 area, Point2i origin, Point2i size, const MouseState& pointer, bool holdFaceSize = false);
    void drawRows(Vector4 area);                 // the rows, into the window-pixel box
    void drawBars(Point2i origin, Point2i size); // bars and time, into the drawing area
    ListLook look() const;                       // after layout
    void handleListClick(const MouseState& pointer); // selects the row under the pointer
    int reloadFont(); // after the GL context was re-created; returns the face size set

private:
    int chooseFaceSize();                    // from listScale; returns the face size set
    int entryAt(float x, float y) const;     // last laid-out entry containing the list point
};

// "mm:ss" of whole seconds; minutes are not wrapped into hours (3725 s -> "62:05").
std::string formatClock(unsigned seconds);
// The bars, in the 1920 x 1080 design space (ortho already set); nothing at 0 or below.
// They use and clear the stencil buffer.
void drawVolumeBar(float volume);
void drawProgressBar(float progress);
// The playing position as "mm:ss", centred in the progress bar, in the list font.
void drawElapsedTime(TextFont& font, float textScale, unsigned positionMs);
