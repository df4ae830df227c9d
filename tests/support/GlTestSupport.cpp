/*
 * Helpers for tests that run in the real OpenGL context. They read back pixels from the buffer
 * being drawn to, compare two readings, reset the fixed-function state between tests, and open the
 * program's window through the shared application object.
 */
#include "support/GlTestSupport.h"

#include "engine/Application.h"
#include "engine/GlHelpers.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdlib>

namespace testing_support {

std::vector<Rgba> readPixels(int x, int y, int width, int height) {
    std::vector<Rgba> pixels(static_cast<size_t>(width) * height);
    readFromDrawBuffer();
    // With pack alignment 1 the rows are tightly packed, so the width * height RGBA values fill
    // the vector exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba readPixel(int x, int y) { return readPixels(x, y, 1, 1)[0]; }

int differingPixels(const std::vector<Rgba>& a, const std::vector<Rgba>& b, int tolerance, int& largest) {
    int count = 0;
    largest = 0;
    // Only the shorter length is compared and alpha is ignored. A pixel counts when its largest
    // channel difference exceeds tolerance.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        largest = std::max(largest, d);
        count += d > tolerance ? 1 : 0;
    }
    return count;
}

void resetGlState() {
    glViewport(0, 0, application.width, application.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void openTestWindow(const char* title) {
    application.width = 1280;
    application.height = 720;
    application.bitsPerPixel = 32;
    application.title = title;
    application.openWindow();
}

} // namespace testing_support
