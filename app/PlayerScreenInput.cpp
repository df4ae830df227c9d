#include "app/PlayerScreen.h"

// The player screen's input: keys, clicks and drags over its buttons and the progress
// bar, turned into the player's commands; the rest of the screen is in PlayerScreen.cpp.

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

void PlayerScreen::handleKeys(const uint8_t* keys) {
    if (!active)
        return;
    if (keys[Key::LeftAlt] && keys[Key::F4])
        exiting = true; // and an open about panel still closes below
    if (aboutPanel && aboutPanel->shown) {
        aboutPanel->startFadeOut(); // any key closes the panel and does nothing else
        return;
    }
    if (keys[Key::F1]) {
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
    case ButtonSlot::Exit: startExit(); break;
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
    if (pointer.left && player && player->current != -1 && dx >= progressBarLeft &&
        dx <= progressBarLeft + progressBarWidth && dy >= progressBarBottom && dy <= progressBarTop) {
        seeking = true;
        seekingEntry = player->current;
        lastSeekMs = UINT64_MAX;
        seekToPointer();
        return false;
    }
    if (seeking && !pointer.left) {
        seekToPointer(); // where the drag was let go, though no frame came between its last moves
        seeking = false;
    }
    if (trackList)
        trackList->handleListClick(pointer);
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

void PlayerScreen::showTransportButton() {
    GuiButton* play = buttons[ButtonSlot::Play];
    GuiButton* pause = buttons[ButtonSlot::Pause];
    if (!play || !pause)
        return;
    // Without its faces the pause button could not be seen or clicked: the play button stays.
    const bool playing = player && player->current != -1 && !player->isPaused() && pause->faces[0];
    GuiButton* shown = playing ? pause : play;
    GuiButton* hidden = playing ? play : pause;
    if (hidden->state != ButtonState::Hidden)
        hidden->setState(ButtonState::Hidden);
    if (shown->state == ButtonState::Hidden)
        shown->setState(ButtonState::Normal);
}

float PlayerScreen::progressAt(float x) {
    return std::min(1.0f, std::max(0.0f, (x - progressBarLeft) / progressBarWidth));
}

void PlayerScreen::seekToPointer() {
    if (!player || player->current != seekingEntry) {
        seeking = false; // the track it moved has ended or been replaced
        return;
    }
    const uint64_t length = player->lengthMs();
    if (length == 0)
        return; // not known yet (a module's first frames)
    const uint64_t target = static_cast<uint64_t>(double(progressAt(pointer.x / scale.x)) * double(length));
    if (target == lastSeekMs)
        return;
    if (player->seekTo(target))
        lastSeekMs = target;
}
