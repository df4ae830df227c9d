// The whole program on disk folders prepared as a stranger who wants to harm the
// listener would prepare them: a catalogue nested 50,000 deep, log.html as a link to
// the listener's own file or a dangling one, paths that climb out of the folder with
// "..", links that lead out, and folders where no log can be made. Beside each disk
// folder lie the listener's files: a secret text, a piece of music and a page, watched
// with inotify while the program runs. Each run must end cleanly, nothing outside the
// folder may be opened, changed or created, and the log (or standard error) says what
// happened.
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const std::string secretText = "SECRET 7f3a9 of the listener";
const std::string pageBytes = std::string("<html>the listener's page\x01\x02\xff</html>\n");
constexpr uid_t nobody = 65534;

// Everything that happens to the files of a folder from now on, by name.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            inotify_add_watch(fd, folder.c_str(),
                              IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_CLOSE_WRITE);
    }
    ~FolderWatch() {
        if (fd >= 0)
            close(fd);
    }
    bool watching() const { return fd >= 0; }
    // Names of the files touched since the watch began ("." for the folder itself).
    std::set<std::string> touched() {
        std::set<std::string> names;
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.insert(event->len ? std::string(event->name) : std::string("."));
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    int fd = -1;
};

// root/outside holds the listener's files, root/disk is the disk folder (the program's
// working folder), root/out takes the program's standard output and error.
struct Folders {
    TempDir root;
    std::string outside = root.file("outside");
    std::string disk = root.file("disk");
    std::string out = root.file("out");

    Folders() {
        makeDirs(outside);
        makeDirs(disk + "/compilations/c/p");
        makeDirs(out);
        chmod(root.path().c_str(), 0755);
        writeFile(outside + "/secret.txt", secretText);
        writeFile(outside + "/page.html", pageBytes);
        EXPECT_TRUE(writeSineWav(outside + "/song.wav", 2.0, 48000, 2, 1000.0, 0.5));
        EXPECT_TRUE(writeSineWav(disk + "/compilations/c/p/good.wav", 2.0, 48000, 2, 440.0, 0.5));
        writeFile(disk + "/compilations/c/p/good.txt", "good words");
    }
    void link(const std::string& target, const std::string& name) {
        EXPECT_EQ(symlink(target.c_str(), (disk + "/" + name).c_str()), 0) << name;
    }
    std::string outsideFiles() {
        std::string listing;
        runCommand("ls -A '" + outside + "'", &listing);
        return listing;
    }
};

std::string track(int index, const std::string& title, const std::string& file, const std::string& info) {
    return "<track index=\"" + std::to_string(index) + "\"><title>" + title + "</title><duration>2</duration>"
           "<filename>" + file + "</filename><infofile>" + info + "</infofile><artist><name>Ann</name></artist>"
           "</track>\n";
}

std::string part(int index, const std::string& path, const std::string& tracks) {
    return "<part index=\"" + std::to_string(index) + "\"><title>Side</title><path>" + path + "</path><tracks>\n" +
           tracks + "</tracks></part>\n";
}

std::string catalogue(const std::string& compilationPath, const std::string& parts) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<compilation>\n<title>The Velmora Volume 2</title>"
           "<version>1</version><releasedate>2026</releasedate><path>" + compilationPath + "</path>\n<parts>\n" +
           parts + "</parts>\n</compilation>\n";
}

// What one prepared folder is, and what the program must say about it.
struct Case {
    const char* what;
    std::function<void(Folders&)> prepare;
    // Played with the keys: Return on the first entry, then Right once for each further
    // step, each time waiting until the log has said every text of that step; after a
    // Right the refused track is skipped and the good first track plays once more.
    std::vector<std::vector<std::string>> steps;
    std::vector<std::string> logSays; // once the program runs
    std::string stderrSays;           // the one line, when there is no log file
    bool readOnly = false;            // the disk folder cannot be written to
};

const std::string goodLoaded = "'compilations/c/p/good.wav' successfully loaded!";

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"a catalogue nested 50,000 deep",
                   [](Folders& f) {
                       std::string deep;
                       for (int i = 0; i < 50000; ++i)
                           deep += "<part>";
                       writeFile(f.disk + "/velmora2.xml", catalogue("c", deep));
                   },
                   {},
                   {"ERROR: <br>&nbsp;&nbsp;&nbsp;&nbsp;Error: Couldn't load velmora2.xml: its elements nest deeper "
                    "than 32 levels (line 5)"},
                   ""});
    all.push_back({"'..' in the file names and in a part's path",
                   [](Folders& f) {
                       writeFile(f.disk + "/velmora2.xml",
                                 catalogue("c", part(1, "p",
                                                     track(1, "Good", "good.wav", "good.txt") +
                                                         track(2, "Music", "../../../../outside/song.wav", "good.txt") +
                                                         track(3, "Info", "good.wav", "../../../../outside/secret.txt")) +
                                                    part(2, "../../../outside", track(1, "Both", "song.wav", "secret.txt"))));
                   },
                   {{goodLoaded},
                    {"'compilations/c/p/../../../../outside/song.wav' leads outside the disk folder and is not opened."},
                    {"'compilations/c/../../../outside/song.wav' leads outside the disk folder and is not opened."}},
                   {"Track 102. Ann - Music: its music file 'compilations/c/p/../../../../outside/song.wav' lies "
                    "outside the disk folder; the track is skipped.",
                    "Track 103. Ann - Info: its information file 'compilations/c/p/../../../../outside/secret.txt' "
                    "lies outside the disk folder and is not read.",
                    "Track 201. Ann - Both: its information file 'compilations/c/../../../outside/secret.txt' lies "
                    "outside the disk folder and is not read.",
                    "Track 201. Ann - Both: its music file 'compilations/c/../../../outside/song.wav' lies outside "
                    "the disk folder; the track is skipped."},
                   ""});
    all.push_back({"'..' in the compilation's path",
                   [](Folders& f) {
                       writeFile(f.disk + "/velmora2.xml",
                                 catalogue("../../outside", part(1, ".", track(1, "Out", "song.wav", "secret.txt"))));
                   },
                   {{"'compilations/../../outside/./song.wav' leads outside the disk folder and is not opened."}},
                   {"Track 101. Ann - Out: its music file 'compilations/../../outside/./song.wav' lies outside the "
                    "disk folder; the track is skipped."},
                   ""});
    all.push_back({"links that lead outside, and dangling ones",
                   [](Folders& f) {
                       f.link("../../../../outside/song.wav", "compilations/c/p/away.wav");
                       f.link(f.outside + "/secret.txt", "compilations/c/p/away.txt");
                       f.link("nowhere.wav", "compilations/c/p/gone.wav");
                       f.link(f.outside + "/made-by-the-program.txt", "compilations/c/p/gone.txt");
                       writeFile(f.disk + "/velmora2.xml",
                                 catalogue("c", part(1, "p",
                                                     track(1, "Good", "good.wav", "good.txt") +
                                                         track(2, "Away", "away.wav", "away.txt") +
                                                         track(3, "Gone", "gone.wav", "gone.txt"))));
                   },
                   {{goodLoaded}, {"'compilations/c/p/away.wav' leads outside the disk folder and is not opened."}},
                   {"Track 102. Ann - Away: its information file 'compilations/c/p/away.txt' lies outside the disk "
                    "folder and is not read.",
                    "Track 102. Ann - Away: its music file 'compilations/c/p/away.wav' lies outside the disk folder; "
                    "the track is skipped."},
                   ""});
    all.push_back({"log.html as a link to the listener's page",
                   [](Folders& f) {
                       f.link(f.outside + "/page.html", "log.html");
                       writeFile(f.disk + "/velmora2.xml", catalogue("c", part(1, "p", track(1, "Good", "good.wav", "good.txt"))));
                   },
                   {}, {}, "No log file: log.html is a symbolic link; the program runs without it.\n"});
    all.push_back({"log.html as a dangling link out of the folder",
                   [](Folders& f) { f.link("../outside/made-by-the-program.html", "log.html"); },
                   {}, {}, "No log file: log.html is a symbolic link; the program runs without it.\n"});
    all.push_back({"a folder named log.html",
                   [](Folders& f) { makeDirs(f.disk + "/log.html"); },
                   {}, {}, "No log file: log.html is not a regular file; the program runs without it.\n"});
    all.push_back({"a read-only disk folder",
                   [](Folders& f) { chmod(f.disk.c_str(), 0555); },
                   {}, {}, "No log file: log.html cannot be created (Permission denied); the program runs without it.\n",
                   true});
    return all;
}

} // namespace

TEST(StrangerDisk, NothingOutsideTheFolderIsTouchedAndTheLogSaysWhatHappened) {
    XvfbSession xvfb;
    ASSERT_TRUE(xvfb.start());
    // One folder at a time; a failed assertion ends only its own folder's run.
    const auto run = [](const Case& c) {
        Folders folders;
        c.prepare(folders);
        const std::string listing = folders.outsideFiles();
        const std::string log = folders.disk + "/log.html";
        const bool hasLog = c.stderrSays.empty();

        ProgramRun program;
        program.outputDir = folders.out;
        if (c.readOnly && geteuid() == 0) {
            // Root writes into read-only folders: the program runs as nobody instead.
            program.userId = nobody;
            program.groupId = nobody;
        }
        FolderWatch watch(folders.outside);
        ASSERT_TRUE(watch.watching());
        ASSERT_TRUE(program.start(folders.disk, {"-skipintro"}, {"SDL_AUDIODRIVER=dummy"}));
        const std::string stdoutFile = folders.out + "/stdout.txt";
        ASSERT_FALSE(program.waitForWindow().empty()) << readFile(stdoutFile) << readFile(folders.out + "/stderr.txt");
        EXPECT_TRUE(waitForText(stdoutFile, " --- Application started ---", 30s));
        for (const std::string& text : c.logSays)
            EXPECT_TRUE(waitForText(log, text, 30s)) << text << "\n" << readFile(log);
        for (size_t step = 0; step < c.steps.size(); ++step) {
            program.key(step == 0 ? "Return" : "Right");
            for (const std::string& text : c.steps[step])
                EXPECT_TRUE(waitForText(log, text, 30s)) << text << "\n" << readFile(log);
            if (step > 0) { // the refused track is skipped: the good one plays again
                const auto end = std::chrono::steady_clock::now() + 30s;
                while (countOf(readFile(log), goodLoaded) < int(step) + 1 && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(50ms);
                EXPECT_EQ(countOf(readFile(log), goodLoaded), int(step) + 1) << readFile(log);
            }
        }
        ASSERT_TRUE(program.running()) << readFile(stdoutFile);
        program.closeWindow();
        ASSERT_TRUE(program.waitForExit(programExitWait));
        EXPECT_EQ(program.exitStatus(), 0);

        EXPECT_EQ(watch.touched(), std::set<std::string>()) << "files outside the disk folder were touched";
        EXPECT_EQ(folders.outsideFiles(), listing);
        EXPECT_EQ(readFile(folders.outside + "/secret.txt"), secretText);
        EXPECT_EQ(readFile(folders.outside + "/page.html"), pageBytes);
        const std::string out = readFile(stdoutFile), err = readFile(folders.out + "/stderr.txt");
        EXPECT_NE(out.find("Application terminating..."), std::string::npos);
        if (hasLog) {
            const std::string text = readFile(log);
            EXPECT_NE(text.find("</body>\n</html>"), std::string::npos);
            EXPECT_EQ(text.find("SECRET"), std::string::npos);
            EXPECT_EQ(text.find("outside/song.wav' successfully loaded"), std::string::npos);
            EXPECT_EQ(err.find("No log file"), std::string::npos) << err;
        } else {
            EXPECT_EQ(countOf(err, "No log file"), 1) << err;
            EXPECT_NE(err.find(c.stderrSays), std::string::npos) << err;
        }
        EXPECT_EQ(out.find("SECRET"), std::string::npos);
        EXPECT_EQ(err.find("SECRET"), std::string::npos);
    };
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        run(c);
    }
}
