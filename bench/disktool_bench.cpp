// The disk tool's decoding of a whole disk: every music file of the demo compilation
// (or of the disk folder given) decoded to its end by the music disk's own decoders at
// the output rate, as disktool check and durations do, on every core and on one. Each
// line gives the wall-clock real-time factor (seconds of music per second of waiting)
// of the least disturbed of the runs, and the CPU time per second of music; then the
// whole check once, pictures and texts included.
//
// Run: build/bench/disktool_bench [DISK_DIR] [--runs N]   (5 runs unless told; without a
// folder, MUSICDISK_DEMO_DIR from the environment or the build's demo compilation, made
// by ctest -R make_demo or bash tools/make-demo.sh build/demo)

#include "DiskCheck.h"
#include "MusicCheck.h"
#include "TrackDecode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

double cpuSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0)
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", load[0]);
    return text;
}

void decodeAll(const DiskFolder& disk, const CheckedCatalogue& catalogue, int workers, int runs) {
    double leastWall = 1e9, leastCpu = 1e9, music = 0.0;
    for (int run = 0; run < runs; ++run) {
        const double wall = wallSeconds(), cpu = cpuSeconds();
        const std::vector<TrackMusic> tracks = measureMusic(disk, catalogue, workers);
        leastWall = std::min(leastWall, wallSeconds() - wall);
        leastCpu = std::min(leastCpu, cpuSeconds() - cpu);
        music = 0.0;
        for (const TrackMusic& t : tracks)
            music += t.length.seconds;
    }
    std::printf("decode on %d thread%s: %.1f s of music in %.2f s: %.0f x real time (CPU %.2f s, %.0f x per core)   "
                "load %s\n",
                workers, workers == 1 ? "" : "s", music, leastWall, music / leastWall, leastCpu, music / leastCpu,
                loadAverage().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const char* demo = std::getenv("MUSICDISK_DEMO_DIR");
    std::string dir = demo ? demo : MUSICDISK_DEMO_DIR;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            dir = a;
    }
    DiskFolder disk(dir);
    Report report;
    const CheckedCatalogue catalogue = checkCatalogueFile(disk, report);
    if (catalogue.tracks.empty()) {
        std::fprintf(stderr, "disktool_bench: no tracks in %s (make the demo: bash tools/make-demo.sh build/demo)\n",
                     dir.c_str());
        return 1;
    }
    std::printf("disk %s: %zu tracks, %d cores\n", dir.c_str(), catalogue.tracks.size(), decodeWorkers());
    decodeAll(disk, catalogue, decodeWorkers(), runs);
    if (decodeWorkers() > 1)
        decodeAll(disk, catalogue, 1, runs);

    const double wall = wallSeconds();
    Report all;
    CheckSummary summary;
    checkDisk(disk, all, summary, decodeWorkers());
    std::printf("whole check: %.2f s (decoding %.2f s of it), %d errors, %d warnings\n", wallSeconds() - wall,
                summary.decodeSeconds, all.errorCount(), all.warningCount());
    return 0;
}
