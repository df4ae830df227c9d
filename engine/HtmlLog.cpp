#include "engine/HtmlLog.h"

#include "engine/Platform.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>

namespace {

std::mutex logMutex;    // guards logFile and entryCounter
std::ofstream logFile;  // open between logOpen and logClose
int entryCounter = 0;   // levelled entries so far; the shown number is its value before the entry

std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    const char* text = std::ctime(&now); // "Tue Dec  8 14:41:36 2026\n"
    return text ? text : "\n";
}

void flushLocked() {
    if (logFile.is_open())
        logFile.flush(); // a failed flush sets the stream's failbit; later writes do nothing
}

} // namespace

std::string escapeHtml(const std::string& text) {
    std::string out;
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
        char kind = p[1];
        if (kind == '\0')
            break; // a lone '%' at the end: nothing is read past the format
        ++p;
        char number[64];
        switch (kind) {
        case '%': out += '%'; break;
        case 'c': out += static_cast<char>(va_arg(args, int)); break;
        case 'd':
            std::snprintf(number, sizeof number, "%d", va_arg(args, int));
            out += number;
            break;
        case 'f':
            std::snprintf(number, sizeof number, "%g", va_arg(args, double));
            out += number;
            break;
        case 's': {
            const char* s = va_arg(args, const char*);
            out += s ? s : "(null)";
            break;
        }
        default: out += kind; break;
        }
    }
    return out;
}

void logOpen(const std::string& fileName, const std::string& title, const std::string& image,
             const std::string& applicationName) {
    std::lock_guard<std::mutex> guard(logMutex);
    if (logFile.is_open())
        logFile.close();
    logFile.clear();
    entryCounter = 0;
    logFile.open(fileName, std::ios::out | std::ios::trunc);
    if (!logFile.is_open())
        return;
    logFile << "<html>\n<head>\n<title>" << title << "</title>\n</head>\n<body>\n";
    if (!image.empty())
        logFile << "<img src='" << image << "'><br><br>\n";
    logFile << "<font color=#000000> Application: " << applicationName << "</font><br>\n";
    logFile << "<br>LOG STARTED - " << localTimeText() << "<br><hr>\n<br>\n";
}

void logFormattedV(const char* format, va_list args) {
    std::string text = formatLogText(format, args);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile.is_open())
        return;
    logFile << escapeHtml(text) << "<br>";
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
        std::lock_guard<std::mutex> guard(logMutex);
        if (!logFile.is_open())
            return;
    }
    UtcTime t = platformUtcTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    std::string body = escapeHtml(text);

    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile.is_open())
        return;
    std::string head = "#" + std::to_string(entryCounter) + ", " + stamp + ": ";
    switch (level) {
    case LogLevel::Error:
        logFile << "<font color=#FF0000>" << head << " ERROR: <br>&nbsp;&nbsp;&nbsp;&nbsp;" << body
                << "</font><br/><br/>\n";
        break;
    case LogLevel::Message:
        logFile << "<font color=#00AA00>" << head << " MESSAGE: " << body << "</font><br/>\n";
        break;
    case LogLevel::Application:
        logFile << "<font color=#0000FF>" << head << " APPLICATION: " << body << "</font><br/>\n";
        break;
    default: break; // unknown levels write nothing but still take a number
    }
    ++entryCounter;
    flushLocked();
}

void logClose() {
    std::lock_guard<std::mutex> guard(logMutex);
    if (!logFile.is_open())
        return;
    logFile << "<br><hr>\n<font color=#000000><br>LOG ENDED - " << localTimeText() << "<br>\n";
    logFile << "</body>\n</html>";
    logFile.close();
}

int logEntryCount() {
    std::lock_guard<std::mutex> guard(logMutex);
    return entryCounter;
}

bool logIsOpen() {
    std::lock_guard<std::mutex> guard(logMutex);
    return logFile.is_open();
}
