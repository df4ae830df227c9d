#include "app/Player.h"
#include "app/TrackList.h"
#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "engine/GlHelpers.h"
#include "render/TextFont.h"
#include "PlayerTestFiles.h"
#include "support/GlTestSupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using player_test::WorkFolder;
using testing_support::readPixel;
using testing_support::readPixels;
using testing_support::resetGlState;
using testing_support::Rgba;

namespace {

// The list box at one list unit per pixel; the drawing area is 1920 x 1080 pixels with
// its origin 300 pixels below the window, so design (x, y) lands on pixel (x, y - 300).
const Vector4 listBox(600, 200, 672, 516);
const Point2i areaOrigin(0, -300);
const Point2i areaSize(1920, 1080);

struct ListScreen {
    WorkFolder folder;
    std::unique_ptr<player_test::TestPlayer> played;
    std::unique_ptr<TrackList> list;

    explicit ListScreen(int count, bool withFont = true) {
        if (withFont)
            folder.addFont();
        std::string tracks;
        for (int i = 0; i < count; ++i)
            tracks += player_test::trackXml(i + 1, "Title " + std::to_string(i), "60",
                                            "t" + std::to_string(i) + ".wav", "t.txt", "Artist");
        folder.write("velmora2.xml", player_test::catalogueXml(tracks));
        played = std::make_unique<player_test::TestPlayer>();
        EXPECT_TRUE(played->player.loadCatalogue("velmora2.xml"));
        played->player.setVolume(0.0f);
        list = std::make_unique<TrackList>(&played->player);
    }

    Player& player() { return played->player; }

    void draw(MouseState mouse = MouseState()) {
        resetGlState();
        list->drawList(listBox, areaOrigin, areaSize, mouse);
    }
};

// Pixels of a window rectangle whose red channel is lit.
int litPixels(int x, int y, int width, int height, int threshold = 60) {
    int count = 0;
    for (const Rgba& p : readPixels(x, y, width, height))
        if (p.r > threshold)
            ++count;
    return count;
}

// Window pixel row of a list-unit y inside listBox.
int listRow(float y) { return static_cast<int>(listBox.y + y); }

// Mouse state at a list-unit point, in drawing-area pixels.
MouseState mouseAt(float x, float y, bool left = false) {
    MouseState mouse;
    mouse.x = static_cast<int>(listBox.x + x) - areaOrigin.x;
    mouse.y = static_cast<int>(listBox.y + y) - areaOrigin.y;
    mouse.left = left;
    return mouse;
}

} // namespace

TEST(TrackList, SelectedEntrySitsOnTheSeventhLine) {
    ListScreen screen(25);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    struct Case {
        int selected;
        int firstDrawn;
    };
    for (const Case& test : {Case{0, 0}, Case{6, 0}, Case{20, 14}, Case{24, 18}}) {
        SCOPED_TRACE(test.selected);
        p.select(test.selected);
        screen.draw();
        EXPECT_EQ(list.drawnFrom, test.firstDrawn);
        const Vector4 row = list.rowAreas[test.selected];
        EXPECT_EQ(row.x, 20.0f);
        EXPECT_EQ(row.z, 672.0f);
        EXPECT_EQ(row.w, 516.0f - 6 * 32);
        EXPECT_EQ(row.y, 516.0f - 7 * 32);
        // Text on the seventh line; the lines above hold entries only when there are some.
        EXPECT_GT(litPixels(620, listRow(row.y), 600, 32), 50);
        const int above = litPixels(600, listRow(row.w), 672, 516 - static_cast<int>(row.w));
        if (test.selected == 0)
            EXPECT_EQ(above, 0);
        else
            EXPECT_GT(above, 300);
        EXPECT_EQ(list.rowAreas[test.firstDrawn].w, 516.0f + 32 * std::min(test.selected - 6, 0));
    }
    // The top line holds entry 14 while 20 is selected; nothing above the box is left hittable.
    p.select(20);
    screen.draw();
    EXPECT_EQ(list.rowAreas[14].w, 516.0f);
}

TEST(TrackList, FaceSizeFollowsTheDrawingAreaHeight) {
    ListScreen screen(3);
    TrackList& list = *screen.list;
    struct Case {
        Vector4 box;
        Point2i size;
        int face;
        float textScale;
    };
    const Case cases[] = {
        {Vector4(600, 200, 672, 516), Point2i(1920, 1080), 24, 1.1111f},
        {Vector4(600, 200, 336, 258), Point2i(960, 540), 13, 2.0513f},
        {Vector4(0, 0, 1344, 1032), Point2i(3840, 2160), 24, 1.1111f}, // 53.3 pixels from size 24
    };
    for (const Case& test : cases) {
        resetGlState();
        list.drawList(test.box, Point2i(0, 0), test.size, MouseState());
        EXPECT_EQ(list.font->faceSize, test.face);
        EXPECT_NEAR(list.textScale, test.textScale, 1e-3);
    }
    // The same height again keeps the size; reloading the font chooses it again.
    list.font->setFaceSize(8, true);
    resetGlState();
    list.drawList(cases[2].box, Point2i(0, 0), cases[2].size, MouseState());
    EXPECT_EQ(list.font->faceSize, 8);
    EXPECT_EQ(list.reloadFont(), 24);
    EXPECT_EQ(list.font->faceSize, 24);
}

TEST(TrackList, CurrentEntryHasItsMarkerAndPinkLabel) {
    ListScreen screen(5);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    p.current = 2; // drawing reads the fields only
    screen.draw();
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entry);
        const float top = list.rowAreas[entry].w;
        const Rgba marker = readPixel(static_cast<int>(listBox.x) + 3, listRow(top - 18));
        int pink = 0;
        for (const Rgba& px : readPixels(620, listRow(top - 32), 600, 32))
            if (px.r > 100 && px.g > 40)
                ++pink;
        if (entry == 2) {
            EXPECT_NEAR(marker.r, 230, 2);
            EXPECT_NEAR(marker.g, 128, 2);
            EXPECT_GT(pink, 50);
        } else {
            EXPECT_EQ(marker.r, 0);
            EXPECT_EQ(pink, 0);
        }
    }
}

TEST(TrackList, HoverHighlightsOtherRowsOnly) {
    ListScreen screen(10);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    p.select(0);
    screen.draw();                           // rows as the hover will find them
    const float top = list.rowAreas[3].w;  // line 10
    const MouseState over = mouseAt(660, top - 16);
    screen.draw(over);
    EXPECT_EQ(list.hoverRow, 3);
    EXPECT_NEAR(list.pointer.x, 660, 1);
    // The quad (1, 0.1, 0, 0.17) blended over black, moved 2 units down.
    const Rgba shaded = readPixel(static_cast<int>(listBox.x) + 660, listRow(top - 33));
    EXPECT_NEAR(shaded.r, 43, 2);
    EXPECT_NEAR(shaded.g, 4, 2);
    EXPECT_EQ(readPixel(static_cast<int>(listBox.x) + 660, listRow(top - 1)).r, 0);

    // The selected row takes no highlight; the margin left of the rows hovers nothing.
    screen.draw(mouseAt(660, list.rowAreas[0].w - 16));
    EXPECT_EQ(list.hoverRow, 0);
    EXPECT_EQ(readPixel(static_cast<int>(listBox.x) + 660, listRow(list.rowAreas[0].w - 16)).r, 0);
    screen.draw(mouseAt(10, top - 16));
    EXPECT_EQ(list.hoverRow, -1);
    MouseState outside = mouseAt(660, top - 16);
    outside.x = static_cast<int>(listBox.x + listBox.z) + 5;
    screen.draw(outside);
    EXPECT_EQ(list.hoverRow, -1);
}

TEST(TrackList, ClickSelectsTheRowUnderThePointerOnly) {
    ListScreen screen(3);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    screen.draw();
    const float rowTwo = list.rowAreas[2].w - 16;
    list.handleListClick(mouseAt(300, rowTwo, false)); // no button held
    EXPECT_EQ(p.selected, 0);
    list.handleListClick(mouseAt(300, rowTwo, true));
    EXPECT_EQ(p.selected, 2);
    EXPECT_EQ(p.current, -1); // a click selects, it does not play
    screen.draw();
    // Empty lines below the short list, and above its first entry.
    list.handleListClick(mouseAt(300, list.rowAreas[2].y - 48, true));
    list.handleListClick(mouseAt(300, 500, true));
    EXPECT_EQ(p.selected, 2);
    MouseState below = mouseAt(300, 10, true);
    below.y -= 40; // under the list box
    list.handleListClick(below);
    EXPECT_EQ(p.selected, 2);
}

TEST(TrackList, ScrolledOutEntriesCannotBeHit) {
    ListScreen screen(30);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    p.select(20);
    screen.draw();
    EXPECT_EQ(list.drawnFrom, 14); // entry 14 on the top line
    const float topLine = list.rowAreas[14].w - 16;
    list.handleListClick(mouseAt(300, topLine, true));
    EXPECT_EQ(p.selected, 14);
    // With entry 0 selected the lines above it stay empty; entry 14 keeps the place it
    // was last drawn at, but it is not drawn now and a click there finds nothing.
    p.select(0);
    screen.draw();
    ASSERT_GT(list.drawnFrom, -1);
    ASSERT_LT(list.rowAreas[list.drawnFrom].w - 16, topLine - 32) << "the top line is empty";
    list.handleListClick(mouseAt(300, topLine, true));
    EXPECT_EQ(p.selected, 0);
}

TEST(TrackList, VolumeBarGrowsFromTheSlantedFootToTheClipTop) {
    struct Case {
        float volume;
        int top; // design y the bar reaches, 0 for no bar
    };
    for (const Case& test : {Case{0.0f, 0}, Case{0.5f, 670}, Case{1.0f, 808}}) {
        SCOPED_TRACE(test.volume);
        resetGlState();
        glViewport(areaOrigin.x, areaOrigin.y, areaSize.x, areaSize.y);
        beginOrtho2D(0, 1920, 0, 1080);
        drawVolumeBar(test.volume);
        endOrtho2D();
        // Column at x = 930 (inside the left half), design y -> pixel y - 300.
        if (test.top == 0) {
            EXPECT_EQ(litPixels(920, 532 - 300, 30, 280, 0), 0);
            continue;
        }
        EXPECT_GT(readPixel(930, test.top - 2 - 300).r, 100);
        EXPECT_EQ(readPixel(930, test.top + 2 - 300).r, 0);
        // The foot rises from 532 on the left to 542 on the right.
        EXPECT_GT(readPixel(927, 535 - 300).r, 50);
        EXPECT_EQ(readPixel(944, 537 - 300).r, 0);
        EXPECT_GT(readPixel(944, 544 - 300).r, 50);
        EXPECT_EQ(readPixel(923, 600 - 300).r, 0);
        EXPECT_EQ(readPixel(948, 600 - 300).r, 0);
    }
}

TEST(TrackList, ProgressBarFillsToItsShareAndItsEndsAreClipped) {
    struct Case {
        float progress;
        int end; // design x of the bar's end
    };
    for (const Case& test : {Case{0.5f, 697}, Case{0.25f, 624}}) {
        SCOPED_TRACE(test.progress);
        resetGlState();
        glViewport(areaOrigin.x, areaOrigin.y, areaSize.x, areaSize.y);
        beginOrtho2D(0, 1920, 0, 1080);
        drawProgressBar(test.progress);
        endOrtho2D();
        EXPECT_GT(readPixel(test.end - 2, 395 - 300).r, 40);
        EXPECT_EQ(readPixel(test.end + 2, 395 - 300).r, 0);
        // Left end: the clip side runs from (572, 370) up to (552, 420).
        EXPECT_EQ(readPixel(562, 372 - 300).r, 0);
        EXPECT_GT(readPixel(562, 417 - 300).r, 5);
        EXPECT_GT(readPixel(575, 372 - 300).r, 5);
    }
    resetGlState();
    glViewport(areaOrigin.x, areaOrigin.y, areaSize.x, areaSize.y);
    beginOrtho2D(0, 1920, 0, 1080);
    drawProgressBar(1.0f);
    drawProgressBar(0.0f); // nothing more
    endOrtho2D();
    // Right end: the clip side runs from (822, 370) up to (842, 420).
    EXPECT_EQ(readPixel(832, 372 - 300).r, 0);
    EXPECT_GT(readPixel(832, 417 - 300).r, 5);
    EXPECT_EQ(readPixel(845, 395 - 300).r, 0);
}

TEST(TrackList, ElapsedTimeReadsMinutesAndSeconds) {
    WorkFolder folder;
    folder.addFont();
    TextFont font("data/HEMIHEAD.ttf");
    ASSERT_EQ(font.setFaceSize(24, false), 24);
    const float textScale = 1.1111f;
    const auto drawn = [&](auto draw) {
        resetGlState();
        glViewport(areaOrigin.x, areaOrigin.y, areaSize.x, areaSize.y);
        beginOrtho2D(0, 1920, 0, 1080);
        draw();
        endOrtho2D();
        return readPixels(560, 360 - 300, 280, 60);
    };
    const auto reference = [&](const char* text) {
        return drawn([&] {
            glColor4f(1, 0, 0, 1);
            glTranslatef(695, 383, -1);
            glScalef(textScale * 1.4f, textScale * 1.4f, 1);
            font.text = text;
            font.render(1);
        });
    };
    const auto elapsed = [&](unsigned ms) { return drawn([&] { drawElapsedTime(font, textScale, ms); }); };
    const auto same = [](const std::vector<Rgba>& a, const std::vector<Rgba>& b) {
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
                return false;
        return true;
    };
    const auto at125 = elapsed(125400);
    EXPECT_TRUE(same(at125, reference("02:05")));
    EXPECT_FALSE(same(at125, reference("02:06")));
    EXPECT_TRUE(same(elapsed(0), reference("00:00")));
    EXPECT_TRUE(same(elapsed(3725999), reference("62:05")));
}

TEST(TrackList, DrawListShowsThePlayingTracksBarsAndTime) {
    ListScreen screen(1);
    Player& p = screen.player();
    // A real 2 s track, half of it mixed.
    testing_support::makeDirs(screen.folder.dir.file("compilations/c/p1"));
    ASSERT_EQ(testing_support::runCommand("sox -n -r 48000 -c 2 -b 16 " +
                                          screen.folder.dir.file("compilations/c/p1/t0.wav") +
                                          " synth 2 sine 440 2>/dev/null"), 0);
    p.setVolume(1.0f);
    p.startAt(0);
    for (int i = 0; i < 5000 && p.sound->loading; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    p.update(0);
    ASSERT_TRUE(p.sound->playing);
    p.sound->system->mixManual(p.sound->system->outputRate(), nullptr);
    EXPECT_NEAR(p.sound->getProgress(), 0.5f, 0.01f);

    screen.draw();
    EXPECT_GT(readPixel(930, 806 - 300).r, 100);      // full volume
    EXPECT_EQ(readPixel(930, 810 - 300).r, 0);
    EXPECT_GT(readPixel(690, 375 - 300).r, 10);        // half the progress bar
    EXPECT_EQ(readPixel(705, 375 - 300).r, 0);
    EXPECT_GT(litPixels(640, 383 - 300, 110, 30), 20); // "00:01"

    p.setVolume(0.0f);
    p.command(PlayerCommand::Stop);
    p.update(0);
    screen.draw();
    EXPECT_EQ(litPixels(920, 532 - 300, 30, 280, 0), 0);
    EXPECT_EQ(readPixel(600, 375 - 300).r, 0);
}

TEST(TrackList, MissingFontDrawsTheBarsWithoutText) {
    ListScreen screen(3, false);
    Player& p = screen.player();
    TrackList& list = *screen.list;
    EXPECT_EQ(screen.folder.errors().size(), 0u);
    EXPECT_EQ(list.reloadFont(), -1);
    p.setVolume(1.0f);
    screen.draw();
    EXPECT_EQ(litPixels(600, 200, 300, 516), 0); // left of the volume bar
    EXPECT_EQ(litPixels(640, 383 - 300, 110, 30), 0);
    EXPECT_GT(readPixel(930, 806 - 300).r, 100);
}
