#include "app/LayerCache.h"

#include "engine/Application.h"
#include "engine/GlFunctions.h"
#include "engine/HtmlLog.h"
#include "render/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <new>

namespace {

// GL 3.0 names, not in the 1.1 header.
constexpr GLenum glFramebuffer = 0x8D40;
constexpr GLenum glReadFramebuffer = 0x8CA8;
constexpr GLenum glColorAttachment0 = 0x8CE0;
constexpr GLenum glFramebufferComplete = 0x8CD5;
constexpr GLenum glClampToEdge = 0x812F;
constexpr GLenum glRgba8 = 0x8058;
constexpr GLenum glBgra = 0x80E1;

unsigned areaTexture(Point2i size) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Drawn 1:1 onto the pixels they were made for: nearest sampling copies them exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, glClampToEdge);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, glClampToEdge);
    glTexImage2D(GL_TEXTURE_2D, 0, glRgba8, size.x, size.y, 0, glBgra, GL_UNSIGNED_BYTE, nullptr);
    return name;
}

struct PixelRect {
    float left, bottom, right, top;
    void appendTo(std::vector<float>& runs) const { runs.insert(runs.end(), {left, bottom, right, top}); }
};

// The parts of a that lie outside b, appended to out (at most four).
void subtract(const PixelRect& a, const PixelRect& b, std::vector<PixelRect>& out) {
    if (b.left >= a.right || b.right <= a.left || b.bottom >= a.top || b.top <= a.bottom) {
        out.push_back(a);
        return;
    }
    if (b.bottom > a.bottom)
        out.push_back({a.left, a.bottom, a.right, b.bottom});
    if (b.top < a.top)
        out.push_back({a.left, b.top, a.right, a.top});
    const float bottom = std::max(a.bottom, b.bottom), top = std::min(a.top, b.top);
    if (b.left > a.left)
        out.push_back({a.left, bottom, b.left, top});
    if (b.right < a.right)
        out.push_back({b.right, bottom, a.right, top});
}

bool sameRegions(const std::vector<Vector4>& a, const std::vector<Vector4>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z || a[i].w != b[i].w)
            return false;
    return true;
}

// Quads over runs (left, bottom, right, top, in area pixels) of an area-sized texture,
// each texel onto its own pixel, in the unit projection.
void drawRuns(const std::vector<float>& runs, Point2i size) {
    const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    glBegin(GL_QUADS);
    for (size_t i = 0; i + 3 < runs.size(); i += 4) {
        const float l = runs[i] / w, b = runs[i + 1] / h, r = runs[i + 2] / w, t = runs[i + 3] / h;
        glTexCoord2f(l, b); glVertex2f(l, b);
        glTexCoord2f(r, b); glVertex2f(r, b);
        glTexCoord2f(r, t); glVertex2f(r, t);
        glTexCoord2f(l, t); glVertex2f(l, t);
    }
    glEnd();
}

} // namespace

void drawLayerQuad(const Texture* texture, float width, float height) {
    if (!texture)
        return;
    texture->bind();
    const TexCoords& c = texture->texCoords;
    glBegin(GL_QUADS);
    glTexCoord2f(c.uMin, c.vMax); glVertex2f(0, 0);
    glTexCoord2f(c.uMax, c.vMax); glVertex2f(width, 0);
    glTexCoord2f(c.uMax, c.vMin); glVertex2f(width, height);
    glTexCoord2f(c.uMin, c.vMin); glVertex2f(0, height);
    glEnd();
}

bool LayerCache::prepare(const Texture* background, const Texture* underlay, const Texture* overlayLayer,
                         Vector2 newScale, Point2i newSize, const std::vector<Vector4>& live) {
    if (generation != application.glGeneration) {
        release(); // names of a lost context are only forgotten
        unavailable = false;
    }
    if (unavailable || newSize.x <= 0 || newSize.y <= 0)
        return false;
    if (ready && size.x == newSize.x && size.y == newSize.y && scale.x == newScale.x && scale.y == newScale.y &&
        sameRegions(liveRegions, live))
        return true;
    size = newSize;
    scale = newScale;
    liveRegions = live;
    ready = build(background, underlay, overlayLayer);
    if (!ready) {
        unavailable = true;
        logFormatted("Notification: layers drawn directly (no framebuffer objects).\n");
    }
    return ready;
}

bool LayerCache::build(const Texture* background, const Texture* underlay, const Texture* overlayLayer) {
    const GlFunctions& gl = glFunctions();
    if (!gl.framebuffers)
        return false;
    generation = application.glGeneration;

    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (base == 0)
        base = areaTexture(size);
    else {
        glBindTexture(GL_TEXTURE_2D, base);
        glTexImage2D(GL_TEXTURE_2D, 0, glRgba8, size.x, size.y, 0, glBgra, GL_UNSIGNED_BYTE, nullptr);
    }
    if (overlay == 0)
        overlay = areaTexture(size);
    else {
        glBindTexture(GL_TEXTURE_2D, overlay);
        glTexImage2D(GL_TEXTURE_2D, 0, glRgba8, size.x, size.y, 0, glBgra, GL_UNSIGNED_BYTE, nullptr);
    }
    if (framebuffer == 0) {
        GLuint name = 0;
        gl.genFramebuffers(1, &name);
        framebuffer = name;
    }
    gl.bindFramebuffer(glFramebuffer, framebuffer);
    gl.framebufferTexture2D(glFramebuffer, glColorAttachment0, GL_TEXTURE_2D, base, 0);
    bool complete = gl.checkFramebufferStatus(glFramebuffer) == glFramebufferComplete;

    std::vector<unsigned char> pixels;
    if (complete) {
        glViewport(0, 0, size.x, size.y);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_ALPHA_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluOrtho2D(0, 1, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glClearColor(0, 0, 0, 0); // the window's own clear colour, seen where no picture lies

        // Exactly the direct drawing: the background at its own size from the lower-left
        // corner, the underlay blended over the whole area.
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
        drawLayerQuad(background, 1.0f / scale.x, 1.0f / scale.y);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        drawLayerQuad(underlay, 1.0f, 1.0f);

        // The overlay copied with its alpha, to be blended at every frame.
        gl.framebufferTexture2D(glFramebuffer, glColorAttachment0, GL_TEXTURE_2D, overlay, 0);
        complete = gl.checkFramebufferStatus(glFramebuffer) == glFramebufferComplete;
        if (complete) {
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_BLEND);
            drawLayerQuad(overlayLayer, 1.0f, 1.0f);
            try {
                pixels.resize(static_cast<size_t>(size.x) * size.y * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 4);
                glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            } catch (const std::bad_alloc&) {
                complete = false;
            }
        }
        if (complete) {
            // The overlay over still pictures goes into the composite now, exactly as a
            // frame would blend it there.
            const std::vector<float> still = findOverlayRuns(pixels);
            gl.framebufferTexture2D(glFramebuffer, glColorAttachment0, GL_TEXTURE_2D, base, 0);
            complete = gl.checkFramebufferStatus(glFramebuffer) == glFramebufferComplete;
            if (complete && !still.empty()) {
                glEnable(GL_BLEND);
                glBindTexture(GL_TEXTURE_2D, overlay);
                drawRuns(still, size);
            }
        }
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
    gl.bindFramebuffer(glFramebuffer, 0);
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    return complete;
}

std::vector<float> LayerCache::findOverlayRuns(const std::vector<unsigned char>& pixels) {
    overlayRuns.clear();
    std::vector<float> still;
    const int columns = (size.x + tileSize - 1) / tileSize;
    const int rows = (size.y + tileSize - 1) / tileSize;
    std::vector<unsigned char> covered(static_cast<size_t>(columns) * rows, 0);
    for (int y = 0; y < size.y; ++y) {
        const unsigned char* row = pixels.data() + static_cast<size_t>(y) * size.x * 4;
        unsigned char* line = covered.data() + static_cast<size_t>(y / tileSize) * columns;
        for (int x = 0; x < size.x; ++x)
            if (row[4 * x + 3] != 0)
                line[x / tileSize] = 1;
    }
    // Neighbouring covered tiles of a row make one rectangle; its parts inside live
    // regions (each pixel once, though regions may overlap) are drawn per frame, the
    // rest is still.
    std::vector<PixelRect> pieces, left;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns;) {
            if (!covered[static_cast<size_t>(r) * columns + c]) {
                ++c;
                continue;
            }
            const int start = c;
            while (c < columns && covered[static_cast<size_t>(r) * columns + c])
                ++c;
            const PixelRect run{static_cast<float>(start * tileSize), static_cast<float>(r * tileSize),
                                static_cast<float>(std::min(c * tileSize, size.x)),
                                static_cast<float>(std::min((r + 1) * tileSize, size.y))};
            pieces.assign(1, run);
            for (const Vector4& region : liveRegions) {
                const PixelRect live{region.x, region.y, region.x + region.z, region.y + region.w};
                left.clear();
                for (const PixelRect& piece : pieces) {
                    const PixelRect inside{std::max(piece.left, live.left), std::max(piece.bottom, live.bottom),
                                           std::min(piece.right, live.right), std::min(piece.top, live.top)};
                    if (inside.left < inside.right && inside.bottom < inside.top)
                        inside.appendTo(overlayRuns);
                    subtract(piece, live, left);
                }
                pieces.swap(left);
            }
            for (const PixelRect& piece : pieces)
                piece.appendTo(still);
        }
    }
    return still;
}

void LayerCache::drawBase(Point2i origin) const {
    const GlFunctions& gl = glFunctions();
    if (gl.blitFramebuffer) {
        // A straight copy, cheaper than texturing the area in a software renderer.
        gl.bindFramebuffer(glReadFramebuffer, framebuffer);
        gl.blitFramebuffer(0, 0, size.x, size.y, origin.x, origin.y, origin.x + size.x, origin.y + size.y,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl.bindFramebuffer(glReadFramebuffer, 0);
        return;
    }
    glBindTexture(GL_TEXTURE_2D, base);
    drawRuns({0.0f, 0.0f, static_cast<float>(size.x), static_cast<float>(size.y)}, size);
}

void LayerCache::drawOverlay() const {
    if (overlayRuns.empty())
        return;
    glBindTexture(GL_TEXTURE_2D, overlay);
    drawRuns(overlayRuns, size);
}

bool LayerCache::readyFor(Point2i areaSize, Vector2 areaScale) const {
    return ready && generation == application.glGeneration && size.x == areaSize.x && size.y == areaSize.y &&
           scale.x == areaScale.x && scale.y == areaScale.y;
}

void LayerCache::invalidate() { ready = false; }

void LayerCache::release() {
    if (generation == application.glGeneration) {
        if (base != 0 || overlay != 0) {
            const GLuint names[2] = {base, overlay};
            glDeleteTextures(2, names);
        }
        if (framebuffer != 0) {
            const GlFunctions& gl = glFunctions();
            if (gl.framebuffers) {
                const GLuint name = framebuffer;
                gl.deleteFramebuffers(1, &name);
            }
        }
    }
    framebuffer = base = overlay = 0;
    ready = false;
    overlayRuns.clear();
    generation = application.glGeneration;
}
