/*
 * Builds off-screen pictures on framebuffer objects whose entry points are looked up once per GL
 * generation into one shared table. create attaches a texture to a framebuffer object.
 * bindForDrawing and bindWindow switch where drawing goes, and the copy methods blit between
 * pictures or into the window. Every method fetches the table through glFunctions with the
 * picture's own generation, so create must have set that generation before the others are called.
 */
#include "render/AreaPicture.h"

#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// GL 3.0 names, not in the 1.1 header.
constexpr GLenum glFramebuffer = 0x8D40;
constexpr GLenum glReadFramebuffer = 0x8CA8;
constexpr GLenum glDrawFramebuffer = 0x8CA9;
constexpr GLenum glColorAttachment0 = 0x8CE0;
constexpr GLenum glFramebufferComplete = 0x8CD5;
constexpr GLenum glClampToEdge = 0x812F;
constexpr GLenum glRgba8 = 0x8058;
constexpr GLenum glBgra = 0x80E1;

// glFunctions hands this table out by reference and resolve overwrites it in place, so a reference
// held across a generation change sees the new context's pointers.
GlFunctions functions;
// Generation 0 is never cached: the test in glFunctions resolves again on every call made with it.
unsigned resolvedGeneration = 0; // 0: never looked up

// True for "GL_ARB_framebuffer_object" as a whole word of the extension string.
bool hasExtension(const char* all, const char* name) {
    const size_t length = std::strlen(name);
    // A hit counts only when it starts the string or follows a space and ends at a space or the
    // string's end; a name that is merely a prefix of a longer one is skipped and the search goes
    // on past it.
    for (const char* at = all; (at = std::strstr(at, name)) != nullptr; at += length)
        if ((at == all || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

template <typename F>
bool lookUp(F& pointer, const char* name) {
    pointer = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return pointer != nullptr;
}

void resolve() {
    functions = GlFunctions();
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    int major = 0;
    if (!version || std::sscanf(version, "%d", &major) != 1)
        return; // no current context
    // glXGetProcAddress hands out pointers for anything: ask the context first.
    if (major < 3 && !(extensions && hasExtension(extensions, "GL_ARB_framebuffer_object")))
        return;
    // Each lookup runs even after one fails, since ok is the right operand; any failure empties
    // the whole table, so framebuffers is true only with all six pointers set.
    bool ok = lookUp(functions.genFramebuffers, "glGenFramebuffers");
    ok = lookUp(functions.deleteFramebuffers, "glDeleteFramebuffers") && ok;
    ok = lookUp(functions.bindFramebuffer, "glBindFramebuffer") && ok;
    ok = lookUp(functions.framebufferTexture2D, "glFramebufferTexture2D") && ok;
    ok = lookUp(functions.checkFramebufferStatus, "glCheckFramebufferStatus") && ok;
    ok = lookUp(functions.blitFramebuffer, "glBlitFramebuffer") && ok;
    if (!ok)
        functions = GlFunctions();
    functions.framebuffers = ok;
}

} // namespace

const GlFunctions& glFunctions(unsigned generation) {
    // A different generation means a new context whose pointers may differ.
    if (resolvedGeneration == 0 || resolvedGeneration != generation) {
        resolve();
        resolvedGeneration = generation;
    }
    return functions;
}

bool framebufferBlits(unsigned generation) { return glFunctions(generation).blitFramebuffer != nullptr; }

bool AreaPicture::create(Point2i newSize, unsigned currentGeneration) {
    if (generation != currentGeneration)
        release(currentGeneration); // names of a lost context are only forgotten
    generation = currentGeneration;
    size = newSize;
    const GlFunctions& gl = glFunctions(generation);
    // The size and generation are still recorded, but no GL object is made.
    if (!gl.framebuffers)
        return false;
    if (texture == 0) {
        GLuint name = 0;
        glGenTextures(1, &name);
        texture = name;
        glBindTexture(GL_TEXTURE_2D, name);
        // Drawn 1:1 onto the pixels it was made for: nearest sampling copies it exactly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glClampToEdge);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glClampToEdge);
    } else {
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    // The storage is allocated again with no data on every call, at the new size, whether or not
    // the texture name is reused.
    glTexImage2D(GL_TEXTURE_2D, 0, glRgba8, size.x, size.y, 0, glBgra, GL_UNSIGNED_BYTE, nullptr);
    if (framebuffer == 0) {
        GLuint name = 0;
        gl.genFramebuffers(1, &name);
        framebuffer = name;
    }
    // After the check the default framebuffer is bound again, so create always leaves drawing
    // going to the window.
    gl.bindFramebuffer(glFramebuffer, framebuffer);
    gl.framebufferTexture2D(glFramebuffer, glColorAttachment0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.checkFramebufferStatus(glFramebuffer) == glFramebufferComplete;
    gl.bindFramebuffer(glFramebuffer, 0);
    return complete;
}

void AreaPicture::bindForDrawing() const { glFunctions(generation).bindFramebuffer(glFramebuffer, framebuffer); }

void AreaPicture::bindWindow() const { glFunctions(generation).bindFramebuffer(glFramebuffer, 0); }

bool AreaPicture::copyFrom(const AreaPicture& from, int left, int bottom, int right, int top) {
    const GlFunctions& gl = glFunctions(generation);
    if (!gl.blitFramebuffer)
        return false;
    gl.bindFramebuffer(glReadFramebuffer, from.framebuffer);
    gl.bindFramebuffer(glDrawFramebuffer, framebuffer);
    gl.blitFramebuffer(left, bottom, right, top, left, bottom, right, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding this target resets both the read and the draw binding.
    gl.bindFramebuffer(glFramebuffer, 0);
    return true;
}

bool AreaPicture::copyToWindow(Point2i origin) const {
    const GlFunctions& gl = glFunctions(generation);
    if (!gl.blitFramebuffer)
        return false;
    // A straight copy, cheaper than texturing the area in a software renderer.
    gl.bindFramebuffer(glReadFramebuffer, framebuffer);
    // The draw binding is left as it is: the copy lands in the window only while the window is the
    // bound draw framebuffer.
    gl.blitFramebuffer(0, 0, size.x, size.y, origin.x, origin.y, origin.x + size.x, origin.y + size.y,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.bindFramebuffer(glReadFramebuffer, 0);
    return true;
}

bool AreaPicture::copyPartsToWindow(Point2i origin, const std::vector<Vector4>& parts) const {
    const GlFunctions& gl = glFunctions(generation);
    if (!gl.blitFramebuffer)
        return false;
    gl.bindFramebuffer(glReadFramebuffer, framebuffer);
    for (const Vector4& part : parts) {
        // Edges grow outward to whole pixels and are clipped to the picture: part (10.5, 20.2, 4,
        // 3) gives x 10..15 and y 20..24. A part lying wholly outside clips to empty and is
        // skipped.
        const int x0 = std::max(0, static_cast<int>(std::floor(part.x)));
        const int y0 = std::max(0, static_cast<int>(std::floor(part.y)));
        const int x1 = std::min(size.x, static_cast<int>(std::ceil(part.x + part.z)));
        const int y1 = std::min(size.y, static_cast<int>(std::ceil(part.y + part.w)));
        if (x0 < x1 && y0 < y1)
            gl.blitFramebuffer(x0, y0, x1, y1, origin.x + x0, origin.y + y0, origin.x + x1, origin.y + y1,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    gl.bindFramebuffer(glReadFramebuffer, 0);
    return true;
}

void AreaPicture::draw(const std::vector<float>& runs, bool filtered) const {
    glBindTexture(GL_TEXTURE_2D, texture);
    // Linear sampling holds only for this call; the nearest sampling that create set is restored
    // afterwards.
    if (filtered) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    glBegin(GL_QUADS);
    // Trailing floats short of a full group of four are ignored. Vertex and texture coordinates
    // are the same fractions: run (0, 0, 50, 100) on a 200 x 100 picture gives the quad 0..0.25 by
    // 0..1.
    for (size_t i = 0; i + 3 < runs.size(); i += 4) {
        const float l = runs[i] / w, b = runs[i + 1] / h, r = runs[i + 2] / w, t = runs[i + 3] / h;
        glTexCoord2f(l, b); glVertex2f(l, b);
        glTexCoord2f(r, b); glVertex2f(r, b);
        glTexCoord2f(r, t); glVertex2f(r, t);
        glTexCoord2f(l, t); glVertex2f(l, t);
    }
    glEnd();
    if (filtered) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
}

void AreaPicture::release(unsigned currentGeneration) {
    // Only names of the current generation are deleted; the framebuffer also needs the looked-up
    // delete entry point.
    if (generation == currentGeneration) {
        if (texture != 0) {
            const GLuint name = texture;
            glDeleteTextures(1, &name);
        }
        const GlFunctions& gl = glFunctions(generation);
        if (framebuffer != 0 && gl.framebuffers) {
            const GLuint name = framebuffer;
            gl.deleteFramebuffers(1, &name);
        }
    }
    // In every case the picture ends empty and adopts the current generation, so a following
    // create does not release again.
    texture = framebuffer = 0;
    size = Point2i();
    generation = currentGeneration;
}
