#pragma once
// Small OpenGL helpers shared by every screen. Main thread, with a current context.

#include <cstdint>

// Clears the depth buffer, and the stencil with it. The two share each 32-bit word of
// the buffer: clearing depth alone makes the software renderer read every word back to
// keep its stencil bits, clearing both lets it just write them. Nothing keeps stencil
// values across frames or clears (whoever tests against the stencil clears its own
// rectangle first), so the stencil clear changes nothing else. With `colour`, the
// colour buffer is cleared in the same pass.
void clearDepth(bool colour = false);
// Pushes the projection, loads gluOrtho2D(left, right, bottom, top) and makes the
// model-view matrix current again (the model-view matrix is neither pushed nor reset).
void beginOrtho2D(float left, float right, float bottom, float top);
// Pops the projection pushed by beginOrtho2D.
void endOrtho2D();
// Makes the colour buffer that drawing goes to the one glReadPixels reads: the window's
// back buffer, or the colour attachment of the framebuffer object through which
// sdl12-compat (SDL 1.2 over SDL2) draws the window, where asking for GL_BACK is an
// invalid operation.
void readFromDrawBuffer();
// Asks for a swap interval; false when the context has no swap-interval extension.
bool setSwapInterval(uint8_t interval);
// One untextured quad from (0, 0) to (1, 1) in the current colour and projection:
// with beginOrtho2D(0, 1, 0, 1) it covers the whole viewport.
void drawUnitQuad();
// An axis-aligned cube from -halfSize to +halfSize, one GL_QUADS batch; face k (1..6)
// takes its texture from the square (k-1)/6 .. k/6 of the texture's diagonal.
void drawTexturedCube(float halfSize);
