// What a step reports: which actor pairs touch and which shapes are inside triggers, read
// from Bullet's manifolds after the step and compared with the step before, as the step's
// events.
#include <algorithm>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
// Resolves one side of a contact point to a kit shape. A trigger's collision object points
// straight at its shape, while a body's points at its actor, which looks the shape up by the
// point's child index. The lookup can give null, so callers test the result.
KitShape* KitScene::ShapeOfPoint(const btCollisionObject* object, int childIndex) const
{
    if (object->getUserIndex() == kTriggerObject)
        return static_cast<KitShape*>(object->getUserPointer());
    return static_cast<const KitActor*>(object->getUserPointer())->SolidShapeOfPart(childIndex);
}

// Rebuilds the lists of the present from Bullet's manifolds: m_Overlaps for triggers, m_Manifolds
// for contacts worth reporting, and m_Touching with one entry per actor pair. The two report
// methods then merge these with the lists of the step before, which is why the lists must leave
// here sorted and without duplicate keys.
void KitScene::GatherPairs()
{
    const bool contacts = m_NotifyWanted && ContactNotificationsPossible();
    const bool triggers = m_TriggerObjects > 0 || !m_WereOverlapping.empty();
    // The report methods swap their lists with the previous step's, so old pairs are still in
    // here. Clearing comes before the early return so that a step with nothing to watch compares
    // against an empty present.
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
                // A trigger needs real overlap, not the skin tolerance used for contacts: a
                // distance of 0 counts, a gap of 0.001 does not.
                if (point.getDistance() > 0.0f)
                    continue;
                // m_index0 belongs to the manifold's first object and m_index1 to its second, so
                // the other shape's index is on the side the trigger is not on.
                KitShape* otherShape = ShapeOfPoint(other, firstIsTrigger ? point.m_index1 : point.m_index0);
                // The trigger's ID fills the upper half of the key and the other shape's the
                // lower: trigger 3 with shape 7 gives 0x0000000300000007. One entry is added per
                // overlapping point, so duplicates are expected here and removed below.
                if (otherShape != nullptr)
                    m_Overlaps.push_back({((UInt64)trigger->m_ID << 32) | otherShape->m_ID, trigger, otherShape});
            }
            continue;
        }
        if (!contacts || kind0 != kBodyObject || kind1 != kBodyObject)
            continue;
        const KitActor* actor0 = static_cast<const KitActor*>(object0->getUserPointer());
        const KitActor* actor1 = static_cast<const KitActor*>(object1->getUserPointer());
        // A pair whose groups ask for nothing is dropped here, so it reaches neither m_Touching
        // nor, a step later, the list that end events come from.
        if (getActorGroupPairFlags(actor0->getGroup(), actor1->getGroup()) == 0)
            continue;
        bool touching = false;
        // One point closer than the tolerance is enough. With the default skin width of 0.025 a
        // gap of 0.01 touches and a gap of exactly 0.025 does not.
        for (int j = 0; j < points && !touching; j++)
            touching = manifold->getContactPoint(j).getDistance() < tolerance;
        if (touching)
            m_Manifolds.push_back({PairKey(actor0->m_ID, actor1->m_ID), (UInt32)i, manifold});
    }

    std::sort(m_Overlaps.begin(), m_Overlaps.end());
    // std::unique drops neighbouring equals only, so it depends on the sort above. A duplicate
    // left in would break the merge in ReportTriggers and report one overlap twice.
    m_Overlaps.erase(std::unique(m_Overlaps.begin(), m_Overlaps.end(),
                                 [](const TriggerPair& a, const TriggerPair& b) { return a.key == b.key; }),
                     m_Overlaps.end());

    // Two actors can share several manifolds, for which the key ties. The manifold's index settles
    // the tie, since std::sort promises no order among equals.
    std::sort(m_Manifolds.begin(), m_Manifolds.end(), [](const ManifoldRef& a, const ManifoldRef& b) {
        return a.key != b.key ? a.key < b.key : a.order < b.order;
    });
    // Each run of equal keys becomes one TouchingPair. Keys 5, 5, 9 give a pair with firstManifold
    // 0 and manifoldCount 2, then one with firstManifold 2 and manifoldCount 1.
    for (UInt32 i = 0; i < m_Manifolds.size();)
    {
        UInt32 end = i + 1;
        while (end < m_Manifolds.size() && m_Manifolds[end].key == m_Manifolds[i].key)
            end++;
        const btPersistentManifold* first = m_Manifolds[i].manifold;
        TouchingPair pair;
        pair.key = m_Manifolds[i].key;
        // The first manifold of the run fixes which actor is 0 and which is 1. Others of the run
        // may hold the two bodies the other way round, which AddContactEvent checks for each
        // manifold.
        pair.actor[0] = static_cast<KitActor*>(first->getBody0()->getUserPointer());
        pair.actor[1] = static_cast<KitActor*>(first->getBody1()->getUserPointer());
        // The flags travel with the pair, so that an end of touch in a later step is judged by
        // what was asked for while the actors still touched.
        pair.flags = getActorGroupPairFlags(pair.actor[0]->getGroup(), pair.actor[1]->getGroup());
        pair.firstManifold = i;
        pair.manifoldCount = end - i;
        m_Touching.push_back(pair);
        i = end;
    }
}

// Merges the sorted overlaps of this step and the last. With 3 and 7 before and 3 and 9 now, key 3
// stays, 7 leaves and 9 enters. Both lists must be in key order for this to work.
void KitScene::ReportTriggers()
{
    size_t now = 0;
    size_t before = 0;
    auto report = [this](const TriggerPair& p, NxTriggerFlag status) {
        if (p.trigger->m_Flags & status)
            m_TriggerEvents.push_back({p.trigger->Nx(), p.other->Nx(), status});
    };
    while (now < m_Overlaps.size() || before < m_WereOverlapping.size())
    {
        const bool hasNow = now < m_Overlaps.size();
        const bool hasBefore = before < m_WereOverlapping.size();
        // The order of the tests keeps the indexing in range: the second branch is reached with
        // hasNow only if hasBefore holds too, and the last one only when an older entry is left.
        if (hasNow && (!hasBefore || m_Overlaps[now].key < m_WereOverlapping[before].key))
            report(m_Overlaps[now++], NX_TRIGGER_ON_ENTER);
        else if (hasNow && m_Overlaps[now].key == m_WereOverlapping[before].key)
        {
            before++;
            report(m_Overlaps[now++], NX_TRIGGER_ON_STAY);
        }
        else
            report(m_WereOverlapping[before++], NX_TRIGGER_ON_LEAVE);
    }
    // This step's overlaps become the past of the next one. Swapping keeps the storage of both
    // vectors.
    m_WereOverlapping.swap(m_Overlaps);
}

// Appends one event and, for touches that start or go on, its shape pairs and points. The event
// names its shape pairs by first index and count, and each shape pair names its points the same
// way, so the shared arrays may only be appended to while events are built.
void KitScene::AddContactEvent(const TouchingPair& pair, UInt32 events)
{
    NxContactEvent event;
    event.actors[0] = pair.actor[0];
    event.actors[1] = pair.actor[1];
    event.events = events;
    event.sumNormalForce = Vector3f::zero;
    event.sumFrictionForce = Vector3f::zero;
    event.firstShapePair = (UInt32)m_ContactShapePairs.size();
    event.shapePairCount = 0;
    // An end event carries no forces or points. Its pair comes from the previous step, whose
    // manifold indices no longer fit m_Manifolds, so it must return before the loop below.
    if ((events & (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH)) == 0)
    {
        m_ContactEvents.push_back(event);
        return;
    }
    const float tolerance = ContactTolerance();
    // Bullet stores impulses; dividing by the step's length gives forces: an impulse of 0.5 over
    // 0.02 is a force of 25. Without a step length the forces are reported as zero.
    const float toForce = m_StepLength > 0.0f ? 1.0f / m_StepLength : 0.0f;
    btVector3 normalSum(0.0f, 0.0f, 0.0f);
    btVector3 frictionSum(0.0f, 0.0f, 0.0f);
    btVector3 patchNormal(0.0f, 0.0f, 0.0f);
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
            // Either way the point reported lies on the surface of the second actor.
            const btVector3& position = swapped ? point.getPositionWorldOnA() : point.getPositionWorldOnB();
            const float force = point.getAppliedImpulse() * toForce;
            normalSum += normal * force;
            frictionSum += (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                            point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) *
                           (toForce * sign);

            // A new record starts with the event's first point and whenever the shapes change.
            // Testing the count first keeps back() off an empty vector and stops this event from
            // adding to the previous event's record. Only neighbouring points merge, so shapes
            // that alternate give several records.
            if (event.shapePairCount == 0 || m_ContactShapePairs.back().shapes[0] != shape0->Nx() ||
                m_ContactShapePairs.back().shapes[1] != shape1->Nx())
            {
                m_ContactShapePairs.push_back({{shape0->Nx(), shape1->Nx()}, (UInt32)m_ContactPoints.size(), 0});
                event.shapePairCount++;
                patchNormal = normal;
            }
            // Points of a pair whose normals (nearly) agree form a patch and share its normal.
            else if (patchNormal.dot(normal) < 0.999f)
                patchNormal = normal;
            // The point is appended right after its record's count goes up, which keeps each
            // record's points contiguous from its first index. A dot product of 0.999 is about 2.6
            // degrees, so small differences between normals vanish from the points, while the
            // force sum above uses each point's own normal.
            m_ContactShapePairs.back().pointCount++;
            m_ContactPoints.push_back({FromBt(position), FromBt(patchNormal), point.getDistance(), force});
        }
    }
    event.sumNormalForce = FromBt(normalSum);
    event.sumFrictionForce = FromBt(frictionSum);
    m_ContactEvents.push_back(event);
}

// Walks both sorted pair lists side by side: a key found only now has started, one in both lists
// goes on, one found only before has ended.
void KitScene::ReportContacts()
{
    size_t now = 0;
    size_t before = 0;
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
            // The first step of a touch can carry both the start and the touch bit, later ones the
            // touch bit alone. A pair that asked only for the end yields no event here but stays
            // in m_Touching, which is how its end is noticed.
            const UInt32 events =
                pair.flags & (started ? (NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH) : NX_NOTIFY_ON_TOUCH);
            if (events != 0)
                AddContactEvent(pair, events);
        }
        else
        {
            const TouchingPair& pair = m_WasTouching[before++];
            if ((pair.flags & NX_NOTIFY_ON_END_TOUCH) != 0)
                AddContactEvent(pair, NX_NOTIFY_ON_END_TOUCH);
        }
    }
    m_WasTouching.swap(m_Touching);
}

// Hands out raw pointers into the event vectors. Adding to a vector can move its storage, so this
// has to run again after the last event is added and after the vectors are cleared. What it
// publishes lasts until the next simulate.
void KitScene::PublishEvents()
{
    m_Events.triggers = m_TriggerEvents.data();
    m_Events.triggerCount = (UInt32)m_TriggerEvents.size();
    m_Events.contacts = m_ContactEvents.data();
    m_Events.contactCount = (UInt32)m_ContactEvents.size();
    m_Events.shapePairs = m_ContactShapePairs.data();
    m_Events.points = m_ContactPoints.data();
    m_Events.jointBreaks = m_BreakEvents.data();
    m_Events.jointBreakCount = (UInt32)m_BreakEvents.size();
}
} // namespace physkit
