#include "app/FrameReuse.h"

namespace {

bool same(Point2i a, Point2i b) { return a.x == b.x && a.y == b.y; }

} // namespace

void FrameReuse::followSize(Point2i areaSize) {
    if (!same(areaSize, lastAreaSize)) {
        resized = framesAtSize > 0;
        lastAreaSize = areaSize;
        framesAtSize = 0;
    }
    if (framesAtSize <= framesBeforeComposite)
        ++framesAtSize;
}

void FrameReuse::followBuffers(const FrameFacts& facts) {
    if (facts.glGeneration != markGeneration || !same(facts.areaSize, markAreaSize)) {
        // New buffers (a new size or context): found out again.
        markGeneration = facts.glGeneration;
        markAreaSize = facts.areaSize;
        keptConfirmations = 0;
        markPending = false;
    }
}

FramePlan FrameReuse::plan(const FrameFacts& facts) {
    followSize(facts.areaSize);
    followBuffers(facts);
    plannedOrigin = facts.origin;
    FramePlan p;
    const bool settling =
        framesAtSize <= (resized ? framesBeforeComposite : 1) && !facts.compositeReady;
    const bool hasArea = facts.areaSize.x > 0 && facts.areaSize.y > 0;
    p.cached = !settling && hasArea && !facts.compositeUnavailable;
    p.stretched = settling && facts.compositeStretchable;
    p.holdFaceSize = settling && resized;
    p.rowsInComposite = (p.cached && facts.blits) || (p.stretched && facts.rowsKept);

    // Nothing has touched the window since the last frame, which was drawn from this
    // composite at this place: if the back buffer keeps its pixels, only what that frame
    // drew live needs the composite again. (A composite ready for this size and context
    // before the frame was built in an earlier one, which the last frame then used.)
    const bool untouched = facts.compositeReady && lastFromComposite && facts.windowKept && !touched &&
                           same(lastOrigin, facts.origin);
    // The last frame's mark tells something only when nothing has cleared or drawn over
    // it since, and while the answer is still open.
    p.readMark = markPending && untouched && keptConfirmations >= 0 && !backBufferKept();
    markPending = false;
    p.partial = untouched && backBufferKept() && facts.blits;
    return p;
}

void FrameReuse::markRead(bool held) { keptConfirmations = held ? keptConfirmations + 1 : -1; }

bool FrameReuse::finish(const FramePlan& drawn, bool overlaid) {
    lastFromComposite = drawn.cached && !overlaid;
    lastOrigin = plannedOrigin;
    touched = false;
    if (drawn.partial)
        ++partialFrames;
    markPending = lastFromComposite && keptConfirmations >= 0 && !backBufferKept();
    return markPending;
}

void FrameReuse::windowTouched() { touched = true; }
