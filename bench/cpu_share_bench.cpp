// What the whole music disk process costs with music playing, beside an audio-only
// player, measured one after another in one run:
//   - the window visible at 1280 x 720, drawing as fast as the renderer allows;
//   - the same window unmapped (as a minimised one is): nothing should be drawn;
//   - visible again in a second run with "-fps 60";
//   - mpv --no-video --ao=null playing the same file, when mpv is installed
//     (tools/install-deps.sh --bench).
// Each is measured over the same time, the first argument in seconds (20 by default),
// from /proc/PID/stat (user + system time of every thread, the software renderer's and
// the sound's included). The music disk plays through SDL's dummy audio driver and mpv
// through its null output: both run in real time without a sound card. Frames are
// counted from the program's own log, which gives its frame count whenever the window
// is hidden or shown: the window is unmapped and mapped at once where a visible
// measurement starts, and unmapped where it ends.
// Run: build/bench/cpu_share_bench [seconds] (needs build/demo: ctest -R make_demo, or
// MUSICDISK_DEMO_DIR pointing at a demo compilation).
#include "support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

const char* const trackFile = "compilations/velmora2/part1/02-through-amber.ogg"; // the list's second entry

// User + system CPU of a process so far, in ms; -1 when it cannot be read.
double processCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1.0;
    // Fields after the command name in parentheses (which may hold spaces): state is the
    // 3rd field, utime the 14th, stime the 15th.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;)
        f.push_back(word);
    if (f.size() < 13)
        return -1.0;
    return (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

struct Figure {
    std::string what;
    double cpuShare = -1.0; // % of one core
    double frameRate = -1.0; // frames a second, -1 when not counted
};

// CPU share of a process over the given time.
double cpuShareOver(pid_t pid, double seconds) {
    const double cpu = processCpuMs(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return (processCpuMs(pid) - cpu) / wall * 100.0;
}

// The frame counts the program logged on the lines that start with prefix, in order.
std::vector<long> loggedFrames(const std::string& log, const std::string& prefix) {
    std::vector<long> frames;
    const std::regex line(prefix + "([0-9]+):");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        frames.push_back(std::stol((*it)[1]));
    return frames;
}

// Waits for the n-th (from 1) frame count on lines starting with prefix; -1 on time-out.
long waitForFrames(const std::string& logPath, const std::string& prefix, size_t n) {
    for (auto end = Clock::now() + 30s; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        const std::vector<long> frames = loggedFrames(readFile(logPath), prefix);
        if (frames.size() >= n)
            return frames[n - 1];
    }
    return -1;
}

class DiskRun {
public:
    bool start(const std::string& demo, const std::vector<std::string>& options) {
        for (const char* name : {"velmora2.xml", "about.txt", "names.txt", "default.txt", "compilations", "data"})
            if (!shareInto(demo + "/" + name, dir.path())) {
                std::fprintf(stderr, "cannot share %s into %s\n", name, dir.path().c_str());
                return false;
            }
        std::vector<std::string> args = {"-skipintro"};
        args.insert(args.end(), options.begin(), options.end());
        if (!program.start(dir.path(), args, {"SDL_AUDIODRIVER=dummy"}) || program.waitForWindow().empty() ||
            !waitForText(log(), " --- Application started ---", 30s)) {
            std::fprintf(stderr, "the music disk did not start\n");
            return false;
        }
        program.moveMouse(5, 5);
        program.key("Down");   // the second entry, the long Ogg Vorbis track
        program.key("Return"); // plays it
        if (!waitForText(log(), "02-through-amber.ogg' successfully loaded!", 30s)) {
            std::fprintf(stderr, "the music disk does not play %s\n", trackFile);
            return false;
        }
        std::this_thread::sleep_for(3s); // past the first frames and the crossfade
        return true;
    }

    // CPU share and frame rate over the given time with the window visible.
    Figure visible(const std::string& what, double seconds) {
        Figure figure{what};
        hide();
        show();
        const long first = waitForFrames(log(), "Window shown after frame ", ++shows);
        const auto start = Clock::now();
        figure.cpuShare = cpuShareOver(program.processId(), seconds);
        hide();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const long last = waitForFrames(log(), "Window hidden after frame ", hides);
        if (first >= 0 && last >= first)
            figure.frameRate = double(last - first) / wall;
        return figure;
    }

    // CPU share over the given time with the window unmapped; leaves it unmapped.
    Figure hidden(const std::string& what, double seconds) {
        Figure figure{what};
        hide();
        if (waitForFrames(log(), "Window hidden after frame ", hides) >= 0) {
            std::this_thread::sleep_for(1s);
            figure.cpuShare = cpuShareOver(program.processId(), seconds);
        }
        return figure;
    }

    void stop() {
        program.closeWindow();
        if (!program.waitForExit(20s))
            program.kill();
    }

    std::string log() const { return dir.file("log.html"); }

private:
    void hide() {
        if (!mapped)
            return;
        runCommand("xdotool windowunmap --sync " + program.window);
        mapped = false;
        ++hides;
    }
    void show() {
        runCommand("xdotool windowmap --sync " + program.window);
        mapped = true;
    }

    TempDir dir;
    ProgramRun program;
    bool mapped = true;
    size_t hides = 0, shows = 0;
};

// mpv playing the file without video, or a figure with no share when it cannot run.
Figure mpvShare(const std::string& file, double seconds) {
    Figure figure{"mpv --no-video --ao=null"};
    if (runCommand("command -v mpv >/dev/null 2>&1") != 0)
        return figure;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("mpv", "mpv", "--no-video", "--ao=null", "--no-config", "--really-quiet", file.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return figure;
    std::this_thread::sleep_for(2s); // past its start-up
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0)
        figure.cpuShare = cpuShareOver(pid, seconds);
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    return figure;
}

void print(const Figure& f) {
    std::printf("  %-36s", f.what.c_str());
    if (f.cpuShare < 0) {
        std::printf(" %9s\n", "n/a");
        return;
    }
    std::printf(" %8.1f %%", f.cpuShare);
    if (f.frameRate > 0)
        std::printf(" %9.1f %10.2f", f.frameRate, f.cpuShare * 10.0 / f.frameRate);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    const char* demoEnv = std::getenv("MUSICDISK_DEMO_DIR");
    const std::string demo = demoEnv ? demoEnv : MUSICDISK_DEMO_DIR;
    if (!fileExists(demo + "/" + trackFile)) {
        std::fprintf(stderr, "no demo compilation at %s\n", demo.c_str());
        return 1;
    }
    XvfbSession xvfb;
    if (!xvfb.start())
        return 1;

    std::vector<Figure> figures;
    {
        DiskRun run;
        if (!run.start(demo, {}))
            return 1;
        figures.push_back(run.visible("musicdisk visible 1280x720", seconds));
        figures.push_back(run.hidden("musicdisk hidden", seconds));
        run.stop();
    }
    {
        DiskRun run;
        if (!run.start(demo, {"-fps", "60"}))
            return 1;
        figures.push_back(run.visible("musicdisk visible 1280x720 -fps 60", seconds));
        run.stop();
    }
    figures.push_back(mpvShare(demo + "/" + trackFile, seconds));

    std::printf("cpu_share_bench: %.0f s each, playing %s\n", seconds, trackFile);
    std::printf("  %-36s %10s %9s %10s\n", "", "CPU/core", "frames/s", "CPU ms/fr");
    for (const Figure& f : figures)
        print(f);
    const Figure& hiddenFigure = figures[1];
    const Figure& mpv = figures.back();
    if (hiddenFigure.cpuShare >= 0 && mpv.cpuShare > 0)
        std::printf("hidden / mpv: %.2f (target: at most 1.5)\n", hiddenFigure.cpuShare / mpv.cpuShare);
    std::printf("-fps 60: %.1f %% of one core (target: at most 50 %%)\n", figures[2].cpuShare);
    return 0;
}
