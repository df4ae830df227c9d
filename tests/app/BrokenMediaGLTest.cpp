// Broken pictures and fonts through the loaders that need a window: a Texture either
// holds the decoded picture or is logged and becomes the 2 x 2 white stand-in, and a
// TextFont either opens or has no font; both go on drawing without a crash.

#include "BrokenMediaFiles.h"
#include "PlayerTestFiles.h"
#include "render/Texture.h"
#include "render/TextFont.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

using broken_media::BrokenFile;
using broken_media::Damage;
using player_test::WorkFolder;
using namespace testing_support;

namespace {

// Draws the texture on a quad over the window's lower-left 32 x 32 pixels and returns
// the middle pixel.
Rgba drawnTexel(const Texture& texture) {
    resetGlState();
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, 1280, 0, 720, -1, 1);
    glEnable(GL_TEXTURE_2D);
    texture.bind();
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, texture.texCoords.vMax); glVertex2f(0, 0);
    glTexCoord2f(texture.texCoords.uMax, texture.texCoords.vMax); glVertex2f(32, 0);
    glTexCoord2f(texture.texCoords.uMax, 0); glVertex2f(32, 32);
    glTexCoord2f(0, 0); glVertex2f(0, 32);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    return readPixel(16, 16);
}

} // namespace

TEST(BrokenMedia, PicturesDecodeOrBecomeTheWhiteStandIn) {
    TempDir scratch;
    struct Kind {
        const char* suffix;
        const char* convert; // how ImageMagick makes the healthy 40 x 20 picture
    };
    const Kind kinds[] = {{"png", "PNG32:"}, {"tga", ""}};
    for (const Kind& kind : kinds) {
        const std::string made = scratch.file(std::string("good.") + kind.suffix);
        ASSERT_EQ(runCommand(std::string("convert -size 40x20 xc:'#2040c0' ") +
                             (std::string(kind.suffix) == "tga" ? "-type TrueColorAlpha -orient TopLeft " : "") +
                             kind.convert + made),
                  0);
        const std::string good = readFile(made);
        for (const BrokenFile& file : broken_media::brokenVersions(good, "About\nnames\n")) {
            SCOPED_TRACE(std::string(kind.suffix) + ": " + file.name);
            WorkFolder folder;
            const std::string name = std::string("data/picture.") + kind.suffix;
            makeDirs(folder.dir.file("data"));
            broken_media::place(folder.dir.file(name), file);
            Texture* texture = new Texture(name, true, true);
            const std::vector<std::string> errors = folder.errors();
            const bool decoded = texture->surface != nullptr;
            if (decoded) {
                EXPECT_TRUE(file.mayStillWork || file.name == "zeroed header") << "decoded";
                EXPECT_TRUE(errors.empty());
                EXPECT_NE(texture->glName, 0u);
            } else {
                EXPECT_EQ(errors, std::vector<std::string>{"Error reading texture: " + name});
                EXPECT_EQ(texture->paddedSize.x, 2.0f);
                EXPECT_EQ(texture->texCoords.uMax, 1.0f);
                const Rgba texel = drawnTexel(*texture);
                EXPECT_EQ(texel.r, 255);
                EXPECT_EQ(texel.g, 255);
                EXPECT_EQ(texel.b, 255);
                texture->reupload(); // nothing kept: it stays the stand-in
                EXPECT_EQ(texture->paddedSize.x, 2.0f);
            }
            texture->release();
            delete texture;

            PixelImage image; // the glyph strip's and the buttons' loader agrees
            EXPECT_EQ(image.load(name), decoded);
        }
    }
}

TEST(BrokenMedia, BrokenFontsLeaveTheTextUndrawnWithoutACrash) {
    const std::string good = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(good.empty());
    for (const BrokenFile& file : broken_media::brokenVersions(good, "\x89PNG\r\n\x1a\n")) {
        SCOPED_TRACE(file.name);
        WorkFolder folder;
        makeDirs(folder.dir.file("data"));
        broken_media::place(folder.dir.file("data/HEMIHEAD.ttf"), file);
        TextFont font("data/HEMIHEAD.ttf");
        const int size = font.setFaceSize(50, true);
        if (file.damage != Damage::Bytes || file.bytes.size() < 16) {
            EXPECT_EQ(font.font, nullptr);
            EXPECT_EQ(size, -1);
        }
        resetGlState();
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, 1280, 0, 720, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(100, 100, 0);
        font.text = "The Velmora \xc3\x85ngstr\xc3\xb6m";
        font.render(1);
        const float width = font.width();
        EXPECT_GE(width, 0.0f);
        if (!font.font) {
            EXPECT_EQ(width, 0.0f);
        }
    }
}
