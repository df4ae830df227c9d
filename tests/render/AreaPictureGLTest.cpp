// Off-screen pictures: drawn into, then copied into the window whole, in rectangles,
// into one another and as textured quads, each pixel where it belongs; and their names
// deleted only in the GL generation they were made in.
#include "render/AreaPicture.h"

#include "engine/Application.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const Point2i pictureSize(200, 120);

// Fills the picture with a colour per pixel that tells its place: red from x, green
// from y, blue 200.
void paintPlaces(AreaPicture& picture) {
    std::vector<uint8_t> pixels(static_cast<size_t>(picture.size.x) * picture.size.y * 4);
    for (int y = 0; y < picture.size.y; ++y)
        for (int x = 0; x < picture.size.x; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * picture.size.x + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 200;
            p[3] = 255;
        }
    picture.bindForDrawing();
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glViewport(0, 0, picture.size.x, picture.size.y);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, picture.size.x, 0, picture.size.y, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2i(0, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glDrawPixels(picture.size.x, picture.size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPopAttrib();
    picture.bindWindow();
}

bool isPlace(Rgba p, int x, int y) { return p.r == x && p.g == y && p.b == 200; }
bool isClear(Rgba p) { return p.r == 0 && p.g == 0 && p.b == 0; }

// Counts window pixels of the rectangle that hold the picture's pixel (x - ox, y - oy),
// and those that hold anything else but the clear colour.
void countPlaces(int left, int bottom, int width, int height, Point2i origin, int& placed, int& other) {
    placed = other = 0;
    const std::vector<Rgba> pixels = readPixels(left, bottom, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixels[static_cast<size_t>(y) * width + x];
            if (isPlace(p, left + x - origin.x, bottom + y - origin.y))
                ++placed;
            else if (!isClear(p))
                ++other;
        }
}

} // namespace

TEST(AreaPicture, CopiesLandPixelForPixelWhereTheyBelong) {
    const unsigned generation = application.glGeneration;
    ASSERT_TRUE(framebufferBlits(generation)) << "Mesa offers framebuffer blits";
    AreaPicture picture, copy;
    ASSERT_TRUE(picture.create(pictureSize, generation));
    ASSERT_TRUE(copy.create(pictureSize, generation));
    paintPlaces(picture);
    const Point2i origin(37, 21);
    int placed = 0, other = 0;

    // The whole picture.
    resetGlState();
    ASSERT_TRUE(picture.copyToWindow(origin));
    countPlaces(0, 0, 300, 200, origin, placed, other);
    EXPECT_EQ(placed, pictureSize.x * pictureSize.y);
    EXPECT_EQ(other, 0);

    // Two rectangles, one of them reaching past the picture's edge: only what lies in
    // the picture is copied, at its own place.
    resetGlState();
    ASSERT_TRUE(picture.copyPartsToWindow(origin, {Vector4(10.5f, 5, 20, 30), Vector4(190, 100, 40, 40)}));
    countPlaces(0, 0, 300, 200, origin, placed, other);
    EXPECT_EQ(placed, 21 * 30 + 10 * 20);
    EXPECT_EQ(other, 0);

    // A rectangle copied into another picture, then that picture drawn 1:1 as quads in
    // the unit projection over a viewport of its size.
    copy.bindForDrawing();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    copy.bindWindow();
    ASSERT_TRUE(copy.copyFrom(picture, 50, 40, 120, 100));
    resetGlState();
    glViewport(origin.x, origin.y, pictureSize.x, pictureSize.y);
    glMatrixMode(GL_PROJECTION);
    gluOrtho2D(0, 1, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    copy.draw({0.0f, 0.0f, 200.0f, 120.0f}, false);
    glDisable(GL_TEXTURE_2D);
    countPlaces(origin.x + 50, origin.y + 40, 70, 60, origin, placed, other);
    EXPECT_EQ(placed, 70 * 60);
    countPlaces(0, 0, 300, 200, origin, placed, other);
    EXPECT_EQ(placed, 70 * 60);
    EXPECT_EQ(other, 0);

    picture.release(generation);
    copy.release(generation);
    EXPECT_EQ(picture.texture, 0u);
}

TEST(AreaPicture, NamesOfAnEarlierGenerationAreForgottenNotDeleted) {
    const unsigned generation = application.glGeneration;
    AreaPicture picture;
    ASSERT_TRUE(picture.create(pictureSize, generation));
    const GLuint first = picture.texture;
    // Made again in a new generation (as after a lost context): the old names stay.
    ASSERT_TRUE(picture.create(Point2i(64, 32), generation + 1));
    EXPECT_TRUE(glIsTexture(first)) << "a name of the earlier generation was deleted";
    EXPECT_NE(picture.texture, first);
    const GLuint second = picture.texture;
    // Released while an even newer generation is current: forgotten as well.
    picture.release(generation + 2);
    EXPECT_TRUE(glIsTexture(second));
    EXPECT_EQ(picture.texture, 0u);
    // In its own generation a release deletes.
    ASSERT_TRUE(picture.create(pictureSize, generation));
    const GLuint third = picture.texture;
    picture.release(generation);
    EXPECT_FALSE(glIsTexture(third));
    // This test's context survived: tidy up what was forgotten.
    glDeleteTextures(1, &first);
    glDeleteTextures(1, &second);
}
