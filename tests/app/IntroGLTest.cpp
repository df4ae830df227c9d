// The intro's timeline, skip and drawing in the real GL window, in a working folder of
// its own with every file the intro reads.
#include "app/Intro.h"

#include "app/CreditsCloud.h"
#include "engine/HtmlLog.h"
#include "render/LogoParticles.h"
#include "render/LogoParticlesPng.h"
#include "render/ParticleSystem.h"
#include "render/TestImages.h"
#include "render/TextFont.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

using namespace testing_support;

namespace {

// Fixture that fills a temporary folder with every file the intro opens (font, names list, logo
// and title pictures), makes that folder the working directory so the intro's relative paths find
// them, resets the global logo sequence, opens a log there and resets GL state. TearDown closes
// the log, returns to the saved folder and resets GL state again.
class IntroTest : public testing::Test {
protected:
    TempDir dir;
    // The folder to return to in TearDown; it is "." when getcwd fails.
    std::string savedDir;

    void SetUp() override {
        makeDirs(dir.file("data"));
        // The intro's font is a copy of a system font, written under the name the intro loads.
        writeFile(dir.file("data/HEMIHEAD.ttf"), readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        std::string names;
        // 43 names, each ending in a newline.
        for (int i = 0; i < 43; ++i)
            names += "Name " + std::to_string(i) + "\n";
        writeFile(dir.file("names.txt"), names);

        // Every byte 255, so the logo is fully lit; DrawsOnlyTheElementsOfTheMoment looks for its
        // red above 200 at (640, 500).
        PngPicture logo(8, 4, 3);
        for (uint8_t& byte : logo.pixels)
            byte = 255;
        writePng(dir.file("data/logo.png"), logo);
        // Rows 0 to 7 set channel 0 and rows 8 to 15 set channel 2. The draw test expects red
        // above the window's middle and blue below, so a flipped picture fails it.
        PngPicture title(16, 16, 3); // red above, blue below
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                (y < 8 ? title.at(x, y)[0] : title.at(x, y)[2]) = 255;
        writePng(dir.file("data/velmora2.png"), title);

        char buffer[4096];
        // getcwd returns null when it fails or the path does not fit the buffer; "." is kept then.
        savedDir = getcwd(buffer, sizeof buffer) ? buffer : ".";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // logoSequence is global and outlives each Intro, so it is reset here and again before
        // each Intro built in a loop.
        logoSequence = LogoSequence();
        logOpen(dir.file("log.html"), "t", "", "t");
        resetGlState();
    }
    void TearDown() override {
        // The log is closed before leaving the folder it was opened in.
        logClose();
        // Reported without aborting, so resetGlState below still runs.
        if (chdir(savedDir.c_str()) != 0)
            ADD_FAILURE() << "could not return to " << savedDir;
        resetGlState();
    }

    // Advances in steps of dt until intro time reaches `until`.
    static void runTo(Intro& intro, double until, double dt = 100.0) {
        // The 1e-9 keeps summed doubles from dropping the last step. Steps never overshoot: from 0
        // with until 14500 it makes 145 updates and ends at 14500, and with until 150 it makes one
        // update and ends at 100.
        while (intro.time + dt <= until + 1e-9)
            intro.update(dt);
    }

    static void drawFrame(Intro& intro) {
        // Each frame starts black; several checks expect exactly 0 where nothing is drawn.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The area is the whole 1280 x 720 window from (0, 0), so (640, 360) is its middle.
        intro.draw(Vector2(1, 1), Point2i(0, 0), Point2i(1280, 720));
    }
};

// First and last intro time at which an element was advanced.
struct Window {
    // -1 means never seen; an element that never advances fails against the expected table with
    // -1.
    double first = -1, last = -1;
    // first is set once, at the first call; last moves with every call.
    void saw(double t) {
        if (first < 0)
            first = t;
        last = t;
    }
};

} // namespace

// Steps in 100 ms frames and records, for each element, the first and last intro time at which its
// own clock changed across a frame.
TEST_F(IntroTest, EachElementRunsInsideItsWindowThenTheWhiteOutRevealsThePlayer) {
    Intro intro;
    EXPECT_TRUE(intro.running);
    EXPECT_FALSE(intro.revealed || intro.closing);
    ASSERT_NE(intro.particleLogo->system, nullptr);
    Window logo, caption, credits, title, whiteOut, reveal, finished;
    // The 80 s cap ends the loop if the intro never stops running.
    while (intro.running && intro.time < 80000) {
        // Clocks are read before the update so a change can be attributed to this frame's time t.
        const double logoMs = intro.particleLogo->totalMs, captionMs = intro.presents->elapsed;
        const float creditsMs = intro.credits->elapsed;
        const double titleMs = intro.title->elapsed;
        const bool wasRevealed = intro.revealed;
        intro.update(100);
        const double t = intro.time;
        if (intro.particleLogo->totalMs != logoMs) logo.saw(t);
        if (intro.presents->elapsed != captionMs) caption.saw(t);
        if (intro.credits->elapsed != creditsMs) credits.saw(t);
        if (intro.title->elapsed != titleMs) title.saw(t);
        if (intro.fade->fadingIn) whiteOut.saw(t);
        if (intro.revealed && !wasRevealed) reveal.saw(t);
        if (intro.fade->finished && intro.closing) finished.saw(t);
        // Closing never begins before the player has been revealed.
        if (!intro.revealed) {
            EXPECT_FALSE(intro.closing) << t;
        }
    }
    // For example, the logo first changes in the frame that ends at 100 ms and last in the one
    // ending at 19900 ms.
    const struct {
        const char* what;
        Window seen;
        double first, last;
    } expected[] = {
        {"logo", logo, 100, 19900},           {"caption", caption, 10100, 19900},
        {"credits", credits, 18100, 48900},   {"title", title, 50100, 69900},
        {"white-out", whiteOut, 69100, 69900}, {"reveal", reveal, 70800, 70800},
        {"fade from white done", finished, 71700, 71800},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.seen.first, e.first) << e.what;
        EXPECT_EQ(e.seen.last, e.last) << e.what;
    }
    EXPECT_FALSE(intro.running) << "stopped the frame after the fade finished";
    EXPECT_EQ(intro.time, 71800);
    EXPECT_TRUE(intro.revealed);
    EXPECT_EQ(intro.fade->alpha, 0.0f);
}

TEST_F(IntroTest, EscapeBeforeTheRevealShowsThePlayerThroughAFadeFromWhite) {
    // All skip times lie before the reveal at 70800 ms; at 0 runTo makes no update at all.
    for (double at : {0.0, 5000.0, 30000.0, 60000.0, 69500.0}) {
        SCOPED_TRACE(at);
        logoSequence = LogoSequence();
        Intro intro;
        runTo(intro, at);
        intro.skip();
        EXPECT_TRUE(intro.revealed);
        EXPECT_TRUE(intro.closing);
        EXPECT_TRUE(intro.fade->running && intro.fade->fadingOut);
        EXPECT_FALSE(intro.fade->finished || intro.fade->fadingIn);

        // The key came during a slow frame: the fade starts with it, at full white.
        intro.update(700);
        // Alpha is still exactly 1 after the 700 ms frame, so the slow frame is not counted into
        // the fade.
        EXPECT_EQ(intro.fade->alpha, 1.0f);
        drawFrame(intro);
        const Rgba middle = readPixel(640, 360);
        // 249 leaves room for a step or two of rounding in the framebuffer.
        EXPECT_GE(middle.r, 249) << "a full white quad and nothing of the intro's own";
        EXPECT_GE(middle.g, 249);
        EXPECT_GE(middle.b, 249);

        // Counting starts at 1 for the white frame already drawn. The cap of 200 ends the loop if
        // the fade never finishes.
        int frames = 1;
        while (intro.running && frames < 200) {
            intro.update(16);
            ++frames;
        }
        EXPECT_EQ(frames, 65) << "the white frame, 1008 ms of fade, then one more frame";
        drawFrame(intro);
        // Once the fade is gone the middle pixel has no red.
        EXPECT_EQ(readPixel(640, 360).r, 0) << "the fade is gone";
    }
}

// Runs to 71000 ms, after the reveal at 70800 ms, and checks that skip leaves the fade's elapsed
// time and alpha untouched.
TEST_F(IntroTest, EscapeAfterTheRevealDoesNothing) {
    Intro intro;
    runTo(intro, 71000);
    ASSERT_TRUE(intro.revealed);
    const double fadeElapsed = intro.fade->elapsed;
    const float alpha = intro.fade->alpha;
    intro.skip();
    EXPECT_EQ(intro.fade->elapsed, fadeElapsed);
    EXPECT_EQ(intro.fade->alpha, alpha);
    // 72000 ms is past the end at 71800 ms, so the intro has stopped.
    runTo(intro, 72000);
    EXPECT_FALSE(intro.running);
    intro.skip();
    EXPECT_FALSE(intro.running) << "a stopped intro stays stopped";
    EXPECT_FALSE(intro.fade->running);
}

// After one oversized frame the intro must still finish within 2 * 64 + 50 = 178 further 16 ms
// frames.
TEST_F(IntroTest, AFrameLongerThanASecondStillEndsTheIntro) {
    const struct {
        const char* what;
        double from, frame;
    } cases[] = {
        {"1.5 s across the white-out", 68900, 1500},
        {"7 s over white-out and reveal", 68000, 7000},
        {"3 s over the whole reveal window", 70600, 3000},
        {"one frame of the whole intro", 0, 80000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logoSequence = LogoSequence();
        Intro intro;
        runTo(intro, c.from);
        // The last case passes the whole timeline in a single 80000 ms update from time 0.
        intro.update(c.frame);
        int frames = 0;
        while (intro.running && frames < 500) {
            intro.update(16);
            ++frames;
        }
        EXPECT_FALSE(intro.running);
        EXPECT_TRUE(intro.revealed);
        EXPECT_LE(frames, 2 * 64 + 50) << "white-out, wait for the reveal, fade from white";
    }
}

// Drives a TitleFlash on its own in 5 ms steps and checks its angle, scale and three flashes at
// fixed times.
TEST_F(IntroTest, TitleFlashesShakesAndPulsesOnTheBeat) {
    TitleFlash title("data/velmora2.png");
    EXPECT_EQ(title.scale, 0.25f);
    EXPECT_EQ(title.flashA.duration, 1000.0);

    title.update(5);
    EXPECT_TRUE(title.flashA.running && title.flashA.fadingOut) << "a white flash at the first step";
    // After 5 ms of the 1000 ms flash: 1 - 5/1000 = 0.995.
    EXPECT_FLOAT_EQ(title.flashA.alpha, 1.0f - 5.0f / 1000.0f);

    // Sampled in 5 ms steps: e, then the angle and scale after that step.
    const struct {
        double e;
        float angle, scale;
        bool flashAActive, flashBActive, flashCActive;
    } samples[] = {
        {1500, 0, 0.25f, false, false, false},  {4005, 0, 0.4f, false, true, false},
        {8005, 0, 0.7f, false, false, true},    {11000, 0, 0.7f, false, false, false},
        {12060, -15, 0.7f, false, false, false}, {12200, 15, 0.7f, false, false, false},
        {12300, -30, 0.7f, false, false, false}, {12400, 30, 0.7f, false, false, false},
        {12700, -30, 0.7f, false, false, false}, {12725, 30, 0.7f, false, false, false},
        {13100, -15, 0.7f, false, false, false}, {13900, 30, 0.7f, false, false, false},
        {14000, -45, 0.7f, false, false, false}, {14200, 0, 0.25f, false, false, false},
        {14300, 0, 1.5f, false, false, false},   {14600, 0, 1.5f, false, false, false},
        {14800, 0, 0.5f, false, false, false},   {15100, 0, 2.0f, false, false, false},
        {15200, 0, 1.0f, false, false, false},   {15300, 0, 0.25f, false, false, false},
        {15400, 0, 1.5f, false, false, false},   {15600, 0, 0.25f, false, false, false},
        {15725, 0, 1.0f, false, false, false},   {16000, 0, 1.0f, true, false, false},
        {19000, 0, 1.0f, false, false, false},
    };
    for (const auto& s : samples) {
        // Every sample time is a multiple of 5, so stepping stops exactly on it.
        while (title.elapsed + 5 <= s.e + 1e-9)
            title.update(5);
        EXPECT_EQ(title.angle, s.angle) << "at " << s.e;
        EXPECT_EQ(title.scale, s.scale) << "at " << s.e;
        EXPECT_EQ(title.flashA.running, s.flashAActive) << "at " << s.e;
        EXPECT_EQ(title.flashB.running, s.flashBActive) << "at " << s.e;
        EXPECT_EQ(title.flashC.running, s.flashCActive) << "at " << s.e;
        // The picture stays fully opaque through every sample.
        EXPECT_EQ(title.pictureAlpha, 1.0f);
    }

    // The log is closed so its file is complete before being read back.
    logClose();
    const std::string log = readFile(dir.file("log.html"));
    // Log lines take the form "time : scale<br>". The pulse values must appear, but nothing before
    // 14000 ms and no line at scale 1.
    EXPECT_NE(log.find("14200 : 0.25<br>"), std::string::npos) << "the pulse is logged";
    EXPECT_NE(log.find("15100 : 2<br>"), std::string::npos);
    EXPECT_EQ(log.find("14000 : 0.7"), std::string::npos) << "not before 14000 ms";
    EXPECT_EQ(log.find("15200 : 1<br>"), std::string::npos) << "not at scale 1";
    EXPECT_EQ(log.find("16000 : 1<br>"), std::string::npos);
}

// alpha() and spacing() depend only on elapsed, which is set directly.
TEST_F(IntroTest, CaptionFadesInAsItsLettersCloseUpAndOutByEightSeconds) {
    PresentsCaption caption;
    ASSERT_NE(caption.font->font, nullptr);
    const struct {
        double e;
        float alpha, spacing;
    } cases[] = {
        {0, 0, 30},      {2000, 0.5f, 15}, {4000, 1, 0},     {4500, 1.125f, 0},
        {5000, 1, 0},    {6500, 0.5f, 0},  {8000, 0, 0},     {9500, -0.5f, 0},
    };
    for (const auto& c : cases) {
        caption.elapsed = c.e;
        EXPECT_FLOAT_EQ(caption.alpha(), c.alpha) << c.e;
        EXPECT_FLOAT_EQ(caption.spacing(), c.spacing) << c.e;
    }
}

TEST_F(IntroTest, DrawsOnlyTheElementsOfTheMoment) {
    Intro intro;
    GLfloat projectionBefore[16], projectionAfter[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projectionBefore);

    // 14.5 s: the logo is up there, the caption (4.5 s into its own time) in the middle.
    runTo(intro, 14500);
    drawFrame(intro);
    EXPECT_GT(readPixel(640, 500).r, 200) << "logo";
    int caption = 0;
    // A 400 x 120 box around the window's middle.
    for (const Rgba& p : readPixels(440, 300, 400, 120))
        caption += p.r;
    EXPECT_GT(caption, 0) << "caption";

    runTo(intro, 18000); // the caption has faded out although it is still drawn
    drawFrame(intro);
    caption = 0;
    for (const Rgba& p : readPixels(440, 300, 400, 120))
        caption += p.r;
    EXPECT_EQ(caption, 0);

    // 30 s: names of the credits cloud; 49.5 s: between credits and title, nothing.
    auto screenBrightness = [] {
        long sum = 0;
        for (const Rgba& p : readPixels(0, 0, 1280, 720))
            sum += p.r + p.g + p.b;
        return sum;
    };
    runTo(intro, 30000);
    drawFrame(intro);
    EXPECT_GT(screenBrightness(), 0) << "credits";
    runTo(intro, 49500);
    drawFrame(intro);
    EXPECT_EQ(screenBrightness(), 0);

    // 60 s: the title picture alone, upright: red above the middle, blue below.
    runTo(intro, 60000);
    drawFrame(intro);
    // Rows count from the bottom: 460 is above the middle, 260 below.
    const Rgba above = readPixel(640, 460), below = readPixel(640, 260);
    EXPECT_GT(above.r, 200);
    EXPECT_LT(above.b, 50);
    EXPECT_GT(below.b, 200);
    EXPECT_LT(below.r, 50);
    // x 100 lies left of the title picture.
    EXPECT_EQ(readPixel(100, 360).r + readPixel(100, 360).b, 0) << "outside the picture";

    // The white-out halfway.
    runTo(intro, 69600);
    drawFrame(intro);
    const Rgba half = readPixel(100, 360);
    // At 69600 ms, 500 ms into the white-out that starts at 69100 ms, the test expects the red at
    // x 100 to be about 0.6 * 255 = 153.
    EXPECT_NEAR(half.r, 0.6 * 255, 3);

    // Drawing must leave the projection matrix as it was and the matrix mode at GL_MODELVIEW.
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projectionAfter[i], projectionBefore[i]) << "the projection is put back";
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A long names file: only the names that show (between depths -10 and 0) are rendered,
// so the intro keeps its pace; what shows is the same as with a short list's names.
TEST_F(IntroTest, ALongCreditsListRendersOnlyTheNamesThatShow) {
    // Names are joined with newlines and there is none at the end, so the count is exactly 40000.
    std::string names;
    for (int i = 0; i < 40000; ++i)
        names += (i ? "\nName " : "Name ") + std::to_string(i);
    writeFile(dir.file("names.txt"), names);
    CreditsCloud cloud;
    ASSERT_EQ(cloud.count, 40000);
    ASSERT_NE(cloud.font, nullptr);
    // No Intro is built here, so the projection the cloud draws under is loaded directly.
    loadIntroProjection();
    int most = 0;
    long lit = 0;
    // Eleven samples from 0 to 21500 ms; each update passes the difference, so the cloud's elapsed
    // lands on t.
    for (double t = 0; t <= 21500; t += 2150) {
        cloud.update(t - cloud.elapsed);
        int visible = 0;
        for (const Vector3& p : cloud.positions)
            visible += CreditsCloud::alphaAt(p.z) > 0.0f;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        cloud.draw();
        EXPECT_EQ(cloud.namesDrawn, visible) << "at " << t << " ms";
        most = std::max(most, cloud.namesDrawn);
        for (const Rgba& p : readPixels(0, 0, 1280, 720))
            lit += p.r;
    }
    EXPECT_GT(most, 0);
    // 21 = 10 / 0.5 + 1 names, counting both ends of the depth span.
    EXPECT_LE(most, 21) << "the names 0.5 apart between -10 and 0";
    EXPECT_GT(lit, 0) << "the names that show are drawn";
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(IntroTest, ReloadMakesFontsAndTexturesAgain) {
    TestImage sprite(8, 8);
    for (auto& p : sprite.pixels)
        p = ImagePixel{255, 255, 255, 128};
    writeTga(dir.file("data/particle_t.tga"), sprite);
    Intro intro;
    // What a lost GL context leaves: texture names that are gone. The logo's sprite
    // while the logo shows (it is released with the logo)...
    glDeleteTextures(1, &intro.particleLogo->sprite.glName);
    intro.reload();
    EXPECT_TRUE(glIsTexture(intro.particleLogo->sprite.glName));
    // ...and the title's picture while it shows. The fonts in use are marked, so that a
    // font made again can be told from them.
    runTo(intro, 60000);
    drawFrame(intro);
    ASSERT_GT(readPixel(640, 460).r, 200) << "the title";
    const std::vector<Rgba> before = readPixels(0, 0, 1280, 720);
    glDeleteTextures(1, &intro.title->picture.glName);
    // Both faceSize values are overwritten with 7 as a marker. After the reload they read 36 and
    // 52, which shows the fonts were made again.
    intro.presents->font->faceSize = 7;
    intro.credits->font->faceSize = 7;
    intro.reload();
    ASSERT_NE(intro.presents->font, nullptr);
    EXPECT_NE(intro.presents->font->font, nullptr);
    EXPECT_EQ(intro.presents->font->faceSize, 36);
    EXPECT_EQ(intro.credits->font->faceSize, 52);
    EXPECT_TRUE(glIsTexture(intro.title->picture.glName));
    drawFrame(intro);
    const std::vector<Rgba> after = readPixels(0, 0, 1280, 720);
    int differing = 0;
    // Counts pixels whose red, green or blue differs between the two frames.
    for (size_t i = 0; i < before.size(); ++i)
        differing += before[i].r != after[i].r || before[i].g != after[i].g || before[i].b != after[i].b;
    EXPECT_EQ(differing, 0) << "the title draws as before the reload";
}

TEST_F(IntroTest, MissingFilesLeaveTheTimelineAsItIs) {
    // The fixture's folder is left and an empty one entered, so none of the intro's files are
    // found; TearDown still returns to savedDir.
    ASSERT_EQ(chdir(savedDir.c_str()), 0);
    TempDir empty;
    ASSERT_EQ(chdir(empty.path().c_str()), 0);
    const int before = logEntryCount();
    Intro intro;
    // names.txt, two fonts, the sprite, the logo and the title picture.
    EXPECT_EQ(logEntryCount(), before + 6);
    // With no names file the cloud falls back to this single line.
    EXPECT_EQ(intro.credits->names, std::vector<std::string>{"A lot of people"});
    // The intro still runs to its end without its files.
    runTo(intro, 75000);
    EXPECT_FALSE(intro.running);
    EXPECT_TRUE(intro.revealed);
    // Drawing without any of the files must also get through a frame.
    drawFrame(intro);
}
