#pragma once
// A character moved by scripts rather than by forces: an upright capsule that the physics
// kit's character controller moves by a displacement with its own collision handling,
// climbing steps up to the step offset and walking slopes up to the slope limit. The kit
// controller's kinematic actor carries the capsule other bodies collide with. After each move
// the transform sits at the capsule, the move's velocity and collision flags are kept, and
// every shape the capsule touched is reported to the game object as "OnControllerColliderHit".
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/IntrusiveList.h"

class NxController;

class CharacterController : public Collider
{
    DECLARE_OBJECT_CLASS(CharacterController, Collider, 143)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    // The kit's flag of a move that touched something below the capsule.
    enum
    {
        kCollidedBelow = 4
    };

    CharacterController();
    ~CharacterController() override;

    // The capsule fitted to the game object's local bounds (radius 0.5, height 2 without),
    // skin width from that radius.
    void ResetToDefaults() override;
    void Create() override;
    void ScaleChanged() override;
    void ReleaseShape() override;
    // The "OnTransformChanged" handler: a moved transform teleports the capsule, a scaled one
    // resizes it.
    void TransformChanged(int mask);

    // Moves by motion; the kit's collision flags of the move (0 without a kit controller).
    UInt32 Move(const Vector3f& motion);
    // Moves at speed (x and z; gravity falls on its own) for the frame; whether it ends on the
    // ground.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    UInt32 GetCollisionFlags() const { return m_CollisionFlags; }

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    float GetSkinWidth() const { return m_SkinWidth; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);

    // The capsule's centre in the world: the position plus the centre scaled (not rotated).
    Vector3f GetWorldCenterPosition() const;
    // Radius and the distance between the end spheres' centres, as the kit gets them.
    void GetScaledRadiusAndHeight(float& radius, float& height) const;
    NxController* GetKitController() const { return m_Controller; }

    // Once per frame, after the scripts' Update: every controller's transform follows its
    // capsule.
    static void UpdateControllerTransforms();

private:
    void PushSize();
    void PlaceTransform(const Vector3f& capsulePosition, bool notify);
    // Sends the hits the kit reported during the move just made, each with a fresh managed
    // record, and pushes what the receivers ask to push.
    void DispatchHits(size_t first, float deltaTime);

    NxController* m_Controller = nullptr;
    float m_MinMoveDistance = 0.0f;
    float m_SkinWidth = 0.08f;
    float m_SlopeLimit = 90.0f;
    float m_StepOffset = 0.3f;
    float m_Height = 2.0f;
    float m_Radius = 0.3f;
    Vector3f m_Center = Vector3f::zero;
    bool m_DetectCollisions = true;
    float m_FallSpeed = 0.0f;
    Vector3f m_Velocity = Vector3f::zero;
    Vector3f m_GroundedSpeed = Vector3f::zero;
    UInt32 m_CollisionFlags = 0;
    IntrusiveListNode m_Node;
};
