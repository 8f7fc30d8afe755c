#pragma once
// The kit's objects: the SDK, its scenes, and the actors, shapes, materials, meshes and
// joints a scene holds. Each is created and released through its owner (scene objects
// through their scene, meshes through the SDK); a released object must not be used again.
// Every operation that takes a position, orientation, velocity, force or size checks it:
// a value that is not a finite number is reported through the SDK's output stream and
// changes nothing.
#include "External/PhysicsKit/NxPhysicsDescs.h"
#include "External/PhysicsKit/NxStepEvents.h"

class NxMaterial
{
public:
    virtual NxScene& getScene() const = 0;
    virtual NxMaterialIndex getMaterialIndex() const = 0;
    // A refused description keeps the material as it was.
    virtual void loadFromDesc(const NxMaterialDesc& desc) = 0;
    virtual void saveToDesc(NxMaterialDesc& desc) const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxMaterial() = default;
};

class NxShape
{
public:
    virtual NxActor& getActor() const = 0;

    // NX_TRIGGER_* and NX_SF_* bits. Trigger shapes report overlaps and do not collide.
    virtual void setFlag(NxShapeFlag flag, bool value) = 0;
    virtual bool getFlag(NxShapeFlag flag) const = 0;
    virtual UInt32 getFlags() const = 0;

    // The pose in the actor's frame.
    virtual void setLocalPose(const NxMat34& pose) = 0;
    virtual NxMat34 getLocalPose() const = 0;
    // The world pose (actor pose times local pose). Setting it moves the shape within its
    // actor.
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual void setGlobalPosition(const Vector3f& position) = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual Vector3f getGlobalPosition() const = 0;

    // Collision group 0..31; which groups collide is the scene's group collision table.
    virtual void setGroup(NxCollisionGroup group) = 0;
    virtual NxCollisionGroup getGroup() const = 0;
    virtual void setMaterial(NxMaterialIndex index) = 0;
    virtual NxMaterialIndex getMaterial() const = 0;

    virtual void getWorldBounds(NxBounds3& bounds) const = 0;
    // Whether the shape itself (not its bounds) meets the sphere.
    virtual bool checkOverlapSphere(const NxSphere& worldSphere) const = 0;
    // The closest hit of the ray on this shape alone.
    virtual bool raycast(const NxRay& worldRay, float maxDistance, NxRaycastHit& hit) const = 0;

    virtual NxSphereShape* isSphere() { return nullptr; }
    virtual NxBoxShape* isBox() { return nullptr; }
    virtual NxCapsuleShape* isCapsule() { return nullptr; }
    virtual NxConvexShape* isConvexMesh() { return nullptr; }
    virtual NxTriangleMeshShape* isTriangleMesh() { return nullptr; }
    virtual NxHeightFieldShape* isHeightField() { return nullptr; }
    virtual NxWheelShape* isWheel() { return nullptr; }

    void* userData = nullptr;

protected:
    virtual ~NxShape() = default;
};

class NxSphereShape : public virtual NxShape
{
public:
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
};

class NxBoxShape : public virtual NxShape
{
public:
    virtual void setDimensions(const Vector3f& halfExtents) = 0;
    virtual Vector3f getDimensions() const = 0;
};

class NxCapsuleShape : public virtual NxShape
{
public:
    virtual void setDimensions(float radius, float height) = 0;
    virtual void setRadius(float radius) = 0;
    virtual void setHeight(float height) = 0;
    virtual float getRadius() const = 0;
    virtual float getHeight() const = 0;
};

class NxConvexShape : public virtual NxShape
{
public:
    virtual NxConvexMesh& getConvexMesh() const = 0;
    // The kit's own addition (NxConvexShapeDesc::meshScale): a new scale takes effect at
    // once, without cooking; a factor that is 0 or not finite is refused.
    virtual void setMeshScale(const Vector3f& scale) = 0;
    virtual Vector3f getMeshScale() const = 0;
};

class NxTriangleMeshShape : public virtual NxShape
{
public:
    virtual NxTriangleMesh& getTriangleMesh() const = 0;
    virtual UInt32 getMeshFlags() const = 0;
    // As for convex shapes.
    virtual void setMeshScale(const Vector3f& scale) = 0;
    virtual Vector3f getMeshScale() const = 0;
};

class NxHeightFieldShape : public virtual NxShape
{
public:
    virtual float getHeightScale() const = 0;
};

class NxActor
{
public:
    virtual NxScene& getScene() const = 0;

    // ---- Pose ----
    // Teleports: the actor is there at once, without travelling.
    virtual void setGlobalPose(const NxMat34& pose) = 0;
    virtual void setGlobalPosition(const Vector3f& position) = 0;
    virtual void setGlobalOrientationQuat(const Quaternionf& orientation) = 0;
    virtual NxMat34 getGlobalPose() const = 0;
    virtual Vector3f getGlobalPosition() const = 0;
    virtual Quaternionf getGlobalOrientationQuat() const = 0;
    // Kinematic targets: a kinematic actor travels there during the next simulation step,
    // pushing dynamic actors on its way. Until then it stays where it is.
    virtual void moveGlobalPose(const NxMat34& pose) = 0;
    virtual void moveGlobalPosition(const Vector3f& position) = 0;
    virtual void moveGlobalOrientationQuat(const Quaternionf& orientation) = 0;

    // ---- Shapes ----
    virtual NxShape* createShape(const NxShapeDesc& desc) = 0;
    virtual void releaseShape(NxShape& shape) = 0;
    virtual UInt32 getNbShapes() const = 0;
    virtual NxShape* const* getShapes() const = 0;

    // ---- Group and flags ----
    // The actor group chooses the contact notification of the pair (NxScene::
    // setActorGroupPairFlags).
    virtual void setGroup(NxActorGroup group) = 0;
    virtual NxActorGroup getGroup() const = 0;
    virtual void raiseActorFlag(NxActorFlag flag) = 0;
    virtual void clearActorFlag(NxActorFlag flag) = 0;
    virtual bool readActorFlag(NxActorFlag flag) const = 0;

    // ---- Body (dynamic actors; on a static actor these are refused or answer 0) ----
    virtual bool isDynamic() const = 0;
    virtual void raiseBodyFlag(NxBodyFlag flag) = 0;
    virtual void clearBodyFlag(NxBodyFlag flag) = 0;
    virtual bool readBodyFlag(NxBodyFlag flag) const = 0;

    // The centre of mass and principal axes in the actor's frame; changing them keeps the
    // actor's pose.
    virtual void setCMassOffsetLocalPosition(const Vector3f& position) = 0;
    virtual void setCMassOffsetLocalOrientation(const Matrix3x3f& orientation) = 0;
    virtual Vector3f getCMassLocalPosition() const = 0;
    virtual Matrix3x3f getCMassLocalOrientation() const = 0;
    virtual Vector3f getCMassGlobalPosition() const = 0;

    virtual void setMass(float mass) = 0;
    virtual float getMass() const = 0;
    virtual void setMassSpaceInertiaTensor(const Vector3f& inertia) = 0;
    virtual Vector3f getMassSpaceInertiaTensor() const = 0;
    // Mass, centre of mass and inertia from the solid shapes: each weighs its own mass, or
    // its density (times density when that is not 0) times its volume; a non-zero totalMass
    // scales them to that total. The actor's pose does not change.
    virtual bool updateMassFromShapes(float density, float totalMass) = 0;

    virtual void setLinearDamping(float damping) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float damping) = 0;
    virtual float getAngularDamping() const = 0;

    virtual void setLinearVelocity(const Vector3f& velocity) = 0;
    virtual Vector3f getLinearVelocity() const = 0;
    virtual void setAngularVelocity(const Vector3f& velocity) = 0;
    virtual Vector3f getAngularVelocity() const = 0;
    virtual Vector3f getPointVelocity(const Vector3f& worldPoint) const = 0;
    virtual Vector3f getLocalPointVelocity(const Vector3f& localPoint) const = 0;

    // Negative: the scene's default (the SDK parameters).
    virtual void setMaxAngularVelocity(float maxAngularVelocity) = 0;
    virtual float getMaxAngularVelocity() const = 0;
    virtual void setSleepLinearVelocity(float threshold) = 0;
    virtual float getSleepLinearVelocity() const = 0;
    virtual void setSleepAngularVelocity(float threshold) = 0;
    virtual float getSleepAngularVelocity() const = 0;
    virtual void setSolverIterationCount(UInt32 count) = 0;
    virtual UInt32 getSolverIterationCount() const = 0;

    // Forces wake the actor; they do nothing on a kinematic actor.
    virtual void addForce(const Vector3f& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalForce(const Vector3f& force, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addTorque(const Vector3f& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addLocalTorque(const Vector3f& torque, NxForceMode mode = NX_FORCE, bool wakeup = true) = 0;
    virtual void addForceAtPos(const Vector3f& force, const Vector3f& worldPosition, NxForceMode mode = NX_FORCE,
                               bool wakeup = true) = 0;

    // ---- Sleep ----
    virtual void wakeUp(float wakeCounterValue = NX_SLEEP_INTERVAL) = 0;
    virtual void putToSleep() = 0;
    virtual bool isSleeping() const = 0;

    // The body's state as a description: creating an actor from it gives the same body.
    virtual bool saveBodyToDesc(NxBodyDesc& desc) const = 0;

    void* userData = nullptr;

protected:
    virtual ~NxActor() = default;
};

class NxJoint
{
public:
    virtual NxScene& getScene() const = 0;
    virtual NxJointState getState() const = 0;
    virtual void getActors(NxActor** actor0, NxActor** actor1) const = 0;
    // The largest float: never breaks.
    virtual void setBreakable(float maxForce, float maxTorque) = 0;
    virtual void getBreakable(float& maxForce, float& maxTorque) const = 0;
    virtual void setGlobalAnchor(const Vector3f& worldAnchor) = 0;
    virtual void setGlobalAxis(const Vector3f& worldAxis) = 0;
    // The joint as a description of its type; loading one of the same type re-creates the
    // constraint with the new frames and limits.
    virtual void saveToDesc(NxJointDesc& desc) const = 0;
    virtual bool loadFromDesc(const NxJointDesc& desc) = 0;

    // The joint as its kind, or null when it is of another kind.
    virtual NxRevoluteJoint* isRevoluteJoint() { return nullptr; }
    virtual NxD6Joint* isD6Joint() { return nullptr; }
    virtual NxDistanceJoint* isDistanceJoint() { return nullptr; }

    void* userData = nullptr;

protected:
    virtual ~NxJoint() = default;
};

// Settings of a live revolute joint take effect at the next step.
class NxRevoluteJoint : public virtual NxJoint
{
public:
    virtual void setLimits(const NxJointLimitPairDesc& pair) = 0;
    virtual void setMotor(const NxMotorDesc& motor) = 0;
    virtual void setSpring(const NxSpringDesc& spring) = 0;
    // Radians, and radians per second.
    virtual float getAngle() const = 0;
    virtual float getVelocity() const = 0;
    // NX_RJF_* bits.
    virtual void setFlags(UInt32 flags) = 0;
    virtual UInt32 getFlags() const = 0;
};

// The drive targets of a live six-degrees-of-freedom joint.
class NxD6Joint : public virtual NxJoint
{
public:
    virtual void setDrivePosition(const Vector3f& position) = 0;
    virtual void setDriveOrientation(const Quaternionf& orientation) = 0;
    virtual void setDriveLinearVelocity(const Vector3f& velocity) = 0;
    virtual void setDriveAngularVelocity(const Vector3f& velocity) = 0;
};

class NxDistanceJoint : public virtual NxJoint
{
};

class NxTriangleMesh
{
public:
    virtual UInt32 getNbVertices() const = 0;
    virtual UInt32 getNbTriangles() const = 0;
    // The cooked points and triangles (three 32-bit indices each).
    virtual const Vector3f* getVertices() const = 0;
    virtual const UInt32* getTriangles() const = 0;
    virtual UInt32 getReferenceCount() const = 0;

protected:
    virtual ~NxTriangleMesh() = default;
};

class NxConvexMesh
{
public:
    virtual UInt32 getNbVertices() const = 0;
    virtual UInt32 getNbTriangles() const = 0;
    virtual const Vector3f* getVertices() const = 0;
    virtual const UInt32* getTriangles() const = 0;
    virtual float getVolume() const = 0;
    virtual UInt32 getReferenceCount() const = 0;

protected:
    virtual ~NxConvexMesh() = default;
};

// The kit holds its own copy of the samples; shapes made from the height field follow every
// change at once.
class NxHeightField
{
public:
    // Replaces every sample (and possibly the size). A refused description changes nothing.
    virtual bool loadFromDesc(const NxHeightFieldDesc& desc) = 0;
    virtual UInt32 getNbRows() const = 0;
    virtual UInt32 getNbColumns() const = 0;
    // The sample word at (row, column); 0 outside the field.
    virtual UInt32 getSample(UInt32 row, UInt32 column) const = 0;
    // Overwrites a block of nbRows x nbColumns samples from (firstRow, firstColumn): row i of
    // the block comes from source + i * rowStrideBytes, one 32-bit word per column. A block
    // that does not lie inside the field, or a stride shorter than a row, changes nothing.
    virtual bool modifySamples(UInt32 firstRow, UInt32 firstColumn, UInt32 nbRows, UInt32 nbColumns,
                               UInt32 rowStrideBytes, const void* source) = 0;
    virtual UInt32 getReferenceCount() const = 0;

protected:
    virtual ~NxHeightField() = default;
};

class NxScene
{
public:
    virtual void setGravity(const Vector3f& gravity) = 0;
    virtual void getGravity(Vector3f& gravity) const = 0;
    virtual void setTiming(float maxTimestep, UInt32 maxIter, NxTimeStepMethod method) = 0;
    virtual void getTiming(float& maxTimestep, UInt32& maxIter, NxTimeStepMethod& method) const = 0;

    // Contact notification (NX_NOTIFY_* bits) of pairs of actors by their groups.
    virtual void setActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2, UInt32 flags) = 0;
    virtual UInt32 getActorGroupPairFlags(NxActorGroup group1, NxActorGroup group2) const = 0;
    // Whether shapes of two collision groups (0..31) collide; all do at first.
    virtual void setGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(NxCollisionGroup group1, NxCollisionGroup group2) const = 0;
    // NX_IGNORE_PAIR keeps two shapes from colliding; the flags go with the shapes.
    virtual void setShapePairFlags(NxShape& shape1, NxShape& shape2, UInt32 flags) = 0;
    virtual UInt32 getShapePairFlags(NxShape& shape1, NxShape& shape2) const = 0;

    // Material 0 always exists (the default); its index is never reused by another.
    virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
    virtual void releaseMaterial(NxMaterial& material) = 0;
    virtual NxMaterial* getMaterialFromIndex(NxMaterialIndex index) = 0;
    virtual UInt32 getNbMaterials() const = 0;

    virtual NxActor* createActor(const NxActorDesc& desc) = 0;
    virtual void releaseActor(NxActor& actor) = 0;
    virtual NxJoint* createJoint(const NxJointDesc& desc) = 0;
    virtual void releaseJoint(NxJoint& joint) = 0;
    virtual UInt32 getNbActors() const = 0;
    virtual NxActor** getActors() = 0;
    virtual UInt32 getNbStaticShapes() const = 0;
    virtual UInt32 getNbDynamicShapes() const = 0;
    virtual UInt32 getNbJoints() const = 0;

    // One step: simulate advances the scene by elapsedTime; fetchResults completes it and
    // gathers what it reports. Between the two the scene's state is not to be read or written.
    virtual void simulate(float elapsedTime) = 0;
    virtual void flushStream() = 0;
    virtual bool fetchResults(NxSimulationStatus status, bool block = false) = 0;
    // What the last fetched step reported, until the next simulate (empty before the first).
    virtual const NxStepEvents& getStepEvents() const = 0;
    // The dynamic actors the last step left awake (those the solver moves and kinematic ones),
    // in no particular order: every actor whose pose the step may have changed. Emptied when an
    // actor of the scene is released; empty before the first step.
    virtual NxActor* const* getAwakeActors(UInt32& count) const = 0;

    // ---- Queries against the scene's current state ----
    // Shapes are chosen by type (static, dynamic) and by groups, a mask of collision groups.
    // A maximum distance above the largest float (or not a number) counts as the largest.
    virtual bool raycastAnyShape(const NxRay& worldRay, NxShapesType shapeType, UInt32 groups = 0xFFFFFFFFu,
                                 float maxDist = 3.402823466e+38f) = 0;
    virtual NxShape* raycastClosestShape(const NxRay& worldRay, NxShapesType shapeType, NxRaycastHit& hit,
                                         UInt32 groups = 0xFFFFFFFFu, float maxDist = 3.402823466e+38f) = 0;
    // One hit per shape the ray meets, in no particular order; returns their number.
    virtual UInt32 raycastAllShapes(const NxRay& worldRay, NxUserRaycastReport& report, NxShapesType shapeType,
                                    UInt32 groups = 0xFFFFFFFFu, float maxDist = 3.402823466e+38f) = 0;
    virtual bool checkOverlapSphere(const NxSphere& worldSphere, NxShapesType shapeType = NX_ALL_SHAPES,
                                    UInt32 activeGroups = 0xFFFFFFFFu) = 0;
    virtual bool checkOverlapCapsule(const NxCapsule& worldCapsule, NxShapesType shapeType = NX_ALL_SHAPES,
                                     UInt32 activeGroups = 0xFFFFFFFFu) = 0;
    // The shapes whose world bounds meet the sphere (a coarse test: the shapes themselves may
    // miss it): up to nbShapes into shapes when given, all of them in batches to the report
    // when given; returns how many there were.
    virtual UInt32 overlapSphereShapes(const NxSphere& worldSphere, NxShapesType shapeType, UInt32 nbShapes,
                                       NxShape** shapes, NxUserEntityReport<NxShape*>* callback,
                                       UInt32 activeGroups = 0xFFFFFFFFu) = 0;
    // A sphere or capsule moved by motion: the first shape met (or every one, with
    // NX_SF_ALL_HITS) into hits, up to maxHits; returns how many were written.
    virtual UInt32 linearSphereSweep(const NxSphere& worldSphere, const Vector3f& motion, UInt32 flags,
                                     UInt32 maxHits, NxSweepQueryHit* hits, UInt32 activeGroups = 0xFFFFFFFFu) = 0;
    virtual UInt32 linearCapsuleSweep(const NxCapsule& worldCapsule, const Vector3f& motion, UInt32 flags,
                                      UInt32 maxHits, NxSweepQueryHit* hits, UInt32 activeGroups = 0xFFFFFFFFu) = 0;

protected:
    virtual ~NxScene() = default;
};

class NxPhysicsSDK
{
public:
    virtual void release() = 0;

    // NaN is refused; the scene defaults that depend on a parameter follow it at once.
    virtual bool setParameter(NxParameter parameter, float value) = 0;
    virtual float getParameter(NxParameter parameter) const = 0;

    virtual NxScene* createScene(const NxSceneDesc& desc) = 0;
    virtual void releaseScene(NxScene& scene) = 0;

    // Meshes from a stream that NxCookTriangleMesh / NxCookConvexMesh wrote. Shapes hold a
    // reference; a mesh is released only when no shape uses it.
    virtual NxTriangleMesh* createTriangleMesh(const NxStream& stream) = 0;
    virtual bool releaseTriangleMesh(NxTriangleMesh& mesh) = 0;
    virtual NxConvexMesh* createConvexMesh(const NxStream& stream) = 0;
    virtual bool releaseConvexMesh(NxConvexMesh& mesh) = 0;
    // Height fields, like meshes, are released only when no shape uses them.
    virtual NxHeightField* createHeightField(const NxHeightFieldDesc& desc) = 0;
    virtual bool releaseHeightField(NxHeightField& heightField) = 0;

    virtual NxUserOutputStream* getFoundationOutputStream() const = 0;

protected:
    virtual ~NxPhysicsSDK() = default;
};
