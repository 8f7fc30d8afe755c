// An animated cube drawn headless on the batch player's EGL context: the frames show it move.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Camera/CubeMeshSupport.h"
#include "Tests/Camera/GLWorldSupport.h"

namespace
{
const int kWidth = 96;
const int kHeight = 48;
// A constant colour without lighting, so the cube's pixels are pure red from every side and pass
// the test in RedColumn.
const char* const kRedText = "Shader \"Red\" { SubShader { Pass { Color (1,0,0,1) } } }";

// Adds the playback managers to the GL world fixture, so that animations can be updated and their
// result drawn and read back in one test.
class AnimatedCubeGL : public scenetest::GLWorldTest
{
protected:
    AnimatedCubeGL() : GLWorldTest(kWidth, kHeight) {}
    void SetUp() override
    {
        GLWorldTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so this one
        // has to stop by itself before using the world.
        if (IsSkipped() || HasFatalFailure())
            return;
        animtest::PlaybackManagers managers;
        m_Time = managers.time;
        // The world takes over the managers; m_Time is a borrowed pointer into that set.
        for (Object* manager : {(Object*)managers.time, (Object*)managers.notifications, (Object*)managers.manager})
            world->Own(manager);
    }

    void SetTime(double seconds) { animtest::SetFrameTime(*m_Time, seconds); }

    // The mean column of the red pixels of the middle row; -1 without any.
    static float RedColumn(const std::vector<UInt8>& rgba)
    {
        const int y = kHeight / 2;
        int sum = 0, count = 0;
        for (int x = 0; x < kWidth; x++)
        {
            // Four bytes per pixel, row after row: row 24 starts at byte 24 * 96 * 4 = 9216.
            const UInt8* p = &rgba[((size_t)y * kWidth + (size_t)x) * 4];
            // The limits leave room for rounding, yet the bluish background, with red at about 26
            // of 255, stays far outside them.
            if (p[0] > 200 && p[1] < 50 && p[2] < 50)
            {
                sum += x;
                count++;
            }
        }
        return count > 0 ? (float)sum / (float)count : -1.0f;
    }

    TimeManager* m_Time = nullptr;
};

TEST_F(AnimatedCubeGL, AClipBuiltFromCurvesMovesACubeAcrossTheFrames)
{
    Camera* camera = world->Make("camera", {"Transform", "Camera"})->QueryComponent<Camera>();
    camera->SetTargetTexture(target->GetInstanceID());
    camera->SetBackgroundColor(ColorRGBA(0.1f, 0.2f, 0.3f, 1.0f));
    camera->SetClearFlags(Camera::kSolidColor);
    camera->GetGameObject()->QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -6));

    GameObject* cube = world->Make("cube", {"Transform", "MeshFilter", "MeshRenderer", "Animation"});
    Mesh* mesh = scenetest::NewFaceNormalCube();
    world->Own(mesh);
    cube->QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
    MeshRenderer* renderer = cube->QueryComponent<MeshRenderer>();
    renderer->SetMaterialCount(1);
    renderer->SetMaterial(MaterialFromText(kRedText)->GetInstanceID(), 0);

    // As a script builds it: keys added to a curve, the curve set on a new clip.
    AnimationCurve<float> curve;
    // The keys lie evenly around 0, so the cube passes the centre of the picture, column 48, half
    // way through the clip.
    curve.AddKey(0.0f, -2.0f);
    curve.AddKey(1.0f, 2.0f);
    AnimationClip* clip = new AnimationClip();
    world->Own(clip);
    clip->SetName("slide");
    // Only x is animated. The cube keeps its height and so stays on the middle row that RedColumn
    // reads.
    clip->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
    Animation* animation = cube->QueryComponent<Animation>();
    animation->AddClip(*clip);
    // The clock is put at 0 before Play, so clip time and the times in the loop coincide.
    SetTime(0.0);
    animation->Play("slide", 0);

    std::vector<float> columns;
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0})
    {
        SetTime(t);
        // The update writes the sampled position to the Transform, so it has to come before the
        // frame is rendered.
        UpdateAnimationManager();
        columns.push_back(RedColumn(RenderTarget()));
    }
    ASSERT_EQ(columns.size(), 5u);
    EXPECT_LT(columns.front(), kWidth / 2 - 10) << "starts left of the centre";
    EXPECT_NEAR(columns[2], kWidth / 2, 2.0f) << "in the middle half way";
    EXPECT_GT(columns.back(), kWidth / 2 + 10) << "ends right of the centre";
    // Checks each step as well as the ends: the cube must move right by more than 2 columns from
    // frame to frame.
    for (size_t i = 1; i < columns.size(); i++)
        EXPECT_GT(columns[i], columns[i - 1] + 2.0f) << "frame " << i;
}
} // namespace
