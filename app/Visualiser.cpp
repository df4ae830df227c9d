#include "app/Visualiser.h"

#include "audio/SpectrumData.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int cornersPerBox = 24; // six faces of four corners
constexpr float halfSide = 0.2f;

// The corners of drawTexturedCube's faces, in its order, as -1 / +1 per axis.
constexpr signed char cubeCorners[cornersPerBox][3] = {
    {-1, -1, 1},  {1, -1, 1},   {1, 1, 1},   {-1, 1, 1},   // front
    {-1, -1, -1}, {-1, 1, -1},  {1, 1, -1},  {1, -1, -1},  // back
    {-1, 1, -1},  {-1, 1, 1},   {1, 1, 1},   {1, 1, -1},   // top
    {-1, -1, -1}, {1, -1, -1},  {1, -1, 1},  {-1, -1, 1},  // bottom
    {1, -1, -1},  {1, 1, -1},   {1, 1, 1},   {1, -1, 1},   // right
    {-1, -1, -1}, {-1, -1, 1},  {-1, 1, 1},  {-1, 1, -1},  // left
};

} // namespace

Visualiser::Visualiser(const SpectrumData* spectrum)
    : bars(new float[bandCount]), source(spectrum), vertices(new float[bandCount * cornersPerBox * 3]),
      colours(new float[bandCount * cornersPerBox * 4]) {
    std::fill(bars, bars + bandCount, 1.0f);
}

Visualiser::~Visualiser() {
    delete[] bars;
    delete[] vertices;
    delete[] colours;
}

void Visualiser::placeBox(int n, float height, float r, float a) {
    // As glTranslatef(i - 7.5, k - 7.5, height / 4), glScalef(1, 1, height) and the cube.
    const float x = static_cast<float>(n / 16) - 7.5f, y = static_cast<float>(n % 16) - 7.5f;
    const float lift = height * 0.25f;
    float* v = vertices + n * cornersPerBox * 3;
    float* c = colours + n * cornersPerBox * 4;
    for (int corner = 0; corner < cornersPerBox; ++corner) {
        v[0] = x + cubeCorners[corner][0] * halfSide;
        v[1] = y + cubeCorners[corner][1] * halfSide;
        v[2] = lift + cubeCorners[corner][2] * halfSide * height;
        c[0] = r;
        c[1] = 0.0f;
        c[2] = 0.0f;
        c[3] = a;
        v += 3;
        c += 4;
    }
}

float Visualiser::target(int j) const {
    if (!source || !source->spectrumLeft || !source->spectrumRight)
        return 0.0f;
    const float* l = source->spectrumLeft + binsPerBand * j;
    const float* r = source->spectrumRight + binsPerBand * j;
    const float s = (l[0] + r[0]) + (l[1] + r[1]) + (l[2] + r[2]);
    // Higher bands carry less energy: lift them, 1.0 at band 0, 2.0 at 100, ~7.5 at 255.
    const float lift = 0.01f * static_cast<float>(j);
    return s * 70.0f / 3.0f * (1.0f + lift * lift);
}

void Visualiser::update(double dt) {
    if (!source)
        return;
    const float frameMs = static_cast<float>(dt);
    for (int j = 0; j < bandCount; ++j) {
        const float goal = target(j);
        float& bar = bars[j];
        if (bar > goal) {
            // Exponential fall with a one-second time constant, never below the target.
            const float gap = bar - goal;
            const float step = frameMs * gap / 1000.0f;
            bar -= std::clamp(step, 0.0f, gap);
        } else {
            bar = goal;
        }
        if (!(bar >= 0.0f)) // also turns a NaN from a broken spectrum into silence
            bar = 0.0f;
        else if (bar > maxLevel)
            bar = maxLevel;
    }
}

float Visualiser::meanWave() const {
    if (!source || !source->waveLeft || !source->waveRight)
        return 0.0f;
    float sum = 0.0f;
    for (int k = 0; k < SpectrumData::waveSize; ++k)
        sum += source->waveLeft[k] + source->waveRight[k];
    return sum * 1.0f / (2 * SpectrumData::waveSize);
}

void Visualiser::draw(const Vector4& r) {
    rect = r;
    glViewport(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.z), static_cast<int>(r.w));
    const float mean = meanWave();

    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(60.0, r.w != 0.0f ? r.z / r.w : 1.0, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    // The field turns at 50 degrees per second about a nearly vertical axis.
    const double totalMs = std::trunc(application.timer.elapsed);
    gluLookAt(0, 0, 14, 0, 0, 0, 0, 1, 0);
    glRotatef(-45.0f, 1, 0, 0);
    glRotatef(static_cast<float>(totalMs * 0.05), 0, 0.1f, 1);

    // Every box goes into one vertex array, in the order they were always drawn, so the
    // blending over each other is unchanged: one draw instead of 256.
    const bool playing = source && source->valid;
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 16; ++k) {
            const int n = 16 * i + k;
            if (playing) {
                const float v = bars[n];
                placeBox(n, v + 1.0f, mean * 0.25f + 0.05f + v * 0.75f / 10.0f, 0.5f + v * 0.5f / 10.0f);
            } else {
                // Idle: a slow wave of height factors 0.1 .. 4.1 travelling along the box index.
                const float c = static_cast<float>(std::sin(totalMs * 0.002 + n / 40.0));
                const float d = 2.0f * c + 2.1f;
                placeBox(n, d, d * 0.75f / 10.0f + 0.05f, 0.5f);
            }
        }
    if (!playing)
        glDepthMask(GL_FALSE);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawArrays(GL_QUADS, 0, bandCount * cornersPerBox);
    glPopClientAttrib();
    glDepthMask(GL_TRUE);
    // The current colour as the last box left it.
    const float* last = colours + (bandCount * cornersPerBox - 1) * 4;
    glColor4f(last[0], last[1], last[2], last[3]);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}
