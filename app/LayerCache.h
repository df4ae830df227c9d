#pragma once
// The player screen's three full-screen pictures, prepared once per drawing-area size
// so that a frame only copies them. Drawn directly, each of background, underlay and
// overlay is a minified 2048 x 2048 mipmapped texture over the whole area: in a
// software renderer that is most of a frame.
//
// Background and underlay lie under everything drawn live; they are composited into one
// area-sized picture, `base`, copied 1:1 at every frame. The overlay is resampled to
// the area's size with its alpha kept. Where it covers only still pictures (outside the
// live regions the screen names: scroller, list, bars, boxes) it is blended into `base`
// once; where it covers a live region it is blended 1:1 at every frame, after the live
// drawing, and only over the 32 x 32 tiles where it has any alpha (elsewhere blending
// it would leave the picture as it is). The track list's rows, which change only with
// the selection, the hover or the current entry, can be kept in a copy of `base`
// (`withList`), which is then what a frame copies.
//
// Built with framebuffer objects (render/AreaPicture.h) in the GL generation it is used
// in, which the caller passes in; rebuilt when the area size, the scale or the live
// regions change and after `invalidate` (new textures). Where framebuffer objects are
// missing or incomplete, `prepare` says so and the screen draws the layers directly.
// The owner releases it while its context is current. Main thread only.

#include "render/AreaPicture.h"
#include "render/Math.h"

#include <cstdint>
#include <vector>

class Texture;

// One layer quad over (0, 0)..(width, height) of the unit projection, texture upright;
// nothing for a null texture. The direct way of drawing a layer, and what the cache
// renders once.
void drawLayerQuad(const Texture* texture, float width, float height);

class LayerCache {
public:
    static constexpr int tileSize = 32; // overlay coverage is tracked per 32 x 32 pixels

    AreaPicture base;          // background, underlay, and the overlay outside live regions
    AreaPicture overlay;       // the overlay at the area's size, alpha kept
    AreaPicture withList;      // `base` with the list's rows drawn over it
    Point2i size;              // area size the pictures were built for
    Vector2 scale;             // scale they were built for (the background keeps its own size)
    std::vector<Vector4> liveRegions; // area pixels (left, bottom, width, height) drawn live
    bool listReady = false;    // withList holds base and the rows the screen last drew into it
    unsigned generation = 0;   // GL generation they were built in
    bool ready = false;        // the textures hold the current pictures
    uint64_t builds = 0;       // composites built so far: a new number, a new picture
    bool unavailable = false;  // building failed in this generation: draw directly
    std::vector<float> overlayRuns; // left, bottom, right, top in area pixels: overlay drawn per frame
    static constexpr int coverageBlock = 8; // picture pixels per side of an alpha block
    std::vector<unsigned char> blocks; // 1 where a block of the overlay picture holds any alpha
    int blockColumns = 0;
    int blockRows = 0;
    const void* coverageSource = nullptr; // the picture `blocks` were made from

    LayerCache() = default;
    LayerCache(const LayerCache&) = delete;
    LayerCache& operator=(const LayerCache&) = delete;

    // Makes the cache hold the three layers for this area, with the overlay left for
    // the frame over `live` (area pixels), in the context of this GL generation; false
    // when it cannot, and the caller draws the layers directly. Leaves every GL state as
    // it found it and the default framebuffer bound.
    bool prepare(const Texture* background, const Texture* underlay, const Texture* overlay, Vector2 scale,
                 Point2i size, const std::vector<Vector4>& live, unsigned generation);
    // Rows that stay the same from frame to frame are drawn once, into a copy of the
    // composite. beginRows restores the box (area pixels) from `base` and leaves the
    // copy bound for drawing, in area pixels; false when that cannot be done (nothing
    // changed, draw the rows live). endRows binds the window again; from then on
    // drawBase copies the composite with the rows.
    bool beginRows(const Vector4& box);
    void endRows();
    // The composite, opaque, with its lower-left corner at `origin` (window pixels).
    // With beginOrtho2D(0, 1, 0, 1), the viewport on the area, texturing on and
    // blending off.
    void drawBase(Point2i origin) const;
    // Only the given rectangles (area pixels) of the composite, at the same places; false
    // when that cannot be done (no framebuffer blits), and nothing was drawn.
    bool drawBaseParts(Point2i origin, const std::vector<Vector4>& parts) const;
    // The overlay's tiles over live regions, blended with the current blend function;
    // same needs as drawBase, with blending on. Stretched: as drawn for the size the
    // cache was built for, stretched with the composite over the current area.
    void drawOverlay(bool stretched = false) const;
    // While the area takes a new size, the composite built for the last one (with its
    // rows, when it holds them) stretched over the whole area: a stand-in far cheaper than
    // drawing the layers directly. Only when stretchable; same needs as drawBase
    // (viewport on the area, unit projection).
    void drawStretched() const;
    // True when it holds a composite of this GL generation, of whatever size.
    bool stretchable(unsigned generation) const;
    // True when the next prepare for this size and scale draws from what is kept, in
    // this GL generation: the composite then covers every pixel of the area.
    bool readyFor(Point2i size, Vector2 scale, unsigned generation) const;
    // True when building failed in this GL generation: prepare answers false until the next.
    bool unavailableIn(unsigned generation) const;
    // The next prepare rebuilds (the pictures changed).
    void invalidate();
    // Deletes the GL objects if they belong to the current generation, forgets them if not.
    void release(unsigned currentGeneration);

private:
    bool build(const Texture* background, const Texture* underlay, const Texture* overlay);
    // The layers drawn into base and overlay, which exist at the area's size.
    void render(const Texture* background, const Texture* underlay, const Texture* overlay,
                const std::vector<float>& stillRuns);
    // Finds the tiles where the overlay picture can change anything, splits them into
    // per-frame runs (over live regions) and still runs, which it returns. A picture
    // kept in memory tells; without one (the white stand-in) every tile counts.
    std::vector<float> findOverlayRuns(const Texture* overlay);
};
