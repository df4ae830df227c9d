/*
 * Runs the intro from one clock in ms: Intro::update adds each frame's dt to its time and advances
 * only the elements whose window holds that time, and Intro::draw draws the same elements under
 * its own projection, then its fade. ScreenFade moves a one-colour quad's alpha linearly over its
 * duration. TitleFlash drives three such fades and sets its picture's angle and scale from the
 * beat table. PresentsCaption derives its opacity and letter spacing from its elapsed time.
 * Intro's fade first whitens the screen, then fades out after the reveal, and running drops once
 * that second fade has finished.
 */
#include "app/Intro.h"

#include "app/CreditsCloud.h"
#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "render/DataFiles.h"
#include "render/LogoParticles.h"
#include "render/TextFont.h"

#include <GL/gl.h>

namespace {

const double fadeMs = 1000.0;
const float captionFaceSize = 36.0f;
const Vector3 white(1.0f, 1.0f, 1.0f);

// Intro time windows, ms.
const double logoEnd = 20000.0;
const double captionStart = 10000.0;
const double captionEnd = 20000.0;
const double creditsStart = 18000.0;
const double creditsEnd = 49000.0;
const double titleStart = 50000.0;
const double titleEnd = 70000.0;
const double whiteOutStart = 69000.0;
const double revealStart = 70700.0;

// The title's shake and pulse, in ms of its own time: rows [from, to) set the angle or
// the scale; the last row holds from 15725 on. The steps follow the beat of the track.
struct TitleBeat {
    double from, to;
    bool setsAngle; // otherwise the row sets the scale
    float value;
};

// Rows are scanned in order and the first whose range holds e wins. At e = 14200 the row {14125,
// 14250} sets scale to 0.25 and angle stays 0. Before 12000 no row matches, so scale keeps what
// the flash steps set (0.4 after 4 s, 0.7 after 8 s).
const TitleBeat titleBeats[] = {
    {12000, 12125, true, -15}, {12125, 12250, true, 15},  {12250, 12375, true, -30},
    {12375, 12500, true, 30},  {12500, 12725, true, -30}, {12725, 13000, true, 30},
    {13000, 13125, true, -15}, {13125, 13250, true, 15},  {13250, 13375, true, -30},
    {13375, 13500, true, 30},  {13500, 13725, true, -30}, {13725, 14000, true, 30},
    {14000, 14125, true, -45}, {14125, 14250, false, 0.25f}, {14250, 14375, false, 1.5f},
    {14375, 14500, false, 0.25f}, {14500, 14725, false, 1.5f}, {14725, 15000, false, 0.5f},
    {15000, 15125, false, 2.0f}, {15125, 15250, false, 1.0f},  {15250, 15375, false, 0.25f},
    {15375, 15500, false, 1.5f}, {15500, 15725, false, 0.25f}, {15725, 1e300, false, 1.0f},
};

// A fade is idle only before its first start or after clearFlags; once finished it stays non-idle,
// so each start condition built on idle fires once per arming.
bool idle(const ScreenFade& fade) { return !fade.finished && !fade.running; }

} // namespace

// ---------------------------------------------------------------------------- ScreenFade

void ScreenFade::startIn() {
    elapsed = 0.0;
    fadingIn = true;
    fadingOut = false;
    running = true;
}

void ScreenFade::startOut() {
    elapsed = 0.0;
    fadingIn = false;
    fadingOut = true;
    running = true;
}

void ScreenFade::clearFlags() { fadingIn = fadingOut = running = finished = false; }

// Alpha is elapsed over duration, or one minus it; fading out with duration 1000, 250 ms in gives
// 0.75. With neither flag set, elapsed still grows but alpha keeps its value.
void ScreenFade::update(double dt) {
    elapsed += dt;
    if (fadingIn) {
        alpha = static_cast<float>(elapsed / duration);
        if (alpha >= 1.0f) {
            alpha = 1.0f;
            fadingIn = false;
            running = false;
            finished = true;
        }
    } else if (fadingOut) {
        alpha = static_cast<float>(1.0 - elapsed / duration);
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            fadingOut = false;
            running = false;
            finished = true;
        }
    }
}

void ScreenFade::draw() {
    if (!(alpha > 0.0f))
        return;
    glPushMatrix();
    // Only the viewport is saved; texturing stays disabled and blending enabled after the draw.
    glPushAttrib(GL_VIEWPORT_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    beginOrtho2D(0, 1, 0, 1);
    glLoadIdentity();
    glColor4f(colour.x, colour.y, colour.z, alpha);
    drawUnitQuad();
    endOrtho2D();
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glPopAttrib();
    glPopMatrix();
}

// ----------------------------------------------------------------------- PresentsCaption

PresentsCaption::PresentsCaption() : font(openProgramFont(captionFaceSize, true)) {}

PresentsCaption::~PresentsCaption() { delete font; }

float PresentsCaption::alpha() const {
    const double e = elapsed;
    // At e = 2000 this gives 0.5, at 4500 it gives 1.125, at 6500 it gives 0.5 and at 8000 it
    // gives 0; past 8000 it turns negative.
    return static_cast<float>(e < 5000.0 ? e / 4000.0 : 1.0 - (e - 5000.0) / 3000.0);
}

float PresentsCaption::spacing() const {
    const double e = elapsed;
    // At e = 1000 the letters sit (1 - 0.25) * 30 = 22.5 units apart.
    return e < 4000.0 ? static_cast<float>((1.0 - e / 4000.0) * 30.0) : 0.0f;
}

void PresentsCaption::draw() {
    clearDepth();
    glPushMatrix();
    glLoadIdentity();
    glScalef(0.023f, 0.023f, 1.0f);
    glDisable(GL_DEPTH_TEST);

    glPushMatrix();
    glTranslatef(0.0f, -16.0f, -2.0f);
    glColor4f(1.0f, 1.0f, 1.0f, alpha());
    // With no font the caption draws nothing, but the matrices and depth state are still restored.
    if (font) {
        font->letterSpacing = spacing();
        font->text = text;
        font->render(1);
    }
    glPopMatrix();

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glPopMatrix();
}

void PresentsCaption::reloadFont() {
    delete font;
    font = openProgramFont(captionFaceSize, true);
}

// ---------------------------------------------------------------------------- TitleFlash

TitleFlash::TitleFlash(const std::string& pictureFile) : picture(pictureFile, true, true) {
    for (ScreenFade* flash : {&flashA, &flashB, &flashC}) {
        flash->duration = fadeMs;
        flash->colour = white;
    }
}

TitleFlash::~TitleFlash() { picture.release(); }

void TitleFlash::update(double dt) {
    elapsed += dt;
    const double e = elapsed;
    pictureAlpha = 1.0f;
    // On the first update flashA is idle, so the picture opens under a white flash that clears
    // over one second.
    if (e < 8000.0 && idle(flashA))
        flashA.startOut(); // the first step: a white flash that fades in one second
    if (e > 4000.0 && idle(flashB)) {
        scale = 0.4f;
        flashB.startOut();
    }
    if (e > 8000.0 && idle(flashC)) {
        scale = 0.7f;
        flashC.startOut();
        // This runs in the same update that starts flashC, which happens only once. By then flashA
        // has finished, so clearing it leaves it idle at alpha 0 until the 16 s step starts it
        // again.
        flashA.clearFlags(); // so that it can fire once more
    }
    flashA.update(dt);
    flashB.update(dt);
    flashC.update(dt);

    // The angle resets every update so the shake stops between angle rows, while scale carries
    // over between updates.
    angle = 0.0f;
    for (const TitleBeat& beat : titleBeats) {
        if (e >= beat.from && e < beat.to) {
            if (beat.setsAngle)
                angle = beat.value;
            else
                scale = beat.value;
            break;
        }
    }
    // After 14 s this logs on every update whose scale is not 1, which covers most of the pulse
    // rows.
    if (scale != 1.0f && e > 14000.0)
        logFormatted("%f : %f", e, static_cast<double>(scale));
    if (e >= 16000.0 && idle(flashA))
        flashA.startOut(); // a last flash
}

void TitleFlash::draw() {
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    beginOrtho2D(-8, 8, -4.5f, 4.5f);
    glLoadIdentity();

    glEnable(GL_TEXTURE_2D);
    glColor4f(1.0f, 1.0f, 1.0f, pictureAlpha);
    // A z scale of 0 flattens the quad onto the screen plane.
    glScalef(scale, scale, 0.0f);
    glRotatef(angle, 0.0f, 0.0f, 1.0f);
    picture.bind();
    const TexCoords& tc = picture.texCoords;
    glBegin(GL_QUADS);
    glTexCoord2f(tc.uMin, tc.vMax);
    // The picture is 9 x 9 units at the centre of a 16 x 9 view, with v running from vMax at the
    // bottom so it stands upright.
    glVertex2f(-4.5f, -4.5f);
    glTexCoord2f(tc.uMax, tc.vMax);
    glVertex2f(4.5f, -4.5f);
    glTexCoord2f(tc.uMax, tc.vMin);
    glVertex2f(4.5f, 4.5f);
    glTexCoord2f(tc.uMin, tc.vMin);
    glVertex2f(-4.5f, 4.5f);
    glEnd();

    endOrtho2D();
    glDepthMask(GL_TRUE);
    flashA.draw();
    flashB.draw();
    flashC.draw();
}

// --------------------------------------------------------------------------------- Intro

Intro::Intro() {
    credits = new CreditsCloud();
    particleLogo = new LogoParticles(DataFile::logo);
    presents = new PresentsCaption();
    title = new TitleFlash(DataFile::title);
    fade = new ScreenFade();
    fade->duration = fadeMs;
    fade->colour = white;
}

Intro::~Intro() {
    delete fade;
    delete title;
    delete presents;
    delete credits;
    particleLogo->destroy();
    delete particleLogo;
}

void Intro::update(double dt) {
    time += dt;
    const double t = time;
    // Windows are checked after time has grown. A frame taking time from 9990 to 10010 therefore
    // adds the whole 20 ms to the caption, not just the 10 ms inside its window.
    if (t < logoEnd)
        particleLogo->update(dt);
    if (t > captionStart && t < captionEnd)
        presents->elapsed += dt;
    if (t > creditsStart && t < creditsEnd)
        credits->update(dt);
    if (t > titleStart && t < titleEnd)
        title->update(dt);

    // The white-out and the reveal have no upper bound: a frame longer than a second (a
    // stall, a suspended machine) may jump over their windows, and the intro must still
    // come to its end.
    if (t > whiteOutStart && !closing && idle(*fade))
        fade->startIn();
    // The reveal needs the white-out to have finished as well. If the white-out started late, the
    // reveal waits for the screen to be fully white.
    if (t > revealStart && fade->finished && !closing) {
        revealed = true;
        fade->clearFlags();
        fade->startOut();
        closing = true;
    }
    // This is checked before this frame's fade update, so running drops on the frame after the
    // fade out completes.
    if (closing && fade->finished && !fade->running)
        running = false;
    // With dt 0 the skip fade keeps elapsed at 0, so this update sets its alpha to exactly 1.
    fade->update(skipped ? 0.0 : dt);
    skipped = false;
}

void loadIntroProjection() {
    Frustum frustum;
    // Half-width 1.6 and half-height 0.9 at the near plane give a 16:9 view.
    frustum.set(-1.6f, 1.6f, 0.9f, -0.9f, 0.5f, 150.0f);
    Matrix4 projection = frustum.projection;
    projection.transpose(); // OpenGL takes the columns first
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
}

void Intro::draw(Vector2, Point2i, Point2i) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    loadIntroProjection();

    // Once closing, only the fade is drawn, over whatever the caller draws beneath it.
    if (running && !closing) {
        const double t = time;
        if (t < logoEnd)
            particleLogo->draw();
        if (t > captionStart && t < captionEnd)
            presents->draw();
        if (t > creditsStart && t < creditsEnd)
            credits->draw();
        if (t > titleStart && t < titleEnd)
            title->draw();
    }
    // A finished white-out keeps drawing at full white until the reveal. A finished fade out has
    // alpha 0, so its draw returns at once.
    if (fade->running || fade->finished)
        fade->draw();

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

bool Intro::blank() const {
    return running && !revealed && time < captionStart && !particleLogo->showing() && !fade->running &&
           !fade->finished;
}

void Intro::skip() {
    if (!running || revealed)
        return;
    revealed = true;
    fade->clearFlags();
    fade->elapsed = 0.0;
    // Alpha is left as it was here; the next update, run with dt 0 because of skipped, sets it to
    // 1.
    fade->running = true;
    fade->fadingOut = true;
    closing = true;
    skipped = true;
}

void Intro::reload() {
    credits->reloadFont();
    particleLogo->reupload();
    presents->reloadFont();
    title->picture.reupload();
}
