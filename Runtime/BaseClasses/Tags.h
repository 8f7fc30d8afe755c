#pragma once
// Tag and layer tables and the manager that stores the game's own tags and layer names.
// The tables are process-wide and exist before any TagManager object: start-up fills them
// with the built-ins, and loading a TagManager replaces them with the game's set.
#include <map>
#include <string>

#include "Runtime/BaseClasses/GameManager.h"

enum
{
    kUntagged = 0,
    kRespawnTag = 1,
    kFinishTag = 2,
    kEditorOnlyTag = 3,
    kMainCameraTag = 5,
    kPlayerTag = 6,
    kGameControllerTag = 7,
    kFirstUserTag = 20000,
    kLastUserTag = 30000,

    kDefaultLayer = 0,
    kIgnoreRaycastLayer = 2,
    kWaterLayer = 4,
    kNumLayers = 32,
    kFirstUserLayer = 8,
};

class TagManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(TagManager, GlobalGameManager, 78)
    DECLARE_OBJECT_SERIALIZE()
public:
    TagManager() = default;

    static const std::string& TagIDToName(UInt32 tagID);
    static SInt32 TagNameToID(const std::string& name);
    static const std::string& LayerIndexToName(int layer);
    static SInt32 LayerNameToIndex(const std::string& name);
    static UInt32 LayerNameToMask(const std::string& name);
    static const std::string& LayerMaskToName(UInt32 mask);

    static void RegisterTag(UInt32 tagID, const std::string& name);
    static void RegisterLayer(int layer, const std::string& name);
    static UInt32 AddTag(const std::string& name);
    static std::map<UInt32, std::string> GetNamedTags();
    static void ResetToBuiltins();
};

// Null while no TagManager is loaded.
TagManager* GetTagManager();
inline int GetDefaultLayer()
{
    return kDefaultLayer;
}
