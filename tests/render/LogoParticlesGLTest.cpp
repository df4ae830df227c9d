// The particle logo: pictures into particles, the assemble-and-scatter sequence, and
// drawing in the real GL window (the sprite texture needs a GL context).
#include "render/LogoParticles.h"

#include "app/Intro.h"
#include "engine/HtmlLog.h"
#include "render/LogoParticlesPng.h"
#include "render/ParticleDrawCalls.h"
#include "render/ParticleSystem.h"
#include "render/TestImages.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace testing_support;

namespace {

// Runs each test in a folder of its own (no data/particle_t.tga: the sprite is the white
// placeholder) with the sequence at its start.
class LogoParticlesTest : public testing::Test {
protected:
    // Working directory for the test; files written through dir.file(...) land here, and any
    // relative path the code under test opens resolves against it.
    TempDir dir;
    // Directory that TearDown returns to; it falls back to "." when getcwd fails, so TearDown then
    // stays where it is.
    std::string savedDir;

    void SetUp() override {
        char buffer[4096];
        savedDir = getcwd(buffer, sizeof buffer) ? buffer : ".";
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        // logoSequence is shared state that outlives any one LogoParticles (see
        // TheSequenceRunsOncePerProgramRun), so each test resets it to its start; without this a
        // test would begin wherever the previous one left the sequence.
        logoSequence = LogoSequence();
    }
    void TearDown() override {
        // A failed return is recorded as a failure instead of aborting, so the remaining tests
        // still run.
        if (chdir(savedDir.c_str()) != 0)
            ADD_FAILURE() << "could not return to " << savedDir;
    }

    // The LogoParticles constructor reads the file, so the PNG has to be written before it is
    // built; each call overwrites the same logo.png.
    std::unique_ptr<LogoParticles> logoFrom(const PngPicture& picture) {
        writePng(dir.file("logo.png"), picture);
        return std::make_unique<LogoParticles>(dir.file("logo.png"));
    }
};

// The other bytes stay zero from PngPicture's constructor. The expected home (-2, 1, -0.1) is the
// column minus half the width (0 - 2) and half the height minus the row (1 - 0), the same rule
// every case below follows.
PngPicture singlePixel() { // 4 x 2, one orange pixel at (0, 0)
    PngPicture picture(4, 2, 3);
    uint8_t* p = picture.at(0, 0);
    p[0] = 255;
    p[1] = 128;
    return picture;
}

// One particle's expected home and RGB colour; alpha is checked separately, against 1.
struct Expected {
    Vector3 home;
    Vector3 colour;
};

// Sums r + g + b over all pixels and ignores alpha, so zero means every pixel read back is black.
int brightness(const std::vector<Rgba>& pixels) {
    int sum = 0;
    for (const Rgba& p : pixels)
        sum += p.r + p.g + p.b;
    return sum;
}

} // namespace

// Each case checks that only non-black pixels become particles, visited column by column, with
// homes centred on the picture and colours scaled from bytes to 0..1.
TEST_F(LogoParticlesTest, LitPixelsBecomeParticlesColumnByColumn) {
    PngPicture twoPixels(3, 2, 4); // RGBA; (1, 0) comes after (0, 1): columns are outer
    twoPixels.at(1, 0)[2] = 10;
    twoPixels.at(0, 1)[0] = 20;
    // Gives all six pixels alpha 255 so that only the colour bytes differ; the four that stay
    // black must still produce no particles.
    for (int i = 0; i < 6; ++i)
        twoPixels.pixels[i * 4 + 3] = 255;

    PngPicture indexed(2, 1, 1); // 8-bit: the index is the grey level, not the palette entry
    indexed.palette.assign(256 * 3, 255); // every entry white, index 0 included
    indexed.palette[200 * 3 + 1] = indexed.palette[200 * 3 + 2] = 0; // entry 200 red
    indexed.at(1, 0)[0] = 200;

    // The black case has 25 pixels and no particles, but the loop still expects seeds and capacity
    // sized for all 25.
    const struct Case {
        const char* what;
        PngPicture picture;
        std::vector<Expected> particles;
    } cases[] = {
        {"one pixel at (0, 0) of 4 x 2", singlePixel(), {{{-2, 1, -0.1f}, {1, 128 / 255.0f, 0}}}},
        {"two pixels", twoPixels,
         {{{-1.5f, 0, -0.1f}, {20 / 255.0f, 0, 0}}, {{-0.5f, 1, -0.1f}, {0, 0, 10 / 255.0f}}}},
        {"palette picture", indexed, {{{0, 0.5f, -0.1f}, {200 / 255.0f, 200 / 255.0f, 200 / 255.0f}}}},
        {"black picture", PngPicture(5, 5, 3), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<LogoParticles> logo = logoFrom(c.picture);
        ASSERT_NE(logo->system, nullptr);
        // Seeds and capacity count every pixel, lit or not: for the 4 x 2 case this is 8 while
        // count is 1.
        const uint32_t pixels = uint32_t(c.picture.width * c.picture.height);
        EXPECT_EQ(logo->imageWidth, c.picture.width);
        EXPECT_EQ(logo->imageHeight, c.picture.height);
        EXPECT_EQ(logo->seeds.size(), pixels);
        EXPECT_EQ(logo->system->capacity, pixels) << "room for every pixel from the start";
        // ASSERT rather than EXPECT, because the loop below indexes c.particles by k and would run
        // past its end if there were more particles.
        ASSERT_EQ(logo->system->count, c.particles.size());
        size_t k = 0;
        // The loop reads seeds[k] alongside the k-th particle and checks every seed field against
        // its range.
        for (const Particle& p : logo->system->particles) {
            const Expected& e = c.particles[k];
            const PixelSeed& seed = logo->seeds[k];
            EXPECT_FLOAT_EQ(p.home.x, e.home.x) << "particle " << k;
            EXPECT_FLOAT_EQ(p.home.y, e.home.y);
            EXPECT_FLOAT_EQ(p.home.z, e.home.z);
            EXPECT_FLOAT_EQ(p.colour.x, e.colour.x);
            EXPECT_FLOAT_EQ(p.colour.y, e.colour.y);
            EXPECT_FLOAT_EQ(p.colour.z, e.colour.z);
            EXPECT_FLOAT_EQ(p.colour.w, 1.0f);
            // Each seed offset must lie in [-0.5, 0.5).
            for (float d : {seed.dx, seed.dy, seed.dz}) {
                EXPECT_GE(d, -0.5f);
                EXPECT_LT(d, 0.5f);
            }
            // spread starts between 150 and 449, and spread2 must be exactly 10 more than it.
            EXPECT_GE(seed.spread, 150.0f);
            EXPECT_LE(seed.spread, 449.0f);
            EXPECT_EQ(seed.spread2, seed.spread + 10.0f);
            ++k;
        }
        // One 16 ms frame and a draw must raise no GL error, and for the black case this covers
        // drawing an empty cloud.
        logo->update(16);
        logo->draw(); // works, and draws nothing for the black picture
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The TGA holds one red pixel at (1, 0). The seed must read r 1 and b 0 even though the file
// stores each pixel's bytes in B, G, R order.
TEST_F(LogoParticlesTest, ColoursFollowThePictureFormatNotTheByteOrder) {
    // 24-bit TGA keeps blue first in memory; the particle still comes out red.
    TestImage picture(2, 1);
    picture.at(1, 0) = {255, 0, 0, 255};
    writeTga(dir.file("logo.tga"), picture, false);
    LogoParticles logo(dir.file("logo.tga"));
    ASSERT_NE(logo.system, nullptr);
    ASSERT_EQ(logo.system->count, 1u);
    // Exact float comparison holds because byte 255 maps to exactly 1.0 and byte 0 to exactly 0.0.
    EXPECT_EQ(logo.seeds[0].r, 1.0f);
    EXPECT_EQ(logo.seeds[0].b, 0.0f);
}

TEST_F(LogoParticlesTest, MissingPictureIsLoggedAndShowsNothing) {
    // The log goes into the test folder so the test can read it back; the count is taken before
    // construction, so only the constructor's entries are counted.
    logOpen(dir.file("log.html"), "t", "", "t");
    const int before = logEntryCount();
    LogoParticles logo("data/nothing.png");
    logClose();
    EXPECT_EQ(logo.system, nullptr);
    EXPECT_EQ(logEntryCount(), before + 2) << "the sprite and the picture";
    const std::string log = readFile(dir.file("log.html"));
    EXPECT_NE(log.find("Unable to load file 'data/nothing.png'"), std::string::npos);
    EXPECT_NE(log.find("Error reading texture: data/particle_t.tga"), std::string::npos);

    // Everything below runs on a logo with a null system. update must not advance totalMs or the
    // shared sequence, draw must issue no glDrawArrays, and reupload and destroy must return
    // without failing.
    drawCallLog.reset();
    logo.update(16);
    logo.draw();
    EXPECT_EQ(logo.totalMs, 0.0);
    EXPECT_EQ(logoSequence.phaseTime, -3000.0f) << "the sequence waits for a logo that shows";
    EXPECT_TRUE(drawCallLog.drawArrays.empty());
    logo.reupload();
    logo.destroy();
}

// phaseTime starts at -3000 and grows by dt each frame. During assembly alpha is (dz + 1.5) x
// phaseTime / 6000, so it stays negative until phaseTime passes 0 and reaches its full value at
// 6000.
TEST_F(LogoParticlesTest, AssemblesInvisiblyFirstThenScattersAfterSeventeenSeconds) {
    std::unique_ptr<LogoParticles> logo = logoFrom(singlePixel());
    const Particle& p = logo->system->particles.front();
    const PixelSeed& seed = logo->seeds[0];
    const float dz = seed.dz;

    logo->update(16);
    EXPECT_FLOAT_EQ(logoSequence.phaseTime, -2984.0f);
    // With phaseTime at -2984 the factor is about -0.497, and dz + 1.5 lies in [1, 2), so alpha is
    // below zero.
    EXPECT_FLOAT_EQ(p.colour.w, (dz + 1.5f) * (-2984.0f / 6000.0f));
    EXPECT_LT(p.colour.w, 0.0f) << "invisible in the first frame";
    // colours[3] is the alpha of the first particle's first corner, since each corner takes four
    // floats.
    EXPECT_FLOAT_EQ(logo->system->colours[3], p.colour.w) << "the arrays carry the alpha";

    int frames = 1;
    // After the first frame, 562 more frames carry phaseTime from -2984 to 6008.
    while (logoSequence.phaseTime < 6000.0f) {
        logo->update(16);
        ++frames;
    }
    EXPECT_EQ(frames, 563) << "-3000 + 563 x 16 = 6008";
    EXPECT_TRUE(logoSequence.assembling) << "the frame that crosses 6000 still assembles";
    // Assembly ends on the first update after phaseTime has passed 6000, and alpha then settles at
    // the full dz + 1.5.
    logo->update(16);
    EXPECT_FALSE(logoSequence.assembling);
    EXPECT_FLOAT_EQ(p.colour.w, dz + 1.5f);
    ++frames;

    // Stops at totalMs 16992, the last multiple of 16 not above 17000, so the next update is the
    // first one past 17 s.
    while (logo->totalMs + 16 <= 17000.0) {
        logo->update(16);
        ++frames;
    }
    EXPECT_FALSE(logoSequence.scattering);
    EXPECT_FLOAT_EQ(p.colour.w, dz + 1.5f) << "complete and steady until 17 s";
    EXPECT_EQ(seed.spread, 0.0f) << "long since home";

    logo->update(16); // totalMs 17008
    EXPECT_TRUE(logoSequence.scattering);
    // The frame that crosses 17000 ms starts the scatter and resets phaseTime to 0.
    EXPECT_EQ(logoSequence.phaseTime, 0.0f);
    const float t = float(logo->totalMs);
    // At the start of the scatter the shimmer amplitude is 0.05. Each axis swings around home at
    // its own rate (0.0026, 0.0036 and 0.0016 per ms), scaled by that axis's seed offset.
    EXPECT_NEAR(p.position.x, std::cos(t * 0.0026f * seed.dx) * 0.05f + p.home.x, 1e-5f) << "shimmer 0.05";
    EXPECT_NEAR(p.position.y, std::cos(t * 0.0036f * seed.dy) * 0.05f + p.home.y, 1e-5f);
    EXPECT_NEAR(p.position.z, std::cos(t * 0.0016f * seed.dz) * 0.05f + p.home.z, 1e-5f);

    logo->update(16);
    EXPECT_FLOAT_EQ(p.colour.w, dz + 1.5f) << "scale 1 - 0 / 3000";
    EXPECT_FLOAT_EQ(logoSequence.phaseTime, 16.0f);
    const float t2 = float(logo->totalMs);
    EXPECT_NEAR(p.position.x, std::cos(t2 * 0.0026f * seed.dx) * 0.13f + p.home.x, 1e-5f) << "16 x 15 / 3000 + 0.05";

    // 200 more frames put phaseTime at 16 + 3200 = 3216, beyond the 3000 ms fade.
    for (int i = 0; i < 200; ++i)
        logo->update(16);
    EXPECT_LE(p.colour.w, 0.0f) << "faded out three seconds into the scatter";
}

TEST_F(LogoParticlesTest, SpreadDecaysToHomeAndNeverBelow) {
    PngPicture picture(16, 16, 3);
    for (uint8_t& byte : picture.pixels)
        byte = 90;
    std::unique_ptr<LogoParticles> logo = logoFrom(picture);
    ASSERT_EQ(logo->system->count, 256u);
    std::vector<float> previous;
    for (const PixelSeed& s : logo->seeds)
        previous.push_back(s.spread);
    for (int frame = 0; frame < 700; ++frame) {
        logo->update(16);
        for (size_t k = 0; k < logo->seeds.size(); ++k) {
            const PixelSeed& s = logo->seeds[k];
            ASSERT_GE(s.spread, 0.0f) << "frame " << frame;
            ASSERT_LE(s.spread, previous[k]);
            ASSERT_EQ(s.spread2, s.spread + 10.0f);
            previous[k] = s.spread;
        }
    }
    for (const PixelSeed& s : logo->seeds)
        EXPECT_EQ(s.spread, 0.0f) << "every particle home after 11 s";

    // One long frame would push the distance far below zero; it stops at home.
    logoSequence = LogoSequence();
    // With a fresh sequence, the 5000 ms frame moves phaseTime from -3000 to 2000, which is still
    // inside assembly.
    std::unique_ptr<LogoParticles> stalled = logoFrom(picture);
    stalled->update(5000);
    for (const PixelSeed& s : stalled->seeds)
        EXPECT_EQ(s.spread, 0.0f);
    // Once spread is clamped at zero, each particle sits within the 0.05 shimmer of home on x and
    // z.
    for (const Particle& p : stalled->system->particles) {
        EXPECT_LE(std::fabs(p.position.x - p.home.x), 0.05f + 1e-5f);
        EXPECT_LE(std::fabs(p.position.z - p.home.z), 0.05f + 1e-5f);
    }
}

// The finished state lives in the shared logoSequence and not in the LogoParticles object, so
// destroying the first logo and building a second does not rewind it.
TEST_F(LogoParticlesTest, TheSequenceRunsOncePerProgramRun) {
    std::unique_ptr<LogoParticles> first = logoFrom(singlePixel());
    // 600 frames bring phaseTime to -3000 + 9600 = 6600, which is past the end of assembly.
    for (int i = 0; i < 600; ++i)
        first->update(16);
    EXPECT_FALSE(logoSequence.assembling);
    first.reset();

    std::unique_ptr<LogoParticles> second = logoFrom(singlePixel());
    second->update(16);
    EXPECT_FLOAT_EQ(second->system->particles.front().colour.w, second->seeds[0].dz + 1.5f)
        << "a second logo starts fully visible instead of fading in again";
}

// A white 8 x 4 logo (32 particles) is drawn through the intro projection, and the window is read
// back at three stages: before the fade-in, fully assembled, and after the scatter has faded.
TEST_F(LogoParticlesTest, TheWholeCloudIsOneDrawCallUnderTheIntroView) {
    PngPicture picture(8, 4, 3);
    for (uint8_t& byte : picture.pixels)
        byte = 255;
    std::unique_ptr<LogoParticles> logo = logoFrom(picture);
    ASSERT_EQ(logo->system->count, 32u);

    // Resetting the GL state here and again at the end keeps this test's state out of other tests.
    resetGlState();
    loadIntroProjection();
    // The logo sits 42 units up and 60 units away: around window pixel (640, 500).
    auto drawFrame = [&](double dt) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        logo->update(dt);
        drawCallLog.reset();
        logo->draw();
    };

    // Before the fade-in every alpha is negative: the cloud's fill is skipped, and it
    // would not have changed a pixel, even over a lit background.
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    drawFrame(16);
    EXPECT_FALSE(logo->showing());
    EXPECT_TRUE(drawCallLog.drawArrays.empty()) << "negative alpha: no fill";
    // The background is read after the skipped draw. Then the fill is forced and the window read
    // again, and identical bytes show that negative alpha adds nothing under the blend state draw
    // has set.
    const std::vector<Rgba> background = readPixels(0, 0, 1280, 720);
    logo->system->draw(); // the skipped fill, under the state draw has set
    EXPECT_EQ(drawCallLog.drawArrays.size(), 1u);
    const std::vector<Rgba> filled = readPixels(0, 0, 1280, 720);
    EXPECT_EQ(std::memcmp(filled.data(), background.data(), filled.size() * sizeof(Rgba)), 0)
        << "negative alpha: nothing shows";
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);

    // 700 more frames bring totalMs to about 11.2 s, so the logo is fully assembled and not yet
    // scattering.
    for (int i = 0; i < 700; ++i)
        logo->update(16);
    drawFrame(16);
    ASSERT_EQ(drawCallLog.drawArrays.size(), 1u);
    EXPECT_EQ(drawCallLog.drawArrays[0].mode, unsigned(GL_QUADS));
    // Four vertices per quad times 32 particles gives 128.
    EXPECT_EQ(drawCallLog.drawArrays[0].count, 4 * 32);
    EXPECT_EQ(drawCallLog.begins, 0);
    const Rgba centre = readPixel(640, 500);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.b, 200);
    EXPECT_EQ(brightness(readPixels(0, 0, 1280, 300)), 0) << "nothing below the logo";

    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_SRC_ALPHA);
    EXPECT_EQ(destination, GL_ONE) << "additive glow";

    // Scattered and faded out three seconds after it began (17 s in): no fill again.
    while (logo->totalMs < 20100.0)
        logo->update(16);
    drawFrame(16);
    EXPECT_FALSE(logo->showing());
    EXPECT_TRUE(drawCallLog.drawArrays.empty());
    // The whole window must stay black, because the clear colour was set back to zero after the
    // first stage.
    EXPECT_EQ(brightness(readPixels(0, 0, 1280, 720)), 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    resetGlState();
}
