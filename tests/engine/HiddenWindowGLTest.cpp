// The main loop while its window is hidden: it follows SDL's application-active state
// (lost when the window is minimised or unmapped), calls the frame hook on every pass
// so that time goes on, and swaps no frame until the window is shown again.
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "support/TestSupport.h"

#include <SDL/SDL.h>
#include <gtest/gtest.h>

using testing_support::countOf;
using testing_support::readFile;
using testing_support::TempDir;

namespace {

int framePasses = 0;

SDL_Event activeEvent(bool gain, Uint8 state) {
    SDL_Event e{};
    e.type = SDL_ACTIVEEVENT;
    e.active.type = SDL_ACTIVEEVENT;
    e.active.gain = gain ? 1 : 0;
    e.active.state = state;
    return e;
}

} // namespace

TEST(HiddenWindow, OnlyTheActiveStateHidesAndAHiddenPassRunsTheHookButSwapsNothing) {
    TempDir dir;
    logOpen(dir.file("log.html"), "LOG", "", "RZ_Engine");
    framePasses = 0;
    application.frameHook = [] { ++framePasses; };
    application.timer.start();

    struct Step {
        bool gain;
        Uint8 state;
        bool hidden; // after the event
    };
    const Step steps[] = {
        {false, SDL_APPINPUTFOCUS, false},                 // another window has the keyboard: still seen
        {false, SDL_APPMOUSEFOCUS, false},                 // the pointer left
        {false, SDL_APPACTIVE | SDL_APPINPUTFOCUS, true},  // unmapped (classic SDL's event)
        {false, SDL_APPACTIVE, true},                      // once more (sdl12-compat's minimise): no change
        {true, SDL_APPINPUTFOCUS | SDL_APPMOUSEFOCUS, true}, // focus back, the window still not seen
        {true, SDL_APPACTIVE, false},                      // mapped again
        {true, SDL_APPACTIVE, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(&step - steps));
        SDL_Event event = activeEvent(step.gain, step.state);
        ASSERT_EQ(SDL_PushEvent(&event), 0);
        const uint64_t shown = application.framesShown;
        const int passes = framePasses;
        const double elapsed = application.timer.elapsed;
        EXPECT_TRUE(application.loopPass());
        EXPECT_EQ(application.hidden, step.hidden);
        EXPECT_EQ(framePasses, passes + 1);                              // time goes on either way
        EXPECT_GT(application.timer.elapsed, elapsed);
        EXPECT_EQ(application.framesShown, shown + (step.hidden ? 0 : 1)); // a swap only when seen
    }
    application.frameHook = nullptr;
    logClose();

    // One line at each change, with the frame count that shows nothing was drawn between.
    const std::string log = readFile(dir.file("log.html"));
    EXPECT_EQ(countOf(log, "Window hidden after frame "), 1) << log;
    EXPECT_EQ(countOf(log, "Window shown after frame "), 1) << log;
    const size_t hiddenAt = log.find("Window hidden after frame "), shownAt = log.find("Window shown after frame ");
    ASSERT_NE(hiddenAt, std::string::npos);
    ASSERT_NE(shownAt, std::string::npos);
    EXPECT_LT(hiddenAt, shownAt);
    const std::string hiddenFrame = log.substr(hiddenAt + 26, log.find(':', hiddenAt) - hiddenAt - 26);
    const std::string shownFrame = log.substr(shownAt + 25, log.find(':', shownAt) - shownAt - 25);
    EXPECT_EQ(hiddenFrame, shownFrame);
    EXPECT_FALSE(hiddenFrame.empty());
}
