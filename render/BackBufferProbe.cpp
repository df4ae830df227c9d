/*
 * Marks one back-buffer pixel with its colour bits slightly changed and later compares it with
 * what is read back there; both steps read through the same one-pixel helper.
 */
#include "render/BackBufferProbe.h"

#include "engine/GlHelpers.h"

#include <GL/gl.h>

namespace {

void readBack(Point2i pixel, uint8_t (&rgba)[4]) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    readFromDrawBuffer();
    glReadPixels(pixel.x, pixel.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

} // namespace

void BackBufferProbe::leaveMark(Point2i at) {
    pixel = at;
    uint8_t rgba[4] = {};
    readBack(pixel, rgba);
    static const uint8_t patterns[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    // The patterns cycle every four marks: serial 5 uses the second one and turns over only
    // green's lowest bit.
    const uint8_t* flip = patterns[serial++ % 4];
    for (int c = 0; c < 3; ++c)
        mark[c] = static_cast<uint8_t>(rgba[c] ^ flip[c]);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    // Alpha is masked and the scissor limits the clear to the one pixel; the pushed attributes
    // restore both.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(pixel.x, pixel.y, 1, 1);
    glClearColor(mark[0] / 255.0f, mark[1] / 255.0f, mark[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

bool BackBufferProbe::markHeld() const {
    uint8_t rgba[4] = {};
    readBack(pixel, rgba);
    return rgba[0] == mark[0] && rgba[1] == mark[1] && rgba[2] == mark[2];
}
