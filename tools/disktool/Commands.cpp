/*
 * Parses the tool's command line, hands durations and new to their own commands, and carries out
 * check itself. runDiskTool picks the command from args[0] only; each branch checks its own
 * arguments and returns usageError's 2 on any mismatch, so the exit status stays 0 done, 1
 * something wrong, 2 a wrong command line. checkCommand makes a DiskFolder, runs checkDisk with
 * decodeWorkers() decoding threads, prints every finding and then one summary line with the
 * verdict, the track count and the music's length.
 */
#include "Commands.h"

#include "DiskCheck.h"
#include "Report.h"
#include "TrackDecode.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

const char* const usage =
    "usage: disktool new MUSIC_DIR OUT_DIR [--title T] [--version V] [--date D]\n"
    "       disktool check DIR\n"
    "       disktool durations DIR [--write]\n"
    "  new        makes a music disk in OUT_DIR from the music in MUSIC_DIR (one part per\n"
    "             subfolder, in name order)\n"
    "  check      reports everything in DIR that the music disk would show or play wrongly\n"
    "  durations  prints each track's catalogue and decoded length; --write corrects them\n";

// Prints the problem, passed through printable, and then the whole usage to stderr, and returns 2,
// the status for a wrong command line.
int usageError(const std::string& what) {
    std::fprintf(stderr, "disktool: %s\n%s", printable(what).c_str(), usage);
    return 2;
}

// True only when stat succeeds and the path, after following links, is a directory; a missing path
// or a plain file gives false.
bool isFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

int checkCommand(const std::string& dir) {
    if (!isFolder(dir)) {
        std::fprintf(stderr, "disktool: %s is not a folder\n", printable(dir).c_str());
        return 2;
    }
    DiskFolder disk(dir);
    Report report;
    CheckSummary summary;
    checkDisk(disk, report, summary, decodeWorkers());
    report.print(stdout);
    // Warnings alone still give status 0: only errors make the check fail, though the verdict
    // shows the counts of both whenever either is non-zero.
    const int errors = report.errorCount(), warnings = report.warningCount();
    std::string verdict = errors == 0 && warnings == 0
                              ? "no problems"
                              : countOf(errors, "error", "errors") + ", " + countOf(warnings, "warning", "warnings");
    std::printf("check: %s in %s (%s, %s of music)\n", verdict.c_str(), printable(dir).c_str(),
                countOf(summary.tracks, "track", "tracks").c_str(), clockOf(summary.musicSeconds).c_str());
    return errors == 0 ? 0 : 1;
}

int runDiskTool(const std::vector<std::string>& args) {
    if (args.empty())
        return usageError("no command given");
    const std::string& command = args[0];
    if (command == "check") {
        if (args.size() != 2)
            return usageError("check takes one folder");
        return checkCommand(args[1]);
    }
    if (command == "durations") {
        bool write = false;
        std::string dir;
        // The folder is the first argument not starting with '-'; an empty argument leaves it
        // unset, and a second folder or any other option ends in a usage error, so "durations A B"
        // fails on B; --write may repeat.
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--write")
                write = true;
            else if (dir.empty() && (args[i].empty() || args[i][0] != '-'))
                dir = args[i];
            else
                return usageError("durations takes one folder and --write: " + args[i]);
        }
        if (dir.empty())
            return usageError("durations takes one folder");
        return durationsCommand(dir, write);
    }
    if (command == "new") {
        std::vector<std::string> folders;
        std::string title, version = "1.0", date;
        for (size_t i = 1; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Each of these options takes the next argument as its value, whatever it begins with,
            // and skips over it; a repeat overwrites the earlier value, and version stays "1.0"
            // when not given.
            if (a == "--title" || a == "--version" || a == "--date") {
                if (i + 1 >= args.size())
                    return usageError(a + " needs a value");
                (a == "--title" ? title : a == "--version" ? version : date) = args[++i];
            } else if (!a.empty() && a[0] == '-') {
                return usageError("unknown option " + a);
            } else {
                folders.push_back(a);
            }
        }
        // Options and folders may come in any order: the first argument that is not an option is
        // the music folder, the second the output folder.
        if (folders.size() != 2)
            return usageError("new takes a music folder and an output folder");
        return newCommand(folders[0], folders[1], title, version, date);
    }
    // Help is recognised only as the command word, and goes to stdout with status 0, unlike the
    // usage printed on an error.
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(usage, stdout);
        return 0;
    }
    return usageError("unknown command " + command);
}
