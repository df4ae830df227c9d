// The frame plan: how a frame of the player screen reuses the layers' composite and the
// back buffer, after a given history of frames, for every situation the screen meets.
#include "app/FrameReuse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const Point2i sizeA(1280, 720), sizeB(1000, 562), noArea(0, 0);

// One frame of a history: its area, and what happened around it.
struct Frame {
    Point2i size = sizeA;
    Point2i origin;
    bool cleared = false;    // the hook cleared the window although the composite would cover it
    bool touched = false;    // something else drew over the window before this frame
    bool newContext = false; // the GL context was made anew before this frame
    bool overlaid = false;   // the about panel or the exit fade covered this frame's area
};

// The reuse's surroundings as the player screen provides them: a layer cache that builds
// the composite when a plan asks for it (and fails to without framebuffer objects), a
// window the frame hook leaves uncleared when the composite will cover it, and a back
// buffer that keeps the marks or not.
struct Screen {
    FrameReuse reuse;
    unsigned generation = 1;
    bool framebuffers = true;
    bool blits = true;
    bool bufferKeeps = true;
    bool built = false;        // a composite exists
    Point2i builtSize;
    unsigned builtGeneration = 0;
    bool rowsKept = false;
    bool failedInGeneration = false;
    bool marked = false;       // the last finish asked for a mark

    FramePlan frame(const Frame& f) {
        if (f.newContext)
            ++generation;
        if (f.touched)
            reuse.windowTouched();
        const bool current = built && builtGeneration == generation;
        FrameFacts facts;
        facts.areaSize = f.size;
        facts.origin = f.origin;
        facts.glGeneration = generation;
        facts.compositeReady = current && builtSize.x == f.size.x && builtSize.y == f.size.y;
        facts.windowKept = facts.compositeReady && !f.cleared;
        facts.compositeStretchable = current;
        facts.rowsKept = current && rowsKept;
        facts.compositeUnavailable = failedInGeneration && builtGeneration == generation;
        facts.blits = blits;
        FramePlan plan = reuse.plan(facts);
        if (plan.readMark)
            reuse.markRead(bufferKeeps);
        if (plan.cached) {
            builtGeneration = generation;
            if (framebuffers) {
                built = true;
                builtSize = f.size;
                rowsKept = plan.rowsInComposite;
            } else {
                failedInGeneration = true; // the screen draws this frame directly
                built = false;
                plan.cached = plan.partial = plan.rowsInComposite = false;
            }
        }
        marked = reuse.finish(plan, f.overlaid);
        return plan;
    }
};

std::vector<Frame> times(int n, Frame f = Frame()) { return std::vector<Frame>(static_cast<size_t>(n), f); }

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Frame at(Point2i size) {
    Frame f;
    f.size = size;
    return f;
}

enum Kind { Direct, Cached, Partial, Stretched };

struct Expected {
    Kind kind;
    bool rowsInComposite;
    bool holdFaceSize;
    bool readMark;
};

std::string describe(const FramePlan& p) {
    return std::string(p.cached ? "cached" : "") + (p.partial ? " partial" : "") + (p.stretched ? "stretched" : "") +
           (!p.cached && !p.stretched ? "direct" : "") + (p.rowsInComposite ? ", rows in composite" : "") +
           (p.holdFaceSize ? ", face size held" : "") + (p.readMark ? ", mark read" : "");
}

} // namespace

TEST(FrameReuse, PlansFollowTheHistoryOfFrames) {
    Frame cleared, touched, moved, overlaid, newContext, newContextB;
    cleared.cleared = true;
    touched.touched = true;
    moved.origin = Point2i(0, 40);
    overlaid.overlaid = true;
    newContext.newContext = true;
    newContextB = at(sizeB);
    newContextB.newContext = true;

    const struct Case {
        const char* what;
        std::vector<Frame> frames; // the last is the one whose plan is checked
        Expected plan;
        bool framebuffers = true, blits = true, bufferKeeps = true;
    } cases[] = {
        {"first frame at the first size: the layers directly", times(1), {Direct, false, false, false}},
        {"second frame: the composite is built, the rows go into it", times(2), {Cached, true, false, false}},
        {"third: the mark the second left is read back", times(3), {Cached, true, false, true}},
        {"fourth: read again, one confirmation is not enough", times(4), {Cached, true, false, true}},
        {"fifth: the buffer is kept, only what was drawn live is copied", times(5), {Partial, true, false, false}},
        {"long after: still partial, no more marks", times(9), {Partial, true, false, false}},
        {"a buffer that loses its pixels is never copied in part", times(9), {Cached, true, false, false},
         true, true, false},
        {"the window cleared (bars around the area)", times(5, cleared), {Cached, true, false, false}},
        {"the intro drew over the last frame", times(5) + std::vector<Frame>{touched}, {Cached, true, false, false}},
        {"the panel covered the last frame", times(5) + std::vector<Frame>{overlaid, Frame()},
         {Cached, true, false, false}},
        {"... and the frame after that is partial again", times(5) + std::vector<Frame>{overlaid, Frame(), Frame()},
         {Partial, true, false, false}},
        {"the area moved in the window", times(5) + std::vector<Frame>{moved}, {Cached, true, false, false}},
        {"a new size: the last composite stretched, the face size held", times(3) + times(1, at(sizeB)),
         {Stretched, true, true, false}},
        {"the new size for a third frame: still stretched", times(3) + times(3, at(sizeB)),
         {Stretched, true, true, false}},
        {"the new size held: its composite is built", times(3) + times(4, at(sizeB)), {Cached, true, false, false}},
        {"back to the first size: stretched again", times(3) + times(4, at(sizeB)) + times(1),
         {Stretched, true, true, false}},
        {"a new size in a new context: nothing to stretch", times(3) + std::vector<Frame>{newContextB},
         {Direct, false, true, false}},
        {"a new context at the same size: built at once, found out again", times(6) + std::vector<Frame>{newContext},
         {Cached, true, false, false}},
        {"... and its buffer is found out anew", times(6) + std::vector<Frame>{newContext, Frame()},
         {Cached, true, false, true}},
        {"no framebuffer objects: the layers directly", times(5), {Direct, false, false, false}, false, false},
        {"no blits: the composite whole, the rows live", times(9), {Cached, false, false, false}, true, false},
        {"no area at all", times(3, at(noArea)), {Direct, false, false, false}},
    };
    for (const Case& c : cases) {
        Screen screen;
        screen.framebuffers = c.framebuffers;
        screen.blits = c.blits;
        screen.bufferKeeps = c.bufferKeeps;
        FramePlan plan;
        for (const Frame& f : c.frames)
            plan = screen.frame(f);
        const Expected& e = c.plan;
        EXPECT_EQ(plan.cached, e.kind == Cached || e.kind == Partial) << c.what << ": " << describe(plan);
        EXPECT_EQ(plan.partial, e.kind == Partial) << c.what << ": " << describe(plan);
        EXPECT_EQ(plan.stretched, e.kind == Stretched) << c.what << ": " << describe(plan);
        EXPECT_EQ(plan.rowsInComposite, e.rowsInComposite) << c.what << ": " << describe(plan);
        EXPECT_EQ(plan.holdFaceSize, e.holdFaceSize) << c.what << ": " << describe(plan);
        EXPECT_EQ(plan.readMark, e.readMark) << c.what << ": " << describe(plan);
    }
}

TEST(FrameReuse, MarksAreLeftOnlyWhileTheAnswerIsOpen) {
    // Frame by frame at one size: which frames leave a mark, and what the reuse makes of
    // the marks read back.
    const struct {
        const char* what;
        bool bufferKeeps;
        std::vector<bool> marks; // finish's answer, frame by frame
        int confirmations;       // at the end; -1: not kept
        uint64_t partialFrames;
    } cases[] = {
        {"kept", true, {false, true, true, false, false, false}, 2, 2},
        {"not kept", false, {false, true, false, false, false, false}, -1, 0},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.bufferKeeps = c.bufferKeeps;
        std::vector<bool> marks;
        for (size_t i = 0; i < c.marks.size(); ++i) {
            screen.frame(Frame());
            marks.push_back(screen.marked);
        }
        EXPECT_EQ(marks, c.marks) << c.what;
        EXPECT_EQ(screen.reuse.keptConfirmations, c.confirmations) << c.what;
        EXPECT_EQ(screen.reuse.partialFrames, c.partialFrames) << c.what;
    }
}
