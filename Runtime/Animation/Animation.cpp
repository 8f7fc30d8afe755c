/*
 * Plays animation clips on a game object by blending named states, one built from each listed
 * clip. States are made lazily by the first lookup, and play calls just change their enabled flag,
 * weight and fades, or queue a clone for later. UpdateAnimation then does the frame's work in a
 * fixed order: sync layers, advance states, start queued plays, rebind and sort if the dirty flags
 * ask for it, sample, and notify the written objects. Every state's curve table and m_BoundCurves
 * share one slot numbering, which RebindCurves sets up; changes to clips or targets request a new
 * one through kRebindDirty.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <climits>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

IMPLEMENT_CLASS_HAS_INIT(Animation)
IMPLEMENT_OBJECT_SERIALIZE(Animation)

namespace
{
const char* const kAnimationSource = "Runtime/Animation/Animation";
// Appended to the source state's name, so that a lookup by the plain name does not match the
// clone: "walk" queues as "walk - Queued Clone".
const char* const kQueuedCloneSuffix = " - Queued Clone";
} // namespace

void Animation::InitializeClass()
{
    // Lets data that still names the field m_PlayFixedFrameRate load into m_AnimatePhysics.
    RegisterAllowedFieldRename("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
}

Animation::Animation()
    : m_WrapMode(kWrapModeDefault), m_PlayAutomatically(true), m_AnimatePhysics(false), m_Visible(true),
      m_RootAnimated(false), m_CommonRoot(nullptr), m_ChangedChannels(0), m_ActiveMask(0), m_DirtyFlags(0),
      m_ManagerNode(this)
{
}

Animation::~Animation()
{
    // The subscriptions and the manager's list both refer to this object, so the bindings are
    // dropped and the node unlinked before the members go.
    ReleaseAnimationStates();
    if (!m_BoundCurves.empty())
        DropBindings();
    m_QueuedPlays.clear();
    m_Animations.clear();
    m_SyncedLayers.clear();
    LeaveManagerList();
}

void Animation::LeaveManagerList()
{
    if (!m_ManagerNode.IsInList())
        return;
    // The manager's walk may be about to step onto this node.
    if (AnimationManager* manager = GetAnimationManager())
        manager->NodeLeaving(m_ManagerNode);
    m_ManagerNode.Unlink();
}

template <class TransferFunction> void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Animation, "m_Animation", kDebugPropertyMask);
    transfer.Transfer(m_Animations, "m_Animations", kDebugPropertyMask);
    transfer.Transfer(m_WrapMode, "m_WrapMode", kDebugPropertyMask);
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kDebugPropertyMask);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
}

double Animation::CurrentTime() const
{
    // Without a time manager the clock reads 0, so states can still be built.
    TimeManager* time = GetTimeManager();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

// ---- Life cycle and managers ----

void Animation::OnAfterLoad(int mode)
{
    Super::OnAfterLoad(mode);
    // Before the default clip plays: PlayDefaultClip finds its state among those built from
    // m_Animations, so a default clip missing from that list would have none.
    EnsureDefaultClipListed();
    GameObject* gameObject = GetGameObject();
    // Mode 0 does not start the clip. NotifyWrittenObjects calls OnAfterLoad(0) on objects whose
    // fields were animated, and an Animation among them must not restart its default clip each
    // time.
    if (m_PlayAutomatically && mode != 0 && gameObject != nullptr && gameObject->IsActive())
        PlayDefaultClip(kStopAll);
}

void Animation::Activate()
{
    Super::Activate();
    if (m_PlayAutomatically)
        PlayDefaultClip(kStopAll);
}

void Animation::Deactivate(int mode)
{
    // Game objects kept across a level switch keep their states, bindings and manager place.
    if (mode == 1)
        return;
    Super::Deactivate(mode);
    // The states go with their times and weights, so a later Activate builds new ones and the
    // default clip begins afresh.
    ReleaseAnimationStates();
    if (!m_BoundCurves.empty())
        DropBindings();
}

void Animation::RegisterWithManagers()
{
    // Leaving first makes this callable at any time: it never links the node twice, and an
    // animation that no longer qualifies drops out. An animation without states stays out, which
    // is why BuildAnimationStates calls this again once it has made them.
    LeaveManagerList();
    GameObject* gameObject = GetGameObject();
    if (!GetEnabled() || !m_Visible || gameObject == nullptr || !gameObject->IsActive() || m_States.empty())
        return;
    if (AnimationManager* manager = GetAnimationManager())
        manager->AddAnimation(m_ManagerNode, m_AnimatePhysics);
}

void Animation::UnregisterFromManagers()
{
    LeaveManagerList();
}

// ---- States ----

void Animation::BuildAnimationStates()
{
    // Existing states are kept, so each lookup can call this cheaply. AddClip and RemoveClip
    // therefore have to update the states themselves once they exist.
    if (!m_States.empty() || m_Animations.empty())
        return;
    const double now = CurrentTime();
    for (const PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* clip = entry;
        // A list entry whose clip cannot be resolved gets no state, so state indices need not
        // match clip-list indices.
        if (clip == nullptr)
            continue;
        AnimationState* state = new AnimationState();
        m_States.push_back(state);
        state->Init(clip->GetName(), clip, now, m_WrapMode);
    }
    m_DirtyFlags |= AnimationState::kRebindDirty;
    RegisterWithManagers();
}

// Lets go of one state that leaves while others stay. The callers take it out of m_States first,
// so nothing can find it there while its references are being cleared.
void Animation::ReleaseState(AnimationState* state)
{
    // A queued play never outlives its state: the entry goes with it.
    m_QueuedPlays.remove_if([state](const QueuedPlay& play) { return play.state == state; });
    // Clones that borrow its curve table lose the table before it goes.
    if (state->GetCurves() != nullptr && (state->GetStateFlags() & AnimationState::kOwnsCurves))
        for (AnimationState* other : m_States)
            if (other != state && other->GetCurves() == state->GetCurves())
                other->FreeCurves();
    state->ReleaseEngineReference();
}

void Animation::ReleaseAnimationStates()
{
    AnimationStates states;
    // The member list is emptied before the first state is released, so it holds no released state
    // at any moment. The queue is cleared as a whole because its entries point at these states.
    states.swap(m_States);
    m_QueuedPlays.clear();
    for (AnimationState* state : states)
        state->ReleaseEngineReference();
}

AnimationState* Animation::GetState(const std::string& name)
{
    BuildAnimationStates();
    // With equal names the first in the current order wins; that order changes when SortStates
    // runs.
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

// The index counts in the present order of m_States. Sorting and the removal of finished clones
// move states, so an index is not a lasting handle; one out of range gives null.
AnimationState* Animation::GetStateAtIndex(int index)
{
    BuildAnimationStates();
    if (index < 0 || index >= (int)m_States.size())
        return nullptr;
    return m_States[(size_t)index];
}

int Animation::GetStateCount()
{
    BuildAnimationStates();
    return (int)m_States.size();
}

AnimationState* Animation::GetStateForClip(AnimationClip* clip)
{
    BuildAnimationStates();
    for (AnimationState* state : m_States)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

bool Animation::HasState(const AnimationState* state)
{
    BuildAnimationStates();
    // Compares pointers, so a state of another animation with the same name does not pass.
    return std::find(m_States.begin(), m_States.end(), state) != m_States.end();
}

// ---- Play control ----

void Animation::ReportStateNotFound(const std::string& name)
{
    ReportLogEntryString("The animation state " + name +
                             " could not be played because it couldn't be found!\nPlease attach the an animation "
                             "clip with name " +
                             name + " or call this function only for existing animations.",
                         0, kAnimationSource, __LINE__, kLogError, this);
}

void Animation::ReportStateNotAttached(const AnimationState& state)
{
    ReportLogEntryString("The animation state " + state.GetName() +
                             " could not be played because it is not attached to the animation component!\nYou "
                             "have to provide an animation state that is attached to the same animation component.",
                         0, kAnimationSource, __LINE__, kLogError, this);
}

// The result does not report success: an unknown name is logged by the call below and true comes
// back all the same. The fade length of 0 makes the switch immediate.
bool Animation::Play(const std::string& name, int mode)
{
    if (mode == kPlayQueuedMode)
        CrossFadeQueued(name, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0.0f, mode);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int mode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
        ReportStateNotFound(name);
    else
        CrossFadeState(*state, fadeLength, mode);
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
        ReportStateNotFound(name);
    else
        BlendState(*state, targetWeight, fadeLength);
}

AnimationState* Animation::CrossFadeQueued(const std::string& name, float fadeLength, int queueMode, int playMode)
{
    AnimationState* state = GetState(name);
    if (state == nullptr)
    {
        ReportStateNotFound(name);
        return nullptr;
    }
    return QueueCrossFadeState(*state, fadeLength, queueMode, playMode);
}

// Brings the target to full weight and takes the others in its reach to zero. With walk and run in
// layer 0 and wave in layer 1, fading to run over 0.3 raises run to 1 and lowers walk to 0; wave
// is touched only when the mode has the kStopAll bit.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int mode)
{
    if (!HasState(&target))
    {
        ReportStateNotAttached(target);
        return;
    }
    const bool allLayers = (mode & kStopAll) != 0;
    const int layer = target.GetLayer();
    for (AnimationState* state : m_States)
    {
        if (!allLayers && state->GetLayer() != layer)
            continue;
        if (state == &target)
        {
            // The target keeps its time: a running state continues, a stopped one starts at 0.
            state->SetEnabled(true);
            // A length of 0.001 or less, such as the 0 that Play passes, sets the weight at once
            // instead of starting a fade.
            if (fadeLength > 0.001f)
                state->FadeTo(1.0f, fadeLength, false);
            else
                state->SetWeightImmediate(1.0f, false);
            state->SetAutoFadeLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            state->FadeTo(0.0f, fadeLength, true);
        else
        {
            state->Stop();
            state->SetWeight(0.0f);
        }
    }
}

// Touches this one state, unlike CrossFadeState: the others keep their weights and go on playing
// beside it, also in the same layer.
void Animation::BlendState(AnimationState& state, float targetWeight, float fadeLength)
{
    if (!HasState(&state))
    {
        ReportStateNotAttached(state);
        return;
    }
    state.SetEnabled(true);
    state.FadeTo(targetWeight, fadeLength, false);
    state.SetAutoFadeLength(fadeLength);
}

// Plays a clone rather than the state itself, so a clip can be queued behind, or faded over, its
// own running state. The clone is returned so that the caller can adjust it; it leaves the
// animation by itself when it has finished.
AnimationState* Animation::QueueCrossFadeState(AnimationState& state, float fadeLength, int queueMode, int playMode)
{
    if (!HasState(&state))
    {
        ReportStateNotAttached(state);
        return nullptr;
    }
    AnimationState* clone = CloneStateForQueue(state);
    // The mark is what lets UpdateAnimation find the finished clone pending removal and release
    // it.
    clone->MarkQueuedClone();
    // With kCompleteOthers the clone waits, not yet enabled by this call, until the queue pass of
    // UpdateAnimation finds its layer, or the whole animation, free. Other queue modes start the
    // fade now.
    if (queueMode != kCompleteOthers)
        CrossFadeState(*clone, fadeLength, playMode);
    else
        m_QueuedPlays.push_back(QueuedPlay{playMode, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CloneStateForQueue(AnimationState& state)
{
    AnimationState* clone = new AnimationState();
    clone->Init(state.GetName() + kQueuedCloneSuffix, state.GetClip(), CurrentTime(), state.GetWrapMode());
    clone->SetLayer(state.GetLayer());
    // The clone plays the same clip on the same targets, so the source's curve table fits it as it
    // is. ReleaseState takes the table away again if the owner goes first.
    clone->ShareCurves(state);
    // Clears whatever the set-up calls above raised: with a borrowed table the clone needs no
    // rebind of its own. Its place in the layer order is requested from the animation instead, by
    // kLayerDirty below.
    clone->SetDirtyFlags(0);
    m_States.push_back(clone);
    m_DirtyFlags |= AnimationState::kLayerDirty;
    return clone;
}

void Animation::PlayState(AnimationState& state, int mode)
{
    if (mode == kPlayQueuedMode)
        QueueCrossFadeState(state, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFadeState(state, 0.0f, mode);
}

// False when there is no default clip or none of the states plays it. The state is looked up by
// clip and not by name, so a state with another name is found too.
bool Animation::PlayDefaultClip(int mode)
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return false;
    AnimationState* state = GetStateForClip(clip);
    if (state == nullptr)
    {
        ReportLogEntry("Default clip could not be found in attached animations list.", 0, kAnimationSource, __LINE__,
                       kLogPlain, this);
        return false;
    }
    PlayState(*state, mode);
    return true;
}

// Works on the states that exist and builds none: without states nothing can be playing. The same
// holds for Rewind and for the IsPlaying forms that take no name.
void Animation::Stop()
{
    for (AnimationState* state : m_States)
        state->Stop();
}

void Animation::Stop(const std::string& name)
{
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
        {
            state->Stop();
            return;
        }
}

void Animation::Rewind()
{
    for (AnimationState* state : m_States)
        state->SetTime(0.0f);
}

void Animation::Rewind(const std::string& name)
{
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
        {
            // Moves the time alone: a playing state goes on from the start, and a stopped one
            // stays stopped.
            state->SetTime(0.0f);
            return;
        }
}

// Enabled is the whole test, so a state with weight 0 that still runs counts as playing and holds
// back queued plays.
bool Animation::IsPlaying() const
{
    for (const AnimationState* state : m_States)
        if (state->GetEnabled())
            return true;
    return false;
}

bool Animation::IsPlaying(const std::string& name)
{
    AnimationState* state = GetState(name);
    return state != nullptr && state->GetEnabled();
}

bool Animation::IsPlayingLayer(int layer) const
{
    for (const AnimationState* state : m_States)
        if (state->GetLayer() == layer && state->GetEnabled())
            return true;
    return false;
}

// ---- Clips ----

void Animation::AddClip(AnimationClip& clip, const std::string& name, int firstFrame, int lastFrame, bool addLoopFrame)
{
    // The full integer range without a loop frame means the clip uncut.
    const bool wholeClip = !addLoopFrame && firstFrame == INT_MIN && lastFrame == INT_MAX;
    AnimationClip* added = &clip;
    // The caller's clip is listed itself only when it is uncut and keeps its name. Adding frames
    // 10 to 25 of a clip as "jump" makes a copy, renames it and crops it, so the source keeps its
    // name and its frames.
    if (!wholeClip || clip.GetName() != name)
    {
        added = new AnimationClip();
        CloneObjectState(clip, *added);
        added->SetName(name);
        if (!wholeClip)
            added->Crop(firstFrame, lastFrame, addLoopFrame);
    }

    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* listed = entry;
        // A name already listed is taken over in place, so adding "jump" twice leaves one entry,
        // with the newer clip.
        if (listed != nullptr && listed->GetName() == name)
        {
            entry = PPtr<AnimationClip>(added);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(added));

    // Without states the new clip gets its state when they are built.
    if (m_States.empty())
        return;
    // The new clip may animate targets that have no slot yet, so the tables must be rebuilt before
    // the next sample.
    m_DirtyFlags |= AnimationState::kRebindDirty;
    for (auto it = m_States.begin(); it != m_States.end(); ++it)
    {
        if ((*it)->GetName() == name)
        {
            AnimationState* old = *it;
            // Erasing invalidates the iterator, so the state is saved before it and the loop ends
            // after it. ReleaseState also drops the plays queued on the old state; the new one
            // starts from Init's settings and not from the old state's.
            m_States.erase(it);
            ReleaseState(old);
            break;
        }
    }
    AnimationState* state = new AnimationState();
    m_States.push_back(state);
    state->Init(name, added, CurrentTime(), m_WrapMode);
}

void Animation::AddClip(AnimationClip& clip)
{
    AddClip(clip, clip.GetName(), INT_MIN, INT_MAX, false);
}

// Erases every clip-list entry the first test picks; when any went, also every state the
// second test picks.
template <class ClipTest, class StateTest> void Animation::RemoveClipsWhere(ClipTest clipTest, StateTest stateTest)
{
    bool erased = false;
    // Backwards, so that an erase shifts only entries that were already tested.
    for (size_t i = m_Animations.size(); i-- > 0;)
    {
        if (clipTest(m_Animations[i]))
        {
            m_Animations.erase(m_Animations.begin() + (std::ptrdiff_t)i);
            erased = true;
        }
    }
    if (!erased)
        return;
    for (size_t i = m_States.size(); i-- > 0;)
    {
        AnimationState* state = m_States[i];
        if (stateTest(*state))
        {
            m_States.erase(m_States.begin() + (std::ptrdiff_t)i);
            ReleaseState(state);
        }
    }
    m_DirtyFlags |= AnimationState::kRebindDirty;
}

void Animation::RemoveClip(AnimationClip& clip)
{
    // The list is matched by instance ID, which needs no resolved clip. States are matched by the
    // clip they play, so queued clones of it go as well.
    RemoveClipsWhere([&clip](const PPtr<AnimationClip>& entry) { return entry.GetInstanceID() == clip.GetInstanceID(); },
                     [&clip](const AnimationState& state) { return state.GetClip() == &clip; });
}

void Animation::RemoveClip(const std::string& name)
{
    // Here the state's own name decides: a clone of "walk" has the suffix in its name and stays.
    // If it borrowed the removed state's table, ReleaseState takes that away and the rebind
    // requested afterwards gives it a new one.
    RemoveClipsWhere(
        [&name](const PPtr<AnimationClip>& entry) {
            AnimationClip* clip = entry;
            return clip != nullptr && clip->GetName() == name;
        },
        [&name](const AnimationState& state) { return state.GetName() == name; });
}

AnimationClip* Animation::FindClipByName(const std::string& name) const
{
    for (const PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* clip = entry;
        if (clip != nullptr && clip->GetName() == name)
            return clip;
    }
    return nullptr;
}

void Animation::EnsureDefaultClipListed()
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return;
    for (const PPtr<AnimationClip>& entry : m_Animations)
        if (entry.GetInstanceID() == clip->GetInstanceID())
            return;
    // Uncut and under its own name, so the clip itself is listed and not a copy; it replaces an
    // entry of the same name.
    AddClip(*clip, clip->GetName(), INT_MIN, INT_MAX, false);
}

// ---- Properties ----

AnimationClip* Animation::GetClip() const
{
    return m_Animation;
}

void Animation::SetClip(AnimationClip* clip)
{
    // Changes what PlayDefaultClip looks for and nothing else: no state starts or stops, and the
    // clip is not added to the list here.
    m_Animation = PPtr<AnimationClip>(clip);
    SetDirty();
}

void Animation::SetClipInstanceID(SInt32 instanceID)
{
    m_Animation = PPtr<AnimationClip>(instanceID, 0);
    SetDirty();
}

void Animation::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    // Overwrites the wrap mode of each existing state, including one set on a state by itself.
    // States built later get it through Init.
    for (AnimationState* state : m_States)
        state->SetWrapMode(mode);
    SetDirty();
}

void Animation::SetPlayAutomatically(bool play)
{
    m_PlayAutomatically = play;
    SetDirty();
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
    m_AnimatePhysics = animatePhysics;
    SetDirty();
    if (!m_ManagerNode.IsInList())
        return;
    // The manager is told the flag when the node joins, so a listed animation leaves and joins
    // again to have the change noticed. One that is not listed passes the flag when it registers.
    LeaveManagerList();
    if (AnimationManager* manager = GetAnimationManager())
        manager->AddAnimation(m_ManagerNode, m_AnimatePhysics);
}

void Animation::SyncLayer(int layer)
{
    // Keeps the layers sorted and free of duplicates: with 0 and 2 stored, layer 1 goes in before
    // 2, and asking for 2 again changes nothing. A duplicate would make UpdateAnimation sync the
    // layer twice.
    auto place = std::lower_bound(m_SyncedLayers.begin(), m_SyncedLayers.end(), layer);
    if (place == m_SyncedLayers.end() || *place != layer)
        m_SyncedLayers.insert(place, layer);
}

// ---- Binding ----

void Animation::DropBindings()
{
    if (NotificationManager* notifications = GetNotificationManagerIfPresent())
        notifications->Unsubscribe(kDestroyedComponent, this);
    ReleaseBoundCurves(m_BoundCurves);
    m_CommonRoot = nullptr;
    m_RootAnimated = false;
    m_ChangedChannels = 0;
    m_DirtyFlags |= AnimationState::kRebindDirty;
}

// Called when a bound component is destroyed, with this animation as the observer. The whole set
// is dropped, not the one target, because m_BoundCurves holds plain pointers; the next rebind
// finds the targets that remain.
void Animation::ClearBindings(Object*, Object* observer)
{
    Animation* animation = dynamic_object_cast<Animation>(observer);
    if (animation != nullptr && !animation->m_BoundCurves.empty())
        animation->DropBindings();
}

namespace
{
template <class Records>
void CollectTransformKeys(const Records& records, const char* attribute, AnimationCurveKeyMap& keys)
{
    for (const auto& record : records)
    {
        AnimationCurveKey key;
        key.path = record.path;
        key.classID = ClassID_Transform;
        key.attribute = attribute;
        // The map's size before the insertion is the new key's slot. A key already present keeps
        // its slot and leaves the size alone, so slots stay dense: three new keys get 0, 1 and 2,
        // a repeat of the second stays 1, and the next new key gets 3.
        keys.insert(std::make_pair(key, (int)keys.size()));
    }
}

// Both passes of RebindCurves build float keys here. The script reference is resolved the same way
// each time, so the second pass finds the key that the first one stored.
AnimationCurveKey FloatCurveKey(const AnimationClip::FloatCurve& record)
{
    AnimationCurveKey key;
    key.path = record.path;
    key.classID = record.classID;
    key.attribute = record.attribute;
    key.script = ResolveInstanceID(record.script.GetInstanceID());
    return key;
}

// Curves with fewer than two keys are never sampled.
template <class Records>
void FillTransformCurves(const Records& records, const char* attribute, int type, const AnimationCurveKeyMap& keys,
                         const BoundCurves& bound, AnimationState& state)
{
    for (const auto& record : records)
    {
        if (record.curve.GetKeyCount() < 2)
            continue;
        AnimationCurveKey key;
        key.path = record.path;
        key.classID = ClassID_Transform;
        key.attribute = attribute;
        // A key absent from the map after binding has no slot, and its curve is left out.
        auto found = keys.find(key);
        if (found == keys.end())
            continue;
        const BoundCurve& target = bound[(size_t)found->second];
        // Stored float records can name a transform's whole vector: such a key binds as a
        // vector, and a curve of another value type must never be sampled into it.
        if (target.targetType != type)
            continue;
        Transform* transform = dynamic_object_cast<Transform>(target.targetObject);
        // A state may be limited to some transforms. The slot then stays unfilled in this state's
        // table while other states can still fill theirs.
        if (transform != nullptr && !state.ShouldMixTransform(*transform))
            continue;
        // The table points into the clip's own records and copies nothing, so it is good only
        // while those records stay where they are.
        state.GetCurves()[found->second] = &record.curve;
    }
}
} // namespace

// Runs in two passes over the states. The first gathers the distinct keys of all clips, and the
// binder turns them into targets; the second gives each state a table over the same slots. If one
// clip turns and moves the hip (slots 0 and 1) and another turns the hip and an arm, the second
// reuses slot 0 and adds slot 2, so both tables must have three slots.
void Animation::RebindCurves()
{
    AnimationCurveKeyMap keys;
    for (AnimationState* state : m_States)
    {
        AnimationClip* clip = state->GetClip();
        if (clip == nullptr)
            continue;
        CollectTransformKeys(clip->GetRotationCurves(), "m_LocalRotation", keys);
        CollectTransformKeys(clip->GetPositionCurves(), "m_LocalPosition", keys);
        CollectTransformKeys(clip->GetScaleCurves(), "m_LocalScale", keys);
        for (const AnimationClip::FloatCurve& record : clip->GetFloatCurves())
            keys.insert(std::make_pair(FloatCurveKey(record), (int)keys.size()));
    }

    // Read before CreateBindings, which refills m_BoundCurves: it tells whether subscriptions from
    // the earlier binding exist.
    const bool wasBound = !m_BoundCurves.empty();
    GameObject* gameObject = GetGameObject();
    Transform* root =
        gameObject != nullptr ? static_cast<Transform*>(gameObject->FindComponentOfClass(ClassID_Transform)) : nullptr;
    // Paths are resolved from the game object's own transform. Without one nothing can be bound,
    // and clearing the keys gives each state an empty table below.
    if (root != nullptr)
        AnimationBinder::Get().CreateBindings(keys, *root, m_BoundCurves, m_CommonRoot, m_ChangedChannels,
                                              m_RootAnimated);
    else
    {
        keys.clear();
        ReleaseBoundCurves(m_BoundCurves);
        m_CommonRoot = nullptr;
        m_RootAnimated = false;
        m_ChangedChannels = 0;
    }

    if (NotificationManager* notifications = GetNotificationManagerIfPresent())
    {
        // The old subscriptions go before the new ones are made; the other way round, this call
        // would remove the new ones too.
        if (wasBound)
            notifications->Unsubscribe(kDestroyedComponent, this);
        for (const BoundCurve& bound : m_BoundCurves)
            if (bound.targetObject != nullptr)
                notifications->Subscribe(kDestroyedComponent, &Animation::ClearBindings, this, bound.targetObject);
    }

    for (AnimationState* state : m_States)
    {
        // Sized after binding, so that the table matches the keys the binder left. States without
        // a clip get a table as well, since a slot number must be valid in all of them.
        state->AllocateCurves((int)keys.size());
        AnimationClip* clip = state->GetClip();
        if (clip == nullptr || keys.empty())
            continue;
        FillTransformCurves(clip->GetRotationCurves(), "m_LocalRotation", kBindRotation, keys, m_BoundCurves, *state);
        FillTransformCurves(clip->GetPositionCurves(), "m_LocalPosition", kBindPosition, keys, m_BoundCurves, *state);
        FillTransformCurves(clip->GetScaleCurves(), "m_LocalScale", kBindScale, keys, m_BoundCurves, *state);
        for (const AnimationClip::FloatCurve& record : clip->GetFloatCurves())
        {
            if (record.curve.GetKeyCount() < 2)
                continue;
            auto found = keys.find(FloatCurveKey(record));
            if (found == keys.end())
                continue;
            const int type = m_BoundCurves[(size_t)found->second].targetType;
            // Slots of vector type are skipped: a float curve delivers a single number. A bool
            // target takes a float curve.
            if (type == kBindFloat || type == kBindBool)
                state->GetCurves()[found->second] = &record.curve;
        }
    }

    m_ActiveMask = 0;
    m_DirtyFlags &= ~(UInt32)AnimationState::kRebindDirty;
}

// ---- The per-frame update ----

void Animation::SortStates()
{
    // Higher layers come first, and names run backwards within a layer: walk and run in layer 0
    // with aim in layer 1 become aim, walk, run. The name makes the order independent of when
    // states were added, as long as names differ within a layer.
    std::sort(m_States.begin(), m_States.end(), [](const AnimationState* a, const AnimationState* b) {
        if (a->GetLayer() != b->GetLayer())
            return a->GetLayer() > b->GetLayer();
        return a->GetName() > b->GetName();
    });
}

void Animation::UpdateAnimation(double time)
{
    // Layer sync: the enabled states of a synced layer share one normalised time and speed.
    for (int layer : m_SyncedLayers)
    {
        float sumWeight = 0.0f, sumTime = 0.0f, sumSpeed = 0.0f;
        for (AnimationState* state : m_States)
        {
            const float length = state->GetLength();
            // Written as a negated test so that a length that is not a number is refused along
            // with zero and negative ones, before the divisions below.
            if (state->GetLayer() != layer || !state->GetEnabled() || !(length > 0.0f))
                continue;
            const float weight = std::max(state->GetWeight(), 0.0f);
            sumWeight += weight;
            sumTime += state->GetTime() / length * weight;
            // Time and speed are averaged as fractions of each clip's length. Lengths 1 and 2,
            // weights 0.75 and 0.25, times 0.5 and 0.2 and speeds 1 give a common time of 0.4 and
            // speed of 0.875, so the states get times 0.4 and 0.8 and speeds 0.875 and 1.75 and
            // reach their ends together.
            sumSpeed += state->GetSpeed() / length * weight;
        }
        // With almost no weight there is no meaningful average and the division would blow up, so
        // the layer's states keep their own times this frame.
        if (sumWeight <= 0.0001f)
            continue;
        for (AnimationState* state : m_States)
        {
            const float length = state->GetLength();
            if (state->GetLayer() != layer || !state->GetEnabled() || !(length > 0.0f))
                continue;
            state->SetTime(sumTime / sumWeight * length);
            state->SetSyncedSpeed(sumSpeed / sumWeight * length);
        }
    }

    // State pass: the list shrinks when a finished queued clone leaves it.
    int activeBefore = 0;
    bool needSample = false;
    AnimationState* lastStopped = nullptr;
    for (size_t i = 0; i < m_States.size();)
    {
        AnimationState* state = m_States[i];
        // Counted before Update, while needSample is set after it: a state that stops in this very
        // step counts in the first and not in the second, which is how the final-sample case below
        // is recognised.
        if (state->IsActive())
            activeBefore++;
        if (state->GetEnabled() && state->Update(time) && !state->IsPendingRemoval())
            lastStopped = state;
        if (state->IsActive())
            needSample = true;
        // Collected before a possible release, so that a leaving state's requests are not lost
        // with it.
        m_DirtyFlags |= state->TakeDirtyFlags();
        if (state->IsPendingRemoval())
        {
            m_States.erase(m_States.begin() + (std::ptrdiff_t)i);
            if (lastStopped == state)
                lastStopped = nullptr;
            ReleaseState(state);
            m_DirtyFlags |= AnimationState::kLayerDirty;
            // No step forward: the erase has moved the next state to index i.
            continue;
        }
        i++;
    }

    // Queue pass: a play starts once its layer (with mode 4, the whole animation) is free.
    for (auto it = m_QueuedPlays.begin(); it != m_QueuedPlays.end();)
    {
        // Entries are tried in order, and each start is visible to the next test. Of two plays
        // queued for the same idle layer, the first enables its clone here and the second then
        // finds the layer busy and waits.
        const bool wait = (it->playMode & kStopAll) ? IsPlaying() : IsPlayingLayer(it->state->GetLayer());
        if (wait)
        {
            ++it;
            continue;
        }
        AnimationState* state = it->state;
        // Copied out because the erase below destroys the entry.
        const int playMode = it->playMode;
        const float fadeLength = it->fadeLength;
        it = m_QueuedPlays.erase(it);
        CrossFadeState(*state, fadeLength, playMode);
        needSample = true;
    }

    // A single animation that ends by fading out is sampled once more at its stop time.
    AnimationState* finalSample = nullptr;
    // One state was active and none is now. With two or more that all stopped together, or with
    // none active from the start, the frame ends without sampling.
    if (activeBefore == 1 && !needSample)
    {
        if (lastStopped == nullptr)
            return;
        finalSample = lastStopped;
        finalSample->BeginFinalSample();
    }
    else if (!needSample)
        return;

    // Before sampling, so that no curve is read through an outdated table or written to an
    // outdated target.
    if (m_DirtyFlags & AnimationState::kRebindDirty)
        RebindCurves();
    if (m_DirtyFlags & AnimationState::kLayerDirty)
    {
        if (!m_States.empty())
            SortStates();
        m_DirtyFlags &= ~(UInt32)AnimationState::kLayerDirty;
        m_ActiveMask = 0;
    }

    // Without bindings there is nothing to write to, but a final sample begun above must still be
    // ended below.
    if (!m_BoundCurves.empty())
        SampleCurves();

    if (finalSample != nullptr)
        finalSample->EndFinalSample();

    // Last: the objects told may run script code that changes or destroys anything, this
    // animation included.
    if (!m_WrittenObjects.empty())
        NotifyWrittenObjects();
}

void Animation::NotifyWrittenObjects()
{
    std::vector<SInt32> targets;
    // Moved to a local list because the calls below can destroy this animation or add to its
    // member list while the loop runs.
    targets.swap(m_WrittenObjects);
    const SInt32 self = GetInstanceID();
    // Instance IDs instead of pointers: an object destroyed by an earlier call in this loop no
    // longer resolves and is skipped.
    for (SInt32 id : targets)
        if (Object* target = InstanceIDToObject(id))
        {
            target->OnAfterLoad(0);
            target->SetDirty();
        }
    // The storage serves the next frame, unless the animation went meanwhile.
    if (InstanceIDToObject(self) == this && m_WrittenObjects.empty())
    {
        targets.clear();
        targets.swap(m_WrittenObjects);
    }
}
