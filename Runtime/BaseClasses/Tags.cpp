/*
 * Maps tag IDs and layer indices to names and back, and serializes the user-defined part of both.
 * The static lookups and the registration methods work on one shared set of tables. Reading data
 * resets the tables to the built-in entries and then registers the loaded tags and layers on top,
 * so loading any TagManager replaces the names for the whole process.
 */
#include "Runtime/BaseClasses/Tags.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// One set of tables for the whole process, shared by every TagManager object.
struct TagTables
{
    // Indexed by layer; an empty string marks a slot without a name.
    std::string layerNames[kNumLayers];
    std::map<std::string, SInt32> layerLookup;
    // Has to be an ordered map: UserTagList walks a range of IDs, and AddTag takes the last key as
    // the highest ID.
    std::map<UInt32, std::string> tagNames;
    std::map<std::string, UInt32> tagLookup;
};

TagTables& Tables()
{
    // Built on first use, so static initialisers in other files can already call in.
    static TagTables tables;
    return tables;
}

const char* const kTagsFile = "Runtime/BaseClasses/Tags";

void LogTagReport(const std::string& message, int line)
{
    ReportLogEntryString(message, 0, kTagsFile, line, kLogPlain, GetManagerByIndex(ManagerTable::kTagManager));
}

// Halves the search range at each step and looks up the last four bits. For 0x500 the second test
// shifts the mask to 5 and adds 8, and the table gives 2, so the result is 10. A mask of 0 also
// returns 0, so callers must rule it out first.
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
IMPLEMENT_OBJECT_SERIALIZE(TagManager)

namespace
{
// "Builtin Layer 0".."Builtin Layer 7", then "User Layer 8".."User Layer 31": the user
// layers keep their layer index in the name.
const char* LayerFieldName(int layer)
{
    // Each name is built once and kept, so the returned pointer remains valid after the call. The
    // layer must lie in the range 0 to kNumLayers - 1.
    static std::string names[kNumLayers];
    if (names[layer].empty())
        names[layer] = FormatToString(layer < kFirstUserLayer ? "Builtin Layer %d" : "User Layer %d", layer);
    return names[layer].c_str();
}

// User tags in ascending ID order; a written list always ends with an empty name.
std::vector<std::string> UserTagList()
{
    std::vector<std::string> list;
    const TagTables& t = Tables();
    // Only names are listed, not IDs: on reading, the position in the list decides the ID.
    for (auto it = t.tagNames.lower_bound(kFirstUserTag); it != t.tagNames.end() && it->first <= kLastUserTag; ++it)
        list.push_back(it->second);
    // An empty last name is not doubled, so saving and loading repeatedly does not lengthen the
    // list. A list of "A" and an empty name is written back unchanged.
    if (list.empty() || !list.back().empty())
        list.push_back(std::string());
    return list;
}
} // namespace

template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);

    std::vector<std::string> tags;
    std::string layers[kNumLayers];
    // Positional readers start empty; the name-matched reader keeps what the stored data
    // lacks, so it starts from the current tables like the writer.
    if (!transfer.IsReading() || std::is_same_v<TransferFunction, SafeBinaryRead>)
    {
        tags = UserTagList();
        for (int i = 0; i < kNumLayers; i++)
            layers[i] = Tables().layerNames[i];
    }

    transfer.Transfer(tags, "tags", kDebugPropertyMask);
    // The built-in layers are transferred too, which keeps the field layout complete, but their
    // values are not used after reading.
    for (int i = 0; i < kNumLayers; i++)
        transfer.Transfer(layers[i], LayerFieldName(i),
                          i < kFirstUserLayer ? (kDebugPropertyMask | kNotEditableMask) : kDebugPropertyMask);

    if (!transfer.IsReading())
        return;
    // The loaded values are in local variables by now. Without the reset, the old entries would
    // still be there and each loaded name would be reported as already registered.
    ResetToBuiltins();
    // Tag IDs are stored in 16 bits and the serialized list covers IDs up to 30000.
    const size_t count = std::min(tags.size(), (size_t)(kLastUserTag - kFirstUserTag + 1));
    for (size_t i = 0; i < count; i++)
        RegisterTag((UInt32)(kFirstUserTag + i), tags[i]);
    // The built-in layers never change.
    for (int i = kFirstUserLayer; i < kNumLayers; i++)
        RegisterLayer(i, layers[i]);
}

// The cast is unchecked and relies on this slot of the manager table holding a TagManager.
TagManager* GetTagManager()
{
    return static_cast<TagManager*>(GetManagerByIndex(ManagerTable::kTagManager));
}

// The reference points into the shared table and dies when ResetToBuiltins clears it, so copy the
// name to keep it across a load.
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
    // Layer 5 gives 0x20. The remainder keeps the shift count below the width of the type.
    return 1u << ((UInt32)layer % 32u);
}

// With several bits set, the highest layer decides: a mask of 0x5 gives the name of layer 2.
const std::string& TagManager::LayerMaskToName(UInt32 mask)
{
    if (mask == 0)
        return EmptyString();
    return Tables().layerNames[HighestBit(mask)];
}

// emplace never overwrites, so the first entry wins in both directions. If "A" is registered as 5
// and then as 6, the name still maps to 5, while ID 6 also gets the name "A". Repeated empty names
// are normal in loaded lists and are not reported.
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
    // A slot that already has a name keeps it; only an empty one takes the new name.
    if (!t.layerNames[layer].empty())
        LogTagReport("Default GameObject BitMask for name: " + name + " already registered", 134);
    else
        t.layerNames[layer] = name;
}

// Adding a known name returns its existing ID and changes nothing.
UInt32 TagManager::AddTag(const std::string& name)
{
    TagTables& t = Tables();
    auto found = t.tagLookup.find(name);
    if (found != t.tagLookup.end())
        return found->second;
    // One past the highest ID in use, so gaps are not filled: with a highest ID of 41 the new tag
    // gets 42.
    const UInt32 tagID = t.tagNames.empty() ? 0 : t.tagNames.rbegin()->first + 1;
    t.tagLookup[name] = tagID;
    t.tagNames[tagID] = name;
    return tagID;
}

// Returns a copy without the unnamed entries, such as the empty name that ends a loaded list.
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
    // All four tables are cleared before anything is registered, because the register methods keep
    // old entries and report duplicates.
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

    // Layers without a call here stay empty until Transfer or RegisterLayer names them.
    RegisterLayer(kDefaultLayer, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(kIgnoreRaycastLayer, "Ignore Raycast");
    RegisterLayer(kWaterLayer, "Water");
}
