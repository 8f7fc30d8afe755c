#include "Runtime/BaseClasses/Tags.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One set of tables for the whole process, shared by every TagManager object.
struct TagTables
{
    std::string layerNames[kNumLayers];
    std::map<std::string, SInt32> layerLookup;
    std::map<UInt32, std::string> tagNames;
    std::map<std::string, UInt32> tagLookup;
};

TagTables& Tables()
{
    static TagTables tables;
    return tables;
}

const char* const kTagsFile = "Runtime/BaseClasses/Tags";

void LogTagReport(const std::string& message, int line)
{
    ReportLogEntryString(message, 0, kTagsFile, line, kLogPlain, GetManagerByIndex(ManagerTable::kTagManager));
}

int HighestBit(UInt32 mask)
{
    static const int kLog2[16] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3};
    int bit = 0;
    if (mask & 0xFFFF0000u)
    {
        mask >>= 16;
        bit += 16;
    }
    if (mask & 0xFF00u)
    {
        mask >>= 8;
        bit += 8;
    }
    if (mask & 0xF0u)
    {
        mask >>= 4;
        bit += 4;
    }
    return bit + kLog2[mask & 0xF];
}
} // namespace

IMPLEMENT_CLASS(TagManager)

TagManager* GetTagManager()
{
    return static_cast<TagManager*>(GetManagerByIndex(ManagerTable::kTagManager));
}

const std::string& TagManager::TagIDToName(UInt32 tagID)
{
    TagTables& t = Tables();
    auto found = t.tagNames.find(tagID);
    return found != t.tagNames.end() ? found->second : EmptyString();
}

SInt32 TagManager::TagNameToID(const std::string& name)
{
    TagTables& t = Tables();
    auto found = t.tagLookup.find(name);
    return found != t.tagLookup.end() ? (SInt32)found->second : -1;
}

const std::string& TagManager::LayerIndexToName(int layer)
{
    if ((unsigned)layer >= (unsigned)kNumLayers)
        return EmptyString();
    return Tables().layerNames[layer];
}

SInt32 TagManager::LayerNameToIndex(const std::string& name)
{
    TagTables& t = Tables();
    auto found = t.layerLookup.find(name);
    return found != t.layerLookup.end() ? found->second : -1;
}

UInt32 TagManager::LayerNameToMask(const std::string& name)
{
    const SInt32 layer = LayerNameToIndex(name);
    if (layer < 0)
        return 0;
    return 1u << ((UInt32)layer % 32u);
}

const std::string& TagManager::LayerMaskToName(UInt32 mask)
{
    if (mask == 0)
        return EmptyString();
    return Tables().layerNames[HighestBit(mask)];
}

void TagManager::RegisterTag(UInt32 tagID, const std::string& name)
{
    TagTables& t = Tables();
    if (!t.tagLookup.emplace(name, tagID).second && !name.empty())
        LogTagReport("Default GameObject Tag: " + name + " already registered", 120);
    if (!t.tagNames.emplace(tagID, name).second)
        LogTagReport("Default GameObject Tag for name: " + name + " already registered", 123);
}

void TagManager::RegisterLayer(int layer, const std::string& name)
{
    if ((unsigned)layer >= (unsigned)kNumLayers)
        return;
    TagTables& t = Tables();
    if (!t.layerLookup.emplace(name, layer).second && !name.empty())
        LogTagReport("Default GameObject BitMask: " + name + " already registered", 129);
    if (!t.layerNames[layer].empty())
        LogTagReport("Default GameObject BitMask for name: " + name + " already registered", 134);
    else
        t.layerNames[layer] = name;
}

UInt32 TagManager::AddTag(const std::string& name)
{
    TagTables& t = Tables();
    auto found = t.tagLookup.find(name);
    if (found != t.tagLookup.end())
        return found->second;
    const UInt32 tagID = t.tagNames.empty() ? 0 : t.tagNames.rbegin()->first + 1;
    t.tagLookup[name] = tagID;
    t.tagNames[tagID] = name;
    return tagID;
}

std::map<UInt32, std::string> TagManager::GetNamedTags()
{
    std::map<UInt32, std::string> named;
    for (const auto& entry : Tables().tagNames)
        if (!entry.second.empty())
            named.insert(entry);
    return named;
}

void TagManager::ResetToBuiltins()
{
    TagTables& t = Tables();
    t.tagLookup.clear();
    t.tagNames.clear();
    t.layerLookup.clear();
    for (std::string& name : t.layerNames)
        name.clear();

    RegisterTag(kUntagged, "Untagged");
    RegisterTag(kRespawnTag, "Respawn");
    RegisterTag(kFinishTag, "Finish");
    RegisterTag(kEditorOnlyTag, "EditorOnly");
    RegisterTag(kMainCameraTag, "MainCamera");
    RegisterTag(kGameControllerTag, "GameController");
    RegisterTag(kPlayerTag, "Player");

    RegisterLayer(kDefaultLayer, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(kIgnoreRaycastLayer, "Ignore Raycast");
    RegisterLayer(kWaterLayer, "Water");
}
