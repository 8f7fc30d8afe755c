// The reports of a step: which actor pairs touch and which shapes are inside triggers, read
// from Bullet's manifolds after the step and compared with the step before.
#include <algorithm>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
KitShape* KitScene::ShapeOfPoint(const btCollisionObject* object, int childIndex) const
{
    if (object->getUserIndex() == kTriggerObject)
        return static_cast<KitShape*>(object->getUserPointer());
    return static_cast<const KitActor*>(object->getUserPointer())->SolidShapeOfPart(childIndex);
}

void KitScene::GatherPairs()
{
    const bool contacts = m_ContactReport != nullptr && m_NotifyWanted;
    const bool triggers = m_TriggerReport != nullptr;
    m_Manifolds.clear();
    m_Overlaps.clear();
    m_Touching.clear();
    if (!contacts && !triggers)
        return;

    const float tolerance = ContactTolerance();
    const int count = m_Dispatcher->getNumManifolds();
    for (int i = 0; i < count; i++)
    {
        const btPersistentManifold* manifold = m_Dispatcher->getManifoldByIndexInternal(i);
        const int points = manifold->getNumContacts();
        if (points == 0)
            continue;
        const btCollisionObject* object0 = manifold->getBody0();
        const btCollisionObject* object1 = manifold->getBody1();
        const int kind0 = object0->getUserIndex();
        const int kind1 = object1->getUserIndex();
        if (kind0 == kTriggerObject || kind1 == kTriggerObject)
        {
            if (!triggers)
                continue;
            const bool firstIsTrigger = kind0 == kTriggerObject;
            KitShape* trigger = static_cast<KitShape*>((firstIsTrigger ? object0 : object1)->getUserPointer());
            const btCollisionObject* other = firstIsTrigger ? object1 : object0;
            for (int j = 0; j < points; j++)
            {
                const btManifoldPoint& point = manifold->getContactPoint(j);
                if (point.getDistance() > 0.0f)
                    continue;
                KitShape* otherShape = ShapeOfPoint(other, firstIsTrigger ? point.m_index1 : point.m_index0);
                if (otherShape != nullptr)
                    m_Overlaps.push_back({((UInt64)trigger->m_ID << 32) | otherShape->m_ID, trigger, otherShape});
            }
            continue;
        }
        if (!contacts || kind0 != kBodyObject || kind1 != kBodyObject)
            continue;
        const KitActor* actor0 = static_cast<const KitActor*>(object0->getUserPointer());
        const KitActor* actor1 = static_cast<const KitActor*>(object1->getUserPointer());
        if (getActorGroupPairFlags(actor0->getGroup(), actor1->getGroup()) == 0)
            continue;
        bool touching = false;
        for (int j = 0; j < points && !touching; j++)
            touching = manifold->getContactPoint(j).getDistance() < tolerance;
        if (touching)
            m_Manifolds.push_back({PairKey(actor0->m_ID, actor1->m_ID), (UInt32)i, manifold});
    }

    std::sort(m_Overlaps.begin(), m_Overlaps.end());
    m_Overlaps.erase(std::unique(m_Overlaps.begin(), m_Overlaps.end(),
                                 [](const TriggerPair& a, const TriggerPair& b) { return a.key == b.key; }),
                     m_Overlaps.end());

    std::sort(m_Manifolds.begin(), m_Manifolds.end(), [](const ManifoldRef& a, const ManifoldRef& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    for (UInt32 i = 0; i < m_Manifolds.size();)
    {
        UInt32 end = i + 1;
        while (end < m_Manifolds.size() && m_Manifolds[end].key == m_Manifolds[i].key)
            end++;
        const btPersistentManifold* first = m_Manifolds[i].manifold;
        TouchingPair pair;
        pair.key = m_Manifolds[i].key;
        pair.actor[0] = static_cast<KitActor*>(first->getBody0()->getUserPointer());
        pair.actor[1] = static_cast<KitActor*>(first->getBody1()->getUserPointer());
        pair.flags = getActorGroupPairFlags(pair.actor[0]->getGroup(), pair.actor[1]->getGroup());
        pair.firstManifold = i;
        pair.manifoldCount = end - i;
        m_Touching.push_back(pair);
        i = end;
    }
}

void KitScene::ReportTriggers()
{
    if (m_TriggerReport == nullptr)
    {
        m_WereOverlapping.clear();
        return;
    }
    size_t now = 0;
    size_t before = 0;
    while (now < m_Overlaps.size() || before < m_WereOverlapping.size())
    {
        const bool hasNow = now < m_Overlaps.size();
        const bool hasBefore = before < m_WereOverlapping.size();
        if (hasNow && (!hasBefore || m_Overlaps[now].key < m_WereOverlapping[before].key))
        {
            const TriggerPair& p = m_Overlaps[now++];
            if (p.trigger->m_Flags & NX_TRIGGER_ON_ENTER)
                m_TriggerReport->onTrigger(*p.trigger, *p.other, NX_TRIGGER_ON_ENTER);
        }
        else if (hasNow && m_Overlaps[now].key == m_WereOverlapping[before].key)
        {
            const TriggerPair& p = m_Overlaps[now++];
            before++;
            if (p.trigger->m_Flags & NX_TRIGGER_ON_STAY)
                m_TriggerReport->onTrigger(*p.trigger, *p.other, NX_TRIGGER_ON_STAY);
        }
        else
        {
            const TriggerPair& p = m_WereOverlapping[before++];
            if (p.trigger->m_Flags & NX_TRIGGER_ON_LEAVE)
                m_TriggerReport->onTrigger(*p.trigger, *p.other, NX_TRIGGER_ON_LEAVE);
        }
    }
    m_WereOverlapping.swap(m_Overlaps);
}

void KitScene::FillContactStream(const TouchingPair& pair, NxContactPair& out)
{
    m_StreamPairs.clear();
    m_StreamPatches.clear();
    m_StreamPoints.clear();
    out.actors[0] = pair.actor[0];
    out.actors[1] = pair.actor[1];
    out.sumNormalForce = Vector3f::zero;
    out.sumFrictionForce = Vector3f::zero;
    const float tolerance = ContactTolerance();
    const float toForce = m_StepLength > 0.0f ? 1.0f / m_StepLength : 0.0f;
    btVector3 normalSum(0.0f, 0.0f, 0.0f);
    btVector3 frictionSum(0.0f, 0.0f, 0.0f);
    for (UInt32 m = pair.firstManifold; m < pair.firstManifold + pair.manifoldCount; m++)
    {
        const btPersistentManifold* manifold = m_Manifolds[m].manifold;
        const bool swapped = manifold->getBody0()->getUserPointer() != pair.actor[0];
        for (int j = 0; j < manifold->getNumContacts(); j++)
        {
            const btManifoldPoint& point = manifold->getContactPoint(j);
            if (point.getDistance() >= tolerance)
                continue;
            KitShape* shape0 = pair.actor[0]->SolidShapeOfPart(swapped ? point.m_index1 : point.m_index0);
            KitShape* shape1 = pair.actor[1]->SolidShapeOfPart(swapped ? point.m_index0 : point.m_index1);
            if (shape0 == nullptr || shape1 == nullptr)
                continue;
            // From the second actor towards the first; the force is the one on the first.
            const float sign = swapped ? -1.0f : 1.0f;
            const btVector3 normal = point.m_normalWorldOnB * sign;
            const btVector3& position = swapped ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
            const float force = point.getAppliedImpulse() * toForce;
            normalSum += normal * force;
            frictionSum += (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                            point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                           (toForce * sign);

            if (m_StreamPairs.empty() || m_StreamPairs.back().shapes[0] != shape0->Nx() ||
                m_StreamPairs.back().shapes[1] != shape1->Nx())
                m_StreamPairs.push_back({{shape0->Nx(), shape1->Nx()}, (UInt32)m_StreamPatches.size(), 0});
            NxContactStreamShapePair& shapes = m_StreamPairs.back();
            if (shapes.patchCount == 0 || ToBt(m_StreamPatches.back().normal).dot(normal) < 0.999f)
            {
                m_StreamPatches.push_back({FromBt(normal), (UInt32)m_StreamPoints.size(), 0});
                shapes.patchCount++;
            }
            m_StreamPatches.back().pointCount++;
            m_StreamPoints.push_back({FromBt(position), point.getDistance(), force});
        }
    }
    out.sumNormalForce = FromBt(normalSum);
    out.sumFrictionForce = FromBt(frictionSum);
    out.stream.pairs = m_StreamPairs.data();
    out.stream.pairCount = (UInt32)m_StreamPairs.size();
    out.stream.patches = m_StreamPatches.data();
    out.stream.points = m_StreamPoints.data();
}

void KitScene::ReportContacts()
{
    if (m_ContactReport == nullptr)
    {
        m_WasTouching.clear();
        return;
    }
    size_t now = 0;
    size_t before = 0;
    NxContactPair report;
    while (now < m_Touching.size() || before < m_WasTouching.size())
    {
        const bool hasNow = now < m_Touching.size();
        const bool hasBefore = before < m_WasTouching.size();
        if (hasNow && (!hasBefore || m_Touching[now].key <= m_WasTouching[before].key))
        {
            const bool started = !hasBefore || m_Touching[now].key < m_WasTouching[before].key;
            if (!started)
                before++;
            const TouchingPair& pair = m_Touching[now++];
            const UInt32 events =
                pair.flags & (started ? (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH) : NX_NOTIFY_ON_TOUCH);
            if (events == 0)
                continue;
            FillContactStream(pair, report);
            m_ContactReport->onContactNotify(report, events);
        }
        else
        {
            const TouchingPair& pair = m_WasTouching[before++];
            if ((pair.flags & NX_NOTIFY_ON_END_TOUCH) == 0)
                continue;
            report = NxContactPair();
            report.actors[0] = pair.actor[0];
            report.actors[1] = pair.actor[1];
            m_ContactReport->onContactNotify(report, NX_NOTIFY_ON_END_TOUCH);
        }
    }
    m_WasTouching.swap(m_Touching);
}
} // namespace physkit
