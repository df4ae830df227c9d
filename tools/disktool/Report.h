#pragma once
// What the disk tool found, one finding a line:
//   error velmora2.xml:14: <duration> says 245 s but the music lasts 250 s; ...
//   warning data/overlay.png: ...
// An error is something the music disk shows or plays wrongly (or refuses); a warning
// is something that still plays as intended but deserves a look. Findings are printed
// in the order they were found, each file name as it lies under the disk folder; bytes
// that would break the one-line form (line breaks, other control characters, bytes that
// are not UTF-8) are written as escapes.

#include <cstdio>
#include <string>
#include <vector>

enum class Severity { Error, Warning };

struct Finding {
    Severity severity = Severity::Error;
    std::string file;   // relative to the disk folder
    int line = 0;       // 1-based; 0 when the finding is about the whole file
    std::string text;   // what is wrong, and what to do
};

class Report {
public:
    void error(const std::string& file, int line, const std::string& text) {
        add(Severity::Error, file, line, text);
    }
    void warning(const std::string& file, int line, const std::string& text) {
        add(Severity::Warning, file, line, text);
    }
    void add(Severity severity, const std::string& file, int line, const std::string& text);

    const std::vector<Finding>& findings() const { return all; }
    int errorCount() const;
    int warningCount() const;

    // Every finding, one a line, to out.
    void print(std::FILE* out) const;

private:
    std::vector<Finding> all;
};

// The finding as it is printed, without the line end.
std::string formatFinding(const Finding& finding);

// Text made safe for one line of output: line breaks, tabs and other control
// characters as \n, \t, \xNN; bytes that do not form UTF-8 as \xNN.
std::string printable(const std::string& text);

// "1 error", "2 warnings", ...
std::string countOf(int count, const char* singular, const char* plural);

// Seconds as m:ss ("4:05"); with tenths when asked ("4:05.3").
std::string clockOf(double seconds, bool tenths = false);
