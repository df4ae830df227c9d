/*
 * Checks PixelImage, which wraps an SDL surface. getPixel reads one raw pixel value whose byte
 * count follows the surface format, and getColor splits such a value into four channels from 0 to
 * 1. While no surface is held, width, height and getPixel all give 0. The tests either fill
 * surfaces by hand or load a TGA written with TestImages.h, and free returns the image to that
 * empty state.
 */
#include "render/Texture.h"

#include "render/TestImages.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace testing_support;

TEST(PixelImage, GetPixelReadsOneToFourBytes) {
    struct Case {
        int bits;
        uint8_t bytes[4];
        uint32_t value;
    } cases[] = {
        {8, {0xAB}, 0xAB},
        {16, {0x34, 0x12}, 0x1234},
        {24, {0x56, 0x34, 0x12}, 0x123456}, // little-endian
        {32, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
    };
    for (const Case& c : cases) {
        PixelImage image;
        image.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 5, 3, c.bits, 0, 0, 0, 0);
        ASSERT_NE(image.surface, nullptr);
        const int bpp = image.surface->format->BytesPerPixel;
        ASSERT_EQ(bpp, c.bits / 8);
        std::memset(image.surface->pixels, 0, image.surface->pitch * 3);
        // Row 2 starts at 2 * pitch bytes, because a row may be padded beyond width * bpp; column
        // 3 then adds 3 * bpp, so in the 24-bit case the bytes land at 9 to 11 of that row.
        uint8_t* at = static_cast<uint8_t*>(image.surface->pixels) + 2 * image.surface->pitch + 3 * bpp;
        std::memcpy(at, c.bytes, bpp);
        EXPECT_EQ(image.getPixel(3, 2), c.value) << c.bits;
        // The cleared pixel at (2, 2) must still read 0, so getPixel takes its bytes only from its
        // own position.
        EXPECT_EQ(image.getPixel(2, 2), 0u) << c.bits;
        EXPECT_EQ(image.width(), 5);
        EXPECT_EQ(image.height(), 3);
    }
    // Five or more bytes per pixel read as 0.
    PixelImage odd;
    odd.surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, 32, 0, 0, 0, 0);
    std::memset(odd.surface->pixels, 0xFF, odd.surface->pitch * 2);
    odd.surface->format->BytesPerPixel = 5;
    EXPECT_EQ(odd.getPixel(0, 0), 0u);
    // Put back to 4 so that the surface has the format it was created with when the image goes out
    // of scope.
    odd.surface->format->BytesPerPixel = 4;
}

TEST(PixelImage, LoadsFilesAndSplitsColours) {
    TempDir dir;
    TestImage picture(3, 2);
    picture.at(2, 1) = ImagePixel{255, 0, 51, 102};
    writeTga(dir.file("p.tga"), picture);
    PixelImage image;
    EXPECT_EQ(image.width(), 0) << "safe without an image";
    EXPECT_EQ(image.height(), 0);
    EXPECT_EQ(image.getPixel(0, 0), 0u);
    EXPECT_FALSE(image.load(dir.file("missing.png")));
    EXPECT_EQ(image.surface, nullptr);
    ASSERT_TRUE(image.load(dir.file("p.tga")));
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 2);
    // 51 / 255 gives 0.2 and 102 / 255 gives 0.4, so the expected channels follow from the pixel
    // written at (2, 1).
    const Vector4 colour = image.getColor(image.getPixel(2, 1));
    EXPECT_FLOAT_EQ(colour.x, 1.0f);
    EXPECT_FLOAT_EQ(colour.y, 0.0f);
    EXPECT_FLOAT_EQ(colour.z, 0.2f);
    EXPECT_FLOAT_EQ(colour.w, 0.4f);
    image.free();
    EXPECT_EQ(image.surface, nullptr);
    EXPECT_EQ(image.width(), 0);
}
