#include "app/Scroller.h"

#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/TestImages.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// A glyph strip whose "A" cell is fully lit and every other cell blank.
std::string solidAFont(const TempDir& dir) {
    TestImage image(856, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 856; ++x)
            image.at(x, y) = x / 8 == 'A' - 32 ? ImagePixel{255, 255, 255, 255} : ImagePixel{0, 0, 0, 0};
    writeTga(dir.file("font.tga"), image);
    return dir.file("font.tga");
}

// Where the centre of a dot lands in the window when drawn into `rect`.
Vector2 dotOnScreen(const Scroller& s, int column, int row, const Vector4& rect) {
    const DotImage& d = s.shown[row * Scroller::columns + column];
    Vector3 centre;
    for (const Vector3& corner : d.corners)
        centre += corner * 0.25f;
    Frustum frustum;
    frustum.set(-1.6f, 1.6f, 0.9f, -0.9f, 0.5f, 50.0f);
    const Vector4 clip = frustum.projection * Vector4(centre.x, centre.y, centre.z, 1.0f);
    return Vector2(rect.x + (clip.x / clip.w + 1) * 0.5f * rect.z, rect.y + (clip.y / clip.w + 1) * 0.5f * rect.w);
}

Rgba sample(const Vector2& at) { return readPixel(static_cast<int>(at.x), static_cast<int>(at.y)); }

} // namespace

TEST(Scroller, DrawsLitAndDarkDotsInOneBatch) {
    TempDir dir;
    logOpen(dir.file("log.html"), "t", "", "t");
    Scroller s(dir.file("no-sprite.tga").c_str()); // missing: the white 2 x 2 sprite
    logClose();
    EXPECT_NE(readFile(dir.file("log.html")).find("Error reading texture: "), std::string::npos);
    ASSERT_NE(s.sprite.glName, 0u);
    ASSERT_TRUE(s.loadBitmapFont(solidAFont(dir)));
    s.setText(std::string(80, 'A'), false, false);
    for (int i = 0; i < 24; ++i)
        s.update(400); // 240 columns: the screen is full of A
    ASSERT_EQ(s.lit[84][4], 1);

    const Vector4 window(0, 0, static_cast<float>(application.width), static_cast<float>(application.height));
    resetGlState();
    s.draw(window);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    for (int column : {30, 84, 140}) {
        for (int row : {1, 4, 6}) {
            const Rgba lit = sample(dotOnScreen(s, column, row, window));
            EXPECT_NEAR(lit.r, 242, 3) << column << "," << row;
            EXPECT_NEAR(lit.g, 25, 3);
            EXPECT_NEAR(lit.b, 0, 3);
        }
        const Rgba top = sample(dotOnScreen(s, column, 8, window)); // the top row never lights
        EXPECT_NEAR(top.r, 89, 3) << column;
        EXPECT_NEAR(top.g, 13, 3);
    }
    // The state the frame expects back: model-view current, projection restored, depth writes on.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(projection[0], 1.0f);
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);

    // Blank text: every dot dark.
    s.setText("", true, false);
    s.update(40);
    resetGlState();
    s.draw(window);
    EXPECT_NEAR(sample(dotOnScreen(s, 84, 4, window)).r, 89, 3);
}

TEST(Scroller, DrawsIntoItsRectangleOnly) {
    TempDir dir;
    Scroller s(dir.file("no-sprite.tga").c_str());
    s.setText("HELLO", false, false);
    s.update(16);
    const Vector4 rect(100, 50, 640, 360);
    resetGlState();
    s.draw(rect);
    glViewport(0, 0, application.width, application.height);
    const Rgba inside = sample(dotOnScreen(s, 84, 4, rect));
    EXPECT_GT(inside.r, 60);
    int outside = 0;
    for (const Rgba& p : readPixels(0, 420, application.width, application.height - 420))
        outside += p.r != 0;
    for (const Rgba& p : readPixels(0, 0, 100, application.height))
        outside += p.r != 0;
    EXPECT_EQ(outside, 0);
}

TEST(Scroller, ReuploadRebuildsTheSprite) {
    TempDir dir;
    TestImage sprite(4, 4);
    for (auto& p : sprite.pixels)
        p = ImagePixel{255, 255, 255, 255};
    writeTga(dir.file("sprite.tga"), sprite);
    Scroller s(dir.file("sprite.tga").c_str());
    ASSERT_NE(s.sprite.surface, nullptr);
    EXPECT_FALSE(s.sprite.ownsGlName);
    EXPECT_FALSE(s.sprite.mipmapped);
    glDeleteTextures(1, &s.sprite.glName); // as a lost GL context leaves it
    s.reupload();
    ASSERT_NE(s.sprite.glName, 0u);
    s.sprite.bind();
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 4);
}

namespace {

// A soft round glow in the middle of a size x size sprite, transparent black around it
// (offset moves it; radius in texels).
std::string glowSprite(const TempDir& dir, const char* name, int size, float radius, int offsetX = 0) {
    TestImage image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - size / 2.0f - offsetX, dy = y + 0.5f - size / 2.0f;
            const float v = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / radius);
            const auto c = static_cast<uint8_t>(255.0f * v);
            image.at(x, y) = ImagePixel{c, c, c, c};
        }
    writeTga(dir.file(name), image);
    return dir.file(name);
}

// Every dot as a whole quad with the whole sprite, one by one in the draw order: the
// plain way of drawing the matrix, to hold the batch against.
void drawDotByDot(const Scroller& s, const Vector4& rect) {
    glViewport(static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.z),
               static_cast<int>(rect.w));
    glMatrixMode(GL_PROJECTION);
    Frustum frustum;
    frustum.set(-1.6f, 1.6f, 0.9f, -0.9f, 0.5f, 50.0f);
    Matrix4 projection = frustum.projection;
    projection.transpose();
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    s.sprite.bind();
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    const float st[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (const DrawEntry& entry : s.drawList) {
        const DotImage& d = s.shown[entry.row * Scroller::columns + entry.column];
        glBegin(GL_QUADS);
        glColor3f(d.colour.x, d.colour.y, d.colour.z);
        for (int n = 0; n < 4; ++n) {
            glTexCoord2f(st[n][0], st[n][1]);
            glVertex3f(d.corners[n].x, d.corners[n].y, d.corners[n].z);
        }
        glEnd();
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

// The largest difference of any channel between two pictures, and how many pixels differ.
std::pair<int, int> difference(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    int largest = 0, count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::max({std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        largest = std::max(largest, d);
        count += d != 0;
    }
    return {largest, count};
}

} // namespace

// The batch leaves out the dots beyond the view and cuts every quad down to the part of
// the sprite with ink: the picture must be the one the whole quads make.
TEST(Scroller, CutDownBatchDrawsWhatWholeQuadsDraw) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string sprite;
        bool cut; // the sprite leaves room to cut
    };
    const Case cases[] = {
        {"glow", glowSprite(dir, "glow.tga", 32, 13.0f), true},
        {"glow off centre", glowSprite(dir, "side.tga", 32, 8.0f, 6), true},
        {"glow to the edges", glowSprite(dir, "wide.tga", 16, 9.0f), false},
        {"missing sprite", dir.file("missing.tga"), false},
    };
    const Vector4 rect(40, 200, 1200, 160);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scroller s(c.sprite.c_str());
        EXPECT_EQ(s.ink.x > 0.0f && s.ink.z < 1.0f && s.ink.y > 0.0f && s.ink.w < 1.0f, c.cut);
        s.setText("THE QUICK BROWN FOX", false, false);
        for (int i = 0; i < 40; ++i)
            s.update(37.0);

        resetGlState();
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        s.draw(rect);
        glViewport(0, 0, application.width, application.height);
        const std::vector<Rgba> batch = readPixels(0, 0, application.width, application.height);

        resetGlState();
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        drawDotByDot(s, rect);
        glViewport(0, 0, application.width, application.height);
        const std::vector<Rgba> reference = readPixels(0, 0, application.width, application.height);
        glClearColor(0, 0, 0, 1);

        int lit = 0;
        for (const Rgba& p : reference)
            lit += p.r > 60;
        EXPECT_GT(lit, 10000); // the dots are there to compare
        const std::pair<int, int> diff = difference(batch, reference);
        EXPECT_LE(diff.first, 1); // at most the last bit of a rounding, on a few edge pixels
        EXPECT_LT(diff.second, 200);
    }
}
