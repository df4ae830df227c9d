#pragma once
// The program's diagnostic channel: one process-wide HTML file (log.html).
//
// Formatted entries take a small printf-like format, go to standard output as they
// are and into the file followed by "<br>". Levelled entries take ready-made text and
// become coloured, numbered, time-stamped lines. Every entry is flushed at once, so the
// file is complete up to the last entry even if the process dies. Any thread may log:
// logMutex serialises every file write. Entry texts are HTML-escaped in the file only.

#include <cstdarg>
#include <string>

enum class LogLevel : int {
    Error = 0,       // red, with the text on its own indented line
    Message = 1,     // green
    Application = 2, // blue
};

// Opens (emptying) the log file and writes the header. The log is never written through
// a link: where the name is a symbolic link (even a dangling one), a file with other hard
// links, or anything but a regular file, it is left untouched. Then, as when the file
// cannot be created, the log stays closed, one line on standard error says why, and
// formatted entries still reach standard output.
void logOpen(const std::string& fileName, const std::string& title, const std::string& image,
             const std::string& applicationName);

// Supported conversions: %% %c %d %f (as %g) %s; any other letter after '%' stands for
// itself and consumes nothing. Widths and flags are not supported.
void logFormatted(const char* format, ...);
void logFormattedV(const char* format, va_list args);

// Writes one levelled entry; does nothing while the log is not open.
void logEntry(const std::string& text, LogLevel level);

// Writes the footer and closes the file. Safe to call when the log never opened.
void logClose();

// The text a formatted entry produces, without writing it anywhere.
std::string formatLogText(const char* format, va_list args);

// Escapes &, < and > for the file copy of an entry.
std::string escapeHtml(const std::string& text);

// Number of levelled entries written so far (the next entry's number).
int logEntryCount();
bool logIsOpen();
