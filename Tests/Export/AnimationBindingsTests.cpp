// Animation as game scripts use it (the probes of AnimationScripts.dll), and curves bound to
// the fields of a script instance that the collector moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/SeamInstall.h"
#include "Tests/Common/LogCapture.h"
#include "Tests/Mono/MonoTestSupport.h"
#include "Tests/Mono/ScriptProbeSupport.h"
#include "Tests/Mono/ScriptWorldSupport.h"

namespace
{
const char* const kAnimationIdentifier = "Assembly - Animation";

// The collector scans native stacks conservatively and keeps in place any young object whose
// address it finds there: the test holds the instance's address only in a disguised form.
const uintptr_t kDisguise = 0x5a5a5a5a5a5a5a5aull;
__attribute__((noinline)) uintptr_t DisguisedInstance(const MonoBehaviour* behaviour)
{
    return reinterpret_cast<uintptr_t>(behaviour->GetInstance()) ^ kDisguise;
}
__attribute__((noinline)) int InstanceGeneration(const MonoBehaviour* behaviour)
{
    return mono_gc_get_generation(behaviour->GetInstance());
}

class AnimationBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MONO_MAIN_RUN_ONLY();
        monotest::InitializeScriptMessages();
        static const bool initialized = [] {
            Animation::InitializeClass();
            return true;
        }();
        (void)initialized;
        ASSERT_TRUE(monotest::LoadScriptManager(m_Manager, "Managed/AnimationScripts.dll", kAnimationIdentifier));
        monotest::InstallFrameManagers();
        m_Notifications = new NotificationManager();
        SetManagerByIndex(ManagerTable::kNotificationManager, m_Notifications);
        InstallSeam<NotificationServices>().deliverNotification = &DeliverToNotificationManager;
        m_Animations = new AnimationManager();
        SetManagerByIndex(ManagerTable::kAnimationManager, m_Animations);
        m_Clip = new AnimationClip();
        m_Clip->SetName("dance");
        AnimationCurve<float> curve;
        curve.SetKeys({Keyframe<float>(0.0f, 0.0f), Keyframe<float>(1.5f, 1.0f)});
        m_Clip->SetCurve("", ClassID_Transform, PPtr<MonoScript>(), "m_LocalPosition.x", &curve);
        Own(m_Clip);
    }

    void TearDown() override
    {
        if (m_Manager == nullptr)
            return;
        // Game objects first: they take their components with them.
        for (int pass = 0; pass < 2; pass++)
            for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
                if (Object* object = InstanceIDToObject(*it))
                    if (pass == 1 || object->GetClassID() == GameObject::kClassID)
                        UnpersistAndDeleteObject(object);
        for (int slot : {ManagerTable::kAnimationManager, ManagerTable::kNotificationManager})
        {
            GameManager* manager = GetManagerByIndex(slot);
            SetManagerByIndex(slot, nullptr);
            UnpersistAndDeleteObject(manager);
        }
        monotest::RemoveWorldManagers();
    }

    void Own(Object* object) { m_Made.push_back(object->GetInstanceID()); }

    // Runs a probe with the argument (the clip when none is given; no argument for a probe
    // without parameters); its text, or what escaped it.
    std::string Probe(const char* name, Object* argument = nullptr, int count = 1)
    {
        void* arguments[] = {ObjectToManaged(argument != nullptr ? argument : m_Clip)};
        return monotest::RunProbe(m_Manager->GetAssemblyImage(2), "AnimationProbe", name, arguments, count);
    }

    MonoScript* Script(const std::string& className)
    {
        MonoScript* script = static_cast<MonoScript*>(Object::CreateInstanceOfClass(MonoScript::kClassID));
        script->SetName(className);
        script->Init(std::string(), className, kAnimationIdentifier, false);
        script->OnAfterLoad(0);
        Own(script);
        m_Manager->GetScripts().insert(MonoScriptRef{script->GetInstanceID()});
        return script;
    }

    MonoManager* m_Manager = nullptr;
    NotificationManager* m_Notifications = nullptr;
    AnimationManager* m_Animations = nullptr;
    AnimationClip* m_Clip = nullptr;
    std::vector<SInt32> m_Made;
};

TEST_F(AnimationBindings, StatesByNameAndIndex)
{
    // Two states of the 1.5 s clip; the index past the last raises.
    EXPECT_EQ(Probe("StatesByNameAndIndex"),
              "dance,spin, | 2 True 2 4 0.750 1.500 True | ZorvaException: Animation State out of bounds!");
}

TEST_F(AnimationBindings, PlayAndQueuedPlays)
{
    LogCapture log;
    EXPECT_EQ(Probe("PlayAndQueue"), "True spin - Queued Clone False True | True True False False");
    EXPECT_TRUE(log.Contains("The animation state fly could not be played because it couldn't be found!"))
        << log.Text();
}

// A script keeps a state after its animation is destroyed: the state answers from its own
// fields, the missing clip and the destroyed animation raise NullReferenceException, and
// nothing touches freed memory (the address sanitizer watches this run).
TEST_F(AnimationBindings, AStateKeptByAScriptOutlivesItsAnimation)
{
    EXPECT_EQ(Probe("StateOutlivesItsAnimation"),
              "dance 1.500 | True True 0.250 2.000 | NullReferenceException: Object reference not set to an "
              "instance of an object | NullReferenceException:  | NullReferenceException: ");
    // The wrappers' finalisers give the states up, on the collector's finaliser thread.
    mono_gc_collect(mono_gc_max_generation());
}

TEST_F(AnimationBindings, CurvesMadeByScripts)
{
    // Keys at 0 and 2, one added at 1 and refused at the same time (0); the inner key's slopes
    // are the mean of its secants; keys out of range raise.
    EXPECT_EQ(Probe("CurvesFromScripts", nullptr, 0),
              "3 1 0 1.000 2.000 3 2.000 4.000 | IndexOutOfRangeException:  | IndexOutOfRangeException: ");
}

// A clip made in a script moves an object along x as the animation manager updates it.
TEST_F(AnimationBindings, AClipMadeByAScriptMovesItsObject)
{
    LogCapture log;
    GameObject* mover = GameObjectUtility::CreateGameObjectWithComponents("Mover", {"Transform"});
    Own(mover);
    EXPECT_EQ(Probe("ClipFromScript", mover), "2.000 60.000 True 1 | NullReferenceException: ");
    Animation* animation = mover->QueryComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    Own(animation->GetState("slide")->GetClip());
    TimeManager* time = static_cast<TimeManager*>(GetManagerByIndex(ManagerTable::kTimeManager));
    float previous = -1.0f;
    for (double t : {0.25, 0.5, 1.0, 1.5})
    {
        TimeManager::TimeHolder holder{t, t, 0.02f, 0.02f, 50.0f};
        time->SetReplayedFrameTime(holder, t);
        UpdateAnimationManager();
        const float x = mover->QueryComponent<Transform>()->GetLocalPosition().x;
        EXPECT_NEAR(x, (float)t, 1e-4);
        EXPECT_GT(x, previous);
        previous = x;
    }
}

TEST_F(AnimationBindings, SampleAnimationAndSendAction)
{
    EXPECT_EQ(Probe("SampleAndSendAction", nullptr, 0), "0.500 2.000 | True | NullReferenceException: ");
}

// The script told of its animated field destroys the animation the manager updates next:
// the walk steps past it, and nothing touches the destroyed animation.
TEST_F(AnimationBindings, ScriptCodeRunFromAnUpdateMayDestroyOtherAnimations)
{
    GameObject* victim = GameObjectUtility::CreateGameObjectWithComponents("Victim", {"Transform", "Animation"});
    const SInt32 victimID = victim->GetInstanceID();
    Animation* doomed = victim->QueryComponent<Animation>();
    doomed->AddClip(*m_Clip);
    doomed->Play("dance", 0); // registered first: updated after the saboteur's animation

    GameObject* host = GameObjectUtility::CreateGameObjectWithComponents("Host", {"Transform", "Animation"});
    Own(host);
    MonoScript* script = Script("Saboteur");
    MonoBehaviour* saboteur = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    saboteur->SetScript(script->GetInstanceID());
    host->AddComponentInternal(saboteur);
    AnimationClip* clip = new AnimationClip();
    Own(clip);
    clip->SetName("sabotage");
    AnimationCurve<float> curve;
    curve.SetKeys({Keyframe<float>(0.0f, 0.0f), Keyframe<float>(1.0f, 1.0f)});
    clip->SetCurve("", 114, PPtr<MonoScript>(script), "amount", &curve);
    Animation* animation = host->QueryComponent<Animation>();
    animation->AddClip(*clip);
    animation->Play("sabotage", 0);

    MonoClass* klass = mono_class_from_name(m_Manager->GetAssemblyImage(2), "", "Saboteur");
    void* arguments[] = {ObjectToManaged(victim)};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(mono_class_get_method_from_name(klass, "Target", 1), nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);

    UpdateAnimationManager();
    EXPECT_EQ(InstanceIDToObject(victimID), nullptr);
    UpdateAnimationManager();
}

// A script's float fields are written through a handle of its instance and the field's
// offset: the collector moves the instance, and the binding follows it.
TEST_F(AnimationBindings, ScriptFieldsFollowTheirInstanceWhenItMoves)
{
    GameObject* root = GameObjectUtility::CreateGameObjectWithComponents("Root", {"Transform", "Animation"});
    Own(root);
    GameObject* body = GameObjectUtility::CreateGameObjectWithComponents("Body", {"Transform"});
    Own(body);
    body->QueryComponent<Transform>()->SetParent(root->QueryComponent<Transform>());
    MonoScript* script = Script("Wobble");
    MonoBehaviour* wobble = static_cast<MonoBehaviour*>(Object::CreateInstanceOfClass(MonoBehaviour::kClassID));
    wobble->SetScript(script->GetInstanceID());
    ASSERT_NE(DisguisedInstance(wobble), kDisguise);
    body->AddComponentInternal(wobble);

    AnimationClip* clip = new AnimationClip();
    Own(clip);
    AnimationCurve<float> curve;
    curve.SetKeys({Keyframe<float>(0.0f, 0.0f), Keyframe<float>(1.0f, 1.0f)});
    const PPtr<MonoScript> wobbleScript(script);
    for (const char* field : {"amount", "other", "count", "label", "inner.depth", "missing"})
        clip->SetCurve("Body", 114, wobbleScript, field, &curve);
    clip->SetCurve("Body", 114, PPtr<MonoScript>(), "amount", &curve); // no script: nothing to find
    clip->SetName("wobble");
    Animation* animation = root->QueryComponent<Animation>();
    animation->AddClip(*clip);
    animation->BuildAnimationStates();
    animation->RebindCurves();

    // Only the two top-level floats bind, as script fields (no native address).
    const BoundCurves& bound = animation->GetBoundCurves();
    ASSERT_EQ(bound.size(), 2u);
    for (const BoundCurve& entry : bound)
    {
        EXPECT_EQ(entry.targetType, kBindFloat);
        EXPECT_EQ(entry.targetValue, nullptr);
        EXPECT_NE(entry.scriptField.instanceHandle, 0u);
        EXPECT_EQ(entry.targetObject, wobble);
    }

    const int generation = InstanceGeneration(wobble);
    const uintptr_t before = DisguisedInstance(wobble);
    mono_gc_collect(0); // the young instance is copied out of the nursery
    const uintptr_t after = DisguisedInstance(wobble);
    EXPECT_NE(before, after) << "the instance should have moved; generation " << generation;
    float value = 1.5f;
    for (const BoundCurve& entry : bound)
    {
        char* address = static_cast<char*>(entry.GetValueAddress());
        ASSERT_NE(address, nullptr);
        EXPECT_GE(reinterpret_cast<uintptr_t>(address), after ^ kDisguise);
        *reinterpret_cast<float*>(address) = value;
        value += 1.0f;
    }
    MonoObject* exception = nullptr;
    MonoObject* described = mono_runtime_invoke(wobble->FindMethod("Describe"), wobble->GetInstance(), nullptr, &exception);
    ASSERT_EQ(exception, nullptr);
    EXPECT_EQ(ManagedStringToString(reinterpret_cast<MonoString*>(described)), "1.500 2.500 0.000");

    // The behaviour goes: the animation lets its bindings go with it.
    ASSERT_TRUE(GameObjectUtility::RemoveComponentWithCheck(*wobble, nullptr));
    UnpersistAndDeleteObject(wobble);
    EXPECT_TRUE(animation->GetBoundCurves().empty());
}
} // namespace
