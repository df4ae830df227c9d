/*
 * Thin wrappers over fixed-function OpenGL and GLU calls: clearing, a pushed orthographic
 * projection, picking the read buffer, the swap interval through the platform layer, and two
 * immediate-mode shapes. beginOrtho2D and endOrtho2D go in pairs, since each pushes or pops one
 * projection matrix.
 */
#include "engine/GlHelpers.h"

#include "engine/Platform.h"

#include <GL/gl.h>
#include <GL/glu.h>

void clearDepth(bool colour) {
    glClear((colour ? GL_COLOR_BUFFER_BIT : 0) | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void beginOrtho2D(float left, float right, float bottom, float top) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(left, right, bottom, top);
    glMatrixMode(GL_MODELVIEW);
}

void endOrtho2D() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void readFromDrawBuffer() {
    // Starts as GL_BACK so the variable holds a defined value before the query fills it.
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(static_cast<GLenum>(drawBuffer));
}

// The uint8_t widens to the platform's int, so the interval asked for always lies in 0..255.
bool setSwapInterval(uint8_t interval) { return platformSetSwapInterval(interval); }

void drawUnitQuad() {
    glBegin(GL_QUADS);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
}

void drawTexturedCube(float halfSize) {
    const float s = halfSize, m = -halfSize;
    // The texture coordinates fall in sixths from a = 1/6 to e = 5/6, and each face takes a square
    // between two neighbouring fractions on both axes. For example, the +Z face uses 0..a, -Z uses
    // a..b, +Y uses b..c, -Y uses c..d, +X uses d..e and -X uses e..1.
    const float a = 1.0f / 6, b = 1.0f / 3, c = 1.0f / 2, d = 2.0f / 3, e = 5.0f / 6;
    glBegin(GL_QUADS);
    // Each face sets its outward normal once, and it holds for the four vertices that follow.
    glNormal3f(0, 0, 1);
    glTexCoord2f(0, 0); glVertex3f(m, m, s);
    glTexCoord2f(a, 0); glVertex3f(s, m, s);
    glTexCoord2f(a, a); glVertex3f(s, s, s);
    glTexCoord2f(0, a); glVertex3f(m, s, s);
    glNormal3f(0, 0, -1);
    glTexCoord2f(b, a); glVertex3f(m, m, m);
    glTexCoord2f(b, b); glVertex3f(m, s, m);
    glTexCoord2f(a, b); glVertex3f(s, s, m);
    glTexCoord2f(a, a); glVertex3f(s, m, m);
    glNormal3f(0, 1, 0);
    glTexCoord2f(b, c); glVertex3f(m, s, m);
    glTexCoord2f(b, b); glVertex3f(m, s, s);
    glTexCoord2f(c, b); glVertex3f(s, s, s);
    glTexCoord2f(c, c); glVertex3f(s, s, m);
    glNormal3f(0, -1, 0);
    glTexCoord2f(d, d); glVertex3f(m, m, m);
    glTexCoord2f(c, d); glVertex3f(s, m, m);
    glTexCoord2f(c, c); glVertex3f(s, m, s);
    glTexCoord2f(d, c); glVertex3f(m, m, s);
    glNormal3f(1, 0, 0);
    glTexCoord2f(e, d); glVertex3f(s, m, m);
    glTexCoord2f(e, e); glVertex3f(s, s, m);
    glTexCoord2f(d, e); glVertex3f(s, s, s);
    glTexCoord2f(d, d); glVertex3f(s, m, s);
    glNormal3f(-1, 0, 0);
    glTexCoord2f(e, e); glVertex3f(m, m, m);
    glTexCoord2f(1, e); glVertex3f(m, m, s);
    glTexCoord2f(1, 1); glVertex3f(m, s, s);
    glTexCoord2f(e, 1); glVertex3f(m, s, m);
    glEnd();
}
