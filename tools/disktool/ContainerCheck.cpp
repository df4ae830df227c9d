/*
 * Tells from the headers and the file's tail whether a WAV, AIFF/AIFC or Ogg file ends before its
 * container says it should. Both entry points wrap the bytes in a ByteView, whose read callback
 * fetches a window at an offset, and hand it to inspect, which picks a walker by the first twelve
 * bytes. The WAV and AIFF walkers step from chunk to chunk up to the sound chunk and compare the
 * announced amount with what the file holds; the Ogg check parses only the last page. A file that
 * is not recognised, cannot be read or gives nothing to compare yields a default ContainerEnd, not
 * cut short.
 */
#include "ContainerCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

// The bytes of a file as the checks read them: a few at a given place, never all at
// once (a WAV file may hold gigabytes).
struct ByteView {
    // size is the whole file's length; read may return fewer bytes than asked, and none past the
    // end, so the walkers check a window's size before indexing into it.
    size_t size = 0;
    std::function<std::string(size_t at, size_t count)> read; // fewer bytes past the end
};

// Four bytes from at as an unsigned little-endian value, the order RIFF stores its sizes in; the
// caller keeps at + 4 within b.
uint32_t little32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Four bytes from at as an unsigned big-endian value, the order AIFF stores its fields in.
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
    // The sign bit is masked off and the exponent carries a bias of 16383; the 64-bit mantissa
    // holds its integer bit, so the value is mantissa times 2 to the power exponent minus 63. For
    // 44100 Hz the exponent field is 16398, giving 15, the mantissa is 44100 times 2^48, and ldexp
    // returns 44100.
    const int exponent = ((static_cast<unsigned char>(b[at]) & 0x7F) << 8 | static_cast<unsigned char>(b[at + 1])) - 16383;
    const double mantissa = static_cast<double>(big32(b, at + 2)) * 4294967296.0 + big32(b, at + 6);
    return std::ldexp(mantissa, exponent - 63);
}

// A chunk walk stops after this many chunks: a damaged file could chain tiny ones.
constexpr int mostChunks = 100000;

ContainerEnd wave(const ByteView& file) {
    ContainerEnd end;
    double bytesPerSecond = 0.0;
    // Chunks start after the 12-byte RIFF header: its id, its size and the form type.
    size_t at = 12;
    for (int chunk = 0; chunk < mostChunks && at + 8 <= file.size; ++chunk) {
        // 20 bytes cover a chunk's 8-byte head and, in fmt, the bytes-per-second field at 8 bytes
        // into its data.
        const std::string head = file.read(at, 20);
        if (head.size() < 8)
            break;
        const std::string id = head.substr(0, 4);
        const uint32_t size = little32(head, 4);
        const size_t data = at + 8;
        // A byte rate is only known when fmt comes before data and is long enough; otherwise
        // announcedSeconds stays 0.
        if (id == "fmt " && head.size() >= 20)
            bytesPerSecond = little32(head, 16);
        if (id == "data") {
            const size_t held = file.size - data;
            // 0 and 0xFFFFFFFF are written by programs that stream and never come back to
            // fill the size in: no length is announced.
            if (size != 0 && size != 0xFFFFFFFFu && size > held) {
                end.cutShort = true;
                // For example, 1,764,000 announced bytes at 176,400 bytes per second, which 44.1
                // kHz stereo 16-bit sound gives, announce 10 seconds.
                end.announcedSeconds = bytesPerSecond > 0 ? size / bytesPerSecond : 0.0;
                end.how = "its header announces " + std::to_string(size) + " bytes of sound and the file holds " +
                          std::to_string(held);
            }
            // The walk ends at the first data chunk, whether it is cut short or not.
            return end;
        }
        // Chunks are padded to an even length, so an odd size skips one byte more: a chunk of size
        // 17 at 36 moves the walk to 36 + 8 + 17 + 1 = 62.
        at = data + size + (size & 1);
    }
    return end;
}

ContainerEnd aiff(const ByteView& file, bool compressed) {
    ContainerEnd end;
    uint32_t frames = 0;
    int channels = 0, bits = 0;
    double rate = 0.0;
    bool pcm = !compressed;
    size_t at = 12;
    for (int chunk = 0; chunk < mostChunks && at + 8 <= file.size; ++chunk) {
        // 8 + 22 bytes cover the chunk head and all of COMM's fields, including AIFC's compression
        // type at 8 + 18.
        const std::string head = file.read(at, 8 + 22);
        if (head.size() < 8)
            break;
        const std::string id = head.substr(0, 4);
        const uint32_t size = big32(head, 4);
        // COMM holds channels (2 bytes), frames (4), bits per sample (2) and the rate (10), 18
        // bytes in all.
        if (id == "COMM" && head.size() >= 8 + 18) {
            channels = big16(head, 8);
            frames = big32(head, 10);
            bits = big16(head, 14);
            rate = extended80(head, 16);
            if (compressed && head.size() >= 8 + 22) {
                const std::string kind = head.substr(26, 4);
                // Only these uncompressed kinds give a frame size from channels and bits; with any
                // other kind, SSND ends the check without a finding.
                pcm = kind == "NONE" || kind == "sowt" || kind == "twos";
            }
        }
        // SSND begins with an offset and a block size of 4 bytes each, and the sound starts offset
        // bytes past its 16-byte head; an SSND met before COMM has no channels yet and ends the
        // check.
        if (id == "SSND" && head.size() >= 16) {
            if (!pcm || channels <= 0 || bits <= 0)
                return end;
            const size_t start = at + 16 + big32(head, 8);
            // Each sample is rounded up to whole bytes: 2 channels of 24 bits make 2 x 3 = 6 bytes
            // per frame.
            const size_t frameBytes = static_cast<size_t>(channels) * ((bits + 7) / 8);
            // The whole frames the file holds after the sound's start; a start at or past the end
            // counts none.
            const size_t held = start < file.size ? (file.size - start) / frameBytes : 0;
            if (frames > held) {
                end.cutShort = true;
                end.announcedSeconds = rate > 0 ? frames / rate : 0.0;
                end.how = "its header announces " + std::to_string(frames) + " frames of sound and the file holds " +
                          std::to_string(held);
            }
            return end;
        }
        // The same even-length padding as in WAV, but the size read here is big-endian.
        at += 8 + size + (size & 1);
    }
    return end;
}

ContainerEnd ogg(const ByteView& file) {
    ContainerEnd end;
    // The last page lies in the last 64 KB: a page holds at most 27 + 255 + 255 * 255 bytes.
    const size_t tailStart = file.size > 65536 ? file.size - 65536 : 0;
    // The whole tail in one read; a file under 64 KB is read entirely.
    const std::string b = file.read(tailStart, file.size - tailStart);
    // The last capture pattern with a plausible header.
    size_t at = b.rfind("OggS");
    // Searches backwards past matches too close to the end for a 27-byte header or whose version
    // byte at offset 4 is not zero; at 0 nothing lies earlier, and at - 1 would wrap to npos and
    // search the whole tail again.
    while (at != std::string::npos && (at + 27 > b.size() || b[at + 4] != 0)) {
        if (at == 0) {
            at = std::string::npos;
            break;
        }
        at = b.rfind("OggS", at - 1);
    }
    if (at == std::string::npos)
        return end;
    // The page's header-type flags; bit 0x04 marks the end of the stream.
    const unsigned flags = static_cast<unsigned char>(b[at + 5]);
    const size_t segments = static_cast<unsigned char>(b[at + 26]);
    // A page is its 27-byte header, one lacing byte per segment, then the segments: lacing 255,
    // 255, 10 make 27 + 3 + 520 = 550 bytes. The lacing values are summed only when the whole
    // table lies in the tail; if not, the page already runs past the end.
    size_t length = 27 + segments;
    if (at + length <= b.size())
        for (size_t s = 0; s < segments; ++s)
            length += static_cast<unsigned char>(b[at + 27 + s]);
    // Only a complete page is looked at for the end mark; an Ogg finding never announces a length,
    // so announcedSeconds stays 0.
    if (at + length > b.size()) {
        end.cutShort = true;
        end.how = "its last Ogg page is cut off";
    } else if (!(flags & 0x04)) {
        end.cutShort = true;
        end.how = "its Ogg stream has no end mark";
    }
    return end;
}

ContainerEnd inspect(const ByteView& file) {
    const std::string head = file.read(0, 12);
    // RIFF/WAVE, FORM/AIFF or AIFC, and OggS are told apart by the first twelve bytes; anything
    // else gives a result that is not cut short.
    if (head.size() >= 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0)
        return wave(file);
    if (head.size() >= 12 && head.compare(0, 4, "FORM") == 0 &&
        (head.compare(8, 4, "AIFF") == 0 || head.compare(8, 4, "AIFC") == 0))
        return aiff(file, head.compare(8, 4, "AIFC") == 0);
    if (head.size() >= 4 && head.compare(0, 4, "OggS") == 0)
        return ogg(file);
    return ContainerEnd();
}

} // namespace

ContainerEnd inspectContainerBytes(const std::string& bytes) {
    ByteView view;
    view.size = bytes.size();
    // bytes is captured by reference, and the view is used only within this call; a place past the
    // end reads as empty.
    view.read = [&](size_t at, size_t count) { return at < bytes.size() ? bytes.substr(at, count) : std::string(); };
    return inspect(view);
}

ContainerEnd inspectContainer(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on a named pipe, and fstat then lets only a regular file
    // through.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ContainerEnd();
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ContainerEnd();
    }
    ByteView view;
    view.size = static_cast<size_t>(info.st_size);
    // The descriptor is captured by value; pread reads at an absolute offset, so no seek is
    // needed, and it loops because a call may return fewer bytes than asked. End of file or an
    // error stops it, and the string is cut to what arrived.
    view.read = [fd](size_t at, size_t count) {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            const ssize_t n = pread(fd, &bytes[got], count - got, static_cast<off_t>(at + got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    };
    const ContainerEnd end = inspect(view);
    ::close(fd);
    return end;
}
