// The sprite batch drawn in the real GL window.
#include "render/ParticleSystem.h"

#include "render/ParticleDrawCalls.h"
#include "render/Texture.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace testing_support {
// The single log that every render GL test reads; the two wrappers below append to it.
DrawCallLog drawCallLog;
}

using namespace testing_support;

// C linkage lets the program's calls resolve to this wrapper. RTLD_NEXT finds libGL's own
// glDrawArrays, which is looked up once on the first call and called after the draw is recorded.
extern "C" void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    using Real = void (*)(GLenum, GLint, GLsizei);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glDrawArrays"));
    drawCallLog.drawArrays.push_back({mode, first, count});
    real(mode, first, count);
}

// Counts immediate-mode batches so tests can check that none are used.
extern "C" void glBegin(GLenum mode) {
    using Real = void (*)(GLenum);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "glBegin"));
    ++drawCallLog.begins;
    real(mode);
}

TEST(ParticleSystem, DrawsEveryQuadWithOneDrawArraysCall) {
    resetGlState();
    Texture sprite;
    ASSERT_TRUE(sprite.createEmpty(2, 2)); // opaque white: the quads show their colour
    // Half size 10 makes each quad 20 pixels wide, so the probe 12 pixels to the right of a centre
    // lands outside it.
    ParticleSystem system(sprite, 10.0f);
    system.setCapacity(8);
    const struct {
        float x, y;
        Vector4 colour;
    } placed[] = {
        {100, 100, {1, 0, 0, 1}},
        {640, 360, {0, 1, 0, 1}},
        {1000, 600, {0, 0, 1, 1}},
    };
    for (const auto& p : placed)
        system.add(Vector3(p.x, p.y, 0), Vector3(), p.colour);
    // The identity view leaves positions in window units under the ortho projection set below.
    system.update(Matrix4::identity(), 16.0);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, 1280, 0, 720); // one unit per window pixel
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    drawCallLog.reset();
    system.draw();

    ASSERT_EQ(drawCallLog.drawArrays.size(), 1u) << "the whole batch is one call";
    EXPECT_EQ(drawCallLog.drawArrays[0].mode, unsigned(GL_QUADS));
    EXPECT_EQ(drawCallLog.drawArrays[0].first, 0);
    // Three particles times four corners gives 12 vertices.
    EXPECT_EQ(drawCallLog.drawArrays[0].count, 12);
    EXPECT_EQ(drawCallLog.begins, 0) << "no immediate-mode drawing";

    for (const auto& p : placed) {
        const Rgba inside = readPixel(int(p.x), int(p.y));
        EXPECT_EQ(inside.r, p.colour.x * 255) << "at " << p.x << ", " << p.y;
        EXPECT_EQ(inside.g, p.colour.y * 255);
        EXPECT_EQ(inside.b, p.colour.z * 255);
        const Rgba outside = readPixel(int(p.x) + 12, int(p.y)); // just beyond the half size
        EXPECT_EQ(outside.r + outside.g + outside.b, 0);
    }

    GLboolean arrays[3];
    glGetBooleanv(GL_VERTEX_ARRAY, &arrays[0]);
    glGetBooleanv(GL_TEXTURE_COORD_ARRAY, &arrays[1]);
    glGetBooleanv(GL_COLOR_ARRAY, &arrays[2]);
    EXPECT_TRUE(arrays[0] && arrays[1] && arrays[2]) << "the client arrays stay enabled";
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);

    // An empty batch makes no draw call at all.
    system.clear();
    drawCallLog.reset();
    system.update(Matrix4::identity(), 16.0);
    system.draw();
    EXPECT_TRUE(drawCallLog.drawArrays.empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    sprite.ownsGlName = true;
    sprite.release();
}
