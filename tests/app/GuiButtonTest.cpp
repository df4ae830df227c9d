// Hit tests and states of a button, without a GL context: the hit image is decoded
// from PNGs written here, the faces stay empty.
#include "app/GuiButton.h"
#include "app/GuiButtonImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace testing_support;

namespace {

// A 4 x 3 picture, top row first: '#' opaque, '.' transparent, '+' barely visible.
//   # . # +
//   # # . .
//   . # # #
TestImage shapeImage() {
    const char* rows[] = {"#.#+", "##..", ".###"};
    TestImage image(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const char c = rows[y][x];
            image.at(x, y) = {200, 10, 10, static_cast<uint8_t>(c == '#' ? 255 : c == '+' ? 1 : 0)};
        }
    return image;
}

} // namespace

TEST(GuiButton, HitTestFollowsTheNormalImagesAlphaWithRowsFromTheTop) {
    TempDir dir;
    writePng(dir.file("shape.png"), shapeImage());
    GuiButton button;
    button.rect = Vector4(100, 200, 4, 3);
    ASSERT_TRUE(button.hitImage.load(dir.file("shape.png")));

    struct Case {
        int x, y;
        bool hit;
    } cases[] = {
        // Design y 203 is the image's top row, 201 its bottom row.
        {100, 203, true}, {101, 203, false}, {102, 203, true}, {103, 203, true}, // alpha 1 counts
        {100, 202, true}, {101, 202, true}, {102, 202, false}, {103, 202, false},
        {100, 201, false}, {101, 201, true}, {103, 201, true},
        // The bottom edge maps to row 3 and the right edge to column 4: one past the image.
        {101, 200, false}, {104, 201, false}, {104, 200, false},
        // Outside the rectangle altogether.
        {99, 202, false}, {100, 204, false}, {100, 199, false}, {-50, -50, false},
        {std::numeric_limits<int>::max(), 202, false}, {100, std::numeric_limits<int>::min(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(button.hitTest(c.x, c.y), c.hit) << "at " << c.x << ", " << c.y;
}

TEST(GuiButton, ContainsIncludesAllFourEdges) {
    GuiButton button;
    button.rect = Vector4(10, 20, 30, 40);
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {10, 20, true}, {40, 60, true}, {25, 40, true}, {9.99f, 30, false},
        {40.01f, 30, false}, {20, 19.99f, false}, {20, 60.01f, false},
        {std::nanf(""), 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(button.contains(c.x, c.y), c.inside) << "at " << c.x << ", " << c.y;
}

TEST(GuiButton, WithoutADecodedImageNothingHits) {
    TempDir dir;
    writeFile(dir.file("broken.png"), "not an image at all");
    GuiButton button;
    button.rect = Vector4(0, 0, 16, 16);
    EXPECT_FALSE(button.hitImage.load(dir.file("broken.png")));
    for (int x = 0; x <= 16; x += 4)
        for (int y = 0; y <= 16; y += 4)
            EXPECT_FALSE(button.hitTest(x, y));
}

TEST(GuiButton, OnlyNormalAndActiveBecomeTheRestState) {
    struct Case {
        ButtonState set;
        ButtonState restAfter;
    } cases[] = {
        {ButtonState::Hover, ButtonState::Active},   {ButtonState::Pressed, ButtonState::Active},
        {ButtonState::Hidden, ButtonState::Active},  {ButtonState::Normal, ButtonState::Normal},
        {ButtonState::Active, ButtonState::Active},
    };
    for (const Case& c : cases) {
        GuiButton button;
        button.setState(ButtonState::Active);
        button.setState(c.set);
        EXPECT_EQ(button.state, c.set);
        EXPECT_EQ(button.restState, c.restAfter) << static_cast<int>(c.set);
        button.restoreState();
        EXPECT_EQ(button.state, c.restAfter);
    }
}
