/*
 * Turns curve keys, each a class, a path below a root, an attribute and for scripts the script,
 * into bound curves holding a memory address or a script field handle. CreateBindings handles a
 * whole key map and BindSingleCurve one key; both find the component and leave the choice of
 * target to BindCurve. Type trees of native classes are cached in the shared binder, while script
 * trees are rebuilt for each bind. Bindings with script fields hold handles, which
 * ReleaseBoundCurves gives back.
 */
#include "Runtime/Animation/AnimationBinder.h"

#include <cstring>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/TransferFunctions/ProxyTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Matches by prefix, so a longer attribute name that starts with one of these still reports its
// channel. Other attributes give 0, which leaves the caller's mask unchanged.
UInt32 ChannelOfAttribute(const std::string& attribute)
{
    if (StringStartsWith(attribute, "m_LocalRotation"))
        return kAnimatedRotation;
    if (StringStartsWith(attribute, "m_LocalPosition"))
        return kAnimatedPosition;
    if (StringStartsWith(attribute, "m_LocalScale"))
        return kAnimatedScale;
    return 0;
}

// Moves the common root up until it holds the transform.
void IncludeInCommonRoot(Transform& transform, Transform*& commonRoot, bool& rootAnimated)
{
    if (commonRoot == nullptr)
    {
        commonRoot = &transform;
        rootAnimated = true;
        return;
    }
    if (transform.IsChildOf(commonRoot))
        return;
    while (commonRoot != nullptr && !transform.IsChildOf(commonRoot))
        commonRoot = commonRoot->GetParent();
    // With A/B bound first and then A/C, the root climbs from B to A, which has no curve itself.
    // Key order keeps the flag right: a parent's path is a prefix of its children's and sorts
    // before them, so a bound parent is already included by then.
    rootAnimated = false;
}

// The object that owns the property: the transform's game object, the root's without one.
GameObject* OwnerOf(Transform& transform, Transform& root)
{
    GameObject* owner = transform.GetGameObject();
    return owner != nullptr ? owner : root.GetGameObject();
}
} // namespace

// The class is compared first, so all transform keys are adjacent, with parents ahead of their
// children. CreateBindings relies on this order.
bool AnimationCurveKey::operator<(const AnimationCurveKey& other) const
{
    if (classID != other.classID)
        return classID < other.classID;
    const int paths = std::strcmp(path.c_str(), other.path.c_str());
    if (paths != 0)
        return paths < 0;
    const int attributes = std::strcmp(attribute.c_str(), other.attribute.c_str());
    if (attributes != 0)
        return attributes < 0;
    // std::less gives a total order even for pointers to unrelated objects, which the built-in
    // comparison does not promise.
    return std::less<const Object*>()(script, other.script);
}

void ReleaseBoundCurves(BoundCurves& boundCurves)
{
    // The handles go before the entries, since clearing first would leave nothing to release them
    // through.
    for (BoundCurve& bound : boundCurves)
        ReleaseScriptField(bound.scriptField);
    boundCurves.clear();
}

AnimationBinder& AnimationBinder::Get()
{
    static AnimationBinder binder;
    return binder;
}

AnimationBinder::~AnimationBinder()
{
    for (auto& entry : m_TypeTrees)
        delete entry.second;
}

// Rebuilds everything from scratch: old bindings are released and the outputs reset before the
// first key is read. Keys that cannot be bound are erased from the caller's map, so each one left
// has a valid index.
void AnimationBinder::CreateBindings(AnimationCurveKeyMap& keys, Transform& root, BoundCurves& boundCurves,
                                     Transform*& commonRoot, UInt32& changedChannels, bool& rootAnimated)
{
    ReleaseBoundCurves(boundCurves);
    commonRoot = nullptr;
    rootAnimated = false;
    changedChannels = 0;

    // Bound in key order, so entries of one target sit side by side; the indices of the map
    // become the positions in that order.
    for (auto it = keys.begin(); it != keys.end();)
    {
        const AnimationCurveKey& key = it->first;
        Transform* transform = key.path.empty() ? &root : root.FindChildByPath(key.path);
        GameObject* owner = transform != nullptr ? OwnerOf(*transform, root) : nullptr;
        Component* target = nullptr;
        // Scripts share one class ID, so the key's script has to pick the component.
        if (owner != nullptr)
            target = key.classID == ClassID_MonoBehaviour ? FindScriptComponent(*owner, key.script)
                                                          : owner->FindComponentOfClass(key.classID);
        BoundCurve bound;
        if (target == nullptr || !BindCurve(*target, key.classID, key.attribute, bound))
        {
            // The key reference dies with the erased entry; erase hands back the next one to go on
            // with.
            it = keys.erase(it);
            continue;
        }
        if (key.classID == ClassID_Transform)
        {
            IncludeInCommonRoot(static_cast<Transform&>(*target), commonRoot, rootAnimated);
            changedChannels |= ChannelOfAttribute(key.attribute);
        }
        bound.targetObject = target;
        // The index is taken before the push. If the second of three keys fails, the other two get
        // 0 and 1, without a gap.
        it->second = (int)boundCurves.size();
        boundCurves.push_back(bound);
        ++it;
    }
}

// The result points either to the caller's scratch, which must outlive its use, or to a cached
// tree owned by the binder. A cached tree comes from the first instance seen of its class, so
// BindCurve takes only byte offsets from it for native objects.
const TypeTree* AnimationBinder::GetClassTypeTree(Object& target, TypeTree& scratch)
{
    // A script's tree follows its fields: built for the instance each time.
    if (target.IsDerivedFrom(ClassID_MonoBehaviour))
    {
        BuildClassTypeTree(target, scratch, kIgnoreHierarchyReferences);
        return &scratch;
    }
    const int classID = target.GetClassID();
    auto found = m_TypeTrees.find(classID);
    if (found != m_TypeTrees.end())
        return found->second;
    TypeTree* tree = new TypeTree();
    BuildClassTypeTree(target, *tree, kIgnoreHierarchyReferences);
    m_TypeTrees[classID] = tree;
    return tree;
}

// Sets the type and either the value address or the script field; the callers fill in
// targetObject.
bool AnimationBinder::BindCurve(Object& target, int classID, const std::string& attribute, BoundCurve& bound)
{
    if (classID == ClassID_Transform)
    {
        if (Transform* transform = dynamic_object_cast<Transform>(&target))
        {
            int type = kUnboundCurve;
            void* value = nullptr;
            if (attribute == "m_LocalPosition")
                type = kBindPosition, value = &transform->GetLocalPositionForWriting();
            else if (attribute == "m_LocalScale")
                type = kBindScale, value = &transform->GetLocalScaleForWriting();
            else if (attribute == "m_LocalRotation")
                type = kBindRotation, value = &transform->GetLocalRotationForWriting();
            // Other transform attributes fall through to the type tree, where a single float or
            // bool can still bind.
            if (type != kUnboundCurve)
            {
                bound.targetType = type;
                bound.targetValue = value;
                return true;
            }
        }
    }

    const bool isScript = target.IsDerivedFrom(ClassID_MonoBehaviour);
    // Script fields are found through the instance the tree is built from; it must not move
    // until their offsets are taken.
    PinnedScriptInstance pin(target);
    TypeTree scratch;
    const TypeTree* tree = GetClassTypeTree(target, scratch);
    const TypeTree* node = FindTypeTreeNodeByPath(*tree, attribute);
    if (node == nullptr)
        return false;

    int type;
    if (node->m_Type == "float")
        type = kBindFloat;
    else if (node->m_Type == "bool")
        type = kBindBool;
    else
        return false;

    // A non-negative offset is counted from the start of the object, so the address holds only as
    // long as the object lives.
    if (node->m_ByteOffset >= 0)
    {
        bound.targetValue = reinterpret_cast<char*>(&target) + node->m_ByteOffset;
        bound.targetType = type;
        return true;
    }
    // Only the top-level fields of a script bind.
    if (!isScript || node->m_DirectPtr == nullptr || node->m_Father != tree)
        return false;
    if (!pin.BindField(node->m_DirectPtr, type == kBindFloat ? sizeof(float) : 1, bound.scriptField))
        return false;
    bound.targetType = type;
    return true;
}

// Leaves common root and channels alone. A script field handle in the result is the caller's to
// release.
bool AnimationBinder::BindSingleCurve(const AnimationCurveKey& key, Transform& root, BoundCurve& bound)
{
    Transform* transform = key.path.empty() ? &root : root.FindChildByPath(key.path);
    GameObject* owner = transform != nullptr ? OwnerOf(*transform, root) : nullptr;
    Component* target = owner != nullptr ? owner->FindComponentOfClass(key.classID) : nullptr;
    if (target == nullptr || !BindCurve(*target, key.classID, key.attribute, bound))
        return false;
    bound.targetObject = target;
    return true;
}

// Reads the current value without creating a binding. On false, for scripts, nodes without an
// offset and types other than float and bool, the output keeps its old value.
bool AnimationBinder::ReadBoundValue(Object& object, const TypeTree& node, float& value)
{
    if (object.IsDerivedFrom(ClassID_MonoBehaviour) || node.m_ByteOffset < 0)
        return false;
    const char* address = reinterpret_cast<const char*>(&object) + node.m_ByteOffset;
    if (node.m_Type == "float")
    {
        std::memcpy(&value, address, sizeof(float));
        return true;
    }
    if (node.m_Type == "bool")
    {
        // Bools are read as 1 or 0 so that they fit the same float output.
        value = *reinterpret_cast<const UInt8*>(address) != 0 ? 1.0f : 0.0f;
        return true;
    }
    return false;
}
