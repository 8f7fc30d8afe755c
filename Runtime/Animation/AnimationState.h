#pragma once
// The playback state of one clip inside one Animation component: which clip under which
// name, at which time and speed, with which weight on which layer, how its time wraps,
// whether it is enabled and whether a weight fade runs.
//
// A state is not an engine object: the Animation that made it holds one engine reference,
// script wrappers hold the others. When the Animation lets go the state detaches itself from
// its clip and bindings; the fields stay readable until the last wrapper goes. Each state
// also sits in its clip's list of states, so that the clip can tell it when its curves change
// or the clip goes away. Main thread only.
#include <map>
#include <string>
#include <utility>

#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/RefCounted.h"

class AnimationClip;
class Transform;

// One numbering for Animation, AnimationState and scripts.
enum AnimationWrapMode
{
    kWrapModeDefault = 0,
    kWrapModeOnce = 1,
    kWrapModeLoop = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

enum AnimationBlendMode
{
    kBlendModeBlend = 0,
    kBlendModeAdditive = 1,
};

// The time at which a state's curves are sampled: a time outside [start, end] mapped by the
// wrap mode. Default (and any unknown mode) leaves the time to the curves' own infinity modes.
float WrapAnimationTime(double time, float start, float end, int wrapMode);

class AnimationState : public RefCounted
{
public:
    enum StateFlags
    {
        kFading = 1 << 0,
        kEnabled = 1 << 1,
        kStopWhenFaded = 1 << 2,
        kQueuedClone = 1 << 3,
        kOwnsCurves = 1 << 4,
        kAutoFadeStarted = 1 << 5,
        kPendingRemoval = 1 << 6,
    };
    enum DirtyFlags
    {
        kRebindDirty = 1 << 0,
        kLayerDirty = 1 << 1,
    };

    // One entry per bound curve of the owning Animation: the clip curve of that binding's type
    // (rotation, position or scale curve, or a float curve), null where the clip has none.
    typedef const void* CurvePointer;

    AnimationState();

    // Starts the state on a clip at the given time (a null clip leaves name and ranges alone).
    void Init(const std::string& name, AnimationClip* clip, double now, int wrapMode);

    // ---- Playback ----
    // Enabling a disabled state restarts its clock at the time manager's current time, so its
    // time does not jump by the interval it was off.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_StateFlags & kEnabled) != 0; }
    // Disabled and rewound; an enabled queued clone is marked for removal. The weight stays.
    void Stop();
    void SetWrapMode(int mode);
    int GetWrapMode() const { return m_WrapMode; }
    // Moves the weight towards the target over the length; a faster fade towards the same
    // target keeps its speed.
    void FadeTo(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetAutoFadeLength(float length) { m_AutoFadeLength = length; }
    // Advances an enabled state to the global time; true when a fade-out stopped it.
    bool Update(double now);
    // Has a clip, is enabled and has a weight that counts.
    bool IsActive() const { return m_Clip != nullptr && GetEnabled() && m_Weight > 0.0001f; }

    // ---- Mixing transforms (none: the state may animate every transform) ----
    void AddMixingTransform(Transform* transform, bool recursive);
    void AddMixingTransform(SInt32 transformInstanceID, bool recursive);
    bool ShouldMixTransform(Transform& transform) const;
    const std::map<SInt32, bool>& GetMixingTransforms() const { return m_MixingTransforms; }

    // ---- The curve table ----
    void AllocateCurves(int count);
    void FreeCurves();
    // Borrows the other state's table (a queued clone until its first rebind).
    void ShareCurves(const AnimationState& other);
    CurvePointer* GetCurves() const { return m_Curves; }
    int GetCurveCount() const { return m_CurveCount; }

    // ---- Script-visible properties ----
    float GetWeight() const { return m_Weight; }
    // A running fade continues from the new weight.
    void SetWeight(float weight) { m_Weight = weight; }
    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetNormalizedTime() const { return PerClipLength(m_Time); }
    void SetNormalizedTime(float value) { m_Time = value * m_ClipRange.second; }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = m_SyncedSpeed = speed; }
    float GetNormalizedSpeed() const { return PerClipLength(m_Speed); }
    void SetNormalizedSpeed(float value) { SetSpeed(value * m_ClipRange.second); }
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    // The clip's last key time, not end minus start.
    float GetLength() const { return m_ClipRange.second; }
    // A clip that ends at time 0 (one key, or all keys at 0) has no length to divide by: 0.
    float PerClipLength(float value) const { return m_ClipRange.second != 0.0f ? value / m_ClipRange.second : 0.0f; }
    int GetLayer() const { return m_Layer; }
    void SetLayer(int layer)
    {
        m_Layer = layer;
        m_DirtyFlags |= kLayerDirty;
    }
    int GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    AnimationClip* GetClip() const { return m_Clip; }

    // ---- Fields the owning Animation's update reads and writes ----
    UInt8 GetStateFlags() const { return m_StateFlags; }
    bool IsQueuedClone() const { return (m_StateFlags & kQueuedClone) != 0; }
    void MarkQueuedClone() { m_StateFlags |= kQueuedClone; }
    bool IsPendingRemoval() const { return (m_StateFlags & kPendingRemoval) != 0; }
    bool IsFading() const { return (m_StateFlags & kFading) != 0; }
    float GetFadeTarget() const { return m_FadeTarget; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    float GetStopTime() const { return m_StopTime; }
    float GetAutoFadeLength() const { return m_AutoFadeLength; }
    double GetLastTime() const { return m_LastTime; }
    UInt32 GetDirtyFlags() const { return m_DirtyFlags; }
    void SetDirtyFlags(UInt32 flags) { m_DirtyFlags = flags; }
    // Hands the dirty bits to the owner and clears them.
    UInt32 TakeDirtyFlags()
    {
        const UInt32 flags = m_DirtyFlags;
        m_DirtyFlags = 0;
        return flags;
    }
    float GetWrappedTime() const { return m_WrappedTime; }
    float GetStoppedWrappedTime() const { return m_StoppedWrappedTime; }
    const std::pair<float, float>& GetClipRange() const { return m_ClipRange; }
    const std::pair<float, float>& GetClampedRange() const { return m_ClampedRange; }

    // The final sample of a state that a fade-out just stopped: for one sampling it plays at
    // full weight at the time it stopped, then gets its weight and disabled flag back.
    void BeginFinalSample();
    void EndFinalSample();

    // Called by AnimationClip: with a clip its states re-read the clip's ranges and ask for a
    // rebind; with null (the clip is going) they lose the clip and leave its list.
    static void OnClipChanged(AnimationClip* clip, IntrusiveList& states);

protected:
    ~AnimationState() override;
    // The engine let go: detached from clip, curves and name; scripts may still read it.
    void Cleanup() override;

private:
    void ReadClipRanges();

    CurvePointer* m_Curves;
    int m_CurveCount;
    float m_Weight;
    float m_Time;
    // Kept in double: a float global time loses the frame interval after a few hours.
    double m_LastTime;
    int m_Layer;
    float m_Speed;
    float m_SyncedSpeed;
    float m_StopTime;
    float m_AutoFadeLength;
    float m_FadeTarget;
    UInt8 m_StateFlags;
    UInt32 m_DirtyFlags;
    int m_WrapMode;
    int m_BlendMode;
    float m_FadeSpeed;
    float m_WrappedTime;
    float m_StoppedWrappedTime;
    float m_SavedWeight;
    std::pair<float, float> m_ClipRange;
    std::pair<float, float> m_ClampedRange;
    AnimationClip* m_Clip;
    IntrusiveListNode m_ClipNode;
    std::string m_Name;
    // Transform instance ID -> whether its descendants are included; ascending ID order.
    std::map<SInt32, bool> m_MixingTransforms;
};
