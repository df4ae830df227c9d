#pragma once
// Collision volumes that can be classified against a plane (a frustum's clipping planes,
// for instance): an axis-aligned box, an oriented box and a sphere. Each one reduces to
// its centre and its radius projected onto the plane's normal, so all three answer the
// same questions the same way: strict outside, inclusive on the surface - a volume that
// touches a plane intersects it and is neither in front of it nor behind it.
// Plain values for the main thread; nothing here allocates.

#include "render/Math.h"

// The shared interface. extents and axes describe an oriented box; the other kinds
// leave them zero.
class BoundingVolume {
public:
    float extents[3] = {}; // full side lengths along axes
    Vector3 axes[3];       // the box's axes, unit length

    virtual ~BoundingVolume() = default;
    // 0 when the plane cuts the volume; otherwise the gap, positive in front, negative behind.
    virtual float distanceTo(Plane plane) const = 0;
    virtual bool isInFront(Plane plane) const = 0;  // wholly on the positive side
    virtual bool isBehind(Plane plane) const = 0;   // wholly on the negative side
    virtual bool intersects(Plane plane) const = 0; // the plane cuts or touches it
    virtual void transform(const Matrix4& m) = 0;   // moves the volume by m
};

class AABoundingBox : public BoundingVolume {
public:
    Vector3 center; // midpoint of min and max
    Vector3 min;
    Vector3 max;

    AABoundingBox() = default;
    AABoundingBox(const Vector3& min, const Vector3& max);

    float distanceTo(Plane plane) const override;
    bool isInFront(Plane plane) const override;
    bool isBehind(Plane plane) const override;
    bool intersects(Plane plane) const override;
    // The box becomes the axis-aligned box around its eight moved corners, so it still
    // holds everything it held after a rotation; min stays at or below max.
    void transform(const Matrix4& m) override;

private:
    float projectedRadius(const Plane& plane) const;
};

class OBoundingBox : public BoundingVolume {
public:
    Vector3 center;
    // Outward faces, normals unit length, in pairs along axes 0, 1, 2 (the + face first):
    // a point inside the box is behind all six.
    Plane faces[6];

    OBoundingBox() = default;
    // axes are normalised; extents are full side lengths along them.
    OBoundingBox(const Vector3& center, const Vector3 axes[3], const float extents[3]);

    float distanceTo(Plane plane) const override;
    bool isInFront(Plane plane) const override;
    bool isBehind(Plane plane) const override;
    bool intersects(Plane plane) const override;
    // Centre, axes, extents and faces all move with m: the axes turn with its rotation,
    // a scale along an axis lands in its extent, and the faces are rebuilt from the rest.
    void transform(const Matrix4& m) override;
    void buildFaces(); // faces from center, axes and extents

private:
    float projectedRadius(const Plane& plane) const;
};

class BoundingSphere : public BoundingVolume {
public:
    Vector3 center;
    float radius = 0.0f;

    BoundingSphere() = default;
    BoundingSphere(const Vector3& center, float radius) : center(center), radius(radius) {}

    float distanceTo(Plane plane) const override;
    bool isInFront(Plane plane) const override;
    bool isBehind(Plane plane) const override;
    bool intersects(Plane plane) const override;
    // The centre moves; the radius grows by the largest scale m applies along any axis,
    // so a rotated and scaled sphere still holds what it held (a rigid move leaves the
    // radius as it was).
    void transform(const Matrix4& m) override;
};
