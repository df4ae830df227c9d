// The whole music disk on the demo compilation, driven like a listener drives it: real
// key presses and clicks under a private X server, the sound captured by SDL's disk
// driver, and the log, screenshots and exit status read back (MusicDiskSession.h).
#include "e2e/MusicDiskSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

TEST_F(MusicDiskTest, IntroPlaysOverTheFirstTrackAndEscapeRevealsThePlayer) {
    launch({});
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("compilations/velmora2/part1/"), std::string::npos);
    std::this_thread::sleep_for(4s);
    std::string intro = shot("intro");
    EXPECT_LT(brightness(intro), 0.08) << "the intro runs over black";
    double start = captureSeconds(capture());
    EXPECT_GT(captureLevel(capture(), start - 2.0, start), 0.01) << "track 0 is heard during the intro";

    // While the intro runs, the player's keys do nothing: no other track, no exit fade
    // (which would end the program within about two seconds).
    for (const char* key : {"Right", "Down", "Return", "F1", "alt+F4"})
        program.key(key);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(loads(), 1) << "a key played a track during the intro";
    ASSERT_TRUE(program.running()) << "Left Alt + F4 ended the intro";

    program.key("Escape");
    // The fade starts at full white on the frame that takes the key and fades over a
    // second: at any frame rate the window is more than 0.6 white for 0.4 s or more (a
    // slow frame keeps its white up until the next one). That is less than a screenshot
    // file can take to make on a busy machine: the window's pixels are read straight from
    // the X server instead.
    double white = 0.0;
    for (auto end = std::chrono::steady_clock::now() + 8s; white <= 0.6 && std::chrono::steady_clock::now() < end;)
        white = std::max(white, program.windowBrightness());
    EXPECT_GT(white, 0.6) << "Escape shows the player under a white fade";
    double b = brightnessUntil("player", [](double b) { return b > 0.05 && b < 0.5; }, 30s);
    EXPECT_GT(b, 0.05);
    EXPECT_LT(b, 0.5);
    // After the reveal Escape does nothing: no second white fade, and the player stays.
    program.key("Escape");
    double brightest = 0.0;
    for (auto end = std::chrono::steady_clock::now() + 2500ms; std::chrono::steady_clock::now() < end;)
        brightest = std::max(brightest, program.windowBrightness());
    EXPECT_LT(brightest, 0.5) << "Escape after the reveal faded the screen again";
    EXPECT_TRUE(program.running());
    exitThroughButton();
}

TEST_F(MusicDiskTest, IntroEndsByItselfAfterSeventyThreeSeconds) {
    launch({});
    ASSERT_TRUE(waitForLoads(1));
    std::this_thread::sleep_for(30s);
    EXPECT_LT(brightness(shot("intro-30s")), 0.2);
    std::this_thread::sleep_for(46s);
    // The intro ended about 73 s after the start; a busy machine may draw the player late.
    double b = brightnessUntil("after-intro", [](double b) { return b > 0.05 && b < 0.5; }, 20s);
    EXPECT_GT(b, 0.05);
    EXPECT_LT(b, 0.5);
    exitThroughButton();
}

TEST_F(MusicDiskTest, SkipIntroWaitsForPlayAndTheTransportFollowsClicksAndKeys) {
    launch({"-skipintro"});
    ASSERT_TRUE(waitUntilDrawn());
    std::string first = shot("first");
    EXPECT_GT(brightness(first), 0.05) << "the player screen shows at once";
    EXPECT_EQ(loads(), 0) << "nothing plays before the play button";
    EXPECT_LT(captureLevel(capture(), 0, captureSeconds(capture())), 0.001);

    clickButton("play");
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos) << lastLoaded();
    // The file is logged as loaded before its channel starts; next and previous are
    // ignored until then, so each waits a little, as a listener's next click would.
    std::this_thread::sleep_for(500ms);
    clickButton("next");
    ASSERT_TRUE(waitForLoads(2));
    EXPECT_NE(lastLoaded().find("part1/02-"), std::string::npos) << lastLoaded();
    std::this_thread::sleep_for(1500ms); // the first track's fade-out is over on a quiet machine
    EXPECT_TRUE(waitForCaptureLevel([](double level) { return level > 0.01; })) << "the next track is heard";

    clickButton("prev");
    ASSERT_TRUE(waitForLoads(3));
    EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos) << lastLoaded();
    std::this_thread::sleep_for(500ms);
    program.key("Right");
    ASSERT_TRUE(waitForLoads(4));
    EXPECT_NE(lastLoaded().find("part1/02-"), std::string::npos) << lastLoaded();
    std::this_thread::sleep_for(500ms);
    program.key("Left");
    ASSERT_TRUE(waitForLoads(5));
    EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos) << lastLoaded();

    std::this_thread::sleep_for(500ms);
    clickButton("stop");
    EXPECT_TRUE(waitForCaptureLevel([](double level) { return level < 0.001; })) << "stop silences the music";
    exitThroughButton();
}

TEST_F(MusicDiskTest, ShuffleListClicksReturnAndTheAboutPanel) {
    launch({"-skipintro"});
    ASSERT_TRUE(waitUntilDrawn());
    auto [sx, sy] = buttonCentre("shuffle");
    // The button's resting look, with the pointer away from every button (the hover look
    // goes with the next frames).
    auto restingLook = [&, sx = sx, sy = sy](const std::string& name) {
        program.moveMouse(5, 5);
        std::this_thread::sleep_for(1200ms);
        return brightness(shot(name), sx - 30, sy - 8, 60, 16);
    };
    double normal = restingLook("shuffle-normal");
    clickButton("shuffle");
    double active = restingLook("shuffle-active");
    EXPECT_GT(std::fabs(active - normal), 0.02) << "shuffle rests in its active look";
    clickButton("shuffle");
    program.moveMouse(5, 5);
    double off = brightnessUntil(
        "shuffle-off", [&](double b) { return std::fabs(b - normal) <= 0.01; }, 30s, sx - 30, sy - 8, 60, 16);
    EXPECT_NEAR(off, normal, 0.01) << "a second click returns it to normal";

    auto [lx, ly] = listLine(8); // entry 2 while entry 0 is selected (seventh line)
    program.click(lx, ly);
    std::this_thread::sleep_for(200ms);
    program.key("Return");
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("part1/03-"), std::string::npos) << lastLoaded();

    // About panel: F1 opens it, darkening the screen behind its text; any key closes it.
    // The probe is the bright title art at the upper right, where the panel has no text.
    program.moveMouse(5, 5);
    auto [ax, ay] = toWindow(1725, 1020);
    double plain = brightness(shot("before-about"), ax, ay, 90, 50);
    program.key("F1");
    double covered = brightnessUntil("about", [&](double b) { return b < plain * 0.6; }, 30s, ax, ay, 90, 50);
    EXPECT_LT(covered, plain * 0.6) << "the about panel shows";
    program.key("space");
    double closed = brightnessUntil(
        "about-closed", [&](double b) { return std::fabs(b - plain) <= plain * 0.1; }, 30s, ax, ay, 90, 50);
    EXPECT_NEAR(closed, plain, plain * 0.1);
    EXPECT_EQ(loads(), 1) << "closing the panel played nothing";
    exitThroughButton();
}

TEST_F(MusicDiskTest, PauseWaitsOnBlackUntilSpace) {
    launch({"-pause", "-skipintro"});
    ASSERT_TRUE(waitForText(dir.file("log.html"), " --- Application started ---"));
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(brightness(shot("waiting")), 0.005);
    EXPECT_EQ(loads(), 0);
    program.key("space");
    ASSERT_TRUE(waitForLoads(1));
    EXPECT_NE(lastLoaded().find("part1/01-"), std::string::npos);
    EXPECT_GT(brightnessUntil("started", [](double b) { return b > 0.05; }, 30s), 0.05);
    exitThroughButton();
}

TEST_F(MusicDiskTest, ResizingLetterboxesAndTheMusicPlaysOn) {
    launch({"-skipintro"});
    ASSERT_TRUE(waitUntilDrawn());
    clickButton("play");
    ASSERT_TRUE(waitForLoads(1));
    program.resizeWindow(1000, 1000);
    ASSERT_TRUE(waitForText(dir.file("log.html"), "Window resized to: (1000, 1000)"));
    windowWidth = windowHeight = 1000;
    // Drawing area 1000 x 562 at (0, 219): black bars above and below. A busy machine
    // may take a while to draw the first frames at the new size.
    EXPECT_GT(brightnessUntil("letterbox", [](double b) { return b > 0.05; }, 30s, 0, 225, 1000, 550), 0.05);
    std::string boxed = dir.file("letterbox.png"); // the screenshot that showed it
    EXPECT_LT(brightness(boxed, 0, 0, 1000, 215), 0.002);
    EXPECT_LT(brightness(boxed, 0, 785, 1000, 215), 0.002);
    EXPECT_GT(brightness(boxed, 0, 225, 1000, 550), 0.05);
    double now = captureSeconds(capture());
    EXPECT_GT(captureLevel(capture(), now - 0.5, now), 0.01) << "the music plays on";

    // The selection moves off the playing track, so a Return taken for "play the
    // selected entry" would be heard as a new load.
    program.key("Down");
    // xdotool lets go of Alt before Return: the chord only switches.
    program.key("alt+Return");
    ASSERT_TRUE(waitForText(dir.file("log.html"), "Fullscreen mode activated"));
    // Alt held through three switches: SDL lets go of it at each mode change and learns
    // it back from the keyboard, so every Return switches again.
    program.keyDown("alt");
    program.key("Return");
    ASSERT_TRUE(waitForText(dir.file("log.html"), "Window mode activated"));
    program.key("Return");
    ASSERT_TRUE(waitForLogCount("Fullscreen mode activated", 2));
    program.key("Return");
    ASSERT_TRUE(waitForLogCount("Window mode activated", 2));
    program.keyUp("alt");
    std::this_thread::sleep_for(1s); // a stray request would be loaded by now
    EXPECT_EQ(loads(), 1) << "switching the mode played the selected track";
    program.closeWindow(); // the close button ends at once, without the fade
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST_F(MusicDiskTest, ExitButtonAndAltF4FadeOutAndEndCleanly) {
    // A small window keeps the frames short on a busy machine with a software renderer.
    windowWidth = 640;
    windowHeight = 360;
    launch({"-skipintro", "-w", "640", "-h", "360"});
    ASSERT_TRUE(waitUntilDrawn());
    clickButton("play");
    ASSERT_TRUE(waitForLoads(1));
    std::this_thread::sleep_for(2500ms);
    // The track's level before the click, over two seconds to even out its ups and downs.
    const double beforeClick = captureSeconds(capture());
    const double before = captureLevel(capture(), beforeClick - 2.0, beforeClick);
    const double shown = program.windowBrightness();
    const auto begin = std::chrono::steady_clock::now();
    clickButton("exit");
    // The picture goes to black over the fade, and its last frame, black, stays up while
    // the program shuts down: at any frame rate the window darkens before it goes. It is
    // read straight from the X server, a screenshot file being too slow to make.
    double darkest = 1.0;
    for (auto end = begin + programExitWait; program.running() && std::chrono::steady_clock::now() < end;) {
        const double b = program.windowBrightness();
        if (b >= 0.0)
            darkest = std::min(darkest, b);
    }
    ASSERT_TRUE(program.waitForExit(programExitWait));
    // The fade counts from its first frame, which comes after the click.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(program.exitStatus(), 0);
    EXPECT_GT(took, 2.1);
    EXPECT_GT(shown, 0.02);
    EXPECT_LT(darkest, shown * 0.3) << "the picture fades out";
    std::string text = log();
    EXPECT_NE(text.find("Application terminating...<br>"), std::string::npos);
    EXPECT_NE(text.find("LOG ENDED"), std::string::npos);

    // The volume falls with the frames to 0 over two seconds (how it steps at each frame
    // length is the player screen's own test). At any frame rate the music goes on into
    // the fade: the first frames after the click keep most of the volume, and sound is
    // heard until the fade's last second at least (the capture keeps real time, or falls
    // a little behind it on a busy machine). Then the stream ends in silence.
    EXPECT_GT(before, 0.01);
    EXPECT_GT(captureLevel(capture(), beforeClick, beforeClick + 0.5), before * 0.3) << "the music fades, not stops";
    const double end = captureSeconds(capture());
    const double silentFrom = lastSoundSeconds(capture(), 0.0);
    EXPECT_GT(silentFrom - beforeClick, 1.0) << "the music is heard into the fade";
    EXPECT_LT(silentFrom, end - 0.005) << "and ends in silence, not broken off at its level";

    ProgramRun second;
    ASSERT_TRUE(second.start(dir.path(), {"-skipintro"}, {"SDL_AUDIODRIVER=dummy"}));
    ASSERT_FALSE(second.waitForWindow().empty());
    std::this_thread::sleep_for(3000ms);
    second.keyDown("alt");
    second.key("F4");
    second.keyUp("alt");
    ASSERT_TRUE(second.waitForExit(programExitWait));
    EXPECT_EQ(second.exitStatus(), 0);
    EXPECT_NE(log().find("LOG ENDED"), std::string::npos);
}

TEST_F(MusicDiskTest, MissingDataFolderFallsBackEverywhere) {
    std::filesystem::remove_all(dir.file("data"));
    launch({});
    std::this_thread::sleep_for(2000ms);
    program.key("Escape");
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(brightness(shot("no-data")), 0.0);
    program.closeWindow();
    ASSERT_TRUE(program.waitForExit(programExitWait));
    EXPECT_EQ(program.exitStatus(), 0);
    std::string text = log();
    for (const char* file : {"data/bg.png", "data/overlay.png", "data/underlay.png", "data/velmora2.png",
                             "data/buttons/play.png"})
        EXPECT_EQ(countOf(text, "Error reading texture: " + std::string(file) + "</font>"), 1) << file;
    // Two users load the glow sprite: the scroller's dots and the intro's logo.
    EXPECT_EQ(countOf(text, "Error reading texture: data/particle_t.tga</font>"), 2);
    EXPECT_EQ(countOf(text, "Unable to load BitmapFont: data/bracketfont.png"), 1);
    EXPECT_EQ(countOf(text, "Unable to load file 'data/logo.png'"), 1);
    EXPECT_GE(countOf(text, "Error loading font: data/HEMIHEAD.ttf"), 1);
    EXPECT_NE(text.find("LOG ENDED"), std::string::npos);
}
