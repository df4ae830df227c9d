#pragma once
// How each frame of the player screen reuses what earlier frames left, decided in one
// place. Three things can be reused:
//   - the layers' composite (app/LayerCache.h): background, underlay and the still parts
//     of the overlay prepared once for the area's size, copied instead of drawn;
//   - while the area's size is still changing (a window frame being dragged), the last
//     size's composite, stretched, instead of drawing the layers directly (several
//     frames' time) or building a composite for a size about to change again;
//   - the window's back buffer, where it keeps its pixels across a buffer swap: then a
//     frame copies from the composite only what the last frame drew over it live. Whether
//     it keeps them is found out at each size and context with a mark that one frame
//     leaves and the next reads back (render/BackBufferProbe.h).
//
// Asked once per frame before anything is drawn, with the facts the screen gathered, it
// answers with the frame's plan; the screen draws by it, reads back the mark when the
// plan says so, and tells it at the end what the frame left. It makes no GL call, so
// every decision is tested without a window. Main thread only.

#include "render/Math.h"

#include <cstdint>

// What the screen knows about a frame before it draws it.
struct FrameFacts {
    Point2i areaSize;                  // drawing-area size in pixels
    Point2i origin;                    // its lower-left corner in window pixels
    unsigned glGeneration = 0;         // the application's: a new number, a new context
    bool windowKept = false;           // the window's colour was not cleared for this frame
    bool compositeReady = false;       // the layer cache holds this size's composite, of this context
    bool compositeStretchable = false; // it holds a composite of this context, of any size
    bool rowsKept = false;             // that composite holds the list's rows too
    bool compositeUnavailable = false; // building failed in this context
    bool blits = false;                // framebuffer blits exist: parts of a composite can be copied
};

// How a frame is drawn. Neither cached nor stretched: the layers are drawn directly.
struct FramePlan {
    bool cached = false;          // the composite for this size (built first when missing) is copied
    bool partial = false;         // of it, only what the last frame drew live: the back buffer holds the rest
    bool stretched = false;       // the last size's composite stands in, stretched, while the size settles
    bool rowsInComposite = false; // the list's rows come with the composite (brought up to date there first
                                  // when cached) and are not drawn live
    bool holdFaceSize = false;    // the list keeps its face size: the area's size is settling
    bool readMark = false;        // read back the last frame's mark, and tell markRead what it showed
};

class FrameReuse {
public:
    // The first size draws its first frame with the layers directly and builds its
    // composite at the second, so that the first frame after start-up comes without that
    // cost. A later size stretches the last composite until it has held this many frames.
    static constexpr int framesBeforeComposite = 3;
    static constexpr int confirmationsNeeded = 2; // marks read back as left before the buffer counts as kept

    // The area's size, for the settling.
    Point2i lastAreaSize;          // area size of the last frame planned
    int framesAtSize = 0;          // frames planned at lastAreaSize, this one included, up to 4
    bool resized = false;          // lastAreaSize is not the first size planned
    // What the back buffer holds.
    bool lastFromComposite = false; // the last frame was drawn from the composite, and nothing
                                    // of the screen's own covered the whole of it
    Point2i lastOrigin;            // where that frame's area lay
    bool touched = false;          // something else drew over the window, or it got new buffers
    // The mark.
    int keptConfirmations = 0;     // marks read back as left, at this size and context; -1: not kept
    bool markPending = false;      // the last frame left a mark
    unsigned markGeneration = 0;   // GL generation and area size the confirmations count for
    Point2i markAreaSize;
    uint64_t partialFrames = 0;    // frames drawn with a partial copy

    // The plan of this frame.
    FramePlan plan(const FrameFacts& facts);
    // What the mark read back showed (plan.readMark): it counts from the next frame on.
    void markRead(bool held);
    // The end of a frame drawn by `drawn` (the plan as carried out); overlaid: something
    // of the screen's own covered its whole area (the about panel, the exit fade). True
    // when the frame is to leave a mark now.
    bool finish(const FramePlan& drawn, bool overlaid);
    // Something other than the screen drew over the window since its last frame (the
    // intro's fades, frames drawn unseen) or the window has new buffers: the next frame
    // draws every pixel.
    void windowTouched();
    // True when the back buffer has been found to keep its pixels at this size.
    bool backBufferKept() const { return keptConfirmations >= confirmationsNeeded; }

private:
    Point2i plannedOrigin;         // the origin of the frame being drawn
    void followSize(Point2i areaSize);
    void followBuffers(const FrameFacts& facts);
};
