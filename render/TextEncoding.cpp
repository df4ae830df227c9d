/*
 * Converts and inspects text through one UTF-8 scanner, sequenceAt, which every reader here uses
 * to step through a string. Validation fails at the first byte that does not start a well-formed
 * sequence. Decoding, counting, cutting and line splitting instead take such a byte as one Latin-1
 * character, so they all count the same characters in the same places. The file reader checks the
 * size, reads, closes the file and converts the bytes with toUtf8.
 */
#include "render/TextEncoding.h"

#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence at bytes[i], with its code point, or 0 when
// the bytes there do not form one.
size_t sequenceAt(const std::string& bytes, size_t i, uint32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = byte(i);
    // ASCII is a one-byte sequence that is its own code point.
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length;
    uint32_t value;
    uint32_t minimum;
    // The lead byte's high bits give the length and its low bits start the value; continuation
    // bytes (10xxxxxx) and 0xF8..0xFF cannot lead.
    if ((lead & 0xE0) == 0xC0) {
        length = 2; value = lead & 0x1F; minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3; value = lead & 0x0F; minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4; value = lead & 0x07; minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string does not count as one.
    if (i + length > bytes.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC the value goes 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // minimum rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Lead bytes F5..F7
    // pass the mask but exceed 0x10FFFF here.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

} // namespace

bool isValidUtf8(const std::string& bytes) {
    uint32_t codePoint;
    // An empty string is valid.
    for (size_t i = 0; i < bytes.size();) {
        size_t length = sequenceAt(bytes, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string encodeUtf8(uint32_t c) {
    // Surrogates also become U+FFFD, since UTF-8 cannot carry them.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // 0xE9 gives C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string latin1ToUtf8(const std::string& latin1) {
    std::string out;
    // Bytes 0x80..0xFF double in size; the reserve suits mostly ASCII text.
    out.reserve(latin1.size() + latin1.size() / 8);
    for (char c : latin1)
        out += encodeUtf8(static_cast<unsigned char>(c));
    return out;
}

std::string toUtf8(const std::string& fileBytes) {
    // Bytes that form valid UTF-8 are kept as UTF-8 even if they were meant as Latin-1; ASCII
    // comes out the same either way.
    return isValidUtf8(fileBytes) ? fileBytes : latin1ToUtf8(fileBytes);
}

std::string readTextFile(std::FILE* file, bool& ok) {
    ok = false;
    std::string bytes;
    char buffer[16384];
    size_t n;
    // Known from the size when it can be; the reading below stops at the limit anyway.
    bool tooLarge = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > long(largestTextFile);
    // Back to the start after the size check.
    std::rewind(file);
    while (!tooLarge && (n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
        // Reading stops no more than one buffer past the limit.
        tooLarge = bytes.size() > largestTextFile;
    }
    const bool failed = tooLarge || std::ferror(file) != 0;
    // Closed on every path, whether or not the read failed.
    std::fclose(file);
    if (failed)
        return std::string();
    ok = true;
    return toUtf8(bytes);
}

std::string readTextFile(const std::string& path, bool& ok) {
    ok = false;
    // Only regular files: a named pipe would block the open (and the program's start)
    // until a writer came, and a device such as /dev/zero would never end.
    std::FILE* file = nullptr;
    // Any result other than a regular file is refused, with ok still false.
    if (platformOpenDataFile(path, &file) != InsidePath::File)
        return std::string();
    return readTextFile(file, ok);
}

std::vector<uint32_t> decodeUtf8(const std::string& utf8) {
    std::vector<uint32_t> codePoints;
    // Each code point takes at least one byte, so the byte count is an upper bound.
    codePoints.reserve(utf8.size());
    uint32_t codePoint;
    for (size_t i = 0; i < utf8.size();) {
        size_t length = sequenceAt(utf8, i, codePoint);
        if (length == 0) {
            // An invalid byte stands for itself: a lone 0xE9 gives U+00E9.
            codePoints.push_back(static_cast<unsigned char>(utf8[i]));
            ++i;
        } else {
            codePoints.push_back(codePoint);
            i += length;
        }
    }
    return codePoints;
}

size_t countCharacters(const std::string& utf8) {
    size_t count = 0;
    uint32_t codePoint;
    for (size_t i = 0; i < utf8.size(); ++count) {
        size_t length = sequenceAt(utf8, i, codePoint);
        // An invalid byte counts as one character, as in decodeUtf8.
        i += length ? length : 1;
    }
    return count;
}

std::string cutToCharacters(const std::string& utf8, size_t most) {
    size_t count = 0;
    size_t i = 0;
    uint32_t codePoint;
    // A most of 0 gives an empty string.
    while (i < utf8.size() && count < most) {
        size_t length = sequenceAt(utf8, i, codePoint);
        i += length ? length : 1;
        ++count;
    }
    return utf8.substr(0, i);
}

std::string toLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (uint32_t c : decodeUtf8(utf8))
        out += c <= 0xFF ? static_cast<char>(c) : ' ';
    return out;
}

std::vector<std::string> splitLines(const std::string& utf8, size_t maxCharacters) {
    std::vector<std::string> lines;
    if (utf8.empty())
        return lines;
    if (maxCharacters == 0)
        maxCharacters = 1;
    std::string line;
    size_t characters = 0;
    uint32_t codePoint;
    for (size_t i = 0; i < utf8.size();) {
        if (utf8[i] == '\n') {
            // A carriage return is dropped only when it comes right before the newline.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
            characters = 0;
            ++i;
            continue;
        }
        // The wrap is checked before a code point is added, so a full line followed by a newline
        // adds no empty line: a limit of 3 turns abcdefg into abc, def, g.
        if (characters == maxCharacters) {
            lines.push_back(line);
            line.clear();
            characters = 0;
        }
        size_t length = sequenceAt(utf8, i, codePoint);
        if (length == 0)
            length = 1;
        line.append(utf8, i, length);
        ++characters;
        i += length;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    lines.push_back(line);
    return lines;
}
