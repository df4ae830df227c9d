// The sampled decoder's second read of an MP3 without a length header, which finds its
// real end: it reads the file that was opened, never what its name leads to later, and
// never more than its cap.
#include "audio/SampledDecoder.h"
#include "audio/SoundResult.h"
#include "support/AudioFiles.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

using namespace testing_support;

namespace {

// Opens path as the sound library does: the descriptor and the size it had then.
int openFile(const std::string& path, size_t* size) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0)
        *size = size_t(info.st_size);
    return fd;
}

} // namespace

TEST(SampledDecoder, AnMp3IsReadToItsEndThroughTheFileThatWasOpened) {
    TempDir dir;
    const std::string path = dir.file("track.mp3");
    std::string log;
    ASSERT_TRUE(makeSineFile(path, AudioKind::Mp3NoHeader, 2.0, 44100, 440.0, 0.5, &log)) << log;
    ASSERT_TRUE(makeSineFile(dir.file("other.mp3"), AudioKind::Mp3NoHeader, 6.0, 44100, 440.0, 0.5, &log)) << log;

    struct Case {
        const char* what;
        bool swapped;  // another file takes the name once it is open
        double length; // ms, real end as read
    } cases[] = {{"the file as opened", false, 2000.0}, {"another file under its name by now", true, 2000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.file(std::string("copy-") + (c.swapped ? "swapped" : "kept") + ".mp3");
        ASSERT_EQ(runCommand("cp '" + path + "' '" + name + "'"), 0);
        size_t size = 0;
        const int fd = openFile(name, &size);
        ASSERT_GE(fd, 0);
        if (c.swapped)
            ASSERT_EQ(std::rename(dir.file("other.mp3").c_str(), name.c_str()), 0);
        std::unique_ptr<SampledDecoder> decoder;
        ASSERT_EQ(SampledDecoder::open(fd, size, 48000, &decoder), SoundResult::Ok);
        EXPECT_NEAR(double(decoder->lengthMs()), c.length, 80.0);
    }
}

TEST(SampledDecoder, AnMp3TooBigToReadWholePlaysAsFarAsItsEstimate) {
    // The music of the test above with zeros after it, up to one byte past the cap (a
    // sparse file: no disk space used). Read whole, its frames would end at 2 s, as
    // above; unread, libsndfile estimates its length from its size, far beyond.
    TempDir dir;
    std::string log;
    const std::string path = dir.file("big.mp3");
    ASSERT_TRUE(makeSineFile(path, AudioKind::Mp3NoHeader, 2.0, 44100, 440.0, 0.5, &log)) << log;
    ASSERT_EQ(truncate(path.c_str(), off_t(SampledDecoder::largestMpegRead + 1)), 0);
    size_t size = 0;
    const int fd = openFile(path, &size);
    ASSERT_GE(fd, 0);
    std::unique_ptr<SampledDecoder> decoder;
    ASSERT_EQ(SampledDecoder::open(fd, size, 48000, &decoder), SoundResult::Ok);
    EXPECT_GT(decoder->lengthMs(), 60000u);
}
