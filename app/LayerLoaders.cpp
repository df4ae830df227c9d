/*
 * Three threads per object, one per picture, decode in strict index order through the shared turn
 * counter, then pad and build levels at the same time. texture(i) joins thread i and hands its
 * prepared picture to a new Texture. One object can be started early and kept in prefetched;
 * takeLayerLoaders hands it over, or builds a fresh one.
 */
#include "app/LayerLoaders.h"

#include "render/DataFiles.h"

namespace {

// Started by prefetchPlayerPictures, taken by the next takeLayerLoaders.
std::unique_ptr<LayerLoaders> prefetched;

} // namespace

LayerLoaders::LayerLoaders() : files{DataFile::background, DataFile::overlay, DataFile::underlay} {
    for (int i = 0; i < count; ++i)
        threads[i] = std::thread([this, i] {
            {
                std::unique_lock<std::mutex> lock(turnLock);
                turnSignal.wait(lock, [this, i] { return turn == i; });
            }
            pictures[i].surface = decodePicture(files[i]);
            {
                std::lock_guard<std::mutex> lock(turnLock);
                // Turn is raised even when decoding returned null, so the next picture's thread is
                // never left waiting.
                ++turn;
            }
            turnSignal.notify_all();
            if (pictures[i].surface)
                prepareLevels(pictures[i].surface, true, pictures[i]);
        });
}

LayerLoaders::~LayerLoaders() {
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
}

Texture* LayerLoaders::texture(int i) {
    if (threads[i].joinable())
        threads[i].join();
    Texture* texture = new Texture();
    texture->ownsGlName = true;
    texture->adopt(files[i], true, pictures[i]);
    return texture;
}

void prefetchPlayerPictures() {
    if (!prefetched)
        prefetched.reset(new LayerLoaders());
}

std::unique_ptr<LayerLoaders> takeLayerLoaders() {
    // Moving out empties prefetched, so a later call starts new loaders.
    std::unique_ptr<LayerLoaders> loaders = std::move(prefetched);
    if (!loaders)
        loaders.reset(new LayerLoaders());
    return loaders;
}
