/*
 * Turns a picture into a particle logo and drives it through the shared assemble-and-scatter
 * sequence. The constructor decodes the picture, records one PixelSeed per non-black pixel and
 * adds one particle per seed to an owned ParticleSystem at that pixel's home. update then
 * overwrites every particle's position and colour from its seed and the global logoSequence, after
 * which the system builds its quads; draw renders them with additive blending. Particles and seeds
 * are matched by order, so the k-th particle reads the k-th seed. destroy, also run by the
 * destructor, frees everything, after which update and draw return at once.
 */
#include "render/LogoParticles.h"

#include "engine/HtmlLog.h"
#include "render/DataFiles.h"
#include "render/ParticleSystem.h"

#include <GL/gl.h>
#include <SDL/SDL.h>
#include <SDL/SDL_image.h>

#include <cmath>
#include <cstdlib>
#include <new>

LogoSequence logoSequence;

namespace {

const float spriteHalfSize = 1.6f;
const float assembleMs = 6000.0f; // fade-in length; the first 3000 ms of it are invisible
const float scatterMs = 3000.0f;  // the shimmer grows by 15 units over this time
const double scatterAfterMs = 17000.0;

// Maps a rand() result to -0.5..0.499 in steps of 0.001: r % 1000 = 750 gives 0.25.
float direction(int r) { return static_cast<float>(r % 1000) / 1000.0f - 0.5f; }

// The colour of pixel (x, y) in bytes 0..255. An 8-bit picture gives a grey of its
// index (the palette is not consulted); deeper pictures go through their own format, so
// byte order in memory does not matter.
void pixelColour(const SDL_Surface* image, int x, int y, Uint8& r, Uint8& g, Uint8& b) {
    const int bytes = image->format->BytesPerPixel;
    // Row y starts pitch bytes after row y - 1, and pitch may exceed w x bytes, so the pixel lies
    // at y x pitch + x x bytes.
    const Uint8* p = static_cast<const Uint8*>(image->pixels) + static_cast<size_t>(y) * image->pitch +
                     static_cast<size_t>(x) * bytes;
    Uint32 value = 0;
    switch (bytes) {
    case 1:
        r = g = b = p[0];
        return;
    case 2:
        value = p[0] | (p[1] << 8);
        break;
    case 3:
        value = p[0] | (p[1] << 8) | (p[2] << 16); // SDL keeps 24-bit pixels little-endian here
        break;
    default:
        value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<Uint32>(p[3]) << 24);
        break;
    }
    // SDL_GetRGB unpacks the value with the format's own masks and shifts.
    SDL_GetRGB(value, image->format, &r, &g, &b);
}

} // namespace

LogoParticles::LogoParticles(const std::string& imagePath) {
    sprite.load(DataFile::particle, true);

    // If the decode fails, the sprite stays loaded but system stays null, so update and draw do
    // nothing.
    SDL_Surface* image = decodePicture(imagePath);
    if (!image) {
        logEntry("Unable to load file '" + imagePath + "'", LogLevel::Error);
        return;
    }
    const int w = image->w;
    const int h = image->h;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    try {
        // Sized for the worst case, where every pixel is lit; only the first n slots are filled
        // below.
        seeds.resize(pixels);
        // Any of these three allocations may throw; the handler frees what was made, and deleting
        // a still-null system does nothing.
        system = new ParticleSystem(sprite, spriteHalfSize);
        system->setCapacity(static_cast<uint32_t>(pixels));
    } catch (const std::bad_alloc&) {
        // A picture far too large for a logo: show nothing rather than die.
        logEntry("Unable to load file '" + imagePath + "'", LogLevel::Error);
        SDL_FreeSurface(image);
        delete system;
        system = nullptr;
        std::vector<PixelSeed>().swap(seeds);
        return;
    }
    imageWidth = w;
    imageHeight = h;

    size_t n = 0;
    // Some surfaces must be locked before their pixels may be read.
    if (SDL_MUSTLOCK(image))
        SDL_LockSurface(image);
    // Columns outside and rows inside, so particles, and their shimmer phase k in update, run down
    // each column in turn.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            Uint8 r = 0, g = 0, b = 0;
            pixelColour(image, x, y, r, g, b);
            if (r == 0 && g == 0 && b == 0)
                continue;
            PixelSeed& seed = seeds[n++];
            seed.r = r / 255.0f;
            seed.g = g / 255.0f;
            seed.b = b / 255.0f;
            seed.homeX = x - w * 0.5f;
            // Picture rows grow downwards, so y is flipped: with h = 100, row 0 lands at 50 and
            // row 99 at -49.
            seed.homeY = h * 0.5f - y;
            seed.homeZ = -0.1f;
            // Three draws are assigned in reverse order; reordering them changes every direction
            // for a given rand seed.
            const int r1 = std::rand();
            const int r2 = std::rand();
            const int r3 = std::rand();
            seed.dx = direction(r3);
            seed.dy = direction(r2);
            seed.dz = direction(r1);
            // The starting distance from home along (dx, dy, dz) is 150..449 units.
            seed.spread = 150.0f + static_cast<float>(std::rand() % 300);
            seed.spread2 = seed.spread + 10.0f;
        }
    }
    if (SDL_MUSTLOCK(image))
        SDL_UnlockSurface(image);
    SDL_FreeSurface(image);

    for (size_t k = 0; k < n; ++k) {
        const PixelSeed& seed = seeds[k];
        system->add(Vector3(seed.homeX, seed.homeY, seed.homeZ), Vector3(0, 0, 0),
                    Vector4(seed.r, seed.g, seed.b, 1.0f));
    }
}

LogoParticles::~LogoParticles() { destroy(); }

void LogoParticles::update(double dt) {
    if (!system)
        return;
    totalMs += dt;

    Matrix4 view = Matrix4::identity();
    view.translate(Vector3(0.0f, 40.0f, -60.0f));
    view.translate(Vector3(0.0f, 2.0f, 0.0f));

    // The sequence is global, so a second logo continues the first one's phase. phaseTime starts
    // at -3000 ms and grows while assembling, with scale = phaseTime / 6000: 4500 ms in, phaseTime
    // is 1500 and scale is 0.25. Once phaseTime reaches 6000, assembling ends and scale stays 1
    // until totalMs passes 17000; scattering then restarts phaseTime at 0.
    LogoSequence& s = logoSequence;
    float scale = 1.0f;
    if (s.scattering) {
        // Scale is taken before the step: it is 1 at the start, 0 after 3000 ms and negative after
        // that, which turns visible false.
        scale = 1.0f - s.phaseTime / scatterMs;
        s.phaseTime += static_cast<float>(dt);
    } else if (s.phaseTime / assembleMs < 1.0f) {
        if (s.assembling) {
            s.phaseTime += static_cast<float>(dt);
            scale = s.phaseTime / assembleMs;
        } else if (totalMs > scatterAfterMs) {
            s.scattering = true;
            s.phaseTime = 0.0f;
        }
    } else {
        if (s.assembling) {
            s.assembling = false;
        } else if (totalMs > scatterAfterMs) {
            s.scattering = true;
            s.phaseTime = 0.0f;
        }
    }
    // The shimmer amplitude is 0.05 units at rest; 1500 ms into the scatter it is 1500 x 15 / 3000
    // + 0.05 = 7.55.
    const float amp = s.scattering ? s.phaseTime * 15.0f / scatterMs + 0.05f : 0.05f;
    visible = scale > 0.0f; // each alpha is (dz + 1.5) * scale, and dz + 1.5 lies in [1, 2)

    const float t = static_cast<float>(totalMs);
    // The fraction of spread + 10 removed each frame. dt = 20 ms gives 0.01, so a spread of 300
    // becomes 300 - 0.01 x 310 = 296.9; the added 10 lets it reach 0 in finite time.
    const float decay = static_cast<float>(dt / 6000.0) * 3.0f;
    // Steps through the seeds alongside the particles, both in creation order.
    PixelSeed* seed = seeds.data();
    float k = 0.0f;
    for (Particle& p : system->particles) {
        float spread = seed->spread - decay * seed->spread2;
        if (spread < 0.0f)
            spread = 0.0f; // the particle never overshoots its home
        seed->spread = spread;
        seed->spread2 = spread + 10.0f;
        // Each axis has its own frequency plus a per-particle phase from k, so neighbouring
        // particles shimmer out of step.
        p.position.x = std::cos(t * 0.0026f * seed->dx + k / 256.0f) * amp + p.home.x + seed->dx * spread;
        p.position.y = std::cos(t * 0.0036f * seed->dy + k / 512.0f) * amp + p.home.y + seed->dy * spread;
        p.position.z = std::cos(t * 0.0016f * seed->dz + k / 280.0f) * amp + p.home.z + seed->dz * spread;
        p.colour = Vector4(seed->r, seed->g, seed->b, (seed->dz + 1.5f) * scale);
        ++seed;
        k += 1.0f;
    }
    // Velocities were added as zero, so this step leaves the positions set above and only builds
    // the quads in view space.
    system->update(view, dt);
}

void LogoParticles::draw() {
    if (!system)
        return;
    // Additive blending: each sprite adds its colour times its alpha.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    // The quads are already in view space from update, so the modelview is reset rather than
    // applied a second time.
    glLoadIdentity();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    if (visible) // an invisible cloud still costs the whole fill of every sprite
        system->draw();
}

void LogoParticles::reupload() { sprite.reupload(); }

void LogoParticles::destroy() {
    delete system;
    // Null afterwards, so update and draw return early and a second destroy does nothing.
    system = nullptr;
    // Swapping with an empty vector releases its memory, which clear would keep.
    std::vector<PixelSeed>().swap(seeds);
    sprite.release();
}
