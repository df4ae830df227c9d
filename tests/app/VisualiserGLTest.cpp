// The box field as the visualiser draws it, read back: boxes inside their rectangle,
// their colour and height from the bars and the wave, the idle wave, the turn of the
// field with time, and the GL state it leaves.
#include "app/Visualiser.h"
#include "audio/SpectrumData.h"
#include "engine/Application.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace testing_support;

namespace {

const Vector4 rect(100, 50, 900, 600);

struct Field {
    SpectrumData data;
    Visualiser visualiser{&data};

    // Every bar at one level, every wave sample at one value.
    Field(bool playing, float level, float wave) {
        data.valid = playing;
        std::fill(visualiser.bars, visualiser.bars + Visualiser::bandCount, level);
        std::fill(data.waveLeft, data.waveLeft + SpectrumData::waveSize, wave);
        std::fill(data.waveRight, data.waveRight + SpectrumData::waveSize, wave);
    }

    // The whole window after drawing the field at the given time over black.
    std::vector<Rgba> draw(double elapsedMs) {
        resetGlState();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        application.timer.elapsed = elapsedMs;
        visualiser.draw(rect);
        glDisable(GL_DEPTH_TEST);
        return readPixels(0, 0, application.width, application.height);
    }
};

bool inside(size_t i) {
    const int x = static_cast<int>(i % application.width), y = static_cast<int>(i / application.width);
    return x >= rect.x && x < rect.x + rect.z && y >= rect.y && y < rect.y + rect.w;
}

struct Reading {
    int lit = 0;          // pixels inside the rectangle with any red
    int outside = 0;      // pixels outside it that are not black
    int brightest = 0;    // the highest red
    int atBrightest = 0;  // pixels within one step of it
};

Reading read(const std::vector<Rgba>& pixels) {
    Reading r;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const Rgba& p = pixels[i];
        if (!inside(i)) {
            r.outside += (p.r | p.g | p.b) != 0 ? 1 : 0;
            continue;
        }
        r.lit += p.r > 0 ? 1 : 0;
        r.brightest = std::max<int>(r.brightest, p.r);
        EXPECT_EQ(p.g | p.b, 0) << "the boxes are pure red";
    }
    for (size_t i = 0; i < pixels.size(); ++i)
        r.atBrightest += inside(i) && std::abs(pixels[i].r - r.brightest) <= 1 ? 1 : 0;
    return r;
}

int differing(const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
    int largest = 0;
    return differingPixels(a, b, 2, largest);
}

} // namespace

TEST(Visualiser, BoxColourAndHeightFollowTheBarsAndTheWave) {
    const struct {
        const char* what;
        bool playing;
        float level, wave;
        int fewest, most; // red of the brightest pixels, 0..255
    } cases[] = {
        // Full bars are opaque: red 0.05 + 0.75 = 0.8, and the wave's mean adds a quarter of itself.
        {"full bars", true, 10.0f, 0.0f, 203, 205},
        {"full bars, loud", true, 10.0f, 0.3f, 222, 224},
        // Empty bars are half transparent red 0.05: however many overlap, no more than that.
        {"empty bars", true, 0.0f, 0.0f, 1, 13},
    };
    int fullLit = 0, emptyLit = 0;
    for (const auto& c : cases) {
        Field field(c.playing, c.level, c.wave);
        const Reading r = read(field.draw(1234.0));
        EXPECT_EQ(r.outside, 0) << c.what << ": drawn outside its rectangle";
        EXPECT_GE(r.brightest, c.fewest) << c.what;
        EXPECT_LE(r.brightest, c.most) << c.what;
        if (c.level == 10.0f) {
            EXPECT_GT(r.atBrightest, 20000) << c.what << ": the tops of the boxes";
            fullLit = r.lit;
        } else {
            emptyLit = r.lit;
        }
    }
    // Boxes eleven times as tall cover far more of the rectangle.
    EXPECT_GT(fullLit, emptyLit * 2);
    EXPECT_GT(emptyLit, 10000);
}

TEST(Visualiser, IdleWaveIgnoresTheBarsAndLeavesTheDepthBufferAlone) {
    Field low(false, 0.0f, 0.0f), high(false, 10.0f, 0.3f);
    const std::vector<Rgba> a = low.draw(1234.0);
    EXPECT_EQ(differing(a, high.draw(1234.0)), 0) << "the idle field does not read the bars";
    const Reading r = read(a);
    EXPECT_GT(r.lit, 20000);
    EXPECT_EQ(r.outside, 0);
    EXPECT_LE(r.brightest, static_cast<int>((4.1f * 0.75f / 10.0f + 0.05f) * 255 + 1));
    float depth = 0.0f;
    glReadPixels(static_cast<int>(rect.x + rect.z / 2), static_cast<int>(rect.y + rect.w / 2), 1, 1,
                 GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f) << "idle boxes write no depth";
    // The wave travels: a second later the field looks different.
    EXPECT_GT(differing(a, low.draw(2234.0)), 1000);

    Field playing(true, 5.0f, 0.0f);
    playing.draw(1234.0);
    glReadPixels(static_cast<int>(rect.x + rect.z / 2), static_cast<int>(rect.y + rect.w / 2), 1, 1,
                 GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_LT(depth, 1.0f) << "playing boxes hide one another by depth";
}

TEST(Visualiser, TheFieldTurnsFiftyDegreesASecondAndLeavesTheProjectionAsItFoundIt) {
    Field field(true, 4.0f, 0.1f);
    const std::vector<Rgba> start = field.draw(1000.0);
    // 7.2 s turn it once round: the same picture but for edge pixels the rounding moves.
    EXPECT_LT(differing(start, field.draw(8200.0)), 200);
    // A quarter of that turns it by 90 degrees.
    EXPECT_GT(differing(start, field.draw(2800.0)), 5000);

    GLint matrixMode = 0, viewport[4] = {};
    GLfloat projection[16] = {};
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    EXPECT_EQ(viewport[0], 100);
    EXPECT_EQ(viewport[1], 50);
    EXPECT_EQ(viewport[2], 900);
    EXPECT_EQ(viewport[3], 600);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projection[i], i % 5 == 0 ? 1.0f : 0.0f) << "the projection resetGlState loaded";
    EXPECT_EQ(field.visualiser.rect.z, rect.z);
    resetGlState();
}
