#include "app/PlayerScreen.h"

#include "app/GuiButton.h"
#include "app/Player.h"
#include "app/Scroller.h"
#include "app/TimeDisplay.h"
#include "app/Visualiser.h"
#include "engine/GlHelpers.h"
#include "engine/HtmlLog.h"
#include "render/AboutPanel.h"
#include "render/TextEncoding.h"
#include "render/Texture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// SDL 1.2 key codes of the keys the screen itself answers.
constexpr int keyF1 = 282;
constexpr int keyF4 = 285;
constexpr int keyLeftAlt = 308;

struct ButtonPlace {
    const char* stem;
    float left, bottom;
};

// Slot order; play and pause share one place (pause stays hidden).
constexpr ButtonPlace buttonPlaces[ButtonSlot::Count] = {
    {"data/buttons/play", 448, 904},    {"data/buttons/pause", 448, 904},
    {"data/buttons/next", 523, 913},    {"data/buttons/prev", 381, 914},
    {"data/buttons/stop", 421, 865},    {"data/buttons/shuffle", 421, 980},
    {"data/buttons/exit", 15, 1030},    {"data/buttons/about", 51, 1035},
    {"data/buttons/vol_up", 602, 928},  {"data/buttons/vol_down", 277, 928},
};

// Layout in design units: left, bottom, width, height.
const Vector4 scrollerPlace(39, 50, 1838, 150);
const Vector4 listPlace(185, 435, 672, 516);
const Vector4 visualiserPlace(1015, 204, 829, 542); // the title and time share it

// What the list draws outside its own box, in design units: the volume bar and the
// progress bar with the elapsed time in its middle (with room for a wide time).
const Vector4 volumeBarPlace(920, 525, 32, 290);
const Vector4 progressPlace(540, 340, 320, 120);

const char* const welcomeText = " Welcome to VELMORA Volume II. ";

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
    delete visualiser; // reads the player's spectrum: goes before the player
    visualiser = nullptr;
    delete scroller;   // wakes and joins its workers
    scroller = nullptr;
    delete aboutPanel;
    aboutPanel = nullptr;
    layers.release();
    releaseTexture(background);
    releaseTexture(overlay);
    releaseTexture(underlay);
    delete player;     // shuts the sound system down before the records go
    player = nullptr;
}

namespace {

// Threads that make the three full-screen pictures ready for upload (decoding,
// padding, mipmap chain) while the main thread loads everything else; joined before
// their pictures are used, and on every way out of load.
struct LayerLoaders {
    static constexpr int count = 3;
    const char* files[count] = {"data/bg.png", "data/overlay.png", "data/underlay.png"};
    PreparedPicture pictures[count];
    std::thread threads[count];
    // Decoding takes turns (the decoder runs one picture at a time) in the order the
    // pictures are uploaded; padding and mipmaps then run in parallel.
    std::mutex turnLock;
    std::condition_variable turnSignal;
    int turn = 0;

    LayerLoaders() {
        for (int i = 0; i < count; ++i)
            threads[i] = std::thread([this, i] {
                {
                    std::unique_lock<std::mutex> lock(turnLock);
                    turnSignal.wait(lock, [this, i] { return turn == i; });
                }
                pictures[i].surface = decodePicture(files[i]);
                {
                    std::lock_guard<std::mutex> lock(turnLock);
                    ++turn;
                }
                turnSignal.notify_all();
                if (pictures[i].surface)
                    prepareLevels(pictures[i].surface, true, pictures[i]);
            });
    }
    ~LayerLoaders() { join(); }
    void join() {
        for (std::thread& thread : threads)
            if (thread.joinable())
                thread.join();
    }
    // The GL texture of picture i, made on the calling (GL) thread as soon as that
    // picture is ready: its upload overlaps the decoding of the ones still on their way.
    Texture* texture(int i) {
        if (threads[i].joinable())
            threads[i].join();
        Texture* texture = new Texture();
        texture->ownsGlName = true;
        texture->adopt(files[i], true, pictures[i]);
        return texture;
    }
};

// Started by prefetchPlayerPictures, taken by the next load.
std::unique_ptr<LayerLoaders> prefetched;

} // namespace

void prefetchPlayerPictures() {
    if (!prefetched)
        prefetched.reset(new LayerLoaders());
}

void PlayerScreen::load() {
    std::unique_ptr<LayerLoaders> loaders = std::move(prefetched);
    if (!loaders)
        loaders.reset(new LayerLoaders());
    LayerLoaders& layerLoaders = *loaders;

    scroller = new Scroller();
    scroller->setText(welcomeText, false, false);

    player = new Player(scroller);
    player->loadCatalogue("velmora2.xml");

    timeDisplay = new TimeDisplay();

    bool ok = false;
    const std::string defaultText = readTextFile("default.txt", ok);
    if (ok)
        scroller->setText(defaultText, true, false);
    else
        logFormatted("Notification: No default scroll file found.");

    // The layers are uploaded (and their failures logged) once the sound system, the
    // longest part of loading, is up.
    background = layerLoaders.texture(0);
    overlay = layerLoaders.texture(1);
    underlay = layerLoaders.texture(2);

    scroller->loadBitmapFont("data/bracketfont.png");
    aboutPanel = new AboutPanel();
    visualiser = new Visualiser(player->spectrum);

    for (int i = 0; i < ButtonSlot::Count; ++i) {
        const ButtonPlace& place = buttonPlaces[i];
        buttons[i] = new GuiButton(place.stem, Vector4(place.left, place.bottom, 0, 0));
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
    if (player)
        player->reloadFont();
    if (timeDisplay)
        timeDisplay->reloadFont();
}

void PlayerScreen::handleKeys(const uint8_t* keys) {
    if (!active)
        return;
    if (keys[keyLeftAlt] && keys[keyF4])
        exiting = true; // and an open about panel still closes below
    if (aboutPanel && aboutPanel->shown) {
        aboutPanel->startFadeOut(); // any key closes the panel and does nothing else
        return;
    }
    if (keys[keyF1]) {
        if (aboutPanel)
            aboutPanel->startFadeIn();
        return;
    }
    if (player)
        player->handleKeys(keys);
}

MouseState PlayerScreen::toAreaPixels(const MouseState& mouse) const {
    MouseState area = mouse;
    area.x = mouse.x - origin.x;
    area.y = application.height - origin.y - mouse.y;
    return area;
}

Vector4 PlayerScreen::toWindow(const Vector4& d) const {
    return Vector4(d.x * scale.x + origin.x, d.y * scale.y + origin.y, d.z * scale.x, d.w * scale.y);
}

void PlayerScreen::performAction(int slot) {
    GuiButton* button = buttons[slot];
    switch (slot) {
    case ButtonSlot::Play: if (player) player->command(PlayerCommand::Play); break;
    case ButtonSlot::Pause: if (player) player->command(PlayerCommand::Pause); break;
    case ButtonSlot::Next: if (player) player->command(PlayerCommand::Next); break;
    case ButtonSlot::Previous: if (player) player->command(PlayerCommand::Previous); break;
    case ButtonSlot::Stop: if (player) player->command(PlayerCommand::Stop); break;
    case ButtonSlot::Shuffle:
        button->setState(button->restState == ButtonState::Active ? ButtonState::Normal : ButtonState::Active);
        if (player)
            player->command(PlayerCommand::Shuffle);
        break;
    case ButtonSlot::Exit: exiting = true; break;
    case ButtonSlot::About: if (aboutPanel) aboutPanel->startFadeIn(); break;
    case ButtonSlot::VolumeUp:
    case ButtonSlot::VolumeDown:
        if (player) {
            player->command(slot == ButtonSlot::VolumeUp ? PlayerCommand::VolumeUp : PlayerCommand::VolumeDown);
            volumeShown = player->getVolume();
        }
        break;
    default: break;
    }
}

bool PlayerScreen::handleMouse(const MouseState& mouse) {
    if (!active)
        return false;
    pointer = toAreaPixels(mouse);
    if (aboutPanel && aboutPanel->shown) {
        aboutPanel->startFadeOut(); // any mouse-button event only closes the panel
        return false;
    }
    if (exiting)
        return false;
    const float dx = pointer.x / scale.x, dy = pointer.y / scale.y;
    for (int i = 0; i < buttonCount; ++i) {
        GuiButton* b = buttons[i];
        if (!b || b->state == ButtonState::Hidden)
            continue;
        if (b->contains(dx, dy) && b->hitTest(static_cast<int>(dx), static_cast<int>(dy))) {
            if (pointer.left) {
                b->setState(ButtonState::Pressed); // acts on the release
                return false;
            }
            // A release (or a wheel notch) over the button: only a press that began on
            // this same button fires it.
            if (b->state != ButtonState::Pressed)
                return false;
            performAction(i);
            b->setState(ButtonState::Hover);
            return false;
        }
        b->restoreState();
    }
    if (player)
        player->handleListClick(pointer);
    return true;
}

void PlayerScreen::hoverButtons() {
    // While the about panel is open or the left button is held, states stay as they
    // are: a held press keeps its pressed face.
    if ((aboutPanel && aboutPanel->shown) || application.mouse.left)
        return;
    const float dx = pointer.x / scale.x, dy = pointer.y / scale.y;
    for (int i = 0; i < buttonCount; ++i) {
        GuiButton* b = buttons[i];
        if (!b || b->state == ButtonState::Hidden)
            continue;
        if (!exiting && b->contains(dx, dy) && b->hitTest(static_cast<int>(dx), static_cast<int>(dy)))
            b->setState(ButtonState::Hover);
        else
            b->restoreState();
    }
}

void PlayerScreen::hoverAndDrawButtons() {
    hoverButtons();
    glDepthMask(GL_FALSE);
    beginOrtho2D(0, designWidth, 0, designHeight);
    glLoadIdentity();
    for (int i = 0; i < buttonCount; ++i)
        if (buttons[i])
            buttons[i]->draw(); // a hidden button draws nothing
    endOrtho2D();
}

float PlayerScreen::advanceExit(double dt) {
    exitTimer += dt;
    const float a = static_cast<float>(exitTimer / exitFadeMs);
    if (player)
        player->setVolume(std::max(0.0f, volumeShown - a));
    if (exitTimer >= exitQuitMs)
        application.requestQuit();
    return a;
}

bool PlayerScreen::keepRowsInComposite(const Vector4& listBox) {
    const ListLook look = player->listLook();
    if (layers.listReady && look == rowsLook)
        return true;
    const Vector4 box(listBox.x - origin.x, listBox.y - origin.y, listBox.z, listBox.w);
    if (!layers.beginRows(box))
        return false;
    glPushAttrib(GL_VIEWPORT_BIT);
    glPushMatrix();
    player->drawRows(box);
    glPopMatrix();
    glPopAttrib();
    layers.endRows();
    rowsLook = look;
    return true;
}

void PlayerScreen::drawFrame(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize) {
    if (active)
        drawScreen(frameScale, frameOrigin, areaSize, true);
}

void PlayerScreen::drawScreen(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize, bool animate) {
    scale = frameScale;
    origin = frameOrigin;
    pointer = toAreaPixels(application.mouse);
    const double dt = animate ? application.timer.delta : 0.0;

    // Background at its own size from the area's lower-left corner, cut off by the
    // viewport; the underlay stretched over the whole area.
    glDepthMask(GL_FALSE);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    if (areaSize.x != lastAreaSize.x || areaSize.y != lastAreaSize.y) {
        resized = framesAtSize > 0;
        lastAreaSize = areaSize;
        framesAtSize = 0;
    }
    if (framesAtSize <= framesBeforeComposite)
        ++framesAtSize;
    const bool settling =
        framesAtSize <= (resized ? framesBeforeComposite : 1) && !layers.readyFor(areaSize, scale);
    const bool cached =
        !settling && layers.prepare(background, underlay, overlay, scale, areaSize, liveRegions(scale));
    // Nothing has touched the window since the last frame, which was drawn from this
    // composite at this place: if the back buffer keeps its pixels, only what that frame
    // drew live needs the composite again.
    const bool untouched = cached && partialReady && windowKept && !drawnOver && partialOrigin.x == origin.x &&
                           partialOrigin.y == origin.y && partialBuild == layers.builds;
    readMark(untouched, areaSize);
    const bool partial = untouched && backBufferKept();
    // The list's rows change only with the selection, the hover, the current entry or
    // the size: while they stay the same, the composite copied below already holds them.
    const Vector4 listBox = toWindow(listPlace);
    if (player) {
        player->holdFaceSize = settling && resized;
        player->layoutList(listBox, origin, areaSize, pointer);
    }
    // While a new size settles, the composite of the last size stands in, stretched,
    // rows and all (drawing the layers directly would cost several frames' time).
    const bool stretched = settling && layers.drawStretched();
    const bool rowsInComposite =
        (cached && player && keepRowsInComposite(listBox)) || (stretched && layers.listReady);
    if (cached) {
        if (partial && layers.drawBaseParts(origin, redrawnRegions()))
            ++partialFrames;
        else
            layers.drawBase(origin);
    } else if (!stretched) {
        drawLayerQuad(background, 1.0f / scale.x, 1.0f / scale.y);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
        drawLayerQuad(underlay, 1.0f, 1.0f);
        glDisable(GL_BLEND);
    }
    glDepthMask(GL_TRUE);
    endOrtho2D();

    glPushMatrix();
    glPushAttrib(GL_VIEWPORT_BIT); // the elements below set their own viewports
    if (scroller) {
        scroller->update(dt);
        scroller->draw(toWindow(scrollerPlace));
    }
    if (player) {
        if (!rowsInComposite)
            player->drawRows(listBox);
        player->drawBars(origin, areaSize);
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

    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    beginOrtho2D(0, 1, 0, 1);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (cached || stretched)
        layers.drawOverlay(stretched);
    else
        drawLayerQuad(overlay, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    endOrtho2D();

    hoverAndDrawButtons();

    if (aboutPanel) {
        aboutPanel->update(dt);
        aboutPanel->draw();
    }

    if (exiting) {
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
    const bool panelShown = aboutPanel && (aboutPanel->shown || aboutPanel->fadingIn || aboutPanel->fadingOut);
    partialReady = cached && !exiting && !panelShown;
    partialOrigin = origin;
    partialBuild = layers.builds;
    drawnOver = false;
    if (partialReady)
        writeMark();
    glEnable(GL_DEPTH_TEST);
}

bool PlayerScreen::rehearse(Vector2 frameScale, Point2i frameOrigin, Point2i areaSize) {
    if (active || rehearsals >= rehearsalFrames)
        return false;
    drawScreen(frameScale, frameOrigin, areaSize, false);
    drawnOver = true; // the caller clears it: the next frame draws every pixel
    ++rehearsals;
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

void PlayerScreen::readMark(bool untouched, Point2i areaSize) {
    if (application.glGeneration != markGeneration || areaSize.x != markAreaSize.x || areaSize.y != markAreaSize.y) {
        // New buffers (a new size or context): found out again.
        markGeneration = application.glGeneration;
        markAreaSize = areaSize;
        keptConfirmations = 0;
        markPending = false;
        return;
    }
    const bool pending = markPending;
    markPending = false;
    if (!pending || keptConfirmations < 0 || backBufferKept() || !untouched)
        return; // decided already, or the pixel was cleared or drawn over since: it tells nothing
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    readFromDrawBuffer();
    glReadPixels(markPixel.x, markPixel.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const bool same = rgba[0] == mark[0] && rgba[1] == mark[1] && rgba[2] == mark[2];
    keptConfirmations = same ? keptConfirmations + 1 : -1;
}

void PlayerScreen::writeMark() {
    if (keptConfirmations < 0 || backBufferKept())
        return;
    // A pixel inside the scroller's region, which every frame redraws from the composite.
    const Vector4 place = toWindow(scrollerPlace);
    markPixel = Point2i(static_cast<int>(place.x) + 1, static_cast<int>(place.y) + 1);
    // The pixel as this frame leaves it, with the lowest bit of one or two of its colours
    // turned over, in a pattern that differs from one mark to the next: a buffer that
    // held an older frame would show an older mark.
    uint8_t rgba[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    readFromDrawBuffer();
    glReadPixels(markPixel.x, markPixel.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    static const uint8_t patterns[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    const uint8_t* flip = patterns[probeSerial++ % 4];
    for (int c = 0; c < 3; ++c)
        mark[c] = static_cast<uint8_t>(rgba[c] ^ flip[c]);
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    glEnable(GL_SCISSOR_TEST);
    glScissor(markPixel.x, markPixel.y, 1, 1);
    glClearColor(mark[0] / 255.0f, mark[1] / 255.0f, mark[2] / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    markPending = true;
}
