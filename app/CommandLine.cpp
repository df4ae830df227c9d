#include "app/CommandLine.h"

#include <cerrno>
#include <cstdlib>

bool useVsync = false;
bool playIntro = true;
bool startPaused = false;

namespace {

constexpr long maxFrameRate = 1000000; // a frame a microsecond: past it, no cap

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A frame rate as the other numbers are read (leading digits, as atoi), without
// atoi's overflow: a value beyond any display's rate is no cap at all. Anything that is
// not a positive number reads as 0, no cap.
int readFrameRate(const std::string& value) {
    errno = 0;
    const long rate = std::strtol(value.c_str(), nullptr, 10);
    if (rate <= 0 || rate > maxFrameRate || errno == ERANGE)
        return 0;
    return static_cast<int>(rate);
}

} // namespace

std::vector<std::string> tokenizeCommandLine(const std::string& commandLine) {
    std::vector<std::string> tokens;
    std::string token;
    for (char c : commandLine) {
        if (isSpace(c)) {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    return tokens;
}

LaunchOptions parseCommandLine(const std::string& commandLine,
                               const std::function<void(int& width, int& height)>& displaySize) {
    LaunchOptions options;
    std::vector<std::string> tokens = tokenizeCommandLine(commandLine);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        bool hasValue = i + 1 < tokens.size();
        // The value token is not skipped: it is looked at as an option in its own right.
        if (token == "-fullscreen") {
            options.fullscreen = true;
            displaySize(options.width, options.height);
        } else if (token == "-vsync") {
            options.useVsync = true;
        } else if (token == "-skipintro") {
            options.playIntro = false;
        } else if (token == "-play") {
            // accepted; changes nothing
        } else if (token == "-pause") {
            options.startPaused = true;
        } else if (token == "-height" || token == "-h") {
            if (hasValue)
                options.requestedHeight = std::atoi(tokens[i + 1].c_str());
        } else if (token == "-width" || token == "-w") {
            if (hasValue)
                options.requestedWidth = std::atoi(tokens[i + 1].c_str());
        } else if (token == "-fps") {
            if (hasValue)
                options.frameRate = readFrameRate(tokens[i + 1]);
        }
    }
    if (!tokens.empty()) {
        if (options.fullscreen) {
            if (options.requestedWidth > 0 && options.requestedHeight > 0) {
                options.width = options.requestedWidth;
                options.height = options.requestedHeight;
            }
        } else {
            if (options.requestedWidth > 0)
                options.width = options.requestedWidth;
            if (options.requestedHeight > 0)
                options.height = options.requestedHeight;
        }
    }
    return options;
}

std::string joinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}
