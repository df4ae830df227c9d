#include "render/BoundingVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// The four plane questions for a volume whose centre lies at signed distance d from the
// plane and which reaches r along the plane's normal.
bool inFront(float d, float r) { return d - r > 0.0f; }
bool behind(float d, float r) { return d + r < 0.0f; }
bool straddles(float d, float r) { return r >= std::fabs(d); }
float gap(float d, float r) {
    if (straddles(d, r))
        return 0.0f;
    return inFront(d, r) ? d - r : d + r;
}

Vector3 normalOf(const Plane& plane) { return {plane.x, plane.y, plane.z}; }

// Half the sum of the three edge vectors' lengths along n.
float halfProjection(const Vector3& n, const Vector3& a, const Vector3& b, const Vector3& c) {
    return (std::fabs(n.dot(a)) + std::fabs(n.dot(b)) + std::fabs(n.dot(c))) * 0.5f;
}

// m applied to a direction: the rotation and scale, no translation.
Vector3 transformDirection(const Matrix4& m, const Vector3& v) {
    Vector4 r = m * Vector4(v.x, v.y, v.z, 0.0f);
    return {r.x, r.y, r.z};
}

} // namespace

// ---- AABoundingBox ----

AABoundingBox::AABoundingBox(const Vector3& min, const Vector3& max)
    : center((min + max) / 2.0f), min(min), max(max) {}

float AABoundingBox::projectedRadius(const Plane& plane) const {
    Vector3 size = max - min;
    return halfProjection(normalOf(plane), {size.x, 0, 0}, {0, size.y, 0}, {0, 0, size.z});
}

float AABoundingBox::distanceTo(Plane plane) const {
    return gap(plane.distance(center), projectedRadius(plane));
}

bool AABoundingBox::isInFront(Plane plane) const {
    return inFront(plane.distance(center), projectedRadius(plane));
}

bool AABoundingBox::isBehind(Plane plane) const {
    return behind(plane.distance(center), projectedRadius(plane));
}

bool AABoundingBox::intersects(Plane plane) const {
    return straddles(plane.distance(center), projectedRadius(plane));
}

void AABoundingBox::transform(const Matrix4& m) {
    Vector3 low, high;
    for (int corner = 0; corner < 8; ++corner) {
        Vector3 p(corner & 1 ? max.x : min.x, corner & 2 ? max.y : min.y, corner & 4 ? max.z : min.z);
        Vector3 q = m.transformPoint(p);
        if (corner == 0) {
            low = high = q;
            continue;
        }
        low = {std::min(low.x, q.x), std::min(low.y, q.y), std::min(low.z, q.z)};
        high = {std::max(high.x, q.x), std::max(high.y, q.y), std::max(high.z, q.z)};
    }
    min = low;
    max = high;
    center = (min + max) / 2.0f;
}

// ---- OBoundingBox ----

OBoundingBox::OBoundingBox(const Vector3& center, const Vector3 axes[3], const float extents[3])
    : center(center) {
    for (int i = 0; i < 3; ++i) {
        float length = axes[i].length();
        this->axes[i] = length != 0.0f ? axes[i] / length : axes[i];
        this->extents[i] = extents[i];
    }
    buildFaces();
}

float OBoundingBox::projectedRadius(const Plane& plane) const {
    return halfProjection(normalOf(plane), axes[0] * extents[0], axes[1] * extents[1],
                          axes[2] * extents[2]);
}

float OBoundingBox::distanceTo(Plane plane) const {
    return gap(plane.distance(center), projectedRadius(plane));
}

bool OBoundingBox::isInFront(Plane plane) const {
    return inFront(plane.distance(center), projectedRadius(plane));
}

bool OBoundingBox::isBehind(Plane plane) const {
    float d = plane.distance(center);
    if (d > 0.0f) // the centre is in front, so the box cannot be wholly behind
        return false;
    return behind(d, projectedRadius(plane));
}

bool OBoundingBox::intersects(Plane plane) const {
    return straddles(plane.distance(center), projectedRadius(plane));
}

void OBoundingBox::transform(const Matrix4& m) {
    center = m.transformPoint(center);
    for (int i = 0; i < 3; ++i) {
        Vector3 edge = transformDirection(m, axes[i] * extents[i]);
        float length = edge.length();
        Vector3 axis = transformDirection(m, axes[i]);
        float axisLength = axis.length();
        // A flat side keeps its direction from the moved axis; a side that m collapses
        // keeps its old axis with extent 0.
        if (length != 0.0f)
            axes[i] = edge / length;
        else if (axisLength != 0.0f)
            axes[i] = axis / axisLength;
        extents[i] = length;
    }
    buildFaces();
}

void OBoundingBox::buildFaces() {
    for (int i = 0; i < 3; ++i) {
        // The face normal is square to the other two sides, which is axes[i] itself for a
        // right-angled box and stays correct once a shear has slanted the sides.
        Vector3 normal = axes[(i + 1) % 3].cross(axes[(i + 2) % 3]);
        float length = normal.length();
        normal = length != 0.0f ? normal / length : axes[i];
        if (normal.dot(axes[i]) < 0.0f)
            normal = normal * -1.0f;
        Vector3 half = axes[i] * (extents[i] * 0.5f);
        Vector3 outer = center + half;
        Vector3 inner = center - half;
        faces[2 * i] = Plane(Vector4(normal.x, normal.y, normal.z, -normal.dot(outer)));
        faces[2 * i + 1] = Plane(Vector4(-normal.x, -normal.y, -normal.z, normal.dot(inner)));
    }
}

// ---- BoundingSphere ----

float BoundingSphere::distanceTo(Plane plane) const {
    return gap(plane.distance(center), radius);
}

bool BoundingSphere::isInFront(Plane plane) const {
    return inFront(plane.distance(center), radius);
}

bool BoundingSphere::isBehind(Plane plane) const {
    return behind(plane.distance(center), radius);
}

bool BoundingSphere::intersects(Plane plane) const {
    return straddles(plane.distance(center), radius);
}

void BoundingSphere::transform(const Matrix4& m) {
    center = m.transformPoint(center);
    float scale = std::max({transformDirection(m, {1, 0, 0}).length(),
                            transformDirection(m, {0, 1, 0}).length(),
                            transformDirection(m, {0, 0, 1}).length()});
    // A rotation's columns are unit length give or take rounding; keep the radius exact.
    if (std::fabs(scale - 1.0f) > 1e-6f)
        radius *= scale;
}
