// Queries against a scene's current state: rays, overlaps and sweeps. The broadphase finds
// the collision objects near the query; each kit shape in them is then tested on its own, so
// that filtering by group and type and the reported shape are exact also for compounds.
#include <cfloat>
#include <cmath>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
const float kLargestFloat = FLT_MAX;

struct ShapeFilter
{
    UInt32 types;
    UInt32 groups;
    bool Passes(const KitShape& shape) const
    {
        const UInt32 type = shape.m_Actor.isDynamic() ? NX_DYNAMIC_SHAPES : NX_STATIC_SHAPES;
        return (types & type) != 0 && ((groups >> shape.m_Group) & 1u) != 0;
    }
};

// Calls visit(shape, world transform) for each kit shape a collision object carries.
template <class Visit> void ForEachShape(btCollisionObject* object, Visit&& visit)
{
    const int kind = object->getUserIndex();
    if (kind == kTriggerObject)
    {
        visit(*static_cast<KitShape*>(object->getUserPointer()), object->getWorldTransform());
        return;
    }
    if (kind != kBodyObject)
        return;
    const KitActor* actor = static_cast<const KitActor*>(object->getUserPointer());
    if (!actor->HasCompound())
    {
        if (KitShape* shape = actor->SolidShapeOfPart(-1))
            visit(*shape, object->getWorldTransform());
        return;
    }
    const btCompoundShape* compound = static_cast<const btCompoundShape*>(object->getCollisionShape());
    for (int i = 0; i < compound->getNumChildShapes(); i++)
        if (KitShape* shape = actor->SolidShapeOfPart(i))
            visit(*shape, object->getWorldTransform() * compound->getChildTransform(i));
}

template <class Visit> struct AabbVisitor final : btBroadphaseAabbCallback
{
    explicit AabbVisitor(Visit& v) : visit(v) {}
    bool process(const btBroadphaseProxy* proxy) override
    {
        visit(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    Visit& visit;
};

template <class Visit> void VisitObjectsInBox(KitScene& scene, const btVector3& lo, const btVector3& hi, Visit visit)
{
    AabbVisitor<Visit> visitor(visit);
    scene.World()->getBroadphase()->aabbTest(lo, hi, visitor);
}

template <class Visit> struct RayVisitor final : btBroadphaseRayCallback
{
    RayVisitor(Visit& v, const btVector3& from, const btVector3& to) : visit(v)
    {
        btVector3 direction = to - from;
        const float length = direction.length();
        if (length > 0.0f)
            direction /= length;
        for (int i = 0; i < 3; i++)
        {
            m_rayDirectionInverse[i] = direction[i] == 0.0f ? (float)BT_LARGE_FLOAT : 1.0f / direction[i];
            m_signs[i] = m_rayDirectionInverse[i] < 0.0f;
        }
        m_lambda_max = length;
    }
    bool process(const btBroadphaseProxy* proxy) override
    {
        visit(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return true;
    }
    Visit& visit;
};

template <class Visit> void VisitObjectsOnRay(KitScene& scene, const btVector3& from, const btVector3& to, Visit visit)
{
    RayVisitor<Visit> visitor(visit, from, to);
    scene.World()->getBroadphase()->rayTest(from, to, visitor);
}

// The length of the ray that matters: up to the maximum distance, and no further than the
// box around everything the ray could meet. False when the ray misses that box.
bool UsefulRayLength(const btVector3& lo, const btVector3& hi, const NxRay& ray, float maxDist, float& length)
{
    float enter = 0.0f;
    float exit = maxDist;
    for (int i = 0; i < 3; i++)
    {
        const float o = ray.orig[i];
        const float d = ray.dir[i];
        if (std::fabs(d) < 1e-12f)
        {
            if (o < lo[i] || o > hi[i])
                return false;
            continue;
        }
        float t0 = (lo[i] - o) / d;
        float t1 = (hi[i] - o) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        exit = std::min(exit, t1);
        if (enter > exit)
            return false;
    }
    // A little beyond the box, so that a surface on its edge is still met.
    length = std::min(maxDist, exit + 0.01f);
    return length >= 0.0f;
}

float UsableDistance(float maxDist)
{
    // Not a number, or beyond the largest float (infinity): the largest float.
    return maxDist <= kLargestFloat ? maxDist : kLargestFloat;
}

struct ShapeRayHit final : btCollisionWorld::RayResultCallback
{
    btMatrix3x3 shapeBasis;
    btVector3 normal;
    int triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        normal = normalInWorldSpace ? result.m_hitNormalLocal : shapeBasis * result.m_hitNormalLocal;
        triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        return result.m_hitFraction;
    }
};

// One shape against a ray segment; the callback keeps the closest hit closer than its
// current fraction.
bool RayAgainstShape(const KitShape& shape, btCollisionObject* object, const btTransform& world,
                     const btTransform& from, const btTransform& to, ShapeRayHit& hit)
{
    const float before = hit.m_closestHitFraction;
    hit.shapeBasis = world.getBasis();
    btCollisionWorld::rayTestSingle(from, to, object, shape.Geometry(), world, hit);
    return hit.m_closestHitFraction < before;
}

void FillHit(const KitShape& shape, const NxRay& ray, float length, const ShapeRayHit& result, NxRaycastHit& hit)
{
    hit.shape = const_cast<KitShape&>(shape).Nx();
    hit.distance = result.m_closestHitFraction * length;
    hit.worldImpact = ray.orig + ray.dir * hit.distance;
    btVector3 normal = result.normal;
    if (!normal.fuzzyZero())
        normal.normalize();
    hit.worldNormal = FromBt(normal);
    hit.materialIndex = shape.m_Material;
    hit.faceID = 0;
    hit.u = 0.0f;
    hit.v = 0.0f;
    btVector3 corners[3];
    if (result.triangle >= 0 && shape.TriangleCorners((UInt32)result.triangle, corners))
    {
        hit.faceID = (UInt32)result.triangle;
        const btVector3 e1 = corners[1] - corners[0];
        const btVector3 e2 = corners[2] - corners[0];
        const btVector3 w = ToBt(hit.worldImpact) - corners[0];
        const float d11 = e1.dot(e1);
        const float d12 = e1.dot(e2);
        const float d22 = e2.dot(e2);
        const float denominator = d11 * d22 - d12 * d12;
        if (denominator != 0.0f)
        {
            hit.u = (d22 * w.dot(e1) - d12 * w.dot(e2)) / denominator;
            hit.v = (d11 * w.dot(e2) - d12 * w.dot(e1)) / denominator;
        }
        // Bullet gives a scaled mesh's normal in the unscaled mesh: the triangle as it lies
        // in the world says it right, facing the ray's origin as Bullet's does.
        btVector3 face = e1.cross(e2);
        if (face.length2() > 0.0f)
        {
            face.normalize();
            if (face.dot(ToBt(ray.dir)) > 0.0f)
                face = -face;
            hit.worldNormal = FromBt(face);
        }
    }
}

bool RayUsable(const NxRay& ray, float maxDist, const char* operation)
{
    if (!KIT_FINITE(ray.orig, operation) || !KIT_FINITE(ray.dir, operation))
        return false;
    return !(maxDist < 0.0f);
}

// A manifold result that only notes whether the two shapes overlap.
struct OverlapResult final : btManifoldResult
{
    OverlapResult(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b) : btManifoldResult(a, b) {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override
    {
        if (depth <= 0.0f)
            overlap = true;
    }
    bool overlap = false;
};

bool ShapesOverlap(KitScene& scene, const btCollisionShape* query, const btTransform& queryWorld,
                   btCollisionObject* object, const btCollisionShape* shape, const btTransform& shapeWorld)
{
    btCollisionObject& queryObject = scene.QueryObject();
    queryObject.setCollisionShape(const_cast<btCollisionShape*>(query));
    queryObject.setWorldTransform(queryWorld);
    btCollisionObjectWrapper first(nullptr, query, &queryObject, queryWorld, -1, -1);
    btCollisionObjectWrapper second(nullptr, shape, object, shapeWorld, -1, -1);
    btCollisionDispatcher* dispatcher = scene.Dispatcher();
    btCollisionAlgorithm* algorithm = dispatcher->findAlgorithm(&first, &second, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
    if (algorithm == nullptr)
        return false;
    OverlapResult result(&first, &second);
    algorithm->processCollision(&first, &second, scene.World()->getDispatchInfo(), &result);
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
    return result.overlap;
}

// Whether any shape passing the filter overlaps the query volume.
bool AnyOverlap(KitScene& scene, const btConvexShape& query, const btTransform& world, const ShapeFilter& filter)
{
    btVector3 lo, hi;
    query.getAabb(world, lo, hi);
    bool found = false;
    VisitObjectsInBox(scene, lo, hi, [&](btCollisionObject* object) {
        if (found)
            return;
        ForEachShape(object, [&](KitShape& shape, const btTransform& shapeWorld) {
            if (!found && filter.Passes(shape))
                found = ShapesOverlap(scene, &query, world, object, shape.Geometry(), shapeWorld);
        });
    });
    return found;
}

// A capsule along the segment, as Bullet's capsule (along Y) and its pose.
btTransform CapsulePose(const NxCapsule& capsule, float& height)
{
    const btVector3 a = ToBt(capsule.p0);
    const btVector3 b = ToBt(capsule.p1);
    btVector3 axis = b - a;
    height = axis.length();
    btQuaternion rotation = btQuaternion::getIdentity();
    if (height > 1e-6f)
        rotation = shortestArcQuat(btVector3(0.0f, 1.0f, 0.0f), axis / height);
    return btTransform(rotation, (a + b) * 0.5f);
}

struct SweepHit final : btCollisionWorld::ConvexResultCallback
{
    btMatrix3x3 shapeBasis;
    btVector3 normal;
    btVector3 point;
    int triangle = -1;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        m_closestHitFraction = result.m_hitFraction;
        normal = normalInWorldSpace ? result.m_hitNormalLocal : shapeBasis * result.m_hitNormalLocal;
        point = result.m_hitPointLocal;
        triangle = result.m_localShapeInfo != nullptr ? result.m_localShapeInfo->m_triangleIndex : -1;
        return result.m_hitFraction;
    }
};

NxSweepQueryHit SweepHitOf(KitShape& shape, const SweepHit& result)
{
    NxSweepQueryHit hit;
    hit.hitShape = shape.Nx();
    hit.t = result.m_closestHitFraction;
    hit.point = FromBt(result.point);
    btVector3 normal = result.normal;
    if (!normal.fuzzyZero())
        normal.normalize();
    hit.normal = FromBt(normal);
    hit.faceID = result.triangle >= 0 ? (UInt32)result.triangle : 0u;
    return hit;
}

UInt32 Sweep(KitScene& scene, const btConvexShape& cast, const btTransform& from, const Vector3f& motion,
             UInt32 flags, UInt32 maxHits, NxSweepQueryHit* hits, UInt32 groups)
{
    if (maxHits == 0 || hits == nullptr)
        return 0;
    const ShapeFilter filter{((flags & NX_SF_STATICS) ? (UInt32)NX_STATIC_SHAPES : 0u) |
                                 ((flags & NX_SF_DYNAMICS) ? (UInt32)NX_DYNAMIC_SHAPES : 0u),
                             groups};
    const bool all = (flags & NX_SF_ALL_HITS) != 0;
    btTransform to = from;
    to.setOrigin(from.getOrigin() + ToBt(motion));
    btVector3 lo, hi, lo2, hi2;
    cast.getAabb(from, lo, hi);
    cast.getAabb(to, lo2, hi2);
    lo.setMin(lo2);
    hi.setMax(hi2);

    UInt32 written = 0;
    float best = 1.0f;
    VisitObjectsInBox(scene, lo, hi, [&](btCollisionObject* object) {
        ForEachShape(object, [&](KitShape& shape, const btTransform& shapeWorld) {
            if (!filter.Passes(shape) || (all && written >= maxHits))
                return;
            SweepHit result;
            result.m_closestHitFraction = all ? 1.0f : best;
            result.shapeBasis = shapeWorld.getBasis();
            btCollisionWorld::objectQuerySingle(&cast, from, to, object, shape.Geometry(), shapeWorld, result, 0.0f);
            if (!result.hasHit())
                return;
            const NxSweepQueryHit hit = SweepHitOf(shape, result);
            if (all)
                hits[written++] = hit;
            else if (hit.t < best || written == 0)
            {
                best = hit.t;
                hits[0] = hit;
                written = 1;
            }
        });
    });
    return written;
}
} // namespace

// ---- Rays ----
bool KitScene::raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, UInt32 groups, float maxDist)
{
    maxDist = UsableDistance(maxDist);
    float length = 0.0f;
    btVector3 lo, hi;
    m_Broadphase->getBroadphaseAabb(lo, hi);
    if (!RayUsable(worldRay, maxDist, "NxScene::raycastAnyShape") || !UsefulRayLength(lo, hi, worldRay, maxDist, length))
        return false;
    const ShapeFilter filter{(UInt32)shapeType, groups};
    const btTransform from(btQuaternion::getIdentity(), ToBt(worldRay.orig));
    const btTransform to(btQuaternion::getIdentity(), ToBt(worldRay.orig + worldRay.dir * length));
    bool found = false;
    VisitObjectsOnRay(*this, from.getOrigin(), to.getOrigin(), [&](btCollisionObject* object) {
        if (found)
            return;
        ForEachShape(object, [&](KitShape& shape, const btTransform& world) {
            if (found || !filter.Passes(shape))
                return;
            ShapeRayHit hit;
            found = RayAgainstShape(shape, object, world, from, to, hit);
        });
    });
    return found;
}

NxShape* KitScene::raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, UInt32 groups,
                                       float maxDist)
{
    maxDist = UsableDistance(maxDist);
    float length = 0.0f;
    btVector3 lo, hi;
    m_Broadphase->getBroadphaseAabb(lo, hi);
    if (!RayUsable(worldRay, maxDist, "NxScene::raycastClosestShape") ||
        !UsefulRayLength(lo, hi, worldRay, maxDist, length))
        return nullptr;
    const ShapeFilter filter{(UInt32)shapeType, groups};
    const btTransform from(btQuaternion::getIdentity(), ToBt(worldRay.orig));
    const btTransform to(btQuaternion::getIdentity(), ToBt(worldRay.orig + worldRay.dir * length));
    ShapeRayHit closest;
    ShapeRayHit candidate;
    const KitShape* closestShape = nullptr;
    VisitObjectsOnRay(*this, from.getOrigin(), to.getOrigin(), [&](btCollisionObject* object) {
        ForEachShape(object, [&](KitShape& shape, const btTransform& world) {
            if (!filter.Passes(shape))
                return;
            candidate.m_closestHitFraction = closest.m_closestHitFraction;
            if (RayAgainstShape(shape, object, world, from, to, candidate))
            {
                closest = candidate;
                closestShape = &shape;
            }
        });
    });
    if (closestShape == nullptr)
        return nullptr;
    FillHit(*closestShape, worldRay, length, closest, hit);
    return hit.shape;
}

UInt32 KitScene::raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                  UInt32 groups, float maxDist)
{
    maxDist = UsableDistance(maxDist);
    float length = 0.0f;
    btVector3 lo, hi;
    m_Broadphase->getBroadphaseAabb(lo, hi);
    if (!RayUsable(worldRay, maxDist, "NxScene::raycastAllShapes") || !UsefulRayLength(lo, hi, worldRay, maxDist, length))
        return 0;
    const ShapeFilter filter{(UInt32)shapeType, groups};
    const btTransform from(btQuaternion::getIdentity(), ToBt(worldRay.orig));
    const btTransform to(btQuaternion::getIdentity(), ToBt(worldRay.orig + worldRay.dir * length));
    UInt32 count = 0;
    bool goOn = true;
    VisitObjectsOnRay(*this, from.getOrigin(), to.getOrigin(), [&](btCollisionObject* object) {
        ForEachShape(object, [&](KitShape& shape, const btTransform& world) {
            if (!goOn || !filter.Passes(shape))
                return;
            ShapeRayHit result;
            if (!RayAgainstShape(shape, object, world, from, to, result))
                return;
            NxRaycastHit hit;
            FillHit(shape, worldRay, length, result, hit);
            count++;
            goOn = report.onHit(hit);
        });
    });
    return count;
}

bool KitShape::raycast(const NxRay& worldRay, float maxDistance, NxRaycastHit& hit) const
{
    maxDistance = UsableDistance(maxDistance);
    if (!RayUsable(worldRay, maxDistance, "NxShape::raycast"))
        return false;
    const btTransform world = WorldTransform();
    btVector3 lo, hi;
    m_Geometry->getAabb(world, lo, hi);
    float length = 0.0f;
    if (!UsefulRayLength(lo, hi, worldRay, maxDistance, length))
        return false;
    btCollisionObject* object =
        m_TriggerObject != nullptr ? m_TriggerObject : static_cast<btCollisionObject*>(m_Actor.Body());
    const btTransform from(btQuaternion::getIdentity(), ToBt(worldRay.orig));
    const btTransform to(btQuaternion::getIdentity(), ToBt(worldRay.orig + worldRay.dir * length));
    ShapeRayHit result;
    if (!RayAgainstShape(*this, object, world, from, to, result))
        return false;
    FillHit(*this, worldRay, length, result, hit);
    return true;
}

// ---- Overlaps ----
bool KitScene::checkOverlapSphere(const NxSphere& worldSphere, NxShapesType shapeType, UInt32 activeGroups)
{
    if (!KIT_FINITE(worldSphere.center, "NxScene::checkOverlapSphere") ||
        !KIT_FINITE(worldSphere.radius, "NxScene::checkOverlapSphere") || worldSphere.radius < 0.0f)
        return false;
    const btSphereShape sphere(worldSphere.radius);
    return AnyOverlap(*this, sphere, btTransform(btQuaternion::getIdentity(), ToBt(worldSphere.center)),
                      ShapeFilter{(UInt32)shapeType, activeGroups});
}

bool KitScene::checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType, UInt32 activeGroups)
{
    if (!KIT_FINITE(worldCapsule.p0, "NxScene::checkOverlapCapsule") ||
        !KIT_FINITE(worldCapsule.p1, "NxScene::checkOverlapCapsule") ||
        !KIT_FINITE(worldCapsule.radius, "NxScene::checkOverlapCapsule") || worldCapsule.radius < 0.0f)
        return false;
    float height = 0.0f;
    const btTransform pose = CapsulePose(worldCapsule, height);
    const btCapsuleShape capsule(worldCapsule.radius, height);
    return AnyOverlap(*this, capsule, pose, ShapeFilter{(UInt32)shapeType, activeGroups});
}

UInt32 KitScene::overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, UInt32 nbShapes,
                                     NxShape** shapes, NxUserEntityReport<NxShape*>* callback, UInt32 activeGroups)
{
    if (!KIT_FINITE(worldSphere.center, "NxScene::overlapSphereShapes") ||
        !KIT_FINITE(worldSphere.radius, "NxScene::overlapSphereShapes") || worldSphere.radius < 0.0f)
        return 0;
    const ShapeFilter filter{(UInt32)shapeType, activeGroups};
    const btVector3 centre = ToBt(worldSphere.center);
    const float r = worldSphere.radius;
    const btVector3 extent(r, r, r);
    const UInt32 kBatch = 32;
    NxShape* batch[kBatch];
    UInt32 inBatch = 0;
    UInt32 count = 0;
    bool goOn = true;
    VisitObjectsInBox(*this, centre - extent, centre + extent, [&](btCollisionObject* object) {
        ForEachShape(object, [&](KitShape& shape, const btTransform& world) {
            if (!goOn || !filter.Passes(shape))
                return;
            btVector3 lo, hi;
            shape.Geometry()->getAabb(world, lo, hi);
            btVector3 nearest = centre;
            nearest.setMax(lo);
            nearest.setMin(hi);
            if ((nearest - centre).length2() > r * r)
                return;
            if (shapes != nullptr && count < nbShapes)
                shapes[count] = shape.Nx();
            count++;
            if (callback != nullptr)
            {
                batch[inBatch++] = shape.Nx();
                if (inBatch == kBatch)
                {
                    goOn = callback->onEvent(inBatch, batch);
                    inBatch = 0;
                }
            }
        });
    });
    if (callback != nullptr && inBatch > 0 && goOn)
        callback->onEvent(inBatch, batch);
    return count;
}

bool KitShape::checkOverlapSphere(const NxSphere& worldSphere) const
{
    if (!KIT_FINITE(worldSphere.center, "NxShape::checkOverlapSphere") ||
        !KIT_FINITE(worldSphere.radius, "NxShape::checkOverlapSphere") || worldSphere.radius < 0.0f)
        return false;
    const btSphereShape sphere(worldSphere.radius);
    btCollisionObject* object =
        m_TriggerObject != nullptr ? m_TriggerObject : static_cast<btCollisionObject*>(m_Actor.Body());
    return ShapesOverlap(m_Actor.Scene(), &sphere, btTransform(btQuaternion::getIdentity(), ToBt(worldSphere.center)),
                         object, m_Geometry, WorldTransform());
}

// ---- Sweeps ----
UInt32 KitScene::linearSphereSweep(const NxSphere& worldSphere, const Vector3f& motion, UInt32 flags, UInt32 maxHits,
                                   NxSweepQueryHit* hits, UInt32 activeGroups)
{
    if (!KIT_FINITE(worldSphere.center, "NxScene::linearSphereSweep") ||
        !KIT_FINITE(worldSphere.radius, "NxScene::linearSphereSweep") || !KIT_FINITE(motion, "NxScene::linearSphereSweep"))
        return 0;
    const btSphereShape sphere(worldSphere.radius);
    return Sweep(*this, sphere, btTransform(btQuaternion::getIdentity(), ToBt(worldSphere.center)), motion, flags,
                 maxHits, hits, activeGroups);
}

UInt32 KitScene::linearCapsuleSweep(const NxCapsule& worldCapsule, const Vector3f& motion, UInt32 flags,
                                    UInt32 maxHits, NxSweepQueryHit* hits, UInt32 activeGroups)
{
    if (!KIT_FINITE(worldCapsule.p0, "NxScene::linearCapsuleSweep") ||
        !KIT_FINITE(worldCapsule.p1, "NxScene::linearCapsuleSweep") ||
        !KIT_FINITE(worldCapsule.radius, "NxScene::linearCapsuleSweep") ||
        !KIT_FINITE(motion, "NxScene::linearCapsuleSweep"))
        return 0;
    float height = 0.0f;
    const btTransform pose = CapsulePose(worldCapsule, height);
    const btCapsuleShape capsule(worldCapsule.radius, height);
    return Sweep(*this, capsule, pose, motion, flags, maxHits, hits, activeGroups);
}

// ---- For the kit's own movers ----
namespace
{
// Solid shapes of collision objects that collide at all, not on the skipped actor.
template <class Visit> void ForEachSolidShape(btCollisionObject* object, UInt32 groups, const KitActor* skip, Visit&& visit)
{
    if (object->getUserIndex() != kBodyObject)
        return;
    const KitActor* actor = static_cast<const KitActor*>(object->getUserPointer());
    if (actor == skip || actor->readActorFlag(NX_AF_DISABLE_COLLISION))
        return;
    ForEachShape(object, [&](KitShape& shape, const btTransform& world) {
        if (((groups >> shape.m_Group) & 1u) != 0 && !shape.getFlag(NX_SF_DISABLE_COLLISION))
            visit(shape, world);
    });
}
} // namespace

UInt32 GroupsMeeting(const KitScene& scene, NxCollisionGroup group)
{
    UInt32 groups = 0;
    for (UInt32 other = 0; other < 32; other++)
        if (scene.GroupsCollide(1u << group, 1u << other))
            groups |= 1u << other;
    return groups;
}

bool RaySolidClosest(KitScene& scene, const btVector3& from, const btVector3& to, UInt32 groups,
                     const KitActor* skip, NxRaycastHit& hit)
{
    const float length = (to - from).length();
    if (!(length > 0.0f))
        return false;
    const NxRay ray(FromBt(from), FromBt((to - from) / length));
    const btTransform fromPose(btQuaternion::getIdentity(), from);
    const btTransform toPose(btQuaternion::getIdentity(), to);
    ShapeRayHit result;
    result.m_closestHitFraction = 1.0f;
    const KitShape* closest = nullptr;
    VisitObjectsOnRay(scene, from, to, [&](btCollisionObject* object) {
        ForEachSolidShape(object, groups, skip, [&](KitShape& shape, const btTransform& world) {
            if (RayAgainstShape(shape, object, world, fromPose, toPose, result))
                closest = &shape;
        });
    });
    if (closest == nullptr)
        return false;
    FillHit(*closest, ray, length, result, hit);
    return true;
}

bool SweepSolidClosest(KitScene& scene, const btConvexShape& cast, const btTransform& from, const btVector3& motion,
                       UInt32 groups, const KitActor* skip, NxSweepQueryHit& hit)
{
    btTransform to = from;
    to.setOrigin(from.getOrigin() + motion);
    btVector3 lo, hi, lo2, hi2;
    cast.getAabb(from, lo, hi);
    cast.getAabb(to, lo2, hi2);
    lo.setMin(lo2);
    hi.setMax(hi2);
    bool found = false;
    float best = 1.0f;
    VisitObjectsInBox(scene, lo, hi, [&](btCollisionObject* object) {
        ForEachSolidShape(object, groups, skip, [&](KitShape& shape, const btTransform& world) {
            SweepHit result;
            result.m_closestHitFraction = best;
            result.shapeBasis = world.getBasis();
            btCollisionWorld::objectQuerySingle(&cast, from, to, object, shape.Geometry(), world, result, 0.0f);
            if (!result.hasHit() || (found && result.m_closestHitFraction >= best))
                return;
            found = true;
            best = result.m_closestHitFraction;
            hit = SweepHitOf(shape, result);
        });
    });
    return found;
}
} // namespace physkit
