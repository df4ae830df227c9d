// disktool: makes a music disk from a folder of music, and checks one before release.
//   disktool new MUSIC_DIR OUT_DIR [--title T] [--version V] [--date D]
//   disktool check DIR
//   disktool durations DIR [--write]
// Exit status: 0 done (check: no errors), 1 something is wrong (check: errors found),
// 2 the command line is wrong. Findings go to standard output, one a line; messages
// about the tool's own work to standard error.

#include "Commands.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return runDiskTool(args);
}
