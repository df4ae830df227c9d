/*
 * Reads a music file's title, artist and message, and turns file names into titles. readTags loads
 * the whole file and lets the disk's module decoder tell by content whether libopenmpt or
 * libsndfile reads the tags. Both paths pass title and artist through tidyLine and the message
 * through tidyMessage, which tidies each line and drops the empty ones. titleFromStem and
 * splitArtistTitle work on file name stems instead, and also end in tidyLine.
 */
#include "Tags.h"

#include "DiskFolder.h"
#include "audio/ModuleDecoder.h"
#include "render/TextEncoding.h"

#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

// A blank is only remembered, never written at once: one is emitted before the next visible
// character, and only when something precedes it. So leading, trailing and repeated white space
// all collapse; e.g. "\t a  b \n" gives "a b".
std::string tidyLine(const std::string& text) {
    std::string out;
    bool blank = false;
    for (uint32_t c : decodeUtf8(toUtf8(text))) {
        // C0 and C1 controls, the space and the byte order mark count as white space; other
        // Unicode spaces are kept as characters.
        const bool space = c < 32 || c == ' ' || (c >= 0x7F && c < 0xA0) || c == 0xFEFF;
        if (space) {
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += encodeUtf8(c);
    }
    return out;
}

namespace {

// Splits at \n only; a \r ending a line is a control character that tidyLine drops, so CRLF
// messages come out the same as LF ones.
std::string tidyMessage(const std::string& text) {
    std::istringstream lines(toUtf8(text));
    std::string line, out;
    while (std::getline(lines, line)) {
        line = tidyLine(line);
        if (line.empty())
            continue;
        if (!out.empty())
            out += '\n';
        out += line;
    }
    return out;
}

void moduleTags(const std::string& bytes, MusicTags& tags) {
    // Log and error callbacks keep libopenmpt silent, so a module it cannot load just leaves the
    // tags empty.
    openmpt_module* module = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent,
                                                                nullptr, openmpt_error_func_ignore, nullptr, nullptr,
                                                                nullptr, nullptr);
    if (!module)
        return;
    const auto metadata = [&](const char* key) {
        const char* value = openmpt_module_get_metadata(module, key);
        std::string text = value ? value : "";
        // The value is copied into text before libopenmpt frees its string.
        openmpt_free_string(value);
        return text;
    };
    tags.title = tidyLine(metadata("title"));
    tags.artist = tidyLine(metadata("artist"));
    tags.message = tidyMessage(metadata("message"));
    openmpt_module_destroy(module);
}

void sampledTags(const std::string& path, MusicTags& tags) {
    SF_INFO info;
    // Zeroed because libsndfile reads the format from the file itself when opening for reading.
    std::memset(&info, 0, sizeof info);
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return;
    const auto text = [&](int kind) {
        const char* value = sf_get_string(file, kind);
        // Copied while the file is still open, since the string belongs to it until sf_close.
        return value ? std::string(value) : std::string();
    };
    tags.title = tidyLine(text(SF_STR_TITLE));
    tags.artist = tidyLine(text(SF_STR_ARTIST));
    tags.message = tidyMessage(text(SF_STR_COMMENT));
    sf_close(file);
}

} // namespace

MusicTags readTags(const std::string& path) {
    MusicTags tags;
    std::string bytes;
    if (!readWholeFile(path, bytes))
        return tags;
    const size_t head = ModuleDecoder::headBytes(bytes.size());
    if (ModuleDecoder::recognises(bytes.data(), head, bytes.size()))
        moduleTags(bytes, tags);
    else
        sampledTags(path, tags);
    return tags;
}

std::string titleFromStem(const std::string& stem) {
    std::string text = stem;
    std::replace(text.begin(), text.end(), '_', ' ');
    // At most three leading digits count. "1999" stops at three digits with '9' next, which is no
    // separator, so it stays; "02-Song" has two digits and a '-', so it becomes "Song"; "7." keeps
    // its dot because nothing follows it.
    size_t digits = 0;
    while (digits < text.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    size_t after = digits;
    while (after < text.size() && (text[after] == ' ' || text[after] == '.' || text[after] == '-'))
        ++after;
    // Only a number followed by a separator and more text is a track number ("1999" stays).
    if (digits > 0 && after > digits && after < text.size())
        text = text.substr(after);
    return tidyLine(text);
}

// The track number and its separator go first, so "03 - Nomad - Dust" becomes "Nomad - Dust" and
// splits at the first " - " into artist "Nomad" and title "Dust". The outputs are written even
// when false comes back for an empty part.
bool splitArtistTitle(const std::string& stem, std::string& artist, std::string& title) {
    const std::string text = titleFromStem(stem);
    const size_t at = text.find(" - ");
    if (at == std::string::npos)
        return false;
    artist = tidyLine(text.substr(0, at));
    title = tidyLine(text.substr(at + 3));
    return !artist.empty() && !title.empty();
}
