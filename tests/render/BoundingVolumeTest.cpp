/*
 * Checks the three bounding volumes (sphere, axis-aligned box and oriented box) against planes and
 * under transforms. In the plane test each volume is used through the common BoundingVolume
 * interface and asked isInFront, isBehind, intersects and distanceTo. distanceTo gives 0 when the
 * plane cuts or touches the volume, and otherwise the signed gap from the nearest surface,
 * measured along the plane's unit normal. The transform tests apply a Matrix4 from moved, which
 * turns points about z and then translates them. They check centres, corners, extents and face
 * planes against positions worked out by hand.
 */
#include "render/BoundingVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace {

const float pi = 3.14159265358979f;
const float root2 = std::sqrt(2.0f);

void expectVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Radius 1 at the origin.
std::unique_ptr<BoundingVolume> unitSphere() {
    return std::make_unique<BoundingSphere>(Vector3(0, 0, 0), 1.0f);
}

std::unique_ptr<BoundingVolume> cube() { // side 2 around the origin
    return std::make_unique<AABoundingBox>(Vector3(-1, -1, -1), Vector3(1, 1, 1));
}

// Extents are full side lengths, so {2, 2, 2} spans -1 to 1 on each axis: the same box as cube()
// when turn is 0.
std::unique_ptr<BoundingVolume> orientedCube(float turn) { // side 2, turned about z
    Vector3 axes[3] = {{std::cos(turn), std::sin(turn), 0}, {-std::sin(turn), std::cos(turn), 0}, {0, 0, 1}};
    float extents[3] = {2, 2, 2};
    return std::make_unique<OBoundingBox>(Vector3(0, 0, 0), axes, extents);
}

// Calling translate and then rotate on the matrix makes points turn about z first and move
// afterwards: (2, 0, 0) turned 90 degrees and moved by (0, 5, 0) lands on (0, 7, 0).
Matrix4 moved(const Vector3& by, float turnAboutZ = 0.0f) {
    Matrix4 m = Matrix4::identity();
    m.translate(by);
    m.rotate(0, 0, turnAboutZ);
    return m;
}

} // namespace

TEST(BoundingVolume, ClassifiesAgainstPlanes) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<BoundingVolume>()> make;
        Plane plane;
        bool front, behind, cuts;
        float distance;
    } cases[] = {
        {"sphere touching z = 1", unitSphere, Plane(Vector4(0, 0, 1, -1)), false, false, true, 0},
        {"sphere below z = 3", unitSphere, Plane(Vector4(0, 0, 1, -3)), false, true, false, -2},
        {"sphere above z = -3", unitSphere, Plane(Vector4(0, 0, 1, 3)), true, false, false, 2},
        {"sphere, plane facing away", unitSphere, Plane(Vector4(0, 0, -1, -3)), false, true, false, -2},
        {"sphere through its centre", unitSphere, Plane(Vector4(1, 0, 0, 0)), false, false, true, 0},
        {"box left of x = 5", cube, Plane(Vector4(1, 0, 0, -5)), false, true, false, -4},
        {"box on a slanted plane", cube, Plane(Vector4(0.6f, 0.8f, 0, 0)), false, false, true, 0},
        {"box touching x = 1", cube, Plane(Vector4(1, 0, 0, -1)), false, false, true, 0},
        {"box right of x = -1.5", cube, Plane(Vector4(1, 0, 0, 1.5f)), true, false, false, 0.5f},
        // The corner (1, 1, z) lies sqrt(2) along the diagonal.
        {"box reaching past a slanted plane", cube, Plane(Vector4(1, 1, 0, -1.3f * root2)), false, false, true, 0},
        {"box short of a slanted plane", cube, Plane(Vector4(1, 1, 0, -1.5f * root2)), false, true, false, root2 - 1.5f},
        {"oriented box left of x = 5", [] { return orientedCube(0); }, Plane(Vector4(1, 0, 0, -5)), false, true, false, -4},
        {"oriented box touching x = 1", [] { return orientedCube(0); }, Plane(Vector4(1, 0, 0, -1)), false, false, true, 0},
        {"oriented box, centre in front", [] { return orientedCube(0); }, Plane(Vector4(1, 0, 0, 0.5f)), false, false, true, 0},
        {"oriented box right of x = -3", [] { return orientedCube(0); }, Plane(Vector4(1, 0, 0, 3)), true, false, false, 2},
        // Turned by 45 degrees the box's edges reach x = +-sqrt(2).
        {"turned box cut by x = 1.2", [] { return orientedCube(pi / 4); }, Plane(Vector4(1, 0, 0, -1.2f)), false, false, true, 0},
        {"turned box left of x = 1.5", [] { return orientedCube(pi / 4); }, Plane(Vector4(1, 0, 0, -1.5f)), false, true, false, root2 - 1.5f},
        {"turned box right of x = -1.5", [] { return orientedCube(pi / 4); }, Plane(Vector4(1, 0, 0, 1.5f)), true, false, false, 1.5f - root2},
    };
    // The oriented box whose centre is 0.5 in front of x = -0.5 still reaches x = -1, so it cuts
    // the plane; the centre's side alone decides nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BoundingVolume> volume = c.make();
        EXPECT_EQ(volume->isInFront(c.plane), c.front);
        EXPECT_EQ(volume->isBehind(c.plane), c.behind);
        EXPECT_EQ(volume->intersects(c.plane), c.cuts);
        // Cutting cases expect distance 0, not the centre's distance.
        EXPECT_NEAR(volume->distanceTo(c.plane), c.distance, 1e-5f);
    }
}

TEST(AABoundingBox, TranslationMovesCornersAndCentre) {
    AABoundingBox box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    // A pure translation by (10, 0, 0) shifts min, max and centre alike.
    box.transform(moved({10, 0, 0}));
    expectVector(box.min, {9, -2, -3});
    expectVector(box.max, {11, 2, 3});
    expectVector(box.center, {10, 0, 0});
}

TEST(AABoundingBox, RotationKeepsTheWholeBoxInside) {
    struct Case { float turn; Vector3 min, max; } cases[] = {
        {pi / 2, {-2, -1, -3}, {2, 1, 3}}, // sides swap; min stays below max
        {pi / 4, {-1.5f * root2, -1.5f * root2, -3}, {1.5f * root2, 1.5f * root2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.turn);
        AABoundingBox box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
        // The box is refitted around its turned corners. At 90 degrees the half sides 1 and 2
        // swap; at 45 degrees each side reaches (1 + 2)/√2 = 1.5√2 in x and in y.
        box.transform(moved({0, 0, 0}, c.turn));
        expectVector(box.min, c.min);
        expectVector(box.max, c.max);
        expectVector(box.center, {0, 0, 0});
    }

    // The corner (1, -2) turned by 45 degrees lies at x = 3 / sqrt(2), about 2.12, so the
    // plane x = 2 still cuts the moved box (moving only min and max would leave it
    // reaching to x = 0.71).
    AABoundingBox box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    box.transform(moved({0, 0, 0}, pi / 4));
    EXPECT_TRUE(box.intersects(Plane(Vector4(1, 0, 0, -2.0f))));
    EXPECT_FALSE(box.isBehind(Plane(Vector4(1, 0, 0, -2.0f))));
}

TEST(OBoundingBox, FacesEncloseTheBox) {
    // The axes need not be unit length, because the constructor normalises them: (0, 2, 0) becomes
    // (0, 1, 0).
    Vector3 axes[3] = {{0, 2, 0}, {-1, 0, 0}, {0, 0, 1}}; // normalised by the constructor
    float extents[3] = {4, 2, 6};
    OBoundingBox box(Vector3(1, 1, 1), axes, extents);
    expectVector(box.axes[0], {0, 1, 0});

    // Extents are full lengths, so the halves are 2, 1 and 3. Faces 2k and 2k + 1 lie on the plus
    // and minus side of axis k and face outward. The centre is -half from each face, the face
    // centre is at 0, and a point 10 percent beyond it is positive.
    float halves[3] = {2, 1, 3};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(box.faces[i].distance(box.center), -halves[i / 2], 1e-5f);
        Vector3 offset = box.axes[i / 2] * (i % 2 == 0 ? halves[i / 2] : -halves[i / 2]);
        EXPECT_NEAR(box.faces[i].distance(box.center + offset), 0.0f, 1e-5f); // face centre
        EXPECT_GT(box.faces[i].distance(box.center + offset * 1.1f), 0.0f);   // just outside
    }
}

TEST(OBoundingBox, MovesWithRotationAndTranslation) {
    Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float extents[3] = {4, 2, 2};
    OBoundingBox box(Vector3(0, 0, 0), axes, extents);
    // Turning 90 degrees maps the x axis to y and the y axis to -x; the extents stay 4, 2, 2, so
    // the box spans x 9 to 11 and y -2 to 2.
    box.transform(moved({10, 0, 0}, pi / 2)); // long side now along y, centred on x = 10

    expectVector(box.center, {10, 0, 0});
    expectVector(box.axes[0], {0, 1, 0});
    expectVector(box.axes[1], {-1, 0, 0});
    EXPECT_NEAR(box.extents[0], 4.0f, 1e-5f);
    EXPECT_TRUE(box.intersects(Plane(Vector4(0, 1, 0, -1.5f))));  // y = 1.5 cuts the long side
    // The plane x = 11.5 has the whole box, which reaches x = 11, behind it; x = 8.5 has the box,
    // which starts at x = 9, in front.
    EXPECT_TRUE(box.isBehind(Plane(Vector4(1, 0, 0, -11.5f))));   // x = 11.5 is past the short side
    EXPECT_TRUE(box.isInFront(Plane(Vector4(1, 0, 0, -8.5f))));

    for (int i = 0; i < 6; ++i)
        EXPECT_LT(box.faces[i].distance(box.center), 0.0f) << "face " << i;
    EXPECT_NEAR(box.faces[0].distance({10, 2, 0}), 0.0f, 1e-5f);
    EXPECT_NEAR(box.faces[1].distance({10, -2, 0}), 0.0f, 1e-5f);
    // Face 2 sits on the plus side of axis 1, now (-1, 0, 0), which puts it at x = 9.
    EXPECT_NEAR(box.faces[2].distance({9, 0, 0}), 0.0f, 1e-5f);
}

TEST(OBoundingBox, ScaleLandsInTheExtents) {
    Vector3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float extents[3] = {2, 2, 0}; // flat in z
    OBoundingBox box(Vector3(1, 0, 0), axes, extents);
    Matrix4 m = Matrix4::identity();
    // Element 0 of m is the x scale, and element 5 is the y scale in the sphere cases below.
    m.m[0] = 3; // x times 3
    // Scaling x by 3 moves the centre from 1 to 3 and stretches extent 0 from 2 to 6, while the
    // axes stay unit length; face 0 therefore lands on x = 3 + 3 = 6.
    box.transform(m);

    expectVector(box.center, {3, 0, 0});
    EXPECT_NEAR(box.extents[0], 6.0f, 1e-5f);
    EXPECT_NEAR(box.extents[1], 2.0f, 1e-5f);
    EXPECT_EQ(box.extents[2], 0.0f);
    expectVector(box.axes[0], {1, 0, 0});
    expectVector(box.axes[2], {0, 0, 1});
    EXPECT_NEAR(box.faces[0].distance({6, 0, 0}), 0.0f, 1e-5f);
    EXPECT_NEAR(box.faces[4].distance({3, 0, 0}), 0.0f, 1e-5f); // flat side through the centre
}

TEST(BoundingSphere, TransformMovesCentreAndScalesRadius) {
    // The stretch case multiplies the radius by 4, from 1.5 to 6, while the centre on y = 0 stays
    // at (2, 0, 0).
    struct Case { const char* name; Matrix4 m; Vector3 center; float radius; } cases[] = {
        {"translation", moved({10, 0, 0}), {12, 0, 0}, 1.5f},
        {"turn and move", moved({0, 5, 0}, pi / 2), {0, 7, 0}, 1.5f},
        {"stretch along y", [] { Matrix4 m = Matrix4::identity(); m.m[5] = 4; return m; }(), {2, 0, 0}, 6.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundingSphere sphere(Vector3(2, 0, 0), 1.5f);
        sphere.transform(c.m);
        expectVector(sphere.center, c.center);
        EXPECT_FLOAT_EQ(sphere.radius, c.radius);
    }
}
