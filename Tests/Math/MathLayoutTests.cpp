/*
 * Pins the memory layout and default values of the math types. Offsets are checked at compile
 * time, so a moved or padded field stops the build; packing order, matrix storage and constants
 * are checked at run time. The tests share no state.
 */
#include <cstddef>
#include <cstring>

#include <gtest/gtest.h>

#include "Runtime/Math/AABB.h"
#include "Runtime/Math/BezierSpline.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Intersection.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/NormalRandom.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Polygon.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Sphere.h"
#include "Runtime/Math/TangentFrames.h"
#include "Runtime/Math/Vector2.h"

// The serialized forms and the script bindings copy these types field by field or as raw
// memory, so their layouts are part of the contract.
static_assert(offsetof(Vector3f, z) == 8);
static_assert(offsetof(ColorRGBA, a) == 12);
// One byte per channel here, against four in the float colour above.
static_assert(offsetof(ColorRGBA32, a) == 3);
static_assert(offsetof(Rectf, height) == 12);
static_assert(offsetof(Quaternionf, w) == 12);
// The extent must follow three packed floats; padding the centre to 16 bytes would break this.
static_assert(offsetof(AABB, m_Extent) == 12);
static_assert(offsetof(MinMaxAABB, m_Max) == 12);
static_assert(offsetof(Plane, distance) == 12);
static_assert(offsetof(Sphere, m_Radius) == 12);
static_assert(offsetof(Ray, m_Direction) == 12);

TEST(MathLayout, ColorRGBA32PacksRedLowest)
{
    ColorRGBA32 c(1, 2, 3, 4);
    // Red fills the lowest byte and alpha the highest: 4, 3, 2, 1 from the top.
    EXPECT_EQ(c.GetUInt32(), 0x04030201u);
    UInt32 raw;
    std::memcpy(&raw, &c, 4);
    EXPECT_EQ(raw, 0x04030201u);  // little-endian machine: the memory order is r, g, b, a
    ColorRGBA32 d;
    d.SetUInt32(0xAABBCCDDu);
    EXPECT_EQ(d, ColorRGBA32(0xDD, 0xCC, 0xBB, 0xAA));
}

TEST(MathLayout, MatrixIsColumnMajorWithTranslationInColumnThree)
{
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 3) = 5;
    m.Get(1, 3) = 6;
    m.Get(2, 3) = 7;
    // An element is at column * 4 + row, so row 0 of column 3 is index 12.
    EXPECT_EQ(m.m_Data[12], 5);
    EXPECT_EQ(m.m_Data[13], 6);
    EXPECT_EQ(m.m_Data[14], 7);
    EXPECT_EQ(m.GetPosition(), Vector3f(5, 6, 7));
    Matrix3x3f r = Matrix3x3f::identity;
    r.Get(2, 0) = 9;
    // With three rows per column, row 2 of column 0 is index 2.
    EXPECT_EQ(r.m_Data[2], 9);
}

TEST(MathLayout, DefaultsAndConstants)
{
    EXPECT_EQ(Quaternionf(), Quaternionf(0, 0, 0, 1));
    EXPECT_EQ(Rectf(), Rectf(0, 0, 0, 0));
    MinMaxAABB empty;
    // Inverted bounds let the first point or box merged in replace them.
    EXPECT_EQ(empty.m_Min, Vector3f::infinityVec);
    EXPECT_EQ(empty.m_Max, -Vector3f::infinityVec);
    EXPECT_EQ(Vector3f::epsilon, 0.00001f);
    EXPECT_EQ(Vector2f::infinityVec.x, Vector2f::infinity);
}
