#pragma once
// The four per-level managers that call their behaviours once per pass: Update, FixedUpdate,
// LateUpdate and a late Update pass. Members join and leave only through a pending list
// applied at the start of the next pass, so that nothing a member does during a pass can
// disturb the walk.
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/BasicTypes.h"
#include "Runtime/Utilities/Seam.h"

class Behaviour;
class BaseBehaviourManager;

// The call a pass makes on each member that still resolves to a registered behaviour.
typedef void BehaviourPassCall(Behaviour* member);

// The behaviour operation a pass calls.
enum BehaviourPassKind
{
    kPassUpdate = 0,
    kPassFixedUpdate = 1,
    kPassLateUpdate = 2,
};

// A walk of the members that a higher subsystem can take over (the script runtime calls its
// behaviours from one managed loop). Until the composition root fills it the manager walks
// every member itself.
#define ZORVA_BEHAVIOUR_PASS_RUNNER(ENTRY)                                                             \
    /* Walks from `first` in order, with the manager's rules, and returns the index where the */    \
    /* manager's own walk goes on: first when it did nothing, the member count when it finished. */ \
    ENTRY(size_t, run, (BaseBehaviourManager& manager, BehaviourPassKind kind, size_t first))        \
    /* Forgets the runner's per-manager state. */                                                    \
    ENTRY(void, release, (BaseBehaviourManager& manager))

struct BehaviourPassRunner
{
    ZORVA_BEHAVIOUR_PASS_RUNNER(ZORVA_SEAM_FIELD)
};
const BehaviourPassRunner& GetBehaviourPassRunner();
BehaviourPassRunner GetDefaultBehaviourPassRunner();
ZORVA_SEAM_DECLARE(BehaviourPassRunner)

// Every Behaviour destructor counts here: a pass holding member pointers from before a
// change of the count looks its members up again.
void NoteBehaviourDestroyed();
UInt32 GetBehaviourDestroyedCount();

class BaseBehaviourManager : public LevelGameManager
{
    DECLARE_OBJECT_CLASS(BaseBehaviourManager, LevelGameManager, 34)
public:
    BaseBehaviourManager() = default;
    ~BaseBehaviourManager() override;

    void QueueAddBehaviour(SInt32 instanceID) { m_Pending.push_back({true, instanceID}); }
    void QueueRemoveBehaviour(SInt32 instanceID) { m_Pending.push_back({false, instanceID}); }

    // One pass.
    virtual void Update() = 0;

    // Members in ascending instance-ID order.
    const std::vector<SInt32>& GetMembers() const { return m_Members; }
    size_t GetPendingCount() const { return m_Pending.size(); }

    // ---- For pass runners ----
    // Changes whenever the member list does; a walk that sees it change mid-way goes on by
    // index with lookups, as the manager's own walk does.
    UInt32 GetMembersVersion() const { return m_MembersVersion; }
    // Where it lives, for a walk in managed code that reads it between its calls.
    const UInt32* GetMembersVersionAddress() const { return &m_MembersVersion; }
    // The registered behaviour at a member index, or null to skip it: the held pointer while
    // no behaviour was destroyed since it was taken, else a lookup (loading on demand).
    Behaviour* GetParticipatingMember(size_t index);
    // The held pointer of a member that is in memory, without a lookup; null when none is
    // held (look it up at its turn). Valid from the start of a pass until the member list
    // or the destroyed count changes.
    Behaviour* GetHeldMember(size_t index) const
    {
        return index < m_Held.size() && m_HeldVersion == m_MembersVersion &&
                       m_HeldDestroyedCount == GetBehaviourDestroyedCount()
                   ? m_Held[index]
                   : nullptr;
    }
    // The runner's own state, freed through its release call with the manager.
    void* runnerState = nullptr;

protected:
    // Applies the pending list, then calls `call` on every member that resolves, in
    // ascending ID order.
    void CommonUpdate(BehaviourPassKind kind, BehaviourPassCall* call);

private:
    void ApplyPendingChanges();
    void RefreshHeldMembers();

    struct PendingChange
    {
        bool add;
        SInt32 instanceID;
    };
    // A sorted vector: the pass walks it every frame, while changes are rare and batched.
    std::vector<SInt32> m_Members;
    std::vector<PendingChange> m_Pending;
    // The members as behaviours, index for index, so that a pass needs no lookup per member;
    // null where a member was not in memory or not a behaviour when they were taken (those
    // are looked up at their turn). Valid while m_HeldDestroyedCount matches the global
    // count and m_HeldVersion the member list.
    std::vector<Behaviour*> m_Held;
    UInt32 m_HeldDestroyedCount = 0;
    UInt32 m_HeldVersion = 0;
    UInt32 m_MembersVersion = 1;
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
