/*
 * Keeps a list of particles and three flat arrays, sized by capacity, that update refills each
 * frame and draw hands to GL in one call. Callers set the capacity, add particles, then call
 * update before draw so the arrays hold the current quads.
 */
#include "render/ParticleSystem.h"

#include "render/Texture.h"

#include <GL/gl.h>

namespace {

// Writes the same four (u, v) corners into every particle's 8 slots.
void fillTexCoords(std::vector<float>& texCoords, uint32_t n, const float corners[8]) {
    for (uint32_t i = 0; i < n; ++i)
        for (int c = 0; c < 8; ++c)
            texCoords[static_cast<size_t>(i) * 8 + c] = corners[c];
}

} // namespace

ParticleSystem::ParticleSystem(const Texture& sprite, float half) : halfSize(half), texture(&sprite) {}

void ParticleSystem::setCapacity(uint32_t n) {
    static const float corners[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    // assign replaces any previous contents with zeros, so old quads are gone.
    vertices.assign(static_cast<size_t>(n) * 12, 0.0f);
    texCoords.assign(static_cast<size_t>(n) * 8, 0.0f);
    colours.assign(static_cast<size_t>(n) * 16, 0.0f);
    capacity = n;
    fillTexCoords(texCoords, n, corners);
}

void ParticleSystem::ensureCapacity() {
    // Nothing happens while the arrays can hold count particles, so after setCapacity(n) the first
    // n adds reuse them.
    if (capacity >= count)
        return;
    static const float corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Doubling keeps growth rare: a 5th particle with capacity 4 gives capacity 10.
    capacity = 2 * count;
    vertices.assign(static_cast<size_t>(capacity) * 12, 0.0f);
    texCoords.assign(static_cast<size_t>(capacity) * 8, 0.0f);
    colours.assign(static_cast<size_t>(capacity) * 16, 0.0f);
    fillTexCoords(texCoords, capacity, corners);
}

void ParticleSystem::add(const Vector3& position, const Vector3& velocity, const Vector4& colour) {
    Particle p;
    p.position = position;
    p.velocity = velocity;
    p.home = position;
    p.colour = colour;
    particles.push_back(p);
    ++count;
    ensureCapacity();
}

void ParticleSystem::update(const Matrix4& view, double dt) {
    // Keeps the writes below, 12 and 16 floats per particle, inside the arrays.
    ensureCapacity();
    const float h = halfSize;
    const float step = static_cast<float>(dt);
    float* v = vertices.data();
    float* c = colours.data();
    for (Particle& particle : particles) {
        particle.position += particle.velocity * step;
        // The corners are offset in x and y after the view transform, so each quad stays parallel
        // to the screen whatever the view's rotation.
        const Vector3 p = view.transformPoint(particle.position);
        // Lower-left, lower-right, upper-right, upper-left.
        v[0] = p.x - h; v[1] = p.y - h; v[2] = p.z;
        v[3] = p.x + h; v[4] = p.y - h; v[5] = p.z;
        v[6] = p.x + h; v[7] = p.y + h; v[8] = p.z;
        v[9] = p.x - h; v[10] = p.y + h; v[11] = p.z;
        v += 12;
        for (int corner = 0; corner < 4; ++corner) {
            c[0] = particle.colour.x;
            c[1] = particle.colour.y;
            c[2] = particle.colour.z;
            c[3] = particle.colour.w;
            c += 4;
        }
    }
}

void ParticleSystem::draw() {
    // With depth writes off, overlapping sprites do not cut each other out; both the test and
    // writes are turned back on afterwards, whatever their earlier state.
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_INDEX_ARRAY);
    glDisableClientState(GL_EDGE_FLAG_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glColorPointer(4, GL_FLOAT, 0, colours.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
    if (texture)
        texture->bind();
    if (count > 0) // an empty batch has no arrays to point at
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(4 * count));
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
}

void ParticleSystem::clear() {
    particles.clear();
    // The arrays and capacity stay, so adding again needs no reallocation.
    count = 0;
}
