#include "support/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

TempDir::TempDir() {
    char pattern[] = "/tmp/musicdisk-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    dir = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    if (std::getenv("MUSICDISK_KEEP_TEST_DIRS")) // for looking at what a failed test left
        return;
    if (dir != "/tmp") {
        // Restore permissions that a test took away, so that everything can be removed.
        runCommand("chmod -R u+rwx '" + dir + "' 2>/dev/null");
        std::filesystem::remove_all(dir, ignored);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

void makeDirs(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

bool shareInto(const std::string& source, const std::string& folder) {
    return runCommand("cp -al '" + source + "' '" + folder + "/' 2>/dev/null || cp -r '" + source + "' '" + folder +
                      "/'") == 0;
}

int runCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        if (output)
            output->append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Starts a daemon that writes one line (its display or address) on descriptor 3, and
// reads that line. Its pid goes to *pid (-1 when it could not start); the line is empty
// when it wrote none.
std::string startReporting(pid_t* pid, const char* file, const std::vector<const char*>& args) {
    int fds[2];
    *pid = -1;
    if (pipe(fds) != 0)
        return "";
    *pid = fork();
    if (*pid == 0) {
        // The line arrives on descriptor 3; the read end may be 3 itself.
        if (fds[0] != 3)
            close(fds[0]);
        dup2(fds[1], 3);
        if (fds[1] != 3)
            close(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        std::vector<char*> argv;
        for (const char* arg : args)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        execvp(file, argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (*pid < 0) {
        close(fds[0]);
        return "";
    }
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    return line;
}

} // namespace

bool XvfbSession::start() {
    const std::string number = startReporting(
        &pid, "Xvfb", {"Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (pid < 0)
        return false;
    if (number.empty()) {
        stop();
        return false;
    }
    name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    return true;
}

void XvfbSession::stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

bool SessionBus::start() {
    address = startReporting(&pid, "dbus-daemon",
                             {"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf", "--nofork",
                              "--print-address=3"});
    if (pid < 0)
        return false;
    if (address.empty()) {
        stop();
        return false;
    }
    return true;
}

void SessionBus::stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
}

ProgramRun::~ProgramRun() { kill(); }

bool ProgramRun::start(const std::string& dir, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
    workDir = dir;
    pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const std::string outputs = outputDir.empty() ? std::string(".") : outputDir;
        int out = open((outputs + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        int err = open((outputs + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err < 0)
            err = open("/dev/null", O_WRONLY);
        dup2(err, 2);
        // No desktop's bus unless the test gives one: the program must not answer the
        // media keys of whoever runs the tests.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/musicdisk-test-bus", 1);
        for (const std::string& entry : env)
            putenv(strdup(entry.c_str()));
#ifdef MUSICDISK_SANITIZED
        // Keeps Mesa's driver mapped until exit so the leak checker can name its frames;
        // a library the caller preloads stays after it.
        const char* preload = getenv("LD_PRELOAD");
        setenv("LD_PRELOAD", (std::string(mesaDriverPath) + (preload ? std::string(":") + preload : "")).c_str(), 1);
#endif
        // Another user only after the outputs are open: they may lie where it cannot write.
        if (userId >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(groupId)) != 0 ||
                            setuid(static_cast<uid_t>(userId)) != 0))
            _exit(125);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MUSICDISK_BINARY));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MUSICDISK_BINARY, argv.data());
        _exit(127);
    }
    return pid > 0;
}

std::string ProgramRun::waitForWindow(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end && running()) {
        std::string out;
        runCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null", &out);
        if (out.empty())
            runCommand("xdotool search --onlyvisible --name 'The Velmora Volume 2' 2>/dev/null", &out);
        std::istringstream lines(out);
        std::string id;
        if (std::getline(lines, id) && !id.empty()) {
            window = id;
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

bool ProgramRun::running() {
    if (pid <= 0)
        return false;
    int s = 0;
    pid_t done = waitpid(pid, &s, WNOHANG);
    if (done == pid) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        pid = -1;
        return false;
    }
    return true;
}

bool ProgramRun::waitForExit(std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (running()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ProgramRun::kill() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int s = 0;
        waitpid(pid, &s, 0);
        pid = -1;
    }
}

void ProgramRun::key(const std::string& keys) {
    runCommand("xdotool windowfocus --sync " + window + " key " + keys);
}

void ProgramRun::keyDown(const std::string& k) {
    runCommand("xdotool windowfocus --sync " + window + " keydown " + k);
}

void ProgramRun::keyUp(const std::string& k) { runCommand("xdotool windowfocus --sync " + window + " keyup " + k); }

void ProgramRun::moveMouse(int x, int y) {
    runCommand("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y));
}

void ProgramRun::click(int x, int y, int button) {
    moveMouse(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // A real (XTEST) click at the pointer: a click sent to the window would be synthetic.
    runCommand("xdotool click " + std::to_string(button));
}

void ProgramRun::mouseDown(int button) { runCommand("xdotool mousedown " + std::to_string(button)); }

void ProgramRun::mouseUp(int button) { runCommand("xdotool mouseup " + std::to_string(button)); }

bool ProgramRun::screenshot(const std::string& pngPath) {
    // import waits for ever when the window goes away while it reads it (a program that
    // ends as the picture is taken): 30 s is a busy machine's worst by far.
    return runCommand("timeout 30 import -window " + window + " '" + pngPath + "' 2>/dev/null") == 0;
}

double ProgramRun::windowBrightness() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1.0;
    Window target = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
    XWindowAttributes attributes{};
    double mean = -1.0;
    // A window that is gone is an answer (-1), not the end of the test process, which is
    // what Xlib's own error handler would make of it.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (XGetWindowAttributes(display, target, &attributes) && attributes.width > 0 && attributes.height > 0) {
        XImage* image = XGetImage(display, target, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            const unsigned long redMask = image->red_mask, greenMask = image->green_mask, blueMask = image->blue_mask;
            auto level = [](unsigned long pixel, unsigned long mask) {
                if (mask == 0)
                    return 0.0;
                while ((mask & 1) == 0) {
                    mask >>= 1;
                    pixel >>= 1;
                }
                return double(pixel & mask) / double(mask);
            };
            // Every fourth pixel of every fourth row: the mean of a whole picture as
            // closely, and soon enough to catch a frame that is up for a tenth of a second.
            constexpr int step = 4;
            double sum = 0.0;
            long count = 0;
            for (int y = step / 2; y < image->height; y += step)
                for (int x = step / 2; x < image->width; x += step, ++count) {
                    const unsigned long pixel = XGetPixel(image, x, y);
                    // The same weights as ImageMagick's grey (Rec. 601 luma).
                    sum += 0.298839 * level(pixel, redMask) + 0.586811 * level(pixel, greenMask) +
                           0.114350 * level(pixel, blueMask);
                }
            mean = count > 0 ? sum / double(count) : 0.0;
            XDestroyImage(image);
        }
    }
    XSync(display, False); // errors of the requests above arrive while the quiet handler is set
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return mean;
}

void ProgramRun::closeWindow() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    Window target = static_cast<Window>(std::strtoul(window.c_str(), nullptr, 10));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

void ProgramRun::resizeWindow(int width, int height) {
    runCommand("xdotool windowsize " + window + " " + std::to_string(width) + " " + std::to_string(height));
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

bool waitForText(const std::string& path, const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (readFile(path).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace testing_support
