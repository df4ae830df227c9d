/*
 * Checks Texture against the GL state it creates. Images are padded up to power-of-two sizes,
 * texCoords mark the image region, filters and wrap modes follow the options, and a missing or
 * broken file gives a 2 x 2 white texture with one log entry. Further tests cover reupload after
 * the GL context is replaced, per-surface alpha left untouched, release deleting only owned names,
 * upload into the same name, and a CPU mipmap chain compared level by level with
 * gluBuild2DMipmaps. The helpers read level 0 back from GL and draw the texture's region to sample
 * its colour.
 */
#include "render/Texture.h"

#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "render/TestImages.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

struct Texel {
    uint8_t r, g, b, a;
};

std::vector<Texel> textureLevel0(const Texture& texture) {
    texture.bind();
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<Texel> texels(static_cast<size_t>(w) * h);
    // Pack alignment 1 keeps the rows tightly packed, matching the w * h texels allocated.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Texel's four bytes match the RGBA unsigned-byte layout, so glGetTexImage fills the vector
    // directly.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

GLint textureParameter(const Texture& texture, GLenum which) {
    texture.bind();
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, which, &value);
    return value;
}

GLint levelSize(const Texture& texture, GLenum which) {
    texture.bind();
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, which, &value);
    return value;
}

// Every texel of the image region equals the image, the rest is transparent black.
void expectPaddedCopy(const Texture& texture, const TestImage& image) {
    const std::vector<Texel> texels = textureLevel0(texture);
    const int paddedWidth = static_cast<int>(texture.paddedSize.x);
    ASSERT_EQ(texels.size(), static_cast<size_t>(texture.paddedSize.x * texture.paddedSize.y));
    int wrong = 0;
    for (size_t i = 0; i < texels.size(); ++i) {
        // Level 0 rows run from the image's first row, so texel (x, y) is compared with pixel (x,
        // y) of the top-down test image.
        const int x = static_cast<int>(i) % paddedWidth, y = static_cast<int>(i) / paddedWidth;
        ImagePixel want{0, 0, 0, 0};
        if (x < image.width && y < image.height)
            want = image.pixels[static_cast<size_t>(y) * image.width + x];
        const Texel& got = texels[i];
        if (got.r != want.r || got.g != want.g || got.b != want.b || got.a != want.a)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Draws the texture's image region on a 64 x 64 window square at (100, 100) and returns
// the colour at its centre.
Rgba drawAndSample(const Texture& texture) {
    resetGlState();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, application.width, 0, application.height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    texture.bind();
    glBegin(GL_QUADS);
    // The image's first row sits at v = 0, so the bottom vertices take vMax and the top ones vMin,
    // which draws the picture upright in the lower-left-origin window.
    glTexCoord2f(texture.texCoords.uMin, texture.texCoords.vMax);
    glVertex2f(100, 100);
    glTexCoord2f(texture.texCoords.uMax, texture.texCoords.vMax);
    glVertex2f(164, 100);
    glTexCoord2f(texture.texCoords.uMax, texture.texCoords.vMin);
    glVertex2f(164, 164);
    glTexCoord2f(texture.texCoords.uMin, texture.texCoords.vMin);
    glVertex2f(100, 164);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    // (132, 132) is the centre of the square from 100 to 164.
    return readPixel(132, 132);
}

TestImage solidImage(int w, int h, ImagePixel colour) {
    TestImage image(w, h);
    for (auto& p : image.pixels)
        p = colour;
    return image;
}

} // namespace

TEST(Texture, PaddingToPowersOfTwo) {
    struct Case {
        int width, height;
        int paddedWidth, paddedHeight;
        float uMax, vMax;
    } cases[] = {
        {300, 200, 512, 256, 0.5859375f, 0.78125f},
        {256, 256, 256, 256, 1.0f, 1.0f},
        {1, 1, 1, 1, 1.0f, 1.0f},
        {3, 129, 4, 256, 0.75f, 0.50390625f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const TestImage image = patternImage(c.width, c.height);
        writeTga(dir.file("image.tga"), image);
        for (bool mipmap : {false, true}) {
            // Every size runs with both mipmap settings; only the minifying filter should differ
            // between them.
            Texture* texture = new Texture(dir.file("image.tga"), mipmap, true);
            EXPECT_NE(texture->glName, 0u);
            EXPECT_NE(texture->surface, nullptr);
            // Each side pads to the next power of two. 300 x 200 becomes 512 x 256, so uMax = 300
            // / 512 = 0.5859375 and vMax = 200 / 256 = 0.78125. 129 rises to 256, giving 129 / 256
            // = 0.50390625.
            EXPECT_EQ(texture->paddedSize.x, c.paddedWidth);
            EXPECT_EQ(texture->paddedSize.y, c.paddedHeight);
            EXPECT_EQ(texture->texCoords.uMin, 0.0f);
            EXPECT_EQ(texture->texCoords.vMin, 0.0f);
            EXPECT_EQ(texture->texCoords.uMax, c.uMax);
            EXPECT_EQ(texture->texCoords.vMax, c.vMax);
            EXPECT_EQ(levelSize(*texture, GL_TEXTURE_WIDTH), c.paddedWidth);
            EXPECT_EQ(levelSize(*texture, GL_TEXTURE_HEIGHT), c.paddedHeight);
            EXPECT_EQ(textureParameter(*texture, GL_TEXTURE_MIN_FILTER),
                      mipmap ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
            EXPECT_EQ(textureParameter(*texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
            expectPaddedCopy(*texture, image);
            texture->release();
            delete texture;
        }
    }
    // The whole run must leave no GL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Texture, CreateEmptyIsOpaqueWhiteNearestAndClamped) {
    Texture texture;
    ASSERT_TRUE(texture.createEmpty(20, 10));
    // 20 x 10 pads to 32 x 16, and both 20 / 32 and 10 / 16 give 0.625.
    EXPECT_EQ(texture.paddedSize.x, 32.0f);
    EXPECT_EQ(texture.paddedSize.y, 16.0f);
    EXPECT_EQ(texture.texCoords.uMax, 0.625f);
    EXPECT_EQ(texture.texCoords.vMax, 0.625f);
    EXPECT_EQ(texture.surface, nullptr);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_CLAMP);
    EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_T), GL_CLAMP);
    const std::vector<Texel> texels = textureLevel0(texture);
    ASSERT_EQ(texels.size(), 32u * 16u);
    for (const Texel& t : texels)
        ASSERT_TRUE(t.r == 255 && t.g == 255 && t.b == 255 && t.a == 255);
    const GLuint name = texture.glName;
    texture.reupload(); // keeps no image: nothing changes
    EXPECT_EQ(texture.glName, name);
    glDeleteTextures(1, &name);
}

TEST(Texture, MissingFileGivesOneErrorAndWhiteTexture) {
    TempDir dir;
    logOpen(dir.file("log.html"), "t", "", "t");
    // The name claims PNG but the contents are not valid, which checks that a decode failure is
    // handled the same way as a missing file.
    writeFile(dir.file("broken.png"), "\x89PNG but not really");
    for (const std::string name : {"missing.png", "broken.png"}) {
        SCOPED_TRACE(name);
        const int before = logEntryCount();
        Texture* texture = new Texture(dir.file(name), true, true);
        // Each failure adds exactly one log entry.
        EXPECT_EQ(logEntryCount(), before + 1);
        EXPECT_EQ(texture->surface, nullptr);
        // The fallback is 2 x 2 and fully used, so texCoords reach 1 on both axes.
        EXPECT_EQ(texture->paddedSize.x, 2.0f);
        EXPECT_EQ(texture->paddedSize.y, 2.0f);
        EXPECT_EQ(texture->texCoords.uMax, 1.0f);
        EXPECT_EQ(texture->texCoords.vMax, 1.0f);
        const GLuint name0 = texture->glName;
        EXPECT_NE(name0, 0u);
        // With no surface kept, reupload has nothing to send, and the name stays.
        texture->reupload();
        EXPECT_EQ(texture->glName, name0);
        const Rgba centre = drawAndSample(*texture);
        EXPECT_EQ(centre.r, 255);
        EXPECT_EQ(centre.g, 255);
        EXPECT_EQ(centre.b, 255);
        texture->release();
        delete texture;
    }
    logClose();
    // The error text names the missing file by its full path.
    EXPECT_NE(readFile(dir.file("log.html")).find("Error reading texture: " + dir.file("missing.png")),
              std::string::npos);
}

TEST(Texture, PerSurfaceAlphaIsKeptAndNotBlendedIntoTheCopy) {
    TempDir dir;
    const TestImage image = patternImage(40, 24);
    writeTga(dir.file("a.tga"), image);
    Texture texture;
    ASSERT_TRUE(texture.load(dir.file("a.tga"), false));
    // SDL 1.2 ignores the per-surface alpha of an image with an alpha channel; classic SDL
    // keeps the value asked for, sdl12-compat records 255. The upload leaves it as it was.
    SDL_SetAlpha(texture.surface, SDL_SRCALPHA, 77);
    // The flags and alpha are recorded so the checks after reupload can show the upload left them
    // as they were set.
    const Uint32 flagsBefore = texture.surface->flags & (SDL_SRCALPHA | SDL_RLEACCELOK);
    const Uint8 alphaBefore = texture.surface->format->alpha;
    texture.reupload();
    EXPECT_EQ(texture.surface->flags & (SDL_SRCALPHA | SDL_RLEACCELOK), flagsBefore);
    EXPECT_TRUE(texture.surface->flags & SDL_SRCALPHA);
    EXPECT_EQ(texture.surface->format->alpha, alphaBefore);
    // The copy holds the image's own alpha values, not values scaled by 77.
    expectPaddedCopy(texture, image);

    // An image without an alpha channel but with a per-surface alpha of 128: the colours
    // arrive at full strength and opaque.
    TestImage opaque = patternImage(8, 8);
    for (auto& p : opaque.pixels)
        p.a = 255;
    writeTga(dir.file("rgb.tga"), opaque, false);
    Texture rgb;
    ASSERT_TRUE(rgb.load(dir.file("rgb.tga"), false));
    // Amask 0 confirms the 24-bit file decoded without an alpha channel.
    ASSERT_EQ(rgb.surface->format->Amask, 0u);
    SDL_SetAlpha(rgb.surface, SDL_SRCALPHA, 128);
    rgb.reupload();
    EXPECT_TRUE(rgb.surface->flags & SDL_SRCALPHA);
    EXPECT_EQ(rgb.surface->format->alpha, 128);
    // expectPaddedCopy wants alpha 255 across the image region, so the per-surface 128 did not
    // reach the copy.
    expectPaddedCopy(rgb, opaque);

    // release deletes only owned names, so ownsGlName is set on both textures to have release
    // delete them.
    texture.ownsGlName = rgb.ownsGlName = true;
    texture.release();
    rgb.release();
}

TEST(Texture, ReuploadAfterNewVideoModeDrawsAgain) {
    TempDir dir;
    writeTga(dir.file("green.tga"), solidImage(30, 20, ImagePixel{10, 200, 30, 255}));
    Texture* texture = new Texture(dir.file("green.tga"), true, true);
    const Rgba before = drawAndSample(*texture);
    EXPECT_EQ(before.g, 200);

    // A new window with a new GL context, as after a change of window mode: every GL
    // texture of the old context is gone.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    // SDL 1.2 reads GL attributes when the video mode is set, so they are given before
    // SDL_SetVideoMode.
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    application.screen = SDL_SetVideoMode(application.width, application.height, 32, SDL_OPENGL | SDL_RESIZABLE);
    ASSERT_NE(application.screen, nullptr);
    // The new context starts from default state, so the application's GL setup is applied again.
    application.initGL();
    EXPECT_FALSE(glIsTexture(texture->glName)) << "the old context and its textures are gone";
    // reupload sends the kept surface again, after which the same colours are sampled.
    texture->reupload();
    EXPECT_NE(texture->surface, nullptr);
    const Rgba after = drawAndSample(*texture);
    EXPECT_EQ(after.r, 10);
    EXPECT_EQ(after.g, 200);
    EXPECT_EQ(after.b, 30);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    texture->release();
    delete texture;
}

TEST(Texture, ReleaseDeletesOnlyOwnedNames) {
    TempDir dir;
    writeTga(dir.file("i.tga"), patternImage(4, 4));
    Texture shared; // made like the sprite textures: name not owned
    // A texture made with load keeps its name through release.
    ASSERT_TRUE(shared.load(dir.file("i.tga"), true));
    const GLuint sharedName = shared.glName;
    shared.release();
    EXPECT_EQ(shared.surface, nullptr);
    EXPECT_TRUE(glIsTexture(sharedName));
    // The test deletes the shared name itself.
    glDeleteTextures(1, &sharedName);

    Texture* owned = new Texture(dir.file("i.tga"), true, true);
    const GLuint ownedName = owned->glName;
    owned->release();
    EXPECT_EQ(owned->surface, nullptr);
    EXPECT_FALSE(glIsTexture(ownedName));
    delete owned;
}

TEST(Texture, UploadInPlaceReplacesTheContentsOfTheSameName) {
    TempDir dir;
    const TestImage first = solidImage(6, 5, ImagePixel{1, 2, 3, 4});
    const TestImage second = patternImage(6, 5);
    writeTga(dir.file("first.tga"), first);
    writeTga(dir.file("second.tga"), second);
    for (bool mipmap : {false, true}) {
        Texture texture;
        texture.ownsGlName = true;
        ASSERT_TRUE(texture.load(dir.file("first.tga"), mipmap));
        const GLuint name = texture.glName;
        PixelImage replacement;
        ASSERT_TRUE(replacement.load(dir.file("second.tga")));
        TexCoords coords;
        // coords receives the new region: for the 6 x 5 image padded to 8 x 8, 6 / 8 = 0.75 and 5
        // / 8 = 0.625.
        ASSERT_TRUE(texture.upload(replacement.surface, coords, true));
        EXPECT_EQ(texture.glName, name);
        EXPECT_EQ(coords.uMax, 0.75f);
        EXPECT_EQ(coords.vMax, 0.625f);
        // The wrap parameter set by the first load survives the replacement.
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT) << "parameters stay";
        expectPaddedCopy(texture, second);
        texture.release();
    }
}

// The chain built on the CPU is the one GLU builds: same texels at every level, for
// square, wide and tall pictures (the last levels of those halve one side only).
TEST(Texture, MipmapChainMatchesGluTexelForTexel) {
    const struct {
        int width, height;
    } sizes[] = {{300, 200}, {64, 64}, {256, 16}, {8, 128}};
    for (const auto& size : sizes) {
        TempDir dir;
        const TestImage image = patternImage(size.width, size.height);
        writeTga(dir.file("chain.tga"), image);
        Texture texture(dir.file("chain.tga"), true, true);
        ASSERT_NE(texture.surface, nullptr);

        PreparedPicture padded;
        // prepareLevels gives the padded level 0, and GLU builds its own chain from that level.
        ASSERT_TRUE(prepareLevels(texture.surface, false, padded));
        GLuint glu = 0;
        glGenTextures(1, &glu);
        glBindTexture(GL_TEXTURE_2D, glu);
        // Alignment 4 suits RGBA rows, which are always a multiple of 4 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, padded.paddedWidth, padded.paddedHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                          padded.levels.front().data());

        // Level sizes halve with each side floored at 1, so 256 x 16 ends with 16 x 1, then 8 x 1
        // and on down to 1 x 1, where the loop stops.
        int w = padded.paddedWidth, h = padded.paddedHeight, differing = 0, levels = 0;
        for (int level = 0;; ++level) {
            std::vector<uint8_t> ours(static_cast<size_t>(w) * h * 4), theirs(ours.size());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            texture.bind();
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, ours.data());
            glBindTexture(GL_TEXTURE_2D, glu);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, theirs.data());
            for (size_t i = 0; i < ours.size(); ++i)
                differing += ours[i] != theirs[i] ? 1 : 0;
            ++levels;
            if (w == 1 && h == 1)
                break;
            w = std::max(w / 2, 1);
            h = std::max(h / 2, 1);
        }
        EXPECT_EQ(differing, 0) << size.width << " x " << size.height << " over " << levels << " levels";
        glDeleteTextures(1, &glu);
        texture.release();
    }
}
