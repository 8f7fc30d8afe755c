#pragma once
// The global manager that drives every playing Animation: one list of animations updated
// once per frame, one of those that move physics objects and are updated inside every fixed
// step. It owns none of them; an Animation links its own node in and out.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AnimationManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(AnimationManager, GlobalGameManager, 71)
    DECLARE_OBJECT_SERIALIZE()
public:
    AnimationManager() = default;
    ~AnimationManager() override;

    // Updates the list that matches the time manager's state: the animate-physics list while
    // a fixed step runs, the other one otherwise; the most recently registered first.
    void Update();
    // The default clip of every listed animation, sampled at the time: the animate-physics
    // list first. An operation offered to callers; nothing in the player calls it.
    void SampleDefaultClips(double time);

    // Links an Animation's node at the front of the list for its setting.
    void AddAnimation(IntrusiveListNode& node, bool animatePhysics);
    // Called before a node leaves its list: a walk that was to visit it next moves on past it.
    void NodeLeaving(const IntrusiveListNode& node);
    IntrusiveList& GetAnimations(bool animatePhysics) { return animatePhysics ? m_FixedAnimations : m_Animations; }

private:
    IntrusiveList m_Animations;
    IntrusiveList m_FixedAnimations;
    // The node the running walk visits next, kept valid when nodes leave (an animation's
    // update can run script code that disables or destroys other animations).
    IntrusiveListNode* m_Cursor = nullptr;
};

// Manager-table slot 8; null while the slot is empty.
AnimationManager* GetAnimationManager();
// The player loop's animation stage: the manager's update when there is a manager.
void UpdateAnimationManager();
// The skinned renderers' word that the character an animation drives is seen or not: the
// animation's side of the skinned renderers' service table.
SkinnedMeshAnimationServices GetAnimationSkinnedMeshServices();
