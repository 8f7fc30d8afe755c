#pragma once
// The kit's objects over Bullet. Only the kit's own sources include this header: it is the
// one place Bullet types meet the kit's.
//
// How the kit's model maps onto Bullet:
// - An actor is one btRigidBody (mass 0 for a static actor) in its scene's dynamics world.
//   Its Bullet transform is the centre-of-mass frame (actor pose times the centre-of-mass
//   pose); its collision shape is the one solid shape's geometry when that sits exactly on
//   the centre-of-mass frame, else a compound of the solid shapes, else an empty shape.
// - A trigger shape is a collision object of its own that follows its actor, without contact
//   response; its overlaps are read from the manifolds after each step.
// - Which pairs meet is decided by the scene's broadphase filter (collision groups, ignored
//   pairs, disabled actors) and, inside compounds, by the child-pair callbacks; a change of
//   any of these re-inserts the objects concerned so that cached pairs go.
// - Materials combine per contact point before every solve, from the materials of the two
//   shapes that touch, so an edited material acts at once, also on contacts that persist.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "External/PhysicsKit/NxController.h"
#include "External/PhysicsKit/NxCooking.h"
#include "External/PhysicsKit/NxPhysics.h"
#include "External/PhysicsKit/NxWheelShape.h"

namespace physkit
{
class KitSDK;
class KitScene;
class KitActor;
class KitShape;
class KitJoint;
class KitTriangleMesh;
class KitConvexMesh;
class KitHeightField;
class KitWheelShape;
class KitController;

// ---- Conversions ----
inline btVector3 ToBt(const Vector3f& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3f FromBt(const btVector3& v) { return Vector3f(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternionf& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternionf FromBt(const btQuaternion& q) { return Quaternionf(q.x(), q.y(), q.z(), q.w()); }
btMatrix3x3 ToBt(const Matrix3x3f& m);
Matrix3x3f FromBt(const btMatrix3x3& m);
inline btTransform ToBt(const NxMat34& p) { return btTransform(ToBt(p.M), ToBt(p.t)); }
inline NxMat34 FromBt(const btTransform& t) { return NxMat34(FromBt(t.getBasis()), FromBt(t.getOrigin())); }

// ---- Reports to the output stream ----
void ReportError(NxErrorCode code, const char* message, const char* file, int line);
// A refused non-finite argument; the caller changes nothing.
bool CheckFinite(const Vector3f& v, const char* operation, const char* file, int line);
bool CheckFinite(float f, const char* operation, const char* file, int line);
bool CheckFinite(const NxMat34& m, const char* operation, const char* file, int line);
bool CheckFinite(const Quaternionf& q, const char* operation, const char* file, int line);
bool CheckFinite(const Matrix3x3f& m, const char* operation, const char* file, int line);
#define KIT_ERROR(code, message) ::physkit::ReportError(code, message, __FILE__, __LINE__)
#define KIT_FINITE(value, operation) ::physkit::CheckFinite(value, operation, __FILE__, __LINE__)

// What a Bullet collision object stands for (its user index; the user pointer is the actor
// for a body, the shape for a trigger object).
enum ObjectKind
{
    kBodyObject = 1,
    kTriggerObject = 2,
};

inline UInt64 PairKey(UInt32 a, UInt32 b)
{
    return a < b ? ((UInt64)a << 32) | b : ((UInt64)b << 32) | a;
}

// ---- Materials ----
// The friction a material brings to a contact. An anisotropic material brings the larger of
// its frictions along its direction and across it: the body that carries it scales its
// contacts' friction directions down to each one's share (KitActor::ApplyAnisotropicFriction).
struct ContactFriction
{
    float dynamic;
    float statics;
};
inline ContactFriction FrictionOf(const NxMaterialDesc& m)
{
    if ((m.flags & NX_MF_ANISOTROPIC) != 0 && m.dynamicFrictionV > m.dynamicFriction)
        return {m.dynamicFrictionV, m.staticFrictionV};
    return {m.dynamicFriction, m.staticFriction};
}

class KitMaterial final : public NxMaterial
{
public:
    KitMaterial(KitScene& scene, NxMaterialIndex index, const NxMaterialDesc& desc);
    NxScene& getScene() const override;
    NxMaterialIndex getMaterialIndex() const override { return m_Index; }
    void loadFromDesc(const NxMaterialDesc& desc) override;
    void saveToDesc(NxMaterialDesc& desc) const override { desc = m_Desc; }

    const NxMaterialDesc& Desc() const { return m_Desc; }

private:
    KitScene& m_Scene;
    NxMaterialIndex m_Index;
    NxMaterialDesc m_Desc;
};

// ---- Meshes ----
class KitTriangleMesh final : public NxTriangleMesh
{
public:
    KitTriangleMesh(std::vector<Vector3f>&& vertices, std::vector<UInt32>&& triangles);
    ~KitTriangleMesh() override;
    UInt32 getNbVertices() const override { return (UInt32)m_Vertices.size(); }
    UInt32 getNbTriangles() const override { return (UInt32)(m_Triangles.size() / 3); }
    const Vector3f* getVertices() const override { return m_Vertices.data(); }
    const UInt32* getTriangles() const override { return m_Triangles.data(); }
    UInt32 getReferenceCount() const override { return m_References; }

    btBvhTriangleMeshShape* Shape() { return m_Shape; }
    // The angles between neighbouring triangles that smoothing contacts over inner edges
    // needs, worked out once, the first time a shape asks for them.
    void PrepareInnerEdges();
    UInt32 m_References = 0;

private:
    std::vector<Vector3f> m_Vertices;
    std::vector<UInt32> m_Triangles;
    btTriangleIndexVertexArray* m_Array = nullptr;
    btBvhTriangleMeshShape* m_Shape = nullptr;
    btTriangleInfoMap* m_InnerEdges = nullptr;
};

class KitConvexMesh final : public NxConvexMesh
{
public:
    KitConvexMesh(std::vector<Vector3f>&& vertices, std::vector<UInt32>&& triangles, float volume);
    UInt32 getNbVertices() const override { return (UInt32)m_Vertices.size(); }
    UInt32 getNbTriangles() const override { return (UInt32)(m_Triangles.size() / 3); }
    const Vector3f* getVertices() const override { return m_Vertices.data(); }
    const UInt32* getTriangles() const override { return m_Triangles.data(); }
    float getVolume() const override { return m_Volume; }
    UInt32 getReferenceCount() const override { return m_References; }

    UInt32 m_References = 0;

private:
    std::vector<Vector3f> m_Vertices;
    std::vector<UInt32> m_Triangles;
    float m_Volume;
};

class KitHeightFieldShape;

// The samples as they were given, and the heights as Bullet reads them (row-major along its
// x axis, one float per sample, in sample units).
class KitHeightField final : public NxHeightField
{
public:
    bool loadFromDesc(const NxHeightFieldDesc& desc) override;
    UInt32 getNbRows() const override { return m_Rows; }
    UInt32 getNbColumns() const override { return m_Columns; }
    UInt32 getSample(UInt32 row, UInt32 column) const override;
    bool modifySamples(UInt32 firstRow, UInt32 firstColumn, UInt32 nbRows, UInt32 nbColumns, UInt32 rowStrideBytes,
                       const void* source) override;
    UInt32 getReferenceCount() const override { return (UInt32)m_Shapes.size(); }

    const float* Heights() const { return m_Heights.data(); }
    std::vector<KitHeightFieldShape*> m_Shapes;

private:
    UInt32 m_Rows = 0;
    UInt32 m_Columns = 0;
    std::vector<UInt32> m_Samples;
    std::vector<float> m_Heights;
};

// ---- Shapes ----
// What makes two shapes' geometry equal: its kind and sizes, exactly.
struct GeometryKey
{
    int kind = 0;
    float size[3] = {0.0f, 0.0f, 0.0f};
    bool operator==(const GeometryKey& o) const
    {
        return kind == o.kind && std::memcmp(size, o.size, sizeof(size)) == 0;
    }
};
struct GeometryKeyHash
{
    size_t operator()(const GeometryKey& key) const;
};

// The part of every shape that does not depend on its kind. Each kind's class derives from
// its public interface and from this.
class KitShape : public virtual NxShape
{
public:
    KitShape(KitActor& actor, const NxShapeDesc& desc, btCollisionShape* geometry);
    ~KitShape() override;

    NxActor& getActor() const override;
    void setFlag(NxShapeFlag flag, bool value) override;
    bool getFlag(NxShapeFlag flag) const override { return (m_Flags & flag) != 0; }
    UInt32 getFlags() const override { return m_Flags; }
    void setLocalPose(const NxMat34& pose) override;
    NxMat34 getLocalPose() const override { return m_LocalPose; }
    void setGlobalPose(const NxMat34& pose) override;
    void setGlobalPosition(const Vector3f& position) override;
    NxMat34 getGlobalPose() const override;
    Vector3f getGlobalPosition() const override;
    void setGroup(NxCollisionGroup group) override;
    NxCollisionGroup getGroup() const override { return m_Group; }
    void setMaterial(NxMaterialIndex index) override;
    NxMaterialIndex getMaterial() const override { return m_Material; }
    void getWorldBounds(NxBounds3& bounds) const override;
    bool checkOverlapSphere(const NxSphere& worldSphere) const override;
    bool raycast(const NxRay& worldRay, float maxDistance, NxRaycastHit& hit) const override;

    static KitShape& From(NxShape& shape);
    NxShape* Nx() { return this; }

    bool IsTrigger() const { return (m_Flags & NX_TRIGGER_ENABLE) != 0; }
    // The shape's world transform in Bullet's terms.
    btTransform WorldTransform() const;
    btCollisionShape* Geometry() const { return m_Geometry; }
    // Puts new geometry in place of the old one (a changed size).
    void ReplaceGeometry(btCollisionShape* geometry);
    // Volume for the mass distribution, and the shape's own inertia for a mass.
    virtual float Volume() const = 0;
    // Fills the triangle corners (world space) of a mesh hit; false for other shapes.
    virtual bool TriangleCorners(UInt32, btVector3[3]) const { return false; }
    virtual bool AllowedOnMovingActor() const { return true; }
    // A triangle mesh whose contacts are smoothed over the edges between its triangles.
    virtual bool SmoothesInnerEdges() const { return false; }
    // A shape that only casts rays (a wheel): neither solid nor trigger, without mass.
    virtual bool RayOnly() const { return false; }
    // Geometry that nothing ever changes in place and that names no shape where Bullet uses it
    // as a body's whole collision shape: bodies whose one solid shape has the same key can use
    // one geometry the scene shares. False for geometry that must stay the shape's own.
    virtual bool SharingKey(GeometryKey&) const { return false; }
    // A new geometry equal to this shape's (for sharing).
    virtual btCollisionShape* NewGeometry() const { return nullptr; }

    KitActor& m_Actor;
    const UInt32 m_ID;
    NxMat34 m_LocalPose;
    UInt32 m_Flags;
    NxCollisionGroup m_Group;
    NxMaterialIndex m_Material;
    float m_Density;
    float m_Mass;
    // Where the shape lives: a trigger object of its own, a child of the actor's compound
    // (index), or the body itself (index -1, no trigger object).
    btCollisionObject* m_TriggerObject = nullptr;
    int m_ChildIndex = -1;
    // Entries of the scene's shape pair table that name this shape.
    UInt32 m_PairFlagEntries = 0;

protected:
    btCollisionShape* m_Geometry;
};

// ---- Actors ----
class KitActor final : public NxActor
{
public:
    KitActor(KitScene& scene, const NxActorDesc& desc);
    ~KitActor() override;

    NxScene& getScene() const override;
    void setGlobalPose(const NxMat34& pose) override;
    void setGlobalPosition(const Vector3f& position) override;
    void setGlobalOrientationQuat(const Quaternionf& orientation) override;
    NxMat34 getGlobalPose() const override;
    Vector3f getGlobalPosition() const override;
    Quaternionf getGlobalOrientationQuat() const override;
    void moveGlobalPose(const NxMat34& pose) override;
    void moveGlobalPosition(const Vector3f& position) override;
    void moveGlobalOrientationQuat(const Quaternionf& orientation) override;

    NxShape* createShape(const NxShapeDesc& desc) override;
    void releaseShape(NxShape& shape) override;
    UInt32 getNbShapes() const override { return (UInt32)m_NxShapes.size(); }
    NxShape* const* getShapes() const override { return m_NxShapes.data(); }

    void setGroup(NxActorGroup group) override;
    NxActorGroup getGroup() const override { return m_Group; }
    void raiseActorFlag(NxActorFlag flag) override;
    void clearActorFlag(NxActorFlag flag) override;
    bool readActorFlag(NxActorFlag flag) const override { return (m_ActorFlags & flag) != 0; }

    bool isDynamic() const override { return m_Dynamic; }
    void raiseBodyFlag(NxBodyFlag flag) override;
    void clearBodyFlag(NxBodyFlag flag) override;
    bool readBodyFlag(NxBodyFlag flag) const override { return m_Dynamic && (m_BodyFlags & flag) != 0; }

    void setCMassOffsetLocalPosition(const Vector3f& position) override;
    void setCMassOffsetLocalOrientation(const Matrix3x3f& orientation) override;
    Vector3f getCMassLocalPosition() const override { return FromBt(m_CMassLocal.getOrigin()); }
    Matrix3x3f getCMassLocalOrientation() const override { return FromBt(m_CMassLocal.getBasis()); }
    Vector3f getCMassGlobalPosition() const override { return FromBt(m_Body->getWorldTransform().getOrigin()); }

    void setMass(float mass) override;
    float getMass() const override { return m_Dynamic ? m_MassValue : 0.0f; }
    void setMassSpaceInertiaTensor(const Vector3f& inertia) override;
    Vector3f getMassSpaceInertiaTensor() const override { return m_Dynamic ? m_Inertia : Vector3f::zero; }
    bool updateMassFromShapes(float density, float totalMass) override;

    void setLinearDamping(float damping) override;
    float getLinearDamping() const override { return m_LinearDamping; }
    void setAngularDamping(float damping) override;
    float getAngularDamping() const override { return m_AngularDamping; }

    void setLinearVelocity(const Vector3f& velocity) override;
    Vector3f getLinearVelocity() const override;
    void setAngularVelocity(const Vector3f& velocity) override;
    Vector3f getAngularVelocity() const override;
    Vector3f getPointVelocity(const Vector3f& worldPoint) const override;
    Vector3f getLocalPointVelocity(const Vector3f& localPoint) const override;

    void setMaxAngularVelocity(float maxAngularVelocity) override;
    float getMaxAngularVelocity() const override;
    void setSleepLinearVelocity(float threshold) override;
    float getSleepLinearVelocity() const override;
    void setSleepAngularVelocity(float threshold) override;
    float getSleepAngularVelocity() const override;
    void setSolverIterationCount(UInt32 count) override;
    UInt32 getSolverIterationCount() const override { return m_SolverIterations; }

    void addForce(const Vector3f& force, NxForceMode mode, bool wakeup) override;
    void addLocalForce(const Vector3f& force, NxForceMode mode, bool wakeup) override;
    void addTorque(const Vector3f& torque, NxForceMode mode, bool wakeup) override;
    void addLocalTorque(const Vector3f& torque, NxForceMode mode, bool wakeup) override;
    void addForceAtPos(const Vector3f& force, const Vector3f& worldPosition, NxForceMode mode, bool wakeup) override;

    void wakeUp(float wakeCounterValue) override;
    void putToSleep() override;
    bool isSleeping() const override;
    bool saveBodyToDesc(NxBodyDesc& desc) const override;

    // ---- Inside the kit ----
    static KitActor& From(NxActor& actor) { return static_cast<KitActor&>(actor); }
    KitScene& Scene() const { return m_Scene; }
    btRigidBody* Body() const { return m_Body; }
    // A static actor keeps its pose as it was given: deriving it from the body frame would
    // gather rounding each time the frame is moved onto its one shape.
    btTransform ActorTransform() const
    {
        if (!m_Dynamic)
            return m_StaticPose;
        // Most bodies have their centre of mass at the actor's origin.
        return m_CMassAtOrigin ? m_Body->getWorldTransform() : m_Body->getWorldTransform() * m_ActorFromCMass;
    }
    // A dynamic actor that is not kinematic: the solver moves it.
    bool IsMoving() const { return m_Dynamic && (m_BodyFlags & NX_BF_KINEMATIC) == 0; }
    bool IsKinematic() const { return m_Dynamic && (m_BodyFlags & NX_BF_KINEMATIC) != 0; }
    // Groups of the solid shapes, one bit each.
    UInt32 SolidGroups() const { return m_SolidGroups; }
    const std::vector<KitShape*>& Shapes() const { return m_Shapes; }
    // The solid shape a manifold point names through the body's child index.
    KitShape* SolidShapeOfPart(int childIndex) const;
    bool HasCompound() const { return m_Compound != nullptr; }

    // Collision shape, mass and world membership after the shapes changed.
    void RebuildCollision();
    // Re-inserts the body and trigger objects so that the filter is asked again.
    void Refilter();
    // What the body's collision object tells the contact settling (its second user index): the
    // material of its one solid shape, or one of these.
    static const int kSeveralSolidShapes = -1; // a compound: each point names its child
    static const int kNoSolidShape = -2;
    // After the solid shapes or their materials changed.
    void MarkSolidMaterial();
    // Bullet's friction scaling per axis of the body frame, from the first solid shape whose
    // material is anisotropic (after shapes, poses or materials changed).
    void ApplyAnisotropicFriction();
    // Bullet's damping coefficients for the scene's step length.
    void ApplyDampingForStep(float dt);
    // The kinematic target, taken at the start of a step.
    void TakeKinematicTarget();
    // Trigger objects follow the actor.
    void SyncTriggerObjects();
    void ClampAngularVelocity();
    // The sleep thresholds, after the scene defaults may have changed.
    void ApplySleepThresholds();
    void AddJoint(KitJoint* joint) { m_Joints.push_back(joint); }
    void RemoveJoint(KitJoint* joint);
    // Joints lose this actor (it is being released): they stop holding anything.
    void UnbindJoints();

    UInt32 m_ID;
    size_t m_SceneIndex = 0;
    size_t m_MovingIndex = SIZE_MAX;
    size_t m_TriggerIndex = SIZE_MAX;

private:
    bool CanUseBody(const char* operation) const;
    // Where the actor will be after the next step: its kinematic target, or where it is.
    btTransform PendingActorTransform() const;
    void SetActorFlags(UInt32 flags);
    void SetBodyFlags(UInt32 flags);
    void SetActorTransform(const btTransform& actor, bool teleport);
    void ApplyMassProperties();
    void ApplyGravityFlag();
    void ApplyFrozenRotation();
    void ApplyKinematicFlag(bool kinematic);
    void AddForceInternal(const btVector3& force, NxForceMode mode, bool wakeup);
    void AddTorqueInternal(const btVector3& torque, NxForceMode mode, bool wakeup);
    void PlaceTrigger(KitShape& shape);
    void RemoveTrigger(KitShape& shape);
    void SetCMassLocal(const btTransform& cmass);

    KitScene& m_Scene;
    const bool m_Dynamic;
    btRigidBody* m_Body = nullptr;
    btCompoundShape* m_Compound = nullptr;
    btEmptyShape m_EmptyShape;
    // The scene's shared geometry the body uses in place of its one shape's own, if any.
    btCollisionShape* m_SharedGeometry = nullptr;
    GeometryKey m_SharedKey;
    std::vector<KitShape*> m_Shapes;
    std::vector<NxShape*> m_NxShapes;
    std::vector<KitShape*> m_Solid; // by child index while a compound is used
    std::vector<KitJoint*> m_Joints;
    UInt32 m_SolidGroups = 0;
    UInt32 m_TriggerCount = 0;
    btTransform m_CMassLocal = btTransform::getIdentity();
    // The inverse of m_CMassLocal, and whether that is the identity.
    btTransform m_ActorFromCMass = btTransform::getIdentity();
    bool m_CMassAtOrigin = true;
    btTransform m_StaticPose = btTransform::getIdentity();
    float m_MassValue = 1.0f;
    Vector3f m_Inertia = Vector3f(1.0f, 1.0f, 1.0f);
    float m_LinearDamping = 0.0f;
    float m_AngularDamping = 0.05f;
    float m_MaxAngularVelocity = -1.0f;
    float m_SleepLinearVelocity = -1.0f;
    float m_SleepAngularVelocity = -1.0f;
    UInt32 m_SolverIterations = 4;
    UInt32 m_BodyFlags = 0;
    UInt32 m_ActorFlags = 0;
    NxActorGroup m_Group = 0;
    bool m_HasTarget = false;
    btTransform m_Target;
    bool m_InWorld = false;
};

// ---- Joints ----
// One class for every kind: a fixed joint is a Bullet fixed constraint, a revolute joint a
// hinge, a six-degrees-of-freedom joint a 6-DOF spring constraint (a fixed constraint when
// all six motions are locked and nothing drives it), a distance joint a spring the kit
// applies itself before each solve. What Bullet's constraints lack (the revolute spring,
// the free-spinning motor, the distance spring) acts as impulses before the solve.
class KitJoint final : public NxRevoluteJoint, public NxD6Joint, public NxDistanceJoint
{
public:
    KitJoint(KitScene& scene, const NxJointDesc& desc);
    ~KitJoint() override;

    NxScene& getScene() const override;
    NxJointState getState() const override { return m_State; }
    void getActors(NxActor** actor0, NxActor** actor1) const override;
    void setBreakable(float maxForce, float maxTorque) override;
    void getBreakable(float& maxForce, float& maxTorque) const override;
    void setGlobalAnchor(const Vector3f& worldAnchor) override;
    void setGlobalAxis(const Vector3f& worldAxis) override;
    void saveToDesc(NxJointDesc& desc) const override;
    bool loadFromDesc(const NxJointDesc& desc) override;
    NxRevoluteJoint* isRevoluteJoint() override { return m_Type == NX_JOINT_REVOLUTE ? this : nullptr; }
    NxD6Joint* isD6Joint() override { return m_Type == NX_JOINT_D6 ? this : nullptr; }
    NxDistanceJoint* isDistanceJoint() override { return m_Type == NX_JOINT_DISTANCE ? this : nullptr; }

    // Revolute joints.
    void setLimits(const NxJointLimitPairDesc& pair) override;
    void setMotor(const NxMotorDesc& motor) override;
    void setSpring(const NxSpringDesc& spring) override;
    float getAngle() const override;
    float getVelocity() const override;
    void setFlags(UInt32 flags) override;
    UInt32 getFlags() const override;

    // Six-degrees-of-freedom joints.
    void setDrivePosition(const Vector3f& position) override;
    void setDriveOrientation(const Quaternionf& orientation) override;
    void setDriveLinearVelocity(const Vector3f& velocity) override;
    void setDriveAngularVelocity(const Vector3f& velocity) override;

    static KitJoint& From(NxJoint& joint) { return dynamic_cast<KitJoint&>(joint); }
    bool Build();
    void Unbind();
    // Before each solve: the impulses of what the constraint itself does not do.
    void Drive(float dt);
    // The force or torque beyond the joint's limits in the last step, or 0.
    float BreakingForce() const;
    void MarkBroken();
    KitActor* Actor(int i) const { return m_Actor[i]; }
    size_t m_SceneIndex = 0;

private:
    void RemoveConstraint();
    void CopyKind(const NxJointDesc& desc);
    btTransform WorldJointFrame(int side) const;
    void ConfigureHinge();
    void ConfigureSixDof();
    void ApplyDriveTargets();
    KitScene& m_Scene;
    NxJointType m_Type;
    KitActor* m_Actor[2] = {nullptr, nullptr};
    Vector3f m_LocalAnchor[2];
    Vector3f m_LocalAxis[2];
    Vector3f m_LocalNormal[2];
    float m_MaxForce;
    float m_MaxTorque;
    NxJointState m_State = NX_JS_UNBOUND;
    btTypedConstraint* m_Constraint = nullptr;
    btJointFeedback m_Feedback;
    // The settings of the joint's kind (only the one of m_Type is used).
    NxRevoluteJointDesc m_Revolute;
    NxD6JointDesc m_D6;
    NxDistanceJointDesc m_Distance;
    // The distance spring's force in the last solve.
    float m_SpringForce = 0.0f;
};

// ---- Scenes ----
class KitScene final : public NxScene
{
public:
    KitScene(KitSDK& sdk, const NxSceneDesc& desc);
    ~KitScene() override;

    void setGravity(const Vector3f& gravity) override;
    void getGravity(Vector3f& gravity) const override { gravity = m_Gravity; }
    void setTiming(float maxTimestep, UInt32 maxIter, NxTimeStepMethod method) override;
    void getTiming(float& maxTimestep, UInt32& maxIter, NxTimeStepMethod& method) const override;
    void setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, UInt32 flags) override;
    UInt32 getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const override;
    void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable) override;
    bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const override;
    void setShapePairFlags(NxShape& shape1, NxShape& shape2, UInt32 flags) override;
    UInt32 getShapePairFlags(NxShape& shape1, NxShape& shape2) const override;
    NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
    void releaseMaterial(NxMaterial& material) override;
    NxMaterial* getMaterialFromIndex(NxMaterialIndex index) override;
    UInt32 getNbMaterials() const override { return m_MaterialCount; }
    NxActor* createActor(const NxActorDesc& desc) override;
    void releaseActor(NxActor& actor) override;
    NxJoint* createJoint(const NxJointDesc& desc) override;
    void releaseJoint(NxJoint& joint) override;
    UInt32 getNbActors() const override { return (UInt32)m_Actors.size(); }
    NxActor** getActors() override { return m_Actors.data(); }
    UInt32 getNbStaticShapes() const override { return m_StaticShapes; }
    UInt32 getNbDynamicShapes() const override { return m_DynamicShapes; }
    UInt32 getNbJoints() const override { return (UInt32)m_Joints.size(); }
    void simulate(float elapsedTime) override;
    void flushStream() override {}
    bool fetchResults(NxSimulationStatus status, bool block) override;
    const NxStepEvents& getStepEvents() const override { return m_Events; }
    NxActor* const* getAwakeActors(UInt32& count) const override
    {
        count = (UInt32)m_AwakeActors.size();
        return m_AwakeActors.data();
    }

    bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, UInt32 groups, float maxDist) override;
    NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit, UInt32 groups,
                                 float maxDist) override;
    UInt32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType, UInt32 groups,
                            float maxDist) override;
    bool checkOverlapSphere(const NxSphere& worldSphere, NxShapesType shapeType, UInt32 activeGroups) override;
    bool checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType, UInt32 activeGroups) override;
    UInt32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, UInt32 nbShapes, NxShape** shapes,
                               NxUserEntityReport<NxShape*>* callback, UInt32 activeGroups) override;
    UInt32 linearSphereSweep(const NxSphere& worldSphere, const Vector3f& motion, UInt32 flags, UInt32 maxHits,
                             NxSweepQueryHit* hits, UInt32 activeGroups) override;
    UInt32 linearCapsuleSweep(const NxCapsule& worldCapsule, const Vector3f& motion, UInt32 flags, UInt32 maxHits,
                              NxSweepQueryHit* hits, UInt32 activeGroups) override;

    // ---- Inside the kit ----
    static KitScene& From(NxScene& scene) { return static_cast<KitScene&>(scene); }
    KitSDK& SDK() const { return m_SDK; }
    btDiscreteDynamicsWorld* World() const { return m_World; }
    btCollisionDispatcher* Dispatcher() const { return m_Dispatcher; }
    btRigidBody& WorldAnchor() { return *m_WorldAnchor; }
    // A collision object outside the world that stands for the query volume.
    btCollisionObject& QueryObject() { return m_QueryObject; }
    UInt32 NextShapeID() { return m_NextShapeID++; }
    bool GroupsCollide(UInt32 groupsA, UInt32 groupsB) const;
    bool ShapesCollide(const KitShape& a, const KitShape& b) const;
    bool PairIgnored(const KitShape& a, const KitShape& b) const;
    // Whether two collision objects of this scene should meet.
    bool ObjectsMeet(const btCollisionObject* a, const btCollisionObject* b) const;
    const KitMaterial& MaterialOrDefault(NxMaterialIndex index) const;
    // A material's values changed (or it went): the bodies whose friction scaling it decides
    // follow.
    void MaterialChanged(NxMaterialIndex index);
    // Geometry shared among bodies whose one solid shape has the same kind and sizes: Bullet
    // reads one shape's data for all of them instead of one each. Counted by the bodies using
    // it; it goes with the last one.
    btCollisionShape* AcquireSharedGeometry(const GeometryKey& key, const KitShape& shape);
    void ReleaseSharedGeometry(const GeometryKey& key);
    size_t SharedGeometryCount() const { return m_SharedGeometry.size(); }
    // Friction scaling of the SDK (dynamic, static), read at the start of each step.
    float m_FrictionScale[2] = {1.0f, 1.0f};
    float StepLength() const { return m_StepLength; }
    float ContactTolerance() const;
    // Friction (while the surfaces slide and while they stick) and bounciness of a contact
    // between two shapes.
    struct PairMaterial
    {
        float sliding;
        float sticking;
        float restitution;
    };
    PairMaterial CombineMaterials(NxMaterialIndex index0, NxMaterialIndex index1) const;
    // The last pair of materials combined: neighbouring contacts mostly share theirs.
    class LastPairMaterial
    {
    public:
        const PairMaterial& Of(const KitScene& scene, NxMaterialIndex index0, NxMaterialIndex index1);
        void Forget() { m_Valid = false; }

    private:
        bool m_Valid = false;
        NxMaterialIndex m_Index[2] = {0, 0};
        PairMaterial m_Pair{};
    };
    // A contact the solver is about to solve takes its materials.
    void RefreshContactMaterials(btPersistentManifold& manifold, LastPairMaterial& last) const;
    // Every object of the scene is filtered again (a table changed).
    void RefilterAll();
    void ShapeCountChanged(bool staticActor, int delta);
    void SolverIterationsChanged(UInt32 from, UInt32 to);
    void MovingActorChanged(KitActor& actor, bool moving);
    void TriggerActorChanged(KitActor& actor, bool hasTriggers);
    void TargetSet(KitActor& actor);
    void ForgetShape(KitShape& shape);
    void ForgetActor(KitActor& actor);
    void DetachJoint(KitJoint& joint);
    // Before each solve of a step.
    void DriveJoints(float dt);
    void ApplySleepDefaults();
    // Wheels step before each solve (KitWheels.cpp); controllers are told when the scene goes.
    void AddWheel(KitWheelShape* wheel) { m_Wheels.push_back(wheel); }
    void RemoveWheel(KitWheelShape* wheel);
    void StepWheels(float dt);
    void ForgetWheelGround(const KitShape& shape);
    void AddController(KitController* controller) { m_Controllers.push_back(controller); }
    // Trigger objects in the world: without any (and without contact notifications) a step
    // reads no manifolds for its events.
    UInt32 m_TriggerObjects = 0;
    // Actors of a group come or go.
    void CountActorGroup(NxActorGroup group, int delta);
    void RemoveController(KitController* controller);

private:
    struct TouchingPair
    {
        UInt64 key;
        KitActor* actor[2];
        UInt32 flags;
        UInt32 firstManifold;
        UInt32 manifoldCount;
    };
    struct ManifoldRef
    {
        UInt64 key;
        UInt32 order;
        const btPersistentManifold* manifold;
    };
    struct TriggerPair
    {
        UInt64 key;
        KitShape* trigger;
        KitShape* other;
        bool operator<(const TriggerPair& o) const { return key < o.key; }
    };

    void StepWorld(float dt);
    void AfterStep();
    void CheckJointBreaks();
    void GatherPairs();
    void ReportContacts();
    void ReportTriggers();
    void AddContactEvent(const TouchingPair& pair, UInt32 events);
    void PublishEvents();
    KitShape* ShapeOfPoint(const btCollisionObject* object, int childIndex) const;

    KitSDK& m_SDK;
    btDefaultCollisionConfiguration* m_Configuration = nullptr;
    btCollisionDispatcher* m_Dispatcher = nullptr;
    btDbvtBroadphase* m_Broadphase = nullptr;
    btSequentialImpulseConstraintSolver* m_Solver = nullptr;
    btDiscreteDynamicsWorld* m_World = nullptr;
    btOverlapFilterCallback* m_Filter = nullptr;
    btRigidBody* m_WorldAnchor = nullptr;
    btEmptyShape m_AnchorShape;

    Vector3f m_Gravity;
    float m_MaxTimestep;
    UInt32 m_MaxIter;
    NxTimeStepMethod m_Method;
    UInt32 m_GroupCollide[32];
    UInt32 m_SmallGroupPairFlags[8][8] = {};
    // Actors per actor group below 8, and in all the groups above.
    UInt32 m_SmallGroupActors[8] = {};
    UInt32 m_LargeGroupActors = 0;
    // Whether two actors of the scene are in groups whose contacts are notified.
    bool ContactNotificationsPossible() const;
    std::unordered_map<UInt32, UInt32> m_GroupPairFlags;
    std::unordered_map<UInt64, UInt32> m_ShapePairFlags;
    struct SharedGeometry
    {
        btCollisionShape* geometry;
        UInt32 users;
    };
    std::unordered_map<GeometryKey, SharedGeometry, GeometryKeyHash> m_SharedGeometry;
    bool m_AnyPairFlags = false;

    std::vector<KitMaterial*> m_Materials;
    UInt32 m_MaterialCount = 0;
    std::vector<NxActor*> m_Actors;
    std::vector<NxActor*> m_AwakeActors;
    std::vector<KitActor*> m_MovingActors;
    std::vector<KitActor*> m_TriggerActors;
    std::vector<KitActor*> m_Targets;
    std::vector<KitJoint*> m_Joints;
    UInt32 m_StaticShapes = 0;
    UInt32 m_DynamicShapes = 0;
    UInt32 m_NextActorID = 1;
    UInt32 m_NextShapeID = 1;
    UInt32 m_IterationUse[256] = {};
    UInt32 m_MaxIterationsInUse = 0;

    bool m_Simulating = false;
    // The length of the last step (before the first one, the usual fixed step).
    float m_StepLength = 0.02f;
    float m_DampingStep = 0.02f;
    bool m_NotifyWanted = false;

    // Step results, kept between steps so that they stop allocating once they have grown.
    std::vector<ManifoldRef> m_Manifolds;
    std::vector<TouchingPair> m_Touching;
    std::vector<TouchingPair> m_WasTouching;
    std::vector<TriggerPair> m_Overlaps;
    std::vector<TriggerPair> m_WereOverlapping;
    // What the last step reported (m_Events points into these).
    NxStepEvents m_Events;
    std::vector<NxTriggerEvent> m_TriggerEvents;
    std::vector<NxContactEvent> m_ContactEvents;
    std::vector<NxContactShapePair> m_ContactShapePairs;
    std::vector<NxContactPoint> m_ContactPoints;
    std::vector<NxJointBreakEvent> m_BreakEvents;

    btCollisionObject m_QueryObject;
    std::vector<KitWheelShape*> m_Wheels;
    std::vector<KitController*> m_Controllers;
};

// ---- The SDK ----
class KitSDK final : public NxPhysicsSDK
{
public:
    KitSDK(NxUserAllocator* allocator, NxUserOutputStream* stream);
    ~KitSDK() override;

    void release() override;
    bool setParameter(NxParameter parameter, float value) override;
    float getParameter(NxParameter parameter) const override;
    NxScene* createScene(const NxSceneDesc& desc) override;
    void releaseScene(NxScene& scene) override;
    NxTriangleMesh* createTriangleMesh(const NxStream& stream) override;
    bool releaseTriangleMesh(NxTriangleMesh& mesh) override;
    NxConvexMesh* createConvexMesh(const NxStream& stream) override;
    bool releaseConvexMesh(NxConvexMesh& mesh) override;
    NxHeightField* createHeightField(const NxHeightFieldDesc& desc) override;
    bool releaseHeightField(NxHeightField& heightField) override;
    NxUserOutputStream* getFoundationOutputStream() const override { return m_Stream; }

    static KitSDK* Instance();
    UInt32 m_References = 1;

private:
    NxUserAllocator* m_Allocator;
    NxUserOutputStream* m_Stream;
    float m_Parameters[NX_PARAMS_NUM_VALUES];
    std::vector<KitScene*> m_Scenes;
    std::vector<KitTriangleMesh*> m_TriangleMeshes;
    std::vector<KitConvexMesh*> m_ConvexMeshes;
    std::vector<KitHeightField*> m_HeightFields;
};

// The output stream of the SDK, or of cooking when there is no SDK.
NxUserOutputStream* CurrentOutputStream();
void SetCookingOutputStream(NxUserOutputStream* stream);

// Shape construction by kind (KitShapes.cpp); wheels (KitWheels.cpp).
KitShape* CreateKitShape(KitActor& actor, const NxShapeDesc& desc);
KitShape* CreateKitHeightFieldShape(KitActor& actor, const NxHeightFieldShapeDesc& desc);
// A height field shape takes geometry over its field's new arrays.
void RebuildHeightFieldShape(KitHeightFieldShape& shape);
KitShape* CreateKitWheelShape(KitActor& actor, const NxWheelShapeDesc& desc);
// The scene going away drops its controllers' actors (KitController.cpp).
void DetachController(KitController& controller);

// Queries for the kit's own movers (KitQueries.cpp): the closest solid shape in groups met by
// a ray or a swept convex volume, leaving out one actor, triggers and actors that do not
// collide.
bool RaySolidClosest(KitScene& scene, const btVector3& from, const btVector3& to, UInt32 groups,
                     const KitActor* skip, NxRaycastHit& hit);
bool SweepSolidClosest(KitScene& scene, const btConvexShape& cast, const btTransform& from, const btVector3& motion,
                       UInt32 groups, const KitActor* skip, NxSweepQueryHit& hit);
// The collision groups that meet a group.
UInt32 GroupsMeeting(const KitScene& scene, NxCollisionGroup group);

// Bullet's process-wide callbacks, installed while an SDK exists.
void InstallBulletCallbacks();
void RemoveBulletCallbacks();

// What a descriptor's sizes, masses and rates must be.
inline bool FinitePositive(float f)
{
    return std::isfinite(f) && f > 0.0f;
}

inline bool FiniteNonNegative(float f)
{
    return std::isfinite(f) && f >= 0.0f;
}
} // namespace physkit
