/*
 * Gives a terrain its physics presence: one height field shape, plus a separate capsule actor for
 * each tree whose prefab has a capsule collider. Create drops whatever exists, obtains the field
 * from the heightmap, builds the shape, joins the heightmap's collider list and then adds the
 * trees. ReleaseShape undoes all of it and runs at the start of each Create and on destruction.
 * The terrain's shape stays at the world origin, unrotated, whatever its transform says.
 */
#include "Runtime/Terrain/TerrainCollider.h"

#include <cmath>

#include "External/PhysicsKit/NxPhysics.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Terrain/TerrainData.h"

IMPLEMENT_CLASS_HAS_INIT(TerrainCollider)
IMPLEMENT_OBJECT_SERIALIZE(TerrainCollider)

namespace
{

float AtLeastSmallest(float value)
{
    return value < kSmallestColliderSize ? kSmallestColliderSize : value;
}

// N samples span N - 1 cells: 513 samples at a scale of 2 cover 1024 units. The y scale is already
// the full height.
Vector3f TerrainSize(const Heightmap& heightmap)
{
    const Vector3f& scale = heightmap.GetScale();
    return Vector3f((float)(heightmap.GetWidth() - 1) * scale.x, scale.y, (float)(heightmap.GetHeight() - 1) * scale.z);
}

// Interest in stay events wins: a mask with both kinds gives group 2.
NxActorGroup ActorGroupForMask(int mask)
{
    if (mask & kCollisionStayInterest)
        return 2;
    if (mask & kCollisionEnterExitInterest)
        return 1;
    return 0;
}
} // namespace

void TerrainCollider::InitializeClass()
{
    // Moving, turning or scaling the terrain leaves its shape where it is: the class hears
    // "OnTransformChanged" only to keep the collider base's handler away.
    GameObject::AddClassMessageCallback(
        ClassID_TerrainCollider, kTransformChanged, [](Object*, int, MessagePayload*) {},
        kTransformChanged.parameterClassName);
}

// The node stores a plain owner pointer, so it is converted to the HeightFieldUser base that the
// list's users expect.
TerrainCollider::TerrainCollider() : m_ColliderNode(static_cast<HeightFieldUser*>(this)) {}

TerrainCollider::~TerrainCollider()
{
    // The tree actors name this collider as their user data: they must not outlive it.
    TerrainCollider::ReleaseShape();
}

template <class TransferFunction> void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_TerrainData, "m_TerrainData");
    transfer.Transfer(m_CreateTreeColliders, "m_CreateTreeColliders");
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    return m_TerrainData;
}

void TerrainCollider::SetTerrainData(SInt32 instanceID)
{
    if (m_TerrainData.GetInstanceID() == instanceID)
        return;
    // The new ID must be in place before Create, which looks the terrain up through it. An ID that
    // resolves to nothing leaves the collider without shapes.
    m_TerrainData.SetInstanceID(instanceID);
    Create();
    SetDirty();
}

void TerrainCollider::ReleaseShape()
{
    Collider::ReleaseShape();
    NxScene* scene = GetDynamicsScene();
    for (NxShape* shape : m_TreeShapes)
    {
        NxActor& actor = shape->getActor();
        // Each tree shape is the only one tracked for its actor, so releasing the actor disposes
        // of both. Without a current scene, the actor's own scene does it.
        if (scene != nullptr)
            scene->releaseActor(actor);
        else
            actor.getScene().releaseActor(actor);
    }
    // Emptying the list keeps a later call from releasing the same actors twice.
    m_TreeShapes.clear();
    m_ColliderNode.Unlink();
}

void TerrainCollider::Create()
{
    // Releasing first means that the early returns below leave no stale shape behind.
    ReleaseShape();
    TerrainData* terrain = GetTerrainData();
    if (terrain == nullptr)
        return;
    Heightmap& heightmap = terrain->GetHeightmap();
    NxHeightField* field = heightmap.GetNxHeightField();
    if (field == nullptr)
        return;

    const Vector3f size = TerrainSize(heightmap);
    m_InvSize = Vector3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);

    NxHeightFieldShapeDesc desc;
    desc.heightField = field;
    // Maps the largest sample to the full height: with a y scale of 600, sample 16383 lies at 300.
    desc.heightScale = heightmap.GetScale().y / (float)Heightmap::kMaxSample;
    desc.rowScale = heightmap.GetScale().x;
    desc.columnScale = heightmap.GetScale().z;
    // A height field sample has only seven bits for its material, so the shape carries the rest:
    // index 300 splits into 2 here and 44 in the samples.
    desc.materialIndexHighBits = (NxMaterialIndex)((UInt32)heightmap.GetMaterialIndex() >> 7);
    desc.holeMaterial = 1;
    CreateShapeFromDesc(desc, false);
    if (m_Shape != nullptr)
        heightmap.GetColliderList().PushFront(m_ColliderNode);

    if (m_CreateTreeColliders)
        CreateTreeColliders();
}

bool TerrainCollider::GetRelativePose(const Transform&, const Transform&, NxMat34& pose) const
{
    pose = NxMat34();
    return true;
}

void TerrainCollider::UpdateStaticPose()
{
    if (m_Shape != nullptr)
        m_Shape->setGlobalPose(NxMat34());
}

// The collider's height includes both caps, while the physics capsule wants only the distance
// between them. Height 10 with radius 0.5 and a width scale of 2 gives radius 1 and height 8. If
// the caps alone exceed the height, the smallest size is used and the capsule is almost a sphere.
TerrainCollider::TreeCapsule TerrainCollider::ComputeTreeCapsule(const TreeInstance& tree, float radius, float height,
                                                                 const Vector3f& center)
{
    TreeCapsule capsule;
    const float total = AtLeastSmallest(std::fabs(height * tree.heightScale));
    const float r = std::fabs(tree.widthScale) * radius;
    capsule.height = AtLeastSmallest(total - 2.0f * r);
    capsule.radius = AtLeastSmallest(r);
    capsule.offset = Vector3f(tree.widthScale * center.x, tree.heightScale * center.y, tree.widthScale * center.z);
    return capsule;
}

void TerrainCollider::CreateTreeColliders()
{
    TerrainData* terrain = GetTerrainData();
    NxScene* scene = GetDynamicsScene();
    GameObject* owner = GetGameObject();
    if (terrain == nullptr || scene == nullptr)
        return;
    const DetailDatabase& details = terrain->GetDetailDatabase();
    const std::vector<TreePrototype>& prototypes = details.GetTreePrototypes();
    const Vector3f size = TerrainSize(terrain->GetHeightmap());
    const NxMaterialIndex material = GetMaterialIndex();
    const NxActorGroup group = ActorGroupForMask(owner != nullptr ? owner->GetEventInterestMask() : 0);

    for (const TreeInstance& tree : details.GetTreeInstances())
    {
        // Instances are not checked against the prototype list when they are set: an index
        // outside it (-1 included) names no prototype and gives no collider.
        if (tree.index < 0 || (size_t)tree.index >= prototypes.size())
            continue;
        GameObject* prefab = prototypes[(size_t)tree.index].prefab;
        if (prefab == nullptr)
            continue;
        CapsuleCollider* source = static_cast<CapsuleCollider*>(prefab->FindComponentOfClass(ClassID_CapsuleCollider));
        if (source == nullptr)
            continue;
        const TreeCapsule capsule = ComputeTreeCapsule(tree, source->GetRadius(), source->GetHeight(), source->GetCenter());
        // Tree positions are fractions of the terrain's size: 0.5 on a 1024-unit side is 512.
        const Vector3f position(tree.position.x * size.x, tree.position.y * size.y, tree.position.z * size.z);

        NxCapsuleShapeDesc shapeDesc;
        shapeDesc.radius = capsule.radius;
        shapeDesc.height = capsule.height;
        shapeDesc.materialIndex = material;
        shapeDesc.group = (NxCollisionGroup)prefab->GetLayer();
        // Contacts with a tree lead back to this collider. The cast fixes which base the untyped
        // pointer refers to.
        shapeDesc.userData = static_cast<Object*>(this);
        NxActorDesc actorDesc;
        // Only the position varies: the capsule always stands upright. With no body in the
        // descriptor the actor is static.
        actorDesc.globalPose = NxMat34(Matrix3x3f::identity, position + capsule.offset);
        actorDesc.group = group;
        actorDesc.shapes.push_back(&shapeDesc);
        NxActor* actor = scene->createActor(actorDesc);
        if (actor == nullptr)
            continue;
        // The first shape is the only handle kept on the actor, so one without shapes could not be
        // released later.
        if (actor->getNbShapes() == 0)
        {
            scene->releaseActor(*actor);
            continue;
        }
        m_TreeShapes.push_back(actor->getShapes()[0]);
    }
}
