#include "Runtime/Misc/BehaviourManager.h"

#include <algorithm>

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Misc/Behaviour.h"
#include "Runtime/Utilities/SeamDefaults.h"

namespace
{
// Up to this many records are applied one by one; more (a scene load) are merged in one
// sweep so that a large batch costs O(n log n), not O(n^2).
const size_t kDirectApplyLimit = 32;
} // namespace

IMPLEMENT_ABSTRACT_CLASS(BaseBehaviourManager)
IMPLEMENT_CLASS(BehaviourManager)
IMPLEMENT_CLASS(FixedBehaviourManager)
IMPLEMENT_CLASS(UpdateManager)
IMPLEMENT_CLASS(LateBehaviourManager)

BehaviourManager* GetBehaviourManager()
{
    return static_cast<BehaviourManager*>(GetManagerByIndex(ManagerTable::kBehaviourManager));
}

FixedBehaviourManager* GetFixedBehaviourManager()
{
    return static_cast<FixedBehaviourManager*>(GetManagerByIndex(ManagerTable::kFixedBehaviourManager));
}

LateBehaviourManager* GetLateBehaviourManager()
{
    return static_cast<LateBehaviourManager*>(GetManagerByIndex(ManagerTable::kLateBehaviourManager));
}

UpdateManager* GetUpdateManager()
{
    return static_cast<UpdateManager*>(GetManagerByIndex(ManagerTable::kUpdateManager));
}

namespace
{
UInt32 gBehavioursDestroyed = 0;

void CallUpdate(Behaviour* behaviour)
{
    behaviour->Update();
}

void CallFixedUpdate(Behaviour* behaviour)
{
    behaviour->FixedUpdate();
}

void CallLateUpdate(Behaviour* behaviour)
{
    behaviour->LateUpdate();
}

size_t WalkNothing(BaseBehaviourManager&, BehaviourPassKind, size_t first)
{
    return first;
}
} // namespace

BehaviourPassRunner GetDefaultBehaviourPassRunner()
{
    BehaviourPassRunner table;
    ZORVA_BEHAVIOUR_PASS_RUNNER(ZORVA_SEAM_NOTHING)
    table.run = &WalkNothing;
    return table;
}

ZORVA_SEAM_STORAGE(BehaviourPassRunner)

void NoteBehaviourDestroyed()
{
    gBehavioursDestroyed++;
}

UInt32 GetBehaviourDestroyedCount()
{
    return gBehavioursDestroyed;
}

BaseBehaviourManager::~BaseBehaviourManager()
{
    GetBehaviourPassRunner().release(*this);
}

void BaseBehaviourManager::RefreshHeldMembers()
{
    if (m_HeldVersion == m_MembersVersion && m_HeldDestroyedCount == gBehavioursDestroyed)
        return;
    // Only what is in memory: loading on demand stays at the member's turn in the walk.
    m_Held.resize(m_Members.size());
    for (size_t i = 0; i < m_Members.size(); i++)
        m_Held[i] = dynamic_object_cast<Behaviour>(InstanceIDToObject(m_Members[i]));
    m_HeldVersion = m_MembersVersion;
    m_HeldDestroyedCount = gBehavioursDestroyed;
}

Behaviour* BaseBehaviourManager::GetParticipatingMember(size_t index)
{
    if (index >= m_Members.size())
        return nullptr;
    Behaviour* behaviour = nullptr;
    if (m_HeldVersion == m_MembersVersion && m_HeldDestroyedCount == gBehavioursDestroyed && m_Held[index] != nullptr)
        behaviour = m_Held[index];
    else
        behaviour = dynamic_object_cast<Behaviour>(ResolveInstanceID(m_Members[index]));
    // A member that has left its managers since the pass applied its pending list
    // (disabled, deactivated) is passed over: its registered flag is already clear.
    return behaviour != nullptr && behaviour->IsRegistered() ? behaviour : nullptr;
}

void BaseBehaviourManager::ApplyPendingChanges()
{
    if (m_Pending.empty())
        return;
    m_MembersVersion++;

    if (m_Pending.size() <= kDirectApplyLimit)
    {
        for (const PendingChange& change : m_Pending)
        {
            std::vector<SInt32>::iterator at = std::lower_bound(m_Members.begin(), m_Members.end(), change.instanceID);
            const bool present = at != m_Members.end() && *at == change.instanceID;
            if (change.add && !present)
                m_Members.insert(at, change.instanceID);
            else if (!change.add && present)
                m_Members.erase(at);
        }
        m_Pending.clear();
        return;
    }

    // Applied in order, the records of one ID leave it a member exactly when the last of
    // them is an add.
    std::stable_sort(m_Pending.begin(), m_Pending.end(),
                     [](const PendingChange& a, const PendingChange& b) { return a.instanceID < b.instanceID; });
    std::vector<SInt32> merged;
    merged.reserve(m_Members.size() + m_Pending.size());
    size_t m = 0;
    size_t p = 0;
    while (p < m_Pending.size())
    {
        // The last record of this ID's run.
        size_t last = p;
        while (last + 1 < m_Pending.size() && m_Pending[last + 1].instanceID == m_Pending[p].instanceID)
            last++;
        const PendingChange& change = m_Pending[last];
        p = last + 1;

        while (m < m_Members.size() && m_Members[m] < change.instanceID)
            merged.push_back(m_Members[m++]);
        if (m < m_Members.size() && m_Members[m] == change.instanceID)
            m++;
        if (change.add)
            merged.push_back(change.instanceID);
    }
    merged.insert(merged.end(), m_Members.begin() + (std::ptrdiff_t)m, m_Members.end());
    m_Members.swap(merged);
    m_Pending.clear();
}

void BaseBehaviourManager::CommonUpdate(BehaviourPassKind kind, BehaviourPassCall* call)
{
    ApplyPendingChanges();
    RefreshHeldMembers();
    size_t first = 0;
    if (!m_Members.empty())
        first = GetBehaviourPassRunner().run(*this, kind, 0);
    // Indexed and bounds-checked on every step: the set only changes in ApplyPendingChanges,
    // but a member that starts a nested pass of this manager must not leave this walk on
    // freed storage.
    for (size_t i = first; i < m_Members.size(); i++)
        if (Behaviour* member = GetParticipatingMember(i))
            call(member);
}

void BehaviourManager::Update()
{
    CommonUpdate(kPassUpdate, &CallUpdate);
}

void FixedBehaviourManager::Update()
{
    CommonUpdate(kPassFixedUpdate, &CallFixedUpdate);
}

void LateBehaviourManager::Update()
{
    CommonUpdate(kPassLateUpdate, &CallLateUpdate);
}

void UpdateManager::Update()
{
    CommonUpdate(kPassUpdate, &CallUpdate);
}
