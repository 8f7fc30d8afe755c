/*
 * Checks how the curves of an Animation's clips become bindings. The animation keeps one table of
 * targets, each an object, a binding type and the address of the value, and every state keeps a
 * parallel table of curve pointers, where null means that the state does not drive that target.
 * The tests add clips to a small skeleton, let the animation bind, look up a target's index and
 * use it in the states' tables. They also cover what comes out of the same pass: common root,
 * changed channels and the rebind flag.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Camera/Light.h"
#include "Tests/Animation/AnimationTestSupport.h"

namespace
{
using animtest::World;

// The skeleton is Root > Hips, with Leg and Spine below Hips and Arm below Spine. Clip paths start
// below the root, so the arm is "Hips/Spine/Arm" and the root itself is the empty path. The world
// deletes the objects, so a test frees nothing.
class CurveBinding : public testing::Test
{
protected:
    void SetUp() override
    {
        animation = world.MakeAnimated();
        root = animation->GetGameObject()->QueryComponent<Transform>();
        hips = Child("Hips", root);
        spine = Child("Spine", hips);
        arm = Child("Arm", spine);
        leg = Child("Leg", hips);
    }

    Transform* Child(const std::string& name, Transform* parent)
    {
        return world.Make(name, parent)->QueryComponent<Transform>();
    }

    // The index of the binding of that type on the object.
    int IndexOf(const Object* target, int type) const
    {
        // Object and type are both compared because one transform can have separate position,
        // rotation and scale bindings. The tests look targets up this way so that they do not
        // depend on the order of the table.
        const BoundCurves& bound = animation->GetBoundCurves();
        for (size_t i = 0; i < bound.size(); i++)
            if (bound[i].targetObject == target && bound[i].targetType == type)
                return (int)i;
        return -1;
    }

    // Binds without sampling, so a test can look at the tables before a frame has written any
    // value. The states come first because the rebind fills a curve table in each of them.
    void Bind()
    {
        animation->BuildAnimationStates();
        animation->RebindCurves();
    }

    World world;
    Animation* animation = nullptr;
    Transform* root = nullptr;
    Transform* hips = nullptr;
    Transform* spine = nullptr;
    Transform* arm = nullptr;
    Transform* leg = nullptr;
};

TEST_F(CurveBinding, ABoneSharedByTwoClipsIsBoundOnceAMissingPathIsDropped)
{
    AnimationClip* walk = world.MakeClip("walk");
    // Only the x component is given to SetCurve, yet the clip stores a whole position curve, which
    // is why the target is looked up as kBindPosition.
    animtest::AddPositionCurve(*walk, "Hips");
    AnimationCurve<Quaternionf> turn;
    turn.SetKeys({Keyframe<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)), Keyframe<Quaternionf>(1.0f, Quaternionf(0, 1, 0, 0))});
    walk->AddRotationCurve(turn, "Hips/Spine");
    AnimationClip* run = world.MakeClip("run");
    animtest::AddPositionCurve(*run, "Hips", 2.0f);
    animtest::AddPositionCurve(*run, "Hips/Tail"); // no such child
    animation->AddClip(*walk);
    animation->AddClip(*run);
    Bind();

    // Four curves give two bindings: both Hips positions share one, the spine rotation has its own
    // and the Tail curve finds no transform.
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u);
    const int hipsPosition = IndexOf(hips, kBindPosition);
    const int spineRotation = IndexOf(spine, kBindRotation);
    // These must be assertions: a -1 cast to size_t would index far outside the tables below.
    ASSERT_GE(hipsPosition, 0);
    ASSERT_GE(spineRotation, 0);
    // The getters return references to the stored fields, so equal addresses show that a binding
    // points straight into the transform.
    EXPECT_EQ(animation->GetBoundCurves()[(size_t)hipsPosition].GetValueAddress(), &hips->GetLocalPosition());
    EXPECT_EQ(animation->GetBoundCurves()[(size_t)spineRotation].GetValueAddress(), &spine->GetLocalRotation());

    // Each state's table points at its own clip's curve; the run has no spine rotation.
    AnimationState* walkState = animation->GetState("walk");
    AnimationState* runState = animation->GetState("run");
    // The count is that of the animation's bindings, not of the clip's own curves, so one index
    // fits the tables of both states.
    ASSERT_EQ(walkState->GetCurveCount(), 2);
    ASSERT_EQ(runState->GetCurveCount(), 2);
    EXPECT_EQ(walkState->GetCurves()[hipsPosition], &walk->GetPositionCurves()[0].curve);
    EXPECT_EQ(runState->GetCurves()[hipsPosition], &run->GetPositionCurves()[0].curve);
    EXPECT_EQ(walkState->GetCurves()[spineRotation], &walk->GetRotationCurves()[0].curve);
    EXPECT_EQ(runState->GetCurves()[spineRotation], nullptr);
    EXPECT_EQ(animation->GetDirtyFlags() & AnimationState::kRebindDirty, 0u);
}

TEST_F(CurveBinding, TheCommonRootIsTheLowestAncestorOfTheAnimatedBones)
{
    // Siblings: their parent, which is not animated itself.
    AnimationClip* siblings = world.MakeClip("siblings");
    animtest::AddPositionCurve(*siblings, "Hips/Leg");
    animtest::AddPositionCurve(*siblings, "Hips/Spine/Arm");
    AnimationCurve<float> grow = MakeCurve({FKey(0, 1), FKey(1, 2)});
    siblings->SetCurve("Hips/Leg", ClassID_Transform, PPtr<MonoScript>(), "m_LocalScale.y", &grow);
    animation->AddClip(*siblings);
    Bind();
    // The two paths part at Hips: one goes to Leg, the other through Spine to Arm.
    EXPECT_EQ(animation->GetCommonRoot(), hips);
    EXPECT_FALSE(animation->IsRootAnimated());
    EXPECT_EQ(animation->GetChangedChannels(), (UInt32)(kAnimatedPosition | kAnimatedScale));

    // The animation's own transform animated: it is the root, and messages start at it.
    AnimationClip* own = world.MakeClip("own");
    animtest::AddPositionCurve(*own, "");
    animtest::AddPositionCurve(*own, "Hips/Spine");
    animation->AddClip(*own);
    // The rebind alone takes in the clip added since Bind. Both clips now count, and only the root
    // is above or equal to all their bones.
    animation->RebindCurves();
    EXPECT_EQ(animation->GetCommonRoot(), root);
    EXPECT_TRUE(animation->IsRootAnimated());
}

TEST_F(CurveBinding, DestroyingABoundChildMakesTheAnimationRebindWithoutIt)
{
    AnimationClip* clip = world.MakeClip("wave");
    animtest::AddPositionCurve(*clip, "Hips/Spine/Arm");
    animtest::AddPositionCurve(*clip, "Hips/Leg");
    animation->AddClip(*clip);
    animation->Play("wave", 0);
    // No explicit bind is needed here: the first sampling does it.
    animation->UpdateAnimation(0.1);
    ASSERT_EQ(animation->GetBoundCurves().size(), 2u);

    UnpersistAndDeleteObject(arm->GetGameObject());
    // The leg's binding goes as well, at once and not at the next update, since the arm's held an
    // address inside the object just destroyed.
    EXPECT_TRUE(animation->GetBoundCurves().empty());
    EXPECT_EQ(animation->GetCommonRoot(), nullptr);
    EXPECT_NE(animation->GetDirtyFlags() & AnimationState::kRebindDirty, 0u);

    // The next sampling binds again, without the arm.
    animation->UpdateAnimation(0.2);
    ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
    EXPECT_EQ(animation->GetBoundCurves()[0].targetObject, leg);
    // With a single animated bone the common root is that bone itself, not its parent.
    EXPECT_EQ(animation->GetCommonRoot(), leg);
}

// Float and bool fields of other components bind through their class's type tree.
TEST_F(CurveBinding, ComponentFieldsBindByTypeTreePath)
{
    GameObject* lamp = world.Make("Lamp", hips, {"Transform", "Light"});
    Light* light = lamp->QueryComponent<Light>();
    AnimationBinder& binder = AnimationBinder::Get();
    struct Case
    {
        int classID;
        const char* attribute;
        int type; // kUnboundCurve: refused
    };
    const Case cases[] = {
        {ClassID_Light, "m_Intensity", kBindFloat},
        {ClassID_Light, "m_Color.g", kBindFloat},
        {ClassID_Light, "m_Enabled", kBindBool},
        {ClassID_Light, "m_Attenuate", kBindBool},
        {ClassID_Light, "m_Type", kUnboundCurve},      // an int
        {ClassID_Light, "m_Color", kUnboundCurve},     // a whole colour
        {ClassID_Light, "m_Intens", kUnboundCurve},    // names match whole
        {ClassID_Light, "m_Intensity.x", kUnboundCurve},
        {ClassID_Transform, "m_LocalPosition.y", kBindFloat}, // one component, through the tree
        {ClassID_Transform, "m_LocalRotation", kBindRotation},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        Object& target = c.classID == ClassID_Light ? static_cast<Object&>(*light)
                                                    : static_cast<Object&>(*lamp->QueryComponent<Transform>());
        // A fresh binding for each case, so a refused one cannot show the type left by the case
        // before it.
        BoundCurve bound;
        EXPECT_EQ(binder.BindCurve(target, c.classID, c.attribute, bound), c.type != kUnboundCurve);
        EXPECT_EQ(bound.targetType, c.type);
    }
    BoundCurve intensity;
    // Writing 0.25 through the address shows up in the getter without any setter call: the binding
    // refers to the live field.
    ASSERT_TRUE(binder.BindCurve(*light, ClassID_Light, "m_Intensity", intensity));
    *static_cast<float*>(intensity.GetValueAddress()) = 0.25f;
    EXPECT_EQ(light->GetIntensity(), 0.25f);

    // Through an animation: the light is found below the root by path and class; a script
    // class without a script and a missing component bind nothing.
    AnimationClip* clip = world.MakeClip("flicker");
    AnimationCurve<float> curve = MakeCurve({FKey(0, 0), FKey(1, 1)});
    clip->SetCurve("Hips/Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &curve);
    clip->SetCurve("Hips/Lamp", 114, PPtr<MonoScript>(), "speed", &curve);
    // Hips was made with a Transform only, so there is no Light at this path.
    clip->SetCurve("Hips", ClassID_Light, PPtr<MonoScript>(), "m_Intensity", &curve);
    animation->AddClip(*clip);
    Bind();
    ASSERT_EQ(animation->GetBoundCurves().size(), 1u);
    EXPECT_EQ(animation->GetBoundCurves()[0].targetObject, light);
    EXPECT_EQ(animation->GetBoundCurves()[0].GetValueAddress(), intensity.GetValueAddress());
    EXPECT_EQ(animation->GetCommonRoot(), nullptr) << "no transform is animated";
}

// A state whose mixing transforms leave a bone out has no curve for it, but still drives
// float properties; a single-key curve is bound and never sampled.
TEST_F(CurveBinding, MixingTransformsAndSingleKeysLeaveStateEntriesEmpty)
{
    GameObject* lamp = world.Make("Lamp", root, {"Transform", "Light"});
    AnimationClip* clip = world.MakeClip("upper");
    animtest::AddPositionCurve(*clip, "Hips/Spine/Arm");
    animtest::AddPositionCurve(*clip, "Hips/Leg");
    AnimationCurve<float> curve = MakeCurve({FKey(0, 0), FKey(1, 1)});
    clip->SetCurve("Lamp", ClassID_Light, PPtr<MonoScript>(), "m_Range", &curve);
    AnimationCurve<Vector3f> still;
    still.SetKeys({Keyframe<Vector3f>(0.0f, Vector3f(1, 1, 1))});
    clip->AddScaleCurve(still, "Hips");
    animation->AddClip(*clip);
    // Added before the rebind, which reads it while filling the state's table. The true flag takes
    // in everything below Spine, so Arm is mixed while Leg and Hips are not.
    animation->GetState("upper")->AddMixingTransform(spine, true);
    animation->RebindCurves();

    AnimationState* state = animation->GetState("upper");
    // Arm position, leg position, lamp range and hips scale. Mixing is a matter of each state, so
    // the leg stays bound for the animation although this state has no curve for it.
    ASSERT_EQ(animation->GetBoundCurves().size(), 4u);
    EXPECT_NE(state->GetCurves()[IndexOf(arm, kBindPosition)], nullptr);
    EXPECT_EQ(state->GetCurves()[IndexOf(leg, kBindPosition)], nullptr);
    const int range = IndexOf(lamp->QueryComponent<Light>(), kBindFloat);
    ASSERT_GE(range, 0);
    EXPECT_NE(state->GetCurves()[range], nullptr);
    // Two rules leave this entry empty: Hips lies above the mixed Spine subtree, and its scale
    // curve has a single key.
    const int scale = IndexOf(hips, kBindScale);
    ASSERT_GE(scale, 0);
    EXPECT_EQ(state->GetCurves()[scale], nullptr);
}
} // namespace
