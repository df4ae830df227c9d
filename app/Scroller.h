#pragma once
// The dot-matrix scroller along the bottom of the player screen: 168 x 9 small textured
// quads ("dots") that sway in 3D and glow red where the scrolling text's 8 x 8 glyph
// pixels are set. New texts are appended behind what is on screen, so the change-over
// is seamless.
//
// Threads: update(), draw() and everything else run on the main thread. Four DotWorker
// threads step the dots' motion, each its own quarter of them, woken once per frame by
// one broadcast of `wake`. A worker's range of `dots` belongs to that worker from the
// moment the main thread requests a step until the worker reports it finished (both
// under the worker's mutex); the main thread waits at most 125 ms for each worker, and a
// worker that is still busy keeps its dots: the main thread neither writes nor reads
// them that frame and draws the range as that worker last finished it.

#include "render/BitmapFont.h"
#include "render/Math.h"
#include "render/Texture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Scroller;

// One cell of the matrix.
struct Dot {
    Vector3 position{0.0f, 0.0f, -1.0f}; // current centre
    Vector3 corners[4];                  // world-space quad after the last step: LL, UL, UR, LR
    Vector3 home{0.0f, 0.0f, -1.0f};     // rest position; z is -0.65 from the first update on
    Vector3 spin;                        // rotation angles in radians; only z moves
    Vector3 colour{1.0f, 1.0f, 1.0f};    // red, green, blue drawn
    Vector3 targetColour{1.0f, 1.0f, 1.0f}; // set by update from the text
    Vector2 size{0.15f, 0.32f};          // quad width and height
    double elapsed = 0.0;                // ms of animation time

    // Advances the dot by dt ms: sway, ripple, bend away towards the ends, swing about
    // the world origin.
    void step(double dt);
};

// One dot in the order of drawing.
struct DrawEntry {
    float z = 0.0f;
    int column = 0;
    int row = 0;
};

// What draw() paints of a dot: its state as its worker last finished it.
struct DotImage {
    Vector3 corners[4];
    Vector3 colour{1.0f, 1.0f, 1.0f};
    float z = -1.0f;
};

struct DotWorker {
    Scroller* scroller = nullptr;                 // not owned
    int first = 0;                                // dot index range [first, last)
    int last = 0;
    int index = 0;                                // 0..3
    std::mutex mutex;                             // guards the four fields below
    std::condition_variable done;                 // signalled when finishedFrame catches up
    std::condition_variable_any* wake = nullptr;  // the scroller's, not owned
    uint64_t requestedFrame = 0;                  // frame whose step the main thread asked for
    uint64_t finishedFrame = 0;                   // frame whose step the worker completed
    double dt = 0.0;                              // ms the requested step covers
    double owedDt = 0.0;                          // ms that passed while the worker was busy
    std::atomic<int> stallMs{0};                  // test hook: sleep this long before each step

    // With mutex held: a requested step has not finished, so the dots are the worker's.
    bool busy() const { return requestedFrame != finishedFrame; }
    void run(); // the thread's loop, until the scroller stops running
};

class Scroller {
public:
    static constexpr int columns = 168;
    static constexpr int rows = 9;
    static constexpr int slots = 22;        // character slots on screen: 21 whole and two part ones
    static constexpr int workerCount = 4;
    static constexpr double stepWaitMs = 125.0; // longest wait for one worker per frame
    // The wait in force. Tests that compare two screens pixel for pixel lift it, so that a
    // worker stalled by a busy machine cannot leave one screen's dots a step behind.
    double stepWait = stepWaitMs;

    BitmapFont font;                      // glyph table in force; font.ownsFont when loaded
    int scrollColumn = 0;                 // trunc(scrollPos): first text pixel column shown
    float scrollPos = 0.0f;               // scroll position in text pixel columns
    std::string blanks;                   // 22 spaces
    double elapsed = 0.0;                 // ms of scrolling since the current text started
    double lastDt = 0.0;                  // ms, dt of the last update
    std::string text;                     // ISO 8859-1, one byte per character: what scrolls
    std::string pendingText;              // ISO 8859-1: replaces text when its end is reached
    int textColumns = 0;                  // text length x 8
    uint8_t lit[columns][rows] = {};      // 1 where the dot shows a set glyph pixel; row 0 at the bottom
    int dotCount = 0;                     // 1512
    std::vector<Dot> dots;                // dot index i = row x 168 + column (see dot())
    std::vector<DrawEntry> drawList;      // back to front, rebuilt by every update
    std::vector<DotImage> shown;          // by dot index: the last finished state, what draw paints
    Texture sprite;                       // dot sprite; its GL name is not owned
    std::thread threads[workerCount];
    DotWorker workers[workerCount];
    std::condition_variable_any wake;     // broadcast once per frame; workers wait with their own mutex
    std::atomic<bool> running{false};     // written with all worker mutexes held
    uint64_t frame = 0;                   // number of the last update

    // Loads "data/particle_t.tga" as the sprite and starts the workers.
    Scroller();
    // The same with another sprite file; a null file leaves the sprite without a GL
    // texture (no GL call at all), for use without a GL context.
    explicit Scroller(const char* spriteFile);
    ~Scroller();
    Scroller(const Scroller&) = delete;
    Scroller& operator=(const Scroller&) = delete;

    Dot& dot(int column, int row) { return dots[row * columns + column]; }

    // Queues a UTF-8 text behind what is on screen (replace: instead of the current text;
    // noLeadingBlanks: without the 22 leading blanks). Characters outside ISO 8859-1 show
    // as blanks, newlines as spaces.
    void setText(const std::string& str, bool replace, bool noLeadingBlanks);
    // The queued text, as UTF-8.
    std::string getPendingText() const;
    bool loadBitmapFont(const std::string& path) { return font.loadBitmapFont(path); }
    // Advances the scroll by dt ms, maps the visible text onto the dots, steps the dots
    // on the workers and orders them back to front.
    void update(double dt);
    // Draws every dot in one batch into the window-pixel rectangle (left, bottom, w, h).
    void draw(const Vector4& rect);
    void reupload() {
        sprite.reupload();
        findInk();
    }

    // Where the sprite can leave a mark, as texture coordinates (sMin, tMin, sMax, tMax):
    // outside, every texel its filter reads is transparent black and adds nothing to the
    // picture, so draw() cuts each quad down to this part. (0, 0, 1, 1) when the sprite's
    // ink reaches its edges (or wraps round them) and when there is no sprite.
    Vector4 ink{0.0f, 0.0f, 1.0f, 1.0f};
    // Reads the sprite's texels back and sets ink from them. Needs GL.
    void findInk();

private:
    void mapText();
    void stepDots(double dt);

    std::vector<float> batch; // draw()'s vertices: s, t, r, g, b, x, y, z per corner
};
