#include "app/PlayerScreen.h"

#include "app/GuiButton.h"
#include "app/LayerLoaders.h"
#include "app/Player.h"
#include "app/PlayerLayout.h"
#include "app/Scroller.h"
#include "app/TimeDisplay.h"
#include "app/TrackList.h"
#include "app/Visualiser.h"
#include "audio/SoundSystem.h"
#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "engine/KeyCodes.h"
#include "render/AboutPanel.h"
#include "render/DataFiles.h"
#include "render/TextEncoding.h"
#include "render/Texture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A rectangle in design units as whole drawing-area pixels, with two pixels of room on
// every side for filtering and rounding.
Vector4 areaPixelsAround(const Vector4& design, Vector2 scale) {
    return Vector4(std::floor(design.x * scale.x) - 2.0f, std::floor(design.y * scale.y) - 2.0f,
                   std::ceil(design.z * scale.x) + 4.0f, std::ceil(design.w * scale.y) + 4.0f);
}

// Where the screen draws between the underlay and the overlay, in drawing-area pixels
// with a margin of two: the overlay is blended there at every frame.
const std::vector<Vector4>& liveRegions(Vector2 scale) {
    static std::vector<Vector4> regions; // main thread only; keeps its storage between frames
    regions.clear();
    for (const Vector4& d : {scrollerPlace, listPlace, visualiserPlace, volumeBarPlace, progressPlace})
        regions.push_back(areaPixelsAround(d, scale));
    return regions;
}

void releaseTexture(Texture*& texture) {
    if (texture) {
        texture->release();
        delete texture;
        texture = nullptr;
    }
}

} // namespace

PlayerScreen::~PlayerScreen() {
    for (GuiButton*& button : buttons) {
        if (button) {
            button->release();
            delete button;
            button = nullptr;
        }
    }
    delete timeDisplay;
    timeDisplay = nullptr;
    delete visualiser; // reads the sound system's spectrum
    visualiser = nullptr;
    delete scroller;   // wakes and joins its workers
    scroller = nullptr;
    delete aboutPanel;
    aboutPanel = nullptr;
    layers.release(application.glGeneration);
    releaseTexture(background);
    releaseTexture(overlay);
    releaseTexture(underlay);
    delete trackList;  // reads the player: goes before it
    trackList = nullptr;
    delete player;     // the records and the play list; the sound system is the hooks'
    player = nullptr;
}

void PlayerScreen::load(SoundSystem* sound) {
    std::unique_ptr<LayerLoaders> loaders = takeLayerLoaders();
    LayerLoaders& layerLoaders = *loaders;

    scroller = new Scroller();
    scroller->setText(welcomeText, false, false);

    player = new Player(sound, scroller);
    player->loadCatalogue(DataFile::catalogue);
    trackList = new TrackList(player);

    timeDisplay = new TimeDisplay();

    bool ok = false;
    const std::string defaultText = readTextFile(DataFile::scrollText, ok);
    if (ok)
        scroller->setText(defaultText, true, false);
    else
        logFormatted("Notification: No default scroll file found.");

    // The layers are uploaded (and their failures logged) after the parts above, which
    // gives their threads the longest time to decode them.
    background = layerLoaders.texture(0);
    overlay = layerLoaders.texture(1);
    underlay = layerLoaders.texture(2);

    scroller->loadBitmapFont(DataFile::glyphs);
    aboutPanel = new AboutPanel();
    visualiser = new Visualiser(sound->spectrum);

    for (int i = 0; i < ButtonSlot::Count; ++i) {
        const ButtonPlace& place = buttonPlaces[i];
        const std::string stem = DataFile::buttons + std::string(place.stem);
        buttons[i] = new GuiButton(stem, Vector4(place.left, place.bottom, 0, 0));
    }
    buttons[ButtonSlot::Pause]->setState(ButtonState::Hidden);
}

void PlayerScreen::reload() {
    for (Texture* layer : {background, overlay, underlay})
        if (layer)
            layer->reupload();
    layers.invalidate(); // rebuilt from the new textures at the next frame
    if (scroller)
        scroller->reupload();
    for (GuiButton* button : buttons)
        if (button)
            button->reupload();
    if (aboutPanel)
        aboutPanel->reloadFont();
    if (trackList)
        trackList->reloadFont();
    if (timeDisplay)
        timeDisplay->reloadFont();
}

void PlayerScreen::hoverAndDrawButtons() {
    showTransportButton();
    hoverButtons();
    glDepthMask(GL_FALSE);
    beginOrtho2D(0, designWidth, 0, designHeight);
    glLoadIdentity();
    for (int i = 0; i < buttonCount; ++i)
        if (buttons[i])
            buttons[i]->draw(); // a hidden button draws nothing
    endOrtho2D();
}

void PlayerScreen::startExit() { exiting = true; }

void PlayerScreen::setVolume(float volume) {
    if (!player || exiting)
        return; // the exit fade owns the volume
    player->setVolume(volume);
    volumeShown = player->getVolume();
}

float PlayerScreen::advanceExit(double dt) {
    if (exitShown)
        exitTimer += dt;
    exitShown = true;
    const float a = static_cast<float>(exitTimer / exitFadeMs);
    if (player)
        player->setVolume(std::max(0.0f, volumeShown - a));
    if (exitTimer >= exitQuitMs)
        application.requestQuit();
    return a;
}


void PlayerScreen::show() { active = true; }

void PlayerScreen::windowTouched() { reuse.windowTouched(); }

bool PlayerScreen::coversWindow(Point2i areaSize, int windowWidth, int windowHeight) const {
    // A frame drawn from the prepared layers copies every pixel of its area over at once.
    return active && areaSize.x == windowWidth && areaSize.y == windowHeight &&
           layers.readyFor(areaSize, designScale(areaSize), application.glGeneration);
}

void PlayerScreen::drawFrame(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize, bool windowKept) {
    if (active)
        drawScreen(frameScale, frameOrigin, areaSize, windowKept, true);
}

bool PlayerScreen::rehearse(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize) {
    if (active || rehearsals >= rehearsalFrames)
        return false;
    drawScreen(frameScale, frameOrigin, areaSize, false, false);
    reuse.windowTouched(); // the caller clears it: the next frame draws every pixel
    ++rehearsals;
    return true;
}

FrameFacts PlayerScreen::frameFacts(Point2i areaSize, bool windowKept) const {
    const unsigned generation = application.glGeneration;
    FrameFacts facts;
    facts.areaSize = areaSize;
    facts.origin = origin;
    facts.glGeneration = generation;
    facts.windowKept = windowKept;
    facts.compositeReady = layers.readyFor(areaSize, scale, generation);
    facts.compositeStretchable = layers.stretchable(generation);
    facts.rowsKept = layers.listReady;
    facts.compositeUnavailable = layers.unavailableIn(generation);
    facts.blits = framebufferBlits(generation);
    return facts;
}

void PlayerScreen::drawScreen(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize, bool windowKept,
                              bool animate) {
    scale = frameScale;
    origin = frameOrigin;
    pointer = toAreaPixels(application.mouse);
    const double dt = animate ? application.timer.delta : 0.0;
    if (seeking && animate) {
        if (application.mouse.left && !exiting)
            seekToPointer(); // the drag goes on
        else
            seeking = false;
    }

    FramePlan plan = reuse.plan(frameFacts(areaSize, windowKept));
    if (plan.readMark)
        reuse.markRead(probe.markHeld());
    const Vector4 listBox = toWindow(listPlace);
    if (trackList)
        trackList->layout(listBox, origin, areaSize, pointer, plan.holdFaceSize);

    plan = drawUnderLayers(plan, areaSize, listBox);
    drawLiveLayers(plan.rowsInComposite, areaSize, listBox, dt, animate);
    drawOverlay(plan);
    hoverAndDrawButtons();
    if (aboutPanel) {
        aboutPanel->update(dt);
        aboutPanel->draw();
    }
    if (exiting)
        drawExitFade(dt);

    const bool panelShown = aboutPanel && (aboutPanel->shown || aboutPanel->fadingIn || aboutPanel->fadingOut);
    if (reuse.finish(plan, exiting || panelShown)) {
        // A pixel inside the scroller's region, which every frame redraws from the composite.
        const Vector4 place = toWindow(scrollerPlace);
        probe.leaveMark(Point2i(static_cast<int>(place.x) + 1, static_cast<int>(place.y) + 1));
    }
    glEnable(GL_DEPTH_TEST);
}

FramePlan PlayerScreen::drawUnderLayers(FramePlan plan, Point2i areaSize, const Vector4& listBox) {
    // Background at its own size from the area's lower-left corner, cut off by the
    // viewport; the underlay stretched over the whole area.
    glDepthMask(GL_FALSE);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (plan.cached && !layers.prepare(background, underlay, overlay, scale, areaSize, liveRegions(scale),
                                       application.glGeneration))
        plan.cached = plan.partial = plan.rowsInComposite = false; // cannot be built: drawn directly
    // While a new size settles, the composite of the last size stands in, stretched,
    // rows and all (drawing the layers directly would cost several frames' time).
    if (plan.stretched)
        layers.drawStretched();
    // The list's rows change only with the selection, the hover, the current entry or
    // the size: while they stay the same, the composite copied below already holds them.
    if (plan.cached && plan.rowsInComposite)
        plan.rowsInComposite = keepRowsInComposite(listBox);
    if (plan.cached) {
        if (plan.partial && !layers.drawBaseParts(origin, redrawnRegions()))
            plan.partial = false;
        if (!plan.partial)
            layers.drawBase(origin);
    } else if (!plan.stretched) {
        drawLayerQuad(background, 1.0f / scale.x, 1.0f / scale.y);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        drawLayerQuad(underlay, 1.0f, 1.0f);
        glDisable(GL_BLEND);
    }
    glDepthMask(GL_TRUE);
    endOrtho2D();
    return plan;
}

void PlayerScreen::drawLiveLayers(bool rowsInComposite, Point2i areaSize, const Vector4& listBox, double dt,
                                  bool animate) {
    glPushMatrix();
    glPushAttrib(GL_VIEWPORT_BIT); // the elements below set their own viewports
    if (scroller) {
        scroller->update(dt);
        scroller->draw(toWindow(scrollerPlace));
    }
    if (trackList) {
        if (!rowsInComposite)
            trackList->drawRows(listBox);
        trackList->drawBars(origin, areaSize);
    }
    if (visualiser) {
        if (animate) // a rising bar jumps to its level whatever the step: it would keep the track's opening
            visualiser->update(dt);
        visualiser->draw(toWindow(visualiserPlace));
    }
    if (timeDisplay) {
        timeDisplay->setTrack(player ? player->currentEntry().track : nullptr);
        timeDisplay->update(dt);
        timeDisplay->draw(toWindow(visualiserPlace)); // title and time over the boxes
    }
    glPopAttrib();
    glPopMatrix();
}

void PlayerScreen::drawOverlay(const FramePlan& plan) {
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (plan.cached || plan.stretched)
        layers.drawOverlay(plan.stretched);
    else
        drawLayerQuad(overlay, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    endOrtho2D();
}

void PlayerScreen::drawExitFade(double dt) {
    const float a = advanceExit(dt);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(0, 0, 0, a);
    drawUnitQuad();
    endOrtho2D();
}

bool PlayerScreen::keepRowsInComposite(const Vector4& listBox) {
    if (!trackList)
        return false;
    const ListLook look = trackList->look();
    if (layers.listReady && look == rowsLook)
        return true;
    const Vector4 box(listBox.x - origin.x, listBox.y - origin.y, listBox.z, listBox.w);
    if (!layers.beginRows(box))
        return false;
    glPushAttrib(GL_VIEWPORT_BIT);
    glPushMatrix();
    trackList->drawRows(box);
    glPopMatrix();
    glPopAttrib();
    layers.endRows();
    rowsLook = look;
    return true;
}

const std::vector<Vector4>& PlayerScreen::redrawnRegions() const {
    static std::vector<Vector4> regions; // main thread only; keeps its storage between frames
    regions = liveRegions(scale);
    for (const GuiButton* button : buttons)
        if (button)
            regions.push_back(areaPixelsAround(button->rect, scale));
    return regions;
}
