#pragma once
// Shared helpers for the test suites: temporary folders, files, an Xvfb of the test's
// own, and running the program itself under it.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_support {

// Mesa's software GL driver, which Xvfb's GLX loads.
constexpr const char* mesaDriverPath = "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so";

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& contents);
bool fileExists(const std::string& path);
void makeDirs(const std::string& path);

// Puts the file or folder `source` into `folder` under its own name, as the program must
// find its data: inside the working folder, not behind a link that leads out of it (the
// program refuses those). Hard links where the file system allows (nothing is copied),
// a copy otherwise. False when neither worked.
bool shareInto(const std::string& source, const std::string& folder);

// Runs a shell command, returns its exit status and (optionally) its standard output.
int runCommand(const std::string& command, std::string* output = nullptr);

// An X server of the test's own (Xvfb, 1920 x 1080 x 24, -noreset). start() sets DISPLAY.
class XvfbSession {
public:
    ~XvfbSession() { stop(); }
    bool start();
    void stop();
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
};

// A session bus of the test's own (dbus-daemon with the session configuration);
// address is what DBUS_SESSION_BUS_ADDRESS must hold to reach it.
class SessionBus {
public:
    ~SessionBus() { stop(); }
    bool start();
    void stop();
    std::string address;

private:
    pid_t pid = -1;
};

// The music disk started as its own process in a working folder. Unless the test's
// environment entries name one, it has no session bus.
class ProgramRun {
public:
    ~ProgramRun();
    // Starts MUSICDISK_BINARY with the arguments in workDir; extra "NAME=value" entries
    // are added to the environment. Standard output goes to stdout.txt and standard
    // error to stderr.txt, in outputDir when it is set, otherwise in workDir.
    bool start(const std::string& workDir, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {});
    // Waits for the program's window to be mapped; returns its X window id or "".
    std::string waitForWindow(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the process to end; false on time-out. exitStatus() then holds its status
    // (128 + signal when it was killed by one).
    bool waitForExit(std::chrono::milliseconds timeout);
    bool running();
    int exitStatus() const { return status; }
    void kill();
    pid_t processId() const { return pid; }

    // Input through xdotool on the program's window.
    void key(const std::string& keys);          // e.g. "a", "F1", "alt+F4"
    void keyDown(const std::string& key);
    void keyUp(const std::string& key);
    void click(int x, int y, int button = 1);    // window coordinates, origin top-left
    void mouseDown(int button = 1);              // at the pointer, held until mouseUp
    void mouseUp(int button = 1);
    void moveMouse(int x, int y);
    bool screenshot(const std::string& pngPath); // the window's pixels as a PNG
    // Mean brightness 0..1 of the window's pixels, read straight from the X server: a
    // few milliseconds where a screenshot file takes hundreds on a busy machine, so short
    // effects can be caught. -1 when the window cannot be read.
    double windowBrightness();
    // The window manager's close request (WM_DELETE_WINDOW), as the close button sends it.
    void closeWindow();
    // Resizes the window as a user dragging its frame would.
    void resizeWindow(int width, int height);

    std::string window;
    std::string workDir;
    std::string outputDir; // where stdout.txt and stderr.txt go; workDir when empty
    int userId = -1;       // when set (with groupId), the program runs as that user and group
    int groupId = -1;

private:
    pid_t pid = -1;
    int status = -1;
};

// How long a test waits for a program that was asked to end: a sanitized build's leak
// check on a busy machine takes seconds. A bound for a hang, not a measure of the program.
constexpr std::chrono::seconds programExitWait{60};

// How many times `what` occurs in text (overlapping occurrences counted).
int countOf(const std::string& text, const std::string& what);

// Waits until the file contains the text (polling); false on time-out.
bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace testing_support
