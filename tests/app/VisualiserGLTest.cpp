// The box field drawn in one batch against the same field drawn box by box (each box
// its own cube with its own matrix), playing and idle.
#include "app/Visualiser.h"
#include "audio/SpectrumData.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace testing_support;

namespace {

// The field as the visualiser drew it before it batched its boxes.
void drawBoxByBox(const Visualiser& v, const Vector4& r) {
    glViewport(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.z), static_cast<int>(r.w));
    const float mean = v.meanWave();
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(60.0, r.z / r.w, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double totalMs = std::trunc(application.timer.elapsed);
    gluLookAt(0, 0, 14, 0, 0, 0, 0, 1, 0);
    glRotatef(-45.0f, 1, 0, 0);
    glRotatef(static_cast<float>(totalMs * 0.05), 0, 0.1f, 1);
    const bool playing = v.source->valid;
    if (!playing)
        glDepthMask(GL_FALSE);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 16; ++k) {
            const int n = 16 * i + k;
            float height, red, alpha;
            if (playing) {
                const float b = v.bars[n];
                height = b + 1.0f;
                red = mean * 0.25f + 0.05f + b * 0.75f / 10.0f;
                alpha = 0.5f + b * 0.5f / 10.0f;
            } else {
                const float c = static_cast<float>(std::sin(totalMs * 0.002 + n / 40.0));
                height = 2.0f * c + 2.1f;
                red = height * 0.75f / 10.0f + 0.05f;
                alpha = 0.5f;
            }
            glColor4f(red, 0, 0, alpha);
            glPushMatrix();
            glTranslatef(i - 7.5f, k - 7.5f, height * 0.25f);
            glScalef(1, 1, height);
            drawTexturedCube(0.2f);
            glPopMatrix();
        }
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

std::vector<Rgba> drawField(Visualiser& v, bool batched) {
    resetGlState();
    glClearColor(0.1f, 0.1f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    const Vector4 rect(100, 50, 900, 600);
    if (batched)
        v.draw(rect);
    else
        drawBoxByBox(v, rect);
    glDisable(GL_DEPTH_TEST);
    return readPixels(0, 0, application.width, application.height);
}

} // namespace

TEST(Visualiser, OneBatchDrawsWhatTheBoxesDrewOneByOne) {
    SpectrumData data;
    for (int i = 0; i < SpectrumData::waveSize; ++i)
        data.waveLeft[i] = data.waveRight[i] = 0.3f;
    Visualiser v(&data);
    for (int j = 0; j < Visualiser::bandCount; ++j)
        v.bars[j] = static_cast<float>((j * 37) % 11); // 0..10, every box its own height
    const struct {
        const char* what;
        bool playing;
        double elapsedMs;
    } cases[] = {{"playing", true, 1234.0}, {"idle", false, 1234.0}, {"idle, later", false, 5678.0}};
    for (const auto& c : cases) {
        data.valid = c.playing;
        application.timer.elapsed = c.elapsedMs;
        const std::vector<Rgba> boxes = drawField(v, false);
        const std::vector<Rgba> batch = drawField(v, true);
        int differing = 0, drawn = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const int d = std::max({std::abs(boxes[i].r - batch[i].r), std::abs(boxes[i].g - batch[i].g),
                                    std::abs(boxes[i].b - batch[i].b)});
            differing += d > 2 ? 1 : 0;
            drawn += boxes[i].r > 30 ? 1 : 0;
        }
        EXPECT_GT(drawn, 20000) << c.what; // the field is there at all
        // Corners computed on the CPU instead of by the matrix stack may move an edge
        // pixel here and there, never a box.
        EXPECT_LT(differing, drawn / 500) << c.what;
    }
}
