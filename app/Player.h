#pragma once
// The music disk's model of playback: owns the catalogue records, the play list with
// its play order (catalogue order or a shuffled cycle from entry 0), the selected and
// the current entry, and the sound system. Turns the transport commands, the arrow and
// Return keys and the start-up request into track requests, advances when a track has
// played to its end, hands each new track's text to the scroller, and draws the track
// list with the volume bar, the progress bar and the elapsed time.
//
// Threads: every operation runs on the main thread. The sound system's `playing`,
// `loading` and `started` flags are written by its loader threads; the player only
// reads them.

#include "app/Catalogue.h"
#include "render/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Scroller;
class SoundSystem;
class TextFont;
struct MouseState;
struct SpectrumData;

struct PlayEntry {
    Vector4 area;           // row rectangle in list units as last drawn: left, bottom, right, top
    Track* track = nullptr; // never null in the play list; not owned
    int next = -1;          // following entry in the play order; -1 until the order is built
    int prev = -1;          // preceding entry in the play order
};

// Transport command codes, as the buttons send them to Player::command.
namespace PlayerCommand {
enum : int { Play = 1, Pause = 2, Next = 3, Previous = 4, Stop = 5, Shuffle = 6, VolumeUp = 7, VolumeDown = 8 };
}

// What the list's rows look like: two equal looks draw the same rows.
struct ListLook {
    int selected = -1, current = -1, hoverRow = -1, drawnFrom = -1, drawnTo = -1;
    int revision = -1;      // Player::listRevision
    int faceSize = -1;
    float textScale = 0.0f;
    Vector4 area;           // window pixels of the list box

    bool operator==(const ListLook& o) const {
        return selected == o.selected && current == o.current && hoverRow == o.hoverRow &&
               drawnFrom == o.drawnFrom && drawnTo == o.drawnTo && revision == o.revision &&
               faceSize == o.faceSize && textScale == o.textScale && area.x == o.area.x && area.y == o.area.y &&
               area.z == o.area.z && area.w == o.area.w;
    }
    bool operator!=(const ListLook& o) const { return !(*this == o); }
};

class Player {
public:
    static constexpr int listWidth = 672;  // the list box in list units
    static constexpr int listHeight = 516;
    static constexpr int selectedLine = 6; // lines above the selection: it sits on the seventh

    Vector2 pointer;              // mouse position in list units, kept by the list
    Vector4 listArea;             // window pixels (left, bottom, width, height) of the last list
    Point2i areaSize;             // drawing-area size the face size was last chosen for
    // While the area's size is still changing, the text keeps the face size it has and
    // is scaled: a new face size makes the font draw every glyph anew.
    bool holdFaceSize = false;
    Point2i areaOrigin;           // drawing-area origin in window pixels, last drawList
    Vector2 listScale;            // list box size / (672, 516)
    TextFont* font = nullptr;     // owned; "data/HEMIHEAD.ttf", face size chosen by the list
    std::vector<std::unique_ptr<Compilation>> compilations;
    std::vector<PlayEntry> playList; // one entry per track, catalogue order
    int selected = 0;             // highlighted entry (keyboard cursor)
    int current = -1;             // entry playing or loading; -1 = none
    bool shuffle = false;
    int rowHeight = 32;           // list units per row
    float textScale = 0.5f;       // list text scale, set with the face size
    std::string infoBase = "compilations/";  // folder prefix of information files
    std::string musicBase = "compilations/"; // folder prefix of music files
    // Every file the catalogue names must lie inside this folder once resolved ("." is
    // the working folder): one that leads outside is logged as an error for its track
    // and never read.
    std::string diskFolder = ".";
    SoundSystem* sound = nullptr; // owned; created and initialised by the constructor
    SpectrumData* spectrum = nullptr; // the sound system's, for the visualiser; not owned
    Scroller* scroller = nullptr; // receives each new track's text; not owned, may be null
    int drawnFrom = -1;           // first entry the last drawList drew (-1: none yet)
    int drawnTo = -1;             // one past the last entry it drew; only these can be hit
    int hoverRow = -1;            // entry under the pointer in the last drawList, -1 = none
    int listRevision = 0;         // bumped whenever the rows' texts or their font change

    explicit Player(Scroller* scroller);
    ~Player(); // the sound system first, then the records, the font and the play list
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Reads the catalogue; on success replaces the play list with one entry per track of
    // every loaded compilation and rebuilds the play order. On failure logs one error,
    // keeps nothing it read and leaves the play list as it was.
    bool loadCatalogue(const std::string& fileName);
    void rebuildPlayOrder(); // catalogue order, or a new shuffled cycle starting at entry 0
    void command(int code);  // PlayerCommand codes; any other code does nothing
    void playSelected(bool announce); // announce: the text replaces the scroller's queue
    void next();             // nothing while a track loads
    void previous();
    void select(int index);  // ignored outside the play list
    void startAt(int index); // start-up request; -1 does nothing
    void handleKeys(const uint8_t* keys); // Up, Down, Left, Right, Return, in that order
    void update(double dt);  // dt in ms: sound fades, automatic advance, real duration
    void setVolume(float volume);
    float getVolume();
    PlayEntry currentEntry() const; // a copy; no track and -1 links when nothing is current
    // Draws the list into the window-pixel box `area`, then the bars and the elapsed time
    // into the drawing area (origin, size). pointer: drawing-area pixels, y up. Leaves
    // the enables and the blend function as it found them, depth writes on and the
    // viewport on the drawing area.
    void drawList(Vector4 area, Point2i origin, Point2i size, const MouseState& pointer);
    // drawList in its three steps, for a screen that keeps the rows' picture while their
    // look stays the same: the layout (list box, face size, hover against the rows last
    // laid out, the rows now shown; no GL call), the rows into the window-pixel box, and
    // the bars with the elapsed time into the drawing area.
    void layoutList(Vector4 area, Point2i origin, Point2i size, const MouseState& pointer);
    void drawRows(Vector4 area);
    void drawBars(Point2i origin, Point2i size);
    ListLook listLook() const; // after layoutList
    void handleListClick(const MouseState& pointer); // selects the row under the pointer
    int reloadFont();        // after the GL context was re-created; returns the face size

    std::string musicPath(const PlayEntry& entry) const;

private:
    void request(int index, bool announce); // current = index, load it, tell the scroller
    void checkTrack(Track& track); // a new track: cuts over-long names, logs files outside the disk folder
    void step(bool forward);
    void createFont(bool log);
    int chooseFaceSize();      // from listScale; returns the face size set
    int entryAt(float x, float y) const;    // last drawn entry containing the list point
};

// "mm:ss" of whole seconds; minutes are not wrapped into hours (3725 s -> "62:05").
std::string formatClock(unsigned seconds);
// List label: part index, track index with a leading "0" when a single digit, ". ",
// artist, " - ", title ("207. artist - title").
std::string rowLabel(const Track& track);
// The bars, in the 1920 x 1080 design space (ortho already set); nothing at 0 or below.
// They use and clear the stencil buffer.
void drawVolumeBar(float volume);
void drawProgressBar(float progress);
// The playing position as "mm:ss", centred in the progress bar, in the list font.
void drawElapsedTime(TextFont& font, float textScale, unsigned positionMs);
