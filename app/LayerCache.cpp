#include "app/LayerCache.h"

#include "engine/HtmlLog.h"
#include "render/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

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

// The parts (runs in area pixels) of a layer quad stretched over the whole area: each
// corner gets the texture coordinate the whole quad has there, so every pixel samples
// what it would under the whole quad.
void drawLayerRuns(const Texture* texture, const std::vector<float>& runs, Point2i size) {
    if (!texture || runs.empty())
        return;
    texture->bind();
    const TexCoords& c = texture->texCoords;
    const float w = static_cast<float>(size.x), h = static_cast<float>(size.y);
    glBegin(GL_QUADS);
    for (size_t i = 0; i + 3 < runs.size(); i += 4) {
        const float l = runs[i] / w, b = runs[i + 1] / h, r = runs[i + 2] / w, t = runs[i + 3] / h;
        const float ul = c.uMin + l * (c.uMax - c.uMin), ur = c.uMin + r * (c.uMax - c.uMin);
        const float vb = c.vMax + b * (c.vMin - c.vMax), vt = c.vMax + t * (c.vMin - c.vMax);
        glTexCoord2f(ul, vb); glVertex2f(l, b);
        glTexCoord2f(ur, vb); glVertex2f(r, b);
        glTexCoord2f(ur, vt); glVertex2f(r, t);
        glTexCoord2f(ul, vt); glVertex2f(l, t);
    }
    glEnd();
}

// Which blocks of blockSize x blockSize picture pixels hold any alpha: only there can
// the overlay change what lies beneath it. A picture without an alpha channel covers
// every block.
std::vector<unsigned char> alphaBlocks(const SDL_Surface* image, int blockSize, int& columns, int& rows) {
    columns = (image->w + blockSize - 1) / blockSize;
    rows = (image->h + blockSize - 1) / blockSize;
    std::vector<unsigned char> blocks(static_cast<size_t>(columns) * rows, 0);
    const SDL_PixelFormat* f = image->format;
    if (f->Amask == 0 || f->BytesPerPixel != 4 || (image->flags & SDL_RLEACCEL)) {
        std::fill(blocks.begin(), blocks.end(), 1);
        return blocks;
    }
    const int alphaByte = f->Ashift / 8; // little-endian byte of the alpha channel
    for (int y = 0; y < image->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(image->pixels) + static_cast<size_t>(y) * image->pitch;
        unsigned char* line = blocks.data() + static_cast<size_t>(y / blockSize) * columns;
        for (int x = 0; x < image->w; ++x)
            if (row[4 * x + alphaByte] != 0)
                line[x / blockSize] = 1;
    }
    return blocks;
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
                         Vector2 newScale, Point2i newSize, const std::vector<Vector4>& live,
                         unsigned currentGeneration) {
    if (generation != currentGeneration) {
        release(currentGeneration); // names of a lost context are only forgotten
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
    listReady = false; // the rows go onto the new composite again
    ready = build(background, underlay, overlayLayer);
    ++builds;
    if (!ready) {
        unavailable = true;
        logFormatted("Notification: layers drawn directly (no framebuffer objects).\n");
    }
    return ready;
}

bool LayerCache::build(const Texture* background, const Texture* underlay, const Texture* overlayLayer) {
    if (!glFunctions(generation).framebuffers)
        return false;
    GLint boundTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    const bool complete = overlay.create(size, generation) && base.create(size, generation);
    if (withList.texture != 0) // the copy with the rows follows the composite's size
        withList.create(size, generation);
    const std::vector<float> still = findOverlayRuns(overlayLayer);
    if (complete)
        render(background, underlay, overlayLayer, still);
    base.bindWindow();
    glPopAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    return complete;
}

void LayerCache::render(const Texture* background, const Texture* underlay, const Texture* overlayLayer,
                        const std::vector<float>& stillRuns) {
    overlay.bindForDrawing();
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
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // The overlay with its alpha, where a frame blends it over live drawing.
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_BLEND);
    drawLayerRuns(overlayLayer, overlayRuns, size);

    // Exactly the direct drawing: the background at its own size from the lower-left
    // corner, the underlay blended over the whole area, and the overlay blended where it
    // covers still pictures only.
    base.bindForDrawing();
    glClear(GL_COLOR_BUFFER_BIT);
    drawLayerQuad(background, 1.0f / scale.x, 1.0f / scale.y);
    glEnable(GL_BLEND);
    drawLayerQuad(underlay, 1.0f, 1.0f);
    drawLayerRuns(overlayLayer, stillRuns, size);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

std::vector<float> LayerCache::findOverlayRuns(const Texture* overlayLayer) {
    overlayRuns.clear();
    std::vector<float> still;
    const int columns = (size.x + tileSize - 1) / tileSize;
    const int rows = (size.y + tileSize - 1) / tileSize;
    std::vector<unsigned char> covered(static_cast<size_t>(columns) * rows, 1);
    const SDL_Surface* image = overlayLayer ? overlayLayer->surface : nullptr;
    if (image && image->w > 0 && image->h > 0) {
        // A tile is covered when any picture pixel within the filter's reach of it holds
        // alpha. Minified by f, trilinear filtering reads mipmap levels up to
        // ceil(log2 f) + 1, whose texels span 2^level picture pixels; twice that is the
        // reach, and magnified pictures reach two pixels.
        if (coverageSource != image) {
            blocks = alphaBlocks(image, coverageBlock, blockColumns, blockRows);
            coverageSource = image;
        }
        const float perPixelX = static_cast<float>(image->w) / size.x;
        const float perPixelY = static_cast<float>(image->h) / size.y;
        const float minification = std::max(perPixelX, perPixelY);
        int level = 0;
        while (level < 16 && static_cast<float>(1 << level) < minification)
            ++level;
        const float reach = static_cast<float>(2 << (level + 1));
        const bool wrapsX = paddedDimension(image->w) == image->w; // GL_REPEAT reads across the edge
        const bool wrapsY = paddedDimension(image->h) == image->h;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // Picture rows count from the top, area rows from the bottom.
                const float x0 = c * tileSize * perPixelX - reach;
                const float x1 = std::min((c + 1) * tileSize, size.x) * perPixelX + reach;
                const float y0 = (size.y - std::min((r + 1) * tileSize, size.y)) * perPixelY - reach;
                const float y1 = (size.y - r * tileSize) * perPixelY + reach;
                if ((wrapsX && (x0 < 0 || x1 > image->w)) || (wrapsY && (y0 < 0 || y1 > image->h)))
                    continue; // stays covered
                const int bx0 = std::max(0, static_cast<int>(x0) / coverageBlock);
                const int bx1 = std::min(blockColumns - 1, static_cast<int>(x1) / coverageBlock);
                const int by0 = std::max(0, static_cast<int>(y0) / coverageBlock);
                const int by1 = std::min(blockRows - 1, static_cast<int>(y1) / coverageBlock);
                bool any = false;
                for (int by = by0; by <= by1 && !any; ++by)
                    for (int bx = bx0; bx <= bx1 && !any; ++bx)
                        any = blocks[static_cast<size_t>(by) * blockColumns + bx] != 0;
                covered[static_cast<size_t>(r) * columns + c] = any ? 1 : 0;
            }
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

bool LayerCache::beginRows(const Vector4& box) {
    if (!ready || !framebufferBlits(generation))
        return false;
    if (withList.texture == 0 && !withList.create(size, generation)) {
        withList.release(generation);
        return false;
    }
    if (!listReady) {
        withList.copyFrom(base, 0, 0, size.x, size.y);
    } else {
        // The rows draw only inside their box (its viewport): the rest of the copy is
        // still the composite.
        const int x0 = std::max(0, static_cast<int>(std::floor(box.x)) - 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(box.y)) - 1);
        const int x1 = std::min(size.x, static_cast<int>(std::ceil(box.x + box.z)) + 1);
        const int y1 = std::min(size.y, static_cast<int>(std::ceil(box.y + box.w)) + 1);
        if (x0 < x1 && y0 < y1)
            withList.copyFrom(base, x0, y0, x1, y1);
    }
    withList.bindForDrawing();
    return true;
}

void LayerCache::endRows() {
    withList.bindWindow();
    listReady = true;
}

void LayerCache::drawBase(Point2i origin) const {
    const AreaPicture& composite = listReady ? withList : base;
    if (!composite.copyToWindow(origin))
        base.draw({0.0f, 0.0f, static_cast<float>(size.x), static_cast<float>(size.y)}, false);
}

bool LayerCache::drawBaseParts(Point2i origin, const std::vector<Vector4>& parts) const {
    return (listReady ? withList : base).copyPartsToWindow(origin, parts);
}

void LayerCache::drawOverlay(bool stretched) const {
    if (!overlayRuns.empty())
        overlay.draw(overlayRuns, stretched);
}

void LayerCache::drawStretched() const {
    (listReady ? withList : base).draw({0.0f, 0.0f, static_cast<float>(size.x), static_cast<float>(size.y)}, true);
}

bool LayerCache::stretchable(unsigned currentGeneration) const { return ready && generation == currentGeneration; }

bool LayerCache::readyFor(Point2i areaSize, Vector2 areaScale, unsigned currentGeneration) const {
    return ready && generation == currentGeneration && size.x == areaSize.x && size.y == areaSize.y &&
           scale.x == areaScale.x && scale.y == areaScale.y;
}

bool LayerCache::unavailableIn(unsigned currentGeneration) const {
    return unavailable && generation == currentGeneration;
}

void LayerCache::invalidate() {
    ready = false;
    listReady = false;
    coverageSource = nullptr; // a reloaded picture may sit at the same address
}

void LayerCache::release(unsigned currentGeneration) {
    base.release(currentGeneration);
    overlay.release(currentGeneration);
    withList.release(currentGeneration);
    ready = false;
    listReady = false;
    coverageSource = nullptr;
    overlayRuns.clear();
    generation = currentGeneration;
}
