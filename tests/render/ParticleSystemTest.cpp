/*
 * Checks the arrays ParticleSystem fills without a GL context. setCapacity sizes 12 vertex floats,
 * 8 texture-coordinate floats and 16 colour floats per particle. add grows the arrays to double
 * the count once they are full. update moves each particle by its velocity times the elapsed
 * milliseconds and writes a view-space quad around it. The corner order set by setCapacity differs
 * from the order written on growth, and the test pins down both.
 */
#include "render/ParticleSystem.h"

#include "render/Texture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each particle owns 8 texture-coordinate floats, two per corner.
std::vector<float> texCoordsOf(const ParticleSystem& system, uint32_t particle) {
    return std::vector<float>(system.texCoords.begin() + particle * 8, system.texCoords.begin() + particle * 8 + 8);
}

} // namespace

TEST(ParticleSystem, CapacityFixesTheTextureCornersAndGrowsOnlyWhenFull) {
    Texture sprite; // never bound here: the arrays need no GL context
    ParticleSystem system(sprite, 0.5f);
    EXPECT_EQ(system.count, 0u);
    EXPECT_EQ(system.capacity, 0u);
    EXPECT_TRUE(system.vertices.empty());

    const std::vector<float> presized = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::vector<float> grown = {0, 0, 1, 0, 1, 1, 0, 1};

    system.setCapacity(3);
    // For three particles the arrays hold 3 x 12 vertex floats, 3 x 8 texture-coordinate floats
    // and 3 x 16 colour floats.
    ASSERT_EQ(system.vertices.size(), 36u);
    ASSERT_EQ(system.texCoords.size(), 24u);
    ASSERT_EQ(system.colours.size(), 48u);
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(texCoordsOf(system, i), presized) << "particle " << i;

    for (int i = 0; i < 3; ++i)
        system.add(Vector3(float(i), 0, 0), Vector3(), Vector4(1, 1, 1, 1));
    EXPECT_EQ(system.count, 3u);
    EXPECT_EQ(system.capacity, 3u) << "three particles fit the arrays made for three";
    EXPECT_EQ(texCoordsOf(system, 2), presized);

    system.add(Vector3(3, 0, 0), Vector3(), Vector4(1, 1, 1, 1));
    EXPECT_EQ(system.count, 4u);
    // The fourth add finds all 3 slots taken and grows to 4 x 2 = 8 particles, so the vertices
    // then hold 8 x 12 = 96 floats.
    EXPECT_EQ(system.capacity, 8u) << "a full system doubles its count";
    ASSERT_EQ(system.vertices.size(), 96u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(texCoordsOf(system, i), grown) << "particle " << i;

    system.clear();
    EXPECT_EQ(system.count, 0u);
    EXPECT_TRUE(system.particles.empty());
    EXPECT_EQ(system.capacity, 8u) << "clearing keeps the arrays";
}

TEST(ParticleSystem, UpdateMovesParticlesAndBuildsViewFacingQuads) {
    Texture sprite;
    ParticleSystem system(sprite, 0.25f);
    system.setCapacity(2);
    system.add(Vector3(1, 2, 3), Vector3(0.01f, 0, -0.002f), Vector4(0.1f, 0.2f, 0.3f, 0.4f));
    system.add(Vector3(-5, 0, 0), Vector3(), Vector4(1, 0, 0, 1));

    Matrix4 view = Matrix4::identity();
    view.translate(Vector3(0, 42, -60));
    // Velocity is per millisecond, so z = 3 - 0.002 x 100 = 2.8. The view translation (0, 42, -60)
    // puts the moved point at (2, 44, -57.2), and its corners lie 0.25 away from it in x and y.
    system.update(view, 100.0);

    const Particle& moved = system.particles.front();
    EXPECT_FLOAT_EQ(moved.position.x, 2.0f) << "1 + 0.01 units/ms x 100 ms";
    EXPECT_FLOAT_EQ(moved.position.z, 2.8f);
    EXPECT_FLOAT_EQ(moved.home.x, 1.0f) << "home stays where the particle was made";

    // Corners lower-left, lower-right, upper-right, upper-left around the view-space
    // point (2, 44, -57.2), all at its depth.
    const float expected[12] = {1.75f, 43.75f, -57.2f, 2.25f, 43.75f, -57.2f,
                                2.25f, 44.25f, -57.2f, 1.75f, 44.25f, -57.2f};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(system.vertices[i], expected[i], 1e-4f) << "coordinate " << i;
    // The second particle at (-5, 0, 0) maps to (-5, 42, -60), so its lower-left corner is at
    // (-5.25, 41.75).
    EXPECT_NEAR(system.vertices[12], -5.25f, 1e-5f) << "the second quad follows the first";
    EXPECT_NEAR(system.vertices[13], 41.75f, 1e-5f);

    // All four corners carry the particle's colour, and each quad takes 16 colour floats, so the
    // second quad starts at index 16.
    for (int corner = 0; corner < 4; ++corner) {
        EXPECT_FLOAT_EQ(system.colours[corner * 4 + 0], 0.1f);
        EXPECT_FLOAT_EQ(system.colours[corner * 4 + 3], 0.4f);
        EXPECT_FLOAT_EQ(system.colours[16 + corner * 4 + 0], 1.0f);
        EXPECT_FLOAT_EQ(system.colours[16 + corner * 4 + 1], 0.0f);
    }
}
