// The generator's pieces checked through real readers: modules through libopenmpt,
// WAV renders through libsndfile, PNG and TGA pictures through SDL_image.

#include "Canvas.h"
#include "GlyphStrip.h"
#include "SongWriter.h"
#include "Song.h"
#include "Synth.h"
#include "support/TestSupport.h"

#include <SDL/SDL_image.h>
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cmath>

using namespace testing_support;

namespace {

// Every field but tempo and the section letters is fixed, so the cases of a test differ only in
// those two inputs to composeSong.
demo::SongPlan smallPlan(int tempo, const char* sections) {
    demo::SongPlan plan;
    plan.title = "test";
    plan.seed = 77;
    plan.root = 45;
    plan.tempo = tempo;
    plan.sections = sections;
    return plan;
}

// seconds starts at -1 so that a module libopenmpt cannot open gives a length no song has, and the
// EXPECT_NEAR checks on it fail instead of passing.
struct ModuleInfo {
    double seconds = -1;
    int channels = 0, patterns = 0, orders = 0, instruments = 0, samples = 0;
};

// Reads the whole file into memory and opens it with no logging or error callbacks; when opening
// fails, the default ModuleInfo is returned unchanged.
ModuleInfo probeModule(const std::string& path) {
    ModuleInfo info;
    std::string bytes = readFile(path);
    openmpt_module* m = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
    if (!m)
        return info;
    // libopenmpt gets this duration by walking the song's orders and rows, so a wrong tempo
    // command or order list shows up here as a length that differs from song.seconds().
    info.seconds = openmpt_module_get_duration_seconds(m);
    info.channels = openmpt_module_get_num_channels(m);
    info.patterns = openmpt_module_get_num_patterns(m);
    info.orders = openmpt_module_get_num_orders(m);
    info.instruments = openmpt_module_get_num_instruments(m);
    info.samples = openmpt_module_get_num_samples(m);
    // The module is destroyed before returning, so every probe releases what it opened; only plain
    // numbers leave the function.
    openmpt_module_destroy(m);
    return info;
}

} // namespace

// The same song goes out as both MOD and XM. Each must last within 0.02 s of song.seconds() as
// libopenmpt measures it, and must show the stated counts: 4 channels in the MOD, 6 in the XM, as
// many orders as song.order, and in the XM as many patterns as song.patterns and 7 instruments.
TEST(DemoGenerator, ModulesLastExactlyAsLongAsTheirSongAtEveryTempo) {
    TempDir dir;
    struct Case {
        int tempo;
        const char* sections;
    };
    // 125 is ProTracker's default tempo; the others need the tempo command at the start.
    const Case cases[] = {{125, "iAo"}, {96, "IAAo"}, {140, "iABbo"}, {118, "o"}};
    for (const Case& c : cases) {
        demo::Song song = demo::composeSong(smallPlan(c.tempo, c.sections));
        // Both formats reuse the same two file names in one TempDir, so each case overwrites the
        // files of the case before.
        ASSERT_TRUE(demo::writeMod(song, dir.file("song.mod")));
        ASSERT_TRUE(demo::writeXm(song, dir.file("song.xm")));
        ModuleInfo mod = probeModule(dir.file("song.mod"));
        ModuleInfo xm = probeModule(dir.file("song.xm"));
        EXPECT_NEAR(mod.seconds, song.seconds(), 0.02) << "MOD at tempo " << c.tempo;
        EXPECT_NEAR(xm.seconds, song.seconds(), 0.02) << "XM at tempo " << c.tempo;
        EXPECT_EQ(mod.channels, 4);
        EXPECT_EQ(xm.channels, 6);
        EXPECT_EQ(mod.orders, static_cast<int>(song.order.size()));
        EXPECT_EQ(xm.orders, static_cast<int>(song.order.size()));
        EXPECT_EQ(xm.patterns, static_cast<int>(song.patterns.size()));
        EXPECT_EQ(xm.instruments, 7);
    }
}

// The seven letters hold five distinct sections because upper and lower case count as different
// letters, so only the repeated A's share a pattern; their places in the order are 2, 3 and 5.
TEST(DemoGenerator, RepeatedSectionsShareOnePatternAndTheSongEndsInSilence) {
    demo::Song song = demo::composeSong(smallPlan(125, "IiAABAo"));
    EXPECT_EQ(song.patterns.size(), 5u); // I i A B o
    ASSERT_EQ(song.order.size(), 7u);
    EXPECT_EQ(song.order[2], song.order[3]);
    EXPECT_EQ(song.order[2], song.order[5]);
    // After the final chord every channel is released or quiet: no note starts in
    // the last 11 rows, so the end of the module is a real ending.
    for (int row = song.rowCount() - 11; row < song.rowCount(); ++row)
        for (int ch = 0; ch < demo::channelCount; ++ch)
            EXPECT_LT(song.cell(row, ch).note, 0) << "row " << row << " channel " << ch;
}

// Renders at two rates, and the second is written as mono. A render must be a whole number of
// seconds, 1 to 2.5 s longer than the song, peak at 0.89, end below 0.01, and come back from
// libsndfile with the same rate, channel count and frame count.
TEST(DemoGenerator, RendersLastWholeSecondsPeakAtMinusOneDecibelAndReadBack) {
    TempDir dir;
    demo::Song song = demo::composeSong(smallPlan(125, "iAo"));
    struct Case {
        int rate;
        bool mono;
    };
    for (const Case& c : {Case{44100, false}, Case{22050, true}}) {
        demo::Render render = demo::renderSong(song, c.rate);
        // A whole number of seconds means the sample count divides by the rate: at 22050, 5 s is
        // 110250 samples and passes, while 110251 would not.
        ASSERT_EQ(render.left.size() % c.rate, 0u);
        EXPECT_GE(render.seconds(), song.seconds() + 1.0);
        EXPECT_LE(render.seconds(), song.seconds() + 2.5);
        float peak = 0;
        for (size_t i = 0; i < render.left.size(); ++i)
            peak = std::max({peak, std::fabs(render.left[i]), std::fabs(render.right[i])});
        // 0.89 is 10^(-1/20) = 0.891 rounded, the -1 dB of the test's name, taken over both
        // channels.
        EXPECT_NEAR(peak, 0.89f, 0.001f);
        EXPECT_LT(std::fabs(render.left.back()), 0.01f) << "the end fades out";

        std::string path = dir.file("render.wav");
        ASSERT_TRUE(demo::writeWav(render, path, c.mono));
        // libsndfile expects the format field to be zero when a file is opened for reading, so the
        // struct starts zeroed.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(info.samplerate, c.rate);
        EXPECT_EQ(info.channels, c.mono ? 1 : 2);
        // A mono file has one channel, so its frame count still equals the number of samples per
        // channel in render.left.
        EXPECT_EQ(info.frames, static_cast<sf_count_t>(render.left.size()));
        sf_close(file);
    }
}

// Only two pixels are set, and pixel (1, 0) must read back with alpha 0, so a pixel left as the
// canvas made it is fully transparent. Red must come back at the top left: a picture written
// bottom-up without saying so would put it at (0, 1).
TEST(DemoGenerator, PicturesReadBackUprightWithTheirAlpha) {
    TempDir dir;
    demo::Canvas canvas(3, 2);
    canvas.at(0, 0) = demo::rgb(255, 0, 0);              // top-left red, opaque
    // 128/255 as a float checks that the writer turns it back into exactly the byte 128.
    canvas.at(2, 1) = demo::rgb(0, 0, 255, 128 / 255.0f); // bottom-right blue, half clear
    ASSERT_TRUE(demo::writePng(canvas, dir.file("p.png")));
    ASSERT_TRUE(demo::writeTga(canvas, dir.file("p.tga")));
    for (const char* name : {"p.png", "p.tga"}) {
        SDL_Surface* s = IMG_Load(dir.file(name).c_str());
        ASSERT_NE(s, nullptr) << name;
        ASSERT_EQ(s->format->BytesPerPixel, 4) << name;
        auto pixel = [&](int x, int y) {
            // Rows are stepped by the surface's pitch, not by 4 * width, because a loader may pad
            // each row.
            uint32_t v = *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch + 4 * x);
            uint8_t r, g, b, a;
            // The pixel goes through SDL_GetRGBA with the surface's own format, so the check holds
            // whichever channel order the loader picked.
            SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
            return std::array<int, 4>{r, g, b, a};
        };
        EXPECT_EQ(pixel(0, 0), (std::array<int, 4>{255, 0, 0, 255})) << name;
        EXPECT_EQ(pixel(2, 1), (std::array<int, 4>{0, 0, 255, 128})) << name;
        EXPECT_EQ(pixel(1, 0)[3], 0) << name;
        SDL_FreeSurface(s);
    }
}

// Cells 0 to 94 map one to one onto codes 32 to 126 (cell 33 gives 65). From cell 95 on, the codes
// follow the program's own order and not numeric order (95 gives 197, 96 gives 196). Cells 97 and
// 102 to 104 are not checked.
TEST(DemoGenerator, GlyphCellsFollowTheProgramsCellOrderAndLeaveGaps) {
    struct Case {
        int cell, code;
    };
    const Case cases[] = {{0, 32}, {33, 65}, {94, 126}, {95, 197}, {96, 196}, {98, 216},
                          {99, 201}, {100, 220}, {101, 229}, {105, 233}, {106, 252}};
    for (const Case& c : cases)
        EXPECT_EQ(demo::glyphCode(c.cell), c.code) << "cell " << c.cell;
    // 0x83 keeps bits 7, 1 and 0. Counting dots from the highest bit, these are dots 0, 6 and 7,
    // which the message names, so every row of every glyph must leave those three columns empty.
    for (int cell = 0; cell < demo::glyphCount; ++cell)
        for (int row = 0; row < 8; ++row)
            EXPECT_EQ(demo::glyphRow(cell, row) & 0x83, 0) << "cell " << cell << " leaves dots 0, 6 and 7 dark";
    // The capital A and its two accented forms differ.
    EXPECT_NE(demo::glyphRow(33, 0), demo::glyphRow(96, 0));
    EXPECT_NE(demo::glyphRow(33, 1), demo::glyphRow(95, 1));
}
