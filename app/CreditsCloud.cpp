/*
 * Loads the credit names, gives each one a fixed starting position, and moves all of them towards
 * the viewer on each update. draw renders only the visible names as blended text. update advances
 * the shared elapsed time and every depth; draw reads both and adds a time-driven sideways sway to
 * each name. reloadFont replaces the font after a context change.
 */
#include "app/CreditsCloud.h"

#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "render/DataFiles.h"
#include "render/TextEncoding.h"
#include "render/TextFont.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

const size_t maxLineCharacters = 1023; // longer lines continue as further names
const uint32_t layoutSeed = 8940;
const float faceSize = 52.0f;
const float namesPerUnitSecond = 43.0f; // this many names move at one unit per second

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

} // namespace

CreditsCloud::CreditsCloud() : CreditsCloud(DataFile::names) {}

CreditsCloud::CreditsCloud(const std::string& namesFile) {
    font = openProgramFont(faceSize, true);

    bool ok = false;
    const std::string contents = readTextFile(namesFile, ok);
    if (ok) {
        names = splitLines(contents, maxLineCharacters);
    } else {
        // A single fallback name keeps count at least 1, so the cloud still shows something.
        names.push_back("A lot of people");
        logEntry("Error loading about file: " + namesFile, LogLevel::Error);
    }
    count = static_cast<int>(names.size());

    positions.resize(names.size());
    CrtRandom random(layoutSeed);
    for (int i = 0; i < count; ++i) {
        const int r = random.next();
        const int r2 = random.next();
        // x and y fall in -1.0..0.999. Name i starts 0.5 further back than name i-1, so name 0
        // sits at -10 and name 4 at -12.
        positions[i] = Vector3(static_cast<float>(r % 2000) / 1000.0f - 1.0f,
                               static_cast<float>(r2 % 2000) / 1000.0f - 1.0f, -10.0f - 0.5f * i);
    }
    elapsed = 0.0f;
}

CreditsCloud::~CreditsCloud() { delete font; }

void CreditsCloud::update(double dt) {
    elapsed += static_cast<float>(dt);
    // dt is in milliseconds. With 86 names the step is 2 units a second; those names span 0.5 x 86
    // = 43 units, which pass in 21.5 seconds.
    const float step = static_cast<float>(dt / 1000.0) * (static_cast<float>(count) / namesPerUnitSecond);
    for (Vector3& p : positions)
        p.z += step;
}

float CreditsCloud::alphaAt(float z) {
    const float g = z + 5.0f;
    // A triangle peaking at z = -5: at z = -7.5, g = -2.5, which gives min(0.5, 1) = 0.5.
    return std::min(clamp01(1.0f + g / 5.0f), clamp01(1.0f - g / 5.0f));
}

void CreditsCloud::draw() {
    const float e = elapsed;
    clearDepth();
    glPushMatrix();
    glLoadIdentity();
    glScalef(0.023f, 0.023f, 1.0f);
    glEnable(GL_BLEND);
    namesDrawn = 0;
    // All names move by the same step, so higher indices stay deeper and this loop stays back to
    // front for blending.
    for (int i = count - 1; i >= 0; --i) { // farthest first
        const Vector3& p = positions[i];
        // Only the names between -10 and 0 show; with a long list, rendering the others'
        // glyphs (blended to nothing) would cost seconds a frame.
        const float alpha = alphaAt(p.z);
        if (!(alpha > 0.0f))
            continue;
        const float fi = static_cast<float>(i);
        const float xOffset = std::sin(fi / 5.0f + e * 0.0002f) * 250.0f + std::sin(e * 0.001f + fi) * 200.0f;
        const float yOffset = std::sin(fi - e * 0.00063f) * std::cos(fi / 3.0f + e * 0.0003f) * 250.0f;
        glPushMatrix();
        glTranslatef(p.x + xOffset, p.y + yOffset, p.z - 2.0f);
        glColor4f(1.0f, 1.0f, 1.0f, alpha);
        if (font) {
            font->text = names[i];
            font->render(1);
        }
        ++namesDrawn;
        glPopMatrix();
    }
    glPopMatrix();
}

void CreditsCloud::reloadFont() {
    delete font;
    font = openProgramFont(faceSize, true);
}
