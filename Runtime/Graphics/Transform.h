#pragma once
// The component that places a game object in the scene: position, rotation and scale
// relative to the parent transform, and the ordered children. World values are never
// stored; every world query walks up the parent chain and composes the local values.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Transform;

// A reference to a transform, serialized as "PPtr<Transform>".
class TransformRef : public LazyObjectRef
{
public:
    TransformRef() = default;
    explicit TransformRef(Transform* transform);

    static const char* GetTypeString() { return "PPtr<Transform>"; }
    // The lazy reference's own form (its instance ID as a reference); defined here so that
    // any transfer of a transform reference instantiates it.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        SInt32 instanceID = 0;
        if (transfer.IsWriting() || transfer.IsRemapPPtrTransfer())
            instanceID = GetInstanceID();
        transfer.TransferPPtrInstanceID(instanceID);
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            SetInstanceID(instanceID);
    }
};

class Transform : public Component
{
    DECLARE_OBJECT_CLASS(Transform, Component, 4)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Derived from the local scale; bit 8 marks a negative scale (only together with 2 or 4).
    enum ScaleFlags
    {
        kNoScaleTransform = 0,
        kUniformScaleTransform = 2,
        kNonUniformScaleTransform = 4,
        kOddNegativeScaleTransform = 8,
    };
    // Change masks sent with "OnTransformChanged".
    enum ChangeMask
    {
        kPositionChanged = 1,
        kRotationChanged = 2,
        kPositionAndRotationChanged = 3,
        kScaleOrParentChanged = 11,
    };
    // SetParent option bit 0: keep the world pose.
    enum
    {
        kLocalPositionStays = 0,
        kWorldPositionStays = 1
    };

    Transform();
    ~Transform() override;

    // Local values.
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    int GetScaleFlags() const { return m_ScaleFlags; }
    void RecalculateScaleFlags();
    // Direct writes for animation, which recalculates the scale flags and announces the
    // change itself.
    Vector3f& GetLocalPositionForWriting() { return m_LocalPosition; }
    Quaternionf& GetLocalRotationForWriting() { return m_LocalRotation; }
    Vector3f& GetLocalScaleForWriting() { return m_LocalScale; }

    // World queries.
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& point) const;
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& direction) const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    // Return the combined scale flags.
    int BuildLocalToWorldMatrix(Matrix4x4f& matrix) const;
    int BuildLocalToWorldMatrixWithMirror(Matrix4x4f& matrix) const;
    int BuildWorldScaleMatrix(Matrix4x4f& matrix) const;
    Matrix4x4f GetWorldToLocalMatrix() const;
    Matrix4x4f GetWorldTRMatrix() const;
    Matrix4x4f GetInverseWorldTRMatrix() const;
    Matrix3x3f GetWorldRotationScaleMatrix() const;
    Vector3f GetLossyScale() const;

    // Setters: each marks the transform and announces the change, except where noted.
    void SetLocalPosition(const Vector3f& position);
    void SetLocalRotation(const Quaternionf& rotation);
    void SetLocalScale(const Vector3f& scale);
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetRotationWithoutNormalizing(const Quaternionf& rotation);
    void SetWorldPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    void RotateAroundLocal(const Vector3f& axis, float angle);
    void RotateAround(const Vector3f& worldAxis, float angle);
    void SetWorldRotationAndScale(const Matrix3x3f& worldRotationScale);
    // Physics write-backs: no mark, no message.
    void SetPositionSilently(const Vector3f& position);
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);
    // Network state: announces, but does not mark.
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);

    // Hierarchy.
    Transform* GetParent() const
    {
        if (m_Father.IsResolved())
            return static_cast<Transform*>(m_Father.Resolve());
        return ResolveTransformSlow(m_Father);
    }
    // Whether every parent up to the root is already in memory, so that a world-space query
    // or setter walks the chain without loading anything.
    bool IsParentChainResolved() const
    {
        for (const Transform* t = this;;)
        {
            if (!t->m_Father.IsResolved())
                return false;
            t = static_cast<const Transform*>(t->m_Father.Resolve());
            if (t == nullptr)
                return true;
        }
    }
    int GetChildrenCount() const { return (int)m_Children.size(); }
    // Null when the child does not resolve.
    Transform* GetChild(int index) const;
    // False (and nothing changed) when the new parent is this transform or below it.
    bool SetParent(Transform* newParent, int options = kWorldPositionStays);
    Transform* GetRoot();
    bool IsChildOf(const Transform* other) const;
    int GetDepth() const;
    Transform* FindChildByPath(const std::string& path);
    void BroadcastMessageToSubtree(const MessageIdentifier& message, const MessagePayload& payload);
    void PropagateChangeMessage(int mask);
    void RemoveFromParent();

    // Moves on with every change to this transform's local values or parent, silent ones
    // included, and never goes back: a value kept beside the version it was computed at is
    // current while the version stands.
    UInt64 GetChangeVersion() const { return m_ChangeVersion; }
    // The newest change version of any transform: while it stands, no transform changed.
    static UInt64 GetLatestChangeVersion();
    // The newest change version of this transform and its parents: changes whenever
    // anything that decides the world pose changes.
    UInt64 GetChainChangeVersion() const
    {
        UInt64 newest = 0;
        for (const Transform* t = this; t != nullptr; t = t->GetParent())
            newest = t->m_ChangeVersion > newest ? t->m_ChangeVersion : newest;
        return newest;
    }

    void OnAfterLoad(int mode) override;
    void ValidateAfterLoad() override;
    void ResetToDefaults() override;
    int GetEventInterest() override;
    void Activate() override;

private:
    static Transform* ResolveTransformSlow(const LazyObjectRef& ref);
    bool OwnerListensToChanges()
    {
        if (m_OwnerListensEpoch == GetEventInterestEpoch())
            return m_OwnerListens;
        return RefreshOwnerListens();
    }
    bool RefreshOwnerListens();
    void NoteChanged();
    void SendChangeToOwner(int mask);
    // The walk without a plan.
    void WalkChange(int mask);
    void PropagateToChildren(int childMask, size_t first = 0);
    struct ChangePlan;
    bool BuildChangePlan(ChangePlan& plan);
    void RunChangePlan(const ChangePlan& plan, int childMask);
    // Removes every entry naming the child (by pointer or by unresolved ID); true when any did.
    bool EraseChildEntries(uintptr_t word, SInt32 instanceID);
    void BreakParentCycle();
    void DropInconsistentChildren();

    // What a change walk reads of every transform comes first, right after the base
    // classes' fields (the owner reference at bytes 16 to 24, then bytes 24 to 56), so that
    // one cache line mostly brings it in; the local position, the most often written value,
    // follows, close to the start that any call on the transform reads. The kept listener
    // is read only where the owner listens.
    // Whether the owner listens to transform changes, kept while the event-interest epoch
    // is the one stored beside it: a change walk then need not visit the owner. Where one
    // component of the owner receives the message, it is kept too (with its entry's index
    // and the slot of the function the message handler would call), so that the walk calls
    // it directly instead of reading the owner and its component list; null where none or
    // several do.
    UInt32 m_OwnerListensEpoch = 0;
    bool m_OwnerListens = false;
    UInt8 m_ScaleFlags = 0;
    UInt8 m_ListenerIndex = 0;
    UInt8 m_ListenerCallbackSlot = 0;
    std::vector<TransformRef> m_Children;
    Vector3f m_LocalPosition;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalScale;
    mutable LazyObjectRef m_Father;
    Object* m_Listener = nullptr;
    // The order in which a change walk from here reaches its subtree's listeners, kept while
    // neither the event interest nor any transform's children change; made on the second walk
    // from here in a row.
    std::unique_ptr<ChangePlan> m_ChangePlan;
    UInt64 m_ChangeVersion = 0;
};

// Finds a transform by a "/"-separated path of game-object names among the active game
// objects; a leading "/" requires the first element to be a root. Null when none.
Transform* FindTransformByGlobalPath(const std::string& path);
