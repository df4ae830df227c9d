/*
 * Writes the process-wide HTML log. logOpen makes the file through the platform layer and writes
 * the header, formatted and levelled entries add to it under logMutex and flush, and logClose
 * writes the footer and closes it. Once a write or flush fails, logFailed turns every later file
 * write into a no-op until the next logOpen clears it. formatLogText and escapeHtml are pure
 * helpers shared by the entry paths.
 */
#include "engine/HtmlLog.h"

#include "engine/Platform.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

std::mutex logMutex;           // guards logFile, logFailed and entryCounter
std::FILE* logFile = nullptr;  // open between logOpen and logClose
bool logFailed = false;        // a write or flush failed: the file takes nothing more
int entryCounter = 0;          // levelled entries so far; the shown number is its value before the entry

std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    const char* text = std::ctime(&now); // "Tue Dec  8 14:41:36 2026\n"
    // ctime gives null for a time it cannot represent, and the text is then only the newline.
    return text ? text : "\n";
}

void writeLocked(const std::string& text) {
    if (!logFile || logFailed)
        return;
    if (std::fwrite(text.data(), 1, text.size(), logFile) != text.size())
        logFailed = true;
}

void flushLocked() {
    if (logFile && !logFailed && std::fflush(logFile) != 0)
        logFailed = true; // later writes do nothing
}

// The one line on standard error that says why there is no log file.
void reportNoLogFile(const std::string& fileName, OwnFileProblem problem, int error) {
    std::string why;
    switch (problem) {
    case OwnFileProblem::Link: why = "is a symbolic link"; break;
    case OwnFileProblem::OtherNames: why = "has other names (hard links)"; break;
    case OwnFileProblem::NotAFile: why = "is not a regular file"; break;
    default: why = "cannot be created (" + std::string(std::strerror(error)) + ")"; break;
    }
    const std::string line = "No log file: " + fileName + " " + why + "; the program runs without it.\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
    // At least the input's size, since escaping only ever lengthens the text.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string formatLogText(const char* format, va_list args) {
    std::string out;
    if (!format)
        return out;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // p[1] is read only after *p was found non-zero, so at worst it is the terminator.
        char kind = p[1];
        if (kind == '\0')
            break; // a lone '%' at the end: nothing is read past the format
        ++p;
        char number[64];
        switch (kind) {
        case '%': out += '%'; break;
        // A char passed through the ellipsis is promoted to int, so it must be read back as int.
        case 'c': out += static_cast<char>(va_arg(args, int)); break;
        case 'd':
            std::snprintf(number, sizeof number, "%d", va_arg(args, int));
            out += number;
            break;
        case 'f':
            // %g prints 2.5 as 2.5 and 1e20 as 1e+20; the 64-byte buffer holds any %d or %g
            // result.
            std::snprintf(number, sizeof number, "%g", va_arg(args, double));
            out += number;
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            out += s ? s : "(null)";
            break;
        }
        // An unknown letter reads no argument, so later conversions still line up: "%q%d" with 7
        // gives q7.
        default: out += kind; break;
        }
    }
    return out;
}

void logOpen(const std::string& fileName, const std::string& title, const std::string& image,
             const std::string& applicationName) {
    std::lock_guard<std::mutex> guard(logMutex);
    // Calling logOpen again closes the earlier file without writing its footer.
    if (logFile)
        std::fclose(logFile);
    logFile = nullptr;
    logFailed = false;
    entryCounter = 0;
    OwnFileProblem problem = OwnFileProblem::Nothing;
    int error = 0;
    logFile = platformCreateOwnFile(fileName, problem, error);
    if (!logFile) {
        reportNoLogFile(fileName, problem, error);
        return;
    }
    // The title, image and application name go in as given, without escapeHtml.
    writeLocked("<html>\n<head>\n<title>" + title + "</title>\n</head>\n<body>\n");
    if (!image.empty())
        writeLocked("<img src='" + image + "'><br><br>\n");
    writeLocked("<font color=#000000> Application: " + applicationName + "</font><br>\n");
    writeLocked("<br>LOG STARTED - " + localTimeText() + "<br><hr>\n<br>\n");
}

void logFormattedV(const char* format, va_list args) {
    std::string text = formatLogText(format, args);
    // The raw text goes to standard output before the lock is taken, so it appears even when no
    // log file is open.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile)
        return;
    writeLocked(escapeHtml(text) + "<br>");
    flushLocked();
}

void logFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormattedV(format, args);
    va_end(args);
}

void logEntry(const std::string& text, LogLevel level) {
    {
        // This first check under the lock skips the time stamp and escaping when no log is open.
        // The lock is released while that work runs, so the check is made again before writing.
        std::lock_guard<std::mutex> guard(logMutex);
        if (!logFile)
            return;
    }
    UtcTime t = platformUtcTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    std::string body = escapeHtml(text);

    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile)
        return;
    // The number shown is the counter before this entry, so the first entry after logOpen shows
    // #0.
    std::string head = "#" + std::to_string(entryCounter) + ", " + stamp + ": ";
    switch (level) {
    case LogLevel::Error:
        writeLocked("<font color=#FF0000>" + head + " ERROR: <br>&nbsp;&nbsp;&nbsp;&nbsp;" + body +
                    "</font><br/><br/>\n");
        break;
    case LogLevel::Message:
        writeLocked("<font color=#00AA00>" + head + " MESSAGE: " + body + "</font><br/>\n");
        break;
    case LogLevel::Application:
        writeLocked("<font color=#0000FF>" + head + " APPLICATION: " + body + "</font><br/>\n");
        break;
    default: break; // unknown levels write nothing but still take a number
    }
    ++entryCounter;
    flushLocked();
}

void logClose() {
    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile)
        return;
    // The footer goes through writeLocked, so after a failure it is skipped, but the file is still
    // closed.
    writeLocked("<br><hr>\n<font color=#000000><br>LOG ENDED - " + localTimeText() + "<br>\n");
    writeLocked("</body>\n</html>");
    std::fclose(logFile);
    logFile = nullptr;
}

int logEntryCount() {
    std::lock_guard<std::mutex> guard(logMutex);
    return entryCounter;
}

bool logIsOpen() {
    std::lock_guard<std::mutex> guard(logMutex);
    return logFile != nullptr;
}
