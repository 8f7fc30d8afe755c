#pragma once
// The four per-level managers that call their behaviours once per pass: Update, FixedUpdate,
// LateUpdate and a late Update pass. Members join and leave only through a pending list
// applied at the start of the next pass, so that nothing a member does during a pass can
// disturb the walk.
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;

// The call a pass makes on each member that still resolves to an object.
typedef void BehaviourPassCall(Object* member);

class BaseBehaviourManager : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(BaseBehaviourManager, LevelGameManager, 34)
public:
    BaseBehaviourManager() = default;

    void QueueAddBehaviour(SInt32 instanceID) { m_Pending.push_back({true, instanceID}); }
    void QueueRemoveBehaviour(SInt32 instanceID) { m_Pending.push_back({false, instanceID}); }

    // One pass.
    virtual void Update() = 0;

    // Members in ascending instance-ID order.
    const std::vector<SInt32>& GetMembers() const { return m_Members; }
    size_t GetPendingCount() const { return m_Pending.size(); }

protected:
    // Applies the pending list, then calls `call` on every member that resolves, in
    // ascending ID order.
    void CommonUpdate(BehaviourPassCall* call);

private:
    void ApplyPendingChanges();

    struct PendingChange
    {
        bool add;
        SInt32 instanceID;
    };
    // A sorted vector: the pass walks it every frame, while changes are rare and batched.
    std::vector<SInt32> m_Members;
    std::vector<PendingChange> m_Pending;
};

class BehaviourManager : public BaseBehaviourManager
{
    DECLARE_OBJECT_CLASS(BehaviourManager, BaseBehaviourManager, 7)
public:
    void Update() override;
};

class FixedBehaviourManager : public BaseBehaviourManager
{
    DECLARE_OBJECT_CLASS(FixedBehaviourManager, BaseBehaviourManager, 46)
public:
    void Update() override;
};

class LateBehaviourManager : public BaseBehaviourManager
{
    DECLARE_OBJECT_CLASS(LateBehaviourManager, BaseBehaviourManager, 35)
public:
    void Update() override;
};

// Nothing in the player joins this one; its pass only applies its pending list.
class UpdateManager : public BaseBehaviourManager
{
    DECLARE_OBJECT_CLASS(UpdateManager, BaseBehaviourManager, 63)
public:
    void Update() override;
};

// The managers of the current level; null while their slots are empty (between levels).
BehaviourManager* GetBehaviourManager();
FixedBehaviourManager* GetFixedBehaviourManager();
LateBehaviourManager* GetLateBehaviourManager();
UpdateManager* GetUpdateManager();
