/*
 * Tests the vector, plane, matrix and frustum types. They cover zero default construction,
 * component arithmetic, and normalisation that leaves zero-length normals alone. They pin
 * row-major storage, where a translation sits in elements 3, 7 and 11 until a transpose moves it
 * into GL order, and they fix the direction and order of rotations. The last tests check the
 * glFrustum-style matrix and the six planes taken from it. Matrices start from identity or are
 * filled element by element with fromRows.
 */
#include "render/Math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float pi = 3.14159265358979f;

// Each axis is compared separately so a failure names it; the default tolerance absorbs float
// rounding in rotations and transforms.
void expectVector(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Fills m in the given order, which reads as rows because Matrix4 is row-major; any elements not
// given keep their zero default.
Matrix4 fromRows(std::initializer_list<float> values) {
    Matrix4 r;
    int i = 0;
    for (float v : values)
        r.m[i++] = v;
    return r;
}

} // namespace

TEST(Math, DefaultConstructionIsAllZero) {
    Vector2 v2;
    Point2i p;
    Vector3 v3;
    Vector4 v4;
    Plane plane;
    Matrix4 matrix;
    Frustum frustum;
    EXPECT_EQ(v2.x + v2.y, 0.0f);
    EXPECT_EQ(p.x | p.y, 0);
    EXPECT_EQ(std::fabs(v3.x) + std::fabs(v3.y) + std::fabs(v3.z), 0.0f);
    EXPECT_EQ(std::fabs(v4.x) + std::fabs(v4.y) + std::fabs(v4.z) + std::fabs(v4.w), 0.0f);
    EXPECT_EQ(std::fabs(plane.x) + std::fabs(plane.y) + std::fabs(plane.z) + std::fabs(plane.w), 0.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(matrix.m[i], 0.0f) << "matrix element " << i; // zero, not the identity
        EXPECT_EQ(frustum.projection.m[i], 0.0f) << "projection element " << i;
    }
    for (const Plane& each : frustum.planes)
        EXPECT_EQ(each.x == 0 && each.y == 0 && each.z == 0 && each.w == 0, true);
}

TEST(Math, VectorArithmetic) {
    expectVector(Vector3(1, 2, 3) / 4.0f, {0.25f, 0.5f, 0.75f});
    expectVector(Vector3(1, 2, 3) + Vector3(10, 20, 30), {11, 22, 33});
    expectVector(Vector3(1, -2, 3) * 2.0f, {2, -4, 6});
    Vector3 sum(1, 1, 1);
    sum += Vector3(1, 2, 3);
    expectVector(sum, {2, 3, 4});
    expectVector(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), {0, 0, 1});

    Vector4 a(1, 2, 3, 4), b(10, 20, 30, 40);
    Vector4 s = a + b, d = b - a;
    EXPECT_EQ(s.w, 44.0f);
    EXPECT_EQ(d.x, 9.0f);
    EXPECT_EQ(d.w, 36.0f);
}

TEST(Math, Normalize3ScalesTheFirstThreeComponentsOnly) {
    struct Case { Vector4 in, out; } cases[] = {
        {{0, 0, 0, 7}, {0, 0, 0, 7}}, // no length: left as it is
        {{3, 0, 4, 9}, {0.6f, 0, 0.8f, 9}},
        {{0, -2, 0, -1}, {0, -1, 0, -1}},
    };
    for (Case c : cases) {
        c.in.normalize3();
        EXPECT_NEAR(c.in.x, c.out.x, 1e-6f);
        EXPECT_NEAR(c.in.y, c.out.y, 1e-6f);
        EXPECT_NEAR(c.in.z, c.out.z, 1e-6f);
        EXPECT_EQ(c.in.w, c.out.w);
    }
}

TEST(Math, PlaneFromVectorIsNormalisedWithItsOffset) {
    Plane plane(Vector4(0, 0, 2, 4));
    EXPECT_FLOAT_EQ(plane.z, 1.0f);
    EXPECT_FLOAT_EQ(plane.w, 2.0f);
    // (0, 0, 2, 4) normalises to (0, 0, 1, 2), and distance is n·p + w, so z = 1 gives 3 and z =
    // -5 gives -3.
    EXPECT_FLOAT_EQ(plane.distance({0, 0, 1}), 3.0f);
    EXPECT_FLOAT_EQ(plane.distance({0, 0, -5}), -3.0f);
    EXPECT_FLOAT_EQ(plane.absDistance({0, 0, -5}), 3.0f);

    Plane flat(Vector4(0, 0, 0, 5)); // no normal: kept as given, no NaN
    EXPECT_EQ(flat.w, 5.0f);
    EXPECT_FALSE(std::isnan(flat.distance({1, 2, 3})));
}

// The result is the matrix times (0, 0, 1, 2) as a column: x = 1 x 2, y = 2 x 2, z = 1 + 3 x 2 =
// 7, and w stays 2. The normal's length is then no longer 1.
TEST(Math, PlaneTransformMultipliesWithoutRenormalising) {
    Matrix4 m = Matrix4::identity();
    m.translate({1, 2, 3});
    Plane plane(Vector4(0, 0, 1, 2));
    plane.transform(m);
    EXPECT_FLOAT_EQ(plane.x, 2.0f);
    EXPECT_FLOAT_EQ(plane.y, 4.0f);
    EXPECT_FLOAT_EQ(plane.z, 7.0f);
    EXPECT_FLOAT_EQ(plane.w, 2.0f);
}

TEST(Math, RowsColumnsAndProductsFollowRowMajorOrder) {
    Matrix4 a = fromRows({1, 2, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1});
    Matrix4 b = fromRows({1, 0, 0, 0,  3, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1});
    EXPECT_EQ(a.row(0).y, 2.0f);
    EXPECT_EQ(a.column(1).x, 2.0f);
    EXPECT_EQ(b.column(0).y, 3.0f);

    // a has 2 at row 0, column 1 and b has 3 at row 1, column 0. So a x b has 1 + 2 x 3 = 7 at the
    // top left, and b x a has 7 at row 1, column 1.
    Matrix4 ab = a * b, ba = b * a;
    float abTop[4] = {7, 2, 3, 1}, baTop[4] = {1, 2, 3, 7}; // elements 0, 1, 4, 5
    int at[4] = {0, 1, 4, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ab.m[at[i]], abTop[i]) << "a x b element " << at[i];
        EXPECT_EQ(ba.m[at[i]], baTop[i]) << "b x a element " << at[i];
    }

    // The vector multiplies as a column on the right: x = 1 + 2 x 1 = 3.
    Vector4 v = a * Vector4(1, 1, 5, 1);
    EXPECT_EQ(v.x, 3.0f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 5.0f);
}

// transformPoint adds the translation, so (1, 1, 1) becomes (2, 3, 4); transposing moves the
// offsets to elements 12, 13 and 14, the column-major order OpenGL expects.
TEST(Math, TranslationMovesToGlOrderWhenTransposed) {
    Matrix4 t = Matrix4::identity();
    t.translate({1, 2, 3});
    Matrix4 m = t * Matrix4::identity();
    EXPECT_EQ(m.m[3], 1.0f);
    EXPECT_EQ(m.m[7], 2.0f);
    EXPECT_EQ(m.m[11], 3.0f);
    expectVector(m.transformPoint({1, 1, 1}), {2, 3, 4});
    m.transpose();
    EXPECT_EQ(m.m[12], 1.0f);
    EXPECT_EQ(m.m[13], 2.0f);
    EXPECT_EQ(m.m[14], 3.0f);
    EXPECT_EQ(m.m[3], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
}

TEST(Math, RotationsTurnPointsAsDocumented) {
    // In the cases, Z and Y turn points counter-clockwise by their angle and X turns them by minus
    // its angle. In the combined case, Z first takes (1, 0, 0) to (0, 1, 0), and X then takes it
    // to (0, 0, -1).
    struct Case { float a, b, c; Vector3 in, out; } cases[] = {
        {0, 0, pi / 2, {1, 0, 0}, {0, 1, 0}},      // Z turns by +c
        {pi / 2, 0, 0, {0, 1, 0}, {0, 0, -1}},     // X turns by -a
        {0, pi / 2, 0, {1, 0, 0}, {0, 0, -1}},     // Y turns by +b
        {0, pi / 2, 0, {0, 0, 1}, {1, 0, 0}},
        {pi / 2, 0, pi / 2, {1, 0, 0}, {0, 0, -1}}, // Z acts on the point first, then X
        {0, 0, pi, {1, 2, 3}, {-1, -2, 3}},
    };
    for (const Case& c : cases) {
        Matrix4 m = Matrix4::identity();
        m.rotate(c.a, c.b, c.c);
        SCOPED_TRACE(testing::Message() << "rotate(" << c.a << ", " << c.b << ", " << c.c << ")");
        expectVector(m.transformPoint(c.in), c.out);
    }
}

TEST(Math, RotateAndTranslateMultiplyFromTheRight) {
    Matrix4 m = Matrix4::identity();
    m.translate({1, 0, 0});
    m.rotate(0, 0, pi / 2); // turn first, then translate
    // (1, 0, 0) turns to (0, 1, 0) and then shifts to (1, 1, 0).
    expectVector(m.transformPoint({1, 0, 0}), {1, 1, 0});

    Matrix4 n = Matrix4::identity();
    n.rotate(0, 0, pi / 2);
    n.translate({1, 0, 0}); // translate first, then turn
    // (1, 0, 0) shifts to (2, 0, 0) and then turns to (0, 2, 0).
    expectVector(n.transformPoint({1, 0, 0}), {0, 2, 0});
}

// The arguments are left, right, top, bottom, near, far, with top before bottom. m[0] = 2n/(r - l)
// = 1/3.2 = 0.3125, m[5] = 1/1.8, m[10] = -(f + n)/(f - n) = -50.5/49.5, m[11] = -2fn/(f - n) =
// -50/49.5, and m[14] = -1.
TEST(Math, SetFrustumBuildsTheGlFrustumMatrix) {
    Matrix4 m;
    m.setFrustum(-1.6f, 1.6f, 0.9f, -0.9f, 0.5f, 50.0f);
    struct Element { int index; float value; } expected[] = {
        {0, 0.3125f}, {2, 0.0f}, {5, 0.5555556f}, {6, 0.0f},
        {10, -1.020202f}, {11, -1.010101f}, {14, -1.0f}, {15, 0.0f},
    };
    for (Element e : expected)
        EXPECT_NEAR(m.m[e.index], e.value, 1e-5f) << "element " << e.index;

    Matrix4 offCentre = Matrix4::identity(); // setFrustum replaces whatever was there
    // For an off-centre frustum, m[2] = (r + l)/(r - l) = 2/4 and m[6] = (t + b)/(t - b) = 1/3.
    offCentre.setFrustum(-1, 3, 2, -1, 1, 10);
    EXPECT_FLOAT_EQ(offCentre.m[2], 0.5f);
    EXPECT_FLOAT_EQ(offCentre.m[6], 1.0f / 3.0f);
    EXPECT_EQ(offCentre.m[1] + offCentre.m[3] + offCentre.m[12] + offCentre.m[13], 0.0f);
}

TEST(Math, FrustumPlanesEncloseTheViewVolumeInTheirOrder) {
    Frustum frustum; // the player screen's camera
    frustum.set(-0.8f, 0.8f, 0.45f, -0.45f, 0.5f, 1100.0f);
    for (const Plane& plane : frustum.planes)
        EXPECT_NEAR(std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z), 1.0f, 1e-6f);

    // (0, 0, -1) lies inside the view volume, so every plane's positive side must face inward.
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(frustum.planes[i].distance({0, 0, -1}), 0.0f) << "plane " << i;

    // One point just outside each plane, in the order left, right, top, bottom, near, far.
    Vector3 outside[6] = {{-2, 0, -1}, {2, 0, -1}, {0, 1.2f, -1}, {0, -1.2f, -1}, {0, 0, -0.25f},
                          {0, 0, -1200}};
    // Each outside point must be on the negative side of its own plane and no other, which fixes
    // the order of the planes.
    for (int p = 0; p < 6; ++p)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(frustum.planes[i].distance(outside[p]) < 0.0f, i == p)
                << "point " << p << " against plane " << i;

    // At depth 1 the left edge is at x = -1.6, twice the near-plane left of -0.8 set at near 0.5.
    EXPECT_NEAR(frustum.planes[0].distance({-1.6f, 0, -1}), 0.0f, 1e-5f); // on the left edge
    EXPECT_NEAR(frustum.planes[4].distance({0.1f, 0.1f, -0.5f}), 0.0f, 1e-5f);
    // The far plane comes from R3 - R2, two rows that nearly cancel at f = 1100, so in
    // floats it sits within about 0.1 of z = -1100.
    EXPECT_NEAR(frustum.planes[5].distance({0, 0, -1100}), 0.0f, 0.2f);
    EXPECT_GT(frustum.planes[5].distance({0, 0, -1099}), 0.0f);
    EXPECT_LT(frustum.planes[5].distance({0, 0, -1101}), 0.0f);

    // The copy must carry the same projection matrix and planes as the original.
    Frustum copy = frustum;
    EXPECT_EQ(copy.projection.m[11], frustum.projection.m[11]);
    EXPECT_EQ(copy.planes[5].w, frustum.planes[5].w);
}
