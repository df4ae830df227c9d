#include "ContainerCheck.h"

#include "DiskFolder.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

uint32_t little32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint32_t big32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

uint16_t big16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

// The 80-bit extended float of AIFF's sample rate.
double extended80(const std::string& b, size_t at) {
    const int exponent = ((static_cast<unsigned char>(b[at]) & 0x7F) << 8 | static_cast<unsigned char>(b[at + 1])) - 16383;
    const double mantissa = static_cast<double>(big32(b, at + 2)) * 4294967296.0 + big32(b, at + 6);
    return std::ldexp(mantissa, exponent - 63);
}

ContainerEnd wave(const std::string& b) {
    ContainerEnd end;
    double bytesPerSecond = 0.0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = little32(b, at + 4);
        const size_t data = at + 8;
        if (id == "fmt " && data + 12 <= b.size())
            bytesPerSecond = little32(b, data + 8);
        if (id == "data") {
            const size_t held = b.size() - data;
            // 0 and 0xFFFFFFFF are written by programs that stream and never come back to
            // fill the size in: no length is announced.
            if (size != 0 && size != 0xFFFFFFFFu && size > held) {
                end.cutShort = true;
                end.announcedSeconds = bytesPerSecond > 0 ? size / bytesPerSecond : 0.0;
                end.how = "its header announces " + std::to_string(size) + " bytes of sound and the file holds " +
                          std::to_string(held);
            }
            return end;
        }
        at = data + size + (size & 1);
    }
    return end;
}

ContainerEnd aiff(const std::string& b) {
    ContainerEnd end;
    uint32_t frames = 0;
    int channels = 0, bits = 0;
    double rate = 0.0;
    const bool compressed = b.compare(8, 4, "AIFC") == 0;
    bool pcm = !compressed;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const uint32_t size = big32(b, at + 4);
        const size_t data = at + 8;
        if (id == "COMM" && data + 18 <= b.size()) {
            channels = big16(b, data);
            frames = big32(b, data + 2);
            bits = big16(b, data + 6);
            rate = extended80(b, data + 8);
            if (compressed && data + 22 <= b.size()) {
                const std::string kind = b.substr(data + 18, 4);
                pcm = kind == "NONE" || kind == "sowt" || kind == "twos";
            }
        }
        if (id == "SSND" && data + 8 <= b.size()) {
            if (!pcm || channels <= 0 || bits <= 0)
                return end;
            const size_t start = data + 8 + big32(b, data);
            const size_t frameBytes = static_cast<size_t>(channels) * ((bits + 7) / 8);
            const size_t held = start < b.size() ? (b.size() - start) / frameBytes : 0;
            if (frames > held) {
                end.cutShort = true;
                end.announcedSeconds = rate > 0 ? frames / rate : 0.0;
                end.how = "its header announces " + std::to_string(frames) + " frames of sound and the file holds " +
                          std::to_string(held);
            }
            return end;
        }
        at = data + size + (size & 1);
    }
    return end;
}

ContainerEnd ogg(const std::string& b) {
    ContainerEnd end;
    // The last page: the last capture pattern with a plausible header.
    size_t at = b.rfind("OggS");
    while (at != std::string::npos && (at + 27 > b.size() || b[at + 4] != 0)) {
        if (at == 0) {
            at = std::string::npos;
            break;
        }
        at = b.rfind("OggS", at - 1);
    }
    if (at == std::string::npos)
        return end;
    const unsigned flags = static_cast<unsigned char>(b[at + 5]);
    const size_t segments = static_cast<unsigned char>(b[at + 26]);
    size_t length = 27 + segments;
    if (at + length <= b.size())
        for (size_t s = 0; s < segments; ++s)
            length += static_cast<unsigned char>(b[at + 27 + s]);
    if (at + length > b.size()) {
        end.cutShort = true;
        end.how = "its last Ogg page is cut off";
    } else if (!(flags & 0x04)) {
        end.cutShort = true;
        end.how = "its Ogg stream has no end mark";
    }
    return end;
}

} // namespace

ContainerEnd inspectContainerBytes(const std::string& b) {
    if (b.size() >= 12 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WAVE") == 0)
        return wave(b);
    if (b.size() >= 12 && b.compare(0, 4, "FORM") == 0 && (b.compare(8, 4, "AIFF") == 0 || b.compare(8, 4, "AIFC") == 0))
        return aiff(b);
    if (b.size() >= 4 && b.compare(0, 4, "OggS") == 0)
        return ogg(b);
    return ContainerEnd();
}

ContainerEnd inspectContainer(const std::string& path) {
    // The headers and the last page lie in the first and last few kilobytes, but a WAV
    // may carry long chunks before its sound: the whole file is read, as the decoder does.
    std::string bytes;
    if (!readWholeFile(path, bytes))
        return ContainerEnd();
    return inspectContainerBytes(bytes);
}
