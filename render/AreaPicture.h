#pragma once
// Off-screen pictures the size of the drawing area and the copies between them and the
// window: a GL texture with a framebuffer object that draws into it, blits of the whole
// picture or of rectangles of it, and textured quads of it at its own pixels or
// stretched. Also the GL entry points these need beyond the 1.1 set, looked up through
// SDL for the context in use and looked up again in each new GL generation.
//
// Everything here is optional: on a context without framebuffer objects (GL 3.0 or
// ARB_framebuffer_object) a picture cannot be made, and without blits nothing is
// copied; callers then keep to their 1.1 paths.
//
// GL objects belong to the context of one GL generation (Application::glGeneration,
// which callers pass in): a picture made in an earlier one is forgotten, never deleted,
// since its names may now be another object's. Main thread only.

#include "render/Math.h"

#include <GL/gl.h>

#include <vector>

struct GlFunctions {
    bool framebuffers = false; // every pointer below is set
    void (*genFramebuffers)(GLsizei, GLuint*) = nullptr;
    void (*deleteFramebuffers)(GLsizei, const GLuint*) = nullptr;
    void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
    void (*framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint) = nullptr;
    GLenum (*checkFramebufferStatus)(GLenum) = nullptr;
    void (*blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
};

// The entry points of the context of this GL generation. Generation 0 (no window opened
// through the application, as in some tests) is looked up on every call: a test may
// have made a context of its own meanwhile.
const GlFunctions& glFunctions(unsigned generation);
// True when whole pictures and rectangles can be copied with framebuffer blits.
bool framebufferBlits(unsigned generation);

class AreaPicture {
public:
    unsigned texture = 0;     // GL texture, RGBA8, nearest sampling, edges clamped; 0 = none
    unsigned framebuffer = 0; // GL framebuffer object drawing into texture; 0 = none
    Point2i size;             // pixels
    unsigned generation = 0;  // GL generation the names belong to

    AreaPicture() = default;
    AreaPicture(const AreaPicture&) = delete;
    AreaPicture& operator=(const AreaPicture&) = delete;

    // Makes the picture (again, at a new size: its content is then undefined) with a
    // framebuffer object on it; false when there are no framebuffer objects or they
    // cannot draw into it. Names of an earlier generation are forgotten first.
    bool create(Point2i size, unsigned generation);
    // Draws into the picture from now on: pixel (0, 0) is its lower-left corner.
    void bindForDrawing() const;
    // Draws into the window again.
    void bindWindow() const;
    // The same rectangle of `from` (pixels, left, bottom, right, top), copied 1:1 into
    // this picture; false without blits.
    bool copyFrom(const AreaPicture& from, int left, int bottom, int right, int top);
    // The whole picture into the window with its lower-left corner at `origin` (window
    // pixels), 1:1; false without blits.
    bool copyToWindow(Point2i origin) const;
    // Only these rectangles (area pixels: left, bottom, width, height, clipped to the
    // picture) into the window, at the same places from `origin`; false without blits,
    // and nothing was copied.
    bool copyPartsToWindow(Point2i origin, const std::vector<Vector4>& parts) const;
    // Textured quads over runs (left, bottom, right, top in picture pixels, four floats
    // each) at the same places of the unit projection (0..1 is the whole picture): 1:1
    // with nearest sampling, or, stretched over another size, filtered.
    void draw(const std::vector<float>& runs, bool filtered) const;
    // Deletes the GL objects if they belong to the current generation, forgets them if not.
    void release(unsigned currentGeneration);
};
