// The largest 16:9 area of a window, centred: bars above and below a window that is too
// tall, left and right of one that is too wide.
#include "app/Lifecycle.h"

#include <gtest/gtest.h>

TEST(DrawingArea, FitsTheLargestCentredSixteenByNine) {
    struct Case {
        int width, height;
        Point2i area, origin;
    };
    const Case cases[] = {
        {1280, 720, {1280, 720}, {0, 0}},     // exactly 16:9
        {1920, 1080, {1920, 1080}, {0, 0}},
        {1000, 1000, {1000, 562}, {0, 219}},  // too tall: letterboxed
        {1001, 1000, {1001, 563}, {0, 218}},  // an odd bar height: the lower bar is the thinner
        {1920, 600, {1066, 600}, {427, 0}},   // too wide: pillarboxed
        {1900, 100, {177, 100}, {861, 0}},
        {1, 1, {1, 1}, {0, 0}},               // tiny: never a zero width
        {16, 5000, {16, 9}, {0, 2495}},
    };
    for (const Case& c : cases) {
        const Point2i area = fitDrawingArea(c.width, c.height);
        const Point2i origin = drawingAreaOrigin(area, c.width, c.height);
        EXPECT_EQ(area.x, c.area.x) << c.width << " x " << c.height;
        EXPECT_EQ(area.y, c.area.y) << c.width << " x " << c.height;
        EXPECT_EQ(origin.x, c.origin.x) << c.width << " x " << c.height;
        EXPECT_EQ(origin.y, c.origin.y) << c.width << " x " << c.height;
        EXPECT_LE(area.x, c.width);
        EXPECT_LE(area.y, c.height);
    }
}
