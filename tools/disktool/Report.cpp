/*
 * Gathers findings in the order they are added, counts them, and prints each one as "error" or
 * "warning", the file, an optional ":line", then the text. The file and text pass through
 * printable, so control bytes and broken UTF-8 appear as \x escapes instead of reaching the
 * terminal. countOf and clockOf format counts and times for messages.
 */
#include "Report.h"

#include "render/TextEncoding.h"

#include <cmath>

void Report::add(Severity severity, const std::string& file, int line, const std::string& text) {
    Finding finding;
    finding.severity = severity;
    finding.file = file;
    finding.line = line;
    finding.text = text;
    all.push_back(finding);
}

int Report::errorCount() const {
    int count = 0;
    for (const Finding& f : all)
        count += f.severity == Severity::Error ? 1 : 0;
    return count;
}

// Any severity other than Error counts as a warning.
int Report::warningCount() const { return static_cast<int>(all.size()) - errorCount(); }

void Report::print(std::FILE* out) const {
    for (const Finding& f : all)
        std::fprintf(out, "%s\n", formatFinding(f).c_str());
}

std::string formatFinding(const Finding& f) {
    std::string text = f.severity == Severity::Error ? "error " : "warning ";
    // An empty file name prints as ".". A line of 0 or less is left out, which is how the picture
    // checks report whole files.
    text += printable(f.file.empty() ? std::string(".") : f.file);
    if (f.line > 0)
        text += ":" + std::to_string(f.line);
    return text + ": " + printable(f.text);
}

namespace {

// Gives the sequence length from a lead byte. Continuation bytes and bytes 0xF8 and above give 0,
// so they are escaped one at a time.
size_t sequenceLength(unsigned char lead) {
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

std::string hexByte(unsigned char byte) {
    static const char digits[] = "0123456789abcdef";
    return std::string("\\x") + digits[byte >> 4] + digits[byte & 15];
}

} // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '\n')
                out += "\\n";
            else if (byte == '\r')
                out += "\\r";
            else if (byte == '\t')
                out += "\\t";
            else if (byte < 0x20 || byte == 0x7F)
                out += hexByte(byte);
            else
                out += static_cast<char>(byte);
            ++i;
            continue;
        }
        const size_t length = sequenceLength(byte);
        // The bounds test keeps substr within the text. A sequence cut off at the end gets its
        // lead byte escaped, and the bytes after it are handled again one by one.
        if (length && i + length <= text.size() && isValidUtf8(text.substr(i, length))) {
            // C1 controls (U+0080..U+009F) would be taken as terminal commands.
            const unsigned char second = static_cast<unsigned char>(text[i + 1]);
            // The pair C2 80..C2 9F is exactly the encoding of U+0080..U+009F. Such a pair prints
            // as two \x escapes, for example \xc2\x85.
            if (byte == 0xC2 && second < 0xA0) {
                out += hexByte(byte) + hexByte(second);
            } else {
                out.append(text, i, length);
            }
            i += length;
        } else {
            out += hexByte(byte);
            ++i;
        }
    }
    return out;
}

// Only a count of exactly 1 takes the singular, so 0 uses the plural.
std::string countOf(int count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

std::string clockOf(double seconds, bool tenths) {
    // Written this way so that NaN, which fails every comparison, becomes 0 along with negative
    // values.
    if (!(seconds >= 0.0))
        seconds = 0.0;
    char text[32];
    if (tenths) {
        // Rounding to tenths first keeps the parts consistent. For example, 75.36 gives 754, which
        // prints as 1:15.4. Minutes are never folded into hours, so 3725 seconds without tenths
        // prints as 62:05.
        const long total = std::lround(seconds * 10.0);
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", total / 600, (total / 10) % 60, total % 10);
    } else {
        const long total = std::lround(seconds);
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}
