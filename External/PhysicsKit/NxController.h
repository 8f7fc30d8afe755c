#pragma once
// Character controllers: upright capsules that move by a displacement with their own
// collide-and-slide (a swept capsule against the scene's shapes), climbing steps up to their
// step offset and walking slopes up to their slope limit. Each controller carries a
// kinematic actor with its capsule shape, so bodies collide with it; it is moved only by
// the controller. Controllers are made and released by a controller manager.
#include "External/PhysicsKit/NxPhysicsObjects.h"

class NxController;

enum NxControllerType
{
    NX_CONTROLLER_BOX = 0,
    NX_CONTROLLER_CAPSULE = 1
};

enum NxHeightFieldAxis
{
    NX_X = 0,
    NX_Y = 1,
    NX_Z = 2
};

// Collision flags of a move: what the capsule touched on its way.
enum NxControllerFlag
{
    NXCC_COLLISION_SIDES = 1 << 0,
    NXCC_COLLISION_UP = 1 << 1,
    NXCC_COLLISION_DOWN = 1 << 2
};

// What the controller does to a shape it ran into.
enum NxControllerAction
{
    NX_ACTION_NONE = 0,
    NX_ACTION_PUSH = 1
};

// Whether other controllers collide with this one: always, never, or as the collision
// groups say (the kit treats the last as always: controllers share the groups of the move).
enum NxCCTInteractionFlag
{
    NXIF_INTERACTION_INCLUDE = 0,
    NXIF_INTERACTION_EXCLUDE = 1,
    NXIF_INTERACTION_USE_FILTER = 2
};

// Controller positions are kept in double precision.
struct NxExtendedVec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    NxExtendedVec3() = default;
    NxExtendedVec3(double px, double py, double pz) : x(px), y(py), z(pz) {}
};

// A shape the capsule ran into during a move.
struct NxControllerShapeHit
{
    NxController* controller = nullptr;
    NxShape* shape = nullptr;
    NxExtendedVec3 worldPos;
    Vector3f worldNormal = Vector3f::zero;
    UInt32 id = 0;
    // The move's direction (unit) and length.
    Vector3f dir = Vector3f::zero;
    float length = 0.0f;
};

// Another controller the capsule ran into.
struct NxControllersHit
{
    NxController* controller = nullptr;
    NxController* other = nullptr;
};

// Called once per touched shape (or controller) of a move, after the capsule has come to
// rest and before move returns. A push answer makes the controller push the shape's actor
// (a dynamic, non-kinematic one) along the move, at the move's length per scene step. A
// report must not release shapes, actors or controllers: it collects what it needs and acts
// after move has returned.
class NxUserControllerHitReport
{
public:
    virtual NxControllerAction onShapeHit(const NxControllerShapeHit& hit) = 0;
    virtual NxControllerAction onControllerHit(const NxControllersHit& hit) = 0;

protected:
    virtual ~NxUserControllerHitReport() = default;
};

struct NxControllerDesc
{
    // The capsule's centre.
    NxExtendedVec3 position;
    NxHeightFieldAxis upDirection = NX_Y;
    // Cosine of the steepest slope the capsule walks up; steeper surfaces act as walls.
    float slopeLimit = 0.707f;
    // Gap kept between the capsule and what it touches.
    float skinWidth = 0.1f;
    // Height of the steps the capsule climbs.
    float stepOffset = 0.5f;
    NxUserControllerHitReport* callback = nullptr;
    NxCCTInteractionFlag interactionFlag = NXIF_INTERACTION_INCLUDE;
    void* userData = nullptr;
    NxControllerType getType() const { return m_Type; }
    virtual bool isValid() const;

protected:
    explicit NxControllerDesc(NxControllerType type) : m_Type(type) {}
    NxControllerDesc(const NxControllerDesc&) = default;
    NxControllerDesc& operator=(const NxControllerDesc&) = default;
    virtual ~NxControllerDesc() = default;

private:
    NxControllerType m_Type;
};

// Radius and the distance between the hemisphere centres, along the up direction.
struct NxCapsuleControllerDesc : NxControllerDesc
{
    float radius = 0.0f;
    float height = 0.0f;
    NxCapsuleControllerDesc() : NxControllerDesc(NX_CONTROLLER_CAPSULE) {}
    bool isValid() const override;
};

class NxController
{
public:
    // Moves by disp against the shapes whose collision group is in activeGroups: collision
    // flags out. A displacement shorter than minDist does not move. sharpness and groupsMask
    // are accepted for callers that pass them; the position is never smoothed.
    virtual void move(const Vector3f& disp, UInt32 activeGroups, float minDist, UInt32& collisionFlags,
                      float sharpness = 1.0f, const void* groupsMask = nullptr) = 0;
    // Teleports the capsule's centre (no collision on the way).
    virtual bool setPosition(const NxExtendedVec3& position) = 0;
    // Where the capsule is now.
    virtual NxExtendedVec3 getPosition() const = 0;
    // The position as of the manager's last updateControllers.
    virtual NxExtendedVec3 getFilteredPosition() const = 0;
    virtual NxActor* getActor() const = 0;
    virtual void setStepOffset(float offset) = 0;
    // Off: moves pass through everything and bodies pass through the capsule.
    virtual void setCollision(bool enabled) = 0;
    virtual bool getCollision() const = 0;
    // The scene changed under the controller; the kit keeps no cache, so nothing to drop.
    virtual void reportSceneChanged() = 0;
    // Pushes a touched shape's actor (dynamic and not kinematic) so that the point moves
    // along dir at least at speed. False when the actor cannot be pushed.
    virtual bool pushShape(NxShape& shape, const Vector3f& point, const Vector3f& dir, float speed) = 0;

    void* userData = nullptr;

protected:
    virtual ~NxController() = default;
};

class NxCapsuleController : public NxController
{
public:
    // Refused when not finite or not positive; the actor's capsule follows.
    virtual bool setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual bool setHeight(float height) = 0;
    virtual float getHeight() const = 0;
};

class NxControllerManager
{
public:
    // Null, with a report to the SDK's output stream, for a description the kit refuses.
    virtual NxController* createController(NxScene* scene, const NxControllerDesc& desc) = 0;
    // Releases the controller with its actor and shape.
    virtual void releaseController(NxController& controller) = 0;
    virtual UInt32 getNbControllers() const = 0;
    // Releases every controller.
    virtual void purgeControllers() = 0;
    // Every controller's filtered position becomes its present one.
    virtual void updateControllers() = 0;

protected:
    virtual ~NxControllerManager() = default;
};

NxControllerManager* NxCreateControllerManager(NxUserAllocator* allocator = nullptr);
void NxReleaseControllerManager(NxControllerManager* manager);
