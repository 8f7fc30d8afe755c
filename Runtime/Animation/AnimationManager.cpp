/*
 * Runs the update walk over the registered animations and keeps that walk valid while its list
 * changes. A tick picks one of two intrusive lists by the time manager's state, then visits each
 * node through a shared cursor. Animations leaving during the walk report to NodeLeaving first,
 * which moves the cursor on. The free functions at the top reach the manager through the manager
 * table and do nothing when it is absent.
 */
#include "Runtime/Animation/AnimationManager.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Filters/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

IMPLEMENT_CLASS(AnimationManager)
IMPLEMENT_OBJECT_SERIALIZE(AnimationManager)

template <class TransferFunction> void AnimationManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

AnimationManager::~AnimationManager()
{
    m_Animations.Clear();
    m_FixedAnimations.Clear();
}

AnimationManager* GetAnimationManager()
{
    return static_cast<AnimationManager*>(GetManagerByIndexIfPresent(ManagerTable::kAnimationManager));
}

void UpdateAnimationManager()
{
    if (AnimationManager* manager = GetAnimationManager())
        manager->Update();
}

namespace
{
void SetAnimationVisible(Object& animation, bool visible)
{
    if (Animation* target = dynamic_object_cast<Animation>(&animation))
        target->SetVisible(visible);
}
} // namespace

SkinnedMeshAnimationServices GetAnimationSkinnedMeshServices()
{
    return {&SetAnimationVisible};
}

void AnimationManager::NodeLeaving(const IntrusiveListNode& node)
{
    // This must run while the node is still linked, since GetNext is read from it. If the node was
    // the last one, the cursor becomes the list head and the walk ends.
    if (m_Cursor == &node)
        m_Cursor = node.GetNext();
}

void AnimationManager::AddAnimation(IntrusiveListNode& node, bool animatePhysics)
{
    GetAnimations(animatePhysics).PushFront(node);
}

void AnimationManager::Update()
{
    TimeManager* timeManager = GetTimeManager();
    const double time = timeManager != nullptr ? timeManager->GetCurTime() : 0.0;
    const bool fixedStep = timeManager != nullptr && timeManager->IsUsingFixedTimeStep();
    IntrusiveList& list = GetAnimations(fixedStep);
    // Animations that join during the walk enter at the front and wait for the next one.
    IntrusiveListNode* const end = &list.GetHead();
    for (IntrusiveListNode* node = list.First(); node != end; node = m_Cursor)
    {
        // The successor is stored before the update because the update may unlink this very node.
        m_Cursor = node->GetNext();
        node->GetOwner<Animation>()->UpdateAnimation(time);
    }
    m_Cursor = nullptr;
    SetDirty();
}

void AnimationManager::SampleDefaultClips(double time)
{
    for (IntrusiveList* list : {&m_FixedAnimations, &m_Animations})
        for (IntrusiveListNode* node = list->First(); node != list->End(); node = node->GetNext())
            node->GetOwner<Animation>()->SampleDefaultClip(time);
}
