#pragma once
// The collider base: gives its game object one collision shape in the physics kit's main
// scene while the game object is active. The shape lives on the actor of the nearest usable
// rigid body (on the game object itself or an ancestor), or, when there is none, on a static
// actor the collider makes for it alone. The collider carries the shape's material, its
// trigger flag and its collision group (the game object's layer), and keeps the shape's pose
// in step with the transform. The concrete shapes come from the subclasses, which build the
// kit's shape description with their own dimensions and hand it to CreateShapeFromDesc.
#include "External/PhysicsKit/NxPhysicsTypes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Ray.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializationMacros.h"

class NxShape;
struct NxShapeDesc;
class PhysicMaterial;
class Rigidbody;
class Transform;

// The smallest extent a collider's shape is given, so that a zero or negative size still
// makes a valid shape.
constexpr float kSmallestColliderSize = 0.00001f;

class Collider : public Component
{
    DECLARE_OBJECT_CLASS(Collider, Component, 56)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    Collider() = default;
    ~Collider() override;

    void OnAfterLoad(int mode) override;
    void Activate() override;
    void Deactivate(int mode) override;
    // A static collider's actor group follows the game object's interest in collision
    // messages (a shape on a rigid body takes the body's).
    void OnEventInterestChanged(int mask) override;

    // Releases any shape and builds the shape anew, on a rigid body or static.
    virtual void Create() = 0;
    // Pushes the scaled dimensions to the existing shape.
    virtual void ScaleChanged() = 0;
    virtual void ReleaseShape();
    // The shape's pose relative to the rigid body's transform (translation and rotation
    // only); false, with the error reported, when it is not finite.
    virtual bool GetRelativePose(const Transform& transform, const Transform& bodyTransform, NxMat34& pose) const;
    // Places the collider's own static actor where the transform says.
    virtual void UpdateStaticPose();

    NxShape* GetShape() const { return m_Shape; }
    // The body whose actor holds the shape; null for a static collider or one without shape.
    Rigidbody* GetRigidbody() const;
    bool IsAttachedToRigidbody() const { return GetRigidbody() != nullptr; }
    // The body the next shape will attach to: the first rigid body on this game object or an
    // ancestor whose game object is active and that is not releasing its actor.
    Rigidbody* FindAttachedRigidbody() const;

    // The shared material (none: the scene's default material).
    SInt32 GetMaterialInstanceID() const { return m_Material.GetInstanceID(); }
    PhysicMaterial* GetSharedMaterial() const;
    void SetMaterial(PhysicMaterial* material);
    // This collider's own copy of its material, made on the first call.
    PhysicMaterial* GetMaterial();
    // The resolved material's kit index, 0 (the default) when none.
    NxMaterialIndex GetMaterialIndex() const;

    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);

    // Queries of this collider alone, in world space.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit) const;
    Vector3f ClosestPointOnBounds(const Vector3f& position, float* sqrDistance = nullptr) const;
    AABB GetBounds() const;

    // The handlers of "OnLayersChanged" (the shape's collision group follows the layer) and
    // of the subclasses' "OnTransformChanged": re-poses the shape, and resizes it when the
    // scale changed (mask bit 8).
    void LayersChanged();
    void TransformChanged(int mask);

    // For the rigid body that releases the actor holding the shape: forget the shape
    // without touching the kit, and afterwards build it again where it now belongs.
    void ClearShapeHandle() { m_Shape = nullptr; }
    void RecreateAfterRigidbodyRelease(Rigidbody& body);

protected:
    // Completes the subclass's description (trigger flags, user data, material, group) and
    // creates the shape. keepMaterialIndex leaves the description's material as it is.
    void CreateShapeFromDesc(NxShapeDesc& desc, bool keepMaterialIndex);
    bool GetRelativePoseWithCenter(const Transform& transform, const Transform& bodyTransform, const Vector3f& center,
                                   NxMat34& pose) const;
    void UpdateStaticPoseWithCenter(const Vector3f& center);
    // A world pose relative to the body transform's position and rotation; false, with the
    // error reported under the source file, when it is not finite.
    bool PoseRelativeToBody(const Transform& bodyTransform, const NxMat34& worldPose, NxMat34& pose,
                            const char* sourceFile) const;
    Transform* GetTransform() const;
    // The world scale of the transform; (1, 1, 1) without one.
    Vector3f GetLossyScale() const;
    // The message every pose computation reports for a value that is not finite.
    static void ReportNonFinite(const char* sourceFile, int line);

    PPtr<PhysicMaterial> m_Material;
    NxShape* m_Shape = nullptr;
    bool m_IsTrigger = false;

private:
    void ApplyTriggerToShape();
    // Moves the static actor's shape; a pose that is not finite is reported and not applied.
    void SetStaticPose(const Vector3f& position, const Quaternionf& rotation);
};

// Registers a collider class's "OnTransformChanged" handler.
void RegisterColliderTransformHandler(int classID);
