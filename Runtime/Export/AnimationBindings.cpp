// Handlers of ZorvaEngine.Animation and ZorvaEngine.AnimationState. Declarations and
// registration are generated from Runtime/Export/InternalCalls.txt.
#include <cstddef>
#include <cstring>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationSampling.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Export/BindingFrame.h"
#include "Runtime/Export/Generated/BindingHandlers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The Animation handlers get their target here and use the result without a null test, so a
// wrapper that can't be resolved must not come back from this call as null.
Animation* AnimationOf(MonoObject* self)
{
    return ResolveWrapperAs<Animation>(self);
}

// Scripts get exactly 1 or 0. In the other direction the handlers compare with 0, so any non-zero
// value from a script counts as true.
ScriptingBool AsScriptingBool(bool value)
{
    return value ? 1 : 0;
}

// Shared by the handlers that return a state. Without a Mono manager there is no class to wrap
// with, and null is passed in its place.
MonoObject* WrapState(AnimationState* state)
{
    MonoManager* manager = GetMonoManagerPtr();
    return AnimationStateToManaged(state, manager != nullptr ? manager->GetCommonClasses().animationState : nullptr);
}

// The state a wrapper holds. A state its Animation let go still answers with its own fields;
// only a wrapper that holds nothing (made by scripts, or already given up) raises.
AnimationState* State(MonoObject* self)
{
    void* pointer = self != nullptr ? reinterpret_cast<ManagedPointerWrapper*>(self)->pointer : nullptr;
    // The raise has to leave the handler, since the line after it uses the pointer as valid.
    if (pointer == nullptr)
        RaiseNullException();
    // The void pointer is read back as RefCounted before the step down to AnimationState. Casting
    // straight to AnimationState would give a wrong address if that base didn't sit at the start
    // of the object.
    return static_cast<AnimationState*>(static_cast<RefCounted*>(pointer));
}
} // namespace

// ---- Animation ----

MonoObject* Animation_get_clip(MonoObject* self)
{
    return InstanceIDToManaged(AnimationOf(self)->GetClipInstanceID());
}
void Animation_set_clip(MonoObject* self, MonoObject* value)
{
    // Only the clip's instance ID is read and passed on, whereas AddClip and RemoveClip resolve
    // the clip object itself.
    AnimationOf(self)->SetClipInstanceID(GetWrapperInstanceIDOrZero(value));
}
ScriptingBool Animation_get_playAutomatically(MonoObject* self)
{
    return AsScriptingBool(AnimationOf(self)->GetPlayAutomatically());
}
void Animation_set_playAutomatically(MonoObject* self, ScriptingBool value)
{
    AnimationOf(self)->SetPlayAutomatically(value != 0);
}
int Animation_get_wrapMode(MonoObject* self)
{
    return AnimationOf(self)->GetWrapMode();
}
void Animation_set_wrapMode(MonoObject* self, int value)
{
    // The script's number goes on as it is; no range is checked at this level.
    AnimationOf(self)->SetWrapMode(value);
}
ScriptingBool Animation_get_isPlaying(MonoObject* self)
{
    return AsScriptingBool(AnimationOf(self)->IsPlaying());
}
ScriptingBool Animation_get_animatePhysics(MonoObject* self)
{
    return AsScriptingBool(AnimationOf(self)->GetAnimatePhysics());
}
void Animation_set_animatePhysics(MonoObject* self, ScriptingBool value)
{
    AnimationOf(self)->SetAnimatePhysics(value != 0);
}

ScriptingBool Animation_Play(MonoObject* self, MonoString* animation, int mode)
{
    // Resolved in a statement of its own, before the name becomes a std::string. If the wrapper is
    // bad, the raise happens while no string is alive whose destructor it might skip. The other
    // handlers that take a name keep the same order.
    Animation* target = AnimationOf(self);
    return AsScriptingBool(target->Play(ManagedStringToString(animation), mode));
}
void Animation_CrossFade(MonoObject* self, MonoString* animation, float fadeLength, int mode)
{
    Animation* target = AnimationOf(self);
    target->CrossFade(ManagedStringToString(animation), fadeLength, mode);
}
void Animation_Blend(MonoObject* self, MonoString* animation, float targetWeight, float fadeLength)
{
    Animation* target = AnimationOf(self);
    target->Blend(ManagedStringToString(animation), targetWeight, fadeLength);
}
MonoObject* Animation_CrossFadeQueued(MonoObject* self, MonoString* animation, float fadeLength, int queue, int mode)
{
    Animation* target = AnimationOf(self);
    // The script gets the state made for the queued play, not the one it named, so it can adjust
    // that single run.
    return WrapState(target->CrossFadeQueued(ManagedStringToString(animation), fadeLength, queue, mode));
}
MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* animation, int queue, int mode)
{
    Animation* target = AnimationOf(self);
    return WrapState(target->PlayQueued(ManagedStringToString(animation), queue, mode));
}
ScriptingBool Animation_PlayDefaultAnimation(MonoObject* self, int mode)
{
    return AsScriptingBool(AnimationOf(self)->PlayDefaultClip(mode));
}
ScriptingBool Animation_IsPlaying(MonoObject* self, MonoString* name)
{
    Animation* target = AnimationOf(self);
    return AsScriptingBool(target->IsPlaying(ManagedStringToString(name)));
}
void Animation_Stop(MonoObject* self)
{
    AnimationOf(self)->Stop();
}
void Animation_Internal_StopByName(MonoObject* self, MonoString* name)
{
    Animation* target = AnimationOf(self);
    // The argument picks the overload: with a name it is that animation's Stop, without one the
    // call in Animation_Stop.
    target->Stop(ManagedStringToString(name));
}
void Animation_Rewind(MonoObject* self)
{
    AnimationOf(self)->Rewind();
}
void Animation_Internal_RewindByName(MonoObject* self, MonoString* name)
{
    Animation* target = AnimationOf(self);
    target->Rewind(ManagedStringToString(name));
}
void Animation_SyncLayer(MonoObject* self, int layer)
{
    AnimationOf(self)->SyncLayer(layer);
}
MonoObject* Animation_GetState(MonoObject* self, MonoString* name)
{
    Animation* target = AnimationOf(self);
    // Nothing is raised here for a name that finds no state; the result goes to WrapState as it
    // is, unlike in GetStateAtIndex.
    return WrapState(target->GetState(ManagedStringToString(name)));
}
MonoObject* Animation_GetStateAtIndex(MonoObject* self, int index)
{
    AnimationState* state = AnimationOf(self)->GetStateAtIndex(index);
    // The range check is left to the Animation: a null state is its sign for a bad index, and
    // scripts see that as an exception instead of a null reference.
    if (state == nullptr)
        RaiseZorvaException("Animation State out of bounds!");
    return WrapState(state);
}
int Animation_GetStateCount(MonoObject* self)
{
    return AnimationOf(self)->GetStateCount();
}
int Animation_GetClipCount(MonoObject* self)
{
    return AnimationOf(self)->GetClipCount();
}
void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int firstFrame, int lastFrame,
                       ScriptingBool addLoopFrame)
{
    // The clip is passed on by reference, so it has to be resolved to a real object first. Both
    // wrappers are resolved before the name is converted.
    AnimationClip* added = ResolveWrapperAs<AnimationClip>(clip);
    Animation* target = AnimationOf(self);
    target->AddClip(*added, ManagedStringToString(newName), firstFrame, lastFrame, addLoopFrame != 0);
}
void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
    AnimationClip* removed = ResolveWrapperAs<AnimationClip>(clip);
    AnimationOf(self)->RemoveClip(*removed);
}
void Animation_RemoveClip2(MonoObject* self, MonoString* clipName)
{
    Animation* target = AnimationOf(self);
    // Removes by name, where Animation_RemoveClip goes by the clip object; the argument type picks
    // the engine overload.
    target->RemoveClip(ManagedStringToString(clipName));
}

// ---- AnimationState ----

ScriptingBool AnimationState_get_enabled(MonoObject* self)
{
    // The AnimationState handlers work on the state directly and never ask for its Animation,
    // which is why a state that was let go can still be read and written.
    return AsScriptingBool(State(self)->GetEnabled());
}
void AnimationState_set_enabled(MonoObject* self, ScriptingBool value)
{
    State(self)->SetEnabled(value != 0);
}
float AnimationState_get_weight(MonoObject* self)
{
    return State(self)->GetWeight();
}
void AnimationState_set_weight(MonoObject* self, float value)
{
    State(self)->SetWeight(value);
}
int AnimationState_get_wrapMode(MonoObject* self)
{
    return State(self)->GetWrapMode();
}
void AnimationState_set_wrapMode(MonoObject* self, int value)
{
    State(self)->SetWrapMode(value);
}
float AnimationState_get_time(MonoObject* self)
{
    return State(self)->GetTime();
}
void AnimationState_set_time(MonoObject* self, float value)
{
    State(self)->SetTime(value);
}
float AnimationState_get_normalizedTime(MonoObject* self)
{
    return State(self)->GetNormalizedTime();
}
void AnimationState_set_normalizedTime(MonoObject* self, float value)
{
    State(self)->SetNormalizedTime(value);
}
float AnimationState_get_speed(MonoObject* self)
{
    return State(self)->GetSpeed();
}
void AnimationState_set_speed(MonoObject* self, float value)
{
    State(self)->SetSpeed(value);
}
float AnimationState_get_normalizedSpeed(MonoObject* self)
{
    return State(self)->GetNormalizedSpeed();
}
void AnimationState_set_normalizedSpeed(MonoObject* self, float value)
{
    State(self)->SetNormalizedSpeed(value);
}
float AnimationState_get_length(MonoObject* self)
{
    return State(self)->GetLength();
}
int AnimationState_get_layer(MonoObject* self)
{
    return State(self)->GetLayer();
}
void AnimationState_set_layer(MonoObject* self, int value)
{
    State(self)->SetLayer(value);
}
MonoObject* AnimationState_get_clip(MonoObject* self)
{
    return ObjectToManaged(State(self)->GetClip());
}
MonoString* AnimationState_get_name(MonoObject* self)
{
    return StringToManaged(State(self)->GetName());
}
void AnimationState_set_name(MonoObject* self, MonoString* value)
{
    // As with the Animation handlers, the wrapper is checked before the new name is converted to a
    // string.
    AnimationState* state = State(self);
    state->SetName(ManagedStringToString(value));
}
int AnimationState_get_blendMode(MonoObject* self)
{
    return State(self)->GetBlendMode();
}
void AnimationState_set_blendMode(MonoObject* self, int value)
{
    State(self)->SetBlendMode(value);
}
void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, ScriptingBool recursive)
{
    // The transform is resolved before the state, so if both wrappers are bad the transform's
    // error is the one the script sees.
    Transform* transform = ResolveWrapperAs<Transform>(mix);
    State(self)->AddMixingTransform(transform, recursive != 0);
}

// ---- AnimationClip ----

namespace
{
const char* const kAnimationsFile = "Runtime/Export/Generated/Animations";

// GetKey, GetKeys and SetKeys treat the two key types as the same bytes. If one of them gains a
// field or moves outSlope, the build stops here instead of scripts reading shifted values.
static_assert(sizeof(ScriptKeyframe) == sizeof(Keyframe<float>), "a managed key is an engine key word for word");
static_assert(offsetof(ScriptKeyframe, outSlope) == offsetof(Keyframe<float>, outSlope), "same field order");

AnimationClip* AnimationClipOf(MonoObject* self)
{
    return ResolveWrapperAs<AnimationClip>(self);
}

// The curve a script's AnimationCurve owns; null for a null reference or a released curve.
AnimationCurve<float>* CurveOrNull(MonoObject* curve)
{
    // The constructor handler stores a plain AnimationCurve pointer, so it is cast back directly,
    // without the RefCounted step that State needs.
    return curve != nullptr ? static_cast<AnimationCurve<float>*>(reinterpret_cast<ManagedPointerWrapper*>(curve)->pointer)
                            : nullptr;
}

// For calls that can't work without a curve. SetCurve on a clip uses CurveOrNull instead, because
// a null curve is an accepted argument there.
AnimationCurve<float>* Curve(MonoObject* self)
{
    AnimationCurve<float>* curve = CurveOrNull(self);
    if (curve == nullptr)
        RaiseNullException();
    return curve;
}

// Looked up again on each call, with no cached class that could outlive its image. Null when the
// manager or the engine's assembly image isn't there.
MonoClass* KeyframeClass()
{
    MonoManager* manager = GetMonoManagerPtr();
    MonoImage* engine = manager != nullptr ? manager->GetAssemblyImage(kEngineAssemblyIndex) : nullptr;
    return engine != nullptr ? mono_class_from_name(engine, "ZorvaEngine", "Keyframe") : nullptr;
}
} // namespace

void AnimationClip__ctor(MonoObject* self)
{
    AnimationClip* clip = new AnimationClip();
    if (self != nullptr)
    {
        ManagedObjectWrapper* fields = reinterpret_cast<ManagedObjectWrapper*>(self);
        // The ID and the cached pointer are set together, so both ways of finding the clip from
        // its wrapper lead to the same object.
        fields->instanceID = clip->GetInstanceID();
        fields->cachedPtr = clip;
    }
}
float AnimationClip_get_frameRate(MonoObject* self)
{
    return AnimationClipOf(self)->GetSampleRate();
}
float AnimationClip_get_length(MonoObject* self)
{
    // The length is the second value of the range alone, not the distance between the two: a range
    // of (1, 3) gives 3.
    return AnimationClipOf(self)->GetRange().second;
}
void AnimationClip_ClearCurves(MonoObject* self)
{
    AnimationClipOf(self)->ClearCurves();
}
void AnimationClip_EnsureQuaternionContinuity(MonoObject* self)
{
    AnimationClipOf(self)->EnsureQuaternionContinuity();
}
void AnimationClip_SetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type,
                            MonoString* propertyName, MonoObject* curve)
{
    // Checked first, since the class ID and the script lookup both come from the type.
    if (type == nullptr)
        RaiseNullException();
    MonoClass* klass = ManagedTypeToClass(type);
    const int classID = GetClassIDForScriptingClass(klass);
    SInt32 scriptID = 0;
    // All script classes share the MonoBehaviour class ID, so the ID alone can't tell which script
    // the curve is for. The instance ID of the script asset settles it; for built-in classes it
    // stays 0.
    if (classID == MonoBehaviour::kClassID)
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoScript* script = manager != nullptr ? manager->FindScriptForClass(klass) : nullptr;
        if (script == nullptr)
        {
            // An unknown script class is logged and not raised: the calling script runs on and the
            // clip is left unchanged.
            ReportLogEntry("The script class couldn't be found", 0, kAnimationsFile, __LINE__, kLogError);
            return;
        }
        scriptID = script->GetInstanceID();
    }
    // A null or released curve goes on to the clip as a null source and doesn't raise. The curve
    // remains the property of its wrapper, so the pointer here is const and never deleted.
    const AnimationCurve<float>* source = CurveOrNull(curve);
    AnimationClip* clip = AnimationClipOf(self);
    clip->SetCurve(ManagedStringToString(relativePath), classID, PPtr<MonoScript>(scriptID, 0),
                   ManagedStringToString(propertyName), source);
}
MonoObject* AnimationClip_GetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type,
                                   MonoString* propertyName)
{
    if (type == nullptr)
        RaiseNullException();
    const int classID = GetClassIDForScriptingClass(ManagedTypeToClass(type));
    // The lookup still runs with the resolved clip and converted names, but its result isn't used.
    AnimationClip* clip = AnimationClipOf(self);
    // The player hands no curve back.
    clip->GetCurve(ManagedStringToString(relativePath), classID, ManagedStringToString(propertyName));
    return nullptr;
}

// ---- AnimationCurve ----

void AnimationCurve__ctor(MonoObject* self)
{
    // The wrapper owns this curve, and AnimationCurve_Cleanup is what frees it.
    if (self != nullptr)
        reinterpret_cast<ManagedPointerWrapper*>(self)->pointer = new AnimationCurve<float>();
}
void AnimationCurve_Cleanup(MonoObject* self)
{
    if (self == nullptr)
        return;
    ManagedPointerWrapper* wrapper = reinterpret_cast<ManagedPointerWrapper*>(self);
    // Deleting null does nothing, so a curve already released can pass through here again.
    delete static_cast<AnimationCurve<float>*>(wrapper->pointer);
    // Cleared so that a later call through Curve raises a null exception instead of using freed
    // memory, and a second cleanup doesn't delete twice.
    wrapper->pointer = nullptr;
}
float AnimationCurve_Evaluate(MonoObject* self, float time)
{
    return Curve(self)->Evaluate(time);
}
int AnimationCurve_AddKey(MonoObject* self, float time, float value)
{
    return Curve(self)->AddKey(time, value);
}
int AnimationCurve_get_length(MonoObject* self)
{
    return Curve(self)->GetKeyCount();
}
ScriptKeyframe AnimationCurve_GetKey(MonoObject* self, int index)
{
    AnimationCurve<float>* curve = Curve(self);
    // With 3 keys the valid indices are 0 to 2, and with an empty curve every index raises. The
    // raise has to leave the handler, because the copy below reads the key without another check.
    if (index < 0 || index >= curve->GetKeyCount())
        RaiseIndexOutOfRangeException("");
    ScriptKeyframe key;
    // Copying the bytes avoids reading one struct type through a pointer to the other. The script
    // gets its own key, so changing it doesn't change the curve.
    std::memcpy(&key, &curve->GetKey(index), sizeof(key));
    return key;
}
MonoArray* AnimationCurve_GetKeys(MonoObject* self)
{
    AnimationCurve<float>* curve = Curve(self);
    // The engine's keys serve directly as the source buffer, which holds only while the layout
    // asserts above do.
    return CreateManagedArrayFromBuffer(curve->GetKeys().data(), curve->GetKeyCount(), KeyframeClass());
}
void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys)
{
    AnimationCurve<float>* curve = Curve(self);
    const int count = GetManagedArrayLengthOrZero(keys);
    // The address of the first element is taken only when there is one. With a count of 0 the
    // curve gets a null pointer and 0, so SetKeys must not read through the pointer then.
    const Keyframe<float>* first =
        count > 0 ? reinterpret_cast<const Keyframe<float>*>(mono_array_addr_with_size(keys, sizeof(ScriptKeyframe), 0))
                  : nullptr;
    curve->SetKeys(first, count);
}

// ---- GameObject calls that reach animation ----

void GameObject_SampleAnimation(MonoObject* self, MonoObject* animation, float time)
{
    AnimationClip* clip = ResolveWrapperAs<AnimationClip>(animation);
    GameObject* gameObject = ResolveWrapperAs<GameObject>(self);
    // The wrap mode is fixed to "once" for this call, whatever mode the clip itself carries.
    SampleAnimation(*gameObject, *clip, time, kWrapModeOnce);
}

// One name serves twice: it is sent as a message with the value, and then played as an animation.
// Sending "Jump" first calls Jump on the receivers and then plays the animation called "Jump".
void GameObject_SendAction(MonoObject* self, MonoString* name, MonoObject* value)
{
    {
        // The block ends the life of the pointer and the string before the second resolve. The old
        // pointer can't be used by mistake after the message, and a raise there finds no string
        // left to clean up.
        GameObject* gameObject = ResolveWrapperAs<GameObject>(self);
        const std::string action = ManagedStringToString(name);
        SendScriptMessage(*gameObject, action, value);
    }
    // The receivers may have destroyed the game object: resolved again.
    GameObject* gameObject = ResolveWrapperAs<GameObject>(self);
    // An Animation component is optional, and without one the call ends after the message. The
    // name is converted again because the first string is gone with the block.
    if (Animation* animation = gameObject->QueryComponent<Animation>())
        animation->Play(ManagedStringToString(name), Animation::kStopAll);
}
