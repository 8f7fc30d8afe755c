#include "Runtime/Graphics/Transform.h"

#include <cmath>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Moves on whenever any transform's list of children changes: a change plan drawn from the
// lists is kept while it stays the same. Never 0.
UInt32 gHierarchyEpoch = 1;
void NoteHierarchyChanged()
{
    if (++gHierarchyEpoch == 0)
        gHierarchyEpoch = 1;
}

// The source of every transform's change version.
UInt64 gTransformChangeCount = 0;
} // namespace

UInt64 Transform::GetLatestChangeVersion()
{
    return gTransformChangeCount;
}

void Transform::NoteChanged()
{
    m_ChangeVersion = ++gTransformChangeCount;
}

// A change walk laid out flat: what the walk would do for every transform below the one it
// starts from, in its order, as long as nothing it depends on changes.
struct Transform::ChangePlan
{
    enum Action : UInt8
    {
        kNothing = 0,   // a transform with children whose owner does not listen
        kCallListener,  // the owner's one kept listener
        kOwnerWalk,     // the owner's own message walk (several receivers)
    };
    // What the walk reads, one after another.
    struct Call
    {
        Object* listener;
        GameObject* owner;
        UInt8 action;
        UInt8 slot;
        UInt8 listenerIndex;
    };
    // Where the walk is at each call, read only to go on without the plan when a call
    // changed something.
    struct Position
    {
        Transform* transform;
        UInt32 parent; // index of the parent's position; kNoParent for the start's children
        UInt32 childIndex;
    };
    static constexpr UInt32 kNoParent = 0xFFFFFFFFu;

    UInt32 eventEpoch = 0;
    UInt32 hierarchyEpoch = 0;
    bool built = false;
    // Walks running by the plan: a walk started from a listener meanwhile leaves it alone.
    int running = 0;
    std::vector<Call> calls;
    std::vector<Position> positions;
};

IMPLEMENT_CLASS(Transform)
IMPLEMENT_OBJECT_SERIALIZE(Transform)

namespace
{
const float kScaleEpsilon = 0.000001f;
const float kRotationEpsilon = 0.00001f;
const float kInverseScaleEpsilon = 0.00001f;

// The unit quaternion, or the identity when q is too short to give a direction.
Quaternionf NormalizeSafe(const Quaternionf& q)
{
    const float length = Magnitude(q);
    if (!(length >= kRotationEpsilon))
        return Quaternionf::identity;
    return q / length;
}

float InverseSafe(float s)
{
    return std::fabs(s) > kInverseScaleEpsilon ? 1.0f / s : 0.0f;
}

Vector3f InverseSafe(const Vector3f& s)
{
    return Vector3f(InverseSafe(s.x), InverseSafe(s.y), InverseSafe(s.z));
}

int CountNegative(const Vector3f& v)
{
    return (v.x < 0.0f ? 1 : 0) + (v.y < 0.0f ? 1 : 0) + (v.z < 0.0f ? 1 : 0);
}

float FiniteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// The hierarchy references are left out of the type tree and the positional forms under
// transfer flag 2; the remapping transfer always visits them.
template <class TransferFunction> bool SkipsHierarchyReferences(TransferFunction& transfer)
{
    return (transfer.GetFlags() & kIgnoreHierarchyReferences) != 0 && !transfer.IsRemapPPtrTransfer();
}
} // namespace

TransformRef::TransformRef(Transform* transform) : LazyObjectRef(transform)
{
}

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kDebugPropertyMask);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kDebugPropertyMask);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kDebugPropertyMask);
    if (!SkipsHierarchyReferences(transfer))
    {
        transfer.Transfer(m_Children, "m_Children", kHideInEditorMask | kReferenceNoteMask | kOwnedReferenceMask);
        if (transfer.IsReading() || transfer.IsRemapPPtrTransfer())
            NoteHierarchyChanged();
        transfer.TransferWithTypeString(m_Father, "m_Father", "PPtr<Transform>",
                                        kHideInEditorMask | kParentReferenceMask);
    }
    if (transfer.IsReading())
        RecalculateScaleFlags();
}

Transform::Transform()
    : m_LocalPosition(Vector3f::zero), m_LocalRotation(Quaternionf::identity), m_LocalScale(Vector3f::one),
      m_ChangeVersion(++gTransformChangeCount)
{
}

Transform::~Transform()
{
    // Still attached to its data file: children and parent stay as the file has them.
    if (IsPersistent())
        return;
    // Destroys the game objects of the whole subtree, children last to first.
    while (!m_Children.empty())
    {
        const size_t last = m_Children.size() - 1;
        Transform* child = GetChild((int)last);
        GameObject* childObject = child != nullptr ? child->GetGameObject() : nullptr;
        // An entry without a live game object to destroy, or whose game object is already
        // on its way out, is only dropped: the loop must end.
        if (childObject == nullptr || childObject->IsBeingDestroyed())
        {
            m_Children.erase(m_Children.begin() + (std::ptrdiff_t)last);
            NoteHierarchyChanged();
            continue;
        }
        const uintptr_t word = reinterpret_cast<uintptr_t>(child);
        const SInt32 childID = child->GetInstanceID();
        UnpersistAndDeleteObject(childObject);
        // The child's destruction normally takes it out of this list. When it did not (its
        // game object stayed with its file), the entry goes here; no entry may keep
        // pointing at a destroyed child.
        EraseChildEntries(word, childID);
    }
    RemoveFromParent();
}

Transform* Transform::ResolveTransformSlow(const LazyObjectRef& ref)
{
    // A loaded reference is checked once: damaged data may name an object of another class.
    Object* object = ref.Resolve();
    if (object != nullptr && object->GetClassID() != ClassID_Transform)
    {
        const_cast<LazyObjectRef&>(ref).SetObject(nullptr);
        return nullptr;
    }
    return static_cast<Transform*>(object);
}

Transform* Transform::GetChild(int index) const
{
    if (index < 0 || (size_t)index >= m_Children.size())
        return nullptr;
    const LazyObjectRef& ref = m_Children[(size_t)index];
    if (ref.IsResolved())
        return static_cast<Transform*>(ref.Resolve());
    return ResolveTransformSlow(ref);
}

bool Transform::EraseChildEntries(uintptr_t word, SInt32 instanceID)
{
    bool erased = false;
    for (size_t i = m_Children.size(); i-- > 0;)
    {
        const LazyObjectRef& ref = m_Children[i];
        if (ref.GetRawWord() == word || (!ref.IsResolved() && ref.GetInstanceID() == instanceID))
        {
            m_Children.erase(m_Children.begin() + (std::ptrdiff_t)i);
            NoteHierarchyChanged();
            erased = true;
        }
    }
    return erased;
}

void Transform::RecalculateScaleFlags()
{
    // Called after every load and every direct scale write.
    NoteChanged();
    const Vector3f& s = m_LocalScale;
    if (std::fabs(s.x - s.y) < kScaleEpsilon && std::fabs(s.y - s.z) < kScaleEpsilon)
    {
        if (std::fabs(s.x - 1.0f) < kScaleEpsilon)
            m_ScaleFlags = kNoScaleTransform;
        else if (s.x < 0.0f)
            m_ScaleFlags = kUniformScaleTransform | kOddNegativeScaleTransform;
        else
            m_ScaleFlags = kUniformScaleTransform;
    }
    else if (s.x < 0.0f || s.y < 0.0f || s.z < 0.0f)
        m_ScaleFlags = kNonUniformScaleTransform | kOddNegativeScaleTransform;
    else
        m_ScaleFlags = kNonUniformScaleTransform;
}

// ---------------------------------------------------------------------------
// World queries

Vector3f Transform::GetPosition() const
{
    // A root returns its stored position as it is: building the result in a local first
    // costs a stalled store-to-load round trip per call.
    const Transform* parent = GetParent();
    if (parent == nullptr)
        return m_LocalPosition;
    Vector3f position = m_LocalPosition;
    for (const Transform* a = parent; a != nullptr; a = a->GetParent())
        position = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, position));
    return position;
}

Quaternionf Transform::GetRotation() const
{
    Quaternionf rotation = m_LocalRotation;
    for (const Transform* a = GetParent(); a != nullptr; a = a->GetParent())
        rotation = a->m_LocalRotation * rotation;
    return rotation;
}

void Transform::GetWorldPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    position = m_LocalPosition;
    rotation = m_LocalRotation;
    for (const Transform* a = GetParent(); a != nullptr; a = a->GetParent())
    {
        position = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, position));
        rotation = a->m_LocalRotation * rotation;
    }
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    Vector3f p = point;
    for (const Transform* a = this; a != nullptr; a = a->GetParent())
        p = a->m_LocalPosition + RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p));
    return p;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
    const Transform* parent = GetParent();
    Vector3f p = parent != nullptr ? parent->InverseTransformPoint(point) : point;
    p = RotateVectorByQuat(Conjugate(m_LocalRotation), p - m_LocalPosition);
    if (m_ScaleFlags != kNoScaleTransform)
        p = Scale(p, InverseSafe(m_LocalScale));
    return p;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuat(Conjugate(GetRotation()), direction);
}

int Transform::BuildLocalToWorldMatrix(Matrix4x4f& matrix) const
{
    int flags = m_ScaleFlags;
    Matrix4x4f local;
    if (flags & (kUniformScaleTransform | kNonUniformScaleTransform))
        local.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    else
        local.SetTR(m_LocalPosition, m_LocalRotation);
    const Transform* parent = GetParent();
    if (parent == nullptr)
    {
        matrix = local;
        return flags;
    }
    Matrix4x4f parentMatrix;
    int parentFlags = parent->BuildLocalToWorldMatrix(parentMatrix);
    // An even number of mirrored axes above is no mirror at all.
    if ((parentFlags & kOddNegativeScaleTransform) && CountNegative(parent->GetLossyScale()) % 2 == 0)
        parentFlags &= ~kOddNegativeScaleTransform;
    flags |= parentFlags;
    MultiplyMatrices4x4(parentMatrix, local, matrix);
    return flags;
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f matrix;
    BuildLocalToWorldMatrix(matrix);
    return matrix;
}

int Transform::BuildLocalToWorldMatrixWithMirror(Matrix4x4f& matrix) const
{
    int flags = BuildLocalToWorldMatrix(matrix);
    if ((flags & kOddNegativeScaleTransform) && CountNegative(GetLossyScale()) % 2 == 0)
        flags &= ~kOddNegativeScaleTransform;
    return flags;
}

int Transform::BuildWorldScaleMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f localToWorld;
    const int flags = BuildLocalToWorldMatrixWithMirror(localToWorld);
    if ((flags & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
    {
        matrix.SetIdentity();
        return flags;
    }
    MultiplyMatrices4x4(GetInverseWorldTRMatrix(), localToWorld, matrix);
    matrix[12] = 0.0f;
    matrix[13] = 0.0f;
    matrix[14] = 0.0f;
    return flags;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
    Matrix4x4f worldToLocal;
    worldToLocal.SetInverseOfTR(m_LocalPosition, m_LocalRotation);
    if (m_ScaleFlags & (kUniformScaleTransform | kNonUniformScaleTransform))
    {
        Matrix4x4f inverseScale;
        inverseScale.SetScale(InverseSafe(m_LocalScale));
        worldToLocal = inverseScale * worldToLocal;
    }
    const Transform* parent = GetParent();
    if (parent != nullptr)
        worldToLocal = worldToLocal * parent->GetWorldToLocalMatrix();
    return worldToLocal;
}

Matrix4x4f Transform::GetWorldTRMatrix() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetTR(position, rotation);
    return matrix;
}

Matrix4x4f Transform::GetInverseWorldTRMatrix() const
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPositionAndRotation(position, rotation);
    Matrix4x4f matrix;
    matrix.SetInverseOfTR(position, rotation);
    return matrix;
}

Matrix3x3f Transform::GetWorldRotationScaleMatrix() const
{
    Matrix3x3f local = RotationMatrix3x3FromQuaternion(m_LocalRotation);
    local.Scale(m_LocalScale);
    const Transform* parent = GetParent();
    if (parent == nullptr)
        return local;
    Matrix3x3f world = parent->GetWorldRotationScaleMatrix();
    world *= local;
    return world;
}

Vector3f Transform::GetLossyScale() const
{
    Matrix3x3f m = RotationMatrix3x3FromQuaternion(Conjugate(GetRotation()));
    m *= GetWorldRotationScaleMatrix();
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

// ---------------------------------------------------------------------------
// Setters

void Transform::SetLocalPosition(const Vector3f& position)
{
    m_LocalPosition = position;
    SetDirty();
    PropagateChangeMessage(kPositionChanged);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = NormalizeSafe(rotation);
    SetDirty();
    PropagateChangeMessage(kRotationChanged);
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    RecalculateScaleFlags();
    SetDirty();
    PropagateChangeMessage(kScaleOrParentChanged);
}

void Transform::SetPositionSilently(const Vector3f& position)
{
    NoteChanged();
    const Transform* parent = GetParent();
    if (parent == nullptr)
        m_LocalPosition = position;
    else
        m_LocalPosition = parent->InverseTransformPoint(position);
}

void Transform::SetPosition(const Vector3f& position)
{
    SetPositionSilently(position);
    SetDirty();
    PropagateChangeMessage(kPositionChanged);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    const Transform* parent = GetParent();
    m_LocalRotation = NormalizeSafe(parent != nullptr ? Conjugate(parent->GetRotation()) * rotation : rotation);
    SetDirty();
    PropagateChangeMessage(kRotationChanged);
}

void Transform::SetRotationWithoutNormalizing(const Quaternionf& rotation)
{
    const Transform* parent = GetParent();
    m_LocalRotation = parent != nullptr ? Conjugate(parent->GetRotation()) * rotation : rotation;
    SetDirty();
    PropagateChangeMessage(kRotationChanged);
}

void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    NoteChanged();
    const Transform* parent = GetParent();
    if (parent != nullptr)
    {
        m_LocalPosition = parent->InverseTransformPoint(position);
        m_LocalRotation = NormalizeSafe(Conjugate(parent->GetRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = NormalizeSafe(rotation);
    }
}

void Transform::SetWorldPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationSilently(position, rotation);
    SetDirty();
    PropagateChangeMessage(kPositionAndRotationChanged);
}

void Transform::RotateAroundLocal(const Vector3f& axis, float angle)
{
    const float squared = Dot(axis, axis);
    if (squared <= Vector3f::epsilon)
        return;
    const Vector3f unit = axis / std::sqrt(squared);
    m_LocalRotation = NormalizeSafe(AxisAngleToQuaternion(unit, angle) * m_LocalRotation);
    SetDirty();
    PropagateChangeMessage(kRotationChanged);
}

void Transform::RotateAround(const Vector3f& worldAxis, float angle)
{
    const Vector3f local = RotateVectorByQuat(Conjugate(GetRotation()), worldAxis);
    const float squared = Dot(local, local);
    if (squared <= Vector3f::epsilon)
        return;
    const Vector3f unit = local / std::sqrt(squared);
    m_LocalRotation = NormalizeSafe(m_LocalRotation * AxisAngleToQuaternion(unit, angle));
    SetDirty();
    PropagateChangeMessage(kRotationChanged);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& worldRotationScale)
{
    m_LocalScale = Vector3f::one;
    Matrix3x3f k = GetWorldRotationScaleMatrix();
    k.Invert();
    k *= worldRotationScale;
    m_LocalScale = Vector3f(k.Get(0, 0), k.Get(1, 1), k.Get(2, 2));
    RecalculateScaleFlags();
    SetDirty();
    PropagateChangeMessage(kScaleOrParentChanged);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalRotation = NormalizeSafe(rotation);
    m_LocalPosition = position;
    m_LocalScale = scale;
    RecalculateScaleFlags();
    PropagateChangeMessage(kScaleOrParentChanged);
}

// ---------------------------------------------------------------------------
// Hierarchy

bool Transform::SetParent(Transform* newParent, int options)
{
    for (const Transform* t = newParent; t != nullptr; t = t->GetParent())
        if (t == this)
            return false;

    const Vector3f position = GetPosition();
    const Quaternionf rotation = GetRotation();
    const Matrix3x3f rotationScale = GetWorldRotationScaleMatrix();

    Transform* oldParent = GetParent();
    if (oldParent != nullptr)
    {
        oldParent->EraseChildEntries(reinterpret_cast<uintptr_t>(this), GetInstanceID());
        oldParent->SetDirty();
    }
    if (newParent != nullptr)
    {
        newParent->m_Children.push_back(TransformRef(this));
        NoteHierarchyChanged();
        newParent->SetDirty();
    }
    m_Father.SetObject(newParent);
    NoteChanged();

    if (options & kWorldPositionStays)
    {
        SetRotation(rotation);
        SetPosition(position);
        SetWorldRotationAndScale(rotationScale);
    }
    else
        PropagateChangeMessage(kScaleOrParentChanged);
    SetDirty();
    return true;
}

Transform* Transform::GetRoot()
{
    Transform* root = this;
    for (Transform* parent = GetParent(); parent != nullptr; parent = parent->GetParent())
        root = parent;
    return root;
}

bool Transform::IsChildOf(const Transform* other) const
{
    for (const Transform* t = this; t != nullptr; t = t->GetParent())
        if (t == other)
            return true;
    return false;
}

int Transform::GetDepth() const
{
    int depth = 0;
    for (const Transform* parent = GetParent(); parent != nullptr; parent = parent->GetParent())
        depth++;
    return depth;
}

void Transform::RemoveFromParent()
{
    Transform* parent = GetParent();
    if (parent == nullptr)
        return;
    // Every entry naming this transform goes: a damaged file may list a child twice, and
    // no entry may outlive it.
    if (parent->EraseChildEntries(reinterpret_cast<uintptr_t>(this), GetInstanceID()))
        parent->SetDirty();
}

namespace
{
constexpr size_t kChildPrefetchDistance = 8;

// The functions kept change listeners are called through, one slot each, so that a transform
// keeps a byte instead of a pointer. A handful of classes listen; beyond the table's size a
// listener is not kept.
constexpr int kChangeCallbackSlots = 32;
MessageCallback gChangeCallbacks[kChangeCallbackSlots] = {};
int gChangeCallbackCount = 0;

int FindChangeCallbackSlot(MessageCallback callback)
{
    for (int i = 0; i < gChangeCallbackCount; i++)
        if (gChangeCallbacks[i] == callback)
            return i;
    if (gChangeCallbackCount == kChangeCallbackSlots)
        return -1;
    gChangeCallbacks[gChangeCallbackCount] = callback;
    return gChangeCallbackCount++;
}
} // namespace

bool Transform::RefreshOwnerListens()
{
    const UInt32 epoch = GetEventInterestEpoch();
    GameObject* gameObject = GetGameObject();
    m_OwnerListens = gameObject != nullptr && (gameObject->GetEventInterestMask() & kTransformChangedInterest);
    m_Listener = nullptr;
    if (m_OwnerListens)
    {
        // The receivers are the entries the owner's own walk would call: those whose class
        // the handler marks for the message. Kept only for exactly one, resolved in memory.
        const MessageHandler& handler = GetMessageHandler();
        const GameObject::Container& entries = gameObject->GetComponentContainer();
        int receivers = 0;
        for (size_t i = 0; i < entries.size() && receivers < 2; i++)
        {
            const SInt32 classID = entries[i].classID;
            if (!handler.HasMessageCallback(classID, kTransformChanged.messageID))
                continue;
            receivers++;
            Component* component = gameObject->GetComponentAtIndex((int)i);
            MessageCallback callback = handler.GetDispatchCallback(classID, kTransformChanged.messageID);
            const int slot = callback != nullptr ? FindChangeCallbackSlot(callback) : -1;
            if (component != nullptr && slot >= 0 && i < 0xFF && i < entries.size() &&
                entries[i].component.IsResolved())
            {
                m_Listener = component;
                m_ListenerCallbackSlot = (UInt8)slot;
                m_ListenerIndex = (UInt8)i;
            }
            else
                receivers = 2;
        }
        if (receivers != 1 || !m_GameObject.IsResolved())
            m_Listener = nullptr;
        // No entry the owner's walk would call (their classes' handlers switched off, as
        // during the physics write-back): the walk is skipped until the epoch moves.
        if (receivers == 0)
            m_OwnerListens = false;
    }
    // Asking may have loaded the owner or stored its mask: keep the answer from the next
    // walk on, once nothing moves while it is drawn.
    m_OwnerListensEpoch = GetEventInterestEpoch() == epoch ? epoch : 0;
    return m_OwnerListens;
}

void Transform::SendChangeToOwner(int mask)
{
    if (m_Listener == nullptr || m_OwnerListensEpoch != GetEventInterestEpoch())
    {
        // The owner is asked again: the message goes to whoever owns the transform now.
        GameObject* gameObject = GetGameObject();
        if (gameObject != nullptr)
            gameObject->SendMessageToComponents(kTransformChanged, MessagePayload::FromInt(mask));
        return;
    }
    // The kept receiver, called as the owner's walk would call it. Whatever the call
    // changes moves the epoch; the owner's walk then goes on from the next entry as it
    // would have (removals during the call move that position).
    const UInt32 epoch = m_OwnerListensEpoch;
    GameObject::DetachedSendCursor cursor{static_cast<GameObject*>(m_GameObject.Resolve()),
                                          (size_t)m_ListenerIndex + 1, nullptr};
    GameObject::PushDetachedSendCursor(cursor);
    MessagePayload payload = MessagePayload::FromInt(mask);
    gChangeCallbacks[m_ListenerCallbackSlot](m_Listener, kTransformChanged.messageID, &payload);
    GameObject::PopDetachedSendCursor(cursor);
    if (GetEventInterestEpoch() != epoch && cursor.owner != nullptr)
        cursor.owner->ContinueSendMessage(kTransformChanged, MessagePayload::FromInt(mask), cursor.next);
}

void Transform::PropagateChangeMessage(int mask)
{
    // Writes through the ...ForWriting references are announced here: the version moves
    // with the message.
    NoteChanged();
    // Walks from a transform with children go by its plan where one is kept; the plan is made
    // once a second walk from here finds the same hierarchy and listeners as the first.
    ChangePlan* plan = m_ChangePlan.get();
    if (plan == nullptr && m_Children.empty())
    {
        // The common case of a script moving a leaf.
        if (OwnerListensToChanges())
            SendChangeToOwner(mask);
        if (!m_Children.empty())
            PropagateToChildren(mask | kPositionChanged);
        return;
    }
    if (plan != nullptr && plan->running > 0)
    {
        WalkChange(mask);
        return;
    }
    const UInt32 eventEpoch = GetEventInterestEpoch();
    const UInt32 hierarchyEpoch = gHierarchyEpoch;
    if (plan == nullptr)
    {
        m_ChangePlan = std::make_unique<ChangePlan>();
        plan = m_ChangePlan.get();
    }
    const bool steady = plan->eventEpoch == eventEpoch && plan->hierarchyEpoch == hierarchyEpoch;
    if (!steady)
    {
        plan->eventEpoch = eventEpoch;
        plan->hierarchyEpoch = hierarchyEpoch;
        plan->built = false;
        plan->calls.clear();
        plan->positions.clear();
    }
    else if (!plan->built && !BuildChangePlan(*plan))
        plan->eventEpoch = 0;

    if (OwnerListensToChanges())
        SendChangeToOwner(mask);
    // The owner's listeners may have changed what the plan was drawn from.
    plan = m_ChangePlan.get();
    if (plan != nullptr && plan->built && plan->eventEpoch == GetEventInterestEpoch() &&
        plan->hierarchyEpoch == gHierarchyEpoch)
    {
        plan->running++;
        RunChangePlan(*plan, mask | kPositionChanged);
        plan->running--;
    }
    else
        PropagateToChildren(mask | kPositionChanged);
}

void Transform::WalkChange(int mask)
{
    if (OwnerListensToChanges())
        SendChangeToOwner(mask);
    PropagateToChildren(mask | kPositionChanged);
}

bool Transform::BuildChangePlan(ChangePlan& plan)
{
    const UInt32 eventEpoch = plan.eventEpoch;
    const UInt32 hierarchyEpoch = plan.hierarchyEpoch;
    plan.calls.clear();
    plan.positions.clear();
    // Depth first in the walk's order; the stack holds (position index, next child).
    struct Level
    {
        const Transform* transform;
        UInt32 position;
        size_t next;
    };
    std::vector<Level> stack;
    stack.push_back(Level{this, ChangePlan::kNoParent, 0});
    while (!stack.empty())
    {
        Level& level = stack.back();
        if (level.next >= level.transform->m_Children.size())
        {
            stack.pop_back();
            continue;
        }
        const size_t index = level.next++;
        const UInt32 parent = level.position;
        const LazyObjectRef& ref = level.transform->m_Children[index];
        if (!ref.IsResolved() || index > 0xFFFFFFFEu)
            return false;
        Transform* child = static_cast<Transform*>(ref.Resolve());
        if (child == nullptr)
            continue;
        const bool hasChildren = !child->m_Children.empty();
        const bool listens = child->OwnerListensToChanges();
        // Asking may have loaded something: the plan would be drawn from a moving state.
        if (GetEventInterestEpoch() != eventEpoch || gHierarchyEpoch != hierarchyEpoch ||
            child->m_OwnerListensEpoch != eventEpoch)
            return false;
        if (!hasChildren && !listens)
            continue;
        ChangePlan::Call call{nullptr, nullptr, ChangePlan::kNothing, 0, 0};
        if (listens)
        {
            GameObject* owner = nullptr;
            if (!child->PeekGameObject(&owner) || owner == nullptr)
                return false;
            call.owner = owner;
            call.action = ChangePlan::kOwnerWalk;
            if (child->m_Listener != nullptr)
            {
                call.action = ChangePlan::kCallListener;
                call.listener = child->m_Listener;
                call.slot = child->m_ListenerCallbackSlot;
                call.listenerIndex = child->m_ListenerIndex;
            }
        }
        if (plan.positions.size() >= ChangePlan::kNoParent)
            return false;
        plan.calls.push_back(call);
        plan.positions.push_back(ChangePlan::Position{child, parent, (UInt32)index});
        if (hasChildren)
            stack.push_back(Level{child, (UInt32)(plan.positions.size() - 1), 0});
    }
    plan.built = true;
    return true;
}

void Transform::RunChangePlan(const ChangePlan& plan, int childMask)
{
    const UInt32 eventEpoch = plan.eventEpoch;
    const UInt32 hierarchyEpoch = plan.hierarchyEpoch;
    const int messageID = kTransformChanged.messageID;
    const size_t count = plan.calls.size();
    const ChangePlan::Call* calls = plan.calls.data();
    // One cursor serves every direct call: it is set before each and read only after it.
    GameObject::DetachedSendCursor cursor{nullptr, 0, nullptr};
    GameObject::PushDetachedSendCursor(cursor);
    size_t i = 0;
    for (; i < count; i++)
    {
        const ChangePlan::Call& call = calls[i];
        if (call.action == ChangePlan::kCallListener)
        {
            // As SendChangeToOwner calls a kept listener.
            cursor.owner = call.owner;
            cursor.next = (size_t)call.listenerIndex + 1;
            MessagePayload payload = MessagePayload::FromInt(childMask);
            gChangeCallbacks[call.slot](call.listener, messageID, &payload);
            if (GetEventInterestEpoch() == eventEpoch && gHierarchyEpoch == hierarchyEpoch)
                continue;
            GameObject::PopDetachedSendCursor(cursor);
            if (GetEventInterestEpoch() != eventEpoch && cursor.owner != nullptr)
                cursor.owner->ContinueSendMessage(kTransformChanged, MessagePayload::FromInt(childMask), cursor.next);
            break;
        }
        if (call.action == ChangePlan::kOwnerWalk)
        {
            call.owner->SendMessageToComponents(kTransformChanged, MessagePayload::FromInt(childMask));
            if (GetEventInterestEpoch() == eventEpoch && gHierarchyEpoch == hierarchyEpoch)
                continue;
            GameObject::PopDetachedSendCursor(cursor);
            break;
        }
    }
    if (i == count)
    {
        GameObject::PopDetachedSendCursor(cursor);
        return;
    }
    // A listener changed what the plan was drawn from. The rest goes as the walk without a
    // plan would go on from here: this transform's children, then the later siblings at
    // every level up to the start.
    std::vector<ChangePlan::Position> path;
    for (UInt32 at = (UInt32)i; at != ChangePlan::kNoParent; at = plan.positions[at].parent)
        path.push_back(plan.positions[at]);
    path.front().transform->PropagateToChildren(childMask);
    for (size_t level = 0; level < path.size(); level++)
    {
        Transform* parent = level + 1 < path.size() ? path[level + 1].transform : this;
        parent->PropagateToChildren(childMask, (size_t)path[level].childIndex + 1);
    }
}

void Transform::PropagateToChildren(int childMask, size_t first)
{
    // The listeners may change the hierarchy: the size is read again for every child.
    for (size_t i = first; i < m_Children.size(); i++)
    {
        // The walk is bound by fetching each child from memory: ask for a later sibling
        // early. (A prefetch of any address is harmless; an unresolved word is skipped.)
        if (i + kChildPrefetchDistance < m_Children.size())
        {
            const uintptr_t ahead = m_Children[i + kChildPrefetchDistance].GetRawWord();
            if ((ahead & 1u) == 0)
            {
                // The lines of the fields the walk reads of every child: its owner, the kept
                // answer of whether the owner listens and where its children are (bytes 16
                // to 56).
                __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 16);
                __builtin_prefetch(reinterpret_cast<const char*>(ahead) + 55);
            }
        }
        const LazyObjectRef& ref = m_Children[i];
        Transform* child = ref.IsResolved() ? static_cast<Transform*>(ref.Resolve()) : ResolveTransformSlow(ref);
        // Most transforms are leaves: nothing to do there unless the owner listens, and no
        // walk of their children unless a listener gave them some.
        if (child == nullptr)
            continue;
        if (!child->m_Children.empty())
            child->WalkChange(childMask);
        else if (child->OwnerListensToChanges())
        {
            child->SendChangeToOwner(childMask);
            if (!child->m_Children.empty())
                child->PropagateToChildren(childMask);
        }
    }
}

void Transform::BroadcastMessageToSubtree(const MessageIdentifier& message, const MessagePayload& payload)
{
    GameObject* gameObject = GetGameObject();
    if (gameObject != nullptr)
        gameObject->SendMessageToComponents(message, payload);
    for (size_t i = 0; i < m_Children.size(); i++)
    {
        Transform* child = GetChild((int)i);
        if (child != nullptr)
            child->BroadcastMessageToSubtree(message, payload);
    }
}

Transform* Transform::FindChildByPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return FindTransformByGlobalPath(path);
    if (path.compare(0, 2, "..") == 0)
    {
        if (path.size() == 2)
            return GetParent();
        if (path[2] == '/')
        {
            Transform* parent = GetParent();
            return parent != nullptr ? parent->FindChildByPath(path.substr(3)) : nullptr;
        }
        // Otherwise the dots belong to an ordinary name.
    }
    const size_t slash = path.find('/');
    const size_t segmentLength = slash == std::string::npos ? path.size() : slash;
    for (size_t i = 0; i < m_Children.size(); i++)
    {
        Transform* child = GetChild((int)i);
        if (child == nullptr)
            continue;
        const std::string& name = child->GetName();
        if (name.size() != segmentLength || path.compare(0, segmentLength, name) != 0)
            continue;
        // Only the first child of that name is searched.
        if (slash == std::string::npos)
            return child;
        return child->FindChildByPath(path.substr(slash + 1));
    }
    return nullptr;
}

Transform* FindTransformByGlobalPath(const std::string& path)
{
    const bool fromRoot = !path.empty() && path[0] == '/';
    const std::string rest = fromRoot ? path.substr(1) : path;
    if (rest.empty())
        return nullptr;
    IntrusiveList* lists = GetActiveGameObjectLists();
    for (int list : {kTaggedActiveList, kUntaggedActiveList})
    {
        for (IntrusiveListNode* node = lists[list].First(); node != lists[list].End(); node = node->GetNext())
        {
            GameObject* gameObject = node->GetOwner<GameObject>();
            const std::string& name = gameObject->GetName();
            // A prefix test: no separator is required after the name.
            if (rest.compare(0, name.size(), name) != 0)
                continue;
            Transform* transform = gameObject->QueryComponent<Transform>();
            if (transform == nullptr)
                continue;
            if (fromRoot && transform->GetParent() != nullptr)
                continue;
            size_t at = name.size();
            if (at < rest.size() && rest[at] == '/')
                at++;
            if (at == rest.size())
            {
                if (gameObject->IsActive())
                    return transform;
                continue;
            }
            Transform* found = transform->FindChildByPath(rest.substr(at));
            if (found != nullptr && found->IsActive())
                return found;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Object and Component operations

void Transform::OnAfterLoad(int mode)
{
    if (mode == 0)
    {
        PropagateChangeMessage(kScaleOrParentChanged);
        RecalculateScaleFlags();
        return;
    }
    // Damaged data may close the parent chain into a loop, or list as a child a transform
    // whose father is another (possibly an ancestor): every world query, change message and
    // the destruction would then run forever. A child entry must name a transform whose
    // father is this one; with that, a loop can only be a parent loop, which is cut here.
    DropInconsistentChildren();
    BreakParentCycle();
}

void Transform::BreakParentCycle()
{
    // Two walkers up the parent chain, one twice as fast: they meet only on a loop.
    const Transform* slow = this;
    const Transform* fast = this;
    for (;;)
    {
        fast = fast->GetParent();
        if (fast == nullptr)
            return;
        fast = fast->GetParent();
        if (fast == nullptr)
            return;
        slow = slow->GetParent();
        if (slow == fast)
            break;
    }
    // The first transform on the loop, seen from here, and the one whose parent link closes it.
    slow = this;
    while (slow != fast)
    {
        slow = slow->GetParent();
        fast = fast->GetParent();
    }
    Transform* entry = const_cast<Transform*>(slow);
    Transform* closing = entry;
    while (closing->GetParent() != entry)
        closing = closing->GetParent();
    ReportLogEntryString("CheckConsistency: Transform parent chain is a loop. Detaching " + closing->GetName() +
                             " from " + entry->GetName(),
                         0, __FILE__, __LINE__, kLogError, closing);
    entry->EraseChildEntries(reinterpret_cast<uintptr_t>(closing), closing->GetInstanceID());
    entry->SetDirty();
    closing->m_Father.SetObject(nullptr);
    closing->NoteChanged();
    closing->SetDirty();
}

void Transform::ValidateAfterLoad()
{
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z,
                       &m_LocalScale.x,    &m_LocalScale.y,    &m_LocalScale.z};
    for (float* value : values)
        *value = FiniteOrZero(*value);
    m_LocalRotation = NormalizeSafe(m_LocalRotation);
    RecalculateScaleFlags();

    Transform* father = GetParent();
    if (father != nullptr)
    {
        // Compared by pointer or stored ID: the father's other children are not loaded for it.
        const uintptr_t word = reinterpret_cast<uintptr_t>(this);
        bool listed = false;
        for (const TransformRef& ref : father->m_Children)
            listed = listed || ref.GetRawWord() == word || (!ref.IsResolved() && ref.GetInstanceID() == GetInstanceID());
        if (!listed)
        {
            father->m_Children.push_back(TransformRef(this));
            NoteHierarchyChanged();
        }
    }

    DropInconsistentChildren();
    BreakParentCycle();
}

void Transform::DropInconsistentChildren()
{
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = GetChild((int)i);
        if (child == nullptr)
        {
            ReportLogEntry("CheckConsistency: Transform child cant be loaded", 0, __FILE__, __LINE__, kLogError,
                           this);
            m_Children.erase(m_Children.begin() + (std::ptrdiff_t)i);
            NoteHierarchyChanged();
        }
        else if (child->GetParent() != this)
        {
            ReportLogEntry("CheckConsistency: Transform child has another father", 0, __FILE__, __LINE__, kLogError,
                           child);
            m_Children.erase(m_Children.begin() + (std::ptrdiff_t)i);
            NoteHierarchyChanged();
        }
        else
            i++;
    }
}

void Transform::ResetToDefaults()
{
    m_LocalRotation = Quaternionf::identity;
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    RecalculateScaleFlags();
}

int Transform::GetEventInterest()
{
    GameObject* gameObject = GetGameObject();
    return gameObject != nullptr && gameObject->WillHandleMessage(kTransformChanged) ? kTransformChangedInterest : 0;
}

void Transform::Activate()
{
    PropagateChangeMessage(kScaleOrParentChanged);
}
