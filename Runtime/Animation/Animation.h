#pragma once
// The component that plays animation clips on the hierarchy below its game object. It keeps
// the attached clips and a default clip, builds one AnimationState per clip when first
// needed, and offers the play control scripts use: play, cross-fade, blend, queued plays,
// stop, rewind, adding and removing clips. Starting, fading and stopping only change states;
// the AnimationManager runs UpdateAnimation, which advances the states and writes the poses.
// Main thread only.
#include <list>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AnimationClip;
class Transform;

class Animation : public Behaviour
{
    DECLARE_OBJECT_CLASS(Animation, Behaviour, 111)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<AnimationState*> AnimationStates;
    typedef std::vector<PPtr<AnimationClip>> Clips;

    // Play modes: the bit of value 4 reaches every layer; without it only the target's layer.
    // Play and PlayState take 1 to mean "queue".
    enum PlayMode
    {
        kStopSameLayer = 0,
        kPlayQueuedMode = 1,
        kStopAll = 4,
    };
    // Queue modes: 0 waits until the layer (with play mode 4, the whole animation) stopped;
    // any other value starts at once.
    enum QueueMode
    {
        kCompleteOthers = 0,
        kPlayNow = 2,
    };

    struct QueuedPlay
    {
        int playMode;
        float fadeLength;
        AnimationState* state; // a queued clone, owned through the state list
    };
    typedef std::list<QueuedPlay> QueuedPlays;

    Animation();
    ~Animation() override;

    static void InitializeClass();
    static void CleanupClass() {}

    void OnAfterLoad(int mode) override;
    void Activate() override;
    void Deactivate(int mode) override;
    void RegisterWithManagers() override;
    void UnregisterFromManagers() override;

    // ---- Play control ----
    // Always true; an unknown name is reported.
    bool Play(const std::string& name, int mode);
    void CrossFade(const std::string& name, float fadeLength, int mode);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    // The queued clone, or null for an unknown name.
    AnimationState* CrossFadeQueued(const std::string& name, float fadeLength, int queueMode, int playMode);
    AnimationState* PlayQueued(const std::string& name, int queueMode, int playMode)
    {
        return CrossFadeQueued(name, 0.0f, queueMode, playMode);
    }
    // False when there is no default clip or no state plays it.
    bool PlayDefaultClip(int mode);
    void Stop();
    void Stop(const std::string& name);
    void Rewind();
    void Rewind(const std::string& name);
    bool IsPlaying() const;
    bool IsPlaying(const std::string& name);
    // Any enabled state on the layer.
    bool IsPlayingLayer(int layer) const;

    // The whole clip is asked for with first frame INT_MIN and last frame INT_MAX.
    void AddClip(AnimationClip& clip, const std::string& name, int firstFrame, int lastFrame, bool addLoopFrame);
    void AddClip(AnimationClip& clip);
    void RemoveClip(AnimationClip& clip);
    void RemoveClip(const std::string& name);
    int GetClipCount() const { return (int)m_Animations.size(); }
    const Clips& GetClips() const { return m_Animations; }
    // The first attached clip of that name. An operation offered to callers; nothing in the
    // player calls it.
    AnimationClip* FindClipByName(const std::string& name) const;

    // ---- States (each lookup builds them first) ----
    AnimationState* GetState(const std::string& name);
    AnimationState* GetStateAtIndex(int index);
    int GetStateCount();
    AnimationState* GetStateForClip(AnimationClip* clip);
    bool HasState(const AnimationState* state);
    void BuildAnimationStates();
    void ReleaseAnimationStates();
    // The states as they are, without building them.
    const AnimationStates& GetStates() const { return m_States; }
    const QueuedPlays& GetQueuedPlays() const { return m_QueuedPlays; }

    void CrossFadeState(AnimationState& state, float fadeLength, int mode);
    void BlendState(AnimationState& state, float targetWeight, float fadeLength);
    AnimationState* QueueCrossFadeState(AnimationState& state, float fadeLength, int queueMode, int playMode);
    AnimationState* CloneStateForQueue(AnimationState& state);
    void PlayState(AnimationState& state, int mode);

    // ---- Properties ----
    AnimationClip* GetClip() const;
    void SetClip(AnimationClip* clip);
    void SetClipInstanceID(SInt32 instanceID);
    SInt32 GetClipInstanceID() const { return m_Animation.GetInstanceID(); }
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play);
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool animatePhysics);
    bool IsVisible() const { return m_Visible; }
    void SyncLayer(int layer);
    const std::vector<int>& GetSyncedLayers() const { return m_SyncedLayers; }

    // ---- Binding ----
    void RebindCurves();
    // Also the destroyed-component notification callback (sender: the bound component).
    static void ClearBindings(Object* sender, Object* observer);
    const BoundCurves& GetBoundCurves() const { return m_BoundCurves; }
    Transform* GetCommonRoot() const { return m_CommonRoot; }
    bool IsRootAnimated() const { return m_RootAnimated; }
    UInt32 GetChangedChannels() const { return m_ChangedChannels; }
    UInt32 GetDirtyFlags() const { return m_DirtyFlags; }

    // ---- The per-frame update ----
    void UpdateAnimation(double time);
    void SortStates();
    // The default clip's pose at the time, written once without states.
    void SampleDefaultClip(double time);
    // Culling: an invisible animation leaves the manager's lists; back in view it catches up
    // at once with the time it missed.
    void SetVisible(bool visible);

    IntrusiveListNode& GetManagerNode() { return m_ManagerNode; }

private:
    // Unsubscribes, releases the script handles and empties the bindings (rebind pending).
    void DropBindings();
    void LeaveManagerList();
    template <class ClipTest, class StateTest> void RemoveClipsWhere(ClipTest clipTest, StateTest stateTest);
    // The float and bool targets written by this update hear of it, after all sampling.
    void NotifyWrittenObjects();
    // The Animation's hold on a state goes; queued plays of it go with it.
    void ReleaseState(AnimationState* state);
    void EnsureDefaultClipListed();
    void ReportStateNotFound(const std::string& name);
    void ReportStateNotAttached(const AnimationState& state);
    double CurrentTime() const;
    void SampleCurves();
    void RecomputeActiveMasks();
    template <class Participates> void CalculateLayeredWeights(Participates participates);
    void BlendCurvesMasked();
    void BlendCurvesPerCurve();
    void AddAdditiveCurves();
    void NotifyTransformsChanged();

    int m_WrapMode;
    bool m_PlayAutomatically;
    bool m_AnimatePhysics;
    bool m_Visible;
    bool m_RootAnimated;
    Transform* m_CommonRoot;
    UInt32 m_ChangedChannels;
    BoundCurves m_BoundCurves;
    AnimationStates m_States;
    UInt32 m_ActiveMask;
    UInt32 m_DirtyFlags;
    IntrusiveListNode m_ManagerNode;
    std::vector<int> m_SyncedLayers;
    PPtr<AnimationClip> m_Animation;
    Clips m_Animations;
    QueuedPlays m_QueuedPlays;
    // Scratch of the weight computation, kept so that sampling does not allocate per frame.
    std::vector<float> m_Weights;
    std::vector<int> m_WeightGroups;
    std::vector<float> m_GroupSums;
    // Instance IDs of the float and bool targets written since the last notification, one
    // per run of entries of one object.
    std::vector<SInt32> m_WrittenObjects;
};
