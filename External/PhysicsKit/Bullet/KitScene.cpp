// Scenes: the Bullet world, the tables that decide which pairs meet, materials and how they
// combine, the objects of the scene and the simulation step.
#include <algorithm>
#include <cmath>

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "External/PhysicsKit/Bullet/KitInternal.h"

namespace physkit
{
namespace
{
// Contacts whose surfaces slide past each other slower than this stick: static friction
// holds them, above it dynamic friction acts.
const float kStickingSpeed = 0.1f;
// Pairs in contact (and their collision algorithms) a scene holds without allocating.
const int kContactPoolSize = 8192;

// Lets Bullet's broadphase ask the scene whether two objects may form a pair at all. A refused
// pair gets no collision algorithm and no manifold. The answer is asked for when a pair forms, so
// a change to the rules has to go through Refilter to reach pairs that already exist.
class KitOverlapFilter final : public btOverlapFilterCallback
{
public:
    explicit KitOverlapFilter(const KitScene& scene) : m_Scene(scene) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        return m_Scene.ObjectsMeet(static_cast<const btCollisionObject*>(proxy0->m_clientObject),
                                   static_cast<const btCollisionObject*>(proxy1->m_clientObject));
    }

private:
    const KitScene& m_Scene;
};

// Joins one property of two materials. For 0.2 and 0.8 the minimum is 0.2, the product 0.16, the
// maximum 0.8 and the average, which is the default branch, 0.5.
float Combine(NxCombineMode mode, float a, float b)
{
    switch (mode)
    {
    case NX_CM_MIN:
        return a < b ? a : b;
    case NX_CM_MULTIPLY:
        return a * b;
    case NX_CM_MAX:
        return a > b ? a : b;
    default:
        return 0.5f * (a + b);
    }
}

// The world drives the scene's wheels and joints before each solve.
class KitWorld final : public btDiscreteDynamicsWorld
{
public:
    KitWorld(KitScene& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
             btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), m_Scene(scene)
    {
    }
    // Runs once per substep, so with fixed timing the wheels may be stepped several times, or not
    // at all, in one simulate.
    void internalSingleStepSimulation(btScalar timeStep) override
    {
        m_Scene.StepWheels(timeStep);
        btDiscreteDynamicsWorld::internalSingleStepSimulation(timeStep);
    }
    // At this point of the substep collisions have been found and the solver has not yet started,
    // so what the joints' drives set takes effect in this very solve.
    void solveConstraints(btContactSolverInfo& solverInfo) override
    {
        m_Scene.DriveJoints(solverInfo.m_timeStep);
        btDiscreteDynamicsWorld::solveConstraints(solverInfo);
    }

private:
    KitScene& m_Scene;
};

// The solver settles the materials of the contacts it is handed, island by island: those of
// sleeping islands are never solved and so never touched, and a body woken by its island
// this step has its contacts settled like any other.
class KitSolver final : public btSequentialImpulseConstraintSolver
{
public:
    explicit KitSolver(KitScene& scene) : m_Scene(scene) {}
    // Bullet calls this for a group of islands, and the base class reaches convertContacts below
    // from inside it. The material cache has to be emptied first, as a material may have been
    // edited or released since it was filled.
    btScalar solveGroup(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
                        int numManifolds, btTypedConstraint** constraints, int numConstraints,
                        const btContactSolverInfo& info, btIDebugDraw* debugDrawer, btDispatcher* dispatcher) override
    {
        // Materials cannot change inside a step, but they can between two.
        m_Materials.Forget();
        return btSequentialImpulseConstraintSolver::solveGroup(bodies, numBodies, manifolds, numManifolds, constraints,
                                                               numConstraints, info, debugDrawer, dispatcher);
    }

protected:
    // Each manifold's points are settled right before the solver reads them: they are still in
    // the cache when it does. The bodies' velocities the settling reads are those the solver
    // starts from either way (setting up the solver's bodies and joints changes none).
    void convertContacts(btPersistentManifold** manifolds, int numManifolds, const btContactSolverInfo& info) override
    {
        for (int i = 0; i < numManifolds; i++)
        {
            // Most manifolds of a dense pile are of neighbours not touching.
            if (manifolds[i]->getNumContacts() > 0)
                m_Scene.RefreshContactMaterials(*manifolds[i], m_Materials);
            // Empty manifolds are still handed on, as the base class would do; only the material
            // lookup is skipped for them.
            convertContact(manifolds[i], info);
        }
    }

private:
    KitScene& m_Scene;
    // Remembers the last pair of materials looked up. Neighbouring manifolds often share their
    // materials, so one entry spares most of a pile's lookups.
    KitScene::LastPairMaterial m_Materials;
};

// Asked for the children of compounds, where ObjectsMeet could judge only the whole objects.
// Shapes that carry no kit shape are let through.
bool ChildShapesMeet(const btCollisionShape* a, const btCollisionShape* b)
{
    const KitShape* shapeA = static_cast<const KitShape*>(a->getUserPointer());
    const KitShape* shapeB = static_cast<const KitShape*>(b->getUserPointer());
    if (shapeA == nullptr || shapeB == nullptr)
        return true;
    return shapeA->m_Actor.Scene().ShapesCollide(*shapeA, *shapeB);
}

// The mesh of a contact's triangle when that mesh smooths its inner edges, else null. The
// wrapper one up from the triangle's names the mesh: the body's own collision shape, or a
// child of its compound.
const btCollisionShape* SmoothMeshOf(const btCollisionObjectWrapper* wrapper)
{
    if (wrapper->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE || wrapper->m_parent == nullptr)
        return nullptr;
    const btCollisionShape* mesh = wrapper->m_parent->getCollisionShape();
    if (mesh->getShapeType() != SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return nullptr;
    // The user pointer of the mesh shape is the kit shape, which says whether smoothing is wanted.
    // Triangles of other concave shapes, such as height fields, were already turned away by the
    // shape type above.
    const KitShape* shape = static_cast<const KitShape*>(mesh->getUserPointer());
    return shape != nullptr && shape->SmoothesInnerEdges() ? mesh : nullptr;
}

// Bullet's edge adjustment reads the mesh as the point's side B; a point whose mesh is side
// A is turned around for it and back.
void SwapSides(btManifoldPoint& point)
{
    // Reverses the normal and exchanges the positions of both sides. A second call undoes the
    // first. The part and triangle indices are not exchanged, so callers pass those of the right
    // side themselves.
    point.m_normalWorldOnB = -point.m_normalWorldOnB;
    std::swap(point.m_positionWorldOnA, point.m_positionWorldOnB);
    std::swap(point.m_localPointA, point.m_localPointB);
}

// Bullet finds the mesh's edge angles through the collision shape of the triangle's object,
// and reads and writes the point's side-B local position in that shape's frame. A mesh inside
// a compound is shown to it as an object of its own at the child's place, and the point's
// local position is taken back to the body's frame afterwards.
void SmoothOnMesh(btManifoldPoint& point, const btCollisionObjectWrapper* triangle, const btCollisionShape* mesh,
                  const btCollisionObjectWrapper* other, int part, int index)
{
    const btCollisionObject* body = triangle->getCollisionObject();
    // When the mesh is the body's own shape, Bullet finds everything it needs through the body,
    // and the detour below is unnecessary.
    if (body->getCollisionShape() == mesh)
    {
        btAdjustInternalEdgeContacts(point, triangle, other, part, index);
        return;
    }
    static btCollisionObject s_StandIn;
    s_StandIn.setCollisionShape(const_cast<btCollisionShape*>(mesh));
    // A copy of the triangle's wrapper that differs only in its collision object, so Bullet finds
    // the mesh where it expects the object's collision shape. The triangle's world transform is
    // the child's place in the world.
    const btCollisionObjectWrapper child(triangle->m_parent, triangle->getCollisionShape(), &s_StandIn,
                                        triangle->getWorldTransform(), triangle->m_partId, triangle->m_index);
    // The adjustment works with this local point, so it is first put in the child's frame.
    // Afterwards it is computed again from the world position, because the manifold tracks the
    // point across steps in the body's frame.
    point.m_localPointB = triangle->getWorldTransform().invXform(point.getPositionWorldOnB());
    btAdjustInternalEdgeContacts(point, &child, other, part, index);
    point.m_localPointB = body->getWorldTransform().invXform(point.getPositionWorldOnB());
    // Leaves no pointer to the mesh in the static object, which outlives any shape.
    s_StandIn.setCollisionShape(nullptr);
}

// The child of a compound that a triangle of a contact belongs to, or -1. Bullet names the
// triangle in the point's index where other children's points name the child.
int CompoundChildOfTriangle(const btCollisionObjectWrapper* wrapper)
{
    const btCollisionObjectWrapper* child = wrapper->m_parent;
    if (child == nullptr || wrapper->getCollisionShape()->getShapeType() != TRIANGLE_SHAPE_PROXYTYPE)
        return -1;
    const btCollisionShape* body = child->getCollisionObject()->getCollisionShape();
    // The wrapper above the triangle is the compound's child and its m_index is the child's
    // number. If the mesh is child 2 and the contact is on triangle 514, the result is 2. A mesh
    // that is the whole body gives -1.
    return body->isCompound() && child->getCollisionShape() != body ? child->m_index : -1;
}

// Bullet's hook for new contact points. It first rewrites the point's indices so that the kit can
// find the shapes, then smooths the normal at inner mesh edges. Later steps rely on those indices
// in RefreshContactMaterials and in the event reports.
bool AddedContact(btManifoldPoint& point, const btCollisionObjectWrapper* a, int partA, int indexA,
                  const btCollisionObjectWrapper* b, int partB, int indexB)
{
    // The kit finds a point's shapes (materials, reports) by the child index.
    const int childA = CompoundChildOfTriangle(a);
    // Only the index stored in the point changes. The smoothing below still gets the triangle's
    // number from the arguments indexA and indexB, which the edge data is looked up by.
    if (childA >= 0)
        point.m_index0 = childA;
    const int childB = CompoundChildOfTriangle(b);
    if (childB >= 0)
        point.m_index1 = childB;

    // Smooths against one mesh at most, and side B goes first because Bullet can use it as it is.
    if (const btCollisionShape* mesh = SmoothMeshOf(b))
        SmoothOnMesh(point, b, mesh, a, partB, indexB);
    else if (const btCollisionShape* meshA = SmoothMeshOf(a))
    {
        SwapSides(point);
        SmoothOnMesh(point, a, meshA, b, partA, indexA);
        SwapSides(point);
    }
    // The point's friction and restitution are the kit's own business (materials).
    return false;
}

// Bullet's own deactivation time, kept while the kit's is in force.
btScalar gDeactivationTimeBefore = 0.0f;
} // namespace

// Sets Bullet's process-wide hooks and sleep time. The SDK's constructor calls it and the
// destructor undoes it with RemoveBulletCallbacks; a second call in between would overwrite the
// saved time with the kit's own.
void InstallBulletCallbacks()
{
    gCompoundChildShapePairCallback = &ChildShapesMeet;
    gCompoundCompoundChildShapePairCallback = &ChildShapesMeet;
    gContactAddedCallback = &AddedContact;
    // A body falls asleep after a wake counter's time of slow motion.
    gDeactivationTimeBefore = gDeactivationTime;
    gDeactivationTime = NX_SLEEP_INTERVAL;
}

void RemoveBulletCallbacks()
{
    gCompoundChildShapePairCallback = nullptr;
    gCompoundCompoundChildShapePairCallback = nullptr;
    gContactAddedCallback = nullptr;
    gDeactivationTime = gDeactivationTimeBefore;
}

// ---- Materials ----
KitMaterial::KitMaterial(KitScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc)
    : m_Scene(scene), m_Index(index), m_Desc(desc)
{
}

NxScene& KitMaterial::getScene() const
{
    return m_Scene;
}

void KitMaterial::loadFromDesc(const NxMaterialDesc& desc)
{
    // An invalid description leaves the material as it was.
    if (!desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxMaterial::loadFromDesc: material descriptor invalid");
        return;
    }
    m_Desc = desc;
    m_Scene.MaterialChanged(m_Index);
}

// ---- Scene ----
KitScene::KitScene(KitSDK& sdk, const NxSceneDesc& desc)
    : m_SDK(sdk), m_Gravity(desc.gravity), m_MaxTimestep(desc.maxTimestep), m_MaxIter(desc.maxIter),
      m_Method(desc.timeStepMethod)
{
    // Contacts come from pools sized for a thousand bodies in a pile; beyond them Bullet
    // falls back to the heap for every new pair, step after step.
    btDefaultCollisionConstructionInfo pools;
    // Both pools get the same size, since a pair in contact takes an entry from each.
    pools.m_defaultMaxPersistentManifoldPoolSize = kContactPoolSize;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = kContactPoolSize;
    m_Configuration = new btDefaultCollisionConfiguration(pools);
    m_Dispatcher = new btCollisionDispatcher(m_Configuration);
    m_Broadphase = new btDbvtBroadphase();
    m_Solver = new KitSolver(*this);
    // The world only borrows these objects. The scene owns them all and deletes them after the
    // world.
    m_World = new KitWorld(*this, m_Dispatcher, m_Broadphase, m_Solver, m_Configuration);
    m_Filter = new KitOverlapFilter(*this);
    // Installed before there are any bodies, so every pair goes through the filter.
    m_World->getPairCache()->setOverlapFilterCallback(m_Filter);
    m_World->setGravity(ToBt(m_Gravity));
    // All bits set: at first every collision group meets every other, its own included.
    for (UInt32& row : m_GroupCollide)
        row = 0xFFFFFFFFu;

    // Mass 0 makes this a static body. It is created here without being added to the world.
    btRigidBody::btRigidBodyConstructionInfo anchor(0.0f, nullptr, &m_AnchorShape);
    m_WorldAnchor = new btRigidBody(anchor);

    // The default material has to be the first one made, as index 0 is what shapes fall back to
    // when their own material is gone. releaseMaterial refuses that index, so the slot stays
    // filled for the scene's life.
    NxMaterialDesc standard;
    standard.dynamicFriction = 0.5f;
    standard.staticFriction = 0.5f;
    m_Materials.push_back(new KitMaterial(*this, 0, standard));
    m_MaterialCount = 1;

    m_QueryObject.setCollisionShape(&m_AnchorShape);
}

// Takes the scene apart from its users to what they use: controllers, joints, actors, materials,
// then Bullet's own objects. The loops end because each call removes its item from the list it is
// taken from.
KitScene::~KitScene()
{
    while (!m_Controllers.empty())
        DetachController(*m_Controllers.back());
    while (!m_Joints.empty())
        releaseJoint(*m_Joints.back());
    while (!m_Actors.empty())
        releaseActor(*m_Actors.back());
    for (KitMaterial* material : m_Materials)
        delete material;
    // The world goes before the broadphase and the dispatcher, which its destructor still uses to
    // drop whatever objects are left.
    delete m_World;
    delete m_Filter;
    delete m_Solver;
    delete m_Broadphase;
    delete m_Dispatcher;
    delete m_Configuration;
    delete m_WorldAnchor;
}

void KitScene::setGravity(const Vector3f& gravity)
{
    if (!KIT_FINITE(gravity, "NxScene::setGravity"))
        return;
    m_Gravity = gravity;
    m_World->setGravity(ToBt(gravity));
}

// All or nothing: one bad value leaves the method, the timestep and the iteration limit as they
// were.
void KitScene::setTiming(float maxTimestep, UInt32 maxIter, NxTimeStepMethod method)
{
    if (!KIT_FINITE(maxTimestep, "NxScene::setTiming"))
        return;
    if (maxTimestep <= 0.0f || maxIter == 0 || (method != NX_TIMESTEP_FIXED && method != NX_TIMESTEP_VARIABLE))
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::setTiming: invalid timing");
        return;
    }
    m_MaxTimestep = maxTimestep;
    m_MaxIter = maxIter;
    m_Method = method;
}

void KitScene::getTiming(float& maxTimestep, UInt32& maxIter, NxTimeStepMethod& method) const
{
    maxTimestep = m_MaxTimestep;
    maxIter = m_MaxIter;
    method = m_Method;
}

// ---- Pair tables ----
void KitScene::setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, UInt32 flags)
{
    // Bits that ask for no notification are dropped, so a stored value other than zero means that
    // an event is wanted.
    flags &= NX_NOTIFY_ALL;
    // Pairs of groups below 8 live in a small table, written both ways so that lookups need no
    // ordering. All others go to the map under one key with the smaller group on top: groups 12
    // and 9 give 0x0009000C.
    if (group1 < 8 && group2 < 8)
    {
        m_SmallGroupPairFlags[group1][group2] = flags;
        m_SmallGroupPairFlags[group2][group1] = flags;
    }
    else
    {
        const UInt32 key = group1 < group2 ? ((UInt32)group1 << 16) | group2 : ((UInt32)group2 << 16) | group1;
        // Zero is erased rather than stored, because an empty map is read as no notification
        // wanted among the large groups.
        if (flags == 0)
            m_GroupPairFlags.erase(key);
        else
            m_GroupPairFlags[key] = flags;
    }
    // Worked out from scratch, since the call may just have cleared the last pair that wanted
    // anything.
    m_NotifyWanted = !m_GroupPairFlags.empty();
    for (auto& row : m_SmallGroupPairFlags)
        for (UInt32 f : row)
            m_NotifyWanted = m_NotifyWanted || f != 0;
}

// Keeps the counts that ContactNotificationsPossible reads. A delta of -1 becomes the largest
// unsigned value, and adding that wraps around to one less, so every removal must match an earlier
// addition.
void KitScene::CountActorGroup(NxActorGroup group, int delta)
{
    (group < 8 ? m_SmallGroupActors[group] : m_LargeGroupActors) += (UInt32)delta;
}

// Tells whether any two actors present could produce a contact event, so that GatherPairs can skip
// contacts when none can.
bool KitScene::ContactNotificationsPossible() const
{
    // Deliberately coarse: the actor counted need not be in a group the map names. A needless yes
    // costs a walk over the manifolds but reports nothing extra, since GatherPairs checks each
    // pair's flags.
    if (m_LargeGroupActors > 0 && !m_GroupPairFlags.empty())
        return true;
    // Each pair of small groups is looked at once. A group paired with itself needs two actors:
    // with a single actor in group 2, flags for 2 and 2 cannot lead to an event.
    for (int a = 0; a < 8; a++)
        for (int b = a; b < 8; b++)
            if (m_SmallGroupPairFlags[a][b] != 0 && m_SmallGroupActors[a] > 0 && m_SmallGroupActors[b] > 0 &&
                (a != b || m_SmallGroupActors[a] > 1))
                return true;
    return false;
}

UInt32 KitScene::getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const
{
    if (group1 < 8 && group2 < 8)
        return m_SmallGroupPairFlags[group1][group2];
    const UInt32 key = group1 < group2 ? ((UInt32)group1 << 16) | group2 : ((UInt32)group2 << 16) | group1;
    auto found = m_GroupPairFlags.find(key);
    return found != m_GroupPairFlags.end() ? found->second : 0u;
}

void KitScene::setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable)
{
    if (group1 >= 32 || group2 >= 32)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::setGroupCollisionFlag: collision groups are 0..31");
        return;
    }
    // Both rows are compared afterwards, because setting a flag to what it already was should not
    // cost a refilter of the whole scene. The table is written both ways, and GroupsCollide relies
    // on that symmetry.
    const UInt32 before1 = m_GroupCollide[group1];
    const UInt32 before2 = m_GroupCollide[group2];
    if (enable)
    {
        m_GroupCollide[group1] |= 1u << group2;
        m_GroupCollide[group2] |= 1u << group1;
    }
    else
    {
        m_GroupCollide[group1] &= ~(1u << group2);
        m_GroupCollide[group2] &= ~(1u << group1);
    }
    if (before1 != m_GroupCollide[group1] || before2 != m_GroupCollide[group2])
        RefilterAll();
}

bool KitScene::getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const
{
    if (group1 >= 32 || group2 >= 32)
        return false;
    return (m_GroupCollide[group1] >> group2) & 1u;
}

// Stores flags for one pair of shapes and keeps three things in step: the map, the count of
// entries on each shape, and m_AnyPairFlags. PairIgnored uses the last two to avoid a map lookup,
// so an entry missing from a count would make its flag go unnoticed.
void KitScene::setShapePairFlags(NxShape& nxShape1, NxShape& nxShape2, UInt32 flags)
{
    KitShape& shape1 = KitShape::From(nxShape1);
    KitShape& shape2 = KitShape::From(nxShape2);
    if (&shape1.m_Actor.Scene() != this || &shape2.m_Actor.Scene() != this || &shape1 == &shape2)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::setShapePairFlags: two different shapes of this scene needed");
        return;
    }
    const UInt64 key = PairKey(shape1.m_ID, shape2.m_ID);
    auto found = m_ShapePairFlags.find(key);
    const UInt32 before = found != m_ShapePairFlags.end() ? found->second : 0u;
    // This return also protects the erase below: flags of 0 get past it only if something else was
    // stored, so found then names a real entry.
    if (flags == before)
        return;
    if (flags == 0)
    {
        m_ShapePairFlags.erase(found);
        shape1.m_PairFlagEntries--;
        shape2.m_PairFlagEntries--;
    }
    else if (found == m_ShapePairFlags.end())
    {
        m_ShapePairFlags.emplace(key, flags);
        shape1.m_PairFlagEntries++;
        shape2.m_PairFlagEntries++;
    }
    else
        found->second = flags;
    m_AnyPairFlags = !m_ShapePairFlags.empty();
    // Only a change of the ignore bit alters which objects may meet. Other bits are stored without
    // touching the broadphase.
    if ((before ^ flags) & NX_IGNORE_PAIR)
    {
        shape1.m_Actor.Refilter();
        if (&shape2.m_Actor != &shape1.m_Actor)
            shape2.m_Actor.Refilter();
    }
}

UInt32 KitScene::getShapePairFlags(NxShape& shape1, NxShape& shape2) const
{
    auto found = m_ShapePairFlags.find(PairKey(KitShape::From(shape1).m_ID, KitShape::From(shape2).m_ID));
    return found != m_ShapePairFlags.end() ? found->second : 0u;
}

bool KitScene::GroupsCollide(UInt32 groupsA, UInt32 groupsB) const
{
    // Visits just the groups set in groupsA, as bits & (bits - 1) clears the lowest set bit. For
    // 0b0101 it tests the rows of groups 0 and 2. The loop ends at zero, for which __builtin_ctz
    // has no defined result.
    for (UInt32 bits = groupsA; bits != 0; bits &= bits - 1)
        if (m_GroupCollide[__builtin_ctz(bits)] & groupsB)
            return true;
    return false;
}

// Most shapes have no pair flags, so the counts answer before the map is searched. An entry is
// counted on both of its shapes, so a zero on either side is proof enough.
bool KitScene::PairIgnored(const KitShape& a, const KitShape& b) const
{
    if (!m_AnyPairFlags || a.m_PairFlagEntries == 0 || b.m_PairFlagEntries == 0)
        return false;
    auto found = m_ShapePairFlags.find(PairKey(a.m_ID, b.m_ID));
    return found != m_ShapePairFlags.end() && (found->second & NX_IGNORE_PAIR) != 0;
}

bool KitScene::ShapesCollide(const KitShape& a, const KitShape& b) const
{
    return ((m_GroupCollide[a.m_Group] >> b.m_Group) & 1u) != 0 && !PairIgnored(a, b);
}

// The rule for which objects may form a pair, asked by the overlap filter. It works on whole
// objects and may let a compound through whose children do not all collide with the other side;
// ChildShapesMeet settles those later.
bool KitScene::ObjectsMeet(const btCollisionObject* a, const btCollisionObject* b) const
{
    const int kindA = a->getUserIndex();
    const int kindB = b->getUserIndex();
    // Objects of any other kind take no part in pairs.
    if ((kindA != kBodyObject && kindA != kTriggerObject) || (kindB != kBodyObject && kindB != kTriggerObject))
        return false;
    KitShape* triggerA = kindA == kTriggerObject ? static_cast<KitShape*>(a->getUserPointer()) : nullptr;
    KitShape* triggerB = kindB == kTriggerObject ? static_cast<KitShape*>(b->getUserPointer()) : nullptr;
    const KitActor& actorA = triggerA != nullptr ? triggerA->m_Actor : *static_cast<const KitActor*>(a->getUserPointer());
    const KitActor& actorB = triggerB != nullptr ? triggerB->m_Actor : *static_cast<const KitActor*>(b->getUserPointer());
    // The parts of one actor do not meet each other, which includes its own triggers.
    if (&actorA == &actorB)
        return false;
    if (actorA.readActorFlag(NX_AF_DISABLE_COLLISION) || actorB.readActorFlag(NX_AF_DISABLE_COLLISION))
        return false;
    // GatherPairs depends on this: for a manifold with a trigger it takes the other side to be
    // something solid.
    if (triggerA != nullptr && triggerB != nullptr)
        return false;
    if (triggerA == nullptr && triggerB == nullptr)
    {
        // Bodies the solver does not move never push each other.
        if (!actorA.IsMoving() && !actorB.IsMoving())
            return false;
    }
    else if (!actorA.isDynamic() && !actorB.isDynamic())
        return false;

    // A trigger is one shape with one group, a body brings the groups of all its solid shapes.
    // With groups 0 and 2 against group 1, the objects meet as soon as either 0 or 2 collides with
    // 1.
    const UInt32 groupsA = triggerA != nullptr ? 1u << triggerA->m_Group : actorA.SolidGroups();
    const UInt32 groupsB = triggerB != nullptr ? 1u << triggerB->m_Group : actorB.SolidGroups();
    if (!GroupsCollide(groupsA, groupsB))
        return false;
    // An ignored pair of two single shapes is settled here; the children of compounds are
    // settled pair by pair as Bullet meets them.
    if (m_AnyPairFlags)
    {
        const KitShape* shapeA = triggerA != nullptr ? triggerA : (actorA.HasCompound() ? nullptr : actorA.SolidShapeOfPart(-1));
        const KitShape* shapeB = triggerB != nullptr ? triggerB : (actorB.HasCompound() ? nullptr : actorB.SolidShapeOfPart(-1));
        if (shapeA != nullptr && shapeB != nullptr && PairIgnored(*shapeA, *shapeB))
            return false;
    }
    return true;
}

// Pairs already formed keep the old answer of the filter, so after a change of the group table
// every actor has to be filtered again.
void KitScene::RefilterAll()
{
    for (NxActor* actor : m_Actors)
        KitActor::From(*actor).Refilter();
}

// ---- Materials ----
NxMaterial* KitScene::createMaterial(const NxMaterialDesc& desc)
{
    if (!desc.isValid())
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::createMaterial: material descriptor invalid");
        return nullptr;
    }
    // The index is 16 bits wide. Indices come from the size of the list and released slots stay in
    // it, so 65536 materials, the default and released ones included, are all a scene can ever
    // make.
    if (m_Materials.size() > 0xFFFF)
    {
        KIT_ERROR(NXE_OUT_OF_MEMORY, "NxScene::createMaterial: no material index left");
        return nullptr;
    }
    KitMaterial* material = new KitMaterial(*this, (NxMaterialIndex)m_Materials.size(), desc);
    m_Materials.push_back(material);
    m_MaterialCount++;
    return material;
}

void KitScene::releaseMaterial(NxMaterial& material)
{
    const NxMaterialIndex index = material.getMaterialIndex();
    // Refuses the default material, and by comparing addresses also materials of other scenes.
    if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::releaseMaterial: not a releasable material of this scene");
        return;
    }
    // Shapes that still name the index fall back to the default material.
    m_Materials[index] = nullptr;
    m_MaterialCount--;
    delete &static_cast<KitMaterial&>(material);
    // Comes after the slot was set to null, so that the shapes concerned already find the default
    // material.
    MaterialChanged(index);
}

void KitScene::MaterialChanged(NxMaterialIndex index)
{
    // Every shape whose material is missing uses the default one.
    for (NxActor* nxActor : m_Actors)
    {
        KitActor& actor = KitActor::From(*nxActor);
        // One matching shape is enough, as the call renews the anisotropic friction of the whole
        // actor. Plain friction and restitution need nothing here, because RefreshContactMaterials
        // reads them anew in each solve.
        for (const KitShape* shape : actor.Shapes())
            if (index == 0 || shape->m_Material == index)
            {
                actor.ApplyAnisotropicFriction();
                break;
            }
    }
}

// Gives null for an index out of range and for one whose material was released. MaterialOrDefault
// is the variant that falls back instead.
NxMaterial* KitScene::getMaterialFromIndex(NxMaterialIndex index)
{
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
}

const KitMaterial& KitScene::MaterialOrDefault(NxMaterialIndex index) const
{
    if (index < m_Materials.size() && m_Materials[index] != nullptr)
        return *m_Materials[index];
    return *m_Materials[0];
}

// The distance below which two solid shapes count as touching. It is read from the SDK on each
// call, so a new skin width applies from the next report.
float KitScene::ContactTolerance() const
{
    return m_SDK.getParameter(NX_SKIN_WIDTH);
}

// ---- Shared geometry ----
size_t GeometryKeyHash::operator()(const GeometryKey& key) const
{
    UInt32 bits[3];
    // Hashes the bit patterns of the three sizes, so sizes have to match exactly to land on the
    // same entry; nearly equal ones get geometry of their own.
    std::memcpy(bits, key.size, sizeof(bits));
    UInt64 h = (UInt64)(UInt32)key.kind * 0x9E3779B97F4A7C15ull;
    for (UInt32 b : bits)
        h = (h ^ b) * 0x100000001B3ull;
    // Folds the upper bits into the lower ones, which matter most when a bucket is chosen.
    return (size_t)(h ^ (h >> 29));
}

// Shapes with the same key share one Bullet shape. The first one builds it, with a count of 0 that
// is raised to 1 right away. Each call must be matched by one ReleaseSharedGeometry with the same
// key, and callers must not delete the result or change it for one shape alone.
btCollisionShape* KitScene::AcquireSharedGeometry(const GeometryKey& key, const KitShape& shape)
{
    auto found = m_SharedGeometry.find(key);
    if (found == m_SharedGeometry.end())
        found = m_SharedGeometry.emplace(key, SharedGeometry{shape.NewGeometry(), 0}).first;
    found->second.users++;
    return found->second.geometry;
}

void KitScene::ReleaseSharedGeometry(const GeometryKey& key)
{
    auto found = m_SharedGeometry.find(key);
    if (found == m_SharedGeometry.end())
        return;
    // The last user deletes the geometry, so a shape must have stopped using it before it calls
    // this.
    if (--found->second.users == 0)
    {
        delete found->second.geometry;
        m_SharedGeometry.erase(found);
    }
}

// What two materials make of a contact between them.
KitScene::PairMaterial KitScene::CombineMaterials(NxMaterialIndex index0, NxMaterialIndex index1) const
{
    const NxMaterialDesc& m0 = MaterialOrDefault(index0).Desc();
    const NxMaterialDesc& m1 = MaterialOrDefault(index1).Desc();
    PairMaterial pair;
    pair.sliding = 0.0f;
    pair.sticking = 0.0f;
    // One material that disables friction is enough to remove it from the contact. Restitution is
    // still combined.
    if (((m0.flags | m1.flags) & NX_MF_DISABLE_FRICTION) == 0)
    {
        // When the materials ask for different modes, the one later in the enum wins: NX_CM_MAX
        // beats any other, and NX_CM_AVERAGE holds only if both ask for it.
        const NxCombineMode mode = std::max(m0.frictionCombineMode, m1.frictionCombineMode);
        const ContactFriction f0 = FrictionOf(m0);
        const ContactFriction f1 = FrictionOf(m1);
        // The scale is the SDK's parameter as copied at the start of the step. With averaging,
        // dynamic frictions of 0.4 and 0.6 at a scale of 1 give 0.5.
        pair.sliding = Combine(mode, f0.dynamic, f1.dynamic) * m_FrictionScale[0];
        pair.sticking = Combine(mode, f0.statics, f1.statics) * m_FrictionScale[1];
    }
    pair.restitution =
        Combine(std::max(m0.restitutionCombineMode, m1.restitutionCombineMode), m0.restitution, m1.restitution);
    return pair;
}

// Recomputes only when the indices differ from the last call. The order counts, so (1, 2) followed
// by (2, 1) is worked out twice, with the same result. The reference points into the cache and is
// overwritten by the next miss, so use it before asking again.
const KitScene::PairMaterial& KitScene::LastPairMaterial::Of(const KitScene& scene, NxMaterialIndex index0,
                                                             NxMaterialIndex index1)
{
    if (!m_Valid || index0 != m_Index[0] || index1 != m_Index[1])
    {
        m_Pair = scene.CombineMaterials(index0, index1);
        m_Index[0] = index0;
        m_Index[1] = index1;
        m_Valid = true;
    }
    return m_Pair;
}

// Friction and bounciness of the contact points about to be solved, from the materials of the
// two shapes that touch. Bullet writes its own values into every point it finds again in a
// step, and points it keeps would otherwise hold what the materials were when they were made,
// so each solved point is settled anew; the materials of a body with one solid shape are read
// from its collision object (the solver reads that object anyway), and the relative velocity is
// worked out only where static and dynamic friction differ.
void KitScene::RefreshContactMaterials(btPersistentManifold& manifold, LastPairMaterial& last) const
{
    const int points = manifold.getNumContacts();
    const btCollisionObject* object0 = manifold.getBody0();
    const btCollisionObject* object1 = manifold.getBody1();
    // Contacts of a trigger are never given materials, as only two bodies push each other.
    if (points == 0 || object0->getUserIndex() != kBodyObject || object1->getUserIndex() != kBodyObject)
        return;
    // The second user index of a body holds either the material of its one solid shape or one of
    // two special values, for no solid shape and for several. It must therefore be kept up to date
    // when an actor's shapes change.
    const int material0 = object0->getUserIndex2();
    const int material1 = object1->getUserIndex2();
    if (material0 == KitActor::kNoSolidShape || material1 == KitActor::kNoSolidShape)
        return;
    const KitActor* actor0 = static_cast<const KitActor*>(object0->getUserPointer());
    const KitActor* actor1 = static_cast<const KitActor*>(object1->getUserPointer());
    const bool parts0 = material0 == KitActor::kSeveralSolidShapes;
    const bool parts1 = material1 == KitActor::kSeveralSolidShapes;
    const PairMaterial* material = nullptr;
    // With one solid shape on each side the whole manifold has a single pair of materials, looked
    // up once here. Otherwise each point has to find its own in the loop.
    if (!parts0 && !parts1)
        material = &last.Of(*this, (NxMaterialIndex)material0, (NxMaterialIndex)material1);
    for (int j = 0; j < points; j++)
    {
        btManifoldPoint& point = manifold.getContactPoint(j);
        if (parts0 || parts1)
        {
            const KitShape* shape0 = parts0 ? actor0->SolidShapeOfPart(point.m_index0) : nullptr;
            const KitShape* shape1 = parts1 ? actor1->SolidShapeOfPart(point.m_index1) : nullptr;
            // A point whose part no longer leads to a shape keeps the values it has.
            if ((parts0 && shape0 == nullptr) || (parts1 && shape1 == nullptr))
                continue;
            material = &last.Of(*this, parts0 ? shape0->m_Material : (NxMaterialIndex)material0,
                                parts1 ? shape1->m_Material : (NxMaterialIndex)material1);
        }
        float friction = material->sliding;
        if (material->sticking != material->sliding)
        {
            const btRigidBody* body0 = actor0->Body();
            const btRigidBody* body1 = actor1->Body();
            // Bullet wants the offset from the body's origin, not a world position, so the origin
            // is subtracted on both sides.
            const btVector3 relative =
                body0->getVelocityInLocalPoint(point.getPositionWorldOnA() - body0->getWorldTransform().getOrigin()) -
                body1->getVelocityInLocalPoint(point.getPositionWorldOnB() - body1->getWorldTransform().getOrigin());
            const btVector3& normal = point.m_normalWorldOnB;
            // Taking out the part along the normal leaves the sliding. A relative velocity of
            // (0.06, -3, 0) on a normal of (0, 1, 0) leaves (0.06, 0, 0): its squared length of
            // 0.0036 is under 0.01, so the contact sticks.
            const btVector3 tangential = relative - normal * normal.dot(relative);
            if (tangential.length2() <= kStickingSpeed * kStickingSpeed)
                friction = material->sticking;
        }
        point.m_combinedFriction = friction;
        point.m_combinedRestitution = material->restitution;
    }
}

// ---- Actors ----
NxActor* KitScene::createActor(const NxActorDesc& desc)
{
    bool valid = desc.isValid();
    const bool moving = desc.body != nullptr && (desc.body->flags & NX_BF_KINEMATIC) == 0;
    // A body moved by the solver cannot have a solid triangle mesh or height field; as triggers,
    // or on a static or kinematic actor, they are accepted. Testing valid first matters, since
    // only a valid description is sure to hold no null shape.
    for (const NxShapeDesc* shape : desc.shapes)
        if (valid && moving && (shape->type == NX_SHAPE_MESH || shape->type == NX_SHAPE_HEIGHTFIELD) && (shape->shapeFlags & NX_TRIGGER_ENABLE) == 0)
            valid = false;
    if (!valid)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::createActor: actor descriptor invalid");
        return nullptr;
    }
    KitActor* actor = new KitActor(*this, desc);
    CountActorGroup(actor->getGroup(), 1);
    actor->m_ID = m_NextActorID++;
    // The actor remembers its slot in m_Actors, so that releaseActor finds and removes it without
    // a search.
    actor->m_SceneIndex = m_Actors.size();
    m_Actors.push_back(actor);
    return actor;
}

// Undoes every link to the actor before deleting it: joints, remembered contacts, the moving and
// trigger lists, and the counts of groups and iterations. Any new list of actor pointers in the
// scene needs its entry removed here or in ForgetActor.
void KitScene::releaseActor(NxActor& nxActor)
{
    KitActor& actor = KitActor::From(nxActor);
    if (&actor.Scene() != this || actor.m_SceneIndex >= m_Actors.size() || m_Actors[actor.m_SceneIndex] != &actor)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::releaseActor: not an actor of this scene");
        return;
    }
    actor.UnbindJoints();
    ForgetActor(actor);
    // The list may hold this actor. It is dropped as a whole and filled again after the next step.
    m_AwakeActors.clear();
    CountActorGroup(actor.getGroup(), -1);
    // A target of 0 means the actor takes its count out of the table and puts no other in.
    if (actor.isDynamic())
        SolverIterationsChanged(actor.getSolverIterationCount(), 0);
    const size_t index = actor.m_SceneIndex;
    // The last actor moves into the gap: releasing A from A, B, C leaves C, B, with C's index set
    // to 0. This also works when the actor is itself the last. The order of m_Actors is thus not
    // the order of creation.
    m_Actors[index] = m_Actors.back();
    KitActor::From(*m_Actors[index]).m_SceneIndex = index;
    m_Actors.pop_back();
    delete &actor;
}

namespace
{
// Removes an item by moving the last one into its place. SIZE_MAX marks an item that is in no
// list, and such a call does nothing. The index of the item that was moved is left for the caller
// to correct.
template <class T> void RemoveFromList(std::vector<T*>& list, T& item, size_t& index)
{
    if (index >= list.size() || list[index] != &item)
        return;
    list[index] = list.back();
    list.pop_back();
    index = SIZE_MAX;
}
} // namespace

// Adds the actor to the list of moving actors or takes it off. Both may be called again without
// harm, as m_MovingIndex tells whether the actor is listed.
void KitScene::MovingActorChanged(KitActor& actor, bool moving)
{
    if (moving)
    {
        if (actor.m_MovingIndex != SIZE_MAX)
            return;
        actor.m_MovingIndex = m_MovingActors.size();
        m_MovingActors.push_back(&actor);
        // StepWorld renews the damping only when the step length changes, so an actor that joins
        // in between has to get it here.
        actor.ApplyDampingForStep(m_DampingStep);
        return;
    }
    // Copied first, because RemoveFromList resets the actor's index. If the actor was last in the
    // list or not in it at all, the index lies beyond the end and nothing has to be corrected.
    const size_t index = actor.m_MovingIndex;
    RemoveFromList(m_MovingActors, actor, actor.m_MovingIndex);
    if (index < m_MovingActors.size())
        m_MovingActors[index]->m_MovingIndex = index;
}

void KitScene::TriggerActorChanged(KitActor& actor, bool hasTriggers)
{
    if (hasTriggers)
    {
        // Static actors are not listed. AfterStep asks each listed actor's body whether it is
        // active, and a static actor's triggers have no motion to follow.
        if (actor.m_TriggerIndex != SIZE_MAX || !actor.isDynamic())
            return;
        actor.m_TriggerIndex = m_TriggerActors.size();
        m_TriggerActors.push_back(&actor);
        return;
    }
    const size_t index = actor.m_TriggerIndex;
    RemoveFromList(m_TriggerActors, actor, actor.m_TriggerIndex);
    if (index < m_TriggerActors.size())
        m_TriggerActors[index]->m_TriggerIndex = index;
}

// Notes a kinematic actor with a target to move to. The list is worked off and emptied at the
// start of the next step.
void KitScene::TargetSet(KitActor& actor)
{
    m_Targets.push_back(&actor);
}

void KitScene::ShapeCountChanged(bool staticActor, int delta)
{
    (staticActor ? m_StaticShapes : m_DynamicShapes) += (UInt32)delta;
}

// Counts how many actors use each iteration number, with 0 standing for none: a new actor comes
// from 0, a released one goes to 0. The highest number in use is then searched from the top, as
// the one just given up may have been the maximum.
void KitScene::SolverIterationsChanged(UInt32 from, UInt32 to)
{
    if (from > 0 && from < 256 && m_IterationUse[from] > 0)
        m_IterationUse[from]--;
    if (to > 0 && to < 256)
        m_IterationUse[to]++;
    m_MaxIterationsInUse = 0;
    for (UInt32 i = 255; i > 0; i--)
        if (m_IterationUse[i] > 0)
        {
            m_MaxIterationsInUse = i;
            break;
        }
}

void KitScene::ApplySleepDefaults()
{
    for (NxActor* actor : m_Actors)
        KitActor::From(*actor).ApplySleepThresholds();
}

// Removes what the scene remembers about a shape about to be released: wheels standing on it, its
// pair flags and its overlaps. A remembered overlap would otherwise lead ReportTriggers to a
// deleted shape.
void KitScene::ForgetShape(KitShape& shape)
{
    ForgetWheelGround(shape);
    if (shape.m_PairFlagEntries > 0)
    {
        for (auto it = m_ShapePairFlags.begin(); it != m_ShapePairFlags.end();)
        {
            // Both halves of the key are shape IDs, so an entry concerns this shape if either half
            // matches. The walk over all entries is spared when the shape has none.
            const UInt32 a = (UInt32)(it->first >> 32);
            const UInt32 b = (UInt32)it->first;
            if (a == shape.m_ID || b == shape.m_ID)
                it = m_ShapePairFlags.erase(it);
            else
                ++it;
        }
        m_AnyPairFlags = !m_ShapePairFlags.empty();
        shape.m_PairFlagEntries = 0;
    }
    // A released shape leaves its triggers silently.
    m_WereOverlapping.erase(std::remove_if(m_WereOverlapping.begin(), m_WereOverlapping.end(),
                                           [&shape](const TriggerPair& p) { return p.trigger == &shape || p.other == &shape; }),
                            m_WereOverlapping.end());
}

// Drops the scene's pointers to an actor about to be deleted. Removing entries keeps the others in
// order, which the merge in ReportContacts needs.
void KitScene::ForgetActor(KitActor& actor)
{
    // A released actor's contacts end silently.
    m_WasTouching.erase(std::remove_if(m_WasTouching.begin(), m_WasTouching.end(),
                                       [&actor](const TouchingPair& p) { return p.actor[0] == &actor || p.actor[1] == &actor; }),
                        m_WasTouching.end());
    m_Targets.erase(std::remove(m_Targets.begin(), m_Targets.end(), &actor), m_Targets.end());
    MovingActorChanged(actor, false);
    TriggerActorChanged(actor, false);
}

// ---- Joints ----
NxJoint* KitScene::createJoint(const NxJointDesc& desc)
{
    bool valid = desc.isValid();
    // A missing actor stands for the world and passes; a real one must live in this scene, since
    // bodies of two Bullet worlds cannot share a constraint.
    for (int i = 0; i < 2 && valid; i++)
        if (desc.actor[i] != nullptr && &KitActor::From(*desc.actor[i]).Scene() != this)
            valid = false;
    if (valid && desc.type != NX_JOINT_FIXED && desc.type != NX_JOINT_REVOLUTE && desc.type != NX_JOINT_D6 &&
        desc.type != NX_JOINT_DISTANCE)
        valid = false;
    if (!valid)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::createJoint: joint descriptor invalid");
        return nullptr;
    }
    KitJoint* joint = new KitJoint(*this, desc);
    // The joint enters m_Joints only once it is built, so the walks over the joints do not meet a
    // half-made one.
    if (!joint->Build())
    {
        delete joint;
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::createJoint: a joint needs a dynamic actor");
        return nullptr;
    }
    joint->m_SceneIndex = m_Joints.size();
    m_Joints.push_back(joint);
    return joint;
}

void KitScene::releaseJoint(NxJoint& nxJoint)
{
    KitJoint& joint = KitJoint::From(nxJoint);
    if (joint.m_SceneIndex >= m_Joints.size() || m_Joints[joint.m_SceneIndex] != &joint)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::releaseJoint: not a joint of this scene");
        return;
    }
    // The last joint takes the freed slot and its index is corrected, as with actors.
    const size_t index = joint.m_SceneIndex;
    m_Joints[index] = m_Joints.back();
    m_Joints[index]->m_SceneIndex = index;
    m_Joints.pop_back();
    delete &joint;
}

// ---- The step ----
void KitScene::simulate(float elapsedTime)
{
    if (!KIT_FINITE(elapsedTime, "NxScene::simulate"))
        return;
    if (elapsedTime < 0.0f)
    {
        KIT_ERROR(NXE_INVALID_PARAMETER, "NxScene::simulate: negative time");
        return;
    }
    // Each simulate has to be followed by fetchResults. A second one before that would clear joint
    // breaks not yet handed out.
    if (m_Simulating)
    {
        KIT_ERROR(NXE_INVALID_OPERATION, "NxScene::simulate: the previous step was not fetched");
        return;
    }
    // The results of the previous step end here. Publishing straight after the clearing keeps the
    // old counts from being read against emptied arrays while the new step runs.
    m_TriggerEvents.clear();
    m_ContactEvents.clear();
    m_ContactShapePairs.clear();
    m_ContactPoints.clear();
    m_BreakEvents.clear();
    PublishEvents();
    // The whole step runs inside this call. Only the comparison of contacts and triggers waits for
    // fetchResults.
    StepWorld(elapsedTime);
    m_Simulating = true;
}

void KitScene::StepWorld(float dt)
{
    // A step of zero length keeps the last real length, so that forces can still be worked out
    // from impulses.
    if (dt > 0.0f)
        m_StepLength = dt;
    // Bodies get their damping worked out for one step length, so all moving ones are renewed when
    // it changes. With a constant step this costs nothing.
    if (dt > 0.0f && dt != m_DampingStep)
    {
        m_DampingStep = dt;
        for (KitActor* actor : m_MovingActors)
            actor->ApplyDampingForStep(dt);
    }
    // Targets are taken before Bullet steps, so that kinematic bodies move during this step and
    // can push what they meet.
    for (KitActor* actor : m_Targets)
        actor->TakeKinematicTarget();
    m_Targets.clear();

    btContactSolverInfo& info = m_World->getSolverInfo();
    // Bullet has one iteration count for the whole world, so the most demanding dynamic actor sets
    // it for all: counts of 4 and 20 give 20. Without any dynamic actor 4 is used.
    info.m_numIterations = m_MaxIterationsInUse > 0 ? (int)m_MaxIterationsInUse : 4;
    // The kit's threshold is a negative approach velocity, Bullet's a positive speed: the default
    // of -2 becomes 2.
    info.m_restitutionVelocityThreshold = -m_SDK.getParameter(NX_BOUNCE_THRESHOLD);
    m_FrictionScale[0] = m_SDK.getParameter(NX_DYN_FRICT_SCALING);
    m_FrictionScale[1] = m_SDK.getParameter(NX_STA_FRICT_SCALING);

    // Zero substeps tell Bullet to take dt as a single step. Otherwise it runs whole steps of
    // m_MaxTimestep and carries the rest over: 0.05 at a timestep of 0.02 gives two steps and
    // leaves 0.01 for the next call. Time beyond m_MaxIter steps is lost.
    if (m_Method == NX_TIMESTEP_VARIABLE)
        m_World->stepSimulation(dt, 0);
    else
        m_World->stepSimulation(dt, (int)m_MaxIter, m_MaxTimestep);
    AfterStep();
}

// Collects the actors that are awake, limits their spin, moves triggers along with their actors
// and looks for broken joints. It runs once per simulate, however many substeps Bullet took.
void KitScene::AfterStep()
{
    // Walked through the world's own list of bodies, which the step has just read: sleeping
    // bodies are passed over without reading their actors.
    m_AwakeActors.clear();
    const btAlignedObjectArray<btRigidBody*>& bodies = m_World->getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); i++)
    {
        btRigidBody* body = bodies[i];
        if (!body->isActive() || body->getUserIndex() != kBodyObject)
            continue;
        KitActor* actor = static_cast<KitActor*>(body->getUserPointer());
        if (actor->IsMoving())
            actor->ClampAngularVelocity();
        m_AwakeActors.push_back(actor);
    }
    // Trigger objects are separate from the body and do not follow it by themselves. A sleeping
    // body has not moved, so its triggers are left alone; kinematic actors are synced even while
    // inactive.
    for (KitActor* actor : m_TriggerActors)
        if (actor->Body()->isActive() || actor->IsKinematic())
            actor->SyncTriggerObjects();
    CheckJointBreaks();
}

// Turns the finished step into events and makes them visible. Both arguments are ignored, as
// simulate has already done the work. Without a step to fetch it returns false and leaves the
// published events alone.
bool KitScene::fetchResults(NxSimulationStatus, bool)
{
    if (!m_Simulating)
        return false;
    m_Simulating = false;
    // The order is fixed: gathering fills the lists, the reports compare them and swap them into
    // the past, and publishing comes last because the reports may move the arrays.
    GatherPairs();
    ReportTriggers();
    ReportContacts();
    PublishEvents();
    return true;
}

// Called from the world before each solve with the length of the substep. Joints in any other
// state, such as broken ones, are left out.
void KitScene::DriveJoints(float dt)
{
    for (KitJoint* joint : m_Joints)
        if (joint->getState() == NX_JS_SIMULATING)
            joint->Drive(dt);
}

// Runs after the world has stepped, as the forces judged here are those of the finished solve. A
// result of 0 means the joint held. The breaks stay unpublished until fetchResults.
void KitScene::CheckJointBreaks()
{
    for (KitJoint* joint : m_Joints)
        if (joint->getState() == NX_JS_SIMULATING)
        {
            const float force = joint->BreakingForce();
            if (force > 0.0f)
            {
                joint->MarkBroken();
                m_BreakEvents.push_back({joint, force});
            }
        }
}
} // namespace physkit
