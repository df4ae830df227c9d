#include "app/TimeDisplay.h"

#include "app/Catalogue.h"
#include "app/TrackList.h"
#include "engine/GlHelpers.h"
#include "render/TextEncoding.h"
#include "render/TextFont.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float faceSize = 32;
constexpr float boxWidth = 829;       // the display's box in its own units
constexpr float boxHeight = 542;
constexpr float centreX = 413;
constexpr float widestTitle = 800;    // a wider title starts 400 left of the centre and runs on
constexpr double shimmerRate = 0.002; // radians per ms: one wave about every 3.1 s

// 0.65 .. 1.15; OpenGL clamps the top of the wave to fully opaque.
float shimmer(double phase) { return static_cast<float>((std::sin(phase) + 1.0) * 0.25 + 0.65); }

} // namespace

TimeDisplay::TimeDisplay() {
    font = openProgramFont(faceSize, true);
}

TimeDisplay::~TimeDisplay() { delete font; }

void TimeDisplay::setTrack(Track* shown) { track = shown; }

void TimeDisplay::update(double dt) { elapsed += dt; }

void TimeDisplay::reloadFont() {
    delete font;
    font = openProgramFont(faceSize, true, FontOpening::Quiet);
}

void TimeDisplay::draw(const Vector4& area) {
    if (!track)
        return;
    glViewport(static_cast<int>(area.x), static_cast<int>(area.y), static_cast<int>(area.z),
               static_cast<int>(area.w));
    beginOrtho2D(0, boxWidth, 0, boxHeight);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    const std::string length = formatClock(track->duration);
    const std::string title = track->artist + " - " + track->title;

    glPushMatrix();
    glTranslatef(centreX, 500, -1);
    font->text = title;
    const float w = std::min(font->width(), widestTitle);
    glTranslatef(-w / 2, 0, 0);
    const std::vector<uint32_t> characters = decodeUtf8(title);
    for (size_t i = 0; i < characters.size(); ++i) {
        glColor4f(1, 0, 0, shimmer(static_cast<double>(i) / 6 + elapsed * shimmerRate));
        font->text = encodeUtf8(characters[i]);
        font->render(0); // leaves the matrix past the character
    }
    glPopMatrix();

    glColor4f(1, 0, 0, shimmer(elapsed * shimmerRate));
    glPushMatrix();
    glTranslatef(centreX, 468, -1);
    font->text = length;
    font->render(1);
    glPopMatrix();

    glEnable(GL_DEPTH_TEST);
    glPopMatrix();
    endOrtho2D();
}
