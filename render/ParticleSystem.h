#pragma once
// A batch of camera-facing sprites drawn with one glDrawArrays call. The particles live
// in a list; every update moves them by their velocity, takes them into view space and
// rewrites three flat arrays (corner positions, texture coordinates, colours) from which
// the whole batch is drawn as GL_QUADS. The arrays are allocated up front by
// setCapacity, so a frame only rewrites them. Main thread only.

#include "render/Math.h"

#include <cstdint>
#include <list>
#include <vector>

class Texture;

struct Particle {
    Vector3 position; // current position, in the system's space
    Vector3 velocity; // units per millisecond, added every update
    Vector3 home;     // where the particle was created
    Vector4 colour;   // RGBA of all four corners
};

class ParticleSystem {
public:
    std::list<Particle> particles; // in insertion order
    uint32_t count = 0;            // number of particles
    uint32_t capacity = 0;         // particles the arrays can hold
    std::vector<float> vertices;   // 12 per particle: four corners x (x, y, z), view space
    std::vector<float> texCoords;  // 8 per particle: four corners x (u, v)
    std::vector<float> colours;    // 16 per particle: four corners x (r, g, b, a)
    float halfSize = 0.0f;         // half the side of every sprite quad
    const Texture* texture = nullptr; // not owned: the sprite image

    ParticleSystem(const Texture& texture, float halfSize);
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // Arrays for n particles; texture corners (0, 1), (1, 1), (1, 0), (0, 0).
    void setCapacity(uint32_t n);
    // Grows to twice count when the arrays are too small: contents are lost and the
    // texture corners become (0, 0), (1, 0), (1, 1), (0, 1).
    void ensureCapacity();
    void add(const Vector3& position, const Vector3& velocity, const Vector4& colour);
    // Moves every particle by velocity x dt (dt in ms) and rebuilds the quads around
    // view.transformPoint(position), so they face the viewer.
    void update(const Matrix4& view, double dt);
    // One glDrawArrays of all quads with the depth test and depth writes off; leaves the
    // vertex, texture-coordinate and colour client arrays enabled.
    void draw();
    void clear(); // no particles; the arrays are kept
};
