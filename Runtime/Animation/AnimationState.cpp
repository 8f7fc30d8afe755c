/*
 * Keeps the playback of one clip: its time, its weight and fades, its flags and its table of
 * curves. Update advances the time, starts the automatic fade near the stop time, wraps the time
 * for sampling and moves the weight. When a fade ends in a stop it returns true, and
 * BeginFinalSample and EndFinalSample then let the caller sample the last pose once more. Each
 * state with a clip is linked into that clip's list, through which OnClipChanged refreshes or
 * detaches it.
 */
#include "Runtime/Animation/AnimationState.h"

#include <cmath>
#include <limits>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"

float WrapAnimationTime(double time, float start, float end, int wrapMode)
{
    // Both ends count as inside, so a looping clip at exactly its end time shows the last key
    // rather than the first.
    if (time >= start && time <= end)
        return (float)time;
    switch (wrapMode)
    {
    case kWrapModeOnce:
    case kWrapModeClampForever:
        return time > end ? end : start;
    case kWrapModeLoop:
    {
        const float length = end - start;
        // An empty (or keyless) range has no period to repeat.
        if (!(length > 0.0f))
            return start;
        // Example: range 1 to 3 and time 6.5 give d = 5.5 and n = 2, so the result is 2.5.
        // Flooring also handles times before the start: for range 0 to 2, time -0.5 gives n = -1
        // and 1.5.
        const float d = (float)(time - start);
        // Floored in float: a quotient beyond the int range must not overflow a conversion.
        const float n = std::floor(d / length);
        return start + (d - length * n);
    }
    case kWrapModePingPong:
    {
        const float length = end - start;
        if (!(length > 0.0f))
            return start;
        // One period runs forward and back, so it is twice the length. For range 0 to 2, time 3
        // gives n = 0 and 2 - |3 - 2| = 1, on the way back.
        const float d = (float)(time - start);
        const float n = std::floor(d / (2.0f * length));
        return start + (length - std::fabs(d - 2.0f * length * n - length));
    }
    default:
        return (float)time;
    }
}

AnimationState::AnimationState()
    : m_Curves(nullptr), m_CurveCount(0), m_Weight(0.0f), m_Time(0.0f), m_LastTime(0.0), m_Layer(0), m_Speed(0.0f),
      m_SyncedSpeed(0.0f), m_StopTime(0.0f), m_AutoFadeLength(0.0f), m_FadeTarget(0.0f), m_StateFlags(0),
      m_DirtyFlags(0), m_WrapMode(0), m_BlendMode(0), m_FadeSpeed(0.0f), m_WrappedTime(0.0f),
      m_StoppedWrappedTime(0.0f), m_SavedWeight(0.0f), m_ClipRange(0.0f, 0.0f), m_ClampedRange(0.0f, 0.0f),
      m_Clip(nullptr), m_ClipNode(this)
{
}

// Unlinking keeps the clip's list from holding a node of a destroyed state.
AnimationState::~AnimationState()
{
    FreeCurves();
    m_ClipNode.Unlink();
}

void AnimationState::Cleanup()
{
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    m_Name.clear();
    FreeCurves();
    m_ClipNode.Unlink();
}

void AnimationState::ReadClipRanges()
{
    m_ClipRange = m_Clip->GetRange();
    m_ClampedRange = m_Clip->GetClampedRange();
}

void AnimationState::Init(const std::string& name, AnimationClip* clip, double now, int wrapMode)
{
    m_Clip = clip;
    if (clip != nullptr)
    {
        // The ranges must be read before SetWrapMode below, which takes the stop time from them.
        ReadClipRanges();
        clip->GetAnimationStateList().PushFront(m_ClipNode);
        m_Name = name;
    }
    m_BlendMode = kBlendModeBlend;
    m_Weight = 0.0f;
    m_AutoFadeLength = 0.0f;
    m_WrappedTime = 0.0f;
    m_Time = 0.0f;
    m_Layer = 0;
    m_Speed = 1.0f;
    m_SyncedSpeed = 1.0f;
    m_LastTime = now;
    SetWrapMode(wrapMode);
    // Ownership of the curve table survives the reset; otherwise FreeCurves would no longer delete
    // a table this state allocated.
    m_StateFlags &= kOwnsCurves;
    m_DirtyFlags = kRebindDirty | kLayerDirty;
}

void AnimationState::SetEnabled(bool enabled)
{
    if (enabled)
    {
        // Restarting the clock on a state that is already enabled would lose the time since its
        // last update. For one that was disabled, the new m_LastTime keeps the pause from being
        // counted as playback.
        if (GetEnabled())
            return;
        if (TimeManager* time = GetTimeManager())
            m_LastTime = time->GetCurTime();
        m_StateFlags |= kEnabled;
    }
    else
        m_StateFlags &= (UInt8)~kEnabled;
}

void AnimationState::Stop()
{
    // Tested before kEnabled is cleared below: only a queued clone that was still running is
    // marked for removal.
    if ((m_StateFlags & (kEnabled | kQueuedClone)) == (kEnabled | kQueuedClone))
        m_StateFlags |= kPendingRemoval;
    m_Time = 0.0f;
    m_StateFlags &= (UInt8) ~(kFading | kEnabled | kStopWhenFaded);
}

void AnimationState::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    if (mode == kWrapModeOnce)
        m_StopTime = m_ClipRange.second;
    else if (mode == kWrapModeDefault)
        m_StopTime = m_ClampedRange.second;
    else
        m_StopTime = std::numeric_limits<float>::infinity();
}

void AnimationState::FadeTo(float target, float length, bool stopWhenFaded)
{
    // Speed is in weight per second: from 0.2 to 1 in 0.4 seconds gives 2. Lengths of 0.001 or
    // less use a factor of 1000 instead of dividing by almost zero.
    const float newSpeed = length > 0.001f ? (target - m_Weight) / length : (target - m_Weight) * 1000.0f;
    const bool sameTarget = IsFading() && std::fabs(m_FadeTarget - target) < 0.0001f;
    // Repeating a fade to the same target cannot slow it down; a faster fade already running keeps
    // its speed.
    if (!(sameTarget && std::fabs(m_FadeSpeed) > std::fabs(newSpeed)))
        m_FadeSpeed = newSpeed;
    // Already at the target: the fade ends in the next update.
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 1000.0f;
    m_FadeTarget = target;
    m_StateFlags |= kFading;
    if (stopWhenFaded)
        m_StateFlags |= kStopWhenFaded;
    else
        m_StateFlags &= (UInt8)~kStopWhenFaded;
    m_StateFlags &= (UInt8)~kAutoFadeStarted;
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    m_StateFlags &= (UInt8) ~(kFading | kStopWhenFaded | kAutoFadeStarted);
    if (stopWhenFaded)
        m_StateFlags |= kStopWhenFaded;
}

bool AnimationState::Update(double now)
{
    // The difference is taken in double; only the frame's interval becomes a float.
    const float dt = (float)(now - m_LastTime);
    m_LastTime = now;
    m_Time += dt * m_SyncedSpeed;

    // With a stop time of 2 and a fade length of 0.3 the fade begins once the time passes 1.7. An
    // infinite stop time, as looping modes have, is never reached.
    if (m_Time > m_StopTime - m_AutoFadeLength && (m_StateFlags & kAutoFadeStarted) == 0)
    {
        FadeTo(0.0f, m_AutoFadeLength, true);
        // Set after FadeTo, which clears this flag. Without it the fade would be started again in
        // the next update.
        m_StateFlags |= kAutoFadeStarted;
    }

    m_WrappedTime = WrapAnimationTime(m_Time, m_ClipRange.first, m_ClipRange.second, m_WrapMode);

    if (!IsFading())
        return false;
    m_Weight += dt * m_FadeSpeed;
    // The weight has to pass the target in the direction of the fade, and is then set to it
    // exactly, so a long frame cannot overshoot.
    const bool ended = (m_FadeSpeed > 0.0f && m_Weight > m_FadeTarget) || (m_FadeSpeed <= 0.0f && m_Weight < m_FadeTarget);
    if (!ended)
        return false;
    m_Weight = m_FadeTarget;
    m_StateFlags &= (UInt8) ~(kFading | kAutoFadeStarted);
    if ((m_StateFlags & kStopWhenFaded) == 0)
        return false;
    // Kept apart for BeginFinalSample, which shows the pose at which the state stopped although
    // its time is reset below.
    m_StoppedWrappedTime = m_WrappedTime;
    if ((m_StateFlags & (kEnabled | kQueuedClone)) == (kEnabled | kQueuedClone))
        m_StateFlags |= kPendingRemoval;
    m_Time = 0.0f;
    m_StateFlags &= (UInt8) ~(kFading | kEnabled | kStopWhenFaded);
    return true;
}

// Makes the stopped state count as enabled with full weight for a single sample. EndFinalSample
// must follow, or the state would stay enabled with weight 1.
void AnimationState::BeginFinalSample()
{
    m_WrappedTime = m_StoppedWrappedTime;
    m_SavedWeight = m_Weight;
    m_Weight = 1.0f;
    m_StateFlags |= kEnabled;
}

void AnimationState::EndFinalSample()
{
    m_Weight = m_SavedWeight;
    m_StateFlags &= (UInt8)~kEnabled;
}

void AnimationState::AddMixingTransform(Transform* transform, bool recursive)
{
    AddMixingTransform(transform != nullptr ? transform->GetInstanceID() : 0, recursive);
}

void AnimationState::AddMixingTransform(SInt32 transformInstanceID, bool recursive)
{
    // An entry already present keeps its first flag.
    m_MixingTransforms.insert(std::make_pair(transformInstanceID, recursive));
    m_DirtyFlags = kRebindDirty;
}

bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    // An empty set means no restriction. Once there are entries, a transform has to match one of
    // them, and a recursive entry whose transform no longer exists matches nothing.
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& entry : m_MixingTransforms)
    {
        if (entry.second)
        {
            Transform* mix = dynamic_object_cast<Transform>(InstanceIDToObject(entry.first));
            if (mix != nullptr && transform.IsChildOf(mix))
                return true;
        }
        else if (entry.first == transform.GetInstanceID())
            return true;
    }
    return false;
}

void AnimationState::AllocateCurves(int count)
{
    FreeCurves();
    m_StateFlags |= kOwnsCurves;
    m_CurveCount = count;
    // The trailing parentheses set each slot to null, which readers of the table take to mean that
    // the state has no curve there.
    m_Curves = count > 0 ? new CurvePointer[(size_t)count]() : nullptr;
}

void AnimationState::FreeCurves()
{
    // Only the table of pointers is deleted, never the curves it points to. A shared table is just
    // forgotten.
    if (m_StateFlags & kOwnsCurves)
        delete[] m_Curves;
    m_Curves = nullptr;
    m_CurveCount = 0;
}

void AnimationState::ShareCurves(const AnimationState& other)
{
    // The own table must be freed while kOwnsCurves is still set. Afterwards this state only
    // borrows, so the other state must keep its table for as long as this one uses it.
    FreeCurves();
    m_StateFlags &= (UInt8)~kOwnsCurves;
    m_Curves = other.m_Curves;
    m_CurveCount = other.m_CurveCount;
}

void AnimationState::OnClipChanged(AnimationClip* clip, IntrusiveList& states)
{
    for (IntrusiveListNode* node = states.First(); node != states.End(); node = node->GetNext())
    {
        AnimationState* state = node->GetOwner<AnimationState>();
        if (clip != nullptr)
        {
            // The stop time stays until the wrap mode is set again.
            if (state->m_Clip != nullptr)
                state->ReadClipRanges();
        }
        else
            state->m_Clip = nullptr;
        state->m_DirtyFlags |= kRebindDirty;
    }
    // Cleared only after the walk, which still needs the links between the nodes.
    if (clip == nullptr)
        states.Clear();
}
