/*
 * Finds assets by name along two separate routes. The game's own resources sit in serialized
 * containers that are searched by lower-cased name. The engine's built-in resources sit in a
 * process-wide registry, filled from a fixed table, that turns an exact name and a class into a
 * path ID, which the persistent manager and the object system turn into a live object. Built-in
 * scripts take a third way: they are created in memory and bound to a path ID of the same file.
 * The registry has to be filled before GetResource can answer.
 */
#include "Runtime/Misc/ResourceManager.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/SeamDefaults.h"
#include "Runtime/Utilities/StringUtility.h"

IMPLEMENT_CLASS(ResourceManager)
IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)
IMPLEMENT_CLASS(ResourceFile)
IMPLEMENT_OBJECT_SERIALIZE(ResourceFile)

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Only the container is stored beyond the base class data. Its keys are used as they were
    // stored, so whatever writes them must lower their case.
    TRANSFER(m_Container);
}

template <class TransferFunction> void ResourceFile::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER(m_Container);
}

// Lowers only the query: "Textures/Rock" finds the key "textures/rock", while a key stored with
// capitals would not be found. When nothing matches, both iterators of the range are equal. The
// range points into m_Container, so erasing an entry invalidates iterators to it.
ResourceRange ResourceManager::FindResourcesNamed(const std::string& name) const
{
    return m_Container.equal_range(ToLowerString(name));
}

// Same search as in ResourceManager, but over this file's own container; the two are not merged.
ResourceRange ResourceFile::FindResourcesNamed(const std::string& name) const
{
    return m_Container.equal_range(ToLowerString(name));
}

// The manager must already exist, as the pointer is dereferenced unchecked. GetResourceManagerPtr
// is the form to use where it may be absent.
ResourceManager& GetResourceManager()
{
    return *static_cast<ResourceManager*>(GetManagerByIndex(ManagerTable::kResourceManager));
}

ResourceManager* GetResourceManagerPtr()
{
    return static_cast<ResourceManager*>(GetManagerByIndexIfPresent(ManagerTable::kResourceManager));
}

namespace
{
// The built-in resource file as engine code names it; the persistent manager maps it to its
// real place.
const char* const kBuiltinResourcesPath = "Library/zorva default resources";
} // namespace

// With this table initializeBuiltinScript answers false, so RegisterBuiltinScript takes its
// failure path until the real initializer is installed.
BuiltinScriptServices GetDefaultBuiltinScriptServices()
{
    BuiltinScriptServices table;
    ZORVA_BUILTIN_SCRIPT_SERVICES(ZORVA_SEAM_NOTHING)
    return table;
}

ZORVA_SEAM_STORAGE(BuiltinScriptServices)

// ---- built-in resources ----

void BuiltinResources::RegisterResource(SInt32 fileID, const char* name, const char* className)
{
    // insert reports through second whether the ID was new. A repeated ID is logged with the later
    // name, and the entry is still added below, so both names then lead to the same object.
    if (!m_RegisteredFileIDs.insert(fileID).second)
        ErrorStringAt(FormatToString("File ID %d is registered twice (%s)", (int)fileID, name),
                      "Runtime/Misc/ResourceManager", 329);
    Resource resource;
    // The class name becomes an ID once, here, so later lookups compare class IDs; the class must
    // therefore be known to the class registry by this time.
    resource.classID = Object::LookupClassIDByName(className);
    resource.fileID = fileID;
    // Inserted after every entry of the same name: lookups walk them in registration order.
    m_Resources.insert(std::make_pair(std::string(name), resource));
}

// Names are matched exactly, case included, unlike the lower-cased search of FindResourcesNamed.
// Asking for "Arial Rounded Bold.ttf" as a Font passes over the material at 10100, whose class
// does not fit, and settles on 10102.
Object* BuiltinResources::GetResource(int classID, const std::string& name, int hideFlags)
{
    auto range = m_Resources.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        const Resource& resource = it->second;
        // Tested before anything is loaded, so entries of another class cost no file access.
        // Derived classes count too, which is why a request for a base class can match several
        // entries of one name.
        if (!Object::IsDerivedFromClassID(resource.classID, classID))
            continue;
        PersistentManager* persistentManager = GetPersistentManagerPtr();
        // Turns the file's path and path ID into the instance ID the object is known by at run
        // time. Without a persistent manager the ID is 0.
        const SInt32 instanceID =
            persistentManager != nullptr
                ? persistentManager->FindOrAllocateInstanceID(kBuiltinResourcesPath, resource.fileID)
                : 0;
        Object* object = ResolveInstanceID(instanceID);
        // The entry's class is only what was registered, so the object itself is checked as well.
        // The templated GetResource casts the result to T without a further test and relies on
        // this.
        if (object != nullptr && object->IsDerivedFrom(classID))
        {
            // The flags go on the object itself, not on a copy, so they affect everyone who holds
            // it.
            object->SetHideFlags(hideFlags);
            return object;
        }
        // The loop goes on after the report, so a later entry of the same name may still satisfy
        // the request. A name with no entry of a fitting class returns null without a message.
        ErrorStringAt("The resource " + name + " could not be loaded from the resource file!",
                      "Runtime/Misc/ResourceManager", 299);
    }
    return nullptr;
}

// A name appears once per matching entry, not once overall: asking for a base class of Material,
// Font and Texture2D lists "Arial Rounded Bold.ttf" three times.
std::vector<std::string> BuiltinResources::GetResourceNames(int classID) const
{
    std::vector<std::string> names;
    for (const auto& [name, resource] : m_Resources)
        if (Object::IsDerivedFromClassID(resource.classID, classID))
            names.push_back(name);
    return names;
}

void BuiltinResources::Clear()
{
    // Both containers must be emptied together. If the set of IDs stayed, registering the table
    // again would report each row as a duplicate.
    m_Resources.clear();
    m_RegisteredFileIDs.clear();
}

BuiltinResources& GetBuiltinResources()
{
    // Built on the first call, so it can be used without regard to the order in which other static
    // objects are initialized.
    static BuiltinResources resources;
    return resources;
}

namespace
{
// The three "Arial Rounded Bold.ttf" entries are registered material, font, texture: a
// request for a class several of them derive from gets the material first.
const BuiltinResourceEntry kBuiltinResourceTable[] = {
    // Shader
    {1, "Normal-DiffuseFast.shader", "Shader"},
    {2, "Normal-Bumped.shader", "Shader"},
    {3, "Normal-Glossy.shader", "Shader"},
    {4, "Normal-BumpSpec.shader", "Shader"},
    {5, "Normal-DiffuseDetail.shader", "Shader"},
    {6, "Normal-VertexLit.shader", "Shader"},
    {7, "Normal-Diffuse.shader", "Shader"},
    {8, "Normal-Parallax.shader", "Shader"},
    {9, "Normal-ParallaxSpec.shader", "Shader"},
    {10, "Illumin-Diffuse.shader", "Shader"},
    {11, "Illumin-Bumped.shader", "Shader"},
    {12, "Illumin-Glossy.shader", "Shader"},
    {13, "Illumin-BumpSpec.shader", "Shader"},
    {14, "Illumin-VertexLit.shader", "Shader"},
    {15, "Illumin-Parallax.shader", "Shader"},
    {16, "Illumin-ParallaxSpec.shader", "Shader"},
    {20, "Reflect-Diffuse.shader", "Shader"},
    {21, "Reflect-Bumped.shader", "Shader"},
    {22, "Reflect-Glossy.shader", "Shader"},
    {23, "Reflect-BumpSpec.shader", "Shader"},
    {24, "Reflect-VertexLit.shader", "Shader"},
    {25, "Reflect-BumpNolight.shader", "Shader"},
    {26, "Reflect-BumpVertexLit.shader", "Shader"},
    {27, "Reflect-Parallax.shader", "Shader"},
    {28, "Reflect-ParallaxSpec.shader", "Shader"},
    {30, "Alpha-Diffuse.shader", "Shader"},
    {31, "Alpha-Bumped.shader", "Shader"},
    {32, "Alpha-Glossy.shader", "Shader"},
    {33, "Alpha-BumpSpec.shader", "Shader"},
    {34, "Alpha-VertexLit.shader", "Shader"},
    {35, "Alpha-Parallax.shader", "Shader"},
    {36, "Alpha-ParallaxSpec.shader", "Shader"},
    {40, "Lightmap-VertexLit.shader", "Shader"},
    {41, "Lightmap-Diffuse.shader", "Shader"},
    {42, "Lightmap-Bumped.shader", "Shader"},
    {43, "Lightmap-Glossy.shader", "Shader"},
    {44, "Lightmap-BumpSpec.shader", "Shader"},
    {50, "AlphaTest-VertexLit.shader", "Shader"},
    {51, "AlphaTest-Diffuse.shader", "Shader"},
    {52, "AlphaTest-Bumped.shader", "Shader"},
    {53, "AlphaTest-Glossy.shader", "Shader"},
    {54, "AlphaTest-BumpSpec.shader", "Shader"},
    {60, "Shadow-ScreenBlur.shader", "Shader"},
    {100, "Decal.shader", "Shader"},
    {101, "Flare.shader", "Shader"},
    {103, "skybox cubed.shader", "Shader"},
    {104, "skybox.shader", "Shader"},
    {200, "Particle Add.shader", "Shader"},
    {201, "Particle AddMultiply.shader", "Shader"},
    {202, "Particle AddSmooth.shader", "Shader"},
    {203, "Particle Alpha Blend.shader", "Shader"},
    {205, "Particle Multiply.shader", "Shader"},
    {206, "Particle MultiplyDouble.shader", "Shader"},
    {207, "Particle Premultiply Blend.shader", "Shader"},
    {208, "Particle VertexLit Blended.shader", "Shader"},
    {10101, "Font.shader", "Shader"},
    {10500, "TerrainShaders/Details/VertexLit.shader", "Shader"},
    {10501, "TerrainShaders/Details/WavingGrass.shader", "Shader"},
    {10502, "TerrainShaders/Details/WavingGrassBillboard.shader", "Shader"},
    {10503, "TerrainShaders/Splats/AddPassLightmap.shader", "Shader"},
    {10504, "TerrainShaders/Splats/AddPassVertexLit.shader", "Shader"},
    {10505, "TerrainShaders/Splats/FirstPassLightmap.shader", "Shader"},
    {10506, "TerrainShaders/Splats/FirstPassVertexLit.shader", "Shader"},
    {10507, "TerrainShaders/Trees/BillboardTree.shader", "Shader"},
    {10508, "TerrainShaders/Trees/SH-Tree Bark rendertex.shader", "Shader"},
    {10509, "TerrainShaders/Trees/SH-Tree Bark.shader", "Shader"},
    {10510, "TerrainShaders/Trees/SH-Tree Leaves rendertex.shader", "Shader"},
    {10511, "TerrainShaders/Trees/SH-Tree Leaves.shader", "Shader"},
    {10512, "TerrainShaders/Vegetation-TwoPassUnlit.shader", "Shader"},
    {10513, "TerrainShaders/Trees/SH-Tree Leaves customLit.shader", "Shader"},
    {10514, "TerrainShaders/Trees/SH-Tree Bark customLit.shader", "Shader"},
    {10515, "TerrainShaders/Splats/BaseMapLightmap.shader", "Shader"},
    {10516, "TerrainShaders/Splats/BaseMapVertexLit.shader", "Shader"},
    // Material
    {10100, "Arial Rounded Bold.ttf", "Material"},
    {10301, "Default-Particle.mat", "Material"},
    {10302, "Default-Diffuse.mat", "Material"},
    // Font
    {10102, "Arial Rounded Bold.ttf", "Font"},
    // Texture2D
    {10001, "Soft.psd", "Texture2D"},
    {10103, "Arial Rounded Bold.ttf", "Texture2D"},
    {10300, "Default-Particle.psd", "Texture2D"},
    {10401, "EscToExit_back.png", "Texture2D"},
    {10402, "EscToExit_text.png", "Texture2D"},
    {11001, "GameSkin/box.png", "Texture2D"},
    {11002, "GameSkin/button active.png", "Texture2D"},
    {11003, "GameSkin/button hover.png", "Texture2D"},
    {11004, "GameSkin/button on hover.png", "Texture2D"},
    {11005, "GameSkin/button on.png", "Texture2D"},
    {11006, "GameSkin/button.png", "Texture2D"},
    {11007, "GameSkin/horizontal scrollbar thumb.png", "Texture2D"},
    {11008, "GameSkin/horizontal scrollbar.png", "Texture2D"},
    {11009, "GameSkin/horizontalslider.png", "Texture2D"},
    {11010, "GameSkin/slider thumb active.png", "Texture2D"},
    {11011, "GameSkin/slider thumb.png", "Texture2D"},
    {11012, "GameSkin/slidert humb hover.png", "Texture2D"},
    {11013, "GameSkin/toggle active.png", "Texture2D"},
    {11014, "GameSkin/toggle hover.png", "Texture2D"},
    {11015, "GameSkin/toggle on hover.png", "Texture2D"},
    {11016, "GameSkin/toggle on.png", "Texture2D"},
    {11017, "GameSkin/toggle on active.png", "Texture2D"},
    {11018, "GameSkin/toggle.png", "Texture2D"},
    {11019, "GameSkin/vertical scrollbar thumb.png", "Texture2D"},
    {11020, "GameSkin/vertical scrollbar.png", "Texture2D"},
    {11021, "GameSkin/verticalslider.png", "Texture2D"},
    {11022, "GameSkin/window on.png", "Texture2D"},
    {11023, "GameSkin/window.png", "Texture2D"},
    {11024, "GameSkin/textfield.png", "Texture2D"},
    {11025, "GameSkin/textfield on.png", "Texture2D"},
    {11026, "GameSkin/textfield hover.png", "Texture2D"},
    // Mesh
    {10200, "Sphere.mb", "Mesh"},
    {10202, "Cube.mb", "Mesh"},
    {10203, "Cylinder.mb", "Mesh"},
    {10204, "Plane.mb", "Mesh"},
    {10205, "Capsule.mb", "Mesh"},
    {10206, "New-Cylinder.mb", "Mesh"},
    {10207, "New-Sphere.mb", "Mesh"},
    {10208, "New-Capsule.mb", "Mesh"},
    {10209, "New-Plane.mb", "Mesh"},
    // MonoBehaviour
    {11000, "GameSkin/GameSkin.guiskin", "MonoBehaviour"},
};
} // namespace

// The pointer refers to static storage, so the caller neither frees it nor has to copy it. The
// count is the array's size in bytes divided by that of one row, so it follows the table when rows
// are added.
const BuiltinResourceEntry* GetBuiltinResourceTable(int& count)
{
    count = (int)(sizeof(kBuiltinResourceTable) / sizeof(kBuiltinResourceTable[0]));
    return kBuiltinResourceTable;
}

// Goes through the table from top to bottom, and that order decides which entry of a shared name
// is tried first. A second run without Clear would report each ID and double the entries.
void RegisterBuiltinResources(BuiltinResources& resources)
{
    for (const BuiltinResourceEntry& entry : kBuiltinResourceTable)
        resources.RegisterResource(entry.fileID, entry.name, entry.className);
}

// Adds nothing to the name registry, so GetResource does not find these scripts by name; they are
// reached through their path ID. The script is given its identity first and bound to the file
// last, so a failure leaves no path ID pointing at a half-made object.
Object* RegisterBuiltinScript(BuiltinResources&, SInt32 fileID, const char* className, const char* assemblyIdentifier,
                              bool isEditorScript)
{
    Object* script = Object::CreateInstanceOfClass(ClassID_MonoScript);
    // Defaults come before the initializer, which then writes its values over them; in the other
    // order they would be lost.
    if (script != nullptr)
        script->ResetToDefaults();
    // The null test stands first so that the initializer is called only with a real object.
    if (script == nullptr ||
        !GetBuiltinScriptServices().initializeBuiltinScript(script, className, assemblyIdentifier, isEditorScript))
    {
        UnpersistAndDeleteObject(script);
        ErrorString(FormatToString("Built-in script %s could not be created", className));
        return nullptr;
    }
    script->SetName(className);
    // Marks the script as changed once its name and contents are in place.
    script->SetDirty();
    // Stored references to this path ID of the built-in file now resolve to the script in
    // memory; the file is never read for it.
    if (PersistentManager* persistentManager = GetPersistentManagerPtr())
        persistentManager->MakeObjectPersistentAtPathID(script->GetInstanceID(), fileID, kBuiltinResourcesPath);
    // Keeps the script from being unloaded: it was made in memory, so there is no stored copy to
    // load it from again.
    script->SetHideFlags(Object::kDontUnloadHideFlag);
    return script;
}

void RegisterExtraBuiltinResources(BuiltinResources& resources)
{
    // The IDs 12000 and 12001 are not used by any row of the table above and have to stay that
    // way, because a stored reference identifies its target by path ID. The result is not checked,
    // so a failure here is logged and the next script is still attempted.
    RegisterBuiltinScript(resources, 12000, "Terrain", "Zorva Engine Special", false);
    RegisterBuiltinScript(resources, 12001, "GUISkin", "Zorva Engine Special", false);
}
