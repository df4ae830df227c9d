#pragma once
// The threads that make the player screen's three full-screen pictures (background,
// overlay, underlay) ready for upload - decoding, padding, mipmap chain - while the
// main thread does everything else, and the upload of each on the GL thread as soon as
// it is ready. Decoding takes turns (the decoder runs one picture at a time) in the
// order the pictures are uploaded; padding and mipmaps then run in parallel. Every
// thread is joined before its picture is used, and at destruction.

#include "render/Texture.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class LayerLoaders {
public:
    static constexpr int count = 3; // DataFile::background, DataFile::overlay, DataFile::underlay

    LayerLoaders(); // starts the threads
    ~LayerLoaders(); // joins them
    LayerLoaders(const LayerLoaders&) = delete;
    LayerLoaders& operator=(const LayerLoaders&) = delete;

    // The GL texture of picture i (in the order above; owned by the caller, owning its
    // GL name), made on the calling GL thread once that picture is ready: its upload
    // overlaps the decoding of the ones still on their way. A picture that could not be
    // read is logged and becomes the white stand-in.
    Texture* texture(int i);

private:
    const char* files[count];
    PreparedPicture pictures[count];      // picture i is written by thread i until it is joined
    std::thread threads[count];
    std::mutex turnLock;                  // guards turn
    std::condition_variable turnSignal;
    int turn = 0;                         // the picture whose decoding may run
};

// Starts the loaders before there is a window to upload to (window and GL set-up then
// overlap the decoding); the next takeLayerLoaders hands them over.
void prefetchPlayerPictures();
// The loaders prefetchPlayerPictures started, or new ones when it was not called.
std::unique_ptr<LayerLoaders> takeLayerLoaders();
