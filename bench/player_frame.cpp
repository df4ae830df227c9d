// Cost of the player's own work: reading a catalogue of 200 tracks with their
// information files, rebuilding a shuffled play order of 1000 entries, and one frame of
// the track list (update, list, volume bar and elapsed time; nothing plays, so there is
// no progress bar) and of the time display, drawn
// in a 1280 x 720 window on a private X server (Mesa llvmpipe).
#include "app/Player.h"
#include "app/TimeDisplay.h"
#include "app/TrackList.h"
#include "audio/SoundSystem.h"
#include "engine/Application.h"
#include "engine/HtmlLog.h"
#include "support/GlTestSupport.h"
#include "support/TestSupport.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <unistd.h>

namespace {


std::string catalogue(int parts, int tracksPerPart) {
    std::string text = "<?xml version=\"1.0\"?>\n<compilation><title>Bench</title><version>1</version>"
                       "<releasedate>2026</releasedate><path>c</path><parts>\n";
    for (int p = 0; p < parts; ++p) {
        text += "<part index=\"" + std::to_string(p + 1) + "\"><title>Part</title><path>p</path><tracks>\n";
        for (int t = 0; t < tracksPerPart; ++t)
            text += "<track index=\"" + std::to_string(t + 1) +
                    "\"><title>A title of some length</title><duration>245</duration>"
                    "<filename>t.ogg</filename><infofile>info.txt</infofile>"
                    "<artist><name>Some Artist</name></artist></track>\n";
        text += "</tracks></part>\n";
    }
    return text + "</parts></compilation>\n";
}

// The sound system every player plays through, started by main as the program starts it.
SoundSystem* sound = nullptr;

} // namespace

static void LoadCatalogue200Tracks(benchmark::State& state) {
    Player player(sound, nullptr);
    for (auto _ : state) {
        player.compilations.clear();
        benchmark::DoNotOptimize(player.loadCatalogue("velmora2.xml"));
    }
    state.counters["tracks"] = static_cast<double>(player.playList.size());
}
BENCHMARK(LoadCatalogue200Tracks)->Unit(benchmark::kMillisecond);

static void ShuffledPlayOrder1000Entries(benchmark::State& state) {
    Player player(sound, nullptr);
    std::vector<Track> tracks(1000);
    for (Track& track : tracks) {
        PlayEntry entry;
        entry.track = &track;
        player.playList.push_back(entry);
    }
    player.shuffle = true;
    for (auto _ : state)
        player.rebuildPlayOrder();
    player.playList.clear();
}
BENCHMARK(ShuffledPlayOrder1000Entries)->Unit(benchmark::kMicrosecond);

static void TrackListFrame(benchmark::State& state) {
    Player player(sound, nullptr);
    player.loadCatalogue("velmora2.xml");
    TrackList list(&player);
    player.select(static_cast<int>(state.range(0)));
    player.setVolume(0.7f);
    MouseState mouse;
    mouse.x = 300;
    mouse.y = 400;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        player.update(16.7);
        list.drawList(Vector4(150, 100, 448, 344), Point2i(0, 0), Point2i(1280, 720), mouse);
        glFinish(); // the figure includes llvmpipe's rasterising
    }
}
BENCHMARK(TrackListFrame)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

// The same frame with an empty play list: the volume bar (its stencil clear) and the
// time only.
static void BarsOnlyFrame(benchmark::State& state) {
    Player player(sound, nullptr);
    TrackList list(&player);
    player.setVolume(0.7f);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        player.update(16.7);
        list.drawList(Vector4(150, 100, 448, 344), Point2i(0, 0), Point2i(1280, 720), MouseState());
        glFinish();
    }
}
BENCHMARK(BarsOnlyFrame)->Unit(benchmark::kMicrosecond);

static void TimeDisplayFrame(benchmark::State& state) {
    TimeDisplay display;
    Compilation compilation;
    CompilationPart part;
    part.compilation = &compilation;
    Track track;
    track.part = &part;
    track.artist = "Some Artist";
    track.title = "A title of some length";
    track.duration = 245;
    display.setTrack(&track);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        display.update(16.7);
        display.draw(Vector4(400, 300, 552, 361));
        glFinish();
    }
}
BENCHMARK(TimeDisplayFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    testing_support::XvfbSession xvfb;
    if (!xvfb.start())
        return 1;
    testing_support::TempDir dir;
    testing_support::makeDirs(dir.file("data"));
    testing_support::writeFile(dir.file("data/HEMIHEAD.ttf"),
                               testing_support::readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    testing_support::makeDirs(dir.file("compilations/c/p"));
    testing_support::writeFile(dir.file("compilations/c/p/info.txt"),
                               std::string(40, 'x') + "\n" + std::string(400, 'y') + "\n");
    testing_support::writeFile(dir.file("velmora2.xml"), catalogue(10, 20));
    if (chdir(dir.path().c_str()) != 0)
        return 1;
    setenv("MUSICDISK_SOUND_OUTPUT", "manual", 1);
    testing_support::openTestWindow("player frame");
    logOpen(dir.file("log.html"), "LOG", "", "bench");
    {
        SoundSystem soundSystem;
        soundSystem.init();
        sound = &soundSystem;
        benchmark::ConsoleReporter reporter;
        reporter.SetOutputStream(&std::cerr);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        sound = nullptr;
    }
    logClose();
    SDL_Quit();
    return 0;
}
