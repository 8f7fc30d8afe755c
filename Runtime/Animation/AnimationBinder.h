#pragma once
// Turns what a clip names (relative path, class ID, attribute, script) into the values an
// Animation writes: a transform's local rotation, position or scale, or a float or bool field
// of a component or script instance. Binding runs once per change, never per frame; sampling
// writes through the results. Main thread only.
#include <map>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationScriptFields.h"
#include "Runtime/Utilities/BasicTypes.h"

class Object;
class Transform;
class TypeTree;

enum BoundCurveType
{
    kUnboundCurve = 0,
    kBindFloat = 1,
    kBindRotation = 2,
    kBindPosition = 3,
    kBindScale = 4,
    kBindBool = 5,
};

// Transform change channels of the bound curves.
enum AnimatedChannels
{
    kAnimatedPosition = 1,
    kAnimatedRotation = 2,
    kAnimatedScale = 8,
};

// One bound target.
struct BoundCurve
{
    // The value inside a native object; null for a script field, which is reached through
    // its handle each time.
    void* targetValue = nullptr;
    ScriptFieldBinding scriptField;
    int targetType = kUnboundCurve;
    // Bit i: sorted state i is active, blends normally and has a curve for this entry.
    UInt32 stateMask = 0;
    // The transform, or the component that owns the field; told after float and bool writes.
    Object* targetObject = nullptr;

    void* GetValueAddress() const { return targetValue != nullptr ? targetValue : ResolveScriptField(scriptField); }
};
typedef std::vector<BoundCurve> BoundCurves;

// Gives up the script handles of the bindings and empties them.
void ReleaseBoundCurves(BoundCurves& boundCurves);

// One distinct animated property. Ordered by class ID, then path and attribute (byte-wise,
// as C strings), then script (by identity): a parent's path is a prefix of its children's, so
// transform keys meet an ancestor before its descendants.
struct AnimationCurveKey
{
    std::string path;
    int classID = 0;
    std::string attribute;
    const Object* script = nullptr;

    bool operator<(const AnimationCurveKey& other) const;
};
// Key -> index into the bound curves (and into every state's curve table).
typedef std::map<AnimationCurveKey, int> AnimationCurveKeyMap;

class AnimationBinder
{
public:
    // The one binder of the process; its cache of class type trees lives until exit.
    static AnimationBinder& Get();
    ~AnimationBinder();

    // Binds every key below the root. Keys that cannot be bound leave the map and the other
    // indices are renumbered to the bound curves' positions.
    void CreateBindings(AnimationCurveKeyMap& keys, Transform& root, BoundCurves& boundCurves, Transform*& commonRoot,
                        UInt32& changedChannels, bool& rootAnimated);
    // One property of one object: its value (or script field) and type; false when it cannot
    // be animated.
    bool BindCurve(Object& target, int classID, const std::string& attribute, BoundCurve& bound);
    // The binding of one key without a map, notifications or common root (sampling a clip
    // onto a hierarchy once); the script is not consulted.
    bool BindSingleCurve(const AnimationCurveKey& key, Transform& root, BoundCurve& bound);

    // Reads a native float or bool field (bool as 0 or 1) at the node's byte offset; false for
    // script behaviours, a node without an offset and any other type.
    static bool ReadBoundValue(Object& object, const TypeTree& node, float& value);

    size_t GetCachedTypeTreeCount() const { return m_TypeTrees.size(); }

private:
    AnimationBinder() = default;
    const TypeTree* GetClassTypeTree(Object& target, TypeTree& scratch);

    std::map<int, TypeTree*> m_TypeTrees;
};
