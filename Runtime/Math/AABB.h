#pragma once
// Axis-aligned boxes: AABB as centre and half sizes, MinMaxAABB as two corners.
#include "Runtime/Math/Vector3.h"

class Matrix3x3f;
class Matrix4x4f;
struct Quaternionf;

class AABB
{
public:
    Vector3f m_Center;
    Vector3f m_Extent;

    constexpr AABB() {}
    constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}

    Vector3f& GetCenter() { return m_Center; }
    const Vector3f& GetCenter() const { return m_Center; }
    Vector3f& GetExtent() { return m_Extent; }
    const Vector3f& GetExtent() const { return m_Extent; }
    Vector3f GetMin() const { return m_Center - m_Extent; }
    Vector3f GetMax() const { return m_Center + m_Extent; }
    void SetCenterAndExtent(const Vector3f& c, const Vector3f& e) { m_Center = c; m_Extent = e; }

    // Bounds inclusive.
    bool Contains(const Vector3f& p) const
    {
        return p.x >= m_Center.x - m_Extent.x && p.x <= m_Center.x + m_Extent.x && p.y >= m_Center.y - m_Extent.y &&
               p.y <= m_Center.y + m_Extent.y && p.z >= m_Center.z - m_Extent.z && p.z <= m_Center.z + m_Extent.z;
    }
    // x varies fastest, then y, then z.
    void GetCorners(Vector3f out[8]) const;
    void Encapsulate(const Vector3f& p);

    bool operator==(const AABB& o) const { return m_Center == o.m_Center && m_Extent == o.m_Extent; }
    bool operator!=(const AABB& o) const { return !(*this == o); }
};

class MinMaxAABB
{
public:
    Vector3f m_Min;
    Vector3f m_Max;

    // The empty box: min +inf, max -inf.
    constexpr MinMaxAABB() : m_Min(Vector3f::infinityVec), m_Max(-Vector3f::infinity, -Vector3f::infinity, -Vector3f::infinity) {}
    constexpr MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
    explicit MinMaxAABB(const AABB& a) : m_Min(a.m_Center - a.m_Extent), m_Max(a.m_Center + a.m_Extent) {}

    const Vector3f& GetMin() const { return m_Min; }
    const Vector3f& GetMax() const { return m_Max; }
    Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
    Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }
    void Init() { *this = MinMaxAABB(); }
    // True when either corner is exactly the empty box's corner.
    bool IsEmpty() const;
    // Bounds inclusive.
    bool Contains(const Vector3f& p) const
    {
        return p.x >= m_Min.x && p.x <= m_Max.x && p.y >= m_Min.y && p.y <= m_Max.y && p.z >= m_Min.z && p.z <= m_Max.z;
    }
    void Encapsulate(const Vector3f& p) { m_Min = min(m_Min, p); m_Max = max(m_Max, p); }
    // Bottom face (z = min) counter-clockwise, then the top face.
    void GetCorners(Vector3f out[8]) const;
    AABB ToAABB() const { return AABB(GetCenter(), GetExtent()); }
};

static_assert(sizeof(AABB) == 24 && sizeof(MinMaxAABB) == 24, "boxes are two packed vectors");

void ClosestPointInAABB(const Vector3f& point, const AABB& aabb, Vector3f& closest, float& sqrDistance);
float SqrDistancePointToAABB(const Vector3f& point, const AABB& aabb);

// scaleFlags are a transform's scale flags: with bit 2 or 4 the corners are transformed
// and enclosed, otherwise the centre and the absolute 3x3 are used.
AABB TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, int scaleFlags);
void TransformAABBByMatrix(const AABB& aabb, const Matrix4x4f& m, int scaleFlags, AABB& out);
AABB TransformAABBBy3x3(const AABB& aabb, const Matrix3x3f& m);
AABB TransformAABBByPositionRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& position);
AABB InverseTransformAABBByPositionRotation(const AABB& aabb, const Quaternionf& rotation, const Vector3f& position);
AABB ScaleAABB(const AABB& aabb, const Vector3f& scale);
MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);
