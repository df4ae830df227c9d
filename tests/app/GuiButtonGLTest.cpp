// The buttons of a fully loaded player screen, driven the way the program drives them:
// mouse events through handleMouse and hover through whole frames. The faces and the
// catalogue come from the test's own working folder.
#include "app/GuiButton.h"
#include "app/Player.h"
#include "app/PlayerScreen.h"
#include "app/PlayerScreenWorkspace.h"
#include "audio/SoundSystem.h"
#include "engine/HtmlLog.h"
#include "render/AboutPanel.h"
#include "support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace testing_support;

namespace {

// Centres of the opaque part of each slot's face, and points beside every button.
struct DesignPoint {
    float x, y;
};
constexpr float opaqueOffset = buttonClearColumns + (buttonWidth - buttonClearColumns) / 2.0f;
DesignPoint onButton(float left, float bottom) { return {left + opaqueOffset, bottom + buttonHeight / 2.0f}; }
const DesignPoint playSpot = onButton(448, 904);
const DesignPoint nextSpot = onButton(523, 913);
const DesignPoint prevSpot = onButton(381, 914);
const DesignPoint stopSpot = onButton(421, 865);
const DesignPoint shuffleSpot = onButton(421, 980);
const DesignPoint exitSpot = onButton(15, 1030);
const DesignPoint aboutSpot = onButton(51, 1035);
const DesignPoint volUpSpot = onButton(602, 928);
const DesignPoint volDownSpot = onButton(277, 928);
const DesignPoint emptySpot{1300, 950}; // nothing but the background

class ButtonsOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        resetGlState();
        workspace = std::make_unique<ScreenWorkspace>();
        screen = std::make_unique<PlayerScreen>();
        screen->load(workspace->soundSystem());
        screen->active = true;
        application.mouse = MouseState();
        application.quitRequested = false;
        pointAt(emptySpot.x, emptySpot.y);
        drawScreenFrame(*screen); // lays out the list and stores scale and origin
    }
    void TearDown() override {
        screen.reset();
        workspace.reset();
        application.mouse = MouseState();
        application.quitRequested = false;
    }

    bool press(DesignPoint p) {
        pointAt(p.x, p.y);
        application.mouse.left = true;
        return screen->handleMouse(application.mouse);
    }
    bool release(DesignPoint p) {
        pointAt(p.x, p.y);
        application.mouse.left = false;
        return screen->handleMouse(application.mouse);
    }
    void click(DesignPoint p) {
        press(p);
        release(p);
    }
    bool wheel(DesignPoint p) {
        pointAt(p.x, p.y);
        application.mouse.wheel += 1;
        return screen->handleMouse(application.mouse);
    }
    // Moves the pointer and lets one frame refresh the hover states.
    void hoverAt(DesignPoint p) {
        pointAt(p.x, p.y);
        drawScreenFrame(*screen);
    }
    GuiButton& button(int slot) { return *screen->buttons[slot]; }
    // Next and previous do nothing while a track loads: wait for the loader of the last
    // request (its file does not exist, so it ends quickly).
    void waitForLoader() {
        for (int i = 0; i < 1000 && screen->player->sound->loading; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(screen->player->sound->loading);
    }

    std::unique_ptr<ScreenWorkspace> workspace;
    std::unique_ptr<PlayerScreen> screen;
};

} // namespace

TEST_F(ButtonsOnScreen, EachButtonsClickPerformsItsSlotsAction) {
    EXPECT_EQ(button(ButtonSlot::Play).rect.z, buttonWidth); // sizes come from the normal images
    EXPECT_EQ(button(ButtonSlot::Play).rect.w, buttonHeight);

    click(playSpot);
    EXPECT_EQ(screen->player->current, 0);
    EXPECT_EQ(button(ButtonSlot::Pause).state, ButtonState::Hidden); // shares the place, never reacts
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Hover);

    click(stopSpot);
    EXPECT_EQ(screen->player->current, -1);
    waitForLoader();

    click(nextSpot); // steps from the selection while nothing plays
    EXPECT_EQ(screen->player->current, 1);
    EXPECT_EQ(screen->player->selected, 1);

    click(volDownSpot);
    click(volDownSpot);
    EXPECT_NEAR(screen->volumeShown, 0.9f, 1e-5);
    EXPECT_NEAR(screen->player->getVolume(), 0.9f, 1e-5);
    click(volUpSpot);
    EXPECT_NEAR(screen->volumeShown, 0.95f, 1e-5);

    click(aboutSpot);
    EXPECT_TRUE(screen->aboutPanel->fadingIn);
    EXPECT_FALSE(screen->exiting);
    click(exitSpot);
    EXPECT_TRUE(screen->exiting);
}

TEST_F(ButtonsOnScreen, PreviousStepsBackwardsAroundThePlayList) {
    click(prevSpot);
    EXPECT_EQ(screen->player->current, trackCount - 1);
}

TEST_F(ButtonsOnScreen, PressAndReleaseOutsideEveryButtonDoesNothing) {
    press(playSpot);
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Pressed);
    release(emptySpot);
    drawScreenFrame(*screen);
    EXPECT_EQ(screen->player->current, -1);
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
}

TEST_F(ButtonsOnScreen, PressOnOneButtonAndReleaseOnAnotherFiresNothing) {
    struct Case {
        const char* what;
        int pressSlot;
        DesignPoint pressAt;
        int releaseSlot;
        DesignPoint releaseAt;
        ButtonState pressedAfterRelease; // the first button, before the next frame
    } cases[] = {
        // The first button comes earlier in slot order: the release passes it and restores it.
        {"play then next", ButtonSlot::Play, playSpot, ButtonSlot::Next, nextSpot, ButtonState::Normal},
        // It comes later: the release stops at the second button; the frame restores it.
        {"next then play", ButtonSlot::Next, nextSpot, ButtonSlot::Play, playSpot, ButtonState::Pressed},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        press(c.pressAt);
        release(c.releaseAt);
        EXPECT_EQ(screen->player->current, -1) << c.what;
        EXPECT_EQ(screen->player->selected, 0) << c.what;
        EXPECT_EQ(button(c.pressSlot).state, c.pressedAfterRelease) << c.what;
        EXPECT_NE(button(c.releaseSlot).state, ButtonState::Pressed) << c.what;
        drawScreenFrame(*screen); // pointer still over the second button
        EXPECT_EQ(button(c.pressSlot).state, ButtonState::Normal) << c.what;
        EXPECT_EQ(button(c.releaseSlot).state, ButtonState::Hover) << c.what;
    }
}

TEST_F(ButtonsOnScreen, ATransparentPixelFallsThroughToTheTrackList) {
    // With entry 6 selected the list starts at its top line: entry 2's row runs from
    // design y 855 to 887, under the stop button (865..889).
    screen->player->select(6);
    drawScreenFrame(*screen);
    struct Case {
        const char* what;
        DesignPoint at;
        int selectedAfter;
        bool toList;
    } cases[] = {
        {"opaque pixel presses the button", {stopSpot.x, 877}, 6, false},
        {"transparent band selects the row beneath", {423, 877}, 2, true},
    };
    for (const Case& c : cases) {
        screen->player->select(6);
        EXPECT_EQ(press(c.at), c.toList) << c.what;
        EXPECT_EQ(screen->player->selected, c.selectedAfter) << c.what;
        release(emptySpot);
    }
    EXPECT_EQ(screen->player->current, -1); // a list click selects, it does not play
}

TEST_F(ButtonsOnScreen, ShuffleRestsActiveAfterOneClickAndNormalAfterTwo) {
    click(shuffleSpot);
    EXPECT_TRUE(screen->player->shuffle);
    EXPECT_EQ(button(ButtonSlot::Shuffle).state, ButtonState::Hover);
    hoverAt(emptySpot);
    EXPECT_EQ(button(ButtonSlot::Shuffle).state, ButtonState::Active);

    click(shuffleSpot);
    EXPECT_FALSE(screen->player->shuffle);
    hoverAt(emptySpot);
    EXPECT_EQ(button(ButtonSlot::Shuffle).state, ButtonState::Normal);
}

TEST_F(ButtonsOnScreen, HoverFollowsThePointerButNotWhileTheLeftButtonIsHeld) {
    hoverAt(playSpot);
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Hover);
    hoverAt({448 + 2, playSpot.y}); // the transparent band
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);

    press(playSpot);
    hoverAt(emptySpot); // still held: the press keeps its face
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Pressed);
}

TEST_F(ButtonsOnScreen, WhileTheAboutPanelIsShownAClickOnlyClosesIt) {
    hoverAt(nextSpot);
    ASSERT_EQ(button(ButtonSlot::Next).state, ButtonState::Hover);
    screen->aboutPanel->startFadeIn();
    screen->aboutPanel->update(1000.0);
    ASSERT_TRUE(screen->aboutPanel->shown);

    hoverAt(playSpot); // hover changes nothing while the panel is open
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
    EXPECT_EQ(button(ButtonSlot::Next).state, ButtonState::Hover);

    EXPECT_FALSE(press(playSpot));
    EXPECT_TRUE(screen->aboutPanel->fadingOut);
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
    release(playSpot);
    EXPECT_EQ(screen->player->current, -1);
}

TEST_F(ButtonsOnScreen, AfterExitNothingHoversOrClicks) {
    click(exitSpot);
    ASSERT_TRUE(screen->exiting);
    hoverAt(playSpot);
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
    EXPECT_FALSE(press(playSpot));
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
    release(playSpot);
    EXPECT_EQ(screen->player->current, -1);
    application.quitRequested = false;
}

TEST_F(ButtonsOnScreen, AWheelNotchOverAButtonIsSwallowedAndOverEmptySpacePassedOn) {
    EXPECT_FALSE(wheel(nextSpot));
    EXPECT_EQ(screen->player->current, -1);
    EXPECT_EQ(button(ButtonSlot::Next).state, ButtonState::Normal);
    EXPECT_TRUE(wheel(emptySpot));
}

TEST_F(ButtonsOnScreen, NothingReactsWhileTheScreenIsInactive) {
    screen->active = false;
    EXPECT_FALSE(press(playSpot));
    EXPECT_EQ(button(ButtonSlot::Play).state, ButtonState::Normal);
}

TEST(GuiButtonOnScreen, AButtonWhoseImageIsMissingHasNoSizeAndTakesNoClicks) {
    resetGlState();
    ScreenWorkspace workspace(false, "next");
    logOpen(workspace.file("log.html"), "test", "", "test");
    PlayerScreen screen;
    screen.load(workspace.soundSystem());
    screen.active = true;
    application.mouse = MouseState();
    drawScreenFrame(screen);
    logClose();
    const GuiButton& next = *screen.buttons[ButtonSlot::Next];
    EXPECT_EQ(next.rect.z, 0.0f);
    EXPECT_EQ(next.rect.w, 0.0f);
    EXPECT_NE(next.faces[0], nullptr); // still drawable: the white stand-in
    pointAt(523, 913);
    application.mouse.left = true;
    EXPECT_TRUE(screen.handleMouse(application.mouse)); // the corner itself goes to the list
    EXPECT_NE(next.state, ButtonState::Pressed);
    application.mouse = MouseState();
    const std::string log = readFile(workspace.file("log.html"));
    EXPECT_NE(log.find("data/buttons/next.png"), std::string::npos);
}
