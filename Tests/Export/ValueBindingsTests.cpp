// The value calls that need no script runtime: math, noise, the scripts' random numbers and
// the time settings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/PerlinNoise.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Common/LogCapture.h"

namespace
{
void ExpectQuaternion(const Quaternionf& q, float x, float y, float z, float w)
{
    EXPECT_NEAR(q.x, x, 1e-6f);
    EXPECT_NEAR(q.y, y, 1e-6f);
    EXPECT_NEAR(q.z, z, 1e-6f);
    EXPECT_NEAR(q.w, w, 1e-6f);
}

// Keeps the process-wide generator state as other tests left it.
class SavedSeed
{
public:
    SavedSeed() : m_Seed(Random_get_seed()) {}
    ~SavedSeed() { Random_set_seed(m_Seed); }

private:
    int m_Seed;
};
} // namespace

TEST(MathBindings, ClosestPowerOfTwo)
{
    const struct
    {
        int value, expected;
    } cases[] = {{0, 0},   {1, 1},   {2, 2},   {3, 4},       {5, 4},         {6, 8},
                 {12, 16}, {24, 32}, {1000, 1024}, {0x40000001, 0x40000000}, {INT_MAX, INT_MIN}};
    for (const auto& c : cases)
        EXPECT_EQ(Mathf_ClosestPowerOfTwo(c.value), c.expected) << c.value;
}

TEST(MathBindings, QuaternionConstruction)
{
    ExpectQuaternion(Quaternion_AngleAxis(90.0f, Vector3f(0, 0, 2)), 0, 0, 0.70710677f, 0.70710677f);
    ExpectQuaternion(Quaternion_AngleAxis(90.0f, Vector3f(0, 0, 0)), 0, 0, 0, 1);
    ExpectQuaternion(Quaternion_AxisAngle(Vector3f(0, 3, 0), 3.1415927f), 0, 1, 0, 0);

    // Forward along up has no look basis: the turn from z onto the forward axis instead.
    const Quaternionf up = Quaternion_LookRotation(Vector3f(0, 1, 0), Vector3f(0, 1, 0));
    const Vector3f forward = RotateVectorByQuat(up, Vector3f(0, 0, 1));
    EXPECT_NEAR(forward.y, 1.0f, 1e-5f);
    LogCapture log;
    ExpectQuaternion(Quaternion_LookRotation(Vector3f(0, 0, 0), Vector3f(0, 1, 0)), 0, 0, 0, 1);
    EXPECT_TRUE(log.Contains("Look rotation viewing vector is zero")) << log.Text();

    // Lerp takes the short way: q and -q are one rotation.
    const Quaternionf q = Normalize(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
    for (float t : {0.0f, 0.3f, 1.0f})
    {
        const Quaternionf r = Quaternion_Lerp(q, Quaternionf(-q.x, -q.y, -q.z, -q.w), t);
        ExpectQuaternion(r, q.x, q.y, q.z, q.w);
    }
    // The conjugate, not the inverse, of a quaternion that is not a unit one.
    ExpectQuaternion(Quaternion_Inverse(Quaternionf(1, 2, 3, 4)), -1, -2, -3, 4);

    Vector3f axis;
    float angle = 0.0f;
    Quaternion_Internal_ToAxisAngleRad(Quaternionf(0, 0, 0, 1), &axis, &angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis.x, 1.0f);
}

TEST(MathBindings, MatricesBoundsAndVectors)
{
    Matrix4x4f singular;
    singular.SetZero();
    singular.m_Data[0] = 1.0f;
    Matrix4x4f result = Matrix4x4f::identity;
    EXPECT_FALSE(Matrix4x4_Invert(singular, &result));
    const Matrix4x4f inverse = Matrix4x4_Inverse(singular);
    for (float v : inverse.m_Data)
        EXPECT_EQ(v, 0.0f);
    EXPECT_TRUE(Matrix4x4_get_isIdentity(&Matrix4x4f::identity));

    const AABB box(Vector3f(1, 0, 0), Vector3f(1, 1, 1));
    EXPECT_TRUE(Bounds_Internal_Contains(box, Vector3f(2, 1, -1)));
    EXPECT_FALSE(Bounds_Internal_Contains(box, Vector3f(2.01f, 0, 0)));
    EXPECT_FLOAT_EQ(Bounds_Internal_SqrDistance(box, Vector3f(4, 0, 0)), 4.0f);

    const Vector3f b(0, 5, 0);
    const Vector3f slerped = Vector3_Slerp(Vector3f(3, 0, 0), b, 2.0f);
    EXPECT_NEAR(slerped.x, b.x, 1e-5f);
    EXPECT_NEAR(slerped.y, b.y, 1e-5f);
}

TEST(MathBindings, PerlinNoise)
{
    EXPECT_EQ(PerlinNoise::Noise(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(Mathf_PerlinNoise(0.0f, 0.0f), 0.69f / 1.483f, 1e-6f);
    for (float x : {0.3f, 1.7f, 12.25f, 300.9f})
    {
        EXPECT_EQ(PerlinNoise::Noise(-x, 2.5f), PerlinNoise::Noise(x, 2.5f)) << x;
        EXPECT_EQ(PerlinNoise::Noise(x, -2.5f), PerlinNoise::Noise(x, 2.5f)) << x;
        EXPECT_GE(PerlinNoise::Noise(x, 0.4f), -1.0f);
        EXPECT_LE(PerlinNoise::Noise(x, 0.4f), 1.0f);
    }
    // Not a flat zero between the lattice points.
    EXPECT_NE(PerlinNoise::Noise(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(PerlinNoise::Noise(INFINITY, 1.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(PerlinNoise::Noise(3.0e38f, 1.5f)));
}

TEST(RandomBindings, TheGeneratorFromSeedZero)
{
    SavedSeed saved;
    const float k = 1.0f / 32767.0f;
    Random_set_seed(0);
    EXPECT_EQ(Random_get_value(), 38.0f * k);
    EXPECT_EQ(Random_get_seed(), 2531011);

    // Range(0, 1) is 1 - t for the same draw.
    Random_set_seed(0);
    EXPECT_EQ(Random_Range(0.0f, 1.0f), 1.0f - 38.0f * k);

    // Equal ends take no step; reversed ends count down from min.
    Random_set_seed(7);
    EXPECT_EQ(Random_RandomRangeInt(5, 5), 5);
    EXPECT_EQ(Random_get_seed(), 7);
    for (int i = 0; i < 200; i++)
    {
        const int down = Random_RandomRangeInt(10, 0);
        EXPECT_GE(down, 1);
        EXPECT_LE(down, 10);
        // The width of the full int range does not fit an int.
        const int wide = Random_RandomRangeInt(INT_MIN, INT_MAX);
        EXPECT_GE(wide, INT_MIN);
        EXPECT_LT(wide, INT_MIN + 32768);
        const int wideDown = Random_RandomRangeInt(INT_MAX, INT_MIN);
        EXPECT_GT(wideDown, INT_MAX - 32768);
    }
}

TEST(RandomBindings, ShapesStayOnTheirSets)
{
    SavedSeed saved;
    Random_set_seed(12345);
    for (int i = 0; i < 500; i++)
    {
        const Quaternionf q = Random_get_rotation();
        EXPECT_GE(q.w, 0.0f);
        EXPECT_NEAR(Magnitude(q), 1.0f, 1e-5f);
        EXPECT_NEAR(Magnitude(Random_get_onUnitSphere()), 1.0f, 1e-5f);
        EXPECT_LE(Magnitude(Random_get_insideUnitSphere()), 1.0f + 1e-6f);
        Vector2f circle;
        Random_GetRandomUnitCircle(&circle);
        EXPECT_LE(circle.x * circle.x + circle.y * circle.y, 1.0f + 1e-6f);
    }
    // Each shape takes exactly its number of steps.
    const struct
    {
        void (*draw)();
        int steps;
    } shapes[] = {{[] { Random_get_value(); }, 1},
                  {[] { Random_get_onUnitSphere(); }, 2},
                  {[] { Random_get_insideUnitSphere(); }, 3},
                  {[] { Random_get_rotation(); }, 4},
                  {[] { Vector2f v; Random_GetRandomUnitCircle(&v); }, 2}};
    for (const auto& shape : shapes)
    {
        Random_set_seed(99);
        shape.draw();
        const int after = Random_get_seed();
        Random_set_seed(99);
        for (int i = 0; i < shape.steps; i++)
            Random_get_value();
        EXPECT_EQ(Random_get_seed(), after) << shape.steps;
    }
}

TEST(InputBindings, MouseButtonsOutsideTheKeyCodesReadAsUp)
{
    // No input manager and wild button numbers: false, and no overflow forming the code.
    for (int button : {0, -324, INT_MAX, INT_MIN})
    {
        EXPECT_FALSE(Input_GetMouseButton(button));
        EXPECT_FALSE(Input_GetMouseButtonDown(button));
        EXPECT_FALSE(Input_GetMouseButtonUp(button));
    }
}

// A script's fixed step goes through the time manager's check: one that would stop or swamp
// the fixed updates is refused with an error and the step in use stays.
TEST(TimeBindings, ScriptedFixedStepIsChecked)
{
    GameManager* previous = GetManagerByIndex(ManagerTable::kTimeManager);
    TimeManager* time = new TimeManager();
    SetManagerByIndex(ManagerTable::kTimeManager, time);
    LogCapture log;
    Time_set_fixedDeltaTime(0.01f);
    for (float bad : {std::numeric_limits<float>::infinity(), 1e-6f, 0.0f})
    {
        Time_set_fixedDeltaTime(bad);
        EXPECT_EQ(Time_get_fixedDeltaTime(), 0.01f) << bad;
    }
    EXPECT_EQ(log.Count("Fixed time step must be between 0.0001 and 10 seconds"), 3u) << log.Text();
    SetManagerByIndex(ManagerTable::kTimeManager, previous);
    UnpersistAndDeleteObject(time);
}
