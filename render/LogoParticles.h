#pragma once
// The intro's logo as a cloud of glowing sprites: every non-black pixel of the picture
// becomes one particle that flies in from far away along its own direction, settles into
// its place with a slight shimmer, and once the logo has been shown for 17 seconds
// scatters and fades out. The assemble-and-scatter sequence is process-wide (see
// LogoSequence), so it runs once per program run however many logos are made.
// Main thread only, with a current GL context.

#include "render/Math.h"
#include "render/Texture.h"

#include <string>
#include <vector>

class ParticleSystem;

// What the logo keeps for each lit pixel; particle k uses seed k.
struct PixelSeed {
    float r, g, b;          // colour, 0..1
    float homeX, homeY, homeZ; // place in the picture, centred on the origin, y up
    float dx, dy, dz;       // direction of approach, each in -0.5..0.5
    float spread;           // distance from home along the direction; decays to 0
    float spread2;          // spread + 10: the rate factor of its decay
};

// The phase of the assemble-and-scatter sequence, shared by every LogoParticles.
struct LogoSequence {
    float phaseTime = -3000.0f; // ms; negative: the picture is still invisible
    bool assembling = true;
    bool scattering = false;
};

// The program never puts it back to its start; tests do, with logoSequence = LogoSequence().
extern LogoSequence logoSequence;

class LogoParticles {
public:
    Texture sprite;                  // "data/particle_t.tga", mipmapped; ownsGlName false
    ParticleSystem* system = nullptr; // owned; null when the picture could not be loaded
    std::vector<PixelSeed> seeds;    // one slot per picture pixel; the first count are used
    int imageWidth = 0;
    int imageHeight = 0;
    double totalMs = 0.0;            // sum of every dt given to update

    explicit LogoParticles(const std::string& imagePath);
    ~LogoParticles();
    LogoParticles(const LogoParticles&) = delete;
    LogoParticles& operator=(const LogoParticles&) = delete;

    void update(double dt);  // dt in ms; does nothing without a system
    void draw();             // additive blending under the current projection
    // Whether the last update left the particles any alpha. Before the picture fades in
    // and after it has faded out every particle's alpha is at most 0, so additive
    // blending would leave each pixel as it was: draw then skips the cloud's fill.
    bool showing() const { return visible; }
    void reupload();         // the sprite again, after the GL context was re-created
    void destroy();          // frees the system, the seeds and the sprite's image

private:
    bool visible = false;
};
