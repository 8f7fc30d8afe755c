#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationSampling.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Misc/PlayerLoopServices.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Animation/AnimationTestSupport.h"
#include "Tests/Common/MathMatchers.h"

namespace
{
using animtest::World;

// x of the animation's own transform: constant, or equal to the time (slope 1).
AnimationClip* ConstantClip(World& world, const std::string& name, float x)
{
    AnimationClip* clip = world.MakeClip(name);
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, x), FKey(1.0f, x)});
    clip->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
    return clip;
}

AnimationClip* RampClip(World& world, const std::string& name, const std::string& path = "")
{
    AnimationClip* clip = world.MakeClip(name);
    AnimationCurve<float> curve = MakeCurve({FKey(0.0f, 0.0f, 1.0f, 1.0f), FKey(1.0f, 1.0f, 1.0f, 1.0f)});
    clip->SetCurve(path, ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
    return clip;
}

class Sampling : public testing::Test
{
protected:
    void SetUp() override
    {
        animation = world.MakeAnimated();
        root = animation->GetGameObject()->QueryComponent<Transform>();
    }
    void Step(double time)
    {
        world.SetTime(time);
        animation->UpdateAnimation(time);
    }
    AnimationState* Start(const char* name, float weight = 1.0f, int layer = 0)
    {
        AnimationState* state = animation->GetState(name);
        state->SetLayer(layer);
        state->SetEnabled(true);
        state->SetWeight(weight);
        return state;
    }
    float X() const { return root->GetLocalPosition().x; }

    World world;
    Animation* animation = nullptr;
    Transform* root = nullptr;
};

// The weights of the states that blend one property: layers take weight first, each
// participating state outside the first state's layer forms a group of its own, the rest is
// normalised.
TEST(SamplingWeights, LayersTakeWeightFirstAndTheRestIsNormalised)
{
    struct Setup
    {
        const char* name;
        int layer;
        float weight;
        float x;
    };
    struct Case
    {
        const char* what;
        std::vector<Setup> states;
        float expected;
    };
    const Case cases[] = {
        {"alone at half weight plays in full", {{"a", 0, 0.5f, 4.0f}}, 4.0f},
        {"one layer shares", {{"a", 0, 1.0f, 2.0f}, {"b", 0, 1.0f, 4.0f}}, 3.0f},
        {"a full top layer leaves nothing below",
         {{"a", 1, 0.5f, 1.0f}, {"b", 1, 0.5f, 3.0f}, {"c", 0, 1.0f, 100.0f}},
         2.0f},
        // c sorts before b (greater name): it takes the 0.7 left, b gets nothing.
        {"the first lower state takes what is left",
         {{"a", 1, 0.3f, 1.0f}, {"b", 0, 1.0f, 10.0f}, {"c", 0, 1.0f, 100.0f}},
         0.3f + 70.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        Animation* animation = world.MakeAnimated();
        for (const Setup& s : c.states)
            animation->AddClip(*ConstantClip(world, s.name, s.x));
        for (const Setup& s : c.states)
        {
            AnimationState* state = animation->GetState(s.name);
            state->SetLayer(s.layer);
            state->SetEnabled(true);
            state->SetWeight(s.weight);
        }
        animation->UpdateAnimation(0.1);
        EXPECT_NEAR(animation->GetGameObject()->QueryComponent<Transform>()->GetLocalPosition().x, c.expected, 1e-4);
    }
}

TEST_F(Sampling, WrapModesMapTheTimeTheCurvesAreSampledAt)
{
    animation->AddClip(*RampClip(world, "ramp"));
    AnimationState* state = Start("ramp");
    struct Case
    {
        int mode;
        float time;
        float speed;
        float x;
    };
    const Case cases[] = {
        {kWrapModeLoop, 2.5f, 1.0f, 0.5f},   {kWrapModePingPong, 1.5f, 1.0f, 0.5f},
        {kWrapModePingPong, 2.5f, 1.0f, 0.5f}, {kWrapModeClampForever, 7.0f, 1.0f, 1.0f},
        {kWrapModeLoop, -0.5f, -1.0f, 0.5f}, {kWrapModeLoop, -0.25f, -1.0f, 0.75f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " time " << c.time);
        state->SetWrapMode(c.mode);
        state->SetSpeed(c.speed);
        state->SetTime(c.time);
        Step(0.0); // no time passes
        EXPECT_NEAR(X(), c.x, 1e-5);
    }
}

// A Once clip that ends writes the pose at its stop time in the frame it stops, then leaves
// the transform alone.
TEST_F(Sampling, AnEndingClipLeavesItsLastPose)
{
    animation->SetWrapMode(kWrapModeOnce);
    animation->AddClip(*RampClip(world, "ramp"));
    animation->Play("ramp", 0);
    Step(0.5);
    EXPECT_NEAR(X(), 0.5f, 1e-5);
    Step(1.2);
    EXPECT_FALSE(animation->IsPlaying());
    EXPECT_NEAR(X(), 1.0f, 1e-5);
    EXPECT_EQ(animation->GetState("ramp")->GetWeight(), 0.0f);
    root->SetLocalPosition(Vector3f(7.0f, 0.0f, 0.0f));
    Step(1.5);
    EXPECT_EQ(X(), 7.0f);
}

// Bool properties take the blended value's side of a small band around 0; the native field
// is written directly.
TEST_F(Sampling, BoolPropertiesAreTrueOutsideASmallBand)
{
    Light* light = world.Make("Lamp", root, {"Transform", "Light"})->QueryComponent<Light>();
    for (float value : {0.0005f, -0.002f, 0.3f, 0.0f})
    {
        SCOPED_TRACE(value);
        AnimationClip* clip = world.MakeClip("blink");
        AnimationCurve<float> curve = MakeCurve({FKey(0.0f, value), FKey(1.0f, value)});
        clip->SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Attenuate", &curve);
        animation->AddClip(*clip);
        animation->Play("blink", 0);
        Step(0.1);
        EXPECT_EQ(light->GetAttenuate(), value > 0.001f || value < -0.001f);
    }
}

// Additive states add their curve's change since its first key on top of what the blend
// wrote, or of what a property held when nothing blends it.
TEST_F(Sampling, AdditiveStatesAddOnTopOfTheBlend)
{
    Light* light = world.Make("Lamp", root, {"Transform", "Light"})->QueryComponent<Light>();
    light->SetRange(10.0f);
    animation->AddClip(*ConstantClip(world, "stand", 5.0f));
    AnimationClip* glow = world.MakeClip("glow");
    AnimationCurve<float> range = MakeCurve({FKey(0.0f, 1.0f, 2.0f, 2.0f), FKey(1.0f, 3.0f, 2.0f, 2.0f)});
    glow->SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Range", &range);
    AnimationCurve<float> lean = MakeCurve({FKey(0.0f, 0.0f, 4.0f, 4.0f), FKey(1.0f, 4.0f, 4.0f, 4.0f)});
    glow->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &lean);
    animation->AddClip(*glow);
    animation->AddClip(*glow, "flare", INT_MIN, INT_MAX, false);
    world.Own(animation->GetState("flare")->GetClip());

    Start("stand");
    for (const char* name : {"glow", "flare"})
    {
        AnimationState* state = Start(name, 2.0f); // an additive weight is clamped to 1
        state->SetBlendMode(kBlendModeAdditive);
        state->SetTime(0.5f);
    }
    Step(0.0);
    EXPECT_NEAR(X(), 5.0f + 2.0f + 2.0f, 1e-4) << "on top of the blended 5";
    EXPECT_NEAR(light->GetRange(), 10.0f + 1.0f + 1.0f, 1e-4);
    // Nothing blends the range: every sampled frame adds again.
    Step(0.0);
    EXPECT_NEAR(light->GetRange(), 14.0f, 1e-4);
    EXPECT_NEAR(X(), 9.0f, 1e-4);

    // A stopped additive state keeps its weight but adds nothing from the next sampling.
    animation->Stop("flare");
    EXPECT_EQ(animation->GetState("flare")->GetWeight(), 2.0f);
    Step(0.0);
    EXPECT_NEAR(light->GetRange(), 15.0f, 1e-4);
    EXPECT_NEAR(X(), 7.0f, 1e-4);
}

// With more than 31 states the weights are worked out per curve; the results are those of
// the masked path.
TEST(SamplingManyStates, PerCurveBlendingGivesTheMaskedResults)
{
    float results[2];
    for (int round = 0; round < 2; round++)
    {
        World world;
        Animation* animation = world.MakeAnimated();
        const int idle = round == 0 ? 2 : 40;
        for (int i = 0; i < idle; i++)
            animation->AddClip(*ConstantClip(world, "idle" + std::to_string(i), 1000.0f));
        animation->AddClip(*ConstantClip(world, "top", 1.0f));
        animation->AddClip(*ConstantClip(world, "low", 10.0f));
        AnimationState* top = animation->GetState("top");
        top->SetLayer(1);
        top->SetEnabled(true);
        top->SetWeight(0.25f);
        AnimationState* low = animation->GetState("low");
        low->SetEnabled(true);
        low->SetWeight(1.0f);
        animation->UpdateAnimation(0.1);
        results[round] = animation->GetGameObject()->QueryComponent<Transform>()->GetLocalPosition().x;
    }
    EXPECT_NEAR(results[0], 0.25f + 7.5f, 1e-4);
    EXPECT_FLOAT_EQ(results[1], results[0]);
}

TEST_F(Sampling, RotationsBlendOnTheShortWayAndScalesUpdateTheirFlags)
{
    AnimationClip* turn = world.MakeClip("turn");
    AnimationCurve<Quaternionf> quarter;
    const Quaternionf q(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    quarter.SetKeys({Keyframe<Quaternionf>(0.0f, q), Keyframe<Quaternionf>(1.0f, q)});
    turn->AddRotationCurve(quarter, "");
    AnimationCurve<Vector3f> grow;
    grow.SetKeys({Keyframe<Vector3f>(0.0f, Vector3f(2, 2, 2)), Keyframe<Vector3f>(1.0f, Vector3f(2, 2, 2))});
    turn->AddScaleCurve(grow, "");
    animation->AddClip(*turn);
    // The same rotation with the opposite sign: blended with it, not cancelled.
    AnimationClip* flipped = world.MakeClip("flipped");
    AnimationCurve<Quaternionf> negated;
    negated.SetKeys({Keyframe<Quaternionf>(0.0f, -q), Keyframe<Quaternionf>(1.0f, -q)});
    flipped->AddRotationCurve(negated, "");
    animation->AddClip(*flipped);
    Start("turn");
    Start("flipped");
    Step(0.1);
    const Quaternionf r = root->GetLocalRotation();
    EXPECT_NEAR(std::fabs(Dot(r, q)), 1.0f, 1e-5);
    EXPECT_EQ(root->GetLocalScale(), Vector3f(2, 2, 2));
    EXPECT_EQ(root->GetScaleFlags(), (int)Transform::kUniformScaleTransform);
}

// Animations that move physics objects advance in the fixed steps only, the others once per
// frame, as the player's frame step calls the manager.
TEST_F(Sampling, PhysicsAnimationsMoveOnlyInFixedSteps)
{
    Animation* physics = world.MakeAnimated("Body");
    physics->SetAnimatePhysics(true);
    for (Animation* a : {animation, physics})
    {
        a->AddClip(*RampClip(world, "ramp"));
        a->SetWrapMode(kWrapModeLoop);
        a->Play("ramp", 0);
    }
    Transform* body = physics->GetGameObject()->QueryComponent<Transform>();
    TimeManager* time = world.time;
    time->SetCaptureFramerate(100); // frames of 0.01 s; fixed steps of 0.02 s
    time->ResetClocks();
    int framesWithoutStep = 0, framesWithStep = 0;
    for (int frame = 0; frame < 12; frame++)
    {
        const float bodyBefore = body->GetLocalPosition().x;
        const float rootBefore = X();
        time->Update();
        int steps = 0;
        while (time->AdvanceFixedStep())
        {
            steps++;
            UpdateAnimationManager();
        }
        UpdateAnimationManager();
        if (frame == 0)
            continue;
        EXPECT_NE(X(), rootBefore) << "frame " << frame;
        if (steps == 0)
        {
            framesWithoutStep++;
            EXPECT_EQ(body->GetLocalPosition().x, bodyBefore) << "frame " << frame;
        }
        else
        {
            framesWithStep++;
            EXPECT_NE(body->GetLocalPosition().x, bodyBefore) << "frame " << frame;
        }
        EXPECT_NEAR(body->GetLocalPosition().x, (float)time->GetFixedCurTime(), 1e-4);
        EXPECT_NEAR(X(), (float)time->GetCurTime(), 1e-4);
    }
    EXPECT_GT(framesWithoutStep, 0);
    EXPECT_GT(framesWithStep, 0);
}

// A culled animation is not updated; back in view it catches up with the time it missed.
TEST_F(Sampling, InvisibleAnimationsWaitAndCatchUp)
{
    animation->AddClip(*RampClip(world, "ramp"));
    animation->SetWrapMode(kWrapModeLoop);
    animation->Play("ramp", 0);
    world.SetTime(0.1);
    UpdateAnimationManager();
    EXPECT_NEAR(X(), 0.1f, 1e-5);
    animation->SetVisible(false);
    EXPECT_FALSE(animation->GetManagerNode().IsInList());
    world.SetTime(0.5);
    UpdateAnimationManager();
    EXPECT_NEAR(X(), 0.1f, 1e-5);
    animation->SetVisible(true);
    EXPECT_NEAR(X(), 0.5f, 1e-5) << "updated at once, by the whole interval";
}

// The skinned renderer of a character tells its animation when it goes out of view and back.
TEST_F(Sampling, ASkinnedRendererCullsTheAnimationThatDrivesIt)
{
    const SkinnedMeshAnimationServices saved = GetSkinnedMeshAnimationServices();
    InstallSeam<SkinnedMeshAnimationServices>() = GetAnimationSkinnedMeshServices();
    animation->AddClip(*RampClip(world, "ramp"));
    animation->Play("ramp", 0);
    SkinnedMeshRenderer* skin =
        world.Make("Skin", root, {"Transform", "SkinnedMeshRenderer"})->QueryComponent<SkinnedMeshRenderer>();
    skin->SetAnimation(animation->GetInstanceID());
    skin->BecameInvisible();
    EXPECT_FALSE(animation->IsVisible());
    EXPECT_FALSE(animation->GetManagerNode().IsInList());
    world.SetTime(0.25);
    skin->BecameVisible();
    EXPECT_TRUE(animation->GetManagerNode().IsInList());
    EXPECT_NEAR(X(), 0.25f, 1e-5);
    InstallSeam<SkinnedMeshAnimationServices>() = saved;
}

// One clip's pose at one time, written onto a hierarchy without states.
TEST_F(Sampling, SampleAnimationWritesOneClipsPose)
{
    Transform* arm = world.Make("Arm", root)->QueryComponent<Transform>();
    Light* light = world.Make("Lamp", root, {"Transform", "Light"})->QueryComponent<Light>();
    AnimationClip* clip = RampClip(world, "pose", "Arm");
    AnimationCurve<Quaternionf> rotation;
    rotation.SetKeys({Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 2)), Keyframe<Quaternionf>(1.0f, Quaternionf(0, 0, 0, 2))});
    clip->AddRotationCurve(rotation, "Arm");
    AnimationCurve<float> intensity = MakeCurve({FKey(0.0f, 0.0f, 1.0f, 1.0f), FKey(2.0f, 2.0f, 1.0f, 1.0f)});
    clip->SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &intensity);
    clip->SetCurve("Nowhere", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &intensity);

    SampleAnimation(*root->GetGameObject(), *clip, 5.0, kWrapModeOnce); // clamped to the end, 2
    EXPECT_NEAR(arm->GetLocalPosition().x, 1.0f, 1e-5);
    EXPECT_EQ(arm->GetLocalRotation(), Quaternionf::identity) << "normalised";
    EXPECT_NEAR(light->GetIntensity(), 2.0f, 1e-5);
    SampleAnimation(*root->GetGameObject(), *clip, 2.5, kWrapModeLoop);
    EXPECT_NEAR(light->GetIntensity(), 0.5f, 1e-5);
    EXPECT_TRUE(animation->GetBoundCurves().empty()) << "no bindings kept";
}
} // namespace
