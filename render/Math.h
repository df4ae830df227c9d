#pragma once
// Small float value types: vectors, an integer pair, planes, a 4 x 4 matrix and a view
// frustum with its six clipping planes. Plain values, copied freely, never allocating.
// Matrix4 is row-major with column vectors: element (i, j) is m[4i + j] and a
// translation sits in elements 3, 7 and 11; transpose before glLoadMatrixf.

#include <cmath>

struct Vector2 {
    float x = 0, y = 0;
    Vector2() = default;
    Vector2(float x, float y) : x(x), y(y) {}
};

struct Point2i {
    int x = 0, y = 0;
    Point2i() = default;
    Point2i(int x, int y) : x(x), y(y) {}
};

struct Vector3 {
    float x = 0, y = 0, z = 0;
    Vector3() = default;
    Vector3(float x, float y, float z) : x(x), y(y), z(z) {}

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3& operator+=(const Vector3& b) {
        x += b.x; y += b.y; z += b.z;
        return *this;
    }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    Vector3 operator/(float s) const {
        float r = 1.0f / s; // the reciprocal is rounded to float first
        return {x * r, y * r, z * r};
    }
    float dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }
    Vector3 cross(const Vector3& b) const { return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x}; }
    float length() const { return std::sqrt(dot(*this)); }
};

// Also serves as an RGBA colour and as a rectangle (left, bottom, width, height).
struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
    Vector4() = default;
    Vector4(float x, float y, float z, float w) : x(x), y(y), z(z), w(w) {}

    Vector4 operator+(const Vector4& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    Vector4 operator-(const Vector4& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    float dot(const Vector4& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    void normalize3() { // x, y, z to unit length unless all are 0; w untouched
        float length = std::sqrt(x * x + y * y + z * z);
        if (length != 0.0f) {
            x /= length; y /= length; z /= length;
        }
    }
};

struct Matrix4;

// Normal (x, y, z) and offset w: p is on the positive side when dot(n, p) + w > 0.
struct Plane {
    float x = 0, y = 0, z = 0, w = 0;
    Plane() = default;
    // Normalised: w is scaled by 1 / |v.xyz| too. A zero normal has no direction to scale
    // by, so v is kept as it stands rather than turned into NaNs.
    explicit Plane(const Vector4& v);
    float distance(const Vector3& p) const { return x * p.x + y * p.y + z * p.z + w; }
    float absDistance(const Vector3& p) const { return std::fabs(distance(p)); }
    void transform(const Matrix4& m); // the plane as a 4-vector becomes m x plane; not renormalised
};

struct Matrix4 {
    float m[16] = {};

    static Matrix4 identity() { // a zeroed matrix with 1 on the diagonal
        Matrix4 r;
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
    Vector4 row(int i) const { return {m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]}; }
    Vector4 column(int j) const { return {m[j], m[4 + j], m[8 + j], m[12 + j]}; }
    Matrix4 operator*(const Matrix4& b) const {
        Matrix4 r;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                r.m[4 * i + j] = row(i).dot(b.column(j));
        return r;
    }
    Vector4 operator*(const Vector4& v) const { return {row(0).dot(v), row(1).dot(v), row(2).dot(v), row(3).dot(v)}; }
    Vector3 transformPoint(const Vector3& p) const { // no division by w
        Vector4 r = *this * Vector4(p.x, p.y, p.z, 1.0f);
        return {r.x, r.y, r.z};
    }
    void transpose() {
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j) {
                float t = m[4 * i + j];
                m[4 * i + j] = m[4 * j + i];
                m[4 * j + i] = t;
            }
    }
    void translate(const Vector3& v) {
        Matrix4 t = identity();
        t.m[3] = v.x; t.m[7] = v.y; t.m[11] = v.z;
        *this = *this * t;
    }
    void rotate(float a, float b, float c); // m = m x X(a) x Y(b) x Z(c), radians
    // The matrix glFrustum builds, row-major. Note: top before bottom.
    void setFrustum(float l, float r, float t, float b, float n, float f);
};

struct Frustum {
    Matrix4 projection;
    Plane planes[6]; // left, right, top, bottom, near, far

    void set(float l, float r, float t, float b, float n, float f) {
        projection.setFrustum(l, r, t, b, n, f);
        extractPlanes();
    }
    void extractPlanes();
};

inline Plane::Plane(const Vector4& v) {
    x = v.x; y = v.y; z = v.z; w = v.w;
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f)
        return;
    w = v.w / length;
    Vector4 n(x, y, z, 0.0f);
    n.normalize3();
    x = n.x; y = n.y; z = n.z;
}

inline void Plane::transform(const Matrix4& m) {
    Vector4 r = m * Vector4(x, y, z, w);
    x = r.x; y = r.y; z = r.z; w = r.w;
}

inline void Matrix4::rotate(float a, float b, float c) {
    Matrix4 rx = identity(), ry = identity(), rz = identity();
    float ca = std::cos(a), sa = std::sin(a);
    rx.m[5] = ca; rx.m[6] = sa; rx.m[9] = -sa; rx.m[10] = ca;
    float cb = std::cos(b), sb = std::sin(b);
    ry.m[0] = cb; ry.m[2] = sb; ry.m[8] = -sb; ry.m[10] = cb;
    float cc = std::cos(c), sc = std::sin(c);
    rz.m[0] = cc; rz.m[1] = -sc; rz.m[4] = sc; rz.m[5] = cc;
    *this = *this * ((rx * ry) * rz);
}

inline void Matrix4::setFrustum(float l, float r, float t, float b, float n, float f) {
    *this = Matrix4();
    m[0] = 2 * n / (r - l);
    m[2] = (r + l) / (r - l);
    m[5] = 2 * n / (t - b);
    m[6] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -2 * f * n / (f - n);
    m[14] = -1;
    m[15] = 0;
}

inline void Frustum::extractPlanes() {
    Vector4 r0 = projection.row(0), r1 = projection.row(1), r2 = projection.row(2), r3 = projection.row(3);
    planes[0] = Plane(r3 + r0);
    planes[1] = Plane(r3 - r0);
    planes[2] = Plane(r3 - r1);
    planes[3] = Plane(r3 + r1);
    planes[4] = Plane(r3 + r2);
    planes[5] = Plane(r3 - r2);
}
